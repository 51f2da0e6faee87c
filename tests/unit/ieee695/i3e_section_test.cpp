// Section table: indexes, lookups by name, attribute checks and type letters.
#include "i3e_section.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The section callbacks receive an index and no context pointer, so what they see has to be kept
// in globals.
std::vector<int> g_created, g_freed;

void note_created(int index) { g_created.push_back(index); }
void note_freed(int index) { g_freed.push_back(index); }

class SectionTable : public ::testing::Test {
 protected:
  void SetUp() override {
    i3e_section_free_all();
    // Cleared after the table is emptied, since freeing sections can itself call note_freed.
    g_created.clear();
    g_freed.clear();
  }
  void TearDown() override {
    // The callbacks are taken off first, so that emptying the table does not reach note_freed.
    i3e_section_setup(sizeof(SECTION_REC), nullptr, nullptr);
    i3e_section_free_all();
  }
};

// The count is one more than the number of sections, so an empty table gives 1. Index 0 means not
// found. The status starts at -5 so that a call that leaves it unset is noticed; 1 reports a new
// section.
TEST_F(SectionTable, IndexesStartAtOne) {
  EXPECT_EQ(i3e_section_count(), 1);
  int st = -5;
  EXPECT_EQ(i3e_section_define_attrs("CODE", "CODE", &st), 1);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(i3e_section_count(), 2);
  EXPECT_EQ(i3e_section_define_attrs("DATA", "DATA", &st), 2);
  EXPECT_EQ(i3e_section_index("DATA"), 2);
  EXPECT_EQ(i3e_section_index("data"), 0);  // names are exact
  EXPECT_EQ(i3e_section_index("NONE"), 0);
  EXPECT_EQ(i3e_section_at(0), nullptr);
  EXPECT_EQ(i3e_section_at(3), nullptr);
  SECTION_REC *s = i3e_section_at(1);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "CODE");
  EXPECT_EQ(s->index, 1);
  EXPECT_EQ(s->alignment, 1u);
}

// Defining a known name returns its old index in any case; the status tells the attributes apart,
// 0 for no conflict and 2 for a difference.
TEST_F(SectionTable, SameNameTwiceAndTheAttributeCheck) {
  int st = -5;
  int a = i3e_section_define_attrs("CODE", "CX", &st);
  EXPECT_EQ(i3e_section_define_attrs("CODE", "CX", &st), a);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(i3e_section_define_attrs("CODE", "DR", &st), a);
  EXPECT_EQ(st, 2);
  EXPECT_EQ(i3e_section_at(a)->attr1, I3E_SA1_X);  // the first entry keeps its attributes
  EXPECT_EQ(i3e_section_at(a)->attr2, I3E_SA2_C);
  EXPECT_EQ(i3e_section_define_attrs("CODE", nullptr, &st), a);  // no letters: no check
  EXPECT_EQ(st, 0);
  EXPECT_EQ(i3e_section_define("CODE", 0, 5, 0, 0, &st, 1), a);
  EXPECT_EQ(st, 2);
  // A null status pointer is accepted, and the index is returned as before.
  EXPECT_EQ(i3e_section_define("CODE", 0, 5, 0, 0, nullptr, 0), a);
}

// Case does not matter, and letters without a meaning are skipped, as are digits not led by Y. Y
// reads a decimal page size: Y1 equals Z and sets its flag too, Y alone gives 0, and Y99999 stops
// at 0xFFFF instead of wrapping to 34463.
TEST_F(SectionTable, TypeLetters) {
  struct Case {
    const char *letters;
    uint16_t w1, page, w2, w3;
  };
  const Case cases[] = {
      {"CODE", 0, 0, I3E_SA2_C | I3E_SA2_O | I3E_SA2_E, 0},
      {"code", 0, 0, I3E_SA2_C | I3E_SA2_O | I3E_SA2_E, 0},
      {"WRXAGBIFJ", 0x3F7, 0, 0, 0},
      {"QEMUCSO", 0, 0, 0x7F, 0},
      {"NP", 0, 0, 0, I3E_SA3_N | I3E_SA3_P},
      {"Y12", 0, 12, 0, 0},
      {"Y1", I3E_SA1_Z, 1, 0, 0},
      {"Z", I3E_SA1_Z, 1, 0, 0},
      {"Y", 0, 0, 0, 0},
      {"Y99999", 0, 0xFFFF, 0, 0},
      {"DHKLTV", 0, 0, 0, 0},
      {"A1X", I3E_SA1_A | I3E_SA1_X, 0, 0, 0},
  };
  for (const Case &c : cases) {
    uint16_t w1, page, w2, w3;
    i3e_section_letters(c.letters, &w1, &page, &w2, &w3);
    EXPECT_EQ(w1, c.w1) << c.letters;
    EXPECT_EQ(page, c.page) << c.letters;
    EXPECT_EQ(w2, c.w2) << c.letters;
    EXPECT_EQ(w3, c.w3) << c.letters;
  }
}

// With no name there is nothing to look up, so two identical calls give indexes 1 and 2.
TEST_F(SectionTable, UnnamedSectionsAreAlwaysNew) {
  int st = -5;
  EXPECT_EQ(i3e_section_define(nullptr, 0, 0, 0, 0, &st, 0), 1);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(i3e_section_define(nullptr, 0, 0, 0, 0, &st, 0), 2);
  EXPECT_EQ(i3e_section_at(2)->name, nullptr);
}

// With 200 names in 37 buckets at least one bucket holds six or more, so lookups have to compare
// names along a chain.
TEST_F(SectionTable, HashCollisionsKeepEveryName) {
  // Many names share the 37 buckets; each must still be found by its own name.
  char name[16];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(name, sizeof name, "S%d", i);
    EXPECT_EQ(i3e_section_define_attrs(name, "C", nullptr), i + 1);
  }
  for (int i = 0; i < 200; ++i) {
    std::snprintf(name, sizeof name, "S%d", i);
    EXPECT_EQ(i3e_section_index(name), i + 1) << name;
  }
}

TEST_F(SectionTable, EntrySizeAndCallbacks) {
  struct Enlarged {
    // The base must stay the first member, because the table's SECTION_REC pointer is cast to
    // Enlarged below.
    SECTION_REC base;
    long tool_data[4];
  };
  // An entry size too small for a SECTION_REC is refused with -1.
  EXPECT_EQ(i3e_section_setup(4, nullptr, nullptr), -1);
  EXPECT_EQ(i3e_section_setup(sizeof(Enlarged), note_created, note_freed), 0);
  i3e_section_define_attrs("A", "C", nullptr);
  i3e_section_define_attrs("A", "C", nullptr);
  i3e_section_define_attrs("B", "C", nullptr);
  // The second "A" finds the existing section, so three calls run the creation callback twice.
  EXPECT_EQ(g_created, (std::vector<int>{1, 2}));
  auto *e = reinterpret_cast<Enlarged *>(i3e_section_at(2));
  EXPECT_EQ(e->tool_data[3], 0);  // the tool's part comes zero-filled
  EXPECT_TRUE(g_freed.empty());
  i3e_section_free_all();
  EXPECT_EQ(g_freed, (std::vector<int>{1, 2}));
  EXPECT_EQ(i3e_section_count(), 1);
}

}  // namespace
