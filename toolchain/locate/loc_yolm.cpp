// The YOLM 695 writer and what the absolute IEEE 695 writer shares with it.
#include "loc_yolm.h"

#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_emlw.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_low.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "ld_names.h"
#include "ld_type.h"
#include "loc_actions.h"
#include "loc_debug.h"
#include "loc_format.h"
#include "loc_ieee.h"
#include "loc_image.h"
#include "loc_msg.h"
#include "loc_state.h"
#include "loc_var.h"

namespace {

constexpr uint16_t kTopBits = 0xC000;  // attribute bits that keep a symbol's type and value out

// What the writer must remember between its callbacks: where the data stream stands, and which
// debug blocks are open. loc_yolm_reset puts every field back to its starting value.
struct YolmState {
  uint32_t last_section = 0;
  // Address just past the last data written; data that continues there needs no new position
  // record.
  EXPR_N expected{};
  bool data_begun = false;
  // Module end.
  bool scope_open = false;
  // Set while the type block of the module now being written is already out, so that the preamble
  // in write_scope does not add an empty one.
  bool types_written = false;
  // Set once a module scope has been opened; from then on begin_type_block puts an empty BB0 block
  // before each type block.
  bool opened_before = false;
  // Names found directly under the module block, held back until a scope is there to take them.
  std::deque<DebugNameItem *> pending;
  std::unordered_set<uint32_t> names_written;
  bool module_end_done = false;
};

// Allocated on first use and never deleted, so no destructor runs at program exit.
YolmState &yolm() {
  static auto *s = new YolmState;
  return *s;
}

FILE *output() { return loc_settings().output; }

// ---- block records in the output stream ----

long file_position(void *context) { return std::ftell(static_cast<FILE *>(context)); }

// Overwrites the five bytes left by loc_write_size_placeholder with 0x84 and the value, high byte
// first: 0x1234 becomes 84 00 00 12 34. The width must match the placeholder, or the bytes after
// it would be damaged. The stream then returns to where it stood, so writing goes on at the end.
void file_patch(void *context, long at, uint32_t value) {
  FILE *f = static_cast<FILE *>(context);
  long end = std::ftell(f);
  if (end < 0 || std::fseek(f, at, SEEK_SET) != 0) return;
  i3e_write_byte(0x84, f);
  for (int k = 3; k >= 0; --k) i3e_write_byte(static_cast<int>((value >> (8 * k)) & 0xFF), f);
  std::fseek(f, end, SEEK_SET);
}

// The sink's context is the output FILE itself, so the same pointer serves the i3e_write functions
// and the two callbacks.
DebugSink file_sink() { return DebugSink{output(), file_position, file_patch}; }

int block_kind_record(int kind) {
  switch (kind) {
    case 0:
      return I3E_REC_BB0;
    case 1:
      return I3E_REC_BB1;
    case 2:
      return I3E_REC_BB2;
    case 3:
      return I3E_REC_BB3;
    case 4:
      return I3E_REC_BB4;
    case 5:
      return I3E_REC_BB5;
    case 6:
      return I3E_REC_BB6;
    case 10:
      return I3E_REC_BB10;
    default:
      return I3E_REC_BB11;
  }
}

// Removes the mode bits (DB_LINS, DB_ASMD, DB_GLOB and the like) that share the field with the
// kind; has_mode tests those.
uint16_t kind_of(const DebugBlock *b) {
  return static_cast<uint16_t>(b->kind & kDebugKindMask & 0xFF);
}
bool has_mode(const DebugBlock *b, uint16_t mode) { return (b->kind & mode) != 0; }

// ---- type records and variables of the own dialect ----

// Names of the N variables a type body refers to, each written once.
void write_type_names(const TypeRecord *r, void *ctx) {
  const uint8_t *p = r->body.data(), *end = p + r->body.size();
  while (p < end) {
    uint8_t x = *p++;
    // 0x81 to 0x88 announce a number of 1 to 8 bytes. These are skipped whole, so that a 0xCE
    // inside a number is not taken for a name reference.
    if (x >= 0x81 && x <= 0x88) {
      p += x - 0x80;
    } else if (x == 0xCE && p < end) {
      // The index after 0xCE is either one byte below 0x80 or a count byte and that many bytes,
      // high byte first: CE 82 01 05 refers to N variable 0x105.
      uint32_t index = 0;
      uint8_t b = *p++;
      if (b < 0x80) {
        index = b;
      } else {
        for (int k = 0; k < b - 0x80 && p < end; ++k) index = (index << 8) | *p++;
      }
      MUFOM *name = i3e_var_find('N', index);
      // The index is marked as written only when the variable exists, and the set lasts across all
      // type lists until the reset, so a name shared by several types goes out once.
      if (!name || !yolm().names_written.insert(index).second) continue;
      i3e_write_record(I3E_REC_NN, ctx);
      i3e_write_number32(index, ctx);
      i3e_write_name(name->name, ctx);
    }
  }
}

void write_type_list(const DebugBlock *container, void *ctx) {
  for (auto *item = static_cast<DebugTypeItem *>(container->first); item; item = item->next) {
    auto *r = static_cast<const TypeRecord *>(item->type);
    // Indexes below 256 get no TY record, nor do items without a record.
    if (!r || r->index < 256) continue;
    write_type_names(r, ctx);
    i3e_write_record(I3E_REC_TY, ctx);
    i3e_write_number32(r->index, ctx);
    const uint8_t *p = r->body.data(), *end = p + r->body.size();
    if (p < end && *p == 0xCE) {
      // The leading name reference, as the letter N and its index.
      const uint8_t *q = p + 1;
      uint32_t index = 0;
      if (q < end && *q < 0x80) {
        index = *q++;
      } else if (q < end) {
        int n = *q++ - 0x80;
        for (int k = 0; k < n && q < end; ++k) index = (index << 8) | *q++;
      }
      i3e_write_letter('N', ctx);
      i3e_write_number32(index, ctx);
      p = q;
    }
    if (p < end) i3e_write_bytes(p, static_cast<uint32_t>(end - p), ctx);
  }
}

int letter_of(const MUFOM *record) {
  // Kinds 0xC1 to 0xDA stand for the letters A to Z, so 0xC9 gives I; a record of another kind is
  // written as an N variable.
  return record->kind >= 0xC1 && record->kind <= 0xDA ? 'A' + (record->kind - 0xC1) : 'N';
}

void write_variables(const std::vector<DebugNameItem *> &items, void *ctx) {
  for (DebugNameItem *item : items) {
    MUFOM *record = item->record;
    if (!record) continue;
    NameAttributes a = loc_name_attributes(item);
    // Attributes given on the item replace the record's type, flags and number together, even
    // where they are 0. The value alone falls back to the record's own when the item brings none.
    uint16_t type = a.given ? a.type : static_cast<uint16_t>(record->type);
    uint16_t flags = a.given ? a.flags : record->flags;
    uint32_t number = a.given ? a.value_number : record->attr_value;
    const EXPR_N *value = a.value ? a.value : loc_value_of(record);
    int letter = letter_of(record);
    // An N variable is introduced by its name record before the attribute and value records that
    // refer to its index.
    if (letter == 'N') {
      i3e_write_record(I3E_REC_NN, ctx);
      i3e_write_number32(record->index, ctx);
      i3e_write_name(record->name, ctx);
    }
    // The top bits steer this function and are masked out of the output. With flags 0xC008 the AT
    // record carries 8 and the AS record below is left out; with flags 0xC000 and type 0 neither
    // is written.
    if (type != 0 || (flags & ~kTopBits) != 0) {
      i3e_write_record(I3E_REC_AT, ctx);
      i3e_write_letter(letter, ctx);
      i3e_write_number32(record->index, ctx);
      i3e_write_number(type, ctx);
      i3e_write_number32(number, ctx);
      i3e_write_number(flags & ~kTopBits, ctx);
    }
    if (value && !(flags & kTopBits)) {
      i3e_write_record(I3E_REC_AS, ctx);
      i3e_write_letter(letter, ctx);
      i3e_write_number32(record->index, ctx);
      i3e_write_expr(value, ctx);
    }
  }
}

std::vector<DebugNameItem *> items_of(const DebugBlock *container) {
  std::vector<DebugNameItem *> items;
  for (auto *item = static_cast<DebugNameItem *>(container->first); item; item = item->next)
    items.push_back(item);
  return items;
}

void write_pending(void *ctx) {
  YolmState &st = yolm();
  // The items are taken out before writing, so each pending name lands in one scope only and a
  // second call finds nothing to write.
  std::vector<DebugNameItem *> items(st.pending.begin(), st.pending.end());
  st.pending.clear();
  write_variables(items, ctx);
}

// Writes the operands up to but not including stop, or the whole list when stop is null. A missing
// expression is written as 0 to keep the following operands in their places.
void write_operands(const DebugOperand *o, const DebugOperand *stop, void *ctx) {
  for (; o && o != stop; o = o->next) {
    if (o->expression)
      i3e_write_expr(o->expression, ctx);
    else
      i3e_write_number(0, ctx);
  }
}

const DebugOperand *last_operand(const DebugOperand *o) {
  while (o && o->next) o = o->next;
  return o;
}

// The module scope's BB3 block with the pending variables.
long open_module_scope(const DebugSink &sink, const DebugBlock *b) {
  // The returned start belongs to the caller, who must write the BE record and hand the start to
  // loc_block_size.
  long start = loc_block_begin(sink, 3);
  i3e_write_name(b->name, sink.context);
  write_operands(b->operands, nullptr, sink.context);
  write_pending(sink.context);
  YolmState &st = yolm();
  st.scope_open = true;
  st.opened_before = true;
  return start;
}

// Begins the module's BB1 type block with its name (after an empty BB0 block
// when a module was opened before); its start, for the size.
long begin_type_block(const DebugSink &sink, const DebugBlock *b) {
  if (yolm().opened_before) {
    long empty = loc_block_begin(sink, 0);
    i3e_write_record(I3E_REC_BE, sink.context);
    loc_block_size(sink, empty);
  }
  long types = loc_block_begin(sink, 1);
  i3e_write_name(b->name, sink.context);
  return types;
}

// Writes one block and, by recursion, the blocks inside it. A block with DB_LINS or DB_ASMD gets a
// block of its own, one at level 3 or deeper without DB_LINS a function block, and the module
// scope is opened only when some content needs it. Each call closes just the blocks it opened
// itself.
void write_scope(const DebugSink &sink, DebugBlock *b) {
  YolmState &st = yolm();
  void *ctx = sink.context;
  // -1 means that this call has not opened the block; the closing code at the end tests for it.
  long own_start = -1, scope_start = -1;
  bool opened_scope = false, set_types = false;
  if (has_mode(b, DB_LINS) || has_mode(b, DB_ASMD)) {
    if (has_mode(b, DB_LINS)) {
      own_start = loc_block_begin(sink, 5);
      i3e_write_name(b->name, ctx);
    } else {
      own_start = loc_block_begin(sink, 10);
      i3e_write_name(b->name, ctx);
      write_operands(b->operands, nullptr, ctx);
    }
    // A BB5 or BB10 block counts as the open scope, which stops the preamble of nested content
    // from opening a BB3 inside it.
    if (!st.scope_open) {
      st.scope_open = true;
      st.opened_before = true;
      opened_scope = true;
    }
  }
  long function_start = -1;
  const DebugOperand *end_expression = nullptr;
  if (b->db_levl >= 3 && !has_mode(b, DB_LINS)) {
    function_start = loc_block_begin(sink, has_mode(b, DB_GLOB) ? 4 : 6);
    i3e_write_name(b->name, ctx);
    // The last operand is held back: it is the expression that follows the BE record of the
    // function block. With a single operand nothing is written here.
    end_expression = last_operand(b->operands);
    write_operands(b->operands, end_expression, ctx);
  }
  // Makes sure a scope is open before names or nested blocks are written. The type block has to
  // precede the BB3 block, so an empty one is written when the module has had none.
  auto preamble = [&]() {
    if (st.scope_open) return;
    if (!st.types_written) {
      long types = begin_type_block(sink, b);
      i3e_write_record(I3E_REC_BE, ctx);
      loc_block_size(sink, types);
    }
    scope_start = open_module_scope(sink, b);
  };
  for (auto *c = static_cast<DebugBlock *>(b->first); c; c = c->next) {
    switch (kind_of(c)) {
      case DB_TYPES: {
        long types = begin_type_block(sink, b);
        write_type_list(c, ctx);
        st.types_written = true;
        set_types = true;
        i3e_write_record(I3E_REC_BE, ctx);
        loc_block_size(sink, types);
        // The scope follows its types at once, even if no name or block comes after them.
        if (!st.scope_open) scope_start = open_module_scope(sink, b);
        break;
      }
      case DB_BLOCK:
        preamble();
        write_scope(sink, c);
        break;
      case DB_NAMES:
        preamble();
        // Needed when the open scope is a BB5 or BB10 block, which did not write the pending names
        // on opening. After a fresh BB3 the list is already empty.
        write_pending(ctx);
        write_variables(items_of(c), ctx);
        break;
      case DB_LINES:
        for (auto *item = static_cast<DebugLineItem *>(c->first); item; item = item->next) {
          // Each line item becomes an assignment to the H variable of its index.
          i3e_write_record(I3E_REC_AS, ctx);
          i3e_write_letter('H', ctx);
          i3e_write_number32(item->index, ctx);
          i3e_write_expr(item->value, ctx);
        }
        break;
      case DB_SECTIONS:
        for (auto *item = static_cast<DebugSectionItem *>(c->first); item; item = item->next) {
          long start = loc_block_begin(sink, 11);
          i3e_write_name(item->name, ctx);
          i3e_write_number(item->number, ctx);
          i3e_write_number(item->section, ctx);
          i3e_write_expr(item->first, ctx);
          i3e_write_record(I3E_REC_BE, ctx);
          // The second expression comes after the BE record but still counts in the block's size.
          i3e_write_expr(item->second, ctx);
          loc_block_size(sink, start);
        }
        break;
      default:
        break;
    }
  }
  if (own_start >= 0) {
    i3e_write_record(I3E_REC_BE, ctx);
    loc_block_size(sink, own_start);
    if (opened_scope) {
      st.scope_open = false;
      st.opened_before = true;
    }
  }
  if (scope_start >= 0) {
    // Clearing scope_open makes the next block of the module open a BB3 of its own.
    i3e_write_record(I3E_REC_BE, ctx);
    loc_block_size(sink, scope_start);
    st.scope_open = false;
    st.opened_before = true;
  }
  // Only the call that wrote the types clears the mark, so nested calls still see it.
  if (set_types) st.types_written = false;
  if (function_start >= 0) {
    i3e_write_record(I3E_REC_BE, ctx);
    if (end_expression && end_expression->expression)
      i3e_write_expr(end_expression->expression, ctx);
    else
      i3e_write_number(0, ctx);
    loc_block_size(sink, function_start);
  }
}

}  // namespace

// ---- shared parts ----

const EXPR_N *loc_output_address() {
  // Stands in while the image has no address node. It is shared by all callers and must not be
  // freed or changed.
  static EXPR_N zero = [] {
    EXPR_N n{};
    i3e_num_set(&n, 0);
    return n;
  }();
  EXPR_N *node = loc_image_address_node();
  return node ? node : &zero;
}

void loc_output_module_info() {
  LocSettings &s = loc_settings();
  ReaderState &r = loc_reader_state();
  const char *name = s.output_name ? s.output_name : s.default_output;
  i3e_set_tool("E0R88 locator", "1.0");
  i3e_module_info("E0R88", ld_basename(name), r.bits_per_mau, r.maus_per_address,
                  r.byte_order ? r.byte_order : 'M', nullptr);
}

// Takes the start variable that was set, else the start label of the start input, else that of the
// last input in the list. The result is an evaluated copy that the caller frees, or nullptr when
// there is no value.
EXPR_N *loc_output_start_expression() {
  LocSettings &s = loc_settings();
  MUFOM *start = s.start_variable;
  if (!start) {
    LocInput *input = s.start_input;
    if (!input)
      for (input = s.inputs; input && input->next; input = input->next) {
      }
    start = input ? input->start_label : nullptr;
  }
  EXPR_N *value = start ? loc_value_of(start) : nullptr;
  if (!value) return nullptr;
  EXPR_N *copy = i3e_expr_copy(value);
  // Evaluating the copy leaves the variable's own value expression as it was.
  i3e_evaluate(copy, loc_value_of, nullptr);
  return copy;
}

void loc_write_size_placeholder(void *context) {
  i3e_write_byte(0x84, context);
  for (int k = 0; k < 4; ++k) i3e_write_byte(0, context);
}

long loc_block_begin(const DebugSink &sink, int kind) {
  long start = sink.position(sink.context);
  i3e_write_record(block_kind_record(kind), sink.context);
  loc_write_size_placeholder(sink.context);
  return start;
}

void loc_block_size(const DebugSink &sink, long start) {
  long end = sink.position(sink.context);
  if (start < 0 || end < start) return;
  // The size field lies behind the two bytes of the block record. The size runs from the first
  // byte of that record to the present position: a block from 100 to 160 gets 60, written at 102.
  sink.patch(sink.context, start + 2, static_cast<uint32_t>(end - start));
}

DebugBlock *loc_debug_module_block() {
  LocSettings &s = loc_settings();
  const char *debug_name = nullptr;
  // The loop runs to the end, so with several flagged inputs the last one counts.
  for (LocInput *input = s.inputs; input; input = input->next)
    if (input->flags & LOC_INPUT_DEBUG) debug_name = input->name;
  if (!debug_name) return nullptr;
  for (auto *b = static_cast<DebugBlock *>(i3e_dbg_root()->first); b; b = b->next)
    if (kind_of(b) == DB_BLOCK && b->first && b->name && std::strcmp(b->name, debug_name) == 0)
      return b;
  return nullptr;
}

// Lifts the DB_LINS and DB_ASMD blocks out of each ordinary child and makes them its next
// siblings, DB_LINS first. A child holding x, A1, L1, y, L2 keeps x, y and is followed by L1, L2,
// A1. write_scope then meets them outside the child's own scope.
void loc_debug_reorder(DebugBlock *module) {
  if (!module) return;
  for (auto *child = static_cast<DebugBlock *>(module->first); child; child = child->next) {
    if (kind_of(child) != DB_BLOCK || has_mode(child, DB_LINS) || has_mode(child, DB_ASMD))
      continue;
    std::vector<DebugBlock *> lifted[2], kept;
    for (auto *g = static_cast<DebugBlock *>(child->first); g; g = g->next) {
      bool block = kind_of(g) == DB_BLOCK;
      if (block && has_mode(g, DB_LINS))
        lifted[0].push_back(g);
      else if (block && has_mode(g, DB_ASMD))
        lifted[1].push_back(g);
      else
        kept.push_back(g);
    }
    if (lifted[0].empty() && lifted[1].empty()) continue;
    DebugBlock **link = reinterpret_cast<DebugBlock **>(&child->first);
    for (DebugBlock *g : kept) {
      *link = g;
      link = &g->next;
    }
    *link = nullptr;
    DebugBlock *after = child->next, *tail = child;
    for (auto &group : lifted)
      for (DebugBlock *g : group) {
        // The block now hangs one step higher in the tree, and write_scope decides by this level
        // whether to write a function block.
        --g->db_levl;
        tail->next = g;
        tail = g;
      }
    tail->next = after;
    // Goes on after the lifted blocks.
    child = tail;
  }
}

NameAttributes loc_name_attributes(const DebugNameItem *item) {
  NameAttributes a;
  const DebugOperand *o = item ? item->attributes : nullptr;
  if (!o) return a;
  a.given = true;
  // An absent operand or one that is not a plain number counts as 0, so a short list is accepted:
  // operands 5 and 8 give type 5, flags 8, number 0 and no value.
  auto number = [](const DebugOperand *op) -> uint64_t {
    return op && op->expression && i3e_kind_is_value(op->expression->kind)
               ? i3e_num_get(op->expression)
               : 0;
  };
  a.type = static_cast<uint16_t>(number(o));
  o = o->next;
  a.flags = static_cast<uint16_t>(number(o));
  o = o ? o->next : nullptr;
  a.value_number = static_cast<uint32_t>(number(o));
  o = o ? o->next : nullptr;
  if (o) {
    a.value = o->expression;
    a.further = o->next;
  }
  return a;
}

// ---- format 0 ----

void loc_write_module_begin(FILE *out, int ieee_mode) {
  i3e_ieee_mode = ieee_mode;
  i3e_object_format = I3E_FORMAT_ABSOLUTE;
  loc_output_module_info();
  i3e_write_header(out);
  i3e_write_ad_extension(out);
  i3e_write_environment(out);
  i3e_write_sections(loc_value_of, out);
}

void loc_yolm_begin() {
  FILE *out = output();
  loc_write_module_begin(out, 0);
  i3e_write_externals(loc_value_of, out);
  i3e_begin_debug_part(out);
}

void loc_yolm_data(uint16_t length, const uint8_t *data, uint16_t section, int raw) {
  loc_yolm_data_at(loc_output_address(), length, data, section, raw);
}

void loc_yolm_data_at(const EXPR_N *address, uint16_t length, const uint8_t *data, uint16_t section,
                      int raw) {
  YolmState &st = yolm();
  FILE *out = output();
  // The data part is begun by the first data that arrives, not by loc_yolm_begin.
  if (!st.data_begun) {
    i3e_begin_data_part(out);
    st.data_begun = true;
  }
  bool move = false;
  if (section != st.last_section) {
    i3e_write_record(I3E_REC_SB, out);
    i3e_write_number32(section, out);
    st.last_section = section;
    move = true;
  } else {
    // Within a section a position is written only where the data does not continue: after 16 bytes
    // at 0x100 with 8-bit units, data at 0x110 follows on without one.
    move = !i3e_num_eq(nullptr, address, &st.expected);
  }
  if (move) {
    i3e_write_record(I3E_REC_AS, out);
    i3e_write_letter('P', out);
    i3e_write_number32(section, out);
    i3e_write_expr(address, out);
    // Copied by value, because it is advanced below and the caller's node must stay as it is.
    st.expected = *address;
  }
  i3e_write_record(raw ? I3E_REC_LD : I3E_REC_LR, out);
  i3e_write_number(length, out);
  if (length) i3e_write_bytes(data, length, out);
  int mau = loc_reader_state().bits_per_mau > 0 ? loc_reader_state().bits_per_mau : 8;
  EXPR_N step{};
  // Addresses count addressable units, not bytes: 6 bytes with 16-bit units advance by 3.
  i3e_num_set(&step, static_cast<uint64_t>(length) * 8 / static_cast<uint64_t>(mau));
  i3e_num_add(&st.expected, &st.expected, &step);
}

void loc_yolm_module_end() {
  YolmState &st = yolm();
  // Written at most once, for the one input whose debug information goes out.
  if (st.module_end_done) return;
  // Set before the lookup, so later calls return at once even when no module block was found.
  st.module_end_done = true;
  DebugBlock *module = loc_debug_module_block();
  if (!module) return;
  // Has to come before the walk, which then also visits the lifted blocks as children of the
  // module.
  loc_debug_reorder(module);
  DebugSink sink = file_sink();
  void *ctx = sink.context;
  for (auto *c = static_cast<DebugBlock *>(module->first); c; c = c->next) {
    switch (kind_of(c)) {
      case DB_TYPES: {
        // Types directly under the module go into a BB2 block, while those of an inner block go
        // into BB1 through write_scope.
        long start = loc_block_begin(sink, 2);
        i3e_write_name(c->name, ctx);
        write_type_list(c, ctx);
        i3e_write_record(I3E_REC_BE, ctx);
        loc_block_size(sink, start);
        break;
      }
      case DB_BLOCK:
        write_scope(sink, c);
        break;
      case DB_NAMES:
        // No scope is open at this level, so the names wait for the next one that write_scope
        // opens.
        for (DebugNameItem *item : items_of(c)) st.pending.push_back(item);
        break;
      default:
        break;
    }
  }
}

void loc_write_module_end(FILE *out) {
  EXPR_N *start = loc_output_start_expression();
  i3e_write_trailer(start, out);
  // The start expression is a copy made for this call; it may be null when the output has no start
  // address.
  if (start) i3e_expr_free(start);
  i3e_write_module_end(out);
  i3e_patch_parts(out);
}

void loc_yolm_finish() { loc_write_module_end(output()); }

void loc_yolm_reset() {
  YolmState &st = yolm();
  st = YolmState{};
}

void loc_writers_install() {
  // Registers the callbacks by output format number: 0 for the writer here, 1 for the absolute
  // IEEE 695 writer.
  loc_format_set_writer(0, loc_yolm_begin, loc_yolm_module_end, loc_yolm_data, loc_yolm_finish);
  loc_format_set_writer(1, loc_ieee_begin, loc_ieee_module_end, loc_ieee_data, loc_ieee_finish);
}
