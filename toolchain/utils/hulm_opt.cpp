// Reading hulm's input words: the option table and its routing, hulm's own
// options and the sorting of input files.
#include "hulm_opt.h"

#include <cstring>

#include "host.h"

namespace {

// ---- hulm's own actions ----

void act_preprocess(HulmRun &run, const std::string &, const std::string &) {
  run.preprocess_only = true;
}
void act_model_alone(HulmRun &run, const std::string &, const std::string &) {
  run.model_alone = true;
}
// word[2] exists because the only row with this action needs text after "-M". Just the first
// letter counts and a later word replaces it. The letter is not checked here but in
// hulm_finish_options, after all words are read.
void act_model(HulmRun &run, const std::string &word, const std::string &) { run.model = word[2]; }
// The second assembler pass of the listings reads "<base>.src" for every C source. Keeping
// temporaries is what makes the compile step write that name instead of a unique temporary one.
void act_absolute_listing(HulmRun &run, const std::string &, const std::string &) {
  run.absolute_listing = true;
  run.keep_temporaries = true;
  run.tool_options[HULM_LOCATOR].push_back("-M");
  run.tool_options[HULM_ASSEMBLER].push_back("-l");
}
void act_no_locating(HulmRun &run, const std::string &, const std::string &) {
  run.no_locating = true;
}
void act_compile_to_src(HulmRun &run, const std::string &, const std::string &) {
  run.compile_to_src = true;
}
void act_no_linking(HulmRun &run, const std::string &, const std::string &) {
  run.no_linking = true;
}
void act_format(HulmRun &run, const std::string &word, const std::string &) {
  // The rows for this action are exact words "-f0" to "-f3", so the digit is an index within
  // HULM_FORMATS. Those rows also route the word to the locator, which is why no option is pushed
  // here as select_format does.
  run.format = word[2] - '0';
}
void act_float_trap(HulmRun &run, const std::string &, const std::string &) {
  run.float_suffix = "t";
}
// Sets the output format and gives the locator its option.
void select_format(HulmRun &run, int format) {
  // Needed for words such as "-srec" that carry no locator bit: the locator gets "-f2" in their
  // place. With several format words each one adds its option, while run.format keeps the last.
  run.format = format;
  run.tool_options[HULM_LOCATOR].push_back(HULM_FORMATS[format].locator_option);
}
void act_ieee(HulmRun &run, const std::string &, const std::string &) { select_format(run, 1); }
void act_intel_hex(HulmRun &run, const std::string &, const std::string &) {
  select_format(run, 3);
}
void act_srec(HulmRun &run, const std::string &, const std::string &) { select_format(run, 2); }
void act_yolm(HulmRun &run, const std::string &, const std::string &) { select_format(run, 0); }
void act_library(HulmRun &run, const std::string &word, const std::string &) {
  // The word is stored whole, "-l" included, in the same list as the .a and .lib files, so the
  // linker sees both kinds in the order they were given.
  run.libraries.push_back(word);
}
void act_no_libraries(HulmRun &run, const std::string &, const std::string &) {
  run.no_standard_libraries = true;
}
void act_output(HulmRun &run, const std::string &, const std::string &argument) {
  run.has_output = true;
  run.output_name = argument;
  // Names the intermediate files: "-o bin/prog.abs" gives "prog", from which the link and listing
  // steps form "prog.out" and "prog.map" without the directory.
  run.output_base = hulm_base_name(argument);
}
void act_keep_temporaries(HulmRun &run, const std::string &, const std::string &) {
  run.keep_temporaries = true;
}
void act_show_only(HulmRun &run, const std::string &, const std::string &) { run.verbosity = 2; }
void act_verbose(HulmRun &run, const std::string &, const std::string &) {
  // "-v0" wins in either order; lowering 2 to 1 here would make a show-only run start the tools.
  if (run.verbosity != 2) run.verbosity = 1;
}

constexpr uint16_t kSelf = HULM_TO_SELF;
constexpr uint16_t kCompiler = HULM_TO_COMPILER;
constexpr uint16_t kAssembler = HULM_TO_ASSEMBLER;
constexpr uint16_t kLinker = HULM_TO_LINKER;
constexpr uint16_t kLocator = HULM_TO_LOCATOR;
// Both shorthands include HULM_WITH_ARGUMENT, so the tools receive name and argument joined. The
// form bits alone would still match the word but pass on only the name.
constexpr uint16_t kAttached = HULM_FORM_ATTACHED | HULM_WITH_ARGUMENT;
constexpr uint16_t kEither = HULM_FORM_EITHER | HULM_WITH_ARGUMENT;

// The option table: every row whose name the word begins with and whose form
// fits is applied, in this order.
constexpr HulmOptionRow kOptionTable[] = {
    {"-A", nullptr, kCompiler, nullptr},
    {"-A", nullptr, kAttached | kCompiler, nullptr},
    {"-C", nullptr, kAttached | kCompiler, nullptr},
    {"-D", nullptr, kAttached | kCompiler, nullptr},
    {"-E", nullptr, kCompiler, nullptr},
    {"-E", nullptr, kAttached | kSelf | kCompiler, act_preprocess},
    {"-H", nullptr, kEither | kCompiler, nullptr},
    {"-I", nullptr, kAttached | kCompiler | kAssembler, nullptr},
    {"-L", nullptr, kAttached | kSelf | kLinker, nullptr},
    {"-L", nullptr, kLinker, nullptr},
    {"-M", nullptr, kSelf | kLinker | kLocator, act_model_alone},
    {"-M", nullptr, HULM_FORM_ATTACHED | kSelf, act_model},
    {"-O", nullptr, kCompiler, nullptr},
    {"-O", nullptr, kAttached | kCompiler, nullptr},
    {"-R", nullptr, kEither | kCompiler, nullptr},
    {"-U", nullptr, kAttached | kCompiler, nullptr},
    {"-Ta", "", kEither | kAssembler, nullptr},
    {"-Tc", "", kEither | kCompiler, nullptr},
    {"-Tlc", "", kEither | kLocator, nullptr},
    {"-Tlk", "", kEither | kLinker, nullptr},
    {"-al", nullptr, kSelf, act_absolute_listing},
    {"-c", nullptr, kSelf, act_no_linking},
    {"-cl", nullptr, kSelf, act_no_locating},
    {"-cs", nullptr, kSelf, act_compile_to_src},
    {"-d", nullptr, kEither | kLocator, nullptr},
    {"-err", nullptr, kSelf | kCompiler | kAssembler | kLinker | kLocator, nullptr},
    {"-f0", nullptr, kSelf | kLocator, act_format},
    {"-f1", nullptr, kSelf | kLocator, act_format},
    {"-f2", nullptr, kSelf | kLocator, act_format},
    {"-f3", nullptr, kSelf | kLocator, act_format},
    {"-fptrap", nullptr, kSelf, act_float_trap},
    {"-g", nullptr, kCompiler, nullptr},
    {"-gf", nullptr, kCompiler, nullptr},
    {"-gl", nullptr, kCompiler, nullptr},
    {"-gn", nullptr, kCompiler, nullptr},
    {"-ieee", nullptr, kSelf, act_ieee},
    {"-ihex", nullptr, kSelf, act_intel_hex},
    {"-il", nullptr, kAssembler, nullptr},
    {"-ig", nullptr, kAssembler, nullptr},
    {"-l", nullptr, kAssembler, nullptr},
    {"-l", nullptr, kAttached | kSelf, act_library},
    {"-m", nullptr, kCompiler, nullptr},
    {"-nolib", nullptr, kSelf, act_no_libraries},
    {"-o", nullptr, kEither | kSelf, act_output},
    {"-p", nullptr, kLocator, nullptr},
    {"-s", nullptr, kCompiler, nullptr},
    {"-srec", nullptr, kSelf, act_srec},
    {"-t", nullptr, kAssembler, nullptr},
    {"-yolm", nullptr, kSelf, act_yolm},
    {"-tmp", nullptr, kSelf, act_keep_temporaries},
    {"-u", nullptr, kCompiler, nullptr},
    {"-u", nullptr, kAttached | kLinker, nullptr},
    {"-v", nullptr, kSelf, act_verbose},
    {"-v0", nullptr, kSelf, act_show_only},
    {"-w", nullptr, kCompiler | kAssembler, nullptr},
    {"-w", "-w0", kLinker | kLocator, nullptr},
    {"-w", nullptr, kAttached | kCompiler, nullptr},
};

// Routing bits and the lists they lead to.
struct HulmRoute {
  uint16_t bit;
  int tool;  // HULM_TOOL_COUNT: the list nothing reads
};
// HULM_TO_SELF is absent because hulm_route_option handles that bit by calling the row's action.
constexpr HulmRoute kRoutes[] = {
    {HULM_TO_COMPILER, HULM_COMPILER},   {HULM_TO_UNREAD, HULM_TOOL_COUNT},
    {HULM_TO_ASSEMBLER, HULM_ASSEMBLER}, {HULM_TO_LINKER, HULM_LINKER},
    {HULM_TO_LOCATOR, HULM_LOCATOR},
};

// Newline is not included, so hulm_environment_words tests for it separately when splitting.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The length check comes first so that the loop can index both texts with the same i.
bool equal_nocase(const std::string &a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// HULM_TOOL_COUNT is one past the last element of tool_options and must be caught before indexing.
std::vector<std::string> &route_list(HulmRun &run, int tool) {
  return tool == HULM_TOOL_COUNT ? run.unread_options : run.tool_options[tool];
}

// Gives the option to every tool whose routing bit the row has.
void route_to_tools(HulmRun &run, const HulmOptionRow &row, const std::string &argument) {
  // An empty replacement is not the same as nullptr: it drops the name, so "-Ta-x" reaches the
  // assembler as "-x". The "-w0" replacement turns a bare "-w" into "-w0" for linker and locator,
  // while another row gives compiler and assembler "-w".
  std::string head = row.replacement ? row.replacement : row.name;
  for (const HulmRoute &route : kRoutes) {
    if (!(row.flags & route.bit)) continue;
    std::vector<std::string> &list = route_list(run, route.tool);
    // Tested before HULM_WITH_ARGUMENT, so a row with both flags would pass its argument unsplit.
    if (row.flags & HULM_TWO_WORDS) {
      list.push_back(head);
      list.push_back(argument);
    } else if (row.flags & HULM_WITH_ARGUMENT) {
      // One word may become several options: "-Tc" followed by the word "-a -b" gives the compiler
      // "-a" and "-b". Blanks inside double quotes do not split.
      for (std::string &piece : hulm_split_option_text(head + argument)) list.push_back(piece);
    } else {
      list.push_back(head);
    }
  }
}

}  // namespace

const HulmOptionRow *hulm_option_table(int *count) {
  if (count) *count = int(sizeof kOptionTable / sizeof kOptionTable[0]);
  return kOptionTable;
}

std::vector<std::string> hulm_environment_words(const char *value) {
  std::vector<std::string> words;
  if (!value) return words;
  std::string text = value;
  size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  std::string word;
  for (size_t i = begin; i < end; ++i) {
    char c = text[i];
    if (is_blank(c) || c == '\n') {
      // Runs of separators leave an empty word here, which is dropped: "-g \n -c" gives just "-g"
      // and "-c".
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no separator after it, so the loop has not stored it yet.
  if (!word.empty()) words.push_back(word);
  return words;
}

std::vector<std::string> hulm_split_option_text(const std::string &text) {
  std::vector<std::string> pieces;
  std::string piece;
  bool quoted = false;
  bool have_piece = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The quote itself is still added to the piece below. If a quote is never closed, the rest of
    // the text stays in one piece, blanks included.
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) quoted = !quoted;
    // Only the space character separates here; a tab stays part of the piece, unlike in
    // hulm_environment_words.
    if (c == ' ' && !quoted) {
      if (have_piece) pieces.push_back(piece);
      piece.clear();
      have_piece = false;
      continue;
    }
    piece += c;
    have_piece = true;
  }
  if (have_piece) pieces.push_back(piece);
  return pieces;
}

// Setting run.stop is what ends the loop in hulm_read_words. A second call would replace the first
// error.
void hulm_set_error(HulmRun &run, HulmError error, const std::string &name) {
  run.stop = HULM_STOP_ERROR;
  run.error = error;
  run.error_name = name;
}

// Tries the word against the whole table and applies each fitting row, so one word can reach
// several tools in different shapes. *index must be a valid position; on return it stands on the
// last word used, and the caller's loop steps past it.
void hulm_route_option(HulmRun &run, const std::vector<std::string> &words, size_t *index) {
  const std::string &word = words[*index];
  // Shared by all rows of this call, so that the next word is consumed once even if several
  // fitting rows need it.
  bool next_taken = false;
  std::string next_word;
  bool applied = false;
  for (const HulmOptionRow &row : kOptionTable) {
    size_t name_length = std::strlen(row.name);
    // A lone "-" is too short for any row and ends as an unrecognized option. The second character
    // is a quick test before the full comparison.
    if (word.size() < 2 || row.name[1] != word[1]) continue;
    if (word.compare(0, name_length, row.name) != 0) continue;
    // The form decides between names that share a beginning: "-cl" also begins with "-c", but the
    // rest "l" rules out that exact row and only "-cl" applies.
    std::string rest = word.substr(name_length);
    bool needs_next = false;
    std::string argument;
    switch (row.flags & HULM_FORM_MASK) {
      case HULM_FORM_EXACT:
        if (!rest.empty()) continue;
        break;
      case HULM_FORM_ATTACHED:
        if (rest.empty()) continue;
        argument = rest;
        break;
      case HULM_FORM_NEXT:
        if (rest.empty())
          needs_next = true;
        else if (rest[0] == '=')
          argument = rest.substr(1);
        else
          continue;
        break;
      case HULM_FORM_EITHER:
        if (rest.empty())
          needs_next = true;
        else
          argument = rest;
        break;
    }
    if (needs_next) {
      if (!next_taken) {
        // Returns before this row is routed or acted on. The error names the row's option.
        if (*index + 1 >= words.size()) {
          hulm_set_error(run, HULM_MISSING_ARGUMENT, row.name);
          return;
        }
        // The next word is taken whatever it looks like: "-o -c" makes "-c" the output name.
        ++*index;
        next_word = words[*index];
        next_taken = true;
      }
      argument = next_word;
    }
    applied = true;
    route_to_tools(run, row, argument);
    // A row may carry HULM_TO_SELF without an action; it then counts as recognized and is only
    // routed.
    if ((row.flags & HULM_TO_SELF) && row.action) row.action(run, word, argument);
    if (row.flags & HULM_STOP_AT_ROW) break;
  }
  if (!applied) hulm_set_error(run, HULM_UNRECOGNIZED_OPTION, word);
}

// Only the last extension goes: "lib/x.tar.c" gives "x.tar".
std::string hulm_base_name(const std::string &file) {
  std::string base = file.substr(host_base_offset(file));
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  return base;
}

std::string hulm_extension(const std::string &file) {
  size_t start = host_base_offset(file);
  size_t dot = file.rfind('.');
  // A dot before the last component belongs to a directory: "dir.d/file" has no extension.
  if (dot == std::string::npos || dot < start) return {};
  return file.substr(dot);
}

void hulm_sort_file(HulmRun &run, const std::string &file) {
  std::string extension = hulm_extension(file);
  bool description = equal_nocase(extension, ".dsc");
  // Any file other than a description counts, even a library. With "x.dsc src/main.c" the names
  // become "main.out" and "main.map".
  if (!description && !run.default_names_set) {
    std::string base = hulm_base_name(file);
    run.default_linked = base + ".out";
    run.default_map = base + ".map";
    run.default_names_set = true;
  }
  std::vector<std::string> *sources = nullptr;
  if (equal_nocase(extension, ".c"))
    sources = &run.c_sources;
  else if (equal_nocase(extension, ".asm"))
    sources = &run.asm_sources;
  else if (equal_nocase(extension, ".src"))
    sources = &run.src_sources;
  if (sources) {
    sources->push_back(file);
    // Sources and ready objects share one list, so the link order follows the input order: "a.c
    // b.obj c.asm" gives a.obj, b.obj, c.obj. The name must match the one object_name in
    // hulm_run.cpp gives the assembler when linking follows.
    run.objects.push_back(hulm_base_name(file) + ".obj");
  } else if (description) {
    // The first description is kept. A further one only causes a message; run.stop is untouched
    // and reading goes on.
    if (run.description_seen) {
      std::fflush(stdout);
      std::fputs("duplicate description files ignored\n", stderr);
      return;
    }
    run.description_seen = true;
    // Stored while reading, so it precedes the linked file that the link step appends later. A
    // "-d" option word goes to the locator's option list instead and does not set
    // description_seen.
    run.locator_inputs.push_back("-d" + file);
  } else if (equal_nocase(extension, ".out")) {
    run.linked_inputs.push_back(file);
  } else if (equal_nocase(extension, ".a") || equal_nocase(extension, ".lib")) {
    run.libraries.push_back(file);
  } else {
    // Every other extension, or none, is taken as an object and handed to the linker under its
    // name as given.
    run.objects.push_back(file);
  }
}

void hulm_read_words(HulmRun &run, const std::vector<std::string> &words) {
  for (size_t i = 0; i < words.size() && run.stop == HULM_RUNNING; ++i) {
    if (!words[i].empty() && words[i][0] == '-')
      hulm_route_option(run, words, &i);
    else
      hulm_sort_file(run, words[i]);
  }
}

void hulm_finish_options(HulmRun &run) {
  // strchr also finds the terminating zero of "scdl", so a zero letter needs its own test.
  if (!std::strchr("scdl", run.model) || run.model == '\0') {
    hulm_set_error(run, HULM_INVALID_MODEL, "");
    return;
  }
  // Appended after the options from the words, so this must run once, when reading is complete.
  // The linker gets the letter through the names of the standard libraries instead.
  std::string model = std::string("-M") + run.model;
  run.tool_options[HULM_COMPILER].push_back(model);
  run.tool_options[HULM_ASSEMBLER].push_back(model);
}
