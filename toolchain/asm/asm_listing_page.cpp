// Listing page formatter: reads the line records back during emission, adds
// the addresses, code bytes and cycle counts that emission hands over, and
// writes the list file page by page (headers, titles, address, code, cycles,
// line and source columns, continuation rows, inserted lines, messages below
// their lines) and, at close, the remaining lines, messages and the summary.
//
// Layout choice: the rows put the source text right after the line-number
// column (address 7 + code 9 + line 5 columns on the E0R88); the column
// header leaves out the blank after the code title so that SOURCELINE
// stands over the source text.
// Page length counts every physical line of a page, the header rows too.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "asm_access.h"
#include "asm_diagnostic.h"
#include "asm_file.h"
#include "asm_listing.h"
#include "asm_listing_page.h"
#include "asm_main.h"
#include "asm_section.h"
#include "asm_size.h"
#include "asm_target.h"
#include "host.h"
#include "mmi.h"
#include "qvr_startup.h"
#include "strbuf.h"

namespace {

constexpr int kCyclesWidth = 7;        // width of the cycles column
constexpr int32_t kMaxText = 1 << 24;  // longest text a sound record holds

// ---- Column widths ----

int code_width(const ListingWriter *lw) {
  return (lw->target && lw->target->listing.code_column > 0) ? lw->target->listing.code_column : 8;
}

int line_width(const ListingWriter *lw) {
  return (lw->target && lw->target->listing.line_column > 0) ? lw->target->listing.line_column : 4;
}

int title_length(const ListingWriter *lw) {
  return static_cast<int>(std::strlen(lw->address_title));
}

int unit_digits(const ListingWriter *lw) {
  return (lw->target && lw->target->widths.unit_bytes > 0) ? lw->target->widths.unit_bytes * 2 : 2;
}

bool little_endian(const ListingWriter *lw) {
  return lw->target && lw->target->widths.byte_order == 'L';
}

bool paging(const ListingWriter *lw) { return lw->page_length != 0; }

int32_t page_room(const ListingWriter *lw) { return lw->page_length - lw->bottom_margin; }

// The address as the address column shows it (without the blank after it).
// The view stays good until the next call.
std::string_view address_text(const ListingWriter *lw, uint32_t address) {
  if (lw->target && lw->target->listing.format_address) {
    const char *t = lw->target->listing.format_address(static_cast<int32_t>(address));
    return t ? std::string_view(t) : std::string_view();
  }
  static char buf[24];
  std::snprintf(buf, sizeof buf, "%4.4lX", static_cast<unsigned long>(address));
  return buf;
}

int32_t (*g_address_fn)(int section) = size_section_address;  // source of section addresses

uint32_t section_address(int section) {
  return section > 0 ? static_cast<uint32_t>(g_address_fn(section)) : 0;
}

std::string_view text_of(const StrBuf *b) {
  if (!b || !b->start) return std::string_view();
  return std::string_view(b->start, static_cast<size_t>(b->cursor - b->start));
}

// ---- Reading records ----

constexpr uint32_t kBlockBytes = 64 * 1024;  // bytes of the record file read at a time

// The record file read through a block of its bytes that the writer keeps, so
// that records are taken apart in memory; a record outside the block starts a
// new block at its offset.
struct RecordReader {
  ListingWriter *lw;
  uint32_t pos;  // next byte in the block

  // Makes n bytes stand at pos (moving the rest to the block's start and reading
  // more); false at the end of the file or when memory runs out.
  bool need(uint32_t n) {
    if (lw->block_fill - pos >= n) return true;
    const uint32_t rest = lw->block_fill - pos;
    if (n > lw->block_capacity) {
      uint32_t capacity = lw->block_capacity ? lw->block_capacity : kBlockBytes;
      while (capacity < n) capacity *= 2;
      char *block = static_cast<char *>(mmi_alloc(capacity));
      if (!block) return false;
      if (rest) std::memcpy(block, lw->block + pos, rest);
      if (lw->block) mmi_free(lw->block, lw->block_capacity);
      lw->block = block;
      lw->block_capacity = capacity;
    } else if (rest) {
      std::memmove(lw->block, lw->block + pos, rest);
    }
    lw->block_start += pos;
    lw->block_fill = rest;
    pos = 0;
    lw->block_fill += static_cast<uint32_t>(
        fread_unlocked(lw->block + rest, 1, lw->block_capacity - rest, lw->temp_file));
    return lw->block_fill >= n;
  }

  int get() {
    if (pos >= lw->block_fill && !need(1)) return EOF;
    return static_cast<unsigned char>(lw->block[pos++]);
  }

  int32_t number() {
    if (!need(4)) {
      pos = lw->block_fill;  // the bytes that are there are taken
      return 0;
    }
    const unsigned char *b = reinterpret_cast<const unsigned char *>(lw->block + pos);
    pos += 4;
    return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
                                (uint32_t(b[2]) << 8) | uint32_t(b[3]));
  }

  // Reads a text into b; false when the record is damaged.
  bool text(StrBuf *b) {
    int32_t n = number();
    strbuf_clear(b);
    if (n < 0 || n > kMaxText) return false;
    if (!need(static_cast<uint32_t>(n))) return false;
    if (n > 0 && listing_reserve(b, static_cast<size_t>(n)) == 0) {
      std::memcpy(b->cursor, lw->block + pos, static_cast<size_t>(n));
      b->cursor += n;
    }
    pos += static_cast<uint32_t>(n);
    return true;
  }
};

// The mark of each record tag (listing_mark_of_tag), read once.
struct MarkTable {
  uint32_t of_tag[32];
  MarkTable() {
    for (int tag = 0; tag < 32; ++tag) of_tag[tag] = listing_mark_of_tag(tag);
  }
};
const MarkTable kMarks;

// A number of the record file, most significant byte first.
int32_t number_at(const unsigned char *b) {
  return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
                              (uint32_t(b[2]) << 8) | uint32_t(b[3]));
}

// Takes the pending line's fields from the tags of a record (after its start tag) at pos
// of the block, when the whole record of the usual tags lies there; false leaves the rest
// (a record running past the block, a page title or printer control, a damaged record)
// to the general reader.
bool parse_record_in_block(ListingWriter *lw, uint32_t pos) {
  ListingPending &p = lw->pending;
  const unsigned char *b = reinterpret_cast<const unsigned char *>(lw->block) + pos;
  const unsigned char *end = reinterpret_cast<const unsigned char *>(lw->block) + lw->block_fill;
  // The order in which the writer puts the tags of a line without page settings, read
  // straight through: marks, section, running line, index (when not 0), text, page break,
  // end. Any other record is left to the loop below, which takes tags in any order.
  {
    const unsigned char *q = b;
    uint32_t marks = 0;
    for (uint32_t m; q < end && *q < 32 && (m = kMarks.of_tag[*q]) != 0; ++q) marks |= m;
    if (end - q >= 10 && q[0] == RECORD_SECTION && q[5] == RECORD_RUNNING) {
      const int32_t section = number_at(q + 1), running = number_at(q + 6);
      q += 10;
      const bool has_index = q < end && *q == RECORD_INDEX && end - q >= 5;
      const int32_t index = has_index ? number_at(q + 1) : 0;
      if (has_index) q += 5;
      if (end - q >= 5 && *q == RECORD_TEXT) {
        const int32_t n = number_at(q + 1);
        q += 5;
        if (n >= 0 && n <= kMaxText && end - q > n) {
          const unsigned char *text = q;
          q += n;
          const bool page_break = *q == RECORD_PAGE_BREAK;
          if (page_break) ++q;
          if (q < end && *q == RECORD_END) {
            p.marks |= marks;
            p.section = section;
            p.running = running;
            if (has_index) p.index = index;
            p.text->cursor = p.text->start;
            const unsigned char *readable =
                reinterpret_cast<const unsigned char *>(lw->block) + lw->block_capacity;
            if (static_cast<size_t>(n) <= kListingShortText &&
                p.text->capacity >= kListingShortText &&
                readable - text >= static_cast<ptrdiff_t>(kListingShortText)) {
              listing_move_short_text(p.text->cursor, reinterpret_cast<const char *>(text));
              p.text->cursor += n;
            } else if (n > 0 && listing_reserve(p.text, static_cast<size_t>(n)) == 0) {
              std::memcpy(p.text->cursor, text, static_cast<size_t>(n));
              p.text->cursor += n;
            }
            if (page_break) p.page_break |= 1;
            return true;
          }
        }
      }
    }
  }
  while (b < end) {
    const int tag = *b++;
    switch (tag) {
      case RECORD_END:
        return true;
      case RECORD_SECTION:
      case RECORD_RUNNING:
      case RECORD_INDEX: {
        if (end - b < 4) return false;
        const int32_t n = number_at(b);
        b += 4;
        (tag == RECORD_SECTION ? p.section : tag == RECORD_RUNNING ? p.running : p.index) = n;
        break;
      }
      case RECORD_TEXT: {
        if (end - b < 4) return false;
        const int32_t n = number_at(b);
        b += 4;
        if (n < 0 || n > kMaxText || end - b < n) return false;
        p.text->cursor = p.text->start;
        if (n > 0 && listing_reserve(p.text, static_cast<size_t>(n)) == 0) {
          std::memcpy(p.text->cursor, b, static_cast<size_t>(n));
          p.text->cursor += n;
        }
        b += n;
        break;
      }
      case RECORD_PAGE_BREAK:
        p.page_break |= 1;
        break;
      default:
        if (uint32_t m = tag >= 0 && tag < 32 ? kMarks.of_tag[tag] : 0)
          p.marks |= m;
        else
          return false;
        break;
    }
  }
  return false;
}

// Loads the pending line (already reset) from the record of entry.
void load_record(ListingWriter *lw, ListingLine *entry) {
  ListingPending &p = lw->pending;
  FILE *f = lw->temp_file;
  if (!f || !entry || entry->offset < 0) {
    p.marks |= LST_MARK_END;
    return;
  }
  RecordReader in{lw, 0};
  if (entry->offset >= lw->block_start && entry->offset < lw->block_start + lw->block_fill) {
    in.pos = static_cast<uint32_t>(entry->offset - lw->block_start);
  } else {
    lw->block_fill = 0;
    lw->block_start = entry->offset;
    if (std::fseek(f, entry->offset, SEEK_SET) != 0) {
      lw->block_start = -1;
      p.marks |= LST_MARK_END;
      return;
    }
  }
  if (in.get() != RECORD_START) {
    p.marks |= LST_MARK_END;
    return;
  }
  p.marks = 0;
  p.running = entry->key.running;
  p.index = entry->key.index;
  const uint32_t body = in.pos;
  bool good = parse_record_in_block(lw, body);
  if (!good) {  // the record's tags again, read by the general reader
    p.marks = 0;
    in.pos = body;
  }
  while (!good) {
    int tag = in.get();
    bool ok = true;
    switch (tag) {
      case RECORD_END:
        good = true;
        break;
      case RECORD_SECTION:
        p.section = in.number();
        break;
      case RECORD_RUNNING:
        p.running = in.number();
        break;
      case RECORD_INDEX:
        p.index = in.number();
        break;
      case RECORD_TEXT:
        ok = in.text(p.text);
        break;
      case RECORD_PAGE_BREAK:
        p.page_break |= 1;
        break;
      case RECORD_TITLE:
        ok = in.text(lw->read_title);
        p.title = lw->read_title;
        break;
      case RECORD_SUBTITLE:
        ok = in.text(lw->read_subtitle);
        p.subtitle = lw->read_subtitle;
        break;
      case RECORD_PRINT_CONTROL:
        ok = in.text(p.print_control);
        break;
      default:
        if (uint32_t m = tag >= 0 && tag < 32 ? kMarks.of_tag[tag] : 0)
          p.marks |= m;
        else
          ok = false;
        break;
    }
    if (good || !ok) break;
  }
  if (!good) {
    p.marks |= LST_MARK_END;
    return;
  }
  p.address = section_address(p.section);
  // The hide-expansions letter acts as it was when the line's entry was made.
  if (entry->flags & LL_HIDE_EXPANSIONS)
    lw->flags |= LST_HIDE_EXPANSIONS;
  else
    lw->flags &= ~LST_HIDE_EXPANSIONS;
}

// ---- Output and page counting ----

// Text as "%s" prints it: up to a NUL byte.
std::string_view c_text(std::string_view t) { return t.substr(0, t.find('\0')); }

// Text as "%-*.*s" prints it for a width of at least 0: cut to the width, padded to it.
void append_field(std::string &out, std::string_view text, int width) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  text = c_text(text).substr(0, w);
  out.append(text);
  out.append(w - text.size(), ' ');
}

// The rows of a list file (not standard output) are held in the row buffer and written
// some lines at a time; whatever else goes to the list file writes them first.
constexpr size_t kHeldRowBytes = 32 * 1024;

// Writes the rows held in the row buffer.
void write_held_rows(ListingWriter *lw) {
  StrBuf *b = lw->row;
  if (b->cursor == b->start) return;
  fwrite_unlocked(b->start, 1, static_cast<size_t>(b->cursor - b->start), lw->list_file);
  b->cursor = b->start;
}

// The banner line of the page headers of the list file being written (empty: not made yet).
std::string g_banner;

// The header of a new page, gathered and written in one piece.
void page_header(ListingWriter *lw) {
  write_held_rows(lw);
  std::string out;
  out.reserve(static_cast<size_t>(lw->page_width > 0 ? lw->page_width : 0) * 5 + 256);
  if (lw->page_number >= 1) out += '\f';
  ++lw->page_number;
  lw->rows_on_page = 0;
  lw->page_started = 1;
  for (int i = 0; i < lw->top_margin; ++i) {
    out += '\n';
    ++lw->rows_on_page;
  }
  const std::string margin(static_cast<size_t>(lw->left_margin > 0 ? lw->left_margin : 0), ' ');
  int room = lw->page_width - lw->left_margin;
  // Banner line: the same on every page of a list file, made once.
  if (g_banner.empty()) {
    g_banner = qvr_banner();
    while (!g_banner.empty() && g_banner.back() == '\n') g_banner.pop_back();
  }
  std::string banner = g_banner;
  if (static_cast<int>(banner.size()) > room) banner.resize(static_cast<size_t>(room));
  out += margin;
  out += c_text(banner);
  out += '\n';
  ++lw->rows_on_page;
  // Title (page 1) or subtitle, and the page number.
  int tw = lw->page_width - 8 - 1 - lw->left_margin;
  if (tw < 0) tw = 0;
  out += margin;
  append_field(out, text_of(lw->page_number == 1 ? lw->title : lw->subtitle), tw);
  out += " Page ";
  const std::string page = std::to_string(lw->page_number);
  if (page.size() < 3) out.append(3 - page.size(), ' ');
  out += page;
  out += '\n';
  ++lw->rows_on_page;
  // The source's absolute path on page 1, an empty line on later pages.
  if (lw->page_number == 1) {
    std::string path = "source.asm";
    long line = 0;
    const char *name = nullptr;
    if (lw->map && linemap_lookup(lw->map, 1, &line, &name) && name) {
      if (char *abs = qvr_path_absolute(name)) {
        path = abs;
        std::free(abs);
      }
    }
    size_t piece = room > 0 ? static_cast<size_t>(room) : path.size();
    for (size_t at = 0; at < path.size() || at == 0; at += piece) {
      out += margin;
      out += c_text(std::string_view(path).substr(at, piece));
      out += '\n';
      ++lw->rows_on_page;
      if (piece == 0) break;
    }
  } else {
    out += '\n';
    ++lw->rows_on_page;
  }
  // Column titles.
  out += margin;
  out += lw->address_title;
  out += ' ';
  append_field(out, "CODE", code_width(lw));
  if (lw->flags & LST_CYCLES_COLUMN) out += "CYCLES ";
  append_field(out, "LINE", line_width(lw));
  out += " SOURCELINE\n";
  ++lw->rows_on_page;
  fwrite_unlocked(out.data(), 1, out.size(), lw->list_file);
}

// Starts a page when the current one is full.
void page_check(ListingWriter *lw) {
  if (paging(lw) && lw->rows_on_page >= page_room(lw)) page_header(lw);
}

// Writes one row (with its line end) after a page check.
void put_row(ListingWriter *lw, const std::string &row) {
  page_check(lw);
  fwrite_unlocked(row.data(), 1, row.size(), lw->list_file);
  ++lw->rows_on_page;
}

// Writes the rows of a line, which build_rows put into the row buffer from offset from on,
// as one block (held with the rows before it while they are few).
void put_block(ListingWriter *lw, size_t from, int rows) {
  StrBuf *b = lw->row;
  char *s = b->start + from;
  const size_t n = static_cast<size_t>(b->cursor - s);
  const bool hold = lw->list_file != stdout;
  if (!paging(lw) || lw->rows_on_page + rows <= page_room(lw)) {
    if (paging(lw)) lw->rows_on_page += rows;
    if (!hold || static_cast<size_t>(b->cursor - b->start) >= kHeldRowBytes) write_held_rows(lw);
    return;
  }
  // A new page first: the rows before the line go out before its header.
  b->cursor = s;
  if (rows < 4) {
    page_header(lw);
    std::memmove(b->start, s, n);
    b->cursor = b->start + n;
    lw->rows_on_page += rows;
    if (!hold) write_held_rows(lw);
    return;
  }
  // Too long for the rest of the page: row by row, so that page breaks fall inside it.
  write_held_rows(lw);
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] != '\n') continue;
    put_row(lw, std::string(s + start, i + 1 - start));
    start = i + 1;
  }
  if (start < n) put_row(lw, std::string(s + start, n - start));
}

// Whether the message list has an entry (removed ones too) at running line r. Lines are
// asked in rising order and most have none: the first line with one is kept for as long as
// the list does not change.
bool messages_at(ListingWriter *lw, int32_t r) {
  if (!lw->diag) return false;
  const uint64_t changes = diag_changes(lw->diag);
  if (changes != lw->message_changes || r < lw->message_from || r > lw->next_message) {
    lw->message_changes = changes;
    lw->message_from = r;
    lw->next_message = diag_line_from(lw->diag, r);
  }
  return lw->next_message == r;
}

// False when messages_at(lw, r) is known to be false without a look at the list: the list
// has not changed since the first line with a message from an earlier line on was found,
// and r lies before that line.
inline bool may_have_messages(const ListingWriter *lw, int32_t r) {
  return lw->diag && !(diag_changes(lw->diag) == lw->message_changes && r >= lw->message_from &&
                       r < lw->next_message);
}

// Prints the messages recorded at running line r below it; 1 when any was printed.
int print_messages_of(ListingWriter *lw, int32_t r) {
  if (!messages_at(lw, r)) return 0;
  int any = 0;
  for (const DiagEntry *e = diag_first_from_line(lw->diag, r); e && e->line == r;
       e = diag_next_entry(lw->diag, e)) {
    page_check(lw);
    write_held_rows(lw);
    diag_print(lw->diag, lw->list_file, e);
    ++lw->rows_on_page;
    any = 1;
  }
  if (any && r >= lw->message_line) lw->message_line = r == INT_MAX ? r : r + 1;
  return any;
}

// ---- Building the rows of a line ----

// The two upper-case hexadecimal digits of each byte, as "%2.2X" gives them.
struct HexPairs {
  char of[512] = {};
  constexpr HexPairs() {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (int v = 0; v < 256; ++v) {
      of[2 * v] = kHex[v >> 4];
      of[2 * v + 1] = kHex[v & 15];
    }
  }
};
constexpr HexPairs kHexPairs;

// Writes the code text that the digits held stand for and holds no more: the code text
// keeps the line's code from here on.
void write_held_digits(ListingWriter *lw) {
  ListingPending &p = lw->pending;
  if (!p.digits_held) return;
  p.digits_held = 0;
  StrBuf *code = p.code;
  if (listing_reserve(code, 2 * static_cast<size_t>(p.digit_count)) != 0)
    asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
  char *at = code->cursor;
  for (int32_t i = 0; i < p.digit_count; ++i) {
    *at++ = p.digits[i];
    if ((p.run_ends >> i) & 1)
      *at++ = ((p.relocated >> i) & 1) ? LST_CODE_RELOC : LST_CODE_PLAIN;
  }
  code->cursor = at;
}

// A row is written straight into the row buffer through a pointer: room for the
// whole row is made first (its size is bounded by the columns and the page width),
// with kBlankRun bytes more, which a short run of blanks may write past its end.

constexpr int kBlankRun = 16;
// The source text is copied by sixteen-byte stores, which may end up to fifteen bytes
// past the row's end: the room made for a row covers them.
static_assert(kBlankRun >= 16, "a row's spare room must take a sixteen-byte store");

inline __attribute__((always_inline)) char *put_blanks(char *at, int n) {
  if (n <= 0) return at;
  if (n <= kBlankRun) {  // the usual few: one fixed-size store, no call
    std::memcpy(at, "                ", kBlankRun);
    return at + n;
  }
  std::memset(at, ' ', static_cast<size_t>(n));
  return at + n;
}

// Most pieces of a row are a few bytes: copied by two overlapping loads and stores of a fixed
// size rather than through a library call (only bytes of t are read).
inline __attribute__((always_inline)) char *put_text(char *at, std::string_view t) {
  const char *s = t.data();
  const size_t n = t.size();
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(at, &a, 8);
    std::memcpy(at + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(at, &a, 4);
    std::memcpy(at + n - 4, &b, 4);
  } else if (n >= 2 && n < 4) {
    uint16_t a, b;
    std::memcpy(&a, s, 2);
    std::memcpy(&b, s + n - 2, 2);
    std::memcpy(at, &a, 2);
    std::memcpy(at + n - 2, &b, 2);
  } else if (n == 1) {
    at[0] = s[0];
  } else if (n > 16) {
    std::memcpy(at, s, n);
  }
  return at + n;
}

// Text padded with blanks (not cut) to width.
char *put_padded(char *at, std::string_view t, int width) {
  return put_blanks(put_text(at, t), width - static_cast<int>(t.size()));
}

// A printing character of the C locale, the assembler's only one.
bool printable(char c) { return c >= 0x20 && c < 0x7F; }

// The characters of the code column text that are no digit of a unit.
struct CodeChars {
  bool of[256] = {};
  constexpr CodeChars() {
    of[static_cast<unsigned char>(LST_CODE_WORD)] = true;
    of[static_cast<unsigned char>(LST_CODE_PLAIN)] = true;
    of[static_cast<unsigned char>(LST_CODE_RELOC)] = true;
    of[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr CodeChars kCodeChars;

// State of the code column while the rows of a line are built.
struct CodeCursor {
  std::string_view code;  // the code text
  size_t pos = 0;         // next character
  bool ended = false;     // a word ended the code
  bool word = false;      // the code held a word

  bool remains() const { return !ended && pos < code.size(); }
};

// Writes the code column text of one row (not padded, not cut to the column) at at, which
// has room for width plus a unit's digits and two bytes; *length receives its length.
char *code_row(CodeCursor &cc, int width, size_t max_digits, bool split, char *at, size_t *length) {
  const std::string_view c = cc.code;
  *length = 0;
  if (!cc.remains()) return at;
  if (c[cc.pos] == LST_CODE_WORD) {
    size_t end = ++cc.pos;
    while (end < c.size() && static_cast<unsigned char>(c[end]) >= 32) ++end;
    size_t n = end - cc.pos;
    if (static_cast<int>(n) > width) n = static_cast<size_t>(width);
    cc.ended = true;
    cc.word = true;
    *length = n;
    return put_text(at, c.substr(cc.pos, n));
  }
  if (c[cc.pos] == '\n') {
    ++cc.pos;
    return at;
  }
  size_t pos = cc.pos, written = 0;
  for (;;) {
    const size_t start = pos;
    const size_t stop = c.size() - pos < max_digits ? c.size() : pos + max_digits;
    while (pos < stop && !kCodeChars.of[static_cast<unsigned char>(c[pos])]) ++pos;
    const size_t n = pos - start;
    bool sep = false, reloc = false;
    if (pos < c.size() && (c[pos] == LST_CODE_PLAIN || c[pos] == LST_CODE_RELOC)) {
      reloc = c[pos] == LST_CODE_RELOC;
      sep = true;
      ++pos;
    }
    if (reloc)
      for (size_t i = 0; i < n; ++i) at[i] = 'r';
    else
      put_text(at, c.substr(start, n));
    at += n;
    written += n;
    if (sep && split && static_cast<int>(written) < width) {
      *at++ = ' ';
      ++written;
    }
    if (n == 0 && !sep) {  // nothing that a unit could be made of
      if (pos < c.size() && c[pos] != LST_CODE_WORD) ++pos;
      break;
    }
    if (pos >= c.size()) break;
    char next = c[pos];
    if (next == '\n') {
      ++pos;
      break;
    }
    if (printable(next) && static_cast<int>(written + n) <= width) continue;
    break;
  }
  cc.pos = pos;
  *length = written;
  return at;
}

// The seven characters of the cycles column on row 0.
std::string cycles_text(const ListingPending &p) {
  char buf[32];
  std::string out;
  if (p.item_cycles) {
    std::snprintf(buf, sizeof buf, "%2d", static_cast<int>(p.item_cycles));
    out = buf;
  } else {
    out = "  ";
  }
  long running = static_cast<long>(p.running_cycles % 10000);
  if (running) {
    std::snprintf(buf, sizeof buf, " %4ld", running);
    out += buf;
  } else {
    out += "     ";
  }
  out.resize(kCyclesWidth, ' ');
  return out;
}

// Writes "%*ld " (plus: "%+*ld ") of value into num (at least 48 bytes), without the
// general formatter that every listed line would otherwise go through; returns its length.
size_t line_number_text(char *num, int width, long value, bool plus) {
  if (width < 0 || width > 40) {
    // A negative width justifies left; the text is cut to the buffer as the formatter does.
    std::string t = (value < 0 ? "-"
                     : plus    ? "+"
                               : "") +
                    std::to_string(value < 0 ? 0UL - static_cast<unsigned long>(value)
                                             : static_cast<unsigned long>(value));
    size_t w =
        width < 0 ? static_cast<size_t>(-static_cast<long>(width)) : static_cast<size_t>(width);
    if (t.size() < w)
      t = width < 0 ? t + std::string(w - t.size(), ' ') : std::string(w - t.size(), ' ') + t;
    t += ' ';
    if (t.size() > 47) t.resize(47);
    std::memcpy(num, t.c_str(), t.size() + 1);
    return t.size();
  }
  // The digits go straight into place, two at a time from the right.
  unsigned long u =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  int digits = 1;
  for (unsigned long bound = 10; digits < 20 && u >= bound; bound *= 10) ++digits;
  const int n = digits + (value < 0 || plus ? 1 : 0);
  char *at = put_blanks(num, width - n);
  if (value < 0)
    *at++ = '-';
  else if (plus)
    *at++ = '+';
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char *d = at + digits;
  while (u >= 100) {
    const unsigned r = static_cast<unsigned>(u % 100);
    u /= 100;
    d -= 2;
    d[0] = kPairs[2 * r];
    d[1] = kPairs[2 * r + 1];
  }
  if (u >= 10) {
    d[-2] = kPairs[2 * u];
    d[-1] = kPairs[2 * u + 1];
  } else {
    d[-1] = static_cast<char>('0' + u);
  }
  at += digits;
  *at++ = ' ';
  *at = '\0';
  return static_cast<size_t>(at - num);
}

// Writes "%*ld " of a line number at at (room for the width and 22 more bytes), as
// line_number_text does; returns the end. The digits of the last number are kept, so that
// the next line's, one more, take a step of counting rather than a conversion. Inlined into
// the row builders: every listed line calls it.
inline __attribute__((always_inline)) char *put_line_number(ListingWriter *lw, char *at, int width,
                                                        long value, bool plus) {
  if (width < 0 || width > 40 || value < 0) return at + line_number_text(at, width, value, plus);
  char *digits = lw->number_digits;
  int count = lw->number_length;
  if (value == lw->number_value + 1 && count > 0) {
    int i = count - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {  // one digit more: 99 + 1
      digits[count++] = '0';
      digits[0] = '1';
    }
  } else if (value != lw->number_value || count == 0) {
    char scratch[24];
    char *d = scratch + sizeof scratch;
    unsigned long u = static_cast<unsigned long>(value);
    do {
      *--d = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    count = static_cast<int>(scratch + sizeof scratch - d);
    std::memcpy(digits, d, static_cast<size_t>(count));
  }
  lw->number_value = value;
  lw->number_length = count;
  at = put_blanks(at, width - count - (plus ? 1 : 0));
  if (plus) *at++ = '+';
  at = put_text(at, std::string_view(digits, static_cast<size_t>(count)));
  *at++ = ' ';
  return at;
}

// The line in its file of running line r >= 1 (false when the map has none). The lines of a
// run that the map keeps as one entry follow each other: the run is looked up once.
bool map_line(ListingWriter *lw, int32_t r, long *line) {
  if (!lw->map) return false;
  const uint32_t u = static_cast<uint32_t>(r);
  if (lw->run_first != 0 && u >= lw->run_first && u <= lw->run_last &&
      lw->map->changes == lw->run_changes) {
    *line = static_cast<long>(static_cast<int32_t>(u - lw->run_delta));
    return true;
  }
  uint32_t last = 0;
  if (!linemap_lookup_run(lw->map, u, line, nullptr, &last)) return false;
  lw->run_first = u;
  lw->run_last = last;
  lw->run_delta = u - static_cast<uint32_t>(*line);
  lw->run_changes = lw->map->changes;
  return true;
}

// The characters that end a run of plain source text.
struct RunEnds {
  bool of[256] = {};
  constexpr RunEnds() {
    of[static_cast<unsigned char>('\n')] = true;
    of[static_cast<unsigned char>('\t')] = true;
    of[static_cast<unsigned char>(LST_CODE_PLAIN)] = true;
  }
};
constexpr RunEnds kEndsRun;

// Writes the source column of one row from text at *tpos (which moves past what was taken),
// starting at column col; *full is set when the row is full before the text's line end. The
// bytes up to readable (the end of the text's buffer) may be read; at has room for sixteen
// bytes past the row.
char *source_row(std::string_view text, const char *readable, size_t *tpos, int col,
                 int last_column, int tab, char *at, bool *full) {
  size_t pos = *tpos;
  *full = false;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '\n') {
      ++pos;
      break;
    }
    if (c == LST_CODE_PLAIN) {
      ++pos;
      continue;
    }
    if (col > last_column) {
      *full = true;
      break;
    }
    if (c == '\t') {
      const int n = tab - col % tab;
      at = put_blanks(at, n);
      col += n;
      ++pos;
      continue;
    }
    // A run of plain characters, up to the next tab, separator, line end or the row's end,
    // copied while it is scanned (runs are a few characters: a call would cost more).
    const size_t most = static_cast<size_t>(last_column - col) + 1;
    const size_t limit = text.size() - pos < most ? text.size() : pos + most;
    const size_t begin = pos;
#if defined(__SSE2__)
    // Sixteen bytes at a time while the buffer holds them: the run's end is found by one
    // comparison of all sixteen; the bytes stored past it are left behind (the row goes on
    // over them or ends before them).
    bool found = false;
    const char *s = text.data();
    while (readable - (s + pos) >= 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + pos));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(at), w);
      const __m128i ends = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\t'))),
          _mm_cmpeq_epi8(w, _mm_set1_epi8(LST_CODE_PLAIN)));
      uint32_t stop = static_cast<uint32_t>(_mm_movemask_epi8(ends));
      const size_t left = limit - pos;
      if (left < 16) stop |= ~0u << left;
      if (stop) {
        const size_t k = static_cast<size_t>(__builtin_ctz(stop));
        pos += k;
        at += k;
        found = true;
        break;
      }
      pos += 16;
      at += 16;
    }
    if (!found)
#endif
      while (pos < limit && !kEndsRun.of[static_cast<unsigned char>(text[pos])]) *at++ = text[pos++];
    col += static_cast<int>(pos - begin);
  }
  *tpos = pos;
  return at;
}

// source_row from the start of a text of at most 64 bytes, column col: the positions of its
// tabs, separators and line ends are found for the whole text at once, and the plain runs
// between them copied sixteen bytes at a time. A text that is longer, or whose buffer does
// not hold sixteen readable bytes past its end, and a row that fills up before the text's
// line end, are left to source_row (from where this one stands).
char *source_row_start(std::string_view text, const char *readable, size_t *tpos, int col,
                       int last_column, int tab, char *at, bool *full) {
  const char *s = text.data();
  const size_t size = text.size();
  *full = false;
#if defined(__SSE2__)
  if (size <= 64 && readable - s >= static_cast<ptrdiff_t>(size) + 16) {
    uint64_t ends = 0;  // bit i: byte i ends a run
    for (size_t k = 0; k < size; k += 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
      const __m128i e = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\t'))),
          _mm_cmpeq_epi8(w, _mm_set1_epi8(LST_CODE_PLAIN)));
      ends |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e))) << k;
    }
    if (size < 64) ends &= (uint64_t(1) << size) - 1;
    size_t pos = 0;
    for (;;) {
      const size_t next = ends ? static_cast<size_t>(__builtin_ctzll(ends)) : size;
      const size_t run = next - pos;
      if (run) {
        if (col + static_cast<int>(run) > last_column + 1) {  // the row fills up in this run
          *tpos = pos;
          return source_row(text, readable, tpos, col, last_column, tab, at, full);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + pos)));
        if (run > 16) std::memcpy(at + 16, s + pos + 16, run - 16);
        at += run;
        col += static_cast<int>(run);
        pos = next;
      }
      if (pos >= size) break;
      const char c = s[pos++];
      ends &= ends - 1;
      if (c == '\n') break;
      if (c == LST_CODE_PLAIN) continue;
      if (col > last_column) {  // a tab past the row's end
        --pos;
        *full = true;
        break;
      }
      const int n = tab - col % tab;
      at = put_blanks(at, n);
      col += n;
    }
    *tpos = pos;
    return at;
  }
#endif
  return source_row(text, readable, tpos, col, last_column, tab, at, full);
}

// Makes room for n more bytes in b and returns where they go.
char *row_room(StrBuf *b, size_t n) {
  if (listing_reserve(b, n + kBlankRun) != 0) asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
  return b->cursor;
}

// The columns of a row, worked out from the writer's settings and kept while they stay.
struct RowLayout {
  // The settings they come from: the writer and its stamp (ListingWriter::layout_stamp).
  const ListingWriter *lw = nullptr;
  uint32_t stamp = 0;
  // The columns.
  int cw = 0, lwid = 0, tl = 0, acol = 0, margin = 0, last_column = 0, tab = 0;
  bool cycles_col = false, split = false;
  size_t max_digits = 0, source = 0;
  std::string_view prefix;
};
RowLayout g_layout;

const RowLayout &row_layout(const ListingWriter *lw) {
  RowLayout &y = g_layout;
  // Every setting below is changed through a setter that renews the stamp.
  if (y.lw == lw && y.stamp == lw->layout_stamp) return y;
  y.lw = lw;
  y.stamp = lw->layout_stamp;
  y.cw = code_width(lw);
  y.lwid = line_width(lw);
  y.tl = title_length(lw);
  y.acol = y.tl + 1;
  y.margin = lw->left_margin > 0 ? lw->left_margin : 0;
  y.cycles_col = (lw->flags & LST_CYCLES_COLUMN) != 0;
  const int fixed = y.lwid + y.cw + y.tl + 10 + lw->left_margin + (y.cycles_col ? kCyclesWidth : 0);
  // Source characters go on while their column plus the fixed columns stays within the page.
  y.last_column = lw->page_width - fixed;
  y.tab = lw->tab_width > 0 ? lw->tab_width : 8;
  y.max_digits = static_cast<size_t>(unit_digits(lw));
  y.split = (lw->flags & LST_SPLIT_CODE) != 0;
  y.prefix = lw->comment_prefix;
  y.source = static_cast<size_t>(y.last_column >= 0 ? y.last_column + 1 : 0) +
             static_cast<size_t>(y.tab) + 1;
  return y;
}

// Writes the code text c at at as code_row writes it when the whole of it goes on one row
// without splitting: runs of printable digits, each ended by one plain or relocated
// separator and each a whole number of pieces of max_digits digits. code_row goes on after
// a piece while the row has room for one more as long: with pieces all alike, the row takes
// them all when they are one piece or at most width digits together. Returns the count of
// digits written, or -1 for any other code text, which code_row takes apart.
int one_row_code(std::string_view c, int width, size_t max_digits, char *at) {
  const size_t n = c.size();
  size_t i = 0, written = 0;
  while (i < n) {
    const size_t start = i;
    while (i < n && printable(c[i])) ++i;
    if (i == start || i == n) return -1;
    const char sep = c[i];
    if (sep != LST_CODE_PLAIN && sep != LST_CODE_RELOC) return -1;
    const size_t length = i - start;
    if (length % max_digits != 0) return -1;
    ++i;
    if (sep == LST_CODE_RELOC)
      std::memset(at + written, 'r', length);
    else
      put_text(at + written, c.substr(start, length));
    written += length;
  }
  if (written > max_digits && written > static_cast<size_t>(width)) return -1;
  return static_cast<int>(written);
}

// The first row of a line of the usual shape, built as the general loop of build_rows
// builds it, with fewer tests: no equate value in the address column, no cycles column, a
// code column that is not split and whose text goes on this one row (one_row_code), a
// source line. Moves the row buffer's end past it and sets *tpos to the source text taken;
// false (the row buffer's end unchanged) leaves the line to the general loop.
bool build_first_row(ListingWriter *lw, const RowLayout &y, size_t *tpos) {
  const ListingPending &p = lw->pending;
  if (y.cycles_col || y.split || p.running < 1 ||
      ((p.marks & LST_MARK_EQUATE) && !(lw->flags & LST_HIDE_EQU_VALUES)))
    return false;
  StrBuf *b = lw->row;
  const std::string_view code = text_of(p.code);
  const std::string_view text = text_of(p.text);
  const bool has_code = p.digits_held ? p.digit_count > 0 : !code.empty();
  const bool address_shown = lw->code_flag || has_code || (p.marks & LST_MARK_SECT_CHANGE) ||
                             lw->address_flag;
  std::string_view address;
  if (address_shown) address = address_text(lw, p.address);
  // The room build_rows makes for a row.
  char *at = row_room(b, static_cast<size_t>(y.margin) + static_cast<size_t>(y.acol) + 2 +
                             code.size() + static_cast<size_t>(y.cw) + y.max_digits + 2 +
                             kCyclesWidth + 48 + y.prefix.size() + 2 + address.size() + y.source);
  at = put_blanks(at, lw->left_margin);
  // Address column.
  if (address_shown) {
    at = put_text(at, address);
    *at++ = ' ';
    at = put_blanks(at, y.acol - static_cast<int>(address.size()) - 1);
  } else {
    at = put_blanks(at, y.acol);
  }
  // Code column: cut to the column or padded to it. Digits held are what one_row_code would
  // write for the code text they stand for.
  int digits;
  if (p.digits_held) {
    digits = p.digit_count;
    if (static_cast<size_t>(digits) > y.max_digits && digits > y.cw) return false;
    std::memcpy(at, p.digits, kListingDigits);  // the row has room past the column
    for (uint32_t r = p.relocated; r != 0; r &= r - 1) at[__builtin_ctz(r)] = 'r';
  } else {
    digits = one_row_code(code, y.cw, y.max_digits, at);
    if (digits < 0) return false;
  }
  if (digits > y.cw) {
    at += y.cw;
  } else {
    at = put_blanks(at + digits, y.cw - digits);
  }
  // Line-number column.
  long line = 0;
  if (map_line(lw, p.running, &line))
    at = put_line_number(lw, at, y.lwid, line,
                         (p.marks & (LST_MARK_GEN_EXPANSION | LST_MARK_IN_EXPANSION)) != 0);
  else
    at += line_number_text(at, y.lwid, static_cast<long>(p.running), false);
  // Source column.
  int col = 0;
  if (p.marks & LST_MARK_IN_EXPANSION) {
    at = put_text(at, y.prefix);
    *at++ = ' ';
    col += static_cast<int>(y.prefix.size()) + 1;
  }
  const char *readable = text.empty() ? text.data() : p.text->start + p.text->capacity;
  bool full = false;
  at = source_row_start(text, readable, tpos, col, y.last_column, y.tab, at, &full);
  if (full && !lw->wrap) *tpos = text.size();
  *at++ = '\n';
  b->cursor = at;
  return true;
}

// Builds the rows of the pending line into the row buffer; returns their count.
int build_rows(ListingWriter *lw) {
  const ListingPending &p = lw->pending;
  StrBuf *b = lw->row;
  const RowLayout &y = row_layout(lw);
  // The usual line: its one row at once.
  size_t tpos = 0;
  const bool first_built = build_first_row(lw, y, &tpos);
  if (first_built && (tpos >= text_of(p.text).size() || !lw->wrap))
    return 1;
  write_held_digits(lw);  // the rows below read the code text
  const int cw = y.cw;
  const int lwid = y.lwid;
  const int tl = y.tl;
  const int acol = y.acol;
  const int margin = y.margin;
  const bool cycles_col = y.cycles_col;
  const int last_column = y.last_column;
  const int tab = y.tab;
  const size_t max_digits = y.max_digits;
  const bool split = y.split;
  const bool equate_value = (p.marks & LST_MARK_EQUATE) && !(lw->flags & LST_HIDE_EQU_VALUES);
  const bool in_expansion = (p.marks & LST_MARK_IN_EXPANSION) != 0;
  const std::string_view prefix = y.prefix;
  const std::string_view text = text_of(p.text);
  const char *readable = text.empty() ? text.data() : p.text->start + p.text->capacity;
  CodeCursor cc;
  cc.code = text_of(p.code);
  if (first_built) cc.pos = cc.code.size();  // the first row took the whole code text
  const bool holds_word = std::memchr(cc.code.data(), LST_CODE_WORD, cc.code.size()) != nullptr;
  // Every column of a row but the address and the source text, with the line end.
  const size_t columns = static_cast<size_t>(margin) + static_cast<size_t>(acol) + 2 +
                         cc.code.size() + static_cast<size_t>(cw) + max_digits + 2 + kCyclesWidth +
                         48 + prefix.size() + 2;
  const size_t source = y.source;
  int rows = first_built ? 1 : 0;
  while (rows == 0 || cc.remains() || (tpos < text.size() && lw->wrap)) {
    std::string_view address;
    const bool address_shown =
        rows == 0 && !equate_value &&
        // Reserved space has code text without the code flag; it shows its address too.
        (lw->code_flag || !cc.code.empty() || (p.marks & LST_MARK_SECT_CHANGE) || lw->address_flag);
    if (address_shown) address = address_text(lw, p.address);
    char *at = row_room(b, columns + address.size() + source);
    at = put_blanks(at, lw->left_margin);
    bool code_shown = true;
    // Address column.
    if (rows == 0 && equate_value) {
      std::string value = "  ";
      for (char c : cc.code)
        if (printable(c)) value += c;
      at = put_padded(at, value, acol + cw);
      cc.pos = cc.code.size();
      code_shown = false;
    } else if (address_shown) {
      at = put_text(at, address);
      *at++ = ' ';
      at = put_blanks(at, acol - static_cast<int>(address.size()) - 1);
    } else if (rows != 0 && holds_word) {
      at = put_blanks(at, tl / 2);
      *at++ = '|';
      at = put_blanks(at, acol - tl / 2 - 1);
    } else {
      at = put_blanks(at, acol);
    }
    // Code column.
    if (code_shown) {
      size_t n = 0;
      at = code_row(cc, cw, max_digits, split, at, &n);
      if (static_cast<int>(n) > cw)
        at -= n - static_cast<size_t>(cw);
      else
        at = put_blanks(at, cw - static_cast<int>(n));
    }
    // Cycles column.
    if (cycles_col) {
      if (rows == 0 && (p.marks & LST_MARK_CYCLES) && p.item_cycles != 0)
        at = put_text(at, cycles_text(p));
      else
        at = put_blanks(at, kCyclesWidth);
    }
    // Line-number column.
    if (rows != 0) {
      at = put_blanks(at, lwid + 1);
    } else if (p.running < 1) {
      char num[48];
      std::snprintf(num, sizeof num, "%*s ", lwid, "+");
      at = put_text(at, num);
    } else {
      long line = 0;
      if (map_line(lw, p.running, &line))
        at = put_line_number(lw, at, lwid, line,
                             (p.marks & (LST_MARK_GEN_EXPANSION | LST_MARK_IN_EXPANSION)) != 0);
      else
        at += line_number_text(at, lwid, static_cast<long>(p.running), false);
    }
    // Source column.
    int col = 0;
    if (rows == 0 && in_expansion) {
      at = put_text(at, prefix);
      *at++ = ' ';
      col += static_cast<int>(prefix.size()) + 1;
    }
    bool full = false;
    at = source_row(text, readable, &tpos, col, last_column, tab, at, &full);
    if (full && !lw->wrap) tpos = text.size();
    *at++ = '\n';
    b->cursor = at;
    ++rows;
  }
  if (cc.word) {
    const std::string_view address = address_text(lw, section_address(p.section) - 1);
    char *at = row_room(b, static_cast<size_t>(margin) + address.size() + 1);
    at = put_blanks(at, lw->left_margin);
    at = put_text(at, address);
    *at++ = '\n';
    b->cursor = at;
    ++rows;
  }
  return rows;
}

// ---- Printing the pending line ----

// Each hide letter and the mark of the lines it hides.
struct HiddenMark {
  uint32_t flag;  // LST_HIDE_* bit
  uint32_t mark;  // LST_MARK_* bit
};
constexpr HiddenMark kHiddenMarks[] = {
    {LST_HIDE_EQUATES, LST_MARK_EQUATE},
    {LST_HIDE_SYMB, LST_MARK_SYMB},
    {LST_HIDE_SYMBOL_DIRS, LST_MARK_SYMBOL_DIR},
    {LST_HIDE_CPP_LINES, LST_MARK_CPP},
    {LST_HIDE_SECT_DIRS, LST_MARK_SECT_DIR},
    {LST_HIDE_CONTROLS, LST_MARK_CONTROL},
    {LST_HIDE_CONDITIONALS, LST_MARK_CONDITIONAL},
    {LST_HIDE_EXPANSIONS, LST_MARK_IN_EXPANSION},
    {LST_HIDE_DEFINITIONS, LST_MARK_IN_DEFINITION},
    {LST_HIDE_GEN_EXPANSION, LST_MARK_GEN_EXPANSION},
};

// The marks of the lines that the writer flags f hide, kept for the flags last asked.
uint32_t hidden_marks(uint32_t f) {
  static uint32_t last_flags = 0, last_marks = 0;
  static bool known = false;
  if (known && f == last_flags) return last_marks;
  uint32_t marks = 0;
  for (const HiddenMark &h : kHiddenMarks)
    if (f & h.flag) marks |= h.mark;
  last_flags = f;
  last_marks = marks;
  known = true;
  return marks;
}

bool visible(ListingWriter *lw) {
  const ListingPending &p = lw->pending;
  const uint32_t f = lw->flags, m = p.marks;
  if (lw->diag && p.running >= 1 && messages_at(lw, p.running)) return true;
  if (!(m & LST_MARK_LISTED)) return false;
  if (lw->inserted_flag && !lw->code_flag) return false;
  if (m & LST_MARK_MACRO_END) return (f & LST_HIDE_DEFINITIONS) && (m & LST_MARK_IN_DEFINITION);
  if (m & hidden_marks(f)) return false;
  if ((f & LST_HIDE_EMPTY) && p.text->cursor - p.text->start == 1) return false;
  if (p.page_break & 1) return false;
  if (p.print_control->cursor > p.print_control->start) return false;
  return true;
}

// Formats the pending line: printer control, rows when visible, title, page break.
void format_line(ListingWriter *lw) {
  ListingPending &p = lw->pending;
  if ((p.marks & LST_MARK_END) || p.running == 0 || p.running == INT_MIN) return;
  if ((p.marks & LST_MARK_LISTED) && p.print_control->cursor > p.print_control->start) {
    const std::string_view ctl = text_of(p.print_control);
    for (size_t i = 0; i < ctl.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(ctl[i]);
      if (c == 0xFF && i + 1 < ctl.size()) {
        unsigned char d = static_cast<unsigned char>(ctl[i + 1]);
        if (d == 0xFF) {
          ++i;
        } else if (d == 0x80) {
          c = 0;
          ++i;
        }
      }
      if (i == 0) write_held_rows(lw);
      putc_unlocked(c, lw->list_file);
    }
  }
  if (visible(lw)) {
    const size_t from = static_cast<size_t>(lw->row->cursor - lw->row->start);
    int rows = build_rows(lw);
    put_block(lw, from, rows);
  }
  if (p.title && p.title != lw->title) strbuf_set(lw->title, p.title);
  if (p.subtitle && p.subtitle != lw->subtitle) strbuf_set(lw->subtitle, p.subtitle);
  if ((p.page_break & 1) && (p.marks & LST_MARK_LISTED) && !lw->page_started && paging(lw))
    lw->rows_on_page = INT_MAX / 2;  // the next row starts a page
}

// listing_line_find, answered in place for the line last found or made (the line being printed).
ListingLine *line_entry(ListingWriter *lw, int32_t r, int32_t index) {
  ListingLine *last = lw->last_entry;
  if (last && last->key.running == r && last->key.index == index) return last;
  return listing_line_find(lw, r, index);
}

// Length of the label field: leading blanks, then up to a blank or tab, or through a colon.
size_t label_field_end(std::string_view t, size_t *first) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  *first = i;
  while (i < t.size() && t[i] != ' ' && t[i] != '\t' && t[i] != '\n') {
    if (t[i] == ':') return i + 1;
    ++i;
  }
  return i;
}

// Prints the messages of the pending line's running line below it, once; entry is the
// line's entry when the pending line is its source line (null: looked up).
void print_messages_below(ListingWriter *lw, ListingLine *entry) {
  const ListingPending &p = lw->pending;
  ListingLine *first = entry ? entry : listing_line_find(lw, p.running, 0);
  if ((first ? !(first->flags & LL_MESSAGES_PRINTED) : p.running >= lw->message_line) &&
      may_have_messages(lw, p.running)) {
    print_messages_of(lw, p.running);
    if (first) first->flags |= LL_MESSAGES_PRINTED;
  }
}

void print_pending(ListingWriter *lw, bool with_messages) {
  ListingPending &p = lw->pending;
  if (p.running == INT_MIN || (p.marks & LST_MARK_END)) return;
  lw->page_started = 0;
  // The usual line, printed for the first time and neither generic nor of a generic
  // expansion: the general steps below would change neither its text nor its marks.
  if (!lw->inserted_flag) {
    ListingLine *l = line_entry(lw, p.running, p.index);
    constexpr uint32_t kNotUsual =
        LL_CODE_PRINTED | LL_ADDRESS_PRINTED | LL_GENERIC | LL_GEN_EXPANSION;
    if (l && !(l->flags & kNotUsual)) {
      if (lw->code_flag) l->flags |= LL_CODE_PRINTED | LL_ADDRESS_PRINTED;
      if (lw->address_flag) l->flags |= LL_ADDRESS_PRINTED;
      format_line(lw);
      if (with_messages) print_messages_below(lw, p.index == 0 ? l : nullptr);
      return;
    }
  }
  bool skip = false, force = false;
  const uint32_t saved_marks = p.marks;
  const bool address_now = lw->address_flag || lw->code_flag;
  ListingLine *l = lw->inserted_flag ? nullptr : line_entry(lw, p.running, p.index);
  if (l) {
    if ((l->flags & LL_ADDRESS_PRINTED) && (p.marks & LST_MARK_GENERIC) &&
        (lw->flags & LST_HIDE_GEN_INSN)) {
      l->flags = (l->flags & ~LL_ADDRESS_PRINTED) | LL_CODE_PRINTED;
      force = true;
      p.marks &= ~LST_MARK_GENERIC;
    } else {
      const bool blank_label = (l->flags & LL_ADDRESS_PRINTED) && !address_now;
      const bool cut_after_label = (l->flags & LL_CODE_PRINTED) && !lw->code_flag;
      if (blank_label || cut_after_label) {
        std::string t(text_of(p.text));
        size_t first = 0, end = label_field_end(t, &first);
        if (blank_label) {
          for (size_t i = first; i < end; ++i) t[i] = ' ';
          strbuf_set_cstr(p.text, t.c_str());
        }
        if (cut_after_label) {
          t.resize(end);
          t += '\n';
          strbuf_set_cstr(p.text, t.c_str());
        }
      }
      if (!(p.marks & LST_MARK_GENERIC) || !(l->flags & (LL_CODE_PRINTED | LL_ADDRESS_PRINTED))) {
        if (l->flags & LL_CODE_PRINTED) {
          if (!lw->code_flag) {
            skip = true;
          } else {
            std::string c = lw->comment_prefix;
            c += " continuation of line ";
            long line = 0;
            const char *name = nullptr;
            char buf[128];
            if (lw->map && p.running >= 1 &&
                linemap_lookup(lw->map, static_cast<uint32_t>(p.running), &line, &name) && name)
              std::snprintf(buf, sizeof buf, "%ld (%.60s)", line, name);
            else
              std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(p.running));
            c += buf;
            c += '\n';
            strbuf_set_cstr(p.text, c.c_str());
          }
        }
      } else {
        skip = true;
      }
    }
    if (lw->code_flag) l->flags |= LL_CODE_PRINTED;
    if (address_now) l->flags |= LL_ADDRESS_PRINTED;
  }
  if (lw->inserted_flag && !lw->code_flag) skip = true;
  if (!skip && !force && !(lw->flags & LST_HIDE_GEN_EXPANSION) && l) {
    bool gen_exp = (l->flags & LL_GEN_EXPANSION) && !(lw->flags & LST_HIDE_GEN_INSN);
    bool gen_insn =
        (l->flags & LL_GENERIC) && (lw->flags & LST_HIDE_GEN_INSN) && !(p.marks & LST_MARK_GENERIC);
    const char *prefix = lw->comment_prefix;
    if ((gen_exp || gen_insn) && text_of(p.text).compare(0, std::strlen(prefix), prefix) != 0) {
      std::string t(text_of(p.text));
      t.insert(0, prefix);
      strbuf_set_cstr(p.text, t.c_str());
    }
  }
  if (!skip) format_line(lw);
  p.marks = saved_marks;
  if (with_messages) print_messages_below(lw, l && p.index == 0 ? l : nullptr);
}

// ---- Moving through the lines ----

// listing_line_find(lw, line, 0) for a source line: after the entry of the line before it in
// the same page, its slot is the next one.
ListingLine *next_source_entry(ListingWriter *lw, int32_t line) {
  ListingLine *last = lw->last_entry;
  if (line > 1 && last && last->key.running == line - 1 && last->key.index == 0 &&
      (static_cast<uint32_t>(line) & (kListingPageEntries - 1)) != 0) {
    ListingLine *next = last + 1;
    if (next->key.running != line) return nullptr;
    lw->last_entry = next;
    return next;
  }
  return listing_line_find(lw, line, 0);
}

// Makes the pending line the end of input.
void set_end(ListingWriter *lw) {
  listing_reset_pending(lw);
  lw->pending.marks |= LST_MARK_END;
}

// Loads line (r, index), whose entry is l, into the pending line: its record, or a line
// that is not listed.
bool load_entry(ListingWriter *lw, ListingLine *l, int32_t r, int32_t index) {
  listing_reset_pending(lw);
  if (l && l->offset >= 0) {
    load_record(lw, l);
    return true;
  }
  lw->pending.running = r;
  lw->pending.index = index;
  lw->pending.marks &= ~LST_MARK_LISTED;
  return false;
}

// Loads line (r, index) into the pending line.
bool load_line(ListingWriter *lw, int32_t r, int32_t index) {
  return load_entry(lw, listing_line_find(lw, r, index), r, index);
}

void advance(ListingWriter *lw, int32_t r, int32_t index) {
  if (lw->current_line < r && index == 0) {
    while (lw->current_line < r) {
      int32_t line = lw->current_line + 1;
      ListingLine *l = next_source_entry(lw, line);
      bool has_record = l && l->offset >= 0;
      if (!has_record && line >= lw->highest_line) {
        // Nothing is recorded from here on: the walk ends at once (the file-end line is 2^31 - 1).
        set_end(lw);
        lw->current_line = r;
        return;
      }
      load_entry(lw, l, line, 0);
      lw->current_line = line;
      if (lw->pending.marks & LST_MARK_END) {
        lw->current_line = r;
        return;
      }
      // Lines with items are printed when their items arrive; one passed
      // without having been printed lost its items (an instruction removed
      // for its error, a page load dropped) and is printed now, so that
      // neither it nor its messages vanish.
      if (line != r && has_record &&
          (!(l->flags & (LL_INSTRUCTION | LL_LABEL | LL_GENERIC | LL_GEN_EXPANSION)) ||
           !(l->flags & (LL_CODE_PRINTED | LL_ADDRESS_PRINTED))))
        print_pending(lw, true);
    }
    return;
  }
  load_line(lw, r, index);
  if (r > lw->current_line) lw->current_line = r;
}

// Starts an inserted line for running line r < 1 in section.
void start_inserted(ListingWriter *lw, int32_t r, int section) {
  ListingPending &p = lw->pending;
  const uint32_t listed = p.marks & LST_MARK_LISTED;
  const int32_t before = p.running;
  const int32_t before_index = p.index;
  listing_reset_pending(lw);
  p.marks |= listed;
  ListingLine *l = listing_line_find(lw, r, 0);
  if (l && l->offset >= 0) {
    load_record(lw, l);
  } else {
    std::string t = "\t";
    t += lw->comment_prefix;
    t += " (inserted instruction)\n";
    strbuf_set_cstr(p.text, t.c_str());
    p.running = before;
    p.index = before_index;
  }
  lw->inserted_flag = 1;
  p.section = section;
  p.address = section_address(section);
}

// Appends the units of one data element to the code text.
// Inlined into its callers: most elements are a byte or two, which a call would cost more than.
inline __attribute__((always_inline)) void put_units(ListingWriter *lw, int units, int unit_bits,
                                                     const uint8_t *bytes, bool reloc) {
  if (units <= 0) return;
  int ub = unit_bits > 0 ? (unit_bits + 7) / 8 : 1;
  static const char kHex[] = "0123456789ABCDEF";
  ListingPending &p = lw->pending;
  const bool little = little_endian(lw);
  // Byte units whose two digits are a unit of the row, while they fit: held as digits.
  if (p.digits_held) {
    if (ub == 1 && unit_digits(lw) == 2 && units <= (kListingDigits - p.digit_count) / 2) {
      // Kept in locals: the digit stores could otherwise change them.
      int32_t count = p.digit_count;
      uint32_t ends = p.run_ends;
      char *digits = p.digits;
      for (int k = 0; k < units; ++k) {
        const unsigned v = bytes ? bytes[little ? units - 1 - k : k] : 0;
        uint16_t pair;
        std::memcpy(&pair, kHexPairs.of + 2 * v, 2);
        std::memcpy(digits + count, &pair, 2);
        count += 2;
        ends |= 1u << (count - 1);
      }
      if (reloc) p.relocated |= ((1u << (count - p.digit_count)) - 1) << p.digit_count;
      p.digit_count = count;
      p.run_ends = ends;
      return;
    }
    write_held_digits(lw);
  }
  StrBuf *code = p.code;
  if (listing_reserve(code, static_cast<size_t>(units) * static_cast<size_t>(2 * ub + 1)) != 0)
    asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
  char *at = code->cursor;
  if (ub == 1 && bytes) {  // bytes, the usual unit: two digits and a separator each
    const char end = reloc ? LST_CODE_RELOC : LST_CODE_PLAIN;
    for (int k = 0; k < units; ++k) {
      const unsigned v = bytes[little ? units - 1 - k : k];
      at[0] = kHexPairs.of[2 * v];
      at[1] = kHexPairs.of[2 * v + 1];
      at[2] = end;
      at += 3;
    }
    code->cursor = at;
    return;
  }
  for (int k = 0; k < units; ++k) {
    int u = little ? units - 1 - k : k;
    for (int i = 0; i < ub; ++i) {
      // Two upper-case digits of the byte, as "%2.2X" gives them.
      unsigned v = bytes ? bytes[u * ub + i] : 0;
      *at++ = kHex[v >> 4];
      *at++ = kHex[v & 15];
    }
    *at++ = reloc ? LST_CODE_RELOC : LST_CODE_PLAIN;
  }
  code->cursor = at;
}

bool formatting(const ListingWriter *lw) { return lw && lw->active && lw->formatting; }

void add_cycles(ListingWriter *lw, int32_t item, int32_t running) {
  lw->code_flag = 1;
  lw->pending.item_cycles += item;
  lw->pending.running_cycles += running;
}

void list_open_failed(const char *name) {
  diag_fatal(diag(), nullptr, F_ERROR_OPENING_FILE, "list", name);
}

}  // namespace

// ---- Operations of the emission pass ----

void listing_set_address_fn(int32_t (*fn)(int section)) {
  g_address_fn = fn ? fn : size_section_address;
}

void listing_begin_output(ListingWriter *lw) {
  if (!lw || !lw->active || lw->formatting) return;
  listing_end_input(lw);
  if (lw->temp_file) {
    std::fflush(lw->temp_file);
    if (std::ferror(lw->temp_file)) asm_fatal_callback(F_IO_ERROR);
    file_reopen_temp(lw->temp_name, &lw->temp_file);
    lw->block_start = 0;
    lw->block_fill = 0;
  }
  const char *name = strbuf_cstr(lw->list_name);
  if (!name || std::strcmp(name, "-") == 0)
    lw->list_file = stdout;
  else
    lw->list_file = file_open_list(name, list_open_failed);
  if (!lw->list_file) return;
  if (lw->list_file != stdout && !lw->list_buffer) {
    lw->list_buffer = static_cast<char *>(mmi_alloc(kListBufferBytes));
    if (lw->list_buffer)
      std::setvbuf(lw->list_file, lw->list_buffer, _IOFBF, static_cast<size_t>(kListBufferBytes));
  }
  lw->formatting = 1;
  g_banner.clear();
  listing_reset_pending(lw);
  lw->pending.running = 0;
  lw->pending.marks &= ~LST_MARK_END;
  lw->current_line = 0;
  lw->group_line = INT_MIN;
  lw->rows_on_page = paging(lw) ? lw->page_length + 1 : 0;
  lw->page_number = 0;
  lw->message_line = 0;
  print_messages_of(lw, 0);
}

void listing_item_line(ListingWriter *lw, int32_t running, int show_address, int32_t group_line,
                       int32_t sub_line, int section) {
  if (!formatting(lw)) return;
  ListingPending &p = lw->pending;
  if (running == INT_MIN) {
    while (!(p.marks & LST_MARK_END)) {
      print_pending(lw, true);
      if (lw->current_line == INT_MAX) {
        set_end(lw);
        break;
      }
      advance(lw, lw->current_line + 1, 0);
    }
    return;
  }
  if (group_line < 0 || sub_line == 0) {
    if (running < 1) {
      print_pending(lw, true);
      start_inserted(lw, running, section);
    } else if (running == p.running && p.index == 0 && !lw->inserted_flag &&
               !(p.marks & LST_MARK_END)) {
      if (show_address) {
        p.address = section_address(section);
        lw->address_flag = 1;
      }
    } else {
      print_pending(lw, true);
      advance(lw, running, 0);
      if (show_address) lw->address_flag = 1;
    }
    return;
  }
  if (group_line != lw->group_line) {
    print_pending(lw, true);
    advance(lw, group_line, 0);
    lw->group_line = group_line;
  }
  print_pending(lw, false);
  if (running < 1)
    start_inserted(lw, running, section);
  else
    advance(lw, running, sub_line);
  if (show_address) {
    p.address = section_address(section);
    lw->address_flag = 1;
  }
}

bool listing_formats_code(const ListingWriter *lw) { return formatting(lw); }

void listing_code_text(ListingWriter *lw, int units, int unit_bits, const char *hex,
                       int32_t item_cycles, int32_t running_cycles) {
  if (!formatting(lw)) return;
  const std::string_view h = hex ? std::string_view(hex) : std::string_view();
  size_t d = unit_bits >= 4 ? static_cast<size_t>(unit_bits / 4) : 1;
  size_t n = h.size() / d;
  if (units > 0 && static_cast<size_t>(units) < n) n = static_cast<size_t>(units);
  const bool split = (lw->flags & LST_SPLIT_CODE) != 0;
  // An equate's value is no instruction: its digits keep their order.
  const bool reverse = little_endian(lw) && !(lw->pending.marks & LST_MARK_EQUATE);
  ListingPending &p = lw->pending;
  // Without splitting, the text is one run of all of h's characters (the units in the
  // order below, then the rest) and a separator: held as digits while the run is a whole
  // number of the row's units of printable characters and they fit.
  if (p.digits_held) {
    const size_t size = h.size();
    if (!split && size > 0 && size <= static_cast<size_t>(kListingDigits - p.digit_count) &&
        size % static_cast<size_t>(unit_digits(lw)) == 0) {
      char *at = p.digits + p.digit_count;
      const char *from = h.data();
      if (!reverse) {
        for (size_t i = 0; i < size; ++i) at[i] = from[i];
      } else {
        for (size_t k = 0; k < n; ++k)
          for (size_t i = 0; i < d; ++i) at[k * d + i] = from[(n - 1 - k) * d + i];
        for (size_t i = n * d; i < size; ++i) at[i] = from[i];
      }
      unsigned unprintable = 0;
      for (size_t i = 0; i < size; ++i)
        unprintable |= static_cast<unsigned char>(at[i] - 0x20) >= 0x7F - 0x20;
      if (unprintable == 0) {
        p.digit_count += static_cast<int32_t>(size);
        p.run_ends |= 1u << (p.digit_count - 1);
        add_cycles(lw, item_cycles, running_cycles);
        return;
      }
    }
    write_held_digits(lw);
  }
  StrBuf *code = p.code;
  // The digits, a separator per unit and a last one.
  if (listing_reserve(code, h.size() + n + 1) != 0) asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
  char *at = code->cursor;
  if (!reverse && !split) {
    std::memcpy(at, h.data(), n * d);
    at += n * d;
  } else if (d == 2 && reverse) {  // bytes, last first: the common case of a code column
    for (size_t k = n; k-- > 0;) {
      at[0] = h[2 * k];
      at[1] = h[2 * k + 1];
      at += 2;
      if (split) *at++ = LST_CODE_PLAIN;
    }
  } else {
    for (size_t k = 0; k < n; ++k) {
      const char *unit = h.data() + (reverse ? n - 1 - k : k) * d;
      for (size_t i = 0; i < d; ++i) *at++ = unit[i];
      if (split) *at++ = LST_CODE_PLAIN;
    }
  }
  if (n * d < h.size()) {
    std::memcpy(at, h.data() + n * d, h.size() - n * d);
    at += h.size() - n * d;
  }
  if (!split || n * d < h.size()) *at++ = LST_CODE_PLAIN;
  code->cursor = at;
  add_cycles(lw, item_cycles, running_cycles);
}

namespace {
// listing_code_bytes while code is formatted; apart, so that the call without a listing
// costs only the test.
__attribute__((noinline)) void code_bytes(ListingWriter *lw, int units, int unit_bits,
                                          const uint8_t *bytes, int32_t item_cycles,
                                          int32_t running_cycles) {
  put_units(lw, units, unit_bits, bytes, false);
  add_cycles(lw, item_cycles, running_cycles);
}
}  // namespace

void listing_code_bytes(ListingWriter *lw, int units, int unit_bits, const uint8_t *bytes,
                        int32_t item_cycles, int32_t running_cycles) {
  if (formatting(lw)) code_bytes(lw, units, unit_bits, bytes, item_cycles, running_cycles);
}

void listing_code_reloc(ListingWriter *lw, int units, int unit_bits, const uint8_t *bytes,
                        int32_t item_cycles, int32_t running_cycles) {
  if (!formatting(lw)) return;
  put_units(lw, units, unit_bits, bytes, true);
  add_cycles(lw, item_cycles, running_cycles);
}

namespace {
void code_repeat(ListingWriter *lw, int units, int unit_bits, const uint8_t *bytes, int32_t copies,
                 bool reloc) {
  if (!formatting(lw)) return;
  if (copies < 8) {
    for (int32_t i = 0; i < copies; ++i) put_units(lw, units, unit_bits, bytes, reloc);
  } else {
    put_units(lw, units, unit_bits, bytes, reloc);
    write_held_digits(lw);
    strbuf_putc(lw->pending.code, LST_CODE_WORD);
    strbuf_append_cstr(lw->pending.code, "REPEATS");
  }
  add_cycles(lw, 0, 0);
}
}  // namespace

void listing_code_repeat(ListingWriter *lw, int units, int unit_bits, const uint8_t *bytes,
                         int32_t copies) {
  code_repeat(lw, units, unit_bits, bytes, copies, false);
}

void listing_code_repeat_reloc(ListingWriter *lw, int units, int unit_bits, const uint8_t *bytes,
                               int32_t copies) {
  code_repeat(lw, units, unit_bits, bytes, copies, true);
}

void listing_code_reserved(ListingWriter *lw, int32_t count) {
  if (!formatting(lw) || count <= 1) return;
  write_held_digits(lw);
  strbuf_putc(lw->pending.code, '\n');
  strbuf_putc(lw->pending.code, LST_CODE_WORD);
  strbuf_append_cstr(lw->pending.code, "RESERVED");
}

void listing_code_value(ListingWriter *lw, uint32_t value) {
  if (!formatting(lw)) return;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(value));
  write_held_digits(lw);
  strbuf_append_cstr(lw->pending.code, buf);
  add_cycles(lw, 0, 0);
}

void listing_close(ListingWriter *lw) {
  if (!lw || !lw->active) return;
  if (!lw->formatting) listing_begin_output(lw);
  if (lw->formatting) {
    listing_item_line(lw, INT_MIN, 0, -1, 0, 0);
    write_held_rows(lw);
    if (lw->diag) {
      for (const DiagEntry *e = diag_first_from_line(lw->diag, lw->message_line); e;
           e = diag_next_entry(lw->diag, e)) {
        page_check(lw);
        diag_print(lw->diag, lw->list_file, e);
        ++lw->rows_on_page;
      }
    }
    if (lw->target && lw->target->names.statistics) {
      fputc_unlocked('\n', lw->list_file);
      std::fprintf(lw->list_file, lw->target->names.statistics, diag_error_count(lw->diag),
                   diag_warning_count(lw->diag));
      fputc_unlocked('\n', lw->list_file);
    }
    if ((lw->flags & LST_SUMMARY) && asm_ctx && (asm_ctx->general & ASM_GEN_SUMMARY_LIST)) {
      fputc_unlocked('\n', lw->list_file);
      sect_print_summary(lw->target, lw->list_file);
    }
    if (lw->list_file == stdout) {
      std::fflush(stdout);
      lw->list_file = nullptr;
    } else {
      file_close(&lw->list_file, 1);
      listing_free_list_buffer(lw);
    }
  }
  listing_remove_temp(lw);
  lw->formatting = 0;
  lw->active = 0;
}

void listing_write_rows(ListingWriter *lw) {
  if (lw && lw->list_file && lw->row) write_held_rows(lw);
}

void asm_listing_page_reset() {
  g_address_fn = size_section_address;
  g_layout = RowLayout{};
  g_banner.clear();
}
