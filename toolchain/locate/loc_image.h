// The output image: the one entry through which every piece of located data
// passes in pass 2 (it finds the piece's absolute address and adapts it to the
// memory space it goes to), and the record buffers of the text formats, which
// gather contiguous data into records of at most a chosen length, per output
// file or per memory chip ("chip level").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "i3e_exp.h"

struct EelChip;
struct EelMapping;

// What a format's record emitter is told besides the data: the record kind (S
// records) or type (Intel hex), and the MAU width of the data.
struct ImageContext {
  int kind = 0;
  int mau_width = 8;
};

// The format's record emitter: called with the bytes of every record, and
// without data (nullptr) once per output file at the end.
using ImageEmitter = void (*)(uint32_t start, const std::string *data, const ImageContext &context,
                              FILE *file);

// Contiguous data waiting to become one record.
struct RecordBuffer {
  uint32_t start = 0;  // address of the first MAU held
  uint32_t next = 0;   // address just past the last MAU held
  std::string data;    // the bytes held, at most the record length
  int mau_width = 8;   // bits; bytes per MAU = (width + 7) / 8
  ImageContext context;
  FILE *file = nullptr;
};

// One stretch of a space that lies in one chip.
struct ChipRegion {
  int space;
  const EelMapping *mapping;
  uint32_t start, end;   // in the space; end exclusive
  uint32_t chip_offset;  // offset inside the chip at start
  EelChip *chip;
  uint32_t lanes;  // lanes side by side: the lane-group area (else past the area table)
};

// Data of a piece handed to loc_image_add, after its adaptation: the address
// node and the output space that the format's data operation reads.
EXPR_N *loc_image_address_node();
uint32_t loc_image_address();
int loc_image_output_space();

// The data operation of the chosen format for one piece of located data, after
// its address and its MAUs are worked out. raw: 1 for the bytes of a load
// record, 0 for a relocated value or bytes the locator makes.
void loc_image_add(uint32_t length, const uint8_t *data, uint32_t section, uint32_t address_section,
                   int raw);
// Starts the image: record length from the data bytes per record, chip regions
// or the flat buffer for the output file.
void loc_image_begin(int mau_width, int record_bytes, bool chip_level, FILE *output,
                     const char *chip_mode, ImageEmitter emitter);
// Writes count MAUs (length bytes) at an address of a space, to the flat
// buffer or to the chips that hold it.
void loc_image_write(uint32_t address, int space, const uint8_t *data, uint32_t count,
                     uint32_t length, const ImageContext &context);
// Emits what the buffers hold.
void loc_image_flush();
// Hands over the pieces gathered for a section packed into wider MAUs
// (called at the end of every input's data, and by loc_image_flush).
void loc_image_pack_flush();
// At the end of the data: the pending run, then every MAU that two sections
// share and that still waits for bytes (zero there).
void loc_image_shared_flush();
// The end call of every output file; chip files are closed.
void loc_image_end(const ImageContext &context);
// Appends MAUs to a buffer, emitting it when full or when the address jumps.
void loc_buffer_put(RecordBuffer &buffer, uint32_t address, const uint8_t *data, uint32_t count,
                    uint32_t length, const ImageContext &context);
// The entry point: the value of the start variable when it reduces to a number.
bool loc_image_start_address(uint32_t *address);
// The data bytes per record that the image uses.
int loc_image_record_length();
// Forgets the image (and the running addresses) for a new run; tests use it.
void loc_image_reset();
