// Object module writer: lays out an IEEE-695 module as the toolchain writes it
// (module begin and address descriptor, the table of eight part pointers, and
// the parts 0 to 7: object format, environment, sections, externals, debug
// information, data, trailer, module end), in the toolchain's own dialect or in
// strict IEEE 695 (i3e_ieee_mode). The data part's contents are the caller's;
// the record functions for them are here. The context of the part functions is
// the tool's seekable output stream: its position is taken when a part begins
// and the part pointers are patched in place at the end.
#pragma once

#include <cstdint>
#include <cstdio>

#include "i3e_exp.h"
#include "i3e_low.h"
#include "i3e_var.h"
#include "ptrvec.h"

// Object format types of part 0.
enum ObjectFormat : int {
  I3E_FORMAT_UNKNOWN = 0,
  I3E_FORMAT_ABSOLUTE = 1,
  I3E_FORMAT_RELOCATABLE = 2,
  I3E_FORMAT_LOADABLE = 3,
  I3E_FORMAT_LIBRARY = 4,
};

// Object format type written in part 0 (default I3E_FORMAT_RELOCATABLE).
extern int i3e_object_format;
// Threshold of the compiling tools' -G option, written as CO 4 "Gval = n";
// -1 (the default) for none.
extern int32_t i3e_g_threshold;
// Kept externals: X records (copies carrying an alternate name) written as LX
// records after the externals; nullptr while empty. The vector does not own them.
extern PtrVec *i3e_kept_externals;

// Appends a record to the kept-externals list (made on first use); 0 or -1.
int i3e_add_kept_external(MUFOM *rec);
// Empties the kept-externals list (the records are not freed).
void i3e_clear_kept_externals();

// Sets the tool's name and three-character version code written in CO 54
// ("%s (%s)", or the name alone with the fixed date); copies are kept.
void i3e_set_tool(const char *name, const char *version);

// Keeps the module's header data: processor and module names, bits per address
// unit, address width in address units, byte order ('M' or 'L') and the
// command line (or nullptr); determines the host name and the date from
// VLX_QUORVAN. 0, or -1 when memory ran out (after the out-of-memory handler).
int i3e_module_info(const char *processor, const char *module, int mau_bits, int addr_width,
                    int byte_order, const char *command_line);
// Frees the module information, queued comments and part table.
void i3e_module_reset();
// Bits per address unit of the module.
int i3e_module_mau();

// The part functions return 0, or -1 when a record could not be written (a
// failing byte or a refused name); tools also check their stream afterwards.

// MB, AD and the eight part-pointer placeholders.
int i3e_write_header(FILE *ctx);
// Part 0: object format version and type (and the threshold).
int i3e_write_ad_extension(FILE *ctx);
// Queues a comment record (number, text) for part 1; the newest is written first.
int i3e_add_env_comment(int number, const char *text);
// Part 1: date, command line, host, tool and the queued comments.
int i3e_write_environment(FILE *ctx);
// Part 2: sections with their L and S values, then the call-graph O records.
int i3e_write_sections(VALUE_FN value_fn, FILE *ctx);
// Part 3: externals, kept externals and publics with attributes and values.
int i3e_write_externals(VALUE_FN value_fn, FILE *ctx);
// Notes the start of part 4 (debug information).
void i3e_begin_debug_part(FILE *ctx);
// Notes the start of part 5 (data).
void i3e_begin_data_part(FILE *ctx);
// Part 6: the start address (AS G) when given.
int i3e_write_trailer(const EXPR_N *start, FILE *ctx);
// Part 7 and the module end record.
int i3e_write_module_end(FILE *ctx);
// Writes the part positions into the placeholders (0 for an empty part) and
// returns to the end position.
int i3e_patch_parts(FILE *ctx);
// Stores a part's file position (part 0 to 7).
void i3e_set_part(int part, uint32_t position);
// A part's file position as stored (0 to 7; 0 for others).
uint32_t i3e_get_part(int part);

// Data records: they return 0, or -1 when a record could not be written.

// SB for a section; with the PC flag also AS P = R.
int i3e_write_set_section(int index, int with_pc, void *ctx);
// One relocated LR item: ( expression [width] ); nothing for width 0. The first
// argument has no effect.
int i3e_write_lr_expr(int unused, int width, const EXPR_N *expr, void *ctx);
// One relocated LR item whose expression is given as the n bytes i3e_write_expr
// writes for it: ( bytes [width] ); nothing for width 0.
int i3e_write_lr_expr_bytes(int width, const uint8_t *expr, uint32_t n, void *ctx);
// As i3e_write_lr_expr_bytes for the n bytes at frame + 1, written in place: frame[0]
// and the I3E_LR_FRAME_AFTER bytes after the expression are the frame's room.
int i3e_write_lr_frame(int width, uint8_t *frame, uint32_t n, void *ctx);
// Room a frame needs after the expression's bytes.
constexpr uint32_t I3E_LR_FRAME_AFTER = 2;
// Raw bytes as LR items, count address units of the module's size.
int i3e_write_lr_bytes(uint32_t count, const uint8_t *bytes, void *ctx);
// Raw bytes as LR items, count address units of the section's size.
int i3e_write_lr_bytes_section(int index, uint32_t count, const uint8_t *bytes, void *ctx);
// LD record of count address units of the module's size.
int i3e_write_ld(uint32_t count, const uint8_t *bytes, void *ctx);
// LD record of count address units of the section's size.
int i3e_write_ld_section(int index, uint32_t count, const uint8_t *bytes, void *ctx);
// LD records of count copies of one byte, at most 128 per record.
int i3e_write_ld_fill(uint32_t count, int byte, void *ctx);
// AS P = P + count for a section.
int i3e_write_pc_advance(uint32_t count, int index, void *ctx);
