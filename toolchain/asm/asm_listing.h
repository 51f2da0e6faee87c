// Listing writer: records every source line with its marks while the source
// is read (one line record each in a temporary record file, a table of
// ListingLine entries pointing at them), and, during emission, the page
// formatter that reads the records back in line order, adds the addresses,
// code bytes and cycle counts that emission hands it, and writes the list
// file page by page with the messages of each line below it.
// Every operation does nothing for a null writer. The page formatter's
// entry points are declared in asm_listing_page.h.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "strbuf.h"

struct DiagList;
struct LineMap;
struct TargetDescription;
struct PMM_POOL;
struct Scanner;
struct ScanListingOperations;
struct ListingLineIndex;

// ---- Writer flags (a set bit 0-13 hides that kind of line) ----
constexpr uint32_t LST_HIDE_EQUATES = 1u << 0;         // q
constexpr uint32_t LST_HIDE_EQU_VALUES = 1u << 1;      // v
constexpr uint32_t LST_HIDE_SYMB = 1u << 2;            // s
constexpr uint32_t LST_HIDE_SECT_DIRS = 1u << 3;       // d
constexpr uint32_t LST_HIDE_SYMBOL_DIRS = 1u << 4;     // e
constexpr uint32_t LST_HIDE_CPP_LINES = 1u << 5;       // l
constexpr uint32_t LST_HIDE_EMPTY = 1u << 6;           // n
constexpr uint32_t LST_HIDE_CONTROLS = 1u << 7;        // c
constexpr uint32_t LST_HIDE_CONDITIONALS = 1u << 8;    // p
constexpr uint32_t LST_HIDE_EXPANSIONS = 1u << 9;      // x
constexpr uint32_t LST_HIDE_DEFINITIONS = 1u << 10;    // m
constexpr uint32_t LST_LETTER_U = 1u << 11;            // u (nothing depends on it)
constexpr uint32_t LST_HIDE_GEN_EXPANSION = 1u << 12;  // g
constexpr uint32_t LST_HIDE_GEN_INSN = 1u << 13;       // i
constexpr uint32_t LST_SUMMARY = 1u << 14;             // section summary at close
constexpr uint32_t LST_SPLIT_CODE = 1u << 15;          // code column split into units
constexpr uint32_t LST_CYCLES_COLUMN = 1u << 16;       // the cycles column exists
constexpr uint32_t LST_WIDE = 1u << 17;                // wide line entries (never set)

// ---- Marks of a line record ----
constexpr uint32_t LST_MARK_END = 1u << 0;             // end of input
constexpr uint32_t LST_MARK_LISTED = 1u << 1;          // listed (on state at flush)
constexpr uint32_t LST_MARK_CYCLES = 1u << 2;          // cycles shown
constexpr uint32_t LST_MARK_EXP_START = 1u << 3;       // an expansion starts here
constexpr uint32_t LST_MARK_IN_EXPANSION = 1u << 4;    // inside a macro or DUP expansion
constexpr uint32_t LST_MARK_IN_DEFINITION = 1u << 5;   // inside a macro or DUP definition
constexpr uint32_t LST_MARK_MACRO_END = 1u << 6;       // end of a macro body
constexpr uint32_t LST_MARK_EQUATE = 1u << 7;          // EQU, SET
constexpr uint32_t LST_MARK_SECT_CHANGE = 1u << 8;     // section change
constexpr uint32_t LST_MARK_SECT_DIR = 1u << 9;        // section directive
constexpr uint32_t LST_MARK_SYMB = 1u << 10;           // SYMB
constexpr uint32_t LST_MARK_SYMBOL_DIR = 1u << 11;     // GLOBAL, LOCAL, EXTERN, CALLS
constexpr uint32_t LST_MARK_CPP = 1u << 12;            // C-preprocessor line information
constexpr uint32_t LST_MARK_CONTROL = 1u << 13;        // assembler control
constexpr uint32_t LST_MARK_CONDITIONAL = 1u << 14;    // conditional assembly
constexpr uint32_t LST_MARK_GENERIC = 1u << 15;        // generic instruction
constexpr uint32_t LST_MARK_TAG27 = 1u << 16;          // read from tag 27, never written
constexpr uint32_t LST_MARK_GEN_EXPANSION = 1u << 17;  // line of a generic expansion

// ---- Tags of a line record in the record file ----
// A record is the start tag, one tag per mark, the section, running line, listing
// index (when not 0), text and optional page settings, then the end tag.
enum ListingRecordTag : int {
  RECORD_START = 1,
  RECORD_TEXT = 3,            // text: length, then bytes
  RECORD_RUNNING = 4,         // number: running line
  RECORD_INDEX = 5,           // number: listing index
  RECORD_SECTION = 19,        // number: section index
  RECORD_TITLE = 20,          // text: page title
  RECORD_SUBTITLE = 21,       // text: page subtitle
  RECORD_PAGE_BREAK = 22,     // a page break before the line
  RECORD_PRINT_CONTROL = 23,  // text: printer-control bytes
  RECORD_END = 28,
};
// The LST_MARK_* bit a record tag stands for, 0 when the tag is no mark.
uint32_t listing_mark_of_tag(int tag);

// ---- Flags of a ListingLine ----
constexpr uint32_t LL_INSTRUCTION = 1u << 0;        // instruction line
constexpr uint32_t LL_LABEL = 1u << 1;              // label line
constexpr uint32_t LL_HIDE_EXPANSIONS = 1u << 3;    // writer flag 9 when the entry was made
constexpr uint32_t LL_GENERIC = 1u << 5;            // generic instruction
constexpr uint32_t LL_GEN_EXPANSION = 1u << 6;      // generic expansion line
constexpr uint32_t LL_CODE_PRINTED = 1u << 8;       // code printed
constexpr uint32_t LL_ADDRESS_PRINTED = 1u << 9;    // address printed
constexpr uint32_t LL_MESSAGES_PRINTED = 1u << 10;  // messages printed

// ---- Characters of the code column text ----
constexpr char LST_CODE_WORD = 1;      // a word shown as it stands follows
constexpr char LST_CODE_PLAIN = 2;     // ends a plain unit (also: column separator of source text)
constexpr char LST_CODE_RELOC = 3;     // ends a relocated unit
constexpr char LST_CODE_NEWLINE = 10;  // the rest goes to the next row

// Key of a line entry: running line and listing index (sub-line).
struct ListingKey {
  int32_t running;  // running line
  int32_t index;    // listing index, 0 for a source line
};

// The entries of source lines (listing index 0, running line 1 and up) lie in pages of this
// many, the entry of running line n at n modulo the count in its page: the entry of the line
// after one that is not the last of its page lies right after it.
constexpr uint32_t kListingPageEntries = 4096;

// Entry of the line table: one per (running line, listing index).
struct ListingLine {
  int32_t offset;  // position of the line's last record in the record file; -1 for none
  ListingKey key;  // running line and listing index
  uint32_t flags;  // LL_* bits
};

// Digits of a line's code that its pending record holds for its row; a code column with
// more is kept as code text.
constexpr int32_t kListingDigits = 16;
static_assert(kListingDigits <= 32, "a digit's bit in the run masks");

// A line record in memory: the line being recorded or printed.
struct ListingPending {
  uint32_t marks;          // LST_MARK_* bits
  int32_t section;         // section index of the line
  int32_t running;         // running line; INT_MIN when there is none
  int32_t index;           // listing index (0 for a source line)
  StrBuf *text;            // source text with its line end
  StrBuf *code;            // formatter: code column text built by emission
  // formatter: while digits_held, the code column's units are held as digits (code stays
  // empty): runs of printable digits, each a whole number of the row's units, that the
  // usual row copies as they stand. The code text they stand for (each run ended by a plain
  // or, for a relocated run, a relocated separator) is written out when something else
  // needs it.
  int32_t digits_held;
  int32_t digit_count;     // count of digits held
  uint32_t run_ends;       // bit i: digit i ends a run
  uint32_t relocated;      // bit i: digit i belongs to a relocated run (a row shows 'r')
  char digits[kListingDigits];
  int32_t item_cycles;     // formatter: cycles of the line's items
  int32_t running_cycles;  // formatter: the section's running cycle count
  uint32_t address;        // formatter: address of the line
  uint32_t last_address;   // formatter: end address of a reserved block
  uint32_t page_break;     // bit 0: new page before this line
  StrBuf *title;          // title set on this line, or null (points at the writer's or a read copy)
  StrBuf *subtitle;       // subtitle set on this line, or null
  StrBuf *print_control;  // encoded printer-control bytes
};

// The listing writer, one per assembly. Its block holds bytes of the record file:
// while recording, the records not yet written to it; while formatting, the bytes
// read from block_start on.
struct ListingWriter {
  int active;                       // 1 after listing_open
  uint32_t flags;                   // LST_* bits
  int wrap;                         // 1: long source text continues on further rows; 0: it is cut
  int on;                           // 1: lines recorded now are listed
  int cycles_shown;                 // lines recorded now show cycle counts
  StrBuf *list_name;                // list file name, "-" for standard output
  FILE *list_file;                  // open during formatting
  char *temp_name;                  // name of the record file
  int temp_owned;                   // the name must be freed
  FILE *temp_file;                  // the record file
  int64_t temp_written;             // bytes written to the record file (offset of the next record)
  char *block;                      // bytes of the record file held in memory
  int64_t block_start;              // formatter: file offset of block[0]
  uint32_t block_fill;              // bytes held (formatter: the file stands right after them)
  uint32_t block_capacity;          // size of block
  DiagList *diag;                   // messages
  const TargetDescription *target;  // target record
  const char *address_title;        // title of the address column
  const char *comment_prefix;       // comment prefix of the listing
  ListingLineIndex *line_index;     // ListingLine entries by (running line, listing index)
  int32_t current_line;             // formatter: last running line loaded
  int32_t highest_line;             // highest running line that has a record
  int32_t group_line;               // formatter: line of the alternatives group being listed
  int address_flag;                 // formatter: the pending line shows its address
  int code_flag;                    // formatter: code was added to the pending line
  int inserted_flag;                // formatter: the pending line is an inserted line
  int32_t generated_line;           // next running line of generated text (-1, -2, ...)
  StrBuf *title;                    // page title
  StrBuf *subtitle;                 // page subtitle
  int32_t page_width;               // 132
  int32_t page_length;              // 66; 0 = no paging
  int32_t top_margin;               // 0
  int32_t bottom_margin;            // 0
  int32_t left_margin;              // 0
  int32_t tab_width;                // 8
  int32_t rows_on_page;             // formatter: rows written on the current page
  int32_t page_number;              // formatter: current page
  int32_t definition_nesting;       // macro and DUP definitions being read
  int32_t expansion_nesting;        // macro and DUP expansions being read
  int32_t message_line;             // formatter: first running line whose messages are not printed
  LineMap *map;                     // running lines to file and line
  ListingPending pending;           // the line being recorded or printed
  // Bookkeeping of this implementation.
  PMM_POOL *pool;            // ListingLine entries of sub-lines and line 0
  int input_ended;           // the end byte was written (or the writer never was active)
  int formatting;            // between listing_begin_output and listing_close
  int page_started;          // a page header was written while the pending line was printed
  StrBuf *row;               // rows built and not yet written to the list file
  StrBuf *read_title;        // title text read back from a record
  StrBuf *read_subtitle;     // subtitle text read back from a record
  char *list_buffer;         // the list file's stream buffer while it is open (not for stdout)
  ListingLine *last_entry;   // the entry last found or made (a line's marks find it again)
  int64_t number_value;      // formatter: the line number whose digits are kept (-1: none)
  int32_t number_length;     // formatter: count of its digits
  char number_digits[24];    // formatter: its digits (the next line's are one step away)
  uint64_t message_changes;  // formatter: the message list's changes when next_message was read
  int32_t message_from;      // formatter: the line from which next_message was looked up
  int32_t next_message;      // formatter: the first line from there with a message (or INT_MAX)
  uint32_t run_first;        // formatter: first running line of the line-map run kept (0: none)
  uint32_t run_last;         // formatter: its last running line
  uint32_t run_delta;        // formatter: running line minus line in the run
  uint32_t run_changes;      // formatter: the line map's changes when the run was looked up
  uint32_t layout_stamp;     // changes with every setting the columns of a row depend on
};

// ---- Recording (source pass) ----

// Flushes the pending line; when active, starts the line (running, index) with text (null: "\n").
void listing_source_line(ListingWriter *lw, int32_t running, int32_t index, const char *text);
// Records a generated text line under the next generated running line and returns it (0: none).
int32_t listing_generated_line(ListingWriter *lw, StrBuf *text);
// Once: flushes the pending line and writes the end byte.
void listing_end_input(ListingWriter *lw);
// The pending line's section.
void listing_set_section(ListingWriter *lw, int section);
// A macro or DUP definition begins (enter 1) or ends (enter 0).
void listing_macro_def(ListingWriter *lw, int enter);
// A macro or DUP expansion begins (enter 1) or ends (enter 0).
void listing_macro_expansion(ListingWriter *lw, int enter);
// Marks the pending line as an equate.
void listing_mark_equate(ListingWriter *lw);
// Marks the pending line as a macro end.
void listing_mark_macro_end(ListingWriter *lw);
// Marks the pending line as a symbol directive (GLOBAL, LOCAL, EXTERN, CALLS).
void listing_mark_symbol_dir(ListingWriter *lw);
// Marks the pending line as a SYMB line.
void listing_mark_symb(ListingWriter *lw);
// Marks the pending line as a section change.
void listing_mark_section_change(ListingWriter *lw);
// Marks the pending line as a section directive.
void listing_mark_section_dir(ListingWriter *lw);
// Marks the pending line as a control line.
void listing_mark_control(ListingWriter *lw);
// Marks the pending line as a conditional (IF, ELIF, ELSE, ENDIF, skipped lines).
void listing_mark_conditional(ListingWriter *lw);
// Marks the pending line as a generic instruction (unless it is an expansion line).
void listing_mark_generic_line(ListingWriter *lw);
// Marks the pending line as a line of a generic instruction's expansion.
void listing_mark_expansion_line(ListingWriter *lw);
// When active: the line (running, index) is an instruction line.
void listing_mark_instruction(ListingWriter *lw, int32_t running, int32_t index);
// When active: the line (running, index) is a label line.
void listing_mark_label(ListingWriter *lw, int32_t running, int32_t index);

// ---- Options and page settings ----

// Listing on or off ($LIST).
void listing_set_on(ListingWriter *lw, int on);
// A page break before the next line.
void listing_new_page(ListingWriter *lw);
// Page layout (-1 keeps a value); an error text or null.
const char *listing_set_page(ListingWriter *lw, int16_t width, int16_t length, int16_t top,
                             int16_t bottom, int16_t left);
// Page title (null empties it).
void listing_set_title(ListingWriter *lw, StrBuf *text);
// Page subtitle (null empties it).
void listing_set_subtitle(ListingWriter *lw, StrBuf *text);
// Printer-control text of the pending line.
void listing_set_print_control(ListingWriter *lw, StrBuf *text);
// Tab width n when 1 <= n <= 20; otherwise unchanged.
void listing_set_tab(ListingWriter *lw, int n);
// 1 when equate values are shown in the listing (letter v clear).
int listing_shows_equate_values(const ListingWriter *lw);
// The listing operations the scanner calls (new lines, sub-lines, skipped lines, end of input).
const ScanListingOperations *listing_scanner_ops();

// ---- Shared by the writer and its page formatter ----

// The line entry of (running, index), or null.
ListingLine *listing_line_find(const ListingWriter *lw, int32_t running, int32_t index);
// The line entry of (running, index), made when absent (offset -1, bit 3 = writer flag 9); null
// without pool.
ListingLine *listing_line_get(ListingWriter *lw, int32_t running, int32_t index);
// Size of the list file's stream buffer: a listing is several times as long as its source,
// and the stream's own buffer would make it a system call every few kilobytes.
constexpr long kListBufferBytes = 64 * 1024;
// Frees the list file's stream buffer (after the list file is closed).
void listing_free_list_buffer(ListingWriter *lw);
// strbuf_reserve(b, n), the usual case (room enough already) decided in place: every
// listed line reserves room several times.
inline int listing_reserve(StrBuf *b, size_t n) {
  if (static_cast<uint64_t>(b->cursor - b->start) + n < b->capacity) return 0;
  return strbuf_reserve(b, n);
}
// A source text of at most this many bytes is moved between the pending line and the record
// block as a whole: both have room past it (the pending text's buffer is never smaller, the
// block is checked), and a fixed-size move costs less than a library call.
constexpr size_t kListingShortText = 32;
// Moves kListingShortText bytes from from to to.
inline void listing_move_short_text(char *to, const char *from) {
  char piece[kListingShortText];
  std::memcpy(piece, from, kListingShortText);
  std::memcpy(to, piece, kListingShortText);
}
// Resets the pending line: marks but the nesting bits cleared, texts emptied, formatter fields 0.
void listing_reset_pending(ListingWriter *lw);

// ---- Page formatter (emission pass) ----

// New writer (one per assembly, whether or not a listing is made).
ListingWriter *listing_create(const TargetDescription *target, DiagList *diag, LineMap *map);
// Closes and removes the temporary record file (nothing when there is none).
void listing_remove_temp(ListingWriter *lw);
// Closes and frees the writer, removing its temporary record file.
void listing_destroy(ListingWriter *lw);
// Activates the writer for list file name.
void listing_open(ListingWriter *lw, StrBuf *name);
// Section summary in the listing on or off.
void listing_set_summary(ListingWriter *lw, int on);
// Code column broken into groups on or off.
void listing_set_split_code(ListingWriter *lw, int on);
// Setters of the listing letters (on hides that kind of line).
void listing_hide_equates(ListingWriter *lw, int on);              // q
void listing_hide_equate_values(ListingWriter *lw, int on);        // v
void listing_hide_symb(ListingWriter *lw, int on);                 // s
void listing_hide_section_dirs(ListingWriter *lw, int on);         // d
void listing_hide_symbol_dirs(ListingWriter *lw, int on);          // e
void listing_hide_cpp_lines(ListingWriter *lw, int on);            // l
void listing_hide_empty_lines(ListingWriter *lw, int on);          // n
void listing_hide_controls(ListingWriter *lw, int on);             // c
void listing_hide_conditionals(ListingWriter *lw, int on);         // p
void listing_hide_macro_expansions(ListingWriter *lw, int on);     // x
void listing_hide_macro_defs(ListingWriter *lw, int on);           // m
void listing_hide_letter_u(ListingWriter *lw, int on);             // u
void listing_hide_generic_expansion(ListingWriter *lw, int on);    // g
void listing_hide_generic_instruction(ListingWriter *lw, int on);  // i
void listing_hide_wrapped(ListingWriter *lw, int on);              // w
void listing_hide_cycles(ListingWriter *lw, int on);               // y
