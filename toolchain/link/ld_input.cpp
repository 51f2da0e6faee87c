// Opening and recognising inputs.
#include "ld_input.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host.h"
#include "i3e_var.h"
#include "ld_actions.h"
#include "ld_msg.h"
#include "ld_names.h"
#include "ld_settings.h"
#include "ld_symbols.h"
#include "qvr_startup.h"

namespace {

// Name under which the stream in s.input was opened. ld_open_input compares it with the entry's
// name, so an archive and the members taken from it share one stream and need only a seek.
std::string g_current_name;
// Pass in which the open file was last listed. A file that stays open into the next pass is listed
// once more there, though it is not opened again.
int g_listed_pass = 0;

// State of the archive scan, kept between calls for the whole run.
struct ArchiveScan {
  // Cleared only when a member was taken from a block that has a successor; the next call then
  // goes on at resume instead of reading the header.
  bool start_from_header = true;
  long resume = 0;
  long after_header = 0;
  // Tells a scan begun at the header from a resumed one, whose rescan marker is already in the
  // input list.
  bool header_read = false;
  // The scan's second result: when set on return, ld_check_input puts a rescan entry behind the
  // returned entry.
  bool rescan_marker = false;
};
// One state serves all libraries. That works because the member and the copy of the library are
// linked directly behind the scanned entry, so the scan is resumed before the list reaches another
// archive.
ArchiveScan g_scan;
// The members taken so far, by library name and member position: a member is
// taken once. One that did not define what the table of contents promised
// (a member of another format, or a table that lies) would otherwise be taken
// again and again, without end.
std::set<std::pair<std::string, uint32_t>> g_taken;

constexpr long kArchiveHeaderSize = 14;
// The fixed part of a block: four bytes member position, four bytes position of the next block,
// two bytes name count. The names follow it.
constexpr long kTocBlockSize = 10;

// Skips a name item; false when the bytes are no name.
bool skip_name(FILE *f) {
  int c = std::getc(f);
  if (c == EOF) return false;
  long length = 0;
  // A first byte below 0x80 is itself the length. 0x81 to 0x84 announce one to four length bytes,
  // high byte first: 0x82 0x01 0x2C gives 300. 0xDE and 0xDF announce one and two in the same way.
  if (c < 0x80)
    length = c;
  else if (c == 0x80)
    length = 0;
  else if (c >= 0x81 && c <= 0x84) {
    for (int i = 0; i < c - 0x80; ++i) {
      int b = std::getc(f);
      if (b == EOF) return false;
      length = (length << 8) | b;
    }
  } else if (c == 0xDE || c == 0xDF) {
    for (int i = 0; i < c - 0xDD; ++i) {
      int b = std::getc(f);
      if (b == EOF) return false;
      length = (length << 8) | b;
    }
  } else {
    return false;
  }
  // A seek beyond the end of a file succeeds, so a name that is cut short is noticed only by the
  // caller's next read.
  return length >= 0 && std::fseek(f, length, SEEK_CUR) == 0;
}

}  // namespace

bool ld_is_object(FILE *f) {
  long at = std::ftell(f);
  bool ok = std::getc(f) == 0xE0 && skip_name(f) && skip_name(f) && std::getc(f) == 0xEC;
  std::fseek(f, at, SEEK_SET);
  return ok;
}

const char *ld_object_format_name() { return "YOLM-695"; }

void ld_close_input() {
  LinkSettings &s = ld_settings();
  if (s.input) std::fclose(s.input);
  s.input = nullptr;
  g_current_name.clear();
}

namespace {

uint32_t little_endian(const unsigned char *p, int n) {
  uint32_t value = 0;
  // Starts at the last byte, the highest one: 10 02 00 00 gives 0x210. The 32-bit result limits n
  // to 4.
  for (int i = n - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

long file_size(FILE *f) {
  long at = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, at, SEEK_SET);
  return size;
}

// A copy of an entry inserted after another.
InputEntry *insert_after(InputEntry *after, const InputEntry *model, InputKind kind,
                         uint32_t offset) {
  LinkSettings &s = ld_settings();
  auto *entry = static_cast<InputEntry *>(std::calloc(1, sizeof(InputEntry)));
  if (!entry) ld_message(LD_F408_OUT_OF_MEMORY);
  entry->name = ld_strdup(model->name);
  // Both pointers share one string, so whoever frees the names must compare them first, as
  // ld_open_input does.
  entry->display_name = entry->name;
  entry->kind = kind;
  entry->offset = offset;
  // A member's format stays -1 until ld_check_input has recognised it in pass 1; a negative format
  // keeps it out of pass 2.
  entry->format = kind == INPUT_MEMBER ? -1 : model->format;
  entry->next = after->next;
  after->next = entry;
  if (s.inputs_tail == after) s.inputs_tail = entry;
  return entry;
}

// Ends a scan: the next one starts from the header.
InputEntry *scan_done(InputEntry *entry, bool reset_resume) {
  g_scan.rescan_marker = false;
  if (reset_resume) g_scan.resume = g_scan.after_header;
  g_scan.start_from_header = true;
  return entry;
}

// A table of contents that points outside the file or backwards ends the scan.
InputEntry *scan_corrupt(InputEntry *entry) {
  ld_message(LD_E210_LIBRARY_FORMAT, entry->name);
  g_scan.resume = g_scan.after_header;
  return scan_done(entry, false);
}

bool open_candidate(const std::string &path, FILE **out) {
  *out = host_open_read(path.c_str());
  return *out != nullptr;
}

// Looks for a searched library along the directory list, then beside the program.
FILE *search_library(InputEntry *entry, std::string *found, bool *no_path) {
  LinkSettings &s = ld_settings();
  *no_path = false;
  if (s.library_dirs.empty()) {
    // With no directory list this warning stands in for E203: no_path keeps ld_open_input from
    // reporting the same library twice.
    if (!s.skip_system_libraries) ld_message(LD_W106_NO_SEARCH_PATH, "KROLIB");
    *no_path = true;
    return nullptr;
  }
  FILE *f = nullptr;
  for (const char *dir : s.library_dirs) {
    // Nothing is put between the two parts, so a directory in the list must already end in its
    // separator.
    std::string path = std::string(dir) + entry->name;
    if (open_candidate(path, &f)) {
      *found = path;
      return f;
    }
  }
  // When the variable is set, the directories beside the program are not tried.
  if (host_getenv("KROLIB")) return nullptr;
  std::string processor = ld_processor_name();
  std::string lower = processor;
  ld_strlower(lower.data());
  // The lower-case folder goes first: for a processor Abc, ../lib/abc/ and then ../lib/Abc/.
  for (const std::string &sub : {lower, processor}) {
    char *dir = qvr_program_dir(nullptr, nullptr, ("../lib/" + sub + "/").c_str());
    if (!dir) continue;
    std::string path = std::string(dir) + entry->name;
    std::free(dir);
    if (open_candidate(path, &f)) {
      *found = path;
      return f;
    }
  }
  return nullptr;
}

}  // namespace

bool ld_is_archive(FILE *f) {
  long at = std::ftell(f);
  std::rewind(f);
  unsigned char header[kArchiveHeaderSize];
  bool ok = std::fread(header, 1, sizeof header, f) == sizeof header && header[0] == 0xF0;
  std::fseek(f, at, SEEK_SET);
  return ok;
}

const char *ld_archive_format_name() { return "Dorqlut AR3"; }

// Takes at most one member per call. On a hit the list L becomes L, member, L', and L' is
// returned: the member is parsed next, and reaching L' resumes the scan with the externals that
// the member added.
InputEntry *ld_scan_archive(FILE *f, InputEntry *entry) {
  long size = file_size(f);
  if (!g_scan.start_from_header) {
    std::fseek(f, g_scan.resume, SEEK_SET);
    g_scan.header_read = false;
  } else {
    unsigned char header[kArchiveHeaderSize];
    std::rewind(f);
    if (std::fread(header, 1, sizeof header, f) != sizeof header) return scan_done(entry, false);
    g_scan.after_header = std::ftell(f);
    g_scan.rescan_marker = true;
    g_scan.header_read = true;
  }
  for (;;) {
    long block_at = std::ftell(f);
    unsigned char block[kTocBlockSize];
    if (std::fread(block, 1, sizeof block, f) != sizeof block) return scan_done(entry, false);
    uint32_t member = little_endian(block, 4), next = little_endian(block + 4, 4);
    uint32_t count = little_endian(block + 8, 2);
    if (member == 0) return scan_done(entry, true);
    // The next block must lie behind this one, which makes the chain strictly advance and the loop
    // end. A block at 14 that names 14 as its successor is refused.
    if (static_cast<long>(member) >= size ||
        (next != 0 && (static_cast<long>(next) >= size || static_cast<long>(next) <= block_at)))
      return scan_corrupt(entry);
    bool take = false;
    for (uint32_t i = 0; i < count; ++i) {
      int length = std::getc(f);
      if (length == EOF) return scan_done(entry, false);
      char name[256];
      if (std::fread(name, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length))
        return scan_done(entry, false);
      name[length] = '\0';
      // The remaining names are still read: if the member turns out to be taken already, the loop
      // goes on at the stream position, which must then be the end of this block.
      if (take) continue;
      MUFOM *record = i3e_name_lookup(name);
      take = record && record->kind == I3E_KIND_X &&
             !(record->flags & (LD_EXTERNAL_DEFAULT | LD_EXTERNAL_ALIAS));
    }
    if (take && !g_taken.emplace(entry->name, member).second) take = false;
    if (take) {
      InputEntry *taken = insert_after(entry, entry, INPUT_MEMBER, member);
      InputEntry *copy = insert_after(taken, entry, INPUT_LIBRARY, 0);
      if (!g_scan.header_read) g_scan.rescan_marker = false;
      // After the last block there is nothing to resume, so the library copy searches again from
      // the header; g_taken keeps that search from taking the same members.
      g_scan.start_from_header = next == 0;
      g_scan.resume = static_cast<long>(next);
      return copy;
    }
    if (next == 0) return scan_done(entry, false);
  }
}

FILE *ld_open_input(InputEntry *entry) {
  LinkSettings &s = ld_settings();
  if (s.input && g_current_name == entry->name) {
    if (g_listed_pass != s.pass) {
      ld_list_in_progress(entry->name);
      g_listed_pass = s.pass;
    }
    std::fseek(s.input, static_cast<long>(entry->offset), SEEK_SET);
    return s.input;
  }
  ld_close_input();
  FILE *f = nullptr;
  bool no_path = false;
  std::string found;
  if (entry->kind == INPUT_OBJECT || entry->kind == INPUT_LIBRARY || entry->kind == INPUT_MEMBER) {
    f = host_open_read(entry->name);
  } else if (entry->kind == INPUT_SEARCHED_LIBRARY) {
    f = search_library(entry, &found, &no_path);
  } else {
    return nullptr;
  }
  if (!f) {
    if (!no_path) ld_message(LD_E203_CANNOT_OPEN, entry->name);
    // An unusable entry matches none of the kinds above, so a later call returns nullptr without a
    // second E203.
    entry->kind = INPUT_UNUSABLE;
    return nullptr;
  }
  // A library that was found becomes an ordinary one under its full path, so copies of it and pass
  // 2 open it without a search. This must come before g_current_name is set from the name.
  if (entry->kind == INPUT_SEARCHED_LIBRARY) {
    entry->kind = INPUT_LIBRARY;
    if (entry->display_name != entry->name) std::free(entry->display_name);
    std::free(entry->name);
    entry->name = ld_strdup(found.c_str());
    entry->display_name = entry->name;
  }
  s.input = f;
  g_current_name = entry->name;
  g_listed_pass = s.pass;
  ld_list_in_progress(entry->name);
  std::fseek(f, static_cast<long>(entry->offset), SEEK_SET);
  return f;
}

int ld_check_input(InputEntry *entry) {
  LinkSettings &s = ld_settings();
  if (entry->kind == INPUT_OBJECT || entry->kind == INPUT_MEMBER) {
    if (s.pass == 1) {
      if (!ld_is_object(s.input)) {
        ld_message(LD_E209_OBJECT_FORMAT, entry->name);
        return 1;
      }
      entry->format = 0;  // the first (only) object format: no V006
    }
    return entry->format >= 0 ? 0 : 1;
  }
  // Pass 2 has nothing to do for libraries: the members they gave are already in the list as
  // entries of their own.
  if (s.pass == 2 || entry->kind == INPUT_UNUSABLE) return 1;
  if (entry->kind == INPUT_RESCAN) {
    if (!ld_new_external_flag()) return 1;
    ld_message(LD_V004_RESCANNING);
  } else {
    if (!ld_is_archive(s.input)) {
      ld_message(LD_E210_LIBRARY_FORMAT, entry->name);
      entry->kind = INPUT_UNUSABLE;
      return 1;
    }
    entry->format = 0;  // the first (only) library format: no V007
  }
  InputEntry kept = *entry;
  InputEntry *after = ld_scan_archive(s.input, entry);
  if (g_scan.rescan_marker) {
    // Cleared before the member is parsed, so that the marker searches again only if a new
    // external turns up after this point.
    ld_clear_new_external_flag();
    insert_after(after, &kept, INPUT_RESCAN, 0);
  }
  return 1;
}

void ld_rescan_marker(InputEntry *marker) {
  if (ld_open_input(marker)) ld_check_input(marker);
}

void ld_input_reset() {
  g_current_name.clear();
  g_listed_pass = 0;
  g_scan = ArchiveScan{};
  g_taken.clear();
}
