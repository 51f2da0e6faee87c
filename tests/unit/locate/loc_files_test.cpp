// The registry of open files: temporary files are removed at the end, other
// files are kept unless all are removed; derived names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"
#include "loc_files.h"

namespace {

// Opens files through the registry in a scratch folder and checks which ones survive each way of
// closing them all, then checks how output names are derived from input names. TMPDIR steers where
// the temporary file goes, so it is replaced first and restored at the end.
TEST(LocFiles, TemporaryFilesGoOthersStay) {
  char dir[] = "/tmp/locfilesXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const char *saved = host_getenv("TMPDIR");
  // Copied before TMPDIR is replaced, so restoring it does not depend on the old pointer.
  std::string saved_value = saved ? saved : "";
  host_setenv("TMPDIR", dir);
  char *temp_name = nullptr;
  FILE *temp = loc_temp_file("CD", &temp_name);
  ASSERT_NE(temp, nullptr);
  std::string name = temp_name;
  // A search from position 0 returns 0 only when the name starts with the folder and "CD".
  EXPECT_EQ(name.rfind(std::string(dir) + "/CD", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), ".tld");
  std::string kept = std::string(dir) + "/kept.out";
  FILE *out = loc_open_file(kept.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(loc_file_registered(temp), 1);
  EXPECT_EQ(loc_open_file(nullptr, "rb"), nullptr);
  loc_close_all_remove_temps();
  EXPECT_FALSE(host_exists(name.c_str()));
  EXPECT_TRUE(host_exists(kept.c_str()));
  // The previous call closed the file, so it is opened again to give the second call something to
  // remove.
  FILE *again = loc_open_file(kept.c_str(), "rb");
  loc_close_all_remove();
  EXPECT_FALSE(host_exists(kept.c_str()));
  EXPECT_EQ(loc_file_registered(again), 0);
  std::free(temp_name);
  host_rmdir(dir, true);
  host_setenv("TMPDIR", saved ? saved_value.c_str() : nullptr);
}

TEST(LocFiles, DerivedNamesTakeTheExtensionOfTheFilePart) {
  // Only the last dot of the file part starts an extension: "dir.d/prog" has none, a leading dot
  // does not count, and "x.y.sre" loses just ".sre".
  struct Case {
    const char *name, *expected;
  } cases[] = {
      {"a.abs", "a.map"},
      {"../build/common", "../build/common.map"},
      {"dir.d/prog", "dir.d/prog.map"},
      {".hidden", ".hidden.map"},
      {"x.y.sre", "x.y.map"},
  };
  for (const Case &c : cases) {
    char *derived = loc_derived_name(c.name, loc_map_ext());
    EXPECT_STREQ(derived, c.expected) << c.name;
    std::free(derived);
  }
  EXPECT_STREQ(loc_error_ext(), ".elc");
  EXPECT_STREQ(loc_object_ext(), ".out");
}

}  // namespace
