// String buffer: growth rules, appends, padding, NULL handling.
#include "strbuf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Uses the stored length instead of stopping at the first zero byte, so texts with embedded zeros
// compare in full.
std::string text(StrBuf *b) { return std::string(b->start, static_cast<size_t>(strbuf_length(b))); }

// The capacity includes the terminating zero: nine characters and the zero fill the first 10
// bytes, and the tenth character needs an eleventh byte, which doubles the block to 20.
TEST(StrBuf, NewBufferGrowsAtItsTenthByte) {
  StrBuf *b = strbuf_new(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, 10u);
  for (int i = 0; i < 9; i++) ASSERT_EQ(strbuf_putc(b, '0' + i), 0);
  EXPECT_EQ(b->capacity, 10u);
  EXPECT_EQ(strbuf_putc(b, '9'), 0);
  EXPECT_EQ(b->capacity, 20u);
  EXPECT_STREQ(strbuf_cstr(b), "0123456789");
  EXPECT_EQ(strbuf_length(b), 10);

  // The same limit holds for whole strings: nine bytes fit, and one more doubles the block.
  StrBuf *c = strbuf_new(0);
  strbuf_append_cstr(c, "012345678");
  EXPECT_EQ(c->capacity, 10u);
  strbuf_append_cstr(c, "9");
  EXPECT_EQ(c->capacity, 20u);
  strbuf_free(b);
  strbuf_free(c);
}

TEST(StrBuf, CapacityRules) {
  // The from_cstr figures fit the length plus one rounded up to a multiple of four, with 10 as the
  // least: 12 characters need 13 bytes and get 16. A copy gets 10 bytes for a text under 10
  // characters and twice the length otherwise, so its capacity may differ from that of its source.
  const struct {
    const char *text;
    uint32_t from_cstr, dup;
  } cases[] = {
      {"", 10, 10},
      {"abc", 10, 10},
      {"012345678", 12, 10},   // dup: 9 bytes fit a 10-byte block
      {"0123456789", 12, 20},  // dup: a text of 10 bytes or more doubles
      {"0123456789ab", 16, 24},
  };
  for (const auto &c : cases) {
    StrBuf *b = strbuf_from_cstr(c.text);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, c.from_cstr) << c.text;
    StrBuf *d = strbuf_dup(b);
    EXPECT_EQ(d->capacity, c.dup) << c.text;
    EXPECT_STREQ(strbuf_cstr(d), c.text);
    strbuf_free(b);
    strbuf_free(d);
  }
  StrBuf *b = strbuf_new(10);
  strbuf_append_cstr(b, "abcde");
  ASSERT_EQ(strbuf_reserve(b, 30), 0);  // 35 needs a multiple of 10 above it
  EXPECT_EQ(b->capacity, 40u);
  // Five characters, 34 more and the terminating zero make exactly 40, so the block stays as it
  // is.
  EXPECT_EQ(strbuf_reserve(b, 34), 0);
  EXPECT_EQ(b->capacity, 40u);
  EXPECT_EQ(text(b), "abcde");
  strbuf_free(b);
  // A requested size above ten is taken as given and not rounded to a multiple of ten.
  StrBuf *big = strbuf_new(25);
  EXPECT_EQ(big->capacity, 25u);
  strbuf_free(big);
}

TEST(StrBuf, AppendsAndSets) {
  StrBuf *b = strbuf_from_cstr("ab");
  StrBuf *o = strbuf_from_cstr("cd");
  EXPECT_EQ(strbuf_append(b, o), 0);
  // The byte count decides how much is added, so the zero in the middle is stored and the length
  // becomes 4 + 3 = 7.
  EXPECT_EQ(strbuf_append_bytes(b, "x\0y", 3), 0);
  EXPECT_EQ(text(b), std::string("abcdx\0y", 7));
  // Null bytes with a count are an error, while a null source buffer in the next call counts as
  // nothing to add and succeeds.
  EXPECT_EQ(strbuf_append_bytes(b, nullptr, 1), -1);
  EXPECT_EQ(strbuf_append(b, nullptr), 0);
  EXPECT_EQ(strbuf_set_cstr(b, "new"), 0);
  EXPECT_EQ(text(b), "new");
  EXPECT_EQ(strbuf_set(b, o), 0);
  EXPECT_EQ(text(b), "cd");
  // Setting a buffer from itself must keep the text, which clearing the target before copying
  // would lose.
  EXPECT_EQ(strbuf_set(b, b), 0);
  EXPECT_EQ(text(b), "cd");
  EXPECT_EQ(strbuf_clear(b), 0);
  EXPECT_EQ(strbuf_length(b), 0);
  EXPECT_EQ(b->capacity, 10u);
  strbuf_free(b);
  strbuf_free(o);
}

// Growth may move the block while the source text lies inside it, so the source has to stay
// readable until it has been copied.
TEST(StrBuf, AppendingItsOwnTextSurvivesGrowth) {
  StrBuf *b = strbuf_from_cstr("abcdefg");
  EXPECT_EQ(strbuf_append(b, b), 0);
  EXPECT_EQ(text(b), "abcdefgabcdefg");
  // The source starts at offset 7 of 14 characters, so the last seven are added and the length
  // becomes 21.
  EXPECT_EQ(strbuf_append_cstr(b, strbuf_cstr(b) + 7), 0);
  EXPECT_EQ(text(b), "abcdefgabcdefgabcdefg");
  strbuf_free(b);
}

TEST(StrBuf, PadTo) {
  // The column is the final length in both directions: a shorter text gets blanks and a longer one
  // is cut. Padding the empty text to 12 also goes past the first 10 bytes and so needs growth.
  const struct {
    const char *text;
    size_t column;
    const char *want;
  } cases[] = {
      {"abc", 6, "abc   "}, {"abcdef", 3, "abc"}, {"abc", 3, "abc"}, {"", 12, "            "}};
  for (const auto &c : cases) {
    StrBuf *b = strbuf_from_cstr(c.text);
    EXPECT_EQ(strbuf_pad_to(b, c.column), 0);
    EXPECT_STREQ(strbuf_cstr(b), c.want);
    // The length stays below the capacity because one byte must remain for the terminating zero.
    EXPECT_LT(static_cast<uint32_t>(strbuf_length(b)), b->capacity);
    strbuf_free(b);
  }
}

// Calls that return a number answer -1 for a null buffer and those that return a pointer answer
// null, so a missing buffer differs from an empty one, whose length is 0.
TEST(StrBuf, NullBuffer) {
  EXPECT_EQ(strbuf_length(nullptr), -1);
  EXPECT_EQ(strbuf_cstr(nullptr), nullptr);
  EXPECT_EQ(strbuf_dup(nullptr), nullptr);
  EXPECT_EQ(strbuf_from_cstr(nullptr), nullptr);
  EXPECT_EQ(strbuf_free(nullptr), -1);
  EXPECT_EQ(strbuf_clear(nullptr), -1);
  EXPECT_EQ(strbuf_putc(nullptr, 'a'), -1);
  EXPECT_EQ(strbuf_append(nullptr, nullptr), -1);
  EXPECT_EQ(strbuf_append_cstr(nullptr, "a"), -1);
  EXPECT_EQ(strbuf_reserve(nullptr, 1), -1);
  EXPECT_EQ(strbuf_pad_to(nullptr, 1), -1);
  StrBuf *b = strbuf_new(0);
  EXPECT_EQ(strbuf_reserve(b, SIZE_MAX / 2), -1);  // refused, buffer as it was
  EXPECT_EQ(b->capacity, 10u);
  strbuf_free(b);
}

}  // namespace
