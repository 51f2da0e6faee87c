// Builder settings: the file builder.ini in the builder's program directory,
// read at start (written with its defaults when missing) and rewritten by the
// Options dialog, always as the four lines BIN, ASSEMBLER, STATES, VERSION.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The four settings the builders keep for their whole run.
struct BuilderSettings {
  std::string BIN;        // the kit's directory
  std::string ASSEMBLER;  // the toolchain's directory
  int16_t STATES = 0;     // the highest state number
  std::string VERSION;    // the firmware version required by default
};

// The settings file's path: the program directory (with its final '/') and "builder.ini".
std::string bld_settings_path(const std::string &program_dir);
// The kit's root from the program directory: the folder above it, without a final '/'.
std::string bld_kit_root(const std::string &program_dir);
// The default settings: BIN and ASSEMBLER the kit's root, STATES 15, VERSION "470018".
BuilderSettings bld_settings_defaults(const std::string &program_dir);

// Reads the settings from the text of builder.ini (keys in any order and case,
// values up to the first comma, STATES rounded, VERSION as a number).
BuilderSettings bld_settings_parse(std::string_view text);
// The text of builder.ini for the given values, four lines ended by CR LF.
std::string bld_settings_text(const std::string &bin, const std::string &assembler,
                              const std::string &states, const std::string &version);

// Window load: reads builder.ini, writing the default file first when it cannot
// be opened. When it can be neither read nor written, the defaults are used
// and error tells why; true otherwise.
bool bld_settings_load(const std::string &program_dir, BuilderSettings &settings,
                       std::string &error);
// Options' Apply and OK: writes the boxes' values (trimmed; the number of states
// as the number at its start) to builder.ini; false with a reason on failure.
bool bld_settings_store(const std::string &program_dir, const std::string &bin,
                        const std::string &assembler, const std::string &states,
                        const std::string &version, std::string &error);
// Options' taking over of the boxes' values into the settings in memory.
void bld_settings_take_over(BuilderSettings &settings, const std::string &bin,
                            const std::string &assembler, const std::string &states,
                            const std::string &version);
