// Relative operands of jumps: recognising the operand of a relative or
// same-page value whose target is a label of the jump's own section (or a
// module's own label of another relocatable section), and the object templates
// that write such an operand without its expression tree.
// A template is made once per operand shape by writing today's tree with
// marker numbers in place of the target's offset and the jump's location; its
// bytes are the constant runs of that output and the places where the numbers
// go, so that a jump written from it matches the tree's bytes by construction.
//
// The operand itself is carried as one node of kind EXPR_JUMP holding a fixed
// record (the label, the jump's section, the relative check's offset and width,
// the range check and its line) in place of the three nodes of its tree (range
// check over relative check over the label). Relaxation judges it by integer
// arithmetic while the label lies in the jump's own section; every reader that
// needs the tree (evaluation, conversion, printing, other sections) makes the
// node that tree in place first, so that from then on all is as it was.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "asm_expression.h"

struct PackedEncoding;
struct SectionRecord;
struct SymbolRecord;

// The record of an EXPR_JUMP node, laid over the node (same size as AsmNode).
struct JumpNode {
  uint16_t kind;        // EXPR_JUMP
  uint8_t library[6];   // the library's own fields of every node: left as they are
  EXPR_N *target;       // the label's variable node, its evaluation's result, or null (owned)
  uint16_t section;     // the jump's section
  int16_t offset;       // offset of the relative check (location + offset is subtracted)
  int16_t width;        // width of the relative value, -1 for the target's
  uint16_t check_kind;  // EXPR_RANGE, EXPR_RANGE_WARN, or 0 without a range check
  int32_t low, high;    // bounds of the range check
  int32_t line;         // running line of the range check's message
  int32_t placed;       // with target null: the label's offset, its value R<section> + placed
};
static_assert(sizeof(JumpNode) == sizeof(AsmNode), "a record is one node");

// The record view of an EXPR_JUMP node.
inline JumpNode *jump_node(EXPR_N *e) { return reinterpret_cast<JumpNode *>(e); }
inline const JumpNode *jump_node(const EXPR_N *e) { return reinterpret_cast<const JumpNode *>(e); }

// A new EXPR_JUMP node: the relative value of target (a label's variable node, taken
// over) from location + offset in section, width bits wide (-1: the target's), under the
// range check [low, high] of check_kind (0: none) reported on line.
EXPR_N *jump_node_new(EXPR_N *target, uint16_t section, int16_t offset, int16_t width,
                      uint16_t check_kind, int32_t low, int32_t high, int32_t line);
// Makes an EXPR_JUMP node the tree it stands for, in place: the range check node over a
// new relative check node over the target (the relative check alone without a range).
// A label whose value was put in its place (target null) becomes that value's tree.
void jump_node_expand(EXPR_N *node);
// How the range check of an EXPR_JUMP node stands during relaxation.
enum JumpFit : int {
  JUMP_TREE_NEEDED = -1,  // the record cannot tell (the label is not a place of the section)
  JUMP_DOES_NOT_FIT = 0,
  JUMP_FITS = 1,
};
// The range check of an EXPR_JUMP node judged at location of section; for
// JUMP_TREE_NEEDED the caller judges the tree. As the tree's evaluation would, it
// puts the value of a label that has one in the label's place: a module's own label
// valued at a place of the jump's section is kept as that place's offset (the record
// gives the same tree when it is expanded), any other is evaluated in its tree.
JumpFit jump_node_fits(EXPR_N *node, SectionRecord *section, int32_t location);

// Largest number of fix-ups and constraints of a recognised operand.
constexpr int JUMP_MAX_FIELDS = 4;
constexpr int JUMP_MAX_CONSTRAINTS = 2;

// How the jump's location enters the written value (the location term of the
// relative or same-page check).
enum JumpLocation : uint8_t {
  JUMP_LOCATION_SUM = 0,     // section base plus location plus offset, a number slot
  JUMP_LOCATION_OFFSET = 1,  // section base plus the check's own offset, a constant
  JUMP_LOCATION_BASE = 2,    // the section base alone
};

// Everything the written operand depends on except its two numbers: the key of
// a template. Compared and hashed byte by byte: it has no padding, and it is
// cleared before it is filled.
struct JumpShape {
  uint64_t code;                                      // the chunk's fixed code bits
  const uint32_t *constraints[JUMP_MAX_CONSTRAINTS];  // constraints on the value
  int32_t check_low, check_high;                      // bounds of the range check
  int32_t relative_offset;                            // offset of the relative check
  int32_t relative_width;                             // width or page size of the relative check
  uint16_t section;                                   // the jump's section
  uint16_t check_kind;                                // EXPR_RANGE, EXPR_RANGE_WARN or 0
  uint16_t relative_kind;                             // EXPR_PCREL or EXPR_INPAGE
  uint16_t target_section;                            // the target's section
  uint8_t fields[JUMP_MAX_FIELDS][3];                 // width, source, dest of each fix-up
  uint8_t field_count;                                // fix-ups of the value
  uint8_t constraint_count;                           // constraints of the value
  uint8_t bits;                                       // code size in bits (at most 64)
  uint8_t units;                                      // address units of the written item
  uint8_t target_at_base;                             // the target's offset is 0
  uint8_t target_is_label;                            // the target is a label, not its value
  uint8_t location;                                   // a JumpLocation
  uint8_t unused[5];                                  // 0
};
static_assert(std::has_unique_object_representations_v<JumpShape>, "a shape has no padding");

// The numbers of one operand of a shape.
struct JumpNumbers {
  uint32_t target;    // the target's offset in the section
  uint32_t location;  // the jump's location plus the check's offset
};

// A recognised operand: its shape, numbers, value and target label.
struct JumpOperand {
  JumpShape shape;
  JumpNumbers numbers;
  EXPR_N *value;         // the fix-ups' value (range check, relative check, label)
  SymbolRecord *target;  // the label, or null when its value stands in its place
};

// Fills the fields of shape from the fix-ups of enc, every one of which must name
// value; false when one names another (or there are too many).
bool jump_shape_fields(const PackedEncoding *enc, const EXPR_N *value, JumpShape *shape);

// Reads the only value of a packed encoding of at most 64 bits as a relative
// operand: a label of section (relocatable, its sizes settled, being walked at
// location), or a module's own label of another relocatable section (with no
// constraint on the value), under a relative or same-page check and an optional
// range check. False for every other value.
bool jump_read_operand(const PackedEncoding *enc, int section, int32_t location, JumpOperand *out);

// Puts offset in place of the target's offset in a value read by jump_read_operand (a
// copy of it) whose target is a place given as its section's base plus a number; false
// when the target is a label or the section's base alone.
bool jump_put_target_offset(EXPR_N *value, uint32_t offset);

// One template: constant bytes with number slots.
struct JumpTemplate {
  bool usable;  // false: the shape's output is not made from a template
  // The constant runs, one after the other, then JUMP_TEMPLATE_SLACK zero bytes that
  // the filling reads past a run's end (it copies in blocks).
  std::vector<uint8_t> bytes;
  size_t length;  // bytes of the constant runs
  // Slots in order: position in bytes before which the number goes, and which number.
  std::vector<uint32_t> slot_at;
  std::vector<uint8_t> slot_is_location;
};

// Bytes a filling may read past the constant runs and write past its last byte.
constexpr size_t JUMP_TEMPLATE_SLACK = 16;

// The template of a shape, or null when none was made for it yet.
const JumpTemplate *jump_template_find(const JumpShape *shape);
// Files a template made from the output written with two marker sets (each the
// tree's bytes and the numbers that stood in it); unusable when the two outputs
// do not differ in the marked numbers alone. Returns the filed template.
const JumpTemplate *jump_template_add(const JumpShape *shape, const std::vector<uint8_t> &first,
                                      const JumpNumbers &first_markers,
                                      const std::vector<uint8_t> &second,
                                      const JumpNumbers &second_markers);
// The room an operand written from the template needs: its most bytes, and the slack
// its filling may write past them.
size_t jump_template_room(const JumpTemplate *t);
// Writes the bytes of an operand from a template into out, which has room for
// jump_template_room bytes; returns their count (the bytes past them are scratch).
size_t jump_template_fill(const JumpTemplate *t, const JumpNumbers &numbers, uint8_t *out);
// Forgets every template (start of an emission pass, where section numbers may differ
// from the last, and the reset of a run).
void asm_jump_reset();
// The two marker sets the templates are made with.
JumpNumbers jump_marker(int which);
// The two marker sets the template of shape is made with: the jumps' markers, with
// offsets within the target's section for a place of another section. False when
// that section has no two such offsets.
bool jump_template_markers(const JumpShape *shape, JumpNumbers *first, JumpNumbers *second);
