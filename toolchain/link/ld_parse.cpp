// The object grammar, read by recursive descent. Expressions are postfix
// sequences: their items are pushed on the IEEE-695 library's expression stack
// and its operator builder makes the trees, while a shadow list of the entries
// of the sequence checks arity, the conditional's structure and tree depth
// before anything is handed to the library.
#include "ld_parse.h"

#include <algorithm>
#include <cstring>

#include "i3e_call_graph.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "ld_msg.h"
#include "ld_token.h"

namespace {

// May be nullptr; records are then parsed and released without being delivered.
ObjectAction g_action = nullptr;
ReaderVariant g_variant;
int g_lookahead = -1;  // -1: no token fetched yet
int g_nesting = 0;
// The part announced last; emit stamps it on each record.
int g_part = 0;

// Ends the parse with success where the variant stops reading.
struct StopParse {};

// The letters an AS record takes, by where it stands.
struct AssignmentLetters {
  const char *header;
  const char *attribute;  // AT records (any place)
  const char *import;     // after NI and inside debug blocks
  const char *data;
  const char *trailer;  // empty: the trailer holds no AS
};
// Each row follows the field order of the struct. The linker's empty trailer string makes an AS
// there a syntax error.
constexpr AssignmentLetters kLinkerLetters = {"HQOW", "LPRSHQOWINX", "LPRSHQOWINX", "LPRSG", ""};
constexpr AssignmentLetters kLinkedModuleLetters = {"GHQOW", "LPRSGHQOWINX", "INXGHQOW", "LPRS",
                                                    "GHQOW"};

const AssignmentLetters &letters() {
  return g_variant.linked ? kLinkedModuleLetters : kLinkerLetters;
}

// At most one token is fetched ahead. ld_token_number describes the token fetched last, so its
// value must be read before the next peek. Raw reads bypass the tokens and need the lookahead to
// be empty, that is, the preceding token taken.
int peek() {
  if (g_lookahead < 0) g_lookahead = ld_next_token();
  return g_lookahead;
}

int take() {
  int token = peek();
  g_lookahead = -1;
  return token;
}

[[noreturn]] void syntax_error() { ld_syntax_error("syntax error"); }

void expect(int token) {
  if (take() != token) syntax_error();
}

// Consumes the token only on a match; otherwise it stays for the caller's next test.
bool accept(int token) {
  if (peek() != token) return false;
  take();
  return true;
}

uint64_t number() {
  expect(TOK_NUMBER);
  return ld_token_number().value;
}

// Block and bracket nesting: bounded like the state stack of a table parser.
struct Nested {
  // Counts blocks and brackets together, because both recurse on the same stack.
  Nested() {
    if (++g_nesting > kObjectMaxNesting) ld_syntax_error("yacc stack overflow");
  }
  ~Nested() { --g_nesting; }
};

bool is_letter(int token) { return token >= 0xC1 && token <= 0xDA; }
// 0xC1 becomes 'A' and 0xD0 becomes 'P'.
int letter_of(int token) { return token - 0xC0 + '@'; }
bool letter_in(int token, const char *letters) {
  // The range test must come first: strchr would also match the terminator if it were given a zero
  // character.
  return is_letter(token) && std::strchr(letters, letter_of(token)) != nullptr;
}
bool is_section_letter(int token) { return letter_in(token, "LPRS"); }
// The letters of variables with an index: section, environment and symbol letters.
bool is_indexed_letter(int token) { return letter_in(token, "LPRSHQOWINX"); }
bool is_unary(int t) { return t == 0xA2 || t == 0xA3 || t == 0xA4 || t == 0xB9; }
bool is_binary(int t) {
  return (t >= 0xA5 && t <= 0xB2) || t == 0x90 || t == 0x91 || t == 0x9E || t == 0x9A;
}

// The name rule: a length (or EMPTY) and that many characters, read raw.
void read_name(bool &has, std::string &out) {
  int token = take();
  out.clear();
  has = false;
  if (token == TOK_EMPTY) return;
  if (token != TOK_NUMBER) syntax_error();
  uint64_t length = ld_token_number().value;
  // A zero length is treated like EMPTY: has stays false and out is empty.
  if (length == 0) return;
  // The length token has been taken and nothing fetched after it, so the input stands at the first
  // character.
  ld_read_raw(length, out);
  has = true;
}

// The index of a variable: NUMBER (or EMPTY where a section index may be absent,
// and for Q, whose empty index some debug blocks carry); checked against the stores.
uint64_t variable_index(int letter_token, bool *empty) {
  bool section = is_section_letter(letter_token);
  int token = take();
  if (empty) *empty = false;
  if (token == TOK_EMPTY && (section || letter_of(letter_token) == 'Q')) {
    if (empty) *empty = true;
    return 0;
  }
  if (token != TOK_NUMBER) syntax_error();
  uint64_t index = ld_token_number().value;
  // The limits are exclusive. Checking here lets the stores be indexed later without another test.
  if (index >= (section ? kObjectSectionLimit : kObjectVariableLimit)) ld_illegal_object();
  return index;
}

EXPR_N *variable_node(int letter_token, uint64_t index) {
  return i3e_variable_node(letter_of(letter_token), static_cast<uint32_t>(index));
}

EXPR_N *number_node(const TokenNumber &n) {
  EXPR_N *node = i3e_node_alloc();
  // A number without a length of its own goes into the last of the eight bytes, the others being
  // zero; a longer one keeps its length as it was read.
  if (n.length == 0) {
    std::memset(node->num, 0, sizeof node->num);
    node->num[7] = static_cast<uint8_t>(n.value);
    node->kind = EXPR_SMALL;
  } else {
    i3e_num_set_len(node, n.value, n.length);
  }
  return node;
}

// ---- Postfix sequences ----

enum class SequenceMode { expression, fields, call };

// The tag records what an entry may be used for. It is needed because the finished tree alone does
// not show, for example, whether a number was written directly or in brackets.
enum EntryTag { TAG_VALUE, TAG_NUMBER, TAG_EMPTY, TAG_IF, TAG_ELSE, TAG_VARIABLE, TAG_CALL };

// One entry stands for one tree on the library's stack. depth counts the levels of that tree: a
// leaf has 1, an operator one more than its deepest operand.
struct Entry {
  int depth;
  EntryTag tag;
};

using Entries = std::vector<Entry>;

// Pushes on both stacks at once, which keeps them in step. It takes over the node, and frees it
// when a limit is reached because nobody else holds it yet.
void push_node(Entries &entries, EXPR_N *node, int depth, EntryTag tag) {
  if (i3e_stack_depth() >= I3E_STACK_SIZE || depth > kObjectMaxExpressionDepth) {
    i3e_expr_free(node);
    ld_illegal_object();
  }
  i3e_push_expr(node);
  entries.push_back({depth, tag});
}

// The operands on top must be ordinary values (not parts of a conditional).
int operand_depth(const Entries &entries, int count) {
  if (static_cast<int>(entries.size()) < count) syntax_error();
  int depth = 0;
  for (int i = 0; i < count; ++i) {
    const Entry &e = entries[entries.size() - 1 - static_cast<size_t>(i)];
    if (e.tag == TAG_IF || e.tag == TAG_ELSE) syntax_error();
    depth = std::max(depth, e.depth);
  }
  return depth;
}

void apply(Entries &entries, int kind, int count, EntryTag result_tag = TAG_VALUE) {
  // All checks come before the library call, which changes its stack at once. For two leaves and a
  // binary operator, the depths 1 and 1 become one entry of depth 2.
  int depth = operand_depth(entries, count) + 1;
  if (depth > kObjectMaxExpressionDepth) ld_illegal_object();
  i3e_apply_operator(kind);
  entries.resize(entries.size() - static_cast<size_t>(count));
  entries.push_back({depth, result_tag});
}

void read_sequence(SequenceMode mode, Entries &entries);

// A bracketed expression inside a sequence: exactly one value.
void read_parenthesized(Entries &entries) {
  Nested nested;
  Entries inner;
  read_sequence(SequenceMode::expression, inner);
  if (inner.size() != 1 || inner[0].tag == TAG_IF || inner[0].tag == TAG_ELSE) syntax_error();
  expect(TOK_RPAREN);
  entries.push_back({inner[0].depth, TAG_VALUE});
}

// The call operator: two operands (variables or calls) and attribute pairs.
void apply_call(Entries &entries) {
  size_t numbers = 0;
  while (numbers < entries.size() && entries[entries.size() - 1 - numbers].tag == TAG_NUMBER)
    ++numbers;
  if (numbers % 2 != 0 || entries.size() < numbers + 2) syntax_error();
  for (size_t i = numbers; i < numbers + 2; ++i) {
    EntryTag tag = entries[entries.size() - 1 - i].tag;
    if (tag != TAG_VARIABLE && tag != TAG_CALL) syntax_error();
  }
  int depth = 0;
  for (size_t i = 0; i < numbers + 2; ++i)
    depth = std::max(depth, entries[entries.size() - 1 - i].depth);
  depth += 2;
  if (depth > kObjectMaxExpressionDepth) ld_illegal_object();
  std::vector<EXPR_N *> pairs(numbers);
  // The stack yields the last item first, so filling from the end restores the reading order. The
  // callee comes off before the caller.
  for (size_t i = numbers; i-- > 0;) pairs[i] = i3e_pop();
  EXPR_N *callee = i3e_pop();
  EXPR_N *prev = i3e_pop();
  EXPR_N *call = i3e_node_alloc();
  call->kind = I3E_CG_CALL;
  call->op.first = prev;
  if (numbers) {
    // With attributes, the second operand is a pair of the callee and the number list; without
    // them it is the callee itself.
    call->op.second = i3e_nop_pair(callee, ld_make_list(pairs));
  } else {
    call->op.second = callee;
  }
  entries.resize(entries.size() - numbers - 2);
  i3e_push_expr(call);
  entries.push_back({depth, TAG_CALL});
}

// One operator or function token of an expression; false when the token is none.
bool read_operator(int token, Entries &entries) {
  if (is_unary(token)) {
    take();
    apply(entries, token, 1);
  } else if (is_binary(token) || token == 0x9F) {
    take();
    apply(entries, token, 2);
  } else if (token == 0xB3 || token == 0xB5) {
    take();
    apply(entries, token, 3);
  } else if (token == 0xB4 || token == 0x92) {
    take();
    apply(entries, token, 4);
  } else if (token == EXPR_DUP) {
    // Written after the value it repeats; the library pairs the two nodes.
    take();
    int depth = operand_depth(entries, 1) + 1;
    // The repeat needs one more slot on the library's stack, unlike the other operators, which
    // leave at most as many trees as they took.
    if (i3e_stack_depth() >= I3E_STACK_SIZE || depth > kObjectMaxExpressionDepth)
      ld_illegal_object();
    i3e_apply_operator(EXPR_DUP);
    // Both copies count as one level deeper than the value: one entry of depth 1 becomes two of
    // depth 2.
    entries.back() = {depth, TAG_VALUE};
    entries.push_back({depth, TAG_VALUE});
  } else if (token == EXPR_EXCH) {
    take();
    int depth = operand_depth(entries, 2) + 1;
    if (depth > kObjectMaxExpressionDepth) ld_illegal_object();
    i3e_apply_operator(EXPR_EXCH);
    // Both results get the greater depth plus one, whichever operand they came from.
    entries[entries.size() - 2] = {depth, TAG_VALUE};
    entries.back() = {depth, TAG_VALUE};
  } else if (token == 0xA0 || token == 0xA1) {
    take();
    EXPR_N *node = i3e_node_alloc();
    node->kind = static_cast<uint16_t>(token);
    // These tokens have no operands, so the node is a leaf and both links must be cleared before
    // anything walks the tree.
    node->op.first = node->op.second = nullptr;
    push_node(entries, node, 1, TAG_VALUE);
  } else if (token == EXPR_IF) {
    take();
    // The condition stays on the list as a marked entry. For "c IF a ELSE b COND" the list runs:
    // IF; IF, a; IF, ELSE; IF, ELSE, b; value. No ordinary operator accepts a marked entry, so the
    // structure cannot be broken up in between.
    apply(entries, EXPR_IF, 1, TAG_IF);
  } else if (token == EXPR_ELSE) {
    take();
    // The entry below the first branch must be the marked condition, which also rules out two
    // values standing between IF and ELSE.
    if (entries.size() < 2 || entries[entries.size() - 2].tag != TAG_IF) syntax_error();
    apply(entries, EXPR_ELSE, 1, TAG_ELSE);
  } else if (token == EXPR_COND) {
    take();
    size_t n = entries.size();
    // Exactly one value may stand above the two marked entries; operand_depth then makes sure it
    // is not marked itself.
    if (n < 3 || entries[n - 3].tag != TAG_IF || entries[n - 2].tag != TAG_ELSE) syntax_error();
    int depth =
        std::max({entries[n - 3].depth, entries[n - 2].depth, operand_depth(entries, 1)}) + 1;
    if (depth > kObjectMaxExpressionDepth) ld_illegal_object();
    i3e_apply_operator(EXPR_COND);
    entries.resize(n - 3);
    entries.push_back({depth, TAG_VALUE});
  } else {
    return false;
  }
  return true;
}

// Reads as long as tokens fit the mode and leaves the first other token in the lookahead. It does
// not require a particular number of results; the callers check the entries. The order of the
// tests matters, since letters mean different things in the three modes.
void read_sequence(SequenceMode mode, Entries &entries) {
  for (;;) {
    int token = peek();
    if (token == TOK_NUMBER) {
      take();
      push_node(entries, number_node(ld_token_number()), 1, TAG_NUMBER);
    } else if (token == TOK_EMPTY && mode == SequenceMode::fields) {
      take();
      EXPR_N *node = i3e_node_alloc();
      node->kind = EXPR_EMPTY;
      push_node(entries, node, 1, TAG_EMPTY);
    } else if (g_variant.linked && letter_in(token, "G")) {
      take();
      push_node(entries, variable_node(token, 0), 1, TAG_VARIABLE);
    } else if (is_letter(token) && (mode == SequenceMode::fields || is_indexed_letter(token))) {
      // The letter is not taken: in a call sequence it marks the end and belongs to whatever
      // follows.
      if (mode == SequenceMode::call && is_section_letter(token)) return;
      take();
      uint64_t index = variable_index(token, nullptr);
      push_node(entries, variable_node(token, index), 1, TAG_VARIABLE);
    } else if (token == TOK_LPAREN && mode != SequenceMode::call && !g_variant.linked) {
      take();
      read_parenthesized(entries);
    } else if (mode == SequenceMode::call) {
      // The call operator is the only operator of this mode.
      if (token != 0x9F) return;
      take();
      apply_call(entries);
    } else if (!read_operator(token, entries)) {
      return;
    }
  }
}

// Takes the entries of a sequence off the library's stack, in reading order.
std::vector<EXPR_N *> pop_all(Entries &entries) {
  std::vector<EXPR_N *> items(entries.size());
  for (size_t i = entries.size(); i-- > 0;) items[i] = i3e_pop();
  entries.clear();
  return items;
}

bool conditional_part(const Entry &e) { return e.tag == TAG_IF || e.tag == TAG_ELSE; }

// Exactly one expression.
EXPR_N *expression() {
  Entries entries;
  read_sequence(SequenceMode::expression, entries);
  if (entries.size() != 1 || conditional_part(entries[0])) {
    // The trees are taken off the library's stack even on failure, so that none are left behind on
    // it. The caller owns the tree returned on success.
    for (EXPR_N *e : pop_all(entries)) i3e_expr_free(e);
    syntax_error();
  }
  return i3e_pop();
}

// One to max expressions, in reading order; tags (when given) receives their
// entries' tags.
std::vector<EXPR_N *> expressions(size_t max, std::vector<EntryTag> *tags = nullptr) {
  Entries entries;
  read_sequence(SequenceMode::expression, entries);
  bool bad = entries.empty() || entries.size() > max;
  for (const Entry &e : entries) bad |= conditional_part(e);
  if (bad) {
    for (EXPR_N *e : pop_all(entries)) i3e_expr_free(e);
    syntax_error();
  }
  // The tags are copied before pop_all, which clears the entries.
  if (tags)
    for (const Entry &e : entries) tags->push_back(e.tag);
  return pop_all(entries);
}

// A field list (at least one field unless optional); nullptr when empty.
EXPR_N *field_list(bool optional) {
  Entries entries;
  read_sequence(SequenceMode::fields, entries);
  bool bad = false;
  for (const Entry &e : entries) bad |= conditional_part(e);
  if (bad || (entries.empty() && !optional)) {
    for (EXPR_N *e : pop_all(entries)) i3e_expr_free(e);
    syntax_error();
  }
  return ld_make_list(pop_all(entries));
}

// ---- Records ----

void emit(ObjectRecord &record) {
  record.part = g_part;
  if (g_action) g_action(record);
  ld_record_release(record);
}

void emit_part(int part) {
  // Set before emit, so the announcing record already carries the new part.
  g_part = part;
  ObjectRecord record;
  record.kind = REC_PART;
  emit(record);
}

ObjectRecord make(ObjectRecordKind kind) {
  ObjectRecord record;
  record.kind = kind;
  return record;
}

// NN NUMBER name (the NN token is the lookahead), read without its action.
ObjectRecord read_nn_record() {
  expect(TOK_NN);
  ObjectRecord r = make(REC_NN);
  r.index = number();
  if (r.index >= kObjectVariableLimit) ld_illegal_object();
  read_name(r.has_name, r.name);
  return r;
}

void nn_record() {
  ObjectRecord r = read_nn_record();
  emit(r);
}

// A variable of the given letters: letter and index (G has none). The linker
// reads the index of any indexed letter before it checks the letter against
// the record's; a linked module's letter is checked first.
void variable(ObjectRecord &r, const char *letters) {
  int token = take();
  // Accepts what has a readable index, whether or not this record allows it; the letter without an
  // index counts only where the record's set contains it.
  bool known = is_indexed_letter(token) || (std::strchr(letters, 'G') && letter_in(token, "G"));
  if (g_variant.linked ? !letter_in(token, letters) : !known) syntax_error();
  r.letter = letter_of(token);
  if (r.letter == 'G') return;
  r.index = variable_index(token, &r.index_empty);
  // For the linker, an N with index 5 in a header AS passes the first test, has its index read,
  // and is refused here because "HQOW" lacks it.
  if (!std::strchr(letters, r.letter)) syntax_error();
}

// AT var_any attribute_value field_list.
void at_record() {
  expect(TOK_AT);
  ObjectRecord r = make(REC_AT);
  variable(r, letters().attribute);
  int token = take();
  if (token == TOK_NUMBER) {
    r.attribute = number_node(ld_token_number());
  } else if (token == TOK_EMPTY) {
    r.attribute = i3e_node_alloc();
    r.attribute->kind = EXPR_EMPTY;
  } else {
    syntax_error();
  }
  // The fields follow the attribute value without a separator, so the list ends at the first token
  // that cannot be a field.
  r.fields = field_list(false);
  emit(r);
}

// AS with a variable of the allowed letters and an expression.
void as_record(const char *letters) {
  expect(TOK_AS);
  ObjectRecord r = make(REC_AS);
  variable(r, letters);
  r.value = expression();
  emit(r);
}

// date: 0 to 6 numbers.
void date_numbers(ObjectRecord &r) {
  while (r.numbers.size() < 6 && peek() == TOK_NUMBER) r.numbers.push_back(number());
}

// The order is fixed: MB, AD, then one or more AS. AD carries two numbers and may end with the
// letter L or M.
void header_part() {
  emit_part(PART_HEADER);
  expect(TOK_MB);
  ObjectRecord mb = make(REC_MB);
  read_name(mb.has_name, mb.name);
  read_name(mb.has_name2, mb.name2);
  emit(mb);
  expect(TOK_AD);
  ObjectRecord ad = make(REC_AD);
  ad.numbers.push_back(number());
  ad.numbers.push_back(number());
  if (letter_in(peek(), "LM")) ad.letter = letter_of(take());
  emit(ad);
  // Tested separately because the loop below would also accept none.
  if (peek() != TOK_AS) syntax_error();
  while (peek() == TOK_AS) as_record(letters().header);
}

void call_graph_assignment();

// The environment; true when a call graph followed it directly (a module
// with calls but no sections): its NN records, not followed by AT records
// but by the call's assignment, then begin the section part.
bool environment_part() {
  emit_part(PART_ENVIRONMENT);
  int items = 0;
  for (;; ++items) {
    int token = peek();
    // A linked module's names are delivered at once, because here they always belong to the
    // environment.
    if (token == TOK_NN && g_variant.linked) {
      nn_record();
      while (peek() == TOK_AT) at_record();
    } else if (token == TOK_NN) {
      std::vector<ObjectRecord> names;
      while (peek() == TOK_NN) names.push_back(read_nn_record());
      if (peek() == TOK_AS) {
        // A call graph may not take the place of the environment: at least one item must have come
        // before it.
        if (items == 0) syntax_error();
        // The new part is announced before the held names are delivered, so that they are stamped
        // with it.
        emit_part(PART_SECTIONS);
        for (ObjectRecord &r : names) emit(r);
        call_graph_assignment();
        return true;
      }
      for (ObjectRecord &r : names) emit(r);
      while (peek() == TOK_AT) at_record();
    } else if (token == TOK_CO) {
      take();
      ObjectRecord r = make(REC_CO);
      r.index = number();
      read_name(r.has_name, r.name);
      emit(r);
    } else if (token == TOK_DT) {
      take();
      ObjectRecord r = make(REC_DT);
      date_numbers(r);
      emit(r);
    } else {
      break;
    }
  }
  // An environment without items is an error, which also catches a header followed by something
  // unexpected.
  if (items == 0) syntax_error();
  return false;
}

void section_definition() {
  expect(TOK_ST);
  ObjectRecord st = make(REC_ST);
  st.index = number();
  // Index 0 is refused as well, so a section index runs from 1 to the limit less one.
  if (st.index == 0 || st.index >= kObjectSectionLimit) ld_illegal_object();
  for (bool any = false;; any = true) {
    int token = peek();
    if (!is_letter(token)) {
      if (!any) syntax_error();
      break;
    }
    take();
    // The attribute is stored as its token byte, not as the letter. Only the number after Y is
    // added as decimal text: Y with 3 gives the byte 0xD9 and then "3".
    st.attributes += static_cast<char>(token);
    if (letter_of(token) == 'Y') st.attributes += std::to_string(number());
  }
  read_name(st.has_name, st.name);
  emit(st);
  // MAU and SA are both optional, but they are accepted only in this order.
  if (accept(TOK_MAU)) {
    ObjectRecord r = make(REC_MAU);
    r.index = number();
    int token = take();
    if (token == TOK_NUMBER)
      r.numbers.push_back(ld_token_number().value);
    else
      syntax_error();
    emit(r);
  }
  if (accept(TOK_SA)) {
    ObjectRecord r = make(REC_SA);
    r.index = number();
    if (g_variant.linked) {
      while (peek() == TOK_NUMBER || peek() == TOK_EMPTY) {
        if (take() == TOK_EMPTY) {
          r.numbers.push_back(0);
          r.number_empty = r.numbers.size() == 1;
        } else {
          r.numbers.push_back(ld_token_number().value);
        }
      }
    } else {
      r.numbers.push_back(number());
      while (peek() == TOK_NUMBER) r.numbers.push_back(number());
    }
    emit(r);
  }
  while (peek() == TOK_AS) as_record("LPRS");
}

void call_graph_definition() {
  while (peek() == TOK_NN) nn_record();
  // The names may be missing, but the assignment is required once a definition has begun.
  call_graph_assignment();
}

void call_graph_assignment() {
  expect(TOK_AS);
  if (g_variant.linked) {
    // A linked module holds no overlay information any more.
    ObjectRecord r = make(REC_AS);
    variable(r, "GHQOW");
    r.value = expression();
    // The assignment is read for its syntax only. The record is released without reaching the
    // action, and the overlay hook, if there is one, is told instead.
    ld_record_release(r);
    if (g_variant.overlay) g_variant.overlay();
    return;
  }
  ObjectRecord r = make(REC_CALLGRAPH_AS);
  int token = take();
  if (!letter_in(token, "HQOW")) syntax_error();
  r.letter = letter_of(token);
  r.index = variable_index(token, &r.index_empty);
  Entries entries;
  read_sequence(SequenceMode::call, entries);
  // The whole sequence must have been reduced to one call; a lone variable is not enough.
  if (entries.size() != 1 || entries[0].tag != TAG_CALL) {
    for (EXPR_N *e : pop_all(entries)) i3e_expr_free(e);
    syntax_error();
  }
  r.value = i3e_pop();
  emit(r);
}

void section_part(bool call_graph_begun) {
  if (!call_graph_begun) {
    // Names without any section do not arrive here: environment_part has already read them and
    // reports that through call_graph_begun.
    if (peek() != TOK_ST && !g_variant.linked) return;  // the section part may be empty
    emit_part(PART_SECTIONS);
    while (peek() == TOK_ST) section_definition();
  }
  while (peek() == TOK_NN) call_graph_definition();
}

void external_part() {
  emit_part(PART_EXTERNALS);
  for (;;) {
    int token = peek();
    // In a linked module an LX cannot stand alone; it is read below, as a follower of NX.
    if (token != TOK_NX && token != TOK_NI && (token != TOK_LX || g_variant.linked)) break;
    take();
    ObjectRecord r = make(token == TOK_NX ? REC_NX : token == TOK_NI ? REC_NI : REC_LX);
    r.index = number();
    if (r.index >= kObjectVariableLimit) ld_illegal_object();
    read_name(r.has_name, r.name);
    emit(r);
    // The followers depend on the record that began the group: NX takes AT and WX, NI takes AT and
    // AS, and LX takes none. The first token that does not fit is left for the outer loop.
    while (token != TOK_LX) {
      int next = peek();
      if (next == TOK_AT) {
        at_record();
      } else if (token == TOK_NI && next == TOK_AS) {
        as_record(letters().import);
      } else if (token == TOK_NX && next == TOK_WX) {
        take();
        ObjectRecord wx = make(REC_WX);
        wx.index = number();
        if (wx.index >= kObjectVariableLimit) ld_illegal_object();
        // The number is optional; its absence shows as an empty list.
        if (peek() == TOK_NUMBER) wx.numbers.push_back(number());
        emit(wx);
      } else if (token == TOK_NX && next == TOK_LX && g_variant.linked) {
        take();
        ObjectRecord lx = make(REC_LX);
        lx.index = number();
        read_name(lx.has_name, lx.name);
        emit(lx);
      } else {
        break;
      }
    }
  }
}

void debug_block(int type);

// The closing token carries no type of its own, so the type comes from the caller that opened the
// block.
void block_end(int type, bool end_expression) {
  expect(TOK_BE);
  ObjectRecord end = make(REC_BLOCK_END);
  end.block_type = type;
  if (end_expression) end.value = expression();
  emit(end);
}

// Items of a block: nested blocks of the allowed types and NN, AT and AS records.
void block_items(const std::vector<int> &blocks) {
  for (;;) {
    int token = peek();
    if (token == TOK_NN)
      nn_record();
    else if (token == TOK_AT)
      at_record();
    else if (token == TOK_AS)
      as_record(letters().import);
    else if (token >= TOK_BB0 &&
             std::find(blocks.begin(), blocks.end(), token - TOK_BB0) != blocks.end())
      debug_block(token - TOK_BB0);
    else
      break;
  }
}

void debug_block(int type) {
  Nested nested;
  expect(TOK_BB0 + type);
  ObjectRecord head = make(REC_BLOCK_BEGIN);
  head.block_type = type;
  // The number after the opening token is always the first in numbers; anything a block type adds
  // comes behind it.
  head.numbers.push_back(number());
  switch (type) {
    case 0:
      emit(head);
      while (peek() == TOK_AS) as_record("LPRS");
      block_end(0, false);
      return;
    case 1:
    case 2:
      read_name(head.has_name, head.name);
      emit(head);
      for (;;) {
        if (peek() == TOK_NN) {
          nn_record();
        } else if (accept(TOK_TY)) {
          ObjectRecord ty = make(REC_TY);
          ty.index = number();
          // The type description is read as bytes, not tokens. This works because number() has
          // just taken its token and nothing has been fetched since.
          for (int c; (c = ld_read_type_byte()) >= 0;) ty.bytes += static_cast<char>(c);
          emit(ty);
        } else {
          break;
        }
      }
      block_end(type, false);
      return;
    case 3:
    case 5:
      // The file block's values: dates, or any field values the writer gives.
      read_name(head.has_name, head.name);
      head.fields = field_list(true);
      // The head is delivered before the contents are read, so the action sees begin, contents and
      // end in the order of the input.
      emit(head);
      block_items(type == 3 ? std::vector<int>{4, 6} : std::vector<int>{5});
      block_end(type, false);
      return;
    case 4:
    case 6:
      read_name(head.has_name, head.name);
      head.fields = field_list(false);
      emit(head);
      block_items({4, 6});
      // These block types end with an expression after BE, unlike the file and module blocks.
      block_end(type, true);
      return;
    case 10: {
      read_name(head.has_name, head.name);
      read_name(head.has_name2, head.name2);
      head.numbers.push_back(number());
      if (peek() == TOK_NUMBER || peek() == TOK_EMPTY) {
        bool has_third = false;
        std::string third;
        // This third name is read to get past it and then dropped. Date numbers are looked for
        // only when it, or its EMPTY, is present.
        read_name(has_third, third);
        date_numbers(head);
      }
      emit(head);
      block_items({10, 11});
      block_end(10, false);
      return;
    }
    case 11: {
      read_name(head.has_name, head.name);
      Entries entries;
      // The three items stand side by side, so they are read as one sequence and then told apart.
      // The first two must be direct numbers; the third may be any complete value.
      read_sequence(SequenceMode::expression, entries);
      if (entries.size() != 3 || entries[0].tag != TAG_NUMBER || entries[1].tag != TAG_NUMBER ||
          conditional_part(entries[2])) {
        for (EXPR_N *e : pop_all(entries)) i3e_expr_free(e);
        syntax_error();
      }
      std::vector<EXPR_N *> items = pop_all(entries);
      // With the block's own number in front, numbers now holds three values. The two nodes are no
      // longer needed once their values are copied.
      head.numbers.push_back(i3e_num_get(items[0]));
      head.numbers.push_back(i3e_num_get(items[1]));
      i3e_expr_free(items[0]);
      i3e_expr_free(items[1]);
      expect(TOK_BE);
      ObjectRecord end = make(REC_BLOCK_END);
      end.block_type = 11;
      // Copied after the numbers are complete, so the end record can be handled without the begin
      // record.
      end.numbers = head.numbers;
      end.name = head.name;
      end.has_name = head.has_name;
      // The third item passes to the end record, which frees it on release.
      end.value2 = items[2];
      end.value = expression();
      // Both records go out only now, after the closing expression has been read. This block has
      // no items, so nothing comes between them.
      emit(head);
      emit(end);
      return;
    }
    default:
      syntax_error();
  }
}

void debug_part() {
  emit_part(PART_DEBUG);
  if (peek() == TOK_BB2) debug_block(2);
  // A hook that returns false ends the whole parse with success, and the data and trailer parts
  // are not read. A type 2 block in front has been delivered by then.
  if (g_variant.read_debug && !g_variant.read_debug()) throw StopParse{};
  for (;;) {
    int token = peek();
    if (token == TOK_BB1) {
      debug_block(1);
      // A type 3 block is accepted only directly behind a type 1 block; elsewhere it ends this
      // part.
      if (peek() == TOK_BB3) {
        debug_block(3);
        // The assembler's debug stream follows its module block: file blocks,
        // and line records outside any file block.
        block_items({5});
      }
    } else if (token == TOK_BB10) {
      debug_block(10);
    } else if (token == TOK_BB0) {
      debug_block(0);
    } else {
      break;
    }
  }
}

void data_part() {
  if (g_variant.data_begins) {
    // The data part begins at the record in the lookahead.
    peek();
    g_variant.data_begins(ld_token_start());
  }
  emit_part(PART_DATA);
  for (;;) {
    int token = peek();
    if (token == TOK_SB) {
      take();
      ObjectRecord r = make(REC_SB);
      int t = take();
      if (t == TOK_EMPTY && !g_variant.linked) {
        r.index_empty = true;
      } else if (t == TOK_NUMBER) {
        r.index = ld_token_number().value;
        if (r.index >= kObjectSectionLimit) ld_illegal_object();
      } else {
        syntax_error();
      }
      emit(r);
    } else if (token == TOK_LD) {
      take();
      ObjectRecord r = make(REC_LD);
      uint64_t count = number();
      // The count has been taken and nothing fetched, so the raw bytes follow immediately.
      ld_read_raw(count, r.bytes);
      emit(r);
    } else if (token == TOK_IR) {
      take();
      ObjectRecord r = make(REC_IR);
      int letter = take();
      if (!is_letter(letter)) syntax_error();
      r.letter = letter_of(letter);
      // The tags are kept beside the trees, because popping the entries loses them and the width
      // is checked by its tag.
      std::vector<EntryTag> tags;
      std::vector<EXPR_N *> items = expressions(2, &tags);
      // The width: a number item (a linked module: any expression that yields one).
      if (items.size() == 2 &&
          !(g_variant.linked ? i3e_kind_is_number(items[1]->kind) : tags[1] == TAG_NUMBER)) {
        for (EXPR_N *e : items) i3e_expr_free(e);
        syntax_error();
      }
      // The first tree goes to the record. The optional second one is reduced to its value and
      // freed.
      r.value = items[0];
      if (items.size() == 2) {
        r.numbers.push_back(i3e_num_get(items[1]));
        i3e_expr_free(items[1]);
      }
      emit(r);
    } else if (token == TOK_LR) {
      take();
      ObjectRecord r = make(REC_LR);
      for (;;) {
        int t = peek();
        // Cleared for every item, so value and width are nullptr where the item has no trees and
        // ld_record_release can treat all kinds alike.
        LrItem item{};
        if (t == TOK_NUMBER) {
          take();
          item.kind = LrItem::RAW;
          // Here the number is not a value but the count of raw bytes that follow it.
          ld_read_raw(ld_token_number().value, item.bytes);
        } else if (is_letter(t)) {
          take();
          item.kind = LrItem::VARIABLE;
          item.letter = letter_of(t);
          item.number = number();
        } else if (t == TOK_LBRACKET || (t == TOK_LBRACE && !g_variant.linked)) {
          take();
          item.kind = t == TOK_LBRACKET ? LrItem::BRACKET : LrItem::BRACE;
          item.value = expression();
          r.lr_items.push_back(item);
          expect(t == TOK_LBRACKET ? TOK_RBRACKET : TOK_RBRACE);
          // The item is already stored; going on to the common push below would store it, and its
          // tree, twice.
          continue;
        } else if (t == TOK_LPAREN) {
          take();
          item.kind = LrItem::PAREN;
          std::vector<EXPR_N *> items = expressions(2);
          item.value = items[0];
          // With a single expression the width stays nullptr.
          if (items.size() == 2) item.width = items[1];
          r.lr_items.push_back(item);
          expect(TOK_RPAREN);
          continue;
        } else {
          break;
        }
        r.lr_items.push_back(item);
      }
      // An LR without items is an error, though any number of items may follow one another.
      if (r.lr_items.empty()) syntax_error();
      emit(r);
    } else if (token == TOK_RE) {
      take();
      ObjectRecord r = make(REC_RE);
      r.value = expression();
      emit(r);
    } else if (token == TOK_AS) {
      as_record(letters().data);
    } else {
      break;
    }
  }
}

// Returns after ME, or at the end of the input after at least one trailer item
// (a linked module's trailer reads on to the end of the input).
void trailer_part() {
  emit_part(PART_TRAILER);
  for (int items = 0;; ++items) {
    int token = peek();
    // The end of the input counts only after an item, so an object that breaks off before its
    // trailer is still an error.
    if (token == TOK_END && items > 0) return;
    if (token == TOK_AS && *letters().trailer) {
      as_record(letters().trailer);
      continue;
    }
    take();
    if (token == TOK_ME) {
      ObjectRecord r = make(REC_ME);
      emit(r);
      // For a linked module ME is one item among others, and only the end of the input closes the
      // trailer.
      if (!g_variant.linked) return;
    } else if (token == TOK_CS) {
      ObjectRecord r = make(REC_CS);
      r.numbers.push_back(number());
      emit(r);
    } else if (token == TOK_CS2) {
      // Delivered as the same kind as CS but with no number, which is how the action can tell them
      // apart.
      ObjectRecord r = make(REC_CS);
      emit(r);
    } else {
      syntax_error();
    }
  }
}

}  // namespace

// Nests to the right: a, b, c become a pair of a and the pair of b and c. One item is returned
// unwrapped, so a reader of the list must not expect a pair. The items now belong to the list.
EXPR_N *ld_make_list(const std::vector<EXPR_N *> &items) {
  if (items.empty()) return nullptr;
  EXPR_N *list = items.back();
  for (size_t i = items.size() - 1; i-- > 0;) {
    list = i3e_nop_pair(items[i], list);
  }
  return list;
}

void ld_record_release(ObjectRecord &record) {
  i3e_expr_free(record.attribute);
  i3e_expr_free(record.value);
  i3e_expr_free(record.value2);
  i3e_expr_free(record.fields);
  // Clearing the pointers means a second release of the same record finds nothing to free.
  record.attribute = record.value = record.value2 = record.fields = nullptr;
  for (LrItem &item : record.lr_items) {
    i3e_expr_free(item.value);
    i3e_expr_free(item.width);
    item.value = item.width = nullptr;
  }
}

// The text is not used; every syntax error ends the same way as an illegal object and does not
// return.
void ld_syntax_error(const char *) { ld_illegal_object(); }

int ld_parse_object(ObjectAction action, const ReaderVariant *variant) {
  g_variant = variant ? *variant : ReaderVariant{};
  g_action = action;
  // A token left over from an earlier parse must not be taken as the first of this one, so this
  // has to precede the first peek.
  g_lookahead = -1;
  g_nesting = 0;
  try {
    // A linked module that does not begin with MB is read from its data part on; the linker's
    // objects must have all parts.
    if (!g_variant.linked || peek() == TOK_MB) {
      header_part();
      // The argument is evaluated first, so the environment is read before the sections.
      section_part(environment_part());
      external_part();
      debug_part();
    }
    data_part();
    trailer_part();
  } catch (StopParse &) {
  }
  // The result is always 0, both at the normal end and after StopParse; errors leave through
  // ld_illegal_object instead.
  return 0;
}

void ld_parse_reset() {
  g_action = nullptr;
  // Also drops the variant's hooks, so none of them can be called in a later run.
  g_variant = ReaderVariant{};
  g_lookahead = -1;
  g_nesting = 0;
  g_part = 0;
}
