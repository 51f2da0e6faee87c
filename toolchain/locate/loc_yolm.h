// The YOLM 695 writer (output format 0): the toolchain's own IEEE-695 dialect
// written through the module writer of the IEEE-695 library, and what the
// absolute IEEE 695 writer shares with it: the opening parts of the module,
// the start address of the trailer, the choice and reordering of the module
// block of the debug-information tree, and block records whose sizes are
// patched when they close.
#pragma once

#include <cstdint>
#include <cstdio>

#include "i3e_exp.h"

struct DebugBlock;
struct DebugNameItem;
struct DebugOperand;
struct MUFOM;

// The operations of format 0.
void loc_yolm_begin();
void loc_yolm_module_end();
void loc_yolm_data(uint16_t length, const uint8_t *data, uint16_t section, int raw);
void loc_yolm_finish();
// The data operation with the piece's address given.
void loc_yolm_data_at(const EXPR_N *address, uint16_t length, const uint8_t *data, uint16_t section,
                      int raw);
// Installs the writers of formats 0 and 1 in the format table.
void loc_writers_install();
// Forgets the writers' state for a new run (tests).
void loc_yolm_reset();

// The module information of the output (processor, output file name,
// characteristics of the objects) for the module writer.
void loc_output_module_info();
// The start address of the trailer: the start variable's value, evaluated; a
// heap expression (nullptr when there is none).
EXPR_N *loc_output_start_expression();
// The beginning of an object output (both object formats; ieee_mode 1 for
// format 1): header, address extension, environment and section parts.
void loc_write_module_begin(FILE *out, int ieee_mode);
// The end of an object output (both object formats): the trailer with the
// start address, the ME record, and the part offsets patched in the header.
void loc_write_module_end(FILE *out);
// The address of the piece being written, set by the output image.
const EXPR_N *loc_output_address();

// Where the debug part goes: the record writer's context, and how a block's
// size placeholder is found and patched there.
struct DebugSink {
  void *context;
  long (*position)(void *context);
  // Writes the 4-byte number at a position and returns to the end.
  void (*patch)(void *context, long at, uint32_t value);
};
// A block begin (F8, type) with its 4-byte size placeholder; its position.
long loc_block_begin(const DebugSink &sink, int kind);
// Patches the size of the block begun at start: from its code to the end.
void loc_block_size(const DebugSink &sink, long start);
// The 4-byte number 0 (the size placeholder).
void loc_write_size_placeholder(void *context);

// The block of the debug input in the tree (nullptr when no input's debug
// information goes to the output, or it brought none).
DebugBlock *loc_debug_module_block();
// Reorders the children of the module block's scopes: blocks with mode bit
// 64, then those with bit 32, are lifted out of each scope to follow it.
void loc_debug_reorder(DebugBlock *module);

// The attribute operands of a name item, read without changing the item.
struct NameAttributes {
  uint16_t type = 0;
  uint16_t flags = 0;
  uint32_t value_number = 0;
  const EXPR_N *value = nullptr;
  DebugOperand *further = nullptr;
  bool given = false;
};
NameAttributes loc_name_attributes(const DebugNameItem *item);
