// The description check: read the description once, report the engine's
// complaints as warnings and keep nothing of the model but the link table of
// addressing modes that relaxes the linker's check.
#include "ld_describe.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "eel_init.h"
#include "eel_mapping.h"
#include "eel_message.h"
#include "eel_model.h"
#include "ld_actions.h"
#include "ld_msg.h"
#include "ld_settings.h"

namespace {

// The kinds of the engine's messages that are reported, each at most once.
struct MessageKind {
  unsigned kind;
  const char *word;
};
constexpr MessageKind kReportedKinds[] = {
    {EEL_WARNING, "warning"},
    {EEL_ERROR, "error"},
    {EEL_FATAL, "fatal error"},
};

struct DescribeState {
  unsigned reported[3] = {0, 0, 0};  // messages of each reported kind so far
  bool complained = false;           // a reported message switched the check off
};

DescribeState &st() {
  static DescribeState state;
  return state;
}

std::string lower(const char *text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// For every addressing mode, the number of the mode that its first mapping of
// kind 1 leads to (0 for none), indexed by the mode's own number.
void build_amode_table() {
  int largest = 0;
  for (EelAmode *amode = eel_first_amode(); amode; amode = eel_amode_next(amode))
    if (eel_amode_number(amode) > largest) largest = eel_amode_number(amode);
  std::vector<int> table;
  try {
    table.assign(static_cast<size_t>(largest) + 1, 0);
  } catch (const std::bad_alloc &) {
    return;  // the table stays empty: the check stays strict
  }
  for (EelAmode *amode = eel_first_amode(); amode; amode = eel_amode_next(amode)) {
    int number = eel_amode_number(amode);
    if (number < 0) continue;
    for (EelMapping *map = eel_amode_mappings(amode); map; map = eel_map_next(map)) {
      if (eel_map_kind(map) != 1) continue;
      const EelAmode *target = eel_map_target_amode(map);
      int target_number = target ? eel_amode_number(target) : 0;
      // A negative number names no entry of the table: treated as no link.
      table[static_cast<size_t>(number)] = target_number > 0 ? target_number : 0;
      break;
    }
  }
  ld_amode_set_table(table.data(), largest);
}

}  // namespace

int ld_description_message(unsigned kind, const char *, const char *text) {
  for (size_t i = 0; i < std::size(kReportedKinds); ++i) {
    if (kReportedKinds[i].kind != kind) continue;
    st().complained = true;
    if (st().reported[i]++ == 0)
      ld_message(LD_W119_ENVIRONMENT_MESSAGE, kReportedKinds[i].word, text ? text : "");
  }
  return 0;
}

int ld_read_description(const char *name) {
  std::string file = name ? std::string(name) : lower(ld_processor_name());
  for (const DescriptionMacro &macro : ld_settings().description_macros)
    eel_define_macro(macro.name.c_str(), macro.value.c_str(), 0);
  int result = eel_read_description(file.c_str(), ld_description_message, nullptr);
  if (result != EEL_RESULT_OK) {
    ld_message(LD_W120_NO_DESCRIPTION, file.c_str());
    return 0;
  }
  return st().complained ? 0 : 1;
}

void ld_check_description() {
  if (ld_read_description(ld_settings().description)) {
    const char *used = eel_description_file();
    ld_message(LD_V008_ENVIRONMENT_READ, used ? used : "");
    build_amode_table();
  }
  eel_reset();
}

void ld_describe_reset() { st() = DescribeState{}; }
