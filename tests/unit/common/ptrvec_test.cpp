// Pointer vector: growth steps, edits, copies, searches and the exact sort order.
#include "ptrvec.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Items of the sort fixtures: a key and a tag that tells equal keys apart.
struct Item {
  int key;
  char tag;
};

// The keys in these tests lie between 0 and 99, so the subtraction cannot overflow.
int by_key(const void *a, const void *b) {
  return static_cast<const Item *>(a)->key - static_cast<const Item *>(b)->key;
}

// A vector of the given keys tagged a, b, c ... in order.
PtrVec *tagged(std::vector<Item> &store, const std::vector<int> &keys) {
  store.clear();
  for (size_t i = 0; i < keys.size(); i++) store.push_back({keys[i], static_cast<char>('a' + i)});
  // The vector keeps pointers into store, so it is filled only after store has stopped growing; a
  // later push_back could move the items. The store must also outlive the vector.
  PtrVec *v = ptrvec_new(0);
  for (Item &it : store) ptrvec_append(v, &it);
  return v;
}

std::string tags(const PtrVec *v) {
  std::string s;
  for (int i = 0; i < ptrvec_count(v); i++) s += static_cast<Item *>(ptrvec_get(v, i))->tag;
  return s;
}

int g_items[8];
void *item(int i) { return &g_items[i]; }

TEST(PtrVec, SetGrowsByWholeSteps) {
  PtrVec *v = ptrvec_new(0);
  // Index 100 needs 101 slots. Growing from 0 in steps of 32 gives 128, and the count becomes the
  // index plus one, with the skipped slots NULL.
  ASSERT_EQ(ptrvec_set(v, 100, item(1)), 0);
  EXPECT_EQ(v->capacity, 128u);
  EXPECT_EQ(ptrvec_count(v), 101);
  for (int i = 0; i < 100; i++) ASSERT_EQ(ptrvec_get(v, i), nullptr);
  EXPECT_EQ(ptrvec_get(v, 100), item(1));
  EXPECT_EQ(ptrvec_get(v, 127), nullptr);
  EXPECT_EQ(ptrvec_get(v, 128), nullptr);
  EXPECT_EQ(ptrvec_get(v, -1), nullptr);
  ASSERT_EQ(ptrvec_set(v, 300, item(2)), 0);  // step = capacity 128
  // Index 300 needs 301 slots: one step of 128 reaches only 256, so a second is taken.
  EXPECT_EQ(v->capacity, 384u);
  ptrvec_free(v);

  PtrVec *w = ptrvec_new(5);
  EXPECT_EQ(w->capacity, 5u);
  EXPECT_EQ(ptrvec_count(w), 0);
  ptrvec_set(w, 5, item(0));  // step 32 from 5
  EXPECT_EQ(w->capacity, 37u);
  ptrvec_free(w);
}

TEST(PtrVec, HugeIndexesAreRefused) {
  PtrVec *v = ptrvec_new(4);
  ptrvec_append(v, item(0));
  // Index INT_MAX would need one slot more than an int can count. The refusal must come before
  // anything changes; capacity, count and item are checked below.
  EXPECT_EQ(ptrvec_set(v, INT_MAX, item(1)), -1);
  EXPECT_EQ(ptrvec_set(v, 0x7FFFFFF0, item(1)), -1);
  EXPECT_EQ(ptrvec_set(v, -1, item(1)), -1);
  EXPECT_EQ(ptrvec_grow(v, INT_MAX), -1);
  EXPECT_EQ(ptrvec_resize(v, INT_MAX), -1);
  EXPECT_EQ(v->capacity, 4u);
  EXPECT_EQ(ptrvec_count(v), 1);
  EXPECT_EQ(ptrvec_get(v, 0), item(0));
  ptrvec_free(v);
}

TEST(PtrVec, InsertAndRemove) {
  PtrVec *v = ptrvec_new(0);
  EXPECT_EQ(ptrvec_insert(v, 0, item(1)), 0);
  EXPECT_EQ(ptrvec_insert(v, 1, item(3)), 0);  // at count: appends
  EXPECT_EQ(ptrvec_insert(v, 1, item(2)), 0);
  EXPECT_EQ(ptrvec_insert(v, 4, item(4)), -1);  // beyond count
  ASSERT_EQ(ptrvec_count(v), 3);
  EXPECT_EQ(ptrvec_get(v, 1), item(2));
  EXPECT_EQ(ptrvec_get(v, 2), item(3));
  EXPECT_EQ(ptrvec_remove(v, 3), -1);
  EXPECT_EQ(ptrvec_remove(v, 0), 0);
  EXPECT_EQ(ptrvec_count(v), 2);
  EXPECT_EQ(ptrvec_get(v, 0), item(2));
  // Slot 2 is past the count but within the capacity. It reads NULL because the removal clears it
  // and does not leave a second copy of item(3).
  EXPECT_EQ(ptrvec_get(v, 2), nullptr);  // the freed last slot
  int calls = 0;
  // The callback is a plain function pointer, so the lambda may not capture anything. A static
  // variable can be used without a capture.
  static int *s_calls;
  s_calls = &calls;
  EXPECT_EQ(ptrvec_remove_item(v, 1, [](void *) { ++*s_calls; }), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ptrvec_count(v), 1);
  EXPECT_EQ(ptrvec_clear(v), 0);
  EXPECT_EQ(ptrvec_count(v), 0);
  EXPECT_EQ(ptrvec_get(v, 0), nullptr);
  ptrvec_free(v);
}

TEST(PtrVec, GrowResizeAndShrink) {
  PtrVec *v = ptrvec_new(4);
  for (int i = 0; i < 4; i++) ptrvec_append(v, item(i));
  // The argument of grow is added to the capacity, 4 + 4 = 8, while resize below takes the new
  // total.
  EXPECT_EQ(ptrvec_grow(v, 4), 0);
  EXPECT_EQ(v->capacity, 8u);
  EXPECT_EQ(ptrvec_get(v, 3), item(3));
  EXPECT_EQ(ptrvec_get(v, 4), nullptr);
  EXPECT_EQ(ptrvec_grow(v, -8), -1);
  EXPECT_EQ(ptrvec_resize(v, 8), 0);
  EXPECT_EQ(ptrvec_resize(v, 2), 0);  // a shrink below the count drops the rest
  EXPECT_EQ(v->capacity, 2u);
  EXPECT_EQ(ptrvec_count(v), 2);
  EXPECT_EQ(ptrvec_get(v, 1), item(1));
  // The vector is full at 2 of 2 after the shrink, so this append has to grow it again.
  EXPECT_EQ(ptrvec_append(v, item(5)), 0);
  EXPECT_EQ(ptrvec_get(v, 2), item(5));
  ptrvec_free(v);
}

TEST(PtrVec, Searches) {
  PtrVec *v = ptrvec_new(0);
  for (int i : {1, 2, 1, 3}) ptrvec_append(v, item(i));
  EXPECT_EQ(ptrvec_index_of(v, item(1)), 2);  // from the last index down
  EXPECT_EQ(ptrvec_index_of(v, item(7)), -1);
  // Here 0 means equal, as with strcmp, unlike the match functions of the lists and hash tables.
  // The item comes first and the key second.
  auto same = [](const void *it, const void *key) { return it == key ? 0 : 1; };
  EXPECT_EQ(ptrvec_find(v, item(1), same), 2);
  EXPECT_EQ(ptrvec_find(v, item(3), same), 3);
  EXPECT_EQ(ptrvec_find(v, item(6), same), -1);
  EXPECT_EQ(ptrvec_index_of(nullptr, item(1)), -1);
  ptrvec_free(v);
}

// Returns the address of the next int, so a slot filled through the callback differs from a plain
// copy: item(2) becomes item(3).
void *copy_next(void *it) { return static_cast<int *>(it) + 1; }

TEST(PtrVec, Copies) {
  PtrVec *src = ptrvec_new(0);
  ptrvec_set(src, 0, item(0));
  ptrvec_set(src, 2, item(2));  // slot 1 stays NULL
  PtrVec *dst = ptrvec_new(0);
  ptrvec_append(dst, item(7));
  ASSERT_EQ(ptrvec_copy(dst, src, nullptr), 0);
  EXPECT_EQ(ptrvec_count(dst), 3);
  EXPECT_GE(dst->capacity, src->capacity);
  EXPECT_EQ(ptrvec_get(dst, 0), item(0));
  EXPECT_EQ(ptrvec_get(dst, 1), nullptr);
  EXPECT_EQ(ptrvec_get(dst, 2), item(2));
  ASSERT_EQ(ptrvec_copy(dst, src, copy_next), 0);
  EXPECT_EQ(ptrvec_get(dst, 2), item(3));
  // The dense copy leaves out the NULL in slot 1, so item(2) moves from index 2 to index 1 and the
  // count is 2 instead of 3.
  ASSERT_EQ(ptrvec_copy_dense(dst, src, nullptr), 0);
  EXPECT_EQ(ptrvec_count(dst), 2);
  EXPECT_EQ(ptrvec_get(dst, 1), item(2));
  // Copying a vector onto itself must not empty it first, or its own source would be lost.
  EXPECT_EQ(ptrvec_copy(dst, dst, nullptr), 0);
  EXPECT_EQ(ptrvec_count(dst), 2);
  ptrvec_free(src);
  ptrvec_free(dst);
}

// Keys 0..n-1 in a scrambled order come out ascending, on both sides of the limit.
TEST(PtrVecSort, AscendingAt14And15Items) {
  for (int n : {2, 14, 15, 16, 100}) {
    std::vector<int> keys;
    // Since 11 shares no factor with n, each key from 0 to n-1 comes up exactly once, so position
    // i must hold key i after the sort. For n = 2 the keys are 1, 0.
    for (int i = 0; i < n; i++) keys.push_back((i * 11 + 3) % n);  // 11 is prime to every n here
    std::vector<Item> store;
    PtrVec *v = tagged(store, keys);
    ASSERT_EQ(ptrvec_sort(v, by_key), 0);
    for (int i = 0; i < n; i++) EXPECT_EQ(static_cast<Item *>(ptrvec_get(v, i))->key, i) << n;
    ptrvec_free(v);
  }
}

// The order of equal keys is part of the tools' output.
TEST(PtrVecSort, EqualKeysFollowTheExactUnstableOrder) {
  std::vector<Item> store;
  const std::vector<int> keys = {3, 1, 3, 2, 1, 3, 2, 1, 2, 3, 1, 2, 3, 1, 2, 3};
  // The sizes 4 and 14 lie on one side of the limit and 16 on the other, so both ways of sorting
  // have their order of equal keys pinned. A stable sort would give "bdac" for the first case and
  // fail.
  const struct {
    size_t n;
    const char *order;
  } cases[] = {
      {4, "bdca"},  // 3a 1b 3c 2d: exchange sort puts 3c before 3a
      {14, "behknigldjacmf"},
      {16, "ehbknilgdomfcapj"},
  };
  for (const auto &c : cases) {
    PtrVec *v =
        tagged(store, std::vector<int>(keys.begin(), keys.begin() + static_cast<long>(c.n)));
    ptrvec_sort(v, by_key);
    EXPECT_EQ(tags(v), c.order) << c.n;
    ptrvec_free(v);
  }
  std::vector<Item> two;
  // Keys 2a 1b 2c 1d: a changes places with b and then with d, which puts it last, behind c. The
  // equal 1s keep their order and the 2s end up reversed.
  PtrVec *v = tagged(two, {2, 1, 2, 1});
  ptrvec_sort(v, by_key);
  EXPECT_EQ(tags(v), "bdca");
  ptrvec_free(v);
}

TEST(PtrVecSort, QuickSortOnPlainElements) {
  // Holds a negative number and 5 twice, and the elements are plain ints. The sort must therefore
  // move elements by the given size and not assume pointers.
  int a[] = {5, -1, 9, 0, 5, 3, 8, 2, 7, 1};
  quick_sort(a, 10, sizeof a[0], [](const void *x, const void *y) {
    return *static_cast<const int *>(x) - *static_cast<const int *>(y);
  });
  EXPECT_EQ(std::vector<int>(a, a + 10), (std::vector<int>{-1, 0, 1, 2, 3, 5, 5, 7, 8, 9}));
  quick_sort(a, 0, sizeof a[0], nullptr);  // nothing to do, no crash
}

TEST(PtrVec, NullVector) {
  // Reading a NULL vector behaves like reading an empty one, with 0 or NULL as the answer. The
  // calls that would change, sort, copy or free it return -1.
  EXPECT_EQ(ptrvec_count(nullptr), 0);
  EXPECT_EQ(ptrvec_get(nullptr, 0), nullptr);
  EXPECT_EQ(ptrvec_set(nullptr, 0, nullptr), -1);
  EXPECT_EQ(ptrvec_append(nullptr, nullptr), -1);
  EXPECT_EQ(ptrvec_grow(nullptr, 1), -1);
  EXPECT_EQ(ptrvec_free(nullptr), -1);
  EXPECT_EQ(ptrvec_sort(nullptr, by_key), -1);
  EXPECT_EQ(ptrvec_copy(nullptr, nullptr, nullptr), -1);
}

}  // namespace
