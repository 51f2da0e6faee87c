// The real services of the builders' windows.
#include "bgui_services.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "qvr_startup.h"

namespace {

// Binds the windows' outside calls to Qt and the host layer, and turns the raw program arguments
// into a folder and a text. bgui_default_services() fills every member of GuiServices with a
// lambda that captures nothing, so the result can be copied and kept freely. Message boxes get
// their icon through qt_icon(), where Exclamation becomes Qt's Warning.
QMessageBox::Icon qt_icon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None:
      return QMessageBox::NoIcon;
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case MessageIcon::Critical:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

GuiServices bgui_default_services() {
  GuiServices s;
  s.message = [](QWidget *parent, MessageIcon icon, const QString &title, const QString &text) {
    QMessageBox box(qt_icon(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
  };
  s.open_file = [](QWidget *parent, const QString &title, const QString &filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
  };
  s.start = [](const std::vector<std::string> &argv, const std::string &output,
               std::string &error) {
    if (host_start_detached(argv, output) == 0) return true;
    // errno is read straight after the failed start, before another call can overwrite it.
    error = std::strerror(errno);
    return false;
  };
  s.read_setting = [](const QString &title, const QString &key) {
    QSettings settings("K470", title);
    // A key that was never stored reads as an empty text.
    return settings.value("Settings/" + key).toString();
  };
  s.write_setting = [](const QString &title, const QString &key, const QString &value) {
    QSettings settings("K470", title);
    settings.setValue("Settings/" + key, value);
  };
  s.now = [] { return QDateTime::currentDateTime(); };
  return s;
}

std::string bgui_program_dir(const char *argv0) {
  const char *dir = qvr_program_dir(argv0, nullptr, nullptr);
  char *absolute = qvr_path_absolute(dir && *dir ? dir : "./");
  std::string result = absolute ? absolute : "";
  std::free(absolute);
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

// Joins with single blanks, so a script path typed without quotes stays whole: the arguments my
// and job.txt give "my job.txt". No arguments give an empty text.
std::string bgui_command_line(int argc, char **argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}
