// C preprocessor macros on texts read on their own: object-like and
// function-like expansion with blank markers, "#" and "##", self-reference,
// argument count mismatches, and the redefinition rule.
#include "asm_preprocessor.h"

#include <gtest/gtest.h>

#include <string>

#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_message_fixture.h"
#include "asm_preprocessor_macros.h"
#include "strbuf.h"

namespace {

class PreprocessorTest : public MessageListTest {
 protected:
  void SetUp() override {
    MessageListTest::SetUp();
    cs = cpp_create(nullptr, 0, diag);
  }
  void TearDown() override {
    cpp_destroy(cs);
    MessageListTest::TearDown();
  }
  // The expansion with blank markers shown as "_" and no-expand marks as "!".
  std::string expand(const char *text) {
    std::string r = cpp_expand_text(cs, text);
    for (char &c : r) {
      if (c == CPP_BLANK) c = '_';
      if (c == CPP_NOEXPAND) c = '!';
    }
    return r;
  }
  CppState *cs = nullptr;
};

TEST_F(PreprocessorTest, ExpansionTable) {
  cpp_do_define(cs, "F(x) (x+1)");
  cpp_do_define(cs, "OBJ (x)");
  cpp_do_define(cs, "A A");
  cpp_do_define(cs, "S(x) #x");
  cpp_do_define(cs, "C(a,b) a##b");
  cpp_do_define(cs, "G(a,b) a-b");
  cpp_do_define(cs, "E");
  cpp_do_define(cs, "N() 5");
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"F(2)", "_(_2_+1)_"},
      {"F (2)", "_(_2_+1)_"},
      {"F", "F"},        // no "(": not expanded
      {"OBJ", "_(x)_"},  // a blank before "(" makes it object-like
      {"A", "_A!_"},     // no endless expansion
      {"S(a \"b\")", "_\"a \\\"b\\\"\"_"},
      {"C(x, 1)", "_x1_"},
      {"F(1,2)", "_(_1_+1)_2)"},  // the parameters ran out: the rest stays
      {"G(1)", "__1_-b_"},        // the second parameter keeps its name
      {"xEx", "xEx"},
      {"[E]", "[]"},  // an empty value makes the name disappear
      {"N()", "_5_"},
      {"'F(2)' \"A\"", "'F(2)' \"A\""},  // quoted text is copied
      {"F(F(1))", "_(__(_1_+1)__+1)_"},
  };
  for (const Case &c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
  EXPECT_EQ(diag_error_count(diag), 0);
  EXPECT_EQ(diag_warning_count(diag), 0);
}

TEST_F(PreprocessorTest, DefinitionMessages) {
  cpp_do_define(cs, "X 1");
  cpp_do_define(cs, "X 1");
  cpp_do_define(cs, "Y a  b");
  cpp_do_define(cs, "Y a b");
  EXPECT_EQ(diag_warning_count(diag), 0);  // equal but for white-space runs
  cpp_do_define(cs, "Y ab");
  cpp_do_define(cs, "X 2");
  EXPECT_EQ(diag_warning_count(diag), 2);  // W142 twice
  cpp_do_define(cs, "1X 1");               // E302
  cpp_do_define(cs, "K(a 1");              // E303
  cpp_do_define(cs, "D(a, a) a");          // E306
  cpp_do_define(cs, "J(a) ##a");           // E308, still defined
  EXPECT_EQ(diag_error_count(diag), 4);
  EXPECT_TRUE(cpp_is_defined(cs, "J"));
  EXPECT_FALSE(cpp_is_defined(cs, "K"));
  cpp_define(cs, "T(v)", "DB v", CPP_MACRO_TEMPORARY);
  EXPECT_EQ(cpp_remove_macro(cs, "T"), 0);  // temporary #for macros stay
  EXPECT_EQ(cpp_remove_macro(cs, "X"), 1);
  EXPECT_EQ(cpp_remove_macro(cs, "X"), 0);
  EXPECT_EQ(expand("T(1) T(2)"), "_DB _1__ _DB _2__");  // never disabled
}

}  // namespace
