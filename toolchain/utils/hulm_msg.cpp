// Message catalogue of the control program.
#include "hulm_msg.h"

#include <cstdio>

namespace {

// Turns error codes into message text through two constant tables and prints the result on stderr.
// hulm_message serves the program's own errors and hulm_argfile_message the argument-file codes;
// both only build a string, which the caller passes to hulm_print_error. A code without a row
// gives an empty string.
struct HulmMessageRow {
  HulmError error;
  const char *text;
  bool quotes_name;  // the name follows the text in double quotes
};

constexpr HulmMessageRow kMessages[] = {
    {HULM_INVALID_MODEL, "invalid model selected", false},
    {HULM_MISSING_ARGUMENT, "missing argument at option ", true},
    {HULM_UNRECOGNIZED_OPTION, "unrecognized option: ", true},
    {HULM_CANNOT_EXECUTE, "cannot execute ", true},
    {HULM_CANNOT_CREATE, "cannot create ", true},
    {HULM_WRITE_ERROR, "file write error", false},
    {HULM_NO_MEMORY, "out of memory", false},
    {HULM_NO_ENVIRONMENT, "out of environment space", false},
};

struct HulmArgfileRow {
  int code;
  const char *text;  // "%s" stands for the file's name
};

constexpr HulmArgfileRow kArgfileMessages[] = {
    {1, "error while opening file %s"}, {2, "missing quote"},
    {3, "not enough memory"},           {4, "no command file specified"},
    {5, "error while reading file %s"}, {6, "maximum nesting of command files reached"},
};

}  // namespace

std::string hulm_message(HulmError error, const std::string &name) {
  for (const HulmMessageRow &row : kMessages) {
    if (row.error != error) continue;
    std::string text = row.text;
    // A missing argument for "-o" reads: missing argument at option "-o". Rows without the flag
    // ignore the name.
    if (row.quotes_name) text += "\"" + name + "\"";
    return text;
  }
  return {};
}

std::string hulm_argfile_message(int code, const char *file) {
  for (const HulmArgfileRow &row : kArgfileMessages) {
    if (row.code != code) continue;
    std::string text = row.text;
    size_t at = text.find("%s");
    // The name is put in by replacement and not by printf, so percent signs in it stay as they
    // are. A null file gives an empty name.
    if (at != std::string::npos) text.replace(at, 2, file ? file : "");
    return text;
  }
  return {};
}

void hulm_print_error(const std::string &text) {
  // Flushing stdout first keeps earlier output ahead of the message when both streams go to the
  // same place.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", HULM_NAME, text.c_str());
}
