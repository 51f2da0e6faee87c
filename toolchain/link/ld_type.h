// Type records: the module's TY bodies are merged into one link-wide table in
// which structurally equal types share one index (from 257), symbols' types are
// renumbered into it, the table is written into the linked module as a block of
// global types, and the types that modules give one symbol are compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct MUFOM;
struct InputEntry;

// A link-wide (or module) type record: its index, hash and body.
struct TypeRecord {
  uint16_t index = 0;
  uint16_t hash = 0;
  std::vector<uint8_t> body;
};

// The locator keeps a type table of the same design; these hooks carry where
// it differs from the linker's (every field left empty keeps the linker's way).
struct TypeTableVariant {
  // The link-wide index of a module N index; false when the module has none
  // (the index is then compared as it is and copied as 0).
  bool (*name_index)(uint32_t module_index, uint32_t *link_index) = nullptr;
  // Reports a type index without a record (the linker's W102 when empty).
  void (*incomplete)(uint16_t module_index) = nullptr;
  // The pass now running (the linker's when empty).
  int (*pass)() = nullptr;
  // Called with every index given out to a new link-wide record.
  void (*index_given)(uint16_t index) = nullptr;
  // N indexes are read as numbers of up to 32 bits and numbers are compared
  // as 32-bit values; the module's records are merged in ascending index order
  // and records dropped in pass 2 are kept alive (others may still point at them).
  bool locator = false;
};
// Installs the locator's variant (before any record is read).
void ld_type_set_variant(const TypeTableVariant &variant);

// Evaluation mark of a record whose type field still holds a module index.
constexpr uint8_t LD_MARK_TYPE_TRANSLATE = 1;

// Sets up the table and the remap.
void ld_type_init();
// Building one record from the bytes of a TY body.
void ld_type_rec_begin();
void ld_type_rec_putc(int byte);
void ld_type_rec_end(uint16_t module_index);
// Hash of a body (0..62): module-specific indexes do not enter it.
uint16_t ld_type_rec_hash(const uint8_t *body, size_t length);
// Merges every record of the module into the table.
void ld_type_merge_module();
// The link-wide index of a module type index (0 when unknown or incomplete).
uint16_t ld_type_translate(uint16_t module_index);
// Translates the marked types of the module's publics and externals and the queued indexes.
void ld_type_translate_symbols();
// Queues a module type index for translation at the end of the module.
void ld_type_request(uint16_t module_index);
// Pass 2: restores the module's remap kept from pass 1.
void ld_type_module_start(InputEntry *entry);
// End of a module: keeps (pass 1) or drops (pass 2) what the module brought.
void ld_type_module_end(InputEntry *entry);
// Pass 2: drops the records made in pass 2 and the module's own records (the
// end of a module, or of one module of a linked module at its BB0 block).
void ld_type_drop_pass2();
// End of pass 1: the first link-wide index of pass 2.
void ld_type_end_pass1();
// True when any type record was read in the run.
bool ld_type_any();
// Writes the merged types (BB2 in pass 1, the records of pass 2 otherwise) and BE.
void ld_type_write(FILE *out);
// Compatibility of two link-wide indexes: 0 same or unknown, 1 compatible,
// 2 signed/unsigned conflict, 3 conflict.
int ld_type_compat(uint16_t a, uint16_t b);
int ld_type_compat_basic(uint16_t a, uint16_t b);
// Reports the symbol's type against another: W109 to W112 by level.
void ld_type_report(MUFOM *record, const char *file, uint16_t other);
// The address size in bits of the objects (for basic types 15 to 18).
void ld_type_set_address_bits(int bits);
// The link-wide record of an index, nullptr when none.
const TypeRecord *ld_type_record(uint16_t index);
// The next link-wide index to give out, the first index of pass 2 (0 while
// unset) and the highest remap slot used (-1 when none).
uint16_t ld_type_next_index();
uint16_t ld_type_first_pass2();
int ld_type_highest_slot();
// Sets the first index of pass 2 (the locator computes it its own way).
void ld_type_set_first_pass2(uint16_t index);
// The body of a link-wide record (test seam), nullptr when none.
const uint8_t *ld_type_body(uint16_t index, size_t *length);
// Gives every type record back and empties the table (part of ld_reset and of
// the locator's reset).
void ld_type_reset();
