// Source pass and the statement actions of the parser: scanners, keywords and
// pre-includes of the pass; labels, numeric labels, operand values, function
// calls with their argument checks, instruction lines.
#pragma once

#include "asm_parse.h"
struct AsmContext;
struct GeneratedOperands;
struct Token;

// Source pass: preprocessors, scanners, statement parser; 0.
int parse_source(AsmContext *ctx);
// Frees what a source pass that ended early left (its scanners and
// preprocessor states) and the second scanner (part of asm_reset).
void asm_source_reset(AsmContext *ctx);

// Running line of the source scanner's current line, 0 without one.
int parse_current_line();
// Inserted-line count of the current line inside an open alternatives group, else 0.
int parse_listing_subline();
// scanner_next on the current scanner (codes above PARSE_MAX_CODE as PARSE_MAX_CODE).
int parse_next_code();
// scanner_peek on the current scanner.
Token *parse_token(int k);
// scanner_peek_code on the current scanner.
int parse_peek_code(int k);
// The current line (DEFINE-substituted) and its scan position; "\n" without a scanner.
const char *parse_line_text(int *position);
// Records the end of an included file in the current section.
void stmt_end_of_include();
// Defines a label at the current location (null: nothing).
void stmt_define_label(const char *label);
// Renames the symbols of a numeric label definition "nP".
void stmt_numeric_label(const char *label);
// Pushes the current identifier's symbol.
void stmt_push_identifier();
// Pushes the current numeric label's symbol.
void stmt_push_numeric_label();
// Pushes a copy of the current number or string token's value.
void stmt_push_number();
// Pushes a string value holding a copy of text.
void stmt_push_string(const char *text);
// Pushes the current location as a generated label.
void stmt_push_location();
// Checks the argument count and builds (or evaluates) the call of a function.
void stmt_call_function(int code, int count);
// The argument of @MAC: a macro name 1, an identifier 0, else error 274.
void stmt_mac_argument(const Token *t);
// The argument of @DEF: a defined name or DEFINE symbol 1, else 0 (error 274 for other tokens).
void stmt_def_argument(const Token *t);
// Hands an instruction line (after the label) to the instruction matcher.
void stmt_instruction_line(const char *label);
// Hands a generated instruction statement (an expansion line that the statement parser
// would read as an instruction) to the matcher, with operands already read.
void stmt_generated_instruction(const char *text, const GeneratedOperands *operands);
// A statement that begins with a register or condition name.
void stmt_target_keyword(const char *label);
// A new StrBuf with the current identifier's text (or the error text).
StrBuf *stmt_ident_text();
// A new StrBuf with the current string's text (or the error text).
StrBuf *stmt_string_text();
// A new StrBuf "%ldP" of the current integer (or the error text).
StrBuf *stmt_numlabel_text();
// The current function token's code, 0 for another token.
int stmt_function_code();
