// Completion of the description model: names resolved into records, mapping
// lists flattened into pieces that each land in one mapping of the level
// below, overlaps reported and dropped, clusters, the default load module and
// the section rules ordered, prepared and numbered.
#include "eel_complete.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "eel_mapping.h"
#include "eel_message.h"
#include "eel_model.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "i3e_exut.h"

namespace {

// Completed owners (each is completed once, on demand).
std::vector<const void *> completed;

// Limit of pieces one mapping may produce by paging, against endless repetition.
constexpr int kPieceLimit = 65536;
// Overlap messages are built only below this many errors.
constexpr uint32_t kOverlapErrorLimit = 32;
// An overlap message stays shorter than this; report_overlap leaves out the first part that would
// reach it and all parts after it.
constexpr size_t kOverlapTextLimit = 164;

// Owners are compared by address, so one vector serves amodes, spaces and buses alike.
bool is_completed(const void *owner) {
  return std::find(completed.begin(), completed.end(), owner) != completed.end();
}

// Valid only before a clause is resolved: target then holds a name cell for buses and chips and a
// plain text for the other kinds. Afterwards it points to a record, and reading it as a name would
// be wrong.
const char *target_name(const EelMapping *m) {
  if (m->kind == EEL_KIND_BUS || m->kind == EEL_KIND_CHIPS) {
    auto *cell = static_cast<const EelNameCell *>(m->target);
    return cell ? cell->name : "";
  }
  return m->target ? static_cast<const char *>(m->target) : "";
}

// A number left out in the description counts as 0 in the arithmetic here.
EXPR_N value_or_zero(const EXPR_N &n) { return eel_number_given(n) ? n : eel_number(0); }

// The identity of a chip as a number: its place in the chip list, from 1.
EXPR_N chip_identity(const EelChip *chip) {
  // A chip that is not in the list gets the list's length plus one.
  uint64_t n = 1;
  for (const EelChip *c = eel_model().chips; c && c != chip; c = c->next) ++n;
  return eel_number(n);
}

// The copy is shallow: target, lower and the other pointers are shared with the original. Only
// next is cut, so the copy can be put into another list.
EelMapping *copy_mapping(const EelMapping *m) {
  EelMapping *c = eel_mapping_new();
  *c = *m;
  c->next = nullptr;
  return c;
}

// Kinds not listed, and a MAU of 0, are measured as 8, so the result is never zero.
int32_t target_mau_of(const EelMapping *m) {
  switch (m->kind) {
    case EEL_KIND_AMODE:
    case EEL_KIND_SPACE:
    case EEL_KIND_BUS:
    case EEL_KIND_CHIPS:
      return m->target_mau ? m->target_mau : 8;
    default:
      return 8;
  }
}

// ---- Step 1 to 3: names ----

// Resolves the unresolved clauses of an owner's mapping list: find gives a
// clause's target (nullptr: the clause is dropped) and sets its MAU.
template <typename Find>
void resolve_list(EelMapping **list, void *owner, uint32_t owner_kind, int owner_mau, Find find) {
  // slot points at the link that leads to the current clause, so a dropped clause can be unlinked
  // without tracking its predecessor.
  for (EelMapping **slot = list; *slot;) {
    EelMapping *m = *slot;
    // Already resolved by an earlier read or created resolved. Its target is a record by now and
    // must not go through the name lookup again.
    if (m->flags & EEL_MAP_RESOLVED) {
      slot = &m->next;
      continue;
    }
    int16_t mau = 8;
    void *target = find(m, mau);
    if (!target) {
      // No target to go on with: the clause is dropped.
      *slot = m->next;
      eel_mapping_free(m);
      continue;
    }
    // The name in target is replaced by the record here, so the flag below has to be set together
    // with it; it is what tells later code how to read target.
    m->target = target;
    m->target_mau = static_cast<uint16_t>(mau);
    m->owner = owner;
    m->owner_kind = owner_kind;
    m->owner_mau = static_cast<uint16_t>(owner_mau);
    m->flags |= EEL_MAP_RESOLVED;
    slot = &m->next;
  }
}

void resolve_amode_mappings() {
  EelDescription &d = eel_model();
  for (EelAmode *a = d.amodes; a; a = a->next) {
    // A missing amode or space is reported, then replaced by the first one in the model, so the
    // clause survives and later steps can go on. The clause is dropped only when that list is
    // empty or its kind is neither amode nor space.
    resolve_list(&a->mappings, a, EEL_KIND_AMODE, a->mau, [&](EelMapping *m, int16_t &mau) {
      void *target = nullptr;
      bool amode_target = m->kind == EEL_KIND_AMODE || m->kind == EEL_KIND_AMODE_ALIGNED;
      bool space_target = m->kind == EEL_KIND_SPACE || m->kind == EEL_KIND_SPACE_ALIGNED;
      if (amode_target || space_target) {
        const char *name = target_name(m);
        if (amode_target) {
          EelAmode *t = eel_find_by_name(d.amodes, name);
          if (!t) eel_report(EEL_E_MISSING_IN_AMODE, "amode", name, a->name);
          if (!t) t = d.amodes;
          if (t) mau = t->mau;
          target = t;
        } else {
          EelSpace *t = eel_find_by_name(d.spaces, name);
          if (!t) eel_report(EEL_E_MISSING_IN_AMODE, "space", name, a->name);
          if (!t) t = d.spaces;
          if (t) mau = t->mau;
          target = t;
        }
      }
      return target;
    });
  }
}

// A bus made of buses side by side: the members' names joined by '|'.
EelBus *side_by_side_bus(EelMapping *m, const char *label) {
  // Members are the cells chained by bar. Their names joined, such as "b1|b2", name the combined
  // bus, and its MAU is the sum of theirs: two of 8 give 16. One missing member gives up the whole
  // bus, and the caller's clause is then dropped.
  EelDescription &d = eel_model();
  std::string joined;
  int16_t mau = 0;
  for (auto *c = static_cast<EelNameCell *>(m->target); c; c = c->bar) {
    EelBus *member = eel_find_by_name(d.buses, c->name);
    if (!member) {
      eel_report(EEL_E_MISSING_IN_MAPPING, "bus", c->name, label ? label : "");
      return nullptr;
    }
    joined += (joined.empty() ? "" : "|") + std::string(c->name);
    mau = static_cast<int16_t>(mau + member->mau);
  }
  // The joined name is the key, so several clauses that name the same members in the same order
  // share one bus.
  if (EelBus *existing = eel_find_by_name(d.buses, joined.c_str())) return existing;
  EelBus *bus = eel_bus_new();
  bus->name = eel_arena_strdup(joined.c_str());
  bus->mau = mau;
  // Appended to the model's own list, so that later lookups and the bus pass find it like a
  // declared bus.
  EelBus **slot = &d.buses;
  while (*slot) slot = &(*slot)->next;
  *slot = bus;
  EelMapping **tail = &bus->bus_mappings;
  for (auto *c = static_cast<EelNameCell *>(m->target); c; c = c->bar) {
    EelBus *member = eel_find_by_name(d.buses, c->name);
    // m still holds the name cells at this point, so each copy gets its member bus as target in
    // place of them.
    EelMapping *copy = copy_mapping(m);
    copy->kind = EEL_KIND_BUS;
    copy->label = nullptr;
    copy->target = member;
    copy->target_mau = static_cast<uint16_t>(member->mau);
    copy->owner = bus;
    copy->owner_kind = EEL_KIND_BUS;
    copy->owner_mau = static_cast<uint16_t>(mau);
    // Marked resolved so that resolve_bus_mappings leaves it alone, and side by side so that
    // members covering the same range are not reported as overlapping.
    copy->flags = EEL_MAP_RESOLVED | EEL_MAP_SIDE_BY_SIDE;
    *tail = copy;
    tail = &copy->next;
  }
  return bus;
}

void resolve_space_mappings() {
  EelDescription &d = eel_model();
  uint16_t index = 0;
  // All spaces are numbered from 0 in list order before any clause is resolved.
  for (EelSpace *s = d.spaces; s; s = s->next) s->index = index++;
  for (EelSpace *s = d.spaces; s; s = s->next) {
    resolve_list(&s->mappings, s, EEL_KIND_SPACE, s->mau, [&](EelMapping *m, int16_t &mau) {
      void *target = nullptr;
      if (m->kind == EEL_KIND_BUS) {
        EelBus *bus;
        if (m->flags & EEL_MAP_SIDE_BY_SIDE) {
          bus = side_by_side_bus(m, m->label);
          // The clause now leads to a single combined bus. If the mark stayed, complete_list would
          // treat this clause itself as one of the members.
          m->flags &= static_cast<uint16_t>(~EEL_MAP_SIDE_BY_SIDE);
        } else {
          bus = eel_find_by_name(d.buses, target_name(m));
          if (!bus) eel_report(EEL_E_MISSING_IN_SPACE, "bus", target_name(m), s->name);
        }
        if (bus) mau = bus->mau;
        target = bus;
      } else if (m->kind == EEL_KIND_SPACE || m->kind == EEL_KIND_SPACE_ALIGNED) {
        // Unlike in the amode pass, there is no substitute for a missing space or bus: the error
        // is reported and the clause is dropped.
        EelSpace *t = eel_find_by_name(d.spaces, target_name(m));
        if (!t) eel_report(EEL_E_MISSING_IN_SPACE, "space", target_name(m), s->name);
        if (t) mau = t->mau;
        target = t;
      }
      return target;
    });
  }
}

void resolve_bus_mappings() {
  EelDescription &d = eel_model();
  for (EelBus *b = d.buses; b; b = b->next) {
    // A missing bus is replaced by the first one in the list. That may be the owner itself;
    // complete_bus marks an owner before following its mappings, so this does not recurse without
    // end.
    resolve_list(&b->bus_mappings, b, EEL_KIND_BUS, b->mau, [&](EelMapping *m, int16_t &mau) {
      EelBus *t = m->kind == EEL_KIND_BUS ? eel_find_by_name(d.buses, target_name(m)) : nullptr;
      if (!t && m->kind == EEL_KIND_BUS)
        eel_report(EEL_E_MISSING_IN_BUS, "bus", target_name(m), b->name);
      if (!t && m->kind == EEL_KIND_BUS) t = d.buses;
      if (t) mau = t->mau;
      return t;
    });
    for (EelMapping **slot = &b->chip_mappings; *slot;) {
      EelMapping *m = *slot;
      if (m->flags & EEL_MAP_RESOLVED) {
        slot = &m->next;
        continue;
      }
      auto *rows = static_cast<EelNameCell *>(m->target);
      std::vector<EelChip *> groups;
      // Rows follow one another through next, and the chips of one row are chained by bar. Each
      // row becomes one group: its first chip, with the others linked behind it through
      // next_parallel.
      for (EelNameCell *row = rows; row; row = row->next) {
        EelChip *first = nullptr, *last = nullptr;
        for (EelNameCell *c = row; c; c = c->bar) {
          EelChip *chip = eel_find_by_name(d.chips, c->name);
          bool missing = !chip;
          if (missing) {
            eel_report(EEL_E_MISSING_IN_BUS, "chip", c->name, b->name);
            chip = d.chips;
          }
          // Leaving out the first and the latest chip keeps a repeated name from linking a chip to
          // itself.
          if (chip && chip != first && chip != last) {
            if (last) last->next_parallel = chip;
            if (!first) first = chip;
            last = chip;
          }
          // A missing chip is replaced by the first chip of the model and ends its row; the
          // following rows are still read.
          if (missing) break;
        }
        if (first) groups.push_back(first);
      }
      if (groups.empty()) {
        *slot = m->next;
        eel_mapping_free(m);
        continue;
      }
      m->owner = b;
      m->owner_kind = EEL_KIND_BUS;
      // Set before the copies are made, so that they inherit it and a later read skips them too.
      m->flags |= EEL_MAP_RESOLVED;
      EelMapping *previous = m;
      // The first group reuses the clause, and each further one gets a copy placed right behind
      // the previous. Its src moves on by the size of the previous group's first chip: groups of
      // 0x1000 and 0x800 from src 0 lie at 0 and 0x1000.
      for (size_t i = 0; i < groups.size(); ++i) {
        EelMapping *g = m;
        if (i > 0) {
          g = copy_mapping(m);
          g->src = eel_add(previous->src, eel_number(groups[i - 1]->size));
          g->next = previous->next;
          previous->next = g;
        }
        g->target = groups[i];
        g->dst = chip_identity(groups[i]);
        g->size = eel_number(groups[i]->size);
        previous = g;
      }
      // Continues after the last inserted copy, not after the clause itself.
      slot = &previous->next;
    }
  }
}

// ---- Normalising, overlap checks, completing ----

EXPR_N image_size(const EelMapping *m) {
  // src and size are in the owner's MAU and dst in the target's, so a size must be converted
  // before it is added to dst.
  return eel_rescale(value_or_zero(m->size), m->owner_mau ? m->owner_mau : 8, target_mau_of(m));
}

// Splits mappings onto the same target until their images are either equal or apart, and marks
// equal images as aliases. Pieces split off go right behind b, so the running loops compare them
// as well. guard limits the number of splits.
void normalise(EelMapping *&list, bool chips) {
  int guard = 0;
  for (EelMapping *a = list; a; a = a->next) {
    for (EelMapping *b = a->next; b && guard < kPieceLimit; b = b->next) {
      if (a->target != b->target) continue;
      // Same start, different length: the longer one is cut to the shorter and the remainder
      // becomes a mapping of its own. With MAU 8 throughout, sizes 0x100 and 0x40 at dst 0 become
      // 0x40 twice and 0xC0 at dst 0x40.
      if (eel_equal(a->dst, b->dst)) {
        // A chip mapping's dst is the chip's list number, so two mappings of one chip are always
        // equal here and are left whole and unmarked.
        if (chips) continue;
        a->flags2 |= EEL_MAP2_ALIAS;
        b->flags2 |= EEL_MAP2_ALIAS;
        if (eel_equal(a->size, b->size)) continue;
        EelMapping *longer = eel_less(a->size, b->size) ? b : a;
        EelMapping *shorter = longer == a ? b : a;
        EelMapping *rest = copy_mapping(longer);
        rest->src = eel_add(longer->src, shorter->size);
        rest->dst = eel_add(longer->dst,
                            eel_rescale(shorter->size, longer->owner_mau ? longer->owner_mau : 8,
                                        target_mau_of(longer)));
        rest->size = eel_sub(longer->size, shorter->size);
        longer->size = shorter->size;
        rest->next = b->next;
        b->next = rest;
        ++guard;
        continue;
      }
      // Partial overlap: the lower image is cut where the higher one starts. With MAU 8, low at
      // dst 0 with size 0x100 and high at 0x80 leave low with 0x80 and a rest at dst 0x80. The
      // rest now starts where high does, so their own comparison marks them as aliases.
      EelMapping *low = eel_less(a->dst, b->dst) ? a : b;
      EelMapping *high = low == a ? b : a;
      EXPR_N end = eel_add(low->dst, image_size(low));
      if (!eel_less(high->dst, end)) continue;
      EXPR_N cut = eel_sub(high->dst, low->dst);
      // cut is measured in the target's MAU, while src and size need it in the owner's.
      EXPR_N cut_upper = eel_rescale(cut, target_mau_of(low), low->owner_mau ? low->owner_mau : 8);
      EelMapping *rest = copy_mapping(low);
      rest->dst = high->dst;
      rest->src = eel_add(low->src, cut_upper);
      rest->size = eel_sub(low->size, cut_upper);
      low->size = cut_upper;
      rest->next = b->next;
      b->next = rest;
      ++guard;
    }
  }
}

const char *bottom_chip_name(const EelMapping *m) {
  // Follows the chain down to its end; a chain that does not end in a resolved chip mapping has no
  // chip to name.
  const EelMapping *bottom = eel_map_bottom(m);
  if (bottom && bottom->kind == EEL_KIND_CHIPS && bottom->target &&
      (bottom->flags & EEL_MAP_RESOLVED))
    return static_cast<const EelChip *>(bottom->target)->name;
  return "Unknown";
}

void report_overlap(const EelMapping *a, const EelMapping *b, const char *owner_name) {
  // The test comes before the text is built, so a badly broken description costs little time. The
  // overlapping mapping is still dropped by the caller.
  if (eel_error_count() >= kOverlapErrorLimit) return;
  static const char *const owner_words[] = {
      "",     "addressing mode", "logical space", "logical space", "logical space", "physical bus",
      "chips"};
  // b is the mapping being dropped and a the one kept before it; b is named first. The table of
  // owner words is indexed by owner_kind, so its order must match the kind values.
  std::string parts[] = {
      "Overlap in ",
      b->owner_kind < 7 ? owner_words[b->owner_kind] : "",
      std::string(" ") + (owner_name ? owner_name : ""),
      " for chip-cluster ",
      bottom_chip_name(b),
      eel_format(" (0x%lx) ", static_cast<unsigned long>(i3e_num_get(&b->src))),
      "and chip-cluster ",
      bottom_chip_name(a),
      eel_format(" (0x%lx)", static_cast<unsigned long>(i3e_num_get(&a->src))),
  };
  std::string text;
  for (const std::string &part : parts) {
    // Parts are added whole or not at all, so a long owner name shortens the message at a part
    // boundary.
    if (text.size() + part.size() >= kOverlapTextLimit) break;
    text += part;
  }
  eel_report_error_no_file(text);
}

// Sorts a completed list by src, dropping (and reporting) mappings that
// overlap one kept before them.
void check_overlaps(EelMapping *&list, const char *owner_name) {
  // The kept mappings stay sorted by src and free of overlaps, so a new one
  // can only meet its neighbours there.
  std::vector<EelMapping *> kept;
  // Ranges are half open, so one that starts exactly where another ends does not overlap it.
  // Members of buses side by side share one range on purpose and are exempt when both src and size
  // agree.
  auto overlaps = [](const EelMapping *a, const EelMapping *b) {
    if ((a->flags & EEL_MAP_SIDE_BY_SIDE) && (b->flags & EEL_MAP_SIDE_BY_SIDE) &&
        eel_equal(a->src, b->src) && eel_equal(a->size, b->size))
      return false;
    return eel_less(a->src, eel_add(b->src, b->size)) && eel_less(b->src, eel_add(a->src, a->size));
  };
  for (EelMapping *b = list, *next; b; b = next) {
    next = b->next;
    b->next = nullptr;
    // Places b behind entries with the same src, so equal entries keep the order of the list. The
    // mapping that came first in the list is the one that survives an overlap.
    auto at = std::upper_bound(kept.begin(), kept.end(), b, [](EelMapping *x, EelMapping *y) {
      return eel_less(x->src, y->src);
    });
    EelMapping *hit = nullptr;
    // Looks back through all entries with b's own src, of which there can be several side by side,
    // and then at one with a smaller src. No entry further back can reach b, as kept has no other
    // overlaps.
    for (auto before = at; before != kept.begin() && !hit;) {
      --before;
      if (overlaps(*before, b)) hit = *before;
      if (!eel_equal((*before)->src, b->src)) break;
    }
    if (!hit && at != kept.end() && overlaps(*at, b)) hit = *at;
    if (hit) {
      report_overlap(hit, b, owner_name);
      eel_mapping_free(b);
      continue;
    }
    kept.insert(at, b);
  }
  // Rebuilds the list from the survivors; their next pointers were cleared when they were taken
  // out.
  list = nullptr;
  EelMapping **tail = &list;
  for (EelMapping *m : kept) {
    *tail = m;
    tail = &m->next;
  }
}

void complete_list(EelMapping *&list, int32_t owner_mau, void *owner, uint32_t owner_kind,
                   const char *owner_name);

void complete_amode(EelAmode *a) {
  if (is_completed(a)) return;
  // Marked before its list is worked on, so a chain of mappings that leads back to this amode ends
  // here instead of recursing for ever. complete_space and complete_bus rely on the same order.
  completed.push_back(a);
  complete_list(a->mappings, a->mau, a, EEL_KIND_AMODE, a->name);
}

void complete_space(EelSpace *s) {
  if (is_completed(s)) return;
  completed.push_back(s);
  complete_list(s->mappings, s->mau, s, EEL_KIND_SPACE, s->name);
}

void complete_bus(EelBus *b) {
  if (is_completed(b)) return;
  completed.push_back(b);
  normalise(b->chip_mappings, true);
  for (EelMapping *m = b->chip_mappings; m; m = m->next) m->owner_mau = 8;
  // Must come before the merging below, which looks for neighbours and so needs the list sorted by
  // src.
  check_overlaps(b->chip_mappings, b->name);
  // run is the mapping that later ones are merged into. A mapping joins it when its chip is still
  // unused, has the same letters and starts exactly where the run ends. Chips of 0x1000 at src 0
  // and 0x1000 thus become one mapping of size 0x2000.
  EelMapping *run = nullptr;
  for (EelMapping **slot = &b->chip_mappings; *slot;) {
    EelMapping *m = *slot;
    auto *chip = static_cast<EelChip *>(m->target);
    if (run && chip && !chip->used && (run->flags2 & 0x7) == chip->letters &&
        eel_equal(m->src, eel_add(run->src, run->size))) {
      // The chips of a run are chained through next_serial from the run's first chip, so the
      // merged mapping can be freed without losing its chip.
      EelChip *last = static_cast<EelChip *>(run->target);
      while (last->next_serial) last = last->next_serial;
      if (last != chip) last->next_serial = chip;
      // A used chip is never chained again; a second mapping of the same chip starts a run of its
      // own.
      chip->used = 1;
      run->size = eel_add(run->size, eel_number(chip->size));
      *slot = m->next;
      eel_mapping_free(m);
      continue;
    }
    run = m;
    int32_t width = 0;
    // The width of a group is the sum over its parallel chips: two of MAU 8 give 16.
    for (EelChip *c = chip; c; c = c->next_parallel) width += c->mau;
    m->target_mau = static_cast<uint16_t>(width ? width : 8);
    m->owner_mau = static_cast<uint16_t>(b->mau);
    if (chip) {
      chip->used = 1;
      // The three low bits now hold the chip's letters, which the merge test above compares; the
      // alias mark from before is kept.
      m->flags2 = static_cast<uint16_t>((m->flags2 & EEL_MAP2_ALIAS) | chip->letters);
    }
    slot = &m->next;
  }
  complete_list(b->bus_mappings, b->mau, b, EEL_KIND_BUS, b->name);
  // A single bus mapping of size 0 is the placeholder that complete_list leaves when nothing could
  // be mapped. With chip mappings present it is not needed.
  if (b->chip_mappings && b->bus_mappings && !b->bus_mappings->next &&
      i3e_num_get(&b->bus_mappings->size) == 0) {
    eel_mapping_free(b->bus_mappings);
    b->bus_mappings = nullptr;
  }
}

// Pairs the pieces of a member of buses side by side with those of the
// member before it: overlapping pieces with equal letters on different chips
// are both cut to their common range; every other piece is dropped. The first
// member (nothing before it) keeps its pieces.
void pair_member_pieces(std::vector<EelMapping *> &current, std::vector<EelMapping *> &previous) {
  // With no pieces before it there is nothing to pair with, so current is left untouched.
  if (previous.empty()) return;
  std::vector<EelMapping *> kept_current, kept_previous;
  auto cut = [](const EelMapping *x, const EXPR_N &start, const EXPR_N &end) {
    EelMapping *c = copy_mapping(x);
    // Moving the start forward moves dst by the same distance, converted to the target's MAU.
    EXPR_N skip = eel_sub(start, x->src);
    c->src = start;
    c->dst = eel_add(x->dst, eel_rescale(skip, x->owner_mau, x->target_mau));
    c->size = eel_sub(end, start);
    return c;
  };
  for (EelMapping *p : current) {
    for (EelMapping *q : previous) {
      // The common range runs from the later start to the earlier end: 0 to 0x200 and 0x100 to
      // 0x300 give 0x100 to 0x200. One piece can meet several partners and then yields one cut for
      // each.
      EXPR_N p_end = eel_add(p->src, p->size), q_end = eel_add(q->src, q->size);
      EXPR_N start = eel_less(p->src, q->src) ? q->src : p->src;
      EXPR_N end = eel_less(p_end, q_end) ? p_end : q_end;
      if (!eel_less(start, end) || p->flags2 != q->flags2) continue;
      const EelMapping *pb = eel_map_bottom(p), *qb = eel_map_bottom(q);
      // Two pieces that end on the same chip are not two halves of a wider bus, so they form no
      // pair.
      if (!pb || !qb || pb->target == qb->target) continue;
      kept_current.push_back(cut(p, start, end));
      kept_previous.push_back(cut(q, start, end));
    }
  }
  // The cuts are copies, so all the originals are released before the new sets take their place.
  for (EelMapping *x : current) eel_mapping_free(x);
  for (EelMapping *x : previous) eel_mapping_free(x);
  current.swap(kept_current);
  previous.swap(kept_previous);
}

// The lower lists of a mapping's target, completed first; false without any.
bool lower_lists(EelMapping *m, EelMapping **first, EelMapping **second, int32_t *mau) {
  *first = *second = nullptr;
  switch (m->kind) {
    case EEL_KIND_AMODE:
    case EEL_KIND_AMODE_ALIGNED: {
      auto *a = static_cast<EelAmode *>(m->target);
      complete_amode(a);
      *first = a->mappings;
      *mau = a->mau;
      // An aligned amode mapping without a dst starts where the target's first mapping starts.
      // This has to follow complete_amode, because only then is the list sorted and its first
      // entry the lowest.
      if (m->kind == EEL_KIND_AMODE_ALIGNED && !eel_number_given(m->dst) && a->mappings)
        m->dst = value_or_zero(a->mappings->src);
      break;
    }
    case EEL_KIND_SPACE: {
      auto *s = static_cast<EelSpace *>(m->target);
      complete_space(s);
      *first = s->mappings;
      *mau = s->mau;
      break;
    }
    case EEL_KIND_BUS: {
      auto *b = static_cast<EelBus *>(m->target);
      complete_bus(b);
      *first = b->bus_mappings;
      *second = b->chip_mappings;
      *mau = b->mau;
      break;
    }
    default:
      break;
  }
  return *first || *second;
}

void complete_list(EelMapping *&list, int32_t owner_mau, void *owner, uint32_t owner_kind,
                   const char *owner_name) {
  // A list completed by an earlier read (no eel_reset between) stays as it is.
  bool done = list != nullptr;
  // The list counts as done only if it is not empty and each mapping in it already has its lower
  // link.
  for (EelMapping *m = list; m && done; m = m->next) done = m->lower != nullptr;
  if (done) return;
  normalise(list, false);
  // The list is taken apart and built anew. Each clause is replaced by pieces that each lie within
  // one lower mapping; the clause itself is freed unless it stays as the placeholder below.
  EelMapping *pending = list;
  list = nullptr;
  EelMapping **tail = &list;
  // Pieces of mappings onto one member of buses side by side: those of the
  // last such mapping and of the one before it.
  std::vector<EelMapping *> member_pieces, previous_member_pieces;
  bool last_was_member = false;
  while (pending) {
    EelMapping *m = pending;
    pending = m->next;
    m->next = nullptr;
    EelMapping *first, *second;
    int32_t lower_mau = 8;
    // lower_lists completes the target first, so completion runs from the chips upwards. A clause
    // whose target has no mappings leads nowhere and is dropped.
    if (!(m->flags & EEL_MAP_RESOLVED) || !m->target ||
        !lower_lists(m, &first, &second, &lower_mau)) {
      eel_mapping_free(m);
      continue;
    }
    // Lower mappings in ascending src, from both lists.
    std::vector<EelMapping *> lowers;
    for (EelMapping *l = first; l; l = l->next) lowers.push_back(l);
    for (EelMapping *l = second; l; l = l->next) lowers.push_back(l);
    // The stable sort keeps bus mappings ahead of chip mappings when both start at the same src.
    std::stable_sort(lowers.begin(), lowers.end(),
                     [](EelMapping *x, EelMapping *y) { return eel_less(x->src, y->src); });
    bool member = (m->flags & EEL_MAP_SIDE_BY_SIDE) != 0;
    last_was_member = member;
    if (member) {
      // The latest member's pieces become the previous ones, and the older set that the swap
      // brings back is freed. At most two sets are held at a time.
      previous_member_pieces.swap(member_pieces);
      for (EelMapping *x : member_pieces) eel_mapping_free(x);
      member_pieces.clear();
    }
    // A member's image is measured in the owner's MAU: no conversion.
    int32_t mau = member ? lower_mau : (owner_mau ? owner_mau : 8);
    EXPR_N src = value_or_zero(m->src), dst = value_or_zero(m->dst);
    EXPR_N size = value_or_zero(m->size);
    int pieces = 0;
    EelMapping *last_lower = nullptr;
    size_t i = 0;
    EXPR_N page = eel_number(0);
    // Each round lays one image of the clause over the sorted lower mappings. i is not reset
    // between rounds, because a paged clause only ever moves upwards.
    for (int round = 0; round < kPieceLimit; ++round) {
      EXPR_N image_end = eel_add(dst, eel_rescale(size, mau, lower_mau));
      bool stopped = false;
      for (; i < lowers.size(); ++i) {
        EelMapping *l = lowers[i];
        last_lower = l;
        EXPR_N l_end = eel_add(l->src, l->size);
        // This lower mapping ends at or before the image, so it is passed over for good.
        if (!eel_less(dst, l_end)) continue;
        if (!eel_less(l->src, image_end)) {
          stopped = true;
          break;
        }
        // The piece is the common part of the image and the lower mapping. With MAU 8, a clause
        // with src 0x1000, dst 0x200 and size 0x300 over lowers 0 to 0x400 and 0x400 to 0x800
        // gives src 0x1000 size 0x200 and src 0x1200 size 0x100.
        EXPR_N start = eel_less(dst, l->src) ? l->src : dst;
        EXPR_N end = eel_less(image_end, l_end) ? image_end : l_end;
        EelMapping *piece = copy_mapping(m);
        piece->dst = start;
        piece->src = eel_add(src, eel_rescale(eel_sub(start, dst), lower_mau, mau));
        piece->size = eel_rescale(eel_sub(end, start), lower_mau, mau);
        piece->owner = owner;
        piece->owner_kind = owner_kind;
        piece->target_mau = static_cast<uint16_t>(lower_mau);
        piece->owner_mau = static_cast<uint16_t>(mau);
        // This link forms the chain that the searches for labels, chips and owners follow
        // downwards. It points into the target's own list, so that list must outlive the piece.
        piece->lower = l;
        piece->flags2 = static_cast<uint16_t>((m->flags2 & EEL_MAP2_ALIAS) | l->flags2);
        // Pieces over buses side by side stay marked, so that the pieces of
        // one range over both members are not taken for overlaps.
        piece->flags |= static_cast<uint16_t>(l->flags & EEL_MAP_SIDE_BY_SIDE);
        // The clause's own page size wins over the one of the lower mapping, which is converted to
        // this owner's MAU first.
        if (eel_number_given(m->page) && i3e_num_get(&m->page) > 0)
          piece->page = m->page;
        else if (eel_number_given(l->page) && i3e_num_get(&l->page) > 0)
          piece->page = eel_rescale(l->page, l->owner_mau ? l->owner_mau : 8, mau);
        else
          piece->page = eel_number_empty();
        page = piece->page;
        if (member) {
          member_pieces.push_back(piece);
        } else {
          *tail = piece;
          tail = &piece->next;
        }
        ++pieces;
        // The image ends inside this lower mapping, so i stays on it and the next page can
        // continue in its remaining part.
        if (eel_less(image_end, l_end)) {
          stopped = true;
          break;
        }
        // Going on past one of several pieces side by side passes the whole
        // group: entries whose MAU widths together make this owner's.
        if (l->flags & EEL_MAP_SIDE_BY_SIDE) {
          int32_t width = l->owner_mau;
          while (i + 1 < lowers.size() && (lowers[i + 1]->flags & EEL_MAP_SIDE_BY_SIDE) &&
                 width < mau) {
            width += lowers[i + 1]->owner_mau;
            ++i;
          }
        }
      }
      // A paged mapping repeats one page further while lower mappings remain.
      if (!eel_number_given(page) || i3e_num_get(&page) == 0 || i >= lowers.size()) break;
      EXPR_N step_lower = eel_rescale(page, mau, lower_mau);
      // A page that shrinks to 0 in the lower MAU would never advance dst.
      if (i3e_num_get(&step_lower) == 0) break;
      // An image that lay wholly below the next lower mapping moves on by as
      // many whole pages as fit before it, when that is two or more.
      uint64_t pages = 1;
      if (!eel_less(lowers[i]->src, image_end) && stopped) {
        EXPR_N gap = eel_sub(lowers[i]->src, image_end);
        // With a step of 0x100, an image ending at 0x200 and the next lower mapping at 0x500, the
        // gap is 0x300, so three pages are skipped in one go.
        uint64_t fit = i3e_num_get(&gap) / i3e_num_get(&step_lower);
        if (fit >= 2) pages = fit;
      }
      EXPR_N count = eel_number(pages), moved = eel_number(0), moved_lower = eel_number(0);
      i3e_num_mul(&moved, &page, &count);
      i3e_num_mul(&moved_lower, &step_lower, &count);
      // src and dst advance by the same number of pages, each in its own MAU; size stays the same
      // for every repetition.
      src = eel_add(src, moved);
      dst = eel_add(dst, moved_lower);
    }
    if (member) {
      // Member pieces are kept out of the list for now, as the next member may still cut or drop
      // them.
      pair_member_pieces(member_pieces, previous_member_pieces);
      eel_mapping_free(m);
      continue;
    }
    if (pieces == 0) {
      // The last clause of a list that is still empty is kept with size 0, so that the owner does
      // not lose its list altogether. lower is set so that a later read takes the list as done.
      if (!list && !pending) {
        m->size = eel_number(0);
        m->owner = owner;
        m->owner_kind = owner_kind;
        m->lower = last_lower;
        *tail = m;
        tail = &m->next;
        continue;
      }
    }
    eel_mapping_free(m);
  }
  if (last_was_member) {
    // The owner's list becomes the last member's pieces, then the one's before.
    for (EelMapping *x = list, *next; x; x = next) {
      next = x->next;
      eel_mapping_free(x);
    }
    list = nullptr;
    tail = &list;
    for (auto *group : {&member_pieces, &previous_member_pieces}) {
      for (EelMapping *x : *group) {
        x->next = nullptr;
        *tail = x;
        tail = &x->next;
      }
      // The pieces belong to the list now; emptying the vectors keeps the two loops below from
      // freeing them.
      group->clear();
    }
  }
  for (EelMapping *x : member_pieces) eel_mapping_free(x);
  for (EelMapping *x : previous_member_pieces) eel_mapping_free(x);
  // Comes last because it needs the final pieces; it also leaves the list in ascending src, on
  // which the owners above rely.
  check_overlaps(list, owner_name);
}

// ---- Step 6: clusters ----

EelMapping *copy_list_with_label(const EelSpace *s, const char *label) {
  EelMapping *head = nullptr, **tail = &head;
  // The label is searched through eel_map_find_label, not read from the mapping alone. A null
  // label matches nothing and gives an empty result. The copies let a cluster own its block apart
  // from the space's list.
  for (const EelMapping *m = s->mappings; m; m = m->next) {
    const char *l = eel_map_find_label(m);
    if (!l || !label || std::strcmp(l, label) != 0) continue;
    EelMapping *c = copy_mapping(m);
    *tail = c;
    tail = &c->next;
  }
  return head;
}

// Returns 0 when the chain does not end in a resolved chip mapping, so callers can merge the value
// without a test.
uint16_t bottom_letters(const EelMapping *m) {
  const EelMapping *bottom = eel_map_bottom(m);
  if (bottom && bottom->kind == EEL_KIND_CHIPS && bottom->target &&
      (bottom->flags & EEL_MAP_RESOLVED))
    return static_cast<const EelChip *>(bottom->target)->letters;
  return 0;
}

// Where a link of a space mapping's chain has a second link, the first chip
// at the bottom of the link's chain records the chip mapping at the bottom of
// the second link's chain as its continuation.
void link_continuations() {
  // Needs the lower links, so it can run only after all spaces are completed. Every link of a
  // chain is looked at, not just the top one.
  for (EelSpace *s = eel_model().spaces; s; s = s->next) {
    for (EelMapping *m = s->mappings; m; m = m->next) {
      for (EelMapping *link = m; link; link = link->lower) {
        if (!link->down_link) continue;
        EelMapping *bottom = eel_map_bottom(link);
        EelMapping *continuation = eel_map_bottom(link->down_link);
        if (!bottom || bottom->kind != EEL_KIND_CHIPS || !bottom->target || !continuation) continue;
        // The continuation is stored in the chip record itself, so it is seen through every
        // mapping that reaches this chip.
        static_cast<EelChip *>(bottom->target)->continuation = continuation;
        continuation->flags |= EEL_MAP_CONTINUATION;
      }
    }
  }
}

void build_chip_clusters() {
  EelDescription &d = eel_model();
  EelCluster **tail = &d.layout;
  for (EelSpace *s = d.spaces; s; s = s->next) {
    for (EelMapping *m = s->mappings; m; m = m->next) {
      // Already collected into the cluster of an earlier mapping with the same label.
      if (m->flags & EEL_MAP_TAKEN) continue;
      const char *label = eel_map_find_label(m);
      EelCluster *c = eel_cluster_new(EEL_ENTRY_CLUSTER);
      c->name = label ? label : "";
      EelMapping **block_tail = &c->block;
      for (EelMapping *x = m; x; x = x->next) {
        const char *xl = eel_map_find_label(x);
        // The starting mapping is always taken, even without a label; an unlabelled mapping thus
        // gets a cluster of its own, as missing labels never match each other.
        if (x != m && (!xl || !label || std::strcmp(xl, label) != 0)) continue;
        x->flags |= EEL_MAP_TAKEN;
        EelMapping *copy = copy_mapping(x);
        *block_tail = copy;
        block_tail = &copy->next;
      }
      c->attributes = bottom_letters(m);
      c->start_flags = EEL_START_BLOCK;
      // The cluster is the head of its own block. The field being set also makes resolve_layout
      // pass over it in a later read.
      c->chip_cluster = c;
      std::vector<uint16_t> numbers;
      // Collects the amodes that reach this space: it is enough that one link in the lower chain
      // of one of their mappings is owned by the space.
      for (EelAmode *a = d.amodes; a; a = a->next) {
        bool reaches = false;
        for (EelMapping *am = a->mappings; am && !reaches; am = am->next)
          for (EelMapping *e = am; e && !reaches; e = e->lower) reaches = e->owner == s;
        if (reaches) numbers.push_back(static_cast<uint16_t>(a->number));
      }
      c->amode_count = static_cast<uint16_t>(numbers.size());
      // The extra element keeps the request above zero bytes when no amode reaches the space.
      c->amodes = static_cast<uint16_t *>(eel_arena_alloc(sizeof(uint16_t) * (numbers.size() + 1)));
      std::copy(numbers.begin(), numbers.end(), c->amodes);
      *tail = c;
      tail = &c->next;
    }
  }
}

void resolve_layout() {
  EelDescription &d = eel_model();
  // space and block_first carry over from entry to entry: an entry that does not start a new space
  // or block belongs to the latest one.
  EelSpace *space = d.spaces;
  EelCluster *block_first = nullptr;
  // Entries of a block in order, to link each to the next of its block.
  for (EelCluster *c = d.layout; c; c = c->next) {
    if (c->chip_cluster) continue;  // resolved by an earlier read
    if (c->start_flags & EEL_START_SPACE) {
      EelSpace *s = eel_find_by_name(d.spaces, c->space_name);
      if (!s)
        eel_report(EEL_E_MISSING_IN_LAYOUT, "space", c->space_name ? c->space_name : "",
                   c->name ? c->name : "??");
      // A missing space is reported and replaced by the first space, so the entries after it can
      // still be resolved.
      space = s ? s : d.spaces;
    }
    // The first entry handled starts a block even without the flag, so block_first is set from
    // here on.
    if ((c->start_flags & EEL_START_BLOCK) || !block_first) {
      block_first = c;
      const char *block_name = c->block_name;
      c->block = space ? copy_list_with_label(space, block_name) : nullptr;
      // No mapping of the space has the block's label. After the warning the space's first mapping
      // is used, so the block still has memory when the space has mappings.
      if (!c->block && space) {
        eel_report(EEL_W_MISSING_MAPPING, block_name ? block_name : "", space->name);
        if (space->mappings) c->block = copy_mapping(space->mappings);
      }
    }
    c->chip_cluster = block_first;
    // The chain ends before the next entry that starts a block.
    c->block_next = c->next && !(c->next->start_flags & EEL_START_BLOCK) ? c->next : nullptr;
    if (block_first->block) {
      uint16_t letters = bottom_letters(block_first->block);
      // Letter bits above the low three are always added. The low three are taken only if the
      // entry has none of the four tested bits: letters 0x5 give 0x5 to an entry without them,
      // while an entry with 0x2 keeps just that.
      c->attributes |= static_cast<uint16_t>(letters & ~0x7);
      if (!(c->attributes & (0x1 | 0x2 | 0x4 | 0x10)))
        c->attributes |= static_cast<uint16_t>(letters & 0x7);
    }
    std::vector<uint16_t> numbers;
    for (EelNameCell *n = c->amode_names; n; n = n->next) {
      EelAmode *a = eel_find_by_name(d.amodes, n->name);
      if (!a) eel_report(EEL_E_MISSING_IN_LAYOUT, "amode", n->name, c->name ? c->name : "??");
      // An unknown amode is entered as 0, so the numbers stay in step with the order of the names.
      numbers.push_back(a ? static_cast<uint16_t>(a->number) : 0);
    }
    // The names have been turned into numbers and are not needed again.
    c->amode_names = nullptr;
    c->amode_count = static_cast<uint16_t>(numbers.size());
    c->amodes = static_cast<uint16_t *>(eel_arena_alloc(sizeof(uint16_t) * (numbers.size() + 1)));
    std::copy(numbers.begin(), numbers.end(), c->amodes);
  }
}

// ---- Step 7 ----

void default_load_module() {
  EelDescription &d = eel_model();
  // Only a description without any load module gets this one, with a single process numbered 1.
  if (d.load_modules) return;
  EelLoadModule *m = eel_load_module_new();
  m->start = "__start";
  m->process_count = 1;
  m->processes = static_cast<uint32_t *>(eel_arena_alloc(sizeof(uint32_t)));
  m->processes[0] = 1;
  d.load_modules = m;
}

// ---- Step 8: section rules ----

struct Run {
  // A run is a chain of neighbouring rules with the same space, cluster and amode list. tail must
  // always be its last rule, since rules are appended there.
  EelSectionRule *head;
  EelSectionRule *tail;
};

bool same_text(const char *a, const char *b) {
  // Two null texts count as equal; a null and an empty text do not.
  return a == b || (a && b && std::strcmp(a, b) == 0);
}

// Sum of an amode's mapping sizes times its MAU; -1 when there is none.
int64_t run_size(const Run &r) {
  const EelNameCell *names = r.head->amode_names;
  if (!names) return -1;
  EelAmode *a = eel_find_by_name(eel_model().amodes, names->name);
  if (!a) return -1;
  EXPR_N size = eel_number(0);
  // Multiplying by the MAU makes amodes with different MAUs comparable. The mappings must be
  // completed by now, otherwise the sum would be taken over the raw clauses.
  for (EelMapping *m = a->mappings; m; m = m->next) size = eel_add(size, m->size);
  return static_cast<int64_t>(i3e_num_get(&size)) * a->mau;
}

void prepare_run(Run &r) {
  bool has_fixed = false, lengthless_before_fixed = false;
  // Finds out whether a rule without a length stands before the first fixed one; the scan can stop
  // at that rule.
  for (EelSectionRule *x = r.head; x; x = x->next) {
    if (x->flags & EEL_RULE_FIXED) {
      has_fixed = true;
      break;
    }
    if (x->flags & EEL_RULE_NO_LENGTH) lengthless_before_fixed = true;
  }
  for (EelSectionRule *x = r.head; x; x = x->next) {
    if ((x->flags & EEL_RULE_FIXED) || !eel_number_given(x->address) ||
        (x->flags & EEL_RULE_GROUP_START))
      continue;
    // A rule with an address, unless it is fixed itself or starts a group, is followed by a new
    // fixed rule that carries the same address, space, cluster and amodes.
    EelSectionRule *f = eel_rule_new();
    f->kind = 0x0081;
    f->flags = EEL_RULE_NOT_SECTION | EEL_RULE_FIXED;
    f->address = x->address;
    f->cluster_name = x->cluster_name;
    f->space_name = x->space_name;
    f->amode_names = x->amode_names;
    f->next = x->next;
    x->next = f;
    // Keeps tail on the last rule when the new one was added at the end.
    if (r.tail == x) r.tail = f;
    // Steps onto the inserted rule, so the loop goes on behind it.
    x = f;
    has_fixed = true;
  }
  // A run with a fixed rule and nothing of open length before it gets a gap rule of length 0 in
  // front, which can take up the space before the fixed address.
  if (has_fixed && !lengthless_before_fixed) {
    EelSectionRule *g = eel_rule_new();
    g->kind = 0;
    g->flags = EEL_RULE_NOT_SECTION | EEL_RULE_NO_LENGTH | EEL_RULE_GAP;
    g->length = eel_number(0);
    g->cluster_name = r.head->cluster_name;
    g->space_name = r.head->space_name;
    g->amode_names = r.head->amode_names;
    g->next = r.head;
    r.head = g;
  }
  // Set last, so that an inserted gap rule carries the mark and not the rule behind it.
  r.head->flags |= EEL_RULE_FIRST;
}

void order_rules() {
  EelDescription &d = eel_model();
  // Rules of an earlier read (no eel_reset between) keep their place.
  EelSectionRule **done = &d.rules;
  while (*done && (*done)->completed) done = &(*done)->next;
  std::vector<Run> runs;
  for (EelSectionRule *r = *done, *next; r; r = next) {
    next = r->next;
    // Each rule is detached first; appending to a run then leaves no old link at its end.
    r->next = nullptr;
    if (!runs.empty()) {
      Run &last = runs.back();
      // Only the latest run is tried, so equal rules with others between them stay in separate
      // runs. The amode lists are compared by pointer: two lists with the same names but different
      // cells count as different.
      if (same_text(last.head->space_name, r->space_name) &&
          same_text(last.head->cluster_name, r->cluster_name) &&
          last.head->amode_names == r->amode_names) {
        last.tail->next = r;
        last.tail = r;
        continue;
      }
    }
    runs.push_back({r, r});
  }
  // Within each cluster, amode runs by the size of their first amode.
  for (size_t i = 0; i < runs.size();) {
    // i to j is the stretch of runs that belong to one cluster; sorting inside it leaves the order
    // of the clusters alone.
    size_t j = i + 1;
    while (j < runs.size() && same_text(runs[j].head->space_name, runs[i].head->space_name) &&
           same_text(runs[j].head->cluster_name, runs[i].head->cluster_name))
      ++j;
    std::stable_sort(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(j),
                     [](const Run &a, const Run &b) {
                       int64_t sa = run_size(a), sb = run_size(b);
                       // Runs without a known amode go last and keep their order among themselves.
                       // Answering false when both are negative keeps the comparison a valid
                       // strict ordering.
                       if (sa < 0) return false;
                       if (sb < 0) return true;
                       return sa < sb;
                     });
    i = j;
  }
  EelSectionRule **tail = done;
  *tail = nullptr;
  EelSectionRule *first_new = nullptr;
  for (Run &r : runs) {
    // Must come before linking, because it can change both the head and the tail of the run.
    prepare_run(r);
    *tail = r.head;
    tail = &r.tail->next;
    EelSectionRule *x = r.head;
    while (x->next) x = x->next;
    tail = &x->next;
  }
  first_new = *done;
  for (EelSectionRule *r = first_new; r; r = r->next) {
    // Rules marked here are skipped at the start of the next call, so they are not grouped,
    // prepared or numbered twice.
    r->completed = 1;
    EelCluster *cluster = nullptr;
    for (EelCluster *c = d.layout; c && !cluster; c = c->next)
      if (c->kind == EEL_ENTRY_CLUSTER && same_text(c->name, r->cluster_name)) cluster = c;
    r->sec_segm = cluster;
    // Reserved rules and gaps without any of the low three bits take them from their cluster,
    // unless the rule is marked as reserved at a place.
    if (cluster && ((r->kind & EEL_ATTR_RESERVED) || (r->flags & EEL_RULE_GAP)) &&
        !(r->kind & 0x7) && !(r->flags & EEL_RULE_RESERVED_AT))
      r->kind = static_cast<uint16_t>(r->kind | (cluster->attributes & 0x7));
    EelSpace *s = eel_find_by_name(d.spaces, r->space_name);
    // Without a space the rule stays in the list but gets no amode numbers and no order number.
    if (!s) {
      eel_report(EEL_E_MISSING_IN_LAYOUT, "space", r->space_name ? r->space_name : "",
                 r->cluster_name ? r->cluster_name : "??");
      r->amode_names = nullptr;
      continue;
    }
    r->space = s;
    std::vector<uint16_t> numbers;
    for (EelNameCell *n = r->amode_names; n; n = n->next) {
      EelAmode *a = eel_find_by_name(d.amodes, n->name);
      numbers.push_back(a ? static_cast<uint16_t>(a->number) : 0);
    }
    r->amode_names = nullptr;
    r->amode_count = static_cast<uint16_t>(numbers.size());
    r->amode_numbers =
        static_cast<uint16_t *>(eel_arena_alloc(sizeof(uint16_t) * (numbers.size() + 1)));
    std::copy(numbers.begin(), numbers.end(), r->amode_numbers);
    // The counter lives in the model, so numbering continues across several reads.
    r->order = ++d.rule_counter;
    if (r->flags & EEL_RULE_NOT_SECTION) eel_rule_rematch(r);
  }
}

}  // namespace

// The order matters. All names are resolved before any list is completed, and spaces come before
// buses because they can add combined buses. Clusters need completed spaces, and the rules come
// last because they look up clusters and measure completed amodes. The completed set is emptied at
// both ends, so that addresses from an earlier model are never taken for finished owners.
void eel_complete_model() {
  completed.clear();
  resolve_amode_mappings();
  resolve_space_mappings();
  resolve_bus_mappings();
  for (EelSpace *s = eel_model().spaces; s; s = s->next) complete_space(s);
  for (EelAmode *a = eel_model().amodes; a; a = a->next) complete_amode(a);
  link_continuations();
  if (!eel_model().layout)
    build_chip_clusters();
  else
    resolve_layout();
  default_load_module();
  order_rules();
  completed.clear();
}
