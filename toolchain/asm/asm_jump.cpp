// Relative operands of jumps and their object templates (see asm_jump.h).
#include "asm_jump.h"

#include <cstring>
#include <unordered_map>

#include "asm_expression.h"
#include "asm_image.h"
#include "asm_range.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_usr.h"
#include "i3e_var.h"

namespace {

// Record kind of a W variable (generated labels).
constexpr uint16_t kKindW = 0xC0 + 23;

// The record of a variable node (attached, or found by letter and index).
MUFOM *variable_record(const EXPR_N *e) {
  if (e == nullptr || !i3e_kind_is_variable(e->kind)) return nullptr;
  return e->var.rec != nullptr ? e->var.rec : i3e_var_find(e->kind - EXPR_VAR0, e->var.index);
}

// True for the base variable of section (R) when the section has no fixed address.
bool is_relocatable_base(const EXPR_N *e, int section) {
  MUFOM *rec = variable_record(e);
  return rec != nullptr && rec->kind == I3E_KIND_R && rec->index == uint32_t(section) &&
         sym_of(rec)->value == nullptr;
}

// The offset of a place given as its section's base, or the base plus a number in the
// form a number pushed for it has (the form its bytes are written in).
bool place_offset(const EXPR_N *v, int section, uint32_t *offset) {
  if (v == nullptr) return false;
  if (is_relocatable_base(v, section)) {
    *offset = 0;
    return true;
  }
  if (v->kind != EXPR_ADD || !is_relocatable_base(v->op.first, section)) return false;
  const EXPR_N *n = v->op.second;
  if (n == nullptr || !i3e_kind_is_number(n->kind) || i3e_num_len(n) > 4) return false;
  uint64_t value = i3e_num_get(n);
  if (value == 0 || value > 0x7FFFFFFF) return false;
  EXPR_N pushed{};
  i3e_num_from_i32(int32_t(value), &pushed);
  if (pushed.kind != n->kind) return false;
  *offset = uint32_t(value);
  return true;
}

// The section of a place given as a section's base, or the base plus a number; 0 for
// any other value.
int place_section(const EXPR_N *v) {
  if (v != nullptr && v->kind == EXPR_ADD) v = v->op.first;
  MUFOM *rec = variable_record(v);
  return rec != nullptr && rec->kind == I3E_KIND_R ? int(rec->index) : 0;
}

// Whether a jump's template may write the place at offset of section, another section
// than the jump's: the section has no fixed address, its sizes are settled, its allowed
// addresses (when narrowed) neither start below 0 nor wrap at an offset within it, and
// the offset lies within it (where the range of the place, which decides masks, is the
// same for every offset, as for references).
bool other_section_place(int section, uint32_t offset) {
  SectionRecord *s = sect_at(section);
  if (s == nullptr || (s->flags & SECT_RELAXED) == 0 || (s->flags & SECT_ABSOLUTE) != 0 ||
      (s->rec.attr1 & I3E_SA1_A) != 0)
    return false;
  if (!range_is_full(s->allowed) &&
      (s->allowed.lo < 0 || int64_t(s->allowed.lo) + s->items.size.hi > INT32_MAX))
    return false;
  return s->items.size.hi >= 0 && offset <= uint32_t(s->items.size.hi);
}

// The relative check of an operand value (under its range check), or null.
EXPR_N *relative_check(EXPR_N *value) {
  if (value != nullptr && (value->kind == EXPR_RANGE || value->kind == EXPR_RANGE_WARN))
    value = asm_node(value)->first;
  return value != nullptr && (value->kind == EXPR_PCREL || value->kind == EXPR_INPAGE) ? value
                                                                                       : nullptr;
}

// The checks of an operand value as its nodes hold them, read from its tree or record.
struct Checks {
  uint16_t check_kind;             // EXPR_RANGE, EXPR_RANGE_WARN or 0
  int32_t check_low, check_high;   // the range check's bounds
  uint16_t relative_kind;          // EXPR_PCREL or EXPR_INPAGE
  int32_t section, offset, width;  // the relative check's words
  EXPR_N *place;                   // what the relative check is taken of, null for a place
  int32_t placed;                  // with place null: its offset in the check's section
};

// The checks of value; false when it is no relative check.
bool read_checks(EXPR_N *value, Checks *out) {
  *out = Checks{};
  if (value->kind == EXPR_JUMP) {
    const JumpNode *j = jump_node(value);
    if (j->check_kind != 0) {
      out->check_kind = j->check_kind;
      out->check_low = j->low;
      out->check_high = j->high;
    }
    out->relative_kind = EXPR_PCREL;
    out->section = j->section;
    out->offset = j->offset;
    out->width = j->width;
    out->place = j->target;
    out->placed = j->placed;
    return true;
  }
  EXPR_N *node = value;
  if (node->kind == EXPR_RANGE || node->kind == EXPR_RANGE_WARN) {
    const AsmNode *a = asm_node(node);
    out->check_kind = node->kind;
    out->check_low = a->w[0];
    out->check_high = a->w[1];
    node = a->first;
    if (node == nullptr) return false;
  }
  if (node->kind != EXPR_PCREL && node->kind != EXPR_INPAGE) return false;
  const AsmNode *relative = asm_node(node);
  out->relative_kind = node->kind;
  out->section = relative->w[0];
  out->offset = relative->w[1];
  out->width = relative->w[2];
  out->place = relative->first;
  return true;
}

// The number as the object writes a number node made of it: one byte below 0x80,
// else its length item and its bytes, most significant first.
// Returns the end of the item.
uint8_t *put_number(uint32_t v, uint8_t *out) {
  if (v < 0x80) {
    *out++ = uint8_t(v);
    return out;
  }
  int len = 1;
  while (len < 4 && (v >> (8 * len)) != 0) ++len;
  *out++ = uint8_t(0x80 + len);
  for (int i = len - 1; i >= 0; --i) *out++ = uint8_t(v >> (8 * i));
  return out;
}

// The item of v as bytes.
std::vector<uint8_t> number_item(uint32_t v) {
  uint8_t b[5];
  return std::vector<uint8_t>(b, put_number(v, b));
}

// The slots and constant runs of one output.
struct Split {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> slot_at;
  std::vector<uint8_t> slot_is_location;
};

bool starts_with(const std::vector<uint8_t> &text, size_t at, const std::vector<uint8_t> &word) {
  // The first byte rules out almost every place before the whole word is compared.
  return !word.empty() && at + word.size() <= text.size() && text[at] == word[0] &&
         std::memcmp(text.data() + at, word.data(), word.size()) == 0;
}

// Cuts two outputs, written with two marker sets, into constant runs and slots, walking
// both at once: a slot where the first spells a number of the first set and the second,
// at the same place of its own, the same number of the second set; every other byte
// must be the same in both. A marker that a constant of the tree happens to spell is
// then a constant (the other output spells it too), so that small offsets serve as
// markers. False when the outputs differ otherwise.
bool split_pair(const std::vector<uint8_t> &first, const JumpNumbers &first_markers,
                const std::vector<uint8_t> &second, const JumpNumbers &second_markers,
                Split *out) {
  const std::vector<uint8_t> items[2][2] = {
      {number_item(first_markers.target), number_item(second_markers.target)},
      {number_item(first_markers.location), number_item(second_markers.location)}};
  // A number whose two markers are the same cuts no slot.
  const bool marked[2] = {items[0][0] != items[0][1], items[1][0] != items[1][1]};
  out->bytes.reserve(first.size());
  size_t i = 0, j = 0;
  while (i < first.size() && j < second.size()) {
    int slot = -1;
    for (int k = 0; k < 2 && slot < 0; k++)
      if (marked[k] && starts_with(first, i, items[k][0]) && starts_with(second, j, items[k][1]))
        slot = k;
    if (slot >= 0) {
      out->slot_at.push_back(uint32_t(out->bytes.size()));
      out->slot_is_location.push_back(uint8_t(slot));
      i += items[slot][0].size();
      j += items[slot][1].size();
      continue;
    }
    if (first[i] != second[j]) return false;
    out->bytes.push_back(first[i]);
    i++;
    j++;
  }
  return i == first.size() && j == second.size();
}

// Shapes are cleared before they are filled: their bytes compare and hash whole, a
// 64-bit word at a time.
constexpr size_t kShapeWords = sizeof(JumpShape) / 8;
static_assert(sizeof(JumpShape) % 8 == 0, "a shape is whole words");

inline uint64_t shape_word(const JumpShape &shape, size_t i) {
  uint64_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char *>(&shape) + 8 * i, 8);
  return w;
}

struct ShapeHash {
  size_t operator()(const JumpShape &shape) const {
    // The words folded with rotations, then mixed once: shapes that differ in a word
    // or two (a condition's code bits, a section, an offset) spread over the slots.
    uint64_t h = 0;
    for (size_t i = 0; i < kShapeWords; i++) h = ((h << 7) | (h >> 57)) ^ shape_word(shape, i);
    h *= 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 29));
  }
};
struct ShapeEqual {
  bool operator()(const JumpShape &a, const JumpShape &b) const {
    for (size_t i = 0; i < kShapeWords; i++)
      if (shape_word(a, i) != shape_word(b, i)) return false;
    return true;
  }
};

std::unordered_map<JumpShape, JumpTemplate, ShapeHash, ShapeEqual> g_templates;

// The templates found last, by the low bits of their shape's hash: most jumps and
// references repeat a few shapes, which are then found without the map's walk. The
// map's elements never move, so the pointers stay valid until the reset.
struct RecentTemplate {
  const JumpShape *shape;
  const JumpTemplate *found;
};
constexpr size_t kRecentSlots = 256;
RecentTemplate g_recent[kRecentSlots];

// The offset within section of a place given as its section's base, or the base plus a
// number (any number of at most 32 signed bits, as range evaluation reads it).
bool base_offset(const EXPR_N *v, int section, int32_t *offset) {
  if (is_relocatable_base(v, section)) {
    *offset = 0;
    return true;
  }
  if (v == nullptr || v->kind != EXPR_ADD || !is_relocatable_base(v->op.first, section))
    return false;
  const EXPR_N *n = v->op.second;
  if (n == nullptr || !i3e_kind_is_number(n->kind) || i3e_num_signed_len(n) > 4) return false;
  *offset = int32_t(i3e_num_to_u32(n));
  return true;
}

// True when section has a base that stays a variable (no fixed address): a place of
// it is that base plus its offset.
bool relocatable_base_of(int section) {
  MUFOM *rec = i3e_var_find('R', uint32_t(section));
  return rec != nullptr && rec->kind == I3E_KIND_R && sym_of(rec)->value == nullptr;
}

// The value tree of the place at offset of a section, as a label's value is made:
// R<section> alone at offset 0, else R<section> plus the offset.
EXPR_N *place_tree(int section, int32_t offset) {
  i3e_push_variable('R', uint32_t(section));
  if (offset != 0) {
    i3e_push_i32(offset);
    i3e_apply_operator(EXPR_ADD);
  }
  return i3e_pop();
}

// The offset of a label whose value, evaluated in place of the label, becomes
// exactly place_tree(section, offset) (the tree that the label's value is), with
// section relocatable. False for every other label or value: public and weak labels,
// which evaluation may leave as they are, a label under evaluation, values of
// another form or section.
bool label_place(MUFOM *rec, int section, int32_t *offset) {
  if ((rec->kind != I3E_KIND_N && rec->kind != kKindW) || (rec->flags & I3E_MF_WEAK) != 0)
    return false;
  const SymbolRecord *sym = sym_of(rec);
  if (sym_is_evaluating(sym)) return false;
  const EXPR_N *value = sym->value;
  const EXPR_N *base = value;
  int32_t k = 0;
  if (value != nullptr && value->kind == EXPR_ADD) {
    const EXPR_N *n = value->op.second;
    if (n == nullptr || !i3e_kind_is_number(n->kind) || i3e_num_len(n) > 4) return false;
    uint64_t v = i3e_num_get(n);
    if (v == 0 || v > 0x7FFFFFFF) return false;
    EXPR_N pushed{};
    i3e_num_from_i32(int32_t(v), &pushed);
    if (pushed.kind != n->kind || std::memcmp(pushed.num, n->num, sizeof pushed.num) != 0)
      return false;
    k = int32_t(v);
    base = value->op.first;
  }
  if (base == nullptr || base->kind != I3E_KIND_R || base->var.index != uint32_t(section) ||
      base->var.width != 0 || base->var.rec != i3e_var_find('R', uint32_t(section)) ||
      !relocatable_base_of(section))
    return false;
  *offset = k;
  return true;
}

}  // namespace

EXPR_N *jump_node_new(EXPR_N *target, uint16_t section, int16_t offset, int16_t width,
                      uint16_t check_kind, int32_t low, int32_t high, int32_t line) {
  if (i3e_usr_slots.eval == nullptr) expr_install_callbacks();
  EXPR_N *n = i3e_node_alloc();
  JumpNode record{EXPR_JUMP, {}, target, section, offset, width, check_kind, low, high, line, 0};
  // The library's own fields stay as the allocation left them.
  std::memcpy(record.library, jump_node(n)->library, sizeof record.library);
  *jump_node(n) = record;
  return n;
}

void jump_node_expand(EXPR_N *node) {
  JumpNode j = *jump_node(node);
  if (j.target == nullptr) j.target = place_tree(j.section, j.placed);
  // The nodes as the operand's attributes push them: the relative check over the label,
  // then the range check over that.
  EXPR_N *relative = i3e_node_alloc();
  AsmNode *r = asm_node(relative);
  r->kind = EXPR_PCREL;
  r->first = j.target;
  r->w[0] = j.section;
  r->w[1] = j.offset;
  r->w[2] = j.width;
  AsmNode *a = asm_node(node);
  if (j.check_kind == 0) {
    // The relative check takes the node's own place.
    a->first = nullptr;
    expr_take(node, relative);
    return;
  }
  a->kind = j.check_kind;
  a->first = relative;
  a->w[0] = j.low;
  a->w[1] = j.high;
  a->w[2] = j.line;
}

JumpFit jump_node_fits(EXPR_N *node, SectionRecord *section, int32_t location) {
  JumpNode *j = jump_node(node);
  if (j->check_kind == 0) return JUMP_FITS;  // only a range check can fail
  if (section == nullptr) return JUMP_TREE_NEEDED;
  const int index = section->rec.index;
  int32_t place;
  if (j->target == nullptr) {
    // The label's value put in place: read as that tree, which at offset 0 is the
    // section's base alone, a variable that only the tree judges.
    if (j->placed == 0 || j->section != index || !relocatable_base_of(index))
      return JUMP_TREE_NEEDED;
    place = j->placed;
  } else {
    // The label as range evaluation reads it: evaluated first when it has a value (which
    // may put that value in its place), else the place its section walk gives it.
    MUFOM *rec = variable_record(j->target);
    if (rec != nullptr && (rec->kind == I3E_KIND_R || rec->kind == I3E_KIND_L))
      return JUMP_TREE_NEEDED;
    int32_t offset = 0;
    if (rec != nullptr && sym_of(rec)->value != nullptr && j->section == index &&
        label_place(rec, index, &offset)) {
      // What the evaluation would make of the label, kept as its offset.
      i3e_expr_free(j->target);
      j->target = nullptr;
      j->placed = offset;
      place = offset;
    } else {
      if (rec != nullptr && sym_of(rec)->value != nullptr) {
        i3e_evaluate(j->target, expr_symbol_value, i3e_store());
        rec = variable_record(j->target);
        if (rec != nullptr && (rec->kind == I3E_KIND_R || rec->kind == I3E_KIND_L)) rec = nullptr;
      }
      if (rec != nullptr) {
        SymbolRecord *sym = sym_of(rec);
        if (sym->section < 1 || sym->section != index) return JUMP_TREE_NEEDED;
        place = sym_address_range(sym).lo;
      } else if (!base_offset(j->target, index, &place)) {
        return JUMP_TREE_NEEDED;
      }
    }
  }
  int64_t d = int64_t(place) - (int64_t(location) + j->offset);
  return d >= j->low && d <= j->high ? JUMP_FITS : JUMP_DOES_NOT_FIT;
}

bool jump_shape_fields(const PackedEncoding *enc, const EXPR_N *value, JumpShape *shape) {
  uint32_t fixups = insn_fixup_count(enc);
  if (fixups > JUMP_MAX_FIELDS) return false;
  for (uint32_t i = 0; i < fixups; i++) {
    const InstructionFixup *f = insn_fixup_at(enc, i);
    if (f->expr != value) return false;
    shape->fields[i][0] = f->field.width;
    shape->fields[i][1] = f->field.source;
    shape->fields[i][2] = f->field.dest;
  }
  return true;
}

bool jump_read_operand(const PackedEncoding *enc, int section, int32_t location, JumpOperand *out) {
  uint32_t bits = insn_code_bits(enc);
  uint32_t fixups = insn_fixup_count(enc);
  uint32_t constraints = insn_constraint_count(enc);
  if (bits == 0 || bits > 64 || fixups == 0 || fixups > JUMP_MAX_FIELDS ||
      constraints > JUMP_MAX_CONSTRAINTS)
    return false;
  // Most values are no relative checks: they are passed over first.
  EXPR_N *value = insn_fixup_at(enc, 0)->expr;
  if (value == nullptr || (value->kind != EXPR_JUMP && relative_check(value) == nullptr))
    return false;
  JumpOperand &op = *out;
  std::memset(&op.shape, 0, sizeof op.shape);
  JumpShape &shape = op.shape;
  if (!jump_shape_fields(enc, value, &shape)) return false;
  for (uint32_t i = 0; i < constraints; i++) {
    const InstructionConstraint *c = insn_constraint_at(enc, i);
    if (c->expr != value) return false;
    shape.constraints[i] = c->constraint;
  }
  shape.field_count = uint8_t(fixups);
  shape.constraint_count = uint8_t(constraints);
  shape.bits = uint8_t(bits);
  shape.code = insn_code_low64(enc);
  // The checks around the label.
  Checks checks;
  if (!read_checks(value, &checks)) return false;
  shape.check_kind = checks.check_kind;
  shape.check_low = checks.check_low;
  shape.check_high = checks.check_high;
  if ((checks.section & 0xFFFF) != section) return false;
  shape.relative_kind = checks.relative_kind;
  shape.relative_offset = checks.offset;
  shape.relative_width = checks.width;
  // The target: a place of this very section, which has no fixed address; a label, or
  // the label's value put in its place already.
  SectionRecord *s = sect_at(section);
  if (s == nullptr || (s->flags & SECT_RELAXED) == 0 || (s->flags & SECT_ABSOLUTE) != 0 ||
      location == -1)
    return false;
  uint32_t target = 0;
  int target_section = section;
  SymbolRecord *sym = nullptr;
  // A variable other than a section's base is a label (the place itself is that base,
  // or the base plus a number).
  MUFOM *rec = variable_record(checks.place);
  if (checks.place == nullptr) {
    // A label's value put in the record: its offset in this section.
    if (!relocatable_base_of(section)) return false;
    target = uint32_t(checks.placed);
  } else if (rec == nullptr || rec->kind == I3E_KIND_R) {
    if (!place_offset(checks.place, section, &target)) {
      target_section = place_section(checks.place);
      if (target_section == 0 || target_section == section ||
          !place_offset(checks.place, target_section, &target))
        return false;
    }
  } else {
    if (rec->kind == I3E_KIND_L) return false;
    sym = sym_of(rec);
    if (sym->section != section) {
      // Of another section, only a module's own label (N) or a generated one (W), which
      // evaluates to its place; a public or weak one may stay a symbol for the linker.
      if (sym->section < 1 || (rec->kind != I3E_KIND_N && rec->kind != kKindW) ||
          (rec->flags & I3E_MF_WEAK) != 0)
        return false;
      target_section = sym->section;
    }
    if (sym_is_evaluating(sym) || !place_offset(sym->value, target_section, &target))
      return false;
    shape.target_is_label = 1;
  }
  // A place of another section: its alignment, which a constraint's check reads, is
  // not the same for every offset, so that only values without constraints are taken.
  if (target_section != section &&
      (constraints != 0 || !other_section_place(target_section, target)))
    return false;
  shape.section = uint16_t(section);
  shape.target_section = uint16_t(target_section);
  shape.target_at_base = target == 0 ? 1 : 0;
  // The location term, as the relative check writes it.
  int32_t offset = int16_t(checks.offset);
  int64_t sum = int64_t(location) + offset;
  uint32_t at = 0;
  if (sum >= 1 && sum <= 0x7FFFFFFF) {
    shape.location = JUMP_LOCATION_SUM;
    at = uint32_t(sum);
  } else if (offset != 0 && (checks.relative_kind == EXPR_INPAGE || sum < 0)) {
    shape.location = JUMP_LOCATION_OFFSET;
  } else {
    shape.location = JUMP_LOCATION_BASE;
  }
  op.numbers = JumpNumbers{target, at};
  op.value = value;
  op.target = sym;
  return true;
}

bool jump_put_target_offset(EXPR_N *value, uint32_t offset) {
  if (value != nullptr && value->kind == EXPR_JUMP && jump_node(value)->target == nullptr) {
    if (jump_node(value)->placed == 0) return false;
    jump_node(value)->placed = int32_t(offset);
    return true;
  }
  Checks checks;
  EXPR_N *place = value != nullptr && read_checks(value, &checks) ? checks.place : nullptr;
  if (place == nullptr || place->kind != EXPR_ADD) return false;
  i3e_num_from_i32(int32_t(offset), place->op.second);
  return true;
}

const JumpTemplate *jump_template_find(const JumpShape *shape) {
  RecentTemplate &recent = g_recent[ShapeHash()(*shape) % kRecentSlots];
  if (recent.shape != nullptr && ShapeEqual()(*recent.shape, *shape)) return recent.found;
  auto it = g_templates.find(*shape);
  if (it == g_templates.end()) return nullptr;
  recent = RecentTemplate{&it->first, &it->second};
  return &it->second;
}

const JumpTemplate *jump_template_add(const JumpShape *shape, const std::vector<uint8_t> &first,
                                      const JumpNumbers &first_markers,
                                      const std::vector<uint8_t> &second,
                                      const JumpNumbers &second_markers) {
  JumpTemplate &t = g_templates[*shape];
  Split a;
  // Both outputs must cut into the same runs and slots, and each number the shape
  // carries must have been found at least once.
  bool same = split_pair(first, first_markers, second, second_markers, &a);
  bool wanted_target = shape->target_at_base == 0;
  bool wanted_location = shape->location == JUMP_LOCATION_SUM;
  bool found_target = false, found_location = false;
  for (uint8_t k : a.slot_is_location) (k ? found_location : found_target) = true;
  t.usable = !first.empty() && same && found_target == wanted_target &&
             found_location == wanted_location;
  t.length = 0;
  if (t.usable) {
    t.length = a.bytes.size();
    t.bytes = std::move(a.bytes);
    t.bytes.resize(t.length + JUMP_TEMPLATE_SLACK, 0);
    t.slot_at = std::move(a.slot_at);
    t.slot_is_location = std::move(a.slot_is_location);
  }
  return &t;
}

size_t jump_template_room(const JumpTemplate *t) {
  // Each slot takes at most 5 bytes.
  return t->length + 5 * t->slot_at.size() + JUMP_TEMPLATE_SLACK;
}

namespace {

// Copies a run of n bytes in blocks of 16: up to 15 bytes past the run are read
// (the template's slack) and written (the room's slack, or bytes written next).
inline uint8_t *copy_run(uint8_t *to, const uint8_t *from, size_t n) {
  for (size_t i = 0; i < n; i += 16) std::memcpy(to + i, from + i, 16);
  return to + n;
}

}  // namespace

size_t jump_template_fill(const JumpTemplate *t, const JumpNumbers &numbers, uint8_t *out) {
  // The two number items, made once: each slot copies one of them whole (8 bytes, of
  // which the item's length counts).
  uint8_t items[2][8] = {};
  const size_t item_length[2] = {size_t(put_number(numbers.target, items[0]) - items[0]),
                                 size_t(put_number(numbers.location, items[1]) - items[1])};
  uint8_t *to = out;
  const uint8_t *bytes = t->bytes.data();
  const size_t slots = t->slot_at.size();
  size_t from = 0;
  for (size_t i = 0; i < slots; i++) {
    const size_t at = t->slot_at[i];
    to = copy_run(to, bytes + from, at - from);
    from = at;
    const int k = t->slot_is_location[i] ? 1 : 0;
    std::memcpy(to, items[k], 8);
    to += item_length[k];
  }
  to = copy_run(to, bytes + from, t->length - from);
  return size_t(to - out);
}

void asm_jump_reset() {
  g_templates.clear();
  for (RecentTemplate &r : g_recent) r = RecentTemplate{nullptr, nullptr};
}

JumpNumbers jump_marker(int which) {
  // Three-byte numbers that no constant of a jump's tree spells, different in every byte.
  return which == 0 ? JumpNumbers{0x3A5C71, 0x4B6D93} : JumpNumbers{0x2C1E35, 0x5D7F27};
}

bool jump_template_markers(const JumpShape *shape, JumpNumbers *first, JumpNumbers *second) {
  *first = jump_marker(0);
  *second = jump_marker(1);
  if (shape->target_section == shape->section || shape->target_at_base) return true;
  SectionRecord *s = sect_at(shape->target_section);
  int32_t size = s != nullptr ? s->items.size.hi : 0;
  if (size < 2) return false;
  first->target = uint32_t(size);
  second->target = uint32_t(size - 1);
  return true;
}
