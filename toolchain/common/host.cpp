// Host layer: name mapping, case-insensitive lookup, temporary files, text
// input and interrupt clean-up on Linux.
#include "host.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// ASCII letter case folding; the kit's names are compared this way.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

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
std::string unique_case_match(const std::string &dir, std::string_view comp, Want want = Want::any) {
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
    std::string match = unique_case_match(p.substr(0, base), std::string_view(p).substr(base), Want::file);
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
    if (comps[i] == "." || comps[i] == ".." || entry_exists(cand)) {
      built = cand;
    } else {
      std::string match =
          unique_case_match(built, comps[i], !last ? Want::directory : want_file ? Want::file : Want::any);
      if (!match.empty()) {
        built += match;
      } else if (last && for_write) {
        built = cand;
      } else {
        return p;
      }
    }
    if (!last) built += '/';
  }
  if (p.size() > 1 && p.back() == '/' && built.back() != '/') built += '/';
  return built;
}

// Paths that an interrupt removes, kept in static storage for the handler.
constexpr int kCleanupSlots = 64;
constexpr size_t kCleanupPathMax = 4096;
struct CleanupSlot {
  volatile sig_atomic_t used;
  char path[kCleanupPathMax];
};
CleanupSlot g_cleanup[kCleanupSlots];

} // namespace

std::string host_path(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.remove_prefix(2);
  std::string p(name);
  for (char &c : p)
    if (c == '\\') c = '/';
  return p;
}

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
  return ::unlink(host_find(name).c_str());
}

bool host_same_file(const char *a, const char *b) {
  struct stat sa, sb;
  if (host_stat(a, &sa) != 0 || host_stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool host_same_output(const char *a, const char *b) {
  if (!a || !b || !*a || !*b) return false;
  if (host_same_file(a, b)) return true;
  return host_find_write(a) == host_find_write(b);
}

std::string host_path_search(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return {};
  const char *env = std::getenv("PATH");
  if (!env) return {};
  std::string_view rest = env;
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    std::string cand(entry);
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

std::string host_program_dir(const char *argv0) {
  std::string a = argv0 ? host_path(argv0) : std::string();
  size_t slash = a.rfind('/');
  if (slash != std::string::npos) return a.substr(0, slash + 1);
  if (!a.empty()) {
    std::string found = host_path_search(a);
    if (!found.empty()) return found.substr(0, found.size() - a.size());
  }
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, size_t(n));
    slash = exe.rfind('/');
    if (slash != std::string::npos) return exe.substr(0, slash + 1);
  }
  return {};
}

namespace {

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

} // namespace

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
    t_stack_known = true;
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
      void *addr = nullptr;
      size_t size = 0;
      size_t guard = 0;
      if (::pthread_attr_getstack(&attr, &addr, &size) == 0) {
        ::pthread_attr_getguardsize(&attr, &guard);
        t_stack_low = reinterpret_cast<uintptr_t>(addr) + guard;
      }
      ::pthread_attr_destroy(&attr);
    }
  }
  if (t_stack_low == 0) return SIZE_MAX;
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here > t_stack_low ? here - t_stack_low : 0;
}

const char *host_getenv(const char *name) { return name ? std::getenv(name) : nullptr; }

std::string host_current_dir() {
  std::vector<char> buf(256);
  while (buf.size() <= 65536) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return {};
}

std::string host_absolute(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  std::string cwd = host_current_dir();
  if (cwd.empty()) return std::string(path);
  if (cwd.back() != '/') cwd += '/';
  return cwd + std::string(path);
}

FILE *host_temp_file(const char *prefix, std::string &path) {
  static unsigned counter = 0;
  std::string base = host_temp_dir();
  if (!base.empty() && base.back() != '/') base += '/';
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s%x_%x", prefix ? prefix : "", static_cast<unsigned>(::getpid()), counter++);
    path = base + tail;
    int made = host_create_exclusive(path.c_str());
    if (made < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    ::close(made);
    // The file is ours now; it is opened again for reading and writing, never through a link.
    int fd = ::open(host_find_write(path).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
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
  const char *t = std::getenv("TMPDIR");
  return (t && *t) ? t : "/tmp";
}

int host_create_exclusive(const char *name) {
  if (!name || !*name) {
    errno = EINVAL;
    return -1;
  }
  return ::open(host_find_write(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

int host_getc_text(FILE *f) {
  int c = std::getc(f);
  if (c == '\r') {
    int d = std::getc(f);
    if (d != '\n' && d != EOF) std::ungetc(d, f);
    return '\n';
  }
  return c;
}

bool host_read_line(FILE *f, std::string &line) {
  line.clear();
  int c;
  while ((c = host_getc_text(f)) != EOF) {
    if (c == '\n') return true;
    line += char(c);
  }
  return !line.empty();
}

void (*host_signal(int sig, void (*handler)(int)))(int) {
  struct sigaction sa, old;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(sig, &sa, &old) != 0) return SIG_ERR;
  return old.sa_handler;
}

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

void host_interrupt_exit(const char *msg, int status) {
  for (CleanupSlot &s : g_cleanup)
    if (s.used) ::unlink(s.path);
  if (msg) {
    size_t n = 0;
    while (msg[n]) ++n;
    while (n > 0) {
      ssize_t w = ::write(2, msg, n);
      if (w <= 0) break;
      msg += w;
      n -= size_t(w);
    }
  }
  ::_exit(status);
}
