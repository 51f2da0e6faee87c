// Command line of the assembler: value-taking words, the target's option hook,
// the generic options and the letter groups of -L, -g, -O and -t, and the input
// files (one source, one locate map).
#pragma once

#include "asm_main.h"

// Parses the words after the program name; 0, or -1 when a word failed.
int asm_parse_command_line(AsmContext *ctx, int argc, char **argv);
// Parses one option word with its value word; 0 or -1.
int asm_parse_options(AsmContext *ctx, const char *word, const char *value);
// Records a word that is no option (source or locate map); 0 or -1.
int asm_input_file(AsmContext *ctx, const char *word);
// Listing letters from text (-L or $LIST); -1 when a letter was refused.
int asm_parse_list_flags(AsmContext *ctx, const char *letters, int line);
// Debug letters from text (-g or the debug control); -1 when a letter was refused.
int asm_parse_debug_flags(AsmContext *ctx, const char *letters, int line);
// Hands the listing letters and the target's listing flag to the listing writer.
void asm_apply_list_flags(AsmContext *ctx);
// Derives the HLL and local-symbols modes from the debug letters.
void asm_debug_modes(const AsmContext *ctx, int *hll, int *local);
// Stores the debug modes in the context and the symbolic-debug driver.
void asm_set_debug_modes(AsmContext *ctx);
// Switches to case-insensitive names; -1 (error 286 at line) once a symbol exists.
int asm_set_case(AsmContext *ctx, int line);
