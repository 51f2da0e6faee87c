// The kit's own description of the K470: it reads with no message, its
// address modes carry the assembler's memory-type numbers with the links the
// linker's relaxed check needs, and every level maps addresses onto
// themselves, so map values, S-record addresses and CPU addresses coincide.
#include <gtest/gtest.h>

#include <string>

#include "eel_init.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_model.h"
#include "i3e_cnv.h"

namespace {

int g_messages = 0;

int count_messages(unsigned kind, const char *, const char *) {
  if (kind != 0) ++g_messages;
  return 0;
}

class KitDescription : public testing::Test {
 protected:
  void SetUp() override {
    eel_reset();
    g_messages = 0;
    std::string path = std::string(K470_TEST_DATA) + "/../../../../kit/etc/e0r88349.dsc";
    ASSERT_EQ(eel_read_description(path.c_str(), count_messages, nullptr), 0);
    ASSERT_EQ(g_messages, 0);
  }
  void TearDown() override { eel_reset(); }
};

// The target of an amode's first mapping to another amode, as the linker's
// relaxed check takes it (0 for none).
int16_t linked_amode(const EelAmode *amode) {
  for (EelMapping *m = eel_amode_mappings(amode); m; m = eel_map_next(m))
    if (eel_map_kind(m) == 1) return eel_amode_number(eel_map_target_amode(m));
  return 0;
}

TEST_F(KitDescription, AddressModesNumberedLikeMemoryTypes) {
  struct Row {
    const char *name;
    int16_t number;
    int16_t linked;
  };
  constexpr Row rows[] = {{"code", 1, 0},
                          {"data", 2, 0},
                          {"code_short", 3, 1},
                          {"data_short", 4, 2},
                          {"data_tiny", 5, 2}};
  int count = 0;
  for (EelAmode *a = eel_first_amode(); a; a = eel_amode_next(a)) ++count;
  EXPECT_EQ(count, 5);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EelAmode *amode = eel_amode_by_number(row.number);
    ASSERT_NE(amode, nullptr);
    EXPECT_STREQ(eel_amode_name(amode), row.name);
    EXPECT_EQ(eel_amode_mau(amode), 8);
    EXPECT_EQ(linked_amode(amode), row.linked);
  }
}

TEST_F(KitDescription, OneSpaceWhoseAddressesAreTheChipAddresses) {
  EelSpace *space = eel_space_by_index(0);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(eel_space_next(space), nullptr);
  struct Row {
    uint32_t address;
    const char *chip;
    uint32_t offset;
  };
  constexpr Row rows[] = {{0x0000, "core", 0x0000},
                          {0x7FFF, "core", 0x7FFF},
                          {0x8000, "ovl", 0x0000},
                          {0xEFFF, "ovl", 0x6FFF}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.address);
    EXPR_N address = eel_number(row.address);
    // The space's mapping is cut into one piece per chip range.
    EelMapping *piece = eel_space_mappings(space);
    while (piece && !eel_map_contains(piece, &address)) piece = eel_map_next(piece);
    ASSERT_NE(piece, nullptr);
    EelChip *chip = eel_chip_at(&address, piece);
    ASSERT_NE(chip, nullptr);
    EXPECT_STREQ(eel_chip_name(chip), row.chip);
    EXPECT_EQ(i3e_num_get(&address), row.offset);
  }
  // Core memory takes no relocatable section; the overlay is RAM.
  EXPECT_EQ(eel_chip_attributes(eel_chip_by_name("core")), EEL_CHIP_S);
  EXPECT_EQ(eel_chip_attributes(eel_chip_by_name("ovl")), EEL_CHIP_W);
}

TEST_F(KitDescription, CodeAddressesReachTheSpaceUnchanged) {
  for (int16_t number = 1; number <= 5; ++number) {
    SCOPED_TRACE(number);
    EXPR_N address = eel_number(0x0123);
    uint32_t offset = 0;
    ASSERT_NE(eel_amode_convert(&address, &offset, number, number <= 3 ? 1 : 2), 0);
    EXPECT_EQ(i3e_num_get(&address), 0x0123u);
  }
  EXPR_N address = eel_number(0x8123);
  EelMapping *m =
      eel_map_translate(&address, eel_amode_mappings(eel_amode_by_number(1)), EEL_KIND_SPACE);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(i3e_num_get(&address), 0x8123u);
}

TEST_F(KitDescription, DovelClusterStartsAtAddressZero) {
  EelCluster *cluster = eel_cluster_by_name("dovel");
  ASSERT_NE(cluster, nullptr);
  EelMapping *m = eel_cluster_mappings(cluster);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(i3e_num_get(eel_map_start(m)), 0u);
}

}  // namespace
