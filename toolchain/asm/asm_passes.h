// The passes of one assembly and the start-up services that the driver calls,
// declared in one place. Each pass lives in the module that owns it.
#pragma once

#include <cstdio>

struct AsmContext;
struct DiagList;
struct LineMap;
struct StrBuf;
struct TargetDescription;
struct ListingWriter;
struct SdbDriver;

// ---- Start-up services ----

// Creates the pools of packed encodings and instruction images.
void insn_pools_init();
// Installs the assembler's expression kinds into the library (user nodes).
void expr_install_callbacks();
// Section record callback after the library made entry index.
void sect_record_created(int index);
// Section record release callback of entry index.
void sect_record_freed(int index);

// ---- Passes, in the order the driver runs them ----

// Source pass: preprocessors, scanners, statement parser; 0.
int parse_source(AsmContext *ctx);
// Post-parse pass over the encoding alternatives.
void insn_presolve_alternatives(AsmContext *ctx);
// Span optimisation of jumps and branches.
void optimize_sections(AsmContext *ctx);
// Pipeline pass (nothing for a target without a pipeline description).
void pipeline_optimize(AsmContext *ctx);
// Scope resolution of labels with the global-default flag.
void resolve_scopes(int global_default, DiagList *diag);
// Evaluates the absolute ORG addresses.
void sect_eval_orgs(DiagList *diag);
// Checks the page attributes of sections.
void sect_check_pages(AsmContext *ctx);
// Builds the group names of the sections.
void sect_build_group_names();
// Prints the section summary on stream.
void sect_print_summary(const TargetDescription *target, FILE *stream);
// Reads the locate map for the module base name; 0, or -1 with the message text in result.
int map_read(const char *map_name, const char *base_name, DiagList *diag, StrBuf *result);
// Emission pass: object (or none, then only the listing is fed) from the first section index;
// -1 when the object library refused a record (the object is unusable), else 0.
int emit_sections(AsmContext *ctx, FILE *object, int first_section);

// SET directive: defines or redefines name with the value (taken over).
struct EXPR_N;
void dir_set(StrBuf *name, EXPR_N **value);
// E0R88 item hook (target field 74): page loads before far jumps and calls; -1 took the item.
int e0r88_item_hook(AsmContext *ctx, int section, int kind, void *payload);
// E0R88 page check (function 436): 0 done, 2 not yet possible.
int e0r88_page_check(EXPR_N *node);
// E0R88 hook at the start of the optimising pass (target field 75): does nothing.
void e0r88_optimize_hook(AsmContext *ctx);

// ---- Symbolic-debug driver ----

// New driver over the line map.
SdbDriver *sdbdrv_create(LineMap *map);
// Frees the driver.
void sdbdrv_destroy(SdbDriver *sdb);
// Stores the HLL and local-symbols modes.
void sdbdrv_set_modes(SdbDriver *sdb, int hll_mode, int local_mode);
// Counting pass with the two modes.
void sdbdrv_begin(SdbDriver *sdb, int hll_mode, int local_mode);
// Hands the source name to the library as the module name.
void sdbdrv_set_source(StrBuf *name);
// The walk over the sections.
void sdbdrv_run(AsmContext *ctx);
// Ends the counting pass.
void sdbdrv_end(SdbDriver *sdb);

// ---- Listing writer ----

// New writer (one per assembly, whether or not a listing is made).
ListingWriter *listing_create(const TargetDescription *target, DiagList *diag, LineMap *map);
// Closes and frees the writer, removing its temporary record file.
void listing_destroy(ListingWriter *lw);
// Activates the writer for list file name.
void listing_open(ListingWriter *lw, StrBuf *name);
// Writes the list file and deactivates the writer.
void listing_close(ListingWriter *lw);
// Section summary in the listing on or off.
void listing_set_summary(ListingWriter *lw, int on);
// Code column broken into groups on or off.
void listing_set_split_code(ListingWriter *lw, int on);
// Setters of the listing letters (on hides that kind of line).
void listing_hide_equates(ListingWriter *lw, int on);             // q
void listing_hide_equate_values(ListingWriter *lw, int on);       // v
void listing_hide_symb(ListingWriter *lw, int on);                // s
void listing_hide_section_dirs(ListingWriter *lw, int on);        // d
void listing_hide_symbol_dirs(ListingWriter *lw, int on);         // e
void listing_hide_cpp_lines(ListingWriter *lw, int on);           // l
void listing_hide_empty_lines(ListingWriter *lw, int on);         // n
void listing_hide_controls(ListingWriter *lw, int on);            // c
void listing_hide_conditionals(ListingWriter *lw, int on);        // p
void listing_hide_macro_expansions(ListingWriter *lw, int on);    // x
void listing_hide_macro_defs(ListingWriter *lw, int on);          // m
void listing_hide_letter_u(ListingWriter *lw, int on);            // u
void listing_hide_generic_expansion(ListingWriter *lw, int on);   // g
void listing_hide_generic_instruction(ListingWriter *lw, int on); // i
void listing_hide_wrapped(ListingWriter *lw, int on);             // w
void listing_hide_cycles(ListingWriter *lw, int on);              // y
