// Emission of the object module: the last pass of an assembly, which writes
// the whole IEEE-695 module (header, environment, sections, externals and
// publics, the reserved debug part, the data part and the trailer), walks the
// items of every section in source order turning instructions and data into
// load records (LD) or relocated load records (LR), and feeds each item's
// address and code to the listing. It also owns the sizing of directive items
// and alignment gaps that the section contents use while they assign
// addresses, so that the sizes assigned and the bytes emitted agree.
#pragma once

#include <cstdint>
#include <cstdio>

#include "asm_range.h"

struct CtlArg;
struct EXPR_N;
struct MUFOM;
struct TargetDescription;
struct AsmContext;

// The padding that aligns the location [lo, hi] of the section to a units (exact: [lo, lo]).
ValueRange emit_align_gap(const TargetDescription *target, int section, uint32_t a, int32_t lo,
                          int32_t hi, int exact);
// The size in address units that a directive item occupies at the location [lo, hi].
ValueRange emit_data_size(const TargetDescription *target, int section, const CtlArg *arg,
                          int32_t lo, int32_t hi, int exact);
// The section's current address: walk location plus the origin of an absolute section; -1 when
// unknown.
int32_t emit_section_address(int section);
// Value callback of the sections part: an S variable without value gets the section's size.
EXPR_N *emit_section_value(MUFOM *record);
// Value callback of the externals and publics part: the value of a public label.
EXPR_N *emit_symbol_value(MUFOM *record);

// Emission pass: object (or none, then only the listing is fed) from the first section index;
// -1 when the object library refused a record (the object is unusable), else 0.
int emit_sections(AsmContext *ctx, FILE *object, int first_section);
