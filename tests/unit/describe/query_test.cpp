// Querying a completed model: chips, load modules, mapping arithmetic and
// section matching with its relaxation.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "eel_hide.h"
#include "eel_init.h"
#include "eel_load_module.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_model.h"
#include "eel_section.h"
#include "i3e_cnv.h"

namespace {

// Drops every message and returns 0, so a test that reads through it judges the outcome by the
// returned status and the model alone.
int quiet(unsigned, const char *, const char *) { return 0; }

// Resets the model first, because a read on top of a loaded model leaves that model as it is. The
// file is named after the running test, so tests of this suite do not overwrite each other's
// input. The result is the reader's status, which the callers expect to be 0.
int read_text(const std::string &text) {
  eel_reset();
  std::string path = testing::TempDir() + "query_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".dsc";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(path) << text;
  return eel_read_description(path.c_str(), quiet, nullptr);
}

uint64_t value(const EXPR_N &n) { return i3e_num_get(&n); }

TEST(DescriptionQuery, SerialChipsAndTheChipAtAnAddress) {
  ASSERT_EQ(read_text("cpu { space s { mau 8; map src=0 size=0x6000 dst=0 bus=b; }\n"
                      " bus b { mau 8; mem addr=0 chips=c1, c2, c3; } }\n"
                      "memory { chips c1, c2, c3 attr=w size=0x2000; }"),
            0);
  EelMapping *m = eel_space_mappings(eel_space_by_name("s"));
  ASSERT_NE(m, nullptr);
  EelChip *first = eel_chip_by_name("c1");
  EXPECT_EQ(eel_chip_next_serial(first), eel_chip_by_name("c2"));
  EXPECT_EQ(eel_chip_serial_size(first), 0x6000u);
  // The chips start at 0, 0x2000 and 0x4000, so 0x4100 falls into the third. eel_chip_at also
  // rewrites its argument to the offset within the chip found, 0x4100 - 0x4000 = 0x100, which is
  // why the variable is set anew before the next lookup.
  EXPR_N address = eel_number(0x4100);
  EXPECT_EQ(eel_chip_at(&address, m), eel_chip_by_name("c3"));
  EXPECT_EQ(value(address), 0x100u);
  // 3 * 0x2000 = 0x6000 is the first address behind the last chip; the end is exclusive, so no
  // chip is found.
  address = eel_number(0x6000);
  EXPECT_EQ(eel_chip_at(&address, m), nullptr);
  EXPECT_EQ(eel_map_chip_memory(m), 0x6000u);
  EXPECT_STREQ(eel_map_block_name(m), "c1");
  // No layout: one cluster per block label, here the first chip's name.
  EelCluster *c = eel_first_cluster();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(eel_cluster_name(c), "c1");
  EXPECT_EQ(eel_cluster_attributes(c), EEL_CHIP_W);
  // A null name selects the same space as index 0, the only one in this description.
  EXPECT_EQ(eel_space_by_index(0), eel_space_by_name(nullptr));
}

TEST(DescriptionQuery, LoadModules) {
  ASSERT_EQ(read_text("software { load_mod start=go; load_mod main process=2, 3; }"), 0);
  // The lookup finds main although a suffix is attached, while a name that consists of a suffix
  // alone finds nothing, not even the unnamed load_mod.
  EelLoadModule *main = eel_find_load_module("main.c");
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(eel_load_module_name(main), "main");
  EXPECT_EQ(eel_find_load_module(".x"), nullptr);
  // The start symbol given on the unnamed load_mod is the default: it answers for a null module
  // here and for the added module below, which has no start of its own.
  EXPECT_STREQ(eel_load_module_start(nullptr), "go");
  EXPECT_EQ(eel_process_total(), 2u);
  EelLoadModule *added = eel_add_load_module("extra", 3);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(eel_load_module_processes(added), 3u);
  // The added module has room for three processes, but its last entry, index 2, still reads as 0.
  EXPECT_EQ(eel_load_module_process(added, 2), 0u);
  EXPECT_EQ(eel_load_module_flags(added), EEL_MODULE_ADDED);
  EXPECT_STREQ(eel_load_module_start(added), "go");

  // This read resets the model that main and added came from, so neither pointer is used after it.
  ASSERT_EQ(read_text("cpu { }"), 0);
  EXPECT_EQ(eel_first_load_module(), nullptr);
  EXPECT_STREQ(eel_load_module_start(nullptr), "__start");
  // The accessor reports no load module for a description without a software part, yet the model's
  // list holds an unnamed entry with one process, number 1. Reading the list directly is what
  // makes that entry visible.
  EelLoadModule *unnamed = eel_model().load_modules;
  ASSERT_NE(unnamed, nullptr);
  ASSERT_EQ(unnamed->process_count, 1u);
  EXPECT_EQ(unnamed->processes[0], 1u);
}

TEST(DescriptionQuery, AmodeExtentsAndClauseTests) {
  ASSERT_EQ(read_text("cpu { amode a { attr Y1; map src=0 size=0x100 dst=0 space=s;\n"
                      " map src=0x8000 size=0x100 dst=0x8000 space=s; }\n"
                      " space s { mau 8; map src=0 size=0x10000 dst=0 bus=b; }\n"
                      " bus b { mau 8; mem addr=0 chips=c; } }\n"
                      "memory { chips c size=0x10000; }"),
            0);
  // The number comes from attr Y1 in the description, not from the position of the amode.
  EelAmode *a = eel_amode_by_number(1);
  ASSERT_NE(a, nullptr);
  EXPR_N size, end;
  // The size adds up the clauses, 0x100 + 0x100 = 0x200, and leaves out the gap between them. The
  // end is that of the highest clause, 0x8000 + 0x100 = 0x8100, so it cannot be derived from the
  // size.
  eel_amode_size(a, &size);
  eel_amode_end(&end, a);
  EXPECT_EQ(value(size), 0x200u);
  EXPECT_EQ(value(end), 0x8100u);
  EelMapping *m = eel_amode_mappings(a);
  // The first clause covers 0 to 0xFF. An address inside it compares as 0, and 0x100, the first
  // one behind it, as 1.
  EXPR_N at = eel_number(0x100);
  EXPECT_EQ(eel_map_compare(m, &at), 1);
  at = eel_number(0);
  EXPECT_EQ(eel_map_compare(m, &at), 0);
  // The clause gives neither page nor align, and the two absences read differently: page is the
  // number 0, align is an empty expression, recognised by its kind.
  EXPR_N page;
  eel_map_page(&page, m);
  EXPR_N align;
  eel_map_align(&align, m);
  EXPECT_EQ(value(page), 0u);
  EXPECT_EQ(align.kind, EXPR_EMPTY);
  // The high end of a clause's space image is taken.
  EXPR_N space_address = eel_number(0x100);
  // The clause's image in the space is 0 to 0xFF, yet 0x100 still leads to it, whereas
  // eel_map_compare put the same value behind the clause.
  EXPECT_EQ(eel_space_to_amode(&space_address, 1), m);
  EXPECT_EQ(eel_amode_space_mau(a), 8);
}

TEST(DescriptionQuery, Scaling) {
  uint32_t offset = 0;
  // 5 units of 8 bits are 40 bits: two whole units of 16 bits and 8 bits over, which the offset
  // reports as one unit of the old width.
  EXPECT_EQ(value(eel_scale(eel_number(5), 8, 16, &offset)), 2u);
  EXPECT_EQ(offset, 1u);
  offset = 3;
  // Equal widths leave the number as it is and do not touch the offset, so the 3 stored before
  // survives.
  EXPECT_EQ(value(eel_scale(eel_number(5), 8, 8, &offset)), 5u);
  EXPECT_EQ(offset, 3u);
  // 5 * 16 = 80 bits make exactly 10 units of 8 bits. No remainder can arise here, and a null
  // offset is accepted.
  EXPECT_EQ(value(eel_scale(eel_number(5), 16, 8, nullptr)), 10u);
}

TEST(DescriptionQuery, RelaxationSteps) {
  struct Case {
    uint16_t from, to;
  };
  // One call takes one step, so a request is weakened by calling repeatedly: X with R becomes R,
  // then W, then 0. A qualifier beside R, W or B is dropped first; COPY with W is the exception
  // and turns into R.
  const Case cases[] = {
      {EEL_ATTR_X | EEL_ATTR_R, EEL_ATTR_R},
      {EEL_ATTR_R, EEL_ATTR_W},
      {EEL_ATTR_W, 0},
      {EEL_ATTR_X | EEL_ATTR_W, EEL_ATTR_W},
      {EEL_ATTR_STACK | EEL_ATTR_W, EEL_ATTR_W},
      {EEL_ATTR_F | EEL_ATTR_B, EEL_ATTR_B},
      {EEL_ATTR_I | EEL_ATTR_R, EEL_ATTR_R},
      {EEL_ATTR_COPY | EEL_ATTR_W, EEL_ATTR_R},
  };
  for (const Case &c : cases) EXPECT_EQ(eel_relax_attributes(c.from), c.to) << c.from;
}

// Amode, space and bus map the same 0x1000 units one to one onto a single writable chip. The label
// on the space clause is the block name m that the layouts refer to, so a software part appended
// to this text has to use the names a, s and m.
const char *const kMatchTarget =
    "cpu { amode a { attr Y1; map src=0 size=0x1000 dst=0 space=s; }\n"
    " space s { mau 8; map src=0 size=0x1000 dst=0 bus=b label=m; }\n"
    " bus b { mau 8; mem addr=0 chips=c; } }\n"
    "memory { chips c attr=w size=0x1000; }\n";

TEST(DescriptionQuery, MatchingRelaxesToWhatTheClusterAllows) {
  ASSERT_EQ(read_text(std::string(kMatchTarget) +
                      "software { layout { space s { block m { cluster k { amode a { attr w; } }"
                      " } } } }"),
            0);
  // No section is named in the layout, so matching works by attributes. X with R does not fit the
  // cluster's amode, which allows w; the request steps to R and then to W, which fits. A rule is
  // created for it, marked EEL_RULE_MADE and placed at the head of the list.
  EelSectionRule *r = eel_match_section("code", 1, EEL_ATTR_X | EEL_ATTR_R, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(eel_rule_attributes(r), EEL_ATTR_W);
  EXPECT_EQ(r->flags & EEL_RULE_MADE, uint32_t{EEL_RULE_MADE});
  EXPECT_EQ(eel_first_rule(), r);
  EXPECT_EQ(eel_rule_cluster(r), eel_cluster_by_name("k"));
  EXPECT_EQ(eel_rule_block(r), eel_amode_mappings(eel_amode_by_number(1)));
  EXPECT_EQ(eel_rule_space(r), eel_space_by_name("s"));
  // The same request for an amode number that the description lacks yields null, since relaxing
  // attributes cannot supply an amode.
  EXPECT_EQ(eel_match_section("code", 7, EEL_ATTR_X | EEL_ATTR_R, nullptr), nullptr);
}

TEST(DescriptionQuery, MatchingByNameAndRuleClasses) {
  ASSERT_EQ(read_text(std::string(kMatchTarget) +
                      "software { layout { space s { block m { cluster k { amode a {\n"
                      " section .data attr=w; reserved label=x; reserved addr=4; reserved;\n"
                      " gap; fixed addr=8; assert(1 < 2, m); } } } } } }"),
            0);
  EelSectionRule *r = eel_match_section(".data", 1, EEL_ATTR_W, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(eel_rule_name(r), ".data");
  // The rule was written in the layout and fits as it stands, so nothing had to be made for it.
  EXPECT_EQ(r->flags & EEL_RULE_MADE, 0u);
  // The layout's seven rules come back as eight entries, one of them added for an address.
  // Comparing the whole vector checks the order as well as the classes.
  std::vector<int> classes;
  for (EelSectionRule *x = eel_first_rule(); x; x = eel_rule_next(x))
    classes.push_back(eel_rule_class(x));
  // A fixed entry follows each rule with an address; no gap heads the run, as
  // a rule without length (the labelled reserved area) comes before it.
  EXPECT_EQ(classes, (std::vector<int>{1, 1, 4, 3, 0, 2, 3, 5}));
}

}  // namespace

namespace {

TEST(DescriptionQuery, PagedMappingsRepeatWhileTheLevelBelowLasts) {
  ASSERT_EQ(read_text("cpu { amode a { attr Y1; map src=0 size=0x10 dst=0 page=0x100 space=s; }\n"
                      " space s { mau 8; map src=0 size=0x400 dst=0 bus=b; }\n"
                      " bus b { mau 8; mem addr=0 chips=c; } }\n"
                      "memory { chips c size=0x400; }"),
            0);
  std::vector<uint64_t> starts;
  // The 0x10 long clause recurs at each multiple of its page, 0x100, as long as the space below
  // provides addresses: 0x400 / 0x100 = 4 pieces. They keep their own length and share one space
  // mapping.
  for (EelMapping *m = eel_amode_mappings(eel_amode_by_number(1)); m; m = eel_map_next(m)) {
    starts.push_back(value(m->src));
    EXPECT_EQ(value(m->size), 0x10u);
    EXPECT_EQ(m->lower, eel_space_mappings(eel_space_by_name("s")));
  }
  EXPECT_EQ(starts, (std::vector<uint64_t>{0, 0x100, 0x200, 0x300}));
}

// The callback has no context argument, so the texts are collected in a global, which has to be
// cleared before the call under test.
std::vector<std::string> warnings;
int keep_warnings(unsigned kind, const char *, const char *text) {
  if (kind == EEL_WARNING) warnings.push_back(text);
  return 0;
}

TEST(DescriptionQuery, NamedRuleOfAnotherAmodeWarnsAndMatchesOtherwise) {
  read_text(std::string(kMatchTarget) +
            "cpu { amode d { attr Y2; map src=0 size=0x1000 dst=0 space=s; } }\n"
            "software { layout { space s { block m { cluster k { amode a { attr wR; }\n"
            " amode d { section .only; } } } } } }");
  eel_set_callback(keep_warnings);
  warnings.clear();
  // The only rule called .only belongs to amode d, number 2, while amode 1 is asked for. That rule
  // is passed over with a warning, and W is matched against amode a by attributes, which creates a
  // rule.
  EelSectionRule *r = eel_match_section(".only", 1, EEL_ATTR_W, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->flags & EEL_RULE_MADE, uint32_t{EEL_RULE_MADE});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Section '.only' should be defined in amode 'a', not amode 'd'");
  // Initialised data gets a rule for its copy in ROM.
  EelSectionRule *data = eel_match_section("init", 1, EEL_ATTR_W | EEL_ATTR_I, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(eel_rule_copy_rule(data), nullptr);
  // The callback outlives the test unless it is taken out here.
  eel_set_callback(nullptr);
}

}  // namespace

namespace {

TEST(DescriptionQuery, ASecondReadWithoutResetLeavesTheFirstModelAlone) {
  ASSERT_EQ(read_text(std::string(kMatchTarget) +
                      "software { layout { space s { block m { cluster k { amode a {\n"
                      " section one addr=4; } } } } } }"),
            0);
  uint32_t rules = 0;
  for (EelSectionRule *r = eel_first_rule(); r; r = eel_rule_next(r)) ++rules;
  // The reader is called directly, because read_text would reset the model and so defeat the test.
  std::string path = testing::TempDir() + "query_second.dsc";
  std::ofstream(path) << "cpu { }";
  EXPECT_EQ(eel_read_description(path.c_str(), quiet, nullptr), 0);
  uint32_t again = 0;
  for (EelSectionRule *r = eel_first_rule(); r; r = eel_rule_next(r)) {
    ++again;
    // Linking the layout a second time would show here and in the cluster as a count of 2.
    EXPECT_EQ(r->amode_count, 1u);
  }
  EXPECT_EQ(again, rules);
  EXPECT_EQ(eel_cluster_by_name("k")->amode_count, 1u);
  // The amode has one clause; a successor would mean that its mappings had been built twice.
  EXPECT_EQ(eel_amode_mappings(eel_amode_by_number(1))->next, nullptr);
}

}  // namespace

namespace {

TEST(DescriptionQuery, BusesSideBySide) {
  ASSERT_EQ(read_text("cpu { amode a { attr Y1; map src=0 size=0x100 dst=0 space=s; }\n"
                      " space s { mau 16; map src=0 size=0x100 dst=0 bus=b1|b2 label=wide; }\n"
                      " bus b1 { mau 8; mem addr=0 chips=c1; }\n"
                      " bus b2 { mau 8; mem addr=0 chips=c2; }\n"
                      " chips c1, c2 attr=w size=0x100; }"),
            0);
  EelBus *joined = eel_bus_by_name("b1|b2");
  ASSERT_NE(joined, nullptr);
  // The joined width is the sum of the members, 8 + 8 = 16, which is the unit that space s
  // declares.
  EXPECT_EQ(eel_bus_mau(joined), 16);
  EelMapping *first = eel_bus_mappings(joined);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(eel_map_next(first), nullptr);
  EXPECT_EQ(eel_map_next(eel_map_next(first)), nullptr);
  // The last member's pieces come first; both reach chips, different ones.
  EXPECT_EQ(eel_map_chip(first), eel_chip_by_name("c2"));
  EXPECT_EQ(eel_map_chip(eel_map_next(first)), eel_chip_by_name("c1"));
  EelMapping *space_piece = eel_space_mappings(eel_space_by_name("s"));
  ASSERT_NE(space_piece, nullptr);
  // The split exists on the bus level only: the space keeps one piece, and that piece leads to the
  // joined bus.
  EXPECT_EQ(eel_map_next(space_piece), nullptr);
  EXPECT_EQ(eel_map_target_bus(space_piece), joined);
  // The label on the space clause gives the block its name; without one, as in the first test, the
  // first chip's name is used.
  EXPECT_STREQ(eel_map_block_name(eel_amode_mappings(eel_amode_by_number(1))), "wide");
}

}  // namespace
