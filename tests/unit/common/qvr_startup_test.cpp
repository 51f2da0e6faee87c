// Console tool start-up: path joining, program directory, banner line,
// signal catching and temporary names.
#include "qvr_startup.h"
#include "host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Takes over a malloc block: copies the text, then frees it. A null result becomes the visible
// text <null> instead of undefined behaviour, and free accepts null.
std::string take(char *p) {
  std::string s = p ? p : "<null>";
  std::free(p);
  return s;
}

TEST(QvrPathJoin, FoldsWindowsFormPaths) {
  // A ".." removes the component before it, and one that finds nothing to remove stays: C:\a\b
  // with four of them loses b and a and keeps two, giving C:/../../x. A ".." or "." at the very
  // end of the path is not folded. A path with a leading separator keeps the drive or server of
  // the base, and one with its own drive replaces the base. The last column is the joined path as
  // host_path turns it, without the drive.
  struct Case {
    const char *base, *path, *joined, *host;
  } cases[] = {
      {"C:\\a\\b", "..\\c\\x.h", "C:/a/c/x.h", "/a/c/x.h"},
      {"C:\\a\\b", "\\x.h", "C:/x.h", "/x.h"},
      {"C:\\a", "D:y.h", "D:y.h", "y.h"},
      {"C:\\a", "E:\\inc\\y.h", "E:/inc/y.h", "/inc/y.h"},
      {"C:", "x.h", "C:x.h", "x.h"},
      {"C:\\a\\", "b\\.\\c\\.\\d.h", "C:/a/b/c/d.h", "/a/b/c/d.h"},
      {"C:\\a\\b", "..\\..\\..\\..\\x", "C:/../../x", "/../../x"},
      {"", "..\\..\\x", "../../x", "../../x"},
      {"a\\b\\", "..\\..\\..\\x", "../x", "../x"},
      {"a\\.\\b", "..\\x", "a/./x", "a/./x"},
      {"a\\.", "..\\x", "x", "x"},
      {"a\\\\", "..\\x", "x", "x"},
      {"base", "dir\\..\\..", "base/..", "base/.."},
      {"base", "sub\\.", "base/sub/.", "base/sub/."},
      {"\\\\srv\\share\\d", "..\\x", "//srv/share/x", "//srv/share/x"},
      {"\\\\srv\\share", "\\x", "//srv/x", "//srv/x"},
      {"/home/u/kit/bin/", "../lib/", "/home/u/kit/lib/", "/home/u/kit/lib/"},
      {"/home/u", "", "/home/u/", "/home/u/"},
  };
  for (const Case &c : cases) {
    std::string joined = take(qvr_path_join(c.base, c.path));
    EXPECT_EQ(joined, c.joined) << c.base << " + " << c.path;
    EXPECT_EQ(host_path(joined), c.host) << c.base << " + " << c.path;
  }
}

TEST(QvrPathJoin, AbsoluteIsJoinedToCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A relative path is put behind the current directory, while the next one has a drive and a root
  // and so ignores it.
  EXPECT_EQ(take(qvr_path_absolute("x\\y.asm")), std::string(cwd) + "/x/y.asm");
  EXPECT_EQ(take(qvr_path_absolute("C:\\y.asm")), "C:/y.asm");
}

// The calls build on each other: a name given in one call sets the directory that later calls
// without a name use, so their order matters.
TEST(QvrProgramDir, RemembersDirectoryOfTheName) {
  EXPECT_STREQ(qvr_program_dir("C:\\tools\\pilg.exe", nullptr, nullptr), "/tools/");
  // With a third argument the result is a new string that take frees. The calls without one return
  // text that is only compared here and not freed.
  EXPECT_EQ(take(qvr_program_dir(nullptr, nullptr, "../lib/")), "/lib/");
  EXPECT_STREQ(qvr_program_dir("", "kit/bin/vorn", nullptr), "kit/bin/");
  // Neither argument gives a name, so the directory found by the call before is still returned.
  EXPECT_STREQ(qvr_program_dir(nullptr, "", nullptr), "kit/bin/");
  EXPECT_EQ(take(qvr_program_dir(nullptr, nullptr, "..\\etc\\")), "kit/etc/");
}

// The tool texts and the prefix stay set between calls, so they are cleared after each test to
// keep them out of the next banner.
class QvrBanner : public ::testing::Test {
 protected:
  void TearDown() override {
    qvr_banner_prefix(nullptr);
    qvr_set_tool("", "", "");
  }
};

TEST_F(QvrBanner, IsSeventySevenColumnsAndLineFeed) {
  qvr_set_tool("E0R88 assembler", "1.2", "3");
  std::string b = qvr_banner();
  ASSERT_EQ(b.size(), 78u);
  // The visible text has 23 characters, so 54 blanks fill it up to 77, and the line feed makes 78.
  EXPECT_EQ(b, "E0R88 assembler v1.2 r3" + std::string(77 - 23, ' ') + "\n");

  qvr_set_tool("E0R88 object linker", "123456789", "ABC");
  b = qvr_banner();
  // The version is cut to seven characters and the revision to two, which the over-long values
  // here show.
  EXPECT_EQ(b.substr(0, 35), "E0R88 object linker v1234567 rAB   ");
}

TEST_F(QvrBanner, LongNameYieldsToCompleteVersion) {
  std::string name(90, 'n');
  qvr_set_tool(name.c_str(), "7.0", "12");
  std::string b = qvr_banner();
  ASSERT_EQ(b.size(), 78u);
  // The version part " v7.0 r12" takes 9 columns and is kept whole, so 68 of the 90 name
  // characters remain.
  EXPECT_EQ(b, std::string(77 - 9, 'n') + " v7.0 r12\n");
}

TEST_F(QvrBanner, PrefixStandsLeftOfTheName) {
  qvr_set_tool("tool", "1", "2");
  qvr_banner_prefix("PFX");
  EXPECT_EQ(std::string(qvr_banner()).substr(0, 17), "PFX tool v1 r2   ");

  // A prefix this wide would fill the line by itself. It is cut to 71 columns for the six of " v1
  // r2", and nothing of the tool name is left.
  std::string p77(77, 'p');
  qvr_banner_prefix(p77.c_str());
  std::string b = qvr_banner();
  ASSERT_EQ(b.size(), 78u);
  EXPECT_EQ(b, std::string(77 - 6, 'p') + " v1 r2\n");

  std::string p80(80, 'q');
  qvr_banner_prefix(p80.c_str());
  b = qvr_banner();
  ASSERT_EQ(b.size(), 78u);
  EXPECT_EQ(b, std::string(77 - 6, 'q') + " v1 r2\n");

  qvr_set_tool("t", "", "");
  // The prefix and " t v r" come to 76 columns, so exactly one blank of padding remains.
  std::string p70(70, 'r');
  qvr_banner_prefix(p70.c_str());
  EXPECT_EQ(std::string(qvr_banner()), p70 + " t v r \n");
}

void ignore_handler(int) {}

TEST(QvrSignals, CatchKeepsSignalsTheParentIgnored) {
  struct sigaction old_int, old_term, now;
  // Both dispositions belong to the whole process, so they are saved here and restored at the end
  // for the tests that follow.
  sigaction(SIGINT, nullptr, &old_int);
  sigaction(SIGTERM, nullptr, &old_term);
  // Stands for a parent that started the program with the interrupt ignored. Catching must leave
  // that as it is and install the handler only for SIGTERM, which has its default action.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_DFL);
  qvr_catch_signals(ignore_handler);
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, ignore_handler);
  qvr_ignore_signals();
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
}

class QvrTempName : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(host_temp_dir()) + "/k470tempXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(QvrTempName, NamesAreNewFilesOfEightCharacters) {
  std::set<std::string> seen;
  // The repeated "ab" must give a second, different name. The 7-character prefix leaves a single
  // character of the eight to vary.
  for (const char *prefix : {"ab", "ab", "", "lst", "1234567"}) {
    std::string name = take(qvr_temp_name(dir.c_str(), prefix, ".tmp"));
    ASSERT_NE(name, "<null>");
    ASSERT_EQ(name.substr(0, dir.size() + 1), dir + "/");
    std::string base = name.substr(dir.size() + 1);
    EXPECT_EQ(base.size(), 8u + 4) << base;
    EXPECT_EQ(base.substr(0, std::strlen(prefix)), prefix);
    EXPECT_EQ(base.substr(8), ".tmp");
    EXPECT_TRUE(seen.insert(name).second) << "repeated " << name;
    // The call has to create the file, not just propose a name, and permit access to its owner
    // alone.
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // A directory ending in a separator gets none added.
  std::string name = take(qvr_temp_name((dir + "/").c_str(), "x", nullptr));
  EXPECT_EQ(name.find("//"), std::string::npos);
  EXPECT_EQ(name.size(), dir.size() + 1 + 8);
}

TEST_F(QvrTempName, TakenNamesAreSkippedAndExhaustionEnds) {
  // With a 7-character prefix only the last counter letter shows: 26 names.
  for (char c = 'a'; c < 'z'; ++c) {
    int fd = host_create_exclusive((dir + "/ppppppp" + c + ".t").c_str());
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_EQ(take(qvr_temp_name(dir.c_str(), "ppppppp", ".t")), dir + "/pppppppz.t");
  errno = 0;
  // The call before created the z file itself, so the 26 names are now used up and the search has
  // to end.
  EXPECT_EQ(qvr_temp_name(dir.c_str(), "ppppppp", ".t"), nullptr);
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(QvrTempName, MissingDirectoryIsAnErrorNotAHang) {
  // Cleared first so that the value checked below is one set by the call. A missing directory must
  // end the search at once instead of counting as a name already taken.
  errno = 0;
  EXPECT_EQ(qvr_temp_name((dir + "/none").c_str(), "x", ".t"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
