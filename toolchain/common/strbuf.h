// String buffer: a growable byte text in which names, lines, messages and file names are
// built.  The text block comes from the memory manager and is given back with its capacity.
// The text is not kept NUL-terminated; strbuf_cstr writes the NUL when asked, and the
// length is always below the capacity so that the NUL always fits.
// Every operation accepts a NULL buffer and answers with its failure value.
#pragma once

#include <cstddef>
#include <cstdint>

struct StrBuf {
  char *start;        // start of the text block
  char *cursor;       // one past the last byte held
  uint32_t capacity;  // size of the text block in bytes (at least 10)
};

// An empty buffer of capacity max(n, 10); NULL when memory runs out.
StrBuf *strbuf_new(size_t n);
// A buffer holding a copy of text; NULL on failure.
StrBuf *strbuf_from_cstr(const char *text);
// A new buffer holding a copy of b's text; NULL for NULL or on failure.
StrBuf *strbuf_dup(const StrBuf *b);
// Frees the text block and the record; 0, -1 for NULL.
int strbuf_free(StrBuf *b);
// Length 0, capacity kept; 0 or -1.
int strbuf_clear(StrBuf *b);
// Clears, then appends text; 0 or -1.
int strbuf_set_cstr(StrBuf *b, const char *text);
// Clears, then appends other's text; 0 or -1.
int strbuf_set(StrBuf *b, const StrBuf *other);
// Makes length + n less than the capacity; 0, or -1 leaving the buffer as it was.
int strbuf_reserve(StrBuf *b, size_t n);
// Appends one byte; 0 or -1.
int strbuf_putc(StrBuf *b, int c);
// Appends a NUL-terminated text; 0 or -1.
int strbuf_append_cstr(StrBuf *b, const char *text);
// Appends other's text (a NULL other is a no-op); 0 or -1.
int strbuf_append(StrBuf *b, const StrBuf *other);
// Appends n bytes, NUL bytes included; 0 or -1.
int strbuf_append_bytes(StrBuf *b, const void *bytes, size_t n);
// Writes a NUL at the cursor (which stays) and returns the start; NULL for NULL.
char *strbuf_cstr(StrBuf *b);
// Length in bytes; -1 for NULL.
int strbuf_length(const StrBuf *b);
// Pads with blanks or cuts the text to exactly column bytes; 0 or -1.
int strbuf_pad_to(StrBuf *b, size_t column);
