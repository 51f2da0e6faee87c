// Writing line arrays and creating the project's folders.
#include "wiz_files.h"
#include "wizard_fixture.h"

namespace {

using WizardFiles = WizardDir;

TEST_F(WizardFiles, LinesAreWrittenWithBlanksForTabsInTheAnsiCodePage) {
  WizardLines lines = {"a\tb", "\r\n\t\tc", "\xc3\xa9\xe2\x82\xac\xe4\xb8\x80", "not written"};
  const std::string path = dir + "/out.asm";
  ASSERT_EQ(WriteLinesToFile(lines, path, 3, nullptr), 1);
  EXPECT_EQ(read_file(path), "a        b\r\n                c\xe9\x80?");
  EXPECT_EQ(lines[0], "a        b");  // the array holds the blanks too
  EXPECT_EQ(lines[3], "not written");

  // Written anew: a longer file of that name is replaced, not overwritten in part.
  WizardLines shorter = {"x"};
  ASSERT_EQ(WriteLinesToFile(shorter, path, 1, nullptr), 1);
  EXPECT_EQ(read_file(path), "x");
}

TEST_F(WizardFiles, FileThatCannotBeCreatedIsReported) {
  std::vector<std::string> messages;
  WizardLines lines = {"x"};
  const std::string path = dir + "/missing/out.asm";
  EXPECT_EQ(WriteLinesToFile(lines, path, 1, [&](const std::string &m) { messages.push_back(m); }),
            0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Couldn't create the " + path + " file!");
}

TEST_F(WizardFiles, DirectoryTreeIsCreatedOneLevelAtATime) {
  CreateDirectoryTree(dir + "/a\\b/c/");
  EXPECT_TRUE(DirectoryExists(dir + "/a/b/c"));
  CreateDirectoryTree(dir + "/a/b/c");  // existing levels are passed over
  EXPECT_TRUE(DirectoryExists(dir + "/a/b/c"));

  write_file(dir + "/plain", "x");
  EXPECT_FALSE(DirectoryExists(dir + "/plain"));
  EXPECT_FALSE(DirectoryExists(dir + "/none"));
  EXPECT_FALSE(DirectoryExists(""));
  CreateDirectoryTree(dir + "/plain/sub");  // fails quietly under a file
  EXPECT_FALSE(DirectoryExists(dir + "/plain/sub"));
}

}  // namespace
