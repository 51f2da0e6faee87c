// The locator's registry of open files and its extension holders.
#include "loc_files.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "host.h"
#include "ld_names.h"
#include "loc_msg.h"
#include "loc_state.h"
#include "qvr_startup.h"
#include "strbuf.h"

namespace {

// Maps each open stream to its name and whether it is temporary, so that closing can check for
// write errors and delete the file if wanted. loc_open_file and loc_temp_file add records; the
// public close functions go through close_checked, which takes the record out again. Temporary
// names also sit on the host's cleanup list while their stream is open. The extension holders are
// separate state, filled on first read and emptied together with the registry by loc_files_reset.
struct OpenFileRecord {
  std::string name;
  bool has_name;
  bool temporary;
};

std::map<FILE *, OpenFileRecord> &registry() {
  static std::map<FILE *, OpenFileRecord> files;
  return files;
}

void register_file(FILE *stream, const char *name, bool temporary) {
  registry()[stream] = OpenFileRecord{name ? name : "", name != nullptr, temporary};
  if (temporary && name) host_cleanup_add(name);
}

// Closes with the write check; the record leaves the registry first, so that
// F421 (which may end the run) never meets it again.
void close_checked(FILE *stream, bool remove) {
  // A stream that is not registered is left untouched, not even closed.
  auto it = registry().find(stream);
  if (it == registry().end()) return;
  // Copied because the erase destroys the record, while its name is still needed for the removal
  // and the message.
  OpenFileRecord record = it->second;
  registry().erase(it);
  // The error flag has to be read before fclose ends the stream. fclose can fail on its own when
  // it flushes buffered data, so either failure leads to F421.
  bool failed = std::ferror(stream) != 0;
  if (std::fclose(stream) != 0) failed = true;
  if (record.has_name && (remove || record.temporary)) host_cleanup_remove(record.name.c_str());
  if (remove && record.has_name) host_remove(record.name.c_str());
  if (failed) loc_message(LOC_F421_ERROR_WRITING_FILE, record.has_name ? record.name.c_str() : "?");
}

void close_all(bool remove_all) {
  // Starts again from begin() because close_checked erases the entry, which would invalidate an
  // iterator kept across the call.
  while (!registry().empty()) {
    auto it = registry().begin();
    close_checked(it->first, remove_all || it->second.temporary);
  }
}

const char *holder(ExtensionHolder &h, const char *default_text) {
  return ld_ext_get(&h, default_text);
}

}  // namespace

FILE *loc_open_file(const char *name, const char *mode) {
  if (!name || !mode) return nullptr;
  FILE *stream = host_fopen(name, mode);
  if (!stream) {
    bool reading = std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "r") == 0;
    loc_message(reading ? LOC_F401_CANNOT_OPEN : LOC_F400_CANNOT_CREATE_FILE, name);
    return nullptr;
  }
  register_file(stream, name, false);
  return stream;
}

FILE *loc_temp_file(const char *prefix, char **name_out) {
  const char *dir = host_getenv("TMPDIR");
  char *name = qvr_temp_name(dir && *dir ? dir : nullptr, prefix, ".tld");
  // Stored ahead of the failure checks, so the caller holds the name even when the open below
  // fails.
  if (name_out) *name_out = name;
  if (!name) {
    loc_message(LOC_F400_CANNOT_CREATE_FILE, prefix);
    return nullptr;
  }
  FILE *stream = host_fopen(name, "w+b");
  if (!stream) {
    host_remove(name);
    loc_message(LOC_F400_CANNOT_CREATE_FILE, name);
    return nullptr;
  }
  register_file(stream, name, true);
  return stream;
}

void loc_close_file(FILE *stream) { close_checked(stream, false); }

int loc_file_registered(FILE *stream) { return registry().count(stream) ? 1 : 0; }

void loc_close_and_remove(FILE *stream) { close_checked(stream, true); }

void loc_close_all_remove() { close_all(true); }

void loc_close_all_remove_temps() { close_all(false); }

namespace {
ExtensionHolder g_object_ext{nullptr}, g_map_ext{nullptr}, g_description_ext{nullptr},
    g_error_ext{nullptr};
}  // namespace

const char *loc_object_ext() { return holder(g_object_ext, ".out"); }
const char *loc_map_ext() { return holder(g_map_ext, ".map"); }
const char *loc_description_ext() { return holder(g_description_ext, ".dsc"); }
const char *loc_error_ext() { return holder(g_error_ext, ".elc"); }

char *loc_derived_name(const char *name, const char *ext) {
  char *derived = ld_replace_ext(name ? name : "", ext);
  if (!derived) loc_message(LOC_F411_OUT_OF_MEMORY);
  return derived;
}

void loc_files_reset() {
  // Plain close: no F421 is raised and no file is deleted here.
  for (auto &entry : registry()) std::fclose(entry.first);
  registry().clear();
  for (ExtensionHolder *h : {&g_object_ext, &g_map_ext, &g_description_ext, &g_error_ext}) {
    strbuf_free(h->text);
    h->text = nullptr;
  }
}
