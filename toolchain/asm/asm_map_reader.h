// The reader of the locator's map for absolute listings (see asm_label.h): the
// located addresses of global and external symbols and of the module's sections.
#pragma once

#include "asm_label.h"

// Reads the locate map for the module base name; 0, or -1 with the message text in result.
int map_read(const char *map_name, const char *base_name, DiagList *diag, StrBuf *result);

// Reads the locate map for the module; 0, or -1 with the message text in result.
int map_read(const char *map_name, const char *base_name, DiagList *diag, StrBuf *result);
// Forgets the run's state (part of asm_reset).
void asm_map_reader_reset();
