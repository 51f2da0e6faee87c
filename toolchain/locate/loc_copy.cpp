// The copy table, the locator-defined symbols and the output sections.
#include "loc_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eel_group.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_model.h"
#include "eel_section.h"
#include "i3e_check.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "loc_actions.h"
#include "loc_describe.h"
#include "loc_group.h"
#include "loc_map.h"
#include "loc_match.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_var.h"
#include "strbuf.h"

namespace {

constexpr const char kModule[] = "loc_copy";

// Symbol flags: defined by the locator; an external the reader marked.
constexpr uint16_t kDefinedByLocator = 0x20;
constexpr uint16_t kReaderMark = 0x8000;
// Attribute word with which the description is asked for a reserved rule.
constexpr uint16_t kReservedRuleQuery = 0x4080;

// The module's table: its bytes, and where the next per-process table goes.
std::vector<uint8_t> g_table;
// Borrowed section that g_table belongs to, set by loc_copy_table_build; loc_copy_table_emit takes
// its index, address and MAU from it.
LocSection *g_table_section = nullptr;
// Size of the area at the front of g_table that is set aside for per-process tables; the copy
// entries start right behind it.
uint32_t g_per_process_bytes = 0;
uint32_t g_per_process_next = 0;
bool g_table_emitted = false;  // once per module, whatever its processes

// Stack and heap bounds, computed once per module.
struct Bounds {
  // Set before the lookup, so a module without such a section is looked up just once too.
  bool known = false;
  LocSection *section = nullptr;
  // For a stack that grows down, begin is the higher of the two addresses.
  uint64_t begin = 0, end = 0;
};
Bounds g_stack, g_heap;

LocLoadModuleRef *current_ref() {
  LocSettings &s = loc_settings();
  return s.current ? s.current->load_module : nullptr;
}

LocLoadModule *current_module() {
  LocSettings &s = loc_settings();
  return s.current ? loc_load_module_record(s.current->load_module) : nullptr;
}

// Without a current input or load module the count is 1, so sizes multiplied by it do not collapse
// to 0.
uint32_t module_processes() {
  LocSettings &s = loc_settings();
  return s.current && s.current->load_module
             ? loc_desc_load_module_processes(s.current->load_module)
             : 1;
}

// Width of one address in the per-process tables, rounded up to whole bytes: one MAU of 12 bits
// gives (12 + 7) / 8 = 2. The characteristics come from the first AD record, and until it is read
// the result is 0.
int address_bytes() {
  const ReaderState &state = loc_reader_state();
  return (state.maus_per_address * state.bits_per_mau + 7) / 8;
}

// An unknown MAU counts as one byte, which keeps the result usable as a divisor.
int mau_bytes(int bits) { return bits > 0 ? (bits + 7) / 8 : 1; }

// An expression that is not a plain value reads as 0, so a caller that must tell the two apart has
// to check the kind itself.
uint64_t number_of(const EXPR_N &number) {
  return i3e_kind_is_value(number.kind) ? i3e_num_get(&number) : 0;
}

// The suffix of a locator name and whether it is the per-process table form
// (its second and third characters are not '_' and it ends in 'i', which is
// taken off).
struct Suffix {
  std::string text;
  bool per_process = false;
};

// The name must already have passed is_locator_name, because the prefix is skipped without a
// check. A suffix "bsi" gives "bs" with per_process set, while "b_i" and "ub_i" keep their last
// letter, since there it belongs to a section name.
Suffix suffix_of(const char *name) {
  Suffix s;
  s.text = name + std::strlen(kLocatorSymbolPrefix);
  const std::string &t = s.text;
  if (t.size() >= 2 && t[1] != '_' && (t.size() < 3 || t[2] != '_') && t.back() == 'i') {
    s.per_process = true;
    s.text.pop_back();
  }
  return s;
}

bool is_locator_name(const MUFOM *record) {
  return record->name &&
         std::strncmp(record->name, kLocatorSymbolPrefix, std::strlen(kLocatorSymbolPrefix)) == 0;
}

// The low four bits of attr_value hold the amode and the bits above them the MAU size, as
// bind_amode writes them.
int16_t amode_of(const MUFOM *record) { return static_cast<int16_t>(record->attr_value & 0xF); }

void set_number(MUFOM *record, uint64_t value) {
  EXPR_N *node = i3e_node_alloc();
  i3e_num_set(node, value);
  loc_set_value(node, record);
}

void clear_value(MUFOM *record) {
  LocVar *v = loc_var(record);
  if (v->value) i3e_expr_free(v->value);
  v->value = nullptr;
}

bool has_value(const MUFOM *record) {
  return loc_var(const_cast<MUFOM *>(record))->value != nullptr;
}

// The base of a group: the page the group registry gave it, else the
// description's address of the group, else its page in pages of the first
// mapping of the amode; 0 when nothing is known.
uint64_t group_base(const char *group, int16_t amode_number) {
  StrBuf *name = strbuf_from_cstr(group);
  // The page size, not the address, tells whether the registry knows the group, so a registered
  // address of 0 still counts.
  bool registered = loc_group_page_size(name) != 0;
  uint64_t value = registered ? loc_group_address(name) : 0;
  strbuf_free(name);
  if (registered) return value;
  if (EXPR_N *address = eel_group_address(group)) {
    value = number_of(*address);
    i3e_node_free(address);
  } else if (EXPR_N *page = eel_group_page(group)) {
    EXPR_N mapping_page = eel_number_empty();
    EelAmode *amode = eel_amode_by_number(amode_number);
    EelMapping *first = amode ? eel_amode_mappings(amode) : nullptr;
    if (first) eel_map_page(&mapping_page, first);
    // Page numbers are scaled to an address: page 3 with a mapping page of 0x4000 gives 0xC000.
    value = number_of(*page) * number_of(mapping_page);
    i3e_node_free(page);
  }
  return value;
}

// A section with amode 1 in the load module.
bool has_zero_page_section(const LocLoadModule *module) {
  for (const LocSection *x = module ? module->sections : nullptr; x; x = x->next)
    if (x->amode == 1) return true;
  return false;
}

// A reserved rule of that name without an address, for pass 1's u_<name>.
EelSectionRule *reserved_rule(const char *name, int16_t amode) {
  return eel_match_section(name, amode, kReservedRuleQuery, nullptr);
}

// The value of a module's L variable of the section's index.
bool section_l_value(const LocSection *section, uint64_t *value) {
  MUFOM *l = loc_var_find('L', static_cast<uint32_t>(section->index));
  EXPR_N *expression = l ? loc_var(l)->value : nullptr;
  if (!expression) return false;
  // Evaluation rewrites the tree in place, so it works on a copy and the L variable keeps its own
  // expression.
  EXPR_N *copy = i3e_expr_copy(expression);
  i3e_evaluate(copy, loc_value_of, loc_var_table());
  // An L that does not reduce to a number makes the function return false, with *value set to 0;
  // without an L expression *value is not touched.
  bool number = i3e_kind_is_value(copy->kind);
  *value = number ? i3e_num_get(copy) : 0;
  i3e_expr_free(copy);
  return number;
}

// The amode numbers that each amode's first amode-level mapping leads to.
std::vector<int> amode_parents() {
  int highest = 0;
  for (EelAmode *a = eel_first_amode(); a; a = eel_amode_next(a))
    highest = std::max<int>(highest, eel_amode_number(a));
  // Indexed by amode number; -1 stands for an amode without a parent and ends the walk in
  // bind_amode.
  std::vector<int> parents(static_cast<size_t>(highest) + 1, -1);
  for (EelAmode *a = eel_first_amode(); a; a = eel_amode_next(a)) {
    for (EelMapping *m = eel_amode_mappings(a); m; m = eel_map_next(m)) {
      if (EelAmode *target = eel_map_target_amode(m)) {
        if (eel_amode_number(a) >= 0)
          parents[static_cast<size_t>(eel_amode_number(a))] = eel_amode_number(target);
        break;
      }
    }
  }
  return parents;
}

// The amode of a section: its own, or for amode 0 its cluster's.
int16_t section_amode(const LocSection *section) {
  if (section->amode != 0 || !section->rule) return section->amode;
  return loc_cluster_amode(eel_rule_cluster(section->rule));
}

// A symbol bound to a section takes the section's amode and MAU where its own
// say nothing or lie on the section amode's chain of parents.
void bind_amode(MUFOM *symbol, const LocSection *section, const std::vector<int> &parents) {
  int16_t own = amode_of(symbol);
  int16_t amode = section_amode(section);
  uint32_t mau = static_cast<uint32_t>(section->mau > 0 ? section->mau : 0);
  // Amode 0 means "not stated" only when the description has no amode numbered 0; otherwise it is
  // compared like the others.
  if (own == 0 && !eel_amode_by_number(0)) {
    symbol->attr_value = static_cast<uint32_t>(amode & 0xF) | (mau << 4);
  } else if (own != amode) {
    int step = amode;
    // Climbs from the section's amode towards its parents. With parents 3 to 2 and 2 to 1, a
    // symbol of amode 1 bound to a section of amode 3 becomes amode 3; a symbol whose amode is not
    // met on the way keeps it. The step limit ends the walk even if the mappings form a circle.
    for (size_t walked = 0; walked < parents.size() && step >= 0; ++walked) {
      step = static_cast<size_t>(step) < parents.size() ? parents[static_cast<size_t>(step)] : -1;
      if (step == own) {
        symbol->attr_value = static_cast<uint32_t>(amode & 0xF) | (mau << 4);
        break;
      }
    }
  }
  // A symbol that kept its amode still gets the section's MAU when its own MAU field is empty.
  if ((symbol->attr_value >> 4) == 0) symbol->attr_value |= mau << 4;
}

// The bounds of the stack or heap section (stack growing down for a negative
// length), once per module.
Bounds &bounds_of(uint32_t kind) {
  Bounds &b = kind == LOC_SF_STACK ? g_stack : g_heap;
  if (b.known) return b;
  b.known = true;
  b.section = loc_section_find(kind, 0, nullptr, 1, current_ref());
  if (!b.section) return b;
  uint64_t address = number_of(b.section->addresses[0]);
  int32_t length = static_cast<int32_t>(b.section->length);
  if (length < 0) {
    // The length is widened to 64 bits before its sign is turned, so the most negative 32-bit
    // value does not overflow. Address 0x1000 with length -0x200 gives begin 0x1200 and end
    // 0x1000.
    b.begin = address + static_cast<uint64_t>(-static_cast<int64_t>(length));
    b.end = address;
  } else {
    b.begin = address;
    b.end = address + static_cast<uint32_t>(length);
  }
  return b;
}

// Writes a value most significant byte first into `width` bytes (low bytes
// kept, zeros on the left).
void put_field(uint8_t *at, uint64_t value, int width) {
  // Fills from the last byte backwards: 0x1234 in three bytes becomes 00 12 34, and a value too
  // wide for the field loses its high bytes.
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// The per-process table of a stack or heap symbol: one address per process;
// the symbol then points at it.
void write_per_process_table(MUFOM *symbol, const LocSection *section,
                             const uint64_t *table_address) {
  int width = address_bytes();
  uint32_t processes = section->processes;
  uint32_t size = processes * static_cast<uint32_t>(width);
  // Without a table address or enough reserved room nothing is written, and the symbol keeps its
  // plain value.
  if (!table_address || g_per_process_next + size > g_per_process_bytes ||
      g_per_process_next + size > g_table.size())
    return;
  uint64_t value = 0;
  EXPR_N *v = loc_var(symbol)->value;
  if (v && i3e_kind_is_value(v->kind)) value = i3e_num_get(v);
  for (uint32_t p = 0; p < processes; ++p) {
    // The symbol's value belongs to process 0, and the other processes are shifted by the distance
    // between their placements. With placements at 0x1000 and 0x1400, a value of 0x1200 becomes
    // 0x1600 for process 1. The section needs one placement for each process.
    uint64_t at = value + section->placements[p].whole - section->placements[0].whole;
    put_field(&g_table[g_per_process_next + p * static_cast<uint32_t>(width)], at, width);
  }
  set_number(symbol, *table_address + g_per_process_next);
  g_per_process_next += size;
}

// The bytes of the table for a module.
uint32_t table_bytes(uint32_t processes, uint32_t symbols, uint32_t entries, bool with_entries) {
  // Summed in 64 bits and capped rather than cut, so a huge count cannot wrap round to a small
  // size that would pass the limit check.
  uint64_t bytes =
      static_cast<uint64_t>(processes) * symbols * static_cast<uint64_t>(address_bytes()) +
      (with_entries ? static_cast<uint64_t>(entries) * kCopyEntryBytes : 0) + kCopyEndMarkerBytes;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

bool space_selected(const LocSection *section) {
  uint32_t selection = loc_settings().space_selection;
  // A selection of 1 takes every section; other values are a bit mask by space index, so 6 picks
  // spaces 1 and 2. A section without a rule counts as space 0, and an index of 32 or more is
  // rejected before the shift, which would be undefined for it.
  if (selection == 1) return true;
  uint16_t index = section->rule ? eel_rule_space_index(section->rule) : 0;
  return index < 32 && (selection & (1u << index));
}

}  // namespace

// Decides which sections get an entry, both when loc_copy_table_check counts them and when
// loc_copy_table_build writes them; the two must use the same test or the table size will not fit
// its content. ROM copies, empty sections and those with index 0 or -1 get none. A section with an
// unshared copy gets an entry, and so does a blank one, with or without a copy.
bool loc_needs_copy_entry(const LocSection *section) {
  if (section->index == 0 || section->index == -1) return false;
  if ((section->flags & LOC_SF_ROM_COPY) || section->length == 0) return false;
  if (section->copy && !(section->flags & LOC_SF_SHARED_COPY)) return true;
  return (section->attributes & LOC_SA_BLANK) != 0;
}

// Walks the module's externals and generates the sections that locator names ask for, before
// anything has an address. The counts and flags it leaves in scan are the input of
// loc_copy_table_check, so it has to run first; loc_define_lc_symbols gives the same names their
// values later.
void loc_scan_lc_symbols(LcScan *scan) {
  LocSettings &s = loc_settings();
  LocLoadModule *module = current_module();
  uint32_t index = 0;
  for (MUFOM *x = loc_var_next('X', &index); x; ++index, x = loc_var_next('X', &index)) {
    if (!is_locator_name(x)) continue;
    Suffix suffix = suffix_of(x->name);
    const std::string &t = suffix.text;
    int16_t amode = amode_of(x);
    if (t == "bs" || t == "es") {
      // The call stands left of the && so that the plain form generates its section too; only the
      // form with the final 'i' needs room in the table.
      if (loc_generated_section(LOC_SF_STACK, amode, nullptr) && suffix.per_process)
        ++scan->table_symbols;
    } else if (t == "bh" || t == "eh") {
      if (loc_generated_section(LOC_SF_HEAP, amode, nullptr) && suffix.per_process)
        ++scan->table_symbols;
    } else if (t.compare(0, 2, "u_") == 0) {
      const char *name = x->name + std::strlen(kLocatorSymbolPrefix) + 2;
      EelSectionRule *rule = reserved_rule(name, amode);
      // A rule with a fixed address needs no section, since loc_define_lc_symbols takes the
      // address straight from the rule. Otherwise a section is generated to be located, and an
      // earlier value of the symbol is dropped.
      if (rule && !eel_number_given(*eel_rule_address(rule))) {
        LocSection *section = loc_generated_section(LOC_SF_RESERVED, amode, name);
        if (section) section->rule = rule;
        clear_value(x);
      }
    } else if (t.size() >= 3 && t[0] == 'u' && t[2] == '_') {
      loc_generated_section(LOC_SF_RESERVED, amode, t.c_str() + 3);
    } else if (t == "cp") {
      scan->refers_cp = true;
      scan->table = loc_generated_section(LOC_SF_COPY_TABLE, amode, nullptr);
    } else if (t == "pm") {
      // The latest input that refers to this name becomes the start input; replacing a different
      // one brings the warning.
      if (s.start_input && s.start_input != s.current)
        loc_message(LOC_W110_REDEFINITION_SYSTEM_START);
      scan->refers_pm = true;
      s.start_input = s.current;
      scan->table = loc_generated_section(LOC_SF_COPY_TABLE, amode, nullptr);
    } else if (t == "zp") {
      if (suffix.per_process && has_zero_page_section(module)) ++scan->table_symbols;
    }
  }
}

// Fixes the length of the copy table from the scan and the module's sections, and keeps on the
// module and the input what loc_copy_table_build needs later, when the scan is no longer at hand.
void loc_copy_table_check(const LcScan &scan, LocLoadModule *module) {
  LocSettings &s = loc_settings();
  uint32_t blanks = 0, copies = 0;
  for (LocSection *x = module ? module->sections : nullptr; x; x = x->next) {
    if (!loc_needs_copy_entry(x)) continue;
    // Blank is tested first, as in loc_copy_table_build, so a blank section that also has a copy
    // counts once, as a clear entry.
    if (x->attributes & LOC_SA_BLANK)
      ++blanks;
    else
      ++copies;
  }
  LocSection *table = scan.table;
  if (!table && module) table = loc_section_find(LOC_SF_COPY_TABLE, 0, nullptr, 1, current_ref());
  // Per-process symbols need a place even if nothing refers to the table itself, so a section is
  // generated for them.
  if (!table && scan.table_symbols > 0)
    table = loc_generated_section(LOC_SF_COPY_TABLE, 0, nullptr);
  if (!scan.refers_cp) {
    if (blanks) loc_message(LOC_W125_COPY_TABLE_NOT);
    if (copies) loc_message(LOC_W112_COPY_TABLE_NOT);
  }
  // A table whose module does not refer to __lc_cp still holds its
  // per-process part and end marker, so that its symbols have a place.
  if (table && table->index != 0 && table->index != -1) {
    uint32_t bytes =
        table_bytes(module_processes(), scan.table_symbols, blanks + copies, scan.refers_cp);
    if (bytes >= kCopyTableLimit) {
      std::string text = "Copy table of " +
                         std::string(s.current && s.current->name ? s.current->name : "??") +
                         " needs " + std::to_string(bytes) + " bytes, more than " +
                         std::to_string(kCopyTableLimit - 1);
      loc_message(LOC_E242_TEXT, text.c_str());
      // A length of 0 makes loc_copy_table_build stop early, so an oversized table leaves no bytes
      // to emit.
      table->length = 0;
    } else {
      uint32_t mau = static_cast<uint32_t>(table->mau > 0 ? table->mau : 8);
      uint64_t bits = static_cast<uint64_t>(bytes) * 8;
      // Rounded up to whole MAUs: 21 bytes are 168 bits, which take 11 MAUs of 16 bits.
      table->length = static_cast<uint32_t>((bits + mau - 1) / mau);
    }
  }
  if (module) module->table_symbols = scan.table_symbols;
  if (s.current) {
    if (scan.refers_cp) s.current->flags |= LOC_INPUT_REFERS_CP;
    if (scan.refers_pm) s.current->flags |= LOC_INPUT_REFERS_PM;
  }
}

// Builds the table's bytes once the sections have addresses: a zeroed per-process area, then one
// entry for each section that needs one, then the end marker. It depends on the length, symbol
// count and flags left by loc_copy_table_check. It has to run before loc_define_lc_symbols, which
// fills the per-process area, and before loc_copy_table_emit, which sends the bytes out.
void loc_copy_table_build(LocSection *table) {
  g_table.clear();
  g_table_section = table;
  g_per_process_next = 0;
  g_per_process_bytes = 0;
  if (!table || table->length == 0) return;
  LocSettings &s = loc_settings();
  I3E_CHECK(s.total_processes > 0, "nbr_proceses > 0", kModule);
  LocLoadModule *module = current_module();
  uint32_t bytes = table->length * static_cast<uint32_t>(mau_bytes(table->mau));
  if (bytes >= kCopyTableLimit) return;  // reported in pass 1
  g_table.assign(bytes, 0);
  uint32_t symbols = module ? module->table_symbols : 0;
  g_per_process_bytes = module_processes() * symbols * static_cast<uint32_t>(address_bytes());
  uint32_t at = std::min<uint32_t>(g_per_process_bytes, bytes);
  bool refers_cp = s.current && (s.current->flags & LOC_INPUT_REFERS_CP);
  for (LocSection *x = module && refers_cp ? module->sections : nullptr; x; x = x->next) {
    if (!loc_needs_copy_entry(x)) continue;
    // An entry is written only if the end marker still fits behind it.
    if (at + kCopyEntryBytes + kCopyEndMarkerBytes > bytes) break;
    bool clear = (x->attributes & LOC_SA_BLANK) != 0;
    int section_log = loc_log2(static_cast<uint64_t>(x->mau > 0 ? x->mau : 8));
    int32_t space_mau = x->rule ? eel_rule_space_mau(x->rule) : 0;
    // Without a known space MAU the section's own is used, and no scaling takes place.
    int space_log = space_mau > 0 ? loc_log2(static_cast<uint64_t>(space_mau)) : section_log;
    uint64_t destination = number_of(x->addresses[0]);
    // Destination and length are both brought to the finer of the two units. With a space MAU of
    // 16 bits and a section MAU of 8, address 0x100 becomes 0x200 here and the length stays; in
    // the opposite case the address stays and a length of 0x20 becomes 0x40 below.
    if (space_log - section_log > 0) destination <<= (space_log - section_log);
    destination += x->subunits[0];
    uint64_t source = clear || !x->copy ? 0 : number_of(x->copy->addresses[0]);
    uint64_t length = x->length;
    if (section_log - space_log > 0) length <<= (section_log - space_log);
    g_table[at] = clear ? kCopyEntryClear : kCopyEntryCopy;
    // The offsets 1, 4 and 7 are fixed here while the widths come from kCopyEntryFieldBytes, so a
    // change to either must be carried to the other.
    put_field(&g_table[at + 1], destination, kCopyEntryFieldBytes[1]);
    put_field(&g_table[at + 4], source, kCopyEntryFieldBytes[2]);
    put_field(&g_table[at + 7], length, kCopyEntryFieldBytes[3]);
    at += kCopyEntryBytes;
  }
  // The end marker: the byte after the last entry, already 0; the table
  // ends there.
  g_table.resize(std::min<uint32_t>(at + kCopyEndMarkerBytes, bytes));
}

// Gives the module's locator symbols their values from the located sections, and lists the
// externals that remain without one. The branches are tried in order: exact names first, then the
// forms that carry a section or group name behind their letters. Most branches also bind the
// symbol to a section, from which bind_amode takes amode and MAU.
void loc_define_lc_symbols(const uint64_t *table_address, uint64_t entries_address) {
  LocSettings &s = loc_settings();
  std::vector<int> parents = amode_parents();
  uint32_t index = 0;
  for (MUFOM *x = loc_var_next('X', &index); x; ++index, x = loc_var_next('X', &index)) {
    // Cleared for some unresolved names to keep them out of the map; other unresolved symbols are
    // still added to it.
    bool mapped = true;
    if (!is_locator_name(x)) {
      x->flags &= static_cast<uint16_t>(~kReaderMark);
      if (!has_value(x)) loc_list_unresolved(x->name);
      if (s.map_wanted) loc_map_add_symbol(x);
      continue;
    }
    x->flags |= kDefinedByLocator;
    Suffix suffix = suffix_of(x->name);
    const std::string &t = suffix.text;
    const char *rest = t.c_str();
    LocSection *bound = nullptr;
    bool unresolved = false;
    if (t == "bs" || t == "es" || t == "bh" || t == "eh") {
      Bounds &b = bounds_of(t[1] == 's' ? LOC_SF_STACK : LOC_SF_HEAP);
      if (!b.section) {
        unresolved = true;
      } else {
        set_number(x, t[0] == 'b' ? b.begin : b.end);
        bound = b.section;
        bind_amode(x, bound, parents);
        // Must follow set_number: the table is computed from the symbol's value, which is then
        // replaced by the table's address.
        if (suffix.per_process) write_per_process_table(x, bound, table_address);
      }
    } else if (t == "cp") {
      set_number(x, entries_address);
      bound = loc_section_find(LOC_SF_COPY_TABLE, 0, "table", 1, current_ref());
      if (bound) bind_amode(x, bound, parents);
    } else if (t == "pm" || t == "zp" || (t == "gp" && !suffix.per_process)) {
      // No value on this target; left as they are.
    } else if (t.size() >= 3 && (t.compare(0, 2, "cb") == 0 || t.compare(0, 2, "ce") == 0)) {
      // The section name starts after three characters, so "cb_data" asks about the copy of
      // section "data".
      LocSection *section = loc_section_find(~0u, LOC_SF_ROM_COPY, rest + 3, 0, current_ref());
      if (!section || !section->copy) {
        unresolved = true;
      } else {
        uint64_t begin = number_of(section->copy->addresses[0]);
        // The end is one past the last unit: a copy at 0x800 with length 0x40 gives 0x840.
        set_number(x, t[1] == 'b' ? begin : begin + section->copy->length);
        bound = section->copy;
        bind_amode(x, bound, parents);
      }
    } else if (t.size() >= 3 && t.compare(0, 2, "gb") == 0) {
      set_number(x, group_base(rest + 3, amode_of(x)));
    } else if (t.size() >= 2 && (t[0] == 'b' || t[0] == 'e') && t[1] == '_') {
      LocSection *section = loc_section_find(~0u, LOC_SF_ROM_COPY, rest + 2, 0, current_ref());
      uint64_t begin = 0;
      // The address comes from the section's L variable, so a section whose L is absent or not a
      // number counts as unresolved.
      if (!section || !section_l_value(section, &begin)) {
        unresolved = true;
        mapped = false;
      } else {
        set_number(x, t[0] == 'b' ? begin : begin + section->length);
        bound = section;
        bind_amode(x, bound, parents);
      }
    } else if (t.compare(0, 2, "u_") == 0) {
      const char *name = rest + 2;
      EelSectionRule *rule = reserved_rule(name, amode_of(x));
      LocSection *section = loc_section_find(LOC_SF_RESERVED, 0, name, 1, current_ref());
      uint64_t value = 0;
      // An address fixed by the rule wins over a generated section; the symbol is then bound to no
      // section and keeps its own amode.
      if (rule && eel_number_given(*eel_rule_address(rule))) {
        set_number(x, number_of(*eel_rule_address(rule)));
      } else if (section && section_l_value(section, &value)) {
        set_number(x, value);
        bound = section;
        bind_amode(x, bound, parents);
      } else {
        unresolved = true;
      }
    } else if (t.size() >= 3 && t[0] == 'u' && t[2] == '_' &&
               (t[1] == 'b' || t[1] == 'e' || t[1] == 'l')) {
      LocSection *section = loc_section_find(LOC_SF_RESERVED, 0, rest + 3, 1, current_ref());
      if (!section) {
        unresolved = true;
        mapped = false;
      } else {
        uint64_t begin = number_of(section->addresses[0]);
        // The 'l' form yields a length instead of an address, but the symbol is bound to the
        // section like the other two.
        uint64_t value = t[1] == 'b'   ? begin
                         : t[1] == 'e' ? begin + section->length
                                       : section->length;
        set_number(x, value);
        bound = section;
        bind_amode(x, bound, parents);
      }
    } else if (t.size() >= 3 && t[0] == 'u' && t[2] == '_') {
      // Another character in the place of b, e or l: unresolved.
      unresolved = true;
    } else if (!has_value(x)) {
      loc_list_unresolved(x->name);
    }
    if (unresolved) {
      // A value left from before must go, or later evaluations would still use it for a symbol
      // reported as unresolved.
      clear_value(x);
      loc_list_unresolved(x->name);
    }
    if (s.map_wanted && mapped) loc_map_add_symbol(x);
  }
}

// Sends the finished table to the output in small pieces through add, moving the P variable of the
// output section along with them. The table must have been built, and its per-process part filled,
// beforehand.
void loc_copy_table_emit(LocImageAddFn add) {
  LocSection *table = g_table_section;
  // The emitted mark is set only after these checks, so a call that is turned down here does not
  // use up the module's one emission.
  if (!add || !table || g_table.empty() || g_table_emitted || !space_selected(table)) return;
  g_table_emitted = true;
  int output = loc_section_map_get(static_cast<uint32_t>(table->index));
  MUFOM *p = i3e_var_get('P', static_cast<uint32_t>(output), nullptr, nullptr);
  if (!p) return;
  // The table's address: its section's address, the cluster's base added
  // once, as for every section.
  uint64_t address = number_of(table->addresses[0]);
  set_number(p, address);
  int unit = mau_bytes(table->mau);
  size_t marker = g_table.size() - kCopyEndMarkerBytes;
  size_t at = 0;
  for (int field = 0; at < marker; field = (field + 1) % 4) {
    // Pieces repeat the field widths of an entry from the start of the table; the last one is cut
    // short so that it does not run into the end marker.
    size_t width = std::min<size_t>(static_cast<size_t>(kCopyEntryFieldBytes[field]), marker - at);
    add(static_cast<uint32_t>(width), &g_table[at], static_cast<uint32_t>(table->index),
        static_cast<uint32_t>(output), 0);
    address += width / static_cast<size_t>(unit);
    // P is brought up to date before the next piece is added, so it stands at that piece's
    // address.
    set_number(p, address);
    at += width;
  }
  add(kCopyEndMarkerBytes, &g_table[marker], static_cast<uint32_t>(table->index),
      static_cast<uint32_t>(output), 0);
  set_number(p, address + kCopyEndMarkerBytes / unit);
}

// Finds the amode through which a cluster is reached: from the cluster's memory to its bus, then
// to an amode whose first mapping leads to a space with a mapping to that same bus. Failing that,
// it is the cluster's largest amode, and 0 if there is none or no cluster is given.
int16_t loc_cluster_amode(const EelCluster *cluster) {
  if (!cluster) return 0;
  EelMapping *memory = eel_cluster_mappings(cluster);
  EelMapping *bus_entry = memory ? eel_map_find_kind(memory, EEL_KIND_BUS) : nullptr;
  EelBus *bus = bus_entry ? eel_map_target_bus(bus_entry) : nullptr;
  if (bus) {
    std::vector<EelAmode *> amodes;
    for (EelAmode *a = eel_first_amode(); a; a = eel_amode_next(a)) amodes.push_back(a);
    // Sorted by name so that, when several amodes reach the bus, the choice does not depend on
    // their order in the description; an amode without a name sorts as an empty one.
    std::stable_sort(amodes.begin(), amodes.end(), [](EelAmode *a, EelAmode *b) {
      return std::strcmp(eel_amode_name(a) ? eel_amode_name(a) : "",
                         eel_amode_name(b) ? eel_amode_name(b) : "") < 0;
    });
    for (EelAmode *a : amodes) {
      EelMapping *first = eel_amode_mappings(a);
      EelMapping *space_entry = first ? eel_map_find_kind(first, EEL_KIND_SPACE) : nullptr;
      EelSpace *space = space_entry ? eel_map_target_space(space_entry) : nullptr;
      for (EelMapping *m = space ? eel_space_mappings(space) : nullptr; m; m = eel_map_next(m)) {
        EelMapping *b = eel_map_find_kind(m, EEL_KIND_BUS);
        if (b && eel_map_target_bus(b) == bus) return eel_amode_number(a);
      }
    }
  }
  if (EelAmode *largest = eel_cluster_largest_amode(cluster)) return eel_amode_number(largest);
  return 0;
}

// Defines one output section for each cluster that holds anything, with its attribute letters,
// MAU, start and size. The P variable set here is the one that emitting the copy table later reads
// and moves.
void loc_output_sections() {
  for (EelCluster *cluster = eel_first_cluster(); cluster; cluster = eel_cluster_next(cluster)) {
    auto *record = reinterpret_cast<LocCluster *>(cluster->user);
    // The cluster's user field carries the locator's own record; a cluster without one, or with
    // nothing placed in it, gets no output section.
    if (!record || record->extent == 0) continue;
    uint16_t attributes = eel_cluster_attributes(cluster);
    std::string letters = "A";
    constexpr struct {
      uint16_t bit;
      char letter;
    } kClusterLetters[] = {{0x1, 'W'}, {0x2, 'R'},  {0x4, 'W'},
                           {0x8, 'B'}, {0x10, 'X'}, {0x20, 'G'}};
    for (const auto &row : kClusterLetters)
      if (attributes & row.bit) letters += row.letter;
    // Attributes 0x6 with amode 2 give "ARWY2".
    letters += "Y" + std::to_string(loc_cluster_amode(cluster));
    int status = 0;
    int index = i3e_section_define_attrs(eel_cluster_name(cluster), letters.c_str(), &status);
    if (index <= 0) loc_message(LOC_F411_OUT_OF_MEMORY);
    if (SECTION_REC *section = i3e_section_at(index))
      section->mau_bits = static_cast<uint16_t>(eel_cluster_mau(cluster));
    EelMapping *memory = eel_cluster_mappings(cluster);
    // The lowest used address is relative to the start of the memory: a start of 0x8000 and a
    // lowest of 0x100 give 0x8100.
    uint64_t start = (memory ? number_of(*eel_map_start(memory)) : 0) + record->lowest;
    for (int letter : {'L', 'R', 'P'})
      set_number(i3e_var_get(letter, static_cast<uint32_t>(index), nullptr, nullptr), start);
    set_number(i3e_var_get('S', static_cast<uint32_t>(index), nullptr, nullptr), record->extent);
  }
}

// Has to run between modules: a leftover emitted mark would suppress the next module's table, and
// bounds still marked as known would give its stack and heap symbols the previous module's
// addresses.
void loc_copy_module_reset() {
  g_table.clear();
  g_table_section = nullptr;
  g_per_process_bytes = 0;
  g_per_process_next = 0;
  g_table_emitted = false;
  g_stack = Bounds();
  g_heap = Bounds();
}

// The pointer leads into g_table itself and holds only until the table is next built or reset;
// with a length of 0 it must not be read.
const uint8_t *loc_copy_table_bytes(uint32_t *length) {
  *length = static_cast<uint32_t>(g_table.size());
  return g_table.data();
}
