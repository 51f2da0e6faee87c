// Messages of the control program hulm: the catalogue of its own errors and
// of the argument-file errors that the start-up hands to it. Every one of them
// is printed as "hulm: <text>" and ends the run with status 2.
#pragma once

#include <string>

// The control program's own errors.
enum HulmError {
  HULM_OK = 0,
  HULM_INVALID_MODEL,        // the memory model letter is not one of "scdl"
  HULM_MISSING_ARGUMENT,     // an option needs the next word and there is none
  HULM_UNRECOGNIZED_OPTION,  // no row of the option table fits the word
  HULM_CANNOT_EXECUTE,       // a tool could not be started, beside hulm neither
  HULM_CANNOT_CREATE,        // the argument file could not be created
  HULM_WRITE_ERROR,          // writing or closing the argument file failed
  HULM_NO_MEMORY,            // out of memory
  HULM_NO_ENVIRONMENT,       // COPYRIGHT could not be put into the environment
};

// The program's own name, printed before every message.
inline constexpr const char HULM_NAME[] = "hulm";

// Message text of an error; the name (an option, a tool, a file) is added in
// double quotes where the message takes one.
std::string hulm_message(HulmError error, const std::string &name);
// Message text of an argument-file error code of the start-up (1 to 6); "%s"
// in the text becomes the file's name. An unknown code gives an empty text.
std::string hulm_argfile_message(int code, const char *file);
// Prints "hulm: <text>" and a line end on standard error.
void hulm_print_error(const std::string &text);
