// Motorola S records (format 2): header record, data records of the output
// image (in address order when sorting is on), one end record per file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ImageContext;

// The header "E0R88 locator", the record kinds, and the image started.
void loc_srec_begin();
// One piece of located data at the image's address, to the image.
void loc_srec_data(uint16_t length, const uint8_t *data, uint16_t section, int raw);
// The image flushed and ended: stored records and the end records written.
void loc_srec_finish();
// The record emitter of the image.
void loc_srec_emit(uint32_t start, const std::string *data, const ImageContext &context,
                   FILE *file);
// One S record of a kind (0 to 9) with its data, to the file or its store.
void loc_srec_line(const uint8_t *data, size_t length, uint32_t address, int kind, FILE *file);
// The data and end record kinds chosen at begin.
int loc_srec_data_kind();
int loc_srec_end_kind();
// Forgets the per-file records and the run's W146 flag (tests).
void loc_srec_reset();
