// libFuzzer target: any bytes as the one object of a link.
#include "fuzz_counters.h"
#include "fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_tool::link_object(data, size);
  return 0;
}
