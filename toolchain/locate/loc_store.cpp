// The sorted store of the text formats.
#include "loc_store.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "loc_files.h"
#include "loc_msg.h"

namespace {

using ChunkIter = std::multimap<uint32_t, StoreChunk>::iterator;

void write_spill(SortedStore *store, const char *bytes, long length, long *position) {
  if (!store->spill) {
    char *name = nullptr;
    store->spill = loc_temp_file("lc", &name);
    if (name) store->spill_name = name;
    std::free(name);
  }
  std::fseek(store->spill, 0, SEEK_END);
  *position = std::ftell(store->spill);
  if (length > 0) std::fwrite(bytes, 1, static_cast<size_t>(length), store->spill);
}

// Merges the chunk b into the chunk a just below it, when both have the same
// kind, a ends where b starts, and their bytes can lie together. True when
// merged (b is then removed).
bool merge(SortedStore *store, ChunkIter a, ChunkIter b) {
  StoreChunk &lower = a->second, &upper = b->second;
  if (lower.kind != upper.kind || lower.end != b->first) return false;
  if (lower.kind == 1) {
    if (static_cast<long>(lower.bytes.size() + upper.bytes.size()) >= kStoreMergeLimit)
      return false;
    lower.bytes += upper.bytes;
    store->held -= kStoreItemOverhead;
  } else {
    if (lower.position + lower.length != upper.position) return false;
    lower.length += upper.length;
  }
  lower.end = upper.end;
  store->chunks.erase(b);
  return true;
}

// Merges the chunk with the one below it; the chunk that holds it afterwards.
ChunkIter merge_below(SortedStore *store, ChunkIter it) {
  if (it == store->chunks.begin()) return it;
  ChunkIter below = std::prev(it);
  return merge(store, below, it) ? below : it;
}

void merge_above(SortedStore *store, ChunkIter it) {
  ChunkIter above = std::next(it);
  if (above != store->chunks.end()) merge(store, it, above);
}

// Moves the lowest in-memory chunks to the spill file until r more bytes fit.
void make_room(SortedStore *store, long r) {
  if (r >= store->limit) return;
  ChunkIter it = store->chunks.begin();
  while (store->held + r > store->limit) {
    while (it != store->chunks.end() && it->second.kind != 1) ++it;
    if (it == store->chunks.end()) return;
    StoreChunk &chunk = it->second;
    long length = static_cast<long>(chunk.bytes.size());
    write_spill(store, chunk.bytes.data(), length, &chunk.position);
    chunk.length = length;
    chunk.kind = 2;
    std::string().swap(chunk.bytes);
    store->held -= length + kStoreItemOverhead;
    it = std::next(merge_below(store, it));
  }
}

}  // namespace

SortedStore *loc_store_new(long limit) {
  auto *store = new SortedStore;
  store->limit = limit;
  return store;
}

void loc_store_put(SortedStore *store, const std::string &bytes, uint32_t start, uint32_t end) {
  long length = static_cast<long>(bytes.size());
  StoreChunk chunk{1, end, std::string(), 0, 0};
  if (length + kStoreItemOverhead < store->limit) {
    if (store->held + length + kStoreItemOverhead >= store->limit)
      make_room(store, length + kStoreItemOverhead);
    chunk.bytes = bytes;
    store->held += length + kStoreItemOverhead;
  } else {
    chunk.kind = 2;
    chunk.length = length;
    write_spill(store, bytes.data(), length, &chunk.position);
  }
  // Inserted after the items of the same start key, so equal keys keep their order.
  ChunkIter it =
      store->chunks.emplace_hint(store->chunks.upper_bound(start), start, std::move(chunk));
  merge_above(store, merge_below(store, it));
}

void loc_store_flush(SortedStore *store, StoreCallback callback, void *context) {
  store->callback = callback;
  std::vector<uint8_t> piece;
  for (auto &[start, chunk] : store->chunks) {
    if (chunk.kind == 1) {
      callback(start, chunk.end, reinterpret_cast<const uint8_t *>(chunk.bytes.data()),
               static_cast<long>(chunk.bytes.size()), 0, context);
      continue;
    }
    if (piece.empty()) piece.resize(kStoreReadPiece);
    std::fseek(store->spill, chunk.position, SEEK_SET);
    for (long done = 0; done < chunk.length;) {
      long want = std::min(kStoreReadPiece, chunk.length - done);
      size_t got = std::fread(piece.data(), 1, static_cast<size_t>(want), store->spill);
      if (got != static_cast<size_t>(want)) {
        loc_message(LOC_F421_ERROR_WRITING_FILE, store->spill_name.c_str());
        return;
      }
      callback(start, chunk.end, piece.data(), want, done, context);
      done += want;
    }
  }
  store->chunks.clear();
  store->held = 0;
}

void loc_store_free(SortedStore *store) {
  if (!store) return;
  if (store->spill) loc_close_and_remove(store->spill);
  delete store;
}
