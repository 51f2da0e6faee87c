// Assembler diagnostics: the message catalogue and the DiagList, which records
// every message at a running line, keeps them sorted by line, prints them
// ("tool E205: "file" line 3 : text") at the end of the run or on a fatal
// error, and hands them to the listing.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

struct LineMap;
struct StrBuf;
struct DiagnosticStore;  // entries, interned texts and position stack

// Message hook of the target: (letter, number) -> full text "%3.3d: ..." or null.
using DiagnosticHookCallback = const char *(*)(int letter, int number);

// Entry kinds.
enum DiagnosticKind : int {
  DIAG_REMOVED = 0,       // removed entry
  DIAG_FATAL = 1,         // fatal error
  DIAG_CMD_ERROR = 2,     // command-line error
  DIAG_CMD_WARNING = 3,   // command-line warning
  DIAG_LINE_ERROR = 4,    // error at a source line
  DIAG_LINE_WARNING = 5,  // warning at a source line
  DIAG_ASM_ERROR = 8,     // error while assembling, no position
  DIAG_ASM_WARNING = 9,   // warning while assembling, no position
};

// Running line of messages without a position (sorted last).
constexpr int DIAG_NO_LINE = 0x7FFFFFFF;
// Number of warning switches.
constexpr int DIAG_SWITCHES = 300;

// One recorded message.
struct DiagEntry {
  int kind;          // DiagnosticKind
  int number;        // message number
  int line;          // running line, the sort key
  const char *text;  // interned text: letter, three digits, ": ", message
};

// The message list of one run.
struct DiagList {
  const char *error_file;       // interned error-file name, null when none
  FILE *stream;                 // where messages print; null when unset
  StrBuf *tool;                 // tool name printed at the head of each line
  DiagnosticHookCallback hook;              // target's message hook
  int errors;                   // errors recorded
  int warnings;                 // warnings recorded
  void *spare;                  // null
  unsigned flags;               // bit 0: all warnings off
  int switches[DIAG_SWITCHES];  // 1 enabled, 0 suppressed
  int absolute;                 // 1: file names in locations are made absolute
  DiagnosticStore *store;             // sorted entries, interned texts, position stack
  LineMap *map;                 // running line to file and line
};

// ---- Catalogue ----

// The message numbers by name (W_..., E_..., F_...), made from the catalogue.
enum DiagnosticNumber : int {
#define DIAG_MESSAGE(letter, number, name, format) name = number,
#include "asm_diagnostic_catalogue.inc"
#undef DIAG_MESSAGE
};

// One message of the catalogue.
struct DiagnosticMessage {
  char letter;         // 'W', 'E' or 'F'
  int number;          // message number
  const char *format;  // printf format of the message text
};
// The catalogue text of letter and number, or null when the catalogue has none.
const char *diag_catalogue(char letter, int number);

// ---- Building a text (one shared buffer, overwritten by the next call) ----

// "E" and the formatted text of error number; null for a null list.
const char *diag_error(DiagList *list, int number, ...);
// "W" and the formatted text of warning number; null when suppressed or for a null list.
const char *diag_warning(DiagList *list, int number, ...);
// Formats letter + text (cut at 255 characters after the letter) into the shared buffer.
const char *diag_format(int letter, const char *format, va_list args);
// Message number read from characters 1 to 3 of a text.
int diag_number_of_text(const char *text);

// ---- Recording (a null text records nothing and returns null) ----

// Records at running line (0: command line); returns the text.
const char *diag_add(DiagList *list, int line, const char *text);
// Records a command-line message (kind 2 or 3, line 0).
const char *diag_add_cmdline(DiagList *list, const char *text);
// Records at the top of the position stack, else without a position (kind 8 or 9).
const char *diag_add_assembling(DiagList *list, const char *text);
// Inserts an entry unless an equal one exists; counts errors and warnings.
void diag_insert(DiagList *list, const DiagEntry *entry);
// Reports a fatal message: prints what is recorded and the fatal line, then ends with 2.
[[noreturn]] void diag_fatal(DiagList *list, FILE *stream, int number, ...);

// ---- Other operations ----

// New list with tool name, message hook and line map.
DiagList *diag_create(StrBuf *tool, DiagnosticHookCallback hook, LineMap *map);
// Closes the stream (unless standard error), frees the entries and the list.
void diag_destroy(DiagList *list);
// number -1: all warnings off (on = 0) or on again (on = 1); else the switch of that warning.
void diag_set_warning(DiagList *list, int number, int on);
// Errors recorded.
int diag_error_count(const DiagList *list);
// Warnings recorded.
int diag_warning_count(const DiagList *list);
// Pushes a running line on the position stack.
void diag_push_line(DiagList *list, int line);
// Pops the position stack.
void diag_pop_line(DiagList *list);
// Running line on top of the position stack, or 0 when it is empty.
int diag_top_line(const DiagList *list);
// Names the error file; closes the current stream unless standard error.
void diag_set_error_file(DiagList *list, const char *name);
// The stream to print to (opens the error file on first use).
FILE *diag_stream(DiagList *list);
// Prints one entry on stream (null: diag_stream).
void diag_print(DiagList *list, FILE *stream, const DiagEntry *entry);
// Prints every entry in order, then the target's statistics line.
void diag_flush(DiagList *list, FILE *stream);
// Frees every entry.
void diag_clear(DiagList *list);
// Sets the statistics format (the target's statistics; null for none).
void diag_set_statistics(DiagList *list, const char *format);

// ---- For the listing ----

// First entry not removed at or after running line, or null.
const DiagEntry *diag_first_from_line(DiagList *list, int line);
// Next entry not removed after entry, or null.
const DiagEntry *diag_next_entry(DiagList *list, const DiagEntry *entry);
// 1 when an entry has exactly that running line.
int diag_has_line(DiagList *list, int line);
// Running line of the first entry (removed ones too) at or after line; INT_MAX when none.
int diag_line_from(DiagList *list, int line);
// Counts the entries added and the clears: while it stays, so do the entries' lines.
uint64_t diag_changes(const DiagList *list);

// Called before the process ends on a fatal message (set by the driver).
void diag_set_exit(void (*exit_fn)(int status));
// Forgets the run's state (part of asm_reset).
void asm_diagnostic_reset();
