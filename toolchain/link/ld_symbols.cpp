// Link-wide symbols.
#include "ld_symbols.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "ld_msg.h"
#include "ld_sect.h"
#include "ld_settings.h"
#include "ld_store.h"
#include "ld_var.h"

namespace {

// While no display function is set, names are shown unchanged.
const char *(*g_display)(const char *) = nullptr;
void (*g_rescan_search)(InputEntry *) = nullptr;

// Unresolved externals put aside by ld_report_unresolved until ld_rescan_libraries lists them.
std::vector<MUFOM *> &pending() {
  static auto *list = new std::vector<MUFOM *>();
  return *list;
}

bool is_letter_kind(unsigned kind, int letter) {
  return kind == static_cast<unsigned>(0xC0 + (letter & 31));
}

// The checks of an address expression; L and R of a concatenated section are
// moved behind what earlier modules brought.
bool check_address_expr(EXPR_N *node) {
  // Besides checking, this rewrites the tree in place, and it uses the link size as earlier
  // modules left it. It therefore has to run before ld_sections_merge adds the current module's
  // size, and just once per expression, or the offset would be applied again.
  if (!node) return false;
  if (i3e_kind_is_number(node->kind)) return true;
  if (i3e_kind_is_variable(node->kind)) {
    // The size of a section cannot be part of an address.
    if (is_letter_kind(node->kind, 'S')) return false;
    if (!is_letter_kind(node->kind, 'L') && !is_letter_kind(node->kind, 'R')) return true;
    uint32_t g = node->var.index;
    SECTION_REC *section = i3e_section_at(static_cast<int>(g));
    // Modules do not follow one another in sections without C, so their references need no offset.
    if (!section || !(section->attr2 & I3E_SA2_C)) return true;
    uint32_t size = 0;
    MUFOM *s = i3e_var_find('S', g);
    if (s) ld_number_value(ld_var(s)->value, &size);
    EXPR_N *offset = i3e_node_alloc();
    // Example: with a link size of 10 and alignment 4, the reference turns into 12 + L, and R + 6
    // as a whole into (12 + L) + 6.
    i3e_num_set(offset, ld_align_up(size, section->alignment));
    EXPR_N *address = i3e_variable_node('L', g);
    if (node->var.rec) i3e_mufom_release(node->var.rec);
    node->kind = EXPR_ADD;
    node->op.first = offset;
    node->op.second = address;
    // Returns without visiting the new operands, as the L just made would be shifted a second
    // time.
    return true;
  }
  if (i3e_kind_is_operator(node->kind)) {
    if (!check_address_expr(node->op.first)) return false;
    // These two operators are checked by their first operand alone.
    if (node->kind == EXPR_DUP || node->kind == EXPR_EXCH_P) return true;
    return check_address_expr(node->op.second);
  }
  return false;
}

void check_public(MUFOM *record, uint32_t) {
  // Records that are not filed link-wide are skipped.
  if (record->kind == 0) return;
  LinkVar *var = ld_var(record);
  const char *name = ld_displayed_name(record->name ? record->name : "");
  if (!var->value)
    ld_message(LD_E222_ADDRESS_UNDEFINED, name);
  else if (!check_address_expr(var->value))
    ld_message(LD_E204_ILLEGAL_ADDRESS_REFERENCE, name);
}

// Calls fn on every record of a letter of the link store, in index order.
template <typename Fn>
void walk_link_letter(int letter, Fn fn) {
  MUFOM_STORE *store = i3e_store();
  for (uint32_t page = 0; page < I3E_STORE_PAGES; ++page) {
    MUFOM **slots = store->page[letter & 31][page];
    if (!slots) continue;
    for (uint32_t i = 0; i < I3E_STORE_SLOTS; ++i)
      if (slots[i]) fn(slots[i]);
  }
}

// Externals with a default or an alias do not count, nor do names that begin with the locator
// prefix.
bool counts_as_unresolved(const MUFOM *record) {
  if (record->flags & (LD_EXTERNAL_DEFAULT | LD_EXTERNAL_ALIAS)) return false;
  return !(record->name &&
           std::strncmp(record->name, kLocatorPrefix, std::strlen(kLocatorPrefix)) == 0);
}

// Column width for the list of unresolved names, kept from ld_report_unresolved so that
// ld_rescan_libraries lines up with it.
int g_width = 0;

// Evaluates just the L and R references to pooled sections, in place. References to other sections
// remain symbolic, and the operators around them are not folded here.
void resolve_pooled(EXPR_N *node) {
  if (!node) return;
  if (i3e_kind_is_variable(node->kind)) {
    if (!is_letter_kind(node->kind, 'L') && !is_letter_kind(node->kind, 'R')) return;
    SECTION_REC *section = i3e_section_at(static_cast<int>(node->var.index));
    if (!section) ld_message(LD_F403_SECTION_INDEX);
    if (section->attr3 & LD_SECTION_POOLED) i3e_evaluate(node, ld_var_expr, i3e_store());
    return;
  }
  if (i3e_kind_is_operator(node->kind)) {
    resolve_pooled(node->op.first);
    if (node->kind != EXPR_DUP && node->kind != EXPR_EXCH_P) resolve_pooled(node->op.second);
  }
}

// Evaluates a list element in place when it is an operator or a variable.
void evaluate_element(EXPR_N *node) {
  // EXPR_NOP joins list elements and is no computation, so it is not evaluated.
  if ((i3e_kind_is_operator(node->kind) && node->kind != EXPR_NOP) ||
      i3e_kind_is_variable(node->kind))
    i3e_evaluate(node, ld_var_expr, i3e_store());
}

}  // namespace

const char *ld_displayed_name(const char *name) { return g_display ? g_display(name) : name; }
void ld_set_display_fn(const char *(*display)(const char *)) { g_display = display; }
void ld_set_rescan_search(void (*search)(InputEntry *)) { g_rescan_search = search; }
int ld_pending_count() { return static_cast<int>(pending().size()); }

EXPR_N *ld_var_expr(MUFOM *record) { return record ? ld_var(record)->value : nullptr; }

// Serves as the lookup callback of i3e_evaluate and calls it again for the value found, so chains
// of variables are followed to the end. The mark catches cycles: if A needs B and B needs A, the
// second request for A finds the mark, reports E224 and returns null.
EXPR_N *ld_var_value_checked(MUFOM *record) {
  if (!record) return nullptr;
  LinkVar *var = ld_var(record);
  if (var->marks & LD_MARK_EVALUATING) {
    char text[32];
    const char *name = record->name;
    if (!name) {
      // A nameless record is shown by letter and index: the low five bits of its kind plus 64 give
      // the letter, for example 9 + 64 = 73, 'I'.
      std::snprintf(text, sizeof text, "%2c%6lx", (record->kind & 31) + 64,
                    static_cast<unsigned long>(record->index));
      name = text;
    }
    ld_message(LD_E224_RECURSIVE, name);
    return nullptr;
  }
  var->marks |= LD_MARK_EVALUATING;
  if (var->value) i3e_evaluate(var->value, ld_var_value_checked, i3e_store());
  // Cleared again, so that a later, separate use of the same variable is not taken for a cycle.
  var->marks &= static_cast<uint8_t>(~LD_MARK_EVALUATING);
  // A value that is still a bare variable after evaluation counts as undefined.
  if (var->value && i3e_kind_is_variable(var->value->kind)) return nullptr;
  return var->value;
}

void ld_check_publics() { ld_mod_vars_walk('I', check_public); }

// Walks the externals twice, first for the longest name and then to list them. Those marked for a
// rescan widen the column but are put aside instead of being listed or counted.
int ld_report_unresolved() {
  g_width = 0;
  walk_link_letter('X', [](MUFOM *r) {
    if (!counts_as_unresolved(r)) return;
    int length = static_cast<int>(std::strlen(ld_displayed_name(r->name ? r->name : "")));
    if (length > g_width) g_width = length;
  });
  int count = 0;
  walk_link_letter('X', [&count](MUFOM *r) {
    if (!counts_as_unresolved(r)) return;
    if (r->flags & LD_EXTERNAL_RESCAN) {
      MUFOM *copy = i3e_mufom_alloc();
      // Copies the whole LinkVar, which keeps the referrer for the later message. The name is then
      // duplicated and the link and value are cleared, so the copy shares none of these with the
      // original.
      std::memcpy(copy, r, sizeof(LinkVar));
      copy->name = r->name ? strdup(r->name) : nullptr;
      copy->link = nullptr;
      copy->kind = 0;
      copy->refs = 1;
      copy->flags &= static_cast<uint16_t>(~(LD_EXTERNAL_DEFAULT | LD_EXTERNAL_RESCAN));
      copy->type = 0;
      ld_var(copy)->value = nullptr;
      pending().push_back(copy);
      return;
    }
    ld_list_unresolved(ld_displayed_name(r->name ? r->name : ""), ld_var(r)->referrer, g_width);
    ++count;
  });
  return count;
}

// Relies on ld_report_unresolved having run, which fills the pending list and sets the width. With
// nothing pending, no library is searched.
int ld_rescan_libraries() {
  if (pending().empty()) return 0;
  for (InputEntry *e = ld_settings().inputs; e; e = e->next)
    if (e->kind == INPUT_RESCAN && g_rescan_search) g_rescan_search(e);
  int count = 0;
  for (MUFOM *r : pending()) {
    ld_list_unresolved(ld_displayed_name(r->name ? r->name : ""), ld_var(r)->referrer, g_width);
    ++count;
  }
  return count;
}

void ld_eval_publics() {
  walk_link_letter('I', [](MUFOM *r) {
    LinkVar *var = ld_var(r);
    if (!var->value) return;
    // Pooled references are settled first, before the general evaluation sees the expression.
    ld_resolve_pooled_refs(var->value);
    // The public is marked by hand because its own evaluation does not start in
    // ld_var_value_checked; otherwise a cycle leading back to it would be noticed one round later.
    var->marks |= LD_MARK_EVALUATING;
    i3e_evaluate(var->value, ld_var_value_checked, i3e_store());
    var->marks &= static_cast<uint8_t>(~LD_MARK_EVALUATING);
  });
}

void ld_eval_section_addresses() {
  // Starts at 1, as index 0 stands for no section.
  for (int g = 1; g < i3e_section_count(); ++g) {
    SECTION_REC *section = i3e_section_at(g);
    if (!section || (section->attr3 & LD_SECTION_POOLED)) continue;
    MUFOM *address = i3e_var_find('L', static_cast<uint32_t>(g));
    if (address && ld_var(address)->value)
      i3e_evaluate(ld_var(address)->value, ld_var_expr, i3e_store());
  }
}

void ld_resolve_pooled_refs(EXPR_N *expression) { resolve_pooled(expression); }

// Takes the leftmost element out of a list and hands it to the caller, freeing list nodes that
// become empty. From NOP(NOP(a, b), c) the calls return a, then b, freeing the inner node, then c,
// freeing the root and setting the slot to null.
EXPR_N *ld_list_take(EXPR_N **slot) {
  EXPR_N *node = slot ? *slot : nullptr;
  if (!node) return nullptr;
  if (node->kind == EXPR_NOP) {
    EXPR_N *found = ld_list_take(&node->op.first);
    if (!found) found = ld_list_take(&node->op.second);
    if (!node->op.first && !node->op.second) {
      i3e_node_free(node);
      *slot = nullptr;
    }
    return found;
  }
  if (!i3e_kind_is_number(node->kind)) evaluate_element(node);
  *slot = nullptr;
  return node;
}

// Visits elements in the same order as ld_list_take but leaves them in the list. The element is
// still evaluated in place, so a later take finds the result.
EXPR_N *ld_list_first(EXPR_N *list) {
  if (!list) return nullptr;
  if (list->kind == EXPR_NOP) {
    EXPR_N *found = ld_list_first(list->op.first);
    return found ? found : ld_list_first(list->op.second);
  }
  if (!i3e_kind_is_number(list->kind)) evaluate_element(list);
  return list;
}

// Returns the first section index met from left to right, 0 when there is none. In (12 + L3) + 6
// the number 12 yields 0, so the search goes on to L and returns 3.
uint32_t ld_expr_section(const EXPR_N *node) {
  if (!node) return 0;
  if (i3e_kind_is_variable(node->kind)) {
    if (is_letter_kind(node->kind, 'L') || is_letter_kind(node->kind, 'P') ||
        is_letter_kind(node->kind, 'R') || is_letter_kind(node->kind, 'S'))
      return node->var.index;
    return 0;
  }
  if (i3e_kind_is_operator(node->kind)) {
    uint32_t found = ld_expr_section(node->op.first);
    if (!found && node->kind != EXPR_DUP && node->kind != EXPR_EXCH_P)
      found = ld_expr_section(node->op.second);
    return found;
  }
  return 0;
}

// The display and rescan hooks stay set for the next run.
void ld_symbols_reset() {
  pending().clear();
  g_width = 0;
}
