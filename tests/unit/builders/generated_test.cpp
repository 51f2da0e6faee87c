// The generated files, byte for byte: option files, wrapper sources, build.bat,
// the application and task files, the description text. Expected texts lie in
// data/ with LF ends (CR LF in the files); @BUILD@ stands for the build directory.
#include "bld_appfile.h"
#include "bld_batch.h"
#include "bld_commands.h"
#include "bld_sources.h"
#include "builders_fixture.h"

namespace {

// Generates scripts and texts from a window's boxes and file tree and compares them whole with
// stored or literal texts. The build directory has a new temporary name on each run, so it is
// replaced in the generated text before comparing, while the stored text gets CR LF line ends. The
// search restarts at the front after each replacement. It ends because the placeholder does not
// contain the path, and build must not be empty, since an empty string would match forever.
std::string with_placeholder(std::string text, const std::string &build) {
  for (size_t at; (at = text.find(build)) != std::string::npos;)
    text.replace(at, build.size(), "@BUILD@");
  return text;
}

}  // namespace

TEST_F(BuilderTest, DovelScriptsByteForByte) {
  minimal_project();
  // Index 8 is State 2. State 1 stays empty, so no state1.asm is written although the highest
  // state index is 2.
  bld_tree_add_file(w.tree, 8, "  /p/src/s2.asm ");
  bld_create_build_scripts(w, rec.ports);
  ASSERT_EQ(rec.messages,
            std::vector<std::string>{"information: Successful Generation of Dovel Build Scripts"});
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Build scripts generated"});
  const char *const files[] = {"ascmd.cmd",  "lkcmd.cmd", "lccmd.cmd", "common.asm", "state0.asm",
                               "state2.asm", "param.asm", "build.bat", "MyApp.app"};
  for (const char *name : files)
    EXPECT_EQ(with_placeholder(read(build + "/" + name), build),
              expected(std::string("dovel_") + name))
        << name;
  EXPECT_FALSE(fs::exists(build + "/state1.asm"));
  EXPECT_EQ(w.MaxStateIndex, 2);
}

TEST_F(BuilderTest, PeriodicScriptsByteForByte) {
  periodic();
  fill_boxes();
  // Only the minute and daily groups get files, the daily one two of them. The second and hour
  // sources are compared as well, so a wrapper is written even for an empty task.
  bld_tree_add_file(w.tree, 2, "/p/src/minute.asm");
  bld_tree_add_file(w.tree, 4, "/p/src/day1.asm");
  bld_tree_add_file(w.tree, 4, "/p/src/day2.asm");
  bld_create_build_scripts(w, rec.ports);
  ASSERT_EQ(rec.messages, std::vector<std::string>{
                              "information: Successful Generation of Periodic Task Build Scripts"});
  for (const char *name : {"second.asm", "minute.asm", "hour.asm", "daily.asm", "build.bat"})
    EXPECT_EQ(with_placeholder(read(build + "/" + name), build),
              expected(std::string("periodic_") + name))
        << name;
  EXPECT_TRUE(fs::exists(build + "/MyApp.psc"));
  EXPECT_FALSE(fs::exists(build + "/MyApp.tsk"));  // written by Create Periodic Task
}

TEST_F(BuilderTest, ApplicationFileVariants) {
  fill_boxes();
  // The blanks around the description are trimmed in the file. The DB line names a database image,
  // which the periodic form below does not have.
  w.TextDescription = "  Wakes you ";
  w.TextBannerLine1 = "ALARM";
  w.CheckDatabaseSupport = 1;
  w.CheckPasswordSupport = 1;
  w.TextPCInterface = "alarmpc.exe";
  EXPECT_EQ(bld_app_file(w).text,
            "[Dovel]\r\nName=Alarm\r\nDescription=Wakes you\r\nLine1=ALARM\r\nLine2=\r\nVersion "
            "Required=018\r\n"
            "PAR=myapp_par_018.bin\r\nCODE=myapp_code_018.bin\r\nDB=myapp_dbase_018.bin\r\n"
            "Password Support=YES\r\nApp Interface=alarmpc.exe\r\n");
  periodic();
  fill_boxes();
  // The version goes into the image name as typed, so 18 gives myapp_code_18.bin where 018 gave
  // myapp_code_018.bin. The folder name is put in lower case there.
  w.TextVersionRequired = "18";
  EXPECT_EQ(bld_app_file(w).text,
            "[Periodic Task]\r\nName=Alarm\r\nDescription=\r\nVersion Required=18\r\n"
            "CODE=myapp_code_18.bin\r\nApp Interface=\r\n");
}

TEST_F(BuilderTest, DescriptionTextByteForByte) {
  fill_boxes();
  w.TextDescription = "Wakes you";
  w.CheckDatabaseSupport = 1;
  w.TextPCInterface = "alarmpc.exe";
  EXPECT_EQ(bld_description_text(w).text, expected("dovel_MyApp.txt"));
  periodic();
  fill_boxes();
  // Set after fill_boxes(), which would put MyApp back.
  w.TextFolderName = "ThirteenChars";  // its code image name is 26 characters, cut to 25
  EXPECT_EQ(bld_description_text(w).text, expected("periodic_ThirteenChars.txt"));
}
