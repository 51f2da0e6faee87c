// libFuzzer target: any bytes as a linked module located with a small fixed description.
#include "fuzz_counters.h"
#include "fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_tool::locate(data, size);
  return 0;
}
