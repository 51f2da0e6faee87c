// The linker's main routine, library set-up, output set-up and exit routine.
#pragma once

#include <cstdio>
#include <string>

struct MessageRecord;

// The program entry of quib.
int ld_main(int argc, char **argv);
// Installs the callbacks of the shared libraries.
void ld_lib_setup();
// Derives and opens the error, map and call-graph files; checks the inputs.
void ld_setup_outputs();
// Prints the usage text on the stream.
void ld_usage(FILE *stream);
// Exit state 3, a line end, V000 "Abort !", then the exit routine.
[[noreturn]] void ld_abort();
// Closes (with a write check) and removes files and ends the process with the
// status of the exit state.
[[noreturn]] void ld_exit();
// Out-of-memory callbacks of the IEEE-695 library and the memory manager.
void ld_i3e_nomem(void *index);
void ld_mmi_error(int code);
// The output is being written (an unfinished output is removed by a fatal end
// or an interrupt) or is complete.
void ld_output_begun(const char *name);
void ld_output_finished(const char *name);
// F400 "Cannot create file %s" (does not return).
void ld_cannot_create(const char *name);
// Reports F414 when the file to be written is one of the inputs (by name or identity).
void ld_check_not_input(const char *name);
// Closes what a run left open, gives its memory back and restores every module
// and library the linker uses, so that the next ld_main starts as a fresh
// process would. A test seam: the fuzz targets run many links in one process,
// each ended through host_exit's seam.
void ld_reset();

// Start and end routines shared with the locator.
// The program's name as invoked: the file part of argv[0] without its
// extension, in lower case.
std::string ld_invocation_name(const char *argv0);
// Makes the text the interrupt handler writes (a line end and the abort row's
// line) before any signal can come, so that the handler touches no heap or stdio.
void ld_abort_text_prepare(const char *program, const MessageRecord &row);
// The interrupt handler: writes that text and ends the run with status 2.
void ld_on_signal(int);
// Closes a stream with a write check; on a failure prints "Error writing file"
// and returns false.
bool ld_close_checked(FILE *&stream, const char *name);
// When the messages go to the error file: closes it (removed when empty) and
// sends them to stdout again; false on a write failure.
bool ld_close_error_file(FILE *&error_file, const char *name, FILE *&message_stream);
