// Hash tables whose buckets are lists, newest item first.
#include "htab.h"

#include <cstddef>

#include "mmi.h"
#include "strbuf.h"

namespace {

// Largest bucket count: the table block must stay a 32-bit size.
constexpr uint32_t kMaxBuckets = 0x0FFFFFF0u;

List **buckets(const HashTable *t) {
  return reinterpret_cast<List **>(const_cast<HashTable *>(t) + 1);
}

long table_bytes(uint32_t n) { return static_cast<long>(sizeof(HashTable) + n * sizeof(List *)); }

uint32_t bucket_of(const HashTable *t, const void *key) { return t->hash(key) % t->n; }

}  // namespace

HashTable *htab_new(uint32_t n, HtabHash hash, HtabCompare compare, HtabKey key) {
  if (n == 0 || n > kMaxBuckets || !hash || !compare || !key) return nullptr;
  auto *t = static_cast<HashTable *>(mmi_alloc(table_bytes(n)));
  if (!t) return nullptr;
  t->n = n;
  t->hash = hash;
  t->compare = compare;
  t->key = key;
  t->count = 0;
  for (uint32_t i = 0; i < n; i++) buckets(t)[i] = nullptr;
  return t;
}

int htab_free(HashTable *t) {
  if (!t) return -1;
  int result = 0;
  for (uint32_t i = 0; i < t->n; i++)
    if (List *l = buckets(t)[i]; l && list_free(l) != 0) result = -1;
  mmi_free(t, table_bytes(t->n));
  return result;
}

int htab_insert(HashTable *t, void *item) {
  if (!t || !item) return -1;
  List *&bucket = buckets(t)[bucket_of(t, t->key(item))];
  if (!bucket && !(bucket = list_new())) return -1;
  if (list_insert(bucket, 0, item, nullptr) != 0) return -1;
  t->count++;
  return 0;
}

void *htab_find(const HashTable *t, const void *key) {
  if (!t) return nullptr;
  List *bucket = buckets(t)[bucket_of(t, key)];
  return bucket ? list_find(bucket, key, t->compare, nullptr) : nullptr;
}

int htab_remove(HashTable *t, void *item) {
  if (!t || !item) return -1;
  List *bucket = buckets(t)[bucket_of(t, t->key(item))];
  if (!bucket || !list_contains(bucket, item)) return -1;
  // A held node keeps its place as a dead node (-1), but the item is gone all the same.
  int result = list_remove(bucket, item);
  t->count--;
  return result;
}

HashTable *htab_regrow(HashTable *t, uint32_t n) {
  if (!t) return nullptr;
  HashTable *bigger = htab_new(n, t->hash, t->compare, t->key);
  if (!bigger) return t;
  // Each bucket is read from its head and appended to, so items that meet in a bucket of
  // the new table stand in the order they stood in the old one.
  for (uint32_t i = 0; i < t->n; i++) {
    List *l = buckets(t)[i];
    if (!l) continue;
    ListCursor c{};
    for (void *item = list_first(l, &c); item; item = list_next(&c, 1)) {
      List *&bucket = buckets(bigger)[bucket_of(bigger, t->key(item))];
      if ((!bucket && !(bucket = list_new())) || list_insert(bucket, 1, item, nullptr) != 0) {
        list_cursor_release(&c);
        htab_free(bigger);
        return t;
      }
      bigger->count++;
    }
    list_cursor_release(&c);
  }
  htab_free(t);
  return bigger;
}

uint32_t htab_count(const HashTable *t) { return t ? t->count : 0; }

uint32_t htab_bucket_count(const HashTable *t) { return t ? t->n : 0; }

void htab_set_compare(HashTable *t, HtabCompare compare) {
  if (t && compare) t->compare = compare;
}

int htab_walk(const HashTable *t, HtabWalkFn fn) {
  if (!t || !fn) return 0;
  for (uint32_t i = 0; i < t->n; i++)
    if (List *l = buckets(t)[i]; l && !list_walk(l, fn)) return 0;
  return 1;
}

uint32_t htab_hash_nocase(const void *strbuf) {
  auto *b = static_cast<const StrBuf *>(strbuf);
  if (!b) return 0;
  uint32_t h = 0;
  for (const char *p = b->start; p < b->cursor; p++) {
    // Bytes count as signed characters, as the other name hashes of the toolchain do.
    int c = static_cast<signed char>(*p);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    h = h * 4 + static_cast<uint32_t>(c);
  }
  return h;
}
