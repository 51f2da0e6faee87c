// Record writer: record codes, number and name items, variable letters and
// expression trees, all through one installed byte output.
#include "i3e_low.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "i3e_check.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"

int i3e_ieee_mode = 0;

namespace {

constexpr const char *kModule = "i3e_emlw";

I3E_PUTBYTE g_putbyte = nullptr;  // nullptr: the default stream output
void *g_lr_ctx = nullptr;         // context whose last record was an LR (nullptr: none)
bool g_width_mode = false;        // variable indexes written at their node's width

// Code byte and block type (-1: none) of a record kind.
struct RecordCode {
  uint8_t code;
  int8_t type;
};

constexpr RecordCode kRecordCodes[] = {
    {0xE0, -1},  // 257 MB
    {0xEC, -1},  // 258 AD
    {0xE2, -1},  // 259 AS
    {0xF1, -1},  // 260 AT
    {0xF0, -1},  // 261 NN
    {0xE6, -1},  // 262 ST
    {0xE7, -1},  // 263 SA
    {0xE8, -1},  // 264 NI
    {0xE9, -1},  // 265 NX
    {0xF4, -1},  // 266 WX
    {0xE5, -1},  // 267 SB
    {0xED, -1},  // 268 LD
    {0xE3, -1},  // 269 IR
    {0xE4, -1},  // 270 LR
    {0xF7, -1},  // 271 RE
    {0xE1, -1},  // 272 ME
    {0xEE, -1},  // 273 checksum
    {0xEF, -1},  // 274 checksum
    {0xF8, 1},   // 275 BB1
    {0xF8, 3},   // 276 BB3
    {0xF8, 4},   // 277 BB4
    {0xF8, 5},   // 278 BB5
    {0xF8, 6},   // 279 BB6
    {0xF8, 10},  // 280 BB10
    {0xF8, 11},  // 281 BB11
    {0xF9, -1},  // 282 BE
    {0xF2, -1},  // 283 TY
    {0xF8, 2},   // 284 BB2
    {0xEA, -1},  // 285 CO
    {0xEB, -1},  // 286 DT
    {0xF8, 0},   // 287 BB0
    {0xF6, -1},  // 288 LX
    {0xFB, -1},  // 289 section MAU
};
constexpr int kFirstKind = I3E_REC_MB;
constexpr int kKindCount = static_cast<int>(sizeof kRecordCodes / sizeof kRecordCodes[0]);
static_assert(kFirstKind + kKindCount - 1 == I3E_REC_SECT_MAU);

// One byte through the installed output: 1, or 0 on failure; 1 when counting.
inline int put(int byte, void *ctx) {
  if (!ctx) return 1;
  // The default output inline: one object is written by one thread, so the stream
  // needs no lock per byte.
  if (!g_putbyte) return putc_unlocked(byte & 0xFF, static_cast<FILE *>(ctx)) == EOF ? 0 : 1;
  return g_putbyte(byte & 0xFF, ctx) == -1 ? 0 : 1;
}

// The tree writers below return the bytes written, or -1 on failure (a tree
// may legitimately write no byte at all).
int write_tree(const EXPR_N *e, void *ctx);

// A number node by its kind: small as one byte, else kind byte and value bytes
// (cut to 4 bytes in standard mode).
int write_number_node(const EXPR_N *e, void *ctx) {
  if (e->kind == EXPR_SMALL) return put(e->num[7], ctx) ? 1 : -1;
  int len = e->kind - EXPR_EMPTY;
  if (i3e_ieee_mode && len > 4) len = 4;
  if (!put(EXPR_EMPTY + len, ctx)) return -1;
  for (int i = 8 - len; i < 8; ++i)
    if (!put(e->num[i], ctx)) return -1;
  return 1 + len;
}

// A variable: its letter (the record's kind when attached) and its index.
int write_variable(const EXPR_N *e, void *ctx) {
  // An attached record may have been refiled (an external label made public)
  // since the node was built: its letter and index are the ones that name it.
  unsigned kind = e->kind;
  uint32_t index = e->var.index;
  if (e->var.rec && e->var.rec->kind) {
    kind = e->var.rec->kind;
    index = e->var.rec->index;
  }
  if (!put(static_cast<int>(kind), ctx)) return -1;
  if (!g_width_mode) {
    int n = i3e_write_number32(index, ctx);
    return n ? 1 + n : -1;
  }
  EXPR_N idx{};
  i3e_num_from_u32(index, &idx);
  if (e->var.width >= 8) {
    i3e_num_set_len(&idx, index, 8);  // the widest number there is
  } else if (e->var.width) {
    i3e_set_width(&idx, e->var.width);
  }
  int n = write_number_node(&idx, ctx);
  return n < 0 ? -1 : 1 + n;
}

// Both operands (when present), then the code byte when code is not -1.
int write_operands(const EXPR_N *first, const EXPR_N *second, int code, void *ctx) {
  int total = 0;
  for (const EXPR_N *op : {first, second}) {
    if (!op) continue;
    int n = write_tree(op, ctx);
    if (n < 0) return -1;
    total += n;
  }
  if (code >= 0) {
    if (!put(code, ctx)) return -1;
    ++total;
  }
  return total;
}

int write_tree(const EXPR_N *e, void *ctx) {
  i3e_check_stack();
  unsigned kind = e->kind;
  I3E_CHECK(kind < EXPR_USER, "node of a tool's own kind met by the writer", kModule);
  if (kind == EXPR_SMALL) return put(e->num[7], ctx) ? 1 : -1;  // the most frequent leaf
  if (i3e_kind_is_number(kind)) return write_number_node(e, ctx);
  if (i3e_kind_is_variable(kind)) return write_variable(e, ctx);
  if (!i3e_kind_is_operator(kind)) return 0;  // other kinds write nothing
  if (kind > EXPR_EXCH_P && kind != EXPR_NOP) {
    // A plain operator: its operands, then its code (write_operands inline).
    int total = 0;
    if (e->op.first) {
      int n = write_tree(e->op.first, ctx);
      if (n < 0) return -1;
      total += n;
    }
    if (e->op.second) {
      int n = write_tree(e->op.second, ctx);
      if (n < 0) return -1;
      total += n;
    }
    return put(static_cast<int>(kind), ctx) ? total + 1 : -1;
  }
  switch (kind) {
    case EXPR_NOP:
      return write_operands(e->op.first, e->op.second, -1, ctx);
    case EXPR_EXCH_P:
      return write_operands(e->op.first, nullptr, -1, ctx);
    case EXPR_DUP:
      // The partner that holds the operand writes it; the other one the code.
      if (e->op.first) return write_operands(e->op.first, nullptr, -1, ctx);
      return put(EXPR_DUP, ctx) ? 1 : -1;
    case EXPR_EXCH:
      return write_operands(e->op.first, nullptr, EXPR_EXCH, ctx);
    default:
      return write_operands(e->op.first, e->op.second, static_cast<int>(kind), ctx);
  }
}

}  // namespace

int i3e_putbyte_stdio(int byte, void *ctx) {
  return putc_unlocked(byte, static_cast<FILE *>(ctx)) == EOF ? -1 : byte;
}

I3E_PUTBYTE i3e_set_writer(I3E_PUTBYTE fn) {
  I3E_PUTBYTE old = g_putbyte ? g_putbyte : i3e_putbyte_stdio;
  g_putbyte = fn == i3e_putbyte_stdio ? nullptr : fn;  // the default is written inline
  return old;
}

int i3e_write_byte(int byte, void *ctx) { return put(byte, ctx); }

int i3e_write_bytes(const uint8_t *bytes, uint32_t n, void *ctx) {
  // The default output takes a longer run at once.
  if (ctx && !g_putbyte && n >= 16)
    return fwrite_unlocked(bytes, 1, n, static_cast<FILE *>(ctx)) == n ? static_cast<int>(n) : 0;
  for (uint32_t i = 0; i < n; ++i)
    if (!put(bytes[i], ctx)) return 0;
  return static_cast<int>(n);
}

int i3e_write_record(int kind, void *ctx) {
  if (kind == I3E_REC_LR) {
    // Consecutive load items on one context share one LR code.
    if (g_lr_ctx == ctx) return 0;
    if (!g_lr_ctx) g_lr_ctx = ctx;
    return put(0xE4, ctx);
  }
  if (g_lr_ctx == ctx) g_lr_ctx = nullptr;
  if (kind < kFirstKind || kind >= kFirstKind + kKindCount) return put(0xE0, ctx);
  const RecordCode &rc = kRecordCodes[kind - kFirstKind];
  if (!put(rc.code, ctx)) return 0;
  if (rc.type < 0) return 1;
  return put(rc.type, ctx) ? 2 : 0;
}

int i3e_write_short_ld(uint32_t n, const uint8_t *bytes, void *ctx) {
  I3E_CHECK(n < 0x80, "a short load record has a one-byte count", kModule);
  if (!ctx || g_putbyte) {
    int head = i3e_write_record(I3E_REC_LD, ctx);
    if (!head || !i3e_write_number(static_cast<int>(n), ctx)) return 0;
    return n == 0 || i3e_write_bytes(bytes, n, ctx) ? head + 1 + static_cast<int>(n) : 0;
  }
  // The default output takes the whole record at once: the code, the count and the bytes
  // of a load record are the most frequent output of an assembly.
  if (g_lr_ctx == ctx) g_lr_ctx = nullptr;
  FILE *f = static_cast<FILE *>(ctx);
  if (putc_unlocked(kRecordCodes[I3E_REC_LD - kFirstKind].code, f) == EOF ||
      putc_unlocked(static_cast<int>(n), f) == EOF)
    return 0;
  for (uint32_t i = 0; i < n; ++i)
    if (putc_unlocked(bytes[i], f) == EOF) return 0;
  return 2 + static_cast<int>(n);
}

int i3e_write_number(int value, void *ctx) {
  unsigned v = static_cast<unsigned>(value) & 0xFFFF;
  if (v < 0x80) return put(static_cast<int>(v), ctx);
  if (v < 0x100) return put(0x81, ctx) && put(static_cast<int>(v), ctx) ? 2 : 0;
  return put(0x82, ctx) && put(static_cast<int>(v >> 8), ctx) && put(static_cast<int>(v), ctx) ? 3
                                                                                               : 0;
}

int i3e_write_number32(uint32_t value, void *ctx) {
  if (value < 0x80) return put(static_cast<int>(value), ctx);
  int len = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
  if (!put(0x80 + len, ctx)) return 0;
  for (int i = len - 1; i >= 0; --i)
    if (!put(static_cast<int>(value >> (8 * i)), ctx)) return 0;
  return 1 + len;
}

int i3e_write_letter(int letter, void *ctx) { return put(0xC0 + (letter & 31), ctx); }

int i3e_write_operator(int code, void *ctx) {
  I3E_CHECK(code < 0xc0 && code >= 0x90, "operation < 0xc0 && operation >= 0x90", kModule);
  return put(code, ctx);
}

int i3e_write_name(const char *name, void *ctx) {
  if (!name) return put(0, ctx);
  size_t len = std::strlen(name);
  if (len > I3E_MAX_NAME) return 0;  // its length item could not hold it
  int head;
  if (len < 0x80) {
    head = put(static_cast<int>(len), ctx);
  } else if (len < 0x100) {
    head = put(0xDE, ctx) && put(static_cast<int>(len), ctx) ? 2 : 0;
  } else {
    head = put(0xDF, ctx) && put(static_cast<int>(len >> 8), ctx) && put(static_cast<int>(len), ctx)
               ? 3
               : 0;
  }
  if (!head) return 0;
  for (size_t i = 0; i < len; ++i)
    if (!put(static_cast<unsigned char>(name[i]), ctx)) return 0;
  return head + static_cast<int>(len);
}

int i3e_write_expr(const EXPR_N *expr, void *ctx) {
  if (!expr) return 0;
  int n = write_tree(expr, ctx);
  return n < 0 ? 0 : n;
}

int i3e_write_expr_width(const EXPR_N *expr, void *ctx) {
  bool old = g_width_mode;
  g_width_mode = true;
  int n = i3e_write_expr(expr, ctx);
  g_width_mode = old;
  return n;
}

void i3e_lr_reset() { g_lr_ctx = nullptr; }
