// Host layer: program lookup as the kit's users name programs, Windows
// command-line words, process start, touch and directory matching.
#include "host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary directory, and puts back PATH and the current directory, which
// the lookup test changes for the whole process.
class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(host_temp_dir()) + "/k470progXXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    const char *p = std::getenv("PATH");
    saved_path = p ? p : "";
    saved_cwd = fs::current_path();
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    // The working directory may be inside `dir`, so it is left before the tree is removed.
    fs::current_path(saved_cwd);
    fs::remove_all(dir);
  }
  std::string at(const std::string &rel) const { return dir + "/" + rel; }
  void make_file(const std::string &rel, bool executable) {
    // Parent directories are made first, so a test can name a nested file directly.
    fs::create_directories(fs::path(at(rel)).parent_path());
    std::ofstream(at(rel)) << "#!/bin/sh\n";
    if (executable) fs::permissions(at(rel), fs::perms::owner_all);
  }
  std::string dir, saved_path;
  fs::path saved_cwd;
};

TEST_F(HostProgram, FindsProgramsAsTheKitNamesThem) {
  make_file("Tools/Bin/pilg", true);
  make_file("bin/quib", true);
  make_file("bin/notes", false);
  make_file("here.exe", true);
  // PATH holds this one directory, so programs installed on the machine cannot satisfy a lookup.
  setenv("PATH", at("bin").c_str(), 1);
  fs::current_path(dir);
  // Pairs of requested name and expected result, empty for not found. The first drops the drive
  // letter, turns backslashes round, ignores case and falls back from `pilg.exe` to `pilg`. The
  // name `here.exe` is found in the current directory although PATH does not list it.
  const std::pair<std::string, std::string> cases[] = {
      {"C:" + dir + "\\tools\\bin\\pilg.exe", at("Tools/Bin/pilg")},
      {"tools\\bin\\PILG", "tools/bin/PILG"},  // relative: resolved from the current directory
      {"quib", at("bin/quib")},
      {"quib.exe", at("bin/quib")},
      {"QUIB.BAT", ""},  // PATH entries are searched as spelt
      {"notes", ""},     // not executable
      {"here.exe", "here.exe"},
      {"bin/missing", ""},
      {"", ""},
  };
  for (const auto &[name, found] : cases) {
    std::string got = host_find_program(name);
    // This row stands for a match under another spelling: the result must carry the names as they
    // are on disk.
    if (found == "tools/bin/PILG")
      EXPECT_EQ(got, "Tools/Bin/pilg") << name;
    else
      EXPECT_EQ(got, found) << name;
  }
}

TEST(HostCommandWords, SplitsByWindowsRules) {
  using Words = std::vector<std::string>;
  // Quotes keep blanks and join with adjacent text, so `c"d e"f` becomes `cd ef`. A backslash
  // before a quote makes it literal, two before a quote give one backslash and leave the quote
  // active, and backslashes elsewhere stay as they are. An empty pair of quotes is still a word,
  // and an unclosed quote runs to the end of the line.
  const std::pair<const char *, Words> cases[] = {
      {"prog a  b\tc", {"prog", "a", "b", "c"}},
      {"prog \"a b\" c\"d e\"f", {"prog", "a b", "cd ef"}},
      {"prog d\\\"e", {"prog", "d\"e"}},
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
      {"prog c:\\dir\\file", {"prog", "c:\\dir\\file"}},
      {"prog \"\"", {"prog", ""}},
      {"  ", {}},
      {"prog \"unclosed word", {"prog", "unclosed word"}},
  };
  for (const auto &[line, words] : cases) EXPECT_EQ(host_command_words(line), words) << line;
}

TEST_F(HostProgram, RunsProgramsAndReportsTheirStatus) {
  const char *ok[] = {"/bin/sh", "-c", "exit 0", nullptr};
  const char *three[] = {"/bin/sh", "-c", "exit 3", nullptr};
  // The shell sends signal 15 to itself, and a death by signal is reported as 128 plus its number,
  // here 143. A program that cannot start gives -1 instead.
  const char *killed[] = {"/bin/sh", "-c", "kill -TERM $$", nullptr};
  const char *missing[] = {"/nonexistent/program", nullptr};
  EXPECT_EQ(host_run(ok, -1, -1), 0);
  EXPECT_EQ(host_run(three, -1, -1), 3);
  EXPECT_EQ(host_run(killed, -1, -1), 128 + 15);
  EXPECT_EQ(host_run(missing, -1, -1), -1);

  int fd = host_open_write_fd(at("out.txt").c_str(), false);
  ASSERT_GE(fd, 0);
  const char *both[] = {"/bin/sh", "-c", "echo out; echo err >&2", nullptr};
  // Both output streams go to one descriptor and so share a file position; the second line follows
  // the first instead of overwriting it.
  EXPECT_EQ(host_run(both, fd, fd), 0);
  ::close(fd);
  std::ifstream in(at("out.txt"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "out\nerr\n");
}

TEST_F(HostProgram, TouchMatchAndDirectories) {
  EXPECT_EQ(host_touch(at("new.txt").c_str()), 0);
  EXPECT_TRUE(fs::exists(at("new.txt")));
  EXPECT_EQ(fs::file_size(at("new.txt")), 0u);
  // Sets the file's time back to 1000 seconds after the epoch, so that a touch shows as a later
  // time without waiting.
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("new.txt").c_str(), old_times, 0), 0);
  // The other spelling must update the existing file and not create a second one, which the checks
  // below confirm.
  EXPECT_EQ(host_touch(at("NEW.TXT").c_str()), 0);
  long long t = 0;
  EXPECT_TRUE(host_file_mtime(at("new.txt").c_str(), &t));
  EXPECT_GT(t, 1000);
  EXPECT_FALSE(fs::exists(at("NEW.TXT")));
  EXPECT_FALSE(host_file_mtime(at("none").c_str(), &t));

  make_file("A.SRE", false);
  make_file("b.sre", false);
  make_file("c.obj", false);
  std::vector<std::string> names = host_match_names(dir.c_str(), "*.sre");
  // Directory order is not defined, so the names are sorted before comparison; upper case sorts
  // first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.SRE", "b.sre"}));
  EXPECT_EQ(host_match_names(dir.c_str(), "?.OBJ"), std::vector<std::string>{"c.obj"});

  // Takes both separators and creates the missing levels in between.
  EXPECT_EQ(host_mkdirs(at("x\\y/z").c_str()), 0);
  EXPECT_TRUE(host_is_dir(at("x/y/z").c_str()));
  // With false a directory that still has contents is refused; with true the whole tree goes, here
  // through a name in another case.
  EXPECT_EQ(host_rmdir(at("x").c_str(), false), -1);
  EXPECT_EQ(host_rmdir(at("X").c_str(), true), 0);
  EXPECT_FALSE(fs::exists(at("x")));
}

}  // namespace
