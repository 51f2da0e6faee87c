// Test program: reads a description file with the description engine and
// exits with the read's result (0 to 3), its messages on standard error.
// Usage: eelread [-m NAME[=VALUE]]... FILE [EXTRA_DIR]
#include <cstdio>
#include <cstring>
#include <string>

#include "eel_init.h"
#include "qvr_startup.h"

int main(int argc, char **argv) {
  qvr_program_dir(argv[0], nullptr, nullptr);
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "-m") == 0; i += 2) {
    if (i + 1 >= argc) break;
    std::string definition = argv[i + 1];
    size_t equals = definition.find('=');
    std::string name = definition.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : definition.substr(equals + 1);
    eel_define_macro(name.c_str(), value.c_str(), 0);
  }
  if (i >= argc || argc - i > 2) {
    std::fputs("usage: eelread [-m NAME[=VALUE]]... FILE [EXTRA_DIR]\n", stderr);
    return 4;
  }
  return eel_read_description(argv[i], nullptr, i + 1 < argc ? argv[i + 1] : nullptr);
}
