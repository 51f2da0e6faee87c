// The download session of the downloader stand-ins.
#include "dl_send.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "dl_messages.h"
#include "fyrn.h"
#include "host.h"

namespace {

// Runs one download session through the link library and prints what happens at each step. dl_send
// starts Qt, describes the images, hands them over with the one call that fits the file's kind,
// and goes on to SKYLSendData only if that call answered 0. On Qt's offscreen or minimal platform
// an event filter on the application prints and answers message boxes and modal dialogs, so the
// session does not wait for a user. dl_exit_status then fits the session's status into the range
// of a process exit status.
constexpr uint8_t kUserApplicationType = 17;  // the library's type of a user application
constexpr uint8_t kSlotIndex = 0;             // the application's items: none are sent
constexpr uint32_t kParameter = 0;

void say(const std::string &text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// A line break becomes the two characters \n, so a text of several lines still prints as one line.
std::string one_line(const QString &text) {
  std::string s = text.toStdString(), out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Without a screen nobody can answer the library's message boxes and error
// dialog: each is printed when shown and answered at once. The progress dialog
// ignores the answer and ends with its session.
struct ScreenlessAnswers : QObject {
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() != QEvent::Show) return false;
    // Tested before the general dialog case, because a QMessageBox is also a QDialog.
    if (auto *box = qobject_cast<QMessageBox *>(object)) {
      say(dl_format(kMsgDialog, "message box", one_line(box->windowTitle()).c_str(),
                    one_line(box->text()).c_str()));
      // The click waits for the event loop, since the box is still being shown here. With box as
      // the context, Qt drops the call if the box is destroyed first.
      QTimer::singleShot(0, box, [box] {
        QAbstractButton *button = box->button(QMessageBox::Ok);
        if (!button) button = box->button(QMessageBox::No);
        if (button) button->click();
      });
      return false;
    }
    auto *dialog = qobject_cast<QDialog *>(object);
    // A dialog that holds a progress bar is neither printed nor rejected, and the same goes for
    // one that is not modal.
    if (!dialog || !dialog->isModal() || dialog->findChild<QProgressBar *>()) return false;
    std::string text;
    for (QLabel *label : dialog->findChildren<QLabel *>())
      if (!label->text().isEmpty()) text += (text.empty() ? "" : " | ") + one_line(label->text());
    say(dl_format(kMsgDialog, "dialog", one_line(dialog->windowTitle()).c_str(), text.c_str()));
    QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
    return false;
  }
};

void describe(const DownloadFile &file) {
  const bool dovel = file.kind == DownloadKind::Dovel;
  say(dl_format(dovel ? kMsgApplication : kMsgTask, file.name.c_str()));
  if (dovel)
    say(dl_format(kMsgParameterImage, file.parameter.name.c_str(), file.parameter.bytes.size()));
  say(dl_format(kMsgCodeImage, file.code.name.c_str(), file.code.bytes.size(),
                dl_word(file.code.bytes, kCodeSectionCountAt)));
  if (!dovel) return;
  if (file.database.name.empty())
    say(kMsgNoDatabase);
  else
    say(dl_format(kMsgDatabaseImage, file.database.name.c_str(), file.database.bytes.size()));
}

}  // namespace

// Examples: 7 stays 7, while -1 and 256 both become 255.
int dl_exit_status(int status) { return status >= 0 && status <= 255 ? status : 255; }

int dl_send(const DownloadFile &file, int argc, char **argv) {
  // A console start without a display still gets the library's windows, offscreen.
  if (!host_getenv("DISPLAY") && !host_getenv("WAYLAND_DISPLAY") && !host_getenv("QT_QPA_PLATFORM"))
    host_setenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform while this object is built, so the environment must be set before it.
  QApplication app(argc, argv);
  ScreenlessAnswers answers;
  const QString platform = QGuiApplication::platformName();
  // Asks Qt which platform it really chose, so a platform set by the user in QT_QPA_PLATFORM
  // counts too.
  if (platform == "offscreen" || platform == "minimal") app.installEventFilter(&answers);

  describe(file);
  int status;
  if (file.kind == DownloadKind::Dovel) {
    status = SKYLAddAppExt(kUserApplicationType, kSlotIndex, kParameter, file.name.c_str(),
                           file.parameter.bytes.data(), uint8_t(file.parameter.bytes.size()),
                           file.code.bytes.data(), uint16_t(file.code.bytes.size()),
                           file.database.bytes.empty() ? nullptr : file.database.bytes.data(),
                           uint16_t(file.database.bytes.size()));
    say(dl_format(kMsgAnswer, "SKYLAddAppExt", status));
  } else {
    status = SKYLAddPeriodicTask(uint16_t(file.code.bytes.size()), file.code.bytes.data());
    say(dl_format(kMsgAnswer, "SKYLAddPeriodicTask", status));
  }
  // After a failed hand-over nothing is sent, and that call's status is the result.
  if (status != 0) return status;
  status = SKYLSendData(nullptr);
  say(dl_format(kMsgAnswer, "SKYLSendData", status));
  return status;
}
