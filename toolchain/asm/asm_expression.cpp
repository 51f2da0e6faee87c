// Expression evaluation of the assembler (see asm_expression.h): the user-node slots
// of the library, the dispatch of assembler nodes, the source operators, the
// operand checks and their conversion into IEEE-695 operators.
#include "asm_expression.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_function.h"
#include "asm_jump.h"
#include "asm_main.h"
#include "asm_range.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_usr.h"
#include "i3e_var.h"
#include "strbuf.h"

static_assert(offsetof(AsmNode, first) == offsetof(EXPR_N, op.first),
              "operand fields must overlay");
static_assert(offsetof(AsmNode, second) == offsetof(EXPR_N, op.second),
              "operand fields must overlay");

namespace {

// The VALUE_FN of the evaluation under way, and its variable table.
VALUE_FN g_value_fn = expr_symbol_value;
const MUFOM_STORE *g_table = nullptr;

[[noreturn]] void internal_error() { diag_fatal(diag(), nullptr, F_INTERNAL_ERROR); }

const MUFOM_STORE *table_now() { return g_table ? g_table : i3e_store(); }

// Grows whenever expr_symbol_value did more than find no value: with the
// library's count it tells whether an evaluation changed anything.
uint64_t g_value_effects = 0;

// Grows whenever expr_to_ieee is asked to convert a node, which may rewrite the
// tree outside any evaluation.
uint64_t g_conversions = 0;

uint64_t effects_now() { return i3e_eval_effects() + g_value_effects + g_conversions; }

// The last top-level evaluation of a whole tree that changed nothing, kept so
// that another one of the same tree can be skipped while nothing has happened
// since: no tree rewritten, no value fetched, no other top-level evaluation.
// (A node converted in its evaluator visit is evaluated whole there: the range
// check of that node right after need not evaluate it again.)
struct SettledEvaluation {
  const EXPR_N *tree;  // tree evaluated, or nullptr
  uint64_t effects;    // effects_now() after it
  uint64_t serial;     // i3e_eval_serial() after it
  VALUE_FN fn;         // the value function and table it used
  const MUFOM_STORE *table;
};
SettledEvaluation g_settled = {nullptr, 0, 0, nullptr, nullptr};

// i3e_evaluate, remembering the evaluation when it was a top-level one that changed nothing.
int evaluate_noting(EXPR_N *tree, VALUE_FN fn, const MUFOM_STORE *table) {
  uint64_t effects = effects_now();
  uint64_t serial = i3e_eval_serial();
  int s = i3e_evaluate(tree, fn, table);
  if (tree != nullptr && effects_now() == effects && i3e_eval_serial() != serial &&
      i3e_eval_expr() == tree)
    g_settled = {tree, effects, i3e_eval_serial(), fn, table};
  return s;
}

// True when evaluating tree with fn and table now would only repeat the remembered evaluation.
bool settled_now(const EXPR_N *tree, VALUE_FN fn, const MUFOM_STORE *table) {
  return tree != nullptr && g_settled.tree == tree && g_settled.effects == effects_now() &&
         g_settled.serial == i3e_eval_serial() && g_settled.fn == fn && g_settled.table == table;
}

// Converts the arguments of an operator node in order, looking through pair
// nodes as collect_args does; r receives the outcome of each. False once one
// cannot be converted.
bool convert_args(EXPR_N *t, ConvertStatus &r) {
  if (t == nullptr) return true;
  if (t->kind == EXPR_NOP) return convert_args(t->op.first, r) && convert_args(t->op.second, r);
  uint16_t k = t->kind;
  if (k < EXPR_USER && !i3e_kind_is_operator(k)) {
    // A number or variable of the library stays as it is.
    r = CONVERT_NO_OPERATOR;
    return true;
  }
  if (k < EXPR_USER && k != EXPR_DUP && k != EXPR_EXCH && k != EXPR_EXCH_P) {
    // A library operator, the most common: expr_convert_tree's own walk, one call less.
    ConvertStatus s = CONVERT_DONE;
    if (convert_args(t->op.first, s)) convert_args(t->op.second, s);
    r = s;
    return r != CONVERT_NOT_CONVERTIBLE;
  }
  r = expr_convert_tree(t);
  return r != CONVERT_NOT_CONVERTIBLE;
}

// Collects the leaves of an argument tree, looking through pair nodes.
void collect_args(EXPR_N *t, EXPR_N **out, int &n, int max) {
  if (t == nullptr) return;
  if (t->kind == EXPR_NOP) {
    collect_args(t->op.first, out, n, max);
    collect_args(t->op.second, out, n, max);
    return;
  }
  if (out != nullptr && n < max) out[n] = t;
  ++n;
}

// The node becomes a small number 0 or 1 after its operands are released.
int set_truth(EXPR_N *node, int truth) {
  expr_drop_operands(node);
  std::memset(node, 0, sizeof(AsmNode));
  i3e_num_from_u32(truth ? 1u : 0u, node);
  return 0;
}

// The node becomes the number in value (released after copying) after its operands are released.
int set_number_from(EXPR_N *node, const EXPR_N *value) {
  EXPR_N tmp;
  std::memcpy(&tmp, value, sizeof(EXPR_N));
  expr_drop_operands(node);
  std::memset(node, 0, sizeof(AsmNode));
  std::memcpy(node, &tmp, sizeof(EXPR_N));
  return 0;
}

void report_assembling(const char *text) { diag_add_assembling(diag(), text); }

// ---- Conversion helpers ----

// Nodes of the assembler's kinds need the larger node size: installed before the first one.
EXPR_N *alloc_node() {
  if (i3e_usr_slots.eval == nullptr) expr_install_callbacks();
  return i3e_node_alloc();
}

EXPR_N *new_node(uint16_t kind, EXPR_N *first, EXPR_N *second) {
  EXPR_N *n = alloc_node();
  AsmNode *a = asm_node(n);
  a->kind = kind;
  a->first = first;
  a->second = second;
  return n;
}

// Location term of a relative or same-page value.
EXPR_N *location_term(int section, int32_t location, int32_t offset, bool pcrel) {
  i3e_push_variable('R', static_cast<uint32_t>(section));
  int32_t sum = location + offset;
  if (sum >= 1) {
    i3e_push_i32(sum);
    i3e_apply_operator(EXPR_ADD);
  } else if (offset != 0 && (!pcrel || sum < 0)) {
    i3e_push_i32(offset);
    i3e_apply_operator(EXPR_ADD);
  }
  return i3e_pop();
}

int convert_pcrel(EXPR_N *node) {
  AsmNode *a = asm_node(node);
  int section = a->w[0] & 0xFFFF;
  SectionRecord *s = sect_at(section);
  if (s == nullptr || (s->flags & SECT_RELAXED) == 0 || s->walk_location == -1) return 2;
  const TargetDescription *t = target();
  bool pcrel = a->kind == EXPR_PCREL;
  EXPR_N *e = a->first;
  a->first = nullptr;
  EXPR_N *loc = location_term(section, s->walk_location, static_cast<int16_t>(a->w[1]), pcrel);
  if (!pcrel) {
    int32_t page = a->w[2];
    if (page == 0 && t != nullptr) page = t->widths.inpage_size;
    int n = 0;
    for (uint32_t p = static_cast<uint32_t>(page); p > 1; p >>= 1) ++n;
    i3e_push_expr(e);
    i3e_apply_operator(EXPR_DUP);
    i3e_push_i32(n);
    i3e_apply_operator(EXPR_SHR);
    i3e_push_expr(loc);
    i3e_push_i32(n);
    i3e_apply_operator(EXPR_SHR);
    i3e_apply_operator(EXPR_NE);
    i3e_push_i32(1);
    i3e_apply_operator(EXPR_ERR);
    expr_take(node, i3e_pop());
    return 1;
  }
  if (t != nullptr && t->hooks.wrap_coff != nullptr) {
    t->hooks.wrap_coff(&e);
    t->hooks.wrap_coff(&loc);
  }
  int width = static_cast<int16_t>(a->w[2]);
  if (width < 0) width = t != nullptr ? t->widths.relative_bits : 16;
  i3e_push_expr(e);
  i3e_push_expr(loc);
  i3e_apply_operator(EXPR_SUB);
  if (width != 0) {
    uint32_t mask = width >= 32 ? 0u : 0xFFFFFFFFu << width;
    // d XOR (when the sign of d does not match bit w-1: the bits from w up, else 0)
    i3e_apply_operator(EXPR_DUP);
    i3e_apply_operator(EXPR_DUP);
    i3e_apply_operator(EXPR_DUP);
    i3e_push_i32(width - 1);
    i3e_apply_operator(EXPR_SHR);
    i3e_push_i32(1);
    i3e_apply_operator(EXPR_AND);
    i3e_apply_operator(EXPR_EXCH);
    i3e_push_i32(0);
    i3e_apply_operator(EXPR_GT);
    i3e_apply_operator(EXPR_AND);
    i3e_apply_operator(EXPR_EXCH);
    i3e_apply_operator(EXPR_DUP);
    i3e_push_i32(width - 1);
    i3e_apply_operator(EXPR_SHR);
    i3e_push_i32(1);
    i3e_apply_operator(EXPR_AND);
    i3e_apply_operator(EXPR_NOT);
    i3e_apply_operator(EXPR_EXCH);
    i3e_push_i32(0);
    i3e_apply_operator(EXPR_LT);
    i3e_apply_operator(EXPR_AND);
    i3e_apply_operator(EXPR_OR);
    i3e_apply_operator(EXPR_IF);
    i3e_push_u32(mask);
    i3e_apply_operator(EXPR_ELSE);
    i3e_push_i32(0);
    i3e_apply_operator(EXPR_COND);
    i3e_apply_operator(EXPR_XOR);
  }
  expr_take(node, i3e_pop());
  return 1;
}

int convert_range(EXPR_N *node) {
  AsmNode *a = asm_node(node);
  EXPR_N *e = a->first;
  a->first = nullptr;
  if (a->kind == EXPR_RANGE_WARN) {
    if (e == nullptr) {
      expr_make_zero(node);
      return 1;
    }
    expr_take(node, e);
    return 1;
  }
  int code = (e != nullptr && (e->kind == EXPR_PCREL || e->kind == EXPR_INPAGE)) ? 1 : 3;
  i3e_push_expr(e);
  i3e_apply_operator(EXPR_DUP);
  i3e_apply_operator(EXPR_DUP);
  i3e_push_i32(a->w[1]);
  i3e_apply_operator(EXPR_GT);
  i3e_apply_operator(EXPR_EXCH);
  i3e_push_i32(a->w[0]);
  i3e_apply_operator(EXPR_LT);
  i3e_apply_operator(EXPR_OR);
  i3e_push_i32(code);
  i3e_apply_operator(EXPR_ERR);
  expr_take(node, i3e_pop());
  return 1;
}

// Gives every pair node of an argument tree the kind.
void retag_pairs(EXPR_N *t, uint16_t kind) {
  if (t == nullptr || t->kind != EXPR_NOP) return;
  retag_pairs(t->op.first, kind);
  retag_pairs(t->op.second, kind);
  t->kind = kind;
}

// ---- Operators ----

int logic_handler(EXPR_N *node);

// Truth of an evaluated operand: 1 true, 0 false, -1 unknown.
int operand_truth(EXPR_N *e, int status, bool second) {
  if (status == 0) return expr_is_true(e);
  if (status == 2) {
    if (expr_to_number(e) == 0) return expr_is_true(e);
    return second ? -2 : 0;
  }
  return -1;
}

int logic_handler(EXPR_N *node) {
  AsmNode *a = asm_node(node);
  bool is_or = a->kind == EXPR_OP_LOR;
  int s1 = i3e_evaluate(a->first, g_value_fn, table_now());
  int t1 = operand_truth(a->first, s1, false);
  int result = -1;
  if (is_or) {
    if (t1 == 1) {
      result = 1;
    } else if (t1 == 0) {
      int s2 = i3e_evaluate(a->second, g_value_fn, table_now());
      int t2 = operand_truth(a->second, s2, true);
      if (t2 >= 0) result = t2;
    }
  } else {
    if (t1 == 0) {
      result = 0;
    } else if (t1 == 1) {
      int s2 = i3e_evaluate(a->second, g_value_fn, table_now());
      int t2 = operand_truth(a->second, s2, true);
      if (t2 >= 0)
        result = t2;
      else if (t2 == -2)
        result = 1;
    }
  }
  if (result >= 0) return set_truth(node, result);
  // Undecided: the linker decides, on (x != 0) of both operands.
  EXPR_N *ops[2] = {a->first, a->second};
  for (EXPR_N *op : ops) {
    if (op == nullptr) return 2;
    int s = i3e_evaluate(op, g_value_fn, table_now());
    if (s == 2 && !expr_is_constant(op)) return 2;
  }
  for (int i = 0; i < 2; ++i) {
    if (expr_is_constant(ops[i])) expr_to_number(ops[i]);
    ops[i] = new_node(EXPR_NE, ops[i], expr_new_number(0));
  }
  a->first = ops[0];
  a->second = ops[1];
  a->kind = is_or ? EXPR_OR : EXPR_AND;
  return 1;
}

// Binary operators with a real operand.
int real_binary(EXPR_N *node, EXPR_N *x, EXPR_N *y) {
  uint16_t kind = node->kind;
  if (kind == EXPR_OP_OR || kind == EXPR_OP_XOR || kind == EXPR_OP_AND || kind == EXPR_OP_SHL ||
      kind == EXPR_OP_SHR) {
    StrBuf *text = expr_to_text(node, 0);
    report_assembling(
        diag_error(diag(), E_INCORRECT_ARGUMENT_TYPES_FUNCTION, text ? strbuf_cstr(text) : ""));
    expr_drop_operands(node);
    expr_make_zero(node);
    return 0;
  }
  expr_to_real(x);
  expr_to_real(y);
  double a = asm_node(x)->real;
  double b = asm_node(y)->real;
  double r = 0.0;
  switch (kind) {
    case EXPR_OP_EQ:
      return set_truth(node, a == b);
    case EXPR_OP_NE:
      return set_truth(node, a != b);
    case EXPR_OP_GT:
      return set_truth(node, a > b);
    case EXPR_OP_LT:
      return set_truth(node, a < b);
    case EXPR_OP_GE:
      return set_truth(node, a >= b);
    case EXPR_OP_LE:
      return set_truth(node, a <= b);
    case EXPR_OP_ADD:
      r = a + b;
      break;
    case EXPR_OP_SUB:
      r = a - b;
      break;
    case EXPR_OP_MUL:
      r = a * b;
      break;
    case EXPR_OP_DIV:
      if (b == 0.0) {
        report_assembling(diag_error(diag(), E_INTEGRAL_DIVIDE_ZERO));
        r = a;
      } else {
        r = a / b;
      }
      break;
    case EXPR_OP_MOD:
      r = b == 0.0 ? a : std::fmod(a, b);
      break;
    default:
      internal_error();
  }
  expr_drop_operands(node);
  expr_set_real(node, r);
  return 2;
}

int binary_handler(EXPR_N *node) {
  AsmNode *a = asm_node(node);
  EXPR_N *x = a->first;
  EXPR_N *y = a->second;
  if (x == nullptr || y == nullptr) internal_error();
  if (x->kind == EXPR_REAL || y->kind == EXPR_REAL) {
    if (!expr_is_constant(x) || !expr_is_constant(y)) return 2;
    return real_binary(node, x, y);
  }
  if (!expr_is_constant(x) || !expr_is_constant(y)) {
    if (a->kind == EXPR_OP_GE || a->kind == EXPR_OP_LE) {
      if (expr_to_ieee(node) == CONVERT_DONE) return i3e_evaluate(node, g_value_fn, table_now());
    }
    return 2;
  }
  expr_to_number(x);
  expr_to_number(y);
  EXPR_N r;
  std::memset(&r, 0, sizeof r);
  switch (a->kind) {
    case EXPR_OP_EQ:
      i3e_num_eq(&r, x, y);
      break;
    case EXPR_OP_NE:
      i3e_num_ne(&r, x, y);
      break;
    case EXPR_OP_GT:
      i3e_num_gt(&r, x, y);
      break;
    case EXPR_OP_LT:
      i3e_num_lt(&r, x, y);
      break;
    case EXPR_OP_GE:
    case EXPR_OP_LE:
      if (expr_to_ieee(node) != CONVERT_DONE) return 2;
      return i3e_evaluate(node, g_value_fn, table_now());
    case EXPR_OP_OR:
      i3e_num_or(&r, x, y);
      break;
    case EXPR_OP_XOR:
      i3e_num_xor(&r, x, y);
      break;
    case EXPR_OP_AND:
      i3e_num_and(&r, x, y);
      break;
    case EXPR_OP_SHL:
      i3e_num_shl(&r, x, i3e_num_to_i16(y));
      break;
    case EXPR_OP_SHR:
      i3e_num_shr(&r, x, i3e_num_to_i16(y));
      break;
    case EXPR_OP_ADD:
      i3e_num_add(&r, x, y);
      break;
    case EXPR_OP_SUB:
      i3e_num_sub(&r, x, y);
      break;
    case EXPR_OP_MUL:
      i3e_num_mul(&r, x, y);
      break;
    case EXPR_OP_DIV:
    case EXPR_OP_MOD:
      if (i3e_num_get(y) == 0) {
        report_assembling(diag_error(diag(), E_INTEGRAL_DIVIDE_ZERO));
        std::memcpy(&r, x, sizeof r);
      } else if (a->kind == EXPR_OP_DIV) {
        i3e_num_div(&r, x, y);
      } else {
        i3e_num_mod(&r, x, y);
      }
      break;
    default:
      internal_error();
  }
  return set_number_from(node, &r);
}

int unary_handler(EXPR_N *node) {
  AsmNode *a = asm_node(node);
  EXPR_N *x = a->first;
  if (x == nullptr) internal_error();
  if (a->kind == EXPR_OP_PLUS) {
    a->first = nullptr;
    expr_drop_operands(node);
    expr_take(node, x);
    return node->kind < EXPR_USER ? 0 : 2;
  }
  if (!expr_is_constant(x)) return 2;
  if (x->kind == EXPR_REAL) {
    double v = asm_node(x)->real;
    if (a->kind == EXPR_OP_NOT) return 2;
    if (a->kind == EXPR_OP_LNOT) return set_truth(node, v == 0.0);
    expr_drop_operands(node);
    expr_set_real(node, 0.0 - v);
    return 2;
  }
  expr_to_number(x);
  if (a->kind == EXPR_OP_LNOT) return set_truth(node, !expr_is_true(x));
  EXPR_N r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, x, sizeof r);
  if (a->kind == EXPR_OP_NEG)
    i3e_num_neg(&r, &r);
  else
    i3e_num_not(&r, &r);
  return set_number_from(node, &r);
}

// Value check of a range node whose expression is a number.
void check_value(EXPR_N *node, EXPR_N *value) {
  const AsmNode *a = asm_node(node);
  int32_t low = a->w[0], high = a->w[1];
  bool ok = false;
  if (i3e_num_signed_len(value) <= 4) {
    int32_t v = static_cast<int32_t>(i3e_num_to_u32(value));
    ok = low <= v && v <= high;
  }
  if (ok) return;
  DiagList *d = diag();
  bool warn = a->kind == EXPR_RANGE_WARN;
  const char *text;
  if (low < 0) {
    text =
        warn
            ? diag_warning(d, W_EXPRESSION_BETWEEN, static_cast<long>(low), static_cast<long>(high))
            : diag_error(d, E_EXPRESSION_BETWEEN, static_cast<long>(low), static_cast<long>(high));
  } else {
    unsigned long lo = static_cast<uint32_t>(low), hi = static_cast<uint32_t>(high);
    text = warn ? diag_warning(d, W_EXPRESSION_BETWEEN_HEXADECIMAL, lo, hi)
                : diag_error(d, E_EXPRESSION_BETWEEN_HEXADECIMAL, lo, hi);
  }
  diag_add(d, a->w[2], text);
}

int range_handler(EXPR_N *node) {
  AsmNode *a = asm_node(node);
  EXPR_N *e = a->first;
  if (e == nullptr) internal_error();
  uint64_t effects = i3e_eval_effects() + g_value_effects;
  i3e_evaluate(e, g_value_fn, table_now());
  if (expr_is_number(e) || (expr_is_constant(e) && expr_to_number(e) == 0)) {
    check_value(node, e);
    a->first = nullptr;
    expr_take(node, e);
    return 0;
  }
  // The range check evaluates e with expr_symbol_value first: when that is what
  // was just done and it changed nothing, it would only repeat it.
  bool settled = (i3e_eval_effects() + g_value_effects == effects ||
                  settled_now(e, g_value_fn, table_now())) &&
                 g_value_fn == expr_symbol_value && table_now() == i3e_store();
  ValueRange bounds = range_make(a->w[0], a->w[1]);
  if ((settled ? range_check_settled(e, bounds) : range_check_expr(e, bounds, 1)) == RANGE_INSIDE) {
    a->first = nullptr;
    expr_take(node, e);
    return i3e_evaluate(node, g_value_fn, table_now());
  }
  return 2;
}

int check_handler(EXPR_N *node) {
  if (expr_to_ieee(node) != CONVERT_DONE) return 2;
  return i3e_evaluate(node, g_value_fn, table_now());
}

// Handler of a kind from 356 to 426.
int dispatch_handler(EXPR_N *node) {
  uint16_t k = node->kind;
  if (k == EXPR_PCREL || k == EXPR_INPAGE) return check_handler(node);
  if (k == EXPR_RANGE || k == EXPR_RANGE_WARN) return range_handler(node);
  if (k == EXPR_OP_LOR || k == EXPR_OP_LAND) return logic_handler(node);
  if (k >= EXPR_OP_EQ && k <= EXPR_OP_MOD) return binary_handler(node);
  if (k >= EXPR_OP_PLUS && k <= EXPR_OP_LNOT) return unary_handler(node);
  return expr_function_eval(node);
}

int dispatch(EXPR_N *node, VALUE_FN value_fn, const MUFOM_STORE *table) {
  VALUE_FN saved_fn = g_value_fn;
  const MUFOM_STORE *saved_table = g_table;
  g_value_fn = value_fn;
  g_table = table;
  int status;
  if (node->kind <= EXPR_FN_SIZ) {
    status = dispatch_handler(node);
  } else {
    const TargetDescription *t = target();
    if (t == nullptr || t->hooks.function == nullptr) internal_error();
    status = t->hooks.function(EXPR_TFN_EVALUATE, node->kind, node);
  }
  g_value_fn = saved_fn;
  g_table = saved_table;
  return status;
}

bool pre_evaluated(uint16_t k) {
  return k == EXPR_PCREL || k == EXPR_INPAGE || (k >= EXPR_OP_EQ && k <= EXPR_FN_CVI) ||
         (k >= EXPR_FN_FLD && k <= EXPR_FN_SIZ);
}

// User-node copy slot: duplicates the payload of the leaf kinds.
void usr_copy(EXPR_N *copy, const EXPR_N *orig) {
  AsmNode *c = asm_node(copy);
  const AsmNode *o = asm_node(orig);
  if (orig->kind == EXPR_STRING) {
    c->first = reinterpret_cast<EXPR_N *>(strbuf_dup(expr_string_text(orig)));
  } else if (orig->kind >= EXPR_JUMP && orig->kind <= EXPR_RANGE_WARN) {
    c->first = i3e_expr_copy(o->first);
  }
}

// User-node free slot: releases the payload of the leaf kinds.
void usr_free(EXPR_N *node) {
  AsmNode *a = asm_node(node);
  if (node->kind == EXPR_STRING) {
    strbuf_free(expr_string_text(node));
    a->first = nullptr;
  } else if (node->kind >= EXPR_JUMP && node->kind <= EXPR_RANGE_WARN) {
    i3e_expr_free(a->first);
    a->first = nullptr;
  }
}

int usr_is_operand(const EXPR_N *node) { return expr_is_operator(node); }

}  // namespace

// ---- Nodes ----

EXPR_N *expr_new_real(double value) {
  EXPR_N *n = alloc_node();
  expr_set_real(n, value);
  return n;
}

EXPR_N *expr_new_string(const char *text, int len) {
  EXPR_N *n = alloc_node();
  StrBuf *b = strbuf_new(static_cast<size_t>(len > 0 ? len + 1 : 1));
  if (b != nullptr && len > 0) strbuf_append_bytes(b, text, static_cast<size_t>(len));
  AsmNode *a = asm_node(n);
  a->kind = EXPR_STRING;
  a->first = reinterpret_cast<EXPR_N *>(b);
  return n;
}

EXPR_N *expr_new_op(uint16_t kind, EXPR_N *first, EXPR_N *second) {
  return new_node(kind, first, second);
}

EXPR_N *expr_new_number(int32_t value) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_from_i32(value, n);
  return n;
}

void expr_take(EXPR_N *node, EXPR_N *src) {
  if (src == nullptr) {
    std::memset(node, 0, sizeof(AsmNode));
    i3e_num_from_u32(0, node);
    return;
  }
  std::memcpy(node, src, sizeof(AsmNode));
  i3e_node_free(src);
}

// ---- Classes of nodes ----

int expr_is_operator(const EXPR_N *node) {
  if (node == nullptr) return 0;
  uint16_t k = node->kind;
  return (i3e_kind_is_operator(k) && k != EXPR_NOP) || k >= EXPR_OP_LOR;
}

EXPR_N *expr_call_arg(EXPR_N *node, int i) {
  if (node == nullptr || i < 0) return nullptr;
  if (node->kind == EXPR_JUMP) jump_node_expand(node);
  if (node->kind >= EXPR_PCREL && node->kind <= EXPR_RANGE_WARN)
    return i == 0 ? asm_node(node)->first : nullptr;
  if (!expr_is_operator(node)) return nullptr;
  EXPR_N *out[64];
  int n = 0;
  if (i < 64) {
    collect_args(asm_node(node)->first, out, n, 64);
    collect_args(asm_node(node)->second, out, n, 64);
    return i < n ? out[i] : nullptr;
  }
  // Beyond the fixed buffer: walk again for the one wanted.
  struct Finder {
    static EXPR_N *find(EXPR_N *t, int &left) {
      if (t == nullptr) return nullptr;
      if (t->kind == EXPR_NOP) {
        EXPR_N *r = find(t->op.first, left);
        return r != nullptr ? r : find(t->op.second, left);
      }
      return left-- == 0 ? t : nullptr;
    }
  };
  int left = i;
  EXPR_N *r = Finder::find(asm_node(node)->first, left);
  return r != nullptr ? r : Finder::find(asm_node(node)->second, left);
}

int expr_arg_count(EXPR_N *node) {
  if (node == nullptr) return 0;
  if (node->kind == EXPR_JUMP) jump_node_expand(node);
  if (node->kind >= EXPR_PCREL && node->kind <= EXPR_RANGE_WARN)
    return asm_node(node)->first != nullptr ? 1 : 0;
  if (!expr_is_operator(node)) return 0;
  int n = 0;
  collect_args(asm_node(node)->first, nullptr, n, 0);
  collect_args(asm_node(node)->second, nullptr, n, 0);
  return n;
}

VALUE_FN expr_current_value_fn() { return g_value_fn; }

int expr_eval_lib(EXPR_N *e) { return i3e_evaluate(e, g_value_fn, table_now()); }

// ---- The user-node slots ----

void expr_install_callbacks() {
  i3e_usr_init(expr_usr_eval, usr_is_operand, usr_free, usr_copy,
               static_cast<int>(sizeof(AsmNode)));
}

int expr_usr_eval(EXPR_N *node, VALUE_FN value_fn, const MUFOM_STORE *table) {
  uint16_t k = node->kind;
  if (k == 0) return 0;
  if (k == EXPR_JUMP) {
    // Evaluated as the tree it stands for.
    jump_node_expand(node);
    k = node->kind;
  }
  if (k < EXPR_PCREL) {
    i3e_eval_quiet();  // a leaf that only this assembler reads
    return 2;
  }
  if (pre_evaluated(k)) {
    bool relocatable = false, unreduced = false;
    // Collected once: evaluating an argument changes it in place, never
    // the pair nodes that hold the list.
    EXPR_N *args[64];
    int count = 0;
    if (k == EXPR_PCREL || k == EXPR_INPAGE) {
      if (asm_node(node)->first != nullptr) args[count++] = asm_node(node)->first;
    } else {
      collect_args(asm_node(node)->first, args, count, 64);
      collect_args(asm_node(node)->second, args, count, 64);
    }
    for (int i = 0; i < count; ++i) {
      EXPR_N *arg = i < 64 ? args[i] : expr_call_arg(node, i);
      int s = i3e_evaluate(arg, value_fn, table);
      if (s == 1) {
        relocatable = true;
      } else if (s == 2) {
        unreduced = true;
        if (expr_is_operator(arg)) relocatable = true;
      } else if (s != 0) {
        internal_error();
      }
    }
    if (relocatable) {
      if (unreduced) {
        // Left as it was; the arguments counted their own changes.
        i3e_eval_quiet();
        return 2;
      }
      if (expr_to_ieee(node) == CONVERT_DONE) return evaluate_noting(node, value_fn, table);
      return 2;
    }
  }
  return dispatch(node, value_fn, table);
}

// ---- Conversion into IEEE-695 operators ----

ConvertStatus expr_to_ieee(EXPR_N *node) {
  if (node == nullptr) return CONVERT_DONE;
  i3e_check_stack();
  AsmNode *a = asm_node(node);
  if (a->kind == EXPR_JUMP) jump_node_expand(node);
  uint16_t k = a->kind;
  if (k < EXPR_REAL) return CONVERT_DONE;
  ++g_conversions;
  switch (k) {
    case EXPR_OP_EQ:
      a->kind = EXPR_EQ;
      return CONVERT_DONE;
    case EXPR_OP_NE:
      a->kind = EXPR_NE;
      return CONVERT_DONE;
    case EXPR_OP_GT:
      a->kind = EXPR_GT;
      return CONVERT_DONE;
    case EXPR_OP_LT:
      a->kind = EXPR_LT;
      return CONVERT_DONE;
    case EXPR_OP_OR:
      a->kind = EXPR_OR;
      return CONVERT_DONE;
    case EXPR_OP_XOR:
      a->kind = EXPR_XOR;
      return CONVERT_DONE;
    case EXPR_OP_AND:
      a->kind = EXPR_AND;
      return CONVERT_DONE;
    case EXPR_OP_SHL:
      a->kind = EXPR_SHL;
      return CONVERT_DONE;
    case EXPR_OP_SHR:
      a->kind = EXPR_SHR;
      return CONVERT_DONE;
    case EXPR_OP_ADD:
      a->kind = EXPR_ADD;
      return CONVERT_DONE;
    case EXPR_OP_SUB:
      a->kind = EXPR_SUB;
      return CONVERT_DONE;
    case EXPR_OP_MUL:
      a->kind = EXPR_MUL;
      return CONVERT_DONE;
    case EXPR_OP_DIV:
      a->kind = EXPR_DIV;
      return CONVERT_DONE;
    case EXPR_OP_MOD:
      a->kind = EXPR_MOD;
      return CONVERT_DONE;
    case EXPR_OP_NEG:
      a->kind = EXPR_NEG;
      return CONVERT_DONE;
    case EXPR_OP_NOT:
      a->kind = EXPR_NOT;
      return CONVERT_DONE;
    case EXPR_OP_GE:
    case EXPR_OP_LE:
      // a >= b is (a < b) = 0; a <= b is (a > b) = 0
      a->first = new_node(k == EXPR_OP_GE ? EXPR_LT : EXPR_GT, a->first, a->second);
      a->second = expr_new_number(0);
      a->kind = EXPR_EQ;
      return CONVERT_DONE;
    case EXPR_OP_LNOT:
      i3e_expr_free(a->second);
      a->second = expr_new_number(0);
      a->kind = EXPR_EQ;
      return CONVERT_DONE;
    case EXPR_FN_MAX:
    case EXPR_FN_MIN: {
      uint16_t lib = k == EXPR_FN_MAX ? EXPR_MAX : EXPR_MIN;
      if (expr_arg_count(node) == 1) {
        EXPR_N *only = expr_call_arg(node, 0);
        if (a->first == only)
          a->first = nullptr;
        else
          a->second = nullptr;
        expr_drop_operands(node);
        expr_take(node, only);
        return CONVERT_DONE;
      }
      retag_pairs(a->first, lib);
      retag_pairs(a->second, lib);
      a->kind = lib;
      return CONVERT_DONE;
    }
    case EXPR_RANGE_WARN:
    case EXPR_RANGE:
      return static_cast<ConvertStatus>(convert_range(node));
    case EXPR_PCREL:
    case EXPR_INPAGE:
      return static_cast<ConvertStatus>(convert_pcrel(node));
    case EXPR_OP_LOR:
    case EXPR_OP_LAND: {
      VALUE_FN saved = g_value_fn;
      const MUFOM_STORE *saved_table = g_table;
      int s = logic_handler(node);
      g_value_fn = saved;
      g_table = saved_table;
      return s == 2 ? CONVERT_NOT_CONVERTIBLE : CONVERT_DONE;
    }
    default:
      break;
  }
  const TargetDescription *t = target();
  if (t == nullptr || t->hooks.function == nullptr) return CONVERT_NOT_CONVERTIBLE;
  // The hook answers TARGET_FN_CONVERTED or TARGET_FN_NOT_CONVERTED, the same numbers.
  return static_cast<ConvertStatus>(t->hooks.function(EXPR_TFN_CONVERT, k, node));
}

ConvertStatus expr_convert_tree(EXPR_N *node) {
  if (node == nullptr) return CONVERT_NO_OPERATOR;
  if (node->kind == EXPR_JUMP) jump_node_expand(node);
  if (!expr_is_operator(node) && node->kind < EXPR_PCREL)
    return node->kind < EXPR_USER ? CONVERT_NO_OPERATOR : CONVERT_NOT_CONVERTIBLE;
  ConvertStatus r = CONVERT_DONE;
  while (node->kind >= EXPR_PCREL) {
    r = expr_to_ieee(node);
    if (r != CONVERT_DONE) return r;
  }
  if (!expr_is_operator(node)) return r;
  if (node->kind == EXPR_DUP || node->kind == EXPR_EXCH || node->kind == EXPR_EXCH_P) {
    // Partner nodes name each other: only the operand a node holds is its own.
    return node->op.first != nullptr ? expr_convert_tree(node->op.first) : r;
  }
  if (convert_args(node->op.first, r)) convert_args(node->op.second, r);
  return r;
}

// ---- Entry points ----

EvalStatus expr_evaluate(EXPR_N *e, EvalWidth width, EvalMode mode) {
  const bool force = mode == EVAL_FORCE;
  if (e == nullptr) return force ? EVAL_FORCED_ZERO : EVAL_NOT_YET;
  uint64_t effects = i3e_eval_effects() + g_value_effects;
  int s = i3e_evaluate(e, expr_symbol_value, i3e_store());
  if (!force) {
    // A second pass over a tree that the first left as it was, in a state
    // it left as it was, would only repeat it.
    if (i3e_eval_effects() + g_value_effects != effects)
      s = i3e_evaluate(e, expr_symbol_value, i3e_store());
    // The library's statuses 0, 1 and 2 mean what EVAL_NUMBER to EVAL_NOT_YET mean.
    if (s != 2) return static_cast<EvalStatus>(s);
  } else {
    s = 2;
  }
  if (e->kind == EXPR_REAL) {
    expr_real_to_number(e);
    return EVAL_NUMBER;
  }
  if (e->kind == EXPR_STRING) {
    expr_string_to_number(e);
    return EVAL_NUMBER;
  }
  if (!force) return EVAL_NOT_YET;
  EvalStatus r;
  if (expr_is_operator(e) || e->kind >= EXPR_JUMP) {
    if (expr_convert_tree(e) == CONVERT_NOT_CONVERTIBLE) {
      expr_make_zero(e);
      return EVAL_FORCED_ZERO;
    }
    r = expr_evaluate(e, width, EVAL_KEEP_OPEN);
  } else if (e->kind < EXPR_USER) {
    r = expr_evaluate(e, width, EVAL_KEEP_OPEN);
  } else {
    r = EVAL_NOT_YET;
  }
  if (r == EVAL_NOT_YET) {
    expr_make_zero(e);
    return EVAL_FORCED_ZERO;
  }
  return r;
}

EXPR_N *expr_symbol_value(MUFOM *record) {
  if (record == nullptr) return nullptr;
  SymbolRecord *sym = sym_of(record);
  // No value (sections, labels not placed yet), or one dropped as recursive
  // and reported already while its evaluation is still under way: nothing to do.
  if (sym->value == nullptr) return nullptr;
  i3e_check_stack();
  ++g_value_effects;
  DiagList *d = diag();
  // Popped by hand: the value may be dropped meanwhile.
  int pushed = sym_push_def_line(sym, d);
  if (sym_is_evaluating(sym)) {
    const char *name = record->name != nullptr ? record->name : "<nameless>";
    diag_add_assembling(d, diag_error(d, E_RECURSIVE_DEFINITION_SYMBOL, name));
    // The frame evaluating this value still holds the tree and frees it.
    sym->value = nullptr;
    if (pushed) diag_pop_line(d);
    return nullptr;
  }
  EXPR_N *value = sym->value;
  if (value != nullptr) {
    sym_set_evaluating(sym, 1);
    i3e_evaluate(value, expr_symbol_value, i3e_store());
    // A value that stayed a variable takes that symbol's value; a symbol under
    // evaluation has been reported as recursive already.
    if (sym->value == value && i3e_kind_is_variable(value->kind) && value->var.rec != nullptr &&
        !sym_is_evaluating(sym_of(value->var.rec))) {
      EXPR_N *other = expr_symbol_value(value->var.rec);
      if (other != nullptr && sym->value == value) {
        EXPR_N *copy = i3e_expr_copy(other);
        i3e_expr_free(value);
        value = copy;
        sym->value = copy;
      }
    }
    if (sym->value != value) {
      // Dropped as a recursive definition while it was evaluated.
      i3e_expr_free(value);
    }
    sym_set_evaluating(sym, 0);
  }
  if (pushed) diag_pop_line(d);
  return sym->value;
}

void expr_drop_operands(EXPR_N *node) {
  AsmNode *a = asm_node(node);
  i3e_expr_free(a->first);
  i3e_expr_free(a->second);
  a->first = nullptr;
  a->second = nullptr;
}

void asm_expression_reset() {
  g_value_fn = expr_symbol_value;
  g_table = nullptr;
  g_value_effects = 0;
  g_conversions = 0;
  g_settled = SettledEvaluation{nullptr, 0, 0, nullptr, nullptr};
}
