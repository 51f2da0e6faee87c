// The locate map (-M): what every process, cluster, section and symbol
// became. The assembler's absolute-listing mode and the symbol tool read
// its "Symbols:" and "Sections:" parts, so every heading, column and number
// form here is part of their interface.
//
// The map is written at two moments: once placement is done, the process table
// and the map per cluster (loc_write_map_clusters); in pass 2, for each input,
// its load module's map and symbols at the end of its externals and its
// sections after the module has been read.
#pragma once

#include <cstdint>
#include <string>

struct EXPR_N;
struct EelChip;
struct LocInput;
struct LocSection;
struct MUFOM;

// The process table and the map per cluster, written when placement is done.
void loc_write_map_clusters();
// Width of the map's lines: -M<n> sets it when n is larger than the width.
void loc_map_width(long n);

// ---- Fields shared by the map's parts ----

// The address field: "0x", the low `width` bytes in hexadecimal, then
// ".%-3x" with the sub-unit part or four blanks when it is 0.
std::string loc_map_address(uint64_t value, int width, uint32_t subunit, bool with_subunit);
// The name field from a start column: padded to 15 columns and a tab, or a
// line feed and blanks up to the start column plus 16 for a long name.
std::string loc_map_name_field(const char *name, int column);
// The address width of the map in bytes (from the objects' address characteristics).
int loc_map_address_width();
// The name a section line shows: "nameless" for none or one that starts with
// a blank, a ROM copy's in brackets.
std::string loc_map_section_name(const LocSection *section);
// The physical address of a section's copy for a process: its position plus
// the start of its cluster's memory, translated to the chip level and made an
// offset inside the chip that holds it; the chip is returned in *chip (or
// nullptr when the memory has none). False when the section has no rule.
bool loc_map_physical(const LocSection *section, uint32_t process, uint64_t *address,
                      EelChip **chip);

// ---- The parts of each input (pass 2) ----

// The load-module map of one input; the first call of the run writes the
// part's heading "M A P   p e r   L O A D _ M O D" before it.
void loc_write_map_load_module(LocInput *input);
// Collects one symbol (a variable record with its amode and MAU in the
// attribute value, its flags and value) for the module's "Symbols:" part.
void loc_map_add_symbol(MUFOM *symbol);
// Prints the collected symbols, per space, and drops them.
void loc_write_map_symbols();
// The "Sections:" part of the current input: the named section items of its
// assembler-module scopes in the debug tree.
void loc_write_map_sections();
// Forgets what the map has written and collected (a new run; tests).
void loc_map_reset();
