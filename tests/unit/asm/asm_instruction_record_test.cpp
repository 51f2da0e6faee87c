// Tests of instruction records and encoding alternatives: ordering, operand conditions,
// and the decision that drops alternatives that cannot hold.
#include "asm_instruction_record.h"

#include <gtest/gtest.h>

#include "asm_convert.h"
#include "asm_expression.h"
#include "asm_image.h"
#include "asm_target.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "ptrvec.h"

namespace {

class InsnRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    expr_install_callbacks();
    target.widths.unit_bits = 8;
    record = insn_record_new();
  }
  void TearDown() override { insn_release(record); }

  static EXPR_N *number(int32_t v) {
    EXPR_N *e = i3e_node_alloc();
    i3e_num_from_i32(v, e);
    return e;
  }
  // An operand condition on a value not yet known (a variable node).
  static ConditionRecord *unknown_operand_condition() {
    EXPR_N *unknown = i3e_node_alloc();
    unknown->kind = 0xC0 + 24;
    return insn_condition_new(COND_TAG_OPERAND, VAL_EXPR, 0, unknown, 0, 0);
  }
  // An alternative of bits code bits; with a kept range check of value in [lo, hi] when asked.
  static EncodingAlt *alt(int bits, bool checked = false, int32_t value = 0, int32_t lo = -128,
                          int32_t hi = 127) {
    InsnImage *img = insn_image_new(bits, nullptr);
    if (checked) {
      expr_push_range(number(value), lo, hi, 1);
      const FieldDescriptor d = {8, 0, 8};
      insn_add_fixup(img, 1, &d, i3e_pop(), 1, nullptr, 0);
    }
    EncodingAlt *a = insn_alt_create();
    a->encoding = insn_image_pack(img);
    a->flags = uint32_t(bits / 8);  // cycles
    insn_image_free(img);
    return a;
  }
  // Gives the record alternatives of these sizes (address units) and its size range.
  void fill(std::initializer_list<EncodingAlt *> alts) {
    ValueRange size = range_empty();
    for (EncodingAlt *a : alts) {
      int len = int(insn_code_bits(a->encoding)) / 8;
      size = range_union(size, range_make(len, len));
      insn_add_alternative(record, a);
    }
    record->size = size;
  }
  int bytes(int i) { return int(insn_code_bits(insn_alt_encoding(record, i))) / 8; }

  TargetDescription target{};
  InsnRecord *record = nullptr;
};

TEST_F(InsnRecordTest, AlternativesAreOrderedByLengthThenByArrival) {
  EncodingAlt *a3 = alt(24);
  EncodingAlt *a2 = alt(16);
  EncodingAlt *b2 = alt(16);
  fill({a3, a2, b2});
  ASSERT_EQ(insn_alt_count(record), 3);
  EXPECT_EQ(insn_alt_at(record, 0), a2);
  EXPECT_EQ(insn_alt_at(record, 1), b2);
  EXPECT_EQ(insn_alt_at(record, 2), a3);
  EXPECT_EQ(insn_cycles(record), 2);
}

TEST_F(InsnRecordTest, CheckedShortFormStaysUntilValuesAreJudged) {
  fill({alt(16, true, 5), alt(24)});
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 0), SELECT_UNCHANGED);
  EXPECT_EQ(insn_alt_count(record), 2);
  EXPECT_EQ(record->size.lo, 2);
  EXPECT_EQ(record->size.hi, 3);
  // A value certainly inside: both stay, the short one first.
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 1), SELECT_UNCHANGED);
  EXPECT_EQ(insn_alt_count(record), 2);
  EXPECT_EQ(bytes(0), 2);
}

TEST_F(InsnRecordTest, ValueOutsideDropsTheShortFormAndSettlesTheLongOne) {
  fill({alt(16, true, 300), alt(24)});
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 1), SELECT_CHANGED);
  ASSERT_EQ(insn_alt_count(record), 1);
  EXPECT_EQ(bytes(0), 3);
  EXPECT_EQ(record->size.lo, 3);
  EXPECT_EQ(record->size.hi, 3);
}

TEST_F(InsnRecordTest, LastImpossibleAlternativeIsKept) {
  fill({alt(16, true, 300)});
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 1), SELECT_NONE_HOLDS);
  EXPECT_EQ(insn_alt_count(record), 1);
}

TEST_F(InsnRecordTest, UncheckedFirstAlternativeIsCertain) {
  fill({alt(16), alt(24, true, 1), alt(32)});
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 0), SELECT_CHANGED);
  ASSERT_EQ(insn_alt_count(record), 1);
  EXPECT_EQ(record->size.lo, 2);
  EXPECT_EQ(record->size.hi, 2);
  EXPECT_TRUE(insn_is_fixed(record));
}

// A lone alternative with nothing to judge is settled at once, its length the record's
// size; one the presolve pass found invalid is still judged (and holds not).
TEST_F(InsnRecordTest, LoneFixedAlternativeSettlesAtOnce) {
  fill({alt(16)});
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 0), SELECT_UNCHANGED);
  EXPECT_NE(insn_alt_at(record, 0)->flags & ALT_SETTLED, 0u);
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 1), SELECT_UNCHANGED);
  InsnRecord *other = insn_record_new();
  insn_add_alternative(other, alt(24));
  other->size = range_make(1, 4);
  EXPECT_EQ(insn_select_alternatives(other, &target, nullptr, 0, 0), SELECT_CHANGED);
  EXPECT_EQ(other->size.lo, 3);
  EXPECT_EQ(other->size.hi, 3);
  insn_release(other);
  InsnRecord *invalid = insn_record_new();
  EncodingAlt *bad = alt(16);
  bad->flags |= ALT_DECIDED;
  insn_add_alternative(invalid, bad);
  invalid->size = range_make(2, 2);
  EXPECT_EQ(insn_select_alternatives(invalid, &target, nullptr, 0, 0), SELECT_NONE_HOLDS);
  EXPECT_EQ(bad->flags & ALT_SETTLED, 0u);
  insn_release(invalid);
}

TEST_F(InsnRecordTest, DecidedInvalidAlternativeIsDropped) {
  EncodingAlt *bad = alt(16);
  bad->flags |= ALT_DECIDED;
  fill({bad, alt(24)});
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 0), SELECT_CHANGED);
  ASSERT_EQ(insn_alt_count(record), 1);
  EXPECT_EQ(bytes(0), 3);
}

TEST_F(InsnRecordTest, OperandConditionsAreJudgedLastFirst) {
  EncodingAlt *a = alt(8);
  a->conditions = ptrvec_new(2);
  PtrVec *list = ptrvec_new(5);
  ptrvec_append(list, insn_condition_new(COND_TAG_OPERAND, VAL_EXPR, 0, number(1), 0, 0));
  ptrvec_append(list, insn_condition_new(COND_TAG_OPERAND, VAL_EXPR, 0, number(0), 0, 77));
  ptrvec_append(a->conditions, list);
  int out = -1;
  EXPECT_EQ(insn_alt_check(a, &out), CONDITION_FAILS);
  EXPECT_EQ(out, 77);
  EXPECT_EQ(ptrvec_count(list), 2);  // nothing held before the failing record
  // Records that hold are removed; an unknown value leaves the check undecided.
  insn_condition_free(static_cast<ConditionRecord *>(ptrvec_get(list, 1)));
  ptrvec_remove(list, 1);
  EXPR_N *unknown = i3e_node_alloc();
  unknown->kind = 0xC0 + 24;
  ptrvec_append(list, insn_condition_new(COND_TAG_OPERAND, VAL_EXPR, 0, unknown, 0, 0));
  EXPECT_EQ(insn_alt_check(a, &out), CONDITIONS_UNDECIDED);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(ptrvec_count(list), 1);
  insn_alt_free(a);
}

TEST_F(InsnRecordTest, ConditionListsCollectOneRecordPerTag) {
  static const ConditionRecord table[] = {{5, VAL_ALWAYS, 0, nullptr, 0, 0},
                                          {6, VAL_SLOT, 0, nullptr, 0, 0},
                                          {5, VAL_NUMBER, 1, nullptr, 0, 0},
                                          {COND_TAG_END, 0, 0, nullptr, 0, 0}};
  PtrVec *vec = insn_collect_conditions(nullptr, table);
  ASSERT_EQ(ptrvec_count(vec), 2);
  EXPECT_EQ(insn_find_condition(vec, 6), 1);
  EXPECT_EQ(insn_find_condition(vec, 7), -1);
  EncodingAlt *a = alt(8);
  a->conditions = ptrvec_new(1);
  ptrvec_append(a->conditions, vec);
  insn_add_alternative(record, a);
  int ai = -1, ri = -1;
  EXPECT_EQ(insn_find_alt_condition(record, -1, 6, &ai, &ri), &table[1]);
  EXPECT_EQ(ai, 0);
  EXPECT_EQ(ri, 1);
  EXPECT_FALSE(insn_is_fixed(record));
}

// A kept alternative holds its condition lists in as little room as they need, without
// moving a later list into list 0, the one read by its index.
TEST_F(InsnRecordTest, KeptAlternativeConditionListsKeepTheirMeaning) {
  static const ConditionRecord tagged[] = {{6, VAL_ALWAYS, 0, nullptr, 0, 0},
                                           {COND_TAG_END, 0, 0, nullptr, 0, 0}};
  struct Case {
    const char *name;
    bool list0_holds;     // list 0 holds the record tagged 6
    bool later_holds;     // list 2 holds an undecided operand condition
    bool found_in_list0;  // insn_find_alt_condition finds tag 6
    ConditionStatus check;  // insn_alt_check
    bool fixed;           // insn_is_fixed of the one-alternative record
  };
  const Case cases[] = {
      {"all lists empty", false, false, false, CONDITIONS_HOLD, true},
      {"only list 0 holds", true, false, true, CONDITIONS_HOLD, false},
      {"only a later list holds", false, true, false, CONDITIONS_UNDECIDED, false},
      {"both hold", true, true, true, CONDITIONS_UNDECIDED, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    insn_release(record);
    record = insn_record_new();
    EncodingAlt *a = alt(8);
    a->conditions = ptrvec_new(4);
    ptrvec_append(a->conditions,
                  insn_collect_conditions(nullptr, c.list0_holds ? tagged : nullptr));
    ptrvec_append(a->conditions, ptrvec_new(5));
    PtrVec *later = ptrvec_new(5);
    if (c.later_holds) {
      ptrvec_append(later, unknown_operand_condition());
    }
    ptrvec_append(a->conditions, later);
    insn_add_alternative(record, a);
    record->size = range_make(1, 1);
    EXPECT_EQ(insn_find_alt_condition(record, 0, 6, nullptr, nullptr) != nullptr, c.found_in_list0);
    EXPECT_EQ(insn_alt_check(insn_alt_at(record, 0), nullptr), c.check);
    EXPECT_EQ(insn_is_fixed(record) != 0, c.fixed);
  }
}

// Once an alternative is left alone and certain it is not judged again; one that still has
// a range check to judge, or that the presolve pass marked invalid since, is.
TEST_F(InsnRecordTest, OnlyCertainAlternativesAreSettledForGood) {
  fill({alt(16)});
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 1), SELECT_UNCHANGED);
  EncodingAlt *kept = insn_alt_at(record, 0);
  EXPECT_NE(kept->flags & ALT_SETTLED, 0u);
  kept->flags |= ALT_DECIDED;  // invalid by the presolve pass
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 1), SELECT_NONE_HOLDS);

  insn_release(record);
  record = insn_record_new();
  fill({alt(16, true, 300)});
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 1), SELECT_NONE_HOLDS);
    EXPECT_EQ(insn_alt_at(record, 0)->flags & ALT_SETTLED, 0u);
  }
}

// A record whose only fix-ups hold numbers is settled as emission would encode it; anything
// that emission or relaxation still has to judge keeps it a record.
TEST_F(InsnRecordTest, NumberFixupsSettleTheCode) {
  static const uint32_t kOpcode[] = {1, 0xB000};
  static const uint32_t kEven[] = {1, 0x1, 1, 0x0};  // the value's bit 0 must be clear
  const FieldDescriptor low_byte = {8, 0, 0};
  struct Case {
    const char *name;
    int bits;          // code size
    bool symbol;       // the fix-up holds a symbol rather than a number
    int32_t value;     // the number otherwise
    bool constrained;  // the value must be even
    uintptr_t extra;   // presolve check word
    bool second;       // a second alternative follows
    int settled;       // insn_settled_code
    uint32_t code;     // its code when settled
  };
  const Case cases[] = {
      {"number in its field", 16, false, 0x12, false, 0, false, 1, 0xB012},
      {"number masked to its field", 16, false, 0x1FF, false, 0, false, 1, 0xB0FF},
      {"even number meets its constraint", 16, false, 0x34, true, 0, false, 1, 0xB034},
      {"odd number fails its constraint", 16, false, 0x35, true, 0, false, 0, 0},
      {"symbol still unknown", 16, true, 0, false, 0, false, 0, 0},
      {"presolve check pending", 16, false, 0x12, false, 1, false, 0, 0},
      {"code longer than 32 bits", 40, false, 0x12, false, 0, false, 0, 0},
      {"alternatives left", 16, false, 0x12, false, 0, true, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    insn_release(record);
    record = insn_record_new();
    InsnImage *img = insn_image_new(c.bits, kOpcode);
    EXPR_N *value = number(c.value);
    if (c.symbol) value->kind = 0xC0 + 24;
    insn_add_fixup(img, 1, &low_byte, value, 0, c.constrained ? kEven : nullptr, c.extra);
    EncodingAlt *a = insn_alt_create();
    a->encoding = insn_image_pack(img);
    insn_image_free(img);
    fill({a});
    if (c.second) fill({alt(c.bits + 8)});
    uint32_t code = 0;
    EXPECT_EQ(insn_settled_code(record, &code), c.settled);
    if (c.settled) {
      EXPECT_EQ(code, c.code);
    }
  }
  // Without fix-ups the code is the record's own.
  insn_release(record);
  record = insn_record_new();
  fill({alt(16)});
  uint32_t code = 1;
  EXPECT_EQ(insn_settled_code(record, &code), 1);
  EXPECT_EQ(code, 0u);
}

// Once the target's item hook has read a record, the condition records only it reads go;
// the operand conditions stay to be judged, and the record counts as conditional still: a
// number operand does not make it fixed code it was not before.
TEST_F(InsnRecordTest, HookConditionsGoOnceReadTheRecordStaysConditional) {
  static const uint32_t kOpcode[] = {1, 0xB000};
  const FieldDescriptor low_byte = {8, 0, 0};
  struct Case {
    const char *name;
    bool far;          // list 0 holds a jump-target record (read by the hook only)
    bool operand;      // a later list holds an undecided operand condition
    bool lists_left;   // the alternative keeps condition lists
    bool marked;       // ALT_HOOK_CONDITIONS
    int settled;       // insn_settled_code afterwards
  };
  const Case cases[] = {
      {"no conditions", false, false, false, false, 1},
      {"jump target only", true, false, false, true, 0},
      {"operand condition only", false, true, true, false, 0},
      {"both", true, true, true, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    insn_release(record);
    record = insn_record_new();
    InsnImage *img = insn_image_new(16, kOpcode);
    insn_add_fixup(img, 1, &low_byte, number(0x12), 0, nullptr, 0);
    EncodingAlt *a = insn_alt_create();
    a->encoding = insn_image_pack(img);
    insn_image_free(img);
    if (c.far || c.operand) {
      a->conditions = ptrvec_new(2);
      PtrVec *list0 = ptrvec_new(2);
      if (c.far)
        ptrvec_append(list0, insn_condition_new(COND_TAG_FAR, VAL_EXPR, 0, number(0x40), 0, 0));
      ptrvec_append(a->conditions, list0);
      PtrVec *later = ptrvec_new(2);
      if (c.operand) {
        ptrvec_append(later, unknown_operand_condition());
      }
      ptrvec_append(a->conditions, later);
    }
    fill({a});
    insn_drop_hook_conditions(record);
    EncodingAlt *kept = insn_alt_at(record, 0);
    EXPECT_EQ(kept->conditions != nullptr, c.lists_left);
    EXPECT_EQ((kept->flags & ALT_HOOK_CONDITIONS) != 0, c.marked);
    EXPECT_EQ(insn_find_alt_condition(record, 0, COND_TAG_FAR, nullptr, nullptr), nullptr);
    EXPECT_EQ(insn_alt_check(kept, nullptr),
              c.operand ? CONDITIONS_UNDECIDED : CONDITIONS_HOLD);
    uint32_t code = 0;
    EXPECT_EQ(insn_settled_code(record, &code), c.settled);
    EXPECT_EQ(insn_is_fixed(record), 0);  // the fix-up is still there
    if (c.settled) {
      EXPECT_EQ(code, 0xB012u);
    }
  }
  // A lone alternative without fix-ups that lost hook records is not settled as fixed code.
  insn_release(record);
  record = insn_record_new();
  EncodingAlt *plain = alt(16);
  plain->conditions = ptrvec_new(1);
  PtrVec *list0 = ptrvec_new(1);
  ptrvec_append(list0, insn_condition_new(COND_TAG_FAR, VAL_EXPR, 0, number(1), 0, 0));
  ptrvec_append(plain->conditions, list0);
  fill({plain});
  insn_drop_hook_conditions(record);
  EXPECT_EQ(insn_is_fixed(record), 0);
  uint32_t code = 0;
  EXPECT_EQ(insn_settled_code(record, &code), 0);
  EXPECT_EQ(insn_select_alternatives(record, &target, nullptr, 0, 1), SELECT_UNCHANGED);
  EXPECT_EQ(insn_alt_at(record, 0)->flags & ALT_SETTLED, ALT_SETTLED);
}

// Records and alternatives given back are handed out again: a recycled one starts as
// empty as a new one.
TEST_F(InsnRecordTest, RecycledRecordsStartEmpty) {
  fill({alt(16), alt(24), alt(32)});
  // Two given back, so that the one handed out first still links to the other.
  insn_release(insn_record_new());
  insn_alt_free(insn_alt_create());
  insn_alt_free(alt(8));
  insn_release(record);
  // Given back last, so handed out first: flags a recycled one must not keep.
  EncodingAlt *settled = alt(8);
  settled->flags = ALT_SETTLED | ALT_DECIDED | ALT_VALID;
  insn_alt_free(settled);
  for (int round = 0; round < 2; round++) {
    record = insn_record_new();
    EXPECT_EQ(record->references, 1);
    EXPECT_EQ(insn_alt_count(record), 0);
    EXPECT_EQ(record->capacity, 0);
    EXPECT_TRUE(range_is_empty(record->size));
    EncodingAlt *a = insn_alt_create();
    EXPECT_EQ(a->encoding, nullptr);
    EXPECT_EQ(a->conditions, nullptr);
    EXPECT_EQ(a->flags, 0u);
    insn_alt_free(a);
    if (round == 0) insn_release(record);
  }
}

TEST_F(InsnRecordTest, ReleaseCountsReferences) {
  record->references = 2;
  insn_release(record);
  EXPECT_EQ(record->references, 1);
  EXPECT_EQ(insn_size_range(nullptr).lo, 1);
}

}  // namespace
