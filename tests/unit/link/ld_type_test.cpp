// Type compatibility of basic types and the hash of type bodies.
#include <gtest/gtest.h>

#include <string>

#include "ld_type.h"

namespace {

TEST(LdType, BasicTypeCompatibility) {
  ld_type_set_address_bits(24);
  struct Case {
    uint16_t a, b;
    int level;
  } cases[] = {
      {2, 3, 2}, {4, 6, 3}, {15, 17, 1}, {16, 18, 2}, {10, 11, 3},
      {5, 5, 0}, {0, 7, 0}, {2, 4, 3},   {9, 9, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(ld_type_compat(c.a, c.b), c.level) << c.a << "," << c.b;
}

TEST(LdType, HashLeavesOutModuleIndexes) {
  // A name index and a defined-type index do not enter the hash; a basic type does.
  std::string a("\x53\xCE\x20\xD4\x82\x01\x00", 7), b("\x53\xCE\x28\xD4\x82\x01\x07", 7);
  std::string c("\x53\xCE\x20\xD4\x02", 5), d("\x53\xCE\x20\xD4\x03", 5);
  auto hash = [](const std::string &s) {
    return ld_type_rec_hash(reinterpret_cast<const uint8_t *>(s.data()), s.size());
  };
  EXPECT_EQ(hash(a), hash(b));
  EXPECT_NE(hash(c), hash(d));
  EXPECT_LT(hash(a), 63);
  // An all-ones count adds 1024 more than its bytes.
  std::string ones("\x84\xFF\xFF\xFF\xFF", 5);
  EXPECT_EQ(hash(ones), (0x84 + 4 * 0xFF + 1024) % 63);
}

}  // namespace
