// argecho: prints each argument in brackets on one line, so tests see how a
// command line was split into arguments.
#include <cstdio>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) std::printf("%s[%s]", i > 1 ? " " : "", argv[i]);
  std::printf("\n");
  return 0;
}
