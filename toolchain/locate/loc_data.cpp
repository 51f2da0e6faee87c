// The pass-2 actions of the data part.
#include "loc_data.h"
#include "i3e_cnv.h"
#include "i3e_exut.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "eel_memory.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "ld_parse.h"
#include "loc_actions.h"
#include "loc_format.h"
#include "loc_image.h"
#include "loc_msg.h"
#include "loc_reader.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_var.h"

namespace {

// A number node of a value.
EXPR_N number(uint64_t value) {
  EXPR_N n{};
  i3e_num_set(&n, value);
  return n;
}

bool is_number(const EXPR_N *node) { return node && i3e_kind_is_value(node->kind); }

// The value of a variable record as a number, or the fallback.
EXPR_N value_or(MUFOM *record, const EXPR_N &fallback) {
  EXPR_N *value = record ? loc_var(record)->value : nullptr;
  return is_number(value) ? *value : fallback;
}

void set_number(MUFOM *record, const EXPR_N &value) {
  EXPR_N *node = i3e_node_alloc();
  *node = value;
  loc_set_value(node, record);
}

// The output's P variable of an output section index (made when absent).
MUFOM *output_p(uint32_t index) {
  int created = 0;
  return i3e_var_get('P', index, nullptr, &created);
}

uint32_t output_index(uint32_t section) {
  uint16_t mapped = loc_section_map_get(section);
  return mapped ? mapped : section;
}

// The MAU width by which the location advances: the space of the section's
// placement rule (at least 8 bits), else the section's, else the object's.
int location_mau(const LocSection *section) {
  if (section && section->rule) {
    EelSpace *space = eel_rule_space(section->rule);
    if (space && eel_space_mau(space) > 0) return std::max<int>(eel_space_mau(space), 8);
  }
  if (section && section->mau > 0) return std::max<int>(section->mau, 8);
  int w = loc_reader_state().bits_per_mau;
  return w > 0 ? w : 8;
}

// The width of a relocated value: the section's MAU (at least 8), else the object's.
int value_mau(const LocSection *section) {
  if (section && section->mau > 0) return std::max<int>(section->mau, 8);
  int w = loc_reader_state().bits_per_mau;
  return w > 0 ? w : 8;
}

LocSection *current_section() {
  return loc_module_section(static_cast<uint32_t>(loc_reader_state().current_section));
}

// After n data bytes: the output's and the module's P of the section advance.
void advance(size_t n) {
  ReaderState &state = loc_reader_state();
  uint32_t index = static_cast<uint32_t>(state.current_section);
  LocSection *section = current_section();
  uint64_t m = static_cast<uint64_t>(location_mau(section));
  EXPR_N step = number((m + 8 * n - 1) / m);
  EXPR_N zero = number(0), sum{};
  MUFOM *out = output_p(output_index(index));
  if (out) {
    EXPR_N old = value_or(out, zero);
    i3e_num_add(&sum, &old, &step);
    set_number(out, sum);
  }
  MUFOM *module = loc_var_get('P', index, nullptr);
  if (module) {
    EXPR_N old = value_or(module, value_or(loc_var_find('L', index), zero));
    i3e_num_add(&sum, &old, &step);
    set_number(module, sum);
  }
}

void write_bytes(const uint8_t *bytes, size_t length, int raw) {
  ReaderState &state = loc_reader_state();
  if (state.write && length) {
    uint32_t index = static_cast<uint32_t>(state.current_section);
    // The image takes at most 16 bits of length at a time.
    for (size_t done = 0; done < length;) {
      size_t part = std::min<size_t>(length - done, 0x8000);
      loc_image_add(static_cast<uint32_t>(part), bytes + done, index, output_index(index), raw);
      done += part;
      advance(part);
    }
    return;
  }
  advance(length);
}

// Evaluates an expression against the module's variables; F406 at the read
// position unless it reduces to a number.
EXPR_N evaluated_number(EXPR_N *tree) {
  EXPR_N *copy = i3e_expr_copy(tree);
  i3e_evaluate(copy, loc_value_of, loc_var_table());
  if (!is_number(copy)) {
    i3e_expr_free(copy);
    loc_message(LOC_F406_ILLEGAL_OBJECT_UNKNOWN, static_cast<unsigned long>(loc_read_position()));
  }
  EXPR_N value = *copy;
  i3e_expr_free(copy);
  return value;
}

// The section's located address for a process: its own once placed; for an
// absolute section not placed yet, the address the object gives it.
bool section_address(LocSection *section, uint32_t process, uint32_t index, EXPR_N *out) {
  if (process < section->processes && is_number(&section->addresses[process])) {
    *out = section->addresses[process];
    return true;
  }
  MUFOM *l = loc_var_find('L', index);
  if (l && is_number(loc_var(l)->value)) {
    *out = *loc_var(l)->value;
    return true;
  }
  return false;
}

}  // namespace

void loc_data_section_begin(ObjectRecord &r) {
  LocSettings &s = loc_settings();
  ReaderState &state = loc_reader_state();
  uint32_t index = static_cast<uint32_t>(r.index);
  state.current_section = index;
  state.write = false;
  state.copy_offset = 0;
  LocSection *section = loc_module_section(index);
  if (!section) {
    if (!loc_module_section(index, true)) loc_message(LOC_F405_ILLEGAL_SECTION_INDEX);
    return;
  }
  uint32_t process = loc_process_count();
  if (process > 0 && (!(section->flags & LOC_SF_FROM_OBJECT) || section->copy)) return;
  const EelSectionRule *rule =
      section->copy && section->copy->rule ? section->copy->rule : section->rule;
  if (rule) {
    uint32_t space = eel_rule_space_index(rule);
    if (space >= 32 || !(s.space_selection & (1u << space))) return;
  }
  EXPR_N address{};
  if (!section_address(section, process, index, &address)) {
    std::string text = "Section ";
    text += section->name ? section->name : "<nameless>";
    text += " has no located address: its data is not written";
    loc_message(LOC_E242_TEXT, text.c_str());
    return;
  }
  state.write = true;
  // Counters that the end of the module's external part did not set start at
  // the section's located address.
  EXPR_N located{};
  if (section_address(section, 0, index, &located)) {
    MUFOM *l = loc_var_get('L', index, nullptr);
    if (l && !is_number(loc_var(l)->value)) set_number(l, located);
    for (int letter : {'R', 'P'}) {
      MUFOM *counter = loc_var_get(letter, index, nullptr);
      if (counter && !is_number(loc_var(counter)->value)) set_number(counter, value_or(l, located));
    }
  }
  if (section->copy) {
    EXPR_N own{}, copy{};
    if (section_address(section, 0, index, &own) && is_number(&section->copy->addresses[0])) {
      copy = section->copy->addresses[0];
      state.copy_offset = i3e_num_to_u32(&copy) - i3e_num_to_u32(&own);
    }
  }
  // The output's P: the located address plus how far the module's P has gone.
  EXPR_N zero = number(0);
  EXPR_N l = value_or(loc_var_find('L', index), zero);
  EXPR_N p = value_or(loc_var_find('P', index), l);
  EXPR_N moved{}, at{};
  i3e_num_sub(&moved, &p, &l);
  i3e_num_add(&at, &address, &moved);
  set_number(output_p(output_index(index)), at);
}

void loc_data_load(ObjectRecord &r) {
  write_bytes(reinterpret_cast<const uint8_t *>(r.bytes.data()), r.bytes.size(), 1);
}

void loc_data_load_relocated(ObjectRecord &r) {
  const ReaderState &state = loc_reader_state();
  for (LrItem &item : r.lr_items) {
    if (item.kind == LrItem::RAW) {
      write_bytes(reinterpret_cast<const uint8_t *>(item.bytes.data()), item.bytes.size(), 1);
      continue;
    }
    EXPR_N value{};
    if (item.kind == LrItem::VARIABLE) {
      EXPR_N *reference = i3e_variable_node(item.letter, static_cast<uint32_t>(item.number));
      value = evaluated_number(reference);
      i3e_expr_free(reference);
    } else {
      value = evaluated_number(item.value);
    }
    uint64_t size = static_cast<uint64_t>(state.maus_per_address);
    if (item.width) {
      EXPR_N width = evaluated_number(item.width);
      size = i3e_num_get(&width);
    }
    uint64_t m = static_cast<uint64_t>(value_mau(current_section()));
    uint64_t bytes = (size * m + 7) / 8;
    // A width no value of the format needs is an illegal object.
    if (bytes == 0 || bytes > 0x8000)
      loc_message(LOC_F406_ILLEGAL_OBJECT_UNKNOWN, static_cast<unsigned long>(loc_read_position()));
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    i3e_num_to_bytes(&value, buffer.data(), static_cast<int>(bytes));
    write_bytes(buffer.data(), buffer.size(), 0);
  }
}

void loc_data_assignment(ObjectRecord &r) {
  ReaderState &state = loc_reader_state();
  if (r.letter != 'P' && r.letter != 'R') return;
  uint32_t index = static_cast<uint32_t>(r.index);
  EXPR_N value = evaluated_number(r.value);
  MUFOM *record = loc_var_get(r.letter, index, nullptr);
  if (!record) return;
  if (r.letter == 'P' && index == state.current_section) {
    EXPR_N zero = number(0);
    EXPR_N old = value_or(record, value_or(loc_var_find('L', index), zero));
    EXPR_N moved{}, sum{};
    i3e_num_sub(&moved, &value, &old);
    MUFOM *out = output_p(output_index(index));
    EXPR_N at = value_or(out, zero);
    i3e_num_add(&sum, &at, &moved);
    set_number(out, sum);
  }
  set_number(record, value);
}

void loc_data_debug_part_ends() {
  LocSettings &s = loc_settings();
  if (s.pass != 2 || !s.output || !s.current || !(s.current->flags & LOC_INPUT_DEBUG)) return;
  const OutputFormat *format = loc_output_format(s.format);
  if (format && format->module_end) format->module_end();
}
