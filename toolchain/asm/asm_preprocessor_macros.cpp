// C preprocessor macros: the macro table, #define, #undef, #redef, #eval and
// #for, the defined operator, line collection with macro expansion, and the
// expansion of object-like and function-like macros with "#" and "##".
#include <cstdio>
#include <vector>

#include "asm_convert.h"
#include "asm_preprocessor.h"
#include "asm_preprocessor_macros.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_label.h"
#include "asm_macro.h"
#include "asm_main.h"
#include "asm_scan.h"
#include "asm_symbol.h"
#include "asm_text_expression.h"
#include "htab.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

// The blank marker counts as white space here, but a line feed does not, so skipping blanks with
// this test stays on the current line.
bool is_space(int c) { return c == ' ' || c == '\t' || c == CPP_BLANK; }
bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(int c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
// Takes the character as an unsigned value. A negative char would match neither range. Codes 0xA0
// to 0xDF are not treated as the first byte of a two-byte character.
bool is_kanji(int c) { return (c >= 0x80 && c <= 0x9F) || c >= 0xE0; }

// Unlike is_space, this also trims line ends. Text made of nothing but white space becomes the
// empty string.
std::string strip(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (is_space(s[a]) || s[a] == '\n' || s[a] == '\r')) ++a;
  while (b > a && (is_space(s[b - 1]) || s[b - 1] == '\n' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// White-space runs collapsed to one blank (for the redefinition test).
std::string collapse(const std::string &s) {
  std::string r;
  bool ws = false;
  for (char c : s) {
    if (is_space(c)) {
      ws = true;
      continue;
    }
    if (ws) r.push_back(' ');
    ws = false;
    r.push_back(c);
  }
  // A run at either end is kept as one blank, so " a" and "a" still differ. Callers that want such
  // texts to be equal must strip them first.
  if (ws) r.push_back(' ');
  return r;
}

// Each name is closed by a comma or by the final ")", so "a,b)" gives a and b. The list of a macro
// defined as F() is just ")" and gives no names, because empty names are dropped.
std::vector<std::string> param_names(const CppMacro *m) {
  std::vector<std::string> names;
  std::string cur;
  for (char c : m->params) {
    if (c == ',' || c == ')') {
      if (!cur.empty()) names.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  return names;
}

// Text for the text-expression reader: markers become blanks or vanish.
std::string plain(const std::string &s) {
  // Dropped markers make the result shorter than the input, so an offset into one text need not
  // fit the other.
  std::string r;
  for (char c : s) {
    if (c == CPP_BLANK)
      r.push_back(' ');
    else if (c != CPP_NOEXPAND && c != '\n')
      r.push_back(c);
  }
  return r;
}

Scanner *text_scanner(CppState *cs) {
  if (asm_ctx && asm_ctx->second_scanner) return asm_ctx->second_scanner;
  return cs->scanner;
}

// Names that remain in #if, #eval and #for: the values of assembler symbols.
EXPR_N *symbol_value(const char *name, void *arg) {
  CppState *cs = static_cast<CppState *>(arg);
  SymbolRecord *sym = sym_find(name);
  // Works on a copy, so evaluating it leaves the symbol's own value tree unchanged. The caller
  // owns the returned node.
  if (sym && sym->value) {
    EXPR_N *e = i3e_expr_copy(sym->value);
    expr_evaluate(e);
    if (expr_is_constant(e)) return e;
    i3e_expr_free(e);
  }
  cpp_report(cs, diag_error(cs->diag, E_UNKNOWN_OR_NON_CONSTANT, name));
  // An unknown or non-constant name counts as 0 after the error, so evaluation of the rest of the
  // expression can go on.
  return expr_new_number(0);
}

// Evaluates a parsed tree: the value, or null after reporting error 245.
EXPR_N *evaluate_tree(CppState *cs, TextExprNode *tree) {
  // The tree stays with the caller, who frees it. The returned expression is a separate node that
  // the caller must free too.
  EXPR_N *e = textexpr_to_expr(tree, symbol_value, cs);
  if (!e) return nullptr;
  expr_evaluate(e);
  if (expr_is_constant(e)) return e;
  cpp_report(cs,
             diag_error(cs->diag, E_ERROR_EXPRESSION, "the expression is not a constant value"));
  i3e_expr_free(e);
  return nullptr;
}

std::string printed(EXPR_N *e) {
  StrBuf *t = expr_to_text(e, 0);
  return t ? std::string(t->start, static_cast<size_t>(strbuf_length(t))) : std::string("0");
}

// A name read from the input (its first character has been peeked).
std::string read_input_name(CppState *cs) {
  std::string name;
  while (is_name_char(cpp_peekc(cs))) name.push_back(static_cast<char>(cpp_getc(cs)));
  return name;
}

// The defined operator: "1" or "0" for the name that follows.
void defined_operator(CppState *cs, std::string *out) {
  while (is_space(cpp_peekc(cs))) cpp_getc(cs);
  bool paren = cpp_peekc(cs) == '(';
  if (paren) {
    cpp_getc(cs);
    while (is_space(cpp_peekc(cs))) cpp_getc(cs);
  }
  std::string name = is_name_start(cpp_peekc(cs)) ? read_input_name(cs) : std::string();
  // A name that was marked against expansion carries the marker behind it. It has to be taken
  // here, or the test for ")" below would see the marker instead.
  if (cpp_peekc(cs) == CPP_NOEXPAND) cpp_getc(cs);
  if (name.empty()) {
    cpp_report(cs, diag_error(cs->diag, E_MISSING_DEFINE_NAME_DEFINED));
    out->push_back('0');
    return;
  }
  if (paren) {
    while (is_space(cpp_peekc(cs))) cpp_getc(cs);
    if (cpp_peekc(cs) == ')')
      cpp_getc(cs);
    else
      cpp_report(cs, diag_error(cs->diag, E_MISSING_CLOSING_PARENTHESIS));
  }
  out->push_back(cpp_is_defined(cs, name.c_str()) ? '1' : '0');
}

// The string of a "#" parameter.
std::string stringify(const std::string &arg) {
  std::string r = "\"";
  int quote = 0;
  bool ws = false;
  for (char c : arg) {
    if (!quote && is_space(c)) {
      ws = true;
      continue;
    }
    if (ws) r.push_back(' ');
    ws = false;
    if (c == '"')
      r.push_back('\\');
    else if (c == '\\' && quote)
      r.push_back('\\');
    if (quote ? c == quote : (c == '"' || c == '\'')) quote = quote ? 0 : c;
    r.push_back(c);
  }
  r.push_back('"');
  return r;
}

// One piece of a replacement text.
enum PieceKind : int {
  PIECE_TEXT,   // anything else: strings, numbers, punctuation
  PIECE_NAME,   // an identifier
  PIECE_HASH,   // "#": makes its parameter's argument a string
  PIECE_JOIN,   // "##": joins its neighbours
  PIECE_SPACE,  // white space
};
struct Piece {
  PieceKind kind;
  std::string text;  // its characters
};

// Cuts a replacement text into pieces without losing a character: the texts of the pieces put
// together give the value again. Quoted strings stay whole, so a parameter name inside one is not
// replaced.
std::vector<Piece> split_value(const std::string &v) {
  std::vector<Piece> out;
  size_t i = 0;
  while (i < v.size()) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < v.size() && v[j] != static_cast<char>(c)) j += v[j] == '\\' ? 2 : 1;
      // Steps over the closing quote. An unclosed quote, or a backslash as the last character,
      // makes the piece run to the end of the value.
      j = j < v.size() ? j + 1 : v.size();
      out.push_back(Piece{PIECE_TEXT, v.substr(i, j - i)});
      i = j;
    } else if (is_name_start(c)) {
      size_t j = i;
      while (j < v.size() && is_name_char(static_cast<unsigned char>(v[j]))) ++j;
      out.push_back(Piece{PIECE_NAME, v.substr(i, j - i)});
      i = j;
    } else if (c >= '0' && c <= '9') {
      // A number takes its letters and dots with it, so the x in 0x10 is not mistaken for a
      // parameter named x.
      size_t j = i;
      while (j < v.size() && (is_name_char(static_cast<unsigned char>(v[j])) || v[j] == '.')) ++j;
      out.push_back(Piece{PIECE_TEXT, v.substr(i, j - i)});
      i = j;
    } else if (c == '#') {
      // Two signs are taken together first, so "###" is read as "##" followed by "#".
      bool twice = i + 1 < v.size() && v[i + 1] == '#';
      out.push_back(Piece{twice ? PIECE_JOIN : PIECE_HASH, twice ? "##" : "#"});
      i += twice ? 2 : 1;
    } else if (is_space(c)) {
      size_t j = i;
      while (j < v.size() && is_space(v[j])) ++j;
      out.push_back(Piece{PIECE_SPACE, v.substr(i, j - i)});
      i = j;
    } else {
      out.push_back(Piece{PIECE_TEXT, std::string(1, static_cast<char>(c))});
      ++i;
    }
  }
  return out;
}

// The replacement of a macro with its arguments (count: arguments given).
std::string replace(CppState *cs, const CppMacro *m, const std::vector<std::string> &args) {
  std::vector<std::string> params = param_names(m);
  std::vector<Piece> pieces = split_value(m->value);
  auto param_index = [&](const Piece &p) -> int {
    // An object-like macro has no parameters, so its names are copied as they are and
    // cpp_collect_line expands them when the replacement is read again.
    if (p.kind != PIECE_NAME || !m->has_params) return -1;
    for (size_t k = 0; k < params.size(); ++k)
      if (params[k] == p.text) return static_cast<int>(k);
    return -1;
  };
  auto next_solid = [&](size_t i) {
    while (i < pieces.size() && pieces[i].kind == PIECE_SPACE) ++i;
    return i;
  };
  // The blank markers at both ends keep the replacement from growing together with the text around
  // it. With N defined as -1, the input -N gives "- -1 " and not "--1".
  std::string out(1, CPP_BLANK);
  bool after_join = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece &p = pieces[i];
    if (p.kind == PIECE_JOIN) {
      while (!out.empty() && is_space(out.back()) && out.size() > 1) out.pop_back();
      // The loop's own ++i then lands on the next piece that is not white space. For "a ## b" with
      // the arguments x and 1, the blank after x is removed, the blank before b is skipped, and
      // the result is x1 between markers.
      i = next_solid(i + 1) - 1;
      after_join = true;
      continue;
    }
    if (p.kind == PIECE_HASH) {
      size_t j = next_solid(i + 1);
      // A "#" before anything other than a name is copied without a warning. Before a name that is
      // no parameter it is copied too, but with the warning.
      if (j < pieces.size() && pieces[j].kind == PIECE_NAME) {
        int k = param_index(pieces[j]);
        if (k >= 0) {
          // With too few arguments the parameter's name stays in the text, without quotes and
          // without the "#".
          out += k < static_cast<int>(args.size()) ? stringify(args[static_cast<size_t>(k)])
                                                   : pieces[j].text;
          i = j;
          after_join = false;
          continue;
        }
        cpp_report(cs, diag_warning(cs->diag, W_TEXT, "`#' operator before non-parameter"));
      }
      out += p.text;
      after_join = false;
      continue;
    }
    int k = param_index(p);
    if (k >= 0) {
      size_t j = next_solid(i + 1);
      // An argument next to "##" goes in unexpanded, because the join needs its characters as
      // written. The joined name can still be expanded when the whole replacement is read again.
      bool raw = after_join || (j < pieces.size() && pieces[j].kind == PIECE_JOIN);
      // In a call that gives fewer arguments than there are parameters, the remaining parameters
      // keep their names: with F(a,b) called as F(1), b stays b.
      if (k >= static_cast<int>(args.size()))
        out += p.text;
      else if (raw)
        out += args[static_cast<size_t>(k)];
      else
        out += CPP_BLANK + cpp_expand_text(cs, args[static_cast<size_t>(k)]) + CPP_BLANK;
    } else {
      out += p.text;
    }
    after_join = false;
  }
  out.push_back(CPP_BLANK);
  return out;
}

// Reads the arguments after "("; false (all read text given back) when the
// input or an enclosing replacement ended first.
bool read_arguments(CppState *cs, size_t wanted, std::vector<std::string> *args) {
  // Holds every character read, including the "(", the commas and the quotes, so that a failed
  // call can be pushed back exactly as it stood. cur holds just the argument being built.
  std::string taken;
  // A changed count means that a macro replacement ended while the arguments were being read. The
  // call is then given up, so it cannot start inside a replacement and find its ")" in the text
  // behind it.
  long pops = cs->macro_pops;
  auto get = [&]() {
    int c = cpp_getc(cs);
    if (c) taken.push_back(static_cast<char>(c));
    return c;
  };
  get();  // "("
  int depth = 1;
  std::string cur;
  for (;;) {
    int c = get();
    if (c == 0 || cs->macro_pops != pops) {
      cpp_push_text(cs, taken, nullptr, 0);
      return false;
    }
    if (c == '"' || c == '\'') {
      cur.push_back(static_cast<char>(c));
      // Must be set before the next character is read, or the input reader would treat a "/"
      // inside the quotes as the start of a comment.
      cs->in_quote = 1;
      for (;;) {
        int d = get();
        if (d == 0 || d == '\n') break;
        cur.push_back(static_cast<char>(d));
        // The character after a backslash is copied unseen, so an escaped quote does not end the
        // string.
        if (d == '\\') {
          int e = get();
          if (e == 0) break;
          cur.push_back(static_cast<char>(e));
          continue;
        }
        if (d == c) break;
      }
      cs->in_quote = 0;
      continue;
    }
    // Commas inside nested parentheses belong to the argument: F((a,b),c) has the arguments (a,b)
    // and c. An inner ")" lowers depth and is then copied like other text.
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) {
      // An empty call such as F() still gives one argument, the empty string.
      args->push_back(strip(cur));
      return true;
    }
    if (c == ',' && depth == 1) {
      args->push_back(strip(cur));
      cur.clear();
      // The parameters ran out: the rest of the call stays in the text.
      if (args->size() >= wanted) return true;
      continue;
    }
    cur.push_back(static_cast<char>(c));
  }
}

}  // namespace

// ---- Table ----

uint32_t cpp_name_hash(const void *key) {
  uint32_t h = 0;
  for (unsigned char c : *static_cast<const std::string *>(key)) h = h * 31u + c;
  return h;
}

// Returns nonzero when the names are equal, unlike strcmp. The key is a std::string, while the
// item is a whole macro.
int cpp_name_compare(const void *key, const void *item) {
  return *static_cast<const std::string *>(key) == static_cast<const CppMacro *>(item)->name;
}

// The key points into the macro itself, so a macro's name must not change, nor the macro be
// deleted, while it is in the table.
const void *cpp_name_key(const void *item) { return &static_cast<const CppMacro *>(item)->name; }

void cpp_free_macros(CppState *cs) {
  if (!cs->macros) return;
  // The walk's callback gets nothing but the item, and a lambda that captures nothing is passed
  // for it, so the list is reached through a static pointer.
  static std::vector<void *> *sink;
  std::vector<void *> items;
  sink = &items;
  htab_walk(cs->macros, [](void *item) {
    sink->push_back(item);
    return 1;
  });
  // The macros are collected first and removed afterwards, so the table does not change while it
  // is being walked.
  for (void *item : items) {
    htab_remove(cs->macros, item);
    delete static_cast<CppMacro *>(item);
  }
  htab_free(cs->macros);
  cs->macros = nullptr;
}

CppMacro *cpp_find_macro(HashTable *table, const char *name) {
  if (!table || !name || htab_count(table) == 0) return nullptr;
  std::string key(name);
  return static_cast<CppMacro *>(htab_find(table, &key));
}

bool cpp_is_defined(CppState *cs, const char *name) {
  return cpp_find_macro(cs->macros, name) != nullptr;
}

// Takes the name together with its parameter list, as in "F(a, b)", which becomes the name F and
// the parameters "a,b)". The name itself is not checked here; cpp_do_define does that for source
// lines. Duplicate parameters and a misplaced "##" are reported, but the macro is still defined.
void cpp_define(CppState *cs, const char *name_text, const char *value, CppMacroKind kind) {
  std::string text(name_text ? name_text : "");
  size_t lp = text.find('(');
  std::string name = strip(text.substr(0, lp));
  bool has_params = lp != std::string::npos;
  std::string params;
  if (has_params) {
    for (size_t i = lp + 1; i < text.size(); ++i)
      if (!is_space(text[i]) && text[i] != '\n') params.push_back(text[i]);
    // Compares each parameter with those before it. replace uses the first match, so the second of
    // two equal names would never receive its argument.
    std::vector<std::string> seen;
    std::string cur;
    for (char c : params) {
      if (c == ',' || c == ')') {
        for (const std::string &s : seen)
          if (s == cur)
            cpp_report(cs, diag_error(cs->diag, E_DUPLICATE_MACRO_PARAMETER, cur.c_str()));
        if (!cur.empty()) seen.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
  }
  std::string v = strip(value ? value : "");
  if ((v.size() >= 2 && v.compare(0, 2, "##") == 0) ||
      (v.size() >= 2 && v.compare(v.size() - 2, 2, "##") == 0))
    cpp_report(
        cs, diag_error(cs->diag, E_TEXT_308,
                       "## operator may not be at the start and at the end of a macro definition"));
  CppMacro *m = cpp_find_macro(cs->macros, name.c_str());
  if (m) {
    // Only the amount of white space may differ without a warning: "a  b" and "a b" count as the
    // same value.
    if (m->has_params != has_params || collapse(m->params) != collapse(params) ||
        collapse(m->value) != collapse(v))
      cpp_report(cs, diag_warning(cs->diag, W_REDEFINITION_MACRO_142, name.c_str()));
    // The macro is changed in place and the new definition wins, with or without the warning. Its
    // kind and its disabled state stay as they were, and pointers to it from the input remain
    // valid.
    m->has_params = has_params;
    m->params = params;
    m->value = v;
    return;
  }
  m = new CppMacro{name, has_params, params, v, kind, 0};
  htab_insert(cs->macros, m);
  // Every name of every line is looked up: the table grows four times whenever it holds
  // two macros a bucket, so that lookups stay short however many macros there are.
  uint32_t buckets = htab_bucket_count(cs->macros);
  // Starting from 511 buckets, the 1022nd macro asks for 2044. Growing returns the table to use
  // from then on, so its result must be stored. Above 2^24 buckets the table is left at its size.
  if (htab_count(cs->macros) >= 2 * buckets && buckets <= (1u << 24))
    cs->macros = htab_regrow(cs->macros, 4 * buckets);
}

int cpp_remove_macro(CppState *cs, const char *name) {
  CppMacro *m = cpp_find_macro(cs->macros, name);
  // An unknown name and a temporary macro both give 0 and leave the table as it is.
  if (!m || m->kind != CPP_MACRO_DEFINED) return 0;
  // A replacement of it still being read no longer refers to it.
  for (CppInput &in : cs->input)
    if (in.macro == m) in.macro = nullptr;
  // The macro leaves the table before it is deleted, because the table's key lies inside the
  // macro.
  htab_remove(cs->macros, m);
  delete m;
  return 1;
}

// Replaces a macro whose name has just been read. A result of 1 means the call is used up and its
// replacement, if there is one, is next on the input. A result of 0 means nothing was replaced,
// what was read behind the name has been pushed back, and the caller writes the name itself.
int cpp_expand(CppState *cs, const char *name) {
  CppMacro *m = cpp_find_macro(cs->macros, name);
  if (!m || m->disabled) return 0;
  std::vector<std::string> args;
  if (m->has_params) {
    std::string ws;
    while (is_space(cpp_peekc(cs))) ws.push_back(static_cast<char>(cpp_getc(cs)));
    // A function-like macro without "(" is an ordinary name. Since a line feed is no white space
    // here, a "(" on the next line does not make it a call.
    if (cpp_peekc(cs) != '(') {
      if (!ws.empty()) cpp_push_text(cs, ws, nullptr, 0);
      return 0;
    }
    if (!read_arguments(cs, param_names(m).size(), &args)) {
      // read_arguments has already pushed back the call text. The white space is pushed after it
      // and so is read before it: for "F (a" the input again yields " (a".
      if (!ws.empty()) cpp_push_text(cs, ws, nullptr, 0);
      return 0;
    }
  }
  // An empty value pushes nothing, not even blank markers, so the call vanishes from the line.
  if (m->value.empty()) return 1;
  std::string text = replace(cs, m, args);
  // Set after replace has expanded the arguments, so the inner call in F(F(1)) is still replaced.
  // From here on the macro's own name in its replacement is left alone, which stops endless
  // recursion. Temporary macros are not disabled.
  if (m->kind == CPP_MACRO_DEFINED) m->disabled = 1;
  cpp_push_text(cs, text, m, 0);
  return 1;
}

// Copies input to out, replacing macros on the way. Returns 1 at the end of the input and 0 after
// a line feed, which is included, or after the closing brace when stop_at_brace is set. The first
// skip names are copied without expansion, and defined_on makes "defined" an operator.
int cpp_collect_line(CppState *cs, std::string *out, int defined_on, int skip, int stop_at_brace) {
  int braces = 0;
  for (;;) {
    int c = cpp_getc(cs);
    if (c == 0) return 1;
    if (c == '\n') {
      out->push_back('\n');
      return 0;
    }
    if (c == '"' || c == '\'') {
      out->push_back(static_cast<char>(c));
      cs->in_quote = 1;
      for (;;) {
        int d = cpp_getc(cs);
        if (d == 0) break;
        // An unclosed quote ends with its line, so in_quote must be cleared before leaving or
        // comments in later lines would go unrecognised.
        if (d == '\n') {
          cs->in_quote = 0;
          out->push_back('\n');
          return 0;
        }
        out->push_back(static_cast<char>(d));
        if (d == '\\') {
          int e = cpp_getc(cs);
          if (e == 0) break;
          out->push_back(static_cast<char>(e));
          continue;
        }
        if (d == c) break;
      }
      cs->in_quote = 0;
      continue;
    }
    // The second byte of a two-byte character can have the code of a letter or a brace. It is
    // copied along with the first, so it neither starts a name nor counts as a brace.
    if (is_kanji(c)) {
      out->push_back(static_cast<char>(c));
      int d = cpp_peekc(cs);
      if (d != 0 && d != '\n') out->push_back(static_cast<char>(cpp_getc(cs)));
      continue;
    }
    if (c == CPP_BLANK) {
      out->push_back(cs->keep_markers ? CPP_BLANK : ' ');
      continue;
    }
    if (c == CPP_NOEXPAND) {
      if (cs->keep_markers) out->push_back(CPP_NOEXPAND);
      continue;
    }
    // A number is copied whole, so the letters in 0FFh or 1e5 are not looked up as macros.
    if (c >= '0' && c <= '9') {
      out->push_back(static_cast<char>(c));
      while (is_name_char(cpp_peekc(cs)) || cpp_peekc(cs) == '.')
        out->push_back(static_cast<char>(cpp_getc(cs)));
      continue;
    }
    if (is_name_start(c)) {
      std::string name(1, static_cast<char>(c));
      name += read_input_name(cs);
      if (skip > 0) {
        --skip;
        out->append(name);
        continue;
      }
      // Tested before the macro lookup, so that the operand is still unexpanded when
      // defined_operator reads it.
      if (defined_on && name == "defined") {
        defined_operator(cs, out);
        continue;
      }
      if (cpp_peekc(cs) == CPP_NOEXPAND) {
        cpp_getc(cs);
        out->append(name);
        if (cs->keep_markers) out->push_back(CPP_NOEXPAND);
        continue;
      }
      CppMacro *m = cpp_find_macro(cs->macros, name.c_str());
      // The marker outlives the disabled state. If x is defined as x+1 and passed to F(a),
      // expanding the argument gives x+1 with the inner x marked. When F's replacement is read
      // again, x is enabled once more, and without the marker it would be expanded a second time.
      if (m && m->disabled) {
        out->append(name);
        if (cs->keep_markers) out->push_back(CPP_NOEXPAND);
        continue;
      }
      // A successful expansion has pushed its replacement, which the loop reads next, so macros
      // inside it are expanded as well.
      if (m && cpp_expand(cs, name.c_str())) continue;
      out->append(name);
      continue;
    }
    out->push_back(static_cast<char>(c));
    if (stop_at_brace) {
      if (c == '{') ++braces;
      // For "{ a { b } }" the count goes 1, 2, 1, 0 and reading stops at the last brace. A "}"
      // before the first "{" is ignored, and braces in quotes are not counted.
      if (c == '}' && braces > 0 && --braces == 0) return 0;
    }
  }
}

// Expands a text on its own, in the middle of other reading. Since the text is pushed as a body,
// reading ends with it and cannot run on into the input below. Markers are kept because the result
// is read again as part of a replacement.
std::string cpp_expand_text(CppState *cs, const std::string &text) {
  int saved = cs->keep_markers;
  cs->keep_markers = 1;
  size_t level = cs->input.size();
  cpp_push_text(cs, text, nullptr, 1);
  std::string out;
  // A line feed in the text ends one call but not the text, so lines are collected until the end
  // is reported.
  while (!cpp_collect_line(cs, &out, 0, 0, 0)) {
  }
  // The body entry stays on the input at its end and has to be removed here. A replacement still
  // above it gets its macro enabled again, or that macro would stay disabled from then on.
  while (cs->input.size() > level) {
    CppInput &in = cs->input.back();
    if (in.macro) in.macro->disabled = 0;
    cs->input.pop_back();
  }
  cs->keep_markers = saved;
  return out;
}

// ---- Directives ----

void cpp_do_define(CppState *cs, const std::string &rest) {
  size_t p = 0;
  while (p < rest.size() && is_space(rest[p])) ++p;
  if (p >= rest.size() || !is_name_start(static_cast<unsigned char>(rest[p]))) {
    cpp_report(cs, diag_error(cs->diag, E_ILLEGAL_C_PREPROCESSOR_DEFINE));
    return;
  }
  size_t start = p;
  while (p < rest.size() && is_name_char(static_cast<unsigned char>(rest[p]))) ++p;
  // The "(" must follow the name directly. "F(a, b) a+b" has parameters and the value a+b, while
  // "F (x)" defines an object-like F with the value (x).
  if (p < rest.size() && rest[p] == '(') {
    ++p;
    for (bool first = true;; first = false) {
      while (p < rest.size() && is_space(rest[p])) ++p;
      // An empty list is accepted just after the "(", so F() is valid, while F(a,) is an error.
      // After an error in the list nothing is defined, and an earlier macro of that name stays.
      if (first && p < rest.size() && rest[p] == ')') break;
      if (p >= rest.size() || !is_name_start(static_cast<unsigned char>(rest[p]))) {
        cpp_report(cs, diag_error(cs->diag, E_ERROR_PARAMETER_LIST_DEFINE));
        return;
      }
      while (p < rest.size() && is_name_char(static_cast<unsigned char>(rest[p]))) ++p;
      while (p < rest.size() && is_space(rest[p])) ++p;
      if (p < rest.size() && rest[p] == ',') {
        ++p;
        continue;
      }
      if (p < rest.size() && rest[p] == ')') break;
      cpp_report(cs, diag_error(cs->diag, E_ERROR_PARAMETER_LIST_DEFINE));
      return;
    }
    ++p;  // ")"
  }
  std::string name_text = rest.substr(start, p - start);
  if (p < rest.size() && is_space(rest[p])) ++p;
  cpp_define(cs, name_text.c_str(), rest.c_str() + p, CPP_MACRO_DEFINED);
}

void cpp_do_undef(CppState *cs, const std::string &rest) {
  size_t p = 0;
  while (p < rest.size() && is_space(rest[p])) ++p;
  size_t start = p;
  while (p < rest.size() && is_name_char(static_cast<unsigned char>(rest[p]))) ++p;
  std::string name = rest.substr(start, p - start);
  // Removing a name that is not defined is silent. With no name at all, whatever stands on the
  // line is left to the check for trailing text.
  if (!name.empty()) cpp_remove_macro(cs, name.c_str());
  cpp_check_trailing(cs, rest, p);
}

namespace {
// The name at the start of an expanded directive line; p moves behind it.
std::string leading_name(const std::string &rest, size_t *p) {
  while (*p < rest.size() && is_space(rest[*p])) ++*p;
  size_t start = *p;
  if (*p < rest.size() && is_name_start(static_cast<unsigned char>(rest[*p])))
    while (*p < rest.size() && is_name_char(static_cast<unsigned char>(rest[*p]))) ++*p;
  std::string name = rest.substr(start, *p - start);
  // A name that expansion left alone may have the marker behind it. It is stepped over so that the
  // caller goes on at the text that follows.
  if (*p < rest.size() && rest[*p] == CPP_NOEXPAND) ++*p;
  return name;
}

// The expression tree of text, null when it has none; a syntax error of the text is
// reported. *end: where the reading stopped.
TextExprNode *parse_reported(CppState *cs, const std::string &text, int *end) {
  int error_pos = 0;
  StrBuf *err = strbuf_new(80);
  TextExprNode *tree =
      textexpr_eval(text.c_str(), end, &error_pos, err, text_scanner(cs), nullptr, nullptr);
  if (err && strbuf_length(err) > 0)
    cpp_report(cs, diag_error(cs->diag, E_ERROR_EXPRESSION, strbuf_cstr(err)));
  strbuf_free(err);
  // A syntax error does not by itself make the result null. The caller checks for null and frees
  // the tree.
  return tree;
}
}  // namespace

void cpp_do_redef(CppState *cs, const std::string &rest) {
  size_t p = 0;
  std::string name = leading_name(rest, &p);
  if (name.empty()) {
    cpp_report(cs, diag_error(cs->diag, E_ILLEGAL_C_PREPROCESSOR_DEFINE));
    return;
  }
  // Removing the old macro first keeps cpp_define from finding a different value and giving the
  // redefinition warning.
  cpp_remove_macro(cs, name.c_str());
  if (p < rest.size() && is_space(rest[p])) ++p;
  cpp_define(cs, name.c_str(), plain(rest.substr(p)).c_str(), CPP_MACRO_DEFINED);
}

void cpp_do_eval(CppState *cs, const std::string &rest) {
  size_t p = 0;
  std::string name = leading_name(rest, &p);
  if (name.empty()) {
    cpp_report(cs, diag_error(cs->diag, E_ILLEGAL_C_PREPROCESSOR_DEFINE));
    return;
  }
  while (p < rest.size() && is_space(rest[p])) ++p;
  if (p < rest.size() && rest[p] == '=') ++p;
  // The old macro goes before the expression is parsed, so when there is no tree to evaluate the
  // name is left undefined. An expression that cannot be evaluated or is not constant defines it
  // as 0.
  cpp_remove_macro(cs, name.c_str());
  std::string text = plain(rest.substr(p));
  int end = 0;
  TextExprNode *tree = parse_reported(cs, text, &end);
  if (!tree) return;
  EXPR_N *e = evaluate_tree(cs, tree);
  textexpr_free(tree);
  cpp_define(cs, name.c_str(), e ? printed(e).c_str() : "0", CPP_MACRO_DEFINED);
  if (e) i3e_expr_free(e);
}

// Returns the truth of the condition and sets *end to where reading stopped, never beyond the
// text. Without a tree the result is 0 and the whole text counts as read.
int cpp_eval_condition(CppState *cs, const std::string &text, size_t *end) {
  std::string t = plain(text);
  int stop = 0;
  TextExprNode *tree = parse_reported(cs, t, &stop);
  *end = stop > 0 ? static_cast<size_t>(stop) : 0;
  if (*end > text.size()) *end = text.size();
  if (!tree) {
    *end = text.size();
    return 0;
  }
  EXPR_N *e = textexpr_to_expr(tree, symbol_value, cs);
  textexpr_free(tree);
  if (!e) return 0;
  expr_evaluate(e);
  int value = 1;
  // A value that is not constant is reported and the condition then counts as true, because value
  // starts at 1.
  if (!expr_is_constant(e)) {
    cpp_report(cs,
               diag_error(cs->diag, E_ERROR_EXPRESSION, "the expression is not a constant value"));
  } else if (e->kind == EXPR_REAL) {
    value = asm_node(e)->real != 0.0;
  } else if (e->kind == EXPR_STRING) {
    // A string is true when it is not empty, whatever it contains, so "0" is true.
    value = strbuf_length(expr_string_text(e)) > 0;
  } else {
    value = expr_is_true(e);
  }
  i3e_expr_free(e);
  return value;
}

// Turns the loop into macro calls: the body becomes a temporary macro with the loop name as its
// parameter, and one call per value is pushed onto the input. The body is thus replaced by the
// same rules as other macros, including "#" and "##".
void cpp_do_for(CppState *cs, const std::string &rest) {
  size_t p = 0;
  std::string name = leading_name(rest, &p);
  std::string in = leading_name(rest, &p);
  if (name.empty() || in != "in") {
    cpp_report(
        cs, diag_error(cs->diag, E_TEXT_308,
                       "missing `in' between identifier and list comprehension of `#for' control"));
    return;
  }
  std::string list_text = plain(rest.substr(p));
  // Offsets in list_text match rest from p on only without markers; find the
  // list's end in the plain text and take the body from there.
  int end = 0, error_pos = 0;
  StrBuf *err = strbuf_new(80);
  TextExprList *list = textexpr_list_parse(list_text.c_str(), &end, &error_pos, err,
                                           text_scanner(cs), nullptr, nullptr);
  if (err && strbuf_length(err) > 0) {
    cpp_report(cs, diag_error(cs->diag, E_TEXT_308, strbuf_cstr(err)));
    strbuf_free(err);
    textexpr_list_free(list);
    return;
  }
  std::vector<EXPR_N *> values;
  if (list) {
    strbuf_clear(err);
    values = textexpr_list_eval(list, err, symbol_value, cs);
    if (err && strbuf_length(err) > 0)
      cpp_report(cs, diag_error(cs->diag, E_TEXT_308, strbuf_cstr(err)));
  }
  strbuf_free(err);
  textexpr_list_free(list);
  // When the list parser gives no end position, the body is empty.
  size_t body_at = end > 0 ? static_cast<size_t>(end) : list_text.size();
  if (body_at > list_text.size()) body_at = list_text.size();
  std::string body = list_text.substr(body_at);
  char tag[32];
  // The counter gives each loop its own macro name, so a loop inside the body of another does not
  // overwrite the outer one.
  std::snprintf(tag, sizeof tag, "____For%d", cs->for_counter);
  cpp_define(cs, (std::string(tag) + "(" + name + ")").c_str(), body.c_str(), CPP_MACRO_TEMPORARY);
  std::string text;
  bool stopped = false;
  for (EXPR_N *v : values) {
    if (!stopped) {
      expr_evaluate(v);
      if (!expr_is_constant(v)) {
        cpp_report(cs,
                   diag_error(cs->diag, E_TEXT_308, "one of the derived values is not a constant"));
        stopped = true;
      } else {
        // With the first loop's tag and the values 1 and 2, this gives the lines ____For0(1) and
        // ____For0(2).
        text += std::string(tag) + "(" + printed(v) + ")\n";
      }
    }
    // The loop goes on after a value that is not constant so that the remaining values are freed
    // too. The calls built before it are kept.
    i3e_expr_free(v);
  }
  text += std::string("\n#undef ") + tag + "\n";
  cpp_push_text(cs, text, nullptr, 0);
  ++cs->for_counter;
}
