// Expression nodes, number conversions, the expression stack, deep copy and release.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_usr.h"
#include "i3e_var.h"

namespace {

// The value sits right-aligned, high byte first, at the end of the 8-byte num array, so the length
// taken from the kind selects the last bytes. For kind 0x83 and value 0x12345, these are num[5] to
// num[7]: 01 23 45.
std::vector<uint8_t> value_bytes(const EXPR_N *n) {
  int len = i3e_num_kind_len(n->kind);
  return std::vector<uint8_t>(n->num + 8 - len, n->num + 8);
}

// Each test starts from a reset variable table and has to pop everything it pushes, because a
// leftover entry fails the depth check in TearDown.
struct ExpTest : ::testing::Test {
  void SetUp() override {
    i3e_var_reset();
    i3e_init(sizeof(MUFOM), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(i3e_stack_depth(), 0);
  }
  void TearDown() override { EXPECT_EQ(i3e_stack_depth(), 0); }
};

// Values up to 0x7F become EXPR_SMALL. Larger ones get 0x80 plus the shortest byte count, so 0x80
// is kind 0x81 and 0x12345 is 0x83. Negative values are sign-extended to the full 8 bytes, kind
// 0x88, however small they are.
TEST_F(ExpTest, ConversionsFromIntegersGiveTheirKinds) {
  struct Case {
    int64_t value;
    char conv;  // 'u' u32, 'i' i32, 'w' u16, 'h' i16
    uint16_t kind;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, 'u', EXPR_SMALL, {0}},
      {0x7F, 'u', EXPR_SMALL, {0x7F}},
      {0x80, 'u', 0x81, {0x80}},
      {0x12345, 'u', 0x83, {0x01, 0x23, 0x45}},
      {0xFFFFFFFF, 'u', 0x84, {0xFF, 0xFF, 0xFF, 0xFF}},
      {-1, 'i', 0x88, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {-129, 'i', 0x88, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {0x1234, 'i', 0x82, {0x12, 0x34}},
      {0x7F, 'w', EXPR_SMALL, {0x7F}},
      {0xFFFF, 'w', 0x82, {0xFF, 0xFF}},
      {-2, 'h', 0x88, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {0x100, 'h', 0x82, {0x01, 0x00}},
  };
  for (const Case &c : cases) {
    EXPR_N n{};
    switch (c.conv) {
      case 'u':
        i3e_num_from_u32(uint32_t(c.value), &n);
        break;
      case 'i':
        i3e_num_from_i32(int32_t(c.value), &n);
        break;
      case 'w':
        i3e_num_from_u16(uint16_t(c.value), &n);
        break;
      default:
        i3e_num_from_i16(int16_t(c.value), &n);
        break;
    }
    EXPECT_EQ(n.kind, c.kind) << c.conv << c.value;
    EXPECT_EQ(value_bytes(&n), c.bytes) << c.conv << c.value;
    // Converting back keeps the low bits only: 0x12345 reads as 0x2345 through the 16-bit form,
    // and -129 reads as 0xFFFFFF7F through the unsigned 32-bit form.
    EXPECT_EQ(i3e_num_to_u32(&n), uint32_t(c.value));
    EXPECT_EQ(i3e_num_to_i16(&n), int16_t(c.value));
  }
}

TEST_F(ExpTest, LengthsAndSignedLengths) {
  EXPR_N n{};
  i3e_num_from_i32(-1, &n);
  // The signed length is the shortest width that still shows the sign: -128 fits in one byte,
  // while -129 needs two (FF 7F). The plain length counts all 8 bytes of a negative number.
  EXPECT_EQ(i3e_num_signed_len(&n), 1);
  EXPECT_EQ(i3e_num_len(&n), 8);
  i3e_num_from_i32(-128, &n);
  EXPECT_EQ(i3e_num_signed_len(&n), 1);
  i3e_num_from_i32(-129, &n);
  EXPECT_EQ(i3e_num_signed_len(&n), 2);
  i3e_num_set_len(&n, 0x1234, 8);  // an 8-byte positive number loses its zero bytes
  EXPECT_EQ(i3e_num_signed_len(&n), 2);
  EXPECT_EQ(i3e_num_len(&n), 2);
  i3e_num_set_len(&n, 0x12, 3);  // shorter numbers keep their length
  EXPECT_EQ(i3e_num_signed_len(&n), 3);
  EXPECT_EQ(i3e_num_len(&n), 1);
  i3e_num_from_u32(5, &n);
  EXPECT_EQ(i3e_num_len(&n), 1);
  EXPECT_EQ(i3e_num_signed_len(&n), 1);
}

TEST_F(ExpTest, ToBytesPadsOrCuts) {
  EXPR_N n{};
  i3e_num_from_u32(0x1234, &n);
  uint8_t four[4];
  i3e_num_to_bytes(&n, four, 4);
  EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{0, 0, 0x12, 0x34}));
  uint8_t one[1];
  i3e_num_to_bytes(&n, one, 1);
  EXPECT_EQ(one[0], 0x34);
  uint8_t ten[10];
  // Padding is with zeros even for a negative number. The 8 bytes of -2 land at the end of the
  // ten, so the wider field no longer reads as negative.
  i3e_num_from_i32(-2, &n);
  i3e_num_to_bytes(&n, ten, 10);
  EXPECT_EQ(std::vector<uint8_t>(ten, ten + 10),
            (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST_F(ExpTest, SetWidth) {
  EXPR_N n{};
  i3e_num_from_u32(0x1234, &n);
  // The status tells what happened: 2 when significant bytes were cut (0x1234 becomes 0x34), 0
  // when the value fits, 1 for an operator node, which has no width to set. The result has kind
  // 0x81 although 0x34 would fit EXPR_SMALL, since the kind now records the requested width.
  EXPECT_EQ(i3e_set_width(&n, 1), 2);
  EXPECT_EQ(n.kind, 0x81);
  EXPECT_EQ(i3e_num_to_u32(&n), 0x34u);
  i3e_num_from_u32(5, &n);
  EXPECT_EQ(i3e_set_width(&n, 3), 0);
  EXPECT_EQ(n.kind, 0x83);
  EXPECT_EQ(value_bytes(&n), (std::vector<uint8_t>{0, 0, 5}));
  EXPR_N v{};
  v.kind = I3E_KIND_X;
  EXPECT_EQ(i3e_set_width(&v, 2), 0);
  EXPECT_EQ(v.var.width, 2);
  EXPR_N op{};
  op.kind = EXPR_ADD;
  EXPECT_EQ(i3e_set_width(&op, 2), 1);
  EXPECT_DEATH(i3e_set_width(&n, 8), "w < 8 && w > 0, file i3e_cnv");
}

TEST_F(ExpTest, NodesAreZeroedAndReused) {
  EXPR_N *a = i3e_node_alloc();
  a->kind = EXPR_ADD;
  a->op.first = a;
  i3e_node_free(a);
  EXPR_N *b = i3e_node_alloc();
  // A released node is handed out again by the next allocation, so allocation has to clear the old
  // kind and links. Otherwise the self-link set above would reappear in b.
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->kind, 0);
  EXPECT_EQ(b->op.first, nullptr);
  i3e_node_free(b);
}

// Death tests run their statement in a child process, so the pushes of the overflow case never
// reach this process's stack and TearDown still finds it empty.
TEST_F(ExpTest, StackChecksStopTheTool) {
  EXPECT_DEATH(i3e_pop(), "sp >= 1, file i3e_exp");
  EXPECT_DEATH(i3e_apply_operator(EXPR_ADD), "sp >= 2, file i3e_exp");
  EXPECT_DEATH(i3e_apply_operator(0xC0), "IS_EXPR_OPERAND");
  EXPECT_DEATH(i3e_apply_function(0xB4, 2), "sp>=nbr_args");
  EXPECT_DEATH(
      {
        for (int i = 0; i <= I3E_STACK_SIZE; ++i) i3e_push_u16(1);
      },
      "sp < STACK_SIZE, file i3e_exp");
}

// A node has two child links, so operators with three or four operands group them under EXPR_NOP
// pairs. Operands keep their push order, the earliest pushed coming first.
TEST_F(ExpTest, OperatorShapes) {
  // One operand.
  i3e_push_u16(1);
  i3e_apply_operator(EXPR_NEG);
  EXPR_N *t = i3e_pop();
  EXPECT_EQ(i3e_num_to_u32(t->op.first), 1u);
  EXPECT_EQ(t->op.second, nullptr);
  i3e_expr_free(t);
  // Three operands: (a1, NOP(a2, a3)).
  for (int i = 1; i <= 3; ++i) i3e_push_u16(uint16_t(i));
  i3e_apply_operator(EXPR_COND);
  t = i3e_pop();
  EXPECT_EQ(i3e_num_to_u32(t->op.first), 1u);
  ASSERT_EQ(t->op.second->kind, EXPR_NOP);
  EXPECT_EQ(i3e_num_to_u32(t->op.second->op.first), 2u);
  EXPECT_EQ(i3e_num_to_u32(t->op.second->op.second), 3u);
  i3e_expr_free(t);
  // Four operands: (NOP(a1, a2), NOP(a3, a4)).
  for (int i = 1; i <= 4; ++i) i3e_push_u16(uint16_t(i));
  i3e_apply_operator(0xB4);
  t = i3e_pop();
  ASSERT_EQ(t->op.first->kind, EXPR_NOP);
  EXPECT_EQ(i3e_num_to_u32(t->op.first->op.first), 1u);
  EXPECT_EQ(i3e_num_to_u32(t->op.first->op.second), 2u);
  EXPECT_EQ(i3e_num_to_u32(t->op.second->op.first), 3u);
  EXPECT_EQ(i3e_num_to_u32(t->op.second->op.second), 4u);
  i3e_expr_free(t);
}

TEST_F(ExpTest, DuplicateAndExchangeMakePartners) {
  i3e_push_u16(7);
  i3e_apply_operator(EXPR_DUP);
  ASSERT_EQ(i3e_stack_depth(), 2);
  EXPR_N *top = i3e_pop();
  EXPR_N *holder = i3e_pop();
  EXPECT_EQ(top->kind, EXPR_DUP);
  EXPECT_EQ(top->op.first, nullptr);
  EXPECT_EQ(holder->kind, EXPR_DUP);
  EXPECT_EQ(i3e_num_to_u32(holder->op.first), 7u);
  // For partners, op.second is a cross link and not a child. Code that walks or frees a tree must
  // not treat it as a subtree, or it would go round in circles.
  EXPECT_EQ(top->op.second, holder);
  EXPECT_EQ(holder->op.second, top);
  i3e_expr_free(holder);
  EXPECT_EQ(top->op.second, nullptr);            // no link to a released node
  EXPECT_EQ(i3e_num_to_u32(top->op.first), 7u);  // the survivor keeps the operand
  i3e_expr_free(top);

  // The operands stay where they were: py, still the lower entry, holds Y (1), and the new top
  // node wraps px, which holds X (2). The two entries are separate trees joined only by the
  // partner links, so each is freed by itself.
  i3e_push_u16(1);  // Y
  i3e_push_u16(2);  // X
  i3e_apply_operator(EXPR_EXCH);
  EXPR_N *ex = i3e_pop();
  EXPR_N *py = i3e_pop();
  EXPECT_EQ(ex->kind, EXPR_EXCH);
  EXPR_N *px = ex->op.first;
  EXPECT_EQ(px->kind, EXPR_EXCH_P);
  EXPECT_EQ(py->kind, EXPR_EXCH_P);
  EXPECT_EQ(i3e_num_to_u32(px->op.first), 2u);
  EXPECT_EQ(i3e_num_to_u32(py->op.first), 1u);
  EXPECT_EQ(px->op.second, py);
  EXPECT_EQ(py->op.second, px);
  i3e_expr_free(ex);
  i3e_expr_free(py);
}

// Leaf values of a balanced argument tree, left to right, with their depths.
void leaves(const EXPR_N *n, int depth, std::vector<std::pair<uint32_t, int>> &out) {
  if (!n) return;
  // The 0xB4 root and the EXPR_NOP nodes only group arguments. Any other kind counts as a leaf,
  // with the root at depth 0.
  if (n->kind == EXPR_NOP || n->kind == 0xB4) {
    leaves(n->op.first, depth + 1, out);
    leaves(n->op.second, depth + 1, out);
  } else {
    out.push_back({i3e_num_to_u32(n), depth});
  }
}

// Leaf depths differ by at most one, and the deeper leaves come last. With 6 arguments, 1 and 2
// sit at depth 2 while the pairs (3, 4) and (5, 6) fill the other two places, giving 2 2 3 3 3 3.
// Splitting into equal halves would give 2 3 3 2 3 3 instead.
TEST_F(ExpTest, FunctionArgumentsFormBalancedTrees) {
  struct Case {
    int count;
    std::vector<int> depths;
  } cases[] = {
      {1, {1}},
      {2, {1, 1}},
      {3, {1, 2, 2}},
      {4, {2, 2, 2, 2}},
      {5, {2, 2, 2, 3, 3}},
      {6, {2, 2, 3, 3, 3, 3}},
      {8, {3, 3, 3, 3, 3, 3, 3, 3}},
  };
  for (const Case &c : cases) {
    for (int i = 1; i <= c.count; ++i) i3e_push_u16(uint16_t(i));
    EXPR_N *root = i3e_apply_function(0xB4, c.count);
    // The new root is returned and also left on the stack, so it still has to be popped.
    EXPECT_EQ(i3e_pop(), root);
    if (c.count == 1) {
      EXPECT_EQ(root->op.second, nullptr);
    }
    std::vector<std::pair<uint32_t, int>> got;
    leaves(root, 0, got);
    ASSERT_EQ(got.size(), size_t(c.count));
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(got[i].first, uint32_t(i + 1)) << c.count;
      EXPECT_EQ(got[i].second, c.depths[i]) << c.count << " arg " << i;
    }
    i3e_expr_free(root);
  }
}

TEST_F(ExpTest, CopyRelinksDuplicatePartnersToEachOther) {
  // (7 dup) + : both partners in one tree.
  i3e_push_u16(7);
  i3e_apply_operator(EXPR_DUP);
  i3e_apply_operator(EXPR_ADD);
  EXPR_N *t = i3e_pop();
  EXPR_N *c = i3e_expr_copy(t);
  EXPR_N *h = c->op.first, *p = c->op.second;
  ASSERT_EQ(h->kind, EXPR_DUP);
  ASSERT_EQ(p->kind, EXPR_DUP);
  EXPECT_NE(h, t->op.first);
  EXPECT_EQ(h->op.second, p);
  EXPECT_EQ(p->op.second, h);
  // The operand is copied too, so evaluating c in place to 14 and freeing it leaves t intact for
  // the next copy.
  EXPECT_NE(h->op.first, t->op.first->op.first);
  EXPECT_EQ(i3e_num_to_u32(h->op.first), 7u);
  EXPECT_EQ(i3e_evaluate(c, nullptr, nullptr), 0);
  EXPECT_EQ(i3e_num_to_u32(c), 14u);
  i3e_expr_free(c);
  // Copying one partner alone leaves its copy unpaired.
  EXPR_N *lone = i3e_expr_copy(t->op.second);
  EXPECT_EQ(lone->op.second, nullptr);
  i3e_expr_free(lone);
  i3e_expr_free(t);
}

TEST_F(ExpTest, CopyAllowsTenPendingPartnerPairs) {
  // Arguments: k holders, then their k partners, so that k pairs are pending at once.
  auto make = [](int k) {
    std::vector<EXPR_N *> holders, partners;
    for (int i = 0; i < k; ++i) {
      i3e_push_u16(uint16_t(i));
      i3e_apply_operator(EXPR_DUP);
      partners.push_back(i3e_pop());
      holders.push_back(i3e_pop());
    }
    // Pushing all holders before any partner means the copy meets k first halves before it can
    // close a single pair. Pushing them pairwise would keep just one pending.
    for (EXPR_N *h : holders) i3e_push_expr(h);
    for (EXPR_N *p : partners) i3e_push_expr(p);
    EXPR_N *t = i3e_apply_function(0xB4, 2 * k);
    i3e_pop();
    return t;
  };
  EXPR_N *ten = make(10);
  EXPR_N *c = i3e_expr_copy(ten);
  EXPECT_EQ(i3e_evaluate(c, nullptr, nullptr), 1);
  i3e_expr_free(c);
  i3e_expr_free(ten);
  EXPR_N *eleven = make(11);
  EXPECT_DEATH(i3e_expr_copy(eleven), "i<10, file i3e_exut");
  // The failed copy happened in the child process, so this process still owns the tree.
  i3e_expr_free(eleven);
}

TEST_F(ExpTest, StackDupSwapAndWidth) {
  i3e_push_u16(1);
  i3e_push_u16(0x1234);
  // Unlike EXPR_DUP, this pushes an independent copy. Cutting it to one byte gives 0x34 and leaves
  // the 0x1234 below unchanged.
  EXPR_N *copy = i3e_dup();
  EXPECT_EQ(i3e_stack_depth(), 3);
  EXPECT_EQ(i3e_num_to_u32(copy), 0x1234u);
  EXPECT_EQ(i3e_set_top_width(1), 2);
  i3e_swap();
  EXPR_N *a = i3e_pop();
  EXPR_N *b = i3e_pop();
  EXPR_N *c = i3e_pop();
  EXPECT_EQ(i3e_num_to_u32(a), 0x1234u);
  EXPECT_EQ(b, copy);
  EXPECT_EQ(i3e_num_to_u32(b), 0x34u);
  EXPECT_EQ(i3e_num_to_u32(c), 1u);
  i3e_push_empty();
  EXPR_N *e = i3e_pop();
  EXPECT_EQ(e->kind, EXPR_EMPTY);
  for (EXPR_N *n : {a, b, c, e}) i3e_expr_free(n);
}

TEST_F(ExpTest, VariablesCountReferences) {
  int created = 0;
  // The table holds one reference and each variable node adds one: 2 with t, 3 with its copy, and
  // back to 1 once both are freed.
  MUFOM *rec = i3e_var_get('X', 40, nullptr, &created);
  ASSERT_EQ(created, 1);
  i3e_push_variable('X', 40);
  i3e_push_variable('X', 41);  // nothing filed there
  i3e_apply_operator(EXPR_ADD);
  EXPR_N *t = i3e_pop();
  EXPECT_EQ(t->op.first->var.rec, rec);
  EXPECT_EQ(t->op.second->var.rec, nullptr);
  EXPECT_EQ(t->op.first->kind, I3E_KIND_X);
  EXPECT_EQ(t->op.first->var.index, 40u);
  EXPECT_EQ(rec->refs, 2);
  EXPR_N *c = i3e_expr_copy(t);
  EXPECT_EQ(rec->refs, 3);
  i3e_expr_free(c);
  i3e_expr_free(t);
  EXPECT_EQ(rec->refs, 1);
  i3e_push_mufom(rec);
  i3e_push_mufom(nullptr);
  EXPR_N *zero = i3e_pop();
  EXPR_N *v = i3e_pop();
  EXPECT_EQ(zero->kind, EXPR_SMALL);
  EXPECT_EQ(v->var.rec, rec);
  EXPECT_EQ(rec->refs, 2);
  i3e_expr_free(zero);
  i3e_expr_free(v);
  // The last reference, dropped through a node, releases the record.
  i3e_push_variable('X', 40);
  EXPR_N *w = i3e_pop();
  // The returned 2 is the count before this release: the table's reference and the one held by w.
  // Freeing w drops the last, so rec must not be used after that.
  EXPECT_EQ(i3e_mufom_release(rec), 2);
  i3e_expr_free(w);
  EXPECT_EQ(i3e_var_find('X', 40), nullptr);
}

// A tool kind: 0x120 is operand-like, 0x121 carries a heap payload in first.
int g_usr_frees = 0, g_usr_copies = 0;
int usr_eval(EXPR_N *, VALUE_FN, const MUFOM_STORE *) { return 7; }
// A nonzero answer makes 0x120's links ordinary subtrees. For 0x121 the first link is really an
// int pointer, so only the hooks below may touch it.
int usr_is_oprnd(const EXPR_N *n) { return n->kind == 0x120; }
void usr_free(EXPR_N *n) {
  ++g_usr_frees;
  delete reinterpret_cast<int *>(n->op.first);
}
// The copy needs an int of its own, because usr_free deletes one per node and a shared pointer
// would be deleted twice.
void usr_copy(EXPR_N *c, const EXPR_N *n) {
  ++g_usr_copies;
  c->op.first = reinterpret_cast<EXPR_N *>(new int(*reinterpret_cast<int *>(n->op.first)));
}

TEST_F(ExpTest, ToolNodesGoThroughTheUserSlots) {
  EXPECT_DEATH(i3e_usr_init(nullptr, usr_is_oprnd, nullptr, nullptr, sizeof(EXPR_N)),
               "func_usr_eval");
  EXPECT_DEATH(i3e_usr_init(usr_eval, usr_is_oprnd, nullptr, nullptr, 8), "us_expr_size");
  i3e_usr_init(usr_eval, usr_is_oprnd, usr_free, usr_copy, int(sizeof(EXPR_N)));
  g_usr_frees = g_usr_copies = 0;
  EXPR_N *payload = i3e_node_alloc();
  payload->kind = 0x121;
  payload->op.first = reinterpret_cast<EXPR_N *>(new int(5));
  i3e_push_expr(payload);
  i3e_push_u16(3);
  EXPR_N *t = i3e_apply_function(0x120, 2);
  i3e_pop();
  EXPR_N *c = i3e_expr_copy(t);
  EXPECT_EQ(g_usr_copies, 1);
  EXPECT_NE(c->op.first, payload);
  EXPECT_EQ(*reinterpret_cast<int *>(c->op.first->op.first), 5);
  EXPECT_EQ(i3e_evaluate(c, nullptr, nullptr), 7);  // a tool status passes up unchanged
  i3e_expr_free(c);
  i3e_expr_free(t);
  // One payload came from the original and one from the copy. Both trees are freed before the
  // hooks are cleared, since releasing the payloads depends on usr_free.
  EXPECT_EQ(g_usr_frees, 2);
  // Setting a hook returns the one it replaces.
  EXPECT_EQ(i3e_usr_set_free(nullptr), usr_free);
  i3e_usr_clear();
}

}  // namespace
