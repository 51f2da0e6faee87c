// Chunk allocator: items from a chunk's end towards its start, recycling, exhaustion.
#include "chunkalloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Arguments passed to the error callback, in call order; the tests that check it clear it first.
std::vector<uint32_t> g_errors;
void record(uint32_t arg) { g_errors.push_back(arg); }

// Tests the half-open byte range from `from` up to but not including `to`.
bool zero(const void *p, size_t from, size_t to) {
  for (size_t i = from; i < to; i++)
    if (static_cast<const unsigned char *>(p)[i]) return false;
  return true;
}

TEST(ChunkAlloc, ItemsComeFromTheChunkEndThenANewChunk) {
  g_errors.clear();
  ChunkAllocator a;
  chunkalloc_init(&a, 24, 4, record, 7);
  // Initialising allocates no chunk; the first request does.
  EXPECT_EQ(a.chunks, nullptr);
  std::vector<char *> items;
  for (int i = 0; i < 4; i++) items.push_back(static_cast<char *>(chunkalloc_get(&a)));
  for (int i = 1; i < 4; i++) EXPECT_EQ(items[i - 1] - items[i], 24) << i;  // fourth, third, ...
  for (char *p : items) {
    EXPECT_TRUE(zero(p, 0, 24));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  }
  // The first item of a chunk follows its link word.
  EXPECT_EQ(items[3], static_cast<char *>(a.chunks) + sizeof(void *));
  void *first_chunk = a.chunks;
  char *fifth = static_cast<char *>(chunkalloc_get(&a));
  EXPECT_NE(a.chunks, first_chunk);
  // The fifth item is the last slot of a new chunk: three items of 24 bytes, 72 in all, lie
  // between it and the link word.
  EXPECT_EQ(fifth, static_cast<char *>(a.chunks) + sizeof(void *) + 3 * 24);
  // Filled with nonzero bytes so that the check below proves the return cleared them. That check
  // skips the first word, which holds the free-list link.
  std::memset(items[1], 0x77, 24);
  EXPECT_EQ(chunkalloc_put(&a, items[1]), items[1]);
  EXPECT_TRUE(zero(items[1], sizeof(void *), 24));
  // A returned item is handed out again before the unused slots of the newer chunk.
  EXPECT_EQ(chunkalloc_get(&a), items[1]);
  chunkalloc_reset(&a);
  EXPECT_EQ(a.chunks, nullptr);
  EXPECT_NE(chunkalloc_get(&a), nullptr);  // usable again
  chunkalloc_reset(&a);
  EXPECT_TRUE(g_errors.empty());
}

TEST(ChunkAlloc, SmallItemsHoldTheLink) {
  ChunkAllocator a;
  chunkalloc_init(&a, 1, 3, record, 0);
  // The size of 1 is raised to that of a pointer, or a free item could not hold its link.
  EXPECT_EQ(a.item_size, sizeof(void *));
  void *x = chunkalloc_get(&a);
  void *y = chunkalloc_get(&a);
  chunkalloc_put(&a, x);
  chunkalloc_put(&a, y);
  // Returned items come back last in, first out.
  EXPECT_EQ(chunkalloc_get(&a), y);
  EXPECT_EQ(chunkalloc_get(&a), x);
  chunkalloc_reset(&a);
}

TEST(ChunkAlloc, ExhaustionCallsTheErrorFunction) {
  g_errors.clear();
  ChunkAllocator a;
  // The product is about 1.8e19 bytes, more than can be allocated, so the request must fail and
  // report its argument 42 exactly once.
  chunkalloc_init(&a, 0xFFFFFFF0u, 0xFFFFFFFFu, record, 42);
  EXPECT_EQ(chunkalloc_get(&a), nullptr);
  EXPECT_EQ(g_errors, std::vector<uint32_t>{42});
  chunkalloc_reset(&a);
}

}  // namespace
