// The build batch file build.bat and the toolchain's option files ascmd.cmd,
// lkcmd.cmd and lccmd.cmd, all written into the build directory.
#pragma once

#include <cstdint>
#include <string>

#include "bld_text.h"
#include "bld_window.h"

// The one line of each option file.
inline constexpr char kAssemblerOptions[] =
    "-Ms -gaLHS -OHjN -l -LcdeGlmNpqsWXy -w137 -w118 -w109 -w141 -w112 -t -err -e";
inline constexpr char kLinkerOptions[] = "-de0r88349.dsc -M -L -e -N -w8 -err -v";
inline constexpr char kLocatorOptions[] = "-f2b32 -de0r88349.dsc -M -w8 -e -err";

// The text of build.bat (the periodic-task builder ignores MaxStateIndex).
TextLines bld_build_bat(const BuilderWindow &w, int16_t MaxStateIndex);
// Writes the three option files, in order; false with the critical message.
bool FileCreate_COMMANDSCRIPT(const BuilderWindow &w, std::string &message);
// Writes build.bat; false with the critical message.
bool FileCreate_BUILD_BAT(const BuilderWindow &w, int16_t MaxStateIndex, std::string &message);
