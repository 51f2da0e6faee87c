// Locator messages: the numbered message table, the one printer (the linker's
// line form), per-number suppression of warnings, and the adapters through
// which the IEEE-695 library, the memory manager and the description engine
// report.
#pragma once

#include <cstdint>

struct EXPR_N;

// Positions in the locator's message table.
enum LocMessage : int {
  LOC_E200_ABSOLUTE_ADDRESS_OCCUPIED = 0,
  LOC_E201_NO_PHYSICAL_MEMORY = 1,
  LOC_E202_SECTION_WITH_MAU = 2,
  LOC_E203_ILLEGAL_OBJECT_ASSIGNMENT = 3,
  LOC_E204_CANNOT_DUPLICATE_SECTION = 4,
  LOC_E205_CANNOT_FIND_SECTION = 5,
  LOC_E206_SIZE_LIMIT_SECTION = 6,
  LOC_E207_CANNOT_OPEN = 7,
  LOC_E208_CANNOT_FIND_CLUSTER = 8,
  LOC_E210_UNRECOGNIZED_KEYWORD_LINE = 9,
  LOC_E211_CANNOT_FIND_BYTES = 10,
  LOC_E212_PAGE_SIZE_CANNOT = 11,
  LOC_E213_PHYSICAL_MEMORY_CANNOT = 12,
  LOC_E214_CANNOT_MAP_SECTION = 13,
  LOC_E215_AVAILABLE_SPACE_WITHIN = 14,
  LOC_E217_NO_ROOM_CLUSTER = 15,
  LOC_E218_MISSING_LINE = 16,
  LOC_E219_MISSING_LINE = 17,
  LOC_E220_SYMBOL_ALREADY_DEFINED = 18,
  LOC_E221_ILLEGAL_OBJECT_MULTI = 19,
  LOC_E223_NO_SOFTWARE_DESCRIPTION = 20,
  LOC_E224_MISSING_LENGTH_KEYWORD = 21,
  LOC_E225_MISSING_KEYWORD_SPACE = 22,
  LOC_E227_MISSING_START_KEYWORD = 23,
  LOC_E228_NO_TABLE_SECTION = 24,
  LOC_E230_CANNOT_LOCATE_SECTION = 25,
  LOC_E232_FOUND_FILE_NOT = 26,
  LOC_E233_ENVIRONMENT_VARIABLE_TOO = 27,
  LOC_E235_UNKNOWN_SECTION_SIZE = 28,
  LOC_E236_UNRECOVERABLE_SPECIFICATION_LINE = 29,
  LOC_E238_FOUND_UNRESOLVED_EXTERNAL = 30,
  LOC_E239_ABSOLUTE_ADDRESS_NOT = 31,
  LOC_E240_VIRTUAL_MEMORY_SPACE = 32,
  LOC_E241_OBJECT_DIFFERENT_PROCESSOR = 33,
  LOC_E242_TEXT = 34,
  LOC_E243_CANNOT_FIND_GLOBAL = 35,
  LOC_E244_MISSING_PART = 36,
  LOC_E245_ILLEGAL_VALUE_LINE = 37,
  LOC_E246_IDENTIFIER_CANNOT_BE = 38,
  LOC_E247_INCOMPLETE_TYPE_SPECIFICATION = 39,
  LOC_E249_CANNOT_DUPLICATE_ABSOLUTE = 40,
  LOC_E250_ADDRESS_CONFLICT_BETWEEN = 41,
  LOC_E251_CANNOT_FIND_BYTES = 42,
  LOC_E255_SECTION_DEFINED_MORE = 43,
  LOC_E258_CANNOT_ALLOCATE_RESERVED = 44,
  LOC_E261_USER_ASSERT = 45,
  LOC_E262_LABEL_DEFINED_MORE = 46,
  LOC_E264_TEXT = 47,
  LOC_E265_UNKNOWN_SECTION_ADDRESS = 48,
  LOC_E266_NOT_YET_SUPPORTED = 49,
  LOC_E267_ABSOLUTE_SECTION_ADDRESS = 50,
  LOC_E268_INCOMPATIBLE_MEMORY_TYPE = 51,
  LOC_F400_CANNOT_CREATE_FILE = 52,
  LOC_F401_CANNOT_OPEN = 53,
  LOC_F402_ILLEGAL_OBJECT_UNKNOWN = 54,
  LOC_F403_ILLEGAL_FILENAME_DETECTED = 55,
  LOC_F404_ILLEGAL_OBJECT_CORRUPTED = 56,
  LOC_F405_ILLEGAL_SECTION_INDEX = 57,
  LOC_F406_ILLEGAL_OBJECT_UNKNOWN = 58,
  LOC_F407_NO_DESCRIPTION_FILE = 59,
  LOC_F410_ONLY_ONE_DESCRIPTION = 60,
  LOC_F411_OUT_OF_MEMORY = 61,
  LOC_F412_ILLEGAL_OBJECT_OFFSET = 62,
  LOC_F413_ILLEGAL_OBJECT = 63,
  LOC_F415_ONLY_FILES_CAN = 64,
  LOC_F416_UNRECOVERABLE_ERROR_LINE = 65,
  LOC_F417_OVERLAYING_NOT_YET = 66,
  LOC_F418_NO_LAYOUT_FOUND = 67,
  LOC_F419_TEXT = 68,
  LOC_F421_ERROR_WRITING_FILE = 69,
  LOC_F422_INPUT_FILE_SAME = 70,
  LOC_V000_FILE_CURRENTLY_PROGRESS = 71,
  LOC_V001_OUTPUT_FORMAT = 72,
  LOC_V002_STARTING_PASS = 73,
  LOC_V003_ABORT = 74,
  LOC_V004_WARNING_LEVEL = 75,
  LOC_V005_REMOVING_FILE = 76,
  LOC_V006_FOUND_FILE_VIA = 77,
  LOC_V007_TEXT = 78,
  LOC_W100_MAXIMUM_BUFFER_SIZE = 79,
  LOC_W101_CANNOT_CREATE_MAP = 80,
  LOC_W102_ONLY_ONE_G = 81,
  LOC_W104_FOUND_NEGATIVE_LENGTH = 82,
  LOC_W105_ILLEGAL_PAGE_SIZE = 83,
  LOC_W107_INSERTED_KEYWORD_LINE = 84,
  LOC_W108_OBJECT_NAME_DIFFERS = 85,
  LOC_W110_REDEFINITION_SYSTEM_START = 86,
  LOC_W111_TWO_O_OPTIONS = 87,
  LOC_W112_COPY_TABLE_NOT = 88,
  LOC_W113_NO_FILES_FOUND = 89,
  LOC_W114_CANNOT_FIND_START = 90,
  LOC_W116_REDEFINITION_LINE = 91,
  LOC_W119_FILE_NOT_FOUND = 92,
  LOC_W120_UNRECOGNIZED_OPTION_LINE = 93,
  LOC_W121_IGNORED_ILLEGAL_SUB = 94,
  LOC_W122_ILLEGAL_OPTION_H = 95,
  LOC_W123_INSERTED_LINE = 96,
  LOC_W124_ATTRIBUTE_LINE_UNKNOWN = 97,
  LOC_W125_COPY_TABLE_NOT = 98,
  LOC_W126_TURNED_ON_ATTRIBUTE = 99,
  LOC_W127_LAYOUT_NOT_FOUND = 100,
  LOC_W130_PHYSICAL_BLOCK_ASSIGNED = 101,
  LOC_W136_REMOVED_LINE = 102,
  LOC_W137_CLUSTER_DECLARED_TWICE = 103,
  LOC_W138_ABSOLUTE_SECTION_NON = 104,
  LOC_W139_TEXT = 105,
  LOC_W140_FILE_NOT_FOUND = 106,
  LOC_W141_UNKNOWN_SPACE_OPTION = 107,
  LOC_W142_NO_ROOM_READ = 108,
  LOC_W143_SECTION_HAS_DIFFERENT = 109,
  LOC_W144_FILENAME_TOO_LONG = 110,
  LOC_W145_CONFLICTING_OUTPUT_OPTIONS = 111,
  LOC_W146_ADDRESS_WIDTH_OUTPUT = 112,
  LOC_W147_CONFLICT_BETWEEN_ABSOLUTE = 113,
  LOC_W148_CONFLICT_BETWEEN_SECTION = 114,
  LOC_MESSAGE_COUNT = 115,
};

struct MessageRecord;

// The table, indexed by LocMessage, ended by a row of kind 0.
const MessageRecord *loc_message_table();
// The position of the message of that kind and number, or -1.
int loc_message_find(int kind, int number);

// Prints message `index` with its arguments unless it is filtered out, and
// applies its consequences: E raises the state to 1, F to 2 and ends the run
// (except while the exit routine runs, which then goes on).
void loc_message(int index, ...);
// Switches the W message of that number off: 1, or 0 when there is none.
int loc_suppress_warning(int number);
// 0 when the warning at that table position was switched off.
int loc_warning_enabled(int index);
// True when message `index` would be printed at the current settings.
bool loc_message_shown(int index);

// The description engine's message callback: 0 V007, 1 W139, 2 E264, 3 F419,
// shown with the description file's name.
int loc_eel_message(unsigned kind, const char *file, const char *text);
// The expression evaluator's error callback: E242 naming the label and, with a
// current section, its address.
void loc_eval_error(const char *text);
// The section of the last SB record (0: none) and how to find the address of
// its output section; set by the object reader.
void loc_msg_set_section(int section, bool (*address)(int section, uint64_t *value));
// One line of the unresolved-externals list (E238 before the first of an input).
void loc_list_unresolved(const char *name);
// One line of the verbose file list (V000 before the first).
void loc_verbose_file(const char *name);
// The memory manager's error callback: F411 for code 1.
void loc_mmi_error(int code);
// The IEEE-695 library's out-of-memory callback (argument: the message position).
void loc_i3e_nomem(void *index);
// The indent width: program name + 7.
int loc_indent_width();
// Forgets the list headers (a new run in tests).
void loc_msg_reset();
