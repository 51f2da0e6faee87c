// The locator's variable table: per letter 512 pages of 1024 record slots,
// filled while one module is read and emptied after it; and the final values
// of the output's publics once placement is done.
#include "loc_var.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "loc_actions.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "loc_section.h"
#include "loc_state.h"

namespace {

constexpr uint32_t kPages = 512, kSlots = 1024;

// Laid out as the library's store, so that the evaluator finds a module's
// variables in it.
MUFOM_STORE g_table;
static_assert(kPages == I3E_STORE_PAGES && kSlots == I3E_STORE_SLOTS);

MUFOM **slot(int letter, uint32_t index, bool make) {
  if (index >= kLocVarLimit) return nullptr;
  MUFOM **&page = g_table.page[letter & 0x1F][index / kSlots];
  if (!page) {
    if (!make) return nullptr;
    page = static_cast<MUFOM **>(std::calloc(kSlots, sizeof(MUFOM *)));
    if (!page) loc_message(LOC_F411_OUT_OF_MEMORY);
  }
  return &page[index % kSlots];
}

}  // namespace

MUFOM *loc_var_get(int letter, uint32_t index, MUFOM *record) {
  MUFOM **place = slot(letter, index, true);
  if (!place) return nullptr;
  if (!*place) {
    bool local = record == nullptr || record->kind == 0;
    if (!record) record = i3e_mufom_new();
    LocVar *v = loc_var(record);
    v->table_letter = static_cast<uint16_t>(0xC0 | (letter & 0x1F));
    v->table_index = index;
    v->module_local = local;
    *place = record;
  }
  return *place;
}

MUFOM *loc_var_find(int letter, uint32_t index) {
  MUFOM **place = slot(letter, index, false);
  return place ? *place : nullptr;
}

void loc_release_variables() {
  for (auto &letter : g_table.page) {
    for (MUFOM **&page : letter) {
      if (!page) continue;
      for (uint32_t i = 0; i < kSlots; ++i) {
        MUFOM *record = page[i];
        if (!record) continue;
        page[i] = nullptr;
        LocVar *v = loc_var(record);
        v->table_letter = 0;
        v->table_index = 0;
        if (!v->module_local) continue;
        if (v->value) i3e_expr_free(v->value);
        v->value = nullptr;
        i3e_mufom_release(record);
      }
      std::free(page);
      page = nullptr;
    }
  }
}

void loc_set_value(EXPR_N *value, MUFOM *record) {
  LocVar *v = loc_var(record);
  if (v->value && v->value != value) i3e_expr_free(v->value);
  v->value = value;
}

EXPR_N *loc_value_of(MUFOM *record) { return record ? loc_var(record)->value : nullptr; }

void loc_var_walk(int letter, void (*fn)(MUFOM *record, uint32_t index)) {
  uint32_t index = 0;
  for (MUFOM *record = loc_var_next(letter, &index); record;
       ++index, record = loc_var_next(letter, &index))
    fn(record, index);
}

MUFOM *loc_var_next(int letter, uint32_t *index) {
  for (uint32_t i = *index; i < kLocVarLimit;) {
    MUFOM **page = g_table.page[letter & 0x1F][i / kSlots];
    if (!page) {
      i = (i / kSlots + 1) * kSlots;
      continue;
    }
    if (page[i % kSlots]) {
      *index = i;
      return page[i % kSlots];
    }
    ++i;
  }
  return nullptr;
}

namespace {

// The section index of the first L, P, R or S variable of the expression,
// depth first through operator nodes; -1 when there is none.
long first_section_variable(const EXPR_N *node) {
  if (!node) return -1;
  if (i3e_kind_is_variable(node->kind)) {
    int letter = (node->kind & 0x1F) + '@';
    return std::strchr("LPRS", letter) ? static_cast<long>(node->var.index) : -1;
  }
  if (!i3e_kind_is_operator(node->kind)) return -1;
  long found = first_section_variable(node->op.first);
  if (found >= 0 || i3e_kind_is_partner(node->kind)) return found;
  return first_section_variable(node->op.second);
}

// Replaces the L variables of the section index by 0 in the tree.
void zero_section_base(EXPR_N *node, uint32_t index) {
  if (!node) return;
  if (node->kind == (0xC0 | ('L' & 0x1F)) && node->var.index == index) {
    if (node->var.rec) i3e_mufom_release(node->var.rec);
    node->var.rec = nullptr;
    i3e_num_set(node, 0);
    return;
  }
  if (!i3e_kind_is_operator(node->kind)) return;
  zero_section_base(node->op.first, index);
  if (!i3e_kind_is_partner(node->kind)) zero_section_base(node->op.second, index);
}

uint64_t shifted(uint64_t value, int s) { return s >= 0 ? value << s : value >> -s; }

uint64_t store_number(int letter, uint32_t index) {
  MUFOM *record = i3e_var_find(letter, index);
  EXPR_N *value = record ? loc_var(record)->value : nullptr;
  return value && i3e_kind_is_value(value->kind) ? i3e_num_get(value) : 0;
}

// The section of the input's load module with that index, not a ROM copy.
LocSection *input_section(const LocInput *input, uint32_t index) {
  LocLoadModule *module = input ? loc_load_module_record(input->load_module) : nullptr;
  for (LocSection *x = module ? module->sections : nullptr; x; x = x->next)
    if (x->index == static_cast<int16_t>(index) && !(x->flags & LOC_SF_ROM_COPY)) return x;
  return nullptr;
}

const LocInput *input_named(const std::string &name) {
  for (const LocInput *input = loc_settings().inputs; input; input = input->next)
    if (input->name && name == input->name) return input;
  return nullptr;
}

void final_value(MUFOM *record) {
  LocVar *v = loc_var(record);
  if (!v->value) {
    i3e_make_x(record);
    return;
  }
  long index = first_section_variable(v->value);
  if (index < 0) return;
  const char *colon = record->name ? std::strchr(record->name, ':') : nullptr;
  const LocInput *input =
      colon ? input_named(std::string(record->name, static_cast<size_t>(colon - record->name)))
            : v->definer;
  // A definer that names no input, or a section its load module lacks,
  // leaves the value as it is.
  LocSection *section = input_section(input, static_cast<uint32_t>(index));
  if (!section || !section->rule) return;
  EXPR_N *offset = i3e_expr_copy(v->value);
  zero_section_base(offset, static_cast<uint32_t>(index));
  i3e_evaluate(offset, loc_value_of, nullptr);
  if (!i3e_kind_is_value(offset->kind)) {
    i3e_expr_free(offset);
    return;
  }
  int space_mau = eel_rule_space_mau(section->rule);
  int symbol_mau = static_cast<int>(record->attr_value >> 4);
  if (symbol_mau == 0) symbol_mau = loc_reader_state().bits_per_mau;
  int s = space_mau < symbol_mau ? -1
                                 : loc_log2(static_cast<uint64_t>(space_mau) /
                                            static_cast<uint64_t>(symbol_mau > 0 ? symbol_mau : 1));
  if (s < -1) s = 0;
  const MauPosition &position = section->placements[0];
  uint64_t placed = s >= 0 ? (static_cast<uint64_t>(position.whole) << s) |
                                 (s > 0 ? position.fraction >> (32 - s) : 0)
                           : position.whole >> 1;
  EelMapping *memory = eel_cluster_mappings(eel_rule_cluster(section->rule));
  uint64_t base = memory && i3e_kind_is_value(eel_map_start(memory)->kind)
                      ? i3e_num_get(eel_map_start(memory))
                      : 0;
  uint64_t value = i3e_num_get(offset) + placed + shifted(base, s);
  i3e_expr_free(offset);
  if (!colon) {
    for (int k = 1; k < i3e_section_count(); ++k) {
      uint64_t low = shifted(store_number('L', static_cast<uint32_t>(k)), s);
      uint64_t high = shifted(
          store_number('L', static_cast<uint32_t>(k)) + store_number('S', static_cast<uint32_t>(k)),
          s);
      if (low <= value && value < high) {
        EXPR_N *number = i3e_node_alloc();
        i3e_num_set(number, value - low);
        i3e_push_expr(number);
        i3e_push_variable('L', static_cast<uint32_t>(k));
        if (s != 0) {
          i3e_push_i32(s);
          i3e_apply_operator(EXPR_SHL);
        }
        i3e_apply_operator(EXPR_ADD);
        loc_set_value(i3e_pop(), record);
        return;
      }
    }
  }
  EXPR_N *number = i3e_node_alloc();
  i3e_num_set(number, value);
  loc_set_value(number, record);
}

}  // namespace

void loc_final_symbol_values() {
  MUFOM_STORE *store = i3e_store();
  MUFOM **(&pages)[I3E_STORE_PAGES] = store->page['I' & 0x1F];
  for (uint32_t page = 0; page < I3E_STORE_PAGES; ++page) {
    for (uint32_t slot = 0; pages[page] && slot < I3E_STORE_SLOTS; ++slot)
      if (MUFOM *record = pages[page][slot]) final_value(record);
  }
}

const MUFOM_STORE *loc_var_table() { return &g_table; }

void loc_var_reset() {
  // A run that ended within a module (a fatal message in the middle of its
  // records) leaves the module's records in the table: the module-local ones
  // go back with their names as at the end of a module.
  loc_release_variables();
}
