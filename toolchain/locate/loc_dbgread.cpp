// The debug-part actions of the object reader.
#include "loc_dbgread.h"

#include <vector>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "ld_parse.h"
#include "loc_actions.h"
#include "loc_debug.h"
#include "loc_msg.h"
#include "loc_reader.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_type.h"
#include "loc_var.h"

namespace {

// The reader hands over one record at a time, so whatever must outlast a record is held here:
// where the current type block began, the open module block with its end operands, and symbols
// that arrive before their block exists.
struct DebugReadState {
  uint16_t block_first_type = 0;  // the next type index when the type block began
  bool module_open = false;       // a module block opened by BB1 or BB3 is open
  EXPR_N *module_end = nullptr;   // its saved end operands (the BB3 fields)
  std::vector<MUFOM *> symbols;   // module symbols waiting for the input's block
};

// Made on first use and never destroyed, so no destructor runs on it at exit; loc_dbgread_reset
// assigns a fresh value instead.
DebugReadState &state() {
  static auto *s = new DebugReadState;
  return *s;
}

int pass() { return loc_settings().pass; }

// The debug tree stores bare pointers to records, so a reference is counted for each one placed
// there.
void keep(MUFOM *record) { ++record->refs; }

void add_name(MUFOM *record) {
  keep(record);
  i3e_dbg_add_name(record);
}

void add_new_type(const TypeRecord *record) { i3e_dbg_add_type(const_cast<TypeRecord *>(record)); }

// Does nothing when no module block is open, so callers need not check. The saved operands pass to
// i3e_dbg_end, which takes their tree apart and keeps the leaves; with none saved it adds one
// empty operand.
void close_module_block() {
  DebugReadState &st = state();
  if (!st.module_open) return;
  st.module_open = false;
  EXPR_N *operands = st.module_end;
  st.module_end = nullptr;
  i3e_dbg_end(operands);
}

// The value of an expression, evaluated as far as it goes against the table.
EXPR_N *evaluated(EXPR_N *&value) {
  EXPR_N *taken = value;
  // Clearing the record's pointer makes the caller the owner, who must free the expression or pass
  // it on.
  value = nullptr;
  if (taken) i3e_evaluate(taken, loc_value_of, loc_var_table());
  return taken;
}

// The leaves of a chain of pair nodes, each evaluated as far as it goes
// (the fields of a block: start addresses and the like).
EXPR_N *evaluated_fields(EXPR_N *&fields) {
  EXPR_N *taken = fields;
  fields = nullptr;
  // For pair(a, pair(b, c)) this visits a, b and c; the last link may be a bare leaf. A first
  // member that is itself a pair is passed over unevaluated.
  for (EXPR_N *at = taken; at;) {
    bool pair = at->kind == EXPR_NOP;
    EXPR_N *leaf = pair ? at->op.first : at;
    if (leaf && leaf->kind != EXPR_NOP) i3e_evaluate(leaf, loc_value_of, loc_var_table());
    at = pair ? at->op.second : nullptr;
  }
  return taken;
}

void block_begin(ObjectRecord &r) {
  DebugReadState &st = state();
  bool debug = loc_debug_input();
  ReaderState &reader = loc_reader_state();
  switch (r.block_type) {
    case 1:
      reader.type_block = 1;
      // block_end walks the type table from this index, so only types added since then reach the
      // tree.
      st.block_first_type = loc_type_next_index();
      if (pass() != 2) return;
      // A module block still open from before is closed whatever the input, so that one module's
      // block does not nest inside another's.
      close_module_block();
      if (debug) {
        i3e_dbg_begin(r.has_name ? r.name.c_str() : nullptr, DB_GLOB, nullptr);
        st.module_open = true;
      }
      return;
    case 2:
      reader.type_block = 2;
      st.block_first_type = loc_type_next_index();
      return;
    case 3:
      if (pass() != 2 || !debug) return;
      // After a BB1 the block is already open and this record only supplies the end operands; its
      // name is used just when it opens the block itself.
      if (!st.module_open) {
        i3e_dbg_begin(r.has_name ? r.name.c_str() : nullptr, DB_GLOB, nullptr);
        st.module_open = true;
      }
      // A further BB3 in the same module replaces the end operands, so the earlier ones are
      // released first.
      if (st.module_end) i3e_expr_free(st.module_end);
      st.module_end = evaluated_fields(r.fields);
      return;
    case 4:
    case 6:
      if (pass() != 2 || !debug) return;
      i3e_dbg_begin(r.has_name ? r.name.c_str() : nullptr, r.block_type == 4 ? DB_GLOB : 0,
                    evaluated_fields(r.fields));
      return;
    case 5:
      if (pass() != 2 || !debug) return;
      i3e_dbg_begin(r.has_name ? r.name.c_str() : nullptr, DB_LINS, evaluated_fields(r.fields));
      return;
    case 10: {
      if (pass() != 2) return;
      // Entered before the block is opened and left only after it is closed, so blocks opened in
      // between carry the assembler mark too. The debug input is not tested, because these blocks
      // are kept for every input.
      i3e_dbg_asm_enter();
      EXPR_N *zero = i3e_node_alloc();
      i3e_num_set(zero, 0);
      EXPR_N *tool = i3e_node_alloc();
      i3e_num_set(tool, r.numbers.size() > 1 ? r.numbers[1] : 0);
      i3e_dbg_begin(r.has_name ? r.name.c_str() : nullptr, DB_ASMD, i3e_nop_pair(zero, tool));
      return;
    }
    default:
      return;
  }
}

void block_end(ObjectRecord &r) {
  DebugReadState &st = state();
  bool debug = loc_debug_input();
  ReaderState &reader = loc_reader_state();
  switch (r.block_type) {
    case 1:
    case 2:
      reader.type_block = 0;
      // The global types are read in pass 1, each module's own in pass 2.
      if ((r.block_type == 2) != (pass() == 1)) return;
      // The merge runs for every input; only the debug input's new types are also listed in the
      // tree.
      loc_type_merge_module();
      if (debug) loc_type_walk_from(st.block_first_type, add_new_type);
      return;
    case 0:
      if (pass() == 2) close_module_block();
      return;
    case 4:
    case 6:
      if (pass() != 2 || !debug) return;
      i3e_dbg_end(evaluated(r.value));
      return;
    case 5:
      if (pass() != 2 || !debug) return;
      i3e_dbg_end(nullptr);
      return;
    case 10:
      if (pass() != 2) return;
      i3e_dbg_end(nullptr);
      i3e_dbg_asm_leave();
      return;
    case 11: {
      if (pass() != 2) return;
      uint16_t number = static_cast<uint16_t>(r.numbers.size() > 1 ? r.numbers[1] : 0);
      uint32_t section = static_cast<uint32_t>(r.numbers.size() > 2 ? r.numbers[2] : 0);
      // i3e_dbg_add_section keeps both pointers without copying them, so they must not be freed
      // here.
      EXPR_N *first = evaluated(r.value2);
      EXPR_N *second = evaluated(r.value);
      i3e_dbg_add_section(r.has_name ? r.name.c_str() : nullptr, number,
                          loc_section_map_get(section), first, second);
      return;
    }
    default:
      return;
  }
}

// NN in the debug part, outside the type blocks.
void debug_name(ObjectRecord &r) {
  MUFOM *record = i3e_mufom_new();
  record->name = loc_strdup(r.has_name ? r.name.c_str() : "");
  i3e_make_n(record);
  // Enters the record under the input's index, by which later AT and AS records of this name find
  // it.
  loc_var_get('N', static_cast<uint32_t>(r.index), record);
  add_name(record);
}

// Takes the next number off a chain by moving the caller's pointer along: from pair(5, pair(2, x))
// two calls give 5 and 2 and leave x. A missing or non-numeric field counts as 0. Nothing is
// freed, so callers pass a copy of the record's pointer.
uint64_t field_number(EXPR_N *&fields) {
  if (!fields) return 0;
  EXPR_N *item = fields->kind == EXPR_NOP ? fields->op.first : fields;
  fields = fields->kind == EXPR_NOP ? fields->op.second : nullptr;
  return item && i3e_kind_is_value(item->kind) ? i3e_num_get(item) : 0;
}

void debug_attribute(ObjectRecord &r) {
  if (r.letter == 'Q') {
    EXPR_N *fields = r.fields;
    // Takes effect only while the value item of the preceding AS Q record is still the latest
    // addition to the tree.
    i3e_dbg_link_value(static_cast<uint32_t>(field_number(fields)));
    return;
  }
  MUFOM *record = loc_var_find(r.letter, static_cast<uint32_t>(r.index));
  if (!record) {
    loc_message(LOC_E203_ILLEGAL_OBJECT_ASSIGNMENT, r.letter, static_cast<unsigned long>(r.index));
    return;
  }
  uint64_t type =
      r.attribute && i3e_kind_is_value(r.attribute->kind) ? i3e_num_get(r.attribute) : 0;
  // Numbers below 256 are kept as they are, the rest are translated: 255 stays 255, 256 is looked
  // up.
  if (type >= 256) type = loc_type_translate(static_cast<uint32_t>(type));
  // Large indexes turn negative here, 40000 becoming -25536; i3e_dbg_set_attributes casts back
  // through uint16_t and gets 40000 again.
  record->type = static_cast<int16_t>(type);
  EXPR_N *fields = r.fields;
  uint64_t first = field_number(fields);
  uint64_t second = field_number(fields);
  // The two fields come in opposite order by object version: 3 then 7 means flags 3 and value 7 in
  // version 100, but value 3 and flags 7 otherwise.
  if (loc_reader_state().object_version == 100) {
    record->flags = static_cast<uint16_t>(first);
    record->attr_value = static_cast<uint32_t>(second);
  } else {
    record->attr_value = static_cast<uint32_t>(first);
    record->flags = static_cast<uint16_t>(second);
  }
  // The rest is copied because the tree frees the pair nodes of what it is given, while these
  // still belong to the record. The operands go to the name item added last, so an AT must follow
  // its own NN.
  i3e_dbg_set_attributes(record, fields ? i3e_expr_copy(fields) : nullptr);
}

void debug_assignment(ObjectRecord &r) {
  switch (r.letter) {
    case 'N': {
      MUFOM *record = loc_var_find('N', static_cast<uint32_t>(r.index));
      if (!record) {
        loc_message(LOC_E203_ILLEGAL_OBJECT_ASSIGNMENT, 'N', static_cast<unsigned long>(r.index));
        return;
      }
      EXPR_N *value = evaluated(r.value);
      // The tree takes a copy, which leaves this expression free to become the record's value or
      // be released below.
      i3e_dbg_set_value(value);
      // The first value assigned to a record stays; a later one only updates the tree's operand.
      if (!loc_value_of(record)) {
        i3e_evaluate(value, loc_value_of, loc_var_table());
        if (!i3e_kind_is_value(value->kind))
          loc_message(LOC_F406_ILLEGAL_OBJECT_UNKNOWN,
                      static_cast<unsigned long>(loc_read_position()));
        loc_set_value(value, record);
      } else {
        i3e_expr_free(value);
      }
      return;
    }
    case 'H':
    case 'Q': {
      EXPR_N *value = evaluated(r.value);
      if (r.letter == 'H')
        i3e_dbg_add_line(value, static_cast<uint32_t>(r.index));
      else
        i3e_dbg_add_value(value, static_cast<uint32_t>(r.index));
      // Both calls above store copies, so the evaluated original is released here.
      i3e_expr_free(value);
      return;
    }
    default:
      return;
  }
}

}  // namespace

bool loc_debug_input() {
  LocSettings &s = loc_settings();
  return s.current && (s.current->flags & LOC_INPUT_DEBUG);
}

void loc_debug_action(ObjectRecord &r) {
  ReaderState &reader = loc_reader_state();
  switch (r.kind) {
    case REC_BLOCK_BEGIN:
      block_begin(r);
      return;
    case REC_BLOCK_END:
      block_end(r);
      return;
    case REC_TY:
      // Type records follow the same split as block_end: those of a type 2 block are read in pass
      // 1, the others in pass 2.
      if ((reader.type_block == 2) == (pass() == 1))
        loc_type_record(static_cast<uint32_t>(r.index), r.bytes);
      return;
    default:
      break;
  }
  // Block and type records are handled above because they choose their pass themselves; names,
  // attributes and assignments share this one condition.
  if (pass() != 2 || reader.part != PART_DEBUG || reader.type_block != 0 || !loc_debug_input())
    return;
  switch (r.kind) {
    case REC_NN:
      debug_name(r);
      return;
    case REC_AT:
      debug_attribute(r);
      return;
    case REC_AS:
      debug_assignment(r);
      return;
    default:
      return;
  }
}

void loc_debug_symbol(MUFOM *record) {
  if (pass() != 2 || !loc_debug_input() || !record) return;
  if (record->kind == 0) i3e_make_n(record);
  keep(record);
  // The input's block is not open yet, so the symbol waits in the queue until
  // loc_debug_part_begins.
  state().symbols.push_back(record);
}

void loc_debug_part_begins() {
  DebugReadState &st = state();
  std::vector<MUFOM *> symbols;
  symbols.swap(st.symbols);
  // Calls the tree directly instead of add_name, since loc_debug_symbol has already counted the
  // reference.
  for (MUFOM *record : symbols) i3e_dbg_add_name(record);
}

void loc_debug_part_finishing() {
  if (pass() == 2) close_module_block();
}

void loc_debug_module_end() {
  DebugReadState &st = state();
  close_module_block();
  // Symbols still waiting belong to a module whose debug part never began; left here, they would
  // turn up in the next input's block.
  st.symbols.clear();
  ld_type_module_end(nullptr);
  // The first index of pass 2 follows what pass 1 gave out (the last input's
  // end of pass 1 fixes it).
  if (pass() == 1) loc_type_end_pass1();
}

void loc_dbgread_reset() { state() = DebugReadState{}; }
