// The Qt form of the library's dialogs, offscreen: the error dialog's
// details, the progress dialog and the hidden loop driven by their timers,
// and message boxes answered as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <string>

#include "fyrn_ui.h"

// Qt's offscreen platform loads fontconfig, which keeps its caches to the end
// (the same outside leak tests/lsan.supp names, for runs without that file).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The library makes the application on its first use; timers need it first.
void make_application() { QtUi().Beep(); }

// Runs action on the active modal widget once it is shown.
void when_modal(std::function<void(QWidget *)> action) {
  QTimer::singleShot(10, [action] {
    QWidget *w = QApplication::activeModalWidget();
    if (!w) {
      when_modal(action);
      return;
    }
    action(w);
  });
}

TEST(QtUi, ErrorDialogDetailsGrowAndShrink) {
  make_application();
  LinkUi &ui = QtUi();
  int heights[3] = {};
  QRect message_place[2];
  std::string texts[3];
  bool details_shown = false;
  when_modal([&](QWidget *w) {
    ASSERT_EQ(w->objectName(), "fyrnErrorDialog");
    auto *more = w->findChild<QPushButton *>("detailsButton");
    auto *details = w->findChild<QLabel *>("details");
    w->layout()->activate();
    heights[0] = w->height();
    texts[0] = more->text().toStdString();
    auto *message = w->findChild<QLabel *>("mainMessage");
    message_place[0] = message->geometry();
    more->click();
    w->layout()->activate();
    message_place[1] = message->geometry();
    heights[1] = w->height();
    texts[1] = more->text().toStdString();
    details_shown = !details->isHidden();
    more->click();
    heights[2] = w->height();
    texts[2] = more->text().toStdString();
    w->findChild<QPushButton *>("okButton")->click();
  });
  ui.ErrorDialog(nullptr, "Title", "Invalid response", "Details here");
  EXPECT_EQ(texts[0], "Details >>");
  EXPECT_EQ(texts[1], "Details <<");
  EXPECT_EQ(texts[2], "Details >>");
  EXPECT_EQ(heights[1], heights[0] + 110);
  EXPECT_EQ(heights[2], heights[0]);
  EXPECT_EQ(message_place[1], message_place[0]) << "the message keeps its place at the top";
  EXPECT_TRUE(details_shown);

  bool hidden_button = false;
  when_modal([&](QWidget *w) {
    hidden_button = w->findChild<QPushButton *>("detailsButton")->isHidden();
    w->close();
  });
  ui.ErrorDialog(nullptr, "Title", "Cannot communicate", "");
  EXPECT_TRUE(hidden_button) << "no details: no Details button";
}

TEST(QtUi, ProgressDialogAndHiddenLoopRunTheirTicks) {
  make_application();
  LinkUi &ui = QtUi();
  int ticks = 0;
  int last_value = -1;
  std::string title;
  ui.RunProgressDialog(nullptr, "Host Title", "Sending data ...", 1, [&](ProgressView &view) {
    view.SetProgress(++ticks * 10);
    if (auto *bar = QApplication::activeModalWidget()->findChild<QProgressBar *>("progressBar"))
      last_value = bar->value();
    title = QApplication::activeModalWidget()->windowTitle().toStdString();
    return ticks < 5;
  });
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(last_value, 50);
  EXPECT_EQ(title, "Host Title");

  int hidden = 0;
  ui.RunHiddenLoop(1, [&] { return ++hidden < 3; });
  EXPECT_EQ(hidden, 3);
}

TEST(QtUi, MessageBoxesAndThePacketPause) {
  make_application();
  LinkUi &ui = QtUi();
  std::string text;
  when_modal([&](QWidget *w) {
    auto *box = qobject_cast<QMessageBox *>(w);
    ASSERT_TRUE(box);
    text = box->text().toStdString();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(ui.MessageBox(nullptr, "Continue?", "T", kUiIconWarning, kUiButtonsYesNo), kUiAnswerNo);
  EXPECT_EQ(text, "Continue?");

  bool answered = true;
  ui.RunProgressDialog(nullptr, "T", "x", 1, [&](ProgressView &view) {
    when_modal([&](QWidget *w) {
      auto *box = qobject_cast<QMessageBox *>(w);
      if (box) {
        text = box->windowTitle().toStdString() + ": " + box->text().toStdString();
        box->button(QMessageBox::No)->click();
      }
    });
    answered = ui.AskPacketPause(view);
    return false;
  });
  EXPECT_FALSE(answered);
  EXPECT_EQ(text, "Debug: Continue with next packet?");
}

}  // namespace
