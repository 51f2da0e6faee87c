// Span optimisation: after the source pass, sections without code are settled
// (every instruction in them is removed with error 220), then the code sections
// are relaxed together, round after round, re-deciding each instruction's
// encodings at its current address and replacing failing alternatives of
// generic instructions, until a round after a walked round changes nothing. Also the
// pipeline pass, which runs only for a target with a pipeline description.
#include <cstdint>

#include "asm_diagnostic.h"
#include "asm_instruction_record.h"
#include "asm_items.h"
#include "asm_main.h"
#include "asm_section.h"
#include "asm_span.h"
#include "asm_symbol.h"
#include "asm_target.h"
#include "i3e_section.h"

namespace {

// What one walk over a section needs.
struct SpanWalk {
  AsmContext *ctx;
  const TargetDescription *target;
  SectionRecord *section;
  int index;        // section index
  int low_end;      // low-end flag of the steps
  int first_round;  // first-round flag of the steps
};

bool is_code_section(const SectionRecord *s) { return (s->rec.attr1 & I3E_SA1_X) != 0; }

bool ends_sequence(const ItemEntry *e) {
  return item_kind(e) == ITEM_ALT_MARKER || item_kind(e) == ITEM_END;
}

ItemEntry *step(ItemWalker *w, const SpanWalk &sw) {
  return items_walk_step(w, sw.target, sw.index, sw.low_end, sw.first_round);
}

// ---- Settling (sections without the X attribute) ----

int settle_sequence(ItemWalker *w, const SpanWalk &sw, int *trouble);

// Chooses the alternative of the group to try: the smallest size bound, the earlier on
// a tie, never the excluded marker. The walker is left at its first item; the result is
// the group entry (first alternative) or the chosen marker.
ItemEntry *choose_alternative(ItemWalker *w, const ItemWalker &group_start,
                              const ItemEntry *excluded) {
  *w = group_start;
  ItemWalker best = group_start;
  ItemEntry *chosen = group_start.entry;
  uintptr_t best_bound = chosen->payload;
  for (ItemEntry *m = items_walk_next_alternative(w); m; m = items_walk_next_alternative(w)) {
    if (m == excluded) continue;
    if (uint32_t(m->payload) < uint32_t(best_bound)) {
      best = *w;
      chosen = m;
      best_bound = m->payload;
    }
  }
  *w = best;
  return chosen;
}

// Settles the group whose entry the walker just returned.
int settle_group(ItemWalker *w, const SpanWalk &sw, int *outer_trouble) {
  const ItemWalker group_start = *w;
  int changed = 0;
  const ItemEntry *excluded = nullptr;
  for (;;) {
    ItemEntry *chosen = choose_alternative(w, group_start, excluded);
    int trouble = 0;
    changed |= settle_sequence(w, sw, &trouble);
    if (!trouble) break;
    int deleted = items_delete_alternative(chosen);
    *w = group_start;
    // Only a deletion is a change: an alternative that stays in trouble (a held
    // message) must not make the settling walks repeat for ever.
    if (deleted == 0) changed = 1;
    ItemEntry *again = choose_alternative(w, group_start, nullptr);
    *w = group_start;
    if (deleted != 0) {
      if (again == chosen) *outer_trouble = 1;
      break;
    }
    excluded = item_kind(chosen) == ITEM_ALT_MARKER ? chosen : nullptr;
  }
  *w = group_start;
  items_walk_skip_group(w);
  return changed;
}

// Walks items until the list ends or a marker or end item was passed: every instruction
// is removed with error 220. Returns 1 when something changed.
int settle_sequence(ItemWalker *w, const SpanWalk &sw, int *trouble) {
  int changed = 0;
  for (ItemEntry *e = step(w, sw); e; e = step(w, sw)) {
    switch (item_kind(e)) {
      case ITEM_INSN: {
        DiagList *diag = sw.ctx ? sw.ctx->diag : nullptr;
        diag_add(diag, items_walk_line(w), diag_error(diag, E_NOT_WITHIN_CODE_SECTION));
        items_entry_free(e);
        *trouble = 1;
        changed = 1;
        break;
      }
      case ITEM_GROUP:
        changed |= settle_group(w, sw, trouble);
        break;
      case ITEM_HELD_MESSAGE:
        *trouble = 1;
        break;
      default:
        break;
    }
    if (ends_sequence(e)) break;
  }
  return changed;
}

// ---- Relaxation (sections with the X attribute) ----

int relax_sequence(ItemWalker *w, const SpanWalk &sw, bool skipping, int *trouble);

// Re-decides a jump pair (insn_join_pair) just returned at its current address, as
// relax_group re-decides the group of its two encodings: the short one is judged; when it
// cannot hold it goes, which is a change, and the long one is judged in its place, the
// walk going on from the long one's end.
int redecide_pair(ItemWalker *w, ItemEntry *e, InsnRecord *record, const SpanWalk &sw,
                  int *trouble) {
  int dropped = 0;
  SelectStatus r = insn_select_pair(record, sw.target, sw.section,
                                    range_add(w->start, w->padding).lo, &dropped);
  // What re-deciding the record judged last would have changed (its size stays).
  int changed = r == SELECT_CHANGED;
  if (r == SELECT_NONE_HOLDS) ++*trouble;
  if (changed) items_make_fixed(e, sw.target, sw.index);
  if (changed || dropped) items_walk_resize(w, sw.target, sw.index);
  return changed || dropped;
}

// Re-decides the instruction just returned at its current address.
int redecide(ItemWalker *w, ItemEntry *e, const SpanWalk &sw, int *trouble) {
  auto *record = reinterpret_cast<InsnRecord *>(e->payload);
  if (!record) {
    ++*trouble;
    return 0;
  }
  if (insn_is_pair(record)) return redecide_pair(w, e, record, sw, trouble);
  // The walker has just returned e: its address is the start plus the padding.
  ValueRange before = record->size;
  SelectStatus r = insn_select_alternatives(record, sw.target, sw.section,
                                            range_add(w->start, w->padding).lo, 1);
  int changed;
  if (r == SELECT_NONE_HOLDS) {
    ++*trouble;
    ValueRange after = record->size;
    changed = after.lo != before.lo || after.hi != before.hi;
  } else {
    changed = r == SELECT_CHANGED;
  }
  if (changed) {
    items_make_fixed(e, sw.target, sw.index);
    items_walk_resize(w, sw.target, sw.index);
  }
  return changed;
}

// Relaxes the group whose entry the walker just returned: its first alternative is
// replaced by the next one as long as it meets trouble and another one remains.
int relax_group(ItemWalker *w, const SpanWalk &sw, int *outer_trouble) {
  const ItemWalker group_start = *w;
  ItemEntry *group = group_start.entry;
  int changed = 0;
  int trouble = 0;
  bool first = true;
  ValueRange remembered{};
  for (;;) {
    *w = group_start;
    trouble = 0;
    changed |= relax_sequence(w, sw, false, &trouble);
    if (first) {
      remembered = w->old_location;
      first = false;
    }
    if (trouble && items_delete_alternative(group) == 0) {
      changed = 1;
      *w = group_start;
      int ignored = 0;
      relax_sequence(w, sw, true, &ignored);
      continue;
    }
    break;
  }
  items_walk_skip_group(w);
  *outer_trouble += trouble;
  if (changed) w->old_location = remembered;
  return changed;
}

// Walks items until the list ends or a marker or end item was passed, re-deciding each
// instruction unless the sequence only skips. Returns 1 when something changed.
int relax_sequence(ItemWalker *w, const SpanWalk &sw, bool skipping, int *trouble) {
  int changed = 0;
  for (ItemEntry *e = step(w, sw); e; e = step(w, sw)) {
    switch (item_kind(e)) {
      case ITEM_INSN:
        if (!skipping) changed |= redecide(w, e, sw, trouble);
        break;
      case ITEM_GROUP:
        if (skipping) {
          relax_sequence(w, sw, true, trouble);
          items_walk_skip_group(w);
        } else {
          changed |= relax_group(w, sw, trouble);
        }
        break;
      case ITEM_HELD_MESSAGE:
        ++*trouble;
        break;
      default:
        break;
    }
    if (ends_sequence(e)) break;
  }
  return changed;
}

// One walk over a section, registered as its active walker; the list's size is stored.
// When moved is given, it is set when the walk found another layout than the one it
// started from: a label placed elsewhere, a location parted from the previous layout's,
// or another size of the section.
int section_walk(SpanWalk &sw, bool relax, bool *moved = nullptr) {
  ItemWalker *w = items_walk_new(&sw.section->items);
  // Settling and relaxing act on instructions, groups and held messages alone, and
  // relaxing leaves a settled instruction as it is.
  w->flags |= relax ? WALK_PASS_CODE | WALK_PASS_SETTLED : WALK_PASS_CODE;
  sw.section->walker = w;
  const ValueRange size_before = sw.section->items.size;
  int trouble = 0;
  int changed = relax ? relax_sequence(w, sw, false, &trouble) : settle_sequence(w, sw, &trouble);
  sw.section->walker = nullptr;
  const bool layout_moved = (w->flags & WALK_LAYOUT_MOVED) != 0;
  items_walk_free(w, 1);
  if (moved != nullptr) {
    const ValueRange size_after = sw.section->items.size;
    if (layout_moved || size_after.lo != size_before.lo || size_after.hi != size_before.hi)
      *moved = true;
  }
  return changed;
}

}  // namespace

void optimize_sections(AsmContext *ctx) {
  const TargetDescription *target = ctx ? ctx->target : nullptr;
  if (target && target->hooks.optimize_start) target->hooks.optimize_start(ctx);
  int count = i3e_section_count();

  // Sections without code: settled one by one, each giving its labels their values
  // before the next is walked.
  GatheredLabels labels;
  bool gathered = false;
  for (int i = 1; i < count; ++i) {
    SectionRecord *s = sect_at(i);
    if (!s || is_code_section(s)) continue;
    if (!gathered) sym_gather_labels(&labels, count);
    gathered = true;
    SpanWalk sw{ctx, target, s, i, 0, 0};
    while (section_walk(sw, false)) {
    }
    sym_set_gathered_label_values(labels, i);
    s->flags |= SECT_RELAXED;
  }
  labels = GatheredLabels{};

  // Code sections: relaxed together until a round changes nothing. After a walked
  // round every label already lies where the sizes of that round put it (a label is
  // placed after everything before it was re-decided), so a quiet round ends it: one
  // more would ask every question again and get the same answers. A quiet first
  // round, which starts from the places of the source pass, is confirmed by a second
  // unless it found the source pass's layout unchanged (every label where it stood,
  // the locations those of the previous sizes, the sections' sizes the same): then it
  // asked its questions of the places the second would find, and got its answers.
  int quiet_rounds = 0;
  int first_round = 1;
  while (quiet_rounds < 2) {
    int changed = 0;
    bool moved = false;
    for (int i = 1; i < count; ++i) {
      SectionRecord *s = sect_at(i);
      if (!s || !is_code_section(s)) continue;
      SpanWalk sw{ctx, target, s, i, 1, first_round};
      changed |= section_walk(sw, true, &moved);
    }
    if (changed)
      quiet_rounds = 0;
    else
      quiet_rounds += first_round && moved ? 1 : 2;
    first_round = 0;
  }

  // What the alternatives left behind hold goes back to the pools before the labels
  // take their values and emission makes its trees, which reuse it.
  for (int i = 1; i < count; ++i) {
    SectionRecord *s = sect_at(i);
    if (s && is_code_section(s)) items_drop_later_alternatives(&s->items);
  }
  sym_set_label_values(0);
  for (int i = 1; i < count; ++i) {
    SectionRecord *s = sect_at(i);
    if (s) s->flags |= SECT_RELAXED;
  }
}

void pipeline_optimize(AsmContext *ctx) {
  const TargetDescription *target = ctx ? ctx->target : nullptr;
  int32_t entries = target && target->instructions.pipeline ? target->instructions.pipeline[0] : 0;
  if (entries <= 0) return;
  // No target of this assembler describes a pipeline: a description with entries
  // has no simulation to drive, so the layout stays as optimisation left it.
}
