// The debug-information blocks of the locator: the debug part of the input
// whose debug information goes to the output, and the assembler-level blocks
// and section items of every input, kept as a tree of blocks that the output
// writers and the locate map walk from its root.
#pragma once

#include <cstdint>

struct EXPR_N;
struct MUFOM;

// Kinds (low bits) and mode bits of a block or container.
enum : uint16_t {
  DB_TYPES = 1,
  DB_BLOCK = 2,
  DB_NAMES = 3,
  DB_LINES = 4,
  DB_VALUES = 5,
  DB_SECTIONS = 6,
  DB_ASMD = 0x20,
  DB_LINS = 0x40,
  DB_GLOB = 0x80,
};
constexpr uint16_t kDebugKindMask = 0xFF1F;
// Deepest level of an open block.
constexpr int DBG_MAX_NESTING = 100;

struct DebugOperand {
  DebugOperand *next;
  EXPR_N *expression;  // or nullptr
};

// A block, or a container of items of one kind.
struct DebugBlock {
  DebugBlock *next;  // next child of the same parent
  void *first;       // first child (block) or first item (container)
  uint16_t kind;
  int16_t db_levl;  // nesting level; -1 for the levels made at set-up
  char *name;
  DebugOperand *operands;
};

// Items, chained through their first field.
struct DebugTypeItem {
  DebugTypeItem *next;
  void *type;
};
struct DebugNameItem {
  DebugNameItem *next;
  MUFOM *record;
  DebugOperand *attributes;  // type, flags, attribute value, value, further operands
};
struct DebugLineItem {
  DebugLineItem *next;
  EXPR_N *value;
  uint32_t index;
};
struct DebugValueItem {
  DebugValueItem *next;
  EXPR_N *value;
  uint32_t index;
  uint32_t link;
};
struct DebugSectionItem {
  DebugSectionItem *next;
  char *name;
  uint16_t number;
  uint16_t section;
  EXPR_N *first;
  EXPR_N *second;
};

// Sets up the allocators and the levels 0 .. level (below 3); error is called
// with its argument when memory runs out; the root name may be nullptr.
void i3e_dbg_init(int level, void (*error)(void *), void *argument, const char *name);
// Opens a block one level deeper (mode 0, DB_ASMD, DB_LINS or DB_GLOB); the
// operands are the leaves of a tree of EXPR_NOP pairs, or nullptr.
void i3e_dbg_begin(const char *name, uint16_t mode, EXPR_N *operands);
// Closes the current block, appending the end operands (one empty operand for nullptr).
void i3e_dbg_end(EXPR_N *operands);
void i3e_dbg_add_name(MUFOM *record);
void i3e_dbg_add_type(void *type);
void i3e_dbg_add_line(EXPR_N *value, uint32_t index);
void i3e_dbg_add_value(EXPR_N *value, uint32_t index);
// Sets the link of the kind-5 item added by the operation just before.
void i3e_dbg_link_value(uint32_t value);
void i3e_dbg_add_section(const char *name, uint16_t number, uint16_t section, EXPR_N *first,
                         EXPR_N *second);
// The last name item's attribute operands: the record's type, flags and
// attribute value, an empty value, then the further operands.
void i3e_dbg_set_attributes(MUFOM *record, EXPR_N *further);
// The value operand of the last name item becomes a copy of the expression.
void i3e_dbg_set_value(const EXPR_N *value);
// Reads a name item's attribute operands back into the record; a value
// operand replaces (and frees) *value; further operands are handed out.
void i3e_dbg_get_attributes(DebugNameItem *item, MUFOM *record, EXPR_N **value,
                            DebugOperand **further);
void i3e_dbg_asm_enter();
void i3e_dbg_asm_leave();
// The block of level 0.
DebugBlock *i3e_dbg_root();
// The current level, and the block open at it.
int i3e_dbg_level();
DebugBlock *i3e_dbg_current();
// Leaves the current block open for a later reopening (its end operands
// come when it is closed).
void i3e_dbg_suspend();
// Opens an existing block again, one level deeper (an input's block in pass 2).
void i3e_dbg_reopen(DebugBlock *block);
// Forgets the tree (tests): the next set-up starts anew.
void i3e_dbg_reset();
