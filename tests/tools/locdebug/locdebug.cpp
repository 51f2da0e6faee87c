// Test program: reads vorn's inputs in both passes with the locator's reader
// and record actions (placement and the output's opening parts are left
// out), prints the debug-block tree, and with -o writes the debug part of the
// chosen format (-f0 or -f1) to the output file, at the point where vorn
// writes it. Messages and exit status as vorn's.
#include <cstdio>
#include <string>

#include "host.h"
#include "i3e_exp.h"
#include "i3e_low.h"
#include "ld_type.h"
#include "loc_actions.h"
#include "loc_dbgread.h"
#include "loc_debug.h"
#include "loc_files.h"
#include "loc_format.h"
#include "loc_main.h"
#include "loc_options.h"
#include "loc_pass.h"
#include "loc_reader.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_type.h"
#include "loc_var.h"

namespace {

const char *kind_name(uint16_t kind) {
  switch (kind & kDebugKindMask & 0xFF) {
    case DB_TYPES:
      return "types";
    case DB_BLOCK:
      return "block";
    case DB_NAMES:
      return "names";
    case DB_LINES:
      return "lines";
    case DB_VALUES:
      return "values";
    case DB_SECTIONS:
      return "sections";
    default:
      return "?";
  }
}

std::string modes(uint16_t kind) {
  std::string text;
  if (kind & DB_ASMD) text += " asm";
  if (kind & DB_LINS) text += " source";
  if (kind & DB_GLOB) text += " global";
  return text;
}

void print(const DebugBlock *b, int depth) {
  for (; b; b = b->next) {
    std::printf("%*s%s%s", depth * 2, "", kind_name(b->kind), modes(b->kind).c_str());
    switch (b->kind & kDebugKindMask & 0xFF) {
      case DB_BLOCK: {
        int operands = 0;
        for (const DebugOperand *o = b->operands; o; o = o->next) ++operands;
        std::printf(" %s level %d, %d operands\n", b->name ? b->name : "-", b->db_levl, operands);
        print(static_cast<const DebugBlock *>(b->first), depth + 1);
        break;
      }
      case DB_TYPES:
        for (auto *i = static_cast<const DebugTypeItem *>(b->first); i; i = i->next)
          std::printf(" T%x", static_cast<const TypeRecord *>(i->type)->index);
        std::printf("\n");
        break;
      case DB_NAMES:
        for (auto *i = static_cast<const DebugNameItem *>(b->first); i; i = i->next)
          std::printf(" %s", i->record && i->record->name ? i->record->name : "-");
        std::printf("\n");
        break;
      case DB_LINES:
      case DB_VALUES: {
        int n = 0;
        for (auto *i = static_cast<const DebugLineItem *>(b->first); i; i = i->next) ++n;
        std::printf(" %d\n", n);
        break;
      }
      case DB_SECTIONS:
        for (auto *i = static_cast<const DebugSectionItem *>(b->first); i; i = i->next)
          std::printf(" %s", i->name ? i->name : "-");
        std::printf("\n");
        break;
      default:
        std::printf("\n");
        break;
    }
  }
}

bool g_write = false;

// The record actions; they run the output format's module end when the debug
// part of the debug input ends in pass 2 and an output is open.
void action(ObjectRecord &r) { loc_record_action(r); }

}  // namespace

int main(int argc, char **argv) {
  LocSettings &s = loc_settings();
  s.message_stream = stdout;
  s.proposal_stream = stdout;
  s.program_name = loc_strdup("locdebug");
  loc_lib_setup();
  for (int i = 1; i < argc; ++i) g_write |= argv[i][0] == '-' && argv[i][1] == 'o';
  loc_scan_arguments(argc, argv);
  loc_load_description();
  if (g_write) s.output = host_fopen(s.output_name, "wb");
  // The IEEE 695 writer's begin puts the record writer in strict mode.
  i3e_ieee_mode = s.format == 1;
  for (int pass = 1; pass <= 2; ++pass) {
    s.pass = pass;
    loc_section_pass_begins();
    for (LocInput *input = s.inputs; input; input = input->next) {
      s.current = input;
      s.input = loc_open_file(input->name, "rb");
      loc_reader_begin(s.input, 1, nullptr);
      loc_parse_object(action);
      if (pass == 1) {
        loc_debug_part_ends();
        loc_type_translate_symbols();
        loc_debug_module_end();
      }
      loc_close_file(s.input);
      s.input = nullptr;
      loc_release_variables();
      loc_module_reset();
    }
    s.current = nullptr;
  }
  print(static_cast<const DebugBlock *>(i3e_dbg_root()->first), 0);
  loc_exit();
}
