// The builder's main window.
#include "bgui_main.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "bgui_about.h"
#include "bgui_analyze.h"
#include "bld_commands.h"
#include "bld_messages.h"
#include "bld_text.h"

namespace {

// The rows of the parameters frame, in the window's order.
struct TextRow {
  // Becomes the Qt object name, by which enable_derived_boxes finds some of the boxes.
  const char *name;
  const char *label;
  // Points to the model member that the box shows and edits, so one loop can serve all rows.
  std::string BuilderWindow::*text;
  // Zero leaves the length at Qt's default.
  int max_length;
  bool derived;     // a directory box: off until a folder name is typed
  bool dovel_only;  // the banner lines
};

// The form is filled in this order. A new text parameter needs a row here and a member in
// BuilderWindow.
const TextRow kTextRows[] = {
    {"TextFolderName", "Folder Name", &BuilderWindow::TextFolderName, 0, false, false},
    {"TextHeaderDirectory", "Header Directory", &BuilderWindow::TextHeaderDirectory, 0, true,
     false},
    {"TextSourceDirectory", "Source Directory", &BuilderWindow::TextSourceDirectory, 0, true,
     false},
    {"TextBuildDirectory", "Build Directory", &BuilderWindow::TextBuildDirectory, 0, true, false},
    {"TextIncludeDirectory", "Include Directory", &BuilderWindow::TextIncludeDirectory, 0, true,
     false},
    {"TextAssemblerDirectory", "Assembler Directory", &BuilderWindow::TextAssemblerDirectory, 0,
     true, false},
    {"TextApplicationName", "Application Name", &BuilderWindow::TextApplicationName, 0, false,
     false},
    {"TextDescription", "Description", &BuilderWindow::TextDescription, 0, false, false},
    {"TextBannerLine1", "Banner Line 1", &BuilderWindow::TextBannerLine1, 29, false, true},
    {"TextBannerLine2", "Banner Line 2", &BuilderWindow::TextBannerLine2, 29, false, true},
    {"TextVersionRequired", "Version Required", &BuilderWindow::TextVersionRequired, 6, false,
     false},
    {"TextPCInterface", "PC Interface", &BuilderWindow::TextPCInterface, 0, false, false},
};

// Ties a check box to an int member of the model, which holds 0 or 1.
struct CheckRow {
  const char *name;
  const char *caption;
  int BuilderWindow::*check;
};

const CheckRow kDovelChecks[] = {
    {"CheckPasswordSupport", "Password Support", &BuilderWindow::CheckPasswordSupport},
    {"CheckDatabaseSupport", "Database Support", &BuilderWindow::CheckDatabaseSupport},
};

const CheckRow kPeriodicChecks[] = {
    {"CheckMinute", "Allow Minute Task Execution", &BuilderWindow::CheckMinute},
    {"CheckHour", "Allow Hour Task Execution", &BuilderWindow::CheckHour},
    {"CheckDaily", "Allow Daily Task Execution", &BuilderWindow::CheckDaily},
};

// The command buttons: name, captions of the two builders, command.
struct CommandRow {
  const char *name;
  const char *dovel;
  const char *periodic;
  // Every command has this one signature, so a single click handler runs them all.
  void (*run)(BuilderWindow &, BuilderPorts &);
};

const CommandRow kCommandRows[] = {
    {"CommandCreateScript", "Create Build Scripts", "Create Build Scripts",
     bld_create_build_scripts},
    {"CommandBuildDovel", "Run Build Scripts", "Run Build Scripts", bld_run_build_scripts},
    {"Command1", "Create Dovel", "Create Periodic Task", bld_create_application},
    {"Command2", "Dovel Downloader", "Periodic Task Downloader", bld_start_downloader},
    {"Command3", "Analyze Dovel", "Analyze Periodic Task", bld_analyze},
};

// Twips per pixel on this screen (1440 twips to the inch).
int twips(int pixels, int dpi) { return dpi > 0 ? pixels * 1440 / dpi : pixels * 15; }

}  // namespace

// The order of construction matters: the model is loaded before the parameters are built, since
// they depend on its kind, and the status label must exist before the status port or set_status is
// used.
frmMain::frmMain(BuilderKind kind, const std::string &program_dir, GuiServices services)
    : services_(std::move(services)) {
  setObjectName("frmMain");
  setWindowTitle(bld_window_caption(kind));
  const QString title = bld_program_title(kind);
  ports_.message = [this, title](MessageIcon icon, const std::string &text) {
    services_.message(this, icon, title, QString::fromStdString(text));
  };
  ports_.status = [this](const std::string &text) { set_status(QString::fromStdString(text)); };
  ports_.start = [this](const std::vector<std::string> &argv, const std::string &output,
                        std::string &error) { return services_.start(argv, output, error); };
  // The window lives on the stack and exec waits for it, so each analysis gets a fresh one and the
  // report has to last only for this call.
  ports_.show_analysis = [this](const AnalysisReport &report) {
    frmAnalyze analyze(this, report);
    analyze.exec();
  };

  auto *central = new QWidget(this);
  auto *layout = new QVBoxLayout(central);
  auto *parameters = new QGroupBox("Application Parameters", central);
  auto *sources = new QGroupBox("Source File Setup", central);
  auto *upper = new QHBoxLayout;
  upper->addWidget(parameters, 3);
  upper->addWidget(sources, 2);
  layout->addLayout(upper);

  std::string error;
  // The result is kept until the end, so that a failure is reported once the window is filled. The
  // defaults hold in that case.
  bool loaded = bld_window_load(model_, kind, program_dir, error);
  build_parameters(parameters);

  auto *source_layout = new QVBoxLayout(sources);
  TreeViewFileList = new SourceTreeWidget(sources);
  source_layout->addWidget(TreeViewFileList);
  auto *file_buttons = new QHBoxLayout;
  CommandAddFile = new QPushButton("Add File", sources);
  CommandAddFile->setObjectName("CommandAddFile");
  CommandRemoveFile = new QPushButton("Remove File", sources);
  CommandRemoveFile->setObjectName("CommandRemoveFile");
  // Both buttons wait for a click in the tree, because they act on its current item.
  CommandAddFile->setEnabled(false);
  CommandRemoveFile->setEnabled(false);
  file_buttons->addWidget(CommandAddFile);
  file_buttons->addWidget(CommandRemoveFile);
  source_layout->addLayout(file_buttons);
  connect(CommandAddFile, &QPushButton::clicked, this, [this] { add_file(); });
  connect(CommandRemoveFile, &QPushButton::clicked, this, [this] { remove_file(); });
  connect(TreeViewFileList, &QTreeWidget::itemClicked, this, [this] {
    CommandAddFile->setEnabled(true);
    CommandRemoveFile->setEnabled(true);
    TreeViewFileList->accept_file_drops();
  });
  TreeViewFileList->on_drop = [this](const QStringList &paths) { files_dropped(paths); };

  auto *commands = new QHBoxLayout;
  for (const CommandRow &row : kCommandRows) {
    auto *button = new QPushButton(kind == BuilderKind::Dovel ? row.dovel : row.periodic, central);
    button->setObjectName(row.name);
    commands->addWidget(button);
    // The function pointer is copied into the handler, so it does not depend on the loop variable.
    connect(button, &QPushButton::clicked, this, [this, run = row.run] {
      // Read again at each click, so a changed terminal setting works without a restart.
      ports_.terminal =
          services_.read_setting(bld_program_title(model_.kind), kSettingTerminal).toStdString();
      run(model_, ports_);
      // Brings the label in line with the model, even when a command changed the status without
      // going through the port.
      set_status(QString::fromStdString(model_.status));
    });
  }
  layout->addLayout(commands);
  setCentralWidget(central);

  status_ = new QLabel(this);
  status_->setObjectName("StatusText");
  date_ = new QLabel(this);
  date_->setObjectName("StatusDate");
  time_ = new QLabel(this);
  time_->setObjectName("StatusTime");
  statusBar()->setObjectName("sbStatusBar");
  statusBar()->addWidget(status_, 1);
  statusBar()->addPermanentWidget(date_);
  statusBar()->addPermanentWidget(time_);
  connect(&clock_, &QTimer::timeout, this, [this] { tick(); });
  clock_.start(1000);
  // Fills date and time at once; the timer's first signal comes only after a second.
  tick();

  build_menus();
  // The widgets take their first contents from the loaded model here, after all of them have been
  // made.
  refresh_boxes();
  refresh_tree();
  set_status(QString::fromStdString(model_.status));
  if (!loaded)
    services_.message(this, MessageIcon::Critical, title,
                      QString::fromStdString(std::string(kMsgSettingsUnwritable) + error));
}

// Creates one line edit per table row that suits the builder, and records each with its model
// member so that refresh_boxes can fill it later. User input goes the other way, straight into the
// model through the signal handlers.
void frmMain::build_parameters(QWidget *frame) {
  const bool dovel = model_.kind == BuilderKind::Dovel;
  auto *form = new QFormLayout(frame);
  for (const TextRow &row : kTextRows) {
    if (row.dovel_only && !dovel) continue;
    auto *edit = new QLineEdit(frame);
    edit->setObjectName(row.name);
    if (row.max_length) edit->setMaxLength(row.max_length);
    form->addRow(row.label, edit);
    text_boxes_.push_back({edit, row.text});
    if (row.derived) {
      edit->setEnabled(false);
      derived_boxes_.push_back(edit);
    }
    // The member pointer tells which row this is: the version is only shown, the folder name also
    // derives the directories, and the rest are copied to the model as typed.
    if (row.text == &BuilderWindow::TextVersionRequired) {
      edit->setReadOnly(true);
    } else if (row.text == &BuilderWindow::TextFolderName) {
      TextFolderName = edit;
      // textEdited is sent for typing but not for setText, so refreshing the boxes does not start
      // another derivation.
      connect(edit, &QLineEdit::textEdited, this,
              [this](const QString &text) { folder_name_edited(text); });
    } else {
      connect(edit, &QLineEdit::textEdited, this, [this, member = row.text](const QString &text) {
        model_.*member = text.toStdString();
      });
    }
  }
  // The Dovel checks sit directly in the form, while the periodic ones get a framed group of their
  // own.
  QWidget *check_parent = frame;
  QLayout *check_layout = form;
  if (!dovel) {
    auto *control = new QGroupBox("Periodic Task Control", frame);
    check_layout = new QVBoxLayout(control);
    check_parent = control;
    form->addRow(control);
  }
  auto add_checks = [&](const CheckRow *rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      auto *box = new QCheckBox(rows[i].caption, check_parent);
      box->setObjectName(rows[i].name);
      if (dovel)
        form->addRow(box);
      else
        check_layout->addWidget(box);
      check_boxes_.push_back({box, rows[i].check});
      // Unlike textEdited, toggled is also sent when the program changes the box.
      connect(box, &QCheckBox::toggled, this,
              [this, member = rows[i].check](bool on) { model_.*member = on ? 1 : 0; });
    }
  };
  if (dovel)
    add_checks(kDovelChecks, std::size(kDovelChecks));
  else
    add_checks(kPeriodicChecks, std::size(kPeriodicChecks));
}

void frmMain::build_menus() {
  // Adds a named menu entry. The window is the context of the connection, so the handler is
  // dropped along with it.
  auto action = [this](QMenu *menu, const char *name, const char *caption, auto handler) {
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  QMenu *file = menuBar()->addMenu("&File");
  file->setObjectName("mnuFile");
  action(file, "mnuFileNew", "&New", [this] { file_new(); });
  action(file, "mnuFileOpen", "&Open...", [this] { file_open(); });
  action(file, "mnuFileSave", "&Save", [this] {
    bld_file_save(model_, ports_);
    set_status(QString::fromStdString(model_.status));
  });
  file->addSeparator();
  // Leaving by the menu goes through closeEvent, so the window position is saved this way too.
  action(file, "mnuFileExit", "E&xit", [this] { close(); });
  QMenu *tools = menuBar()->addMenu("&Tools");
  tools->setObjectName("mnuTools");
  action(tools, "mnuToolsOptions", "&Options...", [this] { tools_options(); });
  QMenu *help = menuBar()->addMenu("&Help");
  help->setObjectName("mnuHelp");
  action(help, "mnuHelpAbout", "&About ", [this] { help_about(); });
}

// Copies the model into the widgets; it has to be called after any change to the model that did
// not come from the boxes themselves.
void frmMain::refresh_boxes() {
  for (const TextBox &b : text_boxes_) {
    const QString text = QString::fromStdString(model_.*b.text);
    // setText moves the cursor to the end, so equal texts are skipped. This keeps the cursor in
    // place while a folder name is edited in the middle.
    if (b.edit->text() != text) b.edit->setText(text);
  }
  for (const CheckBox &c : check_boxes_) {
    // Without the blocker, setChecked would send toggled and write the value back to the model.
    QSignalBlocker block(c.box);
    c.box->setChecked(model_.*c.check != 0);
  }
}

// The model is the source for the tree display: handlers change model_.tree first and then call
// this, naming the node to select.
void frmMain::refresh_tree(int select_group, int select_file) {
  TreeViewFileList->show_tree(model_.tree, select_group, select_file);
}

void frmMain::enable_derived_boxes() {
  for (QLineEdit *edit : derived_boxes_) edit->setEnabled(true);
  for (const char *name :
       {"TextDescription", "TextBannerLine1", "TextBannerLine2", "TextPCInterface"})
    if (auto *edit = findChild<QLineEdit *>(name)) edit->setEnabled(true);
}

void frmMain::folder_name_edited(const QString &text) {
  // The model must hold the new text first, because the derivation reads it from there. For a
  // blank name nothing is derived and the other boxes stay as they are.
  model_.TextFolderName = text.toStdString();
  if (!bld_folder_name_change(model_)) return;
  refresh_boxes();
  enable_derived_boxes();
}

void frmMain::add_file() {
  QTreeWidgetItem *item = TreeViewFileList->currentItem();
  if (!item) return;
  const int group = item->data(0, kRoleGroupIndex).toInt();
  // Files can be added only while a group node is selected: the root is ruled out by its index, a
  // file node by a position of 0 or more.
  if (group == kRootIndex || item->data(0, kRoleFilePosition).toInt() >= 0) return;
  const QString path =
      services_.open_file(this, "Open", "Source Files (*.asm *.ASM);;All Files (*)");
  if (path.isEmpty()) return;
  bld_tree_add_file(model_.tree, group, path.toStdString());
  // Selecting the group again lets the next file be added to it without another click.
  refresh_tree(group, -1);
}

void frmMain::remove_file() {
  QTreeWidgetItem *item = TreeViewFileList->currentItem();
  if (!item) return;
  const int group = item->data(0, kRoleGroupIndex).toInt();
  const int position = item->data(0, kRoleFilePosition).toInt();
  // The reverse of the test in add_file: a negative position means a group node, which has no file
  // to remove.
  if (group == kRootIndex || position < 0) return;
  bld_tree_remove_file(model_.tree, group, size_t(position));
  // The positions stored in the tree items are stale after a removal, so the display has to be
  // renewed before the next one.
  refresh_tree(group, -1);
}

void frmMain::files_dropped(const QStringList &paths) {
  QTreeWidgetItem *item = TreeViewFileList->currentItem();
  if (!item) return;
  const int group = item->data(0, kRoleGroupIndex).toInt();
  // The root has no file list, so the drop is refused with a message and the model stays
  // unchanged.
  if (group == kRootIndex) {
    services_.message(this, MessageIcon::None, bld_program_title(model_.kind), kMsgRootDrop);
    return;
  }
  // Files dropped on a file node join that node's group, where the commands
  // and the project script see them.
  for (const QString &path : paths) bld_tree_add_file(model_.tree, group, path.toStdString());
  // The position is read from the item before the tree is shown anew. It still fits, since dropped
  // files are appended behind the existing ones.
  refresh_tree(group, item->data(0, kRoleFilePosition).toInt());
}

void frmMain::file_new() {
  bld_file_new(model_);
  refresh_boxes();
  refresh_tree();
  // The new tree has had no click yet, so the buttons go back to their starting state.
  CommandAddFile->setEnabled(false);
  CommandRemoveFile->setEnabled(false);
  set_status(QString::fromStdString(model_.status));
}

void frmMain::open_script(const QString &filename) {
  // Switched off before the attempt, so they stay off even when the script cannot be opened.
  CommandAddFile->setEnabled(false);
  CommandRemoveFile->setEnabled(false);
  if (!bld_file_open(model_, ports_, filename.toStdString())) return;
  // The directory boxes show what the model holds after opening; setting their texts derives
  // nothing.
  refresh_boxes();
  refresh_tree();
  if (!bld_trim(model_.TextFolderName).empty()) enable_derived_boxes();
}

void frmMain::file_open() {
  const QString filter = model_.kind == BuilderKind::Dovel
                             ? "Dovel Builder Script File (*.scr *.SCR)"
                             : "Periodic Task Builder Script File (*.psc *.PSC)";
  const QString path = services_.open_file(this, "Open", filter);
  // An empty path means that no file was chosen, and the current project stays.
  if (path.isEmpty()) return;
  open_script(path);
}

void frmMain::tools_options() {
  // The dialog is made on first use and kept for later calls, so refill has to renew its contents
  // each time before it is shown.
  if (!options_) options_ = new frmOptions(this, model_, services_);
  options_->refill();
  options_->exec();
  // Closing by the close box discards the dialog along with its entries, and the next call makes a
  // new one.
  if (options_->closed_by_close_box) {
    delete options_;
    options_ = nullptr;
    return;
  }
  // The entries reach the settings only with this flag set. The tree is not rebuilt here; a
  // changed STATES counts when bld_file_new next reads it.
  if (options_->CheckUpdateOptions)
    bld_settings_take_over(model_.settings, options_->bin(), options_->assembler(),
                           options_->states(), options_->version());
}

void frmMain::help_about() {
  frmAbout about(this, model_.kind, services_);
  about.exec();
}

// Label and model are set together, so they show the same status whether the text came from a port
// or a handler.
void frmMain::set_status(const QString &text) {
  status_->setText(text);
  model_.status = text.toStdString();
}

void frmMain::tick() {
  const QDateTime now = services_.now();
  date_->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
  time_->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
}

void frmMain::closeEvent(QCloseEvent *event) {
  // The pointer is cleared after the delete, so that a later tools_options makes a new dialog.
  delete options_;
  options_ = nullptr;
  // A minimized window has no useful geometry, so the values saved earlier are left alone.
  if (!isMinimized()) {
    const QString title = bld_program_title(model_.kind);
    const int dpi = logicalDpiX();
    const QRect frame = frameGeometry();
    // Stored in twips, which do not depend on the screen's resolution: 100 pixels at 96 dpi become
    // 100 * 1440 / 96 = 1500.
    services_.write_setting(title, "MainLeft", QString::number(twips(frame.x(), dpi)));
    services_.write_setting(title, "MainTop", QString::number(twips(frame.y(), dpi)));
    services_.write_setting(title, "MainWidth", QString::number(twips(frame.width(), dpi)));
    services_.write_setting(title, "MainHeight", QString::number(twips(frame.height(), dpi)));
  }
  // The close is accepted without asking about unsaved changes.
  event->accept();
}
