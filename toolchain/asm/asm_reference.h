// Reference operands: an instruction's value that names a place of a relocatable
// section, as a label whose value is its section's base plus an offset, or as that
// value itself (`LD HL,#table`, `LD [count],BA`, `CALL start`). Emission writes
// such an operand from a template per operand shape, as it writes relative jumps
// (asm_jump): the template is made once by writing today's tree with marker
// offsets, and a reference is then its constant runs around the place's offset,
// so that the bytes match the tree's by construction.
//
// A reference shape is a JumpShape with no relative check (relative_kind 0) and no
// location number; its section is the place's section, not the instruction's. A data
// word that is a place (`DW table`) has a shape of no code and no field.
#pragma once

#include <cstdint>

#include "asm_jump.h"

struct PackedEncoding;

// A recognised reference operand.
struct ReferenceOperand {
  JumpShape shape;  // the key of its template
  uint32_t offset;  // the place's offset in its section
  EXPR_N *value;    // the fix-ups' value (the label's variable node, or the place itself)
};

// The section and offset of the place value names: a label whose value is its
// section's base plus an offset, or that value itself, in a section with no fixed
// address, at an offset within its size (where a field's range masking is the same
// for every offset). False for every other value.
bool reference_read_place(const EXPR_N *value, int *section, uint32_t *offset);

// Reads the only value of a packed encoding of at most 64 bits, written in units
// address units, as a reference operand: every fix-up names the value, no
// constraint does, and the value is a place (reference_read_place). False for every
// other value.
bool reference_read_operand(const PackedEncoding *enc, int units, ReferenceOperand *out);

// The shape of a data element of units units that is the place at offset in section
// itself.
void reference_data_shape(int section, uint32_t offset, int units, JumpShape *shape);

// The place tree a reference of shape is written as (its section's base, plus offset
// unless the shape's place is the base itself), made the way a label's value is.
EXPR_N *reference_place(const JumpShape *shape, uint32_t offset);

// The two marker offsets a reference template of shape is made with: offsets within
// the place's section, as every reference written from it has (numbers that no tree
// spells for a place at the base, which writes none). False when the section has no
// two such offsets.
bool reference_markers(const JumpShape *shape, JumpNumbers *first, JumpNumbers *second);
