// Replays the kept fuzzing inputs of the description engine, the linker, the
// locator, the demangler and the stand-ins pradd and sylbo: every file of
// DIR/<target> goes through the entry point of its fuzz target
// (fuzz/fuzz_tool.h). A crash, a sanitizer report or a leak in any run ends
// this program abnormally; otherwise it prints the number of inputs per target.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_tool.h"

namespace {

struct Target {
  const char *name;
  int (*entry)(const uint8_t *data, size_t size);
};

constexpr Target kTargets[] = {
    {"describe", fuzz_tool::description},
    {"demangle", fuzz_tool::demangle},
    {"link_object", fuzz_tool::link_object},
    {"link_archive", fuzz_tool::link_archive},
    {"locate_reader", fuzz_tool::locate_reader},
    {"locate_inv", fuzz_tool::locate_invocation},
    {"locate", fuzz_tool::locate},
    {"pradd", fuzz_tool::pradd},
    {"sylbo", fuzz_tool::sylbo},
};

// The regular files of dir, sorted by name (none when dir is missing).
std::vector<std::string> files_of(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tool_fuzz_replay DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  for (const Target &t : kTargets) {
    int count = 0;
    for (const std::string &path : files_of(root + "/" + t.name)) {
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::fprintf(stderr, "replay %s\n", path.c_str());
      t.entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
      ++count;
    }
    std::printf("%s: %d inputs\n", t.name, count);
  }
  std::system(("rm -rf '" + fuzz_entry::scratch_dir() + "'").c_str());
  return 0;
}
