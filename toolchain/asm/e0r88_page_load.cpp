// E0R88 page loads before far jumps and calls (see e0r88_page_load.h), with the
// target's item hook, the page check and the hook at the start
// of the optimising pass.
#include "e0r88_page_load.h"

#include <cstdio>
#include <vector>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_image.h"
#include "asm_instruction_record.h"
#include "asm_items.h"
#include "asm_label.h"
#include "asm_listing.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_range.h"
#include "asm_section.h"
#include "asm_source.h"
#include "asm_symbol.h"
#include "e0r88_keyword.h"
#include "e0r88_target.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// Condition tag of an instruction that loads NB.
constexpr int32_t kTagLoadsNb = 0;
// LD NB,#pp: the bytes 0xCE 0xC4 (first byte lowest), the page at bit 16.
constexpr uint32_t kLoadCode[2] = {1, 0x0000C4CEu};
constexpr FieldDescriptor kPageField[1] = {{8, 0, 16}};
constexpr int kLoadBits = 24;
constexpr int kLoadCycles = 4;

// The page-load state of one code section.
struct PageLoadState {
  bool pending = false;                 // an LD NB of the source is held back
  InsnRecord *insn = nullptr;           // the held-back instruction
  int32_t line = 0;                     // its running line
  int sub_line = 0;                     // its listing sub-line
  int32_t group_line = -1;              // line at which the open group began, -1 none
  const ItemEntry *alt_word = nullptr;  // the group's current alternative (its marker)
  InsnRecord *saved = nullptr;          // the load pending when the group began
  int32_t saved_line = 0;
  int saved_sub_line = 0;
};

// States by section index (made on first use).
std::vector<PageLoadState> g_states;
// Set while the hook runs: items that it adds itself are not offered again.
bool g_hook_running = false;
// Sections with a held-back load: every item asks for the others' loads, and
// most of the time there are none to look for among all the sections.
int g_pending_count = 0;
// Sections whose state follows an alternatives group (a group line or a load saved at a
// group's start): with none of them and no held-back load, an item other than an
// instruction finds nothing to do.
int g_following_count = 0;

void set_pending(PageLoadState &st, bool on) {
  if (st.pending == on) return;
  st.pending = on;
  g_pending_count += on ? 1 : -1;
}

PageLoadState &state_of(int section) {
  size_t i = section > 0 ? size_t(section) : 0;
  if (g_states.size() <= i) g_states.resize(i + 1);
  return g_states[i];
}

SectionRecord *section_record(int section) { return section > 0 ? sect_at(section) : nullptr; }

// The expression without @COFF wrappers.
EXPR_N *strip_coff(EXPR_N *e) {
  while (e && e->kind == E0R88_FN_COFF) e = expr_call_arg(e, 0);
  return e;
}

// The symbol that an expression names directly, or null.
SymbolRecord *named_symbol(EXPR_N *e) {
  e = strip_coff(e);
  if (!e || !i3e_kind_is_variable(e->kind) || !e->var.rec) return nullptr;
  return sym_of(e->var.rec);
}

// Adds an instruction item to the section without offering it to the hook again.
void add_instruction(int section, int32_t line, int sub_line, InsnRecord *record) {
  SectionRecord *s = section_record(section);
  if (!s || !s->writer) {
    insn_release(record);
    return;
  }
  insn_select_alternatives(record, target(), s, s->writer->location.lo, 0);
  ValueRange size = insn_size_range(record);
  if (items_add(s->writer, target(), section, line, sub_line, ITEM_INSN,
                reinterpret_cast<uintptr_t>(record), size.lo, size.hi) != 0)
    insn_release(record);
}

// Adds the held-back load of the section (kept), or releases it (dropped).
void end_pending(PageLoadState &st, int section, bool keep) {
  if (!st.pending) return;
  InsnRecord *record = st.insn;
  set_pending(st, false);
  st.insn = nullptr;
  if (!record) return;
  if (keep)
    add_instruction(section, st.line, st.sub_line, record);
  else
    insn_release(record);
}

// Adds the held-back loads of every section but keep_section.
void flush_others(int keep_section) {
  if (g_pending_count == 0) return;
  for (size_t i = 1; i < g_states.size(); ++i)
    if (int(i) != keep_section && g_states[i].pending) end_pending(g_states[i], int(i), true);
}

// Insertion of loads is on and the model needs them. Only then is a source load that no
// far jump follows dropped: with the small models nothing would replace it.
bool automatic_loads() {
  return e0r88_state.insert_nb && (e0r88_state.model == 'd' || e0r88_state.model == 'l');
}

// Follows the section's alternatives groups: each alternative starts with the load that
// was pending when the group began.
void follow_writer_groups(PageLoadState &st, SectionRecord *s) {
  int32_t group_line = items_group_line(s->writer);
  if (group_line == -1) {
    st.group_line = -1;
    st.alt_word = nullptr;
    if (st.saved) {
      insn_release(st.saved);
      st.saved = nullptr;
    }
    return;
  }
  if (group_line != st.group_line) {
    if (st.saved) insn_release(st.saved);
    st.saved = st.pending ? st.insn : nullptr;
    st.saved_line = st.line;
    st.saved_sub_line = st.sub_line;
    set_pending(st, false);
    st.insn = nullptr;
    st.group_line = group_line;
    st.alt_word = nullptr;
  }
  const ItemEntry *word = s->writer->current_marker;
  if (word != st.alt_word) {
    st.alt_word = word;
    if (st.saved) {
      if (st.pending && st.insn) insn_release(st.insn);
      ++st.saved->references;
      st.insn = st.saved;
      st.line = st.saved_line;
      st.sub_line = st.saved_sub_line;
      set_pending(st, true);
    }
  }
}

bool following(const PageLoadState &st) { return st.group_line != -1 || st.saved != nullptr; }

// follow_writer_groups, keeping the count of sections that follow a group.
void follow_groups(PageLoadState &st, SectionRecord *s) {
  const bool before = following(st);
  follow_writer_groups(st, s);
  const bool after = following(st);
  if (before != after) g_following_count += after ? 1 : -1;
}

// A far jump or call whose target may need a load of NB.
void far_jump(AsmContext *ctx, int section, PageLoadState &st, const ConditionRecord *far) {
  EXPR_N *target = far->kind == VAL_EXPR ? far->expr : nullptr;
  SymbolRecord *target_sym = named_symbol(target);
  bool generated = target_sym && (target_sym->sflags & SYM_GENERATED);
  if (!generated && st.pending) {
    end_pending(st, section, true);
    return;
  }
  if (!automatic_loads()) return;

  int32_t line = parse_current_line();
  int sub_line = parse_listing_subline();
  char name[24];
  std::snprintf(name, sizeof name, "_*%5ld", long(ctx->generated_names++));
  SymbolRecord *label = sym_define_label(name, section, 0, ctx->diag, 0);
  if (!label) asm_fatal_callback(F_INTERNAL_ERROR);
  sym_reference(name, section, ctx->target ? ctx->target->symbols.default_scope_global : 0, line);
  // Filed as a W variable before expressions refer to it.
  sym_make_w_variable(label);
  sym_set_memory_from_section(label, section);

  InsnRecord *load = nullptr;
  int32_t load_line = 0;
  if (target) load = e0r88_make_page_load(ctx, section, strip_coff(target), label, &load_line);

  SectionRecord *s = section_record(section);
  if (s && s->writer)
    items_add(s->writer, ctx->target, section, line, sub_line, ITEM_LABEL,
              reinterpret_cast<uintptr_t>(label), 0, 0);
  if (load) add_instruction(section, load_line, sub_line, load);
}

// An instruction item offered to the hook; -1 when the hook takes it.
int instruction_item(AsmContext *ctx, int section, PageLoadState &st, InsnRecord *record) {
  ConditionRecord *loads_nb = nullptr, *far = nullptr;
  insn_find_alt_condition_pair(record, kTagLoadsNb, COND_TAG_FAR, &loads_nb, &far);
  if (loads_nb) {
    if (st.pending && st.insn) insn_release(st.insn);
    st.insn = record;
    set_pending(st, true);
    st.line = parse_current_line();
    st.sub_line = parse_listing_subline();
    return -1;
  }
  if (!far) {
    end_pending(st, section, !automatic_loads());
    return 0;
  }
  far_jump(ctx, section, st, far);
  return 0;
}

// Kept out of line: most items leave e0r88_item_hook before it, and should not pay for
// the registers it needs.
__attribute__((noinline)) int item_hook(AsmContext *ctx, int section, int kind, void *payload) {
  // A held-back load stays in its own section: any item for another section adds it.
  flush_others(section);
  if (kind == ITEM_ORIGIN || kind == ITEM_RESET || kind == ITEM_FILE_END || kind == ITEM_END) {
    // Never lost at the end of the source, nor moved past a new origin or reset.
    if (section > 0 && size_t(section) < g_states.size())
      end_pending(g_states[size_t(section)], section, true);
    return 0;
  }
  if (!payload) return 0;
  // The section's record is looked up once: it answers the code question and holds the
  // writer whose groups the state follows.
  SectionRecord *s = section_record(section);
  if (s == nullptr || (s->rec.attr1 & I3E_SA1_X) == 0) return 0;
  PageLoadState &st = state_of(section);
  follow_groups(st, s);
  if (kind == ITEM_INSN)
    return instruction_item(ctx, section, st, static_cast<InsnRecord *>(payload));
  if (!st.pending) return 0;
  bool ends = kind == ITEM_CODE ||
              (kind == ITEM_DIRECTIVE && static_cast<CtlArg *>(payload)->kind >= CTL_BYTES);
  if (kind == ITEM_LABEL) {
    const char *name = static_cast<SymbolRecord *>(payload)->m.name;
    ends = !(name && name[0] == '_' && name[1] == '*');
  }
  if (ends) end_pending(st, section, !automatic_loads());
  return 0;
}

// A new condition list holding one record.
PtrVec *one_condition(ConditionRecord *rec) {
  PtrVec *list = ptrvec_new(2);
  ptrvec_append(list, rec);
  PtrVec *lists = ptrvec_new(2);
  ptrvec_append(lists, list);
  return lists;
}

// The page of the target: @CPAG of it, @CPAG of an @COFF operand, an @CPAG or @DPAG as it is.
EXPR_N *page_of(EXPR_N *target) {
  if (target->kind == E0R88_FN_CPAG || target->kind == E0R88_FN_DPAG) return i3e_expr_copy(target);
  return expr_new_op(E0R88_FN_CPAG, i3e_expr_copy(strip_coff(target)), nullptr);
}

}  // namespace

InsnRecord *e0r88_make_page_load(AsmContext *ctx, int section, EXPR_N *target, SymbolRecord *label,
                                 int32_t *line) {
  if (line) *line = 0;
  target = strip_coff(target);
  if (!target || e0r88_needs_page_load(section, label, target) == PAGE_LOAD_NOT_NEEDED)
    return nullptr;

  InsnRecord *record = insn_record_new();
  if (label) {
    // Nothing at all when the page check finds that no load is needed.
    EncodingAlt *empty = insn_alt_create();
    InsnImage *nothing = insn_image_new(0, nullptr);
    empty->encoding = insn_image_pack(nothing);
    insn_image_free(nothing);
    i3e_push_mufom(&label->m);
    EXPR_N *check = expr_new_op(E0R88_FN_PAGE_CHECK, i3e_pop(), i3e_expr_copy(target));
    empty->conditions =
        one_condition(insn_condition_new(COND_TAG_OPERAND, VAL_EXPR, 0, check, 0, 0));
    insn_add_alternative(record, empty);
  }
  InsnImage *image = insn_image_new(kLoadBits, kLoadCode);
  insn_add_fixup(image, 1, kPageField, page_of(target), 0, nullptr, 0);
  EncodingAlt *load = insn_alt_create();
  load->encoding = insn_image_pack(image);
  insn_image_free(image);
  load->flags = uint32_t(kLoadCycles) & ALT_CYCLES;
  insn_add_alternative(record, load);
  record->size = range_make(0, kLoadBits / 8);

  if (ctx && ctx->list_level >= 1 && ctx->listing) {
    StrBuf *text = strbuf_from_cstr("\tLD\tNB,#@CPAG(");
    strbuf_append(text, expr_to_text(target, 0));
    strbuf_append_cstr(text, ")\t; (inserted)\n");
    int32_t generated = listing_generated_line(ctx->listing, text);
    strbuf_free(text);
    if (line) *line = generated;
  }
  return record;
}

PageLoadNeed e0r88_needs_page_load(int section, SymbolRecord *label, EXPR_N *target) {
  (void)label;
  if (asm_ctx && asm_ctx->source_scanner) return PAGE_LOAD_UNDECIDED;
  target = strip_coff(target);
  if (!target) return PAGE_LOAD_NO_TARGET;

  // A known number needs a load beyond the first page.
  EXPR_N *value = i3e_expr_copy(target);
  bool known = expr_evaluate(value) == EVAL_NUMBER && expr_is_number(value);
  bool far = known && (i3e_num_len(value) > 4 || i3e_num_to_u32(value) > 0x7FFF);
  i3e_expr_free(value);
  if (known) return far ? PAGE_LOAD_NEEDED : PAGE_LOAD_NOT_NEEDED;

  EXPR_N *ranged = i3e_expr_copy(target);
  RangeResult r = *range_eval(ranged, 1, nullptr);
  i3e_expr_free(ranged);
  if (r.kind == RANGE_ADDRESS) {
    SectionRecord *s = r.section > 0 ? sect_at(r.section) : nullptr;
    if (r.section == section && s && s->fit_size >= 1 && s->fit_size <= 0x8000)
      return PAGE_LOAD_NOT_NEEDED;
    bool absolute = s && (s->rec.attr1 & I3E_SA1_A);
    if (!absolute && r.section == section && s) return PAGE_LOAD_NEEDED;
    // Another relocatable section is placed only by the locator: like an absolute
    // target, it is judged by the absolute addresses it may take (any, so a load).
  }
  ValueRange v = range_to_value_range(&r);
  if (range_is_full(v) || range_is_empty(v) || v.lo < 0 || v.hi > 0x7FFF) return PAGE_LOAD_NEEDED;
  return PAGE_LOAD_UNDECIDED;
}

void e0r88_pageload_reset() {
  for (PageLoadState &st : g_states) {
    if (st.insn) insn_release(st.insn);
    if (st.saved) insn_release(st.saved);
  }
  g_states.clear();
  g_pending_count = 0;
  g_following_count = 0;
  g_hook_running = false;
}

int e0r88_item_hook(AsmContext *ctx, int section, int kind, void *payload) {
  if (g_hook_running || !ctx) return 0;
  // Nothing held back and no group followed: only an instruction can start anything.
  // (An item skipped here inside a group leaves the state as following the group
  // would: the first later item of the section starts following it with nothing saved.)
  if (kind != ITEM_INSN && g_pending_count == 0 && g_following_count == 0) return 0;
  g_hook_running = true;
  int taken = item_hook(ctx, section, kind, payload);
  g_hook_running = false;
  return taken;
}

int e0r88_item_hook_quiet(AsmContext *ctx, int section) {
  if (!ctx || automatic_loads()) return 0;
  // A load held back in another section is added by the next item of any other section,
  // whatever it is: only one held back here waits for what the item is.
  const size_t i = section > 0 ? size_t(section) : 0;
  return i < g_states.size() && g_states[i].pending ? 0 : 1;
}

TargetFunctionEvaluate e0r88_page_check(EXPR_N *node) {
  EXPR_N *first = expr_call_arg(node, 0);
  if (!first || !i3e_kind_is_variable(first->kind) || !first->var.rec) return TARGET_FN_NOT_YET;
  SymbolRecord *label = sym_of(first->var.rec);
  PageLoadNeed needs = e0r88_needs_page_load(label->section, label, expr_call_arg(node, 1));
  if (needs != PAGE_LOAD_NOT_NEEDED && needs != PAGE_LOAD_NEEDED) return TARGET_FN_NOT_YET;
  expr_free_operands(node);
  i3e_num_from_u32(needs == PAGE_LOAD_NOT_NEEDED ? 1u : 0u, node);
  return TARGET_FN_DONE;
}

void e0r88_optimize_hook(AsmContext *) {}
