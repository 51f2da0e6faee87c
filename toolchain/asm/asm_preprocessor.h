// C-style preprocessor (option -mc): reads the physical lines of the source
// and its include files through the scanner, removes comments, runs the "#"
// directive lines (#include, #if and its relatives, #line, #error, #pragma,
// #define, #undef, #redef, #eval, #for), drops skipped conditional text,
// expands object-like and function-like macros and hands the scanner one
// output line at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AsmContext;
struct DiagList;
struct HashTable;
struct Scanner;
struct ScanPreprocessorOperations;

// Blank marker: written as a blank; white-space tests treat it as one.
constexpr char CPP_BLANK = '\x03';
// Written after a name that must never be expanded.
constexpr char CPP_NOEXPAND = '\x04';
// Deepest nesting of #include files (the source counts as 1).
constexpr int CPP_MAX_INCLUDE_DEPTH = 64;

// Kinds of macros of the C preprocessor.
enum CppMacroKind : int {
  CPP_MACRO_DEFINED = 0,    // #define, #redef, #eval and -D
  CPP_MACRO_TEMPORARY = 1,  // the temporary macros of #for (never removed by #undef)
};

// One macro of the C preprocessor.
struct CppMacro {
  std::string name;    // macro name
  bool has_params;     // false for an object-like macro
  std::string params;  // "a,b)": names separated by commas, the last followed by ")"
  std::string value;   // replacement text without leading and trailing white space
  CppMacroKind kind;   // how it was defined
  int disabled;        // 1 while its own replacement is being rescanned
};

// One text pushed onto the input.
struct CppInput {
  std::string text;  // the text (a copy)
  size_t pos;        // index of the next character
  CppMacro *macro;   // macro whose replacement this is (enabled again when used up), or null
  int is_body;       // 1: yields 0 at its end instead of being popped (a text read on its own)
};

// The C preprocessor's state.
struct CppState {
  AsmContext *context;          // target hooks and options
  HashTable *macros;            // CppMacro, 511 buckets, by name
  std::vector<CppInput> input;  // pushed texts (innermost last) above the source line
  std::string line;             // the current source line (the bottom of the input)
  size_t line_pos;              // next character of the source line
  int current;                  // the current character (0 at the end of all input)
  int in_comment;               // a comment or an include name is being read: "/" starts no comment
  int in_quote;                 // quoted text is being copied: no comment is recognised
  int keep_markers;             // collected text keeps its markers (texts read again later)
  long macro_pops;              // macro replacements used up so far
  int for_counter;              // #for directives executed so far
  int source_done;              // the source has ended
  Scanner *scanner;             // the main scanner
  DiagList *diag;               // diagnostics
  int depth;                    // nesting depth of open #if groups
  std::vector<int> group_states;  // by depth: the GroupState of each open #if group
};

// ---- Input and output (asm_preprocessor.cpp) ----

// New state with an empty macro table, no input and depth 0.
CppState *cpp_create(AsmContext *context, int word, DiagList *diag);
// Frees the state with its macros.
void cpp_destroy(CppState *cs);
// The main scanner that source lines are read from.
void cpp_set_scanner(CppState *cs, Scanner *s);
// The scanner operations of the C preprocessor.
const ScanPreprocessorOperations *cpp_scanner_ops();
// The next output line (ending with a line feed) into line; false at the end of the input.
bool cpp_next_line(CppState *cs, std::string *line);
// The next input character (also stored as current); 0 at the end.
int cpp_getc(CppState *cs);
// The next input character without taking it (no comment handling); 0 at the end.
int cpp_peekc(CppState *cs);
// Pushes a text onto the input (macro: its replacement, enabled again when used up).
void cpp_push_text(CppState *cs, const std::string &text, CppMacro *macro, int is_body);
// Runs a directive block; the "#" has been read.
void cpp_directive_block(CppState *cs);

// ---- Macros (asm_preprocessor_macros.cpp) ----

// Warning 143 when anything but white space stands in text from pos on.
void cpp_check_trailing(CppState *cs, const std::string &text, size_t pos);
// Records a message at the parser's current line.
void cpp_report(CppState *cs, const char *text);
