// Link-wide sections: registration of a module's sections, the map from its
// section indexes to the link-wide ones, merging of sizes, alignments and
// absolute addresses after each module, the padding in front of each module's
// part of a concatenated section, and the relocation-base advances of pass 2.
#pragma once

#include <cstdint>
#include <cstdio>

struct InputEntry;
struct SECTION_REC;

// The pool mark of the third attribute word: the section lies in an overlay pool.
constexpr uint16_t LD_SECTION_POOLED = 0x8000;

// Registers a module's section (unnamed: " generated<n>"); returns its link-wide index.
uint16_t ld_section_register(const char *name, int16_t module_index, const char *letters);
// The link-wide index of a module section index, 0 when unknown.
uint16_t ld_section_map(uint64_t module_index);
// Number of entries of the section map (module indexes below it are mapped).
uint32_t ld_section_map_size();
// Empties the section map after a module.
void ld_section_map_clear();
// Sets the counter of unnamed sections back to 0 (end of pass 1).
void ld_section_reset_unnamed();
// Merges every section of the module just read into the link-wide sections.
void ld_sections_merge();
// Raises a section's alignment (SA record of pass 1) and pads its link size.
void ld_section_raise_align(uint32_t *alignment, uint32_t new_alignment, uint16_t section);
// Writes, after a module of pass 2, the advances of the relocation bases.
void ld_write_reloc_advance(FILE *stream);

// (value + alignment - 1) & -alignment.
uint32_t ld_align_up(uint32_t value, uint32_t alignment);
// Inputs before this one that are objects or library members.
int ld_module_ordinal(const InputEntry *entry);
// Padding cells by section and module ordinal.
void ld_pad_set(uint16_t section, int ordinal, uint32_t bytes);
void ld_pad_add(uint16_t section, int ordinal, uint32_t bytes);
uint32_t ld_pad_next(uint16_t section);

// Hooks of the overlay pools: a new Q section is entered into the pools; a
// merged Q section without O is placed in its pool.
void ld_section_set_pool_hooks(void (*enter)(uint16_t section), void (*place)(uint16_t section));
// The number value of a size or address expression, false when it is none.
bool ld_number_value(const struct EXPR_N *value, uint32_t *out);
// Forgets the run's state (part of ld_reset).
void ld_sect_reset();
