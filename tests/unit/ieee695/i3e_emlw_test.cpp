// Object module writer: the module frame with its patched part pointers, the
// environment (host and fixed date from VLX_QUORVAN), sections, externals,
// call-graph O records, data records and trailer, byte for byte.
#include "i3e_emlw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_low.h"
#include "i3e_section.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds the values that the writer asks for through value_of, and owns them.
std::map<MUFOM *, EXPR_N *> g_values;

// Looks up with find, as operator[] would leave an entry behind for each record asked about. Null
// tells the writer that there is no value, and then it writes no assignment for that record.
EXPR_N *value_of(MUFOM *rec) {
  auto it = g_values.find(rec);
  return it == g_values.end() ? nullptr : it->second;
}

// Takes over the new value and frees the one it replaces, so a caller must not free what it has
// passed in.
void set_value(MUFOM *rec, EXPR_N *value) {
  i3e_expr_free(g_values[rec]);
  g_values[rec] = value;
}

EXPR_N *number(uint32_t v) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_from_u32(v, n);
  return n;
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Tells whether the bytes occur in one run anywhere in the stream. It says nothing about their
// position, so the tests add a neighbouring byte to the pattern where the order matters.
bool contains(const Bytes &hay, const Bytes &needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The bytes that fn writes into a fresh seekable stream.
Bytes written(const std::function<void(FILE *)> &fn) {
  // The stream must be seekable, since the part pointers are filled in by going back once the
  // parts are written.
  FILE *f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  fn(f);
  std::fflush(f);
  // After patching, the position may lie in the middle of the stream. The length is therefore the
  // larger of the current position and the end.
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  size = std::max(size, std::ftell(f));
  Bytes b(static_cast<size_t>(size));
  std::rewind(f);
  EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
  std::fclose(f);
  return b;
}

// The slots start behind the module head: 2 + 6 bytes for the counted module name, 1 + 5 for the
// file name and 4 for the address data make 18. A slot has 8 bytes, so part 1 is found at 26, and
// a different module name would move them all. The four value bytes are stored with the most
// significant first.
uint32_t part_pointer(const Bytes &b, int part) {
  size_t at = 18 + 8 * static_cast<size_t>(part);  // placeholders of a module "E0R88s" / "x.obj"
  EXPECT_EQ(b[at], 0xE2);
  EXPECT_EQ(b[at + 1], 0xD7);
  EXPECT_EQ(b[at + 2], part);
  EXPECT_EQ(b[at + 3], 0x84);
  return uint32_t(b[at + 4]) << 24 | uint32_t(b[at + 5]) << 16 | uint32_t(b[at + 6]) << 8 |
         b[at + 7];
}

// The writer works from global settings and tables, so each test starts from a known module,
// E0R88s in x.obj with 8-bit units, 3-byte addresses and byte order L, and puts the globals back
// afterwards.
class ModuleWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *env = std::getenv("VLX_QUORVAN");
    had_env_ = env != nullptr;
    // The text is copied because the pointer from getenv may no longer be valid after setenv.
    if (env) saved_env_ = env;
    // A single blank selects the fixed host name and date, without which the expected bytes would
    // change from one run to the next.
    setenv("VLX_QUORVAN", " ", 1);
    i3e_var_reset();
    i3e_section_free_all();
    i3e_set_tool("E0R88 assembler", "1.0");
    i3e_module_info("E0R88s", "x.obj", 8, 3, 'L', nullptr);
  }
  void TearDown() override {
    // The values are keyed by variable records, so they are released while those records still
    // exist.
    for (auto &kv : g_values) i3e_expr_free(kv.second);
    g_values.clear();
    i3e_ieee_mode = 0;
    i3e_object_format = I3E_FORMAT_RELOCATABLE;
    i3e_g_threshold = -1;
    i3e_clear_kept_externals();
    i3e_module_reset();
    i3e_set_tool(nullptr, nullptr);
    i3e_section_free_all();
    i3e_var_reset();
    if (had_env_) {
      setenv("VLX_QUORVAN", saved_env_.c_str(), 1);
    } else {
      unsetenv("VLX_QUORVAN");
    }
  }
  // A whole module without sections, symbols or data.
  Bytes empty_module() {
    // The header comes first because it reserves the pointer slots, and i3e_patch_parts comes last
    // because the offsets are known only when all parts have been written.
    return written([](FILE *f) {
      i3e_write_header(f);
      i3e_write_ad_extension(f);
      i3e_write_environment(f);
      i3e_write_sections(value_of, f);
      i3e_write_externals(value_of, f);
      i3e_begin_debug_part(f);
      i3e_begin_data_part(f);
      i3e_write_trailer(nullptr, f);
      i3e_write_module_end(f);
      EXPECT_EQ(i3e_patch_parts(f), 0);
    });
  }
  // Writes the section part alone, so the result starts with its first record. Writing does not
  // use up the section table, and a test can call this again after switching the mode.
  Bytes sections() {
    return written([](FILE *f) { EXPECT_EQ(i3e_write_sections(value_of, f), 0); });
  }
  Bytes externals() {
    return written([](FILE *f) { EXPECT_EQ(i3e_write_externals(value_of, f), 0); });
  }
  // Keeps an unset variable apart from an empty one, so that TearDown removes the former instead
  // of setting it to an empty text.
  bool had_env_ = false;
  std::string saved_env_;
};

TEST_F(ModuleWriter, EmptyModuleWithFixedHost) {
  Bytes b = empty_module();
  // Texts are preceded by their length. Letters are written as their ASCII code plus 0x80, here
  // and in the section and variable records: L is 0x4C and becomes 0xCC.
  Bytes head = cat({{0xE0, 0x06}, text("E0R88s"), {0x05}, text("x.obj"), {0xEC, 0x08, 0x03, 0xCC}});
  ASSERT_GT(b.size(), head.size() + 64);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + head.size()), head);
  // A number below 0x80 is a single byte. A larger one has a prefix that tells how many bytes
  // follow, so 0x82 introduces the two bytes 0x07 0xA0.
  EXPECT_TRUE(contains(b, {0xEB, 0x82, 0x07, 0xA0, 0x09, 0x0F, 0x0A, 0x0F, 0x00}));
  // The record consists of 0xEA, a comment number, the length and the text; Qual_host has 9
  // characters.
  EXPECT_TRUE(contains(b, cat({{0xEA, 0x35, 0x09}, text("Qual_host")})));
  // With the fixed host the tool's version is left out. The 0xE1 behind the text is the module
  // end, so this is also the last comment of the environment.
  EXPECT_TRUE(
      contains(b, cat({{0xEA, 0x36, 0x0F}, text("E0R88 assembler"), {0xE1}})));  // name alone
  EXPECT_TRUE(contains(b, cat({{0xEA, 0x25, 0x13}, text("Object version: 1.1")})));
  EXPECT_TRUE(contains(b, cat({{0xEA, 0x26, 0x1A}, text("Object format: Relocatable")})));
  EXPECT_FALSE(contains(b, text("Gval")));
  EXPECT_EQ(b.back(), 0xE1);

  // 18 bytes of head and eight slots of 8 bytes give 82, the first byte of part 0.
  EXPECT_EQ(part_pointer(b, 0), 82u);  // right behind the placeholders
  EXPECT_EQ(b[82], 0xEA);
  uint32_t p1 = part_pointer(b, 1);
  EXPECT_EQ(b[p1], 0xEB);  // the environment starts with its date
  for (int part = 2; part <= 6; ++part)
    EXPECT_EQ(part_pointer(b, part), 0u) << part;  // empty parts
  // The last part is the module end record, a single byte, so its pointer is the length less one.
  EXPECT_EQ(part_pointer(b, 7), b.size() - 1);
}

TEST_F(ModuleWriter, HostNameFromTheEnvironment) {
  // Without the variable, the platform name is written as host, the tool's version appears in
  // parentheses and the fixed date is gone.
  unsetenv("VLX_QUORVAN");
  i3e_module_info("E0R88s", "x.obj", 8, 3, 'M', "pilg -g x.asm");
  Bytes b = empty_module();
  EXPECT_EQ(b[17], 0xCD);  // byte order M
  EXPECT_TRUE(contains(b, cat({{0xEA, 0x35, 0x07}, text("WINDOWS")})));
  EXPECT_TRUE(contains(b, cat({{0xEA, 0x36, 0x15}, text("E0R88 assembler (1.0)")})));
  EXPECT_TRUE(contains(b, cat({{0xEA, 0x33, 0x0D}, text("pilg -g x.asm")})));
  EXPECT_FALSE(contains(b, {0xEB, 0x82, 0x07, 0xA0}));

  // Any other text is used as the host name itself. The module info is set again after each change
  // of the variable.
  setenv("VLX_QUORVAN", "buildhost", 1);
  i3e_module_info("E0R88s", "x.obj", 8, 3, 'L', nullptr);
  EXPECT_TRUE(contains(empty_module(), cat({{0xEA, 0x35, 0x09}, text("buildhost")})));

  // An empty value acts like the single blank.
  setenv("VLX_QUORVAN", "", 1);
  i3e_module_info("E0R88s", "x.obj", 8, 3, 'L', nullptr);
  EXPECT_TRUE(contains(empty_module(), text("Qual_host")));
}

TEST_F(ModuleWriter, ThresholdFormatAndQueuedComments) {
  i3e_g_threshold = 5;
  i3e_object_format = I3E_FORMAT_ABSOLUTE;
  // The numbers 60 and 61 appear in the records as 0x3C and 0x3D.
  i3e_add_env_comment(60, "first");
  i3e_add_env_comment(61, "second");
  Bytes b = empty_module();
  EXPECT_TRUE(contains(b, cat({{0xEA, 0x04, 0x08}, text("Gval = 5")})));
  EXPECT_TRUE(contains(b, text("Object format: Absolute")));
  // The newest comment comes first, and the queue is emptied.
  EXPECT_TRUE(
      contains(b, cat({{0xEA, 0x3D, 0x06}, text("second"), {0xEA, 0x3C, 0x05}, text("first")})));
  EXPECT_FALSE(contains(empty_module(), text("first")));
  // An unknown format number does not stop the writer; it gets a text of its own.
  i3e_object_format = 99;  // no such format
  EXPECT_TRUE(contains(empty_module(), text("Object format: Unknown")));
}

TEST_F(ModuleWriter, StrictModePartsZeroAndOne) {
  i3e_ieee_mode = 1;
  i3e_object_format = I3E_FORMAT_ABSOLUTE;
  // No header is written here, so the stream has no slots, and the expected bytes begin directly
  // with part 0.
  Bytes b = written([](FILE *f) {
    i3e_write_ad_extension(f);
    i3e_write_environment(f);
  });
  // Strict mode replaces the comments with attribute records. 0xF0 declares an unnamed N variable
  // for each part, 0x20 and then 0x21, and the 0xF1 records attach values to it. The numbers 0x25
  // and 0x26 are those of the comments in the other mode: 1 and 1 for version 1.1, then 1 for the
  // absolute format.
  Bytes expect = {0xF0, 0x20, 0x00, 0xF1, 0xCE, 0x20, 0x00, 0x25, 0x01, 0x01, 0xF1,
                  0xCE, 0x20, 0x00, 0x26, 0x01, 0xF0, 0x21, 0x00, 0xF1, 0xCE, 0x21,
                  0x00, 0x32, 0x82, 0x07, 0xA0, 0x09, 0x0F, 0x0A, 0x0F, 0x00};
  EXPECT_EQ(b, expect);
}

TEST_F(ModuleWriter, SectionTypeRecord) {
  i3e_section_define_attrs("CODE", "CODE", nullptr);
  // The writer uses its own order of letters, not that of the attribute string: C, O, D and E come
  // out as E, C and O, and the D leaves no letter. The counted name follows.
  EXPECT_EQ(sections(), (Bytes{0xE6, 0x01, 0xC5, 0xC3, 0xCF, 0x04, 0x43, 0x4F, 0x44, 0x45}));
}

TEST_F(ModuleWriter, SectionLettersInBothModes) {
  i3e_section_define("S", I3E_SA1_A, 0, I3E_SA2_S, 0, nullptr, 0);
  EXPECT_EQ(sections(), (Bytes{0xE6, 0x01, 0xC1, 0xD3, 0x01, 'S'}));
  i3e_ieee_mode = 1;
  // In strict mode the S letter is written twice.
  EXPECT_EQ(sections(), (Bytes{0xE6, 0x01, 0xC1, 0xD3, 0xD3, 0x01, 'S'}));
}

TEST_F(ModuleWriter, SectionLetterOrderAndPages) {
  i3e_section_define_attrs("P", "XWNQZC", nullptr);
  i3e_section_define_attrs("Q", "RY12", nullptr);
  int z = i3e_section_define("Z", I3E_SA1_Z, 0, 0, 0, nullptr, 0);  // page 0 with Z: page 1
  Bytes b = sections();
  // The string XWNQZC comes out as W, X, Z, Q, C, N.
  EXPECT_TRUE(contains(b, {0xE6, 0x01, 0xD7, 0xD8, 0xDA, 0xD1, 0xC3, 0xCE, 0x01, 'P'}));
  // The digits 12 after Y are the page number, written as 0x0C behind its letter and before the
  // name.
  EXPECT_TRUE(contains(b, {0xE6, 0x02, 0xD2, 0xD9, 0x0C, 0x01, 'Q'}));
  EXPECT_TRUE(contains(b, {0xE6, 0x03, 0xDA, 0x01, 'Z'}));
  EXPECT_EQ(i3e_section_at(z)->page, 1);
  i3e_ieee_mode = 1;  // a page number follows the name
  // The letters R and Y disappear in strict mode, so the name comes directly behind the section
  // number.
  EXPECT_TRUE(contains(sections(), {0xE6, 0x02, 0x01, 'Q', 0x0C}));
}

TEST_F(ModuleWriter, SectionNamesMauAlignmentAndOmission) {
  int blank = i3e_section_define_attrs(" b", "C", nullptr);
  int blank_o = i3e_section_define_attrs(" o", "O", nullptr);
  int mau_same = i3e_section_define_attrs("M8", "C", nullptr);
  int mau_other = i3e_section_define_attrs("M4", "C", nullptr);
  int aligned = i3e_section_define_attrs("AL", "C", nullptr);
  int paged = i3e_section_define_attrs("PG", "C", nullptr);
  int hidden = i3e_section_define_attrs("HID", "C", nullptr);
  // SetUp gave the module 8-bit units, so this width needs no record of its own, unlike the 4 bits
  // of the next section.
  i3e_section_at(mau_same)->mau_bits = 8;
  i3e_section_at(mau_other)->mau_bits = 4;
  i3e_section_at(aligned)->alignment = 4;
  i3e_section_at(paged)->page_size = 0x100;
  // Set together with the page size to show the order in the alignment record: alignment 1, page
  // size 0x100, then this value.
  i3e_section_at(paged)->sa_extra = 7;
  i3e_section_at(hidden)->attr3 |= I3E_SA3_OMIT;
  Bytes b = sections();
  // A name with a leading blank is written as an empty one, length 0. The O attribute changes
  // that, and the blank stays part of the written name.
  EXPECT_TRUE(contains(b, {0xE6, uint8_t(blank), 0xC3, 0x00, 0xE6}));
  EXPECT_TRUE(contains(b, {0xE6, uint8_t(blank_o), 0xCF, 0x02, ' ', 'o'}));
  EXPECT_FALSE(contains(b, {0xFB, uint8_t(mau_same)}));
  EXPECT_TRUE(contains(b, {0xFB, uint8_t(mau_other), 0x04}));
  EXPECT_TRUE(contains(b, {0xE7, uint8_t(aligned), 0x04}));
  EXPECT_TRUE(contains(b, {0xE7, uint8_t(paged), 0x01, 0x82, 0x01, 0x00, 0x07}));
  // The omit flag removes the whole section record, not just the name.
  EXPECT_FALSE(contains(b, text("HID")));
  EXPECT_EQ(std::count(b.begin(), b.end(), 0xE7), 2);  // no SA for alignment 1 without a page size
}

TEST_F(ModuleWriter, SectionValues) {
  int s = i3e_section_define_attrs("CODE", "C", nullptr);
  int created = 0;
  MUFOM *l = i3e_var_get('L', s, nullptr, &created);
  MUFOM *sz = i3e_var_get('S', s, nullptr, &created);
  int d = i3e_section_define_attrs("DATA", "D", nullptr);
  i3e_var_get('S', d, nullptr, &created);  // a record without a value writes nothing
  set_value(l, number(0x1000));
  set_value(sz, number(0x20));
  Bytes b = sections();
  // The assignments come behind the record of their section: 0xE2, the variable's letter, the
  // section number and the value. 0x1000 needs the 0x82 prefix, while 0x20 fits into one byte.
  EXPECT_TRUE(contains(
      b, {0x04, 'C', 'O', 'D', 'E', 0xE2, 0xCC, 0x01, 0x82, 0x10, 0x00, 0xE2, 0xD3, 0x01, 0x20}));
  // Two assignments for CODE and none for DATA, whose S record has no value.
  EXPECT_EQ(std::count(b.begin(), b.end(), 0xE2), 2);
}

TEST_F(ModuleWriter, CallGraphRecordsNameTheirNVariablesOnce) {
  MUFOM *nf = i3e_n_by_name("@f", nullptr);
  MUFOM *ng = i3e_n_by_name("@g", nullptr);
  nf->attr_value = 7;  // whatever a tool keeps there, the name is still written
  int created = 0;
  MUFOM *o0 = i3e_var_get('O', 0, nullptr, &created);
  MUFOM *o1 = i3e_var_get('O', 1, nullptr, &created);
  // Operands go on the stack first and the operator joins the top two, so the pop returns a single
  // expression for f calling g.
  i3e_push_mufom(nf);
  i3e_push_mufom(ng);
  i3e_apply_operator(EXPR_CALL);
  set_value(o0, i3e_pop());
  i3e_push_mufom(ng);
  set_value(o1, i3e_pop());
  Bytes b = sections();
  // The names stand ahead of the O values that refer to them. g is used in both values but
  // declared once.
  Bytes expect =
      cat({{0xF0, 0x20, 0x02},
           text("@f"),
           {0xF0, 0x21, 0x02},
           text("@g"),
           {0xE2, 0xCF, 0x00, 0xCE, 0x20, 0xCE, 0x21, 0x9F, 0xE2, 0xCF, 0x01, 0xCE, 0x21}});
  EXPECT_EQ(b, expect);
}

TEST_F(ModuleWriter, ExternalsAndPublics) {
  MUFOM *x = i3e_x_by_name("ext", nullptr);
  MUFOM *weak = i3e_x_by_name("wk", nullptr);
  weak->flags = I3E_MF_WEAK;
  MUFOM *pub = i3e_i_by_name("pub", nullptr);
  // Type, attribute value and flags get three different numbers, so that a mix-up of their places
  // in the attribute record would show.
  pub->type = 3;
  pub->attr_value = 0x12;
  pub->flags = 0x10;
  set_value(pub, number(0x1234));
  (void)x;
  Bytes b = externals();
  Bytes expect = cat({{0xE9, 0x20, 0x03},
                      text("ext"),
                      {0xF1, 0xD8, 0x20, 0x00, 0x00},
                      {0xE9, 0x21, 0x02},
                      text("wk"),
                      {0xF1, 0xD8, 0x21, 0x00, 0x00, 0x00},
                      {0xF4, 0x21, 0x00},
                      {0xE8, 0x20, 0x03},
                      text("pub"),
                      {0xF1, 0xC9, 0x20, 0x03, 0x12, 0x10},
                      {0xE2, 0xC9, 0x20, 0x82, 0x12, 0x34}});
  EXPECT_EQ(b, expect);

  i3e_ieee_mode = 1;  // flags bit 4: attribute form 16 with the value, and no AS
  Bytes s = externals();
  EXPECT_TRUE(contains(
      s, cat({text("pub"), {0xF1, 0xC9, 0x20, 0x00, 0x10, 0x12, 0x01, 0x82, 0x12, 0x34, 0x00}})));
  // The value 0x1234 already stands in the attribute record, so an assignment would state it
  // twice.
  EXPECT_FALSE(contains(s, {0xE2, 0xC9}));
  EXPECT_TRUE(contains(s, cat({text("ext"), {0xF1, 0xD8, 0x20, 0x00, 0x08, 0x00}})));
}

TEST_F(ModuleWriter, KeptExternalsFollowTheExternals) {
  MUFOM *x = i3e_x_by_name("ext", nullptr);
  MUFOM *gone = i3e_x_by_name("gone", nullptr);
  // The kept records are copies of the externals under their other names.
  MUFOM alias = *x;
  alias.name = const_cast<char *>("alias");
  MUFOM stale = *gone;
  stale.name = const_cast<char *>("stale");
  stale.index = 99;  // no external filed there
  i3e_add_kept_external(&alias);
  i3e_add_kept_external(&stale);
  i3e_i_by_name("pub", nullptr);
  Bytes b = externals();
  // The alias record gives the index of the external, 0x20 for ext, and then the counted other
  // name.
  Bytes lx = cat({{0xF6, 0x20, 0x05}, text("alias")});
  ASSERT_TRUE(contains(b, lx));
  EXPECT_FALSE(contains(b, text("stale")));
  auto at = std::search(b.begin(), b.end(), lx.begin(), lx.end());
  EXPECT_EQ(*(at + static_cast<long>(lx.size())), 0xE8);  // the publics follow
}

TEST_F(ModuleWriter, DataRecords) {
  int s = i3e_section_define_attrs("CODE", "C", nullptr);
  const uint8_t code[] = {0x12, 0x34, 0x56};
  Bytes b = written([&](FILE *f) {
    // The 1 asks for the section's P variable to be set to its R variable, 0xD0 and 0xD2 in the
    // bytes. With 0, as further down, the section is selected and P is left alone.
    i3e_write_set_section(s, 1, f);
    i3e_write_ld(3, code, f);
    // The advance is written as P = P + 0x200 in postfix form: P, the number, then 0xA5 for the
    // addition.
    i3e_write_pc_advance(0x200, s, f);
    i3e_write_set_section(s, 0, f);
    // A length of 0 writes no record, so the stream ends with the section selection.
    i3e_write_ld(0, code, f);
  });
  EXPECT_EQ(b, (Bytes{0xE5, 0x01, 0xE2, 0xD0, 0x01, 0xD2, 0x01, 0xED, 0x03, 0x12, 0x34, 0x56,
                      0xE2, 0xD0, 0x01, 0xD0, 0x01, 0x82, 0x02, 0x00, 0xA5, 0xE5, 0x01}));
}

TEST_F(ModuleWriter, RelocatedItemsShareOneLrCode) {
  const uint8_t raw[] = {0xAA, 0xBB};
  i3e_push_variable('X', 32);
  EXPR_N *e = i3e_pop();
  Bytes b = written([&](FILE *f) {
    // Width 3 is the module's address width and is not written. The 2 of the next item differs
    // from it and is placed before the closing 0xBF.
    i3e_write_lr_expr(0, 3, e, f);
    i3e_write_lr_expr(0, 2, e, f);
    i3e_write_lr_expr(0, 0, e, f);  // width 0: nothing
    i3e_write_lr_bytes(2, raw, f);
    // The load record ends the run of relocated items, so the item after it needs a new 0xE4.
    i3e_write_ld(1, raw, f);
    i3e_write_lr_bytes(1, raw, f);
  });
  EXPECT_EQ(b, (Bytes{0xE4, 0xBE, 0xD8, 0x20, 0xBF, 0xBE, 0xD8, 0x20, 0x02, 0xBF, 0x02, 0xAA, 0xBB,
                      0xED, 0x01, 0xAA, 0xE4, 0x01, 0xAA}));
  // The writer only reads the expression, which is how one could serve three calls; it still
  // belongs to the test.
  i3e_expr_free(e);
}

TEST_F(ModuleWriter, SectionAddressUnits) {
  int s4 = i3e_section_define_attrs("NIB", "C", nullptr);
  i3e_section_at(s4)->mau_bits = 4;
  int s16 = i3e_section_define_attrs("W16", "C", nullptr);
  i3e_section_at(s16)->mau_bits = 16;
  int plain = i3e_section_define_attrs("P", "C", nullptr);
  const uint8_t raw[] = {1, 2, 3, 4};
  Bytes b = written([&](FILE *f) {
    i3e_write_ld_section(s4, 3, raw, f);     // 12 bits: 2 bytes
    i3e_write_ld_section(s16, 2, raw, f);    // 4 bytes
    i3e_write_ld_section(plain, 1, raw, f);  // the module's 8 bits
    // One unit of 4 bits is rounded up to a whole byte.
    i3e_write_lr_bytes_section(s4, 1, raw, f);
  });
  EXPECT_EQ(b, (Bytes{0xED, 0x02, 1, 2, 0xED, 0x04, 1, 2, 3, 4, 0xED, 0x01, 1, 0xE4, 0x01, 1}));
}

// A section's load record of few bytes is written in one piece: the same bytes as the
// item writer's, on either side of the one-byte count, through an installed byte output
// too, and ending a run of relocated items as any other record does.
std::vector<uint8_t> *g_collected = nullptr;
// Appends to g_collected and ignores its context argument, so that pointer has to be set to a live
// vector before this writer is installed.
int collect(int byte, void *) {
  g_collected->push_back(static_cast<uint8_t>(byte));
  return byte;
}

TEST_F(ModuleWriter, SectionLoadRecordsOfEveryLength) {
  int s = i3e_section_define_attrs("P", "C", nullptr);
  std::vector<uint8_t> raw(300);
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a shifted or
  // doubled stretch would not pass unnoticed.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + 1);
  for (uint32_t n : {1u, 2u, 0x7Fu, 0x80u, 300u}) {
    SCOPED_TRACE(n);
    Bytes want = written([&](FILE *f) { i3e_write_ld(n, raw.data(), f); });
    // The overhead is 0xED and the count: one byte below 0x80, 0x81 and a byte below 0x100, and
    // 0x82 with two bytes for 300.
    ASSERT_EQ(want.size(), n + (n < 0x80 ? 2u : n < 0x100 ? 3u : 4u));
    EXPECT_EQ(written([&](FILE *f) { EXPECT_EQ(i3e_write_ld_section(s, n, raw.data(), f), 0); }),
              want);
    Bytes collected;
    g_collected = &collected;
    I3E_PUTBYTE saved = i3e_set_writer(collect);
    EXPECT_EQ(i3e_write_ld_section(s, n, raw.data(), &collected), 0);
    // The next round writes its reference through a FILE, so the former writer has to be back in
    // place by then.
    i3e_set_writer(saved);
    EXPECT_EQ(collected, want);
  }
  // A section load record between two relocated items ends the run as well, which shows in the
  // second 0xE4.
  Bytes b = written([&](FILE *f) {
    i3e_write_lr_bytes(1, raw.data(), f);
    i3e_write_ld_section(s, 1, raw.data(), f);
    i3e_write_lr_bytes(1, raw.data(), f);
  });
  EXPECT_EQ(b, (Bytes{0xE4, 0x01, 0x01, 0xED, 0x01, 0x01, 0xE4, 0x01, 0x01}));
}

// A relocated item written in its frame in place gives the bytes of the item writer
// that copies the expression's bytes: for the module's address width, a narrower and
// a wider width (whose number takes more than the frame's room), expressions of one
// byte, a few dozen and more than one piece holds, none at all, and runs of items that
// share one LR code.
TEST_F(ModuleWriter, FramedRelocatedItemsMatchTheByteWriter) {
  for (int width : {3, 2, 0x7F, 0x80, 300, 0}) {
    for (uint32_t n : {1u, 40u, 600u, 0u}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " bytes " << n);
      Bytes expr(n);
      for (uint32_t i = 0; i < n; ++i) expr[i] = static_cast<uint8_t>(0xC0 + i % 29);
      // Two items go into each stream, so the second is written while the run of the first is
      // still open. Return values are compared along with the bytes.
      int want_results[2] = {}, results[2] = {};
      // Each stream starts a run of its own (a new stream may take a closed one's place).
      Bytes want = written([&](FILE *f) {
        i3e_lr_reset();
        for (int &result : want_results) result = i3e_write_lr_expr_bytes(width, expr.data(), n, f);
      });
      // The frame has one byte of room before the expression and I3E_LR_FRAME_AFTER bytes behind
      // it. The filler 0x55 makes room that was written out by mistake visible in the comparison.
      Bytes frame(1 + n + I3E_LR_FRAME_AFTER, 0x55);
      Bytes got = written([&](FILE *f) {
        i3e_lr_reset();
        for (int &result : results) {
          // The expression is copied in again for each item, so the second does not rely on what
          // the first call left in the frame.
          std::copy(expr.begin(), expr.end(), frame.begin() + 1);
          result = i3e_write_lr_frame(width, frame.data(), n, f);
        }
      });
      EXPECT_EQ(got, want);
      EXPECT_EQ(results[0], want_results[0]);
      EXPECT_EQ(results[1], want_results[1]);
    }
  }
}

TEST_F(ModuleWriter, LoadFillAndLongLoads) {
  Bytes b = written([](FILE *f) { i3e_write_ld_fill(300, 0xFF, f); });
  // 300 bytes are split into 128 + 128 + 44. A full record takes 3 + 128 = 131 bytes, so the
  // others begin at 131 and 262, and the last count, 44 = 0x2C, fits into one byte.
  ASSERT_EQ(b.size(), 2u * 3 + 2 + 300);  // 128 needs 81 80 as its count
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), (Bytes{0xED, 0x81, 0x80}));
  EXPECT_EQ(Bytes(b.begin() + 131, b.begin() + 134), (Bytes{0xED, 0x81, 0x80}));
  EXPECT_EQ(Bytes(b.begin() + 262, b.begin() + 264), (Bytes{0xED, 0x2C}));

  // More bytes than one count item can say go into several records.
  std::vector<uint8_t> big(70000, 0x5A);
  Bytes l = written([&](FILE *f) { EXPECT_EQ(i3e_write_ld(70000, big.data(), f), 0); });
  // The largest count in two bytes is 0xFFFF = 65535, which leaves 4465 = 0x1171 for the second
  // record. It begins at 4 + 65535 = 65539.
  ASSERT_EQ(l.size(), 70000u + 2 * 4);
  EXPECT_EQ(Bytes(l.begin(), l.begin() + 4), (Bytes{0xED, 0x82, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(l.begin() + 65539, l.begin() + 65543), (Bytes{0xED, 0x82, 0x11, 0x71}));
}

TEST_F(ModuleWriter, TrailerStartAddress) {
  EXPR_N *start = number(0x100);
  Bytes own = written([&](FILE *f) { i3e_write_trailer(start, f); });
  EXPECT_EQ(own, (Bytes{0xE2, 0xC7, 0x82, 0x01, 0x00}));
  i3e_ieee_mode = 1;
  Bytes strict = written([&](FILE *f) { i3e_write_trailer(start, f); });
  // Strict mode encloses the start expression in 0xBE and 0xBF; the assignment to G is otherwise
  // the same.
  EXPECT_EQ(strict, (Bytes{0xE2, 0xC7, 0xBE, 0x82, 0x01, 0x00, 0xBF}));
  // The trailer was written twice from the same expression, which the writer does not take over.
  i3e_expr_free(start);
}

TEST_F(ModuleWriter, RefusedNameIsReported) {
  // Longer than the 65535 that a two-byte count can state. Data of that size is divided among
  // records, but a name has to fit into one.
  std::string name(70000, 's');
  i3e_section_define_attrs(name.c_str(), "C", nullptr);
  Bytes b = written([](FILE *f) { EXPECT_EQ(i3e_write_sections(value_of, f), -1); });
  // The short stream shows that the name was refused as a whole and not written in part.
  EXPECT_LT(b.size(), 100u);
}

}  // namespace
