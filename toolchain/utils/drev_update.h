// drev update engine: brings targets up to date by their file times, through
// their own commands, suffix rules or .DEFAULT, sets the automatic macros,
// traces comparisons (-d) and touches files (-t).
#pragma once

#include "drev_main.h"
#include "drev_read.h"

#include <string>

// Brings the goals (or the first target) up to date; the update result, 0 or 1.
int make_all();
// Brings one name up to date: 1 made or existing, 0, or -1 for a circle.
int make_target(const std::string &name, bool must_exist);
// Makes a name by the suffix rules or .DEFAULT; a value like make_target's.
int apply_suffix_rules(const std::string &name, TargetDef *target, bool must_exist, bool forced);
// The file's modification time (quotes removed); for a missing file the start
// time when missing_means_now, else kTimeMissing.
MakeTime file_time(const std::string &name, bool missing_means_now);
// Whether some target was (or under -n/-q would be) remade during make_all.
bool make_anything_remade();
