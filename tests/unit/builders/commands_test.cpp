// Create Build Scripts, Run Build Scripts and the downloader command.
#include "bld_commands.h"
#include "builders_fixture.h"

// Runs the script, build and downloader commands on the fixture's window and checks what they
// wrote to the temporary directory. The ports are recorders, so no box opens and no program
// starts, and the tests compare the recorded messages, statuses and command lines. The recorder
// only accumulates, so it is cleared before each further call whose output is compared on its own.
// The window and the files on disk carry over between the steps of a test.
TEST_F(BuilderTest, CreateScriptsChecksGroupsInOrder) {
  struct Case {
    std::vector<int> filled;
    const char *message;
  };
  const Case cases[] = {
      {{}, "none: There must be at least one parameter file."},
      {{2}, "none: There must be at least one header file."},
      {{2, 3}, "none: There must be a background handler file."},
      {{2, 3, 4, 5, 7}, "none: There must be a state handler code."},
  };
  for (const Case &c : cases) {
    // The tree is rebuilt for each case, since files added for the previous one would otherwise
    // still count. State n sits at index 6 + n, so the last case fills State 1 and leaves State 0
    // empty.
    bld_tree_standard(w.tree, BuilderKind::Dovel, 15);
    fill_boxes();
    for (int index : c.filled) bld_tree_add_file(w.tree, index, "f.asm");
    rec.clear();
    bld_create_build_scripts(w, rec.ports);
    EXPECT_EQ(rec.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(rec.statuses.empty());
  }
  EXPECT_TRUE(fs::is_empty(build));  // created, nothing written
  // With -1 the tree is built for no states at all. The groups checked earlier are filled, so the
  // command gets as far as the state check and fails there.
  w.settings.STATES = -1;
  bld_tree_standard(w.tree, BuilderKind::Dovel, -1);
  for (int index : {2, 3, 4}) bld_tree_add_file(w.tree, index, "f.asm");
  rec.clear();
  bld_create_build_scripts(w, rec.ports);
  EXPECT_EQ(rec.messages, std::vector<std::string>{"none: There must be a state handler code."});
  // A folder name of blanks counts as empty and is reported in the status text.
  w.TextFolderName = "  ";
  rec.clear();
  bld_create_build_scripts(w, rec.ports);
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Application not specified"});
}

TEST_F(BuilderTest, CreateScriptsDeletesFilesOfEmptyStates) {
  minimal_project();
  fs::create_directories(build);
  // A file goes when its name is "state" plus the number of an empty state, with any extension or
  // none and in either case. State 10 is filled below. A leading zero, a number above 15 and a
  // letter do not name a state, so those files must survive.
  for (const char *name : {"state1.asm", "STATE1.SRE", "state1", "state15.obj", "state10.lst",
                           "state01.asm", "state16.asm", "statex.asm"})
    write(build + "/" + name, "x");
  // Index 16 is 6 + 10, so this fills State 10, which becomes the highest state index.
  bld_tree_add_file(w.tree, 16, "s10.asm");
  bld_create_build_scripts(w, rec.ports);
  ASSERT_EQ(rec.messages.size(), 1u) << rec.messages[0];
  for (const char *gone : {"state1.asm", "STATE1.SRE", "state1", "state15.obj"})
    EXPECT_FALSE(fs::exists(build + "/" + gone)) << gone;
  for (const char *kept :
       {"state10.lst", "state01.asm", "state16.asm", "statex.asm", "state10.asm", "state0.asm"})
    EXPECT_TRUE(fs::exists(build + "/" + kept)) << kept;
  EXPECT_EQ(w.MaxStateIndex, 10);
}

TEST_F(BuilderTest, CreateScriptsReportsAFileItCannotWrite) {
  minimal_project();
  // The parent directories do not exist either, so the first script, ascmd.cmd, cannot be opened.
  w.TextBuildDirectory = root + "/no/such/build";
  bld_create_build_scripts(w, rec.ports);
  ASSERT_EQ(rec.messages.size(), 1u);
  // rfind with position 0 tests for a prefix, which leaves the system's own reason in the brackets
  // open.
  EXPECT_EQ(
      rec.messages[0].rfind("critical: Unable to write " + root + "/no/such/build/ascmd.cmd (", 0),
      0u);
  EXPECT_TRUE(rec.statuses.empty());
}

TEST_F(BuilderTest, EmptyBuildDirectoryWritesNothing) {
  minimal_project();
  w.TextBuildDirectory = "  ";
  bld_create_build_scripts(w, rec.ports);
  bld_file_save(w, rec.ports);
  bld_create_application(w, rec.ports);
  // Blanks count as no directory. Each of the three commands reports it once, and only creating
  // the application also sets a status.
  EXPECT_EQ(rec.messages, std::vector<std::string>(3, "critical: Build Directory not specified."));
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Unable to create Dovel code"});
}

TEST_F(BuilderTest, RunBuildScriptsStartsTheInterpreter) {
  fill_boxes();
  fs::create_directories(build);
  bld_run_build_scripts(w, rec.ports);
  EXPECT_EQ(rec.messages, std::vector<std::string>{
                              "critical: Build scripts not available.  Create Build Scripts."});
  EXPECT_TRUE(rec.starts.empty());

  // The capitals show that the script is found regardless of case, while the command line below
  // still names build.bat.
  write(build + "/BUILD.BAT", "@ECHO OFF\r\n");
  rec.clear();
  bld_run_build_scripts(w, rec.ports);
  const std::string kcmd = root + "/bin/kcmd";
  // The switch and the path form a single argument, with no blank between them.
  EXPECT_EQ(rec.starts,
            (std::vector<std::vector<std::string>>{{kcmd, "/C" + build + "/build.bat"}}));
  EXPECT_EQ(rec.outputs, std::vector<std::string>{build + "/build.log"});
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Executing the build scripts"});
  EXPECT_EQ(rec.messages, std::vector<std::string>{
                              "exclamation: Assembling the application.  Wait until the build "
                              "window closes before selecting OK."});

  rec.clear();
  // With a terminal set, the interpreter becomes its argument after -e, and the output file name
  // is empty instead of build.log.
  rec.ports.terminal = "xterm";
  bld_run_build_scripts(w, rec.ports);
  EXPECT_EQ(rec.starts[0],
            (std::vector<std::string>{"xterm", "-e", kcmd, "/C" + build + "/build.bat"}));
  EXPECT_EQ(rec.outputs[0], "");

  rec.clear();
  rec.start_ok = false;
  bld_run_build_scripts(w, rec.ports);
  // The message names the program that was to be started, here the terminal and not kcmd, and no
  // status is set.
  EXPECT_EQ(rec.messages, std::vector<std::string>{
                              "critical: Unable to start xterm (No such file or directory)."});
  EXPECT_TRUE(rec.statuses.empty());
}

TEST_F(BuilderTest, DownloaderCommandLine) {
  fill_boxes();
  // The outer blanks are trimmed and the inner one is kept. The path is one element of the
  // argument list, so it needs no quotes.
  w.settings.BIN = " /my kit ";
  bld_start_downloader(w, rec.ports);
  EXPECT_EQ(rec.starts,
            (std::vector<std::vector<std::string>>{{"/my kit/bin/DovelDL", build + "/MyApp.app"}}));
  EXPECT_EQ(rec.outputs, std::vector<std::string>{""});
  periodic();
  // periodic() replaces the whole window, so the boxes have to be filled again, which also sets
  // BIN back to /kit.
  fill_boxes();
  rec.clear();
  bld_start_downloader(w, rec.ports);
  EXPECT_EQ(rec.starts,
            (std::vector<std::vector<std::string>>{{"/kit/bin/Horlo", build + "/MyApp.tsk"}}));
}
