// Placement of one section in the memory of its cluster: first fit over the
// cluster's physical ranges, with alignment, pages, windows of its address
// mode, groups, extensible sections and shared ("hide") memory.
#pragma once

#include <cstdint>

#include "loc_memory.h"

struct StrBuf;

// Result codes of the search.
enum : int {
  LOC_FIT_AS_ASKED = 0,
  LOC_FIT_HIGHER = 1,
  LOC_FIT_RESIZED = 2,
  LOC_FIT_NO_ROOM = 3,
  LOC_FIT_PAST_WINDOW = 4,
  LOC_FIT_BLOCKED = 5,
};

// Alignment request, in space units.
struct AlignRequest {
  MauPosition offset;
  MauPosition alignment;
  MauPosition base;
  MauPosition page;
};

// Places a section; the mode carried on to the next section.
uint32_t loc_place_section(LocSection *section, uint32_t mode, PlaceCursor *cursor);
void loc_place_in_cluster(LocSection *section, uint32_t mode, PlaceCursor *cursor);
int loc_find_room(PlaceCursor *cursor, MauPosition *position, MauPosition *size, MauPosition window,
                  const AlignRequest &align, int32_t kind, uint16_t mode, LocSection *section,
                  PtrVec *hides);
// Forgets where loc_fit_in_area's walks may begin (the region lists are freed).
void loc_fit_forget();
int loc_fit_in_area(uint32_t area, MauPosition *position, MauPosition *size, MauPosition window,
                    const AlignRequest &align, int32_t kind, uint16_t mode, LocSection *section,
                    MauPosition room, PlaceCursor *cursor, PtrVec *hides);
void loc_occupy(uint32_t area, MauPosition position, MauPosition size, MauPosition alignment,
                int32_t kind, uint16_t mode, LocSection *section);
void loc_unplace_section(LocSection *section, PlaceCursor *cursor);
void loc_refresh_area(uint32_t area);
// The section's size in space units.
MauPosition loc_section_size(LocSection *section);
// log2 of the MAU width of the section's space; -1 for a width of 0.
int16_t loc_space_shift(const LocSection *section);
// "section <name>" or "initialization data of section <name>".
StrBuf *loc_section_text(const LocSection *section);
// The placement state between clusters: the ordered end, highest end, group base.
void loc_place_cluster_begins();
// The ranges of the last cluster that had memory (a cluster without memory uses them).
PhysicalRange *&loc_last_ranges();
// Forgets the placement state (tests).
void loc_place_reset();
