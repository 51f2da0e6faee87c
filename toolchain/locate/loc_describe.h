// The locator's view of the description: reading it through the description
// engine with the locator's message callback and record hooks, and the load
// modules and spaces that binding and space selection need.
#pragma once

#include <cstdint>

// A load module of the description (or one added for an input).
struct LocLoadModuleRef;

// Reads the description: 0 read, 1 errors reported, 2 a file not found, 3 out of memory.
int loc_desc_read(const char *name);
// The description file that was not found (after result 2).
const char *loc_desc_missing_file();
// Defines a preprocessor macro for the read (-em).
void loc_desc_define_macro(const char *name, const char *value);
// Installs the create hooks for chips, clusters and load modules (no destroy hooks).
void loc_desc_install_hooks();

// The first named load module whose name equals the file name, else the first
// whose name begins with the name's text before its first '.'; nullptr when none.
LocLoadModuleRef *loc_desc_find_load_module(const char *name);
// Adds a load module of that name with the given number of processes.
LocLoadModuleRef *loc_desc_add_load_module(const char *name, uint32_t processes);
// Named load modules, in description order (added ones after them).
LocLoadModuleRef *loc_desc_first_load_module();
LocLoadModuleRef *loc_desc_next_load_module(LocLoadModuleRef *module);
const char *loc_desc_load_module_name(LocLoadModuleRef *module);
// Its start label; for one without a label the default load module's.
const char *loc_desc_load_module_start(LocLoadModuleRef *module);
uint32_t loc_desc_load_module_processes(LocLoadModuleRef *module);
// Whether the module was added for an input (not named in the description).
bool loc_desc_load_module_added(LocLoadModuleRef *module);
// Bit 2 of the load module's flags: bound to an input.
bool loc_desc_load_module_bound(LocLoadModuleRef *module);
void loc_desc_bind_load_module(LocLoadModuleRef *module);

// The word that the load-module create hook stored (the locator's record).
uintptr_t loc_desc_load_module_user(LocLoadModuleRef *module);

// Spaces of the description by index (0 .. count - 1).
int loc_desc_space_count();
const char *loc_desc_space_name(int index);

// The process number of a load module's process i (0 for a module added for an input).
uint32_t loc_desc_load_module_process(LocLoadModuleRef *module, uint32_t index);
// Frees the load modules made without a description and forgets the missing
// file's name (part of loc_reset). The records of a lent description are
// emptied instead, as fresh ones from the hooks.
void loc_describe_reset();
// Lends one parsed description to the runs of this process (test seam): a run
// that reads the file the lent one was read from, with no macro defined,
// takes the model as that read left it, and loc_reset keeps the model for the
// next run. Off, a lent description is given back.
void loc_desc_lend(bool on);
// True while a description is lent (loc_reset then keeps the model).
bool loc_desc_lent();
