// The locator's object record actions.
#include "loc_actions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "ld_names.h"
#include "ld_nametab.h"
#include "ld_parse.h"
#include "loc_copy.h"
#include "loc_data.h"
#include "loc_dbgread.h"
#include "loc_debug.h"
#include "loc_describe.h"
#include "loc_files.h"
#include "loc_image.h"
#include "loc_map.h"
#include "loc_match.h"
#include "loc_msg.h"
#include "loc_reader.h"
#include "loc_records.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_var.h"

namespace {

constexpr int kCopyright = 37;  // the CO record that carries the object version

bool starts_with(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// MB: the processor must extend the run's processor name; the module's name
// should be the file's.
void module_begin(ObjectRecord &r) {
  LocSettings &s = loc_settings();
  ReaderState &state = loc_reader_state();
  if (s.pass != 1) return;
  if (!starts_with(r.name, state.processor))
    loc_message(LOC_F415_ONLY_FILES_CAN, state.processor.c_str(), loc_object_ext());
  state.processor = r.name;
  const char *module = ld_basename(r.name2.c_str());
  if (s.current && std::strcmp(module, ld_basename(s.current->name)) != 0)
    loc_message(LOC_W108_OBJECT_NAME_DIFFERS, module);
}

void address_descriptor(ObjectRecord &r) {
  ReaderState &state = loc_reader_state();
  if (loc_settings().pass != 1) return;
  // Values from the file are kept within what a target can have, as the
  // linker keeps them: an address of millions of MAUs would otherwise widen
  // every address column of the map to megabytes.
  int bits = static_cast<int>(r.numbers[0] > 64 ? 64 : r.numbers[0]);
  int maus = static_cast<int>(r.numbers[1] > 64 ? 64 : r.numbers[1]);
  if (state.bits_per_mau == 0) {
    state.bits_per_mau = bits;
    state.maus_per_address = maus;
    state.byte_order = r.letter ? r.letter : 'M';
  } else if ((bits != state.bits_per_mau || maus != state.maus_per_address) &&
             state.characteristics_mismatches == 0) {
    ++state.characteristics_mismatches;
    loc_message(LOC_E241_OBJECT_DIFFERENT_PROCESSOR);
  }
}

void comment(ObjectRecord &r) {
  if (loc_settings().pass != 1 || r.index != kCopyright) return;
  int major = 0, minor = 0;
  char letters[1024];
  if (std::sscanf(r.name.c_str(),
                  "%1023[abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ=: ]%d.%d", letters,
                  &major, &minor) == 3)
    loc_reader_state().object_version = major * 100 + minor;
}

// The value of an expression, evaluated as far as it goes against the table.
void evaluate(EXPR_N *value) { i3e_evaluate(value, loc_value_of, loc_var_table()); }

// AS of L, P, R or S in the section part.
void section_assignment(ObjectRecord &r) {
  MUFOM *record = loc_var_get(r.letter, static_cast<uint32_t>(r.index), nullptr);
  LocVar *v = loc_var(record);
  if (v->value) {
    loc_message(LOC_E221_ILLEGAL_OBJECT_MULTI, r.letter, static_cast<unsigned long>(r.index));
    i3e_expr_free(v->value);
  }
  v->value = r.value;
  r.value = nullptr;
  if (r.letter == 'L' && !i3e_kind_is_number(v->value->kind)) {
    char text[48];
    std::snprintf(text, sizeof text, "with index: %lx", static_cast<unsigned long>(r.index));
    loc_message(LOC_E265_UNKNOWN_SECTION_ADDRESS, text);
    i3e_expr_free(v->value);
    v->value = i3e_node_alloc();
    i3e_num_set_len(v->value, 0, 1);
  }
}

// ST: the section is declared with its letters; its MAU is the objects' until
// a MAU record says otherwise.
void section_type(ObjectRecord &r) {
  loc_section_declare(r.has_name ? r.name.c_str() : nullptr, static_cast<int>(r.index),
                      r.attributes);
  if (loc_settings().pass != 1) return;
  LocSection *section = loc_module_section(static_cast<uint32_t>(r.index));
  if (section && section->mau == 0)
    section->mau = static_cast<int16_t>(loc_reader_state().bits_per_mau);
}

LocSection *section_of_record(ObjectRecord &r) {
  LocSection *section = loc_module_section(static_cast<uint32_t>(r.index));
  if (!section) loc_message(LOC_F405_ILLEGAL_SECTION_INDEX);
  return section;
}

void section_mau(ObjectRecord &r) {
  if (loc_settings().pass != 1) return;
  LocSection *section = section_of_record(r);
  if (!section || r.numbers.empty()) return;
  section->mau = static_cast<int16_t>(r.numbers[0]);
  if (section->copy) section->copy->mau = section->mau;
}

// SA: alignment (MAUs per address when absent), page size, odd mark.
void section_alignment(ObjectRecord &r) {
  if (loc_settings().pass != 1) return;
  LocSection *section = section_of_record(r);
  if (!section) return;
  uint64_t alignment = r.numbers.empty() || r.number_empty
                           ? static_cast<uint64_t>(loc_reader_state().maus_per_address)
                           : r.numbers[0];
  if (r.numbers.size() >= 3 && r.numbers[2] != 0) section->odd = 1;
  int log = loc_log2(alignment);
  if (log > section->alignment) {
    section->alignment = static_cast<int16_t>(log);
    if (section->copy) section->copy->alignment = section->alignment;
  }
}

// A new module-local record with a copy of the name (not in the name hash).
MUFOM *named_record(const std::string &name) {
  MUFOM *record = i3e_mufom_new();
  record->name = loc_strdup(name.c_str());
  return record;
}

bool single_object_single_process() {
  LocSettings &s = loc_settings();
  return s.object_count == 1 && s.current && s.current->load_module &&
         loc_desc_load_module_processes(s.current->load_module) == 1;
}

void public_definition(ObjectRecord &r) {
  LocSettings &s = loc_settings();
  uint32_t index = static_cast<uint32_t>(r.index);
  const char *start = s.current && s.current->load_module
                          ? loc_desc_load_module_start(s.current->load_module)
                          : s.start_label;
  bool is_start = start && r.name == start;
  bool output_public = is_start ? (s.current == s.start_input || s.object_count == 1)
                                : (s.external_part && single_object_single_process());
  MUFOM *record = output_public ? i3e_i_by_name(r.name.c_str(), nullptr) : named_record(r.name);
  MUFOM *filed = loc_var_get('I', index, record);
  if (filed != record && !output_public) i3e_mufom_release(record);
  loc_var(filed)->definer = s.current;
  if (!output_public) loc_debug_symbol(filed);
  if (s.pass == 2 && is_start && s.current && s.current->start_label) {
    EXPR_N *reference = i3e_node_alloc();
    reference->kind = static_cast<uint16_t>(0xC0 | ('I' & 0x1F));
    reference->var.width = 0;
    reference->var.index = index;
    reference->var.rec = filed;
    ++filed->refs;
    loc_set_value(reference, s.current->start_label);
  }
}

void external_definition(ObjectRecord &r) {
  loc_debug_symbol(loc_var_get('X', static_cast<uint32_t>(r.index), named_record(r.name)));
}

// AT in the external part: attribute value and flags (in the other order for
// objects of version 1.0).
void attribute(ObjectRecord &r) {
  ReaderState &state = loc_reader_state();
  if (state.part != PART_EXTERNALS) return;
  MUFOM *record = loc_var_find(r.letter, static_cast<uint32_t>(r.index));
  if (!record) {
    loc_message(LOC_E203_ILLEGAL_OBJECT_ASSIGNMENT, r.letter, static_cast<unsigned long>(r.index));
    return;
  }
  uint64_t first = 0, second = 0;
  EXPR_N *fields = r.fields;
  auto field = [&fields]() -> uint64_t {
    if (!fields) return 0;
    EXPR_N *item = fields->kind == EXPR_NOP ? fields->op.first : fields;
    fields = fields->kind == EXPR_NOP ? fields->op.second : nullptr;
    return item && i3e_kind_is_number(item->kind) && item->kind != EXPR_EMPTY ? i3e_num_get(item)
                                                                              : 0;
  };
  first = field();
  second = field();
  if (state.object_version == 100) {
    record->flags = static_cast<uint16_t>(first);
    record->attr_value = static_cast<uint32_t>(second);
  } else {
    record->attr_value = static_cast<uint32_t>(first);
    record->flags = static_cast<uint16_t>(second);
  }
  LocSettings &s = loc_settings();
  if (s.current && (s.current->flags & LOC_INPUT_DEBUG) && r.attribute &&
      i3e_kind_is_number(r.attribute->kind) && r.attribute->kind != EXPR_EMPTY)
    record->type = static_cast<int16_t>(i3e_num_get(r.attribute));
}

// AS of an I variable among an NI definition's attributes.
void public_value(ObjectRecord &r) {
  if (loc_reader_state().part != PART_EXTERNALS || r.letter != 'I') return;
  MUFOM *record = loc_var_find('I', static_cast<uint32_t>(r.index));
  if (!record) {
    loc_message(LOC_E203_ILLEGAL_OBJECT_ASSIGNMENT, 'I', static_cast<unsigned long>(r.index));
    return;
  }
  loc_set_value(r.value, record);
  r.value = nullptr;
  evaluate(loc_var(record)->value);
}

// WX: a common block takes its place at the end of its section.
void weak_external(ObjectRecord &r) {
  ReaderState &state = loc_reader_state();
  MUFOM *external = loc_var_find('X', static_cast<uint32_t>(r.index));
  if (!external) {
    loc_message(LOC_E203_ILLEGAL_OBJECT_ASSIGNMENT, 'X', static_cast<unsigned long>(r.index));
    return;
  }
  uint32_t section = external->attr_value;
  MUFOM *size_var = loc_var_find('S', section);
  if (!size_var || !loc_var(size_var)->value ||
      !i3e_kind_is_number(loc_var(size_var)->value->kind)) {
    loc_message(LOC_E203_ILLEGAL_OBJECT_ASSIGNMENT, 'S', static_cast<unsigned long>(section));
    return;
  }
  uint64_t size = r.numbers.empty() ? 0 : r.numbers[0];
  uint64_t limit = std::min<uint64_t>(size, static_cast<uint64_t>(state.maus_per_address));
  uint64_t align = 1;
  if (size != 0)
    while (align < limit) align <<= 1;
  uint64_t length = i3e_num_get(loc_var(size_var)->value);
  length = (length + align - 1) / align * align;
  // The external's value: L + S of its section, with S rounded up.
  EXPR_N *offset = i3e_node_alloc();
  i3e_num_set_len(offset, length, 8);
  EXPR_N *base = i3e_node_alloc();
  base->kind = static_cast<uint16_t>(0xC0 | ('L' & 0x1F));
  base->var.width = 0;
  base->var.index = section;
  base->var.rec = loc_var_get('L', section, nullptr);
  ++base->var.rec->refs;
  i3e_push_expr(base);
  i3e_push_expr(offset);
  i3e_apply_operator(EXPR_ADD);
  loc_set_value(i3e_pop(), external);
  i3e_num_set_len(loc_var(size_var)->value, length + size, 8);
  external->flags |= I3E_MF_WEAK;
}

void name_record(ObjectRecord &r) {
  LocSettings &s = loc_settings();
  ReaderState &state = loc_reader_state();
  bool types = (s.pass == 1 && state.type_block == 2) || (s.pass == 2 && state.type_block != 0);
  if (types && r.has_name)
    loc_var_get('N', static_cast<uint32_t>(r.index), ld_name_get(r.name.c_str()));
}

// Each input's block of the debug tree: opened at the start of its debug part
// in pass 1 and left aside after it, so that the blocks of several inputs
// stand side by side; pass 2 opens it again and closes it at the end of the
// input's debug part.
std::map<const LocInput *, DebugBlock *> g_input_blocks;

void debug_part_begins() {
  LocSettings &s = loc_settings();
  if (!s.current) return;
  if (i3e_dbg_level() + 1 >= DBG_MAX_NESTING) loc_illegal_object();
  if (s.pass == 1) {
    i3e_dbg_begin(s.current->name, DB_GLOB, nullptr);
    g_input_blocks[s.current] = i3e_dbg_current();
  } else if (DebugBlock *block = g_input_blocks[s.current]) {
    i3e_dbg_reopen(block);
    loc_debug_part_begins();
  }
}

}  // namespace

void loc_debug_part_ends() {
  LocSettings &s = loc_settings();
  auto it = g_input_blocks.find(s.current);
  if (it == g_input_blocks.end() || i3e_dbg_current() != it->second) return;
  if (s.pass == 1)
    i3e_dbg_suspend();
  else
    i3e_dbg_end(nullptr);
}

ReaderState &loc_reader_state() {
  static ReaderState state;
  return state;
}

void loc_record_action(ObjectRecord &r) {
  ReaderState &state = loc_reader_state();
  switch (r.kind) {
    case REC_PART:
      if (r.part == PART_DATA && state.part == PART_DEBUG) {
        loc_debug_part_finishing();
        loc_data_debug_part_ends();
        loc_debug_part_ends();
      }
      if (r.part == PART_DATA && state.part != PART_DATA && loc_settings().pass == 2) {
        // The module's sections go to the map with their located addresses,
        // before its data moves the location counters on; its copy table
        // goes to the output ahead of its data, which starts from the sections'
        // located addresses.
        loc_module_reset_rp();
        loc_write_map_sections();
        state.copy_offset = 0;
        loc_copy_table_emit(loc_image_add);
      }
      state.part = r.part;
      if (r.part == PART_DEBUG) {
        // The end of the module's external part: its sections meet the description.
        if (loc_settings().pass == 1)
          loc_module_end_pass1();
        else
          loc_module_end_pass2();
        debug_part_begins();
      }
      if (r.part == PART_TRAILER && loc_settings().pass == 2) loc_debug_module_end();
      break;
    case REC_MB:
      module_begin(r);
      break;
    case REC_AD:
      address_descriptor(r);
      break;
    case REC_CO:
      comment(r);
      break;
    case REC_AS:
      if (std::strchr("LPRS", r.letter) && state.part == PART_SECTIONS) {
        section_assignment(r);
      } else if (std::strchr("LPRS", r.letter) && state.part == PART_DATA) {
        if (loc_settings().pass == 2) loc_data_assignment(r);
      } else if (state.part == PART_DEBUG) {
        loc_debug_action(r);
      } else {
        public_value(r);
      }
      break;
    case REC_ST:
      section_type(r);
      break;
    case REC_MAU:
      section_mau(r);
      break;
    case REC_SA:
      section_alignment(r);
      break;
    case REC_NN:
      name_record(r);
      loc_debug_action(r);
      break;
    case REC_NI:
      public_definition(r);
      break;
    case REC_NX:
      external_definition(r);
      break;
    case REC_AT:
      attribute(r);
      loc_debug_action(r);
      break;
    case REC_WX:
      weak_external(r);
      break;
    case REC_SB:
      if (loc_settings().pass == 2) loc_data_section_begin(r);
      break;
    case REC_LD:
      if (loc_settings().pass == 2) loc_data_load(r);
      break;
    case REC_LR:
      if (loc_settings().pass == 2) loc_data_load_relocated(r);
      break;
    case REC_BLOCK_BEGIN:
    case REC_BLOCK_END:
    case REC_TY:
      loc_debug_action(r);
      break;
    default:
      break;
  }
}

void loc_actions_reset() {
  g_input_blocks.clear();
  loc_reader_state() = ReaderState{};
}
