// The absolute IEEE 695 writer (output format 1, the default): a strict
// IEEE-695 absolute module whose data records are gathered in a temporary
// file and copied behind the debug part, and whose debug part is the debug
// input's tree converted into standard blocks, name, attribute and assignment
// records, written through a buffered byte writer that patches block sizes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "i3e_exp.h"

void loc_ieee_begin();
void loc_ieee_module_end();
void loc_ieee_data(uint16_t length, const uint8_t *data, uint16_t section, int raw);
void loc_ieee_finish();
// The data operation with the piece's address given.
void loc_ieee_data_at(const EXPR_N *address, uint16_t length, const uint8_t *data, uint16_t section,
                      int raw);
// Forgets the writer's state for a new run (tests).
void loc_ieee_reset();

// The buffered byte writer of the debug part: a window of bytes before the
// file, in which positions can be revisited and overwritten.
constexpr size_t kDebugWindow = 32768;
struct DebugWindow {
  FILE *file = nullptr;
  long file_position = 0;  // the file position of the window's first byte
  size_t cursor = 0;
  size_t high = 0;  // high-water mark
  bool failed = false;
  uint8_t bytes[kDebugWindow];
};
// Starts a window at the file's current position.
void loc_window_begin(DebugWindow &window, FILE *file);
// The byte output of the record writer over a window (the context).
int loc_window_put(int byte, void *window);
// The position: the window's file position plus the cursor.
long loc_window_position(void *window);
// Moves to an absolute position: inside the window the cursor moves, else the
// window is written out up to its high-water mark and starts empty there.
void loc_window_seek(DebugWindow &window, long target);
// Writes the window out up to its high-water mark; the file stays at its end.
void loc_window_end(DebugWindow &window);
