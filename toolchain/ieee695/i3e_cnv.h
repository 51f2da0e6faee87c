// Conversions between the numbers of expression nodes and machine integers.
#pragma once

#include "i3e_exp.h"

// Length in bytes of a number kind: 0 empty, 1..8, 1 small; 0 for other kinds.
int i3e_num_kind_len(unsigned kind);
// The value of a number as 64 bits (shorter numbers zero-extended); 0 for other kinds.
uint64_t i3e_num_get(const EXPR_N *node);
// Makes the node the number of a 64-bit value in its shortest form (small below 0x80).
void i3e_num_set(EXPR_N *node, uint64_t value);
// A new node holding the number of a value in its shortest form.
EXPR_N *i3e_number_node(uint64_t value);
// Makes the node a number of exactly len bytes (1..8) holding the low bytes of value.
void i3e_num_set_len(EXPR_N *node, uint64_t value, int len);
// The value's low 32 bits.
uint32_t i3e_num_to_u32(const EXPR_N *node);
// The value's low 16 bits.
int16_t i3e_num_to_i16(const EXPR_N *node);
// Number of an unsigned 32-bit value (small below 0x80, else 1 to 4 bytes).
void i3e_num_from_u32(uint32_t value, EXPR_N *node);
// Number of a signed 32-bit value (a negative value becomes an 8-byte number).
void i3e_num_from_i32(int32_t value, EXPR_N *node);
// Number of an unsigned 16-bit value.
void i3e_num_from_u16(uint16_t value, EXPR_N *node);
// Number of a signed 16-bit value (a negative value becomes an 8-byte number).
void i3e_num_from_i16(int16_t value, EXPR_N *node);
// Stores the number as width bytes, most significant first (zero-padded in front,
// or only its low width bytes).
void i3e_num_to_bytes(const EXPR_N *node, uint8_t *buf, int width);
// Variable: sets its width (0). Number: makes it w bytes, 0 < w < 8 (2 when the
// value was cut, else 0). Any other kind: 1.
int i3e_set_width(EXPR_N *node, int w);
// Significant bytes of the number (1 for a small number).
int i3e_num_len(const EXPR_N *node);
// Bytes needed for the number read as signed.
int i3e_num_signed_len(const EXPR_N *node);
