// Linker messages: the numbered message table, the one printer with its line
// form (shared with the locator, which prints its own table the same way), the
// exit state it keeps, and the listings built on it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

struct EXPR_N;
struct MUFOM;
struct InputEntry;

// One row of a message table; a row of kind 0 ends a table.
struct MessageRecord {
  int kind;          // 'E', 'F', 'V' or 'W'
  int number;        // printed with three digits
  int level;         // W: warning level from which shown; V: verbosity; else 0
  const char *text;  // printf format
};

// Indexes of the linker's message table.
enum LinkMessage : int {
  LD_E200_ASSIGN_NONEXISTENT = 0,
  LD_E201_BAD_MAGIC = 1,
  LD_E202_SECTION_ATTRIBUTES = 2,
  LD_E203_CANNOT_OPEN = 3,
  LD_E204_ILLEGAL_ADDRESS_REFERENCE = 4,
  LD_E205_ALREADY_DEFINED = 5,
  LD_E206_MULTI_ASSIGNMENT = 6,
  LD_E207_OTHER_PROCESSOR = 7,
  LD_E208_UNRESOLVED = 8,
  LD_E209_OBJECT_FORMAT = 9,
  LD_E210_LIBRARY_FORMAT = 10,
  LD_E211_POOL_BUILT = 11,
  LD_E212_DUPLICATE_ABSOLUTE = 12,
  LD_E213_SECTION_SIZE = 13,
  LD_E214_MISSING_ADDRESS = 14,
  LD_E215_SECTION_ADDRESS = 15,
  LD_E216_AMODE_SYMBOL = 16,
  LD_E217_AMODE_FILE = 17,
  LD_E218_ADDRESS_FORMAT = 18,
  LD_E219_NOT_SUPPORTED = 19,
  LD_E220_PAGE_OVERFLOW = 20,
  LD_E221_TEXT = 21,
  LD_E222_ADDRESS_UNDEFINED = 22,
  LD_E223_EMPTY_NAME = 23,
  LD_E224_RECURSIVE = 24,
  LD_F400_CANNOT_CREATE = 25,
  LD_F401_UNKNOWN_COMMAND = 26,
  LD_F402_CORRUPTED_NUMBER = 27,
  LD_F403_SECTION_INDEX = 28,
  LD_F404_UNKNOWN_VALUE = 29,
  LD_F405_INTERNAL = 30,
  LD_F407_MISSING_SIZE = 32,
  LD_F408_OUT_OF_MEMORY = 33,
  LD_F409_ILLEGAL_OBJECT_AT = 34,
  LD_F410_ILLEGAL_OBJECT = 35,
  LD_F413_ONLY_PROCESSOR = 36,
  LD_F414_SAME_AS_OUTPUT = 37,
  LD_F416_ONE_DESCRIPTION = 39,
  LD_V000_ABORT = 40,
  LD_V001_EXTRACTING = 41,
  LD_V002_IN_PROGRESS = 42,
  LD_V003_PASS = 43,
  LD_V004_RESCANNING = 44,
  LD_V005_REMOVING = 45,
  LD_V006_OBJECT_FORMAT = 46,
  LD_V007_LIBRARY_FORMAT = 47,
  LD_V008_ENVIRONMENT_READ = 48,
  LD_W100_CANNOT_CREATE_MAP = 49,
  LD_W101_ILLEGAL_FILENAME = 50,
  LD_W102_INCOMPLETE_TYPE = 51,
  LD_W103_NAME_DIFFERS = 52,
  LD_W104_OUTPUT_OVERWRITTEN = 53,
  LD_W105_NO_OBJECTS = 54,
  LD_W106_NO_SEARCH_PATH = 55,
  LD_W108_ILLEGAL_OPTION = 56,
  LD_W109_TYPE_INCOMPLETE = 57,
  LD_W110_COMPATIBLE_TYPES = 58,
  LD_W111_SIGNEDNESS = 59,
  LD_W112_TYPE_CONFLICT = 60,
  LD_W113_TOC_OUT_OF_DATE = 61,
  LD_W114_NO_TOC = 62,
  LD_W115_UCODE = 63,
  LD_W116_THRESHOLD = 64,
  LD_W117_NO_TYPE = 65,
  LD_W118_AMODE_FILE = 66,
  LD_W119_ENVIRONMENT_MESSAGE = 67,
  LD_W120_NO_DESCRIPTION = 68,
  LD_W121_UNRESOLVED_ZERO = 69,
  // This build's own: a shared-pool section whose bytes were not all read.
  LD_W122_SHARED_INCOMPLETE = 70,
};

// The linker's table, indexed by LinkMessage, ended by a row of kind 0.
const MessageRecord *ld_message_table();

// The line form shared with the locator: "%s %c%03d (%d): " or, with a file
// part, "%s %c%03d (%d) %s: ", then the text.
std::string ld_message_prefix(const char *program, const MessageRecord &row, const char *file);
// The whole line: the prefix, then the row's text with its arguments.
std::string ld_message_line(const char *program, const MessageRecord &row, const char *file,
                            va_list args);
// Prints one message line on the stream: padded to 74 columns, or wrapped once
// at the last blank at or before position 74 that lies past the indent width.
void ld_print_line(FILE *stream, const std::string &line, int indent);

// Prints message `index` of the linker's table with its arguments, unless it is
// filtered out; an F message ends the run through the exit routine.
void ld_message(int index, ...);
// True when message `index` would be shown at the current settings.
bool ld_message_shown(int index);

// Installs the routine that ends the run (the exit routine); called after F.
void ld_msg_set_exit(void (*exit_fn)());
// The reader's context for evaluation errors: the section of the last SB record
// and the read position of the input stream.
void ld_msg_set_section(int section);
void ld_msg_set_position_source(long (*position)());

// Evaluation-error callback of the IEEE-695 library: E221.
void ld_eval_error(const char *text);
// The first I or X variable of an expression tree, depth first.
MUFOM *ld_first_label(const EXPR_N *node);
// An evaluation error's text: "<text> to label <name>" ("??" without a label).
std::string ld_label_text(const char *text, const MUFOM *label);
// One line of the list of unresolved externals (E208 before the first).
void ld_list_unresolved(const char *name, const InputEntry *entry, int width);
// Verbose lines of opened files and of extracted members.
void ld_list_in_progress(const char *file);
void ld_list_extracted(const char *name);
// The indent width (program name + 7), fixed at the first printed message.
int ld_indent_width();
// Forgets the run's state (part of ld_reset).
void ld_msg_reset();
