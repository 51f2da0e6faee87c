// Variable records, the variable store and the name hash of the IEEE-695 library.
#include "i3e_var.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "chunkalloc.h"
#include "i3e_check.h"

namespace {

constexpr int kRecordsPerChunk = 512;
constexpr size_t kChunkHeader = alignof(std::max_align_t);

// Record allocator and hooks.
size_t g_record_size = sizeof(MUFOM);    // size the tool asked for
size_t g_record_stride = sizeof(MUFOM);  // step between records of a chunk
unsigned char *g_chunk_list = nullptr;   // every chunk, newest first
unsigned char *g_chunk = nullptr;        // records of the current chunk
int g_chunk_used = kRecordsPerChunk;     // records handed out of it
MUFOM *g_free_records = nullptr;         // released records, linked through their first word
OutOfMemoryCallback g_oom = nullptr;
void *g_oom_arg = nullptr;
MufomHook g_on_new = nullptr;
MufomHook g_on_free = nullptr;
VariableAssignCallback g_assign = nullptr;

// Store, name hash, counters.
MUFOM_STORE g_store;
// The name hash: chains of records by a case-blind hash of their names. Names
// equal under either comparison (exact or case-blind) share the hash, so a
// chain holds every record a name could match, newest first, whichever case
// rule is in force. The chains double in number when they hold more than two
// records each on average, which keeps them short with many names and the table
// small; doubling keeps the order of the records of each chain.
constexpr uint32_t kFirstChains = 65536;
MUFOM **g_chains = nullptr;  // kFirstChains or more chains, a power of two; made on first use
uint32_t g_chain_mask = 0;   // number of chains - 1
// Records chained in the name hash, and pages made per letter: a reset walks the
// chains and a letter's pages only when they hold something.
size_t g_chained = 0;
uint32_t g_pages_made[32];
bool g_nocase = false;
uint32_t g_next_n = I3E_FIRST_COUNTED_INDEX;
uint32_t g_next_i = I3E_FIRST_COUNTED_INDEX;
uint32_t g_next_x = I3E_FIRST_COUNTED_INDEX;

// Ends the process when an out-of-memory handler returns where going on is impossible.
[[noreturn]] void oom_fatal() {
  i3e_out_of_memory();
  std::exit(1);
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Case-blind hash of a name (FNV-1a over the upper-case bytes, its high bits folded down).
uint32_t name_hash(const char *name) {
  uint32_t h = 2166136261u;
  for (const char *p = name; *p; ++p) h = (h ^ static_cast<unsigned char>(upper(*p))) * 16777619u;
  return h ^ (h >> 15);
}

MUFOM **new_chains(uint32_t count) {
  auto *chains = static_cast<MUFOM **>(std::calloc(count, sizeof(MUFOM *)));
  if (!chains) oom_fatal();
  return chains;
}

// The chain of a name.
MUFOM **chain_of(const char *name) {
  if (!g_chains) {
    g_chains = new_chains(kFirstChains);
    g_chain_mask = kFirstChains - 1;
  }
  return &g_chains[name_hash(name) & g_chain_mask];
}

// Doubles the chains. The records of one old chain go to two new chains, each in
// its old order.
void grow_chains() {
  uint32_t count = g_chain_mask + 1;
  if (count >= 0x40000000u) return;
  MUFOM **chains = new_chains(count * 2);
  uint32_t mask = count * 2 - 1;
  for (uint32_t i = 0; i < count; ++i) {
    MUFOM **tail[2] = {&chains[i], &chains[i + count]};
    for (MUFOM *rec = g_chains[i]; rec;) {
      MUFOM *next = rec->link;
      MUFOM **&t = tail[(name_hash(rec->name) & mask) == i ? 0 : 1];
      rec->link = nullptr;
      *t = rec;
      t = &rec->link;
      rec = next;
    }
  }
  std::free(g_chains);
  g_chains = chains;
  g_chain_mask = mask;
}

bool same_name(const char *a, const char *b) {
  if (!g_nocase) return std::strcmp(a, b) == 0;
  for (; *a && *b; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

char *copy_name(const char *name) {
  size_t n = std::strlen(name) + 1;
  char *p = static_cast<char *>(std::malloc(n));
  if (!p) oom_fatal();
  std::memcpy(p, name, n);
  return p;
}

// Takes the record out of its name bucket when it is linked there (by identity).
void unlink_record(MUFOM *rec) {
  if (!rec->name) return;
  MUFOM **pp = chain_of(rec->name);
  for (; *pp; pp = &(*pp)->link) {
    if (*pp == rec) {
      *pp = rec->link;
      rec->link = nullptr;
      --g_chained;
      return;
    }
  }
}

// Puts a named record at the head of its chain (found before by chain_of).
void link_record_at(MUFOM **head, MUFOM *rec) {
  rec->link = *head;
  *head = rec;
  ++g_chained;
  if (g_chained > 2 * (size_t(g_chain_mask) + 1)) grow_chains();
}

void link_record(MUFOM *rec) { link_record_at(chain_of(rec->name), rec); }

MUFOM **slot_of(const MUFOM_STORE *store, int letter, uint32_t index) {
  if (index >= I3E_STORE_LIMIT) return nullptr;
  MUFOM **page = store->page[letter & 31][index / I3E_STORE_SLOTS];
  return page ? &page[index % I3E_STORE_SLOTS] : nullptr;
}

void run_init(MUFOM *rec, MufomHook init) {
  if (init)
    init(rec);
  else if (g_on_new)
    g_on_new(rec);
}

// Files the record under the next free index of a counter: the index, or -1.
int32_t file_counted(int letter, uint32_t *counter, MUFOM *rec) {
  for (;;) {
    uint32_t index = (*counter)++;
    int r = i3e_var_slot_store(letter, index, rec);
    if (r == 0) return int32_t(index);
    if (r < 0) return -1;
  }
}

// Takes a filed record out of its slot.
void unfile(MUFOM *rec) {
  if (rec->kind != 0) i3e_var_slot_clear(rec->kind, rec->index, rec);
}

int32_t make_counted(MUFOM *rec, int letter, uint32_t *counter) {
  if (rec->kind == 0xC0 + (letter & 31)) return -1;
  if (rec->kind != 0)
    unfile(rec);
  else
    rec->refs = 1;
  return file_counted(letter, counter, rec);
}

}  // namespace

void i3e_init(int record_size, OutOfMemoryCallback oom, void *oom_arg, MufomHook on_new,
              MufomHook on_free) {
  I3E_CHECK(record_size >= (signed int)sizeof(MUFOM), "s >= (signed int)sizeof(MUFOM)", "i3e_all1");
  size_t align = alignof(std::max_align_t);
  size_t stride = (size_t(record_size) + align - 1) / align * align;
  if (stride != g_record_stride) {
    // Records of the old size cannot serve the new one: start afresh.
    g_free_records = nullptr;
    g_chunk_used = kRecordsPerChunk;
  }
  g_record_size = size_t(record_size);
  g_record_stride = stride;
  g_oom = oom;
  g_oom_arg = oom_arg;
  g_on_new = on_new;
  g_on_free = on_free;
}

void i3e_out_of_memory() {
  if (g_oom)
    g_oom(g_oom_arg);
  else
    std::exit(1);
}

MUFOM *i3e_mufom_alloc() {
  MUFOM *rec;
  if (g_free_records) {
    rec = g_free_records;
    std::memcpy(&g_free_records, static_cast<const void *>(rec),
                sizeof g_free_records);  // the link a freed record holds
  } else {
    if (g_chunk_used == kRecordsPerChunk) {
      // Each chunk begins with a link to the previous one: chunks stay
      // reachable for the life of the process, also after a size change.
      size_t bytes = kChunkHeader + kRecordsPerChunk * g_record_stride;
      unsigned char *chunk = static_cast<unsigned char *>(std::calloc(1, bytes));
      if (!chunk) oom_fatal();
      std::memcpy(chunk, &g_chunk_list, sizeof g_chunk_list);
      g_chunk_list = chunk;
      g_chunk = chunk + kChunkHeader;
      g_chunk_used = 0;
    }
    rec = reinterpret_cast<MUFOM *>(g_chunk + size_t(g_chunk_used++) * g_record_stride);
  }
  std::memset(static_cast<void *>(rec), 0, g_record_size);
  rec->refs = 1;
  return rec;
}

MUFOM *i3e_mufom_new() {
  MUFOM *rec = i3e_mufom_alloc();
  if (g_on_new) g_on_new(rec);
  return rec;
}

void i3e_mufom_free(MUFOM *rec) {
  if (!rec) return;
  if (g_on_free) g_on_free(rec);
  std::memcpy(static_cast<void *>(rec), &g_free_records, sizeof(MUFOM *));
  g_free_records = rec;
}

int i3e_mufom_release(MUFOM *rec) {
  if (!rec) return 0;
  if (--rec->refs > 0) return 2;
  // The name leaves the hash whether or not the record is filed, so that a
  // lookup can never return the record once it is recycled.
  unlink_record(rec);
  std::free(rec->name);
  rec->name = nullptr;
  int result = 0;
  if (rec->kind != 0) {
    unfile(rec);
    result = 1;
  }
  i3e_mufom_free(rec);
  return result;
}

void i3e_set_assign(VariableAssignCallback fn) { g_assign = fn; }

void i3e_assign(EXPR_N *value, MUFOM *rec) {
  I3E_CHECK(g_assign != nullptr, "mf_assign != NULL", "i3e_all1");
  g_assign(value, rec);
}

MUFOM_STORE *i3e_store() { return &g_store; }

MUFOM *i3e_store_find(const MUFOM_STORE *store, int letter, uint32_t index) {
  if (!store) return nullptr;
  MUFOM **slot = slot_of(store, letter, index);
  return slot ? *slot : nullptr;
}

MUFOM *i3e_var_find(int letter, uint32_t index) { return i3e_store_find(&g_store, letter, index); }

int i3e_var_slot_store(int letter, uint32_t index, MUFOM *rec) {
  if (index >= I3E_STORE_LIMIT) {
    i3e_out_of_memory();
    return -1;
  }
  MUFOM **&page = g_store.page[letter & 31][index / I3E_STORE_SLOTS];
  if (!page) {
    page = static_cast<MUFOM **>(std::calloc(I3E_STORE_SLOTS, sizeof(MUFOM *)));
    if (!page) {
      i3e_out_of_memory();
      return -1;
    }
    ++g_pages_made[letter & 31];
  }
  MUFOM **slot = &page[index % I3E_STORE_SLOTS];
  if (*slot) return 1;
  *slot = rec;
  rec->kind = uint16_t(0xC0 + (letter & 31));
  rec->index = index;
  return 0;
}

void i3e_var_slot_clear(int kind, uint32_t index, MUFOM *rec) {
  MUFOM **slot = slot_of(&g_store, kind, index);
  I3E_CHECK(slot != nullptr, "MUFOM_PP( letter, index, mufom ) != NULL", "i3e_low");
  I3E_CHECK(*slot == rec, "*tmp_pp == mp", "i3e_low");
  *slot = nullptr;
  rec->kind = 0;
  rec->index = 0;
}

MUFOM *i3e_var_get(int letter, uint32_t index, MufomHook init, int *created) {
  MUFOM *rec = i3e_mufom_alloc();
  int r = i3e_var_slot_store(letter, index, rec);
  if (r == 0) {
    if (created) *created = 1;
    run_init(rec, init);
    return rec;
  }
  if (created) *created = 0;
  i3e_mufom_free(rec);
  return r > 0 ? i3e_var_find(letter, index) : nullptr;
}

int i3e_var_move(int letter, uint32_t index, MUFOM *rec) {
  if (rec->kind == 0xC0 + (letter & 31)) return 0;
  if (rec->kind != 0)
    unfile(rec);
  else
    rec->refs = 1;
  return i3e_var_slot_store(letter, index, rec) == 0 ? 1 : 0;
}

void i3e_var_free_letter(int letter, MufomHook fn) {
  if (g_pages_made[letter & 31] == 0) return;
  auto &pages = g_store.page[letter & 31];
  if (fn) {
    for (MUFOM **page : pages) {
      if (!page) continue;
      for (uint32_t s = 0; s < I3E_STORE_SLOTS; ++s)
        if (page[s]) fn(page[s]);
    }
  }
  for (MUFOM **&page : pages) {
    if (!page) continue;
    for (uint32_t s = 0; s < I3E_STORE_SLOTS; ++s) {
      MUFOM *rec = page[s];
      if (!rec) continue;
      page[s] = nullptr;
      unlink_record(rec);
      std::free(rec->name);
      rec->name = nullptr;
      rec->kind = 0;
      rec->index = 0;
      rec->refs = 0;
      i3e_mufom_free(rec);
    }
    std::free(page);
    page = nullptr;
    if (--g_pages_made[letter & 31] == 0) break;
  }
}

void i3e_mufom_release_all() {
  chunkalloc_free_chunks(g_chunk_list);
  g_chunk_list = nullptr;
  g_chunk = nullptr;
  g_chunk_used = kRecordsPerChunk;
  g_free_records = nullptr;
}

void i3e_var_reset() {
  for (int letter = 0; letter < 32; ++letter) i3e_var_free_letter(letter, nullptr);
  if (g_chained) {
    for (uint32_t i = 0; i <= g_chain_mask; ++i) {
      MUFOM *&head = g_chains[i];
      while (head) {
        MUFOM *rec = head;
        head = rec->link;
        rec->link = nullptr;
      }
    }
    g_chained = 0;
  }
  g_next_n = g_next_i = g_next_x = I3E_FIRST_COUNTED_INDEX;
}

uint32_t i3e_name_hash(const char *name) {
  uint32_t h = 0;
  for (const char *p = name; *p; ++p) {
    char c = g_nocase ? upper(*p) : *p;
    h = h * 4 + uint32_t(int32_t(static_cast<signed char>(c)));
  }
  return h % I3E_NAME_BUCKETS;
}

void i3e_set_case_insensitive(int flag) { g_nocase = flag != 0; }

MUFOM *i3e_name_lookup(const char *name) {
  if (!name) return nullptr;
  for (MUFOM *rec = *chain_of(name); rec; rec = rec->link)
    if (same_name(rec->name, name)) return rec;
  return nullptr;
}

MUFOM *i3e_name_get(const char *name) {
  MUFOM *rec = i3e_name_lookup(name);
  if (rec) return rec;
  rec = i3e_mufom_alloc();
  rec->name = copy_name(name);
  link_record(rec);
  return rec;
}

MUFOM *i3e_name_unlink(const char *name) {
  if (!name) return nullptr;
  for (MUFOM **pp = chain_of(name); *pp; pp = &(*pp)->link) {
    if (same_name((*pp)->name, name)) {
      MUFOM *rec = *pp;
      *pp = rec->link;
      rec->link = nullptr;
      --g_chained;
      return rec;
    }
  }
  return nullptr;
}

void i3e_name_set(MUFOM *rec, const char *name) {
  unlink_record(rec);
  std::free(rec->name);
  rec->name = nullptr;
  if (!name) return;
  rec->name = copy_name(name);
  link_record(rec);
}

namespace {

// The record of a name, filed anew under the letter unless it is a public
// (or, with keep_n, an N record) already: a new record is initialised, one of
// another kind unfiled first.
MUFOM *refile_by_name(const char *name, MufomHook init, int letter, uint32_t *next, bool keep_n) {
  MUFOM *rec = i3e_name_get(name);
  if (rec->kind == I3E_KIND_I || (keep_n && rec->kind == I3E_KIND_N)) return rec;
  if (rec->kind != 0)
    unfile(rec);
  else
    run_init(rec, init);
  file_counted(letter, next, rec);
  return rec;
}

}  // namespace

MUFOM *i3e_n_by_name(const char *name, MufomHook init) {
  return refile_by_name(name, init, 'N', &g_next_n, true);
}

MUFOM *i3e_i_by_name(const char *name, MufomHook init) {
  return refile_by_name(name, init, 'I', &g_next_i, false);
}

MUFOM *i3e_x_find_or_make(const char *name, MufomHook init, int *created) {
  // One walk of the name's chain serves the look-up and, for a new name, the link.
  MUFOM **head = chain_of(name);
  for (MUFOM *rec = *head; rec; rec = rec->link) {
    if (same_name(rec->name, name)) {
      *created = 0;
      return rec;
    }
  }
  MUFOM *rec = i3e_mufom_alloc();
  rec->name = copy_name(name);
  link_record_at(head, rec);
  run_init(rec, init);
  file_counted('X', &g_next_x, rec);
  *created = 1;
  return rec;
}

MUFOM *i3e_x_by_name(const char *name, MufomHook init) {
  MUFOM *rec = i3e_name_get(name);
  if (rec->kind != 0) return rec;
  run_init(rec, init);
  file_counted('X', &g_next_x, rec);
  return rec;
}

int32_t i3e_make_n(MUFOM *rec) { return make_counted(rec, 'N', &g_next_n); }
int32_t i3e_make_i(MUFOM *rec) { return make_counted(rec, 'I', &g_next_i); }
int32_t i3e_make_x(MUFOM *rec) { return make_counted(rec, 'X', &g_next_x); }

uint32_t i3e_next_n_index() { return g_next_n++; }
