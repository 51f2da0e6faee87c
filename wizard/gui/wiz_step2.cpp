// The second page.
#include "wiz_step2.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "wiz_gui_text.h"
#include "wiz_limits.h"
#include "wiz_progress.h"

// Builds the banner page, keeps its answers apart from the controls and runs the third page.
// TakeValues copies the controls into values_ and include_set_state_, ShowValues copies them back,
// and the click handlers take the values before they switch fields on or off. A value set in code
// must therefore be shown before the next TakeValues, or the old box state overwrites it. Back,
// the close box and the third page's Finish or Cancel end the page through OkEnding, which keeps
// it open while a value is refused.
CWizardStep2Dlg::CWizardStep2Dlg(QWidget *parent, const WizardUi &ui)
    : QDialog(parent),
      ui_(ui),
      set_state_box_(new QCheckBox("Include Set State", this)),
      set_group_(new QGroupBox("Set Banner", this)),
      set_column_caption_(nullptr),
      back_(new QPushButton("<< &Back", this)),
      next_(new QPushButton("&Next >>", this)) {
  setWindowTitle(kStep2Caption);
  setWindowIcon(wiz_program_icon());
  labels_[0] = new CLabelControl("Enter Default Displays here:", this);
  labels_[1] = new CLabelControl("Below is your guide for entering data:", this);

  auto *mode_group = new QGroupBox("Mode Banner", this);
  // One banner's two lines: check box, text, column caption and column box.
  auto make_lines = [this](QGroupBox *group, int first, QLabel **column_caption) {
    auto *grid = new QGridLayout(group);
    auto *caption = new QLabel("Column No:", group);
    grid->addWidget(caption, 0, 2);
    if (column_caption) *column_caption = caption;
    for (int i = 0; i < 2; ++i) {
      LineControls &c = lines_[first + i];
      c.check = new QCheckBox(i == 0 ? "Line 1" : "Line 2", group);
      c.text = new QLineEdit(group);
      c.column = new RangeEdit(group);
      grid->addWidget(c.check, i + 1, 0);
      grid->addWidget(c.text, i + 1, 1);
      grid->addWidget(c.column, i + 1, 2);
    }
  };
  make_lines(mode_group, kMode1, nullptr);
  make_lines(set_group_, kSet1, &set_column_caption_);

  auto *guide = new QLabel(this);
  guide->setPixmap(wiz_guide_picture());

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  back_->setDefault(true);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(labels_[0]);
  layout->addWidget(mode_group);
  layout->addWidget(set_state_box_);
  layout->addWidget(set_group_);
  layout->addWidget(labels_[1]);
  layout->addWidget(guide);
  layout->addLayout(buttons);

  // The enabled states of the page as it opens.
  lines_[kMode1].check->setEnabled(false);
  lines_[kMode2].text->setEnabled(false);
  lines_[kMode2].column->setEnabled(false);
  set_group_->setEnabled(false);
  lines_[kSet1].check->setEnabled(false);
  // Disabled in their own right, these stay grey when set_group_ is enabled again; OnSetState and
  // OnSetLine2 have to switch them on themselves.
  for (QWidget *w :
       {static_cast<QWidget *>(set_column_caption_), static_cast<QWidget *>(lines_[kSet1].text),
        static_cast<QWidget *>(lines_[kSet1].column), static_cast<QWidget *>(lines_[kSet2].check),
        static_cast<QWidget *>(lines_[kSet2].text), static_cast<QWidget *>(lines_[kSet2].column)})
    w->setEnabled(false);

  // clicked fires for the user's clicks but not for setChecked, so ShowValues does not run these
  // handlers; code that changes a box must call them itself.
  connect(lines_[kMode2].check, &QCheckBox::clicked, this, [this] { OnModeLine2(); });
  connect(set_state_box_, &QCheckBox::clicked, this, [this] { OnSetState(); });
  connect(lines_[kSet2].check, &QCheckBox::clicked, this, [this] { OnSetLine2(); });
  connect(next_, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(back_, &QPushButton::clicked, this, [this] {
    result_ = kPageBack;
    OkEnding();
  });

  // Opening: columns 1, line 1 of each banner checked, no set state.
  for (LineValues &v : values_) v.column = 1;
  values_[kMode1].check = values_[kSet1].check = 1;
  for (int l = 0; l < kLineCount; ++l) {
    lines_[l].column->SetRange(kColumnFirst, kColumnLast);
    lines_[l].text->setMaxLength(kBannerTextLimit);
  }
  ShowValues();
  for (CLabelControl *label : labels_) label->SetBackColor(palette().color(QPalette::Button));
}

CWizardStep2Dlg::~CWizardStep2Dlg() = default;

void CWizardStep2Dlg::showEvent(QShowEvent *event) {
  // Only the first showing hides the parent; when the page comes back from the third page, opened_
  // is already set.
  if (!opened_) {
    opened_ = true;
    if (parentWidget()) parentWidget()->hide();
  }
  QDialog::showEvent(event);
}

BannerAnswers CWizardStep2Dlg::ModeBanner() const {
  return {values_[kMode1].text.toStdString(), values_[kMode2].text.toStdString(),
          values_[kMode1].column, values_[kMode2].column, values_[kMode2].check};
}

BannerAnswers CWizardStep2Dlg::SetBanner() const {
  return {values_[kSet1].text.toStdString(), values_[kSet2].text.toStdString(),
          values_[kSet1].column, values_[kSet2].column, values_[kSet2].check};
}

// Stops at the first refused value: earlier lines are then updated, while later ones and
// include_set_state_ keep their old values.
bool CWizardStep2Dlg::TakeValues() {
  for (int l = 0; l < kLineCount; ++l) {
    LineValues &v = values_[l];
    if (!wiz_take_byte(ui_, this, lines_[l].column->edit(), kColumnFirst, kColumnLast, v.column))
      return false;
    if (!wiz_take_text(ui_, this, lines_[l].text, kBannerTextLimit, v.text)) return false;
    v.check = lines_[l].check->isChecked();
  }
  include_set_state_ = set_state_box_->isChecked();
  return true;
}

void CWizardStep2Dlg::ShowValues() {
  for (int l = 0; l < kLineCount; ++l) {
    lines_[l].column->edit()->setText(QString::number(values_[l].column));
    lines_[l].text->setText(values_[l].text);
    lines_[l].check->setChecked(values_[l].check);
  }
  set_state_box_->setChecked(include_set_state_);
}

bool CWizardStep2Dlg::OkEnding() {
  if (!TakeValues()) return false;
  accept();
  return true;
}

void CWizardStep2Dlg::keyPressEvent(QKeyEvent *event) {
  if (wiz_is_dead_key(event)) return;
  QDialog::keyPressEvent(event);
}

void CWizardStep2Dlg::closeEvent(QCloseEvent *event) {
  // Ignoring the event leaves the closing to OkEnding, so a refused value keeps the window open
  // here too.
  event->ignore();
  result_ = kPageCancel;
  OkEnding();
}

void CWizardStep2Dlg::OnModeLine2() {
  TakeValues();
  // Read from the box, not from values_, because TakeValues may have stopped before it reached
  // this line's check.
  const bool on = lines_[kMode2].check->isChecked();
  lines_[kMode2].text->setEnabled(on);
  lines_[kMode2].column->setEnabled(on);
}

void CWizardStep2Dlg::OnSetState() {
  TakeValues();
  const bool on = set_state_box_->isChecked();
  set_group_->setEnabled(on);
  for (QWidget *w :
       {static_cast<QWidget *>(set_column_caption_), static_cast<QWidget *>(lines_[kSet2].check),
        static_cast<QWidget *>(lines_[kSet1].text), static_cast<QWidget *>(lines_[kSet1].column)})
    w->setEnabled(on);
  OnSetLine2();
}

void CWizardStep2Dlg::OnSetLine2() {
  TakeValues();
  const bool on = lines_[kSet2].check->isChecked() && set_state_box_->isChecked();
  lines_[kSet2].text->setEnabled(on);
  lines_[kSet2].column->setEnabled(on);
}

void CWizardStep2Dlg::OnNext() {
  if (!TakeValues()) return;
  step3_ = std::make_unique<CWizardStep3Dlg>(include_set_state_, ui_);
  hide();
  step3_->exec();
  switch (step3_->result()) {
    case kPageBack:
      show();
      include_set_state_ = step3_->set_state();
      // Comes before OnSetState, whose TakeValues would otherwise read the old box back over the
      // third page's answer.
      ShowValues();
      OnSetState();
      step3_.reset();
      break;
    case kPageCancel:
      result_ = kPageCancel;
      step3_.reset();
      OkEnding();
      break;
    default:
      include_set_state_ = step3_->set_state();
      // The box must show the third page's answer first, since TakeValues reads it again both here
      // and in OkEnding.
      ShowValues();
      TakeValues();
      result_ = kPageFinish;
      OkEnding();
      break;
  }
}
