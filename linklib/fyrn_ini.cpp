// Private-profile files.
#include "fyrn_ini.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "host.h"

namespace {

// Reads and changes private-profile files line by line. A read loads the whole file into a vector,
// follows which section it is in and returns the first matching key; a write edits such a vector
// and writes the whole file back. Both use the same two line parsers, so they agree on what a
// section or a key is. Nothing is cached between calls.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The name of a "[Section]" line, or nothing for any other line.
std::optional<std::string_view> section_name(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  // The first ']' ends the name and text after it is ignored, so "[Main] x" names Main.
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

// The key of a "Key=Value" line (value in *value), or nothing.
std::optional<std::string_view> key_name(std::string_view line, std::string_view *value) {
  // Only the first '=' splits the line: "a=b=c" gives key a and value "b=c".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = trim(line.substr(0, eq));
  // A line starting with ';' is a comment even when it holds an '='.
  if (key.empty() || key.front() == ';') return std::nullopt;
  if (value) *value = trim(line.substr(eq + 1));
  return key;
}

bool read_lines(const char *path, std::vector<std::string> &lines) {
  lines.clear();
  HostFile f(host_open_read(path));
  if (!f) return false;
  std::string line;
  while (host_read_line(f.get(), line)) lines.push_back(line);
  return true;
}

// An existing key with nothing after '=' gives an empty string, not nullopt, so callers use their
// fallback only when the key is missing.
std::optional<std::string> lookup(const char *path, const char *section, const char *key) {
  std::vector<std::string> lines;
  if (!path || !section || !key || !read_lines(path, lines)) return std::nullopt;
  bool inside = false;
  for (const std::string &line : lines) {
    if (auto name = section_name(line)) {
      inside = equal_nocase(*name, section);
      continue;
    }
    std::string_view value;
    if (inside)
      if (auto k = key_name(line, &value); k && equal_nocase(*k, key)) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::string IniGetString(const char *path, const char *section, const char *key,
                         const char *fallback, size_t max_length) {
  auto found = lookup(path, section, key);
  std::string value = found ? *found : std::string(fallback ? fallback : "");
  // A fallback keeps its quotes. The size test stops a lone quote from matching itself as both
  // ends.
  if (found && value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (value.size() > max_length) value.resize(max_length);
  return value;
}

int IniGetInt(const char *path, const char *section, const char *key, int fallback) {
  auto found = lookup(path, section, key);
  if (!found) return fallback;
  return int(std::strtol(found->c_str(), nullptr, 10));
}

bool IniWriteString(const char *path, const char *section, const char *key, const char *value) {
  if (!path || !section || !key) return false;
  std::vector<std::string> lines;
  // The result is ignored: a missing file leaves no lines, and the section and key then start a
  // new one.
  read_lines(path, lines);
  // A null value writes "Key=" and does not delete the key.
  std::string entry = std::string(key) + "=" + (value ? value : "");
  bool inside = false, done = false;
  size_t section_end = 0;  // line after the last key line of the section
  bool section_found = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    if (auto name = section_name(lines[i])) {
      // Only the first section of that name is searched; a key added there comes before any in a
      // later namesake, so lookup finds it first.
      if (inside) break;
      inside = equal_nocase(*name, section);
      if (inside) {
        section_found = true;
        section_end = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    if (auto k = key_name(lines[i], nullptr); k && equal_nocase(*k, key)) {
      lines[i] = entry;
      done = true;
    } else if (!trim(lines[i]).empty()) {
      // Blank lines do not move the mark, so a new key lands above the blank lines that end a
      // section.
      section_end = i + 1;
    }
  }
  if (!done) {
    if (section_found) {
      lines.insert(lines.begin() + long(section_end), entry);
    } else {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    }
  }
  std::string text;
  for (const std::string &line : lines) text += line + "\r\n";
  HostFile f(host_fopen(path, "wb"));
  if (!f) return false;
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) return false;
  // release() gives up ownership so that fclose runs once and its result, which covers buffered
  // data, can be answered.
  return std::fclose(f.release()) == 0;
}
