// drev macros: definitions, priorities, the expander and its functions.
#include "drev_test_support.h"

#include "host.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tests how drev stores macros and expands text that refers to them. Definitions go into one list
// shared by the process, and both the expander and the value lookup read from it, so the fixture
// empties it before and after each test. Which definition wins depends on its source, on the
// options and on the recursion depth of the run. Malformed text ends the process, which is why the
// error cases are death tests.
class DrevMacroTest : public ::testing::Test {
 protected:
  void SetUp() override { drev_test_reset(); }
  // Clearing the variable here and not in the test body means that it also goes away when an
  // assertion ends the test early.
  void TearDown() override {
    host_setenv("DREV_TEST_CC", nullptr);
    drev_test_reset();
  }
};

// The definitions are applied in order before the text is expanded, so a later one can build on an
// earlier one.
struct ExpandCase {
  std::vector<const char *> definitions;
  const char *text;
  const char *expected;
};

TEST_F(DrevMacroTest, ExpandsDefinitionsReferencesAndFunctions) {
  // A macro that names itself is expanded when defined, giving "a b", but other references wait
  // until use, so Y sees the later X. "a$$b" is stored as "a$b" and scanned again on use, where $b
  // gives B. A suffix is replaced at the end of a word alone, so b.cc stays. The match function
  // returns B.C in lower case.
  const ExpandCase cases[] = {
      {{"X = a", "X = $(X) b"}, "$(X)", "a b"},
      {{"X = a", "X += b"}, "$(X)", "a b"},
      {{"X+=b"}, "[$(X)]", "[b]"},
      {{"Y = $(X)", "X = late"}, "$(Y)", "late"},
      {{"D = a$$b", "b = B"}, "$(D)", "aB"},
      {{"SRCS = a.c b.cc c.c"}, "$(SRCS:.c=.obj)", "a.obj b.cc c.obj"},
      {{"SRCS = a.c b.c", "OLD = .c"}, "$(SRCS:$(OLD)=.o)", "a.o b.o"},
      {{"X = a.c"}, "$(X:.c)", "a.c"},
      {{"X = a b"}, "$(X:=.o)", "a b"},
      {{"N = X", "X = v"}, "$($(N))", "v"},
      {{"X = v"}, "${X} $X$$", "v v$"},
      {{"A = 1"}, "$A$(UNDEFINED)", "1"},
      {{}, "$(match .c a.c B.C x.o 'q.c')", "a.c b.c 'q.c'"},
      {{}, "$(separate \", \" a b c)", "a, b, c"},
      {{}, "$(separate \"\\t\" a b)", "a\tb"},
      {{}, "$(separate \"\\101\\n\" a b)", "aA\nb"},
      {{}, "$(separate + a)", "a"},
      {{}, "$(exist nofile)", ""},
      {{}, "$(nexist nofile some words)", "some words"},
      {{}, "$(exist . some words)", "some words"},
      {{}, "$(protect a b)", "\"a b\""},
      {{}, "$(protect a\"b)", "\"a\\\"b\""},
      {{}, "$(protect ab)", "ab"},
      {{}, "$( )", ""},
      {{"F = .c", "L = a.c b.o"}, "$(match $(F) $(L))", "a.c"},
      {{"L = $(match .c a.c b.o)"}, "$(L)", "a.c"},
  };
  for (const ExpandCase &c : cases) {
    // SetUp runs once for the whole table, so each row needs its own reset; the "X+=b" row, for
    // one, expects X to be undefined.
    drev_test_reset();
    for (const char *d : c.definitions) ASSERT_TRUE(define_macro(d, 0)) << d;
    EXPECT_EQ(expand_macros(c.text, nullptr), c.expected) << c.text;
  }
}

TEST_F(DrevMacroTest, DefinitionKeepsOtherReferencesAndCallsUnexpanded) {
  define_macro("X = a", 0);
  // Just the doubled dollar sign is reduced at definition time. The references and the function
  // call are stored as written and take their values when V is used.
  define_macro("V = $(X) ${Y:.c=.o} $Z $(match .c $(X)) $$", 0);
  EXPECT_EQ(macro_value("V"), "$(X) ${Y:.c=.o} $Z $(match .c $(X)) $");
  define_macro("D = a$$b", 0);
  EXPECT_EQ(macro_value("D"), "a$b");
  EXPECT_FALSE(define_macro("no equals sign", 0));
}

TEST_F(DrevMacroTest, PrioritiesOfCommandLineEnvironmentAndMakefile) {
  host_setenv("DREV_TEST_CC", "env");
  define_macro("DREV_TEST_CC = mk", 0);
  EXPECT_EQ(macro_value("DREV_TEST_CC"), "mk");

  drev_test_reset();
  // The flag has to be set after the reset, which puts the options back to their defaults.
  make_options().flags |= kFlagEnvFirst;
  define_macro("DREV_TEST_CC = mk", 0);
  EXPECT_EQ(macro_value("DREV_TEST_CC"), "env");

  drev_test_reset();
  // The second argument 1 marks a command-line definition; the later makefile definition must not
  // displace it.
  define_macro("DREV_TEST_CC=cl", 1);
  define_macro("DREV_TEST_CC = mk", 0);
  EXPECT_EQ(macro_value("DREV_TEST_CC"), "cl");
}

TEST_F(DrevMacroTest, RecursionLevelShadowsAndRestores) {
  define_macro("X = outer", 0);
  // The head is taken before the inner definition, so restoring it later discards what was defined
  // at the deeper level and uncovers "outer".
  MacroDef *head = macro_list_head();
  make_run().depth = 1;
  define_macro("X = inner", 0);
  EXPECT_EQ(macro_value("X"), "inner");
  make_run().depth = 0;
  macro_list_restore(head);
  EXPECT_EQ(macro_value("X"), "outer");
}

// The message is matched as a regular expression, hence the escaped dollar signs and parentheses
// in the table.
struct ErrorCase {
  std::vector<const char *> definitions;
  const char *text;
  const char *message;
};

using DrevMacroDeathTest = DrevMacroTest;

TEST_F(DrevMacroDeathTest, ErrorsEndTheRunWithStatusOne) {
  const std::string deep = std::string(33, '(');
  std::string nested;
  // Opens 33 references without closing one, which is more than the expander's nesting limit. The
  // string must outlive the table, which keeps just a pointer to its text.
  for (int i = 0; i < 33; ++i) nested += "$(";
  const std::string too_long = "$(" + std::string(1300, 'a') + ")";
  const ErrorCase cases[] = {
      {{}, "$(A B)", "drev: Unknown function: A"},
      {{}, "echo $", "drev: syntax error, incomplete macro."},
      {{}, "x $(X: y", "drev: Improper macro.\n\\$\\(X: y"},
      {{"X = $(Y)", "Y = $(X)"}, "$(X)", "drev: Loop detected while expanding X"},
      {{}, "$(match c a.c)", "drev: match: first argument \\(suffix\\) is missing"},
      {{}, "$(separate )", "drev: separate: first argument \\(separator\\) is missing"},
      {{}, "$(exist )", "drev: exist: first argument \\(file name\\) is missing"},
      {{}, "$(exist .)", "drev: exist: second argument is missing"},
      {{}, "$(nexist nofile)", "drev: nexist: second argument is missing"},
      {{},
       "$(separate "
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890XY a)",
       "drev: separate: first argument too long"},
      {{}, nested.c_str(), "drev: Macro/function nesting too deep: "},
      {{}, too_long.c_str(), "drev: Macro too long: aaaa"},
  };
  for (const ErrorCase &c : cases) {
    // The block runs in a child process, so its definitions never reach this one and the rows need
    // no reset between them.
    EXPECT_EXIT(
        {
          for (const char *d : c.definitions) define_macro(d, 0);
          expand_macros(c.text, nullptr);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.text;
  }
  // The three forms have no usable name in front of the sign; in the last one E is undefined and
  // expands to nothing.
  EXPECT_EXIT(define_macro("= x", 0), ::testing::ExitedWithCode(1), "drev: Badly formed macro");
  EXPECT_EXIT(define_macro("+= x", 0), ::testing::ExitedWithCode(1), "drev: Badly formed macro");
  EXPECT_EXIT(define_macro("$(E) = x", 0), ::testing::ExitedWithCode(1),
              "drev: Badly formed macro");
}

}  // namespace
