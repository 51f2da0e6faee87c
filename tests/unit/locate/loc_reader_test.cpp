// The locator's reader: where each pass stops and how the data part is read
// once for every process of the module's load module.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ld_parse.h"
#include "ld_token.h"
#include "loc_reader.h"
#include "loc_state.h"

namespace {

// A module with one section, no externals and no debug information; its data
// part is one SB and one LD record.
const char kModuleBytes[] =
    "\xE0\x05"
    "E0R88\x05m.out\xEC\x08\x03\xCC\xE2\xD7\x00\x00\xEA\x01\x00"
    "\xE6\x01\xD3\x01x"
    "\xE5\x01\xED\x02\xAA\xBB\xE1";
const std::string kModule(kModuleBytes, sizeof kModuleBytes - 1);

std::vector<ObjectRecordKind> g_kinds;
int g_resets = 0;

void record(ObjectRecord &r) { g_kinds.push_back(r.kind); }
void next_process() { ++g_resets; }

int count(ObjectRecordKind kind) {
  int n = 0;
  for (ObjectRecordKind k : g_kinds) n += k == kind;
  return n;
}

std::vector<ObjectRecordKind> read(const std::string &bytes, int pass, uint32_t processes) {
  g_kinds.clear();
  g_resets = 0;
  FILE *f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  int saved = loc_settings().pass;
  loc_settings().pass = pass;
  loc_reader_begin(f, processes, next_process);
  EXPECT_EQ(loc_parse_object(record), 0);
  loc_settings().pass = saved;
  std::fclose(f);
  return g_kinds;
}

TEST(LocReader, PassOneStopsBeforeTheData) {
  read(kModule, 1, 1);
  EXPECT_EQ(count(REC_ST), 1);
  EXPECT_EQ(count(REC_SB), 0);
  EXPECT_EQ(count(REC_ME), 0);
}

TEST(LocReader, DataPartOncePerProcess) {
  read(kModule, 2, 3);
  EXPECT_EQ(count(REC_SB), 3);
  EXPECT_EQ(count(REC_LD), 3);
  EXPECT_EQ(count(REC_ME), 1);
  EXPECT_EQ(g_resets, 2);
  EXPECT_EQ(loc_process_count(), 3u);
  EXPECT_EQ(loc_data_position(), static_cast<long>(kModule.size() - 7));
}

TEST(LocReader, ModuleThatBeginsAtItsDataPart) {
  const char bytes[] = "\xE5\x01\xED\x01\x00\xE1\xE1";  // a second ME in the trailer
  read(std::string(bytes, sizeof bytes - 1), 2, 1);
  EXPECT_EQ(count(REC_LD), 1);
  EXPECT_EQ(count(REC_ME), 2);
}

// One grammar, two variants: on the same bytes the linker's reader ends at the
// module's ME, the locator's reads on to the end of the input.
TEST(ObjectReaders, OnlyTheLinkerStopsAtTheModuleEnd) {
  const std::string bytes = kModule + "\xE1";
  g_kinds.clear();
  FILE *f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  ld_token_begin(f);
  EXPECT_EQ(ld_parse_object(record), 0);
  EXPECT_EQ(ld_read_position(), static_cast<long>(kModule.size()));
  std::fclose(f);
  EXPECT_EQ(count(REC_ME), 1);
  EXPECT_EQ(count(REC_LD), 1);
  read(bytes, 2, 1);
  EXPECT_EQ(count(REC_ME), 2);
  EXPECT_EQ(count(REC_LD), 1);
}

}  // namespace
