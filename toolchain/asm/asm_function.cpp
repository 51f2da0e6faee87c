// Built-in functions of the assembler language (see asm_expression.h): real and
// integer arithmetic, bit fields, fractions, strings, and the syntax texts of
// every function for the messages about argument counts.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_fraction.h"
#include "asm_function.h"
#include "asm_keyword.h"
#include "asm_main.h"
#include "i3e_cnv.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

// A handler's answer when the node is no plain number: a real, a string, or a call whose
// arguments are not known yet.
constexpr int kNotANumber = EVAL_NOT_YET;

// Target values with the E0R88's as the fallback when no target is set.
int unit_bytes() { return target() ? target()->widths.unit_bytes : 1; }
// Bytes in a target word, held to 1..4 so that two words fit the 8-byte buffer fn_lng fills.
int short_width() {
  int w = unit_bytes() * (target() ? target()->widths.word_units : 2);
  return w < 1 ? 1 : (w > 4 ? 4 : w);
}
// Bytes in a target long, held to 1..8, the size of a number node's value.
int long_width() {
  int w = unit_bytes() * (target() ? target()->widths.long_units : 4);
  return w < 1 ? 1 : (w > 8 ? 8 : w);
}
// Mask of the bits in one target word, for example 0xFFFF for 16 bits. From 32 bits on the mask is
// written out, since shifting a 32-bit value by 32 is undefined.
uint32_t short_mask() {
  int bits = (target() ? target()->widths.word_units : 2) * target_unit_bits();
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// ---- The generator of @RND: reproducible across hosts ----
uint32_t g_random = 1;

// Linear congruential step whose unsigned product wraps modulo 2^32 on any host. The result is
// bits 16 to 30, so it lies in 0..32767; from the seed 1 the state becomes 2745024 and the first
// result is 41.
int next_random() {
  g_random = g_random * 214013u + 2531011u;
  return static_cast<int>((g_random >> 16) & 0x7FFF);
}

// ---- Helpers on the call node ----

int become_real(EXPR_N *node, double v) {
  // Operands go before the node is overwritten, because their links are stored in the node. The
  // caller must therefore have read v out of the arguments already, which passing it by value
  // ensures.
  expr_drop_operands(node);
  expr_set_real(node, v);
  return kNotANumber;
}

// Turns the call into a plain number and answers 0, the status for a node that now holds a number.
// The clear spans a whole AsmNode, so the node must have been allocated as one.
int become_u32(EXPR_N *node, uint32_t v) {
  expr_drop_operands(node);
  std::memset(node, 0, sizeof(AsmNode));
  i3e_num_from_u32(v, node);
  return 0;
}

// The node becomes the number of len bytes (most significant first).
int become_bytes(EXPR_N *node, const uint8_t *bytes, int len) {
  expr_drop_operands(node);
  std::memset(node, 0, sizeof(AsmNode));
  // The kind carries the byte count and the value sits right-aligned in the 8-byte field: 3 bytes
  // give kind 0x83 and fill num[5] to num[7]. len must not exceed 8, and bytes must not point into
  // the node, which has just been cleared.
  node->kind = static_cast<uint16_t>(0x80 + len);
  std::memcpy(node->num + (8 - len), bytes, static_cast<size_t>(len));
  return 0;
}

// The node takes the argument's content; the other arguments are released.
void become_arg(EXPR_N *node, EXPR_N *arg) {
  // An argument hanging directly on the node is unhooked first, so that dropping the operands does
  // not release it. One that sits deeper in the argument list cannot be unhooked here and is
  // copied before the list goes.
  AsmNode *a = asm_node(node);
  if (a->first == arg)
    a->first = nullptr;
  else if (a->second == arg)
    a->second = nullptr;
  else
    arg = i3e_expr_copy(arg);
  expr_drop_operands(node);
  expr_take(node, arg);
}

// The string node is made before the operands are dropped, so text may still belong to one of
// them. Callers free their own buffer straight after this returns.
int become_string(EXPR_N *node, const char *text, int len) {
  EXPR_N *s = expr_new_string(text, len);
  expr_drop_operands(node);
  expr_take(node, s);
  return kNotANumber;
}

// Error 249 with the call printed as text.
void wrong_types(EXPR_N *node) {
  StrBuf *text = expr_to_text(node, 0);
  diag_add_assembling(diag(), diag_error(diag(), E_INCORRECT_ARGUMENT_TYPES_FUNCTION,
                                         text ? strbuf_cstr(text) : ""));
}

// Number of a constant argument, or false.
bool arg_number(EXPR_N *arg, EXPR_N **out) {
  // The conversion happens in the argument itself, and out merely points at it. On false, out is
  // left as it was.
  if (arg == nullptr || !expr_is_constant(arg) || expr_to_number(arg) != 0) return false;
  *out = arg;
  return true;
}

// ---- Real functions ----

using RealUnaryFunction = double (*)(double);

// Pairs a function code with the routine that computes it from one real argument.
struct RealRow {
  uint16_t code;
  RealUnaryFunction fn;
};

// These wrappers give the overloaded std functions one plain double(double) signature whose
// address can go into the table below. Angles are in radians, and a result such as the NaN of
// acos(2) becomes the node's value as it is.
double real_acos(double x) { return std::acos(x); }
double real_asin(double x) { return std::asin(x); }
double real_atan(double x) { return std::atan(x); }
double real_ceil(double x) { return std::ceil(x); }
double real_cosh(double x) { return std::cosh(x); }
double real_cos(double x) { return std::cos(x); }
double real_floor(double x) { return std::floor(x); }
double real_log10(double x) { return std::log10(x); }
double real_log(double x) { return std::log(x); }
double real_sin(double x) { return std::sin(x); }
double real_sinh(double x) { return std::sinh(x); }
double real_sqrt(double x) { return std::sqrt(x); }
double real_tan(double x) { return std::tan(x); }
double real_tanh(double x) { return std::tanh(x); }
double real_exp(double x) { return std::exp(x); }

// expr_function_eval searches this table before its switch, so a one-argument real function needs
// a row here and no case there.
constexpr RealRow kRealFunctions[] = {
    {EXPR_FN_ACS, real_acos},  {EXPR_FN_ASN, real_asin},  {EXPR_FN_ATN, real_atan},
    {EXPR_FN_CEL, real_ceil},  {EXPR_FN_COH, real_cosh},  {EXPR_FN_COS, real_cos},
    {EXPR_FN_FLR, real_floor}, {EXPR_FN_L10, real_log10}, {EXPR_FN_LOG, real_log},
    {EXPR_FN_SIN, real_sin},   {EXPR_FN_SNH, real_sinh},  {EXPR_FN_SQT, real_sqrt},
    {EXPR_FN_TAN, real_tan},   {EXPR_FN_TNH, real_tanh},  {EXPR_FN_XPN, real_exp},
};

int fn_real1(EXPR_N *node, RealUnaryFunction fn) {
  // With no argument, or one that is not yet constant, the call stays untouched and can be
  // evaluated again later. Otherwise the argument node has been turned into a real in place and
  // its value is read before become_real drops it.
  if (expr_check_args(node, ARGUMENTS_TO_REALS) != 0) return kNotANumber;
  return become_real(node, fn(asm_node(expr_call_arg(node, 0))->real));
}

int fn_real2(EXPR_N *node) {
  if (expr_check_args(node, ARGUMENTS_TO_REALS) != 0 || expr_arg_count(node) != 2)
    return kNotANumber;
  double a = asm_node(expr_call_arg(node, 0))->real;
  double b = asm_node(expr_call_arg(node, 1))->real;
  // Argument order matters for both: @AT2(a,b) is the angle of a over b, and @POW(a,b) raises a to
  // b.
  return become_real(node, node->kind == EXPR_FN_AT2 ? std::atan2(a, b) : std::pow(a, b));
}

int fn_abs(EXPR_N *node) {
  EXPR_N *x = expr_call_arg(node, 0);
  if (x == nullptr) return kNotANumber;
  // A constant that is not real is passed to the expression library as its own absolute-value
  // operator, which keeps it an integer instead of sending it through a double with 53 bits of
  // precision.
  if (x->kind != EXPR_REAL && expr_is_constant(x)) {
    expr_to_number(x);
    node->kind = EXPR_ABS;
    return expr_eval_lib(node);
  }
  if (expr_to_real(x) != 0) return kNotANumber;
  return become_real(node, std::fabs(asm_node(x)->real));
}

int fn_maxmin(EXPR_N *node) {
  // One real argument makes the whole comparison real: @MAX(1,2.5) compares 1.0 with 2.5 and
  // becomes 2.5. Without a real the work goes to the expression library.
  bool is_max = node->kind == EXPR_FN_MAX;
  int count = expr_arg_count(node);
  if (count == 0) return kNotANumber;
  bool any_real = false;
  for (int i = 0; i < count; ++i)
    if (expr_call_arg(node, i)->kind == EXPR_REAL) any_real = true;
  if (!any_real) {
    // Arguments are converted to numbers just when all are constant; otherwise they stay
    // expressions for the library to handle.
    bool all_constant = true;
    for (int i = 0; i < count; ++i)
      if (!expr_is_constant(expr_call_arg(node, i))) all_constant = false;
    if (all_constant) expr_check_args(node, ARGUMENTS_TO_NUMBERS);
    // With a single argument there is nothing to compare, so the call is replaced by that argument
    // and evaluated as such.
    if (count == 1) {
      become_arg(node, expr_call_arg(node, 0));
      return expr_eval_lib(node);
    }
    expr_to_ieee(node);
    return expr_eval_lib(node);
  }
  if (expr_check_args(node, ARGUMENTS_TO_REALS) != 0) return kNotANumber;
  double best = asm_node(expr_call_arg(node, 0))->real;
  for (int i = 1; i < count; ++i) {
    double v = asm_node(expr_call_arg(node, i))->real;
    // The comparison is strict, so among equal values the earlier one is kept.
    if (is_max ? v > best : v < best) best = v;
  }
  return become_real(node, best);
}

int fn_sgn(EXPR_N *node) {
  EXPR_N *x = expr_call_arg(node, 0);
  int16_t sign = 0;
  if (x != nullptr && x->kind == EXPR_REAL) {
    double v = asm_node(x)->real;
    sign = v < 0.0 ? -1 : (v > 0.0 ? 1 : 0);
  } else if (x != nullptr && expr_is_constant(x) && expr_to_number(x) == 0) {
    // The number is judged as 64-bit two's complement: a set top bit gives -1, any other nonzero
    // value 1, and zero 0.
    uint64_t v = i3e_num_get(x);
    sign = (v >> 63) != 0 ? -1 : (v != 0 ? 1 : 0);
  }
  expr_drop_operands(node);
  std::memset(node, 0, sizeof(AsmNode));
  i3e_num_from_i16(sign, node);
  return 0;
}

// The argument is converted to a real in place and then takes over the call node. The answer is
// kNotANumber even on success, because a real is not a plain number.
int fn_cvf(EXPR_N *node) {
  EXPR_N *x = expr_call_arg(node, 0);
  if (x == nullptr || expr_to_real(x) != 0) return kNotANumber;
  become_arg(node, x);
  return kNotANumber;
}

// Converts to an integer, cutting the fraction toward zero. An argument that is already an integer
// replaces the call unchanged, while a real is split into bytes.
int fn_cvi(EXPR_N *node) {
  EXPR_N *x = expr_call_arg(node, 0);
  if (x == nullptr || !expr_is_constant(x)) return kNotANumber;
  if (x->kind != EXPR_REAL) {
    expr_to_number(x);
    become_arg(node, x);
    return 0;
  }
  double v = asm_node(x)->real;
  double mag = std::fabs(v);
  uint8_t bytes[8] = {0};
  int produced = 0;
  // Bytes from the least significant up; each step divides by 256 without rounding.
  for (int k = 0; k < 8 && mag != 0.0 && std::isfinite(mag); ++k) {
    // For 300.7 the first pass stores 44 in bytes[7] and leaves about 1.17, the second stores 1 in
    // bytes[6], and later passes store 0, which gives 0x012C or 300. Fraction bits stay in mag but
    // trunc drops them from each byte. After 8 passes higher bits are lost, so a magnitude of 2^64
    // or more keeps its low 64 bits.
    double b = std::trunc(std::fmod(mag, 256.0));
    bytes[7 - k] = static_cast<uint8_t>(b);
    mag /= 256.0;
    produced = k + 1;
  }
  expr_drop_operands(node);
  std::memset(node, 0, sizeof(AsmNode));
  // Zero, infinity and NaN skip the loop and yield the empty number.
  if (produced == 0) {
    node->kind = EXPR_EMPTY;
    return 0;
  }
  node->kind = static_cast<uint16_t>(0x80 + produced);
  std::memcpy(node->num + (8 - produced), bytes + (8 - produced), static_cast<size_t>(produced));
  // The bytes were built from the magnitude, so the sign is applied last: -300.7 becomes -300.
  if (v < 0.0) i3e_num_neg(node, node);
  return 0;
}

// The second argument replaces the whole call and is then evaluated by the library. The first one,
// the space letter in the usage text, is not read here.
int fn_cvs(EXPR_N *node) {
  EXPR_N *x = expr_call_arg(node, 1);
  if (x == nullptr) return kNotANumber;
  become_arg(node, x);
  return expr_eval_lib(node);
}

// Inserts the low width bits of the value into the base at bit start. With a 16-bit word, base
// 0x1234, value 0xF, width 4 and start 4 make the field mask 0xF0 and the result 0x12F4.
int fn_fld(EXPR_N *node) {
  int count = expr_arg_count(node);
  if (count < 3 || expr_check_args(node, ARGUMENTS_TO_NUMBERS) != 0) return kNotANumber;
  uint32_t bits = static_cast<uint32_t>(target_unit_bits());
  // Going through uint16_t turns a negative width or start into a large number, which the limits
  // below cut to the unit's bit count.
  uint32_t width = static_cast<uint16_t>(i3e_num_to_i16(expr_call_arg(node, 2)));
  uint32_t start = count > 3 ? static_cast<uint16_t>(i3e_num_to_i16(expr_call_arg(node, 3))) : 0;
  if (width > bits) width = bits;
  if (start > bits) start = bits;
  uint32_t field = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
  // Shift counts of 32 are caught here and for the value below, since they are undefined for a
  // 32-bit operand.
  field = start >= 32 ? 0 : field << start;
  uint32_t b = i3e_num_to_u32(expr_call_arg(node, 0)) & short_mask();
  uint32_t v = i3e_num_to_u32(expr_call_arg(node, 1)) & short_mask();
  uint32_t shifted = start >= 32 ? 0 : v << start;
  return become_u32(node, (b & ~field) | (shifted & field));
}

// Mirrors the low width bits and keeps the bits above them: 0xA1 with width 4 turns 0001 into 1000
// and gives 0xA8. Without a second argument the width is that of one target unit.
int fn_rvb(EXPR_N *node) {
  int count = expr_arg_count(node);
  if (count < 1 || expr_check_args(node, ARGUMENTS_TO_NUMBERS) != 0) return kNotANumber;
  uint32_t bits = static_cast<uint32_t>(target_unit_bits());
  uint32_t width =
      count > 1
          ? static_cast<uint32_t>(static_cast<int32_t>(i3e_num_to_i16(expr_call_arg(node, 1))))
          : bits;
  // A negative width was sign-extended and is huge as an unsigned value, so this limit turns it
  // into the full unit.
  if (width > bits) width = bits;
  uint32_t field = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
  uint32_t v = i3e_num_to_u32(expr_call_arg(node, 0)) & short_mask();
  uint32_t reversed = 0;
  for (uint32_t i = 0; i < width; ++i)
    if (v & (1u << i)) reversed |= 1u << (width - 1 - i);
  return become_u32(node, reversed | (v & ~field));
}

int fn_frc(EXPR_N *node) {
  const TargetDescription *t = target();
  bool is_long = node->kind == EXPR_FN_LFR;
  int n = is_long ? long_width() : short_width();
  // A target that sets its own function sizes overrides the default widths. Units times bits are
  // rounded up to whole bytes, so 24 bits take 3 bytes and 9 bits take 2.
  if (t != nullptr && t->widths.size_fn_word != 0)
    n = ((is_long ? t->widths.size_fn_long : t->widths.size_fn_word) * t->widths.unit_bits + 7) / 8;
  // The buffer below and the number node both hold at most 8 bytes.
  if (n > 8) n = 8;
  if (n < 1 || expr_check_args(node, ARGUMENTS_TO_REALS) != 0) return kNotANumber;
  uint8_t bytes[8] = {0};
  // Saturation is merely warned about, and the limit value is still used: 1.0 in 2 bytes becomes
  // 0x7FFF.
  if (frac_from_real(asm_node(expr_call_arg(node, 0))->real, bytes, n) != 0)
    diag_add_assembling(diag(), diag_warning(diag(), W_FRACTIONAL_BEEN_SATURATED_BECAUSE));
  return become_bytes(node, bytes, n);
}

// Joins two words with the first as the high half: for 2-byte words, 0x1234 and 0x5678 give
// 0x12345678.
int fn_lng(EXPR_N *node) {
  if (expr_arg_count(node) != 2 || expr_check_args(node, ARGUMENTS_TO_NUMBERS) != 0)
    return kNotANumber;
  int w = short_width();
  uint8_t bytes[8] = {0};
  i3e_num_to_bytes(expr_call_arg(node, 0), bytes, w);
  i3e_num_to_bytes(expr_call_arg(node, 1), bytes + w, w);
  return become_bytes(node, bytes, 2 * w);
}

int fn_len(EXPR_N *node) {
  EXPR_N *x = expr_call_arg(node, 0);
  if (x == nullptr || x->kind != EXPR_STRING) {
    // The message prints the call, so it must come before the node is overwritten. The 0 that
    // follows gives the expression a value to go on with.
    wrong_types(node);
    return become_u32(node, 0);
  }
  // The length is taken before the operands are dropped, because the text belongs to the argument.
  // It is stored as 16 bits, so 65536 would wrap to 0.
  int len = strbuf_length(expr_string_text(x));
  expr_drop_operands(node);
  std::memset(node, 0, sizeof(AsmNode));
  i3e_num_from_u16(static_cast<uint16_t>(len), node);
  return 0;
}

// Finds the second string in the first, counting from 0, and gives the first string's length when
// there is no match. @POS('abcabc','bc',2) gives 4, and searching the same string for 'x' gives 6.
int fn_pos(EXPR_N *node) {
  int count = expr_arg_count(node);
  int start = 0;
  if (count > 2) {
    EXPR_N *s = nullptr;
    if (arg_number(expr_call_arg(node, 2), &s)) {
      start = i3e_num_to_i16(s);
    } else {
      wrong_types(node);
      start = 0;
    }
  }
  EXPR_N *a = expr_call_arg(node, 0);
  EXPR_N *b = expr_call_arg(node, 1);
  if (a == nullptr || b == nullptr || a->kind != EXPR_STRING || b->kind != EXPR_STRING) {
    wrong_types(node);
    return become_u32(node, 0);
  }
  StrBuf *hay = expr_string_text(a);
  StrBuf *needle = expr_string_text(b);
  int len = strbuf_length(hay);
  int nlen = strbuf_length(needle);
  // A start equal to the length is accepted and finds nothing but an empty string; beyond it the
  // error is reported and the result is the length, as for no match.
  if (start > len) {
    diag_add_assembling(diag(), diag_error(diag(), E_START_ARGUMENT_PAST_END, "@POS", start));
    return become_u32(node, static_cast<uint32_t>(len));
  }
  if (start < 0) start = 0;
  int result = len;
  // The bound keeps the compared bytes inside the first string, and a longer second string never
  // enters the loop. An empty second string matches at start.
  for (int i = start; i + nlen <= len; ++i) {
    if (std::memcmp(hay->start + i, needle->start, static_cast<size_t>(nlen)) == 0) {
      result = i;
      break;
    }
  }
  return become_u32(node, static_cast<uint32_t>(result));
}

// Gives 1 for equal strings and 0 otherwise, byte by byte and so with case significant. After a
// type error the value is 1.
int fn_scp(EXPR_N *node) {
  EXPR_N *a = expr_call_arg(node, 0);
  EXPR_N *b = expr_call_arg(node, 1);
  if (a == nullptr || b == nullptr || a->kind != EXPR_STRING || b->kind != EXPR_STRING) {
    wrong_types(node);
    return become_u32(node, 1);
  }
  StrBuf *x = expr_string_text(a);
  StrBuf *y = expr_string_text(b);
  int lx = strbuf_length(x), ly = strbuf_length(y);
  // Lengths are compared first, so memcmp runs over a size that both strings have.
  int equal = lx == ly && std::memcmp(x->start, y->start, static_cast<size_t>(lx)) == 0;
  return become_u32(node, equal ? 1u : 0u);
}

// Extracts a substring by start and length: @SUB('abcdef',2,3) sets start 2 and end 5 and gives
// 'cde'.
int fn_sub(EXPR_N *node) {
  int count = expr_arg_count(node);
  // Keeps a call with several bad arguments down to one message.
  bool reported = false;
  int start = 0, length = 0;
  EXPR_N *s = nullptr;
  if (arg_number(expr_call_arg(node, 1), &s)) {
    start = i3e_num_to_i16(s);
  } else {
    wrong_types(node);
    reported = true;
  }
  int end = 0;
  if (count > 2) {
    if (arg_number(expr_call_arg(node, 2), &s)) {
      length = i3e_num_to_i16(s);
    } else if (!reported) {
      wrong_types(node);
      reported = true;
    }
    // The end is taken from the start as given, before it is limited. A start of -2 with length 5
    // therefore ends at 3 and yields the first three characters.
    end = start + length;
  }
  EXPR_N *a = expr_call_arg(node, 0);
  if (a == nullptr || a->kind != EXPR_STRING) {
    if (!reported) wrong_types(node);
    return become_u32(node, 0);
  }
  StrBuf *text = expr_string_text(a);
  int len = strbuf_length(text);
  // Start and end stay inside the string; an end before the start gives the empty string.
  start = start < 0 ? 0 : (start > len ? len : start);
  end = end < 0 ? 0 : (end > len ? len : end);
  if (end < start) end = start;
  // The extra byte keeps the requested size above zero for an empty result. If no buffer can be
  // had, the call becomes an empty string.
  StrBuf *copy = strbuf_new(static_cast<size_t>(end - start + 1));
  if (copy != nullptr)
    strbuf_append_bytes(copy, text->start + start, static_cast<size_t>(end - start));
  int n = end - start;
  const char *bytes = copy != nullptr ? copy->start : "";
  int status = become_string(node, bytes, copy != nullptr ? n : 0);
  strbuf_free(copy);
  return status;
}

// The text of a @CAT operand into out; false when it is neither string nor constant.
bool cat_part(EXPR_N *x, StrBuf *out) {
  if (x == nullptr) return false;
  if (x->kind == EXPR_STRING) {
    strbuf_append(out, expr_string_text(x));
    return true;
  }
  if (!expr_is_constant(x) || expr_to_number(x) != 0) return false;
  // A numeric operand adds one character, its low byte, so both 0x41 and 0x141 append 'A'.
  char c = static_cast<char>(i3e_num_to_u32(x) & 0xFF);
  strbuf_append_bytes(out, &c, 1);
  return true;
}

int fn_cat(EXPR_N *node) {
  StrBuf *out = strbuf_new(32);
  if (out == nullptr) return kNotANumber;
  // The second part is not tried once the first has failed. The buffer is released on either path,
  // and a failure reports the types and leaves the value 1.
  if (!cat_part(expr_call_arg(node, 0), out) || !cat_part(expr_call_arg(node, 1), out)) {
    strbuf_free(out);
    wrong_types(node);
    return become_u32(node, 1);
  }
  // The string node is built while the buffer is still alive; freeing it first would leave
  // become_string reading released memory.
  int status = become_string(node, out->start, strbuf_length(out));
  strbuf_free(out);
  return status;
}

// Ends the run for functions that this evaluator cannot compute, naming the call in the message. A
// kind without a case here is reported with an empty text.
[[noreturn]] void parser_function(EXPR_N *node) {
  const char *text = "";
  switch (node->kind) {
    case EXPR_FN_LST:
      text = "@LST()";
      break;
    case EXPR_FN_ARG:
      text = "@ARG()";
      break;
    case EXPR_FN_CNT:
      text = "@CNT()";
      break;
    case EXPR_FN_MAC:
      text = "@MAC()";
      break;
    case EXPR_FN_MXP:
      text = "@MXP()";
      break;
    case EXPR_FN_DEF:
      text = "@DEF()";
      break;
    case EXPR_FN_PILG:
      text = "<bi_trosk>";
      break;
    case EXPR_FN_DSP:
      text = "<bi_dsp>";
      break;
    case EXPR_FN_OFS:
      text = "@OFS()";
      break;
    case EXPR_FN_SIZ:
      text = "@SIZ()";
      break;
    default:
      break;
  }
  diag_fatal(diag(), nullptr, F_CANNOT_EVALUATE, text);
}

// ---- Syntax texts ----

struct UsageRow {
  // Function code and the argument part of its syntax; the name is looked up separately and put in
  // front.
  uint16_t code;
  const char *args;
};

// Codes without a row fall through to the target's hook in expr_function_usage, or keep the bare
// name.
constexpr UsageRow kUsage[] = {
    {EXPR_FN_ABS, "(<expression>)"},
    {EXPR_FN_ACS, "(<expression>)"},
    {EXPR_FN_ASN, "(<expression>)"},
    {EXPR_FN_AT2, "(<expr1>,<expr2>)"},
    {EXPR_FN_ATN, "(<expression>)"},
    {EXPR_FN_CEL, "(<expression>)"},
    {EXPR_FN_COH, "(<expression>)"},
    {EXPR_FN_COS, "(<expression>)"},
    {EXPR_FN_FLR, "(<expression>)"},
    {EXPR_FN_L10, "(<expression>)"},
    {EXPR_FN_LOG, "(<expression>)"},
    {EXPR_FN_MAX, "(<expr1>[,...,<exprN>])"},
    {EXPR_FN_MIN, "(<expr1>[,...,<exprN>])"},
    {EXPR_FN_POW, "(<expr1>,<expr2>)"},
    {EXPR_FN_RND, "()"},
    {EXPR_FN_SGN, "(<expression>)"},
    {EXPR_FN_SIN, "(<expression>)"},
    {EXPR_FN_SNH, "(<expression>)"},
    {EXPR_FN_SQT, "(<expression>)"},
    {EXPR_FN_TAN, "(<expression>)"},
    {EXPR_FN_TNH, "(<expression>)"},
    {EXPR_FN_XPN, "(<expression>)"},
    {EXPR_FN_CVF, "(<expression>)"},
    {EXPR_FN_CVI, "(<expression>)"},
    {EXPR_FN_CVS, "({X|Y|L|P|E|N},<expression>)"},
    {EXPR_FN_FLD, "(<base>,<value>,<width>[,<start>])"},
    {EXPR_FN_LNG, "(<expr1>,<expr2>)"},
    {EXPR_FN_RVB, "(<expr1>[,<expr2>])"},
    {EXPR_FN_LEN, "(<string>)"},
    {EXPR_FN_POS, "(<str1>,<str2>[,<start>])"},
    {EXPR_FN_SCP, "(<str1>,<str2>)"},
    {EXPR_FN_LST, "()"},
    {EXPR_FN_ARG, "(<symbol>|<expression>)"},
    {EXPR_FN_CNT, "()"},
    {EXPR_FN_MAC, "(<symbol>)"},
    {EXPR_FN_MXP, "()"},
    {EXPR_FN_DEF, "(<symbol>|<string>)"},
    {EXPR_FN_SUB, "(<string>,<expression>,<expression>)"},
    {EXPR_FN_CAT, "(<string>,<string>)"},
    {EXPR_FN_OFS, "(<struct>,<member>)"},
    {EXPR_FN_SIZ, "(<typename>)"},
};

// Searches the general keyword table first and the target's additions second, both ending at a
// null name. The kind is compared along with the code, so a keyword of another kind with the same
// code is not taken.
const char *function_name(int code) {
  for (const KeywordEntry *row = kw_directive_table; row->name != nullptr; ++row)
    if (row->kind == KW_FUNCTION && row->code == code) return row->name;
  const TargetDescription *t = target();
  if (t != nullptr && t->names.kw_add != nullptr)
    for (const KeywordEntry *row = t->names.kw_add; row->name != nullptr; ++row)
      if (row->kind == KW_FUNCTION && row->code == code) return row->name;
  return "<func>";
}

// Text buffer shared by the calls of expr_function_usage, allocated on first use and released by
// asm_function_reset.
StrBuf *g_usage = nullptr;

}  // namespace

// Back to the starting seed, so that the next run draws the same @RND sequence again.
void expr_random_reset() { g_random = 1; }

// Converts the arguments in place to numbers or reals and gives 0, or -1 when there are none or
// one is not constant. The results of the single conversions are not passed on.
int expr_check_args(EXPR_N *node, ArgumentConversion conversion) {
  if (conversion != ARGUMENTS_TO_NUMBERS && conversion != ARGUMENTS_TO_REALS)
    diag_fatal(diag(), nullptr, F_INTERNAL_ERROR);
  int count = expr_arg_count(node);
  if (count == 0) return -1;
  // Constancy is checked for the whole list before anything is converted, so a call that must wait
  // keeps its arguments unchanged.
  for (int i = 0; i < count; ++i)
    if (!expr_is_constant(expr_call_arg(node, i))) return -1;
  for (int i = 0; i < count; ++i) {
    EXPR_N *arg = expr_call_arg(node, i);
    if (conversion == ARGUMENTS_TO_REALS)
      expr_to_real(arg);
    else
      expr_to_number(arg);
  }
  return 0;
}

// Returns the name followed by its argument syntax, such as a name with "(<expr1>,<expr2>)". The
// text lives in g_usage and is overwritten by the next call, so a caller that needs it longer must
// copy it.
const char *expr_function_usage(int code) {
  if (g_usage == nullptr) g_usage = strbuf_new(80);
  strbuf_set_cstr(g_usage, function_name(code));
  const char *args = nullptr;
  for (const UsageRow &row : kUsage)
    if (row.code == code) args = row.args;
  if (args != nullptr) {
    strbuf_append_cstr(g_usage, args);
  } else {
    const TargetDescription *t = target();
    if (t != nullptr && t->hooks.function != nullptr) {
      // The hook gives the whole text of its own functions and leaves others
      // alone; those keep the plain name.
      strbuf_clear(g_usage);
      t->hooks.function(EXPR_TFN_USAGE, code, g_usage);
      if (strbuf_length(g_usage) == 0) strbuf_set_cstr(g_usage, function_name(code));
    }
  }
  return strbuf_cstr(g_usage);
}

// Evaluates a call node in place. The answer 0 means the node is now a plain number; kNotANumber
// means it is a real or a string, or is still a call whose arguments are not known.
int expr_function_eval(EXPR_N *node) {
  uint16_t k = node->kind;
  for (const RealRow &row : kRealFunctions)
    if (row.code == k) return fn_real1(node, row.fn);
  switch (k) {
    case EXPR_FN_ABS:
      return fn_abs(node);
    case EXPR_FN_AT2:
    case EXPR_FN_POW:
      return fn_real2(node);
    case EXPR_FN_MAX:
    case EXPR_FN_MIN:
      return fn_maxmin(node);
    case EXPR_FN_RND:
      return become_real(node, static_cast<double>(next_random()));
    case EXPR_FN_SGN:
      return fn_sgn(node);
    case EXPR_FN_CVF:
      return fn_cvf(node);
    case EXPR_FN_CVI:
      return fn_cvi(node);
    case EXPR_FN_CVS:
      return fn_cvs(node);
    case EXPR_FN_FLD:
      return fn_fld(node);
    case EXPR_FN_FRC:
    case EXPR_FN_LFR:
      return fn_frc(node);
    case EXPR_FN_LNG:
      return fn_lng(node);
    case EXPR_FN_RVB:
      return fn_rvb(node);
    case EXPR_FN_LEN:
      return fn_len(node);
    case EXPR_FN_POS:
      return fn_pos(node);
    case EXPR_FN_SCP:
      return fn_scp(node);
    case EXPR_FN_SUB:
      return fn_sub(node);
    case EXPR_FN_CAT:
      return fn_cat(node);
    default:
      break;
  }
  // This range test relies on the order of the function codes. Codes inside it that have a case
  // above have already returned, and a kind outside it is an internal error.
  if (k >= EXPR_FN_LST && k <= EXPR_FN_SIZ) parser_function(node);
  diag_fatal(diag(), nullptr, F_INTERNAL_ERROR);
}

void asm_function_reset() {
  expr_random_reset();
  strbuf_free(g_usage);
  // Clearing the pointer makes the next usage request allocate a new buffer; texts returned
  // earlier are no longer valid.
  g_usage = nullptr;
}
