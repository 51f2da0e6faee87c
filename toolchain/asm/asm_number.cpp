// Numeric literals: character classes, literal length and kind, radix rows and
// the conversions to 64-bit integers and doubles.
#include "asm_number.h"

#include <cstring>

namespace {

// Its first marker is already 0, so a walk ends at once. lit_init puts it in place of a null
// table, which lets the loops over radix_table start without a null test.
constexpr RadixRow kEmptyTable[] = {{nullptr, nullptr, 0, 0}};
// Longer literals are cut to their first 199 characters; the buffers add one byte for a
// terminator.
constexpr int kCopyMax = 199;  // longest literal text that is converted

bool is_dec(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Value of a digit character (0-9, A-Z/a-z as 10 upwards), -1 for others.
int digit_value(unsigned char c) {
  if (is_dec(c)) return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

bool is_hex(unsigned char c) {
  return is_dec(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Adds the bit to what each character already has, so one character can belong to several classes.
// The terminator is not visited, so the class of character 0 stays empty, and
// lit_read_plain_integer relies on that to see the end of the text.
void or_set(LiteralClasses *lc, const char *chars, uint8_t bit) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(chars); *p; ++p)
    lc->cls[*p] |= bit;
}

// Writes the value as nbytes big-endian bytes, or returns 2 at the first non-digit with out left
// zeroed. A value too large for nbytes keeps its low bytes: 256 into one byte gives 0.
int convert_decimal(const char *digits, int count, int nbytes, uint8_t *out) {
  std::memset(out, 0, nbytes);
  for (int i = 0; i < count; ++i)
    if (!is_dec(static_cast<unsigned char>(digits[i]))) return 2;
  // Ten digits with a first digit below 4 reach at most 3999999999, which is below 4294967296, so
  // these values are computed directly in 32 bits.
  if (count < 10 || (count == 10 && digits[0] < '4')) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = v * 10u + static_cast<uint32_t>(digits[i] - '0');
    for (int i = 0; i < 4 && i < nbytes; ++i)
      out[nbytes - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    return 0;
  }
  // Halve the decimal digit string repeatedly; each remainder is the next bit.
  char work[kCopyMax + 1];
  int n = count < kCopyMax ? count : kCopyMax;
  std::memcpy(work, digits, n);
  // Each pass over work divides the whole number by two, and the final carry is the bit shifted
  // out. Bits therefore arrive lowest first, which is why the bytes are filled from the last one
  // backwards.
  for (int byte = nbytes - 1; byte >= 0; --byte) {
    uint8_t acc = 0;
    for (int bit = 0; bit < 8; ++bit) {
      int carry = 0;
      for (int i = 0; i < n; ++i) {
        int d = carry * 10 + (work[i] - '0');
        work[i] = static_cast<char>('0' + d / 2);
        carry = d % 2;
      }
      acc = static_cast<uint8_t>(acc | (carry << bit));
    }
    out[byte] = acc;
  }
  return 0;
}

// Handles radix 2, 8 and 16 with k bits per digit; a radix other than 2 or 8 is read as 16. The
// digits are checked before any are packed, so on an error return out holds only zeros.
int convert_pow2(const char *digits, int count, int radix, int nbytes, uint8_t *out) {
  int k = radix == 2 ? 1 : radix == 8 ? 3 : 4;
  std::memset(out, 0, nbytes);
  for (int i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(digits[i]);
    // The two tests give different codes: G is no digit in any radix here and yields 2, while 9 in
    // octal is a digit that is not below the radix and yields 4.
    if (!is_hex(c)) return 2;
    if (digit_value(c) >= (1 << k)) return 4;
  }
  // Pack most significant first, aligned so that the last digit ends on a byte
  // boundary; only the leading bytes that fit are kept.
  long total_bits = static_cast<long>(count) * k;
  if (total_bits <= 8L * nbytes) {
    // Everything fits: the packed stream is the value, right-aligned.
    uint64_t v = 0;
    for (int i = 0; i < count; ++i)
      v = (v << k) | static_cast<uint64_t>(digit_value(static_cast<unsigned char>(digits[i])));
    for (int i = 0; i < nbytes; ++i) out[nbytes - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    return 0;
  }
  // Worked example: hexadecimal 12345 into two bytes has 20 bits, so first_bits is 4, filled_total
  // is 3 and filled is 2. With lead_pad 4 the first digit lands in the low half of byte 0, and the
  // result is 01 23.
  long first_bits = total_bits % 8;
  if (first_bits == 0) first_bits = 8;
  long filled_total = (total_bits + 7) / 8;
  int filled = filled_total > nbytes ? nbytes : static_cast<int>(filled_total);
  uint8_t packed[8] = {0};
  // Bit position (from the front of the packed stream) of the stream's first bit.
  long lead_pad = 8 - first_bits;
  for (int i = 0; i < count; ++i) {
    int v = digit_value(static_cast<unsigned char>(digits[i]));
    for (int b = k - 1; b >= 0; --b) {
      long pos = lead_pad + static_cast<long>(i) * k + (k - 1 - b);
      long byte = pos / 8;
      // This leaves only the bit loop. The remaining digits still run through the outer loop, but
      // their positions lie further on, so each stops here on its first bit.
      if (byte >= filled) break;
      if ((v >> b) & 1) packed[byte] = static_cast<uint8_t>(packed[byte] | (0x80 >> (pos % 8)));
    }
  }
  std::memcpy(out + (nbytes - filled), packed, filled);
  return 0;
}

}  // namespace

int lit_normalize_radix(int radix) {
  if (radix <= 2) return 2;
  if (radix <= 8) return 8;
  if (radix <= 10) return 10;
  return 16;
}

int lit_digit_class(int radix) {
  switch (radix) {
    case 2:
      return LIT_BIN;
    case 8:
      return LIT_OCT;
    case 10:
      return LIT_DEC;
    case 16:
      return LIT_HEX;
    default:
      return 0;
  }
}

// Must run before the other functions use lc. It clears the classes, sets the fixed digit and real
// characters, then walks the radix table once to add prefix and suffix characters and to work out
// which shortcuts the table permits.
void lit_init(LiteralClasses *lc, const RadixRow *table, int radix) {
  lc->radix_table = table ? table : kEmptyTable;
  lc->default_radix = lit_normalize_radix(radix);
  std::memset(lc->cls, 0, sizeof lc->cls);
  or_set(lc, "01", LIT_BIN);
  or_set(lc, "01234567", LIT_OCT);
  or_set(lc, "0123456789", LIT_DEC);
  or_set(lc, "0123456789ABCDEFabcdef", LIT_HEX);
  or_set(lc, "0123456789eElL+-.", LIT_REAL);
  lc->bare_row = false;
  lc->suffixes_only = true;
  std::memset(lc->suffix_row, 0, sizeof lc->suffix_row);
  int index = 0;
  for (const RadixRow *r = lc->radix_table; r->marker != 0; ++r, ++index) {
    if (r->prefix) or_set(lc, r->prefix, LIT_PREFIX);
    if (r->suffix) or_set(lc, r->suffix, LIT_SUFFIX);
    // Null and empty text count the same here. Such a row matches any literal, so find_row may not
    // refuse by first and last character once one exists.
    if (!(r->prefix && *r->prefix) && !(r->suffix && *r->suffix)) lc->bare_row = true;
    bool one_suffix = !r->prefix && r->suffix && r->suffix[0] && !r->suffix[1];
    // suffix_row stores index + 1 in one byte, so the largest index it can hold is 254. A row
    // beyond that turns the shortcut off for the whole table.
    if (!one_suffix || index >= UINT8_MAX) {
      lc->suffixes_only = false;
      continue;
    }
    uint8_t &slot = lc->suffix_row[static_cast<unsigned char>(r->suffix[0])];
    // Keeping the first entry matches lit_find_radix_row, where the earliest fitting row wins.
    if (slot == 0) slot = static_cast<uint8_t>(index + 1);
  }
}

int lit_default_radix(const LiteralClasses *lc) { return lc->default_radix; }

// The returned value is the argument, not what was stored: passing 12 stores 16 and returns 12.
int lit_set_default_radix(LiteralClasses *lc, int radix) {
  lc->default_radix = lit_normalize_radix(radix);
  return radix;
}

// acc holds the classes that can still explain the run, and each character narrows it. With all
// four digit classes in mask, 12A starts with all of them, loses binary at 2 and keeps only
// hexadecimal at A. Suffix characters are then added to the length.
int lit_number_length(const LiteralClasses *lc, const char *text, int mask) {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  int pos = 0;
  unsigned acc = 0;
  while (t[pos] && (lc->cls[t[pos]] & LIT_PREFIX)) acc |= lc->cls[t[pos++]] & mask;
  acc |= lc->cls[t[pos]] & mask;
  // Without a prefix, a number must begin with a decimal digit, or with a point when reals are
  // wanted. This keeps a name such as FF from being read as hexadecimal.
  if (pos == 0 && !is_dec(t[0]) && !(t[0] == '.' && (mask & LIT_REAL))) return 0;
  int digits = 0;
  while (t[pos]) {
    unsigned c = lc->cls[t[pos]] & mask;
    if ((acc & c) == 0) break;
    acc &= c;
    if (c & (LIT_BIN | LIT_OCT | LIT_DEC | LIT_HEX)) ++digits;
    ++pos;
  }
  while (t[pos] && (lc->cls[t[pos]] & LIT_SUFFIX)) ++pos;
  return digits == 0 ? 0 : pos;
}

namespace {

// True when the first len characters of text begin with prefix.
bool has_prefix(const char *text, int len, const char *prefix) {
  int i = 0;
  for (; prefix[i]; ++i)
    if (i >= len || text[i] != prefix[i]) return false;
  return true;
}

// True when the first len characters of text end with suffix and are longer than it.
bool has_suffix(const char *text, int len, const char *suffix) {
  int slen = 0;
  while (suffix[slen]) ++slen;
  if (len <= slen) return false;
  return std::memcmp(text + len - slen, suffix, static_cast<size_t>(slen)) == 0;
}

}  // namespace

// A null prefix or suffix sets no condition. The first fitting row is returned, so the order of
// the table decides between rows that overlap.
const RadixRow *lit_find_radix_row(const RadixRow *table, const char *text, int len) {
  if (!table) return nullptr;
  for (const RadixRow *r = table; r->marker != 0; ++r) {
    if (r->prefix && !has_prefix(text, len, r->prefix)) continue;
    if (r->suffix && !has_suffix(text, len, r->suffix)) continue;
    return r;
  }
  return nullptr;
}

namespace {

// lit_find_radix_row over the classes' table. A row with prefix text needs the
// literal's first character to be a prefix character, one with suffix text its
// last to be a suffix character, so most literals are refused without a walk.
const RadixRow *find_row(const LiteralClasses *lc, const char *text, int len) {
  if (len > 0 && !lc->bare_row && !(lc->cls[static_cast<unsigned char>(text[0])] & LIT_PREFIX) &&
      !(lc->cls[static_cast<unsigned char>(text[len - 1])] & LIT_SUFFIX))
    return nullptr;
  return lit_find_radix_row(lc->radix_table, text, len);
}

}  // namespace

// Tries the radix table first, then a real, and last an integer in the default radix. len is an
// upper limit on entry and is changed only when a literal is found.
int lit_classify(const LiteralClasses *lc, const char *text, int *len) {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  int run = *len;
  if (run <= 0) return LIT_NONE;
  if (const RadixRow *row = find_row(lc, text, run)) {
    int n = lit_number_length(lc, text, lit_digit_class(row->radix));
    if (n > 0) {
      *len = n < run ? n : run;
      return LIT_INTEGER;
    }
  }
  if (!is_dec(t[0]) && t[0] != '.') return LIT_NONE;
  int pos = 0;
  int kind = LIT_INTEGER;
  while (pos < run && is_dec(t[pos])) ++pos;
  // A second point means the first one does not belong to the number, so 1..5 yields the integer
  // 1.
  if (pos < run && t[pos] == '.' && t[pos + 1] != '.') {
    kind = LIT_REALNUM;
    ++pos;
    while (pos < run && is_dec(t[pos])) ++pos;
  }
  // The exponent is taken only if a digit follows the letter and optional sign; otherwise pos
  // stays before the letter. E gives a real and L a long real.
  if (pos < run && (ascii_lower(t[pos]) == 'e' || ascii_lower(t[pos]) == 'l')) {
    int p = pos + 1;
    if (p < run && (t[p] == '+' || t[p] == '-')) ++p;
    if (p < run && is_dec(t[p])) {
      while (p < run && is_dec(t[p])) ++p;
      kind = ascii_lower(t[pos]) == 'e' ? LIT_REALNUM : LIT_LONGREAL;
      pos = p;
    }
  }
  // The decimal scan above served only to tell reals from integers. The length is measured again
  // with the default radix, so 1F has length 2 in radix 16 and 19 has length 1 in radix 2.
  if (kind == LIT_INTEGER) {
    int dc = lit_digit_class(lc->default_radix);
    pos = 0;
    while (t[pos] && (lc->cls[t[pos]] & dc)) ++pos;
  }
  if (pos == 0) return LIT_NONE;
  *len = pos < run ? pos : run;
  return kind;
}

int lit_to_double(const LiteralClasses *, const char *text, int len, double *out) {
  if (len <= 0) return -1;
  char copy[kCopyMax + 1];
  int n = len < kCopyMax ? len : kCopyMax;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  const unsigned char *t = reinterpret_cast<const unsigned char *>(copy);
  double m = 0.0;
  int pos = 0;
  while (is_dec(t[pos])) m = m * 10.0 + (t[pos++] - '0');
  if (t[pos] == '.') {
    ++pos;
    double scale = 0.1;
    while (is_dec(t[pos])) {
      m = m + (t[pos++] - '0') * scale;
      scale = scale * 0.1;
    }
  }
  if (ascii_lower(t[pos]) == 'e' || ascii_lower(t[pos]) == 'l') {
    ++pos;
    bool negative = false;
    if (t[pos] == '-') {
      negative = true;
      ++pos;
    } else if (t[pos] == '+') {
      ++pos;
    }
    long x = 0;
    while (is_dec(t[pos])) {
      // Stops growing at nine digits, so a long exponent cannot overflow x and the scaling loops
      // below stay bounded.
      if (x < 100000000L) x = x * 10 + (t[pos] - '0');
      ++pos;
    }
    double big = negative ? 1e-100 : 1e100;
    double mid = negative ? 1e-10 : 1e10;
    double one = negative ? 0.1 : 10.0;
    // Scales in steps of 100, 10 and 1 instead of one multiplication per unit. An exponent of 12
    // takes one step of 1e10 and two of 10.
    while (x > 100) {
      m *= big;
      x -= 100;
    }
    while (x > 10) {
      m *= mid;
      x -= 10;
    }
    while (x > 0) {
      m *= one;
      x -= 1;
    }
  }
  *out = m;
  return 0;
}

int lit_read_plain_integer(const LiteralClasses *lc, const char *text, uint8_t out[8]) {
  if (lc->bare_row) return 0;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
  if (!is_dec(u[0])) return 0;
  constexpr int kDigitClasses = LIT_BIN | LIT_OCT | LIT_DEC | LIT_HEX;
  // Decimal digits in radix 10 that no literal character follows: exactly the digits.
  if (lc->default_radix == 10) {
    int k = 0;
    uint32_t v = 0;
    // Up to ten digits are read but at most nine accepted, so v stays below 1000000000 whenever it
    // is used. A digit that is also a prefix or suffix character stops the loop and leaves the
    // literal to other readings.
    while (k < 10 && is_dec(u[k]) && !(lc->cls[u[k]] & (LIT_PREFIX | LIT_SUFFIX))) {
      v = v * 10u + static_cast<uint32_t>(u[k] - '0');
      ++k;
    }
    if (k > 0 && k <= 9 && lc->cls[u[k]] == 0) {
      std::memset(out, 0, 4);
      for (int i = 0; i < 4; ++i) out[7 - i] = static_cast<uint8_t>(v >> (8 * i));
      return k;
    }
  }
  // Digits and a one-character suffix that is no digit nor a real's character, followed by
  // no suffix character: every reading stops at the suffix, which picks the radix row.
  if (!lc->suffixes_only) return 0;
  constexpr int kLongest = 16;
  int k = 0;
  while (k <= kLongest && (lc->cls[u[k]] & LIT_HEX)) ++k;
  if (k > kLongest) return 0;
  unsigned char suffix = u[k];
  // The first test proves that suffix is not the terminator, so reading u[k + 1] stays within the
  // text. For 0FFh, k is 3 and h is the suffix; a suffix B would already have been counted as a
  // hexadecimal digit.
  if (!(lc->cls[suffix] & LIT_SUFFIX) || (lc->cls[suffix] & (kDigitClasses | LIT_REAL)) ||
      (lc->cls[u[k + 1]] & LIT_SUFFIX))
    return 0;
  // Subtracting 1 is valid because suffixes_only guarantees that each suffix character has an
  // entry in suffix_row.
  const RadixRow &row = lc->radix_table[lc->suffix_row[suffix] - 1];
  int digit_class = lit_digit_class(row.radix);
  if (digit_class == 0) return 0;
  for (int i = 0; i < k; ++i)
    if (!(lc->cls[u[i]] & digit_class)) return 0;
  if (row.radix == 10) {
    const char *digits = text;
    int n = k;
    while (n > 1 && *digits == '0') {
      ++digits;
      --n;
    }
    if (lit_convert(digits, n, row.radix, 64, out) != 0) return 0;
    return k + 1;
  }
  // At most sixteen digits of a power-of-two radix: the value fits 64 bits as it stands.
  int shift = row.radix == 2 ? 1 : row.radix == 8 ? 3 : 4;
  uint64_t v = 0;
  for (int i = 0; i < k; ++i) v = (v << shift) | static_cast<uint64_t>(digit_value(u[i]));
  for (int i = 0; i < 8; ++i) out[7 - i] = static_cast<uint8_t>(v >> (8 * i));
  return k + 1;
}

// The width is rounded down to whole bytes and held between 1 and 8, so 12 bits give one byte and
// out needs room for at most eight.
int lit_convert(const char *digits, int count, int radix, int bit_width, uint8_t *out) {
  int nbytes = bit_width / 8;
  if (nbytes < 1) nbytes = 1;
  if (nbytes > 8) nbytes = 8;
  if (radix == 10) return convert_decimal(digits, count, nbytes, out);
  return convert_pow2(digits, count, radix, nbytes, out);
}

// Finds the radix row, removes its suffix and prefix, and converts what remains. Without a row the
// default radix applies. Both error codes of lit_convert become -1.
int lit_to_integer(const LiteralClasses *lc, const char *text, int len, int bit_width,
                   uint8_t *out) {
  if (len <= 0) return -1;
  char copy[kCopyMax + 1];
  int n = len < kCopyMax ? len : kCopyMax;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  const char *digits = copy;
  int radix = lc->default_radix;
  if (const RadixRow *row = find_row(lc, copy, n)) {
    if (row->suffix) n -= static_cast<int>(std::strlen(row->suffix));
    if (row->prefix) {
      int plen = static_cast<int>(std::strlen(row->prefix));
      digits += plen;
      n -= plen;
    }
    radix = lit_normalize_radix(row->radix);
  }
  if (n <= 0) return -1;
  // Leading zeros must go before the digits are counted. In convert_pow2, 00FF into 8 bits would
  // count as 16 bits and keep the leading 00; stripped to FF it fits. One digit is left so that
  // zero still converts.
  while (n > 1 && *digits == '0') {
    ++digits;
    --n;
  }
  return lit_convert(digits, n, radix, bit_width, out) == 0 ? 0 : -1;
}
