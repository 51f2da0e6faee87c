// Instruction images: the working image in which one encoding is built (fixed code bits,
// operand values put into bit fields, fix-ups for values not known yet, value
// constraints), packing it into the compact PackedEncoding that an encoding alternative
// keeps, the chunk encoder that turns a packed encoding into code bytes and one IEEE-695
// expression at emission, and the code text of the listing ("r" for unresolved digits).
// The code is a number of `size` bits; bit 0 is its least significant bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asm_instruction_table.h"

struct EXPR_N;

// Largest code size in bits (the packed form keeps it in 8 bits).
constexpr int INSN_MAX_BITS = 255;
// Code words of an image.
constexpr int INSN_CODE_WORDS = 8;
// Largest number of fix-ups of an image.
constexpr int INSN_MAX_FIXUPS = 50;
// Largest number of value constraints of an image.
constexpr int INSN_MAX_CONSTRAINTS = 32;

// A value put into the code once it is known. An encoding keeps one per field of each
// value until emission, so the few distinct extra words are kept in a table and a fix-up
// holds the place of its own (insn_fixup_extra reads it).
struct InstructionFixup {
  EXPR_N *expr;           // the value (owned by the image or encoding)
  uint32_t extra_place;   // place of the extra word in the table from 1; 0: extra word 0
  uint8_t first;          // set on the first fix-up of a kept (range-checked) value
  FieldDescriptor field;  // where the value goes; {0, 0, 0} for none
};
static_assert(sizeof(InstructionFixup) == 16, "a fix-up is a pointer and two words");

// A value constraint to check on an expression.
struct InstructionConstraint {
  EXPR_N *expr;                // the checked expression (shared with a fix-up)
  const uint32_t *constraint;  // counted constraint words (see FieldEncoding)
};

// The working image of one encoding.
struct InsnImage {
  int32_t size;                                      // code size in bits
  int32_t fixup_count;                               // fix-ups in use
  int32_t constraint_count;                          // constraints in use
  uint32_t code[INSN_CODE_WORDS];                    // code[7] bits 0-31 ... code[0] bits 224-255
  InstructionFixup fixups[INSN_MAX_FIXUPS];                 // the fix-ups
  InstructionConstraint constraints[INSN_MAX_CONSTRAINTS];  // the constraints
  InsnImage *next_free;                              // link of the free list
};

// Header of a packed encoding; the code words, fix-ups and constraints follow it.
struct PackedEncoding {
  uint8_t size;              // code size in bits
  uint8_t fixup_count;       // fix-ups
  uint8_t constraint_count;  // distinct (expression, constraint) pairs
  uint8_t reserved;          // 0
};

// The result of the chunk encoder (shared, overwritten by each call).
struct InstructionChunk {
  uint32_t bits;     // bits in this chunk
  EXPR_N *expr;      // the value still to be resolved, or null (freed by the next call)
  uint8_t bytes[8];  // the chunk's 64 bits, most significant byte first
};

// Creates the pools of packed encodings and images (once, at start-up).
void insn_pools_init();
// A working image of size bits with the counted fixed code (or null: all zero).
InsnImage *insn_image_new(int size, const uint32_t *code);
// Returns an image to the free list (or frees it when the list is full).
void insn_image_free(InsnImage *image);
// ORs the value into the code through each descriptor (nothing for a value of 0).
void insn_put_value(InsnImage *image, int count, const FieldDescriptor *desc, uint32_t value);
// Adds the fix-ups of an expression (taken over) and records its constraint.
void insn_add_fixup(InsnImage *image, int count, const FieldDescriptor *desc, EXPR_N *expr,
                    int first, const uint32_t *constraint, uintptr_t extra);
// Places the fields of a source image (a sub-form) into this image.
void insn_put_image(InsnImage *image, int count, const FieldDescriptor *desc,
                    const InsnImage *source);
// Packs the image into a new packed encoding (the image keeps nothing it handed over).
PackedEncoding *insn_image_pack(InsnImage *image);
// Packs a code of size bits laid out as an image's code, with no fix-up or constraint:
// what insn_image_pack makes of such an image, without the image.
PackedEncoding *insn_code_pack(int size, const uint32_t *image_code);
// Frees a packed encoding with each distinct expression once.
void insn_encoding_free(PackedEncoding *enc);
// A copy of enc with further fix-ups of expr appended; enc is freed.
PackedEncoding *insn_encoding_add_fixups(PackedEncoding *enc, int count,
                                         const FieldDescriptor *desc, EXPR_N *expr, uintptr_t extra,
                                         int first);
// Code size in bits (0 for null). This and the readers below are asked for on every
// relaxation and emission step: they are inline.
inline uint32_t insn_code_bits(const PackedEncoding *enc) { return enc == nullptr ? 0 : enc->size; }
// Number of fix-ups (0 for null).
inline uint32_t insn_fixup_count(const PackedEncoding *enc) {
  return enc == nullptr ? 0 : enc->fixup_count;
}
// Number of constraints (0 for null).
inline uint32_t insn_constraint_count(const PackedEncoding *enc) {
  return enc == nullptr ? 0 : enc->constraint_count;
}
// Offset of the fix-ups in a packed encoding of size code bits: after the header and the
// code words, on an 8-byte boundary.
inline size_t insn_packed_fixups_offset(int size) {
  size_t end = sizeof(PackedEncoding) + size_t((size + 31) / 32) * sizeof(uint32_t);
  return (end + 7) & ~size_t(7);
}
// The extra word of a fix-up (a check function of the presolve pass, or 0).
uintptr_t insn_fixup_extra(const InstructionFixup *fixup);
// The fix-up at index, or null past the count.
inline InstructionFixup *insn_fixup_at(const PackedEncoding *enc, uint32_t index) {
  if (enc == nullptr || index >= enc->fixup_count) return nullptr;
  auto *base = const_cast<char *>(reinterpret_cast<const char *>(enc));
  return reinterpret_cast<InstructionFixup *>(base + insn_packed_fixups_offset(enc->size)) + index;
}
// The constraint at index, or null past the count.
InstructionConstraint *insn_constraint_at(const PackedEncoding *enc, uint32_t index);
// The code word at index (0 holds the highest bits; the last bits 0-31), or 0 past the end.
uint32_t insn_code_word(const PackedEncoding *enc, uint32_t index);
// The low 64 bits of the code (the fixed bits and the bits put in before packing).
uint64_t insn_code_low64(const PackedEncoding *enc);
// Mask of a value constraint {n, n mask words, m, m expected words}: the last mask word.
uint32_t insn_constraint_mask(const uint32_t *constraint);
// Expected value of a value constraint: the last expected word (0 without one).
uint32_t insn_constraint_expected(const uint32_t *constraint);
// The bits of the code's low 64 that a fix-up of the number e through the fields would
// settle to in the chunk encoder, into *bits; false when e fails the constraint (a fix-up
// of it would keep its checked tree).
bool insn_number_bits(EXPR_N *e, int count, const FieldDescriptor *desc, const uint32_t *constraint,
                      uint64_t *bits);
// Encodes chunk k (code bits 64k to 64k+63); null when the code has no bits there.
InstructionChunk *insn_encode_chunk(const PackedEncoding *enc, int k);
// The same for an encoding that is only freed afterwards (or read by insn_code_text): a
// value that one run of the chunk uses alone and that stays unresolved moves into the
// chunk's expression (its fix-ups and constraints then name no value) rather than being
// copied; the code text shows it unresolved as before.
InstructionChunk *insn_encode_final_chunk(PackedEncoding *enc, int k);
// Hex digits of the code, most significant first, "r" where an unresolved fix-up lies
// (a shared buffer overwritten by the next call).
const char *insn_code_text(const PackedEncoding *enc);

// Creates the pools of packed encodings and instruction images.
void insn_pools_init();
// Forgets the run's state (part of asm_reset). The images and encodings themselves go
// with the memory manager's pools.
void asm_image_reset();
