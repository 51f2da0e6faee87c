// Generating page, Done page and About box.
#include "wiz_progress.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "wiz_controls.h"
#include "wiz_gui_text.h"
#include "wiz_text.h"

// Shows the progress, the result and the program information of the wizard in three small dialogs.
// The progress dialog is driven by a timer of its own: ticks advance through the list of names,
// and the tick that reaches the end accepts the dialog. Until then both ways of closing it by
// hand, the Esc key and the window's close request, are swallowed. The other two wait for their OK
// button.
bool wiz_is_dead_key(QKeyEvent *event) { return event->key() == Qt::Key_Escape; }

CGeneratingDlg::CGeneratingDlg(const std::vector<std::string> &names, int interval_ms,
                               QWidget *parent)
    : QDialog(parent), names_(names), current_(new QLabel(kGeneratingFirst, this)) {
  setWindowTitle(kGeneratingCaption);
  setModal(true);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Please Wait...", this));
  current_->setMinimumWidth(280);
  layout->addWidget(current_);
  timer_.setInterval(interval_ms);
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  // Ticks need a running event loop, so the first name appears one interval after the dialog is
  // executed.
  timer_.start();
}

void CGeneratingDlg::OnTimer() {
  if (next_ < names_.size()) current_->setText(QString::fromStdString(names_[next_++]));
  // Tested in the same tick that shows a name: with two names the second tick shows the last one
  // and closes the page. An empty list closes on the first tick.
  if (next_ >= names_.size()) {
    // Stopped before accept(), since closeEvent() refuses to close while the timer is active.
    timer_.stop();
    accept();
  }
}

void CGeneratingDlg::keyPressEvent(QKeyEvent *event) {
  // QDialog would reject itself on Esc; other keys keep their usual handling.
  if (wiz_is_dead_key(event)) return;
  QDialog::keyPressEvent(event);
}

void CGeneratingDlg::closeEvent(QCloseEvent *event) {
  // The page ends itself once every name was shown.
  if (timer_.isActive()) event->ignore();
}

CDoneDlg::CDoneDlg(const std::vector<std::string> &files, QWidget *parent)
    : QDialog(parent), files_(new QLabel(this)), ok_(new QPushButton("OK", this)) {
  setWindowTitle(kDoneCaption);
  QStringList lines;
  for (const std::string &file : files) lines << QString::fromStdString(file);
  files_->setText(lines.join('\n'));
  files_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(kDoneHeading, this));
  layout->addWidget(files_);
  // The QString comes first so that + joins texts; two plain character arrays cannot be added.
  auto *closing = new QLabel(QString(kDoneClosing) + "\n\n" + kDoneEditing, this);
  closing->setWordWrap(true);
  layout->addWidget(closing);
  ok_->setDefault(true);
  layout->addWidget(ok_, 0, Qt::AlignHCenter);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent) {
  setWindowTitle(kAboutCaption);
  auto *layout = new QVBoxLayout(this);
  auto *icon = new QLabel(this);
  icon->setPixmap(wiz_program_icon());
  layout->addWidget(icon);
  layout->addWidget(new QLabel(kAboutVersion, this));
  layout->addWidget(new QLabel(kAboutProduct, this));
  auto *ok = new QPushButton("OK", this);
  ok->setDefault(true);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
