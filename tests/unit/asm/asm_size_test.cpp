// Sizing: the units of data, space and alignment items that address assignment
// uses, which must agree with the units that emission writes.
#include <gtest/gtest.h>

#include <initializer_list>

#include "asm_expression_fixture.h"
#include "asm_parse.h"
#include "asm_size.h"
#include "list.h"

namespace {

// Builds directive arguments by hand, sizes them at a start address given as a range from lo to
// hi, and compares both bounds of the resulting size. The arg helper allocates the argument and
// size frees it, so each argument serves one call. Failures are labelled with the directive text
// passed as what.
class SizeTest : public AsmExpressionTest {
 protected:
  // A CtlArg of kind with a list of values (kinds 4, 5) or one expression (7, 11).
  CtlArg *arg(int kind, std::initializer_list<EXPR_N *> values) {
    CtlArg *a = ctlarg_new();
    a->kind = kind;
    if (kind == 4 || kind == 5) {
      List *list = list_new();
      for (EXPR_N *v : values) list_insert(list, 1, v, nullptr);
      a->word[0] = reinterpret_cast<intptr_t>(list);
    } else {
      // Only the first value is used here, so the list must not be empty.
      a->word[0] = reinterpret_cast<intptr_t>(*values.begin());
    }
    return a;
  }
  ValueRange size(CtlArg *a, int32_t lo, int32_t hi, int exact) {
    ValueRange r = size_directive_item(&target, 0, a, lo, hi, exact);
    ctlarg_free(a);
    return r;
  }
  static void expect_range(ValueRange r, int32_t lo, int32_t hi, const char *what) {
    EXPECT_EQ(r.lo, lo) << what;
    EXPECT_EQ(r.hi, hi) << what;
  }
};

TEST_F(SizeTest, DataItemsTakeTheUnitsEmissionWrites) {
  expect_range(size(arg(4, {str("AB"), num(1)}), 0, 0, 0), 3, 3, "DB \"AB\",1");
  expect_range(size(arg(4, {str("")}), 0, 0, 0), 0, 0, "DB \"\"");
  expect_range(size(arg(5, {unum(0x1234)}), 0, 0, 0), 2, 2, "DW 1234h");
  // Three characters round up to two 2-byte words, hence 4.
  expect_range(size(arg(5, {str("ABC")}), 0, 0, 0), 4, 4, "DW \"ABC\"");
  expect_range(size(arg(5, {str("A")}), 0, 0, 0), 2, 2, "DW \"A\"");
  expect_range(size(arg(5, {str(""), num(3)}), 0, 0, 0), 4, 4, "DW \"\",3");
}

TEST_F(SizeTest, SpaceCountsAreNeverNegative) {
  expect_range(size(arg(7, {num(5)}), 0, 0, 0), 5, 5, "DS 5");
  expect_range(size(arg(7, {num(0)}), 0, 0, 0), 0, 0, "DS 0");
  expect_range(size(arg(7, {num(-3)}), 0, 0, 0), 0, 0, "DS -3");
  // A one-character string counts as its character code, 65 for A.
  expect_range(size(arg(7, {str("A")}), 0, 0, 0), 65, 65, "DS 'A'");
}

TEST_F(SizeTest, AlignmentGapsRoundUpToAPowerOfTwo) {
  // 3 rounds up to 4, and the next multiple of 4 after 5 is 8, a gap of 3.
  expect_range(size(arg(11, {num(3)}), 5, 5, 0), 3, 3, "ALIGN 3 at 5");
  expect_range(size(arg(11, {num(4)}), 8, 8, 0), 0, 0, "ALIGN 4 at 8");
  // Starts 5, 6 and 7 leave gaps of 3, 2 and 1; the expected range 0 to 4 is deliberately wider.
  expect_range(size(arg(11, {num(4)}), 5, 7, 0), 0, 4, "ALIGN 4 at [5, 7]");
  // With exact set, the gap is that of the lower bound: 8 - 5 = 3.
  expect_range(size(arg(11, {num(4)}), 5, 7, 1), 3, 3, "ALIGN 4 at 5, exact");
  expect_range(size_align_gap(&target, 0, 8, 9, 9, 0), 7, 7, "gap 8 at 9");
  expect_range(size_align_gap(&target, 0, 2, 4, 4, 0), 0, 0, "gap 2 at 4");
}

TEST_F(SizeTest, EquatesTakeNoSpace) {
  // Built without arg, which would need a value to store.
  CtlArg *a = ctlarg_new();
  a->kind = 14;
  ValueRange r = size_directive_item(&target, 0, a, 0, 0, 0);
  EXPECT_TRUE(range_is_empty(r));
  ctlarg_free(a);
}

}  // namespace
