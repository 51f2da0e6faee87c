// The 52 exported functions: thin doors to the device object's operations,
// the typed item wrappers, the session entry points and a few small helpers.
#include <chrono>
#include <cstring>
#include <thread>

#include "fyrn.h"
#include "fyrn_config.h"
#include "fyrn_device.h"
#include "fyrn_messages.h"
#include "fyrn_session.h"
#include "fyrn_ui.h"

namespace {

// A terminated text therefore holds at most 100 characters. The get wrappers take no size from the
// host, so each text buffer it passes in must have room for all 101 bytes.
constexpr size_t kHostTextBuffer =
    101;  // bytes a typed get wrapper may write into a host's text buffer

// Looks the device up afresh on each call and answers null both without a config and with a config
// that holds no device. The pointer is only borrowed; the config's device member keeps ownership.
UsbLinkDevice *device() {
  LinkConfig *config = CurrentConfig();
  return config ? config->device.get() : nullptr;
}

// The device when the export may reach it (type 1), else null with *answer set.
UsbLinkDevice *usable_device(int *answer) {
  UsbLinkDevice *d = device();
  if (!d) {
    *answer = kStatusNoDevice;
    return nullptr;
  }
  // A device of another type yields null with kStatusOk, so the calling export does nothing and
  // reports success; only a missing device gives 34. On the success path *answer is left alone,
  // and callers read it only when the pointer is null.
  if (d->device_type != kUsbDeviceType) {
    *answer = kStatusOk;
    return nullptr;
  }
  return d;
}

// Waits the duration on the steady clock.
void wait_ms(unsigned duration) {
  // The steady clock keeps the deadline right if the system time is changed meanwhile. A duration
  // of 0 falls straight through the loop, and the last sleep may overrun the deadline slightly.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(duration);
  while (std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Adds the bytes and keeps the low 8 bits, so the result is 0 to 255. A null buffer counts as
// empty and gives 0. Even 65535 bytes of 255 add up to 16711425, which fits the unsigned sum.
int checksum_sum(const uint8_t *buffer, uint16_t length) {
  unsigned sum = 0;
  for (uint16_t i = 0; buffer && i < length; ++i) sum += buffer[i];
  return int(sum & 0xFF);
}

// Copies a text into a host's text buffer of kHostTextBuffer bytes, terminated.
void copy_host_text(char *dest, const char *text) {
  // A null text becomes an empty string, which happens when a get succeeds without filling the
  // zeroed record. strnlen stops after 100 characters, leaving the last byte for the terminator,
  // and longer texts are cut without notice.
  size_t n = text ? strnlen(text, kHostTextBuffer - 1) : 0;
  if (n) std::memcpy(dest, text, n);
  dest[n] = 0;
}

}  // namespace

extern "C" {

int SKYLSetOption(uint16_t option, uint32_t value, uint32_t slot) {
  UsbLinkDevice *d = device();
  if (!d) return kStatusNoDevice;
  // Every failure of the device is folded into kStatusInvalid: an answer of 27 from SetOption
  // reaches the host as 9.
  return d->SetOption(option, value, slot) != kStatusOk ? kStatusInvalid : kStatusOk;
}

int SKYLGetOption(uint16_t option, uint32_t *value, uint32_t slot) {
  LinkConfig *config = CurrentConfig();
  // This check must stay first, because the shortcuts below write through the pointer before any
  // device is looked up.
  if (!value) return kStatusInvalid;
  // Option 38 needs only the config, so it works with no device; without a config it falls through
  // and ends in kStatusNoDevice. The comma expression stores the value, then returns kStatusOk.
  // The cast wraps negative results: -11 would read as 4294967285.
  if (option == 38 && config) return *value = uint32_t(config->last_result), kStatusOk;
  if (option == 49) return *value = 1, kStatusOk;
  UsbLinkDevice *d = device();
  if (!d) return kStatusNoDevice;
  return d->GetOption(option, value, slot) != kStatusOk ? kStatusInvalid : kStatusOk;
}

// A null title clears the stored one, and a title longer than kConfigTextLength is cut there.
// Without a config nothing is stored, yet the answer is still kStatusOk.
int SKYLSetAppTitle(const char *title) {
  if (LinkConfig *config = CurrentConfig())
    config->app_title =
        title ? std::string(title, strnlen(title, kConfigTextLength)) : std::string();
  return kStatusOk;
}

int SKYLSetDeviceType(uint16_t type) {
  LinkConfig *config = CurrentConfig();
  // Only type 1 is accepted. An unknown type and a missing config give the same answer, 34.
  if (type != kUsbDeviceType || !config) return kStatusNoDevice;
  NewDevice(*config);
  return kStatusOk;
}

int SKYLGetDeviceVersion(char *buffer1, uint16_t size1, char *buffer2, uint16_t size2) {
  UsbLinkDevice *d = device();
  if (!d) return kStatusNoDevice;
  auto copy = [](char *dest, uint16_t size, const char *text) {
    if (!dest || size == 0) return;
    size_t n = strnlen(text, size - 1u);
    std::memcpy(dest, text, n);
    dest[n] = 0;
  };
  copy(buffer1, size1, d->version1);
  copy(buffer2, size2, d->version2);
  return kStatusOk;
}

int SKYLShowDialog(int flag) {
  if (LinkConfig *config = CurrentConfig()) config->show_dialog = flag != 0;
  return kStatusOk;
}

int SKYLForceFullDownload(void) {
  if (LinkConfig *config = CurrentConfig()) config->force_full_download = 1;
  return kStatusOk;
}

int SKYLSetTimeLine(int flag_a, int flag_b) {
  UsbLinkDevice *d = device();
  return d ? d->SetTimeLine(flag_a, flag_b) : kStatusNoDevice;
}

int SKYLResetDevice(void) {
  UsbLinkDevice *d = device();
  return d ? d->ResetDevice() : kStatusNoDevice;
}

int SKYLSaveROMApps(void) {
  UsbLinkDevice *d = device();
  return d ? d->SaveROMApps() : kStatusNoDevice;
}

int SKYLSendData(void *owner) {
  LinkConfig *config = CurrentConfig();
  UsbLinkDevice *d = device();
  // A missing config, a missing device and another device type all answer kStatusOk here with no
  // session run, where most other exports answer 34 for a missing device.
  if (!config || !d || d->device_type != kUsbDeviceType) return kStatusOk;
  // Starts at 0 because the status of GetOption is not looked at: if the option is not answered,
  // the size check passes and the session goes ahead.
  uint32_t percent = 0;
  d->GetOption(14, &percent, 0);
  // Exactly 100 percent still fits; 101 shows the message and answers 3 before a session is
  // started.
  if (percent > 100) {
    ShowMessage(*config, owner, kMessageTooMuchData, kUiIconNone, kUiButtonsOk);
    return kStatusTooMuchData;
  }
  return RunSession(*config, owner, SessionKind::kSend);
}

int SKYLGetData(void *owner) {
  LinkConfig *config = CurrentConfig();
  UsbLinkDevice *d = device();
  if (!config || !d || d->device_type != kUsbDeviceType) return kStatusOk;
  // Reading has no size check, since the usage total concerns only what is to be sent.
  return RunSession(*config, owner, SessionKind::kGet);
}

// Expands to a whole function body: it declares d and returns, so it must be the only thing
// between the braces and takes no semicolon after it. It does not look at device_type, unlike the
// exports built on usable_device.
#define FYRN_DEVICE_CALL(call) \
  UsbLinkDevice *d = device(); \
  return d ? d->call : kStatusNoDevice;

int SKYLAddBinaryData(uint8_t bank, uint32_t address, uint32_t length, const uint8_t *data) {
  FYRN_DEVICE_CALL(AddBinaryData(bank, address, length, data))
}
// Queues a read to be carried out by a later session. The host requests first, runs SKYLGetData,
// then collects the bytes with SKYLGetBinaryData.
int SKYLRequestBinaryData(uint8_t bank, uint32_t address, uint32_t length) {
  FYRN_DEVICE_CALL(RequestBinaryData(bank, address, length))
}
int SKYLGetBinaryData(uint8_t bank, uint32_t address, uint32_t length, uint8_t *buffer) {
  FYRN_DEVICE_CALL(GetBinaryData(bank, address, length, buffer))
}
int SKYLRemoveAllBinaryData(void) { FYRN_DEVICE_CALL(RemoveAllBinaryData()) }
int SKYLRemoveAllBinaryIntData(void) { FYRN_DEVICE_CALL(RemoveAllBinaryIntData()) }
int SKYLRemoveAllRequestBinaryData(void) { FYRN_DEVICE_CALL(RemoveAllRequestBinaryData()) }
int SKYLAddPeriodicTask(uint16_t size, const uint8_t *data) {
  FYRN_DEVICE_CALL(AddPeriodicTask(size, data))
}
int SKYLRemovePeriodicTask(void) { FYRN_DEVICE_CALL(RemovePeriodicTask()) }
int SKYLAddPacket(const uint8_t *packet) { FYRN_DEVICE_CALL(AddPacket(packet)) }
int SKYLRemoveAllPackets(void) { FYRN_DEVICE_CALL(RemoveAllPackets()) }
// UsbLinkDevice does not override AddMelody, ReleaseMelody or ReleaseChrono, so the defaults of
// LinkDevice answer 27 for these three exports, or 34 when there is no device.
int SKYLAddMelody(uint16_t length, const uint8_t *data) {
  FYRN_DEVICE_CALL(AddMelody(length, data))
}
int SKYLReleaseMelody(void) { FYRN_DEVICE_CALL(ReleaseMelody()) }
int SKYLReleaseChrono(void) { FYRN_DEVICE_CALL(ReleaseChrono()) }
#undef FYRN_DEVICE_CALL

int SKYLAddApp(uint8_t type, uint8_t index, uint32_t parameter, const char *name) {
  int answer = kStatusOk;
  UsbLinkDevice *d = usable_device(&answer);
  return d ? d->AddApp(type, index, parameter, name) : answer;
}

int SKYLAddAppExt(uint8_t type, uint8_t index, uint32_t parameter, const char *name,
                  const uint8_t *header, uint8_t header_length, const uint8_t *code,
                  uint16_t code_length, const uint8_t *database, uint16_t database_length) {
  int answer = kStatusOk;
  UsbLinkDevice *d = usable_device(&answer);
  return d ? d->AddAppExt(type, index, parameter, name, header, header_length, code, code_length,
                          database, database_length)
           : answer;
}

// Clears the applications, the items of the kinds listed below and the periodic task. Binary data,
// read requests and packets have remove exports of their own, which are not called from here.
int SKYLRemoveAllApps(void) {
  UsbLinkDevice *d = device();
  if (!d) return kStatusNoDevice;
  if (d->device_type == kUsbDeviceType) d->RemoveAllApps();
  // These three kinds are not kept per application, so one call with slot 0 is enough.
  for (uint32_t type : {SKYL_ITEM_TOD, SKYL_ITEM_OPTION, SKYL_ITEM_SOUND})
    d->RemoveAllItems(type, 0);
  // The other nine kinds belong to an application and have to be cleared slot by slot. A new
  // per-application kind must be added to this list, or its items would outlive the applications.
  // Failures of single removals are dropped.
  for (unsigned slot = 0; slot < unsigned(kSlotCount); ++slot)
    for (uint32_t type :
         {SKYL_ITEM_CHRONO, SKYL_ITEM_TIMER, SKYL_ITEM_INTTIMER, SKYL_ITEM_SCHEDULE,
          SKYL_ITEM_ALARM, SKYL_ITEM_APPT, SKYL_ITEM_OCCASION, SKYL_ITEM_CONTACT, SKYL_ITEM_NOTE})
      d->RemoveAllItems(type, slot);
  // The answer is that of the last operation.
  return d->RemovePeriodicTask();
}

// The typed add wrappers below all end here. The record is untyped, so the compiler cannot check
// that it matches the type: SKYL_ITEM_TOD must come with a TODItem, SKYL_ITEM_NOTE with a
// NoteItem, and so on.
int SKYLAddItem(uint32_t type, uint8_t slot, void *record) {
  int answer = kStatusOk;
  UsbLinkDevice *d = usable_device(&answer);
  return d ? d->AddItem(type, slot, record) : answer;
}

int SKYLGetItem(uint32_t type, uint8_t slot, void *record, uint32_t walk) {
  int answer = kStatusOk;
  UsbLinkDevice *d = usable_device(&answer);
  // With a device of another type this answers kStatusOk and leaves the record untouched, so
  // callers should zero it beforehand, as the typed get wrappers do.
  return d ? d->GetItem(type, slot, record, walk) : answer;
}

int SKYLRemoveItem(uint32_t type, uint8_t slot, uint16_t key) {
  int answer = kStatusOk;
  UsbLinkDevice *d = usable_device(&answer);
  return d ? d->RemoveItem(type, slot, key) : answer;
}

int SKYLRemoveAllItems(uint32_t type, uint8_t slot) {
  int answer = kStatusOk;
  UsbLinkDevice *d = usable_device(&answer);
  return d ? d->RemoveAllItems(type, slot) : answer;
}

int SKYLAddTODItem(uint8_t slot, uint8_t zone, const char *name, uint32_t, int32_t offset,
                   uint8_t zone_byte, uint8_t extra, uint8_t flag2, uint8_t flag_base,
                   uint8_t flag6, uint8_t flag4, uint8_t flag3, uint8_t flag5) {
  // The record is a local that lives only until SKYLAddItem returns, and its name is the host's
  // own pointer. The unnamed uint32_t is accepted and ignored. The flag parameters do not come in
  // numeric order, so match them by name.
  TODItem r{};
  r.zone = zone;
  r.name = name;
  r.offset = offset;
  r.zone_byte = zone_byte;
  r.extra = extra;
  r.flag_base = flag_base;
  r.flag2 = flag2;
  r.flag6 = flag6;
  r.flag4 = flag4;
  r.flag3 = flag3;
  r.flag5 = flag5;
  return SKYLAddItem(SKYL_ITEM_TOD, slot, &r);
}

int SKYLAddChronoItem(uint8_t slot, uint16_t sort2, uint16_t sort1, uint8_t kind, uint8_t value,
                      double date, uint8_t lap, uint8_t hours, uint8_t minutes, uint8_t seconds,
                      uint8_t hundredths) {
  ChronoItem r{};  // the chronograph flag, which the wrapper does not take, is 0
  // sort2 comes before sort1 in the parameter list and both are uint16_t, so swapping them would
  // compile without a warning.
  r.sort2 = sort2;
  r.sort1 = sort1;
  r.kind = kind;
  r.value = value;
  r.date = date;
  r.lap = lap;
  r.hours = hours;
  r.minutes = minutes;
  r.seconds = seconds;
  r.hundredths = hundredths;
  return SKYLAddItem(SKYL_ITEM_CHRONO, slot, &r);
}

// Shared by both timer exports, which differ only in the item type. It is static, so it gets no
// external name although it stands inside the extern "C" block.
static int add_timer(uint32_t type, uint8_t slot, uint16_t key, const char *label, uint8_t time1,
                     uint8_t time2, uint8_t time3, uint32_t word, uint8_t byte1, uint8_t byte2) {
  TimerItem r{};
  r.key = key;
  r.label = label;
  r.time1 = time1;
  r.time2 = time2;
  r.time3 = time3;
  r.word = word;
  r.byte1 = byte1;
  r.byte2 = byte2;
  return SKYLAddItem(type, slot, &r);
}

int SKYLAddTimerItem(uint8_t slot, uint16_t key, const char *label, uint32_t, uint8_t time1,
                     uint8_t time2, uint8_t time3, uint32_t word, uint8_t byte1, uint8_t byte2) {
  return add_timer(SKYL_ITEM_TIMER, slot, key, label, time1, time2, time3, word, byte1, byte2);
}

int SKYLAddIntTimerItem(uint8_t slot, uint16_t key, const char *label, uint32_t, uint8_t time1,
                        uint8_t time2, uint8_t time3, uint32_t word, uint8_t byte1, uint8_t byte2) {
  return add_timer(SKYL_ITEM_INTTIMER, slot, key, label, time1, time2, time3, word, byte1, byte2);
}

int SKYLAddAlarmItem(uint8_t slot, uint16_t key, const char *text, uint32_t, uint32_t byte1,
                     uint32_t byte2, uint8_t time1, uint8_t time2, double date) {
  AlarmItem r{};  // not marked
  r.key = key;
  r.text = text;
  r.byte1 = byte1;
  r.byte2 = byte2;
  r.time1 = time1;
  r.time2 = time2;
  r.date = date;
  return SKYLAddItem(SKYL_ITEM_ALARM, slot, &r);
}

int SKYLAddApptItem(uint8_t slot, uint16_t key, const char *text, uint32_t, double date,
                    uint32_t byte1, uint32_t byte2, uint32_t byte3, double date2, double date3) {
  // The three dates are not adjacent in the parameter list: date precedes the byte values, while
  // date2 and date3 follow them.
  ApptItem r{};  // not marked
  r.key = key;
  r.text = text;
  r.date = date;
  r.byte1 = byte1;
  r.byte2 = byte2;
  r.byte3 = byte3;
  r.date2 = date2;
  r.date3 = date3;
  return SKYLAddItem(SKYL_ITEM_APPT, slot, &r);
}

int SKYLAddNoteItem(uint8_t slot, uint16_t key, const char *text, uint32_t, uint8_t flag) {
  NoteItem r{};  // not marked
  r.key = key;
  r.text = text;
  r.flag = flag;
  return SKYLAddItem(SKYL_ITEM_NOTE, slot, &r);
}

int SKYLAddOptionItem(uint8_t slot, uint32_t setting1, uint32_t setting2, uint8_t number1,
                      uint8_t number2, uint8_t number3, uint8_t number4, uint8_t setting3,
                      uint32_t setting4, uint32_t setting5, uint8_t number24, uint8_t number25,
                      uint32_t setting6, uint8_t setting7, const char *letters, uint32_t,
                      uint32_t) {
  OptionItem r{};
  r.setting1 = setting1;
  r.setting2 = setting2;
  // number1 to number4 fill numbers[0] to numbers[3], one lower than their names. number24 and
  // number25 go to fields of their own, not into the array. The two unnamed words at the end of
  // the parameter list are ignored.
  r.numbers[0] = number1;
  r.numbers[1] = number2;
  r.numbers[2] = number3;
  r.numbers[3] = number4;
  r.setting3 = setting3;
  r.setting4 = setting4;
  r.setting5 = setting5;
  r.number24 = number24;
  r.number25 = number25;
  r.setting6 = setting6;
  r.setting7 = setting7;
  r.letters = letters;
  return SKYLAddItem(SKYL_ITEM_OPTION, slot, &r);
}

int SKYLAddOccasionItem(uint8_t slot, uint16_t key, const char *text, uint32_t, double date,
                        uint8_t month_day, uint32_t kind, uint32_t yearly, double date2) {
  OccasionItem r{};
  r.key = key;
  r.text = text;
  r.date = date;
  r.month_day = month_day;
  r.kind = kind;
  r.yearly = yearly;
  r.date2 = date2;
  return SKYLAddItem(SKYL_ITEM_OCCASION, slot, &r);
}

int SKYLAddContactItem(uint8_t slot, uint16_t key, const char *name, uint32_t,
                       const char *number_type, uint32_t, const char *number, uint32_t,
                       uint8_t flags) {
  // Each of the three texts is followed by an unnamed uint32_t that is ignored; a host must still
  // pass it to keep the later arguments in place.
  ContactItem r{};
  r.key = key;
  r.name = name;
  r.number_type = number_type;
  r.number = number;
  r.flags = flags;
  return SKYLAddItem(SKYL_ITEM_CONTACT, slot, &r);
}

int SKYLAddScheduleItem(uint8_t slot, uint16_t key, const char *text1, uint32_t, const char *text2,
                        uint32_t, uint32_t kind, uint8_t sequence, const char *text3, uint32_t,
                        double date, int32_t repeat) {
  ScheduleItem r{};
  r.key = key;
  r.text1 = text1;
  r.text2 = text2;
  r.kind = kind;
  r.sequence = sequence;
  r.text3 = text3;
  r.date = date;
  r.repeat = repeat;
  return SKYLAddItem(SKYL_ITEM_SCHEDULE, slot, &r);
}

int SKYLAddSoundItem(uint8_t slot, uint32_t entry, uint32_t length, const uint8_t *data) {
  // The length and the data pointer go on as given, with no check here that they belong together.
  SoundItem r{};
  r.entry = entry;
  r.length = length;
  r.data = data;
  return SKYLAddItem(SKYL_ITEM_SOUND, slot, &r);
}

int SKYLGetChronoItem(uint8_t slot, uint32_t *sort2, uint32_t *sort1, uint32_t *kind,
                      uint32_t *value, double *date, uint32_t *lap, uint32_t *hours,
                      uint32_t *minutes, uint32_t *seconds, uint32_t *hundredths, uint32_t *flag,
                      uint32_t walk) {
  // Zeroed so that a field the get does not fill reads 0 rather than stack garbage.
  ChronoItem r{};
  int answer = SKYLGetItem(SKYL_ITEM_CHRONO, slot, &r, walk);
  // On any other status, such as 18 at the end of a list, none of the host's variables is written.
  // After success each output is optional and a null pointer is skipped. The small fields are
  // widened, so the host must supply full uint32_t variables.
  if (answer != kStatusOk) return answer;
  if (sort2) *sort2 = r.sort2;
  if (sort1) *sort1 = r.sort1;
  if (kind) *kind = r.kind;
  if (value) *value = r.value;
  if (date) *date = r.date;
  if (lap) *lap = r.lap;
  if (hours) *hours = r.hours;
  if (minutes) *minutes = r.minutes;
  if (seconds) *seconds = r.seconds;
  if (hundredths) *hundredths = r.hundredths;
  if (flag) *flag = r.flag;
  return kStatusOk;
}

int SKYLGetAlarmItem(uint8_t slot, uint16_t *key, char **text, uint32_t *byte1, uint32_t *byte2,
                     uint8_t *time1, uint8_t *time2, double *date, uint32_t *marked,
                     uint32_t walk) {
  AlarmItem r{};  // the get fills neither date nor marked flag: both read 0
  int answer = SKYLGetItem(SKYL_ITEM_ALARM, slot, &r, walk);
  if (answer != kStatusOk) return answer;
  if (key) *key = r.key;
  if (byte1) *byte1 = r.byte1;
  if (byte2) *byte2 = r.byte2;
  if (time1) *time1 = r.time1;
  if (time2) *time2 = r.time2;
  // The text buffer is required here. Without one the answer is 4, with key, bytes and times
  // already written but date and marked flag not. The host's pointer in *text is only read;
  // nothing is allocated for it.
  if (!text || !*text) return kStatusNoMemory;
  copy_host_text(*text, r.text);
  if (date) *date = r.date;
  if (marked) *marked = r.marked;
  return kStatusOk;
}

int SKYLGetApptItem(uint8_t slot, uint32_t *key, char **text, double *date, uint32_t *byte1,
                    uint32_t *byte2, uint32_t *byte3, double *date2, double *date3,
                    uint32_t *marked, uint32_t walk) {
  ApptItem r{};  // the get fills neither second nor third date: both read 0
  int answer = SKYLGetItem(SKYL_ITEM_APPT, slot, &r, walk);
  if (answer != kStatusOk) return answer;
  if (key) *key = r.key;
  // As with alarms a missing buffer answers 4, but the check comes earlier, so only the key has
  // been written by then.
  if (!text || !*text) return kStatusNoMemory;
  copy_host_text(*text, r.text);
  if (date) *date = r.date;
  if (byte1) *byte1 = r.byte1;
  if (byte2) *byte2 = r.byte2;
  if (byte3) *byte3 = r.byte3;
  if (date2) *date2 = r.date2;
  if (date3) *date3 = r.date3;
  if (marked) *marked = r.marked;
  return kStatusOk;
}

int SKYLGetNoteItem(uint8_t slot, uint32_t *key, char **text, uint32_t *flag, uint32_t *marked,
                    uint32_t walk) {
  NoteItem r{};
  int answer = SKYLGetItem(SKYL_ITEM_NOTE, slot, &r, walk);
  if (answer != kStatusOk) return answer;
  if (key) *key = r.key;
  // The text is terminated within the host's 101 bytes.
  if (text && *text) copy_host_text(*text, r.text);
  if (flag) *flag = r.flag;
  if (marked) *marked = r.marked;
  return kStatusOk;
}

// Ignores its arguments and reports success without writing anything.
int SKYLGetDovelDB(void *, void *, void *) { return kStatusOk; }

int SKYLBeep(uint16_t frequency, uint16_t duration) {
  // Both values mean a silent pause: the call lasts the full duration without a sound.
  if (frequency == 0 || frequency == 65535) {
    wait_ms(duration);
    return 1;
  }
  // Frequencies 1 to 37 and 32767 to 65534 return at once, with neither sound nor wait, so 37 does
  // nothing and 38 beeps. The frequency only decides whether to beep; it is not handed to Beep().
  if (frequency <= 37 || frequency >= 32767) return 1;
  CurrentUi().Beep();
  wait_ms(duration);
  return 1;
}

int SKYLCalculateChecksum(const uint8_t *buffer, uint16_t length) {
  // Gives the value that brings the byte sum to a multiple of 256. For bytes 200 and 100 the sum
  // 300 keeps 44, so the result is -44, stored in a byte as 212; 200 + 100 + 212 is 512, whose low
  // byte is 0. The result lies between -255 and 0, so the host must take its low byte.
  return -checksum_sum(buffer, length);
}

// Expects the buffer to include its checksum byte. The answer is 1 for a match and 0 for a
// mismatch, the reverse of the status codes, where 0 is success. An empty or null buffer sums to 0
// and counts as a match.
int SKYLVerifyChecksum(const uint8_t *buffer, uint16_t length) {
  return checksum_sum(buffer, length) == 0 ? 1 : 0;
}

}  // extern "C"
