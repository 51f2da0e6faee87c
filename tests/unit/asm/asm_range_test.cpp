// Value ranges: interval operations, range evaluation of addresses and
// absolute values, the check of an expression against bounds, and alignments.
#include "asm_range.h"
#include "asm_expression.h"
#include "asm_expression_fixture.h"
#include "asm_label.h"
#include "asm_section.h"
#include "i3e_exut.h"

namespace {

// Checks interval arithmetic on ValueRange, the ranges and alignments worked out for expressions,
// and the verdict when a range meets bounds. The fixture assembles no code: it makes sections,
// labels and externals and writes their ranges straight into the records, which range_eval,
// range_of_expr and expr_alignment then reach through the expression trees. Labels in a code
// section carry offsets, while externals carry bounds of an absolute value.
class RangeTest : public AsmExpressionTest {
 protected:
  // A section whose labels lie at ranges of offsets.
  int section(const char *name) {
    int index = code_section(name);
    sect_at(index)->allowed = range_full();
    return index;
  }
  SymbolRecord *label(const char *name, int sect, int32_t lo, int32_t hi) {
    SymbolRecord *s = sym_define_label(name, sect, 0, ctx.diag, 1);
    s->location = range_make(lo, hi);
    return s;
  }
  SymbolRecord *external(const char *name, int32_t lo, int32_t hi) {
    SymbolRecord *s = sym_declare_extern(name, ctx.diag, 1);
    sym_set_allowed(s, range_make(lo, hi));
    return s;
  }
  // Takes over the expression: the range is copied out before the tree is freed, so callers must
  // not use e again.
  static ValueRange of(EXPR_N *e) {
    ValueRange r = range_of_expr(e, 0);
    i3e_expr_free(e);
    return r;
  }
};

// Compares the raw bounds, so two empty ranges count as the same only when both ends agree.
bool same(ValueRange a, ValueRange b) { return a.lo == b.lo && a.hi == b.hi; }

TEST(ValueRangeOps, Intervals) {
  EXPECT_TRUE(range_is_empty(range_make(5, 3)));
  EXPECT_TRUE(same(range_make(5, 3), range_empty()));
  // An empty range is neutral in a sum: the other operand is the result.
  EXPECT_TRUE(same(range_add(range_empty(), range_make(1, 2)), range_make(1, 2)));
  EXPECT_TRUE(same(range_add(range_make(1, 2), range_empty()), range_make(1, 2)));
  // INT32_MAX plus 5 would overflow; the open-ended range comes back unchanged, its low end 0
  // included.
  EXPECT_TRUE(
      same(range_add(range_make(0, INT32_MAX), range_make(5, 5)), range_make(0, INT32_MAX)));
  EXPECT_TRUE(same(range_add(range_make(1, 2), range_make(10, 20)), range_make(11, 22)));
  ValueRange disjoint = range_intersect(range_make(0, 10), range_make(20, 30));
  // The larger low end and the smaller high end are kept as they are, 20 and 10, not normalised as
  // range_make does.
  EXPECT_EQ(disjoint.lo, 20);
  EXPECT_EQ(disjoint.hi, 10);
  EXPECT_TRUE(same(range_intersect(range_make(0, 10), range_empty()), range_empty()));
  EXPECT_TRUE(same(range_union(range_make(0, 3), range_make(8, 9)), range_make(0, 9)));
  EXPECT_TRUE(same(range_union(range_empty(), range_make(8, 9)), range_make(8, 9)));
  EXPECT_EQ(range_within(range_make(0, 10), range_make(2, 3)), 1);
  EXPECT_EQ(range_within(range_make(0, 10), range_make(2, 30)), 0);
  EXPECT_EQ(range_within(range_empty(), range_empty()), 1);
  EXPECT_EQ(range_within(range_empty(), range_make(1, 1)), 0);
  EXPECT_EQ(range_is_full(range_full()), 1);
  EXPECT_EQ(range_contains(1, 3, 3), 1);
  EXPECT_EQ(range_contains(1, 3, 4), 0);
}

TEST_F(RangeTest, ChecksAgainstBounds) {
  EXPR_N *n = num(200);
  EXPECT_EQ(range_check_expr(n, range_make(-128, 127), 0), RANGE_OUTSIDE);
  EXPECT_EQ(range_check_expr(n, range_make(0, 255), 0), RANGE_INSIDE);
  EXPECT_EQ(range_check_expr(nullptr, range_make(0, 255), 0), RANGE_OUTSIDE);
  SymbolRecord *x = external("X", 100, 300);
  EXPR_N *v = var(x);
  // X may be anything in 100..300, which straddles 255, so the check cannot decide yet.
  EXPECT_EQ(range_check_expr(v, range_make(0, 255), 0), RANGE_MAYBE);
  EXPECT_EQ(range_check_expr(v, range_make(0, 1000), 0), 0);
  i3e_expr_free(n);
  i3e_expr_free(v);
}

TEST_F(RangeTest, AnEmptyRangeKeepsTheCheck) {
  int s = section("CODE1");
  // A label whose place is not known at all yet in a section without an address range.
  SymbolRecord *l = label("L", s, 10, 20);
  // Both sources of bounds are wiped, the label's offsets and the section's addresses, so no value
  // is known.
  l->location = range_empty();
  sect_at(s)->allowed = range_empty();
  EXPR_N *e = var(l);
  EXPECT_TRUE(range_is_empty(range_of_expr(e, 0)));
  EXPECT_EQ(range_check_expr(e, range_make(0, 255), 0), -1);
  i3e_expr_free(e);
}

TEST_F(RangeTest, AddressesWithinASection) {
  int s = section("CODE1");
  SymbolRecord *l = label("L", s, 10, 20);
  SymbolRecord *m = label("M", s, 4, 6);
  RangeResult r = *range_eval(op(EXPR_ADD, var(l), num(4)), 0, nullptr);
  EXPECT_EQ(r.kind, RANGE_ADDRESS);
  EXPECT_EQ(r.section, s);
  EXPECT_EQ(r.lo, 14);
  EXPECT_EQ(r.hi, 24);
  // Every difference of the two places: [10-6, 20-4].
  EXPECT_TRUE(same(of(op(EXPR_SUB, var(l), var(m))), range_make(4, 16)));
  // M after L with code of changing size between them: never an empty range.
  SymbolRecord *far = label("FAR", s, 20, 30);
  SymbolRecord *near = label("NEAR", s, 10, 12);
  // The lowest difference is 10-30 = -20, the highest 12-20 = -8.
  EXPECT_TRUE(same(of(op(EXPR_OP_SUB, var(near), var(far))), range_make(-20, -8)));
  // Places in two sections have no known difference.
  int t = section("CODE2");
  SymbolRecord *other = label("O", t, 0, 0);
  EXPECT_TRUE(range_is_full(of(op(EXPR_SUB, var(l), var(other)))));
  // Offsets in a section without an address range are no addresses.
  EXPECT_TRUE(range_is_full(of(var(l))));
  sect_at(s)->allowed = range_make(0x1000, 0x1FFF);
  sect_at(s)->items.size = range_make(30, 40);
  // The low end is 0x1000 + 10 = 0x100A; the high end is the section's last address.
  EXPECT_TRUE(same(of(var(l)), range_make(0x100A, 0x1FFF)));
}

TEST_F(RangeTest, AbsoluteArithmetic) {
  SymbolRecord *y = external("Y", 2, 5);
  EXPECT_TRUE(same(of(op(EXPR_SUB, num(100), var(y))), range_make(95, 98)));
  EXPECT_TRUE(same(of(op(EXPR_OP_ADD, var(y), var(y))), range_make(4, 10)));
  SymbolRecord *x = sym_reference("X", 0, 0, 1);
  EXPECT_TRUE(same(of(op(EXPR_AND, var(x), num(0xFF))), range_make(0, 255)));
  SymbolRecord *a = external("A", -5, 3);
  // A may be negative: only the mask bounds the result.
  EXPECT_TRUE(same(of(op(EXPR_AND, var(a), num(255))), range_make(0, 255)));
  EXPECT_TRUE(range_is_full(of(op(EXPR_AND, var(a), num(-1)))));
  SymbolRecord *b = external("B", 3, 5);
  // B or 8 really lies in 11..13; the result is widened to 0..15, the bits needed for 13.
  EXPECT_TRUE(same(of(op(EXPR_OR, var(b), num(8))), range_make(0, 15)));
  EXPECT_TRUE(range_is_full(of(op(EXPR_OR, var(a), num(8)))));
  // This product gets no bounds, though 3*8 to 5*8 would be 24..40.
  EXPECT_TRUE(range_is_full(of(op(EXPR_MUL, var(b), num(8)))));
  EXPECT_TRUE(same(of(str("A")), range_make(65, 65)));
}

TEST_F(RangeTest, SymbolValuesAndRecursion) {
  SymbolRecord *v = sym_define_label("V", 0, 0, ctx.diag, 1);
  v->value = op(EXPR_ADD, num(3), var(external("E", 1, 2)));
  EXPR_N *use = var(v);
  EXPECT_TRUE(same(range_of_expr(use, 0), range_make(4, 5)));
  SymbolRecord *r = sym_define_label("R", 0, 0, ctx.diag, 1);
  r->value = op(EXPR_ADD, var(r), num(1));
  EXPR_N *loop = var(r);
  StrBuf *err = strbuf_new(80);
  RangeResult res = *range_eval(loop, 0, err);
  EXPECT_EQ(res.kind, RANGE_ABSOLUTE);
  EXPECT_EQ(res.flags & RANGE_VALID, 0u);
  // Evaluating R through itself drops its value, which cuts the cycle for later evaluations; the
  // message goes to err, not to the message list.
  EXPECT_EQ(r->value, nullptr);
  EXPECT_STREQ(strbuf_cstr(err), "E253: recursive definition of symbol \"R\"");
  EXPECT_EQ(messages(), "");
  strbuf_free(err);
  i3e_expr_free(use);
  i3e_expr_free(loop);
}

TEST_F(RangeTest, Alignment) {
  EXPR_N *n24 = num(24);
  EXPR_N *n0 = num(0);
  // The alignment is the largest power of two that divides the value: 24 = 8*3 gives 8. Zero is
  // divisible by all of them and gets 0x8000.
  EXPECT_EQ(expr_alignment(n24), 8u);
  EXPECT_EQ(expr_alignment(n0), 0x8000u);
  EXPECT_EQ(expr_alignment(nullptr), 0u);
  int s = section("CODE1");
  SymbolRecord *l = label("L", s, 0, 0);
  l->align_wanted = 4;
  EXPR_N *sum = op(EXPR_ADD, var(l), num(6));
  // The label is a multiple of 4 but 6 only of 2, so their sum is sure of no more than 2.
  EXPECT_EQ(expr_alignment(sum), 2u);
  EXPR_N *prod = op(EXPR_MUL, num(3), num(16));
  EXPECT_EQ(expr_alignment(prod), 16u);
  EXPR_N *big = num(-256);  // an 8-byte number whose low byte is 0
  EXPECT_EQ(expr_alignment(big), 256u);
  EXPR_N *min = call(EXPR_FN_MIN, {num(16), num(4), num(8)});
  EXPECT_EQ(expr_alignment(min), 4u);
  SymbolRecord *n = sym_reference("N", 0, 0, 1);
  EXPR_N *shifted = op(EXPR_SHL, num(4), var(n));
  // The shift count is a symbol without a value; 0 says that no alignment is known.
  EXPECT_EQ(expr_alignment(shifted), 0u);
  for (EXPR_N *e : {n24, n0, sum, prod, big, min, shifted}) i3e_expr_free(e);
}

}  // namespace
