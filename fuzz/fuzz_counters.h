// The coverage counters of a fuzz target, handed to the child runs of
// fuzz_entry::isolated: the build wraps the call that registers them with the
// fuzzer (see build.sh). Included by exactly one source of each target.
#pragma once

#include "fuzz_entry.h"

extern "C" void __real___sanitizer_cov_8bit_counters_init(uint8_t *begin, uint8_t *end);
extern "C" void __wrap___sanitizer_cov_8bit_counters_init(uint8_t *begin, uint8_t *end) {
  fuzz_entry::g_counters_begin = begin;
  fuzz_entry::g_counters_end = end;
  __real___sanitizer_cov_8bit_counters_init(begin, end);
}
