// Constant conversions (numbers, reals, strings, float images, fractions), the
// fraction arithmetic and the printing of expression trees.
#include "asm_convert.h"
#include "asm_expression.h"
#include "asm_expression_fixture.h"
#include "asm_fraction.h"
#include "asm_label.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"

namespace {

// Adds nothing to the base fixture except a suite name of its own for these tests.
class ConvertTest : public AsmExpressionTest {};

TEST_F(ConvertTest, StringsBecomeNumbersOfTheirFirstCharacters) {
  // Only four characters fit the number: A to D become 41 42 43 44 and the E is dropped.
  EXPR_N *s = str("ABCDE");
  EXPECT_EQ(expr_to_number(s), 0);
  EXPECT_EQ(bytes(s), "41424344");
  // The conversion of an empty string succeeds, but leaves an empty node and not the number zero.
  EXPR_N *e = str("");
  EXPECT_EQ(expr_to_number(e), 0);
  EXPECT_EQ(e->kind, EXPR_EMPTY);
  // The length is passed explicitly so that the zero byte gets into the string. The number ends
  // before it, leaving 41 alone.
  EXPR_N *nul = expr_new_string("A\0B", 3);
  EXPECT_EQ(expr_to_number(nul), 0);
  EXPECT_EQ(bytes(nul), "41");
  for (EXPR_N *n : {s, e, nul}) i3e_expr_free(n);
}

// The fraction is cut off towards zero, so -2.5 gives -2, or FFFFFFFE. 2.5e10 is 5D21DBA00 in hex
// and loses its leading 5. Small results such as 3 take a single byte.
TEST_F(ConvertTest, RealsTruncateToTheirLow32Bits) {
  struct Case {
    double v;
    const char *bytes;
  } cases[] = {{-2.5, "FFFFFFFE"}, {2.5e10, "D21DBA00"}, {3.9, "03"}, {-0.5, "00"}};
  for (const Case &c : cases) {
    EXPR_N *r = real(c.v);
    EXPECT_EQ(expr_to_number(r), 0);
    EXPECT_EQ(bytes(r), c.bytes) << c.v;
    i3e_expr_free(r);
  }
}

TEST_F(ConvertTest, NumbersBecomeReals) {
  // Taken as unsigned, so the result is 4294967295 and not -1.
  EXPR_N *four = unum(0xFFFFFFFFu);
  EXPECT_EQ(expr_to_real(four), 0);
  EXPECT_DOUBLE_EQ(asm_node(four)->real, 4294967295.0);
  EXPR_N *neg = num(-3);  // an 8-byte number
  EXPECT_EQ(expr_to_real(neg), 0);
  EXPECT_DOUBLE_EQ(asm_node(neg)->real, -3.0);
  EXPR_N *s = str("A");
  EXPECT_EQ(expr_to_real(s), 0);
  EXPECT_DOUBLE_EQ(asm_node(s)->real, 65.0);
  // A variable has no constant value to convert, so both conversions answer -1.
  i3e_push_variable('R', 1);
  EXPR_N *v = i3e_pop();
  EXPECT_EQ(expr_to_real(v), -1);
  EXPECT_EQ(expr_to_number(v), -1);
  for (EXPR_N *n : {four, neg, s, v}) i3e_expr_free(n);
}

// The images are IEEE 754 with the highest byte first. For -2 the sign bit is set and the biased
// exponent is 127 + 1 = 128, which gives C0000000. Whole numbers and reals are both accepted as
// input.
TEST_F(ConvertTest, FloatImages) {
  EXPR_N *one = num(1);
  expr_to_float32(one);
  EXPECT_EQ(bytes(one), "3F800000");
  EXPR_N *r = real(1.0);
  expr_to_float64(r);
  EXPECT_EQ(bytes(r), "3FF0000000000000");
  EXPR_N *m = num(-2);
  expr_to_float32(m);
  EXPECT_EQ(bytes(m), "C0000000");
  for (EXPR_N *n : {one, r, m}) i3e_expr_free(n);
}

// A fraction of n bits holds the value times 2 to the power n - 1: 0.5 in 16 bits is 4000. A shift
// of 1 halves it to 2000, and -0.5 in 32 bits is C0000000.
TEST_F(ConvertTest, FractionsOfData) {
  struct Case {
    double v;
    int16_t shift, bits;
    const char *bytes;
    uint16_t kind;
  } cases[] = {
      {0.5, 0, 16, "4000", 0x82},
      {0.5, 1, 16, "2000", 0x82},
      {0.5, 0, 8, "40", EXPR_SMALL},
      {-0.5, 0, 32, "C0000000", 0x84},
  };
  for (const Case &c : cases) {
    EXPR_N *e = real(c.v);
    expr_to_fraction(e, c.shift, c.bits);
    EXPECT_EQ(e->kind, c.kind) << c.v;
    EXPECT_EQ(bytes(e), c.bytes) << c.v;
    i3e_expr_free(e);
  }
  EXPECT_EQ(messages(), "");
  // 2.0 lies above the range, so the largest fraction is stored and one warning is given. The
  // empty message text checked just before shows that the warning comes from this call.
  EXPR_N *two = real(2.0);
  expr_to_fraction(two, 0, 16);
  EXPECT_EQ(bytes(two), "7FFF");
  EXPECT_EQ(
      messages(),
      "pilg W122: (no file) (assembling) : fractional has been saturated because it is outside the "
      "fractional domain\n");
  // A width of 7 bits yields an empty node.
  EXPR_N *small = real(0.5);
  expr_to_fraction(small, 0, 7);
  EXPECT_EQ(small->kind, EXPR_EMPTY);
  i3e_expr_free(two);
  i3e_expr_free(small);
}

// The scaled value is rounded: a third times 128 is 42.67 and becomes 43, or 2B. In two bytes
// 2^-16 scales to exactly one half and rounds up to 1, while 2^-17 gives 0. -1.0 is representable
// and does not count as saturated, but 1.0 does.
TEST(Frac, FromReal) {
  struct Case {
    double x;
    int n;
    const char *bytes;
    int saturated;
  } cases[] = {
      {0.5, 2, "4000", 0},     {-0.5, 2, "C000", 0},    {0.25, 1, "20", 0},
      {1.0 / 3, 1, "2B", 0},   {-1.0 / 3, 1, "D5", 0},  {1.0, 2, "7FFF", 1},
      {-1.0, 2, "8000", 0},    {-1.5, 2, "8000", 1},    {0.99999, 1, "7F", 0},
      {0x1p-17, 2, "0000", 0}, {0x1p-16, 2, "0001", 0}, {0.0, 3, "000000", 0},
  };
  for (const Case &c : cases) {
    uint8_t b[8];
    EXPECT_EQ(frac_from_real(c.x, b, c.n), c.saturated) << c.x;
    std::string s;
    char h[4];
    for (int i = 0; i < c.n; ++i) {
      std::snprintf(h, sizeof h, "%02X", b[i]);
      s += h;
    }
    EXPECT_EQ(s, c.bytes) << c.x;
  }
  // With a length of zero nothing may be written, which the mark 55 proves by staying in place.
  uint8_t none[1] = {0x55};
  EXPECT_EQ(frac_from_real(0.5, none, 0), 0);
  EXPECT_EQ(none[0], 0x55);
}

TEST(Frac, ToRealAndHelpers) {
  const uint8_t min[] = {0x80, 0x00}, half[] = {0x40, 0x00}, neg[] = {0xC0};
  EXPECT_DOUBLE_EQ(frac_to_real(min, 2), -1.0);
  EXPECT_DOUBLE_EQ(frac_to_real(half, 2), 0.5);
  EXPECT_DOUBLE_EQ(frac_to_real(neg, 1), -0.5);
  // The minimum stands for -1.0, whose negation +1.0 does not exist as a fraction. The result is
  // therefore the maximum 7FFF, and the answer 1 reports it.
  uint8_t b[2] = {0x80, 0x00};
  EXPECT_EQ(frac_negate(b, 2), 1);
  EXPECT_EQ(b[0], 0x7F);
  EXPECT_EQ(b[1], 0xFF);
  uint8_t z[2] = {0, 0};
  EXPECT_EQ(frac_negate(z, 2), 0);
  uint8_t top[2] = {0x7F, 0xFF};
  EXPECT_EQ(frac_round_up(top, 2), 1);
  EXPECT_EQ(top[0], 0x7F);
  uint8_t low[2] = {0xFF, 0xFF};  // the carry leaves the sign: saturates at the minimum
  EXPECT_EQ(frac_round_up(low, 2), 1);
  EXPECT_EQ(low[0], 0x80);
  // The carry out of the last byte moves into the one before it, so 00FF becomes 0100 without
  // saturation.
  uint8_t carry[2] = {0x00, 0xFF};
  EXPECT_EQ(frac_round_up(carry, 2), 0);
  EXPECT_EQ(carry[0], 0x01);
  EXPECT_EQ(carry[1], 0x00);
}

TEST_F(ConvertTest, PrintingTrees) {
  // The text has no parentheses: the product of 1 + 2 and 3 prints like 1 + 2 * 3, so the grouping
  // cannot be read back from it.
  EXPR_N *grouped = op(EXPR_OP_MUL, op(EXPR_OP_ADD, num(1), num(2)), num(3));
  EXPECT_EQ(text(grouped), "1 + 2 * 3");
  EXPR_N *prefix = op(EXPR_OP_NEG, op(EXPR_OP_LNOT, num(4)));
  EXPECT_EQ(text(prefix), " - !4");
  // An 8-byte number of this size prints as 16 hex digits with an h, whereas the 4-byte FFFFFFFF
  // below prints as the signed decimal -1.
  EXPR_N *big = i3e_node_alloc();
  i3e_num_set_len(big, 0x0123456789ABCDEFull, 8);
  EXPECT_EQ(text(big), "0123456789abcdefh");
  EXPR_N *minus1 = unum(0xFFFFFFFFu);
  EXPECT_EQ(text(minus1), "-1");
  // A quote inside the string is doubled and the tab is kept, but the control character 01 is left
  // out.
  EXPR_N *q = str("a\"b\tc\x01");
  EXPECT_EQ(text(q), "\"a\"\"b\tc\"");
  EXPECT_EQ(text(nullptr), "<NULL>");
  EXPR_N *r = real(0.5);
  EXPECT_EQ(text(r), "     5.000000e-01");
  EXPR_N *frc = call(EXPR_FN_FRC, {real(0.5)});
  EXPECT_EQ(text(frc), "???");
  EXPR_N *list = call(EXPR_FN_FLD, {num(1), num(2), num(3)});
  EXPECT_EQ(text(list), " @FLD(1,2,3)");
  EXPR_N *rnd = call(EXPR_FN_RND, {});
  EXPECT_EQ(text(rnd), " @RND()");
  i3e_push_variable('R', 3);
  EXPR_N *r3 = i3e_pop();
  EXPECT_EQ(text(r3), "R3");
  for (EXPR_N *e : {grouped, prefix, big, minus1, q, r, frc, list, rnd, r3}) i3e_expr_free(e);
}

TEST_F(ConvertTest, PrintingSymbolsWithTheirValues) {
  SymbolRecord *a = sym_define_label("A", 0, 0, ctx.diag, 1);
  // The value given to the symbol is printed in brackets after its name, in decimal. The space
  // after the bracket belongs to the symbol, which is why two spaces precede the plus sign.
  a->value = num(16);
  EXPR_N *e = op(EXPR_OP_ADD, var(a), num(1));
  EXPECT_EQ(text(e), "A [16]  + 1");
  // The range check is left on the expression stack, so it has to be popped before it can be
  // printed and freed.
  expr_push_range(var(a), -128, 127, 0);
  EXPR_N *check = i3e_pop();
  EXPECT_EQ(text(check), " @RANGE(A [16] ,-128,127)");
  i3e_expr_free(e);
  i3e_expr_free(check);
}

TEST_F(ConvertTest, ConstantsAndTruth) {
  EXPR_N *empty = i3e_node_alloc();
  empty->kind = EXPR_EMPTY;
  EXPECT_EQ(expr_is_constant(empty), 0);
  EXPR_N *zero = num(0);
  // An empty string is a constant but not true, while an empty node is not even a constant.
  EXPR_N *s = str("");
  EXPECT_EQ(expr_is_constant(zero), 1);
  EXPECT_EQ(expr_is_constant(s), 1);
  EXPECT_EQ(expr_is_true(zero), 0);
  EXPR_N *big = num(-1);
  EXPECT_EQ(expr_is_true(big), 1);
  EXPECT_EQ(expr_is_true(s), 0);
  for (EXPR_N *e : {empty, zero, s, big}) i3e_expr_free(e);
}

}  // namespace
