// AVL trees with heights kept in the nodes.  The rebalancing tie rules below decide the
// shape of a tree and so the order of the callers' walks; they are kept as they are.
#include "avl.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The hook and its argument are shared by all trees in the process; fatal() is their only reader.
AvlExitHook g_exit_hook;
void *g_exit_arg;

// With a hook installed, the message is held back until the hook returns, so a hook that ends the
// process itself prints nothing here. Either way control never comes back to the caller, which is
// why the callers go on without checking again.
[[noreturn]] void fatal(const char *message) {
  constexpr int kStatus = 1;
  if (g_exit_hook) {
    g_exit_hook(kStatus, g_exit_arg);
    std::fputs(message, stderr);
    std::fputs("Not supposed to pass exit()...\n", stderr);
  } else {
    std::fputs(message, stderr);
  }
  std::exit(kStatus);
}

// The free function of a delete, with or without its argument.
struct Freer {
  // At most one of fn and arg_fn is set by the callers. With both null the data is left alone,
  // which delete_node relies on when it moves data between nodes.
  AvlFreeFn fn;
  AvlFreeArgFn arg_fn;
  void *arg;
  void operator()(void *data) const {
    if (fn)
      fn(data);
    else if (arg_fn)
      arg_fn(data, arg);
  }
};

int32_t height(const AvlNode *n) { return n ? n->height : 0; }

// Reads only the stored heights of the direct children, so these must be right already; callers
// therefore work from the bottom up.
void fix_height(AvlNode *n) {
  int32_t l = height(n->left), r = height(n->right);
  n->height = 1 + (l > r ? l : r);
}

AvlNode *new_node(void *data) {
  auto *n = static_cast<AvlNode *>(std::malloc(sizeof(AvlNode)));
  if (!n) fatal("new_avl_node(): Can't malloc\n");
  n->left = nullptr;
  n->right = nullptr;
  n->height = 1;
  n->data = data;
  return n;
}

// Lifts the left child.
AvlNode *rotate_right(AvlNode *n) {
  AvlNode *c = n->left;
  if (!c) fatal("Illegal right rotation: unexpected NULL\n");
  n->left = c->right;
  c->right = n;
  // The old root is now a child of c, so its height must be recomputed first; c's height is
  // derived from it.
  fix_height(n);
  fix_height(c);
  return c;
}

// Lifts the right child.
AvlNode *rotate_left(AvlNode *n) {
  AvlNode *c = n->right;
  if (!c) fatal("Illegal left rotation: unexpected NULL\n");
  n->right = c->left;
  c->left = n;
  fix_height(n);
  fix_height(c);
  return c;
}

// Recursive descent that hands each subtree's possibly new root back to its parent link. The new
// data takes the key position of compare. On an equal data nothing is stored and the tree stays as
// it was, so the caller still owns the rejected data and gets no signal of it.
AvlNode *insert(AvlNode *n, void *data, AvlCompare compare) {
  if (!n) return new_node(data);
  int c = compare(data, n->data);
  if (c < 0) {
    n->left = insert(n->left, data, compare);
    fix_height(n);
    if (height(n->right) + 1 < height(n->left)) {
      // The inner grandchild is the tall one, so a single rotation would only move the imbalance
      // to the other side. Inserting 3, 1, 2 gives node 3 a left height of 2 against 0; node 1 has
      // heights 0 and 1, so it is rotated left first, and the right rotation then puts 2 above 1
      // and 3.
      if (height(n->left->left) <= height(n->left->right)) {
        n->left = rotate_left(n->left);
        fix_height(n);
      }
      return rotate_right(n);
    }
  } else if (c > 0) {
    n->right = insert(n->right, data, compare);
    fix_height(n);
    if (height(n->left) + 1 < height(n->right)) {
      if (height(n->right->right) <= height(n->right->left)) {
        n->right = rotate_right(n->right);
        fix_height(n);
      }
      return rotate_left(n);
    }
  }
  return n;
}

// Rebalancing after a deletion in the right subtree.
AvlNode *rebalance_after_right(AvlNode *n) {
  fix_height(n);
  if (height(n->left) > height(n->right) + 1) {
    // Unlike insert, the test is strict: a deletion can leave the left child with equally high
    // subtrees, and then a single rotation is enough. With left child heights 1 and 1 and an empty
    // right side, 1 < 1 fails and only the right rotation runs.
    if (height(n->left->left) < height(n->left->right)) {
      n->left = rotate_left(n->left);
      fix_height(n);
    }
    return rotate_right(n);
  }
  return n;
}

// Rebalancing after a deletion in the left subtree.
AvlNode *rebalance_after_left(AvlNode *n) {
  fix_height(n);
  if (height(n->right) > height(n->left) + 1) {
    if (height(n->right->right) < height(n->right->left)) {
      n->right = rotate_right(n->right);
      fix_height(n);
    }
    return rotate_left(n);
  }
  return n;
}

const AvlNode *leftmost(const AvlNode *n) {
  while (n && n->left) n = n->left;
  return n;
}

// Rebalances each node on the path back up. A key that is not found reaches the null case and
// leaves the tree unchanged. The key may be the stored data itself, as in avl_delete_if, because
// it is not read again once freer has run.
AvlNode *delete_node(AvlNode *n, const void *key, AvlCompare compare, const Freer &freer) {
  if (!n) return nullptr;
  int c = compare(key, n->data);
  if (c > 0) {
    n->right = delete_node(n->right, key, compare, freer);
    return rebalance_after_right(n);
  }
  if (c < 0) {
    n->left = delete_node(n->left, key, compare, freer);
    return rebalance_after_left(n);
  }
  // With at most one child, that child, or null for a leaf, takes the node's place; it is already
  // balanced.
  if (!n->right || !n->left) {
    AvlNode *child = n->right ? n->right : n->left;
    freer(n->data);
    std::free(n);
    return child;
  }
  freer(n->data);
  // The node stays and takes over the smallest data of its right subtree, which keeps the order.
  // That data now sits in two nodes, so the old one is removed with an empty Freer; the caller's
  // free function would destroy data still in use. The search finds it only if compare returns 0
  // for a data against itself.
  n->data = leftmost(n->right)->data;
  n->right = delete_node(n->right, n->data, compare, Freer{nullptr, nullptr, nullptr});
  return rebalance_after_right(n);
}

void free_tree(AvlNode *n, const Freer &freer) {
  if (!n) return;
  free_tree(n->left, freer);
  free_tree(n->right, freer);
  freer(n->data);
  std::free(n);
}

// In-order walk calling fn(data, arg) until it returns 0; 1 when complete.
template <typename Fn>
int walk(const AvlNode *n, bool descending, const Fn &fn) {
  if (!n) return 1;
  const AvlNode *first = descending ? n->right : n->left;
  const AvlNode *second = descending ? n->left : n->right;
  // A 0 from any level is passed straight up, so no further data is visited. The second subtree is
  // entered after fn returns, so fn must not change the tree.
  if (!walk(first, descending, fn)) return 0;
  if (!fn(n->data)) return 0;
  return walk(second, descending, fn);
}

// The bounds and callback of one range walk, kept together so that the recursion passes down only
// the node and the two flags.
struct Range {
  int low_mode;
  const void *low_key;
  int high_mode;
  const void *high_key;
  bool descending;
  AvlCompare compare;
  AvlUntilArgFn fn;
  void *arg;

  // The bound is the first argument of compare, so a negative result means that the data lies
  // above the low bound.
  bool passes_low(const void *data) const {
    int c = compare(low_key, data);
    return c < 0 || (c == 0 && low_mode == AVL_INCLUSIVE);
  }
  bool passes_high(const void *data) const {
    int c = compare(high_key, data);
    return c > 0 || (c == 0 && high_mode == AVL_INCLUSIVE);
  }

  // low / high: whether that bound still needs comparing in this subtree.
  int run(const AvlNode *n, bool low, bool high) const {
    if (!n) return 1;
    // Once neither bound can cut the subtree, the plain walk takes over and compare is no longer
    // called.
    if (!low && !high) return walk(n, descending, [this](void *d) { return fn(d, arg) != 0; });
    bool pl = !low || passes_low(n->data);
    bool ph = !high || passes_high(n->data);
    // Left of a node that fails the low bound fails it too; right of one that fails the
    // high bound likewise.  Left of a node inside the high bound is inside it, and so on.
    auto left = [&] { return pl ? run(n->left, low, high && !ph) : 1; };
    // For bounds 3 to 7 and a node 5, the left subtree needs only the low test and the right one
    // only the high test. For a node 9, the right subtree is skipped as complete and the left one
    // keeps both tests.
    auto right = [&] { return ph ? run(n->right, low && !pl, high) : 1; };
    if (!(descending ? right() : left())) return 0;
    if (pl && ph && !fn(n->data, arg)) return 0;
    return descending ? left() : right();
  }
};

}  // namespace

AvlNode *avl_insert(AvlNode *root, void *data, AvlCompare compare) {
  if (!compare) return root;
  return insert(root, data, compare);
}

AvlNode *avl_delete(AvlNode *root, const void *key, AvlCompare compare, AvlFreeFn free_fn) {
  if (!compare) return root;
  return delete_node(root, key, compare, Freer{free_fn, nullptr, nullptr});
}

AvlNode *avl_delete_arg(AvlNode *root, const void *key, AvlCompare compare, AvlFreeArgFn free_fn,
                        void *arg) {
  if (!compare) return root;
  return delete_node(root, key, compare, Freer{nullptr, free_fn, arg});
}

AvlNode *avl_delete_if(AvlNode *root, AvlUntilFn pred, AvlCompare compare, AvlFreeFn free_fn) {
  if (!pred || !compare) return root;
  void *data = avl_first(root);
  while (data) {
    // The successor is looked up before the deletion, while data is still valid as a key. It is
    // kept as a data pointer, not a node, because a deletion can move data to another node and
    // free the node it came from.
    void *next = avl_find_above(root, data, compare);
    if (pred(data)) root = avl_delete(root, data, compare, free_fn);
    data = next;
  }
  return root;
}

AvlNode *avl_free_tree(AvlNode *root, AvlFreeFn free_fn) {
  free_tree(root, Freer{free_fn, nullptr, nullptr});
  return nullptr;
}

AvlNode *avl_free_tree_arg(AvlNode *root, AvlFreeArgFn free_fn, void *arg) {
  free_tree(root, Freer{nullptr, free_fn, arg});
  return nullptr;
}

void *avl_find(const AvlNode *root, const void *key, AvlCompare compare) {
  if (!compare) return nullptr;
  for (const AvlNode *n = root; n;) {
    int c = compare(key, n->data);
    if (c == 0) return n->data;
    n = c < 0 ? n->left : n->right;
  }
  return nullptr;
}

void *avl_find_ceiling(const AvlNode *root, const void *key, AvlCompare compare) {
  if (!compare) return nullptr;
  void *best = nullptr;
  for (const AvlNode *n = root; n;) {
    int c = compare(key, n->data);
    if (c == 0) return n->data;
    if (c < 0) {
      // This data is a candidate; only the left subtree can hold a smaller one that still fits.
      // With 20 above 10 and 30, key 15 records 20, goes to 10, then right to null, and returns
      // 20.
      best = n->data;
      n = n->left;
    } else {
      n = n->right;
    }
  }
  return best;
}

void *avl_find_floor(const AvlNode *root, const void *key, AvlCompare compare) {
  if (!compare) return nullptr;
  void *best = nullptr;
  for (const AvlNode *n = root; n;) {
    int c = compare(key, n->data);
    if (c == 0) return n->data;
    if (c > 0) {
      best = n->data;
      n = n->right;
    } else {
      n = n->left;
    }
  }
  return best;
}

void *avl_find_above(const AvlNode *root, const void *key, AvlCompare compare) {
  if (!compare) return nullptr;
  void *best = nullptr;
  for (const AvlNode *n = root; n;) {
    // An equal data goes right like a smaller one, which makes the result strictly greater: in a
    // tree of 10, 20 and 30, key 20 gives 30.
    if (compare(key, n->data) < 0) {
      best = n->data;
      n = n->left;
    } else {
      n = n->right;
    }
  }
  return best;
}

void *avl_find_below(const AvlNode *root, const void *key, AvlCompare compare) {
  if (!compare) return nullptr;
  void *best = nullptr;
  for (const AvlNode *n = root; n;) {
    // An equal data goes left, so the result is strictly less than key.
    if (compare(key, n->data) > 0) {
      best = n->data;
      n = n->right;
    } else {
      n = n->left;
    }
  }
  return best;
}

void *avl_first(const AvlNode *root) {
  const AvlNode *n = leftmost(root);
  return n ? n->data : nullptr;
}

void *avl_last(const AvlNode *root) {
  const AvlNode *n = root;
  while (n && n->right) n = n->right;
  return n ? n->data : nullptr;
}

int avl_count(const AvlNode *root) {
  return root ? 1 + avl_count(root->left) + avl_count(root->right) : 0;
}

size_t avl_node_size(void) { return sizeof(AvlNode); }

void avl_walk(const AvlNode *root, AvlWalkFn fn) {
  if (!fn) return;
  walk(root, false, [fn](void *d) {
    fn(d);
    return true;
  });
}

void avl_walk_arg(const AvlNode *root, AvlWalkArgFn fn, void *arg) {
  if (!fn) return;
  walk(root, false, [fn, arg](void *d) {
    fn(d, arg);
    return true;
  });
}

int avl_walk_until(const AvlNode *root, AvlUntilFn fn) {
  if (!fn) return 1;
  return walk(root, false, [fn](void *d) { return fn(d) != 0; });
}

int avl_walk_while(const AvlNode *root, AvlUntilArgFn fn, void *arg) {
  if (!fn) return 1;
  return walk(root, false, [fn, arg](void *d) { return fn(d, arg) != 0; });
}

void avl_walk_back(const AvlNode *root, AvlWalkFn fn) {
  if (!fn) return;
  walk(root, true, [fn](void *d) {
    fn(d);
    return true;
  });
}

void avl_walk_back_arg(const AvlNode *root, AvlWalkArgFn fn, void *arg) {
  if (!fn) return;
  walk(root, true, [fn, arg](void *d) {
    fn(d, arg);
    return true;
  });
}

int avl_walk_back_until(const AvlNode *root, AvlUntilFn fn) {
  if (!fn) return 1;
  return walk(root, true, [fn](void *d) { return fn(d) != 0; });
}

int avl_walk_back_while(const AvlNode *root, AvlUntilArgFn fn, void *arg) {
  if (!fn) return 1;
  return walk(root, true, [fn, arg](void *d) { return fn(d, arg) != 0; });
}

int avl_walk_range(const AvlNode *root, int low_mode, const void *low_key, int high_mode,
                   const void *high_key, int descending, AvlCompare compare, AvlUntilArgFn fn,
                   void *arg) {
  if (!fn) return 1;
  Range r{low_mode, low_key, high_mode, high_key, descending != 0, compare, fn, arg};
  // Without a compare function neither bound can be tested, so both are dropped and the whole tree
  // is walked.
  bool low = low_mode != AVL_NO_BOUND && compare;
  bool high = high_mode != AVL_NO_BOUND && compare;
  return r.run(root, low, high);
}

// Only the data pointers are copied, so afterwards both trees refer to the same data and just one
// of them may free it. Data equal to one already in target is skipped.
AvlNode *avl_insert_all(const AvlNode *source, AvlNode *target, AvlCompare compare) {
  if (!compare) return target;
  walk(source, false, [&](void *d) {
    target = insert(target, d, compare);
    return true;
  });
  return target;
}

void avl_set_exit_hook(AvlExitHook fn, void *arg) {
  g_exit_hook = fn;
  g_exit_arg = arg;
}
