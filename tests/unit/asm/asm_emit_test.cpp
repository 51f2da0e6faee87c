// Emission: the sizing of data, space and alignment items that address
// assignment uses, which must agree with the units that emission writes.
#include <gtest/gtest.h>

#include <initializer_list>

#include <cstdio>
#include <string>

#include "asm_emit.h"
#include "asm_expression_fixture.h"
#include "asm_items.h"
#include "asm_parse.h"
#include "asm_section.h"
#include "i3e_exp.h"
#include "list.h"
#include "mmi.h"

namespace {

class EmitSizeTest : public AsmExprTest {
 protected:
  // A CtlArg of kind with a list of values (kinds 4, 5) or one expression (7, 11).
  CtlArg *arg(int kind, std::initializer_list<EXPR_N *> values) {
    CtlArg *a = ctlarg_new();
    a->kind = kind;
    if (kind == 4 || kind == 5) {
      List *list = list_new();
      for (EXPR_N *v : values) list_insert(list, 1, v, nullptr);
      a->word[0] = reinterpret_cast<intptr_t>(list);
    } else {
      a->word[0] = reinterpret_cast<intptr_t>(*values.begin());
    }
    return a;
  }
  ValueRange size(CtlArg *a, int32_t lo, int32_t hi, int exact) {
    ValueRange r = emit_data_size(&target, 0, a, lo, hi, exact);
    ctlarg_free(a);
    return r;
  }
  static void expect_range(ValueRange r, int32_t lo, int32_t hi, const char *what) {
    EXPECT_EQ(r.lo, lo) << what;
    EXPECT_EQ(r.hi, hi) << what;
  }
};

TEST_F(EmitSizeTest, DataItemsTakeTheUnitsEmissionWrites) {
  expect_range(size(arg(4, {str("AB"), num(1)}), 0, 0, 0), 3, 3, "DB \"AB\",1");
  expect_range(size(arg(4, {str("")}), 0, 0, 0), 0, 0, "DB \"\"");
  expect_range(size(arg(5, {unum(0x1234)}), 0, 0, 0), 2, 2, "DW 1234h");
  expect_range(size(arg(5, {str("ABC")}), 0, 0, 0), 4, 4, "DW \"ABC\"");
  expect_range(size(arg(5, {str("A")}), 0, 0, 0), 2, 2, "DW \"A\"");
  expect_range(size(arg(5, {str(""), num(3)}), 0, 0, 0), 4, 4, "DW \"\",3");
}

TEST_F(EmitSizeTest, SpaceCountsAreNeverNegative) {
  expect_range(size(arg(7, {num(5)}), 0, 0, 0), 5, 5, "DS 5");
  expect_range(size(arg(7, {num(0)}), 0, 0, 0), 0, 0, "DS 0");
  expect_range(size(arg(7, {num(-3)}), 0, 0, 0), 0, 0, "DS -3");
  expect_range(size(arg(7, {str("A")}), 0, 0, 0), 65, 65, "DS 'A'");
}

TEST_F(EmitSizeTest, AlignmentGapsRoundUpToAPowerOfTwo) {
  expect_range(size(arg(11, {num(3)}), 5, 5, 0), 3, 3, "ALIGN 3 at 5");
  expect_range(size(arg(11, {num(4)}), 8, 8, 0), 0, 0, "ALIGN 4 at 8");
  expect_range(size(arg(11, {num(4)}), 5, 7, 0), 0, 4, "ALIGN 4 at [5, 7]");
  expect_range(size(arg(11, {num(4)}), 5, 7, 1), 3, 3, "ALIGN 4 at 5, exact");
  expect_range(emit_align_gap(&target, 0, 8, 9, 9, 0), 7, 7, "gap 8 at 9");
  expect_range(emit_align_gap(&target, 0, 2, 4, 4, 0), 0, 0, "gap 2 at 4");
}

TEST_F(EmitSizeTest, EquatesTakeNoSpace) {
  CtlArg *a = ctlarg_new();
  a->kind = 14;
  ValueRange r = emit_data_size(&target, 0, a, 0, 0, 0);
  EXPECT_TRUE(range_is_empty(r));
  ctlarg_free(a);
}

// The emission pass over items put by hand into a code section.
class EmitPassTest : public AsmPlaceholderTest {
 protected:
  void SetUp() override {
    AsmPlaceholderTest::SetUp();
    ctx.output_name = strbuf_from_cstr("o.obj");
    int status = 0;
    section = sect_define("c", "X", &status, ctx.diag);
  }
  void TearDown() override {
    strbuf_free(ctx.output_name);
    AsmPlaceholderTest::TearDown();
  }
  // Puts one item into the section.
  void put(int32_t line, int kind, uintptr_t payload, int32_t a = 0, int32_t b = 0) {
    ItemWriter *w = sect_at(section)->writer;
    ASSERT_EQ(items_open(w), 0);
    ASSERT_EQ(items_put(w, &target, section, line, 0, kind, payload, a, b), 0);
    ASSERT_EQ(items_close(w, &target, section), 0);
  }
  // Runs the pass into a temporary object; the data part as hex (from the first SB on).
  std::string data_part() {
    FILE *f = std::tmpfile();
    emit_sections(&ctx, f, -1);
    std::string hex = file_hex(f);
    size_t at = hex.find("e501e2d001d201");
    return at == std::string::npos ? hex : hex.substr(at);
  }
  int section = 0;
};

TEST_F(EmitPassTest, OriginsResetsAndLabelAlignment) {
  put(1, ITEM_CODE, 0xFF, 1, 1);
  put(2, ITEM_CODE, 0xFF, 1, 1);
  put(3, ITEM_ORIGIN, 1);  // below the walk location: warning 103
  put(4, ITEM_CODE, 0xF8, 1, 1);
  put(5, ITEM_RESET, 0);
  put(6, ITEM_CODE, 0xFF, 1, 1);
  MUFOM *lab = i3e_n_by_name("lab", nullptr);
  sym_of(lab)->align_wanted = 4;
  put(7, ITEM_LABEL, reinterpret_cast<uintptr_t>(lab));
  put(8, ITEM_CODE, 0xF8, 1, 1);
  std::string hex = data_part();
  // NOP, NOP; P1 = R1 + 1; RET; back to the base; NOP; three fill units up to 4; RET.
  EXPECT_EQ(hex,
            "e501e2d001d201"
            "ed01ff"
            "ed01ff"
            "e2d001d20101a5"
            "ed01f8"
            "e501e2d001d201"
            "ed01ff"
            "ed0100ed0100ed0100"
            "ed01f8"
            "e1");
  EXPECT_NE(
      messages().find("W103: \"t.asm\" line 3 : section offset can cause overlap of code or data"),
      std::string::npos);
}

TEST_F(EmitPassTest, TargetKindCheckRefusesUnknownVariables) {
  target.check_emit_kinds = 1;
  CtlArg *a = ctlarg_new();
  a->kind = 5;
  List *list = list_new();
  i3e_push_variable('Z', 3);  // a variable of no symbol kind the linker knows
  list_insert(list, 1, i3e_pop(), nullptr);
  a->word[0] = reinterpret_cast<intptr_t>(list);
  put(1, ITEM_DIRECTIVE, reinterpret_cast<uintptr_t>(a), 2, 2);
  std::string hex = data_part();
  EXPECT_EQ(hex, "e501e2d001d201e1");
  EXPECT_NE(messages().find("E245: \"t.asm\" line 1 : error in expression: unresolved symbol"),
            std::string::npos);
}

}  // namespace
