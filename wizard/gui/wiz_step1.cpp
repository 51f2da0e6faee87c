// The first page and the hand-over to the generation run.
#include "wiz_step1.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "host.h"
#include "wiz_files.h"
#include "wiz_gui_text.h"
#include "wiz_limits.h"
#include "wiz_progress.h"
#include "wiz_step2.h"

namespace {

// Refused in an abbreviation: the blank, the marks up to '/', the digits, and
// the backslash, which would separate folders in every file name.
bool refused_in_abbreviation(char16_t code) { return (code >= 32 && code <= 57) || code == '\\'; }

// The abbreviation filter tries the refused codes in this order.
std::u16string refused_codes() {
  // Gives 27 codes: 32 to 57, then the backslash. The order decides which message comes first when
  // a text holds several refused characters.
  std::u16string codes;
  for (char16_t code = 32; code <= 57; ++code) codes += code;
  codes += u'\\';
  return codes;
}

}  // namespace

// Builds the first page, connects its handlers and fills in the opening values. From here the
// boxes feed values_ through TakeValues(), ShowValues() writes them back, and OnNext() leads to
// the second page and on to Generate().
CWizardStep1Dlg::CWizardStep1Dlg(const WizardUi &ui)
    : QDialog(nullptr),
      ui_(ui),
      name_(new QLineEdit(this)),
      location_(new QLineEdit(this)),
      abbreviation_(new QLineEdit(this)),
      description_(new QLineEdit(this)),
      browse_(new QPushButton("...", this)),
      next_(new QPushButton("&Next >>", this)),
      cancel_(new QPushButton("Cancel", this)) {
  setWindowTitle(kStep1Caption);
  setWindowIcon(wiz_program_icon());

  auto *picture = new QLabel(this);
  picture->setPixmap(wiz_step1_picture());
  auto *caption1 = new CLabelControl("  Corvane USB Skyloom", this);
  auto *caption2 = new CLabelControl("Corvane Corporation", this);
  auto *left = new QVBoxLayout;
  left->addWidget(picture);
  left->addWidget(caption1);
  left->addWidget(caption2);
  left->addStretch(1);

  auto *form = new QGridLayout;
  auto add_row = [&](int row, const char *caption, QWidget *field) {
    auto *label = new QLabel(caption, this);
    // The buddy receives the focus when the mnemonic letter marked by & in the caption is pressed.
    label->setBuddy(field);
    form->addWidget(label, row, 0);
    form->addWidget(field, row, 1);
  };
  add_row(0, "Dovel &Name:", name_);
  form->addWidget(new QLabel("The first eight characters of Dovel Name will be automatically use "
                             "as directory default.",
                             this),
                  1, 1);
  // A grid cell takes one widget, so the edit box and its browse button share a container.
  auto *location_row = new QWidget(this);
  auto *location_layout = new QHBoxLayout(location_row);
  location_layout->setContentsMargins(0, 0, 0, 0);
  location_layout->addWidget(location_);
  location_layout->addWidget(browse_);
  add_row(2, "&Location:", location_row);
  add_row(3, "&Abreviation: (3 letters max only)", abbreviation_);
  form->addWidget(new QLabel("This will be used as prefix for filenames, labels, variables, "
                             "procedures, and macros.",
                             this),
                  4, 1);
  add_row(5, "Description / Notes: (Optional)", description_);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(next_);
  buttons->addWidget(cancel_);
  next_->setDefault(true);

  auto *right = new QVBoxLayout;
  right->addLayout(form);
  right->addStretch(1);
  auto *rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  right->addWidget(rule);
  right->addLayout(buttons);
  auto *layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right, 1);

  // The handlers are connected before the opening values are shown, so ShowValues() below already
  // runs through them.
  connect(name_, &QLineEdit::textChanged, this, [this] { OnNameChange(); });
  connect(location_, &QLineEdit::textChanged, this, [this] { OnLocationChange(); });
  connect(abbreviation_, &QLineEdit::textChanged, this, [this] { OnAbbreviationChange(); });
  connect(browse_, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(next_, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // Opening: the location starts as the base location, the shortest allowed.
  default_location_ = QString::fromStdString(host_home_dir()) + "/K470/App/";
  values_.location = default_location_.toStdString();
  base_location_ = default_location_;
  // Must be set before ShowValues(), because OnLocationChange() compares the text with this
  // length.
  base_length_ = int(base_location_.size());
  ShowValues();
  abbreviation_->setMaxLength(kAbbreviationLimit);
}

// Copies the boxes into values_ from top to bottom. A refused abbreviation stops it halfway: name
// and location are already stored by then, the description is not.
bool CWizardStep1Dlg::TakeValues() {
  values_.name = name_->text().toStdString();
  values_.location = location_->text().toStdString();
  QString abbreviation;
  if (!wiz_take_text(ui_, this, abbreviation_, kAbbreviationLimit, abbreviation)) return false;
  values_.abbreviation = abbreviation.toStdString();
  values_.description = description_->text().toStdString();
  return true;
}

void CWizardStep1Dlg::ShowValues() {
  // The name goes first, because a changed name makes OnNameChange() overwrite the location; the
  // next line then puts the stored location back.
  name_->setText(QString::fromStdString(values_.name));
  location_->setText(QString::fromStdString(values_.location));
  abbreviation_->setText(QString::fromStdString(values_.abbreviation));
  description_->setText(QString::fromStdString(values_.description));
}

void CWizardStep1Dlg::OnNameChange() {
  const QString name = name_->text();
  // A longer name, or one with a blank, leaves the location as it was: typing "Stopwatch" stops at
  // the folder "Stopwatc".
  if (!name.contains(' ') && name.size() <= 8) location_->setText(default_location_ + name);
}

void CWizardStep1Dlg::OnLocationChange() {
  const QString text = location_->text();
  const qsizetype n = text.size();
  const qsizetype p = std::max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  // n - p - 1 characters follow the last separator, so more than 9 means a folder name of over
  // eight. Without a separator p is -1 and the same count holds.
  if (n - p > 9) {
    // setText() emits textChanged and enters this handler again, so a long pasted name loses one
    // character per nested call until eight are left.
    location_->setText(text.left(n - 1));
    abbreviation_->setFocus();
  }
  if (n < base_length_) {
    // The nested call ends at once: the base location has exactly the minimum length and closes
    // with a separator.
    location_->setText(base_location_);
    browse_->setFocus();
  }
}

void CWizardStep1Dlg::OnAbbreviationChange() {
  QString text = abbreviation_->text();
  const std::u16string codes = refused_codes();
  for (qsizetype pass = text.size(); pass > 0; --pass) {
    for (char16_t code : codes) {
      if (!refused_in_abbreviation(code) || !text.contains(QChar(code))) continue;
      // Removes all occurrences of the code, so there is one message per distinct character. "1A1
      // " first loses its blank and then both digits, which leaves "A" after two messages.
      text.remove(QChar(code));
      {
        // The handler itself goes on with the shortened text.
        const QSignalBlocker blocker(abbreviation_);
        abbreviation_->setText(text);
      }
      // The box already holds the shortened text when the message appears.
      ui_.message_box(this, QMessageBox::Warning, kNotAlphaTitle, kNotAlpha);
      next_->setFocus();
    }
  }
}

void CWizardStep1Dlg::OnBrowse() {
  ui_.message_box(this, QMessageBox::Warning, kBrowseRefusedTitle, kBrowseRefused);
}

void CWizardStep1Dlg::OnNext() {
  if (!TakeValues()) return;
  // Comes before the completeness test, so an existing folder is reported even when other boxes
  // are still empty.
  if (!values_.location.empty() && DirectoryExists(values_.location)) {
    ui_.message_box(this, QMessageBox::Warning, kDirectoryUsedTitle, kDirectoryUsed);
    values_.location = default_location_.toStdString();
    location_->setFocus();
    // The name box already holds values_.name and emits no change, so the location stays at the
    // base instead of being derived from the name again.
    ShowValues();
    return;
  }
  if (values_.location.empty() || values_.name.empty() || values_.abbreviation.empty()) {
    ui_.message_box(this, QMessageBox::Critical, kIncompleteTitle, kIncomplete);
    return;
  }
  hide();
  // Lives on the stack until the switch is done, because Generate() still reads its answers after
  // the page has closed.
  CWizardStep2Dlg step2(this, ui_);
  step2.exec();
  switch (step2.result()) {
    case kPageFinish:
      Generate(step2);
      // The page closes as accepted whatever the run gave; generated_ holds the outcome.
      done(QDialog::Accepted);
      break;
    case kPageCancel:
      done(QDialog::Rejected);
      break;
    default:
      show();
      // Other results, such as going back, return here with the values last taken.
      ShowValues();
      break;
  }
}

void CWizardStep1Dlg::Generate(const CWizardStep2Dlg &step2) {
  // Null when the second page has no third page to offer; password and popup then count as 0 and
  // the resources keep their defaults.
  const CWizardStep3Dlg *step3 = step2.step3();
  WizardAnswers answers;
  values_.include_set_state = step2.set_state();
  values_.password_support = step3 ? step3->password() : 0;
  values_.include_popup = step3 ? step3->popup() : 0;
  answers.project = values_;
  answers.mode_banner = step2.ModeBanner();
  answers.set_banner = step2.SetBanner();
  if (step3) answers.resources = step3->Resources();

  WizardPages pages;
  pages.message = [this](const std::string &text) {
    ui_.message_box(this, QMessageBox::NoIcon, kProgramTitle, QString::fromStdString(text));
  };
  // exec() blocks, so the generation run waits here until the page has closed itself. The
  // callbacks wrap the dialogs, and the run hands them plain strings.
  pages.generating = [this](const std::vector<std::string> &names) {
    CGeneratingDlg page(names, ui_.generating_interval_ms, this);
    page.exec();
  };
  pages.done = [this](const std::vector<std::string> &files) {
    CDoneDlg page(files, this);
    page.exec();
  };
  values_.directory_name = values_.location.substr(host_base_offset(values_.location));
  // True just for kDone; other results leave it false.
  generated_ = RunGeneration(answers, ui_.program_dir, pages) == GenerationResult::kDone;
}

void CWizardStep1Dlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CWizardStep1Dlg::keyPressEvent(QKeyEvent *event) {
  // Swallowed here because QDialog would otherwise reject the page and end the wizard on Esc.
  if (wiz_is_dead_key(event)) return;
  if (event->key() == Qt::Key_F1) {
    ShowAbout();
    return;
  }
  // Keeps the default button working, since QDialog turns Enter into a click on it.
  QDialog::keyPressEvent(event);
}

void CWizardStep1Dlg::contextMenuEvent(QContextMenuEvent *event) {
  QMenu menu(this);
  menu.addAction(kAboutEntry, this, [this] { ShowAbout(); });
  // Blocks until an entry is chosen or the menu is dismissed, so the local menu outlives its use.
  // A right click inside an edit box opens that box's own menu instead.
  menu.exec(event->globalPos());
}
