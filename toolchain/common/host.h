// Host layer: the one way the kit's programs reach the Linux file system,
// environment and signals. Names reach the kit in the DOS form of its users
// ('\' or '/' between components, an optional drive "X:", any letter case);
// this module maps them to host paths, finds files without regard to case,
// creates temporary files safely, reads text with any line ending and keeps
// what an interrupt handler may clean up without touching the heap or stdio.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- Path text ----

// Host form of a kit name: '\' becomes '/', a leading drive "X:" is dropped.
std::string host_path(std::string_view name);
// True for a character that separates path components in a kit name ('\' or '/').
constexpr bool host_is_sep(char c) { return c == '/' || c == '\\'; }
// Offset of the last component of a kit name (after its last '\', '/' or drive colon).
size_t host_base_offset(std::string_view name);

// ---- Finding and opening files ----

// Host path of an existing file for reading: the exact name when it exists, else
// each component matched without regard to case (a unique match wins). A name
// that matches nothing comes back in plain host form, so the caller's open fails
// with ENOENT as usual.
std::string host_find(std::string_view name);
// Host path to write to: directories as for host_find; the last component reuses
// an existing name that differs only in case, else the name as given.
std::string host_find_write(std::string_view name);
// fopen through the host mapping ("r..." modes use host_find, others host_find_write);
// the case-insensitive match of the last component only takes a file, and a name
// that resolves to a directory is refused for reading and writing (nullptr, errno
// EISDIR). Every program of the kit opens its files only through these openers.
FILE *host_fopen(const char *name, const char *mode);
// Opens an existing file read-only (binary); nullptr with errno set on failure.
FILE *host_open_read(const char *name);
// open(2) of an existing file read-only as host_fopen finds it (a directory:
// EISDIR); -1 with errno on failure.
int host_open_fd(const char *name);
// stat(2) through host_find; 0 or -1 with errno.
int host_stat(const char *name, struct stat *st);
// True when the name exists (as file or directory) after host mapping.
bool host_exists(const char *name);
// Removes an existing file through host_find; 0 or -1 with errno.
int host_remove(const char *name);
// True when both names exist and are one file (same st_dev and st_ino), whatever
// their spelling, letter case or links.
bool host_same_file(const char *a, const char *b);
// True when the name exists and is the file whose status is given (same st_dev
// and st_ino): a check of many names against one file looks that file up once.
bool host_is_file(const char *name, const struct stat &file);
// True when both names lead to one file: host_same_file, or (for files yet to be
// written) the same host path after the mapping.
bool host_same_output(const char *a, const char *b);

// Closes a FILE* on scope exit.
struct HostFileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
// Owning FILE* handle.
using HostFile = std::unique_ptr<FILE, HostFileCloser>;

// Creates one directory level through the host mapping (mode 0777 less the
// umask); 0 or -1 with errno (EEXIST when it exists already).
int host_mkdir(const char *name);
// Names of the entries of a directory (without "." and ".."), in the order the
// system lists them; false with errno when the directory cannot be read.
bool host_list_dir(const char *dir, std::vector<std::string> &names);
// Puts a finished temporary file in place of name: it takes the access mode of
// the file it replaces (0666 less the umask for a new one) and is renamed over
// it, so the old file stays whole until the new one is complete. 0 or -1 with errno.
int host_replace_file(const char *temp, const char *name);
// The user's home directory: HOME when set and not empty, else the password
// database's entry; empty when neither gives one.
std::string host_home_dir();

// ---- Programs ----

// Full path of a program found on PATH (':' separated, empty entry = current
// directory, no extension added); empty when not found or name holds a separator.
std::string host_path_search(std::string_view name);
// Host path of a program named as the kit's users write it: a name with '\',
// '/' or a drive is found through host_find; a bare name along PATH (and, when
// it ends in .exe, .com or .bat, first in the current directory). When the name
// ends in .exe, .com or .bat and does not exist as spelt, it is tried without
// that extension. Empty when no executable file is found.
std::string host_find_program(std::string_view name);
// Splits a command line into words by the Windows rules: blanks and tabs
// separate, '"' groups (its quotes dropped), '\' before '"' escapes it
// (2n backslashes before a quote give n), other backslashes stay.
std::vector<std::string> host_command_words(std::string_view line);
// Directory of the running program with its final '/': from argv0 when it holds
// a separator, else from the PATH search, else from /proc/self/exe; empty when
// none gives it (then the current directory is meant).
std::string host_program_dir(const char *argv0);

// Starts a program without waiting for it: argv[0] is found through the host
// mapping (a name without a separator along PATH), the child runs in a session
// of its own with standard input from /dev/null and, when output is not empty,
// standard output and error appended to that file (created when missing). It is
// never waited for and leaves no zombie. 0 when the program was started; -1
// with errno when it could not be (not found, not executable, output not opened).
int host_start_detached(const std::vector<std::string> &argv, const std::string &output);

// ---- Child processes ----

// host_spawn_wait: the child could not be started (errno tells why).
constexpr int HOST_SPAWN_FAILED = -1;
// host_spawn_wait: the child was ended by a signal.
constexpr int HOST_SPAWN_SIGNALLED = -2;
// Starts a program with the argument vector (NULL-ended; argv[0] is the name
// the child sees) and waits for it. A name without '/' or '\' is searched
// along PATH; one with a separator is taken in host form. Standard handles and
// the environment are inherited. Returns the child's exit status (0 to 255),
// HOST_SPAWN_SIGNALLED, or HOST_SPAWN_FAILED with errno set.
int host_spawn_wait(const char *program, char *const argv[]);
// ---- Stack ----

// Runs fn(arg) on a thread whose stack reserves `bytes` (pages are committed as
// they are used) and returns fn's result; fn runs directly when no such thread
// can be made. Tools whose input may nest deeply run their work this way.
int host_run_with_stack(size_t bytes, int (*fn)(void *arg), void *arg);
// Bytes left on the running thread's stack; SIZE_MAX when the bounds are unknown.
// Recursive walks over input-sized data stop with an error when it runs short.
size_t host_stack_room();

// ---- Current directory ----

// The current directory (host form, no final '/' unless it is "/"); empty when unknown.
std::string host_current_dir();
// A host path made absolute: as it stands when it begins with '/', else joined
// to the current directory (as it stands when that is unknown).
std::string host_absolute(std::string_view path);

// ---- Temporary files ----

// Directory for temporary files: TMPDIR when set and not empty, else "/tmp".
// qvr_temp_name(host_temp_dir(), prefix, suffix) makes a fresh file there.
const char *host_temp_dir();
// Creates the named file exclusively (O_CREAT|O_EXCL, mode 0600) through the host
// mapping; returns an open fd, or -1 with errno (EEXIST when the name is taken).
int host_create_exclusive(const char *name);
// Makes a new temporary file in host_temp_dir(): prefix, process id and a counter,
// created exclusively (mode 0600), opened for reading and writing (never through
// a link) and remembered for interrupt clean-up. path gets its name; on failure
// nullptr with errno, and path holds the last name tried.
FILE *host_temp_file(const char *prefix, std::string &path);

// ---- Text input ----

// Reads one character from a text stream, turning CRLF and a lone CR into '\n';
// EOF at the end or on error. It may ungetc one character: callers that need
// push-back of their own keep it themselves rather than calling ungetc.
int host_getc_text(FILE *f);
// Reads one line without its ending (LF, CRLF or CR) into line; false when the
// stream is at its end and nothing was read.
bool host_read_line(FILE *f, std::string &line);

// ---- Interrupts ----

// Installs a handler (or SIG_IGN / SIG_DFL) for sig with sigaction; returns the
// previous disposition, or SIG_ERR.
void (*host_signal(int sig, void (*handler)(int)))(int);
// Remembers a path that host_interrupt_exit removes (stored in static memory, so
// a handler reads no heap); 0, or -1 when all 64 places are taken or the path is too long.
int host_cleanup_add(const char *name);
// Forgets a path given to host_cleanup_add (e.g. once the file is complete or gone).
void host_cleanup_remove(const char *name);
// Async-signal-safe: unlinks every remembered path, writes msg (may be nullptr)
// to standard error with write(2) and ends the process with _exit(status).
// A tool's handler is typically: host_interrupt_exit("*** Interrupt\n", 2).
[[noreturn]] void host_interrupt_exit(const char *msg, int status);
// Ends the process with exit(status), the normal end of a tool. A test seam
// (host_set_exit_seam) takes the end over instead, so that a test can run a
// whole tool, fatal ends included, many times in one process: the remembered
// clean-up paths are then forgotten, as the end of a process forgets them, and
// the seam is called; it must not return (it throws back to the test).
[[noreturn]] void host_exit(int status);
// Installs the seam of host_exit; nullptr restores the plain exit.
void host_set_exit_seam(void (*seam)(int status));
// Ends the process at once with _Exit(status): no exit handlers, no stream
// flushed (an end reached again while a tool is already ending). The seam of
// host_exit takes this end over too.
[[noreturn]] void host_quick_exit(int status);

// ---- Environment, directories and processes ----

// Value of an environment variable, or nullptr when it is not set.
const char *host_getenv(const char *name);
// Sets (value non-null) or removes (nullptr) an environment variable; 0 or -1.
int host_setenv(const char *name, const char *value);
// The environment as NAME=VALUE texts, in the order the process holds them.
std::vector<std::string> host_environment();
// Changes the current directory through host_find; 0 or -1 with errno.
int host_chdir(const char *dir);
// True when the name is an existing directory (after host mapping).
bool host_is_dir(const char *name);
// Creates a directory with its missing parents (mode 0777 less umask); 0 when
// it exists as a directory afterwards, else -1 with errno.
int host_mkdirs(const char *name);
// Removes an empty directory, or with all its contents when tree; 0 or -1.
int host_rmdir(const char *name, bool tree);
// Renames a file through the host mapping; 0 or -1 with errno.
int host_rename(const char *from, const char *to);
// Names in a directory (host_find mapping) whose name matches the pattern
// ('*' any run, '?' one character) without regard to case, in directory order.
std::vector<std::string> host_match_names(const char *dir, std::string_view pattern);
// Opens a file for writing as a descriptor (created mode 0666 less umask,
// truncated or appended); -1 with errno.
int host_open_write_fd(const char *name, bool append);
// Sets a file's access and modification times to now, creating it empty when
// it is missing; 0 or -1 with errno.
int host_touch(const char *name);
// Modification time of a file in seconds; false when it cannot be had.
bool host_file_mtime(const char *name, long long *seconds);
// Starts the program (argv[0] is its host path, the vector ends in nullptr)
// with standard output and error on the given descriptors (-1: inherited) and
// waits for it. Returns its exit status, 128 + the signal that ended it, or -1
// with errno when it could not be started.
int host_run(const char *const *argv, int out_fd, int err_fd);

// ---- Directory listings and private files ----

// Names of the regular files directly in dir; symbolic links are not listed,
// and a dir that is itself a symbolic link lists nothing. False when dir
// cannot be read.
bool host_list_regular_files(const char *dir, std::vector<std::string> &names);
// Opens a file for appending and reading ("a+"), creating it with mode 0600
// when it is missing (for logs that may hold personal data).
FILE *host_open_append_private(const char *name);
