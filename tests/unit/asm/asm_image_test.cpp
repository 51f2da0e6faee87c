// Tests of instruction images: bit fields, fix-ups, sub-form placement, packing, the
// code text and the bounds of the image arrays.
#include "asm_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "asm_expression.h"
#include "e0r88_tables.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"

namespace {

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override { expr_install_callbacks(); }
  // An unresolved value: the external variable X1.
  static EXPR_N *unresolved() {
    EXPR_N *e = i3e_node_alloc();
    e->kind = EXPR_N_KIND_X;
    e->var.index = 1;
    return e;
  }
  static EXPR_N *number(int32_t v) {
    EXPR_N *e = i3e_node_alloc();
    i3e_num_from_i32(v, e);
    return e;
  }
  static constexpr uint16_t EXPR_N_KIND_X = 0xC0 + 24;
};

TEST_F(ImageTest, PutValueOrsTheFieldBits) {
  const uint32_t code[] = {1, 0x0000CE00};
  InsnImage *img = insn_image_new(16, code);
  const FieldDescriptor d = {8, 0, 8};
  insn_put_value(img, 1, &d, 0x1234);
  EXPECT_EQ(img->code[7], 0x0000FE00u);  // 0x34 ORed into bits 8-15
  // Across a word boundary, and from a source bit.
  const FieldDescriptor wide[] = {{8, 4, 28}};
  insn_put_value(img, 1, wide, 0xAB0);
  EXPECT_EQ(img->code[7], 0xB000FE00u);
  EXPECT_EQ(img->code[6], 0xAu);
  insn_image_free(img);
}

TEST_F(ImageTest, NewImageTakesTheCountedCodeFromTheLastWord) {
  const uint32_t code[] = {2, 0x11111111, 0x22222222};
  InsnImage *img = insn_image_new(64, code);
  EXPECT_EQ(img->code[7], 0x22222222u);
  EXPECT_EQ(img->code[6], 0x11111111u);
  EXPECT_EQ(img->code[5], 0u);
  insn_image_free(img);
}

TEST_F(ImageTest, UnresolvedCallTargetShowsAsLetters) {
  const InsnTemplate *call = e0r88_form(67);  // CALL [u16]
  InsnImage *img = insn_image_new(call->size, call->code);
  const FieldDescriptor d = {16, 0, 8};
  insn_add_fixup(img, 1, &d, unresolved(), 0, nullptr, 0);
  PackedEncoding *enc = insn_image_pack(img);
  insn_image_free(img);
  EXPECT_STREQ(insn_code_text(enc), "rrrrFB");
  EXPECT_EQ(insn_code_bits(enc), 24u);
  EXPECT_EQ(insn_fixup_count(enc), 1u);
  EXPECT_EQ(insn_fixup_at(enc, 1), nullptr);
  insn_encoding_free(enc);
}

TEST_F(ImageTest, ConstantFixupsAreShownInTheCodeText) {
  const InsnTemplate *f = e0r88_form(26);  // ADC A,#imm8 with ADC = 1 in bits 3-5
  InsnImage *img = insn_image_new(f->size, f->code);
  const FieldDescriptor mn = {3, 0, 3};
  insn_put_value(img, 1, &mn, 1);
  const FieldDescriptor d = {8, 0, 8};
  insn_add_fixup(img, 1, &d, number(5), 0, nullptr, 0);
  PackedEncoding *enc = insn_image_pack(img);
  insn_image_free(img);
  EXPECT_STREQ(insn_code_text(enc), "050A");  // most significant byte first
  EXPECT_EQ(insn_code_low64(enc), 0x0Au);     // the fix-up is not in the code words
  insn_encoding_free(enc);
  // A negative displacement shows its low bits.
  img = insn_image_new(24, e0r88_form(103)->code);
  const FieldDescriptor d8 = {8, 0, 16};
  insn_add_fixup(img, 1, &d8, number(-3), 0, nullptr, 0);
  enc = insn_image_pack(img);
  insn_image_free(img);
  EXPECT_STREQ(insn_code_text(enc), "FD40CE");
  insn_encoding_free(enc);
}

TEST_F(ImageTest, PackingCountsDistinctConstraintsOnce) {
  static const uint32_t constraint[] = {1, 0x1, 1, 0};
  InsnImage *img = insn_image_new(32, nullptr);
  const FieldDescriptor two[] = {{8, 0, 0}, {8, 8, 16}};
  EXPR_N *e = unresolved();
  insn_add_fixup(img, 2, two, e, 1, constraint, 7);
  PackedEncoding *enc = insn_image_pack(img);
  insn_image_free(img);
  EXPECT_EQ(insn_fixup_count(enc), 2u);
  EXPECT_EQ(insn_constraint_count(enc), 1u);
  EXPECT_EQ(insn_fixup_at(enc, 0)->first, 1);
  EXPECT_EQ(insn_fixup_at(enc, 1)->first, 0);
  EXPECT_EQ(insn_fixup_extra(insn_fixup_at(enc, 1)), 7u);
  EXPECT_EQ(insn_constraint_at(enc, 0)->expr, e);
  EXPECT_EQ(insn_constraint_mask(constraint), 1u);
  EXPECT_EQ(insn_constraint_expected(constraint), 0u);
  EXPECT_STREQ(insn_code_text(enc), "00rr00rr");
  insn_encoding_free(enc);  // frees e once
}

TEST_F(ImageTest, FixupWithoutFieldOrFirstFlagIsDropped) {
  InsnImage *img = insn_image_new(8, nullptr);
  insn_add_fixup(img, 0, nullptr, unresolved(), 0, nullptr, 0);
  EXPECT_EQ(img->fixup_count, 0);
  insn_add_fixup(img, 0, nullptr, unresolved(), 1, nullptr, 0);
  ASSERT_EQ(img->fixup_count, 1);
  EXPECT_EQ(img->fixups[0].field.width, 0);
  PackedEncoding *enc = insn_image_pack(img);
  insn_image_free(img);
  EXPECT_STREQ(insn_code_text(enc), "00");
  // Appending fix-ups makes a new block with the old ones first.
  const FieldDescriptor d = {8, 0, 0};
  enc = insn_encoding_add_fixups(enc, 1, &d, unresolved(), 0, 0);
  EXPECT_EQ(insn_fixup_count(enc), 2u);
  EXPECT_EQ(insn_fixup_at(enc, 1)->field.width, 8);
  EXPECT_STREQ(insn_code_text(enc), "rr");
  insn_encoding_free(enc);
}

TEST_F(ImageTest, PlacingASubImageCutsAndMovesItsFixups) {
  const uint32_t code[] = {1, 0x00A5};
  InsnImage *sub = insn_image_new(16, code);
  EXPR_N *e = unresolved();
  const FieldDescriptor field = {8, 0, 4};  // bits 4-11
  insn_add_fixup(sub, 1, &field, e, 1, nullptr, 0);
  InsnImage *img = insn_image_new(32, nullptr);
  // Window: source bits 0-7 to code bits 16-23.
  const FieldDescriptor window = {8, 0, 16};
  insn_put_image(img, 1, &window, sub);
  EXPECT_EQ(img->code[7], 0x00A50000u);
  ASSERT_EQ(img->fixup_count, 1);
  // The field is cut to bits 4-7 of the source, i.e. value bits 0-3, and moved by 16.
  EXPECT_EQ(img->fixups[0].field.width, 4);
  EXPECT_EQ(img->fixups[0].field.source, 0);
  EXPECT_EQ(img->fixups[0].field.dest, 20);
  EXPECT_EQ(img->fixups[0].first, 1);
  insn_image_free(img);  // the fix-up's expression stays with sub
  insn_image_free(sub);
  i3e_expr_free(e);
}

TEST_F(ImageTest, ChunksCarryTheCodeAndTheUnresolvedPart) {
  const InsnTemplate *f = e0r88_form(26);  // ADC A,#5
  InsnImage *img = insn_image_new(f->size, f->code);
  const FieldDescriptor mn = {3, 0, 3}, d = {8, 0, 8};
  insn_put_value(img, 1, &mn, 1);
  insn_add_fixup(img, 1, &d, number(5), 0, nullptr, 0);
  PackedEncoding *enc = insn_image_pack(img);
  insn_image_free(img);
  EXPECT_EQ(insn_encode_chunk(enc, 1), nullptr);
  InstructionChunk *c = insn_encode_chunk(enc, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->bits, 16u);
  EXPECT_EQ(c->expr, nullptr);
  const uint8_t want[8] = {0, 0, 0, 0, 0, 0, 0x05, 0x0A};
  EXPECT_EQ(memcmp(c->bytes, want, 8), 0);
  insn_encoding_free(enc);

  // An unresolved CALL target stays an expression beside the opcode byte.
  img = insn_image_new(24, e0r88_form(67)->code);
  const FieldDescriptor target = {16, 0, 8};
  insn_add_fixup(img, 1, &target, unresolved(), 0, nullptr, 0);
  enc = insn_image_pack(img);
  insn_image_free(img);
  c = insn_encode_chunk(enc, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->bits, 24u);
  EXPECT_NE(c->expr, nullptr);
  EXPECT_EQ(c->bytes[7], 0xFB);
  EXPECT_EQ(c->bytes[6], 0x00);
  insn_encoding_free(enc);
}

TEST_F(ImageTest, FinalChunkTakesAValueOnlyItsOwnRunUses) {
  // CALL [u16] with unresolved parts: a value that one run alone uses moves into the
  // chunk (its fix-up then names none); X1, also named by a later run, is copied.
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    InsnImage *img = insn_image_new(24, e0r88_form(67)->code);
    EXPR_N *x = unresolved();
    const FieldDescriptor lo = {8, 0, 8}, hi = {8, 0, 16};
    insn_add_fixup(img, 1, &lo, x, 0, nullptr, 0);
    if (shared) {
      insn_add_fixup(img, 1, &hi, unresolved(), 0, nullptr, 0);
      insn_add_fixup(img, 0, nullptr, x, 1, nullptr, 0);
    }
    PackedEncoding *enc = insn_image_pack(img);
    insn_image_free(img);
    InstructionChunk *c = insn_encode_final_chunk(enc, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->expr, nullptr);
    EXPECT_EQ(c->bytes[7], 0xFB);
    EXPECT_EQ(insn_fixup_at(enc, 0)->expr, shared ? x : nullptr);
    if (shared) {
      EXPECT_EQ(insn_fixup_at(enc, 1)->expr, nullptr);
      EXPECT_EQ(insn_fixup_at(enc, 2)->expr, x);
    }
    // A taken value shows unresolved in the code text, as it did while it was there.
    EXPECT_STREQ(insn_code_text(enc), shared ? "rrrrFB" : "00rrFB");
    EXPECT_EQ(insn_encode_chunk(enc, 1), nullptr);  // frees the chunk's expression
    insn_encoding_free(enc);
  }
}

// Messages the evaluator reported while a chunk was encoded.
std::string g_reported;
void record_report(const char *text) {
  g_reported += text;
  g_reported += ";";
}

TEST_F(ImageTest, KnownNumbersGiveTheFieldBitsAndConstraintReports) {
  struct Case {
    uint64_t value;
    uint32_t constraint[4];
    FieldDescriptor fields[2];
    int nfields;
    uint8_t hi, lo;  // the two code bytes
    const char *reported;
  };
  const Case cases[] = {
      // An odd value where the low bit must be 0: the alignment message.
      {0x123, {1, 1, 1, 0}, {{8, 0, 8}}, 1, 0x23, 0x00, "Incorrect alignment;"},
      // Bits 4-7 must be 0, split over two fields: the range message, bits still placed.
      {0x1F5, {1, 0xF0, 1, 0}, {{4, 4, 0}, {4, 0, 12}}, 2, 0x50, 0x0F, "Value out of range;"},
      // A value that meets its constraint reports nothing; a field taken from bit 12 down.
      {0x3A000, {1, 0xFFF, 1, 0}, {{8, 12, 0}}, 1, 0x00, 0x3A, ""},
      // Bits above 32 are cut off by the mask of the field.
      {0x100000005, {0, 0, 0, 0}, {{8, 0, 0}}, 1, 0x00, 0x05, ""},
      {0xFFFFFFFFFFFFFF80, {0, 0, 0, 0}, {{8, 0, 8}}, 1, 0x80, 0x00, ""},
  };
  ErrorCallback before = i3e_set_err_callback(record_report);
  for (const Case &t : cases) {
    SCOPED_TRACE(t.value);
    g_reported.clear();
    InsnImage *img = insn_image_new(16, nullptr);
    EXPR_N *e = i3e_node_alloc();
    i3e_num_set(e, t.value);
    insn_add_fixup(img, t.nfields, t.fields, e, 0, t.constraint[0] != 0 ? t.constraint : nullptr,
                   0);
    PackedEncoding *enc = insn_image_pack(img);
    insn_image_free(img);
    InstructionChunk *c = insn_encode_chunk(enc, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->expr, nullptr);
    EXPECT_EQ(c->bytes[6], t.hi);
    EXPECT_EQ(c->bytes[7], t.lo);
    for (int b = 0; b < 6; b++) EXPECT_EQ(c->bytes[b], 0) << b;
    EXPECT_EQ(g_reported, t.reported);
    insn_encoding_free(enc);
  }
  i3e_set_err_callback(before);
}

// Adds one more fix-up than an image holds.
void overfill() {
  InsnImage *img = insn_image_new(8, nullptr);
  const FieldDescriptor d = {1, 0, 0};
  for (int i = 0; i <= INSN_MAX_FIXUPS; i++) insn_add_fixup(img, 1, &d, nullptr, 0, nullptr, 0);
}

TEST_F(ImageTest, FullFixupArrayStopsWithInternalError) {
  EXPECT_DEATH(overfill(), "");
  EXPECT_DEATH(insn_image_new(INSN_MAX_BITS + 1, nullptr), "");
}

}  // namespace
