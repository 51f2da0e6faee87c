// K470 Periodic Task Builder: its command line is ignored.
#include <QApplication>

#include "bgui_main.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  frmMain window(BuilderKind::PeriodicTask, bgui_program_dir(argv[0]), bgui_default_services());
  window.show();
  return app.exec();
}
