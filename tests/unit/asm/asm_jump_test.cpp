// Jump templates: cutting a tree's output at the marker numbers and filling the
// slots again with the numbers of one jump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asm_convert.h"
#include "asm_jump.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The number item the object writes for v (one byte below 0x80, else length and bytes).
Bytes item(uint32_t v) {
  if (v < 0x80) return {uint8_t(v)};
  Bytes b;
  int len = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
  b.push_back(uint8_t(0x80 + len));
  for (int i = len - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

// A tree's output: constant bytes around the target's place and the location, as a
// relative check writes it (the target twice: the range check repeats the difference).
Bytes output(const JumpNumbers &n, bool with_target, bool with_location) {
  Bytes b = {0xD2, 0x01};
  auto add = [&](const Bytes &x) { b.insert(b.end(), x.begin(), x.end()); };
  if (with_target) add(item(n.target)), b.push_back(0xA5);
  add({0x82, 0x7F, 0xFF, 0xB0, 0xD2, 0x01});
  if (with_location) add(item(n.location)), b.push_back(0xA5);
  add({0x0F, 0x91, 0x00, 0xAF, 0xD2, 0x01});
  if (with_target) add(item(n.target)), b.push_back(0xA5);
  return b;
}

JumpShape shape(int id, bool target_at_base, bool location_sum) {
  JumpShape s;
  std::memset(&s, 0, sizeof s);
  s.code = uint64_t(id);
  s.target_at_base = target_at_base ? 1 : 0;
  s.location = location_sum ? JUMP_LOCATION_SUM : JUMP_LOCATION_BASE;
  return s;
}

class JumpTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override { asm_jump_reset(); }
  void TearDown() override { asm_jump_reset(); }
};

TEST_F(JumpTemplateTest, FilledTemplateEqualsTheTreeOutputOfTheJumpsNumbers) {
  struct Case {
    bool target, location;  // which numbers the shape carries
    JumpNumbers numbers;    // the jump's numbers
  };
  // Numbers across the item lengths: one byte, the 0x7F/0x80 and 0xFF/0x100 edges, three bytes.
  const Case cases[] = {
      {true, true, {0x01, 0x02}},      {true, true, {0x7F, 0x80}}, {true, true, {0xFF, 0x100}},
      {true, true, {0x12345, 0x7FFF}}, {false, true, {0, 0x81}},   {true, false, {0x155, 0}},
      {false, false, {0, 0}},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(id);
    JumpShape s = shape(++id, !c.target, c.location);
    JumpNumbers a = jump_marker(0), b = jump_marker(1);
    const JumpTemplate *t = jump_template_add(&s, output(a, c.target, c.location), a,
                                              output(b, c.target, c.location), b);
    ASSERT_TRUE(t->usable);
    EXPECT_EQ(t, jump_template_find(&s));
    Bytes filled(jump_template_room(t));
    filled.resize(jump_template_fill(t, c.numbers, filled.data()));
    EXPECT_EQ(filled, output(c.numbers, c.target, c.location));
  }
}

// Runs of every length around the filling's 16-byte blocks, slots side by side, and a
// template that starts and ends with a slot or with a run.
TEST_F(JumpTemplateTest, FilledTemplateKeepsRunsOfAnyLengthBetweenSlots) {
  const JumpNumbers a = jump_marker(0), b = jump_marker(1);
  const JumpNumbers jump = {0x1234, 0x7F};
  struct Case {
    std::vector<size_t> runs;  // constant bytes before each slot, the last after them
  };
  const Case cases[] = {{{0, 0, 0}},    {{1, 15, 16}},      {{17, 31, 32, 33}},
                        {{40, 0, 100}}, {{0, 64, 0, 0, 5}}, {{250, 3, 250}}};
  int id = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(id);
    // The slots alternate between the target and the location; the constant bytes
    // count up from 0x10, which no marker item holds at the places they stand.
    auto output = [&](const JumpNumbers &n) {
      Bytes out;
      uint8_t next = 0x10;
      for (size_t i = 0; i < c.runs.size(); ++i) {
        for (size_t k = 0; k < c.runs[i]; ++k) out.push_back(next++ & 0x3F);
        if (i + 1 < c.runs.size()) {
          Bytes number = item(i % 2 == 0 ? n.target : n.location);
          out.insert(out.end(), number.begin(), number.end());
        }
      }
      return out;
    };
    JumpShape s = shape(++id, false, true);
    const JumpTemplate *t = jump_template_add(&s, output(a), a, output(b), b);
    ASSERT_TRUE(t->usable);
    Bytes filled(jump_template_room(t), 0xEE);
    filled.resize(jump_template_fill(t, jump, filled.data()));
    EXPECT_EQ(filled, output(jump));
  }
}

// Many shapes, more than the table of recent ones holds, found in turns: each finds
// its own template, however the shapes share the table's slots.
TEST_F(JumpTemplateTest, EachShapeFindsItsOwnTemplateAmongMany) {
  const JumpNumbers a = jump_marker(0), b = jump_marker(1);
  std::vector<JumpShape> shapes;
  std::vector<const JumpTemplate *> filed;
  for (int id = 0; id < 700; ++id) {
    // Shapes that differ in one field each: the code, the section, or an offset.
    JumpShape s = shape(id % 3 == 0 ? id : 1, false, true);
    if (id % 3 == 1) s.section = uint16_t(id);
    if (id % 3 == 2) s.relative_offset = id;
    shapes.push_back(s);
    filed.push_back(jump_template_add(&s, output(a, true, true), a, output(b, true, true), b));
  }
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < shapes.size(); i += (round == 1 ? 7 : 1)) {
      SCOPED_TRACE(i);
      ASSERT_EQ(jump_template_find(&shapes[i]), filed[i]);
    }
  JumpShape never = shape(1, false, true);
  never.check_low = 5;
  EXPECT_EQ(jump_template_find(&never), nullptr);
}

// Offsets within a small section serve as markers although the tree's constants spell
// them too (the section's index 1, the byte 0x7F of a mask): only the places where the
// two outputs show the two markers of one number become slots, and the template fills
// in the numbers of any jump, across the item lengths.
TEST_F(JumpTemplateTest, SmallMarkersThatConstantsSpellCutOnlyTheirSlots) {
  struct Case {
    JumpNumbers first, second;  // the marker sets
  };
  const Case cases[] = {
      {{1, jump_marker(0).location}, {2, jump_marker(1).location}},
      {{0x7F, 1}, {0x7E, 2}},
      {{0x80, 0x7F}, {0x7F, 0x80}},
  };
  const JumpNumbers jumps[] = {{0x01, 0x02}, {0x7F, 0x80}, {0x155, 0x7F}, {0xD2, 0x12345}};
  int id = 200;
  for (const Case &c : cases) {
    SCOPED_TRACE(id);
    JumpShape s = shape(++id, false, true);
    const JumpTemplate *t = jump_template_add(&s, output(c.first, true, true), c.first,
                                              output(c.second, true, true), c.second);
    ASSERT_TRUE(t->usable);
    for (const JumpNumbers &jump : jumps) {
      Bytes filled(jump_template_room(t));
      filled.resize(jump_template_fill(t, jump, filled.data()));
      EXPECT_EQ(filled, output(jump, true, true));
    }
  }
}

TEST_F(JumpTemplateTest, OutputsThatDifferBeyondTheMarkersGiveNoTemplate) {
  JumpNumbers a = jump_marker(0), b = jump_marker(1);
  // A constant byte that changes with the numbers.
  JumpShape s1 = shape(1, false, true);
  Bytes second = output(b, true, true);
  second[1] = 0x02;
  EXPECT_FALSE(jump_template_add(&s1, output(a, true, true), a, second, b)->usable);
  // A number the shape carries that the output does not show.
  JumpShape s2 = shape(2, false, true);
  EXPECT_FALSE(
      jump_template_add(&s2, output(a, false, true), a, output(b, false, true), b)->usable);
  // A number the shape does not carry that the output shows.
  JumpShape s3 = shape(3, true, true);
  EXPECT_FALSE(jump_template_add(&s3, output(a, true, true), a, output(b, true, true), b)->usable);
  // No output at all (the writing failed).
  JumpShape s4 = shape(4, true, false);
  EXPECT_FALSE(jump_template_add(&s4, Bytes{}, a, Bytes{}, b)->usable);
  // A shape never filed has no template; the reset forgets the filed ones.
  JumpShape s5 = shape(5, true, false);
  EXPECT_EQ(jump_template_find(&s5), nullptr);
  asm_jump_reset();
  EXPECT_EQ(jump_template_find(&s1), nullptr);
}

}  // namespace

// A relative operand's record reads as the tree the operand's attributes push: printed,
// copied and expanded alike, with or without its range check.
TEST(JumpRecordTest, RecordReadsAsTheTreeOfItsChecks) {
  struct Case {
    uint16_t check;  // EXPR_RANGE, EXPR_RANGE_WARN or 0
    int16_t offset, width;
    int32_t low, high;
  };
  const Case cases[] = {{EXPR_RANGE, 1, -1, -128, 127},
                        {EXPR_RANGE, 2, -1, -32768, 32767},
                        {EXPR_RANGE_WARN, -3, 12, -5, 70000},
                        {0, 2, 16, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.check);
    i3e_push_i32(0x1234);
    EXPR_N *target = i3e_pop();
    expr_push_pcrel(i3e_expr_copy(target), 0, c.offset, c.width);
    EXPR_N *tree = i3e_pop();
    if (c.check == EXPR_RANGE) expr_push_range(tree, c.low, c.high, 42);
    if (c.check == EXPR_RANGE_WARN) expr_push_range_warn(tree, c.low, c.high, 42);
    if (c.check != 0) tree = i3e_pop();
    EXPR_N *record = jump_node_new(target, 0, c.offset, c.width, c.check, c.low, c.high, 42);
    std::string want = strbuf_cstr(expr_to_text(tree, 1));
    EXPECT_EQ(strbuf_cstr(expr_to_text(record, 1)), want);
    EXPR_N *copy = i3e_expr_copy(record);
    jump_node_expand(record);
    ASSERT_EQ(record->kind, tree->kind);
    EXPECT_EQ(std::memcmp(asm_node(record)->w, asm_node(tree)->w, sizeof asm_node(tree)->w), 0);
    EXPECT_EQ(strbuf_cstr(expr_to_text(record, 1)), want);
    EXPECT_EQ(strbuf_cstr(expr_to_text(copy, 1)), want);
    i3e_expr_free(copy);
    i3e_expr_free(record);
    i3e_expr_free(tree);
  }
}
