// Assembler expressions: the assembler's own node kinds inside IEEE-695
// expression trees (reals, strings, operand checks, source operators, built-in
// and target functions), their evaluation through the library's user-node
// slots, their conversion into IEEE-695 operators for the linker and the
// locator, the symbol-value callback, the built-in functions, the constant
// conversions (numbers, reals, strings, float images, fractions) and the
// printing of any tree as text.
#pragma once

#include <cstdint>

#include "i3e_exp.h"

struct MUFOM;
struct StrBuf;

// ---- Node kinds of the assembler ----

constexpr uint16_t EXPR_REAL = 256;        // a 64-bit double
constexpr uint16_t EXPR_STRING = 257;      // a text (StrBuf*, owned)
constexpr uint16_t EXPR_JUMP = 355;        // relative value of a label with its range check, as one
                                           // record (asm_jump.h) until it is read as a tree
constexpr uint16_t EXPR_PCREL = 356;       // relative value: target, section, offset, width
constexpr uint16_t EXPR_INPAGE = 357;      // same-page value: target, section, offset, page size
constexpr uint16_t EXPR_RANGE = 358;       // range check reported as an error
constexpr uint16_t EXPR_RANGE_WARN = 359;  // range check reported as a warning, not kept

// Source operators.
constexpr uint16_t EXPR_OP_LOR = 360, EXPR_OP_LAND = 361, EXPR_OP_EQ = 362, EXPR_OP_NE = 363,
                   EXPR_OP_GE = 364, EXPR_OP_GT = 365, EXPR_OP_LE = 366, EXPR_OP_LT = 367,
                   EXPR_OP_OR = 368, EXPR_OP_XOR = 369, EXPR_OP_AND = 370, EXPR_OP_SHL = 371,
                   EXPR_OP_SHR = 372, EXPR_OP_ADD = 373, EXPR_OP_SUB = 374, EXPR_OP_MUL = 375,
                   EXPR_OP_DIV = 376, EXPR_OP_MOD = 377, EXPR_OP_PLUS = 378, EXPR_OP_NEG = 379,
                   EXPR_OP_NOT = 380, EXPR_OP_LNOT = 381;

// Built-in functions (codes of the keyword tables).
constexpr uint16_t EXPR_FN_ABS = 382, EXPR_FN_ACS = 383, EXPR_FN_ASN = 384, EXPR_FN_AT2 = 385,
                   EXPR_FN_ATN = 386, EXPR_FN_CEL = 387, EXPR_FN_COH = 388, EXPR_FN_COS = 389,
                   EXPR_FN_FLR = 390, EXPR_FN_L10 = 391, EXPR_FN_LOG = 392, EXPR_FN_MAX = 393,
                   EXPR_FN_MIN = 394, EXPR_FN_POW = 395, EXPR_FN_RND = 396, EXPR_FN_SGN = 397,
                   EXPR_FN_SIN = 398, EXPR_FN_SNH = 399, EXPR_FN_SQT = 400, EXPR_FN_TAN = 401,
                   EXPR_FN_TNH = 402, EXPR_FN_XPN = 403, EXPR_FN_CVF = 404, EXPR_FN_CVI = 405,
                   EXPR_FN_CVS = 406, EXPR_FN_FLD = 407, EXPR_FN_FRC = 408, EXPR_FN_LFR = 409,
                   EXPR_FN_LNG = 410, EXPR_FN_RVB = 411, EXPR_FN_LEN = 412, EXPR_FN_POS = 413,
                   EXPR_FN_SCP = 414, EXPR_FN_LST = 415, EXPR_FN_ARG = 416, EXPR_FN_CNT = 417,
                   EXPR_FN_MAC = 418, EXPR_FN_MXP = 419, EXPR_FN_DEF = 420, EXPR_FN_DSP = 421,
                   EXPR_FN_PILG = 422, EXPR_FN_SUB = 423, EXPR_FN_CAT = 424, EXPR_FN_OFS = 425,
                   EXPR_FN_SIZ = 426;
// First code of the target's functions.
constexpr uint16_t EXPR_TARGET_FN = 427;

// Operations of the target's function hook (TargetDescription::function).
constexpr int EXPR_TFN_USAGE = 0, EXPR_TFN_KIND = 1, EXPR_TFN_ARGC = 2, EXPR_TFN_CONVERT = 3,
              EXPR_TFN_EVALUATE = 4, EXPR_TFN_NOTHING = 5;

// ---- The assembler's view of a node ----

// Every node has this size; the library kinds use only the first part.
struct AsmNode {
  uint16_t kind;  // node kind
  EXPR_N *first;  // first operand; the StrBuf* of a string; the inner expression of 356-359
  union {
    EXPR_N *second;  // second operand
    double real;     // the value of an EXPR_REAL
  };
  int32_t w[3];  // 356: section, offset, width; 357: section, offset, page size;
                 // 358/359: low bound, high bound, running line
};

// The assembler's view of a node.
inline AsmNode *asm_node(EXPR_N *e) { return reinterpret_cast<AsmNode *>(e); }
// The assembler's view of a node (read only).
inline const AsmNode *asm_node(const EXPR_N *e) { return reinterpret_cast<const AsmNode *>(e); }
// The text of an EXPR_STRING node.
inline StrBuf *expr_string_text(const EXPR_N *e) {
  return reinterpret_cast<StrBuf *>(asm_node(e)->first);
}

// A new EXPR_REAL node.
EXPR_N *expr_new_real(double value);
// A new EXPR_STRING node holding a copy of len bytes of text.
EXPR_N *expr_new_string(const char *text, int len);
// A new node of kind with two operand subtrees (operators; functions of one or two arguments).
EXPR_N *expr_new_op(uint16_t kind, EXPR_N *first, EXPR_N *second);
// A new number node of a signed 32-bit value.
EXPR_N *expr_new_number(int32_t value);
// The node takes the whole content of src, whose node shell is freed.
void expr_take(EXPR_N *node, EXPR_N *src);

// ---- Evaluation (asm_expression.cpp) ----

// Installs the user-node slots of the library (once, at start-up).
void expr_install_callbacks();
// What expr_evaluate makes of a tree.
enum EvalStatus : int {
  EVAL_FORCED_ZERO = -1,  // not reducible, so made the number 0 (EVAL_FORCE only)
  EVAL_NUMBER = 0,        // a number
  EVAL_RELOCATABLE = 1,   // relocatable
  EVAL_NOT_YET = 2,       // not reducible yet (EVAL_KEEP_OPEN only)
};
// The width expr_evaluate works at.
enum EvalWidth : int {
  EVAL_FULL_WIDTH = 0,
  EVAL_SHORT_WIDTH = 1,
};
// What expr_evaluate does with a tree it cannot reduce yet.
enum EvalMode : int {
  EVAL_KEEP_OPEN = 0,  // leaves it for a later pass
  EVAL_FORCE = 1,      // converts it and evaluates again, else makes it the number 0
};
// Evaluates in place.
EvalStatus expr_evaluate(EXPR_N *e, EvalWidth width = EVAL_FULL_WIDTH,
                         EvalMode mode = EVAL_KEEP_OPEN);
// The symbol-value callback of the assembler.
EXPR_N *expr_symbol_value(MUFOM *record);
// The library's evaluate slot.
int expr_usr_eval(EXPR_N *node, VALUE_FN value_fn, const MUFOM_STORE *table);
// What a conversion into IEEE-695 operators gives.
enum ConvertStatus : int {
  CONVERT_NO_OPERATOR = 0,      // nothing to convert: no operator at the root (whole trees only)
  CONVERT_DONE = 1,             // the node or tree now holds library operators
  CONVERT_NOT_CONVERTIBLE = 2,  // some node stays as it is
};
// Converts one assembler node into IEEE-695 operators: CONVERT_DONE or CONVERT_NOT_CONVERTIBLE.
ConvertStatus expr_to_ieee(EXPR_N *node);
// Converts a whole tree.
ConvertStatus expr_convert_tree(EXPR_N *node);
// The i-th argument of a call or check node, or null.
EXPR_N *expr_call_arg(EXPR_N *node, int i);
// The number of arguments of a call or check node.
int expr_arg_count(EXPR_N *node);
// 1 for a node whose two operand fields hold subtrees.
int expr_is_operator(const EXPR_N *node);
// The VALUE_FN of the evaluation under way.
VALUE_FN expr_current_value_fn();
// Evaluates a subtree with the current VALUE_FN and the variable store.
int expr_eval_lib(EXPR_N *e);

// ---- Built-in functions (asm_function.cpp) ----

// ---- Constant conversions and printing (asm_convert.cpp) ----

// Installs the assembler's expression kinds into the library (user nodes).
void expr_install_callbacks();

// Releases both operand subtrees of an operator or call node and clears them.
void expr_drop_operands(EXPR_N *node);
// Forgets the run's state (part of asm_reset).
void asm_expression_reset();
