// Assembler diagnostics: catalogue, text building, the sorted message list and
// its printing (see asm_diag.h).
#include "asm_diag.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "asm_file.h"
#include "host.h"
#include "strbuf.h"

namespace {

// The assembler's messages: letter, number and the format after "NNN: ".
// Texts are the system's own, misspellings included.
constexpr DiagMessage kCatalogue[] = {
    {'W', 101, "use %s at the start of the source; ignored"},
    {'W', 102, "duplicate attribute \"%.40s\" found"},
    {'W', 103, "section offset can cause overlap of code or data"},
    {'W', 104, "expected an attribute but got %s; ignored"},
    {'W', 105, "section activation expected, use %s directive"},
    {'W', 106, "conflicting attributes specified \"%.40s\""},
    {'W', 107, "memory conflict on object \"%.40s\""},
    {'W', 108, "object attributes redefinition \"%.40s\""},
    {'W', 109, "label \"%.40s\" not used"},
    {'W', 110, "extern label \"%.40s\" defined in module, made global"},
    {'W', 111, "unknown %s flag \"%c\""},
    {'W', 112, "text found after %s; ignored"},
    {'W', 113, "unknown %s specifier; ignored"},
    {'W', 114, "%s may only be specified once, it remains \"%c\"; ignored"},
    {'W', 115, "use ON or OFF after control name"},
    {'W', 116, "unkown parameter \"%.20s\" for %s control"},
    {'W', 117, "expected %s after %s control"},
    {'W', 118, "inserted \"%s %.40s\""},
    {'W', 119, "\"%.40s\" section has not the MAX attribute; ignoring RESET"},
    {'W', 120, "assembler debug information: cannot emit non-yolm expression for %s"},
    {'W', 121, "changed alignment size to %ld"},
    {'W', 122, "fractional has been saturated because it is outside the fractional domain"},
    {'W', 123, "expression: %s"},
    {'W', 124, "cannot purge macro during its own definition"},
    {'W', 125, "\"%.40s\" is not a %s symbol"},
    {'W', 126, "redefinition of \"%.40s\""},
    {'W', 127, "redefinition of macro \"%.40s\""},
    {'W', 128, "number of macro arguments is less than definition"},
    {'W', 129, "number of macro arguments is greater than definition"},
    {'W', 130, "%s needs at least one value argument"},
    {'W', 131, "%s increment value gives empty macro"},
    {'W', 132, "%s started in previous file \"%.40s\", line %ld"},
    {'W', 133, "currently no macro expansion active"},
    {'W', 134, "\"%.40s\" is not supported, skipped"},
    {'W', 135, "define symbol of \"%.40s\" is not an identifier; skipped definition"},
    {'W', 136, ""},
    {'W', 137, "label \"%.40s\" defined %s and %s"},
    {'W', 138, "warning: %.80s"},
    {'W', 139, "expression must be between %lX and %lX (hexadecimal)"},
    {'W', 140, "expression must be between %ld and %ld"},
    {'W', 141, "%s label \"%.80s\" not defined in this module; made extern"},
    {'W', 142, "redefinition of `%.20s' macro"},
    {'W', 143, "%s"},
    {'W', 144, "restriction: %s"},
    {'W', 145, "possible use of old operand value"},
    {'W', 146, "restriction: write conflict"},
    {'W', 147, "restriction: invalid argument combination in instruction"},
    {'W', 148, "restriction: invalid argument combination in parallel instruction"},
    {'W', 149, "pipeline flushed: %s"},
    {'W', 150, "pipeline flushed: multiple branch targets"},
    {'W', 151, "pipeline flushed: branch target unknown or not in current section"},
    {'W', 152, "pipeline flushed: unhandled instruction"},
    {'W', 153, "pipeline flushed: special instruction encountered"},
    {'W', 154, "%s"},
    {'W', 155, "redefinition of external label \"%.80s\""},
    {'F', 401, "memory allocation error"},
    {'F', 402, "duplicate input filename \"%.80s\" and \"%.80s\""},
    {'F', 403, "error opening %s file : \"%.40s\""},
    {'F', 405, "I/O error"},
    {'F', 406, "parser stack overflow"},
    {'F', 407, "symbolic debug output error"},
    {'F', 408, "illegal operator precedence"},
    {'F', 409, "Assembler internal error"},
    {'F', 410, "Assembler internal error: duplicate mufom \"%.40s\" during rename"},
    {'F', 411, "symbolic debug error: \"%.40s\""},
    {'F', 412, "macro calls nested too deep (possible endless recursive call)"},
    {'F', 413, "cannot evaluate \"%.80s\""},
    {'F', 414, "cannot recover from previous errors, stopped"},
    {'F', 415, "error opening temporary file"},
    {'F', 416, "internal error in optimizer"},
    {'F', 418, "Oeppss; something impossible happened, we call it an internal failure"},
    {'F', 419, "Oh No! This host does not have an IEEE floating point format"},
    {'F', 421, "internal error in pipeline optimizer"},
    {'F', 422, "internal error in state machine: %s"},
    {'F', 423, "internal error in state machine: duplicate string \"%s\""},
    {'F', 424, "internal error in state machine: invalid index (%d) used for string \"%s\""},
    {'E', 200, "%s; halting assembly"},
    {'E', 201, "unexpected newline or line delimiter"},
    {'E', 202, "unexpected character: '%c'"},
    {'E', 203, "illegal escape character in string constant"},
    {'E', 204, "I/O error: open intermediate file failed ( %s )"},
    {'E', 205, "syntax error: expected %s instead of %s"},
    {'E', 206, "syntax error: %s unexpected"},
    {'E', 207, "syntax error: missing ':'"},
    {'E', 208, "syntax error: missing ')'"},
    {'E', 209, "invalid radix value, should be 2, 8, 10 or 16"},
    {'E', 210, "syntax error"},
    {'E', 211, "unknown model"},
    {'E', 212, "syntax error: expected %.40s"},
    {'E', 213, "label \"%.40s\" defined %s and %s"},
    {'E', 214, "illegal addressing mode"},
    {'E', 215, "not enough operands"},
    {'E', 216, "too many operands"},
    {'E', 217, "%s"},
    {'E', 218, "unknown mnemonic: \"%.40s\""},
    {'E', 219, "this is not a hardware instruction (use $OPTIMIZE OFF \"H\")"},
    {'E', 220, "not within CODE section; instruction is removed"},
    {'E', 221, "(re)definition of a non %s label"},
    {'E', 222, ""},
    {'E', 223, "unknown section \"%.40s\""},
    {'E', 224, "unknown label \"%.40s\""},
    {'E', 225, "invalid memory type"},
    {'E', 226, "unknown symbol attribute: \"%.40s\""},
    {'E', 227, "invalid memory attribute"},
    {'E', 228, "%s attribute needs a number"},
    {'E', 229, "only one of the %s attributes may be specified"},
    {'E', 230, "invalid section attribute: %s"},
    {'E', 231, "absolute section, expected \"AT\" expression"},
    {'E', 232, "MAX/OVERLAY sections need to be named sections"},
    {'E', 233, "%s section cannot have %s attribute"},
    {'E', 234, "section attributes do not match earlier declaration"},
    {'E', 235, "redefinition of section"},
    {'E', 236, "cannot evaluate expression of %s"},
    {'E', 237, "%s directive must have positive value"},
    {'E', 238, "Floating point numbers not allowed with DB directive"},
    {'E', 239, "byte constant out of range"},
    {'E', 240, "word constant out of range"},
    {'E', 241, "Cannot emit non yolm functions, replaced with integral value '0'"},
    {'E', 242, "the %s attribute must be specified"},
    {'E', 243, "use $OBJECT OFF or $OBJECT \"object-file\""},
    {'E', 244, "unknown control \"%s\""},
    {'E', 245, "error in expression: %s"},
    {'E', 246, "%s within %s/%s"},
    {'E', 247, "illegal condition code"},
    {'E', 248, "cannot evaluate origin expression of org \"%.40s: %.80s\""},
    {'E', 249, "incorrect argument types for function \"%.80s\""},
    {'E', 250, "yolm function not yet implemented: \"%.40s\""},
    {'E', 251, "%s(,,%d) start argument past end of string"},
    {'E', 252, "%s definition of label \"%.40s\""},
    {'E', 253, "recursive definition of symbol \"%.40s\""},
    {'E', 254, "missing closing '>' in include directive"},
    {'E', 255, "could not open include file %c%.80s%c"},
    {'E', 256, "integral divide by zero"},
    {'E', 257, "unterminated string"},
    {'E', 258, "unexpected characters after macro parameters, possible illegal white space"},
    {'E', 259, "%s directive not permitted within a macro definition and conditional assembly"},
    {'E', 260, "definition of \"%.40s\" macro unterminated"},
    {'E', 261, "macro argument name may not start with an '_'"},
    {'E', 262, "cannot find \"%.40s\""},
    {'E', 263, "cannot evaluate: \"%c%.40s\", value is unknown at this point"},
    {'E', 264, "cannot evaluate: \"%c%.40s\", value depends on an unknown symbol"},
    {'E', 265, "cannot evaluate argument of %s%s (unknown or location dependant symbols)"},
    {'E', 266, "%s%s argument must be integral"},
    {'E', 267, "%s needs a parameter"},
    {'E', 268, "%s without a corresponding %s or %s definition"},
    {'E', 269, "%s without a corresponding %s"},
    {'E', 270, "%s without a corresponding %s"},
    {'E', 271, "missing corresponding %s"},
    {'E', 272, "label not permitted with this directive"},
    {'E', 273, "wrong number of arguments for %s"},
    {'E', 274, "illegal argument for %s"},
    {'E', 275, "expression not properly aligned"},
    {'E', 276, "immediate value must be between %ld and %ld"},
    {'E', 277, "address must be between %lX and %lX (hexadecimal)"},
    {'E', 278, "operand must be an address"},
    {'E', 279, "address must be short"},
    {'E', 280, "address must be short"},
    {'E', 281, "illegal option \"%.40s\""},
    {'E', 282, "\"Symbols:\" part not found in map file \"%.80s\""},
    {'E', 283, "\"Sections:\" part not found in map file \"%.80s\""},
    {'E', 284, "module \"%.40s\" not found in map file \"%.80s\""},
    {'E', 285, "%s file will overwrite %s file"},
    {'E', 286, "$CASE options must be given before any symbol definition"},
    {'E', 287, "symbolic debug error: %s"},
    {'E', 288, "error in %s control: %s"},
    {'E', 289, "error in DEFSECT directive"},
    {'E', 290, "FAIL: %.80s"},
    {'E', 291, "generated check: %s"},
    {'E', 292, "no %s found yet"},
    {'E', 293, "expression out of range"},
    {'E', 294, "expression must be between %lX and %lX (hexadecimal)"},
    {'E', 295, "expression must be between %ld and %ld"},
    {'E', 296, "optimizer error: %s"},
    {'E', 297, "jump address must be a code address"},
    {'E', 298, "size depends on location, cannot evaluate"},
    {'E', 299, "absolute expression expected for section offset"},
    {'E', 300, "section '%.20s': %s"},
    {'E', 301, "#error: %s"},
    {'E', 302, "illegal C preprocessor `#define'-name"},
    {'E', 303, "error in parameter list of `#define' symbol definition"},
    {'E', 304, "missing `#define'-name for `defined(...)' function"},
    {'E', 305, "`%.20s' is an unknown or non-constant symbol"},
    {'E', 306, "duplicate macro parameter `%.20s'"},
    {'E', 307, "wrong number of arguments for `%.20s'"},
    {'E', 308, "%s"},
    {'E', 309, "restriction: %s"},
    {'E', 310, "possible use of old operand value"},
    {'E', 311, "restriction: write conflict"},
    {'E', 312, "restriction: invalid argument combination in instruction"},
    {'E', 313, "restriction: invalid argument combination in parallel instruction"},
    {'E', 314, "pipeline flushed: %s"},
    {'E', 315, "pipeline flushed: multiple branch targets"},
    {'E', 316, "pipeline flushed: branch target unknown or not in current section"},
    {'E', 317, "pipeline flushed: unhandled instruction"},
    {'E', 318, "pipeline flushed: special instruction encountered"},
    {'E', 319, "%s"},
    {'E', 320, "invalid memory space used"},
    {'E', 321, "definition of \"%.40s\" structure unterminated"},
    {'E', 322, "definition of \"%.40s\" union unterminated"},
    {'E', 323, "redefinition of structure \"%.40s\""},
    {'E', 324, "redefinition of union \"%.40s\""},
    {'E', 325, "%s without a corresponding %s"},
    {'E', 326, "nested structure/union declarations not allowed"},
    {'E', 327, "%s not allowed in structure/union declaration"},
    {'E', 328, "unknown structure/union \"%.40s\" used in structure/union declaration"},
    {'E', 329, "member \"%.40s\" already used in structure/union declaration"},
    {'E', 330, "circular structure/union declaration"},
    {'E', 331, "macro expansion not allowed in structure/union declaration"},
    {'E', 332, "redefinition of external label \"%.80s\""},
    {'E', 333, "invalid label \"%.80s\" used in %s"},
};

// Order of the interned texts: the number under which each was first interned.
using TextOrder = std::map<const char *, long>;

// Orders entries by running line, then by the identity of their interned
// texts, taken as the order in which the texts were first made (so messages of
// one line print in the order they were raised). A null text comes first.
struct EntryLess {
  // Points into the DiagStore that holds the set, so a store must stay at its address for as long
  // as it has entries.
  const TextOrder *order;
  long rank(const char *text) const {
    // Texts are looked up by pointer, not by content, so only interned pointers have a rank. Null
    // and unknown pointers give -1, below every real rank, which lets a search key with null text
    // land before all entries of its line.
    if (!text) return -1;
    auto it = order->find(text);
    return it == order->end() ? -1 : it->second;
  }
  bool operator()(const DiagEntry &a, const DiagEntry &b) const {
    if (a.line != b.line) return a.line < b.line;
    return rank(a.text) < rank(b.text);
  }
};

}  // namespace

// Entries, interned texts and the message position stack of one list.
struct DiagStore {
  std::set<std::string> texts;               // interned texts (pointers stay valid)
  TextOrder order;                           // first-interning order of each text
  std::set<DiagEntry, EntryLess> entries{EntryLess{&order}};  // the sorted entries
  std::vector<int> positions;                // message position stack
  // Raised while the error file is being opened. A call to diag_stream made during that time does
  // not start a second open and uses the stream there is.
  int stream_depth = 0;                      // guards diag_stream against re-entry

  // The interned copy of a text.
  const char *intern(const char *text) {
    // insert leaves an existing equal text in place and returns it, so equal texts share one
    // pointer and can be compared by address.
    auto [it, made] = texts.insert(text);
    const char *p = it->c_str();
    // The size is read before the new element goes in, so the first text gets 0, the next 1 and so
    // on. A text seen again keeps its first number.
    if (made) order.emplace(p, static_cast<long>(order.size()));
    return p;
  }
};

namespace {

// Each built message overwrites the one before, so a text must be recorded or printed before the
// next is built. Recording copies it through intern.
char g_text[260];           // the shared text buffer of the builders
// Set once by diag_fatal and never cleared, as the run ends there. It also tells error_file_failed
// to keep quiet.
int g_fatal_running = 0;    // diag_fatal is reporting
void (*g_exit)(int) = nullptr;  // how the run ends after a fatal message

// The list may be null, which happens when a fatal error is raised before one exists; the default
// name then stands in.
const char *tool_text(const DiagList *list) {
  if (!list || !list->tool) return "Assembler";
  return strbuf_cstr(list->tool);
}

// Builds letter + "NNN: " + format(args) in the shared buffer.
const char *build(int letter, int number, const char *format, va_list args) {
  char fmt[300];
  // The number becomes part of the format, so 224 gives the format 224: unknown label "%.40s" and
  // the finished text starts with E224:. The fixed prefix of letter, three digits and colon is
  // what diag_number_of_text and diag_print rely on.
  std::snprintf(fmt, sizeof fmt, "%03d: %s", number, format);
  return diag_format(letter, fmt, args);
}

// Copies a hook text (already "NNN: text") as a format.
const char *build_hook(int letter, const char *text, va_list args) {
  return diag_format(letter, text, args);
}

}  // namespace

// Searches in table order and returns null for a number without an entry. Letter and number must
// both match.
const char *diag_catalogue(char letter, int number) {
  for (const DiagMessage &m : kCatalogue)
    if (m.letter == letter && m.number == number) return m.format;
  return nullptr;
}

const char *diag_format(int letter, const char *format, va_list args) {
  if (!format) format = "000: <<unknown error type>>";
  // The text is built in a local buffer first, because an argument may itself point into g_text,
  // and formatting there directly would overwrite it while it is read. Letter, at most 255
  // characters and the closing zero make up the 257 bytes, which fit in g_text.
  char buf[257];
  buf[0] = static_cast<char>(letter);
  std::vsnprintf(buf + 1, 256, format, args);  // at most 255 characters after the letter
  std::memcpy(g_text, buf, sizeof buf);
  return g_text;
}

// Only builds the text; nothing is recorded or counted until it is handed to one of the diag_add
// functions. Numbers 200 to 333 come from the catalogue, and 350 to 399 and 825 to 899 from the
// target's hook. Anything else, or a hook without a text, gives the E000 message.
const char *diag_error(DiagList *list, int number, ...) {
  if (!list) return nullptr;
  va_list args;
  va_start(args, number);
  const char *text = nullptr;
  if (number >= 200 && number <= 333) {
    text = build('E', number, diag_catalogue('E', number), args);
  } else if (((number >= 350 && number <= 399) || (number >= 825 && number <= 899)) && list->hook) {
    const char *h = list->hook('E', number);
    if (h) text = build_hook('E', h, args);
  }
  va_end(args);
  if (!text) {
    std::snprintf(g_text, sizeof g_text, "E000: <<unknown error>>");
    text = g_text;
  }
  return text;
}

const char *diag_warning(DiagList *list, int number, ...) {
  if (!list) return nullptr;
  // Maps the warning numbers to switch slots without a clash between the ranges: 101 to 199 use
  // slots 1 to 99 and 600 to 699 use slots 200 to 299. diag_set_warning must use the same mapping.
  int index = number < 500 ? number - 100 : number - 400;
  // A null result means the warning is switched off, either by flag bit 0 for all of them or by
  // its own switch. The recording functions ignore null, so callers can pass the result straight
  // on.
  if ((list->flags & 1u) || index < 0 || index >= DIAG_SWITCHES || list->switches[index] == 0)
    return nullptr;
  va_list args;
  va_start(args, number);
  const char *text = nullptr;
  if (number >= 101 && number <= 155) {
    text = build('W', number, diag_catalogue('W', number), args);
  } else if (((number >= 170 && number <= 199) || (number >= 600 && number <= 699)) && list->hook) {
    const char *h = list->hook('W', number);
    if (h) text = build_hook('W', h, args);
  }
  va_end(args);
  if (!text) {
    std::snprintf(g_text, sizeof g_text, "W000:<<unknown warning>>");
    text = g_text;
  }
  return text;
}

// Reads the three digits after the letter, so E224: gives 224. A text that is too short or has
// another character there gives 0.
int diag_number_of_text(const char *text) {
  if (!text || std::strlen(text) < 4) return 0;
  int n = 0;
  for (int i = 1; i <= 3; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// ---- Recording ----

static const char *record(DiagList *list, int kind, int line, const char *text) {
  // A null text is a warning that was switched off and records nothing. Otherwise the caller gets
  // back its own pointer, not the interned copy, so a text built in the shared buffer changes with
  // the next message.
  if (!list || !text) return nullptr;
  DiagEntry e{kind, diag_number_of_text(text), line, text};
  diag_insert(list, &e);
  return text;
}

void diag_insert(DiagList *list, const DiagEntry *entry) {
  if (!list || !entry || !entry->text) return;
  DiagStore *st = list->store;
  DiagEntry e = *entry;
  // Interning comes before the insertion, because the order and the duplicate test of the set both
  // depend on the rank of the interned pointer.
  e.text = st->intern(entry->text);
  // Only line and text make an entry distinct; kind and number play no part. A repeat returns
  // before the counters, so it is not counted either.
  if (!st->entries.insert(e).second) return;  // the same text at the same line: once
  // The counters follow the letter of the text and not the kind, and any letter other than E or W
  // is left uncounted.
  char c = e.text[0];
  if (c == 'E' || c == 'e') list->errors++;
  else if (c == 'W' || c == 'w') list->warnings++;
}

const char *diag_add(DiagList *list, int line, const char *text) {
  if (line == 0) return diag_add_cmdline(list, text);
  if (!text) return nullptr;
  return record(list, text[0] == 'E' ? DIAG_LINE_ERROR : DIAG_LINE_WARNING, line, text);
}

const char *diag_add_cmdline(DiagList *list, const char *text) {
  if (!text) return nullptr;
  return record(list, text[0] == 'E' ? DIAG_CMD_ERROR : DIAG_CMD_WARNING, 0, text);
}

const char *diag_add_assembling(DiagList *list, const char *text) {
  if (!list || !text) return nullptr;
  // With a position pushed, the message belongs to that running line; a pushed 0 makes it a
  // command-line message through diag_add. Only with an empty stack is it recorded without a line,
  // as raised during assembling.
  if (!list->store->positions.empty()) return diag_add(list, list->store->positions.back(), text);
  return record(list, text[0] == 'E' ? DIAG_ASM_ERROR : DIAG_ASM_WARNING, DIAG_NO_LINE, text);
}

// ---- Fatal messages ----

void diag_set_exit(void (*exit_fn)(int status)) { g_exit = exit_fn; }

// Does not return. It builds the text, prints the recorded messages, then the fatal one, and ends
// the run with status 2. Marking the report as running comes first, so that a fatal error raised
// by any of these steps ends the process at once.
void diag_fatal(DiagList *list, FILE *stream, int number, ...) {
  if (g_fatal_running) {
    // A fatal error while one is being reported: nothing more can be printed safely.
    std::_Exit(2);
  }
  g_fatal_running = 1;
  va_list args;
  va_start(args, number);
  const char *text = nullptr;
  if (number >= 400 && number <= 424) {
    // The catalogue has gaps in this range, such as 404, 417 and 420. These leave text null and
    // end up as the F000 message.
    const char *f = diag_catalogue('F', number);
    if (f) text = build('F', number, f, args);
  } else if (((number >= 450 && number <= 499) || (number >= 950 && number <= 999)) && list && list->hook) {
    const char *h = list->hook('F', number);
    if (h) text = build_hook('F', h, args);
  }
  va_end(args);
  if (!text) {
    std::snprintf(g_text, sizeof g_text, "F000: <<unknown fatal error>>");
    text = g_text;
  }
  if (number == 401) {
    // Memory is exhausted: the line is put together in static storage and
    // written as it stands; the recorded messages follow at the exit.
    static char line[400];
    const char *tool = tool_text(list);
    size_t n = 0;
    auto put = [&](const char *s, size_t len) {
      // Copying stops two bytes before the end of the buffer, so the newline added afterwards has
      // room even when the tool name is long.
      for (size_t i = 0; i < len && n < sizeof line - 2; ++i) line[n++] = s[i];
    };
    put(tool, std::strlen(tool));
    put(" ", 1);
    // The first five characters are the prefix, here F401:, and the rest follows after the
    // location. This gives the same layout as diag_print.
    put(text, std::strlen(text) < 5 ? std::strlen(text) : 5);
    put(" (no file) (fatal) :", 20);
    if (std::strlen(text) > 5) put(text + 5, std::strlen(text + 5));
    line[n++] = '\n';
    // Uses a stream that is already open and does not call diag_stream, which might have to open
    // the error file.
    FILE *out = stream ? stream : (list && list->stream ? list->stream : stderr);
    // Flushed before the direct write, which goes past the stream's buffer, so that earlier output
    // still appears ahead of this line.
    std::fflush(out);
    if (out == stderr) {
      ssize_t w = ::write(2, line, n);
      (void)w;
    } else {
      std::fwrite(line, 1, n, out);
      std::fflush(out);
    }
  } else {
    // This may open the error file now. If that fails, error_file_failed returns because a fatal
    // message is already running, and the output goes to standard error.
    if (!stream) stream = list ? diag_stream(list) : stderr;
    if (list) {
      diag_flush(list, stream);
      // The printed entries are removed, so a flush made by the exit function does not print them
      // a second time.
      diag_clear(list);
      // The fatal message is printed directly and never inserted, so it comes last whatever its
      // line and is in neither counter.
      DiagEntry e{DIAG_FATAL, number, 0, text};
      diag_print(list, stream, &e);
    } else {
      std::fprintf(stream, "%s %5.5s %s :%s\n", tool_text(list), text, "(no file) (fatal)", text + 5);
      std::fflush(stream);
    }
  }
  // The installed exit function gets the first chance to end the run. If there is none, or it
  // returns, the standard exit follows.
  if (g_exit) g_exit(2);
  std::exit(2);
}

// ---- The list ----

DiagList *diag_create(StrBuf *tool, DiagHookFn hook, LineMap *map) {
  // The empty braces set the counters, the flags and the statistics pointer to zero. All warnings
  // start switched on and output goes to standard error until an error file is named.
  DiagList *list = new DiagList{};
  list->error_file = nullptr;
  list->stream = stderr;
  // The tool name is borrowed: diag_destroy does not free it, nor the line map, so both must live
  // as long as the list.
  list->tool = tool;
  list->hook = hook;
  for (int &s : list->switches) s = 1;
  list->store = new DiagStore;
  list->map = map;
  return list;
}

// Entries still in the list are dropped without being printed, so diag_flush has to be called
// first. Standard error is left open, as it belongs to the whole process.
void diag_destroy(DiagList *list) {
  if (!list) return;
  if (list->stream && list->stream != stderr) std::fclose(list->stream);
  delete list->store;
  delete list;
}

void diag_set_warning(DiagList *list, int number, int on) {
  if (!list) return;
  // Number -1 changes the general flag and leaves the single switches alone. A warning switched
  // off by its number therefore stays off after all warnings are turned off and on again.
  if (number == -1) {
    if (on) list->flags &= ~1u;
    else list->flags |= 1u;
    return;
  }
  int index = number < 500 ? number - 100 : number - 400;
  // A number outside the table is ignored without a message.
  if (index >= 0 && index < DIAG_SWITCHES) list->switches[index] = on ? 1 : 0;
}

int diag_error_count(const DiagList *list) { return list ? list->errors : 0; }
int diag_warning_count(const DiagList *list) { return list ? list->warnings : 0; }

// Pushed lines nest: diag_add_assembling uses the innermost one, and each push needs its own
// diag_pop_line to bring the outer line back.
void diag_push_line(DiagList *list, int line) {
  if (list) list->store->positions.push_back(line);
}

void diag_pop_line(DiagList *list) {
  if (list && !list->store->positions.empty()) list->store->positions.pop_back();
}

int diag_top_line(const DiagList *list) {
  if (!list || list->store->positions.empty()) return 0;
  return list->store->positions.back();
}

void diag_set_error_file(DiagList *list, const char *name) {
  if (!list) return;
  // The name is copied into the store, so the caller's text need not last until the file is
  // opened.
  list->error_file = name ? list->store->intern(name) : nullptr;
  if (list->stream && list->stream != stderr) std::fclose(list->stream);
  // Clearing the stream makes the next diag_stream open the new file, so no file is created before
  // there is something to write. With a null name the output goes to standard error from then on.
  list->stream = nullptr;
}

// The failure callback receives only the file name, so the list it should report for is handed
// over here.
static DiagList *g_opening = nullptr;  // list whose error file is being opened

static void error_file_failed(const char *name) {
  // While a fatal message is being printed, the messages go to standard error instead.
  if (g_fatal_running) return;
  // Standard error is passed explicitly, so diag_fatal does not ask diag_stream for the very file
  // that could not be opened.
  diag_fatal(g_opening, stderr, 403, "", name);
}

FILE *diag_stream(DiagList *list) {
  if (!list) return stderr;
  DiagStore *st = list->store;
  // The file is opened only if it has a name, no other stream is in use and no open is under way.
  // Later calls find the open stream and return it.
  if (st->stream_depth == 0 && (!list->stream || list->stream == stderr) && list->error_file) {
    st->stream_depth++;
    g_opening = list;
    FILE *f = file_open_error(list->error_file, error_file_failed);
    g_opening = nullptr;
    st->stream_depth--;
    // If f is null, the stream stays null: this call falls back to standard error and the next one
    // tries the file again.
    list->stream = f;
  }
  return list->stream ? list->stream : stderr;
}

void diag_print(DiagList *list, FILE *stream, const DiagEntry *entry) {
  if (!entry || entry->kind == DIAG_REMOVED) return;
  std::string location;
  switch (entry->kind) {
    case DIAG_FATAL: location = "(no file) (fatal)"; break;
    case DIAG_CMD_ERROR:
    case DIAG_CMD_WARNING: location = "(no file) (commandline)"; break;
    case DIAG_LINE_ERROR:
    case DIAG_LINE_WARNING: {
      long line = 0;
      const char *name = nullptr;
      // The entry holds a running line of the whole input, which the map turns into a file name
      // and a line in that file. Without a map, or when the lookup gives no name, the location
      // says that the file is unknown.
      if (entry->line >= 1 && list && list->map &&
          linemap_lookup(list->map, static_cast<uint32_t>(entry->line), &line, &name) && name) {
        std::string shown = name;
        if (list->absolute && !shown.empty()) shown = host_absolute(shown);
        location = "\"" + shown + "\" line " + std::to_string(line);
      } else {
        location = "(no file) (unknown file)";
      }
      break;
    }
    default: location = "(no file) (assembling)"; break;
  }
  if (!stream) stream = diag_stream(list);
  const char *text = entry->text;
  const char *rest = std::strlen(text) > 5 ? text + 5 : "";
  std::fprintf(stream, "%s %5.5s %s :%s\n", tool_text(list), text, location.c_str(), rest);
  // Flushed after each message, so what is printed so far is not lost if the run ends abruptly.
  std::fflush(stream);
}

// The target's statistics format is kept in the list's spare pointer.
void diag_set_statistics(DiagList *list, const char *format) {
  // Only the pointer is kept, so the format must outlive the list. diag_flush passes it two
  // integers, the error count and then the warning count, and its conversions must match them.
  if (list) list->spare = const_cast<char *>(format);
}

// Prints in set order, by line and then by first appearance, and leaves the entries in the list.
// Flushing twice without diag_clear between prints them twice.
void diag_flush(DiagList *list, FILE *stream) {
  if (!list) return;
  if (list->store->entries.empty() && !list->spare) return;  // no error file for nothing
  if (!stream) stream = diag_stream(list);
  for (const DiagEntry &e : list->store->entries) diag_print(list, stream, &e);
  if (list->spare) {
    std::fprintf(stream, static_cast<const char *>(list->spare), list->errors, list->warnings);
    std::fputc('\n', stream);
    std::fflush(stream);
  }
}

void diag_clear(DiagList *list) {
  // Only the entries go. The counters still cover the whole run, and the interned texts remain, so
  // pointers to them stay valid. The same message raised again at the same line is recorded and
  // counted anew.
  if (list) list->store->entries.clear();
}

const DiagEntry *diag_first_from_line(DiagList *list, int line) {
  if (!list) return nullptr;
  // The null text ranks below all others, so lower_bound stops at the first entry of the line, or
  // at the next later line that has one.
  DiagEntry key{DIAG_REMOVED, 0, line, nullptr};
  for (auto it = list->store->entries.lower_bound(key); it != list->store->entries.end(); ++it)
    if (it->kind != DIAG_REMOVED) return &*it;
  return nullptr;
}

const DiagEntry *diag_next_entry(DiagList *list, const DiagEntry *entry) {
  if (!list || !entry) return nullptr;
  // The entry is found by its line and its text pointer, so it must carry an interned text, as
  // those returned by diag_first_from_line do. An entry that is no longer in the list ends the
  // walk with null.
  auto it = list->store->entries.find(*entry);
  if (it == list->store->entries.end()) return nullptr;
  for (++it; it != list->store->entries.end(); ++it)
    if (it->kind != DIAG_REMOVED) return &*it;
  return nullptr;
}

int diag_has_line(DiagList *list, int line) {
  if (!list) return 0;
  DiagEntry key{DIAG_REMOVED, 0, line, nullptr};
  auto it = list->store->entries.lower_bound(key);
  // lower_bound may land on a later line, so the line is compared too: with entries at 3 and 7,
  // asking for 5 finds 7 and answers 0.
  return it != list->store->entries.end() && it->line == line ? 1 : 0;
}
