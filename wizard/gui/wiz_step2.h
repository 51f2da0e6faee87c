// The second page: the mode and set banners, and whether the project has a
// set state. It runs the third page from its Next button.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <memory>

#include "wiz_controls.h"
#include "wiz_exchange.h"
#include "wiz_step3.h"

class CWizardStep2Dlg : public QDialog {
 public:
  CWizardStep2Dlg(QWidget *parent, const WizardUi &ui);
  ~CWizardStep2Dlg() override;

  // The banner lines in order: mode line 1, mode line 2, set line 1, set line 2.
  enum Line { kMode1, kMode2, kSet1, kSet2, kLineCount };
  struct LineControls {
    QCheckBox *check;
    QLineEdit *text;
    RangeEdit *column;
  };
  const LineControls &line(int l) const { return lines_[l]; }
  QCheckBox *set_state_box() const { return set_state_box_; }
  QGroupBox *set_banner_group() const { return set_group_; }
  QPushButton *back_button() const { return back_; }
  QPushButton *next_button() const { return next_; }
  CLabelControl *label(int i) const { return labels_[i]; }

  // The page's values, as last taken.
  uint8_t result() const { return result_; }
  int set_state() const { return include_set_state_; }
  BannerAnswers ModeBanner() const;
  BannerAnswers SetBanner() const;
  // The third page after a Finish (kept for the first page to read); null otherwise.
  CWizardStep3Dlg *step3() const { return step3_.get(); }

 protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  bool TakeValues();
  void ShowValues();
  bool OkEnding();
  void OnModeLine2();
  void OnSetState();
  void OnSetLine2();
  void OnNext();

  const WizardUi &ui_;
  struct LineValues {
    uint8_t column = 1;
    QString text;
    int check = 0;
  };
  std::array<LineValues, kLineCount> values_;
  int include_set_state_ = 0;
  uint8_t result_ = 2;
  std::unique_ptr<CWizardStep3Dlg> step3_;
  bool opened_ = false;

  std::array<LineControls, kLineCount> lines_{};
  std::array<CLabelControl *, 2> labels_{};
  QCheckBox *set_state_box_;
  QGroupBox *set_group_;
  QLabel *set_column_caption_;
  QPushButton *back_;
  QPushButton *next_;
};
