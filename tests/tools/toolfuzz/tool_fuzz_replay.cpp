// Replays the kept fuzzing inputs of the description engine, the linker, the
// locator, the demangler and the stand-ins pradd and sylbo: every file of
// DIR/<target> goes through the entry point of its fuzz target
// (fuzz/fuzz_tool.h). A crash, a sanitizer report or a leak in any run ends
// this program abnormally; otherwise it prints the number of inputs per target.
#include "fuzz_replay.h"
#include "fuzz_tool.h"

namespace {

constexpr fuzz_replay::Target kTargets[] = {
    {"describe", fuzz_tool::description},
    {"demangle", fuzz_tool::demangle},
    {"link_object", fuzz_tool::link_object, true, true},
    {"link_archive", fuzz_tool::link_archive, true, true},
    {"locate_reader", fuzz_tool::locate_reader, true, true},
    {"locate_inv", fuzz_tool::locate_invocation, true, true},
    {"locate", fuzz_tool::locate, true, true},
    {"pradd", fuzz_tool::pradd},
    {"sylbo", fuzz_tool::sylbo},
};

}  // namespace

int main(int argc, char **argv) {
  // The archive target's module is assembled first, by pilg in a child of this
  // process: the expression nodes of the process take pilg's size only while
  // no other tool has made one.
  fuzz_tool::make_archive_main();
  return fuzz_replay::main(argc, argv, "tool_fuzz_replay", kTargets);
}
