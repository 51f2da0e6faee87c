// AVL trees: shapes after the rebalancing rules, searches, walks, range walks, deletes.
#include "avl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

// Data are small integers stored in the pointers themselves.
void *D(intptr_t v) { return reinterpret_cast<void *>(v); }
// Undoes D. A null result reads as 0, so the trees hold only nonzero values and 0 can stand for
// "nothing found".
intptr_t V(const void *p) { return reinterpret_cast<intptr_t>(p); }
// Three-way order with the searched key first and the stored datum second: key 25 gives -1 against
// 30, 1 against 20 and 0 against 25.
int cmp(const void *key, const void *data) { return V(key) < V(data) ? -1 : V(key) > V(data); }

// List order decides the shape of the tree. An insertion may rotate a new node to the top, so the
// returned root must replace the old one each time. The caller frees the tree.
AvlNode *build(std::initializer_list<intptr_t> values) {
  AvlNode *root = nullptr;
  for (intptr_t v : values) root = avl_insert(root, D(v), cmp);
  return root;
}

// Shared by the visiting callbacks below. Nothing resets it between walks, so a test clears it
// before a walk whose order it checks.
std::vector<intptr_t> g_seen;
void see(void *d) { g_seen.push_back(V(d)); }
// Adding the argument shows that it was passed through: with D(100), datum 1 is recorded as 101.
void see_arg(void *d, void *arg) { g_seen.push_back(V(d) + V(arg)); }
// Returns 0 at datum 3 to stop the walk, after recording it. An ascending walk therefore leaves 1,
// 2, 3 and a descending one from 5 leaves 5, 4, 3.
int see_until(void *d) {
  g_seen.push_back(V(d));
  return V(d) != 3;
}
// Continues while the datum is below the limit. The datum that stops the walk is recorded too, so
// limit 2 leaves 1, 2.
int see_while(void *d, void *limit) {
  g_seen.push_back(V(d));
  return V(d) < V(limit);
}

// Checks order, stored heights and balance; returns the height.
int check(const AvlNode *n, intptr_t lo, intptr_t hi) {
  // An empty subtree has height 0, which makes the stored height of a leaf 1.
  if (!n) return 0;
  // Both bounds are exclusive and narrow on the way down, so a datum is compared with its
  // ancestors' limits and not just with its parent. A duplicate fails as well. Callers pass bounds
  // just outside the stored values.
  EXPECT_GT(V(n->data), lo);
  EXPECT_LT(V(n->data), hi);
  int l = check(n->left, lo, V(n->data));
  int r = check(n->right, V(n->data), hi);
  EXPECT_LE(std::abs(l - r), 1);
  // The stored height is compared with one worked out from the children, since a stale height
  // would mislead later rebalancing.
  EXPECT_EQ(n->height, 1 + std::max(l, r));
  return n->height;
}

TEST(Avl, InsertRotatesToABalancedRoot) {
  // Ascending input leans to the right twice, so a single left rotation lifts 2 above 1 and 3.
  AvlNode *root = build({1, 2, 3});
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(V(root->data), 2);
  EXPECT_EQ(root->height, 2);
  EXPECT_EQ(V(root->left->data), 1);
  EXPECT_EQ(V(root->right->data), 3);
  // The data are integers and not allocations, so there is nothing to free besides the nodes.
  avl_free_tree(root, nullptr);
  root = build({3, 1, 2});  // double rotation
  EXPECT_EQ(V(root->data), 2);
  EXPECT_EQ(avl_count(root), 3);
  root = avl_insert(root, D(1), cmp);  // equal: not stored
  EXPECT_EQ(avl_count(root), 3);
  EXPECT_EQ(avl_node_size(), sizeof(AvlNode));
  avl_free_tree(root, nullptr);
}

// Number of calls to count_free and the last datum it received; a test resets the count before
// use.
int g_frees;
intptr_t g_freed;
void count_free(void *d) {
  g_frees++;
  g_freed = V(d);
}

TEST(Avl, DeletingANodeWithTwoChildrenMovesTheSuccessorUp) {
  AvlNode *root = build({2, 1, 3});
  g_frees = 0;
  // Datum 3 takes the place of 2 at the root, yet the callback must receive the deleted 2 and not
  // the successor that moved.
  root = avl_delete(root, D(2), cmp, count_free);
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(g_freed, 2);
  EXPECT_EQ(V(root->data), 3);
  EXPECT_EQ(V(root->left->data), 1);
  EXPECT_EQ(root->right, nullptr);
  root = avl_delete(root, D(9), cmp, count_free);  // absent: unchanged
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(avl_count(root), 2);
  avl_free_tree(root, nullptr);
}

TEST(Avl, DeleteRebalancesWithTheTieRule) {
  // 4(2(1,3),5): deleting 5 leaves a left child with equal subtrees: one right rotation.
  AvlNode *root = build({4, 2, 5, 1, 3});
  // At 4 the left height is now 2 and the right 0. One right rotation gives 2(1,4(3,-)) with
  // height 3; a double rotation would have put 3 at the root.
  root = avl_delete(root, D(5), cmp, nullptr);
  EXPECT_EQ(V(root->data), 2);
  EXPECT_EQ(V(root->right->data), 4);
  EXPECT_EQ(V(root->right->left->data), 3);
  EXPECT_EQ(root->height, 3);
  avl_free_tree(root, nullptr);
  // 2(1,4(3,5)) mirrored: deleting 1 gives 4(2(-,3),5).
  root = build({2, 1, 4, 3, 5});
  root = avl_delete(root, D(1), cmp, nullptr);
  EXPECT_EQ(V(root->data), 4);
  EXPECT_EQ(V(root->left->right->data), 3);
  avl_free_tree(root, nullptr);
}

TEST(Avl, RandomInsertsAndDeletesKeepTheInvariants) {
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 rng(470);
  AvlNode *root = nullptr;
  std::set<intptr_t> model;
  for (int i = 0; i < 3000; i++) {
    // Gives 1 to 1000, leaving out 0, which would be a null pointer.
    intptr_t v = static_cast<intptr_t>(rng() % 1000) + 1;
    // About two steps in three insert. Repeated insertions and deletions of absent values occur
    // too, and std::set ignores both just as the tree must.
    if (rng() % 3) {
      root = avl_insert(root, D(v), cmp);
      model.insert(v);
    } else {
      root = avl_delete(root, D(v), cmp, nullptr);
      model.erase(v);
    }
  }
  check(root, 0, 1001);
  EXPECT_EQ(avl_count(root), static_cast<int>(model.size()));
  g_seen.clear();
  avl_walk(root, see);
  // The set iterates in ascending order, so this compares contents and walk order at once.
  EXPECT_EQ(g_seen, std::vector<intptr_t>(model.begin(), model.end()));
  avl_free_tree(root, nullptr);
}

TEST(Avl, Searches) {
  AvlNode *root = build({10, 20, 30, 40});
  // A 0 in a result column means no match. Ceiling and floor accept an equal datum, above and
  // below do not: key 20 gives 20 and 20, but 30 and 10.
  const struct {
    intptr_t key, find, ceiling, floor, above, below;
  } cases[] = {
      {25, 0, 30, 20, 30, 20}, {20, 20, 20, 20, 30, 10}, {5, 0, 10, 0, 10, 0},
      {40, 40, 40, 40, 0, 30}, {45, 0, 0, 40, 0, 40},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(V(avl_find(root, D(c.key), cmp)), c.find) << c.key;
    EXPECT_EQ(V(avl_find_ceiling(root, D(c.key), cmp)), c.ceiling) << c.key;
    EXPECT_EQ(V(avl_find_floor(root, D(c.key), cmp)), c.floor) << c.key;
    EXPECT_EQ(V(avl_find_above(root, D(c.key), cmp)), c.above) << c.key;
    EXPECT_EQ(V(avl_find_below(root, D(c.key), cmp)), c.below) << c.key;
  }
  EXPECT_EQ(V(avl_first(root)), 10);
  EXPECT_EQ(V(avl_last(root)), 40);
  EXPECT_EQ(avl_first(nullptr), nullptr);
  EXPECT_EQ(avl_last(nullptr), nullptr);
  avl_free_tree(root, nullptr);
}

TEST(Avl, Walks) {
  AvlNode *root = build({3, 1, 4, 5, 2});
  g_seen.clear();
  avl_walk_arg(root, see_arg, D(100));
  EXPECT_EQ(g_seen, (std::vector<intptr_t>{101, 102, 103, 104, 105}));
  g_seen.clear();
  avl_walk_back(root, see);
  EXPECT_EQ(g_seen, (std::vector<intptr_t>{5, 4, 3, 2, 1}));
  g_seen.clear();
  // A walk returns 0 when its callback stopped it and 1 when it ran to the end, which includes the
  // empty tree further down.
  EXPECT_EQ(avl_walk_until(root, see_until), 0);
  EXPECT_EQ(g_seen, (std::vector<intptr_t>{1, 2, 3}));
  g_seen.clear();
  EXPECT_EQ(avl_walk_while(root, see_while, D(2)), 0);
  EXPECT_EQ(g_seen, (std::vector<intptr_t>{1, 2}));
  g_seen.clear();
  EXPECT_EQ(avl_walk_back_until(root, see_until), 0);
  EXPECT_EQ(g_seen, (std::vector<intptr_t>{5, 4, 3}));
  EXPECT_EQ(avl_walk_back_while(root, see_while, D(99)), 1);
  EXPECT_EQ(avl_walk_while(nullptr, see_while, D(0)), 1);
  g_seen.clear();
  avl_free_tree(root, see);  // post-order
  EXPECT_EQ(g_seen.size(), 5u);
  g_seen.clear();
  // Three nodes are enough to pin the order exactly: left child, right child, then parent.
  avl_free_tree(build({2, 1, 3}), see);
  EXPECT_EQ(g_seen, (std::vector<intptr_t>{1, 3, 2}));
}

TEST(Avl, RangeWalk) {
  AvlNode *root = nullptr;
  for (intptr_t v = 1; v <= 10; v++) root = avl_insert(root, D(v), cmp);
  // Where a mode is AVL_NO_BOUND the bound is passed as 0 and must be ignored; taken as a real
  // upper limit, 0 would leave nothing to visit. A descending walk keeps the same bounds but
  // starts at the high end.
  const struct {
    int low_mode;
    intptr_t low;
    int high_mode;
    intptr_t high;
    int descending;
    intptr_t stop;  // walk stops after this data (0: never)
    std::vector<intptr_t> want;
    int result;
  } cases[] = {
      {AVL_EXCLUSIVE, 3, AVL_NO_BOUND, 0, 0, 0, {4, 5, 6, 7, 8, 9, 10}, 1},
      {AVL_INCLUSIVE, 3, AVL_INCLUSIVE, 6, 0, 0, {3, 4, 5, 6}, 1},
      {AVL_INCLUSIVE, 3, AVL_EXCLUSIVE, 6, 1, 0, {5, 4, 3}, 1},
      {AVL_NO_BOUND, 0, AVL_EXCLUSIVE, 4, 0, 0, {1, 2, 3}, 1},
      {AVL_NO_BOUND, 0, AVL_NO_BOUND, 0, 1, 8, {10, 9, 8}, 0},
      {AVL_EXCLUSIVE, 5, AVL_EXCLUSIVE, 6, 0, 0, {}, 1},
      {AVL_INCLUSIVE, 0, AVL_INCLUSIVE, 99, 0, 4, {1, 2, 3, 4}, 0},
  };
  for (const auto &c : cases) {
    // Static so that the lambda can read it without a capture; a lambda with captures would not
    // convert to a plain function pointer. It is set anew for each case.
    static intptr_t s_stop;
    s_stop = c.stop;
    g_seen.clear();
    int r = avl_walk_range(
        root, c.low_mode, D(c.low), c.high_mode, D(c.high), c.descending, cmp,
        [](void *d, void *) {
          g_seen.push_back(V(d));
          return V(d) != s_stop ? 1 : 0;
        },
        nullptr);
    EXPECT_EQ(g_seen, c.want) << c.low << ".." << c.high;
    // An empty range, such as 5 to 6 with both ends exclusive, still counts as a completed walk
    // and returns 1.
    EXPECT_EQ(r, c.result);
  }
  avl_free_tree(root, nullptr);
}

TEST(Avl, DeleteIfAndInsertAll) {
  AvlNode *root = nullptr;
  for (intptr_t v = 1; v <= 20; v++) root = avl_insert(root, D(v), cmp);
  g_seen.clear();
  // The predicate selects the even values, and the last callback receives each deleted datum, in
  // ascending order.
  root = avl_delete_if(
      root, [](void *d) { return static_cast<int>(V(d) % 2 == 0); }, cmp, see);
  EXPECT_EQ(g_seen, (std::vector<intptr_t>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
  EXPECT_EQ(avl_count(root), 10);
  check(root, 0, 21);
  AvlNode *other = build({2, 3, 100});
  // The source holds the ten odd values 1 to 19 and the target 2, 3 and 100. The shared 3 is
  // stored once, so 10 + 3 - 1 = 12 remain.
  other = avl_insert_all(root, other, cmp);
  EXPECT_EQ(avl_count(other), 12);
  check(other, 0, 101);
  // The two trees share no nodes after the bulk insertion, so each is freed on its own.
  avl_free_tree(root, nullptr);
  avl_free_tree(other, nullptr);
}

}  // namespace
