// What a read builds: records, their order, hooks, section rules, values of
// expressions, load modules and the lifetime of the model.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "eel_group.h"
#include "eel_hide.h"
#include "eel_init.h"
#include "eel_model.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"

namespace {

// Filled by collect during a read and emptied by read_text before the next one.
std::vector<std::string> messages;

// Verbose messages are left out so that the list holds just the remaining kinds.
int collect(unsigned kind, const char *, const char *text) {
  if (kind != EEL_VERBOSE) messages.push_back(text);
  return 0;
}

// Reads a description text after eel_reset; returns the read's result.
int read_text(const std::string &text) {
  // The hides have a release call of their own beside the reset, so both are made before a new
  // text is read.
  eel_reset();
  eel_free_hides();
  messages.clear();
  // One file per test: ctest runs the tests of this program side by side.
  std::string path = testing::TempDir() + "model_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".dsc";
  // The stream is a temporary and closes at the end of this statement, so the whole text is on
  // disk when the read begins.
  std::ofstream(path) << text;
  return eel_read_description(path.c_str(), collect, nullptr);
}

// A target with amodes a and b over space s, whose one clause is block b.
const std::string kTarget =
    "cpu { amode a { attr Y1; map src=0 size=0x100 dst=0 space=s; }\n"
    " amode b { attr Y2; map src=0 size=0x100 dst=0 space=s; }\n"
    " space s { mau 8; map src=0 size=0x100 dst=0 bus=bb label=b; }\n"
    " bus bb { mau 8; mem addr=0 chips=c; } chips c size=0x100 attr=w; }\n";

// The create hook hands out 1, 2, 3 and so on. A chip whose value is zero was therefore not given
// to the hook.
uintptr_t hook_counter = 0;
int destroyed = 0;
uintptr_t count_create() { return ++hook_counter; }
void count_destroy(uintptr_t) { ++destroyed; }

TEST(DescriptionModel, AmodesInNameOrderAndTwiceDefinedNamesKept) {
  // The list comes out in name order although b is written first. The two definitions of a are not
  // merged: they stay separate records in the order of the text, the first with mau 16 and the
  // second with the number 3 from attr Y3.
  ASSERT_EQ(read_text("cpu { amode b { mau 8; } amode a { mau 16; } amode a { attr Y3; } }"), 0);
  EelAmode *a = eel_model().amodes;
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "a");
  EXPECT_EQ(a->mau, 16);
  ASSERT_NE(a->next, nullptr);
  EXPECT_STREQ(a->next->name, "a");
  EXPECT_EQ(a->next->number, 3);
  ASSERT_NE(a->next->next, nullptr);
  EXPECT_STREQ(a->next->next->name, "b");
}

TEST(DescriptionModel, ChipsOfOneDefinitionEachGetTheirHook) {
  hook_counter = 0;
  destroyed = 0;
  // The hooks must be in place before the read, because the chip records are made during it.
  eel_set_chip_hooks(count_create, count_destroy);
  ASSERT_EQ(read_text("memory { chips a, b, c mau=16 size=0x8000 attr=W; }"), 0);
  uintptr_t seen = 0;
  int n = 0;
  for (EelChip *c = eel_model().chips; c; c = c->next, ++n) {
    EXPECT_EQ(c->mau, 16);
    EXPECT_EQ(c->size, 0x8000u);
    EXPECT_EQ(c->letters, EEL_CHIP_W);
    // Strictly rising values show that each chip had its own create call, made in list order,
    // although the three names share one definition.
    EXPECT_GT(c->user, seen);
    seen = c->user;
  }
  EXPECT_EQ(n, 3);
  eel_reset();
  // The reset removes the chips without calling the destroy hook, so whatever a hook created is
  // not released by it.
  EXPECT_EQ(destroyed, 0);
  eel_set_chip_hooks(nullptr, nullptr);
}

TEST(DescriptionModel, ExpressionValues) {
  struct Case {
    const char *expression;
    int64_t value;
  };
  // The operator && works on bits here: 1 && 2 is 0 and 3 && 1 is 1, whereas in an #if the first
  // would be true. Addition binds tighter than a shift, so 1 << 2 + 1 is 8. Shifts by 32 or by a
  // negative count and a division by zero give 0 and not an error.
  const Case cases[] = {
      {"1 + 2 * 3", 7}, {"1 << 2 + 1", 8}, {"6 & 3 == 3", 0}, {"- 1 * 2", -2},
      {"1 && 2", 0},    {"3 && 1", 1},     {"1 || 0", 1},     {"1 << 32", 0},
      {"8 >> -1", 0},   {"~0", -1},        {"!5", 0},         {"7 / 0", 0},
      {"3 <= 3", 1},    {"2 >= 3", 0},     {"-1 < 0", 1},     {"0x10 | 1 ^ 3", 0x12},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(read_text(std::string("software { layout { space s { block b { group g addr=") +
                        c.expression + "; } } } }"),
              0)
        << c.expression;
    // The address comes back as a node that the caller has to free, which the end of the loop does
    // for each case.
    EXPR_N *v = eel_group_address("g");
    ASSERT_NE(v, nullptr) << c.expression;
    // The number is read as unsigned, so the cast is needed for negative results such as -2.
    EXPECT_EQ(static_cast<int64_t>(i3e_num_get(v)), c.value) << c.expression;
    i3e_node_free(v);
  }
}

TEST(DescriptionModel, SectionRuleAttributes) {
  ASSERT_EQ(read_text(kTarget + "software { layout { space s { block b { cluster k {\n"
                                " amode a, b {\n"
                                "  section one attr=R3w;\n"
                                "  section two attr=-w align=4096;\n"
                                "  section three align=1 group=grp odd;\n"
                                "  section selection=xR attr=i;\n"
                                "  stack length=16;\n"
                                "  reserved label=r addr=4;\n"
                                "  reserved addr=8;\n"
                                " }\n"
                                " attr Rx;\n"
                                "} } } } }"),
            0);
  EelSectionRule *r = eel_model().rules;
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "one");
  // The letters w and R set the two lowest bits of required. With no minus sign in the attribute,
  // allowed keeps its 16 bits set.
  EXPECT_EQ(r->required, 0x0003);
  EXPECT_EQ(r->allowed, 0xFFFF);
  EXPECT_EQ(r->align, 3);
  EXPECT_STREQ(r->cluster_name, "k");
  EXPECT_STREQ(r->space_name, "s");
  r = r->next;
  EXPECT_EQ(r->required, 0);
  // The minus sign requires nothing and forbids instead: it clears the bit of w, the lowest one,
  // in allowed.
  EXPECT_EQ(r->allowed, 0xFFFE);
  // The alignment is stored as a power of two: 4096 is 2^12 and gives 12, and align=1 in the next
  // rule gives 0. The digit in R3w above sets the exponent 3 directly.
  EXPECT_EQ(r->align, 12);
  r = r->next;
  EXPECT_EQ(r->align, 0);
  EXPECT_EQ(r->odd, 1u);
  ASSERT_NE(r->group, nullptr);
  r = r->next;
  // The letters after selection describe which sections the rule picks and go into kind, while
  // those after attr go into required.
  EXPECT_EQ(r->kind, EEL_ATTR_X | EEL_ATTR_R);
  EXPECT_EQ(r->required, EEL_ATTR_I);
  r = r->next;
  EXPECT_EQ(r->kind, 0x1081);
  EXPECT_EQ(r->flags, 0u);
  r = r->next;
  EXPECT_STREQ(r->name, "r");
  EXPECT_EQ(r->flags, uint32_t{EEL_RULE_NO_LENGTH});
  // Completion puts a fixed entry behind every rule with an address.
  r = r->next;
  EXPECT_EQ(r->flags, uint32_t{EEL_RULE_NOT_SECTION | EEL_RULE_FIXED});
  r = r->next;
  EXPECT_EQ(r->flags, uint32_t{EEL_RULE_NO_LENGTH | EEL_RULE_NOT_SECTION | EEL_RULE_RESERVED_AT});
  r = r->next;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->flags, uint32_t{EEL_RULE_NOT_SECTION | EEL_RULE_FIXED});
  // Seven entries in the text give nine records, as each of the two with an address is followed by
  // a fixed one.
  EXPECT_EQ(r->next, nullptr);
  EelCluster *k = eel_model().layout;
  ASSERT_NE(k, nullptr);
  EXPECT_STREQ(k->name, "k");
  // This attr stands outside the amode braces, so it belongs to the cluster and not to one of the
  // section rules.
  EXPECT_EQ(k->attributes, EEL_ATTR_R | EEL_ATTR_X);
  // The cluster k comes first both in its space and in its block, so it carries the two flags
  // together.
  EXPECT_EQ(k->start_flags, EEL_START_SPACE | EEL_START_BLOCK);
}

TEST(DescriptionModel, LoadModulesAndStartLabelsSpelledLikeKeywords) {
  // The word layout is a keyword elsewhere in the same text, but after start= it must be taken as
  // a label. The first module has no name, which is stored as null.
  ASSERT_EQ(read_text("software { load_mod start=layout process=3; load_mod m process=1, 2; }"), 0);
  EelLoadModule *m = eel_model().load_modules;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, nullptr);
  EXPECT_STREQ(m->start, "layout");
  ASSERT_EQ(m->process_count, 1u);
  EXPECT_EQ(m->processes[0], 3u);
  m = m->next;
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->name, "m");
  ASSERT_EQ(m->process_count, 2u);
  EXPECT_EQ(m->processes[1], 2u);
}

TEST(DescriptionModel, HideScopes) {
  ASSERT_EQ(read_text(kTarget + "software { layout { space s { block b {\n"
                                " cluster k { amode a { hide section=x; } hide amode=a; }\n"
                                " hide selection=x;\n"
                                "} } } }"),
            0);
  ASSERT_EQ(eel_hide_count(), 3u);
  // The level follows from the braces around the hide and not from what it names: the second one
  // names an amode but stands directly in the cluster, so its level is the cluster.
  EXPECT_EQ(eel_hide_at(0)->level, uint32_t{EEL_HIDE_AMODE_GROUP});
  EXPECT_EQ(eel_hide_at(1)->level, uint32_t{EEL_HIDE_CLUSTER});
  EXPECT_EQ(eel_hide_at(2)->level, uint32_t{EEL_HIDE_BLOCK});
  // Starts at a value other than the expected 0, so the check below shows that the call wrote it.
  uint32_t index = 9;
  // The hide selects on x alone, so a section with further attributes such as R still matches.
  EXPECT_EQ(eel_hide_match(eel_hide_at(2), &index, nullptr, EEL_ATTR_X | EEL_ATTR_R, nullptr), 1);
  EXPECT_EQ(index, 0u);
  eel_free_hides();
  EXPECT_EQ(eel_hide_count(), 0u);
}

TEST(DescriptionModel, ResetStartsAfresh) {
  // The word foo is not valid inside cpu, so the read reports one error through its result.
  EXPECT_EQ(read_text("cpu { foo }"), 1);
  // Without a reset the error count stays.
  std::string path = testing::TempDir() + "model_reset_clean.dsc";
  std::ofstream(path) << "cpu { amode a { mau 8; } }";
  // This text has no error of its own: the 1 is the count carried over from the read before.
  EXPECT_EQ(eel_read_description(path.c_str(), collect, nullptr), 1);
  eel_reset();
  EXPECT_EQ(eel_model().amodes, nullptr);
  // The reset must give back the records as well as clear the list heads, or repeated reads would
  // pile up memory.
  EXPECT_EQ(eel_model_live_records(), 0u);
  EXPECT_EQ(eel_read_description(path.c_str(), collect, nullptr), 0);
}

TEST(DescriptionModel, LongNamesInTheArena) {
  std::string name(1000, 'n');
  ASSERT_EQ(read_text("cpu { amode " + name + " { mau 8; } amode b { mau 8; } }"), 0);
  ASSERT_NE(eel_model().amodes, nullptr);
  EXPECT_EQ(std::string(eel_model().amodes->name), "b");
  // The name of 1000 characters is cut to 79. It stands second because b sorts before it, whatever
  // its length.
  EXPECT_EQ(std::string(eel_model().amodes->next->name).size(), 79u);
  // Asks for one large block while the arena already holds the names and records of the read. It
  // is not freed separately here; the reset follows directly.
  void *big = eel_arena_alloc(5000);
  EXPECT_NE(big, nullptr);
  eel_reset();
}

}  // namespace
