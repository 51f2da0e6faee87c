// Data, space, alignment, EQU and SET directives, and the file marks of the
// section contents.
#pragma once

#include "asm_directive.h"

// 0 when the name begins with "**" (a generated name), else 1; 0 for null.
int name_is_user(const StrBuf *name);
// The values of a data directive while its items are read, a value or a comma at a time.
struct DataValues {
  List *values = nullptr;  // the values so far, null before the first
  bool want_value = true;  // nothing yet or a comma last: the next item is a value
};
// A value item (taken over; null stands for 0).
void data_values_value(DataValues *dv, EXPR_N *value);
// A comma item: a value left out before it counts as 0.
void data_values_comma(DataValues *dv);
// The finished values (a trailing comma or a terminator adds one closing 0); null when
// no item came.
List *data_values_finish(DataValues *dv, int terminator);
// The values of a data directive's argument list (terminator: a 0 is appended); null when empty.
List *items_value_list(List *args, int terminator);
// DB, ASCII, ASCIZ and DW: defines the label, then appends the values (finished, taken over)
// as one data item of kind CTL_BYTES or CTL_WORDS.
void dir_data(int kind, StrBuf *label, List *values);
// DS: a space of size units (the expression is taken over).
void dir_ds(StrBuf *label, EXPR_N **size);
// ALIGN (the expression is taken over).
void dir_align(EXPR_N **alignment);
// EQU: defines name with the value (taken over).
void dir_equ(StrBuf *name, EXPR_N **value);
// SET directive: defines or redefines name with the value (taken over).
void dir_set(StrBuf *name, EXPR_N **value);
// Appends a file-start item (kind 10) with value to the current section.
void sect_add_file_mark(AsmContext *ctx, uintptr_t value);
// Appends a file-end item (kind 11) at the running line, or at line 0x7FFFFFFF when at_end is set.
void sect_add_end_mark(AsmContext *ctx, int at_end);
