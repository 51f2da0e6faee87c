// Built-in functions of the assembler language (see asm_expression.h): real and
// integer arithmetic, bit fields, fractions, strings, and the syntax texts of
// every function for the messages about argument counts.
#pragma once

#include "asm_expression.h"

// Handler of a built-in function node (kinds 382 to 426).
int expr_function_eval(EXPR_N *node);
// Name and argument text of a function code, for messages.
const char *expr_function_usage(int code);
// Argument preparation: modes 1-3 make every constant a number, mode 4 a real; 0 or -1.
int expr_check_args(EXPR_N *node, int mode);
// Restarts the generator of @RND (seed 1).
void expr_random_reset();
// Forgets the run's state (part of asm_reset). Restarts @RND too.
void asm_function_reset();
