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
struct EXPR_OPS {
    EXPR_N *first;   // first operand (partner nodes: the operand they hold)
    EXPR_N *second;  // second operand (partner nodes: the partner node)
};

// Fields of a variable node.
struct EXPR_VAR {
    uint16_t width;  // width in address units, 0 = not set
    uint32_t index;  // variable index
    MUFOM *rec;      // attached record (its reference count counts this node), or nullptr
};

// One expression node. Every node of the process has the same size, which a
// tool may enlarge (i3e_usr_init) so that its own kinds fit behind these fields.
struct EXPR_N {
    uint16_t kind;  // EXPR_KIND value; 0x100 and above: a tool's own kind
    // What the evaluator learnt of a partner node's operand during one evaluation
    // (see i3e_exut.cpp); kept in what would otherwise be padding.
    uint8_t memo_status;
    uint8_t memo_flags;
    uint32_t memo_pass;
    union {
        EXPR_OPS op;       // operators 0x90..0xBF
        uint8_t num[8];    // numbers: big-endian, right-aligned (least significant in num[7])
        EXPR_VAR var;      // variables 0xC1..0xDF
    };
};

// Node kinds of the library.
enum EXPR_KIND : uint16_t {
    EXPR_EMPTY = 0x80,    // empty number (written as the byte 0x80)
    EXPR_NUM1 = 0x81,     // number of 1 byte; EXPR_NUM1 + n - 1 for n bytes
    EXPR_NUM8 = 0x88,     // number of 8 bytes
    EXPR_SMALL = 0x8F,    // small number, one byte below 0x80
    EXPR_SHL = 0x90,      // shift left
    EXPR_SHR = 0x91,      // logical shift right
    EXPR_DUP = 0x93,      // duplicate (both partner nodes have this kind)
    EXPR_EXCH = 0x94,     // exchange
    EXPR_EXCH_P = 0x95,   // exchange partner
    EXPR_ATTR = 0x9A,     // attribute query
    EXPR_CALL = 0x9F,     // call node of the call graph
    EXPR_NOP = 0xA0,      // pair node carrying two operands of a longer function
    EXPR_ABS = 0xA2,      // @ABS
    EXPR_NEG = 0xA3,      // @NEG
    EXPR_NOT = 0xA4,      // @NOT
    EXPR_ADD = 0xA5,      // +
    EXPR_SUB = 0xA6,      // -
    EXPR_DIV = 0xA7,      // /
    EXPR_MUL = 0xA8,      // *
    EXPR_MAX = 0xA9,      // @MAX
    EXPR_MIN = 0xAA,      // @MIN
    EXPR_MOD = 0xAB,      // @MOD
    EXPR_LT = 0xAC,       // <
    EXPR_GT = 0xAD,       // >
    EXPR_EQ = 0xAE,       // =
    EXPR_NE = 0xAF,       // !=
    EXPR_AND = 0xB0,      // @AND
    EXPR_OR = 0xB1,       // @OR
    EXPR_XOR = 0xB2,      // @XOR
    EXPR_ERR = 0xB5,      // @ERR(value, condition, code)
    EXPR_IF = 0xB6,       // @IF
    EXPR_ELSE = 0xB7,     // @ELSE
    EXPR_COND = 0xB8,     // @END, the conditional (condition, then, else)
    EXPR_VAR0 = 0xC0,     // variables: EXPR_VAR0 + letter number (A = 1 .. Z = 26)
    EXPR_USER = 0x100,    // first kind of a tool's own nodes
};

// Number kinds (empty number included).
constexpr bool i3e_kind_is_number(unsigned kind) { return (kind >= 0x80 && kind <= 0x88) || kind == 0x8F; }
// Number kinds that hold a value (empty number excluded).
constexpr bool i3e_kind_is_value(unsigned kind) { return (kind >= 0x81 && kind <= 0x88) || kind == 0x8F; }
// Operator kinds, the pair node included.
constexpr bool i3e_kind_is_operator(unsigned kind) { return kind >= 0x90 && kind <= 0xBF; }
// Variable kinds.
constexpr bool i3e_kind_is_variable(unsigned kind) { return kind >= 0xC1 && kind <= 0xDF; }

// Size of the expression stack.
constexpr int I3E_STACK_SIZE = 10000;

// ---- Stack depth of tree walks (module i3e_exut) ----

// Trees and symbol chains are as deep as the input makes them; the recursive
// walks over them (evaluation, copy, release, writing, and a tool's own) call
// i3e_check_stack, which calls the handler once less than I3E_STACK_RESERVE
// bytes of the thread's stack are left. The handler is expected not to return
// (nullptr: the process ends with status 1).
constexpr size_t I3E_STACK_RESERVE = 512 * 1024;
void i3e_set_stack_handler(void (*handler)());
// Lowest stack address a walk may reach; computed on the first check of a thread.
extern thread_local uintptr_t i3e_stack_floor;
void i3e_stack_check_slow();
inline void i3e_check_stack()
{
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < i3e_stack_floor) i3e_stack_check_slow();
}

// ---- Nodes (module i3e_exp) ----

// A zero-filled node from the free list or the current chunk of 512 nodes.
EXPR_N *i3e_node_alloc();
// Puts one node on the free list (no recursion).
void i3e_node_free(EXPR_N *node);
// The node size in bytes (sizeof(EXPR_N) unless a tool set a larger one).
size_t i3e_node_size();

// ---- Number conversions (module i3e_cnv) ----

// Length in bytes of a number kind: 0 empty, 1..8, 1 small; 0 for other kinds.
int i3e_num_kind_len(unsigned kind);
// The value of a number as 64 bits (shorter numbers zero-extended); 0 for other kinds.
uint64_t i3e_num_get(const EXPR_N *node);
// Makes the node the number of a 64-bit value in its shortest form (small below 0x80).
void i3e_num_set(EXPR_N *node, uint64_t value);
// Makes the node a number of exactly len bytes (1..8) holding the low bytes of value.
void i3e_num_set_len(EXPR_N *node, uint64_t value, int len);
// The value's low 32 bits.
uint32_t i3e_num_to_u32(const EXPR_N *node);
// The value's low 16 bits.
int16_t i3e_num_to_i16(const EXPR_N *node);
// Number of an unsigned 32-bit value (small below 0x80, else 1 to 4 bytes).
void i3e_num_from_u32(uint32_t value, EXPR_N *node);
// Number of a signed 32-bit value (a negative value becomes an 8-byte number).
void i3e_num_from_i32(int32_t value, EXPR_N *node);
// Number of an unsigned 16-bit value.
void i3e_num_from_u16(uint16_t value, EXPR_N *node);
// Number of a signed 16-bit value (a negative value becomes an 8-byte number).
void i3e_num_from_i16(int16_t value, EXPR_N *node);
// Stores the number as width bytes, most significant first (zero-padded in front,
// or only its low width bytes).
void i3e_num_to_bytes(const EXPR_N *node, uint8_t *buf, int width);
// Variable: sets its width (0). Number: makes it w bytes, 0 < w < 8 (2 when the
// value was cut, else 0). Any other kind: 1.
int i3e_set_width(EXPR_N *node, int w);
// Significant bytes of the number (1 for a small number).
int i3e_num_len(const EXPR_N *node);
// Bytes needed for the number read as signed.
int i3e_num_signed_len(const EXPR_N *node);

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

// ---- Trees (module i3e_exut) ----

// A deep copy of the tree; nullptr gives nullptr.
EXPR_N *i3e_expr_copy(const EXPR_N *tree);
// Releases a whole tree; nullptr is accepted.
void i3e_expr_free(EXPR_N *tree);

// ---- User node slots (module i3e_usr) ----

// Value of a variable record, or nullptr when it has none yet; the caller keeps it.
using VALUE_FN = EXPR_N *(*)(MUFOM *rec);
// Evaluates a tool node: status 0 reduced, 1 not, 2..143 a tool status.
using I3E_USR_EVAL = int (*)(EXPR_N *node, VALUE_FN value_fn, const MUFOM_STORE *table);
// Non-zero when the tool node's two operand fields hold subtrees.
using I3E_USR_IS_OPRND = int (*)(const EXPR_N *node);
// Releases a tool node's own payload (not the node itself).
using I3E_USR_FREE = void (*)(EXPR_N *node);
// Completes the copy of a tool node (the node's bytes are already copied).
using I3E_USR_COPY = void (*)(EXPR_N *copy, const EXPR_N *orig);

// Installs the user node slots and the node size (at least sizeof(EXPR_N); it
// can only grow before the first node is made). eval and is_oprnd are required.
void i3e_usr_init(I3E_USR_EVAL eval, I3E_USR_IS_OPRND is_oprnd, I3E_USR_FREE free_fn,
                  I3E_USR_COPY copy_fn, int node_size);
// Exchanges the free slot; returns the previous function.
I3E_USR_FREE i3e_usr_set_free(I3E_USR_FREE fn);
// Exchanges the copy slot; returns the previous function.
I3E_USR_COPY i3e_usr_set_copy(I3E_USR_COPY fn);
// Empties the four slots (the node size stays).
void i3e_usr_clear();

// ---- Evaluator (module i3e_exut) ----

// Receiver of @ERR messages.
using I3E_ERR_FN = void (*)(const char *text);

// Evaluates the tree in place: 0 fully reduced, 1 not, 2..143 a tool status.
// Variables are found attached or in the table, their values through value_fn.
int i3e_evaluate(EXPR_N *tree, VALUE_FN value_fn, const MUFOM_STORE *table);
// Installs the receiver of @ERR messages; returns the previous one.
I3E_ERR_FN i3e_set_err_callback(I3E_ERR_FN fn);
// The outermost expression of the current or last evaluation.
EXPR_N *i3e_eval_expr();
// The record of the first I or X variable met in it, or nullptr.
MUFOM *i3e_eval_symbol();
// A count that grows whenever an evaluation changes a tree or state beyond it;
// unchanged across an evaluation, evaluating the same tree again repeats it.
uint64_t i3e_eval_effects();
// Called by the user-node evaluator just before it returns from a visit that
// changed no node and reported nothing (what it evaluated counts by itself):
// that visit then does not count as an effect.
void i3e_eval_quiet();
// A count that grows whenever a top-level evaluation begins (one that is not
// part of an evaluation under way); unchanged, no tree was evaluated whole since.
uint64_t i3e_eval_serial();
// The message of an @ERR code ("" for a code without one).
const char *i3e_err_message(int code);

// ---- Number arithmetic (module i3e_exut) ----
// Results are stored in the first argument, which may also be an operand.

void i3e_num_add(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a + b, longer length kept
void i3e_num_sub(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a - b
void i3e_num_mul(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a * b, never small
void i3e_num_div(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // quotient toward zero; /0 gives 0
void i3e_num_mod(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // |a| mod |b| with the sign of a*b
void i3e_num_and(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // bitwise and
void i3e_num_or(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);   // bitwise or
void i3e_num_xor(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // bitwise exclusive or
void i3e_num_shl(EXPR_N *res, const EXPR_N *a, int16_t count);    // left shift (negative: right)
void i3e_num_shr(EXPR_N *res, const EXPR_N *a, int16_t count);    // logical right shift
void i3e_num_not(EXPR_N *res, const EXPR_N *a);                    // complement
void i3e_num_neg(EXPR_N *res, const EXPR_N *a);                    // negation
void i3e_num_abs(EXPR_N *res, const EXPR_N *a);                    // absolute value
void i3e_num_min(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // the smaller (signed)
void i3e_num_max(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // the larger (signed)
// Comparisons: 0 or 1, also stored as a small number in res when given.
int i3e_num_gt(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a > b, signed
int i3e_num_lt(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a < b, signed
int i3e_num_eq(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a = b
int i3e_num_ne(EXPR_N *res, const EXPR_N *a, const EXPR_N *b);  // a != b
// Divides magnitudes on 15-bit digits (Knuth's algorithm D); v must not be 0.
void i3e_div_u64(uint64_t u, uint64_t v, uint64_t *quot, uint64_t *rem);
