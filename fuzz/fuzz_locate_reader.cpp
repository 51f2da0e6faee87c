// libFuzzer target: any bytes as a linked module through the locator's object reader.
#include "fuzz_counters.h"
#include "fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_tool::locate_reader(data, size);
  return 0;
}
