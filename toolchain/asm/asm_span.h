// Span optimisation: after the source pass, sections without code are settled
// (every instruction in them is removed with error 220), then the code sections
// are relaxed together, round after round, re-deciding each instruction's
// encodings at its current address and replacing failing alternatives of
// generic instructions, until two rounds in a row change nothing. Also the
// pipeline pass, which runs only for a target with a pipeline description.
#pragma once

struct AsmContext;

// Span optimisation of jumps and branches.
void optimize_sections(AsmContext *ctx);
// Pipeline pass (nothing for a target without a pipeline description).
void pipeline_optimize(AsmContext *ctx);
