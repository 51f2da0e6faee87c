// The module store: the variables of the module being read, filed by the
// module's own indexes (section variables S and L by their link-wide index),
// emptied after each module. Records of publics, externals and names are
// link-wide records that this store points to as well.
#pragma once

#include <cstdint>

#include "i3e_var.h"

// Files the record (or a new one when null) under (letter, index) unless the
// slot is taken: 1 when it was taken (nothing filed), 0 when filed.
int ld_mod_var_file(int letter, uint32_t index, MUFOM *record);
// The record in the slot, filed first (the given one, or a new one) when empty.
MUFOM *ld_mod_var(int letter, uint32_t index, MUFOM *record);
// The record in the slot, or nullptr.
MUFOM *ld_mod_var_find(int letter, uint32_t index);
// Calls fn on every record of the letter, in index order.
void ld_mod_vars_walk(int letter, void (*fn)(MUFOM *record, uint32_t index));
// Empties the store: records not filed link-wide are freed with their names and
// values; link-wide ones only forget their module slot.
void ld_mod_vars_release();
// Creation callback that gives a new record the value 0.
void ld_var_init_zero(MUFOM *record);
// Frees the pages of the module store (part of ld_reset).
void ld_store_reset();
