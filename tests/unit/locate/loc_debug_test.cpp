// The debug-block tree: containers of items, operands, the assembler level
// and the link of value items.
#include <gtest/gtest.h>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "loc_debug.h"

namespace {

// Builds small debug trees through the i3e_dbg_ calls, then walks blocks, containers, items and
// operands to check their shape. The calls work on an implicit current block, so the tests open
// one with i3e_dbg_begin before adding anything, and fetch it with i3e_dbg_current before
// i3e_dbg_end moves on. The tree is global state, which the fixture sets up before a test and
// clears after it. Expression nodes passed in stay with the test, which frees the ones it looks
// at.
EXPR_N *num(uint64_t v) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_set_len(n, v, 1);
  return n;
}

// Joins two expressions under an EXPR_NOP node; nesting such nodes gives a list of more than two
// operands.
EXPR_N *pair(EXPR_N *a, EXPR_N *b) {
  EXPR_N *p = i3e_node_alloc();
  p->kind = EXPR_NOP;
  p->op.first = a;
  p->op.second = b;
  return p;
}

// Casts the children to DebugBlock, so b must be the root or a block; the children of a DB_NAMES
// or value container are items of other types.
std::vector<uint16_t> child_kinds(const DebugBlock *b) {
  std::vector<uint16_t> kinds;
  for (auto *c = static_cast<const DebugBlock *>(b->first); c; c = c->next)
    kinds.push_back(c->kind);
  return kinds;
}

// Valid only for a container of names, since each child is read as a DebugNameItem.
int items(const DebugBlock *c) {
  int n = 0;
  for (auto *i = static_cast<const DebugNameItem *>(c->first); i; i = i->next) ++n;
  return n;
}

class LocDebug : public ::testing::Test {
 protected:
  void SetUp() override { i3e_dbg_init(0, nullptr, nullptr, nullptr); }
  void TearDown() override { i3e_dbg_reset(); }
};

TEST_F(LocDebug, ConsecutiveItemsShareAContainer) {
  MUFOM a{}, b{}, c{};
  int type = 0;
  i3e_dbg_begin("m", DB_GLOB, nullptr);
  i3e_dbg_add_name(&a);
  i3e_dbg_add_name(&b);
  i3e_dbg_add_type(&type);
  // The type in between has closed the first run of names, so c needs a new DB_NAMES container
  // although one already exists.
  i3e_dbg_add_name(&c);
  DebugBlock *block = i3e_dbg_current();
  i3e_dbg_end(nullptr);
  EXPECT_EQ(child_kinds(block), (std::vector<uint16_t>{DB_NAMES, DB_TYPES, DB_NAMES}));
  auto *first = static_cast<DebugBlock *>(block->first);
  EXPECT_EQ(items(first), 2);
  // The flag given to i3e_dbg_begin is or-ed with DB_BLOCK to form the kind.
  EXPECT_EQ(block->kind, DB_BLOCK | DB_GLOB);
  EXPECT_STREQ(block->name, "m");
  EXPECT_EQ(static_cast<DebugBlock *>(i3e_dbg_root()->first), block);
}

TEST_F(LocDebug, OperandsFromPairTreesAndAnEmptyEnd) {
  EXPR_N *a = num(1), *b = num(2), *c = num(3);
  i3e_dbg_begin("f", 0, pair(pair(a, b), c));
  DebugBlock *block = i3e_dbg_current();
  // Ending with no expression still appends an operand, whose expression is null; that is the
  // fourth entry expected below.
  i3e_dbg_end(nullptr);
  std::vector<EXPR_N *> seen;
  for (DebugOperand *o = block->operands; o; o = o->next) seen.push_back(o->expression);
  // Compares addresses: the operands hold the leaf nodes themselves, in left-to-right order, and
  // the joining nodes do not appear.
  EXPECT_EQ(seen, (std::vector<EXPR_N *>{a, b, c, nullptr}));
  for (EXPR_N *e : seen) i3e_expr_free(e);
}

TEST_F(LocDebug, AssemblerLevelMarksNameContainers) {
  MUFOM a{}, b{};
  i3e_dbg_begin("m", DB_GLOB, nullptr);
  i3e_dbg_add_name(&a);
  i3e_dbg_asm_enter();
  // Although it follows another name directly, b may not join a's container, because the kind now
  // carries DB_ASMD as well.
  i3e_dbg_add_name(&b);
  i3e_dbg_begin("asm", 0, nullptr);  // DB_ASMD is added at the assembler level
  EXPECT_EQ(i3e_dbg_current()->kind, DB_BLOCK | DB_ASMD);
  i3e_dbg_end(nullptr);
  i3e_dbg_asm_leave();
  // The inner block has ended, so the current block is "m" again.
  DebugBlock *block = i3e_dbg_current();
  EXPECT_EQ(child_kinds(block),
            (std::vector<uint16_t>{DB_NAMES, DB_NAMES | DB_ASMD, DB_BLOCK | DB_ASMD}));
  i3e_dbg_end(nullptr);
}

TEST_F(LocDebug, LinkReachesOnlyTheValueJustAdded) {
  i3e_dbg_begin("m", DB_GLOB, nullptr);
  EXPR_N *v = num(7);
  i3e_dbg_add_value(v, 3);
  i3e_dbg_link_value(42);
  i3e_dbg_add_value(v, 4);
  i3e_dbg_add_line(v, 5);
  // The line added in between ends the link's reach, so 43 is stored in neither value: the first
  // keeps 42 and the second stays at 0.
  i3e_dbg_link_value(43);  // after another operation: nothing
  auto *values = static_cast<DebugBlock *>(i3e_dbg_current()->first);
  auto *first = static_cast<DebugValueItem *>(values->first);
  EXPECT_EQ(first->link, 42u);
  EXPECT_EQ(first->next->link, 0u);
  EXPECT_EQ(i3e_num_get(first->value), 7u);
  i3e_dbg_end(nullptr);
  // One node served both values, so it is freed once, after the last read through the items.
  i3e_expr_free(v);
}

TEST_F(LocDebug, AttributesRoundTrip) {
  MUFOM rec{};
  // 300 does not fit in a byte; a field cut to eight bits would come back as 44.
  rec.type = 300;
  rec.flags = 0x10;
  rec.attr_value = 0x1234;
  i3e_dbg_begin("m", DB_GLOB, nullptr);
  i3e_dbg_add_name(&rec);
  // The record supplies type, flags and attr_value, while the extra expression 9 comes back
  // through the list of further operands.
  i3e_dbg_set_attributes(&rec, num(9));
  EXPR_N *value = num(5);
  // The value is set apart from the attributes and returned apart from them: 5 arrives in got, 9
  // in further.
  i3e_dbg_set_value(value);
  auto *names = static_cast<DebugBlock *>(i3e_dbg_current()->first);
  MUFOM back{};
  EXPR_N *got = nullptr;
  DebugOperand *further = nullptr;
  i3e_dbg_get_attributes(static_cast<DebugNameItem *>(names->first), &back, &got, &further);
  EXPECT_EQ(back.type, 300);
  EXPECT_EQ(back.flags, 0x10);
  EXPECT_EQ(back.attr_value, 0x1234u);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(i3e_num_get(got), 5u);
  ASSERT_NE(further, nullptr);
  EXPECT_EQ(i3e_num_get(further->expression), 9u);
  i3e_expr_free(further->expression);
  // got and value are freed separately, so the test counts on i3e_dbg_get_attributes handing out a
  // node of its own.
  i3e_expr_free(got);
  i3e_expr_free(value);
  i3e_dbg_end(nullptr);
}

TEST_F(LocDebug, SuspendedBlockReopensForItsOwnItems) {
  MUFOM a{}, b{};
  i3e_dbg_begin("one.out", DB_GLOB, nullptr);
  DebugBlock *one = i3e_dbg_current();
  // Suspending leaves the block without ending it and brings the level back to 0, so the next
  // begin starts beside it under the root.
  i3e_dbg_suspend();
  i3e_dbg_begin("two.out", DB_GLOB, nullptr);
  i3e_dbg_suspend();
  EXPECT_EQ(i3e_dbg_level(), 0);
  // Goes back past "two.out", which was opened later; the name added next must land in the block
  // given here.
  i3e_dbg_reopen(one);
  i3e_dbg_add_name(&a);
  i3e_dbg_end(nullptr);
  EXPECT_EQ(child_kinds(i3e_dbg_root()).size(), 2u);  // side by side, not nested
  EXPECT_EQ(child_kinds(one), (std::vector<uint16_t>{DB_NAMES}));
  (void)b;
}

TEST_F(LocDebug, NestingLimit) {
  // Starting at 1 makes DBG_MAX_NESTING - 1 calls, the deepest level allowed; one more begin trips
  // the assertion.
  for (int i = 1; i < DBG_MAX_NESTING; ++i) i3e_dbg_begin(nullptr, 0, nullptr);
  EXPECT_EQ(i3e_dbg_level(), DBG_MAX_NESTING - 1);
  EXPECT_DEATH(i3e_dbg_begin(nullptr, 0, nullptr), "dbg_lvl < DBG_MAX_NESTING");
  // A death test runs its statement in a child process, so the level here is unchanged and the
  // same number of ends brings it back to 0.
  for (int i = 1; i < DBG_MAX_NESTING; ++i) i3e_dbg_end(nullptr);
  EXPECT_DEATH(i3e_dbg_end(nullptr), "dbg_lvl > 0");
}

}  // namespace
