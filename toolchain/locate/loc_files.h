// Files of the locator: the registry of every file opened through it (inputs,
// chip-level outputs, temporary files) so that each can be closed with a
// write check and, after errors or as a temporary, removed at exit; the
// holders of the default extensions.
#pragma once

#include <cstdio>

// Opens a file and registers it; nullptr for a missing name or mode. A failure
// is fatal: F401 for the modes "rb" and "r", F400 for any other mode.
FILE *loc_open_file(const char *name, const char *mode);
// Creates a temporary file "<prefix>....tld" in TMPDIR (else the current
// directory), opens it "w+b" and registers it as temporary; the name (heap
// string) is stored through name_out first. F400 when it cannot be created.
FILE *loc_temp_file(const char *prefix, char **name_out);
// Closes a registered stream with the write check and unregisters it.
void loc_close_file(FILE *stream);
// 1 when the stream is registered.
int loc_file_registered(FILE *stream);
// As loc_close_file, then deletes the file.
void loc_close_and_remove(FILE *stream);
// Closes, deletes and unregisters every registered file.
void loc_close_all_remove();
// Closes and unregisters every registered file; deletes the temporary ones.
void loc_close_all_remove_temps();

// The extension holders, set from their defaults on first read.
const char *loc_object_ext();       // ".out"
const char *loc_map_ext();          // ".map"
const char *loc_description_ext();  // ".dsc"
const char *loc_error_ext();        // ".elc"

// The name with the extension of its file part replaced by ext; the text from
// the last '.' after the last path separator, kept whole when that '.' is the
// file part's first character.
char *loc_derived_name(const char *name, const char *ext);
// Closes every file still registered and empties the extension holders (part
// of loc_reset).
void loc_files_reset();
