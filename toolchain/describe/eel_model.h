// The description model: the records of one parsed description file (address
// modes, spaces, buses, chips, layout entries, section rules and load modules),
// the pools they live in, the string arena that holds every name, the hooks by
// which a caller attaches its own data to records, and eel_reset.
//
// The model is module state: one description per program. Numbers are IEEE-695
// number nodes kept by value; kind EXPR_EMPTY (0x80) means "not given".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "i3e_exp.h"

struct StrBuf;

// Record hooks: create returns the user word stored in a new record, destroy
// receives it when the record is released. The word is pointer-sized so that a
// caller may hand back a pointer to a record of its own.
typedef uintptr_t (*EelCreateHook)(void);
typedef void (*EelDestroyHook)(uintptr_t user);
struct EelRecordHooks {
  EelCreateHook create;
  EelDestroyHook destroy;
};

// Target kinds of a mapping (and owner kinds).
enum : uint32_t {
  EEL_KIND_NONE = 0,
  EEL_KIND_AMODE = 1,
  EEL_KIND_AMODE_ALIGNED = 2,
  EEL_KIND_SPACE = 3,
  EEL_KIND_SPACE_ALIGNED = 4,
  EEL_KIND_BUS = 5,
  EEL_KIND_CHIPS = 6,
};

// Mapping flags (flags) and second flags (flags2).
enum : uint16_t {
  EEL_MAP_RESOLVED = 0x1,
  EEL_MAP_CONTINUATION = 0x4,
  EEL_MAP_TAKEN = 0x8,
  EEL_MAP_SIDE_BY_SIDE = 0x10,
};
enum : uint16_t { EEL_MAP2_ALIAS = 0x8 };

// Chip attribute letters.
enum : uint16_t { EEL_CHIP_W = 0x1, EEL_CHIP_R = 0x2, EEL_CHIP_S = 0x4 };

// How a range of one level lands on the level below.
struct MapPosition {
  EXPR_N size;        // length of the range, in units of the upper level
  EXPR_N src;         // start of the range in the upper level
  int32_t upper_mau;  // MAU width of the upper level in bits
  EXPR_N dst;         // where src lands in the lower level
  int32_t lower_mau;  // MAU width of the lower level in bits
};

struct EelMapping;

// Parse-time list element: names of a ','-separated list, with a '|'-separated
// list hanging off each; in a "process" list the value instead of a name.
struct EelNameCell {
  EelNameCell *next;  // next in the ','-separated list
  EelNameCell *bar;   // next in the '|'-separated list
  const char *name;
  EXPR_N number;
};

struct EelAmode {
  const char *name;
  EelAmode *next;
  EelMapping *mappings;
  int16_t number;
  int16_t mau;
};

struct EelSpace {
  const char *name;
  EelSpace *next;
  EelMapping *mappings;
  int16_t mau;
  uint16_t index;
};

struct EelBus {
  const char *name;
  EelBus *next;
  EelMapping *bus_mappings;
  EelMapping *chip_mappings;
  int16_t mau;
};

struct EelChip {
  uintptr_t user;
  const char *name;
  EelChip *next;
  EelMapping *continuation;  // chip-level mapping that continues this chip's chain
  EelChip *previous;         // chip chain placed before this one
  uint32_t used;             // taken into a run of chip mappings
  uint32_t spare;
  EelChip *next_serial;
  EelChip *next_parallel;
  EXPR_N base;
  uint16_t letters;
  int16_t mau;
  uint32_t size;
};

struct EelMapping {
  EelMapping *next;
  EelMapping *lower;
  EelMapping *down_link;
  const char *label;
  uint32_t kind;
  uint32_t owner_kind;
  void *owner;
  void *target;  // at parse time a name or a name-cell list
  uint16_t target_mau;
  uint16_t owner_mau;
  uint16_t flags;
  uint16_t flags2;
  EXPR_N dst;
  EXPR_N src;
  EXPR_N size;
  EXPR_N page;
  EXPR_N align;
};

// Layout entry kinds.
enum : uint32_t {
  EEL_ENTRY_CLUSTER = 0,
  EEL_ENTRY_GAP = 1,
  EEL_ENTRY_FIXED = 2,
  EEL_ENTRY_RESERVED = 3,
  EEL_ENTRY_LABEL = 4,
  EEL_ENTRY_SKIP = 5,
  EEL_ENTRY_POOL = 6,
};
// Start flags of a layout entry.
enum : uint16_t { EEL_START_SPACE = 0x1, EEL_START_BLOCK = 0x2 };

struct EelCluster {
  uintptr_t user;
  EelCluster *next;
  const char *name;
  EXPR_N *address;
  EXPR_N *length;
  uint32_t kind;
  EelCluster *chip_cluster;
  const char *space_name;    // parse time: the layout space's name (first entry)
  EelCluster *block_next;    // after completion: next entry of the same block
  const char *block_name;    // parse time: the block's name (first entry of a block)
  EelMapping *block;         // after completion: the block's mappings
  EelNameCell *amode_names;  // parse time: the amode names
  uint16_t *amodes;          // after completion: amode numbers
  uint16_t amode_count;
  uint16_t attributes;
  uint16_t start_flags;
  uint16_t align;
};

// Section attribute and rule kind bits.
enum : uint16_t {
  EEL_ATTR_W = 0x0001,
  EEL_ATTR_R = 0x0002,
  EEL_ATTR_B = 0x0008,
  EEL_ATTR_X = 0x0010,
  EEL_ATTR_I = 0x0040,
  EEL_ATTR_F = 0x0080,
  EEL_ATTR_COPY = 0x0100,
  EEL_ATTR_N = 0x0200,
  EEL_ATTR_P = 0x0400,
  EEL_ATTR_STACK = 0x1000,
  EEL_ATTR_HEAP = 0x2000,
  EEL_ATTR_RESERVED = 0x4000,
  EEL_ATTR_TABLE = 0x8000,
};

// Section rule flags.
enum : uint32_t {
  EEL_RULE_MADE = 0x001,
  EEL_RULE_FIRST = 0x002,
  EEL_RULE_NOT_SECTION = 0x004,
  EEL_RULE_NO_LENGTH = 0x008,
  EEL_RULE_FIXED = 0x010,
  EEL_RULE_GAP = 0x020,
  EEL_RULE_RESERVED_AT = 0x040,
  EEL_RULE_ASSERT = 0x080,
  EEL_RULE_GROUP_START = 0x100,
  EEL_RULE_OVERLAY = 0x200,
  EEL_RULE_GROUP_END = 0x400,
};

struct EelSectionRule {
  uintptr_t user;
  EelSectionRule *next;
  EelSectionRule *copy_rule;
  const char *name;
  uint16_t *amode_numbers;
  uint16_t amode_count;
  uint16_t kind;
  uint16_t select_allowed;
  uint16_t required;
  uint16_t allowed;
  uint16_t align;
  uint32_t flags;
  EXPR_N page;
  EXPR_N length;      // or, for an assert, an operator node whose tree is the condition
  EXPR_N *condition;  // assert condition tree (owned by the rule)
  EXPR_N address;
  uint16_t order;
  EelNameCell *amode_names;  // parse time: the amode name list (shared by a run)
  EelAmode *amode;
  const char *space_name;  // parse time: layout space name
  EelSpace *space;
  EelMapping *block;
  const char *cluster_name;  // parse time: cluster name
  EelCluster *sec_segm;
  EelSectionRule *parent;  // rule a made rule was matched from
  MapPosition bus_position;
  MapPosition space_position;
  uint32_t odd;
  StrBuf *group;
  uint32_t completed;  // ordered and numbered by a read already
};

struct EelLoadModule {
  uintptr_t user;
  const char *name;
  const char *start;
  EelLoadModule *next;
  uint32_t process_count;
  uint32_t *processes;
  uint16_t flags;
};

enum : uint16_t { EEL_MODULE_ADDED = 0x1 };

// The description: lists of every record class and the rule counter.
struct EelDescription {
  EelAmode *amodes;
  EelSpace *spaces;
  EelBus *buses;
  EelChip *chips;
  EelCluster *layout;
  EelSectionRule *rules;
  EelLoadModule *load_modules;
  const char *register_file;
  uint16_t rule_counter;
};

// The one description of the program.
EelDescription &eel_model();

// ---- Numbers ----

// The empty number (not given).
EXPR_N eel_number_empty();
// A number of an unsigned 64-bit value.
EXPR_N eel_number(uint64_t value);
// True when the number holds a value.
bool eel_number_given(const EXPR_N &n);

// ---- Record constructors and destructors ----

EelAmode *eel_amode_new();
void eel_amode_free(EelAmode *amode);
EelSpace *eel_space_new();
void eel_space_free(EelSpace *space);
EelBus *eel_bus_new();
void eel_bus_free(EelBus *bus);
EelChip *eel_chip_new();
void eel_chip_free(EelChip *chip);
EelMapping *eel_mapping_new();
void eel_mapping_free(EelMapping *mapping);
EelCluster *eel_cluster_new(uint32_t kind);
void eel_cluster_free(EelCluster *cluster);
EelSectionRule *eel_rule_new();
void eel_rule_free(EelSectionRule *rule);
EelLoadModule *eel_load_module_new();
void eel_load_module_free(EelLoadModule *module);
EelNameCell *eel_cell_new();
void eel_cell_free(EelNameCell *cell);
// Empties the name-cell pool.
void eel_cells_release();

// ---- String arena ----

// n bytes, 4-byte aligned, from the current arena block (a text longer than a
// block gets a block of its own).
void *eel_arena_alloc(size_t n);
// A copy of the text in the arena.
char *eel_arena_strdup(const char *text);
// A copy of n bytes of the text, NUL-terminated, in the arena.
char *eel_arena_strndup(const char *text, size_t n);

// ---- Hooks ----

void eel_set_chip_hooks(EelCreateHook create, EelDestroyHook destroy);
void eel_set_cluster_hooks(EelCreateHook create, EelDestroyHook destroy);
void eel_set_load_module_hooks(EelCreateHook create, EelDestroyHook destroy);

// ---- Lifetime ----

// Forgets the whole description: every pool and list, the rule counter, the
// current file and error count, the lexer's keyword flag and line counter, the
// group table and the preprocessor's macros. No destroy hook is called.
void eel_reset();
// Gives the pools back without touching the rest of the engine (part of eel_reset).
void eel_model_clear();
// Keeps the model just read, so that eel_model_restore can bring it back
// after a run that wrote into it: one parsed description lent to many runs
// of a program in one process (test seam). Keeps nothing and returns false
// for a model with parts outside the pools and the arena (long texts, rule
// groups and conditions, hides, group addresses).
bool eel_model_keep();
// Puts the kept model back as it was kept, frees what was added to it since
// and forgets what the runs asked of the engine (groups, hides, the matcher's
// and the memory queries' state, messages); false when no model is kept. The
// user words of the kept records are those of the read.
bool eel_model_restore();
// Forgets the kept model (part of eel_model_clear).
void eel_model_forget();
// Number of live records of every pool together (test seam).
uint32_t eel_model_live_records();

// The first record of a list with that name (nullptr for none or no name).
template <typename T>
T *eel_find_by_name(T *list, const char *name) {
  if (!name) return nullptr;
  for (T *r = list; r; r = r->next)
    if (r->name && std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}
