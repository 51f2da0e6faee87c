// libFuzzer target: any bytes as an argument file.
#include "fuzz_counters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_entry::argfile(data, size);
  return 0;
}
