// The memory map of a space on buses side by side: one memory area per lane
// group over the chips of every lane, and the cluster's ranges in those
// areas, one space MAU to one address of the lanes' chips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_model.h"
#include "i3e_cnv.h"
#include "loc_describe.h"
#include "loc_fixture.h"
#include "loc_memory.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "loc_state.h"
#include "mmi.h"
#include "ptrvec.h"

namespace {

// A 16-bit space on two 8-bit buses, each with a read-only chip and a
// writable one; a plain bus beside them.
const char kDescription[] =
    "cpu {\n"
    " amode code { attr Y1; mau 16; map src=0 size=0x800 dst=0 space=prog; }\n"
    " amode near { attr Y2; mau 8; map src=0 size=0x100 dst=0 space=flat; }\n"
    " space prog { mau 16; map src=0 size=0x800 dst=0 bus=lo|hi label=lanes; }\n"
    " space flat { mau 8; map src=0 size=0x100 dst=0 bus=plain label=one; }\n"
    " bus lo { mau 8; mem addr=0 chips=rlo; mem addr=0x400 chips=wlo; }\n"
    " bus hi { mau 8; mem addr=0 chips=rhi; mem addr=0x400 chips=whi; }\n"
    " bus plain { mau 8; mem addr=0 chips=ram; }\n"
    "}\n"
    "memory { chips rlo attr=R mau=8 size=0x400; chips wlo attr=W mau=8 size=0x400;\n"
    " chips rhi attr=R mau=8 size=0x400; chips whi attr=W mau=8 size=0x400;\n"
    " chips ram attr=W mau=8 size=0x100; }\n"
    "software { layout {\n"
    " space prog { block lanes { cluster main { attr Rwx; amode code; } } }\n"
    " space flat { block one { cluster side { attr w; amode near; } } }\n"
    "} }\n";

// The same lanes under a space of bytes: two bytes of the space to one
// address of the lanes' chips.
const char kNarrowDescription[] =
    "cpu {\n"
    " amode code { attr Y1; mau 8; map src=0 size=0x1000 dst=0 space=prog; }\n"
    " space prog { mau 8; map src=0 size=0x1000 dst=0 bus=lo|hi label=lanes; }\n"
    " bus lo { mau 8; mem addr=0 chips=rlo; mem addr=0x400 chips=wlo; }\n"
    " bus hi { mau 8; mem addr=0 chips=rhi; mem addr=0x400 chips=whi; }\n"
    "}\n"
    "memory { chips rlo attr=R mau=8 size=0x400; chips wlo attr=W mau=8 size=0x400;\n"
    " chips rhi attr=R mau=8 size=0x400; chips whi attr=W mau=8 size=0x400; }\n"
    "software { layout {\n"
    " space prog { block lanes { cluster main { attr Rwx; amode code; } } }\n"
    "} }\n";

class LaneMemory : public LocMessageCapture {
 protected:
  virtual const char *description() const { return kDescription; }
  void SetUp() override {
    LocMessageCapture::SetUp();
    // One file per test: ctest runs the tests of both fixtures at once, and a
    // shared name let one test read the other's description half written.
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string path = testing::TempDir() + "lanes_memory_" + test->test_suite_name() + "_" +
                       test->name() + ".dsc";
    std::ofstream(path) << description();
    eel_reset();
    loc_desc_install_hooks();
    ASSERT_EQ(loc_desc_read(path.c_str()), 0);
    loc_build_memory_map();
  }
  void TearDown() override {
    EelDescription &model = eel_model();
    for (EelChip *c = model.chips; c; c = c->next)
      mmi_free(reinterpret_cast<void *>(c->user), sizeof(uint16_t));
    for (EelCluster *c = model.layout; c; c = c->next) {
      auto *cluster = reinterpret_cast<LocCluster *>(c->user);
      for (PhysicalRange *r = cluster ? cluster->ranges : nullptr; r;) {
        PhysicalRange *next = r->next;
        delete r;
        r = next;
      }
      if (cluster) ptrvec_free(cluster->sections);
      mmi_free(cluster, sizeof(LocCluster));
    }
    for (EelLoadModule *m = model.load_modules; m; m = m->next)
      mmi_free(reinterpret_cast<void *>(m->user), sizeof(LocLoadModule));
    loc_memory_reset();
    eel_reset();
    LocMessageCapture::TearDown();
  }
  static LocCluster *cluster(const char *name) {
    return loc_cluster_record(eel_cluster_by_name(name));
  }
  static const char *chip_name(uint32_t index) {
    return eel_chip_name(loc_chip_table()[index].chip);
  }
  struct ExpectedRange {
    uint32_t start, end;
    uint16_t attributes;
    const char *first_chip;
  };
  // The cluster's ranges, each over both lanes with 0x400 of their addresses.
  static void expect_ranges(const char *name, std::initializer_list<ExpectedRange> expected,
                            int32_t scale) {
    PhysicalRange *r = cluster(name)->ranges;
    for (const ExpectedRange &e : expected) {
      ASSERT_NE(r, nullptr);
      ASSERT_LT(r->area, loc_area_table().size());
      const MemoryArea &area = loc_area_table()[r->area];
      EXPECT_EQ(area.chips.size(), 2u);
      EXPECT_EQ(loc_lane_width(area), 16);
      EXPECT_STREQ(chip_name(area.chips[0].chip), e.first_chip);
      EXPECT_EQ(r->start.whole, e.start);
      EXPECT_EQ(r->end.whole, e.end);
      EXPECT_EQ(r->area_offset, 0u);
      EXPECT_EQ(r->area_length, 0x400u);
      EXPECT_EQ(r->scale, scale);
      EXPECT_EQ(r->chip_attributes & (LOC_SA_READ_ONLY | LOC_SA_WRITE), e.attributes);
      r = r->next;
    }
    EXPECT_EQ(r, nullptr);
  }
};

TEST_F(LaneMemory, OneAreaPerLaneGroupOverTheChipsOfEveryLane) {
  std::vector<std::string> groups;
  for (const MemoryArea &a : loc_area_table()) {
    if (a.lanes.empty()) {
      EXPECT_NE(a.mapping, nullptr);
      continue;
    }
    EXPECT_EQ(a.mapping, nullptr);
    EXPECT_EQ(a.size, 0x400u);
    std::string chips;
    for (const ChipReference &ref : a.chips)
      chips += std::string(chips.empty() ? "" : "|") + chip_name(ref.chip) + "@" +
               std::to_string(ref.offset);
    groups.push_back(chips);
  }
  // The engine lists the last member of "lo|hi" first.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], "rhi@0|rlo@0");
  EXPECT_EQ(groups[1], "whi@0|wlo@0");
  EXPECT_TRUE(loc_lane_groups(eel_bus_by_name("plain")).empty());
}

TEST_F(LaneMemory, ClusterRangesLieInTheLaneAreasUnscaled) {
  expect_ranges("main", {{0, 0x400, LOC_SA_READ_ONLY, "rhi"}, {0x400, 0x800, LOC_SA_WRITE, "whi"}},
                0);
  // A plain bus keeps its chip mapping's area.
  PhysicalRange *side = cluster("side")->ranges;
  ASSERT_NE(side, nullptr);
  EXPECT_TRUE(loc_area_table()[side->area].lanes.empty());
  EXPECT_EQ(side->area_length, 0x100u);
}

class NarrowLaneMemory : public LaneMemory {
 protected:
  const char *description() const override { return kNarrowDescription; }
};

// The ranges keep the space's positions; the areas count the lanes'
// addresses, half as many, so positions go to the areas shifted right by one.
// Each stretch of memory is one range, however many of the block's mappings
// reach it.
TEST_F(NarrowLaneMemory, RangesCountTwoBytesToALaneAddress) {
  expect_ranges("main", {{0, 0x800, LOC_SA_READ_ONLY, "rhi"}, {0x800, 0x1000, LOC_SA_WRITE, "whi"}},
                -1);
  const MemoryArea &lanes = loc_area_table()[cluster("main")->ranges->area];
  EXPECT_EQ(loc_lane_units(0x801, 8, lanes, false), 0x400u);
  EXPECT_EQ(loc_lane_units(0x801, 8, lanes, true), 0x401u);
  EXPECT_EQ(loc_lane_units(3, 32, lanes, true), 6u);
}

// A byte of the space (and bits past it) lies in the lane that holds its
// first bit, at the lane's chip address, with the bit inside that chip's MAU.
TEST_F(NarrowLaneMemory, AnAddressLiesInTheLaneOfItsFirstBit) {
  struct Case {
    uint32_t address, past;
    const char *chip;
    uint32_t offset, bits;
  } cases[] = {
      {0, 0, "rhi", 0, 0},         {1, 0, "rlo", 0, 0},        {0x101, 0, "rlo", 0x80, 0},
      {0x7FE, 0, "rhi", 0x3FF, 0}, {0x100, 4, "rhi", 0x80, 4}, {0x100, 12, "rlo", 0x80, 4},
      {0x101, 8, "rhi", 0x81, 0},
  };
  EelMapping *first = eel_cluster_mappings(eel_cluster_by_name("main"));
  ASSERT_NE(first, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    EXPR_N at = eel_number(c.address);
    EelChip *chip = nullptr;
    uint32_t bits = c.past;
    ASSERT_TRUE(loc_lane_chip_at(first, &at, &chip, &bits));
    ASSERT_NE(chip, nullptr);
    EXPECT_STREQ(eel_chip_name(chip), c.chip);
    EXPECT_EQ(i3e_num_get(&at), c.offset);
    EXPECT_EQ(bits, c.bits);
  }
}

}  // namespace
