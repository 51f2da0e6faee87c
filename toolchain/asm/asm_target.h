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

// Names and spellings: what the target is called, how its files, keywords, numbers
// and default section are spelt, and the texts it prints.
struct TargetNames {
  const char *processor = nullptr;          // processor name written into the object header
  const char *tool_name = nullptr;          // tool name (usage, messages, predefined symbol value)
  const char *include_env = nullptr;        // environment variable with include directories
  const char *predefined_symbol = nullptr;  // name of the predefined symbol
  const char *stub_prefix = nullptr;        // prefix of jump/call stub symbols; default "__lc_"
  const char *generic_label_prefix = nullptr;  // generic expansions' labels; null: "_LG_"
  const char *const *source_exts = nullptr;  // source extensions, null-ended; default "asm", "src"
  const char *error_ext = nullptr;           // error-file extension; default "ers"
  const char *list_ext = nullptr;            // listing extension; default "lst"
  const char *map_ext = nullptr;             // locate-map extension; default "map"
  const char *object_ext = nullptr;          // object extension; default "obj"
  const char *const *kw_remove = nullptr;    // keyword names to remove, null-ended
  const char *const *kw_rename = nullptr;    // pairs {old, new} of keywords to rename, null-ended
  const KeywordEntry *kw_add = nullptr;    // keyword rows to add (registers, conditions, functions)
  int no_generic_directives = 0;           // set: the scanner gets no generic directive table
  const TargetSuffix *suffixes = nullptr;  // number suffixes
  char location_char = 0;                  // '*' or '$' for the current location
  const char *default_section = nullptr;   // default section name; default " P"
  const char *default_section_attrs = nullptr;  // its attribute letters; default "CINXY1"
  const char *option_summary = nullptr;         // option summary printed by -?
  const char *usage = nullptr;       // usage line with one "%s"; null gives the generic line
  const char *statistics = nullptr;  // statistics line format (errors, warnings)
  int debug_tool_number = 0;         // number written into the assembler's debug block
};

// Widths and units of addresses, data and instructions.
struct TargetWidths {
  char byte_order = 0;                    // 'L' least significant unit first
  int unit_bits = 0;                      // bits per address unit
  int unit_bytes = 0;                     // bytes per address unit
  int address_units = 0;                  // address width in address units
  int word_units = 0;                     // width of a word in address units
  int long_units = 0;                     // width of a long in address units
  int size_fn_word = 0;                   // when set, width of the first size function
  int size_fn_long = 0;                   // width of the second size function
  int header_unit_bits = 0;               // address-unit width for the object header when set
  int word_bits = 0;                      // width in bits of a word data element when set
  uint16_t relative_bits = 0;             // default width in bits of a relative value
  int inpage_size = 0;                    // default page size of same-page values and INPAGE
  int insn_units = 0;                     // default instruction length, length of one filler piece
  const unsigned char *filler = nullptr;  // filler of code gaps (insn_units units)
};

// Scanner options: how every new scanner reads the source.
struct TargetScanner {
  int reals = 0;                         // real literals admitted
  int backslash_escapes = 0;             // backslash escapes in strings
  int no_line_continuation = 0;          // set: no backslash line continuation
  const char *ident_start = nullptr;     // identifier start characters; null keeps the scanner's
  const char *ident_continue = nullptr;  // identifier continue characters
  int text_after_insn = 0;               // set: text after an instruction after blanks is accepted
};

// Listing layout.
struct TargetListing {
  const char *address_title = nullptr;  // title of the address column
  // Address formatter; null gives "%4.4lx".
  const char *(*format_address)(int32_t address) = nullptr;
  int code_column = 0;                   // width of the code column; 0 means 8
  int line_column = 0;                   // width of the line-number column; 0 means 4
  int flags = 0;                         // TARGET_LIST_... bits
  const char *comment_prefix = nullptr;  // comment prefix of listing lines; null gives ";"
  int no_nesting = 0;                    // set: $LIST ON/OFF do not nest
};

// Symbols, sections and checks.
struct TargetSymbols {
  int check_emit_kinds = 0;      // set: emitted expressions are checked for object kinds
  int default_scope_global = 0;  // default-scope bit of new symbols
  // What defining a label that was declared EXTERN gives.
  ExternLabelDefinition extern_label_definition = EXTERN_LABEL_SILENT;
};

// Hooks: where the target takes part in the generic engine (null: the generic behaviour).
struct TargetHooks {
  // A statement that begins with a target keyword (the rest of its line).
  int (*statement)(AsmContext *ctx, const char *label, const char *line) = nullptr;
  // Name test of SET, EQU and scope resolution.
  int (*symbol_name_test)(const char *name) = nullptr;
  // Nonzero when the option word takes the next word as its value.
  int (*option_takes_value)(const char *word) = nullptr;
  // A target option: the next position, or -1 when not taken.
  int (*option)(AsmContext *ctx, const char *word, const char *value, int pos,
                DiagList *diag) = nullptr;
  // A $-control of the target: 0 taken, -1 not.
  int (*control)(AsmContext *ctx, const char *name, const char *onoff,
                 const char *letters) = nullptr;
  // A section's target attributes.
  int (*section_attributes)(StrBuf *letters, PtrVec *names, PtrVec *values, int line,
                            DiagList *diag) = nullptr;
  // After a SECT directive, with the section index.
  void (*section_range)(int section) = nullptr;
  // A symbol's target attributes (EXTERN).
  int (*symbol_attributes)(SymbolRecord *sym, PtrVec *names, PtrVec *values, int line,
                           DiagList *diag) = nullptr;
  // $MODEL: 0 taken, -1 not.
  int (*model_control)(AsmContext *ctx, const char *text, int line) = nullptr;
  // A code address as the processor sees it.
  int32_t (*code_address)(int32_t address) = nullptr;
  // Wraps a side of a relative value in the code-offset function.
  void (*wrap_coff)(EXPR_N **expr) = nullptr;
  // The target's built-in functions: the operation's TARGET_FN_... answer.
  int (*function)(int op, int code, void *arg) = nullptr;
  void (*after_startup)(AsmContext *ctx) = nullptr;  // after the start-up, before the options
  void (*before_source)(AsmContext *ctx) = nullptr;  // before the source is read
  int (*parse)(AsmContext *ctx) = nullptr;           // replaces the statement loop when set
  void (*before_emit)(AsmContext *ctx) = nullptr;    // before the object or listing is written
  // After an instruction was matched, with the chosen encoding.
  void (*insn_matched)(AsmContext *ctx, const void *encoding) = nullptr;
  void (*line_end)(Scanner *scanner) = nullptr;  // by the scanner, at the end of each line read
  void (*pragma)(AsmContext *ctx, const char *text) = nullptr;  // text of a "#pragma" line
  // Offered each item before it is added to a section (an instruction whose code is
  // settled as it is matched comes as a code item whose payload points at the code).
  int (*item)(AsmContext *ctx, int section, int kind, void *payload) = nullptr;
  // Whether the item hook leaves every instruction item of the section as it is, whatever
  // its encodings, from now until another item comes (adds nothing, takes nothing): 1 yes.
  int (*item_quiet)(AsmContext *ctx, int section) = nullptr;
  void (*optimize_start)(AsmContext *ctx) = nullptr;  // start of the optimising pass
  // Asked before each step of a debug directive; 0 skips the step.
  int (*debug_step)(AsmContext *ctx, int step, void *arg) = nullptr;
  const char *(*message)(int letter, int number) = nullptr;  // message text of (letter, number)
};

// Instruction tables.
struct TargetInstructions {
  const struct MnemonicTable *mnemonics = nullptr;  // the mnemonic table of the matcher
  // Pipeline description: signed entry count first; null: no entries.
  const int32_t *pipeline = nullptr;
};

// The record: one group per concern; a target sets the fields it needs.
struct TargetDescription {
  TargetNames names;
  TargetWidths widths;
  TargetScanner scanner;
  TargetListing listing;
  TargetSymbols symbols;
  TargetHooks hooks;
  TargetInstructions instructions;
};
