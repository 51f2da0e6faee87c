// Accessors of the running assembly's shared state: the one way the engine's
// modules reach the context that the driver set up (each answers null while
// no assembly runs).
#pragma once

#include "asm_main.h"

// The target description of the running assembly.
inline TargetDescription *target() { return asm_ctx ? asm_ctx->target : nullptr; }
// The message list of the running assembly.
inline DiagList *diag() { return asm_ctx ? asm_ctx->diag : nullptr; }
// The listing writer of the running assembly.
inline ListingWriter *listing() { return asm_ctx ? asm_ctx->listing : nullptr; }
// The current scanner of the running assembly.
inline Scanner *scanner() { return asm_ctx ? asm_ctx->scanner : nullptr; }
// The scanner of the source file (the current one may be a macro's or an include's).
inline Scanner *source_scanner() { return asm_ctx ? asm_ctx->source_scanner : nullptr; }
// The macro preprocessor state of the running assembly.
inline MacroState *macro_state() { return asm_ctx ? asm_ctx->macro : nullptr; }
// Bits of an address unit of the running assembly's target; 8 (the E0R88's) without one.
inline int target_unit_bits() { return target() ? target()->widths.unit_bits : 8; }
