// The linker's settings and its ordered input list: one instance, filled by the
// option parser and read by every later step of the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What an input entry stands for.
enum InputKind : int32_t {
  INPUT_OBJECT = 0,            // object file named on the command line
  INPUT_LIBRARY = 1,           // library (named, found for -l, or copy after a taken member)
  INPUT_SEARCHED_LIBRARY = 2,  // library from -l, not yet found
  INPUT_UNUSABLE = 6,          // not found, not openable, or unsupported library format
  INPUT_RESCAN = 7,            // rescan marker
  INPUT_MEMBER = 8,            // library member
};

// One input of the link, in command-line order.
struct InputEntry {
  InputEntry *next;
  uint32_t offset;         // file position of the module (member position in a library)
  char *name;              // file name as given, lower-cased (found path for -l)
  void *type_remap;        // the module's type-index remap kept from pass 1 for pass 2
  size_t type_remap_size;  // its size in bytes
  InputKind kind;
  int32_t format;      // index in the input-format table, -1 not yet known
  char *display_name;  // name shown in messages (the module's name for a member)
};

// Exit states of the run.
enum LinkerExitState : int {
  LD_STATE_SUCCESS = 0,
  LD_STATE_ERRORS = 1,
  LD_STATE_FATAL = 2,
  LD_STATE_ABORTED = 3,
};

// A description-file macro from -em, kept until the description is read.
struct DescriptionMacro {
  std::string name;
  std::string value;
};

struct LinkSettings {
  bool case_insensitive = false;                     // -C
  bool skip_system_libraries = false;                // -L alone
  std::vector<char *> library_dirs;                  // -L<dir>, KROLIB or the default, in order
  bool map_wanted = false;                           // -M
  bool overlay_off = false;                          // -N
  char *map_base = nullptr;                          // -O<name>, later the map file's name
  bool callgraph_wanted = false;                     // -c
  char *description = nullptr;                       // -d<file>
  std::vector<DescriptionMacro> description_macros;  // -em
  bool remove_after_errors = false;                  // -e
  bool error_file_wanted = false;                    // -err
  char *output_name = nullptr;                       // -o<name>
  bool no_undefined_diagnostics = false;             // -r
  int verbose = 0;                                   // -t, -v
  int warning_level = 8;                             // -w<n>
  int pass = 1;                                      // link pass being run (1 or 2)
  int exit_state = LD_STATE_SUCCESS;
  int warning_count = 0;
  int error_count = 0;
  char *program_name = nullptr;  // file part of the invocation name

  InputEntry *inputs = nullptr;  // the input list
  InputEntry *inputs_tail = nullptr;
  InputEntry *current = nullptr;  // the input being read, for message prefixes

  FILE *input = nullptr;           // the input file being read
  FILE *message_stream = nullptr;  // standard output, or the error file
  char *error_file_name = nullptr;
  FILE *error_file = nullptr;
  FILE *output = nullptr;           // the linked module while it is written
  bool output_in_progress = false;  // the output is not complete yet
  FILE *map = nullptr;
  char *callgraph_name = nullptr;
  FILE *callgraph = nullptr;
  FILE *temp_data = nullptr;  // temporary data file of pass 2
  char *temp_data_name = nullptr;
};

// The one instance.
LinkSettings &ld_settings();

// Appends an input (the name is lower-cased in place) at the tail of the list.
InputEntry *ld_add_input(char *name, InputKind kind);
// Frees an entry taken out of the list, with its names.
void ld_free_input(InputEntry *entry);
// Appends a library directory (lower-cased, '\' added unless it ends in a
// separator or ':'); an empty or missing text adds nothing.
void ld_add_lib_dir(const char *dir);
// Appends the searched library "lib<x>.a" (kind 2); an empty x adds nothing.
void ld_add_lib_option(const char *x);
// A heap copy of a text (F408 when memory runs out).
char *ld_strdup(const char *text);
// Frees the input list and the names and restores every setting (part of ld_reset).
void ld_settings_reset();
