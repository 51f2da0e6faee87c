// Index numbers of type records and the NameTable that gives every name of the
// merged debug information one link-wide N variable (shared with the locator).
#pragma once

#include <cstdint>

struct MUFOM;

// Writes an IEEE-695 index number at *p and advances p: one byte below 0x80,
// 0x88 and eight 0xFF for 0xFFFF, else 0x80 + n and its n significant bytes.
void ld_emit_index(uint8_t **p, uint16_t index);
// Reads an index number at *p and advances p (kept in 16 bits).
uint16_t ld_read_index(const uint8_t **p);

// The bucket of a name among 128: h = h * 4 + c over signed characters, h & 127.
uint32_t ld_name_hash(const char *name);
// The name's link-wide N record, made (with the next N index) when absent.
MUFOM *ld_name_get(const char *name);
// The name's record, or nullptr.
MUFOM *ld_name_find(const char *name);
// Forgets the run's state (part of ld_reset).
void ld_nametab_reset();
