// Memory manager: size-class pools for the many small fixed-size records of the tools.
//
// A request is rounded to its size class and served from that class's pool when one
// exists, else from the C heap.  Blocks are given back together with their size, so a
// block carries no header (except sized blocks, and every block in leak tracking).  Each pool sits
// on a unit pool (PMM_POOL) that carves units out of larger heap blocks.  A leak-tracking mode,
// statistics and a leak file help diagnosis.
//
// Sizes and counts are kept in 4-byte words as the statistics show them; the storage of a
// unit is laid out in 8-byte steps, and a header word takes 8 bytes, so that pointers
// stored in blocks stay aligned.
#pragma once

#include <cstdint>
#include <cstdio>

// Error codes passed to the error callback.
enum {
  MMI_ERR_NOMEM = 1,      // out of memory
  MMI_ERR_BADARG = 2,     // bad argument
  MMI_ERR_SERIAL = 3,     // unknown block serial (leak tracking)
  MMI_ERR_NOTALLOC = 4,   // block not allocated (leak tracking, or not a unit of its pool)
  MMI_ERR_NEVERSIZE = 5,  // size class never allocated
};

// Pool-level error codes passed to the unit pool's error callback.
enum {
  PMM_ERR_DAMAGED = 0,  // damaged free list or address off a unit boundary
  PMM_ERR_GROW = 1,     // a new block could not be allocated
  PMM_ERR_NEW = 2,      // the pool could not be allocated
  PMM_ERR_FULL = 3,     // no free unit and no increment
  PMM_ERR_NOPOOL = 4,   // NULL pool
};

// Error callback of the memory manager and of the unit pools.
typedef void (*mmi_error_fn)(int code);
typedef void (*pmm_error_fn)(int code);

// One heap block of a unit pool: this header, then the data area of units.
struct PMM_BLOCK {
  PMM_BLOCK *next;     // next block of the pool
  uint32_t flags;      // PMM_DEL_EMPTY | PMM_FIXED_SIZE
  uint32_t size;       // size of the data area in words (units times unit words)
  uint32_t allocated;  // words handed out
  int32_t free_head;   // word index of the first free unit, -1 for none
  PMM_BLOCK *prev;     // previous block of the pool, NULL for the first
  unsigned char *end;  // one past the data area
  uint64_t seq;        // creation number within the pool: the chain runs from the newest down
  uint32_t fresh;      // word index from which the units are unwritten: free, chained in order
};

enum { PMM_DEL_EMPTY = 1, PMM_FIXED_SIZE = 2 };

// Lookup state of a unit pool, private to the memory manager.
struct PmmIndex;

// A unit pool.
struct PMM_POOL {
  int32_t unit_words;   // unit size in 4-byte words (class size / 4 rounded up, at least 2)
  int32_t increment;    // units per block added when the pool is full
  PMM_BLOCK *first;     // first block
  uint32_t unit_bytes;  // storage stride of a unit (a multiple of 8, at least 4 * unit_words)
  PmmIndex *index;      // blocks by address and the first block with a free unit
};

// The pool record of one size class.
struct MMI_POOL {
  uint32_t flags;  // bit 0: watch this class's new blocks against the leak bitmap
  MMI_POOL *next;  // next record of the same hash bucket
  int32_t size;    // class size in bytes
  PMM_POOL *pool;  // the unit pool
};

enum { MMI_WATCH = 1 };

// One triple of the table given to mmi_init.
struct MmiPoolSpec {
  long size;       // request size whose class gets a pool
  long initial;    // units of the first block
  long increment;  // units per block added later
};

// Creates the pools of a table of count triples in order; returns 0.
int mmi_init(int count, const MmiPoolSpec *table);
// Creates the pool of size's class or raises its increment; 0, or -1 for a negative size.
int mmi_pool(long size, long initial, long increment);
// Size class of a request of n bytes (8 up to 8 bytes, else a multiple of 4; +4 when tracking).
long mmi_size_class(long n);
// The pool record of a class size, or NULL.
MMI_POOL *mmi_find_pool(long class_size);
// A block of at least size bytes; NULL on failure.
void *mmi_alloc(long size);
// mmi_alloc, then the first size bytes zeroed.
void *mmi_calloc(long size);
// Gives back a block with a size of its allocation class; 0 or -1.
int mmi_free(void *block, long size);
// A block that remembers its own size; NULL on failure.
void *mmi_alloc_sized(long size);
// mmi_alloc_sized, then the first size bytes zeroed.
void *mmi_calloc_sized(long size);
// Frees a block of mmi_alloc_sized or mmi_calloc_sized; 0 or -1.
int mmi_free_sized(void *block);
// Installs the error callback (NULL: errors are silent).
void mmi_set_error(mmi_error_fn fn);
// Frees every pool with all its blocks and empties the pool table (and the
// heap blocks that mmi_test_track_heap remembers).
void mmi_free_all(void);
// Test seam: from now on, blocks of classes without a pool, taken from the C
// heap, are remembered until freed, so that mmi_free_all frees them too (a
// tool run many times in one process gives back all its memory).
void mmi_test_track_heap(void);
// Prints the short statistics of every pool (NULL stream: standard output).
void mmi_stats(FILE *stream);

// Switches leak tracking on; only before the first pool is made.
void mmi_leak(void);
// Watches one class (size non-zero) or all classes (size 0) for marked serials.
void mmi_leak_watch(long size, int on);
// Reads a leak file and switches tracking on; 0, or -1 after a message.
int mmi_leak_read(const char *name);
// Writes the leak bitmap to a leak file; 0, or -1 after a message.
int mmi_leak_write(const char *name);
// Test seam: forgets all state (pools, class range, leak tracking) as at process start.
// Blocks still out must not be freed afterwards.
void mmi_test_reset(void);
// Called when a watched block gets a serial marked in the leak file (a breakpoint spot).
void mmi_leak_hook(uint32_t serial);

// A unit pool of units of class_size bytes with a first block of initial units; NULL on failure.
PMM_POOL *pmm_pool_new(long class_size, long initial, long increment);
// Frees a unit pool with all its blocks.
void pmm_pool_free(PMM_POOL *pool);
// One unit of the pool, or NULL.
void *pmm_get(PMM_POOL *pool);
// Gives a unit back; 0, or -1 when no block of the pool holds the address.
int pmm_put(PMM_POOL *pool, void *addr);
// Raises the increment to n when n is at least 1 and larger.
void pmm_set_increment(PMM_POOL *pool, long n);
// Installs the pool-level error callback.
void pmm_set_error(pmm_error_fn fn);
// Prints the pool's statistics (NULL stream: standard output), in full when verbose.
void pmm_stats(PMM_POOL *pool, FILE *stream, int verbose);
