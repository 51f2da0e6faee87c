// Instruction matcher and mnemonic automaton (see asm_instruction.h).
#include "asm_instruction.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_image.h"
#include "asm_instruction_record.h"
#include "asm_items.h"
#include "asm_jump.h"
#include "asm_label.h"
#include "asm_listing.h"
#include "asm_main.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_section.h"
#include "asm_source.h"
#include "asm_symbol.h"
#include "asm_target.h"
#include "asm_text_expression.h"
#include "host.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// ---------------------------------------------------------------------------------------
// Automaton

MnemonicAutomaton *g_automaton = nullptr;
const MnemonicTable *g_automaton_table = nullptr;

int base_value(int c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 32 && c <= 126) return c;
  return 127;
}

// The transition of state s on class c (0 none).
int next_state(const MnemonicAutomaton *a, int s, int c) {
  const uint16_t *next = a->states[s].next;
  return next == nullptr ? 0 : next[c];
}

// Sets a transition, allocating the state's array at its first one.
void set_next(MnemonicAutomaton *a, int s, int c, int to) {
  AutomatonState &st = a->states[s];
  if (st.next == nullptr) st.next = static_cast<uint16_t *>(calloc(size_t(a->class_count), 2));
  st.next[c] = uint16_t(to);
}

// ---------------------------------------------------------------------------------------
// Services

const InstructionServices *g_services = nullptr;

// The C locale's upper case, without a library call per letter.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Case-insensitive compare of n characters.
bool same_letters(const char *a, const char *b, int n) {
  for (int i = 0; i < n; i++)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

// A letter or a digit of the C locale (isalpha, isdigit), which the assembler keeps.
constexpr bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A letter, digit, "_" or "." (isalnum of the C locale, which the assembler keeps, without
// a library call per character).
constexpr bool is_word_char(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '.';
}

constexpr bool is_blank(int c) { return c == ' ' || c == '\t'; }

// ---------------------------------------------------------------------------------------
// Match state

// Kinds of match frames besides the pattern element kinds.
constexpr int FRAME_SUBFORM_END = 100;

// One matched element.
struct Frame {
  int kind;                    // pattern element kind, or FRAME_SUBFORM_END
  const PatternElement *elem;  // the element
  int start;                   // start of its text
  int length;                  // length of its text
  const WordEntry *word;       // the chosen word (PAT_WORD)
  EXPR_N *expr;                // the value (PAT_EXPR); owned by the cache or the frame
  bool owned;                  // expr is owned by this frame (an implied value)
};

// One operand-expression cache entry.
struct CacheEntry {
  bool valid = false;      // parsed in this call
  bool given = false;      // read already by the line that generated this one, not used yet
  EXPR_N *expr = nullptr;  // the tree, or null for none
  bool lent = false;       // the tree is the reader's kept one: read only, never freed here
  int length = 0;          // its length
  int error_pos = -1;      // a parse message's position
  std::string error_text;  // the parse message
};

// Kinds of shape tokens.
enum : uint8_t {
  TOKEN_KEYWORD = 'k',       // a word that a form spells whole
  TOKEN_LONG_KEYWORD = 'K',  // in a key: such a word of more than 8 characters
  TOKEN_EXPRESSION = 'x',    // any other word
  TOKEN_CHARACTER = 'c',     // one other character
  TOKEN_END = 'e',           // the end of the text
};

// One token of a line: its kind and characters [start, end).
struct ShapeToken {
  uint8_t kind;
  int start;
  int end;
};

// A parse made by a learning walk: where, whether an expression was found, where it ends.
struct LearntParse {
  int at;
  bool found;
  int end;
};

// A complete match seen by a learning walk: the form, its frames and where the walk ended.
struct LearntMatch {
  const FormEntry *form;
  std::vector<Frame> frames;
  int end;
};

struct PlannedMatch;

// What a match read at the text of a slot, looked at once for all expansion lines of the
// match (see find_shortcut).
struct SlotReading {
  int state = 0;               // 0 not looked at, 1 nothing that a line may take, 2 read
  GeneratedOperand operand{};  // what was read (at the offset of the line first looked at)
};

struct MatchState {
  const FormEntry *form = nullptr;  // the form being tried
  int error_pos = 0;                // position of the held message
  bool held = false;                // a message is held
  // The held message, formatted only when it is reported: error number and texts.
  int held_number = 0;
  std::string held_args[2];
  int held_arg_count = 0;
  int condition_text = 0;        // value given back by a failing condition
  InsnRecord *record = nullptr;  // the record being built
  int section = 0, line = 0, subline = 0;
  DiagList *diag = nullptr;
  Scanner *scanner = nullptr;
  const TargetDescription *target = nullptr;
  std::string text;            // the statement from its mnemonic on
  std::string expansion_line;  // the expansion line being written (expand_match), room kept
  std::vector<EXPR_N *> expansion_slots;          // the generic form's slots (expand_match)
  std::vector<std::string_view> expansion_texts;  // or their texts, where they are texts only
  std::vector<const Frame *> expansion_readings;  // the frame of each text slot
  std::vector<SlotReading> expansion_known;       // what each slot read, for shortcuts
  bool hardware_only = false;
  bool read_as_text = false;  // an expansion line of this line went through the parser
  bool expanded = false;
  bool paired = false;  // the expansion became one record of two encodings (expand_as_pair)
  bool encoded = false;
  const char *s = nullptr;                           // text's characters (NUL-terminated)
  int size = 0;                                      // text's length
  bool quiet = false;                                // a walk whose held message is not wanted
  bool holds_only = false;                           // a walk that only finds the held message
  std::vector<Frame> frames;                         // the path of the walk
  std::vector<const PatternElement *> continuation;  // where sub-forms and choices go on
  int exact = 0;  // collected conditions asking for exact letters (the only thing read of them)
  CacheEntry *cache = nullptr;               // the cache of this nesting depth
  std::vector<int> cached;                   // offsets filled in this call
  std::vector<EXPR_N *> uncached;            // parsed beyond the cache, freed at the end
  std::unique_ptr<CacheEntry[]> cache_room;  // owns cache
  // A walk whose outcome is learnt for the line's shape: the parses and complete matches
  // it makes, by text position.
  bool learning = false;
  std::vector<LearntParse> learnt_parses;
  std::vector<LearntMatch> learnt_matches;
  char shape_key[8 * INSN_EXPR_CACHE + 16];  // the line's shape key (read_shape)
  std::vector<ShapeToken> shape_tokens;      // the line's tokens
  std::vector<EXPR_N *> slots;               // the slots of a learnt encoding (encode_planned)
  // The line's only match, a learnt one whose code is settled (settle_planned), or null.
  const PlannedMatch *settled = nullptr;
  uint32_t settled_code = 0;
};

// One match state per nesting depth of the matcher (expansions match again), made once
// and reused: its buffers and expression cache keep their room from line to line.
std::vector<std::unique_ptr<MatchState>> g_states;
size_t g_depth = 0;

// Takes the match state of the next depth for a call, set for a new line, and gives it
// back with the trees of its cache freed.  Inlined, as automaton_for and index_for are:
// generated lines use them too, and the instruction line's path makes no call more for it.
struct StateGuard {
  MatchState *st;
  [[gnu::always_inline]] StateGuard() {
    if (g_depth >= g_states.size()) {
      g_states.push_back(std::make_unique<MatchState>());
      g_states.back()->cache_room = std::make_unique<CacheEntry[]>(INSN_EXPR_CACHE);
      g_states.back()->cache = g_states.back()->cache_room.get();
    }
    st = g_states[g_depth++].get();
    st->form = nullptr;
    st->error_pos = 0;
    st->held = false;
    st->held_number = 0;
    st->held_arg_count = 0;
    st->condition_text = 0;
    st->record = nullptr;
    st->section = st->line = st->subline = 0;
    st->diag = nullptr;
    st->scanner = nullptr;
    st->target = nullptr;
    st->hardware_only = st->read_as_text = st->expanded = st->encoded = false;
    st->paired = false;
    st->quiet = st->holds_only = false;
    st->exact = 0;
    st->learning = false;
    st->learnt_parses.clear();
    st->learnt_matches.clear();
    st->settled = nullptr;
    st->frames.clear();
    st->continuation.clear();
  }
  [[gnu::always_inline]] ~StateGuard() {
    for (int p : st->cached) {
      CacheEntry &e = st->cache[p];
      if (!e.lent) i3e_expr_free(e.expr);
      e.lent = false;
      e.valid = false;
      e.given = false;
      e.expr = nullptr;
    }
    st->cached.clear();
    for (EXPR_N *e : st->uncached) i3e_expr_free(e);
    st->uncached.clear();
    g_depth--;
  }
  StateGuard(const StateGuard &) = delete;
  StateGuard &operator=(const StateGuard &) = delete;
};

char at(const MatchState &st, int p) { return p >= 0 && p < st.size ? st.s[p] : 0; }

int skip_blanks(const MatchState &st, int p) {
  while (is_blank(at(st, p))) p++;
  return p;
}

// Length of the token at p: an identifier, else a run of letters, digits and ".", else one
// character (0 at the end).
int token_length(const MatchState &st, int p) {
  const char *t = st.text.c_str() + p;
  if (*t == 0) return 0;
  if (st.scanner != nullptr) {
    int n = identifier_length(st.scanner, t);
    if (n > 0) return n;
  }
  int n = 0;
  while (isalnum(static_cast<unsigned char>(t[n])) || t[n] == '.') n++;
  return n > 0 ? n : 1;
}

// The token at p, quoted and cut to 40 characters, or "end of line".
std::string quoted_token(const MatchState &st, int p) {
  int n = token_length(st, p);
  if (n == 0 || at(st, p) == '\n' || at(st, p) == '\r') return "end of line";
  if (n > 40) n = 40;
  return "\"" + st.text.substr(size_t(p), size_t(n)) + "\"";
}

// Holds a message found at p: it replaces the held one only when strictly further right
// (or at an equal position when equal_ok).
bool would_hold(const MatchState &st, int p, bool equal_ok = false) {
  return !st.held || p > st.error_pos || (equal_ok && p == st.error_pos);
}

// Most held messages are replaced before a line ends, or the line matches:
// the text is built from the number and arguments only when it is reported.
void hold(MatchState &st, int p, int number, std::string_view a1 = {}, std::string_view a2 = {},
          int args = 0, bool equal_ok = false) {
  if (st.quiet || st.diag == nullptr || !would_hold(st, p, equal_ok)) return;
  st.held = true;
  st.error_pos = p;
  st.held_number = number;
  st.held_arg_count = args;
  if (args > 0) st.held_args[0].assign(a1);
  if (args > 1) st.held_args[1].assign(a2);
}

const char *held_text(const MatchState &st) {
  switch (st.held_arg_count) {
    case 0:
      return diag_error(st.diag, st.held_number);
    case 1:
      return diag_error(st.diag, st.held_number, st.held_args[0].c_str());
    default:
      return diag_error(st.diag, st.held_number, st.held_args[0].c_str(), st.held_args[1].c_str());
  }
}

// Holds error 201 or 206 for what stands at p.
void hold_unexpected(MatchState &st, int p) {
  if (st.quiet || (st.held && p <= st.error_pos)) return;
  unsigned char c = static_cast<unsigned char>(at(st, p));
  if (token_length(st, p) == 0 || c < 32 || c == 127) {
    hold(st, p, E_UNEXPECTED_NEWLINE);
  } else {
    hold(st, p, E_SYNTAX_UNEXPECTED, quoted_token(st, p), {}, 1);
  }
}

// Matches a literal at p; the position after it, or -1 with the mismatch in *bad_text
// (text position) and *bad_lit (literal index).  Letters compare exactly when a collected
// condition asks for it.
int match_literal(const MatchState &st, const char *lit, int p, int *bad_text, int *bad_lit) {
  bool exact = st.exact > 0;
  if (p >= 0 && p <= st.size) {
    // Inside the text the terminating NUL stops every scan: no bounds checks needed.
    const char *t = st.s;
    for (int i = 0; lit[i] != 0; i++) {
      char c = lit[i];
      if (c == ' ') {
        while (is_blank(t[p])) p++;
        continue;
      }
      if (i == 0 || !is_word_char(static_cast<unsigned char>(lit[i - 1])) ||
          !is_word_char(static_cast<unsigned char>(c)))
        while (is_blank(t[p])) p++;
      char x = t[p];
      bool same = exact ? x == c : ascii_upper(x) == ascii_upper(c);
      if (!same || x == 0) {
        *bad_text = p;
        *bad_lit = i;
        return -1;
      }
      p++;
    }
    return p;
  }
  for (int i = 0; lit[i] != 0; i++) {
    char c = lit[i];
    if (c == ' ') {
      p = skip_blanks(st, p);
      continue;
    }
    // Blanks of the text are skipped at a token boundary of the pattern.
    if (i == 0 || !is_word_char(static_cast<unsigned char>(lit[i - 1])) ||
        !is_word_char(static_cast<unsigned char>(c)))
      p = skip_blanks(st, p);
    char t = at(st, p);
    bool same = exact ? t == c : ascii_upper(t) == ascii_upper(c);
    if (!same || t == 0) {
      *bad_text = p;
      *bad_lit = i;
      return -1;
    }
    p++;
  }
  return p;
}

// Holds error 205 for a literal that did not match.
void hold_literal_mismatch(MatchState &st, const char *lit, int bad_text, int bad_lit) {
  if (st.quiet || (st.held && bad_text <= st.error_pos)) return;
  int s = bad_lit;
  if (is_word_char(static_cast<unsigned char>(lit[s]))) {
    while (s > 0 && is_word_char(static_cast<unsigned char>(lit[s - 1]))) s--;
  }
  int e = bad_lit + 1;
  if (is_word_char(static_cast<unsigned char>(lit[bad_lit]))) {
    while (lit[e] != 0 && is_word_char(static_cast<unsigned char>(lit[e]))) e++;
  }
  std::string expected(lit + s, size_t(e - s));
  if (expected.size() > 40) expected.resize(40);
  expected = "\"" + expected + "\"";
  hold(st, bad_text, E_SYNTAX_EXPECTED_INSTEAD, expected, quoted_token(st, bad_text), 2);
}

// ---------------------------------------------------------------------------------------
// Operand expressions

// The expression at p from the cache or parsed; null when there is none.
EXPR_N *operand_at(MatchState &st, int p, int *length) {
  CacheEntry local;
  CacheEntry *e = p < INSN_EXPR_CACHE ? &st.cache[p] : &local;
  if (!e->valid) {
    e->valid = true;
    if (e != &local) st.cached.push_back(p);
    e->expr = nullptr;
    e->lent = false;
    e->length = 0;
    e->error_pos = -1;
    e->error_text.clear();
    const char *t = st.text.c_str() + p;
    if (*t != 0 && *t != '\n' && g_services->parse_operand != nullptr) {
      e->expr = g_services->parse_operand(t, st.scanner, st.section, st.line, &e->length,
                                          &e->error_pos, &e->error_text, &e->lent);
      if (e->length < 1 && e->expr != nullptr) {
        if (!e->lent) i3e_expr_free(e->expr);
        e->expr = nullptr;
        e->lent = false;
      }
    }
    if (e == &local && e->expr != nullptr && !e->lent) st.uncached.push_back(e->expr);
    if (st.learning) st.learnt_parses.push_back({p, e->expr != nullptr, p + e->length});
  } else if (e->given) {
    // An operand read by the generating line stands where a parse would: a walk learns it
    // as that parse.
    e->given = false;
    if (st.learning) st.learnt_parses.push_back({p, e->expr != nullptr, p + e->length});
  }
  if (!e->error_text.empty() && e->error_pos >= 0 && e->error_pos < e->length)
    hold(st, p + e->error_pos, E_TEXT, e->error_text, {}, 1);
  *length = e->length;
  return e->expr;
}

const OperandAttribute *find_attr(const OperandAttribute *attrs, int kind) {
  for (const OperandAttribute *a = attrs; a != nullptr && a->kind != ATTR_END; a++)
    if (a->kind == kind) return a;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Pattern walk

void walk(MatchState &st, const PatternElement *e, int p);
void complete(MatchState &st, int p);

void push_frame(MatchState &st, int kind, const PatternElement *e, int start, int length,
                const WordEntry *word = nullptr, EXPR_N *expr = nullptr, bool owned = false) {
  st.frames.push_back(Frame{kind, e, start, length, word, expr, owned});
}

void pop_frame(MatchState &st) {
  Frame &f = st.frames.back();
  if (f.owned) i3e_expr_free(f.expr);
  st.frames.pop_back();
}

// Adds a condition list to the collected ones; returns how many of them ask for exact letters.
int collect(MatchState &st, const ConditionRecord *list) {
  int n = 0;
  for (const ConditionRecord *c = list; c != nullptr && c->kind != 0; c++)
    if (c->tag == COND_TAG_EXACT) n++;
  st.exact += n;
  return n;
}

// Takes back what collect added.
void uncollect(MatchState &st, int n) { st.exact -= n; }

void walk_word(MatchState &st, const PatternElement *e, int p) {
  bool quiet = false;
  int q = -1;      // where the text's first letter stands (found at the first word)
  char first = 0;  // that letter in upper case
  for (const WordEntry *w = e->words; w->kind != WORD_END; w++) {
    if (w->kind == WORD_ERROR) {
      if (!st.quiet) hold(st, skip_blanks(st, p), 217, w->text, {}, 1, true);
      quiet = true;
      continue;
    }
    if (w->kind != WORD_WORD) continue;
    // Most words of a list differ from the text in their first letter: such a word fails
    // there, as match_literal would find.
    char c0 = w->text[0];
    if (c0 != ' ' && c0 != 0) {
      if (q < 0) {
        q = skip_blanks(st, p);
        first = ascii_upper(at(st, q));
      }
      if (ascii_upper(c0) != first) {
        if (!quiet) hold_literal_mismatch(st, w->text, q, 0);
        continue;
      }
    }
    int n = collect(st, w->conditions);
    int bad_text = 0, bad_lit = 0;
    int r = match_literal(st, w->text, p, &bad_text, &bad_lit);
    if (r >= 0) {
      push_frame(st, PAT_WORD, e, p, r - p, w);
      walk(st, e + 1, r);
      pop_frame(st);
    } else if (!quiet) {
      hold_literal_mismatch(st, w->text, bad_text, bad_lit);
    }
    uncollect(st, n);
  }
}

void walk_expr(MatchState &st, const PatternElement *e, int p) {
  const OperandAttribute *attrs = e->attrs;
  int q = skip_blanks(st, p);
  char c = at(st, q);
  bool is_signed = find_attr(attrs, ATTR_SIGNED) != nullptr;
  if (find_attr(attrs, ATTR_CHECK) != nullptr && asm_ctx != nullptr) asm_ctx->postparse_wanted = 1;
  bool none = strchr("#),;[]{}", c) != nullptr && c != 0;
  if (is_signed && c != '+' && c != '-') none = true;
  if (find_attr(attrs, ATTR_UNSIGNED) != nullptr && (c == '+' || c == '-')) none = true;
  int length = 0;
  EXPR_N *expr = none ? nullptr : operand_at(st, q, &length);
  if (expr != nullptr) {
    push_frame(st, PAT_EXPR, e, q, length, nullptr, expr);
    walk(st, e + 1, q + length);
    pop_frame(st);
    return;
  }
  if (const OperandAttribute *implied = find_attr(attrs, ATTR_IMPLIED)) {
    push_frame(st, PAT_EXPR, e, q, 0, nullptr, i3e_push_i32(implied->a), true);
    i3e_pop();
    walk(st, e + 1, q);
    pop_frame(st);
    return;
  }
  const char *expected = is_signed ? "\"+\" or \"-\" with an expression" : "an expression";
  if (!st.quiet && (!st.held || q > st.error_pos))
    hold(st, q, E_SYNTAX_EXPECTED_INSTEAD, expected, quoted_token(st, q), 2);
}

void walk(MatchState &st, const PatternElement *e, int p) {
  switch (e->kind) {
    case PAT_END: {
      if (st.continuation.empty()) {
        complete(st, p);
        return;
      }
      const PatternElement *next = st.continuation.back();
      st.continuation.pop_back();
      push_frame(st, FRAME_SUBFORM_END, e, p, 0);
      walk(st, next, p);
      pop_frame(st);
      st.continuation.push_back(next);
      return;
    }
    case PAT_LITERAL: {
      int bad_text = 0, bad_lit = 0;
      int r = match_literal(st, e->text, p, &bad_text, &bad_lit);
      if (r < 0) {
        hold_literal_mismatch(st, e->text, bad_text, bad_lit);
        return;
      }
      push_frame(st, PAT_LITERAL, e, p, r - p);
      walk(st, e + 1, r);
      pop_frame(st);
      return;
    }
    case PAT_NOBLANK:
      if (is_blank(at(st, p))) {
        hold_unexpected(st, skip_blanks(st, p));
        return;
      }
      walk(st, e + 1, p);
      return;
    case PAT_WORD:
      walk_word(st, e, p);
      return;
    case PAT_EXPR:
      walk_expr(st, e, p);
      return;
    case PAT_SUBFORM: {
      const InsnTemplate *sub = e->subform;
      if (st.hardware_only && sub->conditions != nullptr) {
        const ConditionRecord *c = sub->conditions;
        while (c->kind != 0) c++;
        if (c->tag == COND_TAG_END_GENERIC) {
          if (!st.held) hold(st, -1, E_NOT_HARDWARE_INSTRUCTION_OPTIMIZE);
          return;
        }
      }
      int n = collect(st, sub->conditions);
      push_frame(st, PAT_SUBFORM, e, p, 0);
      st.continuation.push_back(e + 1);
      walk(st, sub->pattern, p);
      st.continuation.pop_back();
      pop_frame(st);
      uncollect(st, n);
      return;
    }
    case PAT_CHOICE:
      for (const PatternElement *c = e->choice; c->kind != PAT_END; c++) {
        // The chosen element, then the rest of the enclosing pattern.
        PatternElement one[2] = {*c, PatternElement{PAT_END, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, 0, -1, nullptr, nullptr, nullptr}};
        st.continuation.push_back(e + 1);
        walk(st, one, p);
        st.continuation.pop_back();
      }
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------------
// Encoding

// A string expression of the text.
EXPR_N *string_expr(const std::string &s) { return expr_new_string(s.c_str(), int(s.size())); }

// The slot value of a word.
EXPR_N *word_slot_value(const WordEntry *w) {
  switch (w->slot_kind) {
    case VAL_STRING:
      return string_expr(w->slot_text != nullptr ? w->slot_text : "");
    case VAL_CHAR: {
      char c = char(w->slot_number);
      return expr_new_string(&c, 1);
    }
    case VAL_NUMBER:
      return expr_new_number(w->slot_number);
    default:
      return expr_new_number(0);
  }
}

void store_slot(std::vector<EXPR_N *> &slots, int index, EXPR_N *value) {
  if (index < 0 || index >= int(slots.size())) {
    i3e_expr_free(value);
    return;
  }
  i3e_expr_free(slots[size_t(index)]);
  slots[size_t(index)] = value;
}

// Fills the text slots and store descriptors of the frames [from, to).
void fill_slots(MatchState &st, size_t from, size_t to, std::vector<EXPR_N *> &slots) {
  for (size_t i = from; i < to; i++) {
    const Frame &f = st.frames[i];
    if (f.kind != PAT_WORD && f.kind != PAT_EXPR && f.kind != PAT_LITERAL) continue;
    const PatternElement *e = f.elem;
    if (e->text_slot >= 0) {
      int s = f.start;
      int n = f.length;
      while (n > 0 && is_blank(at(st, s))) s++, n--;
      store_slot(slots, e->text_slot, expr_new_string(st.s + s, n));
    }
    if (e->store == nullptr) continue;
    if (f.kind == PAT_WORD) store_slot(slots, e->store->slot, word_slot_value(f.word));
    if (f.kind == PAT_EXPR) store_slot(slots, e->store->slot, i3e_expr_copy(f.expr));
  }
}

// What the encoder reads of an operand's attribute list: the first attribute of each kind
// it looks at.
struct ValueAttributes {
  const OperandAttribute *relative = nullptr;   // ATTR_RELATIVE
  const OperandAttribute *same_page = nullptr;  // ATTR_SAME_PAGE
  const OperandAttribute *range = nullptr;      // ATTR_RANGE
  const OperandAttribute *range2 = nullptr;     // ATTR_RANGE2
  bool keep = false;                            // ATTR_KEEP
  bool jump_stub = false;                       // ATTR_JUMP_STUB
  bool call_stub = false;                       // ATTR_CALL_STUB
  uintptr_t check = 0;                          // function of ATTR_CHECK, 0 none
};

ValueAttributes attributes_of(const OperandAttribute *attrs) {
  ValueAttributes v;
  bool checked = false;
  for (const OperandAttribute *a = attrs; a != nullptr && a->kind != ATTR_END; a++) {
    const OperandAttribute **first = a->kind == ATTR_RELATIVE    ? &v.relative
                                     : a->kind == ATTR_SAME_PAGE ? &v.same_page
                                     : a->kind == ATTR_RANGE     ? &v.range
                                     : a->kind == ATTR_RANGE2    ? &v.range2
                                                                 : nullptr;
    if (first != nullptr && *first == nullptr) *first = a;
    v.keep = v.keep || a->kind == ATTR_KEEP;
    v.jump_stub = v.jump_stub || a->kind == ATTR_JUMP_STUB;
    v.call_stub = v.call_stub || a->kind == ATTR_CALL_STUB;
    if (a->kind == ATTR_CHECK && !checked) v.check = uintptr_t(a->c);
    checked = checked || a->kind == ATTR_CHECK;
  }
  return v;
}

// Wraps an operand value as its attributes ask; returns the value and the kept value.
EXPR_N *prepare_value(MatchState &st, const ValueAttributes &attrs, EXPR_N *value, EXPR_N **kept) {
  *kept = nullptr;
  const TargetDescription *t = st.target;
  if (t != nullptr && t->symbols.default_scope_global && value != nullptr &&
      i3e_kind_is_variable(value->kind)) {
    if (attrs.jump_stub || attrs.call_stub) {
      EXPR_N *stub =
          sym_stub_target(t->names.stub_prefix, attrs.call_stub ? 1 : 0, value, st.section);
      if (stub != nullptr && stub != value) {
        i3e_expr_free(value);
        value = stub;
      }
    }
  }
  const OperandAttribute *relative = attrs.relative;
  if (relative != nullptr && value != nullptr && i3e_kind_is_variable(value->kind) &&
      attrs.same_page == nullptr) {
    // A relative value of a label: one record node in place of its check nodes.
    const OperandAttribute *range = attrs.range;
    uint16_t check = range != nullptr ? EXPR_RANGE : 0;
    if (range == nullptr && (range = attrs.range2) != nullptr) check = EXPR_RANGE_WARN;
    value = jump_node_new(value, uint16_t(st.section), int16_t(relative->a), int16_t(relative->b),
                          check, range ? range->a : 0, range ? range->b : 0, range ? st.line : 0);
    if (range != nullptr && attrs.keep) *kept = value;
    return value;
  }
  if (const OperandAttribute *rel = relative) {
    expr_push_pcrel(value, uint16_t(st.section), int16_t(rel->a), int16_t(rel->b));
    value = i3e_pop();
  }
  if (const OperandAttribute *page = attrs.same_page) {
    expr_push_inpage(value, uint16_t(st.section), int16_t(page->a), page->b);
    value = i3e_pop();
  }
  const OperandAttribute *range = attrs.range;
  bool warn = false;
  if (range == nullptr) {
    range = attrs.range2;
    warn = range != nullptr;
  }
  if (range != nullptr) {
    int ok = 0;
    int32_t v = 0;
    bool inside =
        value != nullptr && i3e_kind_is_value(value->kind) && i3e_num_signed_len(value) <= 4;
    if (inside) {
      v = expr_number_i32(value, &ok);
      inside = ok && v >= range->a && v <= range->b;
    }
    if (!inside) {
      if (warn)
        expr_push_range_warn(value, range->a, range->b, st.line);
      else
        expr_push_range(value, range->a, range->b, st.line);
      value = i3e_pop();
      if (attrs.keep) *kept = value;
    }
  }
  return value;
}

// Puts a chosen word's value into the image and its cycles, alignment and flag nibble
// into the alternative's flags.
void encode_word(const PatternElement *e, const WordEntry *w, InsnImage *image, EncodingAlt *alt) {
  if (w->value_kind == VAL_NUMBER && w->value != 0 && e->field != nullptr)
    insn_put_value(image, e->field->count, e->field->descriptors, uint32_t(w->value));
  uint32_t cycles = ((alt->flags & ALT_CYCLES) + uint32_t(int32_t(w->cycle_delta))) & 0xFF;
  alt->flags = (alt->flags & ~ALT_CYCLES) | cycles;
  if (uint32_t(w->alignment) > ((alt->flags & ALT_ALIGNMENT) >> 12))
    alt->flags = (alt->flags & ~ALT_ALIGNMENT) | ((uint32_t(w->alignment) & 0xF) << 12);
  if (w->flag_nibble != -1)
    alt->flags = (alt->flags & ~ALT_FLAG_NIBBLE) | ((uint32_t(w->flag_nibble) & 0xF) << 8);
}

// Puts an operand's value (the tree, copied) into the image: its bits when it is a number
// that fits, else fix-ups.
void encode_value(MatchState &st, const PatternElement *e, const ValueAttributes &attrs,
                  const EXPR_N *expr, InsnImage *image) {
  EXPR_N *kept = nullptr;
  EXPR_N *value = prepare_value(st, attrs, i3e_expr_copy(expr), &kept);
  const FieldEncoding *field = e->field;
  uintptr_t extra = attrs.check;
  if (field != nullptr && field->count > 0 && field->descriptors[0].width == 0 &&
      value != nullptr && i3e_kind_is_value(value->kind) && i3e_num_signed_len(value) <= 4) {
    insn_put_value(image, field->count, field->descriptors, i3e_num_to_u32(value));
    i3e_expr_free(value);
  } else if (field != nullptr) {
    if (kept != nullptr && kept != value)
      insn_add_fixup(image, 0, nullptr, kept, 1, nullptr, extra);
    insn_add_fixup(image, field->count, field->descriptors, value, kept == value ? 1 : 0,
                   field->constraint, extra);
  } else {
    if (kept != nullptr) {
      insn_add_fixup(image, 0, nullptr, kept, 1, nullptr, extra);
      if (kept != value) i3e_expr_free(value);
    } else {
      i3e_expr_free(value);
    }
  }
}

// Puts the frames [from, to) into an image (a sub-form into an image of its own).
void encode_frames(MatchState &st, size_t from, size_t to, InsnImage *image, EncodingAlt *alt,
                   std::vector<PtrVec *> &lists) {
  for (size_t i = from; i < to; i++) {
    const Frame &f = st.frames[i];
    const PatternElement *e = f.elem;
    if (f.kind == PAT_WORD) {
      const WordEntry *w = f.word;
      encode_word(e, w, image, alt);
      if (w->conditions != nullptr)
        lists.push_back(insn_collect_conditions(nullptr, w->conditions));
      if (e->conditions != nullptr)
        lists.push_back(insn_collect_conditions(nullptr, e->conditions));
    } else if (f.kind == PAT_EXPR) {
      encode_value(st, e, attributes_of(e->attrs), f.expr, image);
      if (e->conditions != nullptr)
        lists.push_back(insn_collect_conditions(nullptr, e->conditions));
    } else if (f.kind == PAT_SUBFORM) {
      // The sub-form's frames run to its matching end frame.
      size_t depth = 0, j = i + 1;
      for (; j < to; j++) {
        if (st.frames[j].kind == PAT_SUBFORM) depth++;
        if (st.frames[j].kind == FRAME_SUBFORM_END) {
          if (depth == 0) break;
          depth--;
        }
      }
      const InsnTemplate *sub = e->subform;
      InsnImage *part = insn_image_new(sub->size, sub->code);
      std::vector<PtrVec *> sub_lists;
      if (sub->conditions != nullptr)
        sub_lists.push_back(insn_collect_conditions(nullptr, sub->conditions));
      encode_frames(st, i + 1, j, part, alt, sub_lists);
      for (PtrVec *l : sub_lists) lists.push_back(l);
      if (e->field != nullptr) insn_put_image(image, e->field->count, e->field->descriptors, part);
      insn_image_free(part);
      i = j;
    }
  }
}

// Whether a condition list (ended by kind 0) holds a record.
bool has_records(const ConditionRecord *list) { return list != nullptr && list->kind != 0; }

// The form's condition list with its slot records made concrete, in a vector of its size.
// The slots are freed after it: a slot that one record names takes its tree along.
PtrVec *concrete_conditions(const ConditionRecord *list, std::vector<EXPR_N *> &slots) {
  int count = 0;
  for (const ConditionRecord *c = list; c != nullptr && c->kind != 0; c++) count++;
  PtrVec *vec = ptrvec_new(count);
  for (const ConditionRecord *c = list; c != nullptr && c->kind != 0; c++) {
    if (c->kind == VAL_SLOT) {
      bool in_slots = c->value >= 0 && c->value < int(slots.size());
      EXPR_N *v = in_slots ? slots[size_t(c->value)] : nullptr;
      bool named_again = false;
      for (const ConditionRecord *d = c + 1; d->kind != 0; d++)
        named_again = named_again || (d->kind == VAL_SLOT && d->value == c->value);
      if (in_slots && !named_again)
        slots[size_t(c->value)] = nullptr;
      else
        v = i3e_expr_copy(v);
      ptrvec_append(vec, insn_condition_new(c->tag, VAL_EXPR, 0, v, c->word4, c->word5));
    } else {
      ptrvec_append(vec, const_cast<ConditionRecord *>(c));
    }
  }
  return vec;
}

void free_slots(std::vector<EXPR_N *> &slots) {
  for (EXPR_N *e : slots) i3e_expr_free(e);
  slots.clear();
}

int unit_bits(const TargetDescription *t) {
  return t != nullptr && t->widths.unit_bits > 0 ? t->widths.unit_bits : 8;
}

// Encodes a complete match of a hardware form as an alternative of the record.
// The flags of a form's alternative before its words add to them.
uint32_t form_flags(const InsnTemplate *form) {
  uint32_t flags = uint32_t(form->cycles) & ALT_CYCLES;
  flags |= (uint32_t(form->alignment) & 0xF) << 12;
  if (form->flag_nibble != -1) flags |= (uint32_t(form->flag_nibble) & 0xF) << 8;
  return flags;
}

// Adds a packed alternative of length units to the record unless its conditions fail.
void add_alternative(MatchState &st, EncodingAlt *alt, int32_t length) {
  int out = 0;
  if (insn_alt_check(alt, &out) == CONDITION_FAILS) {
    insn_alt_free(alt);
    if (out != 0) st.condition_text = out;
    return;
  }
  ValueRange len = range_make(length, length);
  if (st.record == nullptr) st.record = insn_record_new();
  st.record->size = insn_alt_count(st.record) == 0 ? len : range_union(st.record->size, len);
  insn_add_alternative(st.record, alt);
  st.encoded = true;
}

void encode_match(MatchState &st) {
  const InsnTemplate *form = st.form->hardware;
  EncodingAlt *alt = insn_alt_create();
  alt->flags = form_flags(form);
  std::vector<EXPR_N *> slots(size_t(form->slots > 0 ? form->slots : 0), nullptr);
  InsnImage *image = insn_image_new(form->size, form->code);
  std::vector<PtrVec *> lists;
  fill_slots(st, 0, st.frames.size(), slots);
  encode_frames(st, 0, st.frames.size(), image, alt, lists);
  alt->encoding = insn_image_pack(image);
  insn_image_free(image);
  int unit = unit_bits(st.target);
  int32_t length = int32_t((insn_code_bits(alt->encoding) + uint32_t(unit) - 1) / uint32_t(unit));
  if (form->action != nullptr) form->action(slots.data());
  // Most alternatives carry no condition at all: they keep no lists (as insn_add_alternative
  // would leave them), made and freed for nothing otherwise.
  bool conditional = has_records(form->conditions);
  for (PtrVec *l : lists) conditional = conditional || ptrvec_count(l) > 0;
  if (conditional) {
    alt->conditions = ptrvec_new(int(lists.size()) + 1);
    ptrvec_append(alt->conditions, concrete_conditions(form->conditions, slots));
    for (PtrVec *l : lists) ptrvec_append(alt->conditions, l);
  } else {
    for (PtrVec *l : lists) ptrvec_free(l);
  }
  free_slots(slots);
  add_alternative(st, alt, length);
}

// ---------------------------------------------------------------------------------------
// Expansion of a generic form

int g_label_base = 0;

// The remembered line (1-based) that the last match_generated_line completed its line from or
// learnt from it, 0 none.
size_t g_completed_plan = 0;

struct GeneratedShortcut;
int default_parse_generated(Scanner *scanner, const char *text, const GeneratedOperands *operands);
const GeneratedShortcut *find_shortcut(MatchState &st, const ExpansionEntry *x,
                                       GeneratedOperands *operands);
bool parse_shortcut(MatchState &st, const GeneratedShortcut &d, GeneratedOperands *operands);
void learn_shortcut(const MatchState &st, const ExpansionEntry *x,
                    const GeneratedOperands &operands, const std::string &line, size_t plan);
bool expand_as_pair(MatchState &st, const GenericTemplate *g);

// Whether an expansion is offered.
bool expansion_holds(const ExpansionEntry &x, const std::vector<EXPR_N *> &slots) {
  switch (x.cond_kind) {
    case VAL_NUMBER:
    case VAL_CHAR:
      return x.cond_arg != 0;
    case VAL_STRING:
    case VAL_ALWAYS:
      return true;
    case VAL_SLOT: {
      EXPR_N *v =
          x.cond_arg >= 0 && x.cond_arg < int(slots.size()) ? slots[size_t(x.cond_arg)] : nullptr;
      if (v == nullptr) return false;
      EXPR_N *copy = i3e_expr_copy(v);
      expr_evaluate(copy);
      bool holds = true;
      if (i3e_kind_is_number(copy->kind))
        holds = i3e_num_get(copy) != 0;
      else if (copy->kind == EXPR_REAL)
        holds = asm_node(copy)->real != 0.0;
      else if (copy->kind == EXPR_STRING)
        holds = strbuf_length(expr_string_text(copy)) > 0;
      i3e_expr_free(copy);
      return holds;
    }
    default:
      return false;
  }
}

// Appends the text of a slot: a string as it is, any other expression printed.
void append_slot_text(std::string &to, EXPR_N *v) {
  if (v == nullptr) return;
  StrBuf *s = v->kind == EXPR_STRING ? expr_string_text(v) : expr_to_text(v, 0);
  if (s != nullptr) to.append(s->start, size_t(strbuf_length(s)));
}


// What this match read at the text of a slot, for an expansion line that holds text (the
// slot's text there) at offset, when reading it there again gives the same: a tree read
// without a message, or a reading that failed at its first token (a condition word).
// found: the last frame of a word or an expression whose text went into the slot (null: none).
bool read_operand(const MatchState &st, const Frame *found, std::string_view text, int offset,
                  GeneratedOperand *out) {
  if (found == nullptr || found->owned) return false;
  int start = found->start, length = found->length;
  while (length > 0 && is_blank(at(st, start))) start++, length--;
  if (length < 1 || start >= INSN_EXPR_CACHE || int(text.size()) != length ||
      text != std::string_view(st.s + start, size_t(length)))
    return false;
  const CacheEntry &e = st.cache[start];
  if (!e.valid) return false;
  bool tree = e.expr != nullptr && e.length == length && e.error_text.empty();
  bool failed = e.expr == nullptr && e.length == 0 && e.error_pos == 0;
  if (!tree && !failed) return false;
  *out = {offset, e.expr, e.length, e.error_pos, e.error_text.c_str()};
  return true;
}

// Adds what this match read at the text of a slot, now at the offset of line (see
// read_operand).
void add_read_operand(const MatchState &st, const Frame *found, const std::string &line, int offset,
                      GeneratedOperands *out) {
  if (out->count < INSN_GENERATED_OPERANDS &&
      read_operand(st, found, std::string_view(line).substr(size_t(offset)), offset,
                   &out->operand[out->count]))
    out->count++;
}

// What the frames of a generic form's match give its expansion lines, in one pass over them:
// by text slot, the last frame of a word or an expression whose text goes there (readings),
// and the text that fill_slots would put there, as a view of the line (texts, sized to the
// form's slots: read only where the slots are texts only). Returns whether the slots are
// texts of the frames only: no frame stores a value, and neither an action nor an
// expansion's condition reads a slot.
bool read_slot_frames(const MatchState &st, const GenericTemplate *g,
                      std::vector<const Frame *> &readings, std::vector<std::string_view> &texts) {
  readings.clear();
  bool views = g->action == nullptr;
  for (const ExpansionEntry *x = g->expansions; views && x != nullptr && x->cond_kind != 0; x++)
    if (x->cond_kind == VAL_SLOT) views = false;
  for (const Frame &f : st.frames) {
    if (f.kind != PAT_WORD && f.kind != PAT_EXPR && f.kind != PAT_LITERAL) continue;
    const int slot = f.elem->text_slot;
    if (f.kind != PAT_LITERAL) {
      if (f.elem->store != nullptr) views = false;
      if (slot >= 0) {
        if (size_t(slot) >= readings.size()) readings.resize(size_t(slot) + 1);
        readings[size_t(slot)] = &f;
      }
    }
    if (slot < 0 || slot >= int(texts.size())) continue;
    int s = f.start;
    int n = f.length;
    while (n > 0 && is_blank(at(st, s))) s++, n--;
    texts[size_t(slot)] = std::string_view(st.s + s, size_t(n));
  }
  return views;
}

// The generated labels' prefix of the target.
const char *generic_label_prefix(const MatchState &st) {
  return st.target != nullptr && st.target->names.generic_label_prefix != nullptr
             ? st.target->names.generic_label_prefix
             : "_LG_";
}

// Writes an expansion piece other than a newline at the end of line, with what the match
// read at the text of a slot piece (operands null: none wanted); *max_d: the highest
// generated label number written.
[[gnu::always_inline]] inline void write_piece(const MatchState &st, const ExpansionPiece *piece,
                                               bool views, std::string &line,
                                               GeneratedOperands *operands, int *max_d) {
  const std::vector<EXPR_N *> &slots = st.expansion_slots;
  const std::vector<const Frame *> &readings = st.expansion_readings;
  if (piece->kind == VAL_SLOT) {
    int at = int(line.size());
    bool known = piece->value >= 0 && piece->value < int(slots.size());
    if (views && known)
      line.append(st.expansion_texts[size_t(piece->value)]);
    else if (!views)
      append_slot_text(line, known ? slots[size_t(piece->value)] : nullptr);
    if (operands != nullptr)
      add_read_operand(st,
                       piece->value >= 0 && piece->value < int(readings.size())
                           ? readings[size_t(piece->value)]
                           : nullptr,
                       line, at, operands);
  } else if (piece->kind == VAL_STRING && std::strchr(piece->text, '~') == nullptr) {
    line.append(piece->text);
  } else if (piece->kind == VAL_STRING) {
    for (const char *c = piece->text; *c != 0; c++) {
      if (*c == '~' && isdigit(static_cast<unsigned char>(c[1]))) {
        int d = c[1] - '0';
        if (d > *max_d) *max_d = d;
        line += generic_label_prefix(st) + std::to_string(g_label_base + d);
        c++;
      } else {
        line += *c;
      }
    }
  } else if (piece->kind == VAL_CHAR) {
    line += char(piece->value);
  }
}

// The expansion line being written without its text (see GeneratedShortcut).
struct ExpansionWriting {
  MatchState *st;
  const ExpansionEntry *expansion;
};

// Writes the text of an expansion of one line (the match's expansion line) and the operands
// read at it (null: not wanted), as the expansion writes them.
const char *write_expansion_line(void *context, GeneratedOperands *operands) {
  const ExpansionWriting &w = *static_cast<const ExpansionWriting *>(context);
  std::string &line = w.st->expansion_line;
  line.clear();
  if (operands != nullptr) *operands = GeneratedOperands{};
  int max_d = -1;
  for (const ExpansionPiece *piece = w.expansion->pieces; piece->kind != 0; piece++)
    write_piece(*w.st, piece, true, line, operands, &max_d);
  return line.c_str();
}

void expand_match(MatchState &st) {
  const GenericTemplate *g = st.form->generic;
  const InstructionServices *sv = g_services;
  if (sv->mark_generic != nullptr) sv->mark_generic(st.line, st.subline);
  // Slots that hold texts only are read where the line holds them, without a string each.
  std::vector<EXPR_N *> &slots = st.expansion_slots;
  std::vector<std::string_view> &texts = st.expansion_texts;
  slots.assign(size_t(g->slots > 0 ? g->slots : 0), nullptr);
  texts.assign(slots.size(), std::string_view());
  std::vector<const Frame *> &readings = st.expansion_readings;
  bool views = read_slot_frames(st, g, readings, texts);
  if (!views) {
    fill_slots(st, 0, st.frames.size(), slots);
    if (g->action != nullptr) g->action(slots.data());
  }
  // Lines like one read before are completed without their text (see GeneratedShortcut).
  const bool shortcuts =
      views && st.scanner != nullptr && sv->parse_generated == default_parse_generated;
  if (shortcuts) st.expansion_known.assign(texts.size(), SlotReading{});
  if (shortcuts && expand_as_pair(st, g)) {
    if (sv->end_expansion != nullptr) sv->end_expansion(st.scanner);
    free_slots(slots);
    return;
  }
  for (const ExpansionEntry *x = g->expansions; x != nullptr && x->cond_kind != 0; x++) {
    if (!expansion_holds(*x, slots)) continue;
    if (!st.expanded) {
      st.expanded = true;
      if (sv->group_open != nullptr) sv->group_open(st.section);
      if (st.encoded) {
        // The hardware match becomes the group's first alternative.
        if (sv->begin_alternative != nullptr) sv->begin_alternative(st.section, st.line);
        InsnRecord *copy = st.record;
        st.record = nullptr;  // made when the next alternative is added
        if (sv->add_instruction != nullptr)
          sv->add_instruction(st.section, st.line, st.subline, copy);
        else
          insn_release(copy);
        st.encoded = false;
      }
    }
    if (sv->begin_alternative != nullptr) sv->begin_alternative(st.section, st.line);
    if (shortcuts && !st.read_as_text) {
      GeneratedOperands operands{};
      if (const GeneratedShortcut *d = find_shortcut(st, x, &operands)) {
        ExpansionWriting writing{&st, x};
        operands.write = write_expansion_line;
        operands.context = &writing;
        if (parse_shortcut(st, *d, &operands)) continue;
      }
    }
    // The line is written (into room kept from line to line): the statement parser decides
    // by its words whether a macro of the mnemonic's name takes it, and the matcher completes
    // it from the plan of a line like it (match_generated_line), else reads its shape and its
    // operands by position, and messages quote it.
    std::string &line = st.expansion_line;
    line.clear();
    GeneratedOperands operands{};
    int max_d = -1;
    for (const ExpansionPiece *piece = x->pieces; piece->kind != 0; piece++) {
      if (piece->kind != VAL_CHAR || piece->value != '\n') {
        write_piece(st, piece, views, line, &operands, &max_d);
        continue;
      }
      for (int i = 0; i <= max_d; i++) {
        std::string name = generic_label_prefix(st) + std::to_string(g_label_base + i);
        if (sv->declare_label != nullptr) sv->declare_label(name.c_str(), st.section, st.line);
      }
      line += '\n';
      // The operands read by this match stand for themselves, without a second parse; once
      // a line went through the parser (whose statements may define anything) none do.
      g_completed_plan = 0;
      bool read = !st.read_as_text && sv->parse_generated != nullptr &&
                  sv->parse_generated(st.scanner, line.c_str(), &operands) != 0;
      if (!read) {
        st.read_as_text = true;
        // Read as a statement: a user macro named JRS (or CARL...) takes the line's place.
        if (sv->parse_line != nullptr) sv->parse_line(st.scanner, line.c_str());
      } else if (shortcuts && g_completed_plan > 0 && max_d < 0 && piece[1].kind == 0) {
        learn_shortcut(st, x, operands, line, size_t(g_completed_plan - 1));
      }
      operands = GeneratedOperands{};
      line.clear();
    }
    g_label_base += max_d + 1;
  }
  if (st.expanded && sv->end_expansion != nullptr) sv->end_expansion(st.scanner);
  free_slots(slots);
}

// Whether the statement ends at p (holding the message of what stands there when not).
bool ends_statement(MatchState &st, int p) {
  int q = skip_blanks(st, p);
  char c = at(st, q);
  bool end = c == 0 || c == '\n' || c == '\r' || c == 26 || c == ';';
  if (!end && c != ',' && q > p && st.target != nullptr && st.target->scanner.text_after_insn)
    end = true;
  if (!end) hold_unexpected(st, q);
  return end;
}

// A complete walk of a pattern: the rest of the line must be the end of the statement.
void complete(MatchState &st, int p) {
  if (!ends_statement(st, p)) return;
  if (st.holds_only) return;
  if (st.learning) st.learnt_matches.push_back({st.form, st.frames, p});
  if (st.form->kind == FORM_HARDWARE)
    encode_match(st);
  else
    expand_match(st);
}

// Reports the message of a failed line (held inside an alternative).
void report(MatchState &st, bool in_alternative, const char *text) {
  if (text == nullptr) return;
  if (in_alternative) {
    if (g_services->add_held_message != nullptr)
      g_services->add_held_message(st.section, st.line, st.subline, text);
  } else if (st.diag != nullptr) {
    diag_add(st.diag, st.line, text);
  }
}

const MnemonicTable *table_of(const TargetDescription *target) {
  return target != nullptr ? target->instructions.mnemonics : nullptr;
}

// The automaton of the table, built at the first call (and again for another table).
[[gnu::always_inline]] inline const MnemonicAutomaton *automaton_for(const MnemonicTable *table,
                                                                     DiagList *diag) {
  if (g_automaton != nullptr && g_automaton_table == table) return g_automaton;
  if (g_automaton == nullptr) {
    g_automaton = static_cast<MnemonicAutomaton *>(calloc(1, sizeof(MnemonicAutomaton)));
  } else {
    insn_automaton_free(g_automaton);
  }
  std::string why;
  int fatal = insn_automaton_build(g_automaton, table, &why);
  if (fatal == F_INTERNAL_ERROR_STATE_MACHINE || fatal == F_INTERNAL_ERROR_STATE_MACHINE_423)
    diag_fatal(diag, nullptr, fatal, why.c_str());
  if (fatal == F_INTERNAL_ERROR_STATE_MACHINE_424) diag_fatal(diag, nullptr, fatal, 0, why.c_str());
  g_automaton_table = table;
  return g_automaton;
}

// ---------------------------------------------------------------------------------------
// Form index

// Most forms of a mnemonic fail on the first few characters of the operands.  Whatever a
// walk consumes is the pattern's characters with blanks of the text between them, so
// the text with its blanks left out must begin with one of the texts that the leading
// literals and words of a form spell (blanks left out, upper case).  A form whose every
// spelling differs fails before any expression, sub-form or choice, with a held message
// as its only effect: it need not be walked when another form matches, and when none
// does the walk is repeated over all forms for the message alone.

// Forms of a mnemonic in the index at most (more are all walked).
constexpr int INDEX_MAX_FORMS = 256;
// Spellings of one form at most; a word list that would make more ends the spelled part.
constexpr size_t INDEX_MAX_SPELLINGS = 256;

// A set of forms by their place in the mnemonic's form list.
struct FormSet {
  uint64_t bits[INDEX_MAX_FORMS / 64] = {};  // bit i: form i
  bool has(int i) const { return (bits[i >> 6] >> (i & 63)) & 1; }
  void add(int i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }
  void add(const FormSet &o) {
    for (int i = 0; i < INDEX_MAX_FORMS / 64; i++) bits[i] |= o.bits[i];
  }
};

// One node of a mnemonic's spelling tree.
struct SpellNode {
  std::vector<std::pair<char, int>> next;  // (upper-case character, node)
  FormSet ends;                            // forms with a spelling ending here
  bool any_ends = false;                   // ends is not empty
};

// The spelling tree of one mnemonic (empty: not indexed).
struct MnemonicIndex {
  std::vector<SpellNode> nodes;  // node 0 is the root
};

// The table indexed, by its address and rows (tables are constant data).
const MnemonicTable *g_index_table = nullptr;
const MnemonicEntry *g_index_rows = nullptr;
int g_index_count = 0;
std::vector<MnemonicIndex> g_index;  // by row of g_index_table
std::vector<bool> g_index_built;     // the row's tree is made

// The spellings of a pattern's leading literals and words.
std::vector<std::string> spellings(const PatternElement *e) {
  std::vector<std::string> out(1);
  auto squeeze = [](std::string &to, const char *text) {
    for (const char *c = text; *c != 0; c++)
      if (*c != ' ') to += ascii_upper(*c);
  };
  for (;; e++) {
    if (e->kind == PAT_LITERAL) {
      for (std::string &s : out) squeeze(s, e->text);
    } else if (e->kind == PAT_NOBLANK) {
      // Consumes nothing.
    } else if (e->kind == PAT_WORD) {
      size_t words = 0;
      for (const WordEntry *w = e->words; w->kind != WORD_END; w++)
        if (w->kind == WORD_WORD) words++;
      if (words > 0 && out.size() * words > INDEX_MAX_SPELLINGS) return out;
      std::vector<std::string> more;
      for (const std::string &s : out)
        for (const WordEntry *w = e->words; w->kind != WORD_END; w++) {
          if (w->kind != WORD_WORD) continue;
          more.push_back(s);
          squeeze(more.back(), w->text);
        }
      out.swap(more);  // no words: the form never gets past this element
    } else {
      return out;
    }
  }
}

// Adds the spellings of form i to a tree.
void index_form(MnemonicIndex &x, const PatternElement *pattern, int i) {
  for (const std::string &s : spellings(pattern)) {
    int n = 0;
    for (char c : s) {
      int to = 0;
      for (const auto &link : x.nodes[size_t(n)].next)
        if (link.first == c) to = link.second;
      if (to == 0) {
        to = int(x.nodes.size());
        x.nodes[size_t(n)].next.emplace_back(c, to);
        x.nodes.emplace_back();
      }
      n = to;
    }
    x.nodes[size_t(n)].ends.add(i);
    x.nodes[size_t(n)].any_ends = true;
  }
}

// The spelling tree of row r of a table, built at its first use (the trees are made
// again for another table); empty when the row is not indexed.
[[gnu::always_inline]] inline const MnemonicIndex &index_for(const MnemonicTable *table, int r) {
  if (g_index_table != table || g_index_rows != table->rows || g_index_count != table->count) {
    g_index.assign(size_t(table->count), MnemonicIndex{});
    g_index_built.assign(size_t(table->count), false);
    g_index_table = table;
    g_index_rows = table->rows;
    g_index_count = table->count;
  }
  MnemonicIndex &x = g_index[size_t(r)];
  if (g_index_built[size_t(r)]) return x;
  g_index_built[size_t(r)] = true;
  const FormEntry *forms = table->rows[r].forms;
  int count = 0;
  while (forms != nullptr && forms[count].kind != FORM_END) count++;
  if (forms == nullptr || count > INDEX_MAX_FORMS) return x;
  x.nodes.emplace_back();
  for (int i = 0; i < count; i++) {
    const FormEntry &f = forms[i];
    if (f.kind == FORM_HARDWARE)
      index_form(x, f.hardware->pattern, i);
    else if (f.kind == FORM_GENERIC)
      index_form(x, f.generic->pattern, i);
  }
  return x;
}

// The forms of row r that can get past their spelled part in text; false when the row
// is not indexed (every form is walked).
bool candidate_forms(const MnemonicTable *table, int r, const char *text, FormSet *out) {
  const MnemonicIndex &x = index_for(table, r);
  if (x.nodes.empty()) return false;
  *out = x.nodes[0].ends;
  int n = 0;
  for (const char *t = text; *t != 0; t++) {
    if (is_blank(*t)) continue;
    char c = ascii_upper(*t);
    int to = 0;
    for (const auto &link : x.nodes[size_t(n)].next)
      if (link.first == c) {
        to = link.second;
        break;
      }
    if (to == 0) break;
    n = to;
    if (x.nodes[size_t(n)].any_ends) out->add(x.nodes[size_t(n)].ends);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Operand shapes
//
// A statement is read once into tokens: words (runs of letters, digits, "_" and "."),
// single other characters, and the end of the text, each noting whether blanks stand
// before it.  A word that some literal or word of the mnemonic's forms spells whole (a
// register, a condition, a keyword of the form) is kept in the shape as written (in upper
// case); any other word is expression material, kept as its class only.  The shape of a
// line, its mnemonic and the walk's switches make the key of a table of learnt outcomes.
//
// A mnemonic's forms can tell expression material apart only by parsing it when no
// letters of a form can go on inside a word whose start they matched (see pattern_safe):
// every other step of the walk reads the shape, not the text.  So the walk over the
// candidate forms makes the same parses and the same complete matches on every line of
// a shape whose parses find (or miss) expressions of the same extent.  The first line of
// a shape is walked and its parses and matches are learnt as places in the shape; later
// lines make the learnt parses, and when each finds what it found before, the learnt
// matches are completed without a walk.  A line whose parses differ is walked.

// Shapes learnt at most, which bounds the table's memory (later shapes are walked every
// time).
constexpr size_t SHAPE_MAX_PLANS = 4096;
// Plans of a mnemonic found without the table's hashing of their keys (the last ones found:
// a mnemonic such as LD has a dozen shapes in a program).
constexpr int SHAPE_RECENT = 16;
// Slots of a mnemonic's set of short words (a power of two, well above its word count).
constexpr int SHAPE_WORD_SLOTS = 256;

// Character classes of the shape reader: a word character, a blank, a digit.
constexpr uint8_t CLASS_WORD = 1;
constexpr uint8_t CLASS_BLANK = 2;
constexpr uint8_t CLASS_DIGIT = 4;
struct CharClasses {
  uint8_t of[256] = {};
  uint8_t word_upper[256] = {};  // a word character in upper case, 0 for any other
  constexpr CharClasses() {
    for (int c = 0; c < 256; c++) {
      of[c] = uint8_t((is_word_char(c) ? CLASS_WORD : 0) | (is_blank(c) ? CLASS_BLANK : 0) |
                      (is_digit(c) ? CLASS_DIGIT : 0));
      word_upper[c] = is_word_char(c) ? uint8_t(ascii_upper(char(c))) : 0;
    }
  }
};
constexpr CharClasses kClasses;

uint8_t class_of(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

// A word of at most 8 characters in upper case as a number (never 0).
uint64_t packed_word(const char *text, int length) {
  uint64_t v = 0;
  for (int i = 0; i < length; i++) v = v << 8 | uint8_t(ascii_upper(text[i]));
  return v;
}

int word_slot(uint64_t v) { return int((v * 0x9E3779B97F4A7C15u) >> 56) & (SHAPE_WORD_SLOTS - 1); }

bool has_short_word(const uint64_t *slots, uint64_t v) {
  for (int i = word_slot(v);; i = (i + 1) & (SHAPE_WORD_SLOTS - 1)) {
    if (slots[i] == v) return true;
    if (slots[i] == 0) return false;
  }
}

// A text position as a place in the shape: offset characters into the token, or its end
// (offset -1).
struct ShapePlace {
  int token;
  int offset;
};

// A learnt parse: where it starts, whether it found an expression, where that ends.
struct PlannedParse {
  ShapePlace at;
  bool found;
  ShapePlace end;
};

// A frame of a learnt match, its text given by places.
struct PlannedFrame {
  int kind;
  const PatternElement *elem;
  ShapePlace start;
  ShapePlace end;
  const WordEntry *word;
};

// An operand value of a learnt encoding: its element, what its attributes ask, and where
// its text starts.
struct PlannedValue {
  const PatternElement *elem;
  ValueAttributes attrs;
  ShapePlace start;
};

// The encoding of a learnt match of a hardware form, made once for the shape: the code
// with the fixed bits and the words' values in, the flags with the words' cycles,
// alignment and flag nibble, the operand values that each line puts in, the frames that
// fill slots, and the condition lists of the words and elements in the order the frames
// give them.
struct PlannedEncoding {
  bool made = false;  // false: the match is encoded from its frames on every line
  uint32_t flags = 0;
  uint32_t code[INSN_CODE_WORDS] = {};
  std::vector<PlannedValue> values;
  std::vector<PlannedFrame> slot_frames;
  std::vector<const ConditionRecord *> conditions;
  bool conditional = false;  // the form or some list holds a record
  // A line whose values are numbers that pass their range checks has its code settled
  // here: the form holds at most 32 bits and no condition, slot, alignment or flag nibble,
  // takes at most 15 cycles, and each value is a number put in by its field's descriptors
  // (none relative, same-page or checked).
  bool settles = false;
};

// A learnt complete match.
struct PlannedMatch {
  const FormEntry *form;
  std::vector<PlannedFrame> frames;
  ShapePlace end;
  PlannedEncoding encoding;
};

// What the walk over the candidate forms does on the lines of one shape.
struct ShapePlan {
  std::vector<PlannedParse> parses;
  std::vector<PlannedMatch> matches;
};

// What the shapes need of one mnemonic: whether its lines may be learnt, and the words
// that its forms spell whole (upper case, sorted).
struct MnemonicShapes {
  bool computed = false;
  bool indexed = false;  // the row's forms are in the form index (index_for)
  bool safe = false;
  std::vector<std::string> words;
  // The words of at most 8 characters packed (packed_word), hashed into open slots (0
  // empty); longer words are looked up in words.
  uint64_t short_words[SHAPE_WORD_SLOTS] = {};
  bool long_words = false;
  // The plans found last for lines of this mnemonic, with their keys and the keys' short
  // hashes (key_hash): a program repeats a few shapes of each mnemonic, which are found
  // here by comparing a number first.
  const ShapePlan *recent_plans[SHAPE_RECENT] = {};
  uint64_t recent_hashes[SHAPE_RECENT] = {};
  std::string recent_keys[SHAPE_RECENT];
  int recent_next = 0;  // the entry replaced next
};

// The plan of a key (null: none learnt), from the mnemonic's recent plans or the table.
const ShapePlan *find_plan(MnemonicShapes &x, std::string_view key);

// Hashes a std::string or a view of a key alike, so that a view finds a plan.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

const MnemonicTable *g_shape_table = nullptr;
const MnemonicEntry *g_shape_table_rows = nullptr;
const TargetDescription *g_shape_target = nullptr;
std::vector<MnemonicShapes> g_shape_rows;  // by row of g_shape_table
std::unordered_map<std::string, ShapePlan, KeyHash, std::equal_to<>> g_plans;
// Counts the times the plans were forgotten: what points at a plan holds the count it saw.
uint64_t g_plans_generation = 0;

// A short hash of a shape key (never 0, which marks no plan): its length, its first eight
// bytes (the row, the modes and the first token) and its last eight.  Keys that share
// these are told apart by comparing them whole.
uint64_t key_hash(std::string_view key) {
  uint64_t first = 0, last = 0;
  if (key.size() >= 8) {
    std::memcpy(&first, key.data(), 8);
    std::memcpy(&last, key.data() + key.size() - 8, 8);
  } else {
    for (char c : key) first = first << 8 | uint8_t(c);
  }
  uint64_t h = (first ^ key.size()) * 0x9E3779B97F4A7C15u;
  h = (h ^ last) * 0x9E3779B97F4A7C15u;
  return (h ^ (h >> 29)) | 1;
}

const ShapePlan *find_plan(MnemonicShapes &x, std::string_view key) {
  const uint64_t hash = key_hash(key);
  for (int i = 0; i < SHAPE_RECENT; i++)
    if (x.recent_hashes[i] == hash && x.recent_plans[i] != nullptr && x.recent_keys[i] == key)
      return x.recent_plans[i];
  auto it = g_plans.find(key);
  if (it == g_plans.end()) return nullptr;
  int i = x.recent_next;
  x.recent_next = (i + 1) % SHAPE_RECENT;
  x.recent_plans[i] = &it->second;
  x.recent_hashes[i] = hash;
  x.recent_keys[i].assign(key);
  return &it->second;
}

// Forgets the recent plans of every mnemonic (when the plans are forgotten).
void forget_recent_plans() {
  for (MnemonicShapes &x : g_shape_rows) {
    for (const ShapePlan *&plan : x.recent_plans) plan = nullptr;
    for (uint64_t &hash : x.recent_hashes) hash = 0;
    x.recent_next = 0;
  }
}

// Adds the maximal runs of word characters of a text, in upper case.
void add_runs(std::vector<std::string> &to, const char *text) {
  for (const char *c = text; *c != 0;) {
    if (!is_word_char(static_cast<unsigned char>(*c))) {
      c++;
      continue;
    }
    std::string run;
    while (is_word_char(static_cast<unsigned char>(*c))) run += ascii_upper(*c++);
    to.push_back(run);
  }
}

// After letters of a form matched the start of a word of the text, the walk stands at
// the word's next character: true when the rest of the form (rest of the current text,
// then elements from e) fails there whatever the word holds.
bool fails_inside_word(const char *rest, const PatternElement *e) {
  for (;;) {
    while (*rest == ' ') rest++;  // a blank of a literal skips no blanks inside a word
    if (*rest != 0) return !is_word_char(static_cast<unsigned char>(*rest));
    switch (e->kind) {
      case PAT_END:
        return true;  // a word character never ends the statement
      case PAT_NOBLANK:
        e++;
        continue;
      case PAT_LITERAL:
        rest = e->text;
        e++;
        continue;
      case PAT_WORD:
        for (const WordEntry *w = e->words; w->kind != WORD_END; w++) {
          if (w->kind != WORD_WORD) continue;
          const char *t = w->text;
          while (*t == ' ') t++;
          if (*t == 0 || is_word_char(static_cast<unsigned char>(*t))) return false;
        }
        return true;
      case PAT_EXPR:
        // A signed operand must begin with "+" or "-".
        return find_attr(e->attrs, ATTR_SIGNED) != nullptr &&
               find_attr(e->attrs, ATTR_IMPLIED) == nullptr;
      default:
        return false;
    }
  }
}

// Whether every run of word characters of a text (from element e of its pattern) that
// may match inside a word of the text is followed by what fails there; the first
// head_runs runs are exempt (they match the mnemonic's own word).
bool runs_fail_inside_words(const char *text, const PatternElement *e, int *head_runs) {
  for (const char *c = text; *c != 0; c++) {
    if (!is_word_char(static_cast<unsigned char>(*c)) ||
        is_word_char(static_cast<unsigned char>(c[1])))
      continue;
    // c is the last character of a run.
    if (*head_runs > 0) {
      (*head_runs)--;
      continue;
    }
    if (!fails_inside_word(c + 1, e + 1)) return false;
  }
  return true;
}

bool conditions_exact(const ConditionRecord *list) {
  for (const ConditionRecord *c = list; c != nullptr && c->kind != 0; c++)
    if (c->tag == COND_TAG_EXACT) return true;
  return false;
}

// Whether the lines of a pattern's form may be learnt by shape, adding its words.
bool pattern_safe(const PatternElement *pattern, std::vector<std::string> &words) {
  // The head: the first element's first run, and the runs that NOBLANK glues to it.
  int head = 1;
  for (const PatternElement *e = pattern; e->kind != PAT_END; e++) {
    switch (e->kind) {
      case PAT_LITERAL: {
        add_runs(words, e->text);
        int h = e == pattern || (e[-1].kind == PAT_NOBLANK && head > 0) ? 1 : 0;
        if (!runs_fail_inside_words(e->text, e, &h)) return false;
        head = 0;
        break;
      }
      case PAT_WORD: {
        bool glued = e == pattern || (e[-1].kind == PAT_NOBLANK && head > 0);
        for (const WordEntry *w = e->words; w->kind != WORD_END; w++) {
          if (w->kind != WORD_WORD) continue;
          if (conditions_exact(w->conditions)) return false;
          add_runs(words, w->text);
          bool whole = *w->text != 0;
          for (const char *c = w->text; *c != 0; c++)
            if (!is_word_char(static_cast<unsigned char>(*c))) whole = false;
          int h = glued && whole ? 1 : 0;
          if (!runs_fail_inside_words(w->text, e, &h)) return false;
        }
        head = glued ? 1 : 0;
        break;
      }
      case PAT_NOBLANK:
        break;
      case PAT_EXPR:
        if (find_attr(e->attrs, ATTR_IMPLIED) != nullptr ||
            find_attr(e->attrs, ATTR_CHECK) != nullptr)
          return false;
        head = 0;
        break;
      default:
        return false;  // sub-forms and choices are walked
    }
  }
  return true;
}

// What the shapes need of row r of the target's table; the plans are forgotten when
// the target or its table changes.
MnemonicShapes &shapes_for(const TargetDescription *target, const MnemonicTable *table, int r) {
  if (g_shape_table != table || g_shape_target != target || g_shape_table_rows != table->rows ||
      g_shape_rows.size() != size_t(table->count)) {
    g_shape_rows.assign(size_t(table->count), MnemonicShapes{});
    g_plans.clear();
    ++g_plans_generation;
    g_shape_table = table;
    g_shape_table_rows = table->rows;
    g_shape_target = target;
  }
  MnemonicShapes &x = g_shape_rows[size_t(r)];
  if (x.computed) return x;
  x.computed = true;
  x.indexed = !index_for(table, r).nodes.empty();
  x.safe = table->rows[r].forms != nullptr;
  for (const FormEntry *f = table->rows[r].forms; x.safe && f->kind != FORM_END; f++) {
    const ConditionRecord *conditions =
        f->kind == FORM_HARDWARE ? f->hardware->conditions : f->generic->conditions;
    const PatternElement *pattern =
        f->kind == FORM_HARDWARE ? f->hardware->pattern : f->generic->pattern;
    x.safe = !conditions_exact(conditions) && pattern_safe(pattern, x.words);
  }
  std::sort(x.words.begin(), x.words.end());
  x.words.erase(std::unique(x.words.begin(), x.words.end()), x.words.end());
  if (x.words.size() >= SHAPE_WORD_SLOTS / 2) x.safe = false;
  for (const std::string &w : x.words) {
    if (w.size() > 8) {
      x.long_words = true;
      continue;
    }
    uint64_t v = packed_word(w.data(), int(w.size()));
    int i = word_slot(v);
    while (x.short_words[i] != 0) i = (i + 1) & (SHAPE_WORD_SLOTS - 1);
    x.short_words[i] = v;
  }
  return x;
}

// Reads the line once into tokens and its key (in st.shape_key, its length returned).
int read_shape(MatchState &st, const MnemonicShapes &x, int row, bool in_alternative) {
  char *key = st.shape_key;
  std::vector<ShapeToken> &tokens = st.shape_tokens;
  memcpy(key, &row, sizeof row);
  char *k = key + sizeof row;
  *k++ = char('0' + (st.hardware_only ? 1 : 0) + (in_alternative ? 2 : 0));
  tokens.clear();
  const char *t = st.s;  // NUL-terminated at st.size
  int p = 0;
  for (;;) {
    if (class_of(t[p]) & CLASS_BLANK) {
      while (class_of(t[p]) & CLASS_BLANK) p++;
      *k++ = ' ';
    }
    if (p >= st.size) {
      tokens.push_back({TOKEN_END, st.size, st.size});
      *k++ = char(TOKEN_END);
      return int(k - key);
    }
    int start = p;
    if (!(class_of(t[p]) & CLASS_WORD)) {
      tokens.push_back({TOKEN_CHARACTER, start, ++p});
      *k++ = char(TOKEN_CHARACTER);
      *k++ = t[start];
      continue;
    }
    uint64_t packed = 0;  // as packed_word gives it, for a word of at most 8 characters
    for (uint8_t u; (u = kClasses.word_upper[static_cast<unsigned char>(t[p])]) != 0; p++)
      packed = packed << 8 | u;
    int length = p - start;
    bool keyword = tokens.empty();
    if (length <= 8) {
      // A short keyword stands in the key as its packed form, a fixed 8 bytes.
      keyword = keyword || has_short_word(x.short_words, packed);
      tokens.push_back({keyword ? TOKEN_KEYWORD : TOKEN_EXPRESSION, start, p});
      *k++ = char(keyword ? TOKEN_KEYWORD : TOKEN_EXPRESSION);
      if (keyword) {
        memcpy(k, &packed, sizeof packed);
        k += sizeof packed;
      }
      continue;
    }
    if (!keyword && x.long_words) {
      std::string word(t + start, size_t(length));
      for (char &c : word) c = ascii_upper(c);
      keyword = std::binary_search(x.words.begin(), x.words.end(), word);
    }
    tokens.push_back({keyword ? TOKEN_KEYWORD : TOKEN_EXPRESSION, start, p});
    *k++ = char(keyword ? TOKEN_LONG_KEYWORD : TOKEN_EXPRESSION);
    if (keyword) {
      for (int i = start; i < p; i++) *k++ = ascii_upper(t[i]);
      *k++ = '\0';
    }
  }
}

// The place of a text position; false when it has none (inside blanks, or inside
// expression material).
bool place_of(const std::vector<ShapeToken> &tokens, int p, ShapePlace *out) {
  for (size_t t = 0; t < tokens.size(); t++) {
    const ShapeToken &k = tokens[t];
    if (p >= k.start && (p < k.end || k.kind == TOKEN_END)) {
      if (p != k.start && k.kind != TOKEN_KEYWORD) return false;
      *out = {int(t), p - k.start};
      return p == k.start || k.kind != TOKEN_END;
    }
    if (p == k.end) {
      *out = {int(t), -1};
      return true;
    }
  }
  return false;
}

int position_of(const std::vector<ShapeToken> &tokens, ShapePlace place) {
  const ShapeToken &k = tokens[size_t(place.token)];
  return place.offset < 0 ? k.end : k.start + place.offset;
}

// Makes the encoding of a learnt match once, when its lines differ in operand values only.
void make_encoding(PlannedMatch *pm) {
  PlannedEncoding &x = pm->encoding;
  if (pm->form->kind != FORM_HARDWARE) return;
  const InsnTemplate *form = pm->form->hardware;
  for (const PlannedFrame &f : pm->frames) {
    if (f.kind != PAT_WORD && f.kind != PAT_EXPR && f.kind != PAT_LITERAL) return;
    if (f.elem->text_slot >= 0 || (f.kind != PAT_LITERAL && f.elem->store != nullptr))
      x.slot_frames.push_back(f);
  }
  EncodingAlt alt{nullptr, nullptr, form_flags(form)};
  InsnImage *image = insn_image_new(form->size, form->code);
  x.conditional = has_records(form->conditions);
  for (const PlannedFrame &f : pm->frames) {
    if (f.kind == PAT_LITERAL) continue;
    if (f.kind == PAT_WORD) {
      encode_word(f.elem, f.word, image, &alt);
      if (f.word->conditions != nullptr) x.conditions.push_back(f.word->conditions);
    } else {
      x.values.push_back({f.elem, attributes_of(f.elem->attrs), f.start});
    }
    if (f.elem->conditions != nullptr) x.conditions.push_back(f.elem->conditions);
  }
  for (const ConditionRecord *c : x.conditions) x.conditional = x.conditional || has_records(c);
  std::memcpy(x.code, image->code, sizeof x.code);
  insn_image_free(image);
  x.flags = alt.flags;
  x.made = true;
  x.settles = !x.conditional && x.slot_frames.empty() && form->size <= 32 &&
              (x.flags & (ALT_ALIGNMENT | ALT_FLAG_NIBBLE)) == 0 && (x.flags & ALT_CYCLES) <= 15;
  for (const PlannedValue &v : x.values) {
    const FieldEncoding *field = v.elem->field;
    // A field whose first descriptor has no width takes the number itself (encode_value),
    // a relative or same-page value is a tree, and a checked one waits for its check.
    x.settles =
        x.settles && field != nullptr &&
        (field->count <= 0 || field->descriptors == nullptr || field->descriptors[0].width != 0) &&
        v.attrs.relative == nullptr && v.attrs.same_page == nullptr && v.attrs.check == 0;
  }
}

// The value of a number of at most three bytes (most operands), read from its bytes: what
// expr_number_i32 gives for it, never negative and below 2^24.  False for another node.
[[gnu::always_inline]] inline bool short_number(const EXPR_N *e, int64_t *value) {
  const unsigned kind = e->kind;
  if ((kind < EXPR_NUM1 || kind >= EXPR_NUM1 + 3) && kind != EXPR_SMALL) return false;
  const int bytes = kind == EXPR_SMALL ? 1 : int(kind - EXPR_EMPTY);
  int64_t v = 0;
  for (int i = 8 - bytes; i < 8; i++) v = v << 8 | e->num[i];
  *value = v;
  return true;
}

// Whether a value of a settling encoding is a number that prepare_value leaves as it is:
// one that passes the operand's range check (a failing one becomes a check node).
[[gnu::always_inline]] inline bool settled_number(const ValueAttributes &attrs, const EXPR_N *e) {
  if (e == nullptr || !i3e_kind_is_value(e->kind)) return false;
  const OperandAttribute *range = attrs.range != nullptr ? attrs.range : attrs.range2;
  if (range == nullptr) return true;
  if (int64_t v = 0; short_number(e, &v)) return v >= range->a && v <= range->b;
  if (i3e_num_signed_len(e) > 4) return false;
  int ok = 0;
  int32_t v = expr_number_i32(e, &ok);
  return ok && v >= range->a && v <= range->b;
}

// Values of folded operands stay below this (and at or above 0), so that no sum or
// product of two of them leaves the evaluator's width or sign.
constexpr int64_t FOLD_LIMIT = int64_t(1) << 24;
// Deepest operand tree folded.
constexpr int FOLD_DEPTH = 8;

// The number an operand tree stands for when it is built of numbers, equates whose values
// are numbers, and sums, differences and products of them, every part in [0, FOLD_LIMIT):
// what evaluating the tree when the object is written gives.  An equate's record keeps
// its value (a second EQU is refused, a SET makes a new record), so its value now is its
// value then.  False for any other tree.
bool folded_number(const EXPR_N *e, int depth, int64_t *out) {
  if (e == nullptr || depth > FOLD_DEPTH) return false;
  int64_t value = 0;
  if (short_number(e, &value)) {
    // Below FOLD_LIMIT and never negative.
  } else if (i3e_kind_is_value(e->kind)) {
    if (i3e_num_signed_len(e) > 4) return false;
    int ok = 0;
    value = expr_number_i32(e, &ok);
    if (!ok) return false;
  } else if (i3e_kind_is_variable(e->kind)) {
    if (e->var.rec == nullptr || e->var.width != 0) return false;
    const SymbolRecord *sym = sym_of(e->var.rec);
    constexpr uint32_t kOther = SYM_SET | SYM_EXTERN | SYM_GLOBAL | SYM_LOCAL | SYM_PREDEFINED |
                                SYM_GENERATED | SYM_EVALUATING;
    if ((sym->sflags & SYM_VALUE) == 0 || (sym->sflags & kOther) != 0 || sym->value == nullptr ||
        !i3e_kind_is_value(sym->value->kind))
      return false;
    return folded_number(sym->value, depth + 1, out);
  } else if (e->kind == EXPR_OP_ADD || e->kind == EXPR_OP_SUB || e->kind == EXPR_OP_MUL) {
    int64_t a = 0, b = 0;
    if (!folded_number(e->op.first, depth + 1, &a) || !folded_number(e->op.second, depth + 1, &b))
      return false;
    value = e->kind == EXPR_OP_ADD ? a + b : e->kind == EXPR_OP_SUB ? a - b : a * b;
  } else {
    return false;
  }
  if (value < 0 || value >= FOLD_LIMIT) return false;
  *out = value;
  return true;
}

// Settles the code of a line's only match when its encoding settles and the line's values
// are numbers (or fold to numbers): the code is what the record's packed encoding would
// settle to once added (its fix-ups of numbers put in as the chunk encoder puts them, a
// folded tree evaluated first); false when it is not.
bool settle_planned(MatchState &st, const PlannedMatch &pm, const std::vector<ShapeToken> &tokens) {
  const PlannedEncoding &x = pm.encoding;
  if (!x.settles || g_services->add_settled == nullptr ||
      (st.target != nullptr && st.target->hooks.insn_matched != nullptr))
    return false;
  uint64_t code = x.code[INSN_CODE_WORDS - 1];
  for (const PlannedValue &v : x.values) {
    EXPR_N *e = st.cache[position_of(tokens, v.start)].expr;
    EXPR_N *folded = nullptr;
    if (!settled_number(v.attrs, e)) {
      int64_t value = 0;
      // A value kept for a later check or standing for a stub stays a tree.
      if (e == nullptr || i3e_kind_is_value(e->kind) || v.attrs.keep || v.attrs.jump_stub ||
          v.attrs.call_stub || !folded_number(e, 0, &value))
        return false;
      folded = expr_new_number(int32_t(value));
      if (!settled_number(v.attrs, folded)) {
        i3e_expr_free(folded);
        return false;
      }
      e = folded;
    }
    const FieldEncoding *field = v.elem->field;
    uint64_t bits = 0;
    bool fits = insn_number_bits(e, field->count, field->descriptors, field->constraint, &bits);
    i3e_expr_free(folded);
    if (!fits) return false;
    code |= bits;
  }
  if (!ends_statement(st, position_of(tokens, pm.end))) return false;
  st.settled = &pm;
  st.settled_code = uint32_t(code);
  return true;
}

// Encodes a line's match of a learnt encoding as encode_match would: the operand values
// parsed for the line go into the code made for the shape (the form's action run unless
// it ran already).  target, when not null, is the tree of every value and stored
// expression of the match, which then ends its statement (a remembered generated line
// completing a later one, see complete_generated): nothing is read of the text.
void encode_planned(MatchState &st, const PlannedMatch &pm, const std::vector<ShapeToken> &tokens,
                    bool run_action = true, EXPR_N *target = nullptr) {
  if (target == nullptr && !ends_statement(st, position_of(tokens, pm.end))) return;
  const PlannedEncoding &x = pm.encoding;
  const InsnTemplate *form = pm.form->hardware;
  EncodingAlt *alt = insn_alt_create();
  alt->flags = x.flags;
  // The slots as fill_slots fills them from the frames.
  std::vector<EXPR_N *> &slots = st.slots;
  slots.assign(size_t(form->slots > 0 ? form->slots : 0), nullptr);
  for (const PlannedFrame &f : x.slot_frames) {
    int start = position_of(tokens, f.start);
    const PatternElement *e = f.elem;
    if (e->text_slot >= 0) {
      int s = start;
      int n = position_of(tokens, f.end) - start;
      while (n > 0 && is_blank(at(st, s))) s++, n--;
      store_slot(slots, e->text_slot, expr_new_string(st.s + s, n));
    }
    if (e->store == nullptr) continue;
    if (f.kind == PAT_WORD) store_slot(slots, e->store->slot, word_slot_value(f.word));
    if (f.kind == PAT_EXPR)
      store_slot(slots, e->store->slot,
                 i3e_expr_copy(target != nullptr ? target : st.cache[start].expr));
  }
  if (x.values.empty()) {
    // Nothing of the line goes into the code: it is the shape's, packed as it stands.
    alt->encoding = insn_code_pack(form->size, x.code);
  } else {
    InsnImage *image = insn_image_new(form->size, nullptr);
    std::memcpy(image->code, x.code, sizeof x.code);
    for (const PlannedValue &v : x.values)
      encode_value(st, v.elem, v.attrs,
                   target != nullptr ? target : st.cache[position_of(tokens, v.start)].expr,
                   image);
    alt->encoding = insn_image_pack(image);
    insn_image_free(image);
  }
  int unit = unit_bits(st.target);
  int32_t length = int32_t((insn_code_bits(alt->encoding) + uint32_t(unit) - 1) / uint32_t(unit));
  if (run_action && form->action != nullptr) form->action(slots.data());
  if (x.conditional) {
    // A list of no record adds none (a list whose first record is new to it keeps it).
    alt->conditions = ptrvec_new(int(x.conditions.size()) + 1);
    ptrvec_append(alt->conditions, concrete_conditions(form->conditions, slots));
    for (const ConditionRecord *c : x.conditions)
      ptrvec_append(alt->conditions, insn_collect_conditions(nullptr, c));
  }
  free_slots(slots);
  add_alternative(st, alt, length);
}

// Turns what a learning walk saw into a plan; false when some position has no place.
bool make_plan(const MatchState &st, const std::vector<ShapeToken> &tokens, ShapePlan *plan) {
  for (const LearntParse &lp : st.learnt_parses) {
    PlannedParse pp{{0, 0}, lp.found, {0, 0}};
    if (!place_of(tokens, lp.at, &pp.at) || (lp.found && !place_of(tokens, lp.end, &pp.end)))
      return false;
    plan->parses.push_back(pp);
  }
  for (const LearntMatch &lm : st.learnt_matches) {
    PlannedMatch pm{lm.form, {}, {0, 0}, {}};
    if (!place_of(tokens, lm.end, &pm.end)) return false;
    for (const Frame &f : lm.frames) {
      if (f.owned) return false;
      PlannedFrame pf{f.kind, f.elem, {0, 0}, {0, 0}, f.word};
      if (!place_of(tokens, f.start, &pf.start) || !place_of(tokens, f.start + f.length, &pf.end))
        return false;
      pm.frames.push_back(pf);
    }
    make_encoding(&pm);
    plan->matches.push_back(std::move(pm));
  }
  return true;
}

// Makes the plan's parses; true when each finds what it found when learnt.
bool parses_agree(MatchState &st, const ShapePlan &plan, const std::vector<ShapeToken> &tokens) {
  for (const PlannedParse &pp : plan.parses) {
    int p = position_of(tokens, pp.at);
    int length = 0;
    EXPR_N *expr = operand_at(st, p, &length);
    if ((expr != nullptr) != pp.found) return false;
    if (pp.found && position_of(tokens, pp.end) != p + length) return false;
  }
  return true;
}

// Completes the plan's matches as the walk would.
void complete_planned(MatchState &st, const ShapePlan &plan,
                      const std::vector<ShapeToken> &tokens) {
  if (plan.matches.size() == 1 && settle_planned(st, plan.matches[0], tokens)) return;
  for (const PlannedMatch &pm : plan.matches) {
    if (pm.encoding.made) {
      st.form = pm.form;
      encode_planned(st, pm, tokens);
      continue;
    }
    st.frames.clear();
    for (const PlannedFrame &pf : pm.frames) {
      int start = position_of(tokens, pf.start);
      EXPR_N *expr = pf.kind == PAT_EXPR ? st.cache[start].expr : nullptr;
      push_frame(st, pf.kind, pf.elem, start, position_of(tokens, pf.end) - start, pf.word, expr);
    }
    st.form = pm.form;
    complete(st, position_of(tokens, pm.end));
  }
  st.frames.clear();
}

// Walks form i of a list as the loops over hardware or generic forms do.
void walk_form(MatchState &st, const FormEntry *forms, int i, int kind, bool hardware_only) {
  const FormEntry *f = &forms[i];
  if (f->kind != kind) return;
  if (kind == FORM_HARDWARE) {
    const ConditionRecord *end = f->hardware->conditions;
    while (end != nullptr && end->kind != 0) end++;
    if (hardware_only && end != nullptr && end->tag == COND_TAG_END_GENERIC) {
      if (!st.held) hold(st, -1, E_NOT_HARDWARE_INSTRUCTION_OPTIMIZE);
      return;
    }
  }
  const PatternElement *pattern =
      kind == FORM_HARDWARE ? f->hardware->pattern : f->generic->pattern;
  st.form = f;
  int n = collect(st, kind == FORM_HARDWARE ? f->hardware->conditions : f->generic->conditions);
  walk(st, pattern, 0);
  uncollect(st, n);
}

// Walks the forms of a mnemonic in order, hardware forms first (those of the set only,
// when given).
void walk_forms(MatchState &st, const FormEntry *forms, const FormSet *only, bool hardware_only,
                bool in_alternative) {
  for (int kind : {FORM_HARDWARE, FORM_GENERIC}) {
    if (kind == FORM_GENERIC && (hardware_only || in_alternative)) break;
    if (only == nullptr) {
      for (int i = 0; forms[i].kind != FORM_END; i++) walk_form(st, forms, i, kind, hardware_only);
      continue;
    }
    for (int w = 0; w < INDEX_MAX_FORMS / 64; w++)
      for (uint64_t b = only->bits[w]; b != 0; b &= b - 1)
        walk_form(st, forms, w * 64 + __builtin_ctzll(b), kind, hardware_only);
  }
}

// ---------------------------------------------------------------------------------------
// Settled lines seen before

// A program repeats many lines whole ("PUSH BA", "LD [HL],A", "LD A,#0").  A line whose
// code settled, read without a name or a message (each operand a kept number reading or
// no expression at all), settles to the same code whenever its text and the operand
// reader's settings are the same: such lines are kept by their text in direct-mapped
// slots and added again from there, without a shape, a parse or a match.
//
// A line whose operands name equates ("CP A,#LIMIT") is kept too, with its readings: its
// operands are read again where the match read them, in the same order (which makes the
// reader's own work, symbol references and scanner state, the same), and when each
// reading finds what it found before, a kept tree again or a tree that folds to the same
// number, the line's code is the kept one.  Otherwise the match goes on from the readings
// made, as it would have after making them itself.

// One reading of a kept line: where, its length (0: no expression), and what it gave: the
// reader's kept tree, or (lent null) a tree of equates and the number it folds to.
struct SettledReading {
  int at = 0;
  int length = 0;
  bool found = false;
  const EXPR_N *lent = nullptr;
  int64_t folded = 0;
};
// Readings of a kept line with names, at most.
constexpr int SETTLED_READINGS = 4;

struct SettledLine {
  uint64_t hash = 0;
  std::string text;              // the statement from its mnemonic on; empty: unused
  uint64_t generation = 0;       // g_plans_generation when kept
  int modes = 0;                 // hardware-only 1, in an alternative 2
  int32_t flags = 0, radix = 0;  // the operand reader's settings before the line
  int32_t last_token = 0;        // the reader's last token before the line
  int32_t last_token_after = 0;  // and after it
  const InsnTemplate *form = nullptr;
  uint32_t code = 0;
  int cycles = 0;
};

// A line kept with readings to make again, in their order.  A program that names equates
// in many different lines would replace such lines before they come again: a line is only
// noted (by its hash) the first time it is kept in a slot, and kept when it comes again.
struct NamedLine {
  SettledLine line;
  bool noted = false;  // only line.hash is set
  int readings = 0;
  SettledReading reading[SETTLED_READINGS];
};

// Slots of the settled lines and of those kept with readings (powers of two).
constexpr size_t SETTLED_LINE_SLOTS = 1024;
constexpr size_t NAMED_LINE_SLOTS = 256;
std::unique_ptr<SettledLine[]> g_settled_lines;
std::unique_ptr<NamedLine[]> g_named_lines;
uint64_t line_hash(const char *text, size_t n) {
  uint64_t h = n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    h = (h ^ word) * 0x9E3779B97F4A7C15u;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, text + i, n - i);
  h = (h ^ tail) * 0x9E3779B97F4A7C15u;
  return h ^ (h >> 32);
}

// What match_instruction knows of a line before matching it, to find it among the
// settled lines and to keep it there.
struct LineKey {
  const char *text;
  size_t size;
  uint64_t hash;
  int modes;
  OperandReadingSettings reading;
  int messages;  // messages of the list before the line
};

int messages_of(const DiagList *diag) {
  return diag != nullptr ? diag->errors + diag->warnings : 0;
}

// Whether the settled lines may serve: the operands are read by the default reader (whose
// settings are the key's) and the shapes are those of this target's table.
bool settled_lines_serve(const TargetDescription *target) {
  const MnemonicTable *table = table_of(target);
  return g_services->parse_operand == textexpr_parse_operand && table != nullptr &&
         g_shape_table == table && g_shape_target == target && g_shape_table_rows == table->rows;
}

// What add_known_line did.
enum class KnownLine {
  ADDED,       // the line was kept and is added
  UNKNOWN,     // it was not kept
  DECLINED,    // it was kept, its action ran, and its section declined the code
  READ_AGAIN,  // it was kept with readings to make again (add_line_read_again)
};

// Whether a kept line is the line of a key.
[[gnu::always_inline]] inline bool same_line(const SettledLine &k, const LineKey &key) {
  return k.hash == key.hash && k.generation == g_plans_generation && k.modes == key.modes &&
         k.flags == key.reading.flags && k.radix == key.reading.radix &&
         k.last_token == key.reading.last_token && k.text.size() == key.size &&
         std::memcmp(k.text.data(), key.text, key.size) == 0;
}

// Adds a kept line's code: its form's action runs, and its section takes the code or
// declines it.
[[gnu::always_inline]] inline KnownLine add_kept_code(const SettledLine &k, int section, int line,
                                                      int subline) {
  const InsnTemplate *form = k.form;
  if (form->action != nullptr) {
    // The action gets empty slots (none: a null pointer), most forms having few.
    if (form->slots <= 0) {
      form->action(nullptr);
    } else if (form->slots <= 8) {
      EXPR_N *few[8] = {};
      form->action(few);
    } else {
      std::vector<EXPR_N *> slots(size_t(form->slots), nullptr);
      form->action(slots.data());
    }
  }
  if (g_services->add_settled(section, line, subline, k.code, form->size, k.cycles) == 0)
    return KnownLine::DECLINED;  // the full match reads the line from the reader's own state
  return KnownLine::ADDED;
}

// Adds a line kept as settled; a line kept with readings is left to add_line_read_again
// (*named its entry).
KnownLine add_known_line(const LineKey &key, int section, int line, int subline,
                         const NamedLine **named) {
  if (g_settled_lines != nullptr) {
    const SettledLine &k = g_settled_lines[key.hash & (SETTLED_LINE_SLOTS - 1)];
    if (same_line(k, key)) {
      KnownLine added = add_kept_code(k, section, line, subline);
      if (added == KnownLine::ADDED && key.reading.reader != nullptr)
        key.reading.reader->last_token = k.last_token_after;
      return added;
    }
  }
  if (g_named_lines != nullptr) {
    const NamedLine &n = g_named_lines[key.hash & (NAMED_LINE_SLOTS - 1)];
    if (!n.noted && same_line(n.line, key)) {
      *named = &n;
      return KnownLine::READ_AGAIN;
    }
  }
  return KnownLine::UNKNOWN;
}

// Makes the readings of a line kept with them, in their order, as the match of its shape
// makes them (quiet, as a walk over some of the forms is), and adds its code when each
// finds what it found when kept.  UNKNOWN when one differs: the readings made stay in the
// cache, and the match goes on from them.
[[gnu::noinline]] KnownLine add_line_read_again(MatchState &st, const NamedLine &n) {
  st.quiet = true;
  for (int i = 0; i < n.readings; i++) {
    const SettledReading &r = n.reading[i];
    int length = 0;
    EXPR_N *e = operand_at(st, r.at, &length);
    if ((e != nullptr) != r.found || length != r.length) return KnownLine::UNKNOWN;
    if (e == nullptr) continue;
    const CacheEntry &c = st.cache[r.at];
    int64_t value = 0;
    // The reader's kept trees live until the run ends, and a kept line dies with the run
    // (its generation), so the same address is the same kept tree.
    bool same = r.lent != nullptr ? c.lent && e == r.lent
                                  : !c.lent && !i3e_kind_is_value(e->kind) &&
                                        folded_number(e, 0, &value) && value == r.folded;
    if (!same) return KnownLine::UNKNOWN;
  }
  return add_kept_code(n.line, st.section, st.line, st.subline);
}

// Fills a kept line's entry from its key and match.
void fill_kept_line(SettledLine &k, const MatchState &st, const LineKey &key) {
  k.hash = key.hash;
  k.text = st.text;  // the line's own copy of key.text
  k.generation = g_plans_generation;
  k.modes = key.modes;
  k.flags = key.reading.flags;
  k.radix = key.reading.radix;
  k.last_token = key.reading.last_token;
  k.last_token_after = key.reading.reader != nullptr ? key.reading.reader->last_token : 0;
  k.form = st.settled->form->hardware;
  k.code = st.settled_code;
  k.cycles = int(st.settled->encoding.flags & ALT_CYCLES);
}

// Keeps a line whose code settled and was added, when it was read cleanly: each reading
// kept by the reader (a settled line), or a few readings of which the others are trees of
// equates (a line kept with its readings).
void keep_settled_line(const MatchState &st, const LineKey &key) {
  if (messages_of(st.diag) != key.messages || !st.uncached.empty()) return;
  bool named = false;
  for (int p : st.cached) {
    const CacheEntry &c = st.cache[p];
    if (c.expr != nullptr && !c.lent) named = true;
  }
  if (!named) {
    if (g_settled_lines == nullptr)
      g_settled_lines = std::make_unique<SettledLine[]>(SETTLED_LINE_SLOTS);
    fill_kept_line(g_settled_lines[key.hash & (SETTLED_LINE_SLOTS - 1)], st, key);
    return;
  }
  if (st.cached.size() > size_t(SETTLED_READINGS)) return;
  if (g_named_lines == nullptr) g_named_lines = std::make_unique<NamedLine[]>(NAMED_LINE_SLOTS);
  NamedLine &n = g_named_lines[key.hash & (NAMED_LINE_SLOTS - 1)];
  if (!n.noted || n.line.hash != key.hash) {
    n.line.hash = key.hash;
    n.noted = true;
    return;
  }
  SettledReading reading[SETTLED_READINGS];
  const int count = int(st.cached.size());
  for (int i = 0; i < count; i++) {
    const int p = st.cached[size_t(i)];
    const CacheEntry &c = st.cache[p];
    SettledReading &r = reading[i];
    r.at = p;
    r.length = c.length;
    r.found = c.expr != nullptr;
    r.lent = c.lent ? c.expr : nullptr;
    if (r.found && !c.lent &&
        (i3e_kind_is_value(c.expr->kind) || !folded_number(c.expr, 0, &r.folded)))
      return;  // a tree that is no sum, difference or product of equates and numbers
  }
  fill_kept_line(n.line, st, key);
  n.noted = false;
  n.readings = count;
  std::copy(reading, reading + count, n.reading);
}

// ---------------------------------------------------------------------------------------
// Lines that differ in a number

// Many lines of a program differ only in a decimal number ("LD BA,#47364", "LD L,[IX+32]"),
// so that each is new to the settled lines.  A line settled by its plan whose only
// reading is such a number, read whole as a number node, is kept by its text without the
// number.  A line with the same text around another number that is no word of its
// mnemonic has the kept line's shape key, so its plan, its one reading place and its
// match are the kept line's: its number is read there, and when the reading is a number
// node of the number's length again (the plan's parse finds what it found), the line
// settles as settle_planned settles it, from the match's code and the number's bits.
// Otherwise the match goes on from the reading made, which is the first one the plan
// makes.

struct NumberLine {
  uint64_t hash = 0;        // the hash of the text around the number (number_line_hash)
  std::string text;         // the kept line's text; empty: unused
  int at = 0;               // where its number starts
  int digits = 0;           // the number's length
  uint64_t generation = 0;  // g_plans_generation when kept
  int modes = 0;            // hardware-only 1, in an alternative 2
  int32_t flags = 0, radix = 0, last_token = 0;  // the operand reader's settings before it
  const PlannedMatch *match = nullptr;           // its match, the plan's only one
  int end = 0;                                   // where the match ends in the kept line
};

constexpr size_t NUMBER_LINE_SLOTS = 256;
std::unique_ptr<NumberLine[]> g_number_lines;

// The last run of digits of a line when a reading may take it as a plain number: no word
// character before or after it, at most nine digits, the first not 0, not at the start.
// False when the last run is not such a run.
[[gnu::always_inline]] inline bool line_number(const char *text, int size, int *at, int *digits) {
  int end = size;
  while (end > 0 && !(class_of(text[end - 1]) & CLASS_DIGIT)) end--;
  // text[size] is the NUL that ends the text.
  if (end == 0 || (class_of(text[end]) & CLASS_WORD)) return false;
  int start = end - 1;
  while (start > 0 && (class_of(text[start - 1]) & CLASS_DIGIT)) start--;
  if (start == 0 || end - start > 9 || text[start] == '0' ||
      (class_of(text[start - 1]) & CLASS_WORD))
    return false;
  *at = start;
  *digits = end - start;
  return true;
}

// A hash of a line's text around its number (the number at `at` of `digits` characters):
// its first and last characters before the number, its first characters after it, the
// number's place and the length around it.  Lines that share these are told apart by
// comparing them whole.
uint64_t number_line_hash(const char *text, int size, int at, int digits) {
  uint64_t first = 0, before = 0, after = 0;
  const int before_size = at < 8 ? at : 8;
  const int after_size = size - at - digits < 8 ? size - at - digits : 8;
  std::memcpy(&first, text, size_t(before_size));
  std::memcpy(&before, text + at - before_size, size_t(before_size));
  std::memcpy(&after, text + at + digits, size_t(after_size));
  uint64_t h = (first ^ (uint64_t(at) << 32 | uint64_t(size - digits))) * 0x9E3779B97F4A7C15u;
  h = (h ^ before) * 0x9E3779B97F4A7C15u;
  h = (h ^ after) * 0x9E3779B97F4A7C15u;
  return h ^ (h >> 29);
}

// Whether the reading at p is a number node of the given length.
bool reads_number(const MatchState &st, int p, int length) {
  const CacheEntry &c = st.cache[p];
  return c.valid && c.expr != nullptr && i3e_kind_is_value(c.expr->kind) && c.length == length;
}

// Settles a line like a kept line of another number (see above; some line is kept): true
// with st.settled and st.settled_code set; false when it is not such a line, the reading made (if
// any) left in the cache.
[[gnu::noinline]] bool settle_number_line(MatchState &st, const LineKey &key,
                                          const MnemonicShapes &x) {
  if (st.size >= INSN_EXPR_CACHE || g_services->add_settled == nullptr ||
      (st.target != nullptr && st.target->hooks.insn_matched != nullptr))
    return false;
  int at = 0, digits = 0;
  if (!line_number(st.s, st.size, &at, &digits)) return false;
  const uint64_t hash = number_line_hash(st.s, st.size, at, digits);
  const NumberLine &n = g_number_lines[hash & (NUMBER_LINE_SLOTS - 1)];
  const int around = st.size - digits;
  if (n.hash != hash || n.generation != g_plans_generation || n.at != at ||
      int(n.text.size()) - n.digits != around || n.modes != key.modes ||
      n.flags != key.reading.flags || n.radix != key.reading.radix ||
      n.last_token != key.reading.last_token || std::memcmp(n.text.data(), st.s, size_t(at)) != 0 ||
      std::memcmp(n.text.data() + at + n.digits, st.s + at + digits, size_t(around - at)) != 0)
    return false;
  // A number that the mnemonic's forms spell is a keyword of the shape: another shape.
  if (digits > 8 ? x.long_words : has_short_word(x.short_words, packed_word(st.s + at, digits)))
    return false;
  st.quiet = true;
  int length = 0;
  EXPR_N *e = operand_at(st, at, &length);
  if (e == nullptr || !reads_number(st, at, digits)) return false;
  const PlannedMatch &pm = *n.match;
  const PlannedEncoding &plan = pm.encoding;
  uint64_t code = plan.code[INSN_CODE_WORDS - 1];
  for (const PlannedValue &v : plan.values) {
    const FieldEncoding *field = v.elem->field;
    uint64_t bits = 0;
    if (!settled_number(v.attrs, e) ||
        !insn_number_bits(e, field->count, field->descriptors, field->constraint, &bits))
      return false;
    code |= bits;
  }
  if (!ends_statement(st, n.end + digits - n.digits)) return false;
  st.settled = &pm;
  st.settled_code = uint32_t(code);
  return true;
}

// Keeps a line settled by its plan whose only reading is a number node of the line's last
// run of digits, read whole, and in which every value of its match is that number.
[[gnu::noinline]] void keep_number_line(const MatchState &st, const LineKey &key) {
  if (messages_of(st.diag) != key.messages || !st.uncached.empty() || st.cached.size() != 1 ||
      st.size >= INSN_EXPR_CACHE)
    return;
  int at = 0, digits = 0;
  if (!line_number(st.s, st.size, &at, &digits) || st.cached[0] != at ||
      !reads_number(st, at, digits))
    return;
  // The number is an expression token of the line's shape (no word of a form), as the
  // number of a line settled like it is: both lines have the same shape key.
  bool expression = false;
  for (const ShapeToken &t : st.shape_tokens)
    if (t.start == at) expression = t.kind == TOKEN_EXPRESSION && t.end == at + digits;
  if (!expression) return;
  const PlannedMatch &pm = *st.settled;
  for (const PlannedValue &v : pm.encoding.values)
    if (position_of(st.shape_tokens, v.start) != at) return;
  // The match ends after the number, where a line of another number ends it as far after.
  const int end = position_of(st.shape_tokens, pm.end);
  if (end < at + digits) return;
  if (g_number_lines == nullptr) g_number_lines = std::make_unique<NumberLine[]>(NUMBER_LINE_SLOTS);
  const uint64_t hash = number_line_hash(st.s, st.size, at, digits);
  NumberLine &n = g_number_lines[hash & (NUMBER_LINE_SLOTS - 1)];
  n.hash = hash;
  n.text.assign(st.s, size_t(st.size));
  n.at = at;
  n.digits = digits;
  n.generation = g_plans_generation;
  n.modes = key.modes;
  n.flags = key.reading.flags;
  n.radix = key.reading.radix;
  n.last_token = key.reading.last_token;
  n.match = &pm;
  n.end = end;
}

// ---------------------------------------------------------------------------------------
// Default services

// A held message becomes an item of the section carrying a message entry, which the
// emission pass records only when the alternative holding it is kept. The entries
// live for the whole run, as the items that point at them do.
void default_add_held_message(int section, int line, int subline, const char *text) {
  static std::deque<DiagEntry> held;
  const bool warning = text[0] == 'W' || text[0] == 'w';
  held.push_back(DiagEntry{warning ? DIAG_LINE_WARNING : DIAG_LINE_ERROR, std::atoi(text + 1), line,
                           text_intern_cstr(text)});
  sect_add_item(section, line, subline, ITEM_HELD_MESSAGE, uintptr_t(&held.back()));
}

// A generated label: local, a W variable, flagged as generated.
void default_declare_label(const char *name, int section, int line) {
  (void)section;
  SymbolRecord *sym = sym_declare_local(name, diag(), line);
  if (sym == nullptr) asm_fatal_callback(F_INTERNAL_ERROR);
  sym_make_w_variable(sym);
  sym->sflags |= SYM_GENERATED;
}

// An expansion line is inserted into the scanner, marked in the listing and parsed as
// statements.
void default_parse_line(Scanner *scanner, const char *text) {
  if (scanner == nullptr) return;
  scanner_insert_line(scanner, text);
  if (asm_ctx != nullptr && asm_ctx->listing != nullptr)
    listing_mark_expansion_line(asm_ctx->listing);
  parse_statements();
}

// An expansion line that the statement parser would read as an instruction: counted and
// listed as an inserted line and matched directly (see stmt_generated_instruction).
int default_parse_generated(Scanner *scanner, const char *text, const GeneratedOperands *operands) {
  // A user macro named like the mnemonic, a generated label's line or a directive: the
  // statement parser reads it as before.
  if (scanner == nullptr || !scanner_reads_instruction(scanner, text)) return 0;
  scanner_count_inserted_line(scanner, text);
  if (asm_ctx != nullptr && asm_ctx->listing != nullptr)
    listing_mark_expansion_line(asm_ctx->listing);
  stmt_generated_instruction(text, operands);
  return 1;
}

// The listing marks the line of a generic instruction.
void default_mark_generic(int line, int subline) {
  (void)line;
  (void)subline;
  if (asm_ctx != nullptr && asm_ctx->listing != nullptr)
    listing_mark_generic_line(asm_ctx->listing);
}

// After an expansion the scanner's line is a newline.
void default_end_expansion(Scanner *scanner) {
  if (scanner != nullptr) scanner_replace_line(scanner, "\n");
}

// The item writer of a section, or null.
ItemWriter *writer_of(int section) {
  SectionRecord *s = sect_by_index(int16_t(section));
  return s != nullptr ? s->writer : nullptr;
}

// An instruction item: the record is settled against the section first, then offered to
// the target's item hook, then put with its size range.
void default_add_instruction(int section, int line, int subline, InsnRecord *record) {
  SectionRecord *s = sect_by_index(int16_t(section));
  ItemWriter *w = s != nullptr ? s->writer : nullptr;
  const TargetDescription *target = ::target();
  insn_select_alternatives(record, target, s, w != nullptr ? w->location.lo : 0, 0);
  if (asm_ctx != nullptr && target != nullptr && target->hooks.item != nullptr &&
      target->hooks.item(asm_ctx, section, ITEM_INSN, record) != 0)
    return;
  insn_drop_hook_conditions(record);
  ValueRange size = insn_size_range(record);
  if (w == nullptr || items_add(w, target, section > 0 ? section : 0, line, subline, ITEM_INSN,
                                uintptr_t(record), size.lo, size.hi) != 0)
    insn_release(record);
}

void default_group_open(int section) {
  if (ItemWriter *w = writer_of(section)) items_open(w);
}

void default_begin_alternative(int section, int line) {
  if (ItemWriter *w = writer_of(section)) items_begin_alternative(w, line);
}

void default_end_alternatives(int section) {
  if (ItemWriter *w = writer_of(section)) items_end_alternatives(w);
}

// An instruction whose code is settled: offered to the target's item hook as a code item
// (its payload pointing at the code) and put as one, where the section makes instruction
// items of such code fixed-code items (it does so as the item is added).
int default_add_settled(int section, int line, int subline, uint32_t code, int bits, int cycles) {
  const TargetDescription *target = ::target();
  // The record's size: its code's length in whole address units.
  const int unit = unit_bits(target);
  int units = (bits + unit - 1) / unit;
  // The section is looked up once: its record answers the fit and holds the writer.
  SectionRecord *s = sect_by_index(int16_t(section));
  if (!items_code_fits_record(target, section > 0 && s != nullptr ? &s->rec : nullptr, units,
                              cycles))
    return 0;
  if (asm_ctx != nullptr && target != nullptr && target->hooks.item != nullptr &&
      target->hooks.item(asm_ctx, section, ITEM_CODE, &code) != 0)
    return 1;
  if (s != nullptr && s->writer != nullptr)
    items_add_code(s->writer, line, subline, code, units, cycles);
  return 1;
}

const InstructionServices kDefaultServices = {
    textexpr_parse_operand, default_add_instruction,   default_add_held_message,
    default_group_open,     default_begin_alternative, default_end_alternatives,
    default_declare_label,  default_parse_line,        default_end_expansion,
    default_mark_generic,   default_parse_generated,   default_add_settled,
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Interface

int insn_automaton_build(MnemonicAutomaton *a, const MnemonicTable *table, std::string *why) {
  memset(a, 0, sizeof *a);
  a->state_count = 1;
  // Character classes: each base value in the texts, last row first, gets the next class.
  int class_of_base[128] = {};
  int classes = 0;
  for (int r = (table != nullptr ? table->count : 0) - 1; r >= 0; r--)
    for (const char *c = table->rows[r].text; *c != 0; c++) {
      int b = base_value(static_cast<unsigned char>(*c));
      if (class_of_base[b] == 0) class_of_base[b] = ++classes;
    }
  for (int c = 0; c < 256; c++) a->class_of[c] = uint8_t(class_of_base[base_value(c)]);
  a->class_count = classes + 1;
  int blank = a->class_of[static_cast<unsigned char>(' ')];
  for (int r = 0; table != nullptr && r < table->count; r++) {
    const char *text = table->rows[r].text;
    int s = 1;
    for (const char *c = text; *c != 0; c++) {
      int cls = a->class_of[static_cast<unsigned char>(*c)];
      if (*c == '\t' || *c == '\n') {
        if (*c == '\n') {
          int to = next_state(a, s, blank);
          if (to == 0) {
            if (a->state_count >= INSN_MAX_STATES - 1)
              return *why = "no more states", F_INTERNAL_ERROR_STATE_MACHINE;
            to = ++a->state_count;
            set_next(a, s, blank, to);
          }
          s = to;
        }
        int loop = next_state(a, s, blank);
        if (loop != 0 && loop != s)
          return *why = "breaking back link", F_INTERNAL_ERROR_STATE_MACHINE;
        set_next(a, s, blank, s);
        continue;
      }
      int to = next_state(a, s, cls);
      if (to == 0) {
        if (a->state_count >= INSN_MAX_STATES - 1)
          return *why = "no more states", F_INTERNAL_ERROR_STATE_MACHINE;
        to = ++a->state_count;
        set_next(a, s, cls, to);
      }
      if (to == s) return *why = "loop detected", F_INTERNAL_ERROR_STATE_MACHINE;
      s = to;
    }
    if (a->states[s].value != 0) return *why = text, F_INTERNAL_ERROR_STATE_MACHINE_423;
    if (r + 1 == 0) return *why = text, F_INTERNAL_ERROR_STATE_MACHINE_424;
    a->states[s].value = r + 1;
  }
  return 0;
}

void insn_automaton_free(MnemonicAutomaton *a) {
  for (int s = 0; s < INSN_MAX_STATES; s++) {
    free(a->states[s].next);
    a->states[s].next = nullptr;
  }
}

int insn_automaton_lookup(const MnemonicAutomaton *a, const char *text, int *len) {
  int s = 1, pos = 0, best = 0, best_pos = 0;
  for (;;) {
    if (a->states[s].value != 0 && pos > best_pos) {
      best_pos = pos;
      best = a->states[s].value;
    }
    int c = a->class_of[static_cast<unsigned char>(text[pos])];
    if (text[pos] == 0) break;
    int to = next_state(a, s, c);
    if (to == 0) break;
    s = to;
    pos++;
  }
  *len = best_pos;
  return best;
}

const InstructionServices *insn_default_services() { return &kDefaultServices; }

const InstructionServices *insn_set_services(const InstructionServices *services) {
  const InstructionServices *old = g_services != nullptr ? g_services : &kDefaultServices;
  g_services = services != nullptr ? services : &kDefaultServices;
  g_settled_lines.reset();
  return old;
}

namespace {

// The operands read already for the match_instruction call of match_generated_instruction
// (an argument through match_instruction would cost every instruction line).
const GeneratedOperands *g_read_operands = nullptr;

// Puts operands read already in the cache where their texts stand (offsets in the text as
// given, before its first blanks were skipped).
void put_read_operands(MatchState &st, const GeneratedOperands *operands, int skipped) {
  for (int i = 0; i < operands->count; i++) {
    const GeneratedOperand &o = operands->operand[i];
    int at = o.at - skipped;
    if (at < 0 || at >= INSN_EXPR_CACHE || at + o.length > st.size || st.cache[at].valid) continue;
    CacheEntry &e = st.cache[at];
    e.valid = true;
    e.given = true;
    e.expr = o.expr != nullptr ? i3e_expr_copy(o.expr) : nullptr;
    e.lent = false;
    e.length = o.length;
    e.error_pos = o.error_pos;
    e.error_text = o.error_text;
    st.cached.push_back(at);
  }
}

// ---------------------------------------------------------------------------------------
// Generated lines completed from a plan
//
// The expansion lines of one generic form differ from instruction to instruction in their
// target only: "\tJRS\tNZ, " and "\n" around a label.  When the target is one word read
// already as a tree and no keyword of the line's mnemonic, the statement that
// scanner_insert_line would leave of the line has the shape of the statement of the first
// such line, and the walk would make the same parses: those at the target and at words the
// generating line read already and found no expression at.  So the plan that the first
// line's statement found completes every later line, on that statement with the later
// line's tree standing at the target, as long as nothing read of the text but the target
// differs: the plan's encodings put in values of the target only, fill no slot from
// text, and carry no condition that the matcher checks when it adds an alternative.

// Lines remembered at most (a program spells a few mnemonics and conditions).
constexpr size_t GENERATED_MAX_PLANS = 64;

// An expansion line that completes later lines like it.
struct GeneratedPlan {
  std::string line;  // the line as the expansion wrote it
  int target_at = 0;
  int target_length = 0;
  int operand_count = 0;                         // operands read already
  int operand_at[INSN_GENERATED_OPERANDS] = {};  // their offsets (the target's tree, other
                                                 // readings that found no expression)
  bool hardware_only = false;
  bool in_alternative = false;
  const TargetDescription *target = nullptr;
  uint64_t generation = 0;                 // g_plans_generation when the plan was found
  const ShapePlan *plan = nullptr;         // the plan of the statement's shape
  const MnemonicShapes *shapes = nullptr;  // what the shapes need of the statement's mnemonic
  std::string statement;                   // the statement (from the mnemonic on)
  int skipped = 0;                         // blanks of the line before it
  std::vector<ShapeToken> tokens;          // its tokens
  // Of each of the plan's matches: whether the statement ends where the match ends (as it
  // did on the first line, so on every line the plan completes, whose statement is the same).
  std::vector<bool> match_ends;
};

std::vector<GeneratedPlan> g_generated_plans;

struct GeneratedShortcut;
void forget_shortcuts();

void forget_generated_plans() {
  std::vector<GeneratedPlan>().swap(g_generated_plans);
  forget_shortcuts();
}

// The operand that is the line's target: a tree read of one word that ends the line, before
// its newline; -1 for none.
int target_operand(const char *text, int length, const GeneratedOperands *operands) {
  if (operands == nullptr || length < 2 || text[length - 1] != '\n') return -1;
  for (int i = 0; i < operands->count; i++) {
    const GeneratedOperand &o = operands->operand[i];
    if (o.expr == nullptr || o.length < 1 || o.at + o.length != length - 1) continue;
    for (int c = o.at; c < o.at + o.length; c++)
      if (!(class_of(text[c]) & CLASS_WORD)) return -1;
    return i;
  }
  return -1;
}

// Whether a word is one that the mnemonic's forms spell (a keyword of its shapes).
bool shape_keyword(const MnemonicShapes &x, const char *word, int length) {
  if (length <= 8) return has_short_word(x.short_words, packed_word(word, length));
  if (!x.long_words) return false;
  std::string upper(word, size_t(length));
  for (char &c : upper) c = ascii_upper(c);
  return std::binary_search(x.words.begin(), x.words.end(), upper);
}

// A remembered line that completes this one, or null.  Lines that keep the text path: those
// of a generated label (the branch over a long jump of an extended condition), a target of
// more than one word or not read as a tree, and the first line of each spelling.
const GeneratedPlan *find_generated_plan(const char *text, int length,
                                         const GeneratedOperands *operands, int target,
                                         bool hardware_only, bool in_alternative,
                                         const TargetDescription *target_description) {
  const GeneratedOperand &t = operands->operand[target];
  for (const GeneratedPlan &g : g_generated_plans) {
    if (g.target_at != t.at || int(g.line.size()) - g.target_length != length - t.length ||
        g.hardware_only != hardware_only || g.in_alternative != in_alternative ||
        g.target != target_description || g.generation != g_plans_generation ||
        g.operand_count != operands->count)
      continue;
    // The same text around the target.
    const char *mine = g.line.c_str();
    if (std::memcmp(mine, text, size_t(t.at)) != 0 ||
        std::memcmp(mine + g.target_at + g.target_length, text + t.at + t.length,
                    size_t(length - t.at - t.length)) != 0)
      continue;
    // The same readings: at the same places, no expression found but at the target.
    bool same = true;
    for (int i = 0; i < operands->count && same; i++)
      same = g.operand_at[i] == operands->operand[i].at &&
             (i == target || operands->operand[i].expr == nullptr);
    // The statement stays short enough for the shapes, and the target stays expression
    // material.
    if (!same || length - g.skipped + 3 >= INSN_EXPR_CACHE ||
        shape_keyword(*g.shapes, text + t.at, t.length))
      continue;
    return &g;
  }
  return nullptr;
}

// A match state reads a generated statement for the target's table.
void take_statement(MatchState &st, const std::string &statement, const TargetDescription *target,
                    Scanner *scanner, bool hardware_only) {
  st.text = statement;
  st.s = st.text.c_str();
  st.size = int(st.text.size());
  st.target = target;
  st.scanner = scanner;
  st.hardware_only = hardware_only;
}

// Whether a condition list holds a record that adding an alternative checks.
bool checked_conditions(const ConditionRecord *list) {
  for (const ConditionRecord *c = list; c != nullptr && c->kind != 0; c++)
    if (c->tag == COND_TAG_OPERAND) return true;
  return false;
}

// Remembers a line matched from its statement when the plan that the statement's shape
// found completes later lines like it (see above).
void learn_generated_plan(const char *text, int length, const GeneratedOperands *operands,
                          int target, bool hardware_only, bool in_alternative,
                          const TargetDescription *target_description, Scanner *scanner,
                          DiagList *diag) {
  const MnemonicTable *table = table_of(target_description);
  if (g_generated_plans.size() >= GENERATED_MAX_PLANS || table == nullptr || table->count == 0)
    return;
  for (int i = 0; i < operands->count; i++)
    if (i != target && operands->operand[i].expr != nullptr) return;
  GeneratedPlan g;
  g.skipped = int(std::strspn(text, " \t\f"));
  g.statement.assign(text + g.skipped, size_t(length - g.skipped));
  g.statement.append("\x02\x02\x02");
  if (int(g.statement.size()) >= INSN_EXPR_CACHE) return;
  // The statement's mnemonic, as match_instruction finds it.
  const char *s = g.statement.c_str();
  int word = 0;
  if (!is_letter(s[0])) return;
  while (is_letter(s[word]) || is_digit(s[word]) || s[word] == '.') word++;
  int len = 0;
  int row = insn_automaton_lookup(automaton_for(table, diag), s, &len);
  if (row == 0) return;
  const MnemonicEntry *m = &table->rows[row - 1];
  if (m->length != word || len != word || !same_letters(m->text, s, word) ||
      index_for(table, row - 1).nodes.empty())
    return;
  MnemonicShapes &x = shapes_for(target_description, table, row - 1);
  if (!x.safe) return;
  StateGuard state;
  MatchState &st = *state.st;
  take_statement(st, g.statement, target_description, scanner, hardware_only);
  int key_length = read_shape(st, x, row, in_alternative);
  const ShapePlan *plan = find_plan(x, std::string_view(st.shape_key, size_t(key_length)));
  if (plan == nullptr || plan->matches.empty()) return;
  const std::vector<ShapeToken> &tokens = st.shape_tokens;
  // The target is a token of expression material of its own.
  const GeneratedOperand &t = operands->operand[target];
  int at = t.at - g.skipped;
  ShapePlace place{0, 0};
  if (!place_of(tokens, at, &place) || place.offset != 0 ||
      tokens[size_t(place.token)].kind != TOKEN_EXPRESSION ||
      tokens[size_t(place.token)].end != at + t.length)
    return;
  // Every parse is at an operand read already and finds what that reading found.
  for (const PlannedParse &pp : plan->parses) {
    int p = position_of(tokens, pp.at);
    int read = -1;
    for (int i = 0; i < operands->count; i++)
      if (operands->operand[i].at - g.skipped == p) read = i;
    if (read < 0 || pp.found != (read == target)) return;
    if (pp.found && position_of(tokens, pp.end) != p + t.length) return;
  }
  // Every match is encoded from the shape with values of the target only.
  for (const PlannedMatch &pm : plan->matches) {
    const PlannedEncoding &e = pm.encoding;
    // (A settling encoding becomes a fixed-code item where match_instruction takes it.)
    if (pm.form->kind != FORM_HARDWARE || !e.made || e.settles ||
        checked_conditions(pm.form->hardware->conditions))
      return;
    for (const PlannedFrame &f : pm.frames)
      if (f.elem->text_slot >= 0) return;
    for (const PlannedValue &v : e.values)
      if (position_of(tokens, v.start) != at) return;
    for (const PlannedFrame &f : e.slot_frames)
      if (f.kind == PAT_EXPR && position_of(tokens, f.start) != at) return;
    for (const ConditionRecord *c : e.conditions)
      if (checked_conditions(c)) return;
  }
  for (const PlannedMatch &pm : plan->matches)
    g.match_ends.push_back(ends_statement(st, position_of(tokens, pm.end)));
  g.line.assign(text, size_t(length));
  g.target_at = t.at;
  g.target_length = t.length;
  g.operand_count = operands->count;
  for (int i = 0; i < operands->count; i++) g.operand_at[i] = operands->operand[i].at;
  g.hardware_only = hardware_only;
  g.in_alternative = in_alternative;
  g.target = target_description;
  g.generation = g_plans_generation;
  g.plan = plan;
  g.shapes = &x;
  g.tokens = tokens;
  g_generated_plans.push_back(std::move(g));
}

// Completes a line from a remembered line's plan: each match whose statement ends is
// encoded from the remembered encoding with the line's target tree (the generating line's,
// only copied) standing for every value the match reads, as complete_planned would encode
// it on the remembered statement with the tree at the target: no statement is made and
// nothing matched again.  No checked condition can fail, so the record goes to the section
// as match_instruction gives it.
// The record of a line completed from a remembered line's plan, as complete_generated makes
// it before adding it; null when nothing was encoded.
InsnRecord *generated_record(const GeneratedPlan &g, EXPR_N *tree, int section, int line,
                             int subline, const TargetDescription *target, Scanner *scanner,
                             DiagList *diag) {
  StateGuard state;
  MatchState &st = *state.st;
  // The statement is only pointed at, for the state's sake: nothing reads it.
  st.s = g.statement.c_str();
  st.size = int(g.statement.size());
  st.target = target;
  st.scanner = scanner;
  st.hardware_only = g.hardware_only;
  st.section = section;
  st.line = line;
  st.subline = subline;
  st.diag = diag;
  st.quiet = true;
  for (size_t i = 0; i < g.plan->matches.size(); i++) {
    if (!g.match_ends[i]) continue;
    const PlannedMatch &pm = g.plan->matches[i];
    st.form = pm.form;
    encode_planned(st, pm, g.tokens, true, tree);
  }
  if (!st.encoded) {
    insn_release(st.record);
    return nullptr;
  }
  return st.record;
}

int complete_generated(const GeneratedPlan &g, EXPR_N *tree, int section, int line, int subline,
                       const TargetDescription *target, Scanner *scanner, DiagList *diag) {
  // (A plan that settles is never remembered: learn_generated_plan.)
  InsnRecord *record = generated_record(g, tree, section, line, subline, target, scanner, diag);
  if (record == nullptr) return 0;
  if (target != nullptr && target->hooks.insn_matched != nullptr && asm_ctx != nullptr)
    target->hooks.insn_matched(asm_ctx, record);
  if (g_services->add_instruction != nullptr)
    g_services->add_instruction(section, line, subline, record);
  else
    insn_release(record);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Generated lines without their text
//
// Once a one-line expansion was completed from a remembered line, a later expansion of the
// same kind whose slots spell the same texts but at the target would write the same line
// but for its target, which ends it: the statement parser would take it as before (its words
// are the same; a macro defined since, the scanner's blank mode, and a target that is the
// token after the mnemonic are checked again), and the remembered line completes it.  Such
// a line is not written, unless the listing shows it or the remembered line no longer fits.

// Shortcuts remembered at most (one per expansion and spelling of a program's jumps).
constexpr size_t GENERATED_MAX_SHORTCUTS = 64;

// A slot piece of an expansion line: its place in the line and, but for the target, its text.
struct ShortcutPiece {
  int slot;
  int offset;
  std::string text;
};

struct GeneratedShortcut {
  const ExpansionEntry *expansion = nullptr;
  size_t plan = 0;                    // the remembered line (g_generated_plans) completing it
  int target_slot = -1;               // the slot of the target, the last piece before the newline
  std::vector<ShortcutPiece> pieces;  // the slot pieces in the order of the line
  // Its readings: where each lies in the line, and whether it found a tree (the trees
  // themselves belong to the line that taught it).
  int reading_count = 0;
  struct {
    int at;
    bool tree;
  } readings[INSN_GENERATED_OPERANDS] = {};
  std::string word;                   // the line's first word
  bool target_follows_word = false;   // the target is the token after it
};

std::vector<GeneratedShortcut> g_shortcuts;

void forget_shortcuts() { std::vector<GeneratedShortcut>().swap(g_shortcuts); }

// Remembers an expansion line of one line (newline last) that the remembered line plan
// completed or was learnt from, when its target is the slot piece that ends it.
void learn_shortcut(const MatchState &st, const ExpansionEntry *x,
                    const GeneratedOperands &operands, const std::string &line, size_t plan) {
  if (g_shortcuts.size() >= GENERATED_MAX_SHORTCUTS || plan >= g_generated_plans.size()) return;
  const GeneratedPlan &g = g_generated_plans[plan];
  if (g.line != line || operands.count < 1) return;
  const GeneratedOperand &t = operands.operand[operands.count - 1];
  if (t.expr == nullptr || t.at != g.target_at || t.length != g.target_length) return;
  for (int i = 0; i + 1 < operands.count; i++)
    if (operands.operand[i].expr != nullptr) return;
  GeneratedShortcut d;
  int offset = 0;
  for (const ExpansionPiece *piece = x->pieces; piece->kind != 0; piece++) {
    if (piece->kind == VAL_SLOT) {
      if (piece->value < 0 || piece->value >= int(st.expansion_texts.size())) return;
      std::string_view text = st.expansion_texts[size_t(piece->value)];
      bool last = piece[1].kind == VAL_CHAR && piece[1].value == '\n' && piece[2].kind == 0;
      if (last) d.target_slot = piece->value;
      d.pieces.push_back({piece->value, offset, last ? std::string() : std::string(text)});
      offset += int(text.size());
    } else if (piece->kind == VAL_STRING) {
      offset += int(std::strlen(piece->text));
    } else {
      offset++;
    }
  }
  if (d.target_slot < 0 || offset != int(line.size()) || offset - 1 != t.at + t.length) return;
  for (size_t i = 0; i + 1 < d.pieces.size(); i++)
    if (d.pieces[i].slot == d.target_slot) return;
  const char *first = line.c_str() + std::strspn(line.c_str(), " \t\f");
  int n = identifier_length(st.scanner, first);
  if (n == 0) return;
  d.word.assign(first, size_t(n));
  d.target_follows_word = true;
  for (const char *c = first + n; c < line.c_str() + t.at; c++)
    if (!std::isspace(static_cast<unsigned char>(*c))) d.target_follows_word = false;
  d.expansion = x;
  d.plan = plan;
  d.reading_count = operands.count;
  for (int i = 0; i < operands.count; i++)
    d.readings[i] = {operands.operand[i].at, operands.operand[i].expr != nullptr};
  g_shortcuts.push_back(std::move(d));
}

// A shortcut for an expansion line of x of this match, with the operands the line would read
// (*operands), or null; what the slots read is kept for the match's other lines.
const GeneratedShortcut *find_shortcut(MatchState &st, const ExpansionEntry *x,
                                       GeneratedOperands *operands) {
  const std::vector<std::string_view> &texts = st.expansion_texts;
  std::vector<SlotReading> &known = st.expansion_known;
  const std::vector<const Frame *> &readings = st.expansion_readings;
  for (const GeneratedShortcut &d : g_shortcuts) {
    if (d.expansion != x) continue;
    const GeneratedPlan &g = g_generated_plans[d.plan];
    if (g.generation != g_plans_generation) continue;
    // The readings are compared with the shortcut's as they are found and go straight to
    // *operands (a shortcut that does not fit leaves them to the next one).
    bool same = true;
    int count = 0;
    for (const ShortcutPiece &p : d.pieces) {
      if (size_t(p.slot) >= texts.size()) return nullptr;
      std::string_view text = texts[size_t(p.slot)];
      if (p.slot != d.target_slot && text != p.text) {
        same = false;
        break;
      }
      // What the slot read does not depend on where a line holds its text.
      SlotReading &k = known[size_t(p.slot)];
      if (k.state == 0) {
        const Frame *found = size_t(p.slot) < readings.size() ? readings[size_t(p.slot)] : nullptr;
        k.state = read_operand(st, found, text, p.offset, &k.operand) ? 2 : 1;
      }
      if (k.state != 2 || count >= INSN_GENERATED_OPERANDS) continue;
      if (count >= d.reading_count || p.offset != d.readings[count].at ||
          (k.operand.expr != nullptr) != d.readings[count].tree) {
        same = false;
        break;
      }
      operands->operand[count] = k.operand;
      operands->operand[count++].at = p.offset;
    }
    if (!same || count != d.reading_count) continue;
    // The target: a word read as a tree, no keyword of the statement's shapes, and the
    // statement short enough for them.
    std::string_view target = texts[size_t(d.target_slot)];
    for (char c : target)
      if (!(class_of(c) & CLASS_WORD)) return nullptr;
    int length = int(g.line.size()) - g.target_length + int(target.size());
    if (length - g.skipped + 3 >= INSN_EXPR_CACHE ||
        shape_keyword(*g.shapes, target.data(), int(target.size())))
      return nullptr;
    operands->count = count;
    for (int i = count; i < INSN_GENERATED_OPERANDS; i++) operands->operand[i] = GeneratedOperand{};
    return &d;
  }
  return nullptr;
}

// An expansion line that a shortcut completes: checked, counted and listed as
// default_parse_generated does with its text, which is written only for the listing.
bool parse_shortcut(MatchState &st, const GeneratedShortcut &d, GeneratedOperands *operands) {
  Scanner *scanner = st.scanner;
  if (!scanner_takes_word(scanner, d.word.c_str())) return false;
  if (d.target_follows_word) {
    std::string after(st.expansion_texts[size_t(d.target_slot)]);
    after += '\n';
    if (!scanner_reads_after_word(scanner, after.c_str())) return false;
  }
  // The listing takes the text of a line it shows (an inactive writer keeps none).
  const ListingWriter *lw = scanner->listing;
  const char *text = lw != nullptr && lw->active && !lw->input_ended
                         ? operands->write(operands->context, nullptr)
                         : nullptr;
  scanner_count_inserted_line(scanner, text != nullptr ? text : "");
  if (asm_ctx != nullptr && asm_ctx->listing != nullptr)
    listing_mark_expansion_line(asm_ctx->listing);
  operands->plan = int(d.plan) + 1;
  stmt_generated_instruction(text, operands);
  return true;
}

// Whether generic jumps become groups of two alternatives always (the environment sets
// PILG_JUMP_GROUPS to 1): the two ways of a jump can then be compared in one build.
bool jump_groups_wanted() {
  static const bool wanted = [] {
    const char *v = host_getenv("PILG_JUMP_GROUPS");
    return v != nullptr && v[0] == '1';
  }();
  return wanted;
}

// Expands a generic jump into one record of its short and its long encoding (insn_join_pair)
// instead of a group of two alternatives, when nothing can tell the two apart: the jump has
// exactly those two expansion lines, a shortcut completes each (so no text is read and no
// message can be held), it stands in a code section outside every group, no listing is
// written (it lists a group's lines from its items), no source line information may be
// written (its walk records a group's lines otherwise), and the target's item hook leaves
// the records as they are. Each encoding is made as its line would be matched inside the
// group, and the lines are counted as the group's are. False, nothing done, otherwise.
bool expand_as_pair(MatchState &st, const GenericTemplate *g) {
  const ExpansionEntry *x = g->expansions;
  const InstructionServices *sv = g_services;
  if (st.encoded || st.read_as_text || x == nullptr || x[0].cond_kind != VAL_ALWAYS ||
      x[1].cond_kind != VAL_ALWAYS || x[2].cond_kind != 0 ||
      sv->add_instruction != default_add_instruction || sv->group_open != default_group_open ||
      sv->begin_alternative != default_begin_alternative ||
      sv->end_alternatives != default_end_alternatives || asm_ctx == nullptr ||
      asm_ctx->source_scanner == nullptr || st.scanner == nullptr ||
      (asm_ctx->listing != nullptr && asm_ctx->listing->active) || items_open_groups() != 0 ||
      (asm_ctx->debug_opts & (ASM_DBG_A | ASM_DBG_S)) != 0 || jump_groups_wanted())
    return false;
  SectionRecord *section = sect_by_index(int16_t(st.section));
  if (section == nullptr || section->writer == nullptr || (section->rec.attr1 & I3E_SA1_X) == 0)
    return false;
  const TargetDescription *target = asm_ctx->target;
  if (target == nullptr || target != st.target || target->hooks.insn_matched != nullptr ||
      (target->hooks.item != nullptr &&
       (target->hooks.item_quiet == nullptr || target->hooks.item_quiet(asm_ctx, st.section) == 0)))
    return false;
  // Each line as parse_shortcut takes it, and the remembered line that match_generated_line
  // completes it from, for a line matched inside a group.
  const bool hardware_only = (asm_ctx->listing_opts & ASM_LST_O_HARDWARE) != 0;
  GeneratedOperands operands[2];
  const GeneratedPlan *plans[2];
  for (int i = 0; i < 2; i++) {
    operands[i] = GeneratedOperands{};
    const GeneratedShortcut *d = find_shortcut(st, &x[i], &operands[i]);
    if (d == nullptr || operands[i].count < 1 || !scanner_takes_word(st.scanner, d->word.c_str()))
      return false;
    if (d->target_follows_word) {
      std::string after(st.expansion_texts[size_t(d->target_slot)]);
      after += '\n';
      if (!scanner_reads_after_word(st.scanner, after.c_str())) return false;
    }
    const GeneratedPlan &p = g_generated_plans[d->plan];
    if (p.hardware_only != hardware_only || !p.in_alternative || p.target != target ||
        p.generation != g_plans_generation)
      return false;
    plans[i] = &p;
  }
  // The line and the listing's sub-line of each as the statement takes them: counting a
  // line moves the sub-line where the scanner counting it is the source's.
  const int line = parse_current_line();
  const long counted = st.scanner == asm_ctx->source_scanner ? 1 : 0;
  int sub_lines[2];
  InsnRecord *records[2];
  for (int i = 0; i < 2; i++) {
    sub_lines[i] = int(asm_ctx->source_scanner->sub_line + counted * (i + 1));
    records[i] = generated_record(*plans[i], operands[i].operand[operands[i].count - 1].expr,
                                  st.section, line, sub_lines[i], target, st.scanner, st.diag);
  }
  InsnRecord *pair = insn_join_pair(records[0], records[1], target);
  if (pair == nullptr) {
    insn_release(records[0]);
    insn_release(records[1]);
    return false;
  }
  st.expanded = true;
  st.paired = true;
  // The lines are counted and marked as parse_shortcut and the statement count and mark them.
  for (int i = 0; i < 2; i++) {
    scanner_count_inserted_line(st.scanner, "");
    if (asm_ctx->listing != nullptr) listing_mark_expansion_line(asm_ctx->listing);
    listing_mark_instruction(asm_ctx->listing, line, sub_lines[i]);
  }
  g_completed_plan = size_t(plans[1] - g_generated_plans.data()) + 1;
  // Added as the group's first alternative is added, with the lengths of both: the
  // section's location after it is the group's. The walks then take the short length.
  ++pair->references;
  default_add_instruction(st.section, line, sub_lines[0], pair);
  insn_pair_added(pair, target);
  insn_release(pair);
  return true;
}

}  // namespace

int match_instruction(const char *text, int hardware_only, int in_alternative, int section,
                      int line, int subline, const TargetDescription *target, Scanner *scanner,
                      DiagList *diag) {
  if (g_services == nullptr) g_services = &kDefaultServices;
  const char *given = text;
  while (is_blank(*text)) text++;
  // A line kept as settled is added from there; another is kept after its match when it
  // settles cleanly.
  LineKey key{};
  KnownLine known = KnownLine::UNKNOWN;
  const NamedLine *named = nullptr;  // a kept line whose readings are made again
  bool keyed = g_read_operands == nullptr && settled_lines_serve(target);
  if (keyed) {
    key.text = text;
    key.size = std::strlen(text);
    // The end mark of substituted text changes the reader's state where it is read.
    keyed = std::memchr(text, '\x01', key.size) == nullptr;
  }
  if (keyed) {
    key.hash = line_hash(text, key.size);
    key.modes = (hardware_only != 0 ? 1 : 0) | (in_alternative != 0 ? 2 : 0);
    key.reading = textexpr_reading_settings(scanner);
    key.messages = messages_of(diag);
    known = add_known_line(key, section, line, subline, &named);
    if (known == KnownLine::ADDED) return 1;
  }
  StateGuard state;
  MatchState &st = *state.st;
  st.text = text;
  st.s = st.text.c_str();
  st.size = int(st.text.size());
  if (g_read_operands != nullptr) {
    put_read_operands(st, g_read_operands, int(text - given));
    g_read_operands = nullptr;
  }
  st.section = section;
  st.line = line;
  st.subline = subline;
  st.diag = diag;
  st.scanner = scanner;
  st.target = target;
  st.hardware_only = hardware_only != 0;
  if (known == KnownLine::READ_AGAIN) {
    known = add_line_read_again(st, *named);
    if (known == KnownLine::ADDED) return 1;
  }
  // Length of the first word.
  int word = 0;
  if (is_letter(text[0])) {
    while (is_letter(text[word]) || is_digit(text[word]) || text[word] == '.') word++;
  } else if (is_digit(text[0])) {
    while (is_digit(text[word])) word++;
  } else if (text[0] != 0) {
    word = 1;
  }
  const MnemonicTable *table = table_of(target);
  int row = 0, len = -1;
  if (table != nullptr && table->count > 0) {
    row = insn_automaton_lookup(automaton_for(table, diag), text, &len);
    if (row == 0) {
      row = 1;
      len = -1;
    }
  }
  const MnemonicEntry *m = row > 0 ? &table->rows[row - 1] : nullptr;
  if (m == nullptr || m->length != word || len != word || !same_letters(m->text, text, word)) {
    if (diag != nullptr && line != 0 && word > 0) {
      std::string first = st.text.substr(0, size_t(token_length(st, 0)));
      diag_add(diag, line, diag_error(diag, E_UNKNOWN_MNEMONIC, first.c_str()));
    }
    return 0;
  }
  // Operands far right bypass the cache and would be parsed again by a second walk: such
  // lines walk every form at once.
  FormSet only;
  MnemonicShapes &x = shapes_for(target, table, row - 1);
  bool filtered = st.size < INSN_EXPR_CACHE && x.indexed;
  // A walk over some of the forms holds no message: only a walk over all of them finds it.
  st.quiet = filtered;
  // A line of a learnt shape is completed as learnt; the first line of a shape is walked
  // and learnt.
  bool planned = false, learn = false, shaped = false;
  int key_length = 0;
  if (filtered) {
    if (x.safe && keyed && named == nullptr && g_number_lines != nullptr &&
        settle_number_line(st, key, x)) {
      planned = true;
    } else if (x.safe) {
      key_length = read_shape(st, x, row, in_alternative != 0);
      shaped = true;
      const ShapePlan *plan = find_plan(x, std::string_view(st.shape_key, size_t(key_length)));
      if (plan == nullptr) {
        learn = g_plans.size() < SHAPE_MAX_PLANS;
      } else if (parses_agree(st, *plan, st.shape_tokens)) {
        complete_planned(st, *plan, st.shape_tokens);
        planned = true;
      }
    }
  }
  if (!planned) {
    if (filtered) candidate_forms(table, row - 1, st.s, &only);
    st.learning = learn;
    walk_forms(st, m->forms, filtered ? &only : nullptr, hardware_only != 0, in_alternative != 0);
    st.learning = false;
    ShapePlan plan;
    if (learn && !st.learnt_matches.empty() && make_plan(st, st.shape_tokens, &plan))
      g_plans.emplace(std::string(st.shape_key, size_t(key_length)), std::move(plan));
  }
  if (st.settled != nullptr) {
    // The line's code is settled: a fixed-code item, unless the section keeps records.
    const PlannedMatch &pm = *st.settled;
    const InsnTemplate *form = pm.form->hardware;
    st.slots.assign(size_t(form->slots > 0 ? form->slots : 0), nullptr);
    if (form->action != nullptr && known != KnownLine::DECLINED) form->action(st.slots.data());
    if (g_services->add_settled(section, line, subline, st.settled_code, form->size,
                                int(pm.encoding.flags & ALT_CYCLES)) != 0) {
      if (keyed) keep_settled_line(st, key);
      if (keyed && shaped) keep_number_line(st, key);
      return 1;
    }
    st.settled = nullptr;
    st.form = pm.form;
    if (!shaped) read_shape(st, x, row, in_alternative != 0);
    encode_planned(st, pm, st.shape_tokens, false);
  }
  if (filtered && st.diag != nullptr && !st.encoded && !st.expanded && st.condition_text == 0) {
    // Nothing matched: the held message is the one of a walk over every form.
    st.quiet = false;
    st.holds_only = true;
    walk_forms(st, m->forms, nullptr, hardware_only != 0, in_alternative != 0);
  }
  int result = 0;
  if (st.encoded && !st.expanded) {
    if (target != nullptr && target->hooks.insn_matched != nullptr && asm_ctx != nullptr)
      target->hooks.insn_matched(asm_ctx, st.record);
    if (g_services->add_instruction != nullptr) {
      g_services->add_instruction(section, line, subline, st.record);
    } else {
      insn_release(st.record);
    }
    return 1;
  }
  if (st.expanded) {
    if (!st.paired && g_services->end_alternatives != nullptr)
      g_services->end_alternatives(section);
    result = 1;
  } else if (st.condition_text != 0) {
    std::string t = std::to_string(st.condition_text);
    report(st, in_alternative != 0, diag_error(diag, E_TEXT, t.c_str()));
  } else if (st.held) {
    report(st, in_alternative != 0, held_text(st));
  } else {
    std::string first = st.text.substr(0, size_t(token_length(st, 0)));
    report(st, in_alternative != 0, diag_error(diag, E_UNKNOWN_MNEMONIC, first.c_str()));
  }
  insn_release(st.record);
  return result;
}

void asm_instruction_reset() {
  std::vector<std::unique_ptr<MatchState>>().swap(g_states);
  g_depth = 0;
  g_label_base = 0;
  g_read_operands = nullptr;
  // What the shapes need of each mnemonic follows from the target's table alone: it
  // is kept for the next run. The learnt plans are a run's own.
  forget_recent_plans();
  g_plans.clear();
  ++g_plans_generation;
  forget_generated_plans();
  g_completed_plan = 0;
  g_settled_lines.reset();
  g_named_lines.reset();
  g_number_lines.reset();
}

int match_generated_instruction(const char *text, const GeneratedOperands *operands,
                                int hardware_only, int in_alternative, int section, int line,
                                int subline, const TargetDescription *target, Scanner *scanner,
                                DiagList *diag) {
  g_read_operands = operands;
  return match_instruction(text, hardware_only, in_alternative, section, line, subline, target,
                           scanner, diag);
}

int match_generated_line(const char *text, const GeneratedOperands *operands, int hardware_only,
                         int in_alternative, int section, int line, int subline,
                         const TargetDescription *target, Scanner *scanner, DiagList *diag) {
  if (g_services == nullptr) g_services = &kDefaultServices;
  GeneratedOperands written;
  if (operands != nullptr && operands->plan > 0 &&
      size_t(operands->plan) <= g_generated_plans.size()) {
    // A line completed by a remembered line, its text written only where needed.
    const GeneratedPlan &g = g_generated_plans[size_t(operands->plan - 1)];
    if (g.hardware_only == (hardware_only != 0) && g.in_alternative == (in_alternative != 0) &&
        g.target == target && g.generation == g_plans_generation) {
      g_completed_plan = size_t(operands->plan);
      return complete_generated(g, operands->operand[operands->count - 1].expr, section, line,
                                subline, target, scanner, diag);
    }
    if (text == nullptr) {
      text = operands->write(operands->context, &written);
      operands = &written;
    }
  }
  int length = int(std::strlen(text));
  int read = target_operand(text, length, operands);
  if (read >= 0) {
    if (const GeneratedPlan *g = find_generated_plan(
            text, length, operands, read, hardware_only != 0, in_alternative != 0, target)) {
      g_completed_plan = size_t(g - g_generated_plans.data()) + 1;
      return complete_generated(*g, operands->operand[read].expr, section, line, subline, target,
                                scanner, diag);
    }
  }
  // The statement as scanner_insert_line leaves the line, from its first word on.
  std::string statement(text);
  statement.append("\x02\x02\x02");
  size_t p = statement.find_first_not_of(" \t\f");
  if (p == std::string::npos) p = statement.size();
  GeneratedOperands at = operands != nullptr ? *operands : GeneratedOperands{};
  for (int i = 0; i < at.count; ++i) at.operand[i].at -= int(p);
  int matched =
      match_generated_instruction(statement.c_str() + p, &at, hardware_only, in_alternative,
                                  section, line, subline, target, scanner, diag);
  if (read >= 0) {
    size_t plans = g_generated_plans.size();
    learn_generated_plan(text, length, operands, read, hardware_only != 0, in_alternative != 0,
                         target, scanner, diag);
    if (g_generated_plans.size() > plans) g_completed_plan = g_generated_plans.size();
  }
  return matched;
}
