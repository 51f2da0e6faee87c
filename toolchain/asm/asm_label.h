// Labels and scopes: symbols come into being when a label is defined or a name
// is referenced, take a scope from GLOBAL, LOCAL and EXTERN, and are settled at
// the end of the source pass (I global, N local, X external) with the messages
// of the inconsistent cases. Also the reader of the locator's map, which gives
// symbols and sections their located addresses for absolute listings.
#pragma once

#include "asm_symbol.h"

struct DiagList;
struct StrBuf;

// The record of a name, or null.
SymbolRecord *sym_find(const char *name);
// The record of the name held in a buffer, or null.
SymbolRecord *sym_find_text(StrBuf *name);
// The record of a name only when it is defined or external.
SymbolRecord *sym_find_known(StrBuf *name);
// The record of a name only when it is defined or external.
SymbolRecord *sym_find_known_cstr(const char *name);

// Defines a label at line (section 0 for none); null after error 252.
SymbolRecord *sym_define_label(const char *name, int section, int local, DiagList *diag, int line);
// Records a reference to a name at line.
SymbolRecord *sym_reference(const char *name, int section, int default_scope, int line);
// LOCAL name at line; null after a scope conflict.
SymbolRecord *sym_declare_local(const char *name, DiagList *diag, int line);
// GLOBAL name at line; null after a scope conflict.
SymbolRecord *sym_declare_global(const char *name, DiagList *diag, int line);
// EXTERN name at line; null after a scope conflict.
SymbolRecord *sym_declare_extern(const char *name, DiagList *diag, int line);
// The record becomes an alias (W variable) of other.
void sym_make_alias(SymbolRecord *sym, SymbolRecord *other);

// Settles the scopes after the last statement of the source.
void scope_end_of_source(int global_default, int default_scope, DiagList *diag);
// Drops unused names that the target refuses (after the optimising passes).
void resolve_scopes(int global_default, DiagList *diag);

// Scope resolution of labels with the global-default flag.
void resolve_scopes(int global_default, DiagList *diag);
