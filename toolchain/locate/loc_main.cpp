// The locator's start, library set-up and its one exit routine.
#include "loc_main.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"
#include "i3e_emlw.h"
#include "i3e_section.h"
#include "loc_actions.h"
#include "loc_dbgread.h"
#include "loc_group.h"
#include "loc_hex.h"
#include "loc_ieee.h"
#include "loc_image.h"
#include "loc_map.h"
#include "loc_match.h"
#include "loc_memory.h"
#include "loc_reader.h"
#include "loc_section.h"
#include "loc_srec.h"
#ifdef K470_LOCATE_DESCRIBE
#include "eel_model.h"
#endif
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "ld_main.h"
#include "ld_msg.h"
#include "ld_names.h"
#include "ld_nametab.h"
#include "loc_debug.h"
#include "loc_describe.h"
#include "loc_files.h"
#include "loc_format.h"
#include "loc_msg.h"
#include "loc_options.h"
#include "loc_pass.h"
#include "loc_state.h"
#include "loc_type.h"
#include "loc_var.h"
#include "loc_yolm.h"
#include "mmi.h"
#include "qvr_argfile.h"
#include "qvr_startup.h"

namespace {

bool g_exiting = false;

// A failed close makes the state fatal.
void close_checked(FILE *&stream, const char *name) {
  if (!ld_close_checked(stream, name)) loc_raise_state(LOC_STATE_FATAL);
}

void remove_file(const char *name) {
  if (!name) return;
  loc_message(LOC_V005_REMOVING_FILE, name);
  host_remove(name);
  host_cleanup_remove(name);
}

void i3e_nomem(void *arg) { loc_i3e_nomem(arg); }

}  // namespace

bool loc_exit_running() { return g_exiting; }

void loc_output_begun() {
  LocSettings &s = loc_settings();
  s.output_in_progress = true;
  host_cleanup_add(s.output_name);
}

void loc_output_finished() {
  LocSettings &s = loc_settings();
  s.output_in_progress = false;
  if (!s.remove_after_errors) host_cleanup_remove(s.output_name);
}

void loc_lib_setup() {
  qvr_catch_signals(ld_on_signal);
  i3e_init(static_cast<int>(sizeof(LocVar)), i3e_nomem,
           reinterpret_cast<void *>(static_cast<intptr_t>(LOC_F411_OUT_OF_MEMORY)), nullptr,
           nullptr);
  i3e_set_assign(loc_set_value);
  i3e_set_err_callback(loc_eval_error);
  // A value tree deep enough to use up the stack ends the run as a shortage of
  // memory does, through the fatal path that closes and removes the outputs.
  i3e_set_stack_handler([] { loc_message(LOC_F411_OUT_OF_MEMORY); });
  mmi_pool(12, 100, 50);
  mmi_pool(16, 50, 25);
  mmi_pool(40, 100, 50);
  mmi_pool(64, 100, 50);
  mmi_set_error(loc_mmi_error);
  i3e_dbg_init(0, i3e_nomem,
               reinterpret_cast<void *>(static_cast<intptr_t>(LOC_F411_OUT_OF_MEMORY)), nullptr);
  loc_type_init();
  loc_writers_install();
}

void loc_exit() {
  LocSettings &s = loc_settings();
  if (g_exiting) host_exit(s.state == LOC_STATE_SUCCESS ? 0 : s.state == LOC_STATE_ERRORS ? 1 : 2);
  g_exiting = true;
  qvr_ignore_signals();
  if (s.temp_data) {
    if (loc_file_registered(s.temp_data))
      loc_close_file(s.temp_data);
    else
      std::fclose(s.temp_data);
    s.temp_data = nullptr;
  }
  bool had_output = s.output != nullptr, had_map = s.map != nullptr;
  bool had_proposal = s.proposal_stream && s.proposal_stream != stdout;
  close_checked(s.output, s.output_name);
  close_checked(s.map, s.map_name);
  if (had_proposal) close_checked(s.proposal_stream, s.proposal_name);
  if (s.temp_data_name) remove_file(s.temp_data_name);
  bool remove_all = s.remove_after_errors && s.state != LOC_STATE_SUCCESS;
  if (remove_all) {
    if (had_output) remove_file(s.output_name);
    if (had_map) remove_file(s.map_name);
    if (had_proposal) remove_file(s.proposal_name);
    if (s.input && loc_file_registered(s.input)) loc_close_file(s.input);
    s.input = nullptr;
    loc_close_all_remove();
  } else {
    // An output that a fatal end cut short is never left for a later step to take.
    if (had_output && s.output_in_progress && s.state >= LOC_STATE_FATAL)
      remove_file(s.output_name);
    loc_close_all_remove_temps();
  }
  if (!ld_close_error_file(s.error_file, s.error_file_name, s.message_stream))
    loc_raise_state(LOC_STATE_FATAL);
  std::fflush(stdout);
  host_exit(s.state == LOC_STATE_SUCCESS ? 0 : s.state == LOC_STATE_ERRORS ? 1 : 2);
}

int loc_main(int argc, char **argv) {
  LocSettings &s = loc_settings();
  s.message_stream = stdout;
  s.proposal_stream = stdout;
  qvr_program_dir(argv[0], "vorn", nullptr);
  s.program_name = loc_strdup(ld_invocation_name(argv[0] && *argv[0] ? argv[0] : "vorn").c_str());
  ld_abort_text_prepare(s.program_name, loc_message_table()[LOC_V003_ABORT]);
  qvr_set_tool("E0R88 locator", "1.0", "1");
  qvr_usage_if_no_args();
  qvr_argfile_set_filter(loc_argfile_filter);
  if (qvr_startup(&argc, &argv, loc_usage) != nullptr) loc_exit();
  loc_lib_setup();
  loc_scan_arguments(argc, argv);
  loc_load_description();
  loc_pass1();
  if (s.state != LOC_STATE_SUCCESS) loc_exit();
  loc_pass2();
  loc_exit();
}

void loc_reset() {
  LocSettings &s = loc_settings();
  loc_pass_reset();
  loc_image_reset();
  // The streams of the settings that the file registry does not hold (the
  // input is always registered, and may be left pointing at a closed file).
  for (FILE *f : {s.temp_data, s.output, s.map, s.error_file, s.proposal_stream})
    if (f && f != stdout && !loc_file_registered(f)) std::fclose(f);
  loc_files_reset();
  s.temp_data = s.input = s.output = s.map = s.error_file = s.proposal_stream = nullptr;
  loc_section_free_all();
  loc_actions_reset();
  loc_dbgread_reset();
  loc_format_reset();
  loc_group_reset();
  loc_hex_reset();
  loc_ieee_reset();
  loc_map_reset();
  loc_match_reset();
  loc_memory_reset();
  loc_module_reset();
  loc_msg_reset();
  loc_reader_reset();
  loc_srec_reset();
  loc_type_reset();
  loc_var_reset();
  loc_yolm_reset();
  i3e_dbg_reset();
  loc_describe_reset();
  i3e_exut_reset();
  i3e_exp_reset();
  i3e_var_reset();
  // The linker's name table that the type records filled: its records are
  // gone with the variables.
  ld_nametab_reset();
  i3e_section_free_all();
  i3e_module_reset();
#ifdef K470_LOCATE_DESCRIBE
  // A lent description stays for the next run, which puts it back as read.
  if (!loc_desc_lent()) eel_reset();
#endif
  qvr_argfile_reset();
  qvr_start_reset();
  loc_settings_reset();
  g_exiting = false;
}
