// The locator's command line: walking the words, the option letters,
// invocation files, the usage text and the start-up's argument filter.
#pragma once

#include <cstdio>

struct LocInput;

// Walks the words after entry 0 (the program name); also for invocation files.
void loc_scan_arguments(int count, char **words);
// One option word without its leading '-'.
void loc_parse_options(const char *word);
// Appends an input (the name is copied) and returns it.
LocInput *loc_add_input(const char *name);
// Reads an invocation file ("-": standard input) and walks its words.
void loc_read_invocation_file(const char *name);
// The usage text.
void loc_usage(FILE *stream);
// Argument filter of the start-up: 1 for "-f" followed by a digit 0 to 4.
int loc_argfile_filter(char **word, char **next);
