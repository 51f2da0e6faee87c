// Internal consistency checks of the IEEE-695 library.
#include "i3e_check.h"

#include <cstdio>
#include <cstdlib>

void i3e_check_failed(const char *text, const char *module, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", text, module, line);
  std::fflush(stderr);
  std::abort();
}
