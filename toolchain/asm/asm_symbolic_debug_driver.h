// Symbolic-debug driver: keeps the SYMB texts of the source, decides whether
// the object gets the compiler's high-level debug information or the
// assembler's own source-line information, walks the items of all sections to
// give every text or line its address, and drives the symbolic-debug text
// library (asm_symbolic_debug.h) through its counting pass (after optimisation) and its
// writing pass (during emission). It also answers the library's questions:
// the characters of the text, the current location, symbol values, section
// sizes and kinds, and fatal errors.
#pragma once

#include <cstdint>
#include <cstdio>

struct AsmContext;
struct EXPR_N;
struct LineMap;
struct MUFOM;
struct SdbDriver;
struct StrBuf;

// A kept SYMB text: the payload record of a debug item, owned by the item.
struct SymbolicDebugText {
  StrBuf *text;      // the debug text
  EXPR_N *location;  // its location once known, or null
};

// The driver record of one assembly.
struct SdbDriver {
  int32_t mode;        // 0 none, 1 SYMB texts, 2 assembler lines, 3 automatic
  int32_t local;       // local symbols: 0 off, 1 on, 2 automatic
  int16_t section;     // section of the open line-information block
  int32_t last_line;   // file line of the last line record written
  LineMap *map;        // running lines to files and lines
  int32_t kept;        // SYMB texts kept
  int32_t first_line;  // set: the next line record is its block's first
};

// Keeps a SYMB text in pair (modes 1 and 3): 0, or -1 when texts are not kept.
int sdbdrv_add_symb(SdbDriver *sdb, SymbolicDebugText *pair, const char *text);
// Frees the parts of a kept text (the pair itself stays with its holder).
void sdbdrv_free_text(SymbolicDebugText *pair);
// Writing pass on the object (or none): reset, then the library's writing pass.
void sdbdrv_begin_writing(SdbDriver *sdb, FILE *object);
// Ends the writing pass (closes the open line block first).
void sdbdrv_end_writing(SdbDriver *sdb);
// The tool text of the last TOOL statement, or null.
const char *sdbdrv_tool_text();

// ---- Services for the library ----

// The next character of the text being parsed; 0 at its end.
int sdbdrv_next_char();
// Fatal error 411 with the text.
[[noreturn]] void sdbdrv_fatal(const char *text);
// Pushes a copy of the current location expression (the number -1 without one).
void sdbdrv_push_location();
// Pushes the value of a symbol: 0 (nothing pushed) for an N variable without value, else 1.
int sdbdrv_push_symbol_value(MUFOM *record);
// Size and kind (1 code, 2 data, 3 read-only data) of a section; 1, or 0 when there is none.
int sdbdrv_section_info(int section, uint32_t *size, int *kind);

// ---- Test seams ----

// Makes text and location current, as the walk does, and lets the library parse the text.
const char *sdbdrv_parse_text(const char *text, EXPR_N *location);
// The identifier made from a section name for its line-information block.
void sdbdrv_block_name(const char *section_name, int32_t line, StrBuf *out);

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
// Forgets the run's state (part of asm_reset).
void asm_symbolic_debug_driver_reset();
