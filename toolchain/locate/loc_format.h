// The output-format table: for each format number a column of operations
// (name, sub-option parser, open mode, begin, module end, data, finish); the
// rest of the locator reaches a writer only through it.
#pragma once

#include <cstdint>
#include <vector>

struct OutputFormat {
  const char *name;  // nullptr: the format does not exist
  void (*suboptions)(const char *text);
  const char *open_mode;
  void (*begin)();
  void (*module_end)();
  void (*data)(uint16_t length, const uint8_t *data, uint16_t section, int raw);
  void (*finish)();
};

// Columns 0 to 5; 4 and 5 are empty.
constexpr int kOutputFormatCount = 6;

// The column of a format number, or nullptr when there is none.
const OutputFormat *loc_output_format(int index);
// Installs a writer's operations in its column (the writers fill their rows).
void loc_format_set_writer(int index, void (*begin)(), void (*module_end)(),
                           void (*data)(uint16_t, const uint8_t *, uint16_t, int),
                           void (*finish)());

// Settings of the formats, set by the sub-option parsers.
struct FormatSettings {
  int srec_address_bytes = 0;  // S<n>: n + 1 bytes; 0 automatic
  bool srec_sorted = true;     // S records: sorted by address (target default)
  bool hex_sorted = false;
  bool chip_level = false;  // c
  bool hex_start_record = false;
  bool ieee_layout = true;           // format 1: o toggles it
  std::vector<uint8_t> ieee_record;  // format 1: record buffer
};
FormatSettings &loc_format_settings();

// Module end of the text formats: they write no debug information.
void loc_text_module_end();

// The sub-option parsers of formats 0 to 3.
void loc_yolm_suboptions(const char *text);
void loc_ieee_suboptions(const char *text);
void loc_srec_suboptions(const char *text);
void loc_hex_suboptions(const char *text);
// Forgets the run's state (part of loc_reset).
void loc_format_reset();
