// Sorted tables and the group table.
#include "eel_group.h"

#include <cstring>

#include "avl.h"
#include "eel_message.h"
#include "eel_model.h"
#include "i3e_exp.h"
#include "mmi.h"
#include "strbuf.h"

namespace {

// Keeps named groups that have an address or a page, in a sorted table built on the AVL trees. The
// tree functions are given a comparison that has no table argument, so an insert or find first
// parks its table in compare_table, and two forwarding functions call that table's own comparison.
// The enter functions find or create the entry and store a private copy of the number; the query
// functions hand out fresh copies. The group table is made when the first number is entered and
// lasts until eel_group_free.
SortedTable *groups = nullptr;

const SortedTable *compare_table = nullptr;

int find_in_table(const void *key, const void *data) {
  return compare_table->find_compare(key, data);
}
int insert_in_table(const void *key, const void *data) {
  return compare_table->insert_compare(key, data);
}

// The name of a group entry or of a key (a pointer to a word holding the text).
const char *group_name(const void *entry) {
  return strbuf_cstr(static_cast<const EelGroup *>(entry)->name);
}

// Insertion compares two stored entries, while group_find_compare gets a pointer to the name's
// pointer. Both must order names by the same strcmp, or a find would take the wrong branch of the
// tree.
int group_insert_compare(const void *a, const void *b) {
  return std::strcmp(group_name(a), group_name(b));
}
int group_find_compare(const void *key, const void *b) {
  return std::strcmp(*static_cast<const char *const *>(key), group_name(b));
}

void free_number(EXPR_N *n) {
  if (n) mmi_free(n, sizeof(EXPR_N));
}

void group_free(void *entry) {
  auto *g = static_cast<EelGroup *>(entry);
  strbuf_free(g->name);
  free_number(g->address);
  free_number(g->page);
  mmi_free(g, sizeof(EelGroup));
}

// The copy belongs to the table and goes back through free_number, so both sides must use the same
// size.
EXPR_N *copy_number(const EXPR_N &n) {
  auto *copy = static_cast<EXPR_N *>(mmi_alloc(sizeof(EXPR_N)));
  if (!copy) eel_fatal(EEL_RESULT_NO_MEMORY);
  *copy = n;
  return copy;
}

EelGroup *group_entry(const char *name) {
  if (!groups) {
    groups = sorted_table_new(group_insert_compare, group_find_compare, group_free);
    if (!groups) eel_fatal(EEL_RESULT_NO_MEMORY);
  }
  // The key is the address of the name pointer, because group_find_compare dereferences it once to
  // reach the text.
  auto *g = static_cast<EelGroup *>(sorted_table_find(groups, &name));
  if (g) return g;
  g = static_cast<EelGroup *>(mmi_calloc(sizeof(EelGroup)));
  if (!g || !(g->name = strbuf_from_cstr(name))) eel_fatal(EEL_RESULT_NO_MEMORY);
  sorted_table_insert(groups, g);
  return g;
}

EXPR_N *group_value(const char *name, bool page) {
  if (!groups || !name) return nullptr;
  auto *g = static_cast<EelGroup *>(sorted_table_find(groups, &name));
  const EXPR_N *n = g ? (page ? g->page : g->address) : nullptr;
  if (!n) return nullptr;
  // This copy comes from the expression node allocator, not from copy_number, so the caller's node
  // is separate from the table's own and may be changed freely.
  EXPR_N *copy = i3e_node_alloc();
  *copy = *n;
  return copy;
}

}  // namespace

SortedTable *sorted_table_new(SortedTableCompare insert_compare, SortedTableCompare find_compare,
                              SortedTableFree free_entry) {
  auto *t = static_cast<SortedTable *>(mmi_calloc(sizeof(SortedTable)));
  if (!t) return nullptr;
  t->insert_compare = insert_compare;
  t->find_compare = find_compare;
  t->free_entry = free_entry;
  return t;
}

void sorted_table_insert(SortedTable *table, void *entry) {
  if (!table) return;
  // The previous table is put back afterwards, so a table call made from within a comparison
  // leaves the outer call's table in place.
  const SortedTable *saved = compare_table;
  compare_table = table;
  // Balancing can change the root, so the returned one must be stored.
  table->root = avl_insert(table->root, entry, insert_in_table);
  compare_table = saved;
}

void *sorted_table_find(const SortedTable *table, const void *key) {
  if (!table) return nullptr;
  const SortedTable *saved = compare_table;
  compare_table = table;
  void *found = avl_find(table->root, key, find_in_table);
  compare_table = saved;
  return found;
}

void sorted_table_free(SortedTable *table) {
  if (!table) return;
  table->root = avl_free_tree(table->root, table->free_entry);
  mmi_free(table, sizeof(SortedTable));
}

void eel_group_enter_address(const char *name, const EXPR_N &address) {
  // A number that was not given creates no entry, so a group named without one leaves no trace
  // here.
  if (!eel_number_given(address)) return;
  EelGroup *g = group_entry(name);
  // With address 0x100 entered first and 0x200 later under the same name, 0x100 stays. The page is
  // kept apart and can still be filled in.
  if (!g->address) g->address = copy_number(address);
}

void eel_group_enter_page(const char *name, const EXPR_N &page) {
  if (!eel_number_given(page)) return;
  EelGroup *g = group_entry(name);
  if (!g->page) g->page = copy_number(page);
}

EXPR_N *eel_group_address(const char *name) { return group_value(name, false); }
EXPR_N *eel_group_page(const char *name) { return group_value(name, true); }

// The table is created just on the way to storing a number, so its existence is enough of an
// answer.
bool eel_group_any() { return groups != nullptr; }

void eel_group_free() {
  sorted_table_free(groups);
  groups = nullptr;
}
