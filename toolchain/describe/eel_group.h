// Sorted tables on the toolchain's AVL trees, and the description's group
// table of named groups with an address or a page.
#pragma once

#include "i3e_exp.h"

struct AvlNode;
struct StrBuf;

// Comparison of a new entry with a stored one, and of a key with a stored one.
typedef int (*SortedTableCompare)(const void *a, const void *b);
typedef void (*SortedTableFree)(void *entry);

struct SortedTable {
  AvlNode *root;
  SortedTableCompare insert_compare;
  SortedTableCompare find_compare;
  SortedTableFree free_entry;
};

// A new empty table from the memory manager, or null.
SortedTable *sorted_table_new(SortedTableCompare insert_compare, SortedTableCompare find_compare,
                              SortedTableFree free_entry);
void sorted_table_insert(SortedTable *table, void *entry);
// The entry equal to a key: the key is passed as a pointer to a word holding it.
void *sorted_table_find(const SortedTable *table, const void *key);
// Frees every entry and the table; a null table is ignored.
void sorted_table_free(SortedTable *table);

// One entry of the group table.
struct EelGroup {
  StrBuf *name;
  EXPR_N *address;
  EXPR_N *page;
};

// Enters an address or a page under a name (the first one given counts).
void eel_group_enter_address(const char *name, const EXPR_N &address);
void eel_group_enter_page(const char *name, const EXPR_N &page);
// A fresh copy of the group's address or page for the caller, or null.
EXPR_N *eel_group_address(const char *name);
EXPR_N *eel_group_page(const char *name);
// True when some group has an address or a page.
bool eel_group_any();
// Frees the group table (part of eel_reset).
void eel_group_free();
