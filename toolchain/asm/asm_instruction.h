// Instruction matcher and mnemonic automaton: finds an instruction line's mnemonic in the
// target's mnemonic table with a state machine built once from that table, reads the
// line once into its operand shape (the registers, conditions and punctuation it holds,
// expression material as a class), and completes the forms that the walk found on the
// first line of that shape with the expressions parsed once for the line, each hardware
// form from its code, flags and condition lists made once for the shape; the first line
// of a shape (and a line whose expressions parse otherwise) is matched against the forms
// with a backtracking walk of the operand patterns.  It encodes each complete hardware
// match as an encoding alternative of one instruction record, and feeds the expansions of
// a generic form (JR, CAR) back to the parser as alternatives of a group.  When nothing
// matches, the one message found furthest to the right in the line is reported.
#pragma once

#include <cstdint>
#include <string>

#include "asm_instruction_table.h"

struct DiagList;
struct EXPR_N;
struct InsnRecord;
struct Scanner;
struct TargetDescription;

// Largest number of automaton states.
constexpr int INSN_MAX_STATES = 4096;
// Entries of the operand-expression cache (indexed by text offset; larger offsets bypass it).
constexpr int INSN_EXPR_CACHE = 300;

// One state of the mnemonic automaton.
struct AutomatonState {
  uint16_t *next;  // class-count transitions (0 none), allocated at the first one
  int32_t value;   // 1-based mnemonic row accepted here, 0 none
};

// The mnemonic automaton, built once from a mnemonic table.
struct MnemonicAutomaton {
  int32_t state_count;    // states in use (state 1 starts; 0 means none)
  uint8_t class_of[256];  // character code -> class, 0 for characters in no mnemonic
  int32_t class_count;    // classes plus one
  AutomatonState states[INSN_MAX_STATES];  // the states
};

// An operand of a generated statement (an expansion line) that the matcher has read
// already, with what reading its text again would give.
struct GeneratedOperand {
  int at;                  // offset of its text in the line
  EXPR_N *expr;            // the tree (copied where used), null where the reading failed
  int length;              // the length read
  int error_pos;           // the reading's message position, -1 for none
  const char *error_text;  // the message ("" for none)
};

// Most operands of a generated statement read already (a condition and a target).
constexpr int INSN_GENERATED_OPERANDS = 2;

// The operands of a generated statement read already.
struct GeneratedOperands {
  int count;                                          // operands in use
  GeneratedOperand operand[INSN_GENERATED_OPERANDS];  // in the order of the line
  // A line the matcher remembers that completes this one (1-based, 0 none): the line's text
  // is then null unless the listing wants it, and write writes it (and, operands not null,
  // the operands as the expansion reads them) where the remembered line no longer fits.
  int plan = 0;
  const char *(*write)(void *context, GeneratedOperands *operands) = nullptr;
  void *context = nullptr;
};

// What the matcher calls outside itself: operand parsing, the section's items, the
// parser for expansion lines, generated labels and the listing marks.  The defaults
// reach the assembler's modules; tests put their own.
struct InstructionServices {
  // Parses the operand expression at text: the IEEE-695 tree (null for none) and its length
  // (trailing blank excluded); a parse message goes to *error_pos and *error_text.  The tree
  // is the caller's to free, unless *lent is set: then the parser keeps it until its reset
  // and the caller neither frees nor changes it (a null lent asks for a tree of one's own).
  EXPR_N *(*parse_operand)(const char *text, Scanner *scanner, int section, int line, int *length,
                           int *error_pos, std::string *error_text, bool *lent);
  // Appends an instruction item with the record to the section.
  void (*add_instruction)(int section, int line, int subline, InsnRecord *record);
  // Appends a held-message item (the message text) to the section.
  void (*add_held_message)(int section, int line, int subline, const char *text);
  // Opens an item slot of the section for an alternatives group.
  void (*group_open)(int section);
  // Starts the group or its next alternative at the line.
  void (*begin_alternative)(int section, int line);
  // Closes the section's open group.
  void (*end_alternatives)(int section);
  // Declares a generated label of an expansion (local, W variable, generated flag).
  void (*declare_label)(const char *name, int section, int line);
  // Inserts an expansion line into the scanner, marks it and parses it as statements.
  void (*parse_line)(Scanner *scanner, const char *text);
  // Gives the scanner a newline as its line after an expansion.
  void (*end_expansion)(Scanner *scanner);
  // Marks the listing line as a generic instruction.
  void (*mark_generic)(int line, int subline);
  // Reads an expansion line as parse_line does, without the scanner and the statement parser
  // and with the operands already read; 0 when the line needs parse_line (a user macro named
  // like its mnemonic, a label, a directive). Null: every line goes to parse_line.
  int (*parse_generated)(Scanner *scanner, const char *text, const GeneratedOperands *operands);
  // Appends an instruction whose code is settled (bits of code, at most 32, given as a
  // number; no fix-up, condition, slot or alignment left) as a fixed-code item, when the
  // section takes it as one: 1 added (or taken by the target), 0 nothing done, the
  // matcher then hands a record to add_instruction. Null: every instruction is a record.
  int (*add_settled)(int section, int line, int subline, uint32_t code, int bits, int cycles);
};

// Matches and records one instruction line against the target's mnemonic table; 1 recorded
// (or expanded), 0 an error reported.
int match_instruction(const char *text, int hardware_only, int in_alternative, int section,
                      int line, int subline, const TargetDescription *target, Scanner *scanner,
                      DiagList *diag);
// match_instruction for a generated statement with operands read already (null: none):
// those are not parsed again.
int match_generated_instruction(const char *text, const GeneratedOperands *operands,
                                int hardware_only, int in_alternative, int section, int line,
                                int subline, const TargetDescription *target, Scanner *scanner,
                                DiagList *diag);
// Matches an expansion line as the statement that scanner_insert_line would leave of it
// (text as the expansion wrote it, newline included; the operands' offsets in text), as
// match_generated_instruction matches that statement.  A line that differs from one matched
// before only in its target (a single word read already) is completed from the plan that
// line found, without its statement being made, read into a shape or parsed.
int match_generated_line(const char *text, const GeneratedOperands *operands, int hardware_only,
                         int in_alternative, int section, int line, int subline,
                         const TargetDescription *target, Scanner *scanner, DiagList *diag);
// Installs the services (null: the defaults); returns the previous ones.
const InstructionServices *insn_set_services(const InstructionServices *services);
// The default services.
const InstructionServices *insn_default_services();

// Builds the automaton of a table; 0, or the number of the fatal message (422-424) with its
// argument text in *why.
int insn_automaton_build(MnemonicAutomaton *a, const MnemonicTable *table, std::string *why);
// Frees the transition arrays of an automaton.
void insn_automaton_free(MnemonicAutomaton *a);
// The 1-based row of the longest mnemonic that is a prefix of text (0 none), its length in *len.
int insn_automaton_lookup(const MnemonicAutomaton *a, const char *text, int *len);
// Forgets the run's state (part of asm_reset).
void asm_instruction_reset();
