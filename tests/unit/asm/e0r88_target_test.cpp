// The E0R88 target: models and the load-NB insertion through -M, -O, $MODEL
// and $OPTIMIZE, address hooks, messages, section attributes and the target's
// built-in functions.
#include "e0r88_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_main.h"
#include "e0r88_keyword.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// Calls the E0R88 target's hooks directly and checks their return codes, the fields of e0r88_state
// and the printed diagnostics. e0r88_state and asm_ctx are globals, so setup and teardown reset
// them around each test. Within a test the state carries over from one call to the next, and
// several checks depend on what earlier calls left there. Diagnostics gather in ctx.diag until
// messages() prints and clears them, so a check sees just what was reported since the one before.
class E0r88Test : public ::testing::Test {
 protected:
  void SetUp() override {
    e0r88_reset();
    e0r88_fill_target(&target);
    tool = strbuf_from_cstr("pilg");
    linemap_init(&ctx.line_map);
    // The diagnostics are given the tool name and the line map, so both must exist first, and
    // TearDown destroys the diagnostics before releasing either.
    ctx.diag = diag_create(tool, e0r88_message, &ctx.line_map);
    ctx.target = &target;
    asm_ctx = &ctx;
    out = std::tmpfile();
  }
  void TearDown() override {
    asm_ctx = nullptr;
    diag_destroy(ctx.diag);
    linemap_free(&ctx.line_map);
    strbuf_free(tool);
    std::fclose(out);
    e0r88_reset();
  }
  // Every message recorded so far, as printed.
  std::string messages() {
    diag_flush(ctx.diag, out);
    std::string s;
    // The same stream was just written, and C requires a reposition such as rewind between writing
    // and reading.
    std::rewind(out);
    int c;
    while ((c = std::fgetc(out)) != EOF) s += static_cast<char>(c);
    // Clearing the list and opening a fresh temporary file keeps the next call from returning this
    // text again.
    diag_clear(ctx.diag);
    std::fclose(out);
    out = std::tmpfile();
    return s;
  }
  // pos is the index in word of the letter to look at: 1 is the M of "-Md", 2 the N of "-ON". A
  // handled option gives 3 here, the length of those words, and -1 means the word was not taken.
  int option(const char *word, int pos) { return e0r88_option(&ctx, word, "", pos, ctx.diag); }
  // Section attributes: letters in, letters out.
  std::string section(const char *letters, std::vector<const char *> names) {
    // Both lists get one entry per name, with null as the value. bufs keeps the name buffers
    // because they are freed one by one after the call.
    PtrVec *n = ptrvec_new(0), *v = ptrvec_new(0);
    std::vector<StrBuf *> bufs;
    for (const char *name : names) {
      bufs.push_back(strbuf_from_cstr(name));
      ptrvec_append(n, bufs.back());
      ptrvec_append(v, nullptr);
    }
    StrBuf *l = strbuf_from_cstr(letters);
    // The letters are rewritten in place in l, so the result is copied to a std::string before l
    // is freed.
    e0r88_section_attributes(l, n, v, 4, ctx.diag);
    std::string result = strbuf_cstr(l);
    strbuf_free(l);
    for (StrBuf *b : bufs) strbuf_free(b);
    ptrvec_free(n);
    ptrvec_free(v);
    return result;
  }
  TargetDescription target{};
  AsmContext ctx{};
  StrBuf *tool = nullptr;
  FILE *out = nullptr;
};

TEST_F(E0r88Test, TheFirstModelStaysAndDecidesTheInsertion) {
  EXPECT_EQ(option("-Md", 1), 3);
  // A second, different model is still consumed with 3. It only earns a warning, and d stays along
  // with the insertion it switched on.
  EXPECT_EQ(option("-Ms", 1), 3);
  EXPECT_EQ(e0r88_state.model, 'd');
  EXPECT_EQ(e0r88_state.insert_nb, 1);
  EXPECT_EQ(messages(),
            "pilg W114: (no file) (commandline) : $MODEL may only be specified once, it remains "
            "\"d\"; ignored\n");
  EXPECT_EQ(option("-MD", 1), 3);  // the same model again: no warning
  EXPECT_EQ(messages(), "");
  for (const char *bad : {"-M", "-Mx", "-Q"}) EXPECT_EQ(option(bad, 1), -1) << bad;
}

TEST_F(E0r88Test, ExplicitInsertionBeatsTheModelInEitherOrder) {
  EXPECT_EQ(option("-Ml", 1), 3);
  EXPECT_EQ(e0r88_state.insert_nb, 1);
  EXPECT_EQ(option("-ON", 2), 3);
  // Model l alone switched the insertion on, and the explicit -ON turns it off again.
  EXPECT_EQ(e0r88_state.insert_nb, 0);
  // Forgets the explicit choice, so that the opposite order starts from a clean state.
  e0r88_reset();
  EXPECT_EQ(option("-ON", 2), 3);
  EXPECT_EQ(option("-Ml", 1), 3);
  EXPECT_EQ(e0r88_state.insert_nb, 0);
  // -O alone switches the insertion on and leaves the rest to the generic parser.
  e0r88_reset();
  EXPECT_EQ(option("-O", 1), -1);
  EXPECT_EQ(e0r88_state.insert_nb, 1);
  EXPECT_EQ(e0r88_state.insert_explicit, 1);
  // The letter h at index 2 is not one this hook takes, so -1 comes back.
  EXPECT_EQ(option("-Oh", 2), -1);
}

TEST_F(E0r88Test, ControlsOfModelAndOptimisation) {
  // The capital is accepted and stored in lower case. Longer words such as "cd" and unknown
  // letters give -1.
  EXPECT_EQ(e0r88_model_control(&ctx, "C", 7), 0);
  EXPECT_EQ(e0r88_state.model, 'c');
  EXPECT_EQ(e0r88_model_control(&ctx, "cd", 7), -1);
  EXPECT_EQ(e0r88_model_control(&ctx, "x", 7), -1);
  // A different model later counts as handled and returns 0, but c is kept and a warning is
  // recorded.
  EXPECT_EQ(e0r88_model_control(&ctx, "l", 0), 0);
  EXPECT_EQ(e0r88_state.model, 'c');
  EXPECT_EQ(messages(),
            "pilg W114: (no file) (commandline) : $MODEL may only be specified once, it remains "
            "\"c\"; ignored\n");
  // Another control's name is refused, and so is a letter argument of more than one character.
  EXPECT_EQ(e0r88_optimize_control(&ctx, "$list", "", "n"), -1);
  EXPECT_EQ(e0r88_optimize_control(&ctx, "$optimize", "", "nx"), -1);
  EXPECT_EQ(e0r88_optimize_control(&ctx, "$optimize", "", "n"), 0);
  EXPECT_EQ(e0r88_state.insert_nb, 1);
  EXPECT_EQ(e0r88_optimize_control(&ctx, "$optimize", "off", nullptr), 0);
  EXPECT_EQ(e0r88_state.insert_nb, 0);
  // A command-line choice wins over the letter form, not over ON/OFF.
  e0r88_state.insert_cmdline = 1;
  // insert_nb is still 0 from the "off" above. The letter form returns 0 as handled but leaves
  // that value alone because insert_cmdline is set.
  EXPECT_EQ(e0r88_optimize_control(&ctx, "$optimize", "", "n"), 0);
  EXPECT_EQ(e0r88_state.insert_nb, 0);
  // The word "on" wins over both the command-line flag and the letter given with it.
  EXPECT_EQ(e0r88_optimize_control(&ctx, "$optimize", "on", "N"), 0);
  EXPECT_EQ(e0r88_state.insert_nb, 1);
}

TEST_F(E0r88Test, AddressesNamesAndMessages) {
  // The value -1 prints as six blanks, the same width as a six-digit address, so columns stay
  // aligned.
  EXPECT_STREQ(e0r88_format_address(-1), "      ");
  EXPECT_STREQ(e0r88_format_address(0x1234), "001234");
  EXPECT_STREQ(e0r88_format_address(0xABCDEF), "ABCDEF");
  EXPECT_EQ(e0r88_code_address(0x7FFF), 0x7FFF);
  // 3 * 0x8000 + 0x234 is 0x18234. The page is dropped, and the offset 0x234 is placed in the
  // upper half at 0x8000, giving 0x8234. Addresses below 0x8000, as in the line above, pass
  // through unchanged.
  EXPECT_EQ(e0r88_code_address(3 * 0x8000 + 0x234), 0x8234);
  EXPECT_STREQ(e0r88_message('W', 171), "171: address offset must be between 0 and FFFF ");
  // Number 170 exists as a warning, so the null shows that the severity letter must match as well
  // as the number.
  EXPECT_EQ(e0r88_message('E', 170), nullptr);
  EXPECT_EQ(e0r88_message('W', 173), nullptr);
  e0r88_set_processor_name(&ctx);
  EXPECT_STREQ(target.names.processor, "E0R88s");
  e0r88_state.model = 'l';
  // The name takes its last letter from the model at the time of the call, so the call is repeated
  // after the model changes.
  e0r88_set_processor_name(&ctx);
  EXPECT_STREQ(target.names.processor, "E0R88l");
}

TEST_F(E0r88Test, SectionAttributesRewriteTheLetters) {
  // Attribute names match in either case. The incoming letters are kept and the new ones are
  // appended after them.
  EXPECT_EQ(section("CIN", {"code"}), "CINXRY1");
  EXPECT_EQ(e0r88_state.model, 's');
  EXPECT_EQ(section("CIN", {"DATA", "tiny"}), "CINWY5");
  // The R already present stands in for the DATA name and keeps W from being added.
  EXPECT_EQ(section("CINR", {}), "CINRY2");  // ROMDATA alone counts as data
  EXPECT_EQ(messages(), "");
  // From here each call reports one error and still rewrites the letters. Both names together, or
  // neither, are treated as CODE, and an attribute that does not fit is dropped.
  EXPECT_EQ(section("CIN", {"CODE", "DATA"}), "CINXRY1");
  EXPECT_EQ(section("CIN", {}), "CINXRY1");
  EXPECT_EQ(section("CIN", {"CODE", "TINY"}), "CINXRY1");
  EXPECT_EQ(section("CIN", {"DATA", "SHORT", "TINY"}), "CINWY5");
  EXPECT_EQ(section("CIN", {"data", "far"}), "CINWY2");
  EXPECT_EQ(messages(),
            "pilg E229: (no file) (unknown file) : only one of the CODE and DATA attributes may be "
            "specified\n"
            "pilg E242: (no file) (unknown file) : the CODE or DATA attribute must be specified\n"
            "pilg E233: (no file) (unknown file) : CODE section cannot have TINY attribute\n"
            "pilg E229: (no file) (unknown file) : only one of the SHORT, TINY attributes may be "
            "specified\n"
            "pilg E226: (no file) (unknown file) : unknown symbol attribute: \"FAR\"\n");
}

TEST_F(E0r88Test, FunctionSyntaxKindsAndArgumentCounts) {
  StrBuf *b = strbuf_new(0);
  // The meaning of the third argument depends on the request: a buffer to fill for usage, a count
  // cast to a pointer for ARGC, and an expression node for evaluation and conversion.
  EXPECT_EQ(e0r88_function(EXPR_TFN_USAGE, E0R88_FN_CADDR, b), 0);
  EXPECT_STREQ(strbuf_cstr(b), "@CADDR(<code-page>,<offset>)");
  strbuf_free(b);
  EXPECT_EQ(e0r88_function(EXPR_TFN_KIND, E0R88_FN_MODEL, nullptr), TARGET_FN_STRING);
  EXPECT_EQ(e0r88_function(EXPR_TFN_KIND, E0R88_FN_CPAG, nullptr), TARGET_FN_INTEGER);
  auto argc = [](intptr_t n) { return reinterpret_cast<void *>(n); };
  EXPECT_EQ(e0r88_function(EXPR_TFN_ARGC, E0R88_FN_CADDR, argc(2)), TARGET_FN_ARGS_RIGHT);
  EXPECT_EQ(e0r88_function(EXPR_TFN_ARGC, E0R88_FN_CADDR, argc(1)), TARGET_FN_ARGS_WRONG);
  EXPECT_EQ(e0r88_function(EXPR_TFN_ARGC, E0R88_FN_MODEL, argc(0)), TARGET_FN_ARGS_RIGHT);
  EXPECT_EQ(e0r88_function(EXPR_TFN_ARGC, E0R88_FN_HIGH, argc(2)), TARGET_FN_ARGS_WRONG);
  EXPECT_EQ(e0r88_function(EXPR_TFN_NOTHING, E0R88_FN_CPAG, nullptr), 0);
}

// The new node becomes an operand of an operator node, and the tests free the whole through that
// operator.
EXPR_N *number(uint32_t v) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_from_u32(v, n);
  return n;
}

TEST_F(E0r88Test, FunctionsOfKnownNumbers) {
  struct Case {
    int code;
    uint32_t a, b;
    uint32_t result;
    const char *warning;
  } cases[] = {
      {E0R88_FN_CADDR, 1, 0x1234, 0x1234, "W170"},
      {E0R88_FN_CADDR, 1, 0x9234, 0x9234, nullptr},
      {E0R88_FN_CADDR, 3, 0x9234, 3 * 0x8000 + 0x1234, nullptr},
      {E0R88_FN_DADDR, 2, 0x1234, 2 * 65536 + 0x1234, nullptr},
      {E0R88_FN_DADDR, 0x100, 0x10000, 0x1000000, "W172"},
      {E0R88_FN_COFF, 3 * 32768 + 0x234, 0, 0x8234, nullptr},
      {E0R88_FN_CPAG, 3 * 32768 + 0x234, 0, 3, nullptr},
      {E0R88_FN_DPAG, 0x123456, 0, 0x12, nullptr},
      {E0R88_FN_DOFF, 0x123456, 0, 0x3456, nullptr},
      {E0R88_FN_HIGH, 0x1234, 0, 0x12, nullptr},
      {E0R88_FN_LOW, 0x1234, 0, 0x34, nullptr},
  };
  // For CADDR, page 3 and offset 0x9234 give 3 * 0x8000 + 0x1234, since bit 15 of the offset is
  // dropped. Page 1 with offset 0x1234 returns 0x1234 and warns. For DADDR, offset 0x10000 does
  // not fit in 16 bits and adds nothing to 0x100 * 0x10000, hence W172.
  for (const Case &c : cases) {
    bool two = c.code == E0R88_FN_CADDR || c.code == E0R88_FN_DADDR;
    EXPR_N *node =
        expr_new_op(static_cast<uint16_t>(c.code), number(c.a), two ? number(c.b) : nullptr);
    // Evaluation turns the node itself into the number, so the result is read from the same node
    // that is freed at the end.
    ASSERT_EQ(e0r88_function(EXPR_TFN_EVALUATE, c.code, node), TARGET_FN_DONE) << c.code;
    EXPECT_EQ(i3e_num_to_u32(node), c.result) << c.code << " " << c.a;
    std::string m = messages();
    if (c.warning)
      EXPECT_NE(m.find(c.warning), std::string::npos) << m;
    else
      EXPECT_EQ(m, "") << c.code;
    i3e_expr_free(node);
  }
}

TEST_F(E0r88Test, FunctionsRewriteIntoLibraryOperators) {
  EXPR_N *node = expr_new_op(E0R88_FN_COFF, number(3 * 32768 + 0x234), nullptr);
  // Conversion replaces the target's operator by generic ones in the same node. expr_eval_lib then
  // computes the value without the target: 0x18234 becomes 0x234 OR 0x8000, which is 0x8234.
  ASSERT_EQ(e0r88_function(EXPR_TFN_CONVERT, E0R88_FN_COFF, node), TARGET_FN_CONVERTED);
  EXPECT_EQ(node->kind, EXPR_OR);
  ASSERT_EQ(expr_eval_lib(node), 0);
  EXPECT_EQ(i3e_num_to_u32(node), 0x8234u);
  i3e_expr_free(node);
  node = expr_new_op(E0R88_FN_CADDR, number(3), number(0x9234));
  ASSERT_EQ(e0r88_function(EXPR_TFN_CONVERT, E0R88_FN_CADDR, node), TARGET_FN_CONVERTED);
  ASSERT_EQ(expr_eval_lib(node), 0);
  EXPECT_EQ(i3e_num_to_u32(node), 3u * 0x8000 + 0x1234);
  i3e_expr_free(node);
  EXPR_N *model = expr_new_op(E0R88_FN_MODEL, nullptr, nullptr);
  // The model function yields a string and has no form in the library's operators, so the node is
  // left as it was.
  EXPECT_EQ(e0r88_function(EXPR_TFN_CONVERT, E0R88_FN_MODEL, model), TARGET_FN_NOT_CONVERTED);
  i3e_expr_free(model);
}

}  // namespace
