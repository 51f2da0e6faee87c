// AVL trees: the toolchain's ordered sets.  A tree holds pointers to the caller's data,
// ordered by the caller's comparison; it never looks into the data.  A tree is the pointer
// to its root node (NULL when empty); every operation that changes a tree returns the new
// root, which the caller stores.  Nodes come from the C heap; running out of memory or a
// damaged tree ends the process (after the optional exit hook).
#pragma once

#include <cstddef>
#include <cstdint>

struct AvlNode {
  AvlNode *left;
  AvlNode *right;
  int32_t height;  // a leaf has height 1, an empty subtree counts 0
  void *data;
};

// compare(key, data): below 0 when key belongs before data, 0 when equal, above 0 after.
typedef int (*AvlCompare)(const void *key, const void *data);
// Free function of the deletes.
typedef void (*AvlFreeFn)(void *data);
typedef void (*AvlFreeArgFn)(void *data, void *arg);
// Walk function.
typedef void (*AvlWalkFn)(void *data);
typedef void (*AvlWalkArgFn)(void *data, void *arg);
// Walk function that stops the walk by returning 0; also the predicate of avl_delete_if.
typedef int (*AvlUntilFn)(void *data);
typedef int (*AvlUntilArgFn)(void *data, void *arg);
// Exit hook: called with the exit status before the process ends on a fatal tree error.
typedef void (*AvlExitHook)(int status, void *arg);

// Bound modes of avl_walk_range.
enum { AVL_NO_BOUND = 0, AVL_EXCLUSIVE = 1, AVL_INCLUSIVE = 2 };

// Inserts data (not when an equal data is stored); the new root.
AvlNode *avl_insert(AvlNode *root, void *data, AvlCompare compare);
// Removes the data equal to key, passing it to free_fn (may be NULL); the new root.
AvlNode *avl_delete(AvlNode *root, const void *key, AvlCompare compare, AvlFreeFn free_fn);
// As avl_delete, free_fn called with (data, arg).
AvlNode *avl_delete_arg(AvlNode *root, const void *key, AvlCompare compare, AvlFreeArgFn free_fn,
                        void *arg);
// Removes in ascending order every data for which pred is non-zero; the new root.
AvlNode *avl_delete_if(AvlNode *root, AvlUntilFn pred, AvlCompare compare, AvlFreeFn free_fn);
// Frees every node post-order, passing each data to free_fn (may be NULL); NULL.
AvlNode *avl_free_tree(AvlNode *root, AvlFreeFn free_fn);
// As avl_free_tree with (data, arg).
AvlNode *avl_free_tree_arg(AvlNode *root, AvlFreeArgFn free_fn, void *arg);
// The data equal to key, or NULL.
void *avl_find(const AvlNode *root, const void *key, AvlCompare compare);
// The smallest data not less than key, or NULL.
void *avl_find_ceiling(const AvlNode *root, const void *key, AvlCompare compare);
// The largest data not greater than key, or NULL.
void *avl_find_floor(const AvlNode *root, const void *key, AvlCompare compare);
// The smallest data greater than key, or NULL.
void *avl_find_above(const AvlNode *root, const void *key, AvlCompare compare);
// The largest data less than key, or NULL.
void *avl_find_below(const AvlNode *root, const void *key, AvlCompare compare);
// The smallest data, NULL for an empty tree.
void *avl_first(const AvlNode *root);
// The largest data, NULL for an empty tree.
void *avl_last(const AvlNode *root);
// Number of nodes.
int avl_count(const AvlNode *root);
// Size of a node in bytes.
size_t avl_node_size(void);
// Calls fn on every data in ascending order.
void avl_walk(const AvlNode *root, AvlWalkFn fn);
void avl_walk_arg(const AvlNode *root, AvlWalkArgFn fn, void *arg);
// Ascending until fn returns 0; 1 when every data was visited, 0 when stopped.
int avl_walk_until(const AvlNode *root, AvlUntilFn fn);
int avl_walk_while(const AvlNode *root, AvlUntilArgFn fn, void *arg);
// The same four in descending order.
void avl_walk_back(const AvlNode *root, AvlWalkFn fn);
void avl_walk_back_arg(const AvlNode *root, AvlWalkArgFn fn, void *arg);
int avl_walk_back_until(const AvlNode *root, AvlUntilFn fn);
int avl_walk_back_while(const AvlNode *root, AvlUntilArgFn fn, void *arg);
// Calls fn(data, arg) on the data between the bounds until it returns 0; 1 or 0.
int avl_walk_range(const AvlNode *root, int low_mode, const void *low_key, int high_mode,
                   const void *high_key, int descending, AvlCompare compare, AvlUntilArgFn fn,
                   void *arg);
// Inserts every data of source (ascending) into target; target's new root.
AvlNode *avl_insert_all(const AvlNode *source, AvlNode *target, AvlCompare compare);
// Installs the exit hook (NULL: none).
void avl_set_exit_hook(AvlExitHook fn, void *arg);
