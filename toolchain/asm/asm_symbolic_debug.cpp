// Symbolic-debug text library: lexer and parser of the debug statements and
// the writer of the IEEE-695 debug blocks (see asm_symbolic_debug.h).
#include "asm_symbolic_debug.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asm_file.h"
#include "asm_symbolic_debug_driver.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_low.h"
#include "i3e_section.h"
#include "i3e_var.h"

namespace {

// Where the bytes of a record go while the library's byte output is switched.
struct Sink {
  int counting;               // 1: only count (counting pass)
  uint32_t count;             // bytes counted
  int slot;                   // temporary stream slot of the writing pass, -1 before first use
  std::vector<uint8_t> *vec;  // collects bytes instead (a section entry), or null
};

// Streams of the debug part: types, module scope, source files.
enum { S_TYPES = 0, S_SCOPE = 1, S_FILES = 2, S_COUNT = 3 };

// Tokens besides the single-character operators (which are their character).
enum DebugToken : int {
  T_END = 256,
  T_NUM,
  T_CHR,
  T_STR,
  T_ID,
  T_EQ,
  T_NE,
  T_LE,
  T_GE,
  T_SHL,
  T_SHR,
  T_LT = '<',
  T_GT = '>',
  T_KW = 300,  // T_KW + index into kKeywords
};

// The statement keywords, in the order of their token numbers.
constexpr const char *kKeywords[] = {"LINE", "SOFF", "TYPE", "IDEN", "LTIM", "ALAB",
                                     "GFUN", "LFUN", "EFUN", "BGNB", "ENDB", "FILE",
                                     "ENDF", "TOOL", "MODP", "NAME"};
enum {
  K_LINE,
  K_SOFF,
  K_TYPE,
  K_IDEN,
  K_LTIM,
  K_ALAB,
  K_GFUN,
  K_LFUN,
  K_EFUN,
  K_BGNB,
  K_ENDB,
  K_FILE,
  K_ENDF,
  K_TOOL,
  K_MODP,
  K_NAME,
  K_COUNT
};

constexpr const char *kSyntax = "syntax error";
constexpr const char *kUndefined = "undefined label found";
constexpr const char *kUnknownLtim = "unknown LTIM identifier";

// The library's state for the run.
struct SymbolicDebugState {
  int active = 0;                // a pass is open
  FILE *out = nullptr;           // object of the writing pass
  int level = 0;                 // detail level
  int level_set = 0;             // the first level given stays
  int local = 0;                 // local-symbols flag
  uint32_t count = 0;            // bytes counted by the counting pass
  long start = 0;                // position of the debug part (writing pass)
  int has_name = 0;              // a module name was given
  std::string name;              // module name
  int has_tool = 0;              // a TOOL statement was seen
  std::string tool;              // its text
  int tool_number = 0;           // written into the assembler block
  std::vector<uint32_t> params;  // module parameters (count minus one after the first)
  int header_named = 0;          // the header carried the names
  Sink streams[S_COUNT] = {};    // output streams
  std::string path = "/";        // scope path
  int depth = 0;                 // open blocks
  uint32_t top = 0;              // top-level block counter
  uint32_t nested = 0;           // nested block counter
  I3E_PUTBYTE saved = nullptr;   // byte output before the switch
  int switched = 0;              // nesting of switches
  // Lexer.
  int pushed = -1;      // pushed-back character
  int tokens = 0;       // tokens read in this text
  int ended = 0;        // the end of the text was met
  uint32_t number = 0;  // last number or character constant
  std::string text;     // last string
  std::string ident;    // last identifier
  // Parser.
  int tok = T_END;              // current token
  const char *error = nullptr;  // first error of the statement
  int undefined = 0;            // an identifier named no usable symbol
};

SymbolicDebugState debug_state;

// ---- Byte output ----

int sink_put(int byte, void *ctx) {
  auto *s = static_cast<Sink *>(ctx);
  if (s->vec) {
    s->vec->push_back(static_cast<uint8_t>(byte));
  } else if (s->counting) {
    s->count++;
  } else {
    if (s->slot < 0) {
      s->slot = tmps_open();
      if (s->slot < 0) sdbdrv_fatal("out of memory");
    }
    tmps_put(byte, s->slot);
    s->count++;
  }
  return byte;
}

void switch_output() {
  if (debug_state.switched++ == 0) debug_state.saved = i3e_set_writer(sink_put);
}

void restore_output() {
  if (--debug_state.switched == 0) i3e_set_writer(debug_state.saved);
}

Sink *stream(int which) { return &debug_state.streams[which]; }

void put_byte(int b, Sink *s) { i3e_write_byte(b, s); }
void put_num(uint32_t v, Sink *s) { i3e_write_number32(v, s); }

// A number item of exactly len bytes (0x80 + len, then the bytes).
void put_fixed(uint32_t v, int len, Sink *s) {
  put_byte(0x80 + len, s);
  for (int i = len - 1; i >= 0; --i) put_byte(static_cast<int>((v >> (8 * i)) & 0xFF), s);
}

// Writes an expression (variables with their widths) and frees it.
void put_expr(EXPR_N *e, Sink *s) {
  i3e_write_expr_width(e, s);
  i3e_expr_free(e);
}

// The current location expression, popped.
EXPR_N *location() {
  sdbdrv_push_location();
  return i3e_pop();
}

// ---- Values and items ----

// A value v: a number, '-' and a number, or nothing.
enum ValueKind : int { VALUE_EMPTY, VALUE_NUMBER, VALUE_NEGATIVE };
struct Value {
  ValueKind kind = VALUE_EMPTY;
  uint32_t v = 0;
  uint32_t word() const { return kind == VALUE_NEGATIVE ? 0u - v : kind == VALUE_NUMBER ? v : 0; }
};

void put_value(const Value &v, Sink *s) {
  if (v.kind == VALUE_EMPTY)
    put_byte(0x80, s);
  else
    put_num(v.word(), s);
}

// An item of a record: an expression, T<n>, an empty position, a number or an N variable.
enum ItemKind : int {
  ITEM_EMPTY,       // an empty position
  ITEM_EXPRESSION,  // an expression
  ITEM_TYPE,        // T<n>
  ITEM_NUMBER,      // a number
  ITEM_NAME,        // the N variable of a name in the types stream
};
struct Item {
  ItemKind kind = ITEM_EMPTY;
  EXPR_N *expr = nullptr;
  uint32_t v = 0;
};

void put_item(Item &it, Sink *s) {
  switch (it.kind) {
    case ITEM_EXPRESSION:
      put_expr(it.expr, s);
      it.expr = nullptr;
      break;
    case ITEM_TYPE:
      put_byte(0xD4, s);
      put_num(it.v, s);
      break;
    case ITEM_NUMBER:
      put_num(it.v, s);
      break;
    case ITEM_NAME:
      put_byte(0xCE, s);
      put_fixed(it.v, 3, s);
      break;
    case ITEM_EMPTY:
      put_byte(0x80, s);
      break;
  }
}

void free_items(std::vector<Item> &items) {
  for (Item &it : items) i3e_expr_free(it.expr);
  items.clear();
}

// ---- Lexer ----

int next_char() {
  if (debug_state.pushed >= 0) {
    int c = debug_state.pushed;
    debug_state.pushed = -1;
    return c;
  }
  if (debug_state.ended) return 0;
  int c = sdbdrv_next_char();
  if (c == 0 || c == '\n') {
    debug_state.ended = 1;
    return 0;
  }
  return c & 0xFF;
}

void unread(int c) {
  if (c != 0) debug_state.pushed = c;
}

bool ident_start(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '$' ||
         c == '@' || c == '?';
}
bool ident_char(int c) { return ident_start(c) || (c >= '0' && c <= '9'); }

void set_error(const char *text) {
  if (!debug_state.error) debug_state.error = text;
}

// Reads a quoted text up to its closing quote or the end; backslash takes the next character.
void read_quoted(int quote, std::string *out, uint32_t *value) {
  for (;;) {
    int c = next_char();
    if (c == 0 || c == quote) return;
    if (c == '\\') {
      c = next_char();
      if (c == 0) return;
    }
    if (out) out->push_back(static_cast<char>(c));
    if (value) *value = (*value << 8) | static_cast<uint32_t>(c);
  }
}

int lex() {
  for (;;) {
    int c = next_char();
    while (c == ' ' || c == '\t') c = next_char();
    if (c == 0) return T_END;
    debug_state.tokens++;
    if (c >= '0' && c <= '9') {
      uint32_t v = 0;
      int d = next_char();
      if (c == '0' && d == 'x') {
        for (d = next_char();; d = next_char()) {
          int x = d >= '0' && d <= '9'   ? d - '0'
                  : d >= 'a' && d <= 'f' ? d - 'a' + 10
                  : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                         : -1;
          if (x < 0) break;
          v = v * 16 + static_cast<uint32_t>(x);
        }
      } else {
        v = static_cast<uint32_t>(c - '0');
        for (; d >= '0' && d <= '9'; d = next_char()) v = v * 10 + static_cast<uint32_t>(d - '0');
      }
      unread(d);
      debug_state.number = v;
      return T_NUM;
    }
    if (c == '\'') {
      debug_state.number = 0;
      read_quoted('\'', nullptr, &debug_state.number);
      return T_CHR;
    }
    if (c == '"') {
      debug_state.text.clear();
      read_quoted('"', &debug_state.text, nullptr);
      return T_STR;
    }
    if (ident_start(c)) {
      debug_state.ident.clear();
      while (ident_char(c)) {
        debug_state.ident.push_back(static_cast<char>(c));
        c = next_char();
      }
      unread(c);
      if (debug_state.tokens == 1)
        for (int k = 0; k < K_COUNT; ++k)
          if (debug_state.ident == kKeywords[k]) return T_KW + k;
      return T_ID;
    }
    int d;
    switch (c) {
      case '=':
        d = next_char();
        if (d == '=') return T_EQ;
        unread(d);
        set_error(kSyntax);
        continue;
      case '!':
        d = next_char();
        if (d == '=') return T_NE;
        unread(d);
        return '!';
      case '<':
        d = next_char();
        if (d == '=') return T_LE;
        if (d == '<') return T_SHL;
        unread(d);
        return T_LT;
      case '>':
        d = next_char();
        if (d == '=') return T_GE;
        if (d == '>') return T_SHR;
        unread(d);
        return T_GT;
      case '#':
      case '%':
      case '&':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case '-':
      case '/':
      case '^':
      case '|':
      case '~':
        return c;
      default:
        set_error(kSyntax);
        continue;
    }
  }
}

void advance() { debug_state.tok = lex(); }

bool accept(int tok) {
  if (debug_state.tok != tok) return false;
  advance();
  return true;
}

bool expect(int tok) {
  if (accept(tok)) return true;
  set_error(kSyntax);
  return false;
}

// ---- Expressions (built on the expression stack) ----

bool parse_expr_level(int level);

bool parse_primary() {
  if (debug_state.tok == T_NUM || debug_state.tok == T_CHR) {
    i3e_push_i32(static_cast<int32_t>(debug_state.number));
    advance();
    return true;
  }
  if (debug_state.tok == '(') {
    advance();
    if (!parse_expr_level(0)) return false;
    return expect(')');
  }
  if (debug_state.tok == T_ID) {
    MUFOM *rec = i3e_name_lookup(debug_state.ident.c_str());
    if (!rec || !sdbdrv_push_symbol_value(rec)) {
      i3e_push_i32(0);
      debug_state.undefined = 1;
    }
    advance();
    return true;
  }
  set_error(kSyntax);
  return false;
}

bool parse_unary() {
  if (debug_state.tok == '-') {
    advance();
    i3e_push_i32(0);
    if (!parse_unary()) return false;
    i3e_apply_operator(EXPR_SUB);
    return true;
  }
  if (debug_state.tok == '!') {
    advance();
    if (!parse_unary()) return false;
    i3e_apply_operator(EXPR_NOT);
    return true;
  }
  if (debug_state.tok == '~') {
    advance();
    if (!parse_unary()) return false;
    i3e_push_i32(-1);
    i3e_apply_operator(EXPR_XOR);
    return true;
  }
  return parse_primary();
}

// Binding levels from the lowest; each entry: the tokens and their operator codes.
struct BinaryOperator {
  int tok;
  int code;
  int then_not;  // followed by NOT (<= and >=)
};
struct Level {
  BinaryOperator ops[2];
  int count;
};
constexpr Level kLevels[] = {
    {{{'|', EXPR_OR, 0}}, 1},
    {{{'^', EXPR_XOR, 0}}, 1},
    {{{'&', EXPR_AND, 0}}, 1},
    {{{T_EQ, EXPR_EQ, 0}, {T_NE, EXPR_NE, 0}}, 2},
    {{{T_LT, EXPR_LT, 0}}, 1},
    {{{T_GT, EXPR_GT, 0}}, 1},
    {{{T_LE, EXPR_GT, 1}}, 1},
    {{{T_GE, EXPR_LT, 1}}, 1},
    {{{T_SHL, EXPR_SHL, 0}, {T_SHR, EXPR_SHR, 0}}, 2},
    {{{'+', EXPR_ADD, 0}, {'-', EXPR_SUB, 0}}, 2},
    {{{'*', EXPR_MUL, 0}}, 1},
    {{{'/', EXPR_DIV, 0}, {'%', EXPR_MOD, 0}}, 2},
};
constexpr int kLevelCount = static_cast<int>(sizeof kLevels / sizeof kLevels[0]);

bool parse_expr_level(int level) {
  if (level == kLevelCount) return parse_unary();
  if (!parse_expr_level(level + 1)) return false;
  for (;;) {
    const BinaryOperator *op = nullptr;
    for (int i = 0; i < kLevels[level].count; ++i)
      if (debug_state.tok == kLevels[level].ops[i].tok) op = &kLevels[level].ops[i];
    if (!op) return true;
    advance();
    if (!parse_expr_level(level + 1)) return false;
    i3e_apply_operator(op->code);
    if (op->then_not) i3e_apply_operator(EXPR_NOT);
  }
}

// One expression, popped from the stack; null after an error (the stack is restored).
EXPR_N *parse_expr() {
  int depth = i3e_stack_depth();
  if (parse_expr_level(0)) return i3e_pop();
  while (i3e_stack_depth() > depth) i3e_expr_free(i3e_pop());
  return nullptr;
}

// ---- Statement pieces ----

bool parse_number(uint32_t *out) {
  if (debug_state.tok != T_NUM) {
    set_error(kSyntax);
    return false;
  }
  *out = debug_state.number;
  advance();
  return true;
}

bool parse_value(Value *v) {
  v->kind = VALUE_EMPTY;
  if (debug_state.tok == T_NUM) {
    v->kind = VALUE_NUMBER;
    v->v = debug_state.number;
    advance();
    return true;
  }
  if (debug_state.tok == '-') {
    advance();
    if (!parse_number(&v->v)) return false;
    v->kind = VALUE_NEGATIVE;
    return true;
  }
  if (debug_state.tok == ',' || debug_state.tok == T_END) return true;
  set_error(kSyntax);
  return false;
}

// [, v]... to the end of the text.
bool parse_value_list(std::vector<Value> *out) {
  while (debug_state.tok == ',') {
    advance();
    Value v;
    if (!parse_value(&v)) return false;
    out->push_back(v);
  }
  return true;
}

bool parse_string(std::string *out) {
  if (debug_state.tok != T_STR) {
    set_error(kSyntax);
    return false;
  }
  *out = debug_state.text;
  advance();
  return true;
}

// '#' n
bool parse_hash_number(uint32_t *out) { return expect('#') && parse_number(out); }

// [, item]... of BGNB, GFUN and LFUN.
bool parse_items(std::vector<Item> *out) {
  while (debug_state.tok == ',') {
    advance();
    Item it;
    if (debug_state.tok == '#') {
      advance();
      if (!parse_number(&it.v)) return false;
      it.kind = ITEM_TYPE;
    } else if (debug_state.tok == ',' || debug_state.tok == T_END) {
      it.kind = ITEM_EMPTY;
    } else {
      it.expr = parse_expr();
      if (!it.expr) return false;
      it.kind = ITEM_EXPRESSION;
    }
    out->push_back(it);
  }
  return true;
}

// The N index of a name record in the types stream: fresh once the module name is known.
uint32_t types_name_record(const std::string &name) {
  uint32_t index = debug_state.has_name ? i3e_next_n_index() : 0;
  Sink *s = stream(S_TYPES);
  put_byte(0xF0, s);
  put_fixed(index, 3, s);
  i3e_write_name(name.c_str(), s);
  return index;
}

// The N record of the scope path followed by the name (made when new).
MUFOM *scoped_record(const std::string &name) {
  std::string full = debug_state.path + name;
  return i3e_n_by_name(full.c_str(), nullptr);
}

// A name record in the scope stream; the index.
uint32_t scope_name_record(const std::string &name) {
  MUFOM *rec = scoped_record(name);
  uint32_t index = rec ? rec->index : 0;
  Sink *s = stream(S_SCOPE);
  put_byte(0xF0, s);
  put_num(index, s);
  i3e_write_name(name.c_str(), s);
  return index;
}

// Opens a block; record is its block-begin record (I3E_REC_BB4 global function, else BB6).
void open_block(I3E_RECORD_KIND record, const std::string &name) {
  debug_state.depth++;
  uint32_t n;
  if (debug_state.depth == 1) {
    n = ++debug_state.top;
    debug_state.nested = 0;
  } else {
    n = ++debug_state.nested;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u/", n);
  debug_state.path += buf;
  if (debug_state.level >= 3) {
    Sink *s = stream(S_SCOPE);
    i3e_write_record(record, s);
    put_num(0, s);
    i3e_write_name(name.c_str(), s);
  }
}

void close_block() {
  if (debug_state.depth <= 0) return;
  debug_state.depth--;
  // Cut the last component "n/".
  size_t end = debug_state.path.size() - 1;
  size_t cut = debug_state.path.rfind('/', end - 1);
  debug_state.path.resize(cut + 1);
}

// BE and the current location - 1 (ENDB, EFUN).
void end_block_records() {
  if (debug_state.level >= 3) {
    Sink *s = stream(S_SCOPE);
    i3e_write_record(I3E_REC_BE, s);
    sdbdrv_push_location();
    i3e_push_i32(1);
    i3e_apply_operator(EXPR_SUB);
    put_expr(i3e_pop(), s);
  }
  close_block();
}

void line_records(uint32_t n) {
  if (debug_state.level >= 3 && n >= 1) {
    Sink *s = stream(S_FILES);
    i3e_write_record(I3E_REC_AS, s);
    put_byte(0xC8, s);
    put_num(n, s);
    put_expr(location(), s);
  }
}

void file_records(const std::string &name, const std::vector<Value> &values) {
  if (debug_state.level == 2) debug_state.level = 3;
  if (debug_state.level >= 3) {
    Sink *s = stream(S_FILES);
    i3e_write_record(I3E_REC_BB5, s);
    put_num(0, s);
    i3e_write_name(name.c_str(), s);
    for (const Value &v : values) put_value(v, s);
  }
}

void endf_records() {
  if (debug_state.level >= 3) i3e_write_record(I3E_REC_BE, stream(S_FILES));
}

// ---- Statements ----

void st_function(I3E_RECORD_KIND record) {
  std::string name;
  uint32_t n = 0;
  std::vector<Item> items;
  EXPR_N *e1 = nullptr, *e2 = nullptr, *e3 = nullptr;
  bool ok = expect(',') && parse_string(&name) && expect(',') && (e1 = parse_expr()) &&
            expect(',') && parse_hash_number(&n) && expect(',') && (e2 = parse_expr()) &&
            expect(',') && (e3 = parse_expr()) && parse_items(&items) && debug_state.tok == T_END;
  if (!ok) {
    set_error(kSyntax);
    i3e_expr_free(e1);
    i3e_expr_free(e2);
    i3e_expr_free(e3);
    free_items(items);
    return;
  }
  open_block(record, name);
  if (debug_state.level >= 3) {
    Sink *s = stream(S_SCOPE);
    put_expr(e2, s);
    put_expr(e3, s);
    put_byte(0xD4, s);
    put_num(n, s);
    put_expr(e1, s);
    for (Item &it : items) put_item(it, s);
  } else {
    i3e_expr_free(e1);
    i3e_expr_free(e2);
    i3e_expr_free(e3);
  }
  free_items(items);
}

void st_bgnb() {
  Value x, y;
  std::vector<Item> items;
  bool ok = expect(',') && parse_value(&x) && expect(',') && parse_value(&y) &&
            parse_items(&items) && debug_state.tok == T_END;
  if (!ok) {
    set_error(kSyntax);
    free_items(items);
    return;
  }
  open_block(I3E_REC_BB6, "");
  if (debug_state.level >= 3) {
    Sink *s = stream(S_SCOPE);
    put_value(x, s);
    put_value(y, s);
    put_byte(0xD4, s);
    put_num(0, s);
    put_expr(location(), s);
    for (Item &it : items) put_item(it, s);
  }
  free_items(items);
}

// A constant of TYPE: a number, a character constant or '-' and a number.
bool parse_type_constant(uint32_t *out) {
  if (debug_state.tok == T_NUM || debug_state.tok == T_CHR) {
    *out = debug_state.number;
    advance();
    return true;
  }
  if (debug_state.tok == '-') {
    advance();
    uint32_t n = 0;
    if (!parse_number(&n)) return false;
    *out = 0u - n;
    return true;
  }
  set_error(kSyntax);
  return false;
}

void st_type() {
  uint32_t n = 0, c = 0, index = 0;
  bool named = false;
  if (!(expect(',') && parse_number(&n) && expect(','))) return;
  // Name records go to the types stream as their strings are met; they stay after a later error.
  if (debug_state.tok == T_STR) {
    index = types_name_record(debug_state.text);
    named = true;
    advance();
    if (!expect(',')) return;
  }
  if (!parse_type_constant(&c)) return;
  std::vector<Item> items;
  while (debug_state.tok == ',') {
    advance();
    Item it;
    if (debug_state.tok == T_STR) {
      it.v = types_name_record(debug_state.text);
      it.kind = ITEM_NAME;
      advance();
    } else if (debug_state.tok == '#') {
      advance();
      if (!parse_number(&it.v)) return;
      it.kind = ITEM_TYPE;
    } else {
      if (!parse_type_constant(&it.v)) return;
      it.kind = ITEM_NUMBER;
    }
    items.push_back(it);
  }
  if (debug_state.tok != T_END) {
    set_error(kSyntax);
    return;
  }
  if (debug_state.level >= 1) {
    Sink *s = stream(S_TYPES);
    i3e_write_record(I3E_REC_TY, s);
    put_num(n, s);
    if (named) {
      put_byte(0xCE, s);
      put_fixed(index, 3, s);
    }
    put_num(c, s);
    for (Item &it : items) put_item(it, s);
  }
}

// The operands of IDEN and LTIM: ,"name",expression[,#number],value... (IDEN has the
// number). False when the statement ends here: a syntax error, an undefined symbol, or a
// level below 3 (the expression is freed then).
bool parse_named_values(bool numbered, std::string *name, EXPR_N **e, uint32_t *n,
                        std::vector<Value> *values) {
  Value first;
  bool ok = expect(',') && parse_string(name) && expect(',') && (*e = parse_expr()) &&
            (!numbered || (expect(',') && parse_hash_number(n))) && expect(',') &&
            parse_value(&first) && parse_value_list(values) && debug_state.tok == T_END;
  if (!ok)
    set_error(kSyntax);
  else if (debug_state.undefined)
    set_error(kUndefined);
  if (!ok || debug_state.undefined || debug_state.level < 3) {
    i3e_expr_free(*e);
    return false;
  }
  values->insert(values->begin(), first);
  return true;
}

// The attributes of a name (LTIM's with the location after the values) and its value e.
void name_attribute_records(uint32_t index, uint32_t n, const std::vector<Value> &values,
                            bool with_location, EXPR_N *e, Sink *s) {
  i3e_write_record(I3E_REC_AT, s);
  put_byte(0xCE, s);
  put_fixed(index, 3, s);
  put_num(n, s);
  for (const Value &v : values) put_value(v, s);
  if (with_location) put_expr(location(), s);
  i3e_write_record(I3E_REC_AS, s);
  put_byte(0xCE, s);
  put_fixed(index, 3, s);
  put_expr(e, s);
}

void st_iden() {
  std::string name;
  uint32_t n = 0;
  std::vector<Value> values;
  EXPR_N *e = nullptr;
  if (!parse_named_values(true, &name, &e, &n, &values)) return;
  uint32_t index = scope_name_record(name);
  name_attribute_records(index, n, values, false, e, stream(S_SCOPE));
}

// The index of an LTIM name: searched from the innermost scope outwards.
uint32_t ltim_index(const std::string &name) {
  if (!debug_state.has_name) return 0;
  std::string path = debug_state.path;
  for (;;) {
    std::string full = path + name;
    if (MUFOM *rec = i3e_name_lookup(full.c_str())) return rec->index;
    if (path.size() <= 1) break;
    size_t cut = path.rfind('/', path.size() - 2);
    path.resize(cut + 1);
  }
  set_error(kUnknownLtim);
  return 0;
}

void st_ltim() {
  std::string name;
  std::vector<Value> values;
  EXPR_N *e = nullptr;
  if (!parse_named_values(false, &name, &e, nullptr, &values)) return;
  uint32_t index = ltim_index(name);
  Sink *s = stream(S_SCOPE);
  put_byte(0xF0, s);
  put_fixed(index, 4, s);
  i3e_write_name(name.c_str(), s);
  name_attribute_records(index, 0, values, true, e, s);
}

void st_alab() {
  uint32_t n = 0;
  if (!expect(',')) return;
  if (debug_state.tok != T_ID) {
    set_error(kSyntax);
    return;
  }
  std::string label = debug_state.ident;
  advance();
  if (!(expect(',') && parse_hash_number(&n))) return;
  if (debug_state.tok != T_END) {
    set_error(kSyntax);
    return;
  }
  MUFOM *rec = i3e_name_lookup(label.c_str());
  if (!rec || !(sym_of(rec)->sflags & SYM_DEFINED)) {
    set_error(kUndefined);
    return;
  }
  rec->type = static_cast<int16_t>(n);
}

void statement() {
  int kw = debug_state.tok - T_KW;
  if (debug_state.tok < T_KW || kw >= K_COUNT) {
    // Not a statement: dropped with the error, it writes nothing.
    set_error(kSyntax);
    return;
  }
  advance();
  switch (kw) {
    case K_TOOL: {
      std::string text;
      uint32_t n;
      if (expect(',') && parse_string(&text) && expect(',') && parse_number(&n) &&
          debug_state.tok == T_END) {
        debug_state.tool = text;
        debug_state.has_tool = 1;
      }
      break;
    }
    case K_NAME: {
      std::string text;
      if (expect(',') && parse_string(&text) && debug_state.tok == T_END)
        sdb_set_name(text.c_str());
      break;
    }
    case K_FILE: {
      std::string text;
      std::vector<Value> values;
      if (expect(',') && parse_string(&text) && parse_value_list(&values) &&
          debug_state.tok == T_END)
        file_records(text, values);
      break;
    }
    case K_ENDF:
      if (debug_state.tok == T_END) endf_records();
      break;
    case K_LINE: {
      uint32_t n, m;
      if (expect(',') && parse_number(&n) &&
          (debug_state.tok != ',' || (advance(), parse_number(&m))) && debug_state.tok == T_END)
        line_records(n);
      break;
    }
    case K_SOFF: {
      Value v;
      uint32_t n = 0;
      if (!(expect(',') && parse_value(&v) &&
            (debug_state.tok != ',' || (advance(), parse_number(&n))) && debug_state.tok == T_END))
        break;
      if (debug_state.level >= 3) {
        Sink *s = stream(S_FILES);
        i3e_write_record(I3E_REC_AS, s);
        put_byte(0xD1, s);
        put_value(v, s);
        put_expr(location(), s);
        if (n != 0) {
          i3e_write_record(I3E_REC_AT, s);
          put_byte(0xD1, s);
          i3e_write_number(static_cast<int>(v.word()), s);
          i3e_write_number(0, s);
          i3e_write_number(static_cast<int>(n), s);
        }
      }
      break;
    }
    case K_BGNB:
      st_bgnb();
      break;
    case K_GFUN:
      st_function(I3E_REC_BB4);
      break;
    case K_LFUN:
      st_function(I3E_REC_BB6);
      break;
    case K_ENDB:
    case K_EFUN:
      if (debug_state.tok == T_END) end_block_records();
      break;
    case K_TYPE:
      st_type();
      break;
    case K_IDEN:
      st_iden();
      break;
    case K_LTIM:
      st_ltim();
      break;
    case K_ALAB:
      st_alab();
      break;
    case K_MODP: {
      std::vector<Value> values;
      Value first;
      if (!(expect(',') && parse_value(&first) && parse_value_list(&values) &&
            debug_state.tok == T_END))
        break;
      values.insert(values.begin(), first);
      debug_state.params.clear();
      for (const Value &v : values) debug_state.params.push_back(v.word());
      debug_state.params.insert(debug_state.params.begin() + 1,
                                static_cast<uint32_t>(values.size() - 1));
      break;
    }
    default:
      break;
  }
  if (debug_state.tok != T_END) set_error(kSyntax);
}

// ---- Passes ----

void header_names() {
  i3e_write_name(debug_state.name.c_str(), stream(S_TYPES));
  if (debug_state.level >= 3) {
    Sink *s = stream(S_SCOPE);
    i3e_write_name(debug_state.name.c_str(), s);
    for (uint32_t p : debug_state.params) put_num(p, s);
  }
}

void module_header() {
  debug_state.path = "/";
  debug_state.depth = 0;
  debug_state.top = debug_state.nested = 0;
  i3e_write_record(I3E_REC_BB1, stream(S_TYPES));
  put_num(0, stream(S_TYPES));
  if (debug_state.level >= 3) {
    i3e_write_record(I3E_REC_BB3, stream(S_SCOPE));
    put_num(0, stream(S_SCOPE));
  }
  debug_state.header_named = debug_state.has_name;
  if (debug_state.has_name) header_names();
}

// Local symbols of the assembler block: every N variable whose value the driver pushes.
void local_symbol(SymbolRecord *sym, void *arg) {
  auto *out = static_cast<FILE *>(arg);
  MUFOM *rec = &sym->m;
  if (!sdbdrv_push_symbol_value(rec)) return;
  EXPR_N *value = i3e_pop();
  i3e_write_byte(0xF0, out);
  i3e_write_number32(rec->index, out);
  i3e_write_name(rec->name, out);
  i3e_write_byte(0xF1, out);
  i3e_write_byte(0xCE, out);
  i3e_write_number32(rec->index, out);
  i3e_write_number32(0, out);
  i3e_write_number32(rec->attr_value, out);
  i3e_write_number32(rec->flags, out);
  i3e_write_byte(0xE2, out);
  i3e_write_byte(0xCE, out);
  i3e_write_number32(rec->index, out);
  i3e_write_expr(value, out);
  i3e_expr_free(value);
}

// The assembler block, written straight to the object behind the reserved space.
void assembler_block(FILE *out) {
  i3e_write_record(I3E_REC_BB10, out);
  i3e_write_number32(0, out);
  i3e_write_name(debug_state.name.c_str(), out);
  i3e_write_number32(0, out);
  i3e_write_number32(static_cast<uint32_t>(debug_state.tool_number), out);
  if (debug_state.local) sym_walk_letter('N', local_symbol, out);
  int count = i3e_section_count();
  for (int i = 1; i < count; ++i) {
    uint32_t size = 0;
    int kind = 0;
    if (!sdbdrv_section_info(i, &size, &kind)) continue;
    std::vector<uint8_t> entry;
    Sink sink{0, 0, -1, &entry};
    switch_output();
    SECTION_REC *rec = i3e_section_at(i);
    const char *name = rec && rec->name && rec->name[0] != ' ' ? rec->name : "";
    i3e_write_name(name, &sink);
    put_num(static_cast<uint32_t>(kind), &sink);
    put_num(static_cast<uint32_t>(i), &sink);
    put_byte(0xD2, &sink);
    put_num(static_cast<uint32_t>(i), &sink);
    put_byte(0xF9, &sink);
    put_num(size, &sink);
    restore_output();
    i3e_write_record(I3E_REC_BB11, out);
    i3e_write_number32(static_cast<uint32_t>(3 + entry.size()), out);
    i3e_write_bytes(entry.data(), static_cast<uint32_t>(entry.size()), out);
  }
  i3e_write_record(I3E_REC_BE, out);
}

void release_streams() {
  for (Sink &s : debug_state.streams) {
    if (s.slot >= 0) tmps_reset(s.slot);
    s = Sink{0, 0, -1, nullptr};
  }
}

// Runs a piece of record writing with the output switched, when a pass is open.
template <typename Fn>
void with_output(Fn fn) {
  if (!debug_state.active) return;
  switch_output();
  fn();
  restore_output();
}

}  // namespace

void sdb_begin(FILE *out, int level, int local_symbols) {
  if (!debug_state.level_set) {
    debug_state.level = level;
    debug_state.level_set = 1;
  }
  debug_state.local = local_symbols;
  if (debug_state.level <= 0) return;
  release_streams();
  for (Sink &s : debug_state.streams) s.counting = out ? 0 : 1;
  debug_state.active = 1;
  debug_state.out = out;
  debug_state.pushed = -1;
  if (out) {
    debug_state.start = std::ftell(out);
    std::fseek(out, debug_state.start + static_cast<long>(debug_state.count), SEEK_SET);
  } else {
    debug_state.count = 0;
  }
  switch_output();
  module_header();
  restore_output();
  if (out) assembler_block(out);
}

void sdb_end() {
  if (debug_state.level <= 0 || !debug_state.active) return;
  if (!debug_state.has_name) sdb_set_name("unknown");
  switch_output();
  i3e_write_record(I3E_REC_BE, stream(S_TYPES));
  if (debug_state.level >= 3) i3e_write_record(I3E_REC_BE, stream(S_SCOPE));
  if (!debug_state.header_named) {
    header_names();
    debug_state.header_named = 1;
  }
  restore_output();
  uint32_t total = stream(S_TYPES)->count;
  if (debug_state.level >= 2) total += stream(S_SCOPE)->count + stream(S_FILES)->count;
  if (debug_state.out) {
    FILE *out = debug_state.out;
    long back = std::ftell(out);
    std::fseek(out, debug_state.start, SEEK_SET);
    int copy[] = {S_TYPES, S_SCOPE, S_FILES};
    for (int which : copy) {
      if (which != S_TYPES && debug_state.level < 2) continue;
      if (stream(which)->slot >= 0) tmps_write_to_file(stream(which)->slot, out, 1);
    }
    release_streams();
    long diff = std::ftell(out) - (debug_state.start + static_cast<long>(debug_state.count));
    if (diff != 0) {
      char text[48];
      std::snprintf(text, sizeof text, "phasing error (%ld)", diff);
      debug_state.active = 0;
      sdbdrv_fatal(text);
    }
    std::fseek(out, back, SEEK_SET);
  } else {
    debug_state.count = total;
    release_streams();
  }
  debug_state.active = 0;
  debug_state.out = nullptr;
}

const char *sdb_parse() {
  debug_state.error = nullptr;
  debug_state.undefined = 0;
  debug_state.pushed = -1;
  debug_state.ended = 0;
  debug_state.tokens = 0;
  if (!debug_state.active) {
    while (next_char() != 0) {
    }
    return nullptr;
  }
  switch_output();
  advance();
  statement();
  restore_output();
  // Read whatever is left of the text.
  while (next_char() != 0) {
  }
  return debug_state.error;
}

void sdb_set_name(const char *name) {
  if (debug_state.has_name || !name) return;
  debug_state.name = name;
  debug_state.has_name = 1;
}

const char *sdb_tool_text() { return debug_state.has_tool ? debug_state.tool.c_str() : nullptr; }

void sdb_set_tool_number(int number) { debug_state.tool_number = number; }

uint32_t sdb_byte_count() { return debug_state.count; }

void sdb_reset() {
  // A run that ended while the streams took the writer gives it back.
  if (debug_state.switched) i3e_set_writer(debug_state.saved);
  release_streams();
  debug_state = SymbolicDebugState{};
}

void sdb_line_block_begin(const char *name) {
  with_output([&] {
    open_block(I3E_REC_BB6, name);
    if (debug_state.level >= 3) {
      Sink *s = stream(S_SCOPE);
      put_num(0, s);
      put_num(0, s);
      put_byte(0xD4, s);
      put_num(0, s);
      put_expr(location(), s);
    }
  });
}

void sdb_line_block_end() {
  with_output([] { end_block_records(); });
}

void sdb_line_record(uint32_t line) {
  with_output([&] { line_records(line); });
}

void sdb_line_file_begin(const char *name) {
  with_output([&] { file_records(name, {}); });
}

void sdb_line_file_end() {
  with_output([] { endf_records(); });
}
