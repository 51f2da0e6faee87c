// Target description record: the one static record through which the generic
// assembler engine learns everything about a processor (names, widths, tables,
// listing layout and hooks). The program's main fills it and hands it to
// asm_main; a null or zero field means that the target gives nothing there.
#pragma once

#include <cstdint>

struct AsmContext;
struct DiagList;
struct StrBuf;
struct PtrVec;
struct EXPR_N;
struct Scanner;
struct SymbolRecord;
struct KeywordEntry;

// One number suffix of the target: suffix letter and radix (table ends with letter 0).
struct TargetSuffix {
  char letter;  // suffix character
  int radix;    // 2, 8, 10 or 16
};

// The record, in field order (the field number is given with each field).
struct TargetDescription {
  const char *processor;              // 0: processor name written into the object header
  const char *tool_name;              // 1: tool name (usage, messages, predefined symbol value)
  const char *include_env;            // 2: environment variable with include directories
  const char *predefined_symbol;      // 3: name of the predefined symbol
  const char *stub_prefix;            // 4: prefix of jump/call stub symbols; default "__lc_"
  const char *generic_label_prefix;   // 5: local labels of generic expansions; null gives "_LG_"
  const char *const *source_exts;     // 6: source extensions, null-ended; default "asm", "src"
  const char *error_ext;              // 7: error-file extension; default "ers"
  const char *list_ext;               // 8: listing extension; default "lst"
  const char *map_ext;                // 9: locate-map extension; default "map"
  const char *object_ext;             // 10: object extension; default "obj"
  const char *const *kw_remove;       // 11: keyword names to remove, null-ended
  const char *const *kw_rename;       // 12: pairs {old, new} of keywords to rename, null-ended
  const KeywordEntry *kw_add;         // 13: keyword rows to add (registers, conditions, functions)
  int no_generic_directives;          // 14: set: the scanner gets no generic directive table
  int (*statement)(AsmContext *ctx, const char *label, const char *line);  // 15: statement hook
  int (*symbol_name_test)(const char *name);  // 16: name test of SET, EQU and scope resolution
  int check_emit_kinds;               // 17: set: emitted expressions are checked for object kinds
  int abs_section_no_base;            // 18: read by SECT for an absolute section
  const char *option_summary;         // 19: option summary printed by -?
  const char *usage;                  // 20: usage line with one "%s"; null gives the generic line
  int (*option_takes_value)(const char *word);  // 21: nonzero when the word takes the next word
  int (*option)(AsmContext *ctx, const char *word, const char *value, int pos, DiagList *diag);  // 22
  int (*control)(AsmContext *ctx, const char *name, const char *onoff, const char *letters);    // 23
  intptr_t unused24;                  // 24: not read
  int (*section_attributes)(StrBuf *letters, PtrVec *names, PtrVec *values, int line, DiagList *diag);  // 25
  void (*section_range)(int section);  // 26: after a SECT directive, with the section index
  int (*symbol_attributes)(SymbolRecord *sym, PtrVec *names, PtrVec *values, int line, DiagList *diag);  // 27
  int (*model_control)(AsmContext *ctx, const char *text, int line);  // 28: $MODEL hook
  char byte_order;                    // 29: 'L' least significant unit first
  int unit_bits;                      // 30: bits per address unit
  int unit_bytes;                     // 31: bytes per address unit
  int address_units;                  // 32: address width in address units
  int word_units;                     // 33: width of a word in address units
  int long_units;                     // 34: width of a long in address units
  int size_fn_word;                   // 35: when set, width of the first size function
  int size_fn_long;                   // 36: width of the second size function
  int header_unit_bits;               // 37: address-unit width for the object header when set
  int word_bits;                      // 38: width in bits of a word data element when set
  int long_bits;                      // 39: width in bits of a long data element when set
  uint16_t relative_bits;             // 40: default width in bits of a relative value
  int inpage_size;                    // 41: default page size of same-page values and INPAGE
  int insn_units;                     // 42: default instruction length, length of one filler piece
  const unsigned char *filler;        // 43: filler of code gaps (field 42 units)
  const char *default_section;        // 44: default section name; default " P"
  const char *default_section_attrs;  // 45: its attribute letters; default "CINXY1"
  const TargetSuffix *suffixes;       // 46: number suffixes
  int scanner_option1;                // 47: scanner option handed to every new scanner
  int scanner_option2;                // 48: scanner option handed to every new scanner
  int backslash_escapes;              // 49: backslash escapes in strings
  int no_line_continuation;           // 50: set: no backslash line continuation
  const char *ident_start;            // 51: identifier start characters; null keeps the scanner's
  const char *ident_continue;         // 52: identifier continue characters
  unsigned char unused53;             // 53: not read
  int text_after_insn;                // 54: set: text after an instruction after blanks is accepted
  const char *address_title;          // 55: title of the address column
  const char *(*format_address)(int32_t address);  // 56: address formatter; null gives "%4.4lx"
  int code_column;                    // 57: width of the listing's code column; 0 means 8
  int line_column;                    // 58: width of the listing's line-number column; 0 means 4
  int listing_flags;                  // 59: bit 0: break the code column into groups
  const char *comment_prefix;         // 60: comment prefix of listing lines; null gives ";"
  int list_no_nesting;                // 61: set: $LIST ON/OFF do not nest
  int default_scope_global;           // 62: default-scope bit of new symbols
  intptr_t unused63;                  // 63: not read
  int32_t (*code_address)(int32_t address);  // 64: code address as the processor sees it
  void (*wrap_coff)(EXPR_N **expr);   // 65: wraps a side of a relative value in the code-offset function
  int (*function)(int op, int code, void *arg);  // 66: the target's built-in functions
  void (*after_startup)(AsmContext *ctx);  // 67: after the start-up, before the options
  void (*before_source)(AsmContext *ctx);  // 68: before the source is read
  int (*parse)(AsmContext *ctx);           // 69: replaces the statement loop when set
  void (*before_emit)(AsmContext *ctx);    // 70: before the object or listing is written
  void (*insn_matched)(AsmContext *ctx, const void *encoding);  // 71: after an instruction was matched
  void (*line_end)(Scanner *scanner);      // 72: scanner, end of each line read
  void (*pragma)(AsmContext *ctx, const char *text);  // 73: text of a "#pragma" line
  int (*item)(AsmContext *ctx, int section, int kind, void *payload);  // 74: item hook
  void (*optimize_start)(AsmContext *ctx); // 75: start of the optimising pass
  void (*pipe_begin)(AsmContext *ctx);     // 76: pipeline pass
  void (*pipe_insn)(AsmContext *ctx, void *item);  // 77: pipeline pass
  void (*pipe_label)(AsmContext *ctx, void *item); // 78: pipeline pass
  void (*pipe_end)(AsmContext *ctx);       // 79: pipeline pass
  int (*debug_step)(AsmContext *ctx, int step, void *arg);  // 80: symbolic-debug hook; 0 skips
  const char *(*message)(int letter, int number);  // 81: message hook
  char location_char;                 // 82: '*' or '$' for the current location
  const char *statistics;             // 83: statistics line format (errors, warnings)
  int debug_tool_number;              // 84: number written into the assembler's debug block
  int extern_label_definition;        // 85: 1 warning 155, 2 error 332
  const struct MnemonicTable *mnemonics;  // the instruction tables' mnemonic table (instruction matcher)
  const int32_t *pipeline;            // pipeline description: signed entry count first; null: no entries
};
