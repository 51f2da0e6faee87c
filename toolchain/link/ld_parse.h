// Object reader: the grammar of an IEEE-695 module in the toolchain's dialect,
// read by recursive descent over the tokenizer's tokens. Each record is handed,
// with its values, to the reader's action routine; values the action does not
// take are released by the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EXPR_N;

// Parts of a module, in their fixed order.
enum ObjectPart : int {
  PART_HEADER = 1,
  PART_ENVIRONMENT = 2,
  PART_SECTIONS = 3,
  PART_EXTERNALS = 4,
  PART_DEBUG = 5,
  PART_DATA = 6,
  PART_TRAILER = 7,
};

enum ObjectRecordKind : int {
  REC_PART,          // a part begins: part
  REC_MB,            // name (processor), name2 (module)
  REC_AD,            // numbers: bits per MAU, MAUs per address; letter 'L', 'M' or 0
  REC_AS,            // letter, index (index_empty), value
  REC_CALLGRAPH_AS,  // letter, index, value (a call expression)
  REC_NN,            // index, name
  REC_AT,            // letter, index (index_empty), attribute (number or empty), fields
  REC_CO,            // index, name
  REC_DT,            // numbers (0..6)
  REC_ST,            // index, attributes, name
  REC_MAU,           // index, numbers: bits (number_empty when not given)
  REC_SA,            // index, fields (the number list)
  REC_NI,            // index, name
  REC_NX,            // index, name
  REC_WX,            // index, numbers: default when given
  REC_LX,            // index, name
  REC_BLOCK_BEGIN,   // block_type, numbers (first number; BB10: also the tool number;
                     // BB11: its two numbers), name, name2 (BB10), fields
  REC_BLOCK_END,     // block_type, value (BB4/BB6/BB11 end expression), value2 (BB11 start)
  REC_TY,            // index, bytes (the body in shortest number form)
  REC_SB,            // index (index_empty)
  REC_LD,            // bytes
  REC_IR,            // letter, value, numbers: width when given
  REC_LR,            // lr_items
  REC_RE,            // value
  REC_CS,            // numbers: the checksum (none for CS2)
  REC_ME,
};

// One item of an LR record.
struct LrItem {
  enum Kind { RAW, VARIABLE, BRACKET, BRACE, PAREN } kind;
  std::string bytes;  // RAW: the bytes
  int letter = 0;     // VARIABLE: letter and number
  uint64_t number = 0;
  EXPR_N *value = nullptr;  // BRACKET, BRACE, PAREN
  EXPR_N *width = nullptr;  // PAREN with a second expression
};

// A record as read, with its values; an action takes a tree by setting its
// pointer to nullptr.
struct ObjectRecord {
  ObjectRecordKind kind = REC_ME;
  int part = 0;
  int block_type = 0;
  int letter = 0;
  uint64_t index = 0;
  bool index_empty = false;
  std::vector<uint64_t> numbers;
  bool number_empty = false;
  bool has_name = false, has_name2 = false;
  std::string name, name2;
  std::string attributes;  // ST: letter bytes, Y followed by its decimal number
  EXPR_N *attribute = nullptr;
  EXPR_N *value = nullptr;
  EXPR_N *value2 = nullptr;
  EXPR_N *fields = nullptr;  // chain of pair nodes in reading order
  std::string bytes;
  std::vector<LrItem> lr_items;
};

// The action routine: called for every record in reading order.
using ObjectAction = void (*)(ObjectRecord &record);

// Bounds of what the reader builds from a file.
constexpr int kObjectMaxExpressionDepth = 1000;
constexpr int kObjectMaxNesting = 500;
// Module variable indexes lie below this; section indexes between 1 and 0x7FFF.
constexpr uint64_t kObjectVariableLimit = 0x80000;
constexpr uint64_t kObjectSectionLimit = 0x8000;

// The locator reads its linked modules with this grammar; these hooks carry
// where it differs from the linker's (every field left empty keeps the
// linker's way).
struct ReaderVariant {
  // A linked module: G stands without an index in expressions, field lists and
  // AT records; sequences hold no brackets and LR records no braces; SB takes
  // a number, SA any count of numbers or EMPTY, an IR width any expression
  // that yields a number; LX records follow their NX; the section part is
  // always there and NN records in the environment are names only; the
  // trailer reads on to the end of the input and takes AS records; a module
  // may begin at its data part; the letters of AS records differ.
  bool linked = false;
  // The call graph of an overlay, read in a linked module (the locator's F417).
  void (*overlay)() = nullptr;
  // False stops the parse, with success, after the type block of the debug part.
  bool (*read_debug)() = nullptr;
  // Called at the data part with the offset of its first record.
  void (*data_begins)(long offset) = nullptr;
};

// Parses one module from the stream position set by ld_token_begin; returns 0
// after its ME record (nothing beyond it is read) or at the end of the input
// after a complete module. Errors end the run (F401, F402, F404, F408, F409).
// The variant holds for this module only (nullptr: the linker's).
int ld_parse_object(ObjectAction action, const ReaderVariant *variant = nullptr);
// The parser's error routine: F409 at the read position.
[[noreturn]] void ld_syntax_error(const char *text);
// Releases the values a record still holds.
void ld_record_release(ObjectRecord &record);
// A chain of pair nodes holding the items in order (one item: the item itself).
EXPR_N *ld_make_list(const std::vector<EXPR_N *> &items);
// Forgets the run's state (part of ld_reset).
void ld_parse_reset();
