// The locator's run state and option state (one instance), its ordered input
// list and the constructors of its core records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct MUFOM;
struct LocLoadModuleRef;

// Input flag: this input's symbols and debug blocks go to the output.
constexpr uint16_t LOC_INPUT_DEBUG = 0x8000;

// Input kinds.
enum LocInputKind : int {
  LOC_INPUT_OBJECT = 1,   // name ends in ".out"
  LOC_INPUT_ARCHIVE = 2,  // ".a"
  LOC_INPUT_OTHER = 3,
};

// One object named on the command line, in command-line order.
struct LocInput {
  LocInput *next;
  LocLoadModuleRef *load_module;  // the description's load module bound to it
  char *name;                     // file name as given, lower-cased
  uint16_t flags;                 // LOC_INPUT_DEBUG and the sections' bits
  int kind;                       // LocInputKind
  MUFOM *start_label;             // variable named after the load module's start label
};

// Exit states of the run.
enum LocExitState : int {
  LOC_STATE_SUCCESS = 0,
  LOC_STATE_ERRORS = 1,
  LOC_STATE_FATAL = 2,
  LOC_STATE_ABORTED = 3,
};

// Which inputs pass their debug information to the output.
enum LocDebugSelection : int {
  LOC_DEBUG_NONE_GIVEN = 0,
  LOC_DEBUG_STRIP_REQUESTED = 1,
  LOC_DEBUG_MARK_NEXT = 2,
  LOC_DEBUG_MARKED_ONLY = 3,
  LOC_DEBUG_STRIP_ALL = 4,
};

struct LocSettings {
  // Run state.
  char *program_name = nullptr;  // invocation name: file part, no extension, lower case
  int state = LOC_STATE_SUCCESS;
  int error_count = 0;
  int warning_count = 0;
  int pass = 0;
  LocInput *current = nullptr;         // the input being read (message prefixes)
  const char *current_file = nullptr;  // a file shown instead (the description while it is read)
  FILE *message_stream = nullptr;      // standard output, or the error file
  FILE *proposal_stream = nullptr;     // standard output, or a file of the proposal

  // Options.
  int format = 1;               // output format index
  bool format_chosen = false;   // -f<n> set up the format
  int record_bytes = 0;         // data bytes per record (shared by the formats)
  char *output_name = nullptr;  // -o
  const char *default_output = "a.abs";
  char *description = nullptr;  // -d or a word ending in ".dsc"
  bool map_wanted = false;      // -M
  int map_width = 132;
  std::vector<std::string> spaces;   // -S, in command-line order
  bool external_part = true;         // -N (on by the target defaults)
  bool remove_after_errors = false;  // -e
  bool error_file_wanted = false;    // -err
  int verbose = 0;                   // -v, -t
  int warning_level = 8;             // -w<n>, n < 10
  bool proposal = false;             // -p
  int debug_selection = LOC_DEBUG_NONE_GIVEN;
  const char *start_label = "__start";  // the default load module's start label
  uint32_t space_selection = 0;         // bit i: space i goes to the output; 1 stands for all

  // Inputs.
  LocInput *inputs = nullptr;
  LocInput *inputs_tail = nullptr;
  int object_count = 0;
  long total_processes = 0;
  LocInput *start_input = nullptr;  // input whose load module holds the system start point
  MUFOM *start_variable = nullptr;

  // Files.
  FILE *input = nullptr;  // the input being read
  char *error_file_name = nullptr;
  FILE *error_file = nullptr;
  FILE *output = nullptr;
  bool output_in_progress = false;  // the output is not complete yet
  char *map_name = nullptr;
  FILE *map = nullptr;
  char *proposal_name = nullptr;
  FILE *temp_data = nullptr;  // temporary data file of the IEEE 695 writer
  char *temp_data_name = nullptr;
};

// The one instance.
LocSettings &loc_settings();

// A heap copy of a text (F411 when memory runs out).
char *loc_strdup(const char *text);
// Raises the exit state to at least the given one.
void loc_raise_state(int state);
// Frees the input list and the names and restores every setting (part of loc_reset).
void loc_settings_reset();
