// The two link passes and the linked module they write.
#pragma once

// Pass 1: reads every input, resolves, merges and writes the module's head.
void ld_pass1();
// Pass 2: reads every object again, writes its data and debug information
// and completes the linked module.
void ld_pass2();
// Sets the alignment of every section back to 1.
void ld_reset_alignments();
// Hooks of the parts that other steps own: after each module of pass 1 (call
// graphs), at the end of pass 1 (call-graph marks and printing, overlay pools),
// after each module of pass 2 (its map part), at the end of pass 2 (pools freed).
struct LinkPassHooks {
  void (*module_done_pass1)();
  void (*callgraphs)();
  void (*build_pools)();
  void (*module_done_pass2)();
  void (*pass2_done)();
};
void ld_pass_set_hooks(const LinkPassHooks &hooks);
