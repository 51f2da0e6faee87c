// Symbolic-debug driver: keeps the SYMB texts, walks the sections' items to
// give each text or source line its address, and drives the symbolic-debug
// text library through its two passes (see asm_symbolic_debug_driver.h).
#include "asm_symbolic_debug_driver.h"

#include <cstring>
#include <map>
#include <vector>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_items.h"
#include "asm_main.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "asm_symbolic_debug.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "mmi.h"
#include "strbuf.h"

namespace {

// The driver of the run, for the library's services.
SdbDriver *g_sdb = nullptr;
// The text being parsed and the read position in it.
const char *g_text = nullptr;
// Meaningful only while g_text is set; sdbdrv_parse_text puts it back to 0 for a new text.
size_t g_pos = 0;
// The current location expression (not owned), or null.
EXPR_N *g_location = nullptr;
// The location built for line information (owned).
EXPR_N *g_line_location = nullptr;

// A SYMB text waiting for the next item with an address in its section.
struct Pending {
  // Borrowed: the item owns the pair, so dropping a Pending frees nothing.
  SymbolicDebugText *pair;
  int32_t line;
  // The text's own address, used if its section is left before an item with an address comes.
  int32_t address;
};

// Both passes start from this state; a leftover last_line or section would make the writing pass
// emit other records than were counted.
void reset(SdbDriver *sdb) {
  sdb->section = 0;
  sdb->last_line = 0;
  sdb->first_line = 0;
}

// R<section> + offset (R alone for 0); with wide set the R index is written 6 units wide.
EXPR_N *section_location(int section, int32_t offset, bool wide) {
  i3e_push_variable('R', static_cast<uint32_t>(section));
  // The width applies to the top of the expression stack, so it has to be set while R is still
  // there, before the offset is pushed.
  if (wide) i3e_set_top_width(6);
  if (offset != 0) {
    i3e_push_i32(offset);
    i3e_apply_operator(EXPR_ADD);
  }
  return i3e_pop();
}

// Takes ownership of e. g_location is replaced together with the freed expression, since it may
// still point at it.
void set_line_location(EXPR_N *e) {
  i3e_expr_free(g_line_location);
  g_line_location = e;
  g_location = e;
}

// Parses one kept text with its running line, section and address.
void parse_text(SdbDriver *sdb, SymbolicDebugText *pair, int32_t line, int section,
                int32_t address) {
  if (sdb->mode != 1 || !pair || !pair->text) return;
  DiagList *d = diag();
  diag_push_line(d, line);
  // The location is built once and stays with the pair, so a later parse of the same text reuses
  // it. For section 0 it stays null, and the library is then given -1 as the location.
  if (!pair->location && section > 0) pair->location = section_location(section, address, false);
  if (pair->location) expr_evaluate(pair->location);
  const char *error = sdbdrv_parse_text(strbuf_cstr(pair->text), pair->location);
  if (error) diag_add(d, line, diag_error(d, E_SYMBOLIC_DEBUG_ERROR, error));
  diag_pop_line(d);
}

bool declared(int section) {
  SectionRecord *s = sect_at(section);
  return s && (s->flags & SECT_DEFSECT);
}

// The address of the last item that line_step saw in the section, which is where a block of that
// section gets closed.
int32_t walk_location_of(int section) {
  SectionRecord *s = sect_at(section);
  return s ? s->walk_location : 0;
}

// The line-information step of one item (mode 2).
void line_step(SdbDriver *sdb, int kind, uintptr_t payload, int32_t line, int section,
               int32_t address) {
  if (sdb->mode != 2) return;
  // Recorded before the target's hook can skip the step, so a skipped directive still moves the
  // section's location forward.
  if (SectionRecord *s = sect_at(section)) s->walk_location = address;
  if (kind == ITEM_CODE || kind == ITEM_INSN || kind == ITEM_DIRECTIVE) {
    AsmContext *ctx = asm_ctx;
    if (kind == ITEM_DIRECTIVE && ctx && ctx->target && ctx->target->hooks.debug_step &&
        ctx->target->hooks.debug_step(ctx, section, reinterpret_cast<void *>(payload)) == 0)
      return;
    int cur = sdb->section;
    // The walk has moved to another section: the open block ends at the last address seen in the
    // old one. An undeclared section never had a block opened, hence the test.
    if (cur > 0 && cur != section && declared(cur)) {
      set_line_location(section_location(cur, walk_location_of(cur), true));
      sdb_line_block_end();
    }
    if (sect_at(cur)) {
      set_line_location(section_location(cur, walk_location_of(cur), true));
    } else {
      set_line_location(expr_new_number(-1));
    }
    // Never true for the closing step of end_pass, which passes section 0.
    if (section > 0 && section != cur) {
      SectionRecord *s = sect_at(section);
      if (declared(section) && s->rec.name) {
        set_line_location(section_location(section, s->walk_location, true));
        StrBuf *name = strbuf_new(64);
        // With a source line the name is made an identifier plus line number; without one it is
        // the raw section name followed by the text of its location.
        if (line != -1) {
          sdbdrv_block_name(s->rec.name, line, name);
        } else {
          strbuf_set_cstr(name, s->rec.name);
          EXPR_N *copy = i3e_expr_copy(g_line_location);
          strbuf_append(name, expr_to_text(copy, 0));
          i3e_expr_free(copy);
        }
        sdb_line_block_begin(strbuf_cstr(name));
        strbuf_free(name);
      }
      // Stored even when no block was opened; the declared() tests then hold back line records and
      // the block end for it.
      sdb->section = static_cast<int16_t>(section);
      sdb->first_line = 1;
    }
    if (line != -1 && sdb->map && declared(sdb->section)) {
      long file_line = 0;
      const char *file = nullptr;
      if (linemap_lookup(sdb->map, static_cast<uint32_t>(line), &file_line, &file) &&
          file_line != sdb->last_line) {
        sdb_line_record(static_cast<uint32_t>(file_line));
        if (sdb->first_line) sdb_line_record(static_cast<uint32_t>(file_line));
        sdb->first_line = 0;
        sdb->last_line = static_cast<int32_t>(file_line);
      }
    }
  } else if (kind == ITEM_FILE_START) {
    auto *name = reinterpret_cast<StrBuf *>(payload);
    if (name && line != -1) sdb_line_file_begin(strbuf_cstr(name));
  } else if (kind == ITEM_FILE_END) {
    sdb_line_file_end();
  }
  // Ends the use of the location, not its life: g_line_location keeps it until the next
  // set_line_location.
  g_location = nullptr;
}

void end_pass(SdbDriver *sdb) {
  // An artificial item without line or section closes the block still open. It must come before
  // sdb_end, while the pass can still take records; outside mode 2 it does nothing.
  if (sdb) line_step(sdb, ITEM_CODE, 0, -1, 0, 0);
  set_line_location(nullptr);
  g_location = nullptr;
  sdb_end();
}

// Tells which items a waiting text passes over. Debug items are among them, so several texts in a
// row all wait for the same following item.
bool carries_no_address(int kind) {
  switch (kind) {
    case ITEM_EMPTY:
    case ITEM_LINE:
    case ITEM_GROUP:
    case ITEM_ALT_MARKER:
    case ITEM_DEBUG:
    case ITEM_HELD_MESSAGE:
    case ITEM_BLOCK_LINK:
    case ITEM_END:
      return true;
    default:
      return false;
  }
}

}  // namespace

SdbDriver *sdbdrv_create(LineMap *map) {
  auto *sdb = new SdbDriver{};
  sdb->map = map;
  g_sdb = sdb;
  sdb_reset();
  return sdb;
}

// Kept texts are not freed here, as they belong to their items.
void sdbdrv_destroy(SdbDriver *sdb) {
  if (!sdb) return;
  if (g_sdb == sdb) g_sdb = nullptr;
  set_line_location(nullptr);
  sdb_reset();
  delete sdb;
}

void sdbdrv_set_modes(SdbDriver *sdb, int hll_mode, int local_mode) {
  if (!sdb) return;
  sdb->mode = hll_mode;
  sdb->local = local_mode;
}

// Overwrites the pair's fields without freeing them, so the pair must not own anything yet. The
// count of kept texts later settles the automatic modes.
int sdbdrv_add_symb(SdbDriver *sdb, SymbolicDebugText *pair, const char *text) {
  if (!sdb || !pair || (sdb->mode != 1 && sdb->mode != 3)) return -1;
  pair->text = strbuf_from_cstr(text ? text : "");
  pair->location = nullptr;
  sdb->kept++;
  return 0;
}

void sdbdrv_free_text(SymbolicDebugText *pair) {
  if (!pair) return;
  strbuf_free(pair->text);
  i3e_expr_free(pair->location);
  pair->text = nullptr;
  pair->location = nullptr;
}

void sdbdrv_begin(SdbDriver *sdb, int hll_mode, int local_mode) {
  if (!sdb) return;
  g_sdb = sdb;
  // The automatic modes are settled here and stored, so the writing pass runs with the same
  // choice. With hll_mode 3 and local_mode 2, five kept texts give mode 1 and local 0; no kept
  // text gives mode 2 and local 1.
  sdb->mode = hll_mode == 3 ? (sdb->kept ? 1 : 2) : hll_mode;
  sdb->local = local_mode == 2 ? (sdb->kept ? 0 : 1) : local_mode;
  reset(sdb);
  sdb_begin(nullptr, 3, sdb->local);
}

void sdbdrv_set_source(StrBuf *name) {
  if (name) sdb_set_name(strbuf_cstr(name));
}

void sdbdrv_run(AsmContext *ctx) {
  SdbDriver *sdb = ctx ? ctx->sdb : g_sdb;
  if (!sdb) return;
  // Without kept texts or line information the walk gives the library nothing, in
  // either pass: emission walks the same items after it, to the same label
  // locations, so the walk is left to it.
  if (sdb->mode != 2 && (sdb->mode != 1 || sdb->kept == 0)) return;
  SectionFlow *flow = sect_flow_open(-1, i3e_section_count(), 1);
  if (!flow) return;
  std::map<int, std::vector<Pending>> pending;
  bool have_previous = false;
  int previous = 0;
  // Parses the texts waiting in a section, at their own addresses or at the one given. The list is
  // swapped out first, so no text is parsed twice.
  auto flush = [&](int section, bool own, int32_t address) {
    auto it = pending.find(section);
    if (it == pending.end()) return;
    std::vector<Pending> list;
    list.swap(it->second);
    for (Pending &p : list) parse_text(sdb, p.pair, p.line, section, own ? p.address : address);
  };
  for (;;) {
    int16_t index = 0;
    ItemWalker *walker = nullptr;
    int r = sect_flow_next(flow, &index, &walker, 1);
    // On leaving a section, or at the end of the walk, no further item can give the waiting texts
    // an address, so they fall back to their own.
    if (have_previous && (r != 0 || index != previous)) flush(previous, true, 0);
    if (r != 0) break;
    have_previous = true;
    previous = index;
    ItemEntry *e = items_walk_entry(walker);
    int kind = items_walk_kind(walker);
    int32_t line = items_walk_line(walker);
    ValueRange a = items_walk_address(walker);
    int32_t address = range_is_empty(a) ? 0 : a.lo;
    uintptr_t payload = e ? e->payload : 0;
    bool placeholder = index < 1;
    // A text met at address 16 and followed by an instruction at 20 gets 20; with nothing after it
    // in the section it gets 16. Below section 1 texts do not wait and are parsed at once.
    if (!carries_no_address(kind) || placeholder) {
      flush(index, false, address);
      if (kind == ITEM_DEBUG)
        parse_text(sdb, reinterpret_cast<SymbolicDebugText *>(payload), line, index, address);
    } else if (kind == ITEM_DEBUG) {
      pending[index].push_back(
          Pending{reinterpret_cast<SymbolicDebugText *>(payload), line, address});
    }
    line_step(sdb, kind, payload, line, index, address);
  }
  sect_flow_close(flow);
}

void sdbdrv_end(SdbDriver *sdb) { end_pass(sdb); }

// Takes no modes: it relies on those settled by sdbdrv_begin.
void sdbdrv_begin_writing(SdbDriver *sdb, FILE *object) {
  if (!sdb) return;
  g_sdb = sdb;
  reset(sdb);
  sdb_begin(object, 3, sdb->local);
}

void sdbdrv_end_writing(SdbDriver *sdb) { end_pass(sdb); }

const char *sdbdrv_tool_text() { return sdb_tool_text(); }

// ---- Services ----

int sdbdrv_next_char() {
  // After the end of the text g_text is null, so further calls keep returning 0 instead of reading
  // past it.
  if (!g_text) return 0;
  char c = g_text[g_pos];
  if (c == '\0') {
    g_text = nullptr;
    return 0;
  }
  g_pos++;
  // Keeps bytes from 0x80 up positive: 0xE9 is returned as 233, not as a negative number.
  return static_cast<unsigned char>(c);
}

void sdbdrv_fatal(const char *text) { diag_fatal(diag(), nullptr, F_SYMBOLIC_DEBUG_ERROR, text); }

void sdbdrv_push_location() {
  if (g_location) {
    i3e_push_copy(g_location);
  } else {
    i3e_push_i32(-1);
  }
}

int sdbdrv_push_symbol_value(MUFOM *record) {
  if (!record) return 0;
  SymbolRecord *sym = sym_of(record);
  // Nothing is on the stack in this case, so the caller must check the result before using the
  // top.
  if (record->kind == I3E_KIND_N && !sym->value) return 0;
  if (!sym->value) {
    i3e_push_mufom(record);
    return 1;
  }
  // Evaluation and conversion work on a copy, leaving the symbol's own value as it is for the rest
  // of the assembly.
  EXPR_N *copy = i3e_expr_copy(sym->value);
  EvalStatus status = expr_evaluate(copy, EVAL_FULL_WIDTH, EVAL_FORCE);
  bool usable = status == EVAL_NUMBER || status == EVAL_RELOCATABLE;
  if (usable && expr_convert_tree(copy) == CONVERT_NOT_CONVERTIBLE) usable = false;
  // A value that cannot be expressed in the object costs a warning and becomes 0, so the caller
  // still finds one expression pushed.
  if (!usable) {
    DiagList *d = diag();
    diag_add_assembling(d, diag_warning(d, W_DEBUG_INFORMATION_CANNOT_EMIT,
                                        record->name ? record->name : "<Nameless>"));
    i3e_expr_free(copy);
    copy = expr_new_number(0);
  }
  i3e_push_expr(copy);
  return 1;
}

int sdbdrv_section_info(int section, uint32_t *size, int *kind) {
  SectionRecord *s = sect_at(section);
  if (!s) return 0;
  ValueRange r = sect_size_range(s);
  if (size) *size = range_is_empty(r) ? 0 : static_cast<uint32_t>(r.lo);
  // Executable is tested first: a section with both attributes counts as code.
  if (kind) *kind = (s->rec.attr1 & I3E_SA1_X) ? 1 : (s->rec.attr1 & I3E_SA1_R) ? 3 : 2;
  return 1;
}

const char *sdbdrv_parse_text(const char *text, EXPR_N *location) {
  g_text = text;
  g_pos = 0;
  g_location = location;
  const char *error = sdb_parse();
  // Text and location are borrowed for this call, so the globals are cleared before the caller may
  // free them.
  g_text = nullptr;
  g_location = nullptr;
  return error;
}

void sdbdrv_block_name(const char *section_name, int32_t line, StrBuf *out) {
  strbuf_clear(out);
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; section_name[i]; ++i) {
    char c = section_name[i];
    if (i == 0) {
      if (digit(c)) {
        strbuf_putc(out, '_');
        strbuf_putc(out, c);
      } else {
        strbuf_putc(out, letter(c) ? c : '_');
      }
    } else {
      strbuf_putc(out, letter(c) || digit(c) ? c : '_');
    }
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "__%ld", static_cast<long>(line));
  strbuf_append_cstr(out, buf);
}

// Drops the driver without deleting it; sdbdrv_destroy does that.
void asm_symbolic_debug_driver_reset() {
  set_line_location(nullptr);
  g_sdb = nullptr;
  g_text = nullptr;
  g_pos = 0;
  sdb_reset();
}
