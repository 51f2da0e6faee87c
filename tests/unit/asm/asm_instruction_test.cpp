// Tests of the instruction matcher: the mnemonic automaton, matching with backtracking,
// the encodings of complete matches, the held-message rule and generic expansions.
#include "asm_instruction.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_image.h"
#include "asm_instruction_record.h"
#include "asm_jump.h"
#include "asm_target.h"
#include "e0r88_tables.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// What the matcher handed out during one test.
struct Captured {
  std::vector<InsnRecord *> records;
  std::vector<std::string> held;
  std::vector<std::string> events;  // group, alternative and expansion lines in order
  std::vector<std::string> labels;
};
Captured *g_cap = nullptr;

const std::set<std::string> &reserved() {
  static const std::set<std::string> names = {
      "A",  "B",  "L",  "H",  "BA", "HL", "IX", "IY", "SP",  "NB",  "EP",  "XP",
      "YP", "BR", "SC", "PC", "C",  "NC", "Z",  "NZ", "LT",  "LE",  "GT",  "GE",
      "V",  "NV", "P",  "M",  "F0", "F1", "F2", "F3", "NF0", "NF1", "NF2", "NF3"};
  return names;
}

// A small operand reader: [+|-] (decimal number | hex number ending in H | name), where
// register and condition names are no expression.
EXPR_N *parse_operand(const char *text, Scanner *, int, int, int *length, int *error_pos,
                      std::string *error_text, bool *lent) {
  if (lent != nullptr) *lent = false;
  (void)error_pos;
  (void)error_text;
  int p = 0;
  int sign = 1;
  if (text[p] == '+' || text[p] == '-') sign = text[p++] == '-' ? -1 : 1;
  int s = p;
  while (isalnum(static_cast<unsigned char>(text[p])) || text[p] == '_') p++;
  if (p == s) return nullptr;
  std::string word(text + s, size_t(p - s));
  std::string upper = word;
  for (char &c : upper) c = char(toupper(static_cast<unsigned char>(c)));
  EXPR_N *e = i3e_node_alloc();
  if (isdigit(static_cast<unsigned char>(word[0]))) {
    long v =
        upper.back() == 'H' ? strtol(word.c_str(), nullptr, 16) : strtol(word.c_str(), nullptr, 10);
    i3e_num_from_i32(int32_t(sign * v), e);
  } else {
    if (reserved().count(upper) || sign < 0) {
      i3e_node_free(e);
      return nullptr;
    }
    e->kind = 0xC0 + 24;  // an external X variable
    e->var.index = uint32_t(word.size());
  }
  *length = p;
  return e;
}

void add_instruction(int, int, int, InsnRecord *record) {
  g_cap->records.push_back(record);
  g_cap->events.push_back("insn");
}
void add_held(int, int, int, const char *text) { g_cap->held.push_back(text); }
void group_open(int) { g_cap->events.push_back("open"); }
void begin_alt(int, int) { g_cap->events.push_back("alt"); }
void end_alts(int) { g_cap->events.push_back("end"); }
void declare(const char *name, int, int) { g_cap->labels.push_back(name); }
void parse_line(Scanner *, const char *text) { g_cap->events.push_back(text); }

const InstructionServices kServices = {parse_operand, add_instruction, add_held, group_open,
                                       begin_alt,     end_alts,        declare,  parse_line,
                                       nullptr,       nullptr,         nullptr};

// Expansion lines read with operands already matched: each line with each operand's text
// (as "@text") and the name length the test reader stores as the tree's index; a line whose
// text begins with refused_prefix is refused and goes to parse_line.
std::string g_refused_prefix;
int parse_generated(Scanner *, const char *text, const GeneratedOperands *operands) {
  std::string line = text;
  if (!g_refused_prefix.empty() && line.rfind(g_refused_prefix, 0) == 0) return 0;
  for (int i = 0; i < operands->count; i++) {
    const GeneratedOperand &o = operands->operand[i];
    line +=
        "@" + line.substr(size_t(o.at), size_t(o.length)) + "=" + std::to_string(o.expr->var.index);
  }
  g_cap->events.push_back("read " + line);
  return 1;
}

InstructionServices with_generated() {
  InstructionServices s = kServices;
  s.parse_generated = parse_generated;
  return s;
}
const InstructionServices kGeneratedServices = with_generated();

class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    expr_install_callbacks();
    g_cap = &cap;
    insn_set_services(&kServices);
    target.instructions.mnemonics = &e0r88_mnemonic_table;
    target.widths.unit_bits = 8;
    target.widths.relative_bits = 16;
    tool = strbuf_from_cstr("pilg");
    diag = diag_create(tool, nullptr, nullptr);
  }
  void TearDown() override {
    for (InsnRecord *r : cap.records) insn_release(r);
    insn_set_services(nullptr);
    g_cap = nullptr;
    diag_destroy(diag);
    strbuf_free(tool);
  }
  int match(const char *text, int hardware_only = 0, int in_alternative = 0) {
    return match_instruction(text, hardware_only, in_alternative, 1, 4, 0, &target, nullptr, diag);
  }
  // The message recorded at the line (or held inside an alternative).
  std::string message() {
    if (!cap.held.empty()) return cap.held.back();
    const DiagEntry *e = diag_first_from_line(diag, 1);
    return e == nullptr ? "" : e->text;
  }
  // The code of the record's alternative i in address order, fix-ups that are numbers
  // ORed in; "r" digits where a value is not known.
  std::string code(size_t record, int alt = 0) {
    PackedEncoding *enc = insn_alt_encoding(cap.records.at(record), alt);
    std::string msb = insn_code_text(enc);
    std::string out;
    for (size_t i = msb.size(); i >= 2; i -= 2) out += msb.substr(i - 2, 2);
    return out;
  }
  Captured cap;
  TargetDescription target{};
  DiagList *diag = nullptr;
  StrBuf *tool = nullptr;
};

TEST_F(MatchTest, AutomatonFindsTheLongestMnemonicPrefix) {
  MnemonicAutomaton *a = new MnemonicAutomaton;
  std::string why;
  ASSERT_EQ(insn_automaton_build(a, &e0r88_mnemonic_table, &why), 0);
  int len = 0;
  EXPECT_STREQ(e0r88_mnemonic_table.rows[insn_automaton_lookup(a, "JRSX x", &len) - 1].text, "JRS");
  EXPECT_EQ(len, 3);
  EXPECT_STREQ(e0r88_mnemonic_table.rows[insn_automaton_lookup(a, "cpl a", &len) - 1].text, "CPL");
  EXPECT_STREQ(e0r88_mnemonic_table.rows[insn_automaton_lookup(a, "CP A,B", &len) - 1].text, "CP");
  EXPECT_EQ(insn_automaton_lookup(a, "QQ", &len), 0);
  // Every row is found by its own text.
  for (int r = 0; r < e0r88_mnemonic_table.count; r++)
    EXPECT_EQ(insn_automaton_lookup(a, e0r88_mnemonic_table.rows[r].text, &len), r + 1);
  insn_automaton_free(a);
  // A duplicate text is fatal 423.
  const MnemonicEntry rows[] = {{"NOP", 3, nullptr}, {"NOP", 3, nullptr}};
  const MnemonicTable dup = {2, rows};
  EXPECT_EQ(insn_automaton_build(a, &dup, &why), 423);
  EXPECT_EQ(why, "NOP");
  insn_automaton_free(a);
  delete a;
}

TEST_F(MatchTest, AcceptanceEncodings) {
  struct Case {
    const char *text;
    const char *code;  // address order
    int cycles;
  };
  const Case cases[] = {
      {"ADC A,#5", "0A05", 2},     {"XOR A,#5", "3A05", 2},
      {"CPL B", "CEA1", 3},        {"LD [IY],[IX+2]", "CE7802", 2},
      {"PUSH BA", "A0", 4},        {"EX BA,SP", "CB", 3},
      {"LD [SP],BA", "CF7400", 6}, {"ld a , [ iy -3 ]", "CE41FD", 4},
      {"NOP ; comment", "FF", 2},  {"POP ALL", "CFBC", 11},
      {"LD NB,A", "CECC", 3},      {"LD A,NB", "CEC8", 2},
      {"CP [HL],#1", "CE3501", 4}, {"LD SC,A", "CEC3", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    size_t before = cap.records.size();
    ASSERT_EQ(match(c.text), 1) << message();
    ASSERT_EQ(cap.records.size(), before + 1);
    InsnRecord *r = cap.records.back();
    ASSERT_EQ(insn_alt_count(r), 1);
    EXPECT_EQ(code(before), c.code);
    EXPECT_EQ(insn_cycles(r), c.cycles);
    int len = int(strlen(c.code)) / 2;
    EXPECT_EQ(insn_size_range(r).lo, len);
    EXPECT_EQ(insn_size_range(r).hi, len);
  }
}

TEST_F(MatchTest, HeldMessageIsTheOneFurthestRight) {
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"ADD A,C", "E217: expected A or B register"},
      {"NOP ,", "E206: syntax error: \",\" unexpected"},
      {"EX BA,BA", "E217: expected BA, HL, IX or IY register"},
      {"LD A,[IX+", "E205: syntax error: expected \"L\" instead of end of line"},
      {"LD A,[IX]2", "E206: syntax error: \"2\" unexpected"},
      {"LD A,[IX", "E205: syntax error: expected \"]\" instead of end of line"},
      {"LD A,[IX 2]", "E205: syntax error: expected \"]\" instead of \"2\""},
      {"SWAP B", "E205: syntax error: expected \"A\" instead of \"B\""},
      {"JRS GE", "E205: syntax error: expected \",\" instead of end of line"},
      {"NOP X", "E206: syntax error: \"X\" unexpected"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    cap.held.clear();
    EXPECT_EQ(match(c.text, 0, 1), 0);
    EXPECT_EQ(message(), c.message);
  }
}

TEST_F(MatchTest, UnknownMnemonics) {
  EXPECT_EQ(match("JRSX x"), 0);
  EXPECT_EQ(message(), "E218: unknown mnemonic: \"JRSX\"");
  diag_clear(diag);
  // JR has generic forms only: none is tried in hardware-only mode.
  EXPECT_EQ(match("JR x", 1), 0);
  EXPECT_EQ(message(), "E218: unknown mnemonic: \"JR\"");
  EXPECT_TRUE(cap.events.empty());
}

TEST_F(MatchTest, OutOfRangeValueBecomesARangeCheck) {
  ASSERT_EQ(match("LD A,#300"), 1);
  PackedEncoding *enc = insn_alt_encoding(cap.records[0], 0);
  ASSERT_EQ(insn_fixup_count(enc), 1u);
  EXPECT_EQ(insn_fixup_at(enc, 0)->expr->kind, EXPR_RANGE);
  EXPECT_EQ(insn_fixup_at(enc, 0)->first, 0);  // not kept: imm8 has no attribute 18
  // The code text settles the check: the low bits of the value (the range message is the
  // evaluation's).
  EXPECT_EQ(code(0), "B02C");
}

TEST_F(MatchTest, ShortBranchKeepsItsCheckedTargetAndFarCondition) {
  ASSERT_EQ(match("JRS NZ,label"), 1);
  InsnRecord *r = cap.records[0];
  EncodingAlt *alt = insn_alt_at(r, 0);
  ASSERT_EQ(insn_fixup_count(alt->encoding), 1u);
  InstructionFixup *f = insn_fixup_at(alt->encoding, 0);
  // The checked target is one record, read as the range check over the relative check.
  ASSERT_EQ(f->expr->kind, EXPR_JUMP);
  EXPECT_EQ(jump_node(f->expr)->check_kind, EXPR_RANGE);
  EXPECT_EQ(jump_node(f->expr)->low, -128);
  EXPECT_EQ(jump_node(f->expr)->high, 127);
  jump_node_expand(f->expr);
  EXPECT_EQ(f->expr->kind, EXPR_RANGE);
  EXPECT_EQ(asm_node(f->expr)->first->kind, EXPR_PCREL);
  EXPECT_EQ(f->first, 1);
  EXPECT_EQ(code(0), "E7rr");
  // List 0 holds the far record made concrete with the target.
  int a = -1, i = -1;
  ConditionRecord *c = insn_find_alt_condition(r, 0, COND_TAG_FAR, &a, &i);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, VAL_EXPR);
  ASSERT_NE(c->expr, nullptr);
  EXPECT_EQ(c->expr->kind, 0xC0 + 24);
  EXPECT_FALSE(insn_is_fixed(r));
}

TEST_F(MatchTest, OperandFarRightBypassesTheCache) {
  std::string text = "ADC A,#" + std::string(400, ' ') + "5";
  ASSERT_EQ(match(text.c_str()), 1);
  EXPECT_EQ(code(0), "0A05");
}

TEST_F(MatchTest, GenericJumpExpandsIntoAGroupOfTwo) {
  ASSERT_EQ(match("JR label"), 1);
  EXPECT_EQ(cap.events, (std::vector<std::string>{"open", "alt", "\tJRS\tlabel\n", "alt",
                                                  "\tJRL\tlabel\n", "end"}));
  EXPECT_TRUE(cap.records.empty());
}

TEST_F(MatchTest, GenericJumpOnAnExtendedConditionUsesAGeneratedLabel) {
  ASSERT_EQ(match("CAR NZ,x"), 1);
  EXPECT_EQ(cap.events[2], "\tCARS\tNZ, x\n");
  EXPECT_EQ(cap.events[4], "\tCARL\tNZ, x\n");
  cap.events.clear();
  ASSERT_EQ(match("JR GE,far_label"), 1);
  // Declared at each newline once the label was used.
  ASSERT_EQ(cap.labels.size(), 3u);
  std::string lg = cap.labels[0];
  EXPECT_EQ(lg.rfind("_LG_", 0), 0u);
  EXPECT_EQ(cap.labels[2], lg);
  EXPECT_EQ(cap.events, (std::vector<std::string>{"open", "alt", "\tJRS\tGE, far_label\n", "alt",
                                                  "\tJRS\tLT, " + lg + "\n", "\tJRL\tfar_label\n",
                                                  lg + ":\n", "end"}));
  // The next expansion takes the next label number.
  cap.labels.clear();
  ASSERT_EQ(match("JR NV,y"), 1);
  ASSERT_EQ(cap.labels.size(), 3u);
  EXPECT_EQ(std::stoi(cap.labels[0].substr(4)), std::stoi(lg.substr(4)) + 1);
  EXPECT_EQ(cap.events.back(), "end");
}

TEST_F(MatchTest, ExpansionLinesCarryTheOperandAlreadyMatched) {
  insn_set_services(&kGeneratedServices);
  ASSERT_EQ(match("JR NZ,  label"), 1);
  EXPECT_EQ(cap.events,
            (std::vector<std::string>{"open", "alt", "read \tJRS\tNZ, label\n@label=5", "alt",
                                      "read \tJRL\tNZ, label\n@label=5", "end"}));
  // The line of a generated label has no operand read; the service refuses it here, as the
  // assembler's own does for a label, and it goes to parse_line with every line after it.
  cap.events.clear();
  g_refused_prefix = "_LG_";
  ASSERT_EQ(match("CAR GE,far"), 1);
  g_refused_prefix.clear();
  ASSERT_EQ(cap.labels.size(), 3u);
  std::string lg = cap.labels[0];
  EXPECT_EQ(cap.events, (std::vector<std::string>{"open", "alt", "read \tCARS\tGE, far\n@far=3",
                                                  "alt", "read \tJRS\tLT, " + lg + "\n",
                                                  "read \tCARL\tfar\n@far=3", lg + ":\n", "end"}));
  // Once a line went to parse_line, the later lines of the instruction follow it.
  cap.events.clear();
  g_refused_prefix = "\tJRS";
  ASSERT_EQ(match("JR there"), 1);
  g_refused_prefix.clear();
  EXPECT_EQ(cap.events, (std::vector<std::string>{"open", "alt", "\tJRS\tthere\n", "alt",
                                                  "\tJRL\tthere\n", "end"}));
}

TEST_F(MatchTest, AGeneratedStatementTakesItsOperandTreeUnparsed) {
  // The tree stands where the operand's text is: the reader would give index 5 for "label".
  EXPR_N *tree = i3e_node_alloc();
  tree->kind = 0xC0 + 24;
  tree->var.index = 99;
  const char *line = "\tJRS\tNZ, label\n";
  GeneratedOperands operands{1, {{9, tree, 5, -1, ""}}};
  ASSERT_EQ(match_generated_instruction(line, &operands, 0, 1, 1, 4, 0, &target, nullptr, diag), 1);
  ASSERT_EQ(cap.records.size(), 1u);
  EXPECT_EQ(code(0), "E7rr");
  int a = -1, i = -1;
  ConditionRecord *c = insn_find_alt_condition(cap.records[0], 0, COND_TAG_FAR, &a, &i);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->expr, nullptr);
  EXPECT_EQ(c->expr->var.index, 99u);
  // A reading that failed stands too: here it hides the target, and nothing matches.
  operands.operand[0].expr = nullptr;
  operands.operand[0].length = 0;
  EXPECT_EQ(match_generated_instruction(line, &operands, 0, 1, 1, 4, 0, &target, nullptr, diag), 0);
  EXPECT_EQ(cap.records.size(), 1u);
  // Without operands the text is read.
  ASSERT_EQ(match_generated_instruction(line, nullptr, 0, 1, 1, 4, 0, &target, nullptr, diag), 1);
  c = insn_find_alt_condition(cap.records[1], 0, COND_TAG_FAR, &a, &i);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->expr->var.index, 5u);
  i3e_expr_free(tree);
}

// A target tree of the test reader's kind with a chosen index.
EXPR_N *target_tree(uint32_t index) {
  EXPR_N *tree = i3e_node_alloc();
  tree->kind = 0xC0 + 24;
  tree->var.index = index;
  return tree;
}

TEST_F(MatchTest, AGeneratedLineLikeAnEarlierOneKeepsItsOwnTargetAndCondition) {
  // Expansion lines as the generic forms write them, the condition read already without an
  // expression and the target as a tree: a line completed from the plan of an earlier line
  // with the same text around its target must encode its own condition and carry its own
  // tree, and a target of more than one word is matched from its text.
  struct Case {
    const char *line;
    int condition_at;
    int target_at;
    int target_length;
    const char *code;
  };
  const Case cases[] = {
      {"\tJRS\tNZ, label\n", 5, 9, 5, "E7rr"},   {"\tJRS\tNZ, far_away\n", 5, 9, 8, "E7rr"},
      {"\tJRS\tZ, label\n", 5, 8, 5, "E6rr"},    {"\tJRS\tNZ, x\n", 5, 9, 1, "E7rr"},
      {"\tjrS\tnz, label\n", 5, 9, 5, "E7rr"},   {"\tJRL\tNZ, label\n", 5, 9, 5, "EFrrrr"},
      {"\tJRS\tNZ, b+1\n", 5, 9, 3, "E7rr"},     {"\tJRL\tNZ, there\n", 5, 9, 5, "EFrrrr"},
      {"\tCARS\tNZ, label\n", 6, 10, 5, "E3rr"}, {"\tJRS\tZ, there\n", 5, 8, 5, "E6rr"},
  };
  asm_instruction_reset();
  uint32_t index = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPR_N *tree = target_tree(++index);
    GeneratedOperands operands{2,
                               {{c.condition_at, nullptr, 0, 0, "no condition"},
                                {c.target_at, tree, c.target_length, -1, ""}}};
    ASSERT_EQ(match_generated_line(c.line, &operands, 0, 1, 1, 4, 0, &target, nullptr, diag), 1);
    ASSERT_EQ(code(cap.records.size() - 1), c.code);
    int a = -1, i = -1;
    ConditionRecord *far = insn_find_alt_condition(cap.records.back(), 0, COND_TAG_FAR, &a, &i);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->expr->var.index, index);
    i3e_expr_free(tree);
  }
  EXPECT_TRUE(cap.held.empty());
  // The plans go with the run's state: a line like the first after a reset is matched anew.
  asm_instruction_reset();
  EXPR_N *tree = target_tree(7);
  GeneratedOperands operands{2, {{5, nullptr, 0, 0, "no condition"}, {9, tree, 5, -1, ""}}};
  ASSERT_EQ(
      match_generated_line("\tJRS\tNZ, other\n", &operands, 0, 1, 1, 4, 0, &target, nullptr, diag),
      1);
  EXPECT_EQ(code(cap.records.size() - 1), "E7rr");
  i3e_expr_free(tree);
}

TEST_F(MatchTest, GenericFormsAreNotTriedInsideAnAlternative) {
  EXPECT_EQ(match("JR label", 0, 1), 0);
  EXPECT_EQ(message(), "E218: unknown mnemonic: \"JR\"");
}

// A small table with a sub-form and a choice, which the E0R88 tables do not use.
const uint32_t kNoConstraint[] = {0};
const FieldDescriptor kRegDesc[] = {{2, 0, 0}};
const FieldEncoding kRegField = {kNoConstraint, 1, kRegDesc};
const FieldDescriptor kNumDesc[] = {{4, 0, 2}};
const FieldEncoding kNumField = {kNoConstraint, 1, kNumDesc};
const FieldDescriptor kSubDesc[] = {{8, 0, 8}};
const FieldEncoding kSubField = {kNoConstraint, 1, kSubDesc};
const WordEntry kRegs[] = {
    {WORD_ERROR, "expected A or B", 0, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr},
    {WORD_WORD, "A", VAL_NUMBER, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr},
    {WORD_WORD, "B", VAL_NUMBER, 1, 0, 0, nullptr, 0, 0, 0, -1, nullptr},
    {WORD_END, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr}};
const OperandAttribute kNoAttrs[] = {{ATTR_END, 0, 0, 0}};
constexpr PatternElement elem(int kind, const char *text = nullptr) {
  return {kind, text, nullptr, nullptr, nullptr, nullptr, 1, -1, nullptr, nullptr, nullptr};
}
const PatternElement kSubPattern[] = {
    {PAT_WORD, nullptr, kRegs, nullptr, nullptr, nullptr, 1, -1, &kRegField, nullptr, nullptr},
    elem(PAT_LITERAL, "+"),
    {PAT_EXPR, nullptr, nullptr, kNoAttrs, nullptr, nullptr, 1, -1, &kNumField, nullptr, nullptr},
    elem(PAT_END)};
const uint32_t kSubCode[] = {1, 0};
const InsnTemplate kSub = {kSubPattern, 8, kSubCode, 0, nullptr, nullptr, 1, 0, -1};
const PatternElement kChoice[] = {elem(PAT_LITERAL, "X"), elem(PAT_LITERAL, "Y"), elem(PAT_END)};
const PatternElement kMainPattern[] = {
    elem(PAT_LITERAL, "TST "),
    {PAT_SUBFORM, nullptr, nullptr, nullptr, &kSub, nullptr, 1, -1, &kSubField, nullptr, nullptr},
    elem(PAT_LITERAL, ","),
    {PAT_CHOICE, nullptr, nullptr, nullptr, nullptr, kChoice, 1, -1, nullptr, nullptr, nullptr},
    elem(PAT_END)};
const uint32_t kMainCode[] = {1, 0xAA};
const InsnTemplate kMain = {kMainPattern, 16, kMainCode, 0, nullptr, nullptr, 2, 0, -1};
const FormEntry kForms[] = {{FORM_HARDWARE, &kMain, nullptr}, {FORM_END, nullptr, nullptr}};
const MnemonicEntry kRows[] = {{"TST", 3, kForms}};
const MnemonicTable kTable = {1, kRows};

TEST_F(MatchTest, SubFormsAreEncodedInPlaceAndChoicesTried) {
  target.instructions.mnemonics = &kTable;
  ASSERT_EQ(match("TST B+5,Y"), 1) << message();
  EXPECT_EQ(code(0), "AA15");  // B in bits 8-9, 5 in bits 10-13 (a fix-up moved with the sub-form)
  EXPECT_EQ(insn_fixup_count(insn_alt_encoding(cap.records[0], 0)), 1u);
  EXPECT_EQ(match("TST B+5,Z", 0, 1), 0);
  EXPECT_EQ(message(), "E205: syntax error: expected \"X\" instead of \"Z\"");
  cap.held.clear();
  EXPECT_EQ(match("TST C+5,X", 0, 1), 0);
  EXPECT_EQ(message(), "E217: expected A or B");
}

// A table whose forms reach the corners of the form index: a word list without words,
// lower-case literals around a no-blank element, word lists with too many spellings to
// index both, letters compared exactly, a form that only generic instructions take, and
// forms whose condition fails with and without a condition text.
constexpr WordEntry word(int kind, const char *text, int value = 0) {
  return {kind, text, VAL_NUMBER, value, 0, 0, nullptr, 0, 0, 0, -1, nullptr};
}
const WordEntry kNoWords[] = {word(WORD_ERROR, "expected nothing"), word(WORD_END, nullptr)};
const WordEntry kMany[] = {word(WORD_WORD, "P0"), word(WORD_WORD, "P1"), word(WORD_WORD, "P2"),
                           word(WORD_WORD, "P3"), word(WORD_WORD, "P4"), word(WORD_WORD, "P5"),
                           word(WORD_WORD, "P6"), word(WORD_WORD, "P7"), word(WORD_WORD, "P8"),
                           word(WORD_WORD, "P9"), word(WORD_WORD, "PA"), word(WORD_WORD, "PB"),
                           word(WORD_WORD, "PC"), word(WORD_WORD, "PD"), word(WORD_WORD, "PE"),
                           word(WORD_WORD, "PF"), word(WORD_WORD, "PG"), word(WORD_END, nullptr)};
constexpr PatternElement words(const WordEntry *list, const FieldEncoding *field = nullptr) {
  return {PAT_WORD, nullptr, list, nullptr, nullptr, nullptr, 1, -1, field, nullptr, nullptr};
}
const PatternElement kIdx1[] = {elem(PAT_LITERAL, "IDX "), words(kNoWords), elem(PAT_END)};
const PatternElement kIdx2[] = {elem(PAT_LITERAL, "IDX a"), elem(PAT_NOBLANK),
                                elem(PAT_LITERAL, "b "), words(kRegs, &kRegField), elem(PAT_END)};
const PatternElement kIdx3[] = {elem(PAT_LITERAL, "IDX "), words(kMany), elem(PAT_LITERAL, ":"),
                                words(kMany), elem(PAT_END)};
const PatternElement kIdx4[] = {
    elem(PAT_LITERAL, "IDX Q,"),
    {PAT_EXPR, nullptr, nullptr, kNoAttrs, nullptr, nullptr, 1, -1, &kNumField, nullptr, nullptr},
    elem(PAT_END)};
const PatternElement kIdx5[] = {elem(PAT_LITERAL, "IDX xy"), elem(PAT_END)};
const PatternElement kIdx6[] = {elem(PAT_LITERAL, "IDX GEN"), elem(PAT_END)};
const PatternElement kIdx7[] = {elem(PAT_LITERAL, "IDX NO"), elem(PAT_END)};
const PatternElement kIdx8[] = {elem(PAT_LITERAL, "IDX NP"), elem(PAT_END)};
const ConditionRecord kExact[] = {{COND_TAG_EXACT, VAL_ALWAYS, 0, nullptr, 0, 0},
                                  {COND_TAG_END, 0, 0, nullptr, 0, 0}};
const ConditionRecord kGenericOnly[] = {{0, VAL_ALWAYS, 0, nullptr, 0, 0},
                                        {COND_TAG_END_GENERIC, 0, 0, nullptr, 0, 0}};
const ConditionRecord kFailsQuietly[] = {{COND_TAG_OPERAND, VAL_NUMBER, 0, nullptr, 0, 0},
                                         {COND_TAG_END, 0, 0, nullptr, 0, 0}};
const ConditionRecord kFailsWithText[] = {{COND_TAG_OPERAND, VAL_NUMBER, 0, nullptr, 0, 77},
                                          {COND_TAG_END, 0, 0, nullptr, 0, 0}};
const uint32_t kIdxCode[8][2] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}};
constexpr InsnTemplate idx_form(const PatternElement *pattern, int n,
                                const ConditionRecord *conditions = nullptr) {
  return {pattern, 16, kIdxCode[n - 1], 0, nullptr, conditions, 1, 0, -1};
}
const InsnTemplate kIdxForms[] = {idx_form(kIdx6, 6, kGenericOnly),
                                  idx_form(kIdx1, 1),
                                  idx_form(kIdx2, 2),
                                  idx_form(kIdx3, 3),
                                  idx_form(kIdx4, 4),
                                  idx_form(kIdx5, 5, kExact),
                                  idx_form(kIdx7, 7, kFailsQuietly),
                                  idx_form(kIdx8, 8, kFailsWithText)};
const FormEntry kIdxList[] = {{FORM_HARDWARE, &kIdxForms[0], nullptr},
                              {FORM_HARDWARE, &kIdxForms[1], nullptr},
                              {FORM_HARDWARE, &kIdxForms[2], nullptr},
                              {FORM_HARDWARE, &kIdxForms[3], nullptr},
                              {FORM_HARDWARE, &kIdxForms[4], nullptr},
                              {FORM_HARDWARE, &kIdxForms[5], nullptr},
                              {FORM_HARDWARE, &kIdxForms[6], nullptr},
                              {FORM_HARDWARE, &kIdxForms[7], nullptr},
                              {FORM_END, nullptr, nullptr}};
const MnemonicEntry kIdxRows[] = {{"IDX", 3, kIdxList}};
const MnemonicTable kIdxTable = {1, kIdxRows};

// Forms left out by the index change neither the encodings nor the message of a line.
TEST_F(MatchTest, FormIndexKeepsEncodingsAndMessages) {
  target.instructions.mnemonics = &kIdxTable;
  struct Case {
    std::string text;
    int hardware_only;
    const char *code;     // the encoding, or null when the line fails
    const char *message;  // the message of a failing line
  };
  const Case cases[] = {
      {"IDX ab A", 0, "0200", nullptr},
      {"idx\tab\tb", 0, "0300", nullptr},
      {"idx  a b\tb", 0, nullptr, "E206: syntax error: \"b\" unexpected"},
      {"IDX a b A", 0, nullptr, "E206: syntax error: \"b\" unexpected"},
      {"IDX P3 : PG", 0, "0300", nullptr},
      {"IDX P3:PZ", 0, nullptr, "E205: syntax error: expected \"P0\" instead of \"Z\""},
      {"IDX ?", 0, nullptr, "E217: expected nothing"},
      {"IDX Q,)", 0, nullptr, "E205: syntax error: expected an expression instead of \")\""},
      {"IDX Q, 5", 0, "1400", nullptr},
      {"IDX xy", 0, "0500", nullptr},
      {"IDX XY", 0, nullptr, "E217: expected nothing"},
      // The form of NO fails its condition quietly: the message is of a form that did not match.
      {"IDX NO", 0, nullptr, "E205: syntax error: expected \"NP\" instead of \"O\""},
      {"IDX NP", 0, nullptr, "E217: 77"},
      {"IDX GEN", 0, "0600", nullptr},
      {"IDX GEN", 1, nullptr, "E217: expected nothing"},
      {"IDX Q," + std::string(300, ' ') + ")", 0, nullptr,
       "E205: syntax error: expected an expression instead of \")\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    cap.held.clear();
    size_t before = cap.records.size();
    int ok = match(c.text.c_str(), c.hardware_only, 1);
    if (c.code != nullptr) {
      ASSERT_EQ(ok, 1) << message();
      ASSERT_EQ(cap.records.size(), before + 1);
      EXPECT_EQ(insn_alt_count(cap.records.back()), 1);
      EXPECT_EQ(code(before), c.code);
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(cap.records.size(), before);
      EXPECT_EQ(message(), c.message);
    }
  }
}

// Lines of one shape: each is matched on its own, whatever the line of that shape
// matched before (its operands, their extent and the words that only begin like
// registers), in hardware-only mode and inside alternatives alike.
TEST_F(MatchTest, LinesOfOneShapeMatchOnTheirOwn) {
  struct Case {
    const char *text;
    int hardware_only;
    int in_alternative;
    const char *code;     // the encoding, or null when the line fails
    const char *message;  // the message of a failing line
  };
  const Case cases[] = {
      {"LD A,#5", 0, 0, "B005", nullptr},
      {"LD A,#7", 0, 0, "B007", nullptr},
      {"ld  a,#12H", 1, 0, "B012", nullptr},
      {"LD A,#NZ", 0, 1, nullptr, "E205: syntax error: expected an expression instead of \"NZ\""},
      {"LD A,#9", 0, 1, "B009", nullptr},
      {"LD L,[IX+4]", 0, 0, "CE5004", nullptr},
      {"LD L,[IX+BAR]", 0, 0, "CE50rr", nullptr},
      {"LD L,[IXY]", 0, 0, "CED2rrrr", nullptr},
      {"LD L,[IY+4]", 0, 0, "CE5104", nullptr},
      {"ADD A,B", 0, 0, "01", nullptr},
      {"ADD A,BAR", 0, 0, nullptr, "E206: syntax error: \"AR\" unexpected"},
      {"ADD A,#BAR", 0, 0, "02rr", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    cap.held.clear();
    diag_clear(diag);
    size_t before = cap.records.size();
    int ok = match(c.text, c.hardware_only, c.in_alternative);
    if (c.code != nullptr) {
      ASSERT_EQ(ok, 1) << message();
      ASSERT_EQ(cap.records.size(), before + 1);
      EXPECT_EQ(code(before), c.code);
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(message(), c.message);
    }
  }
}

// Everything of a record that its encoding decides: per alternative the code, the flags,
// each fix-up's field and whether it opens a kept value, and each condition list's tags
// and kinds (with whether a record holds an expression); the size range last.
std::string describe(InsnRecord *r) {
  std::string out;
  for (int a = 0; a < insn_alt_count(r); a++) {
    EncodingAlt *alt = insn_alt_at(r, a);
    out += "[" + std::string(insn_code_text(alt->encoding)) + " f" + std::to_string(alt->flags);
    for (uint32_t i = 0; i < insn_fixup_count(alt->encoding); i++) {
      const InstructionFixup *f = insn_fixup_at(alt->encoding, i);
      out += " x" + std::to_string(f->field.width) + "." + std::to_string(f->field.dest) +
             (f->first ? "!" : "") + "k" + std::to_string(f->expr ? f->expr->kind : -1);
    }
    out += " c" + std::to_string(insn_constraint_count(alt->encoding));
    for (int l = 0; l < ptrvec_count(alt->conditions); l++) {
      auto *list = static_cast<PtrVec *>(ptrvec_get(alt->conditions, l));
      out += " {";
      for (int i = 0; i < ptrvec_count(list); i++) {
        auto *c = static_cast<ConditionRecord *>(ptrvec_get(list, i));
        out += std::to_string(c->tag) + ":" + std::to_string(c->kind) + (c->expr ? "e " : " ");
      }
      out += "}";
    }
    out += "]";
  }
  ValueRange size = insn_size_range(r);
  return out + " " + std::to_string(size.lo) + ".." + std::to_string(size.hi);
}

// The second line of a shape is encoded from what the first one taught (its code, words,
// values, slots and condition lists), and must come out as the walk of the forms encodes
// it: each line is matched once to learn its shape, and once more from what was learnt.
TEST_F(MatchTest, LearntEncodingsEqualWalkedOnes) {
  const char *const lines[] = {
      "LD A,#5",      "LD A,#300",     "LD B,#BAR",    "LD [0200H],A", "LD [BR:12H],A",
      "LD L,[IX+4]",  "LD L,[IY+BAR]", "OR A,A",       "ADD A,#01H",   "CP A,#55H",
      "JRS NZ,label", "JRS label",     "JRL label",    "CARS C,label", "JRS NZ,4",
      "DJR NZ,label", "INC [HL]",      "LD BA,#1234H", "PUSH ALL",     "NOP",
  };
  for (const char *text : lines) {
    SCOPED_TRACE(text);
    asm_instruction_reset();
    cap.held.clear();
    diag_clear(diag);
    size_t before = cap.records.size();
    int walked = match(text);
    int learnt = match(text);
    ASSERT_EQ(walked, learnt);
    if (walked == 0) {
      EXPECT_EQ(cap.records.size(), before);
      continue;
    }
    ASSERT_EQ(cap.records.size(), before + 2);
    EXPECT_EQ(describe(cap.records[before + 1]), describe(cap.records[before]));
  }
}

// Settled instructions handed out as code: the code, its bits and cycles, and whether the
// section takes them as a code item (when not, the matcher hands out a record).
std::vector<std::string> g_settled;
bool g_settled_taken = true;
int add_settled(int, int, int, uint32_t code, int bits, int cycles) {
  char text[48];
  std::snprintf(text, sizeof text, "%08X/%d/%d", code, bits, cycles);
  g_settled.push_back(text);
  return g_settled_taken ? 1 : 0;
}

InstructionServices with_settled() {
  InstructionServices s = kServices;
  s.add_settled = add_settled;
  return s;
}
const InstructionServices kSettledServices = with_settled();

// A line of a learnt shape whose values are numbers that pass their checks comes out as
// its code, settled as the record of the first line of the shape settles once added (its
// single alternative chosen, its number fix-ups put in by the chunk encoder); a line whose
// record would not settle (a value that is no number or fails its check, a condition)
// comes out as a record, and so does every line where the section keeps records.
TEST_F(MatchTest, SettledCodeEqualsTheSettledRecord) {
  struct Case {
    const char *text;
    bool settles;
  };
  const Case cases[] = {
      {"LD A,#5", true},       {"LD A,#-1", true},       {"LD B,#0FFH", true},
      {"LD A,#300", false},    {"LD A,#-129", false},    {"LD B,#BAR", false},
      {"LD [0200H],A", true},  {"LD [BR:12H],A", true},  {"LD L,[IX+4]", true},
      {"LD L,[IY-4]", true},   {"LD L,[IX+200]", false}, {"OR A,A", true},
      {"ADD A,#01H", true},    {"CP A,#55H", true},      {"ADD BA,#-2", true},
      {"CP IX,#0FFFFH", true}, {"LD BA,#1234H", true},   {"LD BA,#12345H", true},
      {"NOP", true},           {"PUSH ALL", true},       {"DIV", true},
      {"INT [12H]", true},     {"LD NB,#1", false},      {"LD NB,A", false},
      {"JRS NZ,label", false}, {"JRS NZ,4", false},      {"JRL label", false},
  };
  for (bool taken : {true, false}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.text) + (taken ? " taken" : " kept"));
      asm_instruction_reset();
      insn_set_services(&kServices);
      size_t before = cap.records.size();
      ASSERT_EQ(match(c.text), 1) << message();  // walked: always a record
      ASSERT_EQ(cap.records.size(), before + 1);
      InsnRecord *walked = cap.records.back();
      std::string walked_text = describe(walked);
      insn_set_services(&kSettledServices);
      g_settled.clear();
      g_settled_taken = taken;
      ASSERT_EQ(match(c.text), 1) << message();  // learnt
      ASSERT_EQ(g_settled.size(), c.settles ? 1u : 0u);
      if (c.settles && taken) {
        EXPECT_EQ(cap.records.size(), before + 1);
        insn_select_alternatives(walked, &target, nullptr, 0, 0);
        uint32_t code = 0;
        ASSERT_EQ(insn_settled_code(walked, &code), 1);
        char text[48];
        std::snprintf(text, sizeof text, "%08X/%d/%d", code,
                      int(insn_code_bits(insn_alt_encoding(walked, 0))), insn_cycles(walked));
        EXPECT_EQ(g_settled[0], text);
      } else {
        ASSERT_EQ(cap.records.size(), before + 2);
        EXPECT_EQ(describe(cap.records.back()), walked_text);
      }
    }
  }
  g_settled_taken = true;
}

// A word that may match the start of an operand word (B before an operand with nothing
// between): such a mnemonic's lines are walked each time, so "T BAR" finds both forms
// after "T FOO" found one.
const FieldDescriptor kByteDesc[] = {{8, 0, 8}};
const FieldEncoding kByteField = {kNoConstraint, 1, kByteDesc};
const WordEntry kJustB[] = {{WORD_WORD, "B", VAL_NUMBER, 1, 0, 0, nullptr, 0, 0, 0, -1, nullptr},
                            {WORD_END, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, nullptr}};
const PatternElement kPlainPattern[] = {
    elem(PAT_LITERAL, "T "),
    {PAT_EXPR, nullptr, nullptr, kNoAttrs, nullptr, nullptr, 1, -1, &kByteField, nullptr, nullptr},
    elem(PAT_END)};
const PatternElement kGluedPattern[] = {
    elem(PAT_LITERAL, "T "),
    {PAT_WORD, nullptr, kJustB, nullptr, nullptr, nullptr, 1, -1, &kRegField, nullptr, nullptr},
    {PAT_EXPR, nullptr, nullptr, kNoAttrs, nullptr, nullptr, 1, -1, &kByteField, nullptr, nullptr},
    elem(PAT_END)};
const uint32_t kTCode[] = {1, 0xC0};
const InsnTemplate kTForms[] = {{kPlainPattern, 16, kTCode, 0, nullptr, nullptr, 1, 0, -1},
                                {kGluedPattern, 16, kTCode, 0, nullptr, nullptr, 1, 0, -1}};
const FormEntry kTList[] = {{FORM_HARDWARE, &kTForms[0], nullptr},
                            {FORM_HARDWARE, &kTForms[1], nullptr},
                            {FORM_END, nullptr, nullptr}};
const MnemonicEntry kTRows[] = {{"T", 1, kTList}};
const MnemonicTable kTTable = {1, kTRows};

TEST_F(MatchTest, WordsThatMayBeginAnOperandKeepTheWalk) {
  target.instructions.mnemonics = &kTTable;
  for (const char *text : {"T FOO", "T BAR", "T FOO", "T BAR"}) {
    SCOPED_TRACE(text);
    size_t before = cap.records.size();
    ASSERT_EQ(match(text), 1) << message();
    ASSERT_EQ(cap.records.size(), before + 1);
    EXPECT_EQ(insn_alt_count(cap.records.back()), text[2] == 'B' ? 2 : 1);
  }
}

}  // namespace
