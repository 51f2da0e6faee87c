// Records of the description model, their pools and the string arena.
#include "eel_model.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "chunkalloc.h"
#include "eel_group.h"
#include "eel_hide.h"
#include "eel_lexer.h"
#include "eel_memory.h"
#include "eel_message.h"
#include "eel_preprocessor.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

// Holds the one parsed description: its records in zero-filled pools, its names in a string arena,
// and the heads of its lists in this variable. A constructor takes a record from its pool, sets
// the defaults that are not zero and may call a create hook. Clearing drops whole pools and the
// arena at once, after freeing the rule parts that live outside them. Keeping copies the chunks
// byte for byte and restoring writes them back at the same addresses, so pointers between records
// still hold.
EelDescription description;

// Records per chunk of every record pool.
constexpr uint32_t kRecordsPerChunk = 10;
// Size of one arena block.
constexpr size_t kArenaBlock = 1024;

// A record pool: its allocator and live count.
struct RecordPool {
  ChunkAllocator allocator;
  uint32_t size;
  uint32_t live;
  bool ready;
};

void pool_out_of_memory(uint32_t) { eel_fatal(EEL_RESULT_NO_MEMORY); }

void *pool_get(RecordPool &pool) {
  if (!pool.ready) {
    chunkalloc_init(&pool.allocator, pool.size, kRecordsPerChunk, pool_out_of_memory, 0);
    pool.ready = true;
  }
  void *item = chunkalloc_get(&pool.allocator);
  if (!item) eel_fatal(EEL_RESULT_NO_MEMORY);
  // A reused slot can hold old bytes, and the constructors rely on null links and zero counts.
  std::memset(item, 0, pool.size);
  pool.live++;
  return item;
}

// True while a model is kept (eel_model_keep): its chunks stay in place.
bool model_kept = false;

void pool_put(RecordPool &pool, void *item) {
  if (!item || !pool.ready) return;
  chunkalloc_put(&pool.allocator, item);
  // Returning the last record empties the pool, except while a model is kept, since restore_chunks
  // writes into the kept chunks at their old addresses.
  if (pool.live > 0 && --pool.live == 0 && !model_kept) chunkalloc_reset(&pool.allocator);
}

void pool_reset(RecordPool &pool) {
  if (pool.ready) chunkalloc_reset(&pool.allocator);
  pool.live = 0;
}

RecordPool amode_pool{{}, sizeof(EelAmode), 0, false};
RecordPool space_pool{{}, sizeof(EelSpace), 0, false};
RecordPool bus_pool{{}, sizeof(EelBus), 0, false};
RecordPool chip_pool{{}, sizeof(EelChip), 0, false};
RecordPool mapping_pool{{}, sizeof(EelMapping), 0, false};
RecordPool cluster_pool{{}, sizeof(EelCluster), 0, false};
RecordPool rule_pool{{}, sizeof(EelSectionRule), 0, false};
RecordPool module_pool{{}, sizeof(EelLoadModule), 0, false};
RecordPool cell_pool{{}, sizeof(EelNameCell), 0, false};
// KeptModel stores its arrays in this order, and clearing, counting, keeping and restoring all go
// through this list, so a new pool must be added here.
RecordPool *const all_pools[] = {&amode_pool, &space_pool,   &bus_pool,
                                 &chip_pool,  &mapping_pool, &cluster_pool,
                                 &rule_pool,  &module_pool,  &cell_pool};

// The arena: 1024-byte blocks (fill positions 8-byte aligned, so records of
// pointers fit) from a pool of one block per chunk; longer texts
// get heap blocks of their own, released with the arena.
ChunkAllocator arena_blocks;
bool arena_ready = false;
char *arena_block = nullptr;
// Starts at the full mark, so the first non-empty request finds no room and fetches a block.
size_t arena_fill = kArenaBlock;
std::vector<void *> arena_large;

EelRecordHooks chip_hooks, cluster_hooks, module_hooks;
const EelRecordHooks rule_hooks{};

void arena_reset() {
  if (arena_ready) chunkalloc_reset(&arena_blocks);
  arena_block = nullptr;
  arena_fill = kArenaBlock;
  for (void *p : arena_large) std::free(p);
  arena_large.clear();
}

// ---- The kept model ----

// The chunks of an allocator as they were kept: the allocator itself and
// each chunk's address and bytes.
struct KeptChunks {
  ChunkAllocator allocator;
  std::vector<std::pair<void *, std::vector<unsigned char>>> chunks;
};

// A chunk is a link to the previous chunk followed by its items: with 8-byte pointers, one
// 1024-byte item makes 1032 bytes.
size_t chunk_bytes(const ChunkAllocator &a) {
  return sizeof(void *) + static_cast<size_t>(a.per_chunk) * a.item_size;
}

void *previous_chunk(void *chunk) {
  void *previous;
  std::memcpy(&previous, chunk, sizeof previous);
  return previous;
}

KeptChunks keep_chunks(const ChunkAllocator &a) {
  KeptChunks kept{a, {}};
  for (void *chunk = a.chunks; chunk; chunk = previous_chunk(chunk)) {
    auto *bytes = static_cast<unsigned char *>(chunk);
    kept.chunks.emplace_back(chunk, std::vector<unsigned char>(bytes, bytes + chunk_bytes(a)));
  }
  return kept;
}

// Frees the chunks taken since the allocator was kept (chunks are only ever
// added in front, and none is freed while a model is kept) and puts back the
// bytes of the kept ones.
void restore_chunks(ChunkAllocator &a, const KeptChunks &kept) {
  // The walk starts at the newest chunk and stops at the one that was the head when kept. The link
  // is read before the chunk holding it is freed.
  for (void *chunk = a.chunks; chunk && chunk != kept.allocator.chunks;) {
    void *previous = previous_chunk(chunk);
    std::free(chunk);
    chunk = previous;
  }
  for (const auto &[chunk, bytes] : kept.chunks) std::memcpy(chunk, bytes.data(), bytes.size());
  // Comes last, because the loop above needs the current head to find the added chunks.
  a = kept.allocator;
}

struct KeptModel {
  KeptChunks pools[std::size(all_pools)];
  uint32_t live[std::size(all_pools)];
  bool ready[std::size(all_pools)];
  KeptChunks arena;
  bool arena_ready;
  char *arena_block;
  size_t arena_fill;
  EelDescription description;
  const char *description_file;
};
KeptModel *kept_model = nullptr;

}  // namespace

EelDescription &eel_model() { return description; }

EXPR_N eel_number_empty() {
  EXPR_N n{};
  n.kind = EXPR_EMPTY;
  return n;
}

EXPR_N eel_number(uint64_t value) {
  EXPR_N n{};
  i3e_num_set(&n, value);
  return n;
}

bool eel_number_given(const EXPR_N &n) { return i3e_kind_is_value(n.kind); }

EelAmode *eel_amode_new() {
  auto *a = static_cast<EelAmode *>(pool_get(amode_pool));
  a->mau = 8;
  return a;
}
void eel_amode_free(EelAmode *amode) { pool_put(amode_pool, amode); }

EelSpace *eel_space_new() {
  auto *s = static_cast<EelSpace *>(pool_get(space_pool));
  s->mau = 8;
  return s;
}
void eel_space_free(EelSpace *space) {
  if (!space) return;
  for (EelMapping *m = space->mappings, *next; m; m = next) {
    next = m->next;
    eel_mapping_free(m);
  }
  pool_put(space_pool, space);
}

EelBus *eel_bus_new() {
  auto *b = static_cast<EelBus *>(pool_get(bus_pool));
  b->mau = 8;
  return b;
}
void eel_bus_free(EelBus *bus) {
  if (!bus) return;
  for (EelMapping *list : {bus->bus_mappings, bus->chip_mappings}) {
    for (EelMapping *m = list, *next; m; m = next) {
      next = m->next;
      eel_mapping_free(m);
    }
  }
  pool_put(bus_pool, bus);
}

EelChip *eel_chip_new() {
  auto *c = static_cast<EelChip *>(pool_get(chip_pool));
  c->mau = 8;
  if (chip_hooks.create) c->user = chip_hooks.create();
  return c;
}
void eel_chip_free(EelChip *chip) {
  if (!chip) return;
  // Runs even when no create hook filled the word, so it can receive 0. Dropping a whole pool does
  // not come through here.
  if (chip_hooks.destroy) chip_hooks.destroy(chip->user);
  pool_put(chip_pool, chip);
}

EelMapping *eel_mapping_new() {
  auto *m = static_cast<EelMapping *>(pool_get(mapping_pool));
  // Zero bytes are not the empty number, whose kind is EXPR_EMPTY, so these number fields are set
  // explicitly.
  m->dst = m->src = m->size = m->page = m->align = eel_number_empty();
  return m;
}
void eel_mapping_free(EelMapping *mapping) { pool_put(mapping_pool, mapping); }

EelCluster *eel_cluster_new(uint32_t kind) {
  auto *c = static_cast<EelCluster *>(pool_get(cluster_pool));
  c->kind = kind;
  if (cluster_hooks.create) c->user = cluster_hooks.create();
  return c;
}
void eel_cluster_free(EelCluster *cluster) {
  if (!cluster) return;
  if (cluster_hooks.destroy) cluster_hooks.destroy(cluster->user);
  pool_put(cluster_pool, cluster);
}

EelSectionRule *eel_rule_new() {
  auto *r = static_cast<EelSectionRule *>(pool_get(rule_pool));
  r->select_allowed = 0xFFFF;
  r->allowed = 0xFFFF;
  r->page = r->length = r->address = eel_number_empty();
  r->order = 32767;
  return r;
}
// Releases what a rule holds outside the pools.
static void release_rule_parts(EelSectionRule *rule) {
  if (rule->group) strbuf_free(rule->group);
  if (rule->condition) i3e_expr_free(rule->condition);
  // Cleared so that a second release of the same rule does not free the parts twice.
  rule->group = nullptr;
  rule->condition = nullptr;
}

void eel_rule_free(EelSectionRule *rule) {
  if (!rule) return;
  release_rule_parts(rule);
  if (rule_hooks.destroy) rule_hooks.destroy(rule->user);
  pool_put(rule_pool, rule);
}

EelLoadModule *eel_load_module_new() {
  auto *m = static_cast<EelLoadModule *>(pool_get(module_pool));
  if (module_hooks.create) m->user = module_hooks.create();
  return m;
}
void eel_load_module_free(EelLoadModule *module) {
  if (!module) return;
  if (module_hooks.destroy) module_hooks.destroy(module->user);
  pool_put(module_pool, module);
}

EelNameCell *eel_cell_new() {
  auto *c = static_cast<EelNameCell *>(pool_get(cell_pool));
  c->number = eel_number_empty();
  return c;
}
void eel_cell_free(EelNameCell *cell) {
  // Releasing one cell leaves the pool's count: cells die together.
  if (cell && cell_pool.ready) chunkalloc_put(&cell_pool.allocator, cell);
}
// Invalidates all cells at once and sets the count to zero, which eel_cell_free does not lower.
void eel_cells_release() { pool_reset(cell_pool); }

void *eel_arena_alloc(size_t n) {
  // A request of exactly 1024 bytes still uses an arena block. For larger ones calloc does the
  // zeroing that memset does for blocks below.
  if (n > kArenaBlock) {
    void *p = std::calloc(1, n);
    if (!p) eel_fatal(EEL_RESULT_NO_MEMORY);
    arena_large.push_back(p);
    return p;
  }
  if (kArenaBlock - arena_fill < n) {
    if (!arena_ready) {
      chunkalloc_init(&arena_blocks, kArenaBlock, 1, pool_out_of_memory, 0);
      arena_ready = true;
    }
    arena_block = static_cast<char *>(chunkalloc_get(&arena_blocks));
    if (!arena_block) eel_fatal(EEL_RESULT_NO_MEMORY);
    std::memset(arena_block, 0, kArenaBlock);
    arena_fill = 0;
  }
  void *p = arena_block + arena_fill;
  // Rounds up to a multiple of 8: 13 bytes taken at position 0 give (0 + 13 + 7) & ~7 = 16 as the
  // next position.
  arena_fill = (arena_fill + n + 7) & ~size_t{7};
  if (arena_fill > kArenaBlock) arena_fill = kArenaBlock;
  return p;
}

char *eel_arena_strndup(const char *text, size_t n) {
  // With the NUL, 1023 characters just fill a block, while 1024 go to the heap, which makes
  // eel_model_keep refuse the model.
  auto *p = static_cast<char *>(eel_arena_alloc(n + 1));
  std::memcpy(p, text, n);
  p[n] = '\0';
  return p;
}

char *eel_arena_strdup(const char *text) { return eel_arena_strndup(text, std::strlen(text)); }

void eel_set_chip_hooks(EelCreateHook create, EelDestroyHook destroy) {
  // The hooks outlive eel_reset. Set them before chips are created, because eel_chip_free passes a
  // chip's word to whichever hook is installed at that time.
  chip_hooks = {create, destroy};
}
void eel_set_cluster_hooks(EelCreateHook create, EelDestroyHook destroy) {
  cluster_hooks = {create, destroy};
}
void eel_set_load_module_hooks(EelCreateHook create, EelDestroyHook destroy) {
  module_hooks = {create, destroy};
}

void eel_model_clear() {
  // A snapshot left standing would let a later restore write into chunks released below.
  eel_model_forget();
  // The rules themselves lie in a pool, so their outside parts are freed before the pools go.
  for (EelSectionRule *r = description.rules; r; r = r->next) release_rule_parts(r);
  for (RecordPool *pool : all_pools) pool_reset(*pool);
  arena_reset();
  description = EelDescription{};
}

// Cells returned by eel_cell_free still count until their pool is reset.
uint32_t eel_model_live_records() {
  uint32_t n = 0;
  for (RecordPool *pool : all_pools) n += pool->live;
  return n;
}

void eel_reset() {
  eel_model_clear();
  eel_message_reset();
  eel_lexer_reset();
  eel_group_free();
  eel_pp_reset();
  eel_memory_reset();
  eel_section_reset();
}

// ---- Lending the model (test seam) ----

bool eel_model_keep() {
  // An earlier snapshot is gone even when this call then refuses.
  eel_model_forget();
  // Parts that live outside the pools and the arena are not kept.
  if (!arena_large.empty() || eel_hide_count() != 0 || eel_group_any()) return false;
  // The copied rule bytes would hold only pointers to these parts, and a later release would leave
  // them dangling.
  for (EelSectionRule *r = description.rules; r; r = r->next)
    if (r->group || r->condition) return false;
  auto *kept = new KeptModel{};
  for (size_t i = 0; i < std::size(all_pools); ++i) {
    kept->pools[i] = keep_chunks(all_pools[i]->allocator);
    kept->live[i] = all_pools[i]->live;
    kept->ready[i] = all_pools[i]->ready;
  }
  kept->arena = keep_chunks(arena_blocks);
  kept->arena_ready = arena_ready;
  kept->arena_block = arena_block;
  kept->arena_fill = arena_fill;
  // Copying the list heads is enough, as the records they point to come back at the same
  // addresses.
  kept->description = description;
  kept->description_file = eel_description_file();
  kept_model = kept;
  model_kept = true;
  return true;
}

// The snapshot is not used up, so it can be restored after each run. Records added since are
// dropped without a call to their destroy hooks.
bool eel_model_restore() {
  if (!kept_model) return false;
  const KeptModel &kept = *kept_model;
  // Has to precede the copying back, which overwrites the pointers to these parts.
  for (EelSectionRule *r = description.rules; r; r = r->next) release_rule_parts(r);
  for (size_t i = 0; i < std::size(all_pools); ++i) {
    restore_chunks(all_pools[i]->allocator, kept.pools[i]);
    all_pools[i]->live = kept.live[i];
    all_pools[i]->ready = kept.ready[i];
  }
  restore_chunks(arena_blocks, kept.arena);
  arena_ready = kept.arena_ready;
  arena_block = kept.arena_block;
  arena_fill = kept.arena_fill;
  // eel_model_keep accepts no model with heap texts, so each of these was added later.
  for (void *p : arena_large) std::free(p);
  arena_large.clear();
  description = kept.description;
  // What a run asked of the engine since.
  eel_group_free();
  eel_free_hides();
  eel_memory_reset();
  eel_section_reset();
  eel_message_reset();
  // Set after eel_message_reset, which clears the name.
  eel_set_description_file(kept.description_file);
  return true;
}

void eel_model_forget() {
  // Deletes only the copies; the live chunks stay, and from here on an emptied pool may release
  // its chunks again.
  delete kept_model;
  kept_model = nullptr;
  model_kept = false;
}
