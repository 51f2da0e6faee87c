// Placement registries: groups, hide matches, amode marks, virtual spaces.
#include "loc_group.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "eel_group.h"
#include "eel_hide.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_model.h"
#include "i3e_cnv.h"
#include "i3e_exut.h"
#include "loc_match.h"
#include "loc_memory.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// Keeps the state that placement consults: named groups of sections with a common page, marks on
// address modes, and virtual spaces; it also works out which hide criteria a section matches.
// Groups are made on demand by name, and loc_groups_apply_description then sets pages from the
// description. loc_collect_virtual_spaces moves sections out of the cluster lists into their
// spaces, so address modes have to be marked before it runs. The group registry, the marks and the
// default space list are globals that loc_group_reset releases.
constexpr int kGroupBuckets = 13;

// The registry: 13 buckets of groups, made on first use.
struct GroupRegistry {
  std::vector<SectionGroup *> buckets[kGroupBuckets];
};
GroupRegistry *g_registry = nullptr;

// The hash ignores case (signed bytes, upper-cased); the match does not.
int group_hash(const char *name) {
  // For "ab": 'A' is 65, and 65 % 13 is 0; then 0 * 4 + 66 is 66, and 66 % 13 is 1, so bucket 1.
  // "AB" lands there too.
  int h = 0;
  for (const char *p = name; *p; ++p) {
    int c = static_cast<signed char>(*p);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    h = h * 4 + c;
    h %= kGroupBuckets;
    // Bytes above 127 count as negative and can make the remainder negative; adding 13 brings it
    // back to a valid bucket index.
    if (h < 0) h += kGroupBuckets;
  }
  return h;
}

const char *text_of(const StrBuf *name) {
  return name ? strbuf_cstr(const_cast<StrBuf *>(name)) : nullptr;
}

GroupRegistry &registry() {
  if (!g_registry) g_registry = new GroupRegistry;
  return *g_registry;
}

PtrVec *new_vector(int n) {
  PtrVec *v = ptrvec_new(n);
  if (!v) loc_message(LOC_F411_OUT_OF_MEMORY);
  return v;
}

// Amode marks: non-null entries mark an amode number.
PtrVec *g_amode_marks = nullptr;
// The default list of virtual spaces.
PtrVec *g_vspaces = nullptr;

}  // namespace

// A virtual space: an address mode whose chain leads into another address
// mode; its sections are placed in a memory of their own first.
struct VirtualSpace {
  StrBuf *name;
  uint32_t size;
  // 0 when the mapping gives no alignment.
  uint32_t alignment;
  uint32_t extent;
  uint32_t lowest;
  PhysicalRange *range;
  // The vector belongs to the space, the sections in it do not: loc_vspace_free releases just the
  // vector.
  PtrVec *sections;
  EelAmode *amode;
  EelAmode *target_amode;
  LocSection *block;
};

// ---- Group registry ----

SectionGroup *loc_group_find(const StrBuf *name) {
  GroupRegistry &r = registry();
  const char *key = text_of(name);
  if (!key) return nullptr;
  // "Code" and "CODE" share a bucket but remain two groups, because strcmp respects case.
  for (SectionGroup *g : r.buckets[group_hash(key)])
    if (std::strcmp(strbuf_cstr(g->name), key) == 0) return g;
  return nullptr;
}

// Finds the group or makes it; nullptr comes back for a null name. A new group is movable, with
// page size 0 and page 0 from calloc.
SectionGroup *loc_group_get(const StrBuf *name) {
  if (!name) return nullptr;
  if (SectionGroup *g = loc_group_find(name)) return g;
  auto *g = static_cast<SectionGroup *>(std::calloc(1, sizeof(SectionGroup)));
  if (!g) loc_message(LOC_F411_OUT_OF_MEMORY);
  g->name = strbuf_dup(name);
  g->movable = 1;
  g->members = new_vector(4);
  registry().buckets[group_hash(text_of(name))].push_back(g);
  return g;
}

// The start of the group's page. 0 is also the answer for an unknown group or one without a page
// size, so it does not prove that an address was set. Unlike the setters, this creates nothing.
uint32_t loc_group_address(const StrBuf *name) {
  SectionGroup *g = loc_group_find(name);
  return g ? g->page_size * g->page_index : 0;
}

// Answers 1 when the size is the first one given or equals the current one, and 0 on a
// disagreement, where the smaller size stays. After 0x4000, a call with 0x1000 answers 0 and
// leaves 0x1000. page_index is not rescaled, so a page computed earlier from an address then
// stands for a different address.
int loc_group_set_page_size(const StrBuf *name, uint32_t size) {
  SectionGroup *g = loc_group_get(name);
  if (!g) return 0;
  if (g->page_size == 0 || g->page_size == size) {
    g->page_size = size;
    return 1;
  }
  if (size < g->page_size) g->page_size = size;
  return 0;
}

uint32_t loc_group_page_size(const StrBuf *name) {
  SectionGroup *g = loc_group_find(name);
  return g ? g->page_size : 0;
}

// Fixes the group even while its page size is still 0, unlike loc_group_set_address.
int loc_group_set_page(const StrBuf *name, uint32_t page) {
  SectionGroup *g = loc_group_get(name);
  if (!g) return 0;
  g->page_index = page;
  g->movable = 0;
  return 1;
}

int loc_group_set_address(const StrBuf *name, uint32_t address) {
  SectionGroup *g = loc_group_get(name);
  // A page size of 0 means "no page": the group stays movable.
  if (!g || g->page_size == 0) return 0;
  // Rounds down to a page: 0x12345 with page size 0x1000 gives page 0x12, and loc_group_address
  // then answers 0x12000.
  g->page_index = address / g->page_size;
  g->movable = 0;
  return 1;
}

int loc_group_is_fixed(const StrBuf *name) {
  // Asking about an unknown name creates an empty movable group, for which the answer is 0.
  SectionGroup *g = loc_group_get(name);
  return g && g->movable == 0 ? 1 : 0;
}

// Answers 0 when the member lies in the group's page or the group has no page size, 1 when the
// group moved up to the member's page, and 2 when the member does not fit or a name is missing.
int loc_group_add_member(const StrBuf *name, const char *member, LocSection *section,
                         uint32_t address, int fixed) {
  SectionGroup *g = loc_group_get(name);
  if (!g || !member) return 2;
  auto *m = static_cast<GroupMember *>(std::calloc(1, sizeof(GroupMember)));
  if (!m) loc_message(LOC_F411_OUT_OF_MEMORY);
  m->name = strbuf_from_cstr(member);
  m->section = section;
  // Appended before the page is tested, so a member answered with 2 is in the list as well, until
  // loc_group_remove_member takes it out.
  ptrvec_append(g->members, m);
  int answer;
  if (g->page_size == 0) {
    answer = 0;  // no page: every member stays in the group
  } else {
    // With page size 0x1000 and a movable group at page 0, address 0x2100 gives q = 2: the group
    // moves there and the answer is 1. A following 0x1F00 gives q = 1 and the answer 2, since a
    // group moves upwards only. Members added before a move are not tested again.
    uint32_t q = address / g->page_size;
    if (q == g->page_index) {
      answer = 0;
    } else if (g->movable && g->page_index < q) {
      g->page_index = q;
      answer = 1;
    } else {
      answer = 2;
    }
  }
  // Done after the test, so a fixed member can still move the group itself; later members cannot.
  if (fixed) g->movable = 0;
  return answer;
}

PtrVec *loc_group_take_members(const StrBuf *name) {
  SectionGroup *g = loc_group_find(name);
  if (!g) return nullptr;
  PtrVec *members = g->members;
  // The caller takes over the old vector with its members, to be released with
  // loc_group_member_free and ptrvec_free. The group gets a new empty vector because the other
  // functions use g->members without a null test.
  g->members = new_vector(ptrvec_count(members) + 1);
  return members;
}

void loc_group_remove_member(const StrBuf *name, int flag, LocSection *section) {
  SectionGroup *g = loc_group_find(name);
  // A flag other than 0 makes the call do nothing. Otherwise the first entry for the section is
  // removed and freed, and later duplicates stay.
  if (!g || flag != 0) return;
  for (int i = 0; i < ptrvec_count(g->members); ++i) {
    auto *m = static_cast<GroupMember *>(ptrvec_get(g->members, i));
    if (m && m->section == section) {
      ptrvec_remove(g->members, i);
      loc_group_member_free(m);
      return;
    }
  }
}

void loc_group_member_free(GroupMember *member) {
  if (!member) return;
  strbuf_free(member->name);
  std::free(member);
}

void loc_groups_apply_description() {
  // Works on groups already registered and creates none. The setters look the group up by name
  // again and find it, so no bucket grows while these loops iterate over it.
  if (!g_registry) return;
  for (auto &bucket : g_registry->buckets) {
    for (SectionGroup *g : bucket) {
      const char *name = strbuf_cstr(g->name);
      // The address comes first, so when the description gives both, the page overwrites it. An
      // address has no effect while the page size is 0; a page does.
      if (EXPR_N *address = eel_group_address(name)) {
        loc_group_set_address(g->name, i3e_num_to_u32(address));
        i3e_expr_free(address);
      }
      if (EXPR_N *page = eel_group_page(name)) {
        loc_group_set_page(g->name, i3e_num_to_u32(page));
        i3e_expr_free(page);
      }
    }
  }
}

void loc_group_registry_free() {
  if (!g_registry) return;
  for (auto &bucket : g_registry->buckets) {
    for (SectionGroup *g : bucket) {
      for (int i = 0; i < ptrvec_count(g->members); ++i)
        loc_group_member_free(static_cast<GroupMember *>(ptrvec_get(g->members, i)));
      ptrvec_free(g->members);
      strbuf_free(g->name);
      std::free(g);
    }
  }
  delete g_registry;
  g_registry = nullptr;
}

// ---- Hide matches ----

PtrVec *loc_hide_matches(LocSection *section) {
  uint32_t count = eel_hide_count();
  if (!section || count == 0) return nullptr;
  PtrVec *matches = nullptr;
  StrBuf *name = strbuf_from_cstr(section->name ? section->name : "");
  uint32_t i = 0;
  // Builds a sparse vector indexed by directive position, whose filled slots hold lists of
  // heap-allocated criterion numbers. It stays nullptr when nothing matches. The caller releases
  // it with loc_hide_matches_free.
  while (i < count) {
    uint32_t position = i, criterion = 0;
    if (!loc_select_match(i, &position, &criterion, name, section->attributes, section->rule))
      break;
    if (!matches) matches = new_vector(4);
    auto *list = static_cast<PtrVec *>(ptrvec_get(matches, static_cast<int>(position)));
    if (!list) {
      list = new_vector(6);
      ptrvec_set(matches, static_cast<int>(position), list);
    }
    auto *cell = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t)));
    if (!cell) loc_message(LOC_F411_OUT_OF_MEMORY);
    *cell = criterion;
    ptrvec_append(list, cell);
    // Resumes one past the directive that matched: a hit at position 2 continues with 3.
    i = position + 1;
  }
  strbuf_free(name);
  return matches;
}

void loc_hide_matches_free(PtrVec *matches) {
  if (!matches) return;
  // Goes by capacity instead of count so that each allocated slot is looked at, including those
  // behind empty ones.
  for (uint32_t i = 0; i < matches->capacity; ++i) {
    auto *list = static_cast<PtrVec *>(ptrvec_get(matches, static_cast<int>(i)));
    if (!list) continue;
    for (int j = 0; j < ptrvec_count(list); ++j) std::free(ptrvec_get(list, j));
    ptrvec_free(list);
  }
  ptrvec_free(matches);
}

namespace {
// The first criterion of a directive that selects the section, or -1.
int first_criterion(const PtrVec *matches, int directive) {
  auto *list = static_cast<PtrVec *>(ptrvec_get(matches, directive));
  if (!list || ptrvec_count(list) == 0) return -1;
  return static_cast<int>(*static_cast<uint32_t *>(ptrvec_get(list, 0)));
}
}  // namespace

// Answers 1 for a conflict and 0 for none. A conflict needs a directive that has a mark and also
// matches the section, with the section's first criterion not marked 'Y'. With the mark " Y",
// criterion 1 gives no conflict, while criterion 0 (a blank) and criterion 2 (past the end) do.
int loc_hide_compatible(const PtrVec *marks, const PtrVec *matches) {
  if (!marks || !matches) return 0;
  int n = std::min(ptrvec_count(marks), ptrvec_count(matches));
  for (int d = 0; d < n; ++d) {
    auto *mark = static_cast<StrBuf *>(ptrvec_get(marks, d));
    int criterion = first_criterion(matches, d);
    if (!mark || criterion < 0) continue;
    if (criterion >= strbuf_length(mark) || strbuf_cstr(mark)[criterion] != 'Y') return 1;
  }
  return 0;
}

// May create the vector, so the caller has to keep the returned pointer in place of the one passed
// in.
PtrVec *loc_hide_marks_add(PtrVec *marks, const PtrVec *matches) {
  if (!matches) return marks;
  for (int d = 0; d < ptrvec_count(matches); ++d) {
    int criterion = first_criterion(matches, d);
    if (criterion < 0) continue;
    if (!marks) marks = new_vector(10);
    auto *mark = static_cast<StrBuf *>(ptrvec_get(marks, d));
    if (!mark) {
      mark = strbuf_new(16);
      ptrvec_set(marks, d, mark);
    }
    while (strbuf_length(mark) <= criterion) strbuf_putc(mark, ' ');
    // The padding above makes this position part of the text: for criterion 2 a new mark grows to
    // three blanks and becomes "  Y".
    strbuf_cstr(mark)[criterion] = 'Y';
  }
  return marks;
}

void loc_release_hides() { eel_free_hides(); }

// ---- Amode marks and virtual spaces ----

EelAmode *loc_vspace_of_amode(EelAmode *amode) {
  // A marked mode is treated as not virtual, whatever its mappings say. Otherwise the owner of the
  // first suitable mapping entry is the mode that identifies the space.
  if (!amode || loc_amode_marked(amode)) return nullptr;
  EelMapping *m = eel_amode_mappings(amode);
  EelMapping *entry = m ? eel_map_find_kind(m, EEL_KIND_AMODE_ALIGNED) : nullptr;
  return entry ? eel_map_owner_amode(entry) : nullptr;
}

int loc_amode_marked(const EelAmode *amode) {
  if (!amode || amode->number < 0) return 0;
  // Until the first mark is set, g_amode_marks is null and the lookup runs on a null vector.
  return ptrvec_get(g_amode_marks, amode->number) ? 1 : 0;
}

void loc_mark_absolute_amode(int16_t number) {
  EelAmode *amode = eel_amode_by_number(number);
  // Modes that lead to no virtual space are not marked. An already marked mode also returns here,
  // since loc_vspace_of_amode then answers nullptr.
  if (number < 0 || !loc_vspace_of_amode(amode)) return;
  if (!g_amode_marks) g_amode_marks = new_vector(number + 1);
  ptrvec_set(g_amode_marks, number, amode);
}

PtrVec *loc_collect_virtual_spaces(PtrVec *list) {
  // A null list selects the shared default, which loc_group_reset frees along with its spaces. A
  // list passed in remains the caller's to release.
  if (!list) {
    if (!g_vspaces) g_vspaces = new_vector(5);
    list = g_vspaces;
  }
  for (EelCluster *c = eel_first_cluster(); c; c = eel_cluster_next(c)) {
    auto *cluster = reinterpret_cast<LocCluster *>(c->user);
    if (!cluster || !cluster->sections) continue;
    // i advances only when the section stays. After a removal the next section is expected in the
    // same slot: from a, v, b, taking out v at 1 leaves b at 1.
    for (int i = 0; i < ptrvec_count(cluster->sections);) {
      auto *s = static_cast<LocSection *>(ptrvec_get(cluster->sections, i));
      EelAmode *space = loc_vspace_of_amode(eel_amode_by_number(s->amode));
      if (!space) {
        ++i;
        continue;
      }
      // Taken out of the cluster before it is added to the space, so that the section is not
      // listed in both.
      ptrvec_remove(cluster->sections, i);
      loc_vspace_add_section(loc_vspace_get(space, list), s);
    }
  }
  return list;
}

VirtualSpace *loc_vspace_get(EelAmode *amode, PtrVec *list) {
  const char *name = eel_amode_name(amode);
  for (int i = 0; i < ptrvec_count(list); ++i) {
    auto *v = static_cast<VirtualSpace *>(ptrvec_get(list, i));
    // Spaces are matched by mode name, not by pointer. A mode without a name matches nothing and
    // gets a new space on each call.
    if (name && std::strcmp(strbuf_cstr(v->name), name) == 0) return v;
  }
  VirtualSpace *v = loc_vspace_new(amode);
  ptrvec_append(list, v);
  return v;
}

VirtualSpace *loc_vspace_new(EelAmode *amode) {
  // calloc leaves range, block, lowest and extent at zero; they hold nothing useful until their
  // setters are called.
  auto *v = static_cast<VirtualSpace *>(std::calloc(1, sizeof(VirtualSpace)));
  if (!v) loc_message(LOC_F411_OUT_OF_MEMORY);
  v->name = strbuf_from_cstr(eel_amode_name(amode) ? eel_amode_name(amode) : "");
  EelMapping *first = eel_amode_mappings(amode);
  EXPR_N align = eel_number(0);
  eel_map_align(&align, first);
  v->alignment = eel_number_given(align) ? i3e_num_to_u32(&align) : 0;
  EXPR_N size = eel_number(0);
  eel_amode_size(amode, &size);
  v->size = i3e_num_to_u32(&size);
  v->sections = new_vector(10);
  v->amode = amode;
  v->target_amode = eel_map_target_amode(first);
  return v;
}

// Releases the space, its name and its section vector. Sections, range and block are left to their
// owners.
void loc_vspace_free(VirtualSpace *space) {
  if (!space) return;
  strbuf_free(space->name);
  ptrvec_free(space->sections);
  std::free(space);
}

void loc_vspace_add_section(VirtualSpace *space, LocSection *section) {
  if (space) ptrvec_append(space->sections, section);
}
PhysicalRange *loc_vspace_range(const VirtualSpace *space) {
  return space ? space->range : nullptr;
}
void loc_vspace_set_range(VirtualSpace *space, PhysicalRange *range) {
  if (space) space->range = range;
}
PtrVec *loc_vspace_sections(const VirtualSpace *space) { return space ? space->sections : nullptr; }
uint32_t loc_vspace_lowest(const VirtualSpace *space) { return space ? space->lowest : 0; }
uint32_t loc_vspace_extent(const VirtualSpace *space) { return space ? space->extent : 0; }
void loc_vspace_set_extent(VirtualSpace *space, uint32_t lowest, uint32_t extent) {
  if (!space) return;
  space->lowest = lowest;
  space->extent = extent;
}
const char *loc_vspace_name(const VirtualSpace *space) {
  return space ? strbuf_cstr(space->name) : nullptr;
}
uint32_t loc_vspace_size(const VirtualSpace *space) { return space ? space->size : 0; }
EelAmode *loc_vspace_amode(const VirtualSpace *space) { return space ? space->amode : nullptr; }
EelAmode *loc_vspace_target_amode(const VirtualSpace *space) {
  return space ? space->target_amode : nullptr;
}
LocSection *loc_vspace_block(const VirtualSpace *space) { return space ? space->block : nullptr; }
void loc_vspace_set_block(VirtualSpace *space, LocSection *block) {
  // A null block is ignored, so a stored block cannot be cleared this way, whereas
  // loc_vspace_set_range accepts null.
  if (space && block) space->block = block;
}
uint32_t loc_vspace_alignment(const VirtualSpace *space) { return space ? space->alignment : 0; }

void loc_group_reset() {
  loc_group_registry_free();
  ptrvec_free(g_amode_marks);
  g_amode_marks = nullptr;
  // Just the default list is freed here; the pointers are nulled so that the next run creates its
  // own vectors.
  if (g_vspaces) {
    for (int i = 0; i < ptrvec_count(g_vspaces); ++i)
      if (auto *space = static_cast<VirtualSpace *>(ptrvec_get(g_vspaces, i)))
        loc_vspace_free(space);
    ptrvec_free(g_vspaces);
    g_vspaces = nullptr;
  }
}
