// libFuzzer target: any bytes as an assembler source.
#include "fuzz_counters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_entry::source(data, size, false);
  return 0;
}
