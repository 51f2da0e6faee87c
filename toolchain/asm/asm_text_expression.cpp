// Text expressions: reader, value lists, conversion and list expansion.
#include "asm_text_expression.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "asm_access.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_keyword.h"
#include "asm_label.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_source.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

// The reader's state during one call.
struct Cursor {
  const char *text;           // the string being read
  int pos;                    // index of the next character
  int error_pos;              // index of the first error
  bool has_error;             // an error was recorded
  StrBuf *error_text;         // receives the first error's message, or null
  Scanner *scanner;           // cuts the tokens
  TextRefillCallback refill;  // supplies more text
  void *refill_arg;           // its argument
  bool newline_blank;         // line feeds count as white space
  int start;                  // start index of the token cut last
  const char *error_msg;      // the first error's message, or null
  // The last token cut, kept so that the same token is not cut again at the
  // same place: a chain of operators and the conditional operator both look
  // at the token after an operand. Only tokens without owned parts are kept.
  bool peeked;            // the fields below hold a token
  const char *peek_text;  // text at which it was cut
  int peek_pos;           // index at which it was cut
  uint32_t peek_flags;    // scanner flags then
  int peek_last;          // the scanner's last token code before the cut
  Token peek_token;       // the token (no value, no text)
  int peek_start;         // its start index
  int peek_end;           // the index after it
  // A token was cut that is no number, operator or punctuation (a name, keyword, string,
  // the location...): the reading depends on more than the text and the scanner's settings.
  bool named;
};

constexpr TextExpressionOperator kBinary[] = {
    {TK_OROR, EXPR_OP_LOR, 1, TEXT_ASSOCIATES_LEFT},
    {TK_ANDAND, EXPR_OP_LAND, 2, TEXT_ASSOCIATES_LEFT},
    {'|', EXPR_OP_OR, 3, TEXT_ASSOCIATES_LEFT},
    {'^', EXPR_OP_XOR, 4, TEXT_ASSOCIATES_LEFT},
    {'&', EXPR_OP_AND, 5, TEXT_ASSOCIATES_LEFT},
    {TK_EQ, EXPR_OP_EQ, 6, TEXT_ASSOCIATES_LEFT},
    {TK_NE, EXPR_OP_NE, 6, TEXT_ASSOCIATES_LEFT},
    {TK_LE, EXPR_OP_LE, 7, TEXT_ASSOCIATES_LEFT},
    {TK_GE, EXPR_OP_GE, 7, TEXT_ASSOCIATES_LEFT},
    {'<', EXPR_OP_LT, 7, TEXT_ASSOCIATES_LEFT},
    {'>', EXPR_OP_GT, 7, TEXT_ASSOCIATES_LEFT},
    {TK_SHL, EXPR_OP_SHL, 9, TEXT_ASSOCIATES_LEFT},
    {TK_SHR, EXPR_OP_SHR, 9, TEXT_ASSOCIATES_LEFT},
    {'-', EXPR_OP_SUB, 10, TEXT_ASSOCIATES_LEFT},
    {'+', EXPR_OP_ADD, 10, TEXT_ASSOCIATES_LEFT},
    {'*', EXPR_OP_MUL, 11, TEXT_ASSOCIATES_LEFT},
    {'/', EXPR_OP_DIV, 11, TEXT_ASSOCIATES_LEFT},
    {'%', EXPR_OP_MOD, 11, TEXT_ASSOCIATES_LEFT},
};
constexpr TextExpressionOperator kUnary[] = {
    {'!', EXPR_OP_LNOT, 20, TEXT_ASSOCIATES_NEVER},
    {'~', EXPR_OP_NOT, 20, TEXT_ASSOCIATES_NEVER},
    {'+', EXPR_OP_PLUS, 20, TEXT_ASSOCIATES_NEVER},
    {'-', EXPR_OP_NEG, 20, TEXT_ASSOCIATES_NEVER},
};

template <size_t N>
const TextExpressionOperator *find_op(const TextExpressionOperator (&table)[N], int token) {
  for (const TextExpressionOperator &op : table)
    if (op.token == token) return &op;
  return nullptr;
}

// Every operator token code is below this (characters and the TK_ operators).
constexpr int kOpCodeLimit = 288;

constexpr bool codes_below_limit() {
  for (const TextExpressionOperator &op : kBinary)
    if (op.token < 0 || op.token >= kOpCodeLimit) return false;
  return true;
}
static_assert(codes_below_limit(), "a binary operator's token code is outside the table");

// The binary operator of a token, or null: a table by code instead of a walk
// of kBinary after every operand.
const TextExpressionOperator *find_binary(int token) {
  struct Index {
    const TextExpressionOperator *by_code[kOpCodeLimit] = {};
    Index() {
      for (const TextExpressionOperator &op : kBinary)
        if (!by_code[op.token]) by_code[op.token] = &op;  // the first row wins, as in find_op
    }
  };
  static const Index index;
  return token >= 0 && token < kOpCodeLimit ? index.by_code[token] : nullptr;
}

void set_error(Cursor *c, int pos, const char *text) {
  if (c->has_error) return;
  c->has_error = true;
  c->error_pos = pos;
  c->error_msg = text;
  if (c->error_text) strbuf_set_cstr(c->error_text, text);
}

// A cursor over text.
Cursor make_cursor(const char *text, StrBuf *error_text, Scanner *scanner,
                   TextRefillCallback refill, void *refill_arg) {
  Cursor c{};
  c.text = text ? text : "";
  c.error_text = error_text;
  c.scanner = scanner;
  c.refill = refill;
  c.refill_arg = refill_arg;
  c.newline_blank = (scanner->flags & SCAN_TEXT_BLANKS) != 0;
  return c;
}

bool is_white(char ch, bool newline) {
  return ch == ' ' || ch == '\t' || ch == '\f' || (newline && (ch == '\r' || ch == '\n'));
}

// Index of the first character at or after c->pos that is no white space
// (refilling at the end of the text when line feeds count as blanks).
int skip_white(Cursor *c) {
  if (!c->newline_blank) return c->pos;
  for (;;) {
    int p = c->pos;
    while (is_white(c->text[p], true)) ++p;
    if (c->text[p] || !c->refill) return p;
    const char *more = c->refill(c->refill_arg);
    if (!more) return p;
    c->text = more;
    c->pos = 0;
  }
}

// Cuts the next token without consuming it (see peek_token).
int peek_token_once(Cursor *c, Token *t) {
  Scanner *s = c->scanner;
  // The scanner's last token matters only to a token that begins with '%'.
  if (c->peeked && c->peek_text == c->text && c->peek_pos == c->pos && c->peek_flags == s->flags &&
      (c->peek_last == s->last_token || c->text[c->peek_start] != '%')) {
    token_clear(t);
    *t = c->peek_token;
    s->last_token = t->code;
    c->start = c->peek_start;
    return c->peek_end;
  }
  const char *key_text = c->text;
  int key_pos = c->pos;
  uint32_t key_flags = s->flags;
  int key_last = s->last_token;
  for (;;) {
    int p = skip_white(c);
    int n = scan_token(c->scanner, t, c->text + p);
    if (t->code == TK_EOF && c->refill && !c->text[p]) {
      const char *more = c->refill(c->refill_arg);
      if (more) {
        c->text = more;
        c->pos = 0;
        continue;
      }
    }
    c->start = p + (t->column >= 0 ? t->column : 0);
    int end = c->start + n;
    // Kept when cutting it again would give the same token with no other effect:
    // no refill, no owned parts, no message, no substitution marker passed.
    c->peeked = false;
    bool marker = false;
    for (int i = p; i < c->start; ++i) marker = marker || c->text[i] == '\x01';
    if (!c->refill && c->text == key_text && !t->value && !t->text && t->code != TK_IGNORED &&
        !marker) {
      c->peeked = true;
      c->peek_text = key_text;
      c->peek_pos = key_pos;
      c->peek_flags = key_flags;
      c->peek_last = key_last;
      c->peek_token = *t;
      c->peek_start = c->start;
      c->peek_end = end;
    }
    return end;
  }
}

// Whether a token is a number, an operator, a punctuation character or the end: its
// reading follows from its text and the scanner's settings alone.
bool number_material(const Token *t) {
  if (t->keyword || t->text || t->macro) return false;
  int code = t->code;
  if (code < TK_EOF) return true;
  return code == TK_EOF || code == TK_INTEGER || code == TK_REAL || code == TK_LONGREAL ||
         (code >= TK_EQ && code <= TK_SHR_ASSIGN);
}

// Cuts the next token without consuming it; returns the index after it and
// leaves the token's start in c->start.
int peek_token(Cursor *c, Token *t) {
  int end = peek_token_once(c, t);
  if (!number_material(t)) c->named = true;
  return end;
}

// Start index of the token that peek_token cut last.
int token_start(const Cursor *c, const Token *) { return c->start; }

// True when the raw text (after blanks) begins with word; the index after it in *after.
bool raw_match(Cursor *c, const char *word, int *after) {
  int p = skip_white(c);
  while (is_white(c->text[p], false)) ++p;
  size_t n = std::strlen(word);
  if (std::strncmp(c->text + p, word, n) != 0) return false;
  *after = p + static_cast<int>(n);
  return true;
}

// Freed nodes are kept for reuse (an operand's tree lives only while it is
// converted); at most kNodePoolSize of them.
constexpr int kNodePoolSize = 64;
TextExprNode *g_node_pool[kNodePoolSize];
int g_node_pool_count = 0;

TextExprNode *new_node(int kind, int pos) {
  TextExprNode *n;
  if (g_node_pool_count > 0) {
    n = g_node_pool[--g_node_pool_count];
    *n = TextExprNode{};
  } else {
    n = new TextExprNode();
  }
  n->kind = kind;
  n->pos = pos;
  return n;
}

void release_node(TextExprNode *n) {
  if (g_node_pool_count < kNodePoolSize)
    g_node_pool[g_node_pool_count++] = n;
  else
    delete n;
}

Token *take_token(Token *t) {
  Token *copy = token_new();
  *copy = *t;
  t->value = nullptr;
  t->text = nullptr;
  return copy;
}

TextExprNode *expression(Cursor *c);
TextExprNode *unary(Cursor *c);

// The message of a token that begins no operand.
constexpr const char *kReservedWord = "illegal operand (probably reserved keyword)";

// Whether a token of the code can begin an operand (else unary stops at it).
bool begins_operand(int code) {
  switch (code) {
    case '(':
    case '$':
    case '*':
    case TK_FUNCTION:
    case TK_IDENT:
    case TK_NUMLABEL:
    case TK_REAL:
    case TK_LONGREAL:
    case TK_INTEGER:
    case TK_STRING:
    case TK_DECLARED:
    case '!':
    case '~':
    case '+':
    case '-':
      return true;
    default:
      return false;
  }
}

// A token on the stack for the reader's look-ahead; its owned parts are freed with it.
struct TokenHolder {
  Token slot{TK_EOF, nullptr, nullptr, nullptr, nullptr, -1};
  Token *t = &slot;
  TokenHolder() = default;
  TokenHolder(const TokenHolder &) = delete;
  TokenHolder &operator=(const TokenHolder &) = delete;
  ~TokenHolder() { token_clear(&slot); }
};

// Takes the next token when it has the code.
bool expect_char(Cursor *c, int code) {
  TokenHolder tok;
  int after = peek_token(c, tok.t);
  if (tok.t->code != code) return false;
  c->pos = after;
  return true;
}

// Takes the next token when it has the code; else reports the error at its start.
bool expect_or_report(Cursor *c, int code, const char *error) {
  TokenHolder tok;
  int after = peek_token(c, tok.t);
  if (tok.t->code != code) {
    set_error(c, token_start(c, tok.t), error);
    return false;
  }
  c->pos = after;
  return true;
}

TextExprNode *function_call(Cursor *c, Token *fn, int start, int after) {
  int code = fn->keyword ? static_cast<int>(fn->keyword->code) : 0;
  c->pos = after;
  TextExprNode *call = new_node(TEXPR_CALL, start);
  call->code = code;
  if (!expect_or_report(c, '(', "expected a parameter list after a function call")) return call;
  call->args = new std::vector<TextExprNode *>();
  TokenHolder tok;
  int next;
  if (code == EXPR_FN_MAC || code == EXPR_FN_DEF) {  // @MAC and @DEF take one token as it is
    next = peek_token(c, tok.t);
    if (tok.t->code != ')' && tok.t->code != TK_EOF) {
      call->token = take_token(tok.t);
      c->pos = next;
    }
  } else {
    next = peek_token(c, tok.t);
    if (tok.t->code != ')') {
      for (;;) {
        TextExprNode *arg = expression(c);
        if (!arg) break;
        call->args->push_back(arg);
        next = peek_token(c, tok.t);
        if (tok.t->code != ',') break;
        c->pos = next;
      }
    }
  }
  next = peek_token(c, tok.t);
  if (tok.t->code == ')')
    c->pos = next;
  else
    set_error(c, token_start(c, tok.t), "inserted a ')' at the end of the parameter list");
  return call;
}

TextExprNode *unary(Cursor *c) {
  int start_pos = c->pos;
  TokenHolder tok;
  int after = peek_token(c, tok.t);
  int start = token_start(c, tok.t);
  Token *t = tok.t;
  switch (t->code) {
    case '(': {
      c->pos = after;
      TextExprNode *inner = expression(c);
      int close = peek_token(c, t);
      if (!inner || t->code != ')') {
        set_error(c, token_start(c, t), "expected a ')'");
        textexpr_free(inner);
        c->pos = start_pos;
        return nullptr;
      }
      c->pos = close;
      TextExprNode *n = new_node(TEXPR_PAREN, start);
      n->left = inner;
      return n;
    }
    case '$':
    case '*': {
      c->named = true;
      char loc = target() ? target()->names.location_char : 0;
      if (loc == 0 || loc == t->code) {
        c->pos = after;
        TextExprNode *n = new_node(TEXPR_OPERAND, start);
        n->token = take_token(t);
        return n;
      }
      set_error(c, start, t->code == '$' ? "unexpected '$'" : "unexpected '*'");
      return nullptr;
    }
    case TK_FUNCTION:
      return function_call(c, t, start, after);
    case TK_IDENT:
    case TK_NUMLABEL:
    case TK_REAL:
    case TK_LONGREAL:
    case TK_INTEGER:
    case TK_DECLARED: {
      c->pos = after;
      TextExprNode *n = new_node(TEXPR_OPERAND, start);
      n->token = take_token(t);
      return n;
    }
    case TK_STRING: {
      c->pos = after;
      TextExprNode *n = new_node(TEXPR_OPERAND, start);
      n->token = take_token(t);
      // Adjacent strings are joined.
      for (;;) {
        int next = peek_token(c, t);
        if (t->code != TK_STRING) break;
        strbuf_append(expr_string_text(n->token->value), expr_string_text(t->value));
        c->pos = next;
      }
      return n;
    }
    default:
      break;
  }
  if (const TextExpressionOperator *op = find_op(kUnary, t->code)) {
    c->pos = after;
    TextExprNode *operand = unary(c);
    if (!operand) {
      c->pos = start_pos;
      return nullptr;
    }
    TextExprNode *n;
    if (op->token == '+') {
      n = new_node(TEXPR_PAREN, start);
    } else {
      n = new_node(TEXPR_OP, start);
      n->op = *op;
    }
    n->left = operand;
    return n;
  }
  set_error(c, start, kReservedWord);
  return nullptr;
}

TextExprNode *chain(Cursor *c) {
  TextExprNode *root = unary(c);
  if (!root) return nullptr;
  TokenHolder tok;
  for (;;) {
    int save = c->pos;
    int after = peek_token(c, tok.t);
    const TextExpressionOperator *op = find_binary(tok.t->code);
    if (!op) break;
    c->pos = after;
    TextExprNode *right = unary(c);
    if (!right) {
      c->pos = save;
      break;
    }
    TextExprNode **at = &root;
    while ((*at)->kind == TEXPR_OP && (*at)->op.assoc == TEXT_ASSOCIATES_LEFT &&
           (*at)->op.precedence < op->precedence)
      at = &(*at)->right;
    TextExprNode *n = new_node(TEXPR_OP, right->pos);
    n->op = *op;
    n->left = *at;
    n->right = right;
    *at = n;
  }
  return root;
}

TextExprNode *expression(Cursor *c) {
  TextExprNode *cond = chain(c);
  if (!cond) return nullptr;
  int save = c->pos;
  TokenHolder tok;
  int after = peek_token(c, tok.t);
  if (tok.t->code != '?') return cond;
  c->pos = after;
  TextExprNode *then_part = expression(c);
  if (then_part) {
    after = peek_token(c, tok.t);
    if (tok.t->code == ':') {
      c->pos = after;
      if (TextExprNode *else_part = expression(c)) {
        TextExprNode *n = new_node(TEXPR_COND, cond->pos);
        n->left = cond;
        n->right = then_part;
        n->third = else_part;
        return n;
      }
    }
  }
  textexpr_free(then_part);
  c->pos = save;
  return cond;
}

TextExprList *value_list(Cursor *c);

// True when the next token can begin an operand.
bool operand_follows(Cursor *c) {
  TokenHolder tok;
  peek_token(c, tok.t);
  return begins_operand(tok.t->code);
}

// An expression after a separator of a value list, or the list's own error.
TextExprNode *list_expression(Cursor *c, const char *missing) {
  if (!operand_follows(c)) {
    set_error(c, c->pos, missing);
    return nullptr;
  }
  TextExprNode *e = expression(c);
  if (!e) set_error(c, c->pos, missing);
  return e;
}

TextExprList *value_list(Cursor *c) {
  TextExprList *list = new TextExprList();
  if (!expect_or_report(c, '{', "expected a '}'")) return list;
  TokenHolder tok;
  int after;
  list->kind = TEXT_LIST_ENUMERATION;
  if (expect_char(c, '}')) return list;
  TextExprNode *first = expression(c);
  int dots;
  if (first && raw_match(c, "..", &dots)) {
    c->pos = dots;
    list->kind = TEXT_LIST_RANGE;
    list->first = first;
    list->last = list_expression(c, "missing expression after '..'");
    if (!expect_char(c, '}')) set_error(c, c->pos, "expected a '}'");
    return list;
  }
  if (first && expect_char(c, '\\')) {
    list->kind = TEXT_LIST_COMPREHENSION;
    list->expr = first;
    for (;;) {
      int at = c->pos;
      after = peek_token(c, tok.t);
      if (tok.t->code != TK_IDENT) {
        if (list->pairs.empty())
          set_error(c, at, "expected at least one identifier/value pair after the '|'");
        break;
      }
      c->pos = after;
      StrBuf *name = strbuf_dup(tok.t->text);
      int arrow;
      if (!raw_match(c, "<-", &arrow)) {
        set_error(c, c->pos, "expected '<- {}' after identifier");
        strbuf_free(name);
        break;
      }
      c->pos = arrow;
      int before = c->pos;
      after = peek_token(c, tok.t);
      if (tok.t->code != '{') {
        set_error(c, before, "expected value list after '<-'");
        strbuf_free(name);
        break;
      }
      list->pairs.emplace_back(name, value_list(c));
      if (!expect_char(c, ',')) break;
    }
    if (!expect_char(c, '}')) set_error(c, c->pos, "expected a '}'");
    return list;
  }
  if (first) list->items.push_back(first);
  bool range_second = false;
  while (first && expect_char(c, ',')) {
    TextExprNode *e = list_expression(c, "missing expression after ','");
    if (!e) break;
    if (list->items.size() == 1 && raw_match(c, "..", &dots)) {
      c->pos = dots;
      list->kind = TEXT_LIST_RANGE;
      list->first = list->items[0];
      list->items.clear();
      list->second = e;
      list->last = list_expression(c, "missing expression after '..'");
      range_second = true;
      break;
    }
    list->items.push_back(e);
  }
  (void)range_second;
  if (!expect_char(c, '}')) set_error(c, c->pos, "expected a '}'");
  return list;
}

// ---- Conversion ----

void push_tree(const TextExprNode *n, TextIdentifierCallback fn, void *arg);

void push_operand(const Token *t, TextIdentifierCallback fn, void *arg) {
  switch (t->code) {
    case TK_IDENT:
    case TK_NUMLABEL: {
      std::string name =
          t->text ? std::string(t->text->start, static_cast<size_t>(strbuf_length(t->text)))
                  : std::string();
      EXPR_N *e = fn ? fn(name.c_str(), arg) : nullptr;
      if (e)
        i3e_push_expr(e);
      else
        i3e_push_i32(0);
      return;
    }
    case TK_REAL:
    case TK_LONGREAL:
    case TK_INTEGER:
    case TK_STRING:
      if (t->value)
        i3e_push_copy(t->value);
      else
        i3e_push_i32(0);
      return;
    case TK_DECLARED:
      if (t->keyword && t->keyword->handler) {
        EXPR_N *e = t->keyword->handler(t->keyword);
        if (e) {
          i3e_push_expr(e);
          return;
        }
      }
      i3e_push_i32(0);
      return;
    case '*':
    case '$':
      stmt_push_location();
      return;
    default:
      i3e_push_i32(0);
      return;
  }
}

void push_tree(const TextExprNode *n, TextIdentifierCallback fn, void *arg) {
  switch (n->kind) {
    case TEXPR_OP: {
      int count = 0;
      if (n->left) {
        push_tree(n->left, fn, arg);
        ++count;
      }
      if (n->right) {
        push_tree(n->right, fn, arg);
        ++count;
      }
      i3e_apply_function(n->op.node, count);
      return;
    }
    case TEXPR_PAREN:
      push_tree(n->left, fn, arg);
      return;
    case TEXPR_OPERAND:
      push_operand(n->token, fn, arg);
      return;
    case TEXPR_COND:
      push_tree(n->left, fn, arg);
      i3e_apply_function(EXPR_IF, 1);
      push_tree(n->right, fn, arg);
      i3e_apply_function(EXPR_ELSE, 1);
      push_tree(n->third, fn, arg);
      i3e_apply_function(EXPR_COND, 3);
      return;
    case TEXPR_CALL: {
      // Without a parameter list @MAC and @DEF count no arguments like any call.
      if (n->code == EXPR_FN_MAC && n->args) {
        stmt_mac_argument(n->token);
        return;
      }
      if (n->code == EXPR_FN_DEF && n->args) {
        stmt_def_argument(n->token);
        return;
      }
      int count = 0;
      if (n->args)
        for (const TextExprNode *a : *n->args) {
          push_tree(a, fn, arg);
          ++count;
        }
      stmt_call_function(n->code, count);
      return;
    }
    default:
      i3e_push_i32(0);
      return;
  }
}

// ---- List evaluation ----

// Evaluates in place; true when the result is a number, with its value.
bool number_of(EXPR_N *e, int64_t *v) {
  if (!e) return false;
  expr_evaluate(e);
  if (!i3e_kind_is_value(e->kind)) return false;
  *v = static_cast<int64_t>(i3e_num_get(e));
  return true;
}

EXPR_N *number_node(int64_t v) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_set(n, static_cast<uint64_t>(v));
  return n;
}

EXPR_N *convert(const TextExprNode *n, TextIdentifierCallback fn, void *arg) {
  if (!n) return expr_new_number(0);
  EXPR_N *e = textexpr_to_expr(n, fn, arg);
  expr_evaluate(e);
  return e;
}

void say(StrBuf *error_text, const char *text) {
  if (error_text) strbuf_set_cstr(error_text, text);
}

// Comprehension identifiers: a pair's i-th value, else the caller's function.
struct PairScope {
  const std::vector<std::pair<std::string, std::vector<EXPR_N *>>> *values;
  size_t index;
  TextIdentifierCallback outer;
  void *outer_arg;
};

EXPR_N *pair_ident(const char *name, void *arg) {
  auto *scope = static_cast<PairScope *>(arg);
  const EXPR_N *found = nullptr;
  bool named = false;
  for (const auto &p : *scope->values) {
    if (p.first == name) {
      named = true;
      found = scope->index < p.second.size() ? p.second[scope->index] : nullptr;
    }
  }
  if (named) return found ? i3e_expr_copy(found) : expr_new_number(0);
  return scope->outer ? scope->outer(name, scope->outer_arg) : nullptr;
}

}  // namespace

namespace {

// Reads an expression with the cursor (textexpr_eval without the message buffer).
TextExprNode *eval_cursor(Cursor *c, int *end, int *error_pos) {
  Scanner *scanner = c->scanner;
  scanner->flags ^= SCAN_NO_SKIP;
  TextExprNode *tree = expression(c);
  scanner->flags ^= SCAN_NO_SKIP;
  if (end) *end = c->pos;
  if (error_pos) *error_pos = c->has_error ? c->error_pos : 0;
  return tree;
}

}  // namespace

TextExprNode *textexpr_eval(const char *text, int *end, int *error_pos, StrBuf *error_text,
                            Scanner *scanner, TextRefillCallback refill, void *refill_arg) {
  if (error_text) strbuf_clear(error_text);
  Cursor c = make_cursor(text, error_text, scanner, refill, refill_arg);
  return eval_cursor(&c, end, error_pos);
}

TextExprList *textexpr_list_parse(const char *text, int *end, int *error_pos, StrBuf *error_text,
                                  Scanner *scanner, TextRefillCallback refill, void *refill_arg) {
  if (error_text) strbuf_clear(error_text);
  Cursor c = make_cursor(text, error_text, scanner, refill, refill_arg);
  TextExprList *list = value_list(&c);
  if (end) *end = c.pos;
  if (error_pos) *error_pos = c.has_error ? c.error_pos : 0;
  return list;
}

EXPR_N *textexpr_to_expr(const TextExprNode *tree, TextIdentifierCallback ident_fn, void *arg) {
  if (!tree) return expr_new_number(0);
  int depth = i3e_stack_depth();
  push_tree(tree, ident_fn, arg);
  EXPR_N *e = i3e_stack_depth() > depth ? i3e_pop() : expr_new_number(0);
  while (i3e_stack_depth() > depth) i3e_expr_free(i3e_pop());
  return e;
}

std::vector<EXPR_N *> textexpr_list_eval(const TextExprList *list, StrBuf *error_text,
                                         TextIdentifierCallback ident_fn, void *arg) {
  std::vector<EXPR_N *> out;
  if (!list) return out;
  switch (list->kind) {
    case TEXT_LIST_ENUMERATION:
      for (const TextExprNode *n : list->items) out.push_back(convert(n, ident_fn, arg));
      break;
    case TEXT_LIST_RANGE: {
      if (!list->first) {
        say(error_text, "no start value for list comprehension");
        break;
      }
      if (!list->last) {
        say(error_text, "no end value for list comprehension");
        break;
      }
      EXPR_N *f = convert(list->first, ident_fn, arg);
      out.push_back(f);
      EXPR_N *l = convert(list->last, ident_fn, arg);
      int64_t fv = 0, lv = 0, sv = 0;
      bool fok = number_of(f, &fv);
      bool lok = number_of(l, &lv);
      i3e_expr_free(l);
      if (!fok) say(error_text, "can not evaluate start value in list comprehension");
      if (!lok) say(error_text, "can not evaluate end value in list comprehension");
      int64_t step, value;
      bool up;
      if (!list->second) {
        if (!fok || !lok) {
          say(error_text, "can not evaluate start or end value");
          break;
        }
        up = fv < lv;
        step = up ? 1 : -1;
        value = fv;
      } else {
        EXPR_N *s = convert(list->second, ident_fn, arg);
        out.push_back(s);
        bool sok = number_of(s, &sv);
        if (!sok) say(error_text, "can not evaluate second value in list comprehension");
        if (!fok || !lok || !sok || !((sv > fv && sv <= lv) || (sv < fv && sv >= lv))) {
          say(error_text, "end expression cannot be reached");
          break;
        }
        up = fv < sv;
        step = sv - fv;
        value = sv;
      }
      for (;;) {
        value += step;
        if (up ? value > lv : value < lv) break;
        if (out.size() >= static_cast<size_t>(TEXPR_MAX_VALUES)) {
          say(error_text, "list expansion exceeds 100000 elements");
          break;
        }
        out.push_back(number_node(value));
      }
      break;
    }
    case TEXT_LIST_COMPREHENSION: {
      std::vector<std::pair<std::string, std::vector<EXPR_N *>>> values;
      size_t n = 0;
      bool any = false;
      for (const auto &p : list->pairs) {
        std::string name(p.first->start, static_cast<size_t>(strbuf_length(p.first)));
        values.emplace_back(name, textexpr_list_eval(p.second, error_text, ident_fn, arg));
        size_t len = values.back().second.size();
        if (len == 0) continue;
        n = any ? std::min(n, len) : len;
        any = true;
      }
      for (size_t i = 0; i < n; ++i) {
        PairScope scope{&values, i, ident_fn, arg};
        out.push_back(convert(list->expr, pair_ident, &scope));
      }
      for (auto &v : values)
        for (EXPR_N *e : v.second) i3e_expr_free(e);
      break;
    }
    default:
      break;
  }
  return out;
}

void textexpr_free(TextExprNode *tree) {
  if (!tree) return;
  textexpr_free(tree->left);
  textexpr_free(tree->right);
  textexpr_free(tree->third);
  token_free(tree->token);
  if (tree->args) {
    for (TextExprNode *a : *tree->args) textexpr_free(a);
    delete tree->args;
  }
  release_node(tree);
}

void textexpr_list_free(TextExprList *list) {
  if (!list) return;
  for (TextExprNode *n : list->items) textexpr_free(n);
  textexpr_free(list->first);
  textexpr_free(list->second);
  textexpr_free(list->last);
  textexpr_free(list->expr);
  for (auto &p : list->pairs) {
    strbuf_free(p.first);
    textexpr_list_free(p.second);
  }
  delete list;
}

namespace {

struct OperandScope {
  int section;
  int line;
};

// An identifier of an operand: a reference to its symbol.
EXPR_N *operand_ident(const char *name, void *arg) {
  auto *scope = static_cast<OperandScope *>(arg);
  int def_scope = target() ? target()->symbols.default_scope_global : 0;
  SymbolRecord *rec = sym_reference(name, scope->section, def_scope, scope->line);
  if (!rec) return nullptr;
  i3e_push_mufom(&rec->m);
  return i3e_pop();
}

// Operands made of numbers and operators alone (most immediates and addresses) give the
// same tree, length and scanner state whenever their text and the scanner's settings are
// the same: each is read once and its tree lent (or copied) afterwards.
struct NumberReading {
  EXPR_N *expr;    // the tree (kept; lent to callers that take it so, else copied)
  int length;      // the operand's length
  int last_token;  // the scanner's last token code after the reading
};

// Operand texts longer than this are read each time.
constexpr size_t kNumberTextMax = 48;
// Readings kept at most (later ones are read each time).
constexpr size_t kNumberReadingsMax = 4096;

struct ReadingKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

std::unordered_map<std::string, NumberReading, ReadingKeyHash, std::equal_to<>> g_number_readings;

// The key of a reading: the text to its end and the scanner settings the reading depends
// on (its flags, radix and last token).
struct ReadingKey {
  // The key, then zeros to the end of its last word of 8 bytes (reading_hash).
  char bytes[kNumberTextMax + 3 * sizeof(int32_t) + 8];
  size_t size;
  std::string_view view() const { return std::string_view(bytes, size); }
};

// Makes the key of a reading; false for a text that is not kept (too long, or holding the
// end mark of substituted text, which changes the scanner's state).
bool make_reading_key(const char *text, const Scanner *s, ReadingKey *key) {
  size_t n = 0;
  for (; text[n] != 0; ++n) {
    if (text[n] == '\x01' || n == kNumberTextMax) return false;
    key->bytes[n] = text[n];
  }
  const int32_t settings[3] = {int32_t(s->flags), scanner_radix(s), s->last_token};
  std::memcpy(key->bytes + n, settings, sizeof settings);
  key->size = n + sizeof settings;
  std::memset(key->bytes + key->size, 0, 8);
  return true;
}

// The readings found last by the slots of a small table in front of the map, each slot
// picked by a hash of the key made a word at a time: a program's operands repeat a few
// texts, found there without the map's hashing of the key.
struct RecentReading {
  uint64_t hash = 0;
  const std::string *key = nullptr;  // the map's key (its nodes stay where they are)
  const NumberReading *reading = nullptr;
};
constexpr size_t kRecentReadings = 64;
RecentReading g_recent_readings[kRecentReadings];

uint64_t reading_hash(const ReadingKey &key) {
  uint64_t h = key.size;
  for (size_t i = 0; i < key.size; i += 8) {
    uint64_t word;
    std::memcpy(&word, key.bytes + i, 8);
    h = (h ^ word) * 0x9E3779B97F4A7C15u;
    h ^= h >> 29;
  }
  return h;
}

// The kept reading of a key, or null.
const NumberReading *find_reading(const ReadingKey &key) {
  uint64_t hash = reading_hash(key);
  RecentReading &recent = g_recent_readings[hash % kRecentReadings];
  if (recent.reading != nullptr && recent.hash == hash && *recent.key == key.view())
    return recent.reading;
  auto kept = g_number_readings.find(key.view());
  if (kept == g_number_readings.end()) return nullptr;
  recent = {hash, &kept->first, &kept->second};
  return &kept->second;
}

// The tree of one operand token: a name through operand_ident.
EXPR_N *token_tree(const Token *t, OperandScope *scope) {
  int depth = i3e_stack_depth();
  push_operand(t, operand_ident, scope);
  EXPR_N *e = i3e_stack_depth() > depth ? i3e_pop() : expr_new_number(0);
  while (i3e_stack_depth() > depth) i3e_expr_free(i3e_pop());
  return e;
}

// Messages of a list so far (a reading that adds one is not kept).
int messages_of(const DiagList *diag) { return diag ? diag->errors + diag->warnings : 0; }

// Cuts the token at text that follows an operand, as the reader's look-ahead does. At the
// end of the text the scanner gives the end token and changes nothing of its own (not even
// its last token): that token is made here without it.
void cut_following(Scanner *s, Token *t, const char *text) {
  if (*text != 0) {
    scan_token(s, t, text);
    return;
  }
  token_clear(t);
  t->code = TK_EOF;
  t->column = 0;
}

// Characters that end an operand with no effect on the scanner when cut.
bool ends_operand(char c) { return c == 0 || c == '\n' || c == ',' || c == ']' || c == ')'; }

// What lone_operand found.
enum LoneOperand {
  LONE_NONE,        // another operand: the reader reads it
  LONE_NAME,        // one name followed by the end of the operand
  LONE_KEYWORD,     // a keyword that begins no operand: no expression
  LONE_NAME_FIRST,  // a name followed by more: its token kept, the scanner as it was
};

// An operand that is one name followed by its end, or that begins with a keyword which
// begins no operand (a register or condition), cut with at most two calls of the scanner
// and no tree of the reader. For a name: its token in *name, its length in *length and the
// scanner's last token as the reader leaves it. For a keyword: the reader's message at
// *error_pos. LONE_NONE leaves the scanner as it was; so does LONE_NAME_FIRST, with the
// name's token in *name and the index after it in *length.
LoneOperand lone_operand(Cursor *c, Token *name, int *length, int *error_pos) {
  Scanner *s = c->scanner;
  int p = skip_white(c);
  if (!s->ident_start[static_cast<unsigned char>(c->text[p])]) return LONE_NONE;
  int last = s->last_token;
  int n = scan_token(s, name, c->text + p);
  int start = p + (name->column >= 0 ? name->column : 0);
  if (name->code != TK_IDENT && name->keyword != nullptr && !name->value && !name->text &&
      !begins_operand(name->code)) {
    // The reader stops at it with its message, the keyword the scanner's last token.
    token_clear(name);
    *error_pos = start;
    return LONE_KEYWORD;
  }
  int after = start + n;
  int q = after;
  while (is_white(c->text[q], c->newline_blank)) ++q;
  if (name->code != TK_IDENT || !ends_operand(c->text[q])) {
    // Cutting a name reports nothing: the reader cuts it again as if it never had been.
    s->last_token = last;
    if (name->code == TK_IDENT) {
      *length = after;
      return LONE_NAME_FIRST;
    }
    token_clear(name);
    return LONE_NONE;
  }
  // What follows is cut as the reader cuts it (blanks and all); like the reader, leave
  // its code as the scanner's last token.
  c->pos = after;
  Token end{TK_EOF, nullptr, nullptr, nullptr, nullptr, -1};
  cut_following(s, &end, c->text + skip_white(c));
  s->last_token = end.code;
  token_clear(&end);
  *length = after;
  return LONE_NAME;
}

// A character of the runs that direct_reading takes: a letter, a digit or "_".
bool is_run_char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '_';
}

// Where a run of direct_reading that starts at p ends, -1 for none: a name (run characters
// not beginning with a digit) or a plain decimal number (digits, the first not 0, at most
// nine: no literal syntax reads such digits otherwise, and no reading of them reports).
int run_end(const char *text, int p) {
  int q = p;
  while (is_run_char(text[q])) ++q;
  if (q == p) return -1;
  if (text[p] < '0' || text[p] > '9') return q;
  if (text[p] == '0' || q - p > 9) return -1;
  for (int i = p; i < q; ++i)
    if (text[i] < '0' || text[i] > '9') return -1;
  return q;
}

// Token codes that unary takes as an operand node.
bool operand_code(int code) {
  return code == TK_IDENT || code == TK_NUMLABEL || code == TK_REAL || code == TK_LONGREAL ||
         code == TK_INTEGER || code == TK_DECLARED;
}

// The plain text of an operand that direct_reading takes: one run, or two runs joined by
// "+", "-" or "*" with no blank, then what ends the operand (as lone_operand finds it).
struct DirectText {
  int run1_end;  // the first run is [p, run1_end)
  int op_at;     // the operator's index, -1 for none
  int run2_end;  // the second run is [op_at + 1, run2_end)
  int last;      // the index after the last run
};

// Whether the text at p is plain in that way.
bool direct_text(const Cursor *c, int p, DirectText *out) {
  const char *text = c->text;
  out->run1_end = run_end(text, p);
  if (out->run1_end < 0) return false;
  out->op_at = -1;
  out->run2_end = -1;
  out->last = out->run1_end;
  char op = text[out->run1_end];
  if (op == '+' || op == '-' || op == '*') {
    out->op_at = out->run1_end;
    out->run2_end = run_end(text, out->op_at + 1);
    if (out->run2_end < 0) return false;
    out->last = out->run2_end;
  }
  int q = out->last;
  while (is_white(text[q], c->newline_blank)) ++q;
  return ends_operand(text[q]);
}

// Whether the second run of a plain text is a name: the reading cuts a name then.
bool second_run_is_name(const Cursor *c, const DirectText &d) {
  char ch = d.op_at >= 0 ? c->text[d.op_at + 1] : '0';
  return ch < '0' || ch > '9';
}

// Cuts the token at index at as the reader's look-ahead does; the index after it, or -1
// when it does not begin there. Notes a token that is no number material in c->named.
int cut_at(Cursor *c, int at, Token *t) {
  c->pos = at;
  int p = skip_white(c);
  int n = scan_token(c->scanner, t, c->text + p);
  int start = p + (t->column >= 0 ? t->column : 0);
  if (!number_material(t)) c->named = true;
  return start == at ? start + n : -1;
}

// What direct_reading read: the first run's token, and for two runs the operator and the
// second run's token.
struct DirectReading {
  TokenHolder first;
  TokenHolder second;
  const TextExpressionOperator *binary = nullptr;
};

// Reads an operand of plain text (see direct_text) as the reader reads it: the same
// scanner calls at the same places, the same operand tokens and operator, the cursor after
// the last run and the scanner's last token the code of what follows.  first: the first
// run's name, cut already by lone_operand (its token taken), or null for a number cut here.
// False when the tokens are not those the text promises (a keyword, a macro's name, a name
// the scanner cuts otherwise): the scanner's last token is then as it was, and nothing was
// reported (names, operators and plain numbers report nothing), for the reader to read it.
bool direct_reading(Cursor *c, int p, const DirectText &d, Token *first, DirectReading *out) {
  Scanner *s = c->scanner;
  const int last = s->last_token;
  const bool named = c->named;
  TokenHolder op, after;
  Token *t1 = out->first.t, *t2 = out->second.t;
  bool ok = true;
  if (first != nullptr) {
    *t1 = *first;
    first->value = nullptr;
    first->text = nullptr;
    s->last_token = t1->code;  // as the reader's cut of it leaves it
    c->named = true;
  } else {
    ok = cut_at(c, p, t1) == d.run1_end;
  }
  ok = ok && operand_code(t1->code);
  const TextExpressionOperator *binary = nullptr;
  if (ok && d.op_at >= 0) {
    ok = cut_at(c, d.op_at, op.t) == d.op_at + 1 && (binary = find_binary(op.t->code)) != nullptr;
    ok = ok && cut_at(c, d.op_at + 1, t2) == d.run2_end && operand_code(t2->code);
  }
  if (!ok) {
    s->last_token = last;
    c->named = named;
    c->pos = 0;
    return false;
  }
  // What follows is cut as the reader's look-ahead cuts it (blanks and all), and its code
  // stays the scanner's last token.
  c->pos = d.last;
  cut_following(s, after.t, c->text + skip_white(c));
  if (!number_material(after.t)) c->named = true;
  s->last_token = after.t->code;
  c->pos = d.last;
  out->binary = binary;
  return true;
}

// The tree of a direct reading: what converting the reader's nodes of it gives (an operand
// node of the first token, or an operator node over the operand nodes of both), made by
// the same calls without the nodes.
EXPR_N *direct_tree(const DirectReading &r, OperandScope *scope) {
  int depth = i3e_stack_depth();
  push_operand(r.first.t, operand_ident, scope);
  if (r.binary != nullptr) {
    push_operand(r.second.t, operand_ident, scope);
    i3e_apply_function(r.binary->node, 2);
  }
  EXPR_N *e = i3e_stack_depth() > depth ? i3e_pop() : expr_new_number(0);
  while (i3e_stack_depth() > depth) i3e_expr_free(i3e_pop());
  return e;
}

// The number nodes of plain decimal operands below kPlainNumbersMax, kept by value for
// the callers that take kept trees: lines of small numbers repeat, and a line whose
// readings are kept trees is kept whole (larger numbers are made for each reading, which
// keeps the run's memory from growing with the values a program names).
constexpr uint32_t kPlainNumbersMax = 4096;
struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
std::unique_ptr<EXPR_N *[], FreeDeleter> g_plain_numbers;

// Reads an operand that is one plain decimal number as the reader would read it: digits
// (after the reader's white space), the first not 0, at most nine, followed by no run
// character nor the operator of a second run, then by the operand's end (what
// lone_operand and direct_text take for one plain run).  The scanner cuts the number,
// whose literal reading takes exactly its digits and reports nothing, then what follows,
// whose code stays its last token; the tree is the number's node.  With lent given, a
// number below kPlainNumbersMax gives its kept node.  Null, with the scanner as it was,
// for any other operand, or when the literal reading takes other digits (a radix or
// literal syntax that reads them otherwise): the reader reads it then.
[[gnu::noinline]] EXPR_N *plain_number(Scanner *s, const char *text, bool newline_blank,
                                       int *length, bool *lent) {
  int p = 0;
  if (newline_blank)
    while (is_white(text[p], true)) ++p;
  if (text[p] < '1' || text[p] > '9' || s->ident_start[static_cast<unsigned char>(text[p])])
    return nullptr;
  int q = p + 1;
  while (q - p <= 9 && text[q] >= '0' && text[q] <= '9') ++q;
  const char next = text[q];
  if (q - p > 9 || is_run_char(next) || next == '+' || next == '-' || next == '*') return nullptr;
  int after = q;
  if (newline_blank)
    while (is_white(text[after], true)) ++after;
  if (!ends_operand(text[after]) || scanner_radix(s) < 10) return nullptr;
  uint8_t bytes[8];
  if (lit_read_plain_integer(&s->literals, text + p, bytes) != q - p) return nullptr;
  if (text[after] == 0) {
    s->last_token = TK_EOF;  // what cut_following gives at the end, without the scanner
  } else {
    s->flags ^= SCAN_NO_SKIP;  // as the reader cuts tokens
    TokenHolder following;
    cut_following(s, following.t, text + after);
    s->last_token = following.t->code;
    s->flags ^= SCAN_NO_SKIP;
  }
  *length = q;
  uint32_t value = 0;
  for (int i = 4; i < 8; ++i) value = value << 8 | bytes[i];
  if (lent == nullptr || value >= kPlainNumbersMax || (bytes[0] | bytes[1] | bytes[2] | bytes[3]))
    return scanner_integer_node(bytes);
  if (g_plain_numbers == nullptr) {
    g_plain_numbers.reset(static_cast<EXPR_N **>(std::calloc(kPlainNumbersMax, sizeof(EXPR_N *))));
    if (g_plain_numbers == nullptr) return scanner_integer_node(bytes);
  }
  EXPR_N *&kept = g_plain_numbers[value];
  if (kept == nullptr) kept = scanner_integer_node(bytes);
  *lent = true;
  return kept;
}

}  // namespace

EXPR_N *textexpr_parse_operand(const char *text, Scanner *scanner, int section, int line,
                               int *length, int *error_pos, std::string *error_text, bool *lent) {
  if (lent) *lent = false;
  Scanner *s = (asm_ctx && asm_ctx->second_scanner) ? asm_ctx->second_scanner : scanner;
  if (!s) {
    if (length) *length = 0;
    return nullptr;
  }
  if (error_pos) *error_pos = -1;
  if (error_text) error_text->clear();
  uint32_t saved = s->flags;
  int saved_radix = scanner_radix(s);
  // A blank ends the operand only where text after the operands (after a blank)
  // is accepted; elsewhere blanks inside an operand are skipped as in any expression.
  if (target() && target()->scanner.text_after_insn) scanner_set_text_blanks(s, 1);
  // Numbers follow the default radix of the statement's scanner (RADIX).
  bool radix_set = false;
  if (scanner && scanner != s) {
    int radix = scanner_radix(scanner);
    radix_set = radix != saved_radix;
    if (radix_set) scanner_set_radix(s, radix);
  }
  auto restore = [&] {
    s->flags = saved;
    if (radix_set) scanner_set_radix(s, saved_radix);
  };
  OperandScope scope{section, line};
  // The first error's message is one of the reader's constant texts: no buffer is needed.
  Cursor c = make_cursor(text, nullptr, s, nullptr, nullptr);
  Token name{TK_EOF, nullptr, nullptr, nullptr, nullptr, -1};
  int name_length = 0, keyword_at = 0;
  // A lone name or keyword is cut before the kept readings are looked up: neither is ever
  // kept (a name's tree refers to its symbol, a keyword gives no tree), and any other
  // operand leaves the scanner as it was.
  s->flags ^= SCAN_NO_SKIP;  // as the reader cuts tokens
  LoneOperand lone = lone_operand(&c, &name, &name_length, &keyword_at);
  s->flags ^= SCAN_NO_SKIP;
  if (lone == LONE_NAME) {
    restore();
    EXPR_N *e = token_tree(&name, &scope);
    token_clear(&name);
    if (length) *length = name_length;
    return e;
  }
  if (lone == LONE_KEYWORD) {
    restore();
    if (length) *length = 0;
    if (error_pos) *error_pos = keyword_at;
    if (error_text) error_text->assign(kReservedWord);
    return nullptr;
  }
  // An operand that is one plain decimal number (lone_operand left the scanner as it was).
  if (lone == LONE_NONE) {
    int number_length = 0;
    if (EXPR_N *e = plain_number(s, text, c.newline_blank, &number_length, lent)) {
      restore();
      if (length) *length = number_length;
      return e;
    }
  }
  // An operand of one or two plain runs ("IO_BASE+26", "912*SCALE", "47364") is read
  // directly, as the reader would read it.  One that cuts a name is never kept: no kept
  // reading is looked up for it.
  c.pos = 0;
  const int start = skip_white(&c);
  DirectText plain{};
  const bool direct = scanner_radix(s) >= 10 && direct_text(&c, start, &plain);
  const bool names = lone == LONE_NAME_FIRST || (direct && second_run_is_name(&c, plain));
  if (lone == LONE_NAME_FIRST && (!direct || name_length != plain.run1_end)) token_clear(&name);
  ReadingKey key;
  bool keyed = !names && make_reading_key(text, s, &key);
  if (keyed) {
    if (const NumberReading *kept = find_reading(key)) {
      s->last_token = kept->last_token;
      restore();
      if (length) *length = kept->length;
      if (lent) {
        *lent = true;
        return kept->expr;
      }
      return i3e_expr_copy(kept->expr);
    }
  }
  c.pos = 0;
  const int reported = messages_of(s->diag);
  int end = 0, epos = 0;
  DirectReading read;
  bool read_directly = false;
  if (direct && (lone != LONE_NAME_FIRST || name.code == TK_IDENT)) {
    s->flags ^= SCAN_NO_SKIP;  // as the reader cuts tokens
    read_directly =
        direct_reading(&c, start, plain, lone == LONE_NAME_FIRST ? &name : nullptr, &read);
    s->flags ^= SCAN_NO_SKIP;
    end = c.pos;
  }
  token_clear(&name);
  TextExprNode *tree = nullptr;
  if (!read_directly) {
    c.pos = 0;
    tree = eval_cursor(&c, &end, &epos);
  }
  int last_token = s->last_token;
  restore();
  EXPR_N *e = read_directly ? direct_tree(read, &scope)
              : tree        ? textexpr_to_expr(tree, operand_ident, &scope)
                            : nullptr;
  if (length) *length = e != nullptr ? end : 0;
  textexpr_free(tree);
  bool has_message = c.error_msg && *c.error_msg;
  if (has_message) {
    if (error_pos) *error_pos = epos;
    if (error_text) error_text->assign(c.error_msg);
  }
  if (keyed && e && !c.named && !has_message && end > 0 && messages_of(s->diag) == reported &&
      g_number_readings.size() < kNumberReadingsMax) {
    g_number_readings.emplace(std::string(key.view()),
                              NumberReading{lent ? e : i3e_expr_copy(e), end, last_token});
    if (lent) *lent = true;
  }
  return e;
}

OperandReadingSettings textexpr_reading_settings(Scanner *scanner) {
  Scanner *s = (asm_ctx && asm_ctx->second_scanner) ? asm_ctx->second_scanner : scanner;
  if (!s) return OperandReadingSettings{nullptr, 0, 0, 0};
  int radix = scanner && scanner != s ? scanner_radix(scanner) : scanner_radix(s);
  return OperandReadingSettings{s, int32_t(s->flags), radix, s->last_token};
}

void asm_text_expression_reset() {
  if (g_plain_numbers != nullptr) {
    for (uint32_t v = 0; v < kPlainNumbersMax; ++v) i3e_expr_free(g_plain_numbers[v]);
    g_plain_numbers.reset();
  }
  while (g_node_pool_count > 0) delete g_node_pool[--g_node_pool_count];
  for (RecentReading &recent : g_recent_readings) recent = RecentReading{};
  for (auto &kept : g_number_readings) i3e_expr_free(kept.second.expr);
  g_number_readings.clear();
}
