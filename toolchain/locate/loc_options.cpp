// The locator's command line.
#include "loc_options.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "ld_names.h"
#include "loc_describe.h"
#include "loc_files.h"
#include "loc_format.h"
#include "loc_main.h"
#include "loc_map.h"
#include "loc_msg.h"
#include "loc_state.h"
#include "qvr_startup.h"

namespace {

// Turns command words into locator settings and the list of inputs. loc_scan_arguments sorts the
// words: plain ones are filed by extension as object or description, and those starting with '-'
// go to loc_parse_options once a separate argument has been joined on. An -f argument can name an
// invocation file, whose words go through the same walk, so the two functions can recurse. All
// results land in the shared loc_settings(), and finish_words fills in defaults at the end of each
// word list. The passes later read the inputs in the order they were added.
constexpr const char kOptionSet[] = "DHMNVSdefopstvwy?";

// Letters whose argument may be the next word.
bool joins_next(char c) { return std::strchr("DSbdfow", c) != nullptr; }

// The text from the last '.' of the file part, or nullptr.
const char *extension(const char *name) {
  // Searching only the file part keeps a dot in a folder name from counting: "dir.x/file" has no
  // extension.
  const char *base = name + host_base_offset(name);
  return std::strrchr(base, '.');
}

bool ends_with(const char *text, const char *suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

void set_description(const char *name) {
  LocSettings &s = loc_settings();
  // F410 ends the run, so the pointer assigned below never replaces an earlier description.
  if (s.description) loc_message(LOC_F410_ONLY_ONE_DESCRIPTION);
  s.description = loc_strdup(name);
  ld_strlower(s.description);
}

// Lower-cases the word in place, so the caller must pass writable memory. The extension
// comparisons below are case-sensitive and rely on it.
void file_word(char *word) {
  LocSettings &s = loc_settings();
  ld_strlower(word);
  const char *ext = extension(word);
  if (!ext) {
    loc_message(LOC_F403_ILLEGAL_FILENAME_DETECTED, word);
    return;
  }
  if (std::strcmp(ext, loc_object_ext()) == 0) {
    LocInput *input = loc_add_input(word);
    // A pending mark is used up by one object: it takes the flag, and the state moves on so that
    // later objects stay unmarked.
    if (s.debug_selection == LOC_DEBUG_MARK_NEXT) {
      input->flags |= LOC_INPUT_DEBUG;
      s.debug_selection = LOC_DEBUG_MARKED_ONLY;
    }
  } else if (std::strcmp(ext, loc_description_ext()) == 0) {
    set_description(word);
  } else {
    loc_message(LOC_F403_ILLEGAL_FILENAME_DETECTED, word);
  }
}

// Decimal digits at p as an int (clamped), advancing p; false when none.
bool read_decimal(const char *&p, long &value) {
  const char *start = p;
  bool negative = false;
  // A sign without digits after it counts as no number, and p then goes back to before the sign.
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  long n = 0;
  const char *digits = p;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    // Further digits are skipped once n reaches INT_MAX / 10, so the result fits an int:
    // 9999999999 gives 999999999.
    if (n < INT_MAX / 10) n = n * 10 + (*p - '0');
    ++p;
  }
  if (p == digits) {
    p = start;
    return false;
  }
  value = negative ? -n : n;
  return true;
}

// Numbers 0 to 9 set the warning level, and larger ones switch off the warning of that number, as
// -w113 does for W113.
void warning_option(const char *letter) {
  LocSettings &s = loc_settings();
  const char *p = letter + 1;
  long n = 0;
  if (!read_decimal(p, n)) {
    loc_message(LOC_W122_ILLEGAL_OPTION_H, letter);
  } else if (n < 0) {
    s.warning_level = 8;
    loc_message(LOC_W122_ILLEGAL_OPTION_H, letter);
  } else if (n < 10) {
    // Level 8 stands for "not chosen yet", so the first level wins: after -w3, a later -w5 changes
    // nothing.
    if (s.warning_level == 8) s.warning_level = static_cast<int>(n);
  } else if (!loc_suppress_warning(static_cast<int>(n))) {
    loc_message(LOC_W122_ILLEGAL_OPTION_H, letter);
  }
}

void macro_option(const char *text) {
  std::string name = text, value = "1";
  size_t eq = name.find('=');
  // Splits at the first '=', so A=B=C defines A as "B=C", "A=" gives an empty value and plain A
  // gives "1". The value is taken before the name is cut.
  if (eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
  }
  loc_desc_define_macro(name.c_str(), value.c_str());
}

// -f: an output format while none is set up, else an invocation file.
void format_option(const char *rest) {
  LocSettings &s = loc_settings();
  // A record_bytes of 0 marks that no format has been set up. Once it is nonzero, even a digit is
  // read as a file name, so -f2 opens the file "2".
  if (std::isdigit(static_cast<unsigned char>(rest[0])) && s.record_bytes == 0) {
    const char *p = rest;
    long n = 0;
    read_decimal(p, n);
    const OutputFormat *format = n <= 4 ? loc_output_format(static_cast<int>(n)) : nullptr;
    if (format) {
      s.format = static_cast<int>(n);
      s.format_chosen = true;
      format->suboptions(rest + 1);
      return;
    }
  }
  loc_read_invocation_file(rest);
}

void open_error_file() {
  LocSettings &s = loc_settings();
  // Word lists can nest, so this may run more than once; opening again with "w" would empty the
  // file.
  if (!s.error_file_wanted || s.error_file) return;
  s.error_file_name = loc_derived_name(s.output_name, loc_error_ext());
  s.error_file = host_fopen(s.error_file_name, "w");
  if (s.error_file) {
    // The stream changes only on success, so the W101 below still goes to the previous one.
    s.message_stream = s.error_file;
  } else {
    loc_message(LOC_W101_CANNOT_CREATE_MAP, s.error_file_name);
    s.error_file_wanted = false;
  }
}

// After the last word of a command line or invocation file.
void finish_words() {
  LocSettings &s = loc_settings();
  // The order matters: the error file's name derives from the output name, so the default is
  // filled in first, and the file is opened before the V messages are issued.
  if (s.record_bytes == 0) loc_output_format(s.format)->suboptions("");
  if (!s.output_name) s.output_name = loc_strdup(s.default_output);
  open_error_file();
  loc_message(LOC_V001_OUTPUT_FORMAT, loc_output_format(s.format)->name);
  loc_message(LOC_V004_WARNING_LEVEL, s.warning_level);
  // With no debug choice made, this leaves a mark pending, which loc_load_description gives to the
  // last input.
  if (s.debug_selection == LOC_DEBUG_NONE_GIVEN) s.debug_selection = LOC_DEBUG_MARK_NEXT;
  if (s.debug_selection == LOC_DEBUG_STRIP_REQUESTED) s.debug_selection = LOC_DEBUG_STRIP_ALL;
}

}  // namespace

LocInput *loc_add_input(const char *name) {
  LocSettings &s = loc_settings();
  auto *input = static_cast<LocInput *>(std::calloc(1, sizeof(LocInput)));
  // F411 ends the run, so the null pointer is not used below.
  if (!input) loc_message(LOC_F411_OUT_OF_MEMORY);
  input->name = loc_strdup(name);
  const char *ext = extension(input->name);
  input->kind = ext && std::strcmp(ext, loc_object_ext()) == 0 ? LOC_INPUT_OBJECT
                : ext && std::strcmp(ext, ".a") == 0           ? LOC_INPUT_ARCHIVE
                                                               : LOC_INPUT_OTHER;
  // Appending at the tail keeps command-line order, which both passes follow.
  if (s.inputs_tail)
    s.inputs_tail->next = input;
  else
    s.inputs = input;
  s.inputs_tail = input;
  return input;
}

void loc_scan_arguments(int count, char **words) {
  LocSettings &s = loc_settings();
  std::vector<std::string> joined;
  for (int i = 1; i < count; ++i) {
    char *word = words[i];
    if (!word) continue;
    if (word[0] != '-') {
      file_word(word);
      continue;
    }
    std::string option = word;
    for (size_t j = 1; j < option.size(); ++j) {
      char c = option[j];
      if (joins_next(c)) {
        // The next word is joined only when the letter ends its own: "-vo out" becomes "-voout".
        // It is taken even if it starts with '-', so "-f -" reads standard input.
        if (j + 1 == option.size() && i + 1 < count && words[i + 1]) option += words[++i];
        // What follows such a letter is its argument and must not be scanned as option letters.
        break;
      }
      if (c == 'e' && option.compare(j + 1, 2, "rr") == 0) {
        j += 2;
      } else if (c == 'g') {
        if (ends_with(option.c_str() + j + 1, loc_object_ext())) break;
        s.debug_selection = LOC_DEBUG_MARK_NEXT;
      }
    }
    loc_parse_options(option.c_str() + 1);
  }
  finish_words();
}

// Letters may be grouped in one word. Cases that take the rest of the word as their argument
// return; the others go on to the next letter.
void loc_parse_options(const char *word) {
  LocSettings &s = loc_settings();
  for (const char *p = word; *p; ++p) {
    char c = *p;
    if (!std::strchr(kOptionSet, c)) {
      // The message shows the rest of the word, but only this letter is skipped: "-xv" reports
      // "xv" and still turns on verbose.
      loc_message(LOC_W122_ILLEGAL_OPTION_H, p);
      continue;
    }
    switch (c) {
      case 'H':
      case '?':
        loc_usage(stdout);
        // The case has no break and relies on loc_exit not returning.
        loc_exit();
      case 'M': {
        s.map_wanted = true;
        long n = 0;
        const char *q = p + 1;
        if (std::isdigit(static_cast<unsigned char>(*q)) && read_decimal(q, n)) {
          loc_map_width(n);
          // Steps back to the last digit because the loop advances p: in "-M200v" the next letter
          // read is v.
          p = q - 1;
        }
        break;
      }
      case 'N':
        s.external_part = true;
        break;
      case 'V':
        qvr_banner_print();
        loc_exit();
      case 'S':
        s.spaces.emplace_back(p + 1);
        return;
      case 'd':
        set_description(p + 1);
        return;
      case 'e':
        if (p[1] == 'r' && p[2] == 'r') {
          s.error_file_wanted = true;
          p += 2;
        } else if (p[1] == 'm') {
          macro_option(p + 2);
          return;
        } else {
          s.remove_after_errors = true;
        }
        break;
      case 'f':
        format_option(p + 1);
        return;
      case 'o':
        // The first name is kept; a later -o only brings W111, which shows the kept name.
        if (s.output_name)
          loc_message(LOC_W111_TWO_O_OPTIONS, s.output_name);
        else
          s.output_name = loc_strdup(p + 1);
        return;
      case 'p':
        s.proposal = true;
        break;
      case 's':
        s.debug_selection = LOC_DEBUG_STRIP_REQUESTED;
        break;
      case 't':
      case 'v':
        s.verbose = 1;
        break;
      case 'w':
        warning_option(p);
        return;
      case 'D':
        loc_message(LOC_W122_ILLEGAL_OPTION_H, p);
        return;
      default:  // 'y'
        break;
    }
  }
}

void loc_read_invocation_file(const char *name) {
  FILE *in = nullptr;
  bool from_stdin = std::strcmp(name, "-") == 0;
  if (from_stdin) {
    std::fputs("Enter command line options:          \n", stdout);
    std::fflush(stdout);
    in = stdin;
  } else {
    in = host_fopen(name, "r");
    if (!in) {
      // E207 raises the state but does not end the run, so the remaining words are still
      // processed.
      loc_message(LOC_E207_CANNOT_OPEN, name);
      return;
    }
  }
  // Words separated by white space, without quoting; any length.
  std::vector<std::string> words{loc_settings().program_name ? loc_settings().program_name
                                                             : "vorn"};
  std::string word;
  for (int c; (c = host_getc_text(in)) != EOF;) {
    if (std::isspace(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += static_cast<char>(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  // Closed before its words are walked, so nested invocation files do not hold each other open.
  // Standard input is left open.
  if (!from_stdin) std::fclose(in);
  std::vector<char *> vector;
  // Pointers are taken only after the last push_back, since growing the vector could move the
  // strings and leave them dangling. Entry 0 is the program name, which the walk skips.
  for (std::string &w : words) vector.push_back(w.data());
  loc_scan_arguments(static_cast<int>(vector.size()), vector.data());
}

void loc_usage(FILE *out) {
  LocSettings &s = loc_settings();
  std::fprintf(out, "Usage:\n       %s [option]... [file]...\n",
               s.program_name ? s.program_name : "vorn");
  std::fprintf(out, "\nSummary of options:\n");
  std::fprintf(out, "       -H or ?          display options\n");
  std::fprintf(out,
               "       -M[n]            produce a locate map file (%s) with maximum width 'n' "
               "(n > %d)\n",
               loc_map_ext(), 132);
  std::fprintf(out, "       -N               Generate external part \n");
  std::fprintf(out, "       -V               display version information\n");
  std::fprintf(out, "       -S<spc>          generate specific space\n");
  std::fprintf(out, "       -d<file>         name of descriptor file, '-' means stdin\n");
  std::fprintf(out, "       -e               clean up if erroneous result\n");
  std::fprintf(out, "       -em<mac>[=<def>] define EEL preprocessor macro\n");
  std::fprintf(out, "       -err             redirect errors to a file with extension %s\n",
               loc_error_ext());
  std::fprintf(out, "       -f<file>         name of invocation file, '-' means stdin\n");
  std::fprintf(out, "       -f<n>            output format:\n");
  // Covers the same range 0 to 4 that format_option accepts, passing over columns with no format.
  for (int i = 0; i <= 4; ++i) {
    const OutputFormat *format = loc_output_format(i);
    if (!format) continue;
    std::fprintf(out, "                        %d - %s", i, format->name);
    // Marks the format currently set, so "-f2 -H" shows 2 as the default once -f2 has been
    // accepted.
    if (i == s.format) std::fprintf(out, "  (Default)");
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "       -o<name>         name of the resulting absolute file\n");
  std::fprintf(out, "       -p               make a proposal for a software part on stdout\n");
  std::fprintf(out, "       -s               strip debuginfo from the input\n");
  std::fprintf(out, "       -v               print filename when processed\n");
  std::fprintf(out,
               "       -w<n>            suppress warning 'n', or messages above warning level "
               "'n'\n");
  std::fprintf(out, "       file             any file with %s or %s extension\n\n",
               loc_object_ext(), loc_description_ext());
  std::fprintf(out, "       Options and files may appear in any order. \n");
}

int loc_argfile_filter(char **word, char **) {
  const char *w = *word;
  // Each test guards the next, so a null or short word gives 0 without reading past its end. "-f3"
  // gives 1, while "-f5" and "-fname" give 0.
  return (w && w[0] == '-' && w[1] == 'f' && w[2] >= '0' && w[2] <= '4') ? 1 : 0;
}
