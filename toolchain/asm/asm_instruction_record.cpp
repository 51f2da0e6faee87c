// Instruction records and encoding alternatives (see asm_instruction_record.h).
#include "asm_instruction_record.h"

#include <cstdint>
#include <cstring>

#include "asm_access.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_image.h"
#include "asm_items.h"
#include "asm_jump.h"
#include "asm_main.h"
#include "asm_section.h"
#include "asm_target.h"
#include "chunkalloc.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "mmi.h"
#include "ptrvec.h"

namespace {

// Records and alternatives are made and dropped once per instruction line: they come
// from stores of their own, taken and given back without a search, whose chunks are
// freed whole when the run's state is dropped.
constexpr uint32_t kStoreItemsPerChunk = 1024;

void store_exhausted(uint32_t) { asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR); }

ChunkAllocator g_record_store;
ChunkAllocator g_alt_store;
// Condition records made for an encoding: most are read once by the item hook and
// dropped right after, so they are recycled the same way.
ChunkAllocator g_condition_store;

// An item of a store (set up on first use).
void *store_get(ChunkAllocator *store, uint32_t size) {
  if (store->item_size == 0) chunkalloc_init(store, size, kStoreItemsPerChunk, store_exhausted, 0);
  return chunkalloc_get(store);
}

EncodingAlt *alt_at(const InsnRecord *record, int i) { return insn_alt_slots(record)[i]; }

int alt_count(const InsnRecord *record) { return record == nullptr ? 0 : record->count; }

// The record's slots, made writable.
EncodingAlt **alt_slots(InsnRecord *record) {
  return record->capacity ? record->many : &record->one;
}

// Makes room for one more alternative: the inline slot moves to a slot array when it is
// taken, and a full slot array doubles.
void reserve_alt(InsnRecord *record) {
  int capacity = record->capacity ? record->capacity : 1;
  if (record->count < capacity) return;
  int grown = capacity * 2;
  if (grown > UINT16_MAX) asm_fatal_callback(F_INTERNAL_ERROR);
  auto *slots = static_cast<EncodingAlt **>(mmi_alloc(long(sizeof(EncodingAlt *)) * grown));
  if (slots == nullptr) asm_fatal_callback(F_INTERNAL_ERROR);
  std::memcpy(slots, alt_slots(record), sizeof(EncodingAlt *) * size_t(record->count));
  if (record->capacity) mmi_free(record->many, long(sizeof(EncodingAlt *)) * record->capacity);
  record->many = slots;
  record->capacity = uint16_t(grown);
}

// Puts alt at index (at most the count), moving later alternatives up.
void insert_alt(InsnRecord *record, int index, EncodingAlt *alt) {
  reserve_alt(record);
  EncodingAlt **slots = alt_slots(record);
  std::memmove(slots + index + 1, slots + index,
               sizeof(EncodingAlt *) * size_t(record->count - index));
  slots[index] = alt;
  record->count++;
}

// A vector of exactly the items of v (v freed), when v has room to spare.
PtrVec *fitted(PtrVec *v) {
  int n = ptrvec_count(v);
  if (v == nullptr || uint32_t(n) == v->capacity) return v;
  PtrVec *fit = ptrvec_new(n);
  if (fit == nullptr) asm_fatal_callback(F_INTERNAL_ERROR);
  for (int i = 0; i < n; i++) ptrvec_append(fit, ptrvec_get(v, i));
  ptrvec_free(v);
  return fit;
}

// Condition lists of an alternative that is kept, in as little room as they need: lists
// that hold no record are freed, and an alternative none of whose lists holds one keeps no
// vector at all.  List 0 keeps its place (as a null slot when freed), since it is read by
// its index; the other lists are kept in their order.  Vectors with spare slots are made
// to fit.  Lists whose records are all read by the item hook alone stay as they are: they
// go whole once it has read them (insn_drop_hook_conditions).
void compact_conditions(EncodingAlt *alt) {
  PtrVec *lists = alt->conditions;
  int n = ptrvec_count(lists);
  int records = 0;
  bool operand = false;
  for (int i = 0; i < n && !operand; i++) {
    auto *list = static_cast<PtrVec *>(ptrvec_get(lists, i));
    for (int j = 0; j < ptrvec_count(list); j++) {
      auto *rec = static_cast<ConditionRecord *>(ptrvec_get(list, j));
      operand = operand || (rec != nullptr && rec->tag == COND_TAG_OPERAND);
    }
    records += ptrvec_count(list);
  }
  if (records > 0 && !operand) return;
  int kept = 0;
  for (int i = 0; i < n; i++) {
    auto *list = static_cast<PtrVec *>(ptrvec_get(lists, i));
    if (ptrvec_count(list) == 0) {
      ptrvec_free(list);
      if (i == 0) ptrvec_set(lists, kept++, nullptr);
    } else {
      ptrvec_set(lists, kept++, fitted(list));
    }
  }
  if (kept == 0 || (kept == 1 && ptrvec_get(lists, 0) == nullptr)) {
    ptrvec_free(lists);
    alt->conditions = nullptr;
    return;
  }
  while (ptrvec_count(lists) > kept) ptrvec_remove(lists, ptrvec_count(lists) - 1);
  alt->conditions = fitted(lists);
}

// 1 when e is a number; its value as signed 64 bits in *v.
bool number_of(const EXPR_N *e, int64_t *v) {
  if (e == nullptr || !i3e_kind_is_value(e->kind)) return false;
  *v = int64_t(i3e_num_get(e));
  return true;
}

// ---- Judging a kept range-checked value ----

// Fields of the relative-value, same-page and range-check nodes.
EXPR_N *check_inner(const EXPR_N *e) { return asm_node(e)->first; }
int32_t check_offset(const EXPR_N *e) { return asm_node(e)->w[1]; }
int32_t check_width(const EXPR_N *e) { return asm_node(e)->w[2]; }
int32_t check_page(const EXPR_N *e) { return asm_node(e)->w[2]; }
int32_t check_low(const EXPR_N *e) { return asm_node(e)->w[0]; }
int32_t check_high(const EXPR_N *e) { return asm_node(e)->w[1]; }

// A range in 64 bits, so that sums and distances do not overflow.
struct Span {
  int64_t lo, hi;
};

bool span_full(Span s) { return s.lo <= INT32_MIN && s.hi >= INT32_MAX; }

bool span_empty(Span s) { return s.lo > s.hi; }

Span span_of(ValueRange r) { return {r.lo, r.hi}; }

// Converts a range of code addresses through the target's hook.
Span code_address_range(const TargetDescription *target, Span r) {
  if (span_full(r) || span_empty(r) || r.lo < 0) return r;
  if (target == nullptr || target->hooks.code_address == nullptr) return r;
  Span c = {target->hooks.code_address(int32_t(r.lo)), target->hooks.code_address(int32_t(r.hi))};
  if (c.hi < c.lo) c.hi = c.lo + (r.hi - r.lo);
  return c;
}

// The range of the absolute addresses that location + k of the section may take.
Span instruction_span(SectionRecord *section, int64_t location_k, int32_t k) {
  if ((section->rec.attr1 & I3E_SA1_A) == 0) {
    Span a = span_of(section->allowed);
    if (span_full(a)) return a;
    Span p = {a.lo + k, a.hi};
    if (p.lo > p.hi) return {INT32_MIN, INT32_MAX};
    return p;
  }
  // An absolute section: its base address plus the location.
  i3e_push_variable('L', section->rec.index);
  EXPR_N *base = i3e_pop();
  expr_evaluate(base);
  int64_t v;
  Span p = {INT32_MIN, INT32_MAX};
  if (number_of(base, &v)) p = {v + location_k, v + location_k};
  i3e_expr_free(base);
  return p;
}

bool within(Span d, int32_t lo, int32_t hi) { return d.lo >= lo && d.hi <= hi; }

// Judges a relative value (operand minus location + k) against [lo, hi].
bool relative_fits(const TargetDescription *target, SectionRecord *section, int32_t location,
                   EXPR_N *rel, int32_t lo, int32_t hi) {
  EXPR_N *operand = check_inner(rel);
  int32_t k = check_offset(rel);
  int w = check_width(rel);
  if (w < 0) w = target != nullptr ? target->widths.relative_bits : 16;
  int64_t L = int64_t(location) + k;
  int64_t W = (w < 1 || w > 62) ? 0 : (int64_t(1) << w);
  RangeResult r = *range_eval(operand, 1, nullptr);
  if (r.kind == RANGE_ADDRESS && section != nullptr && r.section == section->rec.index) {
    if ((r.flags & RANGE_VALID) == 0) return true;
    int64_t d = int64_t(r.lo) - L;
    return d >= lo && d <= hi;
  }
  if (r.kind == RANGE_ADDRESS && r.section != 0 && (r.flags & RANGE_VALID) == 0) return true;
  if (section == nullptr) return false;
  Span P = code_address_range(target, instruction_span(section, L, k));
  Span T = code_address_range(target, span_of(range_to_value_range(&r)));
  if (span_full(P) || span_full(T)) return false;
  auto distance = [&]() { return Span{T.lo - P.hi, T.hi - P.lo}; };
  Span D = distance();
  if (P.lo < T.lo && P.hi < T.hi) {
    if (within(D, lo, hi)) return true;
    if (D.lo > hi && W >= 1) {
      P = {P.lo + W, P.hi + W};
      return within(distance(), lo, hi);
    }
    return false;
  }
  if (P.lo < T.lo || P.hi < T.hi) return within(D, lo, hi);
  // T lies below P.
  if (within(D, lo, hi)) return true;
  bool meet = D.lo <= hi && D.hi >= lo;
  if (!meet && W >= 1) {
    T = {T.lo + W, T.hi + W};
    return within(distance(), lo, hi);
  }
  return false;
}

// Judges a same-page value: the operand and location + k lie in one page.
bool same_page_fits(const TargetDescription *target, SectionRecord *section, int32_t location,
                    EXPR_N *node) {
  EXPR_N *operand = check_inner(node);
  int32_t k = check_offset(node);
  int64_t page = check_page(node);
  if (page < 1) page = target != nullptr ? target->widths.inpage_size : 0;
  if (page < 1) return false;
  int p = 0;
  while (p < 62 && (int64_t(1) << (p + 1)) <= page) p++;
  RangeResult r = *range_eval(operand, 1, nullptr);
  bool absolute = section != nullptr && (section->rec.attr1 & I3E_SA1_A) != 0;
  if (r.kind == RANGE_ADDRESS && section != nullptr && r.section == section->rec.index) {
    if (!absolute && section->rec.page_size != 0 && int64_t(section->rec.page_size) <= page)
      return true;
    if (section->allowed.hi >= 0 && int64_t(section->allowed.hi) <= page) return true;
    if (!absolute) return false;
  } else if (r.kind == RANGE_ADDRESS && r.section != 0 && (r.flags & RANGE_VALID) == 0) {
    return true;
  }
  if (section == nullptr) return false;
  int64_t L = int64_t(location) + k;
  Span P = code_address_range(target, instruction_span(section, L, k));
  Span T = code_address_range(target, span_of(range_to_value_range(&r)));
  if (span_full(P) || span_full(T) || span_empty(P) || span_empty(T)) return false;
  int64_t q = P.lo >> p;
  return (P.hi >> p) == q && (T.lo >> p) == q && (T.hi >> p) == q;
}

// Judges an expression: only range-check nodes can fail to fit.
bool expression_fits(const TargetDescription *target, SectionRecord *section, int32_t location,
                     EXPR_N *e) {
  if (e != nullptr && e->kind == EXPR_JUMP) {
    // A label of the jump's own section is judged on the record; any other, on the tree.
    JumpFit fits = jump_node_fits(e, section, location);
    if (fits != JUMP_TREE_NEEDED) return fits == JUMP_FITS;
    jump_node_expand(e);
  }
  if (e == nullptr || (e->kind != EXPR_RANGE && e->kind != EXPR_RANGE_WARN)) return true;
  int32_t lo = check_low(e), hi = check_high(e);
  EXPR_N *checked = check_inner(e);
  if (checked != nullptr && checked->kind == EXPR_PCREL)
    return relative_fits(target, section, location, checked, lo, hi);
  if (checked != nullptr && checked->kind == EXPR_INPAGE)
    return same_page_fits(target, section, location, checked);
  ValueRange v = range_to_value_range(range_eval(checked, 1, nullptr));
  return !range_is_full(v) && range_within(range_make(lo, hi), v);
}

// Whether an alternative's encoding can stand where it is.
enum SpanDecision : int { SPAN_IMPOSSIBLE = -1, SPAN_CERTAIN = 0, SPAN_POSSIBLE = 1 };

// The span decision of one alternative.
SpanDecision span_decision(const TargetDescription *target, SectionRecord *section, int32_t location,
                           int evaluate, const EncodingAlt *alt) {
  const PackedEncoding *enc = alt->encoding;
  if (enc == nullptr) return SPAN_CERTAIN;
  int a = int((alt->flags & ALT_ALIGNMENT) >> 12);
  if (a != 0 && location % a != 0) location += a - ((location % a) + a) % a;
  SpanDecision r = SPAN_CERTAIN;
  const uint32_t fixups = insn_fixup_count(enc);
  for (uint32_t i = 0; i < fixups && r != SPAN_IMPOSSIBLE; i++) {
    InstructionFixup *f = insn_fixup_at(enc, i);
    if (!f->first) continue;
    if (!evaluate) {
      if (r == SPAN_CERTAIN) r = SPAN_POSSIBLE;
    } else if (expression_fits(target, section, location, f->expr)) {
      if (r == SPAN_CERTAIN) r = SPAN_POSSIBLE;
    } else {
      r = SPAN_IMPOSSIBLE;
    }
  }
  if (r != SPAN_IMPOSSIBLE) {
    const uint32_t constraints = insn_constraint_count(enc);
    for (uint32_t i = 0; i < constraints; i++) {
      InstructionConstraint *c = insn_constraint_at(enc, i);
      int64_t v;
      if (!number_of(c->expr, &v)) continue;
      if ((uint32_t(v) & insn_constraint_mask(c->constraint)) !=
          insn_constraint_expected(c->constraint))
        r = SPAN_IMPOSSIBLE;
    }
  }
  return r;
}

// Whether the only alternative of a record, found certain, stays so wherever the record
// moves: a certain decision had no range check to judge and every operand condition held
// (those are dropped); constraints on numbers have passed and keep passing.
bool stays_certain(const EncodingAlt *alt) {
  const PackedEncoding *enc = alt->encoding;
  for (uint32_t i = 0; i < insn_constraint_count(enc); i++) {
    const EXPR_N *e = insn_constraint_at(enc, i)->expr;
    if (e == nullptr || !i3e_kind_is_value(e->kind)) return false;
  }
  return true;
}

// A settled alternative not marked invalid by the presolve pass since.
bool settled(const EncodingAlt *alt) {
  uint32_t f = alt->flags;
  return (f & ALT_SETTLED) != 0 && ((f & ALT_DECIDED) == 0 || (f & ALT_VALID) != 0);
}

// An alternative with nothing to judge: no condition list, fix-up or constraint, and not
// decided by the presolve pass.  Alone in its record it is certain wherever it stands.
bool fixed(const EncodingAlt *alt) {
  const PackedEncoding *enc = alt->encoding;
  return enc != nullptr && alt->conditions == nullptr &&
         (alt->flags & (ALT_DECIDED | ALT_HOOK_CONDITIONS)) == 0 &&
         insn_fixup_count(enc) == 0 && insn_constraint_count(enc) == 0;
}

// Settles a record whose only alternative is fixed, as the full selection would: its
// length becomes the record's size and the alternative is marked settled.
SelectStatus settle_fixed(InsnRecord *record, const TargetDescription *target) {
  EncodingAlt *a = alt_at(record, 0);
  const int unit = target != nullptr && target->widths.unit_bits > 0 ? target->widths.unit_bits : 8;
  int32_t len = int32_t(insn_code_bits(a->encoding)) / unit;
  SelectStatus result = SELECT_UNCHANGED;
  if (len != record->size.lo || len != record->size.hi) {
    record->size = range_make(len, len);
    result = SELECT_CHANGED;
  }
  a->flags |= ALT_SETTLED;
  return result;
}

void remove_alt(InsnRecord *record, int i) {
  insn_alt_free(alt_at(record, i));
  EncodingAlt **slots = alt_slots(record);
  std::memmove(slots + i, slots + i + 1, sizeof(EncodingAlt *) * size_t(record->count - i - 1));
  record->count--;
}

}  // namespace

InsnRecord *insn_record_new() {
  auto *record = static_cast<InsnRecord *>(store_get(&g_record_store, sizeof(InsnRecord)));
  // A recycled item keeps its free-list link in its first word (the counts).
  record->references = 1;
  record->count = 0;
  record->capacity = 0;
  record->size = range_empty();
  return record;
}

void insn_release(InsnRecord *record) {
  if (record == nullptr) return;
  if (record->references > 1) {
    record->references--;
    return;
  }
  for (int i = alt_count(record) - 1; i >= 0; i--) insn_alt_free(alt_at(record, i));
  if (record->capacity) mmi_free(record->many, long(sizeof(EncodingAlt *)) * record->capacity);
  chunkalloc_put(&g_record_store, record);
}

ValueRange insn_size_range(const InsnRecord *record) {
  if (record != nullptr) return record->size;
  const TargetDescription *target = ::target();
  int n = target != nullptr && target->widths.insn_units != 0 ? target->widths.insn_units : 1;
  return range_make(n, n);
}

int insn_alignment(const InsnRecord *record) {
  EncodingAlt *a = alt_count(record) > 0 ? alt_at(record, 0) : nullptr;
  return a == nullptr ? 0 : int((a->flags & ALT_ALIGNMENT) >> 12);
}

int insn_max_alignment(const InsnRecord *record) {
  int best = 0;
  for (int i = 0; i < alt_count(record); i++) {
    int a = int((alt_at(record, i)->flags & ALT_ALIGNMENT) >> 12);
    if (a > best) best = a;
  }
  return best;
}

int16_t insn_cycles(const InsnRecord *record) {
  EncodingAlt *a = alt_count(record) > 0 ? alt_at(record, 0) : nullptr;
  return a == nullptr ? 0 : int16_t(a->flags & ALT_CYCLES);
}

int insn_is_settled(const InsnRecord *record) {
  return record != nullptr && record->count == 1 && settled(alt_at(record, 0)) ? 1 : 0;
}

int insn_is_fixed(const InsnRecord *record) {
  if (alt_count(record) != 1) return 0;
  const EncodingAlt *a = alt_at(record, 0);
  if ((a->flags & (ALT_ALIGNMENT | ALT_FLAG_NIBBLE | ALT_HOOK_CONDITIONS)) != 0) return 0;
  if (insn_fixup_count(a->encoding) != 0) return 0;
  for (int i = 0; i < ptrvec_count(a->conditions); i++)
    if (ptrvec_count(static_cast<PtrVec *>(ptrvec_get(a->conditions, i))) != 0) return 0;
  return 1;
}

uint32_t insn_fixed_code(const InsnRecord *record) {
  PackedEncoding *enc = insn_alt_encoding(record, 0);
  return enc == nullptr ? 0 : uint32_t(insn_code_low64(enc));
}

int insn_settled_code(const InsnRecord *record, uint32_t *code) {
  if (alt_count(record) != 1) return 0;
  const EncodingAlt *a = alt_at(record, 0);
  PackedEncoding *enc = a->encoding;
  const uint32_t fixups = insn_fixup_count(enc);
  if (fixups == 0) {
    if (!insn_is_fixed(record)) return 0;
    *code = insn_fixed_code(record);
    return 1;
  }
  if ((a->flags & (ALT_ALIGNMENT | ALT_FLAG_NIBBLE | ALT_HOOK_CONDITIONS)) != 0 ||
      insn_code_bits(enc) > 32)
    return 0;
  for (int i = 0; i < ptrvec_count(a->conditions); i++)
    if (ptrvec_count(static_cast<PtrVec *>(ptrvec_get(a->conditions, i))) != 0) return 0;
  for (uint32_t i = 0; i < fixups; i++) {
    const InstructionFixup *f = insn_fixup_at(enc, i);
    if (f->extra_place != 0 || f->expr == nullptr || !i3e_kind_is_value(f->expr->kind)) return 0;
  }
  // A failing constraint is reported through the checked tree at emission: such a
  // record stays as it is.
  for (uint32_t i = 0; i < insn_constraint_count(enc); i++) {
    const InstructionConstraint *c = insn_constraint_at(enc, i);
    if (c->expr == nullptr || !i3e_kind_is_value(c->expr->kind)) return 0;
    if ((i3e_num_get(c->expr) & insn_constraint_mask(c->constraint)) !=
        insn_constraint_expected(c->constraint))
      return 0;
  }
  // Numbers that meet their constraints are settled by the chunk encoder without a tree
  // or a message: its bits are the code emission would write.
  const InstructionChunk *chunk = insn_encode_chunk(enc, 0);
  if (chunk == nullptr || chunk->expr != nullptr) return 0;
  uint32_t value = 0;
  for (int b = 4; b < 8; b++) value = (value << 8) | chunk->bytes[b];
  *code = value;
  return 1;
}

PackedEncoding *insn_alt_encoding(const InsnRecord *record, int index) {
  EncodingAlt *a = insn_alt_at(record, index);
  return a == nullptr ? nullptr : a->encoding;
}

int insn_alt_count(const InsnRecord *record) { return alt_count(record); }

EncodingAlt *insn_alt_at(const InsnRecord *record, int index) {
  if (index < 0 || index >= alt_count(record)) return nullptr;
  return alt_at(record, index);
}

EncodingAlt *insn_alt_create() {
  auto *alt = static_cast<EncodingAlt *>(store_get(&g_alt_store, sizeof(EncodingAlt)));
  alt->encoding = nullptr;  // the free-list link of a recycled item
  return alt;
}

void insn_alt_free(EncodingAlt *alt) {
  if (alt == nullptr) return;
  insn_encoding_free(alt->encoding);
  for (int i = 0; i < ptrvec_count(alt->conditions); i++) {
    auto *list = static_cast<PtrVec *>(ptrvec_get(alt->conditions, i));
    for (int j = 0; j < ptrvec_count(list); j++)
      insn_condition_free(static_cast<ConditionRecord *>(ptrvec_get(list, j)));
    ptrvec_free(list);
  }
  ptrvec_free(alt->conditions);
  chunkalloc_put(&g_alt_store, alt);
}

void insn_record_reset() {
  chunkalloc_reset(&g_record_store);
  chunkalloc_reset(&g_alt_store);
  chunkalloc_reset(&g_condition_store);
}

void insn_add_alternative(InsnRecord *record, EncodingAlt *alt) {
  compact_conditions(alt);
  uint32_t bits = insn_code_bits(alt->encoding);
  int n = alt_count(record);
  int at = n;
  for (int i = 0; i < n; i++)
    if (insn_code_bits(alt_at(record, i)->encoding) > bits) {
      at = i;
      break;
    }
  insert_alt(record, at, alt);
}

namespace {

// Frees an alternative's condition lists whole when they hold records and none of them is
// an operand condition (a jump's target, most often); false, nothing freed, otherwise.
bool free_hook_only_conditions(EncodingAlt *alt) {
  PtrVec *lists = alt->conditions;
  const int n = ptrvec_count(lists);
  int records = 0;
  for (int i = 0; i < n; i++) {
    auto *list = static_cast<PtrVec *>(ptrvec_get(lists, i));
    for (int j = 0; j < ptrvec_count(list); j++) {
      auto *rec = static_cast<ConditionRecord *>(ptrvec_get(list, j));
      if (rec != nullptr && rec->tag == COND_TAG_OPERAND) return false;
      records++;
    }
  }
  // Lists that the operand check emptied stay as they are: they hold nothing to drop.
  if (records == 0) return false;
  for (int i = 0; i < n; i++) {
    auto *list = static_cast<PtrVec *>(ptrvec_get(lists, i));
    for (int j = 0; j < ptrvec_count(list); j++)
      insn_condition_free(static_cast<ConditionRecord *>(ptrvec_get(list, j)));
    ptrvec_free(list);
  }
  ptrvec_free(lists);
  alt->conditions = nullptr;
  alt->flags |= ALT_HOOK_CONDITIONS;
  return true;
}

}  // namespace

void insn_drop_hook_conditions(InsnRecord *record) {
  for (int a = 0; a < alt_count(record); a++) {
    EncodingAlt *alt = alt_at(record, a);
    if (alt->conditions == nullptr || free_hook_only_conditions(alt)) continue;
    bool dropped = false;
    for (int i = 0; i < ptrvec_count(alt->conditions); i++) {
      auto *list = static_cast<PtrVec *>(ptrvec_get(alt->conditions, i));
      for (int j = ptrvec_count(list) - 1; j >= 0; j--) {
        auto *rec = static_cast<ConditionRecord *>(ptrvec_get(list, j));
        if (rec == nullptr || rec->tag == COND_TAG_OPERAND) continue;
        insn_condition_free(rec);
        ptrvec_remove(list, j);
        dropped = true;
      }
    }
    if (!dropped) continue;
    alt->flags |= ALT_HOOK_CONDITIONS;
    compact_conditions(alt);
  }
}

ConditionStatus insn_alt_check(EncodingAlt *alt, int *out) {
  if (out != nullptr) *out = 0;
  bool undecided = false;
  for (int i = ptrvec_count(alt->conditions) - 1; i >= 0; i--) {
    auto *list = static_cast<PtrVec *>(ptrvec_get(alt->conditions, i));
    for (int j = ptrvec_count(list) - 1; j >= 0; j--) {
      auto *rec = static_cast<ConditionRecord *>(ptrvec_get(list, j));
      if (rec == nullptr || rec->tag != COND_TAG_OPERAND) continue;
      int holds = 1;  // 1 holds, 0 fails, -1 undecided
      if (rec->kind == VAL_NUMBER || rec->kind == VAL_FLAG) {
        holds = rec->value != 0;
      } else if (rec->kind == VAL_EXPR) {
        if (rec->expr != nullptr) expr_evaluate(rec->expr);
        int64_t v;
        if (number_of(rec->expr, &v))
          holds = v != 0;
        else
          holds = -1;
      }
      if (holds == 0) {
        if (out != nullptr) *out = rec->word5;
        return CONDITION_FAILS;
      }
      if (holds == 1) {
        insn_condition_free(rec);
        ptrvec_remove(list, j);
      } else {
        undecided = true;
      }
    }
  }
  return undecided ? CONDITIONS_UNDECIDED : CONDITIONS_HOLD;
}

namespace {

// Length of an alternative's code in address units.
int32_t alt_length(const EncodingAlt *alt, const TargetDescription *target) {
  const int unit = target != nullptr && target->widths.unit_bits > 0 ? target->widths.unit_bits : 8;
  return int32_t(insn_code_bits(alt->encoding)) / unit;
}

// Judges one encoding of a pair as the record of its own that it was matched into: a record
// of one alternative, sized by its length. Nothing goes (a record's last alternative stays);
// only the alternative's flags change, as that record's would.
SelectStatus judge_alone(EncodingAlt *alt, const TargetDescription *target,
                         SectionRecord *section, int32_t location, int evaluate) {
  InsnRecord alone{};
  alone.references = 1;
  alone.count = 1;
  alone.capacity = 0;
  const int32_t length = alt_length(alt, target);
  alone.size = range_make(length, length);
  alone.one = alt;
  const uint32_t mark = alt->flags & ALT_PAIR_SHORT;
  alt->flags &= ~ALT_PAIR_SHORT;
  SelectStatus r = insn_select_alternatives(&alone, target, section, location, evaluate);
  alt->flags |= mark;
  return r;
}

}  // namespace

InsnRecord *insn_join_pair(InsnRecord *short_record, InsnRecord *long_record,
                           const TargetDescription *target) {
  if (short_record == nullptr || long_record == nullptr || short_record->count != 1 ||
      long_record->count != 1 || short_record->references != 1 || long_record->references != 1)
    return nullptr;
  EncodingAlt *first = alt_at(short_record, 0);
  EncodingAlt *second = alt_at(long_record, 0);
  const int32_t short_length = alt_length(first, target);
  const int32_t long_length = alt_length(second, target);
  if (first->encoding == nullptr || second->encoding == nullptr || short_length >= long_length)
    return nullptr;
  // The encoding moves as it is: adding it again would compact its conditions once more.
  insert_alt(short_record, 1, second);
  long_record->count = 0;
  insn_release(long_record);
  first->flags |= ALT_PAIR_SHORT;
  short_record->size = range_make(short_length, long_length);
  return short_record;
}

void insn_pair_added(InsnRecord *record, const TargetDescription *target) {
  if (!insn_is_pair(record)) return;
  const int32_t length = alt_length(alt_at(record, 0), target);
  record->size = range_make(length, length);
}

SelectStatus insn_select_pair(InsnRecord *record, const TargetDescription *target,
                              SectionRecord *section, int32_t location, int *dropped) {
  *dropped = 0;
  SelectStatus r = judge_alone(alt_at(record, 0), target, section, location, 1);
  if (r != SELECT_NONE_HOLDS) return r;
  // The short encoding cannot hold here: it goes, and the long one is judged where it
  // stands, as the record it was matched into would be.
  remove_alt(record, 0);
  *dropped = 1;
  const int32_t length = alt_length(alt_at(record, 0), target);
  record->size = range_make(length, length);
  return insn_select_alternatives(record, target, section, location, 1);
}

void insn_pair_keep_short(InsnRecord *record) {
  if (!insn_is_pair(record)) return;
  remove_alt(record, 1);
  alt_at(record, 0)->flags &= ~ALT_PAIR_SHORT;
}

SelectStatus insn_select_alternatives(InsnRecord *record, const TargetDescription *target,
                             SectionRecord *section, int32_t location, int evaluate) {
  if (record == nullptr) return SELECT_UNCHANGED;
  if (insn_is_pair(record)) {
    if (evaluate != 0) {
      int dropped = 0;
      return insn_select_pair(record, target, section, location, &dropped);
    }
    // As the pair is added: each encoding judged alone where it stands, nothing goes.
    judge_alone(alt_at(record, 0), target, section, location, 0);
    judge_alone(alt_at(record, 1), target, section, location, 0);
    return SELECT_UNCHANGED;
  }
  if (insn_is_settled(record)) return SELECT_UNCHANGED;
  if (record->count == 1 && fixed(alt_at(record, 0))) return settle_fixed(record, target);
  SelectStatus result = SELECT_UNCHANGED;
  bool certain = false;
  while (alt_count(record) > 0) {
    EncodingAlt *a = alt_at(record, 0);
    bool drop = false;
    if ((a->flags & ALT_DECIDED) && !(a->flags & ALT_VALID)) {
      drop = true;
    } else {
      ConditionStatus c = insn_alt_check(a, nullptr);
      if (c == CONDITION_FAILS) {
        drop = true;
      } else if (c == CONDITIONS_HOLD) {
        SpanDecision d = span_decision(target, section, location, evaluate, a);
        if (d == SPAN_IMPOSSIBLE)
          drop = true;
        else
          certain = d == SPAN_CERTAIN;
      }
    }
    if (!drop) break;
    if (alt_count(record) < 2) {
      result = SELECT_NONE_HOLDS;
      break;
    }
    remove_alt(record, 0);
    result = SELECT_CHANGED;
  }
  if (certain)
    for (int i = alt_count(record) - 1; i >= 1; i--) remove_alt(record, i);
  if (result != SELECT_UNCHANGED || certain) {
    ValueRange u = range_empty();
    const int unit =
        target != nullptr && target->widths.unit_bits > 0 ? target->widths.unit_bits : 8;
    for (int i = 0; i < alt_count(record); i++) {
      // Each alternative's length in address units.
      int32_t len = int32_t(insn_code_bits(alt_at(record, i)->encoding)) / unit;
      u = range_union(u, range_make(len, len));
    }
    if (!range_is_empty(u)) {
      if (u.lo != record->size.lo || u.hi != record->size.hi) {
        record->size = u;
        if (result == SELECT_UNCHANGED) result = SELECT_CHANGED;
      }
    } else {
      record->size = range_make(record->size.lo, record->size.lo);
      result = SELECT_NONE_HOLDS;
    }
  }
  if (certain && result != SELECT_NONE_HOLDS && alt_count(record) == 1 &&
      stays_certain(alt_at(record, 0)))
    alt_at(record, 0)->flags |= ALT_SETTLED;
  return result;
}

void insn_presolve_record(InsnRecord *record) {
  for (int i = 0; i < alt_count(record); i++) {
    EncodingAlt *a = alt_at(record, i);
    uint32_t verdict = ALT_DECIDED | ALT_VALID;
    for (uint32_t k = 0; k < insn_fixup_count(a->encoding); k++) {
      InstructionFixup *f = insn_fixup_at(a->encoding, k);
      if (f->extra_place == 0) continue;
      // The check function gets the value itself: the operand of a relative node, the
      // checked operand of a range check (or that operand's operand when relative).
      EXPR_N *v = f->expr;
      if (v != nullptr && v->kind == EXPR_JUMP) jump_node_expand(v);
      if (v != nullptr && v->kind == EXPR_PCREL) {
        v = check_inner(v);
      } else if (v != nullptr && (v->kind == EXPR_RANGE || v->kind == EXPR_RANGE_WARN)) {
        v = check_inner(v);
        if (v != nullptr && v->kind == EXPR_PCREL) v = check_inner(v);
      }
      auto check = reinterpret_cast<EXPR_N *(*)(EXPR_N *)>(insn_fixup_extra(f));
      EXPR_N *res = check(v);
      int64_t n;
      bool valid = res != nullptr && expr_evaluate(res) == EVAL_NUMBER && number_of(res, &n) &&
                   (n == 0 || n == 1);
      i3e_expr_free(res);
      verdict = valid ? (ALT_DECIDED | ALT_VALID) : ALT_DECIDED;
      if (!valid) break;
    }
    a->flags = (a->flags & ~(ALT_DECIDED | ALT_VALID)) | verdict;
  }
}

void insn_presolve_alternatives(AsmContext *ctx) {
  (void)ctx;
  for (int i = 1; SectionRecord *s = sect_at(i); i++) {
    if ((s->rec.attr1 & I3E_SA1_X) == 0) continue;
    ItemWalker *w = items_walk_new(&s->items);
    while (ItemEntry *e = items_walk_plain(w))
      if (item_kind(e) == ITEM_INSN && e->payload != 0)
        insn_presolve_record(reinterpret_cast<InsnRecord *>(e->payload));
    items_walk_free(w, 0);
  }
}

ConditionRecord *insn_condition_new(int32_t tag, int32_t kind, int32_t value, EXPR_N *expr,
                                    int32_t word4, int32_t word5) {
  auto *rec =
      static_cast<ConditionRecord *>(store_get(&g_condition_store, sizeof(ConditionRecord)));
  *rec = ConditionRecord{tag, kind, value, expr, word4, word5};
  return rec;
}

void insn_condition_free(ConditionRecord *rec) {
  if (rec == nullptr || rec->kind != VAL_EXPR) return;  // table records are not ours
  i3e_expr_free(rec->expr);
  chunkalloc_put(&g_condition_store, rec);
}

PtrVec *insn_collect_conditions(PtrVec *vec, const ConditionRecord *records) {
  if (vec == nullptr) vec = ptrvec_new(5);
  if (records == nullptr) return vec;
  for (const ConditionRecord *r = records; r->kind != 0; r++) {
    bool present = false;
    for (int i = 0; i < ptrvec_count(vec) && !present; i++) {
      auto *c = static_cast<const ConditionRecord *>(ptrvec_get(vec, i));
      present = c != nullptr && c->tag == r->tag;
    }
    if (!present) ptrvec_append(vec, const_cast<ConditionRecord *>(r));
  }
  return vec;
}

int insn_find_condition(const PtrVec *vec, int32_t tag) {
  int found = -1;
  for (int i = 0; i < ptrvec_count(vec); i++) {
    auto *c = static_cast<const ConditionRecord *>(ptrvec_get(vec, i));
    if (c == nullptr) break;
    if (c->tag == tag) found = i;
  }
  return found;
}

namespace {

// The first record with tag in list 0 of the alternatives from..to (its place to *out_alt and
// *out_index when they are not null), noting on the way the first record with other_tag in
// *with_other (when that is not null).
ConditionRecord *find_condition(const InsnRecord *record, int from, int to, int32_t tag,
                                int32_t other_tag, ConditionRecord **with_other, int *out_alt,
                                int *out_index) {
  // The item hook asks this of every instruction: the slots are read directly, and an
  // alternative without condition lists is passed at once.
  const int count = alt_count(record);
  if (from < 0) from = 0;
  if (to >= count) to = count - 1;
  EncodingAlt *const *slots = count > 0 ? insn_alt_slots(record) : nullptr;
  for (int a = from; a <= to; a++) {
    const EncodingAlt *alt = slots[a];
    if (alt == nullptr || alt->conditions == nullptr) continue;
    auto *list = static_cast<PtrVec *>(ptrvec_get(alt->conditions, 0));
    for (int i = 0; i < ptrvec_count(list); i++) {
      auto *c = static_cast<ConditionRecord *>(ptrvec_get(list, i));
      if (c == nullptr) break;
      if (c->tag == tag) {
        if (out_alt != nullptr) *out_alt = a;
        if (out_index != nullptr) *out_index = i;
        return c;
      }
      if (with_other != nullptr && c->tag == other_tag && *with_other == nullptr) *with_other = c;
    }
  }
  return nullptr;
}

}  // namespace

void insn_find_alt_condition_pair(const InsnRecord *record, int32_t tag, int32_t other_tag,
                                  ConditionRecord **with_tag, ConditionRecord **with_other) {
  *with_other = nullptr;
  *with_tag = find_condition(record, 0, alt_count(record) - 1, tag, other_tag, with_other, nullptr,
                             nullptr);
}

ConditionRecord *insn_find_alt_condition(const InsnRecord *record, int index, int32_t tag,
                                         int *out_alt, int *out_index) {
  int from = index < 0 ? 0 : index;
  int to = index < 0 ? alt_count(record) - 1 : index;
  return find_condition(record, from, to, tag, tag, nullptr, out_alt, out_index);
}
