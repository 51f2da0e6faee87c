// Keyword rows of the E0R88 target: its register and condition names and its
// own built-in functions, merged into the scanners' keyword tables.
#pragma once

struct KeywordEntry;

// The 44 E0R88 keyword rows (lower case, null-name-terminated).
extern const KeywordEntry e0r88_keywords[];
