// The control program hulm: from the command line to the exit status.
#include "hulm_main.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "hulm_msg.h"
#include "hulm_opt.h"
#include "hulm_run.h"
#include "qvr_argfile.h"
#include "qvr_startup.h"

namespace {

// The run in progress, for the error exits that come from the start-up.
HulmRun *g_run = nullptr;

// Printed in this order. An entry with "%s" is used as a format with the program name as its
// single argument; the others are written as they stand, so a percent sign in them needs no
// doubling.
constexpr const char *kUsageItems[] = {
    "\nUsage: ",
    "\n\t%s [option]... file...",
    "\n",
    "\nSummary of options:",
    "\n\t-?\t\tdisplay options",
    "\n\t-M<model>   \tmemory model to select the proper libraries",
    "\n\t\t\t(see the C compiler manual for possible models",
    "\n\t\t\t that can be used)",
    "\n\t-V\t   \tdisplay version header",
    "\n\t-Ta<arg>   \tpass argument directly to the assembler",
    "\n\t-Tc<arg>   \tpass argument directly to the C compiler",
    "\n\t-Tlk<arg>  \tpass argument directly to the linker",
    "\n\t-Tlc<arg>  \tpass argument directly to the locator",
    "\n\t-al\t\tcreate absolute listing file",
    "\n\t-c\t   \tsuppress the linking phase",
    "\n\t-cs\t   \tcompile C files to .src and stop",
    "\n\t-cl\t   \tsuppress the locating phase",
    "\n\t-f <file>  \tread arguments from file (\"-\" denotes standard input)",
    "\n\t-fptrap  \tuse the trap version of the floating point library",
    "\n\t-ieee\t   \tset locator output file format to IEEE 695 (default)",
    "\n\t-ihex\t   \tset locator output file format to Intel Hex",
    "\n\t-nolib\t   \tdo not specify standard libraries",
    "\n\t-o <file>  \tspecify the output file of the linker or the assembler",
    "\n\t-srec\t   \tset locator output file format to Motorola S-records",
    "\n\t-yolm\t   \tset locator output file format to YOLM",
    "\n\t-tmp\t   \tkeep temporary files",
    "\n\t-v\t   \tverbose option: show commands invoked",
    "\n\t-v0\t   \tsame as -v, but commands are not started",
    "\n",
    "\nremaining options are passed to the appropriate compiler phase",
    "\nif no conflict between options exist.",
    "\n",
};

// Deletes the temporaries and ends the process.
[[noreturn]] void finish(int status) {
  // g_run is still null if an argument-file error arrives during start-up, before the run object
  // exists.
  if (g_run) hulm_delete_temporaries(*g_run);
  std::fflush(stdout);
  std::exit(status);
}

// Argument-file errors of the start-up, in hulm's own words.
void argfile_error(int code, const char *file) {
  // Called through the pointer registered in hulm_main. For any code other than QVR_ARGF_OK it
  // does not return.
  if (code == QVR_ARGF_OK) return;
  hulm_print_error(hulm_argfile_message(code, file));
  finish(HULM_EXIT_ERROR);
}

// Keeps "-f0" to "-f4" and "-fptrap" as options rather than argument files.
int keep_f_options(char **word, char **) {
  // Returning 1 keeps the word as an option. For "-f0" to "-f4" only the third character is
  // checked, while "-fptrap" must match in full; "-f" followed by a file name gives 0.
  const char *w = *word;
  if (!w || w[0] != '-' || w[1] != 'f') return 0;
  if (w[2] >= '0' && w[2] <= '4') return 1;
  return std::strcmp(w, "-fptrap") == 0 ? 1 : 0;
}

// Ends with the abort status without going through finish, whose stream flush and std::exit do not
// belong in a signal handler.
void on_interrupt(int) {
  // Only async-signal-safe work: the host layer unlinks the remembered
  // temporaries and ends the process.
  qvr_ignore_signals();
  host_interrupt_exit(nullptr, HULM_EXIT_ABORT);
}

[[noreturn]] void fail(const HulmRun &run) {
  hulm_print_error(hulm_message(run.error, run.error_name));
  finish(HULM_EXIT_ERROR);
}

}  // namespace

void hulm_usage(FILE *out) {
  for (const char *item : kUsageItems) {
    if (std::strstr(item, "%s"))
      std::fprintf(out, item, HULM_NAME);
    else
      std::fputs(item, out);
  }
}

// Each stage runs only while the stop state allows it. Errors leave through fail and an abort
// through finish; only a completed run reaches the return at the end.
int hulm_main(int argc, char **argv) {
  qvr_set_tool("E0R88 control program", "1.0", "1");
  // The error handler and the filter are registered before qvr_startup, so that they are in place
  // when it works on the arguments.
  qvr_argfile_set_name(HULM_NAME, argfile_error);
  qvr_argfile_set_filter(keep_f_options);
  qvr_usage_if_no_args();
  // Taken before qvr_startup, which receives the addresses of argc and argv and may replace both.
  const char *invocation = argc > 0 ? argv[0] : nullptr;
  if (qvr_startup(&argc, &argv, hulm_usage) != nullptr) return HULM_EXIT_FAILED;

  // Static, so g_run stays valid after this function returns and while std::exit is running.
  static HulmRun run;
  g_run = &run;
  const char *own = qvr_program_dir(invocation, HULM_NAME, nullptr);
  if (!own) hulm_set_error(run, HULM_NO_MEMORY, "");
  if (run.stop == HULM_STOP_ERROR) fail(run);
  run.program_directory = own;

  // Set in hulm's own environment, before any phase is run.
  if (host_setenv("COPYRIGHT", "QUORVAN") != 0) {
    hulm_set_error(run, HULM_NO_ENVIRONMENT, "");
    fail(run);
  }
  qvr_catch_signals(on_interrupt);

  // Words from the environment go in front of the command line's, so hulm_read_words meets them
  // first.
  std::vector<std::string> words = hulm_environment_words(host_getenv("HULMOPT"));
  // Starts at 1 to leave out the program name. A null entry becomes an empty word, because a
  // std::string cannot be built from a null pointer.
  for (int i = 1; i < argc; ++i) words.push_back(argv[i] ? argv[i] : "");
  hulm_read_words(run, words);
  if (run.stop == HULM_RUNNING) hulm_finish_options(run);
  if (run.stop == HULM_RUNNING) hulm_make_argument_file_name(run, host_getenv("TMPDIR"));
  if (run.stop == HULM_STOP_ERROR) fail(run);

  int sum = hulm_run_phases(run);
  if (run.stop == HULM_STOP_ERROR) fail(run);
  if (run.stop == HULM_STOP_ABORT) finish(HULM_EXIT_ABORT);
  // The normal end returns instead of calling finish, so it has to delete the temporaries itself.
  hulm_delete_temporaries(run);
  return sum == 0 ? HULM_EXIT_SUCCESS : HULM_EXIT_FAILED;
}
