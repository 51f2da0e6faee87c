// Argument files: word syntax, expansion passes, nesting limit, filter,
// option text, errors (also with an error function that returns) and quoting.
#include "qvr_argfile.h"
#include "host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// Errors seen by the returning error function.
std::vector<std::pair<int, std::string>> g_seen;

// Records the error and returns, so a test can look at what the expansion leaves behind after a
// failure. A null file name is stored as an empty string because std::string must not be built
// from a null pointer.
void returning_error(int code, const char *file) { g_seen.emplace_back(code, file ? file : ""); }

// Gives each test its own temporary directory and an error function that records. The name, error
// function, filter and option text are set through calls that take no object, so they outlive a
// test. TearDown puts them back, and a test may therefore change them without affecting the next
// one.
class Argf : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and dir can
    // take the path only after the call.
    std::string tmpl = std::string(host_temp_dir()) + "/k470argfXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    g_seen.clear();
    qvr_argfile_set_name("test", returning_error);
  }
  void TearDown() override {
    qvr_argfile_set_name("qvr_argfile", qvr_argfile_error);
    qvr_argfile_set_filter(nullptr);
    qvr_argfile_set_option("-f");
    fs::remove_all(dir);
  }
  // Writes in binary mode so that the CR LF pairs under test reach the disk as given. The stream
  // is a temporary that closes at the end of its statement, so the text is complete on disk before
  // the path is returned. An existing file of that name is overwritten.
  std::string file(const std::string &name, const std::string &text) const {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Expands "prog" followed by words; returns the words after the program name.
  static Words expand(const Words &words) {
    // The strings live in store, and argv points into them. The pointers are taken only once store
    // is filled, since a later insertion could move the strings and leave the pointers dangling.
    std::vector<std::string> store = {"prog"};
    store.insert(store.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (std::string &s : store) argv.push_back(s.data());
    // The vector has the shape main receives: a null pointer ends it, and argc does not count that
    // entry.
    argv.push_back(nullptr);
    int argc = int(store.size());
    char **v = argv.data();
    // The result is 1 and the vector is a new one even when no word is an argument-file option.
    // The tests with a returning error function also pass through here, so a reported error does
    // not change the result either.
    EXPECT_EQ(qvr_argfile_expand(&argc, &v), 1);
    EXPECT_NE(v, argv.data());
    EXPECT_EQ(v[argc], nullptr);
    EXPECT_STREQ(v[0], "prog");
    Words out;
    // Copies the words out before store is destroyed, so the returned list holds no pointer into
    // it.
    for (int i = 1; i < argc; ++i) out.push_back(v[i]);
    return out;
  }
  Words read_file(const std::string &text) { return expand({"-f" + file("words.cmd", text)}); }
  std::string dir;
};

TEST_F(Argf, WordSyntax) {
  // A backslash is ordinary except at a line end: a\'b c' reads as a\b c, because the quote after
  // the backslash still opens. At a line end outside quotes it joins the lines and skips leading
  // blanks, but an empty line after it ends the word. Inside quotes a bare line end becomes one
  // blank, and a backslash before it removes it. An empty pair of quotes still makes a word.
  struct Case {
    const char *text;
    Words words;
  } cases[] = {
      {"a'b c'd\n", {"ab cd"}},
      {"my\\\n   out.obj", {"myout.obj"}},
      {"my\\\r\n \t out.obj next", {"myout.obj", "next"}},
      {"end\\\n\nnext", {"end", "next"}},
      {"'over\nline'", {"over line"}},
      {"'over\r\nline'", {"over line"}},
      {"\"joined\\\nhere\"", {"joinedhere"}},
      {"'C:\\dir\\'", {"C:\\dir\\"}},
      {"'a\\\"b'", {"a\\\"b"}},
      {"\"a\\'b\"", {"a\\'b"}},
      {"a\\b c\\", {"a\\b", "c\\"}},
      {"a\\'b c'", {"a\\b c"}},
      {"a'b'\"c\"d", {"abcd"}},
      {"''", {""}},
      {"one\ttwo\r\nthree\rfour  \n", {"one", "two", "three", "four"}},
      {" \r\n\t ", {}},
  };
  // PrintToString shows the line ends and tabs of a failing case as escapes, which would otherwise
  // be invisible in the message.
  for (const Case &c : cases) {
    EXPECT_EQ(read_file(c.text), c.words) << testing::PrintToString(c.text);
  }
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(Argf, OptionWithFileJoinedOrSeparate) {
  std::string f = file("foo", "x y");
  EXPECT_EQ(expand({"a", "-f" + f, "b"}), (Words{"a", "x", "y", "b"}));
  // In the separate form the option takes the following word as its file, so neither of the two is
  // left in the result.
  EXPECT_EQ(expand({"a", "-f", f, "b"}), (Words{"a", "x", "y", "b"}));
  EXPECT_EQ(expand({"-f", f, "-f", f}), (Words{"x", "y", "x", "y"}));
  EXPECT_EQ(expand({"plain", "-o", "out"}), (Words{"plain", "-o", "out"}));
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(Argf, NamesAreFoundWithoutRegardToCase) {
  file("Opts.CMD", "found");
  // The file on disk is Opts.CMD while the option asks for opts.cmd, so on a file system that
  // tells case apart a plain open of the given name would fail.
  EXPECT_EQ(expand({"-f" + dir + "/opts.cmd"}), Words{"found"});
}

TEST_F(Argf, LongWordsAreKeptWhole) {
  // Both the bare and the quoted form carry 10000 characters, so a word buffer of a smaller fixed
  // size would show up as a cut or split word.
  std::string big(10000, 'w');
  EXPECT_EQ(read_file("a " + big + " '" + big + "' b"), (Words{"a", big, big, "b"}));
}

TEST_F(Argf, NestedFilesExpandUpToTwentyFourLevels) {
  // Builds files l1 to lN, each holding a marker and an option naming the next one, with the last
  // holding deep. For three levels the result would be [1, [2, deep, tail.
  auto chain = [&](int levels) {
    for (int i = 1; i < levels; ++i)
      file("l" + std::to_string(i),
           "[" + std::to_string(i) + " -f" + dir + "/l" + std::to_string(i + 1));
    file("l" + std::to_string(levels), "deep");
    return expand({"-f" + dir + "/l1", "tail"});
  };
  Words w = chain(24);
  // 24 levels give 23 markers, the word deep and the trailing tail, which makes 25 words.
  ASSERT_EQ(w.size(), 25u);
  EXPECT_EQ(w[0], "[1");
  EXPECT_EQ(w[23], "deep");
  EXPECT_TRUE(g_seen.empty());

  // This rewrites l24 to name l25, one level more than is allowed. The first chain left g_seen
  // empty, so the single entry expected next comes from this one.
  w = chain(25);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].first, QVR_ARGF_NESTING);
  // With the error function returning, nothing of the file options is left.
  for (const std::string &s : w) EXPECT_NE(s.substr(0, 2), "-f") << s;
  EXPECT_EQ(w.back(), "tail");
}

TEST_F(Argf, SelfNamingFileStopsAtNestingLimit) {
  std::string self = dir + "/self.cmd";
  file("self.cmd", "x -f " + self);
  Words w = expand({"-f", self, "y"});
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].first, QVR_ARGF_NESTING);
  // Each read of the file yields one x and the same option again, so 25 x words stand for 25 reads
  // before the limit is reported. The option still left is then dropped together with its file
  // name, and y keeps its place.
  Words want(25, "x");
  want.push_back("y");
  EXPECT_EQ(w, want);
}

// A file that names itself twice would double the vector on every pass (2^25
// reads within the pass limit): the expansion stops after a bounded number of
// reads with the nesting error, once, and no argument-file option is left.
TEST_F(Argf, FileNamingItselfTwiceStopsAtTheReadLimit) {
  std::string self = dir + "/twice.cmd";
  file("twice.cmd", "w -f " + self + " -f " + self + "\n");
  Words out = expand({"-f", self});
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].first, QVR_ARGF_NESTING);
  // Each read replaces one option by a single w and two more options, so the number of words
  // equals the number of reads. The bounds are wide on purpose: they show that the reading stops
  // without fixing the exact limit.
  EXPECT_GT(out.size(), 1000u);
  EXPECT_LT(out.size(), 100000u);
  for (const std::string &w : out) EXPECT_EQ(w, "w");
}

TEST_F(Argf, ReturningErrorFunctionDropsTheOffendingWord) {
  EXPECT_EQ(expand({"a", "-f"}), Words{"a"});
  EXPECT_EQ(expand({"-f" + dir + "/missing", "b"}), Words{"b"});
  // The words completed before the open quote stay, and the unfinished word is dropped whole. In
  // the next case a backslash before the end of the file does not stand in for the missing quote.
  EXPECT_EQ(read_file("good 'cut off"), Words{"good"});
  EXPECT_EQ(read_file("good 'ends in backslash\\"), Words{"good"});
  // The four calls above report one error each, and g_seen keeps them in call order.
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0], std::make_pair(int(QVR_ARGF_NO_FILE), std::string()));
  EXPECT_EQ(g_seen[1], std::make_pair(int(QVR_ARGF_OPEN), dir + "/missing"));
  EXPECT_EQ(g_seen[2].first, QVR_ARGF_QUOTE);
  EXPECT_EQ(g_seen[3].first, QVR_ARGF_QUOTE);
  // A directory is refused as a file that cannot be opened.
  g_seen.clear();
  EXPECT_EQ(expand({"-f" + dir, "c"}), Words{"c"});
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0], std::make_pair(int(QVR_ARGF_OPEN), dir));
  // A file that opens but cannot be read.
  g_seen.clear();
  // On Linux this file can be opened, but reading from its start fails because address zero is not
  // mapped. That reaches the read error without any special set-up.
  EXPECT_EQ(expand({"-f/proc/self/mem", "d"}), Words{"d"});
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0], std::make_pair(int(QVR_ARGF_READ), std::string("/proc/self/mem")));
}

// Keeps the locator's numeric -f options (such as -f2) from being taken for files.
int numeric_f_filter(char **word, char **) {
  // The tests run from left to right and stop at the first mismatch, so a short word such as "-"
  // or "-f" is not read past its terminating zero. The result is the number of words to keep: 1
  // for -f2, and 0 to leave the word to the expansion.
  const char *w = *word;
  return (w[0] == '-' && w[1] == 'f' && w[2] >= '0' && w[2] <= '9') ? 1 : 0;
}

// Passes an option and its value over unseen.
int value_filter(char **word, char **) { return std::strcmp(*word, "-x") == 0 ? 2 : 0; }

TEST_F(Argf, FilterKeepsWordsFromExpansion) {
  std::string cmd = file("cmd.txt", "from-file");
  qvr_argfile_set_filter(numeric_f_filter);
  EXPECT_EQ(expand({"-f2", "-f" + cmd}), (Words{"-f2", "from-file"}));
  qvr_argfile_set_filter(value_filter);
  // The filter answers 2 for -x, so the word after it is kept although it looks like an option.
  // The same text one place further on is expanded.
  EXPECT_EQ(expand({"-x", "-f" + cmd, "-f" + cmd}), (Words{"-x", "-f" + cmd, "from-file"}));
  // Here the filter claims two words where one is left. The result must stop at the end of the
  // vector.
  EXPECT_EQ(expand({"-x"}), Words{"-x"});
}

TEST_F(Argf, OptionTextCanChangeOrBeOff) {
  std::string cmd = file("m.txt", "made");
  qvr_argfile_set_option("-m");
  // Once the option text is -m, a word starting with -f is ordinary and passes through unchanged.
  EXPECT_EQ(expand({"-f" + cmd, "-m" + cmd}), (Words{"-f" + cmd, "made"}));
  expand({"-m"});
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].first, QVR_ARGF_NO_FILE);
  qvr_argfile_set_option("");
  EXPECT_EQ(expand({"-f" + cmd, "-m" + cmd}), (Words{"-f" + cmd, "-m" + cmd}));
  // With a null option text even a bare -f stays a word, where the -f option text would report a
  // missing file.
  qvr_argfile_set_option(nullptr);
  EXPECT_EQ(expand({"-f"}), Words{"-f"});
}

TEST(ArgfError, DefaultFunctionPrintsAndEndsWithStatusOne) {
  qvr_argfile_error(QVR_ARGF_OK, nullptr);  // code 0 returns
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program, and
  // it matches the pattern against what the child wrote to stderr.
  EXPECT_EXIT(qvr_argfile_error(1, "x.cmd"), ::testing::ExitedWithCode(1),
              "^qvr_argfile: error for file \"x.cmd\"\n$");
  EXPECT_EXIT(qvr_argfile_error(5, "y.cmd"), ::testing::ExitedWithCode(1),
              "^qvr_argfile: error while reading file \"y.cmd\"\n$");
  EXPECT_EXIT(qvr_argfile_error(9, nullptr), ::testing::ExitedWithCode(1),
              "^qvr_argfile: unknown error\n$");
  // The index is the error code. The messages come back with %s still in them, as the file name is
  // put in only when the error is printed.
  const char *texts[] = {"",
                         "error for file \"%s\"",
                         "missing terminating quote",
                         "not enough memory available",
                         "option -f used without file",
                         "error while reading file \"%s\"",
                         "maximum nesting of command files reached"};
  for (int code = 0; code <= 6; ++code) EXPECT_STREQ(qvr_argfile_message(code), texts[code]);
  EXPECT_STREQ(qvr_argfile_message(-1), "unknown error");
}

TEST(ArgfError, NameIsSettable) {
  qvr_argfile_set_name("pilg", nullptr);
  EXPECT_EXIT(qvr_argfile_error(6, nullptr), ::testing::ExitedWithCode(1),
              "^pilg: maximum nesting of command files reached\n$");
  // The name outlives this test, and the test of the default function expects the prefix
  // qvr_argfile, so it is put back here.
  qvr_argfile_set_name("qvr_argfile", nullptr);
}

// Copies the text before releasing it. A non-empty result belongs to the caller and goes to free,
// while an empty one is left alone.
std::string quoted(const char *text) {
  char *q = qvr_argfile_quote(text);
  std::string s = q;
  if (*q) std::free(q);
  return s;
}

TEST_F(Argf, QuoteForms) {
  // A text is put in single quotes unless a single quote comes first in it, in which case double
  // quotes are used. When the quote in use turns up in the text, the piece ends and the next one
  // opens with the other kind: a"b'c becomes 'a"b' followed by "'c". The pieces touch, so they
  // read back as one word.
  struct Case {
    const char *text, *word;
  } cases[] = {
      {"plain", "'plain'"},
      {"two words", "'two words'"},
      {"it's", "\"it's\""},
      {"say \"x\"", "'say \"x\"'"},
      {"a\"b'c", "'a\"b'\"'c\""},
      {"a'b\"c", "\"a'b\"'\"c'"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(quoted(c.text), c.word) << c.text;
  EXPECT_EQ(quoted(nullptr), "");
}

TEST_F(Argf, QuotedTextsReadBackUnchanged) {
  // The fixed seed makes a failing text come back on the next run.
  std::mt19937 rng(470);
  // Line ends are left out because a quoted line end reads back as a blank, so such a text could
  // not survive the round trip.
  const char alphabet[] = {'a', 'Z', ' ', '\t', '\'', '"', '\\', '-', '.'};
  Words texts = {"x\\", "\\'", "\"'", "'\"", "\\\"'", "'\\", "\"a\\'"};
  for (int i = 0; i < 400; ++i) {
    std::string t;
    // The length runs from 1 to 12. An empty text is quoted as nothing at all, so it would vanish
    // from the file and shift the comparison.
    int len = 1 + int(rng() % 12);
    for (int j = 0; j < len; ++j) t += alphabet[rng() % sizeof alphabet];
    texts.push_back(t);
  }
  std::string content;
  // Texts 0, 3, 6 and so on are followed by CR LF and the others by a blank, so both separators
  // are met after closing quotes.
  for (size_t i = 0; i < texts.size(); ++i)
    content += quoted(texts[i].c_str()) + (i % 3 ? " " : "\r\n");
  EXPECT_EQ(read_file(content), texts);
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
