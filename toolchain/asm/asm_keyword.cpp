// Keyword tables: two hash tables over registered copies of keyword rows, and
// the assembler's directive table.
#include "asm_keyword.h"

#include "asm_scan.h"

#include <cstring>
#include <new>
#include <vector>

#include "htab.h"
#include "mmi.h"

// The rows of a by_name table in buckets by the full name hash, each bucket
// newest first like the table's, so that a search finds the row htab_find
// would find, without the table's generic list walk.
struct KeywordIndex {
  static constexpr uint32_t kBuckets = 1024;
  std::vector<const KeywordEntry *> buckets[kBuckets];
};

namespace {

std::vector<const KeywordEntry *> &index_bucket(KeywordTables *kt, const char *name) {
  return kt->index->buckets[kw_name_hash(name) % KeywordIndex::kBuckets];
}

// Records a row just inserted into by_name.
void index_add(KeywordTables *kt, const KeywordEntry *row) {
  auto &b = index_bucket(kt, row->name);
  b.insert(b.begin(), row);
}

// Forgets a row that leaves by_name (called while it still has its name).
void index_remove(KeywordTables *kt, const KeywordEntry *row) {
  auto &b = index_bucket(kt, row->name);
  for (auto it = b.begin(); it != b.end(); ++it)
    if (*it == row) {
      b.erase(it);
      return;
    }
}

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

// Key of the code table.
struct CodeKey {
  int token;
  int kind;
  intptr_t code;
};

uint32_t hash_name(const void *key) { return kw_name_hash(static_cast<const char *>(key)); }

const void *key_name(const void *item) { return static_cast<const KeywordEntry *>(item)->name; }

int compare_name_exact(const void *key, const void *item) {
  return std::strcmp(static_cast<const char *>(key),
                     static_cast<const KeywordEntry *>(item)->name) == 0;
}

int compare_name_nocase(const void *key, const void *item) {
  return ascii_casecmp(static_cast<const char *>(key),
                       static_cast<const KeywordEntry *>(item)->name) == 0;
}

uint32_t hash_code(const void *key) {
  const CodeKey *k = static_cast<const CodeKey *>(key);
  return (static_cast<uint32_t>(k->token) << 4) ^ (static_cast<uint32_t>(k->kind) << 3) ^
         static_cast<uint32_t>(k->code);
}

// The code table hashes rows through a key built on the fly; items are rows,
// so the key function hands out a per-call copy of the row's triple.
CodeKey g_item_key;
const void *key_code(const void *item) {
  const KeywordEntry *row = static_cast<const KeywordEntry *>(item);
  g_item_key = CodeKey{row->token, row->kind, row->code};
  return &g_item_key;
}

int compare_code(const void *key, const void *item) {
  const CodeKey *k = static_cast<const CodeKey *>(key);
  const KeywordEntry *row = static_cast<const KeywordEntry *>(item);
  if (k->token != row->token) return 0;
  return row->kind == KW_DIRECTIVE || (row->kind == k->kind && row->code == k->code);
}

KeywordEntry *find_row(const KeywordTables *kt, const char *name) {
  if (!kt || !name) return nullptr;
  return static_cast<KeywordEntry *>(htab_find(kt->by_name, name));
}

void free_row(KeywordEntry *row) { mmi_free(row, sizeof(KeywordEntry)); }

// Collects rows for destruction (a walk must not change the table).
struct RowList {
  KeywordEntry **rows;
  uint32_t n;
};
RowList *g_collect;
int collect_row(void *item) {
  g_collect->rows[g_collect->n++] = static_cast<KeywordEntry *>(item);
  return 1;
}

}  // namespace

uint32_t kw_name_hash(const char *name) {
  uint32_t h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
    h = h * 4u + ascii_upper(*p);
  return h;
}

KeywordTables *kw_tables_create(int case_sensitive) {
  auto *kt = static_cast<KeywordTables *>(mmi_calloc(sizeof(KeywordTables)));
  if (!kt) return nullptr;

  kt->case_sensitive = case_sensitive;
  kt->by_name = htab_new(KW_BUCKETS, hash_name,
                         case_sensitive ? compare_name_exact : compare_name_nocase, key_name);
  kt->by_code = htab_new(KW_BUCKETS, hash_code, compare_code, key_code);
  kt->index = new (std::nothrow) KeywordIndex();
  if (!kt->by_name || !kt->by_code || !kt->index) {
    htab_free(kt->by_name);
    htab_free(kt->by_code);
    delete kt->index;
    mmi_free(kt, sizeof(KeywordTables));
    return nullptr;
  }
  return kt;
}

void kw_tables_destroy(KeywordTables *kt) {
  if (!kt) return;
  uint32_t n = htab_count(kt->by_name);
  if (n > 0) {
    RowList list{new KeywordEntry *[n], 0};
    g_collect = &list;
    htab_walk(kt->by_name, collect_row);
    g_collect = nullptr;
    for (uint32_t i = 0; i < list.n; ++i) free_row(list.rows[i]);
    delete[] list.rows;
  }
  htab_free(kt->by_name);
  htab_free(kt->by_code);
  delete kt->index;
  mmi_free(kt, sizeof(KeywordTables));
}

void kw_add(KeywordTables *kt, const KeywordEntry *row) {
  if (!kt || !row || !row->name) return;
  auto *copy = static_cast<KeywordEntry *>(mmi_alloc(sizeof(KeywordEntry)));
  if (!copy) return;
  *copy = *row;
  if (htab_insert(kt->by_name, copy) != 0) {
    free_row(copy);
    return;
  }
  if (htab_insert(kt->by_code, copy) != 0) {
    htab_remove(kt->by_name, copy);
    free_row(copy);
    return;
  }
  index_add(kt, copy);
}

void kw_register(KeywordTables *kt, const KeywordEntry *rows) {
  if (!kt || !rows) return;
  for (const KeywordEntry *r = rows; r->name; ++r) kw_add(kt, r);
}

void kw_remove(KeywordTables *kt, const char *name) {
  KeywordEntry *row = find_row(kt, name);
  if (!row) return;
  index_remove(kt, row);
  htab_remove(kt->by_name, row);
  htab_remove(kt->by_code, row);
  free_row(row);
}

void kw_remove_list(KeywordTables *kt, const char *const *names) {
  if (!kt || !names) return;
  for (; *names; ++names) kw_remove(kt, *names);
}

const KeywordEntry *kw_find(const KeywordTables *kt, const char *name) {
  if (!kt || !name) return nullptr;
  // Names equal under either comparison have equal hashes, hence one bucket.
  const auto &b = kt->index->buckets[kw_name_hash(name) % KeywordIndex::kBuckets];
  if (kt->case_sensitive) {
    for (const KeywordEntry *row : b)
      if (std::strcmp(name, row->name) == 0) return row;
  } else {
    for (const KeywordEntry *row : b)
      if (ascii_casecmp(name, row->name) == 0) return row;
  }
  return nullptr;
}

const KeywordEntry *kw_find_code(const KeywordTables *kt, int token, int kind, intptr_t code) {
  if (!kt) return nullptr;
  CodeKey key{token, kind, code};
  return static_cast<const KeywordEntry *>(htab_find(kt->by_code, &key));
}

void kw_rename(KeywordTables *kt, const char *old_name, const char *new_name) {
  if (!new_name) return;
  KeywordEntry *row = find_row(kt, old_name);
  if (!row) return;
  index_remove(kt, row);
  htab_remove(kt->by_name, row);
  row->name = new_name;
  if (htab_insert(kt->by_name, row) == 0) index_add(kt, row);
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
    {"@ABS", TK_FUNCTION, 1, 382, nullptr},
    {"@ACS", TK_FUNCTION, 1, 383, nullptr},
    {"@ASN", TK_FUNCTION, 1, 384, nullptr},
    {"@AT2", TK_FUNCTION, 1, 385, nullptr},
    {"@ATN", TK_FUNCTION, 1, 386, nullptr},
    {"@CEL", TK_FUNCTION, 1, 387, nullptr},
    {"@COH", TK_FUNCTION, 1, 388, nullptr},
    {"@COS", TK_FUNCTION, 1, 389, nullptr},
    {"@FLR", TK_FUNCTION, 1, 390, nullptr},
    {"@L10", TK_FUNCTION, 1, 391, nullptr},
    {"@LOG", TK_FUNCTION, 1, 392, nullptr},
    {"@MAX", TK_FUNCTION, 1, 393, nullptr},
    {"@MIN", TK_FUNCTION, 1, 394, nullptr},
    {"@POW", TK_FUNCTION, 1, 395, nullptr},
    {"@RND", TK_FUNCTION, 1, 396, nullptr},
    {"@SGN", TK_FUNCTION, 1, 397, nullptr},
    {"@SIN", TK_FUNCTION, 1, 398, nullptr},
    {"@SNH", TK_FUNCTION, 1, 399, nullptr},
    {"@SQT", TK_FUNCTION, 1, 400, nullptr},
    {"@TAN", TK_FUNCTION, 1, 401, nullptr},
    {"@TNH", TK_FUNCTION, 1, 402, nullptr},
    {"@XPN", TK_FUNCTION, 1, 403, nullptr},
    {"@CVF", TK_FUNCTION, 1, 404, nullptr},
    {"@CVI", TK_FUNCTION, 1, 405, nullptr},
    {"@CVS", TK_FUNCTION, 1, 406, nullptr},
    {"@FLD", TK_FUNCTION, 1, 407, nullptr},
    {"@FRC", TK_FUNCTION, 1, 408, nullptr},
    {"@LFR", TK_FUNCTION, 1, 409, nullptr},
    {"@LNG", TK_FUNCTION, 1, 410, nullptr},
    {"@RVB", TK_FUNCTION, 1, 411, nullptr},
    {"@LEN", TK_FUNCTION, 1, 412, nullptr},
    {"@POS", TK_FUNCTION, 1, 413, nullptr},
    {"@SCP", TK_FUNCTION, 1, 414, nullptr},
    {"@SUB", TK_FUNCTION, 1, 423, nullptr},
    {"@CAT", TK_FUNCTION, 1, 424, nullptr},
    {"@ARG", TK_FUNCTION, 1, 416, nullptr},
    {"@CNT", TK_FUNCTION, 1, 417, nullptr},
    {"@MAC", TK_FUNCTION, 1, 418, nullptr},
    {"@MXP", TK_FUNCTION, 1, 419, nullptr},
    {"@DEF", TK_FUNCTION, 1, 420, nullptr},
    {"@LST", TK_FUNCTION, 1, 415, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};
static_assert(sizeof kw_directive_table / sizeof kw_directive_table[0] == 92,
              "91 rows and the end row");
