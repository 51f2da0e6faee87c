// Assembler symbols: the IEEE-695 variable record enlarged by the assembler's
// own fields (flags, lines, section, value expression, address ranges), its
// creation and release hooks, the operations on symbols that the passes share
// (look-up, W variables, label values, memory types, alignments, stub symbols
// of jumps and calls out of a section), the pool of interned texts and the
// assembler's file-name helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "asm_range.h"
#include "i3e_var.h"

struct DiagList;
struct EXPR_N;
struct StrBuf;

// Symbol flags (SymbolRecord::sflags).
constexpr uint32_t SYM_EVALUATING = 0x1;     // value being evaluated (recursion guard)
constexpr uint32_t SYM_PREDEFINED = 0x2;     // predefined or alias
constexpr uint32_t SYM_CODE = 0x4;           // code symbol
constexpr uint32_t SYM_DATA = 0x8;           // data symbol
constexpr uint32_t SYM_EXTERN = 0x10;        // EXTERN, or made external
constexpr uint32_t SYM_GLOBAL = 0x20;        // GLOBAL
constexpr uint32_t SYM_LOCAL = 0x40;         // LOCAL, or a local label
constexpr uint32_t SYM_DEFINED = 0x80;       // defined as a label
constexpr uint32_t SYM_REFERENCED = 0x100;   // referenced
constexpr uint32_t SYM_VALUE = 0x200;        // value defined (EQU, SET)
constexpr uint32_t SYM_SET = 0x400;          // SET symbol
constexpr uint32_t SYM_SECOND_DEF = 0x800;   // second definition reported
constexpr uint32_t SYM_SCOPE_CONF = 0x1000;  // scope conflict reported
constexpr uint32_t SYM_GENERATED = 0x2000;   // made by a generic instruction
constexpr uint32_t SYM_BOUND = 0x4000;       // bound to a section (stub, or its section asks)

// Library flags of the record (MUFOM flags) that the assembler sets.
constexpr uint16_t SYM_LIB_MEM_UNKNOWN = 0x10;  // memory of the symbol unknown
constexpr uint16_t SYM_LIB_LOCAL = 0x20;        // local name

// One assembler symbol: the library's record, then the assembler's fields. A run
// keeps one record per name to its end, so the fields are laid out without holes
// (the 16-bit section number beside its padding, the pointers and ranges last). Fields
// that few symbols use (a stub's target and section, the addresses an external may take)
// live in a side table reached through the sym_* accessors below.
struct SymbolRecord {
  MUFOM m;                  // the library's fields (name, index, kind, flags ...)
  uint32_t sflags;          // SYM_* bits
  int section_id;           // id of the defining section, -1 when none
  uint16_t section;         // index of the section the label lies in
  uint16_t spare;           // 0
  uint32_t align_wanted;    // power of two asked for the label
  uint32_t align_given;     // alignment that the label's place already has
  int ref_line;             // running line of the first reference
  int def_line;             // running line of the definition
  int scope_line;           // running line of the first GLOBAL, LOCAL or EXTERN
  int offset;               // offset of the label once fixed; -1: no label
  int stamp;                // relaxation stamp at which the location was taken
  EXPR_N *value;            // value expression, owned
  ValueRange location;      // possible locations of a label not yet fixed; full at start
};
static_assert(sizeof(SymbolRecord) == sizeof(MUFOM) + 56, "a symbol record has no holes");

// The symbol record of a library record.
inline SymbolRecord *sym_of(MUFOM *m) { return reinterpret_cast<SymbolRecord *>(m); }

// ---- Creation and release (hooks installed through i3e_init) ----

// Starts every assembler field of a new record over (the library's fields kept); counts the
// created symbols.
void sym_init(MUFOM *record);
// Frees the value expression.
void sym_free_parts(MUFOM *record);
// sym_free_parts, then drops the record's reference.
void sym_release(SymbolRecord *sym);

// ---- Look-up and walking ----

// The record filed under (letter, index), or null (negative indexes give null).
SymbolRecord *sym_lookup(int letter, int32_t index);
// Calls fn(record, arg) on every record of the letter, in index order.
void sym_walk_letter(int letter, void (*fn)(SymbolRecord *sym, void *arg), void *arg);
// Gives the record a new name; fatal 410 when another record carries it.
void sym_rename(SymbolRecord *sym, const char *name);

// ---- W variables ----

// Files the record under the next W index; -1 when it already is a W variable.
int32_t sym_make_w_variable(SymbolRecord *sym);

// ---- Values ----

// 1 when the label's value is R<section> + k with k other than address (a value
// taken before its place settled), else 0.
int sym_value_misplaced(const SymbolRecord *sym, int32_t address);
// Gives the labels of a section (0: all) without a value the value R<section> + offset.
void sym_set_label_values(int section);
// The labels of sections 1 to count - 1, gathered by one walk over the symbols in the
// order sym_set_label_values visits them, for a caller that gives the sections their
// values one by one: a walk over every symbol per section would grow with the product.
struct GatheredLabels {
  std::vector<std::vector<SymbolRecord *>> given;      // labels that take a value
  std::vector<std::vector<SymbolRecord *>> refreshed;  // unresolved ones: stale values only
};
void sym_gather_labels(GatheredLabels *g, int count);
// What sym_set_label_values(section) does, over the labels gathered for the section.
void sym_set_gathered_label_values(const GatheredLabels &g, int section);
// Gives the label the value R<section> + its offset (R<section> alone at offset 0); a
// value that is that tree already is kept.
void sym_set_label_value(SymbolRecord *sym, int section);
// The possible addresses of a label (empty without a section).
ValueRange sym_address_range(const SymbolRecord *sym);
// 1 while the symbol's value is being evaluated.
int sym_is_evaluating(const SymbolRecord *sym);
// Sets or clears the evaluation guard.
void sym_set_evaluating(SymbolRecord *sym, int on);
// Pushes the definition line of a defined label with a value on the message
// position stack; 1 when it pushed.
int sym_push_def_line(const SymbolRecord *sym, DiagList *list);
// Pops what sym_push_def_line pushed.
void sym_pop_def_line(const SymbolRecord *sym, DiagList *list);

// ---- Memory ----

// Memory type into the low 4 bits, width (0: the target's unit_bits when a type is given) above.
void sym_set_memory(SymbolRecord *sym, int type, int unit_width);
// The memory of a section (type 0 without a section).
void sym_set_memory_from_section(SymbolRecord *sym, int section);
// Type 0 and the memory-unknown flag.
void sym_memory_unknown(SymbolRecord *sym);
// The memory that the symbol's value gives.
void sym_memory_from_value(SymbolRecord *sym);
// The memory type.
int sym_memory_type(const SymbolRecord *sym);

// ---- Alignment ----

// The larger of the wanted and the given alignment; 0 for no record.
uint32_t sym_alignment(const SymbolRecord *sym);
// The wanted alignment (0 for no record).
uint32_t sym_align_wanted(const SymbolRecord *sym);
// The given alignment (0 for no record).
uint32_t sym_align_given(const SymbolRecord *sym);

// ---- Fields few symbols have (kept in a side table) ----

// The addresses the symbol may take (its memory attributes); empty until set.
ValueRange sym_allowed(const SymbolRecord *sym);
// Sets the addresses the symbol may take.
void sym_set_allowed(SymbolRecord *sym, ValueRange allowed);
// Stubs: the symbol the stub stands for, or null (also for any other symbol).
SymbolRecord *sym_stub_of(const SymbolRecord *sym);
// Stubs: the index of the section the stub serves (0 for any other symbol).
int sym_stub_section(const SymbolRecord *sym);
// Stubs: records the symbol stood for (null: none) and the section served.
void sym_set_stub(SymbolRecord *sym, SymbolRecord *target, int section);

// ---- Stub symbols ----

// The target unchanged when it may be reached directly from the section, else
// an expression of the stub symbol that stands for it (the target is freed).
EXPR_N *sym_stub_target(const char *prefix, int call, EXPR_N *target, int section);

// ---- Text pool and file names ----

// The pooled copy of a text (equal texts give one pointer).
const char *text_intern(StrBuf *text);
// The pooled copy of a NUL-terminated text.
const char *text_intern_cstr(const char *text);
// Frees the pool.
void text_pool_free();
// Upper-cases in place and returns the text.
char *str_upper(char *text);
// Compares after upper-casing; the difference of the first differing pair.
int str_casecmp(const char *a, const char *b);
// Copies message into buffer unless the buffer already holds an error.
void msg_keep_first_error(StrBuf *buffer, const char *message);
// 0 when both names, made absolute, are equal; nonzero otherwise or when one is missing.
int file_compare(const char *a, const char *b);
// Smallest power of two that is at least n, and at least 2.
uint32_t pow2_at_least(uint32_t n);
// Appends a directory to a ';'-separated path.
void include_path_add(StrBuf *path, const char *directory);
// The n-th entry (from 0) of a path separated by ';' or ',' into entry; null when none.
const char *include_path_entry(const StrBuf *path, int n, StrBuf *entry);
// The directory of a file into dir: its absolute name cut before the last separator.
const char *file_directory(const char *name, StrBuf *dir);
// Finds the source (as named, or with a source extension), renames name to it
// and opens it; null when nothing is found.
FILE *source_open(StrBuf *name, const char *kind);
// Forgets the run's state (part of asm_reset).
void asm_symbol_reset();
