// Keyword tables: lookup by name without regard to case, lookup by token,
// shadowing, removal, renaming and the E0R88 rows.
#include "asm_keyword.h"

#include <gtest/gtest.h>

#include "e0r88_keyword.h"

namespace {

// Gives each test fresh tables that hold just the directive rows. A test that needs the target's
// rows registers them itself, so the row counts and shadowing seen in one test cannot leak into
// another.
class KeywordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The argument 0 asks for tables that ignore case; the tests of exact tables pass 1.
    kt = kw_tables_create(0);
    ASSERT_NE(kt, nullptr);
    kw_register(kt, kw_directive_table);
  }
  void TearDown() override { kw_tables_destroy(kt); }
  // Starts as null because TearDown also runs when the assertion in SetUp fails, and
  // kw_tables_destroy takes null.
  KeywordTables *kt = nullptr;
};

TEST_F(KeywordTest, NamesMatchWithoutRegardToCase) {
  for (const char *name : {"endif", "ENDIF", "EndIf", "eNdIf"}) {
    const KeywordEntry *row = kw_find(kt, name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->token, 354);
  }
  EXPECT_EQ(kw_find(kt, "@abs")->code, 382);
  EXPECT_EQ(kw_find(kt, "$list")->token, 323);
  // One character too many and one too few: a lookup that compared only up to the shorter length
  // would accept either.
  EXPECT_EQ(kw_find(kt, "ENDIFX"), nullptr);
  EXPECT_EQ(kw_find(kt, "ENDI"), nullptr);
}

TEST_F(KeywordTest, NamesInTheirLineAreFoundByLength) {
  // The names are cut out of the line by length alone, with no zero byte behind them: 5 characters
  // from offset 0 give ENDIF, 2 from offset 7 give DB. With 6 characters the same start reads
  // ENDIFX, which is no keyword, and a length of 0 finds nothing.
  const char line[] = "ENDIFX DB,";
  EXPECT_EQ(kw_find_name(kt, std::string_view(line, 5))->token, 354);
  EXPECT_EQ(kw_find_name(kt, std::string_view(line + 7, 2))->token, 311);
  EXPECT_EQ(kw_find_name(kt, std::string_view(line, 6)), nullptr);
  EXPECT_EQ(kw_find_name(kt, std::string_view(line, 0)), nullptr);
}

TEST_F(KeywordTest, TableHas91RowsAndEveryRowIsFound) {
  int n = 0;
  // The table ends at the row with a null name. Comparing token and code also proves that no row
  // is hidden behind a later one of the same name with other values.
  for (const KeywordEntry *r = kw_directive_table; r->name; ++r, ++n) {
    const KeywordEntry *found = kw_find(kt, r->name);
    ASSERT_NE(found, nullptr) << r->name;
    EXPECT_EQ(found->token, r->token);
    EXPECT_EQ(found->code, r->code);
  }
  EXPECT_EQ(n, 91);
}

TEST_F(KeywordTest, NameOfTokenForMessages) {
  EXPECT_STREQ(kw_name(kt, 311, 0, 0, "x"), "ASCII");  // registered after DB
  EXPECT_STREQ(kw_name(kt, 340, 0, 0, "x"), "UNDEF");
  EXPECT_STREQ(kw_name(kt, 300, 0, 0, "x"), "SECT");
  EXPECT_STREQ(kw_name(kt, 302, 0, 0, "x"), "END");
  // No row has token 999, so the caller's own text comes back. The same happens below for an
  // unknown code and for null tables.
  EXPECT_STREQ(kw_name(kt, 999, 0, 0, "dflt"), "dflt");
  // With the third argument set, the code takes part in the choice: token 257 alone does not
  // settle the name, code 420 picks @DEF.
  EXPECT_STREQ(kw_name(kt, 257, 1, 420, "x"), "@DEF");
  EXPECT_STREQ(kw_name(kt, 257, 1, 999, "none"), "none");
  EXPECT_STREQ(kw_name(nullptr, 302, 0, 0, "null"), "null");
}

TEST_F(KeywordTest, TargetRowsFoundByKindAndCode) {
  kw_register(kt, e0r88_keywords);
  // The two calls differ only in the last argument, so matching the token alone is not enough.
  EXPECT_NE(kw_find_code(kt, 362, 4, 0), nullptr);
  EXPECT_EQ(kw_find_code(kt, 362, 4, 1), nullptr);
  // The target's rows join the directive rows under the same lookup; mixed case works for them
  // too.
  EXPECT_EQ(kw_find(kt, "HL")->token, 362);
  EXPECT_EQ(kw_find(kt, "@CPAG")->code, 427);
  EXPECT_EQ(kw_find(kt, "@Pilg")->code, 422);
  int n = 0;
  for (const KeywordEntry *r = e0r88_keywords; r->name; ++r) ++n;
  // Pins the size of the target's table: a row added there needs this number changed as well.
  EXPECT_EQ(n, 44);
}

TEST_F(KeywordTest, RenameMovesTheNameAndKeepsTheToken) {
  kw_rename(kt, "SECT", "SECTION");
  EXPECT_EQ(kw_find(kt, "SECT"), nullptr);
  ASSERT_NE(kw_find(kt, "section"), nullptr);
  EXPECT_EQ(kw_find(kt, "SECTION")->token, 300);
  EXPECT_STREQ(kw_name(kt, 300, 0, 0, "x"), "SECTION");
  // Old and new names alternate up to the null pointer. The second pair names a keyword that does
  // not exist and must do no harm.
  const char *const pairs[] = {"END", "FINISH", "NOSUCH", "X", nullptr};
  kw_rename_list(kt, pairs);
  EXPECT_EQ(kw_find(kt, "FINISH")->token, 302);
}

TEST_F(KeywordTest, NewerRowShadowsAndRemovalRestores) {
  // Written in lower case on purpose: in tables that ignore case it still shadows the directive
  // MSG, token 291.
  const KeywordEntry mine = {"msg", 361, KW_DECLARED, 7, nullptr};
  kw_add(kt, &mine);
  EXPECT_EQ(kw_find(kt, "MSG")->token, 361);
  kw_remove(kt, "MSG");
  EXPECT_EQ(kw_find(kt, "MSG")->token, 291);
  // With the newer row gone, this second removal reaches the directive row itself. Both ways of
  // looking up must then miss it, by name and by token.
  const char *const names[] = {"MSG", "NOSUCH", nullptr};
  kw_remove_list(kt, names);
  EXPECT_EQ(kw_find(kt, "MSG"), nullptr);
  EXPECT_EQ(kw_find_code(kt, 291, 0, 0), nullptr);
  kw_remove(kt, "MSG");  // absent: nothing happens
}

// Two rows answer to MSG here, 291 below and 361 on top. A rename must move the top one alone and
// leave the other reachable; renaming back onto a name still in use must put the row above the
// older one again.
TEST_F(KeywordTest, RenamedShadowUncoversTheOlderRow) {
  const KeywordEntry mine = {"msg", 361, KW_DECLARED, 7, nullptr};
  kw_add(kt, &mine);
  kw_rename(kt, "MSG", "NOTE");  // renames the newest row only
  EXPECT_EQ(kw_find(kt, "MSG")->token, 291);
  EXPECT_EQ(kw_find(kt, "note")->token, 361);
  kw_rename(kt, "NOTE", "MSG");  // renamed back: it shadows again
  EXPECT_EQ(kw_find(kt, "Msg")->token, 361);
}

TEST_F(KeywordTest, OneCharacterNamesFollowEveryChange) {
  // Operators and punctuation are looked up as one-character names: the answers must
  // follow additions, removals and renames like any other name.
  EXPECT_EQ(kw_find_name(kt, ","), nullptr);
  const KeywordEntry hash = {"#", 361, KW_DECLARED, 1, nullptr};
  const KeywordEntry letter = {"q", 362, KW_REGISTER, 2, nullptr};
  kw_add(kt, &hash);
  kw_add(kt, &letter);
  EXPECT_EQ(kw_find_name(kt, "#")->code, 1);
  EXPECT_EQ(kw_find_name(kt, "Q")->code, 2);  // without regard to case
  EXPECT_EQ(kw_find_name(kt, ","), nullptr);
  // Both ends of the rename are one character long, so the old answer must vanish and the new one
  // appear, although the comma was looked up without success just before.
  kw_rename(kt, "#", ",");
  EXPECT_EQ(kw_find_name(kt, "#"), nullptr);
  EXPECT_EQ(kw_find_name(kt, ",")->code, 1);
  kw_remove(kt, ",");
  kw_remove(kt, "q");
  EXPECT_EQ(kw_find_name(kt, ","), nullptr);
  EXPECT_EQ(kw_find_name(kt, "q"), nullptr);

  // The same row in exact tables: Q found it above, but must not here.
  KeywordTables *exact = kw_tables_create(1);
  ASSERT_NE(exact, nullptr);
  kw_add(exact, &letter);
  EXPECT_EQ(kw_find_name(exact, "q")->code, 2);
  EXPECT_EQ(kw_find_name(exact, "Q"), nullptr);
  kw_tables_destroy(exact);
}

TEST(KwPrefix, NamesSharingTheFirstLetterAndLengthOfAKeyword) {
  // Mnemonics and labels often share the first letter and the length of a keyword: the lookup
  // must find every keyword however its first two characters are written, refuse every other
  // name, and follow rows added and removed.
  KeywordTables *kt = kw_tables_create(0);
  ASSERT_NE(kt, nullptr);
  // The rows mix upper case, lower case and first or second characters that are no letters. The
  // backquote and the at sign differ by 0x20, like the two cases of a letter, so folding without
  // checking for letters would take "`AB" for "@ab". Octal escapes end after three digits; in a
  // hex escape the B that follows would be read as a further digit.
  const KeywordEntry rows[] = {{"LT", 362, KW_REGISTER, 1, nullptr},
                               {"le", 362, KW_REGISTER, 2, nullptr},
                               {"@ab", 257, KW_FUNCTION, 3, nullptr},
                               {"x_1", 361, KW_DECLARED, 4, nullptr},
                               {"Q9Z", 361, KW_DECLARED, 5, nullptr},
                               {"\304B", 361, KW_DECLARED, 6, nullptr},
                               {nullptr, 0, 0, 0, nullptr}};
  kw_register(kt, rows);
  // Bytes above 127 are not folded: "\304B" is a name of its own, apart from "\344B".
  const struct {
    const char *name;
    intptr_t code;  // 0: no keyword
  } cases[] = {
      {"LT", 1},  {"lt", 1},  {"lT", 1},  {"LE", 2},  {"Le", 2},    {"LD", 0},    {"ld", 0},
      {"LTX", 0}, {"@AB", 3}, {"@aB", 3}, {"@AC", 0}, {"`AB", 0},   {"X_1", 4},   {"x_2", 0},
      {"XA1", 0}, {"q9z", 5}, {"Q9", 0},  {"Q8Z", 0}, {"\304b", 6}, {"\344B", 0},
  };
  for (const auto &c : cases) {
    const KeywordEntry *row = kw_find_name(kt, c.name);
    // Code 0 can stand for absence because the rows above use the codes 1 to 6.
    if (c.code == 0) {
      EXPECT_EQ(row, nullptr) << c.name;
    } else {
      ASSERT_NE(row, nullptr) << c.name;
      EXPECT_EQ(row->code, c.code) << c.name;
    }
  }
  // LD was refused in the cases above and must be found from here on, so a refusal must not
  // outlive a change of the tables.
  const KeywordEntry added = {"Ld", 362, KW_REGISTER, 7, nullptr};
  kw_add(kt, &added);
  ASSERT_NE(kw_find_name(kt, "LD"), nullptr);
  EXPECT_EQ(kw_find_name(kt, "lD")->code, 7);
  kw_remove(kt, "LD");
  EXPECT_EQ(kw_find_name(kt, "LD"), nullptr);
  // LT shares its first letter and its length with the removed LD and must survive the removal.
  EXPECT_EQ(kw_find_name(kt, "LT")->code, 1);
  kw_tables_destroy(kt);

  KeywordTables *exact = kw_tables_create(1);
  ASSERT_NE(exact, nullptr);
  kw_add(exact, &added);
  EXPECT_EQ(kw_find_name(exact, "Ld")->code, 7);
  EXPECT_EQ(kw_find_name(exact, "LD"), nullptr);
  EXPECT_EQ(kw_find_name(exact, "ld"), nullptr);
  kw_tables_destroy(exact);
}

TEST(KwCase, ExactTablesTellCaseApart) {
  KeywordTables *kt = kw_tables_create(1);
  ASSERT_NE(kt, nullptr);
  // In tables that ignore case the second row would shadow the first; here both stay reachable,
  // and removing AB leaves Ab alone.
  const KeywordEntry rows[] = {{"Ab", 361, KW_DECLARED, 1, nullptr},
                               {"AB", 361, KW_DECLARED, 2, nullptr},
                               {nullptr, 0, 0, 0, nullptr}};
  kw_register(kt, rows);
  EXPECT_EQ(kw_find(kt, "Ab")->code, 1);
  EXPECT_EQ(kw_find(kt, "AB")->code, 2);
  EXPECT_EQ(kw_find(kt, "ab"), nullptr);
  kw_remove(kt, "AB");
  EXPECT_EQ(kw_find(kt, "AB"), nullptr);
  EXPECT_EQ(kw_find(kt, "Ab")->code, 1);
  kw_tables_destroy(kt);
}

TEST(KwHash, ByteWiseAsciiUpperCase) {
  EXPECT_EQ(kw_name_hash("ab"), kw_name_hash("AB"));
  // Worked out: 65 * 4 + 66 = 326, from the upper-case bytes.
  EXPECT_EQ(kw_name_hash("AB"), static_cast<uint32_t>('A' * 4 + 'B'));
  // Bytes above 127 are not folded (no locale).
  EXPECT_NE(kw_name_hash("\xe4"), kw_name_hash("\xc4"));
}

// Each call has to accept null tables: changes do nothing and lookups give null.
TEST(KwNull, NullLookupIsIgnored) {
  kw_register(nullptr, kw_directive_table);
  kw_remove(nullptr, "END");
  EXPECT_EQ(kw_find(nullptr, "END"), nullptr);
  EXPECT_EQ(kw_find_code(nullptr, 302, 0, 0), nullptr);
  kw_tables_destroy(nullptr);
}

}  // namespace
