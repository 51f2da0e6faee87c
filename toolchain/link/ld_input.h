// Inputs of the link: opening an entry of the input list and recognising its
// format (the object branch; libraries are read by the archive reader).
#pragma once

#include <cstdio>

struct InputEntry;

// The stream of an entry, positioned at its offset; nullptr when it has none
// (E203 for an object, library or member that cannot be opened).
FILE *ld_open_input(InputEntry *entry);
// 0 when the entry is to be parsed as an object now, else non-zero (skipped).
int ld_check_input(InputEntry *entry);
// Closes the stream that ld_open_input keeps open.
void ld_close_input();
// The object recogniser (MB, two names, AD); the position is left unchanged.
bool ld_is_object(FILE *stream);
// Name of the object format.
const char *ld_object_format_name();
// The archive recogniser (first header byte 0xF0); the position is left unchanged.
bool ld_is_archive(FILE *stream);
// Name of the archive format.
const char *ld_archive_format_name();
// Scans an archive's table of contents for members that define unresolved
// externals; returns the entry after which reading goes on.
InputEntry *ld_scan_archive(FILE *stream, InputEntry *entry);
// The rescan step's search of one rescan marker.
void ld_rescan_marker(InputEntry *marker);
// Forgets the run's state (part of ld_reset).
void ld_input_reset();
