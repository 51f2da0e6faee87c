// The evaluator and the 64-bit number arithmetic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_usr.h"
#include "i3e_var.h"

namespace {

// Builds a tree from postfix text: decimal or 0x numbers (negative ones as
// 8-byte numbers), variables such as R1 or X33, "$" the empty number, and
// operator words.
EXPR_N *build(const std::string &text) {
  static const std::map<std::string, int> ops = {
      {"<<", EXPR_SHL},    {">>", EXPR_SHR},    {"abs", EXPR_ABS},   {"neg", EXPR_NEG},
      {"not", EXPR_NOT},   {"+", EXPR_ADD},     {"-", EXPR_SUB},     {"/", EXPR_DIV},
      {"*", EXPR_MUL},     {"max", EXPR_MAX},   {"min", EXPR_MIN},   {"mod", EXPR_MOD},
      {"<", EXPR_LT},      {">", EXPR_GT},      {"=", EXPR_EQ},      {"!=", EXPR_NE},
      {"and", EXPR_AND},   {"or", EXPR_OR},     {"xor", EXPR_XOR},   {"err", EXPR_ERR},
      {"if", EXPR_IF},     {"else", EXPR_ELSE}, {"cond", EXPR_COND}, {"dup", EXPR_DUP},
      {"exch", EXPR_EXCH}, {"attr", EXPR_ATTR}, {"nop", EXPR_NOP},   {"call", EXPR_CALL},
  };
  std::istringstream in(text);
  std::string w;
  int base = i3e_stack_depth();
  while (in >> w) {
    auto op = ops.find(w);
    if (op != ops.end()) {
      i3e_apply_operator(op->second);
    } else if (w == "$") {
      i3e_push_empty();
    } else if (w[0] >= 'A' && w[0] <= 'Z') {
      i3e_push_variable(w[0], uint32_t(std::stoul(w.substr(1))));
    } else {
      long long v = std::stoll(w, nullptr, 0);
      EXPR_N *n = i3e_node_alloc();
      i3e_num_set(n, uint64_t(v));
      i3e_push_expr(n);
    }
  }
  EXPR_N *t = i3e_pop();
  EXPECT_EQ(i3e_stack_depth(), base) << text;
  return t;
}

EXPR_N num(int64_t v) {
  EXPR_N n{};
  i3e_num_set(&n, uint64_t(v));
  return n;
}

EXPR_N num_len(uint64_t v, int len) {
  EXPR_N n{};
  i3e_num_set_len(&n, v, len);
  return n;
}

std::map<MUFOM *, EXPR_N *> g_values;
EXPR_N *value_of(MUFOM *rec) {
  auto it = g_values.find(rec);
  return it == g_values.end() ? nullptr : it->second;
}

std::vector<std::string> g_messages;
void on_err(const char *text) { g_messages.push_back(text); }

struct EvalTest : ::testing::Test {
  void SetUp() override {
    i3e_var_reset();
    i3e_init(sizeof(MUFOM), nullptr, nullptr, nullptr, nullptr);
    g_messages.clear();
    i3e_set_err_callback(on_err);
  }
  void TearDown() override {
    for (auto &[rec, value] : g_values) i3e_expr_free(value);
    g_values.clear();
    i3e_var_reset();
    i3e_set_err_callback(nullptr);
    EXPECT_EQ(i3e_stack_depth(), 0);
  }
  // Files a record under (letter, index) whose value is the postfix text.
  MUFOM *define(int letter, uint32_t index, const std::string &value, uint16_t flags = 0) {
    MUFOM *rec = i3e_var_get(letter, index, nullptr, nullptr);
    rec->flags = flags;
    if (!value.empty()) g_values[rec] = build(value);
    return rec;
  }
  int eval(EXPR_N *t) { return i3e_evaluate(t, value_of, i3e_store()); }
};

// ---------------------------------------------------------------- evaluator

TEST_F(EvalTest, SectionDifferenceFoldsToASmallNumber) {
  EXPR_N *t = build("R1 10 + R1 4 + -");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(t->kind, EXPR_SMALL);
  EXPECT_EQ(i3e_num_to_u32(t), 6u);
  i3e_expr_free(t);

  t = build("R1 10 + R2 4 + -");
  EXPECT_EQ(eval(t), 1);
  EXPECT_EQ(t->kind, EXPR_SUB);
  i3e_expr_free(t);

  // Rests on one side only, and none.
  t = build("R1 R1 4 + -");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(i3e_num_get(t), uint64_t(-4));
  i3e_expr_free(t);
  t = build("R3 R3 -");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(i3e_num_to_u32(t), 0u);
  i3e_expr_free(t);
}

TEST_F(EvalTest, SectionDifferenceLooksThroughFiledRecordsAndValues) {
  // A variable filed under R, reached without a record attached to its node.
  define('R', 5, "");
  define('I', 40, "R5 12 +");  // a public label: stays symbolic, its value unreduced
  EXPR_N *t = build("I40 R5 2 + -");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(i3e_num_to_u32(t), 10u);
  i3e_expr_free(t);
}

TEST_F(EvalTest, AdditionChainsRegroupAroundTheUnknown) {
  EXPR_N *t = build("X33 1 + 2 +");
  EXPECT_EQ(eval(t), 1);
  ASSERT_EQ(t->kind, EXPR_ADD);
  EXPECT_EQ(t->op.first->kind, I3E_KIND_X);
  EXPECT_EQ(t->op.first->var.index, 33u);
  EXPECT_EQ(i3e_num_to_u32(t->op.second), 3u);
  i3e_expr_free(t);

  // The number stands second after evaluation.
  t = build("5 X33 +");
  EXPECT_EQ(eval(t), 1);
  EXPECT_EQ(t->op.first->kind, I3E_KIND_X);
  EXPECT_EQ(i3e_num_to_u32(t->op.second), 5u);
  i3e_expr_free(t);
}

TEST_F(EvalTest, FoldsNumbersThroughTheTable) {
  struct Case {
    const char *expr;
    int64_t value;
  } cases[] = {
      {"7 -2 /", -3},   {"7 2 /", 3},     {"-7 2 /", -3},        {"5 0 /", 0},
      {"7 2 mod", 1},   {"7 -2 mod", -1}, {"-7 2 mod", -1},      {"-7 -2 mod", 1},
      {"5 0 mod", 0},   {"1 70 <<", 0},   {"0x80 -1 >>", 0x100}, {"-1 60 >>", 15},
      {"3 4 *", 12},    {"10 3 -", 7},    {"-5 abs", 5},         {"5 neg", -5},
      {"0 not", -1},    {"-1 2 <", 1},    {"2 -1 >", 1},         {"3 3 =", 1},
      {"3 4 !=", 1},    {"-3 4 max", 4},  {"-3 4 min", -3},      {"12 10 and", 8},
      {"12 10 or", 14}, {"12 10 xor", 6}, {"1 2 3 + +", 6},      {"0x10000 1 -", 0xFFFF},
  };
  for (const Case &c : cases) {
    EXPR_N *t = build(c.expr);
    EXPECT_EQ(eval(t), 0) << c.expr;
    EXPECT_TRUE(i3e_kind_is_value(t->kind)) << c.expr;
    EXPECT_EQ(int64_t(i3e_num_get(t)), c.value) << c.expr;
    i3e_expr_free(t);
  }
}

TEST_F(EvalTest, UnfoldableAndEmptyStayUnreduced) {
  EXPR_N *t = build("1 2 call");
  EXPECT_EQ(eval(t), 1);
  EXPECT_EQ(t->kind, EXPR_CALL);
  i3e_expr_free(t);
  t = build("$ 1 +");
  EXPECT_EQ(eval(t), 1);
  i3e_expr_free(t);
  t = build("1 2 nop");
  EXPECT_EQ(eval(t), 0);  // a pair of numbers is reduced and stays a pair
  EXPECT_EQ(t->kind, EXPR_NOP);
  i3e_expr_free(t);
}

TEST_F(EvalTest, ConditionalUsesTheLow16Bits) {
  struct Case {
    const char *expr;
    int status;
    int64_t value;
  } cases[] = {
      {"0x10000 11 22 cond", 0, 22}, {"1 11 22 cond", 0, 11},       {"0 11 22 cond", 0, 22},
      {"2 1 > 11 22 cond", 0, 11},   {"0x10001 11 22 cond", 0, 11},
  };
  for (const Case &c : cases) {
    EXPR_N *t = build(c.expr);
    EXPECT_EQ(eval(t), c.status) << c.expr;
    EXPECT_EQ(int64_t(i3e_num_get(t)), c.value) << c.expr;
    i3e_expr_free(t);
  }
  EXPR_N *t = build("X33 11 22 cond");
  EXPECT_EQ(eval(t), 1);
  EXPECT_EQ(t->kind, EXPR_COND);
  i3e_expr_free(t);
}

TEST_F(EvalTest, ErrorFunctionReportsWhenItsConditionHolds) {
  EXPR_N *t = build("42 0 3 err");
  EXPECT_EQ(eval(t), 0);
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(i3e_num_to_u32(t), 42u);
  i3e_expr_free(t);

  t = build("42 1 3 err");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(g_messages, std::vector<std::string>{"Value out of range"});
  EXPECT_EQ(i3e_num_to_u32(t), 42u);
  i3e_expr_free(t);

  // The value need not reduce; the pair must.
  g_messages.clear();
  t = build("X33 1 1 err");
  EXPECT_EQ(eval(t), 1);
  EXPECT_EQ(g_messages, std::vector<std::string>{"Jump out of range"});
  EXPECT_EQ(t->kind, I3E_KIND_X);
  i3e_expr_free(t);
  g_messages.clear();
  t = build("5 X33 1 err");
  EXPECT_EQ(eval(t), 1);
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(t->kind, EXPR_ERR);
  i3e_expr_free(t);

  const char *expected[] = {
      " ", "Jump out of range", "Branch out of range", "Value out of range", "Incorrect alignment",
      ""};
  for (int code = 0; code <= 5; ++code) EXPECT_STREQ(i3e_err_message(code), expected[code]);
}

TEST_F(EvalTest, IfAndElse) {
  EXPR_N *t = build("5 if");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(i3e_num_to_u32(t), 5u);
  i3e_expr_free(t);
  t = build("7 else");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(t->kind, EXPR_SMALL);
  i3e_expr_free(t);
  t = build("X33 if");
  EXPECT_EQ(eval(t), 1);
  i3e_expr_free(t);
  t = build("7 else");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(t->kind, EXPR_ELSE);  // the last @IF did not reduce
  i3e_expr_free(t);
}

TEST_F(EvalTest, VariablesTakeTheirValues) {
  MUFOM *x = define('X', 40, "3 4 +");
  EXPR_N *t = build("X40 1 +");
  EXPECT_EQ(x->refs, 2);
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(i3e_num_to_u32(t), 8u);
  EXPECT_EQ(x->refs, 1);                                 // the node dropped its reference
  EXPECT_EQ(i3e_num_to_u32(g_values[x]->op.first), 3u);  // the caller's value is untouched
  i3e_expr_free(t);

  // A weak external is never replaced by its value.
  define('X', 41, "9", I3E_MF_WEAK);
  t = build("X41");
  EXPECT_EQ(eval(t), 1);
  EXPECT_EQ(t->kind, I3E_KIND_X);
  i3e_expr_free(t);

  // A public whose value does not reduce stays symbolic; one that does is replaced.
  define('I', 50, "X99 1 +");
  t = build("I50");
  EXPECT_EQ(eval(t), 1);
  EXPECT_EQ(t->kind, I3E_KIND_I);
  i3e_expr_free(t);
  define('I', 51, "2");
  t = build("I51 I51 +");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(i3e_num_to_u32(t), 4u);
  i3e_expr_free(t);

  // An X variable whose value does not reduce takes the value's tree.
  define('X', 42, "X99 1 +");
  t = build("X42 2 +");
  EXPECT_EQ(eval(t), 1);
  ASSERT_EQ(t->kind, EXPR_ADD);
  EXPECT_EQ(t->op.first->var.index, 99u);
  EXPECT_EQ(i3e_num_to_u32(t->op.second), 3u);
  i3e_expr_free(t);
}

TEST_F(EvalTest, SelfReferentialValuesDoNotRecurseForever) {
  define('X', 60, "X61 1 +");
  define('X', 61, "X60 1 +");
  EXPR_N *t = build("X60");
  EXPECT_EQ(eval(t), 1);
  i3e_expr_free(t);
}

TEST_F(EvalTest, RemembersTheOutermostExpressionAndFirstSymbol) {
  MUFOM *x = i3e_var_get('X', 70, nullptr, nullptr);
  EXPR_N *t = build("N5 X70 + 1 +");
  EXPECT_EQ(eval(t), 1);
  EXPECT_EQ(i3e_eval_expr(), t);
  EXPECT_EQ(i3e_eval_symbol(), x);
  i3e_expr_free(t);
  t = build("1 2 +");
  eval(t);
  EXPECT_EQ(i3e_eval_symbol(), nullptr);
  i3e_expr_free(t);
}

TEST_F(EvalTest, AttributeQuery) {
  MUFOM *x = i3e_var_get('X', 80, nullptr, nullptr);
  x->type = -2;
  x->attr_value = 0x1234;
  x->flags = 0x21;
  struct Case {
    const char *expr;
    int64_t value;
  } cases[] = {{"X80 1 attr", -2}, {"X80 2 attr", 0x1234}, {"X80 3 attr", 0x21}, {"X80 4 attr", 0}};
  for (const Case &c : cases) {
    EXPR_N *t = build(c.expr);
    EXPECT_EQ(eval(t), 0) << c.expr;
    EXPECT_EQ(int64_t(i3e_num_get(t)), c.value) << c.expr;
    i3e_expr_free(t);
  }
  EXPR_N *t = build("X81 2 attr");  // no record
  EXPECT_EQ(eval(t), 1);
  EXPECT_EQ(t->kind, EXPR_ATTR);
  i3e_expr_free(t);
}

TEST_F(EvalTest, DuplicateAndExchangeEvaluateOnce) {
  EXPR_N *t = build("3 dup *");
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(i3e_num_to_u32(t), 9u);
  i3e_expr_free(t);
  t = build("10 3 exch -");  // 3 - 10
  EXPECT_EQ(eval(t), 0);
  EXPECT_EQ(int64_t(i3e_num_get(t)), -7);
  i3e_expr_free(t);
  t = build("X33 dup +");
  EXPECT_EQ(eval(t), 1);
  i3e_expr_free(t);
}

int g_value_calls = 0;
EXPR_N *counting_value_of(MUFOM *rec) {
  ++g_value_calls;
  return value_of(rec);
}

// A node of the kind over two subtrees.
EXPR_N *node(uint16_t kind, EXPR_N *first, EXPR_N *second) {
  EXPR_N *n = i3e_node_alloc();
  n->kind = kind;
  n->op.first = first;
  n->op.second = second;
  return n;
}

// Duplicates of duplicates: each unreduced operand is evaluated once per
// evaluation, however deep the nesting (twice per level would be 2^24 here).
TEST_F(EvalTest, NestedDuplicatesEvaluateTheirOperandOnce) {
  define('X', 60, "");
  std::string text = "X60";
  for (int i = 0; i < 24; ++i) text += " dup +";
  EXPR_N *t = build(text);
  g_value_calls = 0;
  EXPECT_EQ(i3e_evaluate(t, counting_value_of, i3e_store()), 1);
  EXPECT_EQ(g_value_calls, 1);
  EXPECT_EQ(t->kind, EXPR_ADD);
  i3e_expr_free(t);

  text = "X60";
  for (int i = 0; i < 24; ++i) text += " 7 exch -";
  t = build(text);
  g_value_calls = 0;
  EXPECT_EQ(i3e_evaluate(t, counting_value_of, i3e_store()), 1);
  EXPECT_LE(g_value_calls, 2);
  i3e_expr_free(t);
}

// The second partner of an unreduced duplicate leaves the @IF state as
// evaluating the operand again would, and an @ELSE inside the operand sees the
// state at the second partner, not the one at the first.
TEST_F(EvalTest, SecondPartnerKeepsTheIfState) {
  // (first partner of @IF(X33)) + @IF(3) + second partner, then @ELSE(9):
  // the last @IF met is @IF(X33), unreduced, so the @ELSE stays.
  i3e_push_expr(build("X33 if"));
  i3e_apply_operator(EXPR_DUP);
  EXPR_N *second = i3e_pop();
  EXPR_N *first = i3e_pop();
  EXPR_N *t =
      node(EXPR_ADD, node(EXPR_ADD, node(EXPR_ADD, first, build("3 if")), second), build("9 else"));
  EXPECT_NE(eval(t), 0);
  ASSERT_NE(t->op.second, nullptr);
  EXPECT_EQ(t->op.second->kind, EXPR_ELSE);
  i3e_expr_free(t);

  // @IF(X34) + (first partner of X33 + @ELSE(5)) + @IF(3) + second partner:
  // at the first partner the @ELSE stays (the last @IF did not reduce); at
  // the second it follows @IF(3) and becomes 5.
  i3e_push_expr(build("X33 5 else +"));
  i3e_apply_operator(EXPR_DUP);
  second = i3e_pop();
  first = i3e_pop();
  t = node(EXPR_ADD, node(EXPR_ADD, node(EXPR_ADD, build("X34 if"), first), build("3 if")), second);
  EXPECT_NE(eval(t), 0);
  ASSERT_EQ(first->kind, EXPR_DUP);
  const EXPR_N *x = first->op.first;
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->kind, EXPR_ADD);
  EXPECT_TRUE(i3e_kind_is_value(x->op.second->kind));
  EXPECT_EQ(i3e_num_to_u32(x->op.second), 5u);
  i3e_expr_free(t);
}

// Text of a tree: kinds, number values and variable indexes in prefix order.
std::string dump(const EXPR_N *t) {
  if (!t) return "_";
  std::string out = std::to_string(t->kind);
  if (i3e_kind_is_value(t->kind)) return out + "=" + std::to_string(i3e_num_get(t));
  if (i3e_kind_is_variable(t->kind)) return out + "#" + std::to_string(t->var.index);
  if (!i3e_kind_is_operator(t->kind)) return out;
  out += "(" + dump(t->op.first);
  if (t->kind != EXPR_DUP && t->kind != EXPR_EXCH_P) out += "," + dump(t->op.second);
  return out + ")";
}

// An evaluation that leaves the count of effects as it was has left the tree
// and the state as they were, so another one repeats it; rewriting the tree,
// fetching a value or reading an @IF state from before moves the count.
TEST_F(EvalTest, EffectsCountMovesWithEveryChange) {
  define('X', 34, "X33 1 +");
  struct Case {
    const char *expr;
    bool changes;
  } cases[] = {
      {"X33 1 +", false},          {"X33 2 * 3 and", false},
      {"X33 dup +", false},        {"X33 7 exch -", false},
      {"R1 10 + R2 4 + -", false}, {"X33 if", false},
      {"X33 5 else +", true},      {"1 2 +", true},
      {"5 X33 +", true},           {"X33 1 + 2 +", true},
      {"R1 10 + R1 4 + -", true},  {"X34", true},
      {"3 dup +", true},           {"3 if", true},
  };
  for (const Case &c : cases) {
    EXPR_N *t = build(c.expr);
    uint64_t before = i3e_eval_effects();
    int s = eval(t);
    EXPECT_EQ(i3e_eval_effects() != before, c.changes) << c.expr;
    if (!c.changes) {
      std::string text = dump(t);
      before = i3e_eval_effects();
      EXPECT_EQ(eval(t), s) << c.expr;
      EXPECT_EQ(dump(t), text) << c.expr;
      EXPECT_EQ(i3e_eval_effects(), before) << c.expr;
    }
    i3e_expr_free(t);
  }
}

// Tool kinds for the effects of tool nodes: 0x122 declares its visits quiet,
// 0x123 does not; both first evaluate g_inner when it is another node.
EXPR_N *g_inner = nullptr;
int quiet_eval(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  if (g_inner && g_inner != n) i3e_evaluate(g_inner, fn, table);
  if (n->kind == 0x122) i3e_eval_quiet();
  return 2;
}
int quiet_is_oprnd(const EXPR_N *) { return 0; }

EXPR_N *tool_node(uint16_t kind) {
  EXPR_N *n = i3e_node_alloc();
  n->kind = kind;
  return n;
}

// A tool node's visit counts as an effect unless it declares itself quiet; a
// quiet nested visit does not make the one around it quiet, and a quiet visit
// still counts what it evaluated.
TEST_F(EvalTest, QuietToolVisitsAreNoEffect) {
  i3e_usr_init(quiet_eval, quiet_is_oprnd, nullptr, nullptr, int(sizeof(EXPR_N)));
  struct Case {
    uint16_t outer, inner;  // inner 0: none
    bool changes;
  } cases[] = {
      {0x122, 0, false},    {0x123, 0, true},     {0x122, 0x122, false},
      {0x123, 0x122, true}, {0x122, 0x123, true},
  };
  for (const Case &c : cases) {
    EXPR_N *t = build("X33 1 +");
    EXPR_N *outer = tool_node(c.outer);
    i3e_expr_free(t->op.second);
    t->op.second = outer;
    g_inner = c.inner ? tool_node(c.inner) : nullptr;
    uint64_t before = i3e_eval_effects();
    uint64_t serial = i3e_eval_serial();
    EXPECT_EQ(eval(t), 2);
    EXPECT_EQ(i3e_eval_effects() != before, c.changes) << c.outer << " " << c.inner;
    EXPECT_NE(i3e_eval_serial(), serial);
    i3e_expr_free(g_inner);
    g_inner = nullptr;
    i3e_expr_free(t);
  }
  i3e_usr_clear();
}

// ---------------------------------------------------------------- arithmetic

struct KindCase {
  const char *what;
  EXPR_N got;
  uint16_t kind;
  uint64_t value;
};

TEST_F(EvalTest, ResultKindsOfTheArithmetic) {
  auto bin = [](void (*f)(EXPR_N *, const EXPR_N *, const EXPR_N *), EXPR_N a, EXPR_N b) {
    EXPR_N r{};
    f(&r, &a, &b);
    return r;
  };
  auto un = [](void (*f)(EXPR_N *, const EXPR_N *), EXPR_N a) {
    EXPR_N r{};
    f(&r, &a);
    return r;
  };
  auto sh = [](void (*f)(EXPR_N *, const EXPR_N *, int16_t), EXPR_N a, int16_t c) {
    EXPR_N r{};
    f(&r, &a, c);
    return r;
  };
  KindCase cases[] = {
      {"3+4", bin(i3e_num_add, num(3), num(4)), EXPR_SMALL, 7},
      {"7F+1", bin(i3e_num_add, num(0x7F), num(1)), 0x81, 0x80},
      {"FF+1", bin(i3e_num_add, num(0xFF), num(1)), 0x82, 0x100},
      {"-1+1", bin(i3e_num_add, num(-1), num(1)), 0x88, 0},
      {"0005(2)+1", bin(i3e_num_add, num_len(5, 2), num(1)), 0x82, 6},
      {"100-1", bin(i3e_num_sub, num(0x100), num(1)), 0x81, 0xFF},
      {"5-5", bin(i3e_num_sub, num(5), num(5)), EXPR_SMALL, 0},
      {"1-2", bin(i3e_num_sub, num(1), num(2)), 0x88, uint64_t(-1)},
      {"2*3", bin(i3e_num_mul, num(2), num(3)), 0x81, 6},
      {"80*2", bin(i3e_num_mul, num(0x80), num(2)), 0x82, 0x100},
      {"0*100", bin(i3e_num_mul, num(0), num(0x100)), 0x82, 0},
      {"1234*100", bin(i3e_num_mul, num(0x1234), num(0x100)), 0x83, 0x123400},
      {"80*80", bin(i3e_num_mul, num(0x80), num(0x80)), 0x82, 0x4000},
      {"-1*2", bin(i3e_num_mul, num(-1), num(2)), 0x88, uint64_t(-2)},
      {"7/-2", bin(i3e_num_div, num(7), num(-2)), 0x88, uint64_t(-3)},
      {"100/2", bin(i3e_num_div, num(0x100), num(2)), 0x81, 0x80},
      {"5/0", bin(i3e_num_div, num(5), num(0)), EXPR_SMALL, 0},
      {"-7mod-2", bin(i3e_num_mod, num(-7), num(-2)), EXPR_SMALL, 1},
      {"and", bin(i3e_num_and, num(0x1FF), num(0x7F)), EXPR_SMALL, 0x7F},
      {"1<<7", sh(i3e_num_shl, num(1), 7), 0x81, 0x80},
      {"80>>-1", sh(i3e_num_shr, num(0x80), -1), 0x82, 0x100},
      {"1<<-32768", sh(i3e_num_shl, num(1), -32768), EXPR_SMALL, 0},
      {"top>>63", sh(i3e_num_shr, num(int64_t(0x8000000000000000ull)), 63), EXPR_SMALL, 1},
      {"neg5", un(i3e_num_neg, num(5)), 0x88, uint64_t(-5)},
      {"neg-5", un(i3e_num_neg, num(-5)), EXPR_SMALL, 5},
      {"neg0", un(i3e_num_neg, num(0)), 0x88, 0},
      {"not-1", un(i3e_num_not, num(-1)), EXPR_SMALL, 0},
      {"not0", un(i3e_num_not, num(0)), 0x88, ~0ull},
      {"abs-300", un(i3e_num_abs, num(-300)), 0x82, 300},
      {"abs0005", un(i3e_num_abs, num_len(5, 2)), 0x82, 5},
      {"min equal", bin(i3e_num_min, num(5), num_len(5, 3)), 0x83, 5},
      {"max equal", bin(i3e_num_max, num_len(5, 3), num(5)), EXPR_SMALL, 5},
      {"max signed", bin(i3e_num_max, num(-1), num(1)), EXPR_SMALL, 1},
  };
  for (const KindCase &c : cases) {
    EXPECT_EQ(c.got.kind, c.kind) << c.what;
    EXPECT_EQ(i3e_num_get(&c.got), c.value) << c.what;
  }
}

TEST_F(EvalTest, ComparisonsAndAliasing) {
  EXPR_N a = num(-1), b = num(1), r{};
  EXPECT_EQ(i3e_num_lt(&r, &a, &b), 1);
  EXPECT_EQ(r.kind, EXPR_SMALL);
  EXPECT_EQ(i3e_num_get(&r), 1u);
  EXPECT_EQ(i3e_num_gt(nullptr, &a, &b), 0);
  EXPR_N big = num(0xFFFFFFFF);
  EXPECT_EQ(i3e_num_gt(nullptr, &big, &a), 1);
  EXPR_N five = num(5), five2 = num_len(5, 1);
  EXPECT_EQ(i3e_num_eq(nullptr, &five, &five2), 1);
  EXPECT_EQ(i3e_num_ne(&r, &five, &five2), 0);
  EXPECT_EQ(i3e_num_get(&r), 0u);
  // The result may be an operand.
  EXPR_N x = num(0x1234), y = num(0x10);
  i3e_num_div(&x, &x, &y);
  EXPECT_EQ(i3e_num_get(&x), 0x123u);
  i3e_num_neg(&x, &x);
  EXPECT_EQ(int64_t(i3e_num_get(&x)), -0x123);
  i3e_num_add(&y, &x, &y);
  EXPECT_EQ(int64_t(i3e_num_get(&y)), -0x113);
}

TEST_F(EvalTest, LongDivisionMatchesTheMachine) {
  std::mt19937_64 rng(12345);
  auto check = [](uint64_t u, uint64_t v) {
    uint64_t q = 0, r = 0;
    i3e_div_u64(u, v, &q, &r);
    ASSERT_EQ(q, u / v) << u << " / " << v;
    ASSERT_EQ(r, u % v) << u << " % " << v;
  };
  const uint64_t edges[] = {1,
                            2,
                            0x7FFF,
                            0x8000,
                            0x3FFFFFFF,
                            0x40000000,
                            0x7FFFFFFFFFFFFFFF,
                            0x8000000000000000,
                            0xFFFFFFFFFFFFFFFF,
                            0x0000400000000001,
                            0x7FFF7FFF7FFF,
                            0x400000000000000};
  for (uint64_t u : edges)
    for (uint64_t v : edges) check(u, v);
  for (int i = 0; i < 200000; ++i) {
    uint64_t u = rng() >> (rng() % 64);
    uint64_t v = rng() >> (rng() % 64);
    if (v == 0) v = 1;
    check(u, v);
  }
}

}  // namespace
