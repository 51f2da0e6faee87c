// libFuzzer target: any bytes as a mangled name.
#include "fuzz_counters.h"
#include "fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_tool::demangle(data, size);
  return 0;
}
