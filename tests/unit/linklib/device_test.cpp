// The device object: record layouts, options, application slots, item lists
// per kind (conversion, order, limits, walks), memory blocks and packets,
// space accounting, and the exports' device and usage checks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_ui.h"
#include "fyrn.h"
#include "fyrn_config.h"
#include "fyrn_date.h"
#include "fyrn_device.h"
#include "fyrn_space.h"
#include "fyrn_ui.h"

namespace {

// Record layouts are an interface: every field sits at its fixed offset.
static_assert(sizeof(TODItem) == 48 && offsetof(TODItem, offset) == 12 &&
              offsetof(TODItem, flag5) == 44);
static_assert(sizeof(ChronoItem) == 24 && offsetof(ChronoItem, date) == 8 &&
              offsetof(ChronoItem, flag) == 21);
static_assert(sizeof(TimerItem) == 24 && offsetof(TimerItem, time1) == 12 &&
              offsetof(TimerItem, byte2) == 21);
static_assert(sizeof(AlarmItem) == 40 && offsetof(AlarmItem, byte1) == 12 &&
              offsetof(AlarmItem, date) == 24 && offsetof(AlarmItem, marked) == 32);
static_assert(sizeof(ApptItem) == 64 && offsetof(ApptItem, date) == 16 &&
              offsetof(ApptItem, byte3) == 32 && offsetof(ApptItem, date3) == 48 &&
              offsetof(ApptItem, marked) == 56);
static_assert(sizeof(NoteItem) == 16 && offsetof(NoteItem, flag) == 12 &&
              offsetof(NoteItem, marked) == 13);
static_assert(sizeof(OptionItem) == 48 && offsetof(OptionItem, setting4) == 16 &&
              offsetof(OptionItem, number24) == 24 && offsetof(OptionItem, setting7) == 32 &&
              offsetof(OptionItem, letters) == 36);
static_assert(sizeof(OccasionItem) == 48 && offsetof(OccasionItem, date) == 16 &&
              offsetof(OccasionItem, kind) == 28 && offsetof(OccasionItem, date2) == 40);
// Here number_type and number are pointers 8 bytes apart that start at 12, so the record packs
// 8-byte pointers on 4-byte boundaries. Natural alignment would move them to multiples of 8.
static_assert(sizeof(ContactItem) == 32 && offsetof(ContactItem, number_type) == 12 &&
              offsetof(ContactItem, number) == 20 && offsetof(ContactItem, flags) == 28);
static_assert(sizeof(ScheduleItem) == 56 && offsetof(ScheduleItem, text2) == 12 &&
              offsetof(ScheduleItem, kind) == 20 && offsetof(ScheduleItem, text3) == 28 &&
              offsetof(ScheduleItem, date) == 40 && offsetof(ScheduleItem, repeat) == 48);
static_assert(offsetof(SoundItem, data) == 8);

// The answer of DateFromFields is not looked at, so the fields passed must form a valid date.
// Without hour and minute the result is midnight.
double day(int y, int m, int d, int h = 0, int min = 0) {
  double date = 0;
  DateFromFields(y, m, d, h, min, 0, &date);
  return date;
}

// The exports find the configuration and the user interface through process-wide pointers, so the
// fixture owns both objects and installs them for each test. The device belongs to config, and dev
// merely points at it: it goes stale when config.device is replaced or reset.
class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLinkUi(&ui);
    config.image_folder.clear();
    NewDevice(config);
    SetCurrentConfig(&config);
    dev = config.device.get();
  }
  void TearDown() override {
    // Both pointers lead into this fixture and must be cleared before its members are destroyed.
    SetCurrentConfig(nullptr);
    SetLinkUi(nullptr);
  }
  // All other fields are zero. The answer is handed back unchecked because some tests expect a
  // refusal.
  int add_timer(unsigned slot, uint16_t key, const char *label) {
    TimerItem t{};
    t.key = key;
    t.label = label;
    return dev->AddItem(SKYL_ITEM_TIMER, slot, &t);
  }
  uint32_t option(uint16_t number, uint32_t slot = 0) {
    // The odd starting value shows up in the caller's comparison if GetOption leaves the output
    // alone.
    uint32_t value = 12345;
    EXPECT_EQ(dev->GetOption(number, &value, slot), 0) << number;
    return value;
  }
  FakeUi ui;
  LinkConfig config;
  UsbLinkDevice *dev = nullptr;
};

TEST_F(Device, Options) {
  struct {
    uint16_t option;
    uint32_t value;
  } fixed[] = {{1, 100},    {4, 14},     {7, 3},    {8, 255}, {10, 1}, {12, 31424},
               {27, 32768}, {28, 384},   {31, 250}, {45, 1},  {60, 9}, {61, 0},
               {63, 200},   {67, 32512}, {13, 0},   {14, 0}};
  for (auto &f : fixed) EXPECT_EQ(option(f.option), f.value) << f.option;
  uint32_t value = 7;
  // An unknown option answers 9 and must leave the caller's value untouched.
  for (uint16_t bad : {0, 11, 16, 26, 38, 44, 49, 59, 69, 70, 74, 500}) {
    EXPECT_EQ(dev->GetOption(bad, &value, 0), 9) << bad;
    EXPECT_EQ(value, 7u);
  }
  // Option 62 takes 0 to 200 and is kept per slot. A refused value leaves the earlier one, so 200
  // is still read back after 201.
  EXPECT_EQ(dev->SetOption(62, 0, 3), 0);
  EXPECT_EQ(dev->SetOption(62, 200, 3), 0);
  EXPECT_EQ(dev->SetOption(62, 201, 3), 9);
  EXPECT_EQ(option(62, 3), 200u);
  EXPECT_EQ(dev->SetOption(72, 0xDEADBEEF, 2), 0);
  EXPECT_EQ(option(72, 2), 0xDEADBEEFu);
  // Option 61 can be read but not set.
  EXPECT_EQ(dev->SetOption(61, 1, 0), 9);
  EXPECT_EQ(dev->SetOption(62, 5, 14), 9) << "slot index above 13";
  EXPECT_EQ(dev->GetOption(62, &value, 14), 9);
}

TEST_F(Device, UsagePercentRounding) {
  // 31424 bytes are 100 percent. Up to there the result is rounded to the nearest whole: 15869 is
  // 50.4996 and gives 50, 15870 is 50.503 and gives 51. One byte more than 31424 already gives
  // 101, though rounding would still say 100.
  struct {
    uint32_t total, percent;
  } cases[] = {{0, 0},      {15712, 50}, {31424, 100}, {31425, 101},
               {15869, 50}, {15870, 51}, {31500, 101}};
  for (auto &c : cases) EXPECT_EQ(UsagePercent(c.total), c.percent) << c.total;
  std::vector<uint8_t> task(15712);
  EXPECT_EQ(dev->AddPeriodicTask(uint16_t(task.size()), task.data()), 0);
  EXPECT_EQ(option(13), 15712u);
  EXPECT_EQ(option(14), 50u);
  // The task is taken out of bank 1, which has 32512 bytes in all, so 16800 stay free.
  EXPECT_EQ(dev->blocks.bank1_free, 32512u - 15712u);
  // The task counts its bytes as they are; option 14 rounds a fraction above one half up.
  for (auto [size, percent] :
       {std::pair{15869u, 50u}, {15870u, 51u}, {31425u, 101u}, {64u, 0u}, {65u, 0u}}) {
    task.assign(size, 0);
    // A new task replaces the one before, so option 13 shows this size alone and not a running
    // sum.
    ASSERT_EQ(dev->AddPeriodicTask(uint16_t(size), task.data()), 0);
    EXPECT_EQ(option(13), size);
    EXPECT_EQ(option(14), percent) << size;
  }
  // The vector holds just 65 bytes by now, so the length has to be refused before the data is
  // read.
  EXPECT_EQ(dev->AddPeriodicTask(32513, task.data()), 9) << "larger than bank 1";
}

TEST_F(Device, ApplicationSlots) {
  for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(dev->AddApp(3, uint8_t(i), 0, "t"), 0);
  // All slots are taken, so one more application is refused.
  EXPECT_EQ(dev->AddApp(3, 0, 0, "t"), 9);
  EXPECT_EQ(dev->RemoveAllApps(), 0);
  // A type of 255 marks a free slot.
  EXPECT_EQ(dev->slots[0].type, 255);
  EXPECT_EQ(dev->AddApp(7, 4, 99, "abcdefghijklmno"), 0);
  const AppSlot &s = dev->slots[0];
  EXPECT_EQ(s.index, 4);
  EXPECT_EQ(s.parameter, 99u);
  // The name starts with a fixed 0x82 and then holds one code per letter, with a as 0x0B. The
  // twelfth letter, l, is 0x0B + 11 = 0x16, so m, n and o are cut off. The rest of the field is
  // filled with 0xFF.
  EXPECT_EQ(s.name[0], 0x82);
  EXPECT_EQ(s.name[1], 0x0B);
  EXPECT_EQ(s.name[12], 0x16);
  for (int i = 13; i < 27; ++i) EXPECT_EQ(s.name[i], 0xFF) << i;
  EXPECT_EQ(dev->slots[1].name[0], 0xFF);

  // Both vectors are one byte too long: a header may have 28 bytes, and an application has to fit
  // into 31424.
  std::vector<uint8_t> big(31425, 1), header(29, 2);
  EXPECT_EQ(dev->AddAppExt(17, 1, 0, "x", header.data(), 29, nullptr, 0, nullptr, 0), 9);
  EXPECT_EQ(dev->AddAppExt(17, 1, 0, "x", nullptr, 0, big.data(), uint16_t(big.size()), nullptr, 0),
            9);
  EXPECT_EQ(dev->slots[1].type, 255) << "an oversize application takes no slot";
  // The first two bytes of code and database give the space they take, low byte first: 0x0040 and
  // 0x0080. Option 13 adds up these numbers and not the buffer lengths 3 and 2. The slot filled by
  // AddApp above adds nothing.
  uint8_t code[] = {0x40, 0x00, 9}, db[] = {0x80, 0x00};
  EXPECT_EQ(dev->AddAppExt(17, 1, 0, "x", header.data(), 28, code, 3, db, 2), 0);
  EXPECT_EQ(dev->slots[1].code_length, 3);
  EXPECT_EQ(dev->slots[1].header[27], 2);
  EXPECT_EQ(option(13), 0x40u + 0x80u);
}

TEST_F(Device, TimerLimitAndCounts) {
  for (int i = 0; i < 100; ++i) ASSERT_EQ(add_timer(2, uint16_t(i), "T"), 0);
  // The answer is -9 for the 101st timer, yet it is stored: the count below is 101. A caller must
  // not take -9 to mean that the list is unchanged.
  EXPECT_EQ(add_timer(2, 7, "T"), -9);
  EXPECT_EQ(option(36, 2), 101u);
  EXPECT_EQ(option(36, 3), 0u);
  EXPECT_EQ(add_timer(14, 1, "T"), 9);
  // Keys ascending, equal keys in arrival order.
  const std::vector<TimerEntry> &list = dev->items.slots[2].timers;
  // Keys 0 to 99 are present and 7 twice, so everything from 8 on moves up by one place.
  EXPECT_EQ(list[7].key, 7);
  EXPECT_EQ(list[8].key, 7);
  EXPECT_EQ(list[9].key, 8);
}

TEST_F(Device, TimerConversion) {
  TimerItem t{};
  t.key = 1;
  t.label = "Hi";
  t.time1 = 0;
  t.time2 = 0;
  t.time3 = 45;
  t.byte2 = 1;
  EXPECT_EQ(dev->AddItem(SKYL_ITEM_TIMER, 0, &t), 0);
  const TimerEntry &e = dev->items.slots[0].timers[0];
  // Times are stored with one decimal digit per four bits, so 45 becomes 0x45 and not 0x2D.
  EXPECT_EQ(e.time3, 0x45);
  EXPECT_EQ(e.byte2, 0) << "stored as 0 when time bytes 1 and 2 are 0";
  // H is the eighth letter, 0x0B + 7 = 0x12. The label is filled up to its fixed length of 9 with
  // 0x0A, the code for a blank.
  EXPECT_EQ(e.label_length, 9);
  EXPECT_EQ(e.label[0], 0x12);
  EXPECT_EQ(e.label[8], 0x0A);
}

TEST_F(Device, AlarmOrderAndWalks) {
  struct {
    uint16_t key;
    uint32_t byte1;
    uint8_t marked;
  } adds[] = {{1, 0, 0}, {2, 1, 1}, {3, 3, 0}, {4, 0, 1}};
  for (auto &a : adds) {
    AlarmItem r{};
    r.key = a.key;
    r.text = "Wake";
    r.byte1 = a.byte1;
    r.time1 = 7;
    r.time2 = 30;
    r.marked = a.marked;
    EXPECT_EQ(dev->AddItem(SKYL_ITEM_ALARM, 1, &r), 0);
  }
  std::vector<uint16_t> order;
  for (const AlarmEntry &e : dev->items.slots[1].alarms) order.push_back(e.key);
  // Alarms whose byte1 is not zero go first, then those with zero, with keys rising in each group.
  // The size of byte1 does not matter: key 3 with value 3 stays behind key 2 with value 1.
  EXPECT_EQ(order, (std::vector<uint16_t>{2, 3, 1, 4}));

  // The rows share one position in the list and have to run in this order. Walk 0 takes the first
  // alarm and 1 the next, while 2 and 3 do the same among the marked ones. Past the end the answer
  // is 18, and the next step starts again at the front. The unlisted walk 9 gives the first alarm.
  struct {
    uint32_t walk;
    int answer;
    uint16_t key;
  } walks[] = {{0, 0, 2}, {1, 0, 3}, {1, 0, 1},  {1, 0, 4}, {1, 18, 0}, {1, 0, 2},
               {2, 0, 2}, {3, 0, 4}, {3, 18, 0}, {3, 0, 2}, {9, 0, 2}};
  for (auto &w : walks) {
    AlarmItem r{};
    EXPECT_EQ(dev->GetItem(SKYL_ITEM_ALARM, 1, &r, w.walk), w.answer) << "walk " << w.walk;
    if (w.answer == 0) {
      EXPECT_EQ(r.key, w.key) << "walk " << w.walk;
      // The stored text has a fixed width, so it comes back filled with blanks to 8 characters.
      EXPECT_STREQ(r.text, "Wake    ");
      EXPECT_EQ(r.time1, 7);
      EXPECT_EQ(r.time2, 30);
    }
  }
  AlarmItem r{};
  // Reading from a slot that does not exist answers 18, like an empty list, whereas adding to one
  // answers 9.
  EXPECT_EQ(dev->GetItem(SKYL_ITEM_ALARM, 14, &r, 0), 18);
  // Items are removed by key, and a key that is no longer there answers 9.
  EXPECT_EQ(dev->RemoveItem(SKYL_ITEM_ALARM, 1, 3), 0);
  EXPECT_EQ(dev->RemoveItem(SKYL_ITEM_ALARM, 1, 3), 9);
  EXPECT_EQ(option(37, 1), 3u);
}

TEST_F(Device, AppointmentsNotesAndOccasionsInOrder) {
  struct {
    uint16_t key;
    uint32_t byte1;
    double date;
  } appts[] = {{1, 1, day(2024, 5, 2)},
               {2, 0, day(2024, 1, 1)},
               {3, 1, day(2024, 3, 1)},
               {4, 1, day(2024, 9, 1)}};
  for (auto &a : appts) {
    ApptItem r{};
    r.key = a.key;
    r.text = "Meet";
    r.byte1 = a.byte1;
    r.date = a.date;
    EXPECT_EQ(dev->AddItem(SKYL_ITEM_APPT, 0, &r), 0);
  }
  std::vector<uint16_t> order;
  for (const ApptEntry &e : dev->items.slots[0].appts) order.push_back(e.key);
  // Appointments with byte1 set go first, by date: March, May, September. Key 2 has it clear and
  // comes last, although January is the earliest date.
  EXPECT_EQ(order, (std::vector<uint16_t>{3, 1, 4, 2}));
  ApptItem back{};
  ASSERT_EQ(dev->GetItem(SKYL_ITEM_APPT, 0, &back, 0), 0);
  // The date is compared exactly, so the way through the stored decimal fields and back must lose
  // nothing.
  EXPECT_EQ(back.date, day(2024, 3, 1));
  EXPECT_EQ(dev->items.slots[0].appts[0].when.century, 0x20);

  for (auto [key, flag] : {std::pair{1, 0}, {2, 1}, {3, 0}}) {
    NoteItem n{};
    n.key = uint16_t(key);
    n.text = "note";
    n.flag = uint8_t(flag);
    EXPECT_EQ(dev->AddItem(SKYL_ITEM_NOTE, 0, &n), 0);
  }
  // The flagged note goes first, ahead of the lower key 1.
  EXPECT_EQ(dev->items.slots[0].notes[0].key, 2);
  NoteItem n{};
  EXPECT_EQ(dev->GetItem(SKYL_ITEM_NOTE, 0, &n, 2), 18) << "no note is marked";

  struct {
    uint16_t key;
    double date;
    uint8_t month_day;
    uint32_t kind, yearly;
  } occasions[] = {{1, day(2001, 6, 1), 0, 1, 0},
                   {2, day(1990, 7, 4), 0, 2, 1},
                   {3, day(2000, 3, 9), 1, 3, 0},
                   {4, day(1999, 1, 1), 0, 9, 0},
                   {5, day(2001, 6, 1), 0, 0, 0}};
  for (auto &o : occasions) {
    OccasionItem r{};
    r.key = o.key;
    r.text = "Day";
    r.date = o.date;
    r.month_day = o.month_day;
    r.kind = o.kind;
    r.yearly = o.yearly;
    EXPECT_EQ(dev->AddItem(SKYL_ITEM_OCCASION, 0, &r), 0);
  }
  order.clear();
  for (const OccasionEntry &e : dev->items.slots[0].occasions) order.push_back(e.key);
  // Key 3 with month_day set leads, although 1990 and 1999 are earlier. Keys 1 and 5 have the same
  // date, and 5 precedes 1 despite being added later.
  EXPECT_EQ(order, (std::vector<uint16_t>{3, 2, 4, 5, 1}));
  const OccasionEntry &yearly = dev->items.slots[0].occasions[1];
  // A yearly occasion has no year of its own: both parts are stored as 0x99 in place of 0x19 and
  // 0x90.
  EXPECT_EQ(yearly.when.century, 0x99);
  EXPECT_EQ(yearly.when.year, 0x99);
  EXPECT_EQ(dev->items.slots[0].occasions[2].kind, 0) << "kinds outside 1 to 4 are 0";
}

TEST_F(Device, ContactsSplitIntoContinuations) {
  ContactItem c{};
  c.key = 1;
  c.name = "Ann";
  c.number_type = "W";
  c.number = "(555) 123-4567 ext. 89";
  EXPECT_EQ(dev->AddItem(SKYL_ITEM_CONTACT, 0, &c), 0);
  // This refers to the vector and not to an entry, so it stays valid when later additions move the
  // entries.
  const std::vector<ContactEntry> &list = dev->items.slots[0].contacts;
  ASSERT_EQ(list.size(), 2u);
  // The number has too many digits for one entry and is split in two. Flag 4 marks the entry that
  // is continued and flag 8 the continuation.
  EXPECT_EQ(list[0].flags, 4);
  EXPECT_EQ(list[0].type[1], 0x0A | 0x80);
  EXPECT_EQ(list[0].number[0], 0xAA);
  EXPECT_EQ(list[1].flags, 8);
  EXPECT_EQ(list[1].type[0], 0x65);
  EXPECT_EQ(list[1].type[1], 0x0A);

  ContactItem raw{};
  raw.key = 2;
  raw.name = "Bob";
  raw.number_type = "\xC8\xC8";
  raw.number = "12 34";
  raw.flags = 1 | 2;
  EXPECT_EQ(dev->AddItem(SKYL_ITEM_CONTACT, 0, &raw), 0);
  EXPECT_EQ(list[2].type[0], 0x8F);
  // Digits are stored two to a byte, the first in the upper half, and a blank is A: 1 and 2 give
  // 0x12, then the blank and 3 give 0xA3.
  EXPECT_EQ(list[2].number[0], 0x12);
  EXPECT_EQ(list[2].number[1], 0xA3);

  ContactItem again{};
  again.key = 0;
  again.name = "ANN";
  again.number_type = "H";
  again.number = "1";
  EXPECT_EQ(dev->AddItem(SKYL_ITEM_CONTACT, 0, &again), 0);
  // ANN and Ann count as the same name, so upper and lower case do not affect the order.
  EXPECT_EQ(list[0].key, 0) << "goes before the first equal name whose key is not below its own";
  // Stored entries are counted, not contacts added: three contacts make four entries because one
  // was split.
  EXPECT_EQ(option(52), 4u);
}

TEST_F(Device, SchedulesChronographsZonesSounds) {
  struct {
    uint16_t key;
    uint32_t kind;
    uint16_t sequence;
    double date;
    int32_t repeat;
  } schedules[] = {{5, 2, 3, day(2020, 1, 1, 8, 15), 10},
                   {5, 2, 1, day(2020, 1, 1), 0},
                   {2, 1, 0, day(2020, 2, 3), 0},
                   {5, 0, 0, day(2019, 1, 1), 0}};
  for (auto &s : schedules) {
    ScheduleItem r{};
    r.key = s.key;
    r.text1 = "A";
    r.text2 = "B";
    r.text3 = "C";
    r.kind = s.kind;
    r.sequence = s.sequence;
    r.date = s.date;
    r.repeat = s.repeat;
    EXPECT_EQ(dev->AddItem(SKYL_ITEM_SCHEDULE, 0, &r), 0);
    // AddItem writes to the caller's record, so a host that reuses it sees the lowered value.
    if (s.repeat > 7) {
      EXPECT_EQ(r.repeat, 7) << "lowered in the host record";
    }
  }
  const std::vector<ScheduleEntry> &list = dev->items.slots[0].schedules;
  // Key 2 comes first, and the three records of key 5 follow by sequence: 0, 1, 3.
  EXPECT_EQ(list[0].key, 2);
  EXPECT_EQ(list[0].weekday, 1) << "3 February 2020 was a Monday";
  EXPECT_EQ(list[1].sequence, 0);
  EXPECT_EQ(list[2].sequence, 1);
  EXPECT_EQ(list[3].sequence, 3);
  // This record's date is 1 January 2020, a Wednesday, but weekday and year do not follow from it:
  // they are 7 and 0. The hour is still taken from the date.
  EXPECT_EQ(list[3].weekday, 7);
  EXPECT_EQ(list[3].when.hour, 0x08);
  EXPECT_EQ(list[3].when.year, 0);
  // Different keys are counted here, 2 and 5, while option 34 counts all four records.
  EXPECT_EQ(dev->items.slots[0].schedule_keys, 2);
  EXPECT_EQ(option(34), 4u);

  struct {
    uint16_t sort2, sort1;
  } chronos[] = {{1, 1}, {2, 0}, {3, 1}, {1, 1}};
  // The flag numbers the records as they arrive, so the walk below shows where each one went.
  uint8_t flag = 0;
  for (auto &c : chronos) {
    ChronoItem r{};
    r.sort2 = c.sort2;
    r.sort1 = c.sort1;
    r.flag = ++flag;
    EXPECT_EQ(dev->AddItem(SKYL_ITEM_CHRONO, 4, &r), 0);
  }
  std::vector<int> flags;
  ChronoItem r{};
  for (uint32_t walk = 0; dev->GetItem(SKYL_ITEM_CHRONO, 4, &r, walk) == 0; walk = 1)
    flags.push_back(r.flag);
  // Chronographs are ordered by sort1 first and then by sort2, so record 2 with sort1 0 leads. Of
  // equal records the newest goes first, which puts 4 ahead of 1, the opposite of equal timers.
  EXPECT_EQ(flags, (std::vector<int>{2, 4, 1, 3}));

  for (uint8_t zone : {3, 1, 3}) {
    TODItem t{};
    t.zone = zone;
    t.name = "UTC";
    EXPECT_EQ(dev->AddItem(SKYL_ITEM_TOD, 0, &t), 0);
  }
  // Zones are kept in rising order, and giving the same zone twice is accepted.
  EXPECT_EQ(dev->items.tod[0].zone, 1);

  std::vector<uint8_t> tune(36, 7);
  SoundItem s{3, 36, tune.data()};
  EXPECT_EQ(dev->AddItem(SKYL_ITEM_SOUND, 0, &s), 0);
  // The last of the 36 bytes is replaced by 0xFF while the length stays 36. A sound that was never
  // added has length 1.
  EXPECT_EQ(dev->items.sound->entries[3][35], 0xFF);
  EXPECT_EQ(dev->items.sound->lengths[3], 36);
  EXPECT_EQ(dev->items.sound->lengths[0], 1);
  SoundItem bad{9, 1, tune.data()};
  EXPECT_EQ(dev->AddItem(SKYL_ITEM_SOUND, 0, &bad), 9);

  OptionItem o{};
  o.letters = "ab";
  EXPECT_EQ(dev->AddItem(SKYL_ITEM_OPTION, 0, &o), 0);
  EXPECT_EQ(dev->items.option->letters[0], 0x0B);
  EXPECT_EQ(dev->AddItem(12, 0, &o), 9);
  EXPECT_EQ(dev->AddItem(1, 0, &o), 9);
  EXPECT_EQ(dev->GetItem(3, 0, &o, 0), 0);
  EXPECT_EQ(dev->GetItem(1, 0, &o, 0), 9);
}

TEST_F(Device, BlocksRequestsAndPackets) {
  std::vector<uint8_t> data(2049, 0x11);
  // A block of 2049 bytes is too long and answers 48. A bad bank, a length of 0 or an address past
  // 32512 answers 9. The accepted blocks are kept by bank and then by address, whatever order they
  // arrive in.
  struct {
    uint8_t bank;
    uint32_t address, length;
    int answer;
  } adds[] = {{0, 0x100, 2049, 48}, {1, 32513, 1, 9}, {1, 0, 0, 9},    {2, 0, 1, 9},
              {1, 0x200, 4, 0},     {0, 0x300, 2, 0}, {1, 0x100, 3, 0}};
  for (auto &a : adds)
    EXPECT_EQ(dev->AddBinaryData(a.bank, a.address, a.length, data.data()), a.answer) << a.address;
  const BlockList &host = dev->blocks.host_blocks;
  ASSERT_EQ(host.size(), 3u);
  EXPECT_EQ(host[0].bank, 0);
  EXPECT_EQ(host[1].address, 0x100u);
  EXPECT_EQ(host[2].address, 0x200u);
  // 32500 + 13 is 32513, one byte past the end of bank 1.
  EXPECT_EQ(dev->AddBinaryIntData(1, 32500, 13, data.data()), 9);
  EXPECT_EQ(dev->AddBinaryIntData(1, 0, 32513, data.data()), 48);

  EXPECT_EQ(dev->RequestBinaryData(2, 0, 4), 9);
  EXPECT_EQ(dev->RequestBinaryData(1, 65536, 4), 9);
  EXPECT_EQ(dev->RequestBinaryData(1, 0, 32513), 9);
  EXPECT_EQ(dev->RequestBinaryData(1, 0x40, 6), 0);
  uint8_t first[] = {1, 2, 3, 4}, second[] = {5, 6};
  // The answer to one request may arrive in pieces. JoinReadResponses has to run before
  // GetBinaryData, which looks for the 6 requested bytes as one block at 0x40.
  EXPECT_EQ(dev->AddBinaryResponse(1, 0x40, 4, first), 0);
  EXPECT_EQ(dev->AddBinaryResponse(1, 0x44, 2, second), 0);
  JoinReadResponses(dev->blocks);
  uint8_t out[8] = {};
  EXPECT_EQ(dev->GetBinaryData(1, 0x40, 5, out), 9) << "shorter than the request";
  EXPECT_EQ(dev->GetBinaryData(1, 0x40, 8, out), 0);
  // A buffer larger than the request is accepted, but only the six bytes received are filled in,
  // so the seventh is still 0.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0}));

  // The first byte of a packet is its length and counts itself: 3 keeps 3, 2 and 0xFB and leaves
  // out 0x99. A length of 0 is refused.
  uint8_t empty[] = {0, 1}, packet[] = {3, 2, 0xFB, 0x99};
  EXPECT_EQ(dev->AddPacket(empty), 8);
  EXPECT_EQ(dev->AddPacket(packet), 0);
  EXPECT_EQ(dev->blocks.host_packets[0].size(), 3u);
  EXPECT_EQ(dev->AddIntPacket(packet), 0);
  EXPECT_EQ(dev->blocks.internal_packet_count, 1);
  EXPECT_EQ(dev->RemoveAllIntPackets(), 0);
  EXPECT_EQ(dev->blocks.internal_packet_count, 0);
}

TEST_F(Device, SpaceAccounting) {
  EXPECT_EQ(add_timer(0, 1, "T"), 0);
  // Space is handed out in units of 64 bytes, so a single timer takes a whole unit.
  EXPECT_EQ(option(13), 64u);
  EXPECT_EQ(dev->SetOption(62, 200, 1), 0);
  // 17 + 5 x 201 = 1022 bytes, rounded up to 1024.
  EXPECT_EQ(option(13), 64u + 1024u);
  EXPECT_EQ(dev->SetOption(62, 10, 1), 0);
  EXPECT_EQ(option(13), 64u + 128u) << "17 + 5 x 11 = 72 bytes";
  ChronoItem c{};
  EXPECT_EQ(dev->AddItem(SKYL_ITEM_CHRONO, 1, &c), 0);
  EXPECT_EQ(option(13), 64u + 1024u) << "a chronograph with items takes its whole image";
  for (const char *name : {"Ann", "ANN"}) {
    ContactItem r{};
    r.name = name;
    r.number_type = "W";
    r.number = "1";
    EXPECT_EQ(dev->AddItem(SKYL_ITEM_CONTACT, 2, &r), 0);
  }
  // 7 + 2 x 2 + 2 x (11 + 4): both names counted.
  EXPECT_EQ(option(13), 64u + 1024u + 64u);
  EXPECT_EQ(dev->AddApp(3, 0, 0, "a"), 0);
  EXPECT_EQ(dev->AddApp(3, 1, 0, "b"), 0);
  uint32_t used = TotalBytesUsed(*dev);
  // The free part of bank 1 is shared by the two applications, cut down to whole units of 64, and
  // one unit is held back. With 1152 bytes used each gets 31360 / 2 = 15680, which is 245 units,
  // less one: 15616.
  EXPECT_EQ(SpareBytesPerDatabase(*dev, 0), ((32512 - used) / 2 / 64 - 1) * 64);
  // More than the bank can hold must give 0, since an unsigned subtraction would otherwise wrap to
  // a huge number.
  EXPECT_EQ(SpareBytesPerDatabase(*dev, 40000), 0u);
}

TEST_F(Device, CleanupEmptiesEverythingButApplications) {
  EXPECT_EQ(dev->AddApp(3, 0, 0, "a"), 0);
  EXPECT_EQ(add_timer(0, 1, "T"), 0);
  uint8_t task[] = {1, 2};
  EXPECT_EQ(dev->AddPeriodicTask(2, task), 0);
  EXPECT_EQ(dev->Cleanup(), 0);
  EXPECT_EQ(option(36), 0u);
  EXPECT_TRUE(dev->blocks.periodic_task.empty());
  EXPECT_EQ(dev->slots[0].type, 3);
}

TEST_F(Device, ExportsCheckTheDevice) {
  EXPECT_EQ(SKYLAddApp(3, 0, 0, "a"), 0);
  EXPECT_EQ(SKYLAddTimerItem(0, 1, "T", 0, 0, 5, 30, 0, 0, 0), 0);
  // An unsupported type is refused before the present device is given up. Type 1 is accepted and
  // builds a new, empty device even though the type does not change.
  EXPECT_EQ(SKYLSetDeviceType(2), 34);
  EXPECT_EQ(config.device->slots[0].type, 3) << "the device keeps its data";
  EXPECT_EQ(SKYLSetDeviceType(1), 0);
  EXPECT_EQ(config.device->slots[0].type, 255);
  // The old device is gone, so the pointer has to be fetched again.
  dev = config.device.get();
  uint32_t value = 0;
  EXPECT_EQ(SKYLGetOption(36, &value, 0), 0);
  EXPECT_EQ(value, 0u);

  char title[300];
  std::memset(title, 'T', sizeof title);
  title[299] = 0;
  EXPECT_EQ(SKYLSetAppTitle(title), 0);
  // The title has 299 characters and is cut to 259.
  EXPECT_EQ(config.app_title.size(), 259u);

  std::strcpy(dev->version1, "470018");
  char b1[4], b2[16];
  EXPECT_EQ(SKYLGetDeviceVersion(b1, 4, b2, 16), 0);
  // The first three characters and the terminator fill the four bytes of the first buffer.
  EXPECT_STREQ(b1, "470");

  // A long note text comes back terminated within the host's 101 bytes.
  std::string long_text(150, 'n');
  EXPECT_EQ(SKYLAddNoteItem(0, 9, long_text.c_str(), 0, 1), 0);
  char note[101];
  // Filling with X makes a missing terminator visible, because no zero byte is there by chance.
  std::memset(note, 'X', sizeof note);
  char *dest = note;
  uint32_t key = 0, flag = 0, marked = 0;
  EXPECT_EQ(SKYLGetNoteItem(0, &key, &dest, &flag, &marked, 0), 0);
  EXPECT_EQ(key, 9u);
  EXPECT_EQ(std::strlen(note), 100u);

  uint16_t alarm_key = 0;
  char *none = nullptr;
  AlarmItem a{};
  a.key = 4;
  a.text = "x";
  EXPECT_EQ(SKYLAddItem(SKYL_ITEM_ALARM, 0, &a), 0);
  // Null is accepted for the other outputs, but a null text buffer answers 4.
  EXPECT_EQ(SKYLGetAlarmItem(0, &alarm_key, &none, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, 0),
            4);
  EXPECT_EQ(alarm_key, 4) << "outputs before the text test stay written";

  ui.shown.clear();
  // 32000 bytes fit into bank 1, so adding the task succeeds. Sending is what fails, as the total
  // is above 31424, and the user sees one message headed by the shortened title.
  std::vector<uint8_t> task(32000);
  EXPECT_EQ(SKYLAddPeriodicTask(uint16_t(task.size()), task.data()), 0);
  EXPECT_EQ(SKYLSendData(nullptr), 3);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0],
            "TTT" + std::string(256, 'T') + ": There is too much data selected to send.");

  uint8_t abc[] = {'a', 'b', 'c', 0xDA};
  // The bytes add up to 97 + 98 + 99 = 294, whose low byte is 38, and the checksum is its
  // negative. As a byte -38 is 0xDA, the fourth element, which brings the sum to 512 with a low
  // byte of 0. That is what the verification looks for.
  EXPECT_EQ(SKYLCalculateChecksum(abc, 3), -38);
  EXPECT_EQ(SKYLVerifyChecksum(abc, 4), 1);
  EXPECT_EQ(SKYLVerifyChecksum(abc, 3), 0);
  EXPECT_EQ(SKYLCalculateChecksum(abc, 0), 0);
  EXPECT_EQ(SKYLVerifyChecksum(nullptr, 0), 1);
  EXPECT_EQ(SKYLBeep(20, 500), 1);
  // With a device of this type the call answers 27 for not supported here, and without any device
  // it answers 34.
  EXPECT_EQ(SKYLAddMelody(0, nullptr), 27);
  EXPECT_EQ(SKYLReleaseChrono(), 27);

  // Without a device object.
  config.device.reset();
  // Sending and getting data count as successful without a device, while most other exports answer
  // 34.
  EXPECT_EQ(SKYLSendData(nullptr), 0);
  EXPECT_EQ(SKYLGetData(nullptr), 0);
  EXPECT_EQ(SKYLSetOption(62, 1, 0), 34);
  EXPECT_EQ(SKYLGetOption(36, &value, 0), 34);
  // Option 49 is answered by the export itself, so it works without a device, although the
  // device's own GetOption refuses it.
  EXPECT_EQ(SKYLGetOption(49, &value, 0), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(SKYLSetTimeLine(1, 1), 34);
  EXPECT_EQ(SKYLResetDevice(), 34);
  EXPECT_EQ(SKYLSaveROMApps(), 34);
  EXPECT_EQ(SKYLAddMelody(0, nullptr), 34);
  EXPECT_EQ(SKYLReleaseMelody(), 34);
  EXPECT_EQ(SKYLReleaseChrono(), 34);
  EXPECT_EQ(SKYLAddItem(SKYL_ITEM_NOTE, 0, &a), 34);
  EXPECT_EQ(SKYLRemoveAllApps(), 34);
}

}  // namespace

namespace {

TEST(Config, LoadReadsFyrnIniAndSaveWritesTheDevice) {
  char tmpl[] = "/tmp/fyrnconfXXXXXX";
  std::string dir = std::string(mkdtemp(tmpl)) + "/";
  {
    // Binary mode keeps the line ends exactly as given, which matters for the comparison after
    // saving.
    FILE *f = std::fopen((dir + "fyrn.ini").c_str(), "wb");
    std::fputs(
        "[debug]\r\nPacketPause=2\r\nPacketOutPath= /var/log/fyrn \r\nInterpacketDelay=15\r\n", f);
    std::fclose(f);
  }
  LinkConfig config;
  LoadConfig(config, dir);
  EXPECT_EQ(config.packet_pause, 2);
  // Blanks around the value are dropped on reading, though the file keeps them when it is saved.
  EXPECT_EQ(config.packet_out_path, "/var/log/fyrn");
  EXPECT_EQ(config.transport.interreport_delay, 15);
  // The file has no entry for this, so the value is the default.
  EXPECT_EQ(config.show_dialog, 1);
  EXPECT_EQ(config.ini_path, dir + "fyrn.ini");
  EXPECT_EQ(config.image_folder, dir + "DB");
  struct stat st;
  // LoadConfig has created the DB folder itself, since the test made nothing but the file.
  EXPECT_EQ(stat(config.image_folder.c_str(), &st), 0);
  ASSERT_TRUE(config.device);
  EXPECT_EQ(config.device->device_type, 1);
  EXPECT_EQ(config.device->last_download_section, "Corvane Skyloom USB");
  // Saving adds the device type in a section of its own and leaves the existing lines as they
  // were. It also gives up the device, so the configuration must be loaded again before further
  // use.
  SaveConfig(config);
  EXPECT_FALSE(config.device);
  FILE *f = std::fopen((dir + "fyrn.ini").c_str(), "rb");
  char buffer[256] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n),
            "[debug]\r\nPacketPause=2\r\nPacketOutPath= /var/log/fyrn \r\nInterpacketDelay=15\r\n"
            "[System]\r\nDevice=1\r\n");
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
