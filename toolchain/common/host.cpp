// Host layer: name mapping, case-insensitive lookup, temporary files, text
// input and interrupt clean-up on Linux.
#include "host.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Lets code that passes DOS-style names work on Linux: a name loses its drive letter and
// backslashes, then resolve() walks it component by component, falling back to a unique case
// variant. Much of the file and directory code below gets its paths from host_find for things that
// should exist and from host_find_write for things it may create. Child programs are either waited
// for through spawn_and_wait or detached by a double fork. Shared state is a table of paths to
// unlink on interrupt, an exit seam, a counter for temporary names and a per-thread stack limit.
extern char **environ;

namespace {

// ASCII letter case folding; the kit's names are compared this way.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Only A to Z are folded, so bytes of non-ASCII letters must match exactly.
bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// lstat does not follow links, so a dangling symbolic link counts as existing and keeps its
// spelling in resolve().
bool entry_exists(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a component of a name must be: a directory on the way, a file at the end.
enum class Want { any, directory, file };

// The one entry of dir whose name equals comp without regard to case (and that
// is of the kind wanted); empty when there is none or more than one (an
// ambiguous name is not guessed).
std::string unique_case_match(const std::string &dir, std::string_view comp,
                              Want want = Want::any) {
  // dir must be empty (the current directory) or end in '/', because entry names are appended to
  // it as it stands.
  DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  int count = 0;
  while (struct dirent *e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!equal_nocase(n, comp)) continue;
    if (want != Want::any) {
      bool dir_entry = is_directory((dir.empty() ? std::string() : dir) + std::string(n));
      if (dir_entry != (want == Want::directory)) continue;
    }
    // Counting goes on after the first hit: with Makefile and makefile both present, MAKEFILE
    // gives an empty result rather than whichever was read first.
    if (++count == 1) found = n;
  }
  ::closedir(d);
  return count == 1 ? found : std::string();
}

// Resolves a kit name to a host path. Directories (and, for reading, the last
// component too) must exist; each component is used as spelt when it exists,
// else its unique case variant. When the walk fails the plain host form is given.
// With want_file, a last component that is a directory is passed over for a case
// variant that is a file (none: the directory's path, which the opener refuses).
std::string resolve(std::string_view name, bool for_write, bool want_file = false) {
  std::string p = host_path(name);
  if (p.empty()) return p;
  if (entry_exists(p)) {
    if (!want_file || !is_directory(p) || p.back() == '/') return p;
    size_t base = p.rfind('/') + 1;  // npos + 1 == 0
    std::string match =
        unique_case_match(p.substr(0, base), std::string_view(p).substr(base), Want::file);
    return match.empty() ? p : p.substr(0, base) + match;
  }

  std::vector<std::string_view> comps;
  std::string_view rest = p;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view c = rest.substr(0, slash);
    if (!c.empty()) comps.push_back(c);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string built = p[0] == '/' ? "/" : "";
  for (size_t i = 0; i < comps.size(); ++i) {
    const bool last = i + 1 == comps.size();
    std::string cand = built + std::string(comps[i]);
    // The dot names are taken as they stand, since unique_case_match skips those entries.
    if (comps[i] == "." || comps[i] == ".." || entry_exists(cand)) {
      built = cand;
    } else {
      std::string match = unique_case_match(built, comps[i],
                                            !last       ? Want::directory
                                            : want_file ? Want::file
                                                        : Want::any);
      if (!match.empty()) {
        built += match;
      } else if (last && for_write) {
        // A missing last component keeps the caller's spelling, which becomes the name of whatever
        // is created.
        built = cand;
      } else {
        return p;
      }
    }
    if (!last) built += '/';
  }
  // Splitting dropped the trailing slash; it is put back so that the system still insists on a
  // directory.
  if (p.size() > 1 && p.back() == '/' && built.back() != '/') built += '/';
  return built;
}

// Paths that an interrupt removes, kept in static storage for the handler.
constexpr int kCleanupSlots = 64;
// Counts the final zero, so paths of up to 4095 characters fit.
constexpr size_t kCleanupPathMax = 4096;
struct CleanupSlot {
  // Written last when a slot is filled; the type is one that a signal handler cannot see half
  // written.
  volatile sig_atomic_t used;
  char path[kCleanupPathMax];
};
CleanupSlot g_cleanup[kCleanupSlots];

}  // namespace

// The drive is dropped, not mapped: C:\src\a.c becomes /src/a.c, and C:a.c becomes a.c.
std::string host_path(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.remove_prefix(2);
  std::string p(name);
  for (char &c : p)
    if (c == '\\') c = '/';
  return p;
}

// A separator at index i puts the last component at i + 1, so a name ending in a separator gives
// its full length, an empty component.
size_t host_base_offset(std::string_view name) {
  size_t off = 0;
  if (name.size() >= 2 && name[1] == ':') off = 2;
  for (size_t i = off; i < name.size(); ++i)
    if (host_is_sep(name[i])) off = i + 1;
  return off;
}

std::string host_find(std::string_view name) { return resolve(name, false); }

std::string host_find_write(std::string_view name) { return resolve(name, true); }

FILE *host_fopen(const char *name, const char *mode) {
  if (!name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  // Modes that start with r, r+ among them, need an existing file; the others may name a new one.
  std::string p = resolve(name, mode[0] != 'r', true);
  // A directory opens for reading on Linux and then fails every read: refused
  // here, so that callers take their usual failure path.
  if (is_directory(p)) {
    errno = EISDIR;
    return nullptr;
  }
  return std::fopen(p.c_str(), mode);
}

FILE *host_open_read(const char *name) { return host_fopen(name, "rb"); }

int host_open_fd(const char *name) {
  if (!name) {
    errno = EINVAL;
    return -1;
  }
  std::string p = resolve(name, false, true);
  if (is_directory(p)) {
    errno = EISDIR;
    return -1;
  }
  return ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
}

int host_stat(const char *name, struct stat *st) {
  if (!name) {
    errno = EINVAL;
    return -1;
  }
  return ::stat(host_find(name).c_str(), st);
}

bool host_exists(const char *name) {
  struct stat st;
  return host_stat(name, &st) == 0;
}

int host_remove(const char *name) {
  if (!name) {
    errno = EINVAL;
    return -1;
  }
  // unlink removes a symbolic link itself, not its target, and fails on a directory.
  return ::unlink(host_find(name).c_str());
}

bool host_same_file(const char *a, const char *b) {
  struct stat sb;
  return host_stat(b, &sb) == 0 && host_is_file(a, sb);
}

// Device and inode together identify a file, so different spellings, symbolic links and hard links
// all count as the same file.
bool host_is_file(const char *name, const struct stat &file) {
  struct stat st;
  return host_stat(name, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

bool host_same_output(const char *a, const char *b) {
  if (!a || !b || !*a || !*b) return false;
  if (host_same_file(a, b)) return true;
  // Outputs that do not exist yet have no inode to compare, so the resolved paths decide: c:\x\a.o
  // and /x/a.o both give /x/a.o.
  return host_find_write(a) == host_find_write(b);
}

// An empty HOME counts as unset; the user database is asked next, and an empty result means that
// neither had an answer.
std::string host_home_dir() {
  const char *home = host_getenv("HOME");
  if (home && *home) return home;
  if (struct passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string host_path_search(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return {};
  const char *env = host_getenv("PATH");
  if (!env) return {};
  std::string_view rest = env;
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    std::string cand(entry);
    // An empty PATH entry stands for the current directory; the candidate is then the bare name.
    if (!cand.empty() && cand.back() != '/') cand += '/';
    cand += name;
    struct stat st;
    if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0)
      return cand;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

namespace {

bool is_program_file(const std::string &path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Length of a DOS program extension (.exe, .com, .bat) ending the name, else 0.
size_t program_extension(std::string_view name) {
  // Five characters are the least, so that a name is left once the extension goes: a.exe passes,
  // .exe does not.
  if (name.size() < 5 || name[name.size() - 4] != '.') return 0;
  std::string_view ext = name.substr(name.size() - 3);
  for (std::string_view known : {"exe", "com", "bat"})
    if (equal_nocase(ext, known)) return 4;
  return 0;
}

}  // namespace

std::string host_find_program(std::string_view name) {
  if (name.empty()) return {};
  const size_t ext = program_extension(name);
  const bool placed =
      name.find_first_of("/\\") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
  // The name as given is tried first, then without its DOS extension. For make.exe that means
  // make.exe and make in the current directory, then both again along PATH; a plain make goes
  // straight to PATH.
  std::vector<std::string_view> spellings{name};
  if (ext) spellings.push_back(name.substr(0, name.size() - ext));
  if (placed || ext) {
    for (std::string_view n : spellings) {
      std::string p = host_find(n);
      if (is_program_file(p)) return p;
    }
    // A name with a directory or drive says where to look, so it does not fall through to PATH.
    if (placed) return {};
  }
  for (std::string_view n : spellings) {
    std::string p = host_path_search(n);
    if (!p.empty()) return p;
  }
  return {};
}

// Splits at blanks outside quotes. Backslashes are special only before a quote: each pair gives
// one backslash, and an odd one left over makes the quote literal. So a\\"b c" is one word, a\b c:
// two backslashes give one and the quote opens a quoted stretch. In c:\src\a.c the backslashes
// stay as they are.
std::vector<std::string> host_command_words(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          word.append(n / 2, '\\');
          if (n % 2) {
            word += '"';
            ++i;
          }
        } else {
          word.append(n, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      word += line[i++];
    }
    // Reached once a word has begun, so a pair of quotes alone gives an empty word; an unclosed
    // quote runs to the end of the line.
    words.push_back(std::move(word));
  }
  return words;
}

// Tries three sources in turn: the directory part of argv0, a PATH search for a bare name, and the
// kernel's link to the running executable. A directory found keeps its trailing slash.
std::string host_program_dir(const char *argv0) {
  std::string a = argv0 ? host_path(argv0) : std::string();
  size_t slash = a.rfind('/');
  if (slash != std::string::npos) return a.substr(0, slash + 1);
  if (!a.empty()) {
    std::string found = host_path_search(a);
    // Cuts the name off the end: /usr/bin/cc has 11 characters, less 2 for cc leaves /usr/bin/.
    if (!found.empty()) return found.substr(0, found.size() - a.size());
  }
  char buf[4096];
  // readlink adds no final zero, so the string is built from the length n.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, size_t(n));
    slash = exe.rfind('/');
    if (slash != std::string::npos) return exe.substr(0, slash + 1);
  }
  return {};
}

namespace {

// Starts path with argv (searched along PATH when search is set), standard
// output and error on out_fd and err_fd when not -1, and waits for it. Returns
// the raw wait status, or -1 with errno when it could not be started.
int spawn_and_wait(const char *path, char *const argv[], bool search, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These redirections take effect in the child only; the caller's own output and error stay as
  // they are.
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid;
  int rc = search ? ::posix_spawnp(&pid, path, &actions, nullptr, argv, environ)
                  : ::posix_spawn(&pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  int status = 0;
  // A signal may interrupt the wait; giving up then would leave the child unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

int host_spawn_wait(const char *program, char *const argv[]) {
  if (!program || !*program || !argv) {
    errno = EINVAL;
    return HOST_SPAWN_FAILED;
  }
  std::string_view name = program;
  // A bare name goes to the PATH search as spelt, others through the case lookup. argv is passed
  // on unchanged, so the program sees the caller's argv[0].
  bool searched = name.find_first_of("/\\") == std::string_view::npos;
  std::string path = searched ? std::string(name) : host_find(name);
  int status = spawn_and_wait(path.c_str(), argv, searched, -1, -1);
  if (status < 0) return HOST_SPAWN_FAILED;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return HOST_SPAWN_SIGNALLED;
}

namespace {

// Carries the call and its result across the thread; it lives in the frame of host_run_with_stack,
// which must therefore join before returning.
struct StackRun {
  int (*fn)(void *);
  void *arg;
  int result;
};

void *stack_run_entry(void *p) {
  auto *run = static_cast<StackRun *>(p);
  run->result = run->fn(run->arg);
  return nullptr;
}

// Lowest usable address of this thread's stack (stacks grow down), 0 when unknown.
thread_local uintptr_t t_stack_low = 0;
thread_local bool t_stack_known = false;

}  // namespace

// fn runs exactly once: on the new thread while the caller waits, or directly on the caller's
// stack when the thread cannot be made, for instance because bytes is below the system minimum. On
// the new thread fn sees fresh thread-local variables, so host_stack_room measures the new stack.
int host_run_with_stack(size_t bytes, int (*fn)(void *arg), void *arg) {
  StackRun run{fn, arg, 0};
  pthread_attr_t attr;
  pthread_t thread;
  if (::pthread_attr_init(&attr) != 0) return fn(arg);
  bool made = ::pthread_attr_setstacksize(&attr, bytes) == 0 &&
              ::pthread_create(&thread, &attr, stack_run_entry, &run) == 0;
  ::pthread_attr_destroy(&attr);
  if (!made) return fn(arg);
  ::pthread_join(thread, nullptr);
  return run.result;
}

size_t host_stack_room() {
  if (!t_stack_known) {
    // Set before the query, so that a failed query is not repeated on later calls.
    t_stack_known = true;
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
      void *addr = nullptr;
      size_t size = 0;
      size_t guard = 0;
      if (::pthread_attr_getstack(&attr, &addr, &size) == 0) {
        ::pthread_attr_getguardsize(&attr, &guard);
        // The guard area at the low end cannot be written, so it is not counted as room.
        t_stack_low = reinterpret_cast<uintptr_t>(addr) + guard;
      }
      ::pthread_attr_destroy(&attr);
    }
  }
  // An unknown limit reads as unlimited, so a caller that checks for a minimum carries on.
  if (t_stack_low == 0) return SIZE_MAX;
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here > t_stack_low ? here - t_stack_low : 0;
}

// The buffer doubles from 256 up to 65536 bytes while getcwd reports ERANGE; other errors and
// longer paths give an empty string.
std::string host_current_dir() {
  std::vector<char> buf(256);
  while (buf.size() <= 65536) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return {};
}

// Only joins the two parts: dot components and letter case are left alone, and path comes back
// unchanged when the current directory is unknown.
std::string host_absolute(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  std::string cwd = host_current_dir();
  if (cwd.empty()) return std::string(path);
  if (cwd.back() != '/') cwd += '/';
  return cwd + std::string(path);
}

// Names are built from the prefix, the process number and a running counter, both in hex: prefix
// cc, process 4660 and counter 10 give cc1234_a. On success path holds the name and the file is
// registered for removal on interrupt; the caller closes the stream.
FILE *host_temp_file(const char *prefix, std::string &path) {
  static unsigned counter = 0;
  std::string base = host_temp_dir();
  if (!base.empty() && base.back() != '/') base += '/';
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s%x_%x", prefix ? prefix : "",
                  static_cast<unsigned>(::getpid()), counter++);
    path = base + tail;
    int made = host_create_exclusive(path.c_str());
    if (made < 0) {
      // The name is taken; the counter has already moved on, so the next attempt tries another.
      if (errno == EEXIST) continue;
      return nullptr;
    }
    ::close(made);
    // The file is ours now; it is opened again for reading and writing, never through a link.
    int fd = ::open(host_find_write(path).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // errno is saved because the clean-up may overwrite it.
      int e = errno;
      host_remove(path.c_str());
      errno = e;
      return nullptr;
    }
    FILE *f = ::fdopen(fd, "w+b");
    if (!f) {
      int e = errno;
      ::close(fd);
      host_remove(path.c_str());
      errno = e;
      return nullptr;
    }
    host_cleanup_add(path.c_str());
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

const char *host_temp_dir() {
  const char *t = host_getenv("TMPDIR");
  return (t && *t) ? t : "/tmp";
}

int host_create_exclusive(const char *name) {
  if (!name || !*name) {
    errno = EINVAL;
    return -1;
  }
  // O_EXCL makes the check and the creation one step, and it refuses even a dangling symbolic
  // link.
  return ::open(host_find_write(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// CR LF and a lone CR both read as one newline. The character after a lone CR is pushed back, so
// a, CR, b reads as a, newline, b.
int host_getc_text(FILE *f) {
  int c = std::getc(f);
  if (c == '\r') {
    int d = std::getc(f);
    if (d != '\n' && d != EOF) std::ungetc(d, f);
    return '\n';
  }
  return c;
}

// False means the end with nothing read. An empty line gives true with an empty string, and so
// does a last line without a newline with its text.
bool host_read_line(FILE *f, std::string &line) {
  line.clear();
  int c;
  while ((c = host_getc_text(f)) != EOF) {
    if (c == '\n') return true;
    line += char(c);
  }
  return !line.empty();
}

// The flags stay zero: the handler remains installed after a signal, and blocking calls are not
// restarted but fail with EINTR, which is why the waits here loop.
void (*host_signal(int sig, void (*handler)(int)))(int) {
  struct sigaction sa, old;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(sig, &sa, &old) != 0) return SIG_ERR;
  return old.sa_handler;
}

// Stores the resolved path, so the handler needs no lookup or allocation. A path already
// registered succeeds without taking a second slot; an overlong path or a full table gives -1.
int host_cleanup_add(const char *name) {
  if (!name || !*name) return -1;
  std::string p = host_find_write(name);
  if (p.size() >= kCleanupPathMax) return -1;
  for (CleanupSlot &s : g_cleanup)
    if (s.used && p == s.path) return 0;
  for (CleanupSlot &s : g_cleanup) {
    if (!s.used) {
      std::memcpy(s.path, p.c_str(), p.size() + 1);
      // The path must be complete before a handler can see the slot in use.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      s.used = 1;
      return 0;
    }
  }
  return -1;
}

// Resolves the name as host_cleanup_add does, since slots are compared by resolved path. Call it
// once a file is to be kept, or an interrupt still deletes it.
void host_cleanup_remove(const char *name) {
  if (!name || !*name) return;
  std::string p = host_find_write(name);
  for (CleanupSlot &s : g_cleanup) {
    if (s.used && p == s.path) {
      s.used = 0;
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
  }
}

namespace {
void (*g_exit_seam)(int status) = nullptr;
}  // namespace

void host_set_exit_seam(void (*seam)(int status)) { g_exit_seam = seam; }

void host_exit(int status) {
  if (g_exit_seam) {
    // The seam may keep the process alive, so the slots are emptied first; a later interrupt then
    // leaves these files alone. If the seam returns, the normal exit below follows.
    for (CleanupSlot &s : g_cleanup) s.used = 0;
    g_exit_seam(status);
  }
  std::exit(status);
}

// With a seam set this takes the path of host_exit; otherwise the process ends without flushing
// streams or running exit handlers.
void host_quick_exit(int status) {
  if (g_exit_seam) host_exit(status);
  std::_Exit(status);
}

// Made for signal handlers: it uses only unlink, write and _exit, which may be called there, and
// counts the message length by hand. The paths were resolved beforehand by host_cleanup_add.
void host_interrupt_exit(const char *msg, int status) {
  for (CleanupSlot &s : g_cleanup)
    if (s.used) ::unlink(s.path);
  if (msg) {
    size_t n = 0;
    while (msg[n]) ++n;
    while (n > 0) {
      ssize_t w = ::write(2, msg, n);
      // A short write continues with the rest; an error gives up on the message so that the exit
      // still happens.
      if (w <= 0) break;
      msg += w;
      n -= size_t(w);
    }
  }
  ::_exit(status);
}

const char *host_getenv(const char *name) { return name ? std::getenv(name) : nullptr; }

// A null value removes the variable. An equals sign is refused because it separates name from
// value in the environment.
int host_setenv(const char *name, const char *value) {
  if (!name || !*name || std::strchr(name, '=')) {
    errno = EINVAL;
    return -1;
  }
  return value ? ::setenv(name, value, 1) : ::unsetenv(name);
}

std::vector<std::string> host_environment() {
  std::vector<std::string> all;
  for (char **e = environ; e && *e; ++e) all.emplace_back(*e);
  return all;
}

int host_chdir(const char *dir) {
  if (!dir) {
    errno = EINVAL;
    return -1;
  }
  return ::chdir(host_find(dir).c_str());
}

bool host_is_dir(const char *name) {
  struct stat st;
  return host_stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

int host_mkdir(const char *name) {
  if (!name || !*name) {
    errno = EINVAL;
    return -1;
  }
  return ::mkdir(host_find_write(name).c_str(), 0777);
}

int host_mkdirs(const char *name) {
  if (!name || !*name) {
    errno = EINVAL;
    return -1;
  }
  std::string p = host_find_write(name);
  // Makes each prefix in turn: a/b/c gives a, a/b and a/b/c. Starting at 1 keeps the leading slash
  // of an absolute path from yielding an empty prefix.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    // EEXIST also covers a plain file of that name, hence the check of the final path after the
    // loop.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  }
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = EEXIST;
    return -1;
  }
  return 0;
}

// names is cleared even on failure, and entries come in directory order, unsorted. A null dir
// means the current directory.
bool host_list_dir(const char *dir, std::vector<std::string> &names) {
  names.clear();
  std::string d = host_find(dir ? dir : "");
  DIR *h = ::opendir(d.empty() ? "." : d.c_str());
  if (!h) return false;
  while (struct dirent *e = ::readdir(h)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(h);
  return true;
}

// Gives temp the permissions that name has, or those of a newly created file, before the rename,
// so name does not appear with the temporary file's mode. With umask 022 a new file gets 0666 &
// ~022 = 0644. Both paths must be on one file system, as rename does not copy.
int host_replace_file(const char *temp, const char *name) {
  if (!temp || !name || !*name) {
    errno = EINVAL;
    return -1;
  }
  std::string from = host_find(temp);
  std::string to = host_find_write(name);
  struct stat st;
  mode_t mode;
  if (::stat(to.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::chmod(from.c_str(), mode) != 0) return -1;
  return ::rename(from.c_str(), to.c_str());
}

// Returns 0 once the program has been started, without waiting for it to end. Failures before the
// exec and of the exec itself come back as -1 with errno.
int host_start_detached(const std::vector<std::string> &argv, const std::string &output) {
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return -1;
  }
  std::string program = argv[0].find_first_of("/\\") == std::string::npos
                            ? host_path_search(argv[0])
                            : host_find(argv[0]);
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
    // When access fails it has set errno itself; only an empty search result needs one.
    if (program.empty()) errno = ENOENT;
    return -1;
  }
  int out = -1;
  if (!output.empty()) {
    // Opened before the fork so that a failure reaches the caller directly.
    out = ::open(host_find_write(output).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (out < 0) return -1;
  }
  // Everything the children need is built before fork: after it they only
  // make system calls.
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args[0] = const_cast<char *>(program.c_str());
  args.push_back(nullptr);
  // Both ends close on exec, so a successful start gives the parent end-of-file, while a failed
  // one sends the error number first. The parent must close its own write end before reading, or
  // end-of-file would not come.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (out >= 0) ::close(out);
    return -1;
  }
  pid_t first = ::fork();
  if (first < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    if (out >= 0) ::close(out);
    errno = e;
    return -1;
  }
  if (first == 0) {
    // The middle child ends at once, so the program is adopted by init and
    // never becomes a zombie of the caller.
    ::setsid();
    pid_t second = ::fork();
    if (second != 0) ::_exit(second < 0 ? 1 : 0);
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execv(args[0], args.data());
    int e = errno;
    ssize_t w = ::write(report[1], &e, sizeof e);
    (void)w;
    ::_exit(127);
  }
  ::close(report[1]);
  if (out >= 0) ::close(out);
  int status = 0;
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  do n = ::read(report[0], &e, sizeof e);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == ssize_t(sizeof e)) {
    errno = e;
    return -1;
  }
  // No error number came, but the middle child ended badly, as when the second fork fails.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    errno = EAGAIN;
    return -1;
  }
  return 0;
}

namespace {

// lstat keeps symbolic links from being followed: the link goes, its target stays. The first
// failure stops the walk, and what was removed before it stays removed.
int remove_tree(const std::string &path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str());
  DIR *d = ::opendir(path.c_str());
  if (!d) return -1;
  std::vector<std::string> names;
  while (struct dirent *e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  // The names were gathered and the directory closed first, so the recursion does not hold a
  // descriptor open per level.
  for (const std::string &n : names)
    if (remove_tree(path + "/" + n) != 0) return -1;
  return ::rmdir(path.c_str());
}

// Matches a name against a pattern of '*' and '?' without regard to case.
bool wildcard_match(std::string_view pat, std::string_view name) {
  // star is the last star met and back the place in name where its rest is being tried. For *.c
  // against a.b.c the first dot matches but c against b fails, so the try moves on until the
  // second dot and c fit.
  size_t p = 0, n = 0, star = std::string_view::npos, back = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || fold(pat[p]) == fold(name[n]))) {
      ++p, ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      back = n;
    } else if (star != std::string_view::npos) {
      // Mismatch: lets the last star take one more character and tries the pattern after it again.
      p = star + 1;
      n = ++back;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

}  // namespace

int host_rmdir(const char *name, bool tree) {
  if (!name || !*name) {
    errno = EINVAL;
    return -1;
  }
  std::string p = host_find(name);
  return tree ? remove_tree(p) : ::rmdir(p.c_str());
}

int host_rename(const char *from, const char *to) {
  if (!from || !to) {
    errno = EINVAL;
    return -1;
  }
  return ::rename(host_find(from).c_str(), host_find_write(to).c_str());
}

// An unreadable directory gives the same empty list as one without matches; the names come without
// the directory.
std::vector<std::string> host_match_names(const char *dir, std::string_view pattern) {
  std::vector<std::string> names;
  std::string d = (dir && *dir) ? host_find(dir) : std::string(".");
  DIR *h = ::opendir(d.c_str());
  if (!h) return names;
  while (struct dirent *e = ::readdir(h)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (wildcard_match(pattern, n)) names.emplace_back(n);
  }
  ::closedir(h);
  return names;
}

int host_open_write_fd(const char *name, bool append) {
  if (!name || !*name) {
    errno = EINVAL;
    return -1;
  }
  return ::open(host_find_write(name).c_str(),
                O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
}

int host_touch(const char *name) {
  if (!name || !*name) {
    errno = EINVAL;
    return -1;
  }
  std::string p = host_find_write(name);
  if (::utimensat(AT_FDCWD, p.c_str(), nullptr, 0) == 0) return 0;
  if (errno != ENOENT) return -1;
  // There is no O_TRUNC, so a file that another process created in the meantime keeps its contents
  // and only gets the new time.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  int r = ::futimens(fd, nullptr);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return r;
}

bool host_file_mtime(const char *name, long long *seconds) {
  struct stat st;
  if (host_stat(name, &st) != 0) return false;
  *seconds = (long long)st.st_mtime;
  return true;
}

// argv[0] is used as the path itself, with no PATH search or case lookup. Death by a signal gives
// 128 plus its number, so signal 9 gives 137.
int host_run(const char *const *argv, int out_fd, int err_fd) {
  if (!argv || !argv[0]) {
    errno = EINVAL;
    return -1;
  }
  int status = spawn_and_wait(argv[0], const_cast<char *const *>(argv), false, out_fd, err_fd);
  if (status < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool host_list_regular_files(const char *dir, std::vector<std::string> &names) {
  names.clear();
  if (!dir || !*dir) return false;
  std::string path = host_find(dir);
  // O_NOFOLLOW refuses a directory that is itself a symbolic link. Entries are then examined
  // relative to fd, so they belong to the opened directory even if its path is renamed.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns fd, so closedir closes it; only the failure path closes it by hand.
  DIR *d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (struct dirent *e = ::readdir(d)) {
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return true;
}

FILE *host_open_append_private(const char *name) {
  if (!name || !*name) {
    errno = EINVAL;
    return nullptr;
  }
  // The 0600 mode applies only when the file is created here; an existing file keeps its
  // permissions. O_APPEND puts each write at the current end of the file.
  int fd = ::open(host_find_write(name).c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE *f = ::fdopen(fd, "a+");
  if (!f) ::close(fd);
  return f;
}
