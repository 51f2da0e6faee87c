// Record tokenizer of the object reader: turns the bytes of an IEEE-695 module
// into tokens, reads the raw bytes of names, load data and type bodies by their
// counts, and keeps the read position that the reader's messages show.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Tokens. Record codes (0xE0..0xFB), variable letters (0xC1..0xDA), operators
// (0x90..0xB9) and brackets (0xBA..0xBF) are their own bytes.
enum ObjectToken : int {
  TOK_END = 0,
  TOK_MB = 0xE0,
  TOK_ME = 0xE1,
  TOK_AS = 0xE2,
  TOK_IR = 0xE3,
  TOK_LR = 0xE4,
  TOK_SB = 0xE5,
  TOK_ST = 0xE6,
  TOK_SA = 0xE7,
  TOK_NI = 0xE8,
  TOK_NX = 0xE9,
  TOK_CO = 0xEA,
  TOK_DT = 0xEB,
  TOK_AD = 0xEC,
  TOK_LD = 0xED,
  TOK_CS = 0xEE,
  TOK_CS2 = 0xEF,
  TOK_NN = 0xF0,
  TOK_AT = 0xF1,
  TOK_TY = 0xF2,
  TOK_WX = 0xF4,
  TOK_LX = 0xF6,
  TOK_RE = 0xF7,
  TOK_BE = 0xF9,
  TOK_MAU = 0xFB,
  TOK_BB0 = 0x100,  // BB of block type n is TOK_BB0 + n (0..6, 10, 11)
  TOK_BB1 = 0x101,
  TOK_BB2 = 0x102,
  TOK_BB3 = 0x103,
  TOK_BB4 = 0x104,
  TOK_BB5 = 0x105,
  TOK_BB6 = 0x106,
  TOK_BB10 = 0x10A,
  TOK_BB11 = 0x10B,
  TOK_NUMBER = 0x200,
  TOK_EMPTY = 0x201,
  TOK_LBRACKET = 0xBA,
  TOK_RBRACKET = 0xBB,
  TOK_LBRACE = 0xBC,
  TOK_RBRACE = 0xBD,
  TOK_LPAREN = 0xBE,
  TOK_RPAREN = 0xBF,
};

// The value of a NUMBER token.
struct TokenNumber {
  uint64_t value;
  int length;  // 0 for a literal byte, else the count of value bytes (1..8)
};

// Faults a tokenizer finds in the bytes, by class of byte.
enum TokenFault : int {
  TOKEN_CORRUPTED_NUMBER,  // 0x89..0x8F: a number of more than eight bytes
  TOKEN_UNKNOWN_OPERATOR,  // 0x95..0x99, 0x9C, 0x9D (and 0x9A, 0x9B where strict)
  TOKEN_UNKNOWN_LETTER,    // 0xC0, 0xDB..0xDD
  TOKEN_UNKNOWN_COMMAND,   // 0xF3, 0xF5, 0xFA, 0xFC..0xFF
};

// The locator reads its linked modules with this tokenizer; these hooks carry
// where it differs from the linker's (every field left empty keeps the
// linker's way).
struct TokenizerVariant {
  // Ends the run for an illegal object (the linker's F409 at the read position).
  void (*illegal_object)() = nullptr;
  // Reports a fault at the read position; does not return (the linker's F402,
  // F404, F404 and F401).
  void (*fault)(TokenFault fault, long position) = nullptr;
  // Called at every ME: true when the reader has moved the read position (with
  // ld_token_seek) and the tokenizer goes on from there.
  bool (*module_end)() = nullptr;
  // 0x9A and 0x9B are unknown operators too.
  bool strict_operators = false;
};

// Starts reading a module from the stream at its current position; the size of
// the file bounds every count read from it. The variant stays until the next
// begin (nullptr: the linker's).
void ld_token_begin(FILE *file, const TokenizerVariant *variant = nullptr);
// Moves the read position to an offset of the file (F409 when it cannot).
void ld_token_seek(long offset);
// The offset of the first byte of the last token.
long ld_token_start();
// The tokenizer: the next token, TOK_END at the end of the input. F401, F402 and
// F404 end the run.
int ld_next_token();
// The value of the last NUMBER token.
TokenNumber ld_token_number();
// The read position: the offset in the file after the last byte read.
long ld_read_position();
// Bytes left in the file after the read position.
uint64_t ld_bytes_left();
// Reads count raw bytes into out (count checked against the file first: F409).
void ld_read_raw(uint64_t count, std::string &out);
// The raw type reader: one byte of a type body in its shortest number form, or
// -1 at the end of the body (the ending byte is kept for the tokenizer).
int ld_read_type_byte();
// F409 "Illegal object, offset 0x%lx" at the read position, or the variant's
// message (does not return).
[[noreturn]] void ld_illegal_object();
// Forgets the run's state (part of ld_reset).
void ld_token_reset();
