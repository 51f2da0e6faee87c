// The Qt 6 Widgets form of the library's user interface. A QApplication is
// made once when the host has none (offscreen when there is no display, so a
// console host never aborts) and is never destroyed by the library.
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "fyrn_ui.h"
#include "host.h"

namespace {

LinkUi *g_ui = nullptr;

void ensure_application() {
  if (QCoreApplication::instance()) return;
  if (!host_getenv("DISPLAY") && !host_getenv("WAYLAND_DISPLAY") && !host_getenv("QT_QPA_PLATFORM"))
    host_setenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fyrn";
  static char *argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

struct QtLinkUi : LinkUi {
  int MessageBox(void *owner, const std::string &text, const std::string &title, UiIcon icon,
                 UiButtons buttons) override {
    ensure_application();
    QMessageBox box(static_cast<QWidget *>(owner));
    box.setWindowTitle(QString::fromLatin1(title.c_str()));
    box.setText(QString::fromLatin1(text.c_str()));
    box.setIcon(icon == kUiIconNone ? QMessageBox::NoIcon : QMessageBox::Warning);
    if (buttons == kUiButtonsYesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      return box.exec() == QMessageBox::Yes ? kUiAnswerYes : kUiAnswerNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return kUiAnswerOk;
  }
  void Beep() override {
    ensure_application();
    QApplication::beep();
  }
};

}  // namespace

LinkUi &QtUi() {
  static QtLinkUi ui;
  return ui;
}

LinkUi &CurrentUi() { return g_ui ? *g_ui : QtUi(); }

void SetLinkUi(LinkUi *ui) { g_ui = ui; }
