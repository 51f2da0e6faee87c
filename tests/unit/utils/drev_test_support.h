// Shared set-up of drev's unit tests: an empty run and makefile text read
// from memory.
#pragma once

#include "drev_macro.h"
#include "drev_main.h"
#include "drev_read.h"

#include <cstdio>
#include <string>

// Empties the tables, the macro list and the options, as a new run starts.
inline void drev_test_reset() {
  make_tables_release();
  macro_list_release();
  make_options() = MakeOptions();
  make_options().out = stdout;
  make_run() = MakeRun();
}

// Reads text as the makefile "makefile".
inline void drev_test_read(const std::string &text) {
  FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  read_makefile(f, "makefile");
  std::fclose(f);
}
