// Lists with reference-counted cursors and dead nodes.
#include "list.h"

#include "mmi.h"

namespace {

// Unit counts for the pools that list_new sets up; ensure_pool hands each one to mmi_pool twice.
constexpr long kListPoolUnits = 50;
constexpr long kNodePoolUnits = 1000;

// Shared by every list. While it is null, errors show only in return values.
list_error_fn g_error;

void report(int code) {
  if (g_error) g_error(code);
}

// NULL data is the mark of a dead node, which is why the insert functions refuse NULL.
bool live(const ListNode *n) { return n->data != nullptr; }

// The search starts at n itself, so a caller that wants to advance passes n->next.
ListNode *next_live(ListNode *n) {
  while (n && !live(n)) n = n->next;
  return n;
}

ListNode *prev_live(ListNode *n) {
  while (n && !live(n)) n = n->prev;
  return n;
}

ListNode *node_new(void *data) {
  auto *n = static_cast<ListNode *>(mmi_alloc(sizeof(ListNode)));
  if (!n) {
    report(LIST_ERR_NOMEM);
    return nullptr;
  }
  n->holds = 0;
  n->prev = nullptr;
  n->next = nullptr;
  n->data = data;
  return n;
}

void node_free(ListNode *n) {
  if (mmi_free(n, sizeof(ListNode)) != 0) report(LIST_ERR_FREE);
}

// Works on live and dead nodes alike and ignores holds, so callers check those first. When the
// only node goes, first and last both become NULL.
void unlink(List *l, ListNode *n) {
  if (n->prev)
    n->prev->next = n->next;
  else
    l->first = n->next;
  if (n->next)
    n->next->prev = n->prev;
  else
    l->last = n->prev;
}

// Links n after pos (NULL: at the head).
void link_after(List *l, ListNode *pos, ListNode *n) {
  // n takes over pos->next before pos->next is overwritten; in the other order the rest of the
  // list would be lost.
  n->prev = pos;
  n->next = pos ? pos->next : l->first;
  if (n->next)
    n->next->prev = n;
  else
    l->last = n;
  if (pos)
    pos->next = n;
  else
    l->first = n;
}

// Places a cursor on n (which may be NULL) and holds it; a node it stood on is not released.
void place(ListCursor *c, List *l, ListNode *n) {
  c->list = l;
  c->node = n;
  if (n) n->holds++;
}

// Makes a pool only when the size class has none, so later list_new calls just look it up.
void ensure_pool(long size, long units) {
  if (!mmi_find_pool(mmi_size_class(size))) mmi_pool(size, units, units);
}

// Moves a cursor from its node to n, releasing the old hold.
void move_to(ListCursor *c, ListNode *n) {
  // n must not be NULL. A dead node whose last hold goes here is not freed; it stays linked until
  // list_free.
  if (c->node) c->node->holds--;
  c->node = n;
  n->holds++;
}

}  // namespace

List *list_new(void) {
  ensure_pool(sizeof(List), kListPoolUnits);
  ensure_pool(sizeof(ListNode), kNodePoolUnits);
  auto *l = static_cast<List *>(mmi_alloc(sizeof(List)));
  if (!l) {
    report(LIST_ERR_NOMEM);
    return nullptr;
  }
  l->first = nullptr;
  l->last = nullptr;
  return l;
}

int list_free(List *list) {
  if (!list) {
    report(LIST_ERR_NULL);
    return -1;
  }
  // A held node would leave its cursor on freed memory: free nothing then.
  for (ListNode *n = list->first; n; n = n->next)
    if (n->holds) {
      report(LIST_ERR_HELD);
      return -1;
    }
  for (ListNode *n = list->first; n;) {
    // The link is read first because node_free gives up the memory that holds it.
    ListNode *next = n->next;
    node_free(n);
    n = next;
  }
  list->first = list->last = nullptr;
  if (mmi_free(list, sizeof(List)) != 0) report(LIST_ERR_FREE);
  return 0;
}

int list_insert(List *list, int at_end, void *data, ListCursor *cursor) {
  if (!list || !data) {
    report(LIST_ERR_NULL);
    return -1;
  }
  ListNode *n = node_new(data);
  if (!n) return -1;
  // The ends are the physical ones: list->last may be a dead node, and the new node is linked
  // behind it.
  link_after(list, at_end ? list->last : nullptr, n);
  if (cursor) place(cursor, list, n);
  return 0;
}

int list_insert_at(ListCursor *cursor, int after, void *data) {
  if (!cursor || !data) {
    report(LIST_ERR_NULL);
    return -1;
  }
  ListNode *at = cursor->node;
  if (!at || !cursor->list) return -1;
  if (!live(at)) {
    report(LIST_ERR_REMOVED);
    return -1;
  }
  ListNode *n = node_new(data);
  if (!n) return -1;
  // With nodes A, B and the cursor on B, after == 0 links behind A, giving A, N, B. On the head
  // node at->prev is NULL, which link_after takes as the head.
  link_after(cursor->list, after ? at : at->prev, n);
  return 0;
}

int list_remove(List *list, const void *data) {
  if (!list || !data) {
    report(LIST_ERR_NULL);
    return -1;
  }
  for (ListNode *n = list->first; n; n = n->next) {
    if (n->data != data) continue;
    // Cleared before the hold test, so a held node turns dead at once. Data is matched by address,
    // and a duplicate further on stays.
    n->data = nullptr;
    if (n->holds) return -1;  // stays as a dead node
    unlink(list, n);
    node_free(n);
    return 0;
  }
  return -1;
}

int list_delete_at(ListCursor *cursor, int backward) {
  if (!cursor) {
    report(LIST_ERR_NULL);
    return -1;
  }
  ListNode *n = cursor->node;
  if (!n || !cursor->list) return -1;
  if (!live(n)) {
    report(LIST_ERR_REMOVED);
    return -1;
  }
  // The cursor's own hold goes first, so what remains counts other cursors only.
  n->holds--;
  n->data = nullptr;
  if (n->holds) {
    // Another cursor stands on it: it stays dead and this cursor stands nowhere.
    cursor->node = nullptr;
    return -1;
  }
  // The neighbour is found and held while n's links can still be read. In A, B, C with the cursor
  // on B it is C, or A when backward; past either end the cursor keeps its list but has no node.
  ListNode *to = backward ? prev_live(n->prev) : next_live(n->next);
  cursor->node = to;
  if (to) to->holds++;
  unlink(cursor->list, n);
  node_free(n);
  return 0;
}

// In a list without live nodes the cursor still gets the list, but no node and no hold.
void *list_first(List *list, ListCursor *cursor) {
  if (!list) {
    report(LIST_ERR_NULL);
    return nullptr;
  }
  ListNode *n = next_live(list->first);
  if (cursor) place(cursor, list, n);
  return n ? n->data : nullptr;
}

void *list_last(List *list, ListCursor *cursor) {
  if (!list) {
    report(LIST_ERR_NULL);
    return nullptr;
  }
  ListNode *n = prev_live(list->last);
  if (cursor) place(cursor, list, n);
  return n ? n->data : nullptr;
}

// Also works from a dead node, since that keeps its links. At the end the cursor stays on its last
// node and still holds it, so a finished loop must release it, as htab_regrow does.
void *list_next(ListCursor *cursor, int move) {
  if (!cursor) {
    report(LIST_ERR_NULL);
    return nullptr;
  }
  if (!cursor->node) return nullptr;
  ListNode *n = next_live(cursor->node->next);
  if (!n) return nullptr;
  if (move == 1) move_to(cursor, n);
  return n->data;
}

void *list_prev(ListCursor *cursor, int move) {
  if (!cursor) {
    report(LIST_ERR_NULL);
    return nullptr;
  }
  if (!cursor->node) return nullptr;
  ListNode *n = prev_live(cursor->node->prev);
  if (!n) return nullptr;
  if (move == 1) move_to(cursor, n);
  return n->data;
}

void *list_current(ListCursor *cursor) {
  if (!cursor) {
    report(LIST_ERR_NULL);
    return nullptr;
  }
  if (!cursor->node) return nullptr;
  if (!live(cursor->node)) {
    report(LIST_ERR_REMOVED);
    return nullptr;
  }
  return cursor->node->data;
}

void list_cursor_release(ListCursor *cursor) {
  if (!cursor) {
    report(LIST_ERR_NULL);
    return;
  }
  // The test for zero keeps the unsigned count from wrapping.
  if (cursor->node && cursor->node->holds) cursor->node->holds--;
  cursor->node = nullptr;
  cursor->list = nullptr;
}

void list_cursor_copy(ListCursor *target, const ListCursor *source) {
  if (!target || !source) {
    report(LIST_ERR_NULL);
    return;
  }
  // Both cursors now count, so one hold becomes two and each needs its own release.
  place(target, source->list, source->node);
}

int list_cursor_valid(const ListCursor *cursor) {
  if (!cursor) {
    report(LIST_ERR_NULL);
    return 0;
  }
  const ListNode *node = cursor->node;
  if (!node || !cursor->list || !node->holds || !live(node)) return 0;
  for (const ListNode *n = cursor->list->first; n; n = n->next)
    if (n == node) return 1;
  return 0;
}

int list_walk(List *list, ListWalkFn fn) {
  if (!list || !fn) {
    report(LIST_ERR_NULL);
    return 0;
  }
  // The walk holds the next node while it calls on the current one, so the function may
  // remove the current data (freeing its node) or the next one (which then stays dead).
  for (ListNode *n = next_live(list->first); n;) {
    // Read before fn runs, so a node that fn inserts directly behind the current one is not
    // visited.
    ListNode *next = n->next;
    if (next) next->holds++;
    int go = fn(n->data);
    // Dropped before the stop test, so an early end leaves no hold behind.
    if (next) next->holds--;
    if (!go) return 0;
    // If fn on A removes B from A, B, C, the hold keeps B linked but dead, and the walk goes on to
    // C.
    n = next_live(next);
  }
  return 1;
}

// Dead nodes are skipped, so compare never receives NULL data. On a miss a given cursor is left
// without a node.
void *list_find(List *list, const void *key, ListCompare compare, ListCursor *cursor) {
  if (!list || !compare) {
    report(LIST_ERR_NULL);
    return nullptr;
  }
  ListNode *n = next_live(list->first);
  while (n && compare(key, n->data) != 1) n = next_live(n->next);
  if (cursor) place(cursor, list, n);
  return n ? n->data : nullptr;
}

int list_contains(const List *list, const void *data) {
  if (!list) {
    report(LIST_ERR_NULL);
    return 0;
  }
  // Without this test NULL would match a dead node.
  if (!data) return 0;
  for (const ListNode *n = list->first; n; n = n->next)
    if (n->data == data) return 1;
  return 0;
}

// Counted afresh on each call, in time proportional to the list's length, dead nodes included.
int list_count(const List *list) {
  if (!list) {
    report(LIST_ERR_NULL);
    return 0;
  }
  int count = 0;
  for (const ListNode *n = list->first; n; n = n->next)
    if (live(n)) count++;
  return count;
}

void list_set_error(list_error_fn fn) { g_error = fn; }
