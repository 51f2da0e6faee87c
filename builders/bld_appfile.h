// The application file (AppInfoFile, .app; the periodic-task builder's task
// file .tsk) that names the images for the downloader, and the description
// text (.txt), a template of the application's user documentation.
#pragma once

#include <string>

#include "bld_text.h"
#include "bld_window.h"

TextLines bld_app_file(const BuilderWindow &w);
TextLines bld_description_text(const BuilderWindow &w);
// The application or task file's path: build directory, folder name, ".app" or ".tsk".
std::string bld_app_path(const BuilderWindow &w);

// Write them into the build directory; false with the critical message.
bool FileCreate_APP(const BuilderWindow &w, std::string &message);
bool CreateFile_DescriptionFile(const BuilderWindow &w, std::string &message);
