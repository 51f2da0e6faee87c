// Numbered messages, the callback and the counts of the description engine.
#include "eel_message.h"

#include <cstdio>
#include <vector>

#include "eel_preprocessor.h"

// Turns a message id or a format into text, counts it and hands it to one callback. The
// printf-style report functions build the text with eel_vformat and pass it to eel_deliver, which
// raises the counts before calling out. Errors carry the file being read and warnings the
// top-level name. EelMessageId indexes this table by row, not by the number column, so rows and
// enum must keep the same order: EEL_W_MISSING_MAPPING is row 26 but number 100.
const EelMessage eel_messages[] = {
    {'E', 0, 0, ""},
    {'E', 1, 0, "Conflicting attributes %s%s at line %d\t "},
    {'E', 2, 0, "Unknown attribute '%c' at line %d"},
    {'E', 3, 0, "Unknown keyword '%s' at line %d"},
    {'E', 4, 0, "Illegal character '%c' at line %d"},
    {'E', 5, 0, "Page size only allowed in a space definition at line %d"},
    {'E', 6, 0, "Page size must be a power of 2 at line %d"},
    {'E', 7, 0, "Mau size must be a power of 2 at line %d"},
    {'E', 8, 0, "Cannot synchronize any more line %d"},
    {'E', 9, 0, "Illegal value '%s' at line %d"},
    {'E', 10, 0, "Illegal hex value '%s' at line %d"},
    {'E', 11, 0, "Illegal octal value '%s' at line %d"},
    {'E', 12, 0, "Missing value at line %d"},
    {'E', 13, 0, "Illegal identifier at line %d"},
    {'E', 14, 0, "Wrong attribute '%c' at line %d"},
    {'E', 15, 0, "Unknown identifier '%s' at line %d"},
    {'E', 16, 0, "Inserted '%c' at line %d"},
    {'E', 17, 0, "Cannot find %s '%s' in definition for space '%s'"},
    {'E', 18, 0, "Cannot find %s '%s' in definition for amode '%s'"},
    {'E', 19, 0, "Cannot find %s '%s' in definition for bus '%s'"},
    {'E', 20, 0, "Cannot find %s '%s' in layout definition for cluster '%s'"},
    {'E', 21, 0, "Cannot find %s '%s' in definition for mapping '%s'"},
    {'E', 22, 0, "Negative %s in %s definition at line %ld"},
    {'E', 23, 0, "Alignment must be power of 2 at line %d"},
    {'E', 24, 0, "No support for contiguous keyword (line %d)"},
    {'E', 25, 0, "No support for overlay keyword (line %d)"},
    {'W', 100, 0, "Cannot find mapping '%s' in cluster definition for space '%s'"},
    {'W', 101, 0, "Section '%s' should be defined in amode '%s', not amode '%s'"},
    {0, 0, 0, nullptr},
};

namespace {

EelMessageCallback message_callback = eel_default_printer;
uint32_t errors = 0;
uint32_t warnings = 0;
const char *description_file = nullptr;
const char *top_level_name = nullptr;

// The file that an error names: the file being read, else the description file.
const char *error_file() {
  const char *name = eel_pp_display_name();
  return name ? name : description_file;
}

}  // namespace

void eel_fatal(int result) { throw EelFatal{result}; }

std::string eel_vformat(const char *format, va_list args) {
  va_list copy;
  // The measuring pass uses up an argument list, so it gets a copy and args stays fresh for the
  // second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting failure (negative) and an empty result (0) both give an empty string.
  if (n <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string eel_format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = eel_vformat(format, args);
  va_end(args);
  return text;
}

void eel_deliver(unsigned kind, const char *file, const std::string &text) {
  // A fatal message counts as an error too, and a verbose one is not counted. A callback that asks
  // for the counts finds its own message included.
  if (kind == EEL_ERROR || kind == EEL_FATAL) errors++;
  if (kind == EEL_WARNING) warnings++;
  (message_callback ? message_callback : eel_default_printer)(kind, file, text.c_str());
}

void eel_report(EelMessageId id, ...) {
  // Message ids run from 1 to 27; row 0 is a blank filler and the end row has no format.
  const EelMessage &row = eel_messages[id];
  va_list args;
  va_start(args, id);
  std::string text = eel_vformat(row.format, args);
  va_end(args);
  if (row.letter == 'W')
    eel_deliver(EEL_WARNING, top_level_name, text);
  else
    eel_deliver(EEL_ERROR, error_file(), text);
}

void eel_report_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = eel_vformat(format, args);
  va_end(args);
  eel_deliver(EEL_ERROR, error_file(), text);
}

void eel_report_warning(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = eel_vformat(format, args);
  va_end(args);
  eel_deliver(EEL_WARNING, top_level_name, text);
}

void eel_report_error_no_file(const std::string &text) { eel_deliver(EEL_ERROR, nullptr, text); }

int eel_default_printer(unsigned kind, const char *file, const char *text) {
  static const char *const kinds[] = {"Verbose", "Warning", "Error", "Fatal"};
  std::fprintf(stderr, "%s %s:%s\n", kind < 4 ? kinds[kind] : "????", file ? file : "", text);
  return 0;
}

void eel_set_callback(EelMessageCallback callback) {
  message_callback = callback ? callback : eel_default_printer;
}

uint32_t eel_error_count() { return errors; }
uint32_t eel_warning_count() { return warnings; }

const char *eel_description_file() { return description_file; }
// Only the pointer is stored, so the name must live as long as messages or a kept model may use
// it.
void eel_set_description_file(const char *name) { description_file = name; }
const char *eel_top_level_name() { return top_level_name; }
void eel_set_top_level_name(const char *name) { top_level_name = name; }

// The callback stays installed. A caller that still needs the description file name must set it
// again afterwards, as eel_model_restore does.
void eel_message_reset() {
  errors = 0;
  description_file = nullptr;
  top_level_name = nullptr;
}
