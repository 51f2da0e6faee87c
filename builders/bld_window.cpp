// The builder's main window model: load, folder name, File New.
#include "bld_window.h"

#include "bld_messages.h"
#include "bld_text.h"

// Fills the window model at start, derives the directory boxes from the folder name, and resets
// the model for a new project. Loading reads the settings before it builds the tree, because the
// number of state groups comes from STATES. A settings failure is passed on in the result, but the
// tree is built all the same. The functions change only the model; drawing it is left to the
// caller.
bool bld_window_load(BuilderWindow &w, BuilderKind kind, const std::string &program_dir,
                     std::string &error) {
  w.kind = kind;
  w.program_dir = program_dir;
  w.status = kStatusReady;
  bool ok = bld_settings_load(program_dir, w.settings, error);
  w.TextVersionRequired = bld_trim(w.settings.VERSION);
  bld_tree_standard(w.tree, kind, w.settings.STATES);
  return ok;
}

bool bld_folder_name_change(BuilderWindow &w) {
  std::string f = bld_trim(w.TextFolderName);
  // A blank name leaves the box and the directories derived earlier as they are.
  if (f.empty()) return false;
  w.TextFolderName = f;
  const std::string &bin = w.settings.BIN;
  w.TextHeaderDirectory = bin + "/app/" + f + "/h";
  w.TextSourceDirectory = bin + "/app/" + f + "/src";
  w.TextBuildDirectory = bin + "/app/" + f + "/build";
  w.TextIncludeDirectory = bin + "/include";
  w.TextAssemblerDirectory = w.settings.ASSEMBLER;
  return true;
}

void bld_file_new(BuilderWindow &w) {
  w.status = kStatusReady;
  bld_tree_standard(w.tree, w.kind, w.settings.STATES);
  w.TextApplicationName.clear();
  w.TextFolderName.clear();
  w.TextDescription.clear();
  // The boxes of the other builder are not touched.
  if (w.kind == BuilderKind::Dovel) {
    w.TextBannerLine1.clear();
    w.TextBannerLine2.clear();
  }
  w.TextVersionRequired = "470018";
  w.TextPCInterface.clear();
  w.TextHeaderDirectory.clear();
  w.TextSourceDirectory.clear();
  w.TextBuildDirectory.clear();
  w.TextIncludeDirectory.clear();
  w.TextAssemblerDirectory.clear();
  if (w.kind == BuilderKind::Dovel) {
    w.CheckPasswordSupport = 0;
    w.CheckDatabaseSupport = 0;
  } else {
    w.CheckMinute = 0;
    w.CheckHour = 0;
    w.CheckDaily = 0;
  }
}

void bld_set_status(BuilderWindow &w, BuilderPorts &ports, const std::string &text) {
  w.status = text;
  // The port may be unset, and calling an empty std::function would throw.
  if (ports.status) ports.status(text);
}
