// Section table of an IEEE-695 module: one SECTION_REC per section, numbered
// from 1, found by name through a small hash, with the section type letters of
// the object format turned into attribute bits (the module writer turns them
// back into letters). A section's base, address and size are not kept here:
// they are the R, L and S variables of its index in the variable store.
#pragma once

#include <cstdint>

// One section; the library's fields first, a tool's own fields may follow
// (the entry size is set by i3e_section_setup).
struct SECTION_REC {
  char *name;          // heap copy of the name, or nullptr for an unnamed section
  SECTION_REC *link;   // next entry of the same hash bucket
  uint32_t page_size;  // page size, 0 = none (third value of the SA record)
  uint32_t alignment;  // alignment, 1 when made (0 is written as 1)
  uint32_t sa_extra;   // a further SA value, 0 = none
  uint16_t attr1;      // W R X Z/Y1 A G B I F J bits (I3E_SA1_*)
  uint16_t attr2;      // E M U C S O Q bits (I3E_SA2_*)
  uint16_t attr3;      // N P bits, and the leave-out mark (I3E_SA3_*)
  uint16_t page;       // page number of a Y letter (1 for Z), 0 = none
  uint16_t index;      // section number, from 1
  uint16_t mau_bits;   // bits of the section's address unit, 0 = the module's
  uint16_t spare;      // a further word, 0 (the linker marks pools in it)
};

// Attribute word 1 bits.
constexpr uint16_t I3E_SA1_W = 0x1, I3E_SA1_R = 0x2, I3E_SA1_X = 0x4, I3E_SA1_Z = 0x8,
                   I3E_SA1_A = 0x10, I3E_SA1_G = 0x20, I3E_SA1_B = 0x40, I3E_SA1_I = 0x80,
                   I3E_SA1_F = 0x100, I3E_SA1_J = 0x200;
// Attribute word 2 bits.
constexpr uint16_t I3E_SA2_E = 0x1, I3E_SA2_M = 0x2, I3E_SA2_U = 0x4, I3E_SA2_C = 0x8,
                   I3E_SA2_S = 0x10, I3E_SA2_O = 0x20, I3E_SA2_Q = 0x40;
// Attribute word 3 bits; I3E_SA3_OMIT marks a section that the writer leaves out.
constexpr uint16_t I3E_SA3_N = 0x1, I3E_SA3_P = 0x2, I3E_SA3_OMIT = 0x8000;

// Callback run after a new entry is made, with its index.
using SectionCreatedCallback = void (*)(int index);
// Callback run on an entry, with its index, before i3e_section_free_all frees it
// (the table never frees entries otherwise).
using SectionFreedCallback = void (*)(int index);

// Finds the section of that name or makes it; returns its index, 0 when no entry
// could be made. Status: 0 found, 1 made, 2 found with other attributes (only
// with check set), -1 failed. An unnamed section is always new.
int i3e_section_define(const char *name, uint16_t attr1, uint16_t page, uint16_t attr2,
                       uint16_t attr3, int *status, int check);
// As i3e_section_define with the attributes given as type letters ("CODE",
// "ZX", "Y12" ...); attributes are compared only when letters are given.
int i3e_section_define_attrs(const char *name, const char *letters, int *status);
// Turns type letters into the three attribute words and the page number.
void i3e_section_letters(const char *letters, uint16_t *attr1, uint16_t *page, uint16_t *attr2,
                         uint16_t *attr3);
// Index of the section with exactly this name, 0 when none.
int i3e_section_index(const char *name);
// The entry of an index; nullptr for 0 or an index beyond the table.
SECTION_REC *i3e_section_at(int index);
// Slots of the table including the unused slot 0 (1 while the table is empty).
int i3e_section_count();
// Sets the entry size (at least sizeof(SECTION_REC)), the on-create callback and
// the on-free callback; call before the first section. 0, or -1 for a bad size.
int i3e_section_setup(int entry_size, SectionCreatedCallback on_create,
                      SectionFreedCallback on_free);
// Forgets every section (on-free callback, then name and entry freed); the
// table can be used again.
void i3e_section_free_all();
