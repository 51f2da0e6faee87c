// The E0R88 instruction tables as constant data (see e0r88_tables.h).
#include "e0r88_tables.h"

#include <cstddef>

namespace {

// ---------------------------------------------------------------------------------------
// Building blocks

// The value constraint of every E0R88 field: none.
constexpr uint32_t kNoConstraint[] = {0};

// Fixed code bytes in address order as a counted array {1, code number}.
template <uint8_t... B>
struct Code {
  static constexpr uint32_t pack() {
    const uint8_t bytes[] = {B...};
    uint32_t v = 0;
    for (size_t i = 0; i < sizeof...(B); i++) v |= uint32_t(bytes[i]) << (8 * i);
    return v;
  }
  static constexpr uint32_t words[2] = {1, pack()};
};

// A field of width W taking value bits 0.. into the code from bit D.
template <int W, int D>
struct F {
  static constexpr FieldDescriptor desc[1] = {{uint8_t(W), 0, uint8_t(D)}};
  static constexpr FieldEncoding enc = {kNoConstraint, 1, desc};
};

// Form 42/43: value bit 1 to code bit 2, value bit 0 to code bit 4.
constexpr FieldDescriptor kSplitDesc[2] = {{1, 1, 2}, {1, 0, 4}};
constexpr FieldEncoding kSplit = {kNoConstraint, 2, kSplitDesc};

// Store descriptor: the value goes to slot 0 / slot 3.
constexpr StoreDescriptor kSlot0 = {VAL_SLOT, 0};
constexpr StoreDescriptor kSlot3 = {VAL_SLOT, 3};

constexpr PatternElement L(const char *text) {
  return {PAT_LITERAL, text, nullptr, nullptr, nullptr, nullptr, 1, -1, nullptr, nullptr, nullptr};
}
constexpr PatternElement W(const WordEntry *words, const FieldEncoding *field = nullptr,
                           int text_slot = -1, const StoreDescriptor *store = nullptr) {
  return {PAT_WORD, nullptr, words, nullptr, nullptr, nullptr, 1, text_slot, field, store, nullptr};
}
constexpr PatternElement V(const OperandAttribute *attrs, const FieldEncoding *field,
                           const StoreDescriptor *store = nullptr, int text_slot = -1) {
  return {PAT_EXPR, nullptr, nullptr, attrs, nullptr, nullptr, 1, text_slot, field, store, nullptr};
}
constexpr PatternElement kNoBlank = {PAT_NOBLANK, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     0,           -1,      nullptr, nullptr, nullptr};
constexpr PatternElement kEnd = {PAT_END, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 0,       -1,      nullptr, nullptr, nullptr};

// A word with a field value and a cycle delta.
constexpr WordEntry Wd(const char *text, int value, int cycles = 0) {
  return {WORD_WORD, text, VAL_NUMBER, value, 0, 0, nullptr, 0, int16_t(cycles), 0, -1, nullptr};
}
// Words of the generic forms' condition lists: no field value; the cx words carry the
// opposite condition as a string or a single character.
constexpr WordEntry Wc(const char *text) {
  return {WORD_WORD, text, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr};
}
constexpr WordEntry Ws(const char *text, const char *opposite) {
  return {WORD_WORD, text, 0, 0, VAL_STRING, 0, opposite, 0, 0, 0, -1, nullptr};
}
constexpr WordEntry Wch(const char *text, char opposite) {
  return {WORD_WORD, text, 0, 0, VAL_CHAR, opposite, nullptr, 0, 0, 0, -1, nullptr};
}
constexpr WordEntry E(const char *text) {
  return {WORD_ERROR, text, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr};
}
constexpr WordEntry kWEnd = {WORD_END, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr};

// ---------------------------------------------------------------------------------------
// Operand word lists

constexpr WordEntry r_[] = {E("expected A or B register"), Wd("A", 0), Wd("B", 1), kWEnd};
constexpr WordEntry R_[] = {
    E("expected A, B, L or H register"), Wd("A", 0), Wd("B", 1), Wd("L", 2), Wd("H", 3), kWEnd};
constexpr WordEntry rr_[] = {E("expected BA, HL, IX or IY register"),
                             Wd("BA", 0),
                             Wd("HL", 1),
                             Wd("IX", 2),
                             Wd("IY", 3),
                             kWEnd};
// The error text names BA although the list holds SP: kept as the tables have it.
constexpr WordEntry rs_[] = {E("expected BA, HL, IX or IY register"),
                             Wd("HL", 0),
                             Wd("IX", 1),
                             Wd("IY", 2),
                             Wd("SP", 3),
                             kWEnd};
constexpr WordEntry bh_[] = {E("expected BA or HL register"), Wd("BA", 0), Wd("HL", 1), kWEnd};
constexpr WordEntry ix_[] = {E("expected IX or IY register"), Wd("IX", 0), Wd("IY", 1), kWEnd};
constexpr WordEntry lh_[] = {E("expected B, L or H register"), Wd("B", 0), Wd("L", 1), Wd("H", 2),
                             kWEnd};
constexpr WordEntry ip_[] = {E("expected [HL], [IX] or [IY]"), Wd("HL", 1), Wd("IX", 2),
                             Wd("IY", 3), kWEnd};
constexpr WordEntry sp_[] = {E("expected SP or PC register"), Wd("SP", 0), Wd("PC", 1), kWEnd};
constexpr WordEntry bs_[] = {E("expected BR or SC register"), Wd("BR", 0), Wd("SC", 1), kWEnd};
// LD SC,A takes one cycle more than LD BR,A.
constexpr WordEntry bs_sc_[] = {E("expected BR or SC register"), Wd("BR", 0), Wd("SC", 1, 1),
                                kWEnd};
constexpr WordEntry pg_[] = {E("expected NB, EP, XP or YP register"),
                             Wd("NB", 0),
                             Wd("EP", 1),
                             Wd("XP", 2),
                             Wd("YP", 3),
                             kWEnd};
// The error text names NB although the list does not hold it: kept as the tables have it.
constexpr WordEntry pe_[] = {E("expected NB, EP, XP or YP register"), Wd("EP", 1), Wd("XP", 2),
                             Wd("YP", 3), kWEnd};
constexpr WordEntry cc_[] = {E("expected the condition code C, NC, Z or NZ"),
                             Wd("C", 0),
                             Wd("NC", 1),
                             Wd("Z", 2),
                             Wd("NZ", 3),
                             kWEnd};
constexpr WordEntry cx_[] = {E("expected a condition code"),
                             Wd("LT", 0),
                             Wd("LE", 1),
                             Wd("GT", 2),
                             Wd("GE", 3),
                             Wd("V", 4),
                             Wd("NV", 5),
                             Wd("P", 6),
                             Wd("M", 7),
                             Wd("F0", 8),
                             Wd("F1", 9),
                             Wd("F2", 10),
                             Wd("F3", 11),
                             Wd("NF0", 12),
                             Wd("NF1", 13),
                             Wd("NF2", 14),
                             Wd("NF3", 15),
                             kWEnd};

// ---------------------------------------------------------------------------------------
// Mnemonic word lists (no error text)

constexpr WordEntry m_shift[] = {Wd("SLA", 0), Wd("SLL", 1), Wd("SRA", 2), Wd("SRL", 3),
                                 Wd("RL", 4),  Wd("RLC", 5), Wd("RR", 6),  Wd("RRC", 7),
                                 Wd("CPL", 8), kWEnd};
constexpr WordEntry m_pushpop_c[] = {Wd("PUSH", 0, 1), Wd("POP", 1), kWEnd};
constexpr WordEntry m_pushpop[] = {Wd("PUSH", 0), Wd("POP", 1), kWEnd};
constexpr WordEntry m_alu[] = {Wd("ADD", 0), Wd("ADC", 1), Wd("SUB", 2), Wd("SBC", 3), Wd("AND", 4),
                               Wd("OR", 5),  Wd("CP", 6),  Wd("XOR", 7), kWEnd};
constexpr WordEntry m_alu_cp[] = {Wd("ADD", 0),    Wd("ADC", 1), Wd("SUB", 2),
                                  Wd("SBC", 3),    Wd("AND", 4), Wd("OR", 5),
                                  Wd("CP", 6, -1), Wd("XOR", 7), kWEnd};
constexpr WordEntry m_logic[] = {Wd("AND", 0), Wd("OR", 1), Wd("XOR", 2), Wd("CP", 3), kWEnd};
constexpr WordEntry m_logic_cp[] = {Wd("AND", 0), Wd("OR", 1), Wd("XOR", 2), Wd("CP", 3, -1),
                                    kWEnd};
constexpr WordEntry m_logic3[] = {Wd("AND", 0), Wd("OR", 1), Wd("XOR", 2), kWEnd};
constexpr WordEntry m_alu16[] = {Wd("ADD", 0), Wd("ADC", 1), Wd("SUB", 2),
                                 Wd("SBC", 3), Wd("CP", 6),  kWEnd};
constexpr WordEntry m_adcsbc[] = {Wd("ADC", 0), Wd("SBC", 1), kWEnd};
constexpr WordEntry m_addsubcp3[] = {Wd("ADD", 0), Wd("SUB", 1), Wd("CP", 3), kWEnd};
constexpr WordEntry m_addsub[] = {Wd("ADD", 0), Wd("SUB", 1), kWEnd};
constexpr WordEntry m_addsubcp2[] = {Wd("ADD", 0), Wd("SUB", 1), Wd("CP", 2), kWEnd};
constexpr WordEntry m_incdec[] = {Wd("INC", 0), Wd("DEC", 1), kWEnd};
// CAR and JR, in both orders: also the words of the generic forms.
constexpr WordEntry m_carjr[] = {Wd("CAR", 0, 2), Wd("JR", 1), kWEnd};
constexpr WordEntry m_jrcar[] = {Wd("JR", 0), Wd("CAR", 1, 2), kWEnd};

// Condition lists of the generic forms.
constexpr WordEntry g_cc[] = {
    E("expected the condition code C, NC, Z or NZ"), Wc("C"), Wc("NC"), Wc("Z"), Wc("NZ"), kWEnd};
// Each condition carries its opposite as slot value.
constexpr WordEntry g_cx[] = {E("expected a condition code"),
                              Ws("LT", "GE"),
                              Ws("LE", "GT"),
                              Ws("GT", "LE"),
                              Ws("GE", "LT"),
                              Ws("V", "NV"),
                              Wch("NV", 'V'),
                              Wch("P", 'M'),
                              Wch("M", 'P'),
                              Ws("F0", "NF0"),
                              Ws("F1", "NF1"),
                              Ws("F2", "NF2"),
                              Ws("F3", "NF3"),
                              Ws("NF0", "F0"),
                              Ws("NF1", "F1"),
                              Ws("NF2", "F2"),
                              Ws("NF3", "F3"),
                              kWEnd};

// ---------------------------------------------------------------------------------------
// Value operands

constexpr OperandAttribute kEndAttr = {ATTR_END, 0, 0, 0};
constexpr OperandAttribute imm8[] = {{ATTR_RANGE, -128, 255, 0}, kEndAttr};
constexpr OperandAttribute u8[] = {{ATTR_RANGE, 0, 255, 0}, kEndAttr};
constexpr OperandAttribute d8[] = {
    {ATTR_SIGNED, 0, 0, 0}, {ATTR_RANGE, -128, 127, 0}, {ATTR_DISP, 0, 0, 0}, kEndAttr};
constexpr OperandAttribute imm16[] = {{ATTR_RANGE, -32768, 65535, 0}, kEndAttr};
constexpr OperandAttribute u16[] = {{ATTR_RANGE, 0, 65535, 0}, kEndAttr};
constexpr OperandAttribute a16[] = {kEndAttr};
constexpr OperandAttribute rel8_1[] = {
    {ATTR_RELATIVE, 1, -1, 0}, {ATTR_RANGE, -128, 127, 0}, {ATTR_DISP, 0, 0, 0}, kEndAttr};
constexpr OperandAttribute rel8_1k[] = {{ATTR_RELATIVE, 1, -1, 0},
                                        {ATTR_RANGE, -128, 127, 0},
                                        {ATTR_DISP, 0, 0, 0},
                                        {ATTR_KEEP, 0, 0, 0},
                                        kEndAttr};
constexpr OperandAttribute rel8_2k[] = {{ATTR_RELATIVE, 2, -1, 0},
                                        {ATTR_RANGE, -128, 127, 0},
                                        {ATTR_DISP, 0, 0, 0},
                                        {ATTR_KEEP, 0, 0, 0},
                                        kEndAttr};
constexpr OperandAttribute rel16_2[] = {
    {ATTR_RELATIVE, 2, -1, 0}, {ATTR_RANGE, -32768, 32767, 0}, {ATTR_DISP, 0, 0, 0}, kEndAttr};
constexpr OperandAttribute any[] = {kEndAttr};

// ---------------------------------------------------------------------------------------
// Condition lists

// The slot holds a jump or call target.
constexpr ConditionRecord c_far[] = {{COND_TAG_FAR, VAL_SLOT, 0, nullptr, 0, 0},
                                     {COND_TAG_END, 0, 0, nullptr, 0, 0}};
// LD NB,A.
constexpr ConditionRecord c_ldnb_a[] = {{0, VAL_ALWAYS, 0, nullptr, 0, 0},
                                        {COND_TAG_END, 0, 0, nullptr, 0, 0}};
// LD NB,#u8: the slot holds the loaded value.
constexpr ConditionRecord c_ldnb_imm[] = {{0, VAL_SLOT, 0, nullptr, 0, 0},
                                          {COND_TAG_END, 0, 0, nullptr, 0, 0}};

// ---------------------------------------------------------------------------------------
// Operand patterns, by form number

constexpr PatternElement p1[] = {L("NOP"), kEnd};
constexpr PatternElement p2[] = {L("PACK"), kEnd};
constexpr PatternElement p3[] = {L("UPCK"), kEnd};
constexpr PatternElement p4[] = {L("RET"), kEnd};
constexpr PatternElement p5[] = {L("RETE"), kEnd};
constexpr PatternElement p6[] = {L("RETS"), kEnd};
constexpr PatternElement p7[] = {L("DIV"), kEnd};
constexpr PatternElement p8[] = {L("MLT"), kEnd};
constexpr PatternElement p9[] = {L("SEP"), kEnd};
constexpr PatternElement p10[] = {L("SLP"), kEnd};
constexpr PatternElement p11[] = {L("HALT"), kEnd};
constexpr PatternElement p12[] = {L("SWAP A"), kEnd};
constexpr PatternElement p13[] = {L("SWAP [HL]"), kEnd};
constexpr PatternElement p14[] = {W(m_shift, &F<4, 10>::enc), L(" "), W(r_, &F<1, 8>::enc), kEnd};
constexpr PatternElement p15[] = {W(m_shift, &F<4, 10>::enc), L(" [BR:"), V(u8, &F<8, 16>::enc),
                                  L("]"), kEnd};
constexpr PatternElement p16[] = {W(m_shift, &F<4, 10>::enc), L(" [HL]"), kEnd};
constexpr PatternElement p17[] = {W(m_pushpop_c, &F<1, 3>::enc), L(" "), W(rr_, &F<2, 0>::enc),
                                  kEnd};
constexpr PatternElement p18[] = {W(m_pushpop_c, &F<1, 3>::enc), L(" BR"), kEnd};
constexpr PatternElement p19[] = {W(m_pushpop_c, &F<1, 3>::enc), L(" EP"), kEnd};
constexpr PatternElement p20[] = {W(m_pushpop_c, &F<1, 3>::enc), L(" IP"), kEnd};
constexpr PatternElement p21[] = {W(m_pushpop_c, &F<1, 3>::enc), L(" SC"), kEnd};
constexpr PatternElement p22[] = {W(m_pushpop, &F<1, 10>::enc), L(" "), W(R_, &F<2, 8>::enc), kEnd};
constexpr PatternElement p23[] = {W(m_pushpop_c, &F<1, 10>::enc), L(" ALE"), kEnd};
constexpr PatternElement p24[] = {W(m_pushpop_c, &F<1, 10>::enc), L(" ALL"), kEnd};
constexpr PatternElement p25[] = {W(m_alu, &F<3, 3>::enc), L(" A,"), W(r_, &F<1, 0>::enc), kEnd};
constexpr PatternElement p26[] = {W(m_alu, &F<3, 3>::enc), L(" A,#"), V(imm8, &F<8, 8>::enc), kEnd};
constexpr PatternElement p27[] = {W(m_alu, &F<3, 3>::enc), L(" A,[BR:"), V(u8, &F<8, 8>::enc),
                                  L("]"), kEnd};
constexpr PatternElement p28[] = {W(m_alu, &F<3, 3>::enc), L(" A,["), V(a16, &F<16, 8>::enc),
                                  L("]"), kEnd};
constexpr PatternElement p29[] = {W(m_alu, &F<3, 3>::enc), L(" A,[HL]"), kEnd};
constexpr PatternElement p30[] = {W(m_alu, &F<3, 3>::enc), L(" A,["), W(ix_, &F<1, 0>::enc), L("]"),
                                  kEnd};
constexpr PatternElement p31[] = {W(m_alu, &F<3, 11>::enc), L(" A,["), W(ix_, &F<1, 8>::enc),
                                  V(d8, &F<8, 16>::enc),    L("]"),    kEnd};
constexpr PatternElement p32[] = {W(m_alu, &F<3, 11>::enc), L(" A,["), W(ix_, &F<1, 8>::enc),
                                  L("+L]"), kEnd};
constexpr PatternElement p33[] = {W(m_alu_cp, &F<3, 11>::enc), L(" [HL],#"),
                                  V(imm8, &F<8, 16>::enc), kEnd};
constexpr PatternElement p34[] = {W(m_alu_cp, &F<3, 11>::enc), L(" [HL],["), W(ix_, &F<1, 8>::enc),
                                  L("]"), kEnd};
constexpr PatternElement p35[] = {W(m_alu_cp, &F<3, 11>::enc), L(" [HL],A"), kEnd};
constexpr PatternElement p36[] = {W(m_logic, &F<2, 10>::enc), L(" "),
                                  W(lh_, &F<2, 8>::enc),      L(",#"),
                                  V(imm8, &F<8, 16>::enc),    kEnd};
constexpr PatternElement p37[] = {W(m_logic_cp, &F<2, 0>::enc), L(" [BR:"),
                                  V(u8, &F<8, 8>::enc),         L("],#"),
                                  V(imm8, &F<8, 16>::enc),      kEnd};
constexpr PatternElement p38[] = {W(m_logic3, &F<2, 0>::enc), L(" SC,#"), V(u8, &F<8, 8>::enc),
                                  kEnd};
constexpr PatternElement p39[] = {L("CP BR,#"), V(u8, &F<8, 16>::enc), kEnd};
constexpr PatternElement p40[] = {W(m_alu16, &F<3, 10>::enc), L(" "),
                                  W(bh_, &F<1, 13>::enc),     L(","),
                                  W(rr_, &F<2, 8>::enc),      kEnd};
constexpr PatternElement p41[] = {W(m_adcsbc, &F<1, 9>::enc), L(" "),
                                  W(bh_, &F<1, 8>::enc),      L(",#"),
                                  V(imm16, &F<16, 16>::enc),  kEnd};
constexpr PatternElement p42[] = {W(m_addsubcp3, &kSplit),  L(" "), W(bh_, &F<1, 0>::enc), L(",#"),
                                  V(imm16, &F<16, 8>::enc), kEnd};
constexpr PatternElement p43[] = {W(m_addsubcp3, &kSplit),  L(" "), W(ix_, &F<1, 0>::enc), L(",#"),
                                  V(imm16, &F<16, 8>::enc), kEnd};
constexpr PatternElement p44[] = {W(m_addsub, &F<1, 11>::enc), L(" "),
                                  W(ix_, &F<1, 9>::enc),       L(","),
                                  W(bh_, &F<1, 8>::enc),       kEnd};
constexpr PatternElement p45[] = {W(m_addsubcp3, &F<2, 11>::enc), L(" SP,"), W(bh_, &F<1, 8>::enc),
                                  kEnd};
constexpr PatternElement p46[] = {W(m_addsubcp2, &F<2, 9>::enc), L(" SP,#"),
                                  V(imm16, &F<16, 16>::enc), kEnd};
constexpr PatternElement p47[] = {W(m_incdec, &F<1, 3>::enc), L(" "), W(R_, &F<2, 0>::enc), kEnd};
constexpr PatternElement p48[] = {W(m_incdec, &F<1, 3>::enc), L(" "), W(rr_, &F<2, 0>::enc), kEnd};
constexpr PatternElement p49[] = {W(m_incdec, &F<1, 3>::enc), L(" BR"), kEnd};
constexpr PatternElement p50[] = {W(m_incdec, &F<1, 3>::enc), L(" [BR:"), V(u8, &F<8, 8>::enc),
                                  L("]"), kEnd};
constexpr PatternElement p51[] = {W(m_incdec, &F<1, 3>::enc), L(" [HL]"), kEnd};
constexpr PatternElement p52[] = {W(m_incdec, &F<1, 3>::enc), L(" SP"), kEnd};
constexpr PatternElement p53[] = {L("BIT A,B"), kEnd};
constexpr PatternElement p54[] = {L("BIT "), W(r_, &F<1, 0>::enc), L(",#"), V(imm8, &F<8, 8>::enc),
                                  kEnd};
constexpr PatternElement p55[] = {L("BIT [BR:"), V(u8, &F<8, 8>::enc), L("],#"),
                                  V(imm8, &F<8, 16>::enc), kEnd};
constexpr PatternElement p56[] = {L("BIT [HL],#"), V(imm8, &F<8, 8>::enc), kEnd};
constexpr PatternElement p57[] = {L("NEG "), W(r_, &F<1, 8>::enc), kEnd};
constexpr PatternElement p58[] = {L("NEG [BR:"), V(u8, &F<8, 16>::enc), L("]"), kEnd};
constexpr PatternElement p59[] = {L("NEG [HL]"), kEnd};
constexpr PatternElement p60[] = {L("EX A,B"), kEnd};
constexpr PatternElement p61[] = {L("EX A,[HL]"), kEnd};
constexpr PatternElement p62[] = {L("EX BA,"), W(rs_, &F<2, 0>::enc), kEnd};
constexpr PatternElement p63[] = {L("INT ["), V(u8, &F<8, 8>::enc), L("]"), kEnd};
constexpr PatternElement p64[] = {L("DJR NZ,"), V(rel8_1, &F<8, 8>::enc, &kSlot0), kEnd};
constexpr PatternElement p65[] = {L("JP HL"), kEnd};
constexpr PatternElement p66[] = {L("JP ["), V(u8, &F<8, 8>::enc, &kSlot0), L("]"), kEnd};
constexpr PatternElement p67[] = {L("CALL ["), V(u16, &F<16, 8>::enc, &kSlot0), L("]"), kEnd};
constexpr PatternElement p68[] = {W(m_carjr, &F<1, 0>::enc), kNoBlank, L("L "),
                                  V(rel16_2, &F<16, 8>::enc, &kSlot0), kEnd};
constexpr PatternElement p69[] = {W(m_carjr, &F<1, 0>::enc), kNoBlank, L("S "),
                                  V(rel8_1k, &F<8, 8>::enc, &kSlot0), kEnd};
constexpr PatternElement p70[] = {
    W(m_carjr, &F<1, 2>::enc),           kNoBlank, L("L "), W(cc_, &F<2, 0>::enc), L(","),
    V(rel16_2, &F<16, 8>::enc, &kSlot0), kEnd};
constexpr PatternElement p71[] = {
    W(m_carjr, &F<1, 2>::enc),          kNoBlank, L("S "), W(cc_, &F<2, 0>::enc), L(","),
    V(rel8_1k, &F<8, 8>::enc, &kSlot0), kEnd};
constexpr PatternElement p72[] = {
    W(m_jrcar, &F<1, 12>::enc),          kNoBlank, L("S "), W(cx_, &F<4, 8>::enc), L(","),
    V(rel8_2k, &F<8, 16>::enc, &kSlot0), kEnd};
constexpr PatternElement p73[] = {L("LD "), W(R_, &F<2, 3>::enc), L(","), W(R_, &F<2, 0>::enc),
                                  kEnd};
constexpr PatternElement p74[] = {L("LD "), W(rr_, &F<2, 10>::enc), L(","), W(rr_, &F<2, 8>::enc),
                                  kEnd};
constexpr PatternElement p75[] = {L("LD "), W(R_, &F<2, 0>::enc), L(",#"), V(imm8, &F<8, 8>::enc),
                                  kEnd};
constexpr PatternElement p76[] = {L("LD BR,#"), V(imm8, &F<8, 8>::enc), kEnd};
constexpr PatternElement p77[] = {L("LD SC,#"), V(imm8, &F<8, 8>::enc), kEnd};
constexpr PatternElement p78[] = {L("LD ["), W(ix_, &F<1, 0>::enc), L("],#"),
                                  V(imm8, &F<8, 8>::enc), kEnd};
constexpr PatternElement p79[] = {L("LD [HL],#"), V(imm8, &F<8, 8>::enc), kEnd};
constexpr PatternElement p80[] = {L("LD "), W(rr_, &F<2, 8>::enc), L(",[HL]"), kEnd};
constexpr PatternElement p81[] = {
    L("LD "), W(rr_, &F<2, 8>::enc), L(",["), W(ix_, &F<1, 11>::enc), L("]"), kEnd};
constexpr PatternElement p82[] = {L("LD [HL],"), W(rr_, &F<2, 8>::enc), kEnd};
constexpr PatternElement p83[] = {L("LD ["), W(ix_, &F<1, 11>::enc), L("],"), W(rr_, &F<2, 8>::enc),
                                  kEnd};
constexpr PatternElement p84[] = {L("LD "), W(ix_, &F<1, 0>::enc), L(",#"), V(a16, &F<16, 8>::enc),
                                  kEnd};
constexpr PatternElement p85[] = {L("LD "), W(bh_, &F<1, 0>::enc), L(",#"), V(a16, &F<16, 8>::enc),
                                  kEnd};
constexpr PatternElement p86[] = {
    L("LD "), W(rr_, &F<2, 0>::enc), L(",["), V(a16, &F<16, 8>::enc), L("]"), kEnd};
constexpr PatternElement p87[] = {L("LD A,"), W(bs_, &F<1, 8>::enc), kEnd};
constexpr PatternElement p88[] = {L("LD "), W(bs_sc_, &F<1, 8>::enc), L(",A"), kEnd};
constexpr PatternElement p89[] = {L("LD A,"), W(pg_, &F<2, 8>::enc), kEnd};
constexpr PatternElement p90[] = {L("LD "), W(pe_, &F<2, 8>::enc), L(",A"), kEnd};
constexpr PatternElement p91[] = {L("LD NB,A"), kEnd};
constexpr PatternElement p92[] = {
    L("LD "), W(R_, &F<2, 3>::enc), L(",["), W(ip_, &F<2, 0>::enc), L("]"), kEnd};
constexpr PatternElement p93[] = {L("LD [HL],["), W(ip_, &F<2, 0>::enc), L("]"), kEnd};
constexpr PatternElement p94[] = {
    L("LD ["), W(ix_, &F<1, 4>::enc), L("],["), W(ip_, &F<2, 0>::enc), L("]"), kEnd};
constexpr PatternElement p95[] = {L("LD [HL],"), W(R_, &F<2, 0>::enc), kEnd};
constexpr PatternElement p96[] = {L("LD ["), W(ix_, &F<1, 4>::enc), L("],"), W(R_, &F<2, 0>::enc),
                                  kEnd};
constexpr PatternElement p97[] = {L("LD "), W(pe_, &F<2, 8>::enc), L(",#"), V(u8, &F<8, 16>::enc),
                                  kEnd};
constexpr PatternElement p98[] = {L("LD NB,#"), V(u8, &F<8, 16>::enc, &kSlot0), kEnd};
constexpr PatternElement p99[] = {L("LD BA,"), W(sp_, &F<1, 8>::enc), kEnd};
constexpr PatternElement p100[] = {L("LD HL,"), W(sp_, &F<1, 8>::enc), kEnd};
constexpr PatternElement p101[] = {L("LD "), W(ix_, &F<1, 10>::enc), L(",SP"), kEnd};
constexpr PatternElement p102[] = {L("LD ["), W(ix_, &F<1, 8>::enc), V(d8, &F<8, 16>::enc),
                                   L("],"),   W(R_, &F<2, 11>::enc), kEnd};
constexpr PatternElement p103[] = {
    L("LD "), W(R_, &F<2, 11>::enc), L(",["), W(ix_, &F<1, 8>::enc), V(d8, &F<8, 16>::enc), L("]"),
    kEnd};
constexpr PatternElement p104[] = {L("LD ["),
                                   W(ix_, &F<1, 12>::enc),
                                   L("],["),
                                   W(ix_, &F<1, 8>::enc),
                                   V(d8, &F<8, 16>::enc),
                                   L("]"),
                                   kEnd};
constexpr PatternElement p105[] = {L("LD [HL],["), W(ix_, &F<1, 8>::enc), V(d8, &F<8, 16>::enc),
                                   L("]"), kEnd};
constexpr PatternElement p106[] = {L("LD ["), W(ix_, &F<1, 8>::enc), L("+L],"),
                                   W(R_, &F<2, 11>::enc), kEnd};
constexpr PatternElement p107[] = {
    L("LD "), W(R_, &F<2, 11>::enc), L(",["), W(ix_, &F<1, 8>::enc), L("+L]"), kEnd};
constexpr PatternElement p108[] = {L("LD [HL],["), W(ix_, &F<1, 8>::enc), L("+L]"), kEnd};
constexpr PatternElement p109[] = {
    L("LD ["), W(ix_, &F<1, 12>::enc), L("],["), W(ix_, &F<1, 8>::enc), L("+L]"), kEnd};
constexpr PatternElement p110[] = {L("LD ["), V(a16, &F<16, 16>::enc), L("],"),
                                   W(R_, &F<2, 8>::enc), kEnd};
constexpr PatternElement p111[] = {
    L("LD "), W(R_, &F<2, 8>::enc), L(",["), V(a16, &F<16, 16>::enc), L("]"), kEnd};
constexpr PatternElement p112[] = {L("LD ["), V(a16, &F<16, 8>::enc), L("],"),
                                   W(rr_, &F<2, 0>::enc), kEnd};
constexpr PatternElement p113[] = {L("LD ["), V(a16, &F<16, 16>::enc), L("],SP"), kEnd};
constexpr PatternElement p114[] = {L("LD SP,"), W(rr_, &F<2, 8>::enc), kEnd};
constexpr PatternElement p115[] = {L("LD SP,#"), V(a16, &F<16, 16>::enc), kEnd};
constexpr PatternElement p116[] = {L("LD SP,["), V(a16, &F<16, 16>::enc), L("]"), kEnd};
constexpr PatternElement p117[] = {L("LD [SP"), V(d8, &F<8, 16>::enc), L("],"),
                                   W(rr_, &F<2, 8>::enc), kEnd};
constexpr PatternElement p118[] = {
    L("LD "), W(rr_, &F<2, 8>::enc), L(",[SP"), V(d8, &F<8, 16>::enc), L("]"), kEnd};
constexpr PatternElement p119[] = {L("LD [SP],"), W(rr_, &F<2, 8>::enc), kEnd};
constexpr PatternElement p120[] = {L("LD "), W(rr_, &F<2, 8>::enc), L(",[SP]"), kEnd};
constexpr PatternElement p121[] = {L("LD [BR:"), V(u8, &F<8, 8>::enc), L("],"),
                                   W(R_, &F<2, 0>::enc), kEnd};
constexpr PatternElement p122[] = {
    L("LD [BR:"), V(u8, &F<8, 8>::enc), L("],["), W(ix_, &F<1, 0>::enc), L("]"), kEnd};
constexpr PatternElement p123[] = {L("LD [BR:"), V(u8, &F<8, 8>::enc), L("],[HL]"), kEnd};
constexpr PatternElement p124[] = {L("LD [BR:"), V(u8, &F<8, 8>::enc), L("],#"),
                                   V(imm8, &F<8, 16>::enc), kEnd};
constexpr PatternElement p125[] = {
    L("LD "), W(R_, &F<2, 3>::enc), L(",[BR:"), V(u8, &F<8, 8>::enc), L("]"), kEnd};
constexpr PatternElement p126[] = {
    L("LD ["), W(ix_, &F<1, 4>::enc), L("],[BR:"), V(u8, &F<8, 8>::enc), L("]"), kEnd};
constexpr PatternElement p127[] = {L("LD [HL],[BR:"), V(u8, &F<8, 8>::enc), L("]"), kEnd};

// A hardware form with the code bytes B (address order).
template <uint8_t... B>
constexpr InsnTemplate hw(const PatternElement *pattern, int cycles,
                          const ConditionRecord *conditions = nullptr, int slots = 0) {
  return {pattern,
          int32_t(8 * sizeof...(B)),
          Code<B...>::words,
          slots,
          e0r88_action_none,
          conditions,
          int16_t(cycles),
          0,
          -1};
}

}  // namespace

void e0r88_action_none(EXPR_N **slots) { (void)slots; }

const InsnTemplate e0r88_forms[E0R88_FORM_COUNT] = {
    hw<0xFF>(p1, 2),
    hw<0xDE>(p2, 2),
    hw<0xDF>(p3, 2),
    hw<0xF8>(p4, 4),
    hw<0xF9>(p5, 5),
    hw<0xFA>(p6, 6),
    hw<0xCE, 0xD9>(p7, 13),
    hw<0xCE, 0xD8>(p8, 12),
    hw<0xCE, 0xA8>(p9, 3),
    hw<0xCE, 0xAF>(p10, 3),
    hw<0xCE, 0xAE>(p11, 3),
    hw<0xF6>(p12, 2),
    hw<0xF7>(p13, 3),
    hw<0xCE, 0x80>(p14, 3),
    hw<0xCE, 0x82, 0x00>(p15, 5),
    hw<0xCE, 0x83>(p16, 4),
    hw<0xA0>(p17, 3),
    hw<0xA4>(p18, 2),
    hw<0xA5>(p19, 2),
    hw<0xA6>(p20, 3),
    hw<0xA7>(p21, 2),
    hw<0xCF, 0xB0>(p22, 2),
    hw<0xCF, 0xB9>(p23, 14),
    hw<0xCF, 0xB8>(p24, 11),
    hw<0x00>(p25, 2),
    hw<0x02, 0x00>(p26, 2),
    hw<0x04, 0x00>(p27, 3),
    hw<0x05, 0x00, 0x00>(p28, 4),
    hw<0x03>(p29, 2),
    hw<0x06>(p30, 2),
    hw<0xCE, 0x00, 0x00>(p31, 4),
    hw<0xCE, 0x02>(p32, 4),
    hw<0xCE, 0x05, 0x00>(p33, 5),
    hw<0xCE, 0x06>(p34, 5),
    hw<0xCE, 0x04>(p35, 4),
    hw<0xCE, 0xB0, 0x00>(p36, 3),
    hw<0xD8, 0x00, 0x00>(p37, 5),
    hw<0x9C, 0x00>(p38, 3),
    hw<0xCE, 0xBF, 0x00>(p39, 3),
    hw<0xCF, 0x00>(p40, 4),
    hw<0xCF, 0x60, 0x00, 0x00>(p41, 4),
    hw<0xC0, 0x00, 0x00>(p42, 3),
    hw<0xC2, 0x00, 0x00>(p43, 3),
    hw<0xCF, 0x40>(p44, 4),
    hw<0xCF, 0x44>(p45, 4),
    hw<0xCF, 0x68, 0x00, 0x00>(p46, 4),
    hw<0x80>(p47, 2),
    hw<0x90>(p48, 2),
    hw<0x84>(p49, 2),
    hw<0x85, 0x00>(p50, 4),
    hw<0x86>(p51, 3),
    hw<0x87>(p52, 2),
    hw<0x94>(p53, 2),
    hw<0x96, 0x00>(p54, 2),
    hw<0xDC, 0x00, 0x00>(p55, 4),
    hw<0x95, 0x00>(p56, 3),
    hw<0xCE, 0xA4>(p57, 3),
    hw<0xCE, 0xA6, 0x00>(p58, 5),
    hw<0xCE, 0xA7>(p59, 4),
    hw<0xCC>(p60, 2),
    hw<0xCD>(p61, 3),
    hw<0xC8>(p62, 3),
    hw<0xFC, 0x00>(p63, 7),
    hw<0xF5, 0x00>(p64, 4, c_far, 1),
    hw<0xF4>(p65, 2),
    hw<0xFD, 0x00>(p66, 4, c_far, 1),
    hw<0xFB, 0x00, 0x00>(p67, 7, c_far, 1),
    hw<0xF2, 0x00, 0x00>(p68, 3, c_far, 1),
    hw<0xF0, 0x00>(p69, 2, c_far, 1),
    hw<0xE8, 0x00, 0x00>(p70, 3, c_far, 1),
    hw<0xE0, 0x00>(p71, 2, c_far, 1),
    hw<0xCE, 0xE0, 0x00>(p72, 3, c_far, 1),
    hw<0x40>(p73, 1),
    hw<0xCF, 0xE0>(p74, 2),
    hw<0xB0, 0x00>(p75, 2),
    hw<0xB4, 0x00>(p76, 2),
    hw<0x9F, 0x00>(p77, 3),
    hw<0xB6, 0x00>(p78, 3),
    hw<0xB5, 0x00>(p79, 3),
    hw<0xCF, 0xC0>(p80, 2),
    hw<0xCF, 0xD0>(p81, 2),
    hw<0xCF, 0xC4>(p82, 2),
    hw<0xCF, 0xD4>(p83, 5),
    hw<0xC6, 0x00, 0x00>(p84, 3),
    hw<0xC4, 0x00, 0x00>(p85, 3),
    hw<0xB8, 0x00, 0x00>(p86, 5),
    hw<0xCE, 0xC0>(p87, 2),
    hw<0xCE, 0xC2>(p88, 2),
    hw<0xCE, 0xC8>(p89, 2),
    hw<0xCE, 0xCC>(p90, 2),
    hw<0xCE, 0xCC>(p91, 3, c_ldnb_a),
    hw<0x44>(p92, 2),
    hw<0x6C>(p93, 3),
    hw<0x64>(p94, 3),
    hw<0x68>(p95, 2),
    hw<0x60>(p96, 2),
    hw<0xCE, 0xC4, 0x00>(p97, 3),
    hw<0xCE, 0xC4, 0x00>(p98, 4, c_ldnb_imm, 1),
    hw<0xCF, 0xF8>(p99, 2),
    hw<0xCF, 0xF4>(p100, 2),
    hw<0xCF, 0xFA>(p101, 2),
    hw<0xCE, 0x44, 0x00>(p102, 4),
    hw<0xCE, 0x40, 0x00>(p103, 4),
    hw<0xCE, 0x68, 0x00>(p104, 2),
    hw<0xCE, 0x60, 0x00>(p105, 5),
    hw<0xCE, 0x46>(p106, 4),
    hw<0xCE, 0x42>(p107, 4),
    hw<0xCE, 0x62>(p108, 5),
    hw<0xCE, 0x6A>(p109, 5),
    hw<0xCE, 0xD4, 0x00, 0x00>(p110, 5),
    hw<0xCE, 0xD0, 0x00, 0x00>(p111, 5),
    hw<0xBC, 0x00, 0x00>(p112, 5),
    hw<0xCF, 0x7C, 0x00, 0x00>(p113, 6),
    hw<0xCF, 0xF0>(p114, 2),
    hw<0xCF, 0x6E, 0x00, 0x00>(p115, 4),
    hw<0xCF, 0x78, 0x00, 0x00>(p116, 6),
    hw<0xCF, 0x74, 0x00>(p117, 6),
    hw<0xCF, 0x70, 0x00>(p118, 6),
    hw<0xCF, 0x74, 0x00>(p119, 6),
    hw<0xCF, 0x70, 0x00>(p120, 6),
    hw<0x78, 0x00>(p121, 3),
    hw<0x7E, 0x00>(p122, 4),
    hw<0x7D, 0x00>(p123, 4),
    hw<0xDD, 0x00, 0x00>(p124, 4),
    hw<0x44, 0x00>(p125, 3),
    hw<0x64, 0x00>(p126, 4),
    hw<0x6C, 0x00>(p127, 4),
};

const InsnTemplate *e0r88_form(int n) {
  if (n < 1 || n > E0R88_FORM_COUNT) return nullptr;
  return &e0r88_forms[n - 1];
}

namespace {

// ---------------------------------------------------------------------------------------
// Generic forms

constexpr PatternElement g1[] = {W(m_carjr, nullptr, 0), L(" "), V(any, nullptr, nullptr, 1), kEnd};
constexpr PatternElement g2[] = {W(m_carjr, nullptr, 0),      L(" "), W(g_cc, nullptr, 1), L(","),
                                 V(any, nullptr, nullptr, 2), kEnd};
constexpr PatternElement g3[] = {W(m_jrcar, nullptr, 0),       L(" "),
                                 W(g_cx, nullptr, 1, &kSlot3), L(","),
                                 V(any, nullptr, nullptr, 2),  kEnd};

constexpr ExpansionPiece Slot(int n) { return {VAL_SLOT, n, nullptr}; }
constexpr ExpansionPiece Ch(char c) { return {VAL_CHAR, c, nullptr}; }
constexpr ExpansionPiece Tx(const char *t) { return {VAL_STRING, 0, t}; }
constexpr ExpansionPiece kPEnd = {0, 0, nullptr};

// The expansions into a sized jump (the size letter after the mnemonic of slot 0): to
// the target of slot 1, or on the condition of slot 1 to the target of slot 2.
template <char Size>
struct SizedJump {
  static constexpr char size[] = {Size, '\0'};
  static constexpr ExpansionPiece plain[] = {Ch('\t'), Slot(0),  Tx(size), Ch('\t'),
                                             Slot(1),  Ch('\n'), kPEnd};
  static constexpr ExpansionPiece conditional[] = {Ch('\t'), Slot(0), Tx(size), Ch('\t'), Slot(1),
                                                   Tx(", "), Slot(2), Ch('\n'), kPEnd};
};
using ShortJump = SizedJump<'S'>;
using LongJump = SizedJump<'L'>;
// A short branch over a long jump on the opposite condition.
constexpr ExpansionPiece g3_long[] = {Ch('\t'), Tx("JRS"), Ch('\t'),  Slot(3),  Tx(", ~0"),
                                      Ch('\n'), Ch('\t'),  Slot(0),   Tx("L"),  Ch('\t'),
                                      Slot(2),  Ch('\n'),  Tx("~0:"), Ch('\n'), kPEnd};

constexpr ExpansionEntry kXEnd = {0, 0, 0, nullptr};
constexpr ExpansionEntry g1_exp[] = {
    {VAL_ALWAYS, 0, 0, ShortJump::plain}, {VAL_ALWAYS, 0, 0, LongJump::plain}, kXEnd};
constexpr ExpansionEntry g2_exp[] = {
    {VAL_ALWAYS, 0, 0, ShortJump::conditional}, {VAL_ALWAYS, 0, 0, LongJump::conditional}, kXEnd};
constexpr ExpansionEntry g3_exp[] = {
    {VAL_ALWAYS, 0, 0, ShortJump::conditional}, {VAL_ALWAYS, 0, 0, g3_long}, kXEnd};

}  // namespace

const GenericTemplate e0r88_generic_forms[E0R88_GENERIC_COUNT] = {
    {g1, 2, nullptr, g1_exp, nullptr},
    {g2, 3, nullptr, g2_exp, nullptr},
    {g3, 4, e0r88_action_none, g3_exp, nullptr},
};

namespace {

// ---------------------------------------------------------------------------------------
// Mnemonic table

constexpr FormEntry H(int n) { return {FORM_HARDWARE, &e0r88_forms[n - 1], nullptr}; }
constexpr FormEntry G(int n) { return {FORM_GENERIC, nullptr, &e0r88_generic_forms[n - 1]}; }
constexpr FormEntry kFEnd = {FORM_END, nullptr, nullptr};

// ADC and SBC.
constexpr FormEntry f_carry[] = {H(25), H(26), H(27), H(28), H(29), H(30), H(31),
                                 H(32), H(33), H(34), H(35), H(40), H(41), kFEnd};
constexpr FormEntry f_add[] = {H(25), H(26), H(27), H(28), H(29), H(30), H(31), H(32), H(33),
                               H(34), H(35), H(40), H(42), H(43), H(44), H(45), H(46), kFEnd};
constexpr FormEntry f_logic[] = {H(25), H(26), H(27), H(28), H(29), H(30), H(31), H(32),
                                 H(33), H(34), H(35), H(36), H(37), H(38), kFEnd};
constexpr FormEntry f_bit[] = {H(53), H(54), H(55), H(56), kFEnd};
constexpr FormEntry f_call[] = {H(67), kFEnd};
constexpr FormEntry f_generic[] = {G(1), G(2), G(3), kFEnd};
constexpr FormEntry f_long[] = {H(68), H(70), kFEnd};
constexpr FormEntry f_short[] = {H(69), H(71), H(72), kFEnd};
constexpr FormEntry f_cp[] = {H(25), H(26), H(27), H(28), H(29), H(30), H(31), H(32), H(33), H(34),
                              H(35), H(36), H(37), H(39), H(40), H(42), H(43), H(45), H(46), kFEnd};
constexpr FormEntry f_shift[] = {H(14), H(15), H(16), kFEnd};
constexpr FormEntry f_incdec[] = {H(47), H(48), H(49), H(50), H(51), H(52), kFEnd};
constexpr FormEntry f_div[] = {H(7), kFEnd};
constexpr FormEntry f_djr[] = {H(64), kFEnd};
constexpr FormEntry f_ex[] = {H(60), H(61), H(62), kFEnd};
constexpr FormEntry f_halt[] = {H(11), kFEnd};
constexpr FormEntry f_int[] = {H(63), kFEnd};
constexpr FormEntry f_jp[] = {H(65), H(66), kFEnd};
constexpr FormEntry f_ld[] = {
    H(73),  H(74),  H(75),  H(76),  H(77),  H(78),  H(79),  H(80),  H(81),  H(82),  H(83),  H(84),
    H(85),  H(86),  H(87),  H(88),  H(89),  H(90),  H(91),  H(92),  H(93),  H(94),  H(95),  H(96),
    H(97),  H(98),  H(99),  H(100), H(101), H(102), H(103), H(104), H(105), H(106), H(107), H(108),
    H(109), H(110), H(111), H(112), H(113), H(114), H(115), H(116), H(117), H(118), H(119), H(120),
    H(121), H(122), H(123), H(124), H(125), H(126), H(127), kFEnd};
constexpr FormEntry f_mlt[] = {H(8), kFEnd};
constexpr FormEntry f_neg[] = {H(57), H(58), H(59), kFEnd};
constexpr FormEntry f_nop[] = {H(1), kFEnd};
constexpr FormEntry f_pack[] = {H(2), kFEnd};
constexpr FormEntry f_pushpop[] = {H(17), H(18), H(19), H(20), H(21), H(22), H(23), H(24), kFEnd};
constexpr FormEntry f_ret[] = {H(4), kFEnd};
constexpr FormEntry f_rete[] = {H(5), kFEnd};
constexpr FormEntry f_rets[] = {H(6), kFEnd};
constexpr FormEntry f_sep[] = {H(9), kFEnd};
constexpr FormEntry f_slp[] = {H(10), kFEnd};
constexpr FormEntry f_swap[] = {H(12), H(13), kFEnd};
constexpr FormEntry f_upck[] = {H(3), kFEnd};

constexpr MnemonicEntry M(const char *text, int length, const FormEntry *forms) {
  return {text, length, forms};
}

constexpr MnemonicEntry kRows[E0R88_MNEMONIC_COUNT] = {
    M("ADC", 3, f_carry),    M("ADD", 3, f_add),     M("AND", 3, f_logic),  M("BIT", 3, f_bit),
    M("CALL", 4, f_call),    M("CAR", 3, f_generic), M("CARL", 4, f_long),  M("CARS", 4, f_short),
    M("CP", 2, f_cp),        M("CPL", 3, f_shift),   M("DEC", 3, f_incdec), M("DIV", 3, f_div),
    M("DJR", 3, f_djr),      M("EX", 2, f_ex),       M("HALT", 4, f_halt),  M("INC", 3, f_incdec),
    M("INT", 3, f_int),      M("JP", 2, f_jp),       M("JR", 2, f_generic), M("JRL", 3, f_long),
    M("JRS", 3, f_short),    M("LD", 2, f_ld),       M("MLT", 3, f_mlt),    M("NEG", 3, f_neg),
    M("NOP", 3, f_nop),      M("OR", 2, f_logic),    M("PACK", 4, f_pack),  M("POP", 3, f_pushpop),
    M("PUSH", 4, f_pushpop), M("RET", 3, f_ret),     M("RETE", 4, f_rete),  M("RETS", 4, f_rets),
    M("RL", 2, f_shift),     M("RLC", 3, f_shift),   M("RR", 2, f_shift),   M("RRC", 3, f_shift),
    M("SBC", 3, f_carry),    M("SEP", 3, f_sep),     M("SLA", 3, f_shift),  M("SLL", 3, f_shift),
    M("SLP", 3, f_slp),      M("SRA", 3, f_shift),   M("SRL", 3, f_shift),  M("SUB", 3, f_add),
    M("SWAP", 4, f_swap),    M("UPCK", 4, f_upck),   M("XOR", 3, f_logic),
};

}  // namespace

const MnemonicTable e0r88_mnemonic_table = {E0R88_MNEMONIC_COUNT, kRows};
