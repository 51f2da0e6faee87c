// The semantic actions of the locator's object reader: pass 1 collects the
// processor and its address characteristics, the object version, the
// module's publics, externals, attributes and common blocks; pass 2 turns the
// data part into output data.
#pragma once

#include <cstdint>
#include <string>

struct ObjectRecord;

// State the actions keep for the run.
struct ReaderState {
  int part = 0;        // 1 header .. 7 trailer
  int type_block = 0;  // 0 outside, 1 in BB1, 2 in BB2
  std::string processor = "E0R88";
  int bits_per_mau = 0;  // from the first AD record of the run
  int maus_per_address = 0;
  int byte_order = 'M';
  int characteristics_mismatches = 0;
  int object_version = 0;  // major * 100 + minor of the last CO 37 record
  uint64_t current_section = 0;
  bool write = false;
  uint32_t copy_offset = 0;  // distance from the current section to its ROM copy (pass 2)
};
ReaderState &loc_reader_state();

// Closes (pass 2) or sets aside (pass 1) the current input's block of the
// debug tree at the end of its debug part.
void loc_debug_part_ends();
// The action routine handed to loc_parse_object.
void loc_record_action(ObjectRecord &record);
// Forgets the run's state (part of loc_reset).
void loc_actions_reset();
