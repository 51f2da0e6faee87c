// Sections of the assembler: the IEEE-695 section entry enlarged by the
// assembler's own fields (flags, id, contents, walkers, locations), the section
// directives DEFSECT, SECT and RESET, the activation of the default section,
// the flow walkers that visit the items of all sections in running-line order,
// and the passes over all sections after optimisation (absolute origins, page
// checks, OVERLAY and JOIN names, the section summary).
#pragma once

#include <cstdint>
#include <cstdio>

#include "asm_items.h"
#include "asm_range.h"
#include "i3e_section.h"

struct AsmContext;
struct CtlArg;
struct DiagList;
struct EXPR_N;
struct List;
struct ListingWriter;
struct StrBuf;
struct TargetDescription;

// Bits of SectionRecord::flags.
constexpr uint32_t SECT_ABSOLUTE = 0x1;  // DEFSECT with AT
constexpr uint32_t SECT_MAX = 0x2;       // MAX
constexpr uint32_t SECT_DEFSECT = 0x4;   // declared by DEFSECT
constexpr uint32_t SECT_ENTERED = 0x8;   // entered by the emission walk
constexpr uint32_t SECT_RELAXED = 0x10;  // sizes settled by the optimising pass
constexpr uint32_t SECT_LOCATED = 0x40;  // address read from the locate map
constexpr uint32_t SECT_BOUND = 0x80;  // its symbols are bound to it (stubs for jumps from outside)

// One section: the library's entry (its page number is the memory type), then
// the assembler's fields.
struct SectionRecord {
  SECTION_REC rec;         // the library's fields
  uint32_t flags;          // SECT_* bits
  int32_t id;              // section id, -1 at reset
  uint32_t code;           // nonzero when DEFSECT gave CODE
  uint32_t data;           // nonzero when DEFSECT gave DATA
  ItemList items;          // contents; its size range is the section's size
  ItemWriter *writer;      // appends items to the list
  ItemWalker *walker;      // walker in use, or null
  int32_t walk_location;   // location of the emission and debug walks; -1 at reset
  uint32_t fit_size;       // FIT size or INPAGE page size, 0 none
  uint32_t emission_word;  // kept by the emission pass
  uint32_t cycles;         // sum of the instruction cycles
  uint32_t def_line;       // running line of the DEFSECT statement
  StrBuf *join_name;       // JOIN group name, owned
  StrBuf *overlay_name;    // OVERLAY pool name, owned
  ValueRange allowed;      // addresses the section may take (the target's memory model)
};

// Index of the placeholder record that stands for "no section activated yet".
constexpr uint16_t SECT_PLACEHOLDER = 0xFFFF;

// The record of a section of the table (null below 1 or beyond the table).
inline SectionRecord *sect_at(int index) {
  return index < 1 ? nullptr : reinterpret_cast<SectionRecord *>(i3e_section_at(index));
}

// One walker of a flow walker set: a section and its current item.
struct SectionWalker {
  int16_t section;  // section index
  SectionRecord
      *record;      // the section's record (looked up once: the flow asks for it on every item)
  ItemEntry *item;  // current item
  int32_t key;      // running line of the current item
  uint32_t filed;   // when it was last filed among the waiting walkers (a running count)
};

// A flow walker set: the current walker and the others, waiting in key order. The waiting
// walkers form a binary heap: lowest key first and, among equal keys, the one filed last.
struct SectionFlow {
  SectionWalker *current;  // walker whose item was handed out last, or null
  SectionWalker **waiting;  // the heap
  int32_t count;            // waiting walkers
  int32_t capacity;         // room in waiting
  uint32_t filings;         // walkers filed so far
  SectionWalker *first;    // the waiting walker with the lowest key, or null (read every step)
};

// ---- Records ----

// A zeroed, reset placeholder record with index 0xFFFF (freed by sect_destroy).
SectionRecord *sect_create();
// Frees a record made by sect_create (its writer finished).
void sect_destroy(SectionRecord *placeholder);
// Starts the assembler's fields over (the library's entry kept): empty contents with a new
// writer, no flags, names or walker, id and walk location -1, every address allowed.
void sect_reset(SectionRecord *s);
// The record of index: -1 the placeholder, below 1 null, else the table's record.
SectionRecord *sect_by_index(int16_t index);
// Nonzero when a section has been activated.
int sect_is_active(const AsmContext *ctx);
// Activates the target's default section when none is active (warning 105 or error 292).
void sect_ensure_active(AsmContext *ctx, DiagList *diag, ListingWriter *listing, int32_t line);
// Makes index current, with a line item in it when it changes.
void sect_switch(int16_t index);
// What sect_define found or did.
enum SectionDefinition : int {
  SECT_DEFINE_NOTHING = -1,          // no section could be made
  SECT_DEFINE_FOUND = 0,             // the section exists with these attributes
  SECT_DEFINE_MADE = 1,              // a new section
  SECT_DEFINE_OTHER_ATTRIBUTES = 2,  // the section exists with other attributes
};
// Defines a section from attribute letters; the index, with what happened in *status.
int16_t sect_define(const char *name, const char *letters, SectionDefinition *status,
                    DiagList *diag);
// Bytes per address unit of the section.
int sect_unit_bytes(int index, const TargetDescription *target);
// Bits per address unit of the section.
int sect_unit_bits(int index, const TargetDescription *target);
// Nonzero when the section's writer has an open alternatives group.
int sect_in_alternatives(int index);
// The section's size range; empty for null or an unbounded size.
ValueRange sect_size_range(const SectionRecord *s);
// The value expression of the IEEE-695 variable (letter, index); null for index 0 or none.
EXPR_N *sect_var_value(int16_t index, int letter);

// ---- Appending items (each first offered to the target's item hook) ----

// Appends an item of kind with its payload word to section index; the hook's nonzero answer, else 0
// or -1.
int sect_add_item(int index, int32_t line, int sub_line, int kind, uintptr_t payload);
// Appends a directive item (kind 4) with the CtlArg (owned by the item) sized at the running
// location.
int sect_add_data(int index, int32_t line, int sub_line, CtlArg *arg);

// ---- Flow walkers ----

// Opens walkers on section first and on 1 .. count-1; null when the walker pool fails.
SectionFlow *sect_flow_open(int16_t first, int count, int arg);
// sect_flow_next in every case.
int sect_flow_advance(SectionFlow *flow, int16_t *index, ItemWalker **walker, int arg);
// The next item in running-line order: 0 with its section and walker, -1 when all are exhausted.
// Inline for the usual step of an emission walk: the current section's next entry is fixed code
// and no waiting section's item comes before it, so the current walker stays current.
inline int sect_flow_next(SectionFlow *flow, int16_t *index, ItemWalker **walker, int arg) {
  SectionWalker *sw = flow != nullptr ? flow->current : nullptr;
  ItemWalker *w = sw != nullptr && sw->record != nullptr ? sw->record->walker : nullptr;
  if (w != nullptr && items_walk_at_code(w) &&
      (flow->first == nullptr || flow->first->key >= items_walk_next_line(w))) {
    sw->item = items_walk_code_step(w);
    sw->key = w->line;
    if (index) *index = sw->section;
    if (walker) *walker = w;
    return 0;
  }
  return sect_flow_advance(flow, index, walker, arg);
}
// Frees every walker and the set; -1 for null.
int sect_flow_close(SectionFlow *flow);

// ---- Directives ----

// DEFSECT: the argument list (taken over and freed) and the AT expression (taken over) or null.
void sect_defsect(List *args, EXPR_N **at);
// SECT: the argument list (freed).
void sect_activate(List *args);
// SECT ... RESET.
void sect_reset_dir();

// Section record callback after the library made entry index.
void sect_record_created(int index);
// Section record release callback of entry index.
void sect_record_freed(int index);
// Evaluates the absolute ORG addresses.
void sect_eval_orgs(DiagList *diag);
// Checks the page attributes of sections.
void sect_check_pages(AsmContext *ctx);
// Builds the group names of the sections.
void sect_build_group_names();
// Prints the section summary on stream.
void sect_print_summary(const TargetDescription *target, FILE *stream);
// Forgets the run's state (part of asm_reset).
void asm_section_reset();
