// SourceTree: the builder's tree of source-file groups. The root "Application"
// is node 1, the groups follow at fixed indices from 2 in the order of their
// creation, and a group's children are the paths of its files in the order
// they were added. Every command reads the project's files from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which of the two builders a window belongs to.
enum class BuilderKind { Dovel, PeriodicTask };

// The highest state group the tree is built with, whatever STATES says.
constexpr int kHighestStateGroup = 254;
// Index of the root node and of the first group.
constexpr int kRootIndex = 1;
constexpr int kFirstGroupIndex = 2;
// Index of the group State 0 in the Dovel builder's tree.
constexpr int kStateZeroIndex = 6;

// One group node: its text and key, its check mark, and its file nodes' texts.
struct SourceGroup {
  std::string text;
  std::string key;
  bool checked = false;
  std::vector<std::string> files;
};

struct SourceTree {
  std::vector<SourceGroup> groups;  // groups[i] is the node at index i + 2
};

// Builds the standard tree of the builder: the fixed groups, and for the Dovel
// builder State 0 to State `states` (none when negative, at most State 254).
void bld_tree_standard(SourceTree &tree, BuilderKind kind, int states);
// Appends state groups until the tree has at least group_count groups (never
// beyond State 254); the Dovel builder's reading of a larger project script.
void bld_tree_extend_states(SourceTree &tree, int group_count);
// Number of nodes of the tree (the root, the groups and the file nodes).
int bld_tree_node_count(const SourceTree &tree);
// The group at a node index, or nullptr when the index names no group.
SourceGroup *bld_tree_group(SourceTree &tree, int index);
const SourceGroup *bld_tree_group(const SourceTree &tree, int index);
// The group with the given key, or nullptr.
const SourceGroup *bld_tree_group_by_key(const SourceTree &tree, std::string_view key);
// Number of files of the group at an index (0 when there is no such group).
int bld_tree_file_count(const SourceTree &tree, int index);
// Appends a file node to a group and checks the group.
void bld_tree_add_file(SourceTree &tree, int index, const std::string &path);
// Removes the file at a position of a group; the group's check mark goes with
// its last file. False when there is no such file.
bool bld_tree_remove_file(SourceTree &tree, int index, size_t position);
// Number of state groups of the Dovel builder's tree.
int bld_tree_state_groups(const SourceTree &tree, BuilderKind kind);
