// Emission of the object module (see asm_emit.h).
#include "asm_emit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_image.h"
#include "asm_instruction_record.h"
#include "asm_items.h"
#include "asm_jump.h"
#include "asm_listing.h"
#include "asm_listing_page.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_reference.h"
#include "asm_symbolic_debug.h"
#include "asm_symbolic_debug_driver.h"
#include "asm_section.h"
#include "asm_size.h"
#include "asm_symbol.h"
#include "asm_target.h"
#include "i3e_call_graph.h"
#include "i3e_cnv.h"
#include "i3e_emlw.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_low.h"
#include "i3e_section.h"
#include "list.h"
#include "strbuf.h"

namespace {

// The state of one emission pass.
struct EmitState {
  AsmContext *ctx = nullptr;
  const TargetDescription *t = nullptr;
  FILE *obj = nullptr;  // object, or null: records are skipped
  DiagList *diag = nullptr;
  ListingWriter *lw = nullptr;
  // The listing formats rows: it starts before the item loop and stays so to its end.
  // Without it every listing call would return at once, so none is made.
  bool listing = false;
  StrBuf *msg = nullptr;  // message buffer of the item
  bool kept = false;      // keep() was called since the item began: msg may hold text
  int section = 0;        // section of the item
  SectionRecord *sect = nullptr;
  int ub = 8;                   // unit width in bits
  int uB = 1;                   // unit size in bytes
  int64_t space = 0;            // units the target's addresses reach (address_space)
  bool byte_units = false;      // the section's address unit in the object is a byte
  int32_t item_cycles = 0;      // cycles of the item
  int32_t cycles = 0;           // running cycles of the section
  bool outgrown = false;        // the section outgrew the address space (reported)
  bool object_refused = false;  // the object library refused a record: the object is unusable
};

EmitState emit_state;

// Record kind of a W variable (generated labels).
constexpr uint16_t kKindW = 0xC0 + 23;

// Keeps the first error (or the first message) of the item.
void keep(const char *text) {
  if (text && emit_state.msg) {
    msg_keep_first_error(emit_state.msg, text);
    emit_state.kept = true;
  }
}

// The listing's row of the item's line (see listing_item_line).
void list_item_line(int32_t running, int show_address, int32_t group_line, int32_t sub_line,
                    int section) {
  if (emit_state.listing)
    listing_item_line(emit_state.lw, running, show_address, group_line, sub_line, section);
}

[[noreturn]] void internal_error() {
  diag_fatal(emit_state.diag ? emit_state.diag : diag(), nullptr, F_INTERNAL_ERROR);
}

// Units the target's addresses reach: address_units units of unit_bits bits each
// (at most 2^30, so that one unit beyond it still fits the sections' 32-bit locations).
int64_t address_space() {
  int bits =
      (emit_state.t && emit_state.t->widths.address_units > 0 ? emit_state.t->widths.address_units
                                                              : 4) *
      (emit_state.ub > 0 ? emit_state.ub : 8);
  return bits >= 30 ? int64_t(1) << 30 : int64_t(1) << bits;
}

// Moves the section's location past units emitted, reporting (once per pass) a
// section that outgrows the address space; the location then stays at its end.
void advance(int64_t units) {
  if (!emit_state.sect) return;
  int64_t next = int64_t(emit_state.sect->walk_location) + units;
  int64_t space = emit_state.space;
  if (next > space) {
    if (!emit_state.outgrown) {
      emit_state.outgrown = true;
      keep(diag_error(emit_state.diag, E_ADDRESS_BETWEEN_HEXADECIMAL, 0L,
                      static_cast<long>(space - 1)));
    }
    next = space;
  }
  emit_state.sect->walk_location = static_cast<int32_t>(next);
}

void set_widths(int section) {
  emit_state.ub = sect_unit_bits(section, emit_state.t);
  emit_state.uB = sect_unit_bytes(section, emit_state.t);
  if (emit_state.ub <= 0) emit_state.ub = 8;
  if (emit_state.uB <= 0) emit_state.uB = 1;
  emit_state.space = address_space();
  const SECTION_REC *r = i3e_section_at(section);
  emit_state.byte_units = (r && r->mau_bits ? r->mau_bits : i3e_module_mau()) == 8;
}

const char *string_bytes(const EXPR_N *e) { return strbuf_cstr(expr_string_text(e)); }

// A copy of e evaluated, with its status. A string stays a string.
EXPR_N *evaluated_copy(const EXPR_N *e, EvalStatus *status) {
  EXPR_N *c = i3e_expr_copy(e);
  if (size_is_string(c)) {
    *status = EVAL_NUMBER;
    return c;
  }
  *status = c ? expr_evaluate(c) : EVAL_NOT_YET;
  return c;
}

// ---- Records ----

// The load record of units units of the current section into the object.
void write_ld_record(int units, const uint8_t *bytes) {
  // Byte-wide units count as the record's bytes: a few make one short record.
  if (emit_state.byte_units && units > 0 && units < 0x80)
    i3e_write_short_ld(static_cast<uint32_t>(units), bytes, emit_state.obj);
  else
    i3e_write_ld_section(emit_state.section, static_cast<uint32_t>(units), bytes, emit_state.obj);
}

void write_ld(int units, const uint8_t *bytes, int item_cycles = 0) {
  if (units <= 0) return;
  if (emit_state.obj) write_ld_record(units, bytes);
  if (emit_state.listing)
    listing_code_bytes(emit_state.lw, units, emit_state.ub, bytes, item_cycles, emit_state.cycles);
}

// Relocated element: the check_emit_kinds test passes it.
bool kinds_pass(const EXPR_N *e) {
  if (!e) return true;
  i3e_check_stack();
  if (i3e_kind_is_number(e->kind)) return true;
  if (i3e_kind_is_variable(e->kind)) {
    MUFOM *rec = e->var.rec;
    if (!rec) return e->kind == I3E_KIND_X;
    const SymbolRecord *sym = sym_of(rec);
    return (sym->sflags & (SYM_EXTERN | SYM_GLOBAL | SYM_LOCAL)) || rec->kind == I3E_KIND_X ||
           rec->kind == 0;
  }
  if (i3e_kind_is_operator(e->kind)) return kinds_pass(e->op.first) && kinds_pass(e->op.second);
  return false;
}

// Whether the tree holds a node of the assembler's own kinds, which only expr_convert_tree
// turns into object operators; a tree of object nodes alone it would leave as it is.
// Partner nodes (DUP, EXCH) own only their first operand, as in the converter's walk.
bool needs_conversion(const EXPR_N *e) {
  i3e_check_stack();
  while (e) {
    unsigned kind = e->kind;
    if (kind >= EXPR_USER) return true;
    if (!i3e_kind_is_operator(kind)) return false;
    if (kind == EXPR_DUP || kind == EXPR_EXCH || kind == EXPR_EXCH_P) {
      e = e->op.first;
      continue;
    }
    if (needs_conversion(e->op.first)) return true;
    e = e->op.second;
  }
  return false;
}

// What an element needs before it is written.
enum class Readiness { READY, UNRESOLVED, NOT_CONVERTIBLE };

// Checks x and converts it into the object's operators; a failure has its message kept.
Readiness make_ready(EXPR_N *x) {
  if (emit_state.t->symbols.check_emit_kinds && !kinds_pass(x)) {
    keep(diag_error(emit_state.diag, E_ERROR_EXPRESSION, "unresolved symbol"));
    return Readiness::UNRESOLVED;
  }
  if (needs_conversion(x) && expr_convert_tree(x) == CONVERT_NOT_CONVERTIBLE) {
    keep(diag_error(emit_state.diag, E_CANNOT_EMIT_NON_YOLM));
    return Readiness::NOT_CONVERTIBLE;
  }
  return Readiness::READY;
}

// Writes x (taken over) as a relocated element of u units; list: the listing marks it.
void reloc_element(EXPR_N *x, int u, bool list) {
  Readiness ready = make_ready(x);
  if (ready == Readiness::UNRESOLVED) {
    i3e_expr_free(x);
    return;
  }
  if (ready == Readiness::NOT_CONVERTIBLE) {
    // A node the linker could not read: zeros keep the addresses.
    i3e_expr_free(x);
    std::vector<uint8_t> zeros(static_cast<size_t>(u * emit_state.uB), 0);
    if (emit_state.obj)
      i3e_write_ld_section(emit_state.section, static_cast<uint32_t>(u), zeros.data(),
                           emit_state.obj);
    if (list)
      listing_code_bytes(emit_state.lw, u, emit_state.ub, zeros.data(), 0, emit_state.cycles);
    return;
  }
  if (emit_state.obj) i3e_write_lr_expr(0, u, x, emit_state.obj);
  if (list && emit_state.listing)
    listing_code_reloc(emit_state.lw, u, emit_state.ub, nullptr, 0, emit_state.cycles);
  i3e_expr_free(x);
}

// ---- Padding ----

// Fill of p units: whole fill patterns, then single zero units.
// The target's fill pattern: insn_units units of unit_bytes bytes (zeros without a pattern).
std::vector<uint8_t> fill_pattern() {
  int per = emit_state.t->widths.insn_units > 0 ? emit_state.t->widths.insn_units : 1;
  std::vector<uint8_t> pattern(
      static_cast<size_t>(
          per * (emit_state.t->widths.unit_bytes > 0 ? emit_state.t->widths.unit_bytes : 1)),
      0);
  if (emit_state.t->widths.filler)
    std::memcpy(pattern.data(), emit_state.t->widths.filler, pattern.size());
  return pattern;
}

void fill_units(uint32_t p) {
  std::vector<uint8_t> pattern = fill_pattern();
  int pattern_bytes = static_cast<int>(pattern.size());
  int units = (pattern_bytes + emit_state.uB - 1) / emit_state.uB;
  pattern.resize(static_cast<size_t>(units * emit_state.uB), 0);
  uint32_t copies = units > 0 ? p / static_cast<uint32_t>(units) : 0;
  if (copies > 0) {
    if (emit_state.obj)
      for (uint32_t i = 0; i < copies; ++i)
        i3e_write_ld_section(emit_state.section, static_cast<uint32_t>(units), pattern.data(),
                             emit_state.obj);
    listing_code_repeat(emit_state.lw, units, emit_state.ub, pattern.data(),
                        static_cast<int>(copies));
  }
  std::vector<uint8_t> zero(static_cast<size_t>(emit_state.uB), 0);
  for (uint32_t i = copies * static_cast<uint32_t>(units); i < p; ++i) write_ld(1, zero.data());
}

// Pads the current section to alignment a (fill: with the fill pattern); the units added.
uint32_t pad_to(uint32_t a, bool fill) {
  if (a == 0 || !emit_state.sect) return 0;
  if (emit_state.section > 0 && !sect_var_value(static_cast<int16_t>(emit_state.section), 'L') &&
      emit_state.sect->rec.alignment < a)
    emit_state.sect->rec.alignment = a;
  int32_t address = size_section_address(emit_state.section);
  if (address == -1) return 0;
  uint32_t rem = static_cast<uint32_t>(address) % a;
  uint32_t p = rem == 0 ? 0 : a - rem;
  if (p == 0) return 0;
  if (!fill) {
    if (emit_state.obj) i3e_write_pc_advance(p, emit_state.section, emit_state.obj);
    listing_code_reserved(emit_state.lw, static_cast<int32_t>(p));
  } else {
    fill_units(p);
  }
  advance(p);
  return p;
}

bool code_section() { return emit_state.sect && (emit_state.sect->rec.attr1 & I3E_SA1_X); }

// ---- Data ----

// Range check of a number that goes into bits bits; reports and lets the value be cut.
void check_range(int64_t v, int bits, int number) {
  if (bits >= 64) return;
  int64_t lo = -(int64_t(1) << (bits - 1));
  int64_t hi = (int64_t(1) << bits) - 1;
  if (v < lo || v > hi) keep(diag_error(emit_state.diag, number));
}

// Writes a data word of units units that is a place of a relocatable section (a
// label's value, `DW table`) from its shape's template, as the element writer writes
// the place's tree; false when it is not one.
bool emit_word_reference(const EXPR_N *e, int units);

// DB, ASCII, ASCIZ: the units written.
int32_t emit_bytes(List *list) {
  if (!list) return 0;
  int per = size_data_unit_bytes(emit_state.ub);
  int count = list_count(list);
  // The bytes of the unit being filled; a unit of a few bytes needs no heap block.
  uint8_t small[16] = {};
  std::vector<uint8_t> large(per > static_cast<int>(sizeof small) ? static_cast<size_t>(per) : 0);
  uint8_t *unit = large.empty() ? small : large.data();
  int fill = 0;
  EXPR_N *pending = nullptr;
  int32_t units = 0;
  auto flush = [&]() {
    if (fill == 0 && !pending) return;
    if (!pending) {
      write_ld(1, unit);
    } else {
      bool nonzero = false;
      for (int i = 0; i < per; ++i) nonzero = nonzero || unit[i] != 0;
      EXPR_N *x = pending;
      if (nonzero) {
        i3e_push_expr(x);
        EXPR_N *num = i3e_node_alloc();
        uint64_t value = 0;
        for (int i = 0; i < per; ++i) value = (value << 8) | unit[i];
        i3e_num_set_len(num, value, per);
        i3e_push_expr(num);
        i3e_apply_operator(EXPR_OR);
        x = i3e_pop();
      }
      reloc_element(x, 1, true);
      pending = nullptr;
    }
    std::fill(unit, unit + per, 0);
    fill = 0;
    units++;
  };
  auto put = [&](uint8_t b) {
    unit[static_cast<size_t>(fill++)] = b;
    if (fill == per) flush();
  };
  auto own_unit = [&](uint8_t b) {
    // The unit being filled is empty here: it lends its room.
    unit[per - 1] = b;
    write_ld(1, unit);
    unit[per - 1] = 0;
    units++;
  };
  ListCursor cur{};
  for (void *d = list_first(list, &cur); d; d = list_next(&cur, 1)) {
    auto *e = static_cast<EXPR_N *>(d);
    if (i3e_kind_is_value(e->kind)) {
      // A number as it stands: a copy of it would only evaluate to itself.
      int64_t v = static_cast<int64_t>(i3e_num_get(e));
      check_range(v, 8, E_BYTE_CONSTANT_OUT_RANGE);
      if (count > 1)
        put(static_cast<uint8_t>(v));
      else
        own_unit(static_cast<uint8_t>(v));
      continue;
    }
    EvalStatus status;
    EXPR_N *c = evaluated_copy(e, &status);
    bool packing = count > 1 || (size_is_string(c) && size_string_length(c) != 1);
    int64_t v;
    if (size_is_string(c)) {
      int len = size_string_length(c);
      const char *s = string_bytes(c);
      for (int i = 0; i < len; ++i) {
        if (packing)
          put(static_cast<uint8_t>(s[i]));
        else
          own_unit(static_cast<uint8_t>(s[i]));
      }
      i3e_expr_free(c);
    } else if (status == EVAL_RELOCATABLE) {
      int left = per - 1 - fill;
      i3e_push_expr(c);
      i3e_push_i32(0xFF);
      i3e_apply_operator(EXPR_AND);
      if (packing && left > 0) {
        i3e_push_i32(8 * left);
        i3e_apply_operator(EXPR_SHL);
      }
      EXPR_N *x = i3e_pop();
      if (packing) {
        if (pending) {
          i3e_push_expr(pending);
          i3e_push_expr(x);
          i3e_apply_operator(EXPR_OR);
          x = i3e_pop();
        }
        pending = x;
        put(0);
      } else {
        reloc_element(x, 1, true);
        units++;
      }
    } else if (status == EVAL_NUMBER && size_number_value(c, &v)) {
      check_range(v, 8, E_BYTE_CONSTANT_OUT_RANGE);
      i3e_expr_free(c);
      if (packing)
        put(static_cast<uint8_t>(v));
      else
        own_unit(static_cast<uint8_t>(v));
    } else {
      keep(diag_error(emit_state.diag, c && c->kind == EXPR_REAL ? E_FLOATING_POINT_NUMBERS_NOT
                                                        : E_CANNOT_EMIT_NON_YOLM));
      i3e_expr_free(c);
      if (packing)
        put(0);
      else
        own_unit(0);
    }
  }
  list_cursor_release(&cur);
  if (fill > 0 || pending) flush();
  return units;
}

// DW: the units written.
int32_t emit_words(List *list) {
  if (!list) return 0;
  int w = size_word_bits(emit_state.t, emit_state.ub);
  int u = (w + emit_state.ub - 1) / emit_state.ub;
  if (u < 1) u = 1;
  int n = (u * emit_state.ub + 7) / 8;
  if (n < 1) n = 1;
  int32_t units = 0;
  std::vector<uint8_t> buf(static_cast<size_t>(n), 0);
  auto element = [&](const uint8_t *bytes) {
    write_ld(u, bytes);
    units += u;
  };
  ListCursor cur{};
  for (void *d = list_first(list, &cur); d; d = list_next(&cur, 1)) {
    auto *e = static_cast<EXPR_N *>(d);
    int64_t v;
    std::fill(buf.begin(), buf.end(), 0);
    if (i3e_kind_is_value(e->kind)) {
      // A number as it stands: a copy of it would only evaluate to itself.
      v = static_cast<int64_t>(i3e_num_get(e));
      check_range(v, w, E_WORD_CONSTANT_OUT_RANGE);
      for (int k = 0; k < n; ++k)
        buf[static_cast<size_t>(n - 1 - k)] = static_cast<uint8_t>(uint64_t(v) >> (8 * k));
      element(buf.data());
      continue;
    }
    if (emit_word_reference(e, u)) {
      units += u;
      continue;
    }
    EvalStatus status;
    EXPR_N *c = evaluated_copy(e, &status);
    if (size_is_string(c)) {
      int len = size_string_length(c);
      const char *s = string_bytes(c);
      if (len == 0) {
        element(buf.data());
      } else if (len == 1) {
        buf.back() = static_cast<uint8_t>(s[0]);
        element(buf.data());
      } else {
        for (int i = 0; i < len; i += n) {
          std::fill(buf.begin(), buf.end(), 0);
          for (int k = 0; k < n && i + k < len; ++k)
            buf[static_cast<size_t>(k)] = static_cast<uint8_t>(s[i + k]);
          element(buf.data());
        }
      }
      i3e_expr_free(c);
    } else if (status == EVAL_NUMBER && size_number_value(c, &v)) {
      check_range(v, w, E_WORD_CONSTANT_OUT_RANGE);
      for (int k = 0; k < n; ++k)
        buf[static_cast<size_t>(n - 1 - k)] = static_cast<uint8_t>(uint64_t(v) >> (8 * k));
      i3e_expr_free(c);
      element(buf.data());
    } else if (status == EVAL_RELOCATABLE) {
      reloc_element(c, u, true);
      units += u;
    } else {
      keep(diag_error(emit_state.diag, E_CANNOT_EMIT_NON_YOLM));
      i3e_expr_free(c);
      element(buf.data());
    }
  }
  list_cursor_release(&cur);
  return units;
}

// DS: the units reserved.
int64_t emit_space(const CtlArg *arg) {
  int64_t k;
  if (!size_count_value(reinterpret_cast<EXPR_N *>(arg->word[0]), &k) || k < 0) {
    // Nothing can be reserved for it: say so rather than drop it silently.
    keep(diag_error(emit_state.diag, E_DIRECTIVE_POSITIVE_VALUE, "DS"));
    return 0;
  }
  if (k == 0) return 0;
  // Beyond the address space only the excess matters (advance reports it).
  if (k > address_space()) k = address_space() + 1;
  if (emit_state.obj)
    i3e_write_pc_advance(static_cast<uint32_t>(k), emit_state.section, emit_state.obj);
  listing_code_reserved(emit_state.lw, static_cast<int32_t>(k));
  return k;
}

// ALIGN: the padding added.
int32_t emit_align(const CtlArg *arg) {
  int64_t a;
  if (!size_count_value(reinterpret_cast<EXPR_N *>(arg->word[0]), &a)) {
    keep(diag_error(emit_state.diag, E_DIRECTIVE_POSITIVE_VALUE, "alignment"));
    return 0;
  }
  uint32_t au = a <= 0 ? 0 : a > 0x80000000LL ? 0x80000000u : static_cast<uint32_t>(a);
  uint32_t A = pow2_at_least(au);
  if (static_cast<int64_t>(A) != a)
    keep(diag_warning(emit_state.diag, W_CHANGED_ALIGNMENT_SIZE, static_cast<long>(A)));
  uint32_t p = pad_to(A, arg->word[2] != 0);
  if (emit_state.sect)
    emit_state.sect->walk_location -= static_cast<int32_t>(p);  // the caller adds the units
  return static_cast<int32_t>(p);
}

// EQU, SET: the value in the code column.
void emit_equate(const CtlArg *arg) {
  auto *sym = reinterpret_cast<SymbolRecord *>(arg->word[0]);
  if (!sym || !sym->value) return;
  if (emit_state.ctx && (emit_state.ctx->listing_opts & asm_list_letter('v'))) return;
  EvalStatus status;
  EXPR_N *c = evaluated_copy(sym->value, &status);
  int64_t v;
  if (status == EVAL_NUMBER && size_number_value(c, &v))
    listing_code_value(emit_state.lw, static_cast<uint32_t>(v));
  i3e_expr_free(c);
}

int64_t emit_directive(const CtlArg *arg) {
  if (!arg) internal_error();
  switch (arg->kind) {
    case CTL_BYTES:
      return emit_bytes(reinterpret_cast<List *>(arg->word[0]));
    case CTL_WORDS:
      return emit_words(reinterpret_cast<List *>(arg->word[0]));
    case CTL_SPACE:
      return emit_space(arg);
    case CTL_ALIGN:
      return emit_align(arg);
    case CTL_EQUATE:
      emit_equate(arg);
      return 0;
    default:
      internal_error();
  }
}

// ---- Instructions ----

// One encoded chunk: plain bytes, or a relocated value.
struct Piece {
  int units;         // address units
  int n;             // bytes
  uint8_t bytes[8];  // the chunk's bytes, right-aligned
  EXPR_N *value;     // relocated value, or null
};

// The piece of an encoded chunk; its value (taken from the chunk) is the code ORed with the
// chunk's expression, or the bytes alone when that settles into a number.
Piece chunk_piece(InstructionChunk *c) {
  Piece piece{};
  piece.units = (static_cast<int>(c->bits) + emit_state.ub - 1) / emit_state.ub;
  piece.n = piece.units * emit_state.uB > 8 ? 8 : piece.units * emit_state.uB;
  std::memcpy(piece.bytes, c->bytes, 8);
  if (c->expr) {
    EXPR_N *value = c->expr;
    c->expr = nullptr;  // the chunk forgets it: X owns it now
    bool plain = i3e_kind_is_value(value->kind);
    uint64_t code = 0;
    for (int b = 8 - piece.n; b < 8; ++b) code = (code << 8) | c->bytes[b];
    EXPR_N *num = i3e_node_alloc();
    // One byte below 0x80 is the small form; a larger byte needs its length item.
    if (piece.n == 1 && code < 0x80)
      i3e_num_set(num, code);
    else
      i3e_num_set_len(num, code, piece.n);
    i3e_push_expr(num);
    i3e_push_expr(value);
    i3e_apply_operator(EXPR_OR);
    EXPR_N *x = i3e_pop();
    if (plain && expr_evaluate(x) == EVAL_NUMBER && i3e_kind_is_value(x->kind)) {
      i3e_num_to_bytes(x, piece.bytes, 8);
      i3e_expr_free(x);
    } else {
      piece.value = x;
    }
  }
  return piece;
}

// final: the encoding is freed right after; only the code text reads it before.
void emit_chunks(PackedEncoding *enc, bool final) {
  uint32_t width = insn_code_bits(enc);
  int last = static_cast<int>(width / 64);
  bool little = emit_state.t->widths.byte_order == 'L';
  bool code_text = emit_state.listing;
  // The chunks are encoded first: encoding settles the fix-ups whose values are known,
  // so that the listing shows their digits rather than marking them unresolved.
  Piece pieces[INSN_MAX_BITS / 64 + 1];
  int npieces = 0;
  for (int i = 0; i <= last; ++i) {
    int k = little ? i : last - i;
    InstructionChunk *c = final ? insn_encode_final_chunk(enc, k) : insn_encode_chunk(enc, k);
    if (!c || c->bits == 0) continue;
    pieces[npieces++] = chunk_piece(c);
  }
  // The code text settles nothing the object needs: it is only made for a listing that shows it.
  if (code_text)
    listing_code_text(emit_state.lw, static_cast<int>(width) / emit_state.ub, emit_state.ub,
                      insn_code_text(enc), emit_state.item_cycles, emit_state.cycles);
  for (int i = 0; i < npieces; ++i) {
    Piece &piece = pieces[i];
    if (piece.value) {
      reloc_element(piece.value, piece.units, false);
    } else if (emit_state.obj) {
      write_ld_record(piece.units, piece.bytes + 8 - piece.n);
    }
  }
}

// ---- Relative operands from templates ----

// The bytes a byte output collects.
int collect_byte(int byte, void *ctx) {
  static_cast<std::vector<uint8_t> *>(ctx)->push_back(static_cast<uint8_t>(byte));
  return 1;
}

// The label's value as the label itself is given one: its section's base plus its offset.
EXPR_N *label_value(int section, uint32_t offset) {
  i3e_push_variable('R', static_cast<uint32_t>(section));
  if (offset != 0) {
    i3e_push_i32(static_cast<int32_t>(offset));
    i3e_apply_operator(EXPR_ADD);
  }
  return i3e_pop();
}

// While it stands, messages go to a list of their own, so that a template's probe
// writing reports nothing; clean() tells whether it would have.
class QuietMessages {
 public:
  QuietMessages() : saved_diag_(emit_state.diag), saved_msg_(emit_state.msg) {
    quiet_ = diag_create(nullptr, saved_diag_ ? saved_diag_->hook : nullptr,
                         saved_diag_ ? saved_diag_->map : nullptr);
    quiet_msg_ = strbuf_new(80);
    emit_state.diag = quiet_;
    emit_state.msg = quiet_msg_;
    if (asm_ctx) asm_ctx->diag = quiet_;
  }
  ~QuietMessages() {
    if (asm_ctx) asm_ctx->diag = saved_diag_;
    emit_state.diag = saved_diag_;
    emit_state.msg = saved_msg_;
    diag_destroy(quiet_);
    strbuf_free(quiet_msg_);
  }
  QuietMessages(const QuietMessages &) = delete;
  QuietMessages &operator=(const QuietMessages &) = delete;
  bool clean() const {
    return diag_error_count(quiet_) == 0 && diag_warning_count(quiet_) == 0 &&
           strbuf_length(quiet_msg_) == 0;
  }

 private:
  DiagList *saved_diag_;
  StrBuf *saved_msg_;
  DiagList *quiet_ = nullptr;
  StrBuf *quiet_msg_ = nullptr;
};

// Writes value x (taken over) as the element writer writes it, into out (the
// expression bytes alone); false when it is not ready to be written or writes nothing.
bool collect_element(EXPR_N *x, std::vector<uint8_t> *out) {
  bool ok = false;
  if (make_ready(x) == Readiness::READY) {
    I3E_PUTBYTE saved_writer = i3e_set_writer(collect_byte);
    ok = i3e_write_expr(x, out) > 0;
    i3e_set_writer(saved_writer);
  }
  i3e_expr_free(x);
  return ok;
}

// Writes the tree that chunk 0 of enc gives with probe as the value of every fix-up
// and constraint, as the chunk encoder and the element writer write it, into out (the
// expression bytes alone); the encoding's own value goes back in place after. False
// when that writing gives a message, settles the value or gives no tree: such a shape
// is not written from a template.
bool write_probe_tree(PackedEncoding *enc, EXPR_N *probe, EXPR_N *value,
                      std::vector<uint8_t> *out) {
  out->clear();
  for (uint32_t i = 0; i < insn_fixup_count(enc); i++) insn_fixup_at(enc, i)->expr = probe;
  for (uint32_t i = 0; i < insn_constraint_count(enc); i++)
    insn_constraint_at(enc, i)->expr = probe;
  bool ok = false;
  {
    QuietMessages quiet;
    InstructionChunk *c = insn_encode_chunk(enc, 0);
    if (c && c->expr) {
      Piece piece = chunk_piece(c);
      if (piece.value) ok = collect_element(piece.value, out);
    }
    insn_encode_chunk(nullptr, 0);  // frees what the chunk still holds
    ok = ok && quiet.clean();
  }
  for (uint32_t i = 0; i < insn_fixup_count(enc); i++) insn_fixup_at(enc, i)->expr = value;
  for (uint32_t i = 0; i < insn_constraint_count(enc); i++)
    insn_constraint_at(enc, i)->expr = value;
  return ok;
}

// Writes the operand's tree of a jump (see write_probe_tree) from a copy of its value,
// with the markers for the target's offset and the jump's location during the writing.
bool write_operand_tree(PackedEncoding *enc, const JumpOperand &op, const JumpNumbers &markers,
                        std::vector<uint8_t> *out) {
  EXPR_N *probe = i3e_expr_copy(op.value);
  SymbolRecord *target = op.target;
  EXPR_N *saved_value = target ? target->value : nullptr;
  int32_t saved_location = emit_state.sect->walk_location;
  if (target && !op.shape.target_at_base)
    target->value = label_value(op.shape.target_section, markers.target);
  jump_put_target_offset(probe, markers.target);
  if (op.shape.location == JUMP_LOCATION_SUM)
    emit_state.sect->walk_location =
        static_cast<int32_t>(markers.location) - static_cast<int16_t>(op.shape.relative_offset);
  bool ok = write_probe_tree(enc, probe, op.value, out);
  if (target && target->value != saved_value) {
    i3e_expr_free(target->value);
    target->value = saved_value;
  }
  emit_state.sect->walk_location = saved_location;
  i3e_expr_free(probe);
  return ok;
}

// The template of the operand's shape, made on its first use.
const JumpTemplate *operand_template(PackedEncoding *enc, const JumpOperand &op) {
  if (const JumpTemplate *t = jump_template_find(&op.shape)) return t;
  std::vector<uint8_t> first, second;
  JumpNumbers a{}, b{};
  if (!jump_template_markers(&op.shape, &a, &b) || !write_operand_tree(enc, op, a, &first) ||
      !write_operand_tree(enc, op, b, &second))
    first.clear();
  return jump_template_add(&op.shape, first, a, second, b);
}

// Writes an instruction of units units whose only value (taken over) is written from
// template t with numbers (the encoding is freed right after).
void write_from_template(PackedEncoding *enc, int units, const JumpTemplate *t,
                         const JumpNumbers &numbers, EXPR_N *value) {
  // The operand's bytes in their record's frame (one byte before them, a few after): a
  // reference's dozen and a long jump's few hundred fit the room at hand.
  uint8_t room[512];
  std::vector<uint8_t> large;
  uint8_t *frame = room;
  size_t needed = 1 + jump_template_room(t) + I3E_LR_FRAME_AFTER;
  if (needed > sizeof room) {
    large.resize(needed);
    frame = large.data();
  }
  size_t length = jump_template_fill(t, numbers, frame + 1);
  // The value is taken as the final chunk encoder takes it: the code text shows it unresolved.
  for (uint32_t i = 0; i < insn_fixup_count(enc); i++) insn_fixup_at(enc, i)->expr = nullptr;
  for (uint32_t i = 0; i < insn_constraint_count(enc); i++)
    insn_constraint_at(enc, i)->expr = nullptr;
  i3e_expr_free(value);
  if (emit_state.listing)
    listing_code_text(emit_state.lw, static_cast<int>(insn_code_bits(enc)) / emit_state.ub,
                      emit_state.ub, insn_code_text(enc), emit_state.item_cycles,
                      emit_state.cycles);
  if (emit_state.obj)
    i3e_write_lr_frame(units, frame, static_cast<uint32_t>(length), emit_state.obj);
}

// Address units of the encoding's code.
int code_units(const PackedEncoding *enc) {
  return (static_cast<int>(insn_code_bits(enc)) + emit_state.ub - 1) / emit_state.ub;
}

// Writes an instruction whose only value is a relative operand (jump_read_operand) from
// the operand's template (the encoding is freed right after); false when it is not one.
bool emit_jump(PackedEncoding *enc) {
  JumpOperand op;
  if (!jump_read_operand(enc, emit_state.section, emit_state.sect->walk_location, &op))
    return false;
  int units = code_units(enc);
  op.shape.units = static_cast<uint8_t>(units);
  const JumpTemplate *t = operand_template(enc, op);
  if (!t->usable) return false;
  write_from_template(enc, units, t, op.numbers, op.value);
  return true;
}

// The template of a reference's shape, made on its first use from place trees with the
// marker offsets.
const JumpTemplate *reference_template(PackedEncoding *enc, const ReferenceOperand &op) {
  if (const JumpTemplate *t = jump_template_find(&op.shape)) return t;
  std::vector<uint8_t> first, second;
  JumpNumbers a{}, b{};
  bool ok = reference_markers(&op.shape, &a, &b);
  for (int which = 0; which < 2 && ok; ++which) {
    EXPR_N *probe = reference_place(&op.shape, (which == 0 ? a : b).target);
    ok = write_probe_tree(enc, probe, op.value, which == 0 ? &first : &second);
    i3e_expr_free(probe);
  }
  if (!ok) first.clear();
  // No location number: the markers' location numbers are never found.
  return jump_template_add(&op.shape, first, a, second, b);
}

// The template of a data word's shape, made on its first use from place trees with the
// marker offsets.
const JumpTemplate *data_template(const JumpShape &shape) {
  if (const JumpTemplate *t = jump_template_find(&shape)) return t;
  std::vector<uint8_t> first, second;
  JumpNumbers a{}, b{};
  bool ok = reference_markers(&shape, &a, &b);
  for (int which = 0; which < 2 && ok; ++which) {
    QuietMessages quiet;
    ok = collect_element(reference_place(&shape, (which == 0 ? a : b).target),
                         which == 0 ? &first : &second) &&
         quiet.clean();
  }
  if (!ok) first.clear();
  return jump_template_add(&shape, first, a, second, b);
}

bool emit_word_reference(const EXPR_N *e, int units) {
  if (emit_state.ub != 8 || emit_state.uB != 1 || units > 255) return false;
  int section = 0;
  uint32_t offset = 0;
  if (!reference_read_place(e, &section, &offset)) return false;
  JumpShape shape;
  reference_data_shape(section, offset, units, &shape);
  const JumpTemplate *t = data_template(shape);
  if (!t->usable) return false;
  uint8_t room[96];
  if (1 + jump_template_room(t) + I3E_LR_FRAME_AFTER > sizeof room) return false;
  size_t length = jump_template_fill(t, JumpNumbers{offset, 0}, room + 1);
  if (emit_state.obj)
    i3e_write_lr_frame(units, room, static_cast<uint32_t>(length), emit_state.obj);
  if (emit_state.listing)
    listing_code_reloc(emit_state.lw, units, emit_state.ub, nullptr, 0, emit_state.cycles);
  return true;
}

// Writes an instruction whose only value names a place of a relocatable section from
// the reference's template (the encoding is freed right after); false when it is not one.
bool emit_reference(PackedEncoding *enc) {
  // Templates are made for the byte-wide units of the target's code and data.
  if (emit_state.ub != 8 || emit_state.uB != 1) return false;
  ReferenceOperand op;
  int units = code_units(enc);
  if (!reference_read_operand(enc, units, &op)) return false;
  const JumpTemplate *t = reference_template(enc, op);
  if (!t->usable) return false;
  write_from_template(enc, units, t, JumpNumbers{op.offset, 0}, op.value);
  return true;
}

void emit_instruction(ItemEntry *e, int32_t line, int32_t group) {
  auto *rec = reinterpret_cast<InsnRecord *>(e->payload);
  EncodingAlt *alt = insn_alt_at(rec, 0);
  if (alt) {
    bool decided = alt->flags & ALT_DECIDED, valid = alt->flags & ALT_VALID;
    if (!decided || valid) {
      int out = 0;
      // A condition of the E0R88 tables carries no text of its own: a failing one gives no message
      // here.
      insn_alt_check(alt, &out);
    } else {
      keep(diag_error(emit_state.diag, E_INVALID_MEMORY_SPACE_USED));
    }
    uint32_t a = (alt->flags & ALT_ALIGNMENT) >> 12;
    if (a) pad_to(a, code_section());
  }
  list_item_line(line, 0, group, item_sub_line(e), emit_state.section);
  ValueRange size = insn_size_range(rec);
  int32_t s = range_is_empty(size) ? 0 : size.lo;
  PackedEncoding *enc = alt ? alt->encoding : nullptr;
  if (!enc) {
    int per = emit_state.t->widths.insn_units > 0 ? emit_state.t->widths.insn_units : 1;
    int32_t left = s;
    std::vector<uint8_t> pattern = fill_pattern();
    pattern.resize(static_cast<size_t>(per * emit_state.uB), 0);
    while (left >= per) {
      write_ld(per, pattern.data(), emit_state.item_cycles);
      left -= per;
    }
    std::vector<uint8_t> zero(static_cast<size_t>(emit_state.uB), 0);
    for (; left > 0; --left) write_ld(1, zero.data());
  } else if (insn_code_bits(enc) > 0) {
    // Nothing reads the encoding of the last reference after it is written: its values
    // are taken rather than copied. The record itself is not freed here, one by one: it
    // stays in its store, which goes whole at the end of the run.
    bool final = rec->references <= 1;
    if (!final || !(emit_jump(enc) || emit_reference(enc))) emit_chunks(enc, final);
    // The entry stays an instruction, without its record: the look-back for the labels
    // before the next item stops at it, as it did before it was written, instead of
    // passing over every written entry back to the start of the list.
    e->payload = 0;
  }
  advance(s);
}

// ---- Items ----

void enter_section(int index) {
  if (index < 1) return;
  SectionRecord *s = sect_at(index);
  if (!s) return;
  if (emit_state.obj)
    i3e_write_set_section(index, (s->flags & SECT_ENTERED) ? 0 : 1, emit_state.obj);
  s->flags |= SECT_ENTERED;
}

// Emits the walker's item e of running line.
void emit_item(ItemWalker *w, ItemEntry *e, int32_t line) {
  int kind = item_kind(e);
  // The group line and the item's cycles go only to the listing.
  int32_t group = emit_state.listing ? items_walk_group_line(w) : -1;
  int sub = item_sub_line(e);
  diag_push_line(emit_state.diag, line);
  emit_state.item_cycles = emit_state.listing ? items_walk_item_cycles(w) : 0;
  emit_state.cycles = items_walk_cycles(w);
  if (emit_state.sect) emit_state.sect->cycles = static_cast<uint32_t>(emit_state.cycles);
  switch (kind) {
    case ITEM_LINE:
    case ITEM_BLOCK_LINK:
    case ITEM_BLOCK_START:
      list_item_line(line, line != 0 ? 1 : 0, group, sub, emit_state.section);
      break;
    case ITEM_CODE: {
      int size = item_size_field(e);
      list_item_line(line, 0, group, sub, emit_state.section);
      int n = size * emit_state.uB;
      // A short code needs no heap block.
      uint8_t small[16];
      std::vector<uint8_t> large(n > static_cast<int>(sizeof small) ? static_cast<size_t>(n) : 0);
      uint8_t *bytes = large.empty() ? small : large.data();
      if (n <= 0) bytes[0] = 0;
      uint64_t value = e->payload & 0xFFFFFFFFu;
      for (int k = 0; k < n; ++k)
        bytes[n - 1 - k] = k < 8 ? static_cast<uint8_t>(value >> (8 * k)) : 0;
      write_ld(size, bytes, emit_state.item_cycles);
      advance(size);
      break;
    }
    case ITEM_INSN:
      if (emit_state.sect) emit_instruction(e, line, group);
      break;
    case ITEM_DIRECTIVE: {
      list_item_line(line, 0, group, sub, emit_state.section);
      int64_t units = emit_directive(reinterpret_cast<const CtlArg *>(e->payload));
      advance(units);
      break;
    }
    case ITEM_LABEL: {
      auto *sym = reinterpret_cast<SymbolRecord *>(e->payload);
      uint32_t a = sym_alignment(sym);
      if (a) pad_to(a, code_section());
      bool generated = sym && sym->m.kind == kKindW;
      if (!(generated && (group < 0 || sub == 0)))
        list_item_line(line, 1, group, sub, emit_state.section);
      // A size that depends on the labels it moves (DS l2-l1 before l2) never settles:
      // the label's address and the units emitted before it disagree.
      if (sym && emit_state.sect && sym_value_misplaced(sym, emit_state.sect->walk_location))
        diag_add(emit_state.diag, line,
                 diag_error(emit_state.diag, E_SIZE_DEPENDS_LOCATION_CANNOT));
      break;
    }
    case ITEM_RESET:
      list_item_line(line, 0, group, sub, emit_state.section);
      if (emit_state.sect) emit_state.sect->walk_location = 0;
      // The data that follows starts again at the section's base in the object too.
      if (emit_state.obj && emit_state.section > 0)
        i3e_write_set_section(emit_state.section, 1, emit_state.obj);
      break;
    case ITEM_DEBUG:
      list_item_line(line, 0, group, sub, emit_state.section);
      break;
    case ITEM_HELD_MESSAGE:
      if (e->payload) diag_insert(emit_state.diag, reinterpret_cast<const DiagEntry *>(e->payload));
      break;
    case ITEM_ORIGIN: {
      auto offset = static_cast<int32_t>(e->payload);
      if (emit_state.sect && offset < emit_state.sect->walk_location)
        diag_add(emit_state.diag, line,
                 diag_warning(emit_state.diag, W_SECTION_OFFSET_CAUSE_OVERLAP));
      if (emit_state.sect) emit_state.sect->walk_location = offset;
      list_item_line(line, 1, group, sub, emit_state.section);
      if (emit_state.obj && emit_state.section > 0) {
        i3e_write_record(I3E_REC_AS, emit_state.obj);
        i3e_write_letter('P', emit_state.obj);
        i3e_write_number32(static_cast<uint32_t>(emit_state.section), emit_state.obj);
        i3e_write_letter('R', emit_state.obj);
        i3e_write_number32(static_cast<uint32_t>(emit_state.section), emit_state.obj);
        i3e_write_number32(static_cast<uint32_t>(offset), emit_state.obj);
        i3e_write_operator(EXPR_ADD, emit_state.obj);
      }
      break;
    }
    default:
      break;
  }
  diag_pop_line(emit_state.diag);
}

void start_object(AsmContext *ctx, FILE *obj) {
  const TargetDescription *t = ctx->target;
  sdb_set_tool_number(t->names.debug_tool_number);
  i3e_cg_emit(ctx->call_graph, nullptr, nullptr);
  i3e_module_info(t->names.processor, strbuf_cstr(ctx->output_name),
                  t->widths.header_unit_bits ? t->widths.header_unit_bits : t->widths.unit_bits,
                  t->widths.address_units, t->widths.byte_order, sdbdrv_tool_text());
  i3e_write_header(obj);
  i3e_write_ad_extension(obj);
  i3e_write_environment(obj);
  // The object library refuses what its records cannot hold (a name of more than
  // 65535 characters); such an object would be unreadable.
  int refused = i3e_write_sections(emit_section_value, obj) != 0;
  refused |= i3e_write_externals(emit_symbol_value, obj) != 0;
  if (refused) {
    emit_state.object_refused = true;
    diag_add_assembling(
        emit_state.diag, diag_error(emit_state.diag, E_TEXT,
                           "a name of more than 65535 characters cannot be written to the object"));
  }
  i3e_begin_debug_part(obj);
  sdbdrv_begin_writing(ctx->sdb, obj);
  i3e_begin_data_part(obj);
}

}  // namespace

int emit_sections(AsmContext *ctx, FILE *object, int first_section) {
  emit_state = EmitState{};
  emit_state.ctx = ctx;
  emit_state.t = ctx->target;
  emit_state.obj = object;
  emit_state.diag = ctx->diag;
  emit_state.lw = ctx->listing;
  asm_jump_reset();
  i3e_lr_reset();
  if (object)
    start_object(ctx, object);
  else
    sdbdrv_begin_writing(ctx->sdb, nullptr);
  sdbdrv_run(ctx);
  SectionFlow *flow = sect_flow_open(static_cast<int16_t>(first_section), i3e_section_count(), 1);
  listing_begin_output(emit_state.lw);
  emit_state.listing = listing_formats_code(emit_state.lw);
  if (flow) {
    emit_state.msg = strbuf_new(80);
    bool have = false;
    int previous = 0;
    for (;;) {
      int16_t index = 0;
      ItemWalker *w = nullptr;
      if (sect_flow_next(flow, &index, &w, 1) != 0) break;
      if (!have || index != previous) {
        enter_section(index);
        have = true;
        previous = index;
      }
      if (!emit_state.sect || index != emit_state.section) {
        // Each item of a run in one section shares the section's record and unit widths.
        emit_state.section = index;
        emit_state.sect = sect_by_index(index);
        set_widths(index);
      }
      if (ItemEntry *e = items_walk_entry(w)) {
        int32_t line = items_walk_line(w);
        emit_item(w, e, line);
        // Most items keep no message: their buffer was never written.
        if (emit_state.kept) {
          if (strbuf_length(emit_state.msg) > 0)
            diag_add(emit_state.diag, line, strbuf_cstr(emit_state.msg));
          strbuf_clear(emit_state.msg);
          emit_state.kept = false;
        }
      }
    }
    sect_flow_close(flow);
    strbuf_free(emit_state.msg);
    emit_state.msg = nullptr;
  }
  if (object) {
    i3e_write_trailer(nullptr, object);
    i3e_write_module_end(object);
    i3e_patch_parts(object);
  }
  sdbdrv_end_writing(ctx->sdb);
  int result = emit_state.object_refused ? -1 : 0;
  emit_state = EmitState{};
  return result;
}

EXPR_N *emit_section_value(MUFOM *record) {
  if (!record) return nullptr;
  SymbolRecord *sym = sym_of(record);
  if (record->kind == I3E_KIND_S && !sym->value) {
    ValueRange r = sect_size_range(sect_at(static_cast<int>(record->index)));
    EXPR_N *n = i3e_node_alloc();
    i3e_num_from_u32(range_is_empty(r) ? 0 : static_cast<uint32_t>(r.lo), n);
    sym->value = n;
  }
  if (sym->value && expr_convert_tree(sym->value) == CONVERT_NOT_CONVERTIBLE) {
    // The object cannot carry it: the number 0 keeps the record readable.
    expr_make_zero(sym->value);
  }
  return sym->value;
}

EXPR_N *emit_symbol_value(MUFOM *record) {
  DiagList *d = diag();
  if (!record || record->kind != I3E_KIND_I) diag_fatal(d, nullptr, F_INTERNAL_ERROR);
  SymbolRecord *sym = sym_of(record);
  if (!sym->value && (sym->sflags & SYM_DEFINED) && sym->offset >= 0)
    sym_set_label_value(sym, sym->section);
  if (!sym->value) return nullptr;
  int pushed = sym_push_def_line(sym, d);
  EvalStatus status = expr_evaluate(sym->value);
  if ((status != EVAL_NUMBER && status != EVAL_RELOCATABLE) ||
      expr_convert_tree(sym->value) == CONVERT_NOT_CONVERTIBLE) {
    if (record->name)
      diag_add_assembling(d, diag_error(d, E_CANNOT_EVALUATE_EXPRESSION, record->name));
    else
      diag_add_assembling(d, diag_error(d, E_CANNOT_EMIT_NON_YOLM));
    expr_make_zero(sym->value);
  }
  if (pushed) sym_pop_def_line(sym, d);
  return sym->value;
}

void asm_emit_reset() { emit_state = EmitState{}; }
