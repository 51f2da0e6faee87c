// Deep copy, release and evaluation of expression trees, and the 64-bit
// number arithmetic with which the evaluator folds them.
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "i3e_check.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_usr.h"

namespace {

// ---------------------------------------------------------------- numbers

bool is_negative(const EXPR_N *n) { return n->kind == EXPR_NUM8 && (n->num[0] & 0x80); }

int64_t signed_value(const EXPR_N *n) { return int64_t(i3e_num_get(n)); }

// Copies kind and value field of a number.
void copy_number(EXPR_N *res, const EXPR_N *src) {
  uint16_t kind = src->kind;
  uint8_t num[8];
  std::memcpy(num, src->num, sizeof num);
  res->kind = kind;
  std::memcpy(res->num, num, sizeof num);
}

// The small number 0 or 1.
void set_truth(EXPR_N *res, int truth) {
  if (res) i3e_num_set(res, uint64_t(truth));
}

// Sign and magnitude of a number.
uint64_t magnitude(const EXPR_N *n, bool *neg) {
  uint64_t v = i3e_num_get(n);
  *neg = is_negative(n);
  return *neg ? 0 - v : v;
}

// ---------------------------------------------------------------- division

constexpr uint32_t kDigitBase = 32768;  // 15-bit digits
constexpr int kMaxDigits = 5;           // 75 bits hold 64

int to_digits(uint64_t x, uint32_t *d) {
  int n = 0;
  while (x) {
    d[n++] = uint32_t(x % kDigitBase);
    x /= kDigitBase;
  }
  return n;
}

uint64_t from_digits(const uint32_t *d, int n) {
  uint64_t x = 0;
  for (int i = n - 1; i >= 0; --i) x = x * kDigitBase + d[i];
  return x;
}

// ---------------------------------------------------------------- evaluator state

size_t node_bytes(const EXPR_N *n) {
  return n->kind >= EXPR_USER ? i3e_node_size() : sizeof(EXPR_N);
}

int g_depth = 0;            // operator nodes being evaluated
EXPR_N *g_outer = nullptr;  // outermost expression
MUFOM *g_symbol = nullptr;  // first I or X record met in it
int g_last_if = 1;          // status of the last @IF
ErrorCallback g_err_cb = nullptr;

// Records whose values are being evaluated: a value that leads back to its own
// variable stays symbolic instead of recursing without end.
constexpr int kMaxValueNesting = 256;
MUFOM *g_active[kMaxValueNesting];
int g_active_count = 0;

// Pending partner pairs of a copy in progress.
struct PendingPair {
  const EXPR_N *orig;  // partner node copied, whose partner is not copied yet
  EXPR_N *copy;        // its copy
};
constexpr int kMaxPending = 10;
PendingPair g_pending[kMaxPending];
int g_pending_high = 0;  // entries from here on are empty
int g_copy_depth = 0;

// Counts what evaluations did beyond reading: a tree node rewritten, a value
// fetched through the VALUE_FN, a tool node evaluated, an @ELSE that read the
// @IF state left by an earlier evaluation. While it stays the same, evaluating
// the same tree again can only repeat the same outcome.
uint64_t g_effects = 0;

// True when the user-node visit in progress declared that it changed nothing.
bool g_usr_quiet = false;

// True once an @IF was evaluated within the current top-level evaluation.
bool g_top_if_wrote = false;

// Moves the content of src into dst and releases the shell of src.
void move_into(EXPR_N *dst, EXPR_N *src) {
  ++g_effects;
  std::memcpy(static_cast<void *>(dst), src, i3e_node_size());
  if (i3e_kind_is_partner(dst->kind) && dst->op.second) dst->op.second->op.second = dst;
  if (g_outer == src) g_outer = dst;
  i3e_node_free(src);
}

// Empties the operand fields of an operator node.
void clear_operands(EXPR_N *n) {
  n->op.first = nullptr;
  n->op.second = nullptr;
}

MUFOM *find_record(const EXPR_N *v, const MUFOM_STORE *table) {
  if (v->var.rec) return v->var.rec;
  return i3e_store_find(table, v->kind, v->var.index);
}

int tool_status(int s) { return (s >= 2 && s <= 143) ? s : 0; }

// Status of an operator that could not be folded.
int unreduced_status(unsigned kind, int s1, int s2) {
  if (tool_status(s1)) return s1;
  if (tool_status(s2)) return s2;
  if (kind == EXPR_ADD && s1 != 0 && s2 == 0) return EXPR_ADD;
  return 1;
}

int eval_node(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table);

// Operands that are numbers (or absent) are reduced already: most operands of
// the trees met are, and they need none of the work of eval_node.
inline int eval(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  if (g_depth != 0 && (!n || i3e_kind_is_value(n->kind))) return 0;
  return eval_node(n, fn, table);
}

// ---------------------------------------------------------------- partner memo

// The operand of a duplicate, and each operand of an exchange pair, is reached
// from both partner nodes. Evaluating it again from the second partner within
// the same evaluation only repeats the first outcome, and partners nested in
// partners' operands made that cost grow as a power of the nesting depth. So a
// partner remembers, for the current evaluation, the status of the operand it
// stands for and what the operand did to the @IF state (@ELSE reads the status
// of the latest @IF); the second visit replays that instead of evaluating.
// Every top-level evaluation is a new pass (36 bits: 32 in memo_pass, 4 in the
// high half of memo_flags); a new node has pass 0, which is never current.
constexpr uint8_t kMemoWrote = 0x1;      // the operand evaluated an @IF
constexpr uint8_t kMemoReadFirst = 0x2;  // an @ELSE read the state before any @IF wrote it
constexpr uint8_t kMemoEntryZero = 0x4;  // the state read that way was 0
constexpr uint8_t kMemoExitZero = 0x8;   // the state the operand left was 0
uint64_t g_pass = 0;

// How the @IF state was used since the current trace began.
bool g_if_wrote = false;
bool g_if_read_first = false;

void next_pass() {
  g_pass = (g_pass + 1) & 0xFFFFFFFFFull;
  if (g_pass == 0) g_pass = 1;
}

uint64_t memo_pass_of(const EXPR_N *n) { return uint64_t(n->memo_flags >> 4) << 32 | n->memo_pass; }

struct IfTrace {
  bool wrote, read_first;
  uint8_t flags;
};

IfTrace trace_begin() {
  IfTrace t = {g_if_wrote, g_if_read_first, uint8_t(g_last_if == 0 ? kMemoEntryZero : 0)};
  g_if_wrote = false;
  g_if_read_first = false;
  return t;
}

// Merges what an operand did into the enclosing trace.
void trace_merge(const IfTrace &outer, uint8_t flags) {
  g_if_read_first = outer.read_first || ((flags & kMemoReadFirst) && !outer.wrote);
  g_if_wrote = outer.wrote || (flags & kMemoWrote);
}

uint8_t trace_end(const IfTrace &outer) {
  uint8_t flags = outer.flags;
  if (g_if_wrote) flags |= kMemoWrote;
  if (g_if_read_first) flags |= kMemoReadFirst;
  if (g_last_if == 0) flags |= kMemoExitZero;
  if (!(flags & kMemoReadFirst)) flags &= uint8_t(~kMemoEntryZero);
  trace_merge(outer, flags);
  return flags;
}

// Variables evaluated through their values work on copies under a recursion
// guard; their outcome is not remembered.
inline bool memo_allowed();

inline void memo_store(EXPR_N *n, int status, uint8_t flags) {
  if (!n || !memo_allowed() || status < 0 || status > 0xFF) return;
  n->memo_status = uint8_t(status);
  n->memo_flags = uint8_t((g_pass >> 32) << 4 | flags);
  n->memo_pass = uint32_t(g_pass);
}

// True when the memo of n holds for the state now; it can then be replayed.
inline bool memo_valid(const EXPR_N *n) {
  if (!n || !memo_allowed() || memo_pass_of(n) != g_pass) return false;
  uint8_t flags = n->memo_flags & 0xF;
  return !(flags & kMemoReadFirst) || ((flags & kMemoEntryZero) != 0) == (g_last_if == 0);
}

// Replays the memo of n: its effect on the @IF state; the result is its status.
inline int memo_replay(const EXPR_N *n) {
  uint8_t flags = n->memo_flags & 0xF;
  IfTrace outer = {g_if_wrote, g_if_read_first, 0};
  if (flags & kMemoWrote) g_last_if = (flags & kMemoExitZero) ? 0 : 1;
  trace_merge(outer, flags);
  return n->memo_status;
}

// Evaluates a partner's operand under a trace; flags receives the trace.
int eval_traced(EXPR_N *x, VALUE_FN fn, const MUFOM_STORE *table, uint8_t *flags) {
  IfTrace outer = trace_begin();
  int s = eval(x, fn, table);
  *flags = trace_end(outer);
  return s;
}

inline bool memo_allowed() { return g_active_count == 0; }

// ---------------------------------------------------------------- variables

int eval_variable(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  MUFOM *rec = find_record(n, table);
  if (!rec) return 1;
  if ((n->kind == I3E_KIND_I || n->kind == I3E_KIND_X) && !g_symbol) g_symbol = rec;
  EXPR_N *value = fn ? fn(rec) : nullptr;
  if (!value) return 1;
  ++g_effects;
  if (rec->flags & I3E_MF_WEAK) return 1;
  for (int i = 0; i < g_active_count; ++i)
    if (g_active[i] == rec) return 1;
  if (g_active_count == kMaxValueNesting) return 1;
  EXPR_N *copy = i3e_expr_copy(value);
  g_active[g_active_count++] = rec;
  int s = eval(copy, fn, table);
  --g_active_count;
  if (s != 0 && rec->kind == I3E_KIND_I) {
    if (g_outer == copy) g_outer = n;
    i3e_expr_free(copy);
    return 1;  // public symbols stay symbolic
  }
  if (n->var.rec) {
    n->var.rec = nullptr;
    i3e_mufom_release(rec);
  }
  move_into(n, copy);
  return s;
}

// ---------------------------------------------------------------- section differences

// An operand split into a section (R variable index) and a rest.
struct SectionPart {
  bool ok;
  uint32_t section;
  EXPR_N **rest_slot;  // field that holds the rest inside the tree, or nullptr
  EXPR_N *rest;        // the rest, or nullptr
  bool shared;         // the rest belongs to a variable's value: copy it
};

bool r_variable(const EXPR_N *v, const MUFOM_STORE *table, uint32_t *section) {
  if (!v || !i3e_kind_is_variable(v->kind)) return false;
  if (v->kind == I3E_KIND_R) {
    *section = v->var.index;
    return true;
  }
  MUFOM *rec = find_record(v, table);
  if (!rec) rec = i3e_store_find(i3e_store(), v->kind, v->var.index);
  if (rec && rec->kind == I3E_KIND_R) {
    *section = rec->index;
    return true;
  }
  return false;
}

SectionPart decompose(EXPR_N *e, VALUE_FN fn, const MUFOM_STORE *table, bool shared, int nesting) {
  SectionPart p = {false, 0, nullptr, nullptr, shared};
  if (!e || nesting > kMaxValueNesting) return p;
  if (e->kind == EXPR_ADD) {
    if (r_variable(e->op.first, table, &p.section)) {
      p.ok = true;
      p.rest_slot = &e->op.second;
    } else if (r_variable(e->op.second, table, &p.section)) {
      p.ok = true;
      p.rest_slot = &e->op.first;
    }
    if (p.ok) p.rest = *p.rest_slot;
    return p;
  }
  if (!i3e_kind_is_variable(e->kind)) return p;
  if (r_variable(e, table, &p.section)) {
    p.ok = true;
    return p;
  }
  MUFOM *rec = find_record(e, table);
  if (!rec) rec = i3e_store_find(i3e_store(), e->kind, e->var.index);
  EXPR_N *value = (rec && fn) ? fn(rec) : nullptr;
  if (!value) return p;
  ++g_effects;
  return decompose(value, fn, table, true, nesting + 1);
}

// Takes the rest out of its operand (or copies it from a variable's value).
EXPR_N *take_rest(SectionPart &p) {
  if (!p.rest) return nullptr;
  if (p.shared) return i3e_expr_copy(p.rest);
  *p.rest_slot = nullptr;
  return p.rest;
}

// (s + r1) - (s + r2) becomes r1 - r2; true when the node was rewritten.
bool section_difference(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  SectionPart p1 = decompose(n->op.first, fn, table, false, 0);
  if (!p1.ok) return false;
  SectionPart p2 = decompose(n->op.second, fn, table, false, 0);
  if (!p2.ok || p1.section != p2.section) return false;
  ++g_effects;
  EXPR_N *r1 = take_rest(p1);
  EXPR_N *r2 = take_rest(p2);
  i3e_expr_free(n->op.first);
  i3e_expr_free(n->op.second);
  clear_operands(n);
  if (r1 && r2) {
    n->op.first = r1;
    n->op.second = r2;
  } else if (r1) {
    move_into(n, r1);
  } else if (r2) {
    n->kind = EXPR_NEG;
    n->op.first = r2;
  } else {
    i3e_num_set(n, 0);
  }
  return true;
}

// ---------------------------------------------------------------- special operators

// Duplicate: the operand is evaluated once, at whichever partner comes first.
int eval_dup(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  EXPR_N *partner = n->op.second;
  EXPR_N *x = n->op.first ? n->op.first : (partner ? partner->op.first : nullptr);
  if (!x) return 1;
  if (memo_valid(n)) return memo_replay(n);
  uint8_t flags;
  int s = eval_traced(x, fn, table, &flags);
  if (s != 0) {
    memo_store(n, s, flags);
    memo_store(partner, s, flags);
    return s;
  }
  if (!partner) {
    n->op.first = nullptr;
    move_into(n, x);
    return 0;
  }
  // The partner keeps the operand and takes its value in turn.
  partner->op.first = x;
  partner->op.second = nullptr;
  clear_operands(n);
  move_into(n, i3e_expr_copy(x));
  return 0;
}

// Exchange partner: the two partners swap their operands once both are reduced.
int eval_exch_partner(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  EXPR_N *partner = n->op.second;
  if (!n->op.first) return 1;
  if (partner && partner->op.first && memo_valid(n)) {
    // The pair was left unreduced earlier in this evaluation: replay both
    // operands in this partner's order, as long as the @IF state allows.
    IfTrace outer = {g_if_wrote, g_if_read_first, 0};
    int saved_last_if = g_last_if;
    int s1 = memo_replay(n);
    if (memo_valid(partner)) return unreduced_status(EXPR_EXCH_P, s1, memo_replay(partner));
    g_last_if = saved_last_if;
    g_if_wrote = outer.wrote;
    g_if_read_first = outer.read_first;
  }
  uint8_t flags1;
  int s1 = eval_traced(n->op.first, fn, table, &flags1);
  if (!partner) {
    if (s1 != 0) return s1;
    EXPR_N *x = n->op.first;
    clear_operands(n);
    move_into(n, x);
    return 0;
  }
  if (!partner->op.first) return 1;
  uint8_t flags2;
  int s2 = eval_traced(partner->op.first, fn, table, &flags2);
  if (s1 != 0 || s2 != 0) {
    memo_store(n, s1, flags1);
    memo_store(partner, s2, flags2);
    return unreduced_status(EXPR_EXCH_P, s1, s2);
  }
  ++g_effects;
  EXPR_N *mine = n->op.first;
  n->op.first = partner->op.first;
  partner->op.first = mine;
  n->op.second = nullptr;
  partner->op.second = nullptr;
  return eval(n, fn, table);
}

// The conditional: the condition's low 16 bits choose the then or else operand.
int eval_conditional(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  EXPR_N *cond = n->op.first;
  EXPR_N *pair = n->op.second;
  int s = eval(cond, fn, table);
  if (s != 0) return s;
  if (!cond || !i3e_kind_is_value(cond->kind) || !pair || pair->kind != EXPR_NOP) return 1;
  EXPR_N **slot = i3e_num_to_i16(cond) != 0 ? &pair->op.first : &pair->op.second;
  EXPR_N *chosen = *slot;
  if (!chosen) return 1;
  *slot = nullptr;
  clear_operands(n);
  i3e_expr_free(cond);
  i3e_expr_free(pair);
  move_into(n, chosen);
  return eval(n, fn, table);
}

// Attribute query: a field of the variable's record.
int eval_attribute(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  EXPR_N *v = n->op.first;
  if (!v || !i3e_kind_is_variable(v->kind)) return 1;
  MUFOM *rec = find_record(v, table);
  if (!rec) return EXPR_ATTR;
  int s = eval(n->op.second, fn, table);
  if (s != 0) return tool_status(s) ? s : 1;
  if (!n->op.second || !i3e_kind_is_value(n->op.second->kind)) return 1;
  uint32_t field = i3e_num_to_u32(n->op.second);
  int16_t type = rec->type;
  uint16_t flags = rec->flags;
  uint32_t attr = rec->attr_value;
  ++g_effects;
  i3e_expr_free(n->op.first);
  i3e_expr_free(n->op.second);
  clear_operands(n);
  switch (field) {
    case 1:
      i3e_num_from_i32(type, n);
      break;
    case 2:
      i3e_num_from_u32(attr, n);
      break;
    case 3:
      i3e_num_from_u16(flags, n);
      break;
    default:
      i3e_num_set(n, 0);
      break;
  }
  return 0;
}

// @ERR(value, condition, code): reports when the condition holds, becomes the value.
int eval_error(EXPR_N *n, int s1, int s2) {
  if (s2 != 0) return unreduced_status(EXPR_ERR, s1, s2);
  EXPR_N *pair = n->op.second;
  if (!pair || pair->kind != EXPR_NOP || !pair->op.first || !pair->op.second ||
      !i3e_kind_is_value(pair->op.first->kind) || !i3e_kind_is_value(pair->op.second->kind))
    return 1;
  const EXPR_N *cond = pair->op.first;
  bool quiet = cond->kind == EXPR_SMALL && cond->num[7] == 0;
  if (!quiet && g_err_cb) g_err_cb(i3e_err_message(uint16_t(i3e_num_to_i16(pair->op.second))));
  EXPR_N *value = n->op.first;
  ++g_effects;
  clear_operands(n);
  i3e_expr_free(pair);
  if (!value) {
    n->kind = EXPR_EMPTY;
    return 1;
  }
  move_into(n, value);
  return s1;
}

// Folds an operator whose operands are reduced.
int fold(EXPR_N *n) {
  EXPR_N *a = n->op.first;
  EXPR_N *b = n->op.second;
  unsigned kind = n->kind;
  if (kind == EXPR_NOP) return 0;
  if (kind == EXPR_EXCH) {
    if (!a) return 1;
    n->op.first = nullptr;
    i3e_expr_free(b);
    move_into(n, a);
    return 0;
  }
  bool unary = kind == EXPR_ABS || kind == EXPR_NEG || kind == EXPR_NOT;
  if (!a || !i3e_kind_is_value(a->kind)) return 1;
  if (!unary && (!b || !i3e_kind_is_value(b->kind))) return 1;
  switch (kind) {
    case EXPR_SHL:
      i3e_num_shl(n, a, i3e_num_to_i16(b));
      break;
    case EXPR_SHR:
      i3e_num_shr(n, a, i3e_num_to_i16(b));
      break;
    case EXPR_ABS:
      i3e_num_abs(n, a);
      break;
    case EXPR_NEG:
      i3e_num_neg(n, a);
      break;
    case EXPR_NOT:
      i3e_num_not(n, a);
      break;
    case EXPR_ADD:
      i3e_num_add(n, a, b);
      break;
    case EXPR_SUB:
      i3e_num_sub(n, a, b);
      break;
    case EXPR_DIV:
      i3e_num_div(n, a, b);
      break;
    case EXPR_MUL:
      i3e_num_mul(n, a, b);
      break;
    case EXPR_MAX:
      i3e_num_max(n, a, b);
      break;
    case EXPR_MIN:
      i3e_num_min(n, a, b);
      break;
    case EXPR_MOD:
      i3e_num_mod(n, a, b);
      break;
    case EXPR_LT:
      i3e_num_lt(n, a, b);
      break;
    case EXPR_GT:
      i3e_num_gt(n, a, b);
      break;
    case EXPR_EQ:
      i3e_num_eq(n, a, b);
      break;
    case EXPR_NE:
      i3e_num_ne(n, a, b);
      break;
    case EXPR_AND:
      i3e_num_and(n, a, b);
      break;
    case EXPR_OR:
      i3e_num_or(n, a, b);
      break;
    case EXPR_XOR:
      i3e_num_xor(n, a, b);
      break;
    default:
      return 1;  // never folded
  }
  ++g_effects;
  i3e_expr_free(a);
  i3e_expr_free(b);
  return 0;
}

int eval_operator(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  switch (n->kind) {
    case EXPR_DUP:
      return eval_dup(n, fn, table);
    case EXPR_EXCH_P:
      return eval_exch_partner(n, fn, table);
    case EXPR_COND:
      return eval_conditional(n, fn, table);
    case EXPR_ATTR:
      return eval_attribute(n, fn, table);
    case EXPR_IF: {
      EXPR_N *x = n->op.first;
      int s = eval(x, fn, table);
      g_last_if = s;
      g_if_wrote = true;
      g_top_if_wrote = true;
      if (s == 0 && x) {
        EXPR_N *extra = n->op.second;
        clear_operands(n);
        i3e_expr_free(extra);
        move_into(n, x);
      }
      return s;
    }
    case EXPR_ELSE: {
      EXPR_N *x = n->op.first;
      int s = eval(x, fn, table);
      if (!g_if_wrote) g_if_read_first = true;
      if (!g_top_if_wrote) ++g_effects;
      if (g_last_if == 0 && s == 0 && x) {
        EXPR_N *extra = n->op.second;
        clear_operands(n);
        i3e_expr_free(extra);
        move_into(n, x);
      }
      return s;
    }
    default:
      break;
  }
  int s1 = eval(n->op.first, fn, table);
  int s2 = eval(n->op.second, fn, table);
  if (n->kind == EXPR_SUB && s1 != 0 && s2 != 0 && section_difference(n, fn, table))
    return eval(n, fn, table);
  if (n->kind == EXPR_ERR) return eval_error(n, s1, s2);
  if (n->kind == EXPR_ADD) {
    if (s1 == 0 && s2 != 0) {
      // The number stands second.
      ++g_effects;
      EXPR_N *t = n->op.first;
      n->op.first = n->op.second;
      n->op.second = t;
      s1 = s2;
      s2 = 0;
    }
    EXPR_N *inner = n->op.first;
    if (s1 == EXPR_ADD && s2 == 0 && inner && inner->kind == EXPR_ADD && n->op.second &&
        i3e_kind_is_value(n->op.second->kind) && inner->op.second &&
        i3e_kind_is_value(inner->op.second->kind)) {
      // (X + c1) + c2 becomes X + (c2 + c1).
      ++g_effects;
      EXPR_N *x = inner->op.first;
      inner->op.first = n->op.second;
      n->op.second = x;
      return eval(n, fn, table);
    }
  }
  if (s1 != 0 || s2 != 0) return unreduced_status(n->kind, s1, s2);
  return fold(n);
}

int eval_node(EXPR_N *n, VALUE_FN fn, const MUFOM_STORE *table) {
  i3e_check_stack();
  if (g_depth == 0) {
    g_outer = n;
    g_symbol = nullptr;
    g_top_if_wrote = false;
    next_pass();
  }
  if (!n) return 0;
  unsigned kind = n->kind;
  // Operators first: the kind classes are disjoint, and operators are most of the calls.
  if (i3e_kind_is_operator(kind)) {
    ++g_depth;
    int s = eval_operator(n, fn, table);
    --g_depth;
    return s;
  }
  if (kind >= EXPR_USER) {
    if (!i3e_usr_slots.eval) return 1;
    // Counted before the visit, as what it evaluates may read the count; a
    // visit that declares itself quiet takes it back afterwards.
    ++g_effects;
    bool outer_quiet = g_usr_quiet;
    g_usr_quiet = false;
    int s = i3e_usr_slots.eval(n, fn, table);
    if (g_usr_quiet) --g_effects;
    g_usr_quiet = outer_quiet;
    return s;
  }
  if (i3e_kind_is_value(kind)) return 0;
  if (i3e_kind_is_variable(kind)) return eval_variable(n, fn, table);
  return 1;
}

// ---------------------------------------------------------------- copy

EXPR_N *copy_tree(const EXPR_N *t) {
  if (!t) return nullptr;
  i3e_check_stack();
  EXPR_N *c = i3e_node_alloc();
  // A memcpy of a constant size is a few moves; of the run-time size, a library call.
  size_t bytes = node_bytes(t);
  if (bytes == sizeof(EXPR_N))
    std::memcpy(static_cast<void *>(c), t, sizeof(EXPR_N));
  else
    std::memcpy(static_cast<void *>(c), t, bytes);
  c->memo_flags = 0;
  c->memo_pass = 0;
  unsigned kind = t->kind;
  if (kind >= EXPR_USER) {
    I3E_CHECK(i3e_usr_slots.is_oprnd != nullptr, "(exp_usr_is_oprnd!=NULL)", "i3e_exut");
    if (i3e_usr_slots.is_oprnd(t)) {
      c->op.first = copy_tree(t->op.first);
      c->op.second = copy_tree(t->op.second);
    } else if (i3e_usr_slots.copy_fn) {
      i3e_usr_slots.copy_fn(c, t);
    }
  } else if (i3e_kind_is_variable(kind)) {
    if (t->var.rec) t->var.rec->refs++;
  } else if (i3e_kind_is_partner(kind)) {
    c->op.first = copy_tree(t->op.first);
    c->op.second = nullptr;
    const EXPR_N *partner = t->op.second;
    if (partner) {
      int i = 0;
      while (i < g_pending_high && g_pending[i].orig != partner) ++i;
      if (i < g_pending_high) {
        c->op.second = g_pending[i].copy;
        g_pending[i].copy->op.second = c;
        g_pending[i] = {nullptr, nullptr};
      } else {
        i = 0;
        while (i < kMaxPending && g_pending[i].orig) ++i;
        I3E_CHECK(i < 10, "i<10", "i3e_exut");
        g_pending[i] = {t, c};
        if (i >= g_pending_high) g_pending_high = i + 1;
      }
    }
  } else if (i3e_kind_is_operator(kind)) {
    c->op.first = copy_tree(t->op.first);
    c->op.second = copy_tree(t->op.second);
  }
  return c;
}

// Releases an operand: a number, the most common, has nothing else to release.
void free_operand(EXPR_N *t) {
  if (t && i3e_kind_is_number(t->kind))
    i3e_node_free(t);
  else
    i3e_expr_free(t);
}

}  // namespace

// ---------------------------------------------------------------- stack depth

namespace {
void (*g_stack_handler)() = nullptr;
}  // namespace

thread_local uintptr_t i3e_stack_floor = UINTPTR_MAX;

void i3e_set_stack_handler(void (*handler)()) { g_stack_handler = handler; }

void i3e_stack_check_slow() {
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (i3e_stack_floor == UINTPTR_MAX) {
    // First check on this thread: the floor lies the reserve above the stack's end.
    size_t room = host_stack_room();
    i3e_stack_floor =
        room == SIZE_MAX || room < I3E_STACK_RESERVE ? 0 : here - room + I3E_STACK_RESERVE;
    if (here >= i3e_stack_floor) return;
  }
  if (g_stack_handler) g_stack_handler();
  std::exit(1);
}

// ---------------------------------------------------------------- trees

EXPR_N *i3e_expr_copy(const EXPR_N *tree) {
  ++g_copy_depth;
  EXPR_N *c = copy_tree(tree);
  if (--g_copy_depth == 0) {
    // A partner whose partner lies outside the tree copied stays unpaired.
    for (int i = 0; i < g_pending_high; ++i) g_pending[i] = {nullptr, nullptr};
    g_pending_high = 0;
  }
  return c;
}

void i3e_expr_free(EXPR_N *tree) {
  if (!tree) return;
  i3e_check_stack();
  unsigned kind = tree->kind;
  if (kind >= EXPR_USER) {
    I3E_CHECK(i3e_usr_slots.is_oprnd != nullptr, "(exp_usr_is_oprnd!=NULL)", "i3e_exut");
    if (i3e_usr_slots.is_oprnd(tree)) {
      i3e_expr_free(tree->op.first);
      i3e_expr_free(tree->op.second);
    } else if (i3e_usr_slots.free_fn) {
      i3e_usr_slots.free_fn(tree);
    }
  } else if (i3e_kind_is_variable(kind)) {
    if (tree->var.rec) i3e_mufom_release(tree->var.rec);
  } else if (i3e_kind_is_partner(kind)) {
    // The surviving partner must not point at a released node; a duplicate
    // hands it the operand that both stand for.
    EXPR_N *partner = tree->op.second;
    if (partner) {
      partner->op.second = nullptr;
      if (kind == EXPR_DUP && !partner->op.first) {
        partner->op.first = tree->op.first;
        tree->op.first = nullptr;
      }
    }
    i3e_expr_free(tree->op.first);
  } else if (i3e_kind_is_operator(kind)) {
    free_operand(tree->op.first);
    free_operand(tree->op.second);
  }
  i3e_node_free(tree);
}

// ---------------------------------------------------------------- evaluator

int i3e_evaluate(EXPR_N *tree, VALUE_FN value_fn, const MUFOM_STORE *table) {
  int s = eval(tree, value_fn, table);
  return (s >= 0 && s <= 143) ? s : 1;
}

uint64_t i3e_eval_effects() { return g_effects; }

void i3e_eval_quiet() { g_usr_quiet = true; }

uint64_t i3e_eval_serial() { return g_pass; }

ErrorCallback i3e_set_err_callback(ErrorCallback fn) {
  ErrorCallback prev = g_err_cb;
  g_err_cb = fn;
  return prev;
}

EXPR_N *i3e_eval_expr() { return g_outer; }

MUFOM *i3e_eval_symbol() { return g_symbol; }

const char *i3e_err_message(int code) {
  static constexpr const char *kMessages[] = {
      " ", "Jump out of range", "Branch out of range", "Value out of range", "Incorrect alignment",
  };
  if (code >= 0 && code < int(sizeof kMessages / sizeof kMessages[0])) return kMessages[code];
  return "";
}

// ---------------------------------------------------------------- arithmetic

void i3e_num_add(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  int len = i3e_num_kind_len(a->kind);
  int lb = i3e_num_kind_len(b->kind);
  if (lb > len) len = lb;
  if (len < 1) len = 1;
  uint64_t sum = i3e_num_get(a) + i3e_num_get(b);
  if (len < 8 && (sum >> (8 * len)) != 0) ++len;
  if (len == 1 && sum < 0x80)
    i3e_num_set(res, sum);
  else
    i3e_num_set_len(res, sum, len);
}

void i3e_num_sub(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  i3e_num_set(res, i3e_num_get(a) - i3e_num_get(b));
}

void i3e_num_mul(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  if (a->kind == EXPR_SMALL || b->kind == EXPR_SMALL) {
    const EXPR_N *other = a->kind == EXPR_SMALL ? b : a;
    const EXPR_N *small = a->kind == EXPR_SMALL ? a : b;
    int len = i3e_num_kind_len(other->kind);
    if (len < 1) len = 1;
    uint64_t prod = i3e_num_get(other) * small->num[7];
    if (len < 8 && (prod >> (8 * len)) != 0) ++len;
    i3e_num_set_len(res, prod, len);
    return;
  }
  uint64_t prod = i3e_num_get(a) * i3e_num_get(b);
  int len = 1;
  while (len < 8 && (prod >> (8 * len)) != 0) ++len;
  i3e_num_set_len(res, prod, len);
}

void i3e_div_u64(uint64_t u, uint64_t v, uint64_t *quot, uint64_t *rem) {
  uint32_t ud[kMaxDigits + 2] = {};
  uint32_t vd[kMaxDigits + 1] = {};
  uint32_t qd[kMaxDigits + 1] = {};
  int n = to_digits(v, vd);
  int len = to_digits(u, ud);
  if (n == 0 || len < n) {
    *quot = 0;
    *rem = n == 0 ? 0 : u;
    return;
  }
  if (n == 1) {
    uint64_t r = 0;
    for (int i = len - 1; i >= 0; --i) {
      uint64_t cur = r * kDigitBase + ud[i];
      qd[i] = uint32_t(cur / vd[0]);
      r = cur % vd[0];
    }
    *quot = from_digits(qd, len);
    *rem = r;
    return;
  }
  // Normalise so that the divisor's top digit is at least half the base.
  int m = len - n;
  uint32_t d = kDigitBase / (vd[n - 1] + 1);
  uint64_t carry = 0;
  for (int i = 0; i < len; ++i) {
    uint64_t t = uint64_t(ud[i]) * d + carry;
    ud[i] = uint32_t(t % kDigitBase);
    carry = t / kDigitBase;
  }
  ud[len] = uint32_t(carry);
  carry = 0;
  for (int i = 0; i < n; ++i) {
    uint64_t t = uint64_t(vd[i]) * d + carry;
    vd[i] = uint32_t(t % kDigitBase);
    carry = t / kDigitBase;
  }
  for (int j = m; j >= 0; --j) {
    uint64_t num = uint64_t(ud[j + n]) * kDigitBase + ud[j + n - 1];
    uint64_t qhat = num / vd[n - 1];
    uint64_t rhat = num % vd[n - 1];
    while (qhat >= kDigitBase || qhat * vd[n - 2] > rhat * kDigitBase + ud[j + n - 2]) {
      --qhat;
      rhat += vd[n - 1];
      if (rhat >= kDigitBase) break;
    }
    // Multiply and subtract.
    int64_t borrow = 0;
    carry = 0;
    for (int i = 0; i < n; ++i) {
      uint64_t p = qhat * vd[i] + carry;
      carry = p / kDigitBase;
      int64_t t = int64_t(ud[i + j]) - int64_t(p % kDigitBase) - borrow;
      borrow = t < 0;
      ud[i + j] = uint32_t(t < 0 ? t + kDigitBase : t);
    }
    int64_t top = int64_t(ud[j + n]) - int64_t(carry) - borrow;
    ud[j + n] = uint32_t(top < 0 ? top + kDigitBase : top);
    if (top < 0) {
      // The estimate was one too large: add the divisor back.
      --qhat;
      carry = 0;
      for (int i = 0; i < n; ++i) {
        uint64_t t = uint64_t(ud[i + j]) + vd[i] + carry;
        ud[i + j] = uint32_t(t % kDigitBase);
        carry = t / kDigitBase;
      }
      ud[j + n] = uint32_t((ud[j + n] + carry) % kDigitBase);
    }
    qd[j] = uint32_t(qhat);
  }
  *quot = from_digits(qd, m + 1);
  // Unnormalise the remainder.
  uint32_t rd[kMaxDigits + 1] = {};
  uint64_t r = 0;
  for (int i = n - 1; i >= 0; --i) {
    uint64_t cur = r * kDigitBase + ud[i];
    rd[i] = uint32_t(cur / d);
    r = cur % d;
  }
  *rem = from_digits(rd, n);
}

namespace {

// Signed division or remainder by sign and magnitude; by 0 gives 0.
void divide(EXPR_N *res, const EXPR_N *a, const EXPR_N *b, bool want_quotient) {
  bool na, nb;
  uint64_t ma = magnitude(a, &na);
  uint64_t mb = magnitude(b, &nb);
  if (mb == 0) {
    i3e_num_set(res, 0);
    return;
  }
  uint64_t q, r;
  i3e_div_u64(ma, mb, &q, &r);
  uint64_t v = want_quotient ? q : r;
  if (na != nb) v = 0 - v;
  i3e_num_set(res, v);
}

uint64_t shifted(uint64_t v, int count, bool left) {
  if (count < 0) {
    count = -count;
    left = !left;
  }
  if (count >= 64) return 0;
  return left ? v << count : v >> count;
}

}  // namespace

void i3e_num_div(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) { divide(res, a, b, true); }

void i3e_num_mod(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) { divide(res, a, b, false); }

void i3e_num_and(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  i3e_num_set(res, i3e_num_get(a) & i3e_num_get(b));
}

void i3e_num_or(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  i3e_num_set(res, i3e_num_get(a) | i3e_num_get(b));
}

void i3e_num_xor(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  i3e_num_set(res, i3e_num_get(a) ^ i3e_num_get(b));
}

void i3e_num_shl(EXPR_N *res, const EXPR_N *a, int16_t count) {
  i3e_num_set(res, shifted(i3e_num_get(a), count, true));
}

void i3e_num_shr(EXPR_N *res, const EXPR_N *a, int16_t count) {
  i3e_num_set(res, shifted(i3e_num_get(a), count, false));
}

void i3e_num_not(EXPR_N *res, const EXPR_N *a) {
  bool neg = is_negative(a);
  uint64_t v = ~i3e_num_get(a);
  if (neg)
    i3e_num_set(res, v);
  else
    i3e_num_set_len(res, v, 8);
}

void i3e_num_neg(EXPR_N *res, const EXPR_N *a) {
  bool neg = is_negative(a);
  uint64_t v = 0 - i3e_num_get(a);
  if (neg)
    i3e_num_set(res, v);
  else
    i3e_num_set_len(res, v, 8);
}

void i3e_num_abs(EXPR_N *res, const EXPR_N *a) {
  if (is_negative(a))
    i3e_num_neg(res, a);
  else
    copy_number(res, a);
}

void i3e_num_min(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  copy_number(res, signed_value(a) < signed_value(b) ? a : b);
}

void i3e_num_max(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  copy_number(res, signed_value(a) > signed_value(b) ? a : b);
}

int i3e_num_gt(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  int t = signed_value(a) > signed_value(b);
  set_truth(res, t);
  return t;
}

int i3e_num_lt(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  int t = signed_value(a) < signed_value(b);
  set_truth(res, t);
  return t;
}

int i3e_num_eq(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  int t = i3e_num_get(a) == i3e_num_get(b);
  set_truth(res, t);
  return t;
}

int i3e_num_ne(EXPR_N *res, const EXPR_N *a, const EXPR_N *b) {
  int t = i3e_num_get(a) != i3e_num_get(b);
  set_truth(res, t);
  return t;
}

void i3e_exut_reset() {
  g_depth = 0;
  g_outer = nullptr;
  g_symbol = nullptr;
  g_last_if = 1;
  g_active_count = 0;
  for (PendingPair &pair : g_pending) pair = PendingPair{};
  g_pending_high = 0;
  g_copy_depth = 0;
  g_usr_quiet = false;
  g_top_if_wrote = false;
  g_if_wrote = false;
  g_if_read_first = false;
  next_pass();
}
