// String buffer: texts that grow by multiples of their capacity.
#include "strbuf.h"

#include <cstdint>
#include <cstring>

#include "mmi.h"

namespace {

// A capacity above zero also matters to strbuf_reserve, which divides by it.
constexpr uint32_t kMinCapacity = 10;
// Largest text block: the memory manager serves 32-bit sizes only.
constexpr uint64_t kMaxCapacity = 0x7FFFFF00u;

// Allocates the record and then the block, and gives the record back if the block fails, so the
// result is complete or null. The block's content is not initialised.
StrBuf *make(uint64_t capacity) {
  if (capacity > kMaxCapacity) return nullptr;
  auto *b = static_cast<StrBuf *>(mmi_alloc(sizeof(StrBuf)));
  if (!b) return nullptr;
  auto *text = static_cast<char *>(mmi_alloc(static_cast<long>(capacity)));
  if (!text) {
    mmi_free(b, sizeof(StrBuf));
    return nullptr;
  }
  b->start = text;
  b->cursor = text;
  b->capacity = static_cast<uint32_t>(capacity);
  return b;
}

uint32_t length(const StrBuf *b) { return static_cast<uint32_t>(b->cursor - b->start); }

}  // namespace

StrBuf *strbuf_new(size_t n) {
  return make(n < kMinCapacity ? kMinCapacity : static_cast<uint64_t>(n));
}

StrBuf *strbuf_from_cstr(const char *text) {
  if (!text) return nullptr;
  size_t len = std::strlen(text);
  // Room for the text and its NUL, rounded up to a multiple of 4: length 11 gives 12, length 12
  // gives 16.
  uint64_t cap = (static_cast<uint64_t>(len) + 1 + 3) & ~uint64_t{3};
  StrBuf *b = make(cap < kMinCapacity ? kMinCapacity : cap);
  if (!b) return nullptr;
  std::memcpy(b->start, text, len);
  b->cursor = b->start + len;
  return b;
}

StrBuf *strbuf_dup(const StrBuf *b) {
  if (!b) return nullptr;
  // A block of exactly the text's length has no room for the NUL, so for texts of 10 bytes or more
  // the append below grows it at once.
  StrBuf *d = strbuf_new(length(b));
  if (!d) return nullptr;
  if (strbuf_append(d, b) != 0) {
    strbuf_free(d);
    return nullptr;
  }
  return d;
}

int strbuf_free(StrBuf *b) {
  if (!b) return -1;
  // The memory manager wants the size back, so capacity must stay exactly the size that was
  // allocated.
  mmi_free(b->start, b->capacity);
  mmi_free(b, sizeof(StrBuf));
  return 0;
}

int strbuf_clear(StrBuf *b) {
  if (!b) return -1;
  b->cursor = b->start;
  return 0;
}

int strbuf_set_cstr(StrBuf *b, const char *text) {
  if (!b || !text) return -1;
  strbuf_clear(b);
  return strbuf_append_cstr(b, text);
}

int strbuf_set(StrBuf *b, const StrBuf *other) {
  if (!b) return -1;
  if (other == b) return 0;  // clearing first would lose the text
  strbuf_clear(b);
  return strbuf_append(b, other);
}

int strbuf_reserve(StrBuf *b, size_t n) {
  if (!b) return -1;
  uint64_t len = length(b);
  uint64_t cap = b->capacity;
  uint64_t need = len + n;
  // Strictly less, because the byte left over is the one strbuf_cstr needs for its NUL.
  if (need < cap) return 0;
  // The smallest multiple of the capacity, at least twice it, that is above len + n.
  uint64_t k = need / cap + 1;
  // With capacity 10 and length 8, adding 15 needs 23 and gives 30; adding 2 needs 10 and gives
  // 20.
  if (k < 2) k = 2;
  if (need > kMaxCapacity || k * cap > kMaxCapacity) return -1;
  uint64_t newcap = k * cap;
  auto *text = static_cast<char *>(mmi_alloc(static_cast<long>(newcap)));
  // Nothing has been changed up to here, so a failure leaves the old text intact.
  if (!text) return -1;
  std::memcpy(text, b->start, len);
  mmi_free(b->start, b->capacity);
  b->start = text;
  b->cursor = text + len;
  b->capacity = static_cast<uint32_t>(newcap);
  return 0;
}

int strbuf_putc(StrBuf *b, int c) {
  if (!b) return -1;
  *b->cursor++ = static_cast<char>(c);
  // The byte was stored without a test because length is below capacity on entry. If it took the
  // last place, the block is doubled now to restore that rule.
  if (length(b) >= b->capacity && strbuf_reserve(b, 0) != 0) {
    b->cursor--;  // keep room for the NUL: the byte is not taken
    return -1;
  }
  return 0;
}

int strbuf_append_bytes(StrBuf *b, const void *bytes, size_t n) {
  if (!b || !bytes) return -1;
  // The bytes may lie in this buffer's own block, which growing replaces.
  auto src = reinterpret_cast<uintptr_t>(bytes);
  auto blk = reinterpret_cast<uintptr_t>(b->start);
  bool inside = src >= blk && src < blk + b->capacity;
  // Meaningful only when inside is true; it finds the same bytes again in the new block.
  uintptr_t offset = src - blk;
  if (strbuf_reserve(b, n) != 0) return -1;
  const char *from = inside ? b->start + offset : static_cast<const char *>(bytes);
  std::memmove(b->cursor, from, n);
  b->cursor += n;
  return 0;
}

int strbuf_append_cstr(StrBuf *b, const char *text) {
  if (!b || !text) return -1;
  return strbuf_append_bytes(b, text, std::strlen(text));
}

int strbuf_append(StrBuf *b, const StrBuf *other) {
  if (!b) return -1;
  if (!other) return 0;
  // Appending a buffer to itself works: the length is read before any growth, and the bytes are
  // found again by offset.
  return strbuf_append_bytes(b, other->start, length(other));
}

char *strbuf_cstr(StrBuf *b) {
  if (!b) return nullptr;
  *b->cursor = '\0';
  return b->start;
}

int strbuf_length(const StrBuf *b) {
  if (!b) return -1;
  return static_cast<int>(length(b));
}

int strbuf_pad_to(StrBuf *b, size_t column) {
  if (!b) return -1;
  uint32_t len = length(b);
  // Cutting only moves the cursor back; padding from length 5 to column 8 adds three blanks.
  if (column <= len) {
    b->cursor = b->start + column;
    return 0;
  }
  if (strbuf_reserve(b, column - len) != 0) return -1;
  std::memset(b->cursor, ' ', column - len);
  b->cursor = b->start + column;
  return 0;
}
