// File names, extension holders and the temporary data file.
#include "ld_names.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host.h"
#include "qvr_startup.h"
#include "strbuf.h"

namespace {

// A holder's text stays null until an extension is set or its default is first asked for.
ExtensionHolder g_output_ext, g_map_ext, g_callgraph_ext, g_errorfile_ext;

// Offset of the '.' that begins the extension of the name's file part, or -1.
long extension_dot(const char *name) {
  // Searching from the file part keeps a dot in a directory name from counting: "a.b/c" has no
  // extension.
  size_t base = host_base_offset(name);
  const char *dot = std::strrchr(name + base, '.');
  return dot ? static_cast<long>(dot - name) : -1;
}

}  // namespace

// Points into path, so the result lives only as long as path does.
const char *ld_basename(const char *path) { return path + host_base_offset(path); }

void ld_strlower(char *text) {
  // The cast matters because tolower is undefined for negative character values.
  for (; *text; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

void ld_strip_ext(char *name) {
  long dot = extension_dot(name);
  if (dot >= 0) name[dot] = '\0';
}

// Returns malloc memory that the caller must free, or null when there is none. Only the last
// extension goes: "a.b.c" with ".out" gives "a.b.out".
char *ld_replace_ext(const char *name, const char *ext) {
  size_t keep = std::strlen(name);
  long dot = extension_dot(name);
  // A dot that begins the file part is no extension here, so ".abc" becomes ".abc.out".
  if (dot >= 0 && static_cast<size_t>(dot) != host_base_offset(name))
    keep = static_cast<size_t>(dot);
  size_t ext_len = std::strlen(ext);
  char *result = static_cast<char *>(std::malloc(keep + ext_len + 1));
  if (!result) return nullptr;
  std::memcpy(result, name, keep);
  std::memcpy(result + keep, ext, ext_len + 1);
  return result;
}

// An empty text counts as unset. The default is then stored in the holder, so later calls find it
// there.
const char *ld_ext_get(ExtensionHolder *holder, const char *default_text) {
  if (!holder->text || strbuf_length(holder->text) == 0) {
    if (!default_text) return nullptr;
    ld_ext_set(holder, default_text);
  }
  return strbuf_cstr(holder->text);
}

// A null text leaves the present extension as it is.
void ld_ext_set(ExtensionHolder *holder, const char *text) {
  if (!text) return;
  if (!holder->text) holder->text = strbuf_new(std::strlen(text) + 1);
  if (holder->text) strbuf_set_cstr(holder->text, text);
}

ExtensionHolder *ld_output_ext_holder() { return &g_output_ext; }
ExtensionHolder *ld_map_ext_holder() { return &g_map_ext; }
ExtensionHolder *ld_callgraph_ext_holder() { return &g_callgraph_ext; }
ExtensionHolder *ld_errorfile_ext_holder() { return &g_errorfile_ext; }
const char *ld_output_ext() { return ld_ext_get(&g_output_ext, ".out"); }
const char *ld_map_ext() { return ld_ext_get(&g_map_ext, ".lnl"); }
const char *ld_callgraph_ext() { return ld_ext_get(&g_callgraph_ext, ".cal"); }
const char *ld_errorfile_ext() { return ld_ext_get(&g_errorfile_ext, ".elk"); }

FILE *ld_temp_file(const char *prefix, char **name_out, void (*cannot_create)(const char *name)) {
  *name_out = nullptr;
  char *name = qvr_temp_name(host_temp_dir(), prefix, ".tld");
  if (!name) {
    cannot_create(prefix);
    return nullptr;
  }
  *name_out = name;
  // Registered before the open, so the file is already on the cleanup list if opening fails.
  host_cleanup_add(name);
  // qvr_temp_name created the file exclusively (mode 0600); "r+b" keeps it.
  FILE *file = host_fopen(name, "r+b");
  // Here *name_out is already set although null is returned; it stays null only when no name could
  // be made.
  if (!file) cannot_create(name);
  return file;
}

void ld_names_reset() {
  for (ExtensionHolder *holder : {&g_output_ext, &g_map_ext, &g_callgraph_ext, &g_errorfile_ext}) {
    strbuf_free(holder->text);
    // Nulling the text lets the next ld_ext_get start again from the default.
    holder->text = nullptr;
  }
}
