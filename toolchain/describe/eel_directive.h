// Preprocessor directives of description files (#define, #undef, #line,
// #include, #error, #pragma and the conditionals) and #if expressions.
#pragma once

#include <cstdint>

// Most conditionals open at once.
constexpr int EEL_PP_MAX_CONDITIONALS = 49;

// Runs the directives of a line that begins with '#' (current) and of the
// lines after it, and passes over false conditional groups; returns at the
// first line of active text with its leading blanks pushed back.
void eel_directive_process();
// End of preprocessing: reports conditionals left open and resets the state.
void eel_pp_finish();
// Clears the conditional state (start of a read).
void eel_directive_reset();
// Evaluates an #if expression from the lexer up to the end of the line:
// true and the value when it gave one.
bool eel_directive_evaluate(int64_t &result);
