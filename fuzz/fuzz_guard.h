// Guard of the fuzz runs of the make utility and the batch interpreter (a test
// seam, forced into their sources with -include): program starts are
// switched off, and whatever a makefile or a batch file removes, renames,
// creates or enters must lie inside the run's scratch folder, so that no input
// reaches a file of the machine. The declarations of host.h are renamed with
// the calls: the guards below stand where the host layer's functions stood.
#pragma once

#define host_run fuzz_guard_run
#define host_remove fuzz_guard_remove
#define host_rename fuzz_guard_rename
#define host_rmdir fuzz_guard_rmdir
#define host_mkdirs fuzz_guard_mkdirs
#define host_mkdir fuzz_guard_mkdir
#define host_chdir fuzz_guard_chdir
#define host_fopen fuzz_guard_fopen
// A fatal end goes through exit, so that the fuzzer child hands back its coverage.
#define host_interrupt_exit fuzz_guard_interrupt_exit
