// Instruction images: working images, bit fields, fix-ups, packing and code text.
#include "asm_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_main.h"
#include "asm_range.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "mmi.h"

namespace {

// Images kept on the free list at most.
constexpr int kMaxFreeImages = 20;

InsnImage *g_free_images = nullptr;
int g_free_count = 0;

// Stops the assembler with the internal error: an image array would overflow.
[[noreturn]] void image_overflow() { asm_fatal_callback(F_INTERNAL_ERROR); }

// Number of code words of a code of size bits.
int code_words(int size) { return (size + 31) / 32; }

// Offsets of the parts of a packed encoding of the given counts.
struct PackedLayout {
  size_t code;         // offset of the code words
  size_t fixups;       // offset of the fix-ups
  size_t constraints;  // offset of the constraints
  size_t total;        // block size
};

PackedLayout packed_layout(int size, int fixups, int constraints) {
  PackedLayout l;
  l.code = sizeof(PackedEncoding);
  l.fixups = insn_packed_fixups_offset(size);
  l.constraints = l.fixups + size_t(fixups) * sizeof(InstructionFixup);
  l.total = l.constraints + size_t(constraints) * sizeof(InstructionConstraint);
  return l;
}

PackedLayout layout_of(const PackedEncoding *enc) {
  return packed_layout(enc->size, enc->fixup_count, enc->constraint_count);
}

uint32_t *packed_code(const PackedEncoding *enc) {
  return reinterpret_cast<uint32_t *>(const_cast<char *>(reinterpret_cast<const char *>(enc)) +
                                      layout_of(enc).code);
}

InstructionFixup *packed_fixups(const PackedEncoding *enc) {
  return reinterpret_cast<InstructionFixup *>(
      const_cast<char *>(reinterpret_cast<const char *>(enc)) + layout_of(enc).fixups);
}

InstructionConstraint *packed_constraints(const PackedEncoding *enc) {
  return reinterpret_cast<InstructionConstraint *>(
      const_cast<char *>(reinterpret_cast<const char *>(enc)) + layout_of(enc).constraints);
}

PackedEncoding *packed_alloc(int size, int fixups, int constraints) {
  PackedLayout l = packed_layout(size, fixups, constraints);
  auto *enc = static_cast<PackedEncoding *>(mmi_calloc(long(l.total)));
  if (enc == nullptr) image_overflow();
  enc->size = uint8_t(size);
  enc->fixup_count = uint8_t(fixups);
  enc->constraint_count = uint8_t(constraints);
  enc->reserved = 0;
  return enc;
}

void packed_release_block(PackedEncoding *enc) { mmi_free(enc, long(layout_of(enc).total)); }

// Sets bit b (0 = least significant) of an image's code.
void set_code_bit(uint32_t *code, int b) {
  if (b < 0 || b >= 32 * INSN_CODE_WORDS) return;
  code[INSN_CODE_WORDS - 1 - b / 32] |= uint32_t(1) << (b % 32);
}

// ORs bits [0, w) of bits (all ones with ones set) into code from bit d up, a word's
// piece at a time; bits that fall outside the code are dropped.
void or_code_bits(uint32_t *code, int d, int w, uint64_t bits, bool ones) {
  for (int b = 0; b < w;) {
    const int at = d + b;
    if (at < 0) {
      b = -d;
      continue;
    }
    if (at >= 32 * INSN_CODE_WORDS) return;
    const int shift = at % 32;
    const int take = std::min(32 - shift, w - b);
    uint64_t piece = ones ? ~uint64_t(0) : (b >= 64 ? 0 : bits >> b);
    if (take < 32) piece &= (uint64_t(1) << take) - 1;
    code[INSN_CODE_WORDS - 1 - at / 32] |= uint32_t(piece & 0xFFFFFFFFu) << shift;
    b += take;
  }
}

// Bit b of an image's code.
int code_bit(const uint32_t *code, int b) {
  if (b < 0 || b >= 32 * INSN_CODE_WORDS) return 0;
  return (code[INSN_CODE_WORDS - 1 - b / 32] >> (b % 32)) & 1;
}

// The distinct extra words of fix-ups other than 0 (the check functions of the target's
// operands: a handful). They stay for the process, as the functions do.
std::vector<uintptr_t> g_extra_words;

// The place of an extra word in the table from 1 (added when new); 0 for the word 0.
uint32_t extra_place(uintptr_t extra) {
  if (extra == 0) return 0;
  for (size_t i = 0; i < g_extra_words.size(); i++)
    if (g_extra_words[i] == extra) return uint32_t(i + 1);
  g_extra_words.push_back(extra);
  return uint32_t(g_extra_words.size());
}

// Adds one fix-up to an image (its extra word by its place in the table), stopping with
// F409 when the array is full.
void push_fixup(InsnImage *image, EXPR_N *expr, uint32_t extra_place, int first,
                FieldDescriptor fd) {
  if (image->fixup_count >= INSN_MAX_FIXUPS) image_overflow();
  InstructionFixup &f = image->fixups[image->fixup_count++];
  f.expr = expr;
  f.extra_place = extra_place;
  f.first = uint8_t(first != 0);
  f.field = fd;
}

// Records a constraint on an expression, stopping with F409 when the array is full.
void push_constraint(InsnImage *image, EXPR_N *expr, const uint32_t *constraint) {
  if (image->constraint_count >= INSN_MAX_CONSTRAINTS) image_overflow();
  image->constraints[image->constraint_count].expr = expr;
  image->constraints[image->constraint_count].constraint = constraint;
  image->constraint_count++;
}

// 1 when the constraint asks for a check (its count word is not 0).
bool constraint_set(const uint32_t *constraint) {
  return constraint != nullptr && constraint[0] != 0;
}

// The low 64 bits of a number, and whether e is one.
bool number_value(const EXPR_N *e, uint64_t *value) {
  if (e == nullptr || !i3e_kind_is_value(e->kind)) return false;
  *value = i3e_num_get(e);
  return true;
}

// The bits [s, s+w) of value, at most 64.
uint64_t field_bits(uint64_t value, int w, int s) {
  if (s >= 64) return 0;
  uint64_t v = value >> s;
  if (w < 64) v &= (uint64_t(1) << w) - 1;
  return v;
}

}  // namespace

uint32_t insn_constraint_mask(const uint32_t *constraint) {
  if (!constraint_set(constraint)) return 0;
  return constraint[constraint[0]];
}

uint32_t insn_constraint_expected(const uint32_t *constraint) {
  if (!constraint_set(constraint)) return 0;
  uint32_t n = constraint[0];
  uint32_t m = constraint[n + 1];
  return m == 0 ? 0 : constraint[n + 1 + m];
}

void insn_pools_init() {
  for (int bits = 32; bits <= 64; bits += 32)
    for (int f = 0; f <= 3; f++)
      for (int c = 0; c <= 1; c++) mmi_pool(long(packed_layout(bits, f, c).total), 10, 500);
  mmi_pool(long(sizeof(InsnImage)), 5, 5);
}

InsnImage *insn_image_new(int size, const uint32_t *code) {
  if (size < 0 || size > INSN_MAX_BITS) image_overflow();
  if (code != nullptr && code[0] > uint32_t(INSN_CODE_WORDS)) image_overflow();
  InsnImage *image = g_free_images;
  if (image != nullptr) {
    g_free_images = image->next_free;
    g_free_count--;
  } else {
    image = static_cast<InsnImage *>(mmi_alloc(long(sizeof(InsnImage))));
    if (image == nullptr) image_overflow();
  }
  image->size = size;
  image->fixup_count = 0;
  image->constraint_count = 0;
  image->next_free = nullptr;
  std::memset(image->code, 0, sizeof image->code);
  if (code != nullptr) {
    uint32_t n = code[0];
    for (uint32_t i = 0; i < n; i++) image->code[INSN_CODE_WORDS - 1 - i] = code[n - i];
  }
  return image;
}

void insn_image_free(InsnImage *image) {
  if (image == nullptr) return;
  if (g_free_count < kMaxFreeImages) {
    image->next_free = g_free_images;
    g_free_images = image;
    g_free_count++;
  } else {
    mmi_free(image, long(sizeof(InsnImage)));
  }
}

void insn_put_value(InsnImage *image, int count, const FieldDescriptor *desc, uint32_t value) {
  if (value == 0 || desc == nullptr) return;
  for (int i = 0; i < count; i++) {
    int w = desc[i].width, s = desc[i].source, d = desc[i].dest;
    if (w == 0 || s >= 32) continue;
    uint32_t v = value >> s;
    or_code_bits(image->code, d, w < 32 - s ? w : 32 - s, v, false);
  }
}

void insn_add_fixup(InsnImage *image, int count, const FieldDescriptor *desc, EXPR_N *expr,
                    int first, const uint32_t *constraint, uintptr_t extra) {
  if (count > 0 && desc != nullptr) {
    if (image->fixup_count + count > INSN_MAX_FIXUPS) image_overflow();
    const uint32_t place = extra == 0 ? 0 : extra_place(extra);
    for (int i = 0; i < count; i++) push_fixup(image, expr, place, i == 0 ? first : 0, desc[i]);
  } else if (first) {
    push_fixup(image, expr, extra_place(extra), first, FieldDescriptor{0, 0, 0});
  } else {
    i3e_expr_free(expr);
    return;
  }
  if (constraint_set(constraint)) push_constraint(image, expr, constraint);
}

void insn_put_image(InsnImage *image, int count, const FieldDescriptor *desc,
                    const InsnImage *source) {
  // The code bits of each window.
  for (int i = 0; i < count; i++) {
    int w = desc[i].width, s = desc[i].source, d = desc[i].dest;
    for (int b = 0; b < w; b++)
      if (code_bit(source->code, s + b)) set_code_bit(image->code, d + b);
  }
  // The fix-ups that meet a window, cut to it and moved with it.
  EXPR_N *carried[INSN_MAX_FIXUPS];
  int ncarried = 0;
  for (int j = 0; j < source->fixup_count; j++) {
    const InstructionFixup &f = source->fixups[j];
    bool first = f.first != 0;
    bool any = false;
    if (f.field.width == 0) {
      if (first) {
        push_fixup(image, f.expr, f.extra_place, 1, f.field);
        any = true;
      }
    } else {
      int fs = f.field.dest, fe = f.field.dest + f.field.width;  // field in source code bits
      for (int i = 0; i < count; i++) {
        int ws = desc[i].source, we = desc[i].source + desc[i].width;
        int lo = fs > ws ? fs : ws, hi = fe < we ? fe : we;
        if (lo >= hi) continue;
        FieldDescriptor fd;
        fd.width = uint8_t(hi - lo);
        fd.source = uint8_t(f.field.source + (lo - fs));
        fd.dest = uint8_t(lo + (desc[i].dest - ws));
        push_fixup(image, f.expr, f.extra_place, first ? 1 : 0, fd);
        first = false;
        any = true;
      }
    }
    if (any) {
      bool seen = false;
      for (int k = 0; k < ncarried; k++) seen = seen || carried[k] == f.expr;
      if (!seen) carried[ncarried++] = f.expr;
    }
  }
  for (int k = 0; k < source->constraint_count; k++) {
    const InstructionConstraint &c = source->constraints[k];
    for (int m = 0; m < ncarried; m++)
      if (carried[m] == c.expr) {
        push_constraint(image, c.expr, c.constraint);
        break;
      }
  }
}

PackedEncoding *insn_image_pack(InsnImage *image) {
  // Distinct (expression, constraint) pairs in order of first occurrence.
  int distinct[INSN_MAX_CONSTRAINTS];
  int ndistinct = 0;
  for (int i = 0; i < image->constraint_count; i++) {
    bool seen = false;
    for (int k = 0; k < ndistinct && !seen; k++) {
      const InstructionConstraint &a = image->constraints[distinct[k]];
      seen =
          a.expr == image->constraints[i].expr && a.constraint == image->constraints[i].constraint;
    }
    if (!seen) distinct[ndistinct++] = i;
  }
  PackedEncoding *enc = packed_alloc(image->size, image->fixup_count, ndistinct);
  uint32_t *code = packed_code(enc);
  int n = code_words(image->size);
  for (int i = 0; i < n; i++) code[i] = image->code[INSN_CODE_WORDS - n + i];
  InstructionFixup *fix = packed_fixups(enc);
  for (int i = 0; i < image->fixup_count; i++) fix[i] = image->fixups[i];
  InstructionConstraint *cons = packed_constraints(enc);
  for (int k = 0; k < ndistinct; k++) cons[k] = image->constraints[distinct[k]];
  return enc;
}

PackedEncoding *insn_code_pack(int size, const uint32_t *image_code) {
  if (size < 0 || size > INSN_MAX_BITS) image_overflow();
  PackedEncoding *enc = packed_alloc(size, 0, 0);
  uint32_t *code = packed_code(enc);
  int n = code_words(size);
  for (int i = 0; i < n; i++) code[i] = image_code[INSN_CODE_WORDS - n + i];
  return enc;
}

void insn_encoding_free(PackedEncoding *enc) {
  if (enc == nullptr) return;
  InstructionFixup *fix = packed_fixups(enc);
  InstructionConstraint *cons = packed_constraints(enc);
  int nf = enc->fixup_count, nc = enc->constraint_count;
  EXPR_N *freed[256 + 256];
  int nfreed = 0;
  auto release = [&](EXPR_N *e) {
    if (e == nullptr) return;
    for (int k = 0; k < nfreed; k++)
      if (freed[k] == e) return;
    freed[nfreed++] = e;
    i3e_expr_free(e);
  };
  for (int i = 0; i < nf; i++) release(fix[i].expr);
  for (int i = 0; i < nc; i++) release(cons[i].expr);
  packed_release_block(enc);
}

PackedEncoding *insn_encoding_add_fixups(PackedEncoding *enc, int count,
                                         const FieldDescriptor *desc, EXPR_N *expr, uintptr_t extra,
                                         int first) {
  if (enc == nullptr) return nullptr;
  int added = (count > 0 && desc != nullptr) ? count : (first ? 1 : 0);
  if (added == 0) {
    i3e_expr_free(expr);
    return enc;
  }
  int nf = enc->fixup_count + added;
  if (nf > INSN_MAX_FIXUPS) image_overflow();
  PackedEncoding *copy = packed_alloc(enc->size, nf, enc->constraint_count);
  std::memcpy(packed_code(copy), packed_code(enc), size_t(code_words(enc->size)) * 4);
  InstructionFixup *to = packed_fixups(copy);
  const InstructionFixup *from = packed_fixups(enc);
  for (int i = 0; i < enc->fixup_count; i++) to[i] = from[i];
  for (int i = 0; i < added; i++) {
    InstructionFixup &f = to[enc->fixup_count + i];
    f.expr = expr;
    f.extra_place = extra_place(extra);
    f.first = uint8_t(i == 0 && first);
    f.field = (count > 0 && desc != nullptr) ? desc[i] : FieldDescriptor{0, 0, 0};
  }
  InstructionConstraint *cto = packed_constraints(copy);
  const InstructionConstraint *cfrom = packed_constraints(enc);
  for (int i = 0; i < enc->constraint_count; i++) cto[i] = cfrom[i];
  packed_release_block(enc);
  return copy;
}

uintptr_t insn_fixup_extra(const InstructionFixup *fixup) {
  return fixup->extra_place == 0 ? 0 : g_extra_words[fixup->extra_place - 1];
}

InstructionConstraint *insn_constraint_at(const PackedEncoding *enc, uint32_t index) {
  if (enc == nullptr || index >= enc->constraint_count) return nullptr;
  return &packed_constraints(enc)[index];
}

uint32_t insn_code_word(const PackedEncoding *enc, uint32_t index) {
  if (enc == nullptr || index >= uint32_t(code_words(enc->size))) return 0;
  return packed_code(enc)[index];
}

uint64_t insn_code_low64(const PackedEncoding *enc) {
  if (enc == nullptr) return 0;
  int n = code_words(enc->size);
  const uint32_t *code = packed_code(enc);
  uint64_t v = n >= 1 ? code[n - 1] : 0;
  if (n >= 2) v |= uint64_t(code[n - 2]) << 32;
  return v;
}

const char *insn_code_text(const PackedEncoding *enc) {
  static char text[2 * (INSN_MAX_BITS + 1) / 8 + 1];
  text[0] = 0;
  if (enc == nullptr) return text;
  // The code with constant fix-ups ORed in, as bits, and the bits of unresolved fields.
  uint32_t code[INSN_CODE_WORDS] = {};
  uint32_t unresolved[INSN_CODE_WORDS] = {};
  int n = code_words(enc->size);
  const uint32_t *pc = packed_code(enc);
  for (int i = 0; i < n; i++) code[INSN_CODE_WORDS - n + i] = pc[i];
  const InstructionFixup *fix = packed_fixups(enc);
  for (int i = 0; i < enc->fixup_count; i++) {
    const InstructionFixup &f = fix[i];
    int w = f.field.width, s = f.field.source, d = f.field.dest;
    if (w == 0) continue;
    uint64_t value;
    // A value that can be settled now (a near label, a resolved range check) is a constant.
    // A value the chunk encoder took (null here) stayed unresolved there: evaluating it
    // once more would not have settled it either.
    if (f.expr != nullptr && !number_value(f.expr, &value)) expr_evaluate(f.expr);
    if (number_value(f.expr, &value))
      or_code_bits(code, d, std::min(w, 64), field_bits(value, w, s), false);
    else
      or_code_bits(unresolved, d, w, 0, true);
  }
  static const char kHex[] = "0123456789ABCDEF";
  int digits = (enc->size + 7) / 8 * 2;
  for (int k = 0; k < digits; k++) {
    // A digit's four bits lie in one word (the code has at most 255 bits).
    int low = 4 * (digits - 1 - k);  // lowest bit of this digit
    int word = INSN_CODE_WORDS - 1 - low / 32, shift = low % 32;
    uint32_t nibble = (code[word] >> shift) & 0xF;
    bool touched = ((unresolved[word] >> shift) & 0xF) != 0;
    text[k] = touched ? 'r' : kHex[nibble];
  }
  text[digits] = 0;
  return text;
}

namespace {

InstructionChunk g_chunk;

// Pushes a 64-bit number.
void push_u64(uint64_t v) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_set(n, v);
  i3e_push_expr(n);
}

// Replaces the value on top of the stack by its checked form: @ERR when the value masked
// with the constraint's mask differs from the expected value.
void push_constraint_check(EXPR_N *e, const uint32_t *constraint) {
  uint32_t mask = insn_constraint_mask(constraint);
  uint32_t expected = insn_constraint_expected(constraint);
  uint32_t align = expr_alignment(e);
  if (constraint[0] == 1 && expected == 0 && align >= 2 && mask < align) return;
  i3e_apply_operator(EXPR_DUP);
  push_u64(mask);
  i3e_apply_operator(EXPR_AND);
  push_u64(expected);
  i3e_apply_operator(EXPR_NE);
  bool low_run = (mask & (mask + 1)) == 0;
  push_u64(low_run ? 4 : 3);
  i3e_apply_operator(EXPR_ERR);
}

// Pushes the value of one field, from the value on top of the stack, placed at bit p.
void push_field(EXPR_N *e, const FieldDescriptor &f, int p) {
  int w = f.width, s = f.source;
  bool mask = s != 0 || w > 31;
  if (!mask) {
    ValueRange r = range_to_value_range(range_eval(e, 0, nullptr));
    int64_t top = (int64_t(1) << w) - 1;
    mask = range_is_full(r) || r.lo < 0 || int64_t(r.hi) > top;
  }
  if (mask) {
    uint64_t m =
        w >= 64 ? ~uint64_t(0) : ((w > 32 ? ~uint64_t(0) >> (64 - w) : (uint64_t(1) << w) - 1));
    push_u64(s >= 64 ? 0 : m << s);
    i3e_apply_operator(EXPR_AND);
  }
  if (s > p) {
    push_u64(uint64_t(s - p));
    i3e_apply_operator(EXPR_SHR);
  } else if (p > s) {
    push_u64(uint64_t(p - s));
    i3e_apply_operator(EXPR_SHL);
  }
}

// The value that push_field leaves for a known number v (the same arithmetic, done here
// rather than through a tree that would only be folded again).
uint64_t field_of_number(EXPR_N *e, uint64_t v, const FieldDescriptor &f, int p) {
  int w = f.width, s = f.source;
  bool mask = s != 0 || w > 31;
  if (!mask) {
    int64_t top = (int64_t(1) << w) - 1;
    // Masking leaves a value in [0, top] as it is; only a value outside asks the range.
    if (v > uint64_t(top)) {
      ValueRange r = range_to_value_range(range_eval(e, 0, nullptr));
      mask = range_is_full(r) || r.lo < 0 || int64_t(r.hi) > top;
    }
  }
  if (mask) {
    uint64_t m =
        w >= 64 ? ~uint64_t(0) : ((w > 32 ? ~uint64_t(0) >> (64 - w) : (uint64_t(1) << w) - 1));
    v &= s >= 64 ? 0 : m << s;
  }
  // Shift counts as the evaluator reads them: 16 bits, a negative count shifts the other
  // way, 64 and more give 0.
  auto shifted = [](uint64_t x, int count, bool left) {
    if (count < 0) {
      count = -count;
      left = !left;
    }
    if (count >= 64) return uint64_t(0);
    return left ? x << count : x >> count;
  };
  if (s > p)
    v = shifted(v, int16_t(uint16_t(s - p)), false);
  else if (p > s)
    v = shifted(v, int16_t(uint16_t(p - s)), true);
  return v;
}

// The fields of a run whose expression is the number v, ORed, into *bits; false when a
// constraint fails (the checked tree must then report it).
bool number_fields(const PackedEncoding *enc, EXPR_N *e, uint64_t v, const int *in_chunk, int count,
                   int chunk_lo, uint64_t *bits) {
  const InstructionFixup *fix = packed_fixups(enc);
  const InstructionConstraint *cons = packed_constraints(enc);
  for (int c = 0; c < enc->constraint_count; c++) {
    if (cons[c].expr != e) continue;
    uint64_t mask = insn_constraint_mask(cons[c].constraint);
    uint64_t expected = insn_constraint_expected(cons[c].constraint);
    if ((v & mask) != expected) return false;
  }
  uint64_t r = 0;
  for (int f = 0; f < count; f++) {
    const FieldDescriptor &fd = fix[in_chunk[f]].field;
    r |= field_of_number(e, v, fd, fd.dest - chunk_lo);
  }
  *bits = r;
  return true;
}

// Whether the run [i, j) of fix-ups is the only user of its expression within chunk k:
// no other fix-up names it and every field of the run lies in the chunk.
bool run_owns_value(const PackedEncoding *enc, int i, int j, int chunk_lo, int chunk_hi) {
  const InstructionFixup *fix = packed_fixups(enc);
  EXPR_N *e = fix[i].expr;
  for (int f = 0; f < enc->fixup_count; f++) {
    if (f >= i && f < j) {
      int d = fix[f].field.dest, w = fix[f].field.width;
      if (d < chunk_lo || d + w > chunk_hi) return false;
    } else if (fix[f].expr == e) {
      return false;
    }
  }
  return true;
}

// Chunk k of enc; take: the encoding is only freed after this, so that a value used by
// one run of this chunk alone moves into the chunk's expression instead of being copied
// (its places in the encoding are cleared).
InstructionChunk *encode_chunk(PackedEncoding *enc, int k, bool take) {
  if (g_chunk.expr != nullptr) {
    i3e_expr_free(g_chunk.expr);
    g_chunk.expr = nullptr;
  }
  if (enc == nullptr || k < 0 || int(enc->size) <= 64 * k) return nullptr;
  int bits = int(enc->size) - 64 * k;
  if (bits > 64) bits = 64;
  g_chunk.bits = uint32_t(bits);
  int n = code_words(enc->size);
  const uint32_t *code = packed_code(enc);
  int lo_index = n - 1 - 2 * k, hi_index = n - 2 - 2 * k;
  uint64_t value = lo_index >= 0 ? code[lo_index] : 0;
  if (bits > 32 && hi_index >= 0) value |= uint64_t(code[hi_index]) << 32;
  const int chunk_lo = 64 * k, chunk_hi = 64 * k + 64;
  InstructionFixup *fix = packed_fixups(enc);
  InstructionConstraint *cons = packed_constraints(enc);
  int left = 0;  // run expressions left on the stack
  for (int i = 0; i < enc->fixup_count;) {
    int j = i;
    while (j < enc->fixup_count && fix[j].expr == fix[i].expr) j++;
    // The fields of the run in this chunk.
    int in_chunk[INSN_MAX_FIXUPS];
    int count = 0;
    for (int f = i; f < j; f++) {
      int d = fix[f].field.dest, w = fix[f].field.width;
      if ((d >= chunk_lo && d < chunk_hi) || (d < chunk_lo && d + w > chunk_lo))
        in_chunk[count++] = f;
    }
    EXPR_N *e = fix[i].expr;
    int run = i;
    i = j;
    if (count == 0 || e == nullptr) continue;
    // A number is settled already: evaluating it would only give EVAL_NUMBER again.
    EvalStatus status =
        i3e_kind_is_value(e->kind) ? EVAL_NUMBER : expr_evaluate(e, EVAL_FULL_WIDTH, EVAL_FORCE);
    bool constant = status != EVAL_RELOCATABLE;
    if (status != EVAL_NUMBER && status != EVAL_RELOCATABLE && asm_ctx != nullptr)
      diag_add_assembling(asm_ctx->diag, diag_error(asm_ctx->diag, E_CANNOT_EMIT_NON_YOLM));
    uint64_t bits;
    if (constant && i3e_kind_is_value(e->kind) &&
        number_fields(enc, e, i3e_num_get(e), in_chunk, count, chunk_lo, &bits)) {
      value |= bits;
      continue;
    }
    // Building the tree leaves e itself as it is (operators only take it as an operand),
    // so the checks below may still read it when it is taken.
    bool taken = take && !constant && run_owns_value(enc, run, j, chunk_lo, chunk_hi);
    if (taken)
      i3e_push_expr(e);
    else
      i3e_push_copy(e);
    for (int c = 0; c < enc->constraint_count; c++)
      if (cons[c].expr == e) push_constraint_check(e, cons[c].constraint);
    for (int f = 0; f < count; f++) {
      bool last = f == count - 1;
      if (!last) i3e_apply_operator(EXPR_DUP);
      push_field(e, fix[in_chunk[f]].field, fix[in_chunk[f]].field.dest - chunk_lo);
      if (!last) i3e_apply_operator(EXPR_EXCH);
    }
    if (taken) {
      for (int f = run; f < j; f++) fix[f].expr = nullptr;
      for (int c = 0; c < enc->constraint_count; c++)
        if (cons[c].expr == e) cons[c].expr = nullptr;
    }
    for (int f = 1; f < count; f++) i3e_apply_operator(EXPR_OR);
    if (constant) {
      EXPR_N *r = i3e_pop();
      expr_evaluate(r, EVAL_FULL_WIDTH, EVAL_FORCE);
      if (i3e_kind_is_value(r->kind)) value |= i3e_num_get(r);
      i3e_expr_free(r);
    } else {
      left++;
    }
  }
  for (int f = 1; f < left; f++) i3e_apply_operator(EXPR_OR);
  g_chunk.expr = left > 0 ? i3e_pop() : nullptr;
  for (int b = 0; b < 8; b++) g_chunk.bytes[b] = uint8_t(value >> (8 * (7 - b)));
  return &g_chunk;
}

}  // namespace

bool insn_number_bits(EXPR_N *e, int count, const FieldDescriptor *desc, const uint32_t *constraint,
                      uint64_t *bits) {
  *bits = 0;
  // A fix-up of no field is never made: the value is dropped with its constraint.
  if (count <= 0 || desc == nullptr) return true;
  uint64_t v = i3e_num_get(e);
  if (constraint_set(constraint) &&
      (v & insn_constraint_mask(constraint)) != insn_constraint_expected(constraint))
    return false;
  uint64_t r = 0;
  for (int f = 0; f < count; f++)
    if (desc[f].dest < 64) r |= field_of_number(e, v, desc[f], desc[f].dest);
  *bits = r;
  return true;
}

InstructionChunk *insn_encode_chunk(const PackedEncoding *enc, int k) {
  return encode_chunk(const_cast<PackedEncoding *>(enc), k, false);
}

InstructionChunk *insn_encode_final_chunk(PackedEncoding *enc, int k) {
  return encode_chunk(enc, k, true);
}

void asm_image_reset() {
  g_free_images = nullptr;
  g_free_count = 0;
  g_chunk = InstructionChunk{};
}
