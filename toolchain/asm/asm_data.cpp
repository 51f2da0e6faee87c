// Data, space, alignment, EQU and SET directives, and the file marks of the
// section contents.
#include <cstring>
#include <vector>

#include "asm_convert.h"
#include "asm_data.h"
#include "asm_diagnostic.h"
#include "asm_directive.h"
#include "asm_expression.h"
#include "asm_label.h"
#include "asm_listing.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_section.h"
#include "asm_source.h"
#include "asm_symbol.h"
#include "asm_target.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "list.h"
#include "strbuf.h"

namespace {

// The 16-bit unsigned number 0 that stands for an empty value.
EXPR_N *zero_value() {
  i3e_push_u16(0);
  return i3e_pop();
}

// Folds the values of the EQU and SET symbols that value refers to, as any use
// of them would. Their memory is derived from a folded value at once, so a long
// chain of equates, each defined from the one before, costs one step per
// definition instead of a walk down the whole chain. The symbols are gathered
// first and held while they are folded: folding one that leads back to this
// value (a recursive definition) rewrites or drops the value. The tree is
// walked with a stack of its own, as it may be as deep as the source allows.
void fold_referenced_values(EXPR_N *value) {
  std::vector<EXPR_N *> pending;
  std::vector<MUFOM *> symbols;
  if (value) pending.push_back(value);
  while (!pending.empty()) {
    EXPR_N *e = pending.back();
    pending.pop_back();
    if (i3e_kind_is_variable(e->kind)) {
      if (e->var.rec && (sym_of(e->var.rec)->sflags & SYM_VALUE)) {
        ++e->var.rec->refs;
        symbols.push_back(e->var.rec);
      }
    } else if (expr_is_operator(e)) {
      if (e->op.second) pending.push_back(e->op.second);
      if (e->op.first) pending.push_back(e->op.first);
    }
  }
  for (MUFOM *rec : symbols) expr_symbol_value(rec);
  for (MUFOM *rec : symbols) i3e_mufom_release(rec);
}

// EQU and SET: the name check, the definition and the equate item.
void define_equate(StrBuf *name, EXPR_N **value, int token, const char *keyword, bool set) {
  AsmContext *ctx = asm_ctx;
  if (!ctx || !name || !value) return;
  DiagList *d = ctx->diag;
  int32_t line = parse_current_line();
  const char *text = strbuf_cstr(name);
  const TargetDescription *t = ctx->target;
  if (t && t->hooks.symbol_name_test && t->hooks.symbol_name_test(text) != 0) {
    diag_add(d, line, diag_error(d, E_INVALID_LABEL_USED, text, dir_keyword_name(token, keyword)));
    return;
  }
  listing_mark_equate(ctx->listing);
  if (set) {
    if (SymbolRecord *old = sym_find(text)) {
      if ((old->sflags & SYM_DEFINED) && !(old->sflags & SYM_SET))
        diag_add(d, line,
                 diag_error(d, E_REDEFINITION_NON_LABEL, dir_keyword_name(token, keyword)));
      // Earlier references keep the earlier record and its value.
      i3e_name_unlink(text);
    }
  }
  SymbolRecord *sym = sym_define_label(text, 0, 0, d, line);
  if (!sym) return;
  i3e_expr_free(sym->value);
  sym->value = *value;
  *value = nullptr;
  sym->sflags |= SYM_VALUE;
  if (set) sym->sflags |= SYM_SET;
  fold_referenced_values(sym->value);
  sym_memory_from_value(sym);
  if (sect_by_index(int16_t(ctx->section_index))) {
    CtlArg *arg = ctlarg_new();
    arg->kind = CTL_EQUATE;
    arg->word[0] = reinterpret_cast<intptr_t>(sym);
    sect_add_data(int16_t(ctx->section_index), line, parse_listing_subline(), arg);
  }
}

}  // namespace

int name_is_user(const StrBuf *name) {
  if (!name) return 0;
  const char *text = name->start;
  int n = strbuf_length(name);
  return n >= 2 && text[0] == '*' && text[1] == '*' ? 0 : 1;
}

void data_values_value(DataValues *dv, EXPR_N *value) {
  if (!dv->want_value) asm_fatal_callback(F_INTERNAL_ERROR);
  if (!dv->values) dv->values = list_new();
  list_insert(dv->values, 1, value ? value : zero_value(), nullptr);
  dv->want_value = false;
}

void data_values_comma(DataValues *dv) {
  if (dv->want_value) {
    if (!dv->values) dv->values = list_new();
    list_insert(dv->values, 1, zero_value(), nullptr);
  }
  dv->want_value = true;
}

List *data_values_finish(DataValues *dv, int terminator) {
  List *values = dv->values;
  // A trailing comma and a terminator both give one closing 0.
  if (values && (dv->want_value || terminator)) list_insert(values, 1, zero_value(), nullptr);
  *dv = DataValues{};
  return values;
}

List *items_value_list(List *args, int terminator) {
  DataValues dv;
  for (DirArg *arg : dir_args(args)) {
    if (arg->kind == DIRARG_EXPR) {
      data_values_value(&dv, arg->expr);
      arg->expr = nullptr;
    } else if (arg->kind == DIRARG_TOKEN) {
      data_values_comma(&dv);
    } else {
      asm_fatal_callback(F_INTERNAL_ERROR);
    }
  }
  return data_values_finish(&dv, terminator);
}

void dir_data(int kind, StrBuf *label, List *values) {
  AsmContext *ctx = asm_ctx;
  if (label) stmt_define_label(strbuf_cstr(label));
  if (!values) return;
  CtlArg *arg = ctlarg_new();
  arg->kind = kind;
  arg->word[0] = reinterpret_cast<intptr_t>(values);
  arg->word[1] = 0;
  if (!ctx) {
    ctlarg_free(arg);
    return;
  }
  int32_t line = parse_current_line();
  sect_ensure_active(ctx, ctx->diag, ctx->listing, line);
  sect_add_data(int16_t(ctx->section_index), line, parse_listing_subline(), arg);
}

void dir_ds(StrBuf *label, EXPR_N **size) {
  AsmContext *ctx = asm_ctx;
  if (label) stmt_define_label(strbuf_cstr(label));
  if (!ctx || !size) return;
  CtlArg *arg = ctlarg_new();
  arg->kind = CTL_SPACE;
  arg->word[0] = reinterpret_cast<intptr_t>(*size ? *size : zero_value());
  *size = nullptr;
  int32_t line = parse_current_line();
  sect_ensure_active(ctx, ctx->diag, ctx->listing, line);
  sect_add_data(int16_t(ctx->section_index), line, parse_listing_subline(), arg);
}

void dir_align(EXPR_N **alignment) {
  AsmContext *ctx = asm_ctx;
  if (!ctx || !alignment || !*alignment) return;
  CtlArg *arg = ctlarg_new();
  arg->kind = CTL_ALIGN;
  EXPR_N *e = *alignment;
  *alignment = nullptr;
  arg->word[0] = reinterpret_cast<intptr_t>(e);
  int32_t line = parse_current_line();
  sect_ensure_active(ctx, ctx->diag, ctx->listing, line);
  SectionRecord *s = sect_by_index(int16_t(ctx->section_index));
  if (s && !(s->rec.attr1 & I3E_SA1_A)) {
    if (expr_evaluate(e, EVAL_SHORT_WIDTH) == EVAL_NUMBER && expr_is_number(e) &&
        i3e_num_len(e) <= 4) {
      uint32_t a = i3e_num_to_u32(e);
      if (a > s->rec.alignment) s->rec.alignment = a;
    }
  }
  arg->word[2] = s && (s->rec.attr1 & I3E_SA1_X) ? 1 : 0;
  sect_add_data(int16_t(ctx->section_index), line, parse_listing_subline(), arg);
}

void dir_equ(StrBuf *name, EXPR_N **value) { define_equate(name, value, TK_EQU, "EQU", false); }

void dir_set(StrBuf *name, EXPR_N **value) { define_equate(name, value, TK_SET, "SET", true); }

void sect_add_file_mark(AsmContext *ctx, uintptr_t value) {
  if (!ctx) return;
  sect_add_item(int16_t(ctx->section_index), parse_current_line(), parse_listing_subline(),
                ITEM_FILE_START, value);
}

void sect_add_end_mark(AsmContext *ctx, int at_end) {
  if (!ctx) return;
  int32_t line = at_end ? 0x7FFFFFFF : parse_current_line();
  sect_add_item(int16_t(ctx->section_index), line, parse_listing_subline(), ITEM_FILE_END, 0);
}
