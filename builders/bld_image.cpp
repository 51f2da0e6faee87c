// S-record reading, code image and parameter image.
#include "bld_image.h"

#include <cstdio>

#include "bld_messages.h"
#include "bld_text.h"
#include "host.h"

namespace {

// Turns the S-record files of a build into the two binary images. CheckAllSRE first makes sure the
// files can be opened; CreateFile_CodeFile then reads the sections through bld_read_s2, packs them
// with bld_pack_code_image and stores the allocation size in the window. CreateFile_ParameterFile
// writes that size into the parameter image, so it must run second. For a Dovel, bld_packed_states
// decides how many states count, both in the check and in the packing, and bld_state_gap finds
// files beyond that count.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal pair at a position (0-based) of a line: its leading hex
// digits as a number; a pair cut off by the line's end or without digits is 0.
int hex_pair(std::string_view line, size_t pos) {
  int value = 0;
  for (size_t i = pos; i < pos + 2 && i < line.size(); ++i) {
    int d = hex_digit(line[i]);
    if (d < 0) break;
    value = value * 16 + d;
  }
  return value;
}

// Stores the low byte first, the order in which the analysis reads it back. Bits above 16 are
// dropped, and buf must reach at + 1.
void put16(std::vector<uint8_t> &buf, size_t at, unsigned value) {
  buf[at] = uint8_t(value & 0xFF);
  buf[at + 1] = uint8_t((value >> 8) & 0xFF);
}

// The order is that of the records in the image: it gives second the kind byte 252 and daily 255,
// and matches kTaskRows of the analysis.
constexpr const char *kPeriodicSections[] = {"second.SRE", "minute.SRE", "hour.SRE", "daily.SRE"};

bool read_file(const std::string &path, std::string &text) {
  HostFile f(host_fopen(path.c_str(), "rb"));
  if (!f) return false;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  // fread returns 0 at the end and on an error alike; ferror tells them apart.
  return !std::ferror(f.get());
}

}  // namespace

bool bld_read_s2(std::string_view text, std::vector<uint8_t> &data, size_t limit) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // A CR LF ending leaves an empty piece between its two characters, which is skipped here along
    // with the other record types.
    if (line.size() < 2 || (line[0] != 'S' && line[0] != 's') || line[1] != '2') continue;
    // The count covers three address bytes, the data and a checksum byte. S206001000AABB plus a
    // checksum has count 6, so 2 data bytes, at positions 10 and 12. The address is not used:
    // bytes are appended in file order.
    int count = hex_pair(line, 2) - 4;
    for (int k = 0; k < count; ++k) {
      if (data.size() >= limit) return false;
      data.push_back(uint8_t(hex_pair(line, 10 + 2 * size_t(k))));
    }
  }
  return true;
}

int bld_packed_states(const BuilderWindow &w) {
  int count = 0;
  int groups = bld_tree_state_groups(w.tree, w.kind);
  for (int n = 0; n <= w.settings.STATES && n < groups; ++n) {
    if (bld_tree_file_count(w.tree, kStateZeroIndex + n) == 0) break;
    ++count;
  }
  return count;
}

int bld_state_gap(const BuilderWindow &w) {
  int packed = bld_packed_states(w);
  int groups = bld_tree_state_groups(w.tree, w.kind);
  // The state numbered packed is the empty one, so the search starts behind it. With files in 0, 1
  // and 3, packed is 2, state 3 is found and 2 is returned.
  for (int n = packed + 1; n <= w.settings.STATES && n < groups; ++n)
    if (bld_tree_file_count(w.tree, kStateZeroIndex + n) > 0) return packed;
  return -1;
}

std::vector<std::string> bld_check_list(const BuilderWindow &w) {
  const std::string build = bld_trim(w.TextBuildDirectory);
  std::vector<std::string> list;
  if (w.kind == BuilderKind::PeriodicTask) {
    for (const char *name : kPeriodicSections) list.push_back(bld_join(build, name));
    return list;
  }
  list.push_back(bld_join(build, "COMMON.SRE"));
  int states = bld_packed_states(w);
  for (int n = 0; n < states; ++n)
    list.push_back(bld_join(build, "STATE" + std::to_string(n) + ".SRE"));
  list.push_back(bld_join(build, "PARAM.SRE"));
  return list;
}

std::string bld_image_name(const BuilderWindow &w, const char *kind) {
  return bld_lower(bld_trim(w.TextFolderName)) + kind +
         bld_last_three(bld_trim(w.TextVersionRequired)) + ".bin";
}

// A table entry is the record's offset from the table's start, and a record's length includes the
// three bytes in front of its code. A Dovel with a common section of 10 bytes and one state of 20
// has its table at 7, records at 11 and 24, entries 4 and 17, lengths 13 and 23, total 47 and
// allocation 64.
bool bld_pack_code_image(BuilderKind kind, uint8_t control,
                         const std::vector<std::vector<uint8_t>> &sections,
                         std::vector<uint8_t> &image) {
  const bool dovel = kind == BuilderKind::Dovel;
  std::vector<uint8_t> buf(kPackingBufferSize, 0);
  const size_t limit = kPackingBufferSize - 1;  // the total length may reach 32768
  const size_t table_base = dovel ? 7 : 8;
  const size_t n = sections.size();
  buf[4] = dovel ? 2 : 3;
  put16(buf, 5, unsigned(n));
  if (!dovel) buf[7] = control;
  size_t table = table_base;
  size_t pos = table_base + 2 * n;
  if (pos > limit) return false;
  for (size_t j = 0; j < n; ++j) {
    if (pos + 3 + sections[j].size() > limit) return false;
    put16(buf, table, unsigned(pos - table_base));
    size_t record = pos;
    buf[record + 2] = dovel ? (j == 0 ? 0 : 1) : uint8_t(252 + j);
    pos += 3;
    for (uint8_t b : sections[j]) buf[pos++] = b;
    put16(buf, record, unsigned(pos - record));
    table += 2;
  }
  put16(buf, 2, unsigned(pos));
  // Rounds up to a multiple of 64. The largest total, 32768, is one already, so the copy below
  // stays inside the buffer.
  size_t allocation = (pos + 63) / 64;
  if (allocation == 0) allocation = 1;
  allocation *= 64;
  put16(buf, 0, unsigned(allocation));
  image.assign(buf.begin(), buf.begin() + long(allocation));
  return true;
}

uint8_t bld_control_byte(const BuilderWindow &w) {
  return uint8_t((w.CheckDaily ? 0x80 : 0) | (w.CheckHour ? 0x40 : 0) | (w.CheckMinute ? 0x20 : 0));
}

bool CheckAllSRE(const BuilderWindow &w, BuilderPorts &ports) {
  std::vector<std::string> list = bld_check_list(w);
  for (const std::string &path : list) {
    HostFile f(host_fopen(path.c_str(), "rb"));
    if (!f) {
      ports.message(MessageIcon::Critical, path + kMsgNotFoundRunAgain);
      return false;
    }
  }
  return true;
}

bool CreateFile_CodeFile(BuilderWindow &w, std::string &message) {
  const std::string build = bld_trim(w.TextBuildDirectory);
  std::vector<std::string> files;
  if (w.kind == BuilderKind::Dovel) {
    int states = bld_packed_states(w);
    if (states > kMostPackedStates) {
      message = kMsgTooManyStates;
      return false;
    }
    files.push_back(bld_join(build, "COMMON.SRE"));
    for (int n = 0; n < states; ++n)
      files.push_back(bld_join(build, "STATE" + std::to_string(n) + ".SRE"));
  } else {
    for (const char *name : kPeriodicSections) files.push_back(bld_join(build, name));
  }
  std::vector<std::vector<uint8_t>> sections;
  for (const std::string &path : files) {
    std::string text;
    if (!read_file(path, text)) {
      message = path + kMsgNotFoundRunAgain;
      return false;
    }
    sections.emplace_back();
    if (!bld_read_s2(text, sections.back(), kPackingBufferSize)) {
      message = kMsgCodeTooLarge;
      return false;
    }
  }
  std::vector<uint8_t> image;
  if (!bld_pack_code_image(w.kind, bld_control_byte(w), sections, image)) {
    message = kMsgCodeTooLarge;
    return false;
  }
  const std::string path = bld_join(build, bld_image_name(w, "_code_"));
  if (!bld_write_generated_bytes(
          path, std::string_view(reinterpret_cast<const char *>(image.data()), image.size()),
          message))
    return false;
  // Set once the image is written; a failure above leaves the old value.
  w.allocation_size = long(image[0] | (image[1] << 8));
  return true;
}

bool CreateFile_ParameterFile(const BuilderWindow &w, std::string &message) {
  const std::string build = bld_trim(w.TextBuildDirectory);
  const std::string source = bld_join(build, "param.sre");
  std::string text;
  if (!read_file(source, text)) {
    message = source + kMsgNotFoundRunAgain;
    return false;
  }
  std::vector<uint8_t> data;
  if (!bld_read_s2(text, data, kParameterBufferSize)) {
    message = source + kMsgParameterTooLarge;
    return false;
  }
  // Zeros fill up a short param.sre, so the image has its full length whatever the file held.
  data.resize(kParameterBufferSize, 0);
  // Replaces bytes 9 and 10 of what param.sre gave: an allocation of 320 is stored as 0x40, 0x01.
  put16(data, 9, unsigned(w.allocation_size));
  return bld_write_generated_bytes(
      bld_join(build, bld_image_name(w, "_par_")),
      std::string_view(reinterpret_cast<const char *>(data.data()), kParameterImageSize), message);
}
