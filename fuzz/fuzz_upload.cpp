// libFuzzer target: see fuzz_kit::upload.
#include "fuzz_kit.h"

// The coverage counters of this program, handed to the child runs: the
// build wraps the call that registers them with the fuzzer (see build.sh).
extern "C" void __real___sanitizer_cov_8bit_counters_init(uint8_t *begin, uint8_t *end);
extern "C" void __wrap___sanitizer_cov_8bit_counters_init(uint8_t *begin, uint8_t *end) {
  fuzz_entry::g_counters_begin = begin;
  fuzz_entry::g_counters_end = end;
  __real___sanitizer_cov_8bit_counters_init(begin, end);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_kit::upload(data, size);
  return 0;
}
