// libFuzzer target: any bytes as an assembler source under the C preprocessor (-mc).
#include "fuzz_counters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_entry::source(data, size, true);
  return 0;
}
