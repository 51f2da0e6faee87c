// Macro preprocessor state: tables, conditional assembly, the line filter,
// DEFINE symbols and their substitution, and the collection of MACRO and DUP
// definitions.
#include "asm_macro.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_keyword.h"
#include "asm_macro_expand.h"
#include "asm_main.h"
#include "asm_scan.h"
#include "htab.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

// Starting size of the three tables. With 511 buckets the first rebuild comes at 1022 names and
// gives 2044 buckets.
constexpr uint32_t kBuckets = 511;
constexpr char kDefaultStart[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ._@";
// Unlike the start set this one has no @, so by default an @ can begin a name but also ends the
// one before it: a@b reads as a and then @b.
constexpr char kDefaultContinue[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ._0123456789";

// Folds ASCII letters only; bytes above 0x7F pass through unchanged, whatever the locale.
unsigned char ascii_upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Entry and bit of a name in the gate's shapes of macro names.
uint32_t &shape_entry(MacroState *ms, const char *name) {
  // The letter is folded so that one entry serves both comparisons. An empty name lands on entry
  // 0, that of its terminator.
  return ms->gate.macro_shapes[ascii_upper(static_cast<unsigned char>(name[0]))];
}
// Bit n stands for length n, and lengths of 31 and more share the top bit: length 4 gives 16,
// length 40 gives 1u << 31. The cap also keeps the shift within 32 bits.
uint32_t shape_bit(size_t length) { return 1u << (length < 31 ? length : 31); }

// Case-blind hash, so that one table serves both comparisons.
uint32_t name_hash(const void *key) {
  const std::string *s = static_cast<const std::string *>(key);
  uint32_t h = 0;
  // Unsigned arithmetic wraps, so long names are fine. "ab" and "AB" both give 65 * 31 + 66 =
  // 2081.
  for (unsigned char c : *s) h = h * 31u + ascii_upper(c);
  return h;
}

bool same_nocase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(static_cast<unsigned char>(a[i])) !=
        ascii_upper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Key and comparisons of the three tables (each item starts with or is its name).
const void *define_key(const void *item) { return &static_cast<const DefineEntry *>(item)->name; }
const void *macro_key(const void *item) {
  return &static_cast<const MacroDefinition *>(item)->name;
}
// A local label's item is itself the std::string, so item and key are the same pointer.
const void *label_key(const void *item) { return item; }

// Nonzero means equal, the reverse of strcmp. Both comparisons read the item's name through Key,
// so they stay valid only while the item lives.
template <const void *(*Key)(const void *)>
int compare_exact(const void *key, const void *item) {
  return *static_cast<const std::string *>(key) == *static_cast<const std::string *>(Key(item));
}
template <const void *(*Key)(const void *)>
int compare_nocase(const void *key, const void *item) {
  return same_nocase(*static_cast<const std::string *>(key),
                     *static_cast<const std::string *>(Key(item)));
}

long running_line(const MacroState *ms) {
  if (ms->scanner) return ms->scanner->running_line;
  return 0;
}

// Puts the message at the current running line; cond_check_closed calls diag_add itself because
// its messages belong to the lines of the IFs.
void report(MacroState *ms, const char *text) {
  if (text) diag_add(ms->diag, static_cast<int>(running_line(ms)), text);
}

const char *keyword(MacroState *ms, int token, const char *dflt) {
  return ms->keywords ? kw_name(ms->keywords, token, 0, 0, dflt) : dflt;
}

template <typename T>
void free_table(HashTable *t) {
  if (!t) return;
  // Collect the items first: the table does not own them.
  static std::vector<void *> *sink;
  std::vector<void *> items;
  // The walk callback is a lambda without captures, so the vector reaches it through this static
  // pointer, which is set anew on each call.
  sink = &items;
  htab_walk(t, [](void *item) {
    sink->push_back(item);
    return 1;
  });
  for (void *item : items) {
    // Take the item out before deleting it: its key lies inside the item, and the table must not
    // be left pointing at freed memory.
    htab_remove(t, item);
    delete static_cast<T *>(item);
  }
  htab_free(t);
}

// 1 when the group around the innermost one is active (the state the innermost group started from).
int enclosing_active(const MacroState *ms) {
  // Each frame saves the state from before its IF, so the last frame holds the state around the
  // innermost group. With no IF open the surroundings count as active.
  return ms->conds.empty() ? 1 : ms->conds.back().active;
}

// Evaluates an IF or ELIF condition: its truth, reporting 265 or 266.
int condition_value(MacroState *ms, EXPR_N *cond, const char *name) {
  // A missing, unknown or non-integral condition counts as false, so the group's ELIF or ELSE can
  // still be taken. Any nonzero value, a negative one included, is true.
  if (!cond) return 0;
  int32_t v = 0;
  MacroIntStatus r = macro_eval_int(cond, &v, 1);
  if (r == MACRO_INT_UNKNOWN) {
    report(ms, diag_error(ms->diag, E_CANNOT_EVALUATE_ARGUMENT_UNKNOWN, name, ""));
    return 0;
  }
  if (r == MACRO_INT_NOT_INTEGRAL) {
    report(ms, diag_error(ms->diag, E_ARGUMENT_NOT_INTEGRAL, name, ""));
    return 0;
  }
  return v != 0;
}

// Warning 132 when the IF and this line lie in different files.
void check_same_file(MacroState *ms, long line) {
  if (!asm_ctx) return;
  long if_no = 0, no = 0;
  const char *if_file = nullptr, *file = nullptr;
  // The running lines of the IF and of this directive are turned back into file names. If either
  // cannot be mapped, no warning is given.
  if (!linemap_lookup(&asm_ctx->line_map, static_cast<uint32_t>(ms->if_line), &if_no, &if_file))
    return;
  if (!linemap_lookup(&asm_ctx->line_map, static_cast<uint32_t>(line), &no, &file)) return;
  if (!if_file || !file || std::strcmp(if_file, file) == 0) return;
  report(ms, diag_warning(ms->diag, W_STARTED_PREVIOUS_FILE_LINE, keyword(ms, TK_IF, "IF"), if_file,
                          if_no));
}

void count_if(MacroState *ms, int delta) {
  if (ms->frames.empty()) return;
  // Counts the IFs opened within the innermost expansion. The count stops at zero, as an ENDIF may
  // close a group that was opened before the expansion began.
  MacroCall *f = ms->frames.back();
  if (delta > 0)
    ++f->open_ifs;
  else if (f->open_ifs > 0)
    --f->open_ifs;
}

// Prepares a body line: DEFINE symbols substituted at collection time, except
// the name after DEFINE or UNDEF.
std::string prepare_body_line(MacroState *ms, const char *line) {
  std::string out;
  const char *p = line;
  while (is_blank(*p)) out.push_back(*p++);
  // The first word is substituted by itself, because the directive check below needs the word as
  // written and not its value.
  size_t n = macro_ident_length(ms, p);
  if (n > 0) {
    std::string word(p, n);
    const char *v = define_value(ms, word.c_str());
    out.append(v ? v : word);
    p += n;
    const KeywordEntry *row = ms->keywords ? kw_find(ms->keywords, word.c_str()) : nullptr;
    bool keep_name = row && (row->token == TK_DEFINE || row->token == TK_UNDEF);
    while (is_blank(*p)) out.push_back(*p++);
    // Without this, a symbol X with the value 5 would turn the body line UNDEF X into UNDEF 5, and
    // the expansion would act on the wrong name.
    if (keep_name) {
      // Copy up to the end of the second word unchanged.
      size_t m = macro_ident_length(ms, p);
      out.append(p, m);
      p += m;
    }
  }
  std::string rest(p), sub;
  // define_substitute leaves sub empty when it replaces nothing, so its result decides which of
  // the two strings to append.
  out.append(define_substitute(ms, rest, &sub) ? sub : rest);
  return out;
}

// Token of the directive of a body line: the first word, or after a label in column 1 the next.
int body_line_directive(MacroState *ms, const char *line) {
  int tok = line_first_keyword(ms, line);
  // Only a name in column 1 counts as a label. "loop DUP 3" gives TK_DUP, while an indented "foo
  // DUP 3" stays TK_IDENT, since line[0] is a blank there.
  if (tok == TK_IDENT && ms->ident_start[static_cast<unsigned char>(line[0])]) {
    const char *p = line + macro_ident_length(ms, line);
    while (is_blank(*p)) ++p;
    if (!ms->ident_start[static_cast<unsigned char>(*p)]) return 0;
    return line_first_keyword(ms, p);
  }
  return tok;
}

// Operations handed to the scanner.
int op_expansion_line(MacroState *ms, std::string *line, int *counted_new) {
  *counted_new = 0;
  // Zero tells the scanner that no expansion supplies the line. With 1 the line came from here,
  // and counted_new is set only when it was taken from a stored body.
  if (!macro_expanding(ms)) return 0;
  if (macro_expansion_in_file(ms) && ms->scanner) {
    // This kind of expansion takes its lines from the file itself, so they are not counted as new;
    // only the substitution is applied to them.
    if (scanner_read_file_line(ms->scanner, line, 0)) macro_substitute_file_line(ms, line);
    return 1;
  }
  macro_next_body_line(ms, line);
  *counted_new = 1;
  // The expansion line stands at the line of the file being read (the call),
  // not at the lines that follow it.
  if (asm_ctx && ms->scanner && ms->scanner->file) {
    const char *file;
    long at, running;
    scanner_position(ms->scanner, &file, &at, &running);
    // The line now being supplied will get the next running number, hence running + 1, and is
    // mapped to the file line at.
    linemap_add(&asm_ctx->line_map, static_cast<uint32_t>(running + 1), static_cast<uint32_t>(at),
                file);
  }
  return 1;
}

int op_line_filter(MacroState *ms, const char *line, const char *, long) {
  // The file and line arguments are not used; the filter works with running lines, as the if_line
  // values it saves are running lines too.
  return macro_line_filter(ms, running_line(ms), line);
}

const char *op_define_value(MacroState *ms, const char *name) { return define_value(ms, name); }

int op_substitute(MacroState *ms, std::string *text) {
  std::string out;
  // The text is swapped only on success, so a result of 0 means that it is unchanged.
  if (!define_substitute(ms, *text, &out)) return 0;
  text->swap(out);
  return 1;
}

void *op_find_macro(MacroState *ms, const char *name) { return macro_find(ms, name); }

void op_file_event(MacroState *ms, const char *name) {
  // A null name signals that the file was closed.
  if (name)
    macro_file_opened(ms);
  else
    macro_file_closed(ms);
}

void op_identifier_chars(MacroState *ms, const char *start, const char *cont) {
  macro_set_identifier_chars(ms, start, cont);
}

uint32_t op_define_count(MacroState *ms) { return htab_count(ms->defines); }

// The test of macro_find before its lookup: a macro's name has a first letter and a length
// that some macro's name has.
bool op_may_be_macro(MacroState *ms, std::string_view name) {
  // A false answer is final, a true one is not: macro_purge leaves the shape bits set, and
  // different names can share a shape, so macro_find must still look the name up.
  if (htab_count(ms->macros) == 0 || name.empty()) return false;
  uint32_t shapes = ms->gate.macro_shapes[ascii_upper(static_cast<unsigned char>(name[0]))];
  return shapes != 0 && (shapes & shape_bit(name.size()));
}

const ScanMacroGate *op_gate(MacroState *ms) { return &ms->gate; }

// The entries are matched to the members of ScanMacroOperations by position, so the order here
// must follow the declaration.
constexpr ScanMacroOperations kOps = {
    op_expansion_line, op_line_filter,      op_define_value, op_substitute,   op_find_macro,
    op_file_event,     op_identifier_chars, op_define_count, op_may_be_macro, op_gate};

}  // namespace

// ---- State ----

MacroState *macro_state_create(DiagList *diag) {
  MacroState *ms = new (std::nothrow) MacroState();
  if (!ms) return nullptr;
  ms->defines = htab_new(kBuckets, name_hash, compare_exact<define_key>, define_key);
  ms->macros = htab_new(kBuckets, name_hash, compare_exact<macro_key>, macro_key);
  ms->local_labels = htab_new(kBuckets, name_hash, compare_exact<label_key>, label_key);
  // All three pointers are assigned before this test, so the destroy call finds null for a table
  // that failed and free_table skips it.
  if (!ms->defines || !ms->macros || !ms->local_labels) {
    macro_state_destroy(ms);
    return nullptr;
  }
  // Must agree with the exact comparisons given to the tables above; macro_set_case changes both
  // together.
  ms->case_sensitive = 1;
  ms->active = 1;
  ms->diag = diag;
  macro_set_identifier_chars(ms, kDefaultStart, kDefaultContinue);
  return ms;
}

// Each open call owns its DUP definition. ms->current is not deleted here, because
// macro_define_begin has already put that definition into the macro table, which free_table
// empties.
void macro_state_destroy(MacroState *ms) {
  if (!ms) return;
  for (MacroCall *f : ms->frames) {
    delete f->dup;
    delete f;
  }
  ms->frames.clear();
  free_table<DefineEntry>(ms->defines);
  free_table<MacroDefinition>(ms->macros);
  free_table<std::string>(ms->local_labels);
  delete ms->pending_dup;
  delete ms;
}

// A null argument leaves its set as it is, otherwise the set is replaced as a whole. The loops
// stop at the terminator, so byte 0 is never marked and scans of a name end there.
void macro_set_identifier_chars(MacroState *ms, const char *start, const char *cont) {
  if (start) {
    std::memset(ms->ident_start, 0, sizeof ms->ident_start);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(start); *p; ++p)
      ms->ident_start[*p] = true;
  }
  if (cont) {
    std::memset(ms->ident_continue, 0, sizeof ms->ident_continue);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(cont); *p; ++p)
      ms->ident_continue[*p] = true;
  }
}

void macro_set_keywords(MacroState *ms, KeywordTables *kt) { ms->keywords = kt; }

void macro_set_case(MacroState *ms, int on) {
  ms->case_sensitive = on ? 1 : 0;
  // The items need not be rehashed, since name_hash folds case in both modes; only the comparison
  // differs.
  htab_set_compare(ms->defines, on ? compare_exact<define_key> : compare_nocase<define_key>);
  htab_set_compare(ms->macros, on ? compare_exact<macro_key> : compare_nocase<macro_key>);
  htab_set_compare(ms->local_labels, on ? compare_exact<label_key> : compare_nocase<label_key>);
}

void macro_set_scanner(MacroState *ms, Scanner *s) { ms->scanner = s; }

const ScanMacroOperations *macro_scanner_ops() { return &kOps; }

// Must run after every change to the frames, to active or to the number of DEFINE symbols, as the
// scanner reads these flags through op_gate. The macro shapes are not touched here;
// macro_define_begin keeps them.
void macro_refresh_gate(MacroState *ms) {
  ms->gate.expanding = !ms->frames.empty();
  ms->gate.skipping = !ms->active;
  ms->gate.defines = htab_count(ms->defines) != 0;
}

// ---- Conditional assembly ----

void cond_if(MacroState *ms, long line, EXPR_N *cond) {
  // Saves the outer group's state; cond_endif restores it. For IF 0, ELIF 1, ELSE the pair
  // active/decided runs 0/0, 1/1, 0/1: decided records that a branch was already taken.
  ms->conds.push_back(CondFrame{ms->active, ms->decided, ms->if_line});
  if (ms->active) {
    ms->active = condition_value(ms, cond, keyword(ms, TK_IF, "IF"));
    ms->decided = ms->active;
  } else {
    // Within a skipped group the condition is not evaluated, so it reports nothing, and marking
    // the group as decided keeps its ELIF and ELSE branches out too.
    ms->decided = 1;
  }
  ms->if_line = line;
  count_if(ms, 1);
  macro_refresh_gate(ms);
}

void cond_elif(MacroState *ms, long line, EXPR_N *cond) {
  const char *elif = keyword(ms, TK_ELIF, "ELIF");
  if (ms->conds.empty()) {
    report(ms, diag_error(ms->diag, E_WITHOUT_CORRESPONDING, elif, keyword(ms, TK_IF, "IF")));
    return;
  }
  check_same_file(ms, line);
  if (!ms->decided) {
    ms->active = condition_value(ms, cond, elif);
    ms->decided = ms->active;
  } else {
    // Once a branch was taken, later conditions are not evaluated, so unknown symbols in them go
    // unreported.
    ms->active = 0;
  }
  macro_refresh_gate(ms);
}

void cond_else(MacroState *ms, long line) {
  if (ms->conds.empty()) {
    report(ms, diag_error(ms->diag, E_WITHOUT_CORRESPONDING, keyword(ms, TK_ELSE, "ELSE"),
                          keyword(ms, TK_IF, "IF")));
    return;
  }
  check_same_file(ms, line);
  ms->active = !ms->decided;
  macro_refresh_gate(ms);
}

void cond_endif(MacroState *ms, long line) {
  if (ms->conds.empty()) {
    report(ms, diag_error(ms->diag, E_WITHOUT_CORRESPONDING, keyword(ms, TK_ENDIF, "ENDIF"),
                          keyword(ms, TK_IF, "IF")));
  } else {
    check_same_file(ms, line);
    // A reference into the vector: all three values must be copied out before pop_back.
    const CondFrame &f = ms->conds.back();
    ms->active = f.active;
    ms->decided = f.decided;
    ms->if_line = f.if_line;
    ms->conds.pop_back();
  }
  count_if(ms, -1);
  macro_refresh_gate(ms);
}

void cond_check_closed(MacroState *ms) {
  const char *endif = keyword(ms, TK_ENDIF, "ENDIF");
  long line = ms->if_line;
  while (!ms->conds.empty()) {
    diag_add(ms->diag, static_cast<int>(line),
             diag_error(ms->diag, E_MISSING_CORRESPONDING, endif));
    line = ms->conds.back().if_line;
    ms->active = ms->conds.back().active;
    ms->decided = ms->conds.back().decided;
    ms->conds.pop_back();
  }
  ms->if_line = line;
  macro_refresh_gate(ms);
}

// Returns 1 when the line is to be processed and 0 when it is dropped. In a skipped group only the
// directives that can end or switch that group get through; nested groups are tracked here.
int macro_line_filter(MacroState *ms, long line, const char *text) {
  if (ms->active) return 1;
  std::string sub;
  // Substituted first, so that a DEFINE symbol standing for a directive such as IF or ENDIF still
  // counts for the nesting.
  const char *probe = define_substitute(ms, text, &sub) ? sub.c_str() : text;
  int tok = line_first_keyword(ms, probe);
  switch (tok) {
    case TK_COMMENT:
      report(ms, diag_error(ms->diag, E_DIRECTIVE_NOT_PERMITTED_WITHIN,
                            keyword(ms, TK_COMMENT, "COMMENT")));
      return 0;
    case TK_IF:
      // The saved active is 0, which makes enclosing_active 0 for this nested group, so its ENDIF
      // is handled below. Neither that ENDIF nor this IF goes through count_if, so the expansion's
      // count stays balanced.
      ms->conds.push_back(CondFrame{ms->active, ms->decided, ms->if_line});
      ms->if_line = line;
      ms->decided = 1;
      return 0;
    case TK_ELIF:
    case TK_ELSE:
      // An undecided group may still take this branch, so the line is let through and the state is
      // left for cond_elif or cond_else to change.
      if (ms->decided) return 0;
      return enclosing_active(ms);
    case TK_ENDIF:
      // The ENDIF of the group that began the skipping is passed on, to be closed by cond_endif.
      // This also covers an empty conds, as enclosing_active is 1 then, so back() below has a
      // frame.
      if (enclosing_active(ms)) return 1;
      ms->active = ms->conds.back().active;
      ms->decided = ms->conds.back().decided;
      ms->if_line = ms->conds.back().if_line;
      ms->conds.pop_back();
      macro_refresh_gate(ms);
      return 0;
    default:
      return 0;
  }
}

// ---- DEFINE ----

// A source may define any number of DEFINE symbols and macros, and each name of every
// line is looked up: a table is rebuilt four times larger whenever it holds two names a
// bucket, so that lookups stay short.
namespace {
// Takes the table pointer by reference, because the rebuilt table replaces it. Above 2^24 buckets
// the table no longer grows, which also keeps 4 * buckets within 32 bits.
void grow_if_crowded(HashTable *&table) {
  uint32_t buckets = htab_bucket_count(table);
  if (htab_count(table) < 2 * buckets || buckets > (1u << 24)) return;
  table = htab_regrow(table, 4 * buckets);
}
}  // namespace

void define_symbol(MacroState *ms, const char *name, const char *value) {
  std::string key(name ? name : "");
  DefineEntry *e = static_cast<DefineEntry *>(htab_find(ms->defines, &key));
  if (e) {
    report(ms, diag_warning(ms->diag, W_REDEFINITION, key.c_str()));
    // The entry stays and only its value changes, so neither the count nor the gate needs an
    // update. Pointers obtained earlier from define_value for this symbol are no longer valid.
    e->value = value ? value : "";
    return;
  }
  e = new DefineEntry{key, value ? value : ""};
  htab_insert(ms->defines, e);
  grow_if_crowded(ms->defines);
  macro_refresh_gate(ms);
}

void undefine_symbol(MacroState *ms, const char *name) {
  std::string key(name ? name : "");
  DefineEntry *e = static_cast<DefineEntry *>(htab_find(ms->defines, &key));
  if (!e) {
    report(ms, diag_warning(ms->diag, W_NOT_SYMBOL, key.c_str(), keyword(ms, TK_DEFINE, "DEFINE")));
    return;
  }
  htab_remove(ms->defines, e);
  delete e;
  // Removing the last symbol clears the gate's defines flag.
  macro_refresh_gate(ms);
}

const char *define_value(MacroState *ms, const char *name) {
  if (!ms || !name || htab_count(ms->defines) == 0) return nullptr;
  std::string key(name);
  const DefineEntry *e = static_cast<const DefineEntry *>(htab_find(ms->defines, &key));
  // The pointer leads into the entry and holds only until the symbol is redefined or undefined.
  return e ? e->value.c_str() : nullptr;
}

// Replaces whole names outside single quotes, inside double quotes too, and does not scan a value
// again. With N defined as 8, the text N "N" 'N' N1 becomes 8 "8" 'N' N1. When nothing is replaced
// it returns false and leaves out untouched.
bool define_substitute(MacroState *ms, const std::string &text, std::string *out) {
  if (htab_count(ms->defines) == 0) return false;
  std::string r;
  bool replaced = false, in_dq = false, in_sq = false, kanji = false;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!kanji && c == '"' && !in_sq) {
      in_dq = !in_dq;
    } else if (!kanji && c == '\'' && !in_dq) {
      in_sq = !in_sq;
    } else if (is_kanji_lead(c)) {
      // From the byte after a kanji lead on, quotes no longer change the state.
      kanji = true;
      r.push_back(text[i++]);
      // The second byte is copied along unexamined, as it may have the code of a letter and would
      // otherwise be taken for the start of a name. A lead at the very end is copied alone.
      if (i < text.size()) r.push_back(text[i++]);
      continue;
    } else if (!in_sq && ms->ident_start[c]) {
      size_t n = macro_ident_length(ms, text.c_str() + i);
      std::string name(text, i, n);
      const char *v = define_value(ms, name.c_str());
      r.append(v ? v : name);
      replaced |= v != nullptr;
      i += n;
      continue;
    }
    r.push_back(text[i++]);
  }
  if (!replaced) return false;
  out->swap(r);
  return true;
}

// ---- Definitions ----

void macro_define_begin(MacroState *ms, const char *name, const std::vector<std::string> &formals) {
  // A definition without a name still gets an entry, so that its body lines have somewhere to go.
  // A later nameless one replaces it without the redefinition warning.
  MacroDefinition *def = new MacroDefinition{name ? name : "---No name!", formals, {}};
  if (MacroDefinition *old = static_cast<MacroDefinition *>(htab_find(ms->macros, &def->name))) {
    if (name) report(ms, diag_warning(ms->diag, W_REDEFINITION_MACRO, def->name.c_str()));
    htab_remove(ms->macros, old);
    delete old;
  }
  // The table owns the definition from here on, before any body line is read; ms->current only
  // points to it.
  htab_insert(ms->macros, def);
  grow_if_crowded(ms->macros);
  // Without this bit macro_find and op_may_be_macro would refuse the name before any lookup.
  shape_entry(ms, def->name.c_str()) |= shape_bit(def->name.size());
  ms->defining = 1;
  ms->current = def;
  delete ms->pending_dup;
  ms->pending_dup = nullptr;
}

void macro_purge(MacroState *ms, const char *name) {
  std::string key(name ? name : "");
  MacroDefinition *def = static_cast<MacroDefinition *>(htab_find(ms->macros, &key));
  if (!def) {
    report(ms, diag_warning(ms->diag, W_NOT_SYMBOL, key.c_str(), keyword(ms, TK_DEFINE, "DEFINE")));
    return;
  }
  // macro_add_body_line is still appending to this definition through ms->current, so deleting it
  // now would leave that pointer dangling.
  if (def == ms->current) {
    report(ms, diag_warning(ms->diag, W_CANNOT_PURGE_MACRO_DURING));
    return;
  }
  htab_remove(ms->macros, def);
  delete def;
}

MacroDefinition *macro_find(MacroState *ms, const char *name) {
  if (!ms || !name || htab_count(ms->macros) == 0) return nullptr;
  // Most names begin with a letter no macro name begins with: no length needed.
  uint32_t shapes = shape_entry(ms, name);
  // With MOVE as the only macro ever defined, "add" fails on its letter and "mul" on its length,
  // while "move" and "mask" go on to the table, which decides.
  if (shapes == 0 || !(shapes & shape_bit(std::strlen(name)))) return nullptr;
  std::string key(name);
  return static_cast<MacroDefinition *>(htab_find(ms->macros, &key));
}

namespace {
DupDef *new_dup(MacroState *ms, int kind) {
  delete ms->pending_dup;
  DupDef *d = new DupDef();
  d->kind = kind;
  ms->pending_dup = d;
  ms->defining = 1;
  // With current null, macro_add_body_line sends the lines to pending_dup.
  ms->current = nullptr;
  return d;
}

// Evaluates one DUPF value; reports 265 or 266 with the argument's text.
int32_t dupf_value(MacroState *ms, EXPR_N *e, int32_t dflt, const char *which) {
  // The default serves only for an omitted argument. One that fails to evaluate gives 0, since
  // macro_eval_int clears the value on failure.
  if (!e) return dflt;
  int32_t v = 0;
  MacroIntStatus r = macro_eval_int(e, &v, 1);
  const char *dupf = keyword(ms, TK_DUPF, "DUPF");
  if (r == MACRO_INT_UNKNOWN)
    report(ms, diag_error(ms->diag, E_CANNOT_EVALUATE_ARGUMENT_UNKNOWN, dupf, which));
  if (r == MACRO_INT_NOT_INTEGRAL)
    report(ms, diag_error(ms->diag, E_ARGUMENT_NOT_INTEGRAL, dupf, which));
  return v;
}
}  // namespace

void dup_begin(MacroState *ms, EXPR_N *count) {
  // Created before the count is checked, so that a bad count still has its body collected up to
  // ENDM, with a count of 0.
  DupDef *d = new_dup(ms, DUP_PLAIN);
  int32_t v = 0;
  if (!count || macro_eval_int(count, &v, 1) != MACRO_INT_DONE) {
    report(ms, diag_error(ms->diag, E_ARGUMENT_NOT_INTEGRAL, keyword(ms, TK_DUP, "DUP"), ""));
    v = 0;
  }
  d->count = v;
}

void dupa_begin(MacroState *ms, const char *formal, const std::vector<std::string> &values) {
  DupDef *d = new_dup(ms, DUP_A);
  d->formal = formal ? formal : "";
  d->values = values;
}

void dupc_begin(MacroState *ms, const char *formal, const char *text) {
  DupDef *d = new_dup(ms, DUP_C);
  d->formal = formal ? formal : "";
  d->chars = text ? text : "";
}

void dupf_begin(MacroState *ms, const char *formal, EXPR_N *start, EXPR_N *end, EXPR_N *step) {
  DupDef *d = new_dup(ms, DUP_F);
  d->formal = formal ? formal : "";
  d->value = dupf_value(ms, start, 1, "(start argument)");
  d->end = dupf_value(ms, end, 0, "(end argument)");
  d->step = dupf_value(ms, step, 1, "(increment argument)");
  // 1 to 4 by 1 and 4 to 1 by -1 both run, and equal ends run once. A step of 0 fits neither case
  // and counts as empty.
  bool runs = (d->step >= 1 && d->end >= d->value) || (d->step < 0 && d->value >= d->end);
  if (!runs) {
    report(ms, diag_warning(ms->diag, W_INCREMENT_VALUE_GIVES_EMPTY, keyword(ms, TK_DUPF, "DUPF")));
    // defining stays 1, so macro_add_body_line keeps consuming lines until the matching ENDM even
    // though nothing stores them.
    delete d;
    ms->pending_dup = nullptr;  // the body is still read, then dropped
  }
}

bool macro_defining(const MacroState *ms) { return ms && ms->defining > 0; }

void macro_add_body_line(MacroState *ms, const char *line) {
  if (!ms->defining) return;
  // The line is stored before its directive is examined, so the body also contains the closing
  // ENDM.
  std::string prepared = prepare_body_line(ms, line);
  if (ms->current)
    ms->current->body.push_back(prepared);
  else if (ms->pending_dup)
    ms->pending_dup->body.push_back(prepared);
  // Looks at the line as written, not at the substituted one. The sequence MACRO, DUP, ENDM, ENDM
  // takes defining through 1, 2, 1, 0, so only the last ENDM ends the definition.
  switch (body_line_directive(ms, line)) {
    case TK_COMMENT:
      report(ms, diag_error(ms->diag, E_DIRECTIVE_NOT_PERMITTED_WITHIN,
                            keyword(ms, TK_COMMENT, "COMMENT")));
      break;
    case TK_MACRO:
    case TK_DUP:
    case TK_DUPA:
    case TK_DUPC:
    case TK_DUPF:
      ++ms->defining;
      break;
    case TK_ENDM:
      // pending_dup is kept at this point, as the finished DUP body still has to be expanded.
      if (--ms->defining == 0) ms->current = nullptr;
      break;
    default:
      break;
  }
}

namespace {

// True when name ends as every name generated with ^ ends: the mark (in any case, as the
// table may compare without regard to case) and decimal digits. Most labels do not, and
// while the table holds no other name they are refused without a lookup.
bool has_local_suffix(const char *name) {
  size_t n = std::strlen(name);
  size_t digits = n;
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  constexpr size_t kMark = sizeof MACRO_LOCAL_MARK - 1;
  // digits is now the index where the trailing digits begin. The name fails if it has none, or too
  // few characters before them to hold the mark.
  if (digits == n || digits < kMark) return false;
  // Only the name is folded, so MACRO_LOCAL_MARK must be in upper case. It must not end in a digit
  // either, or the loop above would have consumed part of it.
  for (size_t i = 0; i < kMark; ++i)
    if (ascii_upper(static_cast<unsigned char>(name[digits - kMark + i])) != MACRO_LOCAL_MARK[i])
      return false;
  return true;
}

}  // namespace

bool macro_is_local_label(MacroState *ms, const char *name) {
  if (!ms || !name || htab_count(ms->local_labels) == 0) return false;
  // The suffix test may refuse a name only while every name in the table has the suffix; one odd
  // name turns the shortcut off.
  if (!ms->odd_local_labels && !has_local_suffix(name)) return false;
  std::string key(name);
  return htab_find(ms->local_labels, &key) != nullptr;
}

namespace {

// Set only during the walk in macro_add_local_label, because the walk callback receives nothing
// but the item.
HashTable *g_regrown = nullptr;  // the table that rehash_item fills

int rehash_item(void *item) {
  htab_insert(g_regrown, item);
  return 1;
}

}  // namespace

// Every expansion of a macro using ^ adds a name and every label of the source
// is looked up, so the table grows with the source: it is rebuilt four times
// larger whenever it holds two names a bucket. Names are never there twice, so
// the order within a bucket does not matter.
void macro_add_local_label(MacroState *ms, const char *name) {
  if (!ms || !name || macro_is_local_label(ms, name)) return;
  // Must be set for a name without the suffix, or macro_is_local_label would refuse it although it
  // is in the table.
  if (!has_local_suffix(name)) ms->odd_local_labels = true;
  htab_insert(ms->local_labels, new std::string(name));
  uint32_t buckets = htab_bucket_count(ms->local_labels);
  if (htab_count(ms->local_labels) < 2 * buckets || buckets > (1u << 24)) return;
  HashTable *bigger = htab_new(
      4 * buckets, name_hash,
      ms->case_sensitive ? compare_exact<label_key> : compare_nocase<label_key>, label_key);
  if (!bigger) return;  // the old table still works, only slower
  g_regrown = bigger;
  // The string pointers themselves move to the new table, so the old one is freed with htab_free
  // alone; free_table would delete the names.
  htab_walk(ms->local_labels, rehash_item);
  g_regrown = nullptr;
  htab_free(ms->local_labels);
  ms->local_labels = bigger;
}

int line_first_keyword(MacroState *ms, const char *line) {
  const char *p = line;
  while (is_blank(*p)) ++p;
  // A blank line gives TK_EOF and a character that cannot start a name gives '?'. Words that are
  // not directives, or all words while no keyword tables are set, give TK_IDENT.
  if (*p == 0 || *p == '\n') return TK_EOF;
  size_t n = macro_ident_length(ms, p);
  if (n == 0) return '?';
  std::string word(p, n);
  const KeywordEntry *row = ms->keywords ? kw_find(ms->keywords, word.c_str()) : nullptr;
  if (!row || row->kind != KW_DIRECTIVE) return TK_IDENT;
  return row->token;
}

MacroIntStatus macro_eval_int(EXPR_N *expr, int32_t *value, int strings_allowed) {
  *value = 0;
  if (!expr) return MACRO_INT_UNKNOWN;
  // The work is done on a copy, because evaluation changes the expression it is given and the
  // caller still holds the original.
  EXPR_N *e = i3e_expr_copy(expr);
  if (!e) return MACRO_INT_UNKNOWN;
  expr_evaluate(e);
  MacroIntStatus result = MACRO_INT_DONE;
  uint16_t kind = e->kind;
  if (kind == EXPR_REAL) {
    double d = asm_node(e)->real;
    // The range covers signed and unsigned 32-bit values, and a fraction is cut off: 2.7 gives 2,
    // and 4294967295.0 gives -1. The cast goes through int64_t because converting a double
    // straight to a 32-bit type that cannot hold it is undefined.
    if (std::isfinite(d) && d > -2147483649.0 && d < 4294967296.0)
      *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(d)));
    else
      result = MACRO_INT_NOT_INTEGRAL;
  } else if (kind == EXPR_STRING) {
    if (strings_allowed) {
      expr_string_to_number(e);
      *value = static_cast<int32_t>(i3e_num_to_u32(e));
    } else {
      result = MACRO_INT_NOT_INTEGRAL;
    }
  } else if (expr_is_number(e)) {
    *value = static_cast<int32_t>(i3e_num_to_u32(e));
  } else {
    result = MACRO_INT_UNKNOWN;
  }
  i3e_expr_free(e);
  // Callers may rely on 0 after a failure, whatever was stored before.
  if (result != MACRO_INT_DONE) *value = 0;
  return result;
}

// Returns 0 when no name starts at p, also at the end of the string. Callers use the length to
// step forward, so they must handle 0 themselves.
size_t macro_ident_length(const MacroState *ms, const char *p) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  if (!ms->ident_start[u[0]]) return 0;
  size_t n = 1;
  while (u[n] && ms->ident_continue[u[n]]) ++n;
  return n;
}

bool macro_same_name(const MacroState *ms, const std::string &a, const std::string &b) {
  // Uses the same rule as the table comparisons, so two names match here exactly when a lookup
  // would treat them as one.
  return ms->case_sensitive ? a == b : same_nocase(a, b);
}
