// Host layer: name mapping, case-insensitive lookup, exclusive creation, text
// line endings, PATH search and interrupt clean-up.
#include "host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh directory under the temporary directory, removed with its contents.
class HostDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(host_temp_dir()) + "/k470hostXXXXXX";
    // mkdtemp replaces the X characters in place, hence the writable buffer; `dir` is set only
    // once the directory exists.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const std::string &rel) const { return dir + "/" + rel; }
  // Creates missing parent directories, and writes in binary mode so the bytes land exactly as
  // given.
  void write(const std::string &rel, const std::string &text) const {
    fs::create_directories(fs::path(at(rel)).parent_path());
    std::ofstream(at(rel), std::ios::binary) << text;
  }
  static std::string read_all(FILE *f) {
    std::string s;
    // The character is kept in an int, because in a char the byte 0xFF could not be told from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
    return s;
  }
  // Returns a marker text instead of failing, so that a name expected not to open can be checked
  // by the same comparison.
  std::string read_named(const std::string &name) const {
    HostFile f(host_fopen(name.c_str(), "r"));
    return f ? read_all(f.get()) : "<cannot open>";
  }
  std::string dir;
};

TEST(HostPath, MapsKitNamesToHostForm) {
  // The drive letter goes and backslashes turn into slashes; `c:rel\x` stays relative because no
  // separator follows the colon. A digit is not a drive letter, so `1:x` is unchanged.
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"C:\\a\\b.asm", "/a/b.asm"},
      {"c:rel\\x", "rel/x"},
      {"a\\b/c", "a/b/c"},
      {"/usr/x", "/usr/x"},
      {"", ""},
      {"1:x", "1:x"},
  };
  for (const Case &c : cases) EXPECT_EQ(host_path(c.in), c.out) << c.in;
  // The offset counts within the name as given, drive included: `C:\dir/` is 7 characters, and
  // `C:` alone is 2.
  EXPECT_EQ(host_base_offset("C:\\dir/x.asm"), 7u);
  EXPECT_EQ(host_base_offset("C:x.asm"), 2u);
  EXPECT_EQ(host_base_offset("x.asm"), 0u);
}

TEST_F(HostDir, OpensFilesWithoutRegardToCase) {
  write("common.EQU", "equ");
  write("sub/DIR/x.H", "header");
  EXPECT_EQ(read_named(at("common.EQU")), "equ");
  EXPECT_EQ(read_named(at("common.equ")), "equ");
  EXPECT_EQ(read_named(at("COMMON.EQU")), "equ");
  EXPECT_EQ(read_named(at("SUB/dir/X.h")), "header");
  // Here the drive prefix, the backslashes and the wrong case in both directories and file are
  // combined in one name.
  EXPECT_EQ(read_named("C:" + at("SUB\\dir\\X.h")), "header");
  HostFile missing(host_fopen(at("SUB/dir/y.h").c_str(), "r"));
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(HostDir, ExactNameFirstAndNoGuessAmongVariants) {
  // Two files whose names differ only in case, which needs a case-sensitive file system.
  write("a.txt", "lower");
  write("A.TXT", "upper");
  EXPECT_EQ(read_named(at("a.txt")), "lower");
  EXPECT_EQ(read_named(at("A.TXT")), "upper");
  // No exact match and two candidates: the open fails, since choosing either could read the wrong
  // file.
  EXPECT_EQ(read_named(at("A.txt")), "<cannot open>");
}

TEST_F(HostDir, WritesReuseAnExistingCaseVariant) {
  write("Out.OBJ", "old");
  // The file serves only to bring the directory `sub/DIR` into being.
  write("sub/DIR/.keep", "");
  {
    // The inner block closes the file before it is read back; until then the text may still sit in
    // the stream's buffer.
    HostFile f(host_fopen(at("out.obj").c_str(), "w"));
    ASSERT_NE(f, nullptr);
    std::fputs("new", f.get());
  }
  EXPECT_FALSE(fs::exists(at("out.obj")));
  EXPECT_EQ(read_named(at("Out.OBJ")), "new");
  {
    // The directories are matched to their existing spelling, while the new file keeps the
    // spelling it was given.
    HostFile f(host_fopen(at("SUB/dir/New.o").c_str(), "w"));
    ASSERT_NE(f, nullptr);
  }
  EXPECT_TRUE(fs::exists(at("sub/DIR/New.o")));
}

TEST_F(HostDir, TellsWhenTwoNamesAreOneFile) {
  write("src/Prog.asm", "x");
  write("src/other.asm", "y");
  // A hard link gives the same file an unrelated name, so comparing mapped names would not be
  // enough to recognise it.
  ASSERT_EQ(link(at("src/Prog.asm").c_str(), at("hard.asm").c_str()), 0);
  EXPECT_TRUE(host_same_file(at("src/Prog.asm").c_str(), at("SRC\\PROG.ASM").c_str()));
  EXPECT_TRUE(host_same_file(at("hard.asm").c_str(), at("src/prog.asm").c_str()));
  EXPECT_FALSE(host_same_file(at("src/Prog.asm").c_str(), at("src/other.asm").c_str()));
  // A name that does not exist is not the same file as anything here, and the answer is false.
  EXPECT_FALSE(host_same_file(at("src/Prog.asm").c_str(), at("src/none.asm").c_str()));
  EXPECT_TRUE(host_exists(at("SRC").c_str()));
  EXPECT_EQ(host_remove(at("SRC/OTHER.ASM").c_str()), 0);
  EXPECT_FALSE(fs::exists(at("src/other.asm")));
}

TEST_F(HostDir, MakesAndTellsDirectoriesThroughTheMapping) {
  ASSERT_EQ(host_mkdir(at("Sub").c_str()), 0);
  EXPECT_TRUE(host_is_dir(at("sub").c_str()));         // found without regard to case
  EXPECT_EQ(host_mkdir((dir + "\\SUB").c_str()), -1);  // the same directory
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(host_mkdir((dir + "\\sub\\inner").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(at("Sub/inner")));
  write("plain", "x");
  EXPECT_FALSE(host_is_dir(at("plain").c_str()));
  EXPECT_FALSE(host_is_dir(at("none").c_str()));
  // Only the last level is created; a missing parent makes the call fail.
  EXPECT_EQ(host_mkdir(at("none/deeper").c_str()), -1);
}

TEST(Host, HomeDirectoryFromTheEnvironment) {
  const char *saved = std::getenv("HOME");
  // Copied at once, because the string getenv returns may change or vanish when setenv runs.
  std::string old = saved ? saved : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(host_home_dir(), "/home/someone");
  // An empty value counts as no value.
  setenv("HOME", "", 1);
  EXPECT_FALSE(host_home_dir().empty());  // the password database answers instead
  if (saved)
    setenv("HOME", old.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST_F(HostDir, CreatesExclusivelyWithOwnerOnlyMode) {
  // The descriptor is closed at once; what matters is that the file now exists with its mode.
  int fd = host_create_exclusive(at("t1.tmp").c_str());
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(host_stat(at("t1.tmp").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(host_create_exclusive(at("t1.tmp").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  // A name differing only in case counts as taken too, otherwise two spellings could both claim to
  // be the exclusive owner.
  EXPECT_EQ(host_create_exclusive(at("T1.TMP").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  // A symbolic link planted under the name is not followed.
  ASSERT_EQ(symlink(at("target").c_str(), at("t2.tmp").c_str()), 0);
  EXPECT_EQ(host_create_exclusive(at("t2.tmp").c_str()), -1);
  // The link points to a file that does not exist; following it would have created that file.
  EXPECT_FALSE(fs::exists(at("target")));
}

TEST(HostTempDir, FollowsTmpdir) {
  const char *old = std::getenv("TMPDIR");
  // Kept as a copy because the calls below replace the variable; the end of the test restores it,
  // or unsets it if it was not set before.
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/some/where", 1);
  EXPECT_STREQ(host_temp_dir(), "/some/where");
  // An empty TMPDIR is treated like a missing one and gives the default.
  setenv("TMPDIR", "", 1);
  EXPECT_STREQ(host_temp_dir(), "/tmp");
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(HostText, ReadsLinesWithAnyEnding) {
  // LF, CR LF and a lone CR each end a line, even mixed in one text. Two CRs in a row enclose an
  // empty line, while CR LF counts once. A lone CR is one empty line, but empty input has no
  // lines.
  struct Case {
    std::string in;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"mixed\n\r\nend\rlast", {"mixed", "", "end", "last"}},
      {"", {}},
      {"\r", {""}},
  };
  for (const Case &c : cases) {
    std::string buf = c.in;
    FILE *f = fmemopen(buf.data(), buf.size(), "r");
    // fmemopen may refuse a buffer of size zero, so the empty case reads from a one-byte stream
    // that "w+" opens as empty.
    if (buf.empty()) f = fmemopen(nullptr, 1, "w+");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> got;
    // The loop ends when no line is left; a last line without an ending, such as `last`, is still
    // delivered.
    for (std::string line; host_read_line(f, line);) got.push_back(line);
    std::fclose(f);
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.in);
  }
}

TEST(HostText, CharacterFilterTurnsEveryEndingIntoLf) {
  // The first CR stands alone, the next forms a pair with LF, and the third stands alone again:
  // three endings, hence three LFs.
  std::string buf = "x\r\r\ny\rz";
  FILE *f = fmemopen(buf.data(), buf.size(), "r");
  std::string got;
  for (int c; (c = host_getc_text(f)) != EOF;) got += char(c);
  std::fclose(f);
  EXPECT_EQ(got, "x\n\ny\nz");
}

// Adds to HostDir the saving and restoring of PATH, so that tests may replace or unset it.
class HostPathEnv : public HostDir {
 protected:
  void SetUp() override {
    HostDir::SetUp();
    const char *p = std::getenv("PATH");
    had_path = p != nullptr;
    saved = p ? p : "";
  }
  void TearDown() override {
    if (had_path)
      setenv("PATH", saved.c_str(), 1);
    else
      unsetenv("PATH");
    // The base class goes last, mirroring SetUp, where it came first.
    HostDir::TearDown();
  }
  void make_exe(const std::string &rel) {
    write(rel, "#!/bin/sh\n");
    fs::permissions(at(rel), fs::perms::owner_all);
  }
  // Tells an unset PATH from an empty one, which `saved` alone cannot do.
  bool had_path = false;
  std::string saved;
};

TEST_F(HostPathEnv, SearchesPathEntriesSeparatedByColons) {
  make_exe("bin2/tool");
  write("bin1/tool", "not executable");
  // The list holds a missing directory, an empty entry, a file of the right name without execute
  // permission, and an entry with a trailing slash. The search must pass over the first three and
  // must not double the slash of the last.
  setenv("PATH", ("/nonexistent::" + at("bin1") + ":" + at("bin2") + "/").c_str(), 1);
  EXPECT_EQ(host_path_search("tool"), at("bin2/tool"));
  // This search takes names literally: it does not drop `.exe`, and the next line shows that a
  // name with a directory part is not looked up in PATH.
  EXPECT_EQ(host_path_search("tool.exe"), "");
  EXPECT_EQ(host_path_search("bin2/tool"), "");
  EXPECT_EQ(host_program_dir("tool"), at("bin2/"));
  unsetenv("PATH");
  EXPECT_EQ(host_path_search("tool"), "");
}

TEST_F(HostPathEnv, ProgramDirectoryFromNameElseRunningProgram) {
  // A name that has a directory part supplies the answer itself, mapped to host form and with its
  // final slash.
  EXPECT_EQ(host_program_dir("C:\\tools\\pilg.exe"), "/tools/");
  EXPECT_EQ(host_program_dir("./kit/bin/pilg"), "./kit/bin/");
  // PATH names a directory that was not created, so the search fails and the location of the
  // running program has to serve.
  setenv("PATH", at("empty").c_str(), 1);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink does not add a terminating zero, so the length it returned delimits the text.
  std::string self(exe, size_t(n));
  EXPECT_EQ(host_program_dir("no-such-program"), self.substr(0, self.rfind('/') + 1));
}

TEST_F(HostDir, InterruptExitRemovesRegisteredFilesOnly) {
  write("out.obj", "half");
  write("keep.obj", "done");
  write("tmp/lst.tmp", "t");
  // Registered in another case than the file on disk, which must be removed all the same.
  EXPECT_EQ(host_cleanup_add(at("OUT.OBJ").c_str()), 0);
  EXPECT_EQ(host_cleanup_add(at("keep.obj").c_str()), 0);
  EXPECT_EQ(host_cleanup_add(at("tmp/lst.tmp").c_str()), 0);
  host_cleanup_remove(at("keep.obj").c_str());
  // The block runs in a child process that ends with status 2 and writes the message to stderr.
  // The deletions show on the shared file system, but the parent's own list is untouched, which is
  // why the test empties it at the end.
  EXPECT_EXIT(
      {
        host_signal(SIGINT, [](int) { host_interrupt_exit("*** Interrupt\n", 2); });
        std::raise(SIGINT);
      },
      ::testing::ExitedWithCode(2), "^\\*\\*\\* Interrupt\n$");
  EXPECT_FALSE(fs::exists(at("out.obj")));
  EXPECT_FALSE(fs::exists(at("tmp/lst.tmp")));
  EXPECT_TRUE(fs::exists(at("keep.obj")));
  host_cleanup_remove(at("out.obj").c_str());
  host_cleanup_remove(at("tmp/lst.tmp").c_str());
}

TEST(HostCleanup, RejectsWhatDoesNotFit) {
  EXPECT_EQ(host_cleanup_add(""), -1);
  // A name of 5000 characters is too long for an entry and must be refused, not cut short.
  EXPECT_EQ(host_cleanup_add(std::string(5000, 'x').c_str()), -1);
  std::vector<std::string> names;
  int added = 0;
  // The test does not rely on the exact capacity, only on some of the 100 names fitting and some
  // being refused.
  for (int i = 0; i < 100; ++i) {
    names.push_back("/nonexistent/k470/slot" + std::to_string(i));
    if (host_cleanup_add(names.back().c_str()) == 0) ++added;
  }
  EXPECT_GT(added, 0);
  EXPECT_LT(added, 100);
  // This also removes names that were never accepted, which must do no harm. The addition that
  // follows shows that the slots are free again.
  for (const std::string &n : names) host_cleanup_remove(n.c_str());
  EXPECT_EQ(host_cleanup_add(names[0].c_str()), 0);
  host_cleanup_remove(names[0].c_str());
}

TEST_F(HostDir, DirectoriesListsAndReplacement) {
  EXPECT_EQ(host_mkdir(at("made").c_str()), 0);
  EXPECT_EQ(host_mkdir(at("made").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(host_mkdir(at("no/such").c_str()), -1);
  write("made/Old.txt", "old");
  write("made/new.tmp", "new");
  ::chmod(at("made/Old.txt").c_str(), 0640);
  ::chmod(at("made/new.tmp").c_str(), 0600);
  std::vector<std::string> names;
  ASSERT_TRUE(host_list_dir(at("MADE").c_str(), names));
  // Sorted because directory order is undefined; `Old.txt` comes first as upper case sorts before
  // lower.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Old.txt", "new.tmp"}));
  // The target is given as `old.txt` but `Old.txt` is what exists, so that file is replaced. The
  // two modes set above differ to show which one survives.
  EXPECT_EQ(host_replace_file(at("made/new.tmp").c_str(), at("made/old.txt").c_str()), 0);
  struct stat st;
  ASSERT_EQ(::stat(at("made/Old.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode, its spelling kept
  EXPECT_FALSE(fs::exists(at("made/new.tmp")));
  EXPECT_FALSE(host_list_dir(at("none").c_str(), names));
}

TEST_F(HostDir, StartDetachedRunsWithoutWaiting) {
  const std::string out = at("out.log");
  ASSERT_EQ(host_start_detached({"/bin/sh", "-c", "echo started; echo err >&2"}, out), 0);
  // The call does not wait for the program, so its output is polled: at most 300 rounds of 10 ms,
  // about 3 seconds.
  for (int i = 0; i < 300 && read_named(out) != "started\nerr\n"; ++i) ::usleep(10000);
  EXPECT_EQ(read_named(out), "started\nerr\n");
  // Cleared so that ENOENT below can only come from the failed start.
  errno = 0;
  EXPECT_EQ(host_start_detached({at("missing-program")}, ""), -1);
  EXPECT_EQ(errno, ENOENT);
  write("plain", "not a program");
  // The file exists but has no execute permission, so starting it fails too.
  EXPECT_EQ(host_start_detached({at("plain")}, ""), -1);
  // The program is fine here; the log's directory is missing, and that alone must make the start
  // fail.
  EXPECT_EQ(host_start_detached({"/bin/true"}, at("no/dir/log")), -1);
}

TEST(HostSpawn, ExitStatusSignalAndFailureToStart) {
  // Exit codes come back unchanged up to 255, the largest a process can return, so the two
  // HOST_SPAWN values must stay distinct from them. The bare names are looked up in PATH.
  struct Case {
    std::vector<std::string> argv;
    int result;
  } cases[] = {
      {{"sh", "-c", "exit 0"}, 0},
      {{"sh", "-c", "exit 7"}, 7},
      {{"sh", "-c", "exit 255"}, 255},
      {{"sh", "-c", "kill -KILL $$"}, HOST_SPAWN_SIGNALLED},
      {{"k470-no-such-program"}, HOST_SPAWN_FAILED},
      {{"/nonexistent/k470/prog"}, HOST_SPAWN_FAILED},
  };
  for (const Case &c : cases) {
    std::vector<char *> argv;
    // The array borrows the strings in `c.argv`, which outlive the call; the cast is needed
    // because its elements are not const.
    for (const std::string &a : c.argv) argv.push_back(const_cast<char *>(a.c_str()));
    // A null pointer has to end the argument list.
    argv.push_back(nullptr);
    EXPECT_EQ(host_spawn_wait(argv[0], argv.data()), c.result) << c.argv.back();
  }
}

TEST(HostSpawn, ChildSeesTheEnvironmentThatWasSet) {
  ASSERT_EQ(host_setenv("K470_SPAWN_TEST", "QUORVAN"), 0);
  EXPECT_STREQ(host_getenv("K470_SPAWN_TEST"), "QUORVAN");
  // The child's shell makes the comparison and `test` exits with 0 only if the texts are equal, so
  // status 0 proves that the variable was inherited.
  char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                  const_cast<char *>("test \"$K470_SPAWN_TEST\" = QUORVAN"), nullptr};
  EXPECT_EQ(host_spawn_wait("sh", argv), 0);
}

}  // namespace
