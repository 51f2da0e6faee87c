// C preprocessor: character input with comment removal, output lines,
// directive lines and their blocks, conditionals, #include, #line, #error
// and #pragma.
#include "asm_preprocessor.h"

#include <cstring>
#include <new>

#include "asm_preprocessor_macros.h"
#include "asm_data.h"
#include "asm_diagnostic.h"
#include "asm_directive.h"
#include "asm_expression.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_source.h"
#include "asm_target.h"
#include "htab.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "strbuf.h"

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == CPP_BLANK; }
bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(int c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Directive codes.
enum : int {
  D_DEFINE = 0,
  D_UNDEF = 1,
  D_REDEF = 2,
  D_EVAL = 3,
  D_LINE = 4,
  D_NUMBER = 5,
  D_ERROR = 6,
  D_INCLUDE = 7,
  D_PRAGMA = 8,
  D_FOR = 9,
  D_IF = 11,
  D_IFDEF = 12,
  D_IFNDEF = 13,
  D_ELSE = 14,
  D_ELIF = 15,
  D_ENDIF = 16,
  D_UNKNOWN = 17,
};

struct DirectiveName {
  const char *name;
  int code;
};
constexpr DirectiveName kDirectives[] = {
    {"define", D_DEFINE}, {"undef", D_UNDEF}, {"redef", D_REDEF}, {"eval", D_EVAL},
    {"line", D_LINE},     {"", D_NUMBER},     {"error", D_ERROR}, {"include", D_INCLUDE},
    {"pragma", D_PRAGMA}, {"for", D_FOR},     {"if", D_IF},       {"ifdef", D_IFDEF},
    {"ifndef", D_IFNDEF}, {"else", D_ELSE},   {"elif", D_ELIF},   {"endif", D_ENDIF},
};

int directive_code(const std::string &name) {
  for (const DirectiveName &d : kDirectives)
    if (name == d.name) return d.code;
  return D_UNKNOWN;
}

// Loads the next source line at the bottom of the input; false at the end of the source.
bool load_line(CppState *cs) {
  if (cs->source_done || !cs->scanner) return false;
  for (;;) {
    // Physical lines: a backslash at the end of a line is the directives' business.
    Scanner *s = cs->scanner;
    uint32_t joins = s->flags & SCAN_CONTINUATION;
    s->flags &= ~static_cast<uint32_t>(SCAN_CONTINUATION);
    bool got = scanner_read_file_line(s, &cs->line, 1);
    s->flags |= joins;
    if (got) {
      cs->line_pos = 0;
      return true;
    }
    if (scanner_close_file(cs->scanner) != 0) {
      cs->source_done = 1;
      cs->line.clear();
      cs->line_pos = 0;
      return false;
    }
    // An outer file resumes: the end of the include file is marked.
    if (cs->context) sect_add_end_mark(cs->context, 0);
  }
}

void pop_input(CppState *cs) {
  CppInput &in = cs->input.back();
  if (in.macro) {
    in.macro->disabled = 0;
    ++cs->macro_pops;
  }
  cs->input.pop_back();
}

int raw_peek(CppState *cs) {
  for (size_t i = cs->input.size(); i-- > 0;) {
    const CppInput &in = cs->input[i];
    if (in.pos < in.text.size()) return static_cast<unsigned char>(in.text[in.pos]);
    if (in.is_body) return 0;
  }
  if (cs->line_pos >= cs->line.size() && !load_line(cs)) return 0;
  return static_cast<unsigned char>(cs->line[cs->line_pos]);
}

int raw_get(CppState *cs) {
  while (!cs->input.empty()) {
    CppInput &in = cs->input.back();
    if (in.pos < in.text.size()) return static_cast<unsigned char>(in.text[in.pos++]);
    if (in.is_body) return 0;
    pop_input(cs);
  }
  if (cs->line_pos >= cs->line.size() && !load_line(cs)) return 0;
  return static_cast<unsigned char>(cs->line[cs->line_pos++]);
}

// Reads the rest of a directive line unexpanded: a backslash takes the next
// character with it (a line feed too); quoted text keeps its comment characters.
std::string read_raw_rest(CppState *cs) {
  std::string out;
  int quote = 0;
  for (;;) {
    int c = cpp_getc(cs);
    if (c == 0 || c == '\n') break;
    if (c == '\\') {
      out.push_back(static_cast<char>(c));
      int d = cpp_getc(cs);
      if (d == 0) break;
      out.push_back(static_cast<char>(d));
      continue;
    }
    if (quote ? c == quote : (c == '"' || c == '\'')) {
      quote = quote ? 0 : c;
      cs->in_quote = quote != 0;
    }
    out.push_back(static_cast<char>(c));
  }
  cs->in_quote = 0;
  return out;
}

// Reads a directive line macro-expanded (the line feed is dropped).
std::string read_expanded_rest(CppState *cs, int defined_on, int skip) {
  std::string out;
  cpp_collect_line(cs, &out, defined_on, skip, 0);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void skip_blanks(CppState *cs) {
  while (is_space(cpp_peekc(cs))) cpp_getc(cs);
}

// Reads a name at the input (letters, digits, "_", not starting with a digit).
std::string read_name(CppState *cs) {
  std::string name;
  if (!is_name_start(cpp_peekc(cs))) return name;
  while (is_name_char(cpp_peekc(cs))) name.push_back(static_cast<char>(cpp_getc(cs)));
  return name;
}

// Name at text[p] (after blanks); p moves behind it.
std::string name_at(const std::string &text, size_t *p) {
  while (*p < text.size() && is_space(text[*p])) ++*p;
  std::string name;
  if (*p < text.size() && is_name_start(static_cast<unsigned char>(text[*p])))
    while (*p < text.size() && is_name_char(static_cast<unsigned char>(text[*p])))
      name.push_back(text[(*p)++]);
  return name;
}

void do_include(CppState *cs) {
  // Macro names at the start may produce the file name.
  for (;;) {
    skip_blanks(cs);
    if (!is_name_start(cpp_peekc(cs))) break;
    std::string name = read_name(cs);
    if (!cpp_expand(cs, name.c_str())) break;
  }
  skip_blanks(cs);
  cs->in_comment = 1;
  int open = cpp_getc(cs);
  if (open != '"' && open != '\'' && open != '<') {
    cs->in_comment = 0;
    if (open != '\n' && open != 0) read_raw_rest(cs);
    return;
  }
  int close = open == '<' ? '>' : open;
  std::string file;
  int c;
  while ((c = cpp_getc(cs)) != close) {
    if (c == '\n' || c == 0) {
      cs->in_comment = 0;
      return;  // cancelled
    }
    if (c != CPP_BLANK && c != CPP_NOEXPAND) file.push_back(static_cast<char>(c));
  }
  cs->in_comment = 0;
  read_raw_rest(cs);
  StrBuf *name = strbuf_from_cstr(file.c_str());
  if (!name) return;
  if (open == '<')
    dir_include_angle(name);
  else
    dir_include_quoted(name);
  strbuf_free(name);
}

void do_line(CppState *cs, const std::string &rest) {
  size_t p = 0;
  while (p < rest.size() && is_space(rest[p])) ++p;
  Scanner *s = cs->scanner;
  Token *t = token_new();
  int n = (s && t) ? scan_number(s, rest.c_str() + p, t) : 0;
  if (n <= 0) {
    token_free(t);
    return;
  }
  long value = 0;
  if (t->code == TK_INTEGER)
    value = static_cast<int32_t>(i3e_num_to_u32(t->value));
  else
    value = static_cast<long>(static_cast<int32_t>(asm_node(t->value)->real));
  token_free(t);
  p += static_cast<size_t>(n);
  ScanFile *f = s->file;
  if (f) f->line_offset = value - f->lines_read - 1;
  while (p < rest.size() && is_space(rest[p])) ++p;
  if (p < rest.size() && (rest[p] == '"' || rest[p] == '\'')) {
    size_t q = rest.find(rest[p], p + 1);
    if (q == std::string::npos) {
      cpp_report(cs, diag_error(cs->diag, E_UNTERMINATED_STRING));
      return;
    }
    if (f) f->reported_name = rest.substr(p + 1, q - p - 1);
    p = q + 1;
  }
  cpp_check_trailing(cs, rest, p);
}

// The state of an open #if group (CppState::group_states, by depth).
enum GroupState : int {
  GROUP_NONE = 0,        // no group open at depth 0
  GROUP_FIRST_PART = 1,  // no part taken yet
  GROUP_PART_TAKEN = 2,  // a part was taken: the later #elif and #else parts are skipped
  GROUP_AFTER_ELSE = 3,  // after #else
};

// Skip level while lines are skipped: only the directives whose codes lie above it (the
// conditionals) still run. Level 0 runs every directive.
constexpr int kSkipToConditionals = D_IF - 1;

int group_state(const CppState *cs) {
  return cs->depth > 0 ? cs->group_states[static_cast<size_t>(cs->depth)] : GROUP_NONE;
}

void set_group_state(CppState *cs, GroupState state) {
  cs->group_states[static_cast<size_t>(cs->depth)] = state;
}

void open_group(CppState *cs) {
  ++cs->depth;
  if (cs->group_states.size() <= static_cast<size_t>(cs->depth))
    cs->group_states.resize(static_cast<size_t>(cs->depth) + 1);
  set_group_state(cs, GROUP_FIRST_PART);
}

// One directive being run: its code, the rest of its line, and the skip state of the block.
struct DirectiveRun {
  CppState *cs;
  int code;
  std::string rest;
  int *skip_level;  // 0, or kSkipToConditionals while lines are skipped
  int *skip_depth;  // depth of the group whose part is skipped
  bool skipping;    // lines were being skipped when the directive was read
  bool runs;        // the skip level admits the directive

  void skip_from_here() {
    *skip_level = kSkipToConditionals;
    *skip_depth = cs->depth;
  }
};

// ---- Reading the rest of a directive's line (the expansion when it runs) ----

void read_raw(DirectiveRun &d) { d.rest = read_raw_rest(d.cs); }

void read_expanded_if_runs(DirectiveRun &d) {
  d.rest = d.runs ? read_expanded_rest(d.cs, 1, 1) : read_raw_rest(d.cs);
}

// #for: the header is collected up to its end of line, the body raw.
void read_for(DirectiveRun &d) {
  if (!d.runs) {
    d.rest = read_raw_rest(d.cs);
    return;
  }
  cpp_collect_line(d.cs, &d.rest, 1, 2, 1);
  if (d.rest.empty() || d.rest.back() != '\n') d.rest += read_raw_rest(d.cs);
}

void read_if(DirectiveRun &d) {
  d.rest = !d.skipping ? read_expanded_rest(d.cs, 1, 0) : read_raw_rest(d.cs);
}

// #elif: expanded when its group is the one being skipped (it may end the skip).
void read_elif(DirectiveRun &d) {
  d.rest = (!d.skipping || *d.skip_depth == d.cs->depth) ? read_expanded_rest(d.cs, 1, 0)
                                                         : read_raw_rest(d.cs);
}

// ---- Running a directive ----

void run_define(DirectiveRun &d) { cpp_do_define(d.cs, d.rest); }
void run_undef(DirectiveRun &d) { cpp_do_undef(d.cs, d.rest); }
void run_redef(DirectiveRun &d) { cpp_do_redef(d.cs, d.rest); }
void run_eval(DirectiveRun &d) { cpp_do_eval(d.cs, d.rest); }
void run_for(DirectiveRun &d) { cpp_do_for(d.cs, d.rest); }
void run_line(DirectiveRun &d) { do_line(d.cs, d.rest); }

void run_error(DirectiveRun &d) {
  d.rest.erase(0, d.rest.find_first_not_of(" \t"));
  for (char &c : d.rest)
    if (c == '\n') c = ' ';
  cpp_report(d.cs, diag_error(d.cs->diag, E_ERROR_DIRECTIVE, d.rest.c_str()));
}

void run_pragma(DirectiveRun &d) {
  AsmContext *ctx = d.cs->context;
  if (ctx && ctx->target && ctx->target->hooks.pragma)
    ctx->target->hooks.pragma(ctx, (d.rest + "\n").c_str());
}

void run_if(DirectiveRun &d) {
  open_group(d.cs);
  if (d.skipping) return;
  size_t end = 0;
  int value = cpp_eval_condition(d.cs, d.rest, &end);
  cpp_check_trailing(d.cs, d.rest, end);
  if (!value) d.skip_from_here();
}

void run_ifdef(DirectiveRun &d) {
  open_group(d.cs);
  size_t p = 0;
  std::string name = name_at(d.rest, &p);
  if (d.skipping || name.empty()) return;
  bool defined = cpp_is_defined(d.cs, name.c_str());
  if (d.code == D_IFDEF ? !defined : defined) d.skip_from_here();
}

void run_elif(DirectiveRun &d) {
  int state = group_state(d.cs);
  if (state == GROUP_FIRST_PART && !d.skipping) {
    set_group_state(d.cs, GROUP_PART_TAKEN);
    d.skip_from_here();
  } else if (state == GROUP_FIRST_PART && *d.skip_depth == d.cs->depth) {
    size_t end = 0;
    int value = cpp_eval_condition(d.cs, d.rest, &end);
    cpp_check_trailing(d.cs, d.rest, end);
    if (value) *d.skip_level = 0;
  } else if (state != GROUP_FIRST_PART && state != GROUP_PART_TAKEN) {
    cpp_report(d.cs, diag_error(d.cs->diag, E_WITHOUT_CORRESPONDING, "#elif", "#if"));
  }
}

void run_else(DirectiveRun &d) {
  int state = group_state(d.cs);
  if (state == GROUP_FIRST_PART) {
    if (!d.skipping)
      d.skip_from_here();
    else if (*d.skip_depth == d.cs->depth)
      *d.skip_level = 0;
    set_group_state(d.cs, GROUP_AFTER_ELSE);
  } else if (state == GROUP_PART_TAKEN) {
    set_group_state(d.cs, GROUP_AFTER_ELSE);
  } else {
    cpp_report(d.cs, diag_error(d.cs->diag, E_WITHOUT_CORRESPONDING, "#else", "#if"));
  }
  cpp_check_trailing(d.cs, d.rest, 0);
}

void run_endif(DirectiveRun &d) {
  if (d.skipping && *d.skip_depth == d.cs->depth) *d.skip_level = 0;
  if (d.cs->depth == 0)
    cpp_report(d.cs, diag_error(d.cs->diag, E_WITHOUT_CORRESPONDING_270, "#endif", "#if"));
  else
    --d.cs->depth;
  cpp_check_trailing(d.cs, d.rest, 0);
}

// One row per directive code: how the rest of its line is read, and what it does when the
// skip level admits it (#include reads its own line: it has no row).
struct DirectiveRow {
  int code;
  void (*read)(DirectiveRun &d);
  void (*run)(DirectiveRun &d);
};
constexpr DirectiveRow kDirectiveRows[] = {
    {D_DEFINE, read_raw, run_define},
    {D_UNDEF, read_raw, run_undef},
    {D_REDEF, read_expanded_if_runs, run_redef},
    {D_EVAL, read_expanded_if_runs, run_eval},
    {D_LINE, read_raw, run_line},
    {D_NUMBER, read_raw, run_line},
    {D_ERROR, read_raw, run_error},
    {D_PRAGMA, read_raw, run_pragma},
    {D_FOR, read_for, run_for},
    {D_IF, read_if, run_if},
    {D_IFDEF, read_raw, run_ifdef},
    {D_IFNDEF, read_raw, run_ifdef},
    {D_ELSE, read_raw, run_else},
    {D_ELIF, read_elif, run_elif},
    {D_ENDIF, read_raw, run_endif},
};

const DirectiveRow *directive_row(int code) {
  for (const DirectiveRow &row : kDirectiveRows)
    if (row.code == code) return &row;
  return nullptr;
}

// One directive after its "#": reads its line and runs it when the skip level admits it.
void run_directive(CppState *cs, int *skip_level, int *skip_depth) {
  skip_blanks(cs);
  int code = directive_code(read_name(cs));
  DirectiveRun d = {cs,
                    code,
                    std::string(),
                    skip_level,
                    skip_depth,
                    *skip_level != 0,
                    code >= *skip_level && code < D_UNKNOWN};
  if (code == D_INCLUDE && d.runs) {
    do_include(cs);
    return;
  }
  const DirectiveRow *row = directive_row(code);
  (row ? row->read : read_raw)(d);
  if (d.runs && row) row->run(d);
}

bool op_next_line(CppState *cs, std::string *line) { return cpp_next_line(cs, line); }
int op_next_line_int(CppState *cs, std::string *line) { return op_next_line(cs, line) ? 1 : 0; }

constexpr ScanPreprocessorOperations kOps = {op_next_line_int};

}  // namespace

CppState *cpp_create(AsmContext *context, int word, DiagList *diag) {
  (void)word;
  CppState *cs = new (std::nothrow) CppState();
  if (!cs) return nullptr;
  cs->macros = htab_new(511, cpp_name_hash, cpp_name_compare, cpp_name_key);
  if (!cs->macros) {
    delete cs;
    return nullptr;
  }
  cs->context = context;
  cs->diag = diag;
  cs->group_states.assign(1, 0);
  return cs;
}

void cpp_destroy(CppState *cs) {
  if (!cs) return;
  cpp_free_macros(cs);
  delete cs;
}

void cpp_set_scanner(CppState *cs, Scanner *s) { cs->scanner = s; }

const ScanPreprocessorOperations *cpp_scanner_ops() { return &kOps; }

int cpp_peekc(CppState *cs) { return raw_peek(cs); }

int cpp_getc(CppState *cs) {
  for (;;) {
    int c = raw_get(cs);
    if (c == '/' && !cs->in_comment && !cs->in_quote) {
      int n = raw_peek(cs);
      if (n == '*') {
        raw_get(cs);
        cs->in_comment = 1;
        int prev = 0;
        for (;;) {
          int d = raw_get(cs);
          if (d == 0 || (prev == '*' && d == '/')) break;
          prev = d;
        }
        cs->in_comment = 0;
        cpp_push_text(cs, " ", nullptr, 0);
        continue;
      }
      if (n == '/') {
        while (raw_peek(cs) != '\n' && raw_peek(cs) != 0) raw_get(cs);
        continue;
      }
    }
    cs->current = c;
    return c;
  }
}

void cpp_push_text(CppState *cs, const std::string &text, CppMacro *macro, int is_body) {
  cs->input.push_back(CppInput{text, 0, macro, is_body});
}

void cpp_directive_block(CppState *cs) {
  int skip_level = 0, skip_depth = 0;
  for (;;) {
    run_directive(cs, &skip_level, &skip_depth);
    if (skip_level == 0) return;
    // Skipped lines are discarded up to the next directive line.
    for (;;) {
      skip_blanks(cs);
      int c = cpp_peekc(cs);
      if (c == 0) return;
      if (c == '#') {
        cpp_getc(cs);
        break;
      }
      while ((c = cpp_getc(cs)) != '\n' && c != 0) {
      }
      if (c == 0) return;
    }
  }
}

bool cpp_next_line(CppState *cs, std::string *line) {
  for (;;) {
    while (cpp_peekc(cs) == ' ' || cpp_peekc(cs) == '\t') cpp_getc(cs);
    int c = cpp_peekc(cs);
    if (c == 0) return false;
    if (c == '#') {
      cpp_getc(cs);
      cpp_directive_block(cs);
      continue;
    }
    std::string out;
    if (cpp_collect_line(cs, &out, 0, 0, 0)) {
      // The input ended inside a line: it is still delivered.
      if (out.empty()) return false;
      out.push_back('\n');
    }
    line->swap(out);
    return true;
  }
}

void cpp_check_trailing(CppState *cs, const std::string &text, size_t pos) {
  for (size_t i = pos; i < text.size(); ++i) {
    if (!is_space(text[i]) && text[i] != '\n' && text[i] != '\r' && text[i] != CPP_NOEXPAND) {
      cpp_report(cs, diag_warning(cs->diag, W_TEXT, "unexpected text after control"));
      return;
    }
  }
}

void cpp_report(CppState *cs, const char *text) {
  if (text) diag_add(cs->diag, parse_current_line(), text);
}
