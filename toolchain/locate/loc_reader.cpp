// The locator's object tokenizer and grammar. Expressions are postfix
// sequences: their items are pushed on the IEEE-695 library's expression stack
// and its operator builder makes the trees, while a shadow list of the entries
// of the sequence checks arity, the conditional's structure and tree depth
// before anything is handed to the library.
#include "loc_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "ld_token.h"
#include "loc_msg.h"
#include "loc_state.h"

namespace {

// ---- Tokenizer ----

FILE *g_file = nullptr;
uint64_t g_position = 0;     // offset of the next byte
uint64_t g_token_start = 0;  // offset of the first byte of the last token
uint64_t g_size = 0;
TokenNumber g_number{};
uint8_t g_type_pending[8];
int g_type_pending_count = 0, g_type_pending_next = 0;
uint32_t g_processes = 1;
uint32_t g_process_count = 0;
long g_data_position = -1;
void (*g_next_process)() = nullptr;

int read_byte() {
  int c = std::getc(g_file);
  if (c != EOF) ++g_position;
  return c;
}

void unread_byte(int c) {
  std::ungetc(c, g_file);
  --g_position;
}

int need_byte() {
  int c = read_byte();
  if (c == EOF) loc_illegal_object();
  return c;
}

uint64_t read_value(int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<uint64_t>(need_byte());
  return value;
}

long position() { return static_cast<long>(g_position); }

uint64_t bytes_left() { return g_size > g_position ? g_size - g_position : 0; }

void read_raw(uint64_t count, std::string &out) {
  if (count > bytes_left()) loc_illegal_object();
  out.resize(static_cast<size_t>(count));
  if (count && std::fread(out.data(), 1, out.size(), g_file) != out.size()) loc_illegal_object();
  g_position += count;
}

// ---- Grammar ----

LocRecordAction g_action = nullptr;
int g_lookahead = -1;  // -1: no token fetched yet
int g_nesting = 0;
int g_part = 0;

// Ends the parse with success at a stop point of the pass.
struct StopParse {};

int peek() {
  if (g_lookahead < 0) g_lookahead = loc_next_token();
  return g_lookahead;
}

int take() {
  int token = peek();
  g_lookahead = -1;
  return token;
}

[[noreturn]] void syntax_error() { loc_syntax_error("syntax error"); }

void expect(int token) {
  if (take() != token) syntax_error();
}

bool accept(int token) {
  if (peek() != token) return false;
  take();
  return true;
}

uint64_t number() {
  expect(TOK_NUMBER);
  return g_number.value;
}

struct Nested {
  Nested() {
    if (++g_nesting > kObjectMaxNesting) loc_syntax_error("yacc stack overflow");
  }
  ~Nested() { --g_nesting; }
};

bool is_letter(int token) { return token >= 0xC1 && token <= 0xDA; }
int letter_of(int token) { return token - 0xC0 + '@'; }
bool letter_in(int token, const char *letters) {
  return is_letter(token) && std::strchr(letters, letter_of(token)) != nullptr;
}
bool is_section_letter(int token) { return letter_in(token, "LPRS"); }
bool is_unary(int t) { return t == 0xA2 || t == 0xA3 || t == 0xA4 || t == 0xB9; }
bool is_binary(int t) {
  return (t >= 0xA5 && t <= 0xB2) || t == 0x90 || t == 0x91 || t == 0x9E || t == 0x9F;
}

void read_name(bool &has, std::string &out) {
  int token = take();
  out.clear();
  has = false;
  if (token == TOK_EMPTY) return;
  if (token != TOK_NUMBER) syntax_error();
  uint64_t length = g_number.value;
  if (length == 0) return;
  read_raw(length, out);
  has = true;
}

uint64_t variable_index(int letter_token, bool *empty) {
  bool section = is_section_letter(letter_token);
  int token = take();
  if (empty) *empty = false;
  if (token == TOK_EMPTY && (section || letter_of(letter_token) == 'Q')) {
    if (empty) *empty = true;
    return 0;
  }
  if (token != TOK_NUMBER) syntax_error();
  uint64_t index = g_number.value;
  if (index >= (section ? kObjectSectionLimit : kObjectVariableLimit)) loc_illegal_object();
  return index;
}

EXPR_N *variable_node(int letter_token, uint64_t index) {
  EXPR_N *node = i3e_node_alloc();
  node->kind = static_cast<uint16_t>(letter_token);
  node->var.width = 0;
  node->var.index = static_cast<uint32_t>(index);
  node->var.rec = nullptr;
  return node;
}

EXPR_N *number_node(const TokenNumber &n) {
  EXPR_N *node = i3e_node_alloc();
  if (n.length == 0) {
    std::memset(node->num, 0, sizeof node->num);
    node->num[7] = static_cast<uint8_t>(n.value);
    node->kind = EXPR_SMALL;
  } else {
    i3e_num_set_len(node, n.value, n.length);
  }
  return node;
}

enum EntryTag { TAG_VALUE, TAG_NUMBER, TAG_EMPTY, TAG_IF, TAG_ELSE, TAG_VARIABLE };

struct Entry {
  int depth;
  EntryTag tag;
};

using Entries = std::vector<Entry>;

void push_node(Entries &entries, EXPR_N *node, int depth, EntryTag tag) {
  if (i3e_stack_depth() >= I3E_STACK_SIZE || depth > kObjectMaxExpressionDepth) {
    i3e_expr_free(node);
    loc_illegal_object();
  }
  i3e_push_expr(node);
  entries.push_back({depth, tag});
}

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
  int depth = operand_depth(entries, count) + 1;
  if (depth > kObjectMaxExpressionDepth) loc_illegal_object();
  i3e_apply_operator(kind);
  entries.resize(entries.size() - static_cast<size_t>(count));
  entries.push_back({depth, result_tag});
}

bool read_operator(int token, Entries &entries) {
  if (is_unary(token)) {
    take();
    apply(entries, token, 1);
  } else if (is_binary(token)) {
    take();
    apply(entries, token, 2);
  } else if (token == 0xB3 || token == 0xB5) {
    take();
    apply(entries, token, 3);
  } else if (token == 0xB4 || token == 0x92) {
    take();
    apply(entries, token, 4);
  } else if (token == EXPR_DUP) {
    take();
    int depth = operand_depth(entries, 1) + 1;
    if (i3e_stack_depth() >= I3E_STACK_SIZE || depth > kObjectMaxExpressionDepth)
      loc_illegal_object();
    i3e_apply_operator(EXPR_DUP);
    entries.back() = {depth, TAG_VALUE};
    entries.push_back({depth, TAG_VALUE});
  } else if (token == EXPR_EXCH) {
    take();
    int depth = operand_depth(entries, 2) + 1;
    if (depth > kObjectMaxExpressionDepth) loc_illegal_object();
    i3e_apply_operator(EXPR_EXCH);
    entries[entries.size() - 2] = {depth, TAG_VALUE};
    entries.back() = {depth, TAG_VALUE};
  } else if (token == 0xA0 || token == 0xA1) {
    take();
    EXPR_N *node = i3e_node_alloc();
    node->kind = static_cast<uint16_t>(token);
    node->op.first = node->op.second = nullptr;
    push_node(entries, node, 1, TAG_VALUE);
  } else if (token == EXPR_IF) {
    take();
    apply(entries, EXPR_IF, 1, TAG_IF);
  } else if (token == EXPR_ELSE) {
    take();
    if (entries.size() < 2 || entries[entries.size() - 2].tag != TAG_IF) syntax_error();
    apply(entries, EXPR_ELSE, 1, TAG_ELSE);
  } else if (token == EXPR_COND) {
    take();
    size_t n = entries.size();
    if (n < 3 || entries[n - 3].tag != TAG_IF || entries[n - 2].tag != TAG_ELSE) syntax_error();
    int depth =
        std::max({entries[n - 3].depth, entries[n - 2].depth, operand_depth(entries, 1)}) + 1;
    if (depth > kObjectMaxExpressionDepth) loc_illegal_object();
    i3e_apply_operator(EXPR_COND);
    entries.resize(n - 3);
    entries.push_back({depth, TAG_VALUE});
  } else {
    return false;
  }
  return true;
}

// Expressions (fields false) take variables of the letters L, P, R, S, G, H,
// Q, O, W, I, N and X; field lists any letter and EMPTY.
void read_sequence(bool fields, Entries &entries) {
  for (;;) {
    int token = peek();
    if (token == TOK_NUMBER) {
      take();
      push_node(entries, number_node(g_number), 1, TAG_NUMBER);
    } else if (token == TOK_EMPTY && fields) {
      take();
      EXPR_N *node = i3e_node_alloc();
      node->kind = EXPR_EMPTY;
      push_node(entries, node, 1, TAG_EMPTY);
    } else if (letter_in(token, "G")) {
      take();
      push_node(entries, variable_node(token, 0), 1, TAG_VARIABLE);
    } else if (is_letter(token) && (fields || letter_in(token, "LPRSHQOWINX"))) {
      take();
      uint64_t index = variable_index(token, nullptr);
      push_node(entries, variable_node(token, index), 1, TAG_VARIABLE);
    } else if (!read_operator(token, entries)) {
      return;
    }
  }
}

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
  read_sequence(false, entries);
  if (entries.size() != 1 || conditional_part(entries[0])) {
    for (EXPR_N *e : pop_all(entries)) i3e_expr_free(e);
    syntax_error();
  }
  return i3e_pop();
}

// One to max expressions, in reading order.
std::vector<EXPR_N *> expressions(size_t max) {
  Entries entries;
  read_sequence(false, entries);
  bool bad = entries.empty() || entries.size() > max;
  for (const Entry &e : entries) bad |= conditional_part(e);
  if (bad) {
    for (EXPR_N *e : pop_all(entries)) i3e_expr_free(e);
    syntax_error();
  }
  return pop_all(entries);
}

EXPR_N *field_list(bool optional) {
  Entries entries;
  read_sequence(true, entries);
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

void nn_record() {
  expect(TOK_NN);
  ObjectRecord r = make(REC_NN);
  r.index = number();
  if (r.index >= kObjectVariableLimit) loc_illegal_object();
  read_name(r.has_name, r.name);
  emit(r);
}

// A variable of the given letters: letter and index (G has none).
void variable(ObjectRecord &r, const char *letters) {
  int token = take();
  if (!letter_in(token, letters)) syntax_error();
  r.letter = letter_of(token);
  if (r.letter == 'G') return;
  r.index = variable_index(token, &r.index_empty);
}

void at_record() {
  expect(TOK_AT);
  ObjectRecord r = make(REC_AT);
  variable(r, "LPRSGHQOWINX");
  int token = take();
  if (token == TOK_NUMBER) {
    r.attribute = number_node(g_number);
  } else if (token == TOK_EMPTY) {
    r.attribute = i3e_node_alloc();
    r.attribute->kind = EXPR_EMPTY;
  } else {
    syntax_error();
  }
  r.fields = field_list(false);
  emit(r);
}

void as_record(const char *letters) {
  expect(TOK_AS);
  ObjectRecord r = make(REC_AS);
  variable(r, letters);
  r.value = expression();
  emit(r);
}

void date_numbers(ObjectRecord &r) {
  while (r.numbers.size() < 6 && peek() == TOK_NUMBER) r.numbers.push_back(number());
}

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
  if (peek() != TOK_AS) syntax_error();
  while (peek() == TOK_AS) as_record("GHQOW");
}

void environment_part() {
  emit_part(PART_ENVIRONMENT);
  int items = 0;
  for (;; ++items) {
    int token = peek();
    if (token == TOK_NN) {
      nn_record();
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
  if (items == 0) syntax_error();
}

void section_definition() {
  expect(TOK_ST);
  ObjectRecord st = make(REC_ST);
  st.index = number();
  if (st.index == 0 || st.index >= kObjectSectionLimit) loc_illegal_object();
  for (bool any = false;; any = true) {
    int token = peek();
    if (!is_letter(token)) {
      if (!any) syntax_error();
      break;
    }
    take();
    st.attributes += static_cast<char>(token);
    if (letter_of(token) == 'Y') st.attributes += std::to_string(number());
  }
  read_name(st.has_name, st.name);
  emit(st);
  if (accept(TOK_MAU)) {
    ObjectRecord r = make(REC_MAU);
    r.index = number();
    r.numbers.push_back(number());
    emit(r);
  }
  if (accept(TOK_SA)) {
    ObjectRecord r = make(REC_SA);
    r.index = number();
    while (peek() == TOK_NUMBER || peek() == TOK_EMPTY) {
      if (take() == TOK_EMPTY) {
        r.numbers.push_back(0);
        r.number_empty = r.numbers.size() == 1;
      } else {
        r.numbers.push_back(g_number.value);
      }
    }
    emit(r);
  }
  while (peek() == TOK_AS) as_record("LPRS");
}

// NN records followed by an assignment: overlay information, which a linked
// module must not hold any more.
void call_graph_definition() {
  while (peek() == TOK_NN) nn_record();
  expect(TOK_AS);
  ObjectRecord r = make(REC_AS);
  variable(r, "GHQOW");
  r.value = expression();
  ld_record_release(r);
  loc_message(LOC_F417_OVERLAYING_NOT_YET);
}

void section_part() {
  emit_part(PART_SECTIONS);
  while (peek() == TOK_ST) section_definition();
  while (peek() == TOK_NN) call_graph_definition();
}

void external_part() {
  emit_part(PART_EXTERNALS);
  for (;;) {
    int token = peek();
    if (token != TOK_NX && token != TOK_NI) break;
    take();
    ObjectRecord r = make(token == TOK_NX ? REC_NX : REC_NI);
    r.index = number();
    if (r.index >= kObjectVariableLimit) loc_illegal_object();
    read_name(r.has_name, r.name);
    emit(r);
    for (;;) {
      int next = peek();
      if (next == TOK_AT) {
        at_record();
      } else if (token == TOK_NI && next == TOK_AS) {
        as_record("INXGHQOW");
      } else if (token == TOK_NX && next == TOK_WX) {
        take();
        ObjectRecord wx = make(REC_WX);
        wx.index = number();
        if (wx.index >= kObjectVariableLimit) loc_illegal_object();
        if (peek() == TOK_NUMBER) wx.numbers.push_back(number());
        emit(wx);
      } else if (token == TOK_NX && next == TOK_LX) {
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

void block_end(int type, bool end_expression) {
  expect(TOK_BE);
  ObjectRecord end = make(REC_BLOCK_END);
  end.block_type = type;
  if (end_expression) end.value = expression();
  emit(end);
}

void block_items(const std::vector<int> &blocks) {
  for (;;) {
    int token = peek();
    if (token == TOK_NN)
      nn_record();
    else if (token == TOK_AT)
      at_record();
    else if (token == TOK_AS)
      as_record("INXGHQOW");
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
          for (int c; (c = loc_read_type_byte()) >= 0;) ty.bytes += static_cast<char>(c);
          emit(ty);
        } else {
          break;
        }
      }
      block_end(type, false);
      return;
    case 3:
    case 5:
      read_name(head.has_name, head.name);
      head.fields = field_list(true);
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
      block_end(type, true);
      return;
    case 10: {
      read_name(head.has_name, head.name);
      read_name(head.has_name2, head.name2);
      head.numbers.push_back(number());
      if (peek() == TOK_NUMBER || peek() == TOK_EMPTY) {
        bool has_third = false;
        std::string third;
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
      read_sequence(false, entries);
      if (entries.size() != 3 || entries[0].tag != TAG_NUMBER || entries[1].tag != TAG_NUMBER ||
          conditional_part(entries[2])) {
        for (EXPR_N *e : pop_all(entries)) i3e_expr_free(e);
        syntax_error();
      }
      std::vector<EXPR_N *> items = pop_all(entries);
      head.numbers.push_back(i3e_num_get(items[0]));
      head.numbers.push_back(i3e_num_get(items[1]));
      i3e_expr_free(items[0]);
      i3e_expr_free(items[1]);
      expect(TOK_BE);
      ObjectRecord end = make(REC_BLOCK_END);
      end.block_type = 11;
      end.numbers = head.numbers;
      end.name = head.name;
      end.has_name = head.has_name;
      end.value2 = items[2];
      end.value = expression();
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
  if (loc_settings().pass != 2) throw StopParse{};
  for (;;) {
    int token = peek();
    if (token == TOK_BB1) {
      debug_block(1);
      if (peek() == TOK_BB3) {
        debug_block(3);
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
  // The data part begins at the record in the lookahead.
  peek();
  g_data_position = static_cast<long>(g_token_start);
  emit_part(PART_DATA);
  for (;;) {
    int token = peek();
    if (token == TOK_SB) {
      take();
      ObjectRecord r = make(REC_SB);
      r.index = number();
      if (r.index >= kObjectSectionLimit) loc_illegal_object();
      emit(r);
    } else if (token == TOK_LD) {
      take();
      ObjectRecord r = make(REC_LD);
      read_raw(number(), r.bytes);
      emit(r);
    } else if (token == TOK_IR) {
      take();
      ObjectRecord r = make(REC_IR);
      int letter = take();
      if (!is_letter(letter)) syntax_error();
      r.letter = letter_of(letter);
      std::vector<EXPR_N *> items = expressions(2);
      r.value = items[0];
      if (items.size() == 2) {
        if (!i3e_kind_is_number(items[1]->kind)) {
          i3e_expr_free(items[1]);
          syntax_error();
        }
        r.numbers.push_back(i3e_num_get(items[1]));
        i3e_expr_free(items[1]);
      }
      emit(r);
    } else if (token == TOK_LR) {
      take();
      ObjectRecord r = make(REC_LR);
      for (;;) {
        int t = peek();
        LrItem item{};
        if (t == TOK_NUMBER) {
          take();
          item.kind = LrItem::RAW;
          read_raw(g_number.value, item.bytes);
        } else if (is_letter(t)) {
          take();
          item.kind = LrItem::VARIABLE;
          item.letter = letter_of(t);
          item.number = number();
        } else if (t == TOK_LBRACKET) {
          take();
          item.kind = LrItem::BRACKET;
          item.value = expression();
          r.lr_items.push_back(item);
          expect(TOK_RBRACKET);
          continue;
        } else if (t == TOK_LPAREN) {
          take();
          item.kind = LrItem::PAREN;
          std::vector<EXPR_N *> items = expressions(2);
          item.value = items[0];
          if (items.size() == 2) item.width = items[1];
          r.lr_items.push_back(item);
          expect(TOK_RPAREN);
          continue;
        } else {
          break;
        }
        r.lr_items.push_back(item);
      }
      if (r.lr_items.empty()) syntax_error();
      emit(r);
    } else if (token == TOK_RE) {
      take();
      ObjectRecord r = make(REC_RE);
      r.value = expression();
      emit(r);
    } else if (token == TOK_AS) {
      as_record("LPRS");
    } else {
      break;
    }
  }
}

// After the trailer's mark the parser reads on to the end of the input.
void trailer_part() {
  emit_part(PART_TRAILER);
  for (int items = 0;; ++items) {
    int token = peek();
    if (token == TOK_END && items > 0) return;
    if (token == TOK_AS) {
      as_record("GHQOW");
      continue;
    }
    take();
    if (token == TOK_ME) {
      ObjectRecord r = make(REC_ME);
      emit(r);
    } else if (token == TOK_CS) {
      ObjectRecord r = make(REC_CS);
      r.numbers.push_back(number());
      emit(r);
    } else if (token == TOK_CS2) {
      ObjectRecord r = make(REC_CS);
      emit(r);
    } else {
      syntax_error();
    }
  }
}

}  // namespace

void loc_reader_begin(FILE *file, uint32_t processes, void (*next_process)()) {
  g_file = file;
  long at = std::ftell(file);
  g_position = at < 0 ? 0 : static_cast<uint64_t>(at);
  g_token_start = g_position;
  struct stat st {};
  g_size = (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
               ? static_cast<uint64_t>(st.st_size)
               : UINT64_MAX;
  g_type_pending_count = g_type_pending_next = 0;
  g_processes = processes ? processes : 1;
  g_process_count = 0;
  g_data_position = -1;
  g_next_process = next_process;
}

long loc_read_position() { return position(); }
long loc_data_position() { return g_data_position; }
uint32_t loc_process_count() { return g_process_count; }

void loc_illegal_object() {
  loc_message(LOC_F413_ILLEGAL_OBJECT);
  std::abort();  // not reached: F messages end the run
}

void loc_syntax_error(const char *) { loc_illegal_object(); }

int loc_next_token() {
  for (;;) {
    g_token_start = g_position;
    int c = read_byte();
    if (c == EOF) return TOK_END;
    if (c < 0x80) {
      g_number = {static_cast<uint64_t>(c), 0};
      return TOK_NUMBER;
    }
    if (c == 0x80) return TOK_EMPTY;
    if (c <= 0x88) {
      int count = c - 0x80;
      g_number = {read_value(count), count};
      return TOK_NUMBER;
    }
    if (c <= 0x8F) loc_message(LOC_F404_ILLEGAL_OBJECT_CORRUPTED, position());
    if (c >= 0x95 && c <= 0x9D) loc_message(LOC_F402_ILLEGAL_OBJECT_UNKNOWN, position());
    if (c == 0xC0 || (c >= 0xDB && c <= 0xDD))
      loc_message(LOC_F406_ILLEGAL_OBJECT_UNKNOWN, position());
    if (c <= 0xDA) return c;  // operators, brackets, variable letters
    if (c == 0xDE || c == 0xDF) {
      int count = c - 0xDD;
      g_number = {read_value(count), count};
      return TOK_NUMBER;
    }
    if (c == 0xF3 || c == 0xF5 || c == 0xFA || c >= 0xFC)
      loc_message(LOC_F402_ILLEGAL_OBJECT_UNKNOWN, position());
    if (c == 0xF8) {
      int type = need_byte();
      if ((type >= 0 && type <= 6) || type == 10 || type == 11) return TOK_BB0 + type;
      return TOK_BE;
    }
    if (c == TOK_ME) {
      ++g_process_count;
      // In pass 2 the data part is read once for each process of the module.
      if (loc_settings().pass == 2 && g_process_count < g_processes && g_data_position >= 0) {
        if (std::fseek(g_file, g_data_position, SEEK_SET) != 0) loc_illegal_object();
        g_position = static_cast<uint64_t>(g_data_position);
        if (g_next_process) g_next_process();
        continue;
      }
    }
    return c;
  }
}

int loc_read_type_byte() {
  if (g_type_pending_next < g_type_pending_count) return g_type_pending[g_type_pending_next++];
  int c = read_byte();
  if (c == EOF) return -1;
  if (c < 0x80 || (c >= 0x90 && c <= 0xBF) || c == 0xCE || c == 0xD4) return c;
  if (c == 0x80) return c;
  if (c >= 0x81 && c <= 0x88) {
    int count = c - 0x80;
    uint8_t bytes[8];
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(need_byte());
    int first = 0;
    while (first < count && bytes[first] == 0) ++first;
    int left = count - first;
    if (left == 0) return 0x80;
    if (left == 1 && bytes[first] < 0x80) return bytes[first];
    g_type_pending_count = left;
    g_type_pending_next = 0;
    for (int i = 0; i < left; ++i) g_type_pending[i] = bytes[first + i];
    return 0x80 + left;
  }
  if (c >= 0x89 && c <= 0x8F) loc_message(LOC_F404_ILLEGAL_OBJECT_CORRUPTED, position());
  unread_byte(c);
  return -1;
}

int loc_parse_object(LocRecordAction action) {
  g_action = action;
  g_lookahead = -1;
  g_nesting = 0;
  try {
    if (peek() == TOK_MB) {
      header_part();
      environment_part();
      section_part();
      external_part();
      debug_part();
      if (loc_settings().pass != 2) return 0;
    }
    data_part();
    trailer_part();
  } catch (StopParse &) {
  }
  return 0;
}

void loc_reader_reset() {
  g_file = nullptr;
  g_position = g_token_start = g_size = 0;
  g_number = TokenNumber{};
  g_type_pending_count = g_type_pending_next = 0;
  g_processes = 1;
  g_process_count = 0;
  g_data_position = -1;
  g_action = nullptr;
  g_lookahead = -1;
  g_nesting = 0;
  g_part = 0;
}
