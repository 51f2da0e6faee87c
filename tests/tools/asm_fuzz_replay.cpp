// Replays the kept fuzzing inputs: every file of DIR/source, DIR/source_mc,
// DIR/argfile and DIR/mapfile goes through the entry point of its fuzz target
// (fuzz/fuzz_entry.h). A crash, a sanitizer report or a leak in any run ends
// this program abnormally; otherwise it prints the number of inputs per target.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_entry.h"

namespace {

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
    std::fprintf(stderr, "usage: asm_fuzz_replay DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  const char *targets[] = {"source", "source_mc", "argfile", "mapfile"};
  for (const char *t : targets) {
    int count = 0;
    for (const std::string &path : files_of(root + "/" + t)) {
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
      std::string name(t);
      std::fprintf(stderr, "replay %s\n", path.c_str());
      if (name == "source")
        fuzz_entry::source(data, bytes.size(), false);
      else if (name == "source_mc")
        fuzz_entry::source(data, bytes.size(), true);
      else if (name == "argfile")
        fuzz_entry::argfile(data, bytes.size());
      else
        fuzz_entry::mapfile(data, bytes.size());
      ++count;
    }
    std::printf("%s: %d inputs\n", t, count);
  }
  std::system(("rm -rf '" + fuzz_entry::scratch_dir() + "'").c_str());
  return 0;
}
