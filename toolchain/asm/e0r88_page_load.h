// E0R88 page loads: code beyond 64K is reached through the code page register
// NB, so in the memory models d and l a load of NB with the target's page is
// put before far jumps and calls (an inserted instruction that shrinks to
// nothing when the target turns out to need no load), and LD NB instructions
// of the source are held back until it is known what follows them.
#pragma once

#include <cstdint>

#include "asm_target.h"

struct AsmContext;
struct EXPR_N;
struct InsnRecord;
struct SymbolRecord;

// The inserted load for the target (@COFF taken off) at the label; null when no load is
// needed. Its generated listing line goes to *line (0 without a listing).
InsnRecord *e0r88_make_page_load(AsmContext *ctx, int section, EXPR_N *target, SymbolRecord *label,
                                 int32_t *line);
// Whether a jump needs a load of NB before it.
enum PageLoadNeed : int {
  PAGE_LOAD_NO_TARGET = -1,  // there is no target
  PAGE_LOAD_NOT_NEEDED = 0,
  PAGE_LOAD_NEEDED = 1,
  PAGE_LOAD_UNDECIDED = 2,  // not decided yet (during the source pass, or an absolute target
                            // that may lie in the first page)
};
// Whether a jump from the label's section to the target needs a load.
PageLoadNeed e0r88_needs_page_load(int section, SymbolRecord *label, EXPR_N *target);
// Forgets the page-load state of every section (start of a run, tests).
void e0r88_pageload_reset();

// E0R88 item hook (TargetDescription::item): page loads before far jumps and calls; -1 took the
// item.
int e0r88_item_hook(AsmContext *ctx, int section, int kind, void *payload);
// Whether the item hook leaves an instruction item of the section as it is: no load of the
// section is held back and loads are not inserted (1 yes).
int e0r88_item_hook_quiet(AsmContext *ctx, int section);
// E0R88 page check (the function the page loads insert before far jumps and calls): the
// node becomes 1 when no load is needed, 0 when one is; not yet while that is undecided.
TargetFunctionEvaluate e0r88_page_check(EXPR_N *node);
// E0R88 hook at the start of the optimising pass (TargetDescription::optimize_start): does nothing.
void e0r88_optimize_hook(AsmContext *ctx);
