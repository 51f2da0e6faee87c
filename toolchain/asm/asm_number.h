// Numeric literals of the assembler: which characters of the source form a
// number, in which radix it is written (suffix/prefix table of the target) and
// its value as 8 big-endian bytes or an IEEE double.
#pragma once

#include <cstdint>

// One row of a target's radix notation table; a row whose marker is 0 ends it.
struct RadixRow {
  const char *prefix;  // text that begins a literal of this radix, or null
  const char *suffix;  // text that ends a literal of this radix, or null
  int marker;          // nonzero in every row; 0 ends the table
  int radix;           // radix of the literal
};

// Class bits of one character (OR of these).
enum : uint8_t {
  LIT_BIN = 1,      // "01"
  LIT_OCT = 2,      // "01234567"
  LIT_DEC = 4,      // "0123456789"
  LIT_HEX = 8,      // "0-9A-Fa-f"
  LIT_REAL = 32,    // "0123456789eElL+-."
  LIT_PREFIX = 64,  // a character of some radix prefix
  LIT_SUFFIX = 128  // a character of some radix suffix
};

// Classification results of lit_classify.
enum { LIT_NONE = 0, LIT_REALNUM = 1, LIT_LONGREAL = 2, LIT_INTEGER = 3 };

// Per-scanner literal state: radix table, default radix and character classes.
struct LiteralClasses {
  const RadixRow *radix_table;  // never null after lit_init (may be an empty table)
  int default_radix;            // 2, 8, 10 or 16
  uint8_t cls[256];             // class bits per character code
  bool bare_row;                // some radix row has neither prefix nor suffix text
  // Every row is a one-character suffix without prefix: then suffix_row[c] is one more than
  // the index of the first row whose suffix is c (0 none), for lit_read_plain_integer.
  bool suffixes_only;
  uint8_t suffix_row[256];
};

// Normalises a radix: <=2 -> 2, 3..8 -> 8, 9..10 -> 10, above -> 16.
int lit_normalize_radix(int radix);
// Digit class bit of a radix (1, 2, 4, 8), 0 for any other value.
int lit_digit_class(int radix);
// Stores the table (null: an empty one), the normalised radix and builds the classes.
void lit_init(LiteralClasses *lc, const RadixRow *table, int radix);
// Current default radix.
int lit_default_radix(const LiteralClasses *lc);
// Stores the normalised radix; returns the argument unchanged.
int lit_set_default_radix(LiteralClasses *lc, int radix);
// Length of the number-like run at the start of text for the class mask, 0 when none.
int lit_number_length(const LiteralClasses *lc, const char *text, int mask);
// 0 no number, 1 real, 2 long real, 3 integer; *len is narrowed to the literal.
int lit_classify(const LiteralClasses *lc, const char *text, int *len);
// Value of a real literal of len characters; 0, or -1 for an empty text.
int lit_to_double(const LiteralClasses *lc, const char *text, int len, double *out);
// Value of an integer literal into bit_width/8 big-endian bytes; 0 or -1.
int lit_to_integer(const LiteralClasses *lc, const char *text, int len, int bit_width,
                   uint8_t *out);
// First row whose prefix begins and whose suffix ends text[0..len), or null.
const RadixRow *lit_find_radix_row(const RadixRow *table, const char *text, int len);
// Length of the plain integer literal at text with its value in out (8 big-endian bytes), or
// 0 when the literal needs the general reading (lit_number_length, lit_classify,
// lit_to_integer), which gives the same for every literal read here: a few decimal digits
// in the default radix 10 with no literal character after them, or digits closed by a
// one-character suffix that nothing of a literal follows.
int lit_read_plain_integer(const LiteralClasses *lc, const char *text, uint8_t out[8]);
// Converts digits in a radix: 0 ok, 2 a non-digit, 4 a digit not below the radix.
int lit_convert(const char *digits, int count, int radix, int bit_width, uint8_t *out);
