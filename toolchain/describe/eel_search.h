// Finding a description file or an included file: the name itself, beside the
// description file (for includes), "../etc/" beside the program, and the
// caller's extra directory.
#pragma once

#include <cstdio>
#include <string>

// Sets the extra search directory of a read (null or empty: none).
void eel_set_extra_directory(const char *directory);
// Searches the name; on success returns the open stream and sets path to the
// name under which it was opened; nullptr when no candidate exists.
FILE *eel_search_open(const char *name, std::string &path);
