// Numeric literals: run length, classification and conversion for all radixes,
// suffixes and the error cases.
#include "asm_number.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Literals pass through the same chain as in a scan: lit_init binds a radix table and default
// radix, lit_number_length measures the run, lit_classify names the kind and may shorten the
// length, and that length goes to the integer or real conversion. A table of cases drives the
// chain, and smaller tests call single steps for their limits and return codes. The last test
// compares the direct integer reader with this chain. Radix tables are passed without a count, so
// each ends with a row whose two strings are null.
constexpr RadixRow kSuffixes[] = {
    {nullptr, "b", 3, 2},  {nullptr, "B", 3, 2},  {nullptr, "o", 3, 8},     {nullptr, "O", 3, 8},
    {nullptr, "q", 3, 8},  {nullptr, "Q", 3, 8},  {nullptr, "d", 3, 10},    {nullptr, "D", 3, 10},
    {nullptr, "h", 3, 16}, {nullptr, "H", 3, 16}, {nullptr, nullptr, 0, 0},
};

// Folds the eight result bytes with the most significant first, so trailing bytes 1 and 2 after
// six zeros give 258.
uint64_t bytes_value(const uint8_t b[8]) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
  return v;
}

// The value is compared only for LIT_INTEGER and the real only for the other number kinds, so the
// field that does not apply is left 0.
struct LitCase {
  const char *text;
  int radix;       // default radix
  int mask;        // class mask of the run
  int kind;        // expected classification
  int len;         // expected literal length (0 when no number)
  uint64_t value;  // integer value
  double real;     // real value
};

constexpr int M15 = 15;
// 47 is 15 plus 32. In the rows below, the added bit lets a dot or a signed exponent join the run:
// 1e+5 is the integer 1 under 15 and the real 100000 under 47.
constexpr int M47 = 47;

// An exponent without a sign needs no extra mask bit, so 1e2 is real even under 15. A suffix
// counts towards the length but not the value: 17q has length 3 and value 1*8+7 = 15. Without a
// suffix the default radix decides, so 12 gives 18 in radix 16.
const LitCase kCases[] = {
    {"0FFh", 10, M15, LIT_INTEGER, 4, 255, 0},
    {"0ffH", 10, M15, LIT_INTEGER, 4, 255, 0},
    {"101b", 10, M15, LIT_INTEGER, 4, 5, 0},
    {"17o", 10, M15, LIT_INTEGER, 3, 15, 0},
    {"17q", 10, M15, LIT_INTEGER, 3, 15, 0},
    {"17Q,", 10, M15, LIT_INTEGER, 3, 15, 0},
    {"12d", 10, M15, LIT_INTEGER, 3, 12, 0},
    {"12", 10, M15, LIT_INTEGER, 2, 12, 0},
    {"1b", 16, M15, LIT_INTEGER, 2, 1, 0},  // suffix wins over a hex digit
    {"1d", 16, M15, LIT_INTEGER, 2, 1, 0},
    {"19b", 10, M15, LIT_INTEGER, 1, 1, 0},  // 9 is no binary digit: 1, then 9, then b
    {"1010", 2, M15, LIT_INTEGER, 4, 10, 0},
    {"12", 16, M15, LIT_INTEGER, 2, 18, 0},
    {"19", 8, M15, LIT_INTEGER, 1, 1, 0},
    {"9", 8, M15, LIT_NONE, 0, 0, 0},  // lone digit outside the default radix
    {"0", 10, M15, LIT_INTEGER, 1, 0, 0},
    {"000h", 10, M15, LIT_INTEGER, 4, 0, 0},
    {"1.5", 10, M15, LIT_INTEGER, 1, 1, 0},  // no reals: the dot ends the run
    {"1.5", 10, M47, LIT_REALNUM, 3, 0, 1.5},
    {"2..5", 10, M47, LIT_INTEGER, 1, 2, 0},  // ".." never belongs to a number
    {"1e2", 10, M15, LIT_REALNUM, 3, 0, 100.0},
    {"1E5", 16, M15, LIT_REALNUM, 3, 0, 100000.0},
    {"1e", 10, M15, LIT_INTEGER, 1, 1, 0},
    {"1e+5", 10, M15, LIT_INTEGER, 1, 1, 0},
    {"1e+5", 10, M47, LIT_REALNUM, 4, 0, 100000.0},
    {"2l3", 10, M47, LIT_LONGREAL, 3, 0, 2000.0},
    {"2.5e-1", 10, M47, LIT_REALNUM, 6, 0, 0.25},
    {".5", 10, M47, LIT_REALNUM, 2, 0, 0.5},
    {"4294967295", 10, M15, LIT_INTEGER, 10, 4294967295ull, 0},
    {"4294967296", 10, M15, LIT_INTEGER, 10, 4294967296ull, 0},
    {"3999999999", 10, M15, LIT_INTEGER, 10, 3999999999ull, 0},
    {"18446744073709551615", 10, M15, LIT_INTEGER, 20, 0xFFFFFFFFFFFFFFFFull, 0},
    {"18446744073709551616", 10, M15, LIT_INTEGER, 20, 0, 0},  // kept modulo 2^64
    {"0FFFFFFFFFFFFFFFFh", 10, M15, LIT_INTEGER, 18, 0xFFFFFFFFFFFFFFFFull, 0},
    {"1777777q", 10, M15, LIT_INTEGER, 8, 0x7FFFF, 0},
    {"12345670o", 10, M15, LIT_INTEGER, 9, 012345670, 0},
    {"0ABCDEFh", 10, M15, LIT_INTEGER, 8, 0xABCDEF, 0},
};

class LitTest : public ::testing::Test {
 protected:
  LiteralClasses lc{};
};

TEST_F(LitTest, TableOfLiterals) {
  for (const LitCase &c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " radix " + std::to_string(c.radix));
    lit_init(&lc, kSuffixes, c.radix);
    int len = lit_number_length(&lc, c.text, c.mask);
    // The length goes in as the run and comes back as the literal, so 19b ends with length 1. A
    // run of 0 is not classified at all, because no number starts there.
    int kind = len > 0 ? lit_classify(&lc, c.text, &len) : LIT_NONE;
    ASSERT_EQ(kind, c.kind);
    if (kind == LIT_NONE) continue;
    EXPECT_EQ(len, c.len);
    if (kind == LIT_INTEGER) {
      uint8_t b[8];
      ASSERT_EQ(lit_to_integer(&lc, c.text, len, 64, b), 0);
      EXPECT_EQ(bytes_value(b), c.value);
    } else {
      // No row expects a negative real, so a conversion that reports success without storing a
      // result would still fail the comparison.
      double d = -1;
      ASSERT_EQ(lit_to_double(&lc, c.text, len, &d), 0);
      EXPECT_DOUBLE_EQ(d, c.real);
    }
  }
}

TEST_F(LitTest, RunLengthStopsAtMixedClassesAndNames) {
  lit_init(&lc, kSuffixes, 10);
  EXPECT_EQ(lit_number_length(&lc, "ABh", 15), 0);  // hex literals must begin with a digit
  EXPECT_EQ(lit_number_length(&lc, "x1", 15), 0);
  EXPECT_EQ(lit_number_length(&lc, ".", 47), 0);  // no digit counted
  EXPECT_EQ(lit_number_length(&lc, "0FFh+1", 15), 4);
}

TEST_F(LitTest, RadixNormalisation) {
  lit_init(&lc, kSuffixes, 10);
  const int in[] = {0, 2, 3, 8, 9, 10, 11, 16, 99};
  const int out[] = {2, 2, 8, 8, 10, 10, 16, 16, 16};
  for (size_t i = 0; i < sizeof in / sizeof in[0]; ++i) {
    // The setter returns the radix it was given, while the getter returns the one in effect, which
    // is the next of 2, 8, 10 and 16: 9 gives 10, 11 gives 16. Values below 2 become 2 and those
    // above 16 become 16.
    EXPECT_EQ(lit_set_default_radix(&lc, in[i]), in[i]);
    EXPECT_EQ(lit_default_radix(&lc), out[i]);
  }
}

TEST_F(LitTest, ConversionErrorsAndShortPaths) {
  uint8_t b[8];
  EXPECT_EQ(lit_convert("12a", 3, 10, 64, b), 2);  // no decimal digit
  EXPECT_EQ(lit_convert("102", 3, 2, 64, b), 4);   // digit not below the radix
  EXPECT_EQ(lit_convert("1g", 2, 16, 64, b), 2);
  // 8 is a decimal digit but not below radix 8, so the result is 4 and not 2, the code for a
  // character that is no digit at all.
  EXPECT_EQ(lit_convert("8", 1, 8, 64, b), 4);
  lit_init(&lc, kSuffixes, 10);
  EXPECT_EQ(lit_to_integer(&lc, "", 0, 64, b), -1);
  EXPECT_EQ(lit_to_integer(&lc, "h", 1, 64, b), -1);  // suffix only: no digits
  double d;
  EXPECT_EQ(lit_to_double(&lc, "", 0, &d), -1);
}

TEST_F(LitTest, LongDecimalUsesFirst199Digits) {
  lit_init(&lc, kSuffixes, 10);
  // With 250 digits, the last 51 must neither add to the value nor scale it. The 7 at index 198
  // therefore ends up in the units place and the result is exactly 7.
  std::string digits(250, '0');
  digits[198] = '7';  // the 199th digit is the last one converted
  digits[220] = '9';  // beyond the copy: ignored
  uint8_t b[8];
  ASSERT_EQ(lit_to_integer(&lc, digits.c_str(), 250, 64, b), 0);
  EXPECT_EQ(bytes_value(b), 7u);
}

TEST_F(LitTest, RadixRowLookup) {
  EXPECT_EQ(lit_find_radix_row(kSuffixes, "12h", 3)->radix, 16);
  EXPECT_EQ(lit_find_radix_row(kSuffixes, "h", 1), nullptr);  // text must be longer than the suffix
  EXPECT_EQ(lit_find_radix_row(kSuffixes, "12", 2), nullptr);
  constexpr RadixRow prefixed[] = {
      {"%", nullptr, 3, 2}, {"$", nullptr, 3, 16}, {nullptr, nullptr, 0, 0}};
  EXPECT_EQ(lit_find_radix_row(prefixed, "$1F", 3)->radix, 16);
  lit_init(&lc, prefixed, 10);
  // The prefix is part of the run, so %101 measures 4, and the same length goes on to the
  // conversion, which skips the prefix and yields 5.
  int len = lit_number_length(&lc, "%101+", 15);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(lit_classify(&lc, "%101+", &len), LIT_INTEGER);
  uint8_t b[8];
  ASSERT_EQ(lit_to_integer(&lc, "%101", len, 64, b), 0);
  EXPECT_EQ(bytes_value(b), 5u);
}

// The direct reading of plain literals takes what the general reading takes, with the same
// value, in every default radix and with reals on or off; it declines everything else.
TEST_F(LitTest, PlainReadingAgreesWithGeneralReading) {
  struct Plain {
    // A length in the second field includes the suffix, so 12H counts 3, but not the delimiter
    // that follows it.
    const char *text;
    int handled;  // length the direct reading takes in radix 10, 0 when it declines
  };
  // The rows mark the limits of the direct reader. Nine decimal digits are taken and ten declined;
  // with a suffix, sixteen digits are taken and seventeen declined, even when they are mostly
  // leading zeros. Binary and decimal suffixes are declined, as is a letter or digit after the
  // suffix, as in 12HH.
  const Plain kTexts[] = {
      {"12H,", 3},
      {"0B3H\n", 4},
      {"47 ", 2},
      {"63685", 5},
      {"0FFFFh)", 6},
      {"1BH", 3},
      {"1DH", 3},
      {"17o+", 3},
      {"17Q", 3},
      {"101b", 0},
      {"12d", 0},
      {"19Q", 0},
      {"8o", 0},
      {"1AO", 0},
      {"12HH", 0},
      {"12Hb", 0},
      {"1E5H", 4},
      {"1.5H", 0},
      {"1e+5H", 0},
      {"1e5", 0},
      {"12.5", 0},
      {"1234567890", 0},
      {"123456789", 9},
      {"0", 1},
      {"0h", 2},
      {"00000000000000001h", 0},
      {"0FFFFFFFFFFFFFFFFh", 0},
      {"FFh", 0},
      {"1l2", 0},
      {"0FFFFFFFFFFFFFFFh", 17},
      {"7777777777777777q", 17},
      {"12x", 2},
      {"9b", 0},
      {"5", 1},
  };
  for (int radix : {2, 8, 10, 16}) {
    // The direct reader receives no mask, so whatever it takes must be right under both. 1E5H is
    // the same hex integer either way.
    for (int mask : {M15, M47}) {
      lit_init(&lc, kSuffixes, radix);
      for (const Plain &p : kTexts) {
        SCOPED_TRACE(std::string(p.text) + " radix " + std::to_string(radix) + " mask " +
                     std::to_string(mask));
        uint8_t direct[8];
        int n = lit_read_plain_integer(&lc, p.text, direct);
        // The expected lengths hold for default radix 10 only. In the other radixes the reader may
        // take or decline a text, but anything it takes must still match the general chain.
        if (radix == 10) {
          EXPECT_EQ(n, p.handled);
        }
        if (n == 0) continue;
        int len = lit_number_length(&lc, p.text, mask);
        ASSERT_EQ(lit_classify(&lc, p.text, &len), LIT_INTEGER);
        // Equal values are not enough: a different length would make a scanner resume at the wrong
        // character.
        EXPECT_EQ(len, n);
        uint8_t general[8];
        ASSERT_EQ(lit_to_integer(&lc, p.text, len, 64, general), 0);
        EXPECT_EQ(bytes_value(direct), bytes_value(general));
      }
    }
  }
  // A prefixed literal is declined, yet a table with prefixes does not stop the direct reader from
  // taking plain digits.
  constexpr RadixRow prefixed[] = {{"$", nullptr, 3, 16}, {nullptr, nullptr, 0, 0}};
  lit_init(&lc, prefixed, 10);
  uint8_t b[8];
  EXPECT_EQ(lit_read_plain_integer(&lc, "$1F", b), 0);
  EXPECT_EQ(lit_read_plain_integer(&lc, "12)", b), 2);
  EXPECT_EQ(bytes_value(b), 12u);
  // The suffix radix comes from the bound table and overrides the default: 0099t is decimal 99,
  // where radix 16 would give 153. The length 5 covers the leading zeros and the suffix.
  constexpr RadixRow decimal_suffix[] = {{nullptr, "t", 3, 10}, {nullptr, nullptr, 0, 0}};
  lit_init(&lc, decimal_suffix, 16);
  EXPECT_EQ(lit_read_plain_integer(&lc, "0099t)", b), 5);
  EXPECT_EQ(bytes_value(b), 99u);
}

}  // namespace
