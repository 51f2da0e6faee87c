// Section table: entries in a pointer vector indexed by section number, a
// 37-bucket name hash, and the section type letters.
#include "i3e_section.h"

#include <cstdlib>
#include <cstring>

#include "i3e_var.h"
#include "mmi.h"
#include "ptrvec.h"

namespace {

constexpr int kBuckets = 37;
constexpr int kInitialSlots = 100;
constexpr int kMaxIndex = 0xFFFF;  // the index is kept in 16 bits

// The vector and the hash chains share the same records. Every entry has a slot here, but only
// named ones are also chained in g_hash, so release walks the vector.
PtrVec *g_table = nullptr;
SECTION_REC *g_hash[kBuckets];
// Entries are allocated and released with this size, so it must not change while any exist.
int g_entry_size = sizeof(SECTION_REC);
SectionCreatedCallback g_on_create = nullptr;
SectionFreedCallback g_on_free = nullptr;

// 16-bit hash with the top four bits folded back in, then the bucket.
int bucket_of(const char *name) {
  uint32_t h = 0;
  for (const char *p = name; *p; ++p) {
    // The sign extension makes a character from 0x80 up hash alike whether plain char is signed or
    // not. "ABC" runs 0x41, 0x452, 0x4563; the top digit 4 folds back to give 0x567 = 1383, bucket
    // 14.
    h = (h * 16 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)))) &
        0xFFFF;
    uint32_t top = h & 0xF000;
    if (top) h = (h & 0x0FFF) ^ (top >> 12);
  }
  return static_cast<int>(h % kBuckets);
}

// The table, made with its empty slot 0 on first use; nullptr when memory runs out.
PtrVec *table() {
  if (!g_table) {
    g_table = ptrvec_new(kInitialSlots);
    // Without the empty slot the first section would get number 0, which callers read as failure
    // or not found; so the table is dropped and the next call tries again.
    if (g_table && ptrvec_append(g_table, nullptr) != 0) {
      ptrvec_free(g_table);
      g_table = nullptr;
    }
  }
  return g_table;
}

SECTION_REC *find(const char *name) {
  // Names are compared without a null test because unnamed entries are never chained.
  for (SECTION_REC *s = g_hash[bucket_of(name)]; s; s = s->link)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

// Makes, files and announces a new entry; 0 when it cannot be made.
int make_entry(const char *name, uint16_t attr1, uint16_t page, uint16_t attr2, uint16_t attr3) {
  PtrVec *t = table();
  if (!t) return 0;
  // The count before the append is the slot the append will fill, at least 1 because of slot 0.
  int index = ptrvec_count(t);
  if (index > kMaxIndex) return 0;
  auto *s = static_cast<SECTION_REC *>(mmi_calloc(g_entry_size));
  if (!s) return 0;
  if (name) {
    s->name = strdup(name);
    if (!s->name) {
      mmi_free(s, g_entry_size);
      i3e_out_of_memory();
      return 0;
    }
  }
  // Appending comes before the hash link, so a failure here has no chain to undo.
  if (ptrvec_append(t, s) != 0) {
    std::free(s->name);
    mmi_free(s, g_entry_size);
    return 0;
  }
  s->attr1 = attr1;
  s->attr2 = attr2;
  s->attr3 = attr3;
  s->page = page;
  s->alignment = 1;
  s->index = static_cast<uint16_t>(index);
  if (name) {
    int b = bucket_of(name);
    s->link = g_hash[b];
    g_hash[b] = s;
  }
  // Called last, when the entry can already be found by number and by name with its fields set.
  if (g_on_create) g_on_create(index);
  return index;
}

}  // namespace

int i3e_section_define(const char *name, uint16_t attr1, uint16_t page, uint16_t attr2,
                       uint16_t attr3, int *status, int check) {
  if (name) {
    // A known name keeps its stored attributes even when they differ; status 2 only reports the
    // mismatch, and the number is returned all the same. An unnamed section skips this search and
    // is always new.
    if (SECTION_REC *s = find(name)) {
      int st = 0;
      if (check && (s->page != page || s->attr1 != attr1 || s->attr2 != attr2 || s->attr3 != attr3))
        st = 2;
      if (status) *status = st;
      return s->index;
    }
  }
  int index = make_entry(name, attr1, page, attr2, attr3);
  if (status) *status = index ? 1 : -1;
  return index;
}

void i3e_section_letters(const char *letters, uint16_t *attr1, uint16_t *page, uint16_t *attr2,
                         uint16_t *attr3) {
  uint16_t w1 = 0, w2 = 0, w3 = 0, pg = 0;
  for (const char *p = letters; p && *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Digits belong to a preceding Y, which reads them ahead without moving p. Unskipped, '1' & 31
    // would be 17, the same as Q.
    if (c >= '0' && c <= '9') continue;
    // The low five bits are equal for both cases of a letter: 'a' and 'A' both give 1.
    switch (c & 31) {
      case 'A' & 31:
        w1 |= I3E_SA1_A;
        break;
      case 'B' & 31:
        w1 |= I3E_SA1_B;
        break;
      case 'C' & 31:
        w2 |= I3E_SA2_C;
        break;
      case 'E' & 31:
        w2 |= I3E_SA2_E;
        break;
      case 'F' & 31:
        w1 |= I3E_SA1_F;
        break;
      case 'G' & 31:
        w1 |= I3E_SA1_G;
        break;
      case 'I' & 31:
        w1 |= I3E_SA1_I;
        break;
      case 'J' & 31:
        w1 |= I3E_SA1_J;
        break;
      case 'M' & 31:
        w2 |= I3E_SA2_M;
        break;
      case 'N' & 31:
        w3 |= I3E_SA3_N;
        break;
      case 'O' & 31:
        w2 |= I3E_SA2_O;
        break;
      case 'P' & 31:
        w3 |= I3E_SA3_P;
        break;
      case 'Q' & 31:
        w2 |= I3E_SA2_Q;
        break;
      case 'R' & 31:
        w1 |= I3E_SA1_R;
        break;
      case 'S' & 31:
        w2 |= I3E_SA2_S;
        break;
      case 'U' & 31:
        w2 |= I3E_SA2_U;
        break;
      case 'W' & 31:
        w1 |= I3E_SA1_W;
        break;
      case 'X' & 31:
        w1 |= I3E_SA1_X;
        break;
      case 'Z' & 31:
        w1 |= I3E_SA1_Z;
        pg = 1;
        break;
      case 'Y' & 31:
        if (p[1] >= '0' && p[1] <= '9') {
          uint32_t n = 0;  // a page number past 16 bits saturates
          for (const char *q = p + 1; *q >= '0' && *q <= '9'; ++q) {
            n = n * 10 + static_cast<uint32_t>(*q - '0');
            // Clamping after each digit also keeps the next n * 10 within 32 bits: 70000 becomes
            // 65535 at its fifth digit.
            if (n > 0xFFFF) n = 0xFFFF;
          }
          pg = static_cast<uint16_t>(n);
          // "Y1" thus gives the same result as "Z": page 1 with the Z flag.
          if (pg == 1) w1 |= I3E_SA1_Z;
        }
        break;
      default:
        break;  // D, H, K, L, T, V and the rest have no effect
    }
  }
  *attr1 = w1;
  *attr2 = w2;
  *attr3 = w3;
  *page = pg;
}

int i3e_section_define_attrs(const char *name, const char *letters, int *status) {
  uint16_t w1, w2, w3, pg;
  i3e_section_letters(letters, &w1, &pg, &w2, &w3);
  // Null letters yield all-zero attributes, so the check is turned off and an existing section is
  // accepted whatever it holds.
  return i3e_section_define(name, w1, pg, w2, w3, status, letters != nullptr);
}

int i3e_section_index(const char *name) {
  if (!name) return 0;
  SECTION_REC *s = find(name);
  return s ? s->index : 0;
}

SECTION_REC *i3e_section_at(int index) {
  if (index <= 0 || !g_table || index >= ptrvec_count(g_table)) return nullptr;
  return static_cast<SECTION_REC *>(ptrvec_get(g_table, index));
}

int i3e_section_count() {
  PtrVec *t = table();
  // Slot 0 is counted, so 1 means no sections and valid numbers run from 1 to count - 1.
  return t ? ptrvec_count(t) : 1;
}

int i3e_section_setup(int entry_size, SectionCreatedCallback on_create,
                      SectionFreedCallback on_free) {
  if (entry_size < static_cast<int>(sizeof(SECTION_REC))) return -1;
  g_entry_size = entry_size;
  g_on_create = on_create;
  g_on_free = on_free;
  return 0;
}

void i3e_section_free_all() {
  if (g_table) {
    int n = ptrvec_count(g_table);
    for (int i = 1; i < n; ++i) {
      auto *s = static_cast<SECTION_REC *>(ptrvec_get(g_table, i));
      if (!s) continue;
      // The callback runs while the record is still intact and reachable by its number.
      if (g_on_free) g_on_free(i);
      std::free(s->name);
      mmi_free(s, g_entry_size);
    }
    ptrvec_free(g_table);
    g_table = nullptr;
  }
  // The heads still point at released records; left set, the next find would read freed memory.
  for (SECTION_REC *&b : g_hash) b = nullptr;
}
