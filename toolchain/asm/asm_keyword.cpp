// Keyword tables: the rows by name and by (token, kind, code), and the
// assembler's directive table. A table and its rows live on the C++ heap, apart
// from the tools' memory pools, so that a table built once outlives a reset of
// the pools (the scanners' tables are built once per process, see asm_source).
#include "asm_keyword.h"

#include "asm_expression.h"
#include "asm_scan.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

// The rows of a table. By name: every row, oldest first; a lookup finds the
// newest row of a name. The scanner's lookup by name is a perfect hash over the
// case-folded names of the rows, built again at the first lookup after the rows
// change (they change while a scanner is set up, then stay). Every folded name
// has a slot of its own, found with one hash of the name and one displacement
// per bucket; the slot holds the rows of that folded name newest first.
// By code: KW_BUCKETS buckets keyed by (token, kind, code), each oldest first; a
// lookup searches only the bucket of its key, newest first, where a directive
// row answers for its token whatever the kind and code asked for.
struct KeywordIndex {
  struct Slot {
    uint32_t length = 0;                     // length of the name
    const KeywordEntry *first = nullptr;     // the newest row of the name, null for a free slot
    std::vector<const KeywordEntry *> rows;  // the rows of the folded name, newest first
  };
  std::vector<KeywordEntry *> rows;                       // every row, oldest first
  std::vector<std::vector<KeywordEntry *>> code_buckets;  // KW_BUCKETS once a row is added
  bool stale = true;                                      // rows changed since the build
  uint32_t bucket_mask = 0;                               // buckets - 1
  int slot_bits = 0;                                      // slots = 1 << slot_bits
  std::vector<uint32_t> displacement;                     // per bucket
  std::vector<Slot> slots;
  // The answer for each one-character name (operators and punctuation are scanned as
  // one-character names), made with the perfect hash.
  const KeywordEntry *one_char[256] = {};
  // Shapes of the names: bit min(length, 31) of the entry of a name's upper-case first
  // character. A name whose shape is missing is no keyword; most identifiers are refused so,
  // without hashing them.
  uint32_t shapes[256] = {};
  // The first two characters of the names of two or more characters, upper case: bit
  // (second % 64) of word (second / 64) of the entry of the first. Mnemonics and labels share
  // first letters and lengths with keywords often, their first two characters seldom.
  uint64_t pairs[256][4] = {};
};

namespace {

unsigned char ascii_upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

int ascii_casecmp(const char *a, const char *b) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
  for (;; ++p, ++q) {
    int d = ascii_upper(*p) - ascii_upper(*q);
    if (d != 0 || *p == 0) return d;
  }
}

// FNV-1a over the bytes of a name with bit 5 cleared (which folds the case of
// letters): the key of its bucket and slot.
uint32_t folded_hash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ (c & 0xDFu)) * 16777619u;
  return h;
}

// The slot of a hash under a displacement: the top bits of a multiplication.
uint32_t slot_of(uint32_t hash, uint32_t displacement, int slot_bits) {
  return ((hash ^ displacement) * 2654435769u) >> (32 - slot_bits);
}

bool same_folded(std::string_view a, const char *b) {
  for (unsigned char c : a) {
    if (ascii_upper(c) != ascii_upper(static_cast<unsigned char>(*b))) return false;
    ++b;
  }
  return *b == 0;
}

// Builds the perfect hash of the index's rows: names grouped by folded name,
// buckets filled largest first, each with the first displacement that puts all
// of its names in free slots.
void index_build(KeywordIndex *ix) {
  struct Name {
    std::string_view text;
    uint32_t hash;
    std::vector<const KeywordEntry *> rows;  // newest first
  };
  std::vector<Name> names;
  for (auto it = ix->rows.rbegin(); it != ix->rows.rend(); ++it) {
    std::string_view text((*it)->name);
    uint32_t h = folded_hash(text);
    Name *found = nullptr;
    for (Name &n : names)
      if (n.hash == h && n.text.size() == text.size() && same_folded(text, n.text.data())) {
        found = &n;
        break;
      }
    if (found)
      found->rows.push_back(*it);
    else
      names.push_back(Name{text, h, {*it}});
  }
  uint32_t buckets = 1;
  int slot_bits = 2;
  while (buckets * 2 < names.size()) buckets *= 2;
  while ((size_t{1} << slot_bits) < names.size() * 3) ++slot_bits;
  size_t slots = size_t{1} << slot_bits;
  ix->bucket_mask = buckets - 1;
  ix->slot_bits = slot_bits;
  ix->displacement.assign(buckets, 0);
  ix->slots.assign(slots, KeywordIndex::Slot{});
  std::vector<std::vector<size_t>> members(buckets);
  for (size_t i = 0; i < names.size(); ++i) members[names[i].hash & ix->bucket_mask].push_back(i);
  std::vector<size_t> order(buckets);
  for (size_t b = 0; b < buckets; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return members[x].size() > members[y].size(); });
  std::vector<uint32_t> taken;
  for (size_t b : order) {
    if (members[b].empty()) break;
    for (uint32_t d = 0;; ++d) {
      taken.clear();
      bool fits = true;
      for (size_t i : members[b]) {
        uint32_t at = slot_of(names[i].hash, d, slot_bits);
        if (ix->slots[at].first || std::find(taken.begin(), taken.end(), at) != taken.end()) {
          fits = false;
          break;
        }
        taken.push_back(at);
      }
      if (!fits) continue;
      ix->displacement[b] = d;
      for (size_t k = 0; k < members[b].size(); ++k) {
        Name &n = names[members[b][k]];
        ix->slots[taken[k]].length = static_cast<uint32_t>(n.text.size());
        ix->slots[taken[k]].first = n.rows.front();
        ix->slots[taken[k]].rows = std::move(n.rows);
      }
      break;
    }
  }
  ix->stale = false;
}

// Takes a row out of a list of rows; false when it is not there.
bool erase_row(std::vector<KeywordEntry *> &rows, const KeywordEntry *row) {
  auto it = std::find(rows.begin(), rows.end(), row);
  if (it == rows.end()) return false;
  rows.erase(it);
  return true;
}

uint32_t hash_code(int token, int kind, intptr_t code) {
  return (static_cast<uint32_t>(token) << 4) ^ (static_cast<uint32_t>(kind) << 3) ^
         static_cast<uint32_t>(code);
}

// The by-code bucket of a row.
std::vector<KeywordEntry *> &code_bucket_of(KeywordIndex *ix, const KeywordEntry *row) {
  return ix->code_buckets[hash_code(row->token, row->kind, row->code) % KW_BUCKETS];
}

// The newest row whose name equals name (under the table's comparison), or null.
KeywordEntry *find_row(const KeywordTables *kt, const char *name) {
  if (!kt || !name) return nullptr;
  const std::vector<KeywordEntry *> &rows = kt->index->rows;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if ((kt->case_sensitive ? std::strcmp(name, (*it)->name) : ascii_casecmp(name, (*it)->name)) ==
        0)
      return *it;
  return nullptr;
}

}  // namespace

uint32_t kw_name_hash(const char *name) {
  uint32_t h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
    h = h * 4u + ascii_upper(*p);
  return h;
}

KeywordTables *kw_tables_create(int case_sensitive) {
  auto *kt = new (std::nothrow) KeywordTables{case_sensitive, 0, nullptr};
  if (!kt) return nullptr;
  kt->index = new (std::nothrow) KeywordIndex();
  if (!kt->index) {
    delete kt;
    return nullptr;
  }
  return kt;
}

void kw_tables_destroy(KeywordTables *kt) {
  if (!kt) return;
  for (KeywordEntry *row : kt->index->rows) delete row;
  delete kt->index;
  delete kt;
}

void kw_add(KeywordTables *kt, const KeywordEntry *row) {
  if (!kt || !row || !row->name) return;
  auto *copy = new (std::nothrow) KeywordEntry(*row);
  if (!copy) return;
  KeywordIndex *ix = kt->index;
  if (ix->code_buckets.empty()) ix->code_buckets.resize(KW_BUCKETS);
  ix->rows.push_back(copy);
  code_bucket_of(ix, copy).push_back(copy);
  ix->stale = true;
  ++kt->changes;
}

void kw_register(KeywordTables *kt, const KeywordEntry *rows) {
  if (!kt || !rows) return;
  for (const KeywordEntry *r = rows; r->name; ++r) kw_add(kt, r);
}

void kw_remove(KeywordTables *kt, const char *name) {
  KeywordEntry *row = find_row(kt, name);
  if (!row) return;
  erase_row(kt->index->rows, row);
  erase_row(code_bucket_of(kt->index, row), row);
  kt->index->stale = true;
  ++kt->changes;
  delete row;
}

void kw_remove_list(KeywordTables *kt, const char *const *names) {
  if (!kt || !names) return;
  for (; *names; ++names) kw_remove(kt, *names);
}

const KeywordEntry *kw_find(const KeywordTables *kt, const char *name) {
  if (!kt || !name) return nullptr;
  return kw_find_name(kt, name);
}

namespace {

// The newest row of a slot spelled exactly as name (kept out of line: the lookups that fold
// the case, nearly all of them, stay small).
[[gnu::noinline]] const KeywordEntry *find_exact(const KeywordIndex::Slot &slot,
                                                 std::string_view name) {
  for (const KeywordEntry *row : slot.rows)
    if (name.compare(row->name) == 0) return row;
  return nullptr;
}

// The newest row of name by the perfect hash of a built index.
const KeywordEntry *find_hashed(const KeywordIndex *ix, bool case_sensitive,
                                std::string_view name) {
  if (ix->slots.empty()) return nullptr;
  uint32_t h = folded_hash(name);
  const KeywordIndex::Slot &slot =
      ix->slots[slot_of(h, ix->displacement[h & ix->bucket_mask], ix->slot_bits)];
  if (!slot.first || slot.length != name.size() || !same_folded(name, slot.first->name))
    return nullptr;
  if (!case_sensitive) return slot.first;
  return find_exact(slot, name);
}

uint32_t shape_bit(size_t length) { return 1u << (length < 31 ? length : 31); }

// Whether a name of two or more characters may be a keyword by its first two characters.
bool pair_possible(const KeywordIndex *ix, std::string_view name) {
  const unsigned char second = ascii_upper(static_cast<unsigned char>(name[1]));
  return (ix->pairs[ascii_upper(static_cast<unsigned char>(name[0]))][second >> 6] >>
          (second & 63)) &
         1u;
}

// Builds the index again after its rows changed (kept out of line: the lookups stay small).
[[gnu::noinline]] void rebuild(const KeywordTables *kt, KeywordIndex *ix) {
  index_build(ix);
  std::fill(std::begin(ix->shapes), std::end(ix->shapes), 0u);
  for (auto &words : ix->pairs) std::fill(std::begin(words), std::end(words), uint64_t{0});
  for (const KeywordIndex::Slot &slot : ix->slots) {
    if (!slot.first || slot.length == 0) continue;
    // Every row of a slot has the same name but for the case of its letters.
    const unsigned char first = ascii_upper(static_cast<unsigned char>(slot.first->name[0]));
    ix->shapes[first] |= shape_bit(slot.length);
    if (slot.length >= 2) {
      const unsigned char second = ascii_upper(static_cast<unsigned char>(slot.first->name[1]));
      ix->pairs[first][second >> 6] |= uint64_t{1} << (second & 63);
    }
  }
  for (int c = 0; c < 256; ++c) {
    char one = static_cast<char>(c);
    ix->one_char[c] = find_hashed(ix, kt->case_sensitive != 0, std::string_view(&one, 1));
  }
}

// A lookup in an index whose rows changed: built again first.
[[gnu::noinline]] const KeywordEntry *find_after_rebuild(const KeywordTables *kt,
                                                         std::string_view name) {
  rebuild(kt, kt->index);
  return kw_find_name(kt, name);
}

}  // namespace

const KeywordEntry *kw_find_name(const KeywordTables *kt, std::string_view name) {
  if (!kt) return nullptr;
  const KeywordIndex *ix = kt->index;
  if (ix->stale) return find_after_rebuild(kt, name);
  if (name.size() == 1) return ix->one_char[static_cast<unsigned char>(name[0])];
  if (!name.empty() &&
      (!(ix->shapes[ascii_upper(static_cast<unsigned char>(name[0]))] & shape_bit(name.size())) ||
       !pair_possible(ix, name)))
    return nullptr;
  return find_hashed(ix, kt->case_sensitive != 0, name);
}

const KeywordEntry *kw_find_code(const KeywordTables *kt, int token, int kind, intptr_t code) {
  if (!kt || kt->index->code_buckets.empty()) return nullptr;
  const std::vector<KeywordEntry *> &bucket =
      kt->index->code_buckets[hash_code(token, kind, code) % KW_BUCKETS];
  for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
    const KeywordEntry *row = *it;
    if (row->token == token &&
        (row->kind == KW_DIRECTIVE || (row->kind == kind && row->code == code)))
      return row;
  }
  return nullptr;
}

void kw_rename(KeywordTables *kt, const char *old_name, const char *new_name) {
  if (!new_name) return;
  KeywordEntry *row = find_row(kt, old_name);
  if (!row) return;
  // The renamed row counts as the newest of its new name.
  erase_row(kt->index->rows, row);
  row->name = new_name;
  kt->index->rows.push_back(row);
  kt->index->stale = true;
  ++kt->changes;
}

void kw_rename_list(KeywordTables *kt, const char *const *pairs) {
  if (!kt || !pairs) return;
  for (; pairs[0]; pairs += 2) kw_rename(kt, pairs[0], pairs[1]);
}

const char *kw_name(const KeywordTables *kt, int token, int kind, intptr_t code, const char *dflt) {
  const KeywordEntry *row = kw_find_code(kt, token, kind, code);
  return row ? row->name : dflt;
}

// Directives and controls (kind 0, code 0), then the built-in functions
// (token 257, kind 1, function code).
constexpr KeywordEntry kw_directive_table[] = {
    {"$CASE", TK_CTL_CASE, 0, 0, nullptr},
    {"$DEBUG", TK_CTL_DEBUG, 0, 0, nullptr},
    {"$IDENT", TK_CTL_IDENT, 0, 0, nullptr},
    {"$MODEL", TK_CTL_MODEL, 0, 0, nullptr},
    {"$OBJECT", TK_CTL_OBJECT, 0, 0, nullptr},
    {"$OPTIMIZE", TK_CTL_OPTIMIZE, 0, 0, nullptr},
    {"$WARNING", TK_CTL_WARNING, 0, 0, nullptr},
    {"$LIST", TK_CTL_LIST, 0, 0, nullptr},
    {"$PAGE", TK_CTL_PAGE, 0, 0, nullptr},
    {"$PRCTL", TK_CTL_PRCTL, 0, 0, nullptr},
    {"$TITLE", TK_CTL_TITLE, 0, 0, nullptr},
    {"$STITLE", TK_CTL_STITLE, 0, 0, nullptr},
    {"GLOBAL", TK_GLOBAL, 0, 0, nullptr},
    {"LOCAL", TK_LOCAL, 0, 0, nullptr},
    {"EXTERN", TK_EXTERN, 0, 0, nullptr},
    {"MSG", TK_MSG, 0, 0, nullptr},
    {"FAIL", TK_FAIL, 0, 0, nullptr},
    {"WARN", TK_WARN, 0, 0, nullptr},
    {"RADIX", TK_RADIX, 0, 0, nullptr},
    {"COMMENT", TK_COMMENT, 0, 0, nullptr},
    {"END", TK_END, 0, 0, nullptr},
    {"ALIGN", TK_ALIGN, 0, 0, nullptr},
    {"SECT", TK_SECT, 0, 0, nullptr},
    {"DEFSECT", TK_DEFSECT, 0, 0, nullptr},
    {"AT", TK_AT, 0, 0, nullptr},
    {"EQU", TK_EQU, 0, 0, nullptr},
    {"SET", TK_SET, 0, 0, nullptr},
    {"DW", TK_DW, 0, 0, nullptr},
    {"DB", TK_DB, 0, 0, nullptr},
    {"DS", TK_DS, 0, 0, nullptr},
    {"ASCII", TK_DB, 0, 0, nullptr},
    {"ASCIZ", TK_ASCIZ, 0, 0, nullptr},
    {"SYMB", TK_SYMB, 0, 0, nullptr},
    {"CALLS", TK_CALLS, 0, 0, nullptr},
    {"NAME", TK_NAME, 0, 0, nullptr},
    {"DEFINE", TK_DEFINE, 0, 0, nullptr},
    {"UNDEF", TK_UNDEF, 0, 0, nullptr},
    {"INCLUDE", TK_INCLUDE, 0, 0, nullptr},
    {"MACRO", TK_MACRO, 0, 0, nullptr},
    {"PMACRO", TK_PMACRO, 0, 0, nullptr},
    {"ENDM", TK_ENDM, 0, 0, nullptr},
    {"EXITM", TK_EXITM, 0, 0, nullptr},
    {"DUP", TK_DUP, 0, 0, nullptr},
    {"DUPA", TK_DUPA, 0, 0, nullptr},
    {"DUPC", TK_DUPC, 0, 0, nullptr},
    {"DUPF", TK_DUPF, 0, 0, nullptr},
    {"IF", TK_IF, 0, 0, nullptr},
    {"ELIF", TK_ELIF, 0, 0, nullptr},
    {"ELSE", TK_ELSE, 0, 0, nullptr},
    {"ENDIF", TK_ENDIF, 0, 0, nullptr},
    {"@ABS", TK_FUNCTION, KW_FUNCTION, EXPR_FN_ABS, nullptr},
    {"@ACS", TK_FUNCTION, KW_FUNCTION, EXPR_FN_ACS, nullptr},
    {"@ASN", TK_FUNCTION, KW_FUNCTION, EXPR_FN_ASN, nullptr},
    {"@AT2", TK_FUNCTION, KW_FUNCTION, EXPR_FN_AT2, nullptr},
    {"@ATN", TK_FUNCTION, KW_FUNCTION, EXPR_FN_ATN, nullptr},
    {"@CEL", TK_FUNCTION, KW_FUNCTION, EXPR_FN_CEL, nullptr},
    {"@COH", TK_FUNCTION, KW_FUNCTION, EXPR_FN_COH, nullptr},
    {"@COS", TK_FUNCTION, KW_FUNCTION, EXPR_FN_COS, nullptr},
    {"@FLR", TK_FUNCTION, KW_FUNCTION, EXPR_FN_FLR, nullptr},
    {"@L10", TK_FUNCTION, KW_FUNCTION, EXPR_FN_L10, nullptr},
    {"@LOG", TK_FUNCTION, KW_FUNCTION, EXPR_FN_LOG, nullptr},
    {"@MAX", TK_FUNCTION, KW_FUNCTION, EXPR_FN_MAX, nullptr},
    {"@MIN", TK_FUNCTION, KW_FUNCTION, EXPR_FN_MIN, nullptr},
    {"@POW", TK_FUNCTION, KW_FUNCTION, EXPR_FN_POW, nullptr},
    {"@RND", TK_FUNCTION, KW_FUNCTION, EXPR_FN_RND, nullptr},
    {"@SGN", TK_FUNCTION, KW_FUNCTION, EXPR_FN_SGN, nullptr},
    {"@SIN", TK_FUNCTION, KW_FUNCTION, EXPR_FN_SIN, nullptr},
    {"@SNH", TK_FUNCTION, KW_FUNCTION, EXPR_FN_SNH, nullptr},
    {"@SQT", TK_FUNCTION, KW_FUNCTION, EXPR_FN_SQT, nullptr},
    {"@TAN", TK_FUNCTION, KW_FUNCTION, EXPR_FN_TAN, nullptr},
    {"@TNH", TK_FUNCTION, KW_FUNCTION, EXPR_FN_TNH, nullptr},
    {"@XPN", TK_FUNCTION, KW_FUNCTION, EXPR_FN_XPN, nullptr},
    {"@CVF", TK_FUNCTION, KW_FUNCTION, EXPR_FN_CVF, nullptr},
    {"@CVI", TK_FUNCTION, KW_FUNCTION, EXPR_FN_CVI, nullptr},
    {"@CVS", TK_FUNCTION, KW_FUNCTION, EXPR_FN_CVS, nullptr},
    {"@FLD", TK_FUNCTION, KW_FUNCTION, EXPR_FN_FLD, nullptr},
    {"@FRC", TK_FUNCTION, KW_FUNCTION, EXPR_FN_FRC, nullptr},
    {"@LFR", TK_FUNCTION, KW_FUNCTION, EXPR_FN_LFR, nullptr},
    {"@LNG", TK_FUNCTION, KW_FUNCTION, EXPR_FN_LNG, nullptr},
    {"@RVB", TK_FUNCTION, KW_FUNCTION, EXPR_FN_RVB, nullptr},
    {"@LEN", TK_FUNCTION, KW_FUNCTION, EXPR_FN_LEN, nullptr},
    {"@POS", TK_FUNCTION, KW_FUNCTION, EXPR_FN_POS, nullptr},
    {"@SCP", TK_FUNCTION, KW_FUNCTION, EXPR_FN_SCP, nullptr},
    {"@SUB", TK_FUNCTION, KW_FUNCTION, EXPR_FN_SUB, nullptr},
    {"@CAT", TK_FUNCTION, KW_FUNCTION, EXPR_FN_CAT, nullptr},
    {"@ARG", TK_FUNCTION, KW_FUNCTION, EXPR_FN_ARG, nullptr},
    {"@CNT", TK_FUNCTION, KW_FUNCTION, EXPR_FN_CNT, nullptr},
    {"@MAC", TK_FUNCTION, KW_FUNCTION, EXPR_FN_MAC, nullptr},
    {"@MXP", TK_FUNCTION, KW_FUNCTION, EXPR_FN_MXP, nullptr},
    {"@DEF", TK_FUNCTION, KW_FUNCTION, EXPR_FN_DEF, nullptr},
    {"@LST", TK_FUNCTION, KW_FUNCTION, EXPR_FN_LST, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};
static_assert(sizeof kw_directive_table / sizeof kw_directive_table[0] == 92,
              "91 rows and the end row");
