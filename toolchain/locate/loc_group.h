// Placement registries: the named groups of sections with the page each group
// must stay in, the hide matches that let sections share memory, the marks of
// address modes that hold sections at fixed addresses, and the list of virtual
// spaces.
#pragma once

#include <cstdint>

struct LocSection;
struct PtrVec;
struct StrBuf;
struct EelAmode;
struct VirtualSpace;
struct PhysicalRange;

// A member of a group: a copy of its name and its section.
struct GroupMember {
  StrBuf *name;
  LocSection *section;
};

// One named group of sections.
struct SectionGroup {
  StrBuf *name;
  uint32_t page_size;   // in space units; 0 until set (0 also means "no page")
  uint32_t movable;     // 1 while the group's page may still move up
  uint32_t page_index;  // the group's address is page size x page index
  PtrVec *members;      // GroupMember records in joining order
};

// ---- Group registry ----

SectionGroup *loc_group_find(const StrBuf *name);
SectionGroup *loc_group_get(const StrBuf *name);
uint32_t loc_group_address(const StrBuf *name);
// 1 when the size was unset or equal; 0 when the sizes differ (the smaller is kept).
int loc_group_set_page_size(const StrBuf *name, uint32_t size);
uint32_t loc_group_page_size(const StrBuf *name);
int loc_group_set_page(const StrBuf *name, uint32_t page);
// 1 when the page size is set (not 0) and the address fixes the page, else 0.
int loc_group_set_address(const StrBuf *name, uint32_t address);
int loc_group_is_fixed(const StrBuf *name);
// 0 the member stays in the group's page, 1 the group moved to a higher page,
// 2 the group cannot follow (or cannot be had).
int loc_group_add_member(const StrBuf *name, const char *member, LocSection *section,
                         uint32_t address, int fixed);
// Hands over the member list; the group keeps an empty one.
PtrVec *loc_group_take_members(const StrBuf *name);
void loc_group_remove_member(const StrBuf *name, int flag, LocSection *section);
void loc_group_member_free(GroupMember *member);
// Addresses and pages that the description gives the named groups.
void loc_groups_apply_description();
void loc_group_registry_free();

// ---- Hide matches ----

// Per hide directive, the criterion indexes that select the section; NULL when none.
PtrVec *loc_hide_matches(LocSection *section);
void loc_hide_matches_free(PtrVec *matches);
// 1 when some directive's marks lack the section's first criterion for it.
int loc_hide_compatible(const PtrVec *marks, const PtrVec *matches);
// Adds a 'Y' per directive at the section's first criterion; returns the marks.
PtrVec *loc_hide_marks_add(PtrVec *marks, const PtrVec *matches);
void loc_release_hides();

// ---- Amode marks and virtual spaces ----

EelAmode *loc_vspace_of_amode(EelAmode *amode);
int loc_amode_marked(const EelAmode *amode);
void loc_mark_absolute_amode(int16_t number);
// Moves every section of a virtual amode from its cluster into its space.
PtrVec *loc_collect_virtual_spaces(PtrVec *list);
VirtualSpace *loc_vspace_get(EelAmode *amode, PtrVec *list);
VirtualSpace *loc_vspace_new(EelAmode *amode);
void loc_vspace_free(VirtualSpace *space);
void loc_vspace_add_section(VirtualSpace *space, LocSection *section);
PhysicalRange *loc_vspace_range(const VirtualSpace *space);
void loc_vspace_set_range(VirtualSpace *space, PhysicalRange *range);
PtrVec *loc_vspace_sections(const VirtualSpace *space);
uint32_t loc_vspace_lowest(const VirtualSpace *space);
uint32_t loc_vspace_extent(const VirtualSpace *space);
void loc_vspace_set_extent(VirtualSpace *space, uint32_t lowest, uint32_t extent);
const char *loc_vspace_name(const VirtualSpace *space);
uint32_t loc_vspace_size(const VirtualSpace *space);
EelAmode *loc_vspace_amode(const VirtualSpace *space);
EelAmode *loc_vspace_target_amode(const VirtualSpace *space);
LocSection *loc_vspace_block(const VirtualSpace *space);
void loc_vspace_set_block(VirtualSpace *space, LocSection *block);
uint32_t loc_vspace_alignment(const VirtualSpace *space);
// Frees the group registry, the absolute amode marks and the virtual spaces
// (part of loc_reset).
void loc_group_reset();
