// Section matching and the rule accessors.
#include "eel_section.h"

#include <cstring>

#include "eel_load_module.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_message.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

// Finds the rule that places a section: first by name, then by attributes, then by amode, and if
// all three fail once more with attributes relaxed by a step. The attribute and amode searches
// build their answer in the shared scratch rule, and choose_block gives it an amode, a space and a
// block. The outermost match turns such a scratch answer into a lasting rule before it looks for a
// copy rule, which uses the scratch again. The accessors read what the match stored in the rule.
// Because of the shared state, one match must end before another starts.
EelSectionRule scratch;
// Storage for a one-entry amode list of the scratch rule. The next use_amode overwrites it, so
// make_rule copies the list before the rule is kept.
uint16_t scratch_amode;
// The stack and heap rules last passed over by by_name because their amode did not fit;
// eel_rule_reserve_length still takes the length from them.
EelSectionRule *stack_rule = nullptr;
EelSectionRule *heap_rule = nullptr;
int call_depth = 0;
// The copy bit the outermost match was asked for. Relaxing can drop the bit from the attributes,
// but by_name goes on comparing with this one, so a copy section does not end at a plain rule of
// the same name.
uint16_t saved_copy = 0;
// Shared result of the accessors that return a pointer to a number. The next such call overwrites
// it, so a caller that needs two numbers must copy the first.
EXPR_N rule_number;

// True when amode 0 is asked for but the description defines none; the callers then take an amode
// from the rule or the cluster.
bool amode_zero_missing(int16_t amode) { return amode == 0 && !eel_amode_by_number(0); }

bool has_amode(const EelSectionRule *r, int16_t amode) {
  for (uint16_t i = 0; i < r->amode_count; ++i)
    if (r->amode_numbers[i] == static_cast<uint16_t>(amode)) return true;
  return false;
}

const char *cluster_name_of(const EelSectionRule *r) {
  return r->sec_segm && r->sec_segm->name ? r->sec_segm->name : "";
}

// Chooses the block of a match among the amode's clauses in the cluster.
bool choose_block(EelSectionRule *s, EelAmode *amode, const EXPR_N *address,
                  const EelCluster *cluster) {
  // A clause is usable when its space clause has a counterpart with the same src among the
  // cluster's memory clauses and both chains end at the same target. With an address, the space
  // clause must also contain it. The first usable clause wins.
  if (!amode || !cluster) return false;
  for (EelMapping *m = amode->mappings; m; m = m->next) {
    EelMapping *to_space = eel_map_find_kind(m, EEL_KIND_SPACE);
    EelMapping *o = eel_map_find_owner(m, EEL_KIND_SPACE);
    if (!to_space || !o) continue;
    if (address && !eel_map_contains(o, address)) continue;
    EelMapping *memory = nullptr;
    for (EelMapping *c = eel_cluster_mappings(cluster); c && !memory; c = c->next)
      if (eel_equal(c->src, o->src)) memory = c;
    if (!memory) continue;
    EelMapping *chips = eel_map_find_kind(m, EEL_KIND_CHIPS);
    EelMapping *bottom = eel_map_bottom(m);
    EelMapping *memory_bottom = eel_map_bottom(memory);
    if (!chips || !bottom || !memory_bottom || bottom->target != memory_bottom->target) continue;
    // Both positions are worked out before anything is stored, so a failed choice leaves the
    // fields of s as they were.
    MapPosition bus{}, space{};
    if (!eel_map_position_down(o, EEL_KIND_BUS, &bus)) continue;
    if (!eel_map_position_down(m, EEL_KIND_SPACE, &space)) continue;
    s->space = static_cast<EelSpace *>(to_space->target);
    s->bus_position = bus;
    s->space_position = space;
    s->block = m;
    s->amode = amode;
    return true;
  }
  return false;
}

// Keeps the links of a rule when a match result is written into it.
void write_back(EelSectionRule *r, const EelSectionRule &s) {
  EelSectionRule *next = r->next;
  StrBuf *group = r->group;
  EXPR_N *condition = r->condition;
  *r = s;
  r->next = next;
  r->group = group;
  r->condition = condition;
}

uint16_t merged_kind(uint16_t a, const EelSectionRule *r) {
  // The allowed mask is applied last and so wins over required bits: with a = 0x1, required = 0x2
  // and allowed = 0xFFFE the kind is 0x2. A reserved result left without any of the low three bits
  // takes those of the rule.
  uint16_t kind = static_cast<uint16_t>((a | r->required) & r->allowed);
  if ((kind & EEL_ATTR_RESERVED) && !(kind & 0x7) && !(r->flags & EEL_RULE_RESERVED_AT))
    kind = static_cast<uint16_t>(kind | (r->kind & 0x7));
  return kind;
}

void use_amode(EelSectionRule *s, int16_t amode) {
  scratch_amode = static_cast<uint16_t>(amode);
  s->amode_numbers = &scratch_amode;
  s->amode_count = 1;
}

EelSectionRule *by_name(const char *name, int16_t amode, uint16_t &a) {
  for (EelSectionRule *r = eel_model().rules; r; r = r->next) {
    if ((r->kind & EEL_ATTR_COPY) != ((a | saved_copy) & EEL_ATTR_COPY)) continue;
    // A stack, heap or table rule fits by its attribute bit alone, whatever the section is called;
    // other rules need the exact name.
    bool special = (r->kind & a & (EEL_ATTR_STACK | EEL_ATTR_HEAP | EEL_ATTR_TABLE)) != 0;
    if (!special && !(r->name && std::strcmp(r->name, name) == 0)) continue;
    int16_t n = amode;
    if (r->amode_count) {
      if (amode_zero_missing(amode)) {
        n = static_cast<int16_t>(r->amode_numbers[0]);
      } else if (!has_amode(r, amode)) {
        // The warning is given when the rule lists a single amode. With several listed, the rule
        // is passed over silently.
        if (r->amode_count == 1) {
          EelAmode *mine = eel_amode_by_number(amode);
          EelAmode *theirs = eel_amode_by_number(static_cast<int16_t>(r->amode_numbers[0]));
          eel_report(EEL_W_WRONG_AMODE, name, mine ? mine->name : "-", theirs ? theirs->name : "-");
        }
        if (a & EEL_ATTR_STACK) stack_rule = r;
        if (a & EEL_ATTR_HEAP) heap_rule = r;
        continue;
      }
    } else {
      // A rule without amodes is bound here to the amode of the first section that reaches it. The
      // list lives in the arena because the rule outlasts this call, unlike scratch_amode.
      auto *numbers = static_cast<uint16_t *>(eel_arena_alloc(sizeof(uint16_t)));
      numbers[0] = static_cast<uint16_t>(amode);
      r->amode_numbers = numbers;
      r->amode_count = 1;
    }
    EelAmode *am = eel_amode_by_number(n);
    if (!am) {
      eel_report_error("Section '%s' cannot be located in segment '%s'", name, cluster_name_of(r));
      continue;
    }
    scratch = *r;
    scratch.kind = merged_kind(a, r);
    if (!choose_block(&scratch, am, nullptr, r->sec_segm)) {
      eel_report_warning(
          "Section '%s' cannot be located in segment '%s' due to an addressing "
          "mode conflict",
          name, cluster_name_of(r));
      continue;
    }
    write_back(r, scratch);
    a = r->kind;
    return r;
  }
  return nullptr;
}

EelSectionRule *by_attributes(int16_t amode, uint16_t &a, const EXPR_N *address) {
  // Rules that list the wanted amode are tried in the first pass, rules without any amode list in
  // the second, so the more specific rule wins wherever it stands in the layout.
  for (int pass = 0; pass < 2; ++pass) {
    for (EelSectionRule *r = eel_model().rules; r; r = r->next) {
      if (r->name || (r->flags & (EEL_RULE_MADE | EEL_RULE_NOT_SECTION))) continue;
      // The section must have every attribute the rule selects, unless both are copies, and none
      // the selection excludes. A rule selecting "r-w" has R in kind and lacks W in
      // select_allowed, so it takes a section with R and rejects one with R and W.
      if ((r->kind & ~a) != 0 && !(r->kind & a & EEL_ATTR_COPY)) continue;
      if (a & ~r->select_allowed) continue;
      if (pass == 0 ? !(r->amode_count && has_amode(r, amode)) : r->amode_count != 0) continue;
      int16_t n = amode;
      if (amode_zero_missing(amode) && (r->kind & a & EEL_ATTR_COPY) && r->amode_count) {
        n = static_cast<int16_t>(r->amode_numbers[0]);
        for (uint16_t i = 0; i < r->amode_count; ++i) {
          EelAmode *x = eel_amode_by_number(static_cast<int16_t>(r->amode_numbers[i]));
          if (x && x->mappings && x->mappings->kind == EEL_KIND_SPACE) {
            n = x->number;
            break;
          }
        }
      }
      EelAmode *am = eel_amode_by_number(n);
      if (!am) continue;
      scratch = *r;
      // The found rule stays as it is and can place more sections; the parent link tells make_rule
      // where to file the new one.
      scratch.parent = r;
      if (!r->amode_count) use_amode(&scratch, n);
      scratch.kind = merged_kind(a, r);
      if (!choose_block(&scratch, am, address, r->sec_segm)) continue;
      a = scratch.kind;
      return &scratch;
    }
  }
  return nullptr;
}

// The amode a cluster takes for a section of amode 0 when there is no amode 0.
EelAmode *cluster_amode(const EelCluster *c) {
  // Without amodes of its own, the cluster takes the first amode with a clause straight to a space
  // that starts on the same chip, at the same offset, as the cluster's first memory clause.
  if (c->amode_count) return eel_cluster_largest_amode(c);
  uint32_t offset = 0, size = 0, total = 0;
  EelMapping *memory = eel_cluster_mappings(c);
  EelChip *chip = memory ? eel_map_chip_position(memory, &offset, &size, &total) : nullptr;
  for (EelAmode *a = eel_first_amode(); a; a = a->next) {
    for (EelMapping *m = a->mappings; m; m = m->next) {
      if (m->kind != EEL_KIND_SPACE) continue;
      uint32_t o = 0, s = 0, t = 0;
      if (eel_map_chip_position(m, &o, &s, &t) == chip && o == offset) return a;
    }
  }
  return nullptr;
}

EelSectionRule *by_amode(int16_t amode, uint16_t a, const EXPR_N *address) {
  bool any = amode_zero_missing(amode);
  // Clusters that list the amode are tried first, then every cluster. The first round compares
  // with the number asked for, even when any amode will do.
  for (int mode = 0; mode < 2; ++mode) {
    for (EelAmode *am = eel_first_amode(); am; am = am->next) {
      if (!any && am->number != amode) continue;
      for (EelCluster *c = eel_model().layout; c; c = c->next) {
        if (c->kind != EEL_ENTRY_CLUSTER) continue;
        // A section without an address needs a cluster that has all its attributes. For an
        // absolute section the address decides instead, through choose_block.
        if (!address && (c->attributes & a) != a) continue;
        if (mode == 0) {
          bool listed = false;
          for (uint16_t i = 0; i < c->amode_count; ++i)
            listed = listed || c->amodes[i] == static_cast<uint16_t>(amode);
          if (!listed) continue;
        }
        EelAmode *use = any ? cluster_amode(c) : am;
        if (!use) continue;
        EelSectionRule *fresh = &scratch;
        *fresh = EelSectionRule{};
        // Starts from a blank rule that allows every attribute; the order 32767 is also what
        // eel_rule_order gives for no rule.
        fresh->select_allowed = 0xFFFF;
        fresh->allowed = 0xFFFF;
        fresh->page = fresh->length = fresh->address = eel_number_empty();
        fresh->order = 32767;
        fresh->sec_segm = c;
        if (!choose_block(fresh, use, address, c)) continue;
        use_amode(fresh, use->number);
        fresh->kind = a;
        return fresh;
      }
    }
  }
  return nullptr;
}

// Makes a rule of the scratch and files it behind its parent.
EelSectionRule *make_rule(uint16_t kind) {
  EelSectionRule *r = eel_rule_new();
  *r = scratch;
  // The group text and the amode list are duplicated so that the new rule shares neither with its
  // parent nor with the scratch. The extra element keeps the request above zero bytes for an empty
  // list.
  r->group = scratch.group ? strbuf_dup(scratch.group) : nullptr;
  r->condition = nullptr;
  auto *numbers =
      static_cast<uint16_t *>(eel_arena_alloc(sizeof(uint16_t) * (scratch.amode_count + 1u)));
  for (uint16_t i = 0; i < scratch.amode_count; ++i) numbers[i] = scratch.amode_numbers[i];
  r->amode_numbers = numbers;
  // The made flag keeps by_attributes from choosing this rule for other sections, and clearing the
  // first flag keeps it from starting a second group.
  r->flags = (r->flags | EEL_RULE_MADE) & ~uint32_t{EEL_RULE_FIRST};
  r->kind = kind;
  if (scratch.parent) {
    // Each new rule goes directly behind its parent, so later ones stand before earlier ones: P,
    // then P A, then P B A.
    r->next = scratch.parent->next;
    scratch.parent->next = r;
  } else {
    r->next = eel_model().rules;
    eel_model().rules = r;
  }
  return r;
}

EelSectionRule *match(const char *name, int16_t amode, uint16_t a, const EXPR_N *address) {
  // The counter separates the outermost call from the relaxing ones below it; only the outermost
  // sets saved_copy, makes rules and looks for a copy rule.
  if (++call_depth == 1) saved_copy = a & EEL_ATTR_COPY;
  EelSectionRule *found = name ? by_name(name, amode, a) : nullptr;
  if (!found) found = by_attributes(amode, a, address);
  if (!found) found = by_amode(amode, a, address);
  // The section's own attributes decide about a copy rule when the match
  // needed relaxing; the relaxed ones are the made rule's kind.
  uint16_t copy_test = a;
  if (!found) {
    uint16_t relaxed = eel_relax_attributes(a);
    // The recursion ends when relaxing changes nothing, at the latest when no attribute is left,
    // since 0 relaxes to 0.
    if (relaxed != a) {
      found = match(name, amode, relaxed, address);
      if (found) a = found->kind;
    }
  }
  --call_depth;
  if (!found) return nullptr;
  // This must come before the copy search below, which fills the scratch again and would destroy a
  // result still kept there.
  if (call_depth == 0 && found == &scratch) found = make_rule(a);
  if (address && name && found != &scratch) found->name = eel_arena_strdup(name);
  if (call_depth == 0 && (copy_test & EEL_ATTR_I)) {
    // The copy is looked up with amode 0 and no address, as a new outermost match with its own
    // saved_copy.
    uint16_t copy =
        static_cast<uint16_t>((a & ~(0x0001 | 0x0004 | 0x0010 | 0x0040 | 0x0800)) | 0x0102);
    found->copy_rule = match(name, 0, copy, nullptr);
  }
  return found;
}

const MapPosition *space_position(const EelSectionRule *r) { return &r->space_position; }

}  // namespace

uint16_t eel_relax_attributes(uint16_t a) {
  if ((a & 0x0020) && eel_process_total() == 1) return static_cast<uint16_t>(a & ~0x0020);
  if (a & 0x7000) return static_cast<uint16_t>(a & ~0x7000);
  if (a & EEL_ATTR_F) return static_cast<uint16_t>(a & ~EEL_ATTR_F);
  if (a & EEL_ATTR_B) return static_cast<uint16_t>(a & ~EEL_ATTR_B);
  if (a & EEL_ATTR_I) return static_cast<uint16_t>(a & ~EEL_ATTR_I);
  if ((a & EEL_ATTR_X) && !(a & EEL_ATTR_W)) return EEL_ATTR_R;
  if (a & EEL_ATTR_X) return EEL_ATTR_W;
  if (a & EEL_ATTR_COPY) return EEL_ATTR_R;
  return (a & EEL_ATTR_R) ? EEL_ATTR_W : 0;
}

EelSectionRule *eel_match_section(const char *name, int16_t amode, uint16_t attributes,
                                  const EXPR_N *address) {
  try {
    return match(name, amode, attributes, address);
  } catch (const EelFatal &) {
    // The exception skips the decrements in match. Without this reset the next call would not
    // count as outermost, and its scratch result would be returned without becoming a rule.
    call_depth = 0;
    return nullptr;
  }
}

void eel_rule_rematch(EelSectionRule *rule) {
  // A rule without amodes is tried with amode 0. Each amode that yields a block overwrites the
  // result of the one before, so the last that fits stays.
  uint16_t count = rule->amode_count ? rule->amode_count : 1;
  for (uint16_t i = 0; i < count; ++i) {
    int16_t n = rule->amode_count ? static_cast<int16_t>(rule->amode_numbers[i]) : 0;
    EelAmode *am = eel_amode_by_number(n);
    if (!am) continue;
    scratch = *rule;
    scratch.kind = static_cast<uint16_t>(rule->allowed & (rule->required | rule->kind));
    if (choose_block(&scratch, am, nullptr, rule->sec_segm)) write_back(rule, scratch);
  }
}

EelSectionRule *eel_first_rule() { return eel_model().rules; }
EelSectionRule *eel_rule_next(const EelSectionRule *rule) { return rule ? rule->next : nullptr; }

int eel_rule_class(const EelSectionRule *r) {
  // The order of the tests decides when several flags are set. A label, which has none of the
  // tested kinds, gives 0.
  if (!(r->flags & EEL_RULE_NOT_SECTION)) return 1;
  if (r->flags & EEL_RULE_FIXED) return 3;
  if (r->flags & EEL_RULE_GAP) return 2;
  if (r->flags & EEL_RULE_RESERVED_AT) return 4;
  if (r->flags & EEL_RULE_ASSERT) return 5;
  if (r->flags & EEL_RULE_GROUP_START) return 6;
  if (r->flags & EEL_RULE_GROUP_END) return 8;
  return 0;
}

const char *eel_rule_name(const EelSectionRule *r) { return r->name; }
uint16_t eel_rule_attributes(const EelSectionRule *r) { return r->kind; }
uint16_t eel_rule_order(const EelSectionRule *r) { return r ? r->order : 32767; }
int eel_rule_starts_group(const EelSectionRule *r) { return (r->flags & EEL_RULE_FIRST) ? 1 : 0; }
int eel_rule_is_overlay(const EelSectionRule *r) {
  return r && (r->flags & EEL_RULE_OVERLAY) ? 1 : 0;
}
uint32_t eel_rule_odd(const EelSectionRule *r) { return r ? r->odd : 0; }
StrBuf *eel_rule_group(const EelSectionRule *r) {
  // Returns a duplicate, which belongs to the caller and not to the rule.
  return r && r->group ? strbuf_dup(r->group) : nullptr;
}

EXPR_N *eel_rule_expr(const EelSectionRule *r) {
  // Returns a new expression in both cases: a copy of the assert condition, or a node holding the
  // rule's length.
  if (r->condition) return i3e_expr_copy(r->condition);
  EXPR_N *n = i3e_node_alloc();
  *n = r->length;
  return n;
}

EXPR_N *eel_rule_address(const EelSectionRule *r) {
  rule_number = r->address;
  return &rule_number;
}

uint16_t eel_rule_align_log2(const EelSectionRule *r) { return r->align & 0xFF; }

EelAmode *eel_rule_amode(const EelSectionRule *r) {
  // Prefers the amode chosen by the match; before a match the first listed one stands in.
  if (r->amode) return r->amode;
  return r->amode_count ? eel_amode_by_number(static_cast<int16_t>(r->amode_numbers[0])) : nullptr;
}

int16_t eel_rule_amode_mau(const EelSectionRule *r) { return eel_amode_mau(eel_rule_amode(r)); }
EelSpace *eel_rule_space(const EelSectionRule *r) { return r->space; }
uint16_t eel_rule_space_index(const EelSectionRule *r) {
  return r && r->space ? r->space->index : 0;
}
EelCluster *eel_rule_cluster(const EelSectionRule *r) { return r->sec_segm; }
EelMapping *eel_rule_block(const EelSectionRule *r) { return r->block; }
EelSectionRule *eel_rule_copy_rule(const EelSectionRule *r) { return r->copy_rule; }
int32_t eel_rule_space_mau(const EelSectionRule *r) { return r->space_position.lower_mau; }
int32_t eel_rule_bus_mau(const EelSectionRule *r) { return r->bus_position.lower_mau; }

EXPR_N *eel_rule_space_origin(const EelSectionRule *r) {
  rule_number = space_position(r)->dst;
  return &rule_number;
}

EXPR_N *eel_rule_amode_origin(const EelSectionRule *r) {
  rule_number = space_position(r)->src;
  return &rule_number;
}

EXPR_N *eel_rule_bus_origin(const EelSectionRule *r) {
  // Takes two steps: the origin in the space, then that address translated down to the bus.
  rule_number = r->space_position.dst;
  eel_position_translate(r->bus_position, &rule_number, 0);
  return &rule_number;
}

uint32_t eel_rule_to_space(const EelSectionRule *r, uint32_t offset, EXPR_N *address) {
  return eel_position_translate(r->space_position, address, offset);
}

uint32_t eel_rule_to_bus(const EelSectionRule *r, uint32_t offset, EXPR_N *address) {
  return eel_position_translate(r->bus_position, address, offset);
}

uint32_t eel_rule_to_space_ceil(const EelSectionRule *r, uint32_t offset, EXPR_N *address) {
  return eel_position_translate(eel_position_inverse(r->space_position), address, offset);
}

uint32_t eel_rule_from_bus(const EelSectionRule *r, uint32_t offset, EXPR_N *address) {
  return eel_position_translate(eel_position_inverse(r->bus_position), address, offset);
}

uint32_t eel_rule_space_scale(const EelSectionRule *r, uint32_t offset, EXPR_N *value) {
  if (value)
    *value = eel_scale(*value, r->space_position.upper_mau, r->space_position.lower_mau, &offset);
  return offset;
}

uint32_t eel_rule_space_scale_ceil(const EelSectionRule *r, uint32_t offset, EXPR_N *value) {
  MapPosition inverse = eel_position_inverse(r->space_position);
  if (value) *value = eel_scale(*value, inverse.upper_mau, inverse.lower_mau, &offset);
  return offset;
}

uint32_t eel_rule_bus_scale(const EelSectionRule *r, uint32_t offset, EXPR_N *value) {
  // Goes in one step from the upper mau of the space position to the lower mau of the bus
  // position. Without a value the offset comes back unchanged.
  if (value)
    *value = eel_scale(*value, r->space_position.upper_mau, r->bus_position.lower_mau, &offset);
  return offset;
}

uint32_t eel_rule_bus_unscale(const EelSectionRule *r, uint32_t offset, EXPR_N *value) {
  if (value)
    *value = eel_scale(*value, r->bus_position.lower_mau, r->space_position.upper_mau, &offset);
  return offset;
}

EXPR_N *eel_rule_uniform_extent(const EelSectionRule *r) {
  EelAmode *amode = eel_rule_amode(r);
  if (!amode) return nullptr;
  // Adds up sizes and gaps until a clause reaches chips with other letters than the first resolved
  // ones. Clauses at 0 and 0x200, each 0x100 long on like chips, give 0x100 + 0x100 + 0x100 =
  // 0x300. Clauses without resolved chips are counted without the test.
  EXPR_N extent = eel_number(0);
  bool fixed = false;
  uint16_t letters = 0;
  const EelMapping *previous = nullptr;
  for (const EelMapping *m = amode->mappings; m; m = m->next) {
    const EelMapping *bottom = eel_map_bottom(m);
    bool chips = bottom && bottom->kind == EEL_KIND_CHIPS && (bottom->flags & EEL_MAP_RESOLVED);
    if (chips) {
      uint16_t l = static_cast<const EelChip *>(bottom->target)->letters;
      if (!fixed) {
        fixed = true;
        letters = l;
      } else if (l != letters) {
        break;
      }
    }
    if (previous) {
      EXPR_N previous_end = eel_add(previous->src, previous->size);
      if (eel_less(previous_end, m->src)) extent = eel_add(extent, eel_sub(m->src, previous_end));
    }
    extent = eel_add(extent, m->size);
    previous = m;
  }
  rule_number = extent;
  return &rule_number;
}

int eel_rule_reserve_length(const EelSectionRule *r, uint32_t *out) {
  if (!(r->kind & (EEL_ATTR_STACK | EEL_ATTR_HEAP | EEL_ATTR_RESERVED))) return 0;
  // The length of a stack or heap comes from the remembered rule if by_name passed one over,
  // otherwise from the rule itself.
  if ((r->kind & EEL_ATTR_HEAP) && heap_rule) r = heap_rule;
  if ((r->kind & EEL_ATTR_STACK) && stack_rule) r = stack_rule;
  if (!eel_number_given(r->length)) return 0;
  if (out) *out = i3e_num_to_u32(&r->length);
  return (r->flags & EEL_RULE_NO_LENGTH) ? 2 : 1;
}

int eel_rule_reserve_page(const EelSectionRule *r, uint32_t *out) {
  if (!(r->kind & (EEL_ATTR_STACK | EEL_ATTR_HEAP | EEL_ATTR_RESERVED))) return 0;
  if (out) *out = eel_number_given(r->page) ? i3e_num_to_u32(&r->page) : 0;
  return 1;
}

void eel_section_reset() {
  // Drops the remembered rules, so that a later read cannot take a length from an earlier
  // description.
  stack_rule = heap_rule = nullptr;
  call_depth = 0;
}
