// frmMain: the builder's main window over the window model of the builder
// library: the application parameters, the source tree with Add File and
// Remove File, the five command buttons, the menus and the status bar.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "bgui_options.h"
#include "bgui_services.h"
#include "bgui_tree.h"
#include "bld_window.h"

class frmMain : public QMainWindow {
 public:
  // Loads the window for a builder whose program directory (with its final
  // '/') holds builder.ini.
  frmMain(BuilderKind kind, const std::string &program_dir, GuiServices services);
  // The Dovel builder's start with a project script named on its command line.
  void open_script(const QString &filename);
  // The window model the commands work on.
  BuilderWindow &model() { return model_; }

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  // A text box of the parameters frame and the model's text it shows.
  struct TextBox {
    QLineEdit *edit;
    std::string BuilderWindow::*text;
  };
  struct CheckBox {
    QCheckBox *box;
    int BuilderWindow::*check;
  };

  void build_parameters(QWidget *frame);
  void build_menus();
  void refresh_boxes();
  void refresh_tree(int select_group = -1, int select_file = -1);
  void folder_name_edited(const QString &text);
  void enable_derived_boxes();
  void add_file();
  void remove_file();
  void files_dropped(const QStringList &paths);
  void file_new();
  void file_open();
  void tools_options();
  void help_about();
  void set_status(const QString &text);
  void tick();

  BuilderWindow model_;
  GuiServices services_;
  BuilderPorts ports_;
  std::vector<TextBox> text_boxes_;
  std::vector<CheckBox> check_boxes_;
  QLineEdit *TextFolderName = nullptr;
  std::vector<QLineEdit *> derived_boxes_;  // enabled by a folder name
  SourceTreeWidget *TreeViewFileList = nullptr;
  QPushButton *CommandAddFile = nullptr;
  QPushButton *CommandRemoveFile = nullptr;
  QLabel *status_ = nullptr;
  QLabel *date_ = nullptr;
  QLabel *time_ = nullptr;
  QTimer clock_;
  frmOptions *options_ = nullptr;
};
