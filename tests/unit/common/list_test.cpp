// Lists: insertion order, cursors over removed data, dead nodes, freeing with held nodes.
#include "list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Codes arrive here through record, and the tests compare the whole vector. An extra report
// therefore fails a test just as a missing one does.
std::vector<int> g_errors;
void record(int code) { g_errors.push_back(code); }

// Data are the letters of a table; a list prints as those letters.
char g_letters[] = "ABCDEFGH";
// The same letter always gives the same address, so data can be compared by pointer: L('C') is
// &g_letters[2].
void *L(char c) { return &g_letters[c - 'A']; }

std::string letters(List *l) {
  std::string s;
  ListCursor c{};
  for (void *d = list_first(l, &c); d; d = list_next(&c, 1)) s += *static_cast<char *>(d);
  // A node still held by a cursor makes list_free fail, so the helper must let go before it
  // returns.
  list_cursor_release(&c);
  return s;
}

// A list of the given letters with the error callback recording.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    list_set_error(record);
  }
  // The callback is set for the whole list module, not for one list, so it is taken out again
  // after each test.
  void TearDown() override { list_set_error(nullptr); }
  List *make(const char *s) {
    List *l = list_new();
    // Position 1 means the tail, so the list reads in the order of the string.
    for (; *s; s++) list_insert(l, 1, L(*s), nullptr);
    return l;
  }
};

TEST_F(ListTest, InsertAtHeadOrTail) {
  List *l = make("A");
  EXPECT_EQ(list_insert(l, 0, L('B'), nullptr), 0);
  EXPECT_EQ(letters(l), "BA");
  EXPECT_EQ(list_insert(l, 1, L('C'), nullptr), 0);
  EXPECT_EQ(letters(l), "BAC");
  EXPECT_EQ(list_insert(l, 1, nullptr, nullptr), -1);  // a list never stores NULL
  EXPECT_EQ(list_count(l), 3);
  EXPECT_EQ(list_free(l), 0);
}

TEST_F(ListTest, RemovingTheDataUnderACursor) {
  List *l = make("ABC");
  ListCursor c{};
  list_first(l, &c);
  EXPECT_EQ(list_next(&c, 1), L('B'));
  EXPECT_EQ(list_remove(l, L('B')), -1);  // held: stays as a dead node
  EXPECT_EQ(list_current(&c), nullptr);
  // The only report comes from list_current on the dead node. The list_remove that returned -1
  // reported nothing.
  EXPECT_EQ(g_errors, std::vector<int>{LIST_ERR_REMOVED});
  // With 0 the call looks at the neighbour without moving: the cursor is still on the dead B, so
  // the next line can see A. With 1, as further down, it moves.
  EXPECT_EQ(list_next(&c, 0), L('C'));
  EXPECT_EQ(list_prev(&c, 0), L('A'));
  EXPECT_EQ(letters(l), "AC");
  EXPECT_EQ(list_count(l), 2);
  EXPECT_EQ(list_contains(l, L('B')), 0);
  EXPECT_EQ(list_insert_at(&c, 1, L('D')), -1);  // on a dead node
  EXPECT_EQ(list_next(&c, 1), L('C'));
  EXPECT_EQ(list_current(&c), L('C'));
  list_cursor_release(&c);
  // The cursor stood on C. Only after its release can the node be unlinked at once and the removal
  // return 0.
  EXPECT_EQ(list_remove(l, L('C')), 0);
  EXPECT_EQ(list_remove(l, L('C')), -1);
  EXPECT_EQ(letters(l), "A");
  EXPECT_EQ(list_free(l), 0);
}

TEST_F(ListTest, FreeWithAHeldNodeChangesNothing) {
  List *l = make("ABC");
  ListCursor c{};
  list_last(l, &c);
  EXPECT_EQ(list_free(l), -1);
  EXPECT_EQ(g_errors, std::vector<int>{LIST_ERR_HELD});
  EXPECT_EQ(letters(l), "ABC");  // nothing freed
  EXPECT_EQ(list_current(&c), L('C'));
  list_cursor_release(&c);
  EXPECT_EQ(list_free(l), 0);
}

TEST_F(ListTest, DeleteAtMovesTheCursorOn) {
  List *l = make("ABCD");
  ListCursor c{};
  // The match returns the data and also places the cursor on its node, from where the deletions
  // below start.
  list_find(
      l, L('B'), [](const void *k, const void *d) { return k == d ? 1 : 0; }, &c);
  // The second argument picks the side to move to: 0 goes on to the next node, 1 back to the
  // previous one. B is deleted and the cursor lands on C; deleting C backward lands on A.
  EXPECT_EQ(list_delete_at(&c, 0), 0);
  EXPECT_EQ(list_current(&c), L('C'));
  EXPECT_EQ(list_delete_at(&c, 1), 0);  // backward
  EXPECT_EQ(list_current(&c), L('A'));
  EXPECT_EQ(letters(l), "AD");
  // With a second cursor on the node it stays dead and this cursor stands nowhere.
  ListCursor other{};
  list_cursor_copy(&other, &c);
  EXPECT_EQ(list_cursor_valid(&other), 1);
  EXPECT_EQ(list_delete_at(&c, 0), -1);
  EXPECT_EQ(c.node, nullptr);
  EXPECT_EQ(list_cursor_valid(&other), 0);
  // The dead node keeps its place in the chain while other holds it, so the cursor can still step
  // from there to D.
  EXPECT_EQ(list_next(&other, 1), L('D'));
  EXPECT_EQ(letters(l), "D");
  list_cursor_release(&other);
  EXPECT_EQ(list_free(l), 0);
}

TEST_F(ListTest, InsertAtTheCursor) {
  List *l = make("AC");
  ListCursor c{};
  list_first(l, &c);
  // 1 inserts behind the cursor's node and 0 before it. The cursor stays on A both times, so "AC"
  // becomes "ABC" and then "DABC".
  EXPECT_EQ(list_insert_at(&c, 1, L('B')), 0);
  EXPECT_EQ(list_insert_at(&c, 0, L('D')), 0);
  EXPECT_EQ(list_current(&c), L('A'));
  EXPECT_EQ(letters(l), "DABC");
  list_cursor_release(&c);
  EXPECT_EQ(list_insert_at(&c, 1, L('E')), -1);  // stands nowhere
  EXPECT_EQ(list_free(l), 0);
}

TEST_F(ListTest, FindNeedsExactlyOne) {
  List *l = make("ABC");
  // A compare result of 2 is nonzero but no match; list_find accepts exactly 1.
  auto two = [](const void *k, const void *d) { return k == d ? 2 : 0; };
  auto one = [](const void *k, const void *d) { return k == d ? 1 : 0; };
  EXPECT_EQ(list_find(l, L('B'), two, nullptr), nullptr);
  EXPECT_EQ(list_find(l, L('B'), one, nullptr), L('B'));
  EXPECT_EQ(list_free(l), 0);
}

int g_walked;
List *g_walk_list;
// Removes the very data being visited, so the walk must find its way on from a removed node. The
// callback receives only the data and needs g_walk_list to reach the list.
int walk_removing(void *d) {
  g_walked++;
  list_remove(g_walk_list, d);
  return 1;
}

TEST_F(ListTest, WalkMayRemoveTheCurrentData) {
  List *l = make("ABCD");
  g_walk_list = l;
  g_walked = 0;
  EXPECT_EQ(list_walk(l, walk_removing), 1);
  EXPECT_EQ(g_walked, 4);
  EXPECT_EQ(list_count(l), 0);
  g_walked = 0;
  List *m = make("ABC");
  // A is counted, then B returns 0 and ends the walk, so the count stays at 1 and C is not
  // visited.
  EXPECT_EQ(list_walk(m, [](void *d) { return d == L('B') ? 0 : (g_walked++, 1); }), 0);
  EXPECT_EQ(g_walked, 1);
  EXPECT_EQ(list_free(l), 0);
  EXPECT_EQ(list_free(m), 0);
}

TEST_F(ListTest, NullArguments) {
  EXPECT_EQ(list_free(nullptr), -1);
  EXPECT_EQ(list_first(nullptr, nullptr), nullptr);
  EXPECT_EQ(list_count(nullptr), 0);
  EXPECT_EQ(list_walk(nullptr, nullptr), 0);
  EXPECT_EQ(list_next(nullptr, 1), nullptr);
  // The parentheses build five copies of one code, one for each call above; braces would make a
  // vector of two numbers.
  EXPECT_EQ(g_errors, (std::vector<int>(5, LIST_ERR_NULL)));
}

}  // namespace
