// Symbolic-debug text library: parses the debug statements that a compiler
// hands over in SYMB texts (LINE, SOFF, TYPE, IDEN, LTIM, ALAB, GFUN, LFUN,
// EFUN, BGNB, ENDB, FILE, ENDF, TOOL, MODP, NAME) and turns them into the
// IEEE-695 debug part of the object: a types block, a module scope with
// function and block scopes, source-file blocks with line and offset records,
// and the assembler block of local symbols and sections. It runs twice per
// assembly: a counting pass that only counts bytes, and a writing pass that
// fills the space reserved in the object and checks that the size agrees.
// The characters of each text, symbol values, locations and section facts come
// from the symbolic-debug driver (asm_symbolic_debug_driver.h). One state per run.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens a pass: writing pass on out, counting pass with null; level of detail, local-symbols flag.
void sdb_begin(FILE *out, int level, int local_symbols);
// Closes the pass (names, block ends; in the writing pass copies the streams and checks the size).
void sdb_end();
// Parses one text read through sdbdrv_next_char; null when correct, else the first error text.
const char *sdb_parse();
// The module name, unless one is set already.
void sdb_set_name(const char *name);
// The text of the last TOOL statement, or null.
const char *sdb_tool_text();
// The tool number written into the assembler block.
void sdb_set_tool_number(int number);
// Byte count of the debug part as the counting pass found it.
uint32_t sdb_byte_count();
// Forgets everything kept for the run (module name, tool text, parameters, level).
void sdb_reset();

// ---- Records for the driver's own line information (byte output switched as for a statement) ----

// Records of "BGNB , 0 , 0" opening a block with the given name.
void sdb_line_block_begin(const char *name);
// Records of "ENDB".
void sdb_line_block_end();
// Records of "LINE , n".
void sdb_line_record(uint32_t line);
// Records of "FILE , name".
void sdb_line_file_begin(const char *name);
// Records of "ENDF".
void sdb_line_file_end();
