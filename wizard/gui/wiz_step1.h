// The first page and the program's main window: name, location, abbreviation
// and description of the new Dovel. Its Next button runs the second page and,
// after a Finish, the generation run.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "wiz_controls.h"
#include "wiz_exchange.h"
#include "wiz_run.h"

class CWizardStep1Dlg : public QDialog {
 public:
  explicit CWizardStep1Dlg(const WizardUi &ui);

  QLineEdit *name_edit() const { return name_; }
  QLineEdit *location_edit() const { return location_; }
  QLineEdit *abbreviation_edit() const { return abbreviation_; }
  QLineEdit *description_edit() const { return description_; }
  QPushButton *browse_button() const { return browse_; }
  QPushButton *next_button() const { return next_; }
  QPushButton *cancel_button() const { return cancel_; }

  // The location the page starts from ("<home>/K470/App/").
  const QString &default_location() const { return default_location_; }
  // The page's values as last taken (directory name set by a generation run).
  const ProjectRecord &values() const { return values_; }
  // True once a generation run wrote the whole project.
  bool generated() const { return generated_; }
  // Opens the About box.
  void ShowAbout();

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

 private:
  bool TakeValues();
  void ShowValues();
  void OnNameChange();
  void OnLocationChange();
  void OnAbbreviationChange();
  void OnBrowse();
  void OnNext();
  void Generate(const class CWizardStep2Dlg &step2);

  const WizardUi &ui_;
  ProjectRecord values_;
  QString default_location_;
  QString base_location_;
  int base_length_ = 0;
  bool generated_ = false;

  QLineEdit *name_;
  QLineEdit *location_;
  QLineEdit *abbreviation_;
  QLineEdit *description_;
  QPushButton *browse_;
  QPushButton *next_;
  QPushButton *cancel_;
};
