// Macro expansion: macro calls and DUP repetitions as frames on the expansion
// stack, their body lines with arguments substituted and the %, ? and ^
// operators applied, and the answers to @ARG and @CNT.
#pragma once

#include "asm_macro.h"

// Starts a macro call with the actual argument texts.
void macro_call_begin(MacroState *ms, MacroDefinition *def,
                      const std::vector<std::string> &actuals);
// Starts the pending DUP: 1 when a first repetition started.
int dup_start(MacroState *ms);
// ENDM (exiting 0) or EXITM (1): 1 when the frame is finished, 0 when a repetition follows.
int macro_expansion_end(MacroState *ms, int exiting);
// True while an expansion is active.
bool macro_expanding(const MacroState *ms);
// True when the innermost expansion has an INCLUDE file open.
bool macro_expansion_in_file(const MacroState *ms);
// The innermost expansion's next body line, substituted.
void macro_next_body_line(MacroState *ms, std::string *line);
// Substitutes the innermost expansion's arguments into a line read from a file.
void macro_substitute_file_line(MacroState *ms, std::string *line);
// A file was opened while expanding.
void macro_file_opened(MacroState *ms);
// A file was closed while expanding.
void macro_file_closed(MacroState *ms);
// The line with the frame's arguments and operators applied (a shared buffer).
const char *macro_substitute_args(MacroState *ms, MacroCall *frame, const char *line,
                                  DiagList *diag);
// @ARG: 1 when the selected argument is not empty.
int macro_arg_given(MacroState *ms, EXPR_N *arg);
// @CNT: arguments of the innermost expansion that are not empty.
int macro_arg_count(MacroState *ms);
