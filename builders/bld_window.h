// The builder's main window as the commands see it: the settings, the
// parameter boxes and check boxes, the SourceTree, the state kept between
// commands, and the ports through which commands show messages and start
// programs (the Qt window and the command-line driver each supply them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bld_settings.h"
#include "bld_tree.h"

// Icons of the message boxes.
enum class MessageIcon { None, Information, Exclamation, Critical };

struct AnalysisReport;

// What commands reach outside the model. Message boxes carry the program title.
struct BuilderPorts {
  // Shows a message box with one OK button and waits for it.
  std::function<void(MessageIcon icon, const std::string &text)> message;
  // Shows a status text in the first panel at once.
  std::function<void(const std::string &text)> status;
  // Starts a program without waiting (output: a file for its output, or empty);
  // false when it could not be started, with a reason.
  std::function<bool(const std::vector<std::string> &argv, const std::string &output,
                     std::string &error)>
      start;
  // Shows the memory-usage window modally.
  std::function<void(const AnalysisReport &report)> show_analysis;
  // The terminal program that runs the build window, or empty.
  std::string terminal;
};

struct BuilderWindow {
  BuilderKind kind = BuilderKind::Dovel;
  std::string program_dir;  // with its final '/'; builder.ini lies there
  BuilderSettings settings;

  std::string TextFolderName;
  std::string TextHeaderDirectory;
  std::string TextSourceDirectory;
  std::string TextBuildDirectory;
  std::string TextIncludeDirectory;
  std::string TextAssemblerDirectory;
  std::string TextApplicationName;
  std::string TextDescription;
  std::string TextBannerLine1;
  std::string TextBannerLine2;
  std::string TextVersionRequired;
  std::string TextPCInterface;
  int CheckPasswordSupport = 0;
  int CheckDatabaseSupport = 0;
  int CheckMinute = 0;
  int CheckHour = 0;
  int CheckDaily = 0;

  SourceTree tree;
  long allocation_size = 0;  // of the last code image
  int16_t MaxStateIndex = 0;
  std::string status;  // the first status panel
};

// Window load: status "Ready", the settings read (default file written when
// missing), Version Required from VERSION, the standard tree. False when
// builder.ini could be neither read nor written (defaults then hold; error says why).
bool bld_window_load(BuilderWindow &w, BuilderKind kind, const std::string &program_dir,
                     std::string &error);
// The folder name box changed: with a non-blank text, the box is trimmed and
// the directory boxes derived from BIN and ASSEMBLER. True when it derived.
bool bld_folder_name_change(BuilderWindow &w);
// File New: the standard tree with the current STATES and the boxes emptied.
void bld_file_new(BuilderWindow &w);
// Sets the status text and shows it.
void bld_set_status(BuilderWindow &w, BuilderPorts &ports, const std::string &text);
