// Fixed-point placement positions and the sort order of a cluster's sections.
#include <gtest/gtest.h>

#include <cstdlib>

#include "loc_memory.h"

namespace {

// Checks the arithmetic that places sections at fixed-point addresses, and the comparison that
// puts sections in order. A position is a whole word plus a 32-bit fraction, so 0x80000000 stands
// for one half. The first two tests run tables of values through the add, subtract, compare,
// bit-offset and alignment functions. The last one builds sections by hand and compares them in
// pairs.
TEST(Positions, CarryBorrowAndCompare) {
  // Subtraction wraps: 1 - 2 gives a whole part of 0xFFFFFFFF, yet the comparison still reports
  // the first operand as smaller. In the third row 0xC0000000 + 0x40000000 overflows the fraction
  // and carries, so 1 + 0 + 1 = 2.
  struct Case {
    MauPosition a, b, sum, difference;
    int order;
  } cases[] = {
      {{1, 0}, {2, 0}, {3, 0}, {0xFFFFFFFF, 0}, -1},
      {{1, 0x80000000}, {0, 0x80000000}, {2, 0}, {1, 0}, 1},
      {{1, 0xC0000000}, {0, 0x40000000}, {2, 0}, {1, 0x80000000}, 1},
      {{1, 0x40000000}, {0, 0x40000000}, {1, 0x80000000}, {1, 0}, 1},
      {{2, 0}, {1, 0x80000000}, {3, 0x80000000}, {0, 0x80000000}, 1},
      {{5, 7}, {5, 7}, {10, 14}, {0, 0}, 0},
  };
  for (const Case &c : cases) {
    MauPosition s = loc_pos_add(c.a, c.b), d = loc_pos_sub(c.a, c.b);
    EXPECT_EQ(s.whole, c.sum.whole);
    EXPECT_EQ(s.fraction, c.sum.fraction);
    EXPECT_EQ(d.whole, c.difference.whole);
    EXPECT_EQ(d.fraction, c.difference.fraction);
    int order = loc_pos_compare(c.a, c.b);
    // Reduced to -1, 0 or 1 so that the test depends on the sign of the result and not on its
    // size.
    EXPECT_EQ((order > 0) - (order < 0), c.order);
  }
}

TEST(Positions, BitOffsetsAndAlignment) {
  EXPECT_EQ(loc_fraction_of_bits(3, 3), 0x60000000u);  // bit 3 of an 8-bit MAU
  EXPECT_EQ(loc_fraction_of_bits(1, 4), 0x10000000u);  // bit 1 of a 16-bit MAU
  EXPECT_EQ(loc_fraction_of_bits(1, 0), 0u);
  // The base is added before the alignment is judged: with base 3 and alignment 4, position 5
  // stays because 5 + 3 = 8, while 6 moves to 9 because 9 + 3 = 12. Alignments 0 and 1 leave the
  // position alone.
  struct Case {
    uint32_t position, base, offset, alignment, result;
  } cases[] = {
      {0x1001, 0, 0, 0x10, 0x1010}, {0x1010, 0, 0, 0x10, 0x1010}, {0x1000, 0, 1, 2, 0x1001},
      {0x1002, 0, 1, 2, 0x1003},    {0x0005, 3, 0, 4, 0x0005},    {0x0006, 3, 0, 4, 0x0009},
      {0x0007, 0, 0, 1, 0x0007},    {0x0007, 0, 0, 0, 0x0007},
  };
  for (const Case &c : cases) {
    MauPosition p = loc_pos_align_up(loc_pos(c.position), loc_pos(c.base), loc_pos(c.offset),
                                     loc_pos(c.alignment));
    EXPECT_EQ(p.whole, c.result) << c.position << " align " << c.alignment;
  }
}

LocSection *section(const char *name, uint32_t length, int16_t alignment, uint32_t flags = 0) {
  // Zeroed memory leaves the fields not set below at 0 or null. The name is borrowed from a
  // literal, so the caller frees just the section.
  auto *s = static_cast<LocSection *>(std::calloc(1, sizeof(LocSection)));
  s->name = const_cast<char *>(name);
  s->length = length;
  s->alignment = alignment;
  s->mau = 8;
  s->flags = flags;
  return s;
}

// Sections without rules weigh the same: alignment, extensibility, length and
// name decide.
TEST(SortOrder, WithEqualWeights) {
  LocSection *wide = section("w", 10, 4), *narrow = section("n", 10, 0);
  LocSection *small_a = section("a", 2, 0), *small_b = section("b", 2, 0);
  LocSection *stack = section("s", 1, 0, LOC_SF_EXTENSIBLE);
  EXPECT_LT(loc_section_compare(wide, narrow), 0);  // larger MAU x alignment first
  EXPECT_GT(loc_section_compare(narrow, wide), 0);
  EXPECT_LT(loc_section_compare(small_a, narrow), 0);   // then the shorter
  EXPECT_LT(loc_section_compare(small_a, small_b), 0);  // then by name
  EXPECT_GT(loc_section_compare(small_b, small_a), 0);
  // The stack has length 1 against 10, so length alone would put it first; being extensible
  // outranks that.
  EXPECT_LT(loc_section_compare(narrow, stack), 0);  // extensible last
  EXPECT_GT(loc_section_compare(stack, narrow), 0);
  for (LocSection *s : {wide, narrow, small_a, small_b, stack}) std::free(s);
}

}  // namespace
