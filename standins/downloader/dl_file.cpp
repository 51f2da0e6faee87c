// Reading and checking of an application or task file and its images.
#include "dl_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dl_messages.h"
#include "host.h"

namespace {

// Section heading and file kind of each builder's file.
struct KindRow {
  DownloadKind kind;
  const char *section;
  const char *what;
  uint8_t code_kind;
};

// kind_row picks rows by position, so the Dovel row must stay first and the periodic task second.
constexpr KindRow kKinds[] = {
    {DownloadKind::Dovel, "[Dovel]", "application", kDovelCodeKind},
    {DownloadKind::PeriodicTask, "[Periodic Task]", "task", kTaskCodeKind},
};

const KindRow &kind_row(DownloadKind kind) { return kKinds[kind == DownloadKind::Dovel ? 0 : 1]; }

// The keys of the file's lines and the fields they fill; images by their name.
struct KeyRow {
  const char *key;
  // Each row of kKeys sets either text or image and leaves the other null; read_lines tests both
  // before storing.
  std::string DownloadFile::*text;
  DownloadImage DownloadFile::*image;
};

constexpr KeyRow kKeys[] = {
    {"Name", &DownloadFile::name, nullptr},
    {"Description", &DownloadFile::description, nullptr},
    {"Line1", &DownloadFile::line1, nullptr},
    {"Line2", &DownloadFile::line2, nullptr},
    {"Version Required", &DownloadFile::version, nullptr},
    {"Password Support", &DownloadFile::password, nullptr},
    {"App Interface", &DownloadFile::interface, nullptr},
    {"PAR", nullptr, &DownloadFile::parameter},
    {"CODE", nullptr, &DownloadFile::code},
    {"DB", nullptr, &DownloadFile::database},
};

// Strips spaces and tabs only; text made up of nothing else comes back empty, which lets
// read_lines skip blank lines.
std::string trimmed(const std::string &text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

bool same_text(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// Reads the key=value lines of the file's section into file.
bool read_lines(const std::string &path, DownloadFile &file, std::string &error) {
  HostFile in(host_open_read(path.c_str()));
  if (!in) {
    error = dl_format(kMsgCannotRead, path.c_str(), std::strerror(errno));
    return false;
  }
  const KindRow &row = kind_row(file.kind);
  bool in_section = false;
  int number = 0;
  for (std::string line; host_read_line(in.get(), line);) {
    // Blank lines are counted too, so the number in an error message matches the line in the file.
    ++number;
    std::string text = trimmed(line);
    if (text.empty()) continue;
    if (!in_section) {
      // The first line that is not blank must be the section heading; anything else leaves
      // in_section false and ends in the kMsgNoSection error below.
      if (!same_text(text, row.section)) break;
      in_section = true;
      continue;
    }
    if (text[0] == '[') break;  // another section: not ours
    // The split is at the first equals sign, so "Line1 = a=b" gives the key "Line1" and the value
    // "a=b".
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
      error = dl_format(kMsgBadLine, path.c_str(), number);
      return false;
    }
    std::string key = trimmed(text.substr(0, equals)), value = trimmed(text.substr(equals + 1));
    // Keys outside the table are passed over without an error, and a repeated key overwrites the
    // earlier value.
    for (const KeyRow &k : kKeys)
      if (same_text(key, k.key)) {
        if (k.text) file.*k.text = value;
        if (k.image) (file.*k.image).name = value;
      }
  }
  // This has to come before the section test: a read error on the first line also leaves
  // in_section false and would otherwise be reported as a wrong heading.
  if (std::ferror(in.get())) {
    error = dl_format(kMsgCannotRead, path.c_str(), "read error");
    return false;
  }
  if (!in_section) {
    error = dl_format(kMsgNoSection, path.c_str(), row.what, row.section);
    return false;
  }
  return true;
}

// Reads the image named in its key's line from dir.
bool read_image(const std::string &path, const std::string &dir, const char *key,
                DownloadImage &image, std::string &error) {
  // Refusing both slashes and the colon keeps the name a plain entry of dir, since the two are
  // simply joined below.
  if (image.name.find_first_of("/\\:") != std::string::npos) {
    error = dl_format(kMsgNotBeside, path.c_str(), key, image.name.c_str());
    return false;
  }
  image.path = dir + image.name;
  HostFile in(host_open_read(image.path.c_str()));
  if (!in) {
    error = dl_format(kMsgCannotRead, image.path.c_str(), std::strerror(errno));
    return false;
  }
  // One byte more than the limit is asked for, so an oversized file shows itself without being
  // read whole: 65535 bytes pass, 65536 do not.
  image.bytes.resize(kImageSizeLimit + 1);
  size_t got = std::fread(image.bytes.data(), 1, image.bytes.size(), in.get());
  if (std::ferror(in.get())) {
    error = dl_format(kMsgCannotRead, image.path.c_str(), "read error");
    return false;
  }
  image.bytes.resize(got);
  if (got > kImageSizeLimit) {
    // The seek only finds the full size for the message; if that fails, the number of bytes read
    // is given instead.
    std::fseek(in.get(), 0, SEEK_END);
    long size = std::ftell(in.get());
    error = dl_format(kMsgTooLarge, image.path.c_str(), size > 0 ? size_t(size) : got);
    return false;
  }
  return true;
}

// The header length is tested first because the later checks index into the header. An image of
// 120 bytes must give 120 as its allocation, while its total length may be 120 or less.
bool check_code(const DownloadImage &code, uint8_t expected_kind, std::string &error) {
  const std::vector<uint8_t> &b = code.bytes;
  if (b.size() < kCodeHeaderSize) {
    error = dl_format(kMsgCodeShort, code.path.c_str(), b.size());
    return false;
  }
  unsigned allocation = dl_word(b, kCodeAllocationAt), total = dl_word(b, kCodeTotalLengthAt);
  if (b[kCodeKindAt] != expected_kind) {
    error = dl_format(kMsgCodeKind, code.path.c_str(), b[kCodeKindAt], expected_kind);
    return false;
  }
  if (b.size() != allocation) {
    error = dl_format(kMsgCodeLength, code.path.c_str(), b.size(), allocation);
    return false;
  }
  if (total > allocation) {
    error = dl_format(kMsgCodeTotal, code.path.c_str(), total, allocation);
    return false;
  }
  return true;
}

}  // namespace

// Bytes 0x34 0x12 give 0x1234. A word with only its low byte inside the vector also counts as past
// the end and gives 0.
unsigned dl_word(const std::vector<uint8_t> &bytes, size_t at) {
  if (at + 1 >= bytes.size()) return 0;
  return unsigned(bytes[at] | bytes[at + 1] << 8);
}

bool dl_read_file(const std::string &path, DownloadKind kind, DownloadFile &file,
                  std::string &error) {
  // Whatever the caller's object held is dropped first. After a failure it keeps what had been
  // read by then, so its contents count only when the answer is true.
  file = DownloadFile{};
  file.kind = kind;
  if (!read_lines(path, file, error)) return false;
  // read_image adds no separator between directory and name, so this prefix has to bring its own.
  const std::string dir = path.substr(0, host_base_offset(path));
  const bool dovel = kind == DownloadKind::Dovel;

  if (dovel) {
    if (file.parameter.name.empty()) {
      error = dl_format(kMsgNoImage, path.c_str(), "PAR");
      return false;
    }
    if (!read_image(path, dir, "PAR", file.parameter, error)) return false;
    if (file.parameter.bytes.size() != kParameterImageSize) {
      error =
          dl_format(kMsgParameterSize, file.parameter.path.c_str(), file.parameter.bytes.size());
      return false;
    }
  }
  if (file.code.name.empty()) {
    error = dl_format(kMsgNoImage, path.c_str(), "CODE");
    return false;
  }
  if (!read_image(path, dir, "CODE", file.code, error)) return false;
  if (!check_code(file.code, kind_row(kind).code_kind, error)) return false;
  if (dovel) {
    // Compared only after both images have passed their own checks: the 28-byte size puts offsets
    // 9 and 10 in range, so a 0 here is a stored value and not dl_word's answer for a missing one.
    unsigned given = dl_word(file.parameter.bytes, kParameterCodeSizeAt);
    unsigned allocation = dl_word(file.code.bytes, kCodeAllocationAt);
    if (given != allocation) {
      error = dl_format(kMsgCodeMismatch, file.parameter.path.c_str(), given, allocation);
      return false;
    }
    // The database is optional and has no layout check here; only the name and size rules of
    // read_image apply to it.
    if (!file.database.name.empty() && !read_image(path, dir, "DB", file.database, error))
      return false;
  } else {
    // PAR and DB lines in a task file are accepted but never read as images; clearing the names
    // makes them look absent to later code.
    file.database.name.clear();
    file.parameter.name.clear();
  }
  return true;
}
