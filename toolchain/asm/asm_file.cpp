// Assembler file routines, temporary spill streams and the line map (see asm_file.h).
#include "asm_file.h"

#include "asm_main.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "asm_diagnostic.h"
#include "host.h"
#include "strbuf.h"

namespace {

// ---- Configuration ----

void *default_alloc(long size) { return std::malloc(static_cast<size_t>(size)); }
int default_free(void *block) {
  std::free(block);
  return 0;
}
void default_fatal(int number) {
  std::fprintf(stderr, "fatal error %d\n", number);
  std::exit(2);
}

// What the file routines and the streams call outside themselves.
struct FileServices {
  FileAllocateCallback alloc = default_alloc;
  FileFreeCallback release = default_free;
  FileFailCallback temp_fail = nullptr;
  FileFatalCallback fatal = default_fatal;
  int io_error = F_IO_ERROR;
};

void set_services(FileServices &to, FileAllocateCallback alloc, FileFreeCallback release,
                  FileFailCallback temp_fail, FileFatalCallback fatal, int io_error) {
  if (alloc) to.alloc = alloc;
  if (release) to.release = release;
  to.temp_fail = temp_fail;
  if (fatal) to.fatal = fatal;
  to.io_error = io_error;
}

FileServices g_file;                 // opening, copying, closing and reading
ReadLineCutCallback g_line_cut = nullptr;  // told of a source line cut at the length bound

// The streams: their own services, the allocation pair of spill blocks and the
// message for exhausted memory.
struct TemporaryStreamsConfig {
  FileServices services;
  FileAllocateCallback spill_alloc = nullptr;
  FileFreeCallback spill_release = nullptr;
  int no_memory = F_MEMORY_ALLOCATION_ERROR;
};
TemporaryStreamsConfig g_tmps;

TmpStream g_slots[TMPS_SLOTS];

// Temporary files: a fixed prefix of two letters and an underscore.
constexpr const char kTempPrefix[] = "pl_";

}  // namespace

void file_setup(FileAllocateCallback alloc, FileFreeCallback release, FileFailCallback temp_fail,
                FileFatalCallback fatal, int io_error) {
  set_services(g_file, alloc, release, temp_fail, fatal, io_error);
}

void read_line_set_cut_callback(ReadLineCutCallback cut) { g_line_cut = cut; }

// ---- Opening, testing, closing ----

FILE *file_open_traced(const char *name, const char *mode, FileFailCallback fail) {
  FILE *f = name ? host_fopen(name, mode) : nullptr;
  if (!f && fail) fail(name ? name : "<null>");
  return f;
}

FILE *file_open_input(const char *name, FileFailCallback fail) {
  return file_open_traced(name, "r", fail);
}
FILE *file_open_output(const char *name, FileFailCallback fail) {
  return file_open_traced(name, "w+b", fail);
}

FILE *file_open_error(const char *name, FileFailCallback fail) {
  FILE *f = file_open_traced(name, "w", fail);
  return f ? f : stderr;
}

FILE *file_open_list(const char *name, FileFailCallback fail) {
  return file_open_traced(name, "w", fail);
}

int file_test(const char *name, const char *ext, char *buf, size_t bufsize) {
  auto put = [&](const std::string &s) {
    if (buf && bufsize) {
      std::strncpy(buf, s.c_str(), bufsize - 1);
      buf[bufsize - 1] = '\0';
    }
  };
  if (!name) return 0;
  if (FILE *f = host_fopen(name, "r")) {
    std::fclose(f);
    put(name);
    return 1;
  }
  if (ext) {
    std::string with = std::string(name) + "." + ext;
    if (FILE *f = host_fopen(with.c_str(), "r")) {
      std::fclose(f);
      put(with);
      return 1;
    }
  }
  put(name);
  return 0;
}

// Makes a new temporary file through the host layer; *name gets the allocated
// path. On failure tried holds the last path tried.
static FILE *file_make_temp(char **name, int *flags, std::string &tried) {
  FILE *f = host_temp_file(kTempPrefix, tried);
  if (!f) return nullptr;
  char *copy = static_cast<char *>(std::malloc(tried.size() + 1));
  if (!copy) {
    std::fclose(f);
    host_remove(tried.c_str());
    host_cleanup_remove(tried.c_str());
    return nullptr;
  }
  std::memcpy(copy, tried.c_str(), tried.size() + 1);
  *name = copy;
  if (flags) *flags |= 0x10;
  return f;
}

FILE *file_open_temp(char **name, int *flags, FileFailCallback fail) {
  char *made = nullptr;
  std::string tried;
  FILE *f = file_make_temp(&made, flags, tried);
  if (!f) {
    // The message names the path that could not be made.
    if (fail) fail(tried.empty() ? "temporary" : tried.c_str());
    return nullptr;
  }
  if (name)
    *name = made;
  else
    std::free(made);
  return f;
}

int file_reopen_temp(const char *name, FILE **file) {
  FILE *f = (file && *file) ? std::freopen(host_find(name).c_str(), "rb", *file) : nullptr;
  if (!f) {
    if (file) *file = nullptr;
    if (g_file.temp_fail) g_file.temp_fail(name ? name : "<null>");
    return -1;
  }
  *file = f;
  return 0;
}

int file_copy_temp(const char *name, FILE **temp, FILE *dest) {
  if (file_reopen_temp(name, temp) != 0) return -1;
  char piece[512];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, *temp)) > 0) {
    if (std::fwrite(piece, 1, n, dest) != n) {
      g_file.fatal(g_file.io_error);
      return -1;
    }
  }
  return 0;
}

int file_close(FILE **file, int flush) {
  if (!file || !*file) return 0;
  FILE *f = *file;
  *file = nullptr;
  if (flush) std::fflush(f);
  if (std::ferror(f)) {
    std::clearerr(f);
    std::fclose(f);
    g_file.fatal(g_file.io_error);
    return -1;
  }
  if (std::fclose(f) != 0) {
    g_file.fatal(g_file.io_error);
    return -1;
  }
  return 0;
}

// ---- Derived file names ----

// Declared in asm_main.h: the driver names its derived files with it.
void asm_output_name(StrBuf *result, const char *path, const char *ext) {
  if (!result) return;
  const char *p = path ? path : "";
  const char *base = p;
  for (const char *q = p; *q; ++q)
    if (*q == '\\' || *q == '/') base = q + 1;
  size_t len = std::strlen(base);
  const char *dot = std::strrchr(base, '.');
  if (dot && dot != base) len = static_cast<size_t>(dot - base);
  strbuf_clear(result);
  strbuf_append_bytes(result, base, len);
  if (ext) {
    strbuf_putc(result, '.');
    strbuf_append_cstr(result, ext);
  }
}

// ---- Reading text lines ----

namespace {
constexpr int kLineMax = 4096;  // longest line kept, newline included
char g_line[kLineMax + 1];      // the line of the last read_line call

// host_getc_text without the stream lock (the assembler reads its files from
// one thread): a carriage return, alone or before a line feed, reads as a line feed.
inline int getc_text_unlocked(FILE *f) {
  int c = getc_unlocked(f);
  if (c == '\r') {
    int d = getc_unlocked(f);
    if (d != '\n' && d != EOF) std::ungetc(d, f);
    return '\n';
  }
  return c;
}

// The rules of a text line, over bytes from next() (EOF at the end, a carriage
// return already read as a line feed): a Ctrl-Z ends the text (end_text() drops
// the rest), a line keeps at most 4095 characters, a longer one its first 4094
// (reported). Writes the line, a line feed and a NUL to line; the length with the
// line feed, or -1 at the end of the text.
template <class Next, class EndText>
int read_text_line(char *line, Next next, EndText end_text, bool (*failed)(void *), void *stream) {
  int n = 0;
  int c = EOF;
  bool cut = false;
  while ((c = next()) != EOF) {
    if (c == 0x1A) {
      end_text();
      c = EOF;
      break;
    }
    if (c == '\n') break;
    if (n < kLineMax - 1)
      line[n++] = static_cast<char>(c);
    else
      cut = true;
  }
  // A read that failed is no end of the file: the text read so far is incomplete.
  if (c == EOF && failed(stream)) g_file.fatal(g_file.io_error);
  if (n == 0 && c == EOF && !cut) return -1;
  if (cut) n = kLineMax - 2;
  line[n++] = '\n';
  line[n] = '\0';
  if (cut && g_line_cut) g_line_cut(kLineMax - 2);
  return n;
}

bool stream_failed(void *stream) { return std::ferror(static_cast<FILE *>(stream)) != 0; }
}  // namespace

char *read_line(FILE **file) {
  if (!file || !*file) return nullptr;
  FILE *f = *file;
  int n = read_text_line(
      g_line, [f] { return getc_text_unlocked(f); }, [f] { std::fseek(f, 0, SEEK_END); },
      stream_failed, f);
  return n < 0 ? nullptr : g_line;
}

void read_line_release() { g_line[0] = '\0'; }

// ---- SourceReader ----

// Bytes that the search for a line's stop reads at once; the reader's block has this many
// bytes of room after its NUL, so that a read that begins at or before the NUL stays inside.
constexpr size_t kStopScanWidth = 16;

struct SourceReader {
  FILE *stream;             // the open file (not owned)
  size_t capacity;          // bytes of a block
  char *block;              // capacity + 1 + kStopScanWidth bytes: a NUL after the bytes read
                            // (see refill), then room for the stop search's last reads
  size_t start;             // first byte not handed out yet
  size_t end;               // end of the bytes read
  bool at_end;              // the file has no more bytes, or a Ctrl-Z ended its text
  char *restore_at;         // the byte after the last line, made NUL for it
  char restore;             // its value
  bool line_plain;          // the last line holds no byte 1 or 2 (see source_line_plain)
  char copy[kLineMax + 2];  // a line that is not handed out in place (see source_read_line)
};

namespace {

// Bytes that end or change a line: the fast path stops at them.
struct LineStops {
  bool stop[256];
};
constexpr LineStops make_line_stops() {
  LineStops t{};
  t.stop[static_cast<unsigned char>('\n')] = true;
  t.stop[static_cast<unsigned char>('\r')] = true;
  t.stop[0] = true;
  t.stop[0x1A] = true;
  return t;
}
constexpr LineStops kLineStops = make_line_stops();

// Index of the first stop byte at or after q. The bytes read end in a NUL, itself a stop, so
// the search needs no bound of its own; it looks at kStopScanWidth bytes at a time where the
// processor can. *marked is set when a byte 1 or 2 (the scanner's marks) stands before the
// stop.
size_t find_stop(const char *block, size_t q, bool *marked) {
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  const __m128i end_of_text = _mm_set1_epi8(0x1A);
  const __m128i substitution_mark = _mm_set1_epi8(1);
  const __m128i inserted_mark = _mm_set1_epi8(2);
  for (;; q += kStopScanWidth) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + q));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, line_feed), _mm_cmpeq_epi8(bytes, carriage_return)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, end_of_text)));
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(bytes, substitution_mark), _mm_cmpeq_epi8(bytes, inserted_mark))));
    if (const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(stops))) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(found));
      if (marks & ((1u << at) - 1u)) *marked = true;
      return q + at;
    }
    if (marks) *marked = true;
  }
#else
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(block);
  for (; !kLineStops.stop[bytes[q]]; ++q)
    if (bytes[q] == 1 || bytes[q] == 2) *marked = true;
  return q;
#endif
}

// Moves the unread bytes to the front and reads after them; false when nothing came. A NUL
// follows the bytes read, so that the search for a line's end stops at their end without
// a bound of its own.
bool refill(SourceReader *r) {
  if (r->at_end) return false;
  if (r->start > 0) {
    std::memmove(r->block, r->block + r->start, r->end - r->start);
    r->end -= r->start;
    r->start = 0;
    r->block[r->end] = '\0';
  }
  size_t got = std::fread(r->block + r->end, 1, r->capacity - r->end, r->stream);
  if (got == 0) {
    if (std::ferror(r->stream)) g_file.fatal(g_file.io_error);
    r->at_end = true;
    return false;
  }
  r->end += got;
  r->block[r->end] = '\0';
  return true;
}

int next_byte(SourceReader *r) {
  if (r->start == r->end && !refill(r)) return EOF;
  return static_cast<unsigned char>(r->block[r->start++]);
}

// The next byte with a carriage return, alone or before a line feed, read as a line feed.
int next_text_byte(SourceReader *r) {
  int c = next_byte(r);
  if (c != '\r') return c;
  if (r->start == r->end) refill(r);
  if (r->start < r->end && r->block[r->start] == '\n') ++r->start;
  return '\n';
}

bool never_failed(void *) { return false; }  // refill has reported a failed read

// A line with a NUL byte, a Ctrl-Z, more than 4095 characters or no line feed
// at the end of the file: read byte by byte into the reader's copy, as read_line
// does. A NUL byte cuts the line short: it keeps the NUL and gets a line feed.
bool read_copied_line(SourceReader *r, const char **text, size_t *size) {
  int n = read_text_line(
      r->copy, [r] { return next_text_byte(r); },
      [r] {
        r->start = r->end;
        r->at_end = true;
      },
      never_failed, nullptr);
  if (n < 0) return false;
  size_t len = std::strlen(r->copy);
  if (len < static_cast<size_t>(n)) {
    r->copy[len] = '\0';
    r->copy[len + 1] = '\n';
    r->copy[len + 2] = '\0';
    n = static_cast<int>(len + 2);
  }
  *text = r->copy;
  *size = static_cast<size_t>(n);
  return true;
}

}  // namespace

SourceReader *source_reader_new(FILE *stream, size_t block_size) {
  if (block_size < 2 * kLineMax) block_size = 2 * kLineMax;
  auto *r = new (std::nothrow) SourceReader();
  if (!r) return nullptr;
  // Zeroed, the room after the NUL included: the stop search reads it.
  r->block = new (std::nothrow) char[block_size + 1 + kStopScanWidth]();
  if (!r->block) {
    delete r;
    return nullptr;
  }
  r->block[0] = '\0';
  r->stream = stream;
  r->capacity = block_size;
  return r;
}

void source_reader_free(SourceReader *r) {
  if (!r) return;
  delete[] r->block;
  delete r;
}

bool source_read_line(SourceReader *r, const char **text, size_t *size) {
  if (r->restore_at) {
    *r->restore_at = r->restore;
    r->restore_at = nullptr;
  }
  // Nearly every line lies whole in the block and ends in a line feed (or a
  // carriage return and a line feed): it is handed out where it is.
  size_t q = r->start;
  bool marked = false;
  r->line_plain = false;
  for (;;) {
    q = find_stop(r->block, q, &marked);
    if (q - r->start > kLineMax - 1) return read_copied_line(r, text, size);
    if (q < r->end) break;
    size_t done = q - r->start;
    if (!refill(r)) return read_copied_line(r, text, size);
    q = r->start + done;
  }
  char *line = r->block + r->start;
  char *stop = r->block + q;
  if (*stop == '\r') {
    if (q + 1 == r->end && !r->at_end) {
      size_t done = q - r->start;
      refill(r);
      q = r->start + done;
      line = r->block + r->start;
      stop = r->block + q;
    }
    *stop = '\n';
    if (q + 1 < r->end && stop[1] == '\n') {
      stop[1] = '\0';
      *text = line;
      *size = static_cast<size_t>(stop + 1 - line);
      r->start = q + 2;
      r->line_plain = !marked;
      return true;
    }
  }
  if (*stop != '\n') return read_copied_line(r, text, size);
  r->restore_at = stop + 1;
  r->restore = stop[1];
  stop[1] = '\0';
  *text = line;
  *size = static_cast<size_t>(stop + 1 - line);
  r->start = q + 1;
  r->line_plain = !marked;
  return true;
}

bool source_line_plain(const SourceReader *r) { return r->line_plain; }

// ---- TmpStream ----

namespace {

TemporaryBlock *new_block() {
  FileAllocateCallback alloc = g_tmps.spill_alloc ? g_tmps.spill_alloc : g_tmps.services.alloc;
  auto *b = static_cast<TemporaryBlock *>(alloc(static_cast<long>(sizeof(TemporaryBlock))));
  if (!b) return nullptr;
  std::memset(b, 0, sizeof *b);
  b->free_count = TMPS_BLOCK_DATA;
  return b;
}

void free_block(TemporaryBlock *b) {
  FileFreeCallback release = g_tmps.spill_release ? g_tmps.spill_release : g_tmps.services.release;
  release(b);
}

void free_blocks(TmpStream *s) {
  for (TemporaryBlock *b = s->first; b;) {
    TemporaryBlock *next = b->next;
    free_block(b);
    b = next;
  }
  s->first = s->current = nullptr;
  s->cursor = nullptr;
}

void drop_temp_name(TmpStream *s) {
  if (s->temp_name && (s->flags & 0x10)) {
    host_cleanup_remove(s->temp_name);
    std::free(s->temp_name);
  }
  s->temp_name = nullptr;
  s->flags &= ~0x10;
}

}  // namespace

void tmps_setup(FileAllocateCallback alloc, FileFreeCallback release, FileFailCallback temp_fail,
                FileFatalCallback fatal, int no_memory, int io_error) {
  set_services(g_tmps.services, alloc, release, temp_fail, fatal, io_error);
  g_tmps.no_memory = no_memory;
}

void tmps_set_spill_alloc(FileAllocateCallback alloc, FileFreeCallback release) {
  g_tmps.spill_alloc = alloc;
  g_tmps.spill_release = release;
}

int tmps_open() {
  for (int i = 0; i < TMPS_SLOTS; ++i) {
    TmpStream &s = g_slots[i];
    if (s.first || s.backing) continue;
    TemporaryBlock *b = new_block();
    if (!b) {
      g_tmps.services.fatal(g_tmps.no_memory);
      return -1;
    }
    s.first = s.current = b;
    s.cursor = b->data;
    s.open = 1;
    return i;
  }
  return -1;
}

TmpStream *tmps_slot(int index) {
  return index >= 0 && index < TMPS_SLOTS ? &g_slots[index] : nullptr;
}

int tmps_index(const TmpStream *slot) {
  if (slot < g_slots || slot >= g_slots + TMPS_SLOTS) return -1;
  return static_cast<int>(slot - g_slots);
}

int tmps_putc(int c, TmpStream *slot) { return tmps_put(c, tmps_index(slot)); }

int tmps_put(int c, int index) {
  TmpStream *s = tmps_slot(index);
  if (!s) return EOF;
  if (s->backing) {
    if (std::fputc(c, s->backing) == EOF) g_tmps.services.fatal(g_tmps.services.io_error);
    return c;
  }
  if (!s->current) {  // a reset stream starts again with a fresh block
    TemporaryBlock *b = new_block();
    if (!b) {
      g_tmps.services.fatal(g_tmps.no_memory);
      return EOF;
    }
    s->first = s->current = b;
    s->cursor = b->data;
  }
  TemporaryBlock *cur = s->current;
  if (cur->free_count > 0) {
    cur->free_count--;
    *s->cursor++ = static_cast<unsigned char>(c);
    return c;
  }
  TemporaryBlock *b = new_block();
  if (b) {
    cur->free_count = 0;
    cur->next = b;
    b->free_count = TMPS_BLOCK_DATA - 1;
    b->data[0] = static_cast<unsigned char>(c);
    s->current = b;
    s->cursor = b->data + 1;
    return c;
  }
  // No memory for another block: the stream goes on in a temporary file.
  int flags = 0;
  char *name = nullptr;
  FILE *f = file_open_temp(&name, &flags, g_tmps.services.temp_fail);
  if (!f) {
    g_tmps.services.fatal(g_tmps.services.io_error);
    return EOF;
  }
  s->temp_name = name;
  s->flags |= flags;
  s->backing = f;
  tmps_write_to_file(index, f, 0);
  if (std::fputc(c, f) == EOF) g_tmps.services.fatal(g_tmps.services.io_error);
  return c;
}

int tmps_write_to_file(int index, FILE *file, int take_over) {
  TmpStream *s = tmps_slot(index);
  if (!s || !file) return -1;
  if (!s->backing) s->backing = file;
  for (TemporaryBlock *b = s->first; b;) {
    long used = b->free_count < 0 ? TMPS_BLOCK_DATA : TMPS_BLOCK_DATA - b->free_count;
    if (used > 0 &&
        std::fwrite(b->data, 1, static_cast<size_t>(used), file) != static_cast<size_t>(used))
      g_tmps.services.fatal(g_tmps.services.io_error);
    TemporaryBlock *next = b->next;
    free_block(b);
    b = next;
  }
  s->first = s->current = nullptr;
  s->cursor = nullptr;
  if (take_over) {
    if (s->backing != file) {
      // The stream had spilled: its earlier bytes are in the temporary file.
      FILE *temp = s->backing;
      std::fflush(temp);
      if (s->temp_name) {
        if (file_copy_temp(s->temp_name, &temp, file) == 0) std::fclose(temp);
        host_remove(s->temp_name);
      } else {
        std::fclose(temp);
      }
      drop_temp_name(s);
    }
    s->backing = file;
    tmps_reset(index);
  }
  return 0;
}

void tmps_reset(int index) {
  TmpStream *s = tmps_slot(index);
  if (!s) return;
  s->first = s->current = nullptr;
  s->cursor = nullptr;
  s->backing = nullptr;
  s->open = 0;
}

void tmps_release_all() {
  for (int i = 0; i < TMPS_SLOTS; ++i) {
    TmpStream &s = g_slots[i];
    free_blocks(&s);
    if (s.temp_name) {
      if (s.backing) std::fclose(s.backing);
      host_remove(s.temp_name);
    }
    drop_temp_name(&s);
    s = TmpStream{};
  }
}

// ---- LineMap ----

struct LineMapFiles {
  std::map<std::string, int> by_name;  // name -> index
  std::vector<std::string> by_index;   // index -> name
  std::string last_name;               // name of the last addition (lines come in runs per file)
  int last_index = -1;                 // its index, -1 before the first addition
};

namespace {
// One entry: offset of its running line from the chunk's first line, file
// index, and running line minus line in file.
struct LineEntry {
  uint16_t offset;
  uint16_t file;
  uint32_t delta;
};
struct LineChunk {
  uint32_t first;
  int used = 0;
  int capacity = 128;
  LineEntry entries[128];
};
}  // namespace

struct LineMapChunks {
  std::map<uint32_t, LineChunk> by_first;  // chunks by first running line
  // The map's newest entry (the last of the last chunk) and its running line: every
  // running line from there on maps by it, so a line read after it in the same run of a
  // file needs no search.
  bool has_tail = false;
  uint32_t tail_line = 0;
  LineEntry tail{};
};

void linemap_init(LineMap *map) {
  map->files = nullptr;
  map->chunks = nullptr;
  map->next_index = 0;
  map->chunk_count = 0;
  map->changes = 0;
}

void linemap_free(LineMap *map) {
  delete map->files;
  delete map->chunks;
  linemap_init(map);
}

// The last chunk whose first running line does not exceed r (end() when none);
// running lines mostly grow, so the last chunk is tried first.
static std::map<uint32_t, LineChunk>::iterator chunk_at(std::map<uint32_t, LineChunk> &chunks,
                                                        uint32_t r) {
  if (chunks.empty()) return chunks.end();
  auto it = std::prev(chunks.end());
  if (it->first <= r) return it;
  it = chunks.upper_bound(r);
  if (it == chunks.begin()) return chunks.end();
  return --it;
}

// The entry that maps running line r, or null.
static const LineEntry *linemap_find(const LineMap *map, uint32_t r) {
  if (!map->chunks) return nullptr;
  auto &chunks = map->chunks->by_first;
  auto it = chunk_at(chunks, r);
  if (it == chunks.end()) return nullptr;
  const LineChunk &c = it->second;
  uint32_t off = r - c.first;
  if (c.used == 0 || c.entries[0].offset > off) return nullptr;
  if (c.entries[c.used - 1].offset <= off) return &c.entries[c.used - 1];  // the usual case
  int lo = 0, hi = c.used - 1;  // last entry whose offset does not exceed off
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (c.entries[mid].offset <= off)
      lo = mid;
    else
      hi = mid - 1;
  }
  return &c.entries[lo];
}

// Starts the chunk of running line first with its one entry.
static void start_chunk(LineMap *map, uint32_t first, LineEntry entry) {
  auto &chunks = map->chunks->by_first;
  LineChunk &n = chunks[first];
  n.first = first;
  entry.offset = 0;
  n.entries[0] = entry;
  n.used = 1;
  map->chunk_count = static_cast<int>(chunks.size());
}

// Stores the entry of running line r, keeping the entries sorted; a later entry for the
// same running line replaces the earlier one.
static void store_entry(LineMap *map, uint32_t r, LineEntry entry) {
  auto &chunks = map->chunks->by_first;
  LineChunk *c = nullptr;
  auto it = chunk_at(chunks, r);
  if (it != chunks.end()) {
    c = &it->second;
    if (r - c->first >= 0x10000) c = nullptr;
  }
  if (c) {
    entry.offset = static_cast<uint16_t>(r - c->first);
    int pos = c->used;
    while (pos > 0 && c->entries[pos - 1].offset > entry.offset) --pos;
    if (pos > 0 && c->entries[pos - 1].offset == entry.offset) {
      c->entries[pos - 1] = entry;
      return;
    }
    if (c->used < c->capacity) {
      std::memmove(&c->entries[pos + 1], &c->entries[pos],
                   sizeof(LineEntry) * static_cast<size_t>(c->used - pos));
      c->entries[pos] = entry;
      c->used++;
      return;
    }
    if (pos < c->used) {
      // A full chunk cannot take an entry in its middle: the last one moves to a chunk of its own.
      LineEntry last = c->entries[c->used - 1];
      uint32_t last_r = c->first + last.offset;
      std::memmove(&c->entries[pos + 1], &c->entries[pos],
                   sizeof(LineEntry) * static_cast<size_t>(c->used - 1 - pos));
      c->entries[pos] = entry;
      start_chunk(map, last_r, last);
      return;
    }
  }
  start_chunk(map, r, entry);
}

bool linemap_add(LineMap *map, uint32_t r, uint32_t l, const char *name) {
  if (!name) name = "";
  uint32_t d = r - l;
  if (!map->files) map->files = new LineMapFiles;
  if (!map->chunks) map->chunks = new LineMapChunks;
  int index;
  if (map->files->last_index >= 0 && map->files->last_name == name) {
    index = map->files->last_index;
  } else {
    auto found = map->files->by_name.find(name);
    if (found == map->files->by_name.end()) {
      index = map->next_index++;
      map->files->by_name.emplace(name, index);
      map->files->by_index.emplace_back(name);
    } else {
      index = found->second;
    }
    map->files->last_name = name;
    map->files->last_index = index;
  }
  LineMapChunks *chunks = map->chunks;
  if (chunks->has_tail && r >= chunks->tail_line) {
    if (chunks->tail.delta == d && chunks->tail.file == static_cast<uint16_t>(index)) return true;
  } else if (const LineEntry *e = linemap_find(map, r)) {
    if (e->delta == d && e->file == static_cast<uint16_t>(index)) return false;
  }
  store_entry(map, r, LineEntry{0, static_cast<uint16_t>(index), d});
  ++map->changes;
  const LineChunk &last = std::prev(chunks->by_first.end())->second;
  chunks->has_tail = true;
  chunks->tail = last.entries[last.used - 1];
  chunks->tail_line = last.first + chunks->tail.offset;
  return r >= chunks->tail_line;
}

int linemap_lookup_run(const LineMap *map, uint32_t r, long *line, const char **name,
                       uint32_t *last) {
  if (!map->chunks) return 0;
  auto &chunks = map->chunks->by_first;
  auto it = chunk_at(chunks, r);
  if (it == chunks.end()) return 0;
  const LineChunk &c = it->second;
  const LineEntry *e = linemap_find(map, r);
  if (!e) return 0;
  const int i = static_cast<int>(e - c.entries);
  if (i + 1 < c.used) {
    *last = c.first + c.entries[i + 1].offset - 1;
  } else {
    auto next = std::next(it);
    *last = next == chunks.end() ? UINT32_MAX : next->first - 1;
  }
  if (line) *line = static_cast<long>(static_cast<int32_t>(r - e->delta));
  if (name) *name = map->files->by_index[e->file].c_str();
  return 1;
}

int linemap_lookup(const LineMap *map, uint32_t r, long *line, const char **name) {
  const LineEntry *e = linemap_find(map, r);
  if (!e) return 0;
  if (line) *line = static_cast<long>(static_cast<int32_t>(r - e->delta));
  if (name) *name = map->files->by_index[e->file].c_str();
  return 1;
}

void asm_file_reset() {
  tmps_release_all();
  g_line[0] = '\0';
}
