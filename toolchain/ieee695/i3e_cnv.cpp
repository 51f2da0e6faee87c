// Conversions between the numbers of expression nodes and machine integers.
#include <cstring>

#include "i3e_check.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"

// The kinds from EXPR_EMPTY to EXPR_NUM8 are consecutive, so the distance from EXPR_EMPTY is the
// length; i3e_num_set_len relies on the same order to make a kind from a length.
int i3e_num_kind_len(unsigned kind) {
  if (kind == EXPR_SMALL) return 1;
  if (kind >= EXPR_EMPTY && kind <= EXPR_NUM8) return int(kind - EXPR_EMPTY);
  return 0;
}

uint64_t i3e_num_get(const EXPR_N *node) {
  if (!node) return 0;
  int len = i3e_num_kind_len(node->kind);
  uint64_t v = 0;
  // The bytes are right-aligned in num: a 2-byte number sits in num[6] and num[7]. Length 0 skips
  // the loop and gives 0.
  for (int i = 8 - len; i < 8; ++i) v = (v << 8) | node->num[i];
  return v;
}

void i3e_num_set_len(EXPR_N *node, uint64_t value, int len) {
  if (len < 1) len = 1;
  if (len > 8) len = 8;
  std::memset(node->num, 0, sizeof node->num);
  for (int i = 7; i >= 8 - len; --i) {
    node->num[i] = uint8_t(value);
    value >>= 8;
  }
  node->kind = uint16_t(EXPR_EMPTY + len);
}

EXPR_N *i3e_number_node(uint64_t value) {
  EXPR_N *node = i3e_node_alloc();
  i3e_num_set(node, value);
  return node;
}

void i3e_num_set(EXPR_N *node, uint64_t value) {
  if (value < 0x80) {
    std::memset(node->num, 0, sizeof node->num);
    node->num[7] = uint8_t(value);
    node->kind = EXPR_SMALL;
    return;
  }
  // For 0x1234 the shift by 8 leaves 0x12 and the shift by 16 leaves 0, so len ends at 2. The len
  // < 8 test comes first, because a shift by 64 bits would be undefined.
  int len = 1;
  while (len < 8 && (value >> (8 * len)) != 0) ++len;
  i3e_num_set_len(node, value, len);
}

uint32_t i3e_num_to_u32(const EXPR_N *node) { return uint32_t(i3e_num_get(node)); }

int16_t i3e_num_to_i16(const EXPR_N *node) { return int16_t(uint16_t(i3e_num_get(node))); }

void i3e_num_from_u32(uint32_t value, EXPR_N *node) { i3e_num_set(node, value); }

void i3e_num_from_i32(int32_t value, EXPR_N *node) {
  if (value < 0)
    i3e_num_set_len(node, uint64_t(int64_t(value)), 8);
  else
    i3e_num_set(node, uint64_t(value));
}

void i3e_num_from_u16(uint16_t value, EXPR_N *node) { i3e_num_set(node, value); }

void i3e_num_from_i16(int16_t value, EXPR_N *node) { i3e_num_from_i32(value, node); }

void i3e_num_to_bytes(const EXPR_N *node, uint8_t *buf, int width) {
  uint64_t v = i3e_num_get(node);
  int len = i3e_num_kind_len(node->kind);
  // 0x1234 gives 00 00 12 34 at width 4 and 34 at width 1. The test against len also keeps the
  // shift below 64 when width exceeds 8.
  for (int i = width - 1; i >= 0; --i) {
    int from_end = width - 1 - i;  // byte number counted from the least significant
    buf[i] = from_end < len ? uint8_t(v >> (8 * from_end)) : 0;
  }
}

int i3e_set_width(EXPR_N *node, int w) {
  if (i3e_kind_is_variable(node->kind)) {
    node->var.width = uint16_t(w);
    return 0;
  }
  if (!i3e_kind_is_number(node->kind)) return 1;
  // Only numbers reach this check; for them a width of 0 or 8 stops the tool.
  I3E_CHECK(w < 8 && w > 0, "w < 8 && w > 0", "i3e_cnv");
  int len = i3e_num_kind_len(node->kind);
  i3e_num_set_len(node, i3e_num_get(node), w);
  return w < len ? 2 : 0;
}

int i3e_num_len(const EXPR_N *node) {
  if (node->kind == EXPR_SMALL) return 1;
  int len = i3e_num_kind_len(node->kind);
  int i = 8 - len;
  while (i < 8 && node->num[i] == 0) ++i;
  return 8 - i;
}

// In a negative 8-byte number, leading FF bytes are dropped while the next byte still has its sign
// bit: -128 needs 1 byte, -129 needs 2.
int i3e_num_signed_len(const EXPR_N *node) {
  int len = i3e_num_kind_len(node->kind);
  if (len < 8) return len;
  int i = 0;
  if (node->num[0] & 0x80) {
    while (i < 7 && node->num[i] == 0xFF && (node->num[i + 1] & 0x80)) ++i;
  } else {
    while (i < 7 && node->num[i] == 0) ++i;
  }
  return 8 - i;
}
