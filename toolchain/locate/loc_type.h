// The locator's type table: the linker's table of type records in the
// locator's variant. Records come from the TY records of the global-type
// block in pass 1 and of the modules' own type blocks in pass 2; the new
// link-wide records go to the debug-information blocks, and the absolute
// IEEE 695 writer takes fresh indexes for the procedure types it makes.
#pragma once

#include <cstdint>
#include <string>

#include "ld_type.h"

// Sets up the table in the locator's variant.
void loc_type_init();
// Files one TY record (the module's type index and its body).
void loc_type_record(uint32_t module_index, const std::string &body);
// Merges the module's records of the type block just read into the table.
void loc_type_merge_module();
// Calls fn on every link-wide record from index 257 (the global types).
void loc_type_walk_global(void (*fn)(const TypeRecord *record));
// Calls fn on every link-wide record from the given index on.
void loc_type_walk_from(uint16_t first, void (*fn)(const TypeRecord *record));
// The link-wide index of a module type index (0 when unknown or incomplete).
uint16_t loc_type_translate(uint32_t module_index);
// Translates the types of the module's publics and externals (end of each
// module of pass 1).
void loc_type_translate_symbols();
// End of pass 1: fixes the first index of pass 2.
void loc_type_end_pass1();
// End of a module in pass 2: forgets what pass 2 added.
void loc_type_drop_pass2();
// One more than the highest type index given out so far.
uint16_t loc_type_fresh_index();
// The link-wide record of an index, nullptr when none.
const TypeRecord *loc_type_find(uint16_t index);
// The next link-wide index that the table will give out.
uint16_t loc_type_next_index();
// Gives the type table back (part of loc_reset).
void loc_type_reset();
