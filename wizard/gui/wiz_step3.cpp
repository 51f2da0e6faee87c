// The third page.
#include "wiz_step3.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "wiz_gui_text.h"
#include "wiz_limits.h"
#include "wiz_progress.h"

namespace {

// Builds the third page, ties its password, popup and set-state boxes together and turns the
// answers into ResourceAnswers. TakeValues copies the controls into the members and ShowValues
// copies them back; the password and popup handlers take the values, change the members by their
// rules and show them again. set_given_ records that the set state came from the second page, and
// popup_chosen_ that the user checked the popup box, so the rules undo just what they added. Back,
// Cancel, Finish and the close box set result_ and end in OkEnding; the flag bytes and the type
// name are filled by Finish alone.
struct ResourceRow {
  const char *caption;
  const ResourceRange *range;
};

// The rows follow the Resource enum, which indexes them, the controls and the members alike, so a
// new resource needs the same place in both.
constexpr ResourceRow kResourceRows[CWizardStep3Dlg::kResourceCount] = {
    {"Backup..................", &kBackupRange},
    {"Time Zone Check..", &kTimeZoneCheckRange},
    {"Timer......................", &kTimerRange},
    {"Stopwatch .............", &kStopwatchRange},
};

// The flag boxes in the order of their indicators: which byte and bit each sets.
struct FlagBit {
  int byte;  // 1 or 2
  int bit;
};
// Index 7 gives bit 7 of byte 1 (0x80), and index 8 starts byte 2 at bit 0. The same index picks
// the box and its picture.
constexpr FlagBit kFlagBits[11] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5},
                                   {1, 6}, {1, 7}, {2, 0}, {2, 1}, {2, 2}};

// The list index the page selects when it opens (COREAPPTYPEGENERIC once sorted).
constexpr int kInitialTypeIndex = 8;

}  // namespace

CWizardStep3Dlg::CWizardStep3Dlg(int set_state, const WizardUi &ui)
    : QDialog(nullptr),
      ui_(ui),
      label_(new CLabelControl("Set your parameters here:", this)),
      synchro_box_(new QCheckBox("Synchro Timer", this)),
      type_list_(new QComboBox(this)),
      set_state_box_(new QCheckBox("Include Set State", this)),
      popup_box_(new QCheckBox("Include Popup State", this)),
      password_box_(new QCheckBox("Password Support", this)),
      back_(new QPushButton("<< &Back", this)),
      finish_(new QPushButton("&Finish", this)),
      cancel_(new QPushButton("Cancel", this)) {
  setWindowTitle(kStep3Caption);
  setWindowIcon(wiz_program_icon());

  auto *resources = new QGroupBox("Resources to own:", this);
  auto *resource_grid = new QGridLayout(resources);
  for (int r = 0; r < kResourceCount; ++r) {
    resource_boxes_[r] = new QCheckBox(kResourceRows[r].caption, resources);
    counts_[r] = new RangeEdit(resources);
    resource_grid->addWidget(resource_boxes_[r], r, 0);
    resource_grid->addWidget(counts_[r], r, 1);
    connect(resource_boxes_[r], &QCheckBox::clicked, this, [this, r] { OnResourceBox(r); });
    connect(counts_[r]->edit(), &QLineEdit::textChanged, this, [this, r] { OnCountChanged(r); });
  }
  resource_grid->addWidget(synchro_box_, kResourceCount, 0);

  auto *others = new QGroupBox("Others:", this);
  auto *others_layout = new QVBoxLayout(others);
  others_layout->addWidget(set_state_box_);
  others_layout->addWidget(popup_box_);
  others_layout->addWidget(password_box_);
  set_state_box_->setEnabled(false);
  connect(password_box_, &QCheckBox::clicked, this, [this] { OnPassword(); });
  connect(popup_box_, &QCheckBox::clicked, this, [this] { OnPopup(); });

  auto *flags = new QGroupBox("Flags to Use:", this);
  auto *flag_grid = new QGridLayout(flags);
  for (int i = 0; i < 11; ++i) {
    flag_boxes_[i] = new QCheckBox(flags);
    auto *picture = new QLabel(flags);
    picture->setPixmap(wiz_indicator_picture(i));
    // Nine box-and-picture pairs fill row 0, two columns each. Index 9 lands in row 1 at columns 0
    // and 1, index 10 at 2 and 3, which leaves column 4 for the caption.
    const int row = i < 9 ? 0 : 1;
    const int column = (i < 9 ? i : i - 9) * 2;
    flag_grid->addWidget(flag_boxes_[i], row, column);
    flag_grid->addWidget(picture, row, column + 1);
  }
  flag_grid->addWidget(new QLabel("Timeline Flag", flags), 1, 4, 1, 3);

  for (std::string_view type : kApplicationTypes)
    type_list_->addItem(QString::fromLatin1(type.data(), qsizetype(type.size())));
  // kInitialTypeIndex counts in the sorted list, so the sort must precede the selection in
  // ShowValues, and a new type that sorts ahead of the selected one moves it.
  type_list_->model()->sort(0);

  auto *type_row = new QHBoxLayout;
  type_row->addWidget(new QLabel("Application Type:", this));
  type_row->addWidget(type_list_, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton *button : {back_, finish_, cancel_}) buttons->addWidget(button);
  back_->setDefault(true);
  connect(back_, &QPushButton::clicked, this, [this] {
    result_ = kPageBack;
    OkEnding();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    result_ = kPageCancel;
    OkEnding();
  });
  connect(finish_, &QPushButton::clicked, this, [this] { OnFinish(); });

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  auto *middle = new QHBoxLayout;
  auto *left = new QVBoxLayout;
  left->addWidget(resources);
  left->addLayout(type_row);
  auto *right = new QVBoxLayout;
  right->addWidget(others);
  right->addWidget(flags);
  middle->addLayout(left);
  middle->addLayout(right);
  layout->addLayout(middle);
  layout->addLayout(buttons);

  // Opening: everything unchecked, counts 1, the generic type, then the second
  // page's set-state answer shown and remembered.
  count_values_.fill(1);
  type_index_ = kInitialTypeIndex;
  include_set_state_ = set_state;
  // Must run before the loop below: OnResourceBox calls TakeValues, which would read the still
  // unchecked set-state box and lose the answer just stored.
  ShowValues();
  set_given_ = include_set_state_ != 0;
  for (int r = 0; r < kResourceCount; ++r) {
    counts_[r]->SetRange(kResourceRows[r].range->first, kResourceRows[r].range->last);
    OnResourceBox(r);
  }
  label_->SetBackColor(palette().color(QPalette::Button));
  popup_chosen_ = false;
}

// The synchro timer has no count on the page, so its one flag gives both the count and the
// ownership. Counts of resources that are not owned are passed too.
ResourceAnswers CWizardStep3Dlg::Resources() const {
  ResourceAnswers answers;
  answers.backup_count = count_values_[kBackup];
  answers.tzcheck_count = count_values_[kTimeZoneCheck];
  answers.timer_count = count_values_[kTimer];
  answers.stopwatch_count = count_values_[kStopwatch];
  answers.synchro_timer = uint8_t(synchro_);
  answers.backup_owned = owned_[kBackup];
  answers.tzcheck_owned = owned_[kTimeZoneCheck];
  answers.timer_owned = owned_[kTimer];
  answers.stopwatch_owned = owned_[kStopwatch];
  answers.synchro_timer_owned = synchro_;
  answers.lcd_flags1 = lcd_flags1_;
  answers.lcd_flags2 = lcd_flags2_;
  answers.application_type = application_type_;
  return answers;
}

// The boxes are read before the counts, and reading them cannot fail. When a count is refused, the
// box values are already fresh, so OnPassword and OnPopup can ignore the result.
bool CWizardStep3Dlg::TakeValues() {
  for (int i = 0; i < 11; ++i) flags_[i] = flag_boxes_[i]->isChecked();
  password_ = password_box_->isChecked();
  for (int r = 0; r < kResourceCount; ++r) owned_[r] = resource_boxes_[r]->isChecked();
  synchro_ = synchro_box_->isChecked();
  type_index_ = type_list_->currentIndex();
  include_popup_ = popup_box_->isChecked();
  include_set_state_ = set_state_box_->isChecked();
  for (int r = 0; r < kResourceCount; ++r)
    if (!wiz_take_byte(ui_, this, counts_[r]->edit(), kResourceRows[r].range->first,
                       kResourceRows[r].range->last, count_values_[r]))
      return false;
  return true;
}

void CWizardStep3Dlg::ShowValues() {
  // setText fires textChanged at once; without this mark OnCountChanged could call TakeValues
  // halfway through and overwrite the values of boxes not yet shown.
  showing_ = true;
  for (int i = 0; i < 11; ++i) flag_boxes_[i]->setChecked(flags_[i]);
  password_box_->setChecked(password_);
  for (int r = 0; r < kResourceCount; ++r) {
    resource_boxes_[r]->setChecked(owned_[r]);
    counts_[r]->edit()->setText(QString::number(count_values_[r]));
  }
  synchro_box_->setChecked(synchro_);
  type_list_->setCurrentIndex(type_index_);
  popup_box_->setChecked(include_popup_);
  set_state_box_->setChecked(include_set_state_);
  showing_ = false;
}

// accept() serves Back and Cancel as well as Finish, so the return of exec() does not tell them
// apart; the caller has to read result().
bool CWizardStep3Dlg::OkEnding() {
  if (!TakeValues()) return false;
  accept();
  return true;
}

void CWizardStep3Dlg::keyPressEvent(QKeyEvent *event) {
  if (wiz_is_dead_key(event)) return;
  QDialog::keyPressEvent(event);
}

void CWizardStep3Dlg::closeEvent(QCloseEvent *event) {
  event->ignore();
  result_ = kPageCancel;
  OkEnding();
}

// An unchecked resource keeps its count and only the field is disabled, so checking the box again
// brings the same number back.
void CWizardStep3Dlg::OnResourceBox(int r) {
  TakeValues();
  const bool owned = resource_boxes_[r]->isChecked();
  counts_[r]->setEnabled(owned);
}

void CWizardStep3Dlg::OnCountChanged(int r) {
  if (showing_) return;
  if (resource_boxes_[r]->isChecked()) TakeValues();
}

void CWizardStep3Dlg::Info(const char *text) {
  ui_.message_box(this, QMessageBox::Information, kForYourInfoTitle, text);
}

void CWizardStep3Dlg::OnPassword() {
  TakeValues();
  if (password_) {
    if (!include_popup_) {
      include_popup_ = 1;
      // This popup state came from the password, not from the user, so unchecking the password may
      // take it away again.
      popup_chosen_ = false;
      include_set_state_ = 1;
      ShowValues();
      Info(set_given_ ? kPasswordBringsPopup : kPasswordBringsBoth);
    }
    // A password needs the popup state: the box stays checked while it is chosen.
    popup_box_->setEnabled(false);
  } else {
    // With no set state from the second page, checking and unchecking the password returns popup
    // and set state to 0. If the user had checked the popup box first, popup_chosen_ is true and
    // both stay at 1.
    if (!popup_chosen_) {
      include_popup_ = 0;
      if (!set_given_) include_set_state_ = 0;
    }
    ShowValues();
    popup_box_->setEnabled(true);
  }
}

// The popup box is disabled while the password is checked, so a click cannot remove a popup state
// the password needs. With set_given_ true neither branch runs and the second page's answer
// stands.
void CWizardStep3Dlg::OnPopup() {
  TakeValues();
  if (include_popup_ && !set_given_) {
    include_set_state_ = 1;
    ShowValues();
    Info(kPopupBringsSet);
  } else if (!include_popup_ && !set_given_) {
    include_set_state_ = 0;
    ShowValues();
  }
  popup_chosen_ = popup_box_->isChecked();
}

void CWizardStep3Dlg::OnFinish() {
  if (!TakeValues()) return;
  type_index_ = type_list_->currentIndex();
  application_type_ = type_list_->currentText().toStdString();
  result_ = kPageFinish;
  lcd_flags1_ = lcd_flags2_ = 0;
  // With boxes 0, 2 and 8 checked, the two bytes become 0x05 and 0x01.
  for (int i = 0; i < 11; ++i)
    if (flags_[i])
      (kFlagBits[i].byte == 1 ? lcd_flags1_ : lcd_flags2_) |= uint8_t(1u << kFlagBits[i].bit);
  OkEnding();
}
