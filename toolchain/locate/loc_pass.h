// The locator's run after its options: loading the description and binding
// every object to a load module, pass 1 and pass 2.
#pragma once

// Loads the description, binds the inputs, opens the map, selects the spaces.
void loc_load_description();
// Opens the locate map (W101 and -M off when it cannot be created).
void loc_open_map();
// F401 naming a description file that was not found.
void loc_report_no_description(const char *name, const char *default_name);
// The sum of the processes of the inputs' load modules.
void loc_count_processes();
void loc_pass1();
void loc_pass2();
// Opens the output file with the format's mode and runs the format's begin.
void loc_open_output();
// Releases the start-label variables of the inputs (part of loc_reset).
void loc_pass_reset();
