// Private-profile (INI) files as the link library reads and writes fyrn.ini:
// "[Section]" lines and "Key=Value" lines, sections and keys compared without
// regard to letter case, any line ending read, CR LF written.
#pragma once

#include <string>

// The value of key in section, blanks around it trimmed and one pair of
// enclosing quotes removed, cut to at most max_length characters; fallback
// when the file, section or key is missing.
std::string IniGetString(const char *path, const char *section, const char *key,
                         const char *fallback, size_t max_length);
// The leading decimal number of the value (optional sign), 0 when it has
// none; fallback when the file, section or key is missing.
int IniGetInt(const char *path, const char *section, const char *key, int fallback);
// Sets key in section to value: replaces the key's line in place, adds the
// key at the end of its section or a new section at the end of the file, and
// keeps every other line. Answers true when the file was written.
bool IniWriteString(const char *path, const char *section, const char *key, const char *value);
