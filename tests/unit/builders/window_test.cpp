// SourceTree, the folder name's derived boxes and File New.
#include "bld_tree.h"
#include "bld_window.h"
#include "builders_fixture.h"

// Checks the window model without a display: the tree's groups, the directories derived from the
// folder name, and the reset by File New. Groups are addressed by a node index in which 1 is the
// root and the first group is 2, so index minus 2 gives the position in the group list. The number
// of state groups comes from STATES when a tree is built and does not follow later changes until
// the next build.
TEST(SourceTreeStandard, StateGroupsFollowStates) {
  struct Case {
    BuilderKind kind;
    int states;
    int nodes;
  };
  // A Dovel tree has the root, four fixed groups and STATES + 1 states, so 15 gives 1 + 4 + 16 =
  // 21. With -1 no state is left, and above 254 the tree stays at 260 nodes. A periodic tree
  // ignores STATES.
  const Case cases[] = {
      {BuilderKind::Dovel, 15, 21},     {BuilderKind::Dovel, 0, 6},
      {BuilderKind::Dovel, -1, 5},      {BuilderKind::Dovel, 254, 260},
      {BuilderKind::Dovel, 32767, 260}, {BuilderKind::PeriodicTask, 15, 4},
  };
  for (const Case &c : cases) {
    SourceTree t;
    bld_tree_standard(t, c.kind, c.states);
    EXPECT_EQ(bld_tree_node_count(t), c.nodes) << c.states;
  }
  SourceTree t;
  bld_tree_standard(t, BuilderKind::Dovel, 15);
  EXPECT_EQ(bld_tree_group(t, 6)->text, "State 0");
  EXPECT_EQ(bld_tree_group(t, 21)->text, "State 15");
  EXPECT_EQ(bld_tree_group(t, 4)->key, "background");
  EXPECT_EQ(bld_tree_group(t, 1), nullptr);
  EXPECT_EQ(bld_tree_group(t, 22), nullptr);
  bld_tree_standard(t, BuilderKind::PeriodicTask, 15);
  EXPECT_EQ(bld_tree_group(t, 4)->text, "Day Task File File");
  EXPECT_EQ(bld_tree_group(t, 4)->key, "daily");
}

TEST(SourceTreeFiles, CheckMarkFollowsFiles) {
  SourceTree t;
  bld_tree_standard(t, BuilderKind::Dovel, 15);
  bld_tree_add_file(t, 3, "a.h");
  bld_tree_add_file(t, 3, "b.h");
  EXPECT_TRUE(bld_tree_group(t, 3)->checked);
  EXPECT_TRUE(bld_tree_remove_file(t, 3, 0));
  // The mark goes only with the last file; one is still left here.
  EXPECT_TRUE(bld_tree_group(t, 3)->checked);
  EXPECT_EQ(bld_tree_group(t, 3)->files, std::vector<std::string>{"b.h"});
  EXPECT_TRUE(bld_tree_remove_file(t, 3, 0));
  EXPECT_FALSE(bld_tree_group(t, 3)->checked);
  EXPECT_FALSE(bld_tree_remove_file(t, 3, 0));
  EXPECT_EQ(bld_tree_group(t, 6)->text, "State 0");  // indices never move
}

TEST_F(BuilderTest, FolderNameDerivesDirectories) {
  w.settings.BIN = "/k470";
  w.settings.ASSEMBLER = "/kro";
  w.TextFolderName = " alarm ";
  EXPECT_TRUE(bld_folder_name_change(w));
  EXPECT_EQ(w.TextFolderName, "alarm");
  EXPECT_EQ(w.TextHeaderDirectory, "/k470/app/alarm/h");
  EXPECT_EQ(w.TextSourceDirectory, "/k470/app/alarm/src");
  EXPECT_EQ(w.TextBuildDirectory, "/k470/app/alarm/build");
  EXPECT_EQ(w.TextIncludeDirectory, "/k470/include");
  EXPECT_EQ(w.TextAssemblerDirectory, "/kro");
  w.TextFolderName = "  ";
  // A blank name returns false and leaves the derived directories alone.
  EXPECT_FALSE(bld_folder_name_change(w));
  EXPECT_EQ(w.TextBuildDirectory, "/k470/app/alarm/build");
}

TEST_F(BuilderTest, FileNewEmptiesBoxesAndRebuildsTree) {
  fill_boxes();
  w.TextBannerLine1 = "HI";
  w.CheckDatabaseSupport = 1;
  w.TextVersionRequired = "470099";
  bld_tree_add_file(w.tree, 6, "s0.asm");
  w.settings.STATES = 9;
  w.status = "Build scripts generated";
  bld_file_new(w);
  EXPECT_EQ(bld_tree_node_count(w.tree), 15);
  EXPECT_EQ(w.TextFolderName, "");
  EXPECT_EQ(w.TextBuildDirectory, "");
  EXPECT_EQ(w.TextBannerLine1, "");
  // The version comes back from the settings, not from the 470099 in the box, and the 15 nodes
  // show that the tree used the new STATES of 9.
  EXPECT_EQ(w.TextVersionRequired, "470018");
  EXPECT_EQ(w.CheckDatabaseSupport, 0);
  EXPECT_EQ(w.status, "Ready");
}
