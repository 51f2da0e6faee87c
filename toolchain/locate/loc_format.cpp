// The output-format table and the sub-option parsers of the formats.
#include "loc_format.h"

#include <cctype>
#include <cstdlib>

#include "loc_hex.h"
#include "loc_msg.h"
#include "loc_srec.h"
#include "loc_state.h"

namespace {

// Holds one row of operations per output format and parses the sub-option text of the formats. The
// parsers write to two shared places: the locator's settings (record size, default output, space
// selection) and the FormatSettings object. Rows 0 and 1 start without writer functions, which
// loc_format_set_writer can install. loc_format_reset restores the FormatSettings defaults but
// leaves installed writers and the locator's settings alone.
OutputFormat g_formats[kOutputFormatCount] = {
    {"YOLM 695", loc_yolm_suboptions, "wb", nullptr, nullptr, nullptr, nullptr},
    {"IEEE 695", loc_ieee_suboptions, "wb", nullptr, nullptr, nullptr, nullptr},
    {"Motorola S records", loc_srec_suboptions, "w", loc_srec_begin, loc_text_module_end,
     loc_srec_data, loc_srec_finish},
    {"Intel hex", loc_hex_suboptions, "w", loc_hex_begin, loc_text_module_end, loc_hex_data,
     loc_hex_finish},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr int kIeeeMaxRecord = 127;
constexpr int kIeeeDefaultRecord = 124;
constexpr int kTextDefaultRecord = 32;

// Reads a number as "%i" does (sign, 0x hexadecimal, leading-0 octal), then
// skips the decimal digits after the letter and, after an 'x' or 'X', the
// hexadecimal digits; the pointer is left after what was skipped.
long read_count(const char *&p) {
  // strtol gets no end pointer, so the steps below move p by hand. For "0x20" the value is 32: the
  // '0' is skipped as a digit, then the 'x', then "20". With no number the value is 0.
  long value = std::strtol(p, nullptr, 0);
  if (*p == '-' || *p == '+') ++p;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  if (*p == 'x' || *p == 'X') {
    ++p;
    while (std::isxdigit(static_cast<unsigned char>(*p))) ++p;
  }
  return value;
}

// The message carries the whole rest of the text, not just the offending letter.
void illegal(const char *rest, int format) {
  loc_message(LOC_W121_IGNORED_ILLEGAL_SUB, rest, g_formats[format].name);
}

// The letters the S-record and Intel-hex parsers share: a, u, b<n>, c. True
// when the letter was one of them.
bool text_suboption(const char *&p, bool &sorted) {
  FormatSettings &f = loc_format_settings();
  switch (*p) {
    case 'a':
      sorted = true;
      ++p;
      return true;
    case 'u':
      sorted = false;
      ++p;
      return true;
    case 'b': {
      ++p;
      long n = read_count(p);
      // A count below 1 means no count given: the default applies.
      loc_settings().record_bytes = n > 0 ? static_cast<int>(n) : 0;
      return true;
    }
    case 'c':
      // Besides setting space_selection, this flag is what loc_hex_suboptions later tests against
      // the start record.
      f.chip_level = true;
      loc_settings().space_selection = 1;
      ++p;
      return true;
    default:
      return false;
  }
}

}  // namespace

void loc_text_module_end() {}

const OutputFormat *loc_output_format(int index) {
  // A row without a name counts as missing, so 4 and 5 give nullptr just as an index out of range
  // does.
  if (index < 0 || index >= kOutputFormatCount || !g_formats[index].name) return nullptr;
  return &g_formats[index];
}

void loc_format_set_writer(int index, void (*begin)(), void (*module_end)(),
                           void (*data)(uint16_t, const uint8_t *, uint16_t, int),
                           void (*finish)()) {
  if (index < 0 || index >= kOutputFormatCount) return;
  g_formats[index].begin = begin;
  g_formats[index].module_end = module_end;
  g_formats[index].data = data;
  g_formats[index].finish = finish;
}

FormatSettings &loc_format_settings() {
  static FormatSettings settings;
  return settings;
}

void loc_yolm_suboptions(const char *text) {
  LocSettings &s = loc_settings();
  s.space_selection = 1;
  // No letter is accepted here, so "ab" gives two warnings, one for "ab" and one for "b".
  for (const char *p = text ? text : ""; *p; ++p) illegal(p, 0);
  // 0 stands for not set; a count set earlier is kept.
  if (s.record_bytes == 0) s.record_bytes = 1024;
}

void loc_ieee_suboptions(const char *text) {
  LocSettings &s = loc_settings();
  FormatSettings &f = loc_format_settings();
  s.space_selection = 1;
  const char *p = text ? text : "";
  while (*p) {
    if (*p == 'b') {
      ++p;
      long n = read_count(p);
      // Clamped before the cast, since long can be wider than int and a plain narrowing could
      // change the value.
      s.record_bytes = n > 0 ? static_cast<int>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n) : 0;
    } else if (*p == 'o') {
      // A toggle on stored state: a second 'o' restores the layout, also across calls until
      // loc_format_reset.
      f.ieee_layout = !f.ieee_layout;
      ++p;
    } else {
      illegal(p, 1);
      ++p;
    }
  }
  // "b200" warns and becomes 127, while "b0" passes this test and gets 124 below.
  if (s.record_bytes > kIeeeMaxRecord) {
    loc_message(LOC_W100_MAXIMUM_BUFFER_SIZE, g_formats[1].name, kIeeeMaxRecord);
    s.record_bytes = kIeeeMaxRecord;
  }
  // A count of 0 or below (not given, or negative) takes the default.
  if (s.record_bytes <= 0) s.record_bytes = kIeeeDefaultRecord;
  // Sized last, once the record length has been limited and defaulted, so that buffer and setting
  // agree.
  f.ieee_record.assign(static_cast<size_t>(s.record_bytes), 0);
}

void loc_srec_suboptions(const char *text) {
  LocSettings &s = loc_settings();
  FormatSettings &f = loc_format_settings();
  s.default_output = "a.sre";
  const char *p = text ? text : "";
  while (*p) {
    if (*p == 'S') {
      // Keeps the position of the 'S', so that a warning about a missing number starts at the
      // letter.
      const char *letter = p++;
      if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+') {
        long n = read_count(p);
        // "S1" gives 2 address bytes and "S3" gives 4; "S-1" gives 0, the automatic choice.
        f.srec_address_bytes = static_cast<int>(n) + 1;
      } else {
        illegal(letter, 2);
        f.srec_address_bytes += 1;
      }
    } else if (!text_suboption(p, f.srec_sorted)) {
      illegal(p, 2);
      ++p;
    }
  }
  if (s.record_bytes == 0) s.record_bytes = kTextDefaultRecord;
}

void loc_hex_suboptions(const char *text) {
  LocSettings &s = loc_settings();
  FormatSettings &f = loc_format_settings();
  s.default_output = "a.hex";
  // Cleared at the start, so an 's' from an earlier parse does not carry over; hex_sorted and
  // chip_level do.
  f.hex_start_record = false;
  const char *p = text ? text : "";
  while (*p) {
    if (*p == 's') {
      f.hex_start_record = true;
      ++p;
    } else if (!text_suboption(p, f.hex_sorted)) {
      illegal(p, 3);
      ++p;
    }
  }
  // Tested after the loop so that the order of 's' and 'c' does not matter: chip level wins and
  // the start record is dropped.
  if (f.hex_start_record && f.chip_level) {
    loc_message(LOC_W145_CONFLICTING_OUTPUT_OPTIONS);
    f.hex_start_record = false;
  }
  if (s.record_bytes == 0) s.record_bytes = kTextDefaultRecord;
}

void loc_format_reset() { loc_format_settings() = FormatSettings{}; }
