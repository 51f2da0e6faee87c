// Writing generated files and creating project folders through the host layer.
#include "wiz_files.h"

#include <cstdio>

#include "host.h"
#include "wiz_codepage.h"
#include "wiz_text.h"

// Works on the caller's array in place, so expanded TABs remain there after the call. A count
// below 1 still creates an empty file, and a count above the array's size writes all the entries.
// Binary mode keeps the CR LF pairs as they are.
int WriteLinesToFile(WizardLines &lines, const std::string &path, int count,
                     const WizardMessageSink &sink) {
  HostFile file(host_fopen(path.c_str(), "wb"));
  if (!file) {
    if (sink) sink(wiz_format(kMessageCannotCreate, path.c_str()));
    return 0;
  }
  const std::string eight_blanks(8, ' ');
  int written = 0;
  for (std::string &line : lines) {
    if (written++ >= count) break;
    // The search resumes behind the 8 blanks just inserted: in "\t\tdb" the second TAB is found at
    // position 8.
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', tab + 8))
      line.replace(tab, 1, eight_blanks);
    std::string bytes = wiz_to_cp1252(line);
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  }
  // Flushing brings out errors on buffered bytes, and ferror remembers a failed fwrite from the
  // loop.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
    if (sink) sink(wiz_format(kMessageCannotCreate, path.c_str()));
    return 0;
  }
  return 1;
}

bool DirectoryExists(const std::string &path) { return !path.empty() && host_is_dir(path.c_str()); }

void CreateDirectoryTree(const std::string &path) {
  // A drive prefix names no directory of its own.
  size_t start = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  for (size_t i = start; i < path.size(); ++i) {
    bool separator = host_is_sep(path[i]);
    bool last = i + 1 == path.size();
    if (!separator && !last) continue;
    // For "C:\a\b" the prefixes are "C:", skipped below, then "C:\a" and "C:\a\b".
    std::string prefix = path.substr(0, separator ? i : i + 1);
    if (prefix.size() <= start) continue;  // the root or the drive itself
    host_mkdir(prefix.c_str());
  }
}

std::string GetProgramDirectory(const char *argv0) { return host_program_dir(argv0); }
