// The linker's message table and printer.
#include "ld_msg.h"

#include <cstdarg>
#include <cstring>

#include "host.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "ld_names.h"
#include "ld_settings.h"

namespace {

// Rows are found by position, not by number: LinkMessage holds the position, so
// LD_F416_ONE_DESCRIPTION = 39 selects the row numbered 416. The two empty F rows hold positions
// 31 and 38, which keeps the later rows in step with the enum. A row inserted in the middle shifts
// every index after it.
constexpr MessageRecord kMessages[] = {
    {'E', 200, 0, "Illegal object, assignment of non existing var %c%lx"},
    {'E', 201, 0, "Bad magic number"},
    {'E', 202, 0, "Section %s does not have the same attributes as already linked files"},
    {'E', 203, 0, "Cannot open %s"},
    {'E', 204, 0, "Illegal reference in address of %s"},
    {'E', 205, 0, "Symbol '%s' already defined in <%s>"},
    {'E', 206, 0, "Illegal object, multi assignment on %c%lx"},
    {'E', 207, 0, "Object for different processor characteristics"},
    {'E', 208, 0, "Found unresolved external(s):"},
    {'E', 209, 0, "Object format in %s not supported"},
    {'E', 210, 0, "Library format in %s not supported"},
    {'E', 211, 0, "Function <%s> cannot be added to the already built overlay pool <%s> "},
    {'E', 212, 0, "Duplicate absolute section name <%s> "},
    {'E', 213, 0, "Section <%s> does not have the same size as the already linked one "},
    {'E', 214, 0, "Missing section address for absolute section <%s>"},
    {'E', 215, 0, "Section <%s> has a different address from the already linked one"},
    {'E', 216, 0, "Variable <%s>, %s <%s> has incompatible external addressing modes  "},
    {'E', 217, 0, "Variable <%s>, has incompatible external addressing modes with file <%s> "},
    {'E', 218, 0, "Variable <%s>, also referenced in <%s> has an incompatible address format  "},
    {'E', 219, 0, "Not supported/illegal %s in object format %s"},
    {'E', 220, 0, "page size (0x%x) overflow for section <%s> with size 0x%lx"},
    {'E', 221, 0, "%s"},
    {'E', 222, 0, "Address of <%s> not defined"},
    {'E', 223, 0, "Illegal object, empty name assignment on variable %c%lx"},
    {'E', 224, 0, "Recursive assignment on %s"},
    {'F', 400, 0, "Cannot create file %s"},
    {'F', 401, 0, "Illegal object: Unknown command at offset 0x%lx"},
    {'F', 402, 0, "Illegal object: Corrupted hex number at offset 0x%lx"},
    {'F', 403, 0, "Illegal section index"},
    {'F', 404, 0, "Illegal object: Unknown hex value at offset 0x%lx"},
    {'F', 405, 0, "Internal error <%d>"},
    {'F', 406, 0, ""},  // index 31: no message of this build
    {'F', 407, 0, "Missing section size for section <%s>"},
    {'F', 408, 0, "Out of memory."},
    {'F', 409, 0, "Illegal object, offset 0x%lx"},
    {'F', 410, 0, "Illegal object"},
    {'F', 413, 0, "Only %s object can be linked"},
    {'F', 414, 0, "Input file %s same as output file"},
    {'F', 415, 0, ""},  // index 38: no message of this build
    {'F', 416, 0, "Only one description file allowed"},
    {'V', 0, 0, "Abort !"},
    {'V', 1, 1, "Extracting files"},
    {'V', 2, 1, "File currently in progress:"},
    {'V', 3, 1, "Starting pass %d"},
    {'V', 4, 1, "Rescanning...."},
    {'V', 5, 1, "Removing file %s"},
    {'V', 6, 1, "Object file %s format %s "},
    {'V', 7, 1, "Library %s format %s "},
    {'V', 8, 1, "Embedded environment %s read, relaxed addressing mode check enabled"},
    {'W', 100, 4, "Cannot create map file %s, turned off -M option"},
    {'W', 101, 2, "Illegal filename (%s) detected "},
    {'W', 102, 9, "Incomplete type specification, type index = T%x"},
    {'W', 103, 9, "Object name (%s) differs from filename"},
    {'W', 104, 6, "'-o %s' option overwrites previous '-o %s'"},
    {'W', 105, 1, "No object files found"},
    {'W', 106, 1, "No search path for system libraries. Use -L or env \"%s\""},
    {'W', 108, 2, "Illegal option: %s (-H or -? for help)"},
    {'W', 109, 9, "Type not completely specified for symbol <%s> in %s"},
    {'W', 110, 8, "Compatible types, different definitions for symbol <%s> in %s"},
    {'W', 111, 6, "Signed/unsigned conflict for symbol <%s> in %s"},
    {'W', 112, 4, "Type conflict for symbol <%s> in %s"},
    {'W', 113, 1, "Table of contents of %s out of date, not searched. (Use ar ts <name>)"},
    {'W', 114, 1, "No table of contents in %s, not searched. (Use ar ts <name>)"},
    {'W', 115, 1, "Library %s contains ucode which is not supported"},
    {'W', 116, 1, "Not all modules are translated with the same threshold (-G value)"},
    {'W', 117, 9, "No type found for <%s>. No type check performed"},
    {'W', 118, 9, "Variable <%s>, has incompatible external addressing modes with file <%s> "},
    {'W', 119, 4,
     "%s from the Embedded Environment: %s, switched off relaxed addressing mode check"},
    {'W', 120, 4, "Cannot find target description file %s, relaxed addressing mode check disabled"},
    {'W', 121, 1, "Found unresolved external %s. Setting value to 0."},
    {'W', 122, 1, "Section %s of a shared pool has incomplete data; it keeps its own place"},
    {0, 0, 0, ""},
};
// Fails to compile when a row is added without raising the count here; kMessageCount and
// LinkMessage must then change as well.
static_assert(sizeof kMessages / sizeof kMessages[0] == 72, "71 messages and the end row");
// These two checks pin positions that lie behind gaps in the numbering, where table and enum would
// most easily drift apart.
static_assert(kMessages[LD_F416_ONE_DESCRIPTION].number == 416);
static_assert(kMessages[LD_W121_UNRESOLVED_ZERO].number == 121);

// Leaves out the end row, so index 71 is rejected like any other out-of-range index.
constexpr int kMessageCount = 71;

// -1 means not fixed yet; fix_indent sets it once per run.
int g_indent = -1;
// Each flag tells that its list's header is the last message printed, so further entries can
// follow without repeating it. Any shown message clears all three.
bool g_unresolved_header = false, g_progress_header = false, g_extracted_header = false;
void (*g_exit_fn)() = nullptr;
// Section 0 means no section is being read; evaluation errors then carry no offset.
int g_current_section = 0;
long (*g_position)() = nullptr;

void clear_headers() { g_unresolved_header = g_progress_header = g_extracted_header = false; }

// The first formatting pass may use up its argument list, so it works on a copy and leaves args
// for a second pass. A text of 511 characters still fits the local buffer; one of 512 takes the
// second pass with 513 bytes, and the resize drops the terminator again. A formatting failure
// gives an empty string.
std::string vformat(const char *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

FILE *stream() {
  LinkSettings &s = ld_settings();
  return s.message_stream ? s.message_stream : stdout;
}

const char *program() {
  const char *name = ld_settings().program_name;
  return name ? name : "quib";
}

// Sets the indent width at the first printed message.
void fix_indent() {
  // Seven is the length of " E201 (", so with the name "quib" a continuation starts in column 11,
  // under the level digit. A later change of the program name does not move the indent until
  // ld_msg_reset.
  if (g_indent < 0) g_indent = static_cast<int>(std::strlen(program())) + 7;
}

}  // namespace

const MessageRecord *ld_message_table() { return kMessages; }

// For program "quib", row V 3 and no file this gives "quib V003 (1): "; with file "a.o" it gives
// "quib V003 (1) a.o: ".
std::string ld_message_prefix(const char *program_name, const MessageRecord &row,
                              const char *file) {
  char head[64];
  std::snprintf(head, sizeof head, " %c%03d (%d)", row.kind, row.number, row.level);
  std::string prefix(program_name);
  prefix += head;
  if (file) {
    prefix += ' ';
    prefix += file;
  }
  prefix += ": ";
  return prefix;
}

// The argument list may be used up on return; the caller may only end it with va_end.
std::string ld_message_line(const char *program_name, const MessageRecord &row, const char *file,
                            va_list args) {
  return ld_message_prefix(program_name, row, file) + vformat(row.text, args);
}

void ld_print_line(FILE *out, const std::string &line, int indent) {
  constexpr size_t kWidth = 74;
  // A longer line has a character at position 74, so the search can start there: a blank at that
  // place still leaves a full 74 characters for the first part. With indent 11 and the last blank
  // at 70, characters 0 to 69 are printed and padded, the blank is dropped, and the rest follows
  // after 11 spaces, however long it is. Without a blank past the indent the line goes out whole.
  if (line.size() > kWidth) {
    size_t cut = kWidth;
    while (cut > static_cast<size_t>(indent) && line[cut] != ' ') --cut;
    if (cut > static_cast<size_t>(indent) && line[cut] == ' ') {
      std::fprintf(out, "%-74.*s\n", static_cast<int>(cut), line.c_str());
      std::fprintf(out, "%*s%s\n", indent, "", line.c_str() + cut + 1);
      return;
    }
  }
  std::fprintf(out, "%-74s\n", line.c_str());
}

// E and F rows ignore the settings. A W row of level 4 needs a warning level of 4 or more, and V
// rows compare with the verbosity in the same way.
bool ld_message_shown(int index) {
  if (index < 0 || index >= kMessageCount) return false;
  const MessageRecord &row = kMessages[index];
  const LinkSettings &s = ld_settings();
  if (row.kind == 'V') return s.verbose >= row.level;
  if (row.kind == 'W') return s.warning_level >= row.level;
  return true;
}

void ld_message(int index, ...) {
  if (index < 0 || index >= kMessageCount) return;
  const MessageRecord &row = kMessages[index];
  LinkSettings &s = ld_settings();
  // A filtered message leaves no trace: it is not counted, does not fix the indent and does not
  // clear the list headers.
  if (!ld_message_shown(index)) return;
  if (row.kind == 'W') ++s.warning_count;
  fix_indent();
  // The file part comes from the input entry being worked on; callers that want a line without it
  // must clear s.current first, as list_verbose does.
  const char *file = nullptr;
  if (s.current && s.current->display_name) file = ld_basename(s.current->display_name);
  va_list args;
  va_start(args, index);
  std::string line = ld_message_line(program(), row, file, args);
  va_end(args);
  ld_print_line(stream(), line, g_indent);
  std::fflush(stream());
  if (row.kind == 'E') {
    // An error only raises the exit state, so it cannot hide a fatal state that is ranked higher.
    if (s.exit_state < LD_STATE_ERRORS) s.exit_state = LD_STATE_ERRORS;
    ++s.error_count;
  } else if (row.kind == 'F') {
    // An abort already recorded outranks a fatal error and is kept.
    if (s.exit_state != LD_STATE_ABORTED) s.exit_state = LD_STATE_FATAL;
    clear_headers();
    // If no routine is installed, or the installed one returns, the process still ends here with
    // status 2. Code after a call with an F message is therefore not reached.
    if (g_exit_fn) g_exit_fn();
    host_exit(2);
  }
  clear_headers();
}

void ld_msg_set_exit(void (*exit_fn)()) { g_exit_fn = exit_fn; }
void ld_msg_set_section(int section) { g_current_section = section; }
void ld_msg_set_position_source(long (*position)()) { g_position = position; }

// The low five bits of a variable's kind give its letter: 9 + 64 is 'I', 24 + 64 is 'X'. A
// variable with another letter yields null and the search goes on in the next operand. For
// EXPR_DUP and EXPR_EXCH_P only the first operand is searched.
MUFOM *ld_first_label(const EXPR_N *node) {
  if (!node) return nullptr;
  if (i3e_kind_is_variable(node->kind)) {
    int letter = (node->kind & 0x1F) + 64;
    return (letter == 'I' || letter == 'X') ? node->var.rec : nullptr;
  }
  if (i3e_kind_is_operator(node->kind)) {
    if (MUFOM *found = ld_first_label(node->op.first)) return found;
    if (node->kind != EXPR_DUP && node->kind != EXPR_EXCH_P) return ld_first_label(node->op.second);
  }
  return nullptr;
}

std::string ld_label_text(const char *text, const MUFOM *label) {
  const char *name = (label && label->name) ? label->name : "??";
  return std::string(text ? text : "") + " to label " + name;
}

void ld_eval_error(const char *text) {
  // The symbol under evaluation is preferred; the expression tree is searched only when there is
  // none.
  MUFOM *label = i3e_eval_symbol();
  if (!label) label = ld_first_label(i3e_eval_expr());
  char position[64] = "";
  std::string message = ld_label_text(text, label);
  if (g_current_section != 0) {
    std::snprintf(position, sizeof position, " at offset 0x%lx", g_position ? g_position() : 0L);
    message += position;
  }
  // The finished text is passed as an argument of the "%s" row, so a percent sign in a symbol name
  // is not read as a format.
  ld_message(LD_E221_TEXT, message.c_str());
}

void ld_list_unresolved(const char *name, const InputEntry *entry, int width) {
  LinkSettings &s = ld_settings();
  if (s.no_undefined_diagnostics) return;
  // The header is an ordinary E message, so it counts one error for the list; the names below it
  // are written directly and add none.
  if (!g_unresolved_header) ld_message(LD_E208_UNRESOLVED);
  fix_indent();
  FILE *out = stream();
  std::fprintf(out, "%*s", g_indent, "");
  if (!entry || !entry->name) {
    // Without a known input entry the name stands alone. Otherwise an entry named "lib/x.a" with
    // display name "m.o" is shown as "(x.a:m.o)", and one whose two names agree as its base name
    // only.
    std::fprintf(out, "%s\n", name);
  } else if (entry->display_name && std::strcmp(entry->display_name, entry->name) != 0) {
    std::fprintf(out, "%-*s - (%s:%s)\n", width, name, ld_basename(entry->name),
                 entry->display_name);
  } else {
    std::fprintf(out, "%-*s - (%s)\n", width, name, ld_basename(entry->name));
  }
  // Must be set after the header is printed, because ld_message clears the flag.
  g_unresolved_header = true;
}

namespace {

void list_verbose(bool &header, int header_message, const char *format, const char *text) {
  LinkSettings &s = ld_settings();
  if (s.verbose < 1) return;
  if (!header) {
    InputEntry *current = s.current;
    // Taken away for the header only, so that ld_message prints it without a file part.
    s.current = nullptr;
    ld_message(header_message);
    s.current = current;
  }
  fix_indent();
  std::fprintf(stream(), "%*s", g_indent, "");
  std::fprintf(stream(), format, text);
  // Set last for the same reason as in ld_list_unresolved. Printing one list's header clears the
  // other's flag, so alternating lists repeat their headers.
  header = true;
}

}  // namespace

void ld_list_in_progress(const char *file) {
  list_verbose(g_progress_header, LD_V002_IN_PROGRESS, "%s\n", file);
}
void ld_list_extracted(const char *name) {
  list_verbose(g_extracted_header, LD_V001_EXTRACTING, "    %s\n", name);
}

int ld_indent_width() {
  fix_indent();
  return g_indent;
}

// The exit routine and the position source stay installed across runs.
void ld_msg_reset() {
  g_indent = -1;
  g_unresolved_header = g_progress_header = g_extracted_header = false;
  g_current_section = 0;
}
