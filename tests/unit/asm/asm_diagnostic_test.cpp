// Diagnostics: catalogue texts, text building and suppression, the order of
// the message list, message lines with their locations, the error file and
// fatal messages.
#include "asm_diagnostic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "asm_file.h"
#include "strbuf.h"

namespace {

// The target's message hook as the E0R88 gives it: W170 only.
const char *test_hook(int letter, int number) {
  // The text carries its number and colon but no letter; the list puts the letter in front, so 170
  // comes out as "W170: code address maps to zero page". A number the hook answers with null ends
  // as an unknown message, as E361 does below.
  if (letter == 'W' && number == 170) return "170: code address maps to zero page";
  if (letter == 'E' && number == 360) return "360: target error %s";
  return nullptr;
}

// Rewinds first: the stream has just been written, and C demands a positioning call between
// writing and reading. The file stays open, so closing it is left to the caller.
std::string read_all(FILE *f) {
  std::string s;
  std::rewind(f);
  // An int, so that a byte FF stays distinct from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
  return s;
}

// Gives each test its own message list, line map and temporary output file. The list keeps the
// address of the map, so entries a test adds to the map after SetUp still decide how locations are
// printed.
class DiagnosticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = strbuf_from_cstr("pilg");
    linemap_init(&map);
    list = diag_create(tool, test_hook, &map);
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
  }
  void TearDown() override {
    // The list goes before the map and the tool name it was created with.
    diag_destroy(list);
    linemap_free(&map);
    strbuf_free(tool);
    std::fclose(out);
  }
  // Reads the file from its start, so a second call in one test would return the first flush's
  // text as well.
  std::string flushed() {
    diag_flush(list, out);
    return read_all(out);
  }
  StrBuf *tool = nullptr;
  LineMap map{};
  DiagList *list = nullptr;
  FILE *out = nullptr;
};

// Compares the texts letter by letter, odd spellings included, because they are the expected
// output. An entry with an empty text (W136, E222) is not the same as a gap, for which the lookup
// returns null.
TEST(DiagCatalogue, TextsAreTheSystemsOwn) {
  struct Case {
    char letter;
    int number;
    const char *text;
  } cases[] = {
      {'W', 111, "unknown %s flag \"%c\""},
      {'W', 114, "%s may only be specified once, it remains \"%c\"; ignored"},
      {'W', 116, "unkown parameter \"%.20s\" for %s control"},
      {'W', 120, "assembler debug information: cannot emit non-yolm expression for %s"},
      {'W', 136, ""},
      {'W', 142, "redefinition of `%.20s' macro"},
      {'F', 401, "memory allocation error"},
      {'F', 402, "duplicate input filename \"%.80s\" and \"%.80s\""},
      {'F', 418, "Oeppss; something impossible happened, we call it an internal failure"},
      {'E', 222, ""},
      {'E', 265, "cannot evaluate argument of %s%s (unknown or location dependant symbols)"},
      {'E', 281, "illegal option \"%.40s\""},
      {'E', 333, "invalid label \"%.80s\" used in %s"},
  };
  for (const Case &c : cases) {
    const char *t = diag_catalogue(c.letter, c.number);
    ASSERT_NE(t, nullptr) << c.letter << c.number;
    EXPECT_STREQ(t, c.text) << c.letter << c.number;
  }
  // Gaps of the catalogue.
  for (int n : {100, 156, 170, 400, 404, 417, 420, 334})
    EXPECT_EQ(diag_catalogue(n < 200 ? 'W' : n < 400 ? 'E' : 'F', n), nullptr) << n;
}

// Covers the three sources of a text: the catalogue, the target's hook (W170, E360) and the
// fallback numbered 000 when neither knows the number. Without a list no text is built and the
// result is null.
TEST_F(DiagnosticTest, TextsAreBuiltFromNumberAndArguments) {
  EXPECT_STREQ(diag_error(list, 281, "-lx"), "E281: illegal option \"-lx\"");
  EXPECT_STREQ(diag_warning(list, 114, "$MODEL", 'd'),
               "W114: $MODEL may only be specified once, it remains \"d\"; ignored");
  EXPECT_STREQ(diag_warning(list, 170), "W170: code address maps to zero page");
  EXPECT_STREQ(diag_error(list, 360, "x"), "E360: target error x");
  EXPECT_STREQ(diag_error(list, 361), "E000: <<unknown error>>");
  EXPECT_STREQ(diag_error(list, 199), "E000: <<unknown error>>");
  EXPECT_STREQ(diag_warning(list, 171), "W000:<<unknown warning>>");
  EXPECT_EQ(diag_error(nullptr, 281, "x"), nullptr);
  // The text is cut at 255 characters after the letter.
  std::string longarg(400, 'x');
  // 256 is the letter plus the 255 characters kept of the formatted text.
  EXPECT_EQ(std::string(diag_error(list, 217, longarg.c_str())).size(), 256u);
  EXPECT_EQ(diag_number_of_text("W114: x"), 114);
}

// A suppressed warning yields null instead of a text. Number -1 addresses all warnings at once, in
// both directions, while E281 still gets its text with everything switched off.
TEST_F(DiagnosticTest, WarningsAreSuppressedOneByOneOrAllErrorsNever) {
  diag_set_warning(list, 114, 0);
  EXPECT_EQ(diag_warning(list, 114, "$MODEL", 'd'), nullptr);
  EXPECT_NE(diag_warning(list, 111, "x", 'y'), nullptr);
  diag_set_warning(list, 114, 1);
  EXPECT_NE(diag_warning(list, 114, "$MODEL", 'd'), nullptr);
  diag_set_warning(list, -1, 0);
  EXPECT_EQ(diag_warning(list, 111, "x", 'y'), nullptr);
  EXPECT_EQ(diag_warning(list, 170), nullptr);  // target warnings too
  EXPECT_NE(diag_error(list, 281, "x"), nullptr);
  diag_set_warning(list, -1, 1);
  EXPECT_NE(diag_warning(list, 170), nullptr);
  // Numbers outside the 300 switches are always suppressed.
  EXPECT_EQ(diag_warning(list, 99), nullptr);
  EXPECT_EQ(diag_warning(list, 700), nullptr);
}

TEST_F(DiagnosticTest, EntriesAreOrderedByRunningLineAndRecordedOnce) {
  linemap_add(&map, 1, 1, "x.asm");
  diag_add(list, 7, diag_error(list, 210));
  diag_add_assembling(list, diag_error(list, 293));
  diag_add(list, 3, diag_warning(list, 109, "lab"));
  diag_add(list, 0, diag_error(list, 281, "-q"));
  diag_add(list, 7, diag_error(list, 210));  // the same again: once
  EXPECT_EQ(diag_error_count(list), 3);
  EXPECT_EQ(diag_warning_count(list), 1);
  EXPECT_EQ(flushed(),
            "pilg E281: (no file) (commandline) : illegal option \"-q\"\n"
            "pilg W109: \"x.asm\" line 3 : label \"lab\" not used\n"
            "pilg E210: \"x.asm\" line 7 : syntax error\n"
            "pilg E293: (no file) (assembling) : expression out of range\n");
}

TEST_F(DiagnosticTest, LocationsFollowTheLineMapAndThePositionStack) {
  linemap_add(&map, 5, 1, "inc.asm");
  diag_add(list, 2, diag_error(list, 210));  // before every line map entry
  diag_add(list, 6, diag_error(list, 214));  // include line 2
  // While a line is pushed, an assembling message takes it as its position; without the push, W123
  // would print "(assembling)".
  diag_push_line(list, 9);
  diag_add_assembling(list, diag_warning(list, 123, "a+b"));
  diag_pop_line(list);
  diag_add_cmdline(list, diag_warning(list, 111, "list control", 'z'));
  EXPECT_EQ(flushed(),
            "pilg W111: (no file) (commandline) : unknown list control flag \"z\"\n"
            "pilg E210: (no file) (unknown file) : syntax error\n"
            "pilg E214: \"inc.asm\" line 2 : illegal addressing mode\n"
            "pilg W123: \"inc.asm\" line 5 : expression: a+b\n");
  // The listing's view of the same list.
  const DiagEntry *e = diag_first_from_line(list, 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->number, 214);
  e = diag_next_entry(list, e);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->line, 9);
  EXPECT_EQ(diag_next_entry(list, e), nullptr);
  EXPECT_EQ(diag_has_line(list, 6), 1);
  EXPECT_EQ(diag_has_line(list, 7), 0);
}

TEST_F(DiagnosticTest, ErrorFileIsMadeOnlyWhenSomethingIsPrinted) {
  char dir[] = "/tmp/diagtestXXXXXX";
  // mkdtemp writes the final name into its argument, hence a writable array and not a pointer to a
  // literal.
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string name = std::string(dir) + "/x.ers";
  diag_set_error_file(list, name.c_str());
  // With a null stream the messages go to the error file set above.
  diag_flush(list, nullptr);  // nothing recorded: no file
  EXPECT_NE(access(name.c_str(), F_OK), 0);
  diag_add_cmdline(list, diag_warning(list, 111, "list control", 'z'));
  diag_flush(list, nullptr);
  FILE *f = std::fopen(name.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "pilg W111: (no file) (commandline) : unknown list control flag \"z\"\n");
  std::fclose(f);
  diag_destroy(list);
  // TearDown destroys whatever the list pointer holds, so a new list has to replace the one just
  // destroyed. It needs no hook, as no message follows.
  list = diag_create(tool, nullptr, &map);
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(name.c_str());
  rmdir(dir);
}

TEST_F(DiagnosticTest, StatisticsLineFollowsTheMessages) {
  // The format receives the error count first, then the warning count.
  diag_set_statistics(list, "%d errors, %d warnings");
  diag_add(list, 0, diag_error(list, 210));
  EXPECT_EQ(flushed(), "pilg E210: (no file) (commandline) : syntax error\n1 errors, 0 warnings\n");
}

TEST_F(DiagnosticTest, FatalPrintsEarlierMessagesThenTheFatalLine) {
  diag_add(list, 0, diag_warning(list, 135, "9x"));
  // diag_fatal ends the process, so the call runs in a child process whose stderr is matched
  // against a regular expression; that is why the parentheses are escaped. The exit code must be
  // 2.
  EXPECT_EXIT(
      diag_fatal(list, stderr, 402, "a.asm", "b.asm"), ::testing::ExitedWithCode(2),
      "pilg W135: \\(no file\\) \\(commandline\\) : define symbol of \"9x\" is not an identifier; "
      "skipped definition\n"
      "pilg F402: \\(no file\\) \\(fatal\\) : duplicate input filename \"a.asm\" and \"b.asm\"\n$");
}

TEST_F(DiagnosticTest, OutOfMemoryLineIsPrintedAsEveryFatalLine) {
  EXPECT_EXIT(diag_fatal(list, stderr, 401), ::testing::ExitedWithCode(2),
              "^pilg F401: \\(no file\\) \\(fatal\\) : memory allocation error\n$");
  // With no list there is no tool name to print, and the line starts with "Assembler" instead.
  EXPECT_EXIT(diag_fatal(nullptr, stderr, 401), ::testing::ExitedWithCode(2),
              "^Assembler F401: \\(no file\\) \\(fatal\\) : memory allocation error\n$");
  // 404 is a gap of the catalogue: the text falls back to F000, but the exit code stays 2.
  EXPECT_EXIT(diag_fatal(list, stderr, 404), ::testing::ExitedWithCode(2),
              "pilg F000: \\(no file\\) \\(fatal\\) : <<unknown fatal error>>\n$");
}

}  // namespace
