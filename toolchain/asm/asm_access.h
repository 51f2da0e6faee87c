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
