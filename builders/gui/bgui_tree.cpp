// The tree view of the SourceTree.
#include "bgui_tree.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

// Shows the model's groups and files as a checkable three-level tree and passes dropped files on.
// show_tree() rebuilds all items and stores in each one its group index and file position, which
// lead from an item back to the model. Drops stay off until accept_file_drops(); from then on the
// drag handlers admit whatever carries URLs, and dropEvent() hands the paths to on_drop without
// changing the tree itself.
SourceTreeWidget::SourceTreeWidget(QWidget *parent) : QTreeWidget(parent) {
  setObjectName("TreeViewFileList");
  setHeaderHidden(true);
  setColumnCount(1);
  setAcceptDrops(false);  // switched on by the first click on a node
  setDropIndicatorShown(false);
}

void SourceTreeWidget::show_tree(const SourceTree &tree, int select_group, int select_file) {
  // Deletes every item, so item pointers kept from an earlier call dangle after this.
  clear();
  auto *root = new QTreeWidgetItem({"Application"});
  root->setData(0, kRoleGroupIndex, kRootIndex);
  root->setData(0, kRoleFilePosition, -1);
  root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
  root->setCheckState(0, Qt::Checked);
  addTopLevelItem(root);
  QTreeWidgetItem *selected = select_group == kRootIndex ? root : nullptr;
  int index = kFirstGroupIndex;
  for (const SourceGroup &g : tree.groups) {
    auto *group = new QTreeWidgetItem(root, {QString::fromStdString(g.text)});
    group->setData(0, kRoleGroupIndex, index);
    group->setData(0, kRoleFilePosition, -1);
    group->setFlags(group->flags() | Qt::ItemIsUserCheckable);
    group->setCheckState(0, g.checked ? Qt::Checked : Qt::Unchecked);
    // A negative file position means the group itself; with a position of 2, the group's third
    // file is selected below instead.
    if (index == select_group && select_file < 0) selected = group;
    int position = 0;
    for (const std::string &path : g.files) {
      auto *file = new QTreeWidgetItem(group, {QString::fromStdString(path)});
      file->setData(0, kRoleGroupIndex, index);
      file->setData(0, kRoleFilePosition, position);
      file->setFlags(file->flags() | Qt::ItemIsUserCheckable);
      file->setCheckState(0, Qt::Checked);
      QFont bold = file->font(0);
      bold.setBold(true);
      file->setFont(0, bold);
      if (index == select_group && position == select_file) selected = file;
      ++position;
    }
    group->setExpanded(true);
    ++index;
  }
  root->setExpanded(true);
  if (selected) setCurrentItem(selected);
}

void SourceTreeWidget::accept_file_drops() {
  setAcceptDrops(true);
  // A scroll area receives its drag events through the viewport, so the flag is needed there too.
  viewport()->setAcceptDrops(true);
}

void SourceTreeWidget::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void SourceTreeWidget::dragMoveEvent(QDragMoveEvent *event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void SourceTreeWidget::dropEvent(QDropEvent *event) {
  if (!event->mimeData()->hasUrls()) return;
  QStringList paths;
  for (const QUrl &url : event->mimeData()->urls())
    paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
  event->acceptProposedAction();
  // An empty std::function throws when called, hence the test.
  if (on_drop) on_drop(paths);
}
