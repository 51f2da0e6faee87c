// The hide table.
#include "eel_hide.h"

#include <cstring>

#include "eel_message.h"
#include "eel_model.h"
#include "mmi.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// Holds the hide directives in source order and tests sections against them. A caller builds
// criteria with the two criterion functions, collects them in a vector and passes that to
// eel_hide_add, which creates the table on first use and takes the vector over. eel_hide_match
// then tries one directive's criteria as alternatives. eel_free_hides releases the whole structure
// and clears the pointer, so a later directive starts a new table.
PtrVec *hide_table = nullptr;

// The memory is zeroed, so fields a criterion's kind does not use stay zero; the release code
// relies on this to recognise a missing name.
template <typename T>
T *allocate() {
  auto *p = static_cast<T *>(mmi_calloc(sizeof(T)));
  if (!p) eel_fatal(EEL_RESULT_NO_MEMORY);
  return p;
}

// Lengths are compared first, so memcmp stays within both buffers: "ab" and "abc" differ without a
// byte being read.
bool same_name(const StrBuf *a, const StrBuf *b) {
  int n = strbuf_length(a);
  return n == strbuf_length(b) && std::memcmp(a->start, b->start, static_cast<size_t>(n)) == 0;
}

}  // namespace

EelHideCriterion *eel_hide_criterion_name(uint32_t kind, const char *name) {
  auto *c = allocate<EelHideCriterion>();
  c->kind = kind;
  c->name = strbuf_from_cstr(name);
  if (!c->name) eel_fatal(EEL_RESULT_NO_MEMORY);
  return c;
}

EelHideCriterion *eel_hide_criterion_attributes(uint32_t required, uint32_t allowed) {
  auto *c = allocate<EelHideCriterion>();
  c->kind = EEL_HIDE_SELECTION;
  c->required = required;
  c->allowed = allowed;
  return c;
}

void eel_hide_add(PtrVec *criteria, uint32_t level, const char *scope) {
  if (!hide_table && !(hide_table = ptrvec_new(0))) eel_fatal(EEL_RESULT_NO_MEMORY);
  auto *h = allocate<EelHide>();
  h->criteria = criteria;
  h->level = level;
  h->scope = strbuf_from_cstr(scope ? scope : "");
  if (ptrvec_append(hide_table, h) != 0) eel_fatal(EEL_RESULT_NO_MEMORY);
}

uint32_t eel_hide_count() { return hide_table ? hide_table->count : 0; }

EelHide *eel_hide_at(uint32_t index) {
  // The bounds test also covers a missing table, whose count is 0.
  return index < eel_hide_count() ? static_cast<EelHide *>(ptrvec_get(hide_table, index)) : nullptr;
}

// One matching criterion is enough, and the earliest wins. Without a match index keeps its old
// value, so callers must look at the result first.
int eel_hide_match(const EelHide *hide, uint32_t *index, const StrBuf *section_name,
                   uint32_t attributes, const StrBuf *amode_name) {
  if (!hide) return 0;
  for (int i = 0; i < ptrvec_count(hide->criteria); ++i) {
    auto *c = static_cast<const EelHideCriterion *>(ptrvec_get(hide->criteria, i));
    bool match = false;
    switch (c->kind) {
      case EEL_HIDE_SECTION:
        match = section_name && same_name(section_name, c->name);
        break;
      case EEL_HIDE_SELECTION:
        // With required 0x1 and allowed 0x3, attributes 0x1 and 0x3 match; 0x2 lacks a required
        // bit and 0x5 has 0x4 outside the allowed set. A required bit that is not also allowed
        // makes the criterion match nothing.
        match = (attributes & c->required) == c->required && (attributes & ~c->allowed) == 0;
        break;
      case EEL_HIDE_AMODE:
        match = amode_name && same_name(amode_name, c->name);
        break;
    }
    if (match) {
      if (index) *index = static_cast<uint32_t>(i);
      return 1;
    }
  }
  return 0;
}

void eel_free_hides() {
  for (uint32_t i = 0; i < eel_hide_count(); ++i) {
    auto *h = static_cast<EelHide *>(ptrvec_get(hide_table, static_cast<int>(i)));
    // Criteria go before their vector, and the vector before the directive that points to it.
    for (int j = 0; j < ptrvec_count(h->criteria); ++j) {
      auto *c = static_cast<EelHideCriterion *>(ptrvec_get(h->criteria, j));
      if (c->name) strbuf_free(c->name);
      mmi_free(c, sizeof(EelHideCriterion));
    }
    ptrvec_free(h->criteria);
    strbuf_free(h->scope);
    mmi_free(h, sizeof(EelHide));
  }
  ptrvec_free(hide_table);
  hide_table = nullptr;
}
