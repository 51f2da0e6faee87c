// The E0R88 instruction tables as constant data (see e0r88_tables.h).
#include "e0r88_tables.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------------------
// Building blocks

// The value constraint of every E0R88 field: none.
constexpr uint32_t kNoConstraint[] = {0};

// A field of Width bits: value bits 0 to Width-1 go into the code from bit CodeBit on
// (Bits<4>::at<10> puts a four-bit value into code bits 10 to 13).
template <int Width>
struct Bits {
  // A descriptor reads {width, first value bit, first code bit}. Here the first value bit is fixed
  // at 0, so a field from this template takes the low bits of the value; a field that scatters its
  // bits needs descriptors written out by hand, as kSplitDescriptors below.
  template <int CodeBit>
  static constexpr FieldDescriptor descriptor[1] = {{uint8_t(Width), 0, uint8_t(CodeBit)}};
  // The 1 is the number of descriptors that follow and must match the array, since a plain pointer
  // carries no length.
  template <int CodeBit>
  static constexpr FieldEncoding encoding = {kNoConstraint, 1, descriptor<CodeBit>};
  // The address of a static object, so it can be stored in constexpr pattern elements. Code bits
  // count through the whole code number, whose first byte is the lowest: at<8> is bit 0 of the
  // second byte, at<16> bit 0 of the third.
  template <int CodeBit>
  static constexpr const FieldEncoding *at = &encoding<CodeBit>;
};

// ADD, SUB and CP with an immediate (forms 42 and 43): value bit 1 goes to code bit 2,
// value bit 0 to code bit 4.
constexpr FieldDescriptor kSplitDescriptors[2] = {{1, 1, 2}, {1, 0, 4}};
// With base byte C0, ADD (0) leaves C0, SUB (1) sets bit 4 and gives D0, and CP (3) sets bits 4
// and 2 and gives D4. CP must therefore be numbered 3 in the word list used with this field, not 2
// or 6 as in other lists.
constexpr FieldEncoding kSplitEncoding = {kNoConstraint, 2, kSplitDescriptors};
// Pointer form, so that a row can pass the split field to OneOf just as it passes
// Bits<...>::at<...>.
constexpr const FieldEncoding *kSplitBits = &kSplitEncoding;

// The value is also kept in operand slot 0 / slot 3.
constexpr StoreDescriptor kStoreInSlot0 = {VAL_SLOT, 0};
// Used by the generic extended jump alone: its condition word puts its opposite here, and the
// expansion branch_over_long_jump reads it back as slot 3.
constexpr StoreDescriptor kStoreInSlot3 = {VAL_SLOT, 3};

// Pattern elements: a literal text; one word of a list, whose value goes into a field;
// an expression value checked by its attributes; "no blank may stand here"; the end.
constexpr PatternElement Literal(const char *text) {
  // A literal has neither a field nor a store, and its text slot is -1, the same "no slot" value
  // that OneOf and Value have as their default. It is only matched; its bits are already in the
  // code bytes of the form.
  return {PAT_LITERAL, text, nullptr, nullptr, nullptr, nullptr, 1, -1, nullptr, nullptr, nullptr};
}
// Hardware forms pass a field and leave the text slot at -1, since the word becomes code bits.
// Generic forms do the reverse, with a null field and a text slot, since the word is written out
// again as source text. The order of the optional arguments differs from Value: here the text slot
// comes before the store.
constexpr PatternElement OneOf(const WordEntry *words, const FieldEncoding *field = nullptr,
                               int text_slot = -1, const StoreDescriptor *store = nullptr) {
  return {PAT_WORD, nullptr, words, nullptr, nullptr, nullptr, 1, text_slot, field, store, nullptr};
}
// The attribute list has to be given even when nothing is to be checked; such operands pass a list
// that holds only its end. Here the store comes before the text slot, the other way round from
// OneOf.
constexpr PatternElement Value(const OperandAttribute *attributes, const FieldEncoding *field,
                               const StoreDescriptor *store = nullptr, int text_slot = -1) {
  return {PAT_EXPR, nullptr,   nullptr, attributes, nullptr, nullptr,
          1,        text_slot, field,   store,      nullptr};
}
// Stands between CAR or JR and the size letter in forms 68 to 72. The mnemonic is matched there as
// two elements, a word and then "L " or "S ", and without this one "JR S" with a blank inside
// could pass for "JRS".
constexpr PatternElement kNoBlank = {PAT_NOBLANK, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     0,           -1,      nullptr, nullptr, nullptr};
// Closes the written-out patterns of the generic forms and also fills the unused tail of the
// fixed-size pattern in each HardwareRow.
constexpr PatternElement kEnd = {PAT_END, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 0,       -1,      nullptr, nullptr, nullptr};

// Word list entries: a word with its field value and the cycles it adds; a condition word
// of the generic forms (no field value), alone or with its opposite condition as a string
// or a single character; the error text of a list (its first entry); the end.
constexpr WordEntry Word(const char *text, int value, int extra_cycles = 0) {
  // VAL_NUMBER marks the value as a number to be put into the field. The extra cycles are a signed
  // difference to the cycle count of the row, so a negative one makes the word faster than its
  // form.
  return {WORD_WORD, text, VAL_NUMBER, value, 0, 0, nullptr, 0, int16_t(extra_cycles),
          0,         -1,   nullptr};
}
// The value kind is 0, not VAL_NUMBER, so the word has nothing for a code field. It fits only
// elements whose field is null, as in the generic forms.
constexpr WordEntry Condition(const char *text) {
  return {WORD_WORD, text, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr};
}
// The opposite condition is what a store descriptor on the element picks up as the value of the
// word, here of kind VAL_STRING.
constexpr WordEntry Condition(const char *text, const char *opposite) {
  return {WORD_WORD, text, 0, 0, VAL_STRING, 0, opposite, 0, 0, 0, -1, nullptr};
}
// Chosen by the quotes alone: 'V' lands here and "GE" in the overload above. A value of this kind
// sits in another member and is tagged VAL_CHAR, so whoever reads the slot must handle both kinds.
constexpr WordEntry Condition(const char *text, char opposite) {
  return {WORD_WORD, text, 0, 0, VAL_CHAR, opposite, nullptr, 0, 0, 0, -1, nullptr};
}
// Belongs at the head of a list. The mnemonic lists have no such entry, because a mismatch there
// only means that another form has to be tried.
constexpr WordEntry ErrorText(const char *text) {
  return {WORD_ERROR, text, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr};
}
// A list is passed as a bare pointer without a length, so it must finish with this entry.
constexpr WordEntry kWordsEnd = {WORD_END, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr};

// ---------------------------------------------------------------------------------------
// Operand word lists

constexpr WordEntry a_or_b[] = {ErrorText("expected A or B register"), Word("A", 0), Word("B", 1),
                                kWordsEnd};
// The numbers are the register codes of the instruction set, not an order of choice: L comes
// before H. PUSH L (form 22) is CF B0 with 2 in the low bits of the second byte, so CF B2.
constexpr WordEntry a_b_l_h[] = {ErrorText("expected A, B, L or H register"),
                                 Word("A", 0),
                                 Word("B", 1),
                                 Word("L", 2),
                                 Word("H", 3),
                                 kWordsEnd};
// The two-bit code of a 16-bit register. In form 17, PUSH IX is A0 with 2 added, A2, and POP IX
// also sets bit 3, which gives AA. Not to be mixed up with hl_ix_iy_sp, where HL is 0.
constexpr WordEntry ba_hl_ix_iy[] = {ErrorText("expected BA, HL, IX or IY register"),
                                     Word("BA", 0),
                                     Word("HL", 1),
                                     Word("IX", 2),
                                     Word("IY", 3),
                                     kWordsEnd};
// The error text names BA although the list holds SP: kept as the tables have it.
constexpr WordEntry hl_ix_iy_sp[] = {ErrorText("expected BA, HL, IX or IY register"),
                                     Word("HL", 0),
                                     Word("IX", 1),
                                     Word("IY", 2),
                                     Word("SP", 3),
                                     kWordsEnd};
// The one-bit version of the list above, for forms whose code has a single bit for the register;
// both words keep the same numbers.
constexpr WordEntry ba_or_hl[] = {ErrorText("expected BA or HL register"), Word("BA", 0),
                                  Word("HL", 1), kWordsEnd};
// IX is 0 here, 2 in ba_hl_ix_iy and in hl_ix_iy_pointers, and 1 in hl_ix_iy_sp. The list has to
// fit the field width and base code of the form, so one cannot stand in for another.
constexpr WordEntry ix_or_iy[] = {ErrorText("expected IX or IY register"), Word("IX", 0),
                                  Word("IY", 1), kWordsEnd};
// Used by form 36 only, where a two-bit field could hold one more value. That value is taken: CE
// B0 with CP (3) in bits 2 and 3 and register 3 is CE BF, the code of CP BR,# in form 39.
constexpr WordEntry b_l_h[] = {ErrorText("expected B, L or H register"), Word("B", 0), Word("L", 1),
                               Word("H", 2), kWordsEnd};
// Numbered from 1 because 0 in the same field means [BR:n]. Form 92 has base 44, so LD A,[HL] is
// 45 and LD A,[IY] is 47, while 44 itself is LD A,[BR:n] of form 125. Forms 93 and 127 share 6C in
// the same way, and forms 94 and 126 share 64.
constexpr WordEntry hl_ix_iy_pointers[] = {ErrorText("expected [HL], [IX] or [IY]"), Word("HL", 1),
                                           Word("IX", 2), Word("IY", 3), kWordsEnd};
// Source registers of forms 99 and 100, which load BA or HL from SP or PC. SP as a source of IX
// and IY is written out as a literal in form 101.
constexpr WordEntry sp_or_pc[] = {ErrorText("expected SP or PC register"), Word("SP", 0),
                                  Word("PC", 1), kWordsEnd};
// For the loads out of BR and SC (form 87). The loads into them use br_or_sc_sc_slower, which has
// the same numbers and differs in cycles.
constexpr WordEntry br_or_sc[] = {ErrorText("expected BR or SC register"), Word("BR", 0),
                                  Word("SC", 1), kWordsEnd};
// LD SC,A takes one cycle more than LD BR,A.
constexpr WordEntry br_or_sc_sc_slower[] = {ErrorText("expected BR or SC register"), Word("BR", 0),
                                            Word("SC", 1, 1), kWordsEnd};
// Only form 89 reads a page register, and there NB needs no special care: LD A,NB is CE C8 and LD
// A,YP is CE CB. Loads into NB have forms of their own, 91 and 98, since they carry conditions
// that the loads of EP, XP and YP do not have.
constexpr WordEntry page_registers[] = {ErrorText("expected NB, EP, XP or YP register"),
                                        Word("NB", 0),
                                        Word("EP", 1),
                                        Word("XP", 2),
                                        Word("YP", 3),
                                        kWordsEnd};
// The error text names NB although the list does not hold it: kept as the tables have it.
constexpr WordEntry page_registers_but_nb[] = {ErrorText("expected NB, EP, XP or YP register"),
                                               Word("EP", 1), Word("XP", 2), Word("YP", 3),
                                               kWordsEnd};
// The only conditions that the long jumps know. In form 70, JRL NZ is E8 with JR (1) in bit 2 and
// NZ (3) in the low bits, so EF; in form 71, JRS Z is E0 with 4 and 2 added, so E6.
constexpr WordEntry conditions[] = {ErrorText("expected the condition code C, NC, Z or NZ"),
                                    Word("C", 0),
                                    Word("NC", 1),
                                    Word("Z", 2),
                                    Word("NZ", 3),
                                    kWordsEnd};
// These exist in short form only (form 72). The four-bit field is the low half of the second byte:
// JRS GT is CE E2, and CARS NF3 also sets bit 12 of the code and becomes CE FF. A jump too far for
// them has to be built from two instructions, see branch_over_long_jump.
constexpr WordEntry extended_conditions[] = {ErrorText("expected a condition code"),
                                             Word("LT", 0),
                                             Word("LE", 1),
                                             Word("GT", 2),
                                             Word("GE", 3),
                                             Word("V", 4),
                                             Word("NV", 5),
                                             Word("P", 6),
                                             Word("M", 7),
                                             Word("F0", 8),
                                             Word("F1", 9),
                                             Word("F2", 10),
                                             Word("F3", 11),
                                             Word("NF0", 12),
                                             Word("NF1", 13),
                                             Word("NF2", 14),
                                             Word("NF3", 15),
                                             kWordsEnd};

// ---------------------------------------------------------------------------------------
// Mnemonic word lists (no error text). A list named ..._slower or ..._faster gives the one
// word whose form takes a cycle more or less its cycle delta.

constexpr WordEntry shift_mnemonics[] = {
    Word("SLA", 0), Word("SLL", 1), Word("SRA", 2), Word("SRL", 3), Word("RL", 4),
    Word("RLC", 5), Word("RR", 6),  Word("RRC", 7), Word("CPL", 8), kWordsEnd};
// PUSH costs one cycle more than the count in the row, which is that of POP: form 17 is listed
// with 3, so POP BA takes 3 cycles and PUSH BA takes 4.
constexpr WordEntry push_pop_push_slower[] = {Word("PUSH", 0, 1), Word("POP", 1), kWordsEnd};
// For form 22 only, where both directions take the 2 cycles of the row.
constexpr WordEntry push_pop[] = {Word("PUSH", 0), Word("POP", 1), kWordsEnd};
// The three-bit operation code of the 8-bit arithmetic. It sits in bit 3 of the first byte for
// forms 25 to 30 and in bit 11 for the CE forms: CP A,#5 is 02 with 6 shifted left by 3, so 32 05.
constexpr WordEntry arithmetic[] = {Word("ADD", 0), Word("ADC", 1), Word("SUB", 2),
                                    Word("SBC", 3), Word("AND", 4), Word("OR", 5),
                                    Word("CP", 6),  Word("XOR", 7), kWordsEnd};
// Same codes as above, for forms 33 to 35 whose first operand is [HL]. CP [HL],A is listed with 4
// cycles and takes 3, the other seven operations take the full 4.
constexpr WordEntry arithmetic_cp_faster[] = {Word("ADD", 0),    Word("ADC", 1), Word("SUB", 2),
                                              Word("SBC", 3),    Word("AND", 4), Word("OR", 5),
                                              Word("CP", 6, -1), Word("XOR", 7), kWordsEnd};
// A two-bit numbering of its own: AND is 0 here but 4 in the arithmetic list, and CP is 3 instead
// of 6. The two lists cannot be exchanged even though they share words.
constexpr WordEntry logic[] = {Word("AND", 0), Word("OR", 1), Word("XOR", 2), Word("CP", 3),
                               kWordsEnd};
// For form 37, the operations on [BR:n] with an immediate: its row says 5 cycles, and CP takes 4.
constexpr WordEntry logic_cp_faster[] = {Word("AND", 0), Word("OR", 1), Word("XOR", 2),
                                         Word("CP", 3, -1), kWordsEnd};
// CP is left out on purpose of the code space: in form 38, whose base is 9C, a 3 would give 9F,
// which is LD SC,# of form 77.
constexpr WordEntry and_or_xor[] = {Word("AND", 0), Word("OR", 1), Word("XOR", 2), kWordsEnd};
// Keeps the three-bit codes of the 8-bit list, hence the gap before CP; 16-bit AND, OR and XOR do
// not exist. In form 40, CP HL,IX is CF followed by 18 for CP, 20 for HL and 2 for IX, together CF
// 3A.
constexpr WordEntry arithmetic16[] = {Word("ADD", 0), Word("ADC", 1), Word("SUB", 2),
                                      Word("SBC", 3), Word("CP", 6),  kWordsEnd};
// For form 41. ADD, SUB and CP with an immediate for BA or HL are in form 42, which is a byte
// shorter.
constexpr WordEntry adc_sbc[] = {Word("ADC", 0), Word("SBC", 1), kWordsEnd};
// ADD, SUB and CP, with CP numbered 3 (forms 42, 43, 45) or 2 (form 46).
constexpr WordEntry add_sub_cp3[] = {Word("ADD", 0), Word("SUB", 1), Word("CP", 3), kWordsEnd};
// For form 44, adding BA or HL to IX or IY. There is no CP between these registers, so CP does not
// list form 44 among its forms.
constexpr WordEntry add_sub[] = {Word("ADD", 0), Word("SUB", 1), kWordsEnd};
// In form 46 the field begins at bit 9 of base CF 68, so ADD SP,# is CF 68, SUB is CF 6A and CP is
// CF 6C. Numbered 3, CP would become CF 6E, which is LD SP,# of form 115.
constexpr WordEntry add_sub_cp2[] = {Word("ADD", 0), Word("SUB", 1), Word("CP", 2), kWordsEnd};
// One bit decides: with bit 3 set, INC A (80) becomes DEC A (88).
constexpr WordEntry inc_dec[] = {Word("INC", 0), Word("DEC", 1), kWordsEnd};
// CAR and JR, in both orders: also the words of the generic forms.
constexpr WordEntry car_jr[] = {Word("CAR", 0, 2), Word("JR", 1), kWordsEnd};
// The numbers are the reverse of car_jr because form 72 codes them the other way round: a set bit
// means a jump in forms 68 to 71 and a call in form 72. The two extra cycles of CAR are the same
// in both.
constexpr WordEntry jr_car[] = {Word("JR", 0), Word("CAR", 1, 2), kWordsEnd};

// Condition lists of the generic forms.
constexpr WordEntry generic_conditions[] = {ErrorText("expected the condition code C, NC, Z or NZ"),
                                            Condition("C"),
                                            Condition("NC"),
                                            Condition("Z"),
                                            Condition("NZ"),
                                            kWordsEnd};
// Each condition carries its opposite as slot value.
constexpr WordEntry generic_extended_conditions[] = {ErrorText("expected a condition code"),
                                                     Condition("LT", "GE"),
                                                     Condition("LE", "GT"),
                                                     Condition("GT", "LE"),
                                                     Condition("GE", "LT"),
                                                     Condition("V", "NV"),
                                                     Condition("NV", 'V'),
                                                     Condition("P", 'M'),
                                                     Condition("M", 'P'),
                                                     Condition("F0", "NF0"),
                                                     Condition("F1", "NF1"),
                                                     Condition("F2", "NF2"),
                                                     Condition("F3", "NF3"),
                                                     Condition("NF0", "F0"),
                                                     Condition("NF1", "F1"),
                                                     Condition("NF2", "F2"),
                                                     Condition("NF3", "F3"),
                                                     kWordsEnd};

// Value operands

constexpr OperandAttribute kAttributesEnd = {ATTR_END, 0, 0, 0};
// The range joins the signed and the unsigned reading of a byte, so -1 and 255 are both accepted
// and both become FF. Values such as -129 and 256 are out of range.
constexpr OperandAttribute immediate8[] = {{ATTR_RANGE, -128, 255, 0}, kAttributesEnd};
// For operands with no signed reading: offsets from BR, vector numbers, page numbers and masks for
// SC. -1 is refused here, though immediate8 takes it.
constexpr OperandAttribute unsigned8[] = {{ATTR_RANGE, 0, 255, 0}, kAttributesEnd};
// The patterns put this value straight after IX, IY or SP with no literal "+" between, so the sign
// belongs to the operand: [IX-2] gives the displacement byte FE. The range is that of a signed
// byte, so 128 does not fit.
constexpr OperandAttribute displacement8[] = {
    {ATTR_SIGNED, 0, 0, 0}, {ATTR_RANGE, -128, 127, 0}, {ATTR_DISP, 0, 0, 0}, kAttributesEnd};
// The 16-bit counterpart of immediate8: -1 and 65535 both give FF FF.
constexpr OperandAttribute immediate16[] = {{ATTR_RANGE, -32768, 65535, 0}, kAttributesEnd};
// Used by form 67 alone, for the address inside CALL [...].
constexpr OperandAttribute unsigned16[] = {{ATTR_RANGE, 0, 65535, 0}, kAttributesEnd};
// Holds no check at all, unlike immediate16: it is meant for operands that may be addresses, and
// the field takes value bits 0 to 15.
constexpr OperandAttribute address16[] = {kAttributesEnd};
// Used by DJR (form 64). The offset 1 is the code size less one, as in the other relative lists:
// forms of two bytes have 1, forms of three bytes have 2. A relative form of another size needs a
// list of its own.
constexpr OperandAttribute relative8_offset1[] = {
    {ATTR_RELATIVE, 1, -1, 0}, {ATTR_RANGE, -128, 127, 0}, {ATTR_DISP, 0, 0, 0}, kAttributesEnd};
// Differs from the list above only by ATTR_KEEP, and is used by the short jumps 69 and 71, the
// ones that the generic CAR and JR expand to. DJR has no longer variant and uses the list without
// it.
constexpr OperandAttribute relative8_offset1_kept[] = {{ATTR_RELATIVE, 1, -1, 0},
                                                       {ATTR_RANGE, -128, 127, 0},
                                                       {ATTR_DISP, 0, 0, 0},
                                                       {ATTR_KEEP, 0, 0, 0},
                                                       kAttributesEnd};
// For form 72, whose CE prefix makes the code three bytes long and so moves the offset from 1 to
// 2.
constexpr OperandAttribute relative8_offset2_kept[] = {{ATTR_RELATIVE, 2, -1, 0},
                                                       {ATTR_RANGE, -128, 127, 0},
                                                       {ATTR_DISP, 0, 0, 0},
                                                       {ATTR_KEEP, 0, 0, 0},
                                                       kAttributesEnd};
// For the long jumps 68 and 70. The range is signed, so a target can be at most about 32K away in
// either direction.
constexpr OperandAttribute relative16_offset2[] = {{ATTR_RELATIVE, 2, -1, 0},
                                                   {ATTR_RANGE, -32768, 32767, 0},
                                                   {ATTR_DISP, 0, 0, 0},
                                                   kAttributesEnd};
// For the target of a generic jump. Nothing is checked at this stage, since the target is only
// passed on as text; range and distance are matters of the sized jump that the expansion writes.
constexpr OperandAttribute any_value[] = {kAttributesEnd};

// ---------------------------------------------------------------------------------------
// Condition lists of the forms

// The slot holds a jump or call target.
constexpr ConditionRecord kFarTarget[] = {{COND_TAG_FAR, VAL_SLOT, 0, nullptr, 0, 0},
                                          {COND_TAG_END, 0, 0, nullptr, 0, 0}};
// LD NB,A.
constexpr ConditionRecord kLoadNbFromA[] = {{0, VAL_ALWAYS, 0, nullptr, 0, 0},
                                            {COND_TAG_END, 0, 0, nullptr, 0, 0}};
// LD NB,#unsigned8: the slot holds the loaded value.
constexpr ConditionRecord kLoadNbImmediate[] = {{0, VAL_SLOT, 0, nullptr, 0, 0},
                                                {COND_TAG_END, 0, 0, nullptr, 0, 0}};

// ---------------------------------------------------------------------------------------
// Hardware forms

// Fixed code bytes in address order (the first byte is the least significant of the code
// number), with the code size in bits.
struct FormCode {
  // One word is enough, as no form is longer than four bytes.
  const uint32_t *words;  // counted array {1, code number}
  // Taken from the number of bytes, since the number alone cannot show it: code<0x00> of form 25
  // and code<0x02, 0x00> of form 26 both end in zeros that count.
  int32_t bits;           // code size
};
// Takes up to four bytes. A fifth would be a shift by 32 bits, which is not a constant expression,
// so such a row does not compile.
template <uint8_t... Byte>
struct CodeBytes {
  // The bytes are written in the order they have in memory and packed with the first one lowest,
  // which is what the bit positions of the fields rely on.
  static constexpr uint32_t number() {
    const uint8_t bytes[] = {Byte...};
    uint32_t v = 0;
    // code<0xCF, 0x60, 0x00, 0x00> gives 000060CF, so code bit 8 is the lowest bit of the 60. The
    // cast comes before the shift because a byte is otherwise promoted to a signed int, which a
    // high byte shifted by 24 could overflow.
    for (size_t i = 0; i < sizeof...(Byte); i++) v |= uint32_t(bytes[i]) << (8 * i);
    return v;
  }
  // Static, so that the address kept in FormCode stays valid and the same bytes in two rows, as in
  // forms 90 and 91, share one array.
  static constexpr uint32_t words[2] = {1, number()};
};
// Operand bytes must be written out as 00 even though they add nothing to the number: they set the
// size. Form 42 is code<0xC0, 0x00, 0x00>, thus 24 bits, and its immediate goes into bits 8 to 23.
template <uint8_t... Byte>
constexpr FormCode code = {CodeBytes<Byte...>::words, int32_t(8 * sizeof...(Byte))};

// Elements of the longest pattern, its end not counted.
constexpr int kMostElements = 6;

// One hardware form: its number, its operand pattern from the mnemonic on (the end element
// is added), its code bytes, its cycle count, and for jumps, calls and NB loads the
// conditions and the operand slots the pattern fills.
struct HardwareRow {
  // Not copied into the finished template. It labels the row for the reader and lets
  // rows_in_number_order compare the label with the position.
  int number;
  // One place more than the longest pattern, so that an end element always fits behind it.
  PatternElement pattern[kMostElements + 1];
  FormCode code;
  // The count without the extra cycles of the matched word. Form 68 says 3, which is right for
  // JRL, while CARL adds 2 and takes 5.
  int cycles;
  // Null for plain instructions. JP HL (form 65) has none either, because its target is in a
  // register and no slot could hold it.
  const ConditionRecord *conditions;
  // Must agree with the stores in the pattern: 1 where a value is kept with kStoreInSlot0,
  // otherwise 0. LD NB,A has conditions but no slot, as the loaded value is not known from the
  // source.
  int slots;

  // The initializer_list allows rows of different length in one table. A row may have at most
  // kMostElements elements; a seventh would take the place reserved for the end.
  constexpr HardwareRow(int number, FormCode code, int cycles,
                        std::initializer_list<PatternElement> elements,
                        const ConditionRecord *conditions = nullptr, int slots = 0)
      : number(number),
        pattern{},
        code(code),
        cycles(cycles),
        conditions(conditions),
        slots(slots) {
    int i = 0;
    for (const PatternElement &e : elements) pattern[i++] = e;
    // Fills up the rest, the last place included. For NOP, element 0 is the literal and elements 1
    // to 6 are ends; for form 70, which uses all six, only the last place is left to fill.
    for (; i <= kMostElements; i++) pattern[i] = kEnd;
  }
};

// The rows: {number, code bytes, cycles, operand pattern[, conditions, slots]}. Kept out of
// the formatter so that each row starts with its number, code and cycles.
// clang-format off
constexpr HardwareRow kHardwareRows[E0R88_FORM_COUNT] = {
    {1, code<0xFF>, 2, {Literal("NOP")}},
    {2, code<0xDE>, 2, {Literal("PACK")}},
    {3, code<0xDF>, 2, {Literal("UPCK")}},
    {4, code<0xF8>, 4, {Literal("RET")}},
    {5, code<0xF9>, 5, {Literal("RETE")}},
    {6, code<0xFA>, 6, {Literal("RETS")}},
    {7, code<0xCE, 0xD9>, 13, {Literal("DIV")}},
    {8, code<0xCE, 0xD8>, 12, {Literal("MLT")}},
    {9, code<0xCE, 0xA8>, 3, {Literal("SEP")}},
    {10, code<0xCE, 0xAF>, 3, {Literal("SLP")}},
    {11, code<0xCE, 0xAE>, 3, {Literal("HALT")}},
    {12, code<0xF6>, 2, {Literal("SWAP A")}},
    {13, code<0xF7>, 3, {Literal("SWAP [HL]")}},
    {14, code<0xCE, 0x80>, 3,
     {OneOf(shift_mnemonics, Bits<4>::at<10>), Literal(" "), OneOf(a_or_b, Bits<1>::at<8>)}},
    {15, code<0xCE, 0x82, 0x00>, 5,
     {OneOf(shift_mnemonics, Bits<4>::at<10>), Literal(" [BR:"), Value(unsigned8, Bits<8>::at<16>),
      Literal("]")}},
    {16, code<0xCE, 0x83>, 4, {OneOf(shift_mnemonics, Bits<4>::at<10>), Literal(" [HL]")}},
    {17, code<0xA0>, 3,
     {OneOf(push_pop_push_slower, Bits<1>::at<3>), Literal(" "),
      OneOf(ba_hl_ix_iy, Bits<2>::at<0>)}},
    {18, code<0xA4>, 2, {OneOf(push_pop_push_slower, Bits<1>::at<3>), Literal(" BR")}},
    {19, code<0xA5>, 2, {OneOf(push_pop_push_slower, Bits<1>::at<3>), Literal(" EP")}},
    {20, code<0xA6>, 3, {OneOf(push_pop_push_slower, Bits<1>::at<3>), Literal(" IP")}},
    {21, code<0xA7>, 2, {OneOf(push_pop_push_slower, Bits<1>::at<3>), Literal(" SC")}},
    {22, code<0xCF, 0xB0>, 2,
     {OneOf(push_pop, Bits<1>::at<10>), Literal(" "), OneOf(a_b_l_h, Bits<2>::at<8>)}},
    {23, code<0xCF, 0xB9>, 14, {OneOf(push_pop_push_slower, Bits<1>::at<10>), Literal(" ALE")}},
    {24, code<0xCF, 0xB8>, 11, {OneOf(push_pop_push_slower, Bits<1>::at<10>), Literal(" ALL")}},
    {25, code<0x00>, 2,
     {OneOf(arithmetic, Bits<3>::at<3>), Literal(" A,"), OneOf(a_or_b, Bits<1>::at<0>)}},
    {26, code<0x02, 0x00>, 2,
     {OneOf(arithmetic, Bits<3>::at<3>), Literal(" A,#"), Value(immediate8, Bits<8>::at<8>)}},
    {27, code<0x04, 0x00>, 3,
     {OneOf(arithmetic, Bits<3>::at<3>), Literal(" A,[BR:"), Value(unsigned8, Bits<8>::at<8>),
      Literal("]")}},
    {28, code<0x05, 0x00, 0x00>, 4,
     {OneOf(arithmetic, Bits<3>::at<3>), Literal(" A,["), Value(address16, Bits<16>::at<8>),
      Literal("]")}},
    {29, code<0x03>, 2, {OneOf(arithmetic, Bits<3>::at<3>), Literal(" A,[HL]")}},
    {30, code<0x06>, 2,
     {OneOf(arithmetic, Bits<3>::at<3>), Literal(" A,["), OneOf(ix_or_iy, Bits<1>::at<0>),
      Literal("]")}},
    {31, code<0xCE, 0x00, 0x00>, 4,
     {OneOf(arithmetic, Bits<3>::at<11>), Literal(" A,["), OneOf(ix_or_iy, Bits<1>::at<8>),
      Value(displacement8, Bits<8>::at<16>), Literal("]")}},
    {32, code<0xCE, 0x02>, 4,
     {OneOf(arithmetic, Bits<3>::at<11>), Literal(" A,["), OneOf(ix_or_iy, Bits<1>::at<8>),
      Literal("+L]")}},
    {33, code<0xCE, 0x05, 0x00>, 5,
     {OneOf(arithmetic_cp_faster, Bits<3>::at<11>), Literal(" [HL],#"),
      Value(immediate8, Bits<8>::at<16>)}},
    {34, code<0xCE, 0x06>, 5,
     {OneOf(arithmetic_cp_faster, Bits<3>::at<11>), Literal(" [HL],["),
      OneOf(ix_or_iy, Bits<1>::at<8>), Literal("]")}},
    {35, code<0xCE, 0x04>, 4, {OneOf(arithmetic_cp_faster, Bits<3>::at<11>), Literal(" [HL],A")}},
    {36, code<0xCE, 0xB0, 0x00>, 3,
     {OneOf(logic, Bits<2>::at<10>), Literal(" "), OneOf(b_l_h, Bits<2>::at<8>), Literal(",#"),
      Value(immediate8, Bits<8>::at<16>)}},
    {37, code<0xD8, 0x00, 0x00>, 5,
     {OneOf(logic_cp_faster, Bits<2>::at<0>), Literal(" [BR:"), Value(unsigned8, Bits<8>::at<8>),
      Literal("],#"), Value(immediate8, Bits<8>::at<16>)}},
    {38, code<0x9C, 0x00>, 3,
     {OneOf(and_or_xor, Bits<2>::at<0>), Literal(" SC,#"), Value(unsigned8, Bits<8>::at<8>)}},
    {39, code<0xCE, 0xBF, 0x00>, 3, {Literal("CP BR,#"), Value(unsigned8, Bits<8>::at<16>)}},
    {40, code<0xCF, 0x00>, 4,
     {OneOf(arithmetic16, Bits<3>::at<10>), Literal(" "), OneOf(ba_or_hl, Bits<1>::at<13>),
      Literal(","), OneOf(ba_hl_ix_iy, Bits<2>::at<8>)}},
    {41, code<0xCF, 0x60, 0x00, 0x00>, 4,
     {OneOf(adc_sbc, Bits<1>::at<9>), Literal(" "), OneOf(ba_or_hl, Bits<1>::at<8>), Literal(",#"),
      Value(immediate16, Bits<16>::at<16>)}},
    {42, code<0xC0, 0x00, 0x00>, 3,
     {OneOf(add_sub_cp3, kSplitBits), Literal(" "), OneOf(ba_or_hl, Bits<1>::at<0>), Literal(",#"),
      Value(immediate16, Bits<16>::at<8>)}},
    {43, code<0xC2, 0x00, 0x00>, 3,
     {OneOf(add_sub_cp3, kSplitBits), Literal(" "), OneOf(ix_or_iy, Bits<1>::at<0>), Literal(",#"),
      Value(immediate16, Bits<16>::at<8>)}},
    {44, code<0xCF, 0x40>, 4,
     {OneOf(add_sub, Bits<1>::at<11>), Literal(" "), OneOf(ix_or_iy, Bits<1>::at<9>), Literal(","),
      OneOf(ba_or_hl, Bits<1>::at<8>)}},
    {45, code<0xCF, 0x44>, 4,
     {OneOf(add_sub_cp3, Bits<2>::at<11>), Literal(" SP,"), OneOf(ba_or_hl, Bits<1>::at<8>)}},
    {46, code<0xCF, 0x68, 0x00, 0x00>, 4,
     {OneOf(add_sub_cp2, Bits<2>::at<9>), Literal(" SP,#"), Value(immediate16, Bits<16>::at<16>)}},
    {47, code<0x80>, 2,
     {OneOf(inc_dec, Bits<1>::at<3>), Literal(" "), OneOf(a_b_l_h, Bits<2>::at<0>)}},
    {48, code<0x90>, 2,
     {OneOf(inc_dec, Bits<1>::at<3>), Literal(" "), OneOf(ba_hl_ix_iy, Bits<2>::at<0>)}},
    {49, code<0x84>, 2, {OneOf(inc_dec, Bits<1>::at<3>), Literal(" BR")}},
    {50, code<0x85, 0x00>, 4,
     {OneOf(inc_dec, Bits<1>::at<3>), Literal(" [BR:"), Value(unsigned8, Bits<8>::at<8>),
      Literal("]")}},
    {51, code<0x86>, 3, {OneOf(inc_dec, Bits<1>::at<3>), Literal(" [HL]")}},
    {52, code<0x87>, 2, {OneOf(inc_dec, Bits<1>::at<3>), Literal(" SP")}},
    {53, code<0x94>, 2, {Literal("BIT A,B")}},
    {54, code<0x96, 0x00>, 2,
     {Literal("BIT "), OneOf(a_or_b, Bits<1>::at<0>), Literal(",#"),
      Value(immediate8, Bits<8>::at<8>)}},
    {55, code<0xDC, 0x00, 0x00>, 4,
     {Literal("BIT [BR:"), Value(unsigned8, Bits<8>::at<8>), Literal("],#"),
      Value(immediate8, Bits<8>::at<16>)}},
    {56, code<0x95, 0x00>, 3, {Literal("BIT [HL],#"), Value(immediate8, Bits<8>::at<8>)}},
    {57, code<0xCE, 0xA4>, 3, {Literal("NEG "), OneOf(a_or_b, Bits<1>::at<8>)}},
    {58, code<0xCE, 0xA6, 0x00>, 5,
     {Literal("NEG [BR:"), Value(unsigned8, Bits<8>::at<16>), Literal("]")}},
    {59, code<0xCE, 0xA7>, 4, {Literal("NEG [HL]")}},
    {60, code<0xCC>, 2, {Literal("EX A,B")}},
    {61, code<0xCD>, 3, {Literal("EX A,[HL]")}},
    {62, code<0xC8>, 3, {Literal("EX BA,"), OneOf(hl_ix_iy_sp, Bits<2>::at<0>)}},
    {63, code<0xFC, 0x00>, 7, {Literal("INT ["), Value(unsigned8, Bits<8>::at<8>), Literal("]")}},
    {64, code<0xF5, 0x00>, 4,
     {Literal("DJR NZ,"), Value(relative8_offset1, Bits<8>::at<8>, &kStoreInSlot0)}, kFarTarget, 1},
    {65, code<0xF4>, 2, {Literal("JP HL")}},
    {66, code<0xFD, 0x00>, 4,
     {Literal("JP ["), Value(unsigned8, Bits<8>::at<8>, &kStoreInSlot0),
      Literal("]")}, kFarTarget, 1},
    {67, code<0xFB, 0x00, 0x00>, 7,
     {Literal("CALL ["), Value(unsigned16, Bits<16>::at<8>, &kStoreInSlot0),
      Literal("]")}, kFarTarget, 1},
    {68, code<0xF2, 0x00, 0x00>, 3,
     {OneOf(car_jr, Bits<1>::at<0>), kNoBlank, Literal("L "),
      Value(relative16_offset2, Bits<16>::at<8>, &kStoreInSlot0)}, kFarTarget, 1},
    {69, code<0xF0, 0x00>, 2,
     {OneOf(car_jr, Bits<1>::at<0>), kNoBlank, Literal("S "),
      Value(relative8_offset1_kept, Bits<8>::at<8>, &kStoreInSlot0)}, kFarTarget, 1},
    {70, code<0xE8, 0x00, 0x00>, 3,
     {OneOf(car_jr, Bits<1>::at<2>), kNoBlank, Literal("L "), OneOf(conditions, Bits<2>::at<0>),
      Literal(","), Value(relative16_offset2, Bits<16>::at<8>, &kStoreInSlot0)}, kFarTarget, 1},
    {71, code<0xE0, 0x00>, 2,
     {OneOf(car_jr, Bits<1>::at<2>), kNoBlank, Literal("S "), OneOf(conditions, Bits<2>::at<0>),
      Literal(","), Value(relative8_offset1_kept, Bits<8>::at<8>, &kStoreInSlot0)}, kFarTarget, 1},
    {72, code<0xCE, 0xE0, 0x00>, 3,
     {OneOf(jr_car, Bits<1>::at<12>), kNoBlank, Literal("S "),
      OneOf(extended_conditions, Bits<4>::at<8>), Literal(","),
      Value(relative8_offset2_kept, Bits<8>::at<16>, &kStoreInSlot0)}, kFarTarget, 1},
    {73, code<0x40>, 1,
     {Literal("LD "), OneOf(a_b_l_h, Bits<2>::at<3>), Literal(","),
      OneOf(a_b_l_h, Bits<2>::at<0>)}},
    {74, code<0xCF, 0xE0>, 2,
     {Literal("LD "), OneOf(ba_hl_ix_iy, Bits<2>::at<10>), Literal(","),
      OneOf(ba_hl_ix_iy, Bits<2>::at<8>)}},
    {75, code<0xB0, 0x00>, 2,
     {Literal("LD "), OneOf(a_b_l_h, Bits<2>::at<0>), Literal(",#"),
      Value(immediate8, Bits<8>::at<8>)}},
    {76, code<0xB4, 0x00>, 2, {Literal("LD BR,#"), Value(immediate8, Bits<8>::at<8>)}},
    {77, code<0x9F, 0x00>, 3, {Literal("LD SC,#"), Value(immediate8, Bits<8>::at<8>)}},
    {78, code<0xB6, 0x00>, 3,
     {Literal("LD ["), OneOf(ix_or_iy, Bits<1>::at<0>), Literal("],#"),
      Value(immediate8, Bits<8>::at<8>)}},
    {79, code<0xB5, 0x00>, 3, {Literal("LD [HL],#"), Value(immediate8, Bits<8>::at<8>)}},
    {80, code<0xCF, 0xC0>, 2,
     {Literal("LD "), OneOf(ba_hl_ix_iy, Bits<2>::at<8>), Literal(",[HL]")}},
    {81, code<0xCF, 0xD0>, 2,
     {Literal("LD "), OneOf(ba_hl_ix_iy, Bits<2>::at<8>), Literal(",["),
      OneOf(ix_or_iy, Bits<1>::at<11>), Literal("]")}},
    {82, code<0xCF, 0xC4>, 2, {Literal("LD [HL],"), OneOf(ba_hl_ix_iy, Bits<2>::at<8>)}},
    {83, code<0xCF, 0xD4>, 5,
     {Literal("LD ["), OneOf(ix_or_iy, Bits<1>::at<11>), Literal("],"),
      OneOf(ba_hl_ix_iy, Bits<2>::at<8>)}},
    {84, code<0xC6, 0x00, 0x00>, 3,
     {Literal("LD "), OneOf(ix_or_iy, Bits<1>::at<0>), Literal(",#"),
      Value(address16, Bits<16>::at<8>)}},
    {85, code<0xC4, 0x00, 0x00>, 3,
     {Literal("LD "), OneOf(ba_or_hl, Bits<1>::at<0>), Literal(",#"),
      Value(address16, Bits<16>::at<8>)}},
    {86, code<0xB8, 0x00, 0x00>, 5,
     {Literal("LD "), OneOf(ba_hl_ix_iy, Bits<2>::at<0>), Literal(",["),
      Value(address16, Bits<16>::at<8>), Literal("]")}},
    {87, code<0xCE, 0xC0>, 2, {Literal("LD A,"), OneOf(br_or_sc, Bits<1>::at<8>)}},
    {88, code<0xCE, 0xC2>, 2,
     {Literal("LD "), OneOf(br_or_sc_sc_slower, Bits<1>::at<8>), Literal(",A")}},
    {89, code<0xCE, 0xC8>, 2, {Literal("LD A,"), OneOf(page_registers, Bits<2>::at<8>)}},
    {90, code<0xCE, 0xCC>, 2,
     {Literal("LD "), OneOf(page_registers_but_nb, Bits<2>::at<8>), Literal(",A")}},
    {91, code<0xCE, 0xCC>, 3, {Literal("LD NB,A")}, kLoadNbFromA},
    {92, code<0x44>, 2,
     {Literal("LD "), OneOf(a_b_l_h, Bits<2>::at<3>), Literal(",["),
      OneOf(hl_ix_iy_pointers, Bits<2>::at<0>), Literal("]")}},
    {93, code<0x6C>, 3,
     {Literal("LD [HL],["), OneOf(hl_ix_iy_pointers, Bits<2>::at<0>), Literal("]")}},
    {94, code<0x64>, 3,
     {Literal("LD ["), OneOf(ix_or_iy, Bits<1>::at<4>), Literal("],["),
      OneOf(hl_ix_iy_pointers, Bits<2>::at<0>), Literal("]")}},
    {95, code<0x68>, 2, {Literal("LD [HL],"), OneOf(a_b_l_h, Bits<2>::at<0>)}},
    {96, code<0x60>, 2,
     {Literal("LD ["), OneOf(ix_or_iy, Bits<1>::at<4>), Literal("],"),
      OneOf(a_b_l_h, Bits<2>::at<0>)}},
    {97, code<0xCE, 0xC4, 0x00>, 3,
     {Literal("LD "), OneOf(page_registers_but_nb, Bits<2>::at<8>), Literal(",#"),
      Value(unsigned8, Bits<8>::at<16>)}},
    {98, code<0xCE, 0xC4, 0x00>, 4,
     {Literal("LD NB,#"), Value(unsigned8, Bits<8>::at<16>, &kStoreInSlot0)}, kLoadNbImmediate, 1},
    {99, code<0xCF, 0xF8>, 2, {Literal("LD BA,"), OneOf(sp_or_pc, Bits<1>::at<8>)}},
    {100, code<0xCF, 0xF4>, 2, {Literal("LD HL,"), OneOf(sp_or_pc, Bits<1>::at<8>)}},
    {101, code<0xCF, 0xFA>, 2, {Literal("LD "), OneOf(ix_or_iy, Bits<1>::at<10>), Literal(",SP")}},
    {102, code<0xCE, 0x44, 0x00>, 4,
     {Literal("LD ["), OneOf(ix_or_iy, Bits<1>::at<8>), Value(displacement8, Bits<8>::at<16>),
      Literal("],"), OneOf(a_b_l_h, Bits<2>::at<11>)}},
    {103, code<0xCE, 0x40, 0x00>, 4,
     {Literal("LD "), OneOf(a_b_l_h, Bits<2>::at<11>), Literal(",["),
      OneOf(ix_or_iy, Bits<1>::at<8>), Value(displacement8, Bits<8>::at<16>), Literal("]")}},
    {104, code<0xCE, 0x68, 0x00>, 2,
     {Literal("LD ["), OneOf(ix_or_iy, Bits<1>::at<12>), Literal("],["),
      OneOf(ix_or_iy, Bits<1>::at<8>), Value(displacement8, Bits<8>::at<16>), Literal("]")}},
    {105, code<0xCE, 0x60, 0x00>, 5,
     {Literal("LD [HL],["), OneOf(ix_or_iy, Bits<1>::at<8>), Value(displacement8, Bits<8>::at<16>),
      Literal("]")}},
    {106, code<0xCE, 0x46>, 4,
     {Literal("LD ["), OneOf(ix_or_iy, Bits<1>::at<8>), Literal("+L],"),
      OneOf(a_b_l_h, Bits<2>::at<11>)}},
    {107, code<0xCE, 0x42>, 4,
     {Literal("LD "), OneOf(a_b_l_h, Bits<2>::at<11>), Literal(",["),
      OneOf(ix_or_iy, Bits<1>::at<8>), Literal("+L]")}},
    {108, code<0xCE, 0x62>, 5,
     {Literal("LD [HL],["), OneOf(ix_or_iy, Bits<1>::at<8>), Literal("+L]")}},
    {109, code<0xCE, 0x6A>, 5,
     {Literal("LD ["), OneOf(ix_or_iy, Bits<1>::at<12>), Literal("],["),
      OneOf(ix_or_iy, Bits<1>::at<8>), Literal("+L]")}},
    {110, code<0xCE, 0xD4, 0x00, 0x00>, 5,
     {Literal("LD ["), Value(address16, Bits<16>::at<16>), Literal("],"),
      OneOf(a_b_l_h, Bits<2>::at<8>)}},
    {111, code<0xCE, 0xD0, 0x00, 0x00>, 5,
     {Literal("LD "), OneOf(a_b_l_h, Bits<2>::at<8>), Literal(",["),
      Value(address16, Bits<16>::at<16>), Literal("]")}},
    {112, code<0xBC, 0x00, 0x00>, 5,
     {Literal("LD ["), Value(address16, Bits<16>::at<8>), Literal("],"),
      OneOf(ba_hl_ix_iy, Bits<2>::at<0>)}},
    {113, code<0xCF, 0x7C, 0x00, 0x00>, 6,
     {Literal("LD ["), Value(address16, Bits<16>::at<16>), Literal("],SP")}},
    {114, code<0xCF, 0xF0>, 2, {Literal("LD SP,"), OneOf(ba_hl_ix_iy, Bits<2>::at<8>)}},
    {115, code<0xCF, 0x6E, 0x00, 0x00>, 4,
     {Literal("LD SP,#"), Value(address16, Bits<16>::at<16>)}},
    {116, code<0xCF, 0x78, 0x00, 0x00>, 6,
     {Literal("LD SP,["), Value(address16, Bits<16>::at<16>), Literal("]")}},
    {117, code<0xCF, 0x74, 0x00>, 6,
     {Literal("LD [SP"), Value(displacement8, Bits<8>::at<16>), Literal("],"),
      OneOf(ba_hl_ix_iy, Bits<2>::at<8>)}},
    {118, code<0xCF, 0x70, 0x00>, 6,
     {Literal("LD "), OneOf(ba_hl_ix_iy, Bits<2>::at<8>), Literal(",[SP"),
      Value(displacement8, Bits<8>::at<16>), Literal("]")}},
    {119, code<0xCF, 0x74, 0x00>, 6, {Literal("LD [SP],"), OneOf(ba_hl_ix_iy, Bits<2>::at<8>)}},
    {120, code<0xCF, 0x70, 0x00>, 6,
     {Literal("LD "), OneOf(ba_hl_ix_iy, Bits<2>::at<8>), Literal(",[SP]")}},
    {121, code<0x78, 0x00>, 3,
     {Literal("LD [BR:"), Value(unsigned8, Bits<8>::at<8>), Literal("],"),
      OneOf(a_b_l_h, Bits<2>::at<0>)}},
    {122, code<0x7E, 0x00>, 4,
     {Literal("LD [BR:"), Value(unsigned8, Bits<8>::at<8>), Literal("],["),
      OneOf(ix_or_iy, Bits<1>::at<0>), Literal("]")}},
    {123, code<0x7D, 0x00>, 4,
     {Literal("LD [BR:"), Value(unsigned8, Bits<8>::at<8>), Literal("],[HL]")}},
    {124, code<0xDD, 0x00, 0x00>, 4,
     {Literal("LD [BR:"), Value(unsigned8, Bits<8>::at<8>), Literal("],#"),
      Value(immediate8, Bits<8>::at<16>)}},
    {125, code<0x44, 0x00>, 3,
     {Literal("LD "), OneOf(a_b_l_h, Bits<2>::at<3>), Literal(",[BR:"),
      Value(unsigned8, Bits<8>::at<8>), Literal("]")}},
    {126, code<0x64, 0x00>, 4,
     {Literal("LD ["), OneOf(ix_or_iy, Bits<1>::at<4>), Literal("],[BR:"),
      Value(unsigned8, Bits<8>::at<8>), Literal("]")}},
    {127, code<0x6C, 0x00>, 4,
     {Literal("LD [HL],[BR:"), Value(unsigned8, Bits<8>::at<8>), Literal("]")}},
};
// clang-format on

constexpr bool rows_in_number_order() {
  // Forms are looked up by position, so form n must be row n-1; an inserted or swapped row would
  // otherwise give mnemonics the wrong instructions without notice. The size of the table is
  // guarded too: a missing row cannot be default-constructed and fails to compile.
  for (int i = 0; i < E0R88_FORM_COUNT; i++)
    if (kHardwareRows[i].number != i + 1) return false;
  return true;
}
// Checked while compiling, so a misplaced row stops the build and costs nothing at run time.
static_assert(rows_in_number_order(), "hardware rows out of number order");

// Turns the compact rows into the templates that the matcher works with, entirely at compile time.
// Members that are the same for all hardware forms are filled in here and not repeated in the
// rows.
constexpr std::array<InsnTemplate, E0R88_FORM_COUNT> hardware_forms() {
  // The braces are needed: a constexpr function of older language standards may not leave a
  // variable uninitialised.
  std::array<InsnTemplate, E0R88_FORM_COUNT> forms{};
  for (int i = 0; i < E0R88_FORM_COUNT; i++) {
    // By reference, not by copy: the template keeps a pointer to the pattern inside the row, and
    // that must point into the static table, not into a local variable.
    const HardwareRow &row = kHardwareRows[i];
    // The order is that of the members of InsnTemplate. The code size and words come from
    // FormCode, and each hardware form gets the action that does nothing, so none of them changes
    // its slots.
    forms[i] = {row.pattern,
                row.code.bits,
                row.code.words,
                row.slots,
                e0r88_action_none,
                row.conditions,
                int16_t(row.cycles),
                0,
                -1};
  }
  return forms;
}

}  // namespace

// Stands in where a template wants an action but there is nothing to do; the slots are left as
// they are. The cast only keeps the compiler from warning about the unused parameter.
void e0r88_action_none(EXPR_N **slots) { (void)slots; }

// Being constexpr, the array is complete before any code runs, so the mnemonic lists below can
// hold the addresses of its elements without depending on the order of initialisation.
constexpr std::array<InsnTemplate, E0R88_FORM_COUNT> e0r88_forms = hardware_forms();

// Takes the form number as used in the rows and comments, counted from 1. The result points into
// the constant table and is not to be freed.
const InsnTemplate *e0r88_form(int n) {
  // Zero, negative numbers and numbers past the last form give null, so a caller that computes a
  // number has to check the result.
  if (n < 1 || n > E0R88_FORM_COUNT) return nullptr;
  // Number 98, LD NB,#, is element 97; rows_in_number_order makes this shift by one reliable.
  return &e0r88_forms[n - 1];
}

namespace {

// ---------------------------------------------------------------------------------------
// Generic forms

constexpr PatternElement generic_jump[] = {OneOf(car_jr, nullptr, 0), Literal(" "),
                                           Value(any_value, nullptr, nullptr, 1), kEnd};
// The text slots are the interface to the expansion: 0 holds the mnemonic, 1 the condition and 2
// the target. SizedJump::conditional reads exactly these, so the numbers must be changed in both
// places.
constexpr PatternElement generic_condition_jump[] = {OneOf(car_jr, nullptr, 0),
                                                     Literal(" "),
                                                     OneOf(generic_conditions, nullptr, 1),
                                                     Literal(","),
                                                     Value(any_value, nullptr, nullptr, 2),
                                                     kEnd};
// As the pattern before, with one slot more: the condition word itself goes to slot 1 and its
// opposite to slot 3. For JR LT,far that is "LT" in slot 1 and "GE" in slot 3. Both are kept since
// the short expansion uses the first and the long one the second.
constexpr PatternElement generic_extended_jump[] = {
    OneOf(jr_car, nullptr, 0),
    Literal(" "),
    OneOf(generic_extended_conditions, nullptr, 1, &kStoreInSlot3),
    Literal(","),
    Value(any_value, nullptr, nullptr, 2),
    kEnd};

// Stands for whatever the matched operand left in slot n, so the number must be one that the
// pattern of the same generic form fills.
constexpr ExpansionPiece SlotPiece(int n) { return {VAL_SLOT, n, nullptr}; }
// The character travels in the integer member, where SlotPiece keeps its slot number; the kind
// tells them apart.
constexpr ExpansionPiece CharacterPiece(char c) { return {VAL_CHAR, c, nullptr}; }
// Only the pointer is kept, so the text must be static, as string literals and SizedJump::size
// are.
constexpr ExpansionPiece TextPiece(const char *t) { return {VAL_STRING, 0, t}; }
// A kind of 0 closes the piece list, which carries no length.
constexpr ExpansionPiece kPiecesEnd = {0, 0, nullptr};

// The expansions into a sized jump (the size letter after the mnemonic of slot 0): to
// the target of slot 1, or on the condition of slot 1 to the target of slot 2.
template <char Size>
struct SizedJump {
  // The size letter as a static string, since a template parameter of type char has no address
  // that a TextPiece could point to.
  static constexpr char size[] = {Size, '\0'};
  // JR loop becomes a line with JRS or JRL, a tab and loop. The letter follows slot 0 directly,
  // without a blank, because the sized forms do not accept one there. The line feed ends the line,
  // so the text can be assembled as ordinary source.
  static constexpr ExpansionPiece plain[] = {
      CharacterPiece('\t'), SlotPiece(0),         TextPiece(size), CharacterPiece('\t'),
      SlotPiece(1),         CharacterPiece('\n'), kPiecesEnd};
  // JR NZ,loop becomes JRS NZ, loop or JRL NZ, loop. Also used for the short version of the
  // extended conditions, whose slots 0 to 2 have the same meaning.
  static constexpr ExpansionPiece conditional[] = {
      CharacterPiece('\t'), SlotPiece(0),         TextPiece(size),
      CharacterPiece('\t'), SlotPiece(1),         TextPiece(", "),
      SlotPiece(2),         CharacterPiece('\n'), kPiecesEnd};
};
using ShortJump = SizedJump<'S'>;
using LongJump = SizedJump<'L'>;
// A short branch over a long jump on the opposite condition.
constexpr ExpansionPiece branch_over_long_jump[] = {
    CharacterPiece('\t'), TextPiece("JRS"),     CharacterPiece('\t'),
    SlotPiece(3),         TextPiece(", ~0"),    CharacterPiece('\n'),
    CharacterPiece('\t'), SlotPiece(0),         TextPiece("L"),
    CharacterPiece('\t'), SlotPiece(2),         CharacterPiece('\n'),
    TextPiece("~0:"),     CharacterPiece('\n'), kPiecesEnd};

// Marked by the null piece list, as its numbers alone prove nothing about an entry.
constexpr ExpansionEntry kExpansionsEnd = {0, 0, 0, nullptr};
// Both entries have the kind VAL_ALWAYS, so the order is all that ranks them: first the short jump
// of two bytes (form 69), then the long one of three (form 68). Keep the shorter expansion first.
constexpr ExpansionEntry generic_jump_expansions[] = {
    {VAL_ALWAYS, 0, 0, ShortJump::plain}, {VAL_ALWAYS, 0, 0, LongJump::plain}, kExpansionsEnd};
// The same two sizes on a condition: form 71 with two bytes, then form 70 with three.
constexpr ExpansionEntry generic_condition_jump_expansions[] = {
    {VAL_ALWAYS, 0, 0, ShortJump::conditional},
    {VAL_ALWAYS, 0, 0, LongJump::conditional},
    kExpansionsEnd};
// Extended conditions have no long jump, so the second entry reverses the test. JR LT,far becomes
// JRS GE, ~0, then JRL far, then the label ~0: when LT does not hold, the short branch skips the
// long jump. That costs six bytes against three for the short version. For CAR the middle line is
// CARL, while the skipping branch stays JRS.
constexpr ExpansionEntry generic_extended_jump_expansions[] = {
    {VAL_ALWAYS, 0, 0, ShortJump::conditional},
    {VAL_ALWAYS, 0, 0, branch_over_long_jump},
    kExpansionsEnd};

}  // namespace

// The number after the pattern is the count of slots and must cover the highest one used: the
// extended jump fills slots 0 to 3 and so needs 4. The order of the three matters to generic_forms
// below, which points to them by index.
const GenericTemplate e0r88_generic_forms[E0R88_GENERIC_COUNT] = {
    {generic_jump, 2, nullptr, generic_jump_expansions, nullptr},
    {generic_condition_jump, 3, nullptr, generic_condition_jump_expansions, nullptr},
    {generic_extended_jump, 4, e0r88_action_none, generic_extended_jump_expansions, nullptr},
};

namespace {

// ---------------------------------------------------------------------------------------
// Mnemonic table

constexpr FormEntry kFormsEnd = {FORM_END, nullptr, nullptr};

// The list of the hardware forms numbered Number, in the order tried.
template <int... Number>
struct HardwareForms {
  // The pack turns each form number into one entry that points into e0r88_forms, and the end entry
  // follows. The order of the numbers in the template arguments is the order in which the forms
  // are tried.
  static constexpr FormEntry list[] = {{FORM_HARDWARE, &e0r88_forms[Number - 1], nullptr}...,
                                       kFormsEnd};
};

// ADC and SBC.
constexpr const FormEntry *carry_forms =
    HardwareForms<25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 40, 41>::list;
// For ADD and SUB. Immediates for BA and HL are in form 42 here, so form 41 of ADC and SBC is
// absent; forms 43 to 46 add the index registers and SP, which ADC and SBC cannot change.
constexpr const FormEntry *add_forms =
    HardwareForms<25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 40, 42, 43, 44, 45, 46>::list;
// For AND, OR and XOR: the common 8-bit forms, then those with an immediate for B, L, H, [BR:n]
// and SC. CP shares most of these but has a list of its own, as it does not work on SC.
constexpr const FormEntry *logic_forms =
    HardwareForms<25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38>::list;
constexpr const FormEntry *bit_forms = HardwareForms<53, 54, 55, 56>::list;
// CALL exists only with an address in memory, CALL [nn]. Direct calls are written with CAR, CARS
// or CARL.
constexpr const FormEntry *call_forms = HardwareForms<67>::list;
// For CAR and JR without a size letter. They match no hardware form: the line is rewritten to a
// sized jump, which then goes through long_forms or short_forms. Plain, simple condition and
// extended condition are told apart by their patterns.
constexpr FormEntry generic_forms[] = {{FORM_GENERIC, nullptr, &e0r88_generic_forms[0]},
                                       {FORM_GENERIC, nullptr, &e0r88_generic_forms[1]},
                                       {FORM_GENERIC, nullptr, &e0r88_generic_forms[2]},
                                       kFormsEnd};
// Has no counterpart to form 72, and this is why the generic extended jump needs its expansion
// into two instructions.
constexpr const FormEntry *long_forms = HardwareForms<68, 70>::list;
// Form 71 comes before form 72, so the conditions C, NC, Z and NZ get the code of two bytes and
// only the extended ones go on to the code of three.
constexpr const FormEntry *short_forms = HardwareForms<69, 71, 72>::list;
// Mixes both families: forms 25 to 35, 40, 42, 43, 45 and 46 from the arithmetic, 36 and 37 from
// the logic group, and CP BR,# (39) for itself. Its number differs from list to list, so which
// form matches also decides how CP is coded.
constexpr const FormEntry *cp_forms =
    HardwareForms<25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39, 40, 42, 43, 45, 46>::list;
// Shared by nine mnemonics, CPL among them. The first element of each form matches the mnemonic
// again and supplies its code: RL B is CE 80 with 4 in bit 10 and B in bit 8, thus CE 91.
constexpr const FormEntry *shift_forms = HardwareForms<14, 15, 16>::list;
// Shared by INC and DEC; the register, memory and SP forms differ in the base byte and have the
// same bit for the direction.
constexpr const FormEntry *inc_dec_forms = HardwareForms<47, 48, 49, 50, 51, 52>::list;
constexpr const FormEntry *div_forms = HardwareForms<7>::list;
constexpr const FormEntry *djr_forms = HardwareForms<64>::list;
// The word A or BA in the literal is part of the pattern, so the 8-bit and 16-bit exchanges
// separate by themselves.
constexpr const FormEntry *ex_forms = HardwareForms<60, 61, 62>::list;
constexpr const FormEntry *halt_forms = HardwareForms<11>::list;
constexpr const FormEntry *int_forms = HardwareForms<63>::list;
// Only the indirect jumps through HL or a vector. Of these, form 66 passes its operand on as a
// target and form 65 has none to pass.
constexpr const FormEntry *jp_forms = HardwareForms<65, 66>::list;
// Several neighbours share a code. LD [SP],BA (119) is the same CF 74 00 as LD [SP+0],BA (117),
// written without a displacement. Loads of NB are split off (91 beside 90, 98 beside 97) with the
// code they would have had anyway, NB being 0 in the field, so that they can carry the conditions
// that mark them as page loads.
constexpr const FormEntry *ld_forms =
    HardwareForms<73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92,
                  93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
                  111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
                  127>::list;
constexpr const FormEntry *mlt_forms = HardwareForms<8>::list;
constexpr const FormEntry *neg_forms = HardwareForms<57, 58, 59>::list;
constexpr const FormEntry *nop_forms = HardwareForms<1>::list;
constexpr const FormEntry *pack_forms = HardwareForms<2>::list;
// Shared by PUSH and POP. Single registers and the multiple ones ALE and ALL begin with CF, the
// others are one byte long.
constexpr const FormEntry *push_pop_forms = HardwareForms<17, 18, 19, 20, 21, 22, 23, 24>::list;
constexpr const FormEntry *ret_forms = HardwareForms<4>::list;
constexpr const FormEntry *rete_forms = HardwareForms<5>::list;
constexpr const FormEntry *rets_forms = HardwareForms<6>::list;
constexpr const FormEntry *sep_forms = HardwareForms<9>::list;
constexpr const FormEntry *slp_forms = HardwareForms<10>::list;
// The operand is part of the literal text, so SWAP has two fixed codes and no field; SWAP B would
// match neither.
constexpr const FormEntry *swap_forms = HardwareForms<12, 13>::list;
constexpr const FormEntry *upck_forms = HardwareForms<3>::list;

// A row of the mnemonic table: the mnemonic, its length and its forms in the order tried.
constexpr MnemonicEntry Mnemonic(const char *text, const FormEntry *forms) {
  // The length is worked out from the text while compiling, so it cannot get out of step with the
  // mnemonic; the cast matches the 32-bit member.
  return {text, int32_t(std::string_view(text).size()), forms};
}

// The rows are in alphabetical order, with a shorter word before the longer ones it begins, such
// as CAR, CARL, CARS. Put a new mnemonic in its place and raise E0R88_MNEMONIC_COUNT with it.
// Sharing a list is possible because the forms test the mnemonic again: ADC can be offered form 40
// without being taken for CP.
constexpr MnemonicEntry kMnemonicRows[E0R88_MNEMONIC_COUNT] = {
    Mnemonic("ADC", carry_forms),     Mnemonic("ADD", add_forms),
    Mnemonic("AND", logic_forms),     Mnemonic("BIT", bit_forms),
    Mnemonic("CALL", call_forms),     Mnemonic("CAR", generic_forms),
    Mnemonic("CARL", long_forms),     Mnemonic("CARS", short_forms),
    Mnemonic("CP", cp_forms),         Mnemonic("CPL", shift_forms),
    Mnemonic("DEC", inc_dec_forms),   Mnemonic("DIV", div_forms),
    Mnemonic("DJR", djr_forms),       Mnemonic("EX", ex_forms),
    Mnemonic("HALT", halt_forms),     Mnemonic("INC", inc_dec_forms),
    Mnemonic("INT", int_forms),       Mnemonic("JP", jp_forms),
    Mnemonic("JR", generic_forms),    Mnemonic("JRL", long_forms),
    Mnemonic("JRS", short_forms),     Mnemonic("LD", ld_forms),
    Mnemonic("MLT", mlt_forms),       Mnemonic("NEG", neg_forms),
    Mnemonic("NOP", nop_forms),       Mnemonic("OR", logic_forms),
    Mnemonic("PACK", pack_forms),     Mnemonic("POP", push_pop_forms),
    Mnemonic("PUSH", push_pop_forms), Mnemonic("RET", ret_forms),
    Mnemonic("RETE", rete_forms),     Mnemonic("RETS", rets_forms),
    Mnemonic("RL", shift_forms),      Mnemonic("RLC", shift_forms),
    Mnemonic("RR", shift_forms),      Mnemonic("RRC", shift_forms),
    Mnemonic("SBC", carry_forms),     Mnemonic("SEP", sep_forms),
    Mnemonic("SLA", shift_forms),     Mnemonic("SLL", shift_forms),
    Mnemonic("SLP", slp_forms),       Mnemonic("SRA", shift_forms),
    Mnemonic("SRL", shift_forms),     Mnemonic("SUB", add_forms),
    Mnemonic("SWAP", swap_forms),     Mnemonic("UPCK", upck_forms),
    Mnemonic("XOR", logic_forms),
};

}  // namespace

// The way from a mnemonic to its forms for code outside this source: the rows, form lists and
// patterns have internal linkage and are reached through these pointers. They are all static
// constants, so the table can be kept and shared freely.
const MnemonicTable e0r88_mnemonic_table = {E0R88_MNEMONIC_COUNT, kMnemonicRows};
