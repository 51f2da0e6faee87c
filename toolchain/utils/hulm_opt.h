// Input of the control program hulm: the run's word lists and settings, the
// option table that routes every option word to the compiler, assembler,
// linker and locator (or keeps it for hulm), and the sorting of input files
// by their extensions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hulm_msg.h"

// Tools that hulm starts, in the order of their option lists.
enum HulmTool { HULM_COMPILER = 0, HULM_ASSEMBLER, HULM_LINKER, HULM_LOCATOR, HULM_TOOL_COUNT };

// Fixed program names of the tools.
inline constexpr const char *HULM_TOOL_NAMES[HULM_TOOL_COUNT] = {"kro", "pilg", "quib", "vorn"};

// Output formats of the locator, by index: the option word that selects it and
// the extension of the located file.
struct HulmFormat {
  const char *locator_option;  // nullptr: no option selects it
  const char *extension;
};
inline constexpr HulmFormat HULM_FORMATS[] = {
    {"-f0", ".abs"},  // YOLM 695
    {"-f1", ".abs"},  // IEEE 695, the default
    {"-f2", ".sre"},  // Motorola S records
    {"-f3", ".hex"},  // Intel hex
    {nullptr, ".cld"},
};
inline constexpr int HULM_DEFAULT_FORMAT = 1;

// Starts a program with its argument vector and waits: the exit status, or
// HOST_SPAWN_FAILED / HOST_SPAWN_SIGNALLED (host.h). Tests put their own here.
typedef int (*HulmStartFn)(const char *program, char *const argv[]);

// Why the run stopped before its end.
enum HulmStop {
  HULM_RUNNING = 0,
  HULM_STOP_ERROR,  // an error of hulm's own (status 2)
  HULM_STOP_ABORT,  // a tool aborted (status 3)
};

// Everything one run of hulm reads, collects and decides.
struct HulmRun {
  // Word lists, in the order the words came.
  std::vector<std::string> c_sources;
  std::vector<std::string> asm_sources;
  std::vector<std::string> src_sources;    // sources the compiler made before
  std::vector<std::string> objects;        // object names of sources, other inputs
  std::vector<std::string> linked_inputs;  // .out files given as input
  std::vector<std::string> libraries;      // .a and .lib files, -l options
  std::vector<std::string> tool_options[HULM_TOOL_COUNT];
  std::vector<std::string> unread_options;  // routing bit 0x08: read by no one
  std::vector<std::string> locator_inputs;  // the -d option and the linked file
  std::vector<std::string> temporaries;     // deleted at the end

  // Settings.
  bool preprocess_only = false;
  bool model_alone = false;       // "-M" given alone
  bool compile_to_src = false;    // -cs
  bool no_linking = false;        // -c
  bool no_locating = false;       // -cl
  bool absolute_listing = false;  // -al
  int verbosity = 0;              // 1 shows commands, 2 shows and does not start
  bool has_output = false;
  std::string output_name;
  std::string output_base = "a.out";
  bool keep_temporaries = false;
  bool no_standard_libraries = false;
  char model = 's';
  std::string float_suffix;  // "t" with -fptrap
  int format = HULM_DEFAULT_FORMAT;

  // Names fixed by the first input file that is not a description.
  bool default_names_set = false;
  std::string default_linked;  // <name>.out
  std::string default_map;     // <name>.map
  bool description_seen = false;

  // Running.
  std::string argument_file;      // made once before the phases
  std::string program_directory;  // hulm's own, for the retry of a tool start
  HulmStartFn start = nullptr;
  HulmStop stop = HULM_RUNNING;
  HulmError error = HULM_OK;
  std::string error_name;
};

// Flags of an option row.
enum : uint16_t {
  HULM_TO_SELF = 0x0001,  // hulm acts on the word
  HULM_TO_COMPILER = 0x0002,
  HULM_TO_UNREAD = 0x0008,  // a list that nothing reads (no row uses it)
  HULM_TO_ASSEMBLER = 0x0010,
  HULM_TO_LINKER = 0x0020,
  HULM_TO_LOCATOR = 0x0040,
  HULM_STOP_AT_ROW = 0x0100,  // known to the routing, used by no row
  HULM_FORM_MASK = 0x3000,
  HULM_FORM_EXACT = 0x0000,     // the word equals the name
  HULM_FORM_ATTACHED = 0x1000,  // more text after the name is the argument
  HULM_FORM_NEXT = 0x2000,      // the next word, or the text after "=" that follows the name
  HULM_FORM_EITHER = 0x3000,    // the text after the name, or the next word when there is none
  HULM_WITH_ARGUMENT = 0x4000,  // tools get replacement (or name) and argument, split
  HULM_TWO_WORDS = 0x8000,      // name and argument as two words (used by no row)
};

// hulm's own action on an option word; argument is empty for rows without one.
typedef void (*HulmOwnAction)(HulmRun &run, const std::string &word, const std::string &argument);

// One row of the option table.
struct HulmOptionRow {
  const char *name;
  const char *replacement;  // nullptr: the tools get the name
  uint16_t flags;
  HulmOwnAction action;  // for HULM_TO_SELF; nullptr: nothing beyond the routing
};

// The option table, in the order its rows are tried.
const HulmOptionRow *hulm_option_table(int *count);

// Words of HULMOPT: the value without leading and trailing blanks and tabs,
// split at blanks, tabs and newlines (no quoting).
std::vector<std::string> hulm_environment_words(const char *value);
// Splits an option text at blanks outside double quotes (a double quote not
// after a backslash opens or closes a quoted part; the quotes stay).
std::vector<std::string> hulm_split_option_text(const std::string &text);

// Reads every input word in order: options through the table, files by their
// extensions. Stops at the first error (run.stop, run.error, run.error_name).
void hulm_read_words(HulmRun &run, const std::vector<std::string> &words);
// Routes the option word words[*index]; may take the next word (advancing *index).
void hulm_route_option(HulmRun &run, const std::vector<std::string> &words, size_t *index);
// Sorts one input file into its list.
void hulm_sort_file(HulmRun &run, const std::string &file);
// After all words: checks the model letter and gives "-M<letter>" to the
// compiler and the assembler.
void hulm_finish_options(HulmRun &run);

// The file's name without directory and extension.
std::string hulm_base_name(const std::string &file);
// The file's extension: the text from the last "." of its last component (empty when none).
std::string hulm_extension(const std::string &file);
// Records an error of hulm's own in the run.
void hulm_set_error(HulmRun &run, HulmError error, const std::string &name);
