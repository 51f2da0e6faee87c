// Matching a module's sections with the description's layout, and their
// located addresses.
#include "loc_match.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "eel_hide.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "loc_actions.h"
#include "loc_copy.h"
#include "loc_describe.h"
#include "loc_group.h"
#include "loc_main.h"
#include "loc_map.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_var.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// Sections per space index below 16, counted while no space is selected.
uint16_t g_space_counts[16] = {};
// Copies of matches made by name, with the layout rule each was taken from.
std::unordered_map<const EelSectionRule *, EelSectionRule *> g_rule_origin;
// The last section found by its index (loc_section_by_index).
int g_last_key = 0;
// Borrowed from a module's section list. A null result marks the cache as empty, so the initial
// key 0 cannot produce a hit before the first search.
LocSection *g_last_result = nullptr;

// The finder tests flags with a bitwise AND, so even this mask passes over a section whose flags
// are zero.
constexpr uint32_t kAnyFlags = 0xFFFFFFFFu;

// Null while no input is current. The callers below either return at once or walk an empty list
// then.
LocLoadModule *module_record() {
  LocSettings &s = loc_settings();
  return s.current ? loc_load_module_record(s.current->load_module) : nullptr;
}

// A name that begins with a blank counts as no name, so messages do not show it.
const char *shown_name(const LocSection *s) {
  return s->name && *s->name && s->name[0] != ' ' ? s->name : "<nameless>";
}

// The value of a module variable as a number, or false.
bool variable_number(int letter, int index, uint64_t *value) {
  // Placeholder sections carry index 0 or -1 and have no variables; the test also keeps a negative
  // index out of the unsigned cast.
  if (index <= 0) return false;
  MUFOM *record = loc_var_find(letter, static_cast<uint32_t>(index));
  EXPR_N *expr = record ? loc_value_of(record) : nullptr;
  if (!expr) return false;
  if (!i3e_kind_is_value(expr->kind)) {
    // Evaluation rewrites the expression it is given, so it works on a copy and the variable keeps
    // its formula. If the copy does not come to a value, *value is left untouched.
    EXPR_N *copy = i3e_expr_copy(expr);
    i3e_eval_quiet();
    i3e_evaluate(copy, loc_value_of, loc_var_table());
    bool ok = i3e_kind_is_value(copy->kind);
    if (ok) *value = i3e_num_get(copy);
    i3e_expr_free(copy);
    return ok;
  }
  *value = i3e_num_get(expr);
  return true;
}

// A section's own copy of a match made by name: a later match by the same
// name must not move a section matched before.
EelSectionRule *own_match(EelSectionRule *rule) {
  // A null rule and one flagged EEL_RULE_MADE pass through uncopied; both come back as the same
  // pointer.
  if (!rule || (rule->flags & EEL_RULE_MADE)) return rule;
  auto *copy = new EelSectionRule(*rule);
  // The map entry serves twice: loc_rule_origin looks up the source rule here, and loc_match_reset
  // finds the copies to delete by these keys.
  g_rule_origin[copy] = rule;
  return copy;
}

// False when the rule gives no address; *value is then unchanged, so callers must test the result
// first.
bool rule_address(const EelSectionRule *rule, uint64_t *value) {
  EXPR_N *address = eel_rule_address(rule);
  if (!address || !eel_number_given(*address)) return false;
  *value = i3e_num_get(address);
  return true;
}

// Makes the section absolute at the rule's address. A misaligned address is reported but still
// taken: with alignment 3 (8 units) and address 0x1004 the remainder is 4, so W148 appears and the
// section stays at 0x1004.
void apply_rule_address(LocSection *s, const EelSectionRule *rule) {
  uint64_t address = 0;
  if (!rule_address(rule, &address)) return;
  // The alignment is a power-of-two exponent; the clamp keeps the shift inside the 64-bit range.
  uint64_t alignment = uint64_t{1} << std::clamp<int>(s->alignment, 0, 63);
  if (alignment > 1 && address % alignment != 0)
    loc_message(LOC_W148_CONFLICT_BETWEEN_SECTION, static_cast<long>(alignment),
                static_cast<unsigned long>(address));
  s->flags |= LOC_SF_ABSOLUTE;
  s->addresses[0] = eel_number(address);
}

// A rule can raise a section's alignment but not lower it. A section that is not absolute takes
// the larger value directly; an absolute one takes it only if its address already fits.
void apply_rule_alignment(LocSection *s, const EelSectionRule *rule) {
  int alignment = std::min<int>(eel_rule_align_log2(rule), 63);
  if (alignment <= s->alignment) return;
  if (!(s->flags & LOC_SF_ABSOLUTE)) {
    s->alignment = static_cast<int16_t>(alignment);
    return;
  }
  // An absolute section whose address is not given counts as aligned. With address 0x1008 and a
  // rule exponent of 4, 0x1008 % 16 is 8, so W147 is reported and the old alignment stays.
  bool aligned = true;
  uint64_t address = 0;
  if (eel_number_given(s->addresses[0]) && alignment >= 1) {
    address = i3e_num_get(&s->addresses[0]);
    aligned = address % (uint64_t{1} << alignment) == 0;
  }
  if (aligned)
    s->alignment = static_cast<int16_t>(alignment);
  else
    loc_message(LOC_W147_CONFLICT_BETWEEN_ABSOLUTE, static_cast<unsigned long>(address),
                static_cast<long>(uint64_t{1} << alignment));
}

// The cluster's user field leads to the locator's own record, whose section list is made on first
// use. Without a cluster or a record the section joins no list, and nothing is reported here.
void join_cluster(LocSection *s, const EelSectionRule *rule) {
  EelCluster *cluster = eel_rule_cluster(rule);
  auto *record = cluster ? reinterpret_cast<LocCluster *>(cluster->user) : nullptr;
  if (!record) return;
  if (!record->sections) record->sections = ptrvec_new(10);
  ptrvec_append(record->sections, s);
}

// Starts from a plain structure copy, then replaces the pointers that must not be shared with the
// source. The new section is not linked into the module's list; it is reached through the source's
// copy pointer.
LocSection *new_copy_of(const LocSection *s) {
  auto *c = static_cast<LocSection *>(std::calloc(1, sizeof(LocSection)));
  if (!c) loc_message(LOC_F411_OUT_OF_MEMORY);
  *c = *s;
  c->next = nullptr;
  // One process means one element in each of the three arrays allocated below, whatever the source
  // section has.
  c->processes = 1;
  c->placements = static_cast<MauPosition *>(std::calloc(1, sizeof(MauPosition)));
  c->addresses = static_cast<EXPR_N *>(std::calloc(1, sizeof(EXPR_N)));
  c->subunits = static_cast<uint16_t *>(std::calloc(1, sizeof(uint16_t)));
  if (!c->placements || !c->addresses || !c->subunits) loc_message(LOC_F411_OUT_OF_MEMORY);
  c->addresses[0] = eel_number_empty();
  c->name = loc_strdup(s->name ? s->name : "");
  // Duplicated because match_section may free the source's group after settle_copy has run; a
  // shared pointer would then dangle in the copy.
  c->group = s->group ? strbuf_dup(s->group) : nullptr;
  return c;
}

// Gives a section its ROM copy in one of two ways: an existing section named "<name>_copy" is
// preferred, otherwise one is made if the layout rule has a copy rule. With neither, or for a
// blank section, s->copy is left as it is.
void settle_copy(LocSection *s, LocLoadModuleRef *module) {
  std::string copy_name = std::string(s->name ? s->name : "") + "_copy";
  if (LocSection *named = loc_section_find(kAnyFlags, 0, copy_name.c_str(), 0, module)) {
    // Besides marking the section, this flag makes loc_section_length keep the length set here if
    // the named section is matched later in the list.
    named->flags |= LOC_SF_ROM_COPY;
    named->attributes &= static_cast<uint16_t>(~LOC_SA_INITIALISED);
    named->length = s->length;
    s->copy = named;
    return;
  }
  EelSectionRule *copy_rule = own_match(eel_rule_copy_rule(s->rule));
  if (!copy_rule || (s->attributes & LOC_SA_BLANK)) return;
  LocSection *c = new_copy_of(s);
  c->rule = copy_rule;
  c->copy = nullptr;
  // The source's absolute flag goes before the copy rule's address is applied, since the copy has
  // its own place; apply_rule_address sets the flag again if the copy rule gives an address.
  c->flags = (c->flags | LOC_SF_ROM_COPY) & ~uint32_t{LOC_SF_ABSOLUTE | LOC_SF_SHARED_COPY};
  apply_rule_address(c, copy_rule);
  c->attributes = eel_rule_attributes(copy_rule);
  c->amode = eel_amode_number(eel_rule_amode(copy_rule));
  c->length = s->length;
  join_cluster(c, copy_rule);
  s->copy = c;
}

// The page size of a group member in the units of its rule's amode.
void check_group_page(LocSection *s) {
  // Example of the conversion: a page of 256 with an amode unit of 8 and a space unit of 16
  // becomes 8 * (256 / 16) = 128. Equal or unknown unit sizes leave the page as it is.
  uint32_t page = loc_section_page_size(s);
  int32_t amode_mau = eel_rule_amode_mau(s->rule), space_mau = eel_rule_space_mau(s->rule);
  if (amode_mau > 0 && space_mau > 0) {
    if (amode_mau < space_mau)
      page = static_cast<uint32_t>(amode_mau) * (page / static_cast<uint32_t>(space_mau));
    else if (amode_mau > space_mau)
      page = static_cast<uint32_t>(space_mau) * (page / static_cast<uint32_t>(amode_mau));
  }
  if (!loc_group_set_page_size(s->group, page))
    loc_message(LOC_W143_SECTION_HAS_DIFFERENT, shown_name(s));
}

// Used when a reserve may grow but its rule gives length 0. The values agree with the starting
// lengths in the table of loc_generated_section.
uint32_t default_length(uint16_t attributes) {
  if (attributes & (LOC_SA_STACK | LOC_SA_HEAP)) return 3;
  return 1;
}

// The address of an absolute section from its L variable, translated to the
// space level; false (with E208) when the description lacks its amode.
bool absolute_address(LocSection *s) {
  uint64_t value = 0;
  if (!variable_number('L', s->index, &value)) {
    // True is returned although the address is unknown: addresses[0] is left as it was, and the
    // section still goes on to be matched with a rule.
    loc_message(LOC_E265_UNKNOWN_SECTION_ADDRESS, shown_name(s));
    return true;
  }
  EelAmode *amode = eel_amode_by_number(s->amode);
  EelMapping *first = eel_amode_mappings(amode);
  if (!first) {
    // No amode to translate through: the section cannot be placed.
    s->flags |= LOC_SF_UNPLACEABLE;
    loc_message(LOC_E208_CANNOT_FIND_CLUSTER, s->name ? s->name : "");
    return false;
  }
  EXPR_N address = eel_number(value);
  // An amode can have several mappings, so the one whose range holds the address is used. An
  // address outside them all is translated through the first.
  EelMapping *m = first;
  while (m && !eel_map_contains(m, &address)) m = eel_map_next(m);
  if (!m) m = first;
  eel_map_translate(&address, m, EEL_KIND_SPACE);
  s->addresses[0] = address;
  int space_mau = eel_amode_space_mau(amode);
  int objects = loc_reader_state().bits_per_mau;
  if (space_mau <= 0) space_mau = objects;
  int mau = s->mau > 0 ? s->mau : objects;
  s->subunits[0] = 0;
  // When the section's unit is smaller than the space's, the low bits of the address that select a
  // unit within one space unit are kept apart. With 8-bit space units, 1-bit section units and
  // value 0x25, k is 3, the mask is 7 and the sub-unit is 5.
  if (mau > 0 && mau < space_mau) {
    int k = loc_log2_or_zero(static_cast<uint32_t>(space_mau / mau));
    s->subunits[0] = static_cast<uint16_t>(static_cast<uint16_t>(value) & ((1u << k) - 1));
  }
  return true;
}

// Settles one section in a fixed order: absolute address, rule, address and alignment, length,
// cluster, copy, group. The address comes first because it takes part in choosing the rule, and
// the length must be known before settle_copy hands it to the copy. A section without a rule is
// marked unplaceable and the remaining steps are skipped.
void match_section(LocSection *s, LocLoadModuleRef *module) {
  LocSettings &settings = loc_settings();
  if (s->flags & LOC_SF_ABSOLUTE) {
    if (!absolute_address(s)) return;
  }
  // A rule assigned beforehand is kept; matching by name, amode, attributes and address fills only
  // an empty one.
  if (!s->rule) {
    const EXPR_N *address = (s->flags & LOC_SF_ABSOLUTE) && eel_number_given(s->addresses[0])
                                ? &s->addresses[0]
                                : nullptr;
    s->rule = own_match(eel_match_section(s->name, s->amode, s->attributes, address));
  }
  if (!s->rule) {
    s->flags |= LOC_SF_UNPLACEABLE;
    loc_message(LOC_E208_CANNOT_FIND_CLUSTER, s->name ? s->name : "");
    return;
  }
  EelSectionRule *rule = s->rule;
  // Tests the attributes the section came with, so it has to run before they are replaced by the
  // rule's below.
  if (s->attributes & (LOC_SA_STACK | LOC_SA_HEAP | LOC_SA_RESERVED)) {
    uint32_t page = 0;
    eel_rule_reserve_page(rule, &page);
    s->page_limit = page;
    s->mau = eel_rule_amode_mau(rule);
  }
  // Amode 0 stands for "not stated" only if the description has no amode with that number; then
  // the rule's amode is taken.
  if (s->amode == 0 && !eel_amode_by_number(0)) s->amode = eel_amode_number(eel_rule_amode(rule));
  s->attributes = eel_rule_attributes(rule);
  apply_rule_address(s, rule);
  apply_rule_alignment(s, rule);
  // A value already on the section wins over the rule's.
  if (!s->odd) s->odd = eel_rule_odd(rule);
  loc_section_length(s);
  join_cluster(s, rule);
  settle_copy(s, module);
  // The rule's group replaces the section's own, whose buffer is freed first. This follows
  // settle_copy, so a copy made there carries the group the section had before.
  if (StrBuf *group = eel_rule_group(rule)) {
    if (s->group) strbuf_free(s->group);
    s->group = group;
    s->attributes |= LOC_SA_GROUP_MEMBER;
  }
  if (s->group) check_group_page(s);
  // Counting stops once a space is selected. A section whose copy has a rule counts for the copy's
  // space rather than its own, and space indexes of 16 or more are ignored.
  if (settings.space_selection == 0 && !(s->attributes & (LOC_SA_BLANK | LOC_SA_F))) {
    const EelSectionRule *counted = s->copy && s->copy->rule ? s->copy->rule : rule;
    uint16_t index = eel_rule_space_index(counted);
    if (index < 16) ++g_space_counts[index];
  }
}

}  // namespace

// Maps a section's private rule copy back to the layout rule; a rule that is not such a copy is
// returned itself.
EelSectionRule *loc_rule_origin(EelSectionRule *rule) {
  auto it = g_rule_origin.find(rule);
  return it == g_rule_origin.end() ? rule : it->second;
}

uint16_t loc_space_count(int index) { return index >= 0 && index < 16 ? g_space_counts[index] : 0; }

// Deletes the rule copies, so a section matched before this call must not have its rule used
// afterwards. The index cache is dropped too, so that no section of an earlier run is returned.
void loc_match_reset() {
  for (uint16_t &n : g_space_counts) n = 0;
  for (auto &entry : g_rule_origin) delete const_cast<EelSectionRule *>(entry.first);
  g_rule_origin.clear();
  g_last_key = 0;
  g_last_result = nullptr;
}

// Returns the first section in list order with a flag from include, none from exclude and, if
// given, the exact name. The unplaced argument has three values: 1 also accepts placeholders with
// index 0 or -1; 0 skips them and retries a name such as "_data" as ".data"; 2 skips them without
// a retry, which ends the recursion.
LocSection *loc_section_find(uint32_t include, uint32_t exclude, const char *name, int unplaced,
                             LocLoadModuleRef *module) {
  LocLoadModule *record = loc_load_module_record(module);
  if (!record) return nullptr;
  for (LocSection *s = record->sections; s; s = s->next) {
    if (!(s->flags & include) || (s->flags & exclude)) continue;
    if (name && (!s->name || std::strcmp(s->name, name) != 0)) continue;
    if (unplaced != 1 && (s->index == 0 || s->index == -1)) continue;
    return s;
  }
  if (unplaced == 0 && name && name[0] == '_') {
    std::string dotted = name;
    dotted[0] = '.';
    return loc_section_find(include, exclude, dotted.c_str(), 2, module);
  }
  return nullptr;
}

// Stacks, heaps and reserved sections take their length from the rule, other sections from their S
// variable. If the rule states no length, the current one is kept.
void loc_section_length(LocSection *s) {
  if (s->attributes & (LOC_SA_STACK | LOC_SA_HEAP | LOC_SA_RESERVED)) {
    uint32_t length = 0;
    switch (s->rule ? eel_rule_reserve_length(s->rule, &length) : 0) {
      case 2:
        // Result 2 means the length is a minimum that may grow; result 1 below fixes it and clears
        // the extensible flag, even for a length of 0.
        s->length = length ? length : default_length(s->attributes);
        s->flags |= LOC_SF_EXTENSIBLE;
        break;
      case 1:
        s->length = length;
        s->flags &= ~uint32_t{LOC_SF_EXTENSIBLE};
        break;
      default:
        break;
    }
    return;
  }
  // These have no size of their own to read: a ROM copy received its source's length in
  // settle_copy, and asking for an S variable here would report a false E235.
  if (s->flags & (LOC_SF_ROM_COPY | LOC_SF_COPY_TABLE)) return;
  uint64_t size = 0;
  if (variable_number('S', s->index, &size))
    s->length = static_cast<uint32_t>(size);
  else
    loc_message(LOC_E235_UNKNOWN_SECTION_SIZE, shown_name(s));
}

// Takes the smaller of the section's page limit and the page of the amode's first mapping, where 0
// means no limit. If neither gives one, the size of the amode serves as the page.
uint32_t loc_section_page_size(LocSection *s) {
  uint32_t page = s->page_limit;
  EelAmode *amode = s->rule ? eel_rule_amode(s->rule) : eel_amode_by_number(s->amode);
  EelMapping *first = eel_amode_mappings(amode);
  if (first) {
    EXPR_N value = eel_number(0);
    eel_map_page(&value, first);
    uint32_t mapped = i3e_num_to_u32(&value);
    if (mapped != 0 && (mapped < page || page == 0)) page = mapped;
  }
  if (page == 0) {
    EXPR_N size = eel_number(0);
    eel_amode_size(amode, &size);
    uint64_t length = i3e_num_get(&size);
    // A size that is not a power of two is rounded up to the next one, for example 0x3000 to
    // 0x4000; a size of 0 gives 1.
    if (length == 0 || (length & (length - 1)) != 0) {
      uint64_t power = 1;
      while (power <= length) power <<= 1;
      length = power;
    }
    page = static_cast<uint32_t>(length);
  }
  return page;
}

// Returns the current module's section of this kind, declaring it on the first request. Null comes
// back for a kind that is not in the table or when the declared section is not in the module's
// list.
LocSection *loc_generated_section(uint32_t kind, int16_t amode, const char *name) {
  LocSettings &settings = loc_settings();
  LocLoadModule *record = module_record();
  for (LocSection *s = record ? record->sections : nullptr; s; s = s->next) {
    if (!(s->flags & kind)) continue;
    // Several reserved sections can exist side by side, so they are told apart by name; for the
    // other kinds the first one with the flag is enough.
    if (kind == LOC_SF_RESERVED && (!name || !s->name || std::strcmp(s->name, name) != 0)) continue;
    return s;
  }
  struct Row {
    uint32_t kind;
    const char *letters;
    const char *name;
    uint16_t attributes;
    uint32_t flags;
    uint32_t length;
  };
  static const Row kRows[] = {
      {LOC_SF_STACK, "WF", "stack", LOC_SA_STACK, 0x4080, 3},
      {LOC_SF_HEAP, "WF", "heap", LOC_SA_HEAP, 0x4100, 3},
      {LOC_SF_RESERVED, "F", nullptr, LOC_SA_RESERVED, 0x4200, 1},
      {LOC_SF_COPY_TABLE, "RF", "table", LOC_SA_COPY_TABLE, 0x400, 0},
  };
  const Row *row = nullptr;
  for (const Row &r : kRows)
    if (r.kind == kind) row = &r;
  if (!row) return nullptr;
  std::string letters;
  // Letters become bytes from 0xC0 upwards: 'W' is 0x57, 0x17 past '@', and gives 0xD7; 'F' gives
  // 0xC6.
  for (const char *p = row->letters; *p; ++p) letters += static_cast<char>(0xC0 + (*p - '@'));
  // The table gives no name for a reserved section, so the caller's name is used there. The call
  // returns an index, which the walk below turns into the section itself.
  int index = loc_section_declare(row->name ? row->name : name, 0, letters);
  LocSection *s = nullptr;
  for (LocSection *x = record ? record->sections : nullptr; x && !s; x = x->next)
    if (x->index == index) s = x;
  if (!s) return nullptr;
  s->attributes |= row->attributes;
  // Flags are replaced outright, while the attributes above are added to those the declaration
  // produced.
  s->flags = row->flags;
  s->length = row->length;
  s->amode = amode;
  // The alignment follows the address size: 4 units per address give exponent 2.
  int objects = loc_reader_state().maus_per_address;
  s->alignment =
      static_cast<int16_t>(objects > 0 ? loc_log2_or_zero(static_cast<uint32_t>(objects)) : 0);
  if (s->mau == 0) s->mau = static_cast<int16_t>(loc_reader_state().bits_per_mau);
  (void)settings;
  return s;
}

// Prepares the current module for placement: generated sections first, then the copies'
// attributes, then a rule for each section, then the copy-table check. Does nothing without a
// current input and its record.
void loc_module_end_pass1() {
  LocSettings &settings = loc_settings();
  LocInput *input = settings.current;
  LocLoadModule *record = module_record();
  if (!input || !record) return;
  LocLoadModuleRef *module = input->load_module;
  // The "__lc_" externals make the sections they ask for.
  LcScan scan;
  // Has to precede the index and both loops, so that sections made here are found and matched like
  // the others.
  loc_scan_lc_symbols(&scan);
  // A section "<name>_copy" (as loc_section_find finds it: any flags, not a
  // placeholder, the first of its name; "_..." also tried as ".") holds the
  // copy of section <name>. The sections are indexed by name once: a search of
  // the list for every section grows with the square of a large program's
  // sections. The loop changes attributes only, never what the index holds.
  std::unordered_map<std::string_view, LocSection *> by_name;
  if (LocLoadModule *searched = loc_load_module_record(module))
    for (LocSection *s = searched->sections; s; s = s->next)
      if (s->flags != 0 && s->name && s->index != 0 && s->index != -1) by_name.emplace(s->name, s);
  auto section_named = [&](const std::string &name) -> LocSection * {
    auto found = by_name.find(name);
    return found == by_name.end() ? nullptr : found->second;
  };
  // A separate pass, because a copy can stand earlier in the list than its source. The initialised
  // attribute takes part in choosing a rule, so it must be gone from the copies before the first
  // section is matched.
  for (LocSection *s = record->sections; s; s = s->next) {
    std::string copy_name = std::string(s->name ? s->name : "") + "_copy";
    LocSection *named = section_named(copy_name);
    if (!named && copy_name[0] == '_') {
      copy_name[0] = '.';
      named = section_named(copy_name);
    }
    if (named) named->attributes &= static_cast<uint16_t>(~LOC_SA_INITIALISED);
  }
  for (LocSection *s = record->sections; s; s = s->next) match_section(s, module);
  loc_copy_table_check(scan, record);
  // Selects the space holding the most sections, as a one-bit mask. The comparison lets a later
  // index win a tie, so with no section counted the result is index 15, mask 0x8000.
  if (settings.space_selection == 0) {
    int best = 0;
    for (int i = 0; i < 16; ++i)
      if (g_space_counts[i] >= g_space_counts[best]) best = i;
    settings.space_selection = 1u << best;
  }
}

// Publishes each placed section's address in its L, R and P variables, for the expressions
// evaluated in pass 2. Placeholders are skipped, and a section without a given address gets 0 as
// its base.
void loc_module_locate_variables() {
  LocLoadModule *record = module_record();
  for (LocSection *s = record ? record->sections : nullptr; s; s = s->next) {
    if (s->index == 0 || s->index == -1) continue;
    uint32_t index = static_cast<uint32_t>(s->index);
    int mau = s->mau > 0 ? s->mau : loc_reader_state().bits_per_mau;
    int space = s->rule ? eel_rule_space_mau(s->rule) : mau;
    if (space <= 0) space = mau;
    // Positions are kept in space units but the variables count in the section's units. With a
    // 16-bit space unit and an 8-bit section unit the shift is 1, so 0x100 becomes 0x200; a
    // negative shift goes the other way.
    int shift = loc_log2_or_zero(static_cast<uint32_t>(space > 0 ? space : 1)) -
                loc_log2_or_zero(static_cast<uint32_t>(mau > 0 ? mau : 1));
    uint64_t address = eel_number_given(s->addresses[0]) ? i3e_num_get(&s->addresses[0]) : 0;
    address = shift >= 0 ? address << shift : address >> -shift;
    address += static_cast<uint64_t>(s->subunits[0]) >>
               loc_log2_or_zero(static_cast<uint32_t>(mau > 0 ? mau : 1));
    // The amode sits in the low four bits and the unit size above them: amode 3 with 8-bit units
    // gives 0x83.
    uint32_t attribute = static_cast<uint32_t>((s->amode & 0xF) | (mau << 4));
    for (int letter : {'L', 'R', 'P'}) {
      MUFOM *v = loc_var_get(letter, index, nullptr);
      if (!v) continue;
      EXPR_N *value = i3e_node_alloc();
      i3e_num_set_len(value, address, 8);
      loc_set_value(value, v);
      v->attr_value = attribute;
    }
  }
}

// Reduces the start label's expression to a number in place. It relies on the section variables,
// so it runs after loc_module_locate_variables.
void loc_module_start_label() {
  LocSettings &settings = loc_settings();
  LocInput *input = settings.current;
  MUFOM *label = input ? input->start_label : nullptr;
  if (!label) {
    loc_message(LOC_W114_CANNOT_FIND_START, "??");
    return;
  }
  const char *name = label->name ? label->name : "??";
  EXPR_N *value = loc_value_of(label);
  if (!value) {
    loc_message(LOC_W114_CANNOT_FIND_START, name);
    return;
  }
  i3e_eval_quiet();
  i3e_evaluate(value, loc_value_of, loc_var_table());
  // EXPR_EMPTY is tested separately so that an empty number is also treated as an unresolved
  // label.
  if (!i3e_kind_is_number(value->kind) || value->kind == EXPR_EMPTY) {
    // A label that does not come to a number starts the program at 0.
    loc_message(LOC_W114_CANNOT_FIND_START, name);
    EXPR_N *zero = i3e_node_alloc();
    i3e_num_set_len(zero, 0, 1);
    loc_set_value(zero, label);
  }
}

// Finishes a module in pass 2. Section variables are set first, because the start label, the copy
// table's address and the module's symbols are all evaluated from them; the map's symbols are
// printed after the loop that collects them.
void loc_module_end_pass2() {
  LocSettings &settings = loc_settings();
  LocLoadModule *record = module_record();
  if (!record) return;
  LocLoadModuleRef *module = settings.current->load_module;
  // The objects do not declare the copy table: its section map entry leads to
  // its output section as theirs do.
  LocSection *table = loc_section_find(LOC_SF_COPY_TABLE, 0, nullptr, 1, module);
  // A table that is still a placeholder is treated as absent; the later steps test the pointer.
  if (table && (table->index == 0 || table->index == -1)) table = nullptr;
  if (table) loc_section_declare(table->name, table->index, std::string());
  // The initial data of a section with a ROM copy goes into the copy's cluster.
  for (LocSection *s = record->sections; s; s = s->next) {
    // Without this entry the section's data would stay mapped to its own cluster. A section is
    // left alone if its copy has no rule or the copy's cluster has no output section.
    if (s->index == 0 || s->index == -1 || !s->copy || !s->copy->rule) continue;
    int output = i3e_section_index(eel_cluster_name(eel_rule_cluster(s->copy->rule)));
    if (output > 0)
      loc_section_map_set(static_cast<uint32_t>(s->index), static_cast<uint16_t>(output));
  }
  loc_module_locate_variables();
  loc_module_start_label();
  // The table's address, and that of its entries past the per-process tables.
  uint64_t table_address = 0;
  if (table) {
    MUFOM *l = loc_var_find('L', static_cast<uint32_t>(table->index));
    EXPR_N *value = l ? loc_value_of(l) : nullptr;
    if (value) i3e_evaluate(value, loc_value_of, nullptr);
    if (value && i3e_kind_is_value(value->kind)) table_address = i3e_num_get(value);
  }
  const ReaderState &state = loc_reader_state();
  // Bits are rounded up to whole bytes: 4 units of 8 bits give (32 + 7) / 8 = 4. With 2 processes,
  // 10 table symbols and a table at 0x1000, the entries below start at 2 * 10 * 4 + 0x1000 =
  // 0x1050.
  uint64_t address_bytes =
      static_cast<uint64_t>(state.maus_per_address * state.bits_per_mau + 7) / 8;
  uint64_t entries = static_cast<uint64_t>(loc_desc_load_module_processes(module)) *
                         record->table_symbols * address_bytes +
                     table_address;
  if (table) loc_copy_table_build(table);
  if (settings.map_wanted) loc_write_map_load_module(settings.current);
  loc_define_lc_symbols(table ? &table_address : nullptr, entries);
  uint32_t index = 0;
  // The call moves index to the variable it finds, so the loop's increment is what steps past it.
  for (MUFOM *i = loc_var_next('I', &index); i; ++index, i = loc_var_next('I', &index)) {
    if (settings.map_wanted) loc_map_add_symbol(i);
    if (EXPR_N *value = loc_value_of(i)) {
      i3e_eval_quiet();
      i3e_evaluate(value, loc_value_of, nullptr);
    }
  }
  loc_group_registry_free();
  if (settings.map_wanted) loc_write_map_symbols();
  // The run's state is tested last, after the module's map symbols have been written.
  if (settings.state != LOC_STATE_SUCCESS) loc_exit();
}

// Puts R and P back to the section's L value, undoing what has moved them since. ROM copies,
// placeholders and sections without an L value are left alone. Each variable receives its own copy
// of the expression, so changing one does not affect the others.
void loc_module_reset_rp() {
  LocLoadModule *record = module_record();
  for (LocSection *s = record ? record->sections : nullptr; s; s = s->next) {
    if ((s->flags & LOC_SF_ROM_COPY) || s->index == 0 || s->index == -1) continue;
    MUFOM *l = loc_var_find('L', static_cast<uint32_t>(s->index));
    EXPR_N *value = l ? loc_value_of(l) : nullptr;
    if (!value) continue;
    for (int letter : {'R', 'P'})
      if (MUFOM *v = loc_var_get(letter, static_cast<uint32_t>(s->index), nullptr))
        loc_set_value(i3e_expr_copy(value), v);
  }
}

// Does the same for the output file's sections, which are numbered from 1 and have their variables
// in a separate table.
void loc_output_reset_rp() {
  int count = i3e_section_count();
  for (int index = 1; index <= count; ++index) {
    MUFOM *l = i3e_var_find('L', static_cast<uint32_t>(index));
    EXPR_N *value = l ? loc_value_of(l) : nullptr;
    if (!value) continue;
    for (int letter : {'R', 'P'})
      if (MUFOM *v = i3e_var_get(letter, static_cast<uint32_t>(index), nullptr, nullptr))
        loc_set_value(i3e_expr_copy(value), v);
  }
}

// Searches the modules of the inputs in order and remembers the last hit, which pays off when the
// same index is asked for repeatedly. A failed search leaves the remembered section in place.
LocSection *loc_section_by_index(int index) {
  int &last_key = g_last_key;
  LocSection *&last_result = g_last_result;
  if (index == last_key && last_result) return last_result;
  for (LocInput *input = loc_settings().inputs; input; input = input->next) {
    LocLoadModule *record = loc_load_module_record(input->load_module);
    for (LocSection *s = record ? record->sections : nullptr; s; s = s->next) {
      if (s->index != index) continue;
      last_key = index;
      last_result = s;
      return s;
    }
  }
  return nullptr;
}

// Looks from start onwards for the first hide entry that applies to the rule and accepts the
// section's name and attributes. Passing the found position plus one as start continues the
// search. Use *position and *criterion only when 1 is returned: *position is also written for
// entries whose scope fits but whose criteria do not.
int loc_select_match(uint32_t start, uint32_t *position, uint32_t *criterion, const StrBuf *name,
                     uint16_t attributes, const EelSectionRule *rule) {
  uint32_t count = eel_hide_count();
  if (!rule) return 0;
  EelAmode *amode = eel_rule_amode(rule);
  const char *amode_name = amode ? eel_amode_name(amode) : "";
  std::string amode_text = amode_name ? amode_name : "";
  EelCluster *cluster = eel_rule_cluster(rule);
  std::string cluster_text = cluster && cluster->name ? cluster->name : "";
  const char *label = eel_map_find_label(eel_cluster_mappings(cluster));
  std::string block_text = label ? label : "";
  StrBuf *amode_buffer = strbuf_from_cstr(amode_text.c_str());
  int found = 0;
  for (uint32_t i = start; i < count && !found; ++i) {
    EelHide *hide = eel_hide_at(i);
    if (!hide) continue;
    const std::string *scope = nullptr;
    // The entry's level decides which name its scope is compared with: the rule's amode, its
    // cluster, or the label found in the cluster's mappings. Entries of another level are passed
    // over.
    switch (hide->level) {
      case EEL_HIDE_AMODE_GROUP:
        scope = &amode_text;
        break;
      case EEL_HIDE_CLUSTER:
        scope = &cluster_text;
        break;
      case EEL_HIDE_BLOCK:
        scope = &block_text;
        break;
      default:
        break;
    }
    if (!scope || !hide->scope || *scope != strbuf_cstr(hide->scope)) continue;
    *position = i;
    uint32_t index = 0;
    if (eel_hide_match(hide, &index, name, attributes, amode_buffer)) {
      *criterion = index;
      found = 1;
    }
  }
  strbuf_free(amode_buffer);
  return found;
}
