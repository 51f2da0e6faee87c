// The absolute IEEE 695 writer.
#include "loc_ieee.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_emlw.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_low.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "ld_type.h"
#include "loc_actions.h"
#include "loc_debug.h"
#include "loc_files.h"
#include "loc_format.h"
#include "loc_msg.h"
#include "loc_state.h"
#include "loc_type.h"
#include "loc_var.h"
#include "loc_yolm.h"

namespace {

// Writes the absolute IEEE 695 module in two streams that are joined at the end. loc_ieee_begin
// writes the head and the externals to the output and opens a temporary file; section data is
// buffered into load records in that file, while loc_ieee_module_end writes the debug tree
// straight to the output through a seekable window. loc_ieee_finish then appends the temporary
// file as the data part. Both halves share one IeeeState. Within the debug part types are
// converted before the functions that use them, because the conversion may add type references to
// a function's operand list.
constexpr uint8_t kNameRef = 0xCE, kTypeRef = 0xD4;
// Taken when no record length is set.
constexpr int kDefaultRecord = 124;

// One instance serves the whole run; loc_ieee_reset puts it back to these defaults.
struct IeeeState {
  // Data.
  size_t buffered = 0;
  // last_section means nothing until this is set; without it, data for section 0 would look like a
  // continuation at the very start.
  bool have_section = false;
  uint32_t last_section = 0;
  // The address just behind the last data taken. A piece of the same section that starts here
  // needs no new address record.
  EXPR_N expected{};
  // Debug part.
  DebugWindow *window = nullptr;
  // With the layout switch on, types found directly under the module are held here and written in
  // the types block of a later scope.
  std::vector<const TypeRecord *> global_types;
  // The child of the module at which convert_procedure begins its search for functions; null means
  // the first child.
  DebugBlock *search_start = nullptr;
  bool scope_open = false;
  // Says that the current module scope already has its types block; cleared when that scope ends,
  // so the next one gets its own.
  bool types_written = false;
  std::set<uint16_t> converted;
  // Types whose references are being followed right now. A type that refers back to itself,
  // directly or through others, is stopped by this set.
  std::set<uint16_t> converting;
  bool module_end_done = false;
};

// The state is allocated once and not deleted, so references to it hold until the program exits.
IeeeState &ieee() {
  static auto *s = new IeeeState;
  return *s;
}

LocSettings &settings() { return loc_settings(); }

// The buffer is sized on first use, and later changes of the record length have no effect while it
// exists. A setting of 200 gives 127, the largest value that fits a number of one byte.
std::vector<uint8_t> &record_buffer() {
  FormatSettings &f = loc_format_settings();
  if (f.ieee_record.empty()) {
    int size = settings().record_bytes > 0 ? settings().record_bytes : kDefaultRecord;
    f.ieee_record.assign(static_cast<size_t>(std::min(size, 127)), 0);
  }
  return f.ieee_record;
}

// ---- data part ----

void flush_record() {
  IeeeState &st = ieee();
  // Avoids empty load records, and leaves the file alone when no data was ever accepted.
  if (st.buffered == 0) return;
  FILE *t = settings().temp_data;
  i3e_write_record(I3E_REC_LD, t);
  i3e_write_number(static_cast<int>(st.buffered), t);
  i3e_write_bytes(record_buffer().data(), static_cast<uint32_t>(st.buffered), t);
  st.buffered = 0;
}

// Callers flush first, because the bytes in the buffer still belong to the previous address.
void set_address(uint32_t section, const EXPR_N *address) {
  FILE *t = settings().temp_data;
  i3e_write_record(I3E_REC_AS, t);
  i3e_write_letter('P', t);
  i3e_write_number32(section, t);
  i3e_write_expr(address, t);
  ieee().expected = *address;
}

// The section's own width wins, then the width the reader found, then 8 bits. An index beyond the
// section table is treated like a section without a width.
int section_mau(uint32_t section) {
  const SECTION_REC *s = section < static_cast<uint32_t>(i3e_section_count())
                             ? i3e_section_at(static_cast<int>(section))
                             : nullptr;
  if (s && s->mau_bits) return s->mau_bits;
  int bits = loc_reader_state().bits_per_mau;
  return bits > 0 ? bits : 8;
}

// ---- the debug part's byte output ----

void *window_context() { return ieee().window; }

long sink_position(void *context) { return loc_window_position(context); }

// Overwrites five bytes at an earlier position and returns to where writing stood. The length byte
// 0x84 is fixed, so the patch has the same size for any value: 0x1234 becomes 84 00 00 12 34.
void sink_patch(void *context, long at, uint32_t value) {
  auto *w = static_cast<DebugWindow *>(context);
  long end = loc_window_position(w);
  loc_window_seek(*w, at);
  loc_window_put(0x84, w);
  for (int k = 3; k >= 0; --k) loc_window_put(static_cast<int>((value >> (8 * k)) & 0xFF), w);
  loc_window_seek(*w, end);
}

DebugSink sink() { return DebugSink{window_context(), sink_position, sink_patch}; }

// Compares only the kind; the mode bits in the same field are tested with has_mode.
uint16_t kind_of(const DebugBlock *b) {
  return static_cast<uint16_t>(b->kind & kDebugKindMask & 0xFF);
}
bool has_mode(const DebugBlock *b, uint16_t mode) { return (b->kind & mode) != 0; }
// Blocks with neither the line mode nor the assembler mode. Module scopes pass this test as well
// as functions, so callers also depend on where the block stands in the tree.
bool is_function_scope(const DebugBlock *b) {
  return kind_of(b) == DB_BLOCK && !has_mode(b, DB_LINS) && !has_mode(b, DB_ASMD);
}

void end_block(long start) {
  i3e_write_record(I3E_REC_BE, window_context());
  loc_block_size(sink(), start);
}

// Makes a new N record so that the index cannot clash with an existing name; 0 when no index could
// be had.
uint32_t new_n_index() {
  MUFOM *record = i3e_mufom_new();
  int32_t index = i3e_make_n(record);
  return index < 0 ? 0 : static_cast<uint32_t>(index);
}

void write_nn(uint32_t index, const char *name) {
  void *ctx = window_context();
  i3e_write_record(I3E_REC_NN, ctx);
  i3e_write_number32(index, ctx);
  i3e_write_name(name ? name : "", ctx);
}

// Writes only the head of an attribute record. The caller must follow with the attribute number
// and its operands.
void write_at_head(int letter, uint32_t index, int type) {
  void *ctx = window_context();
  i3e_write_record(I3E_REC_AT, ctx);
  i3e_write_letter(letter, ctx);
  i3e_write_number32(index, ctx);
  i3e_write_number(type, ctx);
}

// A missing value is written as 0, so the record keeps its operand.
void write_as(int letter, uint32_t index, const EXPR_N *value) {
  void *ctx = window_context();
  i3e_write_record(I3E_REC_AS, ctx);
  i3e_write_letter(letter, ctx);
  i3e_write_number32(index, ctx);
  if (value)
    i3e_write_expr(value, ctx);
  else
    i3e_write_number(0, ctx);
}

void write_as_number(int letter, uint32_t index, uint32_t number) {
  EXPR_N n{};
  i3e_num_set(&n, number);
  write_as(letter, index, &n);
}

// ---- type conversion ----

// A cursor over a raw type body.
struct Body {
  const uint8_t *p, *end;
  bool done() const { return p >= end; }
  bool number_next() const { return p < end && *p >= 0x80 && *p <= 0x88; }
  // A byte below 0x80 is the value itself; 0x80 + n announces n bytes, high byte first. So 82 01
  // 2C gives 300. At the end of the body the result is 0, and of a longer number only the low 32
  // bits remain.
  uint32_t number() {
    if (p >= end) return 0;
    uint8_t b = *p++;
    if (b < 0x80) return b;
    uint32_t value = 0;
    for (int k = 0; k < b - 0x80 && p < end; ++k) value = (value << 8) | *p++;
    return value;
  }
};

// Copies raw bytes: numbers cut to their four low bytes, T references left
// out (their index stays as a number), N references replaced by their names.
void copy_body(Body &b) {
  void *ctx = window_context();
  while (!b.done()) {
    uint8_t x = *b.p;
    if (x >= 0x81 && x <= 0x88) {
      int n = x - 0x80;
      ++b.p;
      // The leading bytes beyond four are dropped: 86 00 00 12 34 56 78 is written as 84 12 34 56
      // 78.
      int skip = n > 4 ? n - 4 : 0;
      i3e_write_byte(0x80 + (n > 4 ? 4 : n), ctx);
      for (int k = 0; k < n && !b.done(); ++k, ++b.p)
        if (k >= skip) i3e_write_byte(*b.p, ctx);
    } else if (x == kTypeRef) {
      // Only the tag is dropped here; the next pass of the loop copies the index behind it.
      ++b.p;
    } else if (x == kNameRef) {
      ++b.p;
      // A name index without a record yields an empty name.
      MUFOM *name = i3e_var_find('N', b.number());
      i3e_write_name(name && name->name ? name->name : "", ctx);
    } else {
      i3e_write_byte(x, ctx);
      ++b.p;
    }
  }
}

// Declared ahead because convert_references and convert_type call each other.
void convert_type(const TypeRecord *r, const std::vector<const TypeRecord *> &list);

// With the layout switch on, the types a record refers to are converted first.
void convert_references(const TypeRecord *r, const std::vector<const TypeRecord *> &list) {
  Body b{r->body.data(), r->body.data() + r->body.size()};
  while (!b.done()) {
    uint8_t x = *b.p++;
    if (x >= 0x81 && x <= 0x88) {
      // Steps over the value bytes, so that one that happens to be CE or D4 is not taken for a
      // reference.
      b.p += x - 0x80;
    } else if (x == kNameRef) {
      b.number();
    } else if (x == kTypeRef) {
      uint32_t index = b.number();
      // Indexes below 256 need no record in the list; convert_type ignores them too.
      if (index < 256) continue;
      const TypeRecord *target = nullptr;
      // The search runs to the end, so with duplicate indexes the last record in the list is
      // taken.
      for (const TypeRecord *t : list)
        if (t && t->index == index) target = t;
      if (target)
        convert_type(target, list);
      else
        loc_message(LOC_E247_INCOMPLETE_TYPE_SPECIFICATION, static_cast<unsigned>(index));
    }
  }
}

// An operand the writer adds to the tree; like the tree's own records it
// lives to the end of the run.
std::vector<std::unique_ptr<DebugOperand>> &made_operands() {
  // Each operand is allocated on its own, because the tree keeps plain pointers to them that must
  // stay valid while this vector grows.
  static auto *made = new std::vector<std::unique_ptr<DebugOperand>>();
  return *made;
}

DebugOperand *new_operand() {
  made_operands().push_back(std::make_unique<DebugOperand>());
  return made_operands().back().get();
}

// A function block whose operand list leads with type references.
struct FunctionUse {
  DebugBlock *function;
  // The operand that holds the matching reference; convert_procedure links a fresh reference in
  // right behind it.
  DebugOperand *reference;
};

// A variable's kind is 0xC0 plus the low five bits of its letter, which for T gives 0xD4, the
// value of kTypeRef.
bool is_type_reference(const EXPR_N *e) { return e && e->kind == (0xC0 | ('T' & 0x1F)); }

// Walks nested function scopes depth first and records each operand that refers to the type. Line
// and assembler blocks are not entered.
void find_functions(DebugBlock *block, uint16_t index, std::vector<FunctionUse> &uses) {
  for (auto *c = static_cast<DebugBlock *>(block->first); c; c = c->next) {
    if (!is_function_scope(c)) continue;
    // Blocks of a lower level are searched through but do not count as users themselves.
    if (c->db_levl >= 3)
      for (DebugOperand *o = c->operands; o; o = o->next)
        if (is_type_reference(o->expression) && o->expression->var.index == index)
          uses.push_back({c, o});
    find_functions(c, index, uses);
  }
}

// Counts from 0; null when the list is shorter or the operand has no expression.
const EXPR_N *operand_at(const DebugOperand *o, int n) {
  for (; o && n > 0; --n) o = o->next;
  return o ? o->expression : nullptr;
}

// Expects a body that starts with X. The first number of the body comes before the two addresses
// and the second after them; the rest is copied and a closing 0 added. Without a using function
// the name is empty and both addresses are 0.
void write_procedure_type(uint16_t index, const TypeRecord *r, const FunctionUse *use) {
  void *ctx = window_context();
  uint32_t n = new_n_index();
  write_nn(n, use ? use->function->name : "");
  i3e_write_record(I3E_REC_TY, ctx);
  i3e_write_number32(index, ctx);
  i3e_write_letter('N', ctx);
  i3e_write_number32(n, ctx);
  i3e_write_number('x', ctx);
  Body b{r->body.data() + 1, r->body.data() + r->body.size()};
  i3e_write_number32(b.number(), ctx);
  const EXPR_N *start = use ? operand_at(use->function->operands, 0) : nullptr;
  const EXPR_N *end = nullptr;
  if (use) {
    // Steps to the last reference of the run, past any that convert_procedure has added, and then
    // two operands on. In the usual list these are operands 1 and 5, the two that write_function
    // leaves out.
    const DebugOperand *o = use->reference;
    while (o->next && is_type_reference(o->next->expression)) o = o->next;
    for (int k = 0; k < 2 && o; ++k) o = o->next;
    end = o ? o->expression : nullptr;
  }
  if (start)
    i3e_write_expr(start, ctx);
  else
    i3e_write_number(0, ctx);
  if (end)
    i3e_write_expr(end, ctx);
  else
    i3e_write_number(0, ctx);
  i3e_write_number32(b.number(), ctx);
  copy_body(b);
  i3e_write_number(0, ctx);
}

// Writes one procedure type per use, since each carries the name and addresses of its function.
// The first use keeps the record's index and the others get fresh ones.
void convert_procedure(const TypeRecord *r) {
  IeeeState &st = ieee();
  std::vector<FunctionUse> uses;
  DebugBlock *module = loc_debug_module_block();
  bool from = st.search_start == nullptr;
  for (auto *c = module ? static_cast<DebugBlock *>(module->first) : nullptr; c; c = c->next) {
    // Children of the module before the starting point are passed over.
    if (c == st.search_start) from = true;
    if (!from || !is_function_scope(c)) continue;
    find_functions(c, r->index, uses);
  }
  // A type that no function uses is still written, because other types may refer to its index.
  if (uses.empty()) {
    write_procedure_type(r->index, r, nullptr);
    return;
  }
  for (size_t i = 0; i < uses.size(); ++i) {
    uint16_t index = r->index;
    if (i > 0) {
      // A further reference gets a type of its own, recorded right after it.
      index = loc_type_fresh_index();
      auto *entry = new_operand();
      entry->expression = i3e_node_alloc();
      entry->expression->kind = static_cast<uint16_t>(0xC0 | ('T' & 0x1F));
      entry->expression->var.index = index;
      // Linked in before the type is written: an operand list with T300 now reads T300, T(fresh),
      // and write_function later picks the last of the run.
      entry->next = uses[i].reference->next;
      uses[i].reference->next = entry;
    }
    write_procedure_type(index, r, &uses[i]);
  }
}

// Writes a type once, however often it is listed or referred to. The name record goes out before
// the type record that uses its index.
void convert_type(const TypeRecord *r, const std::vector<const TypeRecord *> &list) {
  IeeeState &st = ieee();
  if (!r || r->index < 256 || st.converted.count(r->index) || st.converting.count(r->index)) return;
  // Marked before the references are followed, otherwise two types that refer to each other would
  // recurse without end.
  st.converting.insert(r->index);
  if (loc_format_settings().ieee_layout) convert_references(r, list);
  st.converting.erase(r->index);
  if (!st.converted.insert(r->index).second) return;
  void *ctx = window_context();
  Body b{r->body.data(), r->body.data() + r->body.size()};
  // Procedure types are written per using function and get their names from there.
  if (!b.done() && *b.p == 'X') {
    convert_procedure(r);
    return;
  }
  uint32_t name_index = 0;
  const char *name = "";
  // A body that leads with a name reference keeps that index; any other body gets a new index with
  // an empty name.
  if (!b.done() && *b.p == kNameRef) {
    ++b.p;
    name_index = b.number();
    MUFOM *n = i3e_var_find('N', name_index);
    name = n && n->name ? n->name : "";
  } else {
    name_index = new_n_index();
  }
  write_nn(name_index, name);
  i3e_write_record(I3E_REC_TY, ctx);
  i3e_write_number32(r->index, ctx);
  i3e_write_letter('N', ctx);
  i3e_write_number32(name_index, ctx);
  int kept = -1;
  if (!b.done()) {
    uint8_t kind = *b.p++;
    // The letter becomes n and a size of 4 or 8 moves to the end: Q 04 followed by the rest is
    // written as n 03, the rest, 04.
    if (kind == 'Q') {
      i3e_write_byte('n', ctx);
      if (!b.done() && (*b.p == 4 || *b.p == 8)) {
        kept = *b.p++;
        i3e_write_byte(3, ctx);
      }
    } else if (kind == 'n') {
      i3e_write_byte('n', ctx);
      i3e_write_byte(3, ctx);
    } else if (kind == 't') {
      i3e_write_byte('T', ctx);
    } else if (kind == 'g') {
      i3e_write_number('g', ctx);
    } else {
      // The byte is handed back so that copy_body treats it like the rest of the body.
      --b.p;
    }
  }
  copy_body(b);
  if (kept >= 0) i3e_write_byte(kept, ctx);
}

void convert_types(const std::vector<const TypeRecord *> &list) {
  for (const TypeRecord *r : list) convert_type(r, list);
}

// The container must be of the types kind, because its first pointer is cast without a check.
std::vector<const TypeRecord *> types_of(const DebugBlock *container) {
  std::vector<const TypeRecord *> list;
  for (auto *item = static_cast<DebugTypeItem *>(container->first); item; item = item->next)
    list.push_back(static_cast<const TypeRecord *>(item->type));
  return list;
}

// ---- variables ----

int letter_of(const MUFOM *record) {
  // Kinds C1 to DA stand for A to Z, so C9 gives I; any other kind is written as N.
  return record->kind >= 0xC1 && record->kind <= 0xDA ? 'A' + (record->kind - 0xC1) : 'N';
}

struct Symbol {
  int letter;
  uint32_t index;
  uint16_t type;
  uint16_t attribute;
  uint32_t number;
  const EXPR_N *value;
  DebugOperand *further;
};

// Attributes given with the item take precedence over those of the record. The value is chosen
// separately: an item can supply attributes and still take its value from the record.
Symbol symbol_of(const DebugNameItem *item) {
  MUFOM *record = item->record;
  NameAttributes a = loc_name_attributes(item);
  Symbol s{letter_of(record),
           record->index,
           a.given ? a.type : static_cast<uint16_t>(record->type),
           a.given ? a.flags : record->flags,
           a.given ? a.value_number : record->attr_value,
           a.value ? a.value : loc_value_of(record),
           a.further};
  return s;
}

// Writes the name, one attribute record chosen by the low attribute bits and, where that record
// does not carry it, the value as an assignment.
void write_full_variable(const DebugNameItem *item) {
  if (!item->record) return;
  void *ctx = window_context();
  Symbol s = symbol_of(item);
  write_nn(s.index, item->record->name);
  write_at_head(s.letter, s.index, s.type);
  // The mask 0x5F takes out 0x20, 0x80 and everything higher, so attributes 0x25 and 0x85 are both
  // handled as 5.
  int value = s.attribute & 95;
  // A missing value still takes up its place as 0, otherwise the number after it would be read as
  // the value.
  auto value_or_zero = [&]() {
    if (s.value)
      i3e_write_expr(s.value, ctx);
    else
      i3e_write_number(0, ctx);
  };
  switch (value) {
    case 4:
      i3e_write_number(3, ctx);
      i3e_write_number32(s.number, ctx);
      break;
    case 5:
      i3e_write_number(1, ctx);
      value_or_zero();
      break;
    case 7:
      i3e_write_number(2, ctx);
      i3e_write_number32(s.number, ctx);
      break;
    case 12:
    case 13:
      i3e_write_number(10, ctx);
      value_or_zero();
      i3e_write_number32(s.number, ctx);
      break;
    case 16:
      i3e_write_number(16, ctx);
      i3e_write_number32(s.number, ctx);
      break;
    case 68:
    case 69:
    case 76:
    case 77: {
      for (int n : {63, 70, 4}) i3e_write_number(n, ctx);
      // The further operands come before the code, the value and the number, which close the list.
      for (DebugOperand *o = s.further; o; o = o->next) write_as(s.letter, s.index, o->expression);
      // For example, attribute 0xC5 is masked to 69 and reaches this case; 0x80 is set, 8 is not
      // and 1 is, so the code is 1. Without 0x80 it would be 9.
      bool global = (s.attribute & 0x80) != 0;
      uint32_t code = (s.attribute & 8)   ? (global ? 2 : 10)
                      : (s.attribute & 1) ? (global ? 1 : 9)
                                          : (global ? 3 : 11);
      write_as_number(s.letter, s.index, code);
      write_as(s.letter, s.index, s.value);
      write_as_number(s.letter, s.index, s.number);
      break;
    }
    default:
      i3e_write_number((s.attribute & 0x20) ? 19 : 8, ctx);
      i3e_write_number32(s.number, ctx);
      break;
  }
  // Attributes 5, 12 and 13 have put the value into the attribute record, and declarations, marked
  // by 0x40, have written theirs above. The remaining ones need the assignment here.
  uint16_t plain = s.attribute & static_cast<uint16_t>(~(0x800 | 0x8000));
  if (s.value && plain != 5 && (plain & ~1) != 12 && !(s.attribute & 0x40))
    write_as(s.letter, s.index, s.value);
  if ((s.attribute & 0x800) && !(s.attribute & 0x40)) {
    write_at_head(s.letter, s.index, 0);
    for (int n : {63, 59, 0}) i3e_write_number(n, ctx);
  }
}

// The short form uses attribute 19 with type 0 whatever the symbol's own attribute and type are,
// and writes the assignment even when there is no value.
void write_short_variable(const DebugNameItem *item) {
  if (!item->record) return;
  void *ctx = window_context();
  Symbol s = symbol_of(item);
  write_nn(s.index, item->record->name);
  write_at_head(s.letter, s.index, 0);
  i3e_write_number(19, ctx);
  i3e_write_number32(s.number, ctx);
  write_as(s.letter, s.index, s.value);
}

void write_variables(const DebugBlock *container, bool short_form) {
  for (auto *item = static_cast<DebugNameItem *>(container->first); item; item = item->next)
    short_form ? write_short_variable(item) : write_full_variable(item);
}

// ---- grouping of declarations with their definitions ----

struct Placed {
  // The container's list that holds the definition, which may be a different one from that of a
  // later declaration.
  std::vector<DebugNameItem *> *list;
  DebugNameItem *definition;
};

// Rebuilds one container so that declarations stand directly behind their definition. For one
// symbol, declaration a, definition, declaration b becomes definition, a, b. Both maps are carried
// from container to container, so a declaration may move into an earlier or a later one.
void group_container(std::vector<DebugNameItem *> &items, std::map<uint32_t, Placed> &defined,
                     std::map<uint32_t, std::vector<DebugNameItem *>> &held) {
  std::vector<DebugNameItem *> out;
  for (DebugNameItem *item : items) {
    // Items without a record have no key to match on and keep their place.
    if (!item->record) {
      out.push_back(item);
      continue;
    }
    Symbol s = symbol_of(item);
    uint32_t key = item->record->index;
    bool declaration = (s.attribute & 0x40) != 0;
    auto found = defined.find(key);
    if (declaration) {
      if (found == defined.end()) {
        // No definition so far: the declaration leaves this container and waits, possibly into a
        // later one.
        held[key].push_back(item);
      } else {
        // After the definition and the declarations already moved behind it.
        std::vector<DebugNameItem *> &list =
            found->second.list == &items ? out : *found->second.list;
        auto at = std::find(list.begin(), list.end(), found->second.definition);
        if (at != list.end()) ++at;
        while (at != list.end() && (*at)->record && (*at)->record->index == key) ++at;
        list.insert(at, item);
      }
      continue;
    }
    // A second definition is reported but stays in the list; later declarations still go to the
    // first.
    if (found != defined.end()) {
      loc_message(LOC_E221_ILLEGAL_OBJECT_MULTI, s.letter, static_cast<unsigned long>(key));
      out.push_back(item);
      continue;
    }
    // The address of the list stays valid after the swap at the end, which exchanges contents
    // only. Until that swap the new order is in out, which is why the declaration branch chooses
    // between the two.
    defined[key] = Placed{&items, item};
    out.push_back(item);
    auto h = held.find(key);
    if (h != held.end()) {
      out.insert(out.end(), h->second.begin(), h->second.end());
      held.erase(h);
    }
  }
  items.swap(out);
}

// Gathers the name containers in tree order. Scopes in line or assembler mode are not entered, so
// their names keep their order.
void collect_name_containers(DebugBlock *block, std::vector<DebugBlock *> &containers) {
  for (auto *c = static_cast<DebugBlock *>(block->first); c; c = c->next) {
    if (kind_of(c) == DB_NAMES) {
      containers.push_back(c);
    } else if (kind_of(c) == DB_BLOCK) {
      uint16_t mode = c->kind & (DB_ASMD | DB_LINS | DB_GLOB);
      if (mode == 0 || mode == DB_GLOB) collect_name_containers(c, containers);
    }
  }
}

void group_definitions() {
  std::vector<DebugBlock *> containers;
  for (auto *b = static_cast<DebugBlock *>(i3e_dbg_root()->first); b; b = b->next)
    if (b->kind & 2) collect_name_containers(b, containers);
  // Sized once and not resized afterwards, because the definitions found keep pointers to the
  // inner lists.
  std::vector<std::vector<DebugNameItem *>> lists(containers.size());
  for (size_t i = 0; i < containers.size(); ++i)
    for (auto *item = static_cast<DebugNameItem *>(containers[i]->first); item; item = item->next)
      lists[i].push_back(item);
  std::map<uint32_t, Placed> defined;
  std::map<uint32_t, std::vector<DebugNameItem *>> held;
  for (auto &list : lists) group_container(list, defined, held);
  // Declarations whose definition never came stay where they were held: at
  // the end of the last container.
  if (!lists.empty())
    for (auto &entry : held)
      lists.back().insert(lists.back().end(), entry.second.begin(), entry.second.end());
  for (size_t i = 0; i < containers.size(); ++i) {
    // Treats the container's head pointer as the first link, so an empty list needs no special
    // case and ends up null.
    DebugNameItem **link = reinterpret_cast<DebugNameItem **>(&containers[i]->first);
    for (DebugNameItem *item : lists[i]) {
      *link = item;
      link = &item->next;
    }
    *link = nullptr;
  }
}

// ---- blocks ----

long open_bb3(const DebugBlock *b) {
  long start = loc_block_begin(sink(), 3);
  void *ctx = window_context();
  i3e_write_name(b->name ? b->name : "", ctx);
  const DebugOperand *o = b->operands;
  // The first operand is written as 0 when it has no expression, the second only when it is there,
  // and the rest follow as assignments to the same index. Without operands the block has just its
  // name.
  if (o) {
    uint32_t n = new_n_index();
    write_nn(n, "");
    write_at_head('N', n, 0);
    i3e_write_number(64, ctx);
    if (o->expression)
      i3e_write_expr(o->expression, ctx);
    else
      i3e_write_number(0, ctx);
    if (o->next && o->next->expression) i3e_write_expr(o->next->expression, ctx);
    for (const DebugOperand *rest = o->next ? o->next->next : nullptr; rest; rest = rest->next)
      write_as('N', n, rest->expression);
  }
  return start;
}

// convert_type passes over types already written, so a list that repeats earlier types adds
// nothing for them.
void write_types_block(const DebugBlock *b, const std::vector<const TypeRecord *> &list) {
  long start = loc_block_begin(sink(), 1);
  i3e_write_name(b->name ? b->name : "", window_context());
  convert_types(list);
  end_block(start);
}

void write_function(DebugBlock *f);

void write_function(DebugBlock *f) {
  void *ctx = window_context();
  // Global functions open a block of kind 4, others one of kind 6.
  long start = loc_block_begin(sink(), has_mode(f, DB_GLOB) ? 4 : 6);
  i3e_write_name(f->name ? f->name : "", ctx);
  std::vector<DebugOperand *> entries;
  for (DebugOperand *o = f->operands; o; o = o->next) entries.push_back(o);
  // The last operand is the end address; it is held back because it belongs behind the BE record.
  const EXPR_N *end_address = entries.empty() ? nullptr : entries.back()->expression;
  size_t last = entries.empty() ? 0 : entries.size() - 1;
  int position = 0;
  for (size_t i = 0; i < last; ++i) {
    const EXPR_N *e = entries[i]->expression;
    // Counts logical operands and can fall behind i, since a run of type references counts as one.
    // For a, b, T300, T512, c, d, end, position 3 writes 512, c is position 4 and d position 5.
    ++position;
    if (position == 1) continue;
    if (position == 2) {
      e ? (void)i3e_write_expr(e, ctx) : (void)i3e_write_number(0, ctx);
    } else if (position == 3) {
      // The type: a type reference's index as a number.
      if (!is_type_reference(e) && i + 1 < last && is_type_reference(entries[i + 1]->expression))
        e = entries[++i]->expression;
      // A fresh index that the procedure types recorded after the reference
      // is this function's own.
      while (is_type_reference(e) && i + 1 < last && is_type_reference(entries[i + 1]->expression))
        e = entries[++i]->expression;
      if (is_type_reference(e)) {
        // Written as a bare number, without the T that write expressions would put with it.
        i3e_write_number32(e->var.index, ctx);
      } else {
        e ? (void)i3e_write_expr(e, ctx) : (void)i3e_write_number(0, ctx);
      }
    } else if (position == 4) {
      e ? (void)i3e_write_expr(e, ctx) : (void)i3e_write_number(0, ctx);
    } else if (position == 5) {
      continue;
    } else if (f->name) {
      // Operands from the sixth on become attributes of the function's symbol, so they are written
      // only when the function has a name.
      MUFOM *symbol = i3e_name_lookup(f->name);
      if (!symbol) symbol = i3e_n_by_name(f->name, nullptr);
      int letter = letter_of(symbol);
      write_nn(symbol->index, symbol->name);
      write_at_head(letter, symbol->index, symbol->type);
      for (int n : {62, 71, 1}) i3e_write_number(n, ctx);
      write_as(letter, symbol->index, e);
    }
  }
  // Nested functions and variables are written inside this block in tree order; children of other
  // kinds are left out.
  for (auto *c = static_cast<DebugBlock *>(f->first); c; c = c->next) {
    if (kind_of(c) == DB_BLOCK && is_function_scope(c))
      write_function(c);
    else if (kind_of(c) == DB_NAMES)
      write_variables(c, false);
  }
  i3e_write_record(I3E_REC_BE, ctx);
  if (end_address)
    i3e_write_expr(end_address, ctx);
  else
    i3e_write_number(0, ctx);
  loc_block_size(sink(), start);
}

// Writes a source file with its line numbers; nested source files become nested blocks.
void write_source_file(DebugBlock *b) {
  void *ctx = window_context();
  long start = loc_block_begin(sink(), 5);
  i3e_write_name(b->name ? b->name : "", ctx);
  uint32_t lines = 0;
  for (auto *c = static_cast<DebugBlock *>(b->first); c; c = c->next) {
    switch (kind_of(c)) {
      case DB_BLOCK:
        if (has_mode(c, DB_LINS)) write_source_file(c);
        break;
      case DB_LINES:
        // Each lines container gets an index of its own, which the values containers behind it
        // also use. A values container therefore has to follow its lines.
        lines = new_n_index();
        write_nn(lines, "");
        for (auto *item = static_cast<DebugLineItem *>(c->first); item; item = item->next) {
          write_at_head('N', lines, 0);
          i3e_write_number(7, ctx);
          i3e_write_number32(item->index, ctx);
          i3e_write_number(1, ctx);
          write_as('N', lines, item->value);
        }
        break;
      case DB_VALUES:
        for (auto *item = static_cast<DebugValueItem *>(c->first); item; item = item->next) {
          write_at_head('N', lines, 0);
          for (int n : {64, 51, 3}) i3e_write_number(n, ctx);
          write_as('N', lines, item->value);
          write_as_number('N', lines, item->index);
          write_as_number('N', lines, item->link);
        }
        break;
      default:
        break;
    }
  }
  end_block(start);
}

void write_assembler_module(DebugBlock *b) {
  void *ctx = window_context();
  long start = loc_block_begin(sink(), 10);
  i3e_write_name(b->name ? b->name : "", ctx);
  // Each operand keeps its place, with 0 for a missing expression.
  for (const DebugOperand *o = b->operands; o; o = o->next)
    o->expression ? (void)i3e_write_expr(o->expression, ctx) : (void)i3e_write_number(0, ctx);
  for (auto *c = static_cast<DebugBlock *>(b->first); c; c = c->next) {
    if (kind_of(c) == DB_NAMES) {
      write_variables(c, false);
    } else if (kind_of(c) == DB_SECTIONS) {
      for (auto *item = static_cast<DebugSectionItem *>(c->first); item; item = item->next) {
        // Each section gets a block of its own inside the module's block. Its BE record is
        // followed by an operand, so end_block cannot be used.
        long s = loc_block_begin(sink(), 11);
        i3e_write_name(item->name ? item->name : "", ctx);
        i3e_write_number(item->number, ctx);
        i3e_write_number(item->section, ctx);
        item->first ? (void)i3e_write_expr(item->first, ctx) : (void)i3e_write_number(0, ctx);
        i3e_write_record(I3E_REC_BE, ctx);
        item->second ? (void)i3e_write_expr(item->second, ctx) : (void)i3e_write_number(0, ctx);
        loc_block_size(sink(), s);
      }
    }
  }
  end_block(start);
}

// The module scope; true when it wrote a BB3 block.
bool write_module_scope(DebugBlock *b) {
  IeeeState &st = ieee();
  bool layout = loc_format_settings().ieee_layout;
  long scope_start = -1;
  bool set_types = false;
  // Makes sure a types block, even an empty one, stands before the scope block, and opens the
  // scope only once. Functions and names call it before they write.
  auto preamble = [&]() {
    if (st.scope_open) return;
    if (!st.types_written) {
      write_types_block(b, layout ? st.global_types : std::vector<const TypeRecord *>{});
      st.types_written = true;
      set_types = true;
    }
    scope_start = open_bb3(b);
    st.scope_open = true;
  };
  for (auto *c = static_cast<DebugBlock *>(b->first); c; c = c->next) {
    switch (kind_of(c)) {
      case DB_TYPES: {
        // A types container with nothing behind it in the scope is not written.
        if (!c->next) break;
        std::vector<const TypeRecord *> list =
            layout ? st.global_types : std::vector<const TypeRecord *>{};
        std::vector<const TypeRecord *> own = types_of(c);
        list.insert(list.end(), own.begin(), own.end());
        write_types_block(b, list);
        st.types_written = true;
        set_types = true;
        // Types that turn up after the scope was opened are written inside it, without opening
        // another.
        if (!st.scope_open) {
          scope_start = open_bb3(b);
          st.scope_open = true;
        }
        break;
      }
      case DB_BLOCK:
        preamble();
        if (is_function_scope(c)) write_function(c);
        break;
      case DB_NAMES:
        preamble();
        write_variables(c, false);
        break;
      default:
        break;
    }
  }
  // False when no child made it necessary to open the scope; the caller then leaves out the source
  // file that follows.
  bool wrote = scope_start >= 0;
  if (wrote) {
    end_block(scope_start);
    st.scope_open = false;
  }
  if (set_types) st.types_written = false;
  return wrote;
}

// Walks the children of the module and takes a scope, its source file and its assembler module
// together when they follow one another as siblings.
void write_debug_tree(DebugBlock *module) {
  IeeeState &st = ieee();
  bool layout = loc_format_settings().ieee_layout;
  void *ctx = window_context();
  for (auto *k = static_cast<DebugBlock *>(module->first); k;) {
    switch (kind_of(k)) {
      case DB_TYPES: {
        // With the layout switch on the types wait for a scope; otherwise they go out at once in a
        // block of their own, and the search for functions starts no earlier than the first such
        // container.
        if (layout) {
          std::vector<const TypeRecord *> own = types_of(k);
          st.global_types.insert(st.global_types.end(), own.begin(), own.end());
        } else {
          long start = loc_block_begin(sink(), 2);
          i3e_write_name(k->name ? k->name : "", ctx);
          convert_types(types_of(k));
          end_block(start);
          if (!st.search_start) st.search_start = k;
        }
        k = k->next;
        break;
      }
      case DB_BLOCK: {
        DebugBlock *scope = nullptr, *source = nullptr, *assembler = nullptr, *last = k;
        if (!has_mode(k, DB_LINS) && !has_mode(k, DB_ASMD)) scope = k;
        DebugBlock *next = scope ? k->next : k;
        if (next && kind_of(next) == DB_BLOCK && has_mode(next, DB_LINS)) {
          source = next;
          last = next;
        }
        // Without a scope or a source file, the block at hand is itself the candidate for the
        // assembler module.
        DebugBlock *after = (scope || source) ? last->next : k;
        if (after && kind_of(after) == DB_BLOCK && has_mode(after, DB_ASMD)) {
          assembler = after;
          last = after;
        }
        bool wrote = false;
        if (scope) {
          if (!st.search_start) st.search_start = scope;
          wrote = write_module_scope(scope);
        }
        // A source-file block that follows no module scope is written on its
        // own, so that no source file's lines are lost.
        if ((wrote || !scope) && source) write_source_file(source);
        if (assembler) write_assembler_module(assembler);
        // Continues behind the last block taken, so no sibling of the group is written twice.
        k = last->next;
        break;
      }
      case DB_NAMES: {
        // Names directly under the module belong to no scope and get a module block of their own.
        long start = loc_block_begin(sink(), 10);
        i3e_write_name("__lc_", ctx);
        i3e_write_name("", ctx);
        i3e_write_number(0, ctx);
        write_variables(k, layout);
        end_block(start);
        k = k->next;
        break;
      }
      default:
        k = k->next;
        break;
    }
  }
}

}  // namespace

// ---- the buffered byte writer ----

void loc_window_begin(DebugWindow &window, FILE *file) {
  window.file = file;
  long position = std::ftell(file);
  window.file_position = position < 0 ? 0 : position;
  window.cursor = window.high = 0;
  // The flag stays set once an error occurs, and loc_window_put then returns -1.
  window.failed = position < 0;
}

int loc_window_put(int byte, void *context) {
  auto *w = static_cast<DebugWindow *>(context);
  if (w->cursor >= kDebugWindow) {
    // The first half goes to the file and the rest moves to the front.
    constexpr size_t half = kDebugWindow / 2;
    // Only half is written out, so recently written bytes stay in memory and can be patched
    // without touching the file.
    if (std::fwrite(w->bytes, 1, half, w->file) != half) w->failed = true;
    std::memmove(w->bytes, w->bytes + half, w->high - half);
    w->file_position += static_cast<long>(half);
    w->cursor -= half;
    w->high -= half;
  }
  w->bytes[w->cursor++] = static_cast<uint8_t>(byte);
  // The high mark grows only when writing passes it; a patch in the middle leaves the bytes behind
  // it valid.
  if (w->cursor > w->high) w->high = w->cursor;
  return w->failed ? -1 : byte & 0xFF;
}

// The position in the finished file, counting bytes still held in the window.
long loc_window_position(void *context) {
  auto *w = static_cast<DebugWindow *>(context);
  return w->file_position + static_cast<long>(w->cursor);
}

void loc_window_seek(DebugWindow &window, long target) {
  // A target inside the window, its end included, just moves the cursor. Any other target writes
  // the window out and starts an empty one there, so a far patch and the way back each cost a file
  // seek.
  if (target >= window.file_position &&
      target <= window.file_position + static_cast<long>(window.high)) {
    window.cursor = static_cast<size_t>(target - window.file_position);
    return;
  }
  loc_window_end(window);
  if (std::fseek(window.file, target, SEEK_SET) != 0) window.failed = true;
  window.file_position = target;
}

void loc_window_end(DebugWindow &window) {
  // Writes up to the high mark and not just to the cursor, so a cursor left in the middle loses
  // nothing. The file must stand at file_position when this runs.
  if (window.high && std::fwrite(window.bytes, 1, window.high, window.file) != window.high)
    window.failed = true;
  window.file_position += static_cast<long>(window.high);
  window.cursor = window.high = 0;
}

// ---- format 1 ----

void loc_ieee_begin() {
  LocSettings &s = settings();
  FILE *out = s.output;
  loc_write_module_begin(out, 1);
  // Part 3 carries numbers wherever the values can be computed.
  if (MUFOM_STORE *store = i3e_store())
    for (auto *page : store->page['I' & 31]) {
      // Pages of the store that were not allocated have no records to evaluate.
      if (!page) continue;
      for (uint32_t i = 0; i < I3E_STORE_SLOTS; ++i)
        if (MUFOM *record = page[i])
          if (EXPR_N *value = loc_value_of(record)) i3e_evaluate(value, loc_value_of, nullptr);
    }
  i3e_write_externals(loc_value_of, out);
  i3e_begin_debug_part(out);
  // Section data may arrive before the debug part is written, but has to stand behind it, so it
  // waits in a file of its own.
  s.temp_data = loc_temp_file("CD", &s.temp_data_name);
  record_buffer();
}

void loc_ieee_data(uint16_t length, const uint8_t *data, uint16_t section, int raw) {
  loc_ieee_data_at(loc_output_address(), length, data, section, raw);
}

void loc_ieee_data_at(const EXPR_N *address, uint16_t length, const uint8_t *data, uint16_t section,
                      int) {
  IeeeState &st = ieee();
  FILE *t = settings().temp_data;
  // Without a temporary file the data is dropped and the buffer stays empty.
  if (!t) return;
  if (!st.have_section || section != st.last_section) {
    // The buffered bytes must go out before the section record, or they would be loaded into the
    // new section.
    flush_record();
    i3e_write_record(I3E_REC_SB, t);
    i3e_write_number32(section, t);
    set_address(section, address);
    st.last_section = section;
    // The same section with a gap or a jump backwards needs only a new address.
    st.have_section = true;
  } else if (!i3e_num_eq(nullptr, address, &st.expected)) {
    flush_record();
    set_address(section, address);
  }
  uint64_t w = static_cast<uint64_t>(section_mau(section));
  EXPR_N step{};
  // Rounded up to whole MAUs, as in the image: 3 bytes with 16-bit MAUs advance the address by 2.
  i3e_num_set(&step, (static_cast<uint64_t>(length) * 8 + w - 1) / w);
  i3e_num_add(&st.expected, &st.expected, &step);
  std::vector<uint8_t> &buffer = record_buffer();
  size_t size = buffer.size();
  // A piece that does not fit behind the buffered bytes starts a new record. With a size of 124
  // and 100 bytes buffered, 40 more first flush the 100.
  if (st.buffered + length > size) flush_record();
  for (size_t done = 0; done < length;) {
    size_t take = std::min<size_t>(length - done, size - st.buffered);
    std::memcpy(buffer.data() + st.buffered, data + done, take);
    st.buffered += take;
    done += take;
    // A full buffer is flushed only when bytes remain, so 300 bytes make two records of 124 and
    // leave 52 buffered for the next piece or the final flush.
    if (st.buffered == size && done < length) flush_record();
  }
}

void loc_ieee_module_end() {
  IeeeState &st = ieee();
  // Written at most once, for the one input whose debug information goes out.
  if (st.module_end_done) return;
  // Set before the checks below, so a call that finds no module uses up the one chance too.
  st.module_end_done = true;
  FILE *out = settings().output;
  DebugBlock *module = loc_debug_module_block();
  if (!module || !out) return;
  std::unique_ptr<DebugWindow> window(new DebugWindow);
  loc_window_begin(*window, out);
  st.window = window.get();
  // From here the i3e writers pass their context to the window, so everything written must be
  // given the window and not a FILE. The previous writer has to be back before the data part is
  // written.
  I3E_PUTBYTE previous = i3e_set_writer(loc_window_put);
  // Relinks the name lists in the tree and so must come before the tree is written.
  group_definitions();
  loc_debug_reorder(module);
  write_debug_tree(module);
  i3e_set_writer(previous);
  loc_window_end(*window);
  st.window = nullptr;
  // Puts the file at its end, so that the data part is appended there.
  std::fseek(out, 0, SEEK_END);
}

void loc_ieee_finish() {
  LocSettings &s = settings();
  FILE *out = s.output;
  // The last bytes are still in the buffer and must reach the temporary file before it is copied.
  flush_record();
  i3e_begin_data_part(out);
  if (FILE *t = s.temp_data) {
    std::fflush(t);
    // The file was open for writing so far; flushing and rewinding allow it to be read from the
    // start.
    std::rewind(t);
    for (int c; (c = std::getc(t)) != EOF;) std::putc(c, out);
  }
  loc_write_module_end(out);
}

void loc_ieee_reset() {
  IeeeState &st = ieee();
  st = IeeeState{};
  // Frees operands that may still be linked into the debug tree, so the tree must not be walked
  // after this.
  made_operands().clear();
}
