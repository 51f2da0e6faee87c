// The Qt 6 Widgets form of the library's user interface. A QApplication is
// made once when the host has none (offscreen when there is no display, so a
// console host never aborts) and is never destroyed by the library. Sessions
// run on the host's main thread. A power-management event is not watched.
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "fyrn_ui.h"
#include "host.h"

namespace {

constexpr int kDetailsHeight = 110;  // pixels the error dialog grows by to show its details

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

QString latin1(const std::string &text) { return QString::fromLatin1(text.c_str()); }

// The progress dialog: no close button, the progress text, a bar 0 to 100
// and a busy bar in place of the animation clip.
struct ProgressDialog : QDialog, ProgressView {
  QProgressBar *bar;
  ProgressDialog(QWidget *owner, const std::string &title, const std::string &text)
      : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("fyrnProgressDialog");
    setWindowTitle(latin1(title));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *busy = new QProgressBar(this);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(149, 25);
    layout->addWidget(busy);
    auto *label = new QLabel(latin1(text), this);
    label->setObjectName("progressText");
    layout->addWidget(label);
    bar = new QProgressBar(this);
    bar->setObjectName("progressBar");
    bar->setRange(0, 100);
    layout->addWidget(bar);
  }
  void SetProgress(int percent) override { bar->setValue(percent); }
  void reject() override {}  // Escape does not end a session
};

// The error dialog with its "Details >>" button.
struct ErrorDialogWidget : QDialog {
  ErrorDialogWidget(QWidget *owner, const std::string &title, const std::string &main_text,
                    const std::string &details_text)
      : QDialog(owner) {
    setObjectName("fyrnErrorDialog");
    setWindowTitle(latin1(title));
    auto *grid = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *main_label = new QLabel(latin1(main_text), this);
    main_label->setObjectName("mainMessage");
    main_label->setWordWrap(true);
    top->addWidget(main_label, 1, Qt::AlignTop);
    auto *buttons = new QVBoxLayout;
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("okButton");
    ok->setDefault(true);
    auto *more = new QPushButton("Details >>", this);
    more->setObjectName("detailsButton");
    buttons->addWidget(ok);
    buttons->addWidget(more);
    buttons->addStretch();
    top->addLayout(buttons);
    grid->addLayout(top);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line);
    auto *details = new QLabel(latin1(details_text), this);
    details->setObjectName("details");
    details->setWordWrap(true);
    details->setVisible(false);
    // The room the window gains goes to the details: the message stays at the top.
    grid->addWidget(details, 1, Qt::AlignTop);
    more->setVisible(!details_text.empty());
    // The window's height is the dialog's own business: it grows and shrinks by exactly 110 pixels.
    grid->setSizeConstraint(QLayout::SetNoConstraint);
    adjustSize();
    connect(ok, &QPushButton::clicked, this, [this] { done(-8); });
    connect(more, &QPushButton::clicked, this, [this, more, details] {
      bool expand = !details->isVisible();
      int height_before = height();
      details->setVisible(expand);
      more->setText(expand ? "Details <<" : "Details >>");
      resize(width(), height_before + (expand ? kDetailsHeight : -kDetailsHeight));
    });
  }
  void reject() override { done(-8); }
};

struct QtLinkUi : LinkUi {
  int MessageBox(void *owner, const std::string &text, const std::string &title, UiIcon icon,
                 UiButtons buttons) override {
    ensure_application();
    QMessageBox box(static_cast<QWidget *>(owner));
    box.setWindowTitle(latin1(title));
    box.setText(latin1(text));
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

  void RunProgressDialog(void *owner, const std::string &title, const std::string &text,
                         int interval_ms,
                         const std::function<bool(ProgressView &)> &tick) override {
    ensure_application();
    ProgressDialog dialog(static_cast<QWidget *>(owner), title, text);
    QTimer timer;
    timer.setSingleShot(true);
    // The timer is re-armed only after a step, so a step is never re-entered.
    QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
      if (tick(dialog))
        timer.start(interval_ms);
      else
        dialog.done(0);
    });
    timer.start(interval_ms);
    dialog.exec();
  }

  void RunHiddenLoop(int interval_ms, const std::function<bool()> &tick) override {
    ensure_application();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
      if (tick())
        timer.start(interval_ms);
      else
        loop.quit();
    });
    timer.start(interval_ms);
    loop.exec();
  }

  bool AskPacketPause(ProgressView &dialog) override {
    auto *owner = dynamic_cast<QWidget *>(&dialog);
    return QMessageBox::question(owner, "Debug", "Continue with next packet?",
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }

  void ErrorDialog(void *owner, const std::string &title, const std::string &main_text,
                   const std::string &details) override {
    ensure_application();
    ErrorDialogWidget dialog(static_cast<QWidget *>(owner), title, main_text, details);
    QApplication::beep();
    dialog.exec();
  }
};

}  // namespace

LinkUi &QtUi() {
  static QtLinkUi ui;
  return ui;
}

LinkUi &CurrentUi() { return g_ui ? *g_ui : QtUi(); }

void SetLinkUi(LinkUi *ui) { g_ui = ui; }
