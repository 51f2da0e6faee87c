// The locator's sections: declaring a module's sections from their section
// type records, the map from a module's section indexes to the locator's, and
// the lookups the record actions make.
#pragma once

#include <cstdint>
#include <string>

#include "loc_records.h"

struct LocLoadModuleRef;

// Reads IEEE-695 section type letters (bytes 0xC1..0xDA, digits after a Y):
// the attributes, amode, flags and group; returns the name, cut at its first
// '@' for a J section (the rest becomes the group).
std::string loc_section_letters(const std::string &name, uint16_t *attributes, int16_t *amode,
                                uint32_t *flags, std::string *group, const std::string &letters);
// Declares a section of the current input (pass 1: a new section at the head
// of its load module's list; pass 2: the one of that name); returns the value
// entered in the section map. A null name is " generated<n>".
int loc_section_declare(const char *name, int index, const std::string &letters);
// The section map: entry of a module section index, 0 when none.
uint16_t loc_section_map_get(uint32_t index);
void loc_section_map_set(uint32_t index, uint16_t value);
// The section of the current input's load module with that index that is not
// a ROM copy (or, with rom_copy, the ROM copy), or nullptr.
LocSection *loc_module_section(uint32_t index, bool rom_copy = false);
// The locator's record of an input's load module.
LocLoadModule *loc_load_module_record(LocLoadModuleRef *module);
// After every module in both passes: the section map is emptied.
void loc_module_reset();
// At the start of each pass: the counter of generated names restarts.
void loc_section_pass_begins();
// Frees the sections of every load module and forgets the generated names
// (part of loc_reset; the load modules' records go with the description).
void loc_section_free_all();
