// drev makefile reader: rules, commands, conditionals, special targets,
// comments, continuations and quote handling.
#include "drev_test_support.h"

#include "host.h"

#include <gtest/gtest.h>

namespace {

// Feeds makefile text from memory to the reader and looks at what it leaves behind. The reader
// fills the shared tables of targets, commands and macros and sets run state such as the first
// target, and the tests query these afterwards. The fixture resets this state around each test.
// Quote removal and word splitting are also called directly, and errors, which end the process,
// are tested in child processes.
class DrevReadTest : public ::testing::Test {
 protected:
  void SetUp() override { drev_test_reset(); }
  void TearDown() override { drev_test_reset(); }

  // An unknown target gives an empty list instead of a crash, so an empty result alone does not
  // prove that the target exists.
  static std::vector<std::string> dependencies(const char *target) {
    std::vector<std::string> names;
    if (TargetDef *t = find_target(target))
      for (FileStamp *f : t->dependencies) names.push_back(f->name);
    return names;
  }
  static std::vector<std::string> commands(const char *target) {
    std::vector<std::string> texts;
    if (TargetDef *t = find_target(target))
      for (CommandDef *c : t->commands) texts.push_back(c->text);
    return texts;
  }
};

using Words = std::vector<std::string>;

TEST_F(DrevReadTest, RulesTargetsAndDependencies) {
  // Names are stored in lower case, and both targets of the first rule receive its commands. The
  // later "two: d" has no commands and adds a dependency. A colon after a single letter belongs to
  // a drive, so "c:/x/Y.obj" is one name, while "xx:y" splits.
  drev_test_read(
      "ALL Two: B.OBJ c.obj\n"
      "\techo one\n"
      "  @-+echo two # comment\n"
      "# a comment line does not end the rule\n"
      "\techo three\n"
      "two: d\n"
      "c:/x/Y.obj: A.C\n"
      "xx:y\n");
  EXPECT_EQ(make_run().first_target, "all");
  EXPECT_EQ(dependencies("all"), (Words{"b.obj", "c.obj"}));
  EXPECT_EQ(dependencies("two"), (Words{"b.obj", "c.obj", "d"}));
  EXPECT_EQ(commands("two"), (Words{"echo one", "echo two", "echo three"}));
  // The prefix characters @, - and + are taken off the text and kept as flags.
  EXPECT_EQ(find_target("two")->commands[1]->flags,
            unsigned(kCommandSilent | kCommandIgnore | kCommandPlus));
  EXPECT_EQ(dependencies("c:/x/y.obj"), (Words{"a.c"}));
  EXPECT_EQ(dependencies("xx"), (Words{"y"}));
}

TEST_F(DrevReadTest, SemicolonCommandIsNotExpandedAndColonEqualsIsADefinition) {
  // Dependencies are expanded while reading, so d$(X) becomes dv. The command after the semicolon
  // keeps $(X) for later and goes ahead of the indented one.
  drev_test_read(
      "X = v\n"
      "tt: d$(X) ; @echo $(X) # gone\n"
      "\techo second\n"
      "D := a:b\n");
  EXPECT_EQ(dependencies("tt"), (Words{"dv"}));
  EXPECT_EQ(commands("tt"), (Words{"echo $(X)", "echo second"}));
  EXPECT_EQ(find_target("tt")->commands[0]->flags, unsigned(kCommandSilent));
  EXPECT_EQ(macro_value("D"), "a:b");
  EXPECT_EQ(find_target("d"), nullptr);
}

TEST_F(DrevReadTest, CommentsAndQuotes) {
  // A # inside either kind of quotes is text; the first one outside starts the comment.
  drev_test_read(
      "X = a # comment\n"
      "Y = 'a # b' \"c # d\" # e\n"
      "\"q t\": 'Dep One'\n");
  EXPECT_EQ(macro_value("X"), "a");
  EXPECT_EQ(macro_value("Y"), "'a # b' \"c # d\"");
  // A target is found with or without its quotes, but a dependency name keeps them.
  EXPECT_NE(find_target("\"q t\""), nullptr);
  EXPECT_EQ(find_target("q t"), find_target("\"q t\""));
  EXPECT_EQ(dependencies("q t"), (Words{"'dep one'"}));
}

TEST_F(DrevReadTest, SpecialTargets) {
  // An empty .SUFFIXES clears the list, leaving .c and .d, and a second .DEFAULT replaces the
  // commands of the first. An empty .PRECIOUS removes nothing. None of these names may become the
  // first target, which is the default to build.
  drev_test_read(
      ".SUFFIXES: .a .b\n"
      ".SUFFIXES:\n"
      ".SUFFIXES: .c .d\n"
      ".DEFAULT:\n\techo one\n"
      ".DEFAULT:\n\techo two\n"
      ".PRECIOUS: p\n.PRECIOUS:\n"
      ".SILENT:\n.IGNORE:\n");
  EXPECT_EQ(dependencies(".SUFFIXES"), (Words{".c", ".d"}));
  EXPECT_EQ(commands(".DEFAULT"), (Words{"echo two"}));
  EXPECT_EQ(dependencies(".PRECIOUS"), (Words{"p"}));
  EXPECT_TRUE(make_flag(kFlagSilent));
  EXPECT_TRUE(make_flag(kFlagIgnore));
  EXPECT_EQ(make_run().first_target, "");
}

TEST_F(DrevReadTest, Conditionals) {
  host_setenv("DREV_TEST_ENV_ONLY", "1");
  // A macro with an empty value still counts as defined, and so does one known from the
  // environment alone. Inside the false branch neither half of the nested conditional may take
  // effect, so D stays unset. Each further else flips the state again: E = 1 is read, E = 2
  // skipped and F = 1 read. Text after else or endif is ignored.
  drev_test_read(
      "EMPTY =\n"
      "ifdef EMPTY\nA = 1\nelse\nA = 2\nendif\n"
      "ifndef EMPTY\nB = 1\nelse\nB = 2\nendif\n"
      "ifdef DREV_TEST_ENV_ONLY\nC = 1\nendif\n"
      "ifdef NOT_DEFINED_ANYWHERE\n"
      "  ifdef EMPTY\nD = 1\n  else\nD = 2\n  endif\n"
      "else\nE = 1\nelse\nE = 2\nelse trailing text\nF = 1\nendif text\n");
  host_setenv("DREV_TEST_ENV_ONLY", nullptr);
  EXPECT_EQ(macro_value("A"), "1");
  EXPECT_EQ(macro_value("B"), "2");
  EXPECT_EQ(macro_value("C"), "1");
  EXPECT_FALSE(macro_lookup("D", 0)->has_value);
  EXPECT_EQ(macro_value("E"), "1");
  EXPECT_EQ(macro_value("F"), "1");
}

TEST_F(DrevReadTest, ContinuationsAndLineEnds) {
  // A backslash and the line end after it vanish, so one blank before and two after leave three. A
  // lone carriage return also ends a line. In a command, a semicolon before the backslash turns
  // into a real line break. Two backslashes do not continue the line, and one at the end of the
  // text is dropped.
  drev_test_read(
      "X = a \\\r\n  b\r"
      "tt:\r\n\tfirst;\\\n\tsecond\n"
      "\tthird \\\\\n"
      "Y = last \\");
  EXPECT_EQ(macro_value("X"), "a   b");
  EXPECT_EQ(commands("tt"), (Words{"first\n\tsecond", "third \\\\"}));
  EXPECT_EQ(macro_value("Y"), "last");
  EXPECT_EQ(make_run().line_number, -1);
}

TEST_F(DrevReadTest, QuoteRemovalAndWords) {
  // A backslash escapes a quote or another backslash, except inside single quotes, where it is
  // literal: 'a\' gives a\. Before other characters it stays, so "\n" remains two characters.
  const std::pair<const char *, const char *> unquote[] = {
      {"plain", "plain"},
      {"'a b'", "a b"},
      {"\"a b\"", "a b"},
      {"\\\"x", "\"x"},
      {"\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"'a\\'", "a\\"},
      {"x'y'z", "xyz"},
      {"\"\\n\"", "\\n"},
  };
  for (const auto &[in, out] : unquote) EXPECT_EQ(make_unquote(in), out) << in;
  // Splitting keeps the quotes, and text touching a closing quote stays in the same word. An
  // unclosed quote takes the rest of the line.
  EXPECT_EQ(make_split_words("  a 'b c'  \"d \\\" e\"f g"),
            (Words{"a", "'b c'", "\"d \\\" e\"f", "g"}));
  EXPECT_EQ(make_split_words("'unclosed x"), (Words{"'unclosed x"}));
}

using DrevReadDeathTest = DrevReadTest;

// Each text runs in a child process, whose tables vanish with it. The parent sees just the low
// eight bits of an exit status, so -1 arrives as 255.
TEST_F(DrevReadDeathTest, ErrorsNameTheLine) {
  std::string deep;
  for (int i = 0; i < 17; ++i) deep += "ifdef X\n";
  const std::pair<std::string, const char *> cases[] = {
      {"\n\tcmd\n", "drev: makefile, line 2: rules must be after target"},
      {"aa:\n\tx\naa:\n\ty\n", "drev: makefile, line 4: Too many rules defined for target aa"},
      {deep, "drev: makefile, line 17: ifdef/ifndef: nesting too deep"},
      {"ifdef \n", "drev: makefile, line 1: ifdef: missing or invalid macro name"},
      {"else\n", "drev: makefile, line 1: else: too much else"},
      {"endif\n", "drev: makefile, line 1: endif: too much endif"},
      {"ifdef X\n", "drev: makefile, line 1: missing endif"},
      {"include \n", "drev: makefile, line 1: include: requires a pathname"},
      {"include /nonexistent/x.mk\n", "drev: makefile, line 1: cannot open /nonexistent/x.mk"},
      {"export \n", "drev: makefile, line 1: export: missing or invalid macro name"},
  };
  for (const auto &[text, message] : cases)
    EXPECT_EXIT(drev_test_read(text), ::testing::ExitedWithCode(1), message) << text;
  // A line without ':' ends the run with -1; "z:" reads as a drive, so "z: w" has none.
  for (const char *text : {"\nfoo\n", "\nz: w\n"})
    EXPECT_EXIT(drev_test_read(text), ::testing::ExitedWithCode(255),
                "drev: makefile, line 2: Unexpected end of line seen");
}

}  // namespace
