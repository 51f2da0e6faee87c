// libFuzzer target: any bytes as an archive linked with one object.
#include "fuzz_counters.h"
#include "fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_tool::link_archive(data, size);
  return 0;
}
