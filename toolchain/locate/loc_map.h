// The locate map (-M): what every process, cluster, section and symbol
// became. Its layout is an interface: the assembler's absolute listing and
// the outside symbol tool read it.
#pragma once

#include <cstdint>
#include <string>

struct EXPR_N;

// The process table and the map per cluster, written when placement is done.
void loc_write_map_clusters();
// The address field: "0x", the low `width` bytes in hexadecimal, then
// ".%-3x" with the sub-unit part or four blanks when it is 0.
std::string loc_map_address(uint64_t value, int width, uint32_t subunit, bool with_subunit);
// The name field from a start column: padded to 15 columns and a tab, or a
// line feed and blanks up to the start column plus 16 for a long name.
std::string loc_map_name_field(const char *name, int column);
// The address width of the map in bytes (from the objects' address characteristics).
int loc_map_address_width();
