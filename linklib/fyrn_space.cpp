// Space accounting of a download.
#include "fyrn_space.h"

#include <string>

#include "fyrn_device.h"

namespace {

constexpr uint32_t kChronoImageAllocation = 1024;  // a chronograph image that holds items
constexpr int kMaxNameRepeats = 255;

// Reads a little-endian word: bytes 0x40 0x01 give 0x0140, or 320. The image must hold at least
// two bytes.
uint32_t first_word(const uint8_t *image) { return uint32_t(image[0] | image[1] << 8); }

// Counts a fixed part of 15 bytes plus each item's fixed bytes and text. One appointment with 10
// characters counts 15 + 16 + 10 = 41, which is allocated as 64.
template <class T>
uint32_t linked_size(const std::vector<T> &list, uint32_t fixed) {
  uint32_t length = 15;
  for (const T &e : list) length += fixed + e.text.length;
  return length;
}

// The image length each kind counts for one slot index; 0 when it has none.
using KindSize = uint32_t (*)(const SlotItems &);

uint32_t chrono_size(const SlotItems &s) {
  // Capacity is tested first, so a slot without capacity counts nothing.
  if (s.chrono_capacity == 0) return 0;
  // A list that holds items is placed as a full 1024-byte image.
  if (!s.chrono.empty()) return kChronoImageAllocation;
  // An empty list still reserves room for its capacity: 10 gives 17 + 5 * 11 = 72 bytes, allocated
  // as 128.
  return 17 + 5 * (s.chrono_capacity + 1u);
}

uint32_t timer_size(const SlotItems &s) {
  return s.timers.empty() ? 0 : 8 + 13 * uint32_t(s.timers.size());
}

uint32_t interval_size(const SlotItems &s) {
  return s.interval_timers.empty() ? 0 : 9 + 13 * uint32_t(s.interval_timers.size());
}

uint32_t schedule_size(const SlotItems &s) {
  if (s.schedules.empty()) return 0;
  uint32_t length = 27;
  for (size_t i = 0; i < s.schedules.size(); ++i) {
    // Neighbours with the same key share one group header, so entries of a group must be adjacent.
    // Testing i == 0 first keeps the access to i - 1 in range.
    if (i == 0 || s.schedules[i].key != s.schedules[i - 1].key)
      length += 8 + s.schedules[i].text1.length;
    length += 9 + s.schedules[i].text3.length;
  }
  return length;
}

uint32_t appt_size(const SlotItems &s) { return s.appts.empty() ? 0 : linked_size(s.appts, 16); }
uint32_t alarm_size(const SlotItems &s) { return s.alarms.empty() ? 0 : linked_size(s.alarms, 16); }
uint32_t occasion_size(const SlotItems &s) {
  return s.occasions.empty() ? 0 : linked_size(s.occasions, 8);
}
uint32_t note_size(const SlotItems &s) { return s.notes.empty() ? 0 : linked_size(s.notes, 8); }

uint32_t contact_size(const SlotItems &s) {
  if (s.contacts.empty()) return 0;
  uint32_t length = 7 + 2 * uint32_t(s.contacts.size());
  const std::string *holder = nullptr;
  int repeats = 0;
  for (const ContactEntry &e : s.contacts) {
    length += 11;
    // A name is counted once for a run of neighbours with the same host name, and again after 255
    // repeats: in a run of 300, entries 1 and 257 count it.
    if (holder && *holder == e.host_name && repeats < kMaxNameRepeats) {
      ++repeats;
    } else {
      length += e.name.length;
      holder = &e.host_name;
      repeats = 0;
    }
  }
  return length;
}

// In the order the total sums them.
constexpr KindSize kKindSizes[] = {chrono_size,   timer_size,   interval_size,
                                   schedule_size, appt_size,    alarm_size,
                                   occasion_size, contact_size, note_size};

}  // namespace

// Lengths 1 and 64 give 64, and 65 gives 128. Zero is handled apart because length - 1 would wrap.
uint32_t AllocationOf(uint32_t length) { return length == 0 ? 0 : ((length - 1) / 64 + 1) * 64; }

uint32_t TotalBytesUsed(const UsbLinkDevice &device) {
  uint32_t total = 0;
  for (KindSize size : kKindSizes)
    for (const SlotItems &slot : device.items.slots) total += AllocationOf(size(slot));
  for (const AppSlot &app : device.slots) {
    // Slots are filled from the front, so the first free one ends the list.
    if (app.type == kFreeSlot) break;
    if (app.type == kUserApplication) total += first_word(app.database) + first_word(app.code);
  }
  return total + uint32_t(device.blocks.periodic_task.size());
}

uint32_t SpareBytesPerDatabase(const UsbLinkDevice &device, uint32_t reserved) {
  uint32_t used = TotalBytesUsed(device) + reserved;
  // Returning here keeps the unsigned subtraction below from wrapping.
  if (used >= kBank1Size) return 0;
  uint32_t spare = kBank1Size - used;
  uint32_t apps = 0;
  for (const AppSlot &app : device.slots) {
    if (app.type == kFreeSlot) break;
    ++apps;
  }
  if (apps == 0) return 0;
  // With 1000 spare bytes and 3 applications, 333 bytes each make 5 whole blocks; one is held
  // back, leaving 256.
  uint32_t blocks = spare / apps / 64;
  return blocks == 0 ? 0 : (blocks - 1) * 64;
}
