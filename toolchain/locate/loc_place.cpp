// Placement of one section: candidate, window, size and alignment, then first
// fit over the cluster's physical ranges and the occupancy of their areas.
#include "loc_place.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "loc_group.h"
#include "loc_match.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "loc_state.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// Where loc_fit_in_area's walk over an area's regions may begin: the last
// region it saw that starts before its candidate. A search of a filling area
// from its first region for every candidate grows with the square of the
// placed sections. The hint holds while the area's list keeps its head and no
// region was removed since it was taken (new regions keep the order).
struct FitHint {
  const RegionNode *head = nullptr;
  RegionNode *node = nullptr;
  uint64_t removals = 0;
};
FitHint g_fit_hint;
// Counts the regions removed from any list.
uint64_t g_region_removals = 1;

}  // namespace

namespace {

constexpr uint16_t kNoOrder = 32767;

// Per-cluster state.
MauPosition g_ordered_end{}, g_highest_end{}, g_group_base{};
// State across clusters.
MauPosition g_floor{};
int32_t g_previous_order = 0, g_previous_amode = 0;
bool g_group_pending = false;
MauPosition g_group_start{};
bool g_displacing = false;

// Where an address mode reaches inside one chip: [start, end) in chip units.
struct AmodeWindow {
  uint32_t chip;
  uint32_t start;
  uint32_t end;
};
// Per amode number, its windows sorted by chip, start and end; built when the
// amode's first section is placed.
std::map<int, std::vector<AmodeWindow>> g_windows;
// The absolute window end of an amode whose first mapping has an alignment.
std::map<int, MauPosition> g_absolute_window_end;

uint32_t chip_index_of(const EelChip *chip) {
  auto &chips = loc_chip_table();
  for (size_t i = 0; i < chips.size(); ++i)
    if (chips[i].chip == chip) return static_cast<uint32_t>(i);
  return static_cast<uint32_t>(chips.size());
}

uint32_t ceil_div(uint32_t a, uint32_t b) { return b ? (a + b - 1) / b : a; }

int32_t rule_amode_mau(const LocSection *s) {
  int32_t a = s->rule ? eel_rule_amode_mau(s->rule) : 0;
  return a > 0 ? a : (s->mau > 0 ? s->mau : 8);
}

int32_t space_mau(const LocSection *s) {
  int32_t u = s->rule ? eel_rule_space_mau(s->rule) : 0;
  return u > 0 ? u : rule_amode_mau(s);
}

bool is_free(const RegionNode *n) {
  return n->kind == LOC_REGION_FREE || n->kind == LOC_REGION_HELD;
}

RegionNode *new_node(const RegionNode &from) {
  auto *n = new RegionNode(from);
  return n;
}

uint64_t number_value(const EXPR_N &n) { return eel_number_given(n) ? i3e_num_get(&n) : 0; }

// Whole MAUs of a position as a number plus a base.
EXPR_N absolute_of(MauPosition p, const EXPR_N &base) { return eel_add(eel_number(p.whole), base); }

// Converts a field of the alignment request from section units (width w) to
// space units (width u).
MauPosition to_space_units(uint32_t value, int32_t w, int32_t u) {
  if (w == u || w <= 0 || u <= 0) return loc_pos(value);
  if (w < u) {
    uint32_t ratio = static_cast<uint32_t>(u / w);
    uint32_t rest = value % ratio;
    int shift = static_cast<int>(loc_log2_or_zero(static_cast<uint64_t>(u)));
    return loc_pos(value / ratio, loc_fraction_of_bits(rest * static_cast<uint32_t>(w), shift));
  }
  return loc_pos(value * static_cast<uint32_t>(w / u));
}

// A count of the rule's amode units in space units. The engine leaves the
// remainder counted in amode units, not in bits: it becomes the bits of the
// fraction (a byte-addressed amode on a 16-bit space: 3 bytes are 1.5 MAUs).
MauPosition amode_to_space(const LocSection *s, EXPR_N value) {
  uint32_t rest = eel_rule_space_scale(s->rule, 0, &value);
  int shift = loc_space_shift(s);
  uint32_t bits = rest * static_cast<uint32_t>(rule_amode_mau(s));
  return loc_pos(i3e_num_to_u32(&value), shift > 0 ? loc_fraction_of_bits(bits, shift) : 0);
}

// Memory compatibility of chip attributes c with a section.
bool compatible(uint16_t c, const LocSection *s, uint16_t mode) {
  if (mode & LOC_MODE_ABSOLUTE) return true;
  if (s->rule && eel_rule_class(s->rule) == 5) return true;
  // A gap only keeps memory free: any memory will do.
  if (s->flags & LOC_SF_GAP) return true;
  if ((s->attributes & LOC_SA_WRITE) && !(c & LOC_SA_WRITE)) return false;
  if ((s->attributes & LOC_SA_READ_ONLY) && !(c & LOC_SA_READ_ONLY)) return false;
  return true;
}

// The section's address mode: its own amode number when the description has
// it (a virtual space's block section lies in the target amode), else its rule's.
EelAmode *section_amode(const LocSection *s) {
  if (EelAmode *own = eel_amode_by_number(s->amode)) return own;
  return s->rule ? eel_rule_amode(s->rule) : nullptr;
}

// The page of the section: its amode's first mapping's page and its page
// limit, the smaller of the non-zero ones.
uint32_t section_page(const LocSection *s) {
  uint32_t page = s->page_limit;
  EelAmode *amode = s->rule ? eel_rule_amode(s->rule) : nullptr;
  if (EelMapping *m = eel_amode_mappings(amode)) {
    EXPR_N p = eel_number(0);
    eel_map_page(&p, m);
    uint32_t mp = i3e_num_to_u32(&p);
    if (mp && (page == 0 || mp < page)) page = mp;
  }
  return page;
}

// The end of the last mapping of the amode in memory compatible with the
// section, relative to the cluster's base; 0 when none.
MauPosition window_end(const LocSection *s, uint16_t mode, const PlaceCursor *cursor) {
  EelAmode *amode = section_amode(s);
  const EelMapping *kept = nullptr;
  for (EelMapping *m = eel_amode_mappings(amode); m; m = eel_map_next(m)) {
    if (eel_map_kind(m) == EEL_KIND_AMODE_ALIGNED) {
      auto recorded = g_absolute_window_end.find(eel_amode_number(amode));
      if (recorded != g_absolute_window_end.end()) return recorded->second;
      kept = m;
      continue;
    }
    EelMapping *bottom = eel_map_bottom(m);
    EelChip *chip = bottom && bottom->kind == EEL_KIND_CHIPS && (bottom->flags & EEL_MAP_RESOLVED)
                        ? static_cast<EelChip *>(bottom->target)
                        : nullptr;
    if (chip && compatible(eel_chip_attributes(chip), s, mode)) kept = m;
  }
  if (!kept) return loc_pos(0);
  // The accessors answer in one static number: copy each before the next call.
  EXPR_N kept_start = *eel_map_start(kept);
  EXPR_N kept_size = *eel_map_size(kept);
  EXPR_N end = eel_add(kept_start, kept_size);
  MauPosition scaled_end = amode_to_space(s, end);
  EXPR_N origin = eel_number(0);
  eel_rule_to_space(s->rule, 0, &origin);
  end = eel_add(eel_number(scaled_end.whole), origin);
  EXPR_N relative = eel_sub(end, cursor->base);
  if (eel_less(end, cursor->base)) return loc_pos(0);
  return loc_pos(i3e_num_to_u32(&relative), scaled_end.fraction);
}

const char *display_name(const LocSection *s) {
  return s->name && *s->name && s->name[0] != ' ' ? s->name : nullptr;
}

// The section's text in E215 for a nameless section.
std::string e215_name(const LocSection *s) {
  if (display_name(s)) return s->name;
  if (s->flags & LOC_SF_ABSOLUTE) {
    char text[64];
    std::snprintf(text, sizeof text, "absolute section at address: 0x%llx",
                  static_cast<unsigned long long>(number_value(s->addresses[0])));
    return text;
  }
  return "-";
}

const char *amode_name_of(const LocSection *s) {
  EelAmode *amode = s->rule ? eel_rule_amode(s->rule) : nullptr;
  const char *name = amode ? eel_amode_name(amode) : nullptr;
  return name && *name ? name : "-";
}

// Usability of a region for the section being placed.
bool usable(const RegionNode *n, int32_t kind, uint16_t mode, const LocSection *s,
            const PtrVec *hides) {
  if (is_free(n)) return true;
  if (kind == LOC_OCCUPANT_GAP) return true;
  if (n->kind == LOC_REGION_END) return false;
  if (n->kind == LOC_OCCUPANT_RESERVED && (mode & LOC_MODE_ABSOLUTE)) return true;
  if (!hides || !n->marks)
    return n->occupant && (n->occupant->flags & LOC_SF_SHARED_COPY) &&
           (s->flags & LOC_SF_SHARED_COPY);
  return loc_hide_compatible(n->marks, hides) != 0;
}

// Removes the nodes after `node` that start before `end`; the state of the
// region at `end` is returned in `tail`.
void swallow(RegionNode *node, MauPosition end, RegionNode *tail) {
  while (node->next && node->next->kind != LOC_REGION_END && loc_pos_less(node->next->start, end)) {
    RegionNode *gone = node->next;
    *tail = *gone;
    node->next = gone->next;
    delete gone;
    ++g_region_removals;
  }
}

// Marks [start, end) of a list with an occupant (the chips' occupancy).
void mark_list(RegionNode *list, MauPosition start, MauPosition end, int32_t kind, uint16_t mode,
               MauPosition alignment, LocSection *section, uint16_t amode) {
  RegionNode *place = nullptr;
  for (RegionNode *n = list; n && !loc_pos_less(start, n->start); n = n->next) place = n;
  if (!place || place->kind == LOC_REGION_END) return;
  RegionNode former = *place;
  RegionNode *node;
  if (loc_pos_equal(place->start, start)) {
    node = place;
  } else {
    node = new_node(*place);
    node->start = start;
    node->next = place->next;
    place->next = node;
  }
  swallow(node, end, &former);
  node->kind = kind;
  node->mode = mode;
  node->alignment = alignment;
  node->occupant = section;
  node->amode = amode;
  node->holder = nullptr;
  if (!node->next || !loc_pos_equal(node->next->start, end)) {
    RegionNode *after = new_node(former);
    after->start = end;
    after->next = node->next;
    node->next = after;
  }
}

int32_t occupant_kind(const LocSection *s) {
  if (s->flags & LOC_SF_GAP) return LOC_OCCUPANT_GAP;
  if (s->rule && eel_rule_class(s->rule) == 4) return LOC_OCCUPANT_RESERVED;
  return LOC_OCCUPANT_ORDINARY;
}

uint16_t mode_bits(const LocSection *s) {
  uint16_t m = 0;
  if (s->flags & LOC_SF_EXTENSIBLE) m |= LOC_MODE_EXTENSIBLE;
  if (s->flags & LOC_SF_ABSOLUTE) m |= LOC_MODE_ABSOLUTE;
  if (s->flags & LOC_SF_PLACED) m |= LOC_MODE_PLACED_BEFORE;
  return m;
}

// Converts a position between cluster units and the units of a range's area.
// A range's scale is a power of two: positions are shifted as 64-bit fixed
// point values, so that a memory wider than the space's MAU keeps the low
// bits of a cluster position as a fraction of its own MAU.
uint64_t wide_of(MauPosition p) { return (uint64_t{p.whole} << 32) | p.fraction; }
MauPosition position_of(uint64_t v) {
  return {static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)};
}
MauPosition scaled(MauPosition p, int32_t scale) {
  uint64_t v = wide_of(p);
  if (scale > 0) return position_of(scale >= 32 ? 0 : v << scale);
  if (scale < 0) return position_of(-scale >= 64 ? 0 : v >> -scale);
  return p;
}
MauPosition to_area(const PhysicalRange *r, MauPosition p) {
  return loc_pos_add(scaled(loc_pos_sub(p, r->start), r->scale), loc_pos(r->area_offset));
}
MauPosition size_to_area(const PhysicalRange *r, MauPosition p) { return scaled(p, r->scale); }
MauPosition from_area(const PhysicalRange *r, MauPosition p) {
  return loc_pos_add(r->start, scaled(loc_pos_sub(p, loc_pos(r->area_offset)), -r->scale));
}
MauPosition size_from_area(const PhysicalRange *r, MauPosition p) { return scaled(p, -r->scale); }

// The free memory at the start of a range (in cluster units), and whether the
// range is free to its end.
MauPosition free_at_start(const PhysicalRange *r, bool *whole_range) {
  *whole_range = false;
  // A range without memory (no lane-group area qualified) holds nothing.
  if (r->area >= loc_area_table().size()) return loc_pos(0);
  MemoryArea &area = loc_area_table()[r->area];
  MauPosition start = loc_pos(r->area_offset), end = loc_pos(r->area_offset + r->area_length);
  MauPosition reach = start;
  RegionNode *n = area.occupancy;
  while (n && n->next && !loc_pos_less(start, n->next->start)) n = n->next;
  for (; n && n->kind != LOC_REGION_END; n = n->next) {
    if (!is_free(n)) break;
    reach = n->next ? n->next->start : end;
  }
  if (loc_pos_less(end, reach)) reach = end;
  *whole_range = !loc_pos_less(reach, end);
  return size_from_area(r, loc_pos_sub(reach, start));
}

// How far free memory continues after a range into the ranges that follow it
// without a gap and with a shared read or write bit.
MauPosition continuation_room(const PhysicalRange *r) {
  MauPosition room = loc_pos(0);
  for (const PhysicalRange *p = r, *q = r->next; q; p = q, q = q->next) {
    if (!loc_pos_equal(q->start, p->end)) break;
    if (!(q->chip_attributes & p->chip_attributes & (LOC_SA_WRITE | LOC_SA_READ_ONLY))) break;
    bool whole = false;
    room = loc_pos_add(room, free_at_start(q, &whole));
    if (!whole) break;
  }
  return room;
}

void store_placement(LocSection *s, MauPosition position, const PlaceCursor *cursor) {
  int shift = loc_space_shift(s);
  for (uint32_t i = 0; i < s->processes; ++i) {
    s->placements[i] = position;
    s->addresses[i] = absolute_of(position, cursor->base);
    s->subunits[i] = shift > 0 ? static_cast<uint16_t>(position.fraction >> (32 - shift)) : 0;
  }
}

// The windows of the section's amode: built once per amode.
const std::vector<AmodeWindow> *amode_windows(const LocSection *s, const PlaceCursor *cursor) {
  EelAmode *amode = section_amode(s);
  if (!amode) return nullptr;
  int number = eel_amode_number(amode);
  auto found = g_windows.find(number);
  if (found != g_windows.end()) return &found->second;
  std::vector<AmodeWindow> &list = g_windows[number];
  EelMapping *first = eel_amode_mappings(amode);
  if ((s->flags & LOC_SF_ABSOLUTE) && first && eel_map_kind(first) == EEL_KIND_AMODE_ALIGNED &&
      eel_number_given(s->addresses[0])) {
    // The aligned block around the fixed address, through the target amode.
    uint64_t size = number_value(*eel_map_size(first));
    uint64_t address = number_value(s->addresses[0]);
    uint64_t block = size ? address / size * size : address;
    EelAmode *target = eel_map_target_amode(first);
    for (EelMapping *m = eel_amode_mappings(target); m; m = eel_map_next(m)) {
      EXPR_N at = eel_number(block);
      if (!eel_map_contains(m, &at)) continue;
      EelChip *chip = eel_chip_at(&at, m);
      if (!chip) continue;
      uint32_t offset = static_cast<uint32_t>(number_value(at));
      list.push_back({chip_index_of(chip), offset, offset + static_cast<uint32_t>(size)});
    }
    EXPR_N last = eel_number(block + (size ? size : 1));
    if (!eel_less(last, cursor->base)) {
      EXPR_N relative = eel_sub(last, cursor->base);
      g_absolute_window_end[number] = loc_pos(i3e_num_to_u32(&relative));
    }
  } else {
    for (EelMapping *m = first; m; m = eel_map_next(m)) {
      if (eel_map_kind(m) == EEL_KIND_AMODE_ALIGNED) {
        PhysicalRange *r = cursor->ranges;
        auto &areas = loc_area_table();
        if (!r || r->area >= areas.size() || areas[r->area].chips.empty()) continue;
        uint32_t start = static_cast<uint32_t>(number_value(*eel_map_start(m)));
        uint32_t size = static_cast<uint32_t>(number_value(*eel_map_size(m)));
        list.push_back({areas[r->area].chips[0].chip, start, start + size});
        continue;
      }
      if (loc_on_lane_bus(m)) {
        // Lanes side by side: a MAU of the lanes together is an address of
        // the first chip of the lane-group area; the window is where the
        // mapping's image lies in the space's mapping onto the lanes.
        auto &areas = loc_area_table();
        uint32_t lanes = loc_lane_area_of(m);
        if (lanes >= areas.size() || areas[lanes].chips.empty()) continue;
        const ChipReference &first_chip = areas[lanes].chips[0];
        EXPR_N size = eel_rescale(*eel_map_size(m), eel_map_mau(m), m->target_mau);
        uint64_t start = 0;
        if (eel_map_kind(m) == EEL_KIND_SPACE && m->lower) {
          EXPR_N dst = *eel_map_dst(m);
          EXPR_N from = *eel_map_start(m->lower);
          if (eel_number_given(dst) && !eel_less(dst, from))
            start = number_value(eel_sub(dst, from));
        }
        // A space narrower or wider than the lanes together counts in the
        // lanes' MAUs: the window takes every lane address it touches.
        int32_t mau = m->target_mau;
        uint64_t low = loc_lane_units(start, mau, areas[lanes], false);
        uint64_t high = loc_lane_units(start + number_value(size), mau, areas[lanes], true);
        uint32_t begin = first_chip.offset + static_cast<uint32_t>(low);
        list.push_back({first_chip.chip, begin, first_chip.offset + static_cast<uint32_t>(high)});
        continue;
      }
      uint32_t offset = 0, length = 0, total = 0;
      EelChip *chip = eel_map_chip_position(m, &offset, &length, &total);
      if (chip) list.push_back({chip_index_of(chip), offset, offset + length});
    }
  }
  std::sort(list.begin(), list.end(), [](const AmodeWindow &a, const AmodeWindow &b) {
    if (a.chip != b.chip) return a.chip < b.chip;
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
  });
  return &list;
}

// Puts the candidate into a window of the area's first chip: 0 as it was,
// 1 moved up to a window's start, -1 no window holds it.
int into_window(const std::vector<AmodeWindow> *windows, const MemoryArea &area,
                MauPosition *candidate, bool zero, uint32_t *window_end) {
  *window_end = 0xFFFFFFFFu;
  if (!windows || windows->empty() || area.chips.empty()) return 0;
  uint32_t chip = area.chips[0].chip, offset = area.chips[0].offset;
  for (const AmodeWindow &w : *windows) {
    if (w.chip != chip || w.end < offset) continue;
    uint32_t start = w.start > offset ? w.start - offset : 0, end = w.end - offset;
    if (candidate->whole < end || (zero && candidate->whole == end)) {
      *window_end = end;
      if (candidate->whole < start) {
        *candidate = loc_pos(start);
        return 1;
      }
      return 0;
    }
  }
  return -1;
}

}  // namespace

PhysicalRange *&loc_last_ranges() {
  static PhysicalRange *ranges = nullptr;
  return ranges;
}

void loc_place_cluster_begins() { g_ordered_end = g_highest_end = g_group_base = loc_pos(0); }

void loc_place_reset() {
  loc_place_cluster_begins();
  g_floor = loc_pos(0);
  g_previous_order = g_previous_amode = 0;
  g_group_pending = false;
  g_displacing = false;
  g_windows.clear();
  g_absolute_window_end.clear();
}

int16_t loc_space_shift(const LocSection *s) {
  int32_t u = s && s->rule ? eel_rule_space_mau(s->rule) : 0;
  if (u <= 0) return -1;
  return static_cast<int16_t>(loc_log2_or_zero(static_cast<uint64_t>(u)));
}

StrBuf *loc_section_text(const LocSection *s) {
  StrBuf *text = strbuf_from_cstr((s->flags & LOC_SF_ROM_COPY) ? "initialization data of section "
                                                               : "section ");
  strbuf_append_cstr(text, s->name && *s->name ? s->name : "-");
  return text;
}

MauPosition loc_section_size(LocSection *s) {
  uint32_t length = s->length;
  int32_t a = rule_amode_mau(s), w = s->mau > 0 ? s->mau : a;
  uint32_t units = a < w ? length * ceil_div(static_cast<uint32_t>(w), static_cast<uint32_t>(a))
                         : length / ceil_div(static_cast<uint32_t>(a), static_cast<uint32_t>(w));
  if (!s->rule) return loc_pos(units);
  return amode_to_space(s, eel_number(units));
}

void loc_occupy(uint32_t area, MauPosition position, MauPosition size, MauPosition alignment,
                int32_t kind, uint16_t mode, LocSection *section) {
  MemoryArea &a = loc_area_table()[area];
  auto &chips = loc_chip_table();
  if (size.whole == 0 && size.fraction == 0) return;
  for (size_t i = a.chips.size(); i-- > 0;) {
    const ChipReference &ref = a.chips[i];
    if (ref.chip >= chips.size()) continue;
    MauPosition start = loc_pos_add(position, loc_pos(ref.offset));
    mark_list(chips[ref.chip].occupancy, start, loc_pos_add(start, size), kind, mode, alignment,
              section, section ? static_cast<uint16_t>(section->amode) : 0);
  }
}

void loc_refresh_area(uint32_t area) {
  auto &areas = loc_area_table();
  if (area >= areas.size()) return;
  MemoryArea &a = areas[area];
  auto &chips = loc_chip_table();
  for (size_t i = a.chips.size(); i-- > 0;) {
    const ChipReference &ref = a.chips[i];
    if (ref.chip >= chips.size()) continue;
    for (RegionNode *c = chips[ref.chip].occupancy; c && c->kind != LOC_REGION_END; c = c->next) {
      if (is_free(c) || !c->next) continue;
      if (loc_pos_less(c->next->start, loc_pos(ref.offset))) continue;
      MauPosition start = loc_pos_less(c->start, loc_pos(ref.offset))
                              ? loc_pos(0)
                              : loc_pos_sub(c->start, loc_pos(ref.offset));
      MauPosition end = loc_pos_sub(c->next->start, loc_pos(ref.offset));
      // Only the free parts of the area take the chip's occupant.
      for (RegionNode *n = a.occupancy; n && n->kind != LOC_REGION_END; n = n->next) {
        if (!is_free(n) || !n->next) continue;
        MauPosition from = loc_pos_less(n->start, start) ? start : n->start;
        MauPosition to = loc_pos_less(end, n->next->start) ? end : n->next->start;
        if (!loc_pos_less(from, to)) continue;
        mark_list(a.occupancy, from, to, c->kind, c->mode, c->alignment, c->occupant, c->amode);
        break;
      }
    }
  }
}

void loc_unplace_section(LocSection *section, PlaceCursor *cursor) {
  auto free_in = [section](RegionNode *list) {
    for (RegionNode *n = list; n && n->kind != LOC_REGION_END; n = n->next) {
      if (n->occupant != section || is_free(n)) continue;
      n->kind = LOC_REGION_FREE;
      n->occupant = nullptr;
      n->mode = 0;
      // Held markers of the section go with it.
      while (n->next && n->next->kind == LOC_REGION_HELD && n->next->occupant == section) {
        RegionNode *gone = n->next;
        n->next = gone->next;
        delete gone;
        ++g_region_removals;
      }
      if (n->next && n->next->kind == LOC_REGION_FREE) {
        RegionNode *gone = n->next;
        n->next = gone->next;
        delete gone;
        ++g_region_removals;
      }
    }
  };
  auto &areas = loc_area_table();
  auto &chips = loc_chip_table();
  for (PhysicalRange *r = cursor ? cursor->ranges : nullptr; r; r = r->next) {
    if (r->area >= areas.size()) continue;
    free_in(areas[r->area].occupancy);
    for (const ChipReference &ref : areas[r->area].chips)
      if (ref.chip < chips.size()) free_in(chips[ref.chip].occupancy);
  }
  section->flags &= ~uint32_t{LOC_SF_PLACED};
}

void loc_fit_forget() {
  g_fit_hint = FitHint{};
  ++g_region_removals;
}

int loc_fit_in_area(uint32_t area, MauPosition *position, MauPosition *size, MauPosition window,
                    const AlignRequest &align, int32_t kind, uint16_t mode, LocSection *section,
                    MauPosition room, PlaceCursor *cursor, PtrVec *hides) {
  MemoryArea &a = loc_area_table()[area];
  bool fixed = (mode & LOC_MODE_ABSOLUTE) != 0;
  MauPosition asked = *position, asked_size = *size;
  MauPosition candidate = *position, length = *size;
  bool zero = length.whole == 0 && length.fraction == 0;
  auto aligned = [&](MauPosition p) {
    // A whole-MAU alignment of 1 still moves a position with a fraction.
    if (align.alignment.whole <= 1 && align.alignment.fraction == 0 && align.offset.whole == 0 &&
        (align.alignment.whole == 0 || p.fraction == 0))
      return p;
    return loc_pos_align_up(p, align.base, align.offset, align.alignment);
  };
  if (loc_pos_less(window, candidate)) return LOC_FIT_PAST_WINDOW;
  const std::vector<AmodeWindow> *windows = amode_windows(section, cursor);
  uint32_t amode_end = 0xFFFFFFFFu;
  // The candidate goes into a window of the amode, then up to its alignment.
  auto settle = [&](MauPosition *c) {
    int w = into_window(windows, a, c, zero, &amode_end);
    if (w < 0 || (fixed && w == 1)) return false;
    // A fixed address that the section's alignment does not allow (W148)
    // moves up to the alignment, as the warning says.
    *c = aligned(*c);
    return true;
  };
  if (!settle(&candidate)) return LOC_FIT_NO_ROOM;
  for (int guard = 0; guard < 1000000; ++guard) {
    // The region that holds the candidate. Regions that start before the last
    // one that starts before the candidate decide nothing: the walk may begin
    // there.
    RegionNode *place = nullptr;
    RegionNode *n = a.occupancy;
    if (g_fit_hint.head == a.occupancy && g_fit_hint.removals == g_region_removals &&
        g_fit_hint.node && loc_pos_less(g_fit_hint.node->start, candidate))
      n = g_fit_hint.node;
    bool moved = false;
    for (; n; n = n->next) {
      bool use = usable(n, kind, mode, section, hides) ||
                 (zero && loc_pos_equal(n->start, candidate) && n->kind != LOC_REGION_END);
      int c = loc_pos_compare(n->start, candidate);
      if (c < 0) g_fit_hint = FitHint{a.occupancy, n, g_region_removals};
      if (c == 0 && use) {
        place = n;
        break;
      }
      if (c <= 0) {
        place = use ? n : nullptr;
        continue;
      }
      if (place) break;
      // With no place known yet, occupied regions after the candidate are
      // passed over up to the next usable one.
      if (!use) continue;
      if (fixed) return LOC_FIT_NO_ROOM;
      candidate = n->start;
      if (!settle(&candidate)) return LOC_FIT_NO_ROOM;
      moved = true;
      break;
    }
    if (moved) continue;
    if (!place) return LOC_FIT_BLOCKED;
    if (place->kind == LOC_REGION_END) return LOC_FIT_NO_ROOM;
    MauPosition end = loc_pos_add(candidate, length);
    // The free run from the place on.
    RegionNode *closing = place->next;
    while (closing && closing->kind != LOC_REGION_END &&
           usable(closing, kind, mode, section, hides))
      closing = closing->next;
    MauPosition run_end = closing ? closing->start : loc_pos(a.size);
    if (loc_pos_less(run_end, end)) {
      bool by_area_end = !closing || closing->kind == LOC_REGION_END;
      if (by_area_end || (loc_pos_less(window, run_end) && loc_pos_less(window, end))) {
        MauPosition limit = loc_pos_less(window, run_end) ? window : run_end;
        if (!fixed && !loc_pos_less(room, loc_pos_sub(end, limit)) &&
            loc_pos_less(candidate, limit)) {
          length = loc_pos_sub(limit, candidate);
          end = limit;
        } else if (by_area_end) {
          return loc_pos_less(window, run_end) ? LOC_FIT_PAST_WINDOW : LOC_FIT_NO_ROOM;
        } else {
          return LOC_FIT_PAST_WINDOW;
        }
      } else {
        // Go on after the obstacle.
        if (fixed) return LOC_FIT_NO_ROOM;
        candidate = closing->start;
        if (!settle(&candidate)) return LOC_FIT_NO_ROOM;
        continue;
      }
    } else if (loc_pos_less(window, end) && !zero) {
      return LOC_FIT_PAST_WINDOW;
    }
    // [candidate, end) must end in the window that holds the candidate.
    if (!zero && amode_end != 0xFFFFFFFFu && loc_pos_less(loc_pos(amode_end), end)) {
      if (fixed) return LOC_FIT_NO_ROOM;
      candidate = loc_pos(amode_end);
      length = *size;
      if (!settle(&candidate)) return LOC_FIT_NO_ROOM;
      continue;
    }
    // Pages: [candidate, end) within one page counted from the base.
    if (align.page.whole) {
      // Cluster positions: area positions plus the base (modulo 2^32).
      uint32_t p = align.page.whole;
      uint32_t from = candidate.whole + align.base.whole;
      uint32_t last = end.whole + align.base.whole;
      if (end.fraction == 0 && last != from) --last;
      if (from / p != last / p) {
        if (fixed)
          loc_message(LOC_E267_ABSOLUTE_SECTION_ADDRESS,
                      static_cast<unsigned long>(number_value(section->addresses[0])));
        AlignRequest page{loc_pos(0), align.page, align.base, loc_pos(0)};
        MauPosition next = loc_pos_align_up(candidate, page.base, page.offset, page.alignment);
        if (loc_pos_equal(next, candidate)) next = loc_pos_add(next, align.page);
        candidate = next;
        length = *size;
        if (fixed || !settle(&candidate)) return LOC_FIT_NO_ROOM;
        continue;
      }
    }
    if (zero && !(mode & LOC_MODE_EXTENSIBLE)) {
      // A section of length 0 occupies nothing.
      *position = candidate;
      *size = length;
      return loc_pos_equal(candidate, asked) ? LOC_FIT_AS_ASKED : LOC_FIT_HIGHER;
    }
    // The occupant's node.
    RegionNode former = *place;
    RegionNode *node;
    if (loc_pos_equal(place->start, candidate) && is_free(place)) {
      node = place;
    } else {
      node = new_node(*place);
      node->start = candidate;
      node->next = place->next;
      place->next = node;
    }
    bool left_by_displacement = is_free(place) && (place->mode & LOC_MODE_EXTENSIBLE);
    swallow(node, end, &former);
    node->kind = kind;
    node->area = static_cast<uint16_t>(area);
    node->occupant = kind == LOC_OCCUPANT_GAP ? nullptr : section;
    node->marks = loc_hide_marks_add(is_free(&former) ? nullptr : node->marks, hides);
    node->alignment = align.alignment;
    node->amode = static_cast<uint16_t>(section->amode);
    node->mode = mode;
    node->holder = nullptr;
    if (mode & LOC_MODE_EXTENSIBLE) {
      // The section grows over the free run up to its soft limit.
      MauPosition limit = run_end;
      if (loc_pos_less(window, limit)) limit = window;
      if (loc_pos_less(loc_pos(a.size), limit)) limit = loc_pos(a.size);
      if (align.page.whole) {
        uint32_t p = align.page.whole;
        uint32_t next = (candidate.whole + align.base.whole) / p * p + p;
        if (next - align.base.whole < limit.whole) limit = loc_pos(next - align.base.whole);
      }
      if (loc_pos_less(end, limit)) {
        end = limit;
        swallow(node, end, &former);
      }
      length = loc_pos_sub(end, candidate);
      if (!left_by_displacement) {
        RegionNode *held = new_node(former);
        held->kind = LOC_REGION_HELD;
        held->mode = LOC_MODE_EXTENSIBLE | LOC_MODE_ABSOLUTE;
        held->amode = node->amode;
        held->holder = nullptr;
        held->occupant = section;
        held->start = end;
        held->next = node->next;
        node->next = held;
        if (held->next && loc_pos_equal(held->next->start, end) && is_free(&former)) {
          // The held region is empty: the region after it keeps its kind.
        }
      } else if (!node->next || !loc_pos_equal(node->next->start, end)) {
        RegionNode *after = new_node(former);
        after->start = end;
        after->next = node->next;
        node->next = after;
      }
    } else if (!node->next || !loc_pos_equal(node->next->start, end)) {
      RegionNode *after = new_node(former);
      after->start = end;
      after->next = node->next;
      node->next = after;
    }
    *position = candidate;
    *size = length;
    if (!loc_pos_equal(length, asked_size)) return LOC_FIT_RESIZED;
    return loc_pos_equal(candidate, asked) ? LOC_FIT_AS_ASKED : LOC_FIT_HIGHER;
  }
  return LOC_FIT_NO_ROOM;
}

namespace {

int search_ranges(PlaceCursor *cursor, MauPosition *position, MauPosition *size, MauPosition window,
                  const AlignRequest &align_in, int32_t kind, uint16_t mode, LocSection *section,
                  PtrVec *hides) {
  int result = LOC_FIT_NO_ROOM;
  bool fixed = (mode & LOC_MODE_ABSOLUTE) != 0;
  auto &areas = loc_area_table();
  // Only the ranges compatible with the section take part.
  std::vector<PhysicalRange *> ranges;
  for (PhysicalRange *r = cursor->ranges; r; r = r->next)
    if (compatible(r->chip_attributes, section, mode)) ranges.push_back(r);
  MauPosition asked = *position, asked_size = *size;
  for (size_t i = 0; i < ranges.size(); ++i) {
    PhysicalRange *r = ranges[i];
    if (r->area >= areas.size()) continue;
    bool last = i + 1 == ranges.size();
    int c = loc_pos_compare(r->end, *position);
    if (c < 0 || (c == 0 && !last)) continue;
    if (loc_pos_less(window, r->start)) continue;
    MauPosition room = continuation_room(r);
    MauPosition area_window =
        loc_pos_add(to_area(r, loc_pos_less(window, r->start) ? r->start : window), loc_pos(0));
    MauPosition area_end = loc_pos(r->area_offset + r->area_length);
    if (loc_pos_less(area_end, area_window)) area_window = area_end;
    MauPosition candidate = *position;
    if (loc_pos_less(candidate, r->start)) {
      if (fixed) return LOC_FIT_NO_ROOM;
      candidate = r->start;
    }
    MauPosition area_position = to_area(r, candidate);
    MauPosition area_size = size_to_area(r, *size);
    // The request in the area's units: a memory of another width than the
    // space's scales alignments and pages with the positions.
    AlignRequest align = align_in;
    align.offset = scaled(align_in.offset, r->scale);
    align.alignment = scaled(align_in.alignment, r->scale);
    align.page = scaled(align_in.page, r->scale);
    align.base = loc_pos_sub(scaled(r->start, r->scale), loc_pos(r->area_offset));
    // Area positions count from the area's start; alignment counts in the
    // cluster: the base shifts area positions back to cluster positions.
    MauPosition area_room = size_to_area(r, room);
    int fit = loc_fit_in_area(r->area, &area_position, &area_size, area_window, align, kind, mode,
                              section, area_room, cursor, hides);
    if (fit == LOC_FIT_BLOCKED) fit = LOC_FIT_NO_ROOM;
    result = fit;
    if (fit >= LOC_FIT_NO_ROOM) continue;
    MauPosition placed = from_area(r, area_position);
    MauPosition placed_size = size_from_area(r, area_size);
    section->area_mapping = areas[r->area].mapping;
    loc_occupy(r->area, area_position, area_size, align.alignment, kind, mode, section);
    *position = placed;
    if (!loc_pos_less(placed_size, asked_size) || fit != LOC_FIT_RESIZED) {
      *size = placed_size;
      return fit;
    }
    bool grown = (section->flags & LOC_SF_EXTENSIBLE) && !(section->flags & LOC_SF_GAP);
    if (grown && loc_pos_less(asked_size, placed_size)) {
      *size = placed_size;
      return fit;
    }
    // The rest continues at the start of the following ranges.
    MauPosition rest = loc_pos_sub(asked_size, placed_size);
    MauPosition total = placed_size;
    bool ok = true;
    for (size_t j = i + 1; j < ranges.size() && (rest.whole || rest.fraction); ++j) {
      PhysicalRange *q = ranges[j];
      MauPosition part_position = loc_pos(q->area_offset);
      MauPosition part_size = size_to_area(q, rest);
      AlignRequest none{loc_pos(0), loc_pos(1), loc_pos(0), loc_pos(0)};
      MauPosition q_window = loc_pos(q->area_offset + q->area_length);
      int part = loc_fit_in_area(q->area, &part_position, &part_size, q_window, none, kind, mode,
                                 section, loc_pos(0), cursor, hides);
      if (part >= LOC_FIT_HIGHER && part != LOC_FIT_RESIZED) {
        ok = false;
        break;
      }
      if (part == LOC_FIT_RESIZED && loc_pos_less(part_size, size_to_area(q, rest))) {
        // A partial piece is still continuous only when it fills the range.
      }
      loc_occupy(q->area, part_position, part_size, none.alignment, kind, mode, section);
      MauPosition got = size_from_area(q, part_size);
      total = loc_pos_add(total, got);
      rest = loc_pos_less(rest, got) ? loc_pos(0) : loc_pos_sub(rest, got);
    }
    if (ok && rest.whole == 0 && rest.fraction == 0) {
      *size = total;
      return loc_pos_equal(placed, asked) ? LOC_FIT_AS_ASKED : LOC_FIT_HIGHER;
    }
    loc_unplace_section(section, cursor);
    *position = asked;
    *size = asked_size;
    result = LOC_FIT_NO_ROOM;
  }
  return result;
}

// Adjacent free regions become one (after held markers were dropped).
void merge_free(RegionNode *list) {
  for (RegionNode *n = list; n && n->next;) {
    RegionNode *next = n->next;
    if (n->kind == LOC_REGION_FREE && next->kind == LOC_REGION_FREE) {
      n->next = next->next;
      delete next;
      ++g_region_removals;
      continue;
    }
    n = next;
  }
}

// One displacement. The first held marker of the section's amode at or after
// the candidate names an extensible section (or a gap); the free memory
// around it is enough for the section when the extensible section gives its
// memory back down to its minimum length: the section goes to the top of
// that memory and the extensible section is placed again below it.
int displace(PlaceCursor *cursor, MauPosition *position, MauPosition *size, MauPosition window,
             const AlignRequest &align, int32_t kind, uint16_t mode, LocSection *section,
             PtrVec *hides) {
  auto &areas = loc_area_table();
  for (PhysicalRange *r = cursor->ranges; r; r = r->next) {
    if (r->area >= areas.size() || !compatible(r->chip_attributes, section, mode)) continue;
    RegionNode *list = areas[r->area].occupancy;
    MauPosition low = loc_pos(r->area_offset), high = loc_pos(r->area_offset + r->area_length);
    MauPosition at = loc_pos_less(*position, r->start) ? low : to_area(r, *position);
    if (loc_pos_less(high, at)) continue;
    // The held marker, and the soft run that leads up to it.
    RegionNode *held = nullptr;
    MauPosition run_start{};
    bool soft = false;
    for (RegionNode *n = list; n && n->kind != LOC_REGION_END; n = n->next) {
      bool part = is_free(n) || (n->mode & LOC_MODE_EXTENSIBLE);
      if (part && !soft) run_start = n->start;
      soft = part;
      if (n->kind == LOC_REGION_HELD && n->amode == static_cast<uint16_t>(section->amode) &&
          !loc_pos_less(n->start, at) && !loc_pos_less(high, n->start)) {
        held = n;
        break;
      }
    }
    if (!held) continue;
    LocSection *owner = held->occupant;
    MauPosition run_end = high;
    for (RegionNode *n = held; n; n = n->next) {
      if (n->kind == LOC_REGION_END || !is_free(n)) {
        if (loc_pos_less(n->start, run_end)) run_end = n->start;
        break;
      }
    }
    if (loc_pos_less(run_start, low)) run_start = low;
    MauPosition start = from_area(r, run_start), end = from_area(r, run_end);
    if (loc_pos_less(loc_pos_sub(end, start), *size)) continue;
    g_displacing = true;
    bool replace = owner && !(owner->flags & LOC_SF_GAP) && (owner->flags & LOC_SF_PLACED);
    if (replace) {
      loc_unplace_section(owner, cursor);
      loc_section_length(owner);
    }
    for (RegionNode *n = list; n; n = n->next)
      if (n->kind == LOC_REGION_HELD && !loc_pos_less(n->start, run_start) &&
          !loc_pos_less(run_end, n->start)) {
        n->kind = LOC_REGION_FREE;
        n->occupant = nullptr;
        n->mode = 0;
      }
    merge_free(list);
    MauPosition top = loc_pos_sub(end, *size);
    uint32_t a = align.alignment.whole ? align.alignment.whole : 1;
    uint32_t offset = align.offset.whole;
    if (top.whole >= offset) top = loc_pos((top.whole - offset) / a * a + offset);
    MauPosition p = top, z = *size;
    int result = search_ranges(cursor, &p, &z, window, align, kind, mode | LOC_MODE_PLACED_BEFORE,
                               section, hides);
    if (replace) {
      // The displaced section again, below the one that took its place.
      MauPosition saved_floor = g_floor, saved_ordered = g_ordered_end;
      g_floor = g_ordered_end = start;
      uint32_t absolute = owner->flags & LOC_SF_ABSOLUTE;
      owner->flags &= ~uint32_t{LOC_SF_ABSOLUTE | LOC_SF_PLACED};
      if (owner->attributes & LOC_SA_GROUP_MEMBER) loc_group_remove_member(owner->group, 0, owner);
      loc_place_in_cluster(owner, 0, cursor);
      owner->flags |= absolute;
      g_floor = saved_floor;
      g_ordered_end = saved_ordered;
    }
    g_displacing = false;
    if (result < LOC_FIT_NO_ROOM) {
      *position = p;
      *size = z;
    }
    return result;
  }
  return LOC_FIT_NO_ROOM;
}

// The extensible section whose region overlaps [start, end) in the cluster's
// areas (cluster units), or nullptr.
LocSection *extensible_over(PlaceCursor *cursor, MauPosition start, MauPosition end,
                            const LocSection *section) {
  auto &areas = loc_area_table();
  for (PhysicalRange *r = cursor->ranges; r; r = r->next) {
    if (r->area >= areas.size()) continue;
    for (RegionNode *n = areas[r->area].occupancy; n && n->next; n = n->next) {
      LocSection *x = n->occupant;
      if (!x || x == section || is_free(n) || !(n->mode & LOC_MODE_EXTENSIBLE)) continue;
      if (x->flags & LOC_SF_GAP) continue;
      MauPosition from = from_area(r, n->start), to = from_area(r, n->next->start);
      if (loc_pos_less(from, end) && loc_pos_less(start, to)) return x;
    }
  }
  return nullptr;
}

// Absolute clearing: an extensible section in the way of a section at a fixed
// address gives its memory back and is placed again from its old start.
int clear_for_fixed(PlaceCursor *cursor, MauPosition *position, MauPosition *size,
                    MauPosition window, const AlignRequest &align, int32_t kind, uint16_t mode,
                    LocSection *section, PtrVec *hides) {
  LocSection *in_way = extensible_over(cursor, *position, loc_pos_add(*position, *size), section);
  if (!in_way || !(in_way->flags & LOC_SF_PLACED)) return LOC_FIT_NO_ROOM;
  g_displacing = true;
  MauPosition start = in_way->placements[0];
  loc_unplace_section(in_way, cursor);
  auto &areas = loc_area_table();
  for (PhysicalRange *r = cursor->ranges; r; r = r->next) {
    if (r->area >= areas.size()) continue;
    for (RegionNode *n = areas[r->area].occupancy; n; n = n->next)
      if (n->kind == LOC_REGION_HELD && n->occupant == in_way) {
        n->kind = LOC_REGION_FREE;
        n->occupant = nullptr;
        n->mode = 0;
      }
    merge_free(areas[r->area].occupancy);
  }
  loc_section_length(in_way);
  int result = search_ranges(cursor, position, size, window, align, kind, mode, section, hides);
  MauPosition saved_floor = g_floor, saved_ordered = g_ordered_end;
  g_floor = g_ordered_end = start;
  uint32_t absolute = in_way->flags & LOC_SF_ABSOLUTE;
  in_way->flags &= ~uint32_t{LOC_SF_ABSOLUTE | LOC_SF_PLACED};
  if (in_way->attributes & LOC_SA_GROUP_MEMBER) loc_group_remove_member(in_way->group, 0, in_way);
  loc_place_in_cluster(in_way, 0, cursor);
  in_way->flags |= absolute;
  g_floor = saved_floor;
  g_ordered_end = saved_ordered;
  g_displacing = false;
  return result;
}

}  // namespace

int loc_find_room(PlaceCursor *cursor, MauPosition *position, MauPosition *size, MauPosition window,
                  const AlignRequest &align, int32_t kind, uint16_t mode, LocSection *section,
                  PtrVec *hides) {
  MauPosition asked = *position, asked_size = *size;
  int result = search_ranges(cursor, position, size, window, align, kind, mode, section, hides);
  if (result < LOC_FIT_NO_ROOM || g_displacing) return result;
  *position = asked;
  *size = asked_size;
  if (mode & LOC_MODE_ABSOLUTE) {
    int cleared =
        clear_for_fixed(cursor, position, size, window, align, kind, mode, section, hides);
    if (cleared < LOC_FIT_NO_ROOM) return cleared;
    *position = asked;
    *size = asked_size;
    return result;
  }
  int displaced = displace(cursor, position, size, window, align, kind, mode, section, hides);
  return displaced < LOC_FIT_NO_ROOM ? displaced : result;
}

void loc_place_in_cluster(LocSection *s, uint32_t mode, PlaceCursor *cursor) {
  if (s->flags & LOC_SF_UNPLACEABLE) return;
  if (!s->rule) {
    s->flags |= LOC_SF_UNPLACEABLE;
    return;
  }
  LocSettings &settings = loc_settings();
  (void)settings;
  // MAU check.
  int32_t a = rule_amode_mau(s);
  if (s->mau > 0 && s->mau < a) {
    if (s->flags & LOC_SF_ROM_COPY) {
      s->mau = static_cast<int16_t>(a);
    } else {
      loc_message(LOC_E202_SECTION_WITH_MAU, display_name(s) ? s->name : "Nameless",
                  static_cast<int>(s->mau), static_cast<int>(a));
      s->flags |= LOC_SF_UNPLACEABLE;
      return;
    }
  }
  PtrVec *hides = loc_hide_matches(s);
  int shift = loc_space_shift(s);
  // Start request.
  EXPR_N request;
  uint32_t request_fraction = 0;
  bool fixed = (s->flags & LOC_SF_ABSOLUTE) != 0;
  if (fixed) {
    request = s->addresses[0];
    request_fraction = shift > 0 ? loc_fraction_of_bits(s->subunits[0], shift) : 0;
  } else if (g_group_pending) {
    request = eel_add(eel_number(g_group_start.whole), cursor->base);
  } else {
    request = *eel_rule_space_origin(s->rule);
    if (!eel_number_given(request)) request = eel_number(0);
  }
  MauPosition start = loc_pos(0);
  if (!eel_less(request, cursor->base)) {
    EXPR_N relative = eel_sub(request, cursor->base);
    start = loc_pos(i3e_num_to_u32(&relative), request_fraction);
  }
  // Candidate.
  uint16_t order = eel_rule_order(s->rule);
  int32_t amode = eel_amode_number(eel_rule_amode(s->rule));
  if (!eel_rule_amode(s->rule)) amode = g_previous_amode;
  MauPosition candidate;
  if (fixed) {
    candidate = start;
  } else {
    if (!cursor->ranges) {
      cursor->ranges = loc_last_ranges();
      g_ordered_end = g_group_base;
    }
    bool member = (s->attributes & LOC_SA_GROUP_MEMBER) != 0;
    if (mode == 0) {
      if (order == kNoOrder)
        g_floor = loc_pos(0);
      else if (order > g_previous_order &&
               (g_previous_amode == amode || g_previous_amode == 0 || amode == 0))
        g_floor = g_ordered_end;
    } else {
      g_ordered_end = g_group_base;
      if (!member) {
        g_floor = g_group_base;
        if ((s->flags & LOC_SF_EXTENSIBLE) && !(s->flags & LOC_SF_GAP))
          g_ordered_end = g_floor = g_highest_end;
      } else {
        g_floor = start;
        uint32_t group_address = loc_group_address(s->group);
        if (start.whole < group_address) g_floor = loc_pos_add(g_floor, loc_pos(group_address));
      }
    }
    candidate = loc_pos_less(start, g_floor) ? loc_pos(g_floor.whole, g_floor.fraction)
                                             : loc_pos(start.whole);
  }
  g_previous_order = order;
  g_previous_amode = amode;
  uint16_t bits = mode_bits(s);
  MauPosition window = window_end(s, bits, cursor);
  MauPosition size = loc_section_size(s);
  int32_t w = s->mau > 0 ? s->mau : a, u = space_mau(s);
  AlignRequest align;
  if (s->odd) {
    align.offset = to_space_units(1, w, u);
    align.alignment = to_space_units(2, w, u);
  } else {
    align.offset = loc_pos(0);
    align.alignment = to_space_units(1u << std::min<int>(s->alignment, 31), w, u);
  }
  align.base = loc_pos(0);
  align.page = to_space_units(section_page(s), w, u);
  if (align.page.whole && loc_pos_less(align.page, size)) {
    MauPosition excess = loc_pos_sub(size, align.page);
    long bytes = static_cast<long>(excess.whole) + (size.fraction > align.page.fraction ? 1 : 0);
    s->flags |= LOC_SF_UNPLACEABLE;
    loc_message(LOC_E215_AVAILABLE_SPACE_WITHIN, amode_name_of(s), bytes, e215_name(s).c_str());
    loc_hide_matches_free(hides);
    return;
  }
  int32_t kind = occupant_kind(s);
  MauPosition position = candidate, placed_size = size;
  int result = loc_find_room(cursor, &position, &placed_size, window, align, kind, bits, s, hides);
  // Memory compatibility does not restrict a section at a fixed address, so
  // writable memory is no second chance for it.
  bool quiet = (s->flags & (LOC_SF_FIXED_ENTRY | LOC_SF_GAP)) || eel_rule_class(s->rule) == 4;
  if (result >= LOC_FIT_NO_ROOM && (s->attributes & LOC_SA_READ_ONLY) && !fixed && !quiet) {
    StrBuf *text = loc_section_text(s);
    loc_message(LOC_W142_NO_ROOM_READ, strbuf_cstr(text));
    strbuf_free(text);
    s->attributes = static_cast<uint16_t>((s->attributes & ~LOC_SA_READ_ONLY) | LOC_SA_WRITE);
    window = window_end(s, bits, cursor);
    position = candidate;
    placed_size = size;
    result = loc_find_room(cursor, &position, &placed_size, window, align, kind, bits, s, hides);
  }
  if (result < LOC_FIT_NO_ROOM) {
    if (result == LOC_FIT_RESIZED) {
      EXPR_N value = eel_number(placed_size.whole);
      eel_rule_space_scale_ceil(s->rule, 0, &value);
      uint32_t k =
          s->mau > a ? ceil_div(static_cast<uint32_t>(s->mau), static_cast<uint32_t>(a)) : 1;
      s->length = i3e_num_to_u32(&value) / (k ? k : 1);
    }
    s->flags |= LOC_SF_PLACED;
    store_placement(s, position, cursor);
    MauPosition end = loc_pos_add(position, placed_size);
    if (loc_pos_less(g_highest_end, end)) g_highest_end = end;
    if (order != kNoOrder) {
      if (loc_pos_less(g_ordered_end, end) || eel_rule_class(s->rule) == 3) g_ordered_end = end;
    }
  } else {
    s->flags |= LOC_SF_UNPLACEABLE;
    if (!quiet) {
      StrBuf *text = loc_section_text(s);
      if (result == LOC_FIT_PAST_WINDOW) {
        loc_message(LOC_E215_AVAILABLE_SPACE_WITHIN, amode_name_of(s),
                    static_cast<long>(size.whole), strbuf_cstr(text));
      } else if (fixed) {
        loc_message(LOC_E200_ABSOLUTE_ADDRESS_OCCUPIED,
                    static_cast<unsigned long>(number_value(s->addresses[0])));
      } else {
        loc_message(LOC_E217_NO_ROOM_CLUSTER, strbuf_cstr(text), strbuf_cstr(cursor->name));
      }
      strbuf_free(text);
    }
  }
  loc_hide_matches_free(hides);
}

namespace {

// A group member: placed in its group's page; a group that has to move to a
// higher page is placed again.
uint32_t place_group_member(LocSection *s, uint32_t mode, PlaceCursor *cursor) {
  if (!s->name || !*s->name) return mode;
  uint32_t group_address = loc_group_address(s->group);
  if (g_floor.whole < group_address) {
    g_group_pending = true;
    g_group_start = loc_pos(group_address);
  }
  loc_place_in_cluster(s, mode, cursor);
  g_group_pending = false;
  if (s->flags & LOC_SF_UNPLACEABLE) return mode;
  int answer = loc_group_add_member(s->group, s->name, s, s->placements[0].whole,
                                    (s->flags & LOC_SF_ABSOLUTE) ? 1 : 0);
  if (answer == 1) {
    PtrVec *members = loc_group_take_members(s->group);
    for (int i = 0; i < ptrvec_count(members); ++i) {
      auto *m = static_cast<GroupMember *>(ptrvec_get(members, i));
      loc_unplace_section(m->section, cursor);
    }
    for (int i = 0; i < ptrvec_count(members); ++i) {
      auto *m = static_cast<GroupMember *>(ptrvec_get(members, i));
      if (!(m->section->flags & LOC_SF_UNPLACEABLE)) place_group_member(m->section, 0, cursor);
      loc_group_member_free(m);
    }
    ptrvec_free(members);
  } else if (answer == 2) {
    loc_message(LOC_E206_SIZE_LIMIT_SECTION, s->name, static_cast<unsigned long>(s->length));
  }
  return mode;
}

}  // namespace

uint32_t loc_place_section(LocSection *section, uint32_t mode, PlaceCursor *cursor) {
  if (section->attributes & LOC_SA_GROUP_MEMBER) return place_group_member(section, mode, cursor);
  loc_place_in_cluster(section, mode, cursor);
  return 0;
}
