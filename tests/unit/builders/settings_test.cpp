// builder.ini reading and writing, and the number rules behind it.
#include "bld_settings.h"
#include "bld_text.h"
#include "builders_fixture.h"

// Covers how builder.ini becomes settings and how settings become the file again, with the number
// and code page helpers used on the way. Loading a window reads the file if it exists and
// otherwise writes one with defaults. Storing options changes the file, while taking them over
// changes the settings in memory; these are separate calls, so the two can differ.
TEST(BuilderSettingsParse, KeysValuesAndNumbers) {
  struct Case {
    const char *text;
    const char *bin;
    const char *assembler;
    int states;
    const char *version;
  };
  // Keys match in either case and a repeated key takes the last value. A comma ends a field unless
  // quotes enclose the whole of it, key included; a quote after the equals sign is ordinary text.
  // STATES is rounded and limited to 16 bits, so 99999 gives 32767. VERSION keeps its leading
  // number: "abc" gives "0", a missing key gives an empty text.
  const Case cases[] = {
      {"BIN=/k\r\nASSEMBLER=/a\r\nSTATES=15\r\nVERSION=470018\r\n", "/k", "/a", 15, "470018"},
      {"states=9\nversion=12ab\nBIN=/k,old\n", "/k", "", 9, "12"},
      {"VERSION=0123\r\nSTATES=2.5", "", "", 2, "123"},
      {"STATES=3.5\rVERSION=abc\r", "", "", 4, "0"},
      {"STATES= -4\nVERSION=  7x\n", "", "", -4, "7"},
      {"\"BIN=c:\\k,it\"\nAssembler=/One/Case\n", "c:\\k,it", "/One/Case", 0, ""},
      {"BIN=\"c:\\k,it\"\n", "\"c:\\k", "", 0, ""},
      {"BIN=/first\nBIN=/second\nSTATES=99999\n", "/second", "", 32767, ""},
      {"junk line\nOTHER=1, BIN=/x\n", "/x", "", 0, ""},
  };
  for (const Case &c : cases) {
    BuilderSettings s = bld_settings_parse(c.text);
    EXPECT_EQ(s.BIN, c.bin) << c.text;
    EXPECT_EQ(s.ASSEMBLER, c.assembler) << c.text;
    EXPECT_EQ(s.STATES, c.states) << c.text;
    EXPECT_EQ(s.VERSION, c.version) << c.text;
  }
}

TEST(BuilderText, RoundingAndNumbers) {
  // Halves go to the even neighbour, which is why STATES=2.5 reads as 2 and STATES=3.5 as 4.
  EXPECT_EQ(bld_round_16(2.5), 2);
  EXPECT_EQ(bld_round_16(3.5), 4);
  EXPECT_EQ(bld_round_16(-2.5), -2);
  EXPECT_EQ(bld_round_16(2.6), 3);
  EXPECT_EQ(bld_round_16(-40000), -32768);
  // The blank stands in the place of a minus sign, so callers that compare or show this text must
  // expect it.
  EXPECT_EQ(bld_signed_text(900), " 900");
  EXPECT_EQ(bld_signed_text(-5), "-5");
  EXPECT_EQ(bld_leading_number("  12.75abc"), 12.75);
  EXPECT_EQ(bld_leading_number("x12"), 0);
  EXPECT_EQ(bld_last_three("18"), "18");
  EXPECT_EQ(bld_last_three("470018"), "018");
}

TEST(BuilderText, CodePage) {
  // Text is UTF-8 inside the program. A character without a place in the code page becomes "?", as
  // does an invalid byte, so the way back cannot restore it.
  EXPECT_EQ(bld_to_codepage("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"), "caf\xE9 \x80 ?");
  EXPECT_EQ(bld_from_codepage("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(bld_to_codepage("\xFF"), "?");
}

TEST_F(BuilderTest, MissingSettingsFileIsWrittenWithDefaults) {
  // SetUp loaded the window without a builder.ini.
  EXPECT_EQ(read(root + "/bin/builder.ini"),
            "BIN=" + root + "\r\nASSEMBLER=" + root + "\r\nSTATES=15\r\nVERSION=470018\r\n");
  EXPECT_EQ(w.settings.BIN, root);
  EXPECT_EQ(w.settings.STATES, 15);
  EXPECT_EQ(w.TextVersionRequired, "470018");
  EXPECT_EQ(w.status, "Ready");
}

TEST_F(BuilderTest, ExistingSettingsFileIsReadNotRewritten) {
  write(root + "/bin/builder.ini", "states=9\nversion=12ab\nBIN=/k,old\n");
  std::string error;
  ASSERT_TRUE(bld_window_load(w, BuilderKind::Dovel, root + "/bin/", error));
  EXPECT_EQ(w.settings.STATES, 9);
  EXPECT_EQ(w.settings.VERSION, "12");
  EXPECT_EQ(w.settings.BIN, "/k");
  // The root, four fixed groups and states 0 to 9 make 15 nodes.
  EXPECT_EQ(bld_tree_node_count(w.tree), 15);
  EXPECT_EQ(read(root + "/bin/builder.ini"), "states=9\nversion=12ab\nBIN=/k,old\n");
}

TEST_F(BuilderTest, OptionsStoreAndTakeOver) {
  std::string error;
  ASSERT_TRUE(bld_settings_store(root + "/bin/", " /kit ", "/asm", "9x", " 470020 ", error));
  EXPECT_EQ(read(root + "/bin/builder.ini"),
            "BIN=/kit\r\nASSEMBLER=/asm\r\nSTATES=9\r\nVERSION=470020\r\n");
  // Text without a leading number stores STATES as 0, and empty boxes are stored as empty values,
  // not replaced by defaults.
  ASSERT_TRUE(bld_settings_store(root + "/bin/", "", "", "ab", "", error));
  EXPECT_EQ(read(root + "/bin/builder.ini"), "BIN=\r\nASSEMBLER=\r\nSTATES=0\r\nVERSION=\r\n");
  bld_settings_take_over(w.settings, " /kit ", "/asm", "9", " 4700ab ");
  EXPECT_EQ(w.settings.BIN, "/kit");
  EXPECT_EQ(w.settings.STATES, 9);
  EXPECT_EQ(w.settings.VERSION, "4700ab");  // taken as typed
}

TEST_F(BuilderTest, UnwritableSettingsFileFallsBackToDefaults) {
  std::string error;
  BuilderWindow other;
  // The directory does not exist, so the defaults cannot be written. The load returns false and
  // names the file, yet the window is filled and usable.
  EXPECT_FALSE(bld_window_load(other, BuilderKind::Dovel, root + "/missing/bin/", error));
  EXPECT_NE(error.find("builder.ini"), std::string::npos);
  EXPECT_EQ(other.settings.STATES, 15);
  EXPECT_EQ(bld_tree_node_count(other.tree), 21);
}
