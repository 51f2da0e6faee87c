// Running the tools of the control program hulm: one argument file per tool,
// the start of each tool as a child process, the phases from compiling to
// locating, the absolute listings, and the temporary files of the run.
#pragma once

#include <string>
#include <vector>

#include "hulm_opt.h"

// Makes the argument file's name once (TMPDIR trimmed; the current directory
// when it is empty or unset). Sets an error in the run when that fails.
void hulm_make_argument_file_name(HulmRun &run, const char *tmpdir);
// Starts one tool with "-f" and its argument file and waits: the tool's status
// (0 to 255). A tool that cannot be started is tried once more beside hulm;
// a tool aborted (status 3, or ended by a signal) stops the run.
int hulm_start_tool(HulmRun &run, const char *tool, const std::vector<std::string> &vector);
// Runs one tool: shows the input's name when asked and more than one source
// is given, prints the command under -v or -v0, writes the argument file and
// starts the tool. The tool's status (0 without starting under -v0).
int hulm_run_tool(HulmRun &run, HulmTool tool, const std::vector<std::string> &options,
                  const std::string *input, const std::string *output, bool show_name);
// Runs the phases; the sum of the tools' statuses.
int hulm_run_phases(HulmRun &run);
// Remembers a temporary file to delete at the end of the run.
void hulm_add_temporary(HulmRun &run, const std::string &name);
// Deletes the argument file and the run's temporaries.
void hulm_delete_temporaries(HulmRun &run);
