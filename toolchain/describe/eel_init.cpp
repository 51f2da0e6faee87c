// Reading a description file.
#include "eel_init.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "eel_complete.h"
#include "eel_directive.h"
#include "eel_grammar.h"
#include "eel_lexer.h"
#include "eel_model.h"
#include "eel_preprocessor.h"
#include "eel_search.h"
#include "eel_semantics.h"
#include "host.h"

namespace {

// Opens the description file: the name, then the name with ".dsc" when it has
// no '.'. Sets the description file name and the top-level name.
FILE *open_description(const char *dsc_file) {
  eel_set_top_level_name(eel_arena_strdup(dsc_file));
  std::string path;
  FILE *stream = eel_search_open(dsc_file, path);
  // "tc" is tried as "tc" and then as "tc.dsc"; a name that has a '.' gets one attempt.
  if (!stream && !std::strchr(dsc_file, '.')) {
    std::string with_extension = std::string(dsc_file) + ".dsc";
    eel_set_top_level_name(eel_arena_strdup(with_extension.c_str()));
    stream = eel_search_open(with_extension.c_str(), path);
  }
  if (!stream) {
    eel_set_description_file(eel_arena_strdup(dsc_file));
    return nullptr;
  }
  // The path is a local string, so the name that outlives this call must be an arena copy.
  eel_set_description_file(eel_arena_strdup(path.c_str()));
  return stream;
}

// Runs one complete read: select the stream, start the preprocessor on it, parse, close the files
// and complete the model. The parser pulls its input through the lexer, so the preprocessor must
// be started before eel_parse. Failures by exception pass through to eel_read_description.
int read_description(const char *dsc_file) {
  FILE *stream;
  if (std::strcmp(dsc_file, "-") == 0) {
    eel_set_top_level_name("<stdin>");
    eel_set_description_file("<stdin>");
    stream = stdin;
  } else {
    stream = open_description(dsc_file);
    if (!stream) return EEL_RESULT_NOT_FOUND;
  }
  const char *top = eel_top_level_name();
  // Points into the top-level name at its base part, so it is used before that name is cleared
  // below.
  const char *short_name = top + host_base_offset(top);
  eel_semantics_reset();
  eel_pp_start(eel_description_file(), short_name, stream);
  eel_lexer_build_keywords();
  if (eel_parse() != 0 && !eel_parse_gave_up_with_message()) {
    // A parse that gave up without a word must not pass for a clean read.
    eel_report(EEL_E_CANNOT_SYNCHRONIZE, static_cast<int>(eel_pp_line()));
  }
  // Conditionals left open are reported here, so this has to come before the error count is read.
  eel_pp_finish();
  eel_pp_close_files();
  eel_set_top_level_name(nullptr);
  eel_complete_model();
  eel_cells_release();
  // The count is taken last, so errors from completing the model also turn the result into
  // EEL_RESULT_ERRORS.
  return eel_error_count() ? EEL_RESULT_ERRORS : EEL_RESULT_OK;
}

}  // namespace

int eel_read_description(const char *dsc_file, EelMessageCallback callback,
                         const char *extra_directory) {
  if (!dsc_file) {
    std::fprintf(stderr, "eel_init: internal error: no description file name\n");
    std::abort();
  }
  eel_set_description_file(nullptr);
  eel_set_extra_directory(extra_directory);
  eel_set_callback(callback);
  int result;
  // Fatal errors and memory exhaustion end here as result codes, so neither exception reaches the
  // caller.
  try {
    result = read_description(dsc_file);
  } catch (const EelFatal &fatal) {
    result = fatal.result;
  } catch (const std::bad_alloc &) {
    result = EEL_RESULT_NO_MEMORY;
  }
  // An exception can skip the close inside read_description; this second call covers that path and
  // also runs after a normal read.
  eel_pp_close_files();
  return result;
}

void eel_define_macro(const char *name, const char *value, int kind) {
  if (!name) return;
  // A definition that fails is dropped silently, since there is no result to report it with.
  try {
    eel_pp_define(name, value ? value : "", kind);
  } catch (const EelFatal &) {
  } catch (const std::bad_alloc &) {
  }
}
