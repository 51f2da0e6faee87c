// Section contents: the item list, its writer and its walker (see asm_items.h).
#include "asm_items.h"

#include <cstring>

#include "asm_size.h"
#include "asm_instruction_record.h"
#include "asm_parse.h"
#include "asm_symbolic_debug_driver.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "asm_target.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "mmi.h"

namespace {

constexpr uint32_t WRITER_OPEN = 0x1;

// Alternatives groups open in any writer: most statements ask whether their section's
// writer is inside one, and outside generic instructions none is.
int g_open_groups = 0;

// Whether the writer has an open alternatives group.
bool group_open(const ItemWriter *w) {
  return (w->flags & WRITER_OPEN) && w->open_entry && item_kind(w->open_entry) == ITEM_GROUP;
}

// Header layout.
constexpr uint32_t KIND_MASK = 0x1F;
constexpr int DELTA_SHIFT = 5;
constexpr uint32_t DELTA_MASK = 0x1FFF;
constexpr int SIZE_SHIFT = 18;
constexpr int CYCLES_SHIFT = 21;
constexpr uint32_t KEPT_BIT = 1u << 25;
constexpr int SUBLINE_SHIFT = 26;
constexpr uint32_t SUBLINE_MASK = 0x3F;

void set_kind(ItemEntry *e, int kind) {
  e->header = (e->header & ~KIND_MASK) | (uint32_t(kind) & KIND_MASK);
}

void set_delta(ItemEntry *e, int32_t d) {
  e->header =
      (e->header & ~(DELTA_MASK << DELTA_SHIFT)) | ((uint32_t(d) & DELTA_MASK) << DELTA_SHIFT);
}

void set_sub_line(ItemEntry *e, int sub) {
  e->header = (e->header & ~(SUBLINE_MASK << SUBLINE_SHIFT)) |
              ((uint32_t(sub) & SUBLINE_MASK) << SUBLINE_SHIFT);
}

void set_size_cycles(ItemEntry *e, int size, int cycles) {
  e->header = (e->header & ~((0x7u << SIZE_SHIFT) | (0xFu << CYCLES_SHIFT))) |
              ((uint32_t(size) & 0x7) << SIZE_SHIFT) | ((uint32_t(cycles) & 0xF) << CYCLES_SHIFT);
}

// Running lines are signed 32-bit values; sums wrap instead of overflowing.
int32_t line_add(int32_t line, int32_t delta) { return int32_t(uint32_t(line) + uint32_t(delta)); }

// A new zero-filled block; entry 0 a block start pointing back to link, entry 99 an open link.
ItemEntry *new_block(ItemEntry *link) {
  auto *block = static_cast<ItemEntry *>(mmi_calloc(long(sizeof(ItemEntry) * ITEM_BLOCK_ENTRIES)));
  set_kind(&block[0], ITEM_BLOCK_START);
  block[0].payload = reinterpret_cast<uintptr_t>(link);
  set_kind(&block[ITEM_BLOCK_ENTRIES - 1], ITEM_BLOCK_LINK);
  return block;
}

// When the next slot is a block link, chains a new block and moves to its entry 1.
void make_room(ItemWriter *w) {
  if (item_kind(w->next_slot) != ITEM_BLOCK_LINK) return;
  ItemEntry *link = w->next_slot;
  ItemEntry *block = new_block(link);
  link->payload = reinterpret_cast<uintptr_t>(block);
  w->next_slot = &block[1];
}

// The entry being filled: the group slot when there is one, else the open entry.
ItemEntry *filled_entry(ItemWriter *w) { return w->group_slot ? w->group_slot : w->open_entry; }

// The range with both bounds rounded up to a multiple of a (unsigned arithmetic; an
// upper bound that would wrap stays).
ValueRange round_up(ValueRange r, uint32_t a) {
  uint32_t lo = uint32_t(r.lo);
  r.lo = int32_t(lo + (a - lo % a) % a);
  uint32_t hi = uint32_t(r.hi);
  int64_t up = int64_t(r.hi) + int64_t((a - hi % a) % a);
  if (up <= INT32_MAX) r.hi = int32_t(up);
  if (r.hi < r.lo) r.hi = r.lo;
  return r;
}

// The larger of two sizes (each bound the larger); an empty one gives the other.
ValueRange larger(ValueRange a, ValueRange b) {
  if (range_is_empty(a)) return b;
  if (range_is_empty(b)) return a;
  return range_make(a.lo > b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi);
}

// Padding that aligns the location range to a units.
ValueRange gap(const TargetDescription *target, int section, uint32_t a, ValueRange at, int exact) {
  return size_align_gap(target, section, a, at.lo, at.hi, exact);
}

inline bool same_range(ValueRange a, ValueRange b) { return a.lo == b.lo && a.hi == b.hi; }

SymbolRecord *label_of(const ItemEntry *e) { return reinterpret_cast<SymbolRecord *>(e->payload); }
InsnRecord *insn_of(const ItemEntry *e) { return reinterpret_cast<InsnRecord *>(e->payload); }
InsnRecord *insn_of_payload(uintptr_t payload) { return reinterpret_cast<InsnRecord *>(payload); }
CtlArg *ctlarg_of(const ItemEntry *e) { return reinterpret_cast<CtlArg *>(e->payload); }

// The labels directly before an instruction take the alignment a that it imposes: their
// address becomes at (rounded up to a) and, with set_value, their value when it is exact.
// Only labels whose given alignment differs are touched unless all is set.
// Returns WALK_LAYOUT_MOVED when a label took another address, else 0.
uint32_t align_labels(ItemEntry *e, uint32_t a, ValueRange at, int section, bool set_value,
                      bool all) {
  uint32_t moved = 0;
  for (ItemEntry *prev = items_prev_code(e); prev && item_kind(prev) == ITEM_LABEL;
       prev = items_prev_code(prev)) {
    SymbolRecord *sym = label_of(prev);
    if (!sym) continue;
    if (!all && sym->align_given == a) continue;
    sym->align_given = a;
    const ValueRange placed = a ? round_up(at, a) : at;
    if (!same_range(placed, sym->location)) moved = WALK_LAYOUT_MOVED;
    sym->location = placed;
    sym->offset = sym->location.lo;
    if (set_value && sym->location.lo == sym->location.hi) sym_set_label_value(sym, section);
  }
  return moved;
}

// Nonzero when align_labels(e, a, ..., all = false) may have a label to change: one of
// the labels directly before e has another given alignment. Looks back within e's block
// only (a block start answers yes and leaves the rest to the full search); entry 0 of a
// block is never an item, so the look-back always ends.
inline bool labels_to_align(const ItemEntry *e, uint32_t a) {
  for (const ItemEntry *p = e - 1;; --p) {
    switch (item_kind(p)) {
      case ITEM_CODE:
      case ITEM_INSN:
      case ITEM_GROUP:
      case ITEM_ALT_MARKER:
        return false;
      case ITEM_LABEL: {
        const SymbolRecord *sym = label_of(p);
        if (sym && sym->align_given != a) return true;
        break;
      }
      case ITEM_BLOCK_START:
        return true;
      default:  // the search passes over everything else
        break;
    }
  }
}

// The flags of a record's first alternative, 0 without one (alignment and cycles are
// read from them on every walk step, so they are read here without a call).
inline uint32_t first_alt_flags(const InsnRecord *record) {
  if (!record || record->count == 0) return 0;
  const EncodingAlt *a = insn_alt_slots(record)[0];
  return a ? a->flags : 0;
}

// Moves the cursor past entries that are no items (block starts, links); null at the end.
ItemEntry *skip_structure(ItemEntry *c) {
  while (c) {
    int k = item_kind(c);
    if (k == ITEM_BLOCK_START) {
      ++c;
    } else if (k == ITEM_BLOCK_LINK) {
      c = reinterpret_cast<ItemEntry *>(c->payload);
    } else {
      return c;
    }
  }
  return nullptr;
}

// Record of the list size after a reset: the location, kept when it is larger.
void note_reset(ItemList *list, ValueRange location) {
  if (range_is_empty(list->size) || (!range_is_empty(location) && location.lo > list->size.lo))
    list->size = location;
}

// The walker ended: no entry.
void walk_end(ItemWalker *w) {
  w->flags |= WALK_ENDED;
  w->entry = nullptr;
}

}  // namespace

// ---- Writer ----

void items_list_init(ItemList *list) {
  list->size = range_make(0, 0);
  list->first = nullptr;
}

ItemWriter *items_writer_new(ItemList *list) {
  items_list_init(list);
  list->first = new_block(nullptr);
  auto *w = static_cast<ItemWriter *>(mmi_calloc(long(sizeof(ItemWriter))));
  w->list = list;
  w->next_slot = &list->first[1];
  w->previous_line = 0;
  w->location = range_make(0, 0);
  w->open_size = range_make(0, 0);
  w->group_location = range_make(0, 0);
  w->alt_union = range_empty();
  w->alt_size = range_empty();
  w->parts_size = range_empty();
  w->group_line = -1;
  return w;
}

void items_writer_free(ItemWriter *w) {
  if (!w) return;
  if (group_open(w)) --g_open_groups;
  mmi_free(w, long(sizeof(ItemWriter)));
}

int items_open_groups() { return g_open_groups; }

void asm_items_reset() { g_open_groups = 0; }

int items_open(ItemWriter *w) {
  if (!(w->flags & WRITER_OPEN)) {
    make_room(w);
    w->open_entry = w->next_slot++;
    w->group_slot = nullptr;
    w->open_size = range_make(0, 0);
    w->flags |= WRITER_OPEN;
    return 0;
  }
  if (w->open_entry && item_kind(w->open_entry) == ITEM_GROUP) {
    // The slot that starting the alternative set aside takes the alternative's first
    // item; it is left empty only when nothing was ever put there.
    if (!w->group_slot || w->group_slot->header != 0) {
      make_room(w);
      w->group_slot = w->next_slot++;
    }
    w->open_size = range_make(0, 0);
    return 0;
  }
  return -1;
}

int items_put(ItemWriter *w, const TargetDescription *target, int section, int32_t line,
              int sub_line, int kind, uintptr_t payload, int32_t a, int32_t b) {
  if (!(w->flags & WRITER_OPEN)) return -1;
  ItemEntry *e = filled_entry(w);
  int64_t d = int64_t(line) - w->previous_line;
  if (d > 4095 || d < -4096) {
    // Too far for a delta: an absolute line record first, then the item with delta 0.
    set_kind(e, ITEM_LINE);
    e->payload = uint32_t(line);
    set_delta(e, 0);
    items_close(w, target, section);
    items_open(w);
    e = filled_entry(w);
    d = 0;
  }
  set_delta(e, int32_t(d));
  w->previous_line = line;
  set_sub_line(e, sub_line);
  switch (kind) {
    case ITEM_LINE:
      e->payload = uint32_t(line);
      break;
    case ITEM_CODE:
      set_size_cycles(e, a % 8, b % 16);
      e->payload = payload;
      w->open_size = range_make(a, a);
      break;
    case ITEM_INSN: {
      e->payload = payload;
      w->open_size = range_make(a, b);
      uint32_t align = uint32_t(insn_max_alignment(insn_of(e)));
      if (align != 0) {
        ValueRange p = gap(target, section, align, w->location, 0);
        w->open_size = range_add(w->open_size, p);
        align_labels(e, align, range_add(w->location, p), section, true, true);
      }
      break;
    }
    case ITEM_DIRECTIVE:
      e->payload = payload;
      w->open_size = range_make(a, b);
      break;
    case ITEM_LABEL: {
      auto *sym = reinterpret_cast<SymbolRecord *>(payload);
      if (!sym) return 0;
      uint32_t align = sym_alignment(sym);
      ValueRange p = align ? gap(target, section, align, w->location, 0) : range_empty();
      w->open_size = p;
      sym->location = range_add(w->location, p);
      sym->offset = sym->location.lo;
      sym->stamp = 0;
      e->payload = payload;
      if (sym->location.lo == sym->location.hi) sym_set_label_value(sym, section);
      break;
    }
    case ITEM_RESET:
      note_reset(w->list, w->location);
      // The section keeps the size of its largest part.
      w->parts_size = larger(w->parts_size, w->location);
      w->location = range_make(0, 0);
      break;
    case ITEM_DEBUG: {
      // The item owns the kept SYMB text {text, location} from now on.
      auto *copy = static_cast<SymbolicDebugText *>(mmi_alloc(sizeof(SymbolicDebugText)));
      std::memcpy(copy, reinterpret_cast<const void *>(payload), sizeof(SymbolicDebugText));
      e->payload = reinterpret_cast<uintptr_t>(copy);
      break;
    }
    case ITEM_FILE_START:
    case ITEM_HELD_MESSAGE:
      e->payload = payload;
      break;
    case ITEM_FILE_END:
    case ITEM_END:
      e->payload = 0;
      break;
    case ITEM_ORIGIN:
      e->payload = payload;
      w->open_size = range_make(0, 0);
      w->location = range_make(int32_t(payload), int32_t(payload));
      break;
    default:
      return -1;
  }
  set_kind(e, kind);
  return 0;
}

int items_close(ItemWriter *w, const TargetDescription *target, int section) {
  if (!(w->flags & WRITER_OPEN)) return -1;
  if (w->open_entry && item_kind(w->open_entry) == ITEM_GROUP) {
    if (w->group_slot) items_make_fixed(w->group_slot, target, section);
    w->location = range_add(w->location, w->open_size);
    w->alt_size = range_add(w->alt_size, w->open_size);
    w->list->size = larger(w->location, w->parts_size);
    return 0;
  }
  if (w->open_entry && item_kind(w->open_entry) != ITEM_EMPTY) {
    items_make_fixed(w->open_entry, target, section);
    w->location = range_add(w->location, w->open_size);
    w->list->size = larger(w->location, w->parts_size);
  }
  w->flags &= ~WRITER_OPEN;
  w->open_entry = nullptr;
  return 0;
}

namespace {

// Writes a marker that starts the next alternative of the open group.
void write_marker(ItemWriter *w) {
  make_room(w);
  ItemEntry *m = w->next_slot++;
  m->header = 0;
  set_kind(m, ITEM_ALT_MARKER);
  m->payload = 0;
  w->current_marker = m;
  w->alt_union = range_union(w->alt_union, w->alt_size);
}

}  // namespace

int items_begin_alternative(ItemWriter *w, int32_t line) {
  if (!(w->flags & WRITER_OPEN) || !w->open_entry) return -1;
  make_room(w);
  ItemEntry *e = w->open_entry;
  int kind = item_kind(e);
  if (kind == ITEM_EMPTY) {
    // Writes the line delta; the kind itself is refused.
    items_put(w, nullptr, 0, line, 0, ITEM_GROUP, 0, 0, 0);
    e = w->open_entry;
    set_kind(e, ITEM_GROUP);
    ++g_open_groups;
    e->payload = 0;
    w->alt_union = range_empty();
    w->group_location = w->location;
    w->group_line = w->previous_line;
    w->current_marker = e;
    make_room(w);
  } else if (kind == ITEM_GROUP) {
    write_marker(w);
  } else {
    // The item already put becomes the first alternative of a new group.
    ItemEntry *copy = w->next_slot++;
    *copy = *e;
    set_delta(copy, 0);
    w->alt_union = w->open_size;
    w->alt_size = range_empty();
    w->group_location = w->location;
    w->group_line = w->previous_line;
    e->header &= (DELTA_MASK << DELTA_SHIFT) | (SUBLINE_MASK << SUBLINE_SHIFT);
    set_kind(e, ITEM_GROUP);
    ++g_open_groups;
    e->payload = uintptr_t(uint32_t(w->open_size.lo));
    w->current_marker = e;
    write_marker(w);
  }
  make_room(w);
  w->group_slot = w->next_slot++;
  w->alt_size = range_empty();
  w->location = w->group_location;
  w->previous_line = w->group_line;
  return 0;
}

int items_end_alternatives(ItemWriter *w) {
  if (!group_open(w)) return -1;
  --g_open_groups;
  w->current_marker->payload = uintptr_t(uint32_t(w->open_size.lo));
  w->alt_union = range_union(w->alt_union, w->alt_size);
  make_room(w);
  ItemEntry *end = w->next_slot++;
  end->header = 0;
  set_kind(end, ITEM_END);
  end->payload = 0;
  w->location = range_add(w->group_location, w->alt_union);
  w->flags &= ~WRITER_OPEN;
  w->open_entry = nullptr;
  w->group_slot = nullptr;
  // Whichever alternatives remain, the lines after the group count from its line.
  w->previous_line = w->group_line;
  w->group_line = -1;
  return 0;
}

int32_t items_group_line(const ItemWriter *w) {
  if (w && (w->flags & WRITER_OPEN) && w->open_entry && item_kind(w->open_entry) == ITEM_GROUP)
    return w->group_line;
  return -1;
}

void items_finish(ItemWriter *w, const TargetDescription *target, int section) {
  if (!w || items_open(w) != 0) return;
  items_put(w, target, section, w->previous_line, 0, ITEM_END, 0, 0, 0);
  items_close(w, target, section);
}

namespace {

// items_add of an instruction or a label to a writer with nothing open, at a line near
// enough for a delta, when nothing pads it: the slot takes its whole header at once, as
// items_open, items_put and items_close would fill it. False, nothing done, for an item
// that pads (an alignment of its own) or a label without a symbol.
bool add_unpadded(ItemWriter *w, const TargetDescription *target, int section, int32_t line,
                  int sub_line, int kind, uintptr_t payload, int32_t a, int32_t b) {
  const int64_t d = int64_t(line) - w->previous_line;
  if (d > 4095 || d < -4096) return false;
  ValueRange size;
  SymbolRecord *sym = nullptr;
  if (kind == ITEM_INSN) {
    if (insn_max_alignment(insn_of_payload(payload)) != 0) return false;
    size = range_make(a, b);
  } else {
    sym = reinterpret_cast<SymbolRecord *>(payload);
    if (!sym || sym_alignment(sym) != 0) return false;
    size = range_empty();
  }
  make_room(w);
  ItemEntry *e = w->next_slot++;
  e->header = uint32_t(kind) | ((uint32_t(d) & DELTA_MASK) << DELTA_SHIFT) |
              ((uint32_t(sub_line) & SUBLINE_MASK) << SUBLINE_SHIFT);
  e->payload = payload;
  w->previous_line = line;
  w->group_slot = nullptr;
  w->open_size = size;
  if (sym) {
    sym->location = w->location;
    sym->offset = sym->location.lo;
    sym->stamp = 0;
    if (sym->location.lo == sym->location.hi) sym_set_label_value(sym, section);
  } else {
    items_make_fixed(e, target, section);
  }
  w->location = range_add(w->location, size);
  w->list->size = larger(w->location, w->parts_size);
  return true;
}

}  // namespace

int items_add(ItemWriter *w, const TargetDescription *target, int section, int32_t line,
              int sub_line, int kind, uintptr_t payload, int32_t a, int32_t b) {
  if (!w) return -1;
  if (!(w->flags & WRITER_OPEN) && (kind == ITEM_INSN || kind == ITEM_LABEL) &&
      add_unpadded(w, target, section, line, sub_line, kind, payload, a, b))
    return 0;
  if (items_open(w) != 0) return -1;
  int r = items_put(w, target, section, line, sub_line, kind, payload, a, b);
  items_close(w, target, section);
  return r;
}

namespace {

// items_add_code the general way (which needs no target or section for a code item); kept
// out of line so that the usual way saves no registers for it.
__attribute__((noinline)) int add_code_item(ItemWriter *w, int32_t line, int sub_line,
                                            uint32_t code, int units, int cycles) {
  return items_add(w, nullptr, 0, line, sub_line, ITEM_CODE, code, units, cycles);
}

}  // namespace

int items_add_code(ItemWriter *w, int32_t line, int sub_line, uint32_t code, int units,
                   int cycles) {
  const int64_t d = int64_t(line) - w->previous_line;
  // An open item or group, or a line too far for a delta, takes the general way.
  if ((w->flags & WRITER_OPEN) || d > 4095 || d < -4096)
    return add_code_item(w, line, sub_line, code, units, cycles);
  make_room(w);
  ItemEntry *e = w->next_slot++;
  // A fresh slot takes its whole header at once; the size and cycle fields keep the low
  // bits of their values, as items_put's a % 8 and b % 16 do.
  e->header = uint32_t(ITEM_CODE) | ((uint32_t(d) & DELTA_MASK) << DELTA_SHIFT) |
              ((uint32_t(units) & 0x7) << SIZE_SHIFT) | ((uint32_t(cycles) & 0xF) << CYCLES_SHIFT) |
              ((uint32_t(sub_line) & SUBLINE_MASK) << SUBLINE_SHIFT);
  e->payload = code;
  w->previous_line = line;
  w->group_slot = nullptr;
  w->open_size = range_make(units, units);
  w->location = range_add(w->location, w->open_size);
  w->list->size = larger(w->location, w->parts_size);
  return 0;
}

int items_code_fits_record(const TargetDescription *target, const SECTION_REC *s, int units,
                           int cycles) {
  // Instructions outside code sections (a known section without the X attribute) stay
  // instructions, so that the optimising pass removes every one of them with its message.
  if (s != nullptr && (s->attr1 & I3E_SA1_X) == 0) return 0;
  // The section's address unit, else the target's.
  int width = s != nullptr && s->mau_bits          ? s->mau_bits
              : target && target->widths.unit_bits ? target->widths.unit_bits
                                                   : 8;
  int64_t bits = int64_t(width) * units;
  return bits <= 32 && bits >= 0 && cycles >= 0 && cycles <= 15;
}

int items_code_fits(const TargetDescription *target, int section, int units, int cycles) {
  return items_code_fits_record(target, section > 0 ? i3e_section_at(section) : nullptr, units,
                                cycles);
}

int items_make_fixed(ItemEntry *e, const TargetDescription *target, int section) {
  if (item_kind(e) != ITEM_INSN) return 0;
  InsnRecord *record = insn_of(e);
  if (!record) return 0;
  // What insn_settled_code refuses at once is refused here before the section's record is
  // looked up: most instructions that stay instructions (jumps among them) have more than
  // one alternative or one whose alignment, flag nibble or hook conditions keep it.
  if (record->count != 1 ||
      (insn_alt_slots(record)[0]->flags & (ALT_ALIGNMENT | ALT_FLAG_NIBBLE | ALT_HOOK_CONDITIONS)))
    return 0;
  int units = insn_size_range(record).lo;
  int cycles = insn_cycles(record);
  if (!items_code_fits(target, section, units, cycles)) return 0;
  uint32_t value;
  if (!insn_settled_code(record, &value)) return 0;
  insn_release(record);
  set_kind(e, ITEM_CODE);
  set_size_cycles(e, units, cycles);
  e->payload = value;
  return 1;
}

ItemEntry *items_prev_code(ItemEntry *e) {
  ItemEntry *p = e;
  for (;;) {
    --p;
    int kind = item_kind(p);
    if (kind == ITEM_BLOCK_START) {
      auto *link = reinterpret_cast<ItemEntry *>(p->payload);
      if (!link) return nullptr;
      p = link;  // the previous block's link entry is passed over by the next step
      continue;
    }
    switch (kind) {
      case ITEM_CODE:
      case ITEM_INSN:
      case ITEM_LABEL:
      case ITEM_GROUP:
      case ITEM_ALT_MARKER:
        return p;
      default:
        break;
    }
  }
}

void items_entry_free(ItemEntry *e) {
  switch (item_kind(e)) {
    case ITEM_INSN:
      if (e->payload) insn_release(insn_of(e));
      break;
    case ITEM_DIRECTIVE:
      if (e->payload) ctlarg_free(ctlarg_of(e));
      break;
    case ITEM_DEBUG:
      if (e->payload) {
        sdbdrv_free_text(reinterpret_cast<SymbolicDebugText *>(e->payload));
        mmi_free(reinterpret_cast<void *>(e->payload), sizeof(SymbolicDebugText));
      }
      break;
    default:
      break;
  }
  // The line delta stays: the lines of the items after the slot count from it.
  e->header &= KEPT_BIT | (DELTA_MASK << DELTA_SHIFT);
  e->payload = 0;
}

int items_delete_alternative(ItemEntry *e) {
  int kind = item_kind(e);
  if (kind != ITEM_GROUP && kind != ITEM_ALT_MARKER) return -1;
  // Find where the alternative ends: the next marker or the group's end.
  ItemEntry *stop = skip_structure(e + 1);
  while (stop && item_kind(stop) != ITEM_ALT_MARKER && item_kind(stop) != ITEM_END)
    stop = skip_structure(stop + 1);
  if (!stop) return -1;
  if (kind == ITEM_GROUP && item_kind(stop) != ITEM_ALT_MARKER) return -1;  // the only alternative
  for (ItemEntry *c = skip_structure(e + 1); c && c != stop; c = skip_structure(c + 1)) {
    items_entry_free(c);
    // Each alternative counts its lines from the group's line.
    set_delta(c, 0);
  }
  if (kind == ITEM_ALT_MARKER) {
    items_entry_free(e);
    set_delta(e, 0);
  } else {
    e->payload = stop->payload;
    items_entry_free(stop);
    set_delta(stop, 0);
  }
  return 0;
}

void items_drop_later_alternatives(ItemList *list) {
  // The entries in list order, block by block (no line is needed here), up to the end
  // item of the list, as items_walk_plain visits them.
  bool in_group = false, later = false;
  for (ItemEntry *block = list->first; block;
       block = reinterpret_cast<ItemEntry *>(block[ITEM_BLOCK_ENTRIES - 1].payload)) {
    for (ItemEntry *e = block + 1; e != block + ITEM_BLOCK_ENTRIES - 1; ++e) {
      switch (item_kind(e)) {
        case ITEM_ALT_MARKER:
          later = true;
          break;
        case ITEM_GROUP:
          in_group = true;
          later = false;
          break;
        case ITEM_END:
          if (!in_group) return;
          in_group = false;
          later = false;
          break;
        case ITEM_INSN:
          if (later) {
            items_entry_free(e);
          } else if (InsnRecord *record = insn_of(e); record != nullptr && insn_is_pair(record)) {
            // A jump pair keeps the encoding that relaxation left first, as a group does.
            insn_pair_keep_short(record);
          }
          break;
        case ITEM_DIRECTIVE:
        case ITEM_DEBUG:
          if (later) items_entry_free(e);
          break;
        default:
          break;
      }
    }
  }
}

void items_each_instruction(int section, void (*fn)(InsnRecord *record)) {
  SectionRecord *s = sect_by_index(int16_t(section));
  if (!s || !fn) return;
  ItemWalker *w = items_walk_new(&s->items);
  while (ItemEntry *e = items_walk_plain(w))
    if (item_kind(e) == ITEM_INSN && e->payload) fn(insn_of(e));
  items_walk_free(w, 0);
}

void items_list_free(ItemList *list) {
  ItemEntry *block = list->first;
  while (block) {
    ItemEntry *next = reinterpret_cast<ItemEntry *>(block[ITEM_BLOCK_ENTRIES - 1].payload);
    for (int i = 1; i < ITEM_BLOCK_ENTRIES - 1; ++i) items_entry_free(&block[i]);
    mmi_free(block, long(sizeof(ItemEntry) * ITEM_BLOCK_ENTRIES));
    block = next;
  }
  items_list_init(list);
}

void items_list_drop(ItemList *list) {
  for (ItemEntry *block = list->first; block;) {
    ItemEntry *next = reinterpret_cast<ItemEntry *>(block[ITEM_BLOCK_ENTRIES - 1].payload);
    mmi_free(block, long(sizeof(ItemEntry) * ITEM_BLOCK_ENTRIES));
    block = next;
  }
  items_list_init(list);
}

// ---- Walker ----

ItemWalker *items_walk_new(ItemList *list) {
  auto *w = static_cast<ItemWalker *>(mmi_calloc(long(sizeof(ItemWalker))));
  w->list = list;
  w->stamp = ++list->stamp;
  w->location = range_make(0, 0);
  w->old_location = range_make(0, 0);
  w->start = range_empty();
  w->old_start = range_empty();
  w->size = range_empty();
  w->padding = range_empty();
  w->alt_union = range_empty();
  w->parts_size = range_empty();
  return w;
}

void items_walk_free(ItemWalker *w, int store) {
  if (!w) return;
  if (store) w->list->size = larger(w->location, w->parts_size);
  mmi_free(w, long(sizeof(ItemWalker)));
}

namespace {

// The walker's first entry: the list's first block on the first step; null (the
// walker ended) for an empty list or once the end was reached.
ItemEntry *walk_cursor(ItemWalker *w) {
  if (w->flags & WALK_ENDED) return nullptr;
  if (!w->cursor) w->cursor = w->list->first;
  if (!w->cursor) walk_end(w);
  return w->cursor;
}

// Follows a block link: false (the walker ended) at the end of the list.
bool follow_link(ItemWalker *w, const ItemEntry *link) {
  w->cursor = reinterpret_cast<ItemEntry *>(link->payload);
  if (w->cursor) return true;
  walk_end(w);
  return false;
}

// What one walk step knows besides the walker.
struct WalkStep {
  const TargetDescription *target;
  int section;
  int low_end;     // sizes at the low end of their ranges (labels get no value yet)
  bool exact_old;  // the previous layout's sizes were computed exactly
};

// ---- One handler per item kind that changes the walk (the others only advance it) ----

// Notes a parting of the running location from the previous layout's. The two part only
// where a size is computed twice (a padding, a directive's size, a group's end, a resized
// entry): everything else adds the same size to both, so a parting shows where it begins.
inline void note_parting(ItemWalker *w) {
  if (!same_range(w->location, w->old_location)) w->flags |= WALK_LAYOUT_MOVED;
}

void walk_line(ItemWalker *w, ItemEntry *e, const WalkStep &) {
  w->running_line = int32_t(uint32_t(e->payload));
}

void walk_instruction(ItemWalker *w, ItemEntry *e, const WalkStep &k) {
  InsnRecord *record = insn_of(e);
  ValueRange sr = record ? record->size : insn_size_range(record);
  uint32_t flags = first_alt_flags(record);
  uint32_t a = (flags & ALT_ALIGNMENT) >> 12;
  ValueRange old_size = sr;
  w->size = sr;
  if (a != 0) {
    ValueRange p_old = gap(k.target, k.section, a, w->old_start, 1);
    ValueRange p = gap(k.target, k.section, a, w->start, 1);
    w->padding = p;
    w->size = range_add(sr, p);
    old_size = range_add(sr, p_old);
  }
  if (labels_to_align(e, a))
    w->flags |=
        align_labels(e, a, range_add(w->start, w->padding), k.section, k.low_end == 0, false);
  w->location = range_add(w->start, w->size);
  w->old_location = range_add(w->old_start, old_size);
  if (a != 0) note_parting(w);
  if (item_cycles_field(e) == 0) w->cycles += int16_t(flags & ALT_CYCLES);
}

// Counts a settled instruction without alignment in passing, as walk_instruction
// would count it (its labels included); false, nothing counted, for any other.
bool passes_settled(ItemWalker *w, ItemEntry *e, const WalkStep &k) {
  const InsnRecord *record = insn_of(e);
  if (!insn_is_settled(record)) return false;
  uint32_t flags = first_alt_flags(record);
  if (flags & ALT_ALIGNMENT) return false;
  const ValueRange start = w->location;
  w->running_line = line_add(w->running_line, item_line_delta(e));
  w->location = range_add(start, record->size);
  w->old_location = range_add(w->old_location, record->size);
  if (labels_to_align(e, 0))
    w->flags |= align_labels(e, 0, start, k.section, k.low_end == 0, false);
  int cycles = item_cycles_field(e);
  w->cycles += cycles != 0 ? cycles : int16_t(flags & ALT_CYCLES);
  return true;
}

// Whether adding units to r one item at a time gives what adding their sum at once
// gives, r + [units, units]: true for a bounded range that no partial sum takes to the
// open bound (the usual case; any other range takes the items one at a time).
inline bool sums_add_up(ValueRange r, int32_t units) {
  return r.lo <= r.hi && int64_t(r.hi) + units < INT32_MAX;
}

// Counts the run of fixed-code items at the cursor in passing (up to the first other
// entry): their line deltas, cycles and sizes are summed and added once.
void pass_code_run(ItemWalker *w) {
  ItemEntry *const first = w->cursor;
  ItemEntry *c = first;
  uint32_t lines = 0, cycles = 0;
  int32_t units = 0;
  do {
    lines += uint32_t(item_line_delta(c));
    cycles += uint32_t(item_cycles_field(c));
    units += item_size_field(c);
    ++c;
  } while (item_kind(c) == ITEM_CODE);
  w->running_line = line_add(w->running_line, int32_t(lines));
  w->cycles = int32_t(uint32_t(w->cycles) + cycles);
  w->cursor = c;
  if (sums_add_up(w->location, units) && sums_add_up(w->old_location, units)) {
    w->location.lo += units;
    w->location.hi += units;
    w->old_location.lo += units;
    w->old_location.hi += units;
    return;
  }
  for (c = first; c != w->cursor; ++c) {
    const int32_t s = item_size_field(c);
    w->location = range_add(w->location, ValueRange{s, s});
    w->old_location = range_add(w->old_location, ValueRange{s, s});
  }
}

// Puts a label at its place, noting a move from where it stood, and gives it its value
// once the place is exact (and the walk is not at the low end of its sizes).
inline void place_label(ItemWalker *w, SymbolRecord *sym, ValueRange placed, const WalkStep &k) {
  if (!same_range(placed, sym->location)) w->flags |= WALK_LAYOUT_MOVED;
  sym->location = placed;
  sym->offset = sym->location.lo;
  sym->stamp = int(w->stamp);
  if (!k.low_end && sym->location.lo == sym->location.hi) sym_set_label_value(sym, k.section);
}

// Counts a label in passing, as walk_label would place it, when no alignment of its own
// pads it; false, nothing counted, for a label that pads.
bool passes_label(ItemWalker *w, ItemEntry *e, const WalkStep &k) {
  SymbolRecord *sym = label_of(e);
  if (sym && sym->align_wanted > sym->align_given) return false;
  const ValueRange at = w->location;
  const int32_t s = item_size_field(e);
  w->running_line = line_add(w->running_line, item_line_delta(e));
  w->cycles += item_cycles_field(e);
  w->location = range_add(at, ValueRange{s, s});
  w->old_location = range_add(w->old_location, ValueRange{s, s});
  if (!sym) return true;
  const uint32_t a = sym->align_given;
  const ValueRange placed = a ? round_up(at, a) : at;
  place_label(w, sym, placed, k);
  return true;
}

// Counts a data list in passing (its size is the same wherever it stands), sized as
// walk_directive sizes it; false, nothing counted, for any other directive.
bool passes_fixed_data(ItemWalker *w, ItemEntry *e, const WalkStep &k) {
  const CtlArg *arg = ctlarg_of(e);
  if (!size_directive_is_fixed(arg)) return false;
  const ValueRange old_start = w->old_location;
  const ValueRange size =
      size_directive_item(k.target, k.section, arg, old_start.lo, old_start.hi, k.exact_old);
  w->running_line = line_add(w->running_line, item_line_delta(e));
  w->cycles += item_cycles_field(e);
  w->location = range_add(w->location, size);
  w->old_location = range_add(old_start, size);
  return true;
}

void walk_directive(ItemWalker *w, ItemEntry *e, const WalkStep &k) {
  CtlArg *arg = ctlarg_of(e);
  ValueRange old_size =
      size_directive_item(k.target, k.section, arg, w->old_start.lo, w->old_start.hi, k.exact_old);
  // Asked the same question (same place, same exactness), the size is the same: the
  // layout before this item has not changed since the previous walk. A data list has
  // the same size wherever it stands.
  bool same = size_directive_is_fixed(arg) ||
              (k.exact_old == (k.low_end != 0) && w->old_start.lo == w->start.lo &&
               w->old_start.hi == w->start.hi);
  w->size =
      same ? old_size
           : size_directive_item(k.target, k.section, arg, w->start.lo, w->start.hi, k.low_end);
  w->location = range_add(w->start, w->size);
  w->old_location = range_add(w->old_start, old_size);
  note_parting(w);
}

void walk_label(ItemWalker *w, ItemEntry *e, const WalkStep &k) {
  SymbolRecord *sym = label_of(e);
  if (!sym) return;
  uint32_t wanted = sym->align_wanted, given = sym->align_given;
  if (wanted > given) {
    ValueRange p_old = gap(k.target, k.section, wanted, w->old_start, k.exact_old);
    ValueRange p = gap(k.target, k.section, wanted, w->start, k.low_end);
    w->padding = w->size = p;
    w->location = range_add(w->start, p);
    w->old_location = range_add(w->old_start, p_old);
    note_parting(w);
  }
  uint32_t a = wanted > given ? wanted : given;
  ValueRange at = range_add(w->start, w->padding);
  // Rounded before the value is taken, so that an exact value is the aligned one.
  const ValueRange placed = a ? round_up(at, a) : at;
  place_label(w, sym, placed, k);
}

void walk_group(ItemWalker *w, ItemEntry *e, const WalkStep &) {
  w->flags |= WALK_IN_GROUP;
  w->marker = w->group = e;
  w->saved_line = w->running_line;
  w->saved_location = w->location;
  w->saved_old_location = w->old_location;
  w->saved_cycles = w->cycles;
  w->alt_union = range_empty();
  w->most_cycles = 0;
}

// The end of one alternative: its end location and cycles join the group's.
void close_alternative(ItemWalker *w) {
  w->alt_union = range_union(w->alt_union, w->start);
  if (w->cycles_before > w->most_cycles) w->most_cycles = w->cycles_before;
}

void walk_marker(ItemWalker *w, ItemEntry *e, const WalkStep &) {
  // The next step starts the alternative from the group's start again.
  w->flags |= WALK_MARKER;
  w->marker = e;
  close_alternative(w);
}

void walk_reset(ItemWalker *w, ItemEntry *, const WalkStep &) {
  note_reset(w->list, w->location);
  w->parts_size = larger(w->parts_size, w->location);
  w->location = range_make(0, 0);
  // The previous layout restarted here too.
  w->old_location = range_make(0, 0);
}

void walk_origin(ItemWalker *w, ItemEntry *e, const WalkStep &) {
  w->location = range_make(int32_t(e->payload), int32_t(e->payload));
  w->old_location = w->location;
}

void walk_end_item(ItemWalker *w, ItemEntry *, const WalkStep &) {
  if (!(w->flags & WALK_IN_GROUP)) {
    w->flags |= WALK_ENDED;
    --w->cursor;  // the cursor stays on the end entry
    return;
  }
  // The group ends where its longest alternative ends.
  close_alternative(w);
  w->flags &= ~WALK_IN_GROUP;
  w->location = w->alt_union;
  note_parting(w);
  w->cycles = w->most_cycles;
  w->running_line = w->saved_line;
}

using WalkHandler = void (*)(ItemWalker *w, ItemEntry *e, const WalkStep &k);

// Handlers by item kind; null: the item only advances the walk (fixed code, debug
// text, file start and end, held messages).
constexpr WalkHandler kWalkHandlers[ITEM_END + 1] = {
    /* ITEM_EMPTY */ nullptr,
    /* ITEM_LINE */ walk_line,
    /* ITEM_CODE */ nullptr,
    /* ITEM_INSN */ walk_instruction,
    /* ITEM_DIRECTIVE */ walk_directive,
    /* ITEM_LABEL */ walk_label,
    /* ITEM_GROUP */ walk_group,
    /* ITEM_ALT_MARKER */ walk_marker,
    /* ITEM_RESET */ walk_reset,
    /* ITEM_DEBUG */ nullptr,
    /* ITEM_FILE_START */ nullptr,
    /* ITEM_FILE_END */ nullptr,
    /* ITEM_HELD_MESSAGE */ nullptr,
    /* ITEM_BLOCK_LINK */ nullptr,
    /* ITEM_BLOCK_START */ nullptr,
    /* ITEM_ORIGIN */ walk_origin,
    /* ITEM_END */ walk_end_item,
};

}  // namespace

namespace {

// A step onto an entry starts where the walk stands, with no padding yet; the entry's
// line delta and the cycles of its header count at once.
inline void begin_entry(ItemWalker *w, const ItemEntry *e) {
  w->start = w->location;
  w->old_start = w->old_location;
  w->cycles_before = w->cycles;
  w->padding = range_empty();
  w->running_line = line_add(w->running_line, item_line_delta(e));
  w->cycles += item_cycles_field(e);
}

// items_walk_step for every entry but the one case that items_walk_step takes itself.
__attribute__((noinline)) ItemEntry *walk_step_general(ItemWalker *w,
                                                       const TargetDescription *target,
                                                       int section, int low_end, int first_round) {
  if (w->flags & WALK_ENDED) return nullptr;
  if (w->flags & WALK_MARKER) {
    // The alternative after a marker starts where the group started.
    w->flags &= ~WALK_MARKER;
    w->running_line = w->saved_line;
    w->location = w->saved_location;
    w->old_location = w->saved_old_location;
    w->cycles = w->saved_cycles;
  }
  if (!walk_cursor(w)) return nullptr;
  const WalkStep k{target, section, low_end, low_end && !first_round};
  for (;;) {
    ItemEntry *e = w->cursor;
    int kind = item_kind(e);
    if (kind == ITEM_EMPTY || kind == ITEM_BLOCK_START) {
      // Only the line delta of an emptied slot counts.
      w->running_line = line_add(w->running_line, item_line_delta(e));
      ++w->cursor;
      continue;
    }
    if (kind == ITEM_BLOCK_LINK) {
      if (!follow_link(w, e)) return nullptr;
      continue;
    }
    if (w->flags & WALK_PASS_CODE) {
      // A walk that only acts on other items: the code's size, cycles and line count
      // here; what a step reports of it would be overwritten by the next step.
      if (kind == ITEM_CODE) {
        pass_code_run(w);
        continue;
      }
      if (kind == ITEM_INSN && (w->flags & WALK_PASS_SETTLED) && passes_settled(w, e, k)) {
        ++w->cursor;
        continue;
      }
      if ((kind == ITEM_LABEL && passes_label(w, e, k)) ||
          (kind == ITEM_DIRECTIVE && passes_fixed_data(w, e, k))) {
        ++w->cursor;
        continue;
      }
    }
    // Every item first counts as its header says (fixed size and cycles); the
    // handler of its kind corrects what depends on the layout.
    begin_entry(w, e);
    ++w->cursor;
    // Instructions and directives size themselves from the start locations alone.
    if (kind != ITEM_INSN && kind != ITEM_DIRECTIVE) {
      int s = item_size_field(e);
      w->size = range_make(s, s);
      w->location = range_add(w->location, w->size);
      w->old_location = range_add(w->old_location, w->size);
    }
    if (kind <= ITEM_END && kWalkHandlers[kind]) kWalkHandlers[kind](w, e, k);
    w->entry = e;
    w->line = w->running_line;
    return e;
  }
}

}  // namespace

ItemEntry *items_walk_step(ItemWalker *w, const TargetDescription *target, int section, int low_end,
                           int first_round) {
  // A walk that returns every item (the emission and debug walks) mostly steps onto fixed
  // code: that step is taken without the general step's set-up. It is the general step's
  // work for such an entry, which no handler changes.
  if (items_walk_at_code(w)) return items_walk_code_step(w);
  return walk_step_general(w, target, section, low_end, first_round);
}

ItemEntry *items_walk_plain(ItemWalker *w) {
  if (!walk_cursor(w)) return nullptr;
  for (;;) {
    ItemEntry *e = w->cursor;
    int kind = item_kind(e);
    if (kind == ITEM_BLOCK_LINK) {
      if (!follow_link(w, e)) return nullptr;
      continue;
    }
    w->running_line = line_add(w->running_line, item_line_delta(e));
    ++w->cursor;
    if (kind == ITEM_EMPTY || kind == ITEM_BLOCK_START) continue;
    switch (kind) {
      case ITEM_LINE:
        w->running_line = int32_t(uint32_t(e->payload));
        break;
      case ITEM_GROUP:
        w->flags |= WALK_IN_GROUP;
        w->group = w->marker = e;
        w->saved_line = w->running_line;
        break;
      case ITEM_ALT_MARKER:
        w->marker = e;
        w->running_line = w->saved_line;
        break;
      case ITEM_END:
        if (w->flags & WALK_IN_GROUP) {
          w->flags &= ~WALK_IN_GROUP;
          w->running_line = w->saved_line;
        } else {
          w->flags |= WALK_ENDED;
          --w->cursor;
        }
        break;
      default:
        break;
    }
    w->entry = e;
    w->line = w->running_line;
    return e;
  }
}

ItemEntry *items_walk_next_alternative(ItemWalker *w) {
  if (!(w->flags & WALK_IN_GROUP) || !w->cursor) return nullptr;
  for (ItemEntry *c = skip_structure(w->cursor); c; c = skip_structure(c + 1)) {
    int kind = item_kind(c);
    if (kind == ITEM_ALT_MARKER) {
      w->flags |= WALK_MARKER;
      w->marker = c;
      w->cursor = c + 1;
      return c;
    }
    if (kind == ITEM_END) return nullptr;
  }
  return nullptr;
}

ItemEntry *items_walk_skip_group(ItemWalker *w) {
  if ((w->flags & WALK_IN_GROUP) && w->cursor) {
    ItemEntry *c = skip_structure(w->cursor);
    while (c && item_kind(c) != ITEM_END) c = skip_structure(c + 1);
    if (c) {
      w->cursor = c + 1;
    } else {
      w->cursor = nullptr;
      w->flags |= WALK_ENDED;
    }
    // Past the group: the walker is no longer inside it, and the lines after it
    // count from the group's line.
    w->flags &= ~WALK_IN_GROUP;
    w->running_line = w->saved_line;
  }
  w->flags &= ~WALK_MARKER;
  return w->cursor;
}

void items_walk_resize(ItemWalker *w, const TargetDescription *target, int section) {
  ItemEntry *e = w->entry;
  if (!e) return;
  switch (item_kind(e)) {
    case ITEM_CODE: {
      int s = item_size_field(e);
      w->size = range_make(s, s);
      w->padding = range_empty();
      w->location = range_add(w->start, w->size);
      w->cycles = w->cycles_before + item_cycles_field(e);
      break;
    }
    case ITEM_INSN: {
      InsnRecord *record = insn_of(e);
      ValueRange s = insn_size_range(record);
      uint32_t a = uint32_t(insn_alignment(record));
      if (a != 0) {
        w->padding = gap(target, section, a, w->start, 1);
        s = range_add(s, w->padding);
      } else {
        w->padding = range_empty();
      }
      w->size = s;
      if (labels_to_align(e, a))
        w->flags |= align_labels(e, a, range_add(w->start, w->padding), section, true, false);
      w->location = range_add(w->start, s);
      w->cycles = w->cycles_before + insn_cycles(record);
      break;
    }
    case ITEM_DIRECTIVE:
      w->size = size_directive_item(target, section, ctlarg_of(e), w->start.lo, w->start.hi, 0);
      w->location = range_add(w->start, w->size);
      break;
    default:
      break;
  }
  note_parting(w);
}

// ---- Walker queries ----

ItemEntry *items_walk_entry(const ItemWalker *w) { return w ? w->entry : nullptr; }

int items_walk_kind(const ItemWalker *w) { return w && w->entry ? item_kind(w->entry) : 0; }

int32_t items_walk_line(const ItemWalker *w) { return w && w->entry ? w->line : -1; }

int32_t items_walk_group_line(const ItemWalker *w) {
  return w && (w->flags & WALK_IN_GROUP) ? w->saved_line : -1;
}

ValueRange items_walk_address(const ItemWalker *w) {
  if (!w || !w->entry) return range_empty();
  return range_add(w->start, w->padding);
}

ValueRange items_walk_size(const ItemWalker *w) { return w && w->entry ? w->size : range_empty(); }

int32_t items_walk_item_cycles(const ItemWalker *w) {
  return w && w->entry ? w->cycles - w->cycles_before : 0;
}

int32_t items_walk_cycles(const ItemWalker *w) { return w ? w->cycles : 0; }
