// Command-line options: listing and debug letters, definitions, input files
// and the derived names of the context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm_diagnostic.h"
#include "asm_main.h"
#include "asm_options.h"
#include "e0r88_target.h"
#include "i3e_var.h"
#include "list.h"
#include "strbuf.h"

namespace {

// Runs words of a command line through asm_parse_command_line and reads the outcome from the
// context, from e0r88_state and from the message counts. SetUp fills the target before
// asm_init_context takes its address, then publishes the context as asm_ctx; TearDown withdraws
// that pointer before the context is freed. Parse calls within one test work on the same context,
// so a later expectation can rest on what earlier words left behind.
class OptionsTest : public ::testing::Test {
 protected:
  // e0r88_state is global, so it is reset here and again in TearDown; otherwise an -O letter could
  // leak into the next test.
  void SetUp() override {
    e0r88_reset();
    e0r88_fill_target(&target);
    asm_init_context(&ctx, &target, "pilg");
    asm_ctx = &ctx;
  }
  void TearDown() override {
    asm_ctx = nullptr;
    asm_free_context(&ctx);
    e0r88_reset();
  }
  // Parses the words as a command line after the program name.
  int parse(std::vector<const char *> words) {
    std::vector<char *> argv{const_cast<char *>("pilg")};
    for (const char *w : words) argv.push_back(const_cast<char *>(w));
    return asm_parse_command_line(&ctx, static_cast<int>(argv.size()), argv.data());
  }
  // The hidden listing letters.
  std::string hidden() {
    std::string s;
    // A set bit means that the letter is hidden; walking from a to z makes the result
    // alphabetical, so -LGdwu reads back as duw.
    for (char c = 'a'; c <= 'z'; ++c)
      if (ctx.listing_opts & asm_list_letter(c)) s += c;
    return s;
  }
  TargetDescription target{};
  AsmContext ctx{};
};

TEST_F(OptionsTest, ListingLetters) {
  EXPECT_EQ(hidden(), "clnsvy");
  EXPECT_EQ(parse({"-L"}), 0);
  EXPECT_EQ(hidden(), "celmnpqsvxy");
  EXPECT_TRUE(ctx.listing_opts & ASM_LST_L_GIVEN);
  // i is hidden only while g is shown; hiding g shows i again.
  EXPECT_EQ(parse({"-LCELMNPQSVXYi"}), 0);
  // Capitals show a letter and small ones hide it: the eleven capitals clear the whole set of the
  // bare -L, leaving just i.
  EXPECT_EQ(hidden(), "i");
  EXPECT_EQ(parse({"-Lg"}), 0);
  EXPECT_EQ(hidden(), "g");
  EXPECT_EQ(parse({"-Li"}), 0);
  EXPECT_EQ(hidden(), "g");
  EXPECT_EQ(parse({"-LGdwu"}), 0);
  EXPECT_EQ(hidden(), "duw");
  EXPECT_EQ(diag_warning_count(ctx.diag), 0);
  EXPECT_EQ(parse({"-Lz1"}), 0);
  EXPECT_EQ(diag_warning_count(ctx.diag), 2);
}

TEST_F(OptionsTest, DebugLettersDecideTheModes) {
  struct Case {
    const char *word;
    int hll, local;
  } cases[] = {
      {"-ga", 2, 0}, {"-gs", 3, 2}, {"-ghl", 1, 1}, {"-gAHLS", 0, 0}, {"-gsa", 2, 0}, {"-gl", 2, 1},
  };
  EXPECT_EQ(ctx.hll_mode, 1);
  EXPECT_EQ(ctx.local_mode, 0);
  // The rows share one context and run in order: -gl expects hll_mode 2, which is also what -gsa
  // left just before it.
  for (const Case &c : cases) {
    EXPECT_EQ(parse({c.word}), 0) << c.word;
    EXPECT_EQ(ctx.hll_mode, c.hll) << c.word;
    EXPECT_EQ(ctx.local_mode, c.local) << c.word;
  }
  EXPECT_EQ(ctx.debug_flags & 1u, 1u);
}

TEST_F(OptionsTest, DefinitionsKeepTheirOrder) {
  // A name without = gets the value 1, and a bare = gives an empty value. 9x and "fo o" are
  // refused: two warnings, no entry in the list.
  EXPECT_EQ(parse({"-Done", "-D_two=2", "-Dthree=", "-D9x", "-Dfo o"}), 0);
  std::vector<std::string> got;
  ListCursor cur{};
  for (void *d = list_first(ctx.definitions, &cur); d; d = list_next(&cur, 1)) {
    auto *def = static_cast<AsmDefinition *>(d);
    got.push_back(std::string(strbuf_cstr(def->name)) + "=" + strbuf_cstr(def->value));
  }
  list_cursor_release(&cur);
  EXPECT_EQ(got, (std::vector<std::string>{"one=1", "_two=2", "three="}));
  EXPECT_EQ(diag_warning_count(ctx.diag), 2);
}

TEST_F(OptionsTest, InputFilesAndDerivedNames) {
  EXPECT_EQ(parse({"-o", "out/prog.o", "src/x.asm", "the.map"}), 0);
  EXPECT_STREQ(strbuf_cstr(ctx.source_name), "src/x.asm");
  EXPECT_STREQ(strbuf_cstr(ctx.output_name), "out/prog.o");
  EXPECT_STREQ(strbuf_cstr(ctx.map_name), "the.map");
  EXPECT_TRUE(ctx.listing_opts & ASM_LST_MAP);
}

TEST_F(OptionsTest, SourceGivesTheObjectNameUnlessOGaveOne) {
  EXPECT_EQ(parse({"../a/prog.s.asm", "-o"}), 0);  // -o at the end is ignored
  // The directory goes and only the last suffix is replaced, so ../a/prog.s.asm gives prog.s.obj.
  EXPECT_STREQ(strbuf_cstr(ctx.output_name), "prog.s.obj");
  EXPECT_EQ(strbuf_length(ctx.map_name), 0);
  EXPECT_EQ(parse({"-o", "y.obj"}), 0);
  EXPECT_STREQ(strbuf_cstr(ctx.output_name), "y.obj");
}

TEST_F(OptionsTest, OptimisationAndSummaryLetters) {
  EXPECT_EQ(parse({"-O"}), 0);
  EXPECT_TRUE(ctx.listing_opts & ASM_LST_O_JUMPS);
  EXPECT_FALSE(ctx.listing_opts & ASM_LST_O_HARDWARE);
  EXPECT_EQ(e0r88_state.insert_nb, 1);
  // Small letters switch on and capitals off: h and p set their bits, J clears the one set by the
  // bare -O, N zeroes insert_nb.
  EXPECT_EQ(parse({"-OhJpN"}), 0);
  EXPECT_TRUE(ctx.listing_opts & ASM_LST_O_HARDWARE);
  EXPECT_TRUE(ctx.listing_opts & ASM_LST_O_H_GIVEN);
  EXPECT_FALSE(ctx.listing_opts & ASM_LST_O_JUMPS);
  EXPECT_TRUE(ctx.listing_opts & ASM_LST_O_PIPELINE);
  EXPECT_EQ(e0r88_state.insert_nb, 0);
  EXPECT_EQ(parse({"-tC"}), 0);
  EXPECT_EQ(ctx.general & (ASM_GEN_SUMMARY_CONSOLE | ASM_GEN_SUMMARY_LIST), 0u);
  EXPECT_EQ(parse({"-t"}), 0);
  EXPECT_EQ(ctx.general & (ASM_GEN_SUMMARY_CONSOLE | ASM_GEN_SUMMARY_LIST),
            ASM_GEN_SUMMARY_CONSOLE | ASM_GEN_SUMMARY_LIST);
  EXPECT_EQ(diag_error_count(ctx.diag), 0);
  // A bad letter is an error, and the words after it are still read.
  EXPECT_EQ(parse({"-Oq", "-v"}), 0);
  EXPECT_EQ(diag_error_count(ctx.diag), 1);
  EXPECT_TRUE(ctx.general & ASM_GEN_VERBOSE);
  // Unlike the bad letter in -Oq, this line fails with -1, and list_level stays 0 despite the -l.
  EXPECT_EQ(parse({"-vv", "-l"}), -1);
  EXPECT_EQ(ctx.list_level, 0);
}

TEST_F(OptionsTest, WarningsOffOneByOneOrAll) {
  EXPECT_EQ(parse({"-w114"}), 0);
  // A null result means the warning is switched off; 111 still comes through until the bare -w.
  EXPECT_EQ(diag_warning(ctx.diag, 114, "$MODEL", 'd'), nullptr);
  EXPECT_NE(diag_warning(ctx.diag, 111, "x", 'y'), nullptr);
  EXPECT_EQ(parse({"-w"}), 0);
  EXPECT_EQ(diag_warning(ctx.diag, 111, "x", 'y'), nullptr);
  EXPECT_EQ(parse({"-w1x"}), -1);
}

TEST_F(OptionsTest, CaseOptionIsRefusedOnceASymbolExists) {
  EXPECT_EQ(parse({"-c"}), 0);
  EXPECT_FALSE(ctx.general & ASM_GEN_CASE_SENSITIVE);
  EXPECT_TRUE(ctx.general & ASM_GEN_CASE_GIVEN);
  // Set by hand to stand for an existing symbol; asm_set_case then refuses with -1 and an error.
  ctx.symbols_created = 1;
  EXPECT_EQ(asm_set_case(&ctx, 0), -1);
  EXPECT_EQ(diag_error_count(ctx.diag), 1);
  i3e_set_case_insensitive(0);  // names of the library compare exactly again for other tests
}

}  // namespace
