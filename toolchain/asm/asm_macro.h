// Macro preprocessor: the text-level state of the assembler (DEFINE symbols,
// macro definitions, expansion-local labels, conditional assembly and the
// MACRO or DUP definition being collected), the expansion of macro calls and
// DUP repetitions with their argument substitution, and the bridges through
// which the directive handlers and the scanner drive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asm_scan.h"

struct DiagList;
struct EXPR_N;
struct HashTable;
struct KeywordTables;
struct List;
struct Scanner;
struct ScanMacroOperations;
struct StrBuf;

// A label name written with ^ in an expansion becomes the name, this mark and the
// expansion's serial in at least six decimal digits.
constexpr char MACRO_LOCAL_MARK[] = "__M_L";

// Deepest nesting of macro calls and DUP repetitions.
constexpr int MACRO_MAX_NESTING = 1000;

// One DEFINE symbol.
struct DefineEntry {
  std::string name;   // the symbol
  std::string value;  // its replacement text
};

// One macro definition.
struct MacroDefinition {
  std::string name;                  // macro name
  std::vector<std::string> formals;  // formal parameters in order
  std::vector<std::string> body;     // body lines (the closing ENDM line last)
};

// DUP kinds.
enum : int { DUP_PLAIN = 0, DUP_A = 1, DUP_C = 2, DUP_F = 3 };

// A DUP definition being collected or expanded.
struct DupDef {
  int kind;                         // DUP_*
  std::vector<std::string> body;    // body lines
  int32_t count;                    // DUP: repetitions left
  std::string formal;               // DUPA, DUPC, DUPF: formal parameter
  std::vector<std::string> values;  // DUPA: values not yet taken
  std::string chars;                // DUPC: characters not yet taken
  int32_t value, end, step;         // DUPF: current value, end value, step
  int last;                         // DUPF: the current value is the last one (overflow ahead)
};

// One pair of a call's argument list.
struct MacroArgument {
  bool has_formal;     // false for actuals beyond the formals
  std::string formal;  // formal parameter name
  std::string actual;  // actual text (empty when not given)
};

// One active expansion.
struct MacroCall {
  long serial;                    // expansion serial (local-label suffix)
  int is_macro;                   // 1 macro call, 0 DUP repetition
  int open_includes;              // INCLUDE files opened by this expansion, still open
  int open_ifs;                   // IF groups opened by its lines, still open
  std::vector<std::string> body;  // the body lines (a copy: a purge cannot pull them away)
  size_t cursor;                  // index of the next body line
  std::vector<MacroArgument> args;     // argument pairs
  int formal_count;               // formals of the macro
  int actual_count;               // actuals given
  DupDef *dup;                    // DUP definition of a repetition, else null
};

// Saved state of an enclosing conditional group.
struct CondFrame {
  int active;    // saved active flag
  int decided;   // saved decided flag
  long if_line;  // saved IF line
};

// The macro preprocessor's state.
struct MacroState {
  HashTable *defines;               // DefineEntry, 511 buckets
  HashTable *macros;                // MacroDefinition, 511 buckets
  HashTable *local_labels;          // std::string names generated with ^ (grows)
  bool odd_local_labels = false;    // a name there does not end in MACRO_LOCAL_MARK and digits
  int case_sensitive;               // 1 exact names, 0 names without regard to case
  int defining;                     // nesting depth of the open definition, 0 when none
  MacroDefinition *current;         // macro being defined, or null
  DupDef *pending_dup;              // DUP being defined or about to start, or null
  std::vector<MacroCall *> frames;  // expansion stack (innermost last)
  long serial;                      // expansions started so far
  std::vector<CondFrame> conds;     // conditional stack
  int active;                       // 1 while lines are assembled
  int decided;                      // the innermost group took a branch or lies in a skipped region
  long if_line;                     // running line of the innermost open IF
  DiagList *diag;                   // diagnostics
  KeywordTables *keywords;          // the scanner's keyword tables (directive recognition)
  bool ident_start[256];            // identifier start characters
  bool ident_continue[256];         // identifier continue characters
  Scanner *scanner;                 // the main scanner (lines, running line), or null
  std::string subst;                // buffer of macro_substitute_args
  // What the scanner may know without asking (macro_refresh_gate keeps it current); its
  // shapes of macro names also let most identifiers be refused without a table lookup.
  ScanMacroGate gate;
};

// ---- State (asm_macro.cpp) ----

// New state with empty tables and stacks, active, case sensitive, default identifier sets.
MacroState *macro_state_create(DiagList *diag);
// Frees the frames, the stacks, the three tables and a pending DUP.
void macro_state_destroy(MacroState *ms);
// Replaces the identifier sets (null keeps a set).
void macro_set_identifier_chars(MacroState *ms, const char *start, const char *cont);
// The keyword tables used to recognise directives.
void macro_set_keywords(MacroState *ms, KeywordTables *kt);
// Case sensitivity of all names (and of the three tables).
void macro_set_case(MacroState *ms, int on);
// The main scanner that lines are read from.
void macro_set_scanner(MacroState *ms, Scanner *s);
// The scanner operations of the macro preprocessor.
const ScanMacroOperations *macro_scanner_ops();
// Brings the scanner's gate up to date; called wherever expansions start or end, conditional
// groups open, change or close, and DEFINE symbols come or go.
void macro_refresh_gate(MacroState *ms);

// ---- Conditional assembly ----

// IF: opens a group (cond may be null).
void cond_if(MacroState *ms, long line, EXPR_N *cond);
// ELIF.
void cond_elif(MacroState *ms, long line, EXPR_N *cond);
// ELSE.
void cond_else(MacroState *ms, long line);
// ENDIF.
void cond_endif(MacroState *ms, long line);
// End of source: error 271 for every open group; the stack is emptied.
void cond_check_closed(MacroState *ms);
// 1 keeps a new line, 0 drops it (skipped conditional text).
int macro_line_filter(MacroState *ms, long line, const char *text);

// ---- DEFINE ----

// DEFINE name value (warning 126 on redefinition).
void define_symbol(MacroState *ms, const char *name, const char *value);
// UNDEF name (warning 125 when unknown).
void undefine_symbol(MacroState *ms, const char *name);
// The value of a DEFINE symbol, or null.
const char *define_value(MacroState *ms, const char *name);
// Text with every DEFINE symbol replaced; false (out untouched) when none was.
bool define_substitute(MacroState *ms, const std::string &text, std::string *out);

// ---- Definitions ----

// Opens a MACRO definition (null name: "---No name!").
void macro_define_begin(MacroState *ms, const char *name, const std::vector<std::string> &formals);
// PMACRO name.
void macro_purge(MacroState *ms, const char *name);
// The macro of that name, or null.
MacroDefinition *macro_find(MacroState *ms, const char *name);
// DUP count.
void dup_begin(MacroState *ms, EXPR_N *count);
// DUPA formal, values.
void dupa_begin(MacroState *ms, const char *formal, const std::vector<std::string> &values);
// DUPC formal, string.
void dupc_begin(MacroState *ms, const char *formal, const char *text);
// DUPF formal, start (or null), end, step (or null).
void dupf_begin(MacroState *ms, const char *formal, EXPR_N *start, EXPR_N *end, EXPR_N *step);
// True while a definition is open.
bool macro_defining(const MacroState *ms);
// Adds one source line to the open definition.
void macro_add_body_line(MacroState *ms, const char *line);
// True for a label name generated with the ^ operator.
bool macro_is_local_label(MacroState *ms, const char *name);
// Records a label name generated with ^ (once; a known name is left alone).
void macro_add_local_label(MacroState *ms, const char *name);
// Token of the first word of a line: 256 empty, '?' no identifier, 262 no keyword, else the
// keyword's.
int line_first_keyword(MacroState *ms, const char *line);
// What macro_eval_int makes of an expression (*value is 0 unless MACRO_INT_DONE).
enum MacroIntStatus : int {
  MACRO_INT_DONE = 0,          // *value holds the integer
  MACRO_INT_UNKNOWN = 1,       // cannot be evaluated (an operand is not known)
  MACRO_INT_NOT_INTEGRAL = 2,  // a real out of range, or a string where none is allowed
};
// Evaluates to an integer.
MacroIntStatus macro_eval_int(EXPR_N *expr, int32_t *value, int strings_allowed);

// ---- Expansion (asm_macro_expand.cpp) ----

// ---- Directive bridges (asm_macro_directives.cpp) ----

// Length of the identifier at p under the macro state's character sets; 0 when none starts there.
size_t macro_ident_length(const MacroState *ms, const char *p);
// Two names are the same (without regard to case unless the state is case sensitive).
bool macro_same_name(const MacroState *ms, const std::string &a, const std::string &b);
