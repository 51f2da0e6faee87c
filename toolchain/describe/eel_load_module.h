// Load modules of the "software" part (with those the locator adds) and the
// "mem" clauses of buses seen as chip maps.
#pragma once

#include <cstdint>

#include "eel_model.h"

EelLoadModule *eel_first_load_module();
EelLoadModule *eel_load_module_next(const EelLoadModule *module);
EelLoadModule *eel_find_load_module(const char *name);
const char *eel_load_module_name(const EelLoadModule *module);
const char *eel_load_module_start(const EelLoadModule *module);
uint32_t eel_load_module_processes(const EelLoadModule *module);
uint32_t eel_load_module_process(const EelLoadModule *module, uint32_t index);
EelLoadModule *eel_load_module_copy_processes(EelLoadModule *module, uint32_t *array);
uint16_t eel_load_module_flags(const EelLoadModule *module);
uint32_t eel_process_total();
EelLoadModule *eel_add_load_module(const char *name, uint32_t process_count);

EelChip *eel_map_chip(const EelMapping *m);
EXPR_N *eel_chip_map_start(const EelMapping *m);
EXPR_N *eel_chip_map_size(const EelMapping *m);
EelMapping *eel_chip_map_next(const EelMapping *m);
