// Expressions of the IEEE-695 library: the EXPR_N node, the numbers held in
// it, the node allocator, number conversions, the expression stack on which
// trees are built in postfix order, deep copy and release of trees, the user
// node slots through which a tool adds node kinds of its own, and the
// evaluator with its 64-bit number arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "i3e_var.h"

struct EXPR_N;

// Operand fields of an operator, pair, partner or operand-like tool node.
struct ExpressionOperators {
  EXPR_N *first;   // first operand (partner nodes: the operand they hold)
  EXPR_N *second;  // second operand (partner nodes: the partner node)
};

// Fields of a variable node.
struct ExpressionVariable {
  uint16_t width;  // width in address units, 0 = not set
  uint32_t index;  // variable index
  MUFOM *rec;      // attached record (its reference count counts this node), or nullptr
};

// One expression node. Every node of the process has the same size, which a
// tool may enlarge (i3e_usr_init) so that its own kinds fit behind these fields.
struct EXPR_N {
  uint16_t kind;  // ExpressionKind value; 0x100 and above: a tool's own kind
  // What the evaluator learnt of a partner node's operand during one evaluation
  // (see i3e_exut.cpp); kept in what would otherwise be padding.
  uint8_t memo_status;
  uint8_t memo_flags;
  uint32_t memo_pass;
  union {
    ExpressionOperators op;     // operators 0x90..0xBF
    uint8_t num[8];  // numbers: big-endian, right-aligned (least significant in num[7])
    ExpressionVariable var;    // variables 0xC1..0xDF
  };
};

// Node kinds of the library.
enum ExpressionKind : uint16_t {
  EXPR_EMPTY = 0x80,   // empty number (written as the byte 0x80)
  EXPR_NUM1 = 0x81,    // number of 1 byte; EXPR_NUM1 + n - 1 for n bytes
  EXPR_NUM8 = 0x88,    // number of 8 bytes
  EXPR_SMALL = 0x8F,   // small number, one byte below 0x80
  EXPR_SHL = 0x90,     // shift left
  EXPR_SHR = 0x91,     // logical shift right
  EXPR_DUP = 0x93,     // duplicate (both partner nodes have this kind)
  EXPR_EXCH = 0x94,    // exchange
  EXPR_EXCH_P = 0x95,  // exchange partner
  EXPR_ATTR = 0x9A,    // attribute query
  EXPR_CALL = 0x9F,    // call node of the call graph
  EXPR_NOP = 0xA0,     // pair node carrying two operands of a longer function
  EXPR_ABS = 0xA2,     // @ABS
  EXPR_NEG = 0xA3,     // @NEG
  EXPR_NOT = 0xA4,     // @NOT
  EXPR_ADD = 0xA5,     // +
  EXPR_SUB = 0xA6,     // -
  EXPR_DIV = 0xA7,     // /
  EXPR_MUL = 0xA8,     // *
  EXPR_MAX = 0xA9,     // @MAX
  EXPR_MIN = 0xAA,     // @MIN
  EXPR_MOD = 0xAB,     // @MOD
  EXPR_LT = 0xAC,      // <
  EXPR_GT = 0xAD,      // >
  EXPR_EQ = 0xAE,      // =
  EXPR_NE = 0xAF,      // !=
  EXPR_AND = 0xB0,     // @AND
  EXPR_OR = 0xB1,      // @OR
  EXPR_XOR = 0xB2,     // @XOR
  EXPR_ERR = 0xB5,     // @ERR(value, condition, code)
  EXPR_IF = 0xB6,      // @IF
  EXPR_ELSE = 0xB7,    // @ELSE
  EXPR_COND = 0xB8,    // @END, the conditional (condition, then, else)
  EXPR_VAR0 = 0xC0,    // variables: EXPR_VAR0 + letter number (A = 1 .. Z = 26)
  EXPR_USER = 0x100,   // first kind of a tool's own nodes
};

// Number kinds (empty number included).
constexpr bool i3e_kind_is_number(unsigned kind) {
  return (kind >= 0x80 && kind <= 0x88) || kind == 0x8F;
}
// Number kinds that hold a value (empty number excluded).
constexpr bool i3e_kind_is_value(unsigned kind) {
  return (kind >= 0x81 && kind <= 0x88) || kind == 0x8F;
}
// Operator kinds, the pair node included.
constexpr bool i3e_kind_is_operator(unsigned kind) { return kind >= 0x90 && kind <= 0xBF; }
// Partner kinds (a duplicate or an exchange partner): the second field names the
// partner node, so a walk of the tree must not follow it.
constexpr bool i3e_kind_is_partner(unsigned kind) {
  return kind == EXPR_DUP || kind == EXPR_EXCH_P;
}
// Variable kinds.
constexpr bool i3e_kind_is_variable(unsigned kind) { return kind >= 0xC1 && kind <= 0xDF; }

// Size of the expression stack.
constexpr int I3E_STACK_SIZE = 10000;

// ---- Nodes (module i3e_exp) ----

// A zero-filled node from the free list or the current chunk of 512 nodes.
EXPR_N *i3e_node_alloc();
// A new pair node (kind EXPR_NOP) holding first and second: the link of argument lists.
EXPR_N *i3e_nop_pair(EXPR_N *first, EXPR_N *second);
// Puts one node on the free list (no recursion).
void i3e_node_free(EXPR_N *node);
// A new node of the variable of a letter ('A'..'Z') and index, with no record.
EXPR_N *i3e_variable_node(int letter, uint32_t index);
// The node size in bytes (sizeof(EXPR_N) unless a tool set a larger one).
size_t i3e_node_size();
// Sets the node size (rounded up to 8); it can grow only before the first node exists.
void i3e_node_set_size(size_t size);

// ---- Expression stack (module i3e_exp) ----

// Push a new number node of the value; i3e_push_i32 returns it.
EXPR_N *i3e_push_i32(int32_t value);
void i3e_push_u32(uint32_t value);
void i3e_push_i16(int16_t value);
void i3e_push_u16(uint16_t value);
// Pushes an empty number.
void i3e_push_empty();
// Pushes the tree itself (the stack takes it over).
void i3e_push_expr(EXPR_N *tree);
// Pushes a deep copy of the tree and returns it.
EXPR_N *i3e_push_copy(const EXPR_N *tree);
// Pushes a variable node for the record (reference raised); nullptr pushes 0.
void i3e_push_mufom(MUFOM *rec);
// Pushes a variable node of (letter, index) with the record filed there attached.
void i3e_push_variable(int letter, uint32_t index);
// Builds an operator node of the kind (0x90..0xBF) from the top entries.
void i3e_apply_operator(int kind);
// Pops count entries into a balanced tree of pair nodes under a new node of the kind.
EXPR_N *i3e_apply_function(int kind, int count);
// Pushes a deep copy of the top entry and returns it.
EXPR_N *i3e_dup();
// Exchanges the two top entries.
void i3e_swap();
// Pops and returns the top entry.
EXPR_N *i3e_pop();
// i3e_set_width on the top entry.
int i3e_set_top_width(int w);
// Number of entries on the stack.
int i3e_stack_depth();

// ---- User node slots (module i3e_usr) ----

// Value of a variable record, or nullptr when it has none yet; the caller keeps it.
using VALUE_FN = EXPR_N *(*)(MUFOM *rec);
// Evaluates a tool node: status 0 reduced, 1 not, 2..143 a tool status.
using UserEvaluateCallback = int (*)(EXPR_N *node, VALUE_FN value_fn, const MUFOM_STORE *table);
// Non-zero when the tool node's two operand fields hold subtrees.
using UserIsOperandCallback = int (*)(const EXPR_N *node);
// Releases a tool node's own payload (not the node itself).
using UserFreeCallback = void (*)(EXPR_N *node);
// Completes the copy of a tool node (the node's bytes are already copied).
using UserCopyCallback = void (*)(EXPR_N *copy, const EXPR_N *orig);
// Empties the expression stack, which a fatal end of a tool may leave filled
// (a test seam: a tool run again in the same process starts from nothing).
void i3e_exp_reset();
// Test seam: gives back every node chunk at once (the chunks and the free list
// are forgotten; no node made before may be used again) and lets the next
// tool set the node size anew.
void i3e_node_release_all();
