// The generation run: files, folders, pages and messages.
#include <algorithm>
#include <vector>

#include "wiz_run.h"
#include "wizard_fixture.h"

namespace {

// Drives RunGeneration from finished answers to files on disk, inside a scratch folder. The
// fixture supplies a builder.ini, a small project and three page callbacks that record what the
// user would be shown. Each test then compares the result code with the recorded texts and with
// the files present. The failure tests put a plain file where a folder belongs before they start
// the run.
class GenerationRun : public WizardDir {
 protected:
  void SetUp() override {
    WizardDir::SetUp();
    program_dir = dir + "/bin/";
    ASSERT_EQ(std::system(("mkdir -p '" + program_dir + "'").c_str()), 0);
    write_file(program_dir + "builder.ini", "BIN=k ASSEMBLER=k STATES=20 VERSION=470018");
    answers.project.abbreviation = "ABC";
    answers.project.name = "MyApp";
    answers.project.location = dir + "/MyApp";
    pages.message = [this](const std::string &m) { messages.push_back(m); };
    pages.generating = [this](const std::vector<std::string> &n) {
      generating = n;
      // The Generating page has closed before the first file is written.
      EXPECT_FALSE(file_exists(dir + "/MyApp/src/abcpor.asm"));
    };
    pages.done = [this](const std::vector<std::string> &f) { done = f; };
  }
  // The callbacks capture this and append to or replace the lists below; googletest builds a new
  // fixture for each test, so the lists start empty.
  std::string program_dir;
  WizardAnswers answers;
  WizardPages pages;
  std::vector<std::string> messages, generating, done;
};

TEST_F(GenerationRun, ProjectWithoutOptionalStates) {
  EXPECT_EQ(RunGeneration(answers, program_dir, pages), GenerationResult::kDone);
  EXPECT_TRUE(messages.empty());
  for (const char *file : {"src/abcpor.asm", "src/abcUtil.asm", "src/abcDisp.asm", "src/abcdef.asm",
                           "src/abcBckHd.asm", "src/abcban.asm", "src/abcset.asm", "h/abcvars.h",
                           "h/abc.h", "build/MyApp.scr"})
    EXPECT_TRUE(file_exists(dir + "/MyApp/" + file)) << file;
  EXPECT_FALSE(file_exists(dir + "/MyApp/src/abcsetbn.asm"));
  // Seven sources, two headers and the project script.
  EXPECT_EQ(generating.size(), 10u);
  EXPECT_EQ(generating.front(), "Generating...\\abcpor.asm");
  EXPECT_EQ(generating.back(), "MyApp.scr");
  ASSERT_EQ(done.size(), 10u);
  EXPECT_EQ(done[4], dir + "/MyApp/src/abcBckhd.asm");
  EXPECT_EQ(done.back(), dir + "/MyApp/build/MyApp.scr");
  std::string script = read_file(dir + "/MyApp/build/MyApp.scr");
  // Each entry after the first carries its CR LF in front, so 44 lines hold 43 line feeds and the
  // last line has none.
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 43);
  EXPECT_NE(script.back(), '\n');
}

TEST_F(GenerationRun, PasswordBringsPopupAndSetState) {
  // Password is the only answer set. The run itself must add popup and set state, and with them
  // five more files: 10 + 5 = 15.
  answers.project.password_support = 1;
  EXPECT_EQ(RunGeneration(answers, program_dir, pages), GenerationResult::kDone);
  for (const char *file :
       {"abcsetbn.asm", "abcpopup.asm", "abcpwdef.asm", "abcpwban.asm", "abcpwset.asm"})
    EXPECT_TRUE(file_exists(dir + "/MyApp/src/" + file)) << file;
  EXPECT_EQ(generating.size(), 15u);
  EXPECT_EQ(done.size(), 15u);
  EXPECT_NE(read_file(dir + "/MyApp/src/abcset.asm").find("abcSetStateManager:"),
            std::string::npos);
  EXPECT_NE(read_file(dir + "/MyApp/src/abcset.asm").find("CROWN HOME"), std::string::npos);

  // The rule works in one direction: popup turns set state on but leaves password off.
  ProjectRecord popup_only;
  popup_only.include_popup = 1;
  ApplyStateRules(popup_only);
  EXPECT_EQ(popup_only.include_set_state, 1);
  EXPECT_EQ(popup_only.password_support, 0);
}

TEST_F(GenerationRun, SourceFolderThatCannotBeMadeStopsBeforeTheScript) {
  // Making h also makes MyApp, which must exist before a plain file can take the place of src.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/MyApp/h'").c_str()), 0);
  write_file(dir + "/MyApp/src", "a file where the folder belongs");
  EXPECT_EQ(RunGeneration(answers, program_dir, pages), GenerationResult::kIncomplete);
  // One message for each of the seven sources. The run goes on after each failure and still writes
  // the headers, but neither the script nor the Done page follows.
  ASSERT_EQ(messages.size(), 7u);
  EXPECT_EQ(messages[0], "Couldn't create the " + dir + "/MyApp/src/abcpor.asm file!");
  EXPECT_EQ(messages[6], "Couldn't create the " + dir + "/MyApp/src/abcset.asm file!");
  EXPECT_TRUE(file_exists(dir + "/MyApp/h/abcvars.h"));
  EXPECT_FALSE(file_exists(dir + "/MyApp/build/MyApp.scr"));
  EXPECT_TRUE(done.empty());
}

TEST_F(GenerationRun, ScriptThatCannotBeWrittenStillShowsDone) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/MyApp'").c_str()), 0);
  write_file(dir + "/MyApp/build", "a file where the folder belongs");
  EXPECT_EQ(RunGeneration(answers, program_dir, pages), GenerationResult::kIncomplete);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Couldn't create the " + dir + "/MyApp/build/MyApp.scr file!");
  // The Done page lists the script as well, although it was not written; only the result code and
  // the message tell of the failure.
  EXPECT_EQ(done.size(), 10u);
}

TEST_F(GenerationRun, AbbreviationWithSeparatorIsRefused) {
  for (const char *abbreviation : {"a/b", "a\\"}) {
    // Both rounds share one fixture, so the first round's message has to go before the count is
    // checked again.
    messages.clear();
    answers.project.abbreviation = abbreviation;
    EXPECT_EQ(RunGeneration(answers, program_dir, pages), GenerationResult::kRefused);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("no file was written"), std::string::npos);
    EXPECT_FALSE(file_exists(dir + "/MyApp"));
    EXPECT_TRUE(generating.empty());
  }
}

}  // namespace
