// Items of the watch's built-in applications as the device keeps them: each
// host record is converted at once into the watch's encodings (BCD numbers,
// watch characters) and kept in a sorted list per kind and slot index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fyrn.h"

constexpr int kSlotCount = 14;        // application slots and item-list slot indexes
constexpr int kLongTextLength = 100;  // longest text of an item
constexpr int kSoundEntries = 9;
constexpr int kSoundEntryLength = 36;

// Answers of the item operations.
constexpr int kItemOk = 0;
constexpr int kItemNoMemory = 4;
constexpr int kItemInvalid = 9;
constexpr int kItemEndOfList = 18;
constexpr int kItemPastLimit = -9;

// A text in watch characters with its converted length.
struct StoredText {
  uint8_t bytes[kLongTextLength + 2] = {};
  uint8_t length = 0;
};

struct TodEntry {
  uint8_t zone = 0;
  uint8_t name[3] = {};
  int32_t offset = 0;
  uint8_t zone_byte = 0, extra = 0, flag_base = 0, flag2 = 0, flag6 = 0, flag4 = 0, flag3 = 0,
          flag5 = 0;
};

struct ChronoEntry {
  uint16_t sort2 = 0, sort1 = 0;
  uint8_t kind = 0, value = 0;
  double date = 0;
  uint8_t lap = 0, hours = 0, minutes = 0, seconds = 0, hundredths = 0, flag = 0;
};

struct TimerEntry {
  uint16_t key = 0;
  uint8_t label[9] = {};
  uint8_t label_length = 0;
  uint8_t time1 = 0, time2 = 0, time3 = 0;  // BCD
  uint32_t word = 0;
  uint8_t byte1 = 0, byte2 = 0;
};

struct AlarmEntry {
  uint16_t key = 0;
  StoredText text;
  uint8_t byte1 = 0, byte2 = 0;
  uint8_t time1 = 0, time2 = 0;  // BCD
  uint8_t marked = 0;
  char host_text[kLongTextLength + 2] = {};  // ASCII form handed out by a get
};

// Date parts of an item, as BCD bytes.
struct BcdDate {
  uint8_t century = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

struct ApptEntry {
  uint16_t key = 0;
  StoredText text;
  double date = 0;
  BcdDate when;
  uint8_t byte1 = 0, byte2 = 0, byte3 = 0, marked = 0;
  char host_text[kLongTextLength + 2] = {};
};

struct NoteEntry {
  uint16_t key = 0;
  StoredText text;
  uint8_t flag = 0, marked = 0;
  char host_text[kLongTextLength + 2] = {};
};

struct OccasionEntry {
  uint16_t key = 0;
  StoredText text;
  double date = 0;
  uint8_t month_day = 0;
  uint8_t kind = 0;
  uint8_t yearly = 0;
  int month = 0, day = 0;  // plain, for sorting
  BcdDate when;            // century, year, month, day
};

struct ContactEntry {
  uint16_t key = 0;
  StoredText name;
  std::string host_name;  // the name as the host gave it, for comparisons
  uint8_t type[2] = {};
  uint8_t number[7] = {};
  uint8_t flags = 0;
};

struct ScheduleEntry {
  uint16_t key = 0;
  StoredText text1, text3;
  uint8_t text2[14] = {};
  uint8_t text2_length = 0;
  uint32_t kind = 0;
  uint16_t sequence = 0;
  double date = 0, sort_date = 0;
  BcdDate when;         // year, month, day, hour, minute
  uint8_t weekday = 0;  // Sunday = 0, or the repeat count of kind 2
};

struct OptionEntry {
  OptionItem record{};  // the host's fields (its text reference cleared)
  uint8_t letters[2] = {};
};

// The sound table: 9 entries of 36 bytes with their lengths.
struct SoundTable {
  uint8_t entries[kSoundEntries][kSoundEntryLength];
  uint8_t lengths[kSoundEntries];
};

// The items of one slot index, with its walk cursors and settings.
struct SlotItems {
  std::vector<ChronoEntry> chrono;
  std::vector<TimerEntry> timers, interval_timers;
  std::vector<ScheduleEntry> schedules;
  std::vector<AlarmEntry> alarms;
  std::vector<ApptEntry> appts;
  std::vector<OccasionEntry> occasions;
  std::vector<ContactEntry> contacts;
  std::vector<NoteEntry> notes;
  uint16_t schedule_keys = 0;  // distinct schedule keys
  int chrono_cursor = -1, alarm_cursor = -1, appt_cursor = -1, note_cursor = -1;
  uint16_t chrono_capacity = 0;  // option 62
  uint32_t option72 = 0;         // option 72
};

// Every item the device holds.
struct ItemStore {
  std::vector<TodEntry> tod;
  std::optional<OptionEntry> option;
  std::optional<SoundTable> sound;
  SlotItems slots[kSlotCount];
};

// One packed BCD byte of 0 to 99, and back.
uint8_t ToBcd(int value);
int FromBcd(uint8_t bcd);

// Add operations: 0, 4 (no memory, nothing changed), 9 (bad slot index or
// sound entry) or -9 (past the list's limit, the item added all the same).
// Occasions and notes past their limit answer 0 and set *last_result to -9.
int AddTODItem(ItemStore &store, const TODItem &record);
int AddChronoItem(ItemStore &store, unsigned slot, const ChronoItem &record);
int AddTimerItem(ItemStore &store, unsigned slot, const TimerItem &record);
int AddIntTimerItem(ItemStore &store, unsigned slot, const TimerItem &record);
int AddAlarmItem(ItemStore &store, unsigned slot, const AlarmItem &record);
int AddApptItem(ItemStore &store, unsigned slot, const ApptItem &record);
int AddNoteItem(ItemStore &store, unsigned slot, const NoteItem &record, int *last_result);
int AddOptionItem(ItemStore &store, const OptionItem &record);
int AddOccasionItem(ItemStore &store, unsigned slot, const OccasionItem &record, int *last_result);
int AddContactItem(ItemStore &store, unsigned slot, const ContactItem &record);
int AddScheduleItem(ItemStore &store, unsigned slot, ScheduleItem &record);
int AddSoundItem(ItemStore &store, const SoundItem &record);

// Get operations: fill the record from the item the walk mode finds; 0, or 18
// when the slot index is above 13 or no item is found.
int GetChronoItem(ItemStore &store, unsigned slot, ChronoItem &record, uint32_t walk);
int GetAlarmItem(ItemStore &store, unsigned slot, AlarmItem &record, uint32_t walk);
int GetApptItem(ItemStore &store, unsigned slot, ApptItem &record, uint32_t walk);
int GetNoteItem(ItemStore &store, unsigned slot, NoteItem &record, uint32_t walk);

// Remove the first item with the key: 0, or 9 when none has it.
int RemoveAlarmItem(ItemStore &store, unsigned slot, uint16_t key);
int RemoveApptItem(ItemStore &store, unsigned slot, uint16_t key);
int RemoveNoteItem(ItemStore &store, unsigned slot, uint16_t key);
int RemoveContactItem(ItemStore &store, unsigned slot, uint16_t key);

// Remove every item of a kind: 0 (9 for a slot index above 13).
int RemoveAllTODItems(ItemStore &store);
int RemoveAllChronoItems(ItemStore &store, unsigned slot);
int RemoveAllTimerItems(ItemStore &store, unsigned slot);
int RemoveAllIntTimerItems(ItemStore &store, unsigned slot);
int RemoveAllScheduleItems(ItemStore &store, unsigned slot);
int RemoveAllAlarmItems(ItemStore &store, unsigned slot);
int RemoveAllApptItems(ItemStore &store, unsigned slot);
int RemoveAllOccasionItems(ItemStore &store, unsigned slot);
int RemoveAllContactItems(ItemStore &store, unsigned slot);
int RemoveAllNoteItems(ItemStore &store, unsigned slot);
int RemoveAllOptionItems(ItemStore &store);
int RemoveAllSoundItems(ItemStore &store);
