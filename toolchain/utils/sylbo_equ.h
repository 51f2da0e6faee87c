// The equate maker sylbo: reads a symbol list (one "<prefix><value> <name>"
// line per located symbol) and writes an assembler include file that defines
// every symbol as an equate, "equ" in one column, lines ending in CR LF.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Limits of the symbol list and the equates file.
inline constexpr size_t SYLBO_PIECE_MAX = 510;          // a longer line is read as several
inline constexpr size_t SYLBO_NAME_MAX = 255;           // characters of a name
inline constexpr size_t SYLBO_VALUE_MAX = 254;          // characters of a value, without prefix
inline constexpr size_t SYLBO_FILLER_MAX = 255;         // filling blanks and "equ"
inline constexpr size_t SYLBO_OUTPUT_NAME_SIZE = 1024;  // bytes of the output name with its end

// One line of the symbol list.
struct SylboSymbol {
  std::string value;  // first word without its prefix character
  std::string name;   // second word
  long line = 0;      // line number in the list, from 1
};

// What a line of the symbol list holds.
enum SylboLineKind {
  SYLBO_LINE_SYMBOL,    // a value word and a name
  SYLBO_LINE_EMPTY,     // nothing but white space
  SYLBO_LINE_ONE_WORD,  // a first word and no name
};

// Name of the equates file: the argument up to its first "." followed by
// ".EQU"; false when it does not fit in SYLBO_OUTPUT_NAME_SIZE bytes.
bool sylbo_output_name(const std::string &argument, std::string *name);
// Reads the list as pieces of at most SYLBO_PIECE_MAX characters (CR LF, LF
// and CR end a line), each with its line number; false on a read error.
bool sylbo_read_pieces(FILE *list, std::vector<std::pair<std::string, long>> *pieces);
// Splits one piece: leading white space skipped, the first word up to the
// first blank (its first character dropped), the name up to the next blank,
// line feed or carriage return.
SylboLineKind sylbo_parse_line(std::string_view piece, SylboSymbol *symbol);
// Checks the limits of every symbol; an empty text, or the message for the first breach.
std::string sylbo_check_limits(const std::vector<SylboSymbol> &symbols, const std::string &list);
// One line of the equates file (with its CR LF); longest is the longest name's length.
std::string sylbo_equate_line(const SylboSymbol &symbol, size_t longest);
// Prints the banner on err and the usage text on out.
void sylbo_banner(FILE *err);
void sylbo_usage(FILE *out);
// The whole run: 0 when the equates file is complete, -1 after the usage or an error.
int sylbo_main(int argc, char **argv);
