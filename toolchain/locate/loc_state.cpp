// The locator's one run state.
#include "loc_state.h"

#include <cstdlib>
#include <cstring>

#include "loc_msg.h"

// Holds the run's settings in one static instance that the other functions here work on: the exit
// state only ever rises, until a reset frees the inputs and names and restores the defaults.
LocSettings &loc_settings() {
  static LocSettings settings;
  return settings;
}

char *loc_strdup(const char *text) {
  if (!text) text = "";
  size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(std::malloc(n));
  if (!copy) loc_message(LOC_F411_OUT_OF_MEMORY);
  std::memcpy(copy, text, n);
  return copy;
}

void loc_raise_state(int state) {
  LocSettings &s = loc_settings();
  if (s.state < state) s.state = state;
}

void loc_settings_reset() {
  LocSettings &s = loc_settings();
  while (LocInput *input = s.inputs) {
    s.inputs = input->next;
    std::free(input->name);
    std::free(input);
  }
  for (char *text : {s.program_name, s.output_name, s.description, s.error_file_name, s.map_name,
                     s.proposal_name, s.temp_data_name})
    std::free(text);
  // Comes after the frees, because it overwrites the only pointers to those names held here.
  s = LocSettings{};
}
