// Index numbers and the NameTable.
#include "ld_nametab.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "i3e_var.h"

namespace {

// Each step multiplies by 4, so with 128 buckets only the last four characters choose the bucket:
// "ab" gives 97 * 4 + 98 = 486, and 486 & 127 = 102. The wider value matters once the table has
// grown.
uint32_t full_hash(const char *name) {
  uint32_t h = 0;
  for (const char *p = name; *p; ++p)
    h = h * 4 + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(*p)));
  return h;
}

// Chains through the records' hash links. The table starts with 128 buckets
// and doubles when it holds twice as many names, so lookups stay short.
struct NameTable {
  std::vector<MUFOM *> buckets = std::vector<MUFOM *>(128, nullptr);
  size_t count = 0;
};

// The table lives on the heap and is not destroyed at exit, so references to it stay valid until
// the process ends.
NameTable &table() {
  static NameTable *t = new NameTable;
  return *t;
}

// Relinks the existing records without allocating new ones. Doubling keeps the bucket count a
// power of two, which the mask in every lookup needs.
void grow(NameTable &t) {
  std::vector<MUFOM *> old;
  old.swap(t.buckets);
  t.buckets.assign(old.size() * 2, nullptr);
  for (MUFOM *chain : old) {
    while (chain) {
      // The successor must be saved first, because link is overwritten two lines below.
      MUFOM *next = chain->link;
      size_t b = full_hash(chain->name) & (t.buckets.size() - 1);
      chain->link = t.buckets[b];
      t.buckets[b] = chain;
      chain = next;
    }
  }
}

}  // namespace

void ld_emit_index(uint8_t **p, uint16_t index) {
  uint8_t *out = *p;
  if (index < 0x80) {
    *out++ = static_cast<uint8_t>(index);
  } else if (index == 0xFFFF) {
    *out++ = 0x88;
    for (int i = 0; i < 8; ++i) *out++ = 0xFF;
  } else if (index < 0x100) {
    *out++ = 0x81;
    *out++ = static_cast<uint8_t>(index);
  } else {
    *out++ = 0x82;
    *out++ = static_cast<uint8_t>(index >> 8);
    *out++ = static_cast<uint8_t>(index);
  }
  *p = out;
}

uint16_t ld_read_index(const uint8_t **p) {
  const uint8_t *in = *p;
  uint8_t b = *in++;
  uint16_t value = b;
  if (b >= 0x80) {
    value = 0;
    // Older bytes are shifted out at the top: 0x82 0x01 0x2C gives 300, and 0x88 with eight 0xFF
    // gives 0xFFFF.
    for (int i = 0; i < b - 0x80; ++i) value = static_cast<uint16_t>((value << 8) | *in++);
  }
  *p = in;
  return value;
}

uint32_t ld_name_hash(const char *name) { return full_hash(name) & 127; }

MUFOM *ld_name_find(const char *name) {
  NameTable &t = table();
  for (MUFOM *r = t.buckets[full_hash(name) & (t.buckets.size() - 1)]; r; r = r->link)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

MUFOM *ld_name_get(const char *name) {
  if (MUFOM *found = ld_name_find(name)) return found;
  NameTable &t = table();
  MUFOM *record = i3e_mufom_new();
  i3e_make_n(record);
  record->name = strdup(name);
  if (!record->name) i3e_out_of_memory();
  size_t b = full_hash(name) & (t.buckets.size() - 1);
  record->link = t.buckets[b];
  t.buckets[b] = record;
  // The 257th name is the first to enlarge a table of 128 buckets.
  if (++t.count > 2 * t.buckets.size()) grow(t);
  return record;
}

void ld_nametab_reset() { table() = NameTable{}; }
