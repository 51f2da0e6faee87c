// Tests of the E0R88 page loads: source LD NB instructions held back by the item hook,
// loads inserted before far calls, and the decision whether a load is needed.
#include "e0r88_page_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm_expression.h"
#include "asm_expression_fixture.h"
#include "asm_image.h"
#include "asm_instruction_record.h"
#include "asm_items.h"
#include "asm_label.h"
#include "asm_section.h"
#include "e0r88_keyword.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "ptrvec.h"

namespace {

constexpr ConditionRecord kLoadsNb[] = {{0, VAL_ALWAYS, 0, nullptr, 0, 0}};

class PageLoadTest : public AsmCodeSectionTest {
 protected:
  void SetUp() override {
    AsmCodeSectionTest::SetUp();
    other = define("o", "XY1");
    e0r88_state.model = 'l';
    e0r88_state.insert_nb = 1;
  }
  void TearDown() override {
    e0r88_pageload_reset();
    AsmCodeSectionTest::TearDown();
  }

  // An instruction of one byte with a condition in list 0 (loads NB, or far with a target).
  static InsnRecord *insn(uint32_t opcode, ConditionRecord *cond = nullptr) {
    InsnRecord *r = insn_record_new();
    const uint32_t words[2] = {1, opcode};
    InsnImage *img = insn_image_new(8, words);
    EncodingAlt *a = insn_alt_create();
    a->encoding = insn_image_pack(img);
    insn_image_free(img);
    if (cond) {
      a->conditions = ptrvec_new(2);
      PtrVec *list = ptrvec_new(2);
      ptrvec_append(list, cond);
      ptrvec_append(a->conditions, list);
    }
    insn_add_alternative(r, a);
    r->size = range_make(1, 1);
    return r;
  }
  static InsnRecord *ld_nb() { return insn(0xCE, const_cast<ConditionRecord *>(kLoadsNb)); }
  InsnRecord *call(const char *to) {
    i3e_push_mufom(&sym_reference(to, code, 0, 1)->m);
    return insn(0xF2, insn_condition_new(COND_TAG_FAR, VAL_EXPR, 0, i3e_pop(), 0, 0));
  }

  // Offers an item to the hook and, unless it takes it, adds it as the source pass does.
  int offer(int section, int kind, void *payload) {
    int taken = e0r88_item_hook(&ctx, section, kind, payload);
    if (taken) return taken;
    ItemWriter *w = sect_at(section)->writer;
    ValueRange s =
        kind == ITEM_INSN ? insn_size_range(static_cast<InsnRecord *>(payload)) : range_make(0, 0);
    items_add(w, &target, section, 1, 0, kind, reinterpret_cast<uintptr_t>(payload), s.lo, s.hi);
    return 0;
  }

  // The section's items: "L" a label with its name, else the first code byte of an
  // instruction, "n" for an inserted load, "o" an origin.
  std::string items(int section) {
    std::string out;
    ItemWalker *w = items_walk_new(&sect_at(section)->items);
    while (ItemEntry *e = items_walk_plain(w)) {
      char buf[32];
      switch (item_kind(e)) {
        case ITEM_LABEL:
          out += std::string("L") + reinterpret_cast<SymbolRecord *>(e->payload)->m.name + " ";
          break;
        case ITEM_CODE:
          std::snprintf(buf, sizeof buf, "%02X ", unsigned(e->payload & 0xFF));
          out += buf;
          break;
        case ITEM_INSN: {
          auto *r = reinterpret_cast<InsnRecord *>(e->payload);
          if (insn_alt_count(r) == 2 && insn_code_bits(insn_alt_encoding(r, 1)) == 24) {
            out += "n ";
          } else {
            std::snprintf(buf, sizeof buf, "%02X ",
                          unsigned(insn_code_low64(insn_alt_encoding(r, 0)) & 0xFF));
            out += buf;
          }
          break;
        }
        case ITEM_ORIGIN:
          out += "o ";
          break;
        default:
          break;
      }
    }
    items_walk_free(w, 0);
    return out;
  }

  int16_t other = 0;
};

TEST_F(PageLoadTest, SmallModelKeepsSourceLoadsInPlace) {
  e0r88_state.model = 's';
  e0r88_state.insert_nb = 0;
  EXPECT_EQ(offer(code, ITEM_INSN, ld_nb()), -1);  // held back
  offer(code, ITEM_INSN, insn(0xFF));
  offer(code, ITEM_INSN, call("F"));
  EXPECT_EQ(items(code), "CE FF F2 ");
  // Insertion switched on in a small model inserts nothing, so it drops nothing either.
  e0r88_state.insert_nb = 1;
  offer(other, ITEM_INSN, ld_nb());
  offer(other, ITEM_INSN, insn(0xFF));
  offer(other, ITEM_INSN, call("F"));
  EXPECT_EQ(items(other), "CE FF F2 ");
}

TEST_F(PageLoadTest, AutomaticModeDropsLoadsThatNoCallFollows) {
  offer(code, ITEM_INSN, ld_nb());
  offer(code, ITEM_INSN, insn(0xFF));  // the load is dropped
  offer(code, ITEM_INSN, ld_nb());
  offer(code, ITEM_INSN, call("F"));  // the source load stays, nothing is inserted
  EXPECT_EQ(items(code), "FF CE F2 ");
}

TEST_F(PageLoadTest, FarCallGetsAnInsertedLoad) {
  offer(code, ITEM_INSN, insn(0xFF));
  offer(code, ITEM_INSN, call("F"));
  // After the source pass an external target is known to need the load: CE C4 pp.
  EXPECT_EQ(items(code), "FF L_*    0 CE F2 ");
  EXPECT_EQ(ctx.generated_names, 1);
  // Without automatic insertion nothing is inserted.
  e0r88_state.insert_nb = 0;
  offer(other, ITEM_INSN, call("F"));
  EXPECT_EQ(items(other), "F2 ");
}

TEST_F(PageLoadTest, LoadHeldInsideAGroupStaysInItsAlternative) {
  // With nothing held, the group's first item is code: a load of NB held after it in the
  // first alternative is no load of the group's start, so the second alternative's far
  // call gets a load of its own.
  ItemWriter *w = sect_at(code)->writer;
  ASSERT_EQ(items_open(w), 0);
  ASSERT_EQ(items_begin_alternative(w, 1), 0);
  uint32_t byte = 0x28;
  EXPECT_EQ(e0r88_item_hook(&ctx, code, ITEM_CODE, &byte), 0);
  ASSERT_EQ(items_add_code(w, 1, 0, byte, 1, 1), 0);
  EXPECT_EQ(offer(code, ITEM_INSN, ld_nb()), -1);
  offer(code, ITEM_INSN, call("F"));
  ASSERT_EQ(items_begin_alternative(w, 1), 0);
  offer(code, ITEM_INSN, call("F"));
  ASSERT_EQ(items_end_alternatives(w), 0);
  EXPECT_EQ(items(code), "28 CE F2 L_*    0 n F2 ");
}

TEST_F(PageLoadTest, InsertedLoadIsNothingOrTheThreeByteLoad) {
  SymbolRecord *here = sym_define_label("here", code, 0, ctx.diag, 1);
  i3e_push_mufom(&sym_reference("F", code, 0, 1)->m);
  EXPR_N *to = op(E0R88_FN_COFF, i3e_pop());  // the page of F
  int32_t line = -5;
  InsnRecord *load = e0r88_make_page_load(&ctx, code, to, here, &line);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(line, 0);  // no listing
  ASSERT_EQ(insn_alt_count(load), 2);
  EXPECT_EQ(insn_code_bits(insn_alt_encoding(load, 0)), 0u);
  EXPECT_EQ(insn_code_bits(insn_alt_encoding(load, 1)), 24u);
  EXPECT_EQ(insn_code_low64(insn_alt_encoding(load, 1)) & 0xFFFF, 0xC4CEu);
  ASSERT_EQ(insn_fixup_count(insn_alt_encoding(load, 1)), 1u);
  EXPECT_EQ(insn_fixup_at(insn_alt_encoding(load, 1), 0)->expr->kind, E0R88_FN_CPAG);
  EXPECT_NE(insn_find_alt_condition(load, 0, COND_TAG_OPERAND, nullptr, nullptr), nullptr);
  EXPECT_EQ(load->size.lo, 0);
  EXPECT_EQ(load->size.hi, 3);
  // After the source pass the page check finds that an external target needs the load.
  EXPECT_EQ(insn_select_alternatives(load, &target, sect_at(code), 0, 1), SELECT_CHANGED);
  EXPECT_EQ(insn_alt_count(load), 1);
  EXPECT_EQ(load->size.lo, 3);
  insn_release(load);
  // A target known to lie in the first page needs no load at all.
  EXPR_N *low = unum(0x100);
  EXPECT_EQ(e0r88_make_page_load(&ctx, code, low, here, &line), nullptr);
  i3e_expr_free(low);
  i3e_expr_free(to);
}

TEST_F(PageLoadTest, HeldLoadIsNeverLostNorMovedPastAnOrigin) {
  offer(code, ITEM_INSN, ld_nb());
  offer(code, ITEM_ORIGIN, nullptr);  // ORG 0: payload 0
  offer(code, ITEM_INSN, insn(0xFF));
  offer(code, ITEM_INSN, ld_nb());
  offer(other, ITEM_LINE, nullptr);  // a switch to another section
  offer(other, ITEM_INSN, insn(0xFF));
  offer(code, ITEM_INSN, ld_nb());
  offer(code, ITEM_FILE_END, nullptr);  // the end of the source
  EXPECT_EQ(items(code), "CE o FF CE CE ");
  EXPECT_EQ(items(other), "FF ");
}

TEST_F(PageLoadTest, NeedsALoadOnlyWhenTheTargetMayLieBeyondThePage) {
  SymbolRecord *here = sym_define_label("here", code, 0, ctx.diag, 1);
  EXPECT_EQ(e0r88_needs_page_load(code, here, unum(0x7FFF)), PAGE_LOAD_NOT_NEEDED);
  EXPECT_EQ(e0r88_needs_page_load(code, here, unum(0x8000)), PAGE_LOAD_NEEDED);
  // A label of this section: a load unless the section fits in a page.
  SymbolRecord *near = sym_define_label("near", code, 0, ctx.diag, 1);
  near->location = range_make(4, 4);
  near->offset = 4;
  i3e_push_mufom(&near->m);
  EXPR_N *to_near = i3e_pop();
  EXPECT_EQ(e0r88_needs_page_load(code, here, to_near), PAGE_LOAD_NEEDED);
  sect_at(code)->fit_size = 0x8000;
  EXPECT_EQ(e0r88_needs_page_load(code, here, to_near), PAGE_LOAD_NOT_NEEDED);
  // A label of another relocatable section may lie anywhere: a load.
  SymbolRecord *far = sym_define_label("far", other, 0, ctx.diag, 1);
  far->location = range_make(0, 0);
  far->offset = 0;
  i3e_push_mufom(&far->m);
  EXPR_N *to_far = i3e_pop();
  EXPECT_EQ(e0r88_needs_page_load(code, here, to_far), PAGE_LOAD_NEEDED);
  // The page check: 1 when no load is needed.
  i3e_push_mufom(&here->m);
  EXPR_N *check = op(E0R88_FN_PAGE_CHECK, i3e_pop(), i3e_expr_copy(to_near));
  EXPECT_EQ(e0r88_page_check(check), TARGET_FN_DONE);
  EXPECT_EQ(i3e_num_to_u32(check), 1u);
  i3e_push_mufom(&here->m);
  EXPR_N *undecided = op(E0R88_FN_PAGE_CHECK, i3e_pop(), unum(0x100));
  EXPECT_EQ(e0r88_page_check(undecided), TARGET_FN_DONE);  // a known number in the first page
  EXPECT_EQ(i3e_num_to_u32(undecided), 1u);
  for (EXPR_N *e : {to_near, to_far, check, undecided}) i3e_expr_free(e);
}

}  // namespace
