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
// True when both names lead to one file: host_same_file, or (for files yet to be
// written) the same host path after the mapping.
bool host_same_output(const char *a, const char *b);

// Closes a FILE* on scope exit.
struct HostFileCloser {
  void operator()(FILE *f) const { if (f) std::fclose(f); }
};
// Owning FILE* handle.
using HostFile = std::unique_ptr<FILE, HostFileCloser>;

// ---- Programs ----

// Full path of a program found on PATH (':' separated, empty entry = current
// directory, no extension added); empty when not found or name holds a separator.
std::string host_path_search(std::string_view name);
// Directory of the running program with its final '/': from argv0 when it holds
// a separator, else from the PATH search, else from /proc/self/exe; empty when
// none gives it (then the current directory is meant).
std::string host_program_dir(const char *argv0);

// ---- Stack ----

// Runs fn(arg) on a thread whose stack reserves `bytes` (pages are committed as
// they are used) and returns fn's result; fn runs directly when no such thread
// can be made. Tools whose input may nest deeply run their work this way.
int host_run_with_stack(size_t bytes, int (*fn)(void *arg), void *arg);
// Bytes left on the running thread's stack; SIZE_MAX when the bounds are unknown.
// Recursive walks over input-sized data stop with an error when it runs short.
size_t host_stack_room();

// ---- Environment and current directory ----

// The value of an environment variable, nullptr when it is not set.
const char *host_getenv(const char *name);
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
