// The locator's sections.
#include "loc_section.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "eel_memory.h"
#include "eel_section.h"
#include "i3e_check.h"
#include "i3e_section.h"
#include "loc_copy.h"
#include "loc_describe.h"
#include "loc_msg.h"
#include "loc_state.h"
#include "strbuf.h"

namespace {

std::vector<uint16_t> g_map(25, 0);
int g_generated = 0;

// The sections of one load module by index, for loc_module_section: a data
// record names its section by index, and a search of the module's list for
// every record grows with the square of the program. The index holds while the
// module, the head of its list (sections are added at the head) and every
// section's index stay as they were when it was made.
struct SectionIndex {
  const LocLoadModule *module = nullptr;
  const LocSection *head = nullptr;
  uint64_t generation = 0;
  std::vector<LocSection *> by_index;  // the first section of the list with that index
};
SectionIndex g_index;
// The same for names, which pass 2 looks up for every section it enters (a
// name never changes: the module and the head of its list are enough).
struct SectionNames {
  const LocLoadModule *module = nullptr;
  const LocSection *head = nullptr;
  std::unordered_map<std::string_view, LocSection *> by_name;  // the first of the list
};
SectionNames g_names;
// Counts the changes of a section's index.
uint64_t g_index_generation = 1;

// The first section of the module's list with that index (null when none).
LocSection *first_with_index(const LocLoadModule *module, int16_t index) {
  if (g_index.module != module || g_index.head != module->sections ||
      g_index.generation != g_index_generation) {
    g_index.module = module;
    g_index.head = module->sections;
    g_index.generation = g_index_generation;
    g_index.by_index.clear();
    for (LocSection *x = module->sections; x; x = x->next) {
      if (x->index <= 0) continue;
      size_t i = static_cast<size_t>(x->index);
      if (i >= g_index.by_index.size()) g_index.by_index.resize(i + 1, nullptr);
      if (!g_index.by_index[i]) g_index.by_index[i] = x;
    }
  }
  size_t i = static_cast<size_t>(index);
  return i < g_index.by_index.size() ? g_index.by_index[i] : nullptr;
}

// The first section of the module's list with that name (null when none).
LocSection *first_with_name(const LocLoadModule *module, const std::string &name) {
  if (g_names.module != module || g_names.head != module->sections) {
    g_names.module = module;
    g_names.head = module->sections;
    g_names.by_name.clear();
    for (LocSection *x = module->sections; x; x = x->next)
      if (x->name) g_names.by_name.emplace(x->name, x);
  }
  auto found = g_names.by_name.find(name);
  return found == g_names.by_name.end() ? nullptr : found->second;
}

LocSection *new_section(uint32_t processes) {
  auto *s = static_cast<LocSection *>(std::calloc(1, sizeof(LocSection)));
  if (!s) loc_message(LOC_F411_OUT_OF_MEMORY);
  uint32_t n = processes ? processes : 1;
  s->processes = n;
  s->placements = static_cast<MauPosition *>(std::calloc(n, sizeof(MauPosition)));
  s->addresses = static_cast<EXPR_N *>(std::calloc(n, sizeof(EXPR_N)));
  s->subunits = static_cast<uint16_t *>(std::calloc(n, sizeof(uint16_t)));
  if (!s->placements || !s->addresses || !s->subunits) loc_message(LOC_F411_OUT_OF_MEMORY);
  for (uint32_t i = 0; i < n; ++i) s->addresses[i].kind = EXPR_EMPTY;
  s->flags = LOC_SF_FROM_OBJECT;
  return s;
}

}  // namespace

LocLoadModule *loc_load_module_record(LocLoadModuleRef *module) {
  return module ? reinterpret_cast<LocLoadModule *>(loc_desc_load_module_user(module)) : nullptr;
}

std::string loc_section_letters(const std::string &name, uint16_t *attributes, int16_t *amode,
                                uint32_t *flags, std::string *group, const std::string &letters) {
  std::string result = name;
  bool seen_o = false;
  *attributes = 0;
  *amode = 0;
  for (size_t i = 0; i < letters.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(letters[i]);
    if (c < 0xC1 || c > 0xDA) continue;  // digits of a Y are read with it
    switch (c - 0xC0 + '@') {
      case 'A':
        *flags |= LOC_SF_ABSOLUTE;
        break;
      case 'B':
        *attributes |= LOC_SA_BLANK;
        break;
      case 'F':
        *attributes |= LOC_SA_F;
        break;
      case 'G':
        *attributes |= LOC_SA_G;
        break;
      case 'I':
        *attributes |= LOC_SA_INITIALISED;
        break;
      case 'J': {
        *attributes |= LOC_SA_GROUP_MEMBER;
        size_t at = result.find('@');
        if (at != std::string::npos) {
          if (group) *group = result.substr(at + 1);
          result.resize(at);
        }
        break;
      }
      case 'N':
        *attributes |= LOC_SA_N;
        break;
      case 'O':
        seen_o = true;
        break;
      case 'P':
        *attributes |= LOC_SA_P;
        break;
      case 'R':
        *attributes |= LOC_SA_READ_ONLY;
        break;
      case 'W':
        *attributes |= LOC_SA_WRITE;
        break;
      case 'X':
        *attributes |= LOC_SA_EXECUTE;
        break;
      case 'Y': {
        size_t j = i + 1;
        if (j < letters.size() && letters[j] >= '0' && letters[j] <= '9') {
          long n = 0;
          while (j < letters.size() && letters[j] >= '0' && letters[j] <= '9')
            n = n * 10 + (letters[j++] - '0');
          *amode = static_cast<int16_t>(n);
          i = j - 1;
        }
        break;
      }
      case 'Z':
        *amode = 1;
        break;
      default:
        break;
    }
  }
  if ((*attributes & LOC_SA_INITIALISED) && seen_o) *flags |= LOC_SF_SHARED_COPY;
  return result;
}

int loc_section_declare(const char *name, int index, const std::string &letters) {
  LocSettings &s = loc_settings();
  std::string given;
  if (name) {
    given = name;
  } else {
    given = " generated" + std::to_string(g_generated++);
  }
  uint16_t attributes = 0;
  int16_t amode = 0;
  uint32_t flags = LOC_SF_FROM_OBJECT;
  std::string group;
  std::string cut = loc_section_letters(given, &attributes, &amode, &flags, &group, letters);
  LocLoadModule *module = s.current ? loc_load_module_record(s.current->load_module) : nullptr;
  LocSection *section = nullptr;
  if (s.pass == 1) {
    uint32_t processes = s.current && s.current->load_module
                             ? loc_desc_load_module_processes(s.current->load_module)
                             : 1;
    section = new_section(processes);
    section->name = loc_strdup(cut.c_str());
    section->file = s.current;
    section->attributes = attributes;
    section->amode = amode;
    section->flags = flags;
    if (!group.empty()) section->group = strbuf_from_cstr(group.c_str());
    if (module) {
      section->next = module->sections;
      module->sections = section;
    }
  } else if (module) {
    section = first_with_name(module, cut);
  }
  if (index == 0) {
    I3E_CHECK(s.pass == 1, "pass == PASS_1", "loc_sect");
    index = 1;
    while (static_cast<size_t>(index) < g_map.size() && g_map[static_cast<size_t>(index)] != 0)
      ++index;
  }
  if (section && section->index != static_cast<int16_t>(index)) {
    section->index = static_cast<int16_t>(index);
    ++g_index_generation;
  }
  // Pass 2 enters the output section of the section's cluster (made at the
  // end of pass 1); a section without one keeps the locator's index.
  uint16_t value = static_cast<uint16_t>(index);
  if (s.pass == 2 && section && section->rule) {
    int output = i3e_section_index(eel_cluster_name(eel_rule_cluster(section->rule)));
    if (output > 0) value = static_cast<uint16_t>(output);
  }
  loc_section_map_set(static_cast<uint32_t>(index), value);
  return value;
}

uint16_t loc_section_map_get(uint32_t index) { return index < g_map.size() ? g_map[index] : 0; }

void loc_section_map_set(uint32_t index, uint16_t value) {
  if (index >= g_map.size()) {
    size_t size = g_map.size();
    while (size <= index) size *= 2;
    g_map.resize(size, 0);
  }
  g_map[index] = value;
}

LocSection *loc_module_section(uint32_t index, bool rom_copy) {
  LocSettings &s = loc_settings();
  LocLoadModule *module = s.current ? loc_load_module_record(s.current->load_module) : nullptr;
  if (!module) return nullptr;
  // The first section of the list with the index answers for it, unless it is
  // a ROM copy (or has none when one is asked for): then the list decides.
  const int16_t wanted = static_cast<int16_t>(index);
  if (wanted > 0) {
    LocSection *x = first_with_index(module, wanted);
    if (!x) return nullptr;
    if (!rom_copy && !(x->flags & LOC_SF_ROM_COPY)) return x;
    if (rom_copy && x->copy) return x->copy;
  }
  for (LocSection *x = module->sections; x; x = x->next) {
    if (x->index != static_cast<int16_t>(index)) continue;
    if (!rom_copy && !(x->flags & LOC_SF_ROM_COPY)) return x;
    if (rom_copy && x->copy) return x->copy;
  }
  return nullptr;
}

void loc_module_reset() {
  std::fill(g_map.begin(), g_map.end(), 0);
  g_index = SectionIndex{};
  g_names = SectionNames{};
  loc_copy_module_reset();
}

void loc_section_pass_begins() { g_generated = 0; }

void loc_section_free_all() {
  auto free_section = [](LocSection *s) {
    std::free(s->name);
    std::free(s->placements);
    std::free(s->addresses);
    std::free(s->subunits);
    strbuf_free(s->group);
    std::free(s);
  };
  for (LocLoadModuleRef *m = loc_desc_first_load_module(); m; m = loc_desc_next_load_module(m)) {
    LocLoadModule *record = loc_load_module_record(m);
    if (!record) continue;
    // A ROM copy made by the locator is no section of the list: it goes with
    // the section it copies.
    std::set<LocSection *> listed;
    for (LocSection *s = record->sections; s; s = s->next) listed.insert(s);
    while (LocSection *s = record->sections) {
      record->sections = s->next;
      if (s->copy && !listed.count(s->copy)) free_section(s->copy);
      free_section(s);
    }
  }
  g_generated = 0;
  std::fill(g_map.begin(), g_map.end(), 0);
}
