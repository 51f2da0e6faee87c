// The E0R88 instruction tables: mnemonics, the hardware instruction forms with their
// operand syntax, code bits, bit fields and cycle counts, the operand word lists with their
// error texts, and the generic JR and CAR forms that expand into instruction texts.
// Code numbering: byte k of an instruction (address order, byte 1 first) holds bits
// 8(k-1) to 8k-1 of a form's code number, so the first opcode byte is the least significant.
#pragma once

#include <array>

#include "asm_instruction_table.h"

// Number of hardware instruction forms.
constexpr int E0R88_FORM_COUNT = 127;
// Number of generic forms (JR and CAR).
constexpr int E0R88_GENERIC_COUNT = 3;
// Number of rows of the mnemonic table.
constexpr int E0R88_MNEMONIC_COUNT = 47;

// The hardware forms in table order (form n is element n - 1).
extern const std::array<InsnTemplate, E0R88_FORM_COUNT> e0r88_forms;
// The generic forms G1, G2, G3.
extern const GenericTemplate e0r88_generic_forms[E0R88_GENERIC_COUNT];
// The mnemonic table (47 rows sorted by text).
extern const MnemonicTable e0r88_mnemonic_table;

// Hardware form n (1-127), or null outside that range.
const InsnTemplate *e0r88_form(int n);
// The action routine of the E0R88 forms: it does nothing.
void e0r88_action_none(EXPR_N **slots);
