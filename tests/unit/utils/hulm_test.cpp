// Control program: option text splitting, HULMOPT words, file names and
// sorting, and the start of a tool with its retry beside hulm.
#include "host.h"
#include "hulm_opt.h"
#include "hulm_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Tests the program that sorts its command line into work for the tools and then starts them.
// Words are split and read into a run object, which collects files, options per tool and the first
// error; after reading, a finishing step completes the options. Starting a tool goes through a
// function pointer in the run, so the tests put in fakes that return prepared statuses or read the
// argument file. The last tests use real files in a temporary directory to check who owns the
// argument file.
TEST(HulmSplit, OptionTextAtBlanksOutsideQuotes) {
  // The quotes stay in the pieces, and text touching them joins the same piece. Just blanks
  // separate here: a tab stays inside its word, unlike in the environment text.
  struct Case {
    const char *text;
    Words pieces;
  } cases[] = {
      {"-x -y", {"-x", "-y"}},
      {"  -x   -y  ", {"-x", "-y"}},
      {"-a \"b c\" d", {"-a", "\"b c\"", "d"}},
      {"-D\"x y\"z w", {"-D\"x y\"z", "w"}},
      // A quote after a backslash neither opens nor closes a quoted part.
      {"-a\\\" b", {"-a\\\"", "b"}},
      {"x\ty", {"x\ty"}},
      {"", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(hulm_split_option_text(c.text), c.pieces) << c.text;
}

TEST(HulmSplit, EnvironmentWordsAtBlanksTabsAndNewlines) {
  EXPECT_EQ(hulm_environment_words(" \t-Ms -nolib\t\n-v \t"), (Words{"-Ms", "-nolib", "-v"}));
  // Quotes have no meaning in the environment text, so the blank between them splits the word.
  EXPECT_EQ(hulm_environment_words("'a b'"), (Words{"'a", "b'"}));
  EXPECT_TRUE(hulm_environment_words("   ").empty());
  // Null is what an unset variable yields; it gives no words and is not an error.
  EXPECT_TRUE(hulm_environment_words(nullptr).empty());
}

TEST(HulmNames, BaseNameAndExtensionOfTheLastComponent) {
  // Either slash ends a directory, so the dot in "dir.d/file" does not count. The last dot starts
  // the extension: "y.tar.out" splits into "y.tar" and ".out". Case is kept.
  struct Case {
    const char *file, *base, *extension;
  } cases[] = {
      {"a.asm", "a", ".asm"},     {"C:\\dir\\Prog.C", "Prog", ".C"},
      {"dir.d/file", "file", ""}, {"../x/y.tar.out", "y.tar", ".out"},
      {"noext", "noext", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(hulm_base_name(c.file), c.base) << c.file;
    EXPECT_EQ(hulm_extension(c.file), c.extension) << c.file;
  }
}

TEST(HulmSort, FilesByExtensionWithoutRegardToCase) {
  HulmRun run;
  // Sources of all three kinds also add an object, named after the base name without its
  // directory: src/One.ASM gives One.obj. Objects keep the order of the words. The second
  // description file, other.dsc, adds nothing to the locator's inputs.
  hulm_read_words(run, {"k.dsc", "src/One.ASM", "two.C", "three.Src", "lib.A", "b.LIB", "l.Out",
                        "x.o", "other.dsc"});
  EXPECT_EQ(run.asm_sources, (Words{"src/One.ASM"}));
  EXPECT_EQ(run.c_sources, (Words{"two.C"}));
  EXPECT_EQ(run.src_sources, (Words{"three.Src"}));
  EXPECT_EQ(run.objects, (Words{"One.obj", "two.obj", "three.obj", "x.o"}));
  EXPECT_EQ(run.libraries, (Words{"lib.A", "b.LIB"}));
  EXPECT_EQ(run.linked_inputs, (Words{"l.Out"}));
  EXPECT_EQ(run.locator_inputs, (Words{"-dk.dsc"}));
  // The first file that is not a description names the defaults.
  EXPECT_EQ(run.default_linked, "One.out");
  EXPECT_EQ(run.default_map, "One.map");
}

TEST(HulmRoute, EveryFittingRowAppliesAndTheModelIsChecked) {
  HulmRun run;
  // One word can reach several tools in different forms: -w goes unchanged to the compiler and
  // assembler and as -w0 to the linker and locator. The word after -o is taken as its argument. -M
  // alone and -Mc are separate cases, one for the linker and locator, the other for the compiler
  // and assembler, where it ends up after -w although it was read first.
  hulm_read_words(run, {"-M", "-Mc", "-w", "-ieee", "-o", "out/p.x", "-L", "-Lpath"});
  ASSERT_EQ(run.stop, HULM_RUNNING);
  hulm_finish_options(run);
  ASSERT_EQ(run.stop, HULM_RUNNING);
  EXPECT_TRUE(run.model_alone);
  EXPECT_EQ(run.model, 'c');
  EXPECT_EQ(run.format, 1);
  EXPECT_EQ(run.output_name, "out/p.x");
  EXPECT_EQ(run.output_base, "p");
  EXPECT_EQ(run.tool_options[HULM_COMPILER], (Words{"-w", "-Mc"}));
  EXPECT_EQ(run.tool_options[HULM_ASSEMBLER], (Words{"-w", "-Mc"}));
  EXPECT_EQ(run.tool_options[HULM_LINKER], (Words{"-M", "-w0", "-L", "-Lpath"}));
  EXPECT_EQ(run.tool_options[HULM_LOCATOR], (Words{"-M", "-w0", "-f1"}));

  HulmRun bad;
  hulm_read_words(bad, {"-Mq"});
  hulm_finish_options(bad);
  EXPECT_EQ(bad.error, HULM_INVALID_MODEL);
}

TEST(HulmRoute, ErrorsNameTheRowOrTheWord) {
  HulmRun missing;
  // -d is the last word, so no argument can follow it.
  hulm_read_words(missing, {"a.asm", "-d"});
  EXPECT_EQ(missing.error, HULM_MISSING_ARGUMENT);
  EXPECT_EQ(hulm_message(missing.error, missing.error_name), "missing argument at option \"-d\"");

  HulmRun unknown;
  hulm_read_words(unknown, {"-cx", "a.asm"});
  EXPECT_EQ(unknown.error, HULM_UNRECOGNIZED_OPTION);
  EXPECT_EQ(unknown.error_name, "-cx");
  EXPECT_TRUE(unknown.asm_sources.empty());  // reading stops at the error
}

// A start function that records its calls and answers from a script.
std::vector<std::string> g_started;
// Holds one answer for each start that a test expects. The fake takes the front element without
// checking, so the script must not run out.
std::vector<int> g_answers;

// Joins the program and its first argument, so a caller has to pass at least two words.
int fake_start(const char *program, char *const argv[]) {
  g_started.push_back(std::string(program) + " " + argv[1]);
  int answer = g_answers.front();
  g_answers.erase(g_answers.begin());
  return answer;
}

// The run is new for each test, but the record of starts is global and must be cleared. The
// directory ends in a slash because the tool's name is appended directly, as in "/kit/bin/pilg".
struct HulmStart : ::testing::Test {
  HulmRun run;
  void SetUp() override {
    g_started.clear();
    run.start = fake_start;
    run.program_directory = "/kit/bin/";
  }
};

TEST_F(HulmStart, ToolThatCannotStartIsTriedBesideHulm) {
  g_answers = {HOST_SPAWN_FAILED, 0};
  EXPECT_EQ(hulm_start_tool(run, "pilg", {"pilg", "-f", "x.arg"}), 0);
  EXPECT_EQ(g_started, (Words{"pilg -f", "/kit/bin/pilg -f"}));
  EXPECT_EQ(run.stop, HULM_RUNNING);
}

TEST_F(HulmStart, ToolFoundNowhereIsAnError) {
  // Both places fail, and the message names the plain tool, not the path tried last.
  g_answers = {HOST_SPAWN_FAILED, HOST_SPAWN_FAILED};
  hulm_start_tool(run, "kro", {"kro", "-f", "x.arg"});
  EXPECT_EQ(run.error, HULM_CANNOT_EXECUTE);
  EXPECT_EQ(hulm_message(run.error, run.error_name), "cannot execute \"kro\"");
}

TEST_F(HulmStart, NameWithADirectoryIsNotRetried) {
  // One answer is enough because a name that already has a directory says where the tool is; the
  // count below proves that no second start took place.
  g_answers = {HOST_SPAWN_FAILED};
  hulm_start_tool(run, "bin/pilg", {"bin/pilg", "-f", "x.arg"});
  EXPECT_EQ(g_started.size(), 1u);
  EXPECT_EQ(run.error, HULM_CANNOT_EXECUTE);
}

TEST_F(HulmStart, StatusesOfToolsThatRan) {
  // Statuses 0, 1 and 255 are passed on and the run continues. Status 3 stops it, and a tool ended
  // by a signal is reported as 3 as well.
  struct Case {
    int answer, status;
    HulmStop stop;
  } cases[] = {
      {0, 0, HULM_RUNNING},     {1, 1, HULM_RUNNING},
      {255, 255, HULM_RUNNING},  // ran and failed: not started again
      {3, 3, HULM_STOP_ABORT},  {HOST_SPAWN_SIGNALLED, 3, HULM_STOP_ABORT},
  };
  for (const Case &c : cases) {
    g_started.clear();
    // All rows share one run, and a row that aborts leaves it stopped, so the state is put back
    // first.
    run.stop = HULM_RUNNING;
    g_answers = {c.answer};
    EXPECT_EQ(hulm_start_tool(run, "quib", {"quib", "-f", "x.arg"}), c.status) << c.answer;
    EXPECT_EQ(run.stop, c.stop) << c.answer;
    EXPECT_EQ(g_started.size(), 1u) << c.answer;
  }
}

// A start function that keeps the argument file's name and its text.
std::string g_argument_name, g_argument_text;

// The text has to be copied while the fake tool runs, because the argument file is deleted once
// the tool returns. Its name is the third word, after the program and -f.
int reading_start(const char *, char *const argv[]) {
  g_argument_name = argv[2];
  g_argument_text.clear();
  if (FILE *f = std::fopen(argv[2], "r")) {
    // An int is needed to tell the end of the file from a byte of 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) g_argument_text += char(c);
    std::fclose(f);
  }
  return 0;
}

// Two runs started in the same twentieth of a second make the same name: when
// the other run holds it, the tool gets a fresh file and nothing is written
// through the other run's file.
TEST(HulmArgumentFile, NameHeldByAnotherRunIsPassedOver) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir_template[] = "/tmp/hulmargXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  HulmRun run;
  run.start = reading_start;
  hulm_make_argument_file_name(run, dir_template);
  ASSERT_FALSE(run.argument_file.empty());
  // At this point just the name has been chosen. The test itself creates the file, playing the
  // other run.
  const std::string taken = run.argument_file;
  FILE *other = std::fopen(taken.c_str(), "w");
  ASSERT_NE(other, nullptr);
  std::fputs("other run\n", other);
  // Closing writes the buffered text out, so that the file is complete before the tool starts.
  std::fclose(other);

  std::string source = "a.asm", object = "a.obj";
  EXPECT_EQ(hulm_run_tool(run, HULM_ASSEMBLER, {}, &source, &object, false), 0);
  EXPECT_EQ(run.error, HULM_OK);
  EXPECT_NE(g_argument_name, taken);
  // Each argument is quoted and has a line of its own, with the object and its option ahead of the
  // source.
  EXPECT_EQ(g_argument_text, "'-e'\n'-o'\n'a.obj'\n'a.asm'\n");
  EXPECT_FALSE(host_exists(g_argument_name.c_str()));  // deleted after the tool

  char text[32] = {};
  // Reading the line back shows that the file was neither emptied nor overwritten while the tool
  // had its own.
  other = std::fopen(taken.c_str(), "r");
  ASSERT_NE(other, nullptr);
  ASSERT_NE(std::fgets(text, sizeof text, other), nullptr);
  std::fclose(other);
  EXPECT_STREQ(text, "other run\n");
  hulm_delete_temporaries(run);
  std::remove(taken.c_str());
  rmdir(dir_template);
}

// Between tools the name is free and another run may take it: the end of this
// run leaves what that run wrote there.
TEST(HulmArgumentFile, NameTakenBetweenToolsIsLeftToTheOtherRun) {
  char dir_template[] = "/tmp/hulmargXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  HulmRun run;
  run.start = reading_start;
  hulm_make_argument_file_name(run, dir_template);
  std::string source = "a.asm", object = "a.obj";
  EXPECT_EQ(hulm_run_tool(run, HULM_ASSEMBLER, {}, &source, &object, false), 0);
  // Nobody held the name this time, so the tool gets exactly that file, and it is gone when the
  // tool has ended.
  EXPECT_EQ(g_argument_name, run.argument_file);
  EXPECT_FALSE(host_exists(run.argument_file.c_str()));

  FILE *other = std::fopen(run.argument_file.c_str(), "w");
  ASSERT_NE(other, nullptr);
  std::fclose(other);
  // The name is still stored in the run, but the file behind it is no longer this run's. The
  // cleanup must therefore go by what the run created and not by the name alone.
  hulm_delete_temporaries(run);
  EXPECT_TRUE(host_exists(run.argument_file.c_str()));
  std::remove(run.argument_file.c_str());
  rmdir(dir_template);
}

}  // namespace
