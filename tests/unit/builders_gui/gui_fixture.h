// The builders' windows under test: a QApplication on the offscreen
// platform, a temporary program directory for builder.ini, and services
// that record message boxes, file dialogs, starts and settings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bgui_main.h"

namespace fs = std::filesystem;

// One QApplication for the whole test program, made before the first test
// and deleted after the last (before Qt's own statics go).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "unit_builders_gui";
    static char *argv[] = {name, nullptr};
    // Without a display the tests run on the offscreen platform, whoever starts them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication *app_ = nullptr;
};

inline ::testing::Environment *const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class GuiTest : public ::testing::Test {
 protected:
  std::string root;                   // the kit's root; the program directory is root/bin
  std::vector<std::string> messages;  // "<title>|<icon>|<text>"
  std::vector<std::vector<std::string>> starts;
  std::vector<std::string> outputs;
  std::vector<QString> dialog_answers;  // answers of the file dialog, in order
  std::map<QString, QString> settings;  // "<title>/<key>" -> value
  bool start_ok = true;
  std::unique_ptr<frmMain> window;

  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "bguiXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    fs::create_directories(root + "/bin");
  }
  void TearDown() override {
    window.reset();
    fs::remove_all(root);
  }

  GuiServices services() {
    GuiServices s;
    s.message = [this](QWidget *, MessageIcon icon, const QString &title, const QString &text) {
      static const char *const names[] = {"none", "information", "exclamation", "critical"};
      messages.push_back(title.toStdString() + "|" + names[int(icon)] + "|" + text.toStdString());
    };
    s.open_file = [this](QWidget *, const QString &, const QString &) {
      if (dialog_answers.empty()) return QString();
      QString answer = dialog_answers.front();
      dialog_answers.erase(dialog_answers.begin());
      return answer;
    };
    s.start = [this](const std::vector<std::string> &argv, const std::string &output,
                     std::string &error) {
      starts.push_back(argv);
      outputs.push_back(output);
      if (!start_ok) error = "No such file or directory";
      return start_ok;
    };
    s.read_setting = [this](const QString &title, const QString &key) {
      return settings[title + "/" + key];
    };
    s.write_setting = [this](const QString &title, const QString &key, const QString &value) {
      settings[title + "/" + key] = value;
    };
    s.now = [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 30, 5)); };
    return s;
  }

  void open(BuilderKind kind = BuilderKind::Dovel) {
    window = std::make_unique<frmMain>(kind, root + "/bin/", services());
    window->show();
  }

  template <class T = QWidget>
  T *child(const char *name) {
    T *w = window->findChild<T *>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit *box(const char *name) { return child<QLineEdit>(name); }
  SourceTreeWidget *tree() { return child<SourceTreeWidget>("TreeViewFileList"); }
  // The tree item of a node: group index, file position (-1 for the group).
  QTreeWidgetItem *item(int group, int file = -1) {
    QTreeWidgetItem *root_item = tree()->topLevelItem(0);
    if (group == 1) return root_item;
    QTreeWidgetItem *g = root_item->child(group - 2);
    return file < 0 ? g : g->child(file);
  }
  void click(QTreeWidgetItem *it) {
    tree()->setCurrentItem(it);
    emit tree()->itemClicked(it, 0);
  }
  void press(const char *name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
  void menu(const char *name) { child<QAction>(name)->trigger(); }
  QString status() { return child<QLabel>("StatusText")->text(); }
  // Runs fn on the modal dialog that the next step opens.
  void on_modal(std::function<void(QWidget *)> fn) {
    QTimer::singleShot(0, [fn] {
      QWidget *modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      fn(modal);
    });
  }
  std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};
