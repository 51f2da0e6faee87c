// Memory-usage analysis: the numbers that the analysis window shows for a
// code image (sections' usage, the image's sizes, the overlay check).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bld_window.h"

// The overlay size the common section and the largest state must fit.
constexpr long kOverlaySize = 900;
// The largest total length the analysis reads (four head bytes and the rest
// must fit its 32769-byte buffer).
constexpr long kMostAnalysedLength = 32765;

// What the analysis window shows; values as the window's texts.
struct AnalysisReport {
  BuilderKind kind = BuilderKind::Dovel;
  std::string file_name;        // LabelFileName
  std::string control_byte;     // LabelControlByte (periodic-task builder)
  std::string allocation_size;  // LabelAllocationSize
  std::string code_size;        // LabelDatabaseSize
  std::string common_usage;     // LabelMaxCommonUsage (Dovel builder)
  std::string max_state_usage;  // LabelMaxStateUsage
  std::string overlay_usage;    // LabelMaxOverlayUsage (Dovel builder)
  std::string overlay_size;     // LabelFirmwareOverlaySize
  bool error = false;           // LabelError visible
  std::vector<std::pair<std::string, std::string>> rows;  // ListView1: section, usage
};

// Analyses the bytes of a code image; false when the image lies beyond the
// limits the analysis reads (the report is then incomplete).
bool bld_analyze_image(BuilderKind kind, const std::vector<uint8_t> &image, AnalysisReport &report);
// The code image's path as the analysis looks for it: build directory, folder
// name (letter case kept), "_code_", the version's last three characters, ".bin".
std::string bld_analysis_path(const BuilderWindow &w);
