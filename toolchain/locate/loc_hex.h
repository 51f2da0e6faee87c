// Intel hex (format 3): data records of the output image with extended linear
// address records, an optional start address record, one end-of-file record
// per file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ImageContext;

// Starts the output image (no header record).
void loc_hex_begin();
// One piece of located data at the image's address, to the image.
void loc_hex_data(uint16_t length, const uint8_t *data, uint16_t section, int raw);
// The image flushed, the start record, the image ended.
void loc_hex_finish();
// The record emitter of the image.
void loc_hex_emit(uint32_t start, const std::string *data, const ImageContext &context, FILE *file);
// One record of a type; type 0 announces new upper address bits first.
void loc_hex_record(const uint8_t *data, size_t length, uint32_t address, int type, FILE *file);
// Forgets the per-file records (tests).
void loc_hex_reset();
