// The tree view of the SourceTree: check marks, bold file nodes, and files
// dropped from the file manager onto the selected node (not the node under
// the mouse).
#pragma once

#include <QStringList>
#include <QTreeWidget>
#include <functional>

#include "bld_tree.h"

// Roles of an item: the node index of its group (1 for the root) and, for a
// file node, its position in the group (-1 otherwise).
inline constexpr int kRoleGroupIndex = Qt::UserRole;
inline constexpr int kRoleFilePosition = Qt::UserRole + 1;

class SourceTreeWidget : public QTreeWidget {
 public:
  explicit SourceTreeWidget(QWidget *parent);
  // Called with the dropped files' paths, in the drop's order.
  std::function<void(const QStringList &paths)> on_drop;
  // Takes files dropped from the file manager from now on.
  void accept_file_drops();
  // Shows the tree of the model and selects the node (group index, file position).
  void show_tree(const SourceTree &tree, int select_group, int select_file);

 protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
};
