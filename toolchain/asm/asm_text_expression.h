// Text expressions: a second expression reader that works on a character
// string (C preprocessor conditions and value lists, operands of generic
// instructions). It builds a tree of its own, reports the first syntax
// problem as a position and a text, converts trees into IEEE-695 expressions
// and expands value lists in braces (enumerations, ranges, comprehensions).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct EXPR_N;
struct Scanner;
struct StrBuf;
struct Token;

// Supplies a new text when the reader reaches the end of its text (null: none).
using TextRefillCallback = const char *(*)(void *arg);
// The expression that stands for an identifier or numeric label (a new tree).
using TextIdentifierCallback = EXPR_N *(*)(const char *name, void *arg);

// Node kinds.
enum : int {
  TEXPR_OP = 1,       // binary (left, right) or unary (left) operator
  TEXPR_PAREN = 2,    // parenthesised expression or unary "+"
  TEXPR_OPERAND = 3,  // a scanned token
  TEXPR_COND = 4,     // c ? a : b
  TEXPR_CALL = 5,     // built-in function call
};

// How an operator node may be re-associated when a tighter binary operator follows.
enum TextAssociation : int {
  TEXT_ASSOCIATES_LEFT = 0,   // a binary operator: re-associated to the left
  TEXT_ASSOCIATES_NEVER = 3,  // a unary operator: never re-associated
};

// Operator of a TEXPR_OP node.
struct TextExpressionOperator {
  int token;       // token code
  int node;        // node kind of the assembler's operators
  int precedence;  // binding strength
  int assoc;       // TEXT_ASSOCIATES_...
};

// One node of a text-expression tree.
struct TextExprNode {
  int kind;                           // TEXPR_*
  int pos;                            // position in the text
  TextExpressionOperator op;          // TEXPR_OP
  TextExprNode *left;   // TEXPR_OP left/operand, TEXPR_PAREN child, TEXPR_COND condition
  TextExprNode *right;  // TEXPR_OP right, TEXPR_COND then-part
  TextExprNode *third;  // TEXPR_COND else-part
  Token *token;         // TEXPR_OPERAND operand; TEXPR_CALL argument token of @MAC/@DEF
  int code;             // TEXPR_CALL function code
  std::vector<TextExprNode *> *args;  // TEXPR_CALL arguments, null without a parameter list
};

// Kinds of value lists.
enum TextListKind : int {
  TEXT_LIST_NONE = 0,           // nothing read yet
  TEXT_LIST_ENUMERATION = 1,    // {a, b, c}
  TEXT_LIST_RANGE = 2,          // {a..c} or {a, b..c}
  TEXT_LIST_COMPREHENSION = 3,  // {e \ name <- {list}, ...}
};

// A value list in braces.
struct TextExprList {
  TextListKind kind = TEXT_LIST_NONE;
  std::vector<TextExprNode *> items;                       // enumeration
  TextExprNode *first = nullptr;                           // range
  TextExprNode *second = nullptr;                          // range (may be null)
  TextExprNode *last = nullptr;                            // range
  TextExprNode *expr = nullptr;                            // comprehension
  std::vector<std::pair<StrBuf *, TextExprList *>> pairs;  // comprehension: name and value list
};

// Largest number of values a range expands to.
constexpr int TEXPR_MAX_VALUES = 100000;

// Reads an expression from text; the tree or null. *end: index after it;
// *error_pos: index of the first error (0 none); error_text receives its message.
TextExprNode *textexpr_eval(const char *text, int *end, int *error_pos, StrBuf *error_text,
                            Scanner *scanner, TextRefillCallback refill, void *refill_arg);
// Reads a value list from a "{" at the start of text (after white space).
TextExprList *textexpr_list_parse(const char *text, int *end, int *error_pos, StrBuf *error_text,
                                  Scanner *scanner, TextRefillCallback refill, void *refill_arg);
// A new IEEE-695 expression for the tree (identifiers through ident_fn, 0 without one).
EXPR_N *textexpr_to_expr(const TextExprNode *tree, TextIdentifierCallback ident_fn, void *arg);
// The values of a list; problems go to error_text.
std::vector<EXPR_N *> textexpr_list_eval(const TextExprList *list, StrBuf *error_text,
                                         TextIdentifierCallback ident_fn, void *arg);
// Frees a tree with its tokens and argument vectors (null is ignored).
void textexpr_free(TextExprNode *tree);
// Frees a value list with its trees and pairs (null is ignored).
void textexpr_list_free(TextExprList *list);

// Operand expression of an instruction line at text (the instruction matcher's
// service): the IEEE-695 tree or null, its length, and the first syntax problem
// in *error_pos and *error_text. Blanks end the operand only for a target that
// accepts text after an instruction's operands; numbers follow scanner's radix.
// An operand of numbers and operators alone is read once per text and scanner settings
// and its tree kept: with lent given, the kept tree itself is handed out and *lent set
// (valid until asm_text_expression_reset, never to be freed or changed); without, a copy.
// A lone name or keyword is read without the reader's tree.
EXPR_N *textexpr_parse_operand(const char *text, Scanner *scanner, int section, int line,
                               int *length, int *error_pos, std::string *error_text,
                               bool *lent = nullptr);

// What an operand reading depends on besides its text: the scanner that reads it (the
// second scanner, where there is one) and that scanner's flags, the number radix and the
// last token before the reading.  Readings of the same text under the same settings give
// the same tree and length and leave the same last token.
struct OperandReadingSettings {
  Scanner *reader;     // null: operands are not read
  int32_t flags;       // the reader's flags
  int32_t radix;       // the radix of numbers
  int32_t last_token;  // the reader's last token
};
// The settings of textexpr_parse_operand's next reading for the statement's scanner.
OperandReadingSettings textexpr_reading_settings(Scanner *scanner);
// Forgets the run's state (part of asm_reset).
void asm_text_expression_reset();
