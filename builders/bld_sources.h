// Generated assembler sources: the wrapper of the common part, of each state
// and of the parameter part (Dovel builder), and of each periodic task section.
#pragma once

#include <string>

#include "bld_text.h"
#include "bld_window.h"

// The texts of the wrappers.
TextLines bld_common_asm(const BuilderWindow &w);
TextLines bld_state_asm(const BuilderWindow &w, int StateIndex);
TextLines bld_param_asm(const BuilderWindow &w);
TextLines bld_section_asm(const BuilderWindow &w, int nodeindex, const std::string &section);

// Write the wrappers into the build directory; false with the critical message
// naming the file when it cannot be written.
bool FileCreate_COMMON_ASM(const BuilderWindow &w, std::string &message);
bool FileCreate_STATE_ASM(const BuilderWindow &w, int StateIndex, std::string &message);
bool FileCreate_PARAM_ASM(const BuilderWindow &w, std::string &message);
bool FileCreate_SECTION_ASM(const BuilderWindow &w, int nodeindex, const std::string &section,
                            std::string &message);
