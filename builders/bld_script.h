// The project script file (ProjectScript, .scr for the Dovel builder, .psc
// for the periodic-task builder): the window's parameter boxes, one value a
// line, then the group count and for each group its file count and paths.
#pragma once

#include <string>

#include "bld_text.h"
#include "bld_window.h"

// The script's path: build directory, folder name, ".scr" or ".psc".
std::string bld_script_path(const BuilderWindow &w);
// The script's text for the window as it stands.
TextLines bld_script_text(const BuilderWindow &w);
// Writes the script through a temporary file renamed over the old one; false
// with the critical message when it cannot be written (the old script stays).
bool FileCreate_SaveSystemSettings(const BuilderWindow &w, std::string &message);
// Reads a script into the window: the standard tree rebuilt and filled, the
// boxes set. A script that cannot be opened or read whole changes nothing and
// answers false with the critical message.
bool FileCreate_RestoreSystemSettings(BuilderWindow &w, const std::string &filename,
                                      std::string &message);
