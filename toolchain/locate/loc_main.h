// The locator's program entry, library set-up and one exit routine.
#pragma once

// The program vorn; ends only through loc_exit.
int loc_main(int argc, char **argv);
// Installs callbacks and pools of the shared libraries.
void loc_lib_setup();
// Closes (with write checks) and removes files and ends the process with the
// status of the run state.
[[noreturn]] void loc_exit();
// True while the exit routine runs (a fatal message then does not restart it).
bool loc_exit_running();
// The output is being written (a fatal end removes it) or is complete.
void loc_output_begun();
void loc_output_finished();
// Closes what a run left open, gives its memory back and restores every module
// and library the locator uses, so that the next loc_main starts as a fresh
// process would. A test seam: the fuzz targets run many locates in one
// process, each ended through host_exit's seam.
void loc_reset();
