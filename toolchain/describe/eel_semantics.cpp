// Actions of the description grammar: the records each construct builds.
#include "eel_semantics.h"

#include <cctype>
#include <cstring>
#include <string>

#include "eel_group.h"
#include "eel_hide.h"
#include "eel_lexer.h"
#include "eel_message.h"
#include "eel_preprocessor.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "ptrvec.h"
#include "strbuf.h"

namespace {

// The name of marker rules, which carry amode lists and attributes of an
// amode group until the cluster's end.
const char *const kMarkerName = " Special";

// Allowed letters of the attribute forms.
const char *const kSectionLetters = "-Rpswxgbif0123456789";
const char *const kSelectionLetters = "-Rnpswxgbif";
// Group letters have no '-', no 'n' and no digits, so section_letters reports these in a group.
const char *const kGroupLetters = "Rpswxgbif";

// Innermost construct of the layout.
enum : int { kScopeNone = 0, kScopeGroup = 1, kScopeCluster = 2, kScopeBlock = 3, kScopeSpace = 4 };

// The constructs that are open during the parse. A begin action creates a record or notes a name,
// the attribute actions fill the record, and the end action files it in the model and clears its
// pointer. Attribute actions that find no open record do nothing. There is one place for each
// kind, so a construct cannot be nested in one of its own kind.
struct ParseState {
  EelOwner owner = EEL_OWNER_AMODE;
  EelAmode *amode = nullptr;
  EelSpace *space = nullptr;
  EelBus *bus = nullptr;
  EelChip *chip = nullptr;
  EelMapping *mapping = nullptr;
  bool mapping_is_mem = false;
  EelLoadModule *module = nullptr;
  // Set by the begin actions and put back to the enclosing level by the end actions;
  // eel_semantics_hide reads it to learn what a hide statement applies to.
  int scope = kScopeNone;
  const char *layout_space = nullptr;
  const char *block = nullptr;
  const char *cluster = nullptr;
  EelNameCell *group = nullptr;
};

ParseState state;

int line() { return static_cast<int>(eel_pp_line()); }

bool negative(const EXPR_N &n) {
  EXPR_N zero = eel_number(0);
  return i3e_num_lt(nullptr, &n, &zero) != 0;
}

int64_t signed_value(const EXPR_N &n) { return static_cast<int64_t>(i3e_num_get(&n)); }

// Clearing the lowest set bit must leave nothing: 8 & 7 is 0 and passes, 12 & 11 is 8 and fails.
// Zero passes too, negative numbers do not.
bool power_of_two(const EXPR_N &n) {
  uint64_t v = i3e_num_get(&n);
  return !negative(n) && (v & (v - 1)) == 0;
}

// Knows R in upper case alone, the form fold_letters produces. Letters without a bit here, such as
// 's' and 'g', give 0 and change nothing even where they are allowed.
uint16_t section_bit(char c) {
  switch (c) {
    case 'w':
      return EEL_ATTR_W;
    case 'R':
      return EEL_ATTR_R;
    case 'b':
      return EEL_ATTR_B;
    case 'x':
      return EEL_ATTR_X;
    case 'i':
      return EEL_ATTR_I;
    case 'f':
      return EEL_ATTR_F;
    case 'n':
      return EEL_ATTR_N;
    case 'p':
      return EEL_ATTR_P;
    default:
      return 0;
  }
}

// Lower case, then every "r" as "R".
std::string fold_letters(const char *text) {
  std::string s(text ? text : "");
  for (char &c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == 'r') c = 'R';
  }
  return s;
}

// Letters as section attribute bits from a start word; reports letters outside
// the allowed set when asked; a digit run raises *align.
uint16_t section_letters(const std::string &text, uint16_t start, const char *allowed, bool report,
                         uint16_t *align) {
  uint16_t bits = start;
  // A '-' applies to the next letter and no further: "w-xb" sets W, clears X and sets B.
  bool clear = false;
  long run = -1, last_run = -1;
  for (char c : text) {
    // strchr also finds the terminating zero of the allowed set, hence the separate test for a
    // zero character. A reported letter is still applied if it has a bit.
    if (report && (!std::strchr(allowed, c) || c == '\0'))
      eel_report(EEL_E_WRONG_ATTRIBUTE, c, line());
    if (c >= '0' && c <= '9') {
      // Digits are gathered into a number, so "12" gives 1 and then 12. The cap keeps a long run
      // from overflowing and the result within 16 bits.
      run = (run < 0 ? 0 : run) * 10 + (c - '0');
      if (run > 0xFFFF) run = 0xFFFF;
      last_run = run;
      continue;
    }
    run = -1;
    if (c == '-') {
      clear = true;
      continue;
    }
    if (uint16_t bit = section_bit(c)) {
      if (clear)
        bits = static_cast<uint16_t>(bits & ~bit);
      else
        bits = static_cast<uint16_t>(bits | bit);
    }
    clear = false;
  }
  // The last run counts, not the largest, and it can raise the alignment but not lower it.
  if (align && last_run > *align) *align = static_cast<uint16_t>(last_run);
  return bits;
}

// Counts the halvings down to 1: 8 gives 3, while 1 and 0 give 0.
uint16_t align_exponent(const EXPR_N &value) {
  uint64_t v = i3e_num_get(&value);
  uint16_t e = 0;
  while (v > 1) {
    v >>= 1;
    e++;
  }
  return e;
}

// Links the item into the first empty slot, which for an empty list is the list head itself. The
// item's own next is kept, so a whole chain can be appended; a single item must come with next
// null.
template <typename T>
void append_to(T *&list, T *item) {
  T **slot = &list;
  while (*slot) slot = &(*slot)->next;
  *slot = item;
}

// Inserts a clause before the first clause whose src is greater.
void insert_by_src(EelMapping *&list, EelMapping *m) {
  // A clause with an equal src stays behind those already there, since the walk stops at a greater
  // one.
  EelMapping **slot = &list;
  while (*slot && !i3e_num_gt(nullptr, &(*slot)->src, &m->src)) slot = &(*slot)->next;
  m->next = *slot;
  *slot = m;
}

// Merges the clauses of b into a by src, b's clause first on a tie.
EelMapping *merge_by_src(EelMapping *a, EelMapping *b) {
  EelMapping *head = nullptr, **tail = &head;
  while (a || b) {
    EelMapping **take;
    if (!a)
      take = &b;
    else if (!b)
      take = &a;
    else
      take = i3e_num_gt(nullptr, &b->src, &a->src) ? &a : &b;
    EelMapping *m = *take;
    *take = m->next;
    m->next = nullptr;
    *tail = m;
    tail = &m->next;
  }
  return head;
}

// Gives every new owner its own clauses, as their next and owner fields differ from record to
// record. What the clauses point to, such as targets and labels, is shared with the originals.
EelMapping *copy_mappings(const EelMapping *list, void *owner, uint32_t owner_kind) {
  EelMapping *head = nullptr, **tail = &head;
  for (const EelMapping *m = list; m; m = m->next) {
    EelMapping *copy = eel_mapping_new();
    *copy = *m;
    copy->next = nullptr;
    copy->owner = owner;
    copy->owner_kind = owner_kind;
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

void free_mappings(EelMapping *list) {
  for (EelMapping *m = list, *next; m; m = next) {
    next = m->next;
    eel_mapping_free(m);
  }
}

// An equal name goes behind the earlier ones, so find_by_name returns the record that was filed
// first.
template <typename T>
void insert_by_name(T *&list, T *item) {
  T **slot = &list;
  while (*slot && std::strcmp((*slot)->name, item->name) <= 0) slot = &(*slot)->next;
  item->next = *slot;
  *slot = item;
}

template <typename T>
T *find_by_name(T *list, const char *name) {
  for (T *r = list; r; r = r->next)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

EelSectionRule *new_marker(EelNameCell *names) {
  EelSectionRule *r = eel_rule_new();
  r->name = kMarkerName;
  r->amode_names = names;
  return r;
}

// Compares the pointer and not the text, so a section that happens to have the same name is not
// taken for a marker.
bool is_marker(const EelSectionRule *r) { return r->name == kMarkerName; }

EelSectionRule *last_rule(EelSectionRule *r) {
  while (r && r->next) r = r->next;
  return r;
}

StrBuf *group_name(const char *name) {
  if (!name) return nullptr;
  StrBuf *b = strbuf_from_cstr(name);
  if (!b) eel_fatal(EEL_RESULT_NO_MEMORY);
  return b;
}

}  // namespace

// ---- Expressions ----

EXPR_N eel_semantics_binary(int token, const EXPR_N &a, const EXPR_N &b) {
  // Zero is also the result for an unknown token, a division or remainder by zero, and a shift
  // count outside 0 to 31; none of these is reported here.
  EXPR_N r = eel_number(0);
  switch (token) {
    case '+':
      i3e_num_add(&r, &a, &b);
      break;
    case '-':
      i3e_num_sub(&r, &a, &b);
      break;
    case '*':
      i3e_num_mul(&r, &a, &b);
      break;
    case '/':
      if (i3e_num_get(&b) != 0) i3e_num_div(&r, &a, &b);
      break;
    case '%':
      if (i3e_num_get(&b) != 0) i3e_num_mod(&r, &a, &b);
      break;
    case '&':
      i3e_num_and(&r, &a, &b);
      break;
    case '|':
      i3e_num_or(&r, &a, &b);
      break;
    case '^':
      i3e_num_xor(&r, &a, &b);
      break;
    case EEL_TOKEN_SHIFT_LEFT:
    case EEL_TOKEN_SHIFT_RIGHT: {
      int64_t count = signed_value(b);
      if (count < 0 || count > 31) break;
      if (token == EEL_TOKEN_SHIFT_LEFT)
        i3e_num_shl(&r, &a, static_cast<int16_t>(count));
      else
        i3e_num_shr(&r, &a, static_cast<int16_t>(count));
      break;
    }
    case '<':
      i3e_num_lt(&r, &a, &b);
      break;
    case '>':
      i3e_num_gt(&r, &a, &b);
      break;
    case EEL_TOKEN_EQUAL:
      i3e_num_eq(&r, &a, &b);
      break;
    case EEL_TOKEN_NOT_EQUAL:
      i3e_num_ne(&r, &a, &b);
      break;
    case EEL_TOKEN_LESS_EQUAL:
      // With a null result pointer the comparisons just return their truth value, so two of them
      // can be combined.
      r = eel_number(i3e_num_lt(nullptr, &a, &b) || i3e_num_eq(nullptr, &a, &b));
      break;
    case EEL_TOKEN_GREATER_EQUAL:
      r = eel_number(i3e_num_gt(nullptr, &a, &b) || i3e_num_eq(nullptr, &a, &b));
      break;
    case EEL_TOKEN_AND_AND:
      r = eel_number((i3e_num_get(&a) & i3e_num_get(&b)) != 0);
      break;
    case EEL_TOKEN_OR_OR:
      r = eel_number((i3e_num_get(&a) | i3e_num_get(&b)) != 0);
      break;
  }
  return r;
}

EXPR_N eel_semantics_unary(int token, const EXPR_N &a) {
  EXPR_N r = eel_number(0);
  if (token == '-') i3e_num_neg(&r, &a);
  if (token == '~') i3e_num_not(&r, &a);
  if (token == '!') r = eel_number(i3e_num_get(&a) == 0);
  return r;
}

// Formats the value as signed, so a stored -1 reads "-1". The text lives in the arena.
const char *eel_semantics_decimal(const EXPR_N &value) {
  return eel_arena_strdup(std::to_string(signed_value(value)).c_str());
}

// Rebuilds letters that the grammar split at a '-': "r" and "w" give "r-w", and a missing left
// part gives "-w".
const char *eel_semantics_join_letters(const char *a, const char *b) {
  std::string s = a ? a : "";
  s += '-';
  s += b ? b : "";
  return eel_arena_strdup(s.c_str());
}

// ---- Name lists ----

EelNameCell *eel_semantics_cell(const char *name) {
  EelNameCell *c = eel_cell_new();
  c->name = name;
  return c;
}

EelNameCell *eel_semantics_number_cell(const EXPR_N &number) {
  EelNameCell *c = eel_cell_new();
  c->number = number;
  return c;
}

EelNameCell *eel_semantics_append(EelNameCell *list, EelNameCell *cell) {
  append_to(list, cell);
  return list;
}

// Chains through bar instead of next, so a cell can head a row and stand in a list at the same
// time. The bus and chip targets take a bar link as the sign for side by side.
EelNameCell *eel_semantics_append_bar(EelNameCell *list, EelNameCell *cell) {
  EelNameCell **slot = &list;
  while (*slot) slot = &(*slot)->bar;
  *slot = cell;
  return list;
}

// ---- Parts ----

void eel_semantics_include(const char *name) {
  eel_pp_include(name, true);
  // A line end first, so that the file's opening null directive is read as one.
  eel_pp_push("\n");
}

void eel_semantics_register_file(const char *name) { eel_model().register_file = name; }

// ---- Amodes, spaces, buses and chips ----

void eel_semantics_definition_begin(EelOwner owner) {
  // Opens a nameless template record. The attributes and clauses that follow go into it, and the
  // end action copies it for each name.
  state.owner = owner;
  if (owner == EEL_OWNER_AMODE) state.amode = eel_amode_new();
  if (owner == EEL_OWNER_SPACE) state.space = eel_space_new();
  if (owner == EEL_OWNER_BUS) state.bus = eel_bus_new();
}

void eel_semantics_definition_end(EelOwner owner, EelNameCell *names) {
  EelDescription &d = eel_model();
  if (owner == EEL_OWNER_AMODE && state.amode) {
    EelAmode *t = state.amode;
    // Every amode name gets a record of its own, even if the name exists already; spaces and buses
    // are merged by name instead.
    for (EelNameCell *n = names; n; n = n->next) {
      EelAmode *a = eel_amode_new();
      *a = *t;
      // The assignment above copied the template's fields, so name, next and clauses must be
      // replaced before the new record is linked in.
      a->name = n->name;
      a->next = nullptr;
      a->mappings = copy_mappings(t->mappings, a, EEL_KIND_AMODE);
      insert_by_name(d.amodes, a);
    }
    // The copies have their own clauses by now. The pointer is cleared so that the template no
    // longer refers to freed clauses when it is freed itself.
    free_mappings(t->mappings);
    t->mappings = nullptr;
    eel_amode_free(t);
    state.amode = nullptr;
  } else if (owner == EEL_OWNER_SPACE && state.space) {
    EelSpace *t = state.space;
    for (EelNameCell *n = names; n; n = n->next) {
      // A space defined again keeps its earlier attributes and gains the new clauses. Where two
      // clauses have the same src, the later definition's clause comes first.
      if (EelSpace *old = find_by_name(d.spaces, n->name)) {
        old->mappings =
            merge_by_src(old->mappings, copy_mappings(t->mappings, old, EEL_KIND_SPACE));
        continue;
      }
      EelSpace *s = eel_space_new();
      *s = *t;
      s->name = n->name;
      s->next = nullptr;
      s->mappings = copy_mappings(t->mappings, s, EEL_KIND_SPACE);
      insert_by_name(d.spaces, s);
    }
    free_mappings(t->mappings);
    t->mappings = nullptr;
    eel_space_free(t);
    state.space = nullptr;
  } else if (owner == EEL_OWNER_BUS && state.bus) {
    EelBus *t = state.bus;
    for (EelNameCell *n = names; n; n = n->next) {
      if (EelBus *old = find_by_name(d.buses, n->name)) {
        // A bus has two lists, clauses to buses and clauses to chips, and each is merged
        // separately.
        old->bus_mappings =
            merge_by_src(old->bus_mappings, copy_mappings(t->bus_mappings, old, EEL_KIND_BUS));
        old->chip_mappings =
            merge_by_src(old->chip_mappings, copy_mappings(t->chip_mappings, old, EEL_KIND_BUS));
        continue;
      }
      EelBus *b = eel_bus_new();
      *b = *t;
      b->name = n->name;
      b->next = nullptr;
      b->bus_mappings = copy_mappings(t->bus_mappings, b, EEL_KIND_BUS);
      b->chip_mappings = copy_mappings(t->chip_mappings, b, EEL_KIND_BUS);
      insert_by_name(d.buses, b);
    }
    free_mappings(t->bus_mappings);
    free_mappings(t->chip_mappings);
    t->bus_mappings = t->chip_mappings = nullptr;
    eel_bus_free(t);
    state.bus = nullptr;
  }
}

void eel_semantics_mau(const EXPR_N &value) {
  // The owner noted by the last definition_begin decides which open record receives the value;
  // chips have their own action.
  int16_t mau = i3e_num_to_i16(&value);
  if (state.owner == EEL_OWNER_AMODE && state.amode) state.amode->mau = mau;
  if (state.owner == EEL_OWNER_SPACE && state.space) state.space->mau = mau;
  if (state.owner == EEL_OWNER_BUS && state.bus) state.bus->mau = mau;
}

void eel_semantics_amode_letters(const char *letters) {
  if (!state.amode || !letters) return;
  for (const char *p = letters; *p; ++p) {
    if (*p >= '0' && *p <= '9') continue;
    if (*p == 'Y') {
      // A 'Y' takes the digits behind it as the amode number: "Y3" gives 3 and a bare "Y" gives 0.
      // The cap keeps a long digit run from overflowing.
      long number = 0;
      while (p[1] >= '0' && p[1] <= '9') {
        number = number * 10 + (p[1] - '0');
        if (number > 0xFFFF) number = 0xFFFF;
        ++p;
      }
      state.amode->number = static_cast<int16_t>(number);
      continue;
    }
    eel_report(EEL_E_UNKNOWN_ATTRIBUTE, *p, line());
  }
}

void eel_semantics_map_begin() {
  state.mapping = eel_mapping_new();
  state.mapping_is_mem = false;
}

void eel_semantics_map_end() {
  // Files the finished clause with its owner, sorted by src, so the src must be set before this
  // call. The open clause is cleared first, and a clause without an open owner is freed.
  EelMapping *m = state.mapping;
  state.mapping = nullptr;
  if (!m) return;
  if (state.owner == EEL_OWNER_AMODE && state.amode) {
    m->owner = state.amode;
    m->owner_kind = EEL_KIND_AMODE;
    insert_by_src(state.amode->mappings, m);
  } else if (state.owner == EEL_OWNER_SPACE && state.space) {
    m->owner = state.space;
    m->owner_kind = EEL_KIND_SPACE;
    insert_by_src(state.space->mappings, m);
  } else if (state.owner == EEL_OWNER_BUS && state.bus) {
    m->owner = state.bus;
    m->owner_kind = EEL_KIND_BUS;
    insert_by_src(state.bus->bus_mappings, m);
  } else {
    eel_mapping_free(m);
  }
}

void eel_semantics_mem_begin() {
  state.mapping = eel_mapping_new();
  state.mapping_is_mem = true;
}

void eel_semantics_mem_end() {
  EelMapping *m = state.mapping;
  state.mapping = nullptr;
  if (!m) return;
  if (!state.bus) {
    eel_mapping_free(m);
    return;
  }
  m->owner = state.bus;
  m->owner_kind = EEL_KIND_BUS;
  // Memory clauses keep the order in which they were written, unlike map clauses, which are sorted
  // by src.
  append_to(state.bus->chip_mappings, m);
}

void eel_semantics_map_src(const EXPR_N &value) {
  if (state.mapping) state.mapping->src = value;
}

void eel_semantics_map_size(const EXPR_N &value) {
  if (!state.mapping) return;
  state.mapping->size = value;
  // A negative size is reported and replaced by zero, so that reading can go on and find further
  // errors.
  if (negative(value)) {
    eel_report(EEL_E_NEGATIVE, "size", "map", static_cast<long>(line()));
    state.mapping->size = eel_number(0);
  }
}

void eel_semantics_map_dst(const EXPR_N &value) {
  if (state.mapping) state.mapping->dst = value;
}

void eel_semantics_map_label(const char *name) {
  if (state.mapping) state.mapping->label = name;
}

void eel_semantics_map_align(const EXPR_N &value) {
  if (!state.mapping) return;
  state.mapping->align = value;
  // This kind wins whatever the order: set here it replaces the kind of an earlier target, and the
  // target actions leave it alone afterwards.
  state.mapping->kind = EEL_KIND_AMODE_ALIGNED;
}

void eel_semantics_map_page(const EXPR_N &value) {
  if (!state.mapping) return;
  state.mapping->page = value;
  // Zero is accepted as it is. Any other value that is not a power of two, such as 3000, is
  // reported and replaced by 4096.
  if (i3e_num_get(&value) != 0 && !power_of_two(value)) {
    eel_report(EEL_E_PAGE_POWER_OF_2, line());
    state.mapping->page = eel_number(4096);
  }
}

namespace {

// A name target given after a bus list replaces the list: the clause's kind
// follows, as the completion reads the target by its kind.
void set_name_target(const char *name, uint16_t kind) {
  EelMapping *m = state.mapping;
  // The target holds just the name at this point; the cast fits it into the untyped pointer, and
  // the text must not be changed through it.
  m->target = const_cast<char *>(name);
  if (m->kind == EEL_KIND_NONE || m->kind == EEL_KIND_BUS) {
    m->kind = kind;
    // The flag described the bus list that has just been replaced, so it must go with it.
    m->flags &= static_cast<uint16_t>(~EEL_MAP_SIDE_BY_SIDE);
  }
}

}  // namespace

void eel_semantics_map_amode(const char *name) {
  if (!state.mapping) return;
  set_name_target(name, EEL_KIND_AMODE);
}

void eel_semantics_map_space(const char *name) {
  if (!state.mapping) return;
  set_name_target(name, EEL_KIND_SPACE);
}

void eel_semantics_map_bus(EelNameCell *names) {
  if (!state.mapping) return;
  state.mapping->target = names;
  // A clause with "align" stays an aligned clause whatever target follows.
  if (state.mapping->kind != EEL_KIND_AMODE_ALIGNED) state.mapping->kind = EEL_KIND_BUS;
  if (names && names->bar) state.mapping->flags |= EEL_MAP_SIDE_BY_SIDE;
}

void eel_semantics_mem_chips(EelNameCell *rows) {
  if (!state.mapping) return;
  state.mapping->target = rows;
  state.mapping->kind = EEL_KIND_CHIPS;
  // One row with a bar link is enough to mark the whole clause.
  for (EelNameCell *r = rows; r; r = r->next)
    if (r->bar) state.mapping->flags |= EEL_MAP_SIDE_BY_SIDE;
}

void eel_semantics_chips_begin() { state.chip = eel_chip_new(); }

void eel_semantics_chip_mau(const EXPR_N &value) {
  if (state.chip) state.chip->mau = i3e_num_to_i16(&value);
}

void eel_semantics_chip_letters(const char *letters) {
  if (!state.chip || !letters) return;
  // Starts from the letters already collected, so several attributes add up and a conflict between
  // two of them is noticed as well.
  uint16_t bits = state.chip->letters;
  for (const char *p = letters; *p; ++p) {
    switch (*p) {
      case 'W':
      case 'w':
        bits |= EEL_CHIP_W;
        break;
      case 'R':
      case 'r':
        bits |= EEL_CHIP_R;
        break;
      case 'S':
      case 's':
        bits |= EEL_CHIP_S;
        break;
      default:
        if (*p < '0' || *p > '9') eel_report(EEL_E_UNKNOWN_ATTRIBUTE, *p, line());
    }
  }
  // W wins over R in either order: "rw" and "wr" are both reported and leave W.
  if ((bits & EEL_CHIP_W) && (bits & EEL_CHIP_R)) {
    eel_report(EEL_E_CONFLICTING_ATTRIBUTES, "R", "W", line());
    bits = static_cast<uint16_t>(bits & ~EEL_CHIP_R);
  }
  state.chip->letters = bits;
}

void eel_semantics_chip_size(const EXPR_N &value) {
  if (!state.chip) return;
  if (negative(value)) {
    eel_report(EEL_E_NEGATIVE, "size", "chips", static_cast<long>(line()));
    state.chip->size = 0;
    return;
  }
  state.chip->size = i3e_num_to_u32(&value);
}

void eel_semantics_chips_end(EelNameCell *names) {
  EelChip *t = state.chip;
  state.chip = nullptr;
  if (!t) return;
  EelDescription &d = eel_model();
  if (!names) {
    eel_chip_free(t);
    return;
  }
  // The first name takes the record that was filled in; the further names get copies of it.
  t->name = names->name;
  t->next = nullptr;
  append_to(d.chips, t);
  for (EelNameCell *n = names->next; n; n = n->next) {
    EelChip *c = eel_chip_new();
    // The copy would overwrite the user value that eel_chip_new gave this chip, so it is saved and
    // put back.
    uintptr_t user = c->user;
    *c = *t;
    c->user = user;
    c->name = n->name;
    // Needed because the first chip is already linked. With names A, B and C, the copy for C is
    // made when A's next is B; kept, that link would close the list into a ring.
    c->next = nullptr;
    append_to(d.chips, c);
  }
}

// ---- Load modules ----

void eel_semantics_load_module_begin() { state.module = eel_load_module_new(); }

void eel_semantics_load_module_start(const char *label) {
  if (state.module) state.module->start = label;
}

void eel_semantics_load_module_processes(EelNameCell *values) {
  if (!state.module) return;
  uint32_t count = 0;
  // Counts first, because the array is allocated in one piece. It has room for at least one
  // element even if the list is empty.
  for (EelNameCell *c = values; c; c = c->next) count++;
  auto *array = static_cast<uint32_t *>(eel_arena_alloc(sizeof(uint32_t) * (count ? count : 1)));
  uint32_t i = 0;
  for (EelNameCell *c = values; c; c = c->next) array[i++] = i3e_num_to_u32(&c->number);
  state.module->processes = array;
  state.module->process_count = count;
}

void eel_semantics_load_module_end(const char *name) {
  EelLoadModule *m = state.module;
  state.module = nullptr;
  if (!m) return;
  m->name = name;
  append_to(eel_model().load_modules, m);
}

// ---- Layouts ----

void eel_semantics_layout_space_begin(const char *name) {
  state.scope = kScopeSpace;
  state.layout_space = name;
}

void eel_semantics_layout_space_end(EelCluster *entries) {
  if (entries) {
    // Marks the first entry as the start of the space. The flag is added, since the same entry may
    // already start a block. All entries then join the layout in one step.
    entries->start_flags |= EEL_START_SPACE;
    entries->space_name = state.layout_space;
    append_to(eel_model().layout, entries);
  }
  state.scope = kScopeNone;
}

void eel_semantics_block_begin(const char *name) {
  state.scope = kScopeBlock;
  state.block = name;
}

EelCluster *eel_semantics_block_end(EelCluster *entries) {
  if (entries) {
    entries->start_flags |= EEL_START_BLOCK;
    entries->block_name = state.block;
  }
  // Goes back to the space level, as blocks stand inside a space.
  state.scope = kScopeSpace;
  return entries;
}

void eel_semantics_cluster_begin(const char *name) {
  state.scope = kScopeCluster;
  state.cluster = name;
}

EelCluster *eel_semantics_cluster_end(const char *name, EelSectionRule *rules) {
  EelCluster *entry = eel_cluster_new(EEL_ENTRY_CLUSTER);
  entry->name = name;
  EelDescription &d = eel_model();
  // Takes the joined chain apart: section rules go to the model's rule list, markers are folded
  // into the cluster entry. The next pointer is read first and then cleared, otherwise append_to
  // would carry the rest of the chain along.
  for (EelSectionRule *r = rules, *next; r; r = next) {
    next = r->next;
    r->next = nullptr;
    if (!is_marker(r)) {
      r->cluster_name = name;
      r->space_name = state.layout_space;
      append_to(d.rules, r);
      continue;
    }
    // The attributes of all markers are united and the largest alignment is kept.
    entry->attributes |= r->kind;
    if (r->align > entry->align) entry->align = r->align;
    // New cells are needed because the rules of an amode group share one name list, and linking
    // its cells into the entry would change that list for them.
    for (EelNameCell *n = r->amode_names; n; n = n->next)
      entry->amode_names = eel_semantics_append(entry->amode_names, eel_semantics_cell(n->name));
    eel_rule_free(r);
  }
  state.scope = kScopeBlock;
  return entry;
}

EelCluster *eel_semantics_cluster_names(EelNameCell *names) {
  EelCluster *head = nullptr;
  for (EelNameCell *n = names; n; n = n->next) {
    EelCluster *c = eel_cluster_new(EEL_ENTRY_CLUSTER);
    c->name = n->name;
    append_to(head, c);
  }
  return head;
}

EelCluster *eel_semantics_entry(uint32_t kind, const EXPR_N *value) {
  EelCluster *c = eel_cluster_new(kind);
  if (value) {
    // The value is copied into the arena, as the entry keeps a pointer and the caller's number
    // need not last. A fixed entry takes it as its address, other kinds as a length.
    auto *n = static_cast<EXPR_N *>(eel_arena_alloc(sizeof(EXPR_N)));
    *n = *value;
    if (kind == EEL_ENTRY_FIXED)
      c->address = n;
    else
      c->length = n;
  }
  return c;
}

EelCluster *eel_semantics_label_entry(const char *name) {
  EelCluster *c = eel_cluster_new(EEL_ENTRY_LABEL);
  c->name = name;
  return c;
}

EelCluster *eel_semantics_empty_entry() { return eel_cluster_new(EEL_ENTRY_CLUSTER); }

EelCluster *eel_semantics_join_entries(EelCluster *a, EelCluster *b) {
  if (!a) return b;
  append_to(a, b);
  return a;
}

void eel_semantics_amode_group_begin(EelNameCell *names) {
  state.scope = kScopeGroup;
  state.group = names;
}

EelSectionRule *eel_semantics_amode_group_end(EelNameCell *names, EelSectionRule *rules) {
  bool marker = false;
  // All rules of the group point to the same name list, markers included.
  for (EelSectionRule *r = rules; r; r = r->next) {
    r->amode_names = names;
    marker = marker || is_marker(r);
  }
  // The cluster learns its amodes from markers, so a group with plain section rules gets one
  // added, as does an empty group.
  if (!marker) rules = eel_semantics_join_rules(rules, new_marker(names));
  state.scope = kScopeCluster;
  return rules;
}

EelSectionRule *eel_semantics_amode_marker(EelNameCell *names) { return new_marker(names); }

EelSectionRule *eel_semantics_attribute_marker(const char *letters) {
  // The marker has no amodes yet; if it stands in an amode group, the group's end fills them in.
  EelSectionRule *r = new_marker(nullptr);
  r->kind = section_letters(fold_letters(letters), 0, kGroupLetters, true, &r->align);
  return r;
}

EelSectionRule *eel_semantics_join_rules(EelSectionRule *a, EelSectionRule *b) {
  if (!a) return b;
  last_rule(a)->next = b;
  return a;
}

// ---- Section rules ----

EelAttributeSet *eel_semantics_attributes_begin() {
  // Starts with every attribute allowed and with empty numbers, so that an attribute left out can
  // be told from one given as zero.
  auto *s = static_cast<EelAttributeSet *>(eel_arena_alloc(sizeof(EelAttributeSet)));
  *s = EelAttributeSet{};
  s->allowed = 0xFFFF;
  s->address = s->page = s->length = eel_number_empty();
  return s;
}

EelAttributeValue eel_semantics_value(EelAttributeKind kind, const EXPR_N &number) {
  return EelAttributeValue{kind, nullptr, number};
}

EelAttributeValue eel_semantics_text(EelAttributeKind kind, const char *text) {
  return EelAttributeValue{kind, text, eel_number_empty()};
}

void eel_semantics_attribute(EelAttributeSet *set, const EelAttributeValue &v) {
  if (!set) return;
  switch (v.kind) {
    case EEL_ATTRIBUTE_LETTERS: {
      // The letters are read twice, from 0 for what is required and from 0xFFFF for what is
      // allowed; just the first reading reports, so an error appears once. "rw-x" adds R and W to
      // required and removes X from allowed. Several letter attributes add up.
      std::string letters = fold_letters(v.text);
      set->required |= section_letters(letters, 0, kSectionLetters, true, &set->align);
      set->allowed &= section_letters(letters, 0xFFFF, kSectionLetters, false, nullptr);
      break;
    }
    case EEL_ATTRIBUTE_ALIGN: {
      EXPR_N value = v.number;
      // A wrong alignment is reported and replaced by 2, which is exponent 1. Of several
      // alignments the largest counts.
      if (!power_of_two(value)) {
        eel_report(EEL_E_ALIGN_POWER_OF_2, line());
        value = eel_number(2);
      }
      uint16_t e = align_exponent(value);
      if (e > set->align) set->align = e;
      break;
    }
    case EEL_ATTRIBUTE_ADDRESS:
      set->address = v.number;
      break;
    case EEL_ATTRIBUTE_PAGE:
      set->page = v.number;
      break;
    case EEL_ATTRIBUTE_LENGTH:
      set->length = v.number;
      break;
    case EEL_ATTRIBUTE_GROUP:
      set->group = v.text;
      break;
    case EEL_ATTRIBUTE_ODD:
      set->odd = 1;
      break;
    case EEL_ATTRIBUTE_LABEL:
      set->label = v.text;
      break;
  }
}

EelSectionRule *eel_semantics_section(const char *name, const char *selection, EelAttributeSet *set,
                                      bool copy) {
  EelSectionRule *r = eel_rule_new();
  r->name = name;
  // Without a selection the rule keeps the defaults of a new one. With it, kind holds the bits a
  // section must have and select_allowed those it may have, the two masks by_attributes tests.
  if (selection) {
    std::string letters = fold_letters(selection);
    r->kind = section_letters(letters, 0, kSelectionLetters, true, nullptr);
    r->select_allowed = section_letters(letters, 0xFFFF, kSelectionLetters, false, nullptr);
  }
  if (set) {
    r->required = set->required;
    r->allowed = set->allowed;
    r->align = set->align;
    r->address = set->address;
    // A copy rule takes over neither the odd mark nor the group.
    if (!copy) {
      r->odd = set->odd;
      r->group = group_name(set->group);
    }
  }
  // Added after the selection, whose assignment to kind would wipe it out.
  if (copy) r->kind |= EEL_ATTR_COPY;
  return r;
}

EelSectionRule *eel_semantics_copy_any() {
  EelSectionRule *r = eel_rule_new();
  r->kind = EEL_ATTR_COPY;
  return r;
}

EelSectionRule *eel_semantics_fixed(const EXPR_N &address) {
  EelSectionRule *r = eel_rule_new();
  r->kind = 0x0081;
  r->flags = EEL_RULE_NOT_SECTION | EEL_RULE_FIXED;
  r->address = address;
  return r;
}

EelSectionRule *eel_semantics_gap() {
  EelSectionRule *r = eel_rule_new();
  r->kind = 0x0002;
  r->flags = EEL_RULE_NOT_SECTION | EEL_RULE_NO_LENGTH | EEL_RULE_GAP;
  return r;
}

namespace {

// Takes over what a stack, heap or reserved statement keeps of its attributes.
void keep_area_attributes(EelSectionRule *r, const EelAttributeSet *set) {
  r->required = set->required;
  r->allowed = set->allowed;
  r->align = set->align;
  r->address = set->address;
  r->page = set->page;
  r->length = set->length;
  r->group = group_name(set->group);
  // A missing length becomes zero with a flag, so later arithmetic has a number while
  // eel_rule_reserve_length can still answer 2 for "not given".
  if (!eel_number_given(r->length)) {
    r->flags |= EEL_RULE_NO_LENGTH;
    r->length = eel_number(0);
  }
}

}  // namespace

EelSectionRule *eel_semantics_reserved(EelAttributeSet *set) {
  EelSectionRule *r = eel_rule_new();
  r->kind = 0x4080;
  keep_area_attributes(r, set);
  // A label makes this a named rule that places a section. Without one it is a plain reservation,
  // and it counts as reserved at an address when one was given. The attribute set must not be
  // null.
  r->name = set->label;
  if (!set->label) {
    r->flags |= EEL_RULE_NOT_SECTION;
    if (eel_number_given(set->address)) r->flags |= EEL_RULE_RESERVED_AT;
  }
  return r;
}

EelSectionRule *eel_semantics_stack(EelAttributeSet *set, bool heap) {
  EelSectionRule *r = eel_rule_new();
  // The rule gets no name: by_name recognises stack and heap rules by their attribute bits.
  r->kind = heap ? 0x2081 : 0x1081;
  keep_area_attributes(r, set);
  return r;
}

EelSectionRule *eel_semantics_table(EelAttributeSet *set) {
  EelSectionRule *r = eel_rule_new();
  r->kind = 0x8082;
  // Takes over no page and no length, unlike the stack, heap and reserved statements.
  r->required = set->required;
  r->allowed = set->allowed;
  r->align = set->align;
  r->address = set->address;
  r->odd = set->odd;
  r->group = group_name(set->group);
  return r;
}

EelSectionRule *eel_semantics_label(const char *name, EelAttributeSet *set) {
  EelSectionRule *r = eel_rule_new();
  r->kind = 0x4080;
  r->flags = EEL_RULE_NOT_SECTION;
  r->name = name;
  // A label takes no room, hence the length zero. Of the attributes the address alone is used, and
  // the set may be null.
  r->length = eel_number(0);
  if (set) r->address = set->address;
  return r;
}

EelSectionRule *eel_semantics_assert(EXPR_N *condition, const char *message) {
  EelSectionRule *r = eel_rule_new();
  r->kind = 0x0001;
  r->flags = EEL_RULE_NOT_SECTION | EEL_RULE_ASSERT;
  // An assert keeps its message in the name field; eel_rule_expr returns a copy of the condition
  // in place of a length.
  r->name = message;
  r->condition = condition;
  return r;
}

EelSectionRule *eel_semantics_group(bool overlay, const EXPR_N *address, EelSectionRule *members) {
  EelSectionRule *start = eel_rule_new();
  start->flags =
      EEL_RULE_NOT_SECTION | EEL_RULE_GROUP_START | (overlay ? uint32_t{EEL_RULE_OVERLAY} : 0u);
  if (address) start->address = *address;
  if (overlay) {
    int depth = 0;
    for (EelSectionRule *r = members; r; r = r->next) {
      // The members directly in the overlay are marked, not those of inner groups. For s1, start,
      // s2, end, s3 the marks fall on s1, start and s3. The test must come before the depth
      // changes, or the inner start would be missed.
      if (depth == 0) r->flags |= EEL_RULE_OVERLAY;
      if (r->flags & EEL_RULE_GROUP_START) depth++;
      if (r->flags & EEL_RULE_GROUP_END) depth--;
    }
  }
  EelSectionRule *end = eel_rule_new();
  end->flags = EEL_RULE_NOT_SECTION | EEL_RULE_GROUP_END;
  // Start and end rules bracket the members in the flat rule list; for an empty group the end
  // follows the start directly.
  start->next = members;
  return eel_semantics_join_rules(start, end);
}

void eel_semantics_group_entry(const char *name, const EelAttributeValue &value) {
  // An address and a page are entered under the group's name; other attributes have no effect
  // here.
  if (value.kind == EEL_ATTRIBUTE_ADDRESS) eel_group_enter_address(name, value.number);
  if (value.kind == EEL_ATTRIBUTE_PAGE) eel_group_enter_page(name, value.number);
}

// ---- Assert conditions ----

EXPR_N *eel_semantics_condition_number(const EXPR_N &number) {
  EXPR_N *n = i3e_node_alloc();
  *n = number;
  return n;
}

EXPR_N *eel_semantics_condition_symbol(const char *name) {
  // The name ".addr" is looked up as "@@addr"; other names are used unchanged.
  MUFOM *rec = i3e_n_by_name(std::strcmp(name, ".addr") == 0 ? "@@addr" : name, nullptr);
  i3e_push_mufom(rec);
  return i3e_pop();
}

EXPR_N *eel_semantics_condition_operator(int kind, EXPR_N *a, EXPR_N *b) {
  // The left operand goes on the expression stack first, as the order matters for operators like
  // minus. The result is popped again, so nothing of this step stays on the stack.
  i3e_push_expr(a);
  i3e_push_expr(b);
  i3e_apply_operator(kind);
  return i3e_pop();
}

// ---- Hide ----

void eel_semantics_hide_criterion(PtrVec **criteria, int token, const char *text) {
  // The first criterion creates the list in the caller's pointer, which must be null at the start;
  // later ones are appended.
  if (!*criteria && !(*criteria = ptrvec_new(0))) eel_fatal(EEL_RESULT_NO_MEMORY);
  EelHideCriterion *c;
  if (token == EEL_TOKEN_SELECTION) {
    std::string letters(text ? text : "");
    c = eel_hide_criterion_attributes(
        section_letters(letters, 0, kSelectionLetters, true, nullptr),
        section_letters(letters, 0xFFFF, kSelectionLetters, false, nullptr));
  } else {
    c = eel_hide_criterion_name(token == EEL_TOKEN_SECTION ? EEL_HIDE_SECTION : EEL_HIDE_AMODE,
                                text ? text : "");
  }
  if (ptrvec_append(*criteria, c) != 0) eel_fatal(EEL_RESULT_NO_MEMORY);
}

void eel_semantics_hide(PtrVec *criteria) {
  switch (state.scope) {
    case kScopeGroup:
      // A group is identified by the first amode name in its list.
      eel_hide_add(criteria, EEL_HIDE_AMODE_GROUP, state.group ? state.group->name : nullptr);
      break;
    case kScopeCluster:
      eel_hide_add(criteria, EEL_HIDE_CLUSTER, state.cluster);
      break;
    case kScopeBlock:
      eel_hide_add(criteria, EEL_HIDE_BLOCK, state.block);
      break;
    default:
      eel_hide_add(criteria, EEL_HIDE_SPACE, state.layout_space);
      break;
  }
}

// ---- Word ----

const char *eel_semantics_number_word() {
  // Reports the number and returns a usable word in its place, so that parsing can go on.
  eel_report(EEL_E_ILLEGAL_IDENTIFIER, line());
  return "error";
}

// Clears what a broken-off read left open, so that the next one does not file records or names
// from it.
void eel_semantics_reset() { state = ParseState(); }
