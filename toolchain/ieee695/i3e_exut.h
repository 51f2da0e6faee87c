// Deep copy, release and evaluation of expression trees, and the 64-bit
// number arithmetic with which the evaluator folds them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "i3e_exp.h"

// Receiver of @ERR messages.
using ErrorCallback = void (*)(const char *text);

// Trees and symbol chains are as deep as the input makes them; the recursive
// walks over them (evaluation, copy, release, writing, and a tool's own) call
// i3e_check_stack, which calls the handler once less than I3E_STACK_RESERVE
// bytes of the thread's stack are left. The handler is expected not to return
// (nullptr: the process ends with status 1).
constexpr size_t I3E_STACK_RESERVE = 512 * 1024;
// Lowest stack address a walk may reach; computed on the first check of a thread.
extern thread_local uintptr_t i3e_stack_floor;
// Installs the handler called when a walk runs short of stack.
void i3e_set_stack_handler(void (*handler)());
// The check behind i3e_check_stack: computes the floor once, then calls the handler.
void i3e_stack_check_slow();
// Calls the stack handler when the walk came within I3E_STACK_RESERVE of the floor.
inline void i3e_check_stack() {
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < i3e_stack_floor)
    i3e_stack_check_slow();
}

// A deep copy of the tree; nullptr gives nullptr.
EXPR_N *i3e_expr_copy(const EXPR_N *tree);
// Releases a whole tree; nullptr is accepted.
void i3e_expr_free(EXPR_N *tree);
// Evaluates the tree in place: 0 fully reduced, 1 not, 2..143 a tool status.
// Variables are found attached or in the table, their values through value_fn.
int i3e_evaluate(EXPR_N *tree, VALUE_FN value_fn, const MUFOM_STORE *table);
// Installs the receiver of @ERR messages; returns the previous one.
ErrorCallback i3e_set_err_callback(ErrorCallback fn);
// The outermost expression of the current or last evaluation.
EXPR_N *i3e_eval_expr();
// The record of the first I or X variable met in it, or nullptr.
MUFOM *i3e_eval_symbol();
// A count that grows whenever an evaluation changes a tree or state beyond it;
// unchanged across an evaluation, evaluating the same tree again repeats it.
uint64_t i3e_eval_effects();
// Called by the user-node evaluator just before it returns from a visit that
// changed no node and reported nothing (what it evaluated counts by itself):
// that visit then does not count as an effect.
void i3e_eval_quiet();
// A count that grows whenever a top-level evaluation begins (one that is not
// part of an evaluation under way); unchanged, no tree was evaluated whole since.
uint64_t i3e_eval_serial();
// The message of an @ERR code ("" for a code without one).
const char *i3e_err_message(int code);
void i3e_num_add(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a + b, longer length kept
void i3e_num_sub(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a - b
void i3e_num_mul(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a * b, never small
void i3e_num_div(EXPR_N *res, const EXPR_N *a,
                 const EXPR_N *b);  // quotient toward zero; /0 gives 0
void i3e_num_mod(EXPR_N *res, const EXPR_N *a,
                 const EXPR_N *b);  // |a| mod |b| with the sign of a*b
void i3e_num_and(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // bitwise and
void i3e_num_or(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);   // bitwise or
void i3e_num_xor(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // bitwise exclusive or
void i3e_num_shl(EXPR_N *res, const EXPR_N *a, int16_t count);    // left shift (negative: right)
void i3e_num_shr(EXPR_N *res, const EXPR_N *a, int16_t count);    // logical right shift
void i3e_num_not(EXPR_N *res, const EXPR_N *a);                   // complement
void i3e_num_neg(EXPR_N *res, const EXPR_N *a);                   // negation
void i3e_num_abs(EXPR_N *res, const EXPR_N *a);                   // absolute value
void i3e_num_min(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // the smaller (signed)
void i3e_num_max(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // the larger (signed)
// Comparisons: 0 or 1, also stored as a small number in res when given.
int i3e_num_gt(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a > b, signed
int i3e_num_lt(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a < b, signed
int i3e_num_eq(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a = b
int i3e_num_ne(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a != b
// Divides magnitudes on 15-bit digits (Knuth's algorithm D); v must not be 0.
void i3e_div_u64(uint64_t u, uint64_t v, uint64_t *quot, uint64_t *rem);
// Forgets an evaluation or a copy that a fatal end of a tool cut short (a test
// seam, as i3e_exp_reset). The pass counter keeps counting: nodes made again
// must never look evaluated in the current pass.
void i3e_exut_reset();
