// Chunk allocator: items carved from zero-filled heap chunks, recycled through a free list.
#include "chunkalloc.h"

#include <cstdlib>
#include <cstring>

namespace {

// A chunk starts with the link to the previous chunk; its items follow.
constexpr size_t kLink = sizeof(void *);

// Index 0 lies just after the link. With 8-byte links and 24-byte items, index 2 is at offset 8 +
// 2 * 24 = 56.
unsigned char *item_at(void *chunk, uint32_t index, uint32_t size) {
  return static_cast<unsigned char *>(chunk) + kLink + static_cast<size_t>(index) * size;
}

}  // namespace

void chunkalloc_init(ChunkAllocator *a, uint32_t item_size, uint32_t per_chunk,
                     ChunkAllocErrorFn error_fn, uint32_t error_arg) {
  if (!a) return;
  // Items hold the free-list link and stay aligned for pointers.
  uint64_t size = item_size < kLink ? kLink : item_size;
  // Rounds up to a multiple of 8: 20 becomes 27 & ~7 = 24, while 24 stays 24.
  size = (size + 7) & ~uint64_t{7};
  a->chunks = nullptr;
  a->free_list = nullptr;
  a->item_size = size > UINT32_MAX ? UINT32_MAX & ~7u : static_cast<uint32_t>(size);
  a->left = 0;
  a->per_chunk = per_chunk < 1 ? 1 : per_chunk;
  a->error_arg = error_arg;
  a->error_fn = error_fn;
}

void *chunkalloc_get(ChunkAllocator *a) {
  if (!a) return nullptr;
  if (void *item = a->free_list) {
    std::memcpy(&a->free_list, item, kLink);
    return item;
  }
  if (a->left == 0) {
    uint64_t bytes = kLink + static_cast<uint64_t>(a->per_chunk) * a->item_size;
    // The size is worked out in 64 bits, so an oversized request is refused here instead of
    // wrapping to a small chunk.
    void *chunk = bytes > SIZE_MAX / 2 ? nullptr : std::calloc(1, static_cast<size_t>(bytes));
    if (!chunk) {
      if (a->error_fn) a->error_fn(a->error_arg);
      return nullptr;
    }
    std::memcpy(chunk, &a->chunks, kLink);
    a->chunks = chunk;
    a->left = a->per_chunk;
  }
  // Counting down before use makes left the index as well: a chunk of 4 gives items 3, 2, 1, 0.
  a->left--;
  return item_at(a->chunks, a->left, a->item_size);
}

// The item must come from this allocator and not be on the free list already, or the list would
// loop.
void *chunkalloc_put(ChunkAllocator *a, void *item) {
  if (!a || !item) return item;
  auto *p = static_cast<unsigned char *>(item);
  std::memcpy(p, &a->free_list, kLink);
  std::memset(p + kLink, 0, a->item_size - kLink);
  a->free_list = item;
  return item;
}

void chunkalloc_free_chunks(void *chunks) {
  for (void *chunk = chunks; chunk;) {
    void *prev;
    std::memcpy(&prev, chunk, kLink);
    std::free(chunk);
    chunk = prev;
  }
}

// Items handed out earlier lie inside the freed chunks, so their pointers die here.
void chunkalloc_reset(ChunkAllocator *a) {
  if (!a) return;
  chunkalloc_free_chunks(a->chunks);
  a->chunks = nullptr;
  a->free_list = nullptr;
  a->left = 0;
}
