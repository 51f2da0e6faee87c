// Console tool start-up: the common start of every console tool of the kit
// (argument files, "-V" and "-?", the banner line), interrupt signals, the
// program's own directory, path joining and unique temporary file names.
#pragma once

#include <cstdio>

// Usage function of a tool: prints the tool's usage text to the given stream.
typedef void (*qvr_usage_fn)(FILE *out);

// Sets the tool's name, version (at most 7 characters shown) and revision (at
// most 2 shown) for the banner; the texts must stay valid for the whole run.
void qvr_set_tool(const char *name, const char *version, const char *revision);
// Start-up switch: print no banner at start (unless -V or -? ask for it).
void qvr_no_banner();
// Start-up switch: print the usage text when there is no argument.
void qvr_usage_if_no_args();
// Start-up switch: do not expand argument files.
void qvr_no_argfiles();

// Common start-up: expands argument files in *argc/*argv, handles -V, -? and
// the banner. NULL: go on; the empty text: stop at once (banner/usage printed).
const char *qvr_startup(int *argc, char ***argv, qvr_usage_fn usage);

// Builds the 77-column banner line with its line feed; the buffer is valid until the next call.
const char *qvr_banner();
// Prints the banner line to standard error.
void qvr_banner_print();
// Sets the text shown at the left of the banner (a copy is kept; NULL removes it).
void qvr_banner_prefix(const char *text);

// Installs handler for SIGINT and SIGTERM, except where the signal was ignored before.
void qvr_catch_signals(void (*handler)(int));
// Sets SIGINT and SIGTERM to be ignored (first step of cleaning up at exit).
void qvr_ignore_signals();

// Finds and remembers the program directory from name (or default_name when
// name is NULL or empty; neither: the remembered one stays). With sub NULL returns
// the remembered directory (owned here, ends in '/', empty for the current
// directory); else a heap string qvr_path_join(dir, sub) for the caller to free.
// NULL when memory runs out.
char *qvr_program_dir(const char *name, const char *default_name, const char *sub);
// Heap string: path taken relative to the directory base ('\' or '/' read, drive
// and \\server prefixes kept, "./" and "../" folded, '/' written); NULL on no memory.
char *qvr_path_join(const char *base, const char *path);
// Heap string: qvr_path_join of the current directory and path; NULL when the
// current directory cannot be fetched or memory runs out.
char *qvr_path_absolute(const char *path);
// Heap string naming a new temporary file dir/<prefix><stamp+counter><suffix>
// (prefix and tail 8 characters). The file is created empty (mode 0600) so no
// one else can take the name; the caller opens, uses and removes it. NULL when
// memory runs out or the file cannot be created (errno tells).
char *qvr_temp_name(const char *dir, const char *prefix, const char *suffix);
// Restores the start-up switches and frees the banner prefix, the program folder
// and the cached working folder (a test seam: a tool run again in one process).
void qvr_start_reset();
