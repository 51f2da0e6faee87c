// drev command execution: runs a rule's commands (expansion, inline files,
// printing, in-process recursion, dry run, failure policy) and executes one
// command, directly or through a temporary batch file and the interpreter.
#pragma once

#include "drev_read.h"

#include <string>
#include <string_view>
#include <vector>

// What one executed command needs: its temporary files and interpreter.
struct ShellJob {
  bool capture = false;     // output goes to the .out file (an -err file is open)
  bool keep_batch = false;  // -K
  std::string temp_dir;
  std::string batch_file;
  std::string output_file;
  int output_fd = -1;
};

// Runs the commands in order; true when -k abandoned the target after a failure.
bool run_commands(const std::vector<CommandDef *> &commands, const std::string *target);
// True when a command failed without being ignored and -k went on with the
// other targets: the run then ends with status 1, not 0.
bool make_commands_failed();
// Runs a recursive make command inside the process.
void make_recursive(const std::string &text);
// Executes one command: its exit status, -1 when it cannot be started, -2
// without a batch file, 127 when captured output cannot be read back.
int run_command(ShellJob &job, const std::string &text);
// Whether the command must go through the command interpreter.
bool needs_shell(std::string_view command);
// The text of the batch file that runs the command.
std::string batch_file_text(std::string_view command);
// Creates a new empty file dir/template with the marker characters replaced
// by base-36 digits; its name (fd open for writing), or empty with fd -1.
std::string make_temp_file(const std::string &dir, const std::string &name_template, char marker,
                           int *fd);
// The temporary directory (looked for once), or empty.
const std::string &find_temp_dir();
// The value of an interpreter variable with its %NAME% parts expanded; false
// when it is unset, refers to an unset variable, loops or grows too long.
bool expand_interpreter_variable(const char *variable, std::string &value);
