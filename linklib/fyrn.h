/* fyrn.h: the interface of the K470 USB link library libfyrn.so for host
 * programs. Every function answers an int status: 0 success, positive codes
 * for errors, -9 for an item list past its limit (the item is added all the
 * same) and -11 for a download the user refused.
 *
 * Item records are little-endian blocks with fixed offsets. A text is a
 * reference to a zero-terminated string; it takes the 8 bytes from its offset,
 * which covers the unused word that follows every text. The get operations
 * give the length of the text they return as a 16-bit number at offset 2. A
 * date is an OLE Automation date: days since 30 December 1899, the fraction
 * being the time of day. */
#ifndef FYRN_H
#define FYRN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Item types of SKYLAddItem, SKYLGetItem, SKYLRemoveItem, SKYLRemoveAllItems. */
enum {
  SKYL_ITEM_TOD = 0,
  SKYL_ITEM_CHRONO = 2,
  SKYL_ITEM_TIMER = 3,
  SKYL_ITEM_INTTIMER = 4,
  SKYL_ITEM_ALARM = 5,
  SKYL_ITEM_APPT = 6,
  SKYL_ITEM_NOTE = 7,
  SKYL_ITEM_OPTION = 8,
  SKYL_ITEM_OCCASION = 9,
  SKYL_ITEM_CONTACT = 10,
  SKYL_ITEM_SCHEDULE = 11,
  SKYL_ITEM_SOUND = 16
};

#pragma pack(push, 4)

typedef struct TODItem { /* 48 bytes */
  uint8_t zone;
  uint8_t pad1[3];
  const char *name; /* 3 characters */
  int32_t offset;   /* seconds added to the computer's local time */
  uint8_t zone_byte, pad16[3];
  uint8_t extra, pad20[3];
  uint8_t flag_base, pad24[3];
  uint8_t flag2, pad28[3];
  uint8_t flag6, pad32[3];
  uint8_t flag4, pad36[3];
  uint8_t flag3, pad40[3];
  uint8_t flag5, pad44[3];
} TODItem;

typedef struct ChronoItem { /* 24 bytes */
  uint16_t sort2;
  uint16_t sort1;
  uint8_t kind; /* 1 start record, 2 time record */
  uint8_t value;
  uint8_t pad6[2];
  double date;
  uint8_t lap, hours, minutes, seconds, hundredths, flag;
  uint8_t pad22[2];
} ChronoItem;

typedef struct TimerItem { /* 24 bytes; timers and interval timers */
  uint16_t key;
  uint16_t pad2;
  const char *label; /* 9 characters */
  uint8_t time1, time2, time3, pad15;
  uint32_t word;
  uint8_t byte1, byte2, pad22[2];
} TimerItem;

typedef struct AlarmItem { /* 40 bytes */
  uint16_t key;
  uint16_t text_length; /* filled by a get */
  const char *text;     /* at most 100 characters */
  uint32_t byte1;
  uint32_t byte2;
  uint8_t time1, time2, pad22[2];
  double date; /* not used */
  uint8_t marked, pad33[7];
} AlarmItem;

typedef struct ApptItem { /* 64 bytes */
  uint16_t key;
  uint16_t text_length; /* filled by a get */
  const char *text;
  uint32_t pad12;
  double date;
  uint32_t byte1, byte2, byte3;
  uint32_t pad36;
  double date2; /* not used */
  double date3; /* not used */
  uint8_t marked, pad57[7];
} ApptItem;

typedef struct NoteItem { /* 16 bytes */
  uint16_t key;
  uint16_t text_length; /* filled by a get */
  const char *text;
  uint8_t flag;
  uint8_t marked;
  uint8_t pad14[2];
} NoteItem;

typedef struct OptionItem { /* 48 bytes */
  uint32_t setting1;
  uint32_t setting2;
  uint8_t numbers[4]; /* each stored as BCD */
  uint8_t setting3, pad13[3];
  uint32_t setting4;
  uint32_t setting5;
  uint8_t number24, number25, pad26[2];
  uint32_t setting6;
  uint8_t setting7, pad33[3];
  const char *letters; /* two letters */
  uint32_t pad44;
} OptionItem;

typedef struct OccasionItem { /* 48 bytes */
  uint16_t key;
  uint16_t pad2;
  const char *text;
  uint32_t pad12;
  double date;
  uint8_t month_day, pad25[3];
  uint32_t kind; /* 1 to 4 */
  uint32_t yearly;
  uint32_t pad36;
  double date2; /* not used */
} OccasionItem;

typedef struct ContactItem { /* 32 bytes */
  uint16_t key;
  uint16_t pad2;
  const char *name;
  const char *number_type; /* 2 characters */
  const char *number;
  uint8_t flags, pad29[3];
} ContactItem;

typedef struct ScheduleItem { /* 56 bytes */
  uint16_t key;
  uint16_t pad2;
  const char *text1;
  const char *text2; /* at most 14 characters */
  uint32_t kind;     /* 1 date only, 2 time with a repeat count */
  uint16_t sequence;
  uint16_t pad26;
  const char *text3;
  uint32_t pad36;
  double date;
  int32_t repeat; /* at most 7 */
  uint32_t pad52;
} ScheduleItem;

typedef struct SoundItem { /* 16 bytes */
  uint32_t entry;          /* 0 to 8 */
  uint32_t length;         /* 0 to 36 */
  const uint8_t *data;
} SoundItem;

#pragma pack(pop)

/* Options and settings. */
int SKYLSetOption(uint16_t option, uint32_t value, uint32_t slot);
int SKYLGetOption(uint16_t option, uint32_t *value, uint32_t slot);
int SKYLSetAppTitle(const char *title);
int SKYLSetDeviceType(uint16_t type);
int SKYLGetDeviceVersion(char *buffer1, uint16_t size1, char *buffer2, uint16_t size2);
int SKYLShowDialog(int flag);
int SKYLForceFullDownload(void);
int SKYLSetTimeLine(int flag_a, int flag_b);
int SKYLResetDevice(void);
int SKYLSaveROMApps(void);

/* Sessions; owner is a QWidget* or null. */
int SKYLSendData(void *owner);
int SKYLGetData(void *owner);

/* Memory blocks, periodic task and raw packets. */
int SKYLAddBinaryData(uint8_t bank, uint32_t address, uint32_t length, const uint8_t *data);
int SKYLRequestBinaryData(uint8_t bank, uint32_t address, uint32_t length);
int SKYLGetBinaryData(uint8_t bank, uint32_t address, uint32_t length, uint8_t *buffer);
int SKYLRemoveAllBinaryData(void);
int SKYLRemoveAllBinaryIntData(void);
int SKYLRemoveAllRequestBinaryData(void);
int SKYLAddPeriodicTask(uint16_t size, const uint8_t *data);
int SKYLRemovePeriodicTask(void);
int SKYLAddPacket(const uint8_t *packet);
int SKYLRemoveAllPackets(void);

/* Applications. */
int SKYLAddApp(uint8_t type, uint8_t index, uint32_t parameter, const char *name);
int SKYLAddAppExt(uint8_t type, uint8_t index, uint32_t parameter, const char *name,
                  const uint8_t *header, uint8_t header_length, const uint8_t *code,
                  uint16_t code_length, const uint8_t *database, uint16_t database_length);
int SKYLRemoveAllApps(void);

/* Items. */
int SKYLAddItem(uint32_t type, uint8_t slot, void *record);
int SKYLGetItem(uint32_t type, uint8_t slot, void *record, uint32_t walk);
int SKYLRemoveItem(uint32_t type, uint8_t slot, uint16_t key);
int SKYLRemoveAllItems(uint32_t type, uint8_t slot);

int SKYLAddTODItem(uint8_t slot, uint8_t zone, const char *name, uint32_t unused, int32_t offset,
                   uint8_t zone_byte, uint8_t extra, uint8_t flag2, uint8_t flag_base,
                   uint8_t flag6, uint8_t flag4, uint8_t flag3, uint8_t flag5);
int SKYLAddChronoItem(uint8_t slot, uint16_t sort2, uint16_t sort1, uint8_t kind, uint8_t value,
                      double date, uint8_t lap, uint8_t hours, uint8_t minutes, uint8_t seconds,
                      uint8_t hundredths);
int SKYLAddTimerItem(uint8_t slot, uint16_t key, const char *label, uint32_t unused, uint8_t time1,
                     uint8_t time2, uint8_t time3, uint32_t word, uint8_t byte1, uint8_t byte2);
int SKYLAddIntTimerItem(uint8_t slot, uint16_t key, const char *label, uint32_t unused,
                        uint8_t time1, uint8_t time2, uint8_t time3, uint32_t word, uint8_t byte1,
                        uint8_t byte2);
int SKYLAddAlarmItem(uint8_t slot, uint16_t key, const char *text, uint32_t unused, uint32_t byte1,
                     uint32_t byte2, uint8_t time1, uint8_t time2, double date);
int SKYLAddApptItem(uint8_t slot, uint16_t key, const char *text, uint32_t unused, double date,
                    uint32_t byte1, uint32_t byte2, uint32_t byte3, double date2, double date3);
int SKYLAddNoteItem(uint8_t slot, uint16_t key, const char *text, uint32_t unused, uint8_t flag);
int SKYLAddOptionItem(uint8_t slot, uint32_t setting1, uint32_t setting2, uint8_t number1,
                      uint8_t number2, uint8_t number3, uint8_t number4, uint8_t setting3,
                      uint32_t setting4, uint32_t setting5, uint8_t number24, uint8_t number25,
                      uint32_t setting6, uint8_t setting7, const char *letters, uint32_t unused40,
                      uint32_t unused44);
int SKYLAddOccasionItem(uint8_t slot, uint16_t key, const char *text, uint32_t unused, double date,
                        uint8_t month_day, uint32_t kind, uint32_t yearly, double date2);
int SKYLAddContactItem(uint8_t slot, uint16_t key, const char *name, uint32_t unused1,
                       const char *number_type, uint32_t unused2, const char *number,
                       uint32_t unused3, uint8_t flags);
int SKYLAddScheduleItem(uint8_t slot, uint16_t key, const char *text1, uint32_t unused1,
                        const char *text2, uint32_t unused2, uint32_t kind, uint8_t sequence,
                        const char *text3, uint32_t unused3, double date, int32_t repeat);
int SKYLAddSoundItem(uint8_t slot, uint32_t entry, uint32_t length, const uint8_t *data);

/* Typed get wrappers; a text destination refers to a buffer of at least 101 bytes. */
int SKYLGetChronoItem(uint8_t slot, uint32_t *sort2, uint32_t *sort1, uint32_t *kind,
                      uint32_t *value, double *date, uint32_t *lap, uint32_t *hours,
                      uint32_t *minutes, uint32_t *seconds, uint32_t *hundredths, uint32_t *flag,
                      uint32_t walk);
int SKYLGetAlarmItem(uint8_t slot, uint16_t *key, char **text, uint32_t *byte1, uint32_t *byte2,
                     uint8_t *time1, uint8_t *time2, double *date, uint32_t *marked, uint32_t walk);
int SKYLGetApptItem(uint8_t slot, uint32_t *key, char **text, double *date, uint32_t *byte1,
                    uint32_t *byte2, uint32_t *byte3, double *date2, double *date3,
                    uint32_t *marked, uint32_t walk);
int SKYLGetNoteItem(uint8_t slot, uint32_t *key, char **text, uint32_t *flag, uint32_t *marked,
                    uint32_t walk);

/* Stubs and small functions. */
int SKYLAddMelody(uint16_t length, const uint8_t *data);
int SKYLReleaseMelody(void);
int SKYLReleaseChrono(void);
int SKYLGetDovelDB(void *word1, void *word2, void *word3);
int SKYLBeep(uint16_t frequency, uint16_t duration);
int SKYLCalculateChecksum(const uint8_t *buffer, uint16_t length);
int SKYLVerifyChecksum(const uint8_t *buffer, uint16_t length);

#ifdef __cplusplus
}
#endif

#endif /* FYRN_H */
