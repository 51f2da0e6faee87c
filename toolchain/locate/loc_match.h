// The sections of a module meet the description: matching each section with
// its layout rule at the end of the module's external part in pass 1, with
// its checks, ROM copies, groups and generated sections, and the located
// addresses of the module's sections in pass 2.
#pragma once

#include <cstdint>

#include "loc_records.h"

struct EelSectionRule;
struct EelLoadModule;
struct LocLoadModuleRef;
struct StrBuf;

// Pass 1, end of a module's external part: match, check and settle every section.
void loc_module_end_pass1();
// Pass 2, the same point: the located addresses and the start label.
void loc_module_end_pass2();
// The sections' location variables (L, R and P) of the current module get
// their located addresses.
void loc_module_locate_variables();
// W114 or the value of the current input's start label.
void loc_module_start_label();
// The first section of the load module whose flags share a bit with include
// and none with exclude, named name (when given) and, unless unplaced is 1,
// with an index; "_x" also finds ".x" when nothing else is found.
LocSection *loc_section_find(uint32_t include, uint32_t exclude, const char *name, int unplaced,
                             LocLoadModuleRef *module);
// Settles the length of a section from its rule or its S variable.
void loc_section_length(LocSection *section);
// Page size in addressing units.
uint32_t loc_section_page_size(LocSection *section);
// The first section of the current load module of that kind (and name for a
// reserved one), made when there is none.
LocSection *loc_generated_section(uint32_t kind, int16_t amode, const char *name);
// For every section with an index that is not a ROM copy: R and P become copies of L.
void loc_module_reset_rp();
// For every output section: R and P become copies of L.
void loc_output_reset_rp();
// The first section with that locator index over the bound inputs, or nullptr.
LocSection *loc_section_by_index(int index);
// Goes through the hide directives from start; 1 when one selects the section.
int loc_select_match(uint32_t start, uint32_t *position, uint32_t *criterion, const StrBuf *name,
                     uint16_t attributes, const EelSectionRule *rule);
// The layout rule a section's match was taken from (a section keeps its own
// copy of a match made by name).
EelSectionRule *loc_rule_origin(EelSectionRule *rule);
// The counters of sections per space index (space selection without -S).
uint16_t loc_space_count(int index);
// Forgets the run's matching state (tests).
void loc_match_reset();
