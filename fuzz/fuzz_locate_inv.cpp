// libFuzzer target: any bytes as an invocation file of the locator.
#include "fuzz_counters.h"
#include "fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_tool::locate_invocation(data, size);
  return 0;
}
