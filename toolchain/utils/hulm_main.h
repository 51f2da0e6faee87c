// The control program hulm: start-up, usage text, environment, interrupt
// handling and the end of the run with its exit status.
#pragma once

#include <cstdio>

// Exit statuses of hulm.
enum HulmExit {
  HULM_EXIT_SUCCESS = 0,  // every tool returned 0
  HULM_EXIT_FAILED = 1,   // a tool failed; also -V, -? and a call without arguments
  HULM_EXIT_ERROR = 2,    // an error of hulm's own
  HULM_EXIT_ABORT = 3,    // interrupted, or a tool aborted
};

// Prints the usage text on the stream.
void hulm_usage(FILE *out);
// The whole run of hulm; returns its exit status (errors of hulm's own and
// argument-file errors end the process with status 2 after deleting temporaries).
int hulm_main(int argc, char **argv);
