// The device objects' operations: initialisation and clean-up, options,
// application slots, and the doors to the item, block and packet lists.
#include "fyrn_device.h"

#include <cstring>

#include "fyrn_config.h"
#include "fyrn_space.h"
#include "fyrn_text.h"

namespace {

constexpr const char *kLastDownloadSection = "Corvane Skyloom USB";

// GetOption answers that are fixed numbers.
struct FixedOption {
  uint16_t option;
  uint32_t value;
};
// GetOption searches this table before its other cases, so an option listed here hides any later
// handling of the same number. The slot argument is not checked for these options.
constexpr FixedOption kFixedOptions[] = {
    {1, 100},    {2, 100},    {3, 100},    {5, 100},    {6, 100},    {29, 100},   {30, 100},
    {4, 14},     {15, 14},    {33, 14},    {7, 3},      {9, 3},      {8, 255},    {12, 31424},
    {27, 32768}, {54, 32768}, {55, 32768}, {56, 32768}, {57, 32768}, {58, 32768}, {28, 384},
    {31, 250},   {32, 250},   {45, 1},     {46, 1},     {47, 1},     {48, 1},     {64, 1},
    {65, 1},     {66, 1},     {68, 1},     {71, 1},     {73, 1},     {60, 9},     {61, 0},
    {63, 200},   {67, 32512},
};

// GetOption answers that are item counts of a slot index.
struct CountOption {
  uint16_t option;
  // The rows use lambdas without captures, which convert to plain function pointers and let the
  // table be constexpr.
  size_t (*count)(const SlotItems &);
};
// Options 62 and 72 do not count a list: they return the values that SetOption stored for the
// slot. A new row needs a function that reads one slot's items, as GetOption checks the slot index
// before calling it.
constexpr CountOption kCountOptions[] = {
    {34, [](const SlotItems &s) { return s.schedules.size(); }},
    {35, [](const SlotItems &s) { return s.interval_timers.size(); }},
    {36, [](const SlotItems &s) { return s.timers.size(); }},
    {37, [](const SlotItems &s) { return s.alarms.size(); }},
    {50, [](const SlotItems &s) { return s.appts.size(); }},
    {51, [](const SlotItems &s) { return s.notes.size(); }},
    {52, [](const SlotItems &s) { return s.contacts.size(); }},
    {53, [](const SlotItems &s) { return s.occasions.size(); }},
    {62, [](const SlotItems &s) { return size_t(s.chrono_capacity); }},
    {72, [](const SlotItems &s) { return size_t(s.option72); }},
};

void clear_slot(AppSlot &slot) {
  // The type alone marks a slot as free; AddApp and AddAppExt test nothing else.
  slot.type = kFreeSlot;
  slot.index = kFreeSlot;
  slot.parameter = 0;
  std::memset(slot.name, 0, sizeof slot.name);
  // The first four bytes of the name become 0xFF, so this must follow the zeroing of the whole
  // field.
  std::memset(slot.name, 0xFF, 4);
  std::memset(slot.header, 0, sizeof slot.header);
  std::memset(slot.code, 0, sizeof slot.code);
  std::memset(slot.database, 0, sizeof slot.database);
  slot.code_length = 0;
  slot.database_length = 0;
}

}  // namespace

int LinkDevice::Init(LinkConfig &configuration) {
  // The configuration is borrowed and must outlive the device's use of it.
  config = &configuration;
  return kStatusOk;
}

// The slots must be marked free before the first AddApp, which looks for that mark. Init does not
// do this.
UsbLinkDevice::UsbLinkDevice() { RemoveAllApps(); }

int UsbLinkDevice::Init(LinkConfig &configuration) {
  // Init sets the session fields but empties neither the lists nor the application slots.
  // NewDevice therefore calls it on a newly built object. The pointer stored here is how AddItem
  // reaches last_result.
  config = &configuration;
  device_type = kUsbDeviceType;
  last_download_section = kLastDownloadSection;
  total_bytes_used = 0;
  incremental = task_changed = code_rewrite = 0;
  return kStatusOk;
}

int UsbLinkDevice::Cleanup() {
  // The time-of-day, option and sound lists are not kept per slot, so they are emptied outside the
  // loop. The application slots are left as they are; RemoveAllApps clears those.
  RemoveAllTODItems(items);
  for (unsigned i = 0; i < unsigned(kSlotCount); ++i) {
    RemoveAllChronoItems(items, i);
    RemoveAllTimerItems(items, i);
    RemoveAllIntTimerItems(items, i);
    RemoveAllScheduleItems(items, i);
    RemoveAllAlarmItems(items, i);
    RemoveAllApptItems(items, i);
    RemoveAllContactItems(items, i);
    RemoveAllOccasionItems(items, i);
    RemoveAllNoteItems(items, i);
  }
  RemoveAllOptionItems(items);
  RemoveAllSoundItems(items);
  ::RemoveAllBinaryIntData(blocks);
  ::RemoveAllBinaryData(blocks);
  ::RemoveAllBinaryResponses(blocks);
  ::RemoveAllRequestBinaryData(blocks);
  ::RemoveAllIntPackets(blocks);
  ::RemoveAllPackets(blocks);
  ::RemovePeriodicTask(blocks);
  // The record of the last download belongs to the device too, so it is released along with the
  // lists.
  FreeLastDownload(*this);
  return kStatusOk;
}

int UsbLinkDevice::SetOption(uint16_t option, uint32_t value, uint32_t slot) {
  // The slot is checked before the option, so a bad slot is refused whatever the option is.
  if (slot >= unsigned(kSlotCount)) return kStatusInvalid;
  // The limit is tested before the value is narrowed to 16 bits. A value over it matches no later
  // case and ends as kStatusInvalid with the old capacity kept.
  if (option == 62 && value <= kChronoCapacityLimit) {
    items.slots[slot].chrono_capacity = uint16_t(value);
    return kStatusOk;
  }
  if (option == 72) {
    items.slots[slot].option72 = value;
    return kStatusOk;
  }
  return kStatusInvalid;
}

int UsbLinkDevice::GetOption(uint16_t option, uint32_t *value, uint32_t slot) {
  if (!value) return kStatusInvalid;
  // The cases are tried in order: fixed numbers, the device type, the space used, then the values
  // of a slot. An unknown option leaves the caller's value untouched.
  for (const FixedOption &row : kFixedOptions)
    if (row.option == option) return *value = row.value, kStatusOk;
  if (option == 10) return *value = device_type, kStatusOk;
  if (option == 13 || option == 14) {
    // The total is worked out anew for each request, so it follows items added since the last one.
    // Option 13 returns the bytes and option 14 the same total as a percentage.
    total_bytes_used = TotalBytesUsed(*this);
    *value = option == 13 ? total_bytes_used : UsagePercent(total_bytes_used);
    return kStatusOk;
  }
  for (const CountOption &row : kCountOptions) {
    if (row.option != option) continue;
    // Only the options of this table depend on the slot, so it is checked here, after a row
    // matches and before the array is indexed.
    if (slot >= unsigned(kSlotCount)) return kStatusInvalid;
    *value = uint32_t(row.count(items.slots[slot]));
    return kStatusOk;
  }
  return kStatusInvalid;
}

uint32_t UsagePercent(uint32_t total) {
  float p = float(double(uint32_t(total * 100u)) / double(kImageCapacity));
  // Above 100 the fraction is cut and one is added, so 100.2 gives 101. Rounding to the nearest
  // would give 100 and hide that the image is over its capacity.
  if (p > 100.0f) return uint32_t(p) + 1;
  uint32_t whole = uint32_t(p);
  // Up to 100 the percentage is rounded to the nearest whole number, with an exact half going
  // down: 50.5 gives 50 and 50.75 gives 51.
  return p - float(whole) > 0.5f ? whole + 1 : whole;
}

// The leading :: selects the free function of fyrn_blocks. Without it the name would find this
// member, which takes no store. The other block and packet methods below need it for the same
// reason.
int UsbLinkDevice::AddPacket(const uint8_t *packet) { return ::AddPacket(blocks, packet); }

int UsbLinkDevice::SetTimeLine(int flag_a, int flag_b) {
  // The flags are only stored here; nothing is sent to the device by this call.
  time_line_a = flag_a;
  time_line_b = flag_b;
  return kStatusOk;
}

int UsbLinkDevice::ResetDevice() {
  // This records a wish for later and does not reset anything at once. Calling it again changes
  // nothing.
  reset_at_end = true;
  return kStatusOk;
}

int UsbLinkDevice::SaveROMApps() {
  save_rom_apps = true;
  return kStatusOk;
}

int UsbLinkDevice::AddBinaryIntData(uint8_t bank, uint32_t address, uint32_t length,
                                    const uint8_t *data) {
  // The internal list has its own rules: for bank 1 the end of the block is checked as well as its
  // length, and the host's blocks are kept apart, so either list can be emptied without the other.
  return ::AddBinaryIntData(blocks, bank, address, length, data);
}

int UsbLinkDevice::AddBinaryData(uint8_t bank, uint32_t address, uint32_t length,
                                 const uint8_t *data) {
  return ::AddBinaryData(blocks, bank, address, length, data);
}

int UsbLinkDevice::AddPeriodicTask(uint16_t size, const uint8_t *data) {
  // A second task replaces the first, as the store holds a single one.
  return ::AddPeriodicTask(blocks, size, data);
}

int UsbLinkDevice::RemovePeriodicTask() { return ::RemovePeriodicTask(blocks); }

int UsbLinkDevice::GetBinaryData(uint8_t bank, uint32_t address, uint32_t length, uint8_t *buffer) {
  // The data comes from the list of read requests, so a block must have been asked for with
  // RequestBinaryData before it can be found here. Until it is filled, the bytes are zero.
  return ::GetBinaryData(blocks, bank, address, length, buffer);
}

int UsbLinkDevice::RequestBinaryData(uint8_t bank, uint32_t address, uint32_t length) {
  return ::RequestBinaryData(blocks, bank, address, length);
}

int UsbLinkDevice::RemoveAllBinaryIntData() { return ::RemoveAllBinaryIntData(blocks); }
int UsbLinkDevice::RemoveAllBinaryData() { return ::RemoveAllBinaryData(blocks); }
int UsbLinkDevice::RemoveAllRequestBinaryData() { return ::RemoveAllRequestBinaryData(blocks); }
int UsbLinkDevice::RemoveAllPackets() { return ::RemoveAllPackets(blocks); }

int UsbLinkDevice::AddBinaryResponse(uint8_t bank, uint32_t address, uint32_t length,
                                     const uint8_t *data) {
  // Responses are stored separately from the requests; JoinReadResponses later puts them together.
  return ::AddBinaryResponse(blocks, bank, address, length, data);
}

int UsbLinkDevice::RemoveAllBinaryResponses() { return ::RemoveAllBinaryResponses(blocks); }
int UsbLinkDevice::AddIntPacket(const uint8_t *packet) { return ::AddIntPacket(blocks, packet); }
int UsbLinkDevice::RemoveAllIntPackets() { return ::RemoveAllIntPackets(blocks); }

int UsbLinkDevice::AddItem(uint32_t type, unsigned slot, void *record) {
  // The record is cast to the struct that fyrn.h gives for the type, with no means of checking it.
  // The caller must pass the matching struct, or fields are read from the wrong offsets.
  if (!record) return kStatusInvalid;
  // Notes and occasions also receive the place of the last result. It is null for a device that
  // has not been through Init.
  int *last = config ? &config->last_result : nullptr;
  switch (type) {
    // Time-of-day, option and sound items belong to the whole device, so the slot is ignored for
    // them.
    case SKYL_ITEM_TOD:
      return AddTODItem(items, *static_cast<TODItem *>(record));
    case SKYL_ITEM_CHRONO:
      return AddChronoItem(items, slot, *static_cast<ChronoItem *>(record));
    case SKYL_ITEM_TIMER:
      return AddTimerItem(items, slot, *static_cast<TimerItem *>(record));
    // Interval timers use the same record as timers but go to a list of their own.
    case SKYL_ITEM_INTTIMER:
      return AddIntTimerItem(items, slot, *static_cast<TimerItem *>(record));
    case SKYL_ITEM_ALARM:
      return AddAlarmItem(items, slot, *static_cast<AlarmItem *>(record));
    case SKYL_ITEM_APPT:
      return AddApptItem(items, slot, *static_cast<ApptItem *>(record));
    case SKYL_ITEM_NOTE:
      return AddNoteItem(items, slot, *static_cast<NoteItem *>(record), last);
    case SKYL_ITEM_OPTION:
      return AddOptionItem(items, *static_cast<OptionItem *>(record));
    case SKYL_ITEM_OCCASION:
      return AddOccasionItem(items, slot, *static_cast<OccasionItem *>(record), last);
    case SKYL_ITEM_CONTACT:
      return AddContactItem(items, slot, *static_cast<ContactItem *>(record));
    case SKYL_ITEM_SCHEDULE:
      return AddScheduleItem(items, slot, *static_cast<ScheduleItem *>(record));
    case SKYL_ITEM_SOUND:
      return AddSoundItem(items, *static_cast<SoundItem *>(record));
    default:
      return kStatusInvalid;
  }
}

int UsbLinkDevice::GetItem(uint32_t type, unsigned slot, void *record, uint32_t walk) {
  // Four types can be read back: chrono, alarm, appointment and note. The walk argument is passed
  // on unchanged to their functions.
  switch (type) {
    case SKYL_ITEM_CHRONO:
      return record ? GetChronoItem(items, slot, *static_cast<ChronoItem *>(record), walk)
                    : kStatusInvalid;
    case SKYL_ITEM_ALARM:
      return record ? GetAlarmItem(items, slot, *static_cast<AlarmItem *>(record), walk)
                    : kStatusInvalid;
    case SKYL_ITEM_APPT:
      return record ? GetApptItem(items, slot, *static_cast<ApptItem *>(record), walk)
                    : kStatusInvalid;
    case SKYL_ITEM_NOTE:
      return record ? GetNoteItem(items, slot, *static_cast<NoteItem *>(record), walk)
                    : kStatusInvalid;
    // These types are known but are not read back. The answer is success and the record stays
    // untouched, even when it is null, so a caller cannot take kStatusOk as proof that the record
    // was filled.
    case SKYL_ITEM_TOD:
    case SKYL_ITEM_TIMER:
    case SKYL_ITEM_INTTIMER:
    case SKYL_ITEM_OPTION:
    case SKYL_ITEM_OCCASION:
    case SKYL_ITEM_CONTACT:
    case SKYL_ITEM_SCHEDULE:
    case SKYL_ITEM_SOUND:
      return kStatusOk;
    default:
      return kStatusInvalid;
  }
}

int UsbLinkDevice::RemoveItem(uint32_t type, unsigned slot, uint16_t key) {
  // Removal by key exists for these four types. Any other type, known or not, is refused here and
  // can only be emptied through RemoveAllItems.
  switch (type) {
    case SKYL_ITEM_ALARM:
      return RemoveAlarmItem(items, slot, key);
    case SKYL_ITEM_APPT:
      return RemoveApptItem(items, slot, key);
    case SKYL_ITEM_NOTE:
      return RemoveNoteItem(items, slot, key);
    case SKYL_ITEM_CONTACT:
      return RemoveContactItem(items, slot, key);
    default:
      return kStatusInvalid;
  }
}

int UsbLinkDevice::RemoveAllItems(uint32_t type, unsigned slot) {
  // Every item type of fyrn.h is handled here, unlike in RemoveItem. A new type needs a case here
  // and a matching call in Cleanup.
  switch (type) {
    // The slot has no effect for time-of-day, option and sound items: the one list of the device
    // is emptied.
    case SKYL_ITEM_TOD:
      return RemoveAllTODItems(items);
    case SKYL_ITEM_CHRONO:
      return RemoveAllChronoItems(items, slot);
    case SKYL_ITEM_TIMER:
      return RemoveAllTimerItems(items, slot);
    case SKYL_ITEM_INTTIMER:
      return RemoveAllIntTimerItems(items, slot);
    case SKYL_ITEM_ALARM:
      return RemoveAllAlarmItems(items, slot);
    case SKYL_ITEM_APPT:
      return RemoveAllApptItems(items, slot);
    case SKYL_ITEM_NOTE:
      return RemoveAllNoteItems(items, slot);
    case SKYL_ITEM_OPTION:
      return RemoveAllOptionItems(items);
    case SKYL_ITEM_OCCASION:
      return RemoveAllOccasionItems(items, slot);
    case SKYL_ITEM_CONTACT:
      return RemoveAllContactItems(items, slot);
    case SKYL_ITEM_SCHEDULE:
      return RemoveAllScheduleItems(items, slot);
    case SKYL_ITEM_SOUND:
      return RemoveAllSoundItems(items);
    default:
      return kStatusInvalid;
  }
}

int UsbLinkDevice::AddApp(uint8_t type, uint8_t index, uint32_t parameter, const char *name) {
  // The first free slot is taken, so applications keep the order in which they were added. No
  // search for duplicates is made: adding the same type and index twice uses two slots.
  for (AppSlot &slot : slots) {
    if (slot.type != kFreeSlot) continue;
    // The type must not be kFreeSlot, or the slot would still count as free and the next call
    // would overwrite it.
    slot.type = type;
    slot.index = index;
    slot.parameter = parameter;
    ToWatchText(slot.name, name, kAppNameCharacters, nullptr, kWatchTextAppName);
    return kStatusOk;
  }
  // Every slot is taken, and nothing has been changed.
  return kStatusInvalid;
}

int UsbLinkDevice::AddAppExt(uint8_t type, uint8_t index, uint32_t parameter, const char *name,
                             const uint8_t *header, uint8_t header_length, const uint8_t *code,
                             uint16_t code_length, const uint8_t *database,
                             uint16_t database_length) {
  // Sizes past the slot's fields, or data missing for a length, copy nothing.
  if (header_length > kAppHeaderLength || code_length > kImageCapacity ||
      database_length > kImageCapacity)
    return kStatusInvalid;
  // A null pointer is accepted when its length is 0, so an application may come without a header,
  // code or database.
  if ((header_length && !header) || (code_length && !code) || (database_length && !database))
    return kStatusInvalid;
  // This loop only finds the slot that AddApp is about to fill. Both must search in the same order
  // with the same test, or the code would be copied into a different slot from the name.
  for (AppSlot &slot : slots) {
    if (slot.type != kFreeSlot) continue;
    int answer = AddApp(type, index, parameter, name);
    if (answer != kStatusOk) return answer;
    // The lengths are tested so that memcpy is never given a null pointer, which is not allowed
    // even for 0 bytes.
    if (header_length) std::memcpy(slot.header, header, header_length);
    if (code_length) std::memcpy(slot.code, code, code_length);
    if (database_length) std::memcpy(slot.database, database, database_length);
    // The sizes of code and database are kept because their areas are fixed arrays, zeroed past
    // the data. The header's length is not stored.
    slot.code_length = code_length;
    slot.database_length = database_length;
    return kStatusOk;
  }
  return kStatusInvalid;
}

int UsbLinkDevice::RemoveAllApps() {
  // Besides serving hosts, this gives the slots their first state from the constructor. The slots
  // are cleared together, so removing one application means adding the others again.
  for (AppSlot &slot : slots) clear_slot(slot);
  return kStatusOk;
}
