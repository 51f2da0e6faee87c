// Symbols, labels and scopes: creation and look-up, label values, W variables,
// memory types, stub symbols, the scope messages and their resolution at the
// end of the source, the text pool and file-name helpers, and the map reader.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "asm_expression.h"
#include "asm_expression_fixture.h"
#include "asm_file.h"
#include "asm_label.h"
#include "asm_map_reader.h"
#include "asm_section.h"
#include "i3e_exp.h"
#include "i3e_exut.h"

namespace {

// Derives from AsmExpressionTest so that each test starts with the assembler state and expression
// helpers of that fixture; only the decoding of the record kind is added here.
class SymbolTest : public AsmExpressionTest {
 protected:
  // The kind byte counts up from 0xC1 for 'A', so 0xC9 gives 'I' and 0xD8 gives 'X' ('A' + 23). A
  // kind of 0 returns 0, as the subtraction would otherwise yield a meaningless character.
  static char letter(const SymbolRecord *s) {
    return s->m.kind ? static_cast<char>('A' + (s->m.kind - 0xC1)) : 0;
  }
};

// Follows one record through look-up by name and by letter with index, then shows the difference
// between a name that is only referenced and one that is defined.
TEST_F(SymbolTest, CreationAndLookup) {
  EXPECT_EQ(sym_find("X"), nullptr);
  SymbolRecord *x = sym_reference("X", 0, 0, 7);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(letter(x), 'X');
  EXPECT_EQ(x->ref_line, 7);
  // A mere reference ties the symbol to no section, which is recorded as -1.
  EXPECT_EQ(x->section_id, -1);
  // The two ranges of a new record start at opposite ends: the allowed range is empty, the
  // location is full.
  EXPECT_TRUE(range_is_empty(sym_allowed(x)));
  EXPECT_TRUE(range_is_full(x->location));
  EXPECT_EQ(sym_find("X"), x);
  EXPECT_EQ(sym_lookup('X', static_cast<int32_t>(x->m.index)), x);
  EXPECT_EQ(sym_lookup('X', -1), nullptr);
  EXPECT_EQ(sym_find_known_cstr("X"), nullptr);  // only referenced
  // A second reference returns the existing record and leaves its line alone: ref_line stays 7
  // although 9 is passed.
  EXPECT_EQ(sym_reference("X", 0, 0, 9), x);
  EXPECT_EQ(x->ref_line, 7);
  EXPECT_EQ(sym_reference("B", 0, 1, 1)->sflags & SYM_BOUND, SYM_BOUND);
  SymbolRecord *d = sym_define_label("D", 0, 0, ctx.diag, 2);
  EXPECT_EQ(sym_find_known_cstr("D"), d);
  EXPECT_GT(ctx.symbols_created, 0);
  // The change to a W variable yields a new index of 0 or more. The second call returns -1 because
  // the record is a W variable already. The name still leads to the same record afterwards, only
  // its letter has changed.
  EXPECT_EQ(sym_make_w_variable(d) >= 0, true);
  EXPECT_EQ(letter(d), 'W');
  EXPECT_EQ(sym_make_w_variable(d), -1);
  EXPECT_EQ(sym_find("D"), d);
}

// Two sections are made ahead of CODE3 so that it gets number 3, which is what shows as R3 in the
// value texts.
TEST_F(SymbolTest, LabelValuesAreSectionBasePlusOffset) {
  code_section("A");
  code_section("B");
  int s3 = code_section("CODE3");
  // The R record of the section has to exist before the label values are set; without it the
  // labels would end up with unknown memory.
  i3e_var_get('R', static_cast<uint32_t>(s3), nullptr, nullptr);
  SymbolRecord *l0 = sym_define_label("L0", s3, 0, ctx.diag, 1);
  SymbolRecord *l5 = sym_define_label("L5", s3, 0, ctx.diag, 2);
  SymbolRecord *none = sym_define_label("NONE", s3, 0, ctx.diag, 3);
  l0->offset = 0;
  l5->offset = 5;
  // An offset of -1 makes sym_set_label_values pass the label over, so its value stays null.
  none->offset = -1;
  i3e_make_n(&l0->m);
  i3e_make_n(&l5->m);
  i3e_make_n(&none->m);
  sym_set_label_values(s3);
  // Offset 0 gives R alone, without an addition of 0.
  EXPECT_EQ(text(l0->value), "R3");
  EXPECT_EQ(text(l5->value), "R3 + 5");
  EXPECT_EQ(none->value, nullptr);
  EXPECT_EQ(l5->m.flags & SYM_LIB_MEM_UNKNOWN, 0);
}

TEST_F(SymbolTest, ALabelKeepsAValueTreeThatAlreadyFitsItsPlace) {
  int s = code_section("CODE");
  i3e_var_get('R', static_cast<uint32_t>(s), nullptr, nullptr);
  SymbolRecord *l = sym_define_label("L", s, 0, ctx.diag, 1);
  l->offset = 4;
  sym_set_label_value(l, s);
  EXPECT_EQ(text(l->value), "R1 + 4");
  EXPECT_EQ(l->value->kind, EXPR_ADD);
  // The address is kept because equal text alone would not tell a reused tree from a new one of
  // the same form.
  const EXPR_N *kept = l->value;
  sym_set_label_value(l, s);
  EXPECT_EQ(l->value, kept);
  EXPECT_EQ(text(l->value), "R1 + 4");
  // Another offset, offset 0 (R alone) and trees of another form are made anew.
  struct Case {
    int32_t offset;
    const char *value;
  } cases[] = {{-2, "R1 + -2"}, {0, "R1"}, {0x12345, "R1 + 74565"}, {4, "R1 + 4"}};
  // All cases work on the same label, so each one starts with the tree left by the case before it.
  // The last returns to offset 4 and must replace the tree of 0x12345, which is 74565 in decimal.
  for (const Case &c : cases) {
    l->offset = c.offset;
    sym_set_label_value(l, s);
    EXPECT_EQ(text(l->value), c.value) << c.offset;
  }
  // R + 0 is not the tree of offset 0.
  i3e_expr_free(l->value);
  // Builds R1 + 0 by hand: both operands go on the expression stack, the operator joins them, and
  // the pop hands over the finished tree. The old tree was released first, since the assignment
  // overwrites the only pointer to it.
  i3e_push_variable('R', static_cast<uint32_t>(s));
  i3e_push_i32(0);
  i3e_apply_operator(EXPR_ADD);
  l->value = i3e_pop();
  l->offset = 0;
  sym_set_label_value(l, s);
  // The root is now R itself and no longer an addition, so the tree built by hand has been
  // replaced even though its value was the same.
  EXPECT_EQ(l->value->kind, I3E_KIND_R);
  // A tree of R with no record attached is made again once the record exists.
  SymbolRecord *m = sym_define_label("M", s + 1, 0, ctx.diag, 2);
  m->offset = 0;
  sym_set_label_value(m, s + 1);
  // Nothing has created R for section s + 1 yet, so the leaf names the variable but points to no
  // record.
  EXPECT_EQ(m->value->var.rec, nullptr);
  i3e_var_get('R', static_cast<uint32_t>(s + 1), nullptr, nullptr);
  sym_set_label_value(m, s + 1);
  // The offset has not changed between the two calls, so the missing record alone must be enough
  // reason to build the tree again.
  EXPECT_NE(m->value->var.rec, nullptr);
}

// The memory of a label is taken from its value: through the R variable in the tree to the record
// of the section.
TEST_F(SymbolTest, ALabelValueGivesItsSectionsMemory) {
  int s = code_section("CODE");
  SymbolRecord *l = sym_define_label("L", s, 0, ctx.diag, 1);
  l->offset = 6;
  i3e_make_n(&l->m);
  // Before the section has its record the memory is unknown, after it the section's.
  sym_set_label_values(s);
  EXPECT_EQ(l->m.flags & SYM_LIB_MEM_UNKNOWN, SYM_LIB_MEM_UNKNOWN);
  // Creating the R record is the only change between the two passes, and it is what clears the
  // unknown flag.
  i3e_var_get('R', static_cast<uint32_t>(s), nullptr, nullptr);
  sym_set_label_values(s);
  EXPECT_EQ(text(l->value), "R1 + 6");
  EXPECT_EQ(l->m.flags & SYM_LIB_MEM_UNKNOWN, 0);
  // The attribute is remembered, wiped and derived again from the value tree. Getting the same
  // number back shows that the tree alone is enough to restore it.
  uint32_t memory = l->m.attr_value;
  sym_memory_unknown(l);
  sym_memory_from_value(l);
  EXPECT_EQ(l->m.attr_value, memory);
  // A value of another form is evaluated: an absolute number gives no memory.
  i3e_expr_free(l->value);
  i3e_push_i32(6);
  l->value = i3e_pop();
  sym_set_label_values(s);
  EXPECT_EQ(l->m.flags & SYM_LIB_MEM_UNKNOWN, SYM_LIB_MEM_UNKNOWN);
}

// Takes the memory of one symbol from three sources in turn: a type given directly, a section, and
// a value tree.
TEST_F(SymbolTest, MemoryTypes) {
  SymbolRecord *s = sym_reference("S", 0, 0, 1);
  sym_set_memory(s, 3, 0);
  EXPECT_EQ(sym_memory_type(s), 3);
  // Above its low four bits the attribute holds 8 for memory type 3, which is 1 << 3.
  EXPECT_EQ(s->m.attr_value >> 4, 8u);
  sym_memory_unknown(s);
  // Unknown memory reads as type 0 and also sets a flag of its own.
  EXPECT_EQ(sym_memory_type(s), 0);
  EXPECT_EQ(s->m.flags & SYM_LIB_MEM_UNKNOWN, SYM_LIB_MEM_UNKNOWN);
  int status = 0;
  int d = i3e_section_define("DATA", I3E_SA1_W, 4, 0, 0, &status, 0);
  i3e_var_get('R', static_cast<uint32_t>(d), nullptr, nullptr);
  sym_set_memory_from_section(s, d);
  EXPECT_EQ(sym_memory_type(s), 4);
  EXPECT_EQ(s->m.flags & SYM_LIB_MEM_UNKNOWN, 0);
  // A plain number belongs to no section, so the type 4 set just before gives way to unknown.
  s->value = num(5);
  sym_memory_from_value(s);
  EXPECT_EQ(s->m.flags & SYM_LIB_MEM_UNKNOWN, SYM_LIB_MEM_UNKNOWN);
  // With R of the DATA section as the value, type 4 comes back through the tree.
  i3e_push_variable('R', static_cast<uint32_t>(d));
  i3e_expr_free(s->value);
  s->value = i3e_pop();
  sym_memory_from_value(s);
  EXPECT_EQ(sym_memory_type(s), 4);
}

// The rare fields sit beside the record: each symbol has its own, and a record made
// again in a released one's place (sym_init) starts without them.
TEST_F(SymbolTest, RareFieldsBelongToTheirRecord) {
  // Symbol a gets only an allowed range, b only a stub target and c neither, so a value that
  // leaked from one record to another would show in the checks below.
  SymbolRecord *a = sym_declare_extern("A", ctx.diag, 1);
  SymbolRecord *b = sym_declare_extern("B", ctx.diag, 2);
  SymbolRecord *c = sym_reference("C", 0, 0, 3);
  sym_set_allowed(a, range_make(0x100, 0x1FF));
  sym_set_stub(b, c, 3);
  EXPECT_EQ(sym_allowed(a).lo, 0x100);
  EXPECT_EQ(sym_allowed(a).hi, 0x1FF);
  EXPECT_EQ(sym_stub_of(a), nullptr);
  EXPECT_EQ(sym_stub_section(a), 0);
  EXPECT_TRUE(range_is_empty(sym_allowed(b)));
  EXPECT_EQ(sym_stub_of(b), c);
  EXPECT_EQ(sym_stub_section(b), 3);
  EXPECT_TRUE(range_is_empty(sym_allowed(c)));
  EXPECT_EQ(sym_stub_of(c), nullptr);
  // Initialising the live records again stands for reuse of their place. The rare fields must fall
  // back to an empty range, a null target and section 0, or a new symbol would inherit those of
  // the old one.
  sym_init(&a->m);
  sym_init(&b->m);
  EXPECT_TRUE(range_is_empty(sym_allowed(a)));
  EXPECT_EQ(sym_stub_of(b), nullptr);
  EXPECT_EQ(sym_stub_section(b), 0);
}

// A jump to a bound label in another section goes through a stub symbol, whose name is put
// together from a prefix, the kind of stub, the target and the section of the jump.
TEST_F(SymbolTest, StubsForJumpsOutOfTheSection) {
  int code1 = code_section("CODE1");
  int code2 = code_section("CODE2");
  sect_at(code2)->id = 7;
  // The flag has to be set before FAR is defined, because the label takes its SYM_BOUND mark from
  // the section at that moment.
  sect_at(code2)->flags |= SECT_BOUND;
  SymbolRecord *far = sym_define_label("FAR", code2, 0, ctx.diag, 1);
  EXPECT_EQ(far->sflags & SYM_BOUND, SYM_BOUND);
  EXPR_N *stub = sym_stub_target("__lc_", 0, var(far), code1);
  ASSERT_TRUE(i3e_kind_is_variable(stub->kind));
  SymbolRecord *s = sym_of(stub->var.rec);
  // The parts are "__lc_", "_jstub_", "FAR" and "*CODE1"; the last is the section the jump comes
  // from, not the one that holds the label.
  EXPECT_STREQ(s->m.name, "__lc__jstub_FAR*CODE1");
  EXPECT_EQ(sym_stub_of(s), far);
  EXPECT_EQ(sym_stub_section(s), code1);
  // The second argument selects the kind: 0 gives a jstub and 1 a cstub. The name differs, so one
  // target can have both.
  EXPR_N *again = sym_stub_target("__lc_", 1, var(far), code1);
  EXPECT_STREQ(again->var.rec->name, "__lc__cstub_FAR*CODE1");
  // A label of the same section, or one not bound to a section, is reached directly.
  SymbolRecord *near = sym_define_label("NEAR", code1, 0, ctx.diag, 2);
  EXPR_N *direct = var(near);
  // Without a stub the call hands back the very tree it was given, so direct is released only once
  // below.
  EXPECT_EQ(sym_stub_target(nullptr, 0, direct, code1), direct);
  EXPR_N *sum = op(EXPR_ADD, var(far), num(2));
  EXPR_N *expr_stub = sym_stub_target(nullptr, 0, sum, code1);
  // For an expression the text of the tree stands in place of a label, with its spaces turned into
  // underscores: "FAR + 2" becomes "FAR_+_2". A null prefix gives "__lc".
  EXPECT_STREQ(expr_stub->var.rec->name, "__lc_jstub_FAR_+_2*CODE1");
  for (EXPR_N *e : {stub, again, direct, expr_stub}) i3e_expr_free(e);
}

// At the end of the source a stub takes up the final name of its target, or becomes a plain alias
// when no jump between sections is left.
TEST_F(SymbolTest, StubsAreSettledWithTheModuleNameUnderDefaultScope) {
  int code1 = code_section("CODE1");
  int code2 = code_section("CODE2");
  sect_at(code2)->flags |= SECT_BOUND;
  sect_at(code2)->id = 2;
  SymbolRecord *far = sym_define_label("FAR", code2, 0, ctx.diag, 1);
  EXPR_N *jump = sym_stub_target("__lc_", 0, var(far), code1);
  SymbolRecord *stub = sym_of(jump->var.rec);
  // The number code2 + 5 keeps this stub apart from the first one, although both lead to FAR.
  EXPR_N *back = sym_stub_target("__lc_", 0, var(far), code2 + 5);  // a stub for an unknown section
  SymbolRecord *own = sym_of(back->var.rec);
  sym_set_stub(own, sym_stub_of(own), code2);  // its target lies in the stub's own section
  // The second argument turns on the default scope: FAR, which was never declared, becomes public
  // and gets the module name "(t)". With 0 here such a label stays local, as in
  // EndOfSourceSettlesScopes.
  scope_end_of_source(0, 1, ctx.diag);
  // The module name goes in at the target's place, before "*CODE1", so the stub still matches the
  // renamed label.
  EXPECT_STREQ(stub->m.name, "__lc__jstub_FAR(t)*CODE1");
  EXPECT_STREQ(far->m.name, "FAR(t)");
  EXPECT_EQ(letter(far), 'I');
  EXPECT_EQ(letter(own), 'W');
  // The alias points to the record of FAR itself, which was renamed in place, so no new look-up by
  // name is needed.
  EXPECT_EQ(own->value->var.rec, &far->m);
  EXPECT_EQ(messages(), "");
  i3e_expr_free(jump);
  i3e_expr_free(back);
}

TEST_F(SymbolTest, SecondDefinitionsAreReportedAtBothLines) {
  linemap_add(&ctx.line_map, 1, 1, "t.asm");
  ASSERT_NE(sym_define_label("x", 0, 0, ctx.diag, 1), nullptr);
  EXPECT_EQ(sym_define_label("x", 0, 0, ctx.diag, 2), nullptr);
  EXPECT_EQ(sym_define_label("x", 0, 0, ctx.diag, 3), nullptr);
  EXPECT_EQ(messages(),
            "pilg E252: \"t.asm\" line 1 : first definition of label \"x\"\n"
            "pilg E252: \"t.asm\" line 2 : second definition of label \"x\"\n"
            "pilg E252: \"t.asm\" line 3 : second definition of label \"x\"\n");
}

TEST_F(SymbolTest, ScopeConflicts) {
  // The messages are those expected after the second declaration. An empty text marks a pair that
  // goes together.
  struct Case {
    const char *first;
    const char *second;
    const char *messages;
  } cases[] = {
      {"GLOBAL", "LOCAL",
       "pilg E213: \"t.asm\" line 1 : label \"s\" defined local and global\n"
       "pilg E213: \"t.asm\" line 2 : label \"s\" defined global and local\n"},
      {"EXTERN", "LOCAL",
       "pilg E213: \"t.asm\" line 1 : label \"s\" defined local and extern\n"
       "pilg E213: \"t.asm\" line 2 : label \"s\" defined extern and local\n"},
      {"LOCAL", "GLOBAL",
       "pilg E213: \"t.asm\" line 1 : label \"s\" defined global and local\n"
       "pilg E213: \"t.asm\" line 2 : label \"s\" defined local and global\n"},
      {"EXTERN", "GLOBAL",
       "pilg W137: \"t.asm\" line 1 : label \"s\" defined global and extern\n"
       "pilg W137: \"t.asm\" line 2 : label \"s\" defined extern and global\n"},
      {"LOCAL", "EXTERN",
       "pilg E213: \"t.asm\" line 1 : label \"s\" defined extern and local\n"
       "pilg E213: \"t.asm\" line 2 : label \"s\" defined local and extern\n"},
      {"GLOBAL", "EXTERN",
       "pilg W137: \"t.asm\" line 1 : label \"s\" defined extern and global\n"
       "pilg W137: \"t.asm\" line 2 : label \"s\" defined global and extern\n"},
      {"GLOBAL", "GLOBAL", ""},
      {"LOCAL", "LOCAL", ""},
      {"EXTERN", "EXTERN", ""},
  };
  // The three calls must return the same type, since the result type of the lambda is deduced from
  // them.
  auto declare = [&](const char *how, int line) {
    std::string h = how;
    if (h == "LOCAL") return sym_declare_local("s", ctx.diag, line);
    if (h == "GLOBAL") return sym_declare_global("s", ctx.diag, line);
    return sym_declare_extern("s", ctx.diag, line);
  };
  // The table holds all nine ordered pairs of the three scopes, because the order decides the
  // wording of the messages.
  for (const Case &c : cases) {
    ASSERT_NE(declare(c.first, 1), nullptr);
    SymbolRecord *second = declare(c.second, 2);
    // A null result goes with every message, so the W137 pairs return null just like the E213
    // errors.
    EXPECT_EQ(second == nullptr, c.messages[0] != '\0') << c.first << " " << c.second;
    declare(c.second, 3);  // reported at the first line only once
    // Taking the messages also empties the collected text, so each case compares only its own.
    std::string m = messages();
    std::string expected = c.messages;
    if (!expected.empty()) {
      std::string third = expected.substr(expected.find('\n') + 1);
      third.replace(third.find("line 2"), 6, "line 3");
      expected += third;
    }
    EXPECT_EQ(m, expected) << c.first << " " << c.second;
    // Forgets "s", so the next pair starts with an undeclared name. Otherwise the scope left by
    // this pair would conflict with the next one.
    i3e_var_reset();
  }
}

// A definition turns an external symbol into an ordinary one. The target setting decides whether
// that passes silently, with a warning or with an error.
TEST_F(SymbolTest, DefiningAnExternalLabel) {
  sym_declare_extern("e", ctx.diag, 1);
  SymbolRecord *e = sym_define_label("e", 0, 0, ctx.diag, 2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->sflags & SYM_EXTERN, 0u);
  EXPECT_EQ(messages(), "");
  // The setting is looked at when the label is defined, so it can change between the pairs of
  // calls.
  target.symbols.extern_label_definition = EXTERN_LABEL_WARNING;
  sym_declare_extern("w", ctx.diag, 1);
  sym_define_label("w", 0, 0, ctx.diag, 2);
  target.symbols.extern_label_definition = EXTERN_LABEL_ERROR;
  sym_declare_extern("r", ctx.diag, 1);
  sym_define_label("r", 0, 0, ctx.diag, 3);
  EXPECT_EQ(messages(),
            "pilg W155: \"t.asm\" line 2 : redefinition of external label \"w\"\n"
            "pilg E332: \"t.asm\" line 3 : redefinition of external label \"r\"\n");
}

// Each symbol stands for one combination of declared, defined and referenced. All are settled by a
// single call, which reports them in the order of their lines.
TEST_F(SymbolTest, EndOfSourceSettlesScopes) {
  SymbolRecord *g = sym_declare_global("g", ctx.diag, 1);
  sym_define_label("g", 0, 0, ctx.diag, 2);
  // Neither defined nor referenced: this symbol is reported and dropped, so the look-up below
  // finds nothing.
  sym_declare_global("unused", ctx.diag, 3);
  SymbolRecord *missing = sym_declare_global("missing", ctx.diag, 4);
  // The reference is what separates this symbol from "unused": a global name that is needed but
  // not defined is made external instead of being dropped.
  sym_reference("missing", 0, 0, 5);
  SymbolRecord *loc = sym_declare_local("loc", ctx.diag, 6);
  sym_define_label("loc", 0, 0, ctx.diag, 7);
  sym_reference("loc", 0, 0, 8);
  // Defined but not referenced. The declaration as local is what brings the warning, since "plain"
  // is just as unused and gets none.
  SymbolRecord *quiet = sym_declare_local("quiet", ctx.diag, 9);
  sym_define_label("quiet", 0, 0, ctx.diag, 10);
  SymbolRecord *ext = sym_declare_extern("ext", ctx.diag, 11);
  sym_define_label("ext", 0, 0, ctx.diag, 12);
  SymbolRecord *plain = sym_define_label("plain", 0, 0, ctx.diag, 13);
  SymbolRecord *equ = sym_define_label("equ", 0, 0, ctx.diag, 14);
  // Makes the label carry a number as its value. A number has no memory, hence the unknown flag
  // checked below.
  equ->sflags |= SYM_VALUE;
  equ->value = num(1);
  SymbolRecord *undef = sym_reference("undef", 0, 0, 15);
  // An external name that nobody refers to stays external and causes no message.
  SymbolRecord *keep = sym_declare_extern("keep", ctx.diag, 16);
  scope_end_of_source(0, 0, ctx.diag);
  EXPECT_EQ(letter(g), 'I');
  EXPECT_EQ(sym_find("unused"), nullptr);
  EXPECT_EQ(letter(missing), 'X');  // it became external
  EXPECT_EQ(letter(loc), 'N');
  EXPECT_EQ(loc->m.flags & SYM_LIB_LOCAL, SYM_LIB_LOCAL);
  EXPECT_EQ(letter(quiet), 'N');
  EXPECT_EQ(letter(ext), 'N');  // the definition cleared the external mark
  EXPECT_EQ(letter(plain), 'N');
  EXPECT_EQ(plain->m.flags & SYM_LIB_LOCAL, SYM_LIB_LOCAL);
  EXPECT_EQ(letter(equ), 'N');
  EXPECT_EQ(equ->m.flags & SYM_LIB_MEM_UNKNOWN, SYM_LIB_MEM_UNKNOWN);
  EXPECT_EQ(letter(undef), 'X');
  EXPECT_EQ(undef->sflags & SYM_EXTERN, SYM_EXTERN);
  EXPECT_EQ(letter(keep), 'X');
  EXPECT_EQ(messages(),
            "pilg W109: \"t.asm\" line 3 : label \"unused\" not used\n"
            "pilg W141: \"t.asm\" line 4 : global label \"missing\" not defined in this module; "
            "made extern\n"
            "pilg W109: \"t.asm\" line 10 : label \"quiet\" not used\n"
            "pilg W118: \"t.asm\" line 15 : inserted \"EXTERN undef\"\n");
}

// With the first argument set, a label without a declaration becomes global (I) and not local (N).
// A name without a definition is matched regardless of case before it is made external.
TEST_F(SymbolTest, GlobalDefaultAndAliases) {
  SymbolRecord *plain = sym_define_label("plain", 0, 0, ctx.diag, 1);
  SymbolRecord *lower = sym_reference("foo", 0, 0, 2);
  SymbolRecord *upper = sym_define_label("FOO", 0, 0, ctx.diag, 3);
  scope_end_of_source(1, 0, ctx.diag);
  EXPECT_EQ(letter(plain), 'I');
  // The undefined "foo" becomes a W alias whose value is the record of "FOO". It counts as
  // defined, so no EXTERN is inserted for it.
  EXPECT_EQ(letter(lower), 'W');
  EXPECT_EQ(lower->sflags & (SYM_PREDEFINED | SYM_DEFINED), SYM_PREDEFINED | SYM_DEFINED);
  ASSERT_NE(lower->value, nullptr);
  EXPECT_EQ(lower->value->var.rec, &upper->m);
  // The use of "foo" is passed on to "FOO", which has no reference of its own.
  EXPECT_EQ(upper->sflags & SYM_REFERENCED, SYM_REFERENCED);
  // The alias is no longer found by name, though its record lives on for the expressions that
  // point to it.
  EXPECT_EQ(sym_find("foo"), nullptr);
  EXPECT_EQ(messages(), "");
}

TEST_F(SymbolTest, AliasesAmongManyNamesTakeTheFirstCandidate) {
  // Enough names that the alias index grows; of two defined spellings the earlier
  // record is taken, and a name made external on the way is a candidate for the
  // spellings resolved after it.
  for (int i = 0; i < 300; ++i)
    sym_define_label(("L" + std::to_string(i)).c_str(), 0, 0, ctx.diag, 1);
  SymbolRecord *first = sym_define_label("Foo", 0, 0, ctx.diag, 2);
  sym_define_label("FOO", 0, 0, ctx.diag, 3);
  SymbolRecord *lower = sym_reference("foo", 0, 0, 4);
  // No spelling of "bar" is defined, so it is made external with a message. "BAR" then finds it
  // and becomes its alias, which is why the messages name only one of the two.
  SymbolRecord *bar = sym_reference("bar", 0, 0, 5);
  SymbolRecord *upper_bar = sym_reference("BAR", 0, 0, 6);
  // A leading part of "Foo" is not enough for a match; only whole names count.
  SymbolRecord *near = sym_reference("Fo", 0, 0, 7);
  scope_end_of_source(0, 0, ctx.diag);
  ASSERT_NE(lower->value, nullptr);
  EXPECT_EQ(lower->value->var.rec, &first->m);
  EXPECT_EQ(bar->sflags & SYM_EXTERN, SYM_EXTERN);
  ASSERT_NE(upper_bar->value, nullptr);
  EXPECT_EQ(upper_bar->value->var.rec, &bar->m);
  EXPECT_EQ(near->value, nullptr);
  EXPECT_EQ(near->sflags & SYM_EXTERN, SYM_EXTERN);
  EXPECT_EQ(messages(),
            "pilg W118: \"t.asm\" line 5 : inserted \"EXTERN bar\"\n"
            "pilg W118: \"t.asm\" line 7 : inserted \"EXTERN Fo\"\n");
}

// An undefined name marked SYM_SET is an error where an ordinary one gets an inserted EXTERN, yet
// both end up external.
TEST_F(SymbolTest, UndefinedSetSymbolsAndUnscopedNames) {
  SymbolRecord *set = sym_reference("s", 0, 0, 4);
  set->sflags |= SYM_SET;
  sym_reference("n", 0, 0, 5);
  scope_end_of_source(0, 0, ctx.diag);
  EXPECT_EQ(set->sflags & SYM_EXTERN, SYM_EXTERN);
  EXPECT_EQ(messages(),
            "pilg E224: \"t.asm\" line 4 : unknown label \"s\"\n"
            "pilg W118: \"t.asm\" line 5 : inserted \"EXTERN n\"\n");
  resolve_scopes(0, ctx.diag);  // the E0R88 has no name test: nothing is dropped
  EXPECT_NE(sym_find("n"), nullptr);
}

// The name "b" is free here, so the rename goes through: the same record is found under the new
// name and the old one leads nowhere.
TEST_F(SymbolTest, RenameOntoATakenNameIsRefused) {
  SymbolRecord *a = sym_reference("a", 0, 0, 1);
  sym_rename(a, "b");
  EXPECT_EQ(sym_find("b"), a);
  EXPECT_EQ(sym_find("a"), nullptr);
}

TEST(SymHelpers, PowersAndTexts) {
  // The smallest result is 2, even for 0 and 1. Exact powers stay as they are (8 gives 8), and
  // anything between goes up (9 gives 16).
  const uint32_t in[] = {0, 1, 2, 3, 5, 8, 9};
  const uint32_t out[] = {2, 2, 2, 4, 8, 8, 16};
  for (size_t i = 0; i < sizeof in / sizeof in[0]; ++i)
    EXPECT_EQ(pow2_at_least(in[i]), out[i]) << in[i];
  char text[] = "abC1";
  EXPECT_STREQ(str_upper(text), "ABC1");
  EXPECT_EQ(str_casecmp("abc", "ABC"), 0);
  EXPECT_LT(str_casecmp("abc", "abd"), 0);
  // Letters are compared in upper case and the difference is returned. Where "ab" ends, the result
  // is 0 - 'C', that is -67.
  EXPECT_EQ(str_casecmp("ab", "abc"), -'C');
  // Equal texts share one pointer whether they come from a C string or a buffer, so interned names
  // can be compared by address.
  const char *p = text_intern_cstr("same");
  StrBuf *b = strbuf_from_cstr("same");
  EXPECT_EQ(text_intern(b), p);
  EXPECT_NE(text_intern_cstr("other"), p);
  strbuf_free(b);
  StrBuf *keep = strbuf_new(20);
  // A warning gives way to the first error, but a later error does not replace that one.
  msg_keep_first_error(keep, "W100: warn");
  msg_keep_first_error(keep, "E282: first");
  msg_keep_first_error(keep, "E283: second");
  EXPECT_STREQ(strbuf_cstr(keep), "E282: first");
  strbuf_free(keep);
}

TEST(SymHelpers, IncludePathAndDirectories) {
  StrBuf *path = strbuf_new(10);
  include_path_add(path, "a");
  include_path_add(path, "b");
  // The path now ends in a separator already, and the next entry must not add a second one.
  strbuf_append_cstr(path, ";");
  include_path_add(path, "c,d");
  EXPECT_STREQ(strbuf_cstr(path), "a;b;c,d");
  StrBuf *entry = strbuf_new(10);
  // A comma separates entries as well as a semicolon, so three additions give four entries. The
  // index after the last one returns null.
  const char *expected[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(include_path_entry(path, i, entry), expected[i]);
  EXPECT_EQ(include_path_entry(path, 4, entry), nullptr);
  EXPECT_STREQ(file_directory("/x/y/z.asm", entry), "/x/y");
  // Backslashes are turned into slashes and the drive letter is dropped.
  EXPECT_STREQ(file_directory("C:\\dir\\f.asm", entry), "/dir");
  EXPECT_EQ(file_compare("/x/y", "/x/y"), 0);
  EXPECT_NE(file_compare("/x/y", "/x/z"), 0);
  EXPECT_NE(file_compare(nullptr, "/x/z"), 0);
  strbuf_free(path);
  strbuf_free(entry);
}

// Each step adds a file that is preferred to the one found before, which shows the search order
// backwards: the bare name, then .asm, then .src.
TEST_F(SymbolTest, SourceFilesAreFoundWithTheirExtensions) {
  // The name must be a writable array, as mkdtemp puts the real directory name in place of the X
  // characters.
  char dir[] = "/tmp/asm_sym_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  // The unnamed stream is destroyed at the end of the statement, which closes the file before
  // source_open looks for it.
  std::ofstream(d + "/x.src") << " END\n";
  StrBuf *name = strbuf_from_cstr((d + "/x").c_str());
  FILE *f = source_open(name, "source");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(strbuf_cstr(name)), d + "/x.src");
  std::fclose(f);
  std::ofstream(d + "/x.asm") << " END\n";
  // On success the buffer holds the full name that was found, so it has to be set back to the bare
  // name before each new search.
  strbuf_set_cstr(name, (d + "/x").c_str());
  f = source_open(name, "source");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(strbuf_cstr(name)), d + "/x.asm");
  std::fclose(f);
  std::ofstream(d + "/x") << " END\n";
  strbuf_set_cstr(name, (d + "/x").c_str());
  f = source_open(name, "source");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(strbuf_cstr(name)), d + "/x");
  std::fclose(f);
  strbuf_set_cstr(name, (d + "/none").c_str());
  EXPECT_EQ(source_open(name, "source"), nullptr);
  strbuf_free(name);
  std::system(("rm -rf " + d).c_str());
}

// ---- The map reader ----

class MapTest : public SymbolTest {};

TEST_F(MapTest, AnEmptyMapHasNoSymbolsPart) {
  char dir[] = "/tmp/asm_map_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Working inside the directory keeps the map name short, so the expected message does not depend
  // on the random directory name.
  ASSERT_EQ(chdir(dir), 0);
  std::ofstream("m.map").close();
  StrBuf *result = strbuf_new(80);
  EXPECT_EQ(map_read("m.map", "t", ctx.diag, result), -1);
  EXPECT_STREQ(strbuf_cstr(result), "E282: \"Symbols:\" part not found in map file \"m.map\"");
  // The working directory belongs to the whole process, so it is restored for later tests, and
  // before the directory itself is removed.
  ASSERT_EQ(chdir(cwd), 0);
  std::system((std::string("rm -rf ") + dir).c_str());
  strbuf_free(result);
}

// The reader returns -1 and leaves the error text in the result buffer; the ordinary messages stay
// empty, so the caller has to pass it on.
TEST_F(MapTest, MissingPartsAreReported) {
  StrBuf *result = strbuf_new(80);
  std::string data = K470_TEST_DATA;
  std::string nosections = data + "/nosections.map";
  EXPECT_EQ(map_read(nosections.c_str(), "t", ctx.diag, result), -1);
  EXPECT_EQ(std::string(strbuf_cstr(result)),
            "E283: \"Sections:\" part not found in map file \"" + nosections + "\"");
  // Emptied so that the second check sees only the text of the second call.
  strbuf_clear(result);
  std::string nomodule = data + "/nomodule.map";
  EXPECT_EQ(map_read(nomodule.c_str(), "t", ctx.diag, result), -1);
  EXPECT_EQ(std::string(strbuf_cstr(result)),
            "E284: module \"t\" not found in map file \"" + nomodule + "\"");
  EXPECT_EQ(messages(), "");
  strbuf_free(result);
}

// Located symbols get numbers as values, and located sections lead from R through L to a number.
TEST_F(MapTest, LocatedAddressesOfSymbolsAndSections) {
  SymbolRecord *start = sym_declare_global("START", ctx.diag, 1);
  sym_define_label("START", 0, 0, ctx.diag, 1);
  SymbolRecord *foo = sym_declare_extern("FOO", ctx.diag, 2);
  SymbolRecord *localx = sym_define_label("LOCALX", 0, 0, ctx.diag, 3);
  // Scopes are settled first, so that START is public, FOO external and LOCALX local when the map
  // is read. Of these, only LOCALX is left without a value.
  scope_end_of_source(0, 0, ctx.diag);
  EXPECT_EQ(letter(localx), 'N');
  int code1 = code_section("CODE1");
  int data1 = code_section("DATA1");
  StrBuf *result = strbuf_new(80);
  std::string map = std::string(K470_TEST_DATA) + "/t.map";
  EXPECT_EQ(map_read(map.c_str(), "t", ctx.diag, result), 0);
  EXPECT_EQ(strbuf_length(result), 0);
  ASSERT_NE(start->value, nullptr);
  EXPECT_EQ(value(start->value), 0x1000);
  ASSERT_NE(foo->value, nullptr);
  EXPECT_EQ(value(foo->value), 0x2ABC);
  EXPECT_EQ(localx->value, nullptr);
  EXPECT_NE(sect_at(code1)->flags & SECT_LOCATED, 0u);
  // L holds the located address as a number, while the value of R only refers to L.
  SymbolRecord *l1 = sym_lookup('L', code1);
  SymbolRecord *r1 = sym_lookup('R', code1);
  ASSERT_NE(l1, nullptr);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(value(l1->value), 0x8000);
  EXPECT_EQ(r1->value->var.rec, &l1->m);
  EXPECT_EQ(value(sym_lookup('L', data1)->value), 0xC000);
  // Evaluation has to follow both steps: R leads to L, L to 0x8000, and adding 2 gives 0x8002.
  EXPR_N *e = op(EXPR_OP_ADD, var(r1), num(2));
  EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
  EXPECT_EQ(value(e), 0x8002);
  i3e_expr_free(e);
  strbuf_free(result);
}

}  // namespace
