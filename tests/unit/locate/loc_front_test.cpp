// The locator's front end: its message table and filter, option words, the
// sub-options of the formats and the argument filter of the start-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ld_msg.h"
#include "loc_fixture.h"
#include "loc_format.h"
#include "loc_msg.h"
#include "loc_options.h"
#include "loc_state.h"
#include "loc_var.h"

namespace {

// Feeds messages and option words to the front end and checks the settings, counters and captured
// text they leave behind. Options and messages meet in the global loc_settings(): a word such as
// "w5" changes the level that later messages are filtered by, and a bad word shows up as a counted
// W122. The base fixture saves and restores those settings; the format settings are separate and
// are put back to their defaults here before each test. Tests that loop over cases reset the
// fields they check, because nothing else clears them between rows.
class LocFront : public LocMessageCapture {
 protected:
  void SetUp() override {
    LocMessageCapture::SetUp();
    loc_format_settings() = FormatSettings();
  }
};

TEST_F(LocFront, TableIsOrderedByKindAndNumber) {
  const MessageRecord *table = loc_message_table();
  for (int i = 1; i < LOC_MESSAGE_COUNT; ++i) {
    // Strictly ascending by kind, then by number within a kind, so a duplicate row fails as well.
    bool ordered = table[i - 1].kind < table[i].kind ||
                   (table[i - 1].kind == table[i].kind && table[i - 1].number < table[i].number);
    EXPECT_TRUE(ordered) << "row " << i;
  }
  // The table holds one row more than LOC_MESSAGE_COUNT; its kind of 0 marks the end.
  EXPECT_EQ(table[LOC_MESSAGE_COUNT].kind, 0);
  EXPECT_EQ(loc_message_find('W', 122), LOC_W122_ILLEGAL_OPTION_H);
  EXPECT_EQ(loc_message_find('F', 406), LOC_F406_ILLEGAL_OBJECT_UNKNOWN);
}

TEST_F(LocFront, WarningLevelAndSuppression) {
  LocSettings &s = loc_settings();
  s.warning_level = 2;
  loc_message(LOC_W108_OBJECT_NAME_DIFFERS, "m");  // level 6: filtered
  loc_message(LOC_W125_COPY_TABLE_NOT);            // level 8: filtered
  EXPECT_EQ(s.warning_count, 0);
  // W122 has level 2, equal to the limit, so it passes and is counted; filtered messages leave the
  // count alone.
  loc_message(LOC_W122_ILLEGAL_OPTION_H, "c");
  EXPECT_EQ(s.warning_count, 1);
  EXPECT_EQ(loc_suppress_warning(140), 1);
  EXPECT_EQ(loc_suppress_warning(400), 0);  // F400 is not a warning
  // The limit goes up so that the count staying at 1 is owed to the suppression of 140 and not to
  // the level.
  s.warning_level = 8;
  loc_message(LOC_W140_FILE_NOT_FOUND, "x");
  EXPECT_EQ(s.warning_count, 1);
  // V003 shows without -v; the level-1 V messages do not.
  loc_message(LOC_V002_STARTING_PASS, 1);
  loc_message(LOC_V003_ABORT);
  // The expected text includes the trailing blanks, so the padding of messages is checked too.
  EXPECT_EQ(printed(),
            "vorn W122 (2): Illegal option: c (-H or -? for help)                      \n"
            "vorn V003 (0): Abort !                                                    \n");
}

TEST_F(LocFront, ErrorsRaiseTheState) {
  loc_message(LOC_E207_CANNOT_OPEN, "x");
  EXPECT_EQ(loc_settings().state, LOC_STATE_ERRORS);
  EXPECT_EQ(loc_settings().error_count, 1);
}

TEST_F(LocFront, UnresolvedListHeaders) {
  LocInput a{}, b{};
  char na[] = "a.out", nb[] = "b.out";
  a.name = na;
  b.name = nb;
  loc_settings().current = &a;
  // The first entry prints the header and makes a.out the owner of the list.
  loc_list_unresolved("one");
  loc_list_unresolved("two");
  loc_settings().current = &b;
  loc_list_unresolved("three");  // the list goes on: no header of its own
  loc_message(LOC_W122_ILLEGAL_OPTION_H, "c");
  // This header names b.out and makes it the owner, which is why "five" below gets none.
  loc_list_unresolved("four");  // after a warning, another input than the owner: header
  loc_message(LOC_W122_ILLEGAL_OPTION_H, "c");
  loc_list_unresolved("five");  // same owner after a warning: no header
  std::string text = printed();
  size_t headers = 0;
  for (size_t at = text.find("E238"); at != std::string::npos; at = text.find("E238", at + 1))
    ++headers;
  // One header for "one" and one for "four"; a change of input alone or a warning alone does not
  // print another.
  EXPECT_EQ(headers, 2u);
  EXPECT_NE(text.find("vorn E238 (0) b.out: Found unresolved external(s):"), std::string::npos);
  EXPECT_NE(text.find("\n           two\n"), std::string::npos);  // indent = 4 + 7
}

TEST_F(LocFront, WarningLevelOptions) {
  // A level word can only lower the limit: w5 after w3 leaves 3, but after w8 gives 5. The number
  // 125 names a warning and suppresses it without touching the level, while -2, 230 and a bare w
  // are refused with W122.
  struct Case {
    std::vector<const char *> words;
    int level;
    int w122;
  } cases[] = {
      {{"w3", "w5"}, 3, 0}, {{"w8", "w5"}, 5, 0}, {{"w-2"}, 8, 1},
      {{"w125"}, 8, 0},     {{"w230"}, 8, 1},     {{"w"}, 8, 1},
  };
  for (const Case &c : cases) {
    // Settings carry over from row to row; starting at 8 also lets W122 through to be counted.
    loc_settings().warning_level = 8;
    loc_settings().warning_count = 0;
    for (const char *w : c.words) loc_parse_options(w);
    EXPECT_EQ(loc_settings().warning_level, c.level) << c.words[0];
    EXPECT_EQ(loc_settings().warning_count, c.w122) << c.words[0];
  }
  // The suppression made by the "w125" row outlasts the resets of level and count in the loop.
  EXPECT_EQ(loc_warning_enabled(LOC_W125_COPY_TABLE_NOT), 0);
}

TEST_F(LocFront, OptionLetters) {
  LocSettings &s = loc_settings();
  // Letters can share a word, but S takes all that follows it as the name of a space.
  loc_parse_options("vSdata");
  EXPECT_EQ(s.verbose, 1);
  ASSERT_EQ(s.spaces.size(), 1u);
  EXPECT_EQ(s.spaces[0], "data");
  loc_parse_options("M200");
  EXPECT_TRUE(s.map_wanted);
  EXPECT_EQ(s.map_width, 200);
  // The smaller width does not replace 200, and the letters after the digits are still read as
  // options.
  loc_parse_options("M100ep");
  EXPECT_EQ(s.map_width, 200);
  EXPECT_TRUE(s.remove_after_errors);
  EXPECT_TRUE(s.proposal);
  loc_parse_options("errs");
  EXPECT_TRUE(s.error_file_wanted);
  EXPECT_EQ(s.debug_selection, LOC_DEBUG_STRIP_REQUESTED);
  loc_parse_options("oa.abs");
  // The first output name stays; the second only brings the warning.
  loc_parse_options("ob.abs");
  EXPECT_STREQ(s.output_name, "a.abs");
  // Freed here because TearDown overwrites the settings and would lose the pointer.
  std::free(s.output_name);
  EXPECT_NE(printed().find("W111 (6): Two -o options, output name will be a.abs"),
            std::string::npos);
}

TEST_F(LocFront, FormatChoiceAndSubOptions) {
  LocSettings &s = loc_settings();
  // The digit picks the format and the rest goes to its sub-options: b32 sets the record size, and
  // S1 selects records with two address bytes.
  loc_parse_options("f2b32S1");
  EXPECT_EQ(s.format, 2);
  EXPECT_EQ(s.record_bytes, 32);
  EXPECT_EQ(loc_format_settings().srec_address_bytes, 2);
  EXPECT_STREQ(s.default_output, "a.sre");

  // Sizes for format 1 show the rules: 200 is cut to 127 with a warning, -5 falls back to the
  // default of 124 silently, and 0x20 is read as hexadecimal 32. An unknown letter warns and
  // leaves the default.
  struct Case {
    int format;
    const char *text;
    int record_bytes;
    const char *warning;  // expected in the output, or nullptr
  } cases[] = {
      {1, "", 124, nullptr},
      {1, "b200", 127, "W100 (2): Maximum buffer size for IEEE 695 is 127 (Adjusted)"},
      {1, "b-5", 124, nullptr},
      {1, "b0x20", 32, nullptr},
      {1, "q", 124, "W121 (2): Ignored illegal sub-option 'q' for IEEE 695"},
      {2, "", 32, nullptr},
      {2, "b16u", 16, nullptr},
      {3, "csa", 32, "W145 (3): Conflicting output options c (chip level) and s"},
      {0, "z", 1024, "W121 (2): Ignored illegal sub-option 'z' for YOLM 695"},
  };
  for (const Case &c : cases) {
    // Cleared so that an expected default must come from this call and not from an earlier row.
    s.record_bytes = 0;
    // The captured text keeps growing, so only what this row adds is compared.
    size_t before = printed().size();
    loc_output_format(c.format)->suboptions(c.text);
    EXPECT_EQ(s.record_bytes, c.record_bytes) << c.format << c.text;
    std::string added = printed().substr(before);
    if (c.warning)
      EXPECT_NE(added.find(c.warning), std::string::npos) << added;
    else
      EXPECT_EQ(added, "") << c.format << c.text;
  }
  // Looks at what the rows above left behind, among them "csa" with its conflicting c and s.
  EXPECT_FALSE(loc_format_settings().hex_start_record);
  EXPECT_EQ(loc_output_format(4), nullptr);
  EXPECT_STREQ(loc_output_format(2)->open_mode, "w");
  EXPECT_STREQ(loc_output_format(1)->open_mode, "wb");
}

TEST_F(LocFront, ArgumentFilterKeepsFormatWords) {
  // The digit after -f decides: 0, 2 and 4 are kept as format words, 5 is not. -f4 passes here
  // although loc_output_format has no entry for 4.
  struct Case {
    const char *word;
    int result;
  } cases[] = {{"-f2b32", 1}, {"-f0", 1}, {"-f4", 1}, {"-f5", 0}, {"-fcmd", 0}, {"-o", 0}};
  for (const Case &c : cases) {
    // The filter gets the address of a local pointer, which it may change; the characters belong
    // to a literal and must not be written.
    char *word = const_cast<char *>(c.word);
    EXPECT_EQ(loc_argfile_filter(&word, nullptr), c.result) << c.word;
  }
}

TEST_F(LocFront, VariableTableKeepsTheFirstRecord) {
  MUFOM *a = i3e_i_by_name("shared_public", nullptr), *b = i3e_mufom_new();
  EXPECT_EQ(loc_var_get('I', 40, a), a);
  // The slot is already taken by a, so b is not stored and the test has to release it itself at
  // the end.
  EXPECT_EQ(loc_var_get(0xC9, 40, b), a);  // 'I' and the byte 0xC9 name one letter
  EXPECT_EQ(loc_var(a)->table_letter, 0xC9);
  // 0x7FFFF is the highest index accepted; the next one yields null. With no record passed in, the
  // call supplies one.
  MUFOM *local = loc_var_get('N', 0x7FFFF, nullptr);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(loc_var_get('N', 0x80000, nullptr), nullptr);
  loc_release_variables();
  EXPECT_EQ(loc_var_find('I', 40), nullptr);
  EXPECT_EQ(loc_var(a)->table_letter, 0);  // records of the output live on
  EXPECT_EQ(i3e_var_find('I', a->index), a);
  i3e_mufom_release(b);
}

}  // namespace
