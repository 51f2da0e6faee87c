// Horlo stand-in: the downloader the periodic-task builder starts with the
// path of a task file. It reads the file and the code image it names, checks
// it, hands it to the link library as the periodic task, sends it to the
// watch, prints what it sent and ends with the session's status.
#include <cstdio>
#include <string>

#include "dl_file.h"
#include "dl_messages.h"
#include "dl_send.h"

int main(int argc, char **argv) {
  constexpr const char *kName = "Horlo";
  if (argc != 2) {
    std::fprintf(stderr, "%s: %s\n", kName, dl_format(kMsgUsage, kName).c_str());
    return 1;
  }
  DownloadFile file;
  std::string error;
  if (!dl_read_file(argv[1], DownloadKind::PeriodicTask, file, error)) {
    std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return 1;
  }
  return dl_exit_status(dl_send(file, argc, argv));
}
