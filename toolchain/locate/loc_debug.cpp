// The debug-block tree.
#include "loc_debug.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "chunkalloc.h"
#include "i3e_check.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"

namespace {

constexpr const char kModule[] = "i3e_dbgs";

// Level of the innermost open block, an index into g_open; -1 means the tree is not set up, which
// i3e_dbg_init requires.
int g_level = -1;
DebugBlock *g_open[DBG_MAX_NESTING];
// Counts nested assembler sections; above 0, new blocks and the containers for names and section
// items get DB_ASMD.
int g_assembler = 0;
// Target of i3e_dbg_set_attributes and i3e_dbg_set_value. It survives other kinds of items and
// changes of block, until the next name is added.
DebugNameItem *g_last_name = nullptr;
// Points at the link field of a value item just added; adding another item or opening or closing a
// block clears it, so a late link cannot hit the wrong item.
uint32_t *g_link_slot = nullptr;
void (*g_error)(void *) = nullptr;
void *g_argument = nullptr;

ChunkAllocator g_blocks, g_operands, g_lines, g_values, g_sections;
DebugBlock *g_root = nullptr;
std::vector<char *> g_names;  // name copies, freed by a reset

void *get(ChunkAllocator &allocator) {
  void *item = chunkalloc_get(&allocator);
  if (!item && g_error) g_error(g_argument);
  if (!item) std::abort();  // not reached: the error callback ends the run
  return item;
}

// Names are copied because callers pass text owned by a passing record. Each copy is listed in
// g_names, as a reset of the block pool would not free it.
char *copy(const char *text) {
  if (!text) return nullptr;
  char *c = strdup(text);
  if (!c && g_error) g_error(g_argument);
  g_names.push_back(c);
  return c;
}

DebugBlock *new_block(uint16_t kind, int level, const char *name) {
  // The next, first and operands fields are not set here, so the code relies on the allocator
  // handing out zeroed items; the append loops stop at a null pointer.
  auto *b = static_cast<DebugBlock *>(get(g_blocks));
  b->kind = kind;
  b->db_levl = static_cast<int16_t>(level);
  b->name = copy(name);
  return b;
}

void append_child(DebugBlock *parent, DebugBlock *child) {
  // Treating first as a slot of the child's type lets an empty parent and a filled one go through
  // the same loop.
  auto **slot = reinterpret_cast<DebugBlock **>(&parent->first);
  while (*slot) slot = &(*slot)->next;
  *slot = child;
}

// Valid only for a block: the first field of a container leads to items, not to blocks.
DebugBlock *last_child(DebugBlock *parent) {
  auto *c = static_cast<DebugBlock *>(parent->first);
  while (c && c->next) c = c->next;
  return c;
}

// Takes the expression over without copying it; nullptr makes an empty operand.
DebugOperand *new_operand(EXPR_N *expression) {
  auto *o = static_cast<DebugOperand *>(get(g_operands));
  o->expression = expression;
  return o;
}

// The leaves of a tree of pair nodes, left to right; the pairs are freed.
void collect(EXPR_N *tree, DebugOperand **&tail) {
  if (!tree) return;
  if (tree->kind == EXPR_NOP) {
    EXPR_N *first = tree->op.first, *second = tree->op.second;
    // The members are detached before the pair is freed, so that they outlive it. A tree ((a, b),
    // c) gives the operands a, b, c, and null members are left out.
    tree->op.first = tree->op.second = nullptr;
    i3e_node_free(tree);
    collect(first, tail);
    collect(second, tail);
    return;
  }
  *tail = new_operand(tree);
  tail = &(*tail)->next;
}

// Adds behind what is already there, so a block's begin operands come before its end operands. A
// block begun with (a, b) and ended with nullptr holds a, b and one empty operand.
void append_operands(DebugBlock *block, EXPR_N *tree, bool empty_when_none) {
  DebugOperand **tail = &block->operands;
  while (*tail) tail = &(*tail)->next;
  if (!tree && empty_when_none)
    *tail = new_operand(nullptr);
  else
    collect(tree, tail);
}

DebugBlock *open_block() {
  I3E_CHECK(g_level >= 0 && g_open[g_level] != nullptr, "cur_bb[dbg_lvl] != NULL", kModule);
  return g_open[g_level];
}

// The container of that kind that an item joins: the open block's last child
// when it is one, else a new one.
DebugBlock *container(uint16_t kind, bool assembler_items) {
  // Only the last child is considered, which keeps the input's order: names, then lines, then
  // names again make three containers.
  DebugBlock *block = open_block();
  DebugBlock *last = last_child(block);
  bool asmd = assembler_items && g_assembler > 0;
  // The mask drops the mode bits, so 0x23 (names with DB_ASMD) compares as 3. Inside an assembler
  // section, names do not join a plain names container but start a marked one.
  if (last && (last->kind & kDebugKindMask) == kind &&
      !(kind == DB_NAMES && asmd && !(last->kind & DB_ASMD)))
    return last;
  DebugBlock *c = new_block(static_cast<uint16_t>(kind | (asmd ? DB_ASMD : 0)), g_level, nullptr);
  append_child(block, c);
  return c;
}

template <typename Item>
void append_item(DebugBlock *c, Item *item) {
  auto **slot = reinterpret_cast<Item **>(&c->first);
  while (*slot) slot = &(*slot)->next;
  *slot = item;
}

EXPR_N *number(uint64_t value) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_set_len(n, value, 4);
  return n;
}

}  // namespace

void i3e_dbg_init(int level, void (*error)(void *), void *argument, const char *name) {
  I3E_CHECK(g_level == -1, "dbg_lvl == -1", kModule);
  I3E_CHECK(level >= 0 && level < 3, "(level >= 0) && (level < 3)", kModule);
  g_error = error;
  g_argument = argument;
  chunkalloc_init(&g_blocks, sizeof(DebugBlock), 30, nullptr, 0);
  // This pool serves operands, type items and name items alike, so its size is that of the name
  // item; the assertions below fail the build if another of them outgrows it.
  chunkalloc_init(&g_operands, sizeof(DebugNameItem), 30, nullptr, 0);
  chunkalloc_init(&g_lines, sizeof(DebugLineItem), 30, nullptr, 0);
  chunkalloc_init(&g_values, sizeof(DebugValueItem), 30, nullptr, 0);
  chunkalloc_init(&g_sections, sizeof(DebugSectionItem), 10, nullptr, 0);
  static_assert(sizeof(DebugOperand) <= sizeof(DebugNameItem));
  static_assert(sizeof(DebugTypeItem) <= sizeof(DebugNameItem));
  DebugBlock *above = nullptr;
  // Level 1, for example, makes a root and one child, both open. Their db_levl of -1 makes
  // i3e_dbg_end and i3e_dbg_suspend refuse to close them.
  for (int i = 0; i <= level; ++i) {
    DebugBlock *b = new_block(DB_BLOCK, -1, nullptr);
    if (above) append_child(above, b);
    g_open[i] = b;
    above = b;
  }
  g_root = g_open[0];
  g_level = level;
  if (name) g_open[level]->name = copy(name);
  g_assembler = 0;
  g_last_name = nullptr;
  g_link_slot = nullptr;
}

void i3e_dbg_begin(const char *name, uint16_t mode, EXPR_N *operands) {
  I3E_CHECK(mode == DB_GLOB || mode == DB_LINS || mode == DB_ASMD || mode == 0,
            "(mode == DB_GLOB) || (mode == DB_LINS) || (mode == DB_ASMD) || (mode == 0)", kModule);
  // Added after the check above, which accepts single modes only.
  if (g_assembler > 0) mode |= DB_ASMD;
  // The parent must be fetched before the level rises, since open_block reads the entry at
  // g_level.
  DebugBlock *parent = open_block();
  I3E_CHECK(g_level + 1 < DBG_MAX_NESTING, "dbg_lvl < DBG_MAX_NESTING", kModule);
  ++g_level;
  DebugBlock *b = new_block(static_cast<uint16_t>(DB_BLOCK | mode), g_level, name);
  append_child(parent, b);
  g_open[g_level] = b;
  append_operands(b, operands, false);
  g_link_slot = nullptr;
}

void i3e_dbg_end(EXPR_N *operands) {
  I3E_CHECK(g_level > 0 && g_open[g_level] != nullptr && g_open[g_level]->db_levl != -1,
            "(dbg_lvl > 0) && (cur_bb[dbg_lvl] != NULL) && (cur_bb[dbg_lvl]->db_levl != -1)",
            kModule);
  // The operands go in while the block is still reachable through g_open; the block itself stays
  // in the tree.
  append_operands(g_open[g_level], operands, true);
  g_open[g_level] = nullptr;
  --g_level;
  g_link_slot = nullptr;
}

void i3e_dbg_reopen(DebugBlock *block) {
  // Called only for its check that a block is open. The reopened block already has its place in
  // the tree, and appending it again would corrupt the sibling chain.
  DebugBlock *parent = open_block();
  (void)parent;
  I3E_CHECK(g_level + 1 < DBG_MAX_NESTING, "dbg_lvl < DBG_MAX_NESTING", kModule);
  ++g_level;
  g_open[g_level] = block;
  g_link_slot = nullptr;
}

// Differs from i3e_dbg_end in adding no operands, so the end operands can still follow after
// i3e_dbg_reopen.
void i3e_dbg_suspend() {
  I3E_CHECK(g_level > 0 && g_open[g_level] != nullptr && g_open[g_level]->db_levl != -1,
            "(dbg_lvl > 0) && (cur_bb[dbg_lvl] != NULL) && (cur_bb[dbg_lvl]->db_levl != -1)",
            kModule);
  g_open[g_level] = nullptr;
  --g_level;
  g_link_slot = nullptr;
}

// Stores the pointer without counting a reference; the caller does that beforehand.
void i3e_dbg_add_name(MUFOM *record) {
  auto *item = static_cast<DebugNameItem *>(get(g_operands));
  item->record = record;
  append_item(container(DB_NAMES, true), item);
  g_last_name = item;
  g_link_slot = nullptr;
}

void i3e_dbg_add_type(void *type) {
  auto *item = static_cast<DebugTypeItem *>(get(g_operands));
  item->type = type;
  append_item(container(DB_TYPES, false), item);
  g_link_slot = nullptr;
}

void i3e_dbg_add_line(EXPR_N *value, uint32_t index) {
  auto *item = static_cast<DebugLineItem *>(get(g_lines));
  // The item gets its own copy and the caller keeps the original, unlike i3e_dbg_add_section,
  // which takes its expressions over.
  item->value = value ? i3e_expr_copy(value) : nullptr;
  item->index = index;
  append_item(container(DB_LINES, false), item);
  g_link_slot = nullptr;
}

void i3e_dbg_add_value(EXPR_N *value, uint32_t index) {
  auto *item = static_cast<DebugValueItem *>(get(g_values));
  item->value = value ? i3e_expr_copy(value) : nullptr;
  item->index = index;
  append_item(container(DB_VALUES, false), item);
  // Set last, so that an i3e_dbg_link_value coming next fills in this item.
  g_link_slot = &item->link;
}

void i3e_dbg_link_value(uint32_t value) {
  if (g_link_slot) *g_link_slot = value;
}

void i3e_dbg_add_section(const char *name, uint16_t number_value, uint16_t section, EXPR_N *first,
                         EXPR_N *second) {
  auto *item = static_cast<DebugSectionItem *>(get(g_sections));
  item->name = copy(name);
  item->number = number_value;
  item->section = section;
  item->first = first;
  item->second = second;
  append_item(container(DB_SECTIONS, true), item);
  g_link_slot = nullptr;
}

void i3e_dbg_set_attributes(MUFOM *record, EXPR_N *further) {
  g_link_slot = nullptr;
  if (!g_last_name) return;
  // The order is fixed, as i3e_dbg_set_value and i3e_dbg_get_attributes find operands by position:
  // type 0, flags 1, attribute value 2, value 3, further ones from 4.
  DebugOperand **tail = &g_last_name->attributes;
  *tail = new_operand(number(static_cast<uint16_t>(record->type)));
  tail = &(*tail)->next;
  *tail = new_operand(number(record->flags));
  tail = &(*tail)->next;
  *tail = new_operand(number(record->attr_value));
  tail = &(*tail)->next;
  *tail = new_operand(nullptr);
  tail = &(*tail)->next;
  collect(further, tail);
}

void i3e_dbg_set_value(const EXPR_N *value) {
  g_link_slot = nullptr;
  // Without attribute operands there is no place for a value, so one that comes before the
  // attributes is dropped.
  if (!g_last_name || !g_last_name->attributes) return;
  DebugOperand *o = g_last_name->attributes;
  for (int i = 0; i < 3 && o; ++i) o = o->next;
  if (!o) return;
  i3e_expr_free(o->expression);
  o->expression = value ? i3e_expr_copy(value) : nullptr;
}

// Reading uses the operands up: the numbers are freed as they are read, so a second call for the
// same item would set the record's fields to 0.
void i3e_dbg_get_attributes(DebugNameItem *item, MUFOM *record, EXPR_N **value,
                            DebugOperand **further) {
  DebugOperand *o = item ? item->attributes : nullptr;
  if (!o) return;
  uint64_t numbers[3] = {0, 0, 0};
  for (int i = 0; i < 3 && o; ++i, o = o->next) {
    if (o->expression) numbers[i] = i3e_num_get(o->expression);
    i3e_expr_free(o->expression);
    o->expression = nullptr;
  }
  record->type = static_cast<int16_t>(numbers[0]);
  record->flags = static_cast<uint16_t>(numbers[1]);
  record->attr_value = static_cast<uint32_t>(numbers[2]);
  // The value moves to the caller, who then owns it; an empty operand leaves *value as it was.
  // With a null value pointer the expression stays in the item.
  if (o) {
    if (o->expression && value) {
      i3e_expr_free(*value);
      *value = o->expression;
      o->expression = nullptr;
    }
    o = o->next;
  }
  // Written only when further operands exist, so the caller must preset it. The list still belongs
  // to the tree.
  if (o && further) *further = o;
}

void i3e_dbg_asm_enter() { ++g_assembler; }

void i3e_dbg_asm_leave() {
  --g_assembler;
  I3E_CHECK(g_assembler >= 0, "dbg_ass >= 0", kModule);
}

DebugBlock *i3e_dbg_root() {
  // Before set-up this gives an empty zeroed block, so that walkers find no children instead of a
  // null root; i3e_dbg_init puts the real root in its place.
  if (!g_root) g_root = static_cast<DebugBlock *>(std::calloc(1, sizeof(DebugBlock)));
  return g_root;
}

int i3e_dbg_level() { return g_level; }

DebugBlock *i3e_dbg_current() { return g_level >= 0 ? g_open[g_level] : nullptr; }

void i3e_dbg_reset() {
  // With the level at -1 the old entries of g_open are out of reach until i3e_dbg_init fills them
  // anew. Pointers into the tree are invalid after this call.
  g_level = -1;
  g_root = nullptr;
  g_assembler = 0;
  g_last_name = nullptr;
  g_link_slot = nullptr;
  for (char *name : g_names) std::free(name);
  g_names.clear();
  for (ChunkAllocator *a : {&g_blocks, &g_operands, &g_lines, &g_values, &g_sections})
    chunkalloc_reset(a);
}
