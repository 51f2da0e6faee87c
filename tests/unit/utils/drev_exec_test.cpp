// drev command execution: which commands need the interpreter, the batch
// file's text, temporary names and the interpreter variables.
#include "drev_exec.h"
#include "drev_test_support.h"

#include "host.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Checks the helpers that drev uses to run a command line. They decide whether the interpreter is
// needed, write the batch text for it, create the file that can hold that text and resolve
// variables that refer to other variables. The tests are independent of each other, but the last
// two touch the file system and the process environment and have to clean up after themselves.
TEST(DrevExecTest, NeedsShell) {
  const std::pair<const char *, bool> cases[] = {
      {"echo hi", true},
      {"  ECHO hi", true},
      {"DIR/w", true},
      {"dir", true},
      {"cd ..", true},
      {"rem x", true},
      {"vol", true},
      {"pilg x.asm", false},
      {"pilg x.asm > log", true},
      {"a | b", true},
      {"a < in", true},
      {"argecho %PATH%", true},
      {"one\ntwo", true},
      {"echoes x", false},
      {"copyright", false},
      {"tools/bin/pilg x", false},
      {"c:\\tools\\cd x", false},
      {"", false},
      {"   ", false},
      {"SET", true},
  };
  for (const auto &[command, shell] : cases) EXPECT_EQ(needs_shell(command), shell) << command;
}

TEST(DrevExecTest, BatchFileText) {
  // The error test follows each command, so a failure skips the rest. After the last command
  // control simply falls through the label to exit.
  EXPECT_EQ(batch_file_text("echo %HOME%"),
            "@echo off\necho %HOME%\nif ERRORLEVEL 1 goto handle_error\n\n:handle_error\nexit\n");
  EXPECT_EQ(batch_file_text("one\n\t  two"),
            "@echo off\none\nif ERRORLEVEL 1 goto handle_error\n"
            "two\nif ERRORLEVEL 1 goto handle_error\n\n:handle_error\nexit\n");
  // A long line is written whole, never as an empty line that would succeed.
  const std::string long_line = "echo " + std::string(300, 'x');
  EXPECT_NE(batch_file_text(long_line).find(long_line + "\n"), std::string::npos);
}

TEST(DrevExecTest, TempFilesAreNewAndPrivate) {
  char dir_template[] = "/tmp/drevXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  int fd1 = -1, fd2 = -1;
  std::string a = make_temp_file(dir, "cmdXXXXX.bat", 'X', &fd1);
  // The directory is given with a trailing slash here and without one above; both forms must work.
  std::string b = make_temp_file(dir + "/", "cmdXXXXX.bat", 'X', &fd2);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  // One slash plus the 12 characters of the pattern: 3 for "cmd", 5 replaced X's and 4 for ".bat".
  EXPECT_EQ(a.size(), dir.size() + 1 + 12);
  EXPECT_EQ(a.substr(dir.size(), 4), "/cmd");
  EXPECT_EQ(a.substr(a.size() - 4), ".bat");
  struct stat st;
  // The mode is read through the returned descriptor, which shows that it is open; 0600 lets just
  // the owner read and write.
  ASSERT_EQ(::fstat(fd1, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::close(fd1);
  ::close(fd2);
  host_remove(a.c_str());
  host_remove(b.c_str());
  int fd3 = -1;
  // On failure the name is empty and the descriptor keeps its -1, so there is nothing to close.
  EXPECT_EQ(make_temp_file(dir + "/missing", "cmdXXXXX.bat", 'X', &fd3), "");
  EXPECT_EQ(fd3, -1);
  host_rmdir(dir.c_str(), false);
}

TEST(DrevExecTest, InterpreterVariables) {
  // A needs a second step, through B, to become "/bin/sh". A reference to itself, one to an unset
  // variable and a value of 1100 characters are refused, while the lone percent sign in "50% off"
  // is plain text.
  host_setenv("DREV_T_A", "%DREV_T_B%/sh");
  host_setenv("DREV_T_B", "/bin");
  host_setenv("DREV_T_LOOP", "%DREV_T_LOOP%");
  host_setenv("DREV_T_UNSET_REF", "%DREV_T_NOT_SET%");
  host_setenv("DREV_T_SINGLE", "50% off");
  host_setenv("DREV_T_LONG", std::string(1100, 'x').c_str());
  std::string value;
  EXPECT_TRUE(expand_interpreter_variable("DREV_T_A", value));
  EXPECT_EQ(value, "/bin/sh");
  EXPECT_TRUE(expand_interpreter_variable("DREV_T_SINGLE", value));
  EXPECT_EQ(value, "50% off");
  EXPECT_FALSE(expand_interpreter_variable("DREV_T_LOOP", value));
  EXPECT_FALSE(expand_interpreter_variable("DREV_T_UNSET_REF", value));
  EXPECT_FALSE(expand_interpreter_variable("DREV_T_LONG", value));
  EXPECT_FALSE(expand_interpreter_variable("DREV_T_NOT_SET", value));
  // The environment belongs to the whole test process, so the names are cleared for the tests that
  // follow.
  for (const char *v :
       {"DREV_T_A", "DREV_T_B", "DREV_T_LOOP", "DREV_T_UNSET_REF", "DREV_T_SINGLE", "DREV_T_LONG"})
    host_setenv(v, nullptr);
}

}  // namespace
