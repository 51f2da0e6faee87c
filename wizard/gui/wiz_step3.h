// The third page: owned resources, application type, optional states and the
// display flags, with the rules that tie the password, popup and set states.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <array>

#include "wiz_controls.h"
#include "wiz_exchange.h"
#include "wiz_records.h"

// Page results (the result byte of the second and third pages).
enum PageResult : uint8_t { kPageBack = 0, kPageFinish = 1, kPageCancel = 2 };

class CWizardStep3Dlg : public QDialog {
 public:
  // set_state: the second page's answer, shown in the disabled set-state box.
  CWizardStep3Dlg(int set_state, const WizardUi &ui);

  // The page's values, as last taken.
  uint8_t result() const { return result_; }
  int set_state() const { return include_set_state_; }
  int popup() const { return include_popup_; }
  int password() const { return password_; }
  ResourceAnswers Resources() const;

  // The controls, by their roles.
  enum Resource { kBackup, kTimeZoneCheck, kTimer, kStopwatch, kResourceCount };
  QCheckBox *resource_box(int r) const { return resource_boxes_[r]; }
  RangeEdit *resource_count(int r) const { return counts_[r]; }
  QCheckBox *synchro_box() const { return synchro_box_; }
  QCheckBox *flag_box(int i) const { return flag_boxes_[i]; }  // the order of the flag table
  QComboBox *type_list() const { return type_list_; }
  QCheckBox *set_state_box() const { return set_state_box_; }
  QCheckBox *popup_box() const { return popup_box_; }
  QCheckBox *password_box() const { return password_box_; }
  QPushButton *back_button() const { return back_; }
  QPushButton *finish_button() const { return finish_; }
  QPushButton *cancel_button() const { return cancel_; }
  CLabelControl *label() const { return label_; }

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  bool TakeValues();
  void ShowValues();
  bool OkEnding();
  void OnResourceBox(int r);
  void OnCountChanged(int r);
  void OnPassword();
  void OnPopup();
  void OnFinish();
  void Info(const char *text);

  const WizardUi &ui_;
  // Values.
  uint8_t result_ = kPageCancel;
  std::string application_type_;
  uint8_t lcd_flags1_ = 0, lcd_flags2_ = 0;
  std::array<int, 11> flags_{};
  int password_ = 0;
  std::array<int, kResourceCount> owned_{};
  int synchro_ = 0;
  std::array<uint8_t, kResourceCount> count_values_{};
  int type_index_ = -1;
  int include_popup_ = 0;
  int include_set_state_ = 0;
  bool popup_chosen_ = false;
  bool set_given_ = false;
  bool showing_ = false;
  // Controls.
  CLabelControl *label_;
  std::array<QCheckBox *, kResourceCount> resource_boxes_{};
  std::array<RangeEdit *, kResourceCount> counts_{};
  QCheckBox *synchro_box_;
  std::array<QCheckBox *, 11> flag_boxes_{};
  QComboBox *type_list_;
  QCheckBox *set_state_box_;
  QCheckBox *popup_box_;
  QCheckBox *password_box_;
  QPushButton *back_;
  QPushButton *finish_;
  QPushButton *cancel_;
};
