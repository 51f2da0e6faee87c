// The physical memory map, reserved areas and assertions, and the passes of
// placement over the clusters.
#include "loc_memory.h"

#include <cstdlib>
#include <cstring>

#include "eel_load_module.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "ld_symbols.h"
#include "loc_actions.h"
#include "loc_group.h"
#include "loc_map.h"
#include "loc_match.h"
#include "loc_msg.h"
#include "loc_place.h"
#include "loc_reader.h"
#include "loc_records.h"
#include "loc_state.h"
#include "loc_var.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// The order given to a section without a rule. loc_section_compare applies the first order test
// only when neither side has this value, and loc_layout_walk leaves a section with it alone.
constexpr uint16_t kNoOrder = 32767;

// Kept behind pointers that live to the end, so that the occupancy lists stay
// reachable after the run.
std::vector<ChipEntry> &g_chips = *new std::vector<ChipEntry>;
// The position of an entry is the number that PhysicalRange::area and the area lists' region nodes
// carry, so entries may be appended but not moved or removed before loc_memory_reset.
std::vector<MemoryArea> &g_areas = *new std::vector<MemoryArea>;

PtrVec *new_vector(int n) {
  PtrVec *v = ptrvec_new(n);
  if (!v) loc_message(LOC_F411_OUT_OF_MEMORY);
  return v;
}

// calloc leaves the flags, rule, length and placement at zero, so callers fill in only what
// differs. There is one process, so each per-process array has exactly one element. The address is
// set to the explicit empty number, because it is an EXPR_N and not a plain integer.
LocSection *new_pseudo_section(const char *name) {
  auto *s = static_cast<LocSection *>(std::calloc(1, sizeof(LocSection)));
  if (!s) loc_message(LOC_F411_OUT_OF_MEMORY);
  s->processes = 1;
  s->placements = static_cast<MauPosition *>(std::calloc(1, sizeof(MauPosition)));
  s->addresses = static_cast<EXPR_N *>(std::calloc(1, sizeof(EXPR_N)));
  s->subunits = static_cast<uint16_t *>(std::calloc(1, sizeof(uint16_t)));
  if (!s->placements || !s->addresses || !s->subunits) loc_message(LOC_F411_OUT_OF_MEMORY);
  s->addresses[0] = eel_number_empty();
  s->name = loc_strdup(name);
  s->index = -1;
  return s;
}

// With front set, each section goes before those already filed, so reserved rules R1 and R2 end up
// as R2, R1 ahead of the cluster's other sections. The absolute pass walks the list from index 0
// and therefore claims reserved memory first. A cluster without a record takes nothing.
void file_in_cluster(LocSection *s, EelCluster *cluster, bool front) {
  LocCluster *c = loc_cluster_record(cluster);
  if (!c) return;
  if (!c->sections) c->sections = new_vector(10);
  if (front)
    ptrvec_insert(c->sections, 0, s);
  else
    ptrvec_append(c->sections, s);
}

// The chip mapping at the bottom of a mapping's chain, when it is one.
EelMapping *bottom_chips(const EelMapping *m) {
  EelMapping *b = eel_map_bottom(m);
  // A chain that ends in something other than a chip, or in a mapping not yet resolved, counts as
  // having no memory and gives nullptr.
  return b && b->kind == EEL_KIND_CHIPS && (b->flags & EEL_MAP_RESOLVED) ? b : nullptr;
}

// The table size stands for "not found"; readers of ChipReference::chip compare it with
// g_chips.size() before they index.
uint32_t chip_index(const EelChip *chip) {
  for (size_t i = 0; i < g_chips.size(); ++i)
    if (g_chips[i].chip == chip) return static_cast<uint32_t>(i);
  return static_cast<uint32_t>(g_chips.size());
}

// The area of a cluster mapping.
uint32_t area_of(const EelMapping *m) {
  EelMapping *bottom = bottom_chips(m);
  for (size_t i = 0; i < g_areas.size(); ++i)
    if (g_areas[i].mapping && g_areas[i].mapping == bottom) return static_cast<uint32_t>(i);
  // A bottom entry copied apart from the bus's clause: the same chip.
  EelChip *chip = bottom ? static_cast<EelChip *>(bottom->target) : nullptr;
  // With no bottom mapping chip is null here. Areas with a mapping are entered only for a chip
  // that is not null, so nothing matches and the table size is returned.
  for (size_t i = 0; i < g_areas.size(); ++i)
    if (g_areas[i].mapping && eel_map_chip(g_areas[i].mapping) == chip)
      return static_cast<uint32_t>(i);
  return static_cast<uint32_t>(g_areas.size());
}

// The lane-group area of a cluster mapping on a bus with lane groups: the
// first one over more than one chip whose size is the mapping's and whose
// lanes hold the bus-level member under the mapping; the size of the table
// when none qualifies (the range then has no memory). A mapping whose MAU is
// not the lanes' width counts in the lanes' MAUs; only widths that are powers
// of two share a lane's address that way.
uint32_t lane_range_area(const EelMapping *m, uint32_t size) {
  uint32_t i = loc_lane_area_of(m);
  if (i >= g_areas.size()) return static_cast<uint32_t>(g_areas.size());
  const MemoryArea &a = g_areas[i];
  int32_t width = loc_lane_width(a), mau = eel_map_mau(m) > 0 ? eel_map_mau(m) : width;
  auto power_of_two = [](int32_t n) { return n > 0 && (n & (n - 1)) == 0; };
  // Scales are differences of base-2 logarithms, so a 16-bit space on 32-bit lanes can be
  // expressed but a 24-bit one cannot.
  if (mau != width && (!power_of_two(mau) || !power_of_two(width)))
    return static_cast<uint32_t>(g_areas.size());
  // The mapping must cover the area exactly. A 16-bit space of 0x2000 units on 32-bit lanes comes
  // to 0x1000 units, so the area's size must be 0x1000. This is what lets the caller start the
  // range at offset 0.
  if (a.chips.size() < 2 || a.size != loc_lane_units(size, mau, a, true))
    return static_cast<uint32_t>(g_areas.size());
  return i;
}

// Layout walker state.
EelSectionRule *g_walk = nullptr;
// Set when the walker passes a rule that starts a group. The next gap, fixed entry or section to
// be placed gets mode 1 from it, and the flag is then cleared so that only one item opens the
// group.
bool g_group_flag = false;
// The address mode and MAU of the section being walked when a group start was passed; gap and
// fixed pseudo sections take them over, having no input section to take them from.
int16_t g_walk_amode = 0;
int16_t g_walk_mau = 0;

// Goes back to the layout rule itself, because a section may hold its own copy of a match and the
// walker compares rules by pointer.
EelSectionRule *rule_of(const LocSection *s) {
  return s->rule ? loc_rule_origin(s->rule) : nullptr;
}

// Weight of a section (cached for the last two compared).
struct WeightCache {
  const LocSection *section = nullptr;
  uint64_t weight = 0;
};
// One entry for each side of loc_section_compare, since a sort often keeps one operand for several
// comparisons. The key is the section pointer alone, so a weight already cached does not follow
// later changes to the section's rule, attributes or group.
WeightCache g_weight_a, g_weight_b;

// The weight is the reach of the section's address mode, and loc_section_compare puts small
// weights first, so sections with few possible places are placed before those that fit almost
// anywhere.
uint64_t weight_of(const LocSection *s) {
  EXPR_N total = eel_number(0);
  eel_amode_size(s->rule ? eel_rule_amode(s->rule) : nullptr, &total);
  uint64_t area = i3e_num_get(&total);
  uint64_t page = loc_section_page_size(const_cast<LocSection *>(s));
  uint64_t weight;
  if (page == 0 || area <= page) {
    weight = area;
  } else {
    uint64_t k = (area + page - 1) / page;
    bool member = (s->attributes & LOC_SA_GROUP_MEMBER) != 0;
    bool fixed = member && loc_group_is_fixed(s->group);
    if (fixed) {
      weight = page;
    } else {
      // A tenth of a page, or a fifth for a group member, is taken off for each page. With a page
      // of 16384 and an area of 1048576 there are 64 pages: a plain section gets 1048576 - 1639 *
      // 64 = 943680, a member 1048576 - 3277 * 64 = 838848, so the member sorts earlier.
      uint64_t part = member ? (page + 4) / 5 : (page + 9) / 10;
      uint64_t cut = part * k;
      weight = area > cut ? area - cut : 0;
      // The deduction must not make a paged area look tighter than one page. An area of 16385 with
      // pages of 16384 counts as two pages, would come to 13107, and is raised to 16384.
      if (weight < page) weight = page;
    }
  }
  // Brought to the objects' MAU.
  int64_t m = s->rule ? eel_rule_bus_mau(s->rule) : 0;
  // The bus MAU is preferred and the space MAU is the substitute. With 16 bits per object MAU and
  // m = 8 a weight of 1000 becomes 1000 / 16 * 8 = 496, the division coming first; with 8 and m =
  // 16 it doubles.
  if (m <= 0 && s->rule) m = eel_rule_space_mau(s->rule);
  int64_t d = loc_reader_state().bits_per_mau;
  if (m > 0 && d > 0) {
    if (d > m)
      weight = weight / static_cast<uint64_t>(d) * static_cast<uint64_t>(m);
    else if (d < m)
      weight = weight * static_cast<uint64_t>(m / d);
  }
  return weight;
}

uint64_t cached_weight(WeightCache &cache, const LocSection *s) {
  if (cache.section != s) {
    cache.section = s;
    cache.weight = weight_of(s);
  }
  return cache.weight;
}

uint16_t order_of(const LocSection *s) { return s->rule ? eel_rule_order(s->rule) : kNoOrder; }

// Gives the sort rank: LOC_SA_N first, neither second, LOC_SA_P last. P is tested first and wins
// when both are set, and the attributes of the rule replace those of the section when there is a
// rule.
int class_of(const LocSection *s) {
  uint16_t a = s->rule ? eel_rule_attributes(s->rule) : s->attributes;
  if (a & LOC_SA_P) return 2;
  if (a & LOC_SA_N) return 0;
  return 1;
}

// Lowest and extent over a list's sections (without absolute and gap ones).
void extent_over(PlaceCursor *cursor, PtrVec *list, bool skip_absolute) {
  for (int i = 0; i < ptrvec_count(list); ++i) {
    auto *s = static_cast<LocSection *>(ptrvec_get(list, i));
    if (!s || !(s->flags & LOC_SF_PLACED)) continue;
    // Absolute sections of a cluster were already counted by loc_place_absolute_sections, and
    // load_cursor brought that result into the cursor.
    if (skip_absolute && (s->flags & LOC_SF_ABSOLUTE)) continue;
    if (s->flags & LOC_SF_GAP) continue;
    loc_section_extent_update(cursor, s);
  }
}

// Takes over the lowest address and extent stored by an earlier pass, so that a later pass widens
// them instead of starting again. A cluster without a record gives an empty cursor.
void load_cursor(PlaceCursor *cursor, EelCluster *cluster) {
  LocCluster *c = loc_cluster_record(cluster);
  cursor->ranges = c ? c->ranges : nullptr;
  cursor->sections = c ? c->sections : nullptr;
  cursor->base = loc_cluster_base(cluster);
  cursor->lowest = c ? c->lowest : 0;
  cursor->extent = c ? c->extent : 0;
  strbuf_set_cstr(cursor->name, eel_cluster_name(cluster));
}

void begin_cluster(PlaceCursor *cursor, EelCluster *cluster) {
  LocCluster *c = loc_cluster_record(cluster);
  // Clusters can share areas, so each area this one reaches is refreshed before anything is placed
  // in it.
  for (PhysicalRange *r = c ? c->ranges : nullptr; r; r = r->next) loc_refresh_area(r->area);
  // A cluster without ranges leaves the ranges of the previous one in place.
  if (c && c->ranges) loc_last_ranges() = c->ranges;
  loc_place_cluster_begins();
  load_cursor(cursor, cluster);
}

PlaceCursor *new_cursor() {
  auto *cursor = new PlaceCursor{};
  cursor->name = strbuf_new(32);
  return cursor;
}

void free_cursor(PlaceCursor *cursor) {
  strbuf_free(cursor->name);
  delete cursor;
}

PlaceCursor *g_last_cursor = nullptr;

}  // namespace

// ---- Positions ----

MauPosition loc_pos_add(MauPosition a, MauPosition b) {
  uint32_t fraction = a.fraction + b.fraction;
  // Unsigned addition wraps, and a sum smaller than one operand shows it. {1, 0x80000000} + {0,
  // 0x80000000} has fraction 0, which is below 0x80000000, so one is carried and the result is {2,
  // 0}.
  uint32_t carry = fraction < a.fraction ? 1 : 0;
  return {a.whole + b.whole + carry, fraction};
}

MauPosition loc_pos_sub(MauPosition a, MauPosition b) {
  // The wrapped fraction is already right once one whole MAU has been borrowed: {2, 0} - {0,
  // 0x80000000} gives {1, 0x80000000}.
  uint32_t borrow = a.fraction < b.fraction ? 1 : 0;
  return {a.whole - b.whole - borrow, a.fraction - b.fraction};
}

int loc_pos_compare(MauPosition a, MauPosition b) {
  if (a.whole != b.whole) return a.whole < b.whole ? -1 : 1;
  if (a.fraction != b.fraction) return a.fraction < b.fraction ? -1 : 1;
  return 0;
}

// Turns a number of bits within a MAU of 2^shift bits into a 32-bit binary fraction. Four bits of
// an 8-bit MAU, shift 3, become 4 << 29 = 0x80000000, one half. Shift 0 has to be turned away, as
// it would shift a 32-bit value by 32, which is undefined.
uint32_t loc_fraction_of_bits(uint32_t bits, int shift) {
  if (shift <= 0 || shift > 32) return 0;
  return shift == 32 ? bits : bits << (32 - shift);
}

// The position is relative to base, but the alignment must hold for the full address, so base
// takes part in the remainder and not in the result. Position 5 with base 0x100, offset 0 and
// alignment 8 gives 0x105, remainder 5, and returns 8. An alignment of zero is answered early,
// since it would divide by zero.
MauPosition loc_pos_align_up(MauPosition position, MauPosition base, MauPosition offset,
                             MauPosition alignment) {
  if (alignment.whole == 0 && alignment.fraction == 0) return position;
  // Work in 64-bit fixed point: whole MAUs in the high word.
  auto wide = [](MauPosition p) {
    return (static_cast<unsigned __int128>(p.whole) << 32) | p.fraction;
  };
  // The sum of two 64-bit values can need 65 bits, which the 128-bit type holds.
  unsigned __int128 v = wide(position) + wide(base) - wide(offset);
  unsigned __int128 a = wide(alignment);
  unsigned __int128 rest = v % a;
  unsigned __int128 up = rest ? a - rest : 0;
  unsigned __int128 result = wide(position) + up;
  return {static_cast<uint32_t>(result >> 32), static_cast<uint32_t>(result)};
}

// ---- Records ----

std::vector<ChipEntry> &loc_chip_table() { return g_chips; }
// The reference to the table lasts, but references to its entries do not survive
// loc_place_virtual_spaces, which appends to the vector.
std::vector<MemoryArea> &loc_area_table() { return g_areas; }

// A new list has two nodes, a free one at 0 and an end mark at size. No length is stored: a region
// runs up to the start of the next node, so the end mark is what bounds the last one. For a chip's
// list the area number is its place in the chip table.
RegionNode *loc_region_list(uint32_t size, uint16_t area) {
  auto *end = new RegionNode{};
  end->kind = LOC_REGION_END;
  end->area = area;
  end->start = loc_pos(size);
  auto *start = new RegionNode{};
  start->kind = LOC_REGION_FREE;
  start->area = area;
  start->next = end;
  return start;
}

// The start of the cluster's first mapping, or 0 without mappings. The start and end of the
// cluster's ranges are counted from it.
EXPR_N loc_cluster_base(const EelCluster *cluster) {
  EelMapping *m = eel_cluster_mappings(cluster);
  return m ? *eel_map_start(m) : eel_number(0);
}

LocCluster *loc_cluster_record(const EelCluster *cluster) {
  return cluster ? reinterpret_cast<LocCluster *>(cluster->user) : nullptr;
}

EelCluster *loc_section_cluster(const LocSection *section) {
  return section && section->rule ? eel_rule_cluster(section->rule) : nullptr;
}

// The tables hold their occupancy lists by raw pointer, so the nodes are deleted one by one before
// the vectors are cleared. The walker, weight caches and last ranges are dropped too, because they
// point to rules, sections and ranges of the finished run.
void loc_memory_reset() {
  loc_fit_forget();
  for (ChipEntry &c : g_chips) {
    for (RegionNode *n = c.occupancy; n;) {
      RegionNode *next = n->next;
      delete n;
      n = next;
    }
  }
  for (MemoryArea &a : g_areas) {
    for (RegionNode *n = a.occupancy; n;) {
      RegionNode *next = n->next;
      delete n;
      n = next;
    }
  }
  g_chips.clear();
  g_areas.clear();
  g_walk = nullptr;
  g_group_flag = false;
  loc_last_ranges() = nullptr;
  g_weight_a = g_weight_b = WeightCache{};
  loc_place_reset();
}

// ---- Memory map ----

std::vector<std::vector<EelMapping *>> loc_lane_groups(const EelBus *bus) {
  std::vector<std::vector<EelMapping *>> groups;
  std::vector<EelMapping *> run;
  int32_t width = eel_bus_mau(bus), sum = 0;
  EXPR_N run_start = eel_number(0);
  for (EelMapping *m = bus ? eel_bus_mappings(bus) : nullptr; m; m = eel_map_next(m)) {
    int32_t w = eel_map_mau(m);
    EXPR_N start = *eel_map_start(m);
    // A clause as wide as the bus, or one that reaches no chip, is no lane.
    if (w <= 0 || w >= width || !bottom_chips(m)) {
      // Only neighbouring clauses can form a group, so a clause that is no lane discards the run
      // collected so far.
      run.clear();
      sum = 0;
      continue;
    }
    // Lanes side by side hold the same addresses.
    if (!run.empty() && !eel_equal(start, run_start)) {
      run.clear();
      sum = 0;
    }
    if (run.empty()) run_start = start;
    run.push_back(m);
    sum += w;
    // The group is complete when the widths add up to the bus. On a 32-bit bus four 8-bit clauses
    // with the same start give 8, 16, 24 and 32, and are stored as one group of four.
    if (sum == width) {
      groups.push_back(run);
      run.clear();
      sum = 0;
    } else if (sum > width) {
      // The clause that overshoots may still begin a group of its own. With widths 24 and 16 on a
      // 32-bit bus the sum is 40, so the run restarts with the 16-bit clause; run_start stays
      // valid because the starts were found equal above.
      run.assign(1, m);
      sum = w;
    }
  }
  return groups;
}

// Identifies the lane by the mapping on the bus that the given mapping passes through, compared by
// pointer. The table size means that this member belongs to no lane group.
uint32_t loc_lane_area_of(const EelMapping *mapping) {
  EelMapping *member = eel_map_find_owner(mapping, EEL_KIND_BUS);
  if (member)
    for (size_t i = 0; i < g_areas.size(); ++i)
      for (const EelMapping *lane : g_areas[i].lanes)
        if (lane == member) return static_cast<uint32_t>(i);
  return static_cast<uint32_t>(g_areas.size());
}

// Asks only whether the bus has a lane group, not whether this mapping goes through one of its
// lanes. loc_build_memory_map uses it to choose between the lane and the single-chip calculation.
bool loc_on_lane_bus(const EelMapping *mapping) {
  EelMapping *member = eel_map_find_owner(mapping, EEL_KIND_BUS);
  if (!member || member->owner_kind != EEL_KIND_BUS) return false;
  for (const MemoryArea &a : g_areas)
    if (!a.lanes.empty() && a.bus == member->owner) return true;
  return false;
}

int32_t loc_lane_width(const MemoryArea &area) {
  int32_t width = area.bus ? eel_bus_mau(area.bus) : 0;
  return width > 0 ? width : 8;
}

// Converts by way of bits. Three units of 16 bits on 32-bit lanes are 48 bits: 1 unit, or 2 with
// round_up. A count whose MAU is unknown or equals the lanes' width is returned as it is.
uint64_t loc_lane_units(uint64_t count, int32_t mau, const MemoryArea &area, bool round_up) {
  uint64_t width = static_cast<uint64_t>(loc_lane_width(area));
  if (mau <= 0 || static_cast<uint64_t>(mau) == width) return count;
  uint64_t bits = count * static_cast<uint64_t>(mau);
  return bits / width + (round_up && bits % width ? 1 : 0);
}

// Returns false only when the mapping has no usable lane area. True with a null chip means that
// the address lies below the mapping or past the end of the chips, and the address is then left as
// it was. On success the address becomes the one within the chip.
bool loc_lane_chip_at(const EelMapping *mapping, EXPR_N *address, EelChip **chip, uint32_t *bits) {
  *chip = nullptr;
  // The bits argument works both ways: on entry bits beyond the address, on return the bit within
  // the chosen lane. The input must be read before it is cleared.
  uint64_t past = bits ? *bits : 0;
  if (bits) *bits = 0;
  uint32_t i = loc_lane_area_of(mapping);
  if (i >= g_areas.size() || g_areas[i].chips.empty()) return false;
  const MemoryArea &area = g_areas[i];
  EXPR_N start = *eel_map_start(mapping);
  if (eel_less(*address, start) || area.chips[0].chip >= g_chips.size()) return true;
  EXPR_N rest = eel_sub(*address, start);
  // A space narrower (or wider) than the lanes together: the address's first
  // bit lies in the lane whose bits of the area's MAU hold it.
  uint64_t width = static_cast<uint64_t>(loc_lane_width(area));
  uint64_t bit =
      i3e_num_get(&rest) * static_cast<uint64_t>(eel_map_mau(mapping) > 0 ? eel_map_mau(mapping)
                                                                          : loc_lane_width(area)) +
      past;
  // With four 8-bit lanes and an 8-bit mapping, 6 units past the start are bit 48. That is offset
  // 1 in each lane and bit 16 inside the 32-bit unit, so the loop below stops at the third lane,
  // with 0 bits left over.
  uint64_t offset = bit / width;
  uint32_t inside = static_cast<uint32_t>(bit % width), lane_start = 0;
  const ChipReference *lane = &area.chips[0];
  for (const ChipReference &ref : area.chips) {
    EelChip *c = ref.chip < g_chips.size() ? g_chips[ref.chip].chip : nullptr;
    uint32_t lane_width = static_cast<uint32_t>(eel_chip_mau(c) > 0 ? eel_chip_mau(c) : 8);
    if (inside < lane_start + lane_width) {
      lane = &ref;
      break;
    }
    lane_start += lane_width;
  }
  if (bits) *bits = inside - lane_start;
  if (lane->chip >= g_chips.size()) return true;
  offset += lane->offset;
  // Chips in series continue each other, so the offset is reduced by the size of each chip until
  // it falls inside one.
  for (EelChip *c = g_chips[lane->chip].chip; c; c = eel_chip_next_serial(c)) {
    if (offset < eel_chip_size(c)) {
      *chip = c;
      *address = eel_number(offset);
      return true;
    }
    offset -= eel_chip_size(c);
  }
  return true;
}

// The chip table has to be filled first, because the areas refer to chips by their index in it,
// and the areas before the clusters, whose ranges refer to area indexes.
void loc_build_memory_map() {
  for (EelChip *chip = eel_first_chip(); chip; chip = eel_chip_next(chip))
    g_chips.push_back(
        {chip, loc_region_list(eel_chip_serial_size(chip), static_cast<uint16_t>(g_chips.size()))});
  for (EelBus *bus = eel_first_bus(); bus; bus = eel_bus_next(bus)) {
    // Narrower memories side by side: one area over the chips of every lane.
    for (std::vector<EelMapping *> &group : loc_lane_groups(bus)) {
      MemoryArea area{};
      area.bus = bus;
      for (EelMapping *member : group) {
        uint32_t offset = 0, length = 0, total = 0;
        EelChip *chip = eel_map_chip_position(member, &offset, &length, &total);
        area.chips.push_back({chip_index(chip), offset});
      }
      // An address of the area reaches all lanes at once, so the size is that of one lane and not
      // the sum over them.
      EXPR_N size = *eel_map_size(group.back());
      area.size = i3e_num_to_u32(&size);
      area.occupancy = loc_region_list(area.size, static_cast<uint16_t>(g_areas.size()));
      // The group is moved from here, so everything read from it, such as the last member's size,
      // must be taken earlier.
      area.lanes = std::move(group);
      g_areas.push_back(std::move(area));
    }
    for (EelMapping *m = eel_bus_chip_mappings(bus); m; m = eel_chip_map_next(m)) {
      EelChip *chip = eel_map_chip(m);
      if (!chip) continue;
      MemoryArea area{};
      area.mapping = m;
      area.size = eel_chip_serial_size(chip);
      area.occupancy = loc_region_list(area.size, static_cast<uint16_t>(g_areas.size()));
      area.chips.push_back({chip_index(chip), 0});
      g_areas.push_back(area);
    }
  }
  for (EelCluster *c = eel_first_cluster(); c; c = eel_block_cluster_next(c)) {
    LocCluster *record = loc_cluster_record(c);
    if (!record) continue;
    EXPR_N base = loc_cluster_base(c);
    PhysicalRange *tail = nullptr;
    for (EelMapping *m = eel_cluster_mappings(c); m; m = eel_map_next(m)) {
      EXPR_N size = *eel_map_size(m);
      // A mapping without a size, or of size zero, gives no range.
      if (!eel_number_given(size) || i3e_num_get(&size) == 0) continue;
      uint32_t offset = 0, length = 0, total = 0;
      EelChip *chip = eel_map_chip_position(m, &offset, &length, &total);
      uint32_t area;
      int32_t scale = 0;
      if (loc_on_lane_bus(m)) {
        // One MAU of the lanes together is one address of every lane's chips;
        // a space of another width counts its MAUs as a power-of-two part (or
        // a multiple) of that MAU, as a memory wider or narrower than the
        // space does.
        area = lane_range_area(m, i3e_num_to_u32(&size));
        // lane_range_area accepts only a mapping that covers the whole area, so its range begins
        // at the start of the lanes.
        offset = 0;
        length = i3e_num_to_u32(&size);
        if (area < g_areas.size()) {
          int32_t width = loc_lane_width(g_areas[area]);
          int32_t mau = eel_map_mau(m) > 0 ? eel_map_mau(m) : width;
          // The scale is the power of two between the two widths: a 16-bit space on 32-bit lanes
          // gives 4 - 5 = -1, an 8-bit one -2.
          scale = static_cast<int32_t>(loc_log2_or_zero(static_cast<uint64_t>(mau))) -
                  static_cast<int32_t>(loc_log2_or_zero(static_cast<uint64_t>(width)));
          length = static_cast<uint32_t>(loc_lane_units(length, mau, g_areas[area], true));
        }
      } else {
        area = area_of(m);
        int32_t width = eel_chip_parallel_width(chip);
        int32_t mau = eel_map_mau(m);
        if (mau > 0 && width > 0)
          scale = static_cast<int32_t>(loc_log2_or_zero(static_cast<uint64_t>(mau))) -
                  static_cast<int32_t>(loc_log2_or_zero(static_cast<uint64_t>(width)));
      }
      // Ranges are kept relative to the cluster's base. With base 0x1000, a mapping at 0x3000 of
      // size 0x800 becomes the range 0x2000 to 0x2800.
      EXPR_N relative = eel_sub(*eel_map_start(m), base);
      MauPosition start = loc_pos(i3e_num_to_u32(&relative));
      MauPosition end = loc_pos_add(start, loc_pos(i3e_num_to_u32(&size)));
      // Mappings of the block through each lane of a group reach one stretch
      // of the lanes' memory: it is one range.
      bool known = false;
      bool lanes = area < g_areas.size() && !g_areas[area].lanes.empty();
      for (PhysicalRange *r = lanes ? record->ranges : nullptr; r && !known; r = r->next)
        known = r->area == area && loc_pos_equal(r->start, start) && loc_pos_equal(r->end, end);
      if (known) continue;
      // Two mappings are joined only when they adjoin both in memory and in the cluster's
      // addresses. Offset 0 with length 0x100, followed by offset 0x100 starting at the previous
      // end, becomes one range of length 0x200, so a section can lie across the seam.
      if (tail && tail->area == area && tail->area_offset + tail->area_length == offset &&
          loc_pos_equal(tail->end, start)) {
        tail->end = end;
        tail->area_length += length;
        continue;
      }
      auto *r = new PhysicalRange{};
      r->area = area;
      r->area_offset = offset;
      r->area_length = length;
      r->chip_attributes = eel_chip_attributes(chip);
      r->start = start;
      r->end = end;
      r->scale = scale;
      if (tail)
        tail->next = r;
      else
        record->ranges = r;
      tail = r;
    }
  }
}

// Turns rules of class 4 and 5 into pseudo sections, so that the ordinary placement passes deal
// with them. A reserved area is an absolute section with the rule's address and length; an
// assertion has no length and no address and is placed among the relocatable sections.
void loc_make_reserved_areas() {
  for (EelSectionRule *r = eel_first_rule(); r; r = eel_rule_next(r)) {
    int kind = eel_rule_class(r);
    if (kind != 4 && kind != 5) continue;
    EelCluster *cluster = eel_rule_cluster(r);
    if (!cluster) continue;
    LocSection *s = new_pseudo_section(kind == 4 ? "<reserved>" : "assert");
    s->rule = r;
    s->attributes = eel_rule_attributes(r);
    s->amode = eel_amode_number(eel_rule_amode(r));
    s->mau = eel_rule_amode_mau(r);
    if (kind == 4) {
      s->flags = LOC_SF_ABSOLUTE;
      s->addresses[0] = *eel_rule_address(r);
      uint32_t length = 0;
      eel_rule_reserve_length(r, &length);
      s->length = length;
      file_in_cluster(s, cluster, true);
    } else {
      s->flags = 0;
      s->length = 0;
      // The place within the list is provisional, since loc_section_compare sorts the assertion by
      // its rule before the cluster is laid out.
      file_in_cluster(s, cluster, false);
    }
  }
}

void loc_place_absolute_sections() {
  PlaceCursor *cursor = new_cursor();
  for (EelCluster *c = eel_first_cluster(); c; c = eel_cluster_next(c)) {
    LocCluster *record = loc_cluster_record(c);
    begin_cluster(cursor, c);
    for (int i = 0; i < ptrvec_count(cursor->sections); ++i) {
      auto *s = static_cast<LocSection *>(ptrvec_get(cursor->sections, i));
      if (!(s->flags & LOC_SF_ABSOLUTE)) continue;
      loc_mark_absolute_amode(s->amode);
      loc_place_section(s, 0, cursor);
    }
    // The extent is taken in a second loop and only from sections marked as placed, so an absolute
    // section that found no place does not widen the cluster.
    for (int i = 0; i < ptrvec_count(cursor->sections); ++i) {
      auto *s = static_cast<LocSection *>(ptrvec_get(cursor->sections, i));
      if ((s->flags & LOC_SF_ABSOLUTE) && (s->flags & LOC_SF_PLACED))
        loc_section_extent_update(cursor, s);
    }
    if (record) {
      // Stored for loc_place_clusters, whose load_cursor continues from these values.
      record->lowest = cursor->lowest;
      record->extent = cursor->extent;
    }
  }
  free_cursor(cursor);
}

// Lays out each virtual space as if it were memory of its own, then files one block section of the
// resulting length in a real cluster. The list returned is needed by loc_merge_virtual_spaces once
// the blocks have addresses.
PtrVec *loc_place_virtual_spaces() {
  PtrVec *list = loc_collect_virtual_spaces(nullptr);
  for (int i = 0; i < ptrvec_count(list); ++i) {
    auto *space = static_cast<VirtualSpace *>(ptrvec_get(list, i));
    uint32_t size = loc_vspace_size(space);
    // A virtual space has no physical chip, so its entry has a null chip pointer and serves only
    // to keep the occupancy.
    g_chips.push_back({nullptr, loc_region_list(size, static_cast<uint16_t>(g_chips.size()))});
    MemoryArea area{};
    area.size = size;
    area.occupancy = loc_region_list(size, static_cast<uint16_t>(g_areas.size()));
    area.chips.push_back({static_cast<uint32_t>(g_chips.size() - 1), 0});
    g_areas.push_back(area);
    auto *r = new PhysicalRange{};
    r->area = static_cast<uint32_t>(g_areas.size() - 1);
    r->area_length = size;
    r->chip_attributes = LOC_SA_WRITE;
    r->end = loc_pos(size);
    loc_vspace_set_range(space, r);
  }
  PlaceCursor *cursor = new_cursor();
  for (int i = 0; i < ptrvec_count(list); ++i) {
    auto *space = static_cast<VirtualSpace *>(ptrvec_get(list, i));
    loc_place_cluster_begins();
    cursor->ranges = loc_vspace_range(space);
    cursor->sections = loc_vspace_sections(space);
    // With base 0 the sections receive offsets within the space; the address of the block is added
    // to them later.
    cursor->base = eel_number(0);
    cursor->lowest = cursor->extent = 0;
    strbuf_set_cstr(cursor->name, loc_vspace_name(space));
    ptrvec_sort(cursor->sections, loc_section_compare);
    // The walker starts from the rule of the first section in placement order, so the sort must
    // come before it.
    loc_layout_set(static_cast<LocSection *>(ptrvec_get(cursor->sections, 0)));
    uint32_t carried = 0;
    for (int j = 0; j < ptrvec_count(cursor->sections); ++j) {
      auto *s = static_cast<LocSection *>(ptrvec_get(cursor->sections, j));
      if (s->flags & LOC_SF_ABSOLUTE) continue;
      uint32_t mode = static_cast<uint32_t>(loc_layout_walk(s, &j, cursor)) | carried;
      // The walk may insert gap and fixed sections before this one and moves j past them, so the
      // section is fetched again at the new index.
      s = static_cast<LocSection *>(ptrvec_get(cursor->sections, j));
      carried = loc_place_section(s, mode, cursor);
      if (s->rule && eel_rule_class(s->rule) == 5) loc_check_assert(s);
    }
    extent_over(cursor, cursor->sections, true);
    loc_vspace_set_extent(space, cursor->lowest, cursor->extent);
    int count = ptrvec_count(cursor->sections);
    // A space without sections gets no block, and loc_merge_virtual_spaces passes over it.
    if (count == 0) continue;
    auto *last = static_cast<LocSection *>(ptrvec_get(cursor->sections, count - 1));
    LocSection *block = new_pseudo_section("virtual");
    block->amode = eel_amode_number(loc_vspace_target_amode(space));
    block->attributes = LOC_SA_WRITE;
    block->mau = eel_amode_mau(loc_vspace_amode(space));
    block->length = cursor->extent;
    // The block takes the rule of the last section in sorted order, which also decides the cluster
    // it is filed in and how it sorts there.
    block->rule = last->rule;
    uint32_t alignment = loc_vspace_alignment(space);
    // A section's alignment is an exponent: an alignment of 16 is stored as 4, and 0 or 1 as 0.
    block->alignment = alignment > 1 ? static_cast<int16_t>(loc_log2_or_zero(alignment)) : 0;
    loc_vspace_set_block(space, block);
    file_in_cluster(block, loc_section_cluster(last), false);
  }
  free_cursor(cursor);
  return list;
}

// Needs the absolute sections already placed and the blocks of the virtual spaces already filed,
// because it sorts and places whatever relocatable sections the cluster lists hold at this point.
void loc_place_clusters() {
  PlaceCursor *cursor = new_cursor();
  for (EelCluster *c = eel_first_cluster(); c; c = eel_cluster_next(c)) {
    LocCluster *record = loc_cluster_record(c);
    begin_cluster(cursor, c);
    ptrvec_sort(cursor->sections, loc_section_compare);
    loc_layout_set(static_cast<LocSection *>(ptrvec_get(cursor->sections, 0)));
    uint32_t carried = 0;
    for (int i = 0; i < ptrvec_count(cursor->sections); ++i) {
      auto *s = static_cast<LocSection *>(ptrvec_get(cursor->sections, i));
      if (s->flags & LOC_SF_ABSOLUTE) continue;
      uint32_t mode = static_cast<uint32_t>(loc_layout_walk(s, &i, cursor)) | carried;
      s = static_cast<LocSection *>(ptrvec_get(cursor->sections, i));
      // What a placement returns is added to the mode of the next section in the same cluster; it
      // starts at 0 again for each cluster.
      carried = loc_place_section(s, mode, cursor);
      if (s->rule && eel_rule_class(s->rule) == 5) loc_check_assert(s);
    }
    extent_over(cursor, cursor->sections, true);
    if (record) {
      record->lowest = cursor->lowest;
      record->extent = cursor->extent;
    }
  }
  g_last_cursor = cursor;
  // Places the fixed entries that remain in the layout after the last section walked. The cursor
  // still holds the last cluster, so they are appended to its sections.
  loc_layout_walk(nullptr, nullptr, cursor);
  g_last_cursor = nullptr;
  free_cursor(cursor);
}

void loc_merge_virtual_spaces(PtrVec *list) {
  for (int i = 0; i < ptrvec_count(list); ++i) {
    auto *space = static_cast<VirtualSpace *>(ptrvec_get(list, i));
    LocSection *block = loc_vspace_block(space);
    if (!block) continue;
    LocCluster *record = loc_cluster_record(loc_section_cluster(block));
    PtrVec *target = record ? record->sections : nullptr;
    int at = ptrvec_index_of(target, block);
    PtrVec *sections = loc_vspace_sections(space);
    for (int j = 0; j < ptrvec_count(sections); ++j) {
      auto *s = static_cast<LocSection *>(ptrvec_get(sections, j));
      // A section at offset 0x40 in a space whose block was placed at 0xC000 ends up at 0xC040. A
      // number not given counts as 0 on either side.
      s->addresses[0] =
          eel_add(eel_number_given(s->addresses[0]) ? s->addresses[0] : eel_number(0),
                  eel_number_given(block->addresses[0]) ? block->addresses[0] : eel_number(0));
      s->area_mapping = block->area_mapping;
      s->placements[0] = loc_pos_add(s->placements[0], block->placements[0]);
      // The other processes of the section get the same address and placement as the first.
      for (uint32_t p = 1; p < s->processes; ++p) {
        s->addresses[p] = s->addresses[0];
        s->placements[p] = s->placements[0];
      }
      // Inserting at the block's index and advancing keeps the order and pushes the block back:
      // with the block at 3, sections A and B go to 3 and 4 and the block ends at 5.
      if (target && at >= 0) ptrvec_insert(target, at++, s);
    }
  }
}

// ---- Sort order ----

int loc_section_compare(const void *pa, const void *pb) {
  auto *a = static_cast<const LocSection *>(pa);
  auto *b = static_cast<const LocSection *>(pb);
  uint16_t oa = order_of(a), ob = order_of(b);
  // Within one address mode an order stated by the description outranks everything else, weight
  // included.
  if (a->amode == b->amode && oa != kNoOrder && ob != kNoOrder && oa != ob) return oa < ob ? -1 : 1;
  uint64_t wa = cached_weight(g_weight_a, a), wb = cached_weight(g_weight_b, b);
  if (wa != wb) return wa < wb ? -1 : 1;
  // Reached with different orders only when one side has no order; the section with an order below
  // 32767 then goes first.
  if (a->amode == b->amode && oa != ob) return oa < ob ? -1 : 1;
  int ca = class_of(a), cb = class_of(b);
  if (ca != cb) return ca < cb ? -1 : 1;
  // Alignments are compared in bits, so that sections with different MAUs can be ranked: MAU 8
  // with exponent 2 is 32 bits. The limit of 40 keeps the shift well below the 64-bit width.
  uint64_t va = static_cast<uint64_t>(a->mau > 0 ? a->mau : 8) << std::min<int>(a->alignment, 40);
  uint64_t vb = static_cast<uint64_t>(b->mau > 0 ? b->mau : 8) << std::min<int>(b->alignment, 40);
  bool ea = (a->flags & LOC_SF_EXTENSIBLE) != 0, eb = (b->flags & LOC_SF_EXTENSIBLE) != 0;
  // Larger alignments go first, which leaves fewer holes between sections. An extensible section
  // goes after one that is not, whatever their alignments.
  if (eb || (vb < va && !ea)) return -1;
  if (va == vb) {
    if (ea) return 1;
    // Orders can still differ here only between address modes, as the tests above settled them
    // within one. After that the shorter section goes first, then the name decides.
    if (oa != ob) return oa < ob ? -1 : 1;
    if (a->length != b->length) return a->length < b->length ? -1 : 1;
    if (a->name && b->name) return std::strcmp(a->name, b->name);
    return 0;
  }
  return 1;
}

// ---- Layout walker ----

void loc_layout_set(LocSection *section) {
  if (!section) {
    g_walk = nullptr;
    return;
  }
  EelSectionRule *own = rule_of(section);
  for (EelSectionRule *r = eel_first_rule(); r; r = eel_rule_next(r)) {
    // Ends at the last group start at or before the section's own rule, so the walk begins with
    // the group that holds the section and not with the rule itself.
    if (eel_rule_starts_group(r)) g_walk = r;
    if (r == own) break;
  }
}

namespace {

LocSection *walk_pseudo(EelSectionRule *r, bool gap, const LocSection *before) {
  LocSection *s = new_pseudo_section(gap ? "gap" : "fixed");
  s->rule = r;
  s->amode = g_walk_amode;
  s->mau = g_walk_mau;
  // A gap is extensible and gets its place from the placement; a fixed entry is absolute and takes
  // its address from the rule.
  if (gap) {
    s->flags = LOC_SF_GAP | LOC_SF_EXTENSIBLE;
    s->attributes = eel_rule_attributes(r);
  } else {
    s->flags = LOC_SF_ABSOLUTE | LOC_SF_FIXED_ENTRY;
    s->addresses[0] = *eel_rule_address(r);
  }
  (void)before;
  return s;
}

// Whether a rule that starts a group follows r up to and including `last`.
bool group_start_follows(EelSectionRule *r, EelSectionRule *last) {
  for (EelSectionRule *x = eel_rule_next(r); x; x = eel_rule_next(x)) {
    if (eel_rule_starts_group(x)) return true;
    if (x == last) break;
  }
  return false;
}

}  // namespace

// Called before a section is placed, to place the gaps and fixed entries the layout has ahead of
// it. Returns 1 when a group start was passed and no inserted entry has used it up, so that the
// section itself opens the group. Without a section it places the remaining fixed entries and
// returns 0.
int loc_layout_walk(LocSection *section, int *index, PlaceCursor *cursor) {
  if (!section) {
    for (EelSectionRule *r = g_walk; r; r = eel_rule_next(r)) {
      if (eel_rule_starts_group(r)) g_group_flag = true;
      // Once a group start is met here, later fixed entries are left out, because no section
      // remains for that group.
      if (eel_rule_class(r) == 3 && !g_group_flag) {
        LocSection *s = walk_pseudo(r, false, nullptr);
        if (!cursor->sections) cursor->sections = new_vector(10);
        ptrvec_append(cursor->sections, s);
        loc_place_section(s, 0, cursor);
      }
    }
    return 0;
  }
  EelSectionRule *own = rule_of(section);
  if (!own || eel_rule_order(section->rule) == kNoOrder || (section->flags & LOC_SF_ABSOLUTE))
    return 0;
  if (!g_walk) g_walk = eel_first_rule();
  bool found = false;
  for (EelSectionRule *r = g_walk; r && !found; r = eel_rule_next(r)) found = r == own;
  // The walk only goes forward. A rule that it has already passed, for instance one shared with an
  // earlier section, is not found, and nothing is inserted a second time.
  if (!found) return 0;
  for (EelSectionRule *r = g_walk; r; r = eel_rule_next(r)) {
    if (eel_rule_starts_group(r)) {
      g_group_flag = true;
      g_walk_amode = section->amode;
      g_walk_mau = section->mau;
    }
    if (g_group_flag && group_start_follows(r, own)) continue;
    if (r == own) break;
    int kind = eel_rule_class(r);
    if (kind == 2) {
      bool member = (section->attributes & LOC_SA_GROUP_MEMBER) != 0;
      // No gap is inserted before a group member that cannot be extended, yet the group start
      // counts as used either way.
      if (!member || (section->flags & LOC_SF_EXTENSIBLE)) {
        LocSection *s = walk_pseudo(r, true, section);
        ptrvec_insert(cursor->sections, *index, s);
        loc_place_section(s, g_group_flag ? 1 : 0, cursor);
        // The caller's index must go on pointing at its own section, which the insertion has moved
        // one place up.
        ++*index;
      }
      g_group_flag = false;
    } else if (kind == 3) {
      LocSection *s = walk_pseudo(r, false, section);
      ptrvec_insert(cursor->sections, *index, s);
      loc_place_section(s, g_group_flag ? 1 : 0, cursor);
      ++*index;
      g_group_flag = false;
    }
  }
  // The next walk starts behind this rule, so the entries ahead of it are placed once.
  g_walk = eel_rule_next(own);
  int result = g_group_flag ? 1 : 0;
  g_group_flag = false;
  return result;
}

// ---- Assertions and extents ----

void loc_check_assert(LocSection *s) {
  if (!s->rule) return;
  // When the variable exists, it is set to the assertion's address less one, the last address
  // before it: an assertion placed at 0x200 sees 0x1FF. It must be set before the condition is
  // evaluated, since the condition may refer to it.
  if (MUFOM *addr = i3e_name_lookup("@@addr")) {
    EXPR_N address = eel_number_given(s->addresses[0]) ? s->addresses[0] : eel_number(0);
    i3e_push_copy(&address);
    i3e_push_u16(1);
    i3e_apply_operator(EXPR_SUB);
    EXPR_N *value = i3e_pop();
    i3e_evaluate(value, ld_var_expr, nullptr);
    loc_set_value(value, addr);
  }
  EXPR_N *condition = eel_rule_expr(s->rule);
  if (!condition) return;
  i3e_eval_quiet();
  i3e_evaluate(condition, ld_var_expr, nullptr);
  // A condition that does not come to a number reports nothing.
  if (i3e_kind_is_value(condition->kind) && (i3e_num_get(condition) & 0xFFFF) == 0) {
    const char *text = eel_rule_name(s->rule);
    loc_message(LOC_E261_USER_ASSERT, text ? text : "");
  }
  i3e_expr_free(condition);
}

void loc_section_extent_update(PlaceCursor *cursor, LocSection *s) {
  MauPosition p = s->placements[0];
  MauPosition z = loc_section_size(s);
  // An extent of 0 means that nothing has been counted yet, so lowest is taken from this section
  // instead of being compared.
  if (cursor->extent == 0) {
    cursor->lowest = p.whole;
  } else if (p.whole < cursor->lowest) {
    // Moving the lower bound down must leave the upper end where it is. With lowest 0x100 and
    // extent 0x40, a section at 0x80 makes the extent 0xC0, and the end stays at 0x140.
    cursor->extent += cursor->lowest - p.whole;
    cursor->lowest = p.whole;
  }
  // A MAU that is only partly used counts as a whole one: position 4 with a size of two and a half
  // MAUs ends at 7.
  uint32_t end = p.whole + z.whole + ((p.fraction + z.fraction) != 0 ? 1 : 0);
  if (end - cursor->lowest > cursor->extent && !(s->flags & LOC_SF_GAP))
    cursor->extent = end - cursor->lowest;
}

// ---- The whole placement ----

void loc_locate() {
  loc_groups_apply_description();
  loc_build_memory_map();
  loc_make_reserved_areas();
  // Absolute sections have no choice of address, so they claim their memory before anything
  // relocatable is placed.
  loc_place_absolute_sections();
  PtrVec *spaces = loc_place_virtual_spaces();
  loc_place_clusters();
  // The blocks have addresses only after loc_place_clusters, so the sections of the virtual spaces
  // get their final addresses here.
  loc_merge_virtual_spaces(spaces);
  loc_release_hides();
  // The cluster map comes last, when the merged sections are in the cluster lists with their final
  // addresses.
  if (loc_settings().map_wanted && loc_settings().map) loc_write_map_clusters();
}
