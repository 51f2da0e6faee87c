// Call graph: edges and their attributes, caller counts, emission into N and O
// variables (inlining, shared functions, cycles) and the call-node accessors.
#include "i3e_call_graph.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_low.h"
#include "mmi.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the place of a value store behind the assign hook and owns the expressions in it:
// assign_value frees a value that is replaced, TearDown those that are left.
std::map<MUFOM *, EXPR_N *> g_assigned;
std::vector<MUFOM *> g_inited;

// On a record's first assignment operator[] inserts a null entry, and that null is what
// i3e_expr_free receives; later assignments release the old value before the new one takes its
// place.
void assign_value(EXPR_N *value, MUFOM *rec) {
  i3e_expr_free(g_assigned[rec]);
  g_assigned[rec] = value;
}

void note_init(MUFOM *rec) { g_inited.push_back(rec); }

int put(int byte, void *ctx) {
  static_cast<Bytes *>(ctx)->push_back(static_cast<uint8_t>(byte));
  return byte;
}

// Expressions are compared in their written form, so a test does not depend on how the nodes are
// linked. The writer is a global setting, hence the old one is put back before returning.
Bytes bytes_of(const EXPR_N *e) {
  Bytes b;
  I3E_PUTBYTE old = i3e_set_writer(put);
  i3e_write_expr(e, &b);
  i3e_set_writer(old);
  return b;
}

// A function's N record is filed under its name with a leading @. The index is narrowed to one
// byte because the tests place it directly in expected byte strings; a missing record fails the
// test and yields 0 instead of being dereferenced.
uint8_t n_index(const char *fn) {
  MUFOM *rec = i3e_name_lookup((std::string("@") + fn).c_str());
  EXPECT_NE(rec, nullptr) << fn;
  EXPECT_EQ(rec ? rec->kind : 0, I3E_KIND_N) << fn;
  return rec ? static_cast<uint8_t>(rec->index) : 0;
}

// The edge table finds keys by content, so a temporary key serves for the lookup and can be freed
// at once. An unknown caller and a missing edge both give null.
CG_EDGE *edge_of(const char *caller, const char *callee) {
  CG_NODE *node = i3e_cg_find(nullptr, caller);
  if (!node) return nullptr;
  StrBuf *key = strbuf_from_cstr(callee);
  auto *edge = static_cast<CG_EDGE *>(htab_find(node->edges, key));
  strbuf_free(key);
  return edge;
}

class CallGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    i3e_var_reset();
    i3e_set_assign(assign_value);
    g_inited.clear();
  }
  void TearDown() override {
    // Graph nodes hold pointers to variable records, and g_assigned uses such records as keys.
    // Both are therefore emptied before i3e_var_reset clears the variables.
    i3e_cg_free(nullptr);
    for (auto &kv : g_assigned) i3e_expr_free(kv.second);
    g_assigned.clear();
    i3e_set_assign(nullptr);
    i3e_var_reset();
  }
  // The O record and the value assigned to the function's node.
  static EXPR_N *o_value(const char *fn) {
    // Null covers both an unknown function and one without an O record, which is how an inlined
    // function looks after emission.
    CG_NODE *node = i3e_cg_find(nullptr, fn);
    if (!node || !node->o_rec) return nullptr;
    return g_assigned[node->o_rec];
  }
};

TEST_F(CallGraph, RepeatedEdgeKeepsTheLargerValue) {
  i3e_cg_add_call_attr("f", "g", 1, 4);
  i3e_cg_add_call_attr("f", "g", 1, 9);
  i3e_cg_add_call_attr("f", "g", 1, 2);
  CG_EDGE *edge = edge_of("f", "g");
  ASSERT_NE(edge, nullptr);
  // Attributes are written as key and value. The calls gave key 1 the values 4, 9 and 2, and the
  // largest stays.
  EXPECT_EQ(bytes_of(edge->attrs), (Bytes{0x01, 0x09}));
  i3e_cg_add_call_attr("f", "g", 2, 3);  // a new key goes in front
  EXPECT_EQ(bytes_of(edge->attrs), (Bytes{0x02, 0x03, 0x01, 0x09}));
  i3e_cg_add_call_attr("f", "g", 1, 12);
  EXPECT_EQ(bytes_of(edge->attrs), (Bytes{0x02, 0x03, 0x01, 0x0C}));
  i3e_cg_add_call_attr("f", "g", 2, -5);    // compared signed: 3 stays
  i3e_cg_add_call_attr("f", "g", -1, 100);  // no attribute
  EXPECT_EQ(bytes_of(edge->attrs), (Bytes{0x02, 0x03, 0x01, 0x0C}));
  // However often the edge is repeated, f counts as one caller.
  EXPECT_EQ(i3e_cg_caller_count(nullptr, "g"), 1);
}

TEST_F(CallGraph, AttributeListsOfSeveralPairsMerge) {
  i3e_cg_add_call_attr("f", "g", 1, 4);
  // The stack returns its entries in reverse, so the pops below take 7, 5, 6 and 1.
  i3e_push_u32(1);
  i3e_push_u32(6);
  i3e_push_u32(5);
  i3e_push_u32(7);
  // (5, 7) then (1, 6) as a list NOP(5, NOP(7, NOP(1, 6))).
  EXPR_N *v7 = i3e_pop();
  EXPR_N *k5 = i3e_pop();
  EXPR_N *v6 = i3e_pop();
  EXPR_N *k1 = i3e_pop();
  auto nop = [](EXPR_N *a, EXPR_N *b) {
    EXPR_N *p = i3e_node_alloc();
    p->kind = EXPR_NOP;
    p->op.first = a;
    p->op.second = b;
    return p;
  };
  i3e_cg_add_call("f", "g", nop(k5, nop(v7, nop(k1, v6))));
  // Key 5 is new to the edge and goes in front; key 1 is there already with 4 and rises to 6.
  EXPECT_EQ(bytes_of(edge_of("f", "g")->attrs), (Bytes{0x05, 0x07, 0x01, 0x06}));
}

TEST_F(CallGraph, CallerCounts) {
  i3e_cg_add_call("f", "g", nullptr);
  i3e_cg_add_call("f", "g", nullptr);
  i3e_cg_add_call("h", "g", nullptr);
  // Callers are counted, not calls: f twice and h once make 2. A known function without callers
  // gives 0, an unknown one -1.
  EXPECT_EQ(i3e_cg_caller_count(nullptr, "g"), 2);
  EXPECT_EQ(i3e_cg_caller_count(nullptr, "f"), 0);
  EXPECT_EQ(i3e_cg_caller_count(nullptr, "nobody"), -1);
  // A null caller or callee makes the call a no-op, so the count of 2 is unchanged afterwards.
  i3e_cg_add_call(nullptr, "g", nullptr);
  i3e_cg_add_call_attr("f", nullptr, 1, 2);  // nothing recorded, nothing kept
  EXPECT_EQ(i3e_cg_caller_count(nullptr, "g"), 2);
}

TEST_F(CallGraph, EndOfFunctionNodeCarriesTheFunctionName) {
  // An empty callee name means the end of the calling function. The caller's name becomes part of
  // the node's name, so f and h get an end node each instead of sharing one with two callers.
  i3e_cg_add_call("f", "", nullptr);
  i3e_cg_add_call("h", "", nullptr);
  EXPECT_EQ(i3e_cg_caller_count(nullptr, "@ end of f"), 1);
  EXPECT_EQ(i3e_cg_caller_count(nullptr, "@ end of h"), 1);
  i3e_cg_emit(nullptr, nullptr, nullptr);
  MUFOM *end = i3e_name_lookup("@@ end of f");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->kind, I3E_KIND_N);
  // Each end node has one caller and is written inline: f's O value ends with it.
  EXPECT_EQ(bytes_of(o_value("f")), (Bytes{0xCE, n_index("f"), 0xCE, n_index("@ end of f"), 0x9F}));
}

TEST_F(CallGraph, LeavesAndSingleCalleesAreInlined) {
  // f and h call the leaf g; f also calls k, which is called only by f and calls m.
  i3e_cg_add_call("f", "g", nullptr);
  i3e_cg_add_call("h", "g", nullptr);
  i3e_cg_add_call("f", "k", nullptr);
  i3e_cg_add_call("k", "m", nullptr);
  i3e_cg_emit(nullptr, note_init, nullptr);
  // g has two callers but calls nothing, k and m have one caller each; in either case the function
  // is written into its callers and needs no O record.
  for (const char *inlined : {"g", "k", "m"})
    EXPECT_EQ(i3e_cg_find(nullptr, inlined)->o_rec, nullptr) << inlined;
  ASSERT_NE(o_value("f"), nullptr);
  ASSERT_NE(o_value("h"), nullptr);
  // The form is postfix: 0xCE and an index stand for an N variable, 0xCF and an index for an O
  // variable, and 0x9F joins the two operands before it into a call.
  EXPECT_EQ(bytes_of(o_value("h")), (Bytes{0xCE, n_index("h"), 0xCE, n_index("g"), 0x9F}));
  // Calls follow the edge table's order (g's bucket comes before k's).
  EXPECT_EQ(bytes_of(o_value("f")), (Bytes{0xCE, n_index("f"), 0xCE, n_index("g"), 0x9F, 0xCE,
                                           n_index("k"), 0xCE, n_index("m"), 0x9F, 0x9F}));
  // Five N records and two O records were made, each through the init function.
  EXPECT_EQ(g_inited.size(), 7u);
}

TEST_F(CallGraph, SharedFunctionWithCalleesGetsItsOwnO) {
  i3e_cg_add_call("f", "g", nullptr);
  i3e_cg_add_call("h", "g", nullptr);
  i3e_cg_add_call_attr("g", "k", 1, 4);
  i3e_cg_emit(nullptr, nullptr, nullptr);
  // g has two callers and a callee of its own. Its calls are written once, in its own O value, and
  // both callers refer to that value by index.
  CG_NODE *g = i3e_cg_find(nullptr, "g");
  ASSERT_NE(g->o_rec, nullptr);
  uint8_t og = static_cast<uint8_t>(g->o_rec->index);
  // The attributes of an edge stand between the callee and the call operator.
  EXPECT_EQ(bytes_of(o_value("g")),
            (Bytes{0xCE, n_index("g"), 0xCE, n_index("k"), 0x01, 0x04, 0x9F}));
  EXPECT_EQ(bytes_of(o_value("f")), (Bytes{0xCE, n_index("f"), 0xCF, og, 0x9F}));
  EXPECT_EQ(bytes_of(o_value("h")), (Bytes{0xCE, n_index("h"), 0xCF, og, 0x9F}));
  // Emitting again changes nothing.
  size_t assigned = g_assigned.size();
  i3e_cg_emit(nullptr, nullptr, nullptr);
  EXPECT_EQ(g_assigned.size(), assigned);
}

TEST_F(CallGraph, MutualRecursionTerminates) {
  i3e_cg_add_call("f", "g", nullptr);
  i3e_cg_add_call("g", "f", nullptr);
  i3e_cg_add_call("s", "s", nullptr);
  i3e_cg_emit(nullptr, nullptr, nullptr);
  CG_NODE *f = i3e_cg_find(nullptr, "f");
  CG_NODE *g = i3e_cg_find(nullptr, "g");
  // Either function may be the one that gets the O record, so the names used below are derived
  // from the outcome.
  ASSERT_TRUE((f->o_rec != nullptr) != (g->o_rec != nullptr));  // the cycle is cut once
  CG_NODE *cut = f->o_rec ? f : g;
  CG_NODE *other = f->o_rec ? g : f;
  const char *cut_name = cut == f ? "f" : "g";
  const char *other_name = cut == f ? "g" : "f";
  uint8_t o = static_cast<uint8_t>(cut->o_rec->index);
  // The other function is written inline, and its call back ends in a reference to the O record
  // instead of another expansion, which is what stops the recursion.
  EXPECT_EQ(bytes_of(g_assigned[cut->o_rec]),
            (Bytes{0xCE, n_index(cut_name), 0xCE, n_index(other_name), 0xCF, o, 0x9F, 0x9F}));
  // The inlined function has no O record, but its node keeps the expression.
  EXPECT_EQ(bytes_of(other->expr), (Bytes{0xCE, n_index(other_name), 0xCF, o, 0x9F}));
  CG_NODE *s = i3e_cg_find(nullptr, "s");
  ASSERT_NE(s->o_rec, nullptr);
  uint8_t os = static_cast<uint8_t>(s->o_rec->index);
  // A function that calls itself refers to its own O record.
  EXPECT_EQ(bytes_of(o_value("s")), (Bytes{0xCE, n_index("s"), 0xCF, os, 0x9F}));
}

TEST_F(CallGraph, CallNodeAccessors) {
  i3e_cg_add_call_attr("f", "g", 3, 7);
  i3e_cg_add_call_attr("f", "g", 300, 1);  // a key beyond the table
  i3e_cg_add_call("h", "g", nullptr);
  i3e_cg_emit(nullptr, nullptr, nullptr);
  EXPR_N *call = o_value("f");
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call->kind, I3E_CG_CALL);
  EXPECT_EQ(bytes_of(i3e_cg_prev(call)), (Bytes{0xCE, n_index("f")}));
  EXPECT_EQ(i3e_cg_prev_slot(call), &call->op.first);
  EXPECT_EQ(bytes_of(i3e_cg_callee(call)), (Bytes{0xCE, n_index("g")}));
  EXPECT_EQ(*i3e_cg_callee_slot(call), i3e_cg_callee(call));
  // Key 300 was added last and so comes first; it needs the prefix 0x82 and two bytes, 0x01 0x2C.
  // The pair 3, 7 follows.
  EXPECT_EQ(bytes_of(i3e_cg_attr(call)), (Bytes{0x82, 0x01, 0x2C, 0x01, 0x03, 0x07}));
  EXPR_N *plain = o_value("h");
  EXPECT_EQ(i3e_cg_attr(plain), nullptr);
  // Without attributes the callee is the call node's second operand itself.
  EXPECT_EQ(i3e_cg_callee_slot(plain), &plain->op.second);
  EXPECT_EQ(i3e_cg_prev(i3e_cg_prev(call)), nullptr);  // not a call node

  PtrVec *vec = ptrvec_new(0);
  // The vector is indexed by key, so it grows to 4 entries to hold key 3. The -1 reports the
  // refused key without undoing what was stored.
  EXPECT_EQ(i3e_cg_attr_collect(vec, call), -1);  // key 300 refused, key 3 kept
  EXPECT_EQ(ptrvec_count(vec), 4);
  ASSERT_NE(ptrvec_get(vec, 3), nullptr);
  EXPECT_EQ(*static_cast<uint32_t *>(ptrvec_get(vec, 3)), 7u);
  EXPECT_EQ(i3e_cg_attr_collect(vec, plain), 0);
  EXPECT_EQ(i3e_cg_attr_collect(nullptr, call), 0);
  // The collected values are separate allocations that the vector does not release, so the test
  // frees this one before the vector.
  mmi_free(ptrvec_get(vec, 3), sizeof(uint32_t));
  ptrvec_free(vec);
}

TEST_F(CallGraph, SeparateGraphs) {
  CG_GRAPH *g = i3e_cg_new();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(i3e_cg_default(g), g);
  EXPECT_EQ(i3e_cg_add_edge(g, "a", "b", nullptr), 0);
  EXPECT_EQ(i3e_cg_caller_count(g, "b"), 1);
  // A null graph means the default one, where the edge added to g is unknown.
  EXPECT_EQ(i3e_cg_caller_count(nullptr, "b"), -1);
  EXPECT_STREQ(strbuf_cstr(const_cast<StrBuf *>(i3e_cg_node_key(i3e_cg_find(g, "a")))), "a");
  EXPECT_EQ(i3e_cg_node_key(nullptr), nullptr);
  // TearDown frees the default graph only, so a graph from i3e_cg_new has to be released here.
  i3e_cg_free(g);
}

}  // namespace
