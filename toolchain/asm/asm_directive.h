// Directive handlers: symbol scope (GLOBAL, LOCAL, EXTERN), the call graph
// (CALLS), messages (MSG, WARN, FAIL) with their message texts, RADIX, NAME,
// END, SYMB and INCLUDE with the include search; the data, space, alignment
// and equate directives (DB, ASCII, ASCIZ, DW, DS, ALIGN, EQU, SET) with the
// file marks of the section contents; and the helpers the handlers share.
// (Section directives are in asm_section.h, controls in asm_control.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AsmContext;
struct DirArg;
struct EXPR_N;
struct List;
struct PtrVec;
struct StrBuf;

// ---- Shared helpers ----

// The elements of a DirArg list in order (the list stays as it is).
std::vector<DirArg *> dir_args(List *list);
// The keyword name of a directive or control token in the current scanner's tables, else dflt.
const char *dir_keyword_name(int token, const char *dflt);
// A target attribute of EXTERN or DEFSECT: its name to names and, to values, the number
// that follows it among the operands (args[*next], then *next moves past it) or null for none.
void dir_attribute_append(PtrVec *names, PtrVec *values, const StrBuf *name,
                          const std::vector<DirArg *> &args, size_t *next);
// Frees the target attribute vectors (names and number boxes) and their contents.
void dir_attributes_free(PtrVec *names, PtrVec *values);

// ---- Symbols, the call graph, the module name, debug text ----

// GLOBAL: each identifier becomes global; frees the list.
void dir_global(List *names);
// LOCAL: each identifier becomes local; frees the list.
void dir_local(List *names);
// EXTERN: attributes, a marker, then the names; frees the list.
void dir_extern(List *args);
// CALLS: call-graph edges; frees the list.
void dir_calls(List *args);
// NAME: module name of the object.
void dir_name(StrBuf *name);
// The module name given by NAME, or null when none was given.
const char *dir_module_name();
// SYMB: the rest of the line to the symbolic-debug driver.
void dir_symb();

// ---- Data, space, alignment, EQU and SET ----

// ---- Messages, radix, end and include ----

// Text of the expressions of an argument list (raw: numbers as bytes); a new StrBuf.
StrBuf *dir_message_text(List *items, int raw);
// MSG: prints the text on standard output; frees the list.
void dir_msg(List *items);
// WARN: warning 138 with the text; frees the list.
void dir_warn(List *items);
// FAIL: error 290 with the text, error 200, and the end of the run (status 1).
void dir_fail(List *items);
// RADIX: the default radix of numbers (error 209 for other values).
void dir_radix(EXPR_N *value);
// END: no further source lines are read.
void dir_end();
// INCLUDE "file": searched beside the current file, in ".", then on the include path.
void dir_include_quoted(StrBuf *file);
// INCLUDE <file>: the name read from the line, searched on the include path.
void dir_include_angle(StrBuf *file);
// The arguments of a macro call or DUPA line: a List of StrBuf (empty for an empty text or a
// comment).
List *macro_split_args(const char *text);
// Opens name from the first directory of the list (';' or ',' separated) that has it; 0 or -1.
int include_search(const char *dirs, const char *name);
// Forgets the run's state (part of asm_reset).
void asm_directive_reset();
