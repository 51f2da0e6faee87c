// Shared fixture of the widget tests: one application object, HOME in a fresh
// folder, recorded message boxes and a way to answer modal pages.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "wiz_exchange.h"

// The tests run without a display whatever environment they are started in.
inline QApplication &test_application() {
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "unit_wizard_gui";
  static char *argv[] = {name, nullptr};
  static QApplication *application = new QApplication(argc, argv);
  return *application;
}

struct RecordedBox {
  QMessageBox::Icon icon;
  std::string title;
  std::string text;
};

class WizardGui : public ::testing::Test {
 protected:
  void SetUp() override {
    test_application();
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/wizard-gui-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home = tmpl;
    setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(std::system(("mkdir -p '" + home + "/bin'").c_str()), 0);
    std::ofstream(home + "/bin/builder.ini") << "BIN=k\nASSEMBLER=k\nSTATES=20\nVERSION=470018\n";
    ui.program_dir = home + "/bin/";
    ui.generating_interval_ms = 1;
    ui.message_box = [this](QWidget *, QMessageBox::Icon icon, const QString &title,
                            const QString &text) {
      boxes.push_back({icon, title.toStdString(), text.toStdString()});
    };
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + home + "'").c_str()), 0); }

  std::string home;
  WizardUi ui;
  std::vector<RecordedBox> boxes;
};

// Runs action on the dialog of type T once it is the active modal widget; the
// caller then does what opens it. A dialog that never opens ends the test run.
template <class T>
void on_modal(std::function<void(T *)> action) {
  auto *timer = new QTimer;
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, action, ticks] {
    if (auto *dialog = dynamic_cast<T *>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(dialog);
    } else if (++*ticks > 2000) {
      std::fprintf(stderr, "a modal page did not open\n");
      std::abort();
    }
  });
  timer->start(5);
}

// Clicks a check box on its indicator (a layout may stretch the box well past its text).
inline void tick(QAbstractButton *box) {
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}
