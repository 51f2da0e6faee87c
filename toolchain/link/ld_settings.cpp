// Settings and input list of the linker.
#include "ld_settings.h"

#include <cstdlib>
#include <cstring>

#include "ld_msg.h"
#include "ld_names.h"

LinkSettings &ld_settings() {
  // Never destroyed: the exit routine runs inside std::exit, after which the
  // names it holds must still be reachable.
  static LinkSettings *settings = new LinkSettings;
  return *settings;
}

// The copy comes from malloc, so its owner releases it with std::free.
char *ld_strdup(const char *text) {
  char *copy = static_cast<char *>(std::malloc(std::strlen(text) + 1));
  if (!copy) ld_message(LD_F408_OUT_OF_MEMORY);
  std::strcpy(copy, text);
  return copy;
}

// The caller's buffer is changed but not kept: the entry owns its own copy.
InputEntry *ld_add_input(char *name, InputKind kind) {
  LinkSettings &s = ld_settings();
  ld_strlower(name);
  auto *entry = static_cast<InputEntry *>(std::calloc(1, sizeof(InputEntry)));
  if (!entry) ld_message(LD_F408_OUT_OF_MEMORY);
  entry->name = ld_strdup(name);
  // Both names share one block at first. ld_free_input compares the pointers to avoid freeing it
  // twice, so a different display name must be a separate heap block.
  entry->display_name = entry->name;
  entry->kind = kind;
  entry->format = -1;
  if (s.inputs_tail)
    s.inputs_tail->next = entry;
  else
    s.inputs = entry;
  s.inputs_tail = entry;
  return entry;
}

void ld_free_input(InputEntry *entry) {
  if (entry->display_name != entry->name) std::free(entry->display_name);
  std::free(entry->name);
  std::free(entry->type_remap);
  std::free(entry);
}

void ld_add_lib_dir(const char *dir) {
  if (!dir || !*dir) return;
  std::string text(dir);
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  char last = text.back();
  // "C:\Lib" becomes "c:\lib\", while "c:" stays as it is, because a backslash would turn the
  // drive's current directory into its root.
  if (last != '\\' && last != '/' && last != ':') text += '\\';
  ld_settings().library_dirs.push_back(ld_strdup(text.c_str()));
}

// An x of "m" queues "libm.a". The local string may go afterwards, since the entry copies it.
void ld_add_lib_option(const char *x) {
  if (!x || !*x) return;
  std::string name = std::string("lib") + x + ".a";
  ld_add_input(name.data(), INPUT_SEARCHED_LIBRARY);
}

void ld_settings_reset() {
  LinkSettings &s = ld_settings();
  // The head moves on before its entry is freed.
  while (InputEntry *entry = s.inputs) {
    s.inputs = entry->next;
    ld_free_input(entry);
  }
  for (char *dir : s.library_dirs) std::free(dir);
  for (char *text : {s.map_base, s.description, s.output_name, s.program_name, s.error_file_name,
                     s.callgraph_name, s.temp_data_name})
    std::free(text);
  // Streams are not closed here; their pointers are merely cleared.
  s = LinkSettings{};
}
