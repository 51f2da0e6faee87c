// Files and folders of a generation run: writing a line array, testing and
// creating folders, and the program's own folder.
#pragma once

#include <functional>
#include <string>

#include "wiz_frame.h"

// Receives the run's messages (a message box with an OK button in the program).
using WizardMessageSink = std::function<void(const std::string &text)>;

// Writes the first count lines into path, created anew, each TAB of a line
// turned into 8 blanks (in the array too) and the text written in the ANSI code
// page without anything added. 1 when written; 0 after "Couldn't create the %s
// file!" went to the sink.
int WriteLinesToFile(WizardLines &lines, const std::string &path, int count,
                     const WizardMessageSink &sink);

// True when path names an existing directory.
bool DirectoryExists(const std::string &path);

// Creates every directory along path, one level at a time; '\' and '/' both
// separate levels, a drive prefix is skipped, failures are ignored.
void CreateDirectoryTree(const std::string &path);

// The folder of the running program, with its final '/'.
std::string GetProgramDirectory(const char *argv0);
