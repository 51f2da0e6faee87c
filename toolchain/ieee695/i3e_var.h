// Variable records and the variable store of the IEEE-695 library. Every value
// of an object module is named by a variable, a letter and an index (N local
// symbols, I publics, X externals, R section bases, L and S section addresses
// and sizes ...). The library keeps one MUFOM record per variable and per named
// symbol, files it in the MUFOM_STORE under its letter and index, finds named
// records through a name hash, and lets each tool enlarge the records with its
// own fields and attach hooks to their creation and release.
#pragma once

#include <cstdint>

struct EXPR_N;

// One variable record: the library's fields; a tool's own fields follow them
// (the tool sets the whole record size with i3e_init).
struct MUFOM {
  char *name;           // heap copy of the symbol name, or nullptr
  MUFOM *link;          // next record of the same name-hash bucket
  uint32_t index;       // index of the variable (valid while filed)
  uint16_t kind;        // 0xC0 + letter number while filed in the store, 0 while not
  int32_t refs;         // reference count: 1 when made, +1 per expression node
  int16_t type;         // type index written in the attribute record
  uint16_t flags;       // attribute flags (I3E_MF_*)
  uint32_t attr_value;  // attribute value
};

// Flag bit of a weak external: written as WX, never replaced by its value.
constexpr uint16_t I3E_MF_WEAK = 0x8000;
// Flag bits that select the attribute forms 16 and 19 in strict IEEE 695 mode.
constexpr uint16_t I3E_MF_FORM16 = 0x10, I3E_MF_FORM19 = 0x20;

// Record kinds (0xC0 + letter number) of the letters the library itself uses.
constexpr uint16_t I3E_KIND_I = 0xC9, I3E_KIND_L = 0xCC, I3E_KIND_N = 0xCE, I3E_KIND_O = 0xCF,
                   I3E_KIND_R = 0xD2, I3E_KIND_S = 0xD3, I3E_KIND_X = 0xD8;

// Store geometry: per letter 512 pages of 1024 record slots.
constexpr uint32_t I3E_STORE_PAGES = 512, I3E_STORE_SLOTS = 1024;
// First index beyond the store (indexes run from 0 to 0x7FFFF).
constexpr uint32_t I3E_STORE_LIMIT = I3E_STORE_PAGES * I3E_STORE_SLOTS;
// First index that the N, I and X counters hand out.
constexpr uint32_t I3E_FIRST_COUNTED_INDEX = 32;
// Modulus of i3e_name_hash.
constexpr uint32_t I3E_NAME_BUCKETS = 1367;

// Records filed by letter (its low 5 bits) and index; pages made on demand.
struct MUFOM_STORE {
  MUFOM **page[32][I3E_STORE_PAGES];  // page = index / 1024, slot = index % 1024
};

// Out-of-memory handler, called with its argument; it is expected not to return.
using OutOfMemoryCallback = void (*)(void *arg);
// Hook run on a record: creation and release hooks, and the init functions of
// the lookups that make records.
using MufomHook = void (*)(MUFOM *rec);
// Assignment callback: stores a value expression into a tool's record.
using VariableAssignCallback = void (*)(EXPR_N *value, MUFOM *rec);

// Sets the record size (at least sizeof(MUFOM)), the out-of-memory handler
// (nullptr: end the process with status 1) with its argument, and the creation
// and release hooks (nullptr: none). Call once before the first record.
void i3e_init(int record_size, OutOfMemoryCallback oom, void *oom_arg, MufomHook on_new,
              MufomHook on_free);
// Calls the out-of-memory handler with its argument.
void i3e_out_of_memory();

// A zeroed record with reference count 1, without the creation hook.
MUFOM *i3e_mufom_alloc();
// i3e_mufom_alloc, then the creation hook when one is installed.
MUFOM *i3e_mufom_new();
// Runs the release hook and puts the record on the free list (it is not unfiled).
void i3e_mufom_free(MUFOM *rec);
// Drops one reference: 2 when still referenced; else the name is unlinked from
// the name hash and freed, the slot of a filed record cleared, and the record
// freed; result 1 for a filed record, 0 for an unfiled one.
int i3e_mufom_release(MUFOM *rec);

// Installs the assignment callback.
void i3e_set_assign(VariableAssignCallback fn);
// Stores a value into a record through the assignment callback (must be installed).
void i3e_assign(EXPR_N *value, MUFOM *rec);

// The process-wide variable store.
MUFOM_STORE *i3e_store();
// The record filed under (letter, index) in a store, nullptr when its page or slot is empty.
MUFOM *i3e_store_find(const MUFOM_STORE *store, int letter, uint32_t index);
// The record filed under (letter, index) in the variable store, or nullptr.
MUFOM *i3e_var_find(int letter, uint32_t index);
// Files a record under (letter, index): 0 filed, 1 slot taken (nothing changed),
// -1 index beyond the store or no page (after the out-of-memory handler).
int i3e_var_slot_store(int letter, uint32_t index, MUFOM *rec);
// Empties the record's slot and sets its kind and index to 0 (the slot must hold it).
void i3e_var_slot_clear(int kind, uint32_t index, MUFOM *rec);
// The record under (letter, index), made and filed when the slot is empty
// (created flag 1; init, else the creation hook, runs on it), else flag 0;
// nullptr for an index beyond the store (after the out-of-memory handler).
MUFOM *i3e_var_get(int letter, uint32_t index, MufomHook init, int *created);
// Files an existing record under another (letter, index): 0 when it already has
// that letter or the new slot is taken (then left unfiled), 1 when filed.
int i3e_var_move(int letter, uint32_t index, MUFOM *rec);
// Calls fn (when given) on every record of the letter, then releases them all,
// whatever their reference counts, and frees the letter's pages.
void i3e_var_free_letter(int letter, MufomHook fn);
// Frees every letter, empties the name hash (unfiled records stay with their
// holders, unnamed in the hash) and restarts the counters at 32.
void i3e_var_reset();
// Test seam: gives back every record chunk at once (the chunks and the free
// list are forgotten; no record made before may be used again).
void i3e_mufom_release_all();

// The record of that name, or nullptr.
MUFOM *i3e_name_lookup(const char *name);
// The record of that name; a new unfiled record (no hook) when there is none.
MUFOM *i3e_name_get(const char *name);
// Removes the first record of that name from the hash and returns it, or nullptr.
MUFOM *i3e_name_unlink(const char *name);
// Gives a record a new name (the old one unlinked and freed; nullptr: no name).
void i3e_name_set(MUFOM *rec, const char *name);
// Hash bucket of a name (h = h * 4 + c over signed characters, modulo 1367).
uint32_t i3e_name_hash(const char *name);
// Chooses case-insensitive (non-zero) or exact names for hashing and comparison.
void i3e_set_case_insensitive(int flag);

// The record of the name as an N variable (an N or I record is left as it is).
MUFOM *i3e_n_by_name(const char *name, MufomHook init);
// The record of the name as an I variable (any other letter is refiled as I).
MUFOM *i3e_i_by_name(const char *name, MufomHook init);
// The record of the name; an unfiled one is filed as an X variable.
MUFOM *i3e_x_by_name(const char *name, MufomHook init);
// The record of the name, looked up once: one found is returned as it is, filed
// or not (created 0); else a new record of the name, initialised by init (else the
// creation hook) and filed as an X variable (created 1).
MUFOM *i3e_x_find_or_make(const char *name, MufomHook init, int *created);
// File the record under the next N, I or X index: the index, or -1 when it
// already has that letter (or the store is full).
int32_t i3e_make_n(MUFOM *rec);
int32_t i3e_make_i(MUFOM *rec);
int32_t i3e_make_x(MUFOM *rec);
// Takes the next N index.
uint32_t i3e_next_n_index();
