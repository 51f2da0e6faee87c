// What the builders' windows reach outside Qt's widgets: message boxes, the
// file dialog, program starts, the per-user settings and the clock. The
// programs use the real ones; widget tests put recorders in their place.
#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "bld_window.h"

struct GuiServices {
  // A modal message box with one OK button.
  std::function<void(QWidget *parent, MessageIcon icon, const QString &title, const QString &text)>
      message;
  // The file dialog for opening a file; empty when cancelled.
  std::function<QString(QWidget *parent, const QString &title, const QString &filter)> open_file;
  // Starts a program without waiting (see BuilderPorts::start).
  std::function<bool(const std::vector<std::string> &argv, const std::string &output,
                     std::string &error)>
      start;
  // The per-user settings of a program title: group "Settings", key, value.
  std::function<QString(const QString &title, const QString &key)> read_setting;
  std::function<void(const QString &title, const QString &key, const QString &value)> write_setting;
  // The current date and time for the status bar.
  std::function<QDateTime()> now;
};

// The services of the real programs: QMessageBox, QFileDialog, a detached
// start through the host layer, QSettings and the system clock.
GuiServices bgui_default_services();

// Keys of the per-user settings besides the window position: the terminal
// program that shows the build window, and the system-information program.
inline constexpr char kSettingTerminal[] = "Terminal";
inline constexpr char kSettingSystemInformation[] = "SystemInformation";

// The program's own directory, absolute and with its final '/', from argv[0].
std::string bgui_program_dir(const char *argv0);
// The whole command line after the program name, as one text.
std::string bgui_command_line(int argc, char **argv);
