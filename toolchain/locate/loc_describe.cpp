// The locator's binding to the description engine.
//
// With the engine in the build, the description is read by it and the load
// modules and spaces are those of its model. A build without the engine still
// checks that the description file exists (searched as the engine searches:
// the name, with ".dsc" added when it has no extension, then in <bin>/../etc)
// and takes it as a description that declares no load module and no space:
// every input then gets a load module of its own with one process.
#include "loc_describe.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "host.h"
#include "loc_memory.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "loc_state.h"
#include "mmi.h"
#include "ptrvec.h"
#include "qvr_startup.h"

#ifdef K470_LOCATE_DESCRIBE
#include "eel_init.h"
#include "eel_load_module.h"
#include "eel_message.h"
#include "eel_model.h"
#endif

namespace {

constexpr uint16_t kModuleBound = 0x4;

// The records the hooks below made and that no release has given back yet:
// the description's reset (eel_reset) drops its pools without calling the
// hooks, so loc_describe_reset frees what is left.
enum class UserKind { Chip, Cluster, LoadModule };
std::unordered_map<uintptr_t, UserKind> &live_records() {
  static auto *live = new std::unordered_map<uintptr_t, UserKind>();
  return *live;
}

uintptr_t made(void *record, UserKind kind) {
  if (record) live_records()[reinterpret_cast<uintptr_t>(record)] = kind;
  return reinterpret_cast<uintptr_t>(record);
}

[[maybe_unused]] uintptr_t new_chip_extension() {
  return made(mmi_calloc(sizeof(uint16_t)), UserKind::Chip);
}
[[maybe_unused]] uintptr_t new_cluster() {
  return made(mmi_calloc(sizeof(LocCluster)), UserKind::Cluster);
}
uintptr_t new_load_module() {
  return made(mmi_calloc(sizeof(LocLoadModule)), UserKind::LoadModule);
}

// Frees what a cluster's record holds: its physical ranges and section list.
void free_cluster_parts(LocCluster *cluster) {
  while (PhysicalRange *range = cluster->ranges) {
    cluster->ranges = range->next;
    delete range;
  }
  ptrvec_free(cluster->sections);
}

void free_record(uintptr_t user, UserKind kind) {
  if (kind == UserKind::Cluster) free_cluster_parts(reinterpret_cast<LocCluster *>(user));
  long size = kind == UserKind::Chip      ? sizeof(uint16_t)
              : kind == UserKind::Cluster ? sizeof(LocCluster)
                                          : sizeof(LocLoadModule);
  mmi_free(reinterpret_cast<void *>(user), size);
}

// Release hooks: a record the description frees takes its own record along
// (the sections of a load module are freed before, by loc_section_free_all).
[[maybe_unused]] void release(uintptr_t user) {
  auto it = live_records().find(user);
  if (it == live_records().end()) return;
  UserKind kind = it->second;
  live_records().erase(it);
  free_record(user, kind);
}

std::string g_missing;

// The lending of one description (loc_desc_lend): whether it is asked for,
// the file the lent model was read from (empty while none is lent), the
// records the hooks made in that read, and whether this run defined a macro.
bool g_lend = false;
std::string g_lent_file;
std::unordered_map<uintptr_t, UserKind> &lent_records() {
  static auto *lent = new std::unordered_map<uintptr_t, UserKind>();
  return *lent;
}
bool g_macro_defined = false;

// A lent record as the hooks make it, its parts freed.
void empty_record(uintptr_t user, UserKind kind) {
  if (kind == UserKind::Cluster) {
    auto *cluster = reinterpret_cast<LocCluster *>(user);
    free_cluster_parts(cluster);
    *cluster = LocCluster{};
  } else if (kind == UserKind::Chip) {
    *reinterpret_cast<uint16_t *>(user) = 0;
  } else {
    *reinterpret_cast<LocLoadModule *>(user) = LocLoadModule{};
  }
}

}  // namespace

#ifdef K470_LOCATE_DESCRIBE

struct LocLoadModuleRef : EelLoadModule {};

namespace {
LocLoadModuleRef *ref(EelLoadModule *m) { return static_cast<LocLoadModuleRef *>(m); }
bool named(const EelLoadModule *m) { return m->name && *m->name; }
}  // namespace

namespace {

void give_back_lent() {
  if (g_lent_file.empty()) return;
  for (auto &[user, kind] : lent_records()) free_record(user, kind);
  lent_records().clear();
  g_lent_file.clear();
  eel_reset();
}

}  // namespace

int loc_desc_read(const char *name) {
  bool lendable = g_lend && !g_macro_defined;
  if (lendable && g_lent_file == name && eel_model_restore()) return 0;
  give_back_lent();
  int result = eel_read_description(name, loc_eel_message, nullptr);
  if (result == 2) g_missing = eel_description_file() ? eel_description_file() : name;
  if (result == 0 && lendable && eel_model_keep()) {
    g_lent_file = name;
    lent_records().swap(live_records());
  }
  return result;
}

void loc_desc_define_macro(const char *name, const char *value) {
  g_macro_defined = true;
  eel_define_macro(name, value, 0);
}

void loc_desc_lend(bool on) {
  g_lend = on;
  if (!on) give_back_lent();
}

bool loc_desc_lent() { return !g_lent_file.empty(); }

void loc_desc_install_hooks() {
  eel_set_chip_hooks(new_chip_extension, release);
  eel_set_cluster_hooks(new_cluster, release);
  eel_set_load_module_hooks(new_load_module, release);
}

LocLoadModuleRef *loc_desc_first_load_module() {
  for (EelLoadModule *m = eel_model().load_modules; m; m = m->next)
    if (named(m)) return ref(m);
  return nullptr;
}

LocLoadModuleRef *loc_desc_next_load_module(LocLoadModuleRef *module) {
  for (EelLoadModule *m = module ? module->next : nullptr; m; m = m->next)
    if (named(m)) return ref(m);
  return nullptr;
}

LocLoadModuleRef *loc_desc_add_load_module(const char *name, uint32_t processes) {
  EelLoadModule *m = eel_add_load_module(name, processes);
  if (!m) loc_message(LOC_F411_OUT_OF_MEMORY);
  return ref(m);
}

LocLoadModuleRef *loc_desc_find_load_module(const char *name) {
  return name ? ref(eel_find_load_module(name)) : nullptr;
}

const char *loc_desc_load_module_name(LocLoadModuleRef *module) { return module->name; }

const char *loc_desc_load_module_start(LocLoadModuleRef *module) {
  if (module && module->start) return module->start;
  for (EelLoadModule *m = eel_model().load_modules; m; m = m->next)
    if (!named(m) && m->start) return m->start;
  return loc_settings().start_label;
}

uint32_t loc_desc_load_module_processes(LocLoadModuleRef *module) { return module->process_count; }

bool loc_desc_load_module_added(LocLoadModuleRef *module) {
  return (module->flags & EEL_MODULE_ADDED) != 0;
}

bool loc_desc_load_module_bound(LocLoadModuleRef *module) {
  return (module->flags & kModuleBound) != 0;
}

void loc_desc_bind_load_module(LocLoadModuleRef *module) { module->flags |= kModuleBound; }

uintptr_t loc_desc_load_module_user(LocLoadModuleRef *module) { return module->user; }

uint32_t loc_desc_load_module_process(LocLoadModuleRef *module, uint32_t index) {
  if (!module || index >= module->process_count || !module->processes) return 0;
  return module->processes[index];
}

int loc_desc_space_count() {
  int count = 0;
  for (EelSpace *s = eel_model().spaces; s; s = s->next) ++count;
  return count;
}

const char *loc_desc_space_name(int index) {
  for (EelSpace *s = eel_model().spaces; s; s = s->next)
    if (s->index == index) return s->name;
  return nullptr;
}

#else  // no description engine in this build

struct LocLoadModuleRef {
  std::string name;
  uint32_t processes;
  uint16_t flags;
  uintptr_t user;
};

namespace {

std::vector<LocLoadModuleRef *> &modules() {
  static std::vector<LocLoadModuleRef *> list;
  return list;
}

bool has_extension(const std::string &name) {
  size_t base = host_base_offset(name);
  size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > base;
}

}  // namespace

int loc_desc_read(const char *name) {
  std::string file = name ? name : "e0r88";
  if (file == "-") return 0;
  std::string with_ext = has_extension(file) ? file : file + ".dsc";
  if (host_exists(with_ext.c_str())) return 0;
  if (host_base_offset(with_ext) == 0) {
    std::string in_etc = "../etc/" + with_ext;
    char *path = qvr_program_dir(nullptr, nullptr, in_etc.c_str());
    bool found = path && host_exists(path);
    std::free(path);
    if (found) return 0;
  }
  g_missing = file;
  return 2;
}

void loc_desc_define_macro(const char *, const char *) {}

void loc_desc_install_hooks() {}

LocLoadModuleRef *loc_desc_first_load_module() {
  return modules().empty() ? nullptr : modules().front();
}

LocLoadModuleRef *loc_desc_next_load_module(LocLoadModuleRef *module) {
  auto &list = modules();
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i] == module) return list[i + 1];
  return nullptr;
}

LocLoadModuleRef *loc_desc_add_load_module(const char *name, uint32_t processes) {
  auto *m = new LocLoadModuleRef{name ? name : "", processes, 0x1, new_load_module()};
  modules().push_back(m);
  return m;
}

const char *loc_desc_load_module_name(LocLoadModuleRef *module) { return module->name.c_str(); }
const char *loc_desc_load_module_start(LocLoadModuleRef *) { return loc_settings().start_label; }
uint32_t loc_desc_load_module_processes(LocLoadModuleRef *module) { return module->processes; }
bool loc_desc_load_module_added(LocLoadModuleRef *module) { return (module->flags & 0x1) != 0; }
bool loc_desc_load_module_bound(LocLoadModuleRef *module) {
  return (module->flags & kModuleBound) != 0;
}
void loc_desc_bind_load_module(LocLoadModuleRef *module) { module->flags |= kModuleBound; }
uintptr_t loc_desc_load_module_user(LocLoadModuleRef *module) { return module->user; }
int loc_desc_space_count() { return 0; }
// Without the engine there is no model to lend: every run finds the file anew.
void loc_desc_lend(bool on) { g_lend = on; }
bool loc_desc_lent() { return !g_lent_file.empty(); }
uint32_t loc_desc_load_module_process(LocLoadModuleRef *, uint32_t) { return 0; }
const char *loc_desc_space_name(int) { return nullptr; }

LocLoadModuleRef *loc_desc_find_load_module(const char *name) {
  if (!name) return nullptr;
  for (LocLoadModuleRef *m = loc_desc_first_load_module(); m; m = loc_desc_next_load_module(m))
    if (!loc_desc_load_module_added(m) && std::strcmp(loc_desc_load_module_name(m), name) == 0)
      return m;
  std::string prefix = name;
  size_t dot = prefix.find('.');
  if (dot != std::string::npos && dot > 0) prefix.resize(dot);
  for (LocLoadModuleRef *m = loc_desc_first_load_module(); m; m = loc_desc_next_load_module(m))
    if (!loc_desc_load_module_added(m) &&
        std::strncmp(loc_desc_load_module_name(m), prefix.c_str(), prefix.size()) == 0)
      return m;
  return nullptr;
}

#endif

const char *loc_desc_missing_file() { return g_missing.c_str(); }

void loc_describe_reset() {
#ifndef K470_LOCATE_DESCRIBE
  for (LocLoadModuleRef *m : modules()) delete m;
  modules().clear();
#endif
  for (auto &[user, kind] : live_records()) free_record(user, kind);
  live_records().clear();
  for (auto &[user, kind] : lent_records()) empty_record(user, kind);
  g_macro_defined = false;
  g_missing.clear();
}
