// Database images of the watch's built-in applications, their files, and
// the record of the last download.
#include "fyrn_images.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "fyrn_config.h"
#include "fyrn_date.h"
#include "fyrn_device.h"
#include "fyrn_file.h"
#include "fyrn_folder.h"
#include "fyrn_ini.h"
#include "fyrn_space.h"
#include "fyrn_text.h"

namespace {

constexpr uint32_t kWorkBufferSize = 32512;
constexpr size_t kTotalAppsLength = 31;
constexpr size_t kAppLineLength = 259;
constexpr const char *kTotalAppsKey = "TotalApps";
constexpr const char *kPeriodicTaskImage = "pertask0";
constexpr const char *kSoundImage = "sounds";
// The repeat count takes one byte of a contact entry, so it can't go higher.
constexpr int kMaxNameRepeats = 255;

// Writes an image into a buffer of fixed size; a write past its end marks
// the image too long and is dropped.
struct ImageWriter {
  uint8_t *buffer;
  uint32_t capacity;
  uint32_t position = 0;
  bool too_long = false;

  void put8(uint8_t value) {
    if (position < capacity)
      buffer[position] = value;
    else
      too_long = true;
    // The position advances even when the byte was dropped, so later offsets stay consistent and
    // too_long remains set until finish() sees it.
    ++position;
  }
  // Low byte first: 0x1234 is stored as 34 12.
  void put16(uint32_t value) {
    put8(uint8_t(value));
    put8(uint8_t(value >> 8));
  }
  void put(const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) put8(bytes[i]);
  }
  // A 16-bit value written at an earlier position.
  void patch16(uint32_t at, uint32_t value) {
    // Both bytes are patched or neither. A patch past the end needs no mark of its own, since the
    // put that reserved the place has already set too_long.
    if (at + 1 < capacity) {
      buffer[at] = uint8_t(value);
      buffer[at + 1] = uint8_t(value >> 8);
    }
  }
  void patch8(uint32_t at, uint8_t value) {
    if (at < capacity) buffer[at] = value;
  }
};

// Starts an image: zeroes the buffer and writes the common header but its
// sizes, which finish() fills in.
ImageWriter start(uint8_t *buffer, uint32_t capacity, ImageFormat format, uint32_t entries) {
  // Parts of an image that are never written, such as the room between its length and its
  // allocation, rely on this zeroing.
  std::memset(buffer, 0, capacity);
  ImageWriter w{buffer, capacity};
  // The common header takes 7 bytes: allocation at 0, length at 2, format at 4 and entry count at
  // 5. What a builder writes next starts at offset 7.
  w.put16(0);
  w.put16(0);
  w.put8(format);
  w.put16(entries);
  return w;
}

// Zero for allocation or length means it is derived: the length from the bytes written, the
// allocation from the length. An image that is too long returns before its sizes are patched and
// before any file is written, so its first two words stay 0.
int finish(UsbLinkDevice &device, ImageWriter &w, const char *name, uint32_t allocation = 0,
           uint32_t length = 0) {
  if (w.too_long) return kImageTooLong;
  if (!length) length = w.position;
  if (!allocation) allocation = AllocationOf(length);
  w.patch16(0, allocation);
  w.patch16(2, length);
  SaveImageFile(device, w.buffer, std::min(allocation, w.capacity), name);
  return 0;
}

// Gives null for a slot out of range; the builders then answer kImageTooLong and leave the buffer
// untouched.
const SlotItems *slot_items(const UsbLinkDevice &device, unsigned slot) {
  return slot < unsigned(kSlotCount) ? &device.items.slots[slot] : nullptr;
}

int build_timers(UsbLinkDevice &device, uint8_t *buffer, const std::vector<TimerEntry> &list,
                 bool interval, const char *name) {
  ImageWriter w = start(buffer, kImageBufferSize, interval ? kFormatFixedLead : kFormatFixed,
                        uint32_t(list.size()));
  w.put8(13);
  // Interval timers keep the first entry's word once, ahead of the entries; the other timers put
  // theirs into each entry's flags.
  if (interval) w.put8(list.empty() ? 0 : uint8_t(list[0].word));
  for (const TimerEntry &e : list) {
    uint8_t flags = interval ? 0 : uint8_t(e.word);
    if (e.byte2 == 1) flags |= 0x04;
    // These tests overlap on purpose of the bits they set: all three times 0 add 0x38, time3 of
    // 0x10 alone adds 0x30, and time3 of 0x15 alone adds just 0x20.
    if (e.time1 == 0 && e.time2 == 0 && e.time3 == 0) flags |= 0x08;
    if (e.time1 == 0 && e.time2 == 0 && e.time3 < 0x15) flags |= 0x10;
    if (e.time1 == 0 && e.time2 == 0) flags |= 0x20;
    w.put8(flags);
    w.put8(e.time3);
    w.put8(e.time2);
    w.put8(e.time1);
    w.put(e.label, e.label_length);
  }
  return finish(device, w, name);
}

// The chains of a linked-entry image: the entries with their first flag set
// (which the list puts first) and the others, linked by absolute positions.
template <class T, class First, class Body>
int build_linked(UsbLinkDevice &device, uint8_t *buffer, const std::vector<T> &list, First first,
                 Body body, const char *name) {
  uint32_t flagged = uint32_t(std::count_if(list.begin(), list.end(), first));
  ImageWriter w = start(buffer, kImageBufferSize, kFormatLinked, uint32_t(list.size()));
  // Offset 7 holds the number of unflagged entries; the heads follow at 9 (first flagged), 11
  // (last flagged) and 13 (first unflagged), so entries start at 15. Three entries with one
  // flagged give 3 at offset 5 and 2 at offset 7.
  w.put16(uint32_t(list.size()) - flagged);
  if (list.empty()) {
    w.put16(0);
    w.put16(0);
    w.put16(0);
    return finish(device, w, name);
  }
  w.put16(0);  // chain heads, patched below
  w.put16(0);
  w.put16(0);
  std::vector<uint32_t> positions;
  uint32_t previous_in_chain[2] = {0, 0};
  for (const T &e : list) {
    int chain = first(e) ? 0 : 1;
    uint32_t at = w.position;
    positions.push_back(at);
    // Each entry begins with the positions of the next and the previous entry of its chain, 0
    // meaning none. Two unflagged notes, the first with 3 text bytes, lie at 15 and 26: the word
    // at 15 becomes 26 and the word at 28 becomes 15.
    if (previous_in_chain[chain]) w.patch16(previous_in_chain[chain], at);
    w.put16(0);
    w.put16(previous_in_chain[chain]);
    previous_in_chain[chain] = at;
    body(w, e);
    if (chain == 0) {
      // Both bytes still 0 means the head isn't set yet, as no entry can lie at position 0. The
      // word at 11 is overwritten each time and so ends at the last flagged entry.
      if (!w.buffer[9] && !w.buffer[10]) w.patch16(9, at);
      w.patch16(11, at);
    } else if (!w.buffer[13] && !w.buffer[14]) {
      w.patch16(13, at);
    }
  }
  return finish(device, w, name);
}

void put_text(ImageWriter &w, const StoredText &text) { w.put(text.bytes, text.length); }

bool equal_nocase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperCase(uint8_t(a[i])) != UpperCase(uint8_t(b[i]))) return false;
  return true;
}

// Reads device.config without a test, so callers must have checked it for null first.
std::string image_path(const UsbLinkDevice &device, const std::string &name) {
  return device.config->image_folder + "/" + name + ".bin";
}

// Reads an image file of the image folder (at most 32512 bytes) into an
// owned copy; false when it cannot be read.
bool read_image(const UsbLinkDevice &device, const std::string &name,
                std::unique_ptr<uint8_t[]> &copy, uint32_t &size, uint8_t *work) {
  // Clearing first means that any failure leaves a null copy and size 0, whatever the caller had
  // stored there before.
  copy.reset();
  size = 0;
  if (!IsPlainImageName(name) || !device.config || device.config->image_folder.empty())
    return false;
  size_t count = kWorkBufferSize;
  if (ReadWholeFile(image_path(device, name).c_str(), work, &count) != 1) return false;
  // An empty file still gets one byte, so that a non-null copy tells "read, but empty" from "not
  // readable".
  copy.reset(new (std::nothrow) uint8_t[count ? count : 1]);
  if (!copy) return false;
  std::memcpy(copy.get(), work, count);
  size = uint32_t(count);
  return true;
}

// The image must hold at least two bytes; 00 04 gives 1024.
uint32_t first_word(const uint8_t *image) { return uint32_t(image[0] | image[1] << 8); }

}  // namespace

uint32_t ImageAllocation(const uint8_t *image) { return first_word(image); }
uint32_t ImageLength(const uint8_t *image) { return first_word(image + 2); }

int SaveImageFile(const UsbLinkDevice &device, const uint8_t *image, uint32_t length,
                  const char *name) {
  // Without a name nothing is written, which lets a caller build an image in memory only.
  if (!name || !*name || !device.config || device.config->image_folder.empty()) return 0;
  WriteWholeFile(image_path(device, name).c_str(), image, length);
  return 0;
}

int BuildTimerImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name) {
  const SlotItems *s = slot_items(device, slot);
  return s ? build_timers(device, buffer, s->timers, false, name) : kImageTooLong;
}

int BuildIntTimerImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name) {
  const SlotItems *s = slot_items(device, slot);
  return s ? build_timers(device, buffer, s->interval_timers, true, name) : kImageTooLong;
}

int BuildChronoImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name) {
  const SlotItems *s = slot_items(device, slot);
  if (!s) return kImageTooLong;
  uint32_t capacity = s->chrono_capacity;
  // The image never runs past its 1022 bytes: records beyond those that fit are left out.
  uint32_t records = std::min(uint32_t(s->chrono.size()), kChronoRecordsMax);
  bool empty = records == 0;
  // The entry count is the capacity plus one, whatever number of records is in use.
  ImageWriter w = start(buffer, kImageBufferSize, kFormatChrono, capacity + 1);
  w.put8(5);
  w.put8(uint8_t(s->option72));
  w.put8(records >= 200 ? 12 : 0);
  w.put8(1);
  // With capacity 50 and 8 records this byte is 43 and the next two are 51 and 8; without records
  // it is 51.
  w.put8(uint8_t(empty ? capacity + 1 : capacity + 1 - records));
  w.put8(uint8_t(capacity + 1));
  w.put8(uint8_t(records));
  // Offset 14 is the byte written next: 7 header bytes and 7 more come before it. Two further
  // bytes follow it, so records of 5 bytes each start at 17.
  uint32_t last_start_at = 14;
  w.put8(0);  // position of the last start record, patched below
  w.put8(uint8_t(records));
  w.put8(0);
  uint32_t time_before = 0, starts = 0;
  uint8_t last_start_position = 0;
  uint32_t session_start = 0;  // image offset of the current session's start record, 0: none
  uint32_t previous = 0, best = 0;
  for (uint32_t i = 0; i < records; ++i) {
    const ChronoEntry &e = s->chrono[i];
    uint32_t at = w.position;
    if (e.kind == 1) {
      ++starts;
      // The zero-based index of this start record, as starts already counts it. In start, time,
      // time, start the last one gives 2 - 1 + 2 = 3. It stays 0 while no time record has come
      // before.
      last_start_position = time_before ? uint8_t(time_before - 1 + starts) : 0;
      CalendarFields f{};
      FieldsFromDate(e.date, &f);
      w.put8(ToBcd(f.day));
      // The weekday less one goes into the high four bits and the month into the low four:
      // day_of_week 3 in month 12 gives 0x2C.
      w.put8(uint8_t((f.day_of_week - 1) * 16 + f.month));
      w.put8(ToBcd(f.year % 100));
      // This fourth byte is only a first value; the session's time records replace it with the
      // number of the best lap.
      w.put8(1);
      w.put8(e.value);
      session_start = at;
      previous = best = 0;
    } else {
      ++time_before;
      w.put8(ToBcd(e.hundredths));
      w.put8(ToBcd(e.seconds));
      w.put8(ToBcd(e.minutes));
      w.put8(ToBcd(e.hours));
      w.put8(e.lap);
      // The time in hundredths of a second: 1 minute 2.50 seconds is 50 + 200 + 6000 = 6250.
      uint32_t t = e.hundredths + 100u * e.seconds + 6000u * e.minutes + 360000u * e.hours;
      // Times run on from the session's start, so a lap is the difference from the time before.
      // Times of 6250 and 12000 give laps of 6250 and 5750, and the second becomes the best. A
      // time lower than its predecessor wraps to a huge difference and isn't chosen.
      if (previous == 0 || t - previous < best) {
        // The best lap goes into the start record's fourth byte.
        if (session_start) w.patch8(session_start + 3, e.lap);
        best = t - previous;
      }
      previous = t;
    }
  }
  w.patch8(last_start_at, empty ? 0 : last_start_position);
  // An empty image still claims room for its whole capacity: for 50 the length is 17 + 5 * 51 =
  // 272. With records, length and allocation are fixed, and the unused rest stays zero.
  if (empty) return finish(device, w, name, 0, 17 + 5 * (capacity + 1));
  return finish(device, w, name, 1024, kChronoImageLength);
}

int BuildScheduleImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name) {
  const SlotItems *s = slot_items(device, slot);
  if (!s) return kImageTooLong;
  const std::vector<ScheduleEntry> &list = s->schedules;
  // Groups: runs of items that share a key.
  std::vector<std::pair<size_t, size_t>> groups;
  // Each pair holds a group's first index and its item count. Only neighbours are joined, so keys
  // 5, 5, 7, 5 make three groups; items of one key must stand together in the list.
  for (size_t i = 0; i < list.size(); ++i)
    if (i == 0 || list[i].key != list[i - 1].key)
      groups.emplace_back(i, 1);
    else
      ++groups.back().second;
  ImageWriter w = start(buffer, kImageBufferSize, kFormatSchedule, uint32_t(groups.size()));
  w.put8(list.empty() ? 0 : uint8_t(list[0].kind));
  for (uint8_t b : {2, 0xF9, 2, 0xFA}) w.put8(b);
  if (list.empty()) {
    w.put8(0);
    // The blanks keep this field at 14 bytes, so the offset table starts at 27 with or without
    // items.
    for (int i = 0; i < 14; ++i) w.put8(kWatchBlank);
  } else {
    w.put8(list[0].text2_length);
    w.put(list[0].text2, 14);
  }
  uint32_t offsets_at = w.position;
  // The table is reserved before the groups because their positions depend on text lengths and are
  // known only as each is written.
  for (size_t g = 0; g < groups.size(); ++g) w.put16(0);
  for (size_t g = 0; g < groups.size(); ++g) {
    auto [first, count] = groups[g];
    uint32_t group_at = w.position;
    // Group offsets count from the table's start at 27; with two groups the table takes 4 bytes
    // and the first offset is 4.
    w.patch16(offsets_at + 2 * uint32_t(g), group_at - 27);
    const StoredText &text1 = list[first].text1;
    // Two places for the group's length, filled once its last item is written.
    w.put16(0);
    w.put16(0);
    w.put8(uint8_t(text1.length + 3));
    w.put16(uint32_t(count));
    w.put8(text1.length);
    put_text(w, text1);
    uint32_t items_at = w.position;
    // Eight fixed bytes and the text come before the item table, so item offsets count from that
    // table's own start: with two items the first offset is 4.
    uint32_t base = group_at + 8 + text1.length;
    for (size_t i = 0; i < count; ++i) w.put16(0);
    for (size_t i = 0; i < count; ++i) {
      const ScheduleEntry &e = list[first + i];
      w.patch16(items_at + 2 * uint32_t(i), w.position - base);
      w.put8(e.when.minute);
      w.put8(e.when.hour);
      w.put8(e.when.day);
      w.put8(e.when.month);
      w.put8(e.when.year);
      w.put8(e.weekday);
      w.put8(e.text3.length);
      put_text(w, e.text3);
    }
    // The length counts the whole group, its two length words included.
    uint32_t group_length = w.position - group_at;
    w.patch16(group_at, group_length);
    w.patch16(group_at + 2, group_length);
  }
  return finish(device, w, name);
}

int BuildAlarmImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name) {
  const SlotItems *s = slot_items(device, slot);
  if (!s) return kImageTooLong;
  return build_linked(
      device, buffer, s->alarms, [](const AlarmEntry &e) { return e.byte1 != 0; },
      [](ImageWriter &w, const AlarmEntry &e) {
        w.put8(e.text.length);
        // Any nonzero byte1 sets bit 0, and 3 sets bit 1 as well: 1 gives 1, 2 gives 1, 3 gives 3.
        w.put8(uint8_t((e.byte1 != 0 ? 1 : 0) | (e.byte1 == 3 ? 2 : 0)));
        w.put8(e.byte2);
        w.put8(0);
        w.put8(e.time2);
        w.put8(e.time1);
        // These zeros stand where an appointment has its day, month, year and century, so the key
        // and text lie at the same offsets in both kinds of entry.
        for (int i = 0; i < 4; ++i) w.put8(0);
        w.put16(e.key);
        put_text(w, e.text);
      },
      name);
}

int BuildApptImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name) {
  const SlotItems *s = slot_items(device, slot);
  if (!s) return kImageTooLong;
  return build_linked(
      device, buffer, s->appts, [](const ApptEntry &e) { return e.byte1 != 0; },
      [](ImageWriter &w, const ApptEntry &e) {
        w.put8(e.text.length);
        // The bits follow the alarm's rule, but 0x10 is set in every appointment: byte1 of 3 gives
        // 0x13, and 0 gives 0x10.
        w.put8(uint8_t((e.byte1 != 0 ? 1 : 0) | (e.byte1 == 3 ? 2 : 0) | 0x10));
        w.put8(e.byte2);
        w.put8(e.byte3);
        w.put8(e.when.minute);
        w.put8(e.when.hour);
        w.put8(e.when.day);
        w.put8(e.when.month);
        w.put8(e.when.year);
        w.put8(e.when.century);
        w.put16(e.key);
        put_text(w, e.text);
      },
      name);
}

int BuildNoteImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name) {
  const SlotItems *s = slot_items(device, slot);
  if (!s) return kImageTooLong;
  return build_linked(
      device, buffer, s->notes, [](const NoteEntry &e) { return e.flag != 0; },
      [](ImageWriter &w, const NoteEntry &e) {
        w.put8(e.text.length);
        w.put8(e.flag != 0 ? 1 : 0);
        w.put16(e.key);
        put_text(w, e.text);
      },
      name);
}

int BuildOccasionImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name) {
  const SlotItems *s = slot_items(device, slot);
  if (!s) return kImageTooLong;
  const std::vector<OccasionEntry> &list = s->occasions;
  uint32_t n = uint32_t(list.size());
  uint32_t m = uint32_t(
      std::count_if(list.begin(), list.end(), [](const OccasionEntry &e) { return e.month_day; }));
  ImageWriter w = start(buffer, kImageBufferSize, kFormatLinked, n);
  // Five occasions, two of them with month_day, give 3, 2, 4 and 1. A count of 0 less one wraps,
  // and its low 16 bits are stored as 0xFFFF.
  w.put16(n - m);
  w.put16(m);
  w.put16(n - 1);
  w.put16(m - 1);
  uint32_t offsets_at = w.position;
  for (uint32_t i = 0; i < n; ++i) w.put16(0);
  for (uint32_t i = 0; i < n; ++i) {
    const OccasionEntry &e = list[i];
    // Offsets count from the table's start at 15, so with three occasions the first is 6.
    w.patch16(offsets_at + 2 * i, w.position - 15);
    uint8_t kind = e.kind;
    // With month_day set, kind 1 becomes 0x31 and kind 3 becomes 0x13.
    if (e.month_day) kind |= 0x10;
    if (e.month_day && (e.kind == 1 || e.kind == 2)) kind |= 0x20;
    w.put8(kind);
    w.put8(e.when.day);
    w.put8(e.when.month);
    // A yearly occasion drops its own year: it is stored as year 0 with century 0x21.
    w.put8(e.yearly ? 0 : e.when.year);
    w.put8(e.yearly ? 0x21 : e.when.century);
    w.put8(e.text.length);
    put_text(w, e.text);
  }
  return finish(device, w, name);
}

int BuildContactImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name) {
  const SlotItems *s = slot_items(device, slot);
  if (!s) return kImageTooLong;
  const std::vector<ContactEntry> &list = s->contacts;
  uint32_t n = uint32_t(list.size());
  ImageWriter w = start(buffer, kImageBufferSize, kFormatContacts, n);
  uint32_t offsets_at = w.position;
  for (uint32_t i = 0; i < n; ++i) w.put16(0);
  // Points to the host name of the last entry written with its full name. It refers into the list,
  // which must not change during the loop.
  const std::string *holder = nullptr;
  int repeats = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const ContactEntry &e = list[i];
    // Offsets count from the end of the 7-byte header, where the table starts.
    w.patch16(offsets_at + 2 * i, w.position - 7);
    w.put(e.type, 2);
    w.put(e.number, 7);
    // Neighbours with the same host name, letter case ignored, share one stored name: "AB", "ab",
    // "CD" get 0 with text, 1 without text, 0 with text. After 255 repeats the text is written
    // again and the count restarts.
    if (holder && equal_nocase(*holder, e.host_name) && repeats < kMaxNameRepeats) {
      w.put8(uint8_t(++repeats));
      w.put8(e.name.length);
    } else {
      w.put8(0);
      w.put8(e.name.length);
      put_text(w, e.name);
      holder = &e.host_name;
      repeats = 0;
    }
  }
  return finish(device, w, name);
}

int BuildSoundImage(UsbLinkDevice &device, uint8_t *buffer) {
  ImageWriter w = start(buffer, kSoundImageBufferSize, kFormatFixed, kSoundEntries);
  // Every entry gets the width of the longest one, so an entry is found by multiplying. Without a
  // sound table the width stays 0 and the image is 8 bytes long.
  uint8_t m = 0;
  if (device.items.sound)
    for (uint8_t length : device.items.sound->lengths) m = std::max(m, length);
  w.put8(m);
  for (int i = 0; i < kSoundEntries; ++i)
    for (int k = 0; k < m; ++k)
      w.put8(device.items.sound ? device.items.sound->entries[i][k] : 0xFF);
  return finish(device, w, kSoundImage);
}

// Dots and slashes are refused, so a name taken from the ini file can only mean a file directly in
// the image folder.
bool IsPlainImageName(const std::string &name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

void FreeLastDownload(UsbLinkDevice &device) {
  // Assigning an empty entry also frees the two images the old one owned.
  for (LastDownloadEntry &e : device.last_download) e = LastDownloadEntry();
}

int LoadLastDownload(UsbLinkDevice &device) {
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kWorkBufferSize]);
  // The record is cleared only after this test, so running out of memory leaves the earlier one in
  // place.
  if (!work) return kStatusNoMemory;
  FreeLastDownload(device);
  if (!device.config) return kStatusOk;
  const char *ini = device.config->ini_path.c_str();
  const char *section = device.last_download_section.c_str();
  std::string total_text = IniGetString(ini, section, kTotalAppsKey, "", kTotalAppsLength);
  // Without a count every slot is tried. Text that isn't a number gives 0 and reads none, and the
  // loop stops at kSlotCount however large the number is.
  long total = total_text.empty() ? kSlotCount : std::strtol(total_text.c_str(), nullptr, 10);
  for (int i = 0; i < kSlotCount && i < total; ++i) {
    std::string key = "APP" + std::to_string(i);
    std::string line = IniGetString(ini, section, key.c_str(), "", kAppLineLength);
    if (line.empty()) continue;
    std::vector<std::string> fields;
    size_t from = 0;
    // Empty fields are kept so the later ones hold their places: "3,,64" gives three fields, the
    // middle one read as 0. Missing fields at the end count as 0 too.
    while (true) {
      size_t comma = line.find(',', from);
      fields.push_back(
          line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    auto number = [&](size_t k) {
      return k < fields.size() ? std::strtol(fields[k].c_str(), nullptr, 10) : 0L;
    };
    LastDownloadEntry &e = device.last_download[i];
    e.type = int(number(0));
    e.index = uint8_t(number(1));
    e.database_allocation = uint32_t(number(2));
    e.database_size = uint32_t(number(3));
    e.code_allocation = uint32_t(number(4));
    e.code_size = uint32_t(number(5));
    e.bank1_address = uint32_t(number(6));
    std::string database_name = fields.size() > 7 ? fields[7] : std::string();
    std::string code_name = fields.size() > 8 ? fields[8] : std::string();
    // Both reads replace the sizes just taken from the line with the real file sizes, or with 0
    // when the file can't be read. They share one work buffer, since each makes its own copy.
    read_image(device, code_name, e.code, e.code_size, work.get());
    read_image(device, database_name, e.database, e.database_size, work.get());
  }
  return kStatusOk;
}

int CheckIncremental(UsbLinkDevice &device) {
  // The builders clear kImageBufferSize bytes at once, so this buffer must never be smaller than
  // that.
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[31680]());
  if (!work) return kStatusNoMemory;
  device.incremental = 1;
  using Builder = int (*)(UsbLinkDevice &, uint8_t *, unsigned, const char *);
  for (int i = 0; i < kSlotCount && device.incremental == 1; ++i) {
    const AppSlot &slot = device.slots[i];
    // The first free slot ends the comparison.
    if (slot.type == kFreeSlot) break;
    uint32_t database_allocation = 0, code_allocation = 0;
    if (slot.type == kUserApplication) {
      // The images of a user application bring their allocation in their first word. For built-in
      // types the code allocation stays 0, and the database is built below to learn its size.
      database_allocation = first_word(slot.database);
      code_allocation = first_word(slot.code);
    } else if (slot.index < unsigned(kSlotCount)) {
      const SlotItems &items = device.items.slots[slot.index];
      Builder build = nullptr;
      size_t count = 0;
      switch (slot.type) {
        case 2:
          build = BuildChronoImage, count = items.chrono_capacity;
          break;
        case 3:
          build = BuildTimerImage, count = items.timers.size();
          break;
        case 4:
          build = BuildIntTimerImage, count = items.interval_timers.size();
          break;
        case 5:
          build = BuildAlarmImage, count = items.alarms.size();
          break;
        case 6:
          build = BuildApptImage, count = items.appts.size();
          break;
        case 7:
          build = BuildNoteImage, count = items.notes.size();
          break;
        case 9:
          build = BuildOccasionImage, count = items.occasions.size();
          break;
        case 10:
          build = BuildContactImage, count = items.contacts.size();
          break;
        case 11:
          build = BuildScheduleImage, count = items.schedules.size();
          break;
        default:
          break;
      }
      // An empty list needs no database and keeps allocation 0. The chronograph goes by its
      // capacity instead, because its image takes room even without records.
      if (build && count) {
        // The null name keeps this trial build from overwriting an image file in the folder.
        build(device, work.get(), slot.index, nullptr);
        database_allocation = first_word(work.get());
      }
    }
    const LastDownloadEntry &last = device.last_download[i];
    // Databases are compared by room, not content: with 1024 recorded, a new allocation of 512
    // passes and 1536 fails. A recorded database must also have been read back from its file.
    bool same = slot.type == last.type && slot.index == last.index &&
                code_allocation <= last.code_allocation &&
                database_allocation <= last.database_allocation &&
                (last.database_allocation == 0 || last.database != nullptr);
    if (same) {
      // Code, unlike a database, must match byte for byte, over the shorter of the two lengths.
      uint32_t n = std::min<uint32_t>(slot.code_length, last.code_size);
      if (n && (!last.code || std::memcmp(slot.code, last.code.get(), n) != 0)) same = false;
    }
    if (!same) device.incremental = 0;
  }
  if (device.incremental == 0 && device.config)
    DeleteUploadImages(device.config->image_folder.c_str());
  return kStatusOk;
}

int ComparePeriodicTask(UsbLinkDevice &device) {
  device.task_changed = 0;
  // Works on the answer of CheckIncremental, which therefore has to run first; for a full download
  // the flag just stays 0.
  if (device.incremental != 1 || !device.config) return kStatusOk;
  const std::vector<uint8_t> &task = device.blocks.periodic_task;
  std::vector<uint8_t> file(kWorkBufferSize);
  size_t count = file.size();
  int read = ReadWholeFile(image_path(device, kPeriodicTaskImage).c_str(), file.data(), &count);
  if (read == -1) {
    // No file but a task now: besides the change, this is the one case here that asks for the code
    // to be rewritten.
    if (!task.empty()) device.task_changed = device.code_rewrite = 1;
  } else if ((read != 1 || count == 0) && !task.empty()) {
    // A file that is there but empty or unreadable gives nothing to compare the task with, so the
    // incremental download is given up.
    device.incremental = 0;
  } else if (read == 1 && count == task.size()) {
    if (task.empty())
      device.task_changed = 1;
    else if (std::memcmp(file.data(), task.data(), count) != 0)
      device.task_changed = 1;
  } else {
    // Reached when the sizes differ, which includes a task that has since become empty.
    device.task_changed = 1;
  }
  return kStatusOk;
}
