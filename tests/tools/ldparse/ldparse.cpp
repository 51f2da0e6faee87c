// Test program: reads every module of each file named on the command line with
// the linker's object reader, printing only the reader's messages (in quib's
// line form, under this program's name). Exit status as quib's.
#include <cstdio>
#include <cstring>

#include "host.h"
#include "ld_main.h"
#include "ld_msg.h"
#include "ld_parse.h"
#include "ld_settings.h"
#include "ld_token.h"

int main(int argc, char **argv) {
  LinkSettings &s = ld_settings();
  s.program_name = ld_strdup("ldparse");
  s.message_stream = stdout;
  ld_lib_setup();
  for (int i = 1; i < argc; ++i) {
    InputEntry *entry = ld_add_input(argv[i], INPUT_OBJECT);
    FILE *file = host_open_read(entry->name);
    if (!file) {
      ld_message(LD_E203_CANNOT_OPEN, entry->name);
      continue;
    }
    s.input = file;
    s.current = entry;
    ld_token_begin(file);
    do {
      ld_parse_object(nullptr);
    } while (ld_bytes_left() > 0);
    s.current = nullptr;
    s.input = nullptr;
    std::fclose(file);
  }
  ld_exit();
}
