// Overlay pools and content-shared pools.
#include "ld_pool.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "i3e_call_graph.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "ld_actions.h"
#include "ld_callgraph.h"
#include "ld_map.h"
#include "ld_msg.h"
#include "ld_sect.h"
#include "ld_settings.h"
#include "ld_store.h"
#include "ld_var.h"
#include "mmi.h"

namespace {

// Key shared by the sections whose name has no '@'. They get no pool section of their own; a
// duplicate is placed on the first section with the same bytes.
constexpr const char *kNoOverlay = " no overlay ";

// One distinct byte content of a pool. SharePool owns it through a unique_ptr, so the pointers
// held by members stay valid while the list grows.
struct ShareContent {
  uint32_t hash;
  std::string bytes;
  uint16_t first_section;
  uint32_t offset;
};

struct ShareMember {
  uint16_t section;
  int state = 0;  // 0 undecided, 1 duplicate, 2 first of its content
  std::string bytes;
  // Counted in MAUs, as the S variable gives it, while bytes is counted in bytes. ld_share_collect
  // converts between the two.
  uint32_t size = 0;
  bool has_size = false;
  ShareContent *content = nullptr;
};

struct SharePool {
  std::string key;
  uint16_t section = 0;
  std::map<uint16_t, ShareMember> members;
  std::vector<std::unique_ptr<ShareContent>> contents;
  uint32_t total = 0;
};

struct PoolState {
  std::map<std::string, SharePool> pools;
  // Members of all pools still in state 0. ld_share_register raises it and decide lowers it.
  int undecided = 0;
  SharePool *selected_pool = nullptr;
  ShareMember *selected = nullptr;
  // Indexed by section number; 0 means the section is in no pool.
  std::vector<uint16_t> pool_of;  // member section -> pool section
};

PoolState &ps() {
  static auto *s = new PoolState;
  return *s;
}

// Cuts the name at its last '@': "X@f" gives "X" and "A@B@f" gives "A@B". A null name counts as
// one without '@'.
std::string share_key(const char *name) {
  const char *at = name ? std::strrchr(name, '@') : nullptr;
  if (!at) return kNoOverlay;
  return std::string(name, static_cast<size_t>(at - name));
}

uint32_t elf_hash(const std::string &bytes) {
  uint32_t h = 0;
  for (char c : bytes) {
    // Bytes are added as signed values, so those from 0x80 up wrap around. A single byte 0x80
    // gives 0xFFFFFF80, and folding the top four bits back in leaves 0x0FFFFF70. The result stays
    // below 2^28.
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    uint32_t top = h & 0xF0000000u;
    if (top) {
      h ^= top >> 24;
      h &= ~top;
    }
  }
  return h;
}

// Settles a member whose bytes are complete. The hash only saves comparisons; equal bytes decide.
// With contents of 4 and then 6 MAUs the offsets are 0 and 4 and the total is 10. A third member
// equal to the first takes offset 0 and leaves the total at 10.
void decide(SharePool &pool, ShareMember &m) {
  uint32_t hash = elf_hash(m.bytes);
  for (auto &content : pool.contents) {
    if (content->hash == hash && content->bytes == m.bytes) {
      m.state = 1;
      m.content = content.get();
      m.bytes.clear();
      --ps().undecided;
      return;
    }
  }
  auto content = std::make_unique<ShareContent>();
  content->hash = hash;
  content->bytes = m.bytes;
  content->first_section = m.section;
  content->offset = pool.total;
  pool.total += m.size;
  m.content = content.get();
  m.state = 2;
  m.bytes.clear();
  pool.contents.push_back(std::move(content));
  --ps().undecided;
}

int bytes_per_mau() {
  int bits = 8, maus = 3, order = 'M';
  ld_address_characteristics(&bits, &maus, &order);
  return (bits + 7) / 8;
}

// L of the pool plus an offset (the offset left out when 0).
EXPR_N *pool_address(uint16_t pool, uint32_t offset) {
  EXPR_N *base = i3e_variable_node('L', pool);
  if (offset == 0) return base;
  EXPR_N *sum = i3e_node_alloc();
  sum->kind = EXPR_ADD;
  sum->op.first = base;
  sum->op.second = i3e_number_node(offset);
  return sum;
}

// The caller gives up value in either case: it goes to the variable, or is freed when there is no
// record for it.
void set_var(int letter, uint16_t section, EXPR_N *value) {
  MUFOM *record = i3e_var_get(letter, section, nullptr, nullptr);
  if (record)
    ld_set_value(value, record);
  else
    i3e_expr_free(value);
}

// Records the membership twice: the flag keeps pool_append_rest from placing the section again,
// and the table answers ld_pool_section_of.
void mark_pooled(uint16_t section, uint16_t pool) {
  SECTION_REC *s = i3e_section_at(section);
  if (s) s->attr3 |= LD_SECTION_POOLED;
  auto &map = ps().pool_of;
  if (map.size() <= section) map.resize(section + 1u, 0);
  map[section] = pool;
}

// Yields 0 when the section has no S variable or its value does not come down to a number.
uint32_t section_size(uint16_t section) {
  MUFOM *s = i3e_var_find('S', section);
  uint32_t n = 0;
  if (s) ld_number_value(ld_var(s)->value, &n);
  return n;
}

// ---- Call-graph marks ----

bool is_letter(const EXPR_N *node, int letter) {
  // Variable kinds are 0xC0 plus the low five bits of the letter, so 'N' is 0xCE and 'O' is 0xCF.
  return node && node->kind == static_cast<uint16_t>(0xC0 + (letter & 31));
}

// Visits the variables of a call tree, the caller's side before the callee. It does not go into
// the value of an O leaf; place and reset_marks do that themselves.
template <typename Fn>
void for_each_leaf(EXPR_N *node, Fn fn, int depth = 0) {
  if (!node || depth > 100000) return;
  if (node->kind == I3E_CG_CALL) {
    for_each_leaf(node->op.first, fn, depth + 1);
    for_each_leaf(i3e_cg_callee(node), fn, depth + 1);
    return;
  }
  if (i3e_kind_is_variable(node->kind)) fn(node);
}

template <typename Fn>
void for_each_o(Fn fn) {
  MUFOM_STORE *store = i3e_store();
  for (uint32_t page = 0; page < I3E_STORE_PAGES; ++page) {
    MUFOM **slots = store->page['O' & 31][page];
    if (!slots) continue;
    for (uint32_t i = 0; i < I3E_STORE_SLOTS; ++i)
      if (slots[i]) fn(slots[i]);
  }
}

// Fills a callback of i3e_cg_emit where ld_mark_call_graphs needs nothing done.
void noop(MUFOM *) {}

// ---- Overlay pool layout ----

struct Layout {
  std::string pool_name;
  uint16_t pool = 0;
  uint32_t largest_end = 0;
  uint32_t largest_alignment = 1;
  // Saves repeated name lookups. The same N record stands for a different section in each pool, so
  // the map belongs to one layout.
  std::map<MUFOM *, int> sections;  // N record -> section index (-1 none)
};

// Lays out a call tree from offset and returns where the callees of this node may start. Callees
// of one caller share that start, as they are not active together. For f of 10 MAUs calling g of 6
// and h of 8, f lies at 0, g and h both at 10, and largest_end becomes 18.
uint32_t place(Layout &lay, EXPR_N *node, uint32_t offset, int depth = 0) {
  if (!node || depth > 100000) return offset;
  if (node->kind == I3E_CG_CALL) {
    uint32_t o = place(lay, node->op.first, offset, depth + 1);
    uint32_t end = place(lay, i3e_cg_callee(node), o, depth + 1);
    if (end > lay.largest_end) lay.largest_end = end;
    // Returning the caller's end rather than the callee's is what lets the next callee overlay
    // this one.
    return o;
  }
  MUFOM *record = ld_node_record(node);
  if (!record) return offset;
  if (is_letter(node, 'N')) {
    // A function reached from several roots may not overlap any of them. It takes no room here,
    // stays unmarked, and pool_append_rest gives it a place of its own.
    if (record->flags & LD_CG_SHARED) return offset;
    bool change = false;
    if (!(record->flags & LD_CG_PLACED)) {
      record->flags |= LD_CG_PLACED;
      record->attr_value = offset;
      change = true;
    } else if (offset > record->attr_value) {
      record->attr_value = offset;
      change = true;
    }
    auto it = lay.sections.find(record);
    if (it == lay.sections.end()) {
      int index = record->name ? i3e_section_index((lay.pool_name + record->name).c_str()) : 0;
      if (index > 0) mark_pooled(static_cast<uint16_t>(index), lay.pool);
      it = lay.sections.emplace(record, index > 0 ? index : -1).first;
    }
    if (it->second < 0) return offset;
    uint16_t g = static_cast<uint16_t>(it->second);
    SECTION_REC *section = i3e_section_at(g);
    uint32_t used = record->attr_value;
    // attr_value keeps the offset before alignment, so later visits compare like with like. With
    // an alignment of 4, offset 10 is used as 12.
    if (section->alignment > 1) used = ld_align_up(used, section->alignment);
    if (section->alignment > lay.largest_alignment) lay.largest_alignment = section->alignment;
    if (change) {
      set_var('R', g, pool_address(lay.pool, used));
      set_var('L', g, pool_address(lay.pool, used));
    }
    return used + section_size(g);
  }
  if (is_letter(node, 'O')) {
    // LD_CG_WALKING marks the trees now being walked and so ends recursion. A tree already placed
    // is walked again only for a higher offset, which moves its functions up too.
    if (record->flags & (LD_CG_SHARED | LD_CG_WALKING)) return offset;
    if ((record->flags & LD_CG_PLACED) && record->attr_value >= offset) return offset;
    record->flags |= LD_CG_WALKING | LD_CG_PLACED;
    record->attr_value = offset;
    uint32_t result = place(lay, ld_var(record)->value, offset, depth + 1);
    record->flags &= static_cast<uint16_t>(~LD_CG_WALKING);
    return result;
  }
  return offset;
}

// Undoes the marks of place, so that the next root, or the next pool, starts afresh. LD_CG_SHARED
// on N records must survive, since it holds for all pools.
void reset_marks(EXPR_N *node, int depth = 0) {
  if (!node || depth > 100000) return;
  if (node->kind == I3E_CG_CALL) {
    reset_marks(node->op.first, depth + 1);
    reset_marks(i3e_cg_callee(node), depth + 1);
    return;
  }
  MUFOM *record = ld_node_record(node);
  if (!record) return;
  if (is_letter(node, 'N')) {
    record->flags &= LD_CG_SHARED;
    record->attr_value = 0;
  } else if (is_letter(node, 'O') && (record->flags & (LD_CG_PLACED | 4))) {
    // The flag is cleared before going down, so a recursive tree is not entered a second time.
    record->flags &= static_cast<uint16_t>(~(LD_CG_PLACED | 4));
    reset_marks(ld_var(record)->value, depth + 1);
  }
}

void pool_layout(Layout &lay) {
  if (!i3e_var_find('S', lay.pool)) set_var('S', lay.pool, i3e_number_node(0));
  for_each_o([&](MUFOM *o) {
    // Trees called from another tree are laid out inside their caller. Only roots and shared trees
    // start here.
    if ((o->flags & LD_CG_CALLED) && !(o->flags & LD_CG_SHARED)) return;
    o->flags |= LD_CG_WALKING;
    // Each tree starts at the size reached so far, so separate roots do not overlap. If the first
    // needs 18 MAUs, the next one begins at 18.
    uint32_t start = section_size(lay.pool);
    lay.largest_end = start;
    place(lay, ld_var(o)->value, start);
    o->flags &= static_cast<uint16_t>(~LD_CG_WALKING);
    if (lay.largest_end > start) set_var('S', lay.pool, i3e_number_node(lay.largest_end));
    reset_marks(ld_var(o)->value);
  });
  SECTION_REC *pool = i3e_section_at(lay.pool);
  if (pool && lay.largest_alignment > pool->alignment) pool->alignment = lay.largest_alignment;
}

// Places what the call trees did not reach, the shared functions, and with overlay_off every
// member not yet pooled. These follow one another without overlap: at size 18, a section of 6 MAUs
// aligned to 4 goes to 20 and the pool grows to 26.
void pool_append_rest(const std::string &pool_name, uint16_t pool) {
  if (!i3e_var_find('S', pool)) set_var('S', pool, i3e_number_node(0));
  SECTION_REC *pool_rec = i3e_section_at(pool);
  for (int g = 1; g < i3e_section_count(); ++g) {
    SECTION_REC *s = i3e_section_at(g);
    if (!s || !s->name || !(s->attr2 & I3E_SA2_O) || (s->attr3 & LD_SECTION_POOLED)) continue;
    if (share_key(s->name) != pool_name || !std::strchr(s->name, '@')) continue;
    uint32_t size = section_size(pool);
    if (s->alignment > 1) {
      size = ld_align_up(size, s->alignment);
      if (pool_rec && s->alignment > pool_rec->alignment) pool_rec->alignment = s->alignment;
    }
    set_var('R', static_cast<uint16_t>(g), pool_address(pool, size));
    set_var('L', static_cast<uint16_t>(g), pool_address(pool, size));
    mark_pooled(static_cast<uint16_t>(g), pool);
    set_var('S', pool, i3e_number_node(size + section_size(static_cast<uint16_t>(g))));
  }
}

void build_call_pools() {
  LinkSettings &s = ld_settings();
  // Defining a pool can add a section, so the count is read anew on each turn.
  for (int g = 1; g < i3e_section_count(); ++g) {
    SECTION_REC *member = i3e_section_at(g);
    if (!member || !member->name || !(member->attr2 & I3E_SA2_O) || (member->attr2 & I3E_SA2_Q))
      continue;
    if (!std::strchr(member->name, '@')) continue;
    std::string pool_name = share_key(member->name);
    int status = 0;
    int pool =
        i3e_section_define(pool_name.c_str(), member->attr1, member->page, member->attr2,
                           static_cast<uint16_t>(member->attr3 & ~LD_SECTION_POOLED), &status, 1);
    if (pool <= 0) ld_message(LD_F408_OUT_OF_MEMORY);
    SECTION_REC *pool_rec = i3e_section_at(pool);
    if (pool_rec->spare) continue;  // built already
    if (status == 0) {
      ld_message(LD_E211_POOL_BUILT, std::strchr(member->name, '@') + 1, pool_name.c_str());
      continue;
    }
    pool_rec = i3e_section_at(pool);
    pool_rec->mau_bits = member->mau_bits;
    // Marks the pool as built, so its other members, met later in this loop, do not build it
    // again.
    pool_rec->spare = 1;
    if (!s.overlay_off) {
      Layout lay;
      lay.pool_name = pool_name;
      lay.pool = static_cast<uint16_t>(pool);
      pool_layout(lay);
    }
    pool_append_rest(pool_name, static_cast<uint16_t>(pool));
  }
  // The map is written while the O values still exist; they are freed just below.
  if (s.map_wanted && s.map) ld_map_pools();
  for_each_o([](MUFOM *o) {
    i3e_expr_free(ld_var(o)->value);
    ld_var(o)->value = nullptr;
  });
}

// Gives each keyed pool a section as large as its distinct contents together, then points the
// members into it. Where no section can be defined, pool.section stays 0 and ld_section_to_pool
// leaves the members alone.
void place_shared_pools() {
  PoolState &state = ps();
  for (auto &[key, pool] : state.pools) {
    if (key == kNoOverlay || pool.members.empty()) continue;
    SECTION_REC *model = i3e_section_at(pool.members.begin()->first);
    if (!model) continue;
    int status = 0;
    int index =
        i3e_section_define(key.c_str(), model->attr1, model->page, model->attr2,
                           static_cast<uint16_t>(model->attr3 & ~LD_SECTION_POOLED), &status, 0);
    if (index <= 0) continue;
    pool.section = static_cast<uint16_t>(index);
    set_var('S', pool.section, i3e_number_node(pool.total));
  }
  for (int g = 1; g < i3e_section_count(); ++g) {
    SECTION_REC *s = i3e_section_at(g);
    if (s && s->name && (s->attr2 & I3E_SA2_Q) && (s->attr2 & I3E_SA2_O) &&
        std::strchr(s->name, '@'))
      ld_section_to_pool(static_cast<uint16_t>(g));
  }
}

}  // namespace

// To be called once per section: every call raises undecided, but decide lowers it only once for a
// member.
void ld_share_register(uint16_t section) {
  SECTION_REC *s = i3e_section_at(section);
  if (!s) return;
  std::string key = share_key(s->name);
  SharePool &pool = ps().pools[key];
  pool.key = key;
  ShareMember &m = pool.members[section];
  m.section = section;
  ++ps().undecided;
}

// Has to run before a module's bytes are collected, because ld_share_collect ignores members
// without a size. Members already decided keep theirs. Returns 0 when there is no pool at all.
int ld_share_set_sizes() {
  PoolState &state = ps();
  if (state.pools.empty()) return 0;
  for (auto &[key, pool] : state.pools) {
    for (auto &[index, m] : pool.members) {
      if (m.state != 0) continue;
      MUFOM *size = ld_mod_var_find('S', index);
      uint32_t n = 0;
      if (size && ld_number_value(ld_var(size)->value, &n)) {
        m.size = n;
        m.has_size = true;
      }
    }
  }
  return 1;
}

void ld_share_select(uint16_t section) {
  PoolState &state = ps();
  // Cleared first, so that bytes of a section that is not shared are not added to the member
  // selected before.
  state.selected_pool = nullptr;
  state.selected = nullptr;
  SECTION_REC *s = i3e_section_at(section);
  if (!s || !(s->attr2 & I3E_SA2_Q)) return;
  auto it = state.pools.find(share_key(s->name));
  if (it == state.pools.end()) return;
  auto member = it->second.members.find(section);
  if (member == it->second.members.end()) return;
  state.selected_pool = &it->second;
  state.selected = &member->second;
}

// Gathers bytes for the selected member and decides it once they fill its size. With one byte per
// MAU and a size of 6, chunks of 4 and 2 complete it. A chunk that would go past the size is
// dropped whole. The result tells whether any member is still open.
int ld_share_collect(const uint8_t *bytes, size_t count) {
  PoolState &state = ps();
  ShareMember *m = state.selected;
  if (m && m->state == 0 && m->has_size) {
    size_t per_mau = static_cast<size_t>(bytes_per_mau());
    size_t total = m->bytes.size() + count;
    if (total / per_mau <= m->size) {
      m->bytes.append(reinterpret_cast<const char *>(bytes), count);
      if (total / per_mau == m->size) decide(*state.selected_pool, *m);
    }
  }
  return state.undecided > 0;
}

int ld_share_is_duplicate(uint16_t section) {
  SECTION_REC *s = i3e_section_at(section);
  if (!s || !(s->attr2 & I3E_SA2_Q)) return 0;
  auto it = ps().pools.find(share_key(s->name));
  if (it == ps().pools.end()) return 0;
  auto member = it->second.members.find(section);
  return member != it->second.members.end() && member->second.state == 1;
}

void ld_section_to_pool(uint16_t section) {
  SECTION_REC *s = i3e_section_at(section);
  if (!s) return;
  std::string key = share_key(s->name);
  auto it = ps().pools.find(key);
  uint16_t pool = 0;
  uint32_t offset = 0;
  if (it != ps().pools.end()) {
    auto member = it->second.members.find(section);
    if (member == it->second.members.end() || !member->second.content) {
      // Bytes not all collected: the section keeps its own place.
      if (member != it->second.members.end() && member->second.state == 0)
        ld_message(LD_W122_SHARED_INCOMPLETE, s->name ? s->name : "");
      return;
    }
    if (key == kNoOverlay) {
      // Without a pool section the first section holding these bytes serves as the pool. That
      // section finds itself here and is left as it is by the test below.
      pool = member->second.content->first_section;
    } else {
      pool = it->second.section;
      offset = member->second.content->offset;
    }
  }
  if (pool == 0 || pool == section) return;
  mark_pooled(section, pool);
  // Duplicates have the offset of their content, so they come to the same address as the first
  // member that held it.
  set_var('R', section, pool_address(pool, offset));
}

// A section in no pool, or beyond the table, stands for itself.
uint16_t ld_pool_section_of(uint16_t section) {
  auto &map = ps().pool_of;
  return section < map.size() && map[section] ? map[section] : section;
}

// Stores the call trees as O values and sets the marks the layout relies on: LD_CG_CALLED on trees
// another tree calls, and LD_CG_SHARED on what more than one root reaches.
void ld_mark_call_graphs() {
  ld_section_reset_unnamed();
  i3e_cg_emit(nullptr, noop, ld_set_value);
  for_each_o([](MUFOM *o) {
    // With its own mark set, a tree that calls itself does not count as called and can still be a
    // root.
    o->flags |= LD_CG_WALKING;
    for_each_leaf(ld_var(o)->value, [](EXPR_N *leaf) {
      if (!is_letter(leaf, 'O')) return;
      MUFOM *r = ld_node_record(leaf);
      if (r && !(r->flags & LD_CG_WALKING)) r->flags |= LD_CG_CALLED;
    });
    o->flags &= static_cast<uint16_t>(~LD_CG_WALKING);
  });
  std::map<MUFOM *, uint32_t> n_roots, o_roots;
  for_each_o([&](MUFOM *o) {
    if (o->flags & LD_CG_CALLED) return;
    o->flags |= LD_CG_WALKING;
    uint32_t root = o->index;
    for_each_leaf(ld_var(o)->value, [&](EXPR_N *leaf) {
      MUFOM *r = ld_node_record(leaf);
      if (!r) return;
      if (is_letter(leaf, 'N')) {
        if (r->flags & LD_CG_SHARED) return;
        const char *name = r->name && r->name[0] == '@' ? r->name + 1 : r->name;
        if (!name || i3e_cg_caller_count(nullptr, name) <= 1) return;
        // Remembers the first root that reaches the record. If roots 1 and 2 both hold f, the
        // second emplace finds 1 and f becomes shared. Repeats under one root change nothing.
        auto [it, added] = n_roots.emplace(r, root);
        if (!added && it->second != root) r->flags |= LD_CG_SHARED;
      } else if (is_letter(leaf, 'O')) {
        if (r->flags & (LD_CG_WALKING | LD_CG_SHARED)) return;
        auto [it, added] = o_roots.emplace(r, root);
        if (!added && it->second != root) r->flags |= LD_CG_SHARED;
      }
    });
    o->flags &= static_cast<uint16_t>(~LD_CG_WALKING);
  });
  // Freed last, because the caller counts above are still read from the graph.
  i3e_cg_free(nullptr);
}

void ld_build_overlay_pools() {
  // Shared pools go first: their members are then marked as pooled, and pool_append_rest passes
  // over them.
  place_shared_pools();
  build_call_pools();
}

void ld_free_pools() {
  PoolState &state = ps();
  // The selection points into these maps and has to go with them. pool_of is kept, so
  // ld_pool_section_of still answers afterwards.
  state.pools.clear();
  state.selected = nullptr;
  state.selected_pool = nullptr;
}

// mmi_free is told the block size, so a block must go back through the release function with the
// same number as its allocator.
void *ld_alloc12() { return mmi_calloc(12); }
void *ld_alloc16() { return mmi_calloc(16); }
void *ld_alloc20() { return mmi_calloc(20); }
void ld_free12(void *block) {
  if (block) mmi_free(block, 12);
}
void ld_free16(void *block) {
  if (block) mmi_free(block, 16);
}
void ld_free20(void *block) {
  if (block) mmi_free(block, 20);
}
void ld_free8(void *block) { mmi_free(block, 8); }

// Unlike ld_free_pools this also drops pool_of and the count of undecided members.
void ld_pool_reset() { ps() = PoolState{}; }
