// The linker's option parser: option words are split into letters, and each
// letter is dispatched through the option table.
#include "ld_options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "i3e_var.h"
#include "ld_msg.h"
#include "ld_names.h"
#include "ld_settings.h"
#include "qvr_startup.h"

namespace {

// Option files read through an 'f' inside an option word may name each other;
// nesting stops here instead of running out of stack.
constexpr int kOptionFileDepth = 16;
// Raised only while the words of an option file are being parsed, so it counts the files currently
// open to one another.
int g_option_file_depth = 0;
void (*g_usage_and_exit)() = nullptr;
void (*g_banner_and_exit)() = nullptr;

// What a letter's handler did with the word.
enum class LetterResult { next_letter, word_done };

using LetterHandler = LetterResult (*)(char *rest);

struct OptionRow {
  char letter;
  LetterHandler handler;  // rest: the text after the letter
};

// The setting is held twice, in the linker's settings and in the IEEE-695 library, and both must
// change together.
LetterResult opt_case(char *) {
  ld_settings().case_insensitive = true;
  i3e_set_case_insensitive(1);
  return LetterResult::next_letter;
}

LetterResult opt_help(char *) {
  if (g_usage_and_exit) g_usage_and_exit();
  return LetterResult::word_done;
}

// With text after it the letter adds a directory; alone it turns off what ld_add_system_lib_dirs
// would add later. It is not among the argument-taking letters, so the directory must stand in the
// same word.
LetterResult opt_libdir(char *rest) {
  if (*rest)
    ld_add_lib_dir(rest);
  else
    ld_settings().skip_system_libraries = true;
  return LetterResult::word_done;
}

LetterResult opt_map(char *) {
  ld_settings().map_wanted = true;
  return LetterResult::next_letter;
}

LetterResult opt_no_overlay(char *) {
  ld_settings().overlay_off = true;
  return LetterResult::next_letter;
}

LetterResult opt_map_base(char *rest) {
  LinkSettings &s = ld_settings();
  // The previous value is released first, so the last use of the option counts.
  std::free(s.map_base);
  s.map_base = ld_strdup(rest);
  return LetterResult::word_done;
}

LetterResult opt_version(char *) {
  // If no hook is installed, or the hook returns, the rest of the word is dropped and parsing goes
  // on with the next word.
  if (g_banner_and_exit) g_banner_and_exit();
  return LetterResult::word_done;
}

LetterResult opt_callgraph(char *) {
  ld_settings().callgraph_wanted = true;
  return LetterResult::next_letter;
}

LetterResult opt_description(char *rest) {
  LinkSettings &s = ld_settings();
  if (s.description) ld_message(LD_F416_ONE_DESCRIPTION);
  s.description = ld_strdup(rest);
  ld_strlower(s.description);
  return LetterResult::word_done;
}

// 'e': -err (error file, then the letters after it), -em<name>[=<value>]
// (a description macro, the rest of the word), else -e (remove outputs after errors).
LetterResult opt_e(char *rest) {
  LinkSettings &s = ld_settings();
  // Only the flag is set here; ld_option steps over the two letters "rr" itself, so both places
  // must test for the same text.
  if (std::strncmp(rest, "rr", 2) == 0) {
    s.error_file_wanted = true;
    return LetterResult::next_letter;
  }
  if (*rest == 'm') {
    const char *text = rest + 1;
    // The first '=' separates name and value: "emA=1=2" defines A as "1=2", while "emA" defines A
    // as "1".
    const char *equal = std::strchr(text, '=');
    DescriptionMacro macro;
    if (equal) {
      macro.name.assign(text, static_cast<size_t>(equal - text));
      macro.value = equal + 1;
    } else {
      macro.name = text;
      macro.value = "1";
    }
    s.description_macros.push_back(macro);
    return LetterResult::word_done;
  }
  s.remove_after_errors = true;
  return LetterResult::next_letter;
}

LetterResult opt_option_file(char *rest) {
  ld_read_option_file(rest);
  return LetterResult::word_done;
}

LetterResult opt_library(char *rest) {
  ld_add_lib_option(rest);
  return LetterResult::word_done;
}

LetterResult opt_output(char *rest) {
  LinkSettings &s = ld_settings();
  if (s.output_name) {
    // The message shows both the new and the old name, so it has to come before the old one is
    // freed.
    ld_message(LD_W104_OUTPUT_OVERWRITTEN, rest, s.output_name);
    std::free(s.output_name);
  }
  s.output_name = ld_strdup(rest);
  return LetterResult::word_done;
}

LetterResult opt_relocatable(char *) {
  ld_settings().no_undefined_diagnostics = true;
  return LetterResult::next_letter;
}

LetterResult opt_verbose(char *) {
  ld_settings().verbose = 1;
  return LetterResult::next_letter;
}

LetterResult opt_undefine(char *rest) {
  ld_undefine_symbol(rest);
  return LetterResult::word_done;
}

// -w<n>: read only while the level holds its default; outside 0..9 it stays 8
// and W108 names the rest of the word from 'w'.
LetterResult opt_warning(char *rest) {
  LinkSettings &s = ld_settings();
  // An earlier level other than 8 wins: "-w4 -w2" keeps 4, but "-w8 -w3" ends at 3.
  if (s.warning_level != 8) return LetterResult::word_done;
  char *end = nullptr;
  long value = std::strtol(rest, &end, 10);
  // Without digits nothing changes and nothing is reported.
  if (end == rest) return LetterResult::word_done;
  if (value > 9 || value < 0) {
    s.warning_level = 8;
    // rest points into the option word, so one character back is the 'w' itself.
    ld_message(LD_W108_ILLEGAL_OPTION, rest - 1);
  } else {
    s.warning_level = static_cast<int>(value);
  }
  return LetterResult::word_done;
}

// Upper and lower case are different options. The search is linear and the first match counts, so
// a letter should have one row.
constexpr OptionRow kOptions[] = {
    {'C', opt_case},        {'H', opt_help},        {'L', opt_libdir},      {'M', opt_map},
    {'N', opt_no_overlay},  {'O', opt_map_base},    {'V', opt_version},     {'c', opt_callgraph},
    {'d', opt_description}, {'e', opt_e},           {'f', opt_option_file}, {'l', opt_library},
    {'o', opt_output},      {'r', opt_relocatable}, {'t', opt_verbose},     {'u', opt_undefine},
    {'v', opt_verbose},     {'w', opt_warning},     {'?', opt_help},
};

const OptionRow *find_option(char letter) {
  for (const OptionRow &row : kOptions)
    if (row.letter == letter) return &row;
  return nullptr;
}

// Letters whose argument may be the next word when they end their word.
bool takes_argument(char letter) { return letter && std::strchr("BOdflouw", letter); }

// The callback of ld_undefine_symbol, which wants only the lookup's effect and does nothing with
// the record it is handed.
void do_nothing(MUFOM *) {}

}  // namespace

void ld_options_set_hooks(void (*usage_and_exit)(), void (*banner_and_exit)()) {
  g_usage_and_exit = usage_and_exit;
  g_banner_and_exit = banner_and_exit;
}

// Walks the word until a handler claims the rest: in "rtofile" the letters r and t are switches,
// and o takes "file" and ends the word. An unknown letter costs one W108 and the walk resumes at
// the next letter.
void ld_option(char *word) {
  for (char *p = word; *p;) {
    const OptionRow *row = find_option(*p);
    if (!row) {
      ld_message(LD_W108_ILLEGAL_OPTION, p);
      ++p;
      continue;
    }
    char *rest = p + 1;
    if (row->handler(rest) == LetterResult::word_done) return;
    // "err" takes its two letters with it.
    p = (*p == 'e' && std::strncmp(rest, "rr", 2) == 0) ? rest + 2 : rest;
  }
}

// Words are handled in order, so inputs and options take effect as they stand on the line. Input
// names are lower-cased in the caller's buffer, which must therefore be writable.
void ld_parse_args(int count, char **words) {
  for (int i = 0; i < count; ++i) {
    char *word = words[i];
    if (!word) continue;
    if (word[0] != '-') {
      ld_strlower(word);
      const char *dot = std::strrchr(word, '.');
      if (!dot) {
        ld_message(LD_W101_ILLEGAL_FILENAME, word);
        continue;
      }
      // The name is already in lower case here, so ".A" also counts as a library; every other
      // extension is taken as an object.
      ld_add_input(word, std::strcmp(dot + 1, "a") == 0 ? INPUT_LIBRARY : INPUT_OBJECT);
      continue;
    }
    std::string joined;
    char *option = word;
    // This pass changes no settings; it only finds out whether the following word belongs to this
    // one. "-o" followed by "prog.out" becomes "-oprog.out", and the second word is skipped.
    for (char *p = word + 1; *p; ++p) {
      if (p[0] == 'e' && p[1] == 'r' && p[2] == 'r') {
        // Together with the loop's own step this moves past both letters r.
        p += 2;
        continue;
      }
      if (!takes_argument(*p)) continue;
      if (p[1] == '\0' && i + 1 < count && words[i + 1]) {
        joined = std::string(word) + words[i + 1];
        ++i;
        option = joined.data();
      }
      // The first argument-taking letter owns the remaining text, so later letters are not options
      // and must not be examined.
      break;
    }
    // Handlers copy what they keep, so a joined word may go with this loop.
    ld_option(option + 1);
  }
}

void ld_add_system_lib_dirs() {
  LinkSettings &s = ld_settings();
  // The decision depends on a bare -L, which can stand anywhere on the command line, hence the
  // call after the last word.
  if (s.skip_system_libraries) return;
  const char *krolib = host_getenv("KROLIB");
  if (krolib) {
    std::string value(krolib);
    size_t start = 0;
    // The comparison includes the end, so a last part without ';' is handled and an empty part is
    // passed on as "". For "a;b" the parts start at 0 and 2, and the next start, 4, ends the loop.
    while (start <= value.size()) {
      size_t end = value.find(';', start);
      if (end == std::string::npos) end = value.size();
      ld_add_lib_dir(value.substr(start, end - start).c_str());
      start = end + 1;
    }
    // A set KROLIB, even an empty one, replaces the directory beside the program.
    return;
  }
  char *dir = qvr_program_dir(nullptr, nullptr, "../lib/");
  if (dir) {
    ld_add_lib_dir(dir);
    std::free(dir);
  }
}

void ld_read_option_file(const char *file) {
  if (g_option_file_depth >= kOptionFileDepth) {
    std::string text = std::string("Option files nested too deeply at ") + file;
    ld_message(LD_E221_TEXT, text.c_str());
    return;
  }
  FILE *in = nullptr;
  bool from_stdin = std::strcmp(file, "-") == 0;
  if (from_stdin)
    in = stdin;
  else
    in = host_fopen(file, "r");
  if (!in) {
    ld_message(LD_E203_CANNOT_OPEN, file);
    return;
  }
  std::vector<std::string> words;
  std::string current;
  // c is an int because EOF must stay distinct from every byte value. White space is the only
  // separator; quotes have no special meaning.
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (std::isspace(c)) {
      if (!current.empty()) words.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(c);
    }
  }
  if (!current.empty()) words.push_back(current);
  if (!from_stdin) std::fclose(in);
  std::vector<char *> vector;
  // Pointers are taken only after the last word is stored, since growing the list can move the
  // strings. The list must stay unchanged until ld_parse_args returns.
  for (std::string &w : words) vector.push_back(w.data());
  ++g_option_file_depth;
  ld_parse_args(static_cast<int>(vector.size()), vector.data());
  --g_option_file_depth;
}

void ld_undefine_symbol(const char *name) { i3e_x_by_name(name, do_nothing); }

// The hooks are kept: they belong to the program rather than to one run.
void ld_options_reset() { g_option_file_depth = 0; }
