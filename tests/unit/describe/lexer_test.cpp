// The description lexer with the preprocessor in front of it: number forms,
// words, operators, strings and macro expansion.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "eel_init.h"
#include "eel_lexer.h"
#include "eel_model.h"
#include "eel_preprocessor.h"
#include "i3e_cnv.h"

namespace {

// The text depends on the kind of token: the stored name for a name, the value in decimal for a
// number, and the lexer's own text for the rest. The word 0x10 therefore appears as 16.
struct Token {
  int token;
  std::string text;
};

// Tokens of a description text, up to its end.
std::vector<Token> lex(const std::string &text) {
  // The lexer, preprocessor and model keep their state between calls, so each text starts from a
  // reset.
  eel_reset();
  std::vector<Token> tokens;
  // Lets the preprocessor read the text through a FILE without a file on disk. The stream is
  // opened for reading, so the const_cast leads to no write.
  FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  EXPECT_NE(f, nullptr);
  try {
    // The input has to be open and the keywords known before the first token is asked for. The
    // name given here is also what __FILE__ expands to.
    eel_pp_start("t.dsc", "t.dsc", f);
    eel_lexer_build_keywords();
    // The bound keeps a lexer that does not reach the end token from hanging the test.
    for (int i = 0; i < 1000; ++i) {
      int t = eel_lexer_next();
      if (t == EEL_TOKEN_END) break;
      std::string s = eel_lexer_text();
      if (t == EEL_TOKEN_NAME) s = eel_lexer_value().name;
      if (t == EEL_TOKEN_NUMBER) s = std::to_string(i3e_num_get(&eel_lexer_value().number));
      tokens.push_back({t, s});
    }
  } catch (const EelFatal &) {
    ADD_FAILURE() << "fatal exit";
  }
  // Placed after the handler so that the files are closed on a fatal exit too. The tokens read up
  // to then are still returned.
  eel_pp_close_files();
  return tokens;
}

// The texts of the tokens, joined by blanks.
std::string texts(const std::string &text) {
  std::string out;
  for (const Token &t : lex(text)) out += (out.empty() ? "" : " ") + t.text;
  return out;
}

TEST(DescriptionLexer, NumberForms) {
  struct Case {
    const char *word;
    bool number;
    uint64_t value;
  };
  // The suffixes k, M and G multiply by powers of 1024, so 64k is 65536, and the case matters: 64m
  // is no number. A leading 0 means octal, which makes 017 equal 15 and rules out 08. Values that
  // are too large wrap at 64 bits: twenty nines leave 7766279631452241919 after five times 2^64 is
  // taken off.
  const Case cases[] = {
      {"0x1F", true, 31},
      {"1FH", true, 31},
      {"1fh", true, 31},
      {"0", true, 0},
      {"017", true, 15},
      {"0X1F", false, 0},
      {"08", false, 0},
      {"12ab", false, 0},
      {"64k", true, 65536},
      {"2M", true, 2097152},
      {"1G", true, 1073741824},
      {"00k", true, 0},
      {"64m", false, 0},
      {"1kk", false, 0},
      {"4000000000", true, 4000000000u},
      {"3999999999", true, 3999999999u},
      {"99999999999999999999", true, 7766279631452241919u},
      {"0xFFFFFFFFFFFFFFFFF", true, 0xFFFFFFFFFFFFFFFFu},
  };
  for (const Case &c : cases) {
    uint64_t value = 0;
    EXPECT_EQ(eel_lexer_number(c.word, value), c.number) << c.word;
    // The value is compared only for accepted words, as nothing is expected of it for the others.
    if (c.number) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
}

TEST(DescriptionLexer, WordsAndOperators) {
  // A colon, dot, question mark or backslash inside a word belongs to it. Keywords depend on case,
  // so Space is a name and space a keyword, and 12ab falls back to a name because it is not a
  // valid number.
  auto tokens = lex("a:b x.y a?b dir\\file Space space pool 12ab 0x10");
  ASSERT_EQ(tokens.size(), 9u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tokens[i].token, EEL_TOKEN_NAME) << i;
  EXPECT_EQ(tokens[0].text, "a:b");
  EXPECT_EQ(tokens[3].text, "dir\\file");
  EXPECT_EQ(tokens[5].token, EEL_TOKEN_SPACE);
  EXPECT_EQ(tokens[6].token, EEL_TOKEN_POOL);
  EXPECT_EQ(tokens[7].token, EEL_TOKEN_NAME);
  EXPECT_EQ(tokens[8].token, EEL_TOKEN_NUMBER);

  // The same two characters are read in two ways: != is one operator after a, but after cpu it
  // comes as the separate tokens ! and =.
  auto ops = lex("a != b && << >> <= >= == || : cpu != x");
  std::vector<int> expected = {EEL_TOKEN_NAME,
                               EEL_TOKEN_NOT_EQUAL,
                               EEL_TOKEN_NAME,
                               EEL_TOKEN_AND_AND,
                               EEL_TOKEN_SHIFT_LEFT,
                               EEL_TOKEN_SHIFT_RIGHT,
                               EEL_TOKEN_LESS_EQUAL,
                               EEL_TOKEN_GREATER_EQUAL,
                               EEL_TOKEN_EQUAL,
                               EEL_TOKEN_OR_OR,
                               ':',
                               EEL_TOKEN_CPU,
                               '!',
                               '=',
                               EEL_TOKEN_NAME};
  // Stops the test on a wrong count, since the loop below indexes both lists with the same number.
  ASSERT_EQ(ops.size(), expected.size());
  for (size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(ops[i].token, expected[i]) << i;
  // After cpu a ':' begins a word.
  EXPECT_EQ(texts("cpu :x"), "cpu :x");
}

TEST(DescriptionLexer, StringsAndLongWords) {
  std::string hundred(100, 's');
  // A string is cut to 80 characters and a word to 79. The rest is dropped and does not turn up as
  // a further token, and a line end inside a string is kept.
  auto tokens = lex("\"" + hundred + "\" next \"two\nlines\" " + std::string(120, 'w'));
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].text, std::string(80, 's'));
  EXPECT_EQ(tokens[1].text, "next");
  EXPECT_EQ(tokens[2].text, "two\nlines");
  EXPECT_EQ(tokens[3].text, std::string(79, 'w'));
}

TEST(DescriptionLexer, DirectivesOnlyAtLineStart) {
  // Blanks may stand before a directive, but a # after other text on the line is a plain token,
  // and the X on either side of it is still replaced.
  EXPECT_EQ(texts("\n\n   #define X 1\nX # X"), "1 # 1");
}

TEST(DescriptionPreprocessor, MacroExpansion) {
  struct Case {
    const char *text;
    const char *tokens;
  };
  const Case cases[] = {
      {"#define SELF SELF x\nSELF", "SELF x"},
      {"#define A B\n#define B A\nA B", "A B"},
      {"#define F(x) [x]\nF(1) F (2)", "[ 1 ] [ 2 ]"},
      {"#define F(x) x\nF y", "F y"},
      {"#define CAT(a, b) a ## b\nCAT(x, y)", "xy"},
      {"#define S(x) #x\nS( a   b )", "a b"},
      {"#define G(x) x\nG(G(1))", "1"},
      {"#define OBJ (x)\nOBJ", "( x )"},
      {"#define TWO(a, b) a b\nTWO(1)", "1 b"},
      {"#define E\nE x", "x"},
      {"#define P(x) x\n#define Q P(\nQ 1)", "1"},
      {"\n\n__LINE__", "3"},
      {"__FILE__", "t.dsc"},
      {"?\?=define T 5\nT", "5"},
      {"#define L 1 \\\n+ 2\nL", "1 + 2"},
      {"a /* b\nc */ d // e\nf", "a d f"},
      {"#define N 1\n#undef N\nN", "N"},
  };
  for (const Case &c : cases) EXPECT_EQ(texts(c.text), c.tokens) << c.text;
}

TEST(DescriptionPreprocessor, IfExpressions) {
  struct Case {
    const char *condition;
    bool taken;
  };
  // A shift by 32 or by a negative count gives 0, and a remainder keeps the sign of the left
  // operand. An unknown name counts as 0, while F, named without arguments, counts as true.
  const Case cases[] = {
      {"1 + 2 * 3 == 7", true},
      {"(1 + 2) * 3 == 9", true},
      {"1 << 32", false},
      {"1 << -1", false},
      {"-1 < 0", true},
      {"1 && 2", true},
      {"0 || 0", false},
      {"!0", true},
      {"~0 == -1", true},
      {"4k == 4096", true},
      {"7 / 2 == 3", true},
      {"-7 % 2 == -1", true},
      {"defined X", true},
      {"defined(Y)", false},
      {"X", true},
      {"UNDEFINED", false},
      {"F", true},
      {"X == 5", true},
  };
  // Both branches hold a word and the whole output is compared, so taking the wrong branch, both
  // or neither fails the case.
  for (const Case &c : cases) {
    std::string text =
        "#define X 5\n#define F(a) a\n#if " + std::string(c.condition) + "\nyes\n#else\nno\n#endif";
    EXPECT_EQ(texts(text), c.taken ? "yes" : "no") << c.condition;
  }
}

}  // namespace
