// Equate maker: splitting symbol-list lines, pieces of long lines, limits,
// output names and equate lines.
#include "sylbo_equ.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks each step from a symbol list to its equates with literal input and expected output. A
// line is cut into pieces, a piece is split into value and name, the symbols' lengths are checked
// and an equate is laid out. The output name is derived separately from the list's argument. The
// tests share no state, so they can run in any order.
TEST(SylboParse, WordsOfALine) {
  struct Case {
    const char *piece;
    SylboLineKind kind;
    const char *value, *name;
  } cases[] = {
      {"x0100 MAIN", SYLBO_LINE_SYMBOL, "0100", "MAIN"},
      {" \t\vx0100 MAIN rest of line", SYLBO_LINE_SYMBOL, "0100", "MAIN"},
      {"x0100\tMAIN NAME", SYLBO_LINE_SYMBOL, "0100\tMAIN", "NAME"},  // a tab does not separate
      {"x NAME", SYLBO_LINE_SYMBOL, "", "NAME"},
      {"?7 A\tB", SYLBO_LINE_SYMBOL, "7", "A\tB"},
      {"x1  TWO", SYLBO_LINE_SYMBOL, "1", "TWO"},
      {"", SYLBO_LINE_EMPTY, "", ""},
      {" \t ", SYLBO_LINE_EMPTY, "", ""},
      {"x0100", SYLBO_LINE_ONE_WORD, "", ""},
      {"x0100   ", SYLBO_LINE_ONE_WORD, "", ""},
  };
  for (const Case &c : cases) {
    SylboSymbol symbol;
    EXPECT_EQ(sylbo_parse_line(c.piece, &symbol), c.kind) << c.piece;
    // The empty strings in the other rows are placeholders; value and name count only for symbol
    // lines.
    if (c.kind != SYLBO_LINE_SYMBOL) continue;
    EXPECT_EQ(symbol.value, c.value) << c.piece;
    EXPECT_EQ(symbol.name, c.name) << c.piece;
  }
}

TEST(SylboRead, LongLinesComeInPiecesWithTheirLineNumbers) {
  // Three line endings in one text: CR LF, a lone CR and the end of the file. The middle line is
  // three characters over a piece, so it yields a full piece and "yyy".
  std::string text = "x1 A\r\n" + std::string(SYLBO_PIECE_MAX + 3, 'y') + "\rlast";
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::rewind(f);
  std::vector<std::pair<std::string, long>> pieces;
  ASSERT_TRUE(sylbo_read_pieces(f, &pieces));
  std::fclose(f);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], std::make_pair(std::string("x1 A"), 1L));
  EXPECT_EQ(pieces[1].first.size(), SYLBO_PIECE_MAX);
  EXPECT_EQ(pieces[2], std::make_pair(std::string("yyy"), 2L));
  EXPECT_EQ(pieces[3], std::make_pair(std::string("last"), 3L));
}

TEST(SylboNames, OutputNameCutAtTheFirstDot) {
  struct Case {
    const char *argument, *output;
  } cases[] = {
      {"common.sy", "common.EQU"},
      {"common", "common.EQU"},
      {"..\\sym\\common.sy", ".EQU"},
      {"dir.d/list.sy", "dir.EQU"},
  };
  for (const Case &c : cases) {
    std::string name;
    EXPECT_TRUE(sylbo_output_name(c.argument, &name));
    EXPECT_EQ(name, c.output);
  }
  std::string name;
  // With ".EQU" added, SIZE - 1 characters is the longest name accepted; one more is refused.
  EXPECT_TRUE(sylbo_output_name(std::string(SYLBO_OUTPUT_NAME_SIZE - 5, 'n'), &name));
  EXPECT_FALSE(sylbo_output_name(std::string(SYLBO_OUTPUT_NAME_SIZE - 4, 'n'), &name));
}

TEST(SylboLimits, NamesValuesAndFiller) {
  auto symbol = [](size_t value, size_t name) {
    SylboSymbol s;
    s.value = std::string(value, '1');
    s.name = std::string(name, 'N');
    s.line = 1;
    return s;
  };
  EXPECT_EQ(sylbo_check_limits({symbol(254, 255), symbol(1, 3)}, "l.sy"), "");
  EXPECT_NE(sylbo_check_limits({symbol(1, 256)}, "l.sy"), "");
  EXPECT_NE(sylbo_check_limits({symbol(255, 1)}, "l.sy"), "");
  // Name lengths may differ by 252 (253 and 1), not by 253. The first check pairs 255 with 3 to
  // stay at 252.
  EXPECT_EQ(sylbo_check_limits({symbol(1, 253), symbol(1, 1)}, "l.sy"), "");
  EXPECT_NE(sylbo_check_limits({symbol(1, 254), symbol(1, 1)}, "l.sy"), "");
  EXPECT_EQ(sylbo_check_limits({}, "l.sy"), "");
}

TEST(SylboLines, EquColumnAfterTheLongestName) {
  SylboSymbol main{"0100", "MAIN", 1};
  SylboSymbol end{"2000", "BUFFER_END", 2};
  // The name is padded to the given width plus one blank: MAIN gets 6 + 1.
  EXPECT_EQ(sylbo_equate_line(main, 10), "MAIN       equ 0100H\r\n");
  EXPECT_EQ(sylbo_equate_line(end, 10), "BUFFER_END equ 2000H\r\n");
  EXPECT_EQ(sylbo_equate_line(SylboSymbol{"", "X", 1}, 2), "X  equ H\r\n");
}

}  // namespace
