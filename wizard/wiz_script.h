// The project script of a new project and the builders' settings file it
// takes its values from.
#pragma once

#include <string>

#include "wiz_files.h"
#include "wiz_frame.h"
#include "wiz_records.h"

// What the wizard takes from builder.ini: the four entries as read (key,
// '=' and value) and the values the script uses.
struct WizardSettings {
  std::string bin_entry;
  std::string assembler_entry;
  std::string states_entry;
  std::string version_entry;
  std::string assembler;    // the ASSEMBLER value
  int state_count = 0;      // the number of file groups of the script
  std::string version;      // "470" followed by the rest, else "470018"
  std::string include_dir;  // the kit's include folder
};

// The kit's root: the folder above the program's folder (which ends with '/').
std::string wiz_kit_root(const std::string &program_dir);

// Reads builder.ini from the program's folder: whitespace-separated words,
// four at a time, in the order BIN, ASSEMBLER, STATES, VERSION, each value the
// part after its entry's last '='. A missing file is reported to the sink once
// and gives the defaults (the kit's root for BIN and ASSEMBLER, 20 states,
// version 470018).
WizardSettings ReadBuilderSettings(const std::string &program_dir, const WizardMessageSink &sink);

// The project script's lines (the first without a line break before it, the
// others after CR LF, none after the last): the project's texts and folders,
// the four fixed file groups, states 0 to 2, a pair for each optional state
// and filler lines up to the settings' group count; when more groups are
// written than that count, the count line holds the number written.
int BuildProjectScriptLines(WizardLines &lines, ProjectRecord &record,
                            const WizardSettings &settings);
