// Messages of the description engine: the numbered message table, the caller's
// callback and the default printer, the error and warning counts, the names
// under which messages report the file, and the engine's fatal exit.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Kinds handed to the callback.
enum : unsigned {
  EEL_VERBOSE = 0,
  EEL_WARNING = 1,
  EEL_ERROR = 2,
  EEL_FATAL = 3,
};

// Results of a read.
enum : int {
  EEL_RESULT_OK = 0,
  EEL_RESULT_ERRORS = 1,
  EEL_RESULT_NOT_FOUND = 2,
  EEL_RESULT_NO_MEMORY = 3,
};

// The caller's message receiver: (kind, file name or none, text); the result is ignored.
typedef int (*EelMessageCallback)(unsigned kind, const char *file, const char *text);

// One row of the numbered-message table.
struct EelMessage {
  char letter;  // 'E' or 'W'; 0 ends the table
  int number;
  int level;
  const char *format;
};

// Rows of the table, by name (the row index, from 1).
enum EelMessageId : int {
  EEL_E_CONFLICTING_ATTRIBUTES = 1,
  EEL_E_UNKNOWN_ATTRIBUTE,
  EEL_E_UNKNOWN_KEYWORD,
  EEL_E_ILLEGAL_CHARACTER,
  EEL_E_PAGE_ONLY_IN_SPACE,
  EEL_E_PAGE_POWER_OF_2,
  EEL_E_MAU_POWER_OF_2,
  EEL_E_CANNOT_SYNCHRONIZE,
  EEL_E_ILLEGAL_VALUE,
  EEL_E_ILLEGAL_HEX_VALUE,
  EEL_E_ILLEGAL_OCTAL_VALUE,
  EEL_E_MISSING_VALUE,
  EEL_E_ILLEGAL_IDENTIFIER,
  EEL_E_WRONG_ATTRIBUTE,
  EEL_E_UNKNOWN_IDENTIFIER,
  EEL_E_INSERTED,
  EEL_E_MISSING_IN_SPACE,
  EEL_E_MISSING_IN_AMODE,
  EEL_E_MISSING_IN_BUS,
  EEL_E_MISSING_IN_LAYOUT,
  EEL_E_MISSING_IN_MAPPING,
  EEL_E_NEGATIVE,
  EEL_E_ALIGN_POWER_OF_2,
  EEL_E_NO_CONTIGUOUS,
  EEL_E_NO_OVERLAY,
  EEL_W_MISSING_MAPPING,
  EEL_W_WRONG_AMODE,
};

// The table (27 rows and the end row).
extern const EelMessage eel_messages[];

// Fatal exit of a read: thrown by the engine, caught by eel_read_description.
struct EelFatal {
  int result;
};
[[noreturn]] void eel_fatal(int result);

// Reports a numbered message with its arguments (printf style).
void eel_report(EelMessageId id, ...);
// Reports a text of the engine's own as an error (with the current file) or warning.
void eel_report_error(const char *format, ...);
void eel_report_warning(const char *format, ...);
// Reports an error with no file name (overlap messages).
void eel_report_error_no_file(const std::string &text);
// Sends a message of a kind with a file name (or none) to the callback; errors
// and warnings are counted.
void eel_deliver(unsigned kind, const char *file, const std::string &text);
// printf-style formatting into a string, without a length limit.
std::string eel_format(const char *format, ...);
std::string eel_vformat(const char *format, va_list args);

// The default printer: "%s %s:%s\n" on standard error.
int eel_default_printer(unsigned kind, const char *file, const char *text);
// Installs the callback of a read (null: the default printer).
void eel_set_callback(EelMessageCallback callback);

uint32_t eel_error_count();
uint32_t eel_warning_count();

// The description file name (null before any read).
const char *eel_description_file();
void eel_set_description_file(const char *name);
// The top-level name that warnings carry (null when parsing has ended).
const char *eel_top_level_name();
void eel_set_top_level_name(const char *name);

// Clears the error count and forgets the current file (part of eel_reset).
void eel_message_reset();
