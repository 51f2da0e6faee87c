// Item lists: conversion of host records, sorted insertion, limits, walks
// and removal.
#include "fyrn_items.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fyrn_date.h"
#include "fyrn_phone.h"
#include "fyrn_text.h"

namespace {

// Converts host records into the watch's stored form and keeps them in an ItemStore. An add to a
// list builds an entry in BCD and watch characters, then passes it to insert_sorted with a rule
// naming the element it must precede. List limits are tested after the insert, so an item past the
// limit stays stored. Gets move a cursor, kept per slot and list, and decode the entry it reaches
// back into a host record. Options and sounds are single objects for the whole store instead of
// lists.
constexpr size_t kTimerLimit = 100;
constexpr size_t kScheduleLimit = 250;
constexpr size_t kLongListLimit = 32768;

bool slot_ok(unsigned slot) { return slot < unsigned(kSlotCount); }

// Inserts entry before the first element for which before(element) holds,
// else at the end. Answers 0, or 4 when memory runs out (list unchanged).
template <class T, class Before>
int insert_sorted(std::vector<T> &list, T &&entry, Before before) {
  try {
    // The search is linear because a rule may hold for one element and fail for later ones, as the
    // contact rule can; a binary search would need it to hold from the first match onward.
    auto at = std::find_if(list.begin(), list.end(), before);
    list.insert(at, std::move(entry));
  } catch (const std::bad_alloc &) {
    return kItemNoMemory;
  }
  return kItemOk;
}

// At most the first limit characters of a host text (null: empty).
std::string host_text(const char *text, size_t limit = kLongTextLength) {
  if (!text) return {};
  // strnlen stops at the limit, so a longer text is cut and a host field filled to the limit needs
  // no terminator.
  return std::string(text, strnlen(text, limit));
}

void convert(StoredText &out, const char *text, int mode) {
  int length = 0;
  std::string s = host_text(text);
  ToWatchText(out.bytes, s.c_str(), kLongTextLength, &length, mode);
  // The length kept is the one ToWatchText reports, not that of the host text; to_host_text later
  // takes the end marker off it.
  out.length = uint8_t(length);
}

BcdDate bcd_date(double date) {
  BcdDate b;
  CalendarFields f{};
  // A date that cannot be split leaves all parts zero. The year is stored in two bytes: 1998 gives
  // century 0x19 and year 0x98.
  if (FieldsFromDate(date, &f)) {
    b.century = ToBcd(f.year / 100);
    b.year = ToBcd(f.year % 100);
    b.month = ToBcd(f.month);
    b.day = ToBcd(f.day);
    b.hour = ToBcd(f.hour);
    b.minute = ToBcd(f.minute);
  }
  return b;
}

// Walks a list: mode 0 (and unknown) the first item, 1 the next, 2 the first
// marked, 3 the next marked (the first item without a cursor). Sets *cursor;
// -1 and false when nothing is found.
template <class T, class Marked>
bool walk_list(const std::vector<T> &list, int *cursor, uint32_t walk, Marked marked) {
  int found = -1;
  int count = int(list.size());
  switch (walk) {
    case 1:
      // Without a cursor, "next" starts at the first item. As a failed walk resets the cursor to
      // -1, a further "next" after the end begins the list again.
      found = *cursor < 0 ? 0 : *cursor + 1;
      break;
    case 2:
      for (int i = 0; i < count && found < 0; ++i)
        if (marked(list[size_t(i)])) found = i;
      // count stands for "not found" here and in mode 3, and fails the range test below.
      if (found < 0) found = count;
      break;
    case 3:
      if (*cursor < 0) {
        found = 0;
      } else {
        found = count;
        for (int i = *cursor + 1; i < count; ++i)
          if (marked(list[size_t(i)])) {
            found = i;
            break;
          }
      }
      break;
    default:
      found = 0;
      break;
  }
  // An empty list also ends here, since position 0 is not below a count of 0.
  if (found < 0 || found >= count) {
    *cursor = -1;
    return false;
  }
  *cursor = found;
  return true;
}

// The ASCII form of a stored text without its end marker.
void to_host_text(char *out, const StoredText &text) {
  // The test for 0 matters because the subtraction is unsigned and would wrap to a huge count. A
  // stored length of 6 gives 5 characters.
  size_t count = text.length > 0 ? text.length - 1u : 0u;
  FromWatchText(out, text.bytes, count);
}

template <class T>
int remove_key(std::vector<T> &list, uint16_t key) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T &e) { return e.key == key; });
  if (it == list.end()) return kItemInvalid;
  list.erase(it);
  return kItemOk;
}

// Counts the runs of equal keys, which is the number of distinct keys only because schedules are
// sorted by key first: keys 1, 1, 2 give 2.
uint16_t count_keys(const std::vector<ScheduleEntry> &list) {
  uint16_t keys = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (i == 0 || list[i].key != list[i - 1].key) ++keys;
  return keys;
}

bool equal_nocase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  // The casts to uint8_t keep characters above 0x7F from reaching UpperCase as negative values
  // where char is signed.
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperCase(uint8_t(a[i])) != UpperCase(uint8_t(b[i]))) return false;
  return true;
}

// Shared by both timer lists, which therefore have the same encoding, order and limit. Entries are
// in ascending key order, and the strict comparison puts a repeated key after the earlier ones.
int add_timer(std::vector<TimerEntry> &list, const TimerItem &record) {
  TimerEntry e;
  e.key = record.key;
  int length = 0;
  std::string label = host_text(record.label, 9);
  ToWatchText(e.label, label.c_str(), 9, &length, kWatchTextPadded);
  e.label_length = uint8_t(length);
  e.time1 = ToBcd(record.time1);
  e.time2 = ToBcd(record.time2);
  e.time3 = ToBcd(record.time3);
  e.word = record.word;
  e.byte1 = record.byte1;
  // byte2 is kept only when time1 or time2 is nonzero; time3 alone is not enough, so times 0, 0,
  // 30 store a byte2 of 0.
  e.byte2 = (record.time1 == 0 && record.time2 == 0) ? 0 : record.byte2;
  uint16_t key = e.key;
  int answer = insert_sorted(list, std::move(e), [&](const TimerEntry &n) { return n.key > key; });
  // The 101st timer is stored and still gets this answer.
  if (answer == kItemOk && list.size() > kTimerLimit) return kItemPastLimit;
  return answer;
}

}  // namespace

// Tens go to the high four bits and units to the low four: 47 gives 0x47. Hundreds are dropped, so
// 123 gives 0x23.
uint8_t ToBcd(int value) { return uint8_t((value / 10 % 10) * 16 + value % 10); }

// 0x47 gives 4 * 10 + 7 = 47. Digits above 9 are not rejected.
int FromBcd(uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 15); }

int AddTODItem(ItemStore &store, const TODItem &record) {
  TodEntry e;
  e.zone = record.zone;
  std::string name = host_text(record.name, 3);
  ToWatchText(e.name, name.c_str(), 3, nullptr, kWatchTextPadded);
  e.offset = record.offset;
  e.zone_byte = record.zone_byte;
  e.extra = record.extra;
  e.flag_base = record.flag_base;
  e.flag2 = record.flag2;
  e.flag6 = record.flag6;
  e.flag4 = record.flag4;
  e.flag3 = record.flag3;
  e.flag5 = record.flag5;
  uint8_t zone = e.zone;
  // Ascending by zone; an entry with a zone already present goes after it and does not replace it.
  return insert_sorted(store.tod, std::move(e), [&](const TodEntry &n) { return n.zone > zone; });
}

int AddChronoItem(ItemStore &store, unsigned slot, const ChronoItem &record) {
  if (!slot_ok(slot)) return kItemInvalid;
  ChronoEntry e;
  e.sort2 = record.sort2;
  e.sort1 = record.sort1;
  e.kind = record.kind;
  e.value = record.value;
  e.date = record.date;
  e.lap = record.lap;
  e.hours = record.hours;
  e.minutes = record.minutes;
  e.seconds = record.seconds;
  e.hundredths = record.hundredths;
  e.flag = record.flag;
  // Groups ascend by sort1. Inside a group the new entry goes directly before one with the same
  // sort2, or else to the group's end: with (5,1) and (5,2) stored, another (5,2) goes between
  // them and (5,3) goes last.
  return insert_sorted(store.slots[slot].chrono, std::move(e), [&](const ChronoEntry &n) {
    return n.sort1 > record.sort1 || (n.sort1 == record.sort1 && n.sort2 == record.sort2);
  });
}

int AddTimerItem(ItemStore &store, unsigned slot, const TimerItem &record) {
  if (!slot_ok(slot)) return kItemInvalid;
  return add_timer(store.slots[slot].timers, record);
}

int AddIntTimerItem(ItemStore &store, unsigned slot, const TimerItem &record) {
  if (!slot_ok(slot)) return kItemInvalid;
  return add_timer(store.slots[slot].interval_timers, record);
}

int AddAlarmItem(ItemStore &store, unsigned slot, const AlarmItem &record) {
  if (!slot_ok(slot)) return kItemInvalid;
  AlarmEntry e;
  e.key = record.key;
  convert(e.text, record.text, kWatchTextPaddedEnded);
  e.byte1 = uint8_t(record.byte1);
  e.byte2 = uint8_t(record.byte2);
  e.time1 = ToBcd(record.time1);
  e.time2 = ToBcd(record.time2);
  e.marked = record.marked;
  // Alarms with a nonzero byte1 form a block ahead of those with zero. Within each block they stay
  // in the order they were added, as the rule compares nothing else.
  bool first = e.byte1 != 0;
  std::vector<AlarmEntry> &list = store.slots[slot].alarms;
  int answer =
      insert_sorted(list, std::move(e), [&](const AlarmEntry &n) { return first && n.byte1 == 0; });
  if (answer == kItemOk && list.size() > kLongListLimit) return kItemPastLimit;
  return answer;
}

int AddApptItem(ItemStore &store, unsigned slot, const ApptItem &record) {
  if (!slot_ok(slot)) return kItemInvalid;
  ApptEntry e;
  e.key = record.key;
  convert(e.text, record.text, kWatchTextPaddedEnded);
  e.date = record.date;
  e.when = bcd_date(record.date);
  e.byte1 = uint8_t(record.byte1);
  e.byte2 = uint8_t(record.byte2);
  e.byte3 = uint8_t(record.byte3);
  e.marked = record.marked;
  bool first = e.byte1 != 0;
  double date = e.date;
  std::vector<ApptEntry> &list = store.slots[slot].appts;
  // Entries with a nonzero byte1 come first, ordered by date, with equal dates in order of
  // arrival. Those with zero never match the rule, so they are appended at the end whatever their
  // date.
  int answer = insert_sorted(list, std::move(e), [&](const ApptEntry &n) {
    return first && (n.byte1 == 0 || n.date > date);
  });
  if (answer == kItemOk && list.size() > kLongListLimit) return kItemPastLimit;
  return answer;
}

int AddNoteItem(ItemStore &store, unsigned slot, const NoteItem &record, int *last_result) {
  if (!slot_ok(slot)) return kItemInvalid;
  NoteEntry e;
  e.key = record.key;
  convert(e.text, record.text, kWatchTextPaddedEnded);
  e.flag = record.flag;
  e.marked = record.marked;
  bool first = e.flag != 0;
  std::vector<NoteEntry> &list = store.slots[slot].notes;
  int answer =
      insert_sorted(list, std::move(e), [&](const NoteEntry &n) { return first && n.flag == 0; });
  // last_result may be null; the past-limit condition is then not reported at all.
  if (answer == kItemOk && list.size() > kLongListLimit && last_result)
    *last_result = kItemPastLimit;
  return answer;
}

int AddOptionItem(ItemStore &store, const OptionItem &record) {
  OptionEntry e;
  e.record = record;
  // The store must not hold a pointer into host memory; the letters live on only in converted form
  // in e.letters.
  e.record.letters = nullptr;
  // The letters are upper-cased in a copy: the host's text may be read-only.
  std::string letters = host_text(record.letters, 2);
  for (char &c : letters) c = char(UpperCase(uint8_t(c)));
  ToWatchText(e.letters, letters.c_str(), 2, nullptr, kWatchTextPadded);
  try {
    // There is one option entry, so a second add replaces the first.
    store.option = e;
  } catch (const std::bad_alloc &) {
    return kItemNoMemory;
  }
  return kItemOk;
}

int AddOccasionItem(ItemStore &store, unsigned slot, const OccasionItem &record, int *last_result) {
  if (!slot_ok(slot)) return kItemInvalid;
  OccasionEntry e;
  e.key = record.key;
  e.text = StoredText();
  convert(e.text, record.text, kWatchTextEnded);
  e.date = record.date;
  e.yearly = record.yearly != 0;
  // A yearly occasion always counts as a month-and-day one, whatever the record's own month_day
  // says.
  e.month_day = (record.month_day != 0 || e.yearly) ? 1 : 0;
  // Kinds outside 1 to 4 are stored as 0.
  e.kind = (record.kind >= 1 && record.kind <= 4) ? uint8_t(record.kind) : 0;
  e.when = bcd_date(record.date);
  CalendarFields f{};
  // When the date cannot be split, month and day stay 0, which sorts the entry ahead of real dates
  // in the month-and-day group.
  if (FieldsFromDate(record.date, &f)) {
    e.month = f.month;
    e.day = f.day;
  }
  // Must follow bcd_date, which fills in the real year. Yearly occasions carry 0x99 in both bytes,
  // while e.date keeps the full date.
  if (e.yearly) e.when.century = e.when.year = ToBcd(99);
  const OccasionEntry key = e;
  // The new occasion goes before the first one that sorts after it.
  auto after = [&](const OccasionEntry &n) {
    // Month-and-day occasions come before the others. They are ordered by month, day and kind
    // without regard to the year, so 24 December 1960 precedes 25 December 1950; the others are
    // ordered by full date, then kind.
    if (n.month_day != key.month_day) return n.month_day < key.month_day;
    if (key.month_day) {
      if (n.month != key.month) return n.month > key.month;
      if (n.day != key.day) return n.day > key.day;
      return n.kind > key.kind;
    }
    if (n.date != key.date) return n.date > key.date;
    return n.kind > key.kind;
  };
  std::vector<OccasionEntry> &list = store.slots[slot].occasions;
  int answer = insert_sorted(list, std::move(e), after);
  if (answer == kItemOk && list.size() > kLongListLimit && last_result)
    *last_result = kItemPastLimit;
  return answer;
}

// Stores one contact, and calls itself when the number leaves a remainder, so a single record can
// add several entries. They share the key and the name, and differ in number, type bytes and
// flags.
int AddContactItem(ItemStore &store, unsigned slot, const ContactItem &record) {
  if (!slot_ok(slot)) return kItemInvalid;
  ContactEntry e;
  e.key = record.key;
  e.host_name = host_text(record.name);
  convert(e.name, e.host_name.c_str(), kWatchTextEnded);
  std::string type = host_text(record.number_type, 2);
  ToWatchText(e.type, type.c_str(), 2, nullptr, kWatchTextPadded);
  uint8_t flags = record.flags;
  std::string number = host_text(record.number);
  int continuation_answer = kItemOk;
  // With flag 1 the number is packed as given, without trimming, splitting or normalizing, and
  // never gets a continuation.
  if (!(flags & 1)) {
    TrimString(number);
    std::string rest;
    SplitPhone(number, rest);
    NormalizePhone(number);
    FitPhone(number, rest, 0);
    if (!rest.empty()) {
      ContactItem more = record;
      more.number = rest.c_str();
      // Flag 8 marks the entry as a continuation and replaces the record's other flags. As flag 1
      // is then clear, the remainder is split again and may lead to a further continuation.
      more.flags = 8;
      // The continuation goes in first. The main entry has the same name and key, so the insertion
      // rule below places it directly in front, giving the order main, continuation.
      continuation_answer = AddContactItem(store, slot, more);
      // Only lack of memory stops here, before the main entry is added. A past-limit answer can be
      // passed over because the size test at the end gives it again.
      if (continuation_answer == kItemNoMemory) return continuation_answer;
      flags |= 4;
    }
  }
  // The order of these steps matters. Flag 8 overwrites both type bytes, including what flags 1
  // and 2 did to them, and flag 4 comes last so that a continuation can itself be marked as
  // continued.
  if (flags & 1) {
    e.type[0] &= 0x7F;
    e.type[1] &= 0x7F;
  }
  if (flags & 2) e.type[0] |= 0x80;
  if (flags & 8) {
    e.type[0] = 0x65;
    e.type[1] = 0x0A;
  }
  if (flags & 4) e.type[1] |= 0x80;
  e.flags = flags;
  PackPhone(number.substr(0, kPhoneFieldLength), e.number);
  const std::string name = e.host_name;
  uint16_t key = e.key;
  std::vector<ContactEntry> &list = store.slots[slot].contacts;
  // Names are not sorted. An entry goes before the first one of the same name, ignoring case,
  // whose key is equal or higher, else to the end: with Ann under key 5 stored, "ann" with key 3
  // goes before it and a new name goes last.
  int answer = insert_sorted(list, std::move(e), [&](const ContactEntry &n) {
    return equal_nocase(n.host_name, name) && n.key >= key;
  });
  if (answer == kItemOk && list.size() > kLongListLimit) return kItemPastLimit;
  return answer;
}

int AddScheduleItem(ItemStore &store, unsigned slot, ScheduleItem &record) {
  if (!slot_ok(slot)) return kItemInvalid;
  // The cap is written into the caller's record, which is why it is not const; a repeat of 9 comes
  // back as 7.
  if (record.repeat > 7) record.repeat = 7;
  ScheduleEntry e;
  e.key = record.key;
  convert(e.text1, record.text1, kWatchTextEnded);
  convert(e.text3, record.text3, kWatchTextEnded);
  int length = 0;
  std::string text2 = host_text(record.text2, 14);
  ToWatchText(e.text2, text2.c_str(), 14, &length, kWatchTextPadded);
  e.text2_length = uint8_t(length);
  e.kind = record.kind;
  e.sequence = record.sequence;
  e.date = e.sort_date = record.date;
  CalendarFields f{};
  bool valid = FieldsFromDate(record.date, &f);
  if (valid) {
    // Kind 1 stores only the date, kind 2 only the time, and any other kind both. Parts left out
    // stay zero, and the century is not set for any kind.
    if (record.kind == 1) {
      e.when.year = ToBcd(f.year % 100);
      e.when.month = ToBcd(f.month);
      e.when.day = ToBcd(f.day);
      // day_of_week counts from 1 for Sunday, while the stored weekday counts from 0.
      e.weekday = uint8_t(f.day_of_week - 1);
    } else if (record.kind == 2) {
      e.when.hour = ToBcd(f.hour);
      e.when.minute = ToBcd(f.minute);
    } else {
      e.when.year = ToBcd(f.year % 100);
      e.when.month = ToBcd(f.month);
      e.when.day = ToBcd(f.day);
      e.when.hour = ToBcd(f.hour);
      e.when.minute = ToBcd(f.minute);
      e.weekday = uint8_t(f.day_of_week - 1);
    }
  }
  // Kind 2 has no weekday, so the byte carries the repeat count. This is done even when the date
  // could not be split.
  if (record.kind == 2) {
    e.weekday = uint8_t(record.repeat);
    e.sort_date = record.date + record.repeat;
  }
  const ScheduleEntry key = e;
  // Ordered by key, then by a field that the new entry's kind selects. The sort_date of a kind 2
  // entry therefore counts only when an entry of another kind is added under the same key.
  auto after = [&](const ScheduleEntry &n) {
    if (n.key != key.key) return n.key > key.key;
    return key.kind == 2 ? n.sequence > key.sequence : n.sort_date > key.sort_date;
  };
  SlotItems &items = store.slots[slot];
  int answer = insert_sorted(items.schedules, std::move(e), after);
  if (answer != kItemOk) return answer;
  // Recounted from the list after the insert, so schedule_keys always matches what is stored.
  items.schedule_keys = count_keys(items.schedules);
  if (items.schedules.size() > kScheduleLimit || items.schedule_keys > kScheduleLimit)
    return kItemPastLimit;
  return kItemOk;
}

int AddSoundItem(ItemStore &store, const SoundItem &record) {
  if (record.entry >= unsigned(kSoundEntries) || record.length > unsigned(kSoundEntryLength))
    return kItemInvalid;
  if (record.length && !record.data) return kItemInvalid;
  if (!store.sound) {
    try {
      store.sound.emplace();
    } catch (const std::bad_alloc &) {
      return kItemNoMemory;
    }
    // The table is made on the first sound. Each entry starts as all 0xFF with length 1, meaning
    // an end mark and nothing before it.
    std::memset(store.sound->entries, 0xFF, sizeof store.sound->entries);
    std::memset(store.sound->lengths, 1, sizeof store.sound->lengths);
  }
  uint8_t *entry = store.sound->entries[record.entry];
  if (record.length) std::memcpy(entry, record.data, record.length);
  // The length comes from the first 0xFF and not from record.length. In a new table, three bytes
  // without 0xFF give end = 3 and a stored length of 4, mark included.
  int end = 0;
  while (end < kSoundEntryLength && entry[end] != 0xFF) ++end;
  if (end == kSoundEntryLength) {
    // A full entry without a mark gives up its last byte for one, so the length never exceeds 36.
    end = kSoundEntryLength - 1;
    entry[end] = 0xFF;
  }
  store.sound->lengths[record.entry] = uint8_t(end + 1);
  return kItemOk;
}

int GetChronoItem(ItemStore &store, unsigned slot, ChronoItem &record, uint32_t walk) {
  if (!slot_ok(slot)) return kItemEndOfList;
  SlotItems &items = store.slots[slot];
  // Chrono entries have no mark, so every walk mode except "next" is turned into "first" and the
  // marked test is never used.
  if (!walk_list(items.chrono, &items.chrono_cursor, walk == 1 ? 1 : 0,
                 [](const ChronoEntry &) { return false; }))
    return kItemEndOfList;
  const ChronoEntry &e = items.chrono[size_t(items.chrono_cursor)];
  record.sort2 = e.sort2;
  record.sort1 = e.sort1;
  record.kind = e.kind;
  record.value = e.value;
  record.date = e.date;
  record.lap = e.lap;
  record.hours = e.hours;
  record.minutes = e.minutes;
  record.seconds = e.seconds;
  record.hundredths = e.hundredths;
  record.flag = e.flag;
  return kItemOk;
}

int GetAlarmItem(ItemStore &store, unsigned slot, AlarmItem &record, uint32_t walk) {
  if (!slot_ok(slot)) return kItemEndOfList;
  SlotItems &items = store.slots[slot];
  if (!walk_list(items.alarms, &items.alarm_cursor, walk,
                 [](const AlarmEntry &e) { return e.marked != 0; }))
    return kItemEndOfList;
  AlarmEntry &e = items.alarms[size_t(items.alarm_cursor)];
  // The text is decoded into a buffer inside the entry, and record.text points at it. The pointer
  // holds only while the entry stays where it is: adding to or removing from the list can move or
  // destroy it.
  to_host_text(e.host_text, e.text);
  record.key = e.key;
  record.text = e.host_text;
  // This is the stored watch length, which counts the end marker, so it can be larger than the
  // length of the decoded text.
  record.text_length = e.text.length;
  record.byte1 = e.byte1;
  record.byte2 = e.byte2;
  record.time1 = uint8_t(FromBcd(e.time1));
  record.time2 = uint8_t(FromBcd(e.time2));
  return kItemOk;
}

int GetApptItem(ItemStore &store, unsigned slot, ApptItem &record, uint32_t walk) {
  if (!slot_ok(slot)) return kItemEndOfList;
  SlotItems &items = store.slots[slot];
  if (!walk_list(items.appts, &items.appt_cursor, walk,
                 [](const ApptEntry &e) { return e.marked != 0; }))
    return kItemEndOfList;
  ApptEntry &e = items.appts[size_t(items.appt_cursor)];
  to_host_text(e.host_text, e.text);
  record.key = e.key;
  record.text = e.host_text;
  record.text_length = e.text.length;
  record.byte1 = e.byte1;
  record.byte2 = e.byte2;
  record.byte3 = e.byte3;
  record.marked = e.marked;
  double date = 0;
  // The date is rebuilt from the BCD parts, not copied from e.date, so seconds are lost. Century
  // 0x19 and year 0x98 give 19 * 100 + 98 = 1998. If the parts form no date, record.date keeps the
  // caller's value.
  if (DateFromFields(FromBcd(e.when.century) * 100 + FromBcd(e.when.year), FromBcd(e.when.month),
                     FromBcd(e.when.day), FromBcd(e.when.hour), FromBcd(e.when.minute), 0, &date))
    record.date = date;
  return kItemOk;
}

int GetNoteItem(ItemStore &store, unsigned slot, NoteItem &record, uint32_t walk) {
  if (!slot_ok(slot)) return kItemEndOfList;
  SlotItems &items = store.slots[slot];
  if (!walk_list(items.notes, &items.note_cursor, walk,
                 [](const NoteEntry &e) { return e.marked != 0; }))
    return kItemEndOfList;
  NoteEntry &e = items.notes[size_t(items.note_cursor)];
  // As with alarms and appointments, the returned text lives in the entry and is overwritten by
  // the next get of the same note.
  to_host_text(e.host_text, e.text);
  record.key = e.key;
  record.text = e.host_text;
  record.text_length = e.text.length;
  record.flag = e.flag;
  record.marked = e.marked;
  return kItemOk;
}

int RemoveAlarmItem(ItemStore &store, unsigned slot, uint16_t key) {
  return slot_ok(slot) ? remove_key(store.slots[slot].alarms, key) : kItemInvalid;
}

int RemoveApptItem(ItemStore &store, unsigned slot, uint16_t key) {
  return slot_ok(slot) ? remove_key(store.slots[slot].appts, key) : kItemInvalid;
}

int RemoveNoteItem(ItemStore &store, unsigned slot, uint16_t key) {
  return slot_ok(slot) ? remove_key(store.slots[slot].notes, key) : kItemInvalid;
}

int RemoveContactItem(ItemStore &store, unsigned slot, uint16_t key) {
  return slot_ok(slot) ? remove_key(store.slots[slot].contacts, key) : kItemInvalid;
}

int RemoveAllTODItems(ItemStore &store) {
  store.tod.clear();
  store.tod.shrink_to_fit();
  return kItemOk;
}

// Swapping with an empty temporary releases the list's memory at once, where clear() would keep
// the capacity. Only lists without a companion field in SlotItems use this macro.
#define FYRN_REMOVE_ALL(function, member)                                                      \
  int function(ItemStore &store, unsigned slot) {                                              \
    if (!slot_ok(slot)) return kItemInvalid;                                                   \
    std::vector<decltype(store.slots[0].member)::value_type>().swap(store.slots[slot].member); \
    return kItemOk;                                                                            \
  }

FYRN_REMOVE_ALL(RemoveAllTimerItems, timers)
FYRN_REMOVE_ALL(RemoveAllIntTimerItems, interval_timers)
FYRN_REMOVE_ALL(RemoveAllAlarmItems, alarms)
FYRN_REMOVE_ALL(RemoveAllApptItems, appts)
FYRN_REMOVE_ALL(RemoveAllOccasionItems, occasions)
FYRN_REMOVE_ALL(RemoveAllContactItems, contacts)
FYRN_REMOVE_ALL(RemoveAllNoteItems, notes)
#undef FYRN_REMOVE_ALL

int RemoveAllChronoItems(ItemStore &store, unsigned slot) {
  if (!slot_ok(slot)) return kItemInvalid;
  std::vector<ChronoEntry>().swap(store.slots[slot].chrono);
  // The capacity setting is cleared along with the list, so it has to be set again afterwards.
  store.slots[slot].chrono_capacity = 0;
  return kItemOk;
}

int RemoveAllScheduleItems(ItemStore &store, unsigned slot) {
  if (!slot_ok(slot)) return kItemInvalid;
  std::vector<ScheduleEntry>().swap(store.slots[slot].schedules);
  // Keeps the key count in step with the emptied list, as AddScheduleItem would only recount on
  // the next add.
  store.slots[slot].schedule_keys = 0;
  return kItemOk;
}

int RemoveAllOptionItems(ItemStore &store) {
  store.option.reset();
  return kItemOk;
}

int RemoveAllSoundItems(ItemStore &store) {
  // Drops the whole table; the next AddSoundItem builds a new one with every entry empty.
  store.sound.reset();
  return kItemOk;
}
