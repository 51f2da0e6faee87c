// Constant conversions and expression printing (see asm_expression.h): numbers,
// reals and strings converted into each other in place, IEEE-754 images and
// fractions for data, the printer of expression trees, and the operations that
// push the operand checks onto the expression stack.
#pragma once

#include "asm_expression.h"

// 1 for a number, real or string.
int expr_is_constant(const EXPR_N *node);
// 1 for the kinds 0x81 to 0x88 and 0x8F.
int expr_is_number(const EXPR_N *node);
// Makes a constant a number; 0, or -1 for other kinds.
int expr_to_number(EXPR_N *node);
// A real, truncated to its low 32 bits, becomes an unsigned number.
void expr_real_to_number(EXPR_N *node);
// A string becomes the number of its first characters (at most the long width).
void expr_string_to_number(EXPR_N *node);
// Makes a constant a real; 0, or -1 for other kinds.
int expr_to_real(EXPR_N *node);
// The node becomes an EXPR_REAL of value.
void expr_set_real(EXPR_N *node, double value);
// 1 for a number with a non-zero value byte.
int expr_is_true(const EXPR_N *node);
// The node becomes the 4-byte IEEE-754 single of its value.
void expr_to_float32(EXPR_N *node);
// The node becomes the 8-byte IEEE-754 double of its value.
void expr_to_float64(EXPR_N *node);
// The node becomes a signed fraction of bits / 8 bytes, its value halved shift times.
void expr_to_fraction(EXPR_N *node, int16_t shift, int16_t bits);
// Releases the operand trees (or the inner expression) of a node that stays.
void expr_free_operands(EXPR_N *node);
// Releases the payload of any node (operands, text, inner expression) and makes it the number 0.
void expr_make_zero(EXPR_N *node);
// The printed text of e (valid until the next call); mode 1 prints @ERR checks in full.
StrBuf *expr_to_text(EXPR_N *e, int mode);
// Pushes a new EXPR_PCREL node (takes over e).
void expr_push_pcrel(EXPR_N *e, uint16_t section, int16_t offset, int16_t bits);
// Pushes a new EXPR_INPAGE node (takes over e).
void expr_push_inpage(EXPR_N *e, uint16_t section, int16_t offset, int32_t page_size);
// Pushes a new EXPR_RANGE node (takes over e).
void expr_push_range(EXPR_N *e, int32_t low, int32_t high, int32_t line);
// Pushes a new EXPR_RANGE_WARN node (takes over e).
void expr_push_range_warn(EXPR_N *e, int32_t low, int32_t high, int32_t line);
// The value of a number of at most 4 signed bytes read as signed 32 bits; set *ok.
int32_t expr_number_i32(const EXPR_N *node, int *ok);
// Forgets the run's state (part of asm_reset).
void asm_convert_reset();
