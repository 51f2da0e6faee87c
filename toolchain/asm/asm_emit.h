// Emission of the object module: the last pass of an assembly, which writes
// the whole IEEE-695 module (header, environment, sections, externals and
// publics, the reserved debug part, the data part and the trailer), walks the
// items of every section in source order turning instructions and data into
// load records (LD) or relocated load records (LR), and feeds each item's
// address and code to the listing. The sizes of directive items and alignment
// gaps come from asm_size, below both this pass and address assignment.
#pragma once

#include <cstdint>
#include <cstdio>

struct EXPR_N;
struct MUFOM;
struct AsmContext;

// Value callback of the sections part: an S variable without value gets the section's size.
EXPR_N *emit_section_value(MUFOM *record);
// Value callback of the externals and publics part: the value of a public label.
EXPR_N *emit_symbol_value(MUFOM *record);

// Emission pass: object (or none, then only the listing is fed) from the first section index;
// -1 when the object library refused a record (the object is unusable), else 0.
int emit_sections(AsmContext *ctx, FILE *object, int first_section);
// Forgets the run's state (part of asm_reset).
void asm_emit_reset();
