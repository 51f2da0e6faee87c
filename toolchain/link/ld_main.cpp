// The linker's start, its output set-up and its one exit routine.
#include "ld_main.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "eel_model.h"
#include "host.h"
#include "i3e_call_graph.h"
#include "i3e_emlw.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "ld_actions.h"
#include "ld_demangle.h"
#include "ld_describe.h"
#include "ld_input.h"
#include "ld_map.h"
#include "ld_msg.h"
#include "ld_names.h"
#include "ld_nametab.h"
#include "ld_options.h"
#include "ld_parse.h"
#include "ld_pass.h"
#include "ld_pool.h"
#include "ld_sect.h"
#include "ld_settings.h"
#include "ld_store.h"
#include "ld_symbols.h"
#include "ld_token.h"
#include "ld_type.h"
#include "ld_var.h"
#include "mmi.h"
#include "qvr_argfile.h"
#include "qvr_startup.h"

namespace {

// The exit routine has begun (a fatal message inside it ends at once).
bool g_exiting = false;

// The hook that ld_lib_setup gives to the message module, so that a run ended there still goes
// through the closing and removing in ld_exit.
void exit_routine() { ld_exit(); }

void usage_and_exit() {
  ld_usage(stdout);
  ld_exit();
}

void banner_and_exit() {
  qvr_banner_print();
  ld_exit();
}

// A failed close makes the state fatal.
void close_checked(FILE *&stream, const char *name) {
  LinkSettings &s = ld_settings();
  // Raises the state but never lowers it: an aborted run keeps its higher state.
  if (!ld_close_checked(stream, name) && s.exit_state < LD_STATE_FATAL)
    s.exit_state = LD_STATE_FATAL;
}

void remove_file(const char *name) {
  ld_message(LD_V005_REMOVING, name);
  host_remove(name);
  // Also takes the name off the clean-up list, as the file has been dealt with here.
  host_cleanup_remove(name);
}

// Opens a text output; failure gives W100 and nullptr.
FILE *open_text_output(const char *name) {
  // Must come before the open: mode "w" empties an existing file, and an input of the same name
  // would be lost before the message came.
  ld_check_not_input(name);
  FILE *f = host_fopen(name, "w");
  if (!f) ld_message(LD_W100_CANNOT_CREATE_MAP, name);
  return f;
}

}  // namespace

// Shared with the locator: set before any signal can come.
static char g_abort_text[200] = "\nAbort !\n";

void ld_abort_text_prepare(const char *program, const MessageRecord &row) {
  std::string line = ld_message_prefix(program, row, nullptr) + row.text;
  // Pads the line to 74 columns between two line ends. A line too long for the 200 bytes is cut,
  // and the text stays terminated.
  std::snprintf(g_abort_text, sizeof g_abort_text, "\n%-74s\n", line.c_str());
}

void ld_on_signal(int) {
  // First of all, so that a second interrupt does not break into the exit.
  qvr_ignore_signals();
  host_interrupt_exit(g_abort_text, 2);
}

bool ld_close_checked(FILE *&stream, const char *name) {
  if (!stream) return true;
  // The error mark has to be read before fclose, which ends the stream. fclose itself can still
  // fail when it writes out the buffered rest, so both results count.
  bool failed = std::ferror(stream) != 0;
  if (std::fclose(stream) != 0) failed = true;
  stream = nullptr;
  if (failed) std::printf("Error writing file %s \n", name ? name : "?");
  return !failed;
}

bool ld_close_error_file(FILE *&error_file, const char *name, FILE *&message_stream) {
  if (!error_file || message_stream != error_file) return true;
  // Taken while the stream is still open; position 0 means that no message was written, and the
  // empty file is removed.
  long position = std::ftell(error_file);
  // Redirected before the close, so that no later message goes to a closed stream.
  message_stream = stdout;
  bool closed = ld_close_checked(error_file, name);
  if (position == 0) host_remove(name);
  return closed;
}

std::string ld_invocation_name(const char *argv0) {
  std::string copy(argv0);
  ld_strip_ext(copy.data());
  ld_strlower(copy.data());
  // Passes the characters and not the string object, whose size still is that of the whole
  // argument after the edits in place. /bin/QUIB.EXE becomes quib.
  return ld_basename(copy.c_str());
}

// The pointer is no address but the message number itself, packed into it by ld_lib_setup.
void ld_i3e_nomem(void *index) { ld_message(static_cast<int>(reinterpret_cast<intptr_t>(index))); }

void ld_mmi_error(int code) {
  if (code == 0 || code == 1) ld_message(LD_F408_OUT_OF_MEMORY);
}

void ld_cannot_create(const char *name) { ld_message(LD_F400_CANNOT_CREATE, name); }

void ld_lib_setup() {
  // The handler writes the prepared text, so ld_abort_text_prepare has to run before this, as it
  // does in ld_main.
  qvr_catch_signals(ld_on_signal);
  ld_msg_set_exit(exit_routine);
  i3e_init(static_cast<int>(sizeof(LinkVar)), ld_i3e_nomem,
           reinterpret_cast<void *>(static_cast<intptr_t>(LD_F408_OUT_OF_MEMORY)), nullptr,
           nullptr);
  i3e_set_assign(ld_set_value);
  i3e_set_err_callback(ld_eval_error);
  // A value tree deep enough to use up the stack ends the run as a shortage of
  // memory does, through the fatal path that closes and removes the outputs.
  i3e_set_stack_handler([] { ld_message(LD_F408_OUT_OF_MEMORY); });
  mmi_set_error(ld_mmi_error);
  ld_type_init();
  ld_set_display_fn(ld_display);
}

void ld_usage(FILE *out) {
  // The name is still unset when the usage is asked for before ld_main has stored it; the fixed
  // name then stands in.
  const char *program = ld_settings().program_name ? ld_settings().program_name : "quib";
  std::fprintf(out, "Usage: \n       %s [option]... [file]...\n\n", program);
  std::fprintf(out, "Summary of options:\n");
  std::fprintf(out, "       -C           case insensitive\n");
  std::fprintf(out, "       -H or ?      display options\n");
  std::fprintf(out, "       -L<dir>      additional search path for system libraries\n");
  std::fprintf(out, "       -L           skip system library search\n");
  std::fprintf(out, "       -M           produce a linker mapfile (%s)\n", ld_map_ext());
  std::fprintf(out, "       -N           turn off overlaying\n");
  std::fprintf(out, "       -O<name>     basename of the resulting map files\n");
  std::fprintf(out, "       -V           display version information\n");
  std::fprintf(out, "       -c           produce a compact call graph file (%s)\n",
               ld_callgraph_ext());
  std::fprintf(out, "       -d<file>     name of descriptor file, '-' means stdin\n");
  std::fprintf(out, "       -e           clean up if erroneous result\n");
  std::fprintf(out, "       -err         redirect errors to a file with extension %s\n",
               ld_errorfile_ext());
  std::fprintf(out, "       -f<file>     name of invocation file, '-' means stdin\n");
  std::fprintf(out, "       -l<x>        search also in system library lib<x>.%s\n", "a");
  std::fprintf(out, "       -o<name>     name of the resulting %s file\n", ld_output_ext());
  std::fprintf(out, "       -r           suppress undefined symbol diagnostics\n");
  std::fprintf(out, "       -t or v      display filename when processed\n");
  std::fprintf(out, "       -u<symbol>   make symbol undefined\n");
  std::fprintf(out, "       -w<n>        suppress messages above warning level 'n'\n");
  std::fprintf(out, "       file         any file with a supported input format:\n");
  // One object format only: its name is not listed.
  std::fprintf(out, "\nOptions and files may appear in any order. \n");
}

void ld_check_not_input(const char *name) {
  char *absolute = qvr_path_absolute(host_find_write(name).c_str());
  // The output is looked up once (as host_same_file would for every input): a
  // name that does not exist yet is searched for without regard to case, a
  // read of its whole folder, which a link of many objects must not repeat.
  struct stat output {};
  const bool output_exists = host_stat(name, &output) == 0;
  for (InputEntry *e = ld_settings().inputs; e; e = e->next) {
    // Three tests, the cheapest first: same spelling, same file on disk, same absolute path. The
    // last one also covers an output that does not exist yet and so has no identity to compare.
    bool same = std::strcmp(e->name, name) == 0;
    if (!same && output_exists) same = host_is_file(e->name, output);
    if (!same && absolute) {
      char *input = qvr_path_absolute(host_find_write(e->name).c_str());
      same = input && std::strcmp(input, absolute) == 0;
      std::free(input);
    }
    if (same) {
      // Released before the message because F414 is not expected to come back; the loop could not
      // go on with the freed path.
      std::free(absolute);
      ld_message(LD_F414_SAME_AS_OUTPUT, name);
    }
  }
  std::free(absolute);
}

// The error file is opened first, so that the complaints of the later steps already go into it. An
// error, map or call-graph file that cannot be created costs a warning and switches that file off;
// the link goes on.
void ld_setup_outputs() {
  LinkSettings &s = ld_settings();
  if (!s.output_name) s.output_name = ld_replace_ext("a", ld_output_ext());
  ld_strlower(s.output_name);
  if (s.error_file_wanted) {
    s.error_file_name = ld_replace_ext(s.output_name, ld_errorfile_ext());
    ld_check_not_input(s.error_file_name);
    s.error_file = host_fopen(s.error_file_name, "w");
    if (s.error_file) {
      s.message_stream = s.error_file;
    } else {
      ld_message(LD_W100_CANNOT_CREATE_MAP, s.error_file_name);
      s.error_file_wanted = false;
    }
  }
  if (!s.inputs) {
    ld_message(LD_W105_NO_OBJECTS);
    ld_exit();
  }
  ld_check_not_input(s.output_name);
  const char *base = s.map_base ? s.map_base : s.output_name;
  if (s.map_wanted) {
    // The new name is built before the old base is freed, since base may point to that very
    // string. From here on base is the map's name, from which the call-graph name is derived as
    // well.
    char *name = ld_replace_ext(base, ld_map_ext());
    std::free(s.map_base);
    s.map_base = name;
    base = name;
    s.map = open_text_output(name);
    if (!s.map)
      s.map_wanted = false;
    else if (s.remove_after_errors)
      host_cleanup_add(name);
  }
  if (s.callgraph_wanted) {
    s.callgraph_name = ld_replace_ext(base, ld_callgraph_ext());
    s.callgraph = open_text_output(s.callgraph_name);
    if (!s.callgraph)
      s.callgraph_wanted = false;
    else if (s.remove_after_errors)
      host_cleanup_add(s.callgraph_name);
  }
}

void ld_output_begun(const char *name) {
  ld_settings().output_in_progress = true;
  // Registered whatever the options say: until ld_output_finished the file is incomplete, and an
  // interrupt must not leave it behind.
  host_cleanup_add(name);
}

void ld_output_finished(const char *name) {
  LinkSettings &s = ld_settings();
  s.output_in_progress = false;
  // With -e the finished output stays registered, as an interrupt later in the run still has to
  // remove it.
  if (!s.remove_after_errors) host_cleanup_remove(name);
}

void ld_abort() {
  LinkSettings &s = ld_settings();
  // Set before the exit routine, which derives from it both the status 2 and the removal of files.
  s.exit_state = LD_STATE_ABORTED;
  std::fputc('\n', stdout);
  ld_message(LD_V000_ABORT);
  ld_exit();
}

void ld_exit() {
  LinkSettings &s = ld_settings();
  // A second entry comes from a fatal message during the clean-up below. It ends the process at
  // once, since starting the clean-up over could go round without end.
  if (g_exiting) host_exit(s.exit_state == 0 ? 0 : s.exit_state == 1 ? 1 : 2);
  g_exiting = true;
  qvr_ignore_signals();
  if (s.temp_data) std::fclose(s.temp_data);
  s.temp_data = nullptr;
  if (s.input) std::fclose(s.input);
  s.input = nullptr;
  // Remembered now because closing sets the pointers to null. Only files that this run had open
  // are removed below.
  bool had_output = s.output != nullptr, had_map = s.map != nullptr,
       had_callgraph = s.callgraph != nullptr;
  close_checked(s.output, s.output_name);
  close_checked(s.map, s.map_base);
  close_checked(s.callgraph, s.callgraph_name);
  if (s.temp_data_name) remove_file(s.temp_data_name);
  // Decided after the closes, as a failed write there has just made the state fatal and so calls
  // for removal too.
  bool remove_all = s.remove_after_errors && s.exit_state != LD_STATE_SUCCESS;
  if (remove_all && had_map) remove_file(s.map_base);
  if (remove_all && had_callgraph) remove_file(s.callgraph_name);
  // An output that a fatal end cut short is never left for a later step to take.
  if (had_output && (remove_all || (s.output_in_progress && s.exit_state >= LD_STATE_FATAL)))
    remove_file(s.output_name);
  // The error file is closed last, so that the messages about removed files still reach it.
  if (!ld_close_error_file(s.error_file, s.error_file_name, s.message_stream) &&
      s.exit_state < LD_STATE_FATAL)
    s.exit_state = LD_STATE_FATAL;
  std::fflush(stdout);
  // States 0 and 1 are passed on as they are; fatal (2) and aborted (3) both give status 2.
  int status = s.exit_state == LD_STATE_SUCCESS ? 0 : s.exit_state == LD_STATE_ERRORS ? 1 : 2;
  host_exit(status);
}

int ld_main(int argc, char **argv) {
  LinkSettings &s = ld_settings();
  s.message_stream = stdout;
  qvr_program_dir(argv[0], "quib", nullptr);
  s.program_name = ld_strdup(ld_invocation_name(argv[0] ? argv[0] : "quib").c_str());
  // Needs the program name from the line above and must be done before ld_lib_setup installs the
  // signal handler.
  ld_abort_text_prepare(s.program_name, ld_message_table()[LD_V000_ABORT]);
  qvr_set_tool("E0R88 object linker", "1.0", "1");
  ld_options_set_hooks(usage_and_exit, banner_and_exit);
  qvr_usage_if_no_args();
  if (qvr_startup(&argc, &argv, ld_usage) != nullptr) ld_exit();
  ld_lib_setup();
  // Uses argc and argv as qvr_startup left them, since it receives both by address and may replace
  // them.
  ld_parse_args(argc - 1, argv + 1);
  ld_add_system_lib_dirs();
  ld_setup_outputs();
  ld_check_description();
  ld_pass1();
  ld_pass2();
  ld_exit();
}

void ld_reset() {
  LinkSettings &s = ld_settings();
  // Closes without a write check and removes nothing; unlike ld_exit it only gives the streams
  // back.
  for (FILE *f : {s.temp_data, s.input, s.output, s.map, s.callgraph, s.error_file})
    if (f) std::fclose(f);
  s.temp_data = s.input = s.output = s.map = s.callgraph = s.error_file = nullptr;
  ld_actions_reset();
  ld_describe_reset();
  ld_input_reset();
  ld_map_reset();
  ld_msg_reset();
  ld_names_reset();
  ld_nametab_reset();
  ld_options_reset();
  ld_parse_reset();
  ld_pool_reset();
  ld_sect_reset();
  ld_store_reset();
  ld_symbols_reset();
  ld_token_reset();
  ld_type_reset();
  i3e_exut_reset();
  i3e_exp_reset();
  i3e_cg_reset();
  i3e_var_reset();
  i3e_section_free_all();
  i3e_module_reset();
  eel_reset();
  qvr_argfile_reset();
  qvr_start_reset();
  ld_settings_reset();
  // Without this the next run's ld_exit would take the short way out at its head and neither close
  // nor remove files.
  g_exiting = false;
}
