// Pointer vector: a growable array of pointers that does not own its items, with the
// toolchain's sorting (an exchange sort for short vectors, quick_sort for longer ones).
// The order of equal items after a sort is part of the output of the tools (listings and
// maps print in it), so the sorts are kept exactly as they are.
// Every operation accepts a NULL vector and answers with its failure value.
#pragma once

#include <cstddef>
#include <cstdint>

struct PtrVec {
  uint32_t capacity;  // slots
  uint32_t count;     // slots in use, from index 0; slots at and beyond it are NULL
  void **items;       // capacity slots from the memory manager
};

// Item comparison of ptrvec_sort: above 0 when a belongs after b.
typedef int (*PtrVecCompare)(const void *a, const void *b);
// Search comparison of ptrvec_find: 0 when item matches key.
typedef int (*PtrVecMatch)(const void *item, const void *key);
// Function called on an item.
typedef void (*PtrVecFn)(void *item);
// Copy function of ptrvec_copy and ptrvec_copy_dense.
typedef void *(*PtrVecCopyFn)(void *item);
// Element comparison of quick_sort, on the addresses of two elements.
typedef int (*QuickSortCompare)(const void *a, const void *b);

// Largest capacity a vector can have (its slot array must stay a 32-bit size).
constexpr uint32_t PTRVEC_MAX_SLOTS = 0x0FFFFFFEu;

// An empty vector, with capacity n when n is above 0; NULL on failure.
PtrVec *ptrvec_new(int n);
// Frees the slot array and the record, not the items; 0 or -1.
int ptrvec_free(PtrVec *v);
// Calls fn on every item in index order, then ptrvec_free; 0 or -1.
int ptrvec_free_items(PtrVec *v, PtrVecFn fn);
// Stores item at index, growing as needed; 0 or -1.
int ptrvec_set(PtrVec *v, int index, void *item);
// Stores item at index count; 0 or -1.
int ptrvec_append(PtrVec *v, void *item);
// Inserts item at index (at most count), moving later items up; 0 or -1.
int ptrvec_insert(PtrVec *v, int index, void *item);
// Removes the item at index (below count), moving later items down; 0 or -1.
int ptrvec_remove(PtrVec *v, int index);
// Calls fn on the item at index, then ptrvec_remove; 0 or -1.
int ptrvec_remove_item(PtrVec *v, int index, PtrVecFn fn);
// The item at index; NULL at or beyond the capacity.  (Inline: it runs in the hot loops.)
inline void *ptrvec_get(const PtrVec *v, int index) {
  if (!v || index < 0 || static_cast<uint32_t>(index) >= v->capacity) return nullptr;
  return v->items[index];
}
// The count; 0 for NULL.
inline int ptrvec_count(const PtrVec *v) { return v ? static_cast<int>(v->count) : 0; }
// Changes the capacity by delta slots; 0 or -1.
int ptrvec_grow(PtrVec *v, int delta);
// Sets the capacity to exactly n; 0 or -1.
int ptrvec_resize(PtrVec *v, int n);
// Every used slot becomes NULL, count 0, capacity kept; 0 or -1.
int ptrvec_clear(PtrVec *v);
// Makes target a copy of source (items through copy when given); 0 or -1.
int ptrvec_copy(PtrVec *target, const PtrVec *source, PtrVecCopyFn copy);
// Stores source's non-NULL items densely into target (through copy when given); 0 or -1.
int ptrvec_copy_dense(PtrVec *target, const PtrVec *source, PtrVecCopyFn copy);
// Index of item by pointer equality, searched from the last index down; -1 when absent.
int ptrvec_index_of(const PtrVec *v, const void *item);
// Index of the last item for which match(item, key) is 0; -1 when none.
int ptrvec_find(const PtrVec *v, const void *key, PtrVecMatch match);
// Calls fn on items 0 to count-1.
void ptrvec_for_each(const PtrVec *v, PtrVecFn fn);
// Sorts items 0 to count-1 (not stable, not reentrant); 0 or -1.
int ptrvec_sort(PtrVec *v, PtrVecCompare compare);

// Sorts count elements of size bytes at base (not stable).
void quick_sort(void *base, size_t count, size_t size, QuickSortCompare compare);
// Exchanges two elements of size bytes, byte by byte.
void quick_sort_swap(void *a, void *b, size_t size);
