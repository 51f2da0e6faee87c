// The locate map: its shared fields and the parts written per input in pass 2
// (load-module map, "Symbols:", "Sections:") and, once placement is done, the
// process table and the map per cluster. Lines are built in strings, so
// no name or file name, however long, overruns a line.
#include "loc_map.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "eel_load_module.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_model.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "loc_actions.h"
#include "loc_debug.h"
#include "loc_describe.h"
#include "loc_memory.h"
#include "loc_place.h"
#include "loc_records.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_var.h"
#include "ptrvec.h"

namespace {

constexpr const char kLoadModuleHeading[] =
    "\n\nM A P   p e r   L O A D _ M O D\n===============================\n";
constexpr const char kSortedOnSymbol[] = "Sorted on symbol";
constexpr const char kSortedOnAddress[] = "Sorted on address";
constexpr const char kDashes[] =
    "----------------------------------------------------------------------";

// Column headings: "Section", "Physical", "Virtual", "Size".
constexpr const char kHeadingSection[] = "Section";
constexpr const char kHeadingPhysical[] = "Physical";
constexpr const char kHeadingVirtual[] = "Virtual";
constexpr const char kHeadingSize[] = "Size";

// Symbol kinds of the "Symbols:" part.
enum SymbolKind : int {
  SYMBOL_PLAIN = 0,
  SYMBOL_SUBUNIT = 1,
  SYMBOL_UNRESOLVED = 2,
  SYMBOL_GLOBAL = 3,
};

// Symbol flag of a global symbol.
constexpr uint16_t kGlobalFlag = 0x100;

struct MapSymbol {
  std::string name;
  uint64_t address;
  uint32_t subunit;
  int kind;
};

struct SpaceSymbols {
  size_t longest = 0;
  std::vector<MapSymbol> symbols;
};

bool g_heading_written = false;
const LocInput *g_sections_written = nullptr;  // the input whose sections are in the map
std::map<std::string, SpaceSymbols> g_spaces;  // by space name

FILE *map_stream() {
  LocSettings &s = loc_settings();
  return s.map_wanted ? s.map : nullptr;
}

void put(const std::string &text) {
  if (FILE *map = map_stream()) std::fwrite(text.data(), 1, text.size(), map);
}

// Pads or cuts the line to the column.
void to_column(std::string &line, size_t column) { line.resize(column, ' '); }

std::string format(const char *form, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *form, ...) {
  va_list args;
  va_start(args, form);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, form, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, form, again);
  va_end(again);
  return text;
}

// The value of a copy of the expression, evaluated against the locator's
// variables; false when it does not reduce to a number.
// Gives the variables of a tree that carry no record the module's record of
// their letter and index (the debug part's section items name them so).
void attach_module_variables(EXPR_N *node) {
  if (!node) return;
  if (i3e_kind_is_variable(node->kind)) {
    if (!node->var.rec) {
      node->var.rec = loc_var_find(node->kind & 0x1F, node->var.index);
      if (node->var.rec) ++node->var.rec->refs;
    }
    return;
  }
  if (!i3e_kind_is_operator(node->kind)) return;
  attach_module_variables(node->op.first);
  if (!i3e_kind_is_partner(node->kind)) attach_module_variables(node->op.second);
}

bool value_of(const EXPR_N *expression, uint64_t *value) {
  *value = 0;
  if (!expression) return false;
  EXPR_N *copy = i3e_expr_copy(expression);
  attach_module_variables(copy);
  i3e_evaluate(copy, loc_value_of, nullptr);
  bool number = i3e_kind_is_value(copy->kind);
  if (number) *value = i3e_num_get(copy);
  i3e_expr_free(copy);
  return number;
}

uint64_t number_of(const EXPR_N &number) {
  return i3e_kind_is_value(number.kind) ? i3e_num_get(&number) : 0;
}

std::string hex_digits(uint64_t value, int bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits(2 * static_cast<size_t>(bytes > 0 ? bytes : 0), '0');
  size_t at = digits.size();
  for (int i = 0; i < bytes && i < 8; ++i) {
    unsigned byte = static_cast<unsigned>((value >> (8 * i)) & 0xFF);
    digits[--at] = kDigits[byte & 0xF];
    digits[--at] = kDigits[byte >> 4];
  }
  return digits;
}

// ---- Load-module map ----

struct ModuleLine {
  std::string name;
  uint64_t address;
  uint32_t bit_offset;
  std::string text;
};

// The section's size in units of its space: MAU width times length divided by
// the space's MAU width, the remainder as the sub-unit part.
void section_size(const LocSection *section, uint64_t *size, uint32_t *rest) {
  int32_t length = static_cast<int32_t>(section->length);
  uint64_t bits = static_cast<uint64_t>(length < 0 ? -static_cast<int64_t>(length) : length) *
                  static_cast<uint64_t>(section->mau > 0 ? section->mau : 8);
  int32_t unit = section->rule ? eel_rule_space_mau(section->rule) : 0;
  if (unit <= 0) unit = section->mau > 0 ? section->mau : 8;
  *size = bits / static_cast<uint64_t>(unit);
  *rest = static_cast<uint32_t>(bits % static_cast<uint64_t>(unit));
}

// ---- Process table and map per cluster ----

constexpr uint32_t kMapWritten = 4;

std::string cut_trailing_blanks(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

struct ProcessLine {
  uint32_t process;
  std::string text;
};

void write_process_table() {
  put("P r o c e s s   t a b l e\n=========================\n\n");
  put("Pid #\t\tLoad_mod\n");
  std::vector<ProcessLine> lines;
  for (LocInput *input = loc_settings().inputs; input; input = input->next) {
    LocLoadModuleRef *module = input->load_module;
    uint32_t count = module ? loc_desc_load_module_processes(module) : 0;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t process = loc_desc_load_module_process(module, i);
      lines.push_back({process, format("%04ld\t\t%s", static_cast<long>(process),
                                       input->name ? input->name : "??")});
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const ProcessLine &a, const ProcessLine &b) {
    return a.process < b.process;
  });
  for (const ProcessLine &line : lines) put(cut_trailing_blanks(line.text) + "\n");
}

struct ClusterLine {
  uint64_t physical;
  uint32_t physical_subunit;
  std::string name;
  uint64_t size;
  std::string text;
};

// The chip and the offset inside it of a cluster position. On lanes side by
// side the chip is the lane's that holds the position's first bit, *bits
// (bits past the address on entry) the bit inside that chip's MAU, and *lane
// is set.
EelChip *chip_position(const EelCluster *cluster, const EXPR_N &address, uint64_t *offset,
                       uint32_t *bits, bool *lane) {
  *offset = 0;
  *lane = false;
  for (EelMapping *m = eel_cluster_mappings(cluster); m; m = eel_map_next(m)) {
    if (!eel_map_contains(m, &address)) continue;
    EXPR_N at = address;
    EelChip *chip = nullptr;
    *lane = loc_lane_chip_at(m, &at, &chip, bits);
    if (!*lane) chip = eel_chip_at(&at, m);
    if (!chip) return nullptr;
    *offset = number_of(at);
    return chip;
  }
  return nullptr;
}

void write_chips(const EelCluster *cluster) {
  std::set<const EelChip *> written;
  bool first = true;
  auto put_chip = [&](EelChip *chip, bool side) {
    if (!written.insert(chip).second) return;
    if (!first) put(side ? "|" : ", ");
    put(eel_chip_name(chip));
    first = false;
  };
  for (EelMapping *m = eel_cluster_mappings(cluster); m; m = eel_map_next(m)) {
    uint32_t lanes = loc_lane_area_of(m);
    if (lanes < loc_area_table().size()) {
      // Lanes side by side: the chips of every lane at one address, then the
      // chips that follow them in address order.
      std::vector<EelChip *> row;
      for (const ChipReference &ref : loc_area_table()[lanes].chips)
        if (ref.chip < loc_chip_table().size()) row.push_back(loc_chip_table()[ref.chip].chip);
      while (!row.empty() && row.front()) {
        bool side = false;
        for (EelChip *&lane : row) {
          for (EelChip *parallel = lane; parallel; parallel = eel_chip_next_parallel(parallel)) {
            put_chip(parallel, side);
            side = true;
          }
          lane = eel_chip_next_serial(lane);
        }
      }
      continue;
    }
    uint32_t offset = 0, size = 0, total = 0;
    EelChip *chip = eel_map_chip_position(m, &offset, &size, &total);
    for (EelChip *serial = chip; serial; serial = eel_chip_next_serial(serial)) {
      bool side = false;
      for (EelChip *parallel = serial; parallel; parallel = eel_chip_next_parallel(parallel)) {
        put_chip(parallel, side);
        side = true;
      }
    }
  }
  put("\n");
}

void write_cluster(EelCluster *cluster) {
  LocCluster *record = loc_cluster_record(cluster);
  if (!record) return;
  record->written |= kMapWritten;
  int aw = loc_map_address_width(), vw = aw;
  int32_t cluster_mau = eel_cluster_mau(cluster);
  std::vector<ClusterLine> lines;
  for (int i = 0; i < ptrvec_count(record->sections); ++i) {
    auto *s = static_cast<LocSection *>(ptrvec_get(record->sections, i));
    if (!s || !s->name || !*s->name || s->length == 0 || !(s->flags & LOC_SF_PLACED)) continue;
    bool reserved = s->rule && eel_rule_class(s->rule) == 4 && (s->flags & LOC_SF_ABSOLUTE);
    if (!s->file && !reserved) continue;
    uint32_t processes = s->file ? s->processes : 1;
    LocLoadModuleRef *module = s->file ? s->file->load_module : nullptr;
    for (uint32_t p = 0; p < processes; ++p) {
      ClusterLine line;
      uint32_t pid = module ? loc_desc_load_module_process(module, p) : 0;
      line.name = loc_map_section_name(s);
      EXPR_N base = loc_cluster_base(cluster);
      EXPR_N address = eel_add(base, eel_number(s->placements[p].whole));
      uint64_t chip_offset = 0;
      int shift = s->rule ? loc_space_shift(s) : 0;
      uint32_t fraction_bits = shift > 0 ? s->placements[p].fraction >> (32 - shift) : 0;
      uint32_t lane_bits = fraction_bits;
      bool lane = false;
      EelChip *chip = chip_position(cluster, address, &chip_offset, &lane_bits, &lane);
      uint32_t bits = 0;
      if (lane) {
        bits = lane_bits;
      } else if (s->rule) {
        // The bits that the translation to the bus leaves (the engine counts
        // them in space MAUs) and those of the position's fraction, in whole
        // bus MAUs and the bits left over.
        EXPR_N bus = address;
        uint32_t rest = eel_rule_to_bus(s->rule, 0, &bus);
        int32_t space_mau = eel_rule_space_mau(s->rule), bus_mau = eel_rule_bus_mau(s->rule);
        bits = rest * static_cast<uint32_t>(space_mau > 0 ? space_mau : 8) + fraction_bits;
        if (bus_mau > 0) {
          chip_offset += bits / static_cast<uint32_t>(bus_mau);
          bits %= static_cast<uint32_t>(bus_mau);
        }
      }
      line.physical = chip_offset;
      line.physical_subunit = bits;
      uint64_t virtual_address = number_of(s->addresses[p]);
      int32_t mau = s->mau > 0 ? s->mau : 8;
      int32_t width = cluster_mau > 0 ? cluster_mau : mau;
      uint64_t bits_total = static_cast<uint64_t>(mau) * s->length;
      line.size = bits_total / static_cast<uint64_t>(width);
      uint32_t size_rest = static_cast<uint32_t>(bits_total % static_cast<uint64_t>(width));
      std::string amode;
      if (!s->rule) {
        amode = "<==ERROR    ";
      } else if (s->flags & LOC_SF_ABSOLUTE) {
        amode = "(absolute)  ";
      } else {
        EelAmode *a = eel_rule_amode(s->rule);
        amode = format("%-12s", a && eel_amode_name(a) ? eel_amode_name(a) : "");
      }
      line.text = format("%04ld    ", static_cast<long>(pid)) +
                  loc_map_name_field(line.name.c_str(), 8) +
                  loc_map_address(line.physical, aw, line.physical_subunit, true) +
                  loc_map_address(virtual_address, vw, s->subunits[p], true) +
                  loc_map_address(line.size, vw, size_rest, true) + amode +
                  format("%-12s", chip ? eel_chip_name(chip) : "");
      lines.push_back(line);
    }
  }
  if (lines.empty()) return;
  std::stable_sort(lines.begin(), lines.end(), [](const ClusterLine &a, const ClusterLine &b) {
    if (a.physical != b.physical) return a.physical < b.physical;
    if (a.physical_subunit != b.physical_subunit) return a.physical_subunit < b.physical_subunit;
    if (a.name != b.name) return a.name < b.name;
    return a.size < b.size;
  });
  put(format("\n\nCluster: %s\nChips:\t ", eel_cluster_name(cluster)));
  write_chips(cluster);
  put(format("\nPid #\tSection\t\t%-*s%-*s%-*sAmode       Chip\n", 2 * aw + 6, "Physical",
             2 * vw + 6, "Virtual", 2 * vw + 6, "Size"));
  for (const ClusterLine &line : lines) put(line.text + "\n");
}

bool same_memory(const EelMapping *a, const EelMapping *b) {
  if (!a || !b) return false;
  const char *la = eel_map_find_label(a), *lb = eel_map_find_label(b);
  if ((la == nullptr) != (lb == nullptr)) return false;
  if (la && std::strcmp(la, lb) != 0) return false;
  EXPR_N start_a = *eel_map_start(a);
  EXPR_N start_b = *eel_map_start(b);
  return eel_equal(start_a, start_b);
}

}  // namespace

void loc_map_width(long n) {
  LocSettings &s = loc_settings();
  if (n > s.map_width) s.map_width = static_cast<int>(std::min<long>(n, 0x7FFF));
}

int loc_map_address_width() {
  const ReaderState &state = loc_reader_state();
  int width = (state.maus_per_address * state.bits_per_mau + 7) / 8;
  return width > 0 ? width : 3;
}

std::string loc_map_address(uint64_t value, int width, uint32_t subunit, bool with_subunit) {
  std::string text = "0x" + hex_digits(value, width);
  if (with_subunit) text += subunit ? format(".%-3x", subunit) : "    ";
  return text;
}

std::string loc_map_name_field(const char *name, int column) {
  std::string text = name ? name : "";
  if (text.size() < 16) {
    text.resize(15, ' ');
    return text + "\t";
  }
  return text + "\n" + std::string(static_cast<size_t>(column + 16), ' ');
}

std::string loc_map_section_name(const LocSection *section) {
  std::string name =
      section->name && section->name[0] && section->name[0] != ' ' ? section->name : "nameless";
  if (section->flags & LOC_SF_ROM_COPY) return "[" + name + "]";
  return name;
}

bool loc_map_physical(const LocSection *section, uint32_t process, uint64_t *address,
                      EelChip **chip) {
  *address = 0;
  *chip = nullptr;
  if (!section->rule || process >= section->processes) return false;
  EelCluster *cluster = eel_rule_cluster(section->rule);
  EelMapping *memory = eel_cluster_mappings(cluster);
  if (!memory) return false;
  // The position is relative to the start of the cluster's memory.
  EXPR_N position = eel_number(section->placements[process].whole);
  position = eel_add(position, *eel_map_start(memory));
  EelMapping *holder = memory;
  for (EelMapping *m = memory; m; m = eel_map_next(m))
    if (eel_map_contains(m, &position)) {
      holder = m;
      break;
    }
  if (!loc_lane_chip_at(holder, &position, chip)) *chip = eel_chip_at(&position, holder);
  *address = number_of(position);
  return true;
}

void loc_write_map_load_module(LocInput *input) {
  FILE *map = map_stream();
  if (!map) return;
  if (!g_heading_written) {
    put(kLoadModuleHeading);
    g_heading_written = true;
  }
  if (!input || !input->name || input->kind != LOC_INPUT_OBJECT || !input->load_module) return;
  LocLoadModule *module = loc_load_module_record(input->load_module);
  uint32_t processes = loc_desc_load_module_processes(input->load_module);
  int aw = loc_map_address_width(), vw = aw;
  int address_width = 2 * vw + 6, physical_width = 2 * aw + 6;

  std::string heading = format("\n\nLoad module %s:\n", input->name);
  heading += format("%-15s\t", kHeadingSection);
  heading += format("%-*s", address_width, kHeadingVirtual);
  heading += format("%-*s", address_width, kHeadingSize);
  for (uint32_t p = 0; p < processes; ++p) {
    if (aw < 3)
      heading +=
          format("P#%04lu    ",
                 static_cast<unsigned long>(loc_desc_load_module_process(input->load_module, p)));
    else
      heading += format("%-*s", physical_width, kHeadingPhysical);
  }
  heading += '\n';
  put(heading);

  std::vector<ModuleLine> lines;
  for (LocSection *section = module ? module->sections : nullptr; section;
       section = section->next) {
    if (section->index == 0 || section->index == -1 || section->length == 0 ||
        (section->flags & LOC_SF_ROM_COPY))
      continue;
    uint64_t size = 0;
    uint32_t size_rest = 0;
    section_size(section, &size, &size_rest);
    std::string name = loc_map_section_name(section);
    uint64_t previous = 0;
    for (uint32_t p = 0; p < section->processes; ++p) {
      uint64_t address = number_of(section->addresses[p]);
      if (p > 0 && address == previous) continue;
      previous = address;
      ModuleLine line{name, address, section->subunits[p], std::string()};
      line.text = loc_map_name_field(name.c_str(), 0) +
                  loc_map_address(address, vw, section->subunits[p], true) +
                  loc_map_address(size, vw, size_rest, true);
      uint64_t physical = 0;
      EelChip *chip = nullptr;
      loc_map_physical(section, p, &physical, &chip);
      line.text += loc_map_address(physical, aw, 0, true);
      line.text += '\n';
      lines.push_back(std::move(line));
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const ModuleLine &a, const ModuleLine &b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.bit_offset != b.bit_offset) return a.bit_offset < b.bit_offset;
    return a.name < b.name;
  });
  for (const ModuleLine &line : lines) put(line.text);
}

void loc_map_add_symbol(MUFOM *symbol) {
  if (!symbol || !map_stream()) return;
  const ReaderState &state = loc_reader_state();
  LocVar *v = loc_var(symbol);
  uint64_t address = 0;
  bool resolved = value_of(v->value, &address);

  // The space: the one that the symbol amode's mapping holding the address
  // leads to.
  int16_t amode_number = static_cast<int16_t>(symbol->attr_value & 0xF);
  EelAmode *amode = eel_amode_by_number(amode_number);
  std::string space_name = "undefined";
  uint32_t subunit = 0;
  if (amode) {
    EelMapping *first = eel_amode_mappings(amode);
    EelMapping *holder = first;
    if (resolved) {
      EXPR_N at = eel_number(address);
      for (EelMapping *m = first; m; m = eel_map_next(m))
        if (eel_map_contains(m, &at)) {
          holder = m;
          break;
        }
    }
    EelMapping *space_entry = holder ? eel_map_find_kind(holder, EEL_KIND_SPACE) : nullptr;
    if (!space_entry && holder) space_entry = eel_map_find_kind(holder, EEL_KIND_SPACE_ALIGNED);
    EelSpace *space = space_entry ? eel_map_target_space(space_entry) : nullptr;
    if (space && eel_space_name(space)) space_name = eel_space_name(space);
    if (resolved && holder) {
      int symbol_mau = static_cast<int>(symbol->attr_value >> 4);
      if (symbol_mau == 0) symbol_mau = state.bits_per_mau;
      int space_mau = space ? eel_space_mau(space) : 0;
      int d = loc_log2(static_cast<uint64_t>(space_mau > 0 ? space_mau : 1)) -
              loc_log2(static_cast<uint64_t>(symbol_mau > 0 ? symbol_mau : 1));
      if (d >= 1 && d < 64)
        subunit = static_cast<uint32_t>((address & ((uint64_t{1} << d) - 1))
                                        << loc_log2(static_cast<uint64_t>(symbol_mau)));
      EXPR_N at = eel_number(address);
      if (eel_map_translate(&at, holder, EEL_KIND_SPACE)) address = number_of(at);
    }
  }
  int kind = SYMBOL_PLAIN;
  if (!resolved) {
    kind = SYMBOL_UNRESOLVED;
    address = 0;
  } else if (subunit) {
    kind = SYMBOL_SUBUNIT;
  } else if (symbol->flags & kGlobalFlag) {
    kind = SYMBOL_GLOBAL;
  }
  SpaceSymbols &space = g_spaces[space_name];
  MapSymbol entry{symbol->name ? symbol->name : "", address, subunit, kind};
  space.longest = std::max(space.longest, entry.name.size());
  space.symbols.push_back(std::move(entry));
}

namespace {

// One cell of a symbol line, from column c, with the name width t.
void symbol_cell(std::string &line, const MapSymbol &symbol, size_t c, size_t t, int vw) {
  size_t length = symbol.name.size();
  to_column(line, length < t ? c + t + 1 - length : c + 1);
  line += symbol.name;
  to_column(line, c + t + 1);
  line += format(" - 0x%0*" PRIx64, 2 * vw, symbol.address);
  switch (symbol.kind) {
    case SYMBOL_SUBUNIT:
      line += format(".%x", symbol.subunit);
      break;
    case SYMBOL_UNRESOLVED:
      line += " Unresolved";
      break;
    case SYMBOL_GLOBAL:
      line += " Global";
      break;
    default:
      break;
  }
}

}  // namespace

void loc_write_map_symbols() {
  if (!map_stream()) {
    g_spaces.clear();
    return;
  }
  if (g_spaces.empty()) {
    put(" \nSymbols:\n");
    put("\tNone\n\n");
    return;
  }
  int vw = loc_map_address_width();
  size_t n = 0;
  for (const auto &space : g_spaces) n = std::max(n, space.second.longest);
  long limit = loc_settings().map_width / 2 - 4;
  long wide = 2L * vw + static_cast<long>(n) + 6;
  size_t w = static_cast<size_t>(std::max(0L, std::min(wide, limit)));
  size_t t = w > 6 + 2 * static_cast<size_t>(vw) ? w - 6 - 2 * static_cast<size_t>(vw) : 0;
  int title_width = static_cast<int>(w);
  for (auto &entry : g_spaces) {
    std::string text = format(" \nSymbols:  Space %s\n", entry.first.c_str());
    text += format("%*s", title_width, kSortedOnSymbol);
    text += "    ";
    text += format("%*s\n", title_width, kSortedOnAddress);
    text += format("%*.*s", title_width, static_cast<int>(std::strlen(kSortedOnSymbol)), kDashes);
    text += "    ";
    text +=
        format("%*.*s\n", title_width, static_cast<int>(std::strlen(kSortedOnAddress)), kDashes);
    put(text);
    std::vector<MapSymbol> by_name = entry.second.symbols;
    std::vector<MapSymbol> by_address = entry.second.symbols;
    std::stable_sort(by_name.begin(), by_name.end(),
                     [](const MapSymbol &a, const MapSymbol &b) { return a.name < b.name; });
    std::stable_sort(by_address.begin(), by_address.end(),
                     [](const MapSymbol &a, const MapSymbol &b) {
                       if (a.address != b.address) return a.address < b.address;
                       return a.subunit < b.subunit;
                     });
    for (size_t i = 0; i < by_name.size(); ++i) {
      std::string line;
      symbol_cell(line, by_name[i], 0, t, vw);
      line += "    ";
      symbol_cell(line, by_address[i], w + 4, t, vw);
      line += '\n';
      put(line);
    }
  }
  g_spaces.clear();
}

namespace {

// ---- Sections ----

bool is_block(const DebugBlock *block) { return (block->kind & 0x1F) == DB_BLOCK; }

bool is_scope(const DebugBlock *block) { return is_block(block) && (block->kind & DB_ASMD); }

// The named section items of a scope (items of its kind-6 children).
std::vector<const DebugSectionItem *> named_items(const DebugBlock *scope) {
  std::vector<const DebugSectionItem *> items;
  for (auto *child = static_cast<const DebugBlock *>(scope->first); child; child = child->next) {
    if ((child->kind & 0x1F) != DB_SECTIONS) continue;
    for (auto *item = static_cast<const DebugSectionItem *>(child->first); item; item = item->next)
      if (item->name && item->name[0]) items.push_back(item);
  }
  return items;
}

// The assembler-module scopes among the block's children that hold named
// section items.
void scopes_among(const DebugBlock *block, std::vector<const DebugBlock *> &scopes) {
  for (auto *child = static_cast<const DebugBlock *>(block->first); child; child = child->next)
    if (is_scope(child) && !named_items(child).empty()) scopes.push_back(child);
}

}  // namespace

void loc_write_map_sections() {
  LocSettings &s = loc_settings();
  // Once per input, however often its data part is read.
  if (!map_stream() || !s.current || g_sections_written == s.current) return;
  g_sections_written = s.current;
  DebugBlock *root = i3e_dbg_root();
  const DebugBlock *module = nullptr;
  for (auto *block = root ? static_cast<const DebugBlock *>(root->first) : nullptr; block;
       block = block->next) {
    if (!is_block(block) || !block->first) continue;
    if (!block->name || (s.current->name && std::strcmp(block->name, s.current->name) == 0)) {
      module = block;
      break;
    }
  }
  if (!module) return;
  std::vector<const DebugBlock *> scopes;
  scopes_among(module, scopes);
  if (scopes.empty()) {
    // One level deeper: only blocks have children that are blocks (the
    // containers of kinds 3, 6 and 7 hold items).
    for (auto *child = static_cast<const DebugBlock *>(module->first); child; child = child->next)
      if (is_block(child)) scopes_among(child, scopes);
  }
  if (scopes.empty()) return;
  int vw = loc_map_address_width();
  size_t longest = 0;
  for (const DebugBlock *scope : scopes)
    for (const DebugSectionItem *item : named_items(scope))
      longest = std::max(longest, std::strlen(item->name));
  long t = std::min(static_cast<long>(longest) + 1, 121L - 4L * vw);
  if (t < 0) t = 0;
  int width = static_cast<int>(t);
  put("\n\nSections:\n");
  for (const DebugBlock *scope : scopes) {
    std::string text = format("\n%s:\n", scope->name ? scope->name : "-");
    text += format("%*.*s   ", width, width, kHeadingSection);
    text += format("%-*s", 2 * vw + 6, kHeadingVirtual);
    text += format("%-*s", 2 * vw + 6, kHeadingSize);
    text += '\n';
    put(text);
    std::vector<const DebugSectionItem *> items = named_items(scope);
    std::stable_sort(items.begin(), items.end(),
                     [](const DebugSectionItem *a, const DebugSectionItem *b) {
                       return std::strcmp(a->name, b->name) < 0;
                     });
    for (const DebugSectionItem *item : items) {
      uint64_t first = 0, second = 0;
      value_of(item->first, &first);
      value_of(item->second, &second);
      std::string line = format("%*.*s - ", width, width, item->name);
      line += loc_map_address(first, vw, 0, false) + "    " + loc_map_address(second, vw, 0, false);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      line += '\n';
      put(line);
    }
  }
}

void loc_map_reset() {
  g_heading_written = false;
  g_sections_written = nullptr;
  g_spaces.clear();
}

void loc_write_map_clusters() {
  if (!loc_settings().map) return;
  write_process_table();
  put("\n\nM a p   p e r   c l u s t e r\n=============================");
  for (EelSpace *space = eel_first_space(); space; space = eel_space_next(space)) {
    for (EelMapping *m = eel_space_mappings(space); m; m = eel_map_next(m)) {
      for (EelCluster *c = eel_first_cluster(); c; c = eel_cluster_next(c)) {
        LocCluster *record = loc_cluster_record(c);
        if (!record || (record->written & kMapWritten)) continue;
        if (!same_memory(eel_cluster_mappings(c), m)) continue;
        write_cluster(c);
      }
    }
  }
}
