// Lists: doubly linked lists of pointers whose positions are held by reference-counted
// cursors, so that an element can be removed while another part of the program still
// stands on it.  Such a node loses its data and stays linked as a dead node that every
// traversal skips, until the list is freed.  Lists and nodes come from the memory
// manager's pools of their sizes.  A list never stores NULL data.
#pragma once

#include <cstdint>

struct ListNode {
  uint32_t holds;  // cursors standing on the node
  ListNode *prev;
  ListNode *next;
  void *data;  // NULL: removed while held (a dead node)
};

struct List {
  ListNode *first;
  ListNode *last;
};

// A position in a list; the caller's storage.  Zero-initialise before first use.
// Operations that place a cursor (list_insert, list_first, list_last, list_find,
// list_cursor_copy) take it as free: a node it stood on is not released, so release
// the cursor first (list_cursor_release) when it stands on a node.
struct ListCursor {
  List *list;
  ListNode *node;  // held while the cursor stands on it
};

// Error codes passed to the list error callback.
enum {
  LIST_ERR_NULL = 1,     // NULL argument
  LIST_ERR_NOMEM = 2,    // out of memory
  LIST_ERR_FREE = 3,     // the memory manager refused to free a node or list
  LIST_ERR_HELD = 4,     // list freed while one of its nodes is held
  LIST_ERR_REMOVED = 5,  // a cursor whose data was removed
};

typedef void (*list_error_fn)(int code);
// compare(key, data): exactly 1 for a match.
typedef int (*ListCompare)(const void *key, const void *data);
// Walk function: returns 0 to stop.
typedef int (*ListWalkFn)(void *data);

// An empty list (making the pools of lists and nodes first); NULL on failure.
List *list_new(void);
// Frees the nodes and the list (not the data); 0, or -1 with nothing freed when a node is held.
int list_free(List *list);
// New node at the tail (at_end non-zero) or head; cursor (may be NULL) placed on it; 0 or -1.
int list_insert(List *list, int at_end, void *data, ListCursor *cursor);
// New node after (after non-zero) or before the cursor's node; the cursor stays; 0 or -1.
int list_insert_at(ListCursor *cursor, int after, void *data);
// Removes the first node holding data; 0 when freed, -1 when left dead or absent.
int list_remove(List *list, const void *data);
// Removes the cursor's data and moves it to the next (prev when backward) live node; 0 or -1.
int list_delete_at(ListCursor *cursor, int backward);
// Data of the first live node or NULL; cursor (may be NULL) placed there.
void *list_first(List *list, ListCursor *cursor);
// Data of the last live node or NULL; cursor (may be NULL) placed there.
void *list_last(List *list, ListCursor *cursor);
// Data of the next live node or NULL; the cursor moves there when move is 1.
void *list_next(ListCursor *cursor, int move);
// Data of the previous live node or NULL; the cursor moves there when move is 1.
void *list_prev(ListCursor *cursor, int move);
// The cursor's data; NULL when it stands nowhere or its data was removed.
void *list_current(ListCursor *cursor);
// Releases the cursor's hold and clears it.
void list_cursor_release(ListCursor *cursor);
// target stands where source stands and holds the node too.
void list_cursor_copy(ListCursor *target, const ListCursor *source);
// 1 when the cursor's node is held, live and linked in its list, else 0.
int list_cursor_valid(const ListCursor *cursor);
// Calls fn on every live data from the first until it returns 0; 1 when all visited, else 0.
int list_walk(List *list, ListWalkFn fn);
// Data of the first live node for which compare(key, data) is 1, or NULL; cursor placed there.
void *list_find(List *list, const void *key, ListCompare compare, ListCursor *cursor);
// 1 when a node holds data, else 0.
int list_contains(const List *list, const void *data);
// Number of live nodes.
int list_count(const List *list);
// Installs the error callback.
void list_set_error(list_error_fn fn);
