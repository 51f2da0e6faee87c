// Leaf services of the link library: dates, files, watch text, telephone
// numbers, image-folder clearing and INI files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fyrn_date.h"
#include "fyrn_file.h"
#include "fyrn_folder.h"
#include "fyrn_ini.h"
#include "fyrn_phone.h"
#include "fyrn_simulator.h"
#include "fyrn_text.h"

namespace {

// The cast makes a negative n a huge size, so callers pass a length that the tested call has
// really set.
std::string hex(const uint8_t *b, int n) { return SimHex(b, static_cast<size_t>(n)); }

// A file that can't be opened gives an empty string, the same as an empty file. Binary mode keeps
// CR and LF apart, which the INI tests compare.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Replaces whatever the file held. The stream closes on return, so the text is on disk before the
// code under test opens the file.
void spit(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A fresh temporary folder per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  // mkdtemp writes the unique name over the six X's, so the template has to be a writable array
  // and not a literal.
  void SetUp() override {
    char tmpl[] = "/tmp/fyrnutilXXXXXX";
    dir = mkdtemp(tmpl);
  }
  // rm -rf removes symbolic links as links, so the ones a test makes into the folder do no harm
  // here.
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  std::string path(const char *name) const { return dir + "/" + name; }
  std::string dir;
};

// When answer is 0 the date column is a filler: the test then expects the output to be untouched.
struct DateCase {
  int year, month, day, hour, minute, second;
  int answer;
  double date;
};

// Day 0 is 30 December 1899. The whole part counts days from it and the size of the fraction is
// the time of day, also before day 0: 29 December at 6:00 is day -1 with a quarter day, written
// -1.25 and not -0.75. 1900 is no leap year and 2000 is one, hence their different answers for 29
// February.
TEST(Date, FromFields) {
  const DateCase cases[] = {
      {1899, 12, 30, 0, 0, 0, 1, 0.0},    {1900, 1, 1, 12, 0, 0, 1, 2.5},
      {2000, 2, 29, 0, 0, 0, 1, 36585.0}, {1900, 2, 29, 0, 0, 0, 0, 0},
      {2001, 2, 29, 0, 0, 0, 0, 0},       {1899, 12, 29, 6, 0, 0, 1, -1.25},
      {2000, 13, 1, 0, 0, 0, 0, 0},       {2000, 1, 1, 24, 0, 0, 0, 0},
      {10000, 1, 1, 0, 0, 0, 0, 0},       {9999, 12, 31, 0, 0, 0, 1, 2958465.0},
      {100, 1, 1, 0, 0, 0, 1, -657434.0}, {2000, 4, 31, 0, 0, 0, 0, 0},
  };
  for (const DateCase &c : cases) {
    // 77.0 is a marker that no row yields, so a refused date that still wrote its output would
    // show.
    double date = 77.0;
    EXPECT_EQ(DateFromFields(c.year, c.month, c.day, c.hour, c.minute, c.second, &date), c.answer)
        << c.year << "-" << c.month << "-" << c.day;
    EXPECT_DOUBLE_EQ(date, c.answer ? c.date : 77.0) << c.year << "-" << c.month << "-" << c.day;
  }
}

// Weekdays count from 1 for Sunday: 29 February 2000 was a Tuesday, so 3, and day 31 + 29 = 60 of
// its year. The value 0.99999999 is less than a second short of midnight and rounds up into the
// next day, carrying the day, weekday and day of year along.
TEST(Date, ToFields) {
  struct Case {
    double date;
    CalendarFields want;
  } cases[] = {
      {36585.0, {0, 0, 0, 29, 2, 2000, 3, 60}},
      {0.0, {0, 0, 0, 30, 12, 1899, 7, 364}},
      {-1.25, {0, 0, 6, 29, 12, 1899, 6, 363}},
      {0.99999999, {0, 0, 0, 31, 12, 1899, 1, 365}},
      {37807.5, {0, 0, 12, 5, 7, 2003, 7, 186}},
      {2958465.0, {0, 0, 0, 31, 12, 9999, 6, 365}},
      {-657434.0, {0, 0, 0, 1, 1, 100, 6, 1}},
      {36891.0 + (13 * 3600 + 14 * 60 + 15) / 86400.0, {15, 14, 13, 31, 12, 2000, 1, 366}},
  };
  for (const Case &c : cases) {
    CalendarFields f{};
    ASSERT_EQ(FieldsFromDate(c.date, &f), 1) << c.date;
    EXPECT_EQ(std::vector<int>({f.second, f.minute, f.hour, f.day, f.month, f.year, f.day_of_week,
                                f.day_of_year}),
              std::vector<int>({c.want.second, c.want.minute, c.want.hour, c.want.day, c.want.month,
                                c.want.year, c.want.day_of_week, c.want.day_of_year}))
        << c.date;
  }
  CalendarFields f{};
  // Both whole-day limits are accepted above, but half a day beyond either is refused, so the
  // range check applies to the number itself.
  EXPECT_EQ(FieldsFromDate(2958465.5, &f), 0);
  EXPECT_EQ(FieldsFromDate(-657434.5, &f), 0);
}

// Steps of 997 days cover the full range in 3627 dates; 997 is no multiple of 7, so the weekdays
// vary too. Whole days are exact in a double, which allows the plain equality.
TEST(Date, RoundTripOverManyDays) {
  for (int n = -657434; n <= 2958465; n += 997) {
    CalendarFields f{};
    ASSERT_EQ(FieldsFromDate(n, &f), 1);
    double back = 0;
    ASSERT_EQ(DateFromFields(f.year, f.month, f.day, 0, 0, 0, &back), 1);
    ASSERT_EQ(back, double(n));
  }
}

TEST_F(TempDir, LogLinesAndWholeFiles) {
  std::string log = path("packets.log");
  const uint8_t end_session[] = {0x03, 0x02, 0xFB};
  EXPECT_EQ(AppendHexLine(log.c_str(), end_session, 3), 1);
  EXPECT_EQ(AppendLogText(log.c_str(), "Send:"), 1);
  // Each byte is followed by a blank, the last one included, and then a newline. The text call
  // adds no newline of its own and appends to what is there.
  EXPECT_EQ(slurp(log), "03 02 FB \nSend:");
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  // A new log is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(AppendLogText(path("no/such/folder.log").c_str(), "x"), -1);

  std::string image = path("timer0.bin");
  // The old content is longer than the new, so a write that did not truncate would leave 97 x's
  // behind the three bytes.
  spit(image, std::string(100, 'x'));
  const uint8_t data[] = {1, 2, 3};
  EXPECT_EQ(WriteWholeFile(image.c_str(), data, 3), 1);
  EXPECT_EQ(slurp(image), std::string("\1\2\3"));
  uint8_t buffer[8] = {};
  // count carries the buffer's capacity in and the number of bytes read out: 8 becomes 3 here.
  size_t count = sizeof buffer;
  EXPECT_EQ(ReadWholeFile(image.c_str(), buffer, &count), 1);
  EXPECT_EQ(count, 3u);
  // With room for two of the three bytes the read still succeeds, so a full count does not tell
  // that the file was longer.
  count = 2;
  EXPECT_EQ(ReadWholeFile(image.c_str(), buffer, &count), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ReadWholeFile(path("missing.bin").c_str(), buffer, &count), -1);
  EXPECT_EQ(WriteWholeFile(path("no/such/x.bin").c_str(), data, 3), -1);
}

// Mode 1 ends the text with 68, mode 2 fills to the capacity with 0A, and mode 3 fills to eight
// bytes before the 68. Mode 4 starts each line with 82, folds case, keeps twelve characters of a
// line and fills with FF: fifteen letters at capacity 16 give 82, twelve codes and three FF. The
// capacity of modes 1 and 3 does not count the 68.
TEST(WatchText, Modes) {
  struct Case {
    const char *text;
    int capacity, mode;
    const char *bytes;
  } cases[] = {
      {"Hi", 9, 2, "12 93 0A 0A 0A 0A 0A 0A 0A"},
      {"Hi", 100, 3, "12 93 0A 0A 0A 0A 0A 0A 68"},
      {"Hi", 100, 1, "12 93 68"},
      {"Hello", 3, 1, "12 8F 96 68"},
      {"ABCDEFGHIJ", 9, 3, "0B 0C 0D 0E 0F 10 11 12 13 68"},
      {"", 2, 2, "0A 0A"},
      {"alarm clock", 27, 4,
       "82 0B 16 0B 1C 17 0A 0D 16 19 0D 15 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
      {"abcdefghijklmno", 16, 4, "82 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 FF FF FF"},
      {"ab\ncd", 8, 4, "82 0B 0C 82 0D 0E FF FF"},
      {"", 4, 4, "FF FF FF FF"},
      {"\x01\xE9~", 3, 2, "31 8F 44"},
  };
  for (const Case &c : cases) {
    // Larger than the biggest capacity, 100, plus the end byte that some modes add.
    uint8_t out[128];
    int length = -1;
    EXPECT_EQ(ToWatchText(out, c.text, c.capacity, &length, c.mode), 0);
    EXPECT_EQ(hex(out, length), c.bytes) << c.text << " mode " << c.mode;
  }
}

// The byte 68 turns into a blank and does not stop the conversion; FF comes out as a hyphen, like
// 31.
TEST(WatchText, BackToAsciiWidthsAndTrim) {
  const uint8_t watch[] = {0x12, 0x93, 0x0A, 0x31, 0x68, 0xFF};
  char text[8];
  FromWatchText(text, watch, sizeof watch);
  EXPECT_STREQ(text, "Hi - -");
  struct {
    const char *text;
    int width;
  } widths[] = {{"11", 9}, {"", 0}, {".", 1}, {"Il", 7}, {"mw", 11}, {"a b", 12}};
  for (auto &w : widths) EXPECT_EQ(TextWidth(w.text), w.width) << w.text;
  char t[] = "  \t 555 1234 \r\n";
  // The result is the number of characters removed, four in front and three behind, not the length
  // left, which is 8.
  EXPECT_EQ(TrimText(t), 7);
  EXPECT_STREQ(t, "555 1234");
}

TEST(Phone, SplitNormalizeFitPack) {
  std::string number = "(555) 123-4567 ext. 89", rest;
  // The split drops the "ext" and the blank before it; what follows the marker goes to rest
  // unchanged.
  EXPECT_EQ(SplitPhone(number, rest), 1);
  EXPECT_EQ(number, "(555) 123-4567");
  EXPECT_EQ(rest, ". 89");
  NormalizePhone(number);
  EXPECT_EQ(number, "555 123-4567");

  // Letters become keypad digits, so CALL gives 2255. Runs of blanks shrink to one, while repeated
  // hyphens stay.
  struct {
    const char *in, *out;
  } normal[] = {{"CALL-ABC", "2255-222"},
                {"+1 (800) FLOWERS", "+1 800 3569377"},
                {"12--3  4", "12--3 4"},
                {"#*!?", ""}};
  for (auto &c : normal) {
    std::string n = c.in;
    NormalizePhone(n);
    EXPECT_EQ(n, c.out) << c.in;
  }
  std::string plain = "555-1234";
  EXPECT_EQ(SplitPhone(plain, rest), 0);

  // Blanks are dropped and the number is right-aligned to 13 places, hyphens not counted: seven
  // digits get six blanks. Nineteen digits leave the last six as overflow. Where the number fits,
  // the given overflow is kept.
  struct {
    const char *number, *overflow;
    int continued;
    const char *out, *out_overflow;
  } fit[] = {
      {"555-1234", "", 0, "      555-1234", ""},
      {"555 123-4567", "", 0, "   555123-4567", ""},
      {"0123456789012345678", "", 0, "0123456789012", "345678"},
      {"555-1234", "89", 0, "      555-1234", "89"},
  };
  for (auto &c : fit) {
    std::string p = c.number, o = c.overflow;
    FitPhone(p, o, c.continued);
    EXPECT_EQ(p, c.out) << c.number;
    EXPECT_EQ(o, c.out_overflow) << c.number;
  }

  // Seven bytes hold fourteen half-byte codes. Digits stand for themselves, the hyphen is B, and A
  // fills the rest.
  uint8_t packed[7];
  PackPhone("555-1234", packed);
  EXPECT_EQ(hex(packed, 7), "55 5B 12 34 AA AA AA");
  // Five signs and the digits 0 to 8 use up the fourteen places, so the trailing 9s are dropped.
  // The x shares the code A with the filler.
  PackPhone("+*#.x0123456789999", packed);
  EXPECT_EQ(hex(packed, 7), "DE FC A0 12 34 56 78");
}

TEST_F(TempDir, ImageFolderClearing) {
  // The names cover an upper-case extension, a file that is not an image, and "bin", which lacks
  // the dot and so must survive.
  for (const char *name : {"timer0.bin", "UPNOTE0.BIN", "upalarm1.bin", "keep.txt", "bin"})
    spit(path(name), "x");
  ASSERT_EQ(symlink(path("keep.txt").c_str(), path("link.bin").c_str()), 0);
  EXPECT_EQ(FileExists(path("keep.txt").c_str()), 1);
  EXPECT_EQ(FileExists(path("gone.txt").c_str()), 0);
  EXPECT_EQ(IsDirectory(dir.c_str()), 1);
  EXPECT_EQ(IsDirectory(path("keep.txt").c_str()), 0);

  // The narrower deletion runs first; after the full one, timer0.bin could no longer show that it
  // had been spared.
  DeleteUploadImages(dir.c_str());
  EXPECT_EQ(FileExists(path("UPNOTE0.BIN").c_str()), 0);
  EXPECT_EQ(FileExists(path("upalarm1.bin").c_str()), 0);
  EXPECT_EQ(FileExists(path("timer0.bin").c_str()), 1);
  DeleteAllImages(dir.c_str());
  EXPECT_EQ(FileExists(path("timer0.bin").c_str()), 0);
  EXPECT_EQ(FileExists(path("keep.txt").c_str()), 1);
  EXPECT_EQ(FileExists(path("bin").c_str()), 1);
  struct stat st;
  // lstat looks at the link itself, so this holds whatever became of its target.
  EXPECT_EQ(lstat(path("link.bin").c_str(), &st), 0) << "links are never deleted";

  // An image folder that is a link is left alone.
  mkdir(path("real").c_str(), 0700);
  // The name a.bin fits the deletion rule, so its survival shows that the linked folder was not
  // entered.
  spit(path("real/a.bin"), "x");
  ASSERT_EQ(symlink(path("real").c_str(), path("DB").c_str()), 0);
  DeleteAllImages(path("DB").c_str());
  EXPECT_EQ(FileExists(path("real/a.bin").c_str()), 1);
}

// The text mixes CR LF, lone CR and lone LF as line ends. Section and key match without regard to
// case, blanks around a value and its quotes are dropped, and max counts characters: 4 gives
// "/tmp". A key with nothing after the "=" yields an empty string, not the default.
TEST_F(TempDir, IniReads) {
  std::string ini = path("fyrn.ini");
  spit(ini,
       "; settings\r\n[debug]\r\n  packetpause = 12abc \r\nPacketOutPath = \"/tmp/logs\" \rEmpty=\n"
       "[Corvane Skyloom USB]\nSessionID=20031201123456789\nNeg=-4\n");
  struct {
    const char *section, *key;
    size_t max;
    const char *want;
  } strings[] = {
      {"Debug", "PacketOutPath", 259, "/tmp/logs"},
      {"DEBUG", "packetoutpath", 4, "/tmp"},
      {"Debug", "Empty", 259, ""},
      {"Debug", "Missing", 259, "dflt"},
      {"Nowhere", "PacketPause", 259, "dflt"},
      {"Corvane Skyloom USB", "SessionID", 16, "2003120112345678"},
  };
  for (auto &c : strings)
    EXPECT_EQ(IniGetString(ini.c_str(), c.section, c.key, "dflt", c.max), c.want) << c.key;
  // Leading digits count and the rest is ignored, so "12abc" is 12. A key that exists without
  // digits gives 0; the default is for a missing key or file.
  EXPECT_EQ(IniGetInt(ini.c_str(), "Debug", "PacketPause", 7), 12);
  EXPECT_EQ(IniGetInt(ini.c_str(), "Debug", "PacketOutPath", 7), 0);
  EXPECT_EQ(IniGetInt(ini.c_str(), "Debug", "InterpacketDelay", 7), 7);
  EXPECT_EQ(IniGetInt(ini.c_str(), "corvane skyloom usb", "Neg", 7), -4);
  EXPECT_EQ(IniGetInt(path("none.ini").c_str(), "Debug", "PacketPause", 3), 3);
  EXPECT_EQ(IniGetString(path("none.ini").c_str(), "Debug", "PacketOutPath", "", 259), "");
}

// The file is rewritten with CR LF throughout. A replaced key stays in its place but takes the
// caller's spelling, while the section header keeps its own. A new key goes before the blank line
// that ends its section, and a last line without a newline gets one before a new section follows.
TEST_F(TempDir, IniWrites) {
  std::string ini = path("fyrn.ini");
  struct {
    const char *before, *section, *key, *value, *after;
  } cases[] = {
      {"", "System", "Device", "1", "[System]\r\nDevice=1\r\n"},
      {"; c\n[A]\nx=1\n\n[System]\nDevice=2\nOther=3\n", "system", "DEVICE", "1",
       "; c\r\n[A]\r\nx=1\r\n\r\n[System]\r\nDEVICE=1\r\nOther=3\r\n"},
      {"[A]\nx=1\n\n[B]\ny=2\n", "a", "z", "", "[A]\r\nx=1\r\nz=\r\n\r\n[B]\r\ny=2\r\n"},
      {"[A]\nx=1", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
  };
  for (auto &c : cases) {
    // An empty "before" stands for no file at all, so the write has to create it.
    if (*c.before)
      spit(ini, c.before);
    else
      unlink(ini.c_str());
    EXPECT_TRUE(IniWriteString(ini.c_str(), c.section, c.key, c.value));
    EXPECT_EQ(slurp(ini), c.after) << c.before;
  }
  EXPECT_FALSE(IniWriteString(path("no/such/fyrn.ini").c_str(), "A", "x", "1"));
}

}  // namespace
