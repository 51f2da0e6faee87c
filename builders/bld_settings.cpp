// Builder settings file builder.ini.
#include "bld_settings.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "bld_text.h"
#include "host.h"
#include "qvr_startup.h"

namespace {

// Splits the text into fields: lines hold fields separated by commas, blanks
// before a field are skipped, and a field that begins with a double quote runs
// to the next double quote (commas inside it belong to it).
std::vector<std::string> settings_fields(std::string_view text) {
  // Each pass of the loop stores one field, empty ones too: "a,,b" gives "a", "" and "b". Line
  // ends in a row are swallowed together, so blank lines between fields add nothing.
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string field;
    if (i < text.size() && text[i] == '"') {
      size_t close = text.find('"', i + 1);
      // A quote that is never closed takes the rest of the text. i then ends one past the size,
      // which is why each later access tests i first.
      if (close == std::string_view::npos) close = text.size();
      field = std::string(text.substr(i + 1, close - i - 1));
      // Characters between the closing quote and the next comma or line end are dropped.
      i = close + 1;
      while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') ++i;
    } else {
      // Quotes count only at the start of a field. BIN="/a,b" is split at the comma, while
      // "BIN=/a,b" with the quote in front stays whole.
      size_t end = i;
      while (end < text.size() && text[end] != ',' && text[end] != '\n' && text[end] != '\r') ++end;
      field = std::string(text.substr(i, end - i));
      i = end;
    }
    fields.push_back(field);
    if (i < text.size() && text[i] == ',') ++i;
    while (i < text.size() && (text[i] == '\n' || text[i] == '\r')) ++i;
  }
  return fields;
}

enum class SettingKey { Bin, Assembler, States, Version };

struct SettingRow {
  const char *prefix;
  SettingKey key;
};

// Prefixes must be in upper case, since they are compared with the upper-cased field, and must
// include the equals sign, which is cut off with them.
constexpr SettingRow kSettingRows[] = {
    {"BIN=", SettingKey::Bin},
    {"ASSEMBLER=", SettingKey::Assembler},
    {"STATES=", SettingKey::States},
    {"VERSION=", SettingKey::Version},
};

}  // namespace

std::string bld_settings_path(const std::string &program_dir) {
  return program_dir + "builder.ini";
}

std::string bld_kit_root(const std::string &program_dir) {
  char *joined = qvr_path_join(program_dir.c_str(), "../");
  std::string root = joined ? joined : "";
  // The joined path is heap memory owned here; a null result gives an empty root, and free accepts
  // null.
  std::free(joined);
  // The size test keeps a root of "/" from becoming an empty string.
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

BuilderSettings bld_settings_defaults(const std::string &program_dir) {
  BuilderSettings s;
  s.BIN = bld_kit_root(program_dir);
  s.ASSEMBLER = s.BIN;
  s.STATES = 15;
  s.VERSION = "470018";
  return s;
}

BuilderSettings bld_settings_parse(std::string_view text) {
  // Keys missing from the text keep the struct's initial values (empty strings, STATES 0), not
  // those of bld_settings_defaults. If a key appears twice, the later one wins.
  BuilderSettings s;
  for (const std::string &field : settings_fields(text)) {
    std::string upper = bld_upper(field);
    for (const SettingRow &row : kSettingRows) {
      std::string_view prefix = row.prefix;
      if (upper.compare(0, prefix.size(), prefix) != 0) continue;
      // Taken from the original field, not the upper-cased copy, so paths keep their case.
      std::string rest = field.substr(prefix.size());
      switch (row.key) {
        case SettingKey::Bin:
          s.BIN = rest;
          break;
        case SettingKey::Assembler:
          s.ASSEMBLER = rest;
          break;
        case SettingKey::States:
          s.STATES = bld_round_16(bld_leading_number(rest));
          break;
        case SettingKey::Version:
          // Only the leading number is kept, so text after it is lost here, whereas
          // bld_settings_take_over keeps the whole trimmed text.
          s.VERSION = bld_number_text(bld_leading_number(rest));
          break;
      }
      break;
    }
  }
  return s;
}

std::string bld_settings_text(const std::string &bin, const std::string &assembler,
                              const std::string &states, const std::string &version) {
  TextLines out;
  out.line("BIN=" + bin);
  out.line("ASSEMBLER=" + assembler);
  out.line("STATES=" + states);
  out.line("VERSION=" + version);
  return out.text;
}

bool bld_settings_load(const std::string &program_dir, BuilderSettings &settings,
                       std::string &error) {
  const std::string path = bld_settings_path(program_dir);
  // The first round that cannot open the file writes the defaults; the second opens what was
  // written. Defaults therefore pass through the same parser as a file edited by hand.
  for (int attempt = 0; attempt < 2; ++attempt) {
    HostFile f(host_fopen(path.c_str(), "rb"));
    if (f) {
      std::string bytes;
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
      settings = bld_settings_parse(bld_from_codepage(bytes));
      return true;
    }
    if (attempt > 0) break;
    BuilderSettings d = bld_settings_defaults(program_dir);
    TextLines lines;
    lines.text = bld_settings_text(d.BIN, d.ASSEMBLER, std::to_string(d.STATES), d.VERSION);
    if (!bld_write_text(path, lines, error)) {
      // The defaults still go into settings, so the caller has usable values even when the answer
      // is false.
      settings = d;
      error = path + ": " + error;
      return false;
    }
  }
  settings = bld_settings_defaults(program_dir);
  error = path + ": cannot be read";
  return false;
}

bool bld_settings_store(const std::string &program_dir, const std::string &bin,
                        const std::string &assembler, const std::string &states,
                        const std::string &version, std::string &error) {
  TextLines lines;
  // The states box is reduced to its leading number but not rounded; rounding to 16 bits happens
  // when the file is parsed or in bld_settings_take_over.
  lines.text = bld_settings_text(bld_trim(bin), bld_trim(assembler),
                                 bld_number_text(bld_leading_number(states)), bld_trim(version));
  const std::string path = bld_settings_path(program_dir);
  if (bld_write_text(path, lines, error)) return true;
  error = path + ": " + error;
  return false;
}

void bld_settings_take_over(BuilderSettings &settings, const std::string &bin,
                            const std::string &assembler, const std::string &states,
                            const std::string &version) {
  // Changes memory only. Writing builder.ini is the separate job of bld_settings_store, and
  // neither function calls the other.
  settings.BIN = bld_trim(bin);
  settings.ASSEMBLER = bld_trim(assembler);
  settings.STATES = bld_round_16(bld_leading_number(states));
  settings.VERSION = bld_trim(version);
}
