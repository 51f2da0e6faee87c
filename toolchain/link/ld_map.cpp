// The link map.
#include "ld_map.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "i3e_call_graph.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "ld_callgraph.h"
#include "ld_names.h"
#include "ld_sect.h"
#include "ld_settings.h"
#include "ld_store.h"
#include "ld_symbols.h"
#include "ld_var.h"
#include "qvr_startup.h"

namespace {

// Streams that already carry the banner, known by their address. ld_map_reset has to empty the
// list, because a later run may get a new stream at the same address.
std::vector<FILE *> g_bannered;

// Section bases of the map by section index.
std::vector<EXPR_N *> &bases() {
  static auto *b = new std::vector<EXPR_N *>();
  return *b;
}

bool is_letter(const EXPR_N *node, int letter) {
  // A variable's kind is 0xC0 plus the letter's place in the alphabet: L is 0x4C, its low five
  // bits are 12, so the kind is 0xCC.
  return node && node->kind == static_cast<uint16_t>(0xC0 + (letter & 31));
}

// The map base of a section: its R value, an L variable, or 0; nullptr when
// its R exists without a value.
EXPR_N *section_base(uint16_t g) {
  auto &b = bases();
  if (b.size() <= g) b.resize(g + 1u, nullptr);
  // Worked out once and then kept: ld_write_map moves the stored base on from module to module.
  // The table owns the node, so a caller that wants to change it must copy it.
  if (!b[g]) {
    MUFOM *r = i3e_var_find('R', g);
    if (r && ld_var(r)->value)
      b[g] = i3e_expr_copy(ld_var(r)->value);
    else if (r)
      return nullptr;
    else if (i3e_var_find('L', g))
      b[g] = i3e_variable_node('L', g);
    else
      b[g] = i3e_number_node(0);
  }
  return b[g];
}

// Replaces the first L variable by 0 and gives its section index (0 when none).
uint32_t strip_section_base(EXPR_N *node) {
  if (!node) return 0;
  if (is_letter(node, 'L')) {
    // The index is read and the record released first, because i3e_num_set turns the node itself
    // into a number.
    uint32_t index = node->var.index;
    if (node->var.rec) i3e_mufom_release(node->var.rec);
    i3e_num_set(node, 0);
    return index;
  }
  if (i3e_kind_is_operator(node->kind)) {
    // Searches the left operand before the right and changes the tree in place: L5 + 0x10 becomes
    // 0 + 0x10 and gives 5. For the two excluded kinds only the first operand is followed.
    uint32_t found = strip_section_base(node->op.first);
    if (!found && node->kind != EXPR_DUP && node->kind != EXPR_EXCH_P)
      found = strip_section_base(node->op.second);
    return found;
  }
  return 0;
}

struct MapSymbol {
  uint32_t value;
  std::string name;
  uint16_t section;
  char kind;
};

using SymbolKey = std::tuple<uint16_t, std::string>;

// The map item of a record, false when the record is not listed.
bool make_symbol(MUFOM *record, char letter, MapSymbol *symbol) {
  LinkVar *var = ld_var(record);
  // A record without a value or a name has nothing to show and is left out, whatever its letter.
  if (!var->value || !record->name) return false;
  *symbol = MapSymbol{0xFFFFFFFFu, ld_displayed_name(record->name), 0, 0};
  // Works on a copy, as evaluating and stripping rewrite the tree while the record's value is
  // still needed.
  EXPR_N *value = i3e_expr_copy(var->value);
  i3e_evaluate(value, ld_var_expr, i3e_store());
  bool listed = true;
  if (letter == 'X') {
    // An external is listed only when it carries the default or the rescan flag; its section is
    // the low byte of its attribute value.
    listed = (record->flags & (LD_EXTERNAL_DEFAULT | LD_EXTERNAL_RESCAN)) != 0;
    symbol->kind = 'W';
    symbol->section = static_cast<uint16_t>(record->attr_value & 0xFF);
  } else {
    // The section is the index of the L variable left after the first evaluation. With that
    // replaced by 0, the second evaluation gives the offset: L3 + 0x20 is listed in section 3 with
    // the value 0x20.
    symbol->section = static_cast<uint16_t>(strip_section_base(value));
    i3e_evaluate(value, ld_var_expr, i3e_store());
    if (letter == 'I')
      symbol->kind = (record->flags & 0x100) ? 'G' : 'E';
    else
      listed = record->flags == 3 || record->flags == 0x10, symbol->kind = 'L';
  }
  uint32_t n = 0;
  // A value that does not come down to a number keeps the 0xFFFFFFFF set above.
  if (ld_number_value(value, &n)) symbol->value = n;
  i3e_expr_free(value);
  return listed;
}

// Chooses what collect does: when set, symbols are gathered here; when null, those of
// g_unsorted_section are printed at once. The walk passes its callback nothing but the record and
// its index, hence the globals.
std::map<SymbolKey, MapSymbol> *g_collect = nullptr;
FILE *g_unsorted_out = nullptr;
uint16_t g_unsorted_section = 0;

void print_symbol(FILE *out, const MapSymbol &symbol) {
  char line[600];
  std::snprintf(line, sizeof line, "0x%08lx %c %.501s", static_cast<unsigned long>(symbol.value),
                symbol.kind, symbol.name.c_str());
  ld_map_line(line, out);
}

void collect(MUFOM *r, char letter) {
  MapSymbol symbol;
  if (!make_symbol(r, letter, &symbol)) return;
  if (g_collect)
    g_collect->emplace(SymbolKey{symbol.section, symbol.name}, symbol);
  else if (symbol.section == g_unsorted_section)
    print_symbol(g_unsorted_out, symbol);
}
void collect_i(MUFOM *r, uint32_t) { collect(r, 'I'); }
void collect_x(MUFOM *r, uint32_t) { collect(r, 'X'); }
void collect_n(MUFOM *r, uint32_t) { collect(r, 'N'); }

void collect_all() {
  ld_mod_vars_walk('I', collect_i);
  ld_mod_vars_walk('X', collect_x);
  ld_mod_vars_walk('N', collect_n);
}

void section_header(FILE *out, uint16_t g, SECTION_REC *section) {
  std::string name = section->name ? section->name : "";
  // With this attribute the part from the first '@' on is not shown: buf@f is listed as buf.
  if ((section->attr1 & I3E_SA1_J) && name.find('@') != std::string::npos)
    name.resize(name.find('@'));
  ld_map_line("", out);
  EXPR_N *base = section_base(g);
  char line[600];
  if (!base) {
    std::snprintf(line, sizeof line, "Section:%.501s ( Start = 0x0 )", name.c_str());
    ld_map_line(line, out);
    return;
  }
  EXPR_N *start = i3e_expr_copy(base);
  strip_section_base(start);
  i3e_evaluate(start, ld_var_expr, i3e_store());
  std::string digits;
  char hex[8];
  if (start->kind == EXPR_SMALL) {
    std::snprintf(hex, sizeof hex, "%x", start->num[7]);
    digits = hex;
  } else if (start->kind >= EXPR_NUM1 && start->kind <= EXPR_NUM8) {
    // The number stands right-aligned in eight bytes, high byte first, and the kind tells how many
    // are used. Leading zero bytes are dropped except the last byte: 00 2C prints 2c, 01 00 prints
    // 0100.
    int length = start->kind - EXPR_EMPTY;
    int first = 8 - length;
    while (first < 7 && start->num[first] == 0) ++first;
    for (int i = first; i < 8; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", start->num[i]);
      digits += hex;
    }
  } else {
    digits = "??";
  }
  i3e_expr_free(start);
  std::snprintf(line, sizeof line, "Section:%.501s ( Start = 0x%s )", name.c_str(), digits.c_str());
  ld_map_line(line, out);
}

}  // namespace

// The first line for a stream is preceded by the banner, so callers need no opening step. The
// banner's own line ends are cut, as one is added here.
int ld_map_line(const char *text, FILE *stream) {
  bool seen = false;
  for (FILE *f : g_bannered) seen |= f == stream;
  if (!seen) {
    g_bannered.push_back(stream);
    std::string banner = qvr_banner();
    while (!banner.empty() && banner.back() == '\n') banner.pop_back();
    std::fprintf(stream, "%s\n", banner.c_str());
  }
  return std::fprintf(stream, "%s\n", text);
}

void ld_write_map() {
  LinkSettings &s = ld_settings();
  FILE *out = s.map;
  if (!out || !s.current) return;
  std::map<SymbolKey, MapSymbol> symbols;
  bool sorted = true;
  try {
    g_collect = &symbols;
    collect_all();
  } catch (const std::bad_alloc &) {
    // No memory to sort: the module's symbols are listed in store order.
    symbols.clear();
    // A partly filled table would hide symbols, so it is dropped and each section below walks the
    // whole store again.
    sorted = false;
  }
  // Needed on both paths: the pointer must not outlive the local table, and the unsorted listing
  // prints only while it is null.
  g_collect = nullptr;
  ld_map_line("", out);
  ld_map_line("", out);
  char line[700];
  std::snprintf(line, sizeof line, "Object: %.*s", 128, ld_basename(s.current->display_name));
  ld_map_line(sorted ? line : (std::string(line) + "    (Not sorted, no memory left)").c_str(),
              out);
  // The underline is as long as the object line without the remark about sorting.
  ld_map_line(std::string(std::strlen(line), '=').c_str(), out);
  for (uint32_t i = 0; i < ld_section_map_size(); ++i) {
    uint16_t g = ld_section_map(i);
    if (!g) continue;
    SECTION_REC *section = i3e_section_at(g);
    // Pooled sections are left to ld_map_pools, which lists them once for the whole link.
    if (!section || (section->attr3 & LD_SECTION_POOLED)) continue;
    section_header(out, g, section);
    if (sorted) {
      // Keys order by section and then by name, and the empty name sorts first, so this finds the
      // section's first symbol; the loop stops at the next section.
      for (auto it = symbols.lower_bound(SymbolKey{g, ""});
           it != symbols.end() && std::get<0>(it->first) == g; ++it)
        print_symbol(out, it->second);
    } else {
      g_unsorted_out = out;
      g_unsorted_section = g;
      collect_all();
    }
    ld_map_line("", out);
    // Such a section goes on in the next module, so its base is moved past this module's part.
    // With base 0x100, size 10 and alignment 4 the next part starts at 0x100 + 12.
    if (section->attr2 & I3E_SA2_C) {
      MUFOM *size = ld_mod_var_find('S', g);
      uint32_t n = 0;
      EXPR_N *base = section_base(g);
      if (size && base && ld_number_value(ld_var(size)->value, &n)) {
        EXPR_N *sum = i3e_node_alloc();
        sum->kind = EXPR_ADD;
        // The old base becomes an operand of the sum and is not copied; the table then owns it
        // through the new node.
        sum->op.first = base;
        sum->op.second = i3e_number_node(ld_align_up(n, section->alignment));
        bases()[g] = sum;
      }
    }
  }
}

namespace {

struct PoolOffset {
  std::string pool;
  uint32_t offset;
  uint32_t size;
};

const char *after_last_at(const char *name) {
  // A member's name joins pool and function by '@'. This takes what follows the last one and
  // before_first_at what precedes the first: zp@f gives f and zp.
  const char *at = std::strrchr(name, '@');
  return at ? at + 1 : name;
}

std::string before_first_at(const char *name) {
  const char *at = std::strchr(name, '@');
  return at ? std::string(name, static_cast<size_t>(at - name)) : std::string(name);
}

bool is_pool_member(const SECTION_REC *s) {
  // Sections with these flags but no '@' in the name are no members; ld_map_pools lists them as
  // pools.
  return s && s->name && (s->attr3 & LD_SECTION_POOLED) && (s->attr2 & I3E_SA2_O) &&
         !(s->attr2 & I3E_SA2_Q) && std::strchr(s->name, '@');
}

uint32_t member_offset(uint16_t g) {
  MUFOM *l = i3e_var_find('L', g);
  const EXPR_N *value = l ? ld_var(l)->value : nullptr;
  uint32_t n = 0;
  // The offset is the right operand of a sum in the section's L value. A value of another form
  // counts as offset 0.
  if (value && value->kind == EXPR_ADD && ld_number_value(value->op.second, &n)) return n;
  return 0;
}

uint32_t size_of(uint16_t g) {
  MUFOM *s = i3e_var_find('S', g);
  uint32_t n = 0;
  if (s) ld_number_value(ld_var(s)->value, &n);
  return n;
}

void visit_functions(EXPR_N *node, std::set<MUFOM *> &seen, std::vector<MUFOM *> &order,
                     int depth = 0) {
  // The limit on the depth keeps a very long chain of calls from using up the stack.
  if (!node || depth > 100000) return;
  if (node->kind == I3E_CG_CALL) {
    visit_functions(node->op.first, seen, order, depth + 1);
    visit_functions(i3e_cg_callee(node), seen, order, depth + 1);
    return;
  }
  MUFOM *record = ld_node_record(node);
  // Entering a record once ends the recursion in call cycles and lists a function reached by
  // several ways only at its first visit.
  if (!record || !seen.insert(record).second) return;
  if (is_letter(node, 'N'))
    order.push_back(record);
  else if (is_letter(node, 'O'))
    visit_functions(ld_var(record)->value, seen, order, depth + 1);
}

}  // namespace

void ld_map_pools() {
  FILE *out = ld_settings().map;
  if (!out) return;
  struct Pool {
    std::string name;
    uint32_t size;
  };
  std::vector<Pool> pools;
  size_t pool_width = 0, member_width = 0;
  for (int g = 1; g < i3e_section_count(); ++g) {
    SECTION_REC *s = i3e_section_at(g);
    if (!s || !(s->attr2 & I3E_SA2_O) || (s->attr2 & I3E_SA2_Q)) continue;
    if (is_pool_member(s)) {
      member_width = std::max(member_width, std::strlen(after_last_at(s->name)));
      continue;
    }
    std::string name = s->name ? s->name : "";
    if ((s->attr1 & I3E_SA1_J) && name.find('@') != std::string::npos) name.resize(name.find('@'));
    pool_width = std::max(pool_width, name.size());
    // Inserting at the sorted place keeps the pools in name order, and the numbers printed below
    // follow that order.
    auto at = pools.begin();
    while (at != pools.end() && at->name < name) ++at;
    pools.insert(at, Pool{name, size_of(static_cast<uint16_t>(g))});
  }
  if (pools.empty()) return;
  ld_map_line("", out);
  ld_map_line("Pool offsets", out);
  ld_map_line("============", out);
  ld_map_line("", out);
  char line[1024];
  for (size_t i = 0; i < pools.size(); ++i) {
    std::string head = "Pool #" + std::to_string(i + 1) + ": " + pools[i].name;
    if (head.size() < pool_width + 10) head.resize(pool_width + 10, ' ');
    std::snprintf(line, sizeof line, " (Total of %3ld bytes)", static_cast<long>(pools[i].size));
    ld_map_line((head + line).c_str(), out);
  }
  // Items by name, each with its offsets in the pools.
  std::map<std::string, std::vector<PoolOffset>> items;
  std::set<uint16_t> reported;
  MUFOM_STORE *store = i3e_store();
  for (uint32_t page = 0; page < I3E_STORE_PAGES; ++page) {
    MUFOM **slots = store->page['O' & 31][page];
    if (!slots) continue;
    for (uint32_t k = 0; k < I3E_STORE_SLOTS; ++k) {
      MUFOM *o = slots[k];
      // The walk starts only from graphs that are not marked as called; the called ones are
      // reached through their callers.
      if (!o || (o->flags & LD_CG_CALLED)) continue;
      std::set<MUFOM *> seen;
      std::vector<MUFOM *> functions;
      visit_functions(ld_var(o)->value, seen, functions);
      for (MUFOM *n : functions) {
        if (!n->name) continue;
        std::string name = n->name[0] == '@' ? n->name + 1 : n->name;
        auto &offsets = items[name];
        for (int g = 1; g < i3e_section_count(); ++g) {
          SECTION_REC *s = i3e_section_at(g);
          // A function can be reached from several starts, but its section is entered only once.
          if (!is_pool_member(s) || reported.count(static_cast<uint16_t>(g))) continue;
          const char *at = std::strrchr(s->name, '@');
          // The text compared begins with the '@' itself, so only a function whose stored name
          // starts with '@' matches: zp@f belongs to @f.
          if (std::strcmp(at, n->name) != 0) continue;
          offsets.push_back({before_first_at(s->name), member_offset(static_cast<uint16_t>(g)),
                             size_of(static_cast<uint16_t>(g))});
          reported.insert(static_cast<uint16_t>(g));
        }
      }
    }
  }
  // Members that the call graph did not lead to are added here, so that none is missing from the
  // lists.
  for (int g = i3e_section_count() - 1; g >= 1; --g) {
    SECTION_REC *s = i3e_section_at(g);
    if (!is_pool_member(s) || reported.count(static_cast<uint16_t>(g))) continue;
    items[after_last_at(s->name)].push_back({before_first_at(s->name),
                                             member_offset(static_cast<uint16_t>(g)),
                                             size_of(static_cast<uint16_t>(g))});
  }
  // Rounded up to a multiple of 8 so that the tabs behind the names line up: a longest name of 9
  // gives 16.
  int w = static_cast<int>((member_width + 7) / 8 * 8);
  for (const Pool &pool : pools) {
    struct Row {
      std::string name;
      uint32_t offset, size;
    };
    std::vector<Row> rows;
    for (const auto &[name, offsets] : items)
      for (const PoolOffset &po : offsets)
        if (po.pool == pool.name) rows.push_back({name, po.offset, po.size});
    // Rows of equal offset and size stay in name order, because the items come sorted by name and
    // the sort is stable.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
      return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
    });
    ld_map_line("", out);
    std::snprintf(line, sizeof line, "%*c\tPool: %s ", w, ' ', pool.name.c_str());
    ld_map_line(line, out);
    std::snprintf(line, sizeof line, "%*c\toff\tsiz", w, ' ');
    ld_map_line(line, out);
    uint32_t largest_end = 0;
    bool first = true;
    for (const Row &row : rows) {
      std::snprintf(line, sizeof line, "%*.*s()\t%ld\t%ld%s", w, w, row.name.c_str(),
                    static_cast<long>(row.offset), static_cast<long>(row.size),
                    !first && row.offset < largest_end ? "\toverlap" : "");
      ld_map_line(line, out);
      largest_end = std::max(largest_end, row.offset + row.size);
      first = false;
    }
  }
}

void ld_map_reset() {
  g_bannered.clear();
  bases().clear();
  g_collect = nullptr;
  g_unsorted_out = nullptr;
  g_unsorted_section = 0;
}
