// The copy table, the locator-defined "__lc_" symbols, the output sections,
// the final values of the output's publics and the locate map's parts of each
// input, on records filled as the reader and placement leave them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "eel_memory.h"
#include "eel_model.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "loc_actions.h"
#include "loc_copy.h"
#include "loc_debug.h"
#include "loc_describe.h"
#include "loc_fixture.h"
#include "loc_map.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_var.h"
#include "mmi.h"

namespace {

// One space "prog" over a bus with ROM at 0 and RAM at 0x8000; the cluster k
// (attributes w and R) holds the amodes code (1) and data (2).
const char kDescription[] =
    "cpu {\n"
    " amode data { attr Y2; mau 8; map src=0 size=0x10000 dst=0 space=prog; }\n"
    " amode code { attr Y1; mau 8; map src=0 size=0x10000 dst=0 space=prog; }\n"
    " space prog { mau 8; map src=0 size=0x10000 dst=0 bus=bb label=main; }\n"
    " bus bb { mau 8; mem addr=0 chips=rom; mem addr=0x8000 chips=ram; }\n"
    "}\n"
    "memory { chips rom attr=R mau=8 size=0x8000; chips ram attr=W mau=8 size=0x8000; }\n"
    "software { layout { space prog { block main { cluster k {\n"
    " amode data, code { section selection=R; stack length=16; table; }\n"
    " attr wR;\n"
    "} } } } }\n";

// Fixture that stands in for the reader and placement: its helpers make an input with a load
// module, declare sections with lengths and addresses, and add externals. They all work on the
// current input, so a test calls input() first. Messages are caught by the base class and read
// back with printed().
class CopyTable : public LocMessageCapture {
 protected:
  void SetUp() override {
    LocMessageCapture::SetUp();
    loc_settings().total_processes = 1;
    // The file name contains the test's name, so tests run side by side do not overwrite each
    // other's description.
    loc_test_read_description(
        kDescription, std::string("copymap_") +
                          testing::UnitTest::GetInstance()->current_test_info()->name() + ".dsc");
    // A fatal assertion inside a helper leaves only that helper, so its failure has to be asked
    // for here to stop the setup.
    ASSERT_FALSE(HasFatalFailure()) << printed();
  }
  void TearDown() override {
    // Records and description are released while the inputs still exist; the inputs come from
    // calloc in input() and are freed here.
    loc_test_release_records();
    eel_reset();
    for (LocInput *in : inputs_) std::free(in);
    // The output's sections and variables go too.
    i3e_section_free_all();
    i3e_var_reset();
    LocMessageCapture::TearDown();
  }
  // An input bound to a new load module of that many processes, current.
  LocInput *input(const char *name, uint32_t processes) {
    // Zeroed memory gives the input no flags to start with, so a flag found later was set by the
    // code under test.
    auto *in = static_cast<LocInput *>(std::calloc(1, sizeof(LocInput)));
    // All inputs of a test share this one buffer: a second call renames the earlier input too.
    // Tell inputs apart by pointer, not by name.
    in->name = name_;
    std::snprintf(name_, sizeof name_, "%s", name);
    in->kind = LOC_INPUT_OBJECT;
    // load_module is a handle, which module() turns into the record on each use.
    in->load_module = loc_desc_add_load_module(name, processes);
    inputs_.push_back(in);
    // The new input replaces the list instead of joining it, so the locator sees one input at a
    // time.
    loc_settings().inputs = in;
    loc_settings().current = in;
    return in;
  }
  // The first section of the current module with one of the flags.
  LocSection *with_flags(uint32_t flags) {
    for (LocSection *x = module()->sections; x; x = x->next)
      if (x->flags & flags) return x;
    return nullptr;
  }
  LocLoadModule *module() { return loc_load_module_record(loc_settings().current->load_module); }
  // A section of the current module at an address, with a length.
  LocSection *section(const char *name, const char *type, int index, uint32_t length,
                      uint64_t address) {
    loc_section_declare(name, index, loc_test_letters(type));
    // A declared section goes to the head of the module's list, so the head is the one just made.
    // It follows that the list runs from the newest to the oldest.
    LocSection *x = module()->sections;
    x->length = length;
    x->mau = 8;
    i3e_num_set(&x->addresses[0], address);
    return x;
  }
  // A ROM copy of a section, at an address.
  LocSection *rom_copy(LocSection *of, uint64_t address) {
    // Its arrays have one element each, so a copy made here serves a single process. It hangs on
    // the section's copy field and is not put in the module's list.
    auto *copy = static_cast<LocSection *>(std::calloc(1, sizeof(LocSection)));
    copy->processes = 1;
    copy->placements = static_cast<MauPosition *>(std::calloc(1, sizeof(MauPosition)));
    copy->addresses = static_cast<EXPR_N *>(std::calloc(1, sizeof(EXPR_N)));
    copy->subunits = static_cast<uint16_t *>(std::calloc(1, sizeof(uint16_t)));
    copy->flags = LOC_SF_ROM_COPY;
    copy->length = of->length;
    copy->mau = 8;
    i3e_num_set(&copy->addresses[0], address);
    of->copy = copy;
    return copy;
  }
  // An external of the module.
  MUFOM *external(uint32_t index, const char *name) {
    MUFOM *record = i3e_mufom_new();
    // The record gets a heap copy of the name, not the caller's literal.
    record->name = strdup(name);
    return loc_var_get('X', index, record);
  }
  // A variable node of the module's L variable of a section index, as the
  // reader makes it.
  EXPR_N *module_base(uint32_t index) {
    EXPR_N *node = i3e_node_alloc();
    // A variable's kind is C0 plus the low five bits of its letter: 'L' is 4C, which gives CC.
    node->kind = 0xC0 | ('L' & 0x1F);
    node->var.index = index;
    node->var.rec = loc_var_get('L', index, nullptr);
    // The node points to the record, so the reference is counted by hand as the reader would do.
    ++node->var.rec->refs;
    return node;
  }
  // A missing value is reported as a failure without ending the test. All ones is returned then,
  // and also for an expression not yet reduced to a number, so the caller's comparison fails too.
  uint64_t value(MUFOM *record) {
    EXPR_N *v = loc_var(record)->value;
    EXPECT_NE(v, nullptr) << record->name;
    return v && i3e_kind_is_value(v->kind) ? i3e_num_get(v) : ~0ull;
  }
  std::vector<uint8_t> table() {
    // When no table was built the length stays 0 and the result is an empty vector.
    uint32_t length = 0;
    const uint8_t *bytes = loc_copy_table_bytes(&length);
    return std::vector<uint8_t>(bytes, bytes + length);
  }

  std::vector<LocInput *> inputs_;
  char name_[64] = {};
};

// One write of the table's output: its bytes and the address in force when they were written.
struct Piece {
  std::vector<uint8_t> bytes;
  uint64_t address;
};
// The callback gets no context pointer, so the pieces are gathered in a global; clear it before
// emitting.
std::vector<Piece> g_pieces;

void collect_piece(uint32_t length, const uint8_t *data, uint32_t, uint32_t address_section,
                   int raw) {
  EXPECT_EQ(raw, 0);
  // The write position is the section's P variable. It is read at the time of the call because it
  // moves on with the output.
  MUFOM *p = i3e_var_find('P', static_cast<uint32_t>(address_section));
  EXPR_N *v = p ? loc_var(p)->value : nullptr;
  g_pieces.push_back({std::vector<uint8_t>(data, data + length), v ? i3e_num_get(v) : 0});
}

// An entry is a kind byte, three bytes of target, three of source and four of length, high byte
// first: 1 + 3 + 3 + 4 = 11. Kind 1 copies from the ROM copy, kind 2 clears and has source 0. The
// sections are declared in reverse, since the list starts with the newest.
TEST_F(CopyTable, EntriesInListOrderThenTheEndMarker) {
  input("p.out", 1);
  LocSection *bss = section("bss", "WB", 3, 0x20, 0x8100);
  LocSection *two = section("two", "WI", 2, 0x10, 0x8010);
  // The address needs four bytes but the target field has three, so 12 is lost and 34 56 78
  // remains.
  LocSection *one = section("one", "WI", 1, 0x0C, 0x12345678);
  rom_copy(two, 0x0200);
  rom_copy(one, 0x0300);
  external(32, "__lc_cp");
  LcScan scan;
  loc_scan_lc_symbols(&scan);
  ASSERT_TRUE(scan.refers_cp);
  ASSERT_NE(scan.table, nullptr);
  EXPECT_STREQ(scan.table->name, "table");
  EXPECT_EQ(scan.table->flags, LOC_SF_COPY_TABLE);
  loc_copy_table_check(scan, module());
  EXPECT_EQ(scan.table->length, 34u);  // 3 entries of 11 bytes and the end marker
  EXPECT_TRUE(loc_settings().current->flags & LOC_INPUT_REFERS_CP);
  EXPECT_EQ(printed(), "");

  i3e_num_set(&scan.table->addresses[0], 0x9000);
  loc_copy_table_build(scan.table);
  const std::vector<uint8_t> expected = {
      1, 0x34, 0x56, 0x78, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0C,  // one: copied, field cut
      1, 0x00, 0x80, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10,  // two: copied
      2, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20,  // bss: cleared
      0};
  EXPECT_EQ(table(), expected);
  (void)bss;

  uint64_t address = 0x9000;
  // Without a per-process part the table and its entries start at the same address, so both
  // arguments are equal.
  loc_define_lc_symbols(&address, address);
  EXPECT_EQ(value(loc_var_find('X', 32)), 0x9000u);
  EXPECT_EQ(loc_var_find('X', 32)->flags & 0x20, 0x20);

  g_pieces.clear();
  loc_settings().space_selection = 1;
  loc_copy_table_emit(collect_piece);
  // Three entries of four fields each and the end marker are separate writes, thirteen in all.
  ASSERT_EQ(g_pieces.size(), 13u);
  size_t widths[] = {1, 3, 3, 4};
  uint64_t at = 0x9000;
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(g_pieces[i].bytes.size(), widths[i % 4]) << i;
    EXPECT_EQ(g_pieces[i].address, at) << i;
    at += widths[i % 4];
  }
  // The marker follows the three entries, 3 * 11 = 33 bytes from the start.
  EXPECT_EQ(g_pieces[12].bytes, std::vector<uint8_t>{0});
  EXPECT_EQ(g_pieces[12].address, 0x9000u + 33);
}

// The description lists a table, but without a reference to "__lc_cp" it is not kept. The blank
// section and the section with a ROM copy each cause a warning of their own.
TEST_F(CopyTable, WithoutTheTableReferenceNothingIsCopiedOrCleared) {
  input("p.out", 1);
  section("bss", "WB", 2, 0x20, 0x8100);
  rom_copy(section("one", "WI", 1, 0x0C, 0x8000), 0x300);
  LcScan scan;
  loc_scan_lc_symbols(&scan);
  loc_copy_table_check(scan, module());
  EXPECT_EQ(with_flags(LOC_SF_COPY_TABLE), nullptr);
  std::string text = printed();
  EXPECT_NE(text.find("vorn W125 (8) p.out: Copy table not referenced, blank sections are not"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("vorn W112 (3) p.out: Copy table not referenced, initial data is not copied"),
            std::string::npos)
      << text;
}

TEST_F(CopyTable, SectionsThatGetNoEntry) {
  input("p.out", 1);
  LocSection *shared = section("io", "WIO", 1, 4, 0x8000);
  rom_copy(shared, 0x100);
  // A blank section of length 0 has nothing to clear.
  LocSection *empty = section("none", "WB", 2, 0, 0x8000);
  LocSection *plain = section("code", "RX", 3, 8, 0x100);
  LocSection *blank = section("bss", "WB", 4, 8, 0x8010);
  EXPECT_FALSE(loc_needs_copy_entry(shared));  // I and O: copied by no table
  EXPECT_FALSE(loc_needs_copy_entry(empty));
  EXPECT_FALSE(loc_needs_copy_entry(plain));
  EXPECT_FALSE(loc_needs_copy_entry(shared->copy));
  EXPECT_TRUE(loc_needs_copy_entry(blank));
  // The same section that needed an entry a line before loses it through a negative index alone.
  blank->index = -1;
  EXPECT_FALSE(loc_needs_copy_entry(blank));
}

// For two processes the table starts with one three-byte stack address each, then come the
// entries, of which there are none, and the end marker: 2 * 3 + 1 = 7.
TEST_F(CopyTable, PerProcessStackTableBeforeTheEntries) {
  input("p.out", 2);
  MUFOM *bsi = external(32, "__lc_bsi");
  MUFOM *cp = external(33, "__lc_cp");
  LcScan scan;
  loc_scan_lc_symbols(&scan);
  EXPECT_EQ(scan.table_symbols, 1u);
  LocSection *stack = with_flags(LOC_SF_STACK);
  ASSERT_NE(stack, nullptr);
  EXPECT_STREQ(stack->name, "stack");
  stack->length = 0x100;
  i3e_num_set(&stack->addresses[0], 0x8000);
  stack->placements[0].whole = 0x0000;
  // The second process's stack is placed 0x200 beyond the first one's, which turns 0x8000 into
  // 0x8200 in the table.
  stack->placements[1].whole = 0x0200;
  loc_copy_table_check(scan, module());
  EXPECT_EQ(scan.table->length, 7u);  // 2 processes * 3 bytes and the end marker
  uint64_t address = 0x9000;
  loc_copy_table_build(scan.table);
  // The first argument is where the per-process part starts, for "__lc_bsi". The second is where
  // the entries start, six bytes on, for "__lc_cp".
  loc_define_lc_symbols(&address, address + 6);
  EXPECT_EQ(value(bsi), 0x9000u);
  EXPECT_EQ(value(cp), 0x9006u);
  EXPECT_EQ(table(), (std::vector<uint8_t>{0x00, 0x80, 0x00, 0x00, 0x82, 0x00, 0x00}));
}

// A reference to "__lc_bsi" alone is enough to keep the table section, with the same 7 bytes, end
// marker included.
TEST_F(CopyTable, PerProcessTableWithoutTheTableReferenceHasItsPlace) {
  input("p.out", 2);
  MUFOM *bsi = external(32, "__lc_bsi");
  LcScan scan;
  loc_scan_lc_symbols(&scan);
  LocSection *stack = with_flags(LOC_SF_STACK);
  stack->length = 0x10;
  i3e_num_set(&stack->addresses[0], 0x8000);
  loc_copy_table_check(scan, module());
  LocSection *table_section = with_flags(LOC_SF_COPY_TABLE);
  ASSERT_NE(table_section, nullptr);
  EXPECT_EQ(table_section->length, 7u);
  uint64_t address = 0x9000;
  loc_copy_table_build(table_section);
  loc_define_lc_symbols(&address, address + 6);
  EXPECT_EQ(value(bsi), 0x9000u);
  EXPECT_EQ(table().size(), 7u);
}

// 11000 processes need 11000 * 3 + 1 = 33001 bytes, just above the limit. No section needs an
// entry here, so the size comes from the stack addresses alone.
TEST_F(CopyTable, TableOfMoreThan32767BytesIsAnError) {
  input("big.out", 11000);
  external(32, "__lc_bsi");
  LcScan scan;
  loc_scan_lc_symbols(&scan);
  loc_copy_table_check(scan, module());
  EXPECT_EQ(loc_settings().state, LOC_STATE_ERRORS);
  EXPECT_NE(printed().find("vorn E242 (0) big.out: Copy table of big.out needs 33001 bytes"),
            std::string::npos)
      << printed();
  // After the size error the build leaves no bytes, not a shortened table.
  loc_copy_table_build(scan.table);
  EXPECT_TRUE(table().empty());
}

TEST_F(CopyTable, StackAndHeapBounds) {
  struct Case {
    // A negative length stands for a stack that grows down: the section still starts at 0x8000,
    // but "__lc_bs" gets the upper end, 0x8000 + 0x100, and "__lc_es" the lower.
    int32_t length;
    uint64_t begin, end;
  } cases[] = {{0x100, 0x8000, 0x8100}, {-0x100, 0x8100, 0x8000}};
  for (const Case &c : cases) {
    input("p.out", 1);
    MUFOM *bs = external(32, "__lc_bs");
    MUFOM *es = external(33, "__lc_es");
    MUFOM *bh = external(34, "__lc_bh");
    LcScan scan;
    loc_scan_lc_symbols(&scan);
    LocSection *stack = with_flags(LOC_SF_STACK);
    ASSERT_NE(stack, nullptr);
    stack->length = static_cast<uint32_t>(c.length);
    i3e_num_set(&stack->addresses[0], 0x8000);
    // The description names no heap; the section is there because the scan met "__lc_bh".
    LocSection *heap = with_flags(LOC_SF_HEAP);
    ASSERT_NE(heap, nullptr);
    heap->length = 0x40;
    i3e_num_set(&heap->addresses[0], 0xA000);
    // No table symbol is referenced, so there is no table address to pass.
    loc_define_lc_symbols(nullptr, 0);
    EXPECT_EQ(value(bs), c.begin);
    EXPECT_EQ(value(es), c.end);
    EXPECT_EQ(value(bh), 0xA000u);
    // The next row uses the same external indexes and needs sections without this row's lengths,
    // so variables and module are cleared in between.
    loc_release_variables();
    loc_module_reset();
  }
}

// After the prefix, b and e ask for a section's start and end, cb and ce for those of its ROM
// copy. The dot in ".text" is written as an underscore, hence the double one in "__lc_b__text".
TEST_F(CopyTable, SectionNamesAndUnresolvedNames) {
  input("p.out", 1);
  LocSection *text = section(".text", "RX", 2, 0x10, 0x4000);
  (void)text;
  EXPR_N *l = i3e_node_alloc();
  i3e_num_set(l, 0x4000);
  // The start of .text is taken through its L variable, which placement would have set, so the
  // test sets it by hand.
  loc_set_value(l, loc_var_get('L', 2, nullptr));
  LocSection *data = section("data", "WI", 3, 0x08, 0x8000);
  rom_copy(data, 0x0500);
  MUFOM *b = external(32, "__lc_b__text");
  MUFOM *e = external(33, "__lc_e__text");
  MUFOM *cb = external(34, "__lc_cb_data");
  MUFOM *ce = external(35, "__lc_ce_data");
  MUFOM *missing = external(36, "__lc_b_none");
  MUFOM *gpi = external(37, "__lc_gpi");
  MUFOM *plain = external(38, "foo");
  MUFOM *other = external(39, "__lc_xyz");
  MUFOM *zpi = external(40, "__lc_zpi");  // left alone
  external(41, "__lc_uz_area");           // neither b, e nor l
  loc_define_lc_symbols(nullptr, 0);
  EXPECT_EQ(value(b), 0x4000u);
  // The end is the first address behind the section, 0x4000 + 0x10.
  EXPECT_EQ(value(e), 0x4010u);
  EXPECT_EQ(value(cb), 0x0500u);
  EXPECT_EQ(value(ce), 0x0508u);
  EXPECT_EQ(loc_var(missing)->value, nullptr);
  EXPECT_EQ(loc_var(gpi)->value, nullptr);
  EXPECT_EQ(loc_var(other)->value, nullptr);
  // One message lists the names in index order. "__lc_zpi" has no value either, yet it is not
  // listed.
  EXPECT_EQ(printed(),
            "vorn E238 (0) p.out: Found unresolved external(s):                        \n"
            "           __lc_b_none\n"
            "           __lc_gpi\n"
            "           foo\n"
            "           __lc_xyz\n"
            "           __lc_uz_area\n");
  EXPECT_EQ(loc_var(zpi)->value, nullptr);
  (void)plain;
}

TEST_F(CopyTable, SecondSystemStartPointWarns) {
  LocInput *first = input("a.out", 1);
  external(32, "__lc_pm");
  LcScan scan;
  loc_scan_lc_symbols(&scan);
  EXPECT_TRUE(scan.refers_pm);
  // The input that refers to "__lc_pm" becomes the start input; the first time this happens
  // without a message.
  EXPECT_EQ(loc_settings().start_input, first);
  EXPECT_NE(scan.table, nullptr);
  EXPECT_EQ(printed(), "");
  // The second input defines index 32 again, so the first one's variables must be gone by then.
  loc_release_variables();
  loc_module_reset();
  LocInput *second = input("b.out", 1);
  external(32, "__lc_pm");
  LcScan again;
  loc_scan_lc_symbols(&again);
  // The later input wins: the warning reports the change but does not prevent it.
  EXPECT_EQ(loc_settings().start_input, second);
  EXPECT_NE(printed().find("vorn W110 (2) b.out: Redefinition of system start point"),
            std::string::npos)
      << printed();
}

TEST_F(CopyTable, OutputSectionPerClusterInUse) {
  EelCluster *cluster = eel_first_cluster();
  ASSERT_NE(cluster, nullptr);
  // The locator's own record of a cluster hangs on the description's user field.
  auto *record = reinterpret_cast<LocCluster *>(cluster->user);
  ASSERT_NE(record, nullptr);
  loc_output_sections();
  // Index 0 means that no section of that name exists.
  EXPECT_EQ(i3e_section_index("k"), 0);  // nothing placed: no output section
  // A nonzero extent marks the cluster as in use; extent and lowest address are what placement
  // would leave.
  record->extent = 0x30;
  record->lowest = 0x8000;
  loc_output_sections();
  int index = i3e_section_index("k");
  ASSERT_GT(index, 0);
  SECTION_REC *section = i3e_section_at(index);
  uint16_t attr1 = 0, page = 0, attr2 = 0, attr3 = 0;
  // The expected attributes come from the same letter decoding as the real ones, so the test does
  // not depend on their bit values.
  i3e_section_letters("AWRY1", &attr1, &page, &attr2, &attr3);
  EXPECT_EQ(section->attr1, attr1);
  EXPECT_EQ(section->page, 1);  // "code" is the first amode by name
  EXPECT_EQ(section->mau_bits, 8);
  // L, R and P all start at the cluster's lowest address, and S holds its extent.
  for (int letter : {'L', 'R', 'P'})
    EXPECT_EQ(value(i3e_var_find(letter, static_cast<uint32_t>(index))), 0x8000u);
  EXPECT_EQ(value(i3e_var_find('S', static_cast<uint32_t>(index))), 0x30u);
}

// Placement counts in the space's MAUs and the symbol in its own: 0x100 units of 16 bits are 0x200
// units of 8 bits, and the offset 4 gives 0x204. The first half has no output section around the
// address and expects a plain number, the second expects a relocatable expression.
TEST_F(CopyTable, FinalValueIsAnOffsetFromTheOutputSection) {
  LocInput *in = input("p.out", 1);
  LocSection *x = section("wide", "W", 2, 0x10, 0);
  // A rule that places into a space of 16-bit MAUs, in the cluster k.
  EelSectionRule rule{};
  rule.space_position.lower_mau = 16;
  rule.sec_segm = eel_first_cluster();
  x->rule = &rule;
  x->placements[0].whole = 0x100;

  // pub = L2 + 4 with 8-bit MAUs; bare = a public without a value.
  MUFOM *pub = i3e_i_by_name("pub", nullptr);
  // The low four bits hold the amode, 1, and the bits above them the MAU size, 8.
  pub->attr_value = 1 | (8 << 4);
  loc_var(pub)->definer = in;
  // Operands are pushed first and the operator then joins them; the pop hands over the finished
  // expression.
  i3e_push_expr(module_base(2));
  i3e_push_i32(4);
  i3e_apply_operator(EXPR_ADD);
  loc_set_value(i3e_pop(), pub);
  MUFOM *bare = i3e_i_by_name("bare", nullptr);
  loc_release_variables();

  loc_final_symbol_values();
  EXPECT_EQ(value(pub), 0x204u);
  // A public that ends up without a value is turned into an external.
  EXPECT_EQ(bare->kind, I3E_KIND_X);

  // With an output section around it the value is written relative to it.
  int status = 0;
  // The output section covers 0x100 to 0x1FF in the space's 16-bit units, so the placement at
  // 0x100 is its very first unit.
  int index = i3e_section_define_attrs("out", "AY1", &status);
  EXPR_N *l = i3e_node_alloc(), *size = i3e_node_alloc();
  i3e_num_set(l, 0x100);
  i3e_num_set(size, 0x100);
  loc_set_value(l, i3e_var_get('L', static_cast<uint32_t>(index), nullptr, nullptr));
  loc_set_value(size, i3e_var_get('S', static_cast<uint32_t>(index), nullptr, nullptr));
  // The first pass replaced the value with a number, so the expression has to be built again.
  i3e_push_expr(module_base(2));
  i3e_push_i32(4);
  i3e_apply_operator(EXPR_ADD);
  loc_set_value(i3e_pop(), pub);
  loc_release_variables();
  loc_final_symbol_values();
  EXPR_N *v = loc_var(pub)->value;
  // The form is 4 + (L << shift), where the shift converts the section's 16-bit units to the
  // symbol's 8-bit ones: 0x100 << 1 is 0x200.
  ASSERT_EQ(v->kind, EXPR_ADD);
  EXPECT_EQ(i3e_num_get(v->op.first), 4u);
  ASSERT_EQ(v->op.second->kind, EXPR_SHL);
  EXPECT_EQ(v->op.second->op.first->var.index, static_cast<uint32_t>(index));
  // Evaluation reduces the tree in place, so it works on a copy, which is freed afterwards.
  EXPR_N *copy = i3e_expr_copy(v);
  i3e_evaluate(copy, loc_value_of, nullptr);
  EXPECT_EQ(i3e_num_get(copy), 0x204u);
  i3e_expr_free(copy);
}

// The map's parts, written to a memory stream.
class LocateMap : public CopyTable {
 protected:
  // The base setup comes first, because the map settings are added to the state it prepares.
  void SetUp() override {
    CopyTable::SetUp();
    map_ = open_memstream(&map_buffer_, &map_size_);
    loc_settings().map = map_;
    loc_settings().map_wanted = true;
    loc_map_reset();
    i3e_dbg_init(0, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    i3e_dbg_reset();
    loc_map_reset();
    // The stream must be closed before its buffer is freed, as closing still updates the buffer.
    std::fclose(map_);
    std::free(map_buffer_);
    CopyTable::TearDown();
  }
  std::string map() {
    // Buffer and size of a memory stream are valid after a flush; without it the newest text could
    // be missing.
    std::fflush(map_);
    return std::string(map_buffer_, map_size_);
  }
  // A symbol record with an amode and, unless none, a value.
  MUFOM *symbol(const char *name, uint32_t amode, const uint64_t *address, uint16_t flags = 0) {
    MUFOM *record = i3e_mufom_new();
    record->name = strdup(name);
    record->attr_value = amode;
    record->flags = flags;
    // A null address leaves the record without a value, which the map shows as unresolved.
    if (address) set(record, *address);
    symbols_.push_back(record);
    loc_map_add_symbol(record);
    return record;
  }
  void set(MUFOM *record, uint64_t address) {
    EXPR_N *v = i3e_node_alloc();
    i3e_num_set(v, address);
    loc_set_value(v, record);
  }
  // Runs after TearDown, so the map has been reset before its symbol records are released. Each
  // value is cleared before its record goes.
  ~LocateMap() override {
    for (MUFOM *record : symbols_) {
      loc_set_value(nullptr, record);
      i3e_mufom_release(record);
    }
  }

  std::vector<MUFOM *> symbols_;
  char *map_buffer_ = nullptr;
  size_t map_size_ = 0;
  FILE *map_ = nullptr;
};

EXPR_N *number(uint64_t value) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_set(n, value);
  return n;
}

// Names sort by character code, so "CODE..." comes before "Comm...": 'O' is below 'o'. The address
// order happens to be the same here.
TEST_F(LocateMap, SymbolsSortedOnNameAndOnAddress) {
  const uint64_t end = 0x4123, start = 0x4000;
  symbol("CommonCodeEnd", 1, &end);
  symbol("CODECOMMONADDRESS", 1, &start);
  loc_write_map_symbols();
  // Names of up to 17 characters: columns of 29, four blanks between them.
  const std::string expected = std::string(" \nSymbols:  Space prog\n") + std::string(13, ' ') +
                               "Sorted on symbol    " + std::string(12, ' ') +
                               "Sorted on address\n" + std::string(13, ' ') + std::string(16, '-') +
                               "    " + std::string(12, ' ') + std::string(17, '-') + "\n" +
                               " CODECOMMONADDRESS - 0x004000     CODECOMMONADDRESS - 0x004000\n"
                               "     CommonCodeEnd - 0x004123         CommonCodeEnd - 0x004123\n";
  EXPECT_EQ(map(), expected);
  // The symbols were dropped: the next module has none.
  loc_write_map_symbols();
  EXPECT_EQ(map(), expected + " \nSymbols:\n\tNone\n\n");
}

// Flag 0x100 prints "Global" and a missing value prints address 0 with "Unresolved".
TEST_F(LocateMap, SymbolKindsAndSpaces) {
  const uint64_t main = 0x1000, seven = 7;
  symbol("MAIN", 1, &main, 0x100);
  symbol("ext", 2, nullptr);
  symbol("equ", 0, &seven);  // no amode 0: no space
  loc_write_map_symbols();
  std::string text = map();
  EXPECT_NE(text.find("Symbols:  Space prog\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Symbols:  Space undefined\n"), std::string::npos) << text;
  EXPECT_LT(text.find("Space prog"), text.find("Space undefined"));
  // MAIN sorts before ext by name and after it by address; the right cell
  // cuts back the left one's suffix.
  EXPECT_NE(text.find("\n MAIN - 0x001000 Globaext - 0x000000 Unresolved\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  ext - 0x000000 UnreMAIN - 0x001000 Global\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  equ - 0x000007      equ - 0x000007\n"), std::string::npos) << text;
}

// Of the 62 columns, 12 go to the leading blank and the " - 0x000010" part, which leaves 50 for
// the name.
TEST_F(LocateMap, LongNamesAreCutToHalfTheWidth) {
  const uint64_t at = 0x10;
  std::string name(60, 'n');
  symbol(name.c_str(), 1, &at);
  loc_write_map_symbols();
  // Columns of 132 / 2 - 4 = 62: names cut to 50 characters.
  EXPECT_NE(map().find(" " + std::string(50, 'n') + " - 0x000010    "), std::string::npos) << map();
  // A width below 132 is not taken over and the setting stays; a larger one is.
  loc_map_width(100);
  EXPECT_EQ(loc_settings().map_width, 132);
  loc_map_width(200);
  EXPECT_EQ(loc_settings().map_width, 200);
}

// Lines follow the address, not the order of declaration, and the section of length 0 is left out.
// A name longer than the 15-character column gets a line of its own, with blanks in its place on
// the next.
TEST_F(LocateMap, LoadModuleLinesByAddress) {
  LocInput *in = input("prog.out", 1);
  section("code", "RX", 1, 0x10, 0x4000);
  section("a_name_of_twenty_chars", "W", 2, 0x08, 0x2000);
  section("empty", "W", 3, 0, 0x1000);
  loc_write_map_load_module(in);
  // The second call repeats the module's part but not the large heading.
  loc_write_map_load_module(in);
  const std::string part =
      "\n\nLoad module prog.out:\n"
      "Section        \tVirtual     Size        Physical    \n"
      "a_name_of_twenty_chars\n" +
      std::string(16, ' ') +
      "0x002000    0x000008    0x000000    \n"
      "code           \t0x004000    0x000010    0x000000    \n";
  EXPECT_EQ(map(),
            "\n\nM A P   p e r   L O A D _ M O D\n===============================\n" + part + part);
}

TEST_F(LocateMap, SectionsOfTheAssemblerModules) {
  LocInput *in = input("prog.out", 1);
  loc_write_map_sections();
  EXPECT_EQ(map(), "");  // no debug blocks
  loc_map_reset();       // (a part is written once per input)
  i3e_dbg_begin("prog.out", DB_GLOB, nullptr);
  i3e_dbg_begin("prog", DB_ASMD, nullptr);
  i3e_dbg_add_section(".text", 1, 1, number(0x1000), number(4));
  // As the debug part names it: the module's R variable of the section.
  EXPR_N *base = i3e_node_alloc();
  // This node carries just a letter and an index, so the map has to look up the value, set below
  // on the module's R variable.
  base->kind = 0xC0 | ('R' & 0x1F);
  base->var.index = 2;
  EXPR_N *located = i3e_node_alloc();
  i3e_num_set(located, 0x8000);
  loc_set_value(located, loc_var_get('R', 2, nullptr));
  i3e_dbg_add_section(".data", 2, 2, base, number(0x20));
  // Two blocks were opened, the output's and the assembler module's, so two ends are needed.
  i3e_dbg_end(nullptr);
  i3e_dbg_end(nullptr);
  loc_write_map_sections();
  // Sections are sorted by name, so .data comes first though it was added last. The heading is cut
  // to the name column: five characters and a leading blank leave "Sectio".
  EXPECT_EQ(map(),
            "\n\nSections:\n"
            "\nprog:\n"
            "Sectio   Virtual     Size        \n"
            " .data - 0x008000    0x000020\n"
            " .text - 0x001000    0x000004\n");
  (void)in;
}

// Debug blocks exist here, but their one section has no name, so even the headings are left out.
TEST_F(LocateMap, NoSectionsPartWithoutNamedItems) {
  input("prog.out", 1);
  i3e_dbg_begin("prog.out", DB_GLOB, nullptr);
  i3e_dbg_begin("prog", DB_ASMD, nullptr);
  i3e_dbg_add_section(nullptr, 1, 1, number(0x1000), number(4));
  i3e_dbg_end(nullptr);
  i3e_dbg_end(nullptr);
  loc_write_map_sections();
  EXPECT_EQ(map(), "");
}

}  // namespace
