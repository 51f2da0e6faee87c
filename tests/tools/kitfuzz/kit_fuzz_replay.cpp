// Replays the kept fuzzing inputs of the kit's build utilities, builders and
// link library: every file of DIR/<target> goes through the entry point of
// its fuzz target (fuzz/fuzz_kit.h). A crash, a sanitizer report or a leak in
// any run ends this program abnormally; otherwise it prints the number of
// inputs per target.
#include "fuzz_kit.h"
#include "fuzz_replay.h"

namespace {

constexpr fuzz_replay::Target kTargets[] = {
    {"makefile", fuzz_kit::makefile}, {"batch", fuzz_kit::batch},
    {"builder", fuzz_kit::builder},   {"srecord", fuzz_kit::srecord},
    {"fyrnini", fuzz_kit::fyrnini},   {"upload", fuzz_kit::upload},
    {"watch", fuzz_kit::watch},
};

}  // namespace

int main(int argc, char **argv) {
  return fuzz_replay::main(argc, argv, "kit_fuzz_replay", kTargets);
}
