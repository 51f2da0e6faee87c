// Sizing of directive items: the units that data, space and alignment items occupy at a
// location, and the section addresses that alignment reads. Address assignment (the item
// walker, the section contents) and emission both take their sizes from here, so that the
// sizes assigned and the units written agree; this module sits below both.
#pragma once

#include <cstdint>

#include "asm_expression.h"
#include "asm_range.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"

struct CtlArg;
struct EXPR_N;
struct TargetDescription;

// The padding that aligns the location [lo, hi] of the section to a units (exact: [lo, lo]).
ValueRange size_align_gap(const TargetDescription *target, int section, uint32_t a, int32_t lo,
                          int32_t hi, int exact);
// The size in address units that a directive item occupies at the location [lo, hi].
ValueRange size_directive_item(const TargetDescription *target, int section, const CtlArg *arg,
                               int32_t lo, int32_t hi, int exact);
// Whether a directive item's size is the same wherever it stands (data lists: their
// size is their values' count and lengths), so that one sizing serves every place.
bool size_directive_is_fixed(const CtlArg *arg);
// The section's current address: walk location plus the origin of an absolute section; -1 when
// unknown.
int32_t size_section_address(int section);

// Bytes per unit of byte data (at least 1) for units of ub bits.
int size_data_unit_bytes(int ub);
// Width in bits of a DW element for units of ub bits.
int size_word_bits(const TargetDescription *target, int ub);
// Whether e is a string expression.
inline bool size_is_string(const EXPR_N *e) { return e && e->kind == EXPR_STRING; }
// The length of a string expression.
int size_string_length(const EXPR_N *e);
// The number value of an evaluated node (as signed 64 bits); false for others.
inline bool size_number_value(const EXPR_N *e, int64_t *v) {
  if (!e || !i3e_kind_is_value(e->kind)) return false;
  *v = static_cast<int64_t>(i3e_num_get(e));
  return true;
}
// The count of a DS or ALIGN argument as a number (a string counts as its number); false when it
// is none.
bool size_count_value(const EXPR_N *e, int64_t *v);
