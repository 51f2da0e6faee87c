// Placement registries: groups and their pages, hide marks.
#include <gtest/gtest.h>

#include "loc_group.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// Covers the registry of placement groups and the marks that record which hide criteria are
// already taken. The group tests name a group through a small owner of a string buffer, which
// converts to the pointer the registry functions expect. The registry outlives a single call, so
// settings made by one call shape the answers of the next, and the fixture empties it after each
// test. The hide tests build match tables by hand and add them to a growing set of marks.
struct Name {
  StrBuf *text;
  explicit Name(const char *s) : text(strbuf_from_cstr(s)) {}
  ~Name() { strbuf_free(text); }
  operator const StrBuf *() const { return text; }
};

class Groups : public ::testing::Test {
 protected:
  // The group tests reuse the name "g"; without this, a page size set in one test would still hold
  // in the next.
  void TearDown() override { loc_group_registry_free(); }
};

TEST_F(Groups, NamesDifferingInCaseAreTwoGroups) {
  Name a("pool"), b("POOL");
  // Asking for an unknown group creates it, so the 3 written here must not show up in the group
  // that the other spelling gets.
  loc_group_get(a)->page_index = 3;
  EXPECT_NE(loc_group_get(a), loc_group_get(b));
  EXPECT_EQ(loc_group_get(b)->page_index, 0u);
  EXPECT_EQ(loc_group_find(nullptr), nullptr);
}

// The result is 1 when the size is new or equal to the stored one and 0 when it differs. A 0 does
// not mean that nothing changed: 0x80 returns 0 and still replaces 0x100.
TEST_F(Groups, PageSizeKeepsTheSmaller) {
  Name g("g");
  EXPECT_EQ(loc_group_set_page_size(g, 0x100), 1);
  EXPECT_EQ(loc_group_set_page_size(g, 0x100), 1);
  EXPECT_EQ(loc_group_set_page_size(g, 0x200), 0);
  EXPECT_EQ(loc_group_page_size(g), 0x100u);
  EXPECT_EQ(loc_group_set_page_size(g, 0x80), 0);
  EXPECT_EQ(loc_group_page_size(g), 0x80u);
}

TEST_F(Groups, AddressAndPageFixTheGroup) {
  Name g("g");
  loc_group_set_page_size(g, 0x100);
  // The address is rounded down to its page: 0x345 with pages of 0x100 gives page 3, hence 0x300.
  EXPECT_EQ(loc_group_set_address(g, 0x345), 1);
  EXPECT_EQ(loc_group_address(g), 0x300u);
  EXPECT_EQ(loc_group_is_fixed(g), 1);
  EXPECT_EQ(loc_group_set_page(g, 5), 1);  // a page given with an address wins
  EXPECT_EQ(loc_group_address(g), 0x500u);
}

// The results are 0 for a member that fits the current page, 1 when the group moved up to it and 2
// for a conflict.
TEST_F(Groups, MembersMoveAMovableGroupUpOnly) {
  Name g("g");
  loc_group_set_page_size(g, 0x100);
  EXPECT_EQ(loc_group_add_member(g, "a", nullptr, 0x10, 0), 0);
  EXPECT_EQ(loc_group_add_member(g, "b", nullptr, 0x210, 0), 1);  // the group moves
  EXPECT_EQ(loc_group_address(g), 0x200u);
  EXPECT_EQ(loc_group_add_member(g, "c", nullptr, 0x110, 0), 2);  // lower page
  // 0x220 lies in the current page 0x200 and pins the group there, so 0x320, which would otherwise
  // have moved it, conflicts.
  EXPECT_EQ(loc_group_add_member(g, "d", nullptr, 0x220, 1), 0);  // fixed member
  EXPECT_EQ(loc_group_add_member(g, "e", nullptr, 0x320, 0), 2);  // cannot follow
  EXPECT_EQ(loc_group_add_member(g, nullptr, nullptr, 0, 0), 2);
  // Members that conflicted are kept too, so a to e make five; the one without a name is not
  // stored. Taking the list hands its ownership to the caller and leaves the group with an empty
  // one.
  PtrVec *members = loc_group_take_members(g);
  EXPECT_EQ(ptrvec_count(members), 5);
  for (int i = 0; i < ptrvec_count(members); ++i)
    loc_group_member_free(static_cast<GroupMember *>(ptrvec_get(members, i)));
  ptrvec_free(members);
  EXPECT_EQ(ptrvec_count(loc_group_get(g)->members), 0);
}

TEST_F(Groups, PageSizeZeroNeverDivides) {
  Name g("g");
  // Without a page size an address cannot be turned into a page, so the call returns 0 and the
  // group stays movable at address 0.
  EXPECT_EQ(loc_group_set_address(g, 0x1234), 0);
  EXPECT_EQ(loc_group_is_fixed(g), 0);
  EXPECT_EQ(loc_group_add_member(g, "a", nullptr, 0x1234, 0), 0);
  EXPECT_EQ(loc_group_address(g), 0u);
}

// Hide matches: per directive the criteria that select a section.
PtrVec *matches(std::initializer_list<std::pair<int, uint32_t>> cells) {
  PtrVec *m = ptrvec_new(4);
  for (auto [directive, criterion] : cells) {
    // A directive's list is made when its first criterion arrives; until then its slot is expected
    // to read as null.
    auto *list = static_cast<PtrVec *>(ptrvec_get(m, directive));
    if (!list) {
      list = ptrvec_new(6);
      ptrvec_set(m, directive, list);
    }
    auto *cell = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t)));
    *cell = criterion;
    ptrvec_append(list, cell);
  }
  return m;
}

TEST(Hides, DifferentCriteriaOfOneDirectiveShare) {
  // Marks are one text per directive with a Y at the index of each criterion taken. Criterion 0
  // gives "Y", adding criterion 1 gives "YY", and a match conflicts when its own position already
  // holds a Y.
  PtrVec *by0 = matches({{0, 0}});
  PtrVec *by1 = matches({{0, 1}});
  PtrVec *marks = loc_hide_marks_add(nullptr, by0);
  ASSERT_NE(marks, nullptr);
  EXPECT_STREQ(strbuf_cstr(static_cast<StrBuf *>(ptrvec_get(marks, 0))), "Y");
  EXPECT_EQ(loc_hide_compatible(marks, by1), 1);
  EXPECT_EQ(loc_hide_compatible(marks, by0), 0);
  marks = loc_hide_marks_add(marks, by1);
  EXPECT_STREQ(strbuf_cstr(static_cast<StrBuf *>(ptrvec_get(marks, 0))), "YY");
  EXPECT_EQ(loc_hide_compatible(marks, by1), 0);
  // Criterion 2 lies past the end of "YY" and directive 1 has no marks yet; both count as free.
  PtrVec *two = matches({{0, 2}, {1, 0}});
  EXPECT_EQ(loc_hide_compatible(marks, two), 1);
  loc_hide_matches_free(by0);
  loc_hide_matches_free(by1);
  loc_hide_matches_free(two);
  for (int i = 0; i < ptrvec_count(marks); ++i)
    strbuf_free(static_cast<StrBuf *>(ptrvec_get(marks, i)));
  ptrvec_free(marks);
}

}  // namespace
