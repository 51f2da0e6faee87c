// Listing writer and page formatter: the record file, page settings, and the
// exact rows, headers and messages of the list file, fed the way the source
// pass and emission feed them.
#include "asm_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "asm_diagnostic.h"
#include "asm_file.h"
#include "asm_listing_page.h"
#include "asm_main.h"
#include "e0r88_target.h"
#include "qvr_startup.h"
#include "strbuf.h"

namespace {

// Stands in for the section addresses that emission would move on. Tests set the entry before each
// item, since the address column is taken from here; SetUp clears all four because the array
// outlives a test.
int32_t g_address[4];  // current address of sections 0-3
// Any other section number gives -1, which keeps the array from being read out of bounds.
int32_t test_address(int section) {
  return (section >= 0 && section < 4) ? g_address[section] : -1;
}

// Reads in binary mode, because record files and printer control output hold zero bytes. A file
// that cannot be opened gives an empty string, which the comparisons then report.
std::string slurp(const std::string &path) {
  std::string s;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    // An int, so that a 0xFF byte, as the records of generated lines hold, is not taken for EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    std::fclose(f);
  }
  return s;
}

// Drops the line ends but keeps empty rows, and keeps a last piece that has no line end. A form
// feed stays at the front of its row, where the paging test looks for it.
std::vector<std::string> split_lines(const std::string &s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// Runs the writer through its two phases. First open() and line() record the source, with marks
// and sections set after the line they belong to, up to listing_end_input. Then
// listing_begin_output starts the output, item and code calls in address order attach code to
// lines, and rows() or close() ends the list file and reads it back.
class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool name opens the first header row, which the default paging test checks.
    qvr_set_tool("E0R88 assembler", "1.0", "1");
    e0r88_reset();
    e0r88_fill_target(&target);
    tool = strbuf_from_cstr("pilg");
    linemap_init(&ctx.line_map);
    linemap_add(&ctx.line_map, 1, 1, "t.asm");
    ctx.diag = diag_create(tool, e0r88_message, &ctx.line_map);
    ctx.target = &target;
    asm_ctx = &ctx;
    // mkdtemp writes the final name over the X characters, so it needs a writable array and not a
    // literal.
    char tmpl[] = "/tmp/lsttestXXXXXX";
    dir = mkdtemp(tmpl);
    // Set before the writer exists, so that its temporary file lands in the test's own directory
    // and goes when that is removed.
    setenv("TMPDIR", dir.c_str(), 1);
    list_path = dir + "/t.lst";
    for (int32_t &a : g_address) a = 0;
    listing_set_address_fn(test_address);
    lw = listing_create(&target, ctx.diag, &ctx.line_map);
    // The driver's default letters: c, l, n, s, v and y hide their lines.
    listing_hide_controls(lw, 1);
    listing_hide_cpp_lines(lw, 1);
    listing_hide_empty_lines(lw, 1);
    listing_hide_symb(lw, 1);
    listing_hide_equate_values(lw, 1);
    listing_hide_cycles(lw, 1);
  }
  void TearDown() override {
    // The writer goes before the diagnostics and the line map it was created with. A test that
    // destroyed it already leaves null here.
    listing_destroy(lw);
    listing_set_address_fn(nullptr);
    asm_ctx = nullptr;
    diag_destroy(ctx.diag);
    linemap_free(&ctx.line_map);
    strbuf_free(tool);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  void open() {
    StrBuf *name = strbuf_from_cstr(list_path.c_str());
    listing_open(lw, name);
    strbuf_free(name);
    // A failed ASSERT returns from open() only; the calling test still goes on to its next
    // statement.
    ASSERT_EQ(lw->active, 1);
  }
  // Records source lines 1.. with the given texts (a line end is added).
  void source(const std::vector<std::string> &lines) {
    for (size_t i = 0; i < lines.size(); ++i) line(static_cast<int32_t>(i + 1), lines[i]);
  }
  void line(int32_t r, const std::string &text) {
    // Index 0 is the source line itself; sub-lines of the same running line take 1, 2 and so on.
    listing_source_line(lw, r, 0, (text + "\n").c_str());
  }
  std::string close() {
    // Closing has to come before reading: tests compare the whole file, including lines behind the
    // last item.
    listing_close(lw);
    return slurp(list_path);
  }
  // The listing's lines after the page header (no paging: all of them).
  std::vector<std::string> rows() { return split_lines(close()); }

  TargetDescription target{};
  AsmContext ctx{};
  StrBuf *tool = nullptr;
  ListingWriter *lw = nullptr;
  std::string dir, list_path;
};

// ---- The record file ----

TEST_F(ListingTest, RecordsHoldTheirTagsAndOneEndByte) {
  open();
  // The three trailing 0x02 bytes are not stored: the record below gives the text a length of 4,
  // the tab and NOP.
  listing_source_line(lw, 1, 0, "\tNOP\x02\x02\x02");
  // The mark and the section arrive after the line was handed in and still belong in its record.
  // That works because the writer holds the line back, which is also why the two generated records
  // come first in the file.
  listing_mark_control(lw);
  listing_set_section(lw, 2);
  StrBuf *gen = strbuf_from_cstr("\tLD\tNB,#1\n");
  // Generated lines are numbered downwards from -1, so they cannot meet the number of a source
  // line.
  EXPECT_EQ(listing_generated_line(lw, gen), -1);
  EXPECT_EQ(listing_generated_line(lw, gen), -2);
  strbuf_free(gen);
  // Called twice on purpose: the second call must not add another end byte.
  listing_end_input(lw);
  listing_end_input(lw);
  // The file is read through a second handle, so buffered bytes must reach it first.
  std::fflush(lw->temp_file);
  std::string bytes = slurp(lw->temp_name);
  // Two generated records, then the source line (flushed at the end), then the end byte.
  const std::string gen1 =
      std::string("\x01\x02\x13\0\0\0\x02\x04\xff\xff\xff\xff\x03\0\0\0\x0a", 17) +
      "\tLD\tNB,#1\n" + "\x1c";
  // The numbers are four bytes, highest first: section 2 after 0x13, the line after 0x04 (1 here,
  // -1 for the generated line), the text length after 0x03. The byte 0x11 is there only for the
  // marked line. The length 18 is passed because the literal holds zero bytes.
  const std::string src =
      std::string("\x01\x02\x11\x13\0\0\0\x02\x04\0\0\0\x01\x03\0\0\0\x04", 18) + "\tNOP" + "\x1c";
  // A generated record takes 17 + 10 + 1 = 28 bytes and the source record 18 + 4 + 1 = 23, so the
  // file has 2 * 28 + 23 + 1 = 80.
  ASSERT_EQ(bytes.size(), 2 * gen1.size() + src.size() + 1);
  EXPECT_EQ(bytes.substr(0, gen1.size()), gen1);
  EXPECT_EQ(bytes.substr(2 * gen1.size(), src.size()), src);
  EXPECT_EQ(bytes.back(), '\0');
  ListingLine *l = listing_line_find(lw, 1, 0);
  ASSERT_NE(l, nullptr);
  // The entry points at the start of its record, here byte 56, behind both generated ones.
  EXPECT_EQ(l->offset, static_cast<int32_t>(2 * gen1.size()));
  EXPECT_EQ(lw->highest_line, 1);
  // The temporary file lives in TMPDIR and goes with the writer.
  std::string temp = lw->temp_name;
  EXPECT_EQ(temp.compare(0, dir.size(), dir), 0);
  listing_destroy(lw);
  // Keeps TearDown from destroying the writer a second time.
  lw = nullptr;
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
}

TEST_F(ListingTest, PageSettingsAreCheckedInOrder) {
  struct Case {
    // -1 leaves a setting as it is.
    int16_t width, length, top, bottom, left;
    const char *error;
  };
  // The cases build on each other, as one writer takes them all. The limits themselves pass:
  // length 10, width 40, and a length of 0, which turns paging off. Margins count against the
  // page: 20 - 6 - 5 leaves 9 lines and is refused, 20 - 5 - 5 leaves 10 and passes, 80 - 41
  // leaves 39 columns and is refused.
  const Case cases[] = {
      {-1, 10, 0, 0, -1, nullptr},
      {-1, 9, -1, -1, -1, "page length must be larger than 10 lines"},
      {40, 0, -1, -1, 0, nullptr},
      {39, -1, -1, -1, -1, "page width must be larger than 40 columns"},
      {-1, 20, 6, 5, -1,
       "top and/or bottom margin too large for page length (at least 10 lines available)"},
      {-1, 20, 5, 5, -1, nullptr},
      {80, -1, -1, -1, 41, "left margin too large for page width (at least 40 columns available)"},
  };
  for (const Case &c : cases) {
    int32_t before = lw->page_length;
    const char *e = listing_set_page(lw, c.width, c.length, c.top, c.bottom, c.left);
    if (c.error) {
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e, c.error);
      // A refused call must not be applied in part: the case with margins 6 and 5 asks for length
      // 20, yet the length stays 0.
      EXPECT_EQ(lw->page_length, before);
    } else {
      EXPECT_EQ(e, nullptr);
    }
  }
  // A width of 21 is ignored and the default of 8 stays.
  listing_set_tab(lw, 21);
  EXPECT_EQ(lw->tab_width, 8);
  listing_set_tab(lw, 4);
  EXPECT_EQ(lw->tab_width, 4);
}

// ---- Rows ----

TEST_F(ListingTest, InstructionRowsShowAddressCodeLineAndSource) {
  listing_set_page(lw, -1, 0, -1, -1, -1);  // $PAGE ,0
  open();
  line(1, "\t$PAGE ,0");
  listing_mark_control(lw);
  line(2, "\tDEFSECT \"code\", CODE AT 100H");
  listing_mark_section_dir(lw);
  line(3, "\tSECT \"code\"");
  listing_mark_section_change(lw);
  listing_mark_section_dir(lw);
  listing_set_section(lw, 1);
  line(4, "start:\tLD A,#12h");
  listing_mark_label(lw, 4, 0);
  listing_mark_instruction(lw, 4, 0);
  line(5, "\tJRS start");
  listing_mark_instruction(lw, 5, 0);
  listing_end_input(lw);
  g_address[1] = 0x100;
  listing_begin_output(lw);
  listing_item_line(lw, 3, 1, -1, 0, 1);
  listing_item_line(lw, 4, 1, -1, 0, 1);
  listing_item_line(lw, 4, 0, -1, 0, 1);
  // The code text holds the last byte first: "12B0" is printed as B012.
  listing_code_text(lw, 2, 8, "12B0", 2, 2);
  g_address[1] = 0x102;
  listing_item_line(lw, 5, 0, -1, 0, 1);
  listing_code_text(lw, 2, 8, "FDF1", 2, 4);
  g_address[1] = 0x104;
  // Lies behind any real line number, so the rest of the source is written out.
  listing_item_line(lw, INT_MAX, 0, -1, 0, 1);
  const std::vector<std::string> expect = {
      "                   2         DEFSECT \"code\", CODE AT 100H",
      "000100             3         SECT \"code\"",
      "000100 B012        4 start:  LD A,#12h",
      "000102 F1FD        5         JRS start",
  };
  EXPECT_EQ(rows(), expect);
}

TEST_F(ListingTest, CyclesColumnWithLetterY) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  listing_hide_cycles(lw, 0);  // -LY
  open();
  line(1, "\tNOP");
  line(2, "\tDIV");
  line(3, "\tDB 1");
  listing_end_input(lw);
  listing_begin_output(lw);
  listing_item_line(lw, 1, 0, -1, 0, 0);
  listing_code_text(lw, 1, 8, "FF", 2, 2);
  listing_item_line(lw, 2, 0, -1, 0, 0);
  // The last two numbers are the cycles of the instruction and the running total. The total column
  // has four digits, so 12345 shows as 2345.
  listing_code_text(lw, 2, 8, "D8CE", 13, 12345);
  listing_item_line(lw, 3, 0, -1, 0, 0);
  const uint8_t one = 1;
  // Data has 0 cycles, and then both columns stay blank, whatever the total is.
  listing_code_bytes(lw, 1, 8, &one, 0, 12345);
  const std::vector<std::string> expect = {
      "000000 FF        2    2   1         NOP",
      "000000 CED8     13 2345   2         DIV",
      "000000 01                 3         DB 1",
  };
  EXPECT_EQ(rows(), expect);
}

TEST_F(ListingTest, DefaultPagingHeader) {
  listing_set_title(lw, nullptr);
  open();
  line(1, "\tNOP");
  listing_end_input(lw);
  listing_begin_output(lw);
  std::vector<std::string> r = rows();
  ASSERT_GE(r.size(), 5u);
  EXPECT_NE(r[0][0], '\f');
  EXPECT_EQ(r[0].compare(0, 15, "E0R88 assembler"), 0);
  // 123 blanks and the 9 characters of the page number fill the default width of 132.
  EXPECT_EQ(r[1], std::string(123, ' ') + " Page   1");
  EXPECT_EQ(r[1].size(), 132u);
  EXPECT_EQ(r[2].back(), 'm');  // the absolute path of t.asm
  EXPECT_EQ(r[2].substr(r[2].size() - 6), "/t.asm");
  EXPECT_EQ(r[3], "ADDR   CODE     LINE SOURCELINE");
  EXPECT_EQ(r[4], "                   1         NOP");
  // SOURCELINE stands over the source text.
  EXPECT_EQ(r[3].find("SOURCELINE"), r[4].find("NOP") - 8);
}

TEST_F(ListingTest, PagesBreakWithFormFeedAndSubtitle) {
  StrBuf *t = strbuf_from_cstr("First");
  StrBuf *s = strbuf_from_cstr("Later");
  listing_set_title(lw, t);
  listing_set_subtitle(lw, s);
  // Both buffers are released before any row is written, so the output must not depend on them.
  strbuf_free(t);
  strbuf_free(s);
  // Ten lines less 4 header rows leave 6 source lines a page, so the 8 lines fill one page and put
  // 2 on the next.
  listing_set_page(lw, 60, 10, -1, -1, -1);
  open();
  for (int32_t r = 1; r <= 8; ++r) line(r, "\tNOP");
  listing_end_input(lw);
  listing_begin_output(lw);
  std::string all = close();
  ASSERT_FALSE(all.empty());
  EXPECT_NE(all[0], '\f');
  std::vector<std::string> r = split_lines(all);
  // Page 1: 4 header rows and 6 lines; page 2 starts with a form feed.
  ASSERT_EQ(r.size(), 4u + 6u + 4u + 2u);
  EXPECT_EQ(r[1], "First" + std::string(46, ' ') + " Page   1");
  EXPECT_EQ(r[10][0], '\f');
  // The title heads the first page only; the second carries the subtitle. 5 + 46 + 9 characters
  // make the width of 60.
  EXPECT_EQ(r[11], "Later" + std::string(46, ' ') + " Page   2");
  EXPECT_EQ(r[12], "");
  EXPECT_EQ(r[14], "                   7         NOP");
}

TEST_F(ListingTest, MessageFollowsItsLineAndShowsHiddenLines) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  open();
  line(1, "\tJRS start");
  listing_set_on(lw, 0);
  line(2, "\tNOP");
  line(3, "\tRET");
  listing_set_on(lw, 1);
  line(4, "\tHALT");
  listing_end_input(lw);
  diag_add(ctx.diag, 1, diag_error(ctx.diag, 217, "expected a condition code"));
  diag_add(ctx.diag, 3, diag_warning(ctx.diag, 103));
  listing_begin_output(lw);
  const std::vector<std::string> expect = {
      "                   1         JRS start",
      "pilg E217: \"t.asm\" line 1 : expected a condition code",
      "                   3         RET",
      "pilg W103: \"t.asm\" line 3 : section offset can cause overlap of code or data",
      "                   4         HALT",
  };
  EXPECT_EQ(rows(), expect);
}

// Line numbers are counted on from the last one shown: across a digit more, a jump back and
// a jump ahead; a message added while the rows are written still finds its line.
TEST_F(ListingTest, LineNumbersAcrossDigitsJumpsAndLateMessages) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  linemap_add(&ctx.line_map, 3, 9, "t.asm");
  linemap_add(&ctx.line_map, 5, 99, "t.asm");
  linemap_add(&ctx.line_map, 8, 7, "t.asm");
  open();
  source({"\tNOP", "\tNOP", "\tRET", "\tRET", "\tHALT", "\tHALT", "\tHALT", "\tJRS start"});
  listing_end_input(lw);
  diag_add(ctx.diag, 6, diag_warning(ctx.diag, 103));
  listing_begin_output(lw);
  listing_item_line(lw, 4, 0, -1, 0, 0);
  diag_add(ctx.diag, 5, diag_error(ctx.diag, 217, "expected a condition code"));
  const std::vector<std::string> expect = {
      "                   1         NOP",
      "                   2         NOP",
      "                   9         RET",
      "                  10         RET",
      "                  99         HALT",
      "pilg E217: \"t.asm\" line 99 : expected a condition code",
      "                 100         HALT",
      "pilg W103: \"t.asm\" line 100 : section offset can cause overlap of code or data",
      "                 101         HALT",
      "                   7         JRS start",
  };
  EXPECT_EQ(rows(), expect);
}

TEST_F(ListingTest, HideLettersLeaveOutTheirKindsOfLines) {
  struct Case {
    const char *name;
    void (*mark)(ListingWriter *);
    void (*hide)(ListingWriter *, int);
    const char *text;
  };
  // Each kind is tried shown and hidden. The empty line needs no mark, since its text alone tells
  // its kind, hence the function that does nothing.
  const Case cases[] = {
      {"q", listing_mark_equate, listing_hide_equates, "X EQU 1"},
      {"s", listing_mark_symb, listing_hide_symb, "\tSYMB \"x\""},
      {"d", listing_mark_section_dir, listing_hide_section_dirs, "\tDEFSECT \"c\", CODE"},
      {"e", listing_mark_symbol_dir, listing_hide_symbol_dirs, "\tGLOBAL x"},
      {"c", listing_mark_control, listing_hide_controls, "\t$LIST ON"},
      {"p", listing_mark_conditional, listing_hide_conditionals, "\tIF 1"},
      {"n", [](ListingWriter *) {}, listing_hide_empty_lines, ""},
  };
  for (const Case &c : cases) {
    for (int hide : {0, 1}) {
      listing_destroy(lw);
      lw = listing_create(&target, ctx.diag, &ctx.line_map);
      listing_set_page(lw, -1, 0, -1, -1, -1);
      c.hide(lw, hide);
      open();
      line(1, c.text);
      c.mark(lw);
      line(2, "\tNOP");
      listing_end_input(lw);
      listing_begin_output(lw);
      std::vector<std::string> r = rows();
      EXPECT_EQ(r.size(), hide ? 1u : 2u) << c.name;
      EXPECT_EQ(r.back(), "                   2         NOP") << c.name;
    }
  }
}

TEST_F(ListingTest, ReservedBlockRelocatedByteAndLongCode) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  open();
  line(1, "\tDS 5");
  listing_set_section(lw, 1);
  line(2, "\tDB ext");
  line(3, "\tLONG");
  listing_end_input(lw);
  g_address[1] = 0x10;
  listing_begin_output(lw);
  listing_item_line(lw, 1, 1, -1, 0, 1);
  // A reserved block prints its first and last address: 5 bytes from 0x10 end at 0x10 + 5 - 1 =
  // 0x14.
  listing_code_reserved(lw, 5);
  g_address[1] = 0x15;
  listing_item_line(lw, 2, 1, -1, 0, 1);
  // A byte whose value is still to be relocated shows as rr.
  listing_code_reloc(lw, 1, 8, nullptr, 0, 0);
  g_address[1] = 0x16;
  listing_item_line(lw, 3, 1, -1, 0, 1);
  // The code column holds four bytes; the fifth goes to a row of its own without address or line
  // number.
  listing_code_text(lw, 5, 8, "0504030201", 0, 0);
  const std::vector<std::string> expect = {
      "000010             1         DS 5",
      "   |   RESERVED      ",
      "000014",
      "000015 rr          2         DB ext",
      "000016 01020304    3         LONG",
      "       05            ",
  };
  EXPECT_EQ(rows(), expect);
}

TEST_F(ListingTest, LongSourceWrapsOrIsCut) {
  for (int cut : {0, 1}) {
    if (cut) {
      // The first pass closed its writer, so the second needs a new one for the same list file.
      listing_destroy(lw);
      lw = listing_create(&target, ctx.diag, &ctx.line_map);
    }
    listing_set_page(lw, 60, 0, -1, -1, -1);
    listing_hide_wrapped(lw, cut);
    open();
    const std::string longtext = "; " + std::string(40, 'x');
    line(1, longtext);
    listing_end_input(lw);
    listing_begin_output(lw);
    // Room in the source column: 60 - (4 + 9 + 6 + 10) + 1 = 32 characters.
    std::vector<std::string> expect = {"                   1 " + longtext.substr(0, 32)};
    // The text has 42 characters: 32 fit, and the other 10 go to a row indented to the source
    // column. With cutting on they are dropped.
    if (!cut) expect.push_back(std::string(21, ' ') + longtext.substr(32));
    EXPECT_EQ(rows(), expect) << "cut " << cut;
  }
}

TEST_F(ListingTest, EquateValueFillsAddressAndCodeColumns) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  // SetUp hides the values, so they have to be switched on here.
  listing_hide_equate_values(lw, 0);
  open();
  line(1, "X\tEQU 1234H");
  listing_mark_equate(lw);
  listing_end_input(lw);
  listing_begin_output(lw);
  // Section -1 means there is no address to show. The value takes the place of address and code
  // and is printed as given, not byte by byte from the end as code is.
  listing_item_line(lw, 1, 0, -1, 0, -1);
  listing_code_text(lw, 4, 8, "00001234", 0, 0);
  const std::vector<std::string> expect = {"  00001234         1 X       EQU 1234H"};
  EXPECT_EQ(rows(), expect);
}

TEST_F(ListingTest, InsertedLineAndContinuation) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  open();
  line(1, "lab:\tDB 1,2");
  listing_set_section(lw, 1);
  StrBuf *gen = strbuf_from_cstr("\tLD\tNB,#@CPAG(far)\t; (inserted)\n");
  // The number handed back is the only key to the inserted line; its item below must use it. The
  // row shows a plus sign in place of a line number.
  int32_t g = listing_generated_line(lw, gen);
  strbuf_free(gen);
  line(2, "\tNOP");
  listing_end_input(lw);
  g_address[1] = 0x200;
  listing_begin_output(lw);
  const uint8_t one = 1, two = 2;
  listing_item_line(lw, 1, 1, -1, 0, 1);
  listing_code_bytes(lw, 1, 8, &one, 0, 0);
  g_address[1] = 0x201;
  listing_item_line(lw, g, 0, -1, 0, 1);
  listing_code_text(lw, 3, 8, "01CEB4", 0, 0);
  g_address[1] = 0x204;
  listing_item_line(lw, 1, 0, -1, 0, 1);
  listing_code_bytes(lw, 1, 8, &two, 0, 0);
  g_address[1] = 0x205;
  listing_item_line(lw, -2, 0, -1, 0, 1);  // padding without a generated line: no code, not shown
  listing_item_line(lw, 2, 0, -1, 0, 1);
  listing_code_text(lw, 1, 8, "FF", 0, 0);
  const std::vector<std::string> expect = {
      "000200 01          1 lab:    DB 1,2",
      "000201 B4CE01      +         LD      NB,#@CPAG(far)  ; (inserted)",
      "000204 02          1 ; continuation of line 1 (t.asm)",
      "000205 FF          2         NOP",
  };
  EXPECT_EQ(rows(), expect);
}

TEST_F(ListingTest, AlternativesGroupListsItsSubLines) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  open();
  line(1, "\tJP far");
  listing_set_section(lw, 1);
  listing_source_line(lw, 1, 1, "\tLD NB,#1");
  listing_source_line(lw, 1, 2, "\tJP far");
  line(2, "\tRET");
  listing_end_input(lw);
  g_address[1] = 0x300;
  listing_begin_output(lw);
  // The fifth argument picks the sub-line that gets the code, first 1 and then 2.
  listing_item_line(lw, 1, 0, 1, 1, 1);
  listing_code_text(lw, 2, 8, "01CE", 0, 0);
  g_address[1] = 0x302;
  listing_item_line(lw, 1, 1, 1, 2, 1);
  listing_code_text(lw, 3, 8, "00F2", 0, 0);
  g_address[1] = 0x305;
  listing_item_line(lw, 2, 0, -1, 0, 1);
  listing_code_text(lw, 1, 8, "F8", 0, 0);
  const std::vector<std::string> expect = {
      "                   1         JP far",
      "000300 CE01        1         LD NB,#1",
      "000302 F200        1         JP far",
      "000305 F8          2         RET",
  };
  EXPECT_EQ(rows(), expect);
}

TEST_F(ListingTest, PrinterControlBytesAreWrittenRaw) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  open();
  line(1, "\t$PRCTL 0,65,255");
  StrBuf *ctl = strbuf_new(8);
  // The pair 0xFF 0x80 comes out as a zero byte, and the three 0xFF bytes before B as two. The
  // literal is split because A and B right behind a hex escape would be read as more of its
  // digits.
  strbuf_append_bytes(ctl,
                      "\xff\x80"
                      "A"
                      "\xff\xff"
                      "\xff"
                      "B",
                      7);
  listing_set_print_control(lw, ctl);
  strbuf_free(ctl);
  line(2, "\tNOP");
  listing_end_input(lw);
  listing_begin_output(lw);
  EXPECT_EQ(close(), std::string("\0A\xff\xff"
                                 "B",
                                 5) +
                         "                   2         NOP\n");
}

TEST_F(ListingTest, FileEndLineDoesNotWalkEveryLine) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  open();
  line(1, "\tNOP");
  listing_end_input(lw);
  listing_begin_output(lw);
  // The file-end item sits at the last running line; nothing lies between.
  listing_item_line(lw, INT_MAX, 0, -1, 0, 0);
  // The smallest number after the largest: neither may be reached by counting line by line, and no
  // further row may appear.
  listing_item_line(lw, INT_MIN, 0, -1, 0, 0);
  EXPECT_EQ(rows(), std::vector<std::string>{"                   1         NOP"});
}

// A record file of many blocks: records that straddle a block's end, a text longer than
// a block, and records read back out of order (a sub-line recorded far behind its line,
// then the lines right after that line again).
TEST_F(ListingTest, KeyedEntriesAreFoundInAnyOrder) {
  open();
  // Sub-lines and line 0, made mostly in rising order, some out of it.
  struct Key {
    int32_t running, index;
  };
  const Key made[] = {{5, 1}, {5, 2}, {7, 1}, {3, 1}, {0, 0}, {9, 1}, {5, 3}, {-4, 2}, {12, 1}};
  std::vector<ListingLine *> entries;
  for (const Key &k : made) {
    ListingLine *l = listing_line_get(lw, k.running, k.index);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->key.running, k.running);
    EXPECT_EQ(l->key.index, k.index);
    // A mark set at creation and checked at the end, to show that later insertions do not lose
    // what an entry holds.
    l->flags |= LL_GENERIC;
    entries.push_back(l);
  }
  // Made again: the same entry.
  for (size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(listing_line_get(lw, made[i].running, made[i].index), entries[i]) << i;
  // Found forwards, backwards and every other one, each time the entry made.
  const size_t n = entries.size();
  // Three orders of access, so that a search starting from the last entry found has to work in
  // both directions and across gaps.
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(listing_line_find(lw, made[i].running, made[i].index), entries[i]) << i;
  for (size_t i = n; i-- > 0;)
    EXPECT_EQ(listing_line_find(lw, made[i].running, made[i].index), entries[i]) << i;
  for (size_t i = 0; i < n; i += 2)
    EXPECT_EQ(listing_line_find(lw, made[i].running, made[i].index), entries[i]) << i;
  // Keys never made: none, before, between and after those made.
  const Key absent[] = {{5, 4}, {6, 1}, {2, 1}, {13, 1}, {3, 2}, {-4, 1}, {0, 1}};
  for (const Key &k : absent)
    EXPECT_EQ(listing_line_find(lw, k.running, k.index), nullptr) << k.running << "." << k.index;
  for (ListingLine *l : entries) EXPECT_EQ(l->flags & LL_GENERIC, LL_GENERIC);
}

TEST_F(ListingTest, RecordFileOfManyBlocksReadsBackInAnyOrder) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  listing_hide_wrapped(lw, 1);
  open();
  const int last = 3000;
  const std::string long_text = "; " + std::string(100000, 'y');
  line(1, "\tJP far");
  listing_set_section(lw, 1);
  for (int r = 2; r < last; ++r) line(r, "\tNOP ; line " + std::to_string(r));
  line(last, long_text);
  listing_source_line(lw, 1, 1, "\tJP far ; the sub-line");
  listing_end_input(lw);
  // Makes sure the test keeps its point: with fewer than 196608 bytes the file would not span
  // several blocks.
  ASSERT_GT(lw->temp_written, 3 * 64 * 1024);
  g_address[1] = 0x300;
  listing_begin_output(lw);
  listing_item_line(lw, 1, 1, 1, 1, 1);
  listing_code_text(lw, 3, 8, "00F2", 0, 0);
  listing_item_line(lw, INT_MAX, 0, -1, 0, 1);
  const std::vector<std::string> got = rows();
  // Builds a row without address and code: 16 blanks and the number right-aligned in 4 columns.
  // Numbers must stay below 10000, as the unsigned subtraction would wrap for five digits.
  auto plain = [](int r, const std::string &source) {
    std::string n = std::to_string(r);
    return std::string(16, ' ') + std::string(4 - n.size(), ' ') + n + " " + source;
  };
  ASSERT_EQ(got.size(), static_cast<size_t>(last + 1));
  EXPECT_EQ(got[0], plain(1, "        JP far"));
  EXPECT_EQ(got[1], "000300 F200        1         JP far ; the sub-line");
  for (int r = 2; r < last; ++r)
    ASSERT_EQ(got[static_cast<size_t>(r)], plain(r, "        NOP ; line " + std::to_string(r)));
  // Room in the source column: 132 - (4 + 9 + 6 + 10) + 1 = 104 characters.
  EXPECT_EQ(got[last], plain(last, long_text.substr(0, 104)));
}

TEST_F(ListingTest, DamagedRecordEndsTheInput) {
  listing_set_page(lw, -1, 0, -1, -1, -1);
  open();
  line(1, "\tNOP");
  line(2, "\tRET");
  listing_end_input(lw);
  // Overwrite the start byte of line 2's record.
  ListingLine *l = listing_line_find(lw, 2, 0);
  ASSERT_NE(l, nullptr);
  std::fflush(lw->temp_file);
  std::fseek(lw->temp_file, l->offset, SEEK_SET);
  std::fputc(9, lw->temp_file);
  // The writer may read the file through other means than this buffer, so the changed byte is
  // pushed out before output starts.
  std::fflush(lw->temp_file);
  listing_begin_output(lw);
  EXPECT_EQ(rows(), std::vector<std::string>{"                   1         NOP"});
}

}  // namespace
