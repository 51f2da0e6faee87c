// The locator's passes and description loading.
#include "loc_pass.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"
#include "i3e_var.h"
#include "loc_actions.h"
#include "loc_copy.h"
#include "loc_dbgread.h"
#include "loc_describe.h"
#include "loc_files.h"
#include "loc_format.h"
#include "loc_image.h"
#include "loc_main.h"
#include "loc_match.h"
#include "loc_memory.h"
#include "loc_msg.h"
#include "loc_propose.h"
#include "loc_reader.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_type.h"
#include "loc_var.h"

namespace {

constexpr const char kDefaultDescription[] = "e0r88";

// Whether name is the written file: the same name, or the same file under
// another name. written_stat is the written file's status when it exists
// (null when not: then no other name can be it).
bool same_file(const char *name, const char *written, const struct stat *written_stat) {
  if (!name) return false;
  if (std::strcmp(name, written) == 0) return true;
  return written_stat && host_is_file(name, *written_stat);
}

// F422 when a file the locator writes is one of its inputs or the description
// (by name, or as the same file under another name). The written file is
// looked up once: a name that does not exist yet is searched for without
// regard to case, a read of its whole folder, which is not repeated per input.
void check_not_input(const char *written) {
  LocSettings &s = loc_settings();
  if (!written) return;
  struct stat output {};
  const struct stat *written_stat = host_stat(written, &output) == 0 ? &output : nullptr;
  for (LocInput *input = s.inputs; input; input = input->next) {
    if (!same_file(input->name, written, written_stat)) continue;
    s.current = input;
    loc_message(LOC_F422_INPUT_FILE_SAME, input->name);
  }
  if (s.description && std::strcmp(s.description, "-") != 0 &&
      same_file(s.description, written, written_stat)) {
    s.current = nullptr;
    loc_message(LOC_F422_INPUT_FILE_SAME, s.description);
  }
  s.current = nullptr;
}

// A new variable record named after the start label, filed nowhere.
MUFOM *start_label_variable(const char *label) {
  MUFOM *record = i3e_mufom_new();
  if (label) record->name = loc_strdup(label);
  return record;
}

}  // namespace

void loc_pass_reset() {
  // Each input owns its start-label variable, which no table holds: released
  // here, its name goes with it.
  for (LocInput *input = loc_settings().inputs; input; input = input->next) {
    if (input->start_label) i3e_mufom_release(input->start_label);
    input->start_label = nullptr;
  }
}

void loc_report_no_description(const char *name, const char *default_name) {
  std::string text = "description file ";
  text += name;
  if (std::strcmp(name, default_name) == 0) text = "default " + text;
  loc_settings().current = nullptr;
  loc_message(LOC_F401_CANNOT_OPEN, text.c_str());
}

void loc_open_map() {
  LocSettings &s = loc_settings();
  s.map_name = loc_derived_name(s.output_name, loc_map_ext());
  s.map = host_fopen(s.map_name, "w");
  if (!s.map) {
    loc_message(LOC_W101_CANNOT_CREATE_MAP, s.map_name);
    s.map_wanted = false;
  } else if (s.remove_after_errors) {
    host_cleanup_add(s.map_name);
  }
}

void loc_load_description() {
  LocSettings &s = loc_settings();
  const char *name = s.description ? s.description : kDefaultDescription;
  loc_desc_install_hooks();
  switch (loc_desc_read(name)) {
    case 0:
      break;
    case 1:
      loc_exit();
    case 2:
      loc_report_no_description(loc_desc_missing_file(), kDefaultDescription);
      break;
    default:
      loc_message(LOC_F411_OUT_OF_MEMORY);
      break;
  }
  // Neither the output nor the map may overwrite a file that is read.
  check_not_input(s.output_name);
  if (s.map_wanted) {
    char *map = loc_derived_name(s.output_name, loc_map_ext());
    check_not_input(map);
    std::free(map);
    loc_open_map();
  }
  for (LocInput *input = s.inputs; input; input = input->next) {
    s.current = input;
    ++s.object_count;
    LocLoadModuleRef *module = loc_desc_find_load_module(input->name);
    if (!module || loc_desc_load_module_bound(module))
      module = loc_desc_add_load_module(input->name, 1);
    if (!module) loc_message(LOC_F411_OUT_OF_MEMORY);
    loc_desc_bind_load_module(module);
    input->load_module = module;
    input->start_label = start_label_variable(loc_desc_load_module_start(module));
    if (s.debug_selection == LOC_DEBUG_MARK_NEXT && !input->next) {
      input->flags |= LOC_INPUT_DEBUG;
      s.debug_selection = LOC_DEBUG_MARKED_ONLY;
    }
  }
  s.current = nullptr;
  for (LocLoadModuleRef *m = loc_desc_first_load_module(); m; m = loc_desc_next_load_module(m))
    if (!loc_desc_load_module_added(m) && !loc_desc_load_module_bound(m))
      loc_message(LOC_W140_FILE_NOT_FOUND, loc_desc_load_module_name(m));
  if (s.object_count == 0) {
    loc_message(LOC_W113_NO_FILES_FOUND, loc_object_ext());
    loc_exit();
  }
  if (s.spaces.empty()) {
    if (s.space_selection == 1) {
      s.space_selection = 0;
      int count = loc_desc_space_count();
      for (int i = 0; i < count && i < 32; ++i) s.space_selection |= 1u << i;
    }
  } else {
    s.space_selection = 0;
    int count = loc_desc_space_count();
    for (const std::string &wanted : s.spaces) {
      bool found = false;
      for (int i = 0; i < count; ++i) {
        const char *space = loc_desc_space_name(i);
        if (space && wanted == space) {
          if (i < 32) s.space_selection |= 1u << i;
          found = true;
        }
      }
      if (!found) loc_message(LOC_W141_UNKNOWN_SPACE_OPTION, wanted.c_str());
    }
  }
}

void loc_count_processes() {
  LocSettings &s = loc_settings();
  s.total_processes = 0;
  for (LocInput *input = s.inputs; input; input = input->next)
    if (input->name && input->kind && input->load_module)
      s.total_processes += loc_desc_load_module_processes(input->load_module);
}

namespace {

void begin_pass(int pass) {
  loc_settings().pass = pass;
  loc_section_pass_begins();
  loc_message(LOC_V002_STARTING_PASS, pass);
}

// Opens an input and reads its module with the record actions; next_process
// runs before the data part is read again for a further process.
void read_input(LocInput *input, void (*next_process)()) {
  LocSettings &s = loc_settings();
  s.current = input;
  s.input = loc_open_file(input->name, "rb");
  loc_verbose_file(input->name);
  loc_reader_begin(s.input, loc_desc_load_module_processes(input->load_module), next_process);
  loc_parse_object(loc_record_action);
}

}  // namespace

void loc_pass1() {
  LocSettings &s = loc_settings();
  begin_pass(1);
  for (LocInput *input = s.inputs; input; input = input->next) {
    read_input(input, nullptr);
    loc_debug_part_ends();
    loc_type_translate_symbols();
    loc_debug_module_end();
    // An object that gives no address characteristics cannot be placed: it is
    // refused here rather than ending the run without a word or an output.
    if (loc_reader_state().bits_per_mau == 0) loc_message(LOC_F413_ILLEGAL_OBJECT);
    loc_release_variables();
    loc_module_reset();
    loc_close_file(s.input);
    s.input = nullptr;
  }
  s.current = nullptr;
  loc_count_processes();
  loc_locate();
  if (s.proposal) loc_propose();
  // Errors found while reading or placing stop the run before any output exists.
  if (s.state != LOC_STATE_SUCCESS) loc_exit();
  // Once every section is placed: the output sections, one per cluster in
  // use, and the final values of the output's publics.
  loc_output_sections();
  loc_final_symbol_values();
  loc_open_output();
}

void loc_open_output() {
  LocSettings &s = loc_settings();
  const OutputFormat *format = loc_output_format(s.format);
  // A column without a writer makes no output: the run ends after placing.
  if (!format || !format->begin) loc_exit();
  s.output = host_fopen(s.output_name, format ? format->open_mode : "wb");
  if (!s.output) loc_message(LOC_F401_CANNOT_OPEN, s.output_name);
  loc_output_begun();
  format->begin();
  s.current = nullptr;
}

void loc_pass2() {
  LocSettings &s = loc_settings();
  begin_pass(2);
  for (LocInput *input = s.inputs; input; input = input->next) {
    // Each further process reads the data part again from the located addresses.
    read_input(input, loc_module_reset_rp);
    loc_image_pack_flush();
    if (input == s.start_input || !s.start_input) s.start_variable = input->start_label;
    loc_close_file(s.input);
    s.input = nullptr;
    loc_release_variables();
    loc_module_reset();
  }
  s.current = nullptr;
  loc_image_shared_flush();
  const OutputFormat *format = loc_output_format(s.format);
  if (format && format->finish) format->finish();
  loc_output_finished();
}
