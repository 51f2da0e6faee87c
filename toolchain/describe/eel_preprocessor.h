// The description preprocessor's core: the character source (a stack of open
// files under a stack of pushed strings), line reading with trigraphs and line
// continuation, comments, the macro table, macro expansion with arguments,
// stringizing, pasting and rescanning, and the preprocessor's numbered messages.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The current character at the end of the input.
constexpr int EEL_PP_END = -1;
// Marks inserted into macro replacements: around every replacement, and after
// a name that must never be expanded again. The lexer takes both for blanks.
constexpr char EEL_PP_MARK_REPLACEMENT = '\1';
constexpr char EEL_PP_MARK_NO_EXPAND = '\2';

// Levels of a preprocessor message code (index | level).
constexpr int EEL_PP_WARNING = 0x400;
constexpr int EEL_PP_COUNTED_WARNING = 0x800;
constexpr int EEL_PP_ERROR = 0x1000;
constexpr int EEL_PP_FATAL = 0x2000;

// Indexes of the preprocessor's messages.
enum EelPpMessage : int {
  EEL_PP_EXPECTED_ENDIF = 4,
  EEL_PP_FILE_STACK_OVERFLOW = 11,
  EEL_PP_NO_MEMORY = 12,
  EEL_PP_DEFINE_WITHOUT_NAME = 22,
  EEL_PP_ELSE_WITHOUT_IF = 23,
  EEL_PP_ENDIF_WITHOUT_IF = 24,
  EEL_PP_BAD_LINE_NUMBER = 25,
  EEL_PP_UNDEFINED_CONTROL = 26,
  EEL_PP_TEXT_AFTER_CONTROL = 27,
  EEL_PP_BAD_INCLUDE = 29,
  EEL_PP_INCLUDE_NOT_FOUND = 30,
  EEL_PP_EOF_IN_COMMENT = 31,
  EEL_PP_ARGUMENT_MISMATCH = 32,
  EEL_PP_REDEFINITION = 34,
  EEL_PP_BAD_LINE_FILE = 35,
  EEL_PP_DIVIDE_BY_ZERO = 37,
  EEL_PP_UNKNOWN_ERROR = 39,
  EEL_PP_ELIF_WITHOUT_IF = 41,
  EEL_PP_TOO_MANY_OPERANDS = 46,
  EEL_PP_MISSING_OPERATOR = 47,
  EEL_PP_MISSING_RIGHT_PAREN = 48,
  EEL_PP_MISSING_LEFT_PAREN = 50,
  EEL_PP_TOO_MANY_OPERATORS = 51,
  EEL_PP_MISSING_OPERAND = 52,
  EEL_PP_DEFINED_WITHOUT_NAME = 53,
  EEL_PP_TOO_MANY_ERRORS = 59,
  EEL_PP_DUPLICATE_PARAMETER = 76,
  EEL_PP_HASH_WITHOUT_PARAMETER = 80,
  EEL_PP_PASTE_AT_EDGE = 81,
  EEL_PP_ERROR_DIRECTIVE = 90,
  EEL_PP_DEFINE_SYNTAX = 96,
  EEL_PP_NESTED_TOO_DEEP = 99,
};

// Most files open at once.
constexpr int EEL_PP_MAX_FILES = 50;
// Longest identifier the preprocessor keeps.
constexpr size_t EEL_PP_NAME_LIMIT = 120;

// Starts preprocessing an open stream (its display name is file_name).
void eel_pp_start(const char *file_name, const char *short_name, FILE *stream);
// Closes every stream of the file stack (normal end and fatal exits).
void eel_pp_close_files();
// Forgets the macros and marks the preprocessor for a fresh start (eel_reset).
void eel_pp_reset();

// The character source.
int eel_pp_current();
void eel_pp_advance();
// Pushes a text as input, read before the rest.
void eel_pp_push(const std::string &text);
// The variables whose values the current input comes from (taken when a '$'
// reference begins).
std::vector<std::string> eel_pp_environment_chain();
// Pushes the value of an environment variable met in the text of the chain; a
// variable of the chain itself (a value that refers to itself, directly or
// through others) is reported and dropped.
void eel_pp_push_environment(const std::string &name, const std::string &value,
                             std::vector<std::string> chain);
// Suspends comment recognition (an #include name is read).
void eel_pp_set_comments(bool on);

// Current line number and display name (entry 0 once every file is closed;
// the display name is null before any file was opened).
unsigned eel_pp_line();
const char *eel_pp_display_name();
const std::string &eel_pp_current_path();
// Sets the next line's number of the current file.
void eel_pp_set_line(unsigned next_line);

// Opens a found file as the current file with its display name; message 11
// ends the read when the stack is full. With keep_rest the rest of the current
// line is read after the file.
void eel_pp_open_file(FILE *stream, const std::string &path, const std::string &display,
                      bool keep_rest);
// Opens a second entry on the current stream under another name (#line).
void eel_pp_rename_file(const std::string &name);
// Searches an included file and makes it the current file; ends the read with
// result 2 when it is not found (keep_rest as for eel_pp_open_file).
void eel_pp_include(const char *name, bool keep_rest);

// Directive mode: line ends reach the lexer as a token of their own.
bool eel_pp_directive_mode();
void eel_pp_set_directive_mode(bool on);

// Macros. define takes the name possibly followed by "(" and its parameters.
void eel_pp_define(const std::string &name, const std::string &body, int kind);
void eel_pp_undefine(const std::string &name);
bool eel_pp_defined(const std::string &name);
// Expands a name just read when it is a macro: true when its expansion is now
// the input.
bool eel_pp_expand(const char *name);

// Reports a preprocessor message code (index | level) with printf arguments.
void eel_pp_message(int code, ...);
