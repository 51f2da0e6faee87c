// Constant conversions and expression printing (see asm_expression.h): numbers,
// reals and strings converted into each other in place, IEEE-754 images and
// fractions for data, the printer of expression trees, and the operations that
// push the operand checks onto the expression stack.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_fraction.h"
#include "asm_jump.h"
#include "asm_main.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_usr.h"
#include "strbuf.h"

namespace {

// Gives the number of bytes a string may fill as a number: the target's unit size times its units
// per long, for example 1 * 4 = 4. Without a target, or with a product below 1, it is 4. The cap
// of 8 matches the eight value bytes a number node can hold.
int long_width() {
  const TargetDescription *t = target();
  int w = t != nullptr ? t->widths.unit_bytes * t->widths.long_units : 4;
  if (w < 1) w = 4;
  return w > 8 ? 8 : w;
}

// Makes the node the number of len bytes (1..8) whose value bytes are given
// most significant first; len 0 gives the empty number.
void set_bytes(EXPR_N *node, const uint8_t *bytes, int len) {
  // The whole node is overwritten without releasing anything, so a payload it owned, such as the
  // text of a string, must have been freed by the caller beforehand.
  std::memset(node, 0, sizeof(AsmNode));
  if (len <= 0) {
    node->kind = EXPR_EMPTY;
    return;
  }
  // The kind encodes the length and the value bytes sit at the right end of num: for len 2 the
  // kind is 0x82 and the bytes go to num[6] and num[7], with zeros before them.
  node->kind = static_cast<uint16_t>(0x80 + len);
  std::memcpy(node->num + (8 - len), bytes, static_cast<size_t>(len));
}

// The value of a number as a signed 64-bit two's-complement value (shorter numbers zero-extended).
int64_t number_value(const EXPR_N *node) { return static_cast<int64_t>(i3e_num_get(node)); }

}  // namespace

// ---- Classes ----

int expr_is_number(const EXPR_N *node) {
  return node != nullptr && i3e_kind_is_value(node->kind) ? 1 : 0;
}

// A node counts as constant by its own kind alone. An operator tree gives 0 even if its operands
// are all numbers, so it has to be folded before this test.
int expr_is_constant(const EXPR_N *node) {
  if (node == nullptr) return 0;
  return expr_is_number(node) || node->kind == EXPR_REAL || node->kind == EXPR_STRING ? 1 : 0;
}

// A node that is not a number is false whatever it holds: a real 2.5 or a non-empty string gives 0
// here unless it is converted first.
int expr_is_true(const EXPR_N *node) {
  if (!expr_is_number(node)) return 0;
  return i3e_num_get(node) != 0 ? 1 : 0;
}

// A failed read also returns 0, so a caller that passes a null ok cannot tell a failure from the
// value 0.
int32_t expr_number_i32(const EXPR_N *node, int *ok) {
  if (!expr_is_number(node) || i3e_num_signed_len(node) > 4) {
    if (ok != nullptr) *ok = 0;
    return 0;
  }
  if (ok != nullptr) *ok = 1;
  return static_cast<int32_t>(i3e_num_to_u32(node));
}

// ---- Conversions ----

void expr_set_real(EXPR_N *node, double value) {
  // Clears the node without freeing operands or text, so a string has to go through
  // expr_string_to_number first, as expr_to_real does.
  std::memset(node, 0, sizeof(AsmNode));
  AsmNode *a = asm_node(node);
  a->kind = EXPR_REAL;
  a->real = value;
}

// Truncates towards zero before taking the low 32 bits: 2.9 gives 2, and 4294967298.7 gives 2 as
// well. NaN and the infinities have no integer value and give 0.
void expr_real_to_number(EXPR_N *node) {
  double v = std::trunc(asm_node(node)->real);
  uint32_t u;
  if (std::isnan(v) || std::isinf(v)) {
    u = 0;
  } else {
    // The low 32 bits of the integer value (taken modulo 2^32).
    double m = std::fmod(v, 4294967296.0);
    // fmod keeps the sign of its first operand, so a negative remainder is moved up into the
    // unsigned range: -1.5 truncates to -1 and becomes 4294967295, the two's-complement image
    // 0xFFFFFFFF.
    if (m < 0) m += 4294967296.0;
    u = static_cast<uint32_t>(static_cast<uint64_t>(m));
  }
  std::memset(node, 0, sizeof(AsmNode));
  i3e_num_from_u32(u, node);
}

// The first character becomes the most significant byte and the length follows the text: "AB"
// gives the two-byte number 0x4142. Reading stops at the long width or at a zero character, and a
// string without characters gives the empty number.
void expr_string_to_number(EXPR_N *node) {
  StrBuf *text = expr_string_text(node);
  uint8_t bytes[8] = {0};
  int count = 0;
  if (text != nullptr) {
    int len = strbuf_length(text);
    int w = long_width();
    for (int i = 0; i < len && count < w && text->start[i] != '\0'; ++i)
      bytes[count++] = static_cast<uint8_t>(text->start[i]);
  }
  // The characters are already copied to bytes, so the text can go. The link is cleared so that
  // the node never refers to freed text.
  strbuf_free(text);
  asm_node(node)->first = nullptr;
  set_bytes(node, bytes, count);
}

// On -1 the node is left unchanged, so the caller can still print or free it. A number of any
// length passes as it is, without being cut to the long width.
int expr_to_number(EXPR_N *node) {
  if (node == nullptr) return -1;
  if (expr_is_number(node)) return 0;
  if (node->kind == EXPR_REAL) {
    expr_real_to_number(node);
    return 0;
  }
  if (node->kind == EXPR_STRING) {
    expr_string_to_number(node);
    return 0;
  }
  return -1;
}

// A string takes two steps, first to a number and then to a real, so "A" becomes 65.0.
int expr_to_real(EXPR_N *node) {
  if (node == nullptr) return -1;
  if (node->kind == EXPR_REAL) return 0;
  if (node->kind == EXPR_STRING) expr_string_to_number(node);
  if (!expr_is_number(node)) return -1;
  // The number is read over all eight bytes with zero extension, so a four-byte 0xFFFFFFFF becomes
  // 4294967295.0. image_value reads the same node as -1.0 because it takes the low 32 bits as
  // signed.
  double v = static_cast<double>(number_value(node));
  expr_set_real(node, v);
  return 0;
}

namespace {

// The value of a node for the float images: a real as it is, else the low 32
// bits of its number as a signed integer. False when it cannot be made a number.
bool image_value(EXPR_N *node, double *value) {
  // A real is used directly, since going through a number would cut off its fraction. When false
  // is returned the node has not been touched. On success a string has already turned into a
  // number and its text is released, so the callers may overwrite the node freely.
  if (node->kind == EXPR_REAL) {
    *value = asm_node(node)->real;
    return true;
  }
  if (expr_to_number(node) != 0) return false;
  *value = static_cast<double>(static_cast<int32_t>(i3e_num_to_u32(node)));
  return true;
}

}  // namespace

// A node that cannot be made a number is left as it is, and the caller gets no sign of it.
void expr_to_float32(EXPR_N *node) {
  double v;
  if (!image_value(node, &v)) return;
  float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  // Shifting the bit image gives the most significant byte first on any host byte order: 1.0 has
  // the image 0x3F800000 and is stored as 3F 80 00 00 in a number of kind 0x84.
  uint8_t bytes[4] = {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                      static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  set_bytes(node, bytes, 4);
}

void expr_to_float64(EXPR_N *node) {
  double v;
  if (!image_value(node, &v)) return;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  uint8_t bytes[8];
  // Byte i takes the bits from 56 - 8 * i upwards, so byte 0 is the most significant. For 1.0 the
  // bytes are 3F F0 followed by six zeros.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  set_bytes(node, bytes, 8);
}

void expr_to_fraction(EXPR_N *node, int16_t shift, int16_t bits) {
  double v;
  if (!image_value(node, &v)) return;
  // Only whole bytes count: 24 bits give 3 bytes and 31 bits give 3 as well. Fewer than 8 bits
  // leave the empty number, and more than 64 are cut to the eight bytes a node holds.
  int n = bits / 8;
  if (n > 8) n = 8;
  if (n <= 0) {
    std::memset(node, 0, sizeof(AsmNode));
    node->kind = EXPR_EMPTY;
    return;
  }
  // Each step halves the value, so 0.5 with shift 2 becomes 0.125. A zero or negative shift leaves
  // the value alone.
  for (int s = shift; s > 0; --s) v /= 2.0;
  uint8_t bytes[8] = {0};
  // A non-zero result only raises the warning; the bytes are stored either way. If the warning is
  // switched off, diag_warning returns null and diag_add_assembling ignores it.
  if (frac_from_real(v, bytes, n) != 0) {
    DiagList *d = diag();
    diag_add_assembling(d, diag_warning(d, W_FRACTIONAL_BEEN_SATURATED_BECAUSE));
  }
  set_bytes(node, bytes, n);
  // A one-byte fraction gets a kind of its own in place of the 0x81 that set_bytes gave it. The
  // value byte stays where it is.
  if (n == 1) node->kind = EXPR_SMALL;
}

// Frees what hangs below the node but keeps the node and its kind. The links are cleared after
// freeing, so a later release of the node does not reach the old trees again.
void expr_free_operands(EXPR_N *node) {
  if (node == nullptr) return;
  AsmNode *a = asm_node(node);
  if (node->kind == EXPR_DUP || node->kind == EXPR_EXCH_P) {
    // A partner node owns only the operand it holds, not its partner.
    i3e_expr_free(a->first);
    a->first = nullptr;
  } else if (expr_is_operator(node)) {
    i3e_expr_free(a->first);
    i3e_expr_free(a->second);
    a->first = nullptr;
    a->second = nullptr;
  } else if (node->kind >= EXPR_JUMP && node->kind <= EXPR_RANGE_WARN) {
    // This branch covers every kind numbered from EXPR_JUMP to EXPR_RANGE_WARN and frees only
    // first. A kind added inside that range must keep its one owned expression there.
    i3e_expr_free(a->first);
    a->first = nullptr;
  }
}

// The node keeps its address, so a parent that points to it stays valid. What has to be released
// depends on the old kind: a variable gives up its reference to the record, a string its text and
// the rest their operands.
void expr_make_zero(EXPR_N *node) {
  if (node == nullptr) return;
  if (i3e_kind_is_variable(node->kind)) {
    // The link is taken out of the node before the reference is dropped, so the node does not
    // point to a record that the release may delete.
    MUFOM *rec = node->var.rec;
    node->var.rec = nullptr;
    if (rec != nullptr) i3e_mufom_release(rec);
  } else if (node->kind == EXPR_STRING) {
    strbuf_free(expr_string_text(node));
  } else {
    expr_free_operands(node);
  }
  std::memset(node, 0, sizeof(AsmNode));
  i3e_num_from_u32(0, node);
}

// ---- The operand checks on the expression stack ----

namespace {

// Builds the check node shared by the four push functions. The node takes over e, and the three
// words mean what the kind says: section, offset and bits or page size for the location checks;
// low, high and line for the range checks.
void push_check(uint16_t kind, EXPR_N *e, int32_t w0, int32_t w1, int32_t w2) {
  // The evaluator callbacks are installed on first need, before a node of the assembler's own
  // kinds reaches the expression stack.
  if (i3e_usr_slots.eval == nullptr) expr_install_callbacks();
  EXPR_N *n = i3e_node_alloc();
  AsmNode *a = asm_node(n);
  a->kind = kind;
  a->first = e;
  a->w[0] = w0;
  a->w[1] = w1;
  a->w[2] = w2;
  i3e_push_expr(n);
}

}  // namespace

// The section is widened without a sign and the offset with one. The printer undoes this with a
// 16-bit mask for the section and a cast to int16_t for the offset and bits.
void expr_push_pcrel(EXPR_N *e, uint16_t section, int16_t offset, int16_t bits) {
  push_check(EXPR_PCREL, e, section, offset, bits);
}

void expr_push_inpage(EXPR_N *e, uint16_t section, int16_t offset, int32_t page_size) {
  push_check(EXPR_INPAGE, e, section, offset, page_size);
}

void expr_push_range(EXPR_N *e, int32_t low, int32_t high, int32_t line) {
  push_check(EXPR_RANGE, e, low, high, line);
}

void expr_push_range_warn(EXPR_N *e, int32_t low, int32_t high, int32_t line) {
  push_check(EXPR_RANGE_WARN, e, low, high, line);
}

// ---- Printing ----

namespace {

// The buffer that the printing functions append to. It belongs to this module: expr_to_text
// replaces it on each call and asm_convert_reset frees it.
StrBuf *g_text = nullptr;

void put(const char *s) { strbuf_append_cstr(g_text, s); }

// An operator can occur under two kind numbers, one from the library and one from the assembler,
// and both print the same way. A 0 marks a missing number, which find_spelling skips so that a
// node of kind 0 matches nothing.
struct Spelling {
  uint16_t lib;  // library kind, 0 for none
  uint16_t own;  // assembler kind, 0 for none
  const char *text;
};

constexpr Spelling kBinary[] = {
    {EXPR_SHL, EXPR_OP_SHL, " << "}, {EXPR_SHR, EXPR_OP_SHR, " >> "},
    {EXPR_ADD, EXPR_OP_ADD, " + "},  {EXPR_SUB, EXPR_OP_SUB, " - "},
    {EXPR_DIV, EXPR_OP_DIV, " / "},  {EXPR_MUL, EXPR_OP_MUL, " * "},
    {EXPR_MOD, EXPR_OP_MOD, " % "},  {EXPR_LT, EXPR_OP_LT, " < "},
    {EXPR_GT, EXPR_OP_GT, " > "},    {EXPR_EQ, EXPR_OP_EQ, " == "},
    {EXPR_NE, EXPR_OP_NE, " != "},   {EXPR_AND, EXPR_OP_AND, " & "},
    {EXPR_OR, EXPR_OP_OR, " | "},    {EXPR_XOR, EXPR_OP_XOR, " ^ "},
    {0, EXPR_OP_GE, " >= "},         {0, EXPR_OP_LE, " <= "},
    {0, EXPR_OP_LOR, " || "},        {0, EXPR_OP_LAND, " && "},
};

constexpr Spelling kPrefix[] = {
    {EXPR_NEG, EXPR_OP_NEG, " -"},
    {EXPR_NOT, EXPR_OP_NOT, " ~"},
    {0, EXPR_OP_PLUS, " +"},
    {0, EXPR_OP_LNOT, " !"},
};

// The text includes the opening parenthesis; print adds the operand and the closing one.
constexpr Spelling kOneArg[] = {
    {EXPR_ABS, EXPR_FN_ABS, " @ABS("}, {0, EXPR_FN_ACS, " @ACS("}, {0, EXPR_FN_ASN, " @ASN("},
    {0, EXPR_FN_ATN, " @ATN("},        {0, EXPR_FN_CEL, " @CEL("}, {0, EXPR_FN_COH, " @COH("},
    {0, EXPR_FN_COS, " @COS("},        {0, EXPR_FN_FLR, " @FLR("}, {0, EXPR_FN_L10, " @L10("},
    {0, EXPR_FN_LOG, " @LOG("},        {0, EXPR_FN_SGN, " @SGN("}, {0, EXPR_FN_SIN, " @SIN("},
    {0, EXPR_FN_SNH, " @SNH("},        {0, EXPR_FN_SQT, " @SQT("}, {0, EXPR_FN_TAN, " @TAN("},
    {0, EXPR_FN_TNH, " @TNH("},        {0, EXPR_FN_XPN, " @XPN("}, {0, EXPR_FN_CVF, " @CVF("},
    {0, EXPR_FN_CVI, " @CVI("},        {0, EXPR_FN_LEN, " @LEN("}, {EXPR_IF, 0, " @IF("},
    {EXPR_ELSE, 0, " @ELSE("},
};

constexpr Spelling kTwoArgs[] = {
    {0, EXPR_FN_AT2, " @AT2("}, {0, EXPR_FN_POW, " @POW("}, {0, EXPR_FN_LNG, " @LNG("},
    {0, EXPR_FN_SCP, " @SCP("}, {EXPR_MAX, 0, " @MAX("},    {EXPR_MIN, 0, " @MIN("},
    {0xB9, 0, " @ISDEF("},      {EXPR_CALL, 0, " @CALL("},
};

// These take any number of arguments, held as a tree joined by EXPR_NOP nodes. The assembler's own
// MAX and MIN are listed here, while the library's two-operand forms are in kTwoArgs.
constexpr Spelling kArgList[] = {
    {0, EXPR_FN_MAX, " @MAX("}, {0, EXPR_FN_MIN, " @MIN("}, {0, EXPR_FN_FLD, " @FLD("},
    {0, EXPR_FN_RVB, " @RVB("}, {0, EXPR_FN_POS, " @POS("}, {0x92, 0, " @SPLT("},
    {0xB3, 0, " @EXT("},        {0xB4, 0, " @INS("},        {EXPR_COND, 0, " @END("},
};

template <size_t N>
const char *find_spelling(const Spelling (&table)[N], uint16_t kind) {
  for (const Spelling &s : table)
    if ((s.lib != 0 && s.lib == kind) || (s.own != 0 && s.own == kind)) return s.text;
  return nullptr;
}

// Declared ahead because print and print_list call each other.
void print(EXPR_N *e, int mode);

// Prints the leaves of an argument tree separated by ','.
void print_list(EXPR_N *t, int mode, bool &first) {
  // EXPR_NOP only joins arguments and prints nothing itself: NOP(1, NOP(2, 3)) comes out as 1,2,3.
  // The caller's first flag is shared by reference, so the commas carry on correctly when print
  // calls this once for each operand.
  if (t == nullptr) return;
  if (t->kind == EXPR_NOP) {
    print_list(t->op.first, mode, first);
    print_list(t->op.second, mode, first);
    return;
  }
  if (!first) put(",");
  first = false;
  print(t, mode);
}

void print_number(const EXPR_N *e) {
  char buf[64];
  // Values whose signed form fits four bytes print as signed decimal. Longer ones print in
  // hexadecimal with all bytes of their kind, leading zeros included: the five bytes 01 00 00 00
  // 00 give 0x0100000000.
  if (i3e_num_signed_len(e) <= 4) {
    std::snprintf(buf, sizeof buf, "%ld",
                  static_cast<long>(static_cast<int32_t>(i3e_num_to_u32(e))));
    put(buf);
    return;
  }
  const char *prefix = "0x";
  const char *suffix = "";
  const TargetDescription *t = target();
  if (t != nullptr && t->names.suffixes != nullptr) {
    // The suffix table ends at an entry with letter 0. If the target has a suffix for radix 16, it
    // replaces the 0x prefix, so with a letter H the number above prints as 0100000000H.
    for (const TargetSuffix *s = t->names.suffixes; s->letter != 0; ++s) {
      if (s->radix == 16) {
        // Static because suffix still points to it after the loop has ended.
        static char one[2];
        one[0] = s->letter;
        one[1] = '\0';
        prefix = "";
        suffix = one;
        break;
      }
    }
  }
  put(prefix);
  int n = i3e_num_kind_len(e->kind);
  for (int i = 8 - n; i < 8; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", e->num[i]);
    put(buf);
  }
  put(suffix);
}

// A quote inside the text is doubled, so a"b prints as "a""b". Tabs are kept, while other control
// characters and bytes above 0x7F are dropped.
void print_string(const EXPR_N *e) {
  StrBuf *s = expr_string_text(e);
  put("\"");
  int len = strbuf_length(s);
  for (int i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(s->start[i]);
    if (c == '"') {
      put("\"\"");
    } else if (c == '\t' || (c >= 0x20 && c <= 0x7F)) {
      strbuf_putc(g_text, c);
    }
  }
  put("\"");
}

const char *section_name(int index) {
  SECTION_REC *s = i3e_section_at(index);
  return s != nullptr && s->name != nullptr ? s->name : "";
}

void print(EXPR_N *e, int mode) {
  // The recursion is as deep as the tree and also enters the values of symbols, so the stack is
  // checked on every call.
  i3e_check_stack();
  char buf[64];
  if (e == nullptr) {
    put("<NULL>");
    return;
  }
  uint16_t k = e->kind;
  if (expr_is_number(e)) {
    print_number(e);
    return;
  }
  if (i3e_kind_is_variable(k)) {
    // The kind just after EXPR_VAR0 is A, the next B and so on: a distance of 14 gives 'A' + 14 -
    // 1 = 'N'.
    char letter = static_cast<char>('A' + (k - EXPR_VAR0) - 1);
    MUFOM *rec = e->var.rec;
    if (rec == nullptr) {
      std::snprintf(buf, sizeof buf, "%c%ld", letter, static_cast<long>(e->var.index));
      put(buf);
      return;
    }
    uint16_t rk = rec->kind;
    if ((rk == I3E_KIND_I || rk == I3E_KIND_N || rk == I3E_KIND_X) && rec->name != nullptr) {
      put(rec->name);
    } else {
      // The record's kind wins over the node's when it is set, so the letter follows the record
      // and not the reference made to it.
      if (rk != 0) letter = static_cast<char>('A' + (rk - EXPR_VAR0) - 1);
      std::snprintf(buf, sizeof buf, "%c%ld", letter, static_cast<long>(rec->index));
      put(buf);
    }
    // A symbol with a value, such as an equate, shows it in brackets after its name, as in size
    // [4].
    SymbolRecord *sym = sym_of(rec);
    if (sym->value != nullptr) {
      put(" [");
      print(sym->value, mode);
      put("] ");
    }
    return;
  }
  const AsmNode *a = asm_node(e);
  if (k == EXPR_REAL) {
    // The width of 17 pads on the left and the precision is the default six digits, so 1.5 prints
    // as 1.500000e+00 after five spaces.
    std::snprintf(buf, sizeof buf, "%17e", a->real);
    put(buf);
    return;
  }
  if (k == EXPR_STRING) {
    print_string(e);
    return;
  }
  if (k == EXPR_JUMP) {
    // Printed as the tree it stands for, which the node itself does not become here.
    EXPR_N *tree = i3e_expr_copy(e);
    jump_node_expand(tree);
    print(tree, mode);
    i3e_expr_free(tree);
    return;
  }
  if (k == EXPR_PCREL || k == EXPR_INPAGE) {
    put(k == EXPR_PCREL ? " @PCREL(" : " @INPAGE(");
    print(a->first, mode);
    put(",");
    put(section_name(a->w[0] & 0xFFFF));
    std::snprintf(buf, sizeof buf, ",%d", static_cast<int>(static_cast<int16_t>(a->w[1])));
    put(buf);
    if (k == EXPR_PCREL)
      std::snprintf(buf, sizeof buf, ",%d)", static_cast<int>(static_cast<int16_t>(a->w[2])));
    else
      std::snprintf(buf, sizeof buf, ",%ld)", static_cast<long>(a->w[2]));
    put(buf);
    return;
  }
  if (k == EXPR_RANGE) {
    put(" @RANGE(");
    print(a->first, mode);
    std::snprintf(buf, sizeof buf, ",%ld,%ld)", static_cast<long>(a->w[0]),
                  static_cast<long>(a->w[1]));
    put(buf);
    return;
  }
  if (k == EXPR_DUP) {
    // The partner that holds the operand prints it; the other names the duplicate.
    if (e->op.first != nullptr) {
      print(e->op.first, mode);
    } else {
      put(" @DUPL(");
      print(e->op.second != nullptr ? e->op.second->op.first : nullptr, mode);
      put(")");
    }
    return;
  }
  if (k == EXPR_EXCH) {
    put(" @EXCH(");
    print(e->op.first, mode);
    put(")");
    return;
  }
  if (k == EXPR_EXCH_P) {
    print(e->op.second != nullptr ? e->op.second->op.first : nullptr, mode);
    return;
  }
  if (k == 0xBE) {
    put("(");
    return;
  }
  if (k == 0xBF) {
    put(")");
    return;
  }
  if (k == EXPR_ERR) {
    // Mode 0 shows only the first operand, so the check stays invisible in the text. Other modes
    // print every argument.
    if (mode == 0) {
      print(a->first, mode);
      return;
    }
    put(" @ERR(");
    bool first = true;
    print_list(a->first, mode, first);
    print_list(a->second, mode, first);
    put(")");
    return;
  }
  if (const char *s = find_spelling(kBinary, k)) {
    print(a->first, mode);
    put(s);
    print(a->second, mode);
    return;
  }
  if (const char *s = find_spelling(kPrefix, k)) {
    put(s);
    print(a->first, mode);
    return;
  }
  if (const char *s = find_spelling(kOneArg, k)) {
    put(s);
    print(a->first, mode);
    put(")");
    return;
  }
  if (const char *s = find_spelling(kTwoArgs, k)) {
    put(s);
    print(a->first, mode);
    put(",");
    print(a->second, mode);
    put(")");
    return;
  }
  if (const char *s = find_spelling(kArgList, k)) {
    put(s);
    bool first = true;
    print_list(a->first, mode, first);
    print_list(a->second, mode, first);
    put(")");
    return;
  }
  if (k == EXPR_FN_RND) {
    put(" @RND()");
    return;
  }
  if (k == EXPR_FN_CVS) {
    put(" @CVS()");
    return;
  }
  // An unlisted kind still gives visible text, so the rest of the tree is printed.
  put("???");
}

}  // namespace

// The returned buffer stays owned by this module, so the caller must not free it and must copy it
// before printing another expression. A null e prints as <NULL>, while a null result means that no
// buffer could be made.
StrBuf *expr_to_text(EXPR_N *e, int mode) {
  strbuf_free(g_text);
  g_text = strbuf_new(80);
  if (g_text == nullptr) return nullptr;
  print(e, mode);
  strbuf_cstr(g_text);
  return g_text;
}

void asm_convert_reset() {
  // The pointer is cleared after the release, as the next expr_to_text frees whatever it still
  // finds there.
  strbuf_free(g_text);
  g_text = nullptr;
}
