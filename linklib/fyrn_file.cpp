// Whole files of the image folder and lines of the packet log.
#include "fyrn_file.h"

#include <string>

#include "host.h"

namespace {

int append(const char *path, const std::string &text) {
  FILE *f = host_open_append_private(path);
  if (!f) return -1;
  std::fwrite(text.data(), 1, text.size(), f);
  return std::fclose(f) == 0 ? 1 : -2;
}

}  // namespace

// A null text counts as empty, yet the file is still opened and so created when missing.
int AppendLogText(const char *path, const char *text) { return append(path, text ? text : ""); }

int AppendHexLine(const char *path, const uint8_t *bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(count * 3 + 1);
  // The high digit comes first: byte 0x3F becomes "3F ". With count 0 the line holds just its end.
  for (size_t i = 0; i < count; ++i) {
    line += kDigits[bytes[i] >> 4];
    line += kDigits[bytes[i] & 15];
    line += ' ';
  }
  line += '\n';
  return append(path, line);
}

int WriteWholeFile(const char *path, const uint8_t *buffer, size_t count) {
  HostFile f(host_fopen(path, "wb"));
  if (!f) return -1;
  if (count && std::fwrite(buffer, 1, count, f.get()) != count) return 7;
  // release() gives up ownership first, so the file isn't closed twice. Buffered bytes may be
  // written only here, hence the second check.
  if (std::fclose(f.release()) != 0) return 7;
  return 1;
}

int ReadWholeFile(const char *path, uint8_t *buffer, size_t *count) {
  HostFile f(host_open_read(path));
  if (!f) return -1;
  // A file longer than the given capacity is cut there without an error.
  size_t n = *count ? std::fread(buffer, 1, *count, f.get()) : 0;
  if (std::ferror(f.get())) return 7;
  *count = n;
  return 1;
}
