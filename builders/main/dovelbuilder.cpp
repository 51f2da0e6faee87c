// K470 Dovel Builder: opens the project script named on its command line.
#include <QApplication>

#include "bgui_main.h"
#include "bld_text.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  frmMain window(BuilderKind::Dovel, bgui_program_dir(argv[0]), bgui_default_services());
  const std::string line = bgui_command_line(argc, argv);
  if (!bld_trim(line).empty()) window.open_script(QString::fromLocal8Bit(line.c_str()));
  window.show();
  return app.exec();
}
