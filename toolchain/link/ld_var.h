// The linker's variable record: the IEEE-695 library's MUFOM followed by the
// linker's own fields, and the callbacks through which the library reaches them.
#pragma once

#include <cstdint>

#include "i3e_exp.h"
#include "i3e_var.h"

struct InputEntry;

struct LinkVar {
  MUFOM base;
  EXPR_N *value;          // value expression
  InputEntry *referrer;   // first input that referred to the symbol
  InputEntry *definer;    // input that defined it in pass 1
  uint8_t marks;          // evaluation marks (LD_MARK_*)
  uint16_t module_kind;   // 0xC0 + letter while filed in the module store, else 0
  uint32_t module_index;  // its index in the module store
};

// Evaluation mark: the record's value is being evaluated (recursion check).
constexpr uint8_t LD_MARK_EVALUATING = 4;

// The linker's record of a library record (every record is made with the linker's size).
inline LinkVar *ld_var(MUFOM *rec) { return reinterpret_cast<LinkVar *>(rec); }

// Assignment callback: stores the value expression in the record's value field.
void ld_set_value(EXPR_N *value, MUFOM *record);
// VALUE_FN of the linker: the record's value field.
EXPR_N *ld_value_of(MUFOM *record);
