// The E0R88 target: the values of its TargetDescription, its memory models
// (s, c, d, l) with the automatic insertion of "LD NB" loads, its -M and -O
// options, the $MODEL and $OPTIMIZE controls, section and symbol attributes,
// its built-in functions and its warnings W170-W172.
#pragma once

#include <cstdint>

#include "asm_target.h"

// Hook state of one run.
struct E0r88State {
  char model;           // 0 (none chosen), 's', 'c', 'd' or 'l'
  int insert_nb;        // insertion of load-NB instructions on
  int insert_cmdline;   // insertion given on the command line (-On, -ON)
  int insert_explicit;  // insertion set explicitly (-On, -O alone, $OPTIMIZE)
};

// The state of the run.
extern E0r88State e0r88_state;

// Attribute flags found by e0r88_parse_attributes.
struct E0r88Attributes {
  int code, data, shrt, tiny, romdata;  // the five attributes
  int group0, group1;                   // how many of groups 0 (CODE, DATA) and 1 (SHORT, TINY)
};

// Fills the record with the E0R88 values.
void e0r88_fill_target(TargetDescription *t);
// Program entry: fills the record and runs asm_main.
int pilg_main(int argc, char **argv);
// Clears the hook state (start of a run, tests).
void e0r88_reset();
// Test seam: after a run of pilg_main, the state of a fresh process (the hook
// state and asm_reset).
void pilg_reset();

// Option hook (TargetHooks::option): -M letter and -O letters; next position or -1.
int e0r88_option(AsmContext *ctx, const char *word, const char *value, int pos, DiagList *diag);
// $OPTIMIZE hook (TargetHooks::control): 0 taken, -1 not.
int e0r88_optimize_control(AsmContext *ctx, const char *name, const char *onoff,
                           const char *letters);
// $MODEL hook (TargetHooks::model_control): 0 taken, -1 not.
int e0r88_model_control(AsmContext *ctx, const char *text, int line);
// Defines _MODEL as a one-character string.
void e0r88_define_model(AsmContext *ctx, char model);
// Hook before_source: _MODEL becomes "s" when no model was chosen.
void e0r88_default_model(AsmContext *ctx);
// Hook before_emit: processor name with the model letter as its last character.
void e0r88_set_processor_name(AsmContext *ctx);
// Hook format_address: "%6.6lX", or six blanks for -1; static buffer.
const char *e0r88_format_address(int32_t address);
// Hook code_address: code address as the processor sees it (bank window at 0x8000).
int32_t e0r88_code_address(int32_t address);
// Hook message: "NNN: text" of the target's own warnings W170-W172, else null.
const char *e0r88_message(int letter, int number);
// Parses attribute names (StrBuf*) and values (EXPR_N* or null); -1 after an error.
int e0r88_parse_attributes(PtrVec *names, PtrVec *values, int line, DiagList *diag,
                           E0r88Attributes *a);
// Memory types of the E0R88 (the number of a section's Y attribute letter, a symbol's memory).
enum E0r88Memory : int {
  E0R88_MEMORY_NONE = 0,        // no memory attribute
  E0R88_MEMORY_CODE = 1,        // CODE
  E0R88_MEMORY_DATA = 2,        // DATA
  E0R88_MEMORY_SHORT_CODE = 3,  // CODE SHORT: the first 32K
  E0R88_MEMORY_SHORT_DATA = 4,  // DATA SHORT: the first 512 bytes
  E0R88_MEMORY_TINY_DATA = 5,   // DATA TINY: the first 64K
};

// Memory type and allowed range of attributes under the current model.
E0r88Memory e0r88_memory_kind(const E0r88Attributes *a, int32_t *lo, int32_t *hi);
// Hook section_attributes: section attributes; rewrites the letters.
int e0r88_section_attributes(StrBuf *letters, PtrVec *names, PtrVec *values, int line,
                             DiagList *diag);
// Hook section_range: the section's allowed range and data mark.
void e0r88_section_range(int section);
// Hook symbol_attributes: EXTERN attributes of a symbol.
int e0r88_symbol_attributes(SymbolRecord *sym, PtrVec *names, PtrVec *values, int line,
                            DiagList *diag);
// Hook wrap_coff: wraps an expression into @COFF unless it is one.
void e0r88_wrap_coff(EXPR_N **expr);
// Hook function: the target's built-in functions (operation EXPR_TFN_..., function code,
// argument); the operation's TARGET_FN_... answer.
int e0r88_function(int op, int code, void *arg);
// Rewrites a function node into IEEE-695 operators in place.
TargetFunctionConvert e0r88_function_rewrite(EXPR_N *node, int code);
// Evaluates a function node in place.
TargetFunctionEvaluate e0r88_function_evaluate(EXPR_N *node, int code);
