// Fixed-point fractions (see asm_fraction.h).
#include "asm_fraction.h"

#include <cstring>

// Builds and reads signed fractions held as big-endian two's-complement bytes, working in place on
// a buffer the caller owns. frac_from_real forms the bits of the magnitude first, rounds them with
// frac_round_up and negates last, while frac_to_real undoes the sign on a copy before summing the
// bytes. The two limit setters supply the saturated values. A length below 1 leaves the buffer
// untouched.
void frac_set_max(uint8_t *bytes, int n) {
  if (n < 1) return;
  bytes[0] = 0x7F;
  for (int i = 1; i < n; ++i) bytes[i] = 0xFF;
}

void frac_set_min(uint8_t *bytes, int n) {
  if (n < 1) return;
  bytes[0] = 0x80;
  for (int i = 1; i < n; ++i) bytes[i] = 0x00;
}

int frac_negate(uint8_t *bytes, int n) {
  if (n < 1) return 0;
  bool zero = true;
  for (int i = 0; i < n; ++i)
    if (bytes[i] != 0) zero = false;
  // Zero has to leave here, because its sign bit also stays the same under negation and the test
  // below would take it for the minimum.
  if (zero) return 0;
  uint8_t sign_before = bytes[0] & 0x80;
  unsigned carry = 1;
  for (int i = n - 1; i >= 0; --i) {
    unsigned v = static_cast<uint8_t>(~bytes[i]) + carry;
    bytes[i] = static_cast<uint8_t>(v);
    carry = v >> 8;
  }
  if ((bytes[0] & 0x80) == sign_before) {
    // Only the minimum negates to itself: its magnitude has no positive form.
    frac_set_max(bytes, n);
    return 1;
  }
  return 0;
}

int frac_round_up(uint8_t *bytes, int n) {
  if (n < 1) return 0;
  uint8_t sign_before = bytes[0] & 0x80;
  unsigned carry = 1;
  for (int i = n - 1; i >= 0 && carry != 0; --i) {
    unsigned v = bytes[i] + carry;
    bytes[i] = static_cast<uint8_t>(v);
    carry = v >> 8;
  }
  if ((bytes[0] & 0x80) != sign_before) {
    if (sign_before == 0)
      frac_set_max(bytes, n);
    else
      frac_set_min(bytes, n);
    return 1;
  }
  return 0;
}

int frac_from_real(double x, uint8_t *bytes, int n) {
  if (n < 1) return 0;
  if (x >= 1.0) {
    frac_set_max(bytes, n);
    return 1;
  }
  if (x < -1.0) {
    frac_set_min(bytes, n);
    return 1;
  }
  if (x == -1.0) {
    frac_set_min(bytes, n);
    return 0;
  }
  std::memset(bytes, 0, static_cast<size_t>(n));
  bool negative = x < 0.0;
  if (negative) x = -x;
  // Doubling and subtracting 1.0 are exact, so these are the exact bits of |x|.
  for (int i = 0; i < n && x != 0.0; ++i) {
    int bits = i == 0 ? 7 : 8;
    unsigned byte = 0;
    for (int b = 0; b < bits; ++b) {
      byte <<= 1;
      x *= 2.0;
      if (x >= 1.0) {
        byte |= 1;
        x -= 1.0;
      }
    }
    bytes[i] = static_cast<uint8_t>(byte);
  }
  // What is left of x is the part below the last bit, so a half or more rounds the magnitude up.
  // This precedes the negation, which makes ties go away from zero.
  if (x >= 0.5) frac_round_up(bytes, n);
  if (negative) frac_negate(bytes, n);
  return 0;
}

double frac_to_real(const uint8_t *bytes, int n) {
  if (n < 1) return 0.0;
  if (n > 20) n = 20;
  uint8_t copy[20];
  std::memcpy(copy, bytes, static_cast<size_t>(n));
  bool negative = (copy[0] & 0x80) != 0;
  // A negative value is read through its magnitude: 0xC0 negates to 0x40, 64/128 is 0.5, and the
  // result is -0.5. The minimum has no positive form and returns directly.
  if (negative && frac_negate(copy, n) != 0) return -1.0;
  double value = 0.0;
  double weight = 128.0;
  for (int i = 0; i < n; ++i) {
    value += copy[i] / weight;
    weight *= 256.0;
  }
  return negative ? -value : value;
}
