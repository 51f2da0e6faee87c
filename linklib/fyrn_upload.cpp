// Upload parsers.
#include "fyrn_upload.h"

#include <string>
#include <vector>

#include "fyrn_date.h"
#include "fyrn_device.h"
#include "fyrn_text.h"

namespace {

// Turns database images into items that AddItem puts in the device's lists. Chrono images are runs
// of fixed 5-byte records, read by a loop that alternates between a start record and its laps.
// Notes, appointments and alarms share walk_linked, which does the bounds checks and hands each
// entry to a callback that knows that kind's field layout. An item's text points into a
// LinkedEntry that ends with the callback, so the pointer holds only during AddItem.
constexpr uint32_t kChronoHeader = 17;
constexpr uint32_t kChronoRecord = 5;
constexpr uint32_t kLinkedHeader = 15;

uint16_t word_at(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// One entry of a linked-entry image as the parsers see it.
struct LinkedEntry {
  // Points into the caller's image, not to a copy.
  const uint8_t *bytes;
  uint8_t flags;
  std::string text;
};

// Walks the entries in storage order from offset 15, as many as the header
// counts, until one has flags bit 0 clear or does not fit in the image.
template <class Add>
void walk_linked(const uint8_t *image, uint32_t length, uint32_t fixed, Add add) {
  if (!image || length < kLinkedHeader) return;
  uint32_t count = word_at(image + 5);
  uint32_t at = kLinkedHeader;
  for (uint32_t i = 0; i < count; ++i) {
    // This comes before the reads of entry[4] and entry[5], which lie inside the fixed part of 8
    // or 16 bytes.
    if (at + fixed > length) return;
    const uint8_t *entry = image + at;
    uint32_t text_length = entry[4];
    uint8_t flags = entry[5];
    if (!(flags & 1)) return;
    if (at + fixed + text_length > length) return;
    std::vector<char> text(text_length + 1);
    // The count leaves out the entry's last text byte; length 0 is handled apart because
    // subtracting 1 would wrap the unsigned value.
    FromWatchText(text.data(), entry + fixed, text_length ? text_length - 1 : 0);
    add(LinkedEntry{entry, flags, std::string(text.data())});
    at += fixed + text_length;
  }
}

}  // namespace

int ParseChronoUpload(UsbLinkDevice &device, const uint8_t *image, uint32_t length, unsigned slot) {
  if (!image || length < kChronoHeader) return 0;
  // If byte 12 is not above byte 11, the loop below does not run and no item is added.
  int records = int(image[12]) - int(image[11]);
  bool expect_start = true;
  uint16_t session = 0;
  bool first_start = true;
  uint8_t lap_count = 0, session_flag = 0;
  for (int k = 0; k < records; ++k) {
    uint32_t at = kChronoHeader + kChronoRecord * uint32_t(k);
    if (at + kChronoRecord > length) break;
    const uint8_t *b = image + at;
    ChronoItem item{};
    item.sort2 = uint16_t(k);
    // A start record's b[4] tells which lap ends the session. With b[4] = 3 and laps 1, 2, 3
    // following, the third lap sets expect_start again, and the next record opens session 1.
    if (expect_start) {
      if (!first_start) ++session;
      first_start = false;
      item.sort1 = session;
      item.kind = 1;
      item.value = b[4];
      double date = 0;
      // A refused date leaves item.date at 0, but the item is still added and the session goes on.
      if (DateFromFields(2000 + FromBcd(b[2]), b[1] & 15, FromBcd(b[0]), 0, 0, 0, &date))
        item.date = date;
      uint8_t after = at + kChronoRecord < length ? image[at + kChronoRecord] : 0;
      item.flag = (after >> 2) & 1;
      session_flag = item.flag;
      lap_count = b[4];
      expect_start = false;
    } else {
      item.sort1 = session;
      item.kind = 2;
      item.lap = b[4];
      item.hours = uint8_t(FromBcd(b[3]));
      item.minutes = uint8_t(FromBcd(b[2]));
      item.seconds = uint8_t(FromBcd(b[1]));
      item.hundredths = uint8_t(FromBcd(b[0]));
      item.flag = session_flag;
      if (lap_count <= b[4]) expect_start = true;
    }
    device.AddItem(SKYL_ITEM_CHRONO, slot, &item);
  }
  return 0;
}

int ParseNoteUpload(UsbLinkDevice &device, const uint8_t *image, uint32_t length, unsigned slot) {
  walk_linked(image, length, 8, [&](const LinkedEntry &e) {
    NoteItem item{};
    item.key = word_at(e.bytes + 6);
    item.text = e.text.c_str();
    item.flag = 1;
    item.marked = (e.flags >> 1) & 1;
    device.AddItem(SKYL_ITEM_NOTE, slot, &item);
  });
  return 0;
}

int ParseApptUpload(UsbLinkDevice &device, const uint8_t *image, uint32_t length, unsigned slot) {
  walk_linked(image, length, 16, [&](const LinkedEntry &e) {
    const uint8_t *b = e.bytes;
    ApptItem item{};
    // Appointments and alarms keep the mark in bit 2, notes in bit 1. Flags 7 give byte1 = 3 and
    // marked = 1; flags 5 give byte1 = 1 and marked = 1.
    item.byte1 = (e.flags & 2) ? 3 : 1;
    item.marked = (e.flags >> 2) & 1;
    item.byte2 = b[6];
    item.byte3 = b[7];
    double date = 0;
    // The fields are stored smallest first, from the minute in b[8] to the century in b[13]: 0x15
    // in b[12] and 0x20 in b[13] make 2015.
    if (DateFromFields(FromBcd(b[13]) * 100 + FromBcd(b[12]), FromBcd(b[11]), FromBcd(b[10]),
                       FromBcd(b[9]), FromBcd(b[8]), 0, &date))
      item.date = date;
    item.key = word_at(b + 14);
    item.text = e.text.c_str();
    device.AddItem(SKYL_ITEM_APPT, slot, &item);
  });
  return 0;
}

int ParseAlarmUpload(UsbLinkDevice &device, const uint8_t *image, uint32_t length, unsigned slot) {
  walk_linked(image, length, 16, [&](const LinkedEntry &e) {
    const uint8_t *b = e.bytes;
    AlarmItem item{};
    item.byte1 = (e.flags & 2) ? 3 : 1;
    item.marked = (e.flags >> 2) & 1;
    item.byte2 = b[6];
    // Only the hour and minute places of the appointment layout are read here; bytes 7 and 10 to
    // 13 are passed over.
    item.time1 = uint8_t(FromBcd(b[9]));
    item.time2 = uint8_t(FromBcd(b[8]));
    item.key = word_at(b + 14);
    item.text = e.text.c_str();
    device.AddItem(SKYL_ITEM_ALARM, slot, &item);
  });
  return 0;
}
