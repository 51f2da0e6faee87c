// Assembler symbols, the text pool and the file-name helpers (see asm_symbol.h).
#include "asm_symbol.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_label.h"
#include "asm_main.h"
#include "asm_section.h"
#include "avl.h"
#include "host.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

constexpr int kLetterW = 'W';
constexpr uint16_t kKindW = EXPR_VAR0 + ('W' & 31);

// Next W index to try.
uint32_t g_next_w = I3E_FIRST_COUNTED_INDEX;

// The text pool: pooled StrBuf copies ordered by their bytes.
AvlNode *g_pool = nullptr;

int pool_compare(const void *key, const void *data) {
  const StrBuf *a = static_cast<const StrBuf *>(key);
  const StrBuf *b = static_cast<const StrBuf *>(data);
  int la = strbuf_length(a), lb = strbuf_length(b);
  int n = la < lb ? la : lb;
  int c = std::memcmp(a->start, b->start, static_cast<size_t>(n));
  if (c != 0) return c;
  return la - lb;
}

void pool_free_one(void *data) { strbuf_free(static_cast<StrBuf *>(data)); }

// Fields that few symbols have, by record: kept out of the record, which every name
// of the source has. A record without an entry has the values sym_init gives.
struct SymbolExtras {
  ValueRange allowed = range_empty();  // addresses the symbol may take
  SymbolRecord *stub_target = nullptr;  // stubs: the symbol stood for
  uint16_t stub_section = 0;            // stubs: index of the section they serve
};
std::unordered_map<const SymbolRecord *, SymbolExtras> g_extras;

// The entry of a record, or null.
const SymbolExtras *extras_of(const SymbolRecord *sym) {
  if (g_extras.empty()) return nullptr;
  auto it = g_extras.find(sym);
  return it != g_extras.end() ? &it->second : nullptr;
}

// The absolute host form of a name (not required to exist).
std::string absolute_name(const char *name) { return host_absolute(host_path(name)); }

}  // namespace

// ---- Creation and release ----

void sym_init(MUFOM *record) {
  SymbolRecord *s = sym_of(record);
  // The whole record starts over but for the library's fields (name, index, kind, refs).
  SymbolRecord fresh{};
  fresh.m = s->m;
  fresh.section_id = -1;
  fresh.location = range_full();
  *s = fresh;
  // A record made again in the place of a released one starts without its extras.
  if (!g_extras.empty()) g_extras.erase(s);
  if (asm_ctx != nullptr) ++asm_ctx->symbols_created;
}

void sym_free_parts(MUFOM *record) {
  SymbolRecord *s = sym_of(record);
  EXPR_N *value = s->value;
  s->value = nullptr;
  i3e_expr_free(value);
}

void sym_release(SymbolRecord *sym) {
  if (sym == nullptr) return;
  sym_free_parts(&sym->m);
  i3e_mufom_release(&sym->m);
}

// ---- Look-up and walking ----

SymbolRecord *sym_lookup(int letter, int32_t index) {
  if (index < 0) return nullptr;
  MUFOM *m = i3e_var_find(letter, static_cast<uint32_t>(index));
  return m != nullptr ? sym_of(m) : nullptr;
}

void sym_walk_letter(int letter, void (*fn)(SymbolRecord *sym, void *arg), void *arg) {
  MUFOM_STORE *store = i3e_store();
  for (uint32_t p = 0; p < I3E_STORE_PAGES; ++p) {
    MUFOM **page = store->page[letter & 31][p];
    if (page == nullptr) continue;
    for (uint32_t i = 0; i < I3E_STORE_SLOTS; ++i) {
      // The page may be read again: the callback may refile records.
      MUFOM *m = store->page[letter & 31][p] != nullptr ? store->page[letter & 31][p][i] : nullptr;
      if (m != nullptr) fn(sym_of(m), arg);
    }
  }
}

void sym_rename(SymbolRecord *sym, const char *name) {
  MUFOM *other = i3e_name_lookup(name);
  if (other != nullptr && other != &sym->m)
    diag_fatal(diag(), nullptr, F_INTERNAL_ERROR_DUPLICATE_MUFOM, name);
  i3e_name_set(&sym->m, name);
}

// ---- W variables ----

int32_t sym_make_w_variable(SymbolRecord *sym) {
  if (sym->m.kind == kKindW) return -1;
  for (uint32_t index = g_next_w; index < I3E_STORE_LIMIT; ++index) {
    if (i3e_var_find(kLetterW, index) != nullptr) continue;
    if (i3e_var_move(kLetterW, index, &sym->m) == 1) {
      g_next_w = index + 1;
      return static_cast<int32_t>(index);
    }
  }
  return -1;
}

// ---- Values ----

namespace {

// The offset k of a label value R<section> + k (R<section> alone: 0); false for any other form.
bool label_value_offset(const EXPR_N *value, int section, int32_t *offset) {
  const EXPR_N *base = value;
  int32_t added = 0;
  if (value != nullptr && value->kind == EXPR_ADD) {
    const EXPR_N *n = value->op.second;
    if (n == nullptr || !i3e_kind_is_value(n->kind)) return false;
    added = static_cast<int32_t>(i3e_num_to_u32(n));
    base = value->op.first;
  }
  if (base == nullptr || base->kind != I3E_KIND_R ||
      base->var.index != static_cast<uint32_t>(section))
    return false;
  *offset = added;
  return true;
}

bool label_value_is(const EXPR_N *value, int section, int32_t offset) {
  int32_t k;
  return label_value_offset(value, section, &k) && k == offset;
}

// True when value is the very tree that label_tree(section, offset) builds (R<section> alone
// for offset 0, else R<section> + offset), node for node: such a tree may be kept.
bool label_tree_is(const EXPR_N *value, int section, int32_t offset) {
  auto untouched = [](const EXPR_N *n) {
    return n->memo_status == 0 && n->memo_flags == 0 && n->memo_pass == 0;
  };
  const EXPR_N *base = value;
  if (offset != 0) {
    if (value == nullptr || value->kind != EXPR_ADD || !untouched(value)) return false;
    const EXPR_N *n = value->op.second;
    EXPR_N number{};
    i3e_num_from_i32(offset, &number);
    if (n == nullptr || n->kind != number.kind || !untouched(n) ||
        std::memcmp(n->num, number.num, sizeof number.num) != 0)
      return false;
    base = value->op.first;
  }
  return base != nullptr && base->kind == I3E_KIND_R && untouched(base) &&
         base->var.index == static_cast<uint32_t>(section) && base->var.width == 0 &&
         base->var.rec == i3e_var_find('R', static_cast<uint32_t>(section));
}

// The value tree of a label at offset in a section: R<section>, plus the offset unless 0.
EXPR_N *label_tree(int section, int32_t offset) {
  i3e_push_variable('R', static_cast<uint32_t>(section));
  if (offset != 0) {
    i3e_push_i32(offset);
    i3e_apply_operator(EXPR_ADD);
  }
  return i3e_pop();
}

struct LabelValueArgument {
  int section;
  bool refresh_only;  // replace stale values only, give none to a label without one
};

void set_label_value(SymbolRecord *sym, void *argp) {
  int section = static_cast<LabelValueArgument *>(argp)->section;
  if (sym->section < 1 || (section != 0 && sym->section != section)) return;
  if (sym->offset == -1) return;
  // A value taken while the label's place was still open (after a DS or ALIGN
  // whose count was defined later) is replaced by the settled address, so that
  // the value and the bytes emitted agree.
  bool settled = sym->location.lo == sym->location.hi && sym->offset == sym->location.lo;
  if (sym->value != nullptr && settled && !label_value_is(sym->value, sym->section, sym->offset)) {
    i3e_expr_free(sym->value);
    sym->value = nullptr;
  }
  if (sym->value != nullptr) {
    // A value R<section> + k gives the section's memory, as evaluating it would find
    // once the section has its record; any other value is evaluated.
    int32_t k;
    if (!sym_is_evaluating(sym) && label_value_offset(sym->value, sym->section, &k) &&
        i3e_var_find('R', sym->section) != nullptr)
      sym_set_memory_from_section(sym, sym->section);
    else
      sym_memory_from_value(sym);
    return;
  }
  if (static_cast<LabelValueArgument *>(argp)->refresh_only) return;
  sym->value = label_tree(sym->section, sym->offset);
  // The memory that the value just made gives, as sym_memory_from_value would find
  // it without evaluating the tree: the section's, once the section has its record.
  if (!sym_is_evaluating(sym) && i3e_var_find('R', sym->section) != nullptr)
    sym_set_memory_from_section(sym, sym->section);
  else
    sym_memory_unknown(sym);
}

}  // namespace

void sym_set_label_values(int section) {
  LabelValueArgument arg{section, false};
  sym_walk_letter('I', set_label_value, &arg);
  sym_walk_letter('N', set_label_value, &arg);
  sym_walk_letter('W', set_label_value, &arg);
  // Labels whose scope is not resolved yet are still X records.
  arg.refresh_only = true;
  sym_walk_letter('X', set_label_value, &arg);
}

void sym_gather_labels(GatheredLabels *g, int count) {
  g->given.assign(count > 0 ? size_t(count) : 0, {});
  g->refreshed.assign(g->given.size(), {});
  auto gather = [](SymbolRecord *sym, void *arg) {
    auto *lists = static_cast<std::vector<std::vector<SymbolRecord *>> *>(arg);
    if (sym->section >= 1 && size_t(sym->section) < lists->size())
      (*lists)[size_t(sym->section)].push_back(sym);
  };
  for (int letter : {'I', 'N', 'W'}) sym_walk_letter(letter, gather, &g->given);
  sym_walk_letter('X', gather, &g->refreshed);
}

void sym_set_gathered_label_values(const GatheredLabels &g, int section) {
  if (section < 1 || size_t(section) >= g.given.size()) return;
  LabelValueArgument arg{section, false};
  for (SymbolRecord *sym : g.given[size_t(section)]) set_label_value(sym, &arg);
  arg.refresh_only = true;
  for (SymbolRecord *sym : g.refreshed[size_t(section)]) set_label_value(sym, &arg);
}

void sym_set_label_value(SymbolRecord *sym, int section) {
  // Relaxation gives a label the value of its place again and again, mostly the same.
  if (label_tree_is(sym->value, section, sym->offset)) return;
  i3e_expr_free(sym->value);
  sym->value = label_tree(section, sym->offset);
}

ValueRange sym_address_range(const SymbolRecord *sym) {
  if (sym == nullptr || sym->section < 1) return range_empty();
  SectionRecord *s = sect_at(sym->section);
  if (s == nullptr) return range_empty();
  ValueRange r = sym->location;
  const ItemWalker *w = s->walker;
  if (w != nullptr && w->stamp != static_cast<uint32_t>(sym->stamp) && !range_is_empty(r)) {
    // Labels ahead of the active walker move with what it changed so far.
    int64_t dlo = static_cast<int64_t>(w->start.lo) - w->old_start.lo;
    int64_t dhi = static_cast<int64_t>(w->start.hi) - w->old_start.hi;
    if (r.hi != INT32_MAX) {
      r.lo = static_cast<int32_t>(static_cast<uint32_t>(r.lo) + static_cast<uint32_t>(dlo));
      r.hi = static_cast<int32_t>(static_cast<uint32_t>(r.hi) + static_cast<uint32_t>(dhi));
    }
  }
  return r;
}

int sym_value_misplaced(const SymbolRecord *sym, int32_t address) {
  int32_t k;
  return sym != nullptr && label_value_offset(sym->value, sym->section, &k) && k != address ? 1 : 0;
}

int sym_is_evaluating(const SymbolRecord *sym) {
  return sym != nullptr && (sym->sflags & SYM_EVALUATING) ? 1 : 0;
}

void sym_set_evaluating(SymbolRecord *sym, int on) {
  if (on)
    sym->sflags |= SYM_EVALUATING;
  else
    sym->sflags &= ~SYM_EVALUATING;
}

int sym_push_def_line(const SymbolRecord *sym, DiagList *list) {
  if (sym == nullptr || list == nullptr || (sym->sflags & SYM_DEFINED) == 0 ||
      sym->value == nullptr)
    return 0;
  diag_push_line(list, sym->def_line);
  return 1;
}

void sym_pop_def_line(const SymbolRecord *sym, DiagList *list) {
  if (sym == nullptr || list == nullptr || (sym->sflags & SYM_DEFINED) == 0 ||
      sym->value == nullptr)
    return;
  diag_pop_line(list);
}

// ---- Memory ----

void sym_set_memory(SymbolRecord *sym, int type, int unit_width) {
  int width = unit_width;
  if (type != 0 && width == 0) width = target_unit_bits();
  sym->m.attr_value = (static_cast<uint32_t>(type) & 0xF) | (static_cast<uint32_t>(width) << 4);
  sym->m.flags &= static_cast<uint16_t>(~SYM_LIB_MEM_UNKNOWN);
}

void sym_set_memory_from_section(SymbolRecord *sym, int section) {
  SECTION_REC *s = section >= 1 ? i3e_section_at(section) : nullptr;
  if (s == nullptr) {
    sym->m.attr_value = 0;
    sym->m.flags &= static_cast<uint16_t>(~SYM_LIB_MEM_UNKNOWN);
    return;
  }
  int width = s->mau_bits != 0 ? s->mau_bits : target_unit_bits();
  sym->m.attr_value = (static_cast<uint32_t>(s->page) & 0xF) | (static_cast<uint32_t>(width) << 4);
  sym->m.flags &= static_cast<uint16_t>(~SYM_LIB_MEM_UNKNOWN);
}

void sym_memory_unknown(SymbolRecord *sym) {
  sym->m.attr_value &= ~0xFu;
  sym->m.flags |= SYM_LIB_MEM_UNKNOWN;
}

void sym_memory_from_value(SymbolRecord *sym) {
  if (sym->value == nullptr || sym_is_evaluating(sym)) {
    sym_memory_unknown(sym);
    return;
  }
  EXPR_N *value = sym->value;
  sym_set_evaluating(sym, 1);
  RangeResult r = *range_eval(value, 0, nullptr);
  sym_set_evaluating(sym, 0);
  if (sym->value != value) {
    // Dropped as a recursive definition while it was evaluated.
    i3e_expr_free(value);
  }
  if (r.kind == RANGE_ADDRESS && r.section >= 1)
    sym_set_memory_from_section(sym, r.section);
  else if (r.kind == RANGE_ADDRESS && r.memory_type >= 1)
    sym_set_memory(sym, r.memory_type, 0);
  else
    sym_memory_unknown(sym);
}

int sym_memory_type(const SymbolRecord *sym) { return static_cast<int>(sym->m.attr_value & 0xF); }

// ---- Alignment ----

uint32_t sym_alignment(const SymbolRecord *sym) {
  if (sym == nullptr) return 0;
  return sym->align_wanted > sym->align_given ? sym->align_wanted : sym->align_given;
}

uint32_t sym_align_wanted(const SymbolRecord *sym) {
  return sym != nullptr ? sym->align_wanted : 0;
}
uint32_t sym_align_given(const SymbolRecord *sym) { return sym != nullptr ? sym->align_given : 0; }

// ---- Fields few symbols have ----

ValueRange sym_allowed(const SymbolRecord *sym) {
  const SymbolExtras *x = extras_of(sym);
  return x != nullptr ? x->allowed : range_empty();
}

void sym_set_allowed(SymbolRecord *sym, ValueRange allowed) { g_extras[sym].allowed = allowed; }

SymbolRecord *sym_stub_of(const SymbolRecord *sym) {
  const SymbolExtras *x = extras_of(sym);
  return x != nullptr ? x->stub_target : nullptr;
}

int sym_stub_section(const SymbolRecord *sym) {
  const SymbolExtras *x = extras_of(sym);
  return x != nullptr ? x->stub_section : 0;
}

void sym_set_stub(SymbolRecord *sym, SymbolRecord *target, int section) {
  SymbolExtras &x = g_extras[sym];
  x.stub_target = target;
  x.stub_section = static_cast<uint16_t>(section);
}

// ---- Stub symbols ----

EXPR_N *sym_stub_target(const char *prefix, int call, EXPR_N *target_expr, int section) {
  SectionRecord *here = sect_at(section);
  SymbolRecord *target_sym = nullptr;
  if (target_expr != nullptr && i3e_kind_is_variable(target_expr->kind) &&
      target_expr->var.rec != nullptr) {
    target_sym = sym_of(target_expr->var.rec);
    bool same_section = target_sym->section == section;
    bool unbound = (target_sym->sflags & SYM_BOUND) == 0;
    bool same_id =
        here != nullptr && target_sym->section_id >= 0 && target_sym->section_id == here->id;
    if (same_section || unbound || same_id) return target_expr;
  }
  std::string name = prefix != nullptr ? prefix : "__lc";
  name += call ? "_cstub_" : "_jstub_";
  std::string what;
  if (target_sym != nullptr && target_sym->m.name != nullptr) {
    what = target_sym->m.name;
  } else {
    StrBuf *text = expr_to_text(target_expr, 0);
    what = text != nullptr ? strbuf_cstr(text) : "";
  }
  for (char &c : what) {
    if (c == ' ')
      c = '_';
    else if (c == '*')
      c = '#';
  }
  name += what;
  name += '*';
  if (here != nullptr && here->rec.name != nullptr) name += here->rec.name;
  SymbolRecord *stub = sym_find(name.c_str());
  if (stub == nullptr) {
    // Referenced as an external: the locator defines the stubs.
    int scope = target() != nullptr ? target()->symbols.default_scope_global : 0;
    stub = sym_reference(name.c_str(), section, scope, 0);
    stub->sflags |= SYM_EXTERN;
  }
  i3e_expr_free(target_expr);
  sym_set_stub(stub, target_sym, section);
  stub->sflags |= SYM_BOUND;
  stub->section_id = -1;
  i3e_push_mufom(&stub->m);
  return i3e_pop();
}

// ---- Text pool ----

const char *text_intern(StrBuf *text) {
  if (text == nullptr) return nullptr;
  StrBuf *found = static_cast<StrBuf *>(avl_find(g_pool, text, pool_compare));
  if (found == nullptr) {
    found = strbuf_dup(text);
    if (found == nullptr) return nullptr;
    g_pool = avl_insert(g_pool, found, pool_compare);
  }
  return strbuf_cstr(found);
}

const char *text_intern_cstr(const char *text) {
  if (text == nullptr) return nullptr;
  StrBuf *b = strbuf_from_cstr(text);
  const char *r = text_intern(b);
  strbuf_free(b);
  return r;
}

void text_pool_free() { g_pool = avl_free_tree(g_pool, pool_free_one); }

// ---- Texts and file names ----

char *str_upper(char *text) {
  if (text == nullptr) return nullptr;
  for (char *p = text; *p != '\0'; ++p)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

int str_casecmp(const char *a, const char *b) {
  for (;; ++a, ++b) {
    int ca = std::toupper(static_cast<unsigned char>(*a));
    int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

void msg_keep_first_error(StrBuf *buffer, const char *message) {
  if (buffer == nullptr || message == nullptr) return;
  if (strbuf_length(buffer) > 0 && buffer->start[0] == 'E') return;
  strbuf_set_cstr(buffer, message);
}

int file_compare(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return 1;
  // One file under two spellings (case, links) counts as equal too.
  if (host_same_file(a, b)) return 0;
  return absolute_name(a) == absolute_name(b) ? 0 : 1;
}

uint32_t pow2_at_least(uint32_t n) {
  uint32_t p = 2;
  while (p < n && p < 0x80000000u) p <<= 1;
  return p;
}

void include_path_add(StrBuf *path, const char *directory) {
  if (path == nullptr || directory == nullptr) return;
  int len = strbuf_length(path);
  if (len > 0 && path->start[len - 1] != ';') strbuf_putc(path, ';');
  strbuf_append_cstr(path, directory);
}

const char *include_path_entry(const StrBuf *path, int n, StrBuf *entry) {
  if (path == nullptr || entry == nullptr || n < 0) return nullptr;
  int len = strbuf_length(path);
  if (len <= 0) return nullptr;
  int start = 0, index = 0;
  for (int i = 0; i <= len; ++i) {
    if (i == len || path->start[i] == ';' || path->start[i] == ',') {
      if (index == n) {
        strbuf_clear(entry);
        strbuf_append_bytes(entry, path->start + start, static_cast<size_t>(i - start));
        return strbuf_cstr(entry);
      }
      ++index;
      start = i + 1;
    }
  }
  return nullptr;
}

const char *file_directory(const char *name, StrBuf *dir) {
  if (dir == nullptr) return nullptr;
  strbuf_clear(dir);
  if (name == nullptr) return strbuf_cstr(dir);
  std::string abs = absolute_name(name);
  size_t cut = abs.find_last_of("\\/");
  if (cut != std::string::npos) strbuf_append_bytes(dir, abs.data(), cut);
  return strbuf_cstr(dir);
}

namespace {

void source_open_failed(const char *name) {
  diag_fatal(diag(), nullptr, F_ERROR_OPENING_FILE, "", name);
}

constexpr const char *kDefaultExts[] = {"asm", "src", nullptr};

}  // namespace

FILE *source_open(StrBuf *name, const char *kind) {
  (void)kind;
  if (name == nullptr) return nullptr;
  const TargetDescription *t = target();
  const char *const *exts =
      t != nullptr && t->names.source_exts != nullptr ? t->names.source_exts : kDefaultExts;
  char found[4096];
  for (const char *const *ext = exts; *ext != nullptr; ++ext) {
    if (file_test(strbuf_cstr(name), *ext, found, sizeof found)) {
      strbuf_set_cstr(name, found);
      return file_open_input(found, source_open_failed);
    }
  }
  return nullptr;
}

void asm_symbol_reset() {
  g_next_w = I3E_FIRST_COUNTED_INDEX;
  g_extras.clear();
  text_pool_free();
}
