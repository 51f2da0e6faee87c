// The locator's type table on the linker's.
#include "loc_type.h"

#include <algorithm>

#include "i3e_var.h"
#include "loc_msg.h"
#include "loc_state.h"
#include "loc_var.h"

namespace {

uint16_t g_highest_given = 256;  // highest type index given out so far

bool name_index(uint32_t module_index, uint32_t *link_index) {
  MUFOM *record = loc_var_find('N', module_index);
  if (!record) return false;
  *link_index = record->index;
  return true;
}

void incomplete(uint16_t module_index) {
  loc_message(LOC_E247_INCOMPLETE_TYPE_SPECIFICATION, static_cast<unsigned>(module_index));
}

int pass() { return loc_settings().pass; }

void index_given(uint16_t index) { g_highest_given = std::max(g_highest_given, index); }

// A record's type field holds a module type index until it is translated.
void translate_type(MUFOM *record, uint32_t) {
  if (record->type == 0) return;
  record->type = static_cast<int16_t>(loc_type_translate(static_cast<uint16_t>(record->type)));
}

// An external of the module that is public in the output keeps the output's type.
void translate_external(MUFOM *record, uint32_t index) {
  MUFOM *output = record->name ? i3e_name_lookup(record->name) : nullptr;
  if (output && output != record && output->kind == I3E_KIND_I) return;
  translate_type(record, index);
}

}  // namespace

void loc_type_init() {
  TypeTableVariant variant;
  variant.name_index = name_index;
  variant.incomplete = incomplete;
  variant.pass = pass;
  variant.index_given = index_given;
  variant.locator = true;
  ld_type_set_variant(variant);
  ld_type_init();
}

void loc_type_record(uint32_t module_index, const std::string &body) {
  ld_type_rec_begin();
  for (unsigned char c : body) ld_type_rec_putc(c);
  ld_type_rec_end(static_cast<uint16_t>(module_index));
}

void loc_type_merge_module() { ld_type_merge_module(); }

void loc_type_walk_global(void (*fn)(const TypeRecord *record)) { loc_type_walk_from(257, fn); }

void loc_type_walk_from(uint16_t first, void (*fn)(const TypeRecord *record)) {
  uint16_t end = ld_type_next_index();
  for (uint32_t i = first; i < end; ++i)
    if (const TypeRecord *record = ld_type_record(static_cast<uint16_t>(i))) fn(record);
}

uint16_t loc_type_translate(uint32_t module_index) {
  if (module_index > 0xFFFF) {
    incomplete(static_cast<uint16_t>(module_index));
    return 0;
  }
  return ld_type_translate(static_cast<uint16_t>(module_index));
}

void loc_type_translate_symbols() {
  loc_var_walk('I', translate_type);
  loc_var_walk('X', translate_external);
}

void loc_type_end_pass1() {
  // The first index of pass 2 follows the highest remap slot used, and never
  // falls below an index already given out.
  int from_slots = ld_type_highest_slot() + 257;
  ld_type_set_first_pass2(static_cast<uint16_t>(std::max<int>(from_slots, ld_type_next_index())));
}

void loc_type_drop_pass2() { ld_type_drop_pass2(); }

uint16_t loc_type_fresh_index() {
  g_highest_given = static_cast<uint16_t>(std::max<int>(g_highest_given, ld_type_next_index() - 1));
  return ++g_highest_given;
}

const TypeRecord *loc_type_find(uint16_t index) { return ld_type_record(index); }

uint16_t loc_type_next_index() { return ld_type_next_index(); }

void loc_type_reset() {
  ld_type_reset();
  g_highest_given = 256;
}
