// The description engine's front door: reading a description file into the
// model, and the macros defined before a read.
#pragma once

#include "eel_message.h"

// Reads, preprocesses and parses a description file ("-": standard input) and
// builds the model. The callback may be null (default printer), the extra
// directory null or empty. Returns 0, 1 (errors reported), 2 (a file not
// found) or 3 (out of memory).
int eel_read_description(const char *dsc_file, EelMessageCallback callback,
                         const char *extra_directory);
// Defines a preprocessor macro before a read; the name may carry a parameter
// list in parentheses. kind is 0 for an ordinary macro.
void eel_define_macro(const char *name, const char *value, int kind);
