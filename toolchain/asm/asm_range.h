// Value ranges: what is known of a value not yet settled (an address that
// depends on instruction sizes still being chosen). Gives the interval type
// with its operations, the range evaluation of an expression tree (an absolute
// interval, an interval of offsets within a section, or nothing), the check of
// an expression against bounds, and the known alignment of a value.
#pragma once

#include <cstdint>
#include "i3e_exut.h"

struct EXPR_N;
struct StrBuf;

// A signed 32-bit interval [lo, hi]; empty when lo > hi, unknown when full.
struct ValueRange {
  int32_t lo;  // lower bound
  int32_t hi;  // upper bound
};

// What range evaluation knows of an expression.
struct RangeResult {
  int32_t kind;          // RANGE_UNKNOWN, RANGE_ADDRESS or RANGE_ABSOLUTE
  uint16_t memory_type;  // address: the section's Y number or the symbol's memory type
  uint16_t section;      // address: section index, 0 for an address of a memory type only
  uint32_t flags;        // bit 0 (RANGE_VALID): lo and hi are known
  int32_t lo;            // lower bound (offset within the section for an address)
  int32_t hi;            // upper bound
};

// RangeResult kinds.
constexpr int32_t RANGE_UNKNOWN = 0, RANGE_ADDRESS = 1, RANGE_ABSOLUTE = 2;
// RangeResult flag: the bounds are valid.
constexpr uint32_t RANGE_VALID = 0x1;

// The small interval operations are inline: the item walks call them for every item.

// The empty range [0x7FFFFFFF, 0x80000000].
inline ValueRange range_empty() { return ValueRange{INT32_MAX, INT32_MIN}; }
// [lo, hi]; the empty range when lo > hi.
inline ValueRange range_make(int32_t lo, int32_t hi) {
  return lo > hi ? range_empty() : ValueRange{lo, hi};
}
// The full range: nothing is known.
inline ValueRange range_full() { return ValueRange{INT32_MIN, INT32_MAX}; }
// 1 for the full range.
inline int range_is_full(ValueRange r) { return r.lo == INT32_MIN && r.hi == INT32_MAX ? 1 : 0; }
// 1 for an empty range.
inline int range_is_empty(ValueRange r) { return r.lo > r.hi ? 1 : 0; }
// 1 when lo <= v <= hi.
inline int range_contains(int32_t lo, int32_t hi, int32_t v) { return lo <= v && v <= hi ? 1 : 0; }
// Sum of two ranges; an empty operand gives the other, an operand open above stays.
inline ValueRange range_add(ValueRange a, ValueRange b) {
  if (a.lo > a.hi) return b;
  if (b.lo > b.hi) return a;
  if (a.hi == INT32_MAX) return a;
  if (b.hi == INT32_MAX) return b;
  // Wrapping sums, computed unsigned.
  return ValueRange{
      static_cast<int32_t>(static_cast<uint32_t>(a.lo) + static_cast<uint32_t>(b.lo)),
      static_cast<int32_t>(static_cast<uint32_t>(a.hi) + static_cast<uint32_t>(b.hi))};
}
// Smallest range holding both (an empty operand gives the other).
inline ValueRange range_union(ValueRange a, ValueRange b) {
  if (a.lo > a.hi) return b;
  if (b.lo > b.hi) return a;
  return ValueRange{a.lo < b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi};
}
// Common part of two ranges (empty when they do not meet).
ValueRange range_intersect(ValueRange a, ValueRange b);
// 1 when b lies inside a (an empty b lies inside anything).
int range_within(ValueRange a, ValueRange b);

// Range evaluation of e (folded in place first when evaluate is set); the result
// is module storage overwritten by the next call. A recursive symbol value puts
// the text of error 253 into error_text when it is given.
RangeResult *range_eval(EXPR_N *e, int evaluate, StrBuf *error_text);
// The absolute range of e: range_eval converted by range_to_value_range.
ValueRange range_of_expr(EXPR_N *e, int evaluate);
// The absolute range that a range result stands for (full when unknown).
ValueRange range_to_value_range(const RangeResult *r);
// How a value's range stands against bounds.
enum RangeVerdict : int {
  RANGE_OUTSIDE = -1,  // certainly outside, or nothing can be said (null e, empty range)
  RANGE_INSIDE = 0,    // certainly inside
  RANGE_MAYBE = 1,     // partly inside
};
// Whether e lies inside the bounds.
RangeVerdict range_check_expr(EXPR_N *e, ValueRange bounds, int evaluate);
// range_check_expr with evaluate set, for an e just evaluated by i3e_evaluate with
// expr_symbol_value in a way that changed nothing: e itself is not evaluated again.
RangeVerdict range_check_settled(EXPR_N *e, ValueRange bounds);
// The largest power of two known to divide the value of e, 0 when unknown.
uint32_t expr_alignment(EXPR_N *e);
