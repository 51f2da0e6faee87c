// Test program: starts like every console tool of the kit and prints the
// words it is left with, one a line, so tests can see what start-up made of
// the command line.
#include "qvr_startup.h"

#include <cstdio>

// Usage text of the probe.
static void probe_usage(FILE *out) {
  std::fputs(
      "Usage: probe [-V] [-?] [-f file] word...\n"
      "  prints each word of the expanded command line on a line of its own\n",
      out);
}

int main(int argc, char **argv) {
  qvr_set_tool("E0R88 start-up probe", "1.0", "0");
  qvr_program_dir(argv[0], nullptr, nullptr);
  qvr_usage_if_no_args();
  if (qvr_startup(&argc, &argv, probe_usage)) return 0;
  for (int i = 1; i < argc; ++i) std::puts(argv[i]);
  return 0;
}
