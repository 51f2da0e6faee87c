// Sections: records, activation, the DEFSECT, SECT and RESET statements, and
// the passes over all sections after optimisation.
#include "asm_section.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_control.h"
#include "asm_diagnostic.h"
#include "asm_directive.h"
#include "asm_size.h"
#include "asm_expression.h"
#include "asm_listing.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_source.h"
#include "asm_symbol.h"
#include "asm_target.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "mmi.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// The placeholder record that collects items before any section is activated.
SectionRecord *g_placeholder = nullptr;

// One row of the DEFSECT attribute table.
struct SectionAttribute {
  const char *keyword;  // upper-case keyword
  bool has_number;      // takes a number
  bool has_string;      // takes a string
};

// The values index kSectAttrs and the three arrays of AttributeSlots, so a new attribute goes at
// the same position here and in the table, before ATTR_COUNT, which sizes them all.
enum {
  ATTR_CODE,
  ATTR_DATA,
  ATTR_INIT,
  ATTR_MAX,
  ATTR_CLEAR,
  ATTR_NOCLEAR,
  ATTR_OVERLAY,
  ATTR_INPAGE,
  ATTR_ROMDATA,
  ATTR_JOIN,
  ATTR_FIT,
  ATTR_COUNT
};

// The two type columns are handled differently in read_attributes: the number of FIT is required
// and reported when absent, while the string of JOIN or OVERLAY may be left out, in which case the
// name has to come from the section name.
constexpr SectionAttribute kSectAttrs[ATTR_COUNT] = {
    {"CODE", false, false},   {"DATA", false, false},   {"INIT", false, false},
    {"MAX", false, false},    {"CLEAR", false, false},  {"NOCLEAR", false, false},
    {"OVERLAY", false, true}, {"INPAGE", false, false}, {"ROMDATA", false, false},
    {"JOIN", false, true},    {"FIT", true, false},
};

// The slots of one DEFSECT statement.
struct AttributeSlots {
  // check_attributes clears entries here to drop an attribute, so code that runs after it must
  // test seen and not number or text, which may still be filled.
  bool seen[ATTR_COUNT];
  uint32_t number[ATTR_COUNT];
  // Copies owned by the statement. fill_defined_section moves two of them into the section record
  // and nulls the slot; sect_defsect frees the rest.
  StrBuf *text[ATTR_COUNT];
};

// A null record, a null name and an empty name all give dflt. The result points into the record or
// is dflt itself, so the caller must not free it.
const char *sect_name_or(const SectionRecord *s, const char *dflt) {
  return s && s->rec.name && s->rec.name[0] ? s->rec.name : dflt;
}

// The value of L<index> as a number; ok cleared when it has none.
uint32_t origin_of(int index, int *ok) {
  *ok = 0;
  // Looking the variable up first means that a section without an L variable returns 0 with ok
  // cleared and nothing pushed. Since 0 is also a valid origin, ok is what tells the two apart.
  if (!i3e_var_find('L', uint32_t(index))) return 0;
  i3e_push_variable('L', uint32_t(index));
  EXPR_N *e = i3e_pop();
  // There are two chances to get a number: full evaluation first, then conversion of what
  // evaluation left behind. The result is still tested for being a number before it is read.
  EvalStatus r = expr_evaluate(e);
  uint32_t v = 0;
  if (r == EVAL_NUMBER || expr_to_number(e) == 0) {
    if (expr_is_number(e)) {
      v = i3e_num_to_u32(e);
      *ok = 1;
    }
  }
  // The popped expression belongs to this function and is released whether or not it gave a
  // number.
  i3e_expr_free(e);
  return v;
}

// A null string counts as empty and gives 0.
int count_char(const char *s, char c) {
  int n = 0;
  for (; s && *s; ++s)
    if (*s == c) ++n;
  return n;
}

// Replaces every '@' of a group or pool name by '*'; 1 when one was found.
int replace_at_signs(StrBuf *name) {
  // The buffer is edited in place, so the caller's name stays changed after the report. A null
  // name, for an attribute given without a string, gives 0.
  int found = 0;
  if (!name) return 0;
  for (char *p = strbuf_cstr(name); *p; ++p)
    if (*p == '@') *p = '*', found = 1;
  return found;
}

}  // namespace

// ---- Records ----

void sect_reset(SectionRecord *s) {
  // The whole record starts over but for the library's entry; the contents get a new writer
  // once the record is in place (the writer points into it).
  SectionRecord fresh{};
  // The library's part is saved before the record is overwritten. Other pointers in the record are
  // overwritten and not freed, so it must own nothing when it is reset.
  fresh.rec = s->rec;
  fresh.id = -1;
  fresh.walk_location = -1;
  fresh.allowed = range_full();
  *s = fresh;
  s->writer = items_writer_new(&s->items);
}

// The new record becomes the one sect_by_index(-1) returns. The index can be set after sect_reset,
// or before it, because the reset keeps rec.
SectionRecord *sect_create() {
  auto *s = static_cast<SectionRecord *>(mmi_calloc(long(sizeof(SectionRecord))));
  sect_reset(s);
  s->rec.index = SECT_PLACEHOLDER;
  g_placeholder = s;
  return s;
}

// The writer points into the record, so it goes first, then the items, then the record itself.
// Clearing g_placeholder keeps sect_by_index(-1) from returning freed memory; if another
// placeholder has been made since, that one stays in place.
void sect_destroy(SectionRecord *placeholder) {
  if (!placeholder) return;
  items_writer_free(placeholder->writer);
  items_list_drop(&placeholder->items);
  if (g_placeholder == placeholder) g_placeholder = nullptr;
  mmi_free(placeholder, long(sizeof(SectionRecord)));
}

void sect_record_created(int index) {
  if (SectionRecord *s = sect_at(index)) sect_reset(s);
}

// The writer has to finish the section's items before it is freed. The pointers are nulled
// afterwards, so a second call for the same index finds no writer and no names to release.
void sect_record_freed(int index) {
  SectionRecord *s = sect_at(index);
  if (!s) return;
  if (s->writer) {
    items_finish(s->writer, target(), index);
    items_writer_free(s->writer);
  }
  s->writer = nullptr;
  s->walker = nullptr;
  strbuf_free(s->join_name);
  strbuf_free(s->overlay_name);
  s->join_name = s->overlay_name = nullptr;
}

// Index -1 selects the placeholder, 0 and the other negative values give null, and values from 1
// on go to the library's table.
SectionRecord *sect_by_index(int16_t index) {
  if (index == -1) return g_placeholder;
  if (index < 1) return nullptr;
  return sect_at(index);
}

// Zero counts as inactive as well as the placeholder index, because 0 is what sect_define hands
// back when no section was defined.
int sect_is_active(const AsmContext *ctx) {
  return ctx && ctx->section_index != SECT_PLACEHOLDER && ctx->section_index != 0 ? 1 : 0;
}

// Falls back to the target's default section, or to " P" with "CINXY1" when the target names none.
// With ASM_CHK_GENERATED the absence of a section is an error, otherwise a warning, but the
// default section is activated in both cases so that assembly can go on.
void sect_ensure_active(AsmContext *ctx, DiagList *diag, ListingWriter *listing, int32_t line) {
  if (!ctx || sect_is_active(ctx)) return;
  const char *word = dir_keyword_name(TK_SECT, "section activation");
  if (ctx->check_flags & ASM_CHK_GENERATED)
    diag_add(diag, line, diag_error(diag, E_NONE_FOUND_YET, word));
  else
    diag_add(diag, line, diag_warning(diag, W_SECTION_ACTIVATION_EXPECTED_DIRECTIVE, word));
  const TargetDescription *t = ctx->target;
  // The status is not looked at afterwards: the default section may be newly made or may exist
  // already, and either is activated.
  SectionDefinition status = SECT_DEFINE_FOUND;
  int16_t index =
      sect_define(t && t->names.default_section ? t->names.default_section : " P",
                  t && t->names.default_section_attrs ? t->names.default_section_attrs : "CINXY1",
                  &status, diag);
  // The context is set directly and not through sect_switch, so no ITEM_LINE is added to the
  // default section here.
  ctx->section_index = uint16_t(index);
  ctx->section = sect_by_index(index);
  listing_set_section(listing, index);
}

// Adds one item to the section with this index, -1 meaning the placeholder. The target's hook is
// asked first, and any nonzero answer from it ends the call and becomes the result. Without a
// record or a writer the result is -1.
int sect_add_item(int index, int32_t line, int sub_line, int kind, uintptr_t payload) {
  AsmContext *ctx = asm_ctx;
  if (ctx && ctx->target && ctx->target->hooks.item) {
    int taken = ctx->target->hooks.item(ctx, index, kind, reinterpret_cast<void *>(payload));
    if (taken) return taken;
  }
  SectionRecord *s = sect_by_index(int16_t(index));
  if (!s || !s->writer) return -1;
  // The item functions get 0 as the section number for the placeholder, although its record is
  // found by -1.
  int section = index > 0 ? index : 0;
  // A label (one per label line) is put in one step; putting it cannot fail once the
  // slot is open.
  if (kind == ITEM_LABEL)
    return items_add(s->writer, target(), section, line, sub_line, kind, payload, 0, 0);
  // Other kinds need the open, put, close sequence. When opening fails, nothing has been put and
  // there is nothing to close.
  if (items_open(s->writer) != 0) return -1;
  items_put(s->writer, target(), section, line, sub_line, kind, payload, 0, 0);
  return items_close(s->writer, target(), section);
}

// Works as sect_add_item does for an ITEM_DIRECTIVE, but also computes the item's size range and
// takes over arg. On the two failure paths here arg is freed, so the caller must not use it after
// the call, whatever the result.
int sect_add_data(int index, int32_t line, int sub_line, CtlArg *arg) {
  AsmContext *ctx = asm_ctx;
  if (ctx && ctx->target && ctx->target->hooks.item) {
    int taken = ctx->target->hooks.item(ctx, index, ITEM_DIRECTIVE, arg);
    if (taken) return taken;
  }
  SectionRecord *s = sect_by_index(int16_t(index));
  if (!s || !s->writer) {
    ctlarg_free(arg);
    return -1;
  }
  int section = index > 0 ? index : 0;
  // The size is computed from the writer's location range as it stands before this item is put, so
  // this has to come ahead of items_put, which is given the result.
  ValueRange loc = s->writer->location;
  ValueRange size = size_directive_item(target(), section, arg, loc.lo, loc.hi, 0);
  if (items_open(s->writer) != 0) {
    ctlarg_free(arg);
    return -1;
  }
  items_put(s->writer, target(), section, line, sub_line, ITEM_DIRECTIVE,
            reinterpret_cast<uintptr_t>(arg), size.lo, size.hi);
  return items_close(s->writer, target(), section);
}

// Switching to the section that is already active does nothing and adds no item. Otherwise the
// context is changed first and the ITEM_LINE, with the current line and listing subline, goes into
// the section being entered.
void sect_switch(int16_t index) {
  AsmContext *ctx = asm_ctx;
  if (!ctx || int16_t(ctx->section_index) == index) return;
  ctx->section_index = uint16_t(index);
  ctx->section = sect_by_index(index);
  sect_add_item(index, parse_current_line(), parse_listing_subline(), ITEM_LINE, 0);
}

// Defines a section in the library and, when it was newly made, sets up its unit width and its P,
// S and R variables. A section that already existed keeps what it has. An empty name is passed on
// as null, and the returned index may be 0.
int16_t sect_define(const char *name, const char *letters, SectionDefinition *status,
                    DiagList *diag) {
  (void)diag;
  int st = -1;
  int index = i3e_section_define_attrs(name && *name ? name : nullptr, letters, &st);
  if (st == SECT_DEFINE_MADE && index != 0) {
    SectionRecord *s = sect_at(index);
    const TargetDescription *t = target();
    // Without a target, or with a target that gives no unit width, the unit is 8 bits.
    s->rec.mau_bits = uint16_t(t && t->widths.unit_bits ? t->widths.unit_bits : 8);
    MUFOM *p = i3e_var_get('P', uint32_t(index), nullptr, nullptr);
    if (p) {
      SymbolRecord *ps = sym_of(p);
      // The section has just been made, so a P that already has a value means that the symbol
      // table and the section table disagree; the run stops.
      if (ps->value) asm_fatal_callback(F_INTERNAL_ERROR);
      // The location counter starts as the constant 0.
      ps->value = expr_new_number(0);
    }
    i3e_var_get('S', uint32_t(index), nullptr, nullptr);
    i3e_var_get('R', uint32_t(index), nullptr, nullptr);
  }
  // The library answers with the same numbers.
  if (status) *status = static_cast<SectionDefinition>(st);
  return int16_t(index);
}

// The section's own unit width has priority over the target's, and 1 is the last resort. Bits are
// rounded up to whole bytes: 8 bits give (8 + 7) / 8 = 1, and 12 bits give 19 / 8 = 2.
int sect_unit_bytes(int index, const TargetDescription *t) {
  const SectionRecord *s = sect_at(index);
  if (s && s->rec.mau_bits) return (s->rec.mau_bits + 7) / 8;
  return t ? t->widths.unit_bytes : 1;
}

int sect_unit_bits(int index, const TargetDescription *t) {
  const SectionRecord *s = sect_at(index);
  if (s && s->rec.mau_bits) return s->rec.mau_bits;
  return t ? t->widths.unit_bits : 8;
}

// The count of open groups is not tied to a section, so it serves as a quick way out. After that
// the section's own writer must have a group as its open entry; a group open in a different
// section does not count.
int sect_in_alternatives(int index) {
  if (items_open_groups() == 0) return 0;
  const SectionRecord *s = sect_by_index(int16_t(index));
  if (!s || !s->writer) return 0;
  const ItemWriter *w = s->writer;
  return (w->flags & 1) && w->open_entry && item_kind(w->open_entry) == ITEM_GROUP ? 1 : 0;
}

// An upper bound equal to that of the full range means the size is not bounded, and this is
// reported as the empty range. sect_check_pages and summary_line then use 0 as the size.
ValueRange sect_size_range(const SectionRecord *s) {
  if (!s || s->items.size.hi == range_full().hi) return range_empty();
  return s->items.size;
}

// Returns the expression held by the variable, which still belongs to the symbol. A variable that
// does not exist gives null and is not created.
EXPR_N *sect_var_value(int16_t index, int letter) {
  if (index == 0) return nullptr;
  // The cast through uint16_t stops sign extension: index -1 is looked up as 65535 and not as
  // 4294967295.
  MUFOM *rec = i3e_var_find(letter, uint32_t(uint16_t(index)));
  return rec ? sym_of(rec)->value : nullptr;
}

// ---- DEFSECT ----

namespace {

// The row of an attribute keyword, -1 for none.
int attribute_row(const StrBuf *word) {
  // kw_equal returns 0 for a match. The keywords in the table differ from each other, so running
  // on to the end finds the same row as stopping at the match would.
  int row = -1;
  for (int r = 0; r < ATTR_COUNT; ++r)
    if (kw_equal(word, kSectAttrs[r].keyword) == 0) row = r;
  return row;
}

// Reads the section name and the attributes from a[i] on: known attributes into
// slots, every other identifier (with its number or none) into names and values
// for the target.
void read_attributes(const std::vector<DirArg *> &a, StrBuf *name, AttributeSlots &slots,
                     PtrVec *names, PtrVec *values, DiagList *d, int32_t line) {
  // i is the one cursor over the arguments. Each branch moves it past what it used, and
  // dir_attribute_append gets its address so that it can do the same.
  size_t i = 0;
  if (i < a.size() && a[i]->kind == DIRARG_STRING) {
    strbuf_set(name, a[i]->text);
    ++i;
  } else if (i < a.size() && a[i]->kind == DIRARG_IDENT) {
    // A name without quotes is an error but is still used, so that the attributes and the
    // definition behind it are checked as well.
    diag_add(d, line, diag_error(d, E_SYNTAX_EXPECTED, "string with section name"));
    strbuf_set(name, a[i]->text);
    ++i;
  }
  // One token after the name is stepped over without a look at which one it is.
  if (i < a.size() && a[i]->kind == DIRARG_TOKEN) ++i;
  while (i < a.size()) {
    DirArg *arg = a[i++];
    if (arg->kind != DIRARG_IDENT) {
      const char *what = arg->kind == DIRARG_INT      ? "a number"
                         : arg->kind == DIRARG_STRING ? "a string"
                         : arg->kind == DIRARG_EXPR   ? "an expression"
                                                      : "a token";
      // An argument that is no identifier cannot start an attribute. It is dropped with a warning
      // and reading goes on at the next one.
      diag_add(d, line, diag_warning(d, W_EXPECTED_ATTRIBUTE_IGNORED, what));
      continue;
    }
    int row = attribute_row(arg->text);
    if (row < 0) {
      dir_attribute_append(names, values, arg->text, a, &i);
      continue;
    }
    const SectionAttribute &attr = kSectAttrs[row];
    // A repeated attribute overrides the earlier one: FIT 16 followed by FIT 32 leaves 32 in the
    // slot. If the repeat comes without its number or string, the earlier value stays.
    if (slots.seen[row])
      diag_add(d, line, diag_warning(d, W_DUPLICATE_ATTRIBUTE_FOUND, attr.keyword));
    slots.seen[row] = true;
    if (attr.has_number) {
      if (i < a.size() && a[i]->kind == DIRARG_INT)
        slots.number[row] = uint32_t(a[i++]->number);
      else
        diag_add(d, line, diag_error(d, E_ATTRIBUTE_NEEDS_NUMBER, attr.keyword));
    } else if (attr.has_string && i < a.size() && a[i]->kind == DIRARG_STRING) {
      // The text of an earlier occurrence is released before it is replaced. The new text is
      // duplicated because sect_defsect frees the argument list while the section record may go on
      // holding the name.
      strbuf_free(slots.text[row]);
      slots.text[row] = strbuf_dup(a[i++]->text);
    }
  }
}

// Reports attributes that exclude each other and drops the one that yields; the
// FIT size (INPAGE: the target's page size), 0 for none.
uint32_t check_attributes(AttributeSlots &slots, DiagList *d, int32_t line) {
  // seen is an alias of the slots' array, so each attribute cleared below is also gone for the
  // later checks here and for the functions that run after this one.
  bool *seen = slots.seen;
  if (seen[ATTR_CLEAR] && seen[ATTR_NOCLEAR]) {
    diag_add(d, line, diag_warning(d, W_CONFLICTING_ATTRIBUTES_SPECIFIED, "CLEAR/NOCLEAR"));
    // Neither of the two wins. With both cleared, the count of initialisation attributes further
    // down does not report the same conflict again.
    seen[ATTR_CLEAR] = seen[ATTR_NOCLEAR] = false;
  }
  // Code sections are neither cleared nor overlaid.
  for (int row : {ATTR_CLEAR, ATTR_OVERLAY})
    if (seen[row] && seen[ATTR_CODE]) {
      diag_add(d, line, diag_error(d, E_SECTION_CANNOT_ATTRIBUTE, "code", kSectAttrs[row].keyword));
      seen[row] = false;
    }
  // The bools add up as 0 or 1. More than one is reported, but nothing is cleared, so
  // attribute_letters decides by its own order which of them shapes the letters.
  int inits = seen[ATTR_NOCLEAR] + seen[ATTR_CLEAR] + seen[ATTR_INIT] + seen[ATTR_OVERLAY] +
              seen[ATTR_ROMDATA];
  if (inits > 1)
    diag_add(d, line,
             diag_error(d, E_ONLY_ONE_ATTRIBUTE, "NOCLEAR, CLEAR, INIT, OVERLAY or ROMDATA"));
  if (seen[ATTR_INPAGE] && seen[ATTR_FIT]) {
    diag_add(d, line, diag_error(d, E_ONLY_ONE_ATTRIBUTE, "INPAGE or FIT"));
    // FIT wins over INPAGE, so its explicit number is used and not the target's page size.
    seen[ATTR_INPAGE] = false;
  }
  // FIT without a number was reported while reading and leaves 0 here, which counts as no fit
  // size.
  uint32_t fit = seen[ATTR_FIT] ? slots.number[ATTR_FIT] : 0;
  if (seen[ATTR_INPAGE]) {
    const TargetDescription *t = target();
    if (!t || t->widths.inpage_size == 0)
      diag_add(d, line, diag_error(d, E_INVALID_SECTION_ATTRIBUTE, "INPAGE"));
    else
      fit = uint32_t(t->widths.inpage_size);
  }
  return fit;
}

// Checks the JOIN group and OVERLAY pool names against the '@' characters of
// the section name (each '@' stands for one of them); their '@'s become '*'.
void check_group_names(AttributeSlots &slots, StrBuf *name, DiagList *d, int32_t line) {
  StrBuf *join = slots.seen[ATTR_JOIN] ? slots.text[ATTR_JOIN] : nullptr;
  StrBuf *pool = slots.seen[ATTR_OVERLAY] ? slots.text[ATTR_OVERLAY] : nullptr;
  // missing counts the names that the section name has to supply, one for each of JOIN and OVERLAY
  // given without a string. After the '@' characters are subtracted, 0 means they match. OVERLAY
  // alone with "p@b" gives 1 - 1 = 0; with its pool named as a string, the same section name gives
  // 0 - 1 = -1, which is too many.
  int missing = 0;
  bool join_missing = slots.seen[ATTR_JOIN] && !join;
  bool pool_missing = slots.seen[ATTR_OVERLAY] && !pool;
  if (slots.seen[ATTR_JOIN] || slots.seen[ATTR_OVERLAY]) {
    missing = int(join_missing) + int(pool_missing);
    // sect_build_group_names uses '@' to separate the parts of the final name, so one inside a
    // group name would add a false part. Replacing it lets the statement go on after the error.
    if (replace_at_signs(join))
      diag_add(d, line,
               diag_error(d, E_INVALID_SECTION_ATTRIBUTE, "'@' character in JOIN group name"));
    if (replace_at_signs(pool))
      diag_add(d, line,
               diag_error(d, E_INVALID_SECTION_ATTRIBUTE, "'@' character in OVERLAY pool name"));
  }
  // This runs without JOIN and OVERLAY too. missing is then 0, so a single '@' in the section name
  // is already reported.
  missing -= count_char(strbuf_cstr(name), '@');
  if (missing < 0) {
    diag_add(d, line,
             diag_error(d, E_INVALID_SECTION_ATTRIBUTE, "too many '@' characters in section name"));
  } else if (missing > 0) {
    const char *what = join_missing && pool_missing ? "missing JOIN group- or OVERLAY pool name"
                       : join_missing               ? "missing JOIN group name"
                                                    : "missing OVERLAY pool name";
    diag_add(d, line, diag_error(d, E_INVALID_SECTION_ATTRIBUTE, what));
  }
}

// The attribute letters of the section definition; concatenate: the section is
// joined with its namesakes of other modules.
void attribute_letters(const AttributeSlots &slots, bool absolute, bool concatenate,
                       StrBuf *letters) {
  // The letters are added in a fixed order. DATA with CLEAR in a section that is concatenated
  // gives "BWC"; CODE with INIT at an absolute address gives "IXAS".
  const bool *seen = slots.seen;
  if (seen[ATTR_MAX]) strbuf_putc(letters, 'M');
  if (seen[ATTR_OVERLAY]) strbuf_putc(letters, 'O');
  // The first match decides: OVERLAY, NOCLEAR or MAX gives 'F' even if CLEAR or INIT is also set.
  // A MAX section therefore gets both 'M' and 'F'.
  if (seen[ATTR_OVERLAY] || seen[ATTR_NOCLEAR] || seen[ATTR_MAX])
    strbuf_putc(letters, 'F');
  else if (seen[ATTR_CLEAR])
    strbuf_putc(letters, 'B');
  else if (seen[ATTR_INIT])
    strbuf_putc(letters, 'I');
  // CODE takes precedence over DATA, and ROMDATA suppresses the 'W' of DATA because 'R' is added
  // for it instead.
  if (seen[ATTR_CODE])
    strbuf_putc(letters, 'X');
  else if (seen[ATTR_DATA] && !seen[ATTR_ROMDATA])
    strbuf_putc(letters, 'W');
  if (seen[ATTR_ROMDATA]) strbuf_putc(letters, 'R');
  // An absolute section is not marked 'C' even when concatenate is true.
  if (absolute)
    strbuf_append_cstr(letters, "AS");
  else if (concatenate)
    strbuf_putc(letters, 'C');
  if (seen[ATTR_JOIN]) strbuf_putc(letters, 'J');
}

// Fills the record of a section DEFSECT has just made; the record takes the
// group names and the AT expression.
void fill_defined_section(int16_t index, AttributeSlots &slots, uint32_t fit, int32_t line,
                          EXPR_N **at) {
  SectionRecord *s = sect_at(index);
  s->def_line = uint32_t(line);
  s->code = slots.seen[ATTR_CODE] ? 1 : 0;
  s->data = slots.seen[ATTR_DATA] ? 1 : 0;
  if (slots.seen[ATTR_MAX]) s->flags |= SECT_MAX;
  s->fit_size = fit;
  s->join_name = slots.seen[ATTR_JOIN] ? slots.text[ATTR_JOIN] : nullptr;
  s->overlay_name = slots.seen[ATTR_OVERLAY] ? slots.text[ATTR_OVERLAY] : nullptr;
  // Ownership passes to the record here. Without nulling the slots, the cleanup in sect_defsect
  // would free names that the record still points to.
  if (s->join_name) slots.text[ATTR_JOIN] = nullptr;
  if (s->overlay_name) slots.text[ATTR_OVERLAY] = nullptr;
  s->flags |= SECT_DEFSECT;
  // The fit size becomes the page size that sect_check_pages tests later; without a fit the
  // library's value is left alone.
  if (fit) s->rec.page_size = fit;
  SymbolRecord *r = sym_of(i3e_var_get('R', uint32_t(index), nullptr, nullptr));
  if (r) r->section = uint16_t(index);
  // An AT expression makes the section absolute. It is moved into the value of the L variable, and
  // *at is nulled to tell the caller that it no longer owns the expression.
  if (at && *at) {
    s->flags |= SECT_ABSOLUTE;
    SymbolRecord *l = sym_of(i3e_var_get('L', uint32_t(index), nullptr, nullptr));
    if (l) {
      l->section = uint16_t(index);
      i3e_expr_free(l->value);
      l->value = *at;
      *at = nullptr;
    }
    // R does not get a second copy of the AT expression but a reference to the variable L of this
    // section, so the expression itself has one owner and R follows the value of L.
    if (r) {
      i3e_expr_free(r->value);
      i3e_push_variable('L', uint32_t(index));
      r->value = i3e_pop();
    }
  }
  // The hook comes last so that it finds the record and its variables filled in.
  if (const TargetDescription *t = target(); t && t->hooks.section_range)
    t->hooks.section_range(index);
}

}  // namespace

// Handles one DEFSECT statement: read the attributes, check them, turn them into letters and
// define the section. args is freed here in every case; the expression in *at is taken over only
// when a new section is made, and otherwise stays with the caller.
void sect_defsect(List *args, EXPR_N **at) {
  DiagList *d = diag();
  listing_mark_section_dir(listing());
  int32_t line = parse_current_line();
  AttributeSlots slots{};
  PtrVec *names = ptrvec_new(20);
  PtrVec *values = ptrvec_new(20);
  StrBuf *name = strbuf_new(80);
  StrBuf *letters = strbuf_new(80);

  read_attributes(dir_args(args), name, slots, names, values, d, line);
  // Overlaid and MAX sections are not concatenated, even when the attribute is then dropped.
  bool concatenate = !slots.seen[ATTR_OVERLAY] && !slots.seen[ATTR_MAX];
  // The order matters: check_attributes may drop OVERLAY, and both the name check and the letters
  // must work with what is left.
  uint32_t fit = check_attributes(slots, d, line);
  check_group_names(slots, name, d, line);
  attribute_letters(slots, at && *at, concatenate, letters);
  // The target sees the finished letters together with the attributes that are not in the table,
  // and may add letters of its own.
  if (const TargetDescription *t = target(); t && t->hooks.section_attributes)
    t->hooks.section_attributes(letters, names, values, line, d);
  // This comes after the hook so that a 'Y' supplied there is kept; "Y1" is added just when there
  // is none.
  if (!std::strchr(strbuf_cstr(letters), 'Y')) strbuf_append_cstr(letters, "Y1");

  SectionDefinition status = SECT_DEFINE_NOTHING;
  int16_t index = sect_define(strbuf_cstr(name), strbuf_cstr(letters), &status, d);
  // An existing section is an error whether or not its attributes agree. Its record is left as it
  // was, and the names read by this statement are freed below.
  if (status == SECT_DEFINE_FOUND || status == SECT_DEFINE_OTHER_ATTRIBUTES)
    diag_add(d, line, diag_error(d, E_REDEFINITION_SECTION));
  else if (status == SECT_DEFINE_MADE && index > 0)
    fill_defined_section(index, slots, fit, line, at);
  // Slots whose text went to the section record are null by now.
  for (StrBuf *t : slots.text) strbuf_free(t);
  strbuf_free(name);
  strbuf_free(letters);
  dir_attributes_free(names, values);
  dirarg_free_list(args);
}

// ---- SECT and RESET ----

void sect_activate(List *args) {
  // Makes the named section the active one, with RESET as an optional second word. The section
  // must exist already, as SECT does not create one. args is freed on every path.
  DiagList *d = diag();
  listing_mark_section_change(listing());
  listing_mark_section_dir(listing());
  int32_t line = parse_current_line();
  std::vector<DirArg *> a = dir_args(args);
  if (a.empty() || (a[0]->kind != DIRARG_STRING && a[0]->kind != DIRARG_IDENT)) {
    diag_add(d, line, diag_error(d, E_SYNTAX_EXPECTED, "string with section name"));
    dirarg_free_list(args);
    return;
  }
  if (a[0]->kind == DIRARG_IDENT)
    diag_add(d, line, diag_error(d, E_SYNTAX_EXPECTED, "string with section name"));
  // name points into the argument list, so the list may be freed only after the last message that
  // uses it.
  const char *name = strbuf_cstr(a[0]->text);
  int index = i3e_section_index(name);
  if (index == 0) {
    diag_add(d, line, diag_error(d, E_UNKNOWN_SECTION, name));
    dirarg_free_list(args);
    return;
  }
  listing_set_section(listing(), index);
  // The switch comes before the RESET handling below, so that the reset item lands in the section
  // named here and not in the one being left.
  sect_switch(int16_t(index));
  if (a.size() > 1) {
    DirArg *second = a[1];
    // RESET may arrive as an identifier or as a token that carries its spelling in extra. A token
    // without a spelling is reported by the name of its kind.
    const char *word = nullptr;
    if (second->kind == DIRARG_IDENT)
      word = strbuf_cstr(second->text);
    else if (second->kind == DIRARG_TOKEN)
      word = second->extra;
    if (word) {
      StrBuf *w = strbuf_from_cstr(word);
      int reset = kw_equal(w, "RESET") == 0;
      strbuf_free(w);
      if (reset)
        sect_reset_dir();
      else
        diag_add(d, line, diag_error(d, E_SYNTAX_EXPECTED, "RESET"));
    } else if (second->kind == DIRARG_TOKEN) {
      diag_add(d, line, diag_error(d, E_SYNTAX_UNEXPECTED, token_kind_name(second->token)));
    }
  }
  dirarg_free_list(args);
}

void sect_reset_dir() {
  AsmContext *ctx = asm_ctx;
  if (!ctx) return;
  int32_t line = parse_current_line();
  // As a statement of its own RESET may come before any section is active, and then the default
  // section is activated first. When called from sect_activate, this does nothing.
  sect_ensure_active(ctx, ctx->diag, ctx->listing, line);
  SectionRecord *s = sect_by_index(int16_t(ctx->section_index));
  if (!s) return;
  // RESET applies to sections flagged SECT_MAX, a flag that fill_defined_section sets for the MAX
  // attribute. For other sections it is ignored with a warning and no item is added.
  if (!(s->flags & SECT_MAX)) {
    diag_add(ctx->diag, line,
             diag_warning(ctx->diag, W_SECTION_NOT_MAX_ATTRIBUTE, sect_name_or(s, "<nameless>")));
    return;
  }
  sect_add_item(int16_t(ctx->section_index), line, parse_listing_subline(), ITEM_RESET, 0);
}

// ---- Flow walkers ----

namespace {

// Pool of SectionWalker records.
PMM_POOL *g_walker_pool = nullptr;

// Steps the section's item walker to its next item, skipping the later alternatives of a group.
ItemEntry *flow_step(ItemWalker *w, int16_t index, int arg) {
  // A marker reached by stepping means that the first alternative has ended, so the rest of the
  // group is skipped. The loop repeats because the item after a skipped group may be a marker
  // again.
  ItemEntry *item = items_walk_step(w, target(), index, arg, 0);
  while (item && item_kind(item) == ITEM_ALT_MARKER) {
    items_walk_skip_group(w);
    item = items_walk_step(w, target(), index, arg, 0);
  }
  return item;
}

// Frees a walker record with the section's item walker.
void flow_free(SectionWalker *sw) {
  if (!sw) return;
  // The item walker is reached through the section record and nulled there. A pointer left behind
  // would make the next flow_add for this section stop with the fatal message about multiple
  // walkers.
  if (SectionRecord *s = sect_by_index(sw->section)) {
    items_walk_free(s->walker, 0);
    s->walker = nullptr;
  }
  pmm_put(g_walker_pool, sw);
}

// Whether walker a comes out of the waiting heap before b.
inline bool comes_before(const SectionWalker *a, const SectionWalker *b) {
  // The lower key goes first. With equal keys the one filed later goes first: of two walkers at
  // key 10 with filing numbers 3 and 5, number 5 comes out first.
  return a->key != b->key ? a->key < b->key : a->filed > b->filed;
}

// Files a walker among the waiting ones. A program may have as many sections as lines, so
// filing and taking out cost a logarithm of their count, not a walk over them.
void flow_file(SectionFlow *flow, SectionWalker *sw) {
  if (flow->count == flow->capacity) {
    // The array starts at 16 and doubles to 32, 64 and so on. It holds pointers, so the walkers
    // themselves stay where they are.
    int32_t capacity = flow->capacity ? 2 * flow->capacity : 16;
    auto *bigger = static_cast<SectionWalker **>(
        mmi_alloc(long(sizeof(SectionWalker *)) * capacity));
    if (flow->count) std::memcpy(bigger, flow->waiting, sizeof(SectionWalker *) * flow->count);
    if (flow->waiting) mmi_free(flow->waiting, long(sizeof(SectionWalker *)) * flow->capacity);
    flow->waiting = bigger;
    flow->capacity = capacity;
  }
  // The number rises with every filing, also when a walker is filed again, and so settles the
  // order between equal keys.
  sw->filed = flow->filings++;
  SectionWalker **heap = flow->waiting;
  int32_t i = flow->count++;
  // The new walker rises from the end of the heap. Parents that come after it move down one place
  // until its own place is found; from slot 4 the path goes over slot 1 to slot 0.
  while (i > 0) {
    int32_t parent = (i - 1) / 2;
    if (!comes_before(sw, heap[parent])) break;
    heap[i] = heap[parent];
    i = parent;
  }
  heap[i] = sw;
  // first mirrors heap[0] and must be renewed whenever the heap changes, as sect_flow_advance and
  // flow_take_first read it directly.
  flow->first = heap[0];
}

// Takes the first waiting walker out of the heap (there is one).
void flow_unfile_first(SectionFlow *flow) {
  // The last walker is taken off the end and a hole opens at the root. The child that comes first
  // moves up into the hole until the last walker fits there.
  SectionWalker **heap = flow->waiting;
  SectionWalker *last = heap[--flow->count];
  int32_t n = flow->count, i = 0;
  for (;;) {
    int32_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && comes_before(heap[child + 1], heap[child])) ++child;
    if (!comes_before(heap[child], last)) break;
    heap[i] = heap[child];
    i = child;
  }
  // With nothing left there is no slot to fill, and first becomes null, which is how the callers
  // see an empty heap.
  if (n > 0) heap[i] = last;
  flow->first = n > 0 ? heap[0] : nullptr;
}

// Opens the walker of one section and files it among the waiting ones; nothing for a section
// without items.
void flow_add(SectionFlow *flow, int16_t index, int arg) {
  SectionRecord *s = sect_by_index(index);
  if (!s) return;
  // A section has room for one item walker, so two flows over the same section cannot run at once.
  // stdout is flushed first to keep its text ahead of the message on stderr.
  if (s->walker) {
    std::fflush(stdout);
    std::fprintf(stderr, "FATAL: multiple flow walkers for %d:%s\n", int(index),
                 sect_name_or(s, "<nameless>"));
    asm_fatal_exit(2);
  }
  s->walk_location = 0;
  s->walker = items_walk_new(&s->items);
  // The first step is made here, so a walker in the heap stands on an item and has a line to sort
  // by. A section with no items gives its walker back at once.
  ItemEntry *item = flow_step(s->walker, index, arg);
  if (!item) {
    items_walk_free(s->walker, 0);
    s->walker = nullptr;
    return;
  }
  auto *sw = static_cast<SectionWalker *>(pmm_get(g_walker_pool));
  sw->section = index;
  sw->record = s;
  sw->item = item;
  sw->key = items_walk_line(s->walker);
  flow_file(flow, sw);
}

// Takes the waiting walker with the lowest key out of the list, or null.
SectionWalker *flow_take_first(SectionFlow *flow) {
  SectionWalker *sw = flow->first;
  if (sw) flow_unfile_first(flow);
  return sw;
}

}  // namespace

// Opens a merged walk over the items of the sections from 1 to count - 1 and the section first.
// The flow has no current walker yet; the first sect_flow_advance picks it.
SectionFlow *sect_flow_open(int16_t first, int count, int arg) {
  // The pool outlives the flow and is shared by later ones until asm_section_reset frees it.
  if (!g_walker_pool) g_walker_pool = pmm_pool_new(long(sizeof(SectionWalker)), 50, 10);
  if (!g_walker_pool) return nullptr;
  auto *flow = static_cast<SectionFlow *>(mmi_calloc(long(sizeof(SectionFlow))));
  // first is filed before the others, and the loop leaves it out so that it is not opened twice.
  // Later filings win ties: with first 2 and count 4 the filing order is 2, 1, 3, and equal keys
  // come out as 3, 1, 2.
  flow_add(flow, first, arg);
  for (int i = 1; i < count; ++i)
    if (i != first) flow_add(flow, int16_t(i), arg);
  return flow;
}

// Moves the flow to its next item in line order and reports the section and its item walker. The
// current walker is kept outside the heap while it is in use. The result is -1 at the end, with
// index and walker left untouched.
int sect_flow_advance(SectionFlow *flow, int16_t *index, ItemWalker **walker, int arg) {
  if (!flow) return -1;
  if (!flow->current) {
    flow->current = flow_take_first(flow);
  } else {
    SectionWalker *sw = flow->current;
    SectionRecord *s = sw->record;
    ItemEntry *item = s && s->walker ? flow_step(s->walker, sw->section, arg) : nullptr;
    if (!item) {
      // The section has run out of items, so its walker is released and the first waiting one
      // takes over, already standing on its item.
      flow_free(sw);
      flow->current = flow_take_first(flow);
    } else {
      sw->item = item;
      // The step returned an item: the walker's line is that item's.
      sw->key = s->walker->line;
      SectionWalker *next = flow->first;
      // The comparison is strict, so the flow stays in a section while no other has a lower line.
      // With the current walker at 12, a waiting 12 does not interrupt it but a waiting 9 does.
      if (next && next->key < sw->key) {
        flow_unfile_first(flow);
        flow_file(flow, sw);
        flow->current = next;
      }
    }
  }
  if (!flow->current) return -1;
  SectionRecord *s = flow->current->record;
  if (index) *index = flow->current->section;
  if (walker) *walker = s ? s->walker : nullptr;
  return 0;
}

int sect_flow_close(SectionFlow *flow) {
  if (!flow) return -1;
  // The current walker is not in the heap and has to be freed separately. A flow may be closed
  // before its end; the loop then releases the walkers that still wait, so their sections can be
  // walked again.
  flow_free(flow->current);
  while (SectionWalker *sw = flow_take_first(flow)) flow_free(sw);
  if (flow->waiting) mmi_free(flow->waiting, long(sizeof(SectionWalker *)) * flow->capacity);
  mmi_free(flow, long(sizeof(SectionFlow)));
  return 0;
}

// ---- Passes ----

namespace {

// Called for each symbol of letter L. A symbol without a value is passed over, and an expression
// that gives no number by evaluation or conversion is reported under the name of its section.
void eval_org(SymbolRecord *sym, void *argp) {
  auto *d = static_cast<DiagList *>(argp);
  if (!sym->value) return;
  EvalStatus r = expr_evaluate(sym->value);
  if (r == EVAL_NUMBER || expr_to_number(sym->value) == 0) return;
  const SectionRecord *s = sect_at(int(sym->m.index));
  std::string text = strbuf_cstr(expr_to_text(sym->value, 0));
  diag_add_assembling(d, diag_error(d, E_CANNOT_EVALUATE_ORIGIN_EXPRESSION,
                                    sect_name_or(s, "Nameless"), text.c_str()));
}

}  // namespace

void sect_eval_orgs(DiagList *d) { sym_walk_letter('L', eval_org, d); }

void sect_check_pages(AsmContext *ctx) {
  DiagList *d = ctx ? ctx->diag : diag();
  for (int i = 1; i < i3e_section_count(); ++i) {
    const SectionRecord *s = sect_at(i);
    // A page size of 0 means that the section has no limit to check.
    if (!s || s->rec.page_size == 0) continue;
    uint32_t page = s->rec.page_size;
    ValueRange r = sect_size_range(s);
    // The lower bound of the size is what gets compared, so the check uses the smallest size the
    // section can have.
    uint32_t size = range_is_empty(r) ? 0 : uint32_t(r.lo);
    const char *name = sect_name_or(s, "Nameless");
    if (s->flags & SECT_ABSOLUTE) {
      int ok = 0;
      uint32_t base = origin_of(i, &ok);
      // The section must end inside the page where it starts. With page 0x100 and base 0x1F0 a
      // size of 0x10 gives 0xF0 + 0x10 = 0x100 and fits, while 0x20 gives 0x110 and is reported.
      // The sum is made in 64 bits so that it cannot wrap.
      if (uint64_t(base % page) + size > page)
        diag_add_assembling(d, diag_error(d, E_SECTION_TEXT, name, "page boundary crossed"));
    } else if (size > page) {
      diag_add_assembling(d, diag_error(d, E_SECTION_TEXT, name, "size exceeds page size"));
    }
  }
}

// Rewrites the names of overlaid and joined sections into one form: pool@join@base, pool@base or
// base@join. A name given as a string in DEFSECT takes precedence over the part of the section
// name. Running it twice on the same section would split the rewritten name again.
void sect_build_group_names() {
  for (int i = 1; i < i3e_section_count(); ++i) {
    SectionRecord *s = sect_at(i);
    if (!s) continue;
    bool overlay = (s->rec.attr2 & I3E_SA2_O) != 0;
    bool joined = (s->rec.attr1 & I3E_SA1_J) != 0;
    if (!overlay && !joined) continue;
    // The name split at '@': before the first, between the first and second, after the second.
    StrBuf *part[3] = {strbuf_new(80), strbuf_new(80), strbuf_new(80)};
    int at = 0;
    for (const char *p = s->rec.name ? s->rec.name : ""; *p; ++p) {
      if (*p == '@') {
        ++at;
        continue;
      }
      // Further '@' characters are left out and the text behind them joins the third part:
      // "a@b@c@d" is split into "a", "b" and "cd".
      strbuf_putc(part[at < 2 ? at : 2], *p);
    }
    StrBuf *join = strbuf_new(80);
    StrBuf *pool = strbuf_new(80);
    StrBuf *base = strbuf_new(80);
    // Without a JOIN string the group is the second part. OVERLAY "p" with JOIN and the name "b@g"
    // therefore gives "p@g@b".
    strbuf_set(join, s->join_name ? s->join_name : part[1]);
    if (overlay) {
      if (s->overlay_name) {
        strbuf_set(pool, s->overlay_name);
        strbuf_set(base, part[0]);
      } else {
        strbuf_set(pool, part[0]);
        // When the pool comes from the section name, the base is behind it. It is the third part
        // if the join group also takes one, as in "p@g@b", and the second part otherwise, as in
        // "p@b".
        strbuf_set(base, joined && !s->join_name ? part[2] : part[1]);
      }
    } else {
      strbuf_set(base, part[0]);
    }
    // A base that starts with a blank is treated as no name. The section " P" joined in group "g"
    // becomes "@g".
    if (strbuf_cstr(base)[0] == ' ') strbuf_clear(base);
    StrBuf *out = strbuf_new(80);
    if (overlay && joined) {
      strbuf_append(out, pool);
      strbuf_putc(out, '@');
      strbuf_append(out, join);
      strbuf_putc(out, '@');
      strbuf_append(out, base);
    } else if (overlay) {
      strbuf_append(out, pool);
      strbuf_putc(out, '@');
      strbuf_append(out, base);
    } else {
      strbuf_append(out, base);
      strbuf_putc(out, '@');
      strbuf_append(out, join);
    }
    // The table owns the name: replace it in place with a copy of the library's kind.
    char *copy = static_cast<char *>(std::malloc(size_t(strbuf_length(out)) + 1));
    std::memcpy(copy, strbuf_cstr(out), size_t(strbuf_length(out)) + 1);
    // The old name can go now, because the parts and the output were built from copies of it.
    std::free(s->rec.name);
    s->rec.name = copy;
    for (StrBuf *p : part) strbuf_free(p);
    strbuf_free(join);
    strbuf_free(pool);
    strbuf_free(base);
    strbuf_free(out);
  }
}

namespace {

struct SummaryArgument {
  const TargetDescription *target;
  FILE *stream;
  // The width of the address title, so that the blanks printed for a section without an origin
  // fill the same column.
  int title_width;
};

// Prints one row of the summary. It is called for the symbols of letter S, and sect_define creates
// one of these for each section it makes.
void summary_line(SymbolRecord *sym, void *argp) {
  auto *a = static_cast<SummaryArgument *>(argp);
  int index = int(sym->m.index);
  const SectionRecord *s = sect_at(index);
  std::fprintf(a->stream, "%3ld ", long(index));
  int ok = 0;
  uint32_t base = origin_of(index, &ok);
  // A section without an L variable gets blanks in the address column, so that a missing origin
  // does not look like address 0.
  if (!i3e_var_find('L', uint32_t(index))) {
    std::fprintf(a->stream, "%*.*s ", a->title_width, a->title_width, "");
  } else if (a->target && a->target->listing.format_address) {
    std::fprintf(a->stream, "%s ", a->target->listing.format_address(int32_t(base)));
  } else {
    std::fprintf(a->stream, "%4.4lx ", static_cast<unsigned long>(base));
  }
  ValueRange r = sect_size_range(s);
  uint32_t size = range_is_empty(r) ? 0 : uint32_t(r.lo);
  std::fprintf(a->stream, "%4.4lx ", static_cast<unsigned long>(size));
  std::fprintf(a->stream, "%5ld ", long(s ? int32_t(s->cycles) : 0));
  // Names that start with a blank are shown as empty, in line with the treatment of such names in
  // sect_build_group_names.
  const char *name = s && s->rec.name && s->rec.name[0] != ' ' ? s->rec.name : "";
  std::fprintf(a->stream, "%s\n", name);
}

}  // namespace

void sect_print_summary(const TargetDescription *t, FILE *stream) {
  if (!stream) return;
  // The title is also the measure for the address column in the rows below, so both come from this
  // one string.
  const char *title = t && t->listing.address_title ? t->listing.address_title : "ADDR";
  std::fprintf(stream, "Section summary:\n\n");
  std::fprintf(stream, "%-3s %s %-4s %-5s %s\n", " NR", title, "SIZE", "CYCLE", "NAME");
  SummaryArgument arg{t, stream, int(std::strlen(title))};
  sym_walk_letter('S', summary_line, &arg);
}

void asm_section_reset() {
  // The item blocks of every section, which the run keeps to its end.
  for (int i = 1; i < i3e_section_count(); ++i) {
    SectionRecord *s = sect_at(i);
    if (!s) continue;
    // Writers are freed before the item lists they write to, in the same order as in sect_destroy.
    items_writer_free(s->writer);
    s->writer = nullptr;
    items_list_drop(&s->items);
  }
  sect_destroy(g_placeholder);
  // Walker records come from this pool, so flows must be closed before this point. Nulling the
  // pointer lets the next sect_flow_open make a new pool.
  if (g_walker_pool) pmm_pool_free(g_walker_pool);
  g_walker_pool = nullptr;
}
