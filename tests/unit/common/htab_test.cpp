// Hash tables: newest first among equal keys, removal, walk order, the case-blind hash.
#include "htab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "strbuf.h"

namespace {

// Items: a name and a tag; the key is the name.
struct Entry {
  const char *name;
  int tag;
};

// Only the first byte of the name counts, taken as unsigned, so names that share a first letter
// always collide. With 4 buckets "d" (100) falls in bucket 0 and "a" (97) in bucket 1.
uint32_t hash_first(const void *key) {
  return static_cast<unsigned char>(*static_cast<const char *>(key));
}
// Nonzero means a match, the reverse of strcmp. The key comes first and the stored item second, so
// the two arguments cannot be swapped.
int same_name(const void *key, const void *item) {
  return std::strcmp(static_cast<const char *>(key), static_cast<const Entry *>(item)->name) == 0;
}
const void *name_of(const void *item) { return static_cast<const Entry *>(item)->name; }

// The walk callbacks get nothing but the item, so they leave their trace here. Each test clears it
// before a walk whose order it checks.
std::string g_walk;
// Returning 1 lets the walk go on; htab_walk itself then returns 1 at the end.
int walk_all(void *item) {
  g_walk += std::to_string(static_cast<Entry *>(item)->tag);
  return 1;
}

TEST(HashTable, OneBucketSearchesFromTheNewestItem) {
  HashTable *t = htab_new(1, hash_first, same_name, name_of);
  Entry a{"x", 1}, b{"y", 2}, c{"x", 3};
  for (Entry *e : {&a, &b, &c}) ASSERT_EQ(htab_insert(t, e), 0);
  EXPECT_EQ(htab_find(t, "x"), &c);
  EXPECT_EQ(htab_count(t), 3u);
  g_walk.clear();
  EXPECT_EQ(htab_walk(t, walk_all), 1);
  EXPECT_EQ(g_walk, "321");
  EXPECT_EQ(htab_remove(t, &c), 0);
  EXPECT_EQ(htab_find(t, "x"), &a);
  // Removal goes by the item's address, not by its key: a still has the key "x" but is not taken
  // in place of c.
  EXPECT_EQ(htab_remove(t, &c), -1);
  EXPECT_EQ(htab_count(t), 2u);
  EXPECT_EQ(htab_find(t, "z"), nullptr);
  EXPECT_EQ(htab_free(t), 0);
}

TEST(HashTable, WalkGoesBucketByBucket) {
  HashTable *t = htab_new(4, hash_first, same_name, name_of);
  Entry e[] = {{"d", 1}, {"a", 2}, {"e", 3}, {"h", 4}};  // buckets 0, 1, 1, 0
  for (Entry &x : e) htab_insert(t, &x);
  g_walk.clear();
  EXPECT_EQ(htab_walk(t, walk_all), 1);
  // Bucket 0 holds tags 1 and 4, bucket 1 holds 2 and 3. Each bucket is read newest first, which
  // gives 4, 1, then 3, 2.
  EXPECT_EQ(g_walk, "4132");
  g_walk.clear();
  // The callback passes tag 4, then returns 0 at tag 1; that stops the walk and becomes its
  // result.
  EXPECT_EQ(htab_walk(t, [](void *item) { return static_cast<Entry *>(item)->tag == 1 ? 0 : 1; }),
            0);
  EXPECT_EQ(htab_bucket_count(t), 4u);
  htab_set_compare(t, nullptr);  // ignored
  EXPECT_EQ(htab_find(t, "e"), &e[2]);
  // A compare that never matches makes the lookup fail although "e" is still in its bucket, which
  // proves that the new function is in use.
  htab_set_compare(t, [](const void *, const void *) { return 0; });
  EXPECT_EQ(htab_find(t, "e"), nullptr);
  EXPECT_EQ(htab_free(t), 0);
}

// walk_removing reaches the table and the item to remove through these globals, since its only
// argument is the visited item.
HashTable *g_table;
Entry *g_victim;
int g_remove_result;
int walk_removing(void *item) {
  g_walk += std::to_string(static_cast<Entry *>(item)->tag);
  if (g_victim) g_remove_result = htab_remove(g_table, g_victim);
  // Cleared so that the removal happens once, during the first visit.
  g_victim = nullptr;
  return 1;
}

// The walk stands on the next item, so removing that one leaves it dead: it is gone
// from the table and the count all the same.
TEST(HashTable, RemovingAHeldItemStillCountsIt) {
  Entry a{"a", 1}, b{"b", 2}, c{"c", 3};
  g_table = htab_new(1, hash_first, same_name, name_of);
  for (Entry *e : {&a, &b, &c}) htab_insert(g_table, e);
  g_victim = &b;
  g_walk.clear();
  EXPECT_EQ(htab_walk(g_table, walk_removing), 1);
  // Newest first the order would be 3, 2, 1. Item b is removed while the walk visits c, so its tag
  // is never added.
  EXPECT_EQ(g_walk, "31");
  // Here -1 means that the item was held, not that it was absent. The later removal of b also
  // gives -1, but because it is already gone, and the count stays at 2.
  EXPECT_EQ(g_remove_result, -1);
  EXPECT_EQ(htab_count(g_table), 2u);
  EXPECT_EQ(htab_find(g_table, "b"), nullptr);
  EXPECT_EQ(htab_remove(g_table, &b), -1);
  EXPECT_EQ(htab_count(g_table), 2u);
  EXPECT_EQ(htab_free(g_table), 0);
}

TEST(HashTable, RegrowKeepsTheNewestFirstAmongEqualKeys) {
  HashTable *t = htab_new(2, hash_first, same_name, name_of);
  Entry e[] = {{"a", 1}, {"c", 2}, {"a", 3}, {"b", 4}, {"e", 5}, {"a", 6}};
  for (Entry &x : e) htab_insert(t, &x);
  // The result replaces the old pointer. Before this call 'a', 'c' and 'e' share bucket 1 of 2, so
  // the items must be spread over new buckets without turning round the three "a" entries.
  t = htab_regrow(t, 8);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(htab_bucket_count(t), 8u);
  EXPECT_EQ(htab_count(t), 6u);
  g_walk.clear();
  htab_walk(t, walk_all);
  EXPECT_EQ(g_walk, "631425");  // buckets 1 ('a'), 2 ('b'), 3 ('c'), 5 ('e')
  EXPECT_EQ(htab_find(t, "a"), &e[5]);
  EXPECT_EQ(htab_remove(t, &e[5]), 0);
  EXPECT_EQ(htab_find(t, "a"), &e[2]);
  EXPECT_EQ(htab_find(t, "e"), &e[4]);
  EXPECT_EQ(htab_regrow(nullptr, 4), nullptr);
  EXPECT_EQ(htab_free(t), 0);
}

TEST(HashTable, BadArguments) {
  EXPECT_EQ(htab_new(0, hash_first, same_name, name_of), nullptr);
  EXPECT_EQ(htab_new(4, nullptr, same_name, name_of), nullptr);
  EXPECT_EQ(htab_count(nullptr), 0u);
  EXPECT_EQ(htab_bucket_count(nullptr), 0u);
  EXPECT_EQ(htab_find(nullptr, "x"), nullptr);
  EXPECT_EQ(htab_insert(nullptr, nullptr), -1);
}

TEST(HashTable, CaseBlindHash) {
  // Each step multiplies the hash by 4 and adds the upper-case character. For "a_1" that is 65,
  // then 65 * 4 + 95 = 355, then 355 * 4 + 49 = 1469.
  const struct {
    const char *text;
    uint32_t hash;
  } cases[] = {
      {"", 0},
      {"ab", 65 * 4 + 66},
      {"AB", 65 * 4 + 66},
      {"a_1", (65u * 4 + '_') * 4 + '1'},
      {"\xE9", 0xFFFFFFE9u},  // bytes count as signed characters
  };
  for (const auto &c : cases) {
    StrBuf *b = strbuf_from_cstr(c.text);
    EXPECT_EQ(htab_hash_nocase(b), c.hash) << c.text;
    strbuf_free(b);
  }
  // With 21 characters the first one would weigh 4 to the power of 20, more than 32 bits hold, so
  // the two spellings must also agree after the hash wraps.
  StrBuf *lower = strbuf_from_cstr("name_of_a_long_symbol");
  StrBuf *upper = strbuf_from_cstr("NAME_OF_A_LONG_SYMBOL");
  EXPECT_EQ(htab_hash_nocase(lower), htab_hash_nocase(upper));
  strbuf_free(lower);
  strbuf_free(upper);
  EXPECT_EQ(htab_hash_nocase(nullptr), 0u);
}

}  // namespace
