// Scanner: source files and their lines, line markers, running lines, DEFINE
// substitution, tokens and the 20-slot token ring.
#include "asm_scan.h"

#include <cassert>
#include <cstring>
#include <new>
#include <string_view>

#include "asm_access.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_main.h"
#include "asm_target.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "mmi.h"
#include "ptrstack.h"
#include "strbuf.h"

namespace {

constexpr char kDefaultStart[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ._@";
constexpr char kDefaultContinue[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ._0123456789";
constexpr char kSubstMarker = '\x01';

bool is_dec(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char ascii_upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Running line at which the scanner's messages are placed.
long message_line(const Scanner *s) {
  if (s->running_line == 0 && !s->file && asm_ctx && asm_ctx->source_scanner &&
      asm_ctx->source_scanner != s)
    return asm_ctx->source_scanner->running_line;
  return s->running_line;
}

void report(const Scanner *s, const char *text) {
  if (s->diag && text) diag_add(s->diag, static_cast<int>(message_line(s)), text);
}

// True when the macro state may hold DEFINE symbols: without any, no name has a value and
// no text is substituted, so the scanner need not ask.
[[gnu::always_inline]] inline bool defines_possible(const Scanner *s) {
  if (s->macro_gate) return s->macro_gate->defines;
  return !s->macro_ops->define_count || s->macro_ops->define_count(s->macro) != 0;
}

// True when a macro may have the name: only then is it looked up.
[[gnu::always_inline]] inline bool may_be_macro(const Scanner *s, std::string_view name) {
  // The gate's shapes first: nearly every name has a shape that no macro name has.
  if (const ScanMacroGate *gate = s->macro_gate) {
    if (name.empty()) return false;
    uint32_t shapes = gate->macro_shapes[ascii_upper(static_cast<unsigned char>(name[0]))];
    return shapes != 0 && (shapes & (1u << (name.size() < 31 ? name.size() : 31))) && s->macro &&
           s->macro_ops && s->macro_ops->find_macro;
  }
  if (!s->macro || !s->macro_ops || !s->macro_ops->find_macro) return false;
  return !s->macro_ops->may_be_macro || s->macro_ops->may_be_macro(s->macro, name);
}

// True when the macro state may have an expansion line to give: without an expansion in
// progress it has none (and asking changes nothing, which debug builds check).
bool may_expand(Scanner *s) {
  // The gate's answer first: nearly every line is read with no expansion in progress.
  if (s->macro_gate && !s->macro_gate->expanding) {
#ifndef NDEBUG
    int counted_new = 0;
    assert(!(s->macro && s->macro_ops && s->macro_ops->expansion_line) ||
           !s->macro_ops->expansion_line(s->macro, &s->line.own, &counted_new));
#endif
    return false;
  }
  return s->macro && s->macro_ops && s->macro_ops->expansion_line;
}

// True when the macro state's filter may drop a new line: while no conditional group skips
// lines it keeps every line (and asking changes nothing, which debug builds check).
bool may_filter(Scanner *s) {
  // The gate's answer first: nearly every line is read with no conditional group skipping.
  if (s->macro_gate && !s->macro_gate->skipping) {
#ifndef NDEBUG
    if (s->macro && s->macro_ops && s->macro_ops->line_filter) {
      const char *name;
      long line, running;
      scanner_position(s, &name, &line, &running);
      assert(s->macro_ops->line_filter(s->macro, s->line.c_str(), name, line));
      assert(s->macro_gate->defines ==
             (!s->macro_ops->define_count || s->macro_ops->define_count(s->macro) != 0));
    }
#endif
    return false;
  }
  return s->macro && s->macro_ops && s->macro_ops->line_filter;
}

// The macro definition of a name, or null.
void *find_macro(const Scanner *s, const char *name) {
  return may_be_macro(s, name) ? s->macro_ops->find_macro(s->macro, name) : nullptr;
}

bool skips_blanks(const Scanner *s) {
  return !((s->flags & SCAN_NO_SKIP) && !(s->flags & SCAN_TEXT_BLANKS));
}

// True when the first n bytes of buf are blanks and substitution markers only
// (a $-word is recognised only as a line's first token).
bool only_blanks_before(const char *buf, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!is_blank(static_cast<unsigned char>(buf[i])) && buf[i] != kSubstMarker) return false;
  return true;
}

// True when the byte at index i of text is the second byte of a kanji pair.
bool is_kanji_second(std::string_view text, size_t i) {
  size_t k = 0;
  while (k < i) k += is_kanji_lead(static_cast<unsigned char>(text[k])) ? 2 : 1;
  return k > i;
}

// Text buffers of tokens are recycled: clearing a token puts its buffer in a
// small pool, from which the next token's text is taken, so that scanning an
// identifier does not allocate. The pool holds at most kTextPoolSize buffers.
constexpr int kTextPoolSize = 32;
constexpr uint32_t kTextMinCapacity = 32;  // new token texts get at least this room
constexpr uint32_t kTextMaxPooled = 256;   // larger buffers go back to the memory manager
StrBuf *g_text_pool[kTextPoolSize];
int g_text_pool_count = 0;

StrBuf *make_text(const char *p, size_t n) {
  StrBuf *b = nullptr;
  if (g_text_pool_count > 0 && g_text_pool[g_text_pool_count - 1]->capacity > n) {
    b = g_text_pool[--g_text_pool_count];
  } else {
    b = strbuf_new(n + 1 > kTextMinCapacity ? n + 1 : kTextMinCapacity);
    if (!b) return nullptr;
  }
  // The buffer has room for the text and a terminating NUL.
  std::memcpy(b->start, p, n);
  b->cursor = b->start + n;
  return b;
}

// Frees a token's text buffer or keeps it in the pool.
void release_text(StrBuf *b) {
  if (g_text_pool_count < kTextPoolSize && b->capacity >= kTextMinCapacity &&
      b->capacity <= kTextMaxPooled) {
    g_text_pool[g_text_pool_count++] = b;
    return;
  }
  strbuf_free(b);
}

// Free-standing tokens are recycled the same way (the text reader makes and
// frees one per operand).
constexpr int kTokenPoolSize = 32;
Token *g_token_pool[kTokenPoolSize];
int g_token_pool_count = 0;

// Returns the pooled text buffers and tokens to the memory manager.
void drain_pools() {
  while (g_text_pool_count > 0) strbuf_free(g_text_pool[--g_text_pool_count]);
  while (g_token_pool_count > 0) delete g_token_pool[--g_token_pool_count];
}

}  // namespace

EXPR_N *scanner_integer_node(const uint8_t bytes[8]) {
  EXPR_N *node = i3e_node_alloc();
  int lead = 0;
  while (lead < 7 && bytes[lead] == 0) ++lead;
  node->kind = static_cast<uint16_t>(EXPR_EMPTY + (8 - lead));
  std::memcpy(node->num, bytes, 8);
  return node;
}

namespace {

// The line number that positions in file f report, and the file name they give.
inline long reported_line(const ScanFile *f) {
  return f->error_name.empty() ? f->lines_read + f->line_offset : f->error_offset + f->lines_read;
}
inline const char *reported_name(const ScanFile *f) {
  return f->error_name.empty() ? f->reported_name.c_str() : f->error_name.c_str();
}

[[gnu::always_inline]] inline void count_running_line(Scanner *s, const char *text) {
  ++s->running_line;
  s->sub_line = 0;
  if (s->line_map && s->file) {
    // Lines that follow one another in a file map by one entry: the map is asked only
    // when something may have changed since this file's last line.
    ScanFile *f = s->file;
    const long running = s->running_line;
    const long line = reported_line(f);
    long delta = running - line;
    if (!f->mapped || f->mapped_changes != s->line_map->changes || f->mapped_marks != f->marks ||
        f->mapped_delta != delta || running <= f->mapped_running) {
      f->mapped = linemap_add(s->line_map, static_cast<uint32_t>(s->running_line),
                              static_cast<uint32_t>(line), reported_name(f));
      f->mapped_changes = s->line_map->changes;
      f->mapped_marks = f->marks;
      f->mapped_delta = delta;
    }
    f->mapped_running = running;
  }
  if (s->listing && s->listing_ops && s->listing_ops->add_line)
    s->listing_ops->add_line(s->listing, s->running_line, text);
}

// Reads one physical line of the current file, in place in its reader; false at
// its end. A line cut short by a NUL byte ends the file where the scanner meets it.
bool read_physical(Scanner *s, const char **text, size_t *size) {
  if (!s->file || !s->file->reader) return false;
  if (!source_read_line(s->file->reader, text, size)) return false;
  ++s->file->lines_read;
  return true;
}

// Reads, joins and counts one line of the current file into line (where the
// reader keeps it, unless continuation lines were joined); false at the end of
// the file (the line is then a lone line feed).
[[gnu::always_inline]] inline bool read_joined_line(Scanner *s, ScanLine *line, int for_cpp) {
  const char *text;
  size_t size;
  if (!read_physical(s, &text, &size)) {
    line->show("\n", 1);
    s->at_end = 1;
    return false;
  }
  line->show(text, size, source_line_plain(s->file->reader));
  auto continued = [](std::string_view l) {
    return l.size() > 1 && l[l.size() - 2] == '\\' && !is_kanji_second(l, l.size() - 2);
  };
  if ((s->flags & SCAN_CONTINUATION) && continued(line->view())) {
    std::string &joined = line->edit();
    while (continued(joined)) {
      if (!read_physical(s, &text, &size)) {
        joined[joined.size() - 2] = ' ';
        break;
      }
      joined.erase(joined.size() - 2);
      joined.append(text, size);
    }
    line->edited();
  }
  if (!for_cpp || !s->listing_x) count_running_line(s, line->c_str());
  if (target() && target()->hooks.line_end) target()->hooks.line_end(s);
  return true;
}

// Parses a decimal number at p (after blanks); false when there is none.
bool parse_marker_number(const char *&p, long *value) {
  while (is_blank(static_cast<unsigned char>(*p)) || *p == '\r' || *p == '\n') ++p;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  if (!is_dec(static_cast<unsigned char>(*p))) return false;
  long v = 0;
  while (is_dec(static_cast<unsigned char>(*p))) {
    if (v < 100000000L) v = v * 10 + (*p - '0');
    ++p;
  }
  *value = neg ? -v : v;
  return true;
}

// Parses blanks and a double-quoted name of any length; false when none.
bool parse_marker_name(const char *p, std::string *name) {
  while (is_blank(static_cast<unsigned char>(*p))) ++p;
  if (*p != '"') return false;
  const char *q = std::strchr(p + 1, '"');
  if (!q || q == p + 1) return false;
  name->assign(p + 1, q);
  return true;
}

// Handles a line beginning with '#' as a line marker; false for an ordinary line.
bool try_line_marker(Scanner *s, const char *text) {
  const char *p = text + 1;
  while (is_blank(static_cast<unsigned char>(*p))) ++p;
  ScanFile *f = s->file;
  ++f->marks;
  if (is_dec(static_cast<unsigned char>(*p)) ||
      (std::strncmp(p, "line", 4) == 0 && !is_alpha(static_cast<unsigned char>(p[4])) &&
       p[4] != '_')) {
    if (!is_dec(static_cast<unsigned char>(*p))) p += 4;
    long n;
    if (parse_marker_number(p, &n)) {
      f->line_offset = n - f->lines_read - 1;
      std::string name;
      if (parse_marker_name(p, &name)) f->reported_name = name;
    }
    return true;
  }
  if (std::strncmp(p, "pragma", 6) == 0) {
    const char *rest = p + 6;
    const char *q = rest;
    while (is_blank(static_cast<unsigned char>(*q))) ++q;
    long n;
    if (std::strncmp(q, "err", 3) == 0 && is_blank(static_cast<unsigned char>(q[3]))) {
      const char *r = q + 3;
      if (parse_marker_number(r, &n)) {
        f->error_offset = n - f->lines_read - 1;
        std::string name;
        if (parse_marker_name(r, &name)) f->error_name = name;
        return true;
      }
    }
    std::string hook_text(rest);
    if (hook_text.empty() || hook_text.back() != '\n') hook_text.push_back('\n');
    if (target() && target()->hooks.pragma) target()->hooks.pragma(asm_ctx, hook_text.c_str());
    f->error_name.clear();
    return true;
  }
  return false;
}

inline void settle_current(Scanner *s);

// Reads the next line from the first source that has one (expansion, C
// preprocessor, file) into the scanner's line.
void next_line(Scanner *s) {
  settle_current(s);
  bool got = false;
  int counted_new = 0;
  if (may_expand(s) && s->macro_ops->expansion_line(s->macro, &s->line.own, &counted_new)) {
    got = true;
    s->line.edited();
    if (counted_new) {
      // An expansion line is a line of its own in the listing, marked as such
      // by the writer's expansion nesting.
      ++s->running_line;
      s->sub_line = 0;
      if (s->listing && s->listing_ops && s->listing_ops->add_line)
        s->listing_ops->add_line(s->listing, s->running_line, s->line.c_str());
    }
  } else if (s->cpp && s->cpp_ops && s->cpp_ops->next_line) {
    got = s->cpp_ops->next_line(s->cpp, &s->line.own) != 0;
    if (!got) {
      s->line.show("\n", 1);
      s->at_end = 1;
    } else {
      s->line.edited();
      // Listing option x: the output lines are the running lines, each
      // mapped to the source line that completed it.
      if (s->listing_x) count_running_line(s, s->line.c_str());
    }
  } else {
    for (;;) {
      got = read_joined_line(s, &s->line, 0);
      if (!got) break;
      if (s->line[0] != '#' || s->cpp || !try_line_marker(s, s->line.c_str())) break;
    }
  }
  s->flags |= SCAN_LINE_START | SCAN_KEYWORDS;
  s->substitute = 1;
  s->no_substitute_line = 0;
  s->pos = 0;
  if (got && may_filter(s)) {
    const char *name;
    long line, running;
    scanner_position(s, &name, &line, &running);
    if (!s->macro_ops->line_filter(s->macro, s->line.c_str(), name, line)) {
      s->line.show("\n", 1);
      if (s->listing && s->listing_ops && s->listing_ops->mark_skipped)
        s->listing_ops->mark_skipped(s->listing, s->running_line);
    }
  }
}

// Skips a COMMENT block: blanks and line ends, a delimiter, text up to the next delimiter.
[[gnu::noinline]] void skip_comment_block(Scanner *s) {
  for (;;) {
    while (s->pos < s->line.size() && (is_blank(static_cast<unsigned char>(s->line[s->pos])) ||
                                       s->line[s->pos] == '\n' || s->line[s->pos] == '\r'))
      ++s->pos;
    if (s->pos < s->line.size()) break;
    next_line(s);
    if (s->at_end) return;
  }
  char delim = s->line[s->pos++];
  for (;;) {
    size_t at = s->line.view().find(delim, s->pos);
    if (at != std::string::npos) {
      s->pos = at + 1;
      return;
    }
    next_line(s);
    if (s->at_end) return;
  }
}

// Decodes one backslash escape at text[i] (after the backslash); appends to out.
size_t decode_escape(Scanner *s, const char *text, size_t i, std::string *out) {
  char c = text[i];
  switch (c) {
    case 'n':
      out->push_back('\n');
      return i + 1;
    case 't':
      out->push_back('\t');
      return i + 1;
    case 'r':
      out->push_back('\r');
      return i + 1;
    case 'a':
      out->push_back('\a');
      return i + 1;
    case 'b':
      out->push_back('\b');
      return i + 1;
    case 'f':
      out->push_back('\f');
      return i + 1;
    case 'v':
      out->push_back('\v');
      return i + 1;
    case '0':
      out->push_back('\0');
      return i + 1;
    case '\\':
    case '\'':
    case '"':
      out->push_back(c);
      return i + 1;
    case 'x': {
      int v = 0, n = 0;
      while (n < 2) {
        unsigned char h = static_cast<unsigned char>(text[i + 1 + n]);
        int d = is_dec(h)                ? h - '0'
                : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                         : -1;
        if (d < 0) break;
        v = v * 16 + d;
        ++n;
      }
      if (n > 0) {
        out->push_back(static_cast<char>(v));
        return i + 1 + n;
      }
      break;
    }
    default:
      break;
  }
  report(s, diag_error(s->diag, E_ILLEGAL_ESCAPE_CHARACTER_STRING));
  if (c != '\n' && c != 0) {
    out->push_back(c);
    return i + 1;
  }
  return i;
}

// Free the owned parts of a token and mark it empty.
void clear_token(Token *t) {
  if (t->value) i3e_expr_free(t->value);
  if (t->text) release_text(t->text);
  t->value = nullptr;
  t->text = nullptr;
  t->keyword = nullptr;
  t->macro = nullptr;
  t->spelled = nullptr;
  t->code = TK_EOF;
  t->column = -1;
}

// Makes the text of an identifier that still stands only in the line.
[[gnu::noinline]] void make_spelled_text(Token *t) {
  t->text = make_text(t->spelled, t->spelled_size);
  if (t->text && t->spelled_upper)
    for (uint32_t k = 0; k < t->spelled_size; ++k)
      t->text->start[k] = static_cast<char>(ascii_upper(static_cast<unsigned char>(t->spelled[k])));
  t->spelled = nullptr;
}

// Gives the current token its text before anything may change or leave the line it stands in
// (only the current token can be without it, see scanner_next).
inline void settle_current(Scanner *s) {
  Token *t = &s->ring[s->current];
  if (t->spelled) make_spelled_text(t);
}

// A line feed or a comment ended the line: the next token starts a statement.
void line_ended(Scanner *s) {
  s->flags |= SCAN_LINE_START | SCAN_KEYWORDS;
  s->no_substitute_line = 0;
}

// The line feed that closes the line at the scan position, a token of every line, read at
// once into t; false (nothing changed) when the line goes on.
inline bool take_line_feed(Scanner *s, Token *t) {
  if (s->at_end || s->pos + 1 != s->line.size() || s->line[s->pos] != '\n') return false;
  clear_token(t);
  t->code = TK_EOL;
  t->column = static_cast<int>(s->pos);
  line_ended(s);
  ++s->pos;
  s->last_token = TK_EOL;
  return true;
}

int scan_other_token(Scanner *s, Token *t, const char *text);

// Scans into a ring slot and applies the end-of-file and after-END rules.
void fill_slot(Scanner *s, Token *t) {
  // A line feed needs none of them (after END it becomes an ignored token, below).
  if (s->flags & SCAN_AFTER_END) {
    scan_token(s, t, nullptr);
  } else {
    if (take_line_feed(s, t)) return;
    scan_other_token(s, t, nullptr);
  }
  if (t->code == TK_EOF && s->file) {
    if (scanner_close_file(s) == 0) {
      t->code = TK_END_INCLUDE;
    } else if (s->listing && s->listing_ops && s->listing_ops->input_ended) {
      s->listing_ops->input_ended(s->listing);
    }
  } else if (t->code == TK_EOF && s->at_end && s->listing && s->listing_ops &&
             s->listing_ops->input_ended) {
    s->listing_ops->input_ended(s->listing);
  }
  if (t->code == TK_INSERTED_EOL) t->code = TK_EOF;
  if ((s->flags & SCAN_AFTER_END) && t->code != TK_EOF) {
    if (t->code != TK_EOL && !(s->flags & SCAN_END_REPORTED)) {
      s->flags |= SCAN_END_REPORTED;
      report(s, diag_warning(s->diag, W_TEXT_AFTER_IGNORED, "END"));
    }
    clear_token(t);
    t->code = TK_IGNORED;
  }
}

void set_one_char(Scanner *s, Token *t, int c) {
  t->code = c;
  if (c >= 32 && c <= 126) {
    char name = static_cast<char>(c);
    const KeywordEntry *row = kw_find_name(s->keywords, std::string_view(&name, 1));
    if (row && (row->kind != KW_DIRECTIVE || (s->flags & SCAN_KEYWORDS))) {
      t->code = row->token;
      t->keyword = row;
    }
  }
}

}  // namespace

bool is_kanji_lead(unsigned char c) { return (c >= 0x80 && c <= 0x9F) || c >= 0xE0; }

// ---- Creation ----

Scanner *scanner_create(FILE *file, const char *name, const KeywordEntry *directives,
                        const TargetSuffix *suffixes, int reals, CppState *cpp, MacroState *macro,
                        DiagList *diag, ListingWriter *listing, LineMap *map) {
  Scanner *s = new (std::nothrow) Scanner();
  if (!s) return nullptr;
  s->keywords = kw_tables_create(0);
  s->includes = ptrstack_create();
  if (!s->keywords || !s->includes) {
    kw_tables_destroy(s->keywords);
    ptrstack_destroy(s->includes);
    delete s;
    return nullptr;
  }
  kw_register(s->keywords, directives);
  int n = 0;
  for (const TargetSuffix *x = suffixes; x && x->letter && n < 32; ++x, ++n) {
    s->radix_text[n][0] = x->letter;
    s->radix_text[n][1] = 0;
    s->radix_rows[n] = RadixRow{nullptr, s->radix_text[n], 3, x->radix};
  }
  s->radix_rows[n] = RadixRow{nullptr, nullptr, 0, 0};
  lit_init(&s->literals, s->radix_rows, 10);
  s->flags = SCAN_CASE_SENSITIVE | SCAN_LINE_START | SCAN_KEYWORDS | SCAN_COMMENTS | SCAN_LOGICAL |
             SCAN_TEXT_BLANKS | (reals ? static_cast<uint32_t>(SCAN_REALS) : 0u);
  s->substitute = 1;
  scanner_set_identifier_chars(s, kDefaultStart, kDefaultContinue);
  s->cpp = cpp;
  s->macro = macro;
  s->diag = diag;
  s->listing = listing;
  s->line_map = map;
  s->line.show("\n", 1);
  s->pos = 1;
  for (Token &t : s->ring) {
    t.code = TK_EOF;
    t.column = -1;
  }
  if (file) {
    s->file = new (std::nothrow) ScanFile();
    if (!s->file) {
      scanner_destroy(s);
      return nullptr;
    }
    s->file->stream = file;
    s->file->reader = source_reader_new(file);
    if (!s->file->reader) {
      scanner_destroy(s);
      return nullptr;
    }
    s->file->name = name ? name : "";
    s->file->reported_name = s->file->name;
    s->include_depth = 1;
  }
  return s;
}

void scanner_destroy(Scanner *s) {
  if (!s) return;
  while (s->file) scanner_close_file(s);
  for (Token &t : s->ring) clear_token(&t);
  drain_pools();
  if (!s->keywords_lent) kw_tables_destroy(s->keywords);
  ptrstack_destroy(s->includes);
  delete s;
}

void scanner_lend_keywords(Scanner *s, KeywordTables *kt) {
  if (!s->keywords_lent) kw_tables_destroy(s->keywords);
  s->keywords = kt;
  s->keywords_lent = true;
}

void scanner_set_macro_ops(Scanner *s, const ScanMacroOperations *ops) {
  s->macro_ops = ops;
  s->macro_gate = ops && ops->gate && s->macro ? ops->gate(s->macro) : nullptr;
}
void scanner_set_cpp_ops(Scanner *s, const ScanPreprocessorOperations *ops) { s->cpp_ops = ops; }
void scanner_set_listing_ops(Scanner *s, const ScanListingOperations *ops) { s->listing_ops = ops; }

int scanner_open_file(Scanner *s, FILE *stream, const char *name) {
  settle_current(s);
  if (s->include_depth >= SCAN_MAX_INCLUDE_DEPTH) return -1;
  ScanFile *f = new (std::nothrow) ScanFile();
  if (!f) return -1;
  if (s->file && ptrstack_push(s->includes, s->file) != 0) {
    delete f;
    return -1;
  }
  f->stream = stream;
  f->reader = source_reader_new(stream);
  if (!f->reader) {
    if (s->file) ptrstack_pop(s->includes);
    delete f;
    return -1;
  }
  f->name = name ? name : "";
  f->reported_name = f->name;
  s->file = f;
  ++s->include_depth;
  s->at_end = 0;
  if (s->macro && s->macro_ops && s->macro_ops->file_event)
    s->macro_ops->file_event(s->macro, f->name.c_str());
  return 0;
}

int scanner_close_file(Scanner *s) {
  settle_current(s);
  ScanFile *f = s->file;
  if (!f) {
    s->at_end = 1;
    return -1;
  }
  if (s->verbose) {
    std::printf("%5ld lines (total now %ld)\n", f->lines_read, s->running_line);
    std::fflush(stdout);
  }
  source_reader_free(f->reader);
  if (f->stream) std::fclose(f->stream);
  delete f;
  --s->include_depth;
  s->file = static_cast<ScanFile *>(ptrstack_pop(s->includes));
  s->line.show("", 0);
  s->pos = 0;
  if (s->macro && s->macro_ops && s->macro_ops->file_event)
    s->macro_ops->file_event(s->macro, nullptr);
  if (s->file) {
    if (s->verbose) {
      std::printf("Resuming with \"%s\"\n", s->file->name.c_str());
      std::fflush(stdout);
    }
    s->at_end = 0;
    return 0;
  }
  s->at_end = 1;
  return -1;
}

const char *scanner_file_name(const Scanner *s) {
  return s->file ? s->file->name.c_str() : nullptr;
}

void scanner_set_identifier_chars(Scanner *s, const char *start, const char *cont) {
  if (start) {
    std::memset(s->ident_start, 0, sizeof s->ident_start);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(start); *p; ++p)
      s->ident_start[*p] = true;
  }
  if (cont) {
    std::memset(s->ident_continue, 0, sizeof s->ident_continue);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(cont); *p; ++p)
      s->ident_continue[*p] = true;
  }
  if (s->macro && s->macro_ops && s->macro_ops->identifier_chars)
    s->macro_ops->identifier_chars(s->macro, start, cont);
}

static void set_flag(Scanner *s, uint32_t flag, int on) {
  if (on)
    s->flags |= flag;
  else
    s->flags &= ~flag;
}

void scanner_set_case(Scanner *s, int on) { set_flag(s, SCAN_CASE_SENSITIVE, on); }
void scanner_set_escapes(Scanner *s, int on) { set_flag(s, SCAN_ESCAPES, on); }
void scanner_set_continuation(Scanner *s, int on) { set_flag(s, SCAN_CONTINUATION, on); }
void scanner_set_after_end(Scanner *s) { s->flags |= SCAN_AFTER_END; }

void scanner_set_text_blanks(Scanner *s, int significant) {
  if (significant)
    s->flags &= ~(SCAN_TEXT_BLANKS | SCAN_NO_SKIP);
  else
    s->flags |= SCAN_TEXT_BLANKS;
}

int scanner_radix(const Scanner *s) { return lit_default_radix(&s->literals); }
int scanner_set_radix(Scanner *s, int radix) { return lit_set_default_radix(&s->literals, radix); }

// ---- Lines ----

bool scanner_read_file_line(Scanner *s, std::string *out, int for_cpp) {
  settle_current(s);
  ScanLine line;
  bool got = read_joined_line(s, &line, for_cpp);
  out->assign(line.view());
  return got;
}

bool scanner_read_next_line(Scanner *s) {
  scanner_drop_lookahead(s);
  next_line(s);
  return !s->at_end;
}

void scanner_position(const Scanner *s, const char **file, long *line, long *running) {
  if (running) *running = s->running_line;
  const ScanFile *f = s->file;
  if (!f) {
    if (file) *file = "";
    if (line) *line = 0;
    return;
  }
  if (file) *file = reported_name(f);
  if (line) *line = reported_line(f);
}

namespace {

// DEFINE substitution (where may) and marker removal of the rest of the line; see
// scanner_substitute_rest.
[[gnu::noinline]] void substitute_rest(Scanner *s, bool may) {
  std::string_view line = s->line.view();
  // Without substitution only markers could change the line; most lines have none.
  if (!may && line.find(kSubstMarker) == std::string_view::npos) return;
  settle_current(s);
  // The tail handed to the substitution keeps its buffer between calls (no
  // allocation per line); the substitution never calls back into a scanner.
  static std::string tail;
  size_t marker = may ? line.find(kSubstMarker, s->pos) : std::string::npos;
  if (!s->substitute && marker != std::string::npos) {
    tail.assign(line.substr(marker + 1));
    if (s->macro_ops->substitute(s->macro, &tail)) {
      s->line.edit().replace(marker + 1, std::string::npos, tail);
      s->line.edited();
    }
  } else if (may && s->pos <= line.size()) {
    tail.assign(line.substr(s->pos));
    if (s->macro_ops->substitute(s->macro, &tail)) {
      s->line.edit().replace(s->pos, std::string::npos, tail);
      s->line.edited();
      s->substitute = 0;
    }
  }
  // Remove every marker, keeping the scan position and token columns in place.
  size_t first = s->line.view().find(kSubstMarker);
  if (first == std::string::npos) return;
  std::string &text = s->line.edit();
  size_t before_pos = 0;
  size_t out = first;
  for (size_t i = first; i < text.size(); ++i) {
    if (text[i] == kSubstMarker) {
      if (i < s->pos) ++before_pos;
      continue;
    }
    text[out++] = text[i];
  }
  text.resize(out);
  s->line.edited();
  s->pos -= before_pos;
}

}  // namespace

void scanner_substitute_rest(Scanner *s, int substitute) {
  // Most lines are read with no DEFINE symbol in existence (the gate says so first) and hold
  // no marker, known of a line as read.
  const bool may = substitute && (!s->macro_gate || s->macro_gate->defines) &&
                   !s->no_substitute_line && s->macro && s->macro_ops && s->macro_ops->substitute &&
                   defines_possible(s);
  if (!may && s->line.plain) return;
  substitute_rest(s, may);
}

const char *scanner_line_text(Scanner *s, int substitute) {
  scanner_substitute_rest(s, substitute);
  return s->line.c_str();
}

const char *scanner_rest_text(Scanner *s, int substitute) {
  scanner_substitute_rest(s, substitute);
  size_t from = s->pos;
  if (s->lookahead > 0) {
    int col = s->ring[(s->current + 1) % SCAN_RING].column;
    if (col >= 0 && static_cast<size_t>(col) <= s->line.size()) from = static_cast<size_t>(col);
  }
  if (from > s->line.size()) from = s->line.size();
  return s->line.c_str() + from;
}

std::string_view scanner_line_view(Scanner *s, int substitute) {
  scanner_substitute_rest(s, substitute);
  // A plain line is one as read, where the reader hands out no line with a NUL byte.
  if (s->line.plain) return s->line.view();
  return std::string_view(s->line.c_str());
}

void scanner_skip_line(Scanner *s) {
  size_t at = std::string::npos;
  // The statement parser skips a line that the statement has skipped already: the scan
  // position is then at its end.
  if (s->pos < s->line.size() && (s->line[s->pos] == '\n' || s->line[s->pos] == '\x02')) {
    scanner_drop_lookahead(s);
    return;
  }
  // A line as read has its only line feed at its end and no inserted-line mark before it.
  if (s->line.plain) {
    s->pos = s->line.size() - 1;
    scanner_drop_lookahead(s);
    return;
  }
  for (size_t i = s->pos, n = s->line.size(); i < n; ++i)
    if (s->line[i] == '\n' || s->line[i] == '\x02') {
      at = i;
      break;
    }
  if (at == std::string::npos) at = s->line.view().rfind('\n');
  if (at != std::string::npos) s->pos = at;
  scanner_drop_lookahead(s);
}

void scanner_replace_line(Scanner *s, const char *text) {
  settle_current(s);
  scanner_drop_lookahead(s);
  s->line.assign(text ? text : "");
  s->pos = 0;
  s->flags &= ~SCAN_LINE_START;
  s->flags |= SCAN_KEYWORDS;
  s->no_substitute_line = 1;
  s->at_end = 0;
}

void scanner_insert_line(Scanner *s, const char *text) {
  settle_current(s);
  scanner_drop_lookahead(s);
  s->line.own.assign(text ? text : "");
  s->line.own.append("\x02\x02\x02");
  s->line.edited();
  s->pos = 0;
  s->flags |= SCAN_LINE_START | SCAN_KEYWORDS;
  s->no_substitute_line = 1;
  ++s->sub_line;
  if (s->listing && s->listing_ops && s->listing_ops->add_subline)
    s->listing_ops->add_subline(s->listing, s->running_line, s->sub_line, text ? text : "");
}

void scanner_count_inserted_line(Scanner *s, const char *text) {
  ++s->sub_line;
  if (s->listing && s->listing_ops && s->listing_ops->add_subline)
    s->listing_ops->add_subline(s->listing, s->running_line, s->sub_line, text);
}

bool scanner_reads_instruction(const Scanner *s, const char *text) {
  const char *t = text;
  while (is_blank(static_cast<unsigned char>(*t))) ++t;
  int n = identifier_length(s, t);
  if (n == 0) return false;
  std::string word(t, static_cast<size_t>(n));
  if (!scanner_takes_word(s, word.c_str()) || kw_find_name(s->keywords, word)) return false;
  return scanner_reads_after_word(s, t + n);
}

bool scanner_takes_word(const Scanner *s, const char *word) {
  if (!skips_blanks(s)) return false;
  return !(s->macro && s->macro_ops && s->macro_ops->find_macro &&
           s->macro_ops->find_macro(s->macro, word));
}

bool scanner_reads_after_word(const Scanner *s, const char *text) {
  const char *t = text;
  while (is_blank(static_cast<unsigned char>(*t))) ++t;
  // The statement looks at the next token: a label's colon or a directive (EQU, SET,
  // MACRO...) changes the statement, and a string or an odd character may bring a message.
  unsigned char c = static_cast<unsigned char>(*t);
  int n = identifier_length(s, t);
  if (n > 0) {
    const KeywordEntry *row =
        kw_find_name(s->keywords, std::string_view(t, static_cast<size_t>(n)));
    return !row || row->kind != KW_DIRECTIVE;
  }
  return is_dec(c) || (c != 0 && std::strchr("(+-~!", c) != nullptr);
}

int identifier_length(const Scanner *s, const char *text) {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  if (!s->ident_start[t[0]]) return 0;
  int i = 1;
  for (;;) {
    // The sets come from C strings, so the NUL byte is never in them.
    while (s->ident_continue[t[i]]) ++i;
    if (s->joiner && t[i] == static_cast<unsigned char>(s->joiner) && t[i + 1] &&
        s->ident_start[t[i + 1]]) {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// ---- Numbers ----

int scan_number(Scanner *s, const char *text, Token *t) {
  // Most literals are a few decimal digits or digits with a radix suffix: read directly.
  uint8_t plain[8];
  if (int n = lit_read_plain_integer(&s->literals, text, plain)) {
    t->value = scanner_integer_node(plain);
    t->code = TK_INTEGER;
    return n;
  }
  int mask = (s->flags & SCAN_REALS) ? (LIT_BIN | LIT_OCT | LIT_DEC | LIT_HEX | LIT_REAL)
                                     : (LIT_BIN | LIT_OCT | LIT_DEC | LIT_HEX);
  int len = lit_number_length(&s->literals, text, mask);
  if (len <= 0) return 0;
  int kind = lit_classify(&s->literals, text, &len);
  if (kind == LIT_REALNUM || kind == LIT_LONGREAL) {
    double d;
    if (lit_to_double(&s->literals, text, len, &d) != 0) return 0;
    t->value = expr_new_real(d);
    t->code = kind == LIT_REALNUM ? TK_REAL : TK_LONGREAL;
    return len;
  }
  if (kind == LIT_INTEGER) {
    uint8_t bytes[8];
    if (lit_to_integer(&s->literals, text, len, 64, bytes) != 0) return 0;
    t->value = scanner_integer_node(bytes);
    t->code = TK_INTEGER;
    return len;
  }
  return 0;
}

// ---- Tokens ----

namespace {

// One operator of two or three characters; the rows of one first character
// stand together, each tried in order.
struct OperatorRow {
  char first, second, third;  // third 0: two characters
  int code;                   // token code
  uint32_t needs;             // scanner flag the operator needs, 0 none
};

constexpr OperatorRow kOperators[] = {
    {'!', '=', 0, TK_NE, 0},
    {'&', '&', 0, TK_ANDAND, SCAN_LOGICAL},
    {'&', '=', 0, TK_AND_ASSIGN, 0},
    {'*', '=', 0, TK_MUL_ASSIGN, 0},
    {'+', '+', 0, TK_INC, 0},
    {'+', '=', 0, TK_ADD_ASSIGN, 0},
    {'-', '-', 0, TK_DEC, 0},
    {'-', '=', 0, TK_SUB_ASSIGN, 0},
    {'/', '=', 0, TK_DIV_ASSIGN, 0},
    {'<', '=', 0, TK_LE, 0},
    {'<', '<', '=', TK_SHL_ASSIGN, 0},
    {'<', '<', 0, TK_SHL, 0},
    {'<', '>', 0, TK_NE, 0},
    {'=', '=', 0, TK_EQ, 0},
    {'>', '=', 0, TK_GE, 0},
    {'>', '>', '=', TK_SHR_ASSIGN, 0},
    {'>', '>', 0, TK_SHR, 0},
    {'^', '=', 0, TK_XOR_ASSIGN, 0},
    {'|', '|', 0, TK_OROR, SCAN_LOGICAL},
    {'|', '=', 0, TK_OR_ASSIGN, 0},
};
constexpr int kOperatorCount = sizeof kOperators / sizeof kOperators[0];

// Index of the first row of each first character, kOperatorCount for none.
struct OperatorIndex {
  uint8_t first[128];
};
constexpr OperatorIndex make_operator_index() {
  OperatorIndex ix{};
  for (uint8_t &f : ix.first) f = kOperatorCount;
  for (int i = kOperatorCount - 1; i >= 0; --i)
    ix.first[static_cast<unsigned char>(kOperators[i].first)] = static_cast<uint8_t>(i);
  return ix;
}
constexpr OperatorIndex kOperatorIndex = make_operator_index();

// scan_token reads a token that begins with a letter as a name at once.
constexpr bool letters_begin_no_operator() {
  for (int c = 'A'; c <= 'Z'; ++c)
    if (kOperatorIndex.first[c] != kOperatorCount || kOperatorIndex.first[c + 32] != kOperatorCount)
      return false;
  return true;
}
static_assert(letters_begin_no_operator());

// The operator at text (not at its end): its code and *take, the character itself when no
// longer operator follows, -1 when the character begins no operator.
int match_operator(const Scanner *s, const char *text, size_t *take) {
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c >= 128 || kOperatorIndex.first[c] == kOperatorCount) return -1;
  const unsigned char c1 = static_cast<unsigned char>(text[1]);
  const unsigned char c2 = c1 ? static_cast<unsigned char>(text[2]) : 0;
  for (int i = kOperatorIndex.first[c]; i < kOperatorCount && kOperators[i].first == c; ++i) {
    const OperatorRow &row = kOperators[i];
    if (row.needs && !(s->flags & row.needs)) continue;
    if (static_cast<unsigned char>(row.second) != c1) continue;
    if (row.third && static_cast<unsigned char>(row.third) != c2) continue;
    *take = row.third ? 3 : 2;
    return row.code;
  }
  return c;
}

// Where scan_token is in its text.
struct ScanAt {
  const char *buf;  // the text (the line in line mode)
  size_t p;         // the token's first character
  bool line_mode;   // scanning the scanner's line
};

// A string from the quote at at.p into the token; the characters taken.
[[gnu::noinline]] size_t scan_string(Scanner *s, Token *t, ScanAt &at) {
  const unsigned char quote = static_cast<unsigned char>(at.buf[at.p]);
  if (at.line_mode) {
    // The string goes with its opening quote, so that the substitution
    // knows where quotes open and close: names inside single quotes stay.
    s->pos = at.p;
    scanner_substitute_rest(s, 1);
    at.buf = s->line.c_str();
    at.p = s->pos;
    t->column = static_cast<int>(at.p);
  }
  const char *buf = at.buf;
  std::string value;
  size_t i = at.p + 1;
  bool closed = false;
  while (buf[i] && buf[i] != '\n' && buf[i] != 2) {
    unsigned char ch = static_cast<unsigned char>(buf[i]);
    if (ch == quote) {
      if (static_cast<unsigned char>(buf[i + 1]) == quote) {
        value.push_back(static_cast<char>(quote));
        i += 2;
        continue;
      }
      closed = true;
      ++i;
      break;
    }
    if (is_kanji_lead(ch) && buf[i + 1] && buf[i + 1] != '\n') {
      value.push_back(buf[i]);
      value.push_back(buf[i + 1]);
      i += 2;
      continue;
    }
    if (ch == '\\' && (s->flags & SCAN_ESCAPES)) {
      i = decode_escape(s, buf, i + 1, &value);
      continue;
    }
    value.push_back(buf[i]);
    ++i;
  }
  if (!closed) report(s, diag_error(s->diag, E_UNTERMINATED_STRING));
  t->value = expr_new_string(value.data(), static_cast<int>(value.size()));
  return i - at.p;
}

// Code returned by scan_name when a DEFINE symbol was substituted: scan again.
constexpr int kScanAgain = -2;

// Names shorter than this are spelled on the stack.
constexpr size_t kShortName = 64;

// What a name spelled as name_size bytes at name is when it is no DEFINE symbol nor macro:
// keyword, $-word, one character or identifier (upper-cased for a case-insensitive scanner).
// An identifier at name in the scanner's line (in_line) may wait for its text (see Token).
[[gnu::always_inline]] inline int classify_name(Scanner *s, Token *t, const char *name,
                                                size_t name_size, bool in_line) {
  const KeywordEntry *row = kw_find_name(s->keywords, std::string_view(name, name_size));
  if (row && (row->kind != KW_DIRECTIVE || (s->flags & SCAN_KEYWORDS))) {
    t->keyword = row;
    return row->token;
  }
  if (name[0] == '$' && !s->ident_start[static_cast<unsigned char>('$')] &&
      (s->flags & SCAN_LINE_START)) {
    t->text = make_text(name, name_size);
    return TK_DOLLAR_WORD;
  }
  if (name_size == 1 && !s->ident_start[static_cast<unsigned char>(name[0])])
    return static_cast<unsigned char>(name[0]);
  if (in_line && s->defer_names) {
    t->spelled = name;
    t->spelled_size = static_cast<uint32_t>(name_size);
    t->spelled_upper = !(s->flags & SCAN_CASE_SENSITIVE);
    return TK_IDENT;
  }
  t->text = make_text(name, name_size);
  if (t->text && !(s->flags & SCAN_CASE_SENSITIVE))
    for (size_t k = 0; k < name_size; ++k)
      t->text->start[k] = static_cast<char>(ascii_upper(static_cast<unsigned char>(name[k])));
  return TK_IDENT;
}

// A name that may be a DEFINE symbol (define_check) or a macro's, looked up by its C string;
// see scan_name.
[[gnu::noinline]] int scan_looked_up_name(Scanner *s, Token *t, const ScanAt &at,
                                          const char *spelled, size_t name_size, size_t name_len,
                                          bool define_check) {
  char short_name[kShortName];
  std::string long_name;
  char *name = short_name;
  if (name_size < kShortName) {
    std::memcpy(short_name, spelled, name_size);
    short_name[name_size] = 0;
  } else {
    long_name.assign(spelled, name_size);
    name = long_name.data();
  }
  // DEFINE substitution of the name in the line.
  if (define_check) {
    const char *value = s->macro_ops->define_value(s->macro, name);
    if (value) {
      std::string_view line = s->line.view();
      std::string rewritten(line.substr(0, at.p));
      rewritten.append(value);
      rewritten.push_back(kSubstMarker);
      rewritten.append(line.substr(at.p + name_len));
      s->line.own.swap(rewritten);
      s->line.edited();
      s->substitute = 0;
      s->pos = at.p;
      return kScanAgain;
    }
  }
  void *macro = find_macro(s, name);
  if (macro) {
    t->macro = macro;
    // The name as written: a redefinition and PMACRO name the macro by it.
    t->text = make_text(name, name_size);
    return TK_MACRO_NAME;
  }
  return classify_name(s, t, name, name_size, false);
}

// The name (identifier or $-word) of name_len characters at at.p, spelled as name_size bytes
// at spelled: macro name, keyword, $-word, one character or identifier; kScanAgain when a
// DEFINE symbol was substituted in the line. Without DEFINE symbols and macros the name is
// classified where it stands.
[[gnu::always_inline]] inline int scan_name(Scanner *s, Token *t, const ScanAt &at,
                                            const char *spelled, size_t name_size,
                                            size_t name_len) {
  // The gate's answer first: nearly always no DEFINE symbol exists.
  bool define_check = at.line_mode && (!s->macro_gate || s->macro_gate->defines) && s->substitute &&
                      !s->no_substitute_line && s->last_token != TK_DEFINE && s->macro &&
                      s->macro_ops && s->macro_ops->define_value && defines_possible(s);
  if (define_check || may_be_macro(s, std::string_view(spelled, name_size)))
    return scan_looked_up_name(s, t, at, spelled, name_size, name_len, define_check);
  return classify_name(s, t, spelled, name_size, at.line_mode && spelled == at.buf + at.p);
}

// True when the character after a '$' lets it begin a $-word: a letter or blanks.
bool dollar_word_follows(const char *after) {
  unsigned char c1 = static_cast<unsigned char>(*after);
  return is_alpha(c1) || is_blank(c1) || c1 == '\r';
}

// The $-word at at.p ('$', blanks, an identifier), spelled without the blanks (see
// scan_name); *take its characters.
[[gnu::noinline]] int scan_dollar_word(Scanner *s, Token *t, const ScanAt &at, size_t *take) {
  const char *buf = at.buf;
  size_t q = at.p + 1;
  while (is_blank(static_cast<unsigned char>(buf[q])) || buf[q] == '\r') ++q;
  size_t id = static_cast<size_t>(identifier_length(s, buf + q));
  std::string name = "$";
  name.append(buf + q, id);
  size_t name_len = q + id - at.p;
  int code = scan_name(s, t, at, name.data(), name.size(), name_len);
  *take = name_len;
  return code;
}

// A numeric label "nN"/"nP", a number, or the character at at.p as a token.
int scan_number_or_char(Scanner *s, Token *t, const ScanAt &at, size_t *take) {
  const char *buf = at.buf;
  const size_t p = at.p;
  const unsigned char c = static_cast<unsigned char>(buf[p]);
  const unsigned char c1 = static_cast<unsigned char>(buf[p + 1]);
  bool numeric = is_dec(c);
  if (!numeric && c != '.') {
    int mask = LIT_BIN | LIT_OCT | LIT_DEC | LIT_HEX | LIT_REAL;
    numeric = lit_number_length(&s->literals, buf + p, mask) > 0;
    if (numeric && c == '%')
      numeric = (c1 == '0' || c1 == '1') && s->last_token != TK_REAL &&
                s->last_token != TK_LONGREAL && s->last_token != TK_INTEGER;
  }
  if (numeric) {
    size_t d = p;
    while (is_dec(static_cast<unsigned char>(buf[d]))) ++d;
    unsigned char after = static_cast<unsigned char>(buf[d]);
    if (d > p && (after == 'N' || after == 'P' || after == 'n' || after == 'p')) {
      std::string label(buf + p, d - p);
      label.push_back(static_cast<char>(ascii_upper(after)));
      t->text = make_text(label.data(), label.size());
      *take = d + 1 - p;
      return TK_NUMLABEL;
    }
    int n = scan_number(s, buf + p, t);
    if (n > 0) {
      *take = static_cast<size_t>(n);
      return t->code;
    }
    set_one_char(s, t, c);
    return t->code;
  }
  if (is_kanji_lead(c)) {
    report(s, diag_error(s->diag, E_SYNTAX_UNEXPECTED, "kanji prefix character"));
    *take = (c1 && c1 != '\n') ? 2 : 1;
    return TK_IGNORED;
  }
  if (c >= 32 && c <= 126) {
    set_one_char(s, t, c);
    return t->code;
  }
  // Where blanks are not skipped, a tab or form feed is the blank token too.
  if (is_blank(c)) return ' ';
  report(s, diag_error(s->diag, E_SYNTAX_UNEXPECTED, "control character"));
  return TK_IGNORED;
}

// The end of scan_token for a token of code that ends at end: the scan position and the
// last token code are set; the characters taken from col. A COMMENT keyword goes elsewhere.
[[gnu::always_inline]] inline int finish_token(Scanner *s, Token *t, int code, size_t end,
                                               size_t col, bool line_mode) {
  t->code = code;
  if (line_mode) {
    s->pos = end;
    if (code == TK_UNDEF || code == TK_PMACRO) s->no_substitute_line = 1;
  }
  s->last_token = code;
  return static_cast<int>(end - col);
}

// scan_token past its test for the line feed that closes the line (see take_line_feed).
[[gnu::noinline]] int scan_other_token(Scanner *s, Token *t, const char *text) {
  const bool line_mode = text == nullptr;
  clear_token(t);
  size_t p = 0;
  size_t col = 0;
  for (;;) {
    if (line_mode) {
      if (s->at_end) {
        t->code = TK_EOF;
        t->column = -1;
        return 0;
      }
      if (s->pos >= s->line.size()) {
        next_line(s);
        if (s->at_end) {
          t->code = TK_EOF;
          t->column = -1;
          return 0;
        }
      }
      p = s->pos;
    }
    const char *buf = line_mode ? s->line.c_str() : text;
    if (skips_blanks(s))
      while (is_blank(static_cast<unsigned char>(buf[p]))) ++p;
    col = p;
    t->column = static_cast<int>(col);
    unsigned char c = static_cast<unsigned char>(buf[p]);
    ScanAt at{buf, p, line_mode};
    int code = -1;
    size_t take = 1;
    // A name is the commonest token: a letter begins no line end, comment, operator or string,
    // so that none of the checks below applies to it.
    if (is_alpha(c) && s->ident_start[c]) {
      size_t name_len = static_cast<size_t>(identifier_length(s, buf + p));
      code = scan_name(s, t, at, buf + p, name_len, name_len);
      if (code == kScanAgain) continue;
      take = name_len;
    } else {
      if (!line_mode && c == 0) {
        t->code = TK_EOF;
        return 0;
      }
      if (c == 0 || c == 26) {
        t->code = TK_EOF;
        if (line_mode) s->pos = p;
        return 0;
      }
      if (c == static_cast<unsigned char>(kSubstMarker)) {
        // End of substituted text: substitution becomes active again.
        s->substitute = !s->no_substitute_line;
        ++p;
        if (line_mode) s->pos = p;
        continue;
      }
      if (c == 2) {
        code = TK_INSERTED_EOL;
      } else if (c == '\n') {
        code = TK_EOL;
        if (line_mode) line_ended(s);
      } else if (c == ';' && (s->flags & SCAN_COMMENTS)) {
        size_t nl = p;
        while (buf[nl] && buf[nl] != '\n') ++nl;
        take = (buf[nl] == '\n' ? nl + 1 : nl) - p;
        code = TK_EOL;
        if (line_mode) line_ended(s);
      } else if (c == ';') {
        code = ';';
      } else {
        code = match_operator(s, buf + p, &take);
      }
      if (code < 0 && (c == '"' || c == '\'')) {
        take = scan_string(s, t, at);
        buf = at.buf;
        p = at.p;
        col = p;
        code = TK_STRING;
      } else if (code < 0) {
        if (s->ident_start[c]) {
          size_t name_len = static_cast<size_t>(identifier_length(s, buf + p));
          code = scan_name(s, t, at, buf + p, name_len, name_len);
          if (code == kScanAgain) continue;
          take = name_len;
        } else if (c == '$' && (s->flags & SCAN_LINE_START) && dollar_word_follows(buf + p + 1) &&
                   only_blanks_before(buf, col)) {
          code = scan_dollar_word(s, t, at, &take);
          if (code == kScanAgain) continue;
        } else {
          code = scan_number_or_char(s, t, at, &take);
        }
      }
    }
    if (line_mode && code == TK_COMMENT) {
      s->pos = p + take;
      skip_comment_block(s);
      clear_token(t);
      continue;
    }
    return finish_token(s, t, code, p + take, col, line_mode);
  }
}

}  // namespace

int scan_token(Scanner *s, Token *t, const char *text) {
  if (!text && take_line_feed(s, t)) return 1;
  return scan_other_token(s, t, text);
}

Token *token_new() {
  Token *t =
      g_token_pool_count > 0 ? g_token_pool[--g_token_pool_count] : new (std::nothrow) Token();
  if (t) {
    *t = Token{};
    t->code = TK_EOF;
    t->column = -1;
  }
  return t;
}

void token_free(Token *t) {
  if (!t) return;
  clear_token(t);
  if (g_token_pool_count < kTokenPoolSize) {
    g_token_pool[g_token_pool_count++] = t;
    return;
  }
  delete t;
}

void token_clear(Token *t) {
  if (t) clear_token(t);
}

int scanner_next(Scanner *s) {
  if (s->lookahead > 0) {
    s->current = (s->current + 1) % SCAN_RING;
    --s->lookahead;
  } else {
    Token *t = &s->ring[s->current];
    // Only this token may wait for its text: it is made when someone peeks at the token, or
    // before the line changes.
    s->defer_names = true;
    fill_slot(s, t);  // scan_token clears the slot first
    s->defer_names = false;
  }
  return s->ring[s->current].code;
}

Token *scanner_peek(Scanner *s, int k) {
  if (k < 0 || k >= SCAN_RING) return nullptr;
  settle_current(s);
  while (s->lookahead < k) {
    Token *t = &s->ring[(s->current + s->lookahead + 1) % SCAN_RING];
    fill_slot(s, t);  // scan_token clears the slot first
    ++s->lookahead;
  }
  return &s->ring[(s->current + k) % SCAN_RING];
}

int scanner_peek_code(Scanner *s, int k) {
  Token *t = scanner_peek(s, k);
  return t ? t->code : -1;
}

namespace {
int glance_other_code(Scanner *s, const char *text);
}  // namespace

int scanner_glance_code(Scanner *s) {
  // Only where the scan would be a plain read: the token after the current one not yet
  // scanned, no DEFINE substitution that could rewrite the line, nothing ignored after END.
  if (s->lookahead != 0 || s->at_end || (s->flags & SCAN_AFTER_END)) return -1;
  if ((!s->macro_gate || s->macro_gate->defines) && s->macro && s->macro_ops &&
      (s->macro_ops->define_value || s->macro_ops->substitute) && defines_possible(s))
    return -1;
  const char *buf = s->line.c_str();
  size_t p = s->pos;
  if (p >= s->line.size()) return -1;
  if (skips_blanks(s))
    while (is_blank(static_cast<unsigned char>(buf[p]))) ++p;
  const unsigned char c = static_cast<unsigned char>(buf[p]);
  if (c == '\n') {
    // The end of the line, as scan_token meets it (a line feed inside a line goes on).
    if (p + 1 != s->line.size()) return -1;
    line_ended(s);
    s->last_token = TK_EOL;
    return TK_EOL;
  }
  return glance_other_code(s, buf + p);
}

namespace {

// scanner_glance_code for a token at text that begins with no line feed.
[[gnu::noinline]] int glance_other_code(Scanner *s, const char *text) {
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (s->ident_start[c]) {
    size_t n = static_cast<size_t>(identifier_length(s, text));
    if (may_be_macro(s, std::string_view(text, n))) {
      char name[kShortName];
      if (n >= sizeof name) return -1;
      std::memcpy(name, text, n);
      name[n] = 0;
      if (s->macro_ops->find_macro(s->macro, name)) return -1;
    }
    const KeywordEntry *row = kw_find_name(s->keywords, std::string_view(text, n));
    // A directive keyword may change the statement (EQU, MACRO...) or the scanner (COMMENT).
    if (row && row->kind == KW_DIRECTIVE) return -1;
    int code = row ? static_cast<int>(row->token) : static_cast<int>(TK_IDENT);
    s->last_token = code;
    return code;
  }
  // A single character that begins no operator, string, comment, number or $-word.
  if (c < 33 || c > 126 || c == ':' || c == ';' || c == '"' || c == '\'' || c == '$' || c == '.' ||
      is_dec(c) || kOperatorIndex.first[c] != kOperatorCount)
    return -1;
  constexpr int kAnyNumber = LIT_BIN | LIT_OCT | LIT_DEC | LIT_HEX | LIT_REAL;
  if (lit_number_length(&s->literals, text, kAnyNumber) > 0) return -1;
  char one = static_cast<char>(c);
  const KeywordEntry *row = kw_find_name(s->keywords, std::string_view(&one, 1));
  if (row && row->kind == KW_DIRECTIVE) return -1;
  int code = row ? row->token : c;
  s->last_token = code;
  return code;
}

}  // namespace

bool scanner_read_number_list(Scanner *s, void (*take)(void *context, EXPR_N *value),
                              void *context) {
  if (s->lookahead != 0 || s->at_end || (s->flags & SCAN_AFTER_END) || !skips_blanks(s))
    return false;
  // A comma is the comma token only while no keyword has its name.
  if (kw_find_name(s->keywords, std::string_view(",", 1))) return false;
  // The whole rest is checked before anything changes: the values wait here.
  constexpr int kMostValues = 64;
  uint8_t values[kMostValues][8];
  int count = 0;
  const char *buf = s->line.c_str();
  size_t p = s->pos;
  for (;;) {
    while (is_blank(static_cast<unsigned char>(buf[p]))) ++p;
    const unsigned char c = static_cast<unsigned char>(buf[p]);
    if (!is_dec(c) || s->ident_start[c] || count == kMostValues) return false;
    // Digits that a numeric label's letter follows are the label, not a number.
    size_t d = p;
    while (is_dec(static_cast<unsigned char>(buf[d]))) ++d;
    const char after = buf[d];
    if (after == 'N' || after == 'P' || after == 'n' || after == 'p') return false;
    int n = lit_read_plain_integer(&s->literals, buf + p, values[count]);
    if (n == 0) return false;
    ++count;
    p += static_cast<size_t>(n);
    while (is_blank(static_cast<unsigned char>(buf[p]))) ++p;
    if (buf[p] != ',') break;
    ++p;
  }
  const bool comment = buf[p] == ';' && (s->flags & SCAN_COMMENTS);
  if (!comment && !(buf[p] == '\n' && p + 1 == s->line.size())) return false;
  for (int i = 0; i < count; ++i) take(context, scanner_integer_node(values[i]));
  s->pos = p;
  s->last_token = TK_INTEGER;
  return true;
}

int scanner_insert_token(Scanner *s, int code) {
  // The current token and the buffered ones fill lookahead + 1 slots; the
  // insertion needs one more, and a full ring refuses it.
  if (s->lookahead + 1 >= SCAN_RING) return -1;
  settle_current(s);
  int column = s->ring[s->current].column;
  if (column < 0) column = static_cast<int>(s->pos);
  int slot = (s->current + SCAN_RING - 1) % SCAN_RING;
  Token *t = &s->ring[slot];
  clear_token(t);
  t->code = code;
  t->column = column;
  switch (code) {
    case TK_IDENT: {
      static const char kName[] = "** Inserted Identifier **";
      t->text = make_text(kName, sizeof kName - 1);
      break;
    }
    case TK_REAL:
    case TK_LONGREAL:
      t->value = expr_new_real(1.0);
      break;
    case TK_INTEGER: {
      uint8_t zero[8] = {0};
      t->value = scanner_integer_node(zero);
      break;
    }
    case TK_STRING: {
      static const char kText[] = "** Inserted String **";
      t->value = expr_new_string(kText, static_cast<int>(sizeof kText - 1));
      break;
    }
    default:
      break;
  }
  s->current = slot;
  ++s->lookahead;
  return 0;
}

void scanner_drop_lookahead(Scanner *s) {
  for (int i = 1; i <= s->lookahead; ++i) clear_token(&s->ring[(s->current + i) % SCAN_RING]);
  s->lookahead = 0;
}

// ---- Names of tokens ----

const char *token_kind_name(int code) {
  static char one[4];
  switch (code) {
    case TK_WHITE_SPACE:
      return "white space";
    case TK_EOL:
      return "end of line";
    case TK_EOF:
      return "end of file";
    case TK_FUNCTION:
      return "function";
    case TK_IDENT:
      return "identifier";
    case TK_REAL:
      return "real number";
    case TK_LONGREAL:
      return "long real number";
    case TK_INTEGER:
      return "integral number";
    case TK_STRING:
      return "string";
    case TK_NUMLABEL:
      return "numeric label";
    case TK_MACRO_NAME:
      return "macro identifier";
    default:
      break;
  }
  if (code > ' ' && code <= 127) {
    one[0] = '"';
    one[1] = static_cast<char>(code);
    one[2] = '"';
    one[3] = 0;
    return one;
  }
  static constexpr const char *kOps[] = {"'=='", "'!='", "'>='", "'<='",  "'<<'", "'>>'", "'||'",
                                         "'&&'", "'++'", "'--'", "'+='",  "'-='", "'*='", "'/='",
                                         "'|='", "'^='", "'&='", "'<<='", "'>>='"};
  if (code >= TK_EQ && code <= TK_SHR_ASSIGN) return kOps[code - TK_EQ];
  struct Named {
    int code;
    const char *name;
  };
  static constexpr Named kNamed[] = {
      {TK_GLOBAL, "GLOBAL"},   {TK_LOCAL, "LOCAL"}, {TK_EXTERN, "EXTERN"},   {TK_MSG, "MSG"},
      {TK_FAIL, "FAIL"},       {TK_WARN, "WARN"},   {TK_DEFSECT, "DEFSECT"}, {TK_AT, "AT"},
      {TK_SECT, "SECT"},       {TK_END, "END"},     {TK_EQU, "EQU"},         {TK_SET, "SET"},
      {TK_NAME, "NAME"},       {TK_DW, "DW"},       {TK_DB, "DB"},           {TK_DS, "DS"},
      {TK_CTL_CASE, "$CASE"},  {TK_ALIGN, "ALIGN"}, {TK_DEFINE, "DEFINE"},   {TK_UNDEF, "UNDEF"},
      {TK_INCLUDE, "INCLUDE"}, {TK_MACRO, "MACRO"}, {TK_PMACRO, "PMACRO"},   {TK_DUP, "DUP"},
      {TK_DUPA, "DUPA"},       {TK_DUPC, "DUPC"},   {TK_DUPF, "DUPF"},       {TK_IF, "IF"},
      {TK_ELSE, "ELSE"},       {TK_ENDIF, "ENDIF"},
  };
  for (const Named &n : kNamed)
    if (n.code == code) return n.name;
  return "token";
}

const char *token_describe(const Scanner *s, const Token *t) {
  (void)s;
  static std::string buf;
  if (!t) return "";
  if (t->code < 257) return token_kind_name(t->code);
  if ((t->code == TK_IDENT || t->code == TK_NUMLABEL) && t->text) {
    buf.assign(1, '"');
    buf.append(t->text->start, static_cast<size_t>(strbuf_length(t->text)));
    buf.push_back('"');
    return buf.c_str();
  }
  if (t->keyword && t->keyword->name) return t->keyword->name;
  return token_kind_name(t->code);
}

void asm_scan_reset() { drain_pools(); }
