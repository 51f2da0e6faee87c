// The link passes.
#include "ld_pass.h"

#include <cstdio>
#include <cstdlib>

#include "host.h"
#include "i3e_emlw.h"
#include "i3e_low.h"
#include "i3e_section.h"
#include "ld_actions.h"
#include "ld_callgraph.h"
#include "ld_input.h"
#include "ld_main.h"
#include "ld_map.h"
#include "ld_msg.h"
#include "ld_names.h"
#include "ld_parse.h"
#include "ld_pool.h"
#include "ld_sect.h"
#include "ld_settings.h"
#include "ld_store.h"
#include "ld_symbols.h"
#include "ld_token.h"
#include "ld_type.h"

namespace {

constexpr const char *kToolName = "E0R88 object linker";
constexpr const char *kToolVersion = "1.0";

// Runs once per module, right after its parse. The module's variables and the section map are
// dropped last, so the next input starts without entries left by this one.
void end_of_module_pass1(InputEntry *entry) {
  ld_check_publics();
  ld_collect_callgraphs();
  ld_type_translate_symbols();
  ld_sections_merge();
  ld_type_module_end(entry);
  ld_mod_vars_release();
  ld_section_map_clear();
}

void create_output() {
  LinkSettings &s = ld_settings();
  // Ends the run when an input is the output (by name or as the same file).
  ld_check_not_input(s.output_name);
  ld_output_begun(s.output_name);
  // This mode empties an existing file as it opens it, so the check against the inputs has to come
  // first.
  s.output = host_fopen(s.output_name, "w+b");
  if (!s.output) ld_cannot_create(s.output_name);
}

void write_head() {
  LinkSettings &s = ld_settings();
  int mau = 8, maus = 3, order = 'M';
  ld_address_characteristics(&mau, &maus, &order);
  i3e_object_format = I3E_FORMAT_RELOCATABLE;
  i3e_set_tool(kToolName, kToolVersion);
  i3e_module_info(ld_processor_name(), ld_basename(s.output_name), mau, maus, order, nullptr);
  FILE *out = s.output;
  i3e_write_header(out);
  i3e_write_ad_extension(out);
  i3e_write_environment(out);
  i3e_write_sections(ld_var_expr, out);
  i3e_write_externals(ld_var_expr, out);
  // The debug part is begun even when it stays empty. Its type block is written just when there
  // are types or debug blocks.
  i3e_begin_debug_part(out);
  if (ld_type_any() || ld_debug_block_count() > 0) ld_type_write(out);
}

void copy_data(FILE *from, FILE *to) {
  // The stream was last written to and stands at its end. Rewinding brings it back to the first
  // byte and also allows the change from writing to reading.
  std::rewind(from);
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;)
    if (std::fwrite(buffer, 1, n, to) != n) break;
}

}  // namespace

void ld_reset_alignments() {
  for (int g = 1; g < i3e_section_count(); ++g)
    if (SECTION_REC *section = i3e_section_at(g)) section->alignment = 1;
}

void ld_pass1() {
  LinkSettings &s = ld_settings();
  s.pass = 1;
  s.current = nullptr;
  ld_message(LD_V003_PASS, 1);
  ld_msg_set_position_source(ld_read_position);
  ld_set_rescan_search(ld_rescan_marker);
  // Hands the section code its two ways into ld_pool.cpp, so this has to be set before the first
  // module is parsed.
  ld_section_set_pool_hooks(ld_share_register, ld_section_to_pool);
  int modules = 0;
  for (InputEntry *entry = s.inputs; entry; entry = entry->next) {
    FILE *stream = ld_open_input(entry);
    // An input that does not open or fails its check is passed over and not counted. If none is
    // left, the run ends below.
    if (!stream || ld_check_input(entry) != 0) continue;
    s.current = entry;
    ld_token_begin(stream);
    ld_parse_object(ld_object_action);
    end_of_module_pass1(entry);
    s.current = nullptr;
    ++modules;
  }
  if (modules == 0) ld_exit();
  int unresolved = ld_report_unresolved();
  int pending = ld_rescan_libraries();
  ld_mark_call_graphs();
  // Building the pools frees the O values that ld_mark_call_graphs has set, so whatever needs
  // those trees has to run before it.
  if (s.map) ld_print_callgraphs(s.map, false);
  if (s.callgraph) ld_print_callgraphs(s.callgraph, true);
  // Pools and addresses are worked out only for a link with nothing unresolved or pending. Pools
  // come first because they set the R and L expressions of the sections they take in.
  if (unresolved == 0 && pending == 0 && !s.no_undefined_diagnostics) {
    ld_build_overlay_pools();
    ld_eval_publics();
    ld_eval_section_addresses();
  }
  ld_type_end_pass1();
  ld_section_reset_unnamed();
  create_output();
  write_head();
}

void ld_pass2() {
  LinkSettings &s = ld_settings();
  s.pass = 2;
  s.current = nullptr;
  // Only objects and members are read again.
  InputEntry **link = &s.inputs;
  s.inputs_tail = nullptr;
  while (*link) {
    // link points at the pointer that leads to entry, so unlinking needs no special case for the
    // first one. The tail ends on the last entry kept, or null if none is.
    InputEntry *entry = *link;
    if (entry->kind == INPUT_OBJECT || entry->kind == INPUT_MEMBER) {
      s.inputs_tail = entry;
      link = &entry->next;
    } else {
      *link = entry->next;
      ld_free_input(entry);
    }
  }
  ld_message(LD_V003_PASS, 2);
  // Data and debug information are produced together, but the data part follows the debug part in
  // a module. Data therefore waits in a temporary file while debug records go straight to the
  // output.
  s.temp_data = ld_temp_file("CD", &s.temp_data_name, ld_cannot_create);
  ld_actions_set_streams(s.output, s.temp_data);
  ld_reset_alignments();
  for (InputEntry *entry = s.inputs; entry; entry = entry->next) {
    FILE *stream = ld_open_input(entry);
    if (!stream || ld_check_input(entry) != 0) continue;
    s.current = entry;
    ld_type_module_start(entry);
    ld_token_begin(stream);
    ld_parse_object(ld_object_action);
    if (s.map) ld_write_map();
    if (!ld_module_is_linked()) {
      ld_write_reloc_advance(s.temp_data);
      if (ld_debug_block_count() > 0) {
        i3e_write_record(I3E_REC_BB0, s.output);
        i3e_write_number(0, s.output);
        ld_write_reloc_advance(s.output);
        i3e_write_record(I3E_REC_BE, s.output);
      }
    }
    ld_type_module_end(entry);
    ld_mod_vars_release();
    ld_section_map_clear();
    s.current = nullptr;
  }
  // The pools stay until every module has been read again, since duplicates are looked up in them.
  ld_free_pools();
  ld_close_input();
  std::fflush(s.temp_data);
  i3e_begin_data_part(s.output);
  copy_data(s.temp_data, s.output);
  i3e_write_trailer(nullptr, s.output);
  i3e_write_module_end(s.output);
  i3e_patch_parts(s.output);
  ld_output_finished(s.output_name);
}
