// Assembler file routines: opening files for their roles with a failure
// callback, reading source lines of bounded length, temporary files in TMPDIR,
// copying and closing with a write check, the in-memory spill streams
// (TmpStream) in which the symbolic-debug part of the object is built, and the
// LineMap that turns running input lines back into file and line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct StrBuf;

// ---- Configuration ----

// Block allocator and its release (the memory manager's sized pair).
using FileAllocateCallback = void *(*)(long size);
using FileFreeCallback = int (*)(void *block);
// Failure callback of an open: gets the name ("<null>" for none); normally ends the run.
using FileFailCallback = void (*)(const char *name);
// Fatal callback: gets a message number (401 no memory, 405 I/O error); never returns.
using FileFatalCallback = void (*)(int number);
// Warning callback for a source line cut at the length bound (gets the length kept).
using ReadLineCutCallback = void (*)(long kept);

// Configures the file routines: allocator pair, temporary-file failure callback,
// fatal callback and the message number for write errors.
void file_setup(FileAllocateCallback alloc, FileFreeCallback release, FileFailCallback temp_fail,
                FileFatalCallback fatal, int io_error);
// Installs the callback that reports a line cut at 4094 characters (nullptr: silent).
void read_line_set_cut_callback(ReadLineCutCallback cut);

// ---- Opening, testing, closing ----

// Common open routine: name, fopen mode, failure callback; the open FILE or null.
FILE *file_open_traced(const char *name, const char *mode, FileFailCallback fail);
// Opens a file for reading (mode "r").
FILE *file_open_input(const char *name, FileFailCallback fail);
// Opens the object file (mode "w+b").
FILE *file_open_output(const char *name, FileFailCallback fail);
// Opens the error file (mode "w"); standard error when the open fails and the callback returns.
FILE *file_open_error(const char *name, FileFailCallback fail);
// Opens the list file (mode "w").
FILE *file_open_list(const char *name, FileFailCallback fail);
// 1 when name (or name "." ext) can be read; found name (or the plain name) goes to buf (size
// bufsize).
int file_test(const char *name, const char *ext, char *buf, size_t bufsize);
// Creates a new temporary file ("w+b") in TMPDIR; *name gets the allocated path and *flags bit 4.
FILE *file_open_temp(char **name, int *flags, FileFailCallback fail);
// Reopens a temporary file for reading ("rb") on the same FILE slot.
int file_reopen_temp(const char *name, FILE **file);
// Copies a temporary file (reopened for reading) into dest in pieces of 512 bytes; short write:
// fatal 405.
int file_copy_temp(const char *name, FILE **temp, FILE *dest);
// Closes *file (null: nothing), flushing first when asked; a stream error is fatal 405; clears the
// slot.
int file_close(FILE **file, int flush);
// Next line with its newline (LF, CRLF, CR and a final Ctrl-Z handled), or null at the end of the
// file.
char *read_line(FILE **file);
// Releases read_line's buffer (end of run).
void read_line_release();

// ---- SourceReader: a source file read in large blocks, its lines handed out in place ----

struct SourceReader;

// Bytes of a source reader's block.
constexpr size_t SOURCE_BLOCK = 65536;

// A reader of an open stream (which it does not close), null when memory runs out.
SourceReader *source_reader_new(FILE *stream, size_t block_size = SOURCE_BLOCK);
// Frees a reader (null is ignored).
void source_reader_free(SourceReader *r);
// The next line as read_line gives it, in the reader's block where it can be: *text
// ends in a line feed and a NUL (not counted in *size) and stays valid until the next
// call. A line cut short by a NUL byte ends in that NUL and a line feed. False at the
// end of the file.
bool source_read_line(SourceReader *r, const char **text, size_t *size);
// True when the last line read holds no byte 1 or 2 (the scanner's substitution and
// inserted-line marks) and no line feed but its last byte; false where that is not known.
bool source_line_plain(const SourceReader *r);

// ---- TmpStream: byte streams in memory that spill to temporary files ----

// Number of stream slots.
constexpr int TMPS_SLOTS = 12;
// Data bytes of one block.
constexpr int TMPS_BLOCK_DATA = 10220;

// One block of a stream: free count, next block, data.
struct TemporaryBlock {
  int free_count;                       // 10220 when empty, 0 when full
  TemporaryBlock *next;                       // next block of the stream
  unsigned char data[TMPS_BLOCK_DATA];  // the bytes
};

// One stream slot.
struct TmpStream {
  TemporaryBlock *first;        // first block
  TemporaryBlock *current;      // block being written
  unsigned char *cursor;  // write position in the current block
  FILE *backing;          // backing file once written out or spilled
  char *temp_name;        // temporary file name of a spilled stream
  int open;               // 1 from tmps_open on
  int flags;              // bit 4: temp_name was allocated
};

// Configures the streams: allocator pair, temporary-file failure callback, fatal
// callback and the message numbers for exhausted memory and write errors.
void tmps_setup(FileAllocateCallback alloc, FileFreeCallback release, FileFailCallback temp_fail,
                FileFatalCallback fatal, int no_memory, int io_error);
// Configures the spill-file allocation pair (blocks are then taken from it).
void tmps_set_spill_alloc(FileAllocateCallback alloc, FileFreeCallback release);
// Index of a free slot with a fresh zeroed first block, or -1 when all slots are in use.
int tmps_open();
// The slot record of an index.
TmpStream *tmps_slot(int index);
// Index of a slot record.
int tmps_index(const TmpStream *slot);
// Writes a character to the stream of a slot record; returns the character.
int tmps_putc(int c, TmpStream *slot);
// Writes a character to the stream of an index (spilling when memory runs out).
int tmps_put(int c, int index);
// Writes the stream's bytes to file and frees the blocks; with take_over the slot is reset
// afterwards.
int tmps_write_to_file(int index, FILE *file, int take_over);
// Clears the slot's blocks, cursor and backing file.
void tmps_reset(int index);
// Frees every stream and closes and removes spilled temporary files (end of run).
void tmps_release_all();

// ---- LineMap: running line to file and line ----

struct LineMapFiles;   // file records by name and by index
struct LineMapChunks;  // chunks by first running line

// Map of running input lines to file names and lines (embedded in the context).
struct LineMap {
  LineMapFiles *files;    // file records
  LineMapChunks *chunks;  // chunks of entries
  int next_index;         // next file index
  int chunk_count;        // number of chunks
  uint32_t changes;       // entries stored so far
};

// Sets all fields to 0.
void linemap_init(LineMap *map);
// Frees the map's records.
void linemap_free(LineMap *map);
// Records that from running line r on, input comes from file name at line l. True when the
// map's newest entry maps r: while no entry is stored (changes stays), every later running
// line of the same file, line offset and name maps by it without another call.
bool linemap_add(LineMap *map, uint32_t r, uint32_t l, const char *name);
// 1 with *line and *name for running line r; 0 when r lies before every entry.
int linemap_lookup(const LineMap *map, uint32_t r, long *line, const char **name);
// As linemap_lookup; *last receives the last running line that maps by the same entry, so that
// running lines r to *last are the lines that follow line in the same file.
int linemap_lookup_run(const LineMap *map, uint32_t r, long *line, const char **name,
                       uint32_t *last);

// Last component of path without extension, plus "." ext when ext is not null.
void asm_output_name(StrBuf *result, const char *path, const char *ext);
// Forgets the run's state (part of asm_reset). Closes and removes the temporary
// streams left open.
void asm_file_reset();
