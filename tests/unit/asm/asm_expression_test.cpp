// Expression evaluation: folding of every source operator, reals and strings,
// division by zero, short-circuit logic, conversion of relocatable trees into
// IEEE-695 operators, range checks, symbol values and recursive definitions.
#include "asm_expression_fixture.h"

#include "asm_convert.h"
#include "asm_expression.h"
#include "asm_label.h"
#include "asm_section.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"

namespace {

// Assembler nodes need the larger node size before any node of the process exists.
const bool kInstalled = (expr_install_callbacks(), true);

// One row of an operator table: the operands and the value after folding. The unary table uses it
// too, with b unused.
struct BinaryCase {
  uint16_t kind;
  int32_t a, b;
  int64_t expected;
};

class ExpressionTest : public AsmExpressionTest {};

// Rows worth noting: shifting by a negative count shifts the other way (8 << -1 is 4), division
// truncates toward zero (-7 / 2 is -3), and the remainder takes the divisor's sign (7 mod -2 is
// -1, where C++ gives 1). Logical operators yield 0 or 1, whatever the size of their operands.
TEST_F(ExpressionTest, EveryOperatorFoldsOnNumbers) {
  const BinaryCase cases[] = {
      {EXPR_OP_EQ, 3, 3, 1},   {EXPR_OP_EQ, 3, 4, 0},    {EXPR_OP_NE, 3, 4, 1},
      {EXPR_OP_GE, 5, 5, 1},   {EXPR_OP_GE, 4, 5, 0},    {EXPR_OP_GT, 5, 4, 1},
      {EXPR_OP_GT, -1, 0, 0},  {EXPR_OP_LE, 5, 5, 1},    {EXPR_OP_LE, 6, 5, 0},
      {EXPR_OP_LT, -2, 1, 1},  {EXPR_OP_OR, 5, 2, 7},    {EXPR_OP_XOR, 6, 3, 5},
      {EXPR_OP_AND, 6, 3, 2},  {EXPR_OP_SHL, 1, 4, 16},  {EXPR_OP_SHR, 256, 4, 16},
      {EXPR_OP_SHL, 8, -1, 4}, {EXPR_OP_ADD, 2, 3, 5},   {EXPR_OP_SUB, 2, 3, -1},
      {EXPR_OP_MUL, 6, 7, 42}, {EXPR_OP_DIV, 7, 2, 3},   {EXPR_OP_DIV, -7, 2, -3},
      {EXPR_OP_MOD, 7, 2, 1},  {EXPR_OP_MOD, 7, -2, -1}, {EXPR_OP_LOR, 0, 0, 0},
      {EXPR_OP_LOR, 0, 9, 1},  {EXPR_OP_LAND, 3, 9, 1},  {EXPR_OP_LAND, 3, 0, 0},
  };
  for (const BinaryCase &c : cases) {
    EXPR_N *e = op(c.kind, num(c.a), num(c.b));
    // Evaluation works in place: the root node itself turns into the number, which is why the same
    // pointer is read and freed afterwards.
    EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER) << c.kind;
    EXPECT_EQ(value(e), c.expected) << c.kind << " " << c.a << " " << c.b;
    i3e_expr_free(e);
  }
  const BinaryCase unary[] = {
      {EXPR_OP_NEG, 5, 0, -5}, {EXPR_OP_NOT, 0, 0, -1}, {EXPR_OP_LNOT, 0, 0, 1},
      {EXPR_OP_LNOT, 5, 0, 0}, {EXPR_OP_PLUS, 9, 0, 9},
  };
  for (const BinaryCase &c : unary) {
    EXPR_N *e = op(c.kind, num(c.a));
    EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER) << c.kind;
    EXPECT_EQ(value(e), c.expected) << c.kind;
    i3e_expr_free(e);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(ExpressionTest, TreesFoldAsGrouped) {
  // 1<<2+1, 8-4-2 and 2+3*4 as the parser groups them.
  EXPR_N *shift = op(EXPR_OP_SHL, num(1), op(EXPR_OP_ADD, num(2), num(1)));
  // Grouped to the left this is (8 - 4) - 2 = 2; grouping to the right would give 6.
  EXPR_N *sub = op(EXPR_OP_SUB, op(EXPR_OP_SUB, num(8), num(4)), num(2));
  EXPR_N *sum = op(EXPR_OP_ADD, num(2), op(EXPR_OP_MUL, num(3), num(4)));
  EXPECT_EQ(expr_evaluate(shift), EVAL_NUMBER);
  EXPECT_EQ(expr_evaluate(sub), EVAL_NUMBER);
  EXPECT_EQ(expr_evaluate(sum), EVAL_NUMBER);
  EXPECT_EQ(value(shift), 8);
  EXPECT_EQ(value(sub), 2);
  EXPECT_EQ(value(sum), 14);
  i3e_expr_free(shift);
  i3e_expr_free(sub);
  i3e_expr_free(sum);
}

TEST_F(ExpressionTest, StringsAndRealsMixWithNumbers) {
  // A string counts as a number with its first character most significant: "AB" is 4142h, and
  // adding 1 gives 4143h.
  EXPR_N *s = op(EXPR_OP_ADD, str("AB"), num(1));
  EXPECT_EQ(expr_evaluate(s), EVAL_NUMBER);
  EXPECT_EQ(value(s), 0x4143);

  EXPR_N *r = op(EXPR_OP_ADD, real(1.5), num(2));
  // The library evaluator leaves a real as a real and answers 2 for it; expr_evaluate afterwards
  // turns 3.5 into the integer 3 by dropping the fraction.
  EXPECT_EQ(fold(r), 2);
  ASSERT_EQ(r->kind, EXPR_REAL);
  EXPECT_DOUBLE_EQ(asm_node(r)->real, 3.5);
  EXPECT_EQ(expr_evaluate(r), EVAL_NUMBER);
  EXPECT_EQ(value(r), 3);

  EXPR_N *neg = op(EXPR_OP_NEG, real(1.5));
  EXPECT_EQ(expr_evaluate(neg, EVAL_FULL_WIDTH, EVAL_FORCE), EVAL_NUMBER);
  // -1.5 is cut to -1, which fills four bytes with ones.
  EXPECT_EQ(bytes(neg), "FFFFFFFF");

  EXPR_N *cmp = op(EXPR_OP_LT, real(1.5), num(2));
  EXPECT_EQ(expr_evaluate(cmp), EVAL_NUMBER);
  EXPECT_EQ(value(cmp), 1);

  // A bitwise operator has no meaning for a real, so E249 is reported. The result is still a
  // number, 0, which lets evaluation go on.
  EXPR_N *bad = op(EXPR_OP_OR, real(1.0), num(2));
  EXPECT_EQ(expr_evaluate(bad), EVAL_NUMBER);
  EXPECT_EQ(value(bad), 0);
  EXPECT_EQ(messages(),
            "pilg E249: (no file) (assembling) : incorrect argument types for function \"     "
            "1.000000e+00 | 2\"\n");
  for (EXPR_N *e : {s, r, neg, cmp, bad}) i3e_expr_free(e);
}

TEST_F(ExpressionTest, DivisionByZeroKeepsTheFirstOperand) {
  for (uint16_t kind : {EXPR_OP_DIV, EXPR_OP_MOD}) {
    // After the report the node takes the value of its left operand, 7, so the caller still gets a
    // usable number.
    EXPR_N *e = op(kind, num(7), num(0));
    EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
    EXPECT_EQ(value(e), 7);
    EXPECT_EQ(messages(), "pilg E256: (no file) (assembling) : integral divide by zero\n");
    i3e_expr_free(e);
  }
  // Reals follow the same rule. Both divisions below report E256, yet one line is printed, because
  // a message with the same text and position is recorded once.
  EXPR_N *r = op(EXPR_OP_MOD, real(7.0), real(0.0));
  EXPECT_EQ(fold(r), 2);
  EXPECT_DOUBLE_EQ(asm_node(r)->real, 7.0);
  EXPR_N *d = op(EXPR_OP_DIV, real(7.0), real(0.0));
  EXPECT_EQ(fold(d), 2);
  EXPECT_DOUBLE_EQ(asm_node(d)->real, 7.0);
  EXPECT_EQ(messages(), "pilg E256: (no file) (assembling) : integral divide by zero\n");
  i3e_expr_free(r);
  i3e_expr_free(d);
}

TEST_F(ExpressionTest, LogicShortCircuitsAndConvertsWhenUndecided) {
  // A symbol whose evaluation would report a recursive definition.
  SymbolRecord *loop = sym_define_label("LOOP", 0, 0, ctx.diag, 0);
  // LOOP is defined through itself, so touching it would report E253. The empty message list
  // further down proves that a decided left operand keeps the right one from being evaluated.
  loop->value = op(EXPR_OP_ADD, var(loop), num(1));
  EXPR_N *a = op(EXPR_OP_LAND, num(0), var(loop));
  EXPR_N *o = op(EXPR_OP_LOR, num(1), var(loop));
  EXPECT_EQ(expr_evaluate(a), EVAL_NUMBER);
  EXPECT_EQ(expr_evaluate(o), EVAL_NUMBER);
  EXPECT_EQ(value(a), 0);
  EXPECT_EQ(value(o), 1);
  EXPECT_EQ(messages(), "");
  i3e_expr_free(loop->value);
  // The tree has just been freed; the pointer is cleared so that the symbol walk in TearDown does
  // not meet it again.
  loop->value = nullptr;

  SymbolRecord *x = sym_reference("X", 0, 0, 1);
  // X has no value, so neither expression can be decided from its left side. The logical operator
  // is then rewritten as a bitwise one over comparisons with zero, which gives the same truth
  // value once X is known.
  EXPR_N *and1 = op(EXPR_OP_LAND, var(x), num(1));
  EXPR_N *or0 = op(EXPR_OP_LOR, var(x), num(0));
  EXPECT_EQ(fold(and1), 1);
  EXPECT_EQ(fold(or0), 1);
  EXPECT_EQ(and1->kind, EXPR_AND);
  EXPECT_EQ(text(and1), "X != 0 & 1 != 0");
  EXPECT_EQ(text(or0), "X != 0 | 0 != 0");
  // The library folds what it can of the converted tree.
  EXPECT_EQ(expr_evaluate(and1), EVAL_RELOCATABLE);
  // 1 != 0 folds to 1, while X != 0 has to wait.
  EXPECT_EQ(text(and1), "X != 0 & 1");
  for (EXPR_N *e : {a, o, and1, or0}) i3e_expr_free(e);
}

TEST_F(ExpressionTest, RelocatableOperandsBecomeLibraryOperators) {
  SymbolRecord *label = sym_reference("LABEL", 0, 0, 1);
  EXPR_N *e = op(EXPR_OP_ADD, var(label), num(1));
  EXPECT_EQ(expr_evaluate(e), EVAL_RELOCATABLE);
  // The source operator has been replaced by the library's own, which can be written out
  // unresolved.
  EXPECT_EQ(e->kind, EXPR_ADD);
  EXPECT_EQ(text(e), "LABEL + 1");

  EXPR_N *ge = op(EXPR_OP_GE, var(label), num(3));
  EXPECT_EQ(expr_evaluate(ge), EVAL_RELOCATABLE);
  // "Greater or equal" is expressed as "not less": (LABEL < 3) == 0.
  EXPECT_EQ(text(ge), "LABEL < 3 == 0");

  // Once the label has a value, the converted tree folds.
  label->value = num(10);
  EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
  EXPECT_EQ(value(e), 11);
  EXPECT_EQ(expr_evaluate(ge), EVAL_NUMBER);
  // With LABEL = 10 the comparison 10 < 3 gives 0, and 0 == 0 gives 1.
  EXPECT_EQ(value(ge), 1);
  i3e_expr_free(e);
  i3e_expr_free(ge);
}

TEST_F(ExpressionTest, ForcedEvaluationMakesUnreducibleTreesZero) {
  EXPR_N *s = str("");
  EXPECT_EQ(expr_evaluate(s, EVAL_FULL_WIDTH, EVAL_FORCE), EVAL_NUMBER);
  EXPECT_EQ(s->kind, EXPR_EMPTY);
  // A relative value in a section that was never laid out cannot be written.
  i3e_push_expr(num(5));
  expr_push_pcrel(i3e_pop(), 1, 0, -1);
  EXPR_N *p = i3e_pop();
  // Without force the tree is kept for a later attempt. Forced, it becomes 0, and the separate
  // result code tells this 0 from a computed one.
  EXPECT_EQ(expr_evaluate(p), EVAL_NOT_YET);
  EXPECT_EQ(expr_evaluate(p, EVAL_FULL_WIDTH, EVAL_FORCE), EVAL_FORCED_ZERO);
  EXPECT_EQ(value(p), 0);
  i3e_expr_free(s);
  i3e_expr_free(p);
}

TEST_F(ExpressionTest, RangeChecksReportAtTheStatementLine) {
  struct Case {
    uint16_t kind;
    int32_t value, low, high;
    const char *message;
  } cases[] = {
      {EXPR_RANGE, 300, -128, 127,
       "pilg E295: \"t.asm\" line 3 : expression must be between -128 and 127\n"},
      {EXPR_RANGE, 300, 0, 255,
       "pilg E294: \"t.asm\" line 3 : expression must be between 0 and FF (hexadecimal)\n"},
      {EXPR_RANGE_WARN, -300, -128, 127,
       "pilg W140: \"t.asm\" line 3 : expression must be between -128 and 127\n"},
      {EXPR_RANGE_WARN, 256, 0, 255,
       "pilg W139: \"t.asm\" line 3 : expression must be between 0 and FF (hexadecimal)\n"},
      {EXPR_RANGE, 127, -128, 127, ""},
  };
  for (const Case &c : cases) {
    if (c.kind == EXPR_RANGE)
      expr_push_range(num(c.value), c.low, c.high, 3);
    else
      expr_push_range_warn(num(c.value), c.low, c.high, 3);
    EXPR_N *e = i3e_pop();
    EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
    // A violation is only reported; the value is not clipped, so 300 stays 300.
    EXPECT_EQ(value(e), c.value);
    EXPECT_EQ(messages(), c.message);
    i3e_expr_free(e);
  }
}

TEST_F(ExpressionTest, RangeCheckOfAKnownRangeIsDroppedOrKept) {
  SymbolRecord *x = sym_declare_extern("X", ctx.diag, 1);
  // X itself is unknown, but its allowed range is 0 to 10. That lies wholly inside 0 to 255, so
  // the check is dropped and the bare variable remains.
  sym_set_allowed(x, range_make(0, 10));
  expr_push_range(var(x), 0, 255, 0);
  EXPR_N *inside = i3e_pop();
  EXPECT_EQ(expr_evaluate(inside), EVAL_RELOCATABLE);
  EXPECT_TRUE(i3e_kind_is_variable(inside->kind));

  // Against 5 to 255 the values 0 to 4 would fail, so the check cannot be decided yet and has to
  // stay.
  expr_push_range(var(x), 5, 255, 0);
  EXPR_N *partly = i3e_pop();
  EXPECT_EQ(expr_evaluate(partly), EVAL_NOT_YET);
  EXPECT_EQ(partly->kind, EXPR_RANGE);
  // Forced, the check becomes @ERR(X, (X > 255 | X < 5), 3), which the locator folds.
  EXPECT_EQ(expr_evaluate(partly, EVAL_FULL_WIDTH, EVAL_FORCE), EVAL_RELOCATABLE);
  EXPECT_EQ(partly->kind, EXPR_ERR);
  // The value is computed once and shared through duplicate and exchange nodes.
  EXPECT_EQ(text(partly, 1), " @ERR(X, @DUPL( @DUPL(X)) > 255 |  @EXCH( @DUPL(X)) < 5,3)");
  // Mode 0 shows just the checked value, without the machinery around it.
  EXPECT_EQ(text(partly, 0), "X");
  EXPECT_EQ(messages(), "");
  // The locator's folding reports a value outside the bounds once.
  static std::string reported;
  // The string is static because the callback is a plain function pointer and its lambda can
  // capture nothing; it is cleared in case the test runs more than once in a process.
  reported.clear();
  ErrorCallback old = i3e_set_err_callback([](const char *t) { reported += t; });
  // 3 is below the lower bound 5, so the error branch applies, but the value handed on is still 3.
  x->value = num(3);
  EXPECT_EQ(i3e_evaluate(partly, expr_symbol_value, i3e_store()), 0);
  EXPECT_EQ(value(partly), 3);
  EXPECT_EQ(reported, "Value out of range");
  // The callback is global to the process, so the previous one is put back.
  i3e_set_err_callback(old);
  i3e_expr_free(inside);
  i3e_expr_free(partly);
}

TEST_F(ExpressionTest, SymbolValuesFoldOnceAndRecursionIsReported) {
  SymbolRecord *b = sym_define_label("B", 0, 0, ctx.diag, 0);
  b->sflags |= SYM_VALUE;
  // The first use folds this tree in place, and the symbol keeps the 5 for later uses.
  b->value = op(EXPR_OP_ADD, num(2), num(3));
  EXPR_N *e = op(EXPR_OP_ADD, var(b), num(1));
  EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
  EXPECT_EQ(value(e), 6);
  ASSERT_NE(b->value, nullptr);
  EXPECT_EQ(value(b->value), 5);  // kept folded

  SymbolRecord *a = sym_define_label("A", 0, 0, ctx.diag, 5);
  a->sflags |= SYM_VALUE;
  // A = A + 1 cannot be resolved. The value is dropped after the report, so the second evaluation
  // below finds nothing to recurse into, and the symbol behaves like one without a value.
  a->value = op(EXPR_OP_ADD, var(a), num(1));
  EXPR_N *use = var(a);
  EXPECT_EQ(expr_evaluate(use), EVAL_RELOCATABLE);
  EXPECT_EQ(a->value, nullptr);
  EXPECT_EQ(expr_evaluate(use), EVAL_RELOCATABLE);
  // Reported at the definition of the label whose value was being evaluated.
  EXPECT_EQ(messages(), "pilg E253: \"t.asm\" line 5 : recursive definition of symbol \"A\"\n");
  i3e_expr_free(e);
  i3e_expr_free(use);
}

TEST_F(ExpressionTest, ValuesThroughOtherSymbols) {
  // C EQU D, D EQU 7: C takes a copy of D's value.
  SymbolRecord *c = sym_define_label("C", 0, 0, ctx.diag, 1);
  SymbolRecord *d = sym_define_label("D", 0, 0, ctx.diag, 2);
  c->value = var(d);
  d->value = num(7);
  EXPR_N *e = var(c);
  EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
  EXPECT_EQ(value(e), 7);
  ASSERT_NE(c->value, nullptr);
  // The reference to D has been replaced by a number of C's own.
  EXPECT_TRUE(expr_is_number(c->value));
  // P EQU Q, Q EQU P: one report, both values gone.
  SymbolRecord *p = sym_define_label("P", 0, 0, ctx.diag, 3);
  SymbolRecord *q = sym_define_label("Q", 0, 0, ctx.diag, 4);
  p->value = var(q);
  q->value = var(p);
  EXPR_N *loop = var(p);
  EXPECT_EQ(expr_evaluate(loop), EVAL_RELOCATABLE);
  EXPECT_EQ(messages(), "pilg E253: \"t.asm\" line 3 : recursive definition of symbol \"P\"\n");
  i3e_expr_free(e);
  i3e_expr_free(loop);
  i3e_expr_free(p->value);
  i3e_expr_free(q->value);
  p->value = q->value = nullptr;
}

TEST_F(ExpressionTest, ArgumentsLookThroughPairNodes) {
  // The library stores the arguments of a call as a tree of pairs. The accessors hide this:
  // arguments are numbered from 0 in source order, an index past the end gives null, and a node
  // that is not a call has no arguments.
  EXPR_N *c = call(EXPR_FN_FLD, {num(1), num(2), num(3), num(4), num(5)});
  EXPECT_EQ(expr_arg_count(c), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(value(expr_call_arg(c, i)), i + 1);
  EXPECT_EQ(expr_call_arg(c, 5), nullptr);
  EXPR_N *none = call(EXPR_FN_RND, {});
  EXPECT_EQ(expr_arg_count(none), 0);
  EXPECT_EQ(expr_arg_count(num(1)), 0);
  i3e_expr_free(c);
  i3e_expr_free(none);
}

TEST_F(ExpressionTest, CopiesAndReleasesOwnPayloads) {
  EXPR_N *s = op(EXPR_OP_ADD, str("text"), real(2.5));
  EXPR_N *copy = i3e_expr_copy(s);
  // The original is freed before the copy is read, so a copy that shared the string or the real
  // would show up here.
  i3e_expr_free(s);
  EXPECT_EQ(text(copy), "\"text\" +      2.500000e+00");
  expr_push_range(str("x"), 0, 1, 7);
  EXPR_N *check = i3e_pop();
  EXPR_N *check_copy = i3e_expr_copy(check);
  // The statement line of a range check is kept in the node and has to survive copying, or the
  // copy would report at the wrong place.
  EXPECT_EQ(asm_node(check_copy)->w[2], 7);
  EXPECT_NE(asm_node(check_copy)->first, asm_node(check)->first);
  for (EXPR_N *e : {copy, check, check_copy}) i3e_expr_free(e);
}

// A section laid out by the optimising pass, its base R known.
class CheckTest : public AsmExpressionTest {
 protected:
  // Defines a section marked as laid out, sets the current location within it and gives its R
  // variable the base as value. With these three in place a relative value can be folded to a
  // number. Returns the section index.
  int relaxed(uint32_t base, int32_t walk_location) {
    int status = 0;
    int s = i3e_section_define("CODE1", I3E_SA1_X, 0, 0, 0, &status, 0);
    sect_at(s)->flags |= SECT_RELAXED;
    sect_at(s)->walk_location = walk_location;
    MUFOM *r = i3e_var_get('R', static_cast<uint32_t>(s), nullptr, nullptr);
    sym_of(r)->value = unum(base);
    return s;
  }
  // R<s> + offset.
  static EXPR_N *place(int s, int32_t offset) {
    // Pushes both operands and applies the operator to them, so popping gives the finished sum.
    i3e_push_variable('R', static_cast<uint32_t>(s));
    i3e_push_i32(offset);
    i3e_apply_operator(EXPR_ADD);
    return i3e_pop();
  }
};

TEST_F(CheckTest, RelativeValuesCountFromTheLocation) {
  // The base 100h is contained in both the target and the location and cancels out, leaving just
  // the offsets.
  int s = relaxed(0x100, 10);
  // Target at R+20, the instruction at 10, its field 2 further: 20 - 12.
  expr_push_pcrel(place(s, 20), static_cast<uint16_t>(s), 2, 8);
  EXPR_N *fwd = i3e_pop();
  EXPECT_EQ(expr_evaluate(fwd), EVAL_NUMBER);
  EXPECT_EQ(value(fwd), 8);
  // A target at offset 0 lies behind the location: 0 - (10 + 2) = -12.
  expr_push_pcrel(place(s, 0), static_cast<uint16_t>(s), 2, -1);
  EXPR_N *back = i3e_pop();
  EXPECT_EQ(expr_evaluate(back), EVAL_NUMBER);
  EXPECT_EQ(static_cast<int32_t>(i3e_num_to_u32(back)), -12);
  EXPECT_EQ(messages(), "");
  i3e_expr_free(fwd);
  i3e_expr_free(back);
}

TEST_F(CheckTest, RelativeValueToALabelOfAnAbsoluteSection) {
  int status = 0;
  int s = i3e_section_define("ABS", I3E_SA1_X, 0, 0, 0, &status, 0);
  sect_at(s)->flags |= SECT_RELAXED | SECT_ABSOLUTE;
  sect_at(s)->walk_location = 2;
  // L<s> = 100h, R<s> = L<s>, the label at offset 0 is R<s>.
  sym_of(i3e_var_get('L', static_cast<uint32_t>(s), nullptr, nullptr))->value = num(0x100);
  i3e_push_variable('L', static_cast<uint32_t>(s));
  // The label leads to the base in two steps, start to R and R to L, and the evaluator has to
  // follow both.
  sym_of(i3e_var_get('R', static_cast<uint32_t>(s), nullptr, nullptr))->value = i3e_pop();
  SymbolRecord *start = sym_define_label("start", s, 0, ctx.diag, 1);
  i3e_push_variable('R', static_cast<uint32_t>(s));
  start->value = i3e_pop();
  expr_push_pcrel(var(start), static_cast<uint16_t>(s), 1, 8);
  EXPR_N *e = i3e_pop();
  EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
  // The field stands at 2 + 1 = 3 behind the label, so the distance is -3; the cast reads the low
  // byte as a signed number.
  EXPECT_EQ(static_cast<int8_t>(i3e_num_to_u32(e)), -3);
  i3e_expr_free(e);
}

TEST_F(CheckTest, RelativeValueWaitsForTheLayout) {
  int status = 0;
  int s = i3e_section_define("CODE2", I3E_SA1_X, 0, 0, 0, &status, 0);
  // The section lacks the relaxed flag and has no location yet, so the distance cannot be computed
  // and the node must stay unchanged for a later pass.
  sect_at(s)->walk_location = -1;
  expr_push_pcrel(place(s, 4), static_cast<uint16_t>(s), 0, 8);
  EXPR_N *e = i3e_pop();
  EXPECT_EQ(expr_evaluate(e), EVAL_NOT_YET);
  EXPECT_EQ(e->kind, EXPR_PCREL);
  EXPECT_EQ(text(e), " @PCREL(R1 + 4,CODE2,0,8)");
  i3e_expr_free(e);
}

TEST_F(CheckTest, SamePageValuesReportAJumpOutOfRange) {
  static std::string reported;
  reported.clear();
  ErrorCallback old = i3e_set_err_callback([](const char *t) { reported += t; });
  // Location 12 lies in the first page of 256 units. 20h is in that page too, while 1F0h is in the
  // second.
  int s = relaxed(0, 12);
  expr_push_inpage(place(s, 0x20), static_cast<uint16_t>(s), 0, 256);
  EXPR_N *same_page = i3e_pop();
  EXPECT_EQ(expr_evaluate(same_page), EVAL_NUMBER);
  EXPECT_EQ(value(same_page), 0x20);
  EXPECT_EQ(reported, "");
  expr_push_inpage(place(s, 0x1F0), static_cast<uint16_t>(s), 0, 256);
  EXPR_N *other_page = i3e_pop();
  EXPECT_EQ(expr_evaluate(other_page), EVAL_NUMBER);
  // The report does not alter the value; the full target is returned even when the page differs.
  EXPECT_EQ(value(other_page), 0x1F0);
  EXPECT_EQ(reported, "Jump out of range");
  i3e_set_err_callback(old);
  i3e_expr_free(same_page);
  i3e_expr_free(other_page);
}

}  // namespace
