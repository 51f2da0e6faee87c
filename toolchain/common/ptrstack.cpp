// Pointer stack and id list.
#include "ptrstack.h"

#include "mmi.h"

namespace {

// Implements two containers on the mmi allocator: a linked stack that pushes and pops at its head,
// and a list of id and pointer cells kept sorted at insertion. Each mmi_free passes the size the
// block was allocated with. The id list walks with a cursor to insert or remove, and
// idlist_destroy refuses while a node is held, so each cursor is released before its function
// returns.
constexpr long kCellPoolUnits = 100;

}  // namespace

PtrStack *ptrstack_create(void) {
  auto *s = static_cast<PtrStack *>(mmi_alloc(sizeof(PtrStack)));
  if (!s) return nullptr;
  s->count = 0;
  s->top = nullptr;
  return s;
}

void ptrstack_destroy(PtrStack *s) {
  if (!s) return;
  for (PtrStackNode *n = s->top; n;) {
    PtrStackNode *next = n->next;
    mmi_free(n, sizeof(PtrStackNode));
    n = next;
  }
  mmi_free(s, sizeof(PtrStack));
}

int ptrstack_push(PtrStack *s, void *value) {
  if (!s) return -1;
  auto *n = static_cast<PtrStackNode *>(mmi_alloc(sizeof(PtrStackNode)));
  if (!n) return -1;
  n->next = s->top;
  n->value = value;
  s->top = n;
  s->count++;
  return 0;
}

// A pushed null comes back looking like an empty stack; ptrstack_count tells them apart.
void *ptrstack_pop(PtrStack *s) {
  if (!s || !s->top) return nullptr;
  PtrStackNode *n = s->top;
  void *value = n->value;
  s->top = n->next;
  s->count--;
  mmi_free(n, sizeof(PtrStackNode));
  return value;
}

void *ptrstack_top(const PtrStack *s) { return s && s->top ? s->top->value : nullptr; }

int ptrstack_count(const PtrStack *s) { return s ? s->count : 0; }

IdList *idlist_create(void) {
  // The cell pool is made only when that size class has none, so later lists reuse it.
  if (!mmi_find_pool(mmi_size_class(sizeof(IdCell))))
    mmi_pool(sizeof(IdCell), kCellPoolUnits, kCellPoolUnits);
  return list_new();
}

int idlist_destroy(IdList *l) {
  if (!l) return -1;
  // Cells are freed only once the list itself can go (no cursor holds a node).
  for (ListNode *n = l->first; n; n = n->next)
    if (n->holds) return -1;
  for (ListNode *n = l->first; n; n = n->next)
    if (n->data) {
      mmi_free(n->data, sizeof(IdCell));
      // Cleared so that list_free finds no pointer to a freed cell.
      n->data = nullptr;
    }
  return list_free(l);
}

int idlist_insert(IdList *l, void *ptr, int id) {
  if (!l) return -1;
  auto *cell = static_cast<IdCell *>(mmi_alloc(sizeof(IdCell)));
  if (!cell) return -1;
  cell->id = id;
  cell->ptr = ptr;
  ListCursor c{};
  // Stops at the first id not below the new one: adding 5 to 2, 5, 9 stops at the old 5, so the
  // newest of equal ids comes first.
  for (void *d = list_first(l, &c); d; d = list_next(&c, 1))
    if (static_cast<IdCell *>(d)->id >= id) {
      int r = list_insert_at(&c, 0, cell);
      list_cursor_release(&c);
      if (r != 0) mmi_free(cell, sizeof(IdCell));
      return r;
    }
  list_cursor_release(&c);
  // Reached when the list is empty or all its ids are lower.
  if (list_insert(l, 1, cell, nullptr) != 0) {
    mmi_free(cell, sizeof(IdCell));
    return -1;
  }
  return 0;
}

int idlist_remove(IdList *l, const void *ptr) {
  if (!l) return -1;
  ListCursor c{};
  for (void *d = list_first(l, &c); d; d = list_next(&c, 1)) {
    auto *cell = static_cast<IdCell *>(d);
    if (cell->ptr != ptr) continue;
    list_cursor_release(&c);
    list_remove(l, cell);
    mmi_free(cell, sizeof(IdCell));
    return 0;
  }
  list_cursor_release(&c);
  return -1;
}

// Nodes without data don't use up position: with A, an empty node and B, position 1 gives B.
void *idlist_at(IdList *l, int position) {
  if (!l || position < 0) return nullptr;
  // A plain walk over the live nodes (those with data): a cursor would leave no hold behind.
  for (ListNode *n = l->first; n; n = n->next)
    if (n->data && position-- == 0) return static_cast<IdCell *>(n->data)->ptr;
  return nullptr;
}
