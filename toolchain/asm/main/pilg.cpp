// The program pilg: the E0R88 assembler.
#include "e0r88_target.h"

#include "host.h"

namespace {

struct Arguments {
  int argc;
  char **argv;
};

int run(void *p) {
  auto *a = static_cast<Arguments *>(p);
  return pilg_main(a->argc, a->argv);
}

}  // namespace

// Expressions and symbol chains nest as deeply as the source makes them: the
// assembler runs on a large stack, and a walk that still runs short of it ends
// with a fatal error.
int main(int argc, char **argv) {
  Arguments a{argc, argv};
  return host_run_with_stack(size_t(1) << 30, run, &a);
}
