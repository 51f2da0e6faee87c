// The locate map: the process table and the map per cluster.
#include "loc_map.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "eel_load_module.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_section.h"
#include "loc_actions.h"
#include "loc_describe.h"
#include "loc_memory.h"
#include "loc_place.h"
#include "loc_section.h"
#include "loc_state.h"
#include "ptrvec.h"

namespace {

constexpr uint32_t kMapWritten = 4;

std::string printf_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return "";
  if (static_cast<size_t>(n) < sizeof buffer) return buffer;
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(static_cast<size_t>(n));
  return big;
}

void put(const std::string &text) {
  FILE *map = loc_settings().map;
  if (map) std::fputs(text.c_str(), map);
}

std::string cut_trailing_blanks(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

uint64_t number_of(const EXPR_N &n) { return eel_number_given(n) ? i3e_num_get(&n) : 0; }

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
      lines.push_back({process, printf_text("%04ld\t\t%s", static_cast<long>(process),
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

// The chip and the offset inside it of a cluster position.
EelChip *chip_position(const EelCluster *cluster, const EXPR_N &address, uint64_t *offset) {
  *offset = 0;
  for (EelMapping *m = eel_cluster_mappings(cluster); m; m = eel_map_next(m)) {
    if (!eel_map_contains(m, &address)) continue;
    EXPR_N at = address;
    EelChip *chip = eel_chip_at(&at, m);
    if (!chip) return nullptr;
    *offset = number_of(at);
    return chip;
  }
  return nullptr;
}

std::string shown_name(const LocSection *s) {
  std::string name = s->name && *s->name && s->name[0] != ' ' ? s->name : "nameless";
  if (s->flags & LOC_SF_ROM_COPY) name = "[" + name + "]";
  return name;
}

void write_chips(const EelCluster *cluster) {
  std::set<const EelChip *> written;
  bool first = true;
  for (EelMapping *m = eel_cluster_mappings(cluster); m; m = eel_map_next(m)) {
    uint32_t offset = 0, size = 0, total = 0;
    EelChip *chip = eel_map_chip_position(m, &offset, &size, &total);
    for (EelChip *serial = chip; serial; serial = eel_chip_next_serial(serial)) {
      bool side = false;
      for (EelChip *parallel = serial; parallel; parallel = eel_chip_next_parallel(parallel)) {
        if (written.insert(parallel).second) {
          if (!first) put(side ? "|" : ", ");
          put(eel_chip_name(parallel));
          first = false;
        }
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
      line.name = shown_name(s);
      EXPR_N base = loc_cluster_base(cluster);
      EXPR_N address = eel_add(base, eel_number(s->placements[p].whole));
      uint64_t chip_offset = 0;
      EelChip *chip = chip_position(cluster, address, &chip_offset);
      uint32_t bits = 0;
      if (s->rule) {
        EXPR_N bus = address;
        int shift = loc_space_shift(s);
        uint32_t fraction_bits = shift > 0 ? s->placements[p].fraction >> (32 - shift) : 0;
        bits = eel_rule_to_bus(s->rule, fraction_bits, &bus);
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
        amode = printf_text("%-12s", a && eel_amode_name(a) ? eel_amode_name(a) : "");
      }
      line.text = printf_text("%04ld    ", static_cast<long>(pid)) +
                  loc_map_name_field(line.name.c_str(), 8) +
                  loc_map_address(line.physical, aw, line.physical_subunit, true) +
                  loc_map_address(virtual_address, vw, s->subunits[p], true) +
                  loc_map_address(line.size, vw, size_rest, true) + amode +
                  printf_text("%-12s", chip ? eel_chip_name(chip) : "");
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
  put(printf_text("\n\nCluster: %s\nChips:\t ", eel_cluster_name(cluster)));
  write_chips(cluster);
  put(printf_text("\nPid #\tSection\t\t%-*s%-*s%-*sAmode       Chip\n", 2 * aw + 6, "Physical",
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

int loc_map_address_width() {
  const ReaderState &state = loc_reader_state();
  int width = (state.maus_per_address * state.bits_per_mau + 7) / 8;
  return width > 0 ? width : 3;
}

std::string loc_map_address(uint64_t value, int width, uint32_t subunit, bool with_subunit) {
  std::string text = "0x";
  for (int i = width - 1; i >= 0; --i)
    text += printf_text("%02x", i < 8 ? static_cast<unsigned>((value >> (8 * i)) & 0xFF) : 0u);
  if (with_subunit) text += subunit ? printf_text(".%-3x", subunit) : "    ";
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
