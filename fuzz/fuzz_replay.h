// The replay programs of the kept fuzzing inputs: every file of DIR/<target>,
// in name order, goes through the entry point of its fuzz target. A crash, a
// sanitizer report or a leak in any run ends the program abnormally; otherwise
// it prints the number of inputs per target and removes the scratch folder.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_entry.h"

// The allocation hooks of a sanitizer build (absent elsewhere).
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, size_t), void (*free_hook)(const volatile void *));

namespace fuzz_replay {

struct Target {
  const char *name;
  int (*entry)(const uint8_t *data, size_t size);
  // An in-process tool run (fuzz_tool.h): each input runs twice, and the
  // second run must end with the same status and leave the same files in the
  // scratch folder as the first, as two processes would.
  bool repeat = false;
  // The second run must also free every block it allocates (a sanitizer
  // build counts them): memory that a reset leaves behind grows from input to
  // input and makes the fuzzer scan for leaks after every one.
  bool balanced = false;
};

// Blocks allocated and not yet freed since the hooks were installed.
inline long g_blocks_held = 0;

// Installs the counting hooks once; false without a sanitizer.
inline bool count_blocks() {
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks &&
      __sanitizer_install_malloc_and_free_hooks([](const volatile void *, size_t) { ++g_blocks_held; },
                                                [](const volatile void *) { --g_blocks_held; }) != 0;
  return installed;
}

// The regular files of dir, sorted by name (none when dir is missing).
inline std::vector<std::string> files_of(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The files of the scratch folder with their bytes (its folders aside: the
// tools' program folder, fuzz_tool.h).
inline std::map<std::string, std::string> scratch_files() {
  std::map<std::string, std::string> files;
  for (const std::string &path : files_of(fuzz_entry::scratch_dir())) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::ifstream in(path, std::ios::binary);
    files[path] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

// The program's main: "program DIR".
template <size_t N>
int main(int argc, char **argv, const char *program, const Target (&targets)[N]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", program);
    return 2;
  }
  const std::string root = argv[1];
  for (const Target &t : targets) {
    int count = 0;
    for (const std::string &path : files_of(root + "/" + t.name)) {
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::fprintf(stderr, "replay %s\n", path.c_str());
      const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
      int status = t.entry(data, bytes.size());
      if (t.repeat) {
        std::map<std::string, std::string> first = scratch_files();
        bool counted = t.balanced && count_blocks();
        long held = g_blocks_held;
        int again = t.entry(data, bytes.size());
        held = g_blocks_held - held;
        if (again != status || scratch_files() != first) {
          std::fprintf(stderr, "%s: a second run in the same process differs (status %d, then %d)\n",
                       path.c_str(), status, again);
          return 1;
        }
        if (counted && held != 0) {
          std::fprintf(stderr, "%s: a second run in the same process keeps %ld blocks\n",
                       path.c_str(), held);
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

}  // namespace fuzz_replay
