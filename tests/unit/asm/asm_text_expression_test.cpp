// Text expressions: tree shapes and precedence, the first error with its
// position, blanks, value lists and their expansion.
#include "asm_text_expression.h"

#include <gtest/gtest.h>

#include <string>

#include "asm_expression.h"
#include "asm_keyword.h"
#include "asm_scan.h"
#include "e0r88_keyword.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

std::string op_name(int node) {
  switch (node) {
    case 373:
      return "+";
    case 374:
      return "-";
    case 375:
      return "*";
    case 376:
      return "/";
    case 371:
      return "<<";
    case 372:
      return ">>";
    case 379:
      return "neg";
    case 380:
      return "~";
    case 381:
      return "!";
    case 362:
      return "==";
    case 361:
      return "&&";
    default:
      return "op" + std::to_string(node);
  }
}

std::string text_of(const StrBuf *b) {
  return b ? std::string(b->start, static_cast<size_t>(strbuf_length(b))) : "";
}

// The tree as text: +(a, *(b, c)), ?(c, a, b), @code(args), (x) for parentheses.
std::string render(const TextExprNode *n) {
  if (!n) return "<null>";
  switch (n->kind) {
    case TEXPR_OP:
      return op_name(n->op.node) + "(" + render(n->left) +
             (n->right ? ", " + render(n->right) : "") + ")";
    case TEXPR_PAREN:
      return "(" + render(n->left) + ")";
    case TEXPR_COND:
      return "?(" + render(n->left) + ", " + render(n->right) + ", " + render(n->third) + ")";
    case TEXPR_CALL: {
      std::string s = "@" + std::to_string(n->code);
      if (!n->args) return s;
      s += "(";
      for (size_t i = 0; i < n->args->size(); ++i) s += (i ? ", " : "") + render((*n->args)[i]);
      return s + ")";
    }
    default:
      break;
  }
  const Token *t = n->token;
  if (t->code == TK_IDENT) return text_of(t->text);
  if (t->code == TK_INTEGER) return std::to_string(i3e_num_get(t->value));
  if (t->code == TK_STRING) return "'" + text_of(expr_string_text(t->value)) + "'";
  return std::string(1, static_cast<char>(t->code));
}

class TextExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    expr_install_callbacks();
    s = scanner_create(nullptr, nullptr, kw_directive_table, nullptr, 0, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
    kw_register(s->keywords, e0r88_keywords);
    err = strbuf_new(80);
  }
  void TearDown() override {
    strbuf_free(err);
    scanner_destroy(s);
  }
  // Parses text; the tree rendered, with the end and error when there is one.
  std::string parse(const char *text) {
    int end = -1, epos = -1;
    TextExprNode *t = textexpr_eval(text, &end, &epos, err, s, nullptr, nullptr);
    std::string out = render(t) + " end " + std::to_string(end);
    if (strbuf_length(err) > 0) out += " err " + std::to_string(epos) + " " + text_of(err);
    textexpr_free(t);
    return out;
  }
  // Expands a value list into its numbers (and the last problem).
  std::string expand(const char *text) {
    int end = -1, epos = -1;
    TextExprList *l = textexpr_list_parse(text, &end, &epos, err, s, nullptr, nullptr);
    std::string out;
    if (strbuf_length(err) > 0) out = "parse: " + text_of(err);
    StrBuf *eval_err = strbuf_new(80);
    std::vector<EXPR_N *> v = textexpr_list_eval(l, eval_err, nullptr, nullptr);
    std::string values;
    for (EXPR_N *e : v) {
      values += (values.empty() ? "" : " ") + std::to_string(static_cast<int64_t>(i3e_num_get(e)));
      i3e_expr_free(e);
    }
    if (v.size() > 10) values = std::to_string(v.size()) + " values";
    out += (out.empty() ? "" : "; ") + values;
    if (strbuf_length(eval_err) > 0) out += "; " + text_of(eval_err);
    strbuf_free(eval_err);
    textexpr_list_free(l);
    return out;
  }
  Scanner *s = nullptr;
  StrBuf *err = nullptr;
};

TEST_F(TextExpressionTest, TreesFollowPrecedence) {
  const std::pair<const char *, const char *> cases[] = {
      {"x+y*w", "+(x, *(y, w)) end 5"},
      {"x*y+w", "+(*(x, y), w) end 5"},
      {"x-y-w", "-(-(x, y), w) end 5"},
      {"-x*y", "*(neg(x), y) end 4"},
      {"1<<2+1", "<<(1, +(2, 1)) end 6"},
      {"(1+2)*3", "*((+(1, 2)), 3) end 7"},
      {"+x", "(x) end 2"},
      {"x ? 1 : 2", "?(x, 1, 2) end 9"},
      {"x ? 1", "x end 1"},
      {"'ab' 'cd'", "'abcd' end 9"},
      {"1 + 2 )", "+(1, 2) end 5"},
      {"@ABS(-3)", "@382(neg(3)) end 8"},
      {"@MAX(1, 2, 3)", "@393(1, 2, 3) end 13"},
  };
  for (const auto &c : cases) EXPECT_EQ(parse(c.first), c.second) << c.first;
}

TEST_F(TextExpressionTest, FirstErrorIsKeptWithItsPosition) {
  EXPECT_EQ(parse("(1+2"), "<null> end 0 err 4 expected a ')'");
  EXPECT_EQ(parse("@DEF name"), "@420 end 4 err 5 expected a parameter list after a function call");
  EXPECT_EQ(parse("@ABS(1"), "@382(1) end 6 err 6 inserted a ')' at the end of the parameter list");
  EXPECT_EQ(
      parse("x + MSG"),
      "x end 1 err 4 illegal operand (probably reserved keyword)");  // no operand after "+": the
                                                                     // chain ends before it
  EXPECT_EQ(parse("$"), "$ end 1");  // no target: either location character
  EXPECT_EQ(parse("hl"), "<null> end 0 err 0 illegal operand (probably reserved keyword)");
}

TEST_F(TextExpressionTest, BlanksAreSignificantOnlyWhenAsked) {
  EXPECT_EQ(parse("1 +\n 2"), "+(1, 2) end 6");
  scanner_set_text_blanks(s, 1);
  EXPECT_EQ(parse("1 + 2"), "1 end 1");
  EXPECT_EQ(parse("1+2 x"), "+(1, 2) end 3");
  // Where blanks are not skipped, a tab or form feed is the blank token like a space.
  Token *t = token_new();
  s->flags ^= SCAN_NO_SKIP;
  for (const char *blank : {" ;x", "\t;x", "\f;x"}) {
    scan_token(s, t, blank);
    EXPECT_EQ(t->code, ' ') << static_cast<int>(blank[0]);
  }
  s->flags ^= SCAN_NO_SKIP;
  token_free(t);
  scanner_set_text_blanks(s, 0);
  EXPECT_EQ(parse("1 + 2"), "+(1, 2) end 5");
}

TEST_F(TextExpressionTest, ValueLists) {
  EXPECT_EQ(expand("{1, 2}"), "1 2");
  EXPECT_EQ(expand("{}"), "");
  EXPECT_EQ(expand(" {1..4}"), "1 2 3 4");
  EXPECT_EQ(expand("{4..1}"), "4 3 2 1");
  EXPECT_EQ(expand("{0, 2..7}"), "0 2 4 6");
  EXPECT_EQ(expand("{0, 2..1}"), "0 2; end expression cannot be reached");
  EXPECT_EQ(expand("{1 .."),
            "parse: missing expression after '..'; ; no end value for list comprehension");
  EXPECT_EQ(expand("{1, }"), "parse: missing expression after ','; 1");
  EXPECT_EQ(expand("1, 2"), "parse: expected a '}'; ");
  EXPECT_EQ(expand("{1..200000}"), "100000 values; list expansion exceeds 100000 elements");
  EXPECT_EQ(expand("{x + y \\ x <- {1, 2, 3}, y <- {10, 20}}"), "11 22");
  EXPECT_EQ(expand("{x \\ x {1}}"), "parse: expected '<- {}' after identifier; ");
}

TEST_F(TextExpressionTest, InstructionOperandEndsAtABlank) {
  int length = -1, epos = -2;
  std::string why;
  EXPR_N *e = textexpr_parse_operand("1+2*3 ;x", s, 0, 1, &length, &epos, &why);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(epos, -1);
  EXPECT_TRUE(why.empty());
  EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
  EXPECT_EQ(i3e_num_get(e), 7u);
  i3e_expr_free(e);
  EXPECT_EQ(textexpr_parse_operand("(1", s, 0, 1, &length, &epos, &why), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(epos, 2);
  EXPECT_EQ(why, "expected a ')'");
  // The scanner's own blank handling is left as it was.
  EXPECT_EQ(parse("1 + 2"), "+(1, 2) end 5");
}

// An operand of numbers and operators alone is read once and its reading handed out again
// for the same text under the same scanner settings: the tree, the length, the message and
// the scanner's last token (which decides whether a "%01" that follows is a binary number)
// must be those of a fresh reading, under each radix.
TEST_F(TextExpressionTest, KeptNumberReadingsEqualFreshOnes) {
  const char *const texts[] = {"12H", "%01",     "5,A",  "%01",       "(1+2)*3]", "0200H],A",
                               "-7",  "%01",     "10",   "1 ? 2 : 3", "%11)",     "7 %01",
                               "(1",  "2*(3+4)", "100B", "%01"};
  auto read_all = [&] {
    std::string out;
    for (int radix : {10, 16}) {
      scanner_set_radix(s, radix);
      for (const char *text : texts) {
        int length = -1, epos = -2;
        std::string why;
        EXPR_N *e = textexpr_parse_operand(text, s, 0, 1, &length, &epos, &why);
        out += std::string(text) + " ->";
        if (e != nullptr) {
          expr_evaluate(e);
          out += i3e_kind_is_value(e->kind) ? " " + std::to_string(int64_t(i3e_num_get(e)))
                                            : " kind " + std::to_string(e->kind);
          i3e_expr_free(e);
        }
        out += " length " + std::to_string(length) + " at " + std::to_string(epos) + " " + why +
               " last " + std::to_string(s->last_token) + "\n";
      }
    }
    return out;
  };
  asm_text_expression_reset();
  std::string fresh = read_all();
  std::string kept = read_all();
  EXPECT_EQ(kept, fresh);
  // One text, two radixes: two readings.
  EXPECT_NE(fresh.find("10 -> 10 length 2"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("10 -> 16 length 2"), std::string::npos) << fresh;
}

// Operands of one or two plain runs (decimal numbers here, names in the tool tests, joined by
// "+", "-" or "*") are read without the reader's parse: each must end where the reader's
// reading ends, leave the scanner's last token the reader leaves (it decides whether a "%01"
// that follows is a binary number) and give the reader's value, under each radix, where the
// plain reading takes the text and where it declines (other numbers, blanks, keywords, more
// runs, a missing run).
TEST_F(TextExpressionTest, PlainOperandsReadAsTheReaderReadsThem) {
  const char *const texts[] = {"47364", "12+30", "7*6]",  "9-2,A", "123456789)", "1234567890",
                               "012+1", "5+%01", "3*4\n", "6-",    "2+A",        "8*(1)",
                               "4 + 1", "A+1",   "10+1H", "9+9+9", "99+",        "2*3 ;x",
                               "255",   "4095",  "4096]", "7 ;x",  "65536,A",    "8 ",
                               "05",    "0",     "19\n",  "1H",    "999999999)", "3)+1"};
  for (int radix : {10, 16, 8}) {
    scanner_set_radix(s, radix);
    asm_text_expression_reset();
    for (const char *text : texts) {
      s->last_token = TK_EOF;
      int length = -1, epos = -2;
      std::string why;
      EXPR_N *e = textexpr_parse_operand(text, s, 0, 1, &length, &epos, &why);
      int last = s->last_token;
      s->last_token = TK_EOF;
      int end = -1, error_at = -1;
      TextExprNode *tree = textexpr_eval(text, &end, &error_at, err, s, nullptr, nullptr);
      std::string at = std::string(text) + " radix " + std::to_string(radix);
      EXPECT_EQ(last, s->last_token) << at;
      EXPECT_EQ(e != nullptr, tree != nullptr) << at;
      if (e != nullptr && tree != nullptr) {
        EXPECT_EQ(length, end) << at;
        EXPR_N *reference = textexpr_to_expr(tree, nullptr, nullptr);
        EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER) << at;
        expr_evaluate(reference);
        EXPECT_EQ(i3e_num_get(e), i3e_num_get(reference)) << at;
        i3e_expr_free(reference);
      }
      i3e_expr_free(e);
      textexpr_free(tree);
    }
  }
  asm_text_expression_reset();
}

// A caller that takes lent trees gets the kept tree itself, from the first reading on, and
// the same one for the same key; a tree of its own otherwise (a name, an error, no lent asked).
TEST_F(TextExpressionTest, KeptNumberReadingsAreLent) {
  asm_text_expression_reset();
  scanner_set_radix(s, 10);
  int length = -1, epos = -2;
  std::string why;
  bool lent = false;
  EXPR_N *first = textexpr_parse_operand("2*(3+4)", s, 0, 1, &length, &epos, &why, &lent);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(lent);
  // The scanner's last token is part of a reading's key: the second reading is kept apart
  // from the first, the third is the second's.
  EXPR_N *second = textexpr_parse_operand("2*(3+4)", s, 0, 1, &length, &epos, &why, &lent);
  EXPECT_TRUE(lent);
  EXPR_N *third = textexpr_parse_operand("2*(3+4)", s, 0, 1, &length, &epos, &why, &lent);
  EXPECT_TRUE(lent);
  EXPECT_EQ(third, second);
  EXPECT_EQ(length, 7);
  EXPR_N *own = textexpr_parse_operand("2*(3+4)", s, 0, 1, &length, &epos, &why);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, first);
  EXPECT_EQ(expr_evaluate(own), EVAL_NUMBER);
  EXPECT_EQ(i3e_num_get(own), 14u);
  i3e_expr_free(own);
  for (const char *text : {"LABEL", "(1", "LABEL+1"}) {
    lent = true;
    EXPR_N *e = textexpr_parse_operand(text, s, 0, 1, &length, &epos, &why, &lent);
    EXPECT_FALSE(lent) << text;
    i3e_expr_free(e);
  }
  asm_text_expression_reset();
}

// A lone decimal number below 4096 read for a caller that takes lent trees gives one kept
// node per value, whatever follows it; a larger one, or one read for a caller that takes
// no lent tree, a node of its own.
TEST_F(TextExpressionTest, SmallPlainNumbersAreLent) {
  asm_text_expression_reset();
  scanner_set_radix(s, 10);
  int length = -1, epos = -2;
  std::string why;
  bool lent = false;
  EXPR_N *first = textexpr_parse_operand("4095", s, 0, 1, &length, &epos, &why, &lent);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(lent);
  EXPECT_EQ(length, 4);
  lent = false;
  EXPR_N *again = textexpr_parse_operand("4095],A", s, 0, 1, &length, &epos, &why, &lent);
  EXPECT_TRUE(lent);
  EXPECT_EQ(again, first);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(i3e_num_get(first), 4095u);
  EXPR_N *large = textexpr_parse_operand("4096", s, 0, 1, &length, &epos, &why, &lent);
  ASSERT_NE(large, nullptr);
  EXPECT_FALSE(lent);
  EXPECT_EQ(i3e_num_get(large), 4096u);
  i3e_expr_free(large);
  EXPR_N *own = textexpr_parse_operand("4095", s, 0, 1, &length, &epos, &why);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, first);
  EXPECT_EQ(i3e_num_get(own), 4095u);
  i3e_expr_free(own);
  asm_text_expression_reset();
}

}  // namespace
