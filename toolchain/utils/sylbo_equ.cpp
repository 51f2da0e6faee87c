// Equate maker: symbol list in, equates file out.
#include "sylbo_equ.h"

#include <cctype>
#include <cerrno>
#include <new>

#include "host.h"

namespace {

// Turns a symbol list into an assembler include file in stages that run one after another.
// sylbo_main derives the output name, cuts the list into numbered pieces, parses them into
// symbols, checks the limits and then writes the equates. Writing has to wait for the whole list,
// because the column of "equ" depends on the longest name. The line number travels with a piece
// into its symbol, so that a message can point back to the list.
constexpr const char *kBanner[] = {"SYLBO (E0R88)", "Version 1.00", ""};
constexpr const char *kUsage[] = {
    "Format:",
    "  SYLBO <filename.sy>",
    "",
    "Description:",
    "  Read a .SY file for the E0R88 and create",
    "  a file defining all the equates to be used in the development.",
    "",
};

constexpr int kFailed = -1;

// Every message goes to standard output followed by two line ends.
int fail(const std::string &text) {
  // The text goes through "%s" because it can contain file names, and a percent sign in one must
  // not be read as a format.
  std::printf("%s\n\n", text.c_str());
  std::fflush(stdout);
  return kFailed;
}

// std::isspace is undefined for negative values other than EOF, so the byte is made unsigned first
// for platforms where char is signed.
bool is_white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string at_line(const SylboSymbol &symbol, const std::string &list) {
  return " in line " + std::to_string(symbol.line) + " of the input file " + list;
}

}  // namespace

// The first dot counts, not the last: "watch.v2.sy" gives "watch.EQU". Without a dot find()
// returns npos and the whole argument is kept.
bool sylbo_output_name(const std::string &argument, std::string *name) {
  *name = argument.substr(0, argument.find('.')) + ".EQU";
  return name->size() < SYLBO_OUTPUT_NAME_SIZE;
}

bool sylbo_read_pieces(FILE *list, std::vector<std::pair<std::string, long>> *pieces) {
  std::string piece;
  long line = 1;
  bool open_piece = false;
  int c;
  while ((c = host_getc_text(list)) != EOF) {
    if (c == '\n') {
      pieces->emplace_back(piece, line);
      piece.clear();
      open_piece = false;
      ++line;
      continue;
    }
    // Tested before the character is added, so a line of exactly 510 characters stays whole, while
    // one of 600 gives pieces of 510 and 90 with the same line number.
    if (piece.size() == SYLBO_PIECE_MAX) {
      pieces->emplace_back(piece, line);
      piece.clear();
    }
    piece += char(c);
    open_piece = true;
  }
  // Delivers a last line that has no line end. After a final line end nothing is pending, so no
  // extra empty piece appears.
  if (open_piece) pieces->emplace_back(piece, line);
  // EOF stands for both the end of the list and a read error; ferror() tells them apart.
  return !std::ferror(list);
}

SylboLineKind sylbo_parse_line(std::string_view piece, SylboSymbol *symbol) {
  size_t i = 0;
  while (i < piece.size() && is_white(piece[i])) ++i;
  if (i == piece.size()) return SYLBO_LINE_EMPTY;
  size_t first_end = piece.find(' ', i);
  std::string_view first =
      piece.substr(i, first_end == std::string_view::npos ? piece.npos : first_end - i);
  if (first_end == std::string_view::npos) return SYLBO_LINE_ONE_WORD;
  // The writer puts one blank between the words; more are taken as one.
  size_t name_begin = piece.find_first_not_of(' ', first_end);
  if (name_begin == std::string_view::npos) return SYLBO_LINE_ONE_WORD;
  size_t name_end = piece.find_first_of(" \n\r", name_begin);
  // Happens when blanks after the first word run straight into a line end character.
  if (name_end == name_begin) return SYLBO_LINE_ONE_WORD;
  // The word holds at least one character here, so substr(1) cannot throw. "S1F00 start" gives the
  // value "1F00" and the name "start"; a lone "S" before the name gives an empty value.
  symbol->value = std::string(first.substr(1));
  symbol->name = std::string(
      piece.substr(name_begin, name_end == piece.npos ? piece.npos : name_end - name_begin));
  return SYLBO_LINE_SYMBOL;
}

std::string sylbo_check_limits(const std::vector<SylboSymbol> &symbols, const std::string &list) {
  size_t longest = 0, shortest = SYLBO_NAME_MAX;
  for (const SylboSymbol &symbol : symbols) {
    if (symbol.name.size() > SYLBO_NAME_MAX)
      return "The name " + symbol.name.substr(0, 32) + "..." + at_line(symbol, list) +
             " is longer than " + std::to_string(SYLBO_NAME_MAX) + " characters.";
    if (symbol.value.size() > SYLBO_VALUE_MAX)
      return "The value of " + symbol.name + at_line(symbol, list) + " is longer than " +
             std::to_string(SYLBO_VALUE_MAX) + " characters.";
    if (symbol.name.size() > longest) longest = symbol.name.size();
    if (symbol.name.size() < shortest) shortest = symbol.name.size();
  }
  // The shortest name gets the longest filler: the length difference plus three for "equ". Lengths
  // 1 and 253 give 255 and pass, 1 and 254 give 256 and fail. With no symbols the unsigned
  // subtraction would wrap, hence the test for an empty list.
  if (!symbols.empty() && longest - shortest + 3 > SYLBO_FILLER_MAX)
    return "The names of the input file " + list + " differ in length by more than " +
           std::to_string(SYLBO_FILLER_MAX - 3) + " characters.";
  return {};
}

std::string sylbo_equate_line(const SylboSymbol &symbol, size_t longest) {
  // longest must be at least this name's length, or the unsigned difference wraps. With longest 5,
  // "ab" gets three filling blanks and "equ" starts in column 7, as it does for a five-letter
  // name.
  std::string filler(longest - symbol.name.size(), ' ');
  filler += "equ";
  return symbol.name + " " + filler + " " + symbol.value + "H\r\n";
}

void sylbo_banner(FILE *err) {
  for (const char *line : kBanner) std::fprintf(err, "%s\n", line);
}

void sylbo_usage(FILE *out) {
  for (const char *line : kUsage) std::fprintf(out, "%s\n", line);
}

int sylbo_main(int argc, char **argv) try {
  sylbo_banner(stderr);
  if (argc != 2) {
    sylbo_usage(stdout);
    return kFailed;
  }
  const std::string list = argv[1];
  std::string output;
  if (!sylbo_output_name(list, &output))
    return fail("The name of the output file for " + list.substr(0, 64) + "... is longer than " +
                std::to_string(SYLBO_OUTPUT_NAME_SIZE - 1) + " characters.");

  HostFile in(host_open_read(list.c_str()));
  if (!in) return fail("Unable to open the input file " + list + " for reading.");
  // Creating the output would empty the list itself (as common.equ does for
  // common.EQU when names match without regard to case).
  if (host_same_file(list.c_str(), output.c_str()))
    return fail("The output file " + output + " is the input file " + list + ".");
  // Binary mode keeps the CR LF of the equate lines as written; text mode on Windows would add a
  // second CR.
  HostFile out(host_fopen(output.c_str(), "wb"));
  if (!out) return fail("Unable to open the output file " + output + " for writing.");

  std::vector<std::pair<std::string, long>> pieces;
  if (!sylbo_read_pieces(in.get(), &pieces))
    return fail("Unable to read the input file " + list + ".");
  std::vector<SylboSymbol> symbols;
  size_t longest = 0;
  for (const auto &[piece, line] : pieces) {
    SylboSymbol symbol;
    symbol.line = line;
    SylboLineKind kind = sylbo_parse_line(piece, &symbol);
    if (kind == SYLBO_LINE_EMPTY) continue;
    if (kind == SYLBO_LINE_ONE_WORD)
      return fail("Line " + std::to_string(line) + " of the input file " + list +
                  " holds no symbol name.");
    if (symbol.name.size() > longest) longest = symbol.name.size();
    symbols.push_back(std::move(symbol));
  }
  std::string message = sylbo_check_limits(symbols, list);
  if (!message.empty()) return fail(message);

  bool written = true;
  for (const SylboSymbol &symbol : symbols) {
    std::string text = sylbo_equate_line(symbol, longest);
    if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) written = false;
  }
  // fclose() writes out what is still buffered, so a full disk may show up just here. release()
  // gives up ownership first, so the file is not closed twice.
  if (std::fclose(out.release()) != 0) written = false;
  if (!written) {
    // A cut equates file would give the parts that include it wrong values.
    host_remove(output.c_str());
    return fail("Unable to write the output file " + output + ".");
  }
  return 0;
} catch (const std::bad_alloc &) {
  // Reached from anywhere in the function body, whose locals are already destroyed by then.
  return fail("Unable to allocate memory for the buffer.");
}
