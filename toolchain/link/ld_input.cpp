// Opening and recognising inputs.
#include "ld_input.h"

#include <cstring>
#include <string>

#include "host.h"
#include "ld_msg.h"
#include "ld_settings.h"

namespace {

std::string g_current_name;
int g_listed_pass = 0;
int (*g_library_check)(InputEntry *, FILE *) = nullptr;

// Skips a name item; false when the bytes are no name.
bool skip_name(FILE *f) {
  int c = std::getc(f);
  if (c == EOF) return false;
  long length = 0;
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

void ld_set_library_check(int (*check)(InputEntry *, FILE *)) { g_library_check = check; }

void ld_close_input() {
  LinkSettings &s = ld_settings();
  if (s.input) std::fclose(s.input);
  s.input = nullptr;
  g_current_name.clear();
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
  if (entry->kind != INPUT_OBJECT && entry->kind != INPUT_LIBRARY && entry->kind != INPUT_MEMBER)
    return nullptr;
  FILE *f = host_open_read(entry->name);
  if (!f) {
    entry->kind = INPUT_UNUSABLE;
    ld_message(LD_E203_CANNOT_OPEN, entry->name);
    return nullptr;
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
  if (s.pass == 2) return 1;
  return g_library_check ? g_library_check(entry, s.input) : 1;
}
