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

// What a definition of a label that was declared EXTERN gives (extern_label_definition).
enum ExternLabelDefinition : int {
  EXTERN_LABEL_SILENT = 0,   // nothing: the label becomes an ordinary one
  EXTERN_LABEL_WARNING = 1,  // warning W_REDEFINITION_EXTERNAL_LABEL
  EXTERN_LABEL_ERROR = 2,    // error E_REDEFINITION_EXTERNAL_LABEL
};

// Bits of listing_flags.
enum : int {
  TARGET_LIST_CODE_GROUPS = 0x1,  // the code column is broken into groups
};

// Answers of the function hook, one small set per operation (EXPR_TFN_... in asm_expression.h).
enum TargetFunctionKind : int {  // EXPR_TFN_KIND: the kind of the function's result
  TARGET_FN_INTEGER = 3,
  TARGET_FN_STRING = 5,
};
enum TargetFunctionArguments : int {  // EXPR_TFN_ARGC: the number of arguments given
  TARGET_FN_ARGS_RIGHT = 0,
  TARGET_FN_ARGS_WRONG = 1,
};
enum TargetFunctionConvert : int {  // EXPR_TFN_CONVERT: rewriting into IEEE-695 operators
  TARGET_FN_CONVERTED = 1,          // the node now holds library operators
  TARGET_FN_NOT_CONVERTED = 2,      // the node stays as it is
};
enum TargetFunctionEvaluate : int {  // EXPR_TFN_EVALUATE: evaluation in place
  TARGET_FN_DONE = 0,                // the node now holds the value
  TARGET_FN_NOT_YET = 2,             // not yet possible (an operand is not known); asked again
};

// The record. Every field has a name; a target sets the ones it needs.
struct TargetDescription {
  // ---- Names and spellings ----
  const char *processor;              // processor name written into the object header
  const char *tool_name;              // tool name (usage, messages, predefined symbol value)
  const char *include_env;            // environment variable with include directories
  const char *predefined_symbol;      // name of the predefined symbol
  const char *stub_prefix;            // prefix of jump/call stub symbols; default "__lc_"
  const char *generic_label_prefix;   // local labels of generic expansions; null gives "_LG_"
  const char *const *source_exts;     // source extensions, null-ended; default "asm", "src"
  const char *error_ext;              // error-file extension; default "ers"
  const char *list_ext;               // listing extension; default "lst"
  const char *map_ext;                // locate-map extension; default "map"
  const char *object_ext;             // object extension; default "obj"
  const char *const *kw_remove;       // keyword names to remove, null-ended
  const char *const *kw_rename;       // pairs {old, new} of keywords to rename, null-ended
  const KeywordEntry *kw_add;         // keyword rows to add (registers, conditions, functions)
  int no_generic_directives;          // set: the scanner gets no generic directive table
  const TargetSuffix *suffixes;       // number suffixes
  char location_char;                 // '*' or '$' for the current location
  const char *default_section;        // default section name; default " P"
  const char *default_section_attrs;  // its attribute letters; default "CINXY1"
  const char *option_summary;         // option summary printed by -?
  const char *usage;                  // usage line with one "%s"; null gives the generic line
  const char *statistics;             // statistics line format (errors, warnings)
  int debug_tool_number;              // number written into the assembler's debug block
  // ---- Widths and units ----
  char byte_order;              // 'L' least significant unit first
  int unit_bits;                // bits per address unit
  int unit_bytes;               // bytes per address unit
  int address_units;            // address width in address units
  int word_units;               // width of a word in address units
  int long_units;               // width of a long in address units
  int size_fn_word;             // when set, width of the first size function
  int size_fn_long;             // width of the second size function
  int header_unit_bits;         // address-unit width for the object header when set
  int word_bits;                // width in bits of a word data element when set
  uint16_t relative_bits;       // default width in bits of a relative value
  int inpage_size;              // default page size of same-page values and INPAGE
  int insn_units;               // default instruction length, length of one filler piece
  const unsigned char *filler;  // filler of code gaps (insn_units units)
  // ---- Scanner options ----
  int scanner_reals;           // real literals admitted by every new scanner
  int scanner_target_flag;     // handed to every new scanner; its scanning rules do not consult it
  int backslash_escapes;       // backslash escapes in strings
  int no_line_continuation;    // set: no backslash line continuation
  const char *ident_start;     // identifier start characters; null keeps the scanner's
  const char *ident_continue;  // identifier continue characters
  int text_after_insn;         // set: text after an instruction after blanks is accepted
  // ---- Listing layout ----
  const char *address_title;                       // title of the address column
  const char *(*format_address)(int32_t address);  // address formatter; null gives "%4.4lx"
  int code_column;                                 // width of the listing's code column; 0 means 8
  int line_column;             // width of the listing's line-number column; 0 means 4
  int listing_flags;           // TARGET_LIST_... bits
  const char *comment_prefix;  // comment prefix of listing lines; null gives ";"
  int list_no_nesting;         // set: $LIST ON/OFF do not nest
  // ---- Symbols, sections and checks ----
  int check_emit_kinds;      // set: emitted expressions are checked for object kinds
  int default_scope_global;  // default-scope bit of new symbols
  ExternLabelDefinition extern_label_definition;  // a label defined after EXTERN
  // ---- Hooks (null: the generic behaviour) ----
  int (*statement)(AsmContext *ctx, const char *label, const char *line);  // statement hook
  int (*symbol_name_test)(const char *name);    // name test of SET, EQU and scope resolution
  int (*option_takes_value)(const char *word);  // nonzero when the word takes the next word
  int (*option)(AsmContext *ctx, const char *word, const char *value, int pos,
                DiagList *diag);  // a target option: next position, or -1 when not taken
  int (*control)(AsmContext *ctx, const char *name, const char *onoff,
                 const char *letters);  // a $-control of the target: 0 taken, -1 not
  int (*section_attributes)(StrBuf *letters, PtrVec *names, PtrVec *values, int line,
                            DiagList *diag);  // a section's target attributes
  void (*section_range)(int section);         // after a SECT directive, with the section index
  int (*symbol_attributes)(SymbolRecord *sym, PtrVec *names, PtrVec *values, int line,
                           DiagList *diag);  // a symbol's target attributes
  int (*model_control)(AsmContext *ctx, const char *text, int line);  // $MODEL hook
  int32_t (*code_address)(int32_t address);  // code address as the processor sees it
  void (*wrap_coff)(EXPR_N **expr);  // wraps a side of a relative value in the code-offset function
  int (*function)(int op, int code, void *arg);  // the target's built-in functions: the
                                                 // operation's TARGET_FN_... answer
  void (*after_startup)(AsmContext *ctx);        // after the start-up, before the options
  void (*before_source)(AsmContext *ctx);        // before the source is read
  int (*parse)(AsmContext *ctx);                 // replaces the statement loop when set
  void (*before_emit)(AsmContext *ctx);          // before the object or listing is written
  void (*insn_matched)(AsmContext *ctx, const void *encoding);  // after an instruction was matched
  void (*line_end)(Scanner *scanner);                           // scanner, end of each line read
  void (*pragma)(AsmContext *ctx, const char *text);            // text of a "#pragma" line
  int (*item)(AsmContext *ctx, int section, int kind, void *payload);  // item hook
  void (*optimize_start)(AsmContext *ctx);                  // start of the optimising pass
  void (*pipe_begin)(AsmContext *ctx);                      // pipeline pass
  void (*pipe_insn)(AsmContext *ctx, void *item);           // pipeline pass
  void (*pipe_label)(AsmContext *ctx, void *item);          // pipeline pass
  void (*pipe_end)(AsmContext *ctx);                        // pipeline pass
  int (*debug_step)(AsmContext *ctx, int step, void *arg);  // symbolic-debug hook; 0 skips
  const char *(*message)(int letter, int number);           // message hook
  // ---- Instruction tables ----
  const struct MnemonicTable
      *mnemonics;           // the instruction tables' mnemonic table (instruction matcher)
  const int32_t *pipeline;  // pipeline description: signed entry count first; null: no entries
};
