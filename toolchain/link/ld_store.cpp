// The module store.
#include "ld_store.h"

#include <cstdlib>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "ld_msg.h"
#include "ld_token.h"
#include "ld_var.h"

namespace {

MUFOM_STORE *g_store = nullptr;
// Pages made per letter: emptying the store walks only the letters that have some.
uint32_t g_pages_made[32];

// Finds a slot through two levels, the letter's page and the place within it. With make false
// nothing is allocated and a missing page gives null; with make true the store and page are
// created zero-filled. An index beyond the limit is an illegal object even for a lookup.
MUFOM **slot_of(int letter, uint32_t index, bool make) {
  if (index >= I3E_STORE_LIMIT) ld_illegal_object();
  if (!g_store) {
    if (!make) return nullptr;
    g_store = static_cast<MUFOM_STORE *>(std::calloc(1, sizeof(MUFOM_STORE)));
    if (!g_store) ld_message(LD_F408_OUT_OF_MEMORY);
  }
  MUFOM **&page = g_store->page[letter & 31][index / I3E_STORE_SLOTS];
  if (!page) {
    if (!make) return nullptr;
    page = static_cast<MUFOM **>(std::calloc(I3E_STORE_SLOTS, sizeof(MUFOM *)));
    if (!page) ld_message(LD_F408_OUT_OF_MEMORY);
    ++g_pages_made[letter & 31];
  }
  return &page[index % I3E_STORE_SLOTS];
}

}  // namespace

int ld_mod_var_file(int letter, uint32_t index, MUFOM *record) {
  MUFOM **slot = slot_of(letter, index, true);
  if (*slot) return 1;
  if (!record) record = i3e_mufom_new();
  *slot = record;
  LinkVar *var = ld_var(record);
  // The record remembers its module slot; for 'S' (0x53) the low five bits are 19, which gives
  // 0xD3.
  var->module_kind = static_cast<uint16_t>(0xC0 + (letter & 31));
  var->module_index = index;
  return 0;
}

// When the slot is already taken, the record in it is returned and the given one is ignored, so
// callers must go on with the result.
MUFOM *ld_mod_var(int letter, uint32_t index, MUFOM *record) {
  ld_mod_var_file(letter, index, record);
  return *slot_of(letter, index, true);
}

MUFOM *ld_mod_var_find(int letter, uint32_t index) {
  MUFOM **slot = slot_of(letter, index, false);
  return slot ? *slot : nullptr;
}

void ld_mod_vars_walk(int letter, void (*fn)(MUFOM *record, uint32_t index)) {
  if (!g_store || g_pages_made[letter & 31] == 0) return;
  for (uint32_t page = 0; page < I3E_STORE_PAGES; ++page) {
    MUFOM **slots = g_store->page[letter & 31][page];
    if (!slots) continue;
    for (uint32_t i = 0; i < I3E_STORE_SLOTS; ++i)
      if (slots[i]) fn(slots[i], page * I3E_STORE_SLOTS + i);
  }
}

// The pages stay allocated for the next module; ld_store_reset frees them.
void ld_mod_vars_release() {
  if (!g_store) return;
  for (int letter = 0; letter < 32; ++letter) {
    if (g_pages_made[letter] == 0) continue;
    for (uint32_t page = 0; page < I3E_STORE_PAGES; ++page) {
      MUFOM **slots = g_store->page[letter][page];
      if (!slots) continue;
      for (uint32_t i = 0; i < I3E_STORE_SLOTS; ++i) {
        MUFOM *record = slots[i];
        if (!record) continue;
        // Cleared before the release, so the store never points to a freed record.
        slots[i] = nullptr;
        LinkVar *var = ld_var(record);
        var->module_kind = 0;
        var->module_index = 0;
        if (record->kind != 0) continue;  // filed link-wide: stays
        // A record that expressions still point to keeps its value for them.
        if (record->refs <= 1) {
          i3e_expr_free(var->value);
          var->value = nullptr;
        }
        i3e_mufom_release(record);
      }
    }
  }
}

// Overwrites the value without freeing an old one, hence for new records only.
void ld_var_init_zero(MUFOM *record) {
  EXPR_N *zero = i3e_node_alloc();
  i3e_num_set(zero, 0);
  ld_var(record)->value = zero;
}

// Frees pages, not the records in them, so ld_mod_vars_release has to come first.
void ld_store_reset() {
  if (!g_store) return;
  // The store itself stays: emptied, it is what a fresh one would be.
  for (int letter = 0; letter < 32; ++letter)
    for (MUFOM **&page : g_store->page[letter]) {
      // The count drops with each page freed; at 0 the letter's remaining pages are all null.
      if (g_pages_made[letter] == 0) break;
      if (!page) continue;
      std::free(page);
      page = nullptr;
      --g_pages_made[letter];
    }
}
