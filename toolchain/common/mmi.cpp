// Memory manager: size-class pools on unit pools, sized blocks, statistics, leak tracking.
#include "mmi.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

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

MMI_POOL* g_table[kBuckets];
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
unsigned char* g_bitmap;
uint32_t g_bitmap_size;

void report(int code) {
  if (g_error) g_error(code);
}

void pmm_report(int code) {
  if (g_pmm_error) g_pmm_error(code);
}

size_t round8(size_t n) { return (n + 7) & ~size_t{7}; }

// Storage size of a block of class c: room for a stored size word (sized blocks) and, in
// tracking mode, for the serial word, each taking 8 bytes where the class counted 4.
size_t storage_size(long c) { return round8(static_cast<size_t>(c) + 4 + (g_leak ? 4 : 0)); }

// Serial s is bit (s mod 4) of the byte at offset 4 * (s div 4).
bool bit_test(uint32_t s) { return (g_bitmap[(s / 4) * 4] >> (s % 4)) & 1; }
void bit_set(uint32_t s) { g_bitmap[(s / 4) * 4] |= static_cast<unsigned char>(1u << (s % 4)); }
void bit_clear(uint32_t s) {
  g_bitmap[(s / 4) * 4] &= static_cast<unsigned char>(~(1u << (s % 4)));
}

bool grow_bitmap() {
  if (g_bitmap_size > kMaxBitmap / 2) return false;
  uint32_t size = g_bitmap_size * 2;
  auto* bm = static_cast<unsigned char*>(std::calloc(size, 1));
  if (!bm) return false;
  std::memcpy(bm, g_bitmap, g_bitmap_size);
  std::free(g_bitmap);
  g_bitmap = bm;
  g_bitmap_size = size;
  return true;
}

// ---- Unit pools ----

unsigned char* block_data(PMM_BLOCK* b) { return reinterpret_cast<unsigned char*>(b + 1); }

// The blocks of each pool by the address of their data, so that a unit given
// back finds its block without walking the chain (which keeps its order for
// allocation and statistics), and the number of blocks with a free unit, so
// that a full pool grows without walking the chain first. Kept for the whole run.
using BlockIndex = std::map<uintptr_t, PMM_BLOCK*>;
struct PoolIndex {
  BlockIndex blocks;    // blocks by data address
  long with_free = 0;   // blocks whose free list is not empty
};
std::unordered_map<const PMM_POOL*, PoolIndex>& block_index() {
  static auto* index = new std::unordered_map<const PMM_POOL*, PoolIndex>;
  return *index;
}
// Whether a block's free list holds a unit (as the allocation walk tests it).
bool has_free(const PMM_BLOCK* b) {
  return b->free_head >= 0 && static_cast<uint32_t>(b->free_head) < b->size;
}
void index_add(const PMM_POOL* p, PMM_BLOCK* b) {
  PoolIndex& pi = block_index()[p];
  pi.blocks[reinterpret_cast<uintptr_t>(block_data(b))] = b;
  if (has_free(b)) ++pi.with_free;
}
void index_remove(const PMM_POOL* p, PMM_BLOCK* b) {
  auto it = block_index().find(p);
  if (it == block_index().end()) return;
  it->second.blocks.erase(reinterpret_cast<uintptr_t>(block_data(b)));
  if (has_free(b)) --it->second.with_free;
}
uint32_t block_units(const PMM_POOL* p, const PMM_BLOCK* b) {
  return b->size / static_cast<uint32_t>(p->unit_words);
}
unsigned char* unit_at(const PMM_POOL* p, PMM_BLOCK* b, uint32_t word_index) {
  return block_data(b) + static_cast<size_t>(word_index / p->unit_words) * p->unit_bytes;
}
// First word of a free unit: the next free index; second word: the unit size.
void unit_store(unsigned char* u, int32_t next, int32_t words) {
  std::memcpy(u, &next, 4);
  std::memcpy(u + 4, &words, 4);
}

// A block of units chained in address order, both flags set; NULL when too large or no memory.
PMM_BLOCK* block_new(const PMM_POOL* p, long units) {
  if (units < 1 || units > INT32_MAX / p->unit_words) return nullptr;
  if (static_cast<size_t>(units) > (SIZE_MAX - sizeof(PMM_BLOCK)) / p->unit_bytes) return nullptr;
  auto* b = static_cast<PMM_BLOCK*>(
      std::malloc(sizeof(PMM_BLOCK) + static_cast<size_t>(units) * p->unit_bytes));
  if (!b) return nullptr;
  int32_t w = p->unit_words;
  b->next = nullptr;
  b->flags = PMM_DEL_EMPTY | PMM_FIXED_SIZE;
  b->size = static_cast<uint32_t>(units * w);
  b->allocated = 0;
  b->free_head = 0;
  for (long k = 0; k < units; k++)
    unit_store(block_data(b) + static_cast<size_t>(k) * p->unit_bytes,
               k + 1 < units ? static_cast<int32_t>((k + 1) * w) : -1, w);
  return b;
}

PMM_POOL* pool_make(long class_size, long initial, long increment, size_t unit_bytes) {
  if (class_size < 0 || class_size > kMaxRequest + 64) {
    pmm_report(PMM_ERR_NEW);
    return nullptr;
  }
  auto* p = static_cast<PMM_POOL*>(std::malloc(sizeof(PMM_POOL)));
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
  if (initial >= 1) {
    PMM_BLOCK* b = block_new(p, initial);
    if (!b) {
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

// Result of put_unit for an address inside a block but off its unit grid (or a unit
// of a block with nothing handed out).
constexpr int kPutDamaged = -2;

int put_unit(PMM_POOL* p, void* addr) {
  if (!p) {
    pmm_report(PMM_ERR_NOPOOL);
    return -1;
  }
  auto a = reinterpret_cast<uintptr_t>(addr);
  auto pi = block_index().find(p);
  if (pi == block_index().end()) return -1;
  // The block with the highest data address not above a is the only candidate.
  auto it = pi->second.blocks.upper_bound(a);
  if (it == pi->second.blocks.begin()) return -1;
  PMM_BLOCK* b = std::prev(it)->second;
  auto d = reinterpret_cast<uintptr_t>(block_data(b));
  uintptr_t end = d + static_cast<uintptr_t>(block_units(p, b)) * p->unit_bytes;
  if (a >= end) return -1;
  uintptr_t off = a - d;
  if (off % p->unit_bytes != 0 || b->allocated < static_cast<uint32_t>(p->unit_words)) {
    pmm_report(PMM_ERR_DAMAGED);
    return kPutDamaged;
  }
  auto index = static_cast<int32_t>(off / p->unit_bytes * p->unit_words);
  unit_store(static_cast<unsigned char*>(addr), b->free_head, p->unit_words);
  const bool had_free = has_free(b);
  b->free_head = index;
  if (!had_free && has_free(b)) ++pi->second.with_free;
  b->allocated -= static_cast<uint32_t>(p->unit_words);
  if (b->allocated == 0 && (b->flags & PMM_DEL_EMPTY)) {
    PMM_BLOCK* prev = nullptr;
    for (PMM_BLOCK* q = p->first; q && q != b; q = q->next) prev = q;
    if (prev)
      prev->next = b->next;
    else
      p->first = b->next;
    index_remove(p, b);
    std::free(b);
  }
  return 0;
}

}  // namespace

PMM_POOL* pmm_pool_new(long class_size, long initial, long increment) {
  return pool_make(class_size, initial, increment, 0);
}

void pmm_pool_free(PMM_POOL* pool) {
  if (!pool) return;
  for (PMM_BLOCK* b = pool->first; b;) {
    PMM_BLOCK* next = b->next;
    std::free(b);
    b = next;
  }
  block_index().erase(pool);
  std::free(pool);
}

void* pmm_get(PMM_POOL* pool) {
  if (!pool) {
    pmm_report(PMM_ERR_NOPOOL);
    return nullptr;
  }
  auto pi = block_index().find(pool);
  for (int pass = 0; pass < 2; pass++) {
    // With no block holding a free unit the walk would find none: grow at once.
    bool none_free = pass == 0 && (pi == block_index().end() || pi->second.with_free == 0);
    for (PMM_BLOCK* b = none_free ? nullptr : pool->first; b; b = b->next) {
      int32_t head = b->free_head;
      if (head < 0 || static_cast<uint32_t>(head) >= b->size) continue;
      unsigned char* u = unit_at(pool, b, static_cast<uint32_t>(head));
      int32_t next, words;
      std::memcpy(&next, u, 4);
      std::memcpy(&words, u + 4, 4);
      if (words != pool->unit_words || head % pool->unit_words != 0) {
        pmm_report(PMM_ERR_DAMAGED);
        continue;
      }
      b->free_head = next;
      if (!has_free(b)) --pi->second.with_free;
      b->allocated += static_cast<uint32_t>(pool->unit_words);
      return u;
    }
    if (pass == 1) break;
    if (pool->increment < 1) {
      pmm_report(PMM_ERR_FULL);
      return nullptr;
    }
    PMM_BLOCK* nb = block_new(pool, pool->increment);
    if (!nb) {
      pmm_report(PMM_ERR_GROW);
      return nullptr;
    }
    nb->next = pool->first;
    pool->first = nb;
    index_add(pool, nb);
    pi = block_index().find(pool);
  }
  return nullptr;
}

int pmm_put(PMM_POOL* pool, void* addr) { return put_unit(pool, addr) == 0 ? 0 : -1; }

void pmm_set_increment(PMM_POOL* pool, long n) {
  if (!pool || n < 1 || n <= pool->increment) return;
  pool->increment = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
}

void pmm_set_error(pmm_error_fn fn) { g_pmm_error = fn; }

void pmm_stats(PMM_POOL* pool, FILE* stream, int verbose) {
  FILE* f = stream ? stream : stdout;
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
  for (PMM_BLOCK* b = pool->first; b; b = b->next) {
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

MMI_POOL* mmi_find_pool(long class_size) {
  if (class_size <= 0) return nullptr;
  for (MMI_POOL* p = g_table[class_size % kBuckets]; p; p = p->next)
    if (p->size == class_size) return p;
  return nullptr;
}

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
  if (MMI_POOL* mp = mmi_find_pool(c)) {
    pmm_set_increment(mp->pool, increment);
    return 0;
  }
  auto* mp = static_cast<MMI_POOL*>(std::malloc(sizeof(MMI_POOL)));
  PMM_POOL* pool = mp ? pool_make(c, initial, increment, storage_size(c)) : nullptr;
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
  return 0;
}

int mmi_init(int count, const MmiPoolSpec* table) {
  if (count > 0 && !table) {
    report(MMI_ERR_BADARG);
    return -1;
  }
  for (int i = 0; i < count; i++) mmi_pool(table[i].size, table[i].initial, table[i].increment);
  return 0;
}

void mmi_set_error(mmi_error_fn fn) { g_error = fn; }

// ---- Allocation ----

void* mmi_alloc(long size) {
  if (size < 0) {
    report(MMI_ERR_BADARG);
    return nullptr;
  }
  if (size > kMaxRequest) {
    report(MMI_ERR_NOMEM);
    return nullptr;
  }
  long c = mmi_size_class(size);
  MMI_POOL* mp = mmi_find_pool(c);
  auto* block = static_cast<unsigned char*>(mp ? pmm_get(mp->pool) : std::malloc(storage_size(c)));
  if (!block) {
    report(MMI_ERR_NOMEM);
    return nullptr;
  }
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

void* mmi_calloc(long size) {
  void* p = mmi_alloc(size);
  if (p) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

int mmi_free(void* block, long size) {
  if (!block || size < 1) {
    report(MMI_ERR_BADARG);
    return -1;
  }
  long c = size > kMaxRequest ? LONG_MAX : mmi_size_class(size);
  if (c < g_class_min || c > g_class_max) {
    report(MMI_ERR_NEVERSIZE);
    return -1;
  }
  auto* b = static_cast<unsigned char*>(block);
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
  MMI_POOL* mp = mmi_find_pool(c);
  if (!mp) {
    std::free(b);
    return 0;
  }
  int r = put_unit(mp->pool, b);
  if (r == kPutDamaged) {
    // Inside a pool block but not a unit handed out: never pass it to the C heap.
    report(MMI_ERR_NOTALLOC);
    return -1;
  }
  if (r != 0) std::free(b);  // a block from the heap, made before the class had a pool
  return 0;
}

// A sized block keeps its allocation size in a header word before the caller's bytes.
void* mmi_alloc_sized(long size) {
  if (size < 0) {
    report(MMI_ERR_BADARG);
    return nullptr;
  }
  if (size > kMaxRequest - 16) {
    report(MMI_ERR_NOMEM);
    return nullptr;
  }
  long stored = mmi_size_class(size) + 4;
  auto* p = static_cast<unsigned char*>(mmi_alloc(stored));
  if (!p) return nullptr;
  auto s = static_cast<int32_t>(stored);
  std::memcpy(p, &s, 4);
  return p + kHeader;
}

void* mmi_calloc_sized(long size) {
  void* p = mmi_alloc_sized(size);
  if (p) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

int mmi_free_sized(void* block) {
  if (!block) {
    report(MMI_ERR_BADARG);
    return -1;
  }
  auto* p = static_cast<unsigned char*>(block) - kHeader;
  int32_t stored;
  std::memcpy(&stored, p, 4);
  return mmi_free(p, stored);
}

void mmi_free_all(void) {
  for (auto& head : g_table) {
    for (MMI_POOL* p = head; p;) {
      MMI_POOL* next = p->next;
      pmm_pool_free(p->pool);
      std::free(p);
      p = next;
    }
    head = nullptr;
  }
}

void mmi_stats(FILE* stream) {
  FILE* f = stream ? stream : stdout;
  for (MMI_POOL* head : g_table)
    for (MMI_POOL* p = head; p; p = p->next) {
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
    g_bitmap = static_cast<unsigned char*>(std::calloc(kLeakBitmapSize, 1));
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
  if (MMI_POOL* mp = mmi_find_pool(mmi_size_class(size))) {
    if (on)
      mp->flags |= MMI_WATCH;
    else
      mp->flags &= ~static_cast<uint32_t>(MMI_WATCH);
  }
  g_watch_all = false;
}

int mmi_leak_write(const char* name) {
  if (!g_leak || !g_bitmap) return -1;
  FILE* f = name ? host_fopen(name, "wb") : nullptr;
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

int mmi_leak_read(const char* name) {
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
  unsigned char* bm = nullptr;
  if (std::fread(&size, 4, 1, f.get()) == 1 && size >= 1 && size <= kMaxBitmap) {
    bm = static_cast<unsigned char*>(std::calloc(size, 1));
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
