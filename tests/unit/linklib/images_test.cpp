// Database images byte by byte, their files, the upload parsers' round
// trips and bad inputs, and the record of the last download.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fyrn_config.h"
#include "fyrn_date.h"
#include "fyrn_device.h"
#include "fyrn_images.h"
#include "fyrn_ini.h"
#include "fyrn_simulator.h"
#include "fyrn_upload.h"

namespace {

// Two upper-case digits per byte with one space between bytes, so byte n starts at character 3n.
// The expected strings and the substr below rely on that spacing.
std::string hex(const uint8_t *b, size_t n) { return SimHex(b, n); }

// Inverse of hex(): skips spaces and reads two digits at a time. A single digit left at the end is
// dropped, because the loop needs a full pair.
std::vector<uint8_t> bytes_of(const std::string &hex_text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex_text.size();) {
    if (hex_text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(uint8_t(std::strtoul(hex_text.substr(i, 2).c_str(), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Gives each test its own directory, configuration and device. A test adds items to a slot, builds
// an image into the shared buffer and compares its bytes, so image() shows the most recent build
// there.
class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into its argument, so this must be a writable array, not a
    // pointer to a literal. The slash added next lets paths be formed by plain concatenation.
    char tmpl[] = "/tmp/fyrnimgXXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    LoadConfig(config, dir);
    dev = config.device.get();
    // 0xEE marks bytes that no build has touched, which tells them apart from zeros a build wrote.
    buffer.assign(kImageBufferSize, 0xEE);
  }
  void TearDown() override {
    // The device goes before its directory is removed. dev dangles from here on.
    config.device.reset();
    std::system(("rm -rf " + dir).c_str());
  }
  // A failed ASSERT in here leaves this helper but not the calling test, which then runs on
  // without the timer.
  void timer(unsigned slot, uint16_t key, const char *label, uint8_t t1, uint8_t t2, uint8_t t3) {
    TimerItem t{};
    t.key = key;
    t.label = label;
    t.time1 = t1;
    t.time2 = t2;
    t.time3 = t3;
    ASSERT_EQ(dev->AddItem(SKYL_ITEM_TIMER, slot, &t), 0);
  }
  // Length comes from bytes 2 and 3 of the image, low byte first: 15 00 gives 21 bytes. Padding up
  // to the allocation is therefore not compared.
  std::string image() const { return hex(buffer.data(), ImageLength(buffer.data())); }
  std::string dir;
  LinkConfig config;
  // Borrowed from config.device, which owns it.
  UsbLinkDevice *dev = nullptr;
  std::vector<uint8_t> buffer;
};

TEST_F(Images, TimersAndIntervalTimers) {
  timer(0, 1, "Hi", 0, 5, 30);
  EXPECT_EQ(BuildTimerImage(*dev, buffer.data(), 0, "timer0"), 0);
  // An 8-byte header and one 13-byte entry make 21. The times are stored as decimal digits in the
  // order time3, time2, time1 (30 05 00), and the label is filled up to 9 bytes with 0A, the
  // blank.
  EXPECT_EQ(image(), "40 00 15 00 03 01 00 0D 00 30 05 00 12 93 0A 0A 0A 0A 0A 0A 0A");
  struct stat st;
  ASSERT_EQ(stat((dir + "DB/timer0.bin").c_str(), &st), 0);
  // The file holds the whole 64-byte allocation, not just the 21 bytes in use.
  EXPECT_EQ(st.st_size, 64);

  for (uint16_t key : {1, 2, 3}) timer(1, key, "ABCDEFGHI", 0, 0, 0);
  EXPECT_EQ(BuildTimerImage(*dev, buffer.data(), 1, nullptr), 0);
  // 8 + 3 * 13 = 47, still within one block of 64.
  EXPECT_EQ(ImageLength(buffer.data()), 47u);
  EXPECT_EQ(ImageAllocation(buffer.data()), 64u);
  EXPECT_EQ(buffer[8], 0x38) << "all time bytes 0: bits 3, 4 and 5";

  TimerItem t{};
  t.key = 4;
  t.label = "X";
  t.word = 0x1A7;
  t.time1 = 1;
  t.byte2 = 1;
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_INTTIMER, 2, &t), 0);
  EXPECT_EQ(BuildIntTimerImage(*dev, buffer.data(), 2, nullptr), 0);
  // An interval entry is 14 bytes, one more than a plain timer, so the length is 8 + 14 = 22
  // (0x16). A7 is the low byte of word.
  EXPECT_EQ(image(), "40 00 16 00 04 01 00 0D A7 04 00 00 01 22 0A 0A 0A 0A 0A 0A 0A 0A");
  // Slot 2 holds just an interval timer, and the plain timer image must not pick it up: count 0
  // and a bare header remain.
  EXPECT_EQ(BuildTimerImage(*dev, buffer.data(), 2, nullptr), 0);
  EXPECT_EQ(image(), "40 00 08 00 03 00 00 0D");
}

TEST_F(Images, LinkedEntries) {
  EXPECT_EQ(BuildAlarmImage(*dev, buffer.data(), 0, nullptr), 0);
  EXPECT_EQ(image(), "40 00 0F 00 0A 00 00 00 00 00 00 00 00 00 00");

  // The unflagged note is added between two flagged ones, so the image shows whether the builder
  // regroups them.
  for (auto [key, flag] : {std::pair{1, 1}, {2, 0}, {3, 1}}) {
    NoteItem n{};
    n.key = uint16_t(key);
    n.text = "Hi";
    n.flag = uint8_t(flag);
    ASSERT_EQ(dev->AddItem(SKYL_ITEM_NOTE, 0, &n), 0);
  }
  EXPECT_EQ(BuildNoteImage(*dev, buffer.data(), 0, nullptr), 0);
  // Entries of 17 bytes start at 15, 32 and 49. The flagged notes 1 and 3 come first and are
  // linked: the first points on to 0x20, the second back to 0x0F. Note 2 follows with both links
  // zero. The total of 15 + 3 * 17 = 66 exceeds 64, so the allocation becomes 0x80.
  EXPECT_EQ(image(),
            "80 00 42 00 0A 03 00 01 00 0F 00 20 00 31 00 "
            "20 00 00 00 09 01 01 00 12 93 0A 0A 0A 0A 0A 0A 68 "
            "00 00 0F 00 09 01 03 00 12 93 0A 0A 0A 0A 0A 0A 68 "
            "00 00 00 00 09 00 02 00 12 93 0A 0A 0A 0A 0A 0A 68");

  AlarmItem a{};
  // A key above 255 shows the byte order: it appears as 02 01.
  a.key = 0x102;
  a.text = "A";
  a.byte1 = 3;
  a.byte2 = 9;
  a.time1 = 7;
  a.time2 = 45;
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_ALARM, 1, &a), 0);
  EXPECT_EQ(BuildAlarmImage(*dev, buffer.data(), 1, nullptr), 0);
  EXPECT_EQ(image(),
            "40 00 28 00 0A 01 00 00 00 0F 00 0F 00 00 00 "
            "00 00 00 00 09 03 09 00 45 07 00 00 00 00 02 01 0B 0A 0A 0A 0A 0A 0A 0A 68");

  ApptItem p{};
  p.key = 5;
  // An empty text still takes eight blanks and the end byte 68, so its length byte is 9 as for the
  // other texts here.
  p.text = "";
  p.date = 36585.5;  // 29 February 2000, 12:00
  p.byte1 = 0;
  p.byte2 = 1;
  p.byte3 = 2;
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_APPT, 1, &p), 0);
  EXPECT_EQ(BuildApptImage(*dev, buffer.data(), 1, nullptr), 0);
  EXPECT_EQ(image(),
            "40 00 28 00 0A 01 00 01 00 00 00 00 00 0F 00 "
            "00 00 00 00 09 10 01 02 00 12 29 02 00 20 05 00 0A 0A 0A 0A 0A 0A 0A 0A 68");
}

TEST_F(Images, OccasionsContactsAndSounds) {
  OccasionItem o{};
  o.key = 1;
  o.text = "B";
  o.date = 36585.0;
  o.kind = 2;
  o.yearly = 1;
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_OCCASION, 0, &o), 0);
  o.key = 2;
  o.yearly = 0;
  o.kind = 3;
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_OCCASION, 0, &o), 0);
  EXPECT_EQ(BuildOccasionImage(*dev, buffer.data(), 0, nullptr), 0);
  // Texts are not padded here: "B" takes length 2, the letter and 68. The last two header words, 4
  // and 12, are entry offsets counted from byte 15, where they themselves start; they lead to
  // bytes 19 and 27.
  EXPECT_EQ(image(),
            "40 00 23 00 0A 02 00 01 00 01 00 01 00 00 00 04 00 0C 00 "
            "32 29 02 00 21 02 0C 68 03 29 02 00 20 02 0C 68");

  // "ANN" differs from "Ann" in case alone, which makes it a duplicate name for the builder.
  const char *names[] = {"Ann", "ANN", "Bob"};
  for (uint16_t key = 1; key <= 3; ++key) {
    ContactItem c{};
    c.key = key;
    c.name = names[key - 1];
    c.number_type = "W";
    c.number = "1";
    c.flags = 1;
    ASSERT_EQ(dev->AddItem(SKYL_ITEM_CONTACT, 2, &c), 0);
  }
  EXPECT_EQ(BuildContactImage(*dev, buffer.data(), 2, nullptr), 0);
  // The second contact stores no name of its own: its byte before the length is 01 and the entry
  // stops after 11 bytes instead of 15. The offsets 6, 21 and 32 count from byte 7 and follow
  // those sizes.
  EXPECT_EQ(image(),
            "40 00 36 00 02 03 00 06 00 15 00 20 00 "
            "21 0A 1A AA AA AA AA AA AA 00 04 0B 98 98 68 "
            "21 0A 1A AA AA AA AA AA AA 01 04 "
            "21 0A 1A AA AA AA AA AA AA 00 04 0C 99 8C 68");

  std::vector<uint8_t> sound(36, 0);
  sound[2] = 0xFF;
  SoundItem tune{1, 3, sound.data()};
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_SOUND, 0, &tune), 0);
  std::vector<uint8_t> small(kSoundImageBufferSize);
  EXPECT_EQ(BuildSoundImage(*dev, small.data()), 0);
  // The tune's two leading zeros land at offsets 11 and 12; the rest of the 27 bytes after the
  // header are FF.
  EXPECT_EQ(hex(small.data(), 8 + 9 * 3),
            "40 00 23 00 03 09 00 03 FF FF FF 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
            "FF FF FF FF FF FF "
            "FF");
  struct stat st;
  EXPECT_EQ(stat((dir + "DB/sounds.bin").c_str(), &st), 0);
}

TEST_F(Images, Chronograph) {
  ASSERT_EQ(dev->SetOption(62, 10, 3), 0);
  EXPECT_EQ(BuildChronoImage(*dev, buffer.data(), 3, nullptr), 0);
  // A 17-byte header and room for 11 records of 5 bytes, one more than the option's 10, even
  // though no record exists yet.
  EXPECT_EQ(ImageLength(buffer.data()), 17u + 5u * 11u);
  // 17 bytes in hex take 3 * 17 characters less the final space, so this compares the header
  // alone.
  EXPECT_EQ(image().substr(0, 3 * 17 - 1), "80 00 48 00 0C 0B 00 05 00 00 01 0B 0B 00 00 00 00");

  // 5 July 2003 (a Saturday), value 2; splits of 10 s and then 8 s.
  ChronoItem start{};
  start.sort1 = 0;
  start.sort2 = 0;
  start.kind = 1;
  start.value = 2;
  start.date = 37807.0;
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_CHRONO, 3, &start), 0);
  for (uint8_t lap : {1, 2}) {
    ChronoItem t{};
    t.sort2 = lap;
    t.kind = 2;
    t.lap = lap;
    // Seconds are running totals, not the length of each split, so the second lap is stored as 18.
    t.seconds = lap == 1 ? 10 : 18;
    ASSERT_EQ(dev->AddItem(SKYL_ITEM_CHRONO, 3, &t), 0);
  }
  ASSERT_EQ(dev->SetOption(72, 0x1FF, 3), 0);
  EXPECT_EQ(BuildChronoImage(*dev, buffer.data(), 3, nullptr), 0);
  EXPECT_EQ(ImageAllocation(buffer.data()), 1024u);
  // 17 + 5 * 201 = 1022, which leaves two bytes of the 1024 allocated.
  EXPECT_EQ(ImageLength(buffer.data()), 1022u);
  // Byte 11 drops from 11 to 8 as three records are used, while byte 12 stays at 11. The start
  // record opens with day 05, the month 7 in the low half of 67, and year 03.
  EXPECT_EQ(hex(buffer.data(), 32),
            "00 04 FE 03 0C 0B 00 05 FF 00 01 08 0B 03 00 03 00 "
            "05 67 03 02 02 00 10 00 00 01 00 18 00 00 02");

  // Records beyond the 201 that 1022 bytes hold are left out.
  ASSERT_EQ(dev->SetOption(62, 200, 4), 0);
  for (int i = 0; i < 250; ++i) {
    ChronoItem t{};
    t.sort1 = uint16_t(i);
    t.kind = 2;
    ASSERT_EQ(dev->AddItem(SKYL_ITEM_CHRONO, 4, &t), 0);
  }
  // Wipes the previous image, so the zero expected at byte 1022 has to come from this build.
  buffer.assign(kImageBufferSize, 0xEE);
  EXPECT_EQ(BuildChronoImage(*dev, buffer.data(), 4, nullptr), 0);
  EXPECT_EQ(buffer[13], 201);
  EXPECT_EQ(buffer[9], 12);
  EXPECT_EQ(buffer[1022], 0) << "nothing written past the image";
}

TEST_F(Images, Schedule) {
  ScheduleItem s{};
  s.key = 1;
  s.text1 = "A";
  s.text2 = "B";
  s.text3 = "C";
  s.kind = 1;
  s.date = 36585.0;
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_SCHEDULE, 0, &s), 0);
  // The second item reuses the key and the first two texts, so both items belong under one
  // heading.
  s.kind = 0;
  s.date = 36585.75;
  s.text3 = "";
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_SCHEDULE, 0, &s), 0);
  EXPECT_EQ(BuildScheduleImage(*dev, buffer.data(), 0, nullptr), 0);
  // A and B appear once, followed by two entries at offsets 4 and 13. The first entry is 9 bytes
  // long, at 00:00; the second is at 18:00, and its empty text still has length 1 for the end byte
  // 68.
  EXPECT_EQ(
      image(),
      "40 00 3C 00 16 01 00 01 02 F9 02 FA 0E 0C 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 02 00 "
      "1F 00 1F 00 05 02 00 02 0B 68 04 00 0D 00 "
      "00 00 29 02 00 02 02 0D 68 "
      "00 18 29 02 00 02 01 68");
}

TEST_F(Images, UploadRoundTripsAndBadImages) {
  for (auto [key, marked] : {std::pair{7, 1}, {8, 0}}) {
    NoteItem n{};
    n.key = uint16_t(key);
    n.text = "memo";
    n.flag = 1;
    n.marked = uint8_t(marked);
    ASSERT_EQ(dev->AddItem(SKYL_ITEM_NOTE, 0, &n), 0);
  }
  ASSERT_EQ(BuildNoteImage(*dev, buffer.data(), 0, nullptr), 0);
  std::vector<uint8_t> note_image(buffer.begin(), buffer.begin() + ImageLength(buffer.data()));
  // Each parse goes to a slot not used before in this test for that item type, so the sizes below
  // count just what that parse added.
  EXPECT_EQ(ParseNoteUpload(*dev, note_image.data(), uint32_t(note_image.size()), 5), 0);
  NoteItem back{};
  ASSERT_EQ(dev->GetItem(SKYL_ITEM_NOTE, 5, &back, 0), 0);
  EXPECT_EQ(back.key, 7);
  EXPECT_STREQ(back.text, "memo    ");
  EXPECT_EQ(dev->items.slots[5].notes.size(), 2u);

  // An entry whose flags bit 0 is clear ends the parse; so does a text past the end.
  std::vector<uint8_t> cleared = note_image;
  // Header 15, first entry 17, then byte 5 of the second entry, its flags. The first note must
  // survive.
  cleared[15 + 17 + 5] = 0;
  EXPECT_EQ(ParseNoteUpload(*dev, cleared.data(), uint32_t(cleared.size()), 6), 0);
  EXPECT_EQ(dev->items.slots[6].notes.size(), 1u);
  std::vector<uint8_t> overlong = note_image;
  // Byte 4 of an entry is its text length; 200 runs far beyond this 49-byte image.
  overlong[15 + 17 + 4] = 200;
  EXPECT_EQ(ParseNoteUpload(*dev, overlong.data(), uint32_t(overlong.size()), 7), 0);
  EXPECT_EQ(dev->items.slots[7].notes.size(), 1u);
  std::vector<uint8_t> empty_text =
      bytes_of("40 00 17 00 0A 01 00 00 00 0F 00 0F 00 00 00 00 00 00 00 00 01 05 00");
  EXPECT_EQ(ParseNoteUpload(*dev, empty_text.data(), uint32_t(empty_text.size()), 8), 0);
  ASSERT_EQ(dev->GetItem(SKYL_ITEM_NOTE, 8, &back, 0), 0);
  EXPECT_EQ(back.key, 5);
  // A stored length of 0 still reads back as eight blanks.
  EXPECT_STREQ(back.text, "        ");
  // Ten bytes do not cover the 15-byte header. The parser still returns 0 and adds nothing, so a
  // zero result does not prove that items arrived.
  EXPECT_EQ(ParseNoteUpload(*dev, empty_text.data(), 10, 9), 0);
  EXPECT_TRUE(dev->items.slots[9].notes.empty());

  AlarmItem a{};
  a.key = 3;
  a.text = "Up";
  a.byte1 = 3;
  a.byte2 = 4;
  a.time1 = 6;
  a.time2 = 15;
  a.marked = 1;
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_ALARM, 0, &a), 0);
  ASSERT_EQ(BuildAlarmImage(*dev, buffer.data(), 0, nullptr), 0);
  std::vector<uint8_t> alarm_image(buffer.begin(), buffer.begin() + ImageLength(buffer.data()));
  alarm_image[15 + 5] |= 4;  // the watch marks it
  EXPECT_EQ(ParseAlarmUpload(*dev, alarm_image.data(), uint32_t(alarm_image.size()), 1), 0);
  AlarmItem ab{};
  ASSERT_EQ(dev->GetItem(SKYL_ITEM_ALARM, 1, &ab, 0), 0);
  EXPECT_EQ(ab.key, 3);
  // The flags byte reads 7 by now. The parser takes bit 2 out as marked and gives back the
  // remaining 3.
  EXPECT_EQ(ab.byte1, 3u);
  EXPECT_EQ(ab.byte2, 4u);
  EXPECT_EQ(ab.time1, 6);
  EXPECT_EQ(ab.time2, 15);
  EXPECT_EQ(dev->items.slots[1].alarms[0].marked, 1);

  ApptItem p{};
  p.key = 9;
  p.text = "Go";
  p.byte1 = 1;
  p.byte2 = 2;
  p.byte3 = 3;
  // The last minute of a leap year. Seconds are 0 because the image keeps hours and minutes only,
  // and the dates are compared for exact equality below.
  DateFromFields(2024, 12, 31, 23, 59, 0, &p.date);
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_APPT, 0, &p), 0);
  ASSERT_EQ(BuildApptImage(*dev, buffer.data(), 0, nullptr), 0);
  EXPECT_EQ(ParseApptUpload(*dev, buffer.data(), ImageLength(buffer.data()), 2), 0);
  ApptItem pb{};
  ASSERT_EQ(dev->GetItem(SKYL_ITEM_APPT, 2, &pb, 0), 0);
  EXPECT_EQ(pb.key, 9);
  EXPECT_EQ(pb.date, p.date);
  EXPECT_EQ(pb.byte2, 2u);
  EXPECT_EQ(pb.byte3, 3u);

  // A chronograph image: a start record (flag bit 2 in the byte after it) and two laps.
  std::vector<uint8_t> chrono = bytes_of(
      "00 04 FE 03 0C 0B 00 05 00 00 01 08 0B 03 00 03 00 05 67 03 02 02 04 10 00 00 01 00 18 00 "
      "00 02");
  EXPECT_EQ(ParseChronoUpload(*dev, chrono.data(), uint32_t(chrono.size()), 0), 0);
  std::vector<ChronoEntry> &list = dev->items.slots[0].chrono;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, 1);
  EXPECT_EQ(list[0].date, 37807.0);
  EXPECT_EQ(list[0].value, 2);
  EXPECT_EQ(list[0].flag, 1);
  EXPECT_EQ(list[2].seconds, 18);
  EXPECT_EQ(list[2].lap, 2);
  EXPECT_EQ(list[2].flag, 1);
  // The number of records is byte 12 less byte 11: 11 - 8 = 3 before, and 0 once they are equal.
  chrono[12] = chrono[11];
  EXPECT_EQ(ParseChronoUpload(*dev, chrono.data(), uint32_t(chrono.size()), 1), 0);
  EXPECT_TRUE(dev->items.slots[1].chrono.empty());
  // Now 255 - 8 = 247 records are claimed, but the 32 bytes passed in hold three.
  chrono[12] = 0xFF;
  EXPECT_EQ(ParseChronoUpload(*dev, chrono.data(), uint32_t(chrono.size()), 2), 0);
  EXPECT_EQ(dev->items.slots[2].chrono.size(), 3u) << "records past the image are not read";
}

TEST_F(Images, LastDownloadRecordAndIncrementalCheck) {
  const char *ini = config.ini_path.c_str();
  const char *section = "Corvane Skyloom USB";
  timer(0, 1, "T", 0, 1, 0);
  ASSERT_EQ(dev->AddApp(3, 0, 0, "Timer"), 0);
  // The image file has to exist before LoadLastDownload, which reads timer0 from the DB directory
  // to fill in the first record.
  ASSERT_EQ(BuildTimerImage(*dev, buffer.data(), 0, "timer0"), 0);
  IniWriteString(ini, section, "APP0", "3,0,64,21,0,0,1088,timer0,");
  IniWriteString(ini, section, "APP1", "5,1,64,15,0,0,1152,../x,");
  IniWriteString(ini, section, "APP13", "7,13,0,0,0,0,0,,");
  EXPECT_EQ(LoadLastDownload(*dev), 0);
  EXPECT_EQ(dev->last_download[0].type, 3);
  EXPECT_EQ(dev->last_download[0].database_size, 64u) << "the size read from the file";
  ASSERT_TRUE(dev->last_download[0].database);
  EXPECT_EQ(dev->last_download[0].bank1_address, 1088u);
  EXPECT_FALSE(dev->last_download[1].database) << "a name that is not plain loads no image";
  EXPECT_EQ(dev->last_download[1].database_size, 0u);
  EXPECT_EQ(dev->last_download[13].type, 7) << "TotalApps missing: all 14 slots read";

  // An empty upload file is planted here so that the stat near the end can show it has been
  // removed.
  std::FILE *up = std::fopen((dir + "DB/upnote0.bin").c_str(), "wb");
  std::fclose(up);
  EXPECT_EQ(CheckIncremental(*dev), 0);
  EXPECT_EQ(dev->incremental, 1);
  // With no periodic task on the device and none saved, nothing counts as changed.
  EXPECT_EQ(ComparePeriodicTask(*dev), 0);
  EXPECT_EQ(dev->task_changed, 0);
  uint8_t task[] = {1, 2, 3};
  ASSERT_EQ(dev->AddPeriodicTask(3, task), 0);
  EXPECT_EQ(ComparePeriodicTask(*dev), 0);
  EXPECT_EQ(dev->task_changed, 1) << "no pertask0.bin";
  EXPECT_EQ(dev->code_rewrite, 1);

  IniWriteString(ini, section, "TotalApps", "1");
  EXPECT_EQ(LoadLastDownload(*dev), 0);
  // Loading again resets slots past TotalApps, so the type 7 read earlier is gone.
  EXPECT_EQ(dev->last_download[13].type, 0);
  // Seven timers need 8 + 7 * 13 = 99 bytes, more than the 64 allocated at the last download.
  for (uint16_t key = 2; key < 8; ++key) timer(0, key, "T", 0, 1, 0);
  EXPECT_EQ(CheckIncremental(*dev), 0);
  EXPECT_EQ(dev->incremental, 0) << "the timer database outgrew its allocation";
  struct stat st;
  EXPECT_NE(stat((dir + "DB/upnote0.bin").c_str(), &st), 0);
  FreeLastDownload(*dev);
  EXPECT_FALSE(dev->last_download[0].database);
  EXPECT_EQ(dev->last_download[0].type, 0);
}

// Image names become part of a file path, so separators, dots, spaces and the empty name are
// refused, while letters, digits and underscores pass.
TEST(ImageNames, OnlyPlainNamesAreJoined) {
  for (const char *good : {"timer0", "Up_Note1", "A"}) EXPECT_TRUE(IsPlainImageName(good)) << good;
  for (const char *bad : {"", "../x", "/etc/passwd", "a.b", "a b", "x\\y"})
    EXPECT_FALSE(IsPlainImageName(bad)) << bad;
}

}  // namespace
