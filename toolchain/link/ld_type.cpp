// Type records and type checking.
#include "ld_type.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "i3e_low.h"
#include "i3e_var.h"
#include "ld_msg.h"
#include "ld_nametab.h"
#include "ld_settings.h"
#include "ld_store.h"
#include "ld_symbols.h"
#include "ld_var.h"

namespace {

constexpr int kBuckets = 63;
// Remap entry of a module type that has no record. It differs from 0, which means not translated
// yet, so the warning comes once per module index.
constexpr uint16_t kIncomplete = 0xFFFF;
constexpr uint8_t kName = 0xCE, kType = 0xD4;

// Module records are collected under the module's own indexes, then translated into link-wide
// records, where equal types share one index. The remap carries module indexes to link indexes;
// the table owns the link records, and the buckets point to the same records by hash. Set 0 holds
// the records of pass 1 and set 1 those of pass 2, which are dropped after each module.
struct TypeState {
  std::vector<TypeRecord *> table = std::vector<TypeRecord *>(100, nullptr);  // by index - 256
  uint16_t next = 257;
  uint16_t first_pass2 = 0;
  std::array<std::vector<TypeRecord *>, kBuckets> buckets[2];
  std::vector<TypeRecord *> module_records;
  std::unordered_map<uint16_t, TypeRecord *> module_by_index;
  TypeRecord *building = nullptr;
  std::vector<uint16_t> remap = std::vector<uint16_t>(100, 0);
  int highest = -1;
  size_t saved_size = 0;  // entries restored from pass 1 for this module
  std::vector<uint16_t> requests;
  bool any = false;
  int address_bits = 24;
  TypeTableVariant variant;
  std::vector<TypeRecord *> kept;  // locator: records dropped in pass 2, still pointed at
};

// Allocated once and never deleted; ld_type_reset assigns a fresh value to the same object.
TypeState &state() {
  static auto *s = new TypeState;
  return *s;
}

int pass() {
  TypeTableVariant &v = state().variant;
  return v.pass ? v.pass() : ld_settings().pass;
}

bool locator() { return state().variant.locator; }

// The index must be 256 or more, as the subtraction wraps below that. The reference holds only
// until the table grows again, so callers store through it at once. Index 356 needs slot 100 and
// doubles the first 100 entries to 200.
uint16_t &remap_slot(uint16_t module_index) {
  TypeState &s = state();
  size_t slot = module_index - 256u;
  if (slot >= s.remap.size()) {
    size_t size = s.remap.size();
    while (size <= slot) size *= 2;
    s.remap.resize(size, 0);
  }
  if (static_cast<int>(slot) > s.highest) s.highest = static_cast<int>(slot);
  return s.remap[slot];
}

// Unlike remap_slot this neither grows the table nor raises the highest slot, so a mere lookup
// doesn't enlarge what pass 1 saves.
bool remap_known(uint16_t module_index, uint16_t *value) {
  TypeState &s = state();
  size_t slot = module_index - 256u;
  if (slot >= s.remap.size() || s.remap[slot] == 0) return false;
  *value = s.remap[slot];
  return true;
}

TypeRecord *link_record(uint16_t index) {
  TypeState &s = state();
  if (index < 256) return nullptr;
  size_t slot = index - 256u;
  return slot < s.table.size() ? s.table[slot] : nullptr;
}

void set_link_record(uint16_t index, TypeRecord *record) {
  TypeState &s = state();
  size_t slot = index - 256u;
  if (slot >= s.table.size()) {
    size_t size = s.table.size();
    while (size <= slot) size *= 2;
    s.table.resize(size, nullptr);
  }
  s.table[slot] = record;
}

TypeRecord *module_record(uint16_t index) {
  auto &map = state().module_by_index;
  auto it = map.find(index);
  return it == map.end() ? nullptr : it->second;
}

// A body cursor that reads bytes, indexes and numbers and never runs past the end.
struct Cursor {
  const uint8_t *p, *end;
  bool done() const { return p >= end; }
  // Past the end the cursor yields 0 and stays put, so a truncated number can't read outside the
  // body.
  uint8_t byte() { return p < end ? *p++ : 0; }
  // A number or index as a 16-bit value (bytes beyond the body read as 0).
  uint16_t number() {
    // A byte below 0x80 is its own value; otherwise it gives the count of bytes that follow, high
    // byte first. Only the low 16 bits survive: 0x83 0x01 0x02 0x03 gives 0x0203.
    if (p >= end) return 0;
    uint8_t b = *p++;
    if (b < 0x80) return b;
    uint16_t value = 0;
    for (int i = 0; i < b - 0x80; ++i) value = static_cast<uint16_t>((value << 8) | byte());
    return value;
  }
  // A number or index as a value of up to 32 bits.
  uint32_t number32() {
    if (p >= end) return 0;
    uint8_t b = *p++;
    if (b < 0x80) return b;
    uint32_t value = 0;
    for (int i = 0; i < b - 0x80; ++i) value = (value << 8) | byte();
    return value;
  }
  // The locator reads indexes and compares numbers in 32 bits, the linker in 16.
  uint32_t wide() { return locator() ? number32() : number(); }
};

bool is_number_byte(uint8_t b) { return b >= 0x81 && b <= 0x88; }

// The link-wide index of the module's name index (its N record); false when
// the module has none (the linker then takes 0).
bool link_name_index(uint32_t module_index, uint32_t *link_index) {
  TypeTableVariant &v = state().variant;
  if (v.name_index) return v.name_index(module_index, link_index);
  MUFOM *record = ld_mod_var_find('N', static_cast<uint16_t>(module_index));
  *link_index = record ? static_cast<uint16_t>(record->index) : 0;
  return record != nullptr;
}

uint16_t translate(TypeRecord *record, uint16_t module_index);

// Compares a module record with a link record by meaning: names and nested types are mapped to
// link indexes before they are compared. New remap entries may be made on the way.
bool equal(TypeRecord *m, TypeRecord *l) {
  Cursor a{m->body.data(), m->body.data() + m->body.size()};
  Cursor b{l->body.data(), l->body.data() + l->body.size()};
  while (!a.done()) {
    if (b.done()) return false;
    uint8_t x = a.byte();
    if (x == kName) {
      if (b.byte() != kName) return false;
      uint32_t module_name = a.wide(), link = 0;
      if (!link_name_index(module_name, &link) && locator()) link = module_name;
      if (link != b.wide()) return false;
    } else if (x == kType) {
      if (b.byte() != kType) return false;
      uint16_t mi = a.number(), li = b.number();
      if (mi < 256) {
        if (mi != li) return false;
        continue;
      }
      // Link index 0 stands for an incomplete type and goes on to the checks below; other basic
      // types can't match a module record.
      if (li != 0 && li < 256) return false;
      uint16_t known = 0;
      if (remap_known(mi, &known)) {
        if ((known == kIncomplete ? 0 : known) != li) return false;
        continue;
      }
      TypeRecord *nested = module_record(mi);
      if (!nested) {
        if (li != 0) return false;
        continue;
      }
      TypeRecord *other = link_record(li);
      // The hash is a cheap filter before the recursive comparison.
      if (li == 0 || !other || other->hash != nested->hash) return false;
      // Entered before the recursion, so a type that refers back to itself finds this entry and
      // the walk ends. It is taken back when the bodies differ.
      remap_slot(mi) = li;
      if (!equal(nested, other)) {
        remap_slot(mi) = 0;
        return false;
      }
    } else if (is_number_byte(x)) {
      // Step back so that the whole number, count byte included, is read again and compared by
      // value.
      --a.p;
      if (b.done() || (!is_number_byte(*b.p) && *b.p >= 0x80)) return false;
      if (a.wide() != b.wide()) return false;
    } else if (x != b.byte()) {
      return false;
    }
  }
  return true;
}

// A renumbered copy; the body grows as needed (a re-encoded number may be longer).
TypeRecord *copy(TypeRecord *m, uint16_t index) {
  auto *result = new TypeRecord;
  result->index = index;
  // The hash can be carried over because it leaves out the indexes that renumbering changes.
  result->hash = m->hash;
  Cursor a{m->body.data(), m->body.data() + m->body.size()};
  uint8_t buffer[16];
  auto emit = [&](uint16_t value) {
    uint8_t *p = buffer;
    ld_emit_index(&p, value);
    result->body.insert(result->body.end(), buffer, p);
  };
  // A name index of up to 32 bits in its shortest form.
  auto emit_name = [&](uint32_t value) {
    if (value < 0x80) {
      result->body.push_back(static_cast<uint8_t>(value));
      return;
    }
    // The count byte is 0x80 plus the number of value bytes: 0x12345 becomes 0x83 0x01 0x23 0x45.
    int n = value > 0xFFFFFF ? 4 : value > 0xFFFF ? 3 : value > 0xFF ? 2 : 1;
    result->body.push_back(static_cast<uint8_t>(0x80 + n));
    for (int k = n - 1; k >= 0; --k) result->body.push_back(static_cast<uint8_t>(value >> (8 * k)));
  };
  while (!a.done()) {
    uint8_t x = a.byte();
    if (x == kName) {
      result->body.push_back(x);
      uint32_t link = 0;
      bool mapped = link_name_index(a.wide(), &link);
      if (locator())
        emit_name(mapped ? link : 0);
      else
        emit(static_cast<uint16_t>(link));
    } else if (x == kType) {
      result->body.push_back(x);
      // May create further link records. The caller has already entered this record in the remap,
      // so a cycle ends at the known index.
      emit(translate(nullptr, a.number()));
    } else if (is_number_byte(x)) {
      --a.p;
      emit(a.number());
    } else {
      result->body.push_back(x);
    }
  }
  return result;
}

// Gives the link-wide index of a module type: the known one, that of an equal record, or a new one
// with a renumbered copy. Basic types below 256 keep their number, and a type without a record
// becomes 0.
uint16_t translate(TypeRecord *record, uint16_t module_index) {
  TypeState &s = state();
  if (module_index < 256) return module_index;
  uint16_t known = 0;
  if (remap_known(module_index, &known)) return known == kIncomplete ? 0 : known;
  if (!record) record = module_record(module_index);
  if (!record) {
    if (s.variant.incomplete)
      s.variant.incomplete(module_index);
    else
      ld_message(LD_W102_INCOMPLETE_TYPE, static_cast<unsigned>(module_index));
    remap_slot(module_index) = kIncomplete;
    return 0;
  }
  // In pass 1 only the first set is searched; in pass 2 a module's types can match both the kept
  // records and those added since the last drop.
  for (int set = 0; set < (pass() == 2 ? 2 : 1); ++set) {
    for (TypeRecord *candidate : s.buckets[set][record->hash]) {
      // A trial entry, so that references of the record to itself compare as references to the
      // candidate. A failed trial is overwritten by the next candidate or by the new index.
      remap_slot(module_index) = candidate->index;
      if (equal(record, candidate)) return candidate->index;
    }
  }
  uint16_t index = s.next++;
  if (s.variant.index_given) s.variant.index_given(index);
  // Must come before the copy, which translates nested references and may come back to this index.
  // Nested types made during the copy get higher numbers: if this one is 257, the first of them is
  // 258.
  remap_slot(module_index) = index;
  TypeRecord *made = copy(record, index);
  s.buckets[pass() == 2 ? 1 : 0][made->hash].push_back(made);
  set_link_record(index, made);
  return index;
}

// Both containers are cleared together, as the map only points to records that the vector owns.
void free_module_records() {
  TypeState &s = state();
  for (TypeRecord *r : s.module_records) delete r;
  s.module_records.clear();
  s.module_by_index.clear();
}

// The walk of compatibility: the level reached, 3 at a conflict.
int compat_records(TypeRecord *ra, TypeRecord *rb, int level);

// Levels: 0 for equal or incomplete, 1 for compatible, 2 for a difference in signedness only, 3
// for a conflict.
int compat_indexes(uint16_t a, uint16_t b) {
  TypeState &s = state();
  if (a == b || a == 0 || b == 0) return 0;
  if (a < 256 && b < 256) return ld_type_compat_basic(a, b);
  if (a < 256 || b < 256) return 3;
  // Once pass 1 has been closed, two different indexes conflict without a look at the bodies if
  // either was given in pass 2.
  if (s.first_pass2 && (a >= s.first_pass2 || b >= s.first_pass2)) return 3;
  TypeRecord *ra = link_record(a), *rb = link_record(b);
  // Both missing counts as no difference. This also ends the recursion when two types refer back
  // to themselves, since the pair being compared is hidden from the table.
  if (!ra && !rb) return 0;
  if (!ra || !rb) return 3;
  // Hidden while compared, so a nested reference to either finds no record.
  set_link_record(a, nullptr);
  set_link_record(b, nullptr);
  int level = compat_records(ra, rb, 0);
  set_link_record(a, ra);
  set_link_record(b, rb);
  return level;
}

int compat_records(TypeRecord *ra, TypeRecord *rb, int level) {
  Cursor a{ra->body.data(), ra->body.data() + ra->body.size()};
  Cursor b{rb->body.data(), rb->body.data() + rb->body.size()};
  bool name_a = !a.done() && *a.p == kName, name_b = !b.done() && *b.p == kName;
  if (name_a != name_b) {
    // Only one side starts with a name: skip it, so that the rest lines up, and start from level
    // 1.
    Cursor &skip = name_a ? a : b;
    skip.byte();
    skip.number();
    level = 1;
  }
  while (!a.done()) {
    if (b.done()) return 3;
    uint8_t x = a.byte(), y = b.byte();
    if (x == kName) {
      if (y != kName) return 3;
      if (a.number() != b.number() && level < 1) level = 1;
    } else if (x == kType) {
      if (y != kType) return 3;
      // The worst nested level becomes the level of the whole, and a conflict ends the walk.
      int nested = compat_indexes(a.number(), b.number());
      if (nested > level) level = nested;
      if (level == 3) return 3;
    } else if (x < 0x89 && y < 0x89) {
      --a.p;
      --b.p;
      uint16_t u = a.number(), v = b.number();
      if (u == v) continue;
      // 0xFFFF on either side matches any number and ends the walk at the level reached; what
      // follows is not compared.
      if (u == 0xFFFF || v == 0xFFFF) return level;
      return 3;
    } else if (x != y) {
      return 3;
    }
  }
  return level;
}

void write_name_records(const TypeRecord *r, FILE *out) {
  Cursor c{r->body.data(), r->body.data() + r->body.size()};
  while (!c.done()) {
    uint8_t x = c.byte();
    if (x == kName || x == kType) {
      uint16_t index = c.number();
      if (x != kName) continue;
      MUFOM *name = i3e_var_find('N', index);
      // The type field of an N variable serves here as the written mark, so a name shared by
      // several types gets one NN record.
      if (!name || name->type != 0) continue;
      name->type = 1;  // written once in the run
      i3e_write_record(I3E_REC_NN, out);
      i3e_write_number32(index, out);
      i3e_write_name(name->name, out);
    } else if (is_number_byte(x)) {
      // Skip the value bytes, or a 0xCE among them would be taken for a name.
      c.p += x - 0x80;
    }
  }
}

}  // namespace

void ld_type_init() { state(); }

void ld_type_rec_begin() {
  TypeState &s = state();
  // A record begun but never ended is discarded here.
  delete s.building;
  s.building = new TypeRecord;
}

void ld_type_rec_putc(int byte) {
  TypeState &s = state();
  if (!s.building) ld_type_rec_begin();
  s.building->body.push_back(static_cast<uint8_t>(byte));
}

void ld_type_rec_end(uint16_t module_index) {
  TypeState &s = state();
  if (!s.building) ld_type_rec_begin();
  TypeRecord *r = s.building;
  s.building = nullptr;
  r->index = module_index;
  r->hash = ld_type_rec_hash(r->body.data(), r->body.size());
  s.module_records.push_back(r);
  // When a module repeats an index, lookups find the later record; both stay in module_records,
  // which frees them.
  s.module_by_index[module_index] = r;
  s.any = true;
}

// Renumbering must not change the hash, so name indexes and multi-byte type indexes are left out,
// while a one-byte type index counts. The body 0xD4 0x02 sums to 214 and gives bucket 25; 0xD4
// with any multi-byte index gives 212 and bucket 23.
uint16_t ld_type_rec_hash(const uint8_t *body, size_t length) {
  uint16_t sum = 0;
  size_t i = 0;
  while (i < length) {
    uint8_t b = body[i++];
    if (b == kName || b == kType) {
      sum = static_cast<uint16_t>(sum + b);
      if (i >= length) break;
      uint8_t next = body[i];
      if (next < 0x80) {
        if (b == kType) sum = static_cast<uint16_t>(sum + next);
        ++i;
      } else {
        // Skips the count byte and the value bytes it announces.
        i += 1 + (next - 0x80u);
      }
    } else if (is_number_byte(b)) {
      int n = b - 0x80;
      sum = static_cast<uint16_t>(sum + b);
      bool all_ones = n == 4;
      for (int k = 0; k < n && i < length; ++k) {
        all_ones &= body[i] == 0xFF;
        sum = static_cast<uint16_t>(sum + body[i++]);
      }
      // A four-byte 0xFFFFFFFF thus sums to 132 + 1020 + 1024 = 2176, which is bucket 34.
      if (all_ones) sum = static_cast<uint16_t>(sum + 1024);
    } else {
      sum = static_cast<uint16_t>(sum + b);
    }
  }
  return static_cast<uint16_t>(sum % kBuckets);
}

void ld_type_merge_module() {
  TypeState &s = state();
  // Sorting works on a copy. The locator hands out link indexes by rising module index, the linker
  // in the order of reading; records already reached through a nested reference return their known
  // index.
  std::vector<TypeRecord *> order = s.module_records;
  if (locator())
    std::stable_sort(order.begin(), order.end(),
                     [](const TypeRecord *a, const TypeRecord *b) { return a->index < b->index; });
  for (TypeRecord *r : order) translate(r, r->index);
}

uint16_t ld_type_translate(uint16_t module_index) { return translate(nullptr, module_index); }

void ld_type_request(uint16_t module_index) { state().requests.push_back(module_index); }

// Needs the module's type records and remap, so it must run before ld_type_module_end, which
// clears both and drops open requests.
void ld_type_translate_symbols() {
  auto fn = [](MUFOM *record, uint32_t) {
    LinkVar *var = ld_var(record);
    if (!(var->marks & LD_MARK_TYPE_TRANSLATE)) return;
    record->type = static_cast<int16_t>(translate(nullptr, static_cast<uint16_t>(record->type)));
    // The type is now a link index; with the mark left set, another walk would translate it as a
    // module index.
    var->marks &= static_cast<uint8_t>(~LD_MARK_TYPE_TRANSLATE);
  };
  ld_mod_vars_walk('I', fn);
  ld_mod_vars_walk('X', fn);
  TypeState &s = state();
  std::vector<uint16_t> requests;
  requests.swap(s.requests);
  for (uint16_t index : requests) translate(nullptr, index);
}

// Brings back the remap that pass 1 saved for this input, so its types keep their link indexes.
// The saved block is used up: it is freed and the entry cleared.
void ld_type_module_start(InputEntry *entry) {
  TypeState &s = state();
  s.saved_size = 0;
  if (!entry || !entry->type_remap) return;
  size_t count = entry->type_remap_size / sizeof(uint16_t);
  if (s.remap.size() < count) s.remap.resize(count, 0);
  std::memcpy(s.remap.data(), entry->type_remap, entry->type_remap_size);
  s.highest = static_cast<int>(count) - 1;
  // Entries from here on are added in pass 2 and are wiped by ld_type_drop_pass2.
  s.saved_size = count;
  std::free(entry->type_remap);
  entry->type_remap = nullptr;
  entry->type_remap_size = 0;
}

void ld_type_module_end(InputEntry *entry) {
  TypeState &s = state();
  if (pass() == 1) {
    if (s.highest >= 0 && entry) {
      // Saved up to the highest slot touched: with index 300 as the highest that is slot 44, so 45
      // entries or 90 bytes. The input entry owns the block until ld_type_module_start takes it.
      size_t count = static_cast<size_t>(s.highest) + 1;
      size_t bytes = count * sizeof(uint16_t);
      entry->type_remap = std::malloc(bytes);
      if (!entry->type_remap) ld_message(LD_F408_OUT_OF_MEMORY);
      std::memcpy(entry->type_remap, s.remap.data(), bytes);
      entry->type_remap_size = bytes;
    }
  } else {
    ld_type_drop_pass2();
  }
  std::fill(s.remap.begin(), s.remap.end(), 0);
  s.highest = -1;
  s.saved_size = 0;
  s.requests.clear();
  free_module_records();
}

// Removes the link records made since pass 1 ended. ld_type_write must run before this if they are
// to be output.
void ld_type_drop_pass2() {
  TypeState &s = state();
  if (s.first_pass2) {
    for (uint16_t i = s.first_pass2; i < s.next; ++i) {
      if (locator())
        s.kept.push_back(link_record(i));
      else
        delete link_record(i);
      set_link_record(i, nullptr);
    }
    // The numbers are used again, so each module's pass 2 types start at the same index.
    s.next = s.first_pass2;
  }
  // These buckets point to the records just dropped and must be emptied with them.
  for (auto &bucket : s.buckets[1]) bucket.clear();
  if (locator()) {
    // The locator keeps no remap per input: the slots of pass-2 indexes go.
    for (uint16_t &entry : s.remap)
      if (s.first_pass2 && entry >= s.first_pass2 && entry != kIncomplete) entry = 0;
  } else {
    // Entries beyond the part kept from pass 1 belong to what was just dropped.
    for (size_t i = s.saved_size; i < s.remap.size(); ++i) s.remap[i] = 0;
  }
  free_module_records();
}

// Fixes the border between kept and temporary records, so it must follow the last translation of
// pass 1.
void ld_type_end_pass1() { state().first_pass2 = state().next; }

bool ld_type_any() { return state().any; }

// In pass 1 the kept records are written as a complete type block; in pass 2 only the records from
// the border on are written, without the block's opening and end.
void ld_type_write(FILE *out) {
  TypeState &s = state();
  uint16_t from = 257;
  if (pass() == 1) {
    i3e_write_record(I3E_REC_BB2, out);
    i3e_write_number(0, out);
    i3e_write_name(nullptr, out);
  } else if (s.first_pass2) {
    from = s.first_pass2;
  }
  for (uint32_t i = from; i < 0xFFFF; ++i) {
    TypeRecord *r = link_record(static_cast<uint16_t>(i));
    // Indexes are given without gaps, so the first empty slot is the end.
    if (!r) break;
    // Names go out ahead of the type record that refers to them.
    write_name_records(r, out);
    i3e_write_record(I3E_REC_TY, out);
    i3e_write_number32(i, out);
    i3e_write_bytes(r->body.data(), static_cast<uint32_t>(r->body.size()), out);
  }
  if (pass() == 1) i3e_write_record(I3E_REC_BE, out);
}

int ld_type_compat(uint16_t a, uint16_t b) { return compat_indexes(a, b); }

int ld_type_compat_basic(uint16_t a, uint16_t b) {
  auto bits = [](uint16_t t) -> int {
    // Types 2 and 3 give 8 bits, 4 and 5 give 16, 6 and 7 give 32, 8 and 9 give 64.
    if (t >= 2 && t <= 9) return 1 << (t / 2 + 2);
    if (t >= 15 && t <= 18) return state().address_bits;
    return -1;
  };
  if (a == 1 || a == 10 || a == 11 || b == 1 || b == 10 || b == 11) return 3;
  int sa = bits(a), sb = bits(b);
  if (sa < 0 || sb < 0 || sa != sb) return 3;
  // Even numbers are signed, except 18. So 2 against 3 has equal width but different sign and
  // gives level 2.
  auto is_signed = [](uint16_t t) { return t % 2 == 0 && t != 18; };
  return is_signed(a) == is_signed(b) ? 1 : 2;
}

void ld_type_report(MUFOM *record, const char *file, uint16_t other) {
  static const int kMessages[] = {LD_W109_TYPE_INCOMPLETE, LD_W110_COMPATIBLE_TYPES,
                                  LD_W111_SIGNEDNESS, LD_W112_TYPE_CONFLICT};
  // The level, 0 to 3, picks the message, so the table must keep the order of the levels.
  int level = ld_type_compat(static_cast<uint16_t>(record->type), other);
  ld_message(kMessages[level], ld_displayed_name(record->name ? record->name : ""),
             file ? file : "");
}

void ld_type_set_address_bits(int bits) { state().address_bits = bits; }

// ld_type_reset puts the default back, so a variant must be set again after it.
void ld_type_set_variant(const TypeTableVariant &variant) { state().variant = variant; }

const TypeRecord *ld_type_record(uint16_t index) { return link_record(index); }

uint16_t ld_type_next_index() { return state().next; }

uint16_t ld_type_first_pass2() { return state().first_pass2; }

int ld_type_highest_slot() { return state().highest; }

void ld_type_set_first_pass2(uint16_t index) { state().first_pass2 = index; }

// The pointer leads into the record itself and ends with it at a drop or reset; without a record
// the length is left untouched.
const uint8_t *ld_type_body(uint16_t index, size_t *length) {
  TypeRecord *r = link_record(index);
  if (!r) return nullptr;
  *length = r->body.size();
  return r->body.data();
}

void ld_type_reset() {
  TypeState &s = state();
  // The buckets hold the same pointers as the table and are not freed on their own. Records in
  // kept have left the table, so none is deleted twice.
  for (TypeRecord *r : s.table) delete r;
  for (TypeRecord *r : s.kept) delete r;
  free_module_records();
  delete s.building;
  s = TypeState{};
}
