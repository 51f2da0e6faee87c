// Macro preprocessor: DEFINE substitution and its quoting rules, the line
// filter of skipped conditional groups, body collection, argument
// substitution with its quote and operator rules, and the DUP repetitions.
#include "asm_macro.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_keyword.h"
#include "asm_macro_expand.h"
#include "asm_message_fixture.h"
#include "asm_scan.h"
#include "htab.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

class MacroTest : public MessageListTest {
 protected:
  void SetUp() override {
    MessageListTest::SetUp();
    kw = kw_tables_create(0);
    kw_register(kw, kw_directive_table);
    ms = macro_state_create(diag);
    macro_set_keywords(ms, kw);
  }
  void TearDown() override {
    macro_state_destroy(ms);
    kw_tables_destroy(kw);
    MessageListTest::TearDown();
  }
  std::string subst(const char *text) {
    std::string out;
    return define_substitute(ms, text, &out) ? out : std::string("<none>");
  }
  // Runs a macro with formals and actuals over one body line.
  std::string expand(const std::vector<std::string> &formals,
                     const std::vector<std::string> &actuals, const char *line) {
    macro_define_begin(ms, "T", formals);
    macro_add_body_line(ms, line);
    macro_add_body_line(ms, " ENDM\n");
    macro_call_begin(ms, macro_find(ms, "T"), actuals);
    std::string out;
    macro_next_body_line(ms, &out);
    while (macro_expanding(ms)) macro_expansion_end(ms, 1);
    return out;
  }
  // The actuals of every repetition of the pending DUP.
  std::vector<std::string> repetitions() {
    std::vector<std::string> seen;
    if (!dup_start(ms)) return seen;
    do {
      MacroCall *f = ms->frames.back();
      seen.push_back(f->args.empty() ? "-" : f->args[0].actual);
    } while (macro_expansion_end(ms, 0) == 0 && seen.size() < 50);
    return seen;
  }
  KeywordTables *kw = nullptr;
  MacroState *ms = nullptr;
};

TEST_F(MacroTest, DefineSubstitutionFollowsQuotes) {
  EXPECT_EQ(subst("X"), "<none>");  // empty table
  define_symbol(ms, "X", "7");
  define_symbol(ms, "Y", "X");
  struct Case {
    const char *in, *out;
  } cases[] = {
      {" DB X,Y", " DB 7,X"},      // values are not scanned again
      {" DB \"X\"", " DB \"7\""},  // inside double quotes: replaced
      {" DB 'X'", "<none>"},       // inside single quotes: kept
      {" DB \"it's X\"", " DB \"it's 7\""},
      {" DB XX, X1", "<none>"},              // whole identifiers only
      {" DB \x83'X', X", " DB \x83'7', 7"},  // after a kanji lead byte quotes no longer count
  };
  for (const Case &c : cases) EXPECT_EQ(subst(c.in), c.out) << c.in;
  EXPECT_EQ(diag_warning_count(diag), 0);
  define_symbol(ms, "X", "8");
  EXPECT_STREQ(define_value(ms, "X"), "8");
  EXPECT_EQ(diag_warning_count(diag), 1);  // W126
  undefine_symbol(ms, "X");
  undefine_symbol(ms, "X");  // W125
  EXPECT_EQ(define_value(ms, "X"), nullptr);
  EXPECT_EQ(diag_warning_count(diag), 2);
}

TEST_F(MacroTest, CaseOptionSwitchesAllTables) {
  define_symbol(ms, "Abc", "1");
  macro_define_begin(ms, "Mac", {});
  macro_add_body_line(ms, " ENDM\n");
  EXPECT_EQ(define_value(ms, "ABC"), nullptr);
  EXPECT_EQ(macro_find(ms, "MAC"), nullptr);
  macro_set_case(ms, 0);
  EXPECT_STREQ(define_value(ms, "ABC"), "1");
  EXPECT_NE(macro_find(ms, "mac"), nullptr);
}

// The scanner's quick test before a lookup: it may pass names no macro has, but never
// refuses one that macro_find finds, in either case mode.
TEST_F(MacroTest, QuickTestNeverRefusesAMacroName) {
  const ScanMacroOperations *ops = macro_scanner_ops();
  EXPECT_FALSE(ops->may_be_macro(ms, "Mac"));  // no macro yet
  macro_define_begin(ms, "Mac", {});
  macro_add_body_line(ms, " ENDM\n");
  EXPECT_TRUE(ops->may_be_macro(ms, "Mac"));
  EXPECT_FALSE(ops->may_be_macro(ms, "Ma"));
  EXPECT_FALSE(ops->may_be_macro(ms, "Lac"));
  macro_set_case(ms, 0);
  for (const char *name : {"mac", "MAC", "Mac"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(macro_find(ms, name), nullptr);
    EXPECT_TRUE(ops->may_be_macro(ms, name));
  }
}

TEST_F(MacroTest, FirstKeywordOfALine) {
  EXPECT_EQ(line_first_keyword(ms, "\n"), TK_EOF);
  EXPECT_EQ(line_first_keyword(ms, "  ; note\n"), '?');
  EXPECT_EQ(line_first_keyword(ms, " nop\n"), TK_IDENT);
  EXPECT_EQ(line_first_keyword(ms, "\tendif\n"), TK_ENDIF);
  EXPECT_EQ(line_first_keyword(ms, " IF 1\n"), TK_IF);
}

TEST_F(MacroTest, SkippedGroupsHideNestedConditionals) {
  cond_if(ms, 1, nullptr);  // no condition: false
  EXPECT_EQ(ms->active, 0);
  EXPECT_EQ(macro_line_filter(ms, 2, " MSG \"x\"\n"), 0);
  EXPECT_EQ(macro_line_filter(ms, 3, " IF 1\n"), 0);   // nested group opens inside
  EXPECT_EQ(macro_line_filter(ms, 4, " ELSE\n"), 0);   // its ELSE stays skipped
  EXPECT_EQ(macro_line_filter(ms, 5, " ENDIF\n"), 0);  // and closes here
  EXPECT_EQ(macro_line_filter(ms, 6, " COMMENT /x/\n"), 0);
  EXPECT_EQ(diag_error_count(diag), 1);               // E259
  EXPECT_EQ(macro_line_filter(ms, 7, " ELSE\n"), 1);  // the outer ELSE reaches its handler
  cond_else(ms, 7);
  EXPECT_EQ(ms->active, 1);
  EXPECT_EQ(macro_line_filter(ms, 8, " ENDIF\n"), 1);
  cond_endif(ms, 8);
  EXPECT_TRUE(ms->conds.empty());
  cond_endif(ms, 9);  // E269, state unchanged
  EXPECT_EQ(ms->active, 1);
  EXPECT_EQ(diag_error_count(diag), 2);
}

TEST_F(MacroTest, BodiesKeepNestingAndDefinesAtDefinitionTime) {
  define_symbol(ms, "V", "1");
  macro_define_begin(ms, "OUTER", {"P"});
  macro_add_body_line(ms, " DB V\n");
  macro_add_body_line(ms, " DEFINE V \"2\"\n");
  macro_add_body_line(ms, "IN MACRO\n");
  macro_add_body_line(ms, " ENDM\n");
  EXPECT_TRUE(macro_defining(ms));
  macro_add_body_line(ms, "L: ENDM\n");  // a colon after the label hides the directive
  EXPECT_TRUE(macro_defining(ms));
  macro_add_body_line(ms, "L ENDM\n");
  EXPECT_FALSE(macro_defining(ms));
  const MacroDefinition *d = macro_find(ms, "OUTER");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> want = {" DB 1\n", " DEFINE V \"2\"\n", "IN MACRO\n",
                                   " ENDM\n", "L: ENDM\n",         "L ENDM\n"};
  EXPECT_EQ(d->body, want);
  macro_purge(ms, "OUTER");
  EXPECT_EQ(macro_find(ms, "OUTER"), nullptr);
}

TEST_F(MacroTest, ArgumentSubstitutionRules) {
  struct Case {
    std::vector<std::string> formals, actuals;
    const char *line, *out;
  } cases[] = {
      {{"A", "B"}, {"1", "2"}, " DB A,B\n", " DB 1,2\n"},
      {{"A"}, {"x"}, " DB \"A\",'A'\n", " DB 'x','A'\n"},     // double quotes replaced and turned
      {{"A"}, {"x"}, " DB \"it's A\"\n", " DB 'it''s x'\n"},  // apostrophe doubled
      {{"A"}, {"x"}, " DB \\\"A\\\"\n", " DB \"x\"\n"},       // \" gives a double quote
      {{"A"}, {"x"}, " INCLUDE 'C:\\d\\f'\n", " INCLUDE 'C:\\d\\f'\n"},
      {{"A"}, {"x"}, " DB \"C:\\d\"\n", " DB 'C:\\d'\n"},  // unknown escapes stay
      {{"A"}, {}, " DB A\n", " DB \n"},                    // missing actual: empty
      {{"A"}, {"1"}, " MOD 10%3\n", " MOD 10%3\n"},        // operator before a digit is written
  };
  for (const Case &c : cases) {
    EXPECT_EQ(expand(c.formals, c.actuals, c.line), c.out) << c.line;
  }
}

TEST_F(MacroTest, LocalLabelsCarryTheSerial) {
  std::string a = expand({}, {}, "^LP: NOP\n");
  std::string b = expand({}, {}, "^LP: NOP\n");
  EXPECT_EQ(a.substr(0, 13), "LP__M_L000001");
  EXPECT_EQ(b.substr(0, 13), "LP__M_L000002");
  EXPECT_TRUE(macro_is_local_label(ms, "LP__M_L000001"));
  EXPECT_FALSE(macro_is_local_label(ms, "LP"));
}

// Names are told local by the table, whatever their ending lets a lookup skip: with only
// generated names there, other endings are no local label; a name of another shape added
// makes every name looked up again.
TEST_F(MacroTest, LocalLabelLookupsFollowTheTable) {
  macro_add_local_label(ms, "LP__M_L000001");
  EXPECT_TRUE(macro_is_local_label(ms, "LP__M_L000001"));
  for (const char *other : {"LP__M_L000002", "LP__M_L", "LP__M_X000001", "L1", "__M_L1"})
    EXPECT_FALSE(macro_is_local_label(ms, other)) << other;
  macro_set_case(ms, 0);
  EXPECT_TRUE(macro_is_local_label(ms, "lp__m_l000001"));
  macro_add_local_label(ms, "PLAIN");
  EXPECT_TRUE(macro_is_local_label(ms, "plain"));
  EXPECT_TRUE(macro_is_local_label(ms, "Lp__M_l000001"));
}

// The table of generated names is rebuilt larger as it fills: every name stays
// found, once, and the case option still applies to the rebuilt table.
TEST_F(MacroTest, LocalLabelsSurviveTheTableGrowing) {
  for (int i = 0; i < 5000; ++i) {
    std::string name = "Lp__M_L" + std::to_string(i);
    macro_add_local_label(ms, name.c_str());
    macro_add_local_label(ms, name.c_str());
  }
  int found = 0;
  for (int i = 0; i < 5000; ++i)
    found += macro_is_local_label(ms, ("Lp__M_L" + std::to_string(i)).c_str());
  EXPECT_EQ(found, 5000);
  EXPECT_EQ(htab_count(ms->local_labels), 5000u);
  EXPECT_GT(htab_bucket_count(ms->local_labels), 511u);
  EXPECT_FALSE(macro_is_local_label(ms, "Lp__M_L5000"));
  EXPECT_FALSE(macro_is_local_label(ms, "LP__M_L17"));
  macro_set_case(ms, 0);
  EXPECT_TRUE(macro_is_local_label(ms, "LP__M_L17"));
}

// The DEFINE and macro tables are rebuilt larger as they fill. Two names that differ only in
// case share a bucket; with the case option off the later one must still be found, as
// before the rebuild, and a redefinition still updates the one entry.
TEST_F(MacroTest, DefinesAndMacrosSurviveTheTablesGrowing) {
  define_symbol(ms, "Dup", "old");
  define_symbol(ms, "DUP", "new");
  macro_define_begin(ms, "Twice", {"A"});
  macro_add_body_line(ms, " ENDM\n");
  macro_define_begin(ms, "TWICE", {"A", "B"});
  macro_add_body_line(ms, " ENDM\n");
  for (int i = 0; i < 3000; ++i) {
    std::string n = std::to_string(i);
    define_symbol(ms, ("K" + n).c_str(), n.c_str());
    macro_define_begin(ms, ("M" + n).c_str(), {});
    macro_add_body_line(ms, " ENDM\n");
  }
  EXPECT_GT(htab_bucket_count(ms->defines), 511u);
  EXPECT_GT(htab_bucket_count(ms->macros), 511u);
  EXPECT_EQ(htab_count(ms->defines), 3002u);
  define_symbol(ms, "K17", "seventeen");  // W: redefinition, same entry
  EXPECT_EQ(htab_count(ms->defines), 3002u);
  int found = 0;
  for (int i = 0; i < 3000; ++i) found += macro_find(ms, ("M" + std::to_string(i)).c_str()) != nullptr;
  EXPECT_EQ(found, 3000);
  EXPECT_STREQ(define_value(ms, "K2999"), "2999");
  EXPECT_STREQ(define_value(ms, "K17"), "seventeen");
  EXPECT_STREQ(define_value(ms, "Dup"), "old");
  macro_set_case(ms, 0);
  EXPECT_STREQ(define_value(ms, "dup"), "new");
  ASSERT_NE(macro_find(ms, "twice"), nullptr);
  EXPECT_EQ(macro_find(ms, "twice")->formals.size(), 2u);
  undefine_symbol(ms, "k2999");
  EXPECT_EQ(define_value(ms, "K2999"), nullptr);
}

TEST_F(MacroTest, DupRepetitions) {
  dupc_begin(ms, "C", "abc");
  macro_add_body_line(ms, " DB C\n");
  macro_add_body_line(ms, " ENDM\n");
  EXPECT_EQ(repetitions(), (std::vector<std::string>{"a", "b", "c"}));

  dupa_begin(ms, "V", {"1", "", "x,y"});
  macro_add_body_line(ms, " ENDM\n");
  EXPECT_EQ(repetitions(), (std::vector<std::string>{"1", "", "x,y"}));

  dupa_begin(ms, "V", {});
  macro_add_body_line(ms, " ENDM\n");
  EXPECT_TRUE(repetitions().empty());
  EXPECT_EQ(diag_warning_count(diag), 1);  // W130

  EXPR_N *big = expr_new_number(INT32_MAX - 1);
  EXPR_N *end = expr_new_number(INT32_MAX);
  dupf_begin(ms, "I", big, end, nullptr);
  macro_add_body_line(ms, " ENDM\n");
  EXPECT_EQ(repetitions(), (std::vector<std::string>{"2147483646", "2147483647"}));

  EXPR_N *low = expr_new_number(INT32_MIN + 1);
  EXPR_N *lowest = expr_new_number(INT32_MIN);
  EXPR_N *down = expr_new_number(-1);
  dupf_begin(ms, "I", low, big, down);  // start below end with a negative step: W131
  EXPECT_EQ(ms->pending_dup, nullptr);
  macro_add_body_line(ms, " ENDM\n");
  dupf_begin(ms, "I", low, lowest, down);
  macro_add_body_line(ms, " ENDM\n");
  EXPECT_EQ(repetitions(), (std::vector<std::string>{"-2147483647", "-2147483648"}));
  for (EXPR_N *e : {big, end, low, lowest, down}) i3e_expr_free(e);

  EXPR_N *three = expr_new_number(3);
  dup_begin(ms, three);
  macro_add_body_line(ms, " ENDM\n");
  EXPECT_EQ(repetitions(), (std::vector<std::string>{"-", "-", "-"}));
  i3e_expr_free(three);
}

TEST_F(MacroTest, EndWithoutExpansionAndOpenIfs) {
  EXPECT_EQ(macro_expansion_end(ms, 0), 0);  // E268
  EXPECT_EQ(diag_error_count(diag), 1);
  macro_define_begin(ms, "T", {});
  macro_add_body_line(ms, " IF 1\n");
  macro_add_body_line(ms, " ENDM\n");
  macro_call_begin(ms, macro_find(ms, "T"), {});
  EXPR_N *one = expr_new_number(1);
  cond_if(ms, 2, one);
  EXPECT_EQ(macro_expansion_end(ms, 1), 1);  // EXITM drops the group silently
  EXPECT_TRUE(ms->conds.empty());
  macro_call_begin(ms, macro_find(ms, "T"), {});
  cond_if(ms, 3, one);
  EXPECT_EQ(macro_expansion_end(ms, 0), 1);  // ENDM: E246, the group stays
  EXPECT_EQ(ms->conds.size(), 1u);
  EXPECT_EQ(diag_error_count(diag), 2);
  cond_check_closed(ms);  // E271
  EXPECT_EQ(diag_error_count(diag), 3);
  i3e_expr_free(one);
}

}  // namespace
