// Directive handlers and controls: macro argument splitting, EXTERN attributes,
// CALLS edges, message texts and the option words that controls change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm_control.h"
#include "asm_directive.h"
#include "asm_expression.h"
#include "asm_expression_fixture.h"
#include "asm_label.h"
#include "asm_parse.h"
#include "i3e_call_graph.h"
#include "list.h"

namespace {

// Builds argument lists by hand, passes them to the directive and control handlers, and checks
// what these leave behind: symbol flags, call graph edges, words of the context and recorded
// messages. The list builder stands in for the parser, so the order of items, markers and
// separators in a list matters as it would in source. The handlers reach the context through the
// global pointer that the base fixture sets, so its set-up must run before any handler. Reading
// the messages also clears them, which lets one test check several steps separately.
class DirectiveTest : public AsmExpressionTest {
 protected:
  void SetUp() override {
    AsmExpressionTest::SetUp();
    // Comes after the base set-up, which installs the context, so that every test starts from the
    // same control state.
    ctl_reset_state();
  }
  // The kind decides how the text is turned into a payload: a string buffer for identifiers and
  // strings, a number node for expressions, and for integers the value itself stored in the
  // pointer. Markers and tokens ignore their text and carry a comma. Numeric kinds need numeric
  // text, as std::stoi and std::stol throw otherwise.
  static List *list_of(std::initializer_list<std::pair<int, const char *>> items) {
    List *l = nullptr;
    for (auto &[kind, text] : items) {
      if (kind == DIRARG_IDENT || kind == DIRARG_STRING)
        dirarg_add(&l, kind, strbuf_from_cstr(text));
      else if (kind == DIRARG_EXPR)
        dirarg_add(&l, kind, expr_new_number(std::stoi(text)));
      else if (kind == DIRARG_INT)
        dirarg_add(&l, kind, reinterpret_cast<void *>(static_cast<intptr_t>(std::stol(text))));
      else
        dirarg_add(&l, kind, reinterpret_cast<void *>(static_cast<intptr_t>(',')));
    }
    return l;
  }
  // Copies the strings out and then frees the buffers and the list, so the argument must not be
  // used afterwards.
  static std::vector<std::string> texts(List *l) {
    std::vector<std::string> v;
    ListCursor c{};
    for (void *d = list_first(l, &c); d; d = list_next(&c, 1))
      v.emplace_back(strbuf_cstr(static_cast<StrBuf *>(d)));
    // The cursor is released before elements are removed from the list it walked.
    list_cursor_release(&c);
    // Each round takes the current first element, so no walk runs across a removal. Removing an
    // element does not free its buffer; that is a separate step.
    while (void *d = list_first(l, nullptr)) {
      list_remove(l, d);
      strbuf_free(static_cast<StrBuf *>(d));
    }
    list_free(l);
    return v;
  }
};

// A comma inside quotes does not split, a doubled quote stands for one, and a semicolon ends the
// arguments. An empty place between two commas counts as an empty argument, but a blank or
// comment-only text gives none. After an error the arguments read so far are still returned.
TEST_F(DirectiveTest, MacroArgumentsAreSplitAtCommas) {
  using V = std::vector<std::string>;
  struct Case {
    const char *text;
    V args;
    const char *message;
  } cases[] = {
      {"  'a,b' , c\n", V{"a,b", "c"}, ""},
      {"x, ,y ; comment\n", V{"x", "", "y"}, ""},
      {"'it''s'", V{"it's"}, ""},
      {"   ; only a comment", V{}, ""},
      {"", V{}, ""},
      {"\"open\n", V{"open"}, "pilg E257: (no file) (commandline) : unterminated string\n"},
      {"'a' b", V{"a"},
       "pilg E258: (no file) (commandline) : unexpected characters after macro parameters, "
       "possible illegal "
       "white space\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(texts(macro_split_args(c.text)), c.args) << c.text;
    // Fetching the messages clears them, so each case sees its own only.
    EXPECT_EQ(messages(), c.message) << c.text;
  }
}

TEST_F(DirectiveTest, ExternAttributes) {
  // Attributes stand before the marker, symbol names after it. Lower case is accepted, and the
  // conflicting pair is reported as W106 although both flags are set.
  dir_extern(list_of(
      {{DIRARG_IDENT, "data"}, {DIRARG_IDENT, "code"}, {DIRARG_MARKER, ""}, {DIRARG_IDENT, "e1"}}));
  SymbolRecord *e1 = sym_find("e1");
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(e1->sflags & (SYM_CODE | SYM_DATA | SYM_EXTERN), SYM_CODE | SYM_DATA | SYM_EXTERN);
  dir_extern(list_of({{DIRARG_IDENT, "CODE"},
                      {DIRARG_IDENT, "CODE"},
                      {DIRARG_STRING, "s"},
                      {DIRARG_INT, "-3"},
                      {DIRARG_MARKER, ""},
                      {DIRARG_IDENT, "e2"}}));
  // DATA on a CODE symbol is a redefinition; the flags stay.
  dir_extern(list_of({{DIRARG_IDENT, "DATA"}, {DIRARG_MARKER, ""}, {DIRARG_IDENT, "e2"}}));
  EXPECT_EQ(sym_find("e2")->sflags & (SYM_CODE | SYM_DATA), SYM_CODE);
  // All five messages have the same position, so they appear in the order of the three calls: one
  // from the first, three from the second, one from the last.
  EXPECT_EQ(messages(),
            "pilg W106: (no file) (commandline) : conflicting attributes specified \"CODE/DATA\"\n"
            "pilg W102: (no file) (commandline) : duplicate attribute \"CODE\" found\n"
            "pilg E226: (no file) (commandline) : unknown symbol attribute: \"s\"\n"
            "pilg E226: (no file) (commandline) : unknown symbol attribute: \"-3\"\n"
            "pilg W108: (no file) (commandline) : object attributes redefinition \"CODE/DATA\"\n");
}

// The name "**inserted label**" must not even enter the symbol table, while "g" in the same list
// is still made global.
TEST_F(DirectiveTest, ScopeDirectivesSkipGeneratedNames) {
  dir_global(list_of({{DIRARG_IDENT, "g"}, {DIRARG_IDENT, "**inserted label**"}}));
  dir_local(list_of({{DIRARG_IDENT, "l"}}));
  ASSERT_NE(sym_find("g"), nullptr);
  EXPECT_NE(sym_find("g")->sflags & SYM_GLOBAL, 0u);
  EXPECT_NE(sym_find("l")->sflags & SYM_LOCAL, 0u);
  EXPECT_EQ(sym_find("**inserted label**"), nullptr);
}

// The first value is the caller and the names after it are called, giving f to g and f to h. The
// numbers in between do not stop the later name from getting its edge.
TEST_F(DirectiveTest, CallsMakesOneEdgePerValue) {
  ctx.call_graph = i3e_cg_new();
  dir_calls(list_of({{DIRARG_STRING, "f"},
                     {DIRARG_STRING, "g"},
                     {DIRARG_TOKEN, ""},
                     {DIRARG_EXPR, "7"},
                     {DIRARG_TOKEN, ""},
                     {DIRARG_EXPR, "9"},
                     {DIRARG_TOKEN, ""},
                     {DIRARG_STRING, "h"}}));
  EXPECT_EQ(i3e_cg_caller_count(ctx.call_graph, "g"), 1);
  EXPECT_EQ(i3e_cg_caller_count(ctx.call_graph, "h"), 1);
  EXPECT_EQ(i3e_cg_caller_count(ctx.call_graph, "f"), 0);
  i3e_cg_free(ctx.call_graph);
  // The test owns the graph; clearing the pointer keeps the context from referring to freed
  // memory.
  ctx.call_graph = nullptr;
}

// In raw form FF serves as an escape: 0 becomes FF 80 and 255 becomes FF FF, while 65 is plain
// "A". 256 is cut to its low byte 0 and so also gives FF 80. The plain form simply joins the
// decimal numbers.
TEST_F(DirectiveTest, RawMessageTextsNeverHoldAZeroByte) {
  List *l = list_of(
      {{DIRARG_EXPR, "0"}, {DIRARG_EXPR, "255"}, {DIRARG_EXPR, "65"}, {DIRARG_EXPR, "256"}});
  StrBuf *raw = dir_message_text(l, 1);
  // The expected literal is split before "A" because A is a hexadecimal digit and would otherwise
  // be read as part of the escape.
  EXPECT_EQ(std::string(raw->start, size_t(strbuf_length(raw))),
            "\xFF\x80\xFF\xFF"
            "A\xFF\x80");
  strbuf_free(raw);
  StrBuf *plain = dir_message_text(l, 0);
  EXPECT_STREQ(strbuf_cstr(plain), "025565256");
  strbuf_free(plain);
  dirarg_free_list(l);
}

TEST_F(DirectiveTest, ListLevelsNest) {
  StrBuf *on = strbuf_from_cstr("on");
  StrBuf *off = strbuf_from_cstr("OFF");
  ctx.list_level = 1;  // -l
  ctl_list(on);        // the first $LIST ON under -l does not nest
  EXPECT_EQ(ctx.list_level, 1);
  ctl_list(on);
  EXPECT_EQ(ctx.list_level, 2);
  ctl_list(off);
  ctl_list(off);
  EXPECT_EQ(ctx.list_level, 0);
  // Without nesting a second ON adds nothing: from 0, two of them reach 1 and not 2.
  target.listing.no_nesting = 1;
  ctl_list(on);
  ctl_list(on);
  EXPECT_EQ(ctx.list_level, 1);
  strbuf_free(on);
  strbuf_free(off);
}

TEST_F(DirectiveTest, OptimizeLettersAndTheCommandLine) {
  auto run = [&](std::initializer_list<std::pair<int, const char *>> items) {
    ctl_optimize(list_of(items));
  };
  ctx.listing_opts = ASM_LST_O_JUMPS;
  // A capital letter switches its option off, a small one switches it on.
  run({{DIRARG_STRING, "Jh"}});  // letter form: J off, h on
  EXPECT_EQ(ctx.listing_opts & (ASM_LST_O_JUMPS | ASM_LST_O_HARDWARE), ASM_LST_O_HARDWARE);
  // Under -O and -Oh the letter form changes neither.
  ctx.listing_opts = ASM_LST_O_GIVEN | ASM_LST_O_H_GIVEN | ASM_LST_O_JUMPS;
  run({{DIRARG_STRING, "jH"}});
  EXPECT_EQ(ctx.listing_opts & (ASM_LST_O_JUMPS | ASM_LST_O_HARDWARE), ASM_LST_O_JUMPS);
  // The ON/OFF form wins over the command line.
  run({{DIRARG_IDENT, "off"}, {DIRARG_STRING, "jh"}});
  // The leading identifier selects the ON/OFF form, which here clears both options even though the
  // flags for -O and -Oh are still set.
  EXPECT_EQ(ctx.listing_opts & (ASM_LST_O_JUMPS | ASM_LST_O_HARDWARE), 0u);
  run({{DIRARG_IDENT, "ON"}, {DIRARG_STRING, "jh"}});
  EXPECT_EQ(ctx.listing_opts & (ASM_LST_O_JUMPS | ASM_LST_O_HARDWARE),
            ASM_LST_O_JUMPS | ASM_LST_O_HARDWARE);
  EXPECT_EQ(messages(), "");
}

TEST_F(DirectiveTest, PageValues) {
  // The tokens are the separators, so two in a row leave a parameter out; this is accepted
  // silently.
  ctl_page(
      list_of({{DIRARG_EXPR, "80"}, {DIRARG_TOKEN, ""}, {DIRARG_TOKEN, ""}, {DIRARG_EXPR, "5"}}));
  EXPECT_EQ(messages(), "");
  // Six values are refused with a single message.
  ctl_page(list_of({{DIRARG_EXPR, "1"},
                    {DIRARG_TOKEN, ""},
                    {DIRARG_EXPR, "2"},
                    {DIRARG_TOKEN, ""},
                    {DIRARG_EXPR, "3"},
                    {DIRARG_TOKEN, ""},
                    {DIRARG_EXPR, "4"},
                    {DIRARG_TOKEN, ""},
                    {DIRARG_EXPR, "5"},
                    {DIRARG_TOKEN, ""},
                    {DIRARG_EXPR, "6"}}));
  EXPECT_EQ(
      messages(),
      "pilg E288: (no file) (commandline) : error in page control control: too many parameters\n");
}

}  // namespace
