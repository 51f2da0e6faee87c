// The object tokenizer: numbers, name lengths, block types and the raw type reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ld_token.h"

namespace {

// The bytes come as a string with a length because they may contain zeros. The file is rewound
// before the tokenizer takes it over, and closing it deletes it.
FILE *input(const std::string &bytes) {
  FILE *f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  ld_token_begin(f);
  return f;
}

// The length tells how many bytes held the number: 0 for a number within its own byte, 5 after
// 0x85, 1 after 0xDE and 2 after 0xDF, where 01 2C is 256 + 44 = 300. The eleven tokens use up all
// 20 bytes.
TEST(LdToken, ItemsAndTheirValues) {
  FILE *f = input(std::string(
      "\x05\x85\x01\x02\x03\x04\x05\x80\xDE\xC8\xDF\x01\x2C\xF8\x07\xF8\x0A\xA5\xD2\xBE", 20));
  struct Expected {
    int token;
    uint64_t value;
    int length;
  } expected[] = {
      {TOK_NUMBER, 5, 0},   {TOK_NUMBER, 0x0102030405, 5},
      {TOK_EMPTY, 0, 0},    {TOK_NUMBER, 200, 1},
      {TOK_NUMBER, 300, 2}, {TOK_BE, 0, 0},
      {TOK_BB10, 0, 0},     {0xA5, 0, 0},
      {0xD2, 0, 0},         {TOK_LPAREN, 0, 0},
      {TOK_END, 0, 0},
  };
  for (const Expected &e : expected) {
    int token = ld_next_token();
    ASSERT_EQ(token, e.token);
    if (token == TOK_NUMBER) {
      EXPECT_EQ(ld_token_number().value, e.value);
      EXPECT_EQ(ld_token_number().length, e.length);
    }
  }
  EXPECT_EQ(ld_read_position(), 20);
  std::fclose(f);
}

// Leading zero bytes of a number are dropped: 82 00 05 shrinks to 05 and four zero bytes to 80,
// while 82 01 00 stays. A byte such as F9 or C9 ends the type and is not passed on.
TEST(LdToken, TypeBytesInShortestForm) {
  struct Case {
    std::string in;
    std::vector<int> out;
  } cases[] = {
      {std::string("\x82\x00\x05", 3), {0x05}},
      {std::string("\x82\x01\x00", 3), {0x82, 0x01, 0x00}},
      {std::string("\x84\x00\x00\x00\x00", 5), {0x80}},
      {std::string("\x84\xFF\xFF\xFF\xFF", 5), {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
      {std::string("\x01\xCE\xD4\xA5\x80\xF9", 6), {0x01, 0xCE, 0xD4, 0xA5, 0x80}},
      {std::string("\x07\xC9\x01", 3), {0x07}},
  };
  for (const Case &c : cases) {
    FILE *f = input(c.in);
    std::vector<int> out;
    // A negative answer marks the end of the type.
    for (int b; (b = ld_read_type_byte()) >= 0;) out.push_back(b);
    EXPECT_EQ(out, c.out);
    std::fclose(f);
  }
}

TEST(LdToken, RawBytesWithinTheFile) {
  FILE *f = input("abcdef");
  std::string out;
  ld_read_raw(4, out);
  EXPECT_EQ(out, "abcd");
  // Four of the six bytes are read, so two are left.
  EXPECT_EQ(ld_bytes_left(), 2u);
  std::fclose(f);
}

}  // namespace
