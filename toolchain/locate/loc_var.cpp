// The locator's variable table: per letter 512 pages of 1024 record slots,
// filled while one module is read and emptied after it.
#include "loc_var.h"

#include <cstdlib>
#include <cstring>

#include "loc_msg.h"
#include "i3e_exut.h"

namespace {

constexpr uint32_t kPages = 512, kSlots = 1024;

MUFOM **g_pages[32][kPages];

MUFOM **slot(int letter, uint32_t index, bool make) {
  if (index >= kLocVarLimit) return nullptr;
  MUFOM **&page = g_pages[letter & 0x1F][index / kSlots];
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
  for (auto &letter : g_pages) {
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
