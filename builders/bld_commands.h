// The commands of the builder's main window, run on the window model: the
// five command buttons and the File menu's Save and Open. Each reads the
// boxes and the SourceTree when it runs and reports through the ports.
#pragma once

#include <string>

#include "bld_window.h"

// "Create Build Scripts": checks the project and writes the option files, the
// application file, the wrapper sources, build.bat and the project script.
void bld_create_build_scripts(BuilderWindow &w, BuilderPorts &ports);
// "Run Build Scripts": starts the batch interpreter on build.bat, not waiting.
void bld_run_build_scripts(BuilderWindow &w, BuilderPorts &ports);
// "Create Dovel" / "Create Periodic Task": checks the S-record files and packs
// the images, the description text (and the periodic task file).
void bld_create_application(BuilderWindow &w, BuilderPorts &ports);
// "Dovel Downloader" / "Periodic Task Downloader": starts the downloader.
void bld_start_downloader(BuilderWindow &w, BuilderPorts &ports);
// "Analyze Dovel" / "Analyze Periodic Task": reads the code image back and
// shows the memory-usage window.
void bld_analyze(BuilderWindow &w, BuilderPorts &ports);
// File Save.
void bld_file_save(BuilderWindow &w, BuilderPorts &ports);
// File Open and the start-up's script: true when the script was read.
bool bld_file_open(BuilderWindow &w, BuilderPorts &ports, const std::string &filename);

// The argument vectors these commands start (for the ports and for tests).
std::vector<std::string> bld_build_command(const BuilderWindow &w, const std::string &terminal);
std::vector<std::string> bld_downloader_command(const BuilderWindow &w);
