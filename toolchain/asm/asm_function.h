// Built-in functions of the assembler language (see asm_expression.h): real and
// integer arithmetic, bit fields, fractions, strings, and the syntax texts of
// every function for the messages about argument counts.
#pragma once

#include "asm_expression.h"

// Handler of a built-in function node (kinds EXPR_FN_ABS to EXPR_FN_SIZ); expr_evaluate's status.
int expr_function_eval(EXPR_N *node);
// Name and argument text of a function code, for messages.
const char *expr_function_usage(int code);
// What expr_check_args makes of the constant arguments.
enum ArgumentConversion : int {
  ARGUMENTS_TO_NUMBERS = 1,  // every one a number
  ARGUMENTS_TO_REALS = 4,    // every one a real
};
// Argument preparation when every argument is a constant: 0, else -1 (nothing converted).
int expr_check_args(EXPR_N *node, ArgumentConversion conversion);
// Restarts the generator of @RND (seed 1).
void expr_random_reset();
// Forgets the run's state (part of asm_reset). Restarts @RND too.
void asm_function_reset();
