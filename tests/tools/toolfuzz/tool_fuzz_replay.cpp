// Replays the kept fuzzing inputs of the description engine, the linker, the
// locator, the demangler and the stand-ins pradd and sylbo: every file of
// DIR/<target> goes through the entry point of its fuzz target
// (fuzz/fuzz_tool.h). A crash, a sanitizer report or a leak in any run ends
// this program abnormally; otherwise it prints the number of inputs per target.
// The linker's and the locator's targets run in-process and reset the tool
// between inputs: each of their inputs runs twice, and the second run must
// end with the same status and leave the same files as the first, as two
// processes would.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_tool.h"

namespace {

struct Target {
  const char *name;
  int (*entry)(const uint8_t *data, size_t size);
  bool repeat;  // runs twice, with the same outcome (an in-process tool run)
};

constexpr Target kTargets[] = {
    {"describe", fuzz_tool::description, false},
    {"demangle", fuzz_tool::demangle, false},
    {"link_object", fuzz_tool::link_object, true},
    {"link_archive", fuzz_tool::link_archive, true},
    {"locate_reader", fuzz_tool::locate_reader, true},
    {"locate_inv", fuzz_tool::locate_invocation, true},
    {"locate", fuzz_tool::locate, true},
    {"pradd", fuzz_tool::pradd, false},
    {"sylbo", fuzz_tool::sylbo, false},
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

// The files of the scratch folder with their bytes, after a run.
std::map<std::string, std::string> scratch_files() {
  std::map<std::string, std::string> files;
  for (const std::string &path : files_of(fuzz_entry::scratch_dir())) {
    std::ifstream in(path, std::ios::binary);
    files[path] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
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
      const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
      int status = t.entry(data, bytes.size());
      if (t.repeat) {
        std::map<std::string, std::string> first = scratch_files();
        int again = t.entry(data, bytes.size());
        if (again != status || scratch_files() != first) {
          std::fprintf(stderr,
                       "%s: a second run in the same process differs (status %d, then %d)\n",
                       path.c_str(), status, again);
          return 1;
        }
      }
      ++count;
    }
    std::printf("%s: %d inputs\n", t.name, count);
  }
  std::system(("rm -rf '" + fuzz_entry::scratch_dir() + "'").c_str());
  return 0;
}
