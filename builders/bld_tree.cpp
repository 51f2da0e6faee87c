// SourceTree model.
#include "bld_tree.h"

namespace {

// Builds and edits the list of source groups that stands behind the builder's tree. Node indices
// are positions in that list plus two, so the fixed groups come first and the state groups follow
// in number order. Lookups by index return null outside the list, and the editing functions rest
// on that check. A group's check mark is set when a file is added and cleared when its last file
// goes.
struct GroupRow {
  const char *text;
  const char *key;
};

// The row order fixes the node indices 2 to 5, which puts State 0 at kStateZeroIndex. A new row
// would shift every state group and must be matched in kFixedDovelGroups.
constexpr GroupRow kDovelGroups[] = {
    {"Parameter File", "parameter"},
    {"Header File", "header"},
    {"Background Handler File", "background"},
    {"Common Files", "common"},
};

constexpr GroupRow kPeriodicGroups[] = {
    {"Minute Task File", "minute"},
    {"Hour Task File", "hour"},
    {"Day Task File File", "daily"},
};

constexpr int kFixedDovelGroups = 4;

// No key is set, so state groups are reached by index.
void add_state_group(SourceTree &tree, int number) {
  SourceGroup g;
  g.text = "State " + std::to_string(number);
  tree.groups.push_back(g);
}

}  // namespace

void bld_tree_standard(SourceTree &tree, BuilderKind kind, int states) {
  tree.groups.clear();
  if (kind == BuilderKind::PeriodicTask) {
    for (const GroupRow &row : kPeriodicGroups)
      tree.groups.push_back({row.text, row.key, false, {}});
    return;
  }
  for (const GroupRow &row : kDovelGroups) tree.groups.push_back({row.text, row.key, false, {}});
  int highest = states > kHighestStateGroup ? kHighestStateGroup : states;
  // The upper bound is included: states = 3 makes State 0 to State 3, four groups, and -1 makes
  // none.
  for (int n = 0; n <= highest; ++n) add_state_group(tree, n);
}

void bld_tree_extend_states(SourceTree &tree, int group_count) {
  while (int(tree.groups.size()) < group_count) {
    // The next number follows from the size: with 7 groups, 7 - 4 gives State 3.
    int number = int(tree.groups.size()) - kFixedDovelGroups;
    if (number > kHighestStateGroup) break;
    add_state_group(tree, number);
  }
}

int bld_tree_node_count(const SourceTree &tree) {
  int count = 1 + int(tree.groups.size());
  for (const SourceGroup &g : tree.groups) count += int(g.files.size());
  return count;
}

// The pointer goes into the groups vector, so adding groups or rebuilding the tree can invalidate
// it.
SourceGroup *bld_tree_group(SourceTree &tree, int index) {
  int i = index - kFirstGroupIndex;
  return i >= 0 && i < int(tree.groups.size()) ? &tree.groups[size_t(i)] : nullptr;
}

const SourceGroup *bld_tree_group(const SourceTree &tree, int index) {
  return bld_tree_group(const_cast<SourceTree &>(tree), index);
}

const SourceGroup *bld_tree_group_by_key(const SourceTree &tree, std::string_view key) {
  for (const SourceGroup &g : tree.groups)
    if (g.key == key) return &g;
  return nullptr;
}

int bld_tree_file_count(const SourceTree &tree, int index) {
  const SourceGroup *g = bld_tree_group(tree, index);
  return g ? int(g->files.size()) : 0;
}

void bld_tree_add_file(SourceTree &tree, int index, const std::string &path) {
  SourceGroup *g = bld_tree_group(tree, index);
  if (!g) return;
  g->files.push_back(path);
  g->checked = true;
}

bool bld_tree_remove_file(SourceTree &tree, int index, size_t position) {
  SourceGroup *g = bld_tree_group(tree, index);
  if (!g || position >= g->files.size()) return false;
  // Later files move down one place, so positions read before the call no longer hold.
  g->files.erase(g->files.begin() + long(position));
  if (g->files.empty()) g->checked = false;
  return true;
}

int bld_tree_state_groups(const SourceTree &tree, BuilderKind kind) {
  if (kind != BuilderKind::Dovel) return 0;
  int n = int(tree.groups.size()) - kFixedDovelGroups;
  return n > 0 ? n : 0;
}
