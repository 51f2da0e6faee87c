// The locator's variable record and its variable table: while one linked
// object is read, its IEEE-695 variables live here under the module's own
// indexes; the output's variables live in the library's store.
#pragma once

#include <cstdint>

#include "i3e_exp.h"
#include "i3e_var.h"

struct LocInput;

// The locator's record: the library's MUFOM followed by the locator's fields.
struct LocVar {
  MUFOM base;
  EXPR_N *value;          // value expression
  LocInput *definer;      // input that defines the public
  uint16_t table_letter;  // 0xC1..0xDA while filed in the variable table, else 0
  uint32_t table_index;   // its index there
  bool module_local;      // made for this module (freed when the table is emptied)
};

inline LocVar *loc_var(MUFOM *record) { return reinterpret_cast<LocVar *>(record); }

// First index outside the table.
constexpr uint32_t kLocVarLimit = 0x80000;

// The record in the slot of (letter, index); when the slot is empty the given
// record, or else a new module-local one, is filed there first. The letter is
// taken from its low five bits. nullptr for an index outside the table.
MUFOM *loc_var_get(int letter, uint32_t index, MUFOM *record);
// The record in the slot, or nullptr.
MUFOM *loc_var_find(int letter, uint32_t index);
// Empties the table after a module: shared records forget their slot,
// module-local ones are freed with their names and values.
void loc_release_variables();
// Assignment callback of the library: the record's value field.
void loc_set_value(EXPR_N *value, MUFOM *record);
// Value function of the evaluator: the record's value field.
EXPR_N *loc_value_of(MUFOM *record);
// Calls fn on every record filed under the letter, in index order.
void loc_var_walk(int letter, void (*fn)(MUFOM *record, uint32_t index));
// The filed record of the letter with the lowest index at or above *index
// (the index is updated), or nullptr when there is none: a walk in index order.
MUFOM *loc_var_next(int letter, uint32_t *index);
// The final values of the output's publics, once every section is placed:
// each becomes an offset from its section's start plus the placed address,
// written relative to the output section that holds it.
void loc_final_symbol_values();
// The table as a store of the library, for evaluations against it.
const MUFOM_STORE *loc_var_table();
// Empties the module's variable table as loc_release_variables does (part of
// loc_reset; the shared records themselves go back with the library's).
void loc_var_reset();
