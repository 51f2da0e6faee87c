// Hash tables: chained tables whose buckets are lists and whose hashing, comparison and
// key extraction are the caller's.  New items go to the head of their bucket, so among
// equal keys htab_find finds the one inserted last.  The table does not own its items.
#pragma once

#include <cstdint>

#include "list.h"

// Hash of a key.
typedef uint32_t (*HtabHash)(const void *key);
// compare(key, item): 1 for a match.
typedef int (*HtabCompare)(const void *key, const void *item);
// The key of an item.
typedef const void *(*HtabKey)(const void *item);
// Walk function: returns 0 to stop.
typedef int (*HtabWalkFn)(void *item);

// The table record; the n bucket pointers follow it in the same block.
struct HashTable {
  uint32_t n;  // bucket count
  HtabHash hash;
  HtabCompare compare;
  HtabKey key;
  uint32_t count;  // items
};

// An empty table of n buckets (n at least 1); NULL on failure.
HashTable *htab_new(uint32_t n, HtabHash hash, HtabCompare compare, HtabKey key);
// Frees every bucket list (not the items) and the table; 0 or -1.
int htab_free(HashTable *t);
// Puts item at the head of its bucket; 0 or -1.
int htab_insert(HashTable *t, void *item);
// The first item of key's bucket for which compare(key, item) is 1, or NULL.
void *htab_find(const HashTable *t, const void *key);
// Removes item from its bucket; 0, or -1 when absent or still held.
int htab_remove(HashTable *t, void *item);
// The item count; 0 for NULL.
uint32_t htab_count(const HashTable *t);
// The bucket count; 0 for NULL.
uint32_t htab_bucket_count(const HashTable *t);
// Replaces the compare function (NULL is ignored).
void htab_set_compare(HashTable *t, HtabCompare compare);
// A table of n buckets holding t's items, with t's hash, compare and key functions; t is
// freed. Items of equal key keep their order, so htab_find finds what it found in t.
// On failure t is left as it was and returned.
HashTable *htab_regrow(HashTable *t, uint32_t n);
// Calls fn on every item, bucket 0 first, each bucket from its head, until it returns 0;
// 1 when all were visited, 0 when stopped.
int htab_walk(const HashTable *t, HtabWalkFn fn);
// Case-blind hash of a StrBuf's text (the argument is a const StrBuf*); 0 for NULL.
uint32_t htab_hash_nocase(const void *strbuf);
