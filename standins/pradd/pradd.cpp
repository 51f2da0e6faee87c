// pradd stand-in: reads the "Symbols:" parts of a locate map and writes the
// symbol list that the equate maker reads: one "x<value> <name>" line per
// symbol, the first occurrence of each name, in the order of the map. The
// value is the map's hexadecimal address in upper case, with a "0" before a
// leading letter digit, so that "<value>H" reads as a number. Unresolved
// symbols are left out. A map that cannot be read or is not a locate map
// gives one line on standard error, status 1 and no list.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace {

constexpr const char *kName = "pradd";
constexpr std::string_view kSymbols = "Symbols:";
constexpr std::string_view kSections = "Sections:";
constexpr std::string_view kArrow = " - 0x";

struct Symbol {
  std::string value;
  std::string name;
};

int refuse(const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", kName, text.c_str());
  return 1;
}

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

bool only_blanks(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The list's name: the map's name with its extension (after the last
// separator) replaced by ".sy".
std::string list_name(const std::string &map) {
  size_t base = host_base_offset(map);
  size_t dot = map.rfind('.');
  if (dot == std::string::npos || dot < base) return map + ".sy";
  return map.substr(0, dot) + ".sy";
}

// Reads the left cell of a symbol line: blanks, the name, " - 0x", the digits
// and the kind suffix (cut short when the right cell follows close). False
// when the line is no symbol line; *resolved tells whether it is kept.
bool read_left_cell(std::string_view line, Symbol *symbol, bool *resolved) {
  size_t begin = line.find_first_not_of(' ');
  if (begin == std::string_view::npos) return false;
  size_t end = line.find(' ', begin);
  if (end == std::string_view::npos || !starts_with(line.substr(end), kArrow)) return false;
  size_t digits = end + kArrow.size();
  size_t stop = digits;
  while (stop < line.size() && is_hex(line[stop])) ++stop;
  if (stop == digits) return false;
  symbol->name = std::string(line.substr(begin, end - begin));
  symbol->value.clear();
  for (size_t i = digits; i < stop; ++i) {
    char c = line[i];
    symbol->value += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
  }
  if (symbol->value[0] >= 'A') symbol->value.insert(0, "0");
  *resolved = !starts_with(line.substr(stop), " U");
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return refuse("usage: pradd <locate map>");
  const std::string map = argv[1];
  HostFile in(host_open_read(map.c_str()));
  if (!in) return refuse("cannot read \"" + map + "\": " + std::strerror(errno));
  std::vector<std::string> lines;
  for (std::string line; host_read_line(in.get(), line);) lines.push_back(line);
  if (std::ferror(in.get())) return refuse("cannot read \"" + map + "\": read error");

  std::vector<Symbol> symbols;
  std::set<std::string> seen;
  int parts = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!starts_with(lines[i], kSymbols)) continue;
    ++parts;
    // "Symbols:" alone is followed by "\tNone": the module has no symbols.
    if (only_blanks(std::string_view(lines[i]).substr(kSymbols.size()))) continue;
    // Skip the two heading lines: titles and their underlines.
    size_t j = i + 3;
    for (; j < lines.size(); ++j) {
      const std::string &line = lines[j];
      if (only_blanks(line) || starts_with(line, kSymbols) || starts_with(line, kSections)) break;
      Symbol symbol;
      bool resolved = false;
      if (!read_left_cell(line, &symbol, &resolved))
        return refuse("\"" + map + "\", line " + std::to_string(j + 1) +
                      ": not a symbol line of a locate map");
      if (resolved && seen.insert(symbol.name).second) symbols.push_back(symbol);
    }
    i = j - 1;
  }
  if (parts == 0) return refuse("\"" + map + "\" is no locate map: it has no \"Symbols:\" part");

  const std::string list = list_name(map);
  HostFile out(host_fopen(list.c_str(), "wb"));
  if (!out) return refuse("cannot create \"" + list + "\": " + std::strerror(errno));
  bool written = true;
  for (const Symbol &symbol : symbols)
    if (std::fprintf(out.get(), "x%s %s\n", symbol.value.c_str(), symbol.name.c_str()) < 0)
      written = false;
  if (std::fclose(out.release()) != 0) written = false;
  if (!written) {
    host_remove(list.c_str());
    return refuse("cannot write \"" + list + "\"");
  }
  return 0;
}
