// Assembler driver: the run state AsmContext of one assembly, the global
// pointer through which every module reaches it, and the entry asm_main that
// installs the library callbacks, parses the command line, runs the passes in
// their fixed order and returns the exit status (0, 1, or 2 after a fatal error).
#pragma once

#include <cstdint>
#include <cstdio>

#include "asm_file.h"    // LineMap (embedded)
#include "asm_target.h"  // TargetDescription

struct StrBuf;
struct List;
struct Scanner;
struct MacroState;
struct CppState;
struct DiagList;
struct ListingWriter;
struct SdbDriver;
struct HashTable;
using CG_GRAPH = HashTable;  // call graph of the IEEE-695 library
struct SectionRecord;

// ---- Bits of AsmContext::general ----
constexpr uint32_t ASM_GEN_VERBOSE = 1u << 0;           // -v
constexpr uint32_t ASM_GEN_CASE_SENSITIVE = 1u << 1;    // set at start, cleared by -c
constexpr uint32_t ASM_GEN_CASE_GIVEN = 1u << 2;        // -c given
constexpr uint32_t ASM_GEN_SUMMARY_CONSOLE = 1u << 3;   // -t c
constexpr uint32_t ASM_GEN_SUMMARY_LIST = 1u << 4;      // -t l
constexpr uint32_t ASM_GEN_NO_WARNINGS = 3u << 5;       // -w (two bits)
constexpr uint32_t ASM_GEN_WARN_PIPE_ERRORS = 1u << 7;  // -wr
constexpr uint32_t ASM_GEN_WARN_FLUSHES = 1u << 8;      // -wf
constexpr uint32_t ASM_GEN_REMOVE_ON_ERROR = 1u << 9;   // -e
constexpr uint32_t ASM_GEN_ERROR_FILE = 1u << 10;       // -err
constexpr uint32_t ASM_GEN_GLOBAL_DEFAULT = 1u << 11;   // -ig
constexpr uint32_t ASM_GEN_SCOPE_CHOSEN = 1u << 12;     // -il or -ig

// ---- Bits of AsmContext::listing_opts ----
// Bit (letter - 'a') for each listing letter a..z: set hides that kind of line.
constexpr uint64_t asm_list_letter(char c) { return 1ull << (c - 'a'); }
constexpr uint64_t ASM_LST_L_GIVEN = 1ull << 32;        // -L given
constexpr uint64_t ASM_LST_MAP = 1ull << 33;            // a map file was given (absolute listing)
constexpr uint64_t ASM_LST_TARGET_GROUPS = 1ull << 34;  // the target's listing_flags bit 0
constexpr uint64_t ASM_LST_O_GIVEN = 1ull << 35;        // any -O given
constexpr uint64_t ASM_LST_O_H_GIVEN = 1ull << 36;      // -Oh or -OH given
constexpr uint64_t ASM_LST_O_HARDWARE = 1ull << 37;     // h: hardware instructions only
constexpr uint64_t ASM_LST_O_JUMPS = 1ull << 38;        // j: jump and branch optimisation
constexpr uint64_t ASM_LST_O_PIPELINE = 1ull << 39;     // p: pipeline simulation

// ---- Bits of AsmContext::check_flags ----
constexpr uint32_t ASM_CHK_GENERATED = 1u << 0;     // -generated
constexpr uint32_t ASM_CHK_OBJECT = 1u << 1;        // object file wanted
constexpr uint32_t ASM_CHK_OUTPUT_GIVEN = 1u << 2;  // output name given by -o

// ---- Bits of AsmContext::debug_opts (the -g letters) ----
constexpr uint32_t ASM_DBG_A = 1u << 0;  // assembler source line information
constexpr uint32_t ASM_DBG_H = 1u << 1;  // pass HLL information
constexpr uint32_t ASM_DBG_L = 1u << 2;  // local symbols
constexpr uint32_t ASM_DBG_S = 1u << 3;  // always

// Preprocessor choices.
constexpr int ASM_PP_MACRO = 0;  // macro preprocessor (default)
constexpr int ASM_PP_C = 1;      // C preprocessor (-mc)
constexpr int ASM_PP_NONE = 2;   // none (-mn)

// One -D definition (data of AsmContext::definitions).
struct AsmDefinition {
  StrBuf *name;   // macro name
  StrBuf *value;  // its value ("1" when none was given)
};

// The run state of one assembly, fields in order.
struct AsmContext {
  const char *invocation;     // first command-line word
  StrBuf *tool;               // tool name (the target's tool_name, or "<unknown>")
  StrBuf *base_name;          // source name without directory and extension
  StrBuf *source_name;        // the one source file
  StrBuf *output_name;        // object file name
  StrBuf *error_name;         // error file name (-err)
  StrBuf *list_name;          // listing file name (-l)
  StrBuf *map_name;           // locate map (absolute-listing mode)
  StrBuf *include_path;       // include directories in search order
  FILE *object_file;          // open object file during emission, else null
  uint32_t general;           // ASM_GEN_* bits
  int list_level;             // 1 after -l; counted by $LIST
  uint64_t listing_opts;      // ASM_LST_* bits and the listing letters
  uint32_t asm_flags;         // assembler flags; bit 4 goes to the scanner
  uint32_t check_flags;       // ASM_CHK_* bits
  uint32_t pp_chosen;         // bit 0: -m was given
  int preprocessor;           // ASM_PP_*
  int radix;                  // default radix of numbers
  uint32_t debug_opts;        // ASM_DBG_* bits
  int hll_mode;               // 0 none, 1 HLL, 2 assembler lines, 3 always
  int local_mode;             // 0 none, 1 local symbols, 2 always
  uint32_t debug_flags;       // bit 0: -g was given
  List *definitions;          // AsmDefinition* in command-line order
  List *pre_includes;         // StrBuf* file names of -C in command-line order
  StrBuf *scratch1;           // shared text buffer of directive handlers (80 bytes)
  StrBuf *scratch2;           // second shared text buffer (80 bytes)
  int generated_names;        // counter of generated names
  int last_syntax_line;       // running line of the last syntax message
  Scanner *scanner;           // current scanner
  Scanner *second_scanner;    // secondary scanner of the source pass
  Scanner *source_scanner;    // scanner of the source file
  LineMap line_map;           // running lines to file and line
  MacroState *macro;          // macro preprocessor state or null
  CppState *cpp;              // C preprocessor state or null
  DiagList *diag;             // diagnostics
  ListingWriter *listing;     // listing writer
  SdbDriver *sdb;             // symbolic-debug driver
  CG_GRAPH *call_graph;       // call graph
  SectionRecord *section;     // current section record
  uint16_t section_index;     // index of the current section
  int symbols_created;        // symbol records created; while not 0, -c is refused
  int end_seen;               // set by END
  int postparse_wanted;       // set by the instruction matcher
  TargetDescription *target;  // the record handed to asm_main
};

// The run state, set at start-up and kept for the whole run.
extern AsmContext *asm_ctx;

// ---- Driver ----

// Assembles per the command line with the given target; 0 without errors, else 1.
int asm_main(TargetDescription *target, int argc, char **argv);
// Fills the target's defaults and the context.
void asm_init_context(AsmContext *ctx, TargetDescription *target, const char *invocation);
// Frees the names, buffers, lists, listing writer and call graph of the context.
void asm_free_context(AsmContext *ctx);
// Prints the usage line (target text or the generic one) with the tool name.
void asm_usage(const char *tool, const char *usage, FILE *stream);
// Prints the usage line, then the target's option summary.
void asm_option_summary(const char *tool, const char *usage, const char *summary, FILE *stream);
// Leaves the program with status (once; a nested call returns at once).
[[noreturn]] void asm_fatal_exit(int status);
// Test seam: after a run that ended in any way (asm_main's return, or a fatal
// end through host_exit's seam), closes what the run left open, frees its
// memory and gives every module of the engine its state of a fresh process.
void asm_reset();
// The pass driver.
int asm_run_passes(AsmContext *ctx);
// Reports fatal message number through the context's DiagList and exits with 2.
[[noreturn]] void asm_fatal_callback(int number);
// Defines a predefined symbol with a string value (text) or a number.
void asm_predefine(AsmContext *ctx, const char *name, const char *text, long number);
// Remembers the object file being written, so a fatal end or interrupt removes it (null: none).
void asm_set_object_in_progress(const char *name);
// Failure callback of temporary files: fatal 403 with the kind " temporary".
void asm_temp_failed(const char *name);

// ---- Command line (asm_options.cpp) ----
