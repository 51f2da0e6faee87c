// The project script file: writing, reading back, and what a damaged or
// foreign script does.
#include "bld_commands.h"
#include "bld_script.h"
#include "builders_fixture.h"

// Writes a builder window out as a script and reads scripts back, then compares text, boxes and
// tree groups. A script is a fixed run of lines for the boxes, a group count, and for each group a
// file count followed by that many paths. Nothing in it names a group, so position alone ties a
// list to its group in the tree. The tests therefore vary the counts, and check that a failed read
// leaves the window, and a failed save the script, as it was.
TEST_F(BuilderTest, ScriptRoundTripAndStableBytes) {
  minimal_project();
  w.TextDescription = "  a, \"quoted\" text ";
  w.CheckDatabaseSupport = 1;
  bld_tree_add_file(w.tree, 21, "/p/src/s15.asm");
  fs::create_directories(build);
  bld_file_save(w, rec.ports);
  ASSERT_TRUE(rec.messages.empty());
  const std::string first = read(build + "/MyApp.scr");
  // The description is saved with its outer blanks and its quotes unescaped; the blanks go when
  // the script is read, as the loaded window shows below.
  EXPECT_NE(first.find("\r\n  a, \"quoted\" text \r\n"), std::string::npos);
  // Four fixed groups and states 0 to 15 make 20. The first list belongs to group 2, which holds
  // the one parameter file.
  EXPECT_NE(first.find("\r\n20\r\n1\r\n/p/src/param.asm\r\n"), std::string::npos);
  bld_file_save(w, rec.ports);
  EXPECT_EQ(read(build + "/MyApp.scr"), first);

  BuilderWindow r;
  std::string error;
  ASSERT_TRUE(bld_window_load(r, BuilderKind::Dovel, root + "/bin/", error));
  ASSERT_TRUE(bld_file_open(r, rec.ports, build + "/MyApp.scr"));
  EXPECT_EQ(r.TextDescription, "a, \"quoted\" text");
  EXPECT_EQ(r.CheckDatabaseSupport, 1);
  EXPECT_EQ(r.TextBuildDirectory, build);
  ASSERT_EQ(r.tree.groups.size(), w.tree.groups.size());
  for (size_t g = 0; g < w.tree.groups.size(); ++g) {
    EXPECT_EQ(r.tree.groups[g].files, w.tree.groups[g].files) << g;
    // Check marks have no line in the script; after reading, a group is checked when it has files.
    EXPECT_EQ(r.tree.groups[g].checked, !w.tree.groups[g].files.empty()) << g;
  }
}

TEST_F(BuilderTest, ScriptGroupCountsAgainstTheTree) {
  fs::create_directories(build);
  // Written with STATES 2 (7 groups) and read with 15: later groups stay empty.
  std::string head = "App\nMyApp\n\n\n\n470018\n2\n0\n\nh\ns\n" + build + "\ni\na\n";
  write(build + "/small.scr",
        head + "7\n1\np.asm\n0\n0\n0\n0\n0\n1\ns2.asm");  // last line without an end
  ASSERT_TRUE(bld_file_open(w, rec.ports, build + "/small.scr"));
  EXPECT_EQ(w.CheckPasswordSupport, 1);  // any value other than 0 is checked
  EXPECT_EQ(w.tree.groups.size(), 20u);
  // Lists start at group index 2, so the seventh list lands in group 8, which is State 2.
  EXPECT_EQ(bld_tree_group(w.tree, 8)->files, std::vector<std::string>{"s2.asm"});

  // More groups than the tree: the state groups it needs are added, and a save keeps them all.
  std::string big = head + "25\n";
  for (int g = 0; g < 24; ++g) big += "0\n";
  write(build + "/big.scr", big + "1\ns20.asm\n");
  ASSERT_TRUE(bld_file_open(w, rec.ports, build + "/big.scr"));
  EXPECT_EQ(w.tree.groups.size(), 25u);
  // The 25 lists run from index 2 to 26, and states start at index 6, so the last one is State 20.
  EXPECT_EQ(bld_tree_group(w.tree, 26)->text, "State 20");
  // The group count must directly follow the assembler directory, the line "a"; adding 3 moves to
  // the line end that both searches share.
  EXPECT_EQ(bld_script_text(w).text.find("\r\n25\r\n"),
            bld_script_text(w).text.find("\r\na\r\n") + 3);

  // A script that ends early, or lists more groups than the builder can hold, changes nothing.
  BuilderWindow before = w;
  // The first group announces two files and the text ends after one, so the read fails part way
  // through the lists.
  write(build + "/cut.scr", head + "20\n2\nonly-one.asm\n");
  EXPECT_FALSE(bld_file_open(w, rec.ports, build + "/cut.scr"));
  write(build + "/huge.scr", head + "99999\n");
  EXPECT_FALSE(bld_file_open(w, rec.ports, build + "/huge.scr"));
  EXPECT_FALSE(bld_file_open(w, rec.ports, build + "/missing.scr"));
  ASSERT_EQ(rec.messages.size(), 3u);
  EXPECT_EQ(rec.messages[0], "critical: Unable to read the project script " + build +
                                 "/cut.scr (it ends before its last group).");
  EXPECT_EQ(w.tree.groups.size(), before.tree.groups.size());
  EXPECT_EQ(w.TextFolderName, before.TextFolderName);
}

TEST_F(BuilderTest, PeriodicScriptAlwaysHasThreeGroups) {
  periodic();
  fs::create_directories(build);
  // The script claims 7 groups but the tree keeps its three: the lists go to groups 2, 3 and 4,
  // the rest is ignored, and a save writes 3 as the count.
  write(build + "/t.psc",
        "T\nMyApp\nD\n470018\npc\n1\n0\n1\nh\ns\nb\ni\na\n7\n1\nm.asm\n0\n2\nd1.asm\nd2.asm\n0\n");
  ASSERT_TRUE(bld_file_open(w, rec.ports, build + "/t.psc"));
  EXPECT_EQ(w.tree.groups.size(), 3u);
  EXPECT_EQ(w.CheckMinute, 1);
  EXPECT_EQ(w.CheckDaily, 1);
  EXPECT_EQ(bld_tree_group(w.tree, 4)->files, (std::vector<std::string>{"d1.asm", "d2.asm"}));
  w.TextBuildDirectory = build;
  EXPECT_EQ(bld_script_text(w).text,
            "T\r\nMyApp\r\nD\r\n470018\r\npc\r\n1\r\n0\r\n1\r\nh\r\ns\r\n" + build +
                "\r\ni\r\na\r\n3\r\n1\r\nm.asm\r\n0\r\n2\r\nd1.asm\r\nd2.asm\r\n");
}

TEST_F(BuilderTest, SaveFailureKeepsTheOldScript) {
  minimal_project();
  fs::create_directories(build);
  bld_file_save(w, rec.ports);
  const std::string old = read(build + "/MyApp.scr");
  // Without write permission on the directory no file can be created or replaced in it, while the
  // old script stays readable.
  fs::permissions(build, fs::perms::owner_read | fs::perms::owner_exec);
  w.TextDescription = "changed";
  bld_file_save(w, rec.ports);
  // Restored before the checks, because a failing ASSERT leaves the test at once and would leave a
  // directory whose files cannot be deleted.
  fs::permissions(build, fs::perms::owner_all);
  if (geteuid() != 0) {  // root writes whatever the permissions say
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].rfind("critical: Unable to write " + build + "/MyApp.scr", 0), 0u);
    EXPECT_EQ(read(build + "/MyApp.scr"), old);
  }
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(build)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"MyApp.scr"});  // no temporary file left
  rec.clear();
  w.TextFolderName = " ";
  bld_file_save(w, rec.ports);
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Application not specified"});
}
