// C preprocessor macros: the macro table, #define, #undef, #redef, #eval and
// #for, the defined operator, line collection with macro expansion, and the
// expansion of object-like and function-like macros with "#" and "##".
#pragma once

#include "asm_preprocessor.h"

// Hash, comparison and key of the macro table.
uint32_t cpp_name_hash(const void *key);
int cpp_name_compare(const void *key, const void *item);
const void *cpp_name_key(const void *item);
// Frees every macro of the table and the table.
void cpp_free_macros(CppState *cs);
// Defines a macro; the name text may carry "(" and a parameter list.
void cpp_define(CppState *cs, const char *name_text, const char *value, CppMacroKind kind);
// The macro of that name, or null.
CppMacro *cpp_find_macro(HashTable *table, const char *name);
// True when the name is a macro.
bool cpp_is_defined(CppState *cs, const char *name);
// 1 when a macro of that name defined by #define, #redef, #eval or -D was removed.
int cpp_remove_macro(CppState *cs, const char *name);
// 1 when the name was replaced (its expansion now stands in the input).
int cpp_expand(CppState *cs, const char *name);
// Collects one line (up to and with its line feed) into out: 1 at the end of the
// input. Names outside quotes are expanded except the first skip ones; defined_on
// applies the defined operator; stop_at_brace ends after the brace that closes a list.
int cpp_collect_line(CppState *cs, std::string *out, int defined_on, int skip, int stop_at_brace);
// The fully expanded text (read on its own, as a macro argument is).
std::string cpp_expand_text(CppState *cs, const std::string &text);
// #define with the rest of the line.
void cpp_do_define(CppState *cs, const std::string &rest);
// #undef.
void cpp_do_undef(CppState *cs, const std::string &rest);
// #redef with the expanded rest of the line.
void cpp_do_redef(CppState *cs, const std::string &rest);
// #eval with the expanded rest of the line.
void cpp_do_eval(CppState *cs, const std::string &rest);
// #for with the rest of the line (list expanded, body raw).
void cpp_do_for(CppState *cs, const std::string &rest);
// Value of a text expression for #if, #elif: 1 true, 0 false or nothing parsed; *end: text after
// it.
int cpp_eval_condition(CppState *cs, const std::string &text, size_t *end);
