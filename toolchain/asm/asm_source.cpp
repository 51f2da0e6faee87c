// Source pass and the statement actions of the parser: scanners, keywords and
// pre-includes of the pass; labels, numeric labels, operand values, function
// calls with their argument checks, instruction lines.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "asm_access.h"
#include "asm_preprocessor.h"
#include "asm_preprocessor_macros.h"
#include "asm_data.h"
#include "asm_diagnostic.h"
#include "asm_directive.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_function.h"
#include "asm_instruction.h"
#include "asm_items.h"
#include "asm_keyword.h"
#include "asm_label.h"
#include "asm_listing.h"
#include "asm_macro.h"
#include "asm_macro_expand.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_section.h"
#include "asm_source.h"
#include "asm_symbol.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "list.h"
#include "strbuf.h"

namespace {

// The second scanner outlives the pass; it stays reachable here.
Scanner *g_second_scanner = nullptr;

// The keyword table of a scanner: the directive table with the target's keywords
// removed, added and renamed. Nothing changes it once a scanner has it, so the
// source scanner's and the second scanner's tables are built once per process
// and lent to every run's scanners (a run of a tool test seam, many in one
// process, then finds them built); a table some run did change is built again.
// The target's keyword lists are static tables: their addresses tell them apart.
struct KeptKeywords {
  const KeywordEntry *directives = nullptr;
  const char *const *removed = nullptr;
  const KeywordEntry *added = nullptr;
  const char *const *renamed = nullptr;
  KeywordTables *table = nullptr;
  uint32_t changes = 0;  // the table's change count when it was built
};
KeptKeywords g_kept_keywords[2];  // of the source scanner, of the second scanner

KeywordTables *kept_keywords(KeptKeywords &kept, const KeywordEntry *directives,
                             const TargetNames &names) {
  if (kept.table && (kept.directives != directives || kept.removed != names.kw_remove ||
                     kept.added != names.kw_add || kept.renamed != names.kw_rename ||
                     kept.table->changes != kept.changes)) {
    kw_tables_destroy(kept.table);
    kept.table = nullptr;
  }
  if (!kept.table) {
    KeywordTables *kt = kw_tables_create(0);
    if (!kt) return nullptr;
    kw_register(kt, directives);
    kw_remove_list(kt, names.kw_remove);
    kw_register(kt, names.kw_add);
    kw_rename_list(kt, names.kw_rename);
    kept.directives = directives;
    kept.removed = names.kw_remove;
    kept.added = names.kw_add;
    kept.renamed = names.kw_rename;
    kept.table = kt;
    kept.changes = kt->changes;
  }
  return kept.table;
}

int default_scope() { return target() ? target()->symbols.default_scope_global : 0; }
int section() { return asm_ctx ? static_cast<int16_t>(asm_ctx->section_index) : 0; }

[[noreturn]] void internal_error() { diag_fatal(diag(), nullptr, F_INTERNAL_ERROR); }

void source_open_failed(const char *name) {
  diag_fatal(diag(), nullptr, F_ERROR_OPENING_FILE, "source", name ? name : "<null>");
}

const Token *current() { return scanner() ? scanner_peek(scanner(), 0) : nullptr; }

std::string text_of(const StrBuf *b) {
  return b ? std::string(b->start, static_cast<size_t>(strbuf_length(b))) : std::string();
}

// Argument counts of the engine's functions: {code, least, most} (-1: no limit).
struct ArgumentCount {
  int code;
  int least;
  int most;
};
constexpr ArgumentCount kArgCounts[] = {
    {EXPR_FN_ABS, 1, 1},  {EXPR_FN_ACS, 1, 1},  {EXPR_FN_ASN, 1, 1},
    {EXPR_FN_ATN, 1, 1},  {EXPR_FN_CEL, 1, 1},  {EXPR_FN_COH, 1, 1},
    {EXPR_FN_COS, 1, 1},  {EXPR_FN_FLR, 1, 1},  {EXPR_FN_L10, 1, 1},
    {EXPR_FN_LOG, 1, 1},  {EXPR_FN_SGN, 1, 1},  {EXPR_FN_SIN, 1, 1},
    {EXPR_FN_SNH, 1, 1},  {EXPR_FN_SQT, 1, 1},  {EXPR_FN_TAN, 1, 1},
    {EXPR_FN_TNH, 1, 1},  {EXPR_FN_XPN, 1, 1},  {EXPR_FN_CVF, 1, 1},
    {EXPR_FN_CVI, 1, 1},  {EXPR_FN_LEN, 1, 1},  // exactly one
    {EXPR_FN_AT2, 2, 2},  {EXPR_FN_POW, 2, 2},  {EXPR_FN_CVS, 2, 2},
    {EXPR_FN_LNG, 2, 2},  {EXPR_FN_SCP, 2, 2},  {EXPR_FN_CAT, 2, 2},  // two
    {EXPR_FN_SUB, 3, 3},                                              // @SUB
    {EXPR_FN_FLD, 3, 4},                                              // @FLD
    {EXPR_FN_RVB, 1, 2},                                              // @RVB
    {EXPR_FN_POS, 2, 3},                                              // @POS
    {EXPR_FN_MAX, 1, -1}, {EXPR_FN_MIN, 1, -1},                       // @MAX, @MIN
    {EXPR_FN_RND, 0, 0},                                              // @RND
    {EXPR_FN_LST, 0, 0},  {EXPR_FN_ARG, 1, 1},  {EXPR_FN_CNT, 0, 0},
    {EXPR_FN_MAC, 1, 1},  {EXPR_FN_MXP, 0, 0},  {EXPR_FN_DEF, 1, 1},
    {EXPR_FN_PILG, 0, 0},  // @LST @ARG @CNT @MAC @MXP @DEF @pilg
};

// 1 when n arguments fit the function.
bool count_fits(int code, int n) {
  for (const ArgumentCount &a : kArgCounts)
    if (a.code == code) return n >= a.least && (a.most < 0 || n <= a.most);
  if (target() && target()->hooks.function && code >= EXPR_TARGET_FN)
    return target()->hooks.function(EXPR_TFN_ARGC, code,
                                    reinterpret_cast<void *>(static_cast<intptr_t>(n))) == 0;
  return true;
}

void pop_and_free(int n) {
  for (int i = 0; i < n; ++i) i3e_expr_free(i3e_pop());
}

}  // namespace

// ---- Pass ----

int parse_current_line() {
  if (!asm_ctx || !asm_ctx->source_scanner) return 0;
  // The running line, as scanner_position reports it.
  return static_cast<int>(asm_ctx->source_scanner->running_line);
}

int parse_listing_subline() {
  if (!asm_ctx || !asm_ctx->source_scanner) return 0;
  if (!sect_in_alternatives(static_cast<int16_t>(asm_ctx->section_index))) return 0;
  return static_cast<int>(asm_ctx->source_scanner->sub_line);
}

int parse_next_code() {
  if (!scanner()) return TK_EOF;
  int code = scanner_next(scanner());
  return code > PARSE_MAX_CODE ? PARSE_MAX_CODE : code;
}

Token *parse_token(int k) { return scanner() ? scanner_peek(scanner(), k) : nullptr; }

int parse_peek_code(int k) { return scanner() ? scanner_peek_code(scanner(), k) : -1; }

const char *parse_line_text(int *position) {
  if (!scanner()) {
    if (position) *position = 0;
    return "\n";
  }
  const char *text = scanner_line_text(scanner(), 1);
  if (position) *position = static_cast<int>(scanner()->pos);
  return text;
}

int parse_source(AsmContext *ctx) {
  const TargetDescription *t = ctx->target;
  // Preprocessor states.
  ctx->macro = nullptr;
  ctx->cpp = nullptr;
  if (ctx->preprocessor == ASM_PP_MACRO) {
    ctx->macro = macro_state_create(ctx->diag);
    if (!ctx->macro) diag_fatal(ctx->diag, nullptr, F_MEMORY_ALLOCATION_ERROR);
  } else if (ctx->preprocessor == ASM_PP_C) {
    ctx->cpp = cpp_create(ctx, 0, ctx->diag);
    if (!ctx->cpp) diag_fatal(ctx->diag, nullptr, F_MEMORY_ALLOCATION_ERROR);
  }
  // The -D definitions.
  if (ctx->definitions && (ctx->macro || ctx->cpp)) {
    ListCursor cur{};
    for (void *d = list_first(ctx->definitions, &cur); d; d = list_next(&cur, 1)) {
      const AsmDefinition *def = static_cast<const AsmDefinition *>(d);
      if (ctx->macro)
        define_symbol(ctx->macro, text_of(def->name).c_str(), text_of(def->value).c_str());
      else
        cpp_define(ctx->cpp, text_of(def->name).c_str(), text_of(def->value).c_str(),
                   CPP_MACRO_DEFINED);
    }
    list_cursor_release(&cur);
  }
  // The start-up placeholder section.
  ctx->section = sect_create();
  ctx->section_index = ctx->section ? ctx->section->rec.index : 0;
  // The source file.
  std::string source = text_of(ctx->source_name);
  FILE *f = file_open_input(source.c_str(), source_open_failed);
  if (!f) source_open_failed(source.c_str());
  // The scanners.
  const KeywordEntry *directives = t->names.no_generic_directives ? nullptr : kw_directive_table;
  Scanner *src = scanner_create(f, source.c_str(), nullptr, t->names.suffixes, t->scanner.reals,
                                ctx->cpp, ctx->macro, ctx->diag, ctx->listing, &ctx->line_map);
  if (!src) diag_fatal(ctx->diag, nullptr, F_MEMORY_ALLOCATION_ERROR);
  KeywordTables *source_keywords = kept_keywords(g_kept_keywords[0], directives, t->names);
  if (!source_keywords) diag_fatal(ctx->diag, nullptr, F_MEMORY_ALLOCATION_ERROR);
  scanner_lend_keywords(src, source_keywords);
  if (ctx->macro) {
    macro_set_scanner(ctx->macro, src);
    macro_set_keywords(ctx->macro, src->keywords);
    scanner_set_macro_ops(src, macro_scanner_ops());
  }
  if (ctx->cpp) {
    cpp_set_scanner(ctx->cpp, src);
    scanner_set_cpp_ops(src, cpp_scanner_ops());
  }
  // Each run gets a fresh second scanner: one kept from an earlier run would hold
  // that run's message list, radix, case and keyword rows.
  scanner_destroy(g_second_scanner);
  g_second_scanner = scanner_create(nullptr, nullptr, nullptr, t->names.suffixes, t->scanner.reals,
                                    nullptr, nullptr, ctx->diag, nullptr, nullptr);
  if (!g_second_scanner) diag_fatal(ctx->diag, nullptr, F_MEMORY_ALLOCATION_ERROR);
  KeywordTables *second_keywords = kept_keywords(g_kept_keywords[1], directives, t->names);
  if (!second_keywords) diag_fatal(ctx->diag, nullptr, F_MEMORY_ALLOCATION_ERROR);
  scanner_lend_keywords(g_second_scanner, second_keywords);
  ctx->second_scanner = g_second_scanner;
  // Target settings for both scanners.
  for (Scanner *s : {src, g_second_scanner}) {
    scanner_set_identifier_chars(s, t->scanner.ident_start, t->scanner.ident_continue);
    scanner_set_escapes(s, t->scanner.backslash_escapes);
    scanner_set_continuation(s, !t->scanner.no_line_continuation);
  }
  // The source scanner becomes current.
  ctx->scanner = src;
  ctx->source_scanner = src;
  scanner_set_listing_ops(src, listing_scanner_ops());
  src->verbose = (ctx->general & ASM_GEN_VERBOSE) != 0;
  src->listing_x = (ctx->listing_opts & asm_list_letter('x')) != 0;
  if (!(ctx->general & ASM_GEN_CASE_SENSITIVE)) {
    scanner_set_case(src, 0);
    scanner_set_case(g_second_scanner, 0);
    if (ctx->macro) macro_set_case(ctx->macro, 0);
  }
  // Start-of-parse hook.
  if (t->hooks.before_source) t->hooks.before_source(ctx);
  // Pre-included files, opened in command-line order as by INCLUDE before
  // anything is read: each opened file is read before the one that was
  // current, so they are read last first, all before the source.
  if (ctx->pre_includes) {
    ListCursor cur{};
    for (void *d = list_first(ctx->pre_includes, &cur); d; d = list_next(&cur, 1))
      dir_include_quoted(static_cast<StrBuf *>(d));
    list_cursor_release(&cur);
  }
  // The file-start item of the source.
  sect_add_file_mark(ctx, reinterpret_cast<uintptr_t>(ctx->source_name));
  // The statements.
  if (t->hooks.parse)
    t->hooks.parse(ctx);
  else
    parse_statements();
  // The file-end item.
  sect_add_end_mark(ctx, 1);
  // Missing END under -generated.
  if ((ctx->check_flags & ASM_CHK_GENERATED) && !ctx->end_seen)
    diag_add(ctx->diag, parse_current_line(),
             diag_error(ctx->diag, E_GENERATED_CHECK, "no END directive"));
  // Open conditionals, labels and scopes at the end of the source.
  if (ctx->macro) cond_check_closed(ctx->macro);
  scope_end_of_source((ctx->general & ASM_GEN_GLOBAL_DEFAULT) != 0, t->symbols.default_scope_global,
                      ctx->diag);
  // Tear down.
  scanner_destroy(src);
  ctx->scanner = nullptr;
  ctx->source_scanner = nullptr;
  macro_state_destroy(ctx->macro);
  ctx->macro = nullptr;
  cpp_destroy(ctx->cpp);
  ctx->cpp = nullptr;
  return 0;
}

void asm_source_reset(AsmContext *ctx) {
  if (ctx->source_scanner && ctx->source_scanner != ctx->scanner)
    scanner_destroy(ctx->source_scanner);
  if (ctx->scanner && ctx->scanner != g_second_scanner) scanner_destroy(ctx->scanner);
  ctx->scanner = ctx->source_scanner = ctx->second_scanner = nullptr;
  scanner_destroy(g_second_scanner);
  g_second_scanner = nullptr;
  macro_state_destroy(ctx->macro);
  ctx->macro = nullptr;
  cpp_destroy(ctx->cpp);
  ctx->cpp = nullptr;
}

// ---- Statement actions ----

void stmt_end_of_include() { sect_add_end_mark(asm_ctx, 0); }

void stmt_define_label(const char *label) {
  if (!label) return;
  int line = parse_current_line();
  int sub = parse_listing_subline();
  if (!asm_ctx) return;
  if (std::strncmp(label, "_*", 2) != 0) listing_mark_label(asm_ctx->listing, line, sub);
  sect_ensure_active(asm_ctx, diag(), asm_ctx->listing, line);
  int local = asm_ctx->macro && macro_is_local_label(asm_ctx->macro, label);
  SymbolRecord *rec = sym_define_label(label, section(), local, diag(), line);
  if (rec) {
    sym_set_memory_from_section(rec, section());
    sect_add_item(section(), line, sub, ITEM_LABEL, reinterpret_cast<uintptr_t>(rec));
  }
}

void stmt_numeric_label(const char *label) {
  if (!label) return;
  size_t n = std::strlen(label);
  if (n < 2 || label[n - 1] != 'P') return;
  for (size_t i = 0; i + 1 < n; ++i)
    if (label[i] < '0' || label[i] > '9') return;
  int line = parse_current_line();
  if (SymbolRecord *old = sym_find(label)) {
    if (!(old->sflags & (SYM_DEFINED | SYM_VALUE))) {
      diag_add(diag(), old->ref_line, diag_error(diag(), E_UNKNOWN_LABEL, label));
      sym_make_w_variable(old);
    }
    i3e_name_unlink(label);
  }
  std::string next(label, n - 1);
  next.push_back('N');
  SymbolRecord *fwd = sym_reference(next.c_str(), section(), default_scope(), line);
  if (!fwd) internal_error();
  fwd->sflags |= 0x40 | 0x200 | 0x400;
  i3e_name_set(&fwd->m, label);
}

void stmt_push_identifier() {
  const Token *t = current();
  if (!t || !t->text) internal_error();
  std::string name = text_of(t->text);
  SymbolRecord *rec = sym_reference(name.c_str(), section(), default_scope(), parse_current_line());
  if (!rec) internal_error();
  i3e_push_mufom(&rec->m);
}

void stmt_push_numeric_label() {
  const Token *t = current();
  if (!t || !t->text) internal_error();
  std::string name = text_of(t->text);
  SymbolRecord *rec = sym_reference(name.c_str(), section(), default_scope(), parse_current_line());
  if (!rec) internal_error();
  rec->sflags |= 0x400;
  i3e_push_mufom(&rec->m);
}

void stmt_push_number() {
  const Token *t = current();
  if (!t || t->code < TK_REAL || t->code > TK_STRING || !t->value) internal_error();
  i3e_push_copy(t->value);
}

void stmt_push_string(const char *text) {
  i3e_push_expr(expr_new_string(text, static_cast<int>(std::strlen(text))));
}

void stmt_push_location() {
  if (!asm_ctx) internal_error();
  char name[32];
  std::snprintf(name, sizeof name, "_*%5ld", static_cast<long>(asm_ctx->generated_names));
  ++asm_ctx->generated_names;
  stmt_define_label(name);
  SymbolRecord *rec = sym_reference(name, section(), default_scope(), parse_current_line());
  if (!rec) internal_error();
  sym_make_w_variable(rec);
  i3e_push_mufom(&rec->m);
}

void stmt_call_function(int code, int count) {
  DiagList *d = diag();
  int line = parse_current_line();
  if (!count_fits(code, count)) {
    diag_add(d, line, diag_error(d, E_WRONG_NUMBER_ARGUMENTS, expr_function_usage(code)));
    pop_and_free(count);
    i3e_push_i32(0);
    return;
  }
  MacroState *ms = macro_state();
  bool in_expansion = macro_expanding(ms);
  switch (code) {
    case EXPR_FN_LST:  // @LST
      i3e_push_i32((asm_ctx && asm_ctx->list_level > 0) ? 1 : 0);
      return;
    case EXPR_FN_ARG: {  // @ARG
      if (!in_expansion) {
        pop_and_free(count);
        diag_add(d, line, diag_warning(d, W_CURRENTLY_MACRO_EXPANSION_ACTIVE));
        i3e_push_i32(0);
        return;
      }
      EXPR_N *arg = i3e_pop();
      if (!arg) internal_error();
      int given = macro_arg_given(ms, arg);
      i3e_expr_free(arg);
      i3e_push_i32(given);
      return;
    }
    case EXPR_FN_CNT:  // @CNT
      if (!in_expansion) diag_add(d, line, diag_warning(d, W_CURRENTLY_MACRO_EXPANSION_ACTIVE));
      i3e_push_u32(in_expansion ? static_cast<uint32_t>(macro_arg_count(ms)) : 0u);
      return;
    case EXPR_FN_MXP:  // @MXP
      i3e_push_i32(in_expansion ? 1 : 0);
      return;
    case EXPR_FN_PILG: {  // @pilg
      std::string tool = asm_ctx ? text_of(asm_ctx->tool) : "pilg";
      stmt_push_string(tool.c_str());
      return;
    }
    case EXPR_FN_MAC:  // @MAC with an ordinary argument
    case EXPR_FN_DEF:  // @DEF likewise
      diag_add(d, line, diag_error(d, E_ILLEGAL_ARGUMENT, expr_function_usage(code)));
      pop_and_free(count);
      i3e_push_i32(0);
      return;
    default:
      i3e_apply_function(code, count);
      return;
  }
}

void stmt_mac_argument(const Token *t) {
  if (t && t->code == TK_MACRO_NAME) {
    i3e_push_i32(1);
  } else if (t && t->code == TK_IDENT) {
    i3e_push_i32(0);
  } else {
    diag_add(diag(), parse_current_line(),
             diag_error(diag(), E_ILLEGAL_ARGUMENT, expr_function_usage(EXPR_FN_MAC)));
    i3e_push_i32(0);
  }
}

void stmt_def_argument(const Token *t) {
  if (t && t->code == TK_STRING) {
    StrBuf *text = expr_string_text(t->value);
    std::string name = text_of(text);
    i3e_push_i32(asm_ctx && define_value(asm_ctx->macro, name.c_str()) ? 1 : 0);
  } else if (t && t->code == TK_IDENT && t->text) {
    std::string name = text_of(t->text);
    SymbolRecord *rec = sym_find(name.c_str());
    i3e_push_i32(rec && (rec->sflags & (SYM_DEFINED | SYM_EXTERN)) ? 1 : 0);
  } else {
    diag_add(diag(), parse_current_line(),
             diag_error(diag(), E_ILLEGAL_ARGUMENT, expr_function_usage(EXPR_FN_DEF)));
    i3e_push_i32(0);
  }
}

namespace {

// Matches an instruction statement's text (from its mnemonic on) at the line, with an
// operands already read or none, and marks the listing line of a recorded instruction
// (inlined: the instruction line's own path makes no call more).
[[gnu::always_inline]] inline void match_statement(const char *text,
                                                   const GeneratedOperands *operands, int line) {
  int hardware = (asm_ctx->listing_opts & ASM_LST_O_HARDWARE) != 0;
  // The listing's inserted line counts only within alternatives (see parse_listing_subline).
  int in_alternative = sect_in_alternatives(static_cast<int16_t>(section()));
  int sub = in_alternative && asm_ctx->source_scanner
                ? static_cast<int>(asm_ctx->source_scanner->sub_line)
                : 0;
  int matched = operands != nullptr
                    ? match_generated_line(text, operands, hardware, in_alternative, section(),
                                           line, sub, asm_ctx->target, scanner(), diag())
                    : match_instruction(text, hardware, in_alternative, section(), line, sub,
                                        asm_ctx->target, scanner(), diag());
  if (matched == 1) listing_mark_instruction(asm_ctx->listing, line, sub);
}

}  // namespace

void stmt_instruction_line(const char *label) {
  int line_number = parse_current_line();
  if (asm_ctx) sect_ensure_active(asm_ctx, diag(), asm_ctx->listing, line_number);
  // The matcher reads the line's own text: its patterns are characters ("A,[BR:"), not tokens.
  // A line where the file's reader keeps it stays in place while the statement is matched
  // (an expansion line the matcher inserts replaces only the scanner's own copy); any other
  // line is copied first.
  Scanner *s = scanner();
  std::string_view text = s ? scanner_line_view(s, 1) : std::string_view("\n");
  std::string copy;
  if (!s || !scanner_line_in_place(s)) {
    copy.assign(text);
    text = copy;
  }
  size_t p = 0;
  auto skip_white = [&] {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\f')) ++p;
  };
  if (label) {
    stmt_define_label(label);
    skip_white();
    p += std::strlen(label);
    if (p > text.size()) p = text.size();
    skip_white();
    if (p < text.size() && text[p] == ':') ++p;
  }
  skip_white();
  if (asm_ctx) match_statement(text.data() + p, nullptr, line_number);
  if (scanner()) scanner_skip_line(scanner());
}

void stmt_generated_instruction(const char *text, const GeneratedOperands *operands) {
  int line = parse_current_line();
  if (!asm_ctx) return;
  sect_ensure_active(asm_ctx, diag(), asm_ctx->listing, line);
  // The matcher takes the line as the expansion wrote it: it makes the statement that
  // scanner_insert_line would leave only where it reads the text.
  match_statement(text, operands, line);
}

void stmt_target_keyword(const char *label) {
  if (target() && target()->hooks.statement) {
    target()->hooks.statement(asm_ctx, label, parse_line_text(nullptr));
    if (scanner()) scanner_skip_line(scanner());
    return;
  }
  const Token *t = current();
  std::string name = (t && t->keyword && t->keyword->name) ? t->keyword->name : "";
  if (name.size() > 40) name.resize(40);
  for (char &c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  diag_add(diag(), parse_current_line(), diag_error(diag(), E_SYNTAX_UNEXPECTED, name.c_str()));
}

StrBuf *stmt_ident_text() {
  const Token *t = current();
  if (t && t->code == TK_IDENT && t->text) return strbuf_dup(t->text);
  return strbuf_from_cstr("***trosk Error: unknown ident***");
}

StrBuf *stmt_string_text() {
  const Token *t = current();
  if (t && t->code == TK_STRING && t->value) return strbuf_dup(expr_string_text(t->value));
  return strbuf_from_cstr("***trosk Error: unknown string***");
}

StrBuf *stmt_numlabel_text() {
  const Token *t = current();
  if (t && t->code == TK_INTEGER && t->value) {
    char name[32];
    std::snprintf(name, sizeof name, "%ldP",
                  static_cast<long>(static_cast<int32_t>(i3e_num_to_u32(t->value))));
    return strbuf_from_cstr(name);
  }
  return strbuf_from_cstr("***inserted numlab***");
}

int stmt_function_code() {
  const Token *t = current();
  return (t && t->code == TK_FUNCTION && t->keyword) ? static_cast<int>(t->keyword->code) : 0;
}
