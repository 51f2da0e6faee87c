// Data, space, alignment, EQU and SET directives, and the file marks of the
// section contents.
#pragma once

#include "asm_directive.h"

// 0 when the name begins with "**" (a generated name), else 1; 0 for null.
int name_is_user(const StrBuf *name);
// The values of a data directive's argument list (terminator: a 0 is appended); null when empty.
List *items_value_list(List *args, int terminator);
// DB and ASCII; frees the list.
void dir_db(StrBuf *label, List *args);
// ASCIZ: as DB with a terminating 0; frees the list.
void dir_asciz(StrBuf *label, List *args);
// DW; frees the list.
void dir_dw(StrBuf *label, List *args);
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
