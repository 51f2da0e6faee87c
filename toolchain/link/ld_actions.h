// The object record actions: what each record of a module does in pass 1
// (collect the link) and in pass 2 (write the data and the debug information).
#pragma once

#include <cstdint>
#include <cstdio>

struct ObjectRecord;

// The action routine handed to the object reader.
void ld_object_action(ObjectRecord &record);
// Whether addressing mode a is acceptable where b is (by the description's link table).
bool ld_amode_compatible(int a, int b);
// Installs the link table of addressing modes (entry i: the mode that i maps to).
void ld_amode_set_table(const int *table, int largest);
// Creation callback of the NX action: marks that a new external appeared.
void ld_mark_new_external(struct MUFOM *record);
// The new-external flag (read and cleared by the library search).
bool ld_new_external_flag();
void ld_clear_new_external_flag();

// Run-wide facts the passes read.
bool ld_module_is_linked();       // the module just read was written by a linker
int ld_debug_block_count();       // debug blocks read so far
const char *ld_processor_name();  // "E0R88", or the first module's full name
void ld_address_characteristics(int *mau_bits, int *maus, int *order);
int ld_object_version();
// Streams of pass 2: the output (debug part) and the temporary data file.
void ld_actions_set_streams(FILE *output, FILE *data);
// Forgets the run's state (part of ld_reset).
void ld_actions_reset();
