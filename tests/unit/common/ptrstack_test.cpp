// Pointer stack and id list.
#include "ptrstack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only the addresses serve as test data; the numbers are never read.
int g_vals[8];
void *P(int i) { return &g_vals[i]; }

TEST(PtrStack, PushPopTop) {
  PtrStack *s = ptrstack_create();
  ASSERT_NE(s, nullptr);
  // Popping an empty stack returns NULL and must not push the count below 0.
  EXPECT_EQ(ptrstack_pop(s), nullptr);
  EXPECT_EQ(ptrstack_count(s), 0);
  EXPECT_EQ(ptrstack_top(s), nullptr);
  ptrstack_push(s, P(1));
  ptrstack_push(s, P(2));
  EXPECT_EQ(ptrstack_count(s), 2);
  EXPECT_EQ(ptrstack_top(s), P(2));
  EXPECT_EQ(ptrstack_pop(s), P(2));
  EXPECT_EQ(ptrstack_pop(s), P(1));
  EXPECT_EQ(ptrstack_pop(s), nullptr);
  EXPECT_EQ(ptrstack_count(s), 0);
  ptrstack_push(s, P(3));
  ptrstack_destroy(s);  // frees the remaining node
  EXPECT_EQ(ptrstack_count(nullptr), 0);
  EXPECT_EQ(ptrstack_pop(nullptr), nullptr);
  EXPECT_EQ(ptrstack_push(nullptr, P(0)), -1);
}

std::vector<void *> contents(IdList *l) {
  std::vector<void *> v;
  // The first NULL ends the loop, both past the last entry and at a stored NULL. P never yields
  // NULL, so nothing is cut off here.
  for (int i = 0; void *p = idlist_at(l, i); i++) v.push_back(p);
  return v;
}

TEST(IdList, AscendingIdsNewBeforeEqual) {
  IdList *l = idlist_create();
  ASSERT_NE(l, nullptr);
  const struct {
    int id;
    int val;
  } cells[] = {{5, 1}, {3, 2}, {5, 3}, {1, 4}};
  // Ids 5, 3, 5, 1 arrive with values 1, 2, 3, 4. The second 5 goes in front of the first, so the
  // values read 4, 2, 3, 1.
  for (const auto &c : cells) ASSERT_EQ(idlist_insert(l, P(c.val), c.id), 0);
  EXPECT_EQ(contents(l), (std::vector<void *>{P(4), P(2), P(3), P(1)}));
  EXPECT_EQ(idlist_at(l, 4), nullptr);
  EXPECT_EQ(idlist_at(l, -1), nullptr);
  EXPECT_EQ(idlist_remove(l, P(7)), -1);
  EXPECT_EQ(contents(l).size(), 4u);
  // Removal looks for the pointer, not the id: P(1) has the same id 5 and stays.
  EXPECT_EQ(idlist_remove(l, P(3)), 0);
  EXPECT_EQ(contents(l), (std::vector<void *>{P(4), P(2), P(1)}));
  EXPECT_EQ(idlist_insert(l, P(5), 9), 0);
  EXPECT_EQ(idlist_at(l, 3), P(5));
  EXPECT_EQ(idlist_destroy(l), 0);
  EXPECT_EQ(idlist_insert(nullptr, P(0), 0), -1);
  EXPECT_EQ(idlist_destroy(nullptr), -1);
}

}  // namespace
