// frmOptions: the Options dialog over builder.ini (SDK path, assembler path,
// number of states, firmware version) with OK, Cancel and Apply.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <string>

#include "bgui_services.h"
#include "bld_window.h"

class frmOptions : public QDialog {
 public:
  frmOptions(QWidget *parent, BuilderWindow &window, const GuiServices &services);
  // Refills the boxes from the settings in memory and clears the update mark.
  void refill();
  // True when OK or Apply asked the main window to take the boxes over.
  bool CheckUpdateOptions = false;
  // True when the window's close box closed the dialog (it is then unloaded).
  bool closed_by_close_box = false;
  // The boxes' texts as the main window takes them over.
  std::string bin() const;
  std::string assembler() const;
  std::string states() const;
  std::string version() const;

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void apply();
  BuilderWindow &window_;
  const GuiServices &services_;
  QLineEdit *TextDirectory;
  QLineEdit *TextAssembler;
  QLineEdit *TextNumberOfStates;
  QLineEdit *TextFirmwareVersion;
};
