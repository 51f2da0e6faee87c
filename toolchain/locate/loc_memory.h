// The target's physical memory as placement sees it: the chips and memory
// areas with their occupancy, the physical ranges of every cluster, the
// pseudo-sections of reserved areas, assertions, gaps, fixed entries and
// virtual spaces, and the passes over the clusters (loc_locate).
#pragma once

#include <cstdint>
#include <vector>

#include "i3e_exp.h"
#include "loc_records.h"

struct EelBus;
struct EelChip;
struct EelCluster;
struct EelMapping;
struct PtrVec;
struct StrBuf;

// ---- Fixed-point positions: whole MAUs and a bit fraction in the top bits ----

inline MauPosition loc_pos(uint32_t whole, uint32_t fraction = 0) { return {whole, fraction}; }
// a + b, the fraction carrying into the whole part.
MauPosition loc_pos_add(MauPosition a, MauPosition b);
// a - b, borrowing from the whole part.
MauPosition loc_pos_sub(MauPosition a, MauPosition b);
// Negative, 0 or positive as a is below, at or above b (whole parts first).
int loc_pos_compare(MauPosition a, MauPosition b);
inline bool loc_pos_less(MauPosition a, MauPosition b) { return loc_pos_compare(a, b) < 0; }
inline bool loc_pos_equal(MauPosition a, MauPosition b) { return loc_pos_compare(a, b) == 0; }
// The bit offset b inside a MAU of 2^shift bits, as a fraction.
uint32_t loc_fraction_of_bits(uint32_t bits, int shift);
// The lowest v >= position with (v + base - offset) a multiple of the alignment.
MauPosition loc_pos_align_up(MauPosition position, MauPosition base, MauPosition offset,
                             MauPosition alignment);

// ---- Memory model ----

// Kinds of occupancy regions.
enum : int32_t {
  LOC_REGION_FREE = 1,
  LOC_REGION_HELD = 2,
  LOC_REGION_END = 3,
  LOC_OCCUPANT_GAP = 1,
  LOC_OCCUPANT_RESERVED = 8,
  LOC_OCCUPANT_ORDINARY = 9,
};
// Placement mode bits of an occupant.
enum : uint16_t { LOC_MODE_ABSOLUTE = 1, LOC_MODE_PLACED_BEFORE = 2, LOC_MODE_EXTENSIBLE = 4 };

// One region of an occupancy list; a region runs to the next node's start.
struct RegionNode {
  RegionNode *next;
  int32_t kind;
  uint16_t area;
  uint16_t amode;
  MauPosition start;
  MauPosition alignment;
  uint16_t mode;
  LocSection *occupant;
  PtrVec *marks;       // hide marks: per directive a StrBuf with 'Y' per criterion
  RegionNode *holder;  // unused: a held node names its section as its occupant
};

// One stretch of a cluster's memory that lies in one memory area.
struct PhysicalRange {
  PhysicalRange *next;
  uint32_t area;
  uint32_t area_offset;
  uint32_t area_length;
  uint16_t chip_attributes;
  MauPosition start;  // relative to the cluster's base
  MauPosition end;
  int32_t scale;
};

struct ChipEntry {
  EelChip *chip;
  RegionNode *occupancy;
};

struct ChipReference {
  uint32_t chip;
  uint32_t offset;
};

struct MemoryArea {
  EelMapping *mapping;  // the chip mapping; nullptr for a lane-group area
  RegionNode *occupancy;
  std::vector<ChipReference> chips;
  uint32_t size;
  std::vector<EelMapping *> lanes;  // a lane-group area: the bus's member clauses, in lane order
  EelBus *bus;                      // a lane-group area: the bus whose clauses they are
};

// The state of the cluster being placed.
struct PlaceCursor {
  PhysicalRange *ranges;
  PtrVec *sections;
  EXPR_N base;
  uint32_t lowest;
  uint32_t extent;
  StrBuf *name;
};

std::vector<ChipEntry> &loc_chip_table();
std::vector<MemoryArea> &loc_area_table();
// A new occupancy list {free at 0} -> {end at size}.
RegionNode *loc_region_list(uint32_t size, uint16_t area);
// The lane groups of a bus: runs of consecutive "map" clauses of narrower
// memories side by side whose MAU widths add up to the bus's width.
std::vector<std::vector<EelMapping *>> loc_lane_groups(const EelBus *bus);
// The lane-group area that a mapping (of any level) reaches, or the size of
// the area table when it reaches none.
uint32_t loc_lane_area_of(const EelMapping *mapping);
// Whether a mapping (of any level) reaches a bus that has lane groups.
bool loc_on_lane_bus(const EelMapping *mapping);
// The width in bits of a lane-group area: the lanes' widths together.
int32_t loc_lane_width(const MemoryArea &area);
// A count of MAUs `mau` bits wide as addresses of a lane-group area (a MAU of
// the area holds a bit of every lane), rounded down or up.
uint64_t loc_lane_units(uint64_t count, int32_t mau, const MemoryArea &area, bool round_up);
// For a mapping into a lane-group area: the chip of the lane that holds the
// first bit of the address (of the mapping's owner), *bits bits past its
// start when given; the address becomes the offset inside that chip and
// *bits the bit inside the chip's MAU; true when the mapping is one (*chip is
// nullptr past the lane's chips).
bool loc_lane_chip_at(const EelMapping *mapping, EXPR_N *address, EelChip **chip,
                      uint32_t *bits = nullptr);
// The cluster's base: the start of its first mapping.
EXPR_N loc_cluster_base(const EelCluster *cluster);
LocCluster *loc_cluster_record(const EelCluster *cluster);
// The cluster a placed section lies in (through its rule), or nullptr.
EelCluster *loc_section_cluster(const LocSection *section);

// ---- The passes ----

void loc_locate();
void loc_build_memory_map();
void loc_make_reserved_areas();
void loc_place_absolute_sections();
PtrVec *loc_place_virtual_spaces();
void loc_place_clusters();
void loc_merge_virtual_spaces(PtrVec *list);
// Sort order of a cluster's sections (negative: a first).
int loc_section_compare(const void *a, const void *b);
// Sets the layout walker for a section (nullptr: empty list).
void loc_layout_set(LocSection *section);
// Weaves gap and fixed entries in before the section; the new-group mode.
int loc_layout_walk(LocSection *section, int *index, PlaceCursor *cursor);
void loc_check_assert(LocSection *assert_section);
void loc_section_extent_update(PlaceCursor *cursor, LocSection *section);
// Forgets the whole memory model (tests).
void loc_memory_reset();
