// Blocks shared by the generated sources and the batch file: the comment
// banner, the standard INCLUDE list of the kit's headers, and the INCLUDE
// lines of one group's files.
#pragma once

#include <string_view>

#include "bld_text.h"
#include "bld_window.h"

// Number of the kit's standard headers every generated source includes.
constexpr int kStandardHeaderCount = 54;
// The standard headers, in the order they are included.
extern const char *const kStandardHeaders[kStandardHeaderCount];

// The comment banner with the prefix ";" (sources) or "REM" (batch file).
void FileOutput_DovelBuilderHeader(const BuilderWindow &w, TextLines &out);
void FileOutput_DovelBuilderHeader3(const BuilderWindow &w, TextLines &out);
// An empty line and the 54 standard INCLUDE lines.
void FileOutput_IncludeFiles(const BuilderWindow &w, TextLines &out);
// The INCLUDE lines of a group's files (nothing when it has none).
void FileOutput_DovelHeaderFiles(const BuilderWindow &w, TextLines &out);
void FileOutput_DovelBackgroundFiles(const BuilderWindow &w, TextLines &out);
void FileOutput_DovelCommonFiles(const BuilderWindow &w, TextLines &out);
void FileOutput_DovelStateFiles(const BuilderWindow &w, int StateIndex, TextLines &out);
