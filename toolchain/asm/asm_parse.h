// Statement parser: reads the main scanner's tokens line by line, recognises
// labels, directives, controls, macro calls and instruction lines, builds the
// directive arguments (expressions on the IEEE-695 expression stack) and calls
// the directive handlers; repairs syntax errors by dropping or inserting
// tokens with at most one message per source line.
#pragma once

#include <cstdint>

struct EXPR_N;
struct List;
struct StrBuf;

// ---- Directive arguments ----

// Kinds of DirArg.
enum : int {
  DIRARG_MARKER = 0,  // no value
  DIRARG_IDENT = 1,   // StrBuf copy of a name
  DIRARG_STRING = 2,  // StrBuf of a string
  DIRARG_EXPR = 3,    // expression tree
  DIRARG_INT = 4,     // integer value
  DIRARG_TOKEN = 5,   // token code
};

// One element of a directive's argument list.
struct DirArg {
  int kind;  // DIRARG_*
  union {
    StrBuf *text;  // kinds 1 and 2
    EXPR_N *expr;  // kind 3
    long number;   // kind 4
    int token;     // kind 5
  };
  const char *extra;  // kind 5 with a register or condition token: the keyword's name
};

// Appends an element (creating the list when *holder is null); the value is taken over.
DirArg *dirarg_add(List **holder, int kind, void *value);
// Frees an element with its name, string or expression.
void dirarg_free(DirArg *arg);
// Frees every element of a list and the list (null is ignored).
void dirarg_free_list(List *list);

// Token codes above PARSE_MAX_CODE share its terminal of the grammar (the
// target's keywords).
constexpr int PARSE_MAX_CODE = 365;

// Kinds of CtlArg.
enum : int {
  CTL_BYTES = 4,    // DB, ASCII, ASCIZ: word 1 the list of byte values
  CTL_WORDS = 5,    // DW: word 1 the list of word values
  CTL_SPACE = 7,    // DS
  CTL_ALIGN = 11,   // ALIGN
  CTL_EQUATE = 14,  // EQU, SET
};

// Argument record of data, space, alignment and equate directives.
struct CtlArg {
  int kind;          // CTL_... (0 while it is being made)
  intptr_t word[4];  // payload words 1 to 4 (word[0] is word 1)
};

// A new CtlArg of kind 0.
CtlArg *ctlarg_new();
// Frees a CtlArg with the payload of its kind.
void ctlarg_free(CtlArg *arg);

// ---- Parser ----

// Saved parser state of an outer level (current token and expectations).
struct ParserState;

// Reads the next token with a terminal (others are reported and dropped).
void ll_read();
// Drops unexpected tokens with E206; 1 when any were dropped.
int ll_skip();
// The bits of ll_skip's and ll_next's answers.
enum : int {
  LL_DROPPED = 1,  // unexpected tokens were dropped
  LL_FOUND = 2,    // the token asked for is the current one
};
// ll_skip, then LL_FOUND when the token is n (n > 0) or in the token set that -n names.
int ll_next(int n);
// Reads the next token and requires t.
void ll_scan(int t);
// Repairs the stream so that the current token is t (dropping or inserting).
void ll_error(int t);
// Syntax message (at most one per line): E206 for tk <= 0, else E205 and tk inserted.
void ll_message(int tk);
// E206 naming the current token as code.
void ll_message_at(int code);
// Enters a parser level (an active outer level is saved in *save).
void ll_new_level(ParserState *save);
// Leaves a parser level (restoring *save when the outer level is active).
void ll_old_level(const ParserState *save);

// Parses statements from the current scanner until end of file.
void parse_statements();
// Parses one expression and pops its tree (the number 0 when it is missing).
void parse_expression(EXPR_N **out);
// Precedence of an operator (unary or binary table), plus 1 for a left
// operator's right operand; fatal 408 for an operator in neither table.
int op_precedence(int unary, int token, int right);
// Forgets the run's state (part of asm_reset).
void asm_parse_reset();
