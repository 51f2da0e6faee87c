// Statement parser: recursive descent over the main scanner's tokens with the
// expected-token counters that decide, when a token does not fit, whether it
// is dropped (E206) or a missing token is inserted (E205).
#include "asm_parse.h"

#include <cstring>
#include <string>

#include "asm_access.h"
#include "asm_control.h"
#include "asm_data.h"
#include "asm_diagnostic.h"
#include "asm_directive.h"
#include "asm_expression.h"
#include "asm_macro.h"
#include "asm_macro_directives.h"
#include "asm_main.h"
#include "asm_scan.h"
#include "asm_section.h"
#include "asm_source.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "list.h"
#include "mmi.h"
#include "strbuf.h"

// Character tokens that are terminals of the grammar, in terminal order.
constexpr char kCharTerminals[] = "\n:,><|^&+-*/%~!()$[].{}=#@`?\\";
// Terminal 0 is the end of the input, 1 .. PARSE_MAX_CODE - TK_EOF the codes from
// TK_FUNCTION on, then the character terminals.
constexpr int kFirstCharTerminal = PARSE_MAX_CODE - TK_EOF + 1;
constexpr int kParserTerminals = kFirstCharTerminal + static_cast<int>(sizeof kCharTerminals) - 1;
static_assert(kParserTerminals == 139);
// Token sets of the grammar that a rule in progress can continue with.
constexpr int kParserSets = 14;

// The parser state of one level.
struct ParserState {
  int code;                        // current token code
  int term;                        // its terminal
  int expected[kParserTerminals];  // rules in progress that can continue with each terminal
  int sets[kParserSets];           // rules in progress that can continue with each set
};

namespace {

constexpr int kTerminals = kParserTerminals;
constexpr int kSets = kParserSets;
// ll_next asks for token set k with the argument -kSetArgumentStep * k.
constexpr int kSetArgumentStep = 18;

// Token sets of the grammar.
enum : int {
  SET_SEPARATOR = 0,   // end of line, end of an included file
  SET_EXPR_START = 1,  // tokens that begin an expression
  SET_BINARY = 2,      // binary operators
  SET_ARG_END = 3,     // what ends a list element: "," and the separators
};

// Terminal index of each character code, -1 for a character that is no terminal.
struct CharTerminals {
  int16_t of[256];
};
constexpr CharTerminals make_char_terminals() {
  CharTerminals t{};
  for (int16_t &x : t.of) x = -1;
  for (int i = 0; kCharTerminals[i]; ++i)
    t.of[static_cast<unsigned char>(kCharTerminals[i])] =
        static_cast<int16_t>(kFirstCharTerminal + i);
  return t;
}
constexpr CharTerminals kCharTerminalIndex = make_char_terminals();

// Terminal index of a token code, -1 when it has none.
int terminal_of(int code) {
  if (code <= 0 || code == TK_EOF) return 0;
  if (code > PARSE_MAX_CODE) code = PARSE_MAX_CODE;
  if (code >= TK_FUNCTION) return code - TK_EOF;
  if (code < 256) return kCharTerminalIndex.of[code];
  return -1;
}

bool set_contains(int set, int code) {
  switch (set) {
    case SET_SEPARATOR:
      return code == TK_EOL || code == TK_END_INCLUDE;
    case SET_EXPR_START:
      return code == TK_FUNCTION || (code >= TK_IDENT && code <= TK_NUMLABEL) || code == '(' ||
             code == '+' || code == '-' || code == '~' || code == '!' || code == '*' || code == '$';
    case SET_BINARY:
      return code == TK_OROR || code == TK_ANDAND || code == '|' || code == '^' || code == '&' ||
             code == TK_EQ || code == TK_NE || code == '<' || code == '>' || code == TK_LE ||
             code == TK_GE || code == TK_SHL || code == TK_SHR || code == '-' || code == '+' ||
             code == '*' || code == '/' || code == '%';
    case SET_ARG_END:
      return code == ',' || code == TK_EOL || code == TK_END_INCLUDE;
    default:
      return false;
  }
}

ParserState parser;
int g_level = 0;

// Directive scratch holders.
struct Scratch {
  EXPR_N *expr1 = nullptr;
  EXPR_N *expr2 = nullptr;
  EXPR_N *expr3 = nullptr;
  StrBuf *str1 = nullptr;
  StrBuf *str2 = nullptr;
  List *args = nullptr;
} g_scratch;

void scratch_clear() {
  // Most directives leave nothing here (data lines, for one, hold their values elsewhere).
  if (!g_scratch.expr1 && !g_scratch.expr2 && !g_scratch.expr3 && !g_scratch.str1 &&
      !g_scratch.str2 && !g_scratch.args)
    return;
  i3e_expr_free(g_scratch.expr1);
  i3e_expr_free(g_scratch.expr2);
  i3e_expr_free(g_scratch.expr3);
  strbuf_free(g_scratch.str1);
  strbuf_free(g_scratch.str2);
  dirarg_free_list(g_scratch.args);
  g_scratch = Scratch{};
}

bool is_expected(int code) {
  // The end of a statement's line, asked for after every statement, is told first.
  if (parser.sets[SET_SEPARATOR] > 0 && set_contains(SET_SEPARATOR, code)) return true;
  int t = terminal_of(code);
  if (t >= 0 && parser.expected[t] > 0) return true;
  for (int k = 0; k < kSets; ++k)
    if (parser.sets[k] > 0 && set_contains(k, code)) return true;
  return false;
}

// Raises the expectation of a terminal (or a set) for the life of the object.
struct Want {
  int term = -1;
  int set = -1;
  static Want token(int code) {
    Want w;
    w.term = terminal_of(code);
    if (w.term >= 0) ++parser.expected[w.term];
    return w;
  }
  static Want of_set(int k) {
    Want w;
    w.set = k;
    ++parser.sets[k];
    return w;
  }
  Want() = default;
  Want(Want &&o) noexcept : term(o.term), set(o.set) { o.term = o.set = -1; }
  Want &operator=(Want &&) = delete;
  ~Want() {
    if (term >= 0) --parser.expected[term];
    if (set >= 0) --parser.sets[set];
  }
};

const Token *current_token() { return scanner() ? scanner_peek(scanner(), 0) : nullptr; }

}  // namespace

// ---- Recovery machinery ----

void ll_message(int tk);

void ll_read() {
  for (;;) {
    int code = scanner() ? scanner_next(scanner()) : TK_EOF;
    if (code <= 0) code = TK_EOF;
    if (code > PARSE_MAX_CODE) code = PARSE_MAX_CODE;
    parser.code = code;
    parser.term = terminal_of(code);
    if (parser.term >= 0) return;
    ll_message(0);
  }
}

void ll_message(int tk) {
  int line = parse_current_line();
  if (asm_ctx && line != asm_ctx->last_syntax_line) {
    const char *text;
    if (tk <= 0) {
      text = diag_error(diag(), E_SYNTAX_UNEXPECTED, token_describe(scanner(), current_token()));
    } else {
      // token_kind_name shares one buffer for characters: copy the first name.
      std::string want = token_kind_name(tk);
      text =
          diag_error(diag(), E_SYNTAX_EXPECTED_INSTEAD, want.c_str(), token_kind_name(parser.code));
    }
    diag_add(diag(), line, text);
    asm_ctx->last_syntax_line = line;
  }
  if (tk > 0) {
    if (scanner()) scanner_insert_token(scanner(), tk);
    parser.code = tk;
    parser.term = terminal_of(tk);
  }
}

void ll_message_at(int code) {
  int line = parse_current_line();
  if (asm_ctx && line != asm_ctx->last_syntax_line) {
    diag_add(diag(), line, diag_error(diag(), E_SYNTAX_UNEXPECTED, token_kind_name(code)));
    asm_ctx->last_syntax_line = line;
  }
}

int ll_skip() {
  int dropped = 0;
  while (!is_expected(parser.code)) {
    ll_message(0);
    ll_read();
    dropped = 1;
  }
  return dropped;
}

int ll_next(int n) {
  int r = ll_skip();
  bool hit = n > 0 ? parser.code == n : set_contains(-n / kSetArgumentStep, parser.code);
  return r | (hit ? LL_FOUND : 0);
}

void ll_error(int t) {
  if (t == TK_EOF) {
    if (parser.code != TK_EOF) {
      ll_message(-1);
      while (parser.code != TK_EOF) ll_read();
    }
    return;
  }
  int term = terminal_of(t);
  if (term >= 0) ++parser.expected[term];
  ll_skip();
  if (term >= 0) --parser.expected[term];
  if (parser.code != t) ll_message(t);
}

void ll_scan(int t) {
  ll_read();
  if (parser.code != t) ll_error(t);
}

void ll_new_level(ParserState *save) {
  if (g_level > 0) {
    *save = parser;
    parser = ParserState{};
  }
  ++g_level;
  ++parser.expected[0];
}

void ll_old_level(const ParserState *save) {
  --parser.expected[0];
  --g_level;
  if (g_level > 0) parser = *save;
}

namespace {

// Requires the token t (inserting it when missing) and steps past it.
void expect(int t) {
  if (parser.code != t) ll_error(t);
  ll_read();
}

// ---- Expressions ----

struct ExpressionOperatorRow {
  int token;
  int precedence;
  int left;  // 1: associates to the left
  int node;  // node kind
};

constexpr ExpressionOperatorRow kBinary[] = {
    {TK_OROR, 1, 1, EXPR_OP_LOR},
    {TK_ANDAND, 2, 1, EXPR_OP_LAND},
    {'|', 3, 1, EXPR_OP_OR},
    {'^', 4, 1, EXPR_OP_XOR},
    {'&', 5, 1, EXPR_OP_AND},
    {TK_EQ, 6, 1, EXPR_OP_EQ},
    {TK_NE, 6, 1, EXPR_OP_NE},
    {'<', 7, 1, EXPR_OP_LT},
    {TK_LE, 7, 1, EXPR_OP_LE},
    {'>', 7, 1, EXPR_OP_GT},
    {TK_GE, 7, 1, EXPR_OP_GE},
    {TK_SHR, 8, 1, EXPR_OP_SHR},
    {TK_SHL, 8, 1, EXPR_OP_SHL},
    {'-', 9, 1, EXPR_OP_SUB},
    {'+', 9, 1, EXPR_OP_ADD},
    {'*', 10, 1, EXPR_OP_MUL},
    {'/', 10, 1, EXPR_OP_DIV},
    {'%', 10, 1, EXPR_OP_MOD},
    {1000, 20, 0, 0},
};
constexpr ExpressionOperatorRow kUnary[] = {
    {'~', 11, 0, EXPR_OP_NOT},  {'-', 11, 0, EXPR_OP_NEG}, {'+', 11, 0, 0},
    {'!', 11, 0, EXPR_OP_LNOT}, {1000, 20, 0, 0},
};

const ExpressionOperatorRow *find_op(const ExpressionOperatorRow *table, int token) {
  for (const ExpressionOperatorRow *r = table; r->token != 1000; ++r)
    if (r->token == token) return r;
  return nullptr;
}

void parse_level(int level);

// Function arguments after "(": returns the count pushed.
int parse_function_args(int code) {
  const Token *t = current_token();
  if (parser.code == TK_MACRO_NAME) {
    i3e_push_i32(1);
    ll_read();
    return -1;  // value pushed directly
  }
  if (code == EXPR_FN_MAC && parser.code == TK_IDENT) {  // a name that is no macro
    stmt_mac_argument(t);
    ll_read();
    return -1;
  }
  if (code == EXPR_FN_DEF && (parser.code == TK_IDENT || parser.code == TK_STRING)) {
    stmt_def_argument(t);
    ll_read();
    return -1;
  }
  if (parser.code == ')') return 0;
  int n = 0;
  Want comma = Want::token(',');
  for (;;) {
    parse_level(0);
    ++n;
    if (!(ll_next(',') & LL_FOUND)) break;
    ll_read();
  }
  return n;
}

void parse_primary() {
  switch (parser.code) {
    case TK_FUNCTION: {
      int code = stmt_function_code();
      ll_read();
      if (parser.code == '(') {
        Want close = Want::token(')');
        ll_read();
        int n = parse_function_args(code);
        expect(')');
        if (n >= 0) stmt_call_function(code, n);
      } else {
        stmt_call_function(code, 0);
      }
      return;
    }
    case TK_IDENT:
      stmt_push_identifier();
      ll_read();
      return;
    case TK_NUMLABEL:
      stmt_push_numeric_label();
      ll_read();
      return;
    case TK_REAL:
    case TK_LONGREAL:
    case TK_INTEGER:
    case TK_STRING:
      stmt_push_number();
      ll_read();
      return;
    case '(': {
      Want close = Want::token(')');
      ll_read();
      EXPR_N *inner = nullptr;
      parse_expression(&inner);
      i3e_push_expr(inner);
      expect(')');
      return;
    }
    default:
      break;
  }
  char loc = (target() && target()->names.location_char == '$') ? '$' : '*';
  if (parser.code == '*' || parser.code == '$') {
    if (parser.code == loc) {
      stmt_push_location();
    } else {
      // The location character the target does not use: reported and dropped;
      // the number 0 stands for the operand.
      ll_message_at(parser.code);
      i3e_push_i32(0);
    }
    ll_read();
    return;
  }
  ll_error(TK_INTEGER);
  stmt_push_number();
  ll_read();
}

void parse_level(int level) {
  Want binary = Want::of_set(SET_BINARY);
  const ExpressionOperatorRow *u = find_op(kUnary, parser.code);
  if (u) {
    ll_read();
    parse_level(u->precedence);
    if (u->node) i3e_apply_function(u->node, 1);
  } else {
    parse_primary();
  }
  if (level > 20) return;
  for (;;) {
    const ExpressionOperatorRow *b = find_op(kBinary, parser.code);
    if (!b || b->precedence < level) break;
    ll_read();
    parse_level(op_precedence(0, b->token, 1));
    i3e_apply_function(b->node, 2);
  }
}

// ---- Statements ----

bool is_numeric_label_name(const char *name) {
  size_t n = std::strlen(name);
  if (n < 2 || name[n - 1] != 'P') return false;
  for (size_t i = 0; i + 1 < n; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// True for the word OFF in any case.
bool str_is_off(const StrBuf *word) {
  if (!word || strbuf_length(word) != 3) return false;
  const char *p = word->start;
  return (p[0] == 'o' || p[0] == 'O') && (p[1] == 'f' || p[1] == 'F') &&
         (p[2] == 'f' || p[2] == 'F');
}

// Parses one expression into an argument list.
void add_expr_arg(List **list) {
  EXPR_N *e = nullptr;
  parse_expression(&e);
  dirarg_add(list, DIRARG_EXPR, e);
}

// The text of the current token, which must be `want` (TK_IDENT or TK_STRING; the
// parser reports and recovers otherwise); the token is read past.
StrBuf *take_text(int want) {
  if (parser.code != want) ll_error(want);
  StrBuf *text = want == TK_STRING ? stmt_string_text() : stmt_ident_text();
  ll_read();
  return text;
}

// An identifier or string operand (TK_IDENT or TK_STRING) into the list.
void add_text_arg(List **list, int want) {
  StrBuf *text = take_text(want);
  dirarg_add(list, want == TK_STRING ? DIRARG_STRING : DIRARG_IDENT, text);
}

// The current integer token as a 32-bit signed operand into the list.
void add_integer_arg(List **list) {
  const Token *t = current_token();
  long v = (t && t->value) ? static_cast<long>(static_cast<int32_t>(i3e_num_to_u32(t->value))) : 0;
  dirarg_add(list, DIRARG_INT, reinterpret_cast<void *>(v));
  ll_read();
}

// ident { "," ident } into the list.
void parse_ident_list(List **list, int item) {
  Want comma = Want::token(',');
  for (;;) {
    // A list of macro names takes any identifier: one that names no macro is
    // the purge's own warning, not a syntax error.
    if (parser.code != item && !(item == TK_MACRO_NAME && parser.code == TK_IDENT)) ll_error(item);
    if (item == TK_MACRO_NAME) {
      const Token *t = current_token();
      dirarg_add(list, DIRARG_IDENT,
                 (t && t->macro && t->text) ? strbuf_dup(t->text) : stmt_ident_text());
    } else {
      dirarg_add(list, DIRARG_IDENT, stmt_ident_text());
    }
    ll_read();
    if (!(ll_next(',') & LL_FOUND)) break;
    ll_read();
  }
}

// expr { "," expr } into the list.
void parse_expr_list(List **list) {
  Want comma = Want::token(',');
  for (;;) {
    add_expr_arg(list);
    if (!(ll_next(',') & LL_FOUND)) break;
    ll_read();
  }
}

// attribute = ident [ integer or string ]
void parse_attribute(List **list) {
  add_text_arg(list, TK_IDENT);
  if (parser.code == TK_INTEGER) {
    add_integer_arg(list);
  } else if (parser.code == TK_STRING) {
    dirarg_add(list, DIRARG_STRING, stmt_string_text());
    ll_read();
  }
}

// One data value. A lone integer before a comma or the end of the line, the common
// case, is the integer token's own node; anything else is parsed as an expression.
EXPR_N *parse_data_value() {
  if (parser.code == TK_INTEGER && scanner()) {
    Token *t = scanner_peek(scanner(), 0);
    int next = scanner_peek_code(scanner(), 1);
    if (t && t->value && (next == ',' || next == TK_EOL)) {
      EXPR_N *value = t->value;
      t->value = nullptr;
      ll_read();
      return value;
    }
  }
  EXPR_N *e = nullptr;
  parse_expression(&e);
  return e;
}

// Data items: an expression or a comma first, then { "," [expr] }; the finished values
// (terminator: a closing 0 is added), null when there are none.
List *parse_data_values(int terminator) {
  DataValues values;
  Want comma = Want::token(',');
  if (set_contains(SET_SEPARATOR, parser.code) || parser.code == TK_EOF) {
    // Nothing at all: a comma is expected; inserted, the line reads as "DB ,".
    ll_message(',');
  } else if (parser.code != ',') {
    data_values_value(&values, parse_data_value());
  }
  for (;;) {
    if (!(ll_next(',') & LL_FOUND)) break;
    ll_read();
    data_values_comma(&values);
    Want sep = Want::of_set(SET_SEPARATOR);
    if (!set_contains(SET_ARG_END, parser.code) && parser.code != TK_EOF)
      data_values_value(&values, parse_data_value());
  }
  return data_values_finish(&values, terminator);
}

StrBuf *take_string_or_ident(bool *was_string) {
  *was_string = parser.code == TK_STRING;
  StrBuf *b = *was_string ? stmt_string_text() : stmt_ident_text();
  ll_read();
  return b;
}

void skip_rest_of_line() {
  if (scanner()) scanner_skip_line(scanner());
  ll_read();
}

// ---- Directives: one row per keyword, whose parser reads the operands ----

// One directive statement while its row's parser reads it.
struct Directive {
  int code;           // the directive's token
  const char *label;  // the label text in front of it, or null
  bool numeric;       // the label is a numeric label "nP"
  StrBuf *label_buf;  // the label for a directive that takes one (taken over or freed after)
  List **args;        // the argument list under construction
};

// Hands the list built so far to a handler (the handler frees it).
void call_list(void (*fn)(List *), List **list) {
  List *l = *list;
  *list = nullptr;
  fn(l);
}

void directive_global_local(Directive &d) {
  ll_read();
  parse_ident_list(d.args, TK_IDENT);
  call_list(d.code == TK_GLOBAL ? dir_global : dir_local, d.args);
}

// EXTERN [(attribute {, attribute})] name {, name}: the attributes, a marker, the names.
void directive_extern(Directive &d) {
  ll_read();
  if (parser.code == '(') {
    Want close = Want::token(')');
    Want comma = Want::token(',');
    ll_read();
    for (;;) {
      parse_attribute(d.args);
      if (!(ll_next(',') & LL_FOUND)) break;
      ll_read();
    }
    expect(')');
  }
  dirarg_add(d.args, DIRARG_MARKER, nullptr);
  parse_ident_list(d.args, TK_IDENT);
  call_list(dir_extern, d.args);
}

void directive_message(Directive &d) {
  ll_read();
  // MSG, FAIL and WARN may stand alone (FAIL then reports an empty text).
  if (d.code == TK_CTL_PRCTL ||
      !(set_contains(SET_SEPARATOR, parser.code) || parser.code == TK_EOF))
    parse_expr_list(d.args);
  call_list(d.code == TK_MSG    ? dir_msg
            : d.code == TK_FAIL ? dir_fail
            : d.code == TK_WARN ? dir_warn
                                : ctl_prctl,
            d.args);
}

// RADIX, IF and ELIF: one expression.
void directive_expression(Directive &d) {
  ll_read();
  parse_expression(&g_scratch.expr1);
  (d.code == TK_RADIX ? dir_radix : d.code == TK_IF ? dir_if : dir_elif)(g_scratch.expr1);
}

// A section name, a string or an identifier, into the list.
void add_section_name_arg(List **list) {
  if (parser.code != TK_STRING && parser.code != TK_IDENT) ll_error(TK_IDENT);
  bool is_string;
  StrBuf *name = take_string_or_ident(&is_string);
  dirarg_add(list, is_string ? DIRARG_STRING : DIRARG_IDENT, name);
}

// A token that reads nothing more (COMMENT: the scanner skips the block itself).
void directive_skip(Directive &) { ll_read(); }

// DEFSECT name, class {, attribute} [AT expression]
void directive_defsect(Directive &d) {
  ll_read();
  add_section_name_arg(d.args);
  {
    Want comma = Want::token(',');
    Want at = Want::token(TK_AT);
    expect(',');
    dirarg_add(d.args, DIRARG_TOKEN, reinterpret_cast<void *>(static_cast<intptr_t>(',')));
    if (parser.code != TK_IDENT) ll_error(TK_IDENT);
    dirarg_add(d.args, DIRARG_IDENT, stmt_ident_text());
    if (scanner()) scanner_set_keywords(scanner(), 1);  // so that AT is recognised
    ll_read();
    while (ll_next(',') & LL_FOUND) {
      ll_read();
      parse_attribute(d.args);
    }
    if (parser.code == TK_AT) {
      if (scanner()) scanner_set_keywords(scanner(), 0);
      ll_read();
      parse_expression(&g_scratch.expr1);
    }
  }
  if (scanner()) scanner_set_keywords(scanner(), 0);
  List *l = *d.args;
  *d.args = nullptr;
  sect_defsect(l, &g_scratch.expr1);
}

// SECT name [, RESET or register]
void directive_sect(Directive &d) {
  ll_read();
  add_section_name_arg(d.args);
  Want comma = Want::token(',');
  if (ll_next(',') & LL_FOUND) {
    ll_read();
    if (parser.code == TK_REGISTER) {
      const Token *t = current_token();
      DirArg *a = dirarg_add(d.args, DIRARG_TOKEN,
                             reinterpret_cast<void *>(static_cast<intptr_t>(TK_REGISTER)));
      if (a && t && t->keyword) a->extra = t->keyword->name;
      ll_read();
    } else {
      add_text_arg(d.args, TK_IDENT);
    }
  }
  call_list(sect_activate, d.args);
}

void directive_end(Directive &) {
  // The scanner learns of END before it reads on, so that everything after
  // the keyword (a start label too) is ignored text: W112 once, no error.
  dir_end();
  ll_read();
  while (parser.code == TK_IGNORED) ll_read();
}

// SYMB and $MODEL read the rest of the line themselves.
void directive_whole_line(Directive &d) {
  (d.code == TK_SYMB ? dir_symb : ctl_model)();
  skip_rest_of_line();
}

void directive_name(Directive &) {
  ll_read();
  g_scratch.str1 = take_text(TK_STRING);
  dir_name(g_scratch.str1);
}

// $LIST and $DEBUG: a string of letters or a word.
void directive_list_debug(Directive &d) {
  ll_read();
  if (parser.code != TK_STRING && parser.code != TK_IDENT) ll_error(TK_STRING);
  bool is_string;
  g_scratch.str1 = take_string_or_ident(&is_string);
  void (*fn)(StrBuf *) = d.code == TK_CTL_LIST ? (is_string ? ctl_list_flags : ctl_list)
                                               : (is_string ? ctl_debug_flags : ctl_debug);
  fn(g_scratch.str1);
}

// $PAGE [width] {, [value]}
void directive_page(Directive &d) {
  ll_read();
  Want comma = Want::token(',');
  if (!set_contains(SET_ARG_END, parser.code) && parser.code != TK_EOF) add_expr_arg(d.args);
  while (ll_next(',') & LL_FOUND) {
    ll_read();
    dirarg_add(d.args, DIRARG_TOKEN, reinterpret_cast<void *>(static_cast<intptr_t>(',')));
    if (!set_contains(SET_ARG_END, parser.code) && parser.code != TK_EOF) add_expr_arg(d.args);
  }
  call_list(ctl_page, d.args);
}

// $TITLE and $STITLE: an optional string.
void directive_title(Directive &d) {
  ll_read();
  if (parser.code == TK_STRING) {
    g_scratch.str1 = stmt_string_text();
    ll_read();
  }
  (d.code == TK_CTL_TITLE ? ctl_title : ctl_stitle)(g_scratch.str1);
}

// $WARNING word {number}
void directive_warning(Directive &d) {
  ll_read();
  add_text_arg(d.args, TK_IDENT);
  while (parser.code == TK_INTEGER) add_integer_arg(d.args);
  call_list(ctl_warning, d.args);
}

// $OPTIMIZE [word] [string]
void directive_optimize(Directive &d) {
  ll_read();
  if (parser.code == TK_IDENT) {
    dirarg_add(d.args, DIRARG_IDENT, stmt_ident_text());
    ll_read();
  }
  if (parser.code == TK_STRING) {
    dirarg_add(d.args, DIRARG_STRING, stmt_string_text());
    ll_read();
  }
  call_list(ctl_optimize, d.args);
}

// $OBJECT OFF or $OBJECT "file"
void directive_object(Directive &) {
  ll_read();
  if (parser.code == TK_IDENT) {
    StrBuf *word = stmt_ident_text();
    bool off = str_is_off(word);
    strbuf_free(word);
    ll_read();
    if (off) {
      ctl_object(nullptr);
    } else {
      diag_add(diag(), parse_current_line(), diag_error(diag(), E_OBJECT_CONTROL_USAGE));
    }
  } else {
    g_scratch.str1 = take_text(TK_STRING);
    ctl_object(g_scratch.str1);
  }
}

void directive_case(Directive &) {
  ll_read();
  g_scratch.str1 = take_text(TK_IDENT);
  ctl_case(g_scratch.str1);
}

// $IDENT GLOBAL or $IDENT LOCAL
void directive_ident(Directive &) {
  if (scanner()) scanner_set_keywords(scanner(), 1);
  ll_read();
  if (scanner()) scanner_set_keywords(scanner(), 0);
  if (parser.code != TK_GLOBAL && parser.code != TK_LOCAL) ll_error(TK_GLOBAL);
  int which = parser.code == TK_LOCAL ? TK_LOCAL : TK_GLOBAL;
  ll_read();
  ctl_ident(which);
}

// CALLS "caller", "callee" {, "callee" or expression}
void directive_calls(Directive &d) {
  ll_read();
  Want comma = Want::token(',');
  add_text_arg(d.args, TK_STRING);
  expect(',');
  add_text_arg(d.args, TK_STRING);
  while (ll_next(',') & LL_FOUND) {
    ll_read();
    dirarg_add(d.args, DIRARG_TOKEN, reinterpret_cast<void *>(static_cast<intptr_t>(',')));
    if (parser.code == TK_STRING) {
      dirarg_add(d.args, DIRARG_STRING, stmt_string_text());
      ll_read();
    } else if (!set_contains(SET_ARG_END, parser.code) && parser.code != TK_EOF) {
      add_expr_arg(d.args);
    }
  }
  call_list(dir_calls, d.args);
}

void directive_align(Directive &) {
  ll_read();
  parse_expression(&g_scratch.expr1);
  dir_align(&g_scratch.expr1);
}

void directive_define(Directive &d) {
  // The name may come as the label (NAME DEFINE value) or after the keyword.
  ll_read();
  if (d.label_buf) {
    dirarg_add(d.args, DIRARG_IDENT, d.label_buf);
    d.label_buf = nullptr;
  } else {
    add_text_arg(d.args, TK_IDENT);
  }
  add_text_arg(d.args, TK_STRING);
  call_list(dir_define, d.args);
}

void directive_undef(Directive &) {
  ll_read();
  g_scratch.str1 = take_text(TK_IDENT);
  dir_undef(g_scratch.str1);
}

// INCLUDE "file" (INCLUDE <file> is reported by its handler).
void directive_include(Directive &) {
  ll_read();
  if (parser.code == '<') {
    dir_include_angle(nullptr);
    skip_rest_of_line();
  } else {
    if (parser.code != TK_STRING) ll_error(TK_STRING);
    g_scratch.str1 = stmt_string_text();
    // The next token is read only after the file is opened, so that the
    // end of this line is scanned from the including file.
    dir_include_quoted(g_scratch.str1);
    ll_read();
  }
}

void directive_pmacro(Directive &d) {
  ll_read();
  parse_ident_list(d.args, TK_MACRO_NAME);
  call_list(dir_pmacro, d.args);
}

// ENDM, EXITM, ELSE and ENDIF: no operands.
void directive_bare(Directive &d) {
  ll_read();
  (d.code == TK_ENDM    ? dir_endm
   : d.code == TK_EXITM ? dir_exitm
   : d.code == TK_ELSE  ? dir_else
                        : dir_endif)();
}

// A macro call: the expansion reads the rest of the line as its arguments.
void directive_macro_call(Directive &d) {
  const Token *t = current_token();
  void *macro = t ? t->macro : nullptr;
  if (d.label) stmt_define_label(d.label);
  dir_macro_call(macro);
  skip_rest_of_line();
}

void directive_equ_set(Directive &d) {
  ll_read();
  parse_expression(&g_scratch.expr1);
  if (d.numeric) stmt_numeric_label(d.label);
  (d.code == TK_EQU ? dir_equ : dir_set)(d.label_buf, &g_scratch.expr1);
}

// name MACRO [formal {, formal}]
void directive_macro(Directive &d) {
  ll_read();
  if (parser.code == TK_IDENT) parse_ident_list(d.args, TK_IDENT);
  List *l = *d.args;
  *d.args = nullptr;
  dir_macro(d.label_buf, l);
}

// One value of a list of plain numbers read at once (see directive_data).
void take_listed_value(void *context, EXPR_N *value) {
  auto *values = static_cast<DataValues *>(context);
  if (!values->want_value) data_values_comma(values);
  data_values_value(values, value);
}

// DB, DW and ASCIZ: data items. Most data lines are plain numbers between commas: the scanner
// reads them from the line at once, and only the line's end is read as a token.
void directive_data(Directive &d) {
  List *values = nullptr;
  DataValues listed;
  if (scanner() && scanner_read_number_list(scanner(), take_listed_value, &listed)) {
    ll_read();
    values = data_values_finish(&listed, d.code == TK_ASCIZ);
  } else {
    ll_read();
    values = parse_data_values(d.code == TK_ASCIZ);
  }
  dir_data(d.code == TK_DW ? CTL_WORDS : CTL_BYTES, d.label_buf, values);
}

// DS and DUP: one count.
void directive_count(Directive &d) {
  ll_read();
  parse_expression(&g_scratch.expr1);
  (d.code == TK_DS ? dir_ds : dir_dup)(d.label_buf, &g_scratch.expr1);
}

void directive_dupa(Directive &d) {
  dir_dupa(d.label_buf);
  skip_rest_of_line();
}

// DUPC formal, "text"
void directive_dupc(Directive &d) {
  ll_read();
  Want comma = Want::token(',');
  g_scratch.str1 = take_text(TK_IDENT);
  expect(',');
  g_scratch.str2 = take_text(TK_STRING);
  dir_dupc(d.label_buf, g_scratch.str1, g_scratch.str2);
}

// DUPF formal, [start], end [, step]
void directive_dupf(Directive &d) {
  ll_read();
  Want comma = Want::token(',');
  g_scratch.str1 = take_text(TK_IDENT);
  expect(',');
  if (parser.code != ',') parse_expression(&g_scratch.expr1);
  expect(',');
  parse_expression(&g_scratch.expr2);
  if (ll_next(',') & LL_FOUND) {
    ll_read();
    parse_expression(&g_scratch.expr3);
  }
  dir_dupf(d.label_buf, g_scratch.str1, g_scratch.expr1, g_scratch.expr2, g_scratch.expr3);
}

// One directive keyword: its token, whether a label in front belongs to it
// (otherwise the label is defined on its own, with E272), and its parser.
struct DirectiveRow {
  int token;
  bool takes_label;
  void (*parse)(Directive &d);
};

constexpr DirectiveRow kDirectives[] = {
    {TK_GLOBAL, false, directive_global_local},
    {TK_LOCAL, false, directive_global_local},
    {TK_EXTERN, false, directive_extern},
    {TK_MSG, false, directive_message},
    {TK_FAIL, false, directive_message},
    {TK_WARN, false, directive_message},
    {TK_RADIX, false, directive_expression},
    {TK_COMMENT, false, directive_skip},
    {TK_DEFSECT, false, directive_defsect},
    {TK_AT, false, directive_skip},
    {TK_SECT, false, directive_sect},
    {TK_END, false, directive_end},
    {TK_EQU, true, directive_equ_set},
    {TK_SET, true, directive_equ_set},
    {TK_SYMB, false, directive_whole_line},
    {TK_NAME, false, directive_name},
    {TK_DW, true, directive_data},
    {TK_DB, true, directive_data},
    {TK_DS, true, directive_count},
    {TK_ASCIZ, true, directive_data},
    {TK_CTL_LIST, false, directive_list_debug},
    {TK_CTL_PAGE, false, directive_page},
    {TK_CTL_PRCTL, false, directive_message},
    {TK_CTL_STITLE, false, directive_title},
    {TK_CTL_TITLE, false, directive_title},
    {TK_CTL_WARNING, false, directive_warning},
    {TK_CTL_OPTIMIZE, false, directive_optimize},
    {TK_CTL_OBJECT, false, directive_object},
    {TK_CTL_MODEL, false, directive_whole_line},
    {TK_CTL_CASE, false, directive_case},
    {TK_CTL_DEBUG, false, directive_list_debug},
    {TK_CTL_IDENT, false, directive_ident},
    {TK_CALLS, false, directive_calls},
    {TK_ALIGN, false, directive_align},
    {TK_DEFINE, false, directive_define},
    {TK_UNDEF, false, directive_undef},
    {TK_INCLUDE, false, directive_include},
    {TK_MACRO, true, directive_macro},
    {TK_PMACRO, false, directive_pmacro},
    {TK_ENDM, false, directive_bare},
    {TK_EXITM, false, directive_bare},
    {TK_DUP, true, directive_count},
    {TK_DUPA, true, directive_dupa},
    {TK_DUPC, true, directive_dupc},
    {TK_DUPF, true, directive_dupf},
    {TK_MACRO_NAME, true, directive_macro_call},
    {TK_IF, false, directive_expression},
    {TK_ELIF, false, directive_expression},
    {TK_ELSE, false, directive_bare},
    {TK_ENDIF, false, directive_bare},
};

constexpr int kDirectiveCount = static_cast<int>(sizeof kDirectives / sizeof kDirectives[0]);

// The row of each token code in kDirectives (its first), -1 for a token that is no directive.
struct DirectiveIndex {
  int8_t of[PARSE_MAX_CODE + 1];
};
constexpr DirectiveIndex make_directive_index() {
  static_assert(kDirectiveCount < 128);
  DirectiveIndex ix{};
  for (int8_t &x : ix.of) x = -1;
  for (int i = kDirectiveCount - 1; i >= 0; --i)
    if (kDirectives[i].token >= 0 && kDirectives[i].token <= PARSE_MAX_CODE)
      ix.of[kDirectives[i].token] = static_cast<int8_t>(i);
  return ix;
}
constexpr DirectiveIndex kDirectiveIndex = make_directive_index();

// The row of a token, or null for a token that is no directive.
const DirectiveRow *find_directive(int code) {
  if (code < 0 || code > PARSE_MAX_CODE) return nullptr;
  int i = kDirectiveIndex.of[code];
  return i < 0 ? nullptr : &kDirectives[i];
}

bool is_directive(int code) { return find_directive(code) != nullptr; }

// A directive statement; the current token is its keyword.
void directive_statement(const char *label_in) {
  scratch_clear();
  // A copy of the label, made only for a statement that has one (most have none).
  std::string label_store;
  if (label_in) label_store = label_in;
  const char *label = label_in ? label_store.c_str() : nullptr;
  if (scanner()) scanner_set_keywords(scanner(), 0);
  const DirectiveRow *row = find_directive(parser.code);
  if (label && !row->takes_label) {
    diag_add(diag(), parse_current_line(), diag_error(diag(), E_LABEL_NOT_PERMITTED));
    stmt_define_label(label);
    label = nullptr;
  }
  Directive d{parser.code, label, label && is_numeric_label_name(label), nullptr, &g_scratch.args};
  if (d.numeric && d.code != TK_EQU && d.code != TK_SET && d.code != TK_MACRO)
    stmt_numeric_label(label);
  d.label_buf = label ? strbuf_from_cstr(label) : nullptr;
  row->parse(d);
  strbuf_free(d.label_buf);
}

}  // namespace

namespace {

void instruction_line(const char *label) {
  if (label) stmt_numeric_label(label);
  // The statement leaves the scanner at the end of its line.
  stmt_instruction_line(label);
  ll_read();
}

void target_keyword(const char *label) {
  stmt_target_keyword(label);
  skip_rest_of_line();
}

// A string, a numeric label or "-" cannot begin a statement: the line is
// dropped with one E206.
bool drop_bad_start() {
  if (parser.code != TK_STRING && parser.code != TK_NUMLABEL && parser.code != '-') return false;
  ll_message(0);
  while (!set_contains(SET_SEPARATOR, parser.code) && parser.code != TK_EOF) ll_read();
  return true;
}

// The name of the label that the current token begins (an identifier, or the number of a
// numeric label "nP"), spelled as stmt_ident_text and stmt_numlabel_text spell it.
std::string label_name(bool ident) {
  const Token *t = current_token();
  if (ident && t && t->code == TK_IDENT && t->text)
    return std::string(t->text->start, static_cast<size_t>(strbuf_length(t->text)));
  StrBuf *name = ident ? stmt_ident_text() : stmt_numlabel_text();
  std::string label(name->start, static_cast<size_t>(strbuf_length(name)));
  strbuf_free(name);
  return label;
}

void statement() {
  if (drop_bad_start()) return;
  switch (parser.code) {
    case TK_EOL:
    case TK_END_INCLUDE:
    case TK_EOF:
      return;
    case TK_DOLLAR_WORD: {
      const Token *t = current_token();
      std::string word =
          (t && t->text) ? std::string(t->text->start, static_cast<size_t>(strbuf_length(t->text)))
                         : "";
      diag_add(diag(), parse_current_line(), diag_error(diag(), E_UNKNOWN_CONTROL, word.c_str()));
      skip_rest_of_line();
      return;
    }
    case TK_IGNORED:
      while (parser.code == TK_IGNORED) ll_read();
      return;
    case TK_REGISTER:
      target_keyword(nullptr);
      return;
    default:
      break;
  }
  if (parser.code == TK_IDENT || parser.code == TK_INTEGER) {
    // Most lines are instructions whose second word is a register, a condition or a name:
    // the scanner tells its code without cutting it (none of the codes asked for below).
    int next = scanner() ? scanner_glance_code(scanner()) : -1;
    if (next < 0) next = parse_peek_code(1);
    bool ident = parser.code == TK_IDENT;
    if (next == ':') {
      std::string label = label_name(ident);
      ll_read();  // the name
      ll_read();  // the colon
      if (set_contains(SET_SEPARATOR, parser.code) || parser.code == TK_EOF) {
        stmt_numeric_label(label.c_str());
        stmt_define_label(label.c_str());
      } else if (is_directive(parser.code)) {
        directive_statement(label.c_str());
      } else if (parser.code == TK_REGISTER) {
        target_keyword(label.c_str());
      } else if (drop_bad_start()) {
        return;
      } else {
        instruction_line(label.c_str());
      }
      return;
    }
    if ((ident && (next == TK_EQU || next == TK_SET || next == TK_DEFINE || next == TK_MACRO)) ||
        (!ident && (next == TK_EQU || next == TK_SET))) {
      std::string label = label_name(ident);
      ll_read();
      directive_statement(label.c_str());
      return;
    }
    instruction_line(nullptr);
    return;
  }
  if (parser.code == TK_MACRO_NAME && parse_peek_code(1) == TK_MACRO) {
    const Token *t = current_token();
    std::string name =
        (t && t->text) ? std::string(t->text->start, static_cast<size_t>(strbuf_length(t->text)))
                       : "";
    ll_read();
    directive_statement(name.c_str());
    return;
  }
  if (is_directive(parser.code)) {
    directive_statement(nullptr);
    return;
  }
  instruction_line(nullptr);
}

void statement_list() {
  if (scanner()) scanner_set_keywords(scanner(), 1);
  for (;;) {
    {
      Want sep = Want::of_set(SET_SEPARATOR);
      statement();
      // Nearly every statement ends at its line's end, which needs no skipping.
      if (!set_contains(SET_SEPARATOR, parser.code)) ll_skip();
    }
    if (parser.code == TK_EOF) break;
    if (parser.code == TK_END_INCLUDE) stmt_end_of_include();
    if (scanner()) scanner_set_keywords(scanner(), 1);
    ll_read();
  }
}

}  // namespace

// ---- Public entries ----

int op_precedence(int unary, int token, int right) {
  const ExpressionOperatorRow *r = find_op(unary ? kUnary : kBinary, token);
  if (!r) diag_fatal(diag(), nullptr, F_ILLEGAL_OPERATOR_PRECEDENCE);
  return r->precedence + ((right && r->left) ? 1 : 0);
}

void parse_expression(EXPR_N **out) {
  int depth = i3e_stack_depth();
  parse_level(0);
  *out = i3e_stack_depth() > depth ? i3e_pop() : nullptr;
  while (i3e_stack_depth() > depth) i3e_expr_free(i3e_pop());
  if (!*out) *out = expr_new_number(0);
}

void parse_statements() {
  ParserState save;
  ll_new_level(&save);
  ll_read();
  statement_list();
  ll_scan(TK_EOF);
  scratch_clear();
  ll_old_level(&save);
}

// ---- Arguments ----

DirArg *dirarg_add(List **holder, int kind, void *value) {
  if (!*holder) *holder = list_new();
  if (!*holder) return nullptr;
  auto *a = static_cast<DirArg *>(mmi_calloc(sizeof(DirArg)));
  if (!a) return nullptr;
  a->kind = kind;
  switch (kind) {
    case DIRARG_IDENT:
    case DIRARG_STRING:
      a->text = static_cast<StrBuf *>(value);
      break;
    case DIRARG_EXPR:
      a->expr = static_cast<EXPR_N *>(value);
      break;
    case DIRARG_INT:
      a->number = static_cast<long>(reinterpret_cast<intptr_t>(value));
      break;
    case DIRARG_TOKEN:
      a->token = static_cast<int>(reinterpret_cast<intptr_t>(value));
      break;
    default:
      break;
  }
  list_insert(*holder, 1, a, nullptr);
  return a;
}

void dirarg_free(DirArg *arg) {
  if (!arg) return;
  if (arg->kind == DIRARG_IDENT || arg->kind == DIRARG_STRING) strbuf_free(arg->text);
  if (arg->kind == DIRARG_EXPR) i3e_expr_free(arg->expr);
  mmi_free(arg, sizeof(DirArg));
}

void dirarg_free_list(List *list) {
  if (!list) return;
  while (void *d = list_first(list, nullptr)) {
    list_remove(list, d);
    dirarg_free(static_cast<DirArg *>(d));
  }
  list_free(list);
}

CtlArg *ctlarg_new() { return static_cast<CtlArg *>(mmi_calloc(sizeof(CtlArg))); }

void ctlarg_free(CtlArg *arg) {
  if (!arg) return;
  switch (arg->kind) {
    case CTL_BYTES:
    case CTL_WORDS: {
      List *l = reinterpret_cast<List *>(arg->word[0]);
      if (l) {
        while (void *d = list_first(l, nullptr)) {
          list_remove(l, d);
          i3e_expr_free(static_cast<EXPR_N *>(d));
        }
        list_free(l);
      }
      break;
    }
    case CTL_SPACE:
    case CTL_ALIGN:
      i3e_expr_free(reinterpret_cast<EXPR_N *>(arg->word[0]));
      break;
    default:
      break;
  }
  mmi_free(arg, sizeof(CtlArg));
}

void asm_parse_reset() {
  parser = ParserState{};
  g_level = 0;
  scratch_clear();
}
