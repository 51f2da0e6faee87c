// yalt LIBRARY OBJECT...: writes an object archive. Header: 0xF0 and 13 zero
// bytes; then one table-of-contents block per member {member offset, next
// block offset, name count, names} listing exactly the public names the member
// defines, a terminating block of ten zeros, and the members verbatim.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host.h"
#include "ld_main.h"
#include "ld_msg.h"
#include "ld_parse.h"
#include "ld_settings.h"
#include "ld_token.h"

namespace {

// The parse callback receives only a record, so the list it must fill is reached through this
// pointer. main sets it to the current member's list before each parse.
std::vector<std::string> *g_names = nullptr;

// Keeps the name of a REC_NI record that carries one and ignores other records. Names stay in the
// order the parser reports them.
void collect_publics(ObjectRecord &record) {
  if (record.kind == REC_NI && record.has_name) g_names->push_back(record.name);
}

// Writes the low byte first whatever the host's byte order: 0x00000125 becomes 25 01 00 00.
void put32(std::string &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Member {
  std::string bytes;
  std::vector<std::string> names;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: yalt library object...\n");
    return 1;
  }
  LinkSettings &s = ld_settings();
  s.program_name = ld_strdup("yalt");
  ld_lib_setup();
  std::vector<Member> members;
  for (int i = 2; i < argc; ++i) {
    FILE *f = host_open_read(argv[i]);
    if (!f) {
      std::fprintf(stderr, "yalt: cannot open %s\n", argv[i]);
      return 1;
    }
    Member member;
    InputEntry *entry = ld_add_input(argv[i], INPUT_OBJECT);
    s.current = entry;
    g_names = &member.names;
    ld_token_begin(f);
    ld_parse_object(collect_publics);
    s.current = nullptr;
    // Parsing has read from this stream, so go back to the start: the archive holds the whole
    // object file byte for byte.
    std::rewind(f);
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      member.bytes.append(buffer, n);
    std::fclose(f);
    for (const std::string &name : member.names) {
      // The table stores a name's length in one byte, so 255 is the largest that fits.
      if (name.size() > 255) {
        std::fprintf(stderr, "yalt: public name longer than 255 bytes in %s cannot be listed\n",
                     argv[i]);
        return 1;
      }
    }
    members.push_back(std::move(member));
  }
  uint32_t toc_size = 10;  // the terminating block
  for (const Member &m : members) {
    toc_size += 10;
    for (const std::string &name : m.names) toc_size += 1 + static_cast<uint32_t>(name.size());
  }
  std::string out(1, static_cast<char>(0xF0));
  out.append(13, '\0');
  // Member offsets count from the start of the archive, so the table's full size must be known
  // before the first block is written. One member with the single name "ab" gives 10 + 10 + 3 = 23
  // table bytes: its block starts at 14, the terminating block at 27 and the member at 37.
  uint32_t member_offset = 14 + toc_size;
  for (const Member &m : members) {
    uint32_t block = static_cast<uint32_t>(out.size());
    uint32_t next = block + 10;
    for (const std::string &name : m.names) next += 1 + static_cast<uint32_t>(name.size());
    put32(out, member_offset);
    put32(out, next);
    out += static_cast<char>(m.names.size() & 0xFF);
    out += static_cast<char>((m.names.size() >> 8) & 0xFF);
    for (const std::string &name : m.names) {
      out += static_cast<char>(name.size());
      out += name;
    }
    member_offset += static_cast<uint32_t>(m.bytes.size());
  }
  out.append(10, '\0');
  for (const Member &m : members) out += m.bytes;
  FILE *f = host_fopen(argv[1], "wb");
  // fclose is part of the test because buffered bytes may fail to reach the disk only then.
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "yalt: cannot write %s\n", argv[1]);
    return 1;
  }
  ld_exit();
}
