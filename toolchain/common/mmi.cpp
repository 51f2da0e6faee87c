// Memory manager: size-class pools on unit pools, sized blocks, statistics, leak tracking.
#include "mmi.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_set>

#include "host.h"

namespace {

constexpr int kBuckets = 511;
// Largest request served: keeps every class and block size inside 32 bits.
constexpr long kMaxRequest = 0x7FFFFF00L;
// Storage of a 4-byte header word (serial or stored size): kept 8 so the block after it
// stays aligned for pointers.
constexpr size_t kHeader = 8;
// Serial slot of a block allocated in tracking mode that got no serial.
constexpr uint32_t kUntracked = 0xFFFFFFFFu;
constexpr uint32_t kLeakBitmapSize = 20000;
// Largest leak bitmap read from a file or grown to.
constexpr uint32_t kMaxBitmap = 0x40000000u;

MMI_POOL *g_table[kBuckets];
// Classes up to this size find their pool record by direct index (class / 4).
constexpr long kDirectMax = 4096;
// The pool record of every class up to kDirectMax, NULL where the class has none; mirrors g_table.
MMI_POOL *g_direct[kDirectMax / 4 + 1];
bool g_initialised;  // first mmi_pool done
bool g_allocated;    // mmi_alloc has served a block
int32_t g_class_min = INT32_MAX;
int32_t g_class_max = INT32_MIN;
mmi_error_fn g_error;
pmm_error_fn g_pmm_error;

bool g_leak;      // tracking mode: every block carries a serial slot
bool g_tracking;  // serials are still handed out
bool g_watch_all;
uint32_t g_serial;  // next serial number
unsigned char *g_bitmap;
uint32_t g_bitmap_size;
// Blocks of classes without a pool, taken from the C heap, while the test seam
// remembers them (mmi_test_track_heap); null otherwise.
std::unordered_set<void *> *g_heap_blocks;

void report(int code) {
  if (g_error) g_error(code);
}

void pmm_report(int code) {
  if (g_pmm_error) g_pmm_error(code);
}

size_t round8(size_t n) { return (n + 7) & ~size_t{7}; }

// Storage size of a block of class c.  A stored size word (sized blocks) and the serial word of
// tracking mode each take 8 bytes where the class counted 4: in tracking mode every block has
// room for both; otherwise sized blocks use classes of 4 mod 8 only, whose rounding up to 8
// bytes leaves the room, so that the many plain blocks carry no unused word.
size_t storage_size(long c) {
  return g_leak ? round8(static_cast<size_t>(c) + 8) : round8(static_cast<size_t>(c));
}

// Serial s is bit (s mod 4) of the byte at offset 4 * (s div 4).
bool bit_test(uint32_t s) { return (g_bitmap[(s / 4) * 4] >> (s % 4)) & 1; }
void bit_set(uint32_t s) { g_bitmap[(s / 4) * 4] |= static_cast<unsigned char>(1u << (s % 4)); }
void bit_clear(uint32_t s) {
  g_bitmap[(s / 4) * 4] &= static_cast<unsigned char>(~(1u << (s % 4)));
}

bool grow_bitmap() {
  if (g_bitmap_size > kMaxBitmap / 2) return false;
  uint32_t size = g_bitmap_size * 2;
  auto *bm = static_cast<unsigned char *>(std::calloc(size, 1));
  if (!bm) return false;
  std::memcpy(bm, g_bitmap, g_bitmap_size);
  std::free(g_bitmap);
  g_bitmap = bm;
  g_bitmap_size = size;
  return true;
}

// ---- Unit pools ----

unsigned char *block_data(PMM_BLOCK *b) { return reinterpret_cast<unsigned char *>(b + 1); }

}  // namespace

// The blocks of a pool by the address of their data, so that a unit given back finds its
// block without walking the chain (which keeps its order for allocation and statistics);
// the number of blocks with a free unit, so that a full pool grows without walking the
// chain; and the first block of the chain with a free unit, where allocation starts.
struct PmmIndex {
  std::map<uintptr_t, PMM_BLOCK *> blocks;  // blocks by data address
  long with_free = 0;                       // blocks whose free list is not empty
  PMM_BLOCK *avail = nullptr;  // first block of the chain with a free unit (none before it)
  PMM_BLOCK *hint = nullptr;   // block of the last unit given back, likely that of the next
  uint64_t next_seq = 0;       // creation number of the next block
  uint64_t words_magic = 0;    // reciprocal of the unit words for fast_div
  uint64_t bytes_magic = 0;    // reciprocal of the unit stride for fast_div
};

namespace {

// Reciprocal of a divisor d (at least 2) for fast_div of 32-bit dividends.
uint64_t magic(uint32_t d) { return UINT64_MAX / d + 1; }
// n / d for n below 2^32 by a multiplication with m = magic(d), a division being slow.
uint32_t fast_div(uint64_t n, uint64_t m) {
  return static_cast<uint32_t>((static_cast<unsigned __int128>(m) * n) >> 64);
}

// The rare paths below are kept out of line (noinline) so that the inline common paths of
// mmi_alloc and mmi_free need no saved registers.

// Whether a block's free list holds a unit (as the allocation walk tests it).
bool has_free(const PMM_BLOCK *b) {
  // A negative head turns into an unsigned value above every size.
  return static_cast<uint32_t>(b->free_head) < b->size;
}
// The first block with a free unit from b on along the chain, or NULL.
[[gnu::noinline]] PMM_BLOCK *next_with_free(PmmIndex *x, PMM_BLOCK *b) {
  if (x->with_free == 0) return nullptr;
  while (b && !has_free(b)) b = b->next;
  return b;
}
void index_add(PMM_POOL *p, PMM_BLOCK *b) {
  PmmIndex *x = p->index;
  b->seq = x->next_seq++;
  x->blocks[reinterpret_cast<uintptr_t>(block_data(b))] = b;
  if (has_free(b)) {
    ++x->with_free;
    if (!x->avail || b->seq > x->avail->seq) x->avail = b;
  }
}
void index_remove(PMM_POOL *p, PMM_BLOCK *b) {
  PmmIndex *x = p->index;
  x->blocks.erase(reinterpret_cast<uintptr_t>(block_data(b)));
  if (has_free(b)) --x->with_free;
  if (x->hint == b) x->hint = nullptr;
  if (x->avail == b) x->avail = next_with_free(x, b->next);
}
unsigned char *unit_at(const PMM_POOL *p, PMM_BLOCK *b, uint32_t word_index) {
  uint32_t unit = fast_div(word_index, p->index->words_magic);
  return block_data(b) + static_cast<size_t>(unit) * p->unit_bytes;
}
// First word of a free unit: the next free index; second word: the unit size.
void unit_store(unsigned char *u, int32_t next, int32_t words) {
  std::memcpy(u, &next, 4);
  std::memcpy(u + 4, &words, 4);
}
// Successor of an unwritten unit in the chain of a new block: the next unit, -1 after the last.
int32_t fresh_next(const PMM_BLOCK *b, uint32_t word_index, int32_t words) {
  uint32_t n = word_index + static_cast<uint32_t>(words);
  return n < b->size ? static_cast<int32_t>(n) : -1;
}
// Writes the chain links of the unwritten units below word index upto, as a new block holds them.
[[gnu::noinline]] void materialise(const PMM_POOL *p, PMM_BLOCK *b, uint32_t upto) {
  int32_t w = p->unit_words;
  for (uint32_t k = b->fresh; k < upto; k += static_cast<uint32_t>(w))
    unit_store(unit_at(p, b, k), fresh_next(b, k, w), w);
  b->fresh = upto;
}

// A block of units chained in address order, both flags set; NULL when too large or no memory.
// The chain of a new block is implicit (see PMM_BLOCK::fresh): its units are written only when
// handed out, so a block costs no time nor touched memory for units it never serves.
PMM_BLOCK *block_new(const PMM_POOL *p, long units) {
  if (units < 1 || units > INT32_MAX / p->unit_words) return nullptr;
  if (static_cast<size_t>(units) > (SIZE_MAX - sizeof(PMM_BLOCK)) / p->unit_bytes) return nullptr;
  size_t data = static_cast<size_t>(units) * p->unit_bytes;
  auto *b = static_cast<PMM_BLOCK *>(std::malloc(sizeof(PMM_BLOCK) + data));
  if (!b) return nullptr;
  int32_t w = p->unit_words;
  b->next = nullptr;
  b->flags = PMM_DEL_EMPTY | PMM_FIXED_SIZE;
  b->size = static_cast<uint32_t>(units * w);
  b->allocated = 0;
  b->free_head = 0;
  b->prev = nullptr;
  b->end = block_data(b) + data;
  b->seq = 0;
  b->fresh = 0;
  return b;
}

PMM_POOL *pool_make(long class_size, long initial, long increment, size_t unit_bytes) {
  if (class_size < 0 || class_size > kMaxRequest + 64) {
    pmm_report(PMM_ERR_NEW);
    return nullptr;
  }
  auto *p = static_cast<PMM_POOL *>(std::malloc(sizeof(PMM_POOL)));
  if (!p) {
    pmm_report(PMM_ERR_NEW);
    return nullptr;
  }
  long words = (class_size + 3) / 4;
  p->unit_words = static_cast<int32_t>(words < 2 ? 2 : words);
  p->increment = static_cast<int32_t>(increment > INT32_MAX   ? INT32_MAX
                                      : increment < INT32_MIN ? INT32_MIN
                                                              : increment);
  p->first = nullptr;
  size_t need = round8(static_cast<size_t>(p->unit_words) * 4);
  p->unit_bytes = static_cast<uint32_t>(unit_bytes > need ? round8(unit_bytes) : need);
  p->index = new PmmIndex;
  p->index->words_magic = magic(static_cast<uint32_t>(p->unit_words));
  p->index->bytes_magic = magic(p->unit_bytes);
  if (initial >= 1) {
    PMM_BLOCK *b = block_new(p, initial);
    if (!b) {
      delete p->index;
      std::free(p);
      pmm_report(PMM_ERR_NEW);
      return nullptr;
    }
    b->flags &= ~static_cast<uint32_t>(PMM_DEL_EMPTY);  // the first block stays
    p->first = b;
    index_add(p, b);
  }
  return p;
}

// Whether address a lies in the data area of block b.
bool holds(PMM_BLOCK *b, uintptr_t a) {
  return b && a >= reinterpret_cast<uintptr_t>(block_data(b)) &&
         a < reinterpret_cast<uintptr_t>(b->end);
}

// The block of the pool whose data area holds a, or NULL, when it is not the hint block.
[[gnu::noinline]] PMM_BLOCK *find_block(PMM_POOL *p, uintptr_t a) {
  PmmIndex *x = p->index;
  if (holds(x->avail, a)) return x->avail;
  if (holds(p->first, a)) return p->first;
  // The block with the highest data address not above a is the only candidate.
  auto it = x->blocks.upper_bound(a);
  if (it == x->blocks.begin()) return nullptr;
  PMM_BLOCK *b = std::prev(it)->second;
  return holds(b, a) ? b : nullptr;
}

// Unchains and frees a block whose last unit came back.
[[gnu::noinline]] void drop_block(PMM_POOL *p, PMM_BLOCK *b) {
  if (b->prev)
    b->prev->next = b->next;
  else
    p->first = b->next;
  if (b->next) b->next->prev = b->prev;
  index_remove(p, b);
  std::free(b);
}

// Result of put_unit for an address inside a block but off its unit grid (or a unit
// of a block with nothing handed out).
constexpr int kPutDamaged = -2;

inline int put_unit(PMM_POOL *p, void *addr) {
  if (!p) {
    pmm_report(PMM_ERR_NOPOOL);
    return -1;
  }
  auto a = reinterpret_cast<uintptr_t>(addr);
  PmmIndex *x = p->index;
  // Units mostly go back to the block of the previous one.
  PMM_BLOCK *b = x->hint;
  if (!holds(b, a)) {
    b = find_block(p, a);
    if (!b) return -1;
    x->hint = b;
  }
  uintptr_t off = a - reinterpret_cast<uintptr_t>(block_data(b));
  uint64_t unit = off <= UINT32_MAX ? fast_div(off, x->bytes_magic) : off / p->unit_bytes;
  if (unit * p->unit_bytes != off || b->allocated < static_cast<uint32_t>(p->unit_words)) {
    pmm_report(PMM_ERR_DAMAGED);
    return kPutDamaged;
  }
  auto index = static_cast<uint32_t>(unit * static_cast<uint32_t>(p->unit_words));
  // A unit never handed out breaks the implicit chain: write the chain up to it first.
  if (index >= b->fresh) materialise(p, b, index + static_cast<uint32_t>(p->unit_words));
  unit_store(static_cast<unsigned char *>(addr), b->free_head, p->unit_words);
  const bool had_free = has_free(b);
  b->free_head = static_cast<int32_t>(index);
  if (!had_free) {
    ++x->with_free;
    if (!x->avail || b->seq > x->avail->seq) x->avail = b;
  }
  b->allocated -= static_cast<uint32_t>(p->unit_words);
  if (b->allocated == 0 && (b->flags & PMM_DEL_EMPTY)) drop_block(p, b);
  return 0;
}

// Takes the head of b's free list; NULL after reporting a damaged list.
inline unsigned char *take_unit(PMM_POOL *pool, PmmIndex *x, PMM_BLOCK *b) {
  auto head = static_cast<uint32_t>(b->free_head);
  int32_t w = pool->unit_words;
  uint32_t q = fast_div(head, x->words_magic);
  unsigned char *u = block_data(b) + static_cast<size_t>(q) * pool->unit_bytes;
  int32_t next;
  if (head == b->fresh) {
    next = fresh_next(b, head, w);
    b->fresh = head + static_cast<uint32_t>(w);
  } else {
    int32_t words;
    std::memcpy(&next, u, 4);
    std::memcpy(&words, u + 4, 4);
    if (words != w || q * static_cast<uint32_t>(w) != head) {
      pmm_report(PMM_ERR_DAMAGED);
      return nullptr;
    }
  }
  b->free_head = next;
  b->allocated += static_cast<uint32_t>(w);
  if (!has_free(b)) {
    --x->with_free;
    if (x->avail == b) x->avail = next_with_free(x, b->next);
  }
  return u;
}

// The common case of get_unit, NULL when it does not apply (no free unit in the first block
// with one, or a damaged list): then get_unit does the whole work and reports.
inline unsigned char *get_unit_fast(PMM_POOL *pool) {
  PmmIndex *x = pool->index;
  PMM_BLOCK *b = x->avail;
  if (!b || !has_free(b)) return nullptr;
  auto head = static_cast<uint32_t>(b->free_head);
  auto w = static_cast<uint32_t>(pool->unit_words);
  uint32_t q = fast_div(head, x->words_magic);
  unsigned char *u = block_data(b) + static_cast<size_t>(q) * pool->unit_bytes;
  int32_t next;
  if (head == b->fresh) {
    next = fresh_next(b, head, pool->unit_words);
    b->fresh = head + w;
  } else {
    int32_t words;
    std::memcpy(&next, u, 4);
    std::memcpy(&words, u + 4, 4);
    if (static_cast<uint32_t>(words) != w || q * w != head) return nullptr;
  }
  b->free_head = next;
  b->allocated += w;
  if (!has_free(b)) {
    --x->with_free;
    x->avail = next_with_free(x, b->next);
  }
  return u;
}

// The common case of put_unit (the unit of the hint block, on the grid, written before);
// false when it does not apply, with nothing changed: then put_unit does the whole work.
inline bool put_unit_fast(PMM_POOL *p, void *addr) {
  PmmIndex *x = p->index;
  PMM_BLOCK *b = x->hint;
  auto a = reinterpret_cast<uintptr_t>(addr);
  if (!holds(b, a)) return false;
  uintptr_t off = a - reinterpret_cast<uintptr_t>(block_data(b));
  if (off > UINT32_MAX) return false;
  uint64_t unit = fast_div(off, x->bytes_magic);
  auto w = static_cast<uint32_t>(p->unit_words);
  auto index = static_cast<uint32_t>(unit * w);
  if (unit * p->unit_bytes != off || b->allocated < w || index >= b->fresh) return false;
  unit_store(static_cast<unsigned char *>(addr), b->free_head, p->unit_words);
  if (!has_free(b)) {
    ++x->with_free;
    if (!x->avail || b->seq > x->avail->seq) x->avail = b;
  }
  b->free_head = static_cast<int32_t>(index);
  b->allocated -= w;
  if (b->allocated == 0 && (b->flags & PMM_DEL_EMPTY)) drop_block(p, b);
  return true;
}

}  // namespace

PMM_POOL *pmm_pool_new(long class_size, long initial, long increment) {
  return pool_make(class_size, initial, increment, 0);
}

void pmm_pool_free(PMM_POOL *pool) {
  if (!pool) return;
  for (PMM_BLOCK *b = pool->first; b;) {
    PMM_BLOCK *next = b->next;
    std::free(b);
    b = next;
  }
  delete pool->index;
  std::free(pool);
}

namespace {

// pmm_get when no block of the chain served: adds a block and serves from it.
void *grow_and_get(PMM_POOL *pool) {
  PmmIndex *x = pool->index;
  if (pool->increment < 1) {
    pmm_report(PMM_ERR_FULL);
    return nullptr;
  }
  PMM_BLOCK *nb = block_new(pool, pool->increment);
  if (!nb) {
    pmm_report(PMM_ERR_GROW);
    return nullptr;
  }
  nb->next = pool->first;
  if (pool->first) pool->first->prev = nb;
  pool->first = nb;
  index_add(pool, nb);
  return take_unit(pool, x, nb);
}

// pmm_get of a pool that is not NULL.
inline void *get_unit(PMM_POOL *pool) {
  PmmIndex *x = pool->index;
  // The first block of the chain with a free unit serves; one whose list is damaged is
  // reported and passed over.
  for (PMM_BLOCK *b = x->avail; b; b = b->next) {
    if (!has_free(b)) continue;
    if (unsigned char *u = take_unit(pool, x, b)) return u;
  }
  return grow_and_get(pool);
}

}  // namespace

void *pmm_get(PMM_POOL *pool) {
  if (!pool) {
    pmm_report(PMM_ERR_NOPOOL);
    return nullptr;
  }
  return get_unit(pool);
}

int pmm_put(PMM_POOL *pool, void *addr) { return put_unit(pool, addr) == 0 ? 0 : -1; }

void pmm_set_increment(PMM_POOL *pool, long n) {
  if (!pool || n < 1 || n <= pool->increment) return;
  pool->increment = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
}

void pmm_set_error(pmm_error_fn fn) { g_pmm_error = fn; }

void pmm_stats(PMM_POOL *pool, FILE *stream, int verbose) {
  FILE *f = stream ? stream : stdout;
  if (!pool) {
    std::fputs("PMM_NO_POOL\n", f);
    return;
  }
  if (verbose) {
    std::fprintf(f, "alloc_size: %ld\n", static_cast<long>(pool->unit_words));
    std::fprintf(f, "oflow     : %ld\n", static_cast<long>(pool->increment));
    if (!pool->first) std::fputs("block     : NULL\n", f);
  }
  long units = 0, blocks = 0;
  for (PMM_BLOCK *b = pool->first; b; b = b->next) {
    if (verbose) {
      std::fprintf(f, "block     : del_empty  %d\n", (b->flags & PMM_DEL_EMPTY) ? 1 : 0);
      std::fprintf(f, "            fixed_size %d\n", (b->flags & PMM_FIXED_SIZE) ? 1 : 0);
      std::fprintf(f, "            units      %ld\n", static_cast<long>(b->size));
      std::fprintf(f, "            allocated  %ld\n", static_cast<long>(b->allocated));
      std::fprintf(f, "            free       %ld\n", static_cast<long>(b->free_head));
    }
    units += b->allocated / static_cast<uint32_t>(pool->unit_words);
    blocks++;
  }
  std::fprintf(f, "Allocated %5ld (in %ld blocks)\n", units, blocks);
}

// ---- Size classes and pools ----

long mmi_size_class(long n) {
  long c = n <= 8 ? 8 : (n + 3) & ~3L;
  return g_leak ? c + 4 : c;
}

namespace {

// mmi_find_pool, inline in the allocation paths.
inline MMI_POOL *find_pool(long class_size) {
  if (class_size <= 0) return nullptr;
  if (class_size <= kDirectMax && class_size % 4 == 0) return g_direct[class_size / 4];
  for (MMI_POOL *p = g_table[class_size % kBuckets]; p; p = p->next)
    if (p->size == class_size) return p;
  return nullptr;
}

}  // namespace

MMI_POOL *mmi_find_pool(long class_size) { return find_pool(class_size); }

int mmi_pool(long size, long initial, long increment) {
  if (!g_initialised) {
    std::memset(g_table, 0, sizeof g_table);
    g_initialised = true;
  }
  if (size < 0 || size > kMaxRequest) {
    report(MMI_ERR_BADARG);
    return -1;
  }
  long c = mmi_size_class(size);
  if (MMI_POOL *mp = mmi_find_pool(c)) {
    pmm_set_increment(mp->pool, increment);
    return 0;
  }
  auto *mp = static_cast<MMI_POOL *>(std::malloc(sizeof(MMI_POOL)));
  PMM_POOL *pool = mp ? pool_make(c, initial, increment, storage_size(c)) : nullptr;
  if (!pool) {
    std::free(mp);
    report(MMI_ERR_NOMEM);
    return 0;
  }
  mp->flags = 0;
  mp->size = static_cast<int32_t>(c);
  mp->pool = pool;
  mp->next = g_table[c % kBuckets];
  g_table[c % kBuckets] = mp;
  if (c <= kDirectMax && c % 4 == 0) g_direct[c / 4] = mp;
  return 0;
}

int mmi_init(int count, const MmiPoolSpec *table) {
  if (count > 0 && !table) {
    report(MMI_ERR_BADARG);
    return -1;
  }
  for (int i = 0; i < count; i++) mmi_pool(table[i].size, table[i].initial, table[i].increment);
  return 0;
}

void mmi_set_error(mmi_error_fn fn) { g_error = fn; }

// ---- Allocation ----

namespace {

// mmi_alloc in full.
[[gnu::noinline]] void *alloc_slow(long size) {
  if (size < 0) {
    report(MMI_ERR_BADARG);
    return nullptr;
  }
  if (size > kMaxRequest) {
    report(MMI_ERR_NOMEM);
    return nullptr;
  }
  long c = mmi_size_class(size);
  MMI_POOL *mp = find_pool(c);
  // A class's record exists only with its unit pool.
  auto *block =
      static_cast<unsigned char *>(mp ? get_unit(mp->pool) : std::malloc(storage_size(c)));
  if (!block) {
    report(MMI_ERR_NOMEM);
    return nullptr;
  }
  if (!mp && g_heap_blocks) g_heap_blocks->insert(block);
  g_allocated = true;
  if (c < g_class_min) g_class_min = static_cast<int32_t>(c);
  if (c > g_class_max) g_class_max = static_cast<int32_t>(c);
  if (!g_leak) return block;

  // Every block of tracking mode carries its serial slot, so that freeing never depends
  // on the watch settings of the moment; only watched classes get serial numbers.
  uint32_t serial = kUntracked;
  if (g_tracking && (g_watch_all || mp)) {
    if (g_serial >= g_bitmap_size && !grow_bitmap()) g_tracking = false;
    if (g_tracking) {
      serial = g_serial;
      if ((g_watch_all || (mp && (mp->flags & MMI_WATCH))) && bit_test(serial))
        mmi_leak_hook(serial);
      bit_set(serial);
      g_serial++;
    }
  }
  std::memcpy(block, &serial, 4);
  return block + kHeader;
}

}  // namespace

void *mmi_alloc(long size) {
  // The common case first: a pooled class outside tracking mode, served by get_unit_fast.
  if (size >= 0 && size <= kDirectMax && !g_leak) {
    long c = size <= 8 ? 8 : (size + 3) & ~3L;
    if (MMI_POOL *mp = g_direct[c / 4])
      if (unsigned char *u = get_unit_fast(mp->pool)) {
        g_allocated = true;
        if (c < g_class_min) g_class_min = static_cast<int32_t>(c);
        if (c > g_class_max) g_class_max = static_cast<int32_t>(c);
        return u;
      }
  }
  return alloc_slow(size);
}

void *mmi_calloc(long size) {
  void *p = mmi_alloc(size);
  if (p) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

namespace {

// mmi_free in full.
[[gnu::noinline]] int free_slow(void *block, long size) {
  if (!block || size < 1) {
    report(MMI_ERR_BADARG);
    return -1;
  }
  long c = size > kMaxRequest ? LONG_MAX : mmi_size_class(size);
  if (c < g_class_min || c > g_class_max) {
    report(MMI_ERR_NEVERSIZE);
    return -1;
  }
  auto *b = static_cast<unsigned char *>(block);
  if (g_leak) {
    b -= kHeader;
    uint32_t serial;
    std::memcpy(&serial, b, 4);
    if (serial != kUntracked) {
      if (!g_bitmap || serial >= g_bitmap_size || serial >= g_serial) {
        report(MMI_ERR_SERIAL);
        return -1;
      }
      if (!bit_test(serial)) {
        report(MMI_ERR_NOTALLOC);
        return -1;
      }
      bit_clear(serial);
    }
  }
  MMI_POOL *mp = find_pool(c);
  int r = mp ? put_unit(mp->pool, b) : 1;
  if (r == kPutDamaged) {
    // Inside a pool block but not a unit handed out: never pass it to the C heap.
    report(MMI_ERR_NOTALLOC);
    return -1;
  }
  if (r != 0) {
    // A block from the heap (its class has no pool, or had none when it was made).
    if (g_heap_blocks) g_heap_blocks->erase(b);
    std::free(b);
  }
  return 0;
}

}  // namespace

int mmi_free(void *block, long size) {
  // The common case first: a pooled class outside tracking mode, taken by put_unit_fast.
  if (block && size >= 1 && size <= kDirectMax && !g_leak) {
    long c = size <= 8 ? 8 : (size + 3) & ~3L;
    if (c >= g_class_min && c <= g_class_max)
      if (MMI_POOL *mp = g_direct[c / 4]; mp && put_unit_fast(mp->pool, block)) return 0;
  }
  return free_slow(block, size);
}

// A sized block keeps its allocation size in a header word before the caller's bytes.
void *mmi_alloc_sized(long size) {
  if (size < 0) {
    report(MMI_ERR_BADARG);
    return nullptr;
  }
  if (size > kMaxRequest - 16) {
    report(MMI_ERR_NOMEM);
    return nullptr;
  }
  long stored = mmi_size_class(size) + 4;
  // A class of a multiple of 8 has no room for the 8-byte header (see storage_size).
  if (!g_leak && stored % 8 == 0) stored += 4;
  auto *p = static_cast<unsigned char *>(mmi_alloc(stored));
  if (!p) return nullptr;
  auto s = static_cast<int32_t>(stored);
  std::memcpy(p, &s, 4);
  return p + kHeader;
}

void *mmi_calloc_sized(long size) {
  void *p = mmi_alloc_sized(size);
  if (p) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

int mmi_free_sized(void *block) {
  if (!block) {
    report(MMI_ERR_BADARG);
    return -1;
  }
  auto *p = static_cast<unsigned char *>(block) - kHeader;
  int32_t stored;
  std::memcpy(&stored, p, 4);
  return mmi_free(p, stored);
}

void mmi_free_all(void) {
  for (auto &head : g_table) {
    for (MMI_POOL *p = head; p;) {
      MMI_POOL *next = p->next;
      pmm_pool_free(p->pool);
      std::free(p);
      p = next;
    }
    head = nullptr;
  }
  for (auto &d : g_direct) d = nullptr;
  if (g_heap_blocks) {
    for (void *b : *g_heap_blocks) std::free(b);
    g_heap_blocks->clear();
  }
}

void mmi_test_track_heap(void) {
  if (!g_heap_blocks) g_heap_blocks = new std::unordered_set<void *>();
}

void mmi_stats(FILE *stream) {
  FILE *f = stream ? stream : stdout;
  for (MMI_POOL *head : g_table)
    for (MMI_POOL *p = head; p; p = p->next) {
      std::fprintf(f, "MMI Size: %5ld  ", static_cast<long>(p->size - (g_leak ? 4 : 0)));
      pmm_stats(p->pool, f, 0);
    }
}

// ---- Leak tracking ----

namespace {
constexpr const char kLeakTooLate[] = "*** Call mmi_leak() before mmi_pool() or mmi_init() ***\n";
}

void mmi_leak(void) {
  // Blocks made before tracking have no serial slot, so tracking must start first.
  if (g_initialised || (g_allocated && !g_leak)) {
    std::fputs(kLeakTooLate, stderr);
    return;
  }
  if (!g_bitmap) {
    g_bitmap = static_cast<unsigned char *>(std::calloc(kLeakBitmapSize, 1));
    if (!g_bitmap) return;
    g_bitmap_size = kLeakBitmapSize;
    g_leak = true;
    g_tracking = true;
  }
}

void mmi_leak_watch(long size, int on) {
  if (!g_leak) return;
  if (size == 0) {
    g_watch_all = on != 0;
    return;
  }
  if (MMI_POOL *mp = mmi_find_pool(mmi_size_class(size))) {
    if (on)
      mp->flags |= MMI_WATCH;
    else
      mp->flags &= ~static_cast<uint32_t>(MMI_WATCH);
  }
  g_watch_all = false;
}

int mmi_leak_write(const char *name) {
  if (!g_leak || !g_bitmap) return -1;
  FILE *f = name ? host_fopen(name, "wb") : nullptr;
  if (!f) {
    std::fputs("**** Cannot write leak file ****\n", stderr);
    return -1;
  }
  bool ok = std::fwrite(&g_bitmap_size, 4, 1, f) == 1 &&
            std::fwrite(g_bitmap, 1, g_bitmap_size, f) == g_bitmap_size;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fputs("**** Error writing leak file ****\n", stderr);
    return -1;
  }
  return 0;
}

int mmi_leak_read(const char *name) {
  // Blocks made without serial slots cannot be freed once tracking is on.
  if (!g_leak && (g_initialised || g_allocated)) {
    std::fputs(kLeakTooLate, stderr);
    return -1;
  }
  HostFile f(name ? host_fopen(name, "rb") : nullptr);
  if (!f) {
    std::fputs("**** Cannot open leak file ****\n", stderr);
    return -1;
  }
  uint32_t size = 0;
  unsigned char *bm = nullptr;
  if (std::fread(&size, 4, 1, f.get()) == 1 && size >= 1 && size <= kMaxBitmap) {
    bm = static_cast<unsigned char *>(std::calloc(size, 1));
    if (bm && std::fread(bm, 1, size, f.get()) != size) {
      std::free(bm);
      bm = nullptr;
    }
  }
  if (!bm) {
    std::fputs("**** Error reading leak file ****\n", stderr);
    return -1;
  }
  std::free(g_bitmap);
  g_bitmap = bm;
  g_bitmap_size = size;
  g_leak = true;
  g_tracking = true;
  return 0;
}

void mmi_leak_hook(uint32_t serial) {
  (void)serial;  // a place for a breakpoint
}

void mmi_test_reset(void) {
  mmi_free_all();
  g_initialised = false;
  g_allocated = false;
  g_class_min = INT32_MAX;
  g_class_max = INT32_MIN;
  g_leak = false;
  g_tracking = false;
  g_watch_all = false;
  g_serial = 0;
  std::free(g_bitmap);
  g_bitmap = nullptr;
  g_bitmap_size = 0;
}
