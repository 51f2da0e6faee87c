// The writers of formats 0 and 1: the buffered byte writer of the debug part,
// the data records, the conversion and reordering of the debug-block tree,
// and the locator's variant of the type table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host.h"
#include "i3e_cnv.h"
#include "i3e_emlw.h"
#include "i3e_exp.h"
#include "i3e_low.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "loc_actions.h"
#include "loc_debug.h"
#include "loc_files.h"
#include "loc_format.h"
#include "loc_ieee.h"
#include "loc_msg.h"
#include "loc_state.h"
#include "loc_type.h"
#include "loc_var.h"
#include "loc_yolm.h"

namespace {

std::string hex(const std::vector<uint8_t> &bytes, size_t from = 0, size_t to = std::string::npos) {
  std::string text;
  char cell[4];
  for (size_t i = from; i < bytes.size() && i < to; ++i) {
    std::snprintf(cell, sizeof cell, "%s%02x", text.empty() ? "" : " ", bytes[i]);
    text += cell;
  }
  return text;
}

std::vector<uint8_t> contents(FILE *f) {
  std::fflush(f);
  long end = std::ftell(f);
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  std::rewind(f);
  size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  bytes.resize(got);
  std::fseek(f, 0, SEEK_END);
  return bytes;
}

EXPR_N number(uint64_t value) {
  EXPR_N n{};
  i3e_num_set(&n, value);
  return n;
}

// Runs a writer against files of its own; messages are captured.
class IeeeWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = loc_settings();
    loc_msg_reset();
    messages_ = open_memstream(&buffer_, &size_);
    LocSettings &s = loc_settings();
    s.message_stream = messages_;
    s.program_name = program_;
    s.output = std::tmpfile();
    s.temp_data = std::tmpfile();
    s.inputs = nullptr;
    loc_format_settings() = FormatSettings();
    s.record_bytes = 0;
    loc_ieee_suboptions("");
    ReaderState &r = loc_reader_state();
    saved_reader_ = r;
    r.bits_per_mau = 8;
    r.maus_per_address = 3;
    loc_ieee_reset();
    loc_yolm_reset();
    i3e_module_reset();
    // Records of the store carry the locator's fields.
    i3e_init(static_cast<int>(sizeof(LocVar)), nullptr, nullptr, nullptr, nullptr);
    i3e_dbg_init(0, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    LocSettings &s = loc_settings();
    std::fclose(s.output);
    std::fclose(s.temp_data);
    std::fclose(messages_);
    std::free(buffer_);
    i3e_dbg_reset();
    loc_reader_state() = saved_reader_;
    loc_settings() = saved_;
    loc_msg_reset();
    loc_format_settings() = FormatSettings();
  }
  // New files and a new writer state within one test.
  void fresh(int record_size) {
    LocSettings &s = loc_settings();
    std::fclose(s.output);
    std::fclose(s.temp_data);
    s.output = std::tmpfile();
    s.temp_data = std::tmpfile();
    loc_format_settings() = FormatSettings();
    s.record_bytes = 0;
    loc_ieee_suboptions(record_size ? ("b" + std::to_string(record_size)).c_str() : "");
    loc_ieee_reset();
    i3e_module_reset();
  }
  std::string printed() {
    std::fflush(messages_);
    return std::string(buffer_, size_);
  }
  // The one input, whose debug information goes out.
  void use_debug_input() {
    input_.name = input_name_;
    input_.flags = LOC_INPUT_DEBUG;
    loc_settings().inputs = &input_;
  }
  LocInput input_{};
  char input_name_[6] = "t.out";
  LocSettings saved_;
  ReaderState saved_reader_;
  char program_[5] = "vorn";
  char *buffer_ = nullptr;
  size_t size_ = 0;
  FILE *messages_ = nullptr;
};

TEST(IeeeWindow, PatchesInsideAndBeforeTheWindow) {
  FILE *f = std::tmpfile();
  std::fputs("head", f);
  auto *w = new DebugWindow;
  loc_window_begin(*w, f);
  std::vector<uint8_t> expected(4, 0);
  expected[0] = 'h', expected[1] = 'e', expected[2] = 'a', expected[3] = 'd';
  for (int i = 0; i < 50000; ++i) {
    loc_window_put(i & 0xFF, w);
    expected.push_back(static_cast<uint8_t>(i & 0xFF));
  }
  EXPECT_EQ(loc_window_position(w), 50004);
  // One patch long written out, one still in the window.
  for (long at : {10L, 49000L}) {
    long end = loc_window_position(w);
    loc_window_seek(*w, at);
    for (int k = 0; k < 5; ++k) {
      loc_window_put(0xA0 + k, w);
      expected[static_cast<size_t>(at + k)] = static_cast<uint8_t>(0xA0 + k);
    }
    loc_window_seek(*w, end);
  }
  loc_window_put(0x55, w);
  expected.push_back(0x55);
  loc_window_end(*w);
  EXPECT_FALSE(w->failed);
  EXPECT_EQ(contents(f), expected);
  delete w;
  std::fclose(f);
}

TEST_F(IeeeWriters, LoadRecordsOfAtMostTheRecordSize) {
  // 4 bytes at 0x1000 in output section 1: SB 1, AS P1 = 0x1000, one LD.
  uint8_t four[] = {1, 2, 3, 4};
  EXPR_N at = number(0x1000);
  loc_ieee_data_at(&at, 4, four, 1, 1);
  loc_ieee_finish();
  std::vector<uint8_t> out = contents(loc_settings().output);
  EXPECT_EQ(hex(out, 0, 14), "e5 01 e2 d0 01 82 10 00 ed 04 01 02 03 04");
}

TEST_F(IeeeWriters, PiecesJoinSplitAndMove) {
  struct Piece {
    uint64_t address;
    uint16_t length;
    uint16_t section;
  };
  struct Case {
    const char *name;
    int record_size;
    std::vector<Piece> pieces;
    std::vector<int> load_lengths;  // the LD records in order
    int moves;                      // AS P records
    int section_begins;
  } cases[] = {
      {"128 bytes by default", 0, {{0x2000, 128, 1}}, {124, 4}, 1, 1},
      {"consecutive pieces share a record", 0, {{0x2000, 10, 1}, {0x200A, 6, 1}}, {16}, 1, 1},
      {"a gap starts a new record", 0, {{0x2000, 10, 1}, {0x2100, 6, 1}}, {10, 6}, 2, 1},
      {"another section", 0, {{0x2000, 3, 1}, {0x3000, 3, 2}}, {3, 3}, 2, 2},
      {"the largest record", 200, {{0x2000, 300, 1}}, {127, 127, 46}, 1, 1},
      {"a negative size takes the default", -5, {{0x2000, 130, 1}}, {124, 6}, 1, 1},
  };
  for (const Case &c : cases) {
    fresh(c.record_size);
    std::vector<uint8_t> data(400);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    for (const Piece &p : c.pieces) {
      EXPR_N at = number(p.address);
      loc_ieee_data_at(&at, p.length, data.data(), p.section, 1);
    }
    loc_ieee_finish();
    std::vector<uint8_t> out = contents(loc_settings().output);
    // Walk the data records: SB n, AS P n expr, LD n bytes, up to the trailer.
    std::vector<int> loads;
    int moves = 0, begins = 0;
    for (size_t i = 0; i < out.size();) {
      if (out[i] == 0xE5) {
        ++begins;
        i += 2;
      } else if (out[i] == 0xE2 && out[i + 1] == 0xD0) {
        ++moves;
        i += 3;
        i += out[i] >= 0x80 ? 1 + (out[i] - 0x80) : 1;
      } else if (out[i] == 0xED) {
        loads.push_back(out[i + 1]);
        i += 2 + out[i + 1];
      } else {
        break;
      }
    }
    EXPECT_EQ(loads, c.load_lengths) << c.name;
    EXPECT_EQ(moves, c.moves) << c.name;
    EXPECT_EQ(begins, c.section_begins) << c.name;
  }
}

TEST_F(IeeeWriters, YolmRecordsSharedRelocationCode) {
  LocSettings &s = loc_settings();
  uint8_t bytes[] = {0x12, 0x34};
  EXPR_N at = number(0x10);
  loc_yolm_data_at(&at, 2, bytes, 3, 0);
  at = number(0x12);
  loc_yolm_data_at(&at, 2, bytes, 3, 0);
  at = number(0x20);
  loc_yolm_data_at(&at, 2, bytes, 3, 1);
  EXPECT_EQ(hex(contents(s.output)),
            "e5 03 e2 d0 03 10 e4 02 12 34 02 12 34 e2 d0 03 20 ed 02 12 34");
}

// A tree: the input's block holds a module-level type container and one
// module scope with a name container.
DebugBlock *tree(const TypeRecord *type, MUFOM *symbol) {
  i3e_dbg_begin("t.out", DB_GLOB, nullptr);
  i3e_dbg_add_type(const_cast<TypeRecord *>(type));
  i3e_dbg_begin("m", DB_GLOB, nullptr);
  i3e_dbg_add_name(symbol);
  i3e_dbg_end(nullptr);
  DebugBlock *input = i3e_dbg_current();
  i3e_dbg_end(nullptr);
  return input;
}

std::string find(const std::string &haystack, const std::string &needle) {
  return haystack.find(needle) == std::string::npos ? "missing " + needle : "";
}

TEST_F(IeeeWriters, TypeConversionAndLayoutSwitch) {
  use_debug_input();
  TypeRecord type;
  type.index = 0x101;
  type.body = {'Q', 4, 5};
  MUFOM *symbol = i3e_mufom_new();
  symbol->name = loc_strdup("v");
  i3e_make_n(symbol);
  tree(&type, symbol);
  for (bool layout : {true, false}) {
    std::FILE *out = loc_settings().output;
    std::fseek(out, 0, SEEK_END);
    long before = std::ftell(out);
    loc_ieee_reset();
    loc_format_settings().ieee_layout = layout;
    loc_ieee_module_end();
    std::vector<uint8_t> all = contents(out);
    std::string text = hex(all, static_cast<size_t>(before));
    // TY 0x101, N <name>, then 'n' 3, the rest and the kept 4.
    std::string ty = "f2 82 01 01 ce";
    EXPECT_EQ(find(text, ty), "") << text;
    EXPECT_EQ(find(text, "6e 03 05 04"), "") << text;
    // Layout on: no BB2, the types go to the scope's BB1; off: a BB2 block.
    EXPECT_EQ(text.find("f8 02") != std::string::npos, !layout) << text;
    EXPECT_EQ(text.find("f8 01") != std::string::npos, true) << text;
    // Every block's size is patched: the first block's size reaches the end
    // of its block.
    size_t first = text.find("f8 0");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.substr(first + 6, 14), "84 00 00 00 00") << text;
  }
  loc_settings().inputs = nullptr;
}

TEST_F(IeeeWriters, ScopesLiftSourceAndAssemblerBlocks) {
  i3e_dbg_begin("t.out", DB_GLOB, nullptr);
  i3e_dbg_begin("m", DB_GLOB, nullptr);
  i3e_dbg_begin("asm", DB_ASMD, nullptr);
  i3e_dbg_end(nullptr);
  i3e_dbg_begin("a.c", DB_LINS, nullptr);
  i3e_dbg_end(nullptr);
  i3e_dbg_begin("f", 0, nullptr);
  i3e_dbg_end(nullptr);
  i3e_dbg_begin("b.c", DB_LINS, nullptr);
  i3e_dbg_end(nullptr);
  i3e_dbg_end(nullptr);
  DebugBlock *input = i3e_dbg_current();
  i3e_dbg_end(nullptr);
  loc_debug_reorder(input);
  std::vector<std::string> names;
  std::vector<int> levels;
  for (auto *c = static_cast<DebugBlock *>(input->first); c; c = c->next) {
    names.push_back(c->name);
    levels.push_back(c->db_levl);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"m", "a.c", "b.c", "asm"}));
  EXPECT_EQ(levels, (std::vector<int>{2, 2, 2, 2}));
  auto *scope = static_cast<DebugBlock *>(input->first);
  ASSERT_NE(scope->first, nullptr);
  EXPECT_STREQ(static_cast<DebugBlock *>(scope->first)->name, "f");
  EXPECT_EQ(static_cast<DebugBlock *>(scope->first)->next, nullptr);
}

TEST_F(IeeeWriters, LocatorTypeTableMergesAndReports) {
  loc_type_init();
  loc_settings().pass = 1;
  // Two equal records of the module and one that refers to a missing index;
  // the table lives for the run, so every run of the test brings new bodies.
  static char run = 0;
  ++run;
  loc_type_record(0x101, std::string("S\x02", 2) + run);
  loc_type_record(0x102, std::string("S\x02", 2) + run);
  loc_type_record(0x103, std::string("P\xD4\x82\x01\x09", 5) + run);
  uint16_t first = loc_type_next_index();
  loc_type_merge_module();
  EXPECT_EQ(loc_type_translate(0x101), loc_type_translate(0x102));
  EXPECT_EQ(loc_type_translate(0x101), first);
  EXPECT_NE(printed().find("E247"), std::string::npos) << printed();
  EXPECT_NE(printed().find("T109"), std::string::npos) << printed();
  uint16_t fresh = loc_type_fresh_index();
  EXPECT_GE(fresh, loc_type_next_index());
  EXPECT_EQ(loc_type_fresh_index(), fresh + 1);
  ld_type_module_end(nullptr);
}

}  // namespace

namespace {

// The part pointers of a module: the numbers after AS W0 .. W7.
std::vector<uint32_t> part_pointers(const std::vector<uint8_t> &bytes) {
  std::vector<uint32_t> parts;
  for (size_t i = 0; i + 7 < bytes.size() && parts.size() < 8; ++i)
    if (bytes[i] == 0xE2 && bytes[i + 1] == 0xD7 && bytes[i + 2] == parts.size() &&
        bytes[i + 3] == 0x84) {
      parts.push_back(static_cast<uint32_t>(bytes[i + 4]) << 24 | bytes[i + 5] << 16 |
                      bytes[i + 6] << 8 | bytes[i + 7]);
      i += 7;
    }
  return parts;
}

TEST_F(IeeeWriters, WholeModulesOfBothFormats) {
  LocSettings &s = loc_settings();
  char output[] = "dir/a.abs";
  s.output_name = output;
  const char *host = host_getenv("VLX_QUORVAN");
  std::string saved_host = host ? host : "";
  host_setenv("VLX_QUORVAN", " ");
  int status = 0;
  // The module's only section is section 1, whatever other tests defined.
  i3e_section_free_all();
  int section = i3e_section_define_attrs(".text", "CR", &status);
  EXPR_N *base = i3e_node_alloc();
  i3e_num_set(base, 0x1000);
  loc_set_value(base, i3e_var_get('L', static_cast<uint32_t>(section), nullptr, nullptr));
  EXPR_N *size = i3e_node_alloc();
  i3e_num_set(size, 4);
  loc_set_value(size, i3e_var_get('S', static_cast<uint32_t>(section), nullptr, nullptr));
  use_debug_input();
  TypeRecord type;
  type.index = 0x101;
  type.body = {'t', 2};
  MUFOM *symbol = i3e_mufom_new();
  symbol->name = loc_strdup("v");
  i3e_make_n(symbol);
  tree(&type, symbol);
  uint8_t four[] = {1, 2, 3, 4};
  for (int format : {0, 1}) {
    fresh(0);
    loc_yolm_reset();
    if (format == 1) {
      // The writer makes its temporary data file itself.
      std::fclose(s.temp_data);
      s.temp_data = nullptr;
      loc_ieee_begin();
      ASSERT_NE(s.temp_data, nullptr);
      EXPR_N at = number(0x1000);
      loc_ieee_data_at(&at, 4, four, static_cast<uint16_t>(section), 1);
      loc_ieee_module_end();
      loc_ieee_finish();
      loc_close_file(s.temp_data);
      host_remove(s.temp_data_name);
      std::free(s.temp_data_name);
      s.temp_data_name = nullptr;
      s.temp_data = std::tmpfile();
    } else {
      loc_yolm_begin();
      loc_yolm_module_end();
      EXPR_N at = number(0x1000);
      loc_yolm_data_at(&at, 4, four, static_cast<uint16_t>(section), 1);
      loc_yolm_finish();
    }
    std::vector<uint8_t> out = contents(s.output);
    SCOPED_TRACE(hex(out));
    // MB "E0R88" with the output's file name.
    EXPECT_EQ(hex(out, 0, 13), "e0 05 45 30 52 38 38 05 61 2e 61 62 73");
    std::vector<uint32_t> parts = part_pointers(out);
    ASSERT_EQ(parts.size(), 8u);
    // The debug part holds blocks, and the data part follows it directly.
    ASSERT_NE(parts[4], 0u);
    ASSERT_GT(parts[5], parts[4]);
    EXPECT_EQ(out[parts[4]], 0xF8);
    // SB, AS P = 0x1000 and one LD of the section (other tests may have
    // made sections before it).
    char data[64];
    std::snprintf(data, sizeof data, "e5 %02x e2 d0 %02x 82 10 00 ed 04 01 02 03 04", section,
                  section);
    EXPECT_EQ(hex(out, parts[5], parts[5] + 14), data);
    // Every block of the debug part carries its size: the blocks at its top
    // level follow each other up to the data part.
    for (uint32_t at = parts[4]; at < parts[5];) {
      ASSERT_EQ(out[at], 0xF8) << at;
      ASSERT_EQ(out[at + 2], 0x84) << at;
      uint32_t length = static_cast<uint32_t>(out[at + 3]) << 24 | out[at + 4] << 16 |
                        out[at + 5] << 8 | out[at + 6];
      ASSERT_GT(length, 7u) << at;
      at += length;
      if (at > parts[5]) ADD_FAILURE() << "block runs past the data part at " << at;
    }
  }
  EXPECT_EQ(printed(), "");
  s.inputs = nullptr;
  host_setenv("VLX_QUORVAN", host ? saved_host.c_str() : nullptr);
}

}  // namespace

namespace {

EXPR_N *small(uint64_t value) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_set(n, value);
  return n;
}

EXPR_N *pairs(std::vector<EXPR_N *> items) {
  EXPR_N *list = items.back();
  for (size_t i = items.size() - 1; i-- > 0;) {
    EXPR_N *p = i3e_node_alloc();
    p->kind = EXPR_NOP;
    p->op.first = items[i];
    p->op.second = list;
    list = p;
  }
  return list;
}

EXPR_N *type_reference(uint32_t index) {
  EXPR_N *t = i3e_node_alloc();
  t->kind = static_cast<uint16_t>(0xC0 | ('T' & 0x1F));
  t->var.index = index;
  return t;
}

MUFOM *variable(const char *name) {
  MUFOM *v = i3e_mufom_new();
  v->name = loc_strdup(name);
  i3e_make_n(v);
  return v;
}

void add_named(MUFOM *record, uint16_t flags) {
  record->flags = flags;
  i3e_dbg_add_name(record);
  i3e_dbg_set_attributes(record, nullptr);
}

TEST_F(IeeeWriters, DeclarationsFollowTheirDefinition) {
  use_debug_input();
  MUFOM *v = variable("v"), *w = variable("w");
  i3e_dbg_begin("t.out", DB_GLOB, nullptr);
  i3e_dbg_begin("m", DB_GLOB, nullptr);
  add_named(v, 0x40);  // a declaration before the definition
  add_named(w, 0);
  add_named(v, 0);
  add_named(v, 0x40);  // a declaration after it
  add_named(v, 0);     // a second definition
  i3e_dbg_end(nullptr);
  DebugBlock *input_block = i3e_dbg_current();
  i3e_dbg_end(nullptr);
  loc_ieee_module_end();
  auto *scope = static_cast<DebugBlock *>(input_block->first);
  std::vector<std::string> order;
  for (auto *i = static_cast<DebugNameItem *>(static_cast<DebugBlock *>(scope->first)->first); i;
       i = i->next)
    order.push_back(std::string(i->record->name) +
                    (loc_name_attributes(i).flags & 0x40 ? "?" : ""));
  EXPECT_EQ(order, (std::vector<std::string>{"w", "v", "v?", "v?", "v"}));
  EXPECT_NE(printed().find("E221"), std::string::npos) << printed();
  loc_settings().inputs = nullptr;
}

TEST_F(IeeeWriters, ProcedureTypesForEveryFunctionThatUsesThem) {
  use_debug_input();
  // The procedure type comes from the type table, as the reader files it.
  loc_type_init();
  loc_settings().pass = 1;
  loc_type_record(0x105, std::string("X\x01\x02", 3));
  loc_type_merge_module();
  const TypeRecord *procedure = loc_type_find(loc_type_translate(0x105));
  ASSERT_NE(procedure, nullptr);
  uint16_t index = procedure->index;
  ld_type_module_end(nullptr);
  i3e_dbg_begin("t.out", DB_GLOB, nullptr);
  i3e_dbg_add_type(const_cast<TypeRecord *>(procedure));
  i3e_dbg_begin("m", DB_GLOB, nullptr);
  i3e_dbg_add_name(variable("v"));
  for (const char *function : {"f", "g"}) {
    i3e_dbg_begin(
        function, DB_GLOB,
        pairs({small(0x1000), small(0), type_reference(index), small(0x1000), small(0x1010)}));
    i3e_dbg_end(small(0x1010));
  }
  i3e_dbg_end(nullptr);
  i3e_dbg_end(nullptr);
  loc_ieee_module_end();
  std::vector<uint8_t> out = contents(loc_settings().output);
  std::string text = hex(out);
  // Two procedure types: 'x', the raw record's first number, the start and
  // end addresses, its next number and a closing 0; the second under a fresh
  // index, which the second function's operand list now names.
  char ty[32];
  std::snprintf(ty, sizeof ty, "f2 82 %02x %02x ce", index >> 8, index & 0xFF);
  size_t first = text.find(ty);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("78 01 82 10 00 82 10 10 02 00", first), std::string::npos) << text;
  size_t second = text.find("f2 82", first + 1);
  ASSERT_NE(second, std::string::npos) << text;
  std::string own = std::string(ty).substr(6, 5), fresh = text.substr(second + 6, 5);
  EXPECT_NE(fresh, own) << text;
  EXPECT_NE(text.find("78 01 82 10 00 82 10 10 02 00", second), std::string::npos) << text;
  // Each function block names its own procedure type, then its start address.
  EXPECT_NE(text.find("01 66 00 82 " + own + " 82 10 00 f9"), std::string::npos) << text;
  EXPECT_NE(text.find("01 67 00 82 " + fresh + " 82 10 00 f9"), std::string::npos) << text;
  EXPECT_EQ(printed(), "");
  loc_settings().inputs = nullptr;
}

}  // namespace
