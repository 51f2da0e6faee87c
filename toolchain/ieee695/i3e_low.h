// Record writer: the lowest layer of IEEE-695 output. Encodes record codes,
// numbers, variable letters, names and expression trees as the bytes of the
// object format and hands every byte to one byte-output callback. Every writer
// takes an output context (a C stream for the default callback); a null context
// writes nothing and only counts, so that records can be measured first.
#pragma once

#include <cstdint>

#include "i3e_exp.h"

// Byte output: (byte, context) -> the byte written, or -1 on failure.
using I3E_PUTBYTE = int (*)(int byte, void *ctx);

// Record kinds of i3e_write_record (the code byte is written, with the type
// byte of a block begin).
enum I3E_RECORD_KIND : int {
  I3E_REC_MB = 257,        // module begin, E0
  I3E_REC_AD = 258,        // address descriptor, EC
  I3E_REC_AS = 259,        // assignment, E2
  I3E_REC_AT = 260,        // attribute, F1
  I3E_REC_NN = 261,        // name of an N variable, F0
  I3E_REC_ST = 262,        // section type, E6
  I3E_REC_SA = 263,        // section alignment, E7
  I3E_REC_NI = 264,        // public name, E8
  I3E_REC_NX = 265,        // external name, E9
  I3E_REC_WX = 266,        // weak external, F4
  I3E_REC_SB = 267,        // section begin, E5
  I3E_REC_LD = 268,        // load, ED
  I3E_REC_IR = 269,        // initialise relocation base, E3
  I3E_REC_LR = 270,        // load with relocation, E4 (shared by consecutive LRs)
  I3E_REC_RE = 271,        // repeat, F7
  I3E_REC_ME = 272,        // module end, E1
  I3E_REC_CS_EE = 273,     // checksum, EE
  I3E_REC_CS_EF = 274,     // checksum, EF
  I3E_REC_BB1 = 275,       // block begin F8 01
  I3E_REC_BB3 = 276,       // block begin F8 03
  I3E_REC_BB4 = 277,       // block begin F8 04
  I3E_REC_BB5 = 278,       // block begin F8 05
  I3E_REC_BB6 = 279,       // block begin F8 06
  I3E_REC_BB10 = 280,      // block begin F8 0A
  I3E_REC_BB11 = 281,      // block begin F8 0B
  I3E_REC_BE = 282,        // block end, F9
  I3E_REC_TY = 283,        // type, F2
  I3E_REC_BB2 = 284,       // block begin F8 02
  I3E_REC_CO = 285,        // comment, EA
  I3E_REC_DT = 286,        // date and time, EB
  I3E_REC_BB0 = 287,       // block begin F8 00
  I3E_REC_LX = 288,        // kept external (own dialect), F6
  I3E_REC_SECT_MAU = 289,  // section address-unit size (own dialect), FB
};

// Standard mode: 0 the toolchain's own dialect (default), 1 strict IEEE 695
// (numbers longer than 4 bytes are cut to 4, and the module writer's rules).
extern int i3e_ieee_mode;

// The default byte output: fputc to the context taken as a C stream.
int i3e_putbyte_stdio(int byte, void *ctx);
// Installs the byte output (nullptr: the default); returns the previous one.
I3E_PUTBYTE i3e_set_writer(I3E_PUTBYTE fn);
// Writes one raw byte; 1, or 0 on failure (counts 1 with a null context).
int i3e_write_byte(int byte, void *ctx);
// Writes n raw bytes; n, or 0 on failure.
int i3e_write_bytes(const uint8_t *bytes, uint32_t n, void *ctx);
// Writes the code byte of a record kind (and the type byte of a block begin).
int i3e_write_record(int kind, void *ctx);
// Writes an LD record of one count item below 0x80 and its n bytes, as i3e_write_record,
// i3e_write_number and i3e_write_bytes write them one after the other; the bytes written,
// or 0 on failure.
int i3e_write_short_ld(uint32_t n, const uint8_t *bytes, void *ctx);
// Writes a 16-bit number item: 0..7F one byte, 80..FF as 81 xx, else 82 hh ll.
int i3e_write_number(int value, void *ctx);
// Writes an unsigned 32-bit number item in its shortest form (1 to 5 bytes).
int i3e_write_number32(uint32_t value, void *ctx);
// Writes the variable byte C0 + (letter & 31).
int i3e_write_letter(int letter, void *ctx);
// Writes a function code; the code must lie in 0x90..0xBF.
int i3e_write_operator(int code, void *ctx);
// Longest name the format can carry (its length item has 16 bits).
constexpr uint32_t I3E_MAX_NAME = 0xFFFF;
// Writes a name: its length item and characters (nullptr: the byte 0). A name
// longer than I3E_MAX_NAME is refused: nothing is written and the result is 0.
int i3e_write_name(const char *name, void *ctx);
// Writes an expression tree in postfix order; nullptr writes nothing.
int i3e_write_expr(const EXPR_N *expr, void *ctx);
// As i3e_write_expr, each variable index written as a number of the node's width.
int i3e_write_expr_width(const EXPR_N *expr, void *ctx);
// Forgets which context last ended with an LR record (start of a new module).
void i3e_lr_reset();
