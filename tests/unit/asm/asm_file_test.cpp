// File routines: read_line with every line ending and the length bound,
// temporary spill streams, the line map and the derived file names.
#include "asm_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asm_main.h"
#include "host.h"
#include "strbuf.h"

namespace {

FILE *file_with(const std::string &text) {
  FILE *f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

std::vector<std::string> all_lines(const std::string &text) {
  FILE *f = file_with(text);
  std::vector<std::string> lines;
  while (char *l = read_line(&f)) lines.emplace_back(l);
  std::fclose(f);
  return lines;
}

long g_cut = -1;  // length reported by the cut callback
void note_cut(long kept) { g_cut = kept; }

TEST(ReadLine, EveryLineEndingGivesOneNewline) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V lines;
  } cases[] = {
      {"a\nb\n", V{"a\n", "b\n"}},
      {"a\r\nb\r\n", V{"a\n", "b\n"}},
      {"a\rb\r", V{"a\n", "b\n"}},
      {"a\nlast", V{"a\n", "last\n"}},  // last line without a newline
      {"a\n\x1a"
       "junk\n",
       V{"a\n"}},  // Ctrl-Z ends the text
      {"a\nb\x1a", V{"a\n", "b\n"}},
      {"\n\n", V{"\n", "\n"}},
      {"", V{}},
  };
  for (const Case &c : cases) EXPECT_EQ(all_lines(c.text), c.lines) << c.text;
}

// The lines of the block reader, each with its size checked against its NUL.
std::vector<std::string> reader_lines(const std::string &text, size_t block = SOURCE_BLOCK) {
  FILE *f = file_with(text);
  SourceReader *r = source_reader_new(f, block);
  std::vector<std::string> lines;
  const char *line;
  size_t size;
  while (source_read_line(r, &line, &size)) {
    EXPECT_EQ(line[size], '\0');
    lines.emplace_back(line, size);
  }
  source_reader_free(r);
  std::fclose(f);
  return lines;
}

// read_line's lines as the scanner takes them: a NUL byte cuts a line short
// and stays in it, followed by a line feed.
std::vector<std::string> scanner_lines(const std::string &text) {
  std::vector<std::string> lines;
  for (std::string l : all_lines(text)) {
    if (l.empty() || l.back() != '\n') l += std::string(1, '\0') + "\n";
    lines.push_back(l);
  }
  return lines;
}

TEST(SourceReader, GivesTheLinesOfReadLineInPlace) {
  std::string big;  // lines across the block boundaries, every ending among them
  for (int i = 0; i < 3000; ++i)
    big += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  std::string cut = std::string(5000, 'y') + "\nnext\n";
  const std::string texts[] = {"a\nb\n",
                               "a\r\nb\r\n",
                               "a\rb\r",
                               "a\r\r\nb",
                               "a\nlast",
                               std::string("a\n\x1ajunk\n"),
                               "a\nb\x1a",
                               "\n\n",
                               "",
                               std::string("ab\0cd\nnext\n", 12),
                               std::string("\0\n", 2),
                               std::string(4095, 'x') + "\n",
                               cut,
                               big};
  for (const std::string &t : texts) {
    EXPECT_EQ(reader_lines(t), scanner_lines(t)) << t.substr(0, 40);
    EXPECT_EQ(reader_lines(t, 1), scanner_lines(t)) << "smallest block: " << t.substr(0, 40);
  }
}

// A line is told plain exactly when it holds no byte 1 or 2: marks at every place of lines
// of every length up to beyond the search's width, across the block's refills.
TEST(SourceReader, TellsLinesWithoutMarksPlain) {
  std::string text;
  std::vector<bool> plain;
  for (int n = 0; n < 3000; ++n) {
    int length = n % 41;
    std::string line(static_cast<size_t>(length), 'x');
    bool marked = n % 3 != 0 && length > 0;
    if (marked) line[static_cast<size_t>((n / 3) % length)] = n % 2 ? '\x01' : '\x02';
    text += line + (n % 4 == 0 ? "\r\n" : "\n");
    plain.push_back(!marked);
  }
  for (size_t block : {size_t{1}, size_t{SOURCE_BLOCK}}) {
    FILE *f = file_with(text);
    SourceReader *r = source_reader_new(f, block);
    const char *line;
    size_t size;
    size_t i = 0;
    while (source_read_line(r, &line, &size)) {
      ASSERT_LT(i, plain.size());
      EXPECT_EQ(source_line_plain(r), plain[i]) << "line " << i << " block " << block;
      ++i;
    }
    EXPECT_EQ(i, plain.size());
    source_reader_free(r);
    std::fclose(f);
  }
}

TEST(ReadLine, LongLinesAreKeptUpToTheBoundThenCutAndReported) {
  read_line_set_cut_callback(note_cut);
  for (size_t len : {256u, 257u, 4095u}) {
    g_cut = -1;
    std::string line(len, 'x');
    auto lines = all_lines(line + "\nnext\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], line + "\n") << len;
    EXPECT_EQ(g_cut, -1) << len;
  }
  for (size_t len : {4096u, 5000u}) {
    g_cut = -1;
    std::string line(len, 'y');
    auto lines = all_lines(line + "\nnext\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(4094, 'y') + "\n") << len;
    EXPECT_EQ(lines[1], "next\n");
    EXPECT_EQ(g_cut, 4094) << len;
  }
  read_line_set_cut_callback(nullptr);
}

// ---- TmpStream ----

int g_blocks_left = 1000;  // blocks the test allocator still gives
void *limited_alloc(long size) {
  if (g_blocks_left <= 0) return nullptr;
  --g_blocks_left;
  return std::malloc(static_cast<size_t>(size));
}
int plain_free(void *p) {
  std::free(p);
  return 0;
}

class TemporaryStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_blocks_left = 1000;
    tmps_setup(limited_alloc, plain_free, nullptr, nullptr, 401, 405);
    tmps_set_spill_alloc(nullptr, nullptr);
  }
  void TearDown() override { tmps_release_all(); }
  static std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  }
  static std::string written(int index, const std::string &bytes) {
    for (char c : bytes) tmps_put(static_cast<unsigned char>(c), index);
    FILE *f = std::tmpfile();
    tmps_write_to_file(index, f, 1);
    std::string back;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) back += static_cast<char>(c);
    std::fclose(f);
    return back;
  }
};

TEST_F(TemporaryStreamsTest, ExactlyOneFullBlockLeavesNoSecondBlock) {
  int i = tmps_open();
  ASSERT_GE(i, 0);
  std::string bytes = pattern(TMPS_BLOCK_DATA);
  for (char c : bytes) tmps_put(static_cast<unsigned char>(c), i);
  TmpStream *s = tmps_slot(i);
  EXPECT_EQ(tmps_index(s), i);
  EXPECT_EQ(s->first->free_count, 0);
  EXPECT_EQ(s->first->next, nullptr);
  tmps_put('!', i);
  ASSERT_NE(s->first->next, nullptr);
  EXPECT_EQ(s->first->next->free_count, TMPS_BLOCK_DATA - 1);
  FILE *f = std::tmpfile();
  tmps_write_to_file(i, f, 1);
  EXPECT_EQ(std::ftell(f), TMPS_BLOCK_DATA + 1);
  std::fclose(f);
}

TEST_F(TemporaryStreamsTest, StreamsGiveBackTheirBytesAndSpillWhenMemoryRunsOut) {
  int i = tmps_open();
  ASSERT_GE(i, 0);
  std::string bytes = pattern(3 * TMPS_BLOCK_DATA + 17);
  EXPECT_EQ(written(i, bytes), bytes);
  // Memory for two blocks only: the rest goes through a temporary file.
  char dir[] = "/tmp/tmpstestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("TMPDIR", dir, 1);
  g_blocks_left = 2;
  int j = tmps_open();
  ASSERT_GE(j, 0);
  EXPECT_EQ(written(j, bytes), bytes);
  unsetenv("TMPDIR");
  EXPECT_EQ(rmdir(dir), 0) << "temporary file left behind";
}

// The failure callback of a temporary file receives the path tried, in TMPDIR
// (or /tmp), never a placeholder or the current directory.
std::string g_temp_failed;
void note_temp_failure(const char *name) { g_temp_failed = name ? name : ""; }

TEST(TempFile, FailureNamesThePathTriedInTheTemporaryDirectory) {
  setenv("TMPDIR", "/nonexistent-k470-dir", 1);
  g_temp_failed.clear();
  char *name = nullptr;
  EXPECT_EQ(file_open_temp(&name, nullptr, note_temp_failure), nullptr);
  EXPECT_EQ(g_temp_failed.rfind("/nonexistent-k470-dir/", 0), 0u) << g_temp_failed;
  unsetenv("TMPDIR");
  FILE *f = file_open_temp(&name, nullptr, note_temp_failure);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(name).rfind("/tmp/", 0), 0u) << name;
  std::fclose(f);
  host_remove(name);
  host_cleanup_remove(name);
  std::free(name);
}

TEST_F(TemporaryStreamsTest, AllSlotsInUseGiveMinusOne) {
  std::vector<int> open;
  for (int k = 0; k < TMPS_SLOTS; ++k) open.push_back(tmps_open());
  for (int k : open) EXPECT_GE(k, 0);
  EXPECT_EQ(tmps_open(), -1);
}

// ---- LineMap ----

class LineMapTest : public ::testing::Test {
 protected:
  void SetUp() override { linemap_init(&map); }
  void TearDown() override { linemap_free(&map); }
  std::string at(uint32_t r) {
    long line = 0;
    const char *name = nullptr;
    if (!linemap_lookup(&map, r, &line, &name)) return "-";
    return std::string(name) + ":" + std::to_string(line);
  }
  LineMap map{};
};

TEST_F(LineMapTest, IncludeFilesAndTheOuterFileCountedOn) {
  EXPECT_EQ(at(1), "-");
  linemap_add(&map, 3, 1, "x.asm");
  linemap_add(&map, 5, 1, "inc.asm");  // x.asm line 3 includes inc.asm
  linemap_add(&map, 8, 4, "x.asm");    // back in x.asm after its 3 lines
  EXPECT_EQ(at(2), "-");
  EXPECT_EQ(at(3), "x.asm:1");
  EXPECT_EQ(at(4), "x.asm:2");
  EXPECT_EQ(at(6), "inc.asm:2");
  EXPECT_EQ(at(8), "x.asm:4");
  EXPECT_EQ(at(1000), "x.asm:996");
  // An entry that adds nothing new is not stored.
  linemap_add(&map, 9, 5, "x.asm");
  EXPECT_EQ(map.chunk_count, 1);
}

TEST_F(LineMapTest, AnAdditionTellsWhetherTheNewestEntryMapsItsLine) {
  // True lets the scanner map the lines that follow without another call while no entry
  // is stored (changes stays); false when a newer entry lies beyond the line.
  EXPECT_TRUE(linemap_add(&map, 1, 1, "x.asm"));
  uint32_t changes = map.changes;
  EXPECT_TRUE(linemap_add(&map, 2, 2, "x.asm"));  // the same run: nothing stored
  EXPECT_EQ(map.changes, changes);
  // An expansion line is mapped ahead, to the line of its call.
  EXPECT_TRUE(linemap_add(&map, 10, 3, "x.asm"));
  EXPECT_EQ(map.changes, changes + 1);
  EXPECT_FALSE(linemap_add(&map, 5, 1, "y.asm"));  // stored behind the newest entry
  EXPECT_FALSE(linemap_add(&map, 6, 2, "y.asm"));  // found, but not the newest
  EXPECT_EQ(map.changes, changes + 2);
  EXPECT_EQ(at(4), "x.asm:4");
  EXPECT_EQ(at(6), "y.asm:2");
  EXPECT_EQ(at(10), "x.asm:3");
  EXPECT_EQ(at(12), "x.asm:5");
}

TEST_F(LineMapTest, ManyEntriesAndLargeJumpsStartNewChunks) {
  // Each running line from another file: 300 entries.
  for (uint32_t r = 1; r <= 300; ++r)
    linemap_add(&map, r, r * 10, (r % 2) ? "odd.asm" : "even.asm");
  EXPECT_GE(map.chunk_count, 3);
  for (uint32_t r = 1; r <= 300; ++r)
    EXPECT_EQ(at(r), std::string((r % 2) ? "odd.asm" : "even.asm") + ":" + std::to_string(r * 10))
        << r;
  int before = map.chunk_count;
  linemap_add(&map, 300 + 0x10000, 1, "far.asm");
  EXPECT_EQ(map.chunk_count, before + 1);
  EXPECT_EQ(at(300 + 0x10000 - 1), "even.asm:" + std::to_string(3000 + 0x10000 - 1));
  EXPECT_EQ(at(300 + 0x10000 + 2), "far.asm:3");
}

TEST_F(LineMapTest, ALookupTellsTheLastLineOfItsRun) {
  // Each running line from r to the run's last maps to the line after the one before it,
  // in the same file: the next entry (of the chunk, or the next chunk's first) ends a run.
  for (uint32_t r = 1; r <= 300; ++r)
    linemap_add(&map, r, r * 10, (r % 2) ? "odd.asm" : "even.asm");
  linemap_add(&map, 301, 1, "inc.asm");
  linemap_add(&map, 305, 3011, "odd.asm");
  linemap_add(&map, 305 + 0x10000, 1, "far.asm");
  struct Case {
    uint32_t r;
    const char *line;  // name:line, as at() gives them (null: not written out)
    uint32_t last;     // last running line of the run
  } cases[] = {
      {1, "odd.asm:10", 1},
      {150, "even.asm:1500", 150},
      {301, "inc.asm:1", 304},
      {303, "inc.asm:3", 304},
      {305, "odd.asm:3011", 305 + 0x10000 - 1},
      {305 + 0x10000 - 1, nullptr, 305 + 0x10000 - 1},  // compared with at() alone
      {305 + 0x10000 + 2, "far.asm:3", UINT32_MAX},
  };
  for (const Case &c : cases) {
    long line = 0;
    const char *name = nullptr;
    uint32_t last = 0;
    ASSERT_EQ(linemap_lookup_run(&map, c.r, &line, &name, &last), 1) << c.r;
    if (c.line) {
      EXPECT_EQ(std::string(name) + ":" + std::to_string(line), c.line) << c.r;
    }
    EXPECT_EQ(std::string(name) + ":" + std::to_string(line), at(c.r)) << c.r;
    EXPECT_EQ(last, c.last) << c.r;
  }
  uint32_t last = 0;
  EXPECT_EQ(linemap_lookup_run(&map, 0, nullptr, nullptr, &last), 0);
}

// ---- Derived names ----

TEST(OutputName, LastComponentWithoutExtensionPlusTheNewOne) {
  struct Case {
    const char *path, *ext, *result;
  } cases[] = {
      {"x.asm", "obj", "x.obj"},
      {"dir/sub/x.asm", "lst", "x.lst"},
      {"C:\\src\\prog.s.asm", "ers", "prog.s.ers"},
      {"../a/b", "obj", "b.obj"},
      {".hidden", "obj", ".hidden.obj"},
      {"x.asm", nullptr, "x"},
      {"dir.d/x", nullptr, "x"},
      {"", "obj", ".obj"},
  };
  StrBuf *b = strbuf_new(0);
  for (const Case &c : cases) {
    asm_output_name(b, c.path, c.ext);
    EXPECT_STREQ(strbuf_cstr(b), c.result) << c.path;
  }
  strbuf_free(b);
}

}  // namespace
