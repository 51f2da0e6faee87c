// Variable records, the variable store and the name hash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"

namespace {

// A tool's enlarged record.
struct ToolRecord {
  // Must stay first: the library hands out MUFOM pointers and the hooks cast them to ToolRecord.
  // The cast holds only for records made while i3e_init is set to sizeof(ToolRecord).
  MUFOM base;
  int tag;
  char spare[60];
};

int g_oom_calls = 0;
// The argument is the pointer given to i3e_init, here the address of g_oom_calls.
void count_oom(void *arg) { ++*static_cast<int *>(arg); }

std::vector<std::string> g_hooks;
void on_new(MUFOM *rec) {
  reinterpret_cast<ToolRecord *>(rec)->tag = 7;
  g_hooks.push_back("new");
}
void on_free(MUFOM *) { g_hooks.push_back("free"); }
// Tag 9 against the 7 from on_new shows which of the two functions set up a record.
void init_fn(MUFOM *rec) {
  reinterpret_cast<ToolRecord *>(rec)->tag = 9;
  g_hooks.push_back("init");
}

// The store is emptied before the larger record size is set, so that no record of the plain size
// is later treated as a ToolRecord. TearDown goes the other way round: it removes the hooks first,
// so that clearing the store does not call on_free.
struct VarTest : ::testing::Test {
  void SetUp() override {
    i3e_var_reset();
    i3e_set_case_insensitive(0);
    g_oom_calls = 0;
    g_hooks.clear();
    i3e_init(sizeof(ToolRecord), count_oom, &g_oom_calls, on_new, on_free);
  }
  void TearDown() override {
    i3e_init(sizeof(MUFOM), nullptr, nullptr, nullptr, nullptr);
    i3e_var_reset();
    i3e_set_case_insensitive(0);
  }
};

TEST_F(VarTest, CountersStartAt32PerLetter) {
  MUFOM *a = i3e_n_by_name("a", nullptr);
  MUFOM *b = i3e_n_by_name("b", nullptr);
  MUFOM *c = i3e_x_by_name("c", nullptr);
  MUFOM *d = i3e_i_by_name("d", nullptr);
  EXPECT_EQ(a->kind, I3E_KIND_N);
  EXPECT_EQ(a->index, 32u);
  EXPECT_EQ(b->index, 33u);
  EXPECT_EQ(c->kind, I3E_KIND_X);
  EXPECT_EQ(c->index, 32u);
  EXPECT_EQ(d->kind, I3E_KIND_I);
  EXPECT_EQ(d->index, 32u);
  EXPECT_EQ(i3e_var_find('N', 33), b);
  // Asking for the next index uses it up even though no record is filed there, so the following
  // name gets 35.
  EXPECT_EQ(i3e_next_n_index(), 34u);
  EXPECT_EQ(i3e_n_by_name("e", nullptr)->index, 35u);
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"new", "new", "new", "new", "new"}));
  EXPECT_EQ(reinterpret_cast<ToolRecord *>(a)->tag, 7);
  // An init function replaces the hook.
  MUFOM *f = i3e_x_by_name("f", init_fn);
  EXPECT_EQ(reinterpret_cast<ToolRecord *>(f)->tag, 9);
}

TEST_F(VarTest, ByNameRefilesBetweenLetters) {
  MUFOM *p = i3e_i_by_name("pub", nullptr);
  EXPECT_EQ(i3e_n_by_name("pub", nullptr), p);  // an I record stays I
  EXPECT_EQ(p->kind, I3E_KIND_I);
  EXPECT_EQ(i3e_x_by_name("pub", nullptr), p);  // filed under any letter: as it is
  EXPECT_EQ(p->kind, I3E_KIND_I);

  MUFOM *loc = i3e_n_by_name("loc", nullptr);
  ASSERT_EQ(loc->index, 32u);
  EXPECT_EQ(i3e_i_by_name("loc", nullptr), loc);
  EXPECT_EQ(loc->kind, I3E_KIND_I);
  EXPECT_EQ(loc->index, 33u);
  EXPECT_EQ(i3e_var_find('N', 32), nullptr);
  EXPECT_EQ(i3e_var_find('I', 33), loc);

  MUFOM *ext = i3e_x_by_name("ext", nullptr);
  EXPECT_EQ(i3e_n_by_name("ext", nullptr), ext);
  EXPECT_EQ(ext->kind, I3E_KIND_N);
  EXPECT_EQ(i3e_var_find('X', 32), nullptr);

  // The record is already an N, so nothing is done and -1 comes back. Going back to X gives 33,
  // because the index 32 it left is not handed out again.
  EXPECT_EQ(i3e_make_n(ext), -1);
  EXPECT_EQ(i3e_make_x(ext), 33);
  EXPECT_EQ(ext->kind, I3E_KIND_X);
}

TEST_F(VarTest, VarGetMakesOnceAndFreesAProvisionalRecord) {
  int created = -1;
  MUFOM *r = i3e_var_get('R', 3, nullptr, &created);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(r->kind, I3E_KIND_R);
  EXPECT_EQ(r->refs, 1);
  EXPECT_EQ(i3e_var_get('R', 3, init_fn, &created), r);
  EXPECT_EQ(created, 0);
  // The second call prepares a record before it sees that the slot is taken, and gives it back
  // through the free hook. "init" is missing because the function is not run for a record that was
  // already there.
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"new", "free"}));
  // 'r' is 0x72 and 0xD2 is the letter's byte in a file; both have the same low five bits as 'R',
  // 18.
  EXPECT_EQ(i3e_var_find('r', 3), r);  // the letter's low 5 bits count
  EXPECT_EQ(i3e_var_find(0xD2, 3), r);
}

// Storing returns 0 when filed, 1 when the slot is taken and -1 beyond the last index, 0x7FFFF.
// The -1 case also runs the out-of-memory callback, and a record that was refused keeps kind 0.
TEST_F(VarTest, StoreLimits) {
  MUFOM *a = i3e_mufom_new();
  EXPECT_EQ(i3e_var_slot_store('L', 0x7FFFF, a), 0);
  EXPECT_EQ(i3e_var_find('L', 0x7FFFF), a);
  EXPECT_EQ(g_oom_calls, 0);
  MUFOM *b = i3e_mufom_new();
  EXPECT_EQ(i3e_var_slot_store('L', 0x80000, b), -1);
  EXPECT_EQ(g_oom_calls, 1);
  EXPECT_EQ(b->kind, 0);
  EXPECT_EQ(i3e_var_slot_store('L', 0x7FFFF, b), 1);  // taken: nothing changes
  EXPECT_EQ(b->kind, 0);
  EXPECT_EQ(i3e_var_find('L', 0x80000), nullptr);
  EXPECT_EQ(i3e_var_find('Q', 5), nullptr);
  EXPECT_EQ(i3e_mufom_release(b), 0);
  // The result is 1 although the slot is empty afterwards, so it does not mean that the record is
  // still filed.
  EXPECT_EQ(i3e_mufom_release(a), 1);
  EXPECT_EQ(i3e_var_find('L', 0x7FFFF), nullptr);
}

// Each of these calls runs in a child process, so a and b are unharmed in the test itself. The
// patterns are regular expressions, hence the escaped star and brackets, and they depend on the
// exact message text, including its file label.
TEST_F(VarTest, SlotBookkeepingIsChecked) {
  MUFOM *a = i3e_var_get('S', 1, nullptr, nullptr);
  MUFOM *b = i3e_mufom_alloc();
  EXPECT_DEATH(i3e_var_slot_clear('S', 1, b), "\\*tmp_pp == mp, file i3e_low");
  EXPECT_DEATH(i3e_var_slot_clear('S', 5000, a), "MUFOM_PP");
  EXPECT_DEATH(i3e_assign(nullptr, a), "mf_assign != NULL, file i3e_all1");
  EXPECT_DEATH(i3e_init(8, nullptr, nullptr, nullptr, nullptr), "sizeof\\(MUFOM\\)");
  i3e_mufom_free(b);
}

// One reference comes from creation and one from each push, which makes 3. Releases bring it to 2,
// 1 and 0, and at 0 the record leaves both the name hash and its slot.
TEST_F(VarTest, ReleaseCountsReferences) {
  MUFOM *x = i3e_x_by_name("held", nullptr);
  i3e_push_mufom(x);
  i3e_push_mufom(x);
  EXPR_N *e1 = i3e_pop();
  EXPR_N *e2 = i3e_pop();
  EXPECT_EQ(x->refs, 3);
  EXPECT_EQ(i3e_mufom_release(x), 2);  // the tool's own reference
  i3e_expr_free(e1);
  EXPECT_EQ(i3e_name_lookup("held"), x);
  i3e_expr_free(e2);  // the last reference releases it
  EXPECT_EQ(i3e_name_lookup("held"), nullptr);
  EXPECT_EQ(i3e_var_find('X', 32), nullptr);
}

// This record has a name but no letter, so clearing a slot is not enough: if it stayed in the
// hash, a lookup would reach memory that is already used for another record.
TEST_F(VarTest, ReleasedUnfiledRecordLeavesTheNameHash) {
  MUFOM *a = i3e_name_get("ghost");
  EXPECT_EQ(a->kind, 0);
  EXPECT_EQ(i3e_name_lookup("ghost"), a);
  EXPECT_EQ(i3e_mufom_release(a), 0);
  EXPECT_EQ(i3e_name_lookup("ghost"), nullptr);
  MUFOM *reused = i3e_mufom_alloc();  // the recycled memory
  EXPECT_EQ(reused->name, nullptr);
  EXPECT_EQ(i3e_name_lookup("ghost"), nullptr);
  MUFOM *fresh = i3e_name_get("ghost");
  EXPECT_STREQ(fresh->name, "ghost");
  i3e_mufom_release(reused);
  i3e_mufom_release(fresh);
}

TEST_F(VarTest, NamesHashAndCase) {
  // h = h * 4 + c over signed characters, modulo 1367.
  EXPECT_EQ(i3e_name_hash("AB"), (65u * 4 + 66) % 1367);
  // The byte 0xE9 counts as -23 and is turned into an unsigned 32-bit value before the remainder
  // is taken, which gives 909.
  EXPECT_EQ(i3e_name_hash("\xE9"), uint32_t(-23) % 1367);
  MUFOM *a = i3e_name_get("abc");
  EXPECT_EQ(i3e_name_lookup("ABC"), nullptr);
  MUFOM *b = i3e_name_get("ABC");
  EXPECT_NE(a, b);
  i3e_mufom_release(a);
  i3e_mufom_release(b);

  // Switched after "abc" and "ABC" are released, since the two would now be the same name.
  i3e_set_case_insensitive(1);
  MUFOM *c = i3e_name_get("abc");
  EXPECT_EQ(i3e_name_get("ABC"), c);
  EXPECT_EQ(i3e_name_lookup("aBc"), c);
  EXPECT_EQ(i3e_name_hash("abc"), i3e_name_hash("ABC"));

  // Renaming has to move the record to the chain of its new name, or the old name would still find
  // it.
  i3e_name_set(c, "other");
  EXPECT_EQ(i3e_name_lookup("abc"), nullptr);
  EXPECT_EQ(i3e_name_lookup("OTHER"), c);
  // Unlinking takes the record out of the hash but does not release it, so the test still has to
  // do that.
  EXPECT_EQ(i3e_name_unlink("other"), c);
  EXPECT_EQ(c->link, nullptr);
  EXPECT_EQ(i3e_name_lookup("other"), nullptr);
  EXPECT_EQ(i3e_name_unlink("other"), nullptr);
  i3e_mufom_release(c);
}

TEST_F(VarTest, ManyNamesAndTheNewestOfTwoEqualNames) {
  std::vector<MUFOM *> recs;
  for (int i = 0; i < 5000; ++i)
    recs.push_back(i3e_name_get(("L" + std::to_string(i) + "_a").c_str()));
  for (int i = 0; i < 5000; ++i)
    ASSERT_EQ(i3e_name_lookup(("L" + std::to_string(i) + "_a").c_str()), recs[i]);
  EXPECT_EQ(i3e_name_lookup("L5000_a"), nullptr);
  // A second record of an existing name comes first until it leaves.
  MUFOM *twin = i3e_name_get("twin");
  i3e_name_set(recs[7], "twin");
  EXPECT_EQ(i3e_name_lookup("twin"), recs[7]);
  // Unlinking by name removes just the first match, which uncovers the older record.
  EXPECT_EQ(i3e_name_unlink("twin"), recs[7]);
  EXPECT_EQ(i3e_name_lookup("twin"), twin);
  i3e_mufom_release(recs[7]);
  // The freed entry is replaced by twin, so the loop below releases every record once.
  recs[7] = twin;
  for (MUFOM *r : recs) i3e_mufom_release(r);
  EXPECT_EQ(i3e_name_lookup("L42_a"), nullptr);
}

// Unlike i3e_x_by_name, this function files a record as X only when it has just made it, and
// created tells the caller which case it was.
TEST_F(VarTest, FindOrMakeFilesOnlyANewName) {
  int created = -1;
  MUFOM *fresh = i3e_x_find_or_make("fresh", init_fn, &created);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(fresh->kind, I3E_KIND_X);
  EXPECT_EQ(reinterpret_cast<ToolRecord *>(fresh)->tag, 9);
  EXPECT_EQ(i3e_name_lookup("fresh"), fresh);
  EXPECT_EQ(i3e_x_find_or_make("fresh", init_fn, &created), fresh);
  EXPECT_EQ(created, 0);
  // A record found is given as it is: an unfiled one stays unfiled, with no hook run.
  MUFOM *loose = i3e_name_get("loose");
  g_hooks.clear();
  EXPECT_EQ(i3e_x_find_or_make("loose", init_fn, &created), loose);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(loose->kind, 0);
  EXPECT_TRUE(g_hooks.empty());
  // Without an init function the creation hook runs.
  MUFOM *hooked = i3e_x_find_or_make("hooked", nullptr, &created);
  EXPECT_EQ(g_hooks, std::vector<std::string>{"new"});
  EXPECT_EQ(reinterpret_cast<ToolRecord *>(hooked)->tag, 7);
  // This one was never filed under a letter, so the test gives it up itself.
  i3e_mufom_release(loose);
}

// When the hash grows, its records are spread over new chains, and equal names must keep the
// newest first. "TWIN" and "twin" are equal here because case is ignored. The X indexes run from
// 32 to 140031, well below the store limit.
TEST_F(VarTest, EqualNamesKeepTheirOrderWhileTheHashGrows) {
  i3e_set_case_insensitive(1);
  MUFOM *older = i3e_name_get("twin");
  MUFOM *newer = i3e_name_get("other");
  i3e_name_set(newer, "TWIN");
  std::vector<MUFOM *> recs;
  for (int i = 0; i < 140000; ++i) {  // more names than the hash has chains at first
    int created = 0;
    recs.push_back(i3e_x_find_or_make(("n" + std::to_string(i)).c_str(), nullptr, &created));
    ASSERT_EQ(created, 1);
  }
  for (int i = 0; i < 140000; ++i)
    ASSERT_EQ(i3e_name_lookup(("N" + std::to_string(i)).c_str()), recs[size_t(i)]);
  EXPECT_EQ(i3e_name_lookup("Twin"), newer);
  EXPECT_EQ(i3e_name_unlink("twin"), newer);
  EXPECT_EQ(i3e_name_lookup("tWIN"), older);
  i3e_mufom_release(newer);
  i3e_mufom_release(older);
  EXPECT_EQ(i3e_name_lookup("twin"), nullptr);
}

TEST_F(VarTest, MoveAndFreeLetter) {
  MUFOM *a = i3e_var_get('W', 1, nullptr, nullptr);
  // A record that already has the letter is left where it is, and the new index is ignored.
  EXPECT_EQ(i3e_var_move('W', 2, a), 0);  // already a W variable
  EXPECT_EQ(i3e_var_move('P', 2, a), 1);
  EXPECT_EQ(i3e_var_find('W', 1), nullptr);
  EXPECT_EQ(i3e_var_find('P', 2), a);
  MUFOM *b = i3e_var_get('N', 2, nullptr, nullptr);
  // The old slot is given up even though the move fails, so b ends up in no slot and the test must
  // release it.
  EXPECT_EQ(i3e_var_move('P', 2, b), 0);  // slot taken: left unfiled
  EXPECT_EQ(b->kind, 0);
  EXPECT_EQ(i3e_var_find('N', 2), nullptr);
  i3e_mufom_release(b);

  // The remainder keeps the index within the store, far away from slot 2, so freeing the letter
  // has to cover distant slots too.
  i3e_var_get('P', 700000 % I3E_STORE_LIMIT, nullptr, nullptr);
  i3e_name_set(a, "named");
  g_hooks.clear();
  // A lambda passed as a plain function pointer cannot capture, so the counter is static. It is
  // set to 0 separately because a static is initialised once per process, not once per run of the
  // test.
  static int visited;
  visited = 0;
  i3e_var_free_letter('P', [](MUFOM *) { ++visited; });
  EXPECT_EQ(visited, 2);
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"free", "free"}));
  EXPECT_EQ(i3e_var_find('P', 2), nullptr);
  // Freeing a letter also has to take its named records out of the name hash.
  EXPECT_EQ(i3e_name_lookup("named"), nullptr);
}

}  // namespace
