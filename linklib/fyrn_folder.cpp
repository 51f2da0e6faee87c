// File tests and image-folder clearing. Only regular files directly in the
// folder are deleted; links are never followed, and a folder that is itself
// a link is left alone.
#include "fyrn_folder.h"

#include <string>
#include <vector>

#include "host.h"

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

void delete_matching(const char *folder, const char *pattern) {
  std::vector<std::string> names;
  if (!folder || !host_list_regular_files(folder, names)) return;
  for (const std::string &name : names)
    if (MatchesNoCase(name.c_str(), pattern))
      host_remove((std::string(folder) + "/" + name).c_str());
}

}  // namespace

bool MatchesNoCase(const char *name, const char *pattern) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      std::string_view rest(pattern + 1);
      std::string_view tail(name);
      if (tail.size() < rest.size()) return false;
      return MatchesNoCase(name + (tail.size() - rest.size()), pattern + 1);
    }
    if (!*name || fold(*name) != fold(*pattern)) return false;
  }
  return *name == 0;
}

int FileExists(const char *path) {
  HostFile f(host_open_read(path));
  return f ? 1 : 0;
}

int IsDirectory(const char *path) { return host_is_dir(path) ? 1 : 0; }

void DeleteAllImages(const char *image_folder) { delete_matching(image_folder, "*.bin"); }

void DeleteUploadImages(const char *image_folder) { delete_matching(image_folder, "up*.bin"); }
