// Instruction records and encoding alternatives: an instruction whose encoding is not
// settled keeps the list of its possible encodings, shortest first, each with the
// conditions under which it is valid, and the range of sizes they span.  The decision
// here drops alternatives that cannot hold and keeps the first one that must.
#pragma once

#include <cstdint>

#include "asm_instruction_table.h"
#include "asm_range.h"

struct AsmContext;
struct PackedEncoding;
struct PtrVec;
struct SectionRecord;
struct TargetDescription;

// Bits of EncodingAlt::flags.
constexpr uint32_t ALT_CYCLES = 0xFF;        // cycle count
constexpr uint32_t ALT_FLAG_NIBBLE = 0xF00;  // flag nibble (stored only)
constexpr uint32_t ALT_ALIGNMENT = 0xF000;   // alignment in address units
constexpr uint32_t ALT_DECIDED = 1u << 16;   // decided by the presolve pass
constexpr uint32_t ALT_VALID = 1u << 17;     // valid (meaningful when decided)
// The only alternative left, certain wherever it stands: no operand condition, range
// check or constraint is left to judge, so choosing again changes nothing.
constexpr uint32_t ALT_SETTLED = 1u << 18;
// Condition records that only the target's item hook reads were dropped once it had read
// them: the alternative still counts as conditional, as it did while it held them.
constexpr uint32_t ALT_HOOK_CONDITIONS = 1u << 19;
// The short encoding of a jump pair (insn_join_pair) while its long one is kept behind it.
constexpr uint32_t ALT_PAIR_SHORT = 1u << 20;

// One possible encoding of an instruction.
struct EncodingAlt {
  PackedEncoding *encoding;  // the code with its fix-ups, or null
  PtrVec *conditions;        // PtrVec of PtrVecs of ConditionRecord*; list 0: the form's own
  uint32_t flags;            // ALT_* bits
};

// The payload of an instruction item.  Most instructions have one encoding: it sits in
// the record itself, so that such a record is one small allocation; a second one moves
// them all to a slot array of their own.
struct InsnRecord {
  int32_t references;  // reference count
  uint16_t count;      // alternatives, shorter encodings first
  uint16_t capacity;   // slots of many; 0 while the one inline slot is used
  ValueRange size;     // lengths in address units that the alternatives span
  union {
    EncodingAlt *one;    // the alternative (capacity 0)
    EncodingAlt **many;  // the slot array (capacity above 0)
  };
};

// The slots of a record's alternatives (count of them in use).
inline EncodingAlt *const *insn_alt_slots(const InsnRecord *record) {
  return record->capacity ? record->many : &record->one;
}

// Whether the record is a jump pair whose short encoding is still judged (insn_join_pair).
inline bool insn_is_pair(const InsnRecord *record) {
  return record->count == 2 && (insn_alt_slots(record)[0]->flags & ALT_PAIR_SHORT) != 0;
}

// A new record: one reference, no alternatives, an empty size range.
InsnRecord *insn_record_new();
// Frees the record when its count is 0 or 1, else decrements the count.
void insn_release(InsnRecord *record);
// The record's size; [n, n] for null with n the target's default instruction length.
ValueRange insn_size_range(const InsnRecord *record);
// Alignment of the first alternative (0 without one).
int insn_alignment(const InsnRecord *record);
// Largest alignment among the alternatives.
int insn_max_alignment(const InsnRecord *record);
// Cycle count of the first alternative (0 without one).
int16_t insn_cycles(const InsnRecord *record);
// 1 when the record has one alternative with nothing left to settle.
int insn_is_fixed(const InsnRecord *record);
// 1 when the record has one alternative, settled: choosing again changes nothing.
int insn_is_settled(const InsnRecord *record);
// Low 32 bits of the first alternative's code (0 without encoding).
uint32_t insn_fixed_code(const InsnRecord *record);
// 1 when the record is fixed but for fix-ups whose values are numbers already (they meet
// their constraints and need no presolve check) and its code fits 32 bits: the code with
// those values in place goes to *code, as emission would write it.
int insn_settled_code(const InsnRecord *record, uint32_t *code);
// The index-th alternative's encoding, or null.
PackedEncoding *insn_alt_encoding(const InsnRecord *record, int index);
// Number of alternatives.
int insn_alt_count(const InsnRecord *record);
// The index-th alternative, or null.
EncodingAlt *insn_alt_at(const InsnRecord *record, int index);
// A new alternative: no encoding or conditions, flags 0.
EncodingAlt *insn_alt_create();
// Frees an alternative with its encoding, its condition lists and their own records.
void insn_alt_free(EncodingAlt *alt);
// Inserts before the first alternative whose encoding is longer, else appends.
void insn_add_alternative(InsnRecord *record, EncodingAlt *alt);
// What choosing among a record's alternatives did.
enum SelectStatus : int {
  SELECT_NONE_HOLDS = -1,  // no alternative can hold
  SELECT_UNCHANGED = 0,
  SELECT_CHANGED = 1,  // alternatives dropped or the record's size changed
};
// How the operand conditions of an alternative stand.
enum ConditionStatus : int {
  CONDITIONS_HOLD = 0,
  CONDITION_FAILS = 1,
  CONDITIONS_UNDECIDED = 2,
};
// Drops alternatives that cannot hold.
SelectStatus insn_select_alternatives(InsnRecord *record, const TargetDescription *target,
                             SectionRecord *section, int32_t location, int evaluate);
// One record for the two encodings of a generic jump, each matched alone as it would be as
// an alternative of a group: the short record takes the long record's encoding (the long
// record is freed) and is returned, its size the union of both, as a group's is while its
// items are added. Null, nothing changed, unless each record holds one encoding and the
// short one is the shorter. The pair is chosen over as the group of the two would be: each
// encoding is judged alone where it is added, only the short one in relaxation (where it
// goes as the group's first alternative would go, and the long one is judged in its place),
// and the walks take the short one's length (insn_pair_added) until relaxation ends
// (insn_pair_keep_short).
InsnRecord *insn_join_pair(InsnRecord *short_record, InsnRecord *long_record,
                           const TargetDescription *target);
// Once a pair was added with the union of its lengths: its size becomes the short
// encoding's length, as the walks take a group by its first alternative.
void insn_pair_added(InsnRecord *record, const TargetDescription *target);
// Relaxation's choice over a pair at its address: the short encoding judged alone; when it
// cannot hold it goes (*dropped set) and the long one, the record's only one now, is judged
// in its place. The status is the one of the encoding judged last.
SelectStatus insn_select_pair(InsnRecord *record, const TargetDescription *target,
                              SectionRecord *section, int32_t location, int *dropped);
// At the end of relaxation: a pair keeps its short encoding alone, as a group keeps its
// first alternative.
void insn_pair_keep_short(InsnRecord *record);
// Drops the condition records other than operand conditions, which only the target's item
// hook reads, when the record has been offered to it: the record keeps the records that
// relaxation and emission judge, and each alternative that lost some is marked
// ALT_HOOK_CONDITIONS.
void insn_drop_hook_conditions(InsnRecord *record);
// Judges the operand conditions of an alternative (for a failing one, its fifth word
// to *out).
ConditionStatus insn_alt_check(EncodingAlt *alt, int *out);
// The presolve test of one record: marks each alternative decided, valid or not.
void insn_presolve_record(InsnRecord *record);
// The presolve pass: every instruction record of the sections with the X attribute.
void insn_presolve_alternatives(AsmContext *ctx);

// A new condition record of the five words (the expression for kind VAL_EXPR).
ConditionRecord *insn_condition_new(int32_t tag, int32_t kind, int32_t value, EXPR_N *expr,
                                    int32_t word4, int32_t word5);
// Frees a record made for an encoding (kind VAL_EXPR) with its expression.
void insn_condition_free(ConditionRecord *rec);
// Appends each record of the array (ended by kind 0) whose tag is not in the vector yet.
PtrVec *insn_collect_conditions(PtrVec *vec, const ConditionRecord *records);
// Index of the last record with the tag, -1 when none.
int insn_find_condition(const PtrVec *vec, int32_t tag);
// insn_find_alt_condition(record, -1, ...) of two tags in one walk, which ends at the first
// record with tag: that record to *with_tag, or, when there is none, the first record with
// other_tag (or null) to *with_other.
void insn_find_alt_condition_pair(const InsnRecord *record, int32_t tag, int32_t other_tag,
                                  ConditionRecord **with_tag, ConditionRecord **with_other);
// The first record with the tag in list 0 of an alternative (index -1: of each in turn).
ConditionRecord *insn_find_alt_condition(const InsnRecord *record, int index, int32_t tag,
                                         int *out_alt, int *out_index);

// Post-parse pass over the encoding alternatives.
void insn_presolve_alternatives(AsmContext *ctx);
// Frees the stores of records, alternatives and condition records whole, with every one
// still out (part of asm_reset).
void insn_record_reset();
