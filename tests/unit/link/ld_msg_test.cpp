// The linker's message line form and its wrap rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ld_msg.h"

namespace {

// The stream must be closed before buffer and size are read, since closing writes out what is
// pending. The memory then belongs to this function.
std::string printed(const std::string &line, int indent) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buffer, &size);
  ld_print_line(out, line, indent);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

TEST(LdMsg, PrefixWithAndWithoutFile) {
  const MessageRecord &w108 = ld_message_table()[LD_W108_ILLEGAL_OPTION];
  EXPECT_EQ(ld_message_prefix("quib", w108, nullptr), "quib W108 (2): ");
  const MessageRecord &f401 = ld_message_table()[LD_F401_UNKNOWN_COMMAND];
  EXPECT_EQ(ld_message_prefix("quib", f401, "b.obj"), "quib F401 (0) b.obj: ");
  EXPECT_EQ(ld_message_table()[LD_V000_ABORT].number, 0);
  EXPECT_EQ(ld_message_table()[LD_W122_SHARED_INCOMPLETE].number, 122);
  EXPECT_EQ(ld_message_table()[71].kind, 0);
}

// A line is broken at a blank no further than column 74. The first piece is filled with blanks to
// 74 and the rest starts after the indent, unfilled. The 81 characters of words break at 60, which
// leaves 14 blanks of filling and then 11 + 20 columns.
TEST(LdMsg, WrapRule) {
  const int indent = 11;
  std::string a74(74, 'a');
  std::string words = std::string(60, 'a') + " " + std::string(20, 'b');  // blank at 60
  std::string blank_at_74 = std::string(74, 'a') + " tail";
  // The blank at 5 lies inside the indent of 11 and is no break point, so the 86 characters stay
  // on one line.
  std::string blank_in_indent = std::string(5, 'a') + " " + std::string(80, 'b');
  struct Case {
    std::string line, expected;
  } cases[] = {
      {"short", "short" + std::string(69, ' ') + "\n"},
      {a74, a74 + "\n"},
      {words, std::string(60, 'a') + std::string(14, ' ') + "\n" + std::string(11, ' ') +
                  std::string(20, 'b') + "\n"},
      {blank_at_74, std::string(74, 'a') + "\n" + std::string(11, ' ') + "tail\n"},
      {blank_in_indent, blank_in_indent + "\n"},
      {std::string(2000, 'x'), std::string(2000, 'x') + "\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(printed(c.line, indent), c.expected) << c.line;
}

}  // namespace
