// Command line of the linker: the option words, the option table and option files.
#pragma once

// The option letters of this build, in the order of the usage text.
constexpr const char *kLdOptionLetters = "CHLMNOVcdeflortuvw?";

// Parses the words after the program name (input names and option words).
void ld_parse_args(int count, char **words);
// Handles the letters of one option word, given without its '-'.
void ld_option(char *word);
// Reads an option file ("-" is standard input) and parses its words.
void ld_read_option_file(const char *file);
// Makes the name an external reference that library members may satisfy.
void ld_undefine_symbol(const char *name);
// After the last word: the system library directories (KROLIB or ../lib/).
void ld_add_system_lib_dirs();
// Installs the routines that end the run for -H, -? and -V (usage, exit).
void ld_options_set_hooks(void (*usage_and_exit)(), void (*banner_and_exit)());
// Forgets the run's state (part of ld_reset).
void ld_options_reset();
