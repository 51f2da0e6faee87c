// The engine's file search.
#include "eel_search.h"

#include <sys/stat.h>

#include <cstdlib>

#include "eel_message.h"
#include "host.h"
#include "qvr_startup.h"

namespace {

// Tries a file name in a fixed order of places and returns the first regular file that opens, with
// the path it was opened under. The order is the name as given, the description file's directory,
// the etc directory beside the program and last the extra directory, which must be set before the
// search. Hits in the last two places are also reported as verbose messages.
std::string extra_directory;

// A candidate counts when it is a regular file that opens for reading.
FILE *open_candidate(const std::string &path) {
  struct stat st;
  if (path.empty() || host_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return host_fopen(path.c_str(), "r");
}

// Takes a heap string of the common start-up.
std::string take(char *text) {
  if (!text) eel_fatal(EEL_RESULT_NO_MEMORY);
  std::string s(text);
  std::free(text);
  return s;
}

void found_via(const char *name, const std::string &path) {
  eel_deliver(EEL_VERBOSE, nullptr, eel_format("Found file <%s> via path %s", name, path.c_str()));
}

}  // namespace

void eel_set_extra_directory(const char *directory) {
  extra_directory = directory ? directory : "";
}

FILE *eel_search_open(const char *name, std::string &path) {
  if (FILE *f = open_candidate(name)) {
    path = name;
    return f;
  }
  if (const char *described = eel_description_file()) {
    // Keeps the part of the description file's path before its base name, so "dir/a.x" and "b.x"
    // give "dir/b.x".
    std::string beside(described, host_base_offset(described));
    beside += name;
    if (FILE *f = open_candidate(beside)) {
      path = beside;
      return f;
    }
  }
  char *etc = qvr_program_dir(nullptr, nullptr, "../etc/");
  std::string in_etc = take(qvr_path_join(take(etc).c_str(), name));
  if (FILE *f = open_candidate(in_etc)) {
    found_via(name, in_etc);
    path = in_etc;
    return f;
  }
  if (!extra_directory.empty()) {
    std::string in_extra = extra_directory;
    char last = in_extra.back();
    // A separator is added only where the directory does not already end in one; a colon counts as
    // an end too.
    if (last != '\\' && last != '/' && last != ':') in_extra += '/';
    in_extra += name;
    if (FILE *f = open_candidate(in_extra)) {
      found_via(name, in_extra);
      path = in_extra;
      return f;
    }
  }
  return nullptr;
}
