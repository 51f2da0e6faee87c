// Entry points shared by the libFuzzer targets of fuzz/ and the replay program
// of the tests: each takes one input as raw bytes, writes it to a file in a
// private scratch folder and runs it through the same code the assembler runs
// for such a file (a source, an argument file, a locate map).
//
// The assembler runs in this process: every end of a run goes through
// host_exit, whose seam throws back to in_process, and pilg_reset then gives
// the assembler the state of a fresh process for the next input.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "e0r88_target.h"
#include "host.h"
#include "mmi.h"
#include "qvr_argfile.h"

// Leak check and report stream of a sanitizer build (absent elsewhere).
extern "C" __attribute__((weak)) int __lsan_do_recoverable_leak_check();
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void *fd);

namespace fuzz_entry {

// Exit status of a child that a sanitizer stopped (see the default options below).
constexpr int kSanitizerExit = 86;

// The coverage counters of a fuzzer build (set by the fuzz target; null elsewhere)
// and the shared copy through which a child hands them back to its parent.
inline uint8_t *g_counters_begin, *g_counters_end;
inline uint8_t *g_shared_counters;
inline size_t counter_count() {
  return g_counters_begin ? static_cast<size_t>(g_counters_end - g_counters_begin) : 0;
}
inline void save_counters() {
  if (g_shared_counters) std::memcpy(g_shared_counters, g_counters_begin, counter_count());
}

// Exit handler of a fuzzer child (see isolated).
inline void exit_child() {
  save_counters();
  std::fflush(nullptr);
  _exit(3);
}

// Runs body in a child process, for a program that keeps its state in statics
// and ends through exit (the make utility, the batch interpreter, the builders)
// or whose run must not touch this process (the assembler before another
// tool). Returns the child's exit status; a child that a signal or a sanitizer
// ended aborts this process, so the fuzzer or the replay sees the fault. In a
// fuzzer build the child's coverage counters are added to the parent's.
template <class F>
int isolated(F body) {
  size_t n = counter_count();
  if (n && !g_shared_counters) {
    void *m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    g_shared_counters = static_cast<uint8_t *>(m);
  }
  if (n) std::memset(g_shared_counters, 0, n);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Quiet child: the assembler's messages are not what is tested here.
    if (!std::getenv("FUZZ_ENTRY_VERBOSE")) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
    }
    // A fatal end of the assembler calls exit: under the fuzzer the child then
    // hands back its counters and ends at once, before the fuzzer's own exit
    // handler would take the exit for a fault of its own process.
    if (n) std::atexit(exit_child);
    int status = body();
    save_counters();
    // The run is over: whatever it still holds and cannot reach is a leak.
    if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0)
      _exit(kSanitizerExit);
    std::fflush(nullptr);
    _exit(status & 0x3F);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) std::abort();
  for (size_t i = 0; i < n; i++)
    if (g_shared_counters[i]) g_counters_begin[i] |= g_shared_counters[i];
  if (WIFSIGNALED(st)) {
    std::fprintf(stderr, "fuzz_entry: child ended by signal %d\n", WTERMSIG(st));
    std::abort();
  }
  if (WEXITSTATUS(st) == kSanitizerExit) {
    std::fprintf(stderr, "fuzz_entry: a sanitizer stopped the child\n");
    std::abort();
  }
  return WEXITSTATUS(st);
}

// The process that made the scratch folder, and the folder's path for its
// removal at exit (static storage: the exit handler runs after the statics of
// scratch_dir may be gone).
inline pid_t g_scratch_owner;
inline char g_scratch_path[4096];

// Removes the scratch folder and all within it when the process that made it
// ends normally: a fuzzer stopped by its time limit would otherwise leave one
// folder per run in the shared temporary folder. A forked child ending through
// exit leaves it to its parent.
inline void remove_scratch() {
  if (getpid() != g_scratch_owner) return;
  nftw(
      g_scratch_path,
      [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// The scratch folder of this process, made on first use. It is also the
// temporary folder of the tools run here (TMPDIR): their temp files are found
// and removed through the host layer's search of a folder's entries, so that a
// folder of a handful of files costs a run little, where a shared /tmp or
// /dev/shm of hundreds cost a linker run of the archive target two fifths of
// its time.
inline const std::string &scratch_dir() {
  static std::string dir = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string t = (tmp && *tmp) ? tmp : "/tmp";
    t += "/k470_fuzz_XXXXXX";
    if (!mkdtemp(t.data()) || t.size() >= sizeof g_scratch_path) std::abort();
    std::memcpy(g_scratch_path, t.c_str(), t.size() + 1);
    g_scratch_owner = getpid();
    std::atexit(remove_scratch);
    setenv("TMPDIR", t.c_str(), 1);
    return t;
  }();
  return dir;
}

// Writes bytes to name inside the scratch folder and returns its path.
inline std::string put_file(const char *name, const uint8_t *data, size_t size) {
  std::string path = scratch_dir() + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

// Runs body with the scratch folder as working folder, then returns to the old one.
template <class F>
int in_scratch(F body) {
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(scratch_dir().c_str()) != 0) std::abort();
  int r = body();
  if (chdir(old) != 0) std::abort();
  return r;
}

// The end of a tool's run under the seam of host_exit, with its status.
struct ToolEnded {
  int status;
};
[[noreturn]] inline void end_run(int status) { throw ToolEnded{status}; }

// Runs body in this process under the seam of host_exit: a tool's end (every
// end goes through host_exit) comes back as its status, then reset gives the
// run's state back. The tool's own signal handling and out-of-memory handler
// are undone afterwards, so that the fuzzer keeps its handlers of SIGINT and
// SIGTERM.
template <class F>
int in_process(F body, void (*reset)()) {
  struct sigaction old_int {
  }, old_term{};
  sigaction(SIGINT, nullptr, &old_int);
  sigaction(SIGTERM, nullptr, &old_term);
  std::new_handler old_new = std::get_new_handler();
  host_set_exit_seam(end_run);
  int status = 0;
  try {
    status = body();
  } catch (const ToolEnded &end) {
    status = end.status;
  }
  host_set_exit_seam(nullptr);
  reset();
  std::set_new_handler(old_new);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  return status;
}

// Runs body with standard output and standard error sent to /dev/null (the
// assembler's messages are not what is tested here), unless FUZZ_ENTRY_VERBOSE
// is set.
// A sanitizer's report still goes to the standard error of the start.
template <class F>
int quietly(F body) {
  static const bool verbose = std::getenv("FUZZ_ENTRY_VERBOSE") != nullptr;
  static const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  static const bool reports_kept = [] {
    int fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0 && __sanitizer_set_report_fd)
      __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
    return fd >= 0;
  }();
  if (verbose || null_fd < 0 || !reports_kept) return body();
  std::fflush(nullptr);
  int out = dup(1), err = dup(2);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  int r = body();
  std::fflush(nullptr);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  return r;
}

// The assembler's program name: "pilg" in the folder of this program, so that
// pilg finds its folder (and the include folder beside it) at once, the same
// at every run, rather than by a search of PATH.
inline const char *pilg_program_name() {
  static const std::string name = [] {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string("pilg") : exe.substr(0, slash + 1) + "pilg";
  }();
  return name.c_str();
}

// Runs the assembler on argv (argv[0] aside) in the scratch folder, in this
// process, and returns its status.
inline int run_pilg(int argc, const char **argv) {
  mmi_test_track_heap();
  setenv("COPYRIGHT", "QUORVAN", 1);
  setenv("VLX_QUORVAN", " ", 1);
  const char *program = argv[0];
  argv[0] = pilg_program_name();
  int status = quietly([&] {
    return in_scratch([&] {
      return in_process([&] { return pilg_main(argc, const_cast<char **>(argv)); }, pilg_reset);
    });
  });
  argv[0] = program;
  return status;
}

// Any bytes as an assembler source, with the listing, through the macro
// preprocessor or (mc) the C preprocessor.
inline int source(const uint8_t *data, size_t size, bool mc) {
  put_file("f.asm", data, size);
  if (mc) {
    const char *argv[] = {"pilg", "-mc", "-l", "f.asm", nullptr};
    return run_pilg(4, argv);
  }
  const char *argv[] = {"pilg", "-l", "f.asm", nullptr};
  return run_pilg(3, argv);
}

// Any bytes as the locate map of an absolute listing of a small fixed module.
inline int mapfile(const uint8_t *data, size_t size) {
  static const char kSource[] =
      "\tDEFSECT \"CODE1\", CODE\n\tDEFSECT \"DATA1\", DATA\n\tSECT \"CODE1\"\n"
      "\tGLOBAL START\n\tEXTERN FOO\nSTART:\tLD A,#1\n\tJRL FOO\nLOCALX:\tNOP\n"
      "\tSECT \"DATA1\"\nV:\tDS 4\n\tEND\n";
  // The module is written once: pilg only reads it.
  static bool written = false;
  if (!written) {
    written = true;
    put_file("t.asm", reinterpret_cast<const uint8_t *>(kSource), sizeof kSource - 1);
  }
  put_file("t.map", data, size);
  const char *argv[] = {"pilg", "-l", "t.asm", "t.map", nullptr};
  return run_pilg(4, argv);
}

// Error function of the argument-file test: counts instead of ending the process.
inline int g_argfile_errors;
inline void argfile_error(int, const char *) { ++g_argfile_errors; }

// Any bytes as an argument file named on a command line, also read nested
// through itself (the nesting limit stops the recursion); the expanded
// vectors are freed afterwards (qvr_argfile_reset).
inline int argfile(const uint8_t *data, size_t size) {
  std::string path = put_file("args", data, size);
  qvr_argfile_set_name("fuzz", argfile_error);
  qvr_argfile_set_option("-f");
  std::string self = path;
  char a0[] = "prog", a1[] = "-x", a2[] = "-f", a4[] = "tail";
  char *argv[] = {a0, a1, a2, self.data(), a4, nullptr};
  int argc = 5;
  char **v = argv;
  in_scratch([&] { return qvr_argfile_expand(&argc, &v); });
  // Every word must be a readable, NUL-ended text and the vector NULL-ended.
  size_t total = 0;
  for (int i = 0; i < argc; i++) total += std::strlen(v[i]);
  if (v[argc] != nullptr) std::abort();
  qvr_argfile_reset();
  return static_cast<int>(total & 1);
}

}  // namespace fuzz_entry

// A sanitizer report ends the child with a status of its own, told apart from
// the assembler's statuses 0, 1 and 2.
extern "C" __attribute__((weak)) const char *__asan_default_options() {
  return "exitcode=86:detect_leaks=1";
}
extern "C" __attribute__((weak)) const char *__ubsan_default_options() {
  return "exitcode=86:print_stacktrace=1";
}
