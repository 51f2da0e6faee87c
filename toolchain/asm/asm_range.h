// Value ranges: what is known of a value not yet settled (an address that
// depends on instruction sizes still being chosen). Gives the interval type
// with its operations, the range evaluation of an expression tree (an absolute
// interval, an interval of offsets within a section, or nothing), the check of
// an expression against bounds, and the known alignment of a value.
#pragma once

#include <cstdint>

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

// [lo, hi]; the empty range when lo > hi.
ValueRange range_make(int32_t lo, int32_t hi);
// The full range: nothing is known.
ValueRange range_full();
// The empty range [0x7FFFFFFF, 0x80000000].
ValueRange range_empty();
// Sum of two ranges; an empty operand gives the other, an operand open above stays.
ValueRange range_add(ValueRange a, ValueRange b);
// Smallest range holding both (an empty operand gives the other).
ValueRange range_union(ValueRange a, ValueRange b);
// Common part of two ranges (empty when they do not meet).
ValueRange range_intersect(ValueRange a, ValueRange b);
// 1 when lo <= v <= hi.
int range_contains(int32_t lo, int32_t hi, int32_t v);
// 1 for the full range.
int range_is_full(ValueRange r);
// 1 for an empty range.
int range_is_empty(ValueRange r);
// 1 when b lies inside a (an empty b lies inside anything).
int range_within(ValueRange a, ValueRange b);

// Range evaluation of e (folded in place first when evaluate is set); the result
// is module storage overwritten by the next call. A recursive symbol value puts
// the text of error 253 into error_text when it is given.
RangeResult* range_eval(EXPR_N* e, int evaluate, StrBuf* error_text);
// The absolute range of e: range_eval converted by range_to_value_range.
ValueRange range_of_expr(EXPR_N* e, int evaluate);
// The absolute range that a range result stands for (full when unknown).
ValueRange range_to_value_range(const RangeResult* r);
// 0 when e certainly lies inside the bounds, 1 when it may, -1 when it certainly
// does not or nothing can be said (null e, empty range).
int range_check_expr(EXPR_N* e, ValueRange bounds, int evaluate);
// The largest power of two known to divide the value of e, 0 when unknown.
uint32_t expr_alignment(EXPR_N* e);
