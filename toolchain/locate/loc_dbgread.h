// The debug-part actions of the object reader: type records go to the type
// table, and the blocks, names, attributes and assignments of the input whose
// debug information goes to the output (and the assembler-level blocks and
// section items of every input) go to the debug-information blocks.
#pragma once

struct MUFOM;
struct ObjectRecord;

// A record of the debug part (or a type block, or a block begin or end).
void loc_debug_action(ObjectRecord &record);
// A module symbol of the debug input (pass 2): it gets an output N index and
// goes to the input's block when its debug part begins.
void loc_debug_symbol(MUFOM *record);
// The start of an input's debug part, after its block is open.
void loc_debug_part_begins();
// The end of an input's debug part, before the output format writes the
// debug information and the input's block is closed: an open module block
// is closed.
void loc_debug_part_finishing();
// The end of a module in either pass: what the type table kept for it goes
// (pass 1 also fixes the first type index of pass 2).
void loc_debug_module_end();
// True when the current input's debug information goes to the output.
bool loc_debug_input();
// Forgets the run's state (part of loc_reset).
void loc_dbgread_reset();
