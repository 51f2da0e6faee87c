// Replays the kept fuzzing inputs: every file of DIR/source, DIR/source_mc,
// DIR/argfile and DIR/mapfile goes through the entry point of its fuzz target
// (fuzz/fuzz_entry.h), twice in this process: the second run must end and
// write as the first. A crash, a sanitizer report or a leak in any run ends
// this program abnormally; otherwise it prints the number of inputs per target.
#include "../../fuzz/fuzz_entry.h"
#include "../../fuzz/fuzz_replay.h"

namespace {

int source(const uint8_t *data, size_t size) { return fuzz_entry::source(data, size, false); }
int source_mc(const uint8_t *data, size_t size) { return fuzz_entry::source(data, size, true); }

constexpr fuzz_replay::Target kTargets[] = {
    {"source", source, true, true},
    {"source_mc", source_mc, true, true},
    {"argfile", fuzz_entry::argfile, true, true},
    {"mapfile", fuzz_entry::mapfile, true, true},
};

}  // namespace

int main(int argc, char **argv) {
  return fuzz_replay::main(argc, argv, "asm_fuzz_replay", kTargets);
}
