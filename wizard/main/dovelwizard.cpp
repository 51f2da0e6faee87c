// Dovel Wizard: asks for a new Dovel project on three pages and generates its
// sources, headers and project script. The first page is the program's main
// window; the program ends when it closes.
#include <QApplication>

#include "wiz_controls.h"
#include "wiz_exchange.h"
#include "wiz_files.h"
#include "wiz_step1.h"

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  application.setWindowIcon(wiz_program_icon());
  const WizardUi ui = wiz_default_ui(GetProgramDirectory(argc > 0 ? argv[0] : nullptr));
  CWizardStep1Dlg step1(ui);
  step1.exec();
  return 0;
}
