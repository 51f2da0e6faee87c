// Entry points shared by the libFuzzer targets of fuzz/ and the replay program
// of the tests: each takes one input as raw bytes, writes it to a file in a
// private scratch folder and runs it through the same code the assembler runs
// for such a file (a source, an argument file, a locate map).
#pragma once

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
#include <string>

#include "e0r88_target.h"
#include "qvr_argfile.h"

// Leak check of a sanitizer build (absent elsewhere).
extern "C" __attribute__((weak)) int __lsan_do_recoverable_leak_check();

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

// Runs body in a child process, as the assembler runs once per process: its
// fatal ends (exit) and its state kept in statics stay in the child. Returns
// the child's exit status; a child that a signal or a sanitizer ended aborts
// this process, so the fuzzer or the replay sees the fault. In a fuzzer build
// the child's coverage counters are added to the parent's.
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

// The scratch folder of this process, made on first use.
inline const std::string &scratch_dir() {
  static std::string dir = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string t = (tmp && *tmp) ? tmp : "/tmp";
    t += "/k470_fuzz_XXXXXX";
    if (!mkdtemp(t.data())) std::abort();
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

// Runs the assembler on argv in the scratch folder and returns its status.
inline int run_pilg(int argc, const char **argv) {
  setenv("COPYRIGHT", "QUORVAN", 1);
  setenv("VLX_QUORVAN", " ", 1);
  return isolated(
      [&] { return in_scratch([&] { return pilg_main(argc, const_cast<char **>(argv)); }); });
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
  put_file("t.asm", reinterpret_cast<const uint8_t *>(kSource), sizeof kSource - 1);
  put_file("t.map", data, size);
  const char *argv[] = {"pilg", "-l", "t.asm", "t.map", nullptr};
  return run_pilg(4, argv);
}

// Error function of the argument-file test: counts instead of ending the process.
inline int g_argfile_errors;
inline void argfile_error(int, const char *) { ++g_argfile_errors; }

// Any bytes as an argument file named on a command line, also read nested
// through itself (the nesting limit stops the recursion).
inline int argfile(const uint8_t *data, size_t size) {
  std::string path = put_file("args", data, size);
  qvr_argfile_set_name("fuzz", argfile_error);
  qvr_argfile_set_option("-f");
  std::string self = path;
  char a0[] = "prog", a1[] = "-x", a2[] = "-f", a4[] = "tail";
  char *argv[] = {a0, a1, a2, self.data(), a4, nullptr};
  int argc = 5;
  char **v = argv;
  return isolated([&] {
    in_scratch([&] { return qvr_argfile_expand(&argc, &v); });
    // Every word must be a readable, NUL-ended text and the vector NULL-ended.
    size_t total = 0;
    for (int i = 0; i < argc; i++) total += std::strlen(v[i]);
    if (v[argc] != nullptr) std::abort();
    return static_cast<int>(total & 1);
  });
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
