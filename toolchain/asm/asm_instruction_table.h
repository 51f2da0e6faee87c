// Record types of a target's instruction tables: mnemonics, instruction forms, operand
// patterns, operand word lists, value attributes, bit fields, condition records and the
// expansions of generic (non-hardware) forms.  The generic matcher and encoder read these
// records; a target supplies them as constant data (the E0R88 content is e0r88_tables).
#pragma once

#include <cstdint>

struct EXPR_N;
struct InsnTemplate;
struct GenericTemplate;
struct WordEntry;
struct PatternElement;

// Action routine of a form, called with its filled operand slot array.
typedef void (*InsnAction)(EXPR_N **slots);

// Kinds of pattern elements.
enum : int32_t {
  PAT_END = 0,      // end of the pattern
  PAT_LITERAL = 1,  // literal text
  PAT_NOBLANK = 3,  // no white space allowed here
  PAT_WORD = 4,     // one word of a word list
  PAT_EXPR = 5,     // an expression
  PAT_SUBFORM = 6,  // a sub-form matched in place
  PAT_CHOICE = 7,   // a choice among elements
};

// Kinds of word entries.
enum : int32_t {
  WORD_END = 0,    // end of the list
  WORD_WORD = 1,   // a word
  WORD_ERROR = 2,  // the list's error text
};

// Value and slot kinds of word entries, store descriptors and expansion pieces.
enum : int32_t {
  VAL_NUMBER = 8,   // a number
  VAL_FLAG = 9,     // a fixed condition: holds when its value is not 0, as VAL_NUMBER
  VAL_EXPR = 11,    // a condition holding an expression
  VAL_SLOT = 22,    // an operand slot
  VAL_STRING = 23,  // a string
  VAL_CHAR = 24,    // a single character
  VAL_ALWAYS = 25,  // always holds
};

// Form kinds in a mnemonic's form list.
enum : int32_t {
  FORM_END = 0,        // end of the list
  FORM_HARDWARE = 27,  // an InsnTemplate
  FORM_GENERIC = 28,   // a GenericTemplate
};

// Kinds of operand attributes.
enum : int32_t {
  ATTR_END = 0,         // end of the list
  ATTR_DISP = 12,       // displacement or relative operand (read by nothing)
  ATTR_SIGNED = 13,     // the text must begin with "+" or "-"
  ATTR_UNSIGNED = 14,   // the text must not begin with "+" or "-"
  ATTR_RANGE = 15,      // the value must lie in [a, b]
  ATTR_RANGE2 = 16,     // as ATTR_RANGE
  ATTR_RELATIVE = 17,   // relative value, offset a, width b (-1: the target's)
  ATTR_KEEP = 18,       // the range-checked value stays a condition of the alternative
  ATTR_CONVERT = 19,    // conversion functions
  ATTR_CHECK = 20,      // check function c for the presolve pass
  ATTR_IMPLIED = 26,    // implied value a when no operand is written
  ATTR_JUMP_STUB = 29,  // a symbol is replaced by its jump stub
  ATTR_CALL_STUB = 30,  // a symbol is replaced by its call stub
  ATTR_SAME_PAGE = 31,  // same-page value, offset a, page size b
};

// Condition tags with a meaning to the engine.
enum : int32_t {
  COND_TAG_END = 0x8000,          // end of a hardware form's list
  COND_TAG_END_GENERIC = 0x8001,  // end of the list of a form that is not a hardware instruction
  COND_TAG_OPERAND = 0x8002,      // an operand condition that is evaluated
  COND_TAG_FAR = 0x8009,          // the slot holds a jump or call target (page handling)
  COND_TAG_EXACT = 0x800A,        // literal letters compare exactly
};

// One condition record; lists end with a record whose kind is 0 (tag COND_TAG_END...).
struct ConditionRecord {
  int32_t tag;    // what the record is about
  int32_t kind;   // VAL_NUMBER, VAL_EXPR, VAL_SLOT, VAL_ALWAYS ...; 0 ends a list
  int32_t value;  // a number, or the slot index for VAL_SLOT
  EXPR_N *expr;   // the expression of a VAL_EXPR record (owned by the encoding)
  int32_t word4;  // carried for the target
  int32_t word5;  // given back as the condition text when the record fails
};

// A bit field: width bits of the value from the source bit go to the code from the destination bit.
struct FieldDescriptor {
  uint8_t width;   // bits taken
  uint8_t source;  // first bit of the value
  uint8_t dest;    // first bit of the code
};

// Where a value goes in the code.
struct FieldEncoding {
  const uint32_t *constraint;          // counted value constraint; first word 0 = none
  int32_t count;                       // number of descriptors
  const FieldDescriptor *descriptors;  // the bit fields
};

// Puts an element's value into an operand slot.
struct StoreDescriptor {
  int32_t kind;  // VAL_SLOT
  int32_t slot;  // slot index
};

// One attribute of an expression operand; lists end with kind 0.
struct OperandAttribute {
  int32_t kind;  // ATTR_...
  int32_t a;     // first argument
  int32_t b;     // second argument
  int32_t c;     // third argument (a function for ATTR_CHECK; unused here)
};

// One element of an operand pattern; patterns end with an element of kind PAT_END.
struct PatternElement {
  int32_t kind;                   // PAT_...
  const char *text;               // PAT_LITERAL: the text
  const WordEntry *words;         // PAT_WORD: the word list
  const OperandAttribute *attrs;  // PAT_EXPR: the attribute list (may be null)
  const InsnTemplate *subform;    // PAT_SUBFORM: the form matched in place
  const PatternElement *choice;   // PAT_CHOICE: the elements tried
  int32_t text_number;            // which text of a word entry is matched (1; 0 for PAT_NOBLANK)
  int32_t text_slot;              // slot receiving the matched text, -1 none
  const FieldEncoding *field;     // where the value goes, or null
  const StoreDescriptor *store;   // puts the value into a slot, or null
  const ConditionRecord *conditions;  // added while the element is matched, or null
};

// One entry of a word list; lists end with an entry of kind WORD_END.
struct WordEntry {
  int32_t kind;                       // WORD_WORD, WORD_ERROR or WORD_END
  const char *text;                   // the word, or the error text
  int32_t value_kind;                 // VAL_NUMBER: value goes into the element's field
  int32_t value;                      // the field value
  int32_t slot_kind;                  // VAL_STRING, VAL_CHAR, VAL_NUMBER, else the number 0
  int32_t slot_number;                // slot value for VAL_NUMBER and VAL_CHAR
  const char *slot_text;              // slot value for VAL_STRING
  int32_t reserved;                   // 0
  int16_t cycle_delta;                // added to the form's cycles
  int16_t alignment;                  // raises the alignment when larger
  int16_t flag_nibble;                // -1 none, else replaces flag bits 8-11
  const ConditionRecord *conditions;  // added when the word is tried, or null
};

// One hardware instruction form.
struct InsnTemplate {
  const PatternElement *pattern;      // the operand pattern (from the mnemonic on)
  int32_t size;                       // code size in bits
  const uint32_t *code;               // counted array {count, words}: the fixed code bits
  int32_t slots;                      // operand slots that the store descriptors fill
  InsnAction action;                  // run with the slots
  const ConditionRecord *conditions;  // the form's conditions, or null
  int16_t cycles;                     // base cycle count
  int16_t alignment;                  // alignment in address units
  int16_t flag_nibble;                // value for flag bits 8-11, -1 none
};

// One piece of an expansion text; pieces end with kind 0.
struct ExpansionPiece {
  int32_t kind;      // VAL_SLOT, VAL_STRING or VAL_CHAR
  int32_t value;     // the slot index or the character
  const char *text;  // the literal text of VAL_STRING
};

// One expansion of a generic form; lists end with condition kind 0.
struct ExpansionEntry {
  int32_t cond_kind;  // VAL_NUMBER/VAL_CHAR: argument != 0; VAL_SLOT: slot value; 23, 25: always
  int32_t cond_arg;   // the argument
  int32_t reserved;   // 0
  const ExpansionPiece *pieces;  // the text
};

// A form that expands into instruction texts.
struct GenericTemplate {
  const PatternElement *pattern;      // the operand pattern
  int32_t slots;                      // operand slots
  InsnAction action;                  // run with the slots, or null
  const ExpansionEntry *expansions;   // the expansions, in order
  const ConditionRecord *conditions;  // the form's conditions, or null
};

// One form of a mnemonic's list; lists end with kind FORM_END.
struct FormEntry {
  int32_t kind;                    // FORM_HARDWARE, FORM_GENERIC or FORM_END
  const InsnTemplate *hardware;    // FORM_HARDWARE
  const GenericTemplate *generic;  // FORM_GENERIC
};

// One row of the mnemonic table.
struct MnemonicEntry {
  const char *text;        // the mnemonic in upper case
  int32_t length;          // its length
  const FormEntry *forms;  // the forms in the order tried
};

// The mnemonic table: its row count and rows, sorted by text.
struct MnemonicTable {
  int32_t count;              // number of rows
  const MnemonicEntry *rows;  // the rows
};
