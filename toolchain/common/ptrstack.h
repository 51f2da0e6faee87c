// Pointer stack and id list: two small containers of the assembler.  PtrStack is a linked
// stack of pointer-sized values (message positions, include and macro nesting).  IdList is
// a List of pointers kept in ascending order of an integer id.  Neither owns its pointers.
// Heads, nodes and cells come from the memory manager.
#pragma once

#include "list.h"

struct PtrStackNode {
  PtrStackNode *next;
  void *value;
};

struct PtrStack {
  int count;
  PtrStackNode *top;
};

// A cell of an IdList.
struct IdCell {
  int id;
  void *ptr;
};

// An IdList is a List whose data are IdCells in ascending id order.
typedef List IdList;

// A new empty stack, or NULL.
PtrStack *ptrstack_create(void);
// Frees all nodes and the head; the values are not touched.
void ptrstack_destroy(PtrStack *s);
// Pushes a value; 0, or -1 without a stack or memory.
int ptrstack_push(PtrStack *s, void *value);
// The top value, removed; NULL for an empty stack or no stack.
void *ptrstack_pop(PtrStack *s);
// The top value; NULL for an empty stack or no stack.
void *ptrstack_top(const PtrStack *s);
// The number of values; 0 for no stack.
int ptrstack_count(const PtrStack *s);

// A new empty id list (making the pool of cells first), or NULL.
IdList *idlist_create(void);
// Frees every cell and the list; 0, or -1 when the list cannot be freed.
int idlist_destroy(IdList *l);
// Adds {id, ptr} before the first cell whose id is not below id, or at the end; 0 or -1.
int idlist_insert(IdList *l, void *ptr, int id);
// Removes and frees the first cell holding ptr; 0, or -1 when none holds it.
int idlist_remove(IdList *l, const void *ptr);
// The pointer of the cell at a 0-based position, or NULL when the list is shorter.
void *idlist_at(IdList *l, int position);
