// Sizing of directive items and alignment gaps (see asm_size.h).
#include "asm_size.h"

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "asm_target.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "list.h"
#include "strbuf.h"

// Works out how many address units a directive item or an alignment gap takes at a location, as a
// range whose two ends meet once the size is settled. size_directive_item picks the rule by item
// kind: data lists are walked and summed, a space count is evaluated, and an alignment goes on to
// size_align_gap. That one asks size_section_address for the address, which reads the
// walk_location shared with the section's walks. Counts are evaluated on copies, so the item's own
// expression stays as it was.
int size_data_unit_bytes(int ub) { return ub / 8 > 0 ? ub / 8 : 1; }

// A width given in bits is rounded up to whole units: 12 bits with ub 8 give 16. With neither
// width set, an element is two units. ub must not be zero.
int size_word_bits(const TargetDescription *t, int ub) {
  if (t->widths.word_bits) return (t->widths.word_bits + ub - 1) / ub * ub;
  return (t->widths.word_units ? t->widths.word_units : 2) * ub;
}

int size_string_length(const EXPR_N *e) { return strbuf_length(expr_string_text(e)); }

// On false, *v is left unwritten, so callers must test the result first.
bool size_count_value(const EXPR_N *e, int64_t *v) {
  if (!e) return false;
  EXPR_N *c = i3e_expr_copy(e);
  if (size_is_string(c))
    expr_string_to_number(c);
  else
    expr_evaluate(c);
  bool ok = size_number_value(c, v);
  i3e_expr_free(c);
  return ok;
}

int32_t size_section_address(int section) {
  SectionRecord *s = sect_by_index(static_cast<int16_t>(section));
  if (!s) return 0;
  int32_t address = s->walk_location;
  // An absolute section has its origin in L (from AT, or from the locate map in absolute-listing
  // mode).
  EXPR_N *origin = section > 0 ? sect_var_value(static_cast<int16_t>(section), 'L') : nullptr;
  // The flag is tested as well as the origin, so an absolute section without one ends in -1
  // instead of passing its bare walk location off as an address.
  if (origin || (section > 0 && (s->flags & SECT_ABSOLUTE))) {
    int64_t v;
    if (!size_count_value(origin, &v)) return -1;
    address += static_cast<int32_t>(v);
  }
  return address;
}

ValueRange size_align_gap(const TargetDescription *, int section, uint32_t a, int32_t lo,
                          int32_t hi, int exact) {
  if (a == 0) return range_make(0, 0);
  if (exact) hi = lo;
  // The location is still open, so the gap is given only as bounds.
  if (lo != hi) return range_make(0, static_cast<int32_t>(a));
  SectionRecord *s = sect_by_index(static_cast<int16_t>(section));
  int32_t address = lo;
  if (s) {
    int32_t saved = s->walk_location;
    // size_section_address takes the location from the record, so lo is lent to it and the walk's
    // own value put back afterwards.
    s->walk_location = lo;
    address = size_section_address(section);
    s->walk_location = saved;
    // With the origin unknown, the gap is reckoned from the section's start.
    if (address == -1) address = lo;
  }
  // For a = 8, address 13 gives 8 - 5 = 3; address 16 gives 8, which the outer remainder turns
  // into 0.
  uint32_t g = (a - static_cast<uint32_t>(address) % a) % a;
  return range_make(static_cast<int32_t>(g), static_cast<int32_t>(g));
}

bool size_directive_is_fixed(const CtlArg *arg) {
  return arg != nullptr && (arg->kind == CTL_BYTES || arg->kind == CTL_WORDS);
}

ValueRange size_directive_item(const TargetDescription *target, int section, const CtlArg *arg,
                               int32_t lo, int32_t hi, int exact) {
  if (!arg) {
    diag_fatal(diag(), nullptr, F_INTERNAL_ERROR);
  }
  if (exact) hi = lo;
  int ub = sect_unit_bits(section, target);
  if (ub <= 0) ub = 8;
  int64_t size = 0;
  switch (arg->kind) {
    case CTL_BYTES: {
      int64_t bytes = 0;
      auto *list = reinterpret_cast<List *>(arg->word[0]);
      ListCursor cur{};
      for (void *d = list ? list_first(list, &cur) : nullptr; d; d = list_next(&cur, 1)) {
        auto *e = static_cast<EXPR_N *>(d);
        bytes += size_is_string(e) ? size_string_length(e) : 1;
      }
      list_cursor_release(&cur);
      int per = size_data_unit_bytes(ub);
      // Bytes are packed across the whole list and rounded up once: 3 bytes in 16-bit units take 2
      // units.
      size = (bytes + per - 1) / per;
      break;
    }
    case CTL_WORDS: {
      int w = size_word_bits(target, ub);
      int u = (w + ub - 1) / ub;
      if (u < 1) u = 1;
      int n = (u * ub + 7) / 8;
      if (n < 1) n = 1;
      auto *list = reinterpret_cast<List *>(arg->word[0]);
      ListCursor cur{};
      for (void *d = list ? list_first(list, &cur) : nullptr; d; d = list_next(&cur, 1)) {
        auto *e = static_cast<EXPR_N *>(d);
        int len = size_is_string(e) ? size_string_length(e) : 0;
        // A longer string fills whole elements: with 16-bit elements and 8-bit units, 3 characters
        // take 2 elements, so 4 units. An empty or one-character string takes one element.
        size += len > 1 ? int64_t((len + n - 1) / n) * u : u;
      }
      list_cursor_release(&cur);
      break;
    }
    case CTL_SPACE: {
      auto *count = reinterpret_cast<EXPR_N *>(arg->word[0]);
      int64_t k;
      if (size_count_value(count, &k)) {
        size = k < 0 ? 0 : k;
        break;
      }
      // An exact request needs a number, so it goes on to the count's lower bound; otherwise the
      // size stays open.
      if (!exact) return range_empty();
      EXPR_N *c = i3e_expr_copy(count);
      ValueRange r = range_of_expr(c, 0);
      i3e_expr_free(c);
      if (range_is_empty(r) || range_is_full(r)) return range_make(0, 0);
      int32_t l = r.lo < 0 ? 0 : r.lo;
      return range_make(l, l);
    }
    case CTL_ALIGN: {
      int64_t a;
      if (!size_count_value(reinterpret_cast<EXPR_N *>(arg->word[0]), &a))
        return exact ? range_make(0, 0) : range_empty();
      // Clamped before narrowing, since a larger count would lose its high bits in the cast.
      uint32_t au = a <= 0 ? 0 : a > 0x80000000LL ? 0x80000000u : static_cast<uint32_t>(a);
      return size_align_gap(target, section, pow2_at_least(au), lo, hi, exact);
    }
    default:
      return range_empty();
  }
  if (size < 0) return range_empty();
  if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
  return range_make(static_cast<int32_t>(size), static_cast<int32_t>(size));
}
