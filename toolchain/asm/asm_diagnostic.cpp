// Assembler diagnostics: catalogue, text building, the sorted message list and
// its printing (see asm_diagnostic.h).
#include "asm_diagnostic.h"

#include <unistd.h>

#include <climits>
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

// The catalogue, in the order of asm_diagnostic_catalogue.inc.
constexpr DiagnosticMessage kCatalogue[] = {
#define DIAG_MESSAGE(letter, number, name, format) {letter, number, format},
#include "asm_diagnostic_catalogue.inc"
#undef DIAG_MESSAGE
};

// Order of the interned texts: the number under which each was first interned.
using TextOrder = std::map<const char *, long>;

// Orders entries by running line, then by the identity of their interned
// texts, taken as the order in which the texts were first made (so messages of
// one line print in the order they were raised). A null text comes first.
struct EntryLess {
  const TextOrder *order;
  long rank(const char *text) const {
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
struct DiagnosticStore {
  std::set<std::string> texts;  // interned texts (pointers stay valid)
  TextOrder order;              // first-interning order of each text
  std::set<DiagEntry, EntryLess> entries{EntryLess{&order}};  // the sorted entries
  std::vector<int> positions;                                 // message position stack
  int stream_depth = 0;                                       // guards diag_stream against re-entry
  uint64_t changes = 0;  // entries added, and clears: a reader's view of the list is current
                         // while this stays

  // The interned copy of a text.
  const char *intern(const char *text) {
    auto [it, made] = texts.insert(text);
    const char *p = it->c_str();
    if (made) order.emplace(p, static_cast<long>(order.size()));
    return p;
  }
};

namespace {

char g_text[260];               // the shared text buffer of the builders
int g_fatal_running = 0;        // diag_fatal is reporting
void (*g_exit)(int) = nullptr;  // how the run ends after a fatal message

const char *tool_text(const DiagList *list) {
  if (!list || !list->tool) return "Assembler";
  return strbuf_cstr(list->tool);
}

// Builds letter + "NNN: " + format(args) in the shared buffer.
const char *build(int letter, int number, const char *format, va_list args) {
  char fmt[300];
  std::snprintf(fmt, sizeof fmt, "%03d: %s", number, format);
  return diag_format(letter, fmt, args);
}

// Copies a hook text (already "NNN: text") as a format.
const char *build_hook(int letter, const char *text, va_list args) {
  return diag_format(letter, text, args);
}

}  // namespace

const char *diag_catalogue(char letter, int number) {
  for (const DiagnosticMessage &m : kCatalogue)
    if (m.letter == letter && m.number == number) return m.format;
  return nullptr;
}

const char *diag_format(int letter, const char *format, va_list args) {
  if (!format) format = "000: <<unknown error type>>";
  char buf[257];
  buf[0] = static_cast<char>(letter);
  std::vsnprintf(buf + 1, 256, format, args);  // at most 255 characters after the letter
  std::memcpy(g_text, buf, sizeof buf);
  return g_text;
}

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
  int index = number < 500 ? number - 100 : number - 400;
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
  if (!list || !text) return nullptr;
  DiagEntry e{kind, diag_number_of_text(text), line, text};
  diag_insert(list, &e);
  return text;
}

void diag_insert(DiagList *list, const DiagEntry *entry) {
  if (!list || !entry || !entry->text) return;
  DiagnosticStore *st = list->store;
  DiagEntry e = *entry;
  e.text = st->intern(entry->text);
  if (!st->entries.insert(e).second) return;  // the same text at the same line: once
  ++st->changes;
  char c = e.text[0];
  if (c == 'E' || c == 'e')
    list->errors++;
  else if (c == 'W' || c == 'w')
    list->warnings++;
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
  if (!list->store->positions.empty()) return diag_add(list, list->store->positions.back(), text);
  return record(list, text[0] == 'E' ? DIAG_ASM_ERROR : DIAG_ASM_WARNING, DIAG_NO_LINE, text);
}

// ---- Fatal messages ----

void diag_set_exit(void (*exit_fn)(int status)) { g_exit = exit_fn; }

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
    const char *f = diag_catalogue('F', number);
    if (f) text = build('F', number, f, args);
  } else if (((number >= 450 && number <= 499) || (number >= 950 && number <= 999)) && list &&
             list->hook) {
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
      for (size_t i = 0; i < len && n < sizeof line - 2; ++i) line[n++] = s[i];
    };
    put(tool, std::strlen(tool));
    put(" ", 1);
    put(text, std::strlen(text) < 5 ? std::strlen(text) : 5);
    put(" (no file) (fatal) :", 20);
    if (std::strlen(text) > 5) put(text + 5, std::strlen(text + 5));
    line[n++] = '\n';
    FILE *out = stream ? stream : (list && list->stream ? list->stream : stderr);
    std::fflush(out);
    if (out == stderr) {
      ssize_t w = ::write(2, line, n);
      (void)w;
    } else {
      std::fwrite(line, 1, n, out);
      std::fflush(out);
    }
  } else {
    if (!stream) stream = list ? diag_stream(list) : stderr;
    if (list) {
      diag_flush(list, stream);
      diag_clear(list);
      DiagEntry e{DIAG_FATAL, number, 0, text};
      diag_print(list, stream, &e);
    } else {
      std::fprintf(stream, "%s %5.5s %s :%s\n", tool_text(list), text, "(no file) (fatal)",
                   text + 5);
      std::fflush(stream);
    }
  }
  if (g_exit) g_exit(2);
  std::exit(2);
}

// ---- The list ----

DiagList *diag_create(StrBuf *tool, DiagnosticHookCallback hook, LineMap *map) {
  DiagList *list = new DiagList{};
  list->error_file = nullptr;
  list->stream = stderr;
  list->tool = tool;
  list->hook = hook;
  for (int &s : list->switches) s = 1;
  list->store = new DiagnosticStore;
  list->map = map;
  return list;
}

void diag_destroy(DiagList *list) {
  if (!list) return;
  if (list->stream && list->stream != stderr) std::fclose(list->stream);
  delete list->store;
  delete list;
}

void diag_set_warning(DiagList *list, int number, int on) {
  if (!list) return;
  if (number == -1) {
    if (on)
      list->flags &= ~1u;
    else
      list->flags |= 1u;
    return;
  }
  int index = number < 500 ? number - 100 : number - 400;
  if (index >= 0 && index < DIAG_SWITCHES) list->switches[index] = on ? 1 : 0;
}

int diag_error_count(const DiagList *list) { return list ? list->errors : 0; }
int diag_warning_count(const DiagList *list) { return list ? list->warnings : 0; }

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
  list->error_file = name ? list->store->intern(name) : nullptr;
  if (list->stream && list->stream != stderr) std::fclose(list->stream);
  list->stream = nullptr;
}

static DiagList *g_opening = nullptr;  // list whose error file is being opened

static void error_file_failed(const char *name) {
  // While a fatal message is being printed, the messages go to standard error instead.
  if (g_fatal_running) return;
  diag_fatal(g_opening, stderr, F_ERROR_OPENING_FILE, "", name);
}

FILE *diag_stream(DiagList *list) {
  if (!list) return stderr;
  DiagnosticStore *st = list->store;
  if (st->stream_depth == 0 && (!list->stream || list->stream == stderr) && list->error_file) {
    st->stream_depth++;
    g_opening = list;
    FILE *f = file_open_error(list->error_file, error_file_failed);
    g_opening = nullptr;
    st->stream_depth--;
    list->stream = f;
  }
  return list->stream ? list->stream : stderr;
}

void diag_print(DiagList *list, FILE *stream, const DiagEntry *entry) {
  if (!entry || entry->kind == DIAG_REMOVED) return;
  std::string location;
  switch (entry->kind) {
    case DIAG_FATAL:
      location = "(no file) (fatal)";
      break;
    case DIAG_CMD_ERROR:
    case DIAG_CMD_WARNING:
      location = "(no file) (commandline)";
      break;
    case DIAG_LINE_ERROR:
    case DIAG_LINE_WARNING: {
      long line = 0;
      const char *name = nullptr;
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
    default:
      location = "(no file) (assembling)";
      break;
  }
  if (!stream) stream = diag_stream(list);
  const char *text = entry->text;
  const char *rest = std::strlen(text) > 5 ? text + 5 : "";
  std::fprintf(stream, "%s %5.5s %s :%s\n", tool_text(list), text, location.c_str(), rest);
  std::fflush(stream);
}

// The target's statistics format is kept in the list's spare pointer.
void diag_set_statistics(DiagList *list, const char *format) {
  if (list) list->spare = const_cast<char *>(format);
}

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
  if (!list) return;
  list->store->entries.clear();
  ++list->store->changes;
}

const DiagEntry *diag_first_from_line(DiagList *list, int line) {
  if (!list) return nullptr;
  DiagEntry key{DIAG_REMOVED, 0, line, nullptr};
  for (auto it = list->store->entries.lower_bound(key); it != list->store->entries.end(); ++it)
    if (it->kind != DIAG_REMOVED) return &*it;
  return nullptr;
}

const DiagEntry *diag_next_entry(DiagList *list, const DiagEntry *entry) {
  if (!list || !entry) return nullptr;
  auto it = list->store->entries.find(*entry);
  if (it == list->store->entries.end()) return nullptr;
  for (++it; it != list->store->entries.end(); ++it)
    if (it->kind != DIAG_REMOVED) return &*it;
  return nullptr;
}

int diag_line_from(DiagList *list, int line) {
  if (!list) return INT_MAX;
  DiagEntry key{DIAG_REMOVED, 0, line, nullptr};
  auto it = list->store->entries.lower_bound(key);
  return it != list->store->entries.end() ? it->line : INT_MAX;
}

uint64_t diag_changes(const DiagList *list) { return list ? list->store->changes : 0; }

int diag_has_line(DiagList *list, int line) {
  if (!list) return 0;
  DiagEntry key{DIAG_REMOVED, 0, line, nullptr};
  auto it = list->store->entries.lower_bound(key);
  return it != list->store->entries.end() && it->line == line ? 1 : 0;
}

void asm_diagnostic_reset() {
  g_fatal_running = 0;
  g_exit = nullptr;
  g_opening = nullptr;
}
