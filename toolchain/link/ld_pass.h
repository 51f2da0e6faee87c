// The two link passes and the linked module they write.
#pragma once

// Pass 1: reads every input, resolves, merges and writes the module's head.
void ld_pass1();
// Pass 2: reads every object again, writes its data and debug information
// and completes the linked module.
void ld_pass2();
// Sets the alignment of every section back to 1.
void ld_reset_alignments();
