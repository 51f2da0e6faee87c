// Memory-usage analysis.
#include "bld_analysis.h"

#include <cstdio>

#include "bld_text.h"

namespace {

// Reads a packed code image back and turns its section lengths into the texts of an
// AnalysisReport. bld_analysis_path gives the caller the file to load; bld_analyze_image copies
// the bytes into a zeroed buffer and takes its 16-bit numbers through field16, whose -1 ends the
// analysis. The layout it follows is the one bld_pack_code_image writes: a head, a table of
// offsets, then records made of a length, a kind byte and the code.
constexpr size_t kReadBufferSize = 32769;
constexpr long kMostSections = 255;

// A 16-bit field of the image, or -1 when it lies outside the buffer or is 32768 or more.
long field16(const std::vector<uint8_t> &buf, size_t at) {
  if (at + 1 >= buf.size()) return -1;
  long v = buf[at] | (buf[at + 1] << 8);
  return v >= 32768 ? -1 : v;
}

}  // namespace

std::string bld_analysis_path(const BuilderWindow &w) {
  return bld_join(bld_trim(w.TextBuildDirectory),
                  bld_trim(w.TextFolderName) + "_code_" +
                      bld_last_three(bld_trim(w.TextVersionRequired)) + ".bin");
}

bool bld_analyze_image(BuilderKind kind, const std::vector<uint8_t> &image,
                       AnalysisReport &report) {
  const bool dovel = kind == BuilderKind::Dovel;
  report.kind = kind;
  report.overlay_size = bld_signed_text(kOverlaySize);
  std::vector<uint8_t> buf(kReadBufferSize, 0);
  for (size_t i = 0; i < 4 && i < image.size(); ++i) buf[i] = image[i];
  long allocation = field16(buf, 0);
  long total = field16(buf, 2);
  if (allocation < 0 || total < 0 || total > kMostAnalysedLength) return false;
  for (size_t i = 4; i < size_t(4 + total) && i < image.size(); ++i) buf[i] = image[i];
  report.allocation_size = bld_signed_text(allocation);
  report.code_size = bld_signed_text(total);

  long common = 0;
  long largest = 0;
  long sections;
  size_t base;
  if (dovel) {
    sections = field16(buf, 5);
    if (sections < 0 || sections > kMostSections) return false;
    base = 7;
    // The common record starts right behind the offset table: with 3 sections the table fills
    // bytes 7 to 12 and the record's length is at 7 + 2 * 3 = 13. The length counts its own two
    // bytes and the kind byte, hence the 3 taken off.
    long length = field16(buf, base + 2 * size_t(sections));
    if (length < 0) return false;
    common = length - 3;
    report.rows.emplace_back("Common", bld_signed_text(common));
    report.common_usage = bld_signed_text(common);
  } else {
    sections = 4;
    base = 8;
    char text[32];
    std::snprintf(text, sizeof text, "0x%02X ", buf[7]);
    report.control_byte = text;
    if (buf[7] & 0x80) report.control_byte += " (Day)";
    if (buf[7] & 0x40) report.control_byte += " (Hr)";
    if (buf[7] & 0x20) report.control_byte += " (Min)";
  }
  static const char *const kTaskRows[] = {"Second Task (not supported)", "Minute Task", "Hour Task",
                                          "Daily Task"};
  // Table entry 0 of a Dovel is the common section, so State 0 is entry 1.
  long first_state = dovel ? 1 : 0;
  for (long k = 0; k + first_state < sections; ++k) {
    long entry = field16(buf, base + 2 * size_t(k + first_state));
    if (entry < 0) return false;
    long length = field16(buf, base + size_t(entry));
    if (length < 0) return false;
    long usage = length - 3;
    report.rows.emplace_back(dovel ? "State " + std::to_string(k) : kTaskRows[k],
                             bld_signed_text(usage));
    if (usage > largest) largest = usage;
  }
  report.max_state_usage = bld_signed_text(largest);
  if (dovel) report.overlay_usage = bld_signed_text(common + largest);
  // A sum of exactly 900 still passes. For periodic tasks common stays 0, so the largest task
  // counts alone.
  report.error = common + largest > kOverlaySize;
  return true;
}
