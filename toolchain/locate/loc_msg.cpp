// The locator's message table and printer.
#include "loc_msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "ld_msg.h"
#include "ld_names.h"
#include "loc_main.h"
#include "loc_state.h"

namespace {

// Formats and prints the program's messages and keeps the run's status in step with them. Callers
// name a message by its index in the table below; the row gives the kind letter, number, level and
// printf format, and loc_message filters, prints, counts and, for a fatal one, ends the run.
// Description-reader messages and expression errors are turned into rows of the same table. Two
// name lists, unresolved symbols and files in progress, print indented names under one heading,
// using flags that a printed message clears. Settings, counters and the output stream come from
// loc_settings(), so the remaining state here is small and loc_msg_reset returns it to its start.
constexpr MessageRecord kMessages[] = {
    {'E', 200, 0, "Absolute address 0x%lx occupied"},
    {'E', 201, 0, "No physical memory available for section %s at address 0x%lx"},
    {'E', 202, 0,
     "Section <%s> with mau size %d cannot be located in an addressing mode with mau size %d"},
    {'E', 203, 0, "Illegal object, assignment of non existing var %c%lx"},
    {'E', 204, 0, "Cannot duplicate section '%s' due to hardware limitations"},
    {'E', 205, 0, "Cannot find section for %s"},
    {'E', 206, 0,
     "Size limit for the section group containing section %s exceeded by 0x%lx bytes "},
    {'E', 207, 0, "Cannot open %s"},
    {'E', 208, 0, "Cannot find a cluster for section %s"},
    {'E', 210, 0, "Unrecognized keyword <%s> at line %d"},
    {'E', 211, 0, "Cannot find 0x%lx bytes for section %s (fixed mapping) "},
    {'E', 212, 0, "Page size cannot be specified for space '%s' at line %d"},
    {'E', 213, 0, "The physical memory of %s cannot be addressed in space %s"},
    {'E', 214, 0, "Cannot map section %s, virtual memory address occupied"},
    {'E', 215, 0, "Available space within %s exceeded by %ld bytes for %s"},
    {'E', 217, 0, "No room for %s in cluster %s"},
    {'E', 218, 0, "Missing %s at line %d"},
    {'E', 219, 0, "Missing ')' at line %d"},
    {'E', 220, 0, "Symbol '%s' already defined in <%s>"},
    {'E', 221, 0, "Illegal object, multi assignment on %c%lx"},
    {'E', 223, 0, "No software description found"},
    {'E', 224, 0, "Missing <length> keyword in block '%s' at line %d"},
    {'E', 225, 0, "Missing <%s> keyword in space '%s' at line %d"},
    {'E', 227, 0, "Missing <start> keyword in block '%s' at line %d"},
    {'E', 228, 0, "No table section declared"},
    {'E', 230, 0, "Cannot locate section %s, requested address occupied"},
    {'E', 232, 0, "Found file %s not defined in the description file"},
    {'E', 233, 0, "Environment variable too long in line %d"},
    {'E', 235, 0, "Unknown section size for section %s"},
    {'E', 236, 0, "Unrecoverable specification at line %d"},
    {'E', 238, 0, "Found unresolved external(s):"},
    {'E', 239, 0, "Absolute address %s.%s not found"},
    {'E', 240, 0, "Virtual memory space %s not found"},
    {'E', 241, 0, "Object for different processor characteristics"},
    {'E', 242, 0, "%s"},
    {'E', 243, 0, "Cannot find global symbol %s"},
    {'E', 244, 0, "Missing %s part"},
    {'E', 245, 0, "Illegal %svalue at line %d"},
    {'E', 246, 0, "Identifier cannot be a number at line %d"},
    {'E', 247, 0, "Incomplete type specification, type index = T%x"},
    {'E', 249, 0, "Cannot duplicate absolute section '%s' "},
    {'E', 250, 0, "Address conflict between block %s and %s (memory part)"},
    {'E', 251, 0, "Cannot find 0x%lx bytes for section %s in block %s"},
    {'E', 255, 0, "Section '%s' defined more than once at line %d"},
    {'E', 258, 0, "Cannot allocate reserved space for process %ld "},
    {'E', 261, 0, "User assert: %s"},
    {'E', 262, 0, "Label '%s' defined more than once in the software part"},
    {'E', 264, 0, "%s"},
    {'E', 265, 0, "Unknown section address for absolute section %s"},
    {'E', 266, 0, "%s %s not (yet) supported"},
    {'E', 267, 0, "Absolute section at address 0x%lx does not fit in page."},
    {'E', 268, 0, "Incompatible memory type in block containing section %s."},
    {'F', 400, 0, "Cannot create file %s"},
    {'F', 401, 0, "Cannot open %s"},
    {'F', 402, 0, "Illegal object: Unknown command at offset 0x%lx"},
    {'F', 403, 0, "Illegal filename (%s) detected "},
    {'F', 404, 0, "Illegal object: Corrupted hex number at offset 0x%lx"},
    {'F', 405, 0, "Illegal section index"},
    {'F', 406, 0, "Illegal object: Unknown hex value at offset 0x%lx"},
    {'F', 407, 0, "No description file found"},
    {'F', 410, 0, "Only one description file allowed"},
    {'F', 411, 0, "Out of memory."},
    {'F', 412, 0, "Illegal object, offset 0x%lx"},
    {'F', 413, 0, "Illegal object"},
    {'F', 415, 0, "Only %s %s files can be located"},
    {'F', 416, 0, "Unrecoverable error at line %d, %s"},
    {'F', 417, 0, "Overlaying not yet done"},
    {'F', 418, 0, "No layout found, or layout not consistent"},
    {'F', 419, 0, "%s"},
    {'F', 421, 0, "Error writing file %s"},
    {'F', 422, 0, "Input file %s same as output file"},
    {'V', 0, 1, "File currently in progress:"},
    {'V', 1, 1, "Output format: %s"},
    {'V', 2, 1, "Starting pass %d"},
    {'V', 3, 0, "Abort !"},
    {'V', 4, 1, "Warning level %d"},
    {'V', 5, 1, "Removing file %s"},
    {'V', 6, 1, "Found file <%s> via path %s"},
    {'V', 7, 1, "%s"},
    {'W', 100, 2, "Maximum buffer size for %s is %d (Adjusted)"},
    {'W', 101, 2, "Cannot create map file %s, turned off -M option"},
    {'W', 102, 3, "Only one -g switch allowed, ignored -g before %s"},
    {'W', 104, 2, "Found a negative length for section %s, made it positive"},
    {'W', 105, 2, "Illegal page size, rounded up to %d"},
    {'W', 107, 2, "Inserted '%s' keyword at line %d"},
    {'W', 108, 6, "Object name (%s) differs from filename"},
    {'W', 110, 2, "Redefinition of system start point"},
    {'W', 111, 6, "Two -o options, output name will be %s"},
    {'W', 112, 3, "Copy table not referenced, initial data is not copied"},
    {'W', 113, 1, "No %s files found to locate"},
    {'W', 114, 1, "Cannot find start label %s"},
    {'W', 116, 2, "Redefinition of %s at line %d"},
    {'W', 119, 1, "File %s not found in the argument list"},
    {'W', 120, 1, "unrecognized %s option <%s> at line %d (inserted '%s')"},
    {'W', 121, 2, "Ignored illegal sub-option '%s' for %s"},
    {'W', 122, 2, "Illegal option: %s (-H or -? for help)"},
    {'W', 123, 4, "Inserted %c at line %d"},
    {'W', 124, 2, "Attribute %c at line %d unknown"},
    {'W', 125, 8, "Copy table not referenced, blank sections are not cleared"},
    {'W', 126, 1, "Turned on attribute share for absolute section '%s'"},
    {'W', 127, 4, "Layout %s not found"},
    {'W', 130, 1, "Physical block %s assigned for the second time to a layout "},
    {'W', 136, 5, "Removed %c at line %d"},
    {'W', 137, 2, "Cluster %s declared twice (layout part)"},
    {'W', 138, 2, "Absolute section %s at non-existing memory address 0x%x "},
    {'W', 139, 2, "%s"},
    {'W', 140, 3, "File %s not found as a parameter"},
    {'W', 141, 2, "Unknown space <%s> in -S option"},
    {'W', 142, 2, "No room for %s in read-only memory, trying writable memory ..."},
    {'W', 143, 2, "Section %s has different page size then previous group members"},
    {'W', 144, 3, "Filename %s is too long, truncated to %s"},
    {'W', 145, 3, "Conflicting output options c (chip level) and s (start record), s ignored"},
    {'W', 146, 3,
     "Address width in output format (%ld bytes) is too small for address %lx(hex). Only first "
     "occurrence reported."},
    {'W', 147, 3,
     "Conflict between absolute section address 0x%lx and alignment %ld specified in the "
     "description file (alignment ignored)"},
    {'W', 148, 3,
     "Conflict between section alignment %ld, and address 0x%lx specified in the description file "
     "(alignment will be applied to address)"},
    {0, 0, 0, ""},
};
// The LOC_ constants are positions in the table, so a row added, removed or moved needs the same
// change in the constants. The extra 1 is the zero row at the end, which the searches never reach.
// The three spot checks catch a shift but not two neighbouring rows swapped.
static_assert(sizeof kMessages / sizeof kMessages[0] == LOC_MESSAGE_COUNT + 1);
static_assert(kMessages[LOC_F411_OUT_OF_MEMORY].number == 411);
static_assert(kMessages[LOC_V000_FILE_CURRENTLY_PROGRESS].kind == 'V');
static_assert(kMessages[LOC_W148_CONFLICT_BETWEEN_SECTION].number == 148);

// Column for continuation lines and listed names; -1 means not computed yet.
int g_indent = -1;
// True while names of unresolved symbols are being listed with no message printed since.
bool g_list_flag = false;
// The input for which the E238 heading was last printed; used only for pointer comparison.
const LocInput *g_list_owner = nullptr;
bool g_file_list_flag = false;
// Holds table indices, not warning numbers.
std::set<int> g_suppressed;
// The section an evaluation error is attributed to; 0 means none.
int g_section = 0;
bool (*g_section_address)(int, uint64_t *) = nullptr;

FILE *stream() {
  LocSettings &s = loc_settings();
  return s.message_stream ? s.message_stream : stdout;
}

const char *program() {
  const char *name = loc_settings().program_name;
  return name ? name : "vorn";
}

// Computed once and then kept, so a program name changed later has no effect until loc_msg_reset.
// With the fallback name "vorn" the result is 4 + 7 = 11.
void fix_indent() {
  if (g_indent < 0) g_indent = static_cast<int>(std::strlen(program())) + 7;
}

// The file shown in the prefix: the description while it is read, else the
// current input's file part.
const char *current_file() {
  // The description file wins over the current input. With neither set the result is nullptr, and
  // the prefix is built without a file.
  LocSettings &s = loc_settings();
  if (s.current_file) return ld_basename(s.current_file);
  if (s.current && s.current->name) return ld_basename(s.current->name);
  return nullptr;
}

}  // namespace

const MessageRecord *loc_message_table() { return kMessages; }

// A linear search over kind and number together; -1 when no row matches, which loc_message and
// loc_message_shown both tolerate as an index.
int loc_message_find(int kind, int number) {
  for (int i = 0; i < LOC_MESSAGE_COUNT; ++i)
    if (kMessages[i].kind == kind && kMessages[i].number == number) return i;
  return -1;
}

// Translates the warning number into a table index before storing it. Searching only kind 'W'
// means errors and fatal messages cannot be switched off here: 148 is accepted, 200 returns 0.
// Repeating a number is harmless, as the set keeps one entry.
int loc_suppress_warning(int number) {
  int index = loc_message_find('W', number);
  if (index < 0) return 0;
  g_suppressed.insert(index);
  return 1;
}

// Takes a table index, unlike loc_suppress_warning, which takes the message number.
int loc_warning_enabled(int index) { return g_suppressed.count(index) ? 0 : 1; }

// Errors and fatal messages pass regardless of the settings. A verbose or warning row passes when
// its level does not exceed the setting: V003 with level 0 appears even at verbose 0, while W108
// with level 6 needs a warning level of at least 6.
bool loc_message_shown(int index) {
  if (index < 0 || index >= LOC_MESSAGE_COUNT) return false;
  const MessageRecord &row = kMessages[index];
  const LocSettings &s = loc_settings();
  if (row.kind == 'V') return row.level <= s.verbose;
  if (row.kind == 'W') return loc_warning_enabled(index) && row.level <= s.warning_level;
  return true;
}

// The arguments must match the row's format in number and type, for example string, long, string
// for E215; the compiler cannot check this because the format is found through the index. An index
// outside the table is ignored.
void loc_message(int index, ...) {
  if (index < 0 || index >= LOC_MESSAGE_COUNT) return;
  const MessageRecord &row = kMessages[index];
  LocSettings &s = loc_settings();
  if (loc_message_shown(index)) {
    fix_indent();
    va_list args;
    va_start(args, index);
    std::string line = ld_message_line(program(), row, current_file(), args);
    va_end(args);
    ld_print_line(stream(), line, g_indent);
    std::fflush(stream());
    // Counted only when shown, so suppressed or filtered warnings leave the count alone.
    if (row.kind == 'W') ++s.warning_count;
    // A printed message interrupts both name lists, so the flags that let names follow without a
    // heading are dropped.
    g_list_flag = false;
    g_file_list_flag = false;
  }
  // The state is raised before loc_exit is called, so the exit path already sees it.
  if (row.kind == 'E') {
    loc_raise_state(LOC_STATE_ERRORS);
    ++s.error_count;
  } else if (row.kind == 'F') {
    loc_raise_state(LOC_STATE_FATAL);
    // A fatal message raised while the exit is already running must not start it again; in that
    // case this function returns to its caller.
    if (!loc_exit_running()) loc_exit();
  }
}

// Maps the reader's kinds 0 to 3 to verbose, warning, error and fatal rows, so kind 2 becomes E264
// and counts as an error. A larger kind prints nothing. The result is 0 in every case.
int loc_eel_message(unsigned kind, const char *file, const char *text) {
  static const int kByKind[] = {LOC_V007_TEXT, LOC_W139_TEXT, LOC_E264_TEXT, LOC_F419_TEXT};
  if (kind > 3) return 0;
  LocSettings &s = loc_settings();
  const char *saved = s.current_file;
  // The prefix takes its file name from this setting, so it is borrowed for one message: the given
  // file, else the description, else a fixed name. It is put back below, since the caller's
  // pointer need not outlive the call.
  s.current_file = file && *file ? file : (s.description ? s.description : "e0r88");
  // A fatal description message ends the read, not the run: the engine returns
  // to its entry point and the loading step then ends the run.
  if (kind == 3) {
    loc_raise_state(LOC_STATE_FATAL);
    int shown = LOC_F419_TEXT;
    const MessageRecord &row = kMessages[shown];
    fix_indent();
    // Printed directly because loc_message would go on to loc_exit. The text is appended rather
    // than used as a format, so percent signs in it stay as they are.
    ld_print_line(stream(), ld_message_prefix(program(), row, current_file()) + (text ? text : ""),
                  g_indent);
    std::fflush(stream());
    g_list_flag = g_file_list_flag = false;
  } else {
    loc_message(kByKind[kind], text ? text : "");
  }
  s.current_file = saved;
  return 0;
}

// Sets the context for loc_eval_error. Section 0 turns the address suffix off; otherwise the
// function must stay callable until the context changes, and returns false when it has no address.
void loc_msg_set_section(int section, bool (*address)(int, uint64_t *)) {
  g_section = section;
  g_section_address = address;
}

// Builds the text from the expression's first label, adds the section's address when one is known,
// and reports it as E242, so it counts as an error.
void loc_eval_error(const char *text) {
  std::string message = ld_label_text(text, ld_first_label(i3e_eval_expr()));
  uint64_t address = 0;
  if (g_section != 0 && g_section_address && g_section_address(g_section, &address)) {
    char where[64];
    // Split into halves because unsigned long may be only 32 bits wide. The low half is padded to
    // eight digits when a high half precedes it: 0x100000020 gives 1 and 00000020, where unpadded
    // digits would read 0x120.
    unsigned long high = static_cast<unsigned long>(address >> 32);
    unsigned long low = static_cast<unsigned long>(address & 0xFFFFFFFFu);
    if (high)
      std::snprintf(where, sizeof where, " at address 0x%lx%08lx", high, low);
    else
      std::snprintf(where, sizeof where, " at address 0x%lx", low);
    message += where;
  }
  loc_message(LOC_E242_TEXT, message.c_str());
}

// Prints one name per call. The E238 heading comes first when the current input differs from the
// last one headed and no list is running; only the heading raises the error count, not the names.
void loc_list_unresolved(const char *name) {
  LocSettings &s = loc_settings();
  if (s.current != g_list_owner && !g_list_flag) {
    loc_message(LOC_E238_FOUND_UNRESOLVED_EXTERNAL);
    g_list_owner = s.current;
  }
  fix_indent();
  std::fprintf(stream(), "%*s%s\n", g_indent, "", name ? name : "");
  // Set after the heading, because loc_message clears it.
  g_list_flag = true;
}

// Lists a file under the V000 heading, which is repeated once another message has broken the list.
// At verbose 0 nothing is printed.
void loc_verbose_file(const char *name) {
  LocSettings &s = loc_settings();
  if (s.verbose < 1) return;
  if (!g_file_list_flag) {
    LocInput *current = s.current;
    // Hidden during the heading so that its prefix does not name the current input, then restored.
    s.current = nullptr;
    loc_message(LOC_V000_FILE_CURRENTLY_PROGRESS);
    s.current = current;
  }
  fix_indent();
  std::fprintf(stream(), "%*s%s\n", g_indent, "", name ? name : "");
  g_file_list_flag = true;
}

// Only code 1 is reported, as the fatal out-of-memory message; other codes are ignored.
void loc_mmi_error(int code) {
  if (code == 1) loc_message(LOC_F411_OUT_OF_MEMORY);
}

// The pointer carries a message index as an integer and is never dereferenced.
void loc_i3e_nomem(void *index) {
  loc_message(static_cast<int>(reinterpret_cast<intptr_t>(index)));
}

int loc_indent_width() {
  fix_indent();
  return g_indent;
}

// Also forgets the indent, so a new program name is measured again, and enables all suppressed
// warnings. The error and warning counts live in the settings and are not touched.
void loc_msg_reset() {
  g_indent = -1;
  g_list_flag = g_file_list_flag = false;
  g_list_owner = nullptr;
  g_suppressed.clear();
  g_section = 0;
}
