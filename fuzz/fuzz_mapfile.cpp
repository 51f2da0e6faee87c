// libFuzzer target: any bytes as the locate map of an absolute listing.
#include "fuzz_counters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_entry::mapfile(data, size);
  return 0;
}
