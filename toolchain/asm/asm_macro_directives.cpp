// Directive handlers that drive the macro preprocessor: DEFINE, UNDEF, MACRO,
// PMACRO, ENDM, EXITM, macro calls, the four DUP forms and IF, ELIF, ELSE,
// ENDIF. Without a macro state (C preprocessor or none) they release their
// arguments and do nothing.
#include <string>
#include <vector>

#include "asm_access.h"
#include "asm_diagnostic.h"
#include "asm_directive.h"
#include "asm_keyword.h"
#include "asm_listing.h"
#include "asm_macro.h"
#include "asm_macro_directives.h"
#include "asm_macro_expand.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_source.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "list.h"
#include "strbuf.h"

namespace {

// Copies by the recorded length, not up to a terminator. A null buffer gives an empty string, so
// handlers can pass an operand that was left out.
std::string text_of(const StrBuf *b) {
  return b ? std::string(b->start, static_cast<size_t>(strbuf_length(b))) : std::string();
}

const char *keyword(int token, const char *dflt) { return dir_keyword_name(token, dflt); }

// A null text is dropped, so the result of diag_error can be handed in directly.
void report(const char *text) {
  if (asm_ctx && text) diag_add(diag(), parse_current_line(), text);
}

// Error 261 for a DUP formal that is empty or does not begin with a letter (the
// repetition is still opened, so that its body is consumed).
bool formal_ok(const std::string &formal) {
  // An empty formal becomes 0, which fails both range tests and so takes the same error path as a
  // name like 1x or _x.
  unsigned char c = formal.empty() ? 0 : static_cast<unsigned char>(formal[0]);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  report(diag_error(diag(), E_MACRO_ARGUMENT_NAME_NOT));
  return false;
}

// The texts of a list of StrBuf, freeing them and the list.
std::vector<std::string> take_texts(List *list) {
  std::vector<std::string> out;
  if (!list) return out;
  // The walk frees the text buffers, not the list's own nodes, so the cursor can still advance
  // after a buffer is gone.
  ListCursor cur{};
  for (void *d = list_first(list, &cur); d; d = list_next(&cur, 1)) {
    out.push_back(text_of(static_cast<StrBuf *>(d)));
    strbuf_free(static_cast<StrBuf *>(d));
  }
  list_cursor_release(&cur);
  list_free(list);
  return out;
}

// Reads the body of a DUP and starts its first repetition.
void dup_body(const char *name) {
  // The definition mark covers exactly the reading of the body. dup_start then takes over the
  // pending DUP, and the listing's expansion level is raised only if a repetition really runs: DUP
  // 0 reads its body and leaves the level alone.
  listing_macro_def(listing(), 1);
  macro_read_body(name);
  listing_macro_def(listing(), 0);
  if (dup_start(macro_state())) listing_macro_expansion(listing(), 1);
}

}  // namespace

void dir_define(List *args) {
  MacroState *ms = macro_state();
  std::vector<DirArg *> a = dir_args(args);
  if (ms && a.size() >= 2 && a[0]->text && a[1]->text)
    define_symbol(ms, text_of(a[0]->text).c_str(), text_of(a[1]->text).c_str());
  // Outside the condition, so the arguments are released without a macro state too; define_symbol
  // was given copies of the texts.
  dirarg_free_list(args);
}

void dir_undef(StrBuf *name) {
  if (macro_state() && name) undefine_symbol(macro_state(), text_of(name).c_str());
}

void dir_macro(StrBuf *label, List *params) {
  MacroState *ms = macro_state();
  std::vector<std::string> formals;
  for (DirArg *a : dir_args(params))
    if (a->kind == DIRARG_IDENT && a->text) formals.push_back(text_of(a->text));
  // The formals are copies by now, so the list can go before the early return below.
  dirarg_free_list(params);
  if (!ms) return;
  std::string name = label ? text_of(label) : "**inserted label**";
  listing_macro_def(listing(), 1);
  macro_define_begin(ms, name.c_str(), formals);
  macro_read_body(name.c_str());
  listing_macro_def(listing(), 0);
}

// Feeds source lines to the open definition until macro_add_body_line has brought the nesting
// depth back to 0 or the source ends. The caller must have opened the definition first; with none
// open, no line is read.
void macro_read_body(const char *name) {
  MacroState *ms = macro_state();
  Scanner *s = source_scanner();
  if (!ms || !s) return;
  scanner_skip_line(s);
  while (macro_defining(ms)) {
    if (!scanner_read_next_line(s)) break;
    macro_add_body_line(ms, s->line.c_str());
  }
  // Still open here means that the source ran out. ENDM lines are made up until the depth is 0,
  // since nested definitions may be open as well, and a single error is reported for the whole
  // definition.
  if (macro_defining(ms)) {
    std::string endm = keyword(TK_ENDM, "ENDM");
    endm.push_back('\n');
    while (macro_defining(ms)) macro_add_body_line(ms, endm.c_str());
    report(diag_error(diag(), E_DEFINITION_MACRO_UNTERMINATED, name ? name : ""));
  }
  // The scanner still holds the last line taken as body text, which must not be parsed as a
  // statement as well.
  scanner_skip_line(s);
}

void dir_pmacro(List *names) {
  MacroState *ms = macro_state();
  for (DirArg *a : dir_args(names))
    if (ms && a->text) macro_purge(ms, text_of(a->text).c_str());
  dirarg_free_list(names);
}

// Lowers the listing's expansion level only when the frame is gone. For DUP 3 the first two ENDM
// lines get 0, as another repetition follows, and the third gets 1.
void dir_endm() {
  if (!macro_state()) return;
  listing_mark_macro_end(listing());
  if (macro_expansion_end(macro_state(), 0)) listing_macro_expansion(listing(), 0);
}

// Differs from dir_endm in the flag alone: IF groups still open in a finished expansion are
// dropped instead of reported.
void dir_exitm() {
  if (!macro_state()) return;
  listing_mark_macro_end(listing());
  if (macro_expansion_end(macro_state(), 1)) listing_macro_expansion(listing(), 0);
}

void dir_macro_call(void *macro) {
  MacroState *ms = macro_state();
  Scanner *s = scanner();
  if (!ms || !s || !macro) return;
  listing_macro_expansion(listing(), 1);
  // The arguments are taken as raw text from the rest of the line and split before the new frame
  // is pushed.
  std::vector<std::string> actuals = take_texts(macro_split_args(scanner_rest_text(s, 1)));
  // macro_call_begin returns nothing, so the stack depth before and after the call shows whether a
  // frame was pushed.
  size_t frames = ms->frames.size();
  macro_call_begin(ms, static_cast<MacroDefinition *>(macro), actuals);
  // A macro with an empty body expands to nothing: leave the level again.
  if (ms->frames.size() == frames) listing_macro_expansion(listing(), 0);
  // The argument text has been used up; the rest of the line must not be scanned again as source.
  scanner_skip_line(s);
}

void dir_dup(StrBuf *label, EXPR_N **count) {
  // The label is defined before the macro state is looked at, so it exists even when no repetition
  // follows.
  if (label) stmt_define_label(text_of(label).c_str());
  MacroState *ms = macro_state();
  if (ms) {
    dup_begin(ms, count ? *count : nullptr);
    dup_body(keyword(TK_DUP, "DUP"));
  }
  // Done with or without a macro state. Clearing the caller's pointer keeps it from reaching the
  // freed expression.
  if (count) {
    i3e_expr_free(*count);
    *count = nullptr;
  }
}

void dir_dupa(StrBuf *label) {
  if (label) stmt_define_label(text_of(label).c_str());
  MacroState *ms = macro_state();
  Scanner *s = scanner();
  if (!ms || !s) return;
  std::vector<std::string> values = take_texts(macro_split_args(scanner_rest_text(s, 1)));
  // Without even a formal no definition is opened, so no body is read. A formal with no values
  // does go on: dup_start warns about it and runs nothing.
  if (values.empty()) {
    report(diag_error(diag(), E_NEEDS_PARAMETER, keyword(TK_DUPA, "DUPA")));
    return;
  }
  // The first text is the formal and the rest are the values: DUPA r,a,b runs with r as a, then as
  // b.
  std::string formal = values.front();
  values.erase(values.begin());
  formal_ok(formal);
  dupa_begin(ms, formal.c_str(), values);
  dup_body(keyword(TK_DUPA, "DUPA"));
}

void dir_dupc(StrBuf *label, StrBuf *formal, StrBuf *text) {
  if (label) stmt_define_label(text_of(label).c_str());
  MacroState *ms = macro_state();
  if (!ms) return;
  // A missing formal turns into an empty name, which formal_ok reports, while the body is still
  // collected.
  std::string f = text_of(formal);
  formal_ok(f);
  dupc_begin(ms, f.c_str(), text_of(text).c_str());
  dup_body(keyword(TK_DUPC, "DUPC"));
}

void dir_dupf(StrBuf *label, StrBuf *formal, EXPR_N *start, EXPR_N *end, EXPR_N *step) {
  if (label) stmt_define_label(text_of(label).c_str());
  MacroState *ms = macro_state();
  if (!ms) return;
  std::string f = text_of(formal);
  formal_ok(f);
  dupf_begin(ms, f.c_str(), start, end, step);
  dup_body(keyword(TK_DUPF, "DUPF"));
}

void dir_if(EXPR_N *cond) {
  if (!macro_state()) return;
  listing_mark_conditional(listing());
  // The current line goes along with the condition, because the state remembers the line of the
  // innermost open IF.
  cond_if(macro_state(), parse_current_line(), cond);
}

void dir_elif(EXPR_N *cond) {
  if (!macro_state()) return;
  listing_mark_conditional(listing());
  cond_elif(macro_state(), parse_current_line(), cond);
}

void dir_else() {
  if (!macro_state()) return;
  listing_mark_conditional(listing());
  cond_else(macro_state(), parse_current_line());
}

void dir_endif() {
  if (!macro_state()) return;
  listing_mark_conditional(listing());
  cond_endif(macro_state(), parse_current_line());
}
