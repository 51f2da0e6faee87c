// The sorted store: items (byte strings under a start and an end key) kept in
// start-key order until the end of the run, then handed out in that order.
// Items that follow one another are merged; past a memory limit the lowest
// items move to a temporary spill file, so a store of any size keeps its order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

// One item or run of merged items.
struct StoreChunk {
  int kind;           // 1 held in memory, 2 in the spill file
  uint32_t end;       // end key (the start key is the chunk's key in the store)
  std::string bytes;  // kind 1: the bytes
  long length;        // kind 2: the length in the spill file
  long position;      // kind 2: where it lies in the spill file
};

// Consumer of a flush: each chunk in ascending start order (a spilled chunk in
// pieces): the chunk's keys, the bytes, their length, and where the piece lies
// inside the chunk (its byte offset).
using StoreCallback = void (*)(uint32_t start, uint32_t end, const uint8_t *bytes, long length,
                               long offset, void *context);

struct SortedStore {
  FILE *spill = nullptr;  // opened at the first spill
  std::string spill_name;
  StoreCallback callback = nullptr;
  std::multimap<uint32_t, StoreChunk> chunks;
  long limit = 0;  // bytes held in memory at most (each item counted with 10 more)
  long held = 0;
};

// The memory limit of the text formats' stores.
constexpr long kStoreLimit = 0x80000;
// Bookkeeping bytes counted per item held in memory.
constexpr long kStoreItemOverhead = 10;
// Bytes read back from the spill file at a time.
constexpr long kStoreReadPiece = 4048;
// Merged items held in memory stay below this length.
constexpr long kStoreMergeLimit = 65535;

// A new, empty store with the given memory limit.
SortedStore *loc_store_new(long limit);
// Adds an item under its keys (merged with items that end where it starts and
// start where it ends).
void loc_store_put(SortedStore *store, const std::string &bytes, uint32_t start, uint32_t end);
// Hands every item to the callback in ascending start order and empties the store.
void loc_store_flush(SortedStore *store, StoreCallback callback, void *context);
// Frees the store; its spill file is closed and removed.
void loc_store_free(SortedStore *store);
