// Symbolic-debug text library and driver: the records of the debug statements
// in the counting and writing passes, the scope paths, the statement errors,
// the phasing check and the names of line-information blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "asm_expression_fixture.h"
#include "asm_file.h"
#include "asm_symbolic_debug.h"
#include "asm_symbolic_debug_driver.h"
#include "i3e_exp.h"
#include "i3e_exut.h"

namespace {

// Adapts malloc to the long size that tmps_setup expects of its allocator.
void *test_alloc(long size) { return std::malloc(static_cast<size_t>(size)); }
// The matching release function has to return a status, and 0 is given in every case.
int test_free(void *p) {
  std::free(p);
  return 0;
}

// Runs statement texts through the driver directly, without assembling a source. The base fixture
// is set up first because the driver is created with the line map in ctx.
class SymbolicDebugTest : public AsmExpressionTest {
 protected:
  void SetUp() override {
    AsmExpressionTest::SetUp();
    tmps_setup(test_alloc, test_free, nullptr, nullptr, 401, 405);
    sdb = sdbdrv_create(&ctx.line_map);
    ctx.sdb = sdb;
    sdbdrv_set_modes(sdb, 1, 0);
    // Set by hand because the tests pass their texts straight to sdbdrv_parse_text, while it is
    // sdbdrv_add_symb that otherwise sets this mark.
    sdb->kept = 1;
  }
  // Undoes SetUp in reverse: the driver goes before the temporary memory, and ctx.sdb is cleared
  // so that the base fixture does not see a pointer to a destroyed driver.
  void TearDown() override {
    sdbdrv_destroy(sdb);
    ctx.sdb = nullptr;
    tmps_release_all();
    AsmExpressionTest::TearDown();
  }

  // R1 + offset, the location of the texts.
  static EXPR_N *location(int32_t offset) {
    i3e_push_variable('R', 1);
    i3e_push_i32(offset);
    i3e_apply_operator(EXPR_ADD);
    return i3e_pop();
  }

  // Parses the texts at R1 + 4; the errors in order (empty text for none).
  std::vector<std::string> parse_all(const std::vector<std::string> &texts) {
    std::vector<std::string> errors;
    EXPR_N *loc = location(4);
    for (const std::string &t : texts) {
      const char *e = sdbdrv_parse_text(t.c_str(), loc);
      errors.push_back(e ? e : "");
    }
    i3e_expr_free(loc);
    return errors;
  }

  // Both passes over the texts; the debug part written as hex (the whole file).
  std::string both_passes(const std::vector<std::string> &texts, const char *name = "m") {
    sdbdrv_begin(sdb, 1, 0);
    StrBuf *n = strbuf_from_cstr(name);
    sdbdrv_set_source(n);
    strbuf_free(n);
    parse_all(texts);
    sdbdrv_end(sdb);
    FILE *f = std::tmpfile();
    sdbdrv_begin_writing(sdb, f);
    parse_all(texts);
    sdbdrv_end_writing(sdb);
    return file_hex(f);
  }

  SdbDriver *sdb = nullptr;
};

// The assembler block of a module "m" without sections.
constexpr const char *kAsmBlock = "f80a00016d0000f9";

TEST_F(SymbolicDebugTest, LineAndFileRecordsGoToTheFileStream) {
  struct Case {
    const char *text;
    const char *records;  // stream 5
  } cases[] = {
      {"LINE , 12", "e2c80cd20104a5"},
      {"LINE , 0", ""},
      {"LINE , 12 , 3", "e2c80cd20104a5"},
      {"FILE , \"a.c\"", "f8050003612e63"},
      {"FILE , \"a.c\" , , 7", "f8050003612e638007"},
      {"ENDF", "f9"},
      {"SOFF , 5", "e2d105d20104a5"},
      {"SOFF , 5 , 2", "e2d105d20104a5f1d1050002"},
      {"SOFF , - 1", "e2d184ffffffffd20104a5"},
  };
  for (const Case &c : cases) {
    // The reset also undoes the modes, so they are set again for each case; no state of an earlier
    // text may reach the next one.
    sdb_reset();
    sdbdrv_set_modes(sdb, 1, 0);
    std::string hex = both_passes({c.text});
    // These records come after the second block has been closed with f9 and before the assembler
    // block. The scopes in the tests below go inside that second block.
    EXPECT_EQ(hex, std::string("f80100016df9f80300016df9") + c.records + kAsmBlock) << c.text;
  }
}

TEST_F(SymbolicDebugTest, BlocksNestAndCloseWithTheLocationBeforeThem) {
  std::string hex = both_passes({"BGNB , 1 , 2", "ENDB"});
  // BB6, 0, "", x, y, T0, location; BE, location - 1.
  std::string scope =
      "f806000001"
      "02"
      "d400"
      "d20104a5"
      "f9"
      "d20104a501a6";
  EXPECT_EQ(hex, std::string("f80100016df9") + "f80300016d" + scope + "f9" + kAsmBlock);
}

TEST_F(SymbolicDebugTest, FunctionRecordsCarryTheirExpressionsAndItems) {
  std::string hex = both_passes({"GFUN , \"f\" , 1 , # 3 , 2 , 4 , # 9 , , 5", "EFUN"});
  // BB4, 0, "f", e2, e3, T3, e1, items T9, empty, 5; then BE and location - 1.
  std::string scope =
      "f8040001660204d40301d4098005"
      "f9d20104a501a6";
  EXPECT_EQ(hex, std::string("f80100016df9") + "f80300016d" + scope + "f9" + kAsmBlock);
}

// A function takes a number at top level even if nothing is looked up in it: "a" is 1, so "b" is 2
// and its blocks are /2/1 and /2/2. After EFUN the path is back at the top, hence "/z".
TEST_F(SymbolicDebugTest, ScopePathsNumberTopLevelAndNestedBlocks) {
  both_passes({"GFUN , \"a\" , 0 , # 0 , 0 , 0", "EFUN", "GFUN , \"b\" , 0 , # 0 , 0 , 0",
               "BGNB , 0 , 0", "IDEN , \"x\" , 1 , # 2 , 0", "ENDB", "BGNB , 0 , 0",
               "IDEN , \"y\" , 1 , # 2 , 0", "ENDB", "EFUN", "IDEN , \"z\" , 1 , # 2 , 0"});
  EXPECT_NE(i3e_name_lookup("/2/1/x"), nullptr);
  EXPECT_NE(i3e_name_lookup("/2/2/y"), nullptr);
  EXPECT_NE(i3e_name_lookup("/z"), nullptr);
}

TEST_F(SymbolicDebugTest, LtimSearchesOutwardsFromTheInnermostScope) {
  sdbdrv_begin(sdb, 1, 0);
  StrBuf *n = strbuf_from_cstr("m");
  sdbdrv_set_source(n);
  strbuf_free(n);
  // "v" is declared outside the function and used two scopes further in, so it is found only by
  // going outwards. "w" is declared nowhere.
  auto errors =
      parse_all({"IDEN , \"v\" , 1 , # 2 , 0", "GFUN , \"f\" , 0 , # 0 , 0 , 0", "BGNB , 0 , 0",
                 "LTIM , \"v\" , 1 , 0", "LTIM , \"w\" , 1 , 0", "ENDB", "EFUN"});
  sdbdrv_end(sdb);
  EXPECT_EQ(errors[3], "");
  EXPECT_EQ(errors[4], "unknown LTIM identifier");
}

TEST_F(SymbolicDebugTest, StatementErrors) {
  sdbdrv_begin(sdb, 1, 0);
  StrBuf *n = strbuf_from_cstr("m");
  sdbdrv_set_source(n);
  strbuf_free(n);
  // The texts and the expected errors match by position. A failed statement does not stop the ones
  // after it: the last five are accepted.
  auto errors =
      parse_all({"XYZ", "", "LINE 12", "LINE , 12 ,", "IDEN , \"x\" , nolabel , # 1 , 0",
                 "ALAB , nolabel , # 3", "LINE , 1 = 2", "TOOL , \"cc 1.0\" , 3", "MODP , 1 , 2",
                 "NAME , \"other\"", "TYPE , 1 , \"t\" , 'A' , \"u\" , # 2 , - 3", "LINE , 0x1F"});
  sdbdrv_end(sdb);
  std::vector<std::string> expected = {"syntax error",
                                       "syntax error",
                                       "syntax error",
                                       "syntax error",
                                       "undefined label found",
                                       "undefined label found",
                                       "syntax error",
                                       "",
                                       "",
                                       "",
                                       "",
                                       ""};
  EXPECT_EQ(errors, expected);
  // The tool text can still be read after the pass has ended.
  ASSERT_NE(sdbdrv_tool_text(), nullptr);
  EXPECT_STREQ(sdbdrv_tool_text(), "cc 1.0");
}

TEST_F(SymbolicDebugTest, ModuleParametersFollowTheNameWithTheirCount) {
  std::string hex = both_passes({"MODP , 7 , , 9"});
  // Parameters 7, count - 1 = 2, 0, 9.
  EXPECT_EQ(hex, std::string("f80100016df9") + "f80300016d" + "07020009" + "f9" + kAsmBlock);
}

TEST_F(SymbolicDebugTest, TypeRecordsWithNamesAreTheSameSizeInBothPasses) {
  std::string hex = both_passes({"TYPE , 1 , \"t\" , 'A' , # 2 , - 3"});
  // NN with a fresh 3-byte index and the name, then TY 1, N<index> 3 bytes wide, 'A', T2, -3.
  ASSERT_GE(hex.size(), 10u);
  EXPECT_EQ(hex.substr(0, 6), "f80100");
  EXPECT_NE(hex.find("f0830000"), std::string::npos);
  EXPECT_NE(hex.find("f201ce8300"), std::string::npos);
  // The number -3 is written as its 32-bit two's complement, fffffffd.
  EXPECT_NE(hex.find("41d40284fffffffd"), std::string::npos);
}

TEST_F(SymbolicDebugTest, ADifferentWritingPassIsAPhasingError) {
  sdbdrv_begin(sdb, 1, 0);
  parse_all({"LINE , 1"});
  sdbdrv_end(sdb);
  FILE *f = std::tmpfile();
  // The failing pass runs in a child process, because the driver ends the program with code 2. The
  // parent's driver is untouched by it, so TearDown can run as usual.
  EXPECT_EXIT(
      {
        sdbdrv_begin_writing(sdb, f);
        parse_all({"LINE , 1", "LINE , 2"});
        sdbdrv_end_writing(sdb);
      },
      ::testing::ExitedWithCode(2), "symbolic debug error: \"phasing error \\(7\\)\"");
  std::fclose(f);
}

TEST_F(SymbolicDebugTest, KeptTextsOnlyInHighLevelModes) {
  SymbolicDebugText pair{};
  sdbdrv_set_modes(sdb, 2, 0);
  // Mode 2 refuses the text with -1 and leaves the pair empty, so there is nothing to release.
  EXPECT_EQ(sdbdrv_add_symb(sdb, &pair, "LINE , 1"), -1);
  EXPECT_EQ(pair.text, nullptr);
  sdbdrv_set_modes(sdb, 3, 2);
  // Cleared so that the check below shows the call itself setting it.
  sdb->kept = 0;
  EXPECT_EQ(sdbdrv_add_symb(sdb, &pair, "LINE , 1"), 0);
  EXPECT_STREQ(strbuf_cstr(pair.text), "LINE , 1");
  EXPECT_EQ(sdb->kept, 1);
  sdbdrv_free_text(&pair);
  // Automatic modes: texts were kept, so high-level information without local symbols.
  sdbdrv_begin(sdb, 3, 2);
  // The automatic values 3 and 2 are settled when the pass begins, and the fields then hold the
  // modes really used.
  EXPECT_EQ(sdb->mode, 1);
  EXPECT_EQ(sdb->local, 0);
  sdbdrv_end(sdb);
}

TEST(SdbBlockName, SectionNamesBecomeIdentifiers) {
  struct Case {
    const char *name;
    int32_t line;
    // The section name and line are joined by two underscores. A leading digit gets an underscore
    // put before it, while a dot or space is replaced by one, so ".text" does not grow longer.
    const char *expected;
  } cases[] = {{"1code", 12, "_1code__12"},
               {"a.b c", 3, "a_b_c__3"},
               {".text", 1, "_text__1"},
               {"CODE", 7, "CODE__7"}};
  StrBuf *out = strbuf_new(16);
  for (const Case &c : cases) {
    // The same buffer is used for every case, so each call has to replace the earlier name and not
    // add to it.
    sdbdrv_block_name(c.name, c.line, out);
    EXPECT_STREQ(strbuf_cstr(out), c.expected) << c.name;
  }
  strbuf_free(out);
}

}  // namespace
