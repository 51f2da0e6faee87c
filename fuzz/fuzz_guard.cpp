// The guards of fuzz_guard.h: each lets a call through to the host layer only
// for a relative path that never climbs out of the working folder (the scratch
// folder of the run); any other path fails as a missing one would.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"

namespace {

// True for a path the run may change: relative, without "..", no drive.
bool inside(const char *name) {
  if (!name) return false;
  std::string p = host_path(name);
  if (p.empty() || p[0] == '/' || p[0] == '~') return false;
  size_t at = 0;
  while (at <= p.size()) {
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    if (p.compare(at, end - at, "..") == 0 && end - at == 2) return false;
    at = end + 1;
  }
  return true;
}

int refused() {
  errno = EACCES;
  return -1;
}

}  // namespace

int fuzz_guard_run(const char *const *, int, int) { return 0; }
int fuzz_guard_remove(const char *name) { return inside(name) ? host_remove(name) : refused(); }
int fuzz_guard_rename(const char *from, const char *to) {
  return inside(from) && inside(to) ? host_rename(from, to) : refused();
}
int fuzz_guard_rmdir(const char *name, bool tree) {
  return inside(name) ? host_rmdir(name, tree) : refused();
}
int fuzz_guard_mkdirs(const char *name) { return inside(name) ? host_mkdirs(name) : refused(); }
int fuzz_guard_mkdir(const char *name) { return inside(name) ? host_mkdir(name) : refused(); }
int fuzz_guard_chdir(const char *dir) { return inside(dir) ? host_chdir(dir) : refused(); }
FILE *fuzz_guard_fopen(const char *name, const char *mode) {
  if (mode && mode[0] == 'r' && !std::strchr(mode, '+')) return host_fopen(name, mode);
  if (!inside(name)) {
    errno = EACCES;
    return nullptr;
  }
  return host_fopen(name, mode);
}
void fuzz_guard_interrupt_exit(const char *msg, int status) {
  if (msg) std::fputs(msg, stderr);
  std::exit(status);
}
