// The link map (.lnl): the banner line, the call graphs, the pool offsets, and
// one part per linked module with its sections and sorted symbols. The
// call-graph file (.cal) shares its line routine.
#pragma once

#include <cstdio>

// Writes the text and a line end; the first line of the map and of the
// call-graph file is preceded by the banner line.
int ld_map_line(const char *text, FILE *stream);
// Pass 2, after each module: the module's part of the map.
void ld_write_map();
// The pool offsets of the overlay pools (when the pools are built).
void ld_map_pools();
// Forgets the run's state (part of ld_reset).
void ld_map_reset();
