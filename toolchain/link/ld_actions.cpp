// Object record actions.
#include "ld_actions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_emlw.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_low.h"
#include "i3e_section.h"
#include "ld_msg.h"
#include "ld_names.h"
#include "ld_nametab.h"
#include "ld_parse.h"
#include "ld_pool.h"
#include "ld_sect.h"
#include "ld_settings.h"
#include "ld_store.h"
#include "ld_symbols.h"
#include "ld_token.h"
#include "ld_type.h"
#include "ld_var.h"

namespace {

// Applies parsed object records to the link, one call of ld_object_action per record. The calls
// must follow file order, because a part record decides how later AS, NN and AT records are read.
// Pass 1 gathers symbols, section attributes, types and shared data; pass 2 turns module indexes
// into link-wide ones and writes debug records to the output stream and data records to the data
// stream. Both passes work on one ActionState, which lasts from module to module until
// ld_actions_reset.
constexpr const char *kLinkerTool = "E0R88 object linker";

// Only linked_module, copy_data and share_selected are set back at a header part. The other fields
// outlive a module, so that the processor, the address format and the debug block count can cover
// the whole link.
struct ActionState {
  int part = 0;
  bool linked_module = false;
  int object_version = 0;
  int threshold_warnings = 0;
  bool threshold_known = false;
  std::string processor = "E0R88";
  bool ad_seen = false;
  // In force until the first AD record: 8 bits times 3 units gives 24-bit addresses.
  int mau_bits = 8, maus = 3, order = 'M';
  int characteristic_mismatches = 0;
  uint16_t current_section = 0;
  int type_block = 0;
  int debug_blocks = 0;
  bool new_external = false;
  std::vector<int> amode_table;  // empty: no description read
  FILE *output = nullptr;
  FILE *data = nullptr;
  bool copy_data = true;        // pass 2: the current section's data is written
  bool share_selected = false;  // pass 1: the current section's data goes to a shared pool
};

// Made on first use and not deleted, so it does not depend on the order of static construction or
// destruction.
ActionState &st() {
  static auto *s = new ActionState;
  return *s;
}

LinkSettings &settings() { return ld_settings(); }
int pass() { return settings().pass; }
InputEntry *current() { return settings().current; }

const char *display(const InputEntry *entry) {
  return entry && entry->display_name ? entry->display_name : "?";
}

// Passed as the init function where a new record needs no set-up. Passing nullptr instead would
// make the library run its creation hook.
void noop(MUFOM *) {}

// An absent index or 0 stands for the section chosen by the last SB record; other numbers go
// through the module's section map.
uint16_t map_section(uint64_t module_index, bool empty) {
  if (empty || module_index == 0) return st().current_section;
  return ld_section_map(module_index);
}

// Module indexes in an expression become link-wide ones.
void translate_expr(EXPR_N *node) {
  if (!node) return;
  if (i3e_kind_is_variable(node->kind)) {
    // The low five bits of a kind are the letter number: 0xC9 & 31 is 9, and '@' + 9 is 'I'.
    int letter = (node->kind & 31) + '@';
    if (letter == 'L' || letter == 'P' || letter == 'R' || letter == 'S') {
      // The index is replaced in place, so a tree must be translated once only; a second run would
      // take the link-wide number for a module number. Symbol nodes are protected from this by the
      // test for a record already attached.
      node->var.index = map_section(node->var.index, false);
    } else if ((letter == 'I' || letter == 'N' || letter == 'X') && st().part != PART_SECTIONS &&
               !node->var.rec) {
      MUFOM *record = ld_mod_var_find(letter, node->var.index);
      if (!record) ld_illegal_object();
      node->var.rec = record;
      // The node now counts as a holder of the record.
      ++record->refs;
      // A filed record gives the node its own letter and index: X5 of the module becomes I40 when
      // the name is public 40. An unfiled record has kind 0, and the node then keeps the module's
      // letter and number beside the record.
      if (record->kind) {
        node->kind = record->kind;
        node->var.index = record->index;
      }
    }
    return;
  }
  if (i3e_kind_is_operator(node->kind)) {
    translate_expr(node->op.first);
    // For these two kinds the second operand field is not followed as a subtree.
    if (node->kind != EXPR_DUP && node->kind != EXPR_EXCH_P) translate_expr(node->op.second);
  }
}

// Field lists of debug blocks: T numbers become link-wide types, I numbers
// link-wide publics, section indexes link-wide sections.
void translate_fields(EXPR_N *node) {
  if (!node) return;
  if (i3e_kind_is_variable(node->kind)) {
    int letter = (node->kind & 31) + '@';
    if (letter == 'T') {
      node->var.index = ld_type_translate(static_cast<uint16_t>(node->var.index));
    } else if (letter == 'I' || letter == 'N' || letter == 'X') {
      MUFOM *record = ld_mod_var_find(letter, node->var.index);
      // Milder than translate_expr: an unknown or unfiled symbol keeps its module number instead
      // of going to ld_illegal_object, and no reference is counted.
      if (record && record->kind) node->var.index = record->index;
    } else if (letter == 'L' || letter == 'P' || letter == 'R' || letter == 'S') {
      node->var.index = map_section(node->var.index, false);
    }
    return;
  }
  if (i3e_kind_is_operator(node->kind)) {
    translate_fields(node->op.first);
    if (node->kind != EXPR_DUP && node->kind != EXPR_EXCH_P) translate_fields(node->op.second);
  }
}

// The first two numbers of a field list (0 when absent or not a number).
void first_fields(const EXPR_N *fields, uint32_t *f1, uint32_t *f2) {
  // A list is a chain of NOP nodes with an item in first and the rest in second; the last item
  // stands without a NOP. NOP(5, NOP(7, 9)) gives 5 and 7, a lone 5 gives 5 and 0.
  std::vector<const EXPR_N *> items;
  const EXPR_N *p = fields;
  while (p && items.size() < 2) {
    if (p->kind == EXPR_NOP) {
      items.push_back(p->op.first);
      p = p->op.second;
    } else {
      items.push_back(p);
      p = nullptr;
    }
  }
  *f1 = items.size() > 0 && items[0] && i3e_kind_is_value(items[0]->kind) ? i3e_num_to_u32(items[0])
                                                                          : 0;
  *f2 = items.size() > 1 && items[1] && i3e_kind_is_value(items[1]->kind) ? i3e_num_to_u32(items[1])
                                                                          : 0;
}

// A variable's record in the module store, by letter and index (section
// letters by their link-wide index).
MUFOM *module_variable(const ObjectRecord &r, bool file) {
  // With file set the record comes from ld_mod_var; otherwise it is only looked up, and the caller
  // must expect nullptr.
  uint32_t index = static_cast<uint32_t>(r.index);
  if (std::strchr("LPRS", r.letter)) index = map_section(r.index, r.index_empty);
  return file ? ld_mod_var(r.letter, index, nullptr) : ld_mod_var_find(r.letter, index);
}

// Takes over the expression and clears the caller's pointer, so that it has one owner. A second
// assignment is reported, but the newer value replaces the older one, which is freed. Translation
// comes before storing, because the module's numbers mean nothing once another module is read.
void assign(MUFOM *record, int letter, uint64_t index, EXPR_N *&value) {
  LinkVar *var = ld_var(record);
  if (var->value) {
    ld_message(LD_E206_MULTI_ASSIGNMENT, letter, static_cast<unsigned long>(index));
    i3e_expr_free(var->value);
    var->value = nullptr;
  }
  translate_expr(value);
  var->value = value;
  value = nullptr;
}

// ---- Header and environment ----

void action_mb(ObjectRecord &r) {
  ActionState &s = st();
  InputEntry *entry = current();
  if (pass() == 1) {
    const std::string name = r.name;
    // A longer name with the known one as its beginning is accepted and becomes the new standard.
    // After "E0R88" and then "E0R88X", later modules have to begin with "E0R88X". The message is
    // withheld once an AD mismatch has been reported.
    if (name.compare(0, s.processor.size(), s.processor) != 0) {
      if (s.characteristic_mismatches == 0) ld_message(LD_F413_ONLY_PROCESSOR, s.processor.c_str());
    } else if (name != s.processor) {
      s.processor = name;
    }
    if (entry && r.has_name2) {
      const char *module_base = ld_basename(r.name2.c_str());
      // A separate object file is expected to carry its module name, so a difference is worth a
      // warning. A library member has no file of its own, so its display name is taken from the
      // module instead.
      if (entry->kind == INPUT_OBJECT && std::strcmp(module_base, ld_basename(entry->name)) != 0)
        ld_message(LD_W103_NAME_DIFFERS, module_base);
      if (entry->kind == INPUT_MEMBER) entry->display_name = ld_strdup(r.name2.c_str());
    }
  }
  if (entry && entry->kind == INPUT_MEMBER && r.has_name2) ld_list_extracted(r.name2.c_str());
}

// Needs two entries in r.numbers, the bits of an address unit and the units of an address. A
// missing order letter counts as 'M'.
void action_ad(ObjectRecord &r) {
  ActionState &s = st();
  if (pass() != 1) return;
  // Values from the file are kept within what a target can have.
  int bits = static_cast<int>(r.numbers[0] > 64 ? 64 : r.numbers[0]);
  int maus = static_cast<int>(r.numbers[1] > 64 ? 64 : r.numbers[1]);
  int order = r.letter ? r.letter : 'M';
  // The first AD record of the link fixes the address format. Later ones are only compared with
  // it, and one message serves for the whole link however many modules differ.
  if (!s.ad_seen) {
    s.ad_seen = true;
    s.mau_bits = bits;
    s.maus = maus;
    s.order = order;
    ld_type_set_address_bits(bits * maus);
  } else if ((bits != s.mau_bits || maus != s.maus || order != s.order) &&
             s.characteristic_mismatches == 0) {
    ++s.characteristic_mismatches;
    ld_message(LD_E207_OTHER_PROCESSOR);
  }
}

void action_co(ObjectRecord &r) {
  ActionState &s = st();
  // Only the beginning is compared, so text may follow the tool name.
  if (r.name.compare(0, std::strlen(kLinkerTool), kLinkerTool) == 0) s.linked_module = true;
  if (r.index == 37) {
    // Leading letters, blanks, '=' and ':' are skipped, at least one being required, then two
    // numbers are read: "Version 2.5" gives 2 * 100 + 5 = 205. The sum is formed in long long and
    // limited to 0 to 1000000, so large numbers cannot overflow it. Text that does not match
    // leaves the version unchanged.
    int major = 0, minor = 0;
    if (std::sscanf(r.name.c_str(),
                    "%*[abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ=: ]%d.%d", &major,
                    &minor) == 2)
      s.object_version =
          static_cast<int>(std::min(1000000LL, std::max(0LL, major * 100LL + minor)));
  } else if (r.index == 4) {
    int value = 0;
    if (std::sscanf(r.name.c_str(), "%*[abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ= ]%d",
                    &value) != 1)
      return;
    // Modules must agree on the threshold. The first difference warns, and from then on the value
    // is -1 for the rest of the link: 5, 5, 7, 5 leaves 5, 5, -1, -1.
    if (s.threshold_known && i3e_g_threshold != value && s.threshold_warnings == 0) {
      ++s.threshold_warnings;
      ld_message(LD_W116_THRESHOLD);
    }
    if (s.threshold_warnings == 0) {
      i3e_g_threshold = value;
      s.threshold_known = true;
    } else {
      i3e_g_threshold = -1;
    }
  }
}

// ---- Sections ----

SECTION_REC *mapped_section(uint64_t module_index) {
  // The callers use the result without a null test, so they depend on message F403 not returning.
  if (module_index >= ld_section_map_size()) ld_message(LD_F403_SECTION_INDEX);
  SECTION_REC *section = i3e_section_at(ld_section_map(module_index));
  if (!section) ld_message(LD_F403_SECTION_INDEX);
  return section;
}

void action_st(ObjectRecord &r) {
  // Runs in both passes; a section without a name is passed as nullptr, not as an empty string.
  ld_section_register(r.has_name ? r.name.c_str() : nullptr, static_cast<int16_t>(r.index),
                      r.attributes.c_str());
}

void action_mau(ObjectRecord &r) {
  if (pass() != 1) return;
  SECTION_REC *section = mapped_section(r.index);
  if (!r.numbers.empty()) section->mau_bits = static_cast<uint16_t>(r.numbers[0]);
}

void action_sa(ObjectRecord &r) {
  SECTION_REC *section = mapped_section(r.index);
  // A missing alignment and an alignment of 0 both count as 1.
  uint32_t alignment = r.numbers.size() > 0 ? static_cast<uint32_t>(r.numbers[0]) : 1;
  if (alignment == 0) alignment = 1;
  if (r.numbers.size() > 1) section->page_size = static_cast<uint32_t>(r.numbers[1]);
  if (r.numbers.size() > 2) section->sa_extra = static_cast<uint32_t>(r.numbers[2]);
  // Alignment is only ever raised, since the section must suit each module that adds to it: 4, 2,
  // 8 leaves 4, 4, 8. Page size and the extra value simply take the last one given.
  if (alignment > section->alignment) {
    if (pass() == 1)
      ld_section_raise_align(&section->alignment, alignment, section->index);
    else
      section->alignment = alignment;
  }
}

// ---- Externals ----

void action_ni(ObjectRecord &r) {
  InputEntry *entry = current();
  if (!r.has_name) {
    if (pass() == 1) ld_message(LD_E223_EMPTY_NAME, 'I', static_cast<unsigned long>(r.index));
    return;
  }
  if (pass() == 1) {
    if (MUFOM *existing = i3e_name_lookup(r.name.c_str())) {
      // The name has so far only a default value from a WX record. A real definition takes
      // precedence, so the mark and the value go before the AS record of this public arrives;
      // otherwise assign would report a multiple assignment.
      if (existing->kind == I3E_KIND_X && (existing->flags & LD_EXTERNAL_DEFAULT)) {
        existing->flags &= static_cast<uint16_t>(~LD_EXTERNAL_DEFAULT);
        i3e_expr_free(ld_var(existing)->value);
        ld_var(existing)->value = nullptr;
      } else if (existing->kind == I3E_KIND_I) {
        ld_message(LD_E205_ALREADY_DEFINED, ld_displayed_name(r.name.c_str()),
                   display(ld_var(existing)->definer));
      }
    }
  }
  MUFOM *record = i3e_i_by_name(r.name.c_str(), noop);
  ld_mod_var('I', static_cast<uint32_t>(r.index), record);
  LinkVar *var = ld_var(record);
  if (!var->referrer) var->referrer = entry;
  // After a duplicate definition the latest module counts as the definer.
  if (pass() == 1) var->definer = entry;
}

void action_nx(ObjectRecord &r) {
  if (!r.has_name) {
    if (pass() == 1) ld_message(LD_E223_EMPTY_NAME, 'X', static_cast<unsigned long>(r.index));
    return;
  }
  MUFOM *record = i3e_x_by_name(r.name.c_str(), ld_mark_new_external);
  ld_mod_var('X', static_cast<uint32_t>(r.index), record);
  if (!ld_var(record)->referrer) ld_var(record)->referrer = current();
}

void action_wx(ObjectRecord &r) {
  if (pass() != 1) return;
  MUFOM *record = ld_mod_var_find('X', static_cast<uint32_t>(r.index));
  if (!record) {
    ld_message(LD_E200_ASSIGN_NONEXISTENT, 'X', static_cast<unsigned long>(r.index));
    return;
  }
  // The name has been defined as a public meanwhile, so its default is not needed.
  if (record->kind != I3E_KIND_X) return;
  LinkVar *var = ld_var(record);
  bool has_default = !r.numbers.empty();
  auto take_default = [&]() {
    EXPR_N *value = i3e_node_alloc();
    i3e_num_set(value, r.numbers[0]);
    ld_set_value(value, record);
    record->attr_value = ld_section_map(record->attr_value);
  };
  if (!(record->flags & LD_EXTERNAL_DEFAULT)) {
    record->flags |= LD_EXTERNAL_DEFAULT;
    if (has_default) take_default();
  } else if (var->value && has_default) {
    // Among several defaults the largest wins, compared by the low 16 bits: 16, then 8, then 32
    // leaves 16, 16, 32.
    uint16_t old_value = static_cast<uint16_t>(i3e_num_to_u32(var->value));
    if (static_cast<uint16_t>(r.numbers[0]) >= old_value) take_default();
  }
}

void action_lx(ObjectRecord &r) {
  if (pass() != 1) return;
  MUFOM *record = ld_mod_var_find('X', static_cast<uint32_t>(r.index));
  if (!record) {
    ld_message(LD_E200_ASSIGN_NONEXISTENT, 'X', static_cast<unsigned long>(r.index));
    return;
  }
  if (record->kind != I3E_KIND_X || !r.has_name) return;
  MUFOM *copy = i3e_mufom_alloc();
  // The plain copy shares the name, the hash link and the value with the original. The name is
  // replaced by a copy of its own and the other two are cleared, or freeing one record would
  // destroy what the other still uses. The copy is not entered in the name hash.
  std::memcpy(copy, record, sizeof(LinkVar));
  copy->name = ld_strdup(r.name.c_str());
  copy->link = nullptr;
  copy->refs = 1;
  ld_var(copy)->value = nullptr;
  i3e_add_kept_external(copy);
  record->flags |= LD_EXTERNAL_ALIAS;
}

void check_amode(MUFOM *record, uint32_t f1) {
  const LinkVar *var = ld_var(record);
  const char *name = ld_displayed_name(record->name ? record->name : "");
  // The mode is in the low four bits and the class above them: 0x23 is class 2, mode 3.
  int c = static_cast<int>(record->attr_value >> 4), m = static_cast<int>(record->attr_value & 15);
  int c2 = static_cast<int>(f1 >> 4), m2 = static_cast<int>(f1 & 15);
  // A class of 0 means not given and takes the other side's. Classes 2 and 0 make both a and b 2;
  // classes 2 and 3 give a = 2 and b = 3, which is reported.
  int a = c ? c : c2, b = c2 ? c2 : c;
  if (a != b) {
    // The message should name the other module, so the definer is taken when the current module is
    // itself the recorded referrer.
    const InputEntry *other = var->referrer == current() ? var->definer : var->referrer;
    ld_message(LD_E218_ADDRESS_FORMAT, name, display(other));
  }
  // A record without a mode yet (mode 0: none given so far) takes the
  // object's class and mode unchecked; only a later, different mode is checked.
  if (m == 0) {
    record->attr_value = static_cast<uint32_t>((b << 4) | m2);
    return;
  }
  // A public keeps the mode it has, even after a mismatch.
  if (record->kind == I3E_KIND_I) {
    if (!ld_amode_compatible(m2, m))
      ld_message(LD_E216_AMODE_SYMBOL, name,
                 var->definer == current() ? "referenced from" : "allocated in",
                 var->referrer && var->referrer->name ? ld_basename(var->referrer->name) : "?");
    record->attr_value = static_cast<uint32_t>((a << 4) | m);
  } else if (ld_amode_compatible(m2, m)) {
    // An external keeps the mode whose chain in the table reaches the other one. If mode 3 leads
    // to mode 1, then 1 and 3 leave 3 in either order.
    record->attr_value = static_cast<uint32_t>((a << 4) | m);
  } else if (ld_amode_compatible(m, m2)) {
    record->attr_value = static_cast<uint32_t>((b << 4) | m2);
  } else {
    ld_message(LD_E217_AMODE_FILE, name, display(var->referrer));
    // Neither mode leads to the other, so the mode goes back to 0 and the next module's is taken
    // unchecked.
    record->attr_value = static_cast<uint32_t>(b << 4);
  }
}

void action_at_external(ObjectRecord &r) {
  MUFOM *record = module_variable(r, true);
  LinkVar *var = ld_var(record);
  bool has_type = r.attribute && r.attribute->kind != EXPR_EMPTY;
  uint16_t type = has_type ? static_cast<uint16_t>(i3e_num_to_u32(r.attribute)) : 0;
  if (pass() == 1) {
    if (has_type) {
      if (record->type == 0) {
        record->type = static_cast<int16_t>(type);
        // The number stored is still the module's own; the mark records that it has yet to be
        // translated. Later modules do not replace it: their type is only requested here and
        // compared in pass 2.
        var->marks |= LD_MARK_TYPE_TRANSLATE;
      } else {
        ld_type_request(type);
      }
    }
    uint32_t f1 = 0, f2 = 0;
    first_fields(r.fields, &f1, &f2);
    // Versions up to 1.0 (100), and 0 when none has been read, give flags and an attribute value
    // in the two fields. Newer ones give class and mode in the first field.
    if (st().object_version <= 100) {
      if (!(record->flags & LD_EXTERNAL_DEFAULT) && record->kind == I3E_KIND_X) {
        record->flags = static_cast<uint16_t>(f1);
        record->attr_value = f2;
      }
    } else if (record->kind == I3E_KIND_I || record->kind == I3E_KIND_X) {
      check_amode(record, f1);
    }
    if (record->flags == 0) record->flags = static_cast<uint16_t>(f2);
    return;
  }
  // Type 0 means there is nothing to compare with, and -1 that a mismatch of this symbol has
  // already been reported.
  if (record->type == 0 || record->type == -1) return;
  if (type == 0) {
    ld_message(LD_W117_NO_TYPE, ld_displayed_name(record->name ? record->name : ""));
    return;
  }
  uint16_t translated = ld_type_translate(type);
  // The record keeps the type as a signed number, so it is cast back before comparing: type 40000
  // is stored as -25536 and would otherwise never match.
  if (translated != static_cast<uint16_t>(record->type)) {
    const InputEntry *who = var->definer ? var->definer : var->referrer;
    ld_type_report(record, display(who), translated);
    record->type = -1;
  }
}

// ---- Debug information (pass 2 copies it) ----

bool copying_debug() { return pass() == 2 && st().debug_blocks > 0 && st().output; }

void write_link_variable(const ObjectRecord &r, FILE *out) {
  uint32_t index = static_cast<uint32_t>(r.index);
  int letter = r.letter;
  if (std::strchr("LPRS", letter)) {
    index = map_section(r.index, r.index_empty);
  } else if (std::strchr("INX", letter)) {
    MUFOM *record = ld_mod_var_find(letter, index);
    if (record && record->kind) {
      // The letter has to change along with the index, because the link may have filed the
      // module's X symbol as a public.
      letter = (record->kind & 31) + '@';
      index = record->index;
    }
  }
  i3e_write_letter(letter, out);
  i3e_write_number32(index, out);
}

void action_at_debug(ObjectRecord &r) {
  if (st().type_block || pass() != 2) return;
  uint32_t f1 = 0, f2 = 0;
  first_fields(r.fields, &f1, &f2);
  if (settings().map_wanted) {
    // The map needs these flags even when no debug information is copied, so this comes before the
    // copying test.
    if (MUFOM *record = module_variable(r, false)) record->flags = static_cast<uint16_t>(f1);
  }
  if (!copying_debug()) return;
  FILE *out = st().output;
  bool has_type = r.attribute && r.attribute->kind != EXPR_EMPTY;
  uint16_t type =
      has_type ? ld_type_translate(static_cast<uint16_t>(i3e_num_to_u32(r.attribute))) : 0;
  if (r.letter == 'Q') {
    // A Q record with 0 in its first field is left out; others are written with type 0.
    if (f1 == 0) return;
    type = 0;
  }
  translate_fields(r.fields);
  i3e_write_record(I3E_REC_AT, out);
  write_link_variable(r, out);
  i3e_write_number32(type, out);
  if (r.fields) i3e_write_expr(r.fields, out);
}

void action_as_debug(ObjectRecord &r) {
  if (pass() != 2) return;
  FILE *out = st().output;
  if (r.letter == 'N') {
    MUFOM *record = ld_mod_var_find('N', static_cast<uint32_t>(r.index));
    if (!record) {
      ld_message(LD_E200_ASSIGN_NONEXISTENT, 'N', static_cast<unsigned long>(r.index));
      return;
    }
    translate_expr(r.value);
    // Done before the value is written and stored, so that the output and the symbol's record
    // agree.
    ld_resolve_pooled_refs(r.value);
    if (copying_debug()) {
      i3e_write_record(I3E_REC_AS, out);
      write_link_variable(r, out);
      i3e_write_expr(r.value, out);
    }
    ld_set_value(r.value, record);
    // The record has the expression now; the pointer is cleared so that it is not released through
    // r as well.
    r.value = nullptr;
    return;
  }
  if (!std::strchr("LPRSHQOW", r.letter)) return;
  translate_expr(r.value);
  // Variables are looked up in the link-wide store, so translation has to come first.
  i3e_evaluate(r.value, ld_var_expr, i3e_store());
  if (!copying_debug()) return;
  i3e_write_record(I3E_REC_AS, out);
  write_link_variable(r, out);
  i3e_write_expr(r.value, out);
}

void action_nn(ObjectRecord &r) {
  ActionState &s = st();
  uint32_t index = static_cast<uint32_t>(r.index);
  if (s.part == PART_SECTIONS) {
    // In this part N symbols are found by name, so equal names in different modules share one
    // record.
    if (r.has_name) ld_mod_var('N', index, i3e_n_by_name(r.name.c_str(), noop));
  } else if (s.part == PART_DEBUG) {
    if (s.type_block) {
      if (r.has_name) ld_mod_var('N', index, ld_name_get(r.name.c_str()));
    } else if (pass() == 2 && r.has_name) {
      // A debug symbol gets a record of its own, so equal local names in two modules stay apart.
      // The name is set directly because i3e_name_set would enter the record in the name hash.
      MUFOM *record = i3e_mufom_new();
      record->name = ld_strdup(r.name.c_str());
      i3e_make_n(record);
      ld_mod_var('N', index, record);
      if (copying_debug()) {
        i3e_write_record(I3E_REC_NN, s.output);
        i3e_write_number32(record->index, s.output);
        i3e_write_name(record->name, s.output);
      }
    }
  }
}

const char *block_name(const ObjectRecord &r) {
  if (r.has_name) return r.name.c_str();
  return display(current());
}

void action_block_begin(ObjectRecord &r) {
  ActionState &s = st();
  FILE *out = s.output;
  if (pass() == 1) {
    // Counted in pass 1 only. Pass 2 tests just whether the sum is above 0, and copies no debug
    // information for a link without such blocks.
    if (r.block_type == 10) ++s.debug_blocks;
    if (r.block_type == 3) s.debug_blocks += 2;
  }
  switch (r.block_type) {
    case 1:
    case 2:
      // Set even when nothing is copied, because NN, TY and AT records are treated differently
      // inside a type block.
      s.type_block = r.block_type;
      if (r.block_type == 1 && copying_debug()) {
        i3e_write_record(I3E_REC_BB1, out);
        i3e_write_number(0, out);
        i3e_write_name(block_name(r), out);
      }
      return;
    default:
      break;
  }
  if (!copying_debug()) return;
  // Indexed by block type; types 1 and 2 have returned above, so their zeros are never written.
  static const int kRecords[] = {I3E_REC_BB0, 0,           0,          I3E_REC_BB3,
                                 I3E_REC_BB4, I3E_REC_BB5, I3E_REC_BB6};
  switch (r.block_type) {
    case 0:
      i3e_write_record(I3E_REC_BB0, out);
      i3e_write_number32(static_cast<uint32_t>(r.numbers[0]), out);
      return;
    case 3:
    case 4:
    case 6:
      i3e_write_record(kRecords[r.block_type], out);
      i3e_write_number32(static_cast<uint32_t>(r.numbers[0]), out);
      // A type 3 block without a name takes the module's display name; types 4 and 6 are written
      // as unnamed.
      i3e_write_name(r.block_type == 3 ? block_name(r) : (r.has_name ? r.name.c_str() : nullptr),
                     out);
      translate_fields(r.fields);
      ld_resolve_pooled_refs(r.fields);
      if (r.fields) i3e_write_expr(r.fields, out);
      return;
    case 5:
      i3e_write_record(I3E_REC_BB5, out);
      i3e_write_number32(static_cast<uint32_t>(r.numbers[0]), out);
      i3e_write_name(r.has_name ? r.name.c_str() : nullptr, out);
      return;
    case 10:
      i3e_write_record(I3E_REC_BB10, out);
      i3e_write_number32(static_cast<uint32_t>(r.numbers[0]), out);
      i3e_write_name(r.has_name ? r.name.c_str() : nullptr, out);
      i3e_write_name(r.has_name2 ? r.name2.c_str() : nullptr, out);
      i3e_write_number32(static_cast<uint32_t>(r.numbers.size() > 1 ? r.numbers[1] : 0), out);
      return;
    default:
      return;
  }
}

void action_block_end(ObjectRecord &r) {
  ActionState &s = st();
  FILE *out = s.output;
  if (r.block_type == 1 || r.block_type == 2) {
    if (r.block_type == 1 && copying_debug()) {
      // The types are written here rather than record by record, because the merge must first
      // settle their link-wide numbers. They land between the BB1 record written at the block's
      // start and the BE record below.
      ld_type_merge_module();
      ld_type_write(out);
    }
    if (r.block_type == 2 && pass() == 1) ld_type_merge_module();
    s.type_block = 0;
    if (r.block_type == 1 && copying_debug()) i3e_write_record(I3E_REC_BE, out);
    return;
  }
  if (!copying_debug()) return;
  if (r.block_type == 11) {
    translate_expr(r.value2);
    translate_expr(r.value);
    // Both records of a type 11 block are written at its end, since the section number comes from
    // the expression read last. When the expression names no section, the third number of the
    // block is mapped instead.
    ld_resolve_pooled_refs(r.value2);
    uint32_t section = ld_expr_section(r.value2);
    if (!section) section = ld_section_map(r.numbers.size() > 2 ? r.numbers[2] : 0);
    i3e_write_record(I3E_REC_BB11, out);
    i3e_write_number32(static_cast<uint32_t>(r.numbers[0]), out);
    i3e_write_name(r.has_name ? r.name.c_str() : nullptr, out);
    i3e_write_number32(static_cast<uint32_t>(r.numbers.size() > 1 ? r.numbers[1] : 0), out);
    i3e_write_number32(section, out);
    i3e_write_expr(r.value2, out);
    i3e_write_record(I3E_REC_BE, out);
    i3e_write_expr(r.value, out);
    return;
  }
  i3e_write_record(I3E_REC_BE, out);
  if (r.block_type == 0) ld_type_drop_pass2();
  if (r.block_type == 4 || r.block_type == 6) {
    translate_expr(r.value);
    i3e_write_expr(r.value, out);
  }
}

void action_ty(ObjectRecord &r) {
  ActionState &s = st();
  if (s.type_block == 1 || (s.type_block == 2 && pass() == 1)) {
    ld_type_rec_begin();
    // Read as unsigned char, so bytes from 0x80 up do not turn negative.
    for (unsigned char c : r.bytes) ld_type_rec_putc(c);
    ld_type_rec_end(static_cast<uint16_t>(r.index));
  }
}

// ---- Data (pass 2 writes it into the temporary data file) ----

void action_sb(ObjectRecord &r) {
  ActionState &s = st();
  uint16_t g = r.index_empty ? s.current_section : ld_section_map(r.index);
  // A 0 given explicitly is an error; only a record without an index stays in the current section.
  if (!r.index_empty && r.index == 0) ld_message(LD_F403_SECTION_INDEX);
  if (g == 0) ld_message(LD_F403_SECTION_INDEX);
  s.current_section = g;
  ld_msg_set_section(g);
  SECTION_REC *section = i3e_section_at(g);
  bool shared = section && (section->attr2 & I3E_SA2_Q);
  if (pass() == 1) {
    // Remembered for the LD records that follow, which do not name their section.
    s.share_selected = shared;
    if (shared) ld_share_select(g);
    return;
  }
  // Pass 2: a pooled section's data goes into its pool; a duplicate's is dropped.
  s.copy_data = !(shared && ld_share_is_duplicate(g));
  if (!s.copy_data) return;
  i3e_write_record(I3E_REC_SB, s.data);
  // Only the number written is the pool's. The current section stays the module's own, so that
  // expressions without a section number still refer to it.
  i3e_write_number32(ld_pool_section_of(g), s.data);
}

void action_data(ObjectRecord &r) {
  ActionState &s = st();
  if (pass() == 1) {
    // Only plain LD bytes are collected for comparing shared sections.
    if (r.kind == REC_LD && s.share_selected)
      ld_share_collect(reinterpret_cast<const uint8_t *>(r.bytes.data()), r.bytes.size());
    return;
  }
  if (!s.copy_data) return;
  FILE *out = s.data;
  switch (r.kind) {
    case REC_LD:
      i3e_write_ld(static_cast<uint32_t>(r.bytes.size()),
                   reinterpret_cast<const uint8_t *>(r.bytes.data()), out);
      return;
    case REC_IR:
      translate_expr(r.value);
      i3e_write_record(I3E_REC_IR, out);
      i3e_write_letter(r.letter, out);
      i3e_write_expr(r.value, out);
      if (!r.numbers.empty()) i3e_write_number32(static_cast<uint32_t>(r.numbers[0]), out);
      return;
    case REC_RE:
      translate_expr(r.value);
      i3e_write_record(I3E_REC_RE, out);
      i3e_write_expr(r.value, out);
      return;
    case REC_LR:
      // One record may hold several items; each is written as an LR record of its own.
      for (LrItem &item : r.lr_items) {
        i3e_write_record(I3E_REC_LR, out);
        switch (item.kind) {
          case LrItem::RAW:
            i3e_write_number32(static_cast<uint32_t>(item.bytes.size()), out);
            i3e_write_bytes(reinterpret_cast<const uint8_t *>(item.bytes.data()),
                            static_cast<uint32_t>(item.bytes.size()), out);
            break;
          case LrItem::VARIABLE:
            i3e_write_letter(item.letter, out);
            i3e_write_number32(static_cast<uint32_t>(item.number), out);
            break;
          default: {
            // Each closing byte is the opening one plus 1, so a brace item is enclosed in 0xBC and
            // 0xBD.
            int open = item.kind == LrItem::BRACKET ? 0xBA
                       : item.kind == LrItem::BRACE ? 0xBC
                                                    : 0xBE;
            translate_expr(item.value);
            translate_expr(item.width);
            if (item.kind == LrItem::PAREN) ld_resolve_pooled_refs(item.value);
            i3e_write_byte(open, out);
            i3e_write_expr(item.value, out);
            if (item.width) i3e_write_expr(item.width, out);
            i3e_write_byte(open + 1, out);
            break;
          }
        }
      }
      return;
    default:
      return;
  }
}

void action_as(ObjectRecord &r) {
  ActionState &s = st();
  switch (s.part) {
    case PART_SECTIONS: {
      if (!std::strchr("LPRS", r.letter)) return;
      MUFOM *record = module_variable(r, true);
      assign(record, r.letter, r.index, r.value);
      return;
    }
    case PART_EXTERNALS: {
      // Public values are taken in pass 1 only, since assign reports a record that already has a
      // value.
      if (r.letter != 'I' || pass() != 1) return;
      MUFOM *record = ld_mod_var_find('I', static_cast<uint32_t>(r.index));
      if (!record) {
        ld_message(LD_E200_ASSIGN_NONEXISTENT, 'I', static_cast<unsigned long>(r.index));
        return;
      }
      assign(record, 'I', r.index, r.value);
      return;
    }
    case PART_DEBUG:
      action_as_debug(r);
      return;
    case PART_DATA: {
      if (pass() != 2 || !s.copy_data) return;
      translate_expr(r.value);
      ld_resolve_pooled_refs(r.value);
      i3e_write_record(I3E_REC_AS, s.data);
      if (r.letter == 'G') {
        i3e_write_letter('G', s.data);
      } else {
        uint16_t g = map_section(r.index, r.index_empty);
        i3e_write_letter(r.letter, s.data);
        // The program counter must follow the data into the pool chosen by action_sb; other
        // letters keep the section's own number.
        i3e_write_number32(r.letter == 'P' ? ld_pool_section_of(g) : g, s.data);
      }
      i3e_write_expr(r.value, s.data);
      return;
    }
    default:
      return;
  }
}

void action_callgraph(ObjectRecord &r) {
  MUFOM *record = ld_mod_var(r.letter, static_cast<uint32_t>(r.index), nullptr);
  LinkVar *var = ld_var(record);
  if (var->value) {
    ld_message(LD_E206_MULTI_ASSIGNMENT, r.letter, static_cast<unsigned long>(r.index));
    i3e_expr_free(var->value);
  }
  // Unlike in assign, the expression is stored with the module's own indexes.
  var->value = r.value;
  r.value = nullptr;
}

void action_part(ObjectRecord &r) {
  ActionState &s = st();
  s.part = r.part;
  if (r.part == PART_HEADER) {
    s.linked_module = false;
    s.copy_data = true;
    s.share_selected = false;
  }
  // Sizes are set as the data part opens, before its first LD bytes are collected.
  if (r.part == PART_DATA && pass() == 1) ld_share_set_sizes();
}

}  // namespace

// Kinds not listed are ignored. A handler that keeps r.value sets it to nullptr; otherwise the
// expression stays with the caller.
void ld_object_action(ObjectRecord &r) {
  switch (r.kind) {
    case REC_PART:
      action_part(r);
      return;
    case REC_MB:
      action_mb(r);
      return;
    case REC_AD:
      action_ad(r);
      return;
    case REC_CO:
      action_co(r);
      return;
    case REC_ST:
      action_st(r);
      return;
    case REC_MAU:
      action_mau(r);
      return;
    case REC_SA:
      action_sa(r);
      return;
    case REC_AS:
      action_as(r);
      return;
    case REC_CALLGRAPH_AS:
      action_callgraph(r);
      return;
    case REC_NN:
      action_nn(r);
      return;
    case REC_NI:
      action_ni(r);
      return;
    case REC_NX:
      action_nx(r);
      return;
    case REC_WX:
      action_wx(r);
      return;
    case REC_LX:
      action_lx(r);
      return;
    case REC_AT:
      // The same record describes a symbol in the externals part and a debug variable in the debug
      // part; elsewhere it is ignored.
      if (st().part == PART_EXTERNALS)
        action_at_external(r);
      else if (st().part == PART_DEBUG)
        action_at_debug(r);
      return;
    case REC_BLOCK_BEGIN:
      action_block_begin(r);
      return;
    case REC_BLOCK_END:
      action_block_end(r);
      return;
    case REC_TY:
      action_ty(r);
      return;
    case REC_SB:
      action_sb(r);
      return;
    case REC_LD:
    case REC_IR:
    case REC_LR:
    case REC_RE:
      action_data(r);
      return;
    default:
      return;
  }
}

// Not symmetric: tells whether mode a can be reached from mode b by following the table. With the
// table 0, 0, 1, 2 mode 3 leads to 2, 1 and 0, so (1, 3) is true and (3, 1) false. Without a
// table, or with b outside it, only equal modes or a = 0 pass.
bool ld_amode_compatible(int a, int b) {
  if (a == b) return true;
  const std::vector<int> &table = st().amode_table;
  int largest = static_cast<int>(table.size()) - 1;
  if (table.empty() || b > largest || b < 0) return a == 0;
  int mode = b;
  // The step limit ends the walk even if the table contains a loop. Entries serve as the next
  // index, so they must lie between 0 and largest.
  for (int step = 0; step < largest; ++step) {
    mode = table[static_cast<size_t>(mode)];
    if (mode == a) return true;
    if (mode == 0) return false;
  }
  return false;
}

void ld_amode_set_table(const int *table, int largest) {
  // The last index is included: largest 3 copies four entries.
  st().amode_table.assign(table, table + largest + 1);
}

// Has the form of an init function so that action_nx can pass it; the record itself is not used.
// The flag stays raised until it is cleared explicitly.
void ld_mark_new_external(MUFOM *) { st().new_external = true; }
bool ld_new_external_flag() { return st().new_external; }
void ld_clear_new_external_flag() { st().new_external = false; }
bool ld_module_is_linked() { return st().linked_module; }
int ld_debug_block_count() { return st().debug_blocks; }
const char *ld_processor_name() { return st().processor.c_str(); }

// Gives the values of the first AD record, or 8, 3 and 'M' when none has been read.
void ld_address_characteristics(int *mau_bits, int *maus, int *order) {
  *mau_bits = st().mau_bits;
  *maus = st().maus;
  *order = st().order;
}

int ld_object_version() { return st().object_version; }

// The streams are only borrowed. Without an output stream debug copying is off, but pass 2 writes
// to the data stream untested, so that one must be set first.
void ld_actions_set_streams(FILE *output, FILE *data) {
  st().output = output;
  st().data = data;
}

// Drops the streams and the mode table too. The global i3e_g_threshold keeps its value, but the
// next threshold record replaces it without a warning.
void ld_actions_reset() { st() = ActionState{}; }
