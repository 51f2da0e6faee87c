// Memory manager: size classes, unit pools, sized blocks, statistics, leak tracking.
#include "mmi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The manager and the unit pools below it report through separate callbacks. One failed allocation
// can leave a code in both vectors, so each layer is checked on its own.
std::vector<int> g_mmi_errors;
std::vector<int> g_pmm_errors;

void record_mmi(int code) { g_mmi_errors.push_back(code); }
void record_pmm(int code) { g_pmm_errors.push_back(code); }

// Installs recording error callbacks for one test.
class MmiTest : public ::testing::Test {
 protected:
  // Both callbacks are global, as are the vectors, so each test starts with empty vectors and
  // hands the callbacks back in TearDown. A child process started by a test inherits the cleared
  // vectors.
  void SetUp() override {
    g_mmi_errors.clear();
    g_pmm_errors.clear();
    mmi_set_error(record_mmi);
    pmm_set_error(record_pmm);
  }
  void TearDown() override {
    mmi_set_error(nullptr);
    pmm_set_error(nullptr);
  }
};

// Runs fn on a stream in memory and returns what it printed.
template <typename Fn>
std::string capture(Fn fn) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  fn(f);
  // Buffer and length are only settled once the stream is flushed or closed, so the close must
  // come before the string is built. The buffer then belongs to the caller and is freed below.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

bool aligned8(const void *p) { return reinterpret_cast<uintptr_t>(p) % 8 == 0; }

TEST_F(MmiTest, SizeClasses) {
  // Sizes round up to a multiple of 4 with a minimum of 8: 0 and 5 give 8, 9 gives 12, 101 gives
  // 104.
  const struct {
    long n, cls;
  } cases[] = {{0, 8}, {5, 8}, {8, 8}, {9, 12}, {12, 12}, {13, 16}, {101, 104}};
  for (const auto &c : cases) EXPECT_EQ(mmi_size_class(c.n), c.cls) << c.n;
}

TEST_F(MmiTest, ZeroIncrementServesInitialUnitsThenNull) {
  // Arguments are the size, the units of the first block and the units of each later block. The
  // pool stays in the manager after the test, so the tests that run in this process use sizes of
  // their own: 1000, 1012 and 1020.
  ASSERT_EQ(mmi_pool(1000, 2, 0), 0);
  void *a = mmi_alloc(1000);
  void *b = mmi_alloc(997);  // same class
  ASSERT_TRUE(a && b);
  // With an increment of 0 the pool cannot grow, and the request does not fall back to the C heap.
  // The pool reports that it is full, then the manager that it has no memory.
  EXPECT_EQ(mmi_alloc(1000), nullptr);
  EXPECT_EQ(g_mmi_errors, std::vector<int>{MMI_ERR_NOMEM});
  EXPECT_EQ(g_pmm_errors, std::vector<int>{PMM_ERR_FULL});
  EXPECT_EQ(mmi_free(a, 1000), 0);
  EXPECT_EQ(mmi_alloc(998), a);  // the freed unit is the free-list head
  EXPECT_EQ(mmi_free(a, 1000), 0);
  // Any size that rounds to the same class may be given back: 997 to 1000 all mean class 1000.
  EXPECT_EQ(mmi_free(b, 999), 0);
}

TEST_F(MmiTest, LaterBlockIsFreedWhenEmptyFirstIsKept) {
  PMM_POOL *p = pmm_pool_new(16, 2, 2);
  ASSERT_NE(p, nullptr);
  void *u[3];
  // Two units fill the first block, so the third opens a second block of two.
  for (auto &x : u) x = pmm_get(p);
  auto blocks = [&] { return capture([&](FILE *f) { pmm_stats(p, f, 0); }); };
  EXPECT_EQ(blocks(), "Allocated     3 (in 2 blocks)\n");
  EXPECT_EQ(pmm_put(p, u[2]), 0);  // the only unit taken from the second block
  EXPECT_EQ(blocks(), "Allocated     2 (in 1 blocks)\n");
  EXPECT_EQ(pmm_put(p, u[0]), 0);
  EXPECT_EQ(pmm_put(p, u[1]), 0);
  EXPECT_EQ(blocks(), "Allocated     0 (in 1 blocks)\n");
  int outside;
  // An address that lies in none of the pool's blocks is refused.
  EXPECT_EQ(pmm_put(p, &outside), -1);
  pmm_pool_free(p);
}

TEST_F(MmiTest, VerboseStatistics) {
  PMM_POOL *p = pmm_pool_new(12, 3, 0);
  void *a = pmm_get(p);
  // Sizes are printed in words of 4 bytes: a 12-byte unit is 3 words, three units make 9, and the
  // one unit taken counts as 3 allocated.
  EXPECT_EQ(capture([&](FILE *f) { pmm_stats(p, f, 1); }),
            "alloc_size: 3\n"
            "oflow     : 0\n"
            "block     : del_empty  0\n"
            "            fixed_size 1\n"
            "            units      9\n"
            "            allocated  3\n"
            "            free       3\n"
            "Allocated     1 (in 1 blocks)\n");
  pmm_put(p, a);
  pmm_pool_free(p);
  // Without initial units no block is made up front, which is why the block line reads NULL.
  PMM_POOL *empty = pmm_pool_new(8, 0, 5);
  EXPECT_EQ(capture([&](FILE *f) { pmm_stats(empty, f, 1); }),
            "alloc_size: 2\noflow     : 5\nblock     : NULL\nAllocated     0 (in 0 blocks)\n");
  pmm_pool_free(empty);
  EXPECT_EQ(capture([](FILE *f) { pmm_stats(nullptr, f, 1); }), "PMM_NO_POOL\n");
}

TEST_F(MmiTest, UnitsOfOddWordClassesStayAligned) {
  // Units of 12 bytes set end to end would put the second one at offset 12, which is not a
  // multiple of 8. Twelve units from blocks of five also carry the check across three blocks.
  PMM_POOL *p = pmm_pool_new(12, 5, 5);
  std::vector<void *> units;
  for (int i = 0; i < 12; i++) {
    units.push_back(pmm_get(p));
    ASSERT_TRUE(aligned8(units.back()));
    // Every byte of the unit is overwritten. If units overlapped each other or the pool's own
    // data, the puts below could fail.
    std::memset(units.back(), 0xAB, 12);
  }
  for (void *u : units) EXPECT_EQ(pmm_put(p, u), 0);
  EXPECT_TRUE(g_pmm_errors.empty());
  pmm_pool_free(p);
}

TEST_F(MmiTest, FirstBlockOfTheChainWithAFreeUnitServes) {
  // Blocks hold two units each and a new block goes to the head of the chain: a and b lie in the
  // oldest, c and d in the second, e and f in the newest.
  PMM_POOL *p = pmm_pool_new(16, 2, 2);
  void *a = pmm_get(p);
  void *b = pmm_get(p);  // the first block is full
  void *c = pmm_get(p);
  void *d = pmm_get(p);  // a second block, now the head of the chain, is full
  void *e = pmm_get(p);  // a third block heads the chain
  ASSERT_EQ(pmm_put(p, a), 0);
  void *f = pmm_get(p);  // the head block still has a free unit
  EXPECT_NE(f, a);
  // By now the newest block is full as well, so the search goes past two full blocks to reach the
  // unit freed in the oldest.
  EXPECT_EQ(pmm_get(p), a);  // the walk passes the full second block
  EXPECT_EQ(pmm_put(p, c), 0);
  EXPECT_EQ(pmm_put(p, e), 0);
  // Both c and e are free here. Although c was given back first, the position of the block in the
  // chain decides, not the order of the puts.
  EXPECT_EQ(pmm_get(p), e);  // the newer block comes first
  EXPECT_EQ(pmm_get(p), c);
  for (void *u : {a, b, c, d, e, f}) EXPECT_EQ(pmm_put(p, u), 0);
  EXPECT_EQ(capture([&](FILE *s) { pmm_stats(p, s, 0); }), "Allocated     0 (in 1 blocks)\n");
  EXPECT_TRUE(g_pmm_errors.empty());
  pmm_pool_free(p);
}

TEST_F(MmiTest, UnitsOfEveryClassComeBackOnTheirGrid) {
  for (long size : {8L, 12L, 16L, 20L, 28L, 44L, 80L, 1012L}) {
    PMM_POOL *p = pmm_pool_new(size, 3, 2);
    std::vector<char *> units;
    // The first block gives 3 units and the other 17 need nine blocks of 2, so ten blocks exist
    // with one unit to spare.
    for (int i = 0; i < 20; i++) units.push_back(static_cast<char *>(pmm_get(p)));
    EXPECT_EQ(capture([&](FILE *s) { pmm_stats(p, s, 0); }), "Allocated    20 (in 10 blocks)\n")
        << size;
    for (char *u : units) {
      ASSERT_TRUE(u && aligned8(u)) << size;
      std::memset(u, 0x77, static_cast<size_t>(size));
    }
    // Four bytes into a unit is off the grid for every size in the list. This one refused put
    // accounts for the single error checked at the end of the round.
    EXPECT_EQ(pmm_put(p, units[7] + 4), -1) << size;
    for (size_t i = 0; i < units.size(); i += 2) EXPECT_EQ(pmm_put(p, units[i]), 0) << size;
    // Gives back the odd units from 19 down to 1. After 1 the unsigned index wraps to a huge
    // value, which fails the test i < size and ends the loop.
    for (size_t i = units.size() - 1; i < units.size(); i -= 2) EXPECT_EQ(pmm_put(p, units[i]), 0);
    EXPECT_EQ(capture([&](FILE *s) { pmm_stats(p, s, 0); }), "Allocated     0 (in 1 blocks)\n")
        << size;
    // The first block held units 0, 1 and 2. They came back in the order 0, 2, 1, so unit 1 heads
    // its free list.
    EXPECT_EQ(pmm_get(p), units[1]) << size;  // the last unit given back to the first block
    pmm_pool_free(p);
    EXPECT_EQ(g_pmm_errors, std::vector<int>{PMM_ERR_DAMAGED}) << size;
    g_pmm_errors.clear();
  }
}

TEST_F(MmiTest, PoolErrors) {
  EXPECT_EQ(pmm_get(nullptr), nullptr);
  PMM_POOL *p = pmm_pool_new(16, 2, 0);
  auto *a = static_cast<char *>(pmm_get(p));
  EXPECT_EQ(pmm_put(p, a + 4), -1);  // inside the block, off the unit grid
  EXPECT_EQ(pmm_put(p, a), 0);
  EXPECT_EQ(g_pmm_errors, (std::vector<int>{PMM_ERR_NOPOOL, PMM_ERR_DAMAGED}));
  pmm_pool_free(p);
}

TEST_F(MmiTest, ArgumentErrors) {
  int x;
  EXPECT_EQ(mmi_alloc(-1), nullptr);
  EXPECT_EQ(mmi_pool(-1, 1, 1), -1);
  EXPECT_EQ(mmi_free(nullptr, 8), -1);
  EXPECT_EQ(mmi_free(&x, 0), -1);
  EXPECT_EQ(mmi_free_sized(nullptr), -1);
  // The address is on the stack. The call must fail with an error and not pass it on to the C
  // heap.
  EXPECT_EQ(mmi_free(&x, 0x7000000), -1);  // a class above every allocated one
  // The first five calls report code 2 and only the last one reports 5, in the order of the calls.
  EXPECT_EQ(g_mmi_errors, (std::vector<int>{2, 2, 2, 2, 2, 5}));
}

TEST_F(MmiTest, SizedBlocksUseTheClassPlusOneWord) {
  // The pool has to be for 1012, not 1008: a request of 1005 rounds to 1008 and gets one more word
  // of 4 bytes.
  ASSERT_EQ(mmi_pool(1012, 2, 0), 0);
  PMM_POOL *pool = mmi_find_pool(1012)->pool;
  auto *p = static_cast<char *>(mmi_calloc_sized(1005));  // class 1008, stored 1012
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(aligned8(p));
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1004], 0);
  std::memset(p, 0x5A, 1005);
  // The allocated field counts words, not units, so one unit taken shows as unit_words.
  EXPECT_EQ(pool->first->allocated, static_cast<uint32_t>(pool->unit_words));
  // No size is passed, unlike with mmi_free; the block itself carries what is needed to find its
  // pool.
  EXPECT_EQ(mmi_free_sized(p), 0);
  EXPECT_EQ(pool->first->allocated, 0u);
  // Heap-served sized blocks of every small size hold their bytes.
  for (long n = 0; n < 40; n++) {
    // A size of 0 also has to give a real, aligned block that can be freed.
    auto *q = static_cast<char *>(mmi_alloc_sized(n));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(aligned8(q));
    std::memset(q, 1, static_cast<size_t>(n));
    EXPECT_EQ(mmi_free_sized(q), 0);
  }
}

TEST_F(MmiTest, AddressInsideAPoolBlockIsNeverGivenToTheHeap) {
  ASSERT_EQ(mmi_pool(1020, 2, 0), 0);
  auto *a = static_cast<char *>(mmi_alloc(1020));
  // The address lies in a pool block but does not start a unit. Handing it to the C free would
  // damage the heap, so it has to end in an error; the unit itself can still be freed afterwards.
  EXPECT_EQ(mmi_free(a + 8, 1020), -1);
  EXPECT_EQ(g_mmi_errors, std::vector<int>{MMI_ERR_NOTALLOC});
  EXPECT_EQ(mmi_free(a, 1020), 0);
}

// The following run in a child process on a fresh manager: each returns its exit status.

int init_stats_and_free_all() {
  // A forked child starts with the pools its parent already made, so the manager is reset first.
  // The checks are gathered in a flag because a failed expectation in the child would not reach
  // the parent; only the exit status does.
  mmi_test_reset();
  const MmiPoolSpec table[] = {{520, 2, 2}, {8, 4, 4}, {2052, 1, 0}};
  mmi_init(3, table);
  // Five bytes round up to class 8, which is why that line of the statistics shows one unit
  // allocated.
  void *a = mmi_alloc(5);
  // Bucket order; 8 and 2052 share bucket 8, where the newer record is the head.
  std::string s = capture([](FILE *f) { mmi_stats(f); });
  bool ok = s ==
            "MMI Size:  2052  Allocated     0 (in 1 blocks)\n"
            "MMI Size:     8  Allocated     1 (in 1 blocks)\n"
            "MMI Size:   520  Allocated     0 (in 1 blocks)\n";
  mmi_free(a, 8);
  // Drops the pool records too, not only the blocks: the lookups then find nothing and the
  // statistics print nothing.
  mmi_free_all();
  ok = ok && !mmi_find_pool(8) && !mmi_find_pool(520) &&
       capture([](FILE *f) { mmi_stats(f); }).empty();
  return ok ? 0 : 1;
}

int second_pool_call() {
  mmi_test_reset();
  bool ok = mmi_pool(1004, 1, 3) == 0;
  MMI_POOL *mp = mmi_find_pool(1004);
  ok = ok && mp;
  // 1003 and later 1001 round up to 1004, so both calls meet the existing pool. An increment of 2
  // leaves the 3 in place, while 7 raises it.
  mmi_pool(1003, 9, 2);
  ok = ok && mmi_find_pool(1004) == mp && mp->pool->increment == 3;
  mmi_pool(1001, 9, 7);
  ok = ok && mp->pool->increment == 7 && !mp->next;  // still one record in the bucket
  return ok ? 0 : 1;
}

int heap_block_through_later_pool() {
  mmi_test_reset();
  mmi_set_error(record_mmi);
  void *early = mmi_alloc(1016);  // no pool yet: from the C heap
  bool ok = early && mmi_pool(1016, 1, 0) == 0;
  void *pooled = mmi_alloc(1016);
  // Both blocks are freed with the same size, so the size cannot tell where they came from. The
  // address must decide: early goes back to the heap and pooled to its pool.
  ok = ok && pooled && mmi_free(early, 1016) == 0 && mmi_free(pooled, 1016) == 0;
  return ok && g_mmi_errors.empty() ? 0 : 1;
}

int leak_after_init() {
  mmi_test_reset();
  const MmiPoolSpec table[] = {{8, 4, 4}};
  mmi_init(1, table);
  mmi_leak();
  // With leak tracking on, class 8 would become 12. It is still 8, so the late call changed
  // nothing.
  return mmi_size_class(8) == 8 ? 0 : 1;
}

int leak_tracking(const std::string &file) {
  mmi_test_reset();
  mmi_set_error(record_mmi);
  // Has to come before the first pool is made; later it only prints a message and has no effect.
  mmi_leak();
  mmi_pool(8, 4, 4);
  // Tracking adds a word of 4 bytes to each block for its serial, so 8 becomes 12 inside. The
  // statistics still show the size that was asked for.
  bool ok = mmi_size_class(8) == 12 && capture([](FILE *f) { mmi_stats(f); }) ==
                                           "MMI Size:     8  Allocated     0 (in 1 blocks)\n";
  void *a = mmi_alloc(8);  // serial 0
  void *b = mmi_alloc(8);  // serial 1
  void *c = mmi_alloc(8);  // serial 2
  ok = ok && aligned8(a) && mmi_free(a, 8) == 0 && mmi_free(c, 8) == 0;
  ok = ok && mmi_free(c, 8) == -1;  // freed twice
  ok = ok && mmi_leak_write(file.c_str()) == 0;
  FILE *f = std::fopen(file.c_str(), "rb");
  uint32_t size = 0;
  unsigned char byte0 = 0xFF;
  ok = ok && f && std::fread(&size, 4, 1, f) == 1 && std::fread(&byte0, 1, 1, f) == 1;
  if (f) std::fclose(f);
  // The file starts with a 4-byte size, followed by one bit for each serial. Serials 0 and 2 were
  // freed and 1 is live, so the first byte has only bit 1 set: 0x02.
  ok = ok && size == 20000 && byte0 == 0x02;  // only serial 1 is still allocated
  // Reading the file back must leave the manager able to free a block that was allocated before.
  ok = ok && mmi_leak_read(file.c_str()) == 0 && mmi_free(b, 8) == 0;
  // Only the second free of c was an error; everything else in this function up to here must have
  // passed without a report.
  ok = ok && g_mmi_errors == std::vector<int>{MMI_ERR_NOTALLOC};
  // Unpooled and sized blocks carry their serial slot too and come back whole.
  auto *heap = static_cast<char *>(mmi_calloc(100));
  auto *sized = static_cast<char *>(mmi_calloc_sized(12));
  ok = ok && heap && sized && aligned8(heap) && aligned8(sized);
  // Guarded because ok also covers the null checks; without it a failed allocation would be
  // written to.
  if (ok) std::memset(sized, 1, 12);
  ok = ok && mmi_free(heap, 100) == 0 && mmi_free_sized(sized) == 0;
  mmi_leak_watch(0, 1);
  void *watched = mmi_alloc(100);  // watching all classes gives heap blocks serials too
  ok = ok && watched && mmi_free(watched, 100) == 0;
  return ok ? 0 : 1;
}

int leak_file_missing() {
  mmi_test_reset();
  mmi_leak();
  return mmi_leak_read("/nonexistent/dir/leak.bin") == -1 ? 0 : 1;
}

TEST_F(MmiTest, InitStatsAndFreeAll) {
  // _exit ends the child without running exit handlers or global destructors copied from the
  // parent. The empty pattern accepts whatever the child writes to standard error.
  EXPECT_EXIT(_exit(init_stats_and_free_all()), ::testing::ExitedWithCode(0), "");
}

TEST_F(MmiTest, SecondPoolCallKeepsOnePoolAndLargerIncrement) {
  EXPECT_EXIT(_exit(second_pool_call()), ::testing::ExitedWithCode(0), "");
}

TEST_F(MmiTest, HeapBlockFreedThroughALaterPoolGoesToTheHeap) {
  EXPECT_EXIT(_exit(heap_block_through_later_pool()), ::testing::ExitedWithCode(0), "");
}

TEST_F(MmiTest, LeakCallAfterInitOnlyPrints) {
  // The pattern is tied to the start and the end, so the message must be all that the child writes
  // to standard error.
  EXPECT_EXIT(
      _exit(leak_after_init()), ::testing::ExitedWithCode(0),
      "^\\*\\*\\* Call mmi_leak\\(\\) before mmi_pool\\(\\) or mmi_init\\(\\) \\*\\*\\*\n$");
}

TEST_F(MmiTest, LeakTrackingMarksLiveBlocks) {
  std::string file = ::testing::TempDir() + "mmi_leak_test.bin";
  EXPECT_EXIT(_exit(leak_tracking(file)), ::testing::ExitedWithCode(0), "");
  // The child wrote the file but leaves by _exit without deleting it, so the parent does so.
  std::remove(file.c_str());
}

TEST_F(MmiTest, LeakFileErrors) {
  EXPECT_EXIT(_exit(leak_file_missing()), ::testing::ExitedWithCode(0),
              "^\\*\\*\\*\\* Cannot open leak file \\*\\*\\*\\*\n$");
}

}  // namespace
