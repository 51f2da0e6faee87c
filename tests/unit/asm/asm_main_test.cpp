// Driver: a fatal end removes the object file that was being written, and
// leaves a finished one alone.
#include "asm_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Each test creates a small file in its own temporary directory, registers its path and calls the
// fatal exit in the child process that EXPECT_EXIT starts, so the parent can then check the path
// on disk. Registering nullptr clears the path before the exit. The helper returns an empty name
// if mkdtemp fails, which the tests assert against.
std::string make_file(const char *tag) {
  char dir[] = "/tmp/asmmainXXXXXX";
  if (!mkdtemp(dir)) return {};
  std::string name = std::string(dir) + "/" + tag + ".obj";
  FILE *f = std::fopen(name.c_str(), "w");
  std::fputs("half", f);
  std::fclose(f);
  return name;
}

TEST(AsmFatalExit, RemovesTheObjectBeingWritten) {
  std::string name = make_file("cut");
  ASSERT_FALSE(name.empty());
  EXPECT_EXIT(
      {
        asm_set_object_in_progress(name.c_str());
        asm_fatal_exit(2);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_NE(access(name.c_str(), F_OK), 0);
  rmdir(name.substr(0, name.rfind('/')).c_str());
}

TEST(AsmFatalExit, KeepsAnObjectThatWasFinished) {
  std::string name = make_file("done");
  ASSERT_FALSE(name.empty());
  EXPECT_EXIT(
      {
        asm_set_object_in_progress(name.c_str());
        asm_set_object_in_progress(nullptr);
        asm_fatal_exit(2);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(access(name.c_str(), F_OK), 0);
  // The file outlives the child process here and must go first, since rmdir takes only an empty
  // directory.
  std::remove(name.c_str());
  rmdir(name.substr(0, name.rfind('/')).c_str());
}

}  // namespace
