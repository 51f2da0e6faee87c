// Emission: the pass over a section's items.
#include <gtest/gtest.h>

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

// The emission pass over items put by hand into a code section.
class EmitPassTest : public AsmPlaceholderTest {
 protected:
  void SetUp() override {
    AsmPlaceholderTest::SetUp();
    ctx.output_name = strbuf_from_cstr("o.obj");
    SectionDefinition status = SECT_DEFINE_FOUND;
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
  target.symbols.check_emit_kinds = 1;
  CtlArg *a = ctlarg_new();
  a->kind = CTL_WORDS;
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
