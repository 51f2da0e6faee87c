// Listing writer: the recording half. Every source line becomes a line record
// in a temporary record file while the source is read; a table of
// ListingLine entries keeps where each line's record lies and the facts that
// the page formatter (asm_listing_page.cpp) needs when it reads them back.
#include "asm_listing.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "asm_diagnostic.h"
#include "asm_file.h"
#include "asm_listing_page.h"
#include "asm_main.h"
#include "asm_scan.h"
#include "asm_target.h"
#include "host.h"
#include "mmi.h"
#include "strbuf.h"

// An entry kept by key: key_of(running, index) and the entry.
struct KeyedLine {
  uint64_t key;
  ListingLine *line;
};

// The line entries by (running line, listing index). Source lines (index 0,
// running line 1 and up) and generated lines (index 0, running line -1 and
// down) lie in pages indexed by the running line, so that the formatter finds
// the entry of each row by arithmetic; the others (sub-lines of generic
// instructions and macro expansions, line 0) are kept by key. Recording makes
// them in rising key order as a rule: those go to the end of an ordered table,
// which the formatter, asking in the same order, reads at the place after the
// last one found; an entry made out of order goes to a hash table. An entry of
// a page is present when its key names its own line (an absent one is all zero).
struct ListingLineIndex {
  static constexpr uint32_t kPageBits = 12;
  static constexpr uint32_t kPageEntries = 1u << kPageBits;
  static_assert(kPageEntries == kListingPageEntries);
  std::vector<std::unique_ptr<ListingLine[]>> source_pages;     // running line n at n
  std::vector<std::unique_ptr<ListingLine[]>> generated_pages;  // running line -n at n
  std::vector<KeyedLine> ordered;                               // keys rising
  size_t ordered_hint = 0;                                      // place of the last one found
  std::unordered_map<uint64_t, ListingLine *> others;           // made out of order
};

namespace {

constexpr long kPoolFirst = 100;  // sub-line entries of the pool's first block
constexpr long kPoolMore = 100;   // sub-line entries added at a time

// Mark bits and their tags, in the order in which a record writes them; the last
// tag is only read (files of older writers), never written.
struct MarkTag {
  uint32_t mark;  // LST_MARK_* bit
  int tag;        // its record tag
};
constexpr MarkTag kMarkTags[] = {
    {LST_MARK_LISTED, 2},       {LST_MARK_CYCLES, 24},       {LST_MARK_EXP_START, 6},
    {LST_MARK_IN_EXPANSION, 7}, {LST_MARK_IN_DEFINITION, 8}, {LST_MARK_MACRO_END, 10},
    {LST_MARK_EQUATE, 13},      {LST_MARK_SECT_CHANGE, 11},  {LST_MARK_SECT_DIR, 12},
    {LST_MARK_SYMB, 14},        {LST_MARK_SYMBOL_DIR, 15},   {LST_MARK_CPP, 16},
    {LST_MARK_CONTROL, 17},     {LST_MARK_CONDITIONAL, 18},  {LST_MARK_GEN_EXPANSION, 26},
    {LST_MARK_GENERIC, 25},     {LST_MARK_TAG27, 27},
};
constexpr size_t kWrittenMarks = sizeof kMarkTags / sizeof kMarkTags[0] - 1;

// The index key of (running, index).
uint64_t key_of(int32_t running, int32_t index) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(running)) << 32) |
         static_cast<uint32_t>(index);
}

constexpr uint32_t kBlockBytes = 64 * 1024;  // records gathered before they are written

// Writes the gathered records to the record file.
void write_block(ListingWriter *lw) {
  if (lw->block_fill && lw->temp_file) fwrite_unlocked(lw->block, 1, lw->block_fill, lw->temp_file);
  lw->block_fill = 0;
}

// The records gathered in the writer's block and written a block at a time,
// counting the bytes so that no record needs to ask the file for its position.
// The tags and numbers of a record are gathered in its head first and join the
// block in one piece.
struct RecordWriter {
  ListingWriter *lw;
  unsigned char head[64];  // tags and numbers not yet in the block (a text hands them over)
  size_t used = 0;

  explicit RecordWriter(ListingWriter *writer) : lw(writer) {}

  void bytes(const void *from, size_t n) {
    if (n > lw->block_capacity - lw->block_fill) {
      write_block(lw);
      if (!lw->block) {
        lw->block = static_cast<char *>(mmi_alloc(kBlockBytes));
        if (!lw->block) asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
        lw->block_capacity = kBlockBytes;
      }
      if (n > lw->block_capacity) {
        fwrite_unlocked(from, 1, n, lw->temp_file);
        lw->temp_written += static_cast<int64_t>(n);
        return;
      }
    }
    std::memcpy(lw->block + lw->block_fill, from, n);
    lw->block_fill += static_cast<uint32_t>(n);
    lw->temp_written += static_cast<int64_t>(n);
  }

  void tag(int c) { head[used++] = static_cast<unsigned char>(c); }

  // A number, most significant byte first.
  void number(int32_t n) {
    const uint32_t u = static_cast<uint32_t>(n);
    head[used] = static_cast<unsigned char>(u >> 24);
    head[used + 1] = static_cast<unsigned char>(u >> 16);
    head[used + 2] = static_cast<unsigned char>(u >> 8);
    head[used + 3] = static_cast<unsigned char>(u);
    used += 4;
  }

  // Hands the head to the block.
  void flush() {
    if (used) bytes(head, used);
    used = 0;
  }

  // A text: its length, then its bytes.
  void text(const StrBuf *b) {
    int n = b && b->start ? static_cast<int>(b->cursor - b->start) : 0;
    if (n < 0) n = 0;
    number(n);
    flush();
    if (n) bytes(b->start, static_cast<size_t>(n));
  }
};

// Removes trailing column separators from the end of a text.
void strip_separators(StrBuf *b) {
  while (b && b->cursor > b->start && b->cursor[-1] == LST_CODE_PLAIN) --b->cursor;
}

// Puts a number at at, most significant byte first; returns the end.
unsigned char *put_number(unsigned char *at, int32_t n) {
  const uint32_t u = static_cast<uint32_t>(n);
  at[0] = static_cast<unsigned char>(u >> 24);
  at[1] = static_cast<unsigned char>(u >> 16);
  at[2] = static_cast<unsigned char>(u >> 8);
  at[3] = static_cast<unsigned char>(u);
  return at + 4;
}

// write_record of a line without page settings straight into the block, when it has room
// for the whole record; false leaves the record to the general writer.
bool write_record_in_block(ListingWriter *lw, const ListingPending &p) {
  if (p.title || p.subtitle || (p.print_control && p.print_control->cursor > p.print_control->start))
    return false;
  const size_t text = p.text && p.text->start && p.text->cursor > p.text->start
                          ? static_cast<size_t>(p.text->cursor - p.text->start)
                          : 0;
  // Start, marks, section, running line, index, text and its length, page break, end.
  const size_t most = 1 + kWrittenMarks + 5 + 5 + 5 + 5 + text + 1 + 1;
  if (!lw->block || most > lw->block_capacity - lw->block_fill) return false;
  unsigned char *start = reinterpret_cast<unsigned char *>(lw->block) + lw->block_fill;
  unsigned char *at = start;
  *at++ = RECORD_START;
  uint32_t left = p.marks;  // the marks not yet written
  for (size_t i = 0; i < kWrittenMarks && left; ++i)
    if (left & kMarkTags[i].mark) {
      *at++ = static_cast<unsigned char>(kMarkTags[i].tag);
      left &= ~kMarkTags[i].mark;
    }
  *at++ = RECORD_SECTION;
  at = put_number(at, p.section);
  *at++ = RECORD_RUNNING;
  at = put_number(at, p.running);
  if (p.index != 0) {
    *at++ = RECORD_INDEX;
    at = put_number(at, p.index);
  }
  *at++ = RECORD_TEXT;
  at = put_number(at, static_cast<int32_t>(text));
  if (text <= kListingShortText && p.text->capacity >= kListingShortText &&
      most + kListingShortText <= lw->block_capacity - lw->block_fill)
    listing_move_short_text(reinterpret_cast<char *>(at), p.text->start);
  else if (text)
    std::memcpy(at, p.text->start, text);
  at += text;
  if (p.page_break & 1) *at++ = RECORD_PAGE_BREAK;
  *at++ = RECORD_END;
  const size_t n = static_cast<size_t>(at - start);
  lw->block_fill += static_cast<uint32_t>(n);
  lw->temp_written += static_cast<int64_t>(n);
  return true;
}

// Writes one record of a line; the entry's offset points at it.
void write_record(ListingWriter *lw, const ListingPending &p, ListingLine *entry) {
  if (!lw->temp_file) return;
  if (entry) entry->offset = static_cast<int32_t>(lw->temp_written);
  if (write_record_in_block(lw, p)) return;
  RecordWriter r{lw};
  r.tag(RECORD_START);
  uint32_t left = p.marks;  // the marks not yet written
  for (size_t i = 0; i < kWrittenMarks && left; ++i)
    if (left & kMarkTags[i].mark) {
      r.tag(kMarkTags[i].tag);
      left &= ~kMarkTags[i].mark;
    }
  r.tag(RECORD_SECTION);
  r.number(p.section);
  r.tag(RECORD_RUNNING);
  r.number(p.running);
  if (p.index != 0) {
    r.tag(RECORD_INDEX);
    r.number(p.index);
  }
  r.tag(RECORD_TEXT);
  r.text(p.text);
  if (p.page_break & 1) r.tag(RECORD_PAGE_BREAK);
  if (p.title) {
    r.tag(RECORD_TITLE);
    r.text(p.title);
  }
  if (p.subtitle) {
    r.tag(RECORD_SUBTITLE);
    r.text(p.subtitle);
  }
  if (strbuf_length(p.print_control) > 0) {
    r.tag(RECORD_PRINT_CONTROL);
    r.text(p.print_control);
  }
  r.tag(RECORD_END);
  r.flush();
}

// Writes the pending line's record and resets it (only with a pending line while active);
// true when it did.
bool flush_pending(ListingWriter *lw) {
  ListingPending &p = lw->pending;
  if (!lw->active || p.running == INT_MIN || lw->input_ended) return false;
  p.marks = (p.marks & ~(LST_MARK_LISTED | LST_MARK_CYCLES)) | (lw->on ? LST_MARK_LISTED : 0) |
            (lw->cycles_shown ? LST_MARK_CYCLES : 0);
  ListingLine *entry = listing_line_get(lw, p.running, p.index);
  if (p.running > lw->highest_line) lw->highest_line = p.running;
  write_record(lw, p, entry);
  listing_reset_pending(lw);
  p.running = INT_MIN;
  return true;
}

// Stamps of the row settings, taken from one count for every writer, so that a writer made
// where an earlier one lay never shows the stamp of the earlier one's columns.
uint32_t g_layout_stamps = 0;

// A setting that the columns of a row depend on changed.
void layout_changed(ListingWriter *lw) { lw->layout_stamp = ++g_layout_stamps; }

// Sets a hide flag bit.
void set_flag(ListingWriter *lw, uint32_t bit, int on) {
  if (!lw) return;
  if (on)
    lw->flags |= bit;
  else
    lw->flags &= ~bit;
  layout_changed(lw);
}

// Marks the pending line.
void mark(ListingWriter *lw, uint32_t bit) {
  if (lw) lw->pending.marks |= bit;
}

// ---- Operations the scanner calls ----

void scan_add_line(ListingWriter *lw, long running, const char *text) {
  listing_source_line(lw, static_cast<int32_t>(running), 0, text);
}

void scan_add_subline(ListingWriter *lw, long running, long sub, const char *text) {
  listing_source_line(lw, static_cast<int32_t>(running), static_cast<int32_t>(sub), text);
}

void scan_mark_skipped(ListingWriter *lw, long) { listing_mark_conditional(lw); }

void scan_input_ended(ListingWriter *lw) { listing_end_input(lw); }

constexpr ScanListingOperations kScanOps = {scan_add_line, scan_add_subline, scan_mark_skipped,
                                            scan_input_ended};

}  // namespace

namespace {

// The marks by tag, for the reader.
struct MarksByTag {
  uint32_t mark[32] = {};
  constexpr MarksByTag() {
    for (const MarkTag &m : kMarkTags) mark[m.tag] = m.mark;
  }
};
constexpr MarksByTag kMarksByTag;

}  // namespace

uint32_t listing_mark_of_tag(int tag) { return tag >= 0 && tag < 32 ? kMarksByTag.mark[tag] : 0; }

// ---- Line table ----

namespace {

// The page slot of (running, index), or null when the entry is kept by key; with make set,
// missing pages are added.
ListingLine *page_slot(ListingLineIndex *index, int32_t running, int32_t sub, bool make) {
  if (sub != 0 || running == 0) return nullptr;
  auto &pages = running > 0 ? index->source_pages : index->generated_pages;
  const uint32_t n =
      running > 0 ? static_cast<uint32_t>(running) : 0u - static_cast<uint32_t>(running);
  const size_t page = n >> ListingLineIndex::kPageBits;
  if (page >= pages.size()) {
    if (!make) return nullptr;
    pages.resize(page + 1);
  }
  if (!pages[page]) {
    if (!make) return nullptr;
    pages[page].reset(new ListingLine[ListingLineIndex::kPageEntries]());
  }
  return &pages[page][n & (ListingLineIndex::kPageEntries - 1)];
}

// The entry of (running, index) in the index, or null.
ListingLine *find_entry(const ListingWriter *lw, int32_t running, int32_t index);

}  // namespace

ListingLine *listing_line_find(const ListingWriter *lw, int32_t running, int32_t index) {
  if (!lw || !lw->line_index) return nullptr;
  // A source line, the usual case: its slot by arithmetic alone.
  if (index == 0 && running > 0) {
    const uint32_t n = static_cast<uint32_t>(running);
    const size_t page = n >> ListingLineIndex::kPageBits;
    const auto &pages = lw->line_index->source_pages;
    if (page >= pages.size() || !pages[page]) return nullptr;
    ListingLine *l = &pages[page][n & (ListingLineIndex::kPageEntries - 1)];
    if (l->key.running != running) return nullptr;
    const_cast<ListingWriter *>(lw)->last_entry = l;
    return l;
  }
  // The line asked for again (the line being recorded or printed): its entry at once.
  if (ListingLine *last = lw->last_entry;
      last && last->key.running == running && last->key.index == index)
    return last;
  ListingLine *found = find_entry(lw, running, index);
  if (found) const_cast<ListingWriter *>(lw)->last_entry = found;
  return found;
}

namespace {

ListingLine *find_entry(const ListingWriter *lw, int32_t running, int32_t index) {
  ListingLineIndex *lines = lw->line_index;
  if (index == 0 && running > 0) {  // a source line: the usual case, by arithmetic alone
    const uint32_t n = static_cast<uint32_t>(running);
    const size_t page = n >> ListingLineIndex::kPageBits;
    if (page >= lines->source_pages.size() || !lines->source_pages[page]) return nullptr;
    ListingLine *l = &lines->source_pages[page][n & (ListingLineIndex::kPageEntries - 1)];
    return l->key.running == running ? l : nullptr;
  }
  if (index == 0 && running != 0) {
    ListingLine *l = page_slot(lines, running, index, false);
    return l && l->key.running == running ? l : nullptr;
  }
  const uint64_t key = key_of(running, index);
  const std::vector<KeyedLine> &ordered = lines->ordered;
  if (!ordered.empty() && key <= ordered.back().key) {
    // A few places on from the last one found, the usual answer (the formatter passes over
    // the alternatives of a group that were not chosen); else a binary search.
    size_t at = lines->ordered_hint;
    for (int step = 0; step < 4 && at < ordered.size() && ordered[at].key < key; ++step) ++at;
    if (at >= ordered.size() || ordered[at].key != key) {
      size_t lo = 0, hi = ordered.size();
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (ordered[mid].key < key)
          lo = mid + 1;
        else
          hi = mid;
      }
      at = lo;
    }
    if (at < ordered.size() && ordered[at].key == key) {
      lines->ordered_hint = at;
      return ordered[at].line;
    }
  }
  if (lines->others.empty()) return nullptr;
  auto it = lines->others.find(key);
  return it == lines->others.end() ? nullptr : it->second;
}

}  // namespace

namespace {

// listing_line_get past its usual cases: pages that do not exist yet and entries kept by key.
__attribute__((noinline)) ListingLine *make_entry(ListingWriter *lw, int32_t running,
                                                  int32_t index) {
  ListingLine *l = nullptr;
  try {
    l = page_slot(lw->line_index, running, index, true);
    if (l && l->key.running == running) {
      lw->last_entry = l;
      return l;
    }
    if (!l) {
      if ((l = listing_line_find(lw, running, index)) != nullptr) return l;
      l = static_cast<ListingLine *>(pmm_get(lw->pool));
      if (!l) asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
      const uint64_t key = key_of(running, index);
      std::vector<KeyedLine> &ordered = lw->line_index->ordered;
      if (ordered.empty() || key > ordered.back().key)
        ordered.push_back(KeyedLine{key, l});
      else
        lw->line_index->others.emplace(key, l);
    }
  } catch (const std::bad_alloc &) {
    asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
  }
  l->offset = -1;
  l->key = ListingKey{running, index};
  l->flags = (lw->flags & LST_HIDE_EXPANSIONS) ? LL_HIDE_EXPANSIONS : 0;
  lw->last_entry = l;
  return l;
}

}  // namespace

ListingLine *listing_line_get(ListingWriter *lw, int32_t running, int32_t index) {
  if (!lw || !lw->line_index) return nullptr;
  if (!lw->pool) return listing_line_find(lw, running, index);
  if (ListingLine *last = lw->last_entry;
      last && last->key.running == running && last->key.index == index)
    return last;
  // A source line whose page exists, the usual case: its slot by arithmetic alone.
  if (index == 0 && running > 0) {
    const uint32_t n = static_cast<uint32_t>(running);
    const size_t page = n >> ListingLineIndex::kPageBits;
    const auto &pages = lw->line_index->source_pages;
    if (page < pages.size() && pages[page]) {
      ListingLine *l = &pages[page][n & (ListingLineIndex::kPageEntries - 1)];
      if (l->key.running != running) {
        l->offset = -1;
        l->key = ListingKey{running, index};
        l->flags = (lw->flags & LST_HIDE_EXPANSIONS) ? LL_HIDE_EXPANSIONS : 0;
      }
      lw->last_entry = l;
      return l;
    }
  }
  return make_entry(lw, running, index);
}

void listing_reset_pending(ListingWriter *lw) {
  ListingPending &p = lw->pending;
  p.marks = (lw->expansion_nesting > 0 ? LST_MARK_IN_EXPANSION : 0) |
            (lw->definition_nesting > 0 ? LST_MARK_IN_DEFINITION : 0);
  p.index = 0;
  // The buffers exist from listing_create on: emptied in place.
  p.text->cursor = p.text->start;
  p.code->cursor = p.code->start;
  p.digits_held = 1;
  p.digit_count = 0;
  p.run_ends = 0;
  p.relocated = 0;
  p.print_control->cursor = p.print_control->start;
  p.title = nullptr;
  p.subtitle = nullptr;
  p.page_break = 0;
  p.item_cycles = 0;
  p.running_cycles = 0;
  p.address = 0;
  p.last_address = 0;
  lw->address_flag = 0;
  lw->code_flag = 0;
  lw->inserted_flag = 0;
}

// ---- Creation ----

ListingWriter *listing_create(const TargetDescription *target, DiagList *diag, LineMap *map) {
  ListingWriter *lw = static_cast<ListingWriter *>(mmi_calloc_sized(sizeof(ListingWriter)));
  if (!lw) asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
  lw->flags = LST_HIDE_EQU_VALUES;
  lw->wrap = 1;
  lw->on = 1;
  lw->list_name = strbuf_new(80);
  lw->diag = diag;
  lw->target = target;
  lw->address_title =
      (target && target->listing.address_title) ? target->listing.address_title : "ADDR";
  lw->comment_prefix =
      (target && target->listing.comment_prefix) ? target->listing.comment_prefix : ";";
  lw->line_index = new (std::nothrow) ListingLineIndex;
  lw->generated_line = -1;
  lw->number_value = -1;
  lw->message_from = INT32_MAX;  // nothing looked up yet
  lw->next_message = INT32_MIN;
  lw->title = strbuf_new(80);
  lw->subtitle = strbuf_new(80);
  lw->page_width = 132;
  lw->page_length = 66;
  lw->tab_width = 8;
  lw->map = map;
  layout_changed(lw);
  lw->pending.running = INT_MIN;
  lw->pending.text = strbuf_new(128);
  lw->pending.code = strbuf_new(32);
  lw->pending.print_control = strbuf_new(16);
  lw->input_ended = 0;
  lw->row = strbuf_new(256);
  lw->read_title = strbuf_new(80);
  lw->read_subtitle = strbuf_new(80);
  if (!lw->list_name || !lw->line_index || !lw->title || !lw->subtitle || !lw->pending.text ||
      !lw->pending.code || !lw->pending.print_control || !lw->row || !lw->read_title ||
      !lw->read_subtitle)
    asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
  return lw;
}

void listing_destroy(ListingWriter *lw) {
  if (!lw) return;
  listing_write_rows(lw);
  if (lw->list_file && lw->list_file != stdout) std::fclose(lw->list_file);
  lw->list_file = nullptr;
  listing_free_list_buffer(lw);
  listing_remove_temp(lw);
  strbuf_free(lw->list_name);
  strbuf_free(lw->title);
  strbuf_free(lw->subtitle);
  strbuf_free(lw->pending.text);
  strbuf_free(lw->pending.code);
  strbuf_free(lw->pending.print_control);
  strbuf_free(lw->row);
  strbuf_free(lw->read_title);
  strbuf_free(lw->read_subtitle);
  delete lw->line_index;
  if (lw->pool) pmm_pool_free(lw->pool);
  mmi_free_sized(lw);
}

void listing_free_list_buffer(ListingWriter *lw) {
  if (!lw->list_buffer) return;
  mmi_free(lw->list_buffer, kListBufferBytes);
  lw->list_buffer = nullptr;
}

void listing_open(ListingWriter *lw, StrBuf *name) {
  if (!lw) return;
  if (lw->active) asm_fatal_callback(F_INTERNAL_ERROR);
  if (!lw->pool) lw->pool = pmm_pool_new(sizeof(ListingLine), kPoolFirst, kPoolMore);
  if (!lw->pool) asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
  lw->active = 1;
  if (name && strbuf_length(name) > 0)
    strbuf_set(lw->list_name, name);
  else
    strbuf_set_cstr(lw->list_name, "-");
  int flags = 0;
  lw->temp_file = file_open_temp(&lw->temp_name, &flags, asm_temp_failed);
  lw->temp_written = 0;
  lw->temp_owned = (flags & 0x10) != 0;
  if (!lw->temp_file) lw->active = 0;
}

// ---- Hide flags and options ----

void listing_hide_equates(ListingWriter *lw, int on) { set_flag(lw, LST_HIDE_EQUATES, on); }
void listing_hide_equate_values(ListingWriter *lw, int on) {
  set_flag(lw, LST_HIDE_EQU_VALUES, on);
}
void listing_hide_symb(ListingWriter *lw, int on) { set_flag(lw, LST_HIDE_SYMB, on); }
void listing_hide_section_dirs(ListingWriter *lw, int on) { set_flag(lw, LST_HIDE_SECT_DIRS, on); }
void listing_hide_symbol_dirs(ListingWriter *lw, int on) { set_flag(lw, LST_HIDE_SYMBOL_DIRS, on); }
void listing_hide_cpp_lines(ListingWriter *lw, int on) { set_flag(lw, LST_HIDE_CPP_LINES, on); }
void listing_hide_empty_lines(ListingWriter *lw, int on) { set_flag(lw, LST_HIDE_EMPTY, on); }
void listing_hide_controls(ListingWriter *lw, int on) { set_flag(lw, LST_HIDE_CONTROLS, on); }
void listing_hide_conditionals(ListingWriter *lw, int on) {
  set_flag(lw, LST_HIDE_CONDITIONALS, on);
}
void listing_hide_macro_expansions(ListingWriter *lw, int on) {
  set_flag(lw, LST_HIDE_EXPANSIONS, on);
}
void listing_hide_macro_defs(ListingWriter *lw, int on) { set_flag(lw, LST_HIDE_DEFINITIONS, on); }
void listing_hide_letter_u(ListingWriter *lw, int on) { set_flag(lw, LST_LETTER_U, on); }
void listing_hide_generic_expansion(ListingWriter *lw, int on) {
  set_flag(lw, LST_HIDE_GEN_EXPANSION, on);
}
void listing_hide_generic_instruction(ListingWriter *lw, int on) {
  set_flag(lw, LST_HIDE_GEN_INSN, on);
}

void listing_hide_wrapped(ListingWriter *lw, int on) {
  if (lw) lw->wrap = on ? 0 : 1;
}

void listing_hide_cycles(ListingWriter *lw, int on) {
  if (!lw) return;
  if (on) {
    lw->cycles_shown = 0;
  } else {
    lw->cycles_shown = 1;
    lw->flags |= LST_CYCLES_COLUMN;
    layout_changed(lw);
  }
}

void listing_set_on(ListingWriter *lw, int on) {
  if (lw) lw->on = on ? 1 : 0;
}

void listing_set_split_code(ListingWriter *lw, int on) { set_flag(lw, LST_SPLIT_CODE, on); }

void listing_set_summary(ListingWriter *lw, int on) { set_flag(lw, LST_SUMMARY, on); }

int listing_shows_equate_values(const ListingWriter *lw) {
  return lw && !(lw->flags & LST_HIDE_EQU_VALUES);
}

const char *listing_set_page(ListingWriter *lw, int16_t width, int16_t length, int16_t top,
                             int16_t bottom, int16_t left) {
  if (!lw) return nullptr;
  int32_t w = width == -1 ? lw->page_width : width;
  int32_t l = length == -1 ? lw->page_length : length;
  int32_t t = top == -1 ? lw->top_margin : top;
  int32_t b = bottom == -1 ? lw->bottom_margin : bottom;
  int32_t m = left == -1 ? lw->left_margin : left;
  if (l >= 1 && l <= 9) return "page length must be larger than 10 lines";
  if (w < 40) return "page width must be larger than 40 columns";
  // Negative lengths and margins cannot be laid out either; they are refused with the nearest text.
  if (l < 0) return "page length must be larger than 10 lines";
  if (t < 0 || b < 0 || (l != 0 && t + b > l - 10))
    return "top and/or bottom margin too large for page length (at least 10 lines available)";
  if (m < 0 || m > w - 40)
    return "left margin too large for page width (at least 40 columns available)";
  lw->page_width = w;
  lw->page_length = l;
  lw->top_margin = t;
  lw->bottom_margin = b;
  lw->left_margin = m;
  layout_changed(lw);
  return nullptr;
}

void listing_new_page(ListingWriter *lw) {
  if (lw) lw->pending.page_break |= 1;
}

void listing_set_title(ListingWriter *lw, StrBuf *text) {
  if (!lw) return;
  if (text)
    strbuf_set(lw->title, text);
  else
    strbuf_clear(lw->title);
  lw->pending.title = lw->title;
}

void listing_set_subtitle(ListingWriter *lw, StrBuf *text) {
  if (!lw) return;
  if (text)
    strbuf_set(lw->subtitle, text);
  else
    strbuf_clear(lw->subtitle);
  lw->pending.subtitle = lw->subtitle;
}

void listing_set_print_control(ListingWriter *lw, StrBuf *text) {
  if (!lw) return;
  if (text)
    strbuf_set(lw->pending.print_control, text);
  else
    strbuf_clear(lw->pending.print_control);
}

void listing_set_tab(ListingWriter *lw, int n) {
  if (lw && n >= 1 && n <= 20) {
    lw->tab_width = n;
    layout_changed(lw);
  }
}

const ScanListingOperations *listing_scanner_ops() { return &kScanOps; }

// ---- Recording ----

void listing_source_line(ListingWriter *lw, int32_t running, int32_t index, const char *text) {
  if (!lw) return;
  // A line just flushed is reset already.
  const bool flushed = flush_pending(lw);
  if (!lw->active || lw->input_ended) return;
  if (!flushed) listing_reset_pending(lw);
  ListingPending &p = lw->pending;
  p.running = running;
  p.index = index;
  // The text without trailing column separators, taken in one copy.
  const char *t = text ? text : "\n";
  size_t n = std::strlen(t);
  while (n > 0 && t[n - 1] == LST_CODE_PLAIN) --n;
  p.text->cursor = p.text->start;
  if (listing_reserve(p.text, n) == 0) {
    std::memcpy(p.text->cursor, t, n);
    p.text->cursor += n;
  }
}

int32_t listing_generated_line(ListingWriter *lw, StrBuf *text) {
  if (!lw || !lw->active || lw->input_ended) return 0;
  int32_t line = lw->generated_line--;
  ListingPending g{};
  g.marks = (lw->on ? LST_MARK_LISTED : 0) | (lw->cycles_shown ? LST_MARK_CYCLES : 0);
  g.section = lw->pending.section;
  g.running = line;
  g.text = strbuf_new(80);
  if (text) strbuf_set(g.text, text);
  strip_separators(g.text);
  write_record(lw, g, listing_line_get(lw, line, 0));
  strbuf_free(g.text);
  return line;
}

void listing_end_input(ListingWriter *lw) {
  if (!lw || lw->input_ended) return;
  flush_pending(lw);
  lw->pending.marks |= LST_MARK_END;
  if (lw->active && lw->temp_file) {
    RecordWriter r{lw};
    r.tag(0);
    r.flush();
    write_block(lw);
  }
  lw->input_ended = 1;
}

void listing_set_section(ListingWriter *lw, int section) {
  if (lw && lw->active) lw->pending.section = section;
}

void listing_macro_def(ListingWriter *lw, int enter) {
  if (!lw) return;
  if (enter) {
    ++lw->definition_nesting;
    lw->pending.marks |= LST_MARK_IN_DEFINITION;
  } else if (lw->definition_nesting > 0) {
    --lw->definition_nesting;
  }
}

void listing_macro_expansion(ListingWriter *lw, int enter) {
  if (!lw) return;
  if (enter) {
    ++lw->expansion_nesting;
    lw->pending.marks |= LST_MARK_EXP_START;
  } else if (lw->expansion_nesting > 0) {
    --lw->expansion_nesting;
  }
}

void listing_mark_equate(ListingWriter *lw) { mark(lw, LST_MARK_EQUATE); }
void listing_mark_macro_end(ListingWriter *lw) { mark(lw, LST_MARK_MACRO_END); }
void listing_mark_symbol_dir(ListingWriter *lw) { mark(lw, LST_MARK_SYMBOL_DIR); }
void listing_mark_symb(ListingWriter *lw) { mark(lw, LST_MARK_SYMB); }
void listing_mark_section_change(ListingWriter *lw) { mark(lw, LST_MARK_SECT_CHANGE); }
void listing_mark_section_dir(ListingWriter *lw) { mark(lw, LST_MARK_SECT_DIR); }
void listing_mark_control(ListingWriter *lw) { mark(lw, LST_MARK_CONTROL); }
void listing_mark_conditional(ListingWriter *lw) { mark(lw, LST_MARK_CONDITIONAL); }

void listing_mark_generic_line(ListingWriter *lw) {
  if (!lw || (lw->pending.marks & LST_MARK_GEN_EXPANSION)) return;
  lw->pending.marks |= LST_MARK_GENERIC;
  if (lw->pending.running == INT_MIN) return;
  if (ListingLine *l = listing_line_get(lw, lw->pending.running, lw->pending.index))
    l->flags |= LL_GENERIC;
}

void listing_mark_expansion_line(ListingWriter *lw) {
  if (!lw) return;
  lw->pending.marks |= LST_MARK_GEN_EXPANSION;
  if (lw->pending.running == INT_MIN) return;
  if (ListingLine *l = listing_line_get(lw, lw->pending.running, lw->pending.index))
    l->flags |= LL_GEN_EXPANSION;
}

void listing_mark_instruction(ListingWriter *lw, int32_t running, int32_t index) {
  if (!lw || !lw->active) return;
  if (ListingLine *l = listing_line_get(lw, running, index)) l->flags |= LL_INSTRUCTION;
}

void listing_mark_label(ListingWriter *lw, int32_t running, int32_t index) {
  if (!lw || !lw->active) return;
  if (ListingLine *l = listing_line_get(lw, running, index)) l->flags |= LL_LABEL;
}

void listing_remove_temp(ListingWriter *lw) {
  if (lw->temp_file) std::fclose(lw->temp_file);
  lw->temp_file = nullptr;
  if (lw->block) mmi_free(lw->block, lw->block_capacity);
  lw->block = nullptr;
  lw->block_capacity = 0;
  lw->block_fill = 0;
  lw->block_start = 0;
  if (lw->temp_name) {
    host_remove(lw->temp_name);
    host_cleanup_remove(lw->temp_name);
    if (lw->temp_owned) std::free(lw->temp_name);
    lw->temp_name = nullptr;
  }
}
