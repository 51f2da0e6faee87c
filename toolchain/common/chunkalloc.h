// Chunk allocator: fixed-size items carved from large zero-filled heap chunks and recycled
// through a free list, for records kept by the thousand without per-item headers.
// Items of a chunk are handed out from its end towards its start.  A fresh item is
// zero-filled; a recycled item is zero-filled except its first word (the free-list link).
#pragma once

#include <cstdint>

// Called with the error argument when the heap is exhausted.
typedef void (*ChunkAllocErrorFn)(uint32_t arg);

// The caller's record; set up by chunkalloc_init.
struct ChunkAllocator {
  void *chunks;        // current chunk; each chunk's first word links to the previous
  void *free_list;     // linked through each free item's first word
  uint32_t item_size;  // item stride in bytes (at least a link, a multiple of 8)
  uint32_t left;       // items left in the current chunk
  uint32_t per_chunk;  // items per chunk
  uint32_t error_arg;  // argument of the error function
  ChunkAllocErrorFn error_fn;
};

// An empty allocator of items of item_size bytes; no chunk is taken yet.
void chunkalloc_init(ChunkAllocator *a, uint32_t item_size, uint32_t per_chunk,
                     ChunkAllocErrorFn error_fn, uint32_t error_arg);
// An item (recycled first, else from the current or a new chunk); NULL when the heap is exhausted.
void *chunkalloc_get(ChunkAllocator *a);
// Puts item at the head of the free list, zeroing all but its link; returns item.
void *chunkalloc_put(ChunkAllocator *a, void *item);
// Frees a list of chunks, each linked to the next through its first word.
void chunkalloc_free_chunks(void *chunks);
// Frees all chunks and empties the free list; the allocator can be used again.
void chunkalloc_reset(ChunkAllocator *a);
