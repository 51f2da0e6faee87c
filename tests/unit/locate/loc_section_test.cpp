// Section type letters and the section map.
#include <gtest/gtest.h>

#include <string>

#include "loc_records.h"
#include "loc_section.h"

namespace {

// Letters as the reader keeps them: 0xC0 + letter number, digits after Y.
std::string letters(const char *text) {
  // 'A' - '@' is 1, so A becomes 0xC1 and Z becomes 0xDA; digits pass through unchanged.
  std::string bytes;
  for (const char *p = text; *p; ++p)
    bytes += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(0xC0 + (*p - '@')) : *p;
  return bytes;
}

TEST(LocSection, Letters) {
  struct Case {
    const char *name, *letters;
    uint16_t attributes;
    int16_t amode;
    uint32_t flags;
    const char *cut, *group;
  } cases[] = {
      {"code", "ASXRY1", LOC_SA_EXECUTE | LOC_SA_READ_ONLY, 1, LOC_SF_FROM_OBJECT | LOC_SF_ABSOLUTE,
       "code", ""},
      {"data", "SWY12", LOC_SA_WRITE, 12, LOC_SF_FROM_OBJECT, "data", ""},
      {"init", "IO", LOC_SA_INITIALISED, 0, LOC_SF_FROM_OBJECT | LOC_SF_SHARED_COPY, "init", ""},
      {"init", "O", 0, 0, LOC_SF_FROM_OBJECT, "init", ""},
      {"bss", "BZ", LOC_SA_BLANK, 1, LOC_SF_FROM_OBJECT, "bss", ""},
      {"a@grp", "JW", LOC_SA_GROUP_MEMBER | LOC_SA_WRITE, 0, LOC_SF_FROM_OBJECT, "a", "grp"},
      {"a@b", "W", LOC_SA_WRITE, 0, LOC_SF_FROM_OBJECT, "a@b", ""},
      {"x", "FGNPCDEHKLMQTUV", LOC_SA_F | LOC_SA_G | LOC_SA_N | LOC_SA_P, 0, LOC_SF_FROM_OBJECT,
       "x", ""},
      {"y", "Y", 0, 0, LOC_SF_FROM_OBJECT, "y", ""},
  };
  for (const Case &c : cases) {
    // Attributes and amode start with values no row expects, so the call must write both; flags go
    // in with a bit set that has to survive.
    uint16_t attributes = 0xFFFF;
    int16_t amode = -1;
    uint32_t flags = LOC_SF_FROM_OBJECT;
    std::string group;
    std::string cut =
        loc_section_letters(c.name, &attributes, &amode, &flags, &group, letters(c.letters));
    EXPECT_EQ(attributes, c.attributes) << c.letters;
    EXPECT_EQ(amode, c.amode) << c.letters;
    EXPECT_EQ(flags, c.flags) << c.letters;
    EXPECT_EQ(cut, c.cut) << c.letters;
    EXPECT_EQ(group, c.group) << c.letters;
  }
}

TEST(LocSection, MapGrowsAndEmpties) {
  loc_section_map_set(3, 7);
  // Growing must keep entry 3 and leave the gap empty, which is why index 99 reads 0.
  loc_section_map_set(100, 9);  // beyond the first 25 entries
  EXPECT_EQ(loc_section_map_get(3), 7);
  EXPECT_EQ(loc_section_map_get(100), 9);
  EXPECT_EQ(loc_section_map_get(99), 0);
  // An index far past the stored entries reads as 0 as well, the same answer as an unset one.
  EXPECT_EQ(loc_section_map_get(100000), 0);
  loc_module_reset();
  EXPECT_EQ(loc_section_map_get(100), 0);
}

}  // namespace
