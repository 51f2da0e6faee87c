// Load modules and chip maps.
#include "eel_load_module.h"

#include <cassert>
#include <cstring>
#include <string>

#include "eel_message.h"

namespace {

char module_buffer[80];
EXPR_N chip_map_number;

const char *copy_name(const char *name) {
  if (!name) return nullptr;
  std::strncpy(module_buffer, name, sizeof module_buffer - 1);
  module_buffer[sizeof module_buffer - 1] = '\0';
  return module_buffer;
}

EelLoadModule *next_named(EelLoadModule *m) {
  while (m && !m->name) m = m->next;
  return m;
}

}  // namespace

EelLoadModule *eel_first_load_module() { return next_named(eel_model().load_modules); }
EelLoadModule *eel_load_module_next(const EelLoadModule *module) {
  return module ? next_named(module->next) : nullptr;
}

EelLoadModule *eel_find_load_module(const char *name) {
  if (!name) return nullptr;
  for (EelLoadModule *m = eel_first_load_module(); m; m = eel_load_module_next(m))
    if (std::strcmp(m->name, name) == 0) return m;
  std::string prefix(name);
  size_t dot = prefix.find('.');
  if (dot != std::string::npos && dot > 0) prefix.resize(dot);
  for (EelLoadModule *m = eel_first_load_module(); m; m = eel_load_module_next(m))
    if (std::strncmp(m->name, prefix.c_str(), prefix.size()) == 0) return m;
  return nullptr;
}

const char *eel_load_module_name(const EelLoadModule *module) {
  return copy_name(module && module->name ? module->name : "");
}

const char *eel_load_module_start(const EelLoadModule *module) {
  if (!module) {
    for (EelLoadModule *m = eel_model().load_modules; m; m = m->next)
      if (!m->name) return copy_name(m->start);
    return nullptr;
  }
  return copy_name(module->start);
}

uint32_t eel_load_module_processes(const EelLoadModule *module) {
  return module ? module->process_count : 0;
}

uint32_t eel_load_module_process(const EelLoadModule *module, uint32_t index) {
  assert(module && index < module->process_count);
  return module->processes[index];
}

EelLoadModule *eel_load_module_copy_processes(EelLoadModule *module, uint32_t *array) {
  if (module && array)
    for (uint32_t i = 0; i < module->process_count; ++i) array[i] = module->processes[i];
  return module;
}

uint16_t eel_load_module_flags(const EelLoadModule *module) { return module ? module->flags : 0; }

uint32_t eel_process_total() {
  uint32_t total = 0;
  for (EelLoadModule *m = eel_first_load_module(); m; m = eel_load_module_next(m))
    total += m->process_count;
  return total;
}

EelLoadModule *eel_add_load_module(const char *name, uint32_t process_count) try {
  EelLoadModule *m = eel_load_module_new();
  EelLoadModule **slot = &eel_model().load_modules;
  const char *start = nullptr;
  for (; *slot; slot = &(*slot)->next)
    if (!(*slot)->name) start = (*slot)->start;
  *slot = m;
  m->start = start;
  m->flags = EEL_MODULE_ADDED;
  m->name = eel_arena_strdup(name ? name : "");
  m->process_count = process_count;
  m->processes = static_cast<uint32_t *>(
      eel_arena_alloc(sizeof(uint32_t) * (process_count ? process_count : 1)));
  std::memset(m->processes, 0, sizeof(uint32_t) * (process_count ? process_count : 1));
  return m;
} catch (const EelFatal &) {
  // The process array could not be had.
  return nullptr;
}

EelChip *eel_map_chip(const EelMapping *m) {
  for (; m; m = m->lower)
    if (m->kind == EEL_KIND_CHIPS)
      return (m->flags & EEL_MAP_RESOLVED) ? static_cast<EelChip *>(m->target) : nullptr;
  return nullptr;
}

EXPR_N *eel_chip_map_start(const EelMapping *m) {
  chip_map_number = m && eel_number_given(m->src) ? m->src : eel_number(0);
  return &chip_map_number;
}

EXPR_N *eel_chip_map_size(const EelMapping *m) {
  chip_map_number = m && eel_number_given(m->size) ? m->size : eel_number(0);
  return &chip_map_number;
}

EelMapping *eel_chip_map_next(const EelMapping *m) { return m ? m->next : nullptr; }
