// Link-wide symbols: the check of a module's publics, the report of unresolved
// externals and the rescan of libraries, the final evaluation of publics and
// section addresses with its recursion check, and the small expression
// routines that the object actions and the locator share.
#pragma once

#include <cstdint>

struct EXPR_N;
struct MUFOM;
struct InputEntry;

// Attribute-word marks of externals.
constexpr uint16_t LD_EXTERNAL_DEFAULT = 0x8000;  // weak, with a default from WX
constexpr uint16_t LD_EXTERNAL_ALIAS = 0x4000;    // has an alternate name (LX)
constexpr uint16_t LD_EXTERNAL_RESCAN = 0x100;    // goes to the rescan step
// Prefix of the names that the locator defines.
constexpr const char *kLocatorPrefix = "__lc_";

// VALUE_FN of the linker: the record's value expression, not evaluated.
EXPR_N *ld_var_expr(MUFOM *record);
// VALUE_FN with the recursion check (E224).
EXPR_N *ld_var_value_checked(MUFOM *record);

// Checks the address of every public that the module defines (E222, E204).
void ld_check_publics();
// Reports the unresolved externals (E208 and a line each); returns their count.
int ld_report_unresolved();
// The rescan step: searches the libraries again for the pending externals and
// reports them; returns their count.
int ld_rescan_libraries();
// Evaluates the values of all publics, then the addresses of all sections.
void ld_eval_publics();
void ld_eval_section_addresses();

// Evaluates in place every L or R variable of a pooled section (F403 for an
// unknown section).
void ld_resolve_pooled_refs(EXPR_N *expression);
// The first element of a value list, evaluated and removed (slot cleared when
// its pair is used up), or nullptr.
EXPR_N *ld_list_take(EXPR_N **slot);
// The first element of a value list, evaluated.
EXPR_N *ld_list_first(EXPR_N *list);
// The section index of the first L, P, R or S variable, 0 when none.
uint32_t ld_expr_section(const EXPR_N *expression);

// The name as messages show it (the demangled form once one is installed).
const char *ld_displayed_name(const char *name);
void ld_set_display_fn(const char *(*display)(const char *name));
// Hook of the library search run by the rescan step for a rescan marker.
void ld_set_rescan_search(void (*search)(InputEntry *marker));
// Copies of the externals kept for the rescan step.
int ld_pending_count();
// Forgets the run's state (part of ld_reset).
void ld_symbols_reset();
