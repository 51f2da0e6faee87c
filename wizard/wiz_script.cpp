// builder.ini as the wizard reads it, and the project script's lines.
#include "wiz_script.h"

#include <cctype>
#include <cstdio>

#include "host.h"
#include "wiz_text.h"

namespace {

// The builders hold a state count in a 16-bit integer; larger values are cut there.
constexpr long kStateCountLimit = 32767;

// Searches from the end, so "A=B=C" gives "C". An entry without '=' is returned whole, and "KEY="
// gives an empty text.
std::string value_of(const std::string &entry) {
  size_t equals = entry.rfind('=');
  return equals == std::string::npos ? entry : entry.substr(equals + 1);
}

// The decimal number at the start of text (an optional sign, then digits); 0
// when there is none; held within the builders' integer range.
int leading_number(const std::string &text) {
  size_t i = 0;
  bool negative = false;
  // The increment consumes the sign, whichever it is, and the comparison remembers only a minus.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  // Digits past the limit are skipped without being added, so value cannot exceed 32767 * 10 + 9 =
  // 327679 and fits a 32-bit long. "99999" reaches 99999 and is then cut to 32767. The cast is
  // needed because isdigit is undefined for negative char values other than EOF.
  for (; i < text.size() && std::isdigit((unsigned char)text[i]); ++i)
    if (value <= kStateCountLimit) value = value * 10 + (text[i] - '0');
  if (value > kStateCountLimit) value = kStateCountLimit;
  return int(negative ? -value : value);
}

bool is_white(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Next whitespace-separated word of the file; false at its end.
bool read_word(FILE *file, std::string &word) {
  word.clear();
  int c;
  while ((c = std::getc(file)) != EOF && is_white(c)) {
  }
  // Starts with the character that ended the first loop. A last word without white space after it
  // still counts; only a file with nothing left gives an empty word.
  while (c != EOF && !is_white(c)) {
    word += char(c);
    c = std::getc(file);
  }
  return !word.empty();
}

}  // namespace

// Trailing separators go first so that the last component is the program's folder: "/kit/bin/"
// becomes "/kit/bin", then "/kit/", then "/kit". A bare "bin/" has nothing above it and gives ".".
// Both loops stop at one character, which keeps a lone root separator.
std::string wiz_kit_root(const std::string &program_dir) {
  std::string dir = program_dir;
  while (dir.size() > 1 && host_is_sep(dir.back())) dir.pop_back();
  size_t base = host_base_offset(dir);
  if (base == 0) return ".";
  dir.resize(base);
  while (dir.size() > 1 && host_is_sep(dir.back())) dir.pop_back();
  return dir;
}

WizardSettings ReadBuilderSettings(const std::string &program_dir, const WizardMessageSink &sink) {
  WizardSettings settings;
  const std::string root = wiz_kit_root(program_dir);
  // root is never empty here, so back() is valid; the test avoids a doubled separator when root is
  // "/".
  settings.include_dir = root + (host_is_sep(root.back()) ? "include" : "/include");
  // Joined without a separator, so program_dir has to end with one.
  const std::string path = program_dir + "builder.ini";
  // On some platforms a directory can be opened for reading, so it is ruled out first and treated
  // like a missing file.
  HostFile file(host_is_dir(path.c_str()) ? nullptr : host_open_read(path.c_str()));
  if (!file) {
    if (sink) sink(wiz_format(kMessageSettingsMissing, root.c_str(), root.c_str()));
    // The defaults take the same key and value form as entries from the file, so the extraction
    // below serves both cases.
    settings.bin_entry = "BIN=" + root;
    settings.assembler_entry = "ASSEMBLER=" + root;
    settings.states_entry = "STATES=20";
    settings.version_entry = "VERSION=470018";
  } else {
    std::string *entries[4] = {&settings.bin_entry, &settings.assembler_entry,
                               &settings.states_entry, &settings.version_entry};
    std::string word;
    // Position alone decides which entry a word becomes; keys are not checked. A fifth word
    // overwrites the first entry, and with fewer than four words the remaining entries stay empty,
    // which gives a state count of 0 and version 470018.
    for (int position = 0; read_word(file.get(), word); position = (position + 1) % 4)
      *entries[position] = word;
  }
  settings.assembler = value_of(settings.assembler_entry);
  settings.state_count = leading_number(value_of(settings.states_entry));
  settings.version = value_of(settings.version_entry);
  if (settings.version.compare(0, 3, "470") != 0) settings.version = "470018";
  return settings;
}

int BuildProjectScriptLines(WizardLines &lines, ProjectRecord &record,
                            const WizardSettings &settings) {
  lines.clear();
  const std::string a = wiz_lower(record.abbreviation);
  const std::string &L = record.location;
  const std::string src = L + "/src/" + a;
  std::vector<std::string> texts = {
      record.name,
      record.directory_name,
      record.description,
      "",
      "",
      settings.version,
      record.password_support ? "1" : "0",
      "0",
      "",
      L + "/h",
      L + "/src",
      L + "/build",
      settings.include_dir,
      settings.assembler,
      "",  // the group count, known once the groups are laid out
      "1",
      src + "por.asm",
      "2",
      L + "/h/" + a + "vars.h",
      L + "/h/" + a + ".h",
      "1",
      src + "bckhd.asm",
      "2",
      src + "disp.asm",
      src + "util.asm",
      "1",
      src + "ban.asm",
      "1",
      src + "def.asm",
      "1",
      record.include_set_state ? src + "setbn.asm" : src + "set.asm",
  };
  // Index of the placeholder in the list above; adding or removing a line before it requires
  // changing this number.
  const size_t count_line = 14;
  // The groups already in the list, each a file count followed by that many paths. The seventh
  // holds setbn.asm when there is a set state, whose set.asm then moves to the first optional
  // pair; otherwise it holds set.asm.
  int groups = 7;
  // An optional state is one group of one file when present, two empty ones when not.
  auto optional_state = [&](bool present, const std::string &path) {
    // Either case adds two lines, but "1" and a path form one group while "0" and "0" are two
    // empty ones.
    texts.push_back(present ? "1" : "0");
    texts.push_back(present ? path : "0");
    groups += present ? 1 : 2;
  };
  optional_state(record.include_set_state, src + "set.asm");
  optional_state(record.include_popup, src + "popup.asm");
  optional_state(record.password_support, src + "pwdef.asm");
  optional_state(record.password_support, src + "pwban.asm");
  optional_state(record.password_support, src + "pwset.asm");

  const int group_count = settings.state_count;
  // With every optional state present there are 7 + 5 = 12 groups, and each absent one adds
  // another. For 20 states and no options, 20 - 12 - 1 - 1 - 3 leaves 3 fillers, and 7 + 10 + 3 =
  // 20. For 10 states with all options the result is -2: no filler is added and the count line
  // holds 12.
  int fillers = group_count - 12 - (record.include_set_state ? 0 : 1) -
                (record.include_popup ? 0 : 1) - (record.password_support ? 0 : 3);
  for (int i = 0; i < fillers; ++i) texts.push_back("0");
  if (fillers > 0) groups += fillers;
  texts[count_line] = std::to_string(groups > group_count ? groups : group_count);

  for (size_t i = 0; i < texts.size(); ++i) lines.push_back(i == 0 ? texts[i] : "\r\n" + texts[i]);
  // Replaces the name left by the last source generator; the caller builds the script's path from
  // it.
  record.file_name = record.directory_name + ".scr";
  return int(lines.size());
}
