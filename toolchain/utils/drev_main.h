// drev main procedure: command line, options, start-up order, messages,
// exit and interrupt handling. It also holds the run's state that the
// reader, the macro table, the update engine and the command runner share.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// File times: seconds as 64-bit values; missing (or not yet examined) is the
// value the original 32-bit times used for it, so traces print it the same.
using MakeTime = long long;
inline constexpr MakeTime kTimeMissing = -0x80000000LL;

// Bits of the option flag word.
enum MakeFlag : unsigned {
  kFlagEchoLines = 1u << 0,    // -D: print makefile lines while read
  kFlagEnvFirst = 1u << 1,     // -e
  kFlagIgnore = 1u << 2,       // -i, .IGNORE
  kFlagKeepGoing = 1u << 3,    // -k
  kFlagKeepTemp = 1u << 4,     // -K
  kFlagDryRun = 1u << 5,       // -n
  kFlagQuestion = 1u << 6,     // -q
  kFlagSilent = 1u << 7,       // -s, .SILENT
  kFlagTouch = 1u << 8,        // -t
  kFlagJoinErr = 1u << 9,      // -w
  kFlagNameFailed = 1u << 10,  // -x
};

// The state of the options; saved and restored around a recursive run.
struct MakeOptions {
  bool always_rebuild = false;   // -a
  unsigned trace_level = 0;      // number of -d letters
  unsigned flags = 0;            // MakeFlag bits
  std::string recursion_prefix;  // MAKE's value, else "drev"
  std::string change_dir;        // -G directory
  std::string saved_dir;         // current directory before -G
  std::string error_file;        // -err file name
  FILE *out = nullptr;           // standard output, or the -err file while open
};

// The rest of one run's state.
struct MakeRun {
  MakeTime start_time = 0;
  std::vector<std::string> goals;
  std::vector<std::string> makefiles;
  std::vector<std::string> definitions;
  int define_echo_count = 0;  // -D count
  bool read_rules = true;     // cleared by -r
  std::string first_target;
  std::string makefile_name;
  int line_number = -1;
  std::string current_target;  // target whose commands are running
  bool current_target_set = false;
  int depth = 0;
};

// The one instance of each, reached only through these.
MakeOptions &make_options();
MakeRun &make_run();
// Interrupt flag set by the signal handler.
extern volatile sig_atomic_t g_make_interrupted;

// True when the option flag is set.
bool make_flag(unsigned flag);
// The output stream (standard output or the open -err file).
FILE *make_out();

// Prints the error; a status other than 0 ends the run with it.
void make_error(int status, const std::string &text);
// Prints "<text> (warning)" on the -err file or standard error.
void make_warning(const std::string &text);
// Ends the process after the interrupt message, removing the current target
// and releasing the tables.
[[noreturn]] void exit_cleanup(int status);
// Deletes the file of the target whose commands are running, unless precious.
void remove_current_target();
// Ends the run when an interrupt was noted.
void make_check_interrupt();

// The main procedure: words[0] is the program's name. At depth 0 it ends the
// process; in a recursive run it returns the update value.
int make_main(std::vector<std::string> words);
// The program's entry: start-up, then the main procedure.
int drev_main(int argc, char **argv);
