// File names and extension holders of the linker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ld_names.h"
#include "strbuf.h"

namespace {

// Backslash, slash and colon all separate, and a name ending in one has an empty base.
TEST(LdNames, BasenameCutsAtEverySeparator) {
  struct Case {
    const char *path, *base;
  } cases[] = {
      {"c:\\work\\obj\\main.obj", "main.obj"},
      {"c:main.obj", "main.obj"},
      {"obj/main.obj", "main.obj"},
      {"main.obj", "main.obj"},
      {"dir/", ""},
  };
  for (const Case &c : cases) EXPECT_STREQ(ld_basename(c.path), c.base) << c.path;
}

// A dot counts as an extension just after the last separator, so dir.d/prog has none. The two
// calls differ for .out: stripping leaves nothing, while replacing keeps the name and appends.
TEST(LdNames, StripAndReplaceExtensionLookOnlyInTheFilePart) {
  struct Case {
    const char *name, *stripped, *replaced;
  } cases[] = {
      {"quib.exe", "quib", "quib.lnl"},
      {"a.b.c", "a.b", "a.b.lnl"},
      {".out", "", ".out.lnl"},
      {"prog", "prog", "prog.lnl"},
      {"../out/prog", "../out/prog", "../out/prog.lnl"},
      {"dir.d/prog", "dir.d/prog", "dir.d/prog.lnl"},
      {"dir.d\\x.out", "dir.d\\x", "dir.d\\x.lnl"},
      {"", "", ".lnl"},
  };
  for (const Case &c : cases) {
    std::string text = c.name;
    // Stripping shortens the text in place, so it needs a writable copy. Replacing returns new
    // memory that the caller frees.
    ld_strip_ext(text.data());
    EXPECT_STREQ(text.c_str(), c.stripped) << c.name;
    char *replaced = ld_replace_ext(c.name, ".lnl");
    EXPECT_STREQ(replaced, c.replaced) << c.name;
    std::free(replaced);
  }
}

TEST(LdNames, ExtensionHoldersKeepDefaultUntilSet) {
  EXPECT_STREQ(ld_output_ext(), ".out");
  EXPECT_STREQ(ld_output_ext(), ".out");
  ExtensionHolder holder{};
  // An unset holder answers with the default passed in, even a null one. Once a text is set the
  // default is ignored, and setting null leaves the old text.
  EXPECT_EQ(ld_ext_get(&holder, nullptr), nullptr);
  EXPECT_STREQ(ld_ext_get(&holder, ".x"), ".x");
  ld_ext_set(&holder, ".abs");
  EXPECT_STREQ(ld_ext_get(&holder, ".x"), ".abs");
  ld_ext_set(&holder, nullptr);
  EXPECT_STREQ(ld_ext_get(&holder, ".x"), ".abs");
  strbuf_free(holder.text);
  EXPECT_STREQ(ld_map_ext(), ".lnl");
  EXPECT_STREQ(ld_callgraph_ext(), ".cal");
  EXPECT_STREQ(ld_errorfile_ext(), ".elk");
}

TEST(LdNames, StrlowerLowersInPlace) {
  std::string text = "LIB.A/Dir";
  ld_strlower(text.data());
  EXPECT_EQ(text, "lib.a/dir");
}

// FAIL returns from the function it stands in, which therefore has to be void.
void no_create(const char *) { FAIL() << "temporary file not created"; }

TEST(LdNames, TempFileLiesInTmpdirWithPrefixAndSuffix) {
  char dir[] = "/tmp/ldtmpXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("TMPDIR", dir, 1);
  char *name = nullptr;
  FILE *f = ld_temp_file("CD", &name, no_create);
  ASSERT_NE(f, nullptr);
  std::string text = name;
  // Searching backwards from position 0 can match just at the start, so this tests the prefix.
  EXPECT_EQ(text.rfind(std::string(dir) + "/CD", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 4), ".tld");
  EXPECT_EQ(std::fputs("data", f) >= 0, true);
  std::fclose(f);
  std::remove(name);
  std::free(name);
  // rmdir takes an empty directory only, so the file has to be removed first.
  rmdir(dir);
  unsetenv("TMPDIR");
}

}  // namespace
