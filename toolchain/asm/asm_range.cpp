// Value ranges and range evaluation (see asm_range.h).
#include "asm_range.h"

#include <cstdio>
#include <cstring>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_main.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

// Works out which 32-bit values an expression may take while section addresses are still open.
// eval walks the tree bottom-up: numbers and variables give leaf results, and the add, sub, and,
// or helpers combine two results by value. An address result holds offsets within its section
// until range_to_value_range adds the section's base or its allowed addresses. The checks then
// compare that absolute range with bounds. expr_alignment is a separate walk that uses ranges only
// for shift counts. Both walks mark a symbol as evaluating while they are inside its value, which
// stops recursive definitions.
constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// Adds through uint32_t because signed overflow is undefined in C++: INT32_MAX + 1 becomes
// INT32_MIN.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrap_neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// The one slot behind the pointer that range_eval returns; range_check_settled writes it too, so a
// result needed later must be copied.
RangeResult g_result;

RangeResult unknown() {
  RangeResult r{};
  r.kind = RANGE_UNKNOWN;
  return r;
}

RangeResult absolute(bool valid, int32_t lo, int32_t hi) {
  RangeResult r{};
  r.kind = RANGE_ABSOLUTE;
  r.flags = valid ? RANGE_VALID : 0;
  r.lo = lo;
  r.hi = hi;
  return r;
}

RangeResult absolute(ValueRange v) { return absolute(true, v.lo, v.hi); }

// With valid false the section and memory type still count: a later subtraction or conversion sees
// an address whose offset is open, not an unknown value.
RangeResult address(uint16_t type, uint16_t section, bool valid, int32_t lo, int32_t hi) {
  RangeResult r{};
  r.kind = RANGE_ADDRESS;
  r.memory_type = type;
  r.section = section;
  r.flags = valid ? RANGE_VALID : 0;
  r.lo = lo;
  r.hi = hi;
  return r;
}

bool valid(const RangeResult &r) { return (r.flags & RANGE_VALID) != 0; }
ValueRange vr(const RangeResult &r) { return ValueRange{r.lo, r.hi}; }

// Declared ahead because eval_variable and eval call each other. The default false for settled is
// what operands and symbol values get.
RangeResult eval(EXPR_N *e, int evaluate, StrBuf *error_text, bool settled = false);

// A number wider than four signed bytes stays absolute but loses its bounds, so adding it to an
// address still yields an address in the same section.
RangeResult eval_number(const EXPR_N *e) {
  if (i3e_num_signed_len(e) <= 4) {
    int32_t v = static_cast<int32_t>(i3e_num_to_u32(e));
    return absolute(true, v, v);
  }
  return absolute(false, 0, 0);
}

uint16_t section_type(int index) {
  SECTION_REC *s = i3e_section_at(index);
  return s != nullptr ? s->page : 0;
}

// Evaluates a variable as a place or through its symbol. Section bases give offset 0, placed
// symbols give their address range, externals give their allowed range, and other symbols are
// evaluated through their value tree.
RangeResult eval_variable(EXPR_N *e, int evaluate, StrBuf *error_text) {
  MUFOM *rec = e->var.rec;
  if (rec == nullptr) rec = i3e_var_find(e->kind - EXPR_VAR0, e->var.index);
  if (rec == nullptr) return unknown();
  if (rec->kind == I3E_KIND_R || rec->kind == I3E_KIND_L)
    return address(section_type(static_cast<int>(rec->index)), static_cast<uint16_t>(rec->index),
                   true, 0, 0);
  SymbolRecord *sym = sym_of(rec);
  if (sym->section >= 1) {
    ValueRange r = sym_address_range(sym);
    return address(section_type(sym->section), sym->section, true, r.lo, r.hi);
  }
  if (sym->value == nullptr) {
    if ((sym->sflags & SYM_EXTERN) == 0) return absolute(false, 0, 0);
    ValueRange a = sym_allowed(sym);
    // A full range tells nothing and an empty one allows no value, so neither counts as known
    // bounds.
    bool ok = !range_is_full(a) && !range_is_empty(a);
    int type = sym_memory_type(sym);
    if (type >= 1) return address(static_cast<uint16_t>(type), 0, ok, a.lo, a.hi);
    return absolute(ok, a.lo, a.hi);
  }
  if (sym_is_evaluating(sym)) {
    // A recursive definition: the value goes, and the message with it
    // unless it is reported here, since the value callback will find no
    // value left to report on.
    if (error_text == nullptr) {
      DiagList *d = diag();
      // The message is placed at the symbol's definition line, which is popped again only if it
      // was pushed.
      int pushed = sym_push_def_line(sym, d);
      diag_add_assembling(d, diag_error(d, E_RECURSIVE_DEFINITION_SYMBOL,
                                        rec->name != nullptr ? rec->name : "<nameless>"));
      if (pushed) diag_pop_line(d);
    }
    sym->value = nullptr;
    if (error_text != nullptr) {
      DiagList *d = diag();
      const char *text = diag_error(d, E_RECURSIVE_DEFINITION_SYMBOL,
                                    rec->name != nullptr ? rec->name : "<nameless>");
      // Without a text from diag_error the message is built here; the name is cut to 40 characters
      // so that it fits buf.
      if (text == nullptr) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "E253: recursive definition of symbol \"%.40s\"",
                      rec->name != nullptr ? rec->name : "<nameless>");
        strbuf_set_cstr(error_text, buf);
      } else {
        strbuf_set_cstr(error_text, text);
      }
    }
    return absolute(false, 0, 0);
  }
  // The tree is held locally because a recursive reference clears sym->value during the walk. For
  // A defined as A+1, the inner visit of A clears the value and returns no bounds, while this call
  // is still walking the tree. Once the walk is over, the symbol no longer holds the tree, so it
  // is freed here and not earlier.
  EXPR_N *value = sym->value;
  sym_set_evaluating(sym, 1);
  RangeResult r = eval(value, evaluate, error_text);
  sym_set_evaluating(sym, 0);
  if (sym->value != value) i3e_expr_free(value);
  return r;
}

// An address plus an absolute value stays in its section: offsets [4,6] plus [1,2] give [5,8]. Two
// addresses, or an address and an unknown, keep a section but no bounds.
RangeResult eval_add(const RangeResult &a, const RangeResult &b) {
  if (a.kind == RANGE_ADDRESS && b.kind == RANGE_ABSOLUTE) {
    if (valid(a) && valid(b)) {
      ValueRange s = range_add(vr(a), vr(b));
      return address(a.memory_type, a.section, true, s.lo, s.hi);
    }
    return address(a.memory_type, a.section, false, 0, 0);
  }
  if (a.kind == RANGE_ABSOLUTE && b.kind == RANGE_ADDRESS) return eval_add(b, a);
  if (a.kind == RANGE_ABSOLUTE && b.kind == RANGE_ABSOLUTE) {
    if (valid(a) && valid(b)) return absolute(range_add(vr(a), vr(b)));
    return absolute(false, 0, 0);
  }
  if (a.kind == RANGE_ADDRESS) return address(a.memory_type, a.section, false, 0, 0);
  if (b.kind == RANGE_ADDRESS) return address(b.memory_type, b.section, false, 0, 0);
  return unknown();
}

// Negation swaps the bounds: [2,5] becomes [-5,-2].
ValueRange negated(const RangeResult &b) { return ValueRange{wrap_neg(b.hi), wrap_neg(b.lo)}; }

RangeResult eval_sub(const RangeResult &a, const RangeResult &b) {
  if (a.kind == RANGE_ADDRESS && b.kind == RANGE_ABSOLUTE) {
    if (valid(a) && valid(b)) {
      ValueRange s = range_add(vr(a), negated(b));
      return address(a.memory_type, a.section, true, s.lo, s.hi);
    }
    return address(a.memory_type, a.section, false, 0, 0);
  }
  if (a.kind == RANGE_ABSOLUTE && b.kind == RANGE_ABSOLUTE) {
    if (valid(a) && valid(b)) return absolute(range_add(vr(a), negated(b)));
    return absolute(false, 0, 0);
  }
  if (a.kind == RANGE_ADDRESS && b.kind == RANGE_ADDRESS) {
    // Section 0 means only a memory type is known, so two such addresses have no common base to
    // subtract. Within one section the base cancels out: offsets [10,14] minus [2,4] give [6,12].
    if (a.section != 0 && a.section == b.section && valid(a) && valid(b)) {
      // Every difference of a place in A and a place in B: the hull, never empty.
      int64_t lo = static_cast<int64_t>(a.lo) - b.hi;
      int64_t hi = static_cast<int64_t>(a.hi) - b.lo;
      if (lo < kMin || hi > kMax) return absolute(false, 0, 0);
      return absolute(true, static_cast<int32_t>(lo), static_cast<int32_t>(hi));
    }
    return absolute(false, 0, 0);
  }
  return unknown();
}

bool abs_valid(const RangeResult &r) { return r.kind == RANGE_ABSOLUTE && valid(r); }

// One operand known to be non-negative is enough: [0,12] with an unknown operand gives [0,12],
// since AND can't set a bit that operand lacks.
RangeResult eval_and(const RangeResult &a, const RangeResult &b) {
  // Only an operand that is never negative bounds the result by its upper bound.
  bool ba = abs_valid(a) && a.lo >= 0;
  bool bb = abs_valid(b) && b.lo >= 0;
  if (ba && bb) return absolute(true, 0, a.hi < b.hi ? a.hi : b.hi);
  if (ba) return absolute(true, 0, a.hi);
  if (bb) return absolute(true, 0, b.hi);
  return absolute(false, 0, 0);
}

// Both operands must be known and non-negative. OR can exceed both upper bounds but sets no bit
// above the highest one in use: with a largest bound of 9, k is 4 and the result is [0,15].
RangeResult eval_or(const RangeResult &a, const RangeResult &b) {
  if (!abs_valid(a) || !abs_valid(b)) return absolute(false, 0, 0);
  ValueRange u = range_union(vr(a), vr(b));
  if (u.lo < 0 || u.hi < 0) return absolute(false, 0, 0);
  int k = 0;
  for (uint32_t v = static_cast<uint32_t>(u.hi); v != 0; v >>= 1) ++k;
  int32_t hi = k >= 31 ? kMax : static_cast<int32_t>((1u << k) - 1u);
  return absolute(true, 0, hi);
}

// settled: e was evaluated just before and that changed nothing, so evaluating
// it again would only repeat the outcome (its operands are still evaluated).
RangeResult eval(EXPR_N *e, int evaluate, StrBuf *error_text, bool settled) {
  if (e == nullptr) return unknown();
  i3e_check_stack();
  // Folding rewrites e in place, so the kind and the operands are read only afterwards.
  if (evaluate && !settled) i3e_evaluate(e, expr_symbol_value, i3e_store());
  uint16_t k = e->kind;
  if (expr_is_number(e)) return eval_number(e);
  if (i3e_kind_is_variable(k)) return eval_variable(e, evaluate, error_text);
  if (k == EXPR_STRING) {
    if (evaluate) {
      expr_evaluate(e, EVAL_FULL_WIDTH, EVAL_FORCE);
      return expr_is_number(e) ? eval_number(e) : unknown();
    }
    // Without evaluate the caller's tree must stay as it is, so the string is turned into a number
    // on a copy.
    EXPR_N *copy = i3e_expr_copy(e);
    expr_evaluate(copy, EVAL_FULL_WIDTH, EVAL_FORCE);
    RangeResult r = expr_is_number(copy) ? eval_number(copy) : unknown();
    i3e_expr_free(copy);
    return r;
  }
  if (!expr_is_operator(e)) return unknown();
  bool known = k == EXPR_ADD || k == EXPR_OP_ADD || k == EXPR_SUB || k == EXPR_OP_SUB ||
               k == EXPR_AND || k == EXPR_OP_LAND || k == EXPR_OR || k == EXPR_OP_LOR;
  if (!known) return unknown();
  const AsmNode *n = asm_node(e);
  RangeResult a = eval(n->first, evaluate, error_text);
  RangeResult b = eval(n->second, evaluate, error_text);
  switch (k) {
    case EXPR_ADD:
    case EXPR_OP_ADD:
      return eval_add(a, b);
    case EXPR_SUB:
    case EXPR_OP_SUB:
      return eval_sub(a, b);
    case EXPR_AND:
    case EXPR_OP_LAND:
      return eval_and(a, b);
    default:
      return eval_or(a, b);
  }
}

// The largest power of two dividing v: 12 gives 4, and 0 gives 0.
uint32_t lowest_bit(uint32_t v) { return v & (0u - v); }

}  // namespace

// ---- ValueRange ----

ValueRange range_intersect(ValueRange a, ValueRange b) {
  if (range_is_empty(a) || range_is_empty(b)) return range_empty();
  return ValueRange{a.lo > b.lo ? a.lo : b.lo, a.hi < b.hi ? a.hi : b.hi};
}

int range_within(ValueRange a, ValueRange b) {
  if (range_is_empty(b)) return 1;
  return !range_is_empty(a) && a.lo <= b.lo && b.hi <= a.hi ? 1 : 0;
}

// ---- Range evaluation ----

RangeResult *range_eval(EXPR_N *e, int evaluate, StrBuf *error_text) {
  g_result = unknown();
  g_result = eval(e, evaluate, error_text);
  return &g_result;
}

// Turns offsets into absolute addresses. Whatever can't be placed becomes the full range, so
// callers need no separate unknown case.
ValueRange range_to_value_range(const RangeResult *r) {
  if (r == nullptr || r->kind == RANGE_UNKNOWN) return range_full();
  if (r->kind == RANGE_ABSOLUTE) return valid(*r) ? ValueRange{r->lo, r->hi} : range_full();
  if (r->section == 0)
    return valid(*r) && r->memory_type >= 1 ? ValueRange{r->lo, r->hi} : range_full();
  if (!valid(*r)) return range_full();
  SectionRecord *s = sect_at(r->section);
  if (s == nullptr) return range_full();
  ValueRange offsets{r->lo, r->hi};
  // A section with this attribute takes its base from the value of its L variable. That value is
  // copied because the evaluation folds in place. Calling eval, not range_eval, leaves g_result
  // alone, which r may point to.
  if (s->rec.attr1 & I3E_SA1_A) {
    EXPR_N *l = nullptr;
    MUFOM *lrec = i3e_var_find('L', r->section);
    if (lrec != nullptr && sym_of(lrec)->value != nullptr) l = i3e_expr_copy(sym_of(lrec)->value);
    if (l == nullptr) return range_full();
    RangeResult base = eval(l, 1, nullptr);
    i3e_expr_free(l);
    ValueRange b = range_to_value_range(&base);
    return range_add(offsets, b);
  }
  ValueRange a = s->allowed;
  // For offsets within the section only the lower bound moves: allowed [0x100,0x1FF] with offsets
  // [4,6] gives [0x104,0x1FF]. Offsets past the section's size shift both bounds through
  // range_add.
  if (offsets.hi <= s->items.size.hi) {
    if (!range_is_full(a) && !range_is_empty(a))
      return ValueRange{wrap_add(a.lo, offsets.lo), a.hi};
    return a;
  }
  return range_add(a, offsets);
}

ValueRange range_of_expr(EXPR_N *e, int evaluate) {
  return range_to_value_range(range_eval(e, evaluate, nullptr));
}

namespace {

// The check of range_check_expr on the range r found.
RangeVerdict check_range(ValueRange bounds, ValueRange r) {
  // Nothing can be said of an empty range: the check is kept.
  if (range_is_empty(r)) return RANGE_OUTSIDE;
  // With bounds [-128,127], [0,100] is inside, [100,200] is maybe and [200,300] is outside. An
  // unknown value arrives as the full range and so also gives maybe here.
  if (range_within(bounds, r)) return RANGE_INSIDE;
  if (!range_is_empty(range_intersect(bounds, r))) return RANGE_MAYBE;
  return RANGE_OUTSIDE;
}

}  // namespace

RangeVerdict range_check_expr(EXPR_N *e, ValueRange bounds, int evaluate) {
  if (e == nullptr) return RANGE_OUTSIDE;
  return check_range(bounds, range_of_expr(e, evaluate));
}

RangeVerdict range_check_settled(EXPR_N *e, ValueRange bounds) {
  if (e == nullptr) return RANGE_OUTSIDE;
  g_result = unknown();
  // evaluate stays 1 because it is passed down to the operands; settled spares only the root.
  g_result = eval(e, 1, nullptr, true);
  return check_range(bounds, range_to_value_range(&g_result));
}

// Returns 0 as soon as nothing is known. A symbol's own alignment goes before the one derived from
// its value.
uint32_t expr_alignment(EXPR_N *e) {
  if (e == nullptr) return 0;
  uint16_t k = e->kind;
  uint32_t result = 0;
  if (i3e_kind_is_variable(k)) {
    MUFOM *rec = e->var.rec;
    if (rec == nullptr) return 0;
    if (rec->kind == I3E_KIND_R) {
      SECTION_REC *s = i3e_section_at(static_cast<int>(rec->index));
      result = s != nullptr ? s->alignment : 0;
    } else {
      SymbolRecord *sym = sym_of(rec);
      result = sym_alignment(sym);
      // The evaluating mark ends the recursion for a symbol defined through itself, which then
      // yields 0.
      if (result == 0 && sym->value != nullptr && !sym_is_evaluating(sym)) {
        sym_set_evaluating(sym, 1);
        result = expr_alignment(sym->value);
        sym_set_evaluating(sym, 0);
      }
    }
  } else if (expr_is_number(e)) {
    uint32_t v;
    if (i3e_num_len(e) <= 4) {
      v = i3e_num_to_u32(e);
    } else {
      // For wide numbers only the lowest byte is looked at; when it is zero, at least 256 divides
      // the value. Sign extension doesn't change the lowest set bit.
      int8_t low = static_cast<int8_t>(e->num[7]);
      v = low == 0 ? 256u : static_cast<uint32_t>(static_cast<int32_t>(low));
    }
    // Zero is divisible by every power of two, so it gets a large value that doesn't lower the
    // other operand's alignment in a sum.
    result = v == 0 ? 0x8000u : lowest_bit(v);
  } else if (k == EXPR_RANGE || k == EXPR_RANGE_WARN) {
    result = expr_alignment(asm_node(e)->first);
  } else if (expr_is_operator(e)) {
    const AsmNode *n = asm_node(e);
    switch (k) {
      case EXPR_FN_MIN: {
        // The smallest alignment of all arguments.
        int count = expr_arg_count(e);
        // Any argument may be the result, so one of unknown alignment makes the whole 0.
        for (int i = 0; i < count; ++i) {
          uint32_t a = expr_alignment(expr_call_arg(e, i));
          if (i == 0 || a < result) result = a;
        }
        break;
      }
      case EXPR_ADD:
      case EXPR_SUB:
      case EXPR_OP_ADD:
      case EXPR_OR:
      case EXPR_OP_LOR: {
        // Only low bits clear in both operands stay clear: alignments 8 and 4 give 4, and an
        // unknown operand gives 0.
        uint32_t a = expr_alignment(n->first), b = expr_alignment(n->second);
        result = a < b ? a : b;
        break;
      }
      case EXPR_MUL:
      case EXPR_OP_MUL:
      case EXPR_AND:
      case EXPR_OP_LAND: {
        // One aligned operand is enough: a multiple of 16, as factor or mask, leaves the low four
        // bits clear whatever the other operand is.
        uint32_t a = expr_alignment(n->first), b = expr_alignment(n->second);
        result = a > b ? a : b;
        break;
      }
      case EXPR_SHL:
      case EXPR_OP_SHL:
      case EXPR_SHR:
      case EXPR_OP_SHR: {
        // The count's range is taken with evaluate 0, so asking for an alignment doesn't fold the
        // tree.
        ValueRange count = range_of_expr(n->second, 0);
        if (range_is_full(count)) return 0;
        uint32_t a = expr_alignment(n->first);
        if (k == EXPR_SHL || k == EXPR_OP_SHL)
          result = a + static_cast<uint32_t>(count.lo);
        else
          result = static_cast<uint32_t>(count.hi) < a ? a - static_cast<uint32_t>(count.hi) : 0;
        break;
      }
      default:
        result = 0;
        break;
    }
  }
  // A result with the top bit set, as for the number 0x80000000, is reported as unknown.
  return static_cast<int32_t>(result) < 0 ? 0 : result;
}
