// The description lexer: turns the preprocessed character stream into tokens
// of the description language and of #if expressions, with the keyword table,
// number forms, quoted strings, environment references and macro expansion.
#pragma once

#include "i3e_exp.h"

// Token numbers.
enum EelToken : int {
  EEL_TOKEN_END = 0,
  EEL_TOKEN_LINE_END = 257,
  EEL_TOKEN_AND_AND = 264,
  EEL_TOKEN_SHIFT_LEFT = 265,
  EEL_TOKEN_SHIFT_RIGHT = 266,
  EEL_TOKEN_LESS_EQUAL = 267,
  EEL_TOKEN_GREATER_EQUAL = 268,
  EEL_TOKEN_EQUAL = 269,
  EEL_TOKEN_NOT_EQUAL = 270,
  EEL_TOKEN_OR_OR = 271,
  EEL_TOKEN_ADDR = 273,
  EEL_TOKEN_ALIGN = 274,
  EEL_TOKEN_AMODE = 275,
  EEL_TOKEN_CONTIGUOUS = 276,
  EEL_TOKEN_OVERLAY = 277,
  EEL_TOKEN_ASSERT = 278,
  EEL_TOKEN_ATTR = 279,
  EEL_TOKEN_BLOCK = 280,
  EEL_TOKEN_BUS = 281,
  EEL_TOKEN_CHIPS = 282,
  EEL_TOKEN_COPY = 283,
  EEL_TOKEN_CPU = 284,
  EEL_TOKEN_DST = 285,
  EEL_TOKEN_FIXED = 286,
  EEL_TOKEN_GAP = 287,
  EEL_TOKEN_HEAP = 288,
  EEL_TOKEN_HIDE = 289,
  EEL_TOKEN_LABEL = 290,
  EEL_TOKEN_LAYOUT = 291,
  EEL_TOKEN_LENGTH = 292,
  EEL_TOKEN_LOAD_MOD = 293,
  EEL_TOKEN_MAP = 294,
  EEL_TOKEN_MAU = 295,
  EEL_TOKEN_MEM = 296,
  EEL_TOKEN_MEMORY = 297,
  EEL_TOKEN_ODD = 298,
  EEL_TOKEN_NUMBER = 299,
  EEL_TOKEN_OTHERS = 300,
  EEL_TOKEN_RESERVED = 301,
  EEL_TOKEN_PAGE = 302,
  EEL_TOKEN_POOL = 304,
  EEL_TOKEN_PROCESS = 306,
  EEL_TOKEN_REGSFR = 307,
  EEL_TOKEN_SECTION = 308,
  EEL_TOKEN_CLUSTER = 309,
  EEL_TOKEN_SELECTION = 310,
  EEL_TOKEN_SKIP = 311,
  EEL_TOKEN_SIZE = 312,
  EEL_TOKEN_SOFTWARE = 313,
  EEL_TOKEN_SPACE = 314,
  EEL_TOKEN_SRC = 315,
  EEL_TOKEN_STACK = 316,
  EEL_TOKEN_GROUP = 317,
  EEL_TOKEN_START = 318,
  EEL_TOKEN_NAME = 319,
  EEL_TOKEN_TABLE = 320,
};

// One row of the keyword table.
struct EelKeyword {
  EelKeyword *next;  // next row of the same hash bucket
  int token;
  const char *text;
};

// Longest word kept (the word buffer holds it and a terminator).
constexpr int EEL_WORD_LIMIT = 79;
// Longest quoted string kept.
constexpr int EEL_STRING_LIMIT = 80;

// Value of the last token: the text of a name (in the string arena) or a number.
struct EelTokenValue {
  const char *name;
  EXPR_N number;
};

// The next token; its value is in eel_lexer_value().
int eel_lexer_next();
EelTokenValue &eel_lexer_value();
// The text of the last word or character token (for messages).
const char *eel_lexer_text();

// Builds the keyword hash on the first call of the run.
void eel_lexer_build_keywords();
// The row of a keyword text, or null.
const EelKeyword *eel_lexer_keyword(const char *text);
// Switches keyword recognition off for the next word (it comes back on after it).
void eel_lexer_keywords_off();
// The next name read is not expanded as a macro (operand of "defined").
void eel_lexer_no_expand_next();
// Keyword recognition on, plain-next-token mode off (part of eel_reset).
void eel_lexer_reset();

// Number forms of a word that begins with a digit: true and the value when the
// word is a hexadecimal, octal or decimal number.
bool eel_lexer_number(const char *word, uint64_t &value);
