// Passes and services of the assembler that are not built yet: each is an
// EMPTY version here so that the driver runs its whole pass sequence. Whoever
// builds one of them deletes its empty version from this file in the same edit.
#include <cstdio>

#include "asm_emit.h"
#include "asm_listing.h"
#include "asm_main.h"
#include "asm_passes.h"
#include "asm_sdbdrv.h"
#include "asm_sect.h"
