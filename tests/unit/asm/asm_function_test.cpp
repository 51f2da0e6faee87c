// Built-in functions: integer, bit-field, fraction and string functions, the
// real functions, wrong argument kinds (error 249) and the syntax texts that the
// argument-count messages (error 273) quote, E0R88 functions included.
#include <cmath>

#include "asm_convert.h"
#include "asm_expression.h"
#include "asm_expression_fixture.h"
#include "asm_function.h"
#include "asm_label.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"

namespace {

// Builds calls of the assembler's built-in functions as expression trees, evaluates or folds them,
// and compares the resulting value, kind, length or text and the diagnostics raised on the way.
// Small helpers make the argument nodes, and F joins them into a call by way of the shared
// expression stack. The larger tables store captureless lambdas, so a tree is built only when its
// row runs, and it is freed at the end of that row. The remaining tests cover trees that change
// between two evaluations, the quoted syntax texts and the conversion of arguments ahead of a
// call.
class FunctionTest : public AsmExpressionTest {};

struct IntegerCase {
  const char *what;
  EXPR_N *(*make)();
  // Held in 64 bits so that a signed result such as -1 and an unsigned one such as 80000000h
  // remain distinct.
  int64_t expected;
  int bytes;  // expected number length, 0: do not check
};

EXPR_N *N(int32_t v) { return expr_new_number(v); }
// Builds the node from an unsigned value, which N cannot do: 80000000h made here is positive, so
// @SGN gives 1 for it, while N(-1) gives -1.
EXPR_N *U(uint32_t v) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_from_u32(v, n);
  return n;
}
EXPR_N *R(double v) { return expr_new_real(v); }
// The length comes from a std::string built from s, so it stops at the first NUL byte; a string
// argument with an embedded NUL cannot be made this way.
EXPR_N *S(const char *s) { return expr_new_string(s, static_cast<int>(std::string(s).size())); }
// Pushes the arguments left to right, lets the call take as many from the stack as were pushed,
// and pops the finished call, which the caller then has to free. The braced list is evaluated
// completely before the first push, so an argument may itself be an i3e_pop() of a node pushed
// earlier.
EXPR_N *F(uint16_t kind, std::initializer_list<EXPR_N *> args) {
  for (EXPR_N *a : args) i3e_push_expr(a);
  i3e_apply_function(kind, static_cast<int>(args.size()));
  return i3e_pop();
}

// The last rows scale fractions by their width: 0.5 times 2^15 is 4000h in two bytes, -0.5 is
// C000h in two's complement, and -1.0 times 2^31 is 80000000h in four bytes.
TEST_F(FunctionTest, IntegerResults) {
  const IntegerCase cases[] = {
      {"@FLD(0FF00h,5,3,4)",
       [] {
         // The value 5 is shifted to start bit 4 and replaces three bits there: 5 << 4 is 50h,
         // which gives FF50h with the other bits of the base kept.
         return F(EXPR_FN_FLD, {U(0xFF00), N(5), N(3), N(4)});
       },
       0xFF50, 0},
      {"@FLD(0,1,20)",
       [] {
         return F(EXPR_FN_FLD, {N(0), N(1), N(20)});
       },
       1, 0},
      {"@FLD(0,0FFh,-1,0)",
       [] {
         // A width of -1 must not mask the value away: all eight bits of FFh arrive in the result.
         return F(EXPR_FN_FLD, {N(0), U(0xFF), N(-1), N(0)});
       },
       0xFF, 0},
      {"@RVB(1)", [] { return F(EXPR_FN_RVB, {N(1)}); }, 0x80, 0},
      {"@RVB(1234h,4)",
       [] {
         // Only the low four bits are reversed: 0100 becomes 0010, so 1234h turns into 1232h.
         // Without the second argument eight bits are reversed, which is why 1 becomes 80h in the
         // row before.
         return F(EXPR_FN_RVB, {U(0x1234), N(4)});
       },
       0x1232, 0},
      {"@LNG(1234h,5678h)",
       [] {
         return F(EXPR_FN_LNG, {U(0x1234), U(0x5678)});
       },
       0x12345678, 4},
      {"@LNG(12345h,1)",
       [] {
         // Each half keeps just its low 16 bits: 12345h is cut to 2345h before it becomes the
         // upper half.
         return F(EXPR_FN_LNG, {U(0x12345), N(1)});
       },
       0x23450001, 4},
      {"@SGN(-2.5)", [] { return F(EXPR_FN_SGN, {R(-2.5)}); }, -1, 0},
      {"@SGN(0)", [] { return F(EXPR_FN_SGN, {N(0)}); }, 0, 0},
      {"@SGN(80000000h)", [] { return F(EXPR_FN_SGN, {U(0x80000000u)}); }, 1, 0},
      {"@SGN(-1)", [] { return F(EXPR_FN_SGN, {N(-1)}); }, -1, 0},
      {"@CVI(-3.7)", [] { return F(EXPR_FN_CVI, {R(-3.7)}); }, -3, 8},
      {"@CVI(5)", [] { return F(EXPR_FN_CVI, {N(5)}); }, 5, 0},
      {"@CVI(\"A\")", [] { return F(EXPR_FN_CVI, {S("A")}); }, 0x41, 0},
      {"@MAX(1,5,3)",
       [] {
         return F(EXPR_FN_MAX, {N(1), N(5), N(3)});
       },
       5, 0},
      {"@MAX(2)", [] { return F(EXPR_FN_MAX, {N(2)}); }, 2, 0},
      {"@MIN(4,-2,9,7,1)",
       [] {
         return F(EXPR_FN_MIN, {N(4), N(-2), N(9), N(7), N(1)});
       },
       -2, 0},
      {"@ABS(-5)", [] { return F(EXPR_FN_ABS, {N(-5)}); }, 5, 0},
      {"@CVS(0,7)",
       [] {
         return F(EXPR_FN_CVS, {N(0), N(7)});
       },
       7, 0},
      {"@LEN(\"hello\")", [] { return F(EXPR_FN_LEN, {S("hello")}); }, 5, 0},
      {"@POS(\"abcabc\",\"c\")",
       [] {
         return F(EXPR_FN_POS, {S("abcabc"), S("c")});
       },
       2, 0},
      {"@POS(\"abcabc\",\"c\",3)",
       [] {
         // The start only moves where the search begins; the result still counts from the
         // beginning of the string, so the second "c" is found at 5 and not at 2.
         return F(EXPR_FN_POS, {S("abcabc"), S("c"), N(3)});
       },
       5, 0},
      {"@POS(\"abcabc\",\"x\")",
       [] {
         // No match gives the length of the searched string, here 6, rather than a negative
         // number.
         return F(EXPR_FN_POS, {S("abcabc"), S("x")});
       },
       6, 0},
      {"@POS(\"abcabc\",\"\",2)",
       [] {
         // An empty search string matches right at the start position.
         return F(EXPR_FN_POS, {S("abcabc"), S(""), N(2)});
       },
       2, 0},
      {"@POS(\"abcabc\",\"a\",-5)",
       [] {
         // A negative start counts as 0.
         return F(EXPR_FN_POS, {S("abcabc"), S("a"), N(-5)});
       },
       0, 0},
      {"@SCP(\"ab\",\"ab\")",
       [] {
         return F(EXPR_FN_SCP, {S("ab"), S("ab")});
       },
       1, 0},
      {"@SCP(\"ab\",\"abc\")",
       [] {
         return F(EXPR_FN_SCP, {S("ab"), S("abc")});
       },
       0, 0},
      {"@FRC(0.5)", [] { return F(EXPR_FN_FRC, {R(0.5)}); }, 0x4000, 2},
      {"@LFR(-1.0)", [] { return F(EXPR_FN_LFR, {R(-1.0)}); }, 0x80000000, 4},
      {"@FRC(-0.5)", [] { return F(EXPR_FN_FRC, {R(-0.5)}); }, 0xC000, 2},
  };
  for (const IntegerCase &c : cases) {
    EXPR_N *e = c.make();
    EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER) << c.what;
    EXPECT_EQ(value(e), c.expected) << c.what;
    if (c.bytes != 0) {
      // Checked separately because the same value can be stored in different lengths: the
      // truncated real -3 takes 8 bytes, a fraction 2.
      EXPECT_EQ(i3e_num_kind_len(e->kind), c.bytes) << c.what;
    }
    i3e_expr_free(e);
  }
  // Checked once after the loop, so a diagnostic from any row fails the test, though without
  // naming the row.
  EXPECT_EQ(messages(), "");
}

// A zero real does not fold to an 8-byte number as -3.7 does; the node's kind becomes EXPR_EMPTY,
// so code that switches on the kind has to expect it.
TEST_F(FunctionTest, CviOfZeroIsTheEmptyNumber) {
  EXPR_N *e = F(EXPR_FN_CVI, {R(0.0)});
  fold(e);
  EXPECT_EQ(e->kind, EXPR_EMPTY);
  i3e_expr_free(e);
}

// One real argument makes the whole result real: @MAX(1.5,2) gives 2.0 although the larger
// argument is an integer. @FLR rounds towards minus infinity, so -1.5 becomes -2, unlike @CVI,
// which truncates.
TEST_F(FunctionTest, RealResults) {
  struct Case {
    const char *what;
    EXPR_N *(*make)();
    double expected;
  } cases[] = {
      {"@MAX(1.5,2)",
       [] {
         return F(EXPR_FN_MAX, {R(1.5), N(2)});
       },
       2.0},
      {"@MIN(1.5,2)",
       [] {
         return F(EXPR_FN_MIN, {R(1.5), N(2)});
       },
       1.5},
      {"@ABS(-2.5)", [] { return F(EXPR_FN_ABS, {R(-2.5)}); }, 2.5},
      {"@SQT(16)", [] { return F(EXPR_FN_SQT, {N(16)}); }, 4.0},
      {"@POW(2,10)",
       [] {
         return F(EXPR_FN_POW, {N(2), N(10)});
       },
       1024.0},
      {"@AT2(1,1)",
       [] {
         return F(EXPR_FN_AT2, {N(1), N(1)});
       },
       std::atan2(1.0, 1.0)},
      {"@CVF(3)", [] { return F(EXPR_FN_CVF, {N(3)}); }, 3.0},
      {"@FLR(-1.5)", [] { return F(EXPR_FN_FLR, {R(-1.5)}); }, -2.0},
      {"@CEL(1.2)", [] { return F(EXPR_FN_CEL, {R(1.2)}); }, 2.0},
      {"@L10(1000)", [] { return F(EXPR_FN_L10, {N(1000)}); }, 3.0},
      {"@XPN(0)", [] { return F(EXPR_FN_XPN, {N(0)}); }, 1.0},
      {"@COS(0)", [] { return F(EXPR_FN_COS, {N(0)}); }, 1.0},
      {"@TNH(0)", [] { return F(EXPR_FN_TNH, {N(0)}); }, 0.0},
  };
  for (const auto &c : cases) {
    EXPR_N *e = c.make();
    EXPECT_EQ(fold(e), 2) << c.what;
    // Stops the test before the next line reads the real member of a node of another kind.
    ASSERT_EQ(e->kind, EXPR_REAL) << c.what;
    EXPECT_DOUBLE_EQ(asm_node(e)->real, c.expected) << c.what;
    i3e_expr_free(e);
  }
}

// The values are compared in order, so the generator has to begin at its starting state and
// advance one step for each call evaluated.
TEST_F(FunctionTest, RandomNumbersAreReproducible) {
  const double expected[] = {41, 18467, 6334, 26500};
  for (double v : expected) {
    EXPR_N *e = F(EXPR_FN_RND, {});
    EXPECT_EQ(fold(e), 2);
    EXPECT_DOUBLE_EQ(asm_node(e)->real, v);
    i3e_expr_free(e);
  }
}

// The expected texts are printed expressions, so they include the surrounding quotes, and a quote
// inside the string appears doubled.
TEST_F(FunctionTest, StringResults) {
  struct Case {
    const char *what;
    EXPR_N *(*make)();
    const char *expected;
  } cases[] = {
      {"@SUB(\"hello\",1,3)",
       [] {
         return F(EXPR_FN_SUB, {S("hello"), N(1), N(3)});
       },
       "\"ell\""},
      {"@SUB(\"hello\",4,10)",
       [] {
         // A length that runs past the end is clipped to what is left, here the single character
         // at position 4.
         return F(EXPR_FN_SUB, {S("hello"), N(4), N(10)});
       },
       "\"o\""},
      {"@SUB(\"hello\",-2,3)",
       [] {
         // The range begins before the string and only its overlap counts: positions -2, -1 and 0
         // are asked for and just position 0 exists, giving "h".
         return F(EXPR_FN_SUB, {S("hello"), N(-2), N(3)});
       },
       "\"h\""},
      {"@SUB(\"hello\",3,-2)",
       [] {
         return F(EXPR_FN_SUB, {S("hello"), N(3), N(-2)});
       },
       "\"\""},
      {"@SUB(\"hello\",9,1)",
       [] {
         return F(EXPR_FN_SUB, {S("hello"), N(9), N(1)});
       },
       "\"\""},
      {"@CAT(\"AB\",67)",
       [] {
         // A number argument is taken as a character code: 67 is "C".
         return F(EXPR_FN_CAT, {S("AB"), N(67)});
       },
       "\"ABC\""},
      {"@CAT(\"a\"\"\",\"b\")",
       [] {
         return F(EXPR_FN_CAT, {S("a\""), S("b")});
       },
       "\"a\"\"b\""},
  };
  for (const auto &c : cases) {
    EXPR_N *e = c.make();
    EXPECT_EQ(fold(e), 2) << c.what;
    EXPECT_EQ(text(e), c.expected) << c.what;
    i3e_expr_free(e);
  }
  EXPECT_EQ(messages(), "");
}

// Evaluation still yields a number after an error, so the caller can go on with the fallback. Each
// row expects its own message alone, so messages() must return only what was reported since the
// previous call.
TEST_F(FunctionTest, WrongArgumentKindsGiveError249AndTheFallback) {
  struct Case {
    EXPR_N *(*make)();
    int64_t fallback;
    const char *message;
  } cases[] = {
      {[] { return F(EXPR_FN_LEN, {N(5)}); }, 0,
       "pilg E249: (no file) (assembling) : incorrect argument types for function \" @LEN(5)\"\n"},
      {[] {
         return F(EXPR_FN_SCP, {S("a"), N(1)});
       },
       1,
       "pilg E249: (no file) (assembling) : incorrect argument types for function \" "
       "@SCP(\"a\",1)\"\n"},
      {[] {
         return F(EXPR_FN_POS, {N(1), S("a")});
       },
       0,
       "pilg E249: (no file) (assembling) : incorrect argument types for function \" "
       "@POS(1,\"a\")\"\n"},
      {[] {
         return F(EXPR_FN_SUB, {N(1), N(0), N(1)});
       },
       0, "pilg E249: (no file) (assembling) : incorrect argument types for function \"???\"\n"},
      {[] {
         // The second operand is pushed first and fetched back with i3e_pop() while the argument
         // list is built, so the stack is clear of it before F pushes both arguments in order.
         expr_push_pcrel(N(1), 1, 0, -1);
         return F(EXPR_FN_CAT, {S("a"), i3e_pop()});
       },
       1, "pilg E249: (no file) (assembling) : incorrect argument types for function \"???\"\n"},
      {[] {
         // The start 7 lies beyond the six characters, which has its own error, 251; the fallback
         // 6 equals the "not found" result.
         return F(EXPR_FN_POS, {S("abcabc"), S("c"), N(7)});
       },
       6, "pilg E251: (no file) (assembling) : @POS(,,7) start argument past end of string\n"},
  };
  for (const auto &c : cases) {
    EXPR_N *e = c.make();
    EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
    EXPECT_EQ(value(e), c.fallback);
    EXPECT_EQ(messages(), c.message);
    i3e_expr_free(e);
  }
}

TEST_F(FunctionTest, FractionsSaturateWithWarning122) {
  // 1.0 times 2^15 is 8000h, one more than the largest positive 16-bit value, so the result stays
  // at 7FFFh.
  EXPR_N *e = F(EXPR_FN_FRC, {R(1.0)});
  EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
  EXPECT_EQ(bytes(e), "7FFF");
  EXPECT_EQ(
      messages(),
      "pilg W122: (no file) (assembling) : fractional has been saturated because it is outside the "
      "fractional domain\n");
  i3e_expr_free(e);
}

// While X has no value the call must survive evaluation unchanged, both in kind and in printed
// text. Once X gets the value 9, evaluating the very same tree gives max(9,5) = 9.
TEST_F(FunctionTest, RelocatableArgumentsStayForTheLinker) {
  SymbolRecord *x = sym_reference("X", 0, 0, 1);
  i3e_push_mufom(&x->m);
  EXPR_N *e = F(EXPR_FN_MAX, {i3e_pop(), N(5)});
  EXPECT_EQ(expr_evaluate(e), EVAL_RELOCATABLE);
  EXPECT_EQ(e->kind, EXPR_MAX);
  EXPECT_EQ(text(e), " @MAX(X,5)");
  x->value = N(9);
  EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER);
  EXPECT_EQ(value(e), 9);
  i3e_expr_free(e);
}

TEST_F(FunctionTest, E0r88FunctionsEvaluateThroughTheTargetHook) {
  struct Case {
    const char *what;
    uint16_t code;
    // The list only refers to its elements, which live as long as the table because the rows are
    // aggregate-initialised; a constructor in Case would leave it dangling.
    std::initializer_list<uint32_t> args;
    int64_t expected;
  } cases[] = {
      {"@COFF", 428, {3 * 32768 + 0x234}, 0x8234},
      {"@CPAG", 427, {3 * 32768 + 0x234}, 3},
      {"@DPAG", 429, {0x123456}, 0x12},
      {"@DOFF", 430, {0x123456}, 0x3456},
      {"@CADDR", 431, {1, 0x9234}, 0x9234},
      {"@DADDR", 432, {2, 0x1234}, 2 * 65536 + 0x1234},
      {"@HIGH", 434, {0x1234}, 0x12},
      {"@LOW", 435, {0x1234}, 0x34},
  };
  // Code pages hold 32768 bytes and data pages 65536. The address 3 * 32768 + 234h therefore
  // splits into page 3 and offset 8234h, where bit 15 is set on top of 234h. @CADDR(1,9234h) goes
  // the other way: 1 * 32768 + 1234h is 9234h again.
  for (const auto &c : cases) {
    for (uint32_t a : c.args) i3e_push_expr(U(a));
    i3e_apply_function(c.code, static_cast<int>(c.args.size()));
    EXPR_N *e = i3e_pop();
    EXPECT_EQ(expr_evaluate(e), EVAL_NUMBER) << c.what;
    EXPECT_EQ(value(e), c.expected) << c.what;
    i3e_expr_free(e);
  }
  EXPECT_EQ(messages(), "");
}

// @FRC and @LFR give the bare name without an argument list. The final check puts one of these
// texts through error 273 to show that it is inserted word for word.
TEST_F(FunctionTest, SyntaxTextsForArgumentCountMessages) {
  struct Case {
    int code;
    const char *text;
  } cases[] = {
      {EXPR_FN_ABS, "@ABS(<expression>)"},
      {EXPR_FN_AT2, "@AT2(<expr1>,<expr2>)"},
      {EXPR_FN_MAX, "@MAX(<expr1>[,...,<exprN>])"},
      {EXPR_FN_RND, "@RND()"},
      {EXPR_FN_CVS, "@CVS({X|Y|L|P|E|N},<expression>)"},
      {EXPR_FN_FLD, "@FLD(<base>,<value>,<width>[,<start>])"},
      {EXPR_FN_FRC, "@FRC"},
      {EXPR_FN_LFR, "@LFR"},
      {EXPR_FN_RVB, "@RVB(<expr1>[,<expr2>])"},
      {EXPR_FN_POS, "@POS(<str1>,<str2>[,<start>])"},
      {EXPR_FN_ARG, "@ARG(<symbol>|<expression>)"},
      {EXPR_FN_DEF, "@DEF(<symbol>|<string>)"},
      {EXPR_FN_SUB, "@SUB(<string>,<expression>,<expression>)"},
      {EXPR_FN_CAT, "@CAT(<string>,<string>)"},
      {427, "@CPAG(<address>)"},
      {431, "@CADDR(<code-page>,<offset>)"},
      {433, "@MODEL()"},
  };
  for (const auto &c : cases) EXPECT_EQ(std::string(expr_function_usage(c.code)), c.text) << c.code;
  const char *text = diag_error(ctx.diag, 273, expr_function_usage(EXPR_FN_MAX));
  EXPECT_STREQ(text, "E273: wrong number of arguments for @MAX(<expr1>[,...,<exprN>])");
}

// The first pass turns the string "A" into a number and the second turns numbers into reals, both
// within the argument nodes of the call. An argument without a value, like X, makes the check fail
// with -1, and so does a call with no arguments at all.
TEST_F(FunctionTest, ArgumentPreparation) {
  EXPR_N *c = F(EXPR_FN_AT2, {S("A"), R(2.0)});
  EXPECT_EQ(expr_check_args(c, ARGUMENTS_TO_NUMBERS), 0);
  EXPECT_TRUE(expr_is_number(expr_call_arg(c, 0)));
  EXPECT_TRUE(expr_is_number(expr_call_arg(c, 1)));
  EXPECT_EQ(expr_check_args(c, ARGUMENTS_TO_REALS), 0);
  EXPECT_EQ(expr_call_arg(c, 0)->kind, EXPR_REAL);
  SymbolRecord *x = sym_reference("X", 0, 0, 1);
  i3e_push_mufom(&x->m);
  EXPR_N *v = F(EXPR_FN_AT2, {N(1), i3e_pop()});
  EXPECT_EQ(expr_check_args(v, ARGUMENTS_TO_NUMBERS), -1);
  EXPR_N *none = F(EXPR_FN_RND, {});
  EXPECT_EQ(expr_check_args(none, ARGUMENTS_TO_NUMBERS), -1);
  i3e_expr_free(none);
  EXPECT_TRUE(expr_is_number(expr_call_arg(v, 0)));  // nothing converted on failure
  i3e_expr_free(c);
  i3e_expr_free(v);
}

}  // namespace
