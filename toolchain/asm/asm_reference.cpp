// Reference operands written from templates (see asm_reference.h).
#include "asm_reference.h"

#include <cstdint>
#include <cstring>

#include "asm_image.h"
#include "asm_range.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_var.h"

namespace {

// Record kind of a W variable (generated labels).
constexpr uint16_t kKindW = 0xC0 + 23;

// The record of a variable node (attached, or found by letter and index).
MUFOM *variable_record(const EXPR_N *e) {
  if (e == nullptr || !i3e_kind_is_variable(e->kind)) return nullptr;
  return e->var.rec != nullptr ? e->var.rec : i3e_var_find(e->kind - EXPR_VAR0, e->var.index);
}

// The section whose base e is, when that section has no fixed address (and its allowed
// addresses, when narrowed, start at no negative address nor so high that an offset
// within it wraps); 0 otherwise.
int relocatable_base(const EXPR_N *e) {
  MUFOM *rec = variable_record(e);
  if (rec == nullptr || rec->kind != I3E_KIND_R || sym_of(rec)->value != nullptr) return 0;
  SectionRecord *s = sect_at(static_cast<int>(rec->index));
  if (s == nullptr || (s->flags & SECT_ABSOLUTE) != 0 || (s->rec.attr1 & I3E_SA1_A) != 0) return 0;
  if (!range_is_full(s->allowed) &&
      (s->allowed.lo < 0 || int64_t(s->allowed.lo) + s->items.size.hi > INT32_MAX))
    return 0;
  return static_cast<int>(rec->index);
}

// The offset a label's value adds to its section's base: a number other than 0 in
// the form a pushed 32-bit number has (the form its bytes are written in).
bool pushed_offset(const EXPR_N *n, uint32_t *offset) {
  if (n == nullptr || !i3e_kind_is_number(n->kind) || i3e_num_len(n) > 4) return false;
  uint32_t v = i3e_num_to_u32(n);
  EXPR_N pushed{};
  i3e_num_from_i32(int32_t(v), &pushed);
  *offset = v;
  return v != 0 && v <= 0x7FFFFFFF && pushed.kind == n->kind;
}

// The section and offset of a place given as its section's base, or the base plus an
// offset as a label's value has it.
bool place_of(const EXPR_N *v, int *section, uint32_t *offset) {
  if (v == nullptr) return false;
  *offset = 0;
  if (v->kind != EXPR_ADD) return (*section = relocatable_base(v)) != 0;
  return (*section = relocatable_base(v->op.first)) != 0 && pushed_offset(v->op.second, offset);
}

// The settled size of a section in units (its largest offset within it).
int32_t section_size(int section) {
  SectionRecord *s = sect_at(section);
  return s != nullptr ? s->items.size.hi : 0;
}

}  // namespace

bool reference_read_place(const EXPR_N *value, int *section, uint32_t *offset) {
  if (value == nullptr) return false;
  // The place: the value itself, or the value of the label it names.
  if (!place_of(value, section, offset)) {
    // A module's own label (N) or a generated one (W) evaluates to its place; a public
    // one (I) stays a symbol for the linker, and so does a weak one.
    MUFOM *rec = variable_record(value);
    if (rec == nullptr || (rec->kind != I3E_KIND_N && rec->kind != kKindW) ||
        (rec->flags & I3E_MF_WEAK) != 0)
      return false;
    SymbolRecord *sym = sym_of(rec);
    if (sym->section < 1 || sym_is_evaluating(sym) || !place_of(sym->value, section, offset) ||
        *section != sym->section)
      return false;
  }
  // A field's masking follows the range of the place, which for an offset within the
  // section is the same for every offset: templates are made and used only there.
  return *offset <= uint32_t(section_size(*section));
}

bool reference_read_operand(const PackedEncoding *enc, int units, ReferenceOperand *out) {
  uint32_t bits = insn_code_bits(enc);
  uint32_t fixups = insn_fixup_count(enc);
  if (bits == 0 || bits > 64 || fixups == 0 || fixups > JUMP_MAX_FIELDS ||
      insn_constraint_count(enc) != 0 || units <= 0 || units > 255)
    return false;
  EXPR_N *value = insn_fixup_at(enc, 0)->expr;
  int section = 0;
  uint32_t offset = 0;
  if (!reference_read_place(value, &section, &offset)) return false;
  JumpShape &shape = out->shape;
  std::memset(&shape, 0, sizeof shape);
  if (!jump_shape_fields(enc, value, &shape)) return false;
  shape.field_count = uint8_t(fixups);
  shape.bits = uint8_t(bits);
  shape.units = uint8_t(units);
  shape.code = insn_code_low64(enc);
  shape.section = uint16_t(section);
  shape.target_at_base = offset == 0 ? 1 : 0;
  shape.location = JUMP_LOCATION_BASE;  // no location number: relative_kind stays 0
  out->offset = offset;
  out->value = value;
  return true;
}

void reference_data_shape(int section, uint32_t offset, int units, JumpShape *shape) {
  std::memset(shape, 0, sizeof *shape);
  shape->units = uint8_t(units);
  shape->section = uint16_t(section);
  shape->target_at_base = offset == 0 ? 1 : 0;
  shape->location = JUMP_LOCATION_BASE;
}

EXPR_N *reference_place(const JumpShape *shape, uint32_t offset) {
  i3e_push_variable('R', shape->section);
  if (!shape->target_at_base) {
    i3e_push_i32(static_cast<int32_t>(offset));
    i3e_apply_operator(EXPR_ADD);
  }
  return i3e_pop();
}

bool reference_markers(const JumpShape *shape, JumpNumbers *first, JumpNumbers *second) {
  // A place at its section's base writes no offset: the jumps' markers, which no
  // constant of a tree spells, cut no slot out of its output. Small offsets would be
  // found among the tree's constants (a section's index, a mask's length) and make
  // the template unusable.
  if (shape->target_at_base) {
    *first = jump_marker(0);
    *second = jump_marker(1);
    return true;
  }
  // Offsets within the section, as those of the references the template writes.
  int32_t size = section_size(shape->section);
  if (size < 2) return false;
  // The location numbers are the jumps' markers: no reference writes one, and a
  // template whose output spelled one would be refused.
  *first = JumpNumbers{uint32_t(size), jump_marker(0).location};
  *second = JumpNumbers{uint32_t(size - 1), jump_marker(1).location};
  return true;
}
