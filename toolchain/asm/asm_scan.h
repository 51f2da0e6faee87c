// Scanner of the assembler: owns the stack of open source files (the source
// and its INCLUDE files), reads and joins their lines, honours line markers,
// offers lines to the macro preprocessor, counts running lines, substitutes
// DEFINE symbols and cuts the text into tokens, kept in a ring of 20 so that
// the statement parser can look ahead and insert tokens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "asm_keyword.h"
#include "asm_number.h"

struct DiagList;
struct EXPR_N;
struct LineMap;
struct ListingWriter;
struct MacroState;
struct CppState;
struct PtrStack;
struct StrBuf;
struct Scanner;
struct TargetSuffix;

// ---- Token codes ----
enum : int {
  TK_INSERTED_EOL = 2,  // end of an inserted line (delivered as TK_EOF)
  TK_EOL = 10,          // end of line
  TK_WHITE_SPACE = 32,  // white space (named in messages only; blanks are skipped)
  TK_EOF = 256,         // end of file
  TK_FUNCTION = 257,    // built-in function (keyword kind 1)
  TK_IDENT = 262,       // identifier
  TK_REAL = 263,        // real number
  TK_LONGREAL = 264,    // long real number
  TK_INTEGER = 265,     // integral number
  TK_STRING = 266,      // string
  TK_NUMLABEL = 267,    // numeric label "nN"/"nP"
  TK_EQ = 268,          // ==
  TK_NE = 269,          // != and <>
  TK_GE = 270,          // >=
  TK_LE = 271,          // <=
  TK_SHL = 272,         // <<
  TK_SHR = 273,         // >>
  TK_OROR = 274,        // ||
  TK_ANDAND = 275,      // &&
  TK_INC = 276,         // ++
  TK_DEC = 277,         // --
  TK_ADD_ASSIGN = 278,  // +=
  TK_SUB_ASSIGN = 279,  // -=
  TK_MUL_ASSIGN = 280,  // *=
  TK_DIV_ASSIGN = 281,  // /=
  TK_OR_ASSIGN = 282,   // |=
  TK_XOR_ASSIGN = 283,  // ^=
  TK_AND_ASSIGN = 284,  // &=
  TK_SHL_ASSIGN = 285,  // <<=
  TK_SHR_ASSIGN = 286,  // >>=
  TK_GLOBAL = 287,
  TK_LOCAL = 288,
  TK_EXTERN = 289,
  TK_MSG = 291,
  TK_FAIL = 292,
  TK_WARN = 293,
  TK_RADIX = 294,
  TK_COMMENT = 295,
  TK_DEFSECT = 298,
  TK_AT = 299,
  TK_SECT = 300,
  TK_END = 302,
  TK_EQU = 303,
  TK_SET = 304,
  TK_SYMB = 306,
  TK_NAME = 308,
  TK_DW = 310,
  TK_DB = 311,
  TK_DS = 312,
  TK_ASCIZ = 314,
  TK_CTL_LIST = 323,
  TK_CTL_PAGE = 325,
  TK_CTL_PRCTL = 326,
  TK_CTL_STITLE = 327,
  TK_CTL_TITLE = 328,
  TK_CTL_WARNING = 329,
  TK_CTL_OPTIMIZE = 330,
  TK_CTL_OBJECT = 331,
  TK_CTL_MODEL = 332,
  TK_CTL_CASE = 333,
  TK_CTL_DEBUG = 334,
  TK_CTL_IDENT = 335,
  TK_IGNORED = 336,  // a bad character, or any token after END
  TK_CALLS = 337,
  TK_ALIGN = 338,
  TK_DEFINE = 339,
  TK_UNDEF = 340,
  TK_INCLUDE = 341,
  TK_MACRO = 342,
  TK_PMACRO = 343,
  TK_ENDM = 344,
  TK_EXITM = 345,
  TK_DUP = 346,
  TK_DUPA = 347,
  TK_DUPC = 348,
  TK_DUPF = 349,
  TK_MACRO_NAME = 350,  // a name the macro preprocessor knows as a macro
  TK_IF = 351,
  TK_ELIF = 352,
  TK_ELSE = 353,
  TK_ENDIF = 354,
  TK_DOLLAR_WORD = 357,  // $-word that is no known control
  TK_END_INCLUDE = 359,  // end of an INCLUDE file: the outer file resumes
  TK_DECLARED = 361,     // name declared as a keyword (kind 5)
  TK_REGISTER = 362,     // register or condition name of the target (kind 4)
};

// Number of token slots in the ring.
constexpr int SCAN_RING = 20;

// ---- Scanner flags ----
enum : uint32_t {
  SCAN_AFTER_END = 0x1,       // END seen: every later token but end of file is ignored
  SCAN_END_REPORTED = 0x2,    // warning 112 was given
  SCAN_CASE_SENSITIVE = 0x4,  // identifiers keep their case
  SCAN_ESCAPES = 0x8,         // backslash escapes in strings
  SCAN_LINE_START = 0x10,     // $-words are recognised
  SCAN_KEYWORDS = 0x20,       // directive keywords (kind 0) are recognised
  SCAN_CONTINUATION = 0x40,   // a backslash at the end of a line joins the next line
  SCAN_REALS = 0x80,          // real literals admitted
  SCAN_COMMENTS = 0x100,      // ";" starts a comment
  SCAN_LOGICAL = 0x200,       // "||" and "&&" are operators
  // Blank handling of text expressions: blanks are skipped, and line feeds count
  // as blanks, while SCAN_TEXT_BLANKS is set (every scanner starts with it). Only
  // the generic-instruction matcher makes blanks significant there, through
  // scanner_set_text_blanks; the text reader then toggles SCAN_NO_SKIP, so that
  // scan_token returns a blank as the token 32 that ends an expression.
  SCAN_NO_SKIP = 0x400,      // with SCAN_TEXT_BLANKS clear: blanks are not skipped
  SCAN_TEXT_BLANKS = 0x800,  // text expressions skip blanks and line feeds
};

// What the macro preprocessor's state tells the scanner without a call. The state keeps it
// current whenever its expansions, conditional groups, DEFINE symbols or macros change; the
// scanner then makes only the calls whose answer it does not know already. Nearly every line
// is read with no expansion in progress and no group skipped, and nearly every name names no
// DEFINE symbol nor macro.
struct ScanMacroGate {
  bool expanding = false;  // an expansion is in progress: lines come from it first
  bool skipping = false;   // conditional assembly skips lines: each new line goes to the filter
  bool defines = false;    // DEFINE symbols exist: names may be substituted
  // Shapes of the macro names ever defined: bit min(length, 31) of the entry of the name's
  // upper-case first character. A name whose shape is missing names no macro.
  uint32_t macro_shapes[256] = {};
};

// Operations of the macro preprocessor that the scanner calls; installed by
// whoever creates the macro state (all members may be null).
struct ScanMacroOperations {
  // Next line of a macro/DUP expansion into line; 1 when one came (counted_new:
  // 1 for a new running line), 0 when no expansion is in progress.
  int (*expansion_line)(MacroState *ms, std::string *line, int *counted_new);
  // Line filter of a newly read line; 0 drops the line (skipped or collected).
  int (*line_filter)(MacroState *ms, const char *line, const char *file, long line_no);
  // Value text of a DEFINE symbol, or null.
  const char *(*define_value)(MacroState *ms, const char *name);
  // DEFINE substitution of a raw text; 1 when anything was substituted.
  int (*substitute)(MacroState *ms, std::string *text);
  // The macro definition of a name, or null.
  void *(*find_macro)(MacroState *ms, const char *name);
  // A file was opened (name) or closed (null).
  void (*file_event)(MacroState *ms, const char *name);
  // Identifier character sets changed (texts may be null).
  void (*identifier_chars)(MacroState *ms, const char *start, const char *cont);
  // Number of DEFINE symbols; with none the scanner asks for no value or substitution.
  // Null: the scanner always asks.
  uint32_t (*define_count)(MacroState *ms);
  // False when no macro can have the name (a quick test); the scanner then does not look
  // it up. Null: the scanner always looks.
  bool (*may_be_macro)(MacroState *ms, std::string_view name);
  // The state's gate (see ScanMacroGate). Null: the scanner asks the other operations always.
  const ScanMacroGate *(*gate)(MacroState *ms);
};

// Operations of the C preprocessor that the scanner calls.
struct ScanPreprocessorOperations {
  // Next output line into line; 1 when one came, 0 at the end of the output.
  int (*next_line)(CppState *cs, std::string *line);
};

// Operations of the listing writer that the scanner calls.
struct ScanListingOperations {
  // A new running line with its text.
  void (*add_line)(ListingWriter *lw, long running, const char *text);
  // An inserted line under a running line.
  void (*add_subline)(ListingWriter *lw, long running, long sub, const char *text);
  // The current line was dropped by the macro preprocessor's filter.
  void (*mark_skipped)(ListingWriter *lw, long running);
  // The input ended.
  void (*input_ended)(ListingWriter *lw);
};

// One token.
struct Token {
  int code;                     // token code; TK_EOF in an empty slot
  const KeywordEntry *keyword;  // row of a keyword token
  EXPR_N *value;                // number and string node (owned)
  StrBuf *text;                 // identifiers, numeric labels, $-words (owned)
  void *macro;                  // macro definition of a macro-name token
  int column;                   // index in the line where it begins; -1 for none
  // An identifier that scanner_next reads from the line keeps only where it stands there
  // until the token is looked at (scanner_peek), or its line is about to change: most such
  // tokens are mnemonics, whose text nobody reads. Null when text is made (or none is due).
  const char *spelled = nullptr;
  uint32_t spelled_size = 0;   // its bytes
  bool spelled_upper = false;  // its text is made upper case (a case-insensitive scanner)
};

// The scanner's current line, NUL-terminated and ending in a line feed (or
// inserted-line marks): the line where the file's reader keeps it while it is
// as read, the scanner's own copy once something changes it.
struct ScanLine {
  const char *text = "\n";  // the line
  size_t length = 1;        // its bytes
  std::string own;          // the copy, when text is its data
  // The line holds no substitution or inserted-line mark and no line feed but its last byte
  // (known of lines as read; false once anything changes the line).
  bool plain = false;

  const char *c_str() const { return text; }
  size_t size() const { return length; }
  char operator[](size_t i) const { return text[i]; }
  std::string_view view() const { return {text, length}; }
  // Points the line at text (NUL-terminated, valid until the line changes); plain as above.
  void show(const char *t, size_t n, bool is_plain = false) {
    text = t;
    length = n;
    plain = is_plain;
  }
  // The copy, made from the line if it is not current; edited() must follow a change.
  std::string &edit() {
    if (text != own.data()) own.assign(text, length);
    return own;
  }
  // The line becomes the copy again after a change of it.
  void edited() {
    text = own.c_str();
    length = own.size();
    plain = false;
  }
  // The line becomes a copy of t.
  void assign(std::string_view t) {
    own.assign(t);
    edited();
  }
};

struct SourceReader;

// One open source file.
struct ScanFile {
  FILE *stream;               // the open file
  SourceReader *reader;       // its lines, read in blocks
  std::string name;           // the file's name
  long lines_read;            // lines read from this file
  std::string reported_name;  // file name used in positions (line markers change it)
  long line_offset;           // added to lines_read for the reported line
  std::string error_name;     // file name of an error-position pragma, empty when none
  long error_offset;          // the same for its line numbers
  unsigned long marks;        // line markers and pragmas taken (they change positions)
  // The line map after this file's last line was mapped by the map's newest entry (see
  // linemap_add): its change count, the marks, the line's running line and offset.
  bool mapped;
  uint32_t mapped_changes;
  unsigned long mapped_marks;
  long mapped_running;
  long mapped_delta;
};

// The scanner.
struct Scanner {
  int at_end;                         // 1 when no more input exists
  int substitute;                     // DEFINE substitution active at the scan position
  int no_substitute_line;             // no substitution in the rest of the line
  uint32_t flags;                     // SCAN_* bits
  bool ident_start[256];              // characters that may begin an identifier
  bool ident_continue[256];           // characters that may continue an identifier
  char joiner;                        // character between two identifier parts (0 = none)
  KeywordTables *keywords;            // case-insensitive keyword lookup
  bool keywords_lent;                 // keywords belong to the lender, not to the scanner
  LiteralClasses literals;            // numeric literal classes
  RadixRow radix_rows[33];            // the target's suffix table as radix rows
  char radix_text[32][2];             // suffix texts of those rows
  CppState *cpp;                      // C preprocessor state or null
  const ScanPreprocessorOperations *cpp_ops;          // its operations
  DiagList *diag;                     // diagnostics
  ListingWriter *listing;             // listing writer or null
  const ScanListingOperations *listing_ops;  // its operations
  LineMap *line_map;                  // line map or null
  ScanFile *file;                     // file being read, or null
  PtrStack *includes;                 // outer files' ScanFile records
  MacroState *macro;                  // macro state or null
  const ScanMacroOperations *macro_ops;      // its operations
  const ScanMacroGate *macro_gate;    // the macro state's gate, or null (ask always)
  ScanLine line;                      // current line's text
  size_t pos;                         // index of the next character to scan
  long running_line;                  // lines delivered so far
  long sub_line;                      // inserted lines under the current running line
  bool defer_names;                   // scanner_next is filling the current token (see Token)
  int last_token;                     // code of the last token scanned
  int lookahead;                      // tokens buffered beyond the current one
  int current;                        // index of the current token in the ring
  Token ring[SCAN_RING];              // the token ring
  int include_depth;                  // number of files open (1 for the source alone)
  int verbose;                        // print file statistics when closing files
  int listing_x;                      // listing option x (for the C preprocessor's counting)
};

// Deepest nesting of INCLUDE files (the source counts as 1).
constexpr int SCAN_MAX_INCLUDE_DEPTH = 64;

// ---- Creation and files ----

// New scanner over an open file (or none), null when memory runs out.
Scanner *scanner_create(FILE *file, const char *name, const KeywordEntry *directives,
                        const TargetSuffix *suffixes, int reals, CppState *cpp, MacroState *macro,
                        DiagList *diag, ListingWriter *listing, LineMap *map);
// Closes every open file, frees the line and tokens and the scanner (and its
// keyword table unless it was lent).
void scanner_destroy(Scanner *s);
// Gives the scanner a keyword table that stays the lender's (in place of its
// own, which is freed); the lender keeps it alive as long as the scanner.
void scanner_lend_keywords(Scanner *s, KeywordTables *kt);
// Installs the macro preprocessor's operations (and takes the gate of the scanner's macro
// state from them, when it has one).
void scanner_set_macro_ops(Scanner *s, const ScanMacroOperations *ops);
// Installs the C preprocessor's operations.
void scanner_set_cpp_ops(Scanner *s, const ScanPreprocessorOperations *ops);
// Installs the listing writer's operations.
void scanner_set_listing_ops(Scanner *s, const ScanListingOperations *ops);
// Makes stream the current file (the old one is pushed); -1 when nested too deep.
int scanner_open_file(Scanner *s, FILE *stream, const char *name);
// Closes the current file: 0 when an outer file resumes, -1 when none is left.
int scanner_close_file(Scanner *s);
// The current file's name, or null.
const char *scanner_file_name(const Scanner *s);
// Replaces the identifier character sets (null keeps a set).
void scanner_set_identifier_chars(Scanner *s, const char *start, const char *cont);
// Case-sensitive identifiers on or off.
void scanner_set_case(Scanner *s, int on);
// Directive keywords recognised on or off (once per statement: kept inline).
inline void scanner_set_keywords(Scanner *s, int on) {
  if (on)
    s->flags |= SCAN_KEYWORDS;
  else
    s->flags &= ~SCAN_KEYWORDS;
}
// Backslash escapes in strings on or off.
void scanner_set_escapes(Scanner *s, int on);
// Backslash line continuation on or off.
void scanner_set_continuation(Scanner *s, int on);
// Blanks significant in text expressions (1, for the generic-instruction matcher) or skipped (0).
void scanner_set_text_blanks(Scanner *s, int significant);
// Marks END as seen: later tokens are ignored.
void scanner_set_after_end(Scanner *s);
// Default radix of numbers.
int scanner_radix(const Scanner *s);
// Sets the default radix (normalised); returns the argument.
int scanner_set_radix(Scanner *s, int radix);

// ---- Tokens ----

// A number node of an integer literal's eight big-endian bytes, of the least length that
// holds them: the value the scanner gives an integer token.
EXPR_N *scanner_integer_node(const uint8_t bytes[8]);

// Code of the next token, which becomes the current one.
int scanner_next(Scanner *s);
// The token k places ahead of the current one (0 = current); null for k >= 20.
Token *scanner_peek(Scanner *s, int k);
// Its code, -1 when none.
int scanner_peek_code(Scanner *s, int k);
// The code of the token after the current one, told without scanning it where scanning
// it would change nothing but the scanner's last token code: a name that is no directive
// keyword nor macro, a character that begins no operator, number, string or comment, or the
// end of the line, while no DEFINE symbol exists. The scanner is then left as if the token
// had been scanned but not kept: the last token code is set (a line end noted), the scan
// position and the lookahead stay, so that the next read scans the token again (to the same
// code) unless the caller skips the line. -1 (and nothing changed) otherwise.
int scanner_glance_code(Scanner *s);
// Reads the rest of the line at once where it is a list of integers, as its tokens would give
// them: each integer literal that scan_number reads as a plain integer (digits, or digits and a
// radix suffix) and no numeric label, a comma between each two, then the line's end or a
// comment. Each value goes to take (taken over) in order; the scanner is left before the line's
// end or comment, with the last token code the integer's, so that the next read gives the end of
// the line as it would have. Only with no token buffered beyond the current one and nothing that
// could make scanning differ (substitution markers, a comma keyword, text after END). False,
// with nothing read nor changed, for any other rest of line.
bool scanner_read_number_list(Scanner *s, void (*take)(void *context, EXPR_N *value),
                              void *context);
// Places a made-up token in front of the current one; 0, or -1 when the ring is full.
int scanner_insert_token(Scanner *s, int code);
// Frees the buffered tokens; lookahead 0.
void scanner_drop_lookahead(Scanner *s);
// Scans one token (from text when given, else from the line); characters taken.
int scan_token(Scanner *s, Token *t, const char *text);
// A free-standing empty token.
Token *token_new();
// Frees a free-standing token.
void token_free(Token *t);
// Frees the token's value and text; code TK_EOF.
void token_clear(Token *t);

// ---- Lines ----

// Reads, joins and counts one line of the current file (for_cpp: a read for the
// C preprocessor); false at the end of the file (out is then a lone newline).
bool scanner_read_file_line(Scanner *s, std::string *out, int for_cpp);
// Reads the next line (expansion, C preprocessor or file) into the line, unscanned;
// false at the end of the input. The MACRO and DUP handlers collect bodies with it.
bool scanner_read_next_line(Scanner *s);
// Reported position of the current line (empty name and 0 without a file).
void scanner_position(const Scanner *s, const char **file, long *line, long *running);
// The current line's text after scanner_substitute_rest.
const char *scanner_line_text(Scanner *s, int substitute);
// The line's text from the token after the current one (or the scan position).
const char *scanner_rest_text(Scanner *s, int substitute);
// The current line's text after scanner_substitute_rest, up to its first NUL byte (a line as
// read holds none before its end, so its length is known without a search).
std::string_view scanner_line_view(Scanner *s, int substitute);
// True when the current line is where the file's reader keeps it (no copy of the scanner's):
// its text stays in place, unchanged, until the scanner reads the next line.
inline bool scanner_line_in_place(const Scanner *s) {
  return s->file && s->line.text != s->line.own.data() && !s->cpp;
}
// DEFINE substitution of the rest of the line; removes substitution markers.
void scanner_substitute_rest(Scanner *s, int substitute);
// Moves to the line's newline (the next token is the end of line); drops the lookahead.
void scanner_skip_line(Scanner *s);
// The line becomes text; position 0, no lookahead, no substitution for the line.
void scanner_replace_line(Scanner *s, const char *text);
// The line becomes text and three bytes 2 (an inserted sub-line).
void scanner_insert_line(Scanner *s, const char *text);
// Counts text as an inserted sub-line of the current line and lists it, as
// scanner_insert_line does, without making it the line (its statement is read elsewhere).
void scanner_count_inserted_line(Scanner *s, const char *text);
// Whether the statement parser would read text, inserted as a line, as an instruction with
// no message from the scanner: its first word no macro name nor keyword, the token after it
// no directive keyword and none that the scanner reports.
bool scanner_reads_instruction(const Scanner *s, const char *text);
// The parts of scanner_reads_instruction that depend on more than the words: blanks are
// skipped and no macro has the name of the first word (a statement's first word).
bool scanner_takes_word(const Scanner *s, const char *word);
// The part of scanner_reads_instruction after the first word: the token at text (blanks
// first skipped) is no directive keyword and none that the scanner reports.
bool scanner_reads_after_word(const Scanner *s, const char *text);
// Name of a token for messages.
const char *token_describe(const Scanner *s, const Token *t);
// Name of a token code for messages.
const char *token_kind_name(int code);
// Length of the identifier at the start of text (0 when none).
int identifier_length(const Scanner *s, const char *text);
// True for a lead byte of a two-byte Shift-JIS character.
bool is_kanji_lead(unsigned char c);
// Number literal at the start of text into the token; characters taken (0: none).
int scan_number(Scanner *s, const char *text, Token *t);
// Forgets the run's state (part of asm_reset).
void asm_scan_reset();
