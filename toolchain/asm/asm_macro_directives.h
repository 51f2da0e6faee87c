// Directive handlers that drive the macro preprocessor: DEFINE, UNDEF, MACRO,
// PMACRO, ENDM, EXITM, macro calls, the four DUP forms and IF, ELIF, ELSE,
// ENDIF. Without a macro state (C preprocessor or none) they release their
// arguments and do nothing.
#pragma once

#include "asm_macro.h"

// DEFINE name "value".
void dir_define(List *args);
// UNDEF name.
void dir_undef(StrBuf *name);
// label MACRO parameters.
void dir_macro(StrBuf *label, List *params);
// Reads the body of the open definition from the main scanner.
void macro_read_body(const char *name);
// PMACRO names.
void dir_pmacro(List *names);
// ENDM.
void dir_endm();
// EXITM.
void dir_exitm();
// A macro call (the rest of the line holds the arguments).
void dir_macro_call(void *macro);
// [label] DUP count.
void dir_dup(StrBuf *label, EXPR_N **count);
// [label] DUPA formal, values (read from the line).
void dir_dupa(StrBuf *label);
// [label] DUPC formal, string.
void dir_dupc(StrBuf *label, StrBuf *formal, StrBuf *text);
// [label] DUPF formal, start, end, step.
void dir_dupf(StrBuf *label, StrBuf *formal, EXPR_N *start, EXPR_N *end, EXPR_N *step);
// IF expression.
void dir_if(EXPR_N *cond);
// ELIF expression.
void dir_elif(EXPR_N *cond);
// ELSE.
void dir_else();
// ENDIF.
void dir_endif();
