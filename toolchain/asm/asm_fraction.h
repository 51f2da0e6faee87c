// Fixed-point fractions: signed two's-complement byte strings whose top bit is
// the sign and whose other bits weigh 1/2, 1/4, ...; made from reals for @FRC,
// @LFR and fractional data, with exact rounding and saturation, and read back.
#pragma once

#include <cstdint>

// Writes the n-byte fraction of x into bytes (most significant first); 1 when saturated.
int frac_from_real(double x, uint8_t *bytes, int n);
// The value of an n-byte fraction (n above 20 is taken as 20).
double frac_to_real(const uint8_t *bytes, int n);
// Sets the buffer to the largest fraction (0x7F, 0xFF, ...).
void frac_set_max(uint8_t *bytes, int n);
// Sets the buffer to the smallest fraction (0x80, 0x00, ...), the value -1.
void frac_set_min(uint8_t *bytes, int n);
// Negates in place; the minimum becomes the maximum and gives 1, else 0.
int frac_negate(uint8_t *bytes, int n);
// Adds one unit of the last byte; an overflow into the sign saturates and gives 1.
int frac_round_up(uint8_t *bytes, int n);
