// File names of the linker (shared with the locator): the file part of a path,
// lower-casing, cutting and replacing extensions, the holders of the default
// extensions of the output files, and the temporary data file of pass 2.
#pragma once

#include <cstdio>

struct StrBuf;

// The file part of a path: the text after its last '\', '/' or ':'.
const char *ld_basename(const char *path);
// Lower-cases the text in place.
void ld_strlower(char *text);
// Cuts the name at the '.' of its extension (the last '.' of its file part);
// a file part whose only '.' is its first character becomes empty.
void ld_strip_ext(char *name);
// A new heap string: the name without the extension of its file part, followed
// by ext; a file part without '.', or whose only '.' is its first character,
// keeps its whole text.
char *ld_replace_ext(const char *name, const char *ext);

// An extension holder: empty until its first use.
struct ExtensionHolder {
  StrBuf *text;
};
// The holder's text; an empty holder takes the default first (nullptr default:
// nullptr, holder unchanged).
const char *ld_ext_get(ExtensionHolder *holder, const char *default_text);
// Puts a text into the holder (nullptr changes nothing).
void ld_ext_set(ExtensionHolder *holder, const char *text);

// The linker's four holders with their defaults.
ExtensionHolder *ld_output_ext_holder();
ExtensionHolder *ld_map_ext_holder();
ExtensionHolder *ld_callgraph_ext_holder();
ExtensionHolder *ld_errorfile_ext_holder();
const char *ld_output_ext();     // ".out"
const char *ld_map_ext();        // ".lnl"
const char *ld_callgraph_ext();  // ".cal"
const char *ld_errorfile_ext();  // ".elk"

// Creates the temporary data file "<prefix>....tld" in the temporary directory,
// exclusively, and opens it for update. The name (heap string) is stored through
// name_out before the open, so the caller can remove it whatever happens; the
// file is also handed to the interrupt clean-up. On failure cannot_create is
// called with the name (the linker's F400, which does not return) and nullptr
// comes back when it returns.
FILE *ld_temp_file(const char *prefix, char **name_out, void (*cannot_create)(const char *name));
// Empties the extension holders, which then take their defaults again (part of
// ld_reset).
void ld_names_reset();
