// Section contents: the items that the statements of a section produce, kept in
// source order in blocks of 100 entries; the writer that appends them (with the
// groups of alternative encodings that generic instructions make); and the
// walker that reads them back, assigning every item its address range, size
// range and cycle count while instruction sizes are still being decided.
#pragma once

#include <cstdint>

#include "asm_range.h"

struct InsnRecord;
struct SECTION_REC;
struct TargetDescription;
struct SymbolRecord;

// Item kinds (the low five bits of an entry's header).
enum : int {
  ITEM_EMPTY = 0,        // empty slot
  ITEM_LINE = 1,         // line record: payload = absolute running line
  ITEM_CODE = 2,         // fixed code: payload = code value, size and cycles in the header
  ITEM_INSN = 3,         // instruction: payload = InsnRecord*, owned
  ITEM_DIRECTIVE = 4,    // data, space, alignment, EQU, SET: payload = CtlArg*, owned
  ITEM_LABEL = 5,        // label: payload = SymbolRecord*
  ITEM_GROUP = 6,        // alternatives group
  ITEM_ALT_MARKER = 7,   // start of the second and each later alternative
  ITEM_RESET = 8,        // RESET of a MAX section: the location starts again at 0
  ITEM_DEBUG = 9,        // SYMB debug text: payload = item-owned copy of the two-pointer text pair
  ITEM_FILE_START = 10,  // file start: payload = StrBuf* name
  ITEM_FILE_END = 11,    // file end
  ITEM_HELD_MESSAGE = 12,  // message held inside an alternative
  ITEM_BLOCK_LINK = 13,    // link to the next block (null: end of the list)
  ITEM_BLOCK_START = 14,   // start of a block: payload = the previous block's link entry
  ITEM_ORIGIN = 15,        // ORG: payload = the new section offset
  ITEM_END = 16,           // end of a group, or of the list
};

// Entries per block (entry 0 block start, entry 99 block link).
constexpr int ITEM_BLOCK_ENTRIES = 100;

// Bits of ItemWalker::flags.
constexpr uint32_t WALK_ENDED = 0x1;     // the walker reached the end of the list
constexpr uint32_t WALK_IN_GROUP = 0x2;  // inside an alternatives group
constexpr uint32_t WALK_MARKER =
    0x4;  // a marker was just passed: the next step restores the group start
// Steps count fixed-code items, labels that pad nothing and data lists in passing (placing
// the labels) and return the next other entry.
constexpr uint32_t WALK_PASS_CODE = 0x8;
constexpr uint32_t WALK_PASS_SETTLED =
    0x10;  // with WALK_PASS_CODE, settled unaligned instructions are counted in passing too
// Set by the steps (and by items_walk_resize) when the layout the walk finds parts from
// the one it started from: a label placed elsewhere than where it stood, or the running
// location parted from the one the previous layout's sizes give.
constexpr uint32_t WALK_LAYOUT_MOVED = 0x20;

// One item: the header word and the payload (a word or a pointer). Packed: a section
// keeps one entry per item for the whole run, and 12 bytes rather than 16 is a quarter
// less of the largest store of the run.
struct __attribute__((packed)) ItemEntry {
  uint32_t header;    // bits 0-4 kind, 5-17 line delta, 18-20 size, 21-24 cycles, 26-31 sub-line
  uintptr_t payload;  // meaning by kind
};
static_assert(sizeof(ItemEntry) == 12, "an entry is a header word and a pointer");

// The contents header of a section.
struct ItemList {
  uint32_t stamp;    // counts the walkers made on this list
  ValueRange size;   // the section's size as last computed
  ItemEntry *first;  // first block, or null
};

// A read cursor over one item list that assigns addresses.
struct ItemWalker {
  uint32_t flags;           // WALK_* bits
  ItemEntry *entry;         // entry returned by the last step
  int32_t line;             // running line of that entry
  ValueRange start;         // location before that entry
  ValueRange old_start;     // location before that entry in the previous layout
  ValueRange size;          // size of that entry, padding included
  ValueRange padding;       // alignment padding in front of that entry
  int32_t cycles_before;    // cycle count before that entry
  ItemList *list;           // the list walked
  ItemEntry *cursor;        // next entry to visit
  uint32_t stamp;           // this walker's stamp
  int32_t running_line;     // running line
  ValueRange location;      // running location
  ValueRange old_location;  // running location with the sizes of the previous layout
  int32_t cycles;           // running cycle count
  ItemEntry *marker;        // last group entry or marker passed
  ItemEntry *group;         // group entry of the group being walked
  int32_t saved_line;       // state at the group entry
  ValueRange saved_location;
  ValueRange saved_old_location;
  int32_t saved_cycles;
  ValueRange alt_union;   // union of the end locations of the alternatives so far
  int32_t most_cycles;    // largest cycle count at the end of an alternative
  ValueRange parts_size;  // largest end location of the parts before a reset (empty: none)
};

// The append cursor of one section.
struct ItemWriter {
  ItemList *list;             // the list written
  ItemEntry *open_entry;      // top-level entry being filled, or null
  ItemEntry *next_slot;       // next free entry
  ItemEntry *group_slot;      // entry being filled inside an open group, or null
  int32_t previous_line;      // running line of the last item put
  ValueRange location;        // running location after the last closed item
  ValueRange open_size;       // size of the item being filled
  ItemEntry *current_marker;  // group entry or last marker made
  int32_t group_line;         // previous line at the start of the open group
  ValueRange group_location;  // location at the start of the open group
  ValueRange alt_union;       // union of the finished alternatives' sizes
  ValueRange alt_size;        // sum of the sizes of the current alternative's items
  uint32_t flags;             // bit 0: an item (or a group) is open
  ValueRange parts_size;      // largest end location of the parts before a reset (empty: none)
};

// ---- Header fields ----

// Kind of an entry.
inline int item_kind(const ItemEntry *e) { return int(e->header & 0x1F); }
// Signed line delta of an entry.
inline int32_t item_line_delta(const ItemEntry *e) {
  int32_t d = int32_t((e->header >> 5) & 0x1FFF);
  return d >= 0x1000 ? d - 0x2000 : d;
}
// Size field (kind 2).
inline int item_size_field(const ItemEntry *e) { return int((e->header >> 18) & 0x7); }
// Cycles field.
inline int item_cycles_field(const ItemEntry *e) { return int((e->header >> 21) & 0xF); }
// Listing sub-line.
inline int item_sub_line(const ItemEntry *e) { return int((e->header >> 26) & 0x3F); }

// ---- Writer ----

// Size [0, 0], no first block.
void items_list_init(ItemList *list);
// Initialises the list, makes its first block; nothing open.
ItemWriter *items_writer_new(ItemList *list);
// Frees a writer (its blocks stay with the list).
void items_writer_free(ItemWriter *w);
// Opens the next slot; 0, or -1 when an item is already open.
int items_open(ItemWriter *w);
// Fills the open slot with an item of kind; the words by kind:
//   2: a = size, b = cycles, payload = code value; 3: payload = InsnRecord*, a/b = size low/high;
//   4: payload = CtlArg*, a/b = size low/high; 5: payload = SymbolRecord* (null: nothing, 0);
//   9: payload = pointer to the two-pointer text pair (copied); 10, 12, 15: payload word.
// 0, or -1 when nothing is open or the kind cannot be put.
int items_put(ItemWriter *w, const TargetDescription *target, int section, int32_t line,
              int sub_line, int kind, uintptr_t payload, int32_t a, int32_t b);
// Finishes the open item and advances the location; 0, or -1 when nothing is open.
int items_close(ItemWriter *w, const TargetDescription *target, int section);
// Starts an alternatives group on the open slot or item, or its next alternative; 0 or -1.
int items_begin_alternative(ItemWriter *w, int32_t line);
// Closes the open alternatives group; 0, or -1 when no group is open.
int items_end_alternatives(ItemWriter *w);
// The number of alternatives groups open in all writers together (0: none is open).
int items_open_groups();
// The line at which the open group began, -1 when no group is open.
int32_t items_group_line(const ItemWriter *w);
// Appends the end item (kind 16) at the previous line.
void items_finish(ItemWriter *w, const TargetDescription *target, int section);
// Opens a slot, puts one item and closes it; 0, or -1 when it could not be put.
int items_add(ItemWriter *w, const TargetDescription *target, int section, int32_t line,
              int sub_line, int kind, uintptr_t payload, int32_t a, int32_t b);
// items_add of a fixed-code item (kind 2: code, its size in units, its cycles) to a
// writer, written in one step when nothing is open; 0, or -1 when it could not be put.
int items_add_code(ItemWriter *w, int32_t line, int sub_line, uint32_t code, int units, int cycles);
// Turns a settled instruction item of a code section into a fixed-code item; 1 done, 0 not.
int items_make_fixed(ItemEntry *e, const TargetDescription *target, int section);
// Whether an instruction of units address units and cycles cycles whose code is settled
// becomes a fixed-code item of the section (as items_make_fixed would make it): 1 yes, 0 no.
int items_code_fits(const TargetDescription *target, int section, int units, int cycles);
// items_code_fits for the section's library record s (null: no known section).
int items_code_fits_record(const TargetDescription *target, const SECTION_REC *s, int units,
                           int cycles);
// The nearest earlier entry of kind 2, 3, 5, 6 or 7, or null.
ItemEntry *items_prev_code(ItemEntry *e);
// Frees an entry's payload and makes it an empty slot (bit 25 kept).
void items_entry_free(ItemEntry *e);
// Deletes the first alternative of a group entry, or the alternative of a marker; 0 or -1.
int items_delete_alternative(ItemEntry *e);
// Frees what the later alternatives of every group hold (records, data and debug
// texts), leaving their slots empty with their line deltas: once relaxation has put
// the chosen alternative first, no walk visits the others again.
void items_drop_later_alternatives(ItemList *list);
// Calls fn on every instruction record of the section's items in list order, every
// alternative included (the record walker of the presolve pass, insn_set_record_walker).
void items_each_instruction(int section, void (*fn)(InsnRecord *record));
// Frees every item's payload and every block of the list (end of a run); the list is empty.
void items_list_free(ItemList *list);
// Frees the list's blocks alone, the entries' records and trees left to the
// pools they came from (part of asm_reset, which frees those pools whole).
void items_list_drop(ItemList *list);

// Forgets the count of open alternatives groups (part of asm_reset: a run that
// ended inside a group leaves its writers behind without closing them).
void asm_items_reset();

// ---- Walker ----

// A new walker on the list (the list's stamp incremented and taken).
ItemWalker *items_walk_new(ItemList *list);
// Frees the walker; with store set the list's size becomes the walker's end location.
void items_walk_free(ItemWalker *w, int store);
// Steps to the next entry, assigning addresses (low-end and first-round flags); null at the end.
ItemEntry *items_walk_step(ItemWalker *w, const TargetDescription *target, int section, int low_end,
                           int first_round);
// Whether the walker's next step is onto fixed code that needs none of the general step's
// work (no end, marker or passing walk): items_walk_code_step takes it.
inline bool items_walk_at_code(const ItemWalker *w) {
  return (w->flags & (WALK_ENDED | WALK_MARKER | WALK_PASS_CODE)) == 0 && w->cursor != nullptr &&
         item_kind(w->cursor) == ITEM_CODE;
}
// The running line that a step onto the entry at the cursor gives (the cursor not null).
inline int32_t items_walk_next_line(const ItemWalker *w) {
  return int32_t(uint32_t(w->running_line) + uint32_t(item_line_delta(w->cursor)));
}
// items_walk_step where items_walk_at_code holds: the entry's fixed size and cycles are
// counted, and it is returned. Inline: most entries of an emission walk are fixed code.
inline ItemEntry *items_walk_code_step(ItemWalker *w) {
  ItemEntry *e = w->cursor;
  const int32_t s = item_size_field(e);
  w->start = w->location;
  w->old_start = w->old_location;
  w->cycles_before = w->cycles;
  w->padding = range_empty();
  w->running_line = items_walk_next_line(w);
  w->cycles += item_cycles_field(e);
  w->cursor = e + 1;
  w->size = ValueRange{s, s};
  w->location = range_add(w->location, w->size);
  w->old_location = range_add(w->old_location, w->size);
  w->entry = e;
  w->line = w->running_line;
  return e;
}
// Steps to the next entry without address arithmetic, visiting every alternative.
ItemEntry *items_walk_plain(ItemWalker *w);
// Inside a group: moves past the next marker and returns it; null (state kept) at the group's end.
ItemEntry *items_walk_next_alternative(ItemWalker *w);
// Moves the cursor past the end of the group being walked; returns the cursor.
ItemEntry *items_walk_skip_group(ItemWalker *w);
// Recomputes the location after the size of the entry just returned changed.
void items_walk_resize(ItemWalker *w, const TargetDescription *target, int section);

// ---- Walker queries (all accept null) ----

// The entry returned by the last step.
ItemEntry *items_walk_entry(const ItemWalker *w);
// Its kind, 0 when none.
int items_walk_kind(const ItemWalker *w);
// Its running line, -1 when none.
int32_t items_walk_line(const ItemWalker *w);
// The line of the group being walked, -1 outside a group.
int32_t items_walk_group_line(const ItemWalker *w);
// Where the entry's contents begin (start plus padding); empty when none.
ValueRange items_walk_address(const ItemWalker *w);
// The entry's size; empty when none.
ValueRange items_walk_size(const ItemWalker *w);
// The entry's cycles; 0 when none.
int32_t items_walk_item_cycles(const ItemWalker *w);
// The running cycle count; 0 for null.
int32_t items_walk_cycles(const ItemWalker *w);
