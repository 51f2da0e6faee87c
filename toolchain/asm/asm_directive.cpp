// Directive handlers: argument lists, message texts, MSG, WARN, FAIL, RADIX,
// END, INCLUDE, and symbol scope (GLOBAL, LOCAL, EXTERN), the call graph
// (CALLS), the module name (NAME) and symbolic-debug text (SYMB).
#include "asm_directive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_control.h"
#include "asm_data.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_items.h"
#include "asm_label.h"
#include "asm_listing.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_symbolic_debug_driver.h"
#include "asm_section.h"
#include "asm_source.h"
#include "asm_symbol.h"
#include "asm_target.h"
#include "host.h"
#include "i3e_call_graph.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "list.h"
#include "mmi.h"
#include "ptrvec.h"
#include "qvr_startup.h"
#include "strbuf.h"

namespace {

// Names of the included files, kept for the file-start items that point to them.
std::vector<StrBuf *> g_include_names;

int line() { return parse_current_line(); }

// Releases an argument list after a handler has read it.
void free_items(List *items) { dirarg_free_list(items); }

// Serves as the failure callback of file_open_input. diag_fatal does not return, so a call here
// ends the run with status 2 and no later directory of the search is tried.
void include_open_failed(const char *name) {
  diag_fatal(diag(), nullptr, F_ERROR_OPENING_FILE, "include", name ? name : "<null>");
}

// Directory of the current source file (text before its last separator), or "".
std::string current_directory() {
  // A bare name such as main.asm has no separator and gives "", which add_entry drops; the "."
  // entry of the quoted search then covers that case. Both kinds of slash count as separators, so
  // for src/a\main.asm the result is src/a.
  const char *name = (asm_ctx && asm_ctx->scanner) ? scanner_file_name(asm_ctx->scanner) : nullptr;
  if (!name) return "";
  std::string n(name);
  size_t at = n.find_last_of("\\/");
  return at == std::string::npos ? "" : n.substr(0, at);
}

// Appends a directory entry after a ';' (unless the list is empty or already ends with one).
void add_entry(std::string *list, const std::string &entry) {
  if (entry.empty()) return;
  if (!list->empty() && list->back() != ';') list->push_back(';');
  list->append(entry);
}

std::string include_path() {
  if (!asm_ctx || !asm_ctx->include_path) return "";
  return std::string(asm_ctx->include_path->start,
                     static_cast<size_t>(strbuf_length(asm_ctx->include_path)));
}

}  // namespace

// The vector borrows the elements: it holds the list's own DirArg pointers, so it must not be used
// after the list has been freed. A null list gives an empty vector.
std::vector<DirArg *> dir_args(List *args) {
  std::vector<DirArg *> out;
  if (!args) return out;
  ListCursor cur{};
  for (void *d = list_first(args, &cur); d; d = list_next(&cur, 1))
    out.push_back(static_cast<DirArg *>(d));
  list_cursor_release(&cur);
  return out;
}

const char *dir_keyword_name(int token, const char *dflt) {
  // The scanner's own keyword table is preferred and the second scanner is the fallback when there
  // is no first one. With neither, kw_name gets a null table together with dflt.
  Scanner *s = asm_ctx ? (asm_ctx->scanner ? asm_ctx->scanner : asm_ctx->second_scanner) : nullptr;
  return kw_name(s ? s->keywords : nullptr, token, 0, 0, dflt);
}

// Concatenates the texts of all expression arguments without separators and skips elements of
// other kinds. The caller owns the result and must free it; a null list gives an empty text, not
// null. The expressions are reduced in place, so the list is changed by the call.
StrBuf *dir_message_text(List *items, int raw) {
  StrBuf *out = strbuf_new(80);
  if (!items) return out;
  ListCursor cur{};
  for (void *d = list_first(items, &cur); d; d = list_next(&cur, 1)) {
    DirArg *a = static_cast<DirArg *>(d);
    if (a->kind != DIRARG_EXPR || !a->expr) continue;
    EXPR_N *e = a->expr;
    // A string or real constant is printed as it is; anything else is reduced
    // first, and a computed string or real is printed as such, never as a number.
    if (e->kind != EXPR_STRING && e->kind != EXPR_REAL) {
      i3e_evaluate(e, expr_symbol_value, i3e_store());
      if (e->kind != EXPR_STRING && e->kind != EXPR_REAL) expr_evaluate(e);
    }
    if (i3e_kind_is_value(e->kind)) {
      // Only the low 32 bits are used. In raw mode they shrink further to one byte, so 0x141 gives
      // 0x41. Since 0xFF introduces the two-byte form of zero, a real 0xFF is doubled to stay
      // distinguishable: 0 becomes FF 80, 255 becomes FF FF.
      uint32_t v = static_cast<uint32_t>(i3e_num_get(e));
      if (raw) {
        // A zero byte would end the text: it is written as 0xFF 0x80.
        if ((v & 0xFF) == 0) {
          strbuf_putc(out, 0xFF);
          strbuf_putc(out, 0x80);
        } else if ((v & 0xFF) == 0xFF) {
          strbuf_putc(out, 0xFF);
          strbuf_putc(out, 0xFF);
        } else {
          strbuf_putc(out, static_cast<int>(v & 0xFF));
        }
      } else {
        char num[24];
        // Going through int32_t makes the number signed whatever the width of long is: 0xFFFFFFFF
        // prints as -1, not 4294967295.
        std::snprintf(num, sizeof num, "%ld", static_cast<long>(static_cast<int32_t>(v)));
        strbuf_append_cstr(out, num);
      }
    } else if (e->kind == EXPR_REAL) {
      char num[64];
      std::snprintf(num, sizeof num, "%e", asm_node(e)->real);
      strbuf_append_cstr(out, num);
    } else if (e->kind == EXPR_STRING) {
      strbuf_append(out, expr_string_text(e));
    } else {
      // Whatever could not be reduced to a number, real or string is printed as expression text,
      // so the message still shows it.
      strbuf_append(out, expr_to_text(e, 0));
    }
  }
  list_cursor_release(&cur);
  return out;
}

void dir_msg(List *items) {
  StrBuf *text = dir_message_text(items, 0);
  // The text is an argument of the format, not the format itself, so a percent sign in it prints
  // literally. The flush makes the message appear at once instead of when the buffer fills.
  std::printf("\n%s\n", strbuf_cstr(text));
  std::fflush(stdout);
  strbuf_free(text);
  free_items(items);
}

void dir_warn(List *items) {
  listing_mark_control(listing());
  StrBuf *text = dir_message_text(items, 0);
  // An empty text records nothing. A suppressed warning also ends here quietly, because
  // diag_warning then returns null and diag_add ignores null.
  if (strbuf_length(text) > 0)
    diag_add(diag(), line(), diag_warning(diag(), W_WARNING_TEXT, strbuf_cstr(text)));
  strbuf_free(text);
  free_items(items);
}

void dir_fail(List *items) {
  StrBuf *text = dir_message_text(items, 0);
  // diag_error formats into the shared buffer and diag_add interns it right away, so text can be
  // freed afterwards and the buffer reused for the halting message below.
  diag_add(diag(), line(), diag_error(diag(), E_FAIL, strbuf_cstr(text)));
  strbuf_free(text);
  free_items(items);
  // The user's own message is recorded first, then the halting error, whose wording tells whether
  // the object file was removed. An output name that is missing or empty skips the removal but not
  // the rest.
  if (asm_ctx && (asm_ctx->general & ASM_GEN_REMOVE_ON_ERROR)) {
    diag_add(diag(), line(),
             diag_error(diag(), E_HALTING_ASSEMBLY, "FAIL encountered, removed object file"));
    if (asm_ctx->output_name && strbuf_length(asm_ctx->output_name) > 0)
      host_remove(strbuf_cstr(asm_ctx->output_name));
    // The file has just been removed here, so it is no longer registered as the object in progress
    // before the run ends.
    asm_set_object_in_progress(nullptr);
  } else {
    diag_add(diag(), line(), diag_error(diag(), E_HALTING_ASSEMBLY, "FAIL encountered"));
  }
  asm_fatal_exit(1);
}

void dir_radix(EXPR_N *value) {
  // The start value -1 is not an accepted radix, so a missing expression and one that does not
  // reduce to a number both fall into the error below. The scanner keeps its previous radix then.
  int radix = -1;
  if (value) {
    expr_evaluate(value);
    // The cast to uint16_t turns a negative value into a large one, for example -2 into 65534,
    // which the check below rejects.
    if (i3e_kind_is_value(value->kind)) radix = static_cast<uint16_t>(i3e_num_to_i16(value));
  }
  if (radix != 2 && radix != 8 && radix != 10 && radix != 16) {
    diag_add(diag(), line(), diag_error(diag(), E_INVALID_RADIX));
    return;
  }
  if (asm_ctx && asm_ctx->scanner) scanner_set_radix(asm_ctx->scanner, radix);
}

void dir_end() {
  if (!asm_ctx) return;
  listing_mark_control(asm_ctx->listing);
  // Only sets state: the scanner is told that END was seen and end_seen records it in the context.
  // The handler itself returns normally.
  if (asm_ctx->scanner) scanner_set_after_end(asm_ctx->scanner);
  asm_ctx->end_seen = 1;
}

// Tries the directories from left to right and opens the first regular file found, so their order
// decides which of several files with the same name is used. Empty entries are skipped; an empty
// or null list returns -1 without looking anywhere. No message is recorded here on -1, the callers
// do that.
int include_search(const char *dirs, const char *name) {
  std::string list = dirs ? dirs : "";
  size_t from = 0;
  while (from <= list.size()) {
    size_t to = list.find_first_of(";,", from);
    if (to == std::string::npos) to = list.size();
    std::string entry = list.substr(from, to - from);
    // Stepping past the separator also ends the loop: for the last entry from becomes size + 1.
    // With "a;b" the entries are 0 to 1 and 2 to 3, and from then is 4, above the size of 3.
    from = to + 1;
    if (entry.empty()) {
      if (to == list.size()) break;
      continue;
    }
    char *joined = qvr_path_join(entry.c_str(), name);
    char *path = joined ? qvr_path_absolute(joined) : nullptr;
    std::free(joined);
    if (!path) continue;
    struct stat st;
    // A directory or device with the wanted name does not count as a hit, and the search goes on
    // with the next entry.
    if (host_stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
      FILE *f = file_open_input(path, include_open_failed);
      if (f) {
        Scanner *s = scanner();
        // On success the open stream is left to the scanner and is not closed here. On failure it
        // is closed here, and the search stops because another directory would not help.
        if (!s || scanner_open_file(s, f, path) != 0) {
          // Nested too deep (or no scanner): the statement ends without a file.
          std::fclose(f);
          std::free(path);
          return -1;
        }
        if (asm_ctx->general & ASM_GEN_VERBOSE) {
          std::printf("Including \"%s\"\n", path);
          std::fflush(stdout);
        }
        // The file-start item names the file for the debug information; the name lives to the end.
        g_include_names.push_back(strbuf_from_cstr(path));
        // The item stores the address of the StrBuf as a number. Growing the vector moves only the
        // pointers, not the StrBufs, so addresses stored earlier stay valid until
        // asm_directive_reset frees them.
        sect_add_file_mark(asm_ctx, reinterpret_cast<uintptr_t>(g_include_names.back()));
        std::free(path);
        return 0;
      }
    }
    std::free(path);
    if (to == list.size()) break;
  }
  return -1;
}

void dir_include_quoted(StrBuf *file) {
  if (!file) return;
  // With the current file src/main.asm and the include path inc;lib the search list becomes
  // src;.;inc;lib, so a file beside the including one wins over one on the include path.
  std::string dirs;
  add_entry(&dirs, current_directory());
  add_entry(&dirs, ".");
  add_entry(&dirs, include_path());
  std::string name(file->start, static_cast<size_t>(strbuf_length(file)));
  if (include_search(dirs.c_str(), name.c_str()) != 0)
    diag_add(diag(), line(), diag_error(diag(), E_COULD_NOT_OPEN_INCLUDE, '"', name.c_str(), '"'));
}

void dir_include_angle(StrBuf *file) {
  std::string name;
  if (file) {
    name.assign(file->start, static_cast<size_t>(strbuf_length(file)));
  } else {
    // The raw text after '<' up to '>' or the end of the line.
    Scanner *s = scanner();
    const char *rest = s ? scanner_rest_text(s, 1) : "";
    const char *lt = std::strchr(rest, '<');
    const char *p = lt ? lt + 1 : rest;
    const char *gt = std::strchr(p, '>');
    const char *nl = std::strchr(p, '\n');
    // A '>' that lies beyond the newline belongs to a later line and counts as missing. After the
    // error the text up to the newline is still taken as the name and searched for, so a second
    // error can follow for the same statement.
    if (!gt || (nl && nl < gt)) {
      diag_add(diag(), line(), diag_error(diag(), E_MISSING_CLOSING_INCLUDE_DIRECTIVE));
      name.assign(p, nl ? static_cast<size_t>(nl - p) : std::strlen(p));
    } else {
      name.assign(p, static_cast<size_t>(gt - p));
    }
  }
  if (include_search(include_path().c_str(), name.c_str()) != 0)
    diag_add(diag(), line(), diag_error(diag(), E_COULD_NOT_OPEN_INCLUDE, '<', name.c_str(), '>'));
}

// Commas separate arguments; ';' or the end of the line ends them. An empty place still counts as
// an argument: "a,,b" gives "a", "" and "b", and a lone comma gives two empty ones. Quotes matter
// only at the start of an argument, where they protect commas and semicolons: 'x,y' is one
// argument, x,y are two. The caller owns the list and its StrBufs.
List *macro_split_args(const char *text) {
  List *args = list_new();
  const char *p = text ? text : "";
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (space(*p)) ++p;
  if (*p == '\0' || *p == ';' || *p == '\n') return args;
  for (;;) {
    while (space(*p)) ++p;
    // The argument enters the list before it is filled, so the early return for an unterminated
    // string still hands over the part read so far.
    StrBuf *arg = strbuf_new(80);
    list_insert(args, 1, arg, nullptr);
    if (*p == '\'' || *p == '"') {
      char quote = *p++;
      for (;;) {
        if (*p == '\0' || *p == '\n') {
          diag_add(diag(), line(), diag_error(diag(), E_UNTERMINATED_STRING));
          return args;
        }
        if (*p == quote) {
          // A single quote character ends the string; for a doubled one the first is skipped and
          // the second is stored, so 'it''s' gives it's.
          if (p[1] != quote) break;
          ++p;  // a doubled quote stands for one
        }
        strbuf_putc(arg, *p++);
      }
      ++p;
    } else {
      const char *start = p;
      while (*p && *p != ',' && *p != ';' && *p != '\n') ++p;
      const char *end = p;
      while (end > start && space(end[-1])) --end;
      strbuf_append_bytes(arg, start, static_cast<size_t>(end - start));
    }
    while (space(*p)) ++p;
    if (*p == ',') {
      ++p;
      continue;
    }
    while (blank(*p)) ++p;
    // Can only happen after a quoted argument, as in 'ab'c, because an unquoted one runs up to a
    // comma, a semicolon or the end of the line. The arguments collected so far are still
    // returned.
    if (*p != '\0' && *p != ';' && *p != '\n' && *p != '\r')
      diag_add(diag(), line(), diag_error(diag(), E_UNEXPECTED_CHARACTERS_AFTER_MACRO));
    return args;
  }
}

// ---- Symbol scope, call graph, module name, debug text ----

namespace {

// The module name given by NAME (empty: none).
std::string g_module_name;

// GLOBAL and LOCAL: every argument an identifier; generated names are skipped.
void scope_directive(List *names, bool global) {
  listing_mark_symbol_dir(listing());
  int32_t line = parse_current_line();
  for (DirArg *a : dir_args(names)) {
    // Anything but an identifier here is treated as an internal error, not as a mistake in the
    // source.
    if (a->kind != DIRARG_IDENT) asm_fatal_callback(F_INTERNAL_ERROR);
    if (!name_is_user(a->text)) continue;
    if (global)
      sym_declare_global(strbuf_cstr(a->text), diag(), line);
    else
      sym_declare_local(strbuf_cstr(a->text), diag(), line);
  }
  dirarg_free_list(names);
}

}  // namespace

// Adds exactly one entry to each vector, so that index i in names and in values always describes
// the same attribute. For the operands NAME, 3 with *next at the 3, values gets a box holding 3
// and *next moves on by one; if no integer follows, *next stays.
void dir_attribute_append(PtrVec *names, PtrVec *values, const StrBuf *name,
                          const std::vector<DirArg *> &args, size_t *next) {
  ptrvec_append(names, strbuf_dup(name));
  if (*next < args.size() && args[*next]->kind == DIRARG_INT) {
    auto *box = static_cast<int32_t *>(mmi_alloc(long(sizeof(int32_t))));
    *box = int32_t(args[(*next)++]->number);
    ptrvec_append(values, box);
  } else {
    ptrvec_append(values, nullptr);
  }
}

// The boxes are freed with the same size that dir_attribute_append allocated them with; null
// entries mark attributes without a number.
void dir_attributes_free(PtrVec *names, PtrVec *values) {
  for (int i = 0; i < ptrvec_count(names); ++i)
    strbuf_free(static_cast<StrBuf *>(ptrvec_get(names, i)));
  for (int i = 0; i < ptrvec_count(values); ++i)
    if (void *box = ptrvec_get(values, i)) mmi_free(box, long(sizeof(int32_t)));
  ptrvec_free(names);
  ptrvec_free(values);
}

void dir_global(List *names) { scope_directive(names, true); }

void dir_local(List *names) { scope_directive(names, false); }

void dir_extern(List *args) {
  DiagList *d = diag();
  listing_mark_symbol_dir(listing());
  int32_t line = parse_current_line();
  std::vector<DirArg *> a = dir_args(args);
  // Target attribute names with their numbers (a null number stands for none).
  PtrVec *names = ptrvec_new(20);
  PtrVec *values = ptrvec_new(20);
  bool code = false, data = false;
  size_t i = 0;
  // Everything before the marker is an attribute, everything after it a symbol name. The
  // attributes are collected completely first and then applied to each name in turn.
  for (; i < a.size() && a[i]->kind != DIRARG_MARKER; ++i) {
    DirArg *arg = a[i];
    if (arg->kind == DIRARG_IDENT) {
      StrBuf *text = arg->text;
      if (kw_equal(text, "CODE") == 0) {
        if (code) diag_add(d, line, diag_warning(d, W_DUPLICATE_ATTRIBUTE_FOUND, "CODE"));
        if (data)
          diag_add(d, line, diag_warning(d, W_CONFLICTING_ATTRIBUTES_SPECIFIED, "CODE/DATA"));
        code = true;
      } else if (kw_equal(text, "DATA") == 0) {
        if (data) diag_add(d, line, diag_warning(d, W_DUPLICATE_ATTRIBUTE_FOUND, "DATA"));
        if (code)
          diag_add(d, line, diag_warning(d, W_CONFLICTING_ATTRIBUTES_SPECIFIED, "DATA/CODE"));
        data = true;
      } else if (name_is_user(text)) {
        // next starts behind the attribute name and may move past its number. One is taken off
        // again because the loop's own ++i follows.
        size_t next = i + 1;
        dir_attribute_append(names, values, text, a, &next);
        i = next - 1;
      }
    } else if (arg->kind == DIRARG_STRING) {
      diag_add(d, line, diag_error(d, E_UNKNOWN_SYMBOL_ATTRIBUTE, strbuf_cstr(arg->text)));
    } else if (arg->kind == DIRARG_INT) {
      // Numbers that belong to a target attribute were consumed with its name above. One that
      // arrives here stands alone, for example after CODE, which takes no number.
      char num[24];
      std::snprintf(num, sizeof num, "%ld", long(int32_t(arg->number)));
      diag_add(d, line, diag_error(d, E_UNKNOWN_SYMBOL_ATTRIBUTE, num));
    } else {
      diag_add(d, line, diag_error(d, E_UNKNOWN_SYMBOL_ATTRIBUTE, "<some symbol>"));
    }
  }
  // Reaching the end without a marker means the argument list was built wrongly.
  if (i >= a.size()) asm_fatal_callback(F_INTERNAL_ERROR);
  for (++i; i < a.size(); ++i) {
    if (a[i]->kind != DIRARG_IDENT) asm_fatal_callback(F_INTERNAL_ERROR);
    SymbolRecord *sym = sym_declare_extern(strbuf_cstr(a[i]->text), d, line);
    if (!sym) continue;
    // A symbol already marked as the other kind keeps its flags and only gets the warning.
    // Otherwise both bits are cleared before the new one is set.
    if (((sym->sflags & SYM_DATA) && code) || ((sym->sflags & SYM_CODE) && data)) {
      diag_add(d, line, diag_warning(d, W_OBJECT_ATTRIBUTES_REDEFINITION, "CODE/DATA"));
    } else {
      sym->sflags &= ~(SYM_CODE | SYM_DATA);
      if (code) sym->sflags |= SYM_CODE;
      if (data) sym->sflags |= SYM_DATA;
    }
    const TargetDescription *t = target();
    // The target hook sees the same two vectors for every symbol, so they are freed only after the
    // loop.
    if (t && t->hooks.symbol_attributes) t->hooks.symbol_attributes(sym, names, values, line, d);
  }
  dir_attributes_free(names, values);
  dirarg_free_list(args);
}

// The first string is the caller, each later string a callee, and the expressions after a callee
// are its values. For "main", "f", 10, 20, "g" the edges are main to f with (0, 10), main to f
// with (1, 20), and main to g without a value.
void dir_calls(List *args) {
  listing_mark_symbol_dir(listing());
  std::vector<DirArg *> a = dir_args(args);
  CG_GRAPH *graph = asm_ctx ? asm_ctx->call_graph : nullptr;
  if (a.size() < 2 || a[0]->kind != DIRARG_STRING || a[1]->kind != DIRARG_STRING)
    asm_fatal_callback(F_INTERNAL_ERROR);
  std::string caller = strbuf_cstr(a[0]->text);
  std::string callee = strbuf_cstr(a[1]->text);
  uint32_t position = 0;  // values given so far after the current callee
  // Runs one step past the last element on purpose: the null arg of that step closes the last
  // callee, which otherwise would lose its plain edge.
  for (size_t i = 2; i <= a.size(); ++i) {
    DirArg *arg = i < a.size() ? a[i] : nullptr;
    if (arg && arg->kind == DIRARG_TOKEN) continue;
    if (!arg || arg->kind == DIRARG_STRING) {
      // The callee before ends: without values it gives one plain edge.
      if (position == 0) i3e_cg_add_edge(graph, caller.c_str(), callee.c_str(), nullptr);
      if (!arg) break;
      callee = strbuf_cstr(arg->text);
      position = 0;
    } else if (arg->kind == DIRARG_EXPR) {
      EXPR_N *e = arg->expr;
      // The expression is detached from the list element because it is freed here;
      // dirarg_free_list must not find it again.
      arg->expr = nullptr;
      expr_evaluate(e, EVAL_SHORT_WIDTH, EVAL_FORCE);
      uint32_t value = expr_is_number(e) ? i3e_num_to_u32(e) : 0;
      i3e_expr_free(e);
      // Position and value are pushed in this order and joined by EXPR_NOP into one expression,
      // which is popped as the edge's information. A value that is not a number counts as 0.
      i3e_push_u32(position++);
      i3e_push_u32(value);
      i3e_apply_operator(EXPR_NOP);
      i3e_cg_add_edge(graph, caller.c_str(), callee.c_str(), i3e_pop());
    } else {
      asm_fatal_callback(F_INTERNAL_ERROR);
    }
  }
  dirarg_free_list(args);
}

void dir_name(StrBuf *name) { g_module_name = name ? strbuf_cstr(name) : ""; }

// The pointer refers to the stored string and becomes invalid with the next NAME or the reset.
const char *dir_module_name() { return g_module_name.empty() ? nullptr : g_module_name.c_str(); }

void dir_symb() {
  AsmContext *ctx = asm_ctx;
  if (!ctx) return;
  listing_mark_symb(ctx->listing);
  const char *rest = ctx->scanner ? scanner_rest_text(ctx->scanner, 0) : "";
  while (*rest == ' ' || *rest == '\t') ++rest;  // from the next token's column
  SymbolicDebugText pair{};
  // Without a debug text from the driver there is nothing to attach, so no item is added.
  if (sdbdrv_add_symb(ctx->sdb, &pair, rest) != 0) return;
  int32_t line = parse_current_line();
  // The item keeps a copy of the pair; without an item the text is released.
  if (sect_add_item(int16_t(ctx->section_index), line, parse_listing_subline(), ITEM_DEBUG,
                    reinterpret_cast<uintptr_t>(&pair)) != 0)
    sdbdrv_free_text(&pair);
}

void asm_directive_reset() {
  // The file-start items refer to these names by address, so this may run only when those items
  // are no longer read. The swaps with empty objects also give back the storage, which clear()
  // need not do.
  for (StrBuf *name : g_include_names) strbuf_free(name);
  std::vector<StrBuf *>().swap(g_include_names);
  std::string().swap(g_module_name);
}
