// Intel hex.
#include "loc_hex.h"

#include <algorithm>
#include <map>

#include "i3e_section.h"
#include "loc_actions.h"
#include "loc_format.h"
#include "loc_image.h"
#include "loc_msg.h"
#include "loc_state.h"
#include "loc_store.h"

namespace {

// Turns located data into Intel hex text records. Pieces go into the output image, which is opened
// with loc_hex_emit as its emitter; the emitter writes each run at once or, in sorted mode,
// collects it in a store of its own per output file. A call of the emitter without data drains
// that store and then writes the closing record. The upper address bits last announced are also
// kept per file, so begin, data and finish must run in that order and finish clears the records.
constexpr const char *kFormatName = "Intel hex";
constexpr int kDataRecord = 0, kEndRecord = 1, kExtendedLinear = 4, kStartRecord = 5;
// The data bytes a record's count byte can tell.
constexpr int kMostDataBytes = 255;

// Per output file: the upper address bits last announced, the sorted store.
struct IntelHexFile {
  FILE *file;
  // Starts at 0, so data below 0x10000 needs no extended address record in front of it.
  uint32_t upper;
  // Null until the first sorted run arrives; loc_hex_reset frees it.
  SortedStore *store;
};

std::map<FILE *, IntelHexFile> &files() {
  static std::map<FILE *, IntelHexFile> records;
  return records;
}

IntelHexFile &file_record(FILE *file) {
  auto it = files().find(file);
  if (it == files().end()) it = files().emplace(file, IntelHexFile{file, 0, nullptr}).first;
  return it->second;
}

int object_mau() {
  int w = loc_reader_state().bits_per_mau;
  return w > 0 ? w : 8;
}

struct FlushTarget {
  FILE *file;
  int mau_width;
};

// A stored run of data: records of at most the record length, each at the
// address of its first MAU.
void write_stored(uint32_t start, uint32_t, const uint8_t *bytes, long length, long offset,
                  void *context) {
  const FlushTarget &target = *static_cast<FlushTarget *>(context);
  // At least 1, so that the loop below advances, and at most what the count byte can hold.
  long record = std::max(1, std::min(loc_image_record_length(), kMostDataBytes));
  uint32_t w = static_cast<uint32_t>(target.mau_width);
  for (long done = 0; done < length; done += record) {
    long part = std::min(record, length - done);
    // The offset counts bytes, the address counts MAUs: with 16-bit MAUs, byte offset 32 lies 16
    // MAUs after the start.
    uint32_t address = start + static_cast<uint32_t>(static_cast<uint64_t>(offset + done) * 8 / w);
    loc_hex_record(bytes + done, static_cast<size_t>(part), address, kDataRecord, target.file);
  }
}

}  // namespace

void loc_hex_reset() {
  // The map holds plain pointers, so the stores have to be freed before it is cleared.
  for (auto &entry : files()) loc_store_free(entry.second.store);
  files().clear();
}

// The record itself carries only the low 16 address bits. Data at 0x00012345, with 0 last
// announced, first writes :020000040001F9 and then a record at 2345.
void loc_hex_record(const uint8_t *data, size_t length, uint32_t address, int type, FILE *file) {
  if (type == kDataRecord) {
    IntelHexFile &record = file_record(file);
    uint32_t upper = address >> 16;
    if (upper != record.upper) {
      // The nested call has type 4 and skips this branch, so the recursion is one level deep.
      record.upper = upper;
      uint8_t bits[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      loc_hex_record(bits, 2, 0, kExtendedLinear, file);
    }
  }
  unsigned count = static_cast<unsigned>(length) & 0xFF;
  unsigned high = (address >> 8) & 0xFF, low = address & 0xFF;
  unsigned sum = count + high + low + static_cast<unsigned>(type);
  std::fprintf(file, ":%02X%02X%02X%02lx", count, high, low, static_cast<unsigned long>(type));
  for (size_t i = 0; i < length; ++i) {
    std::fprintf(file, "%02X", data[i]);
    sum += data[i];
  }
  // The two's complement of the sum's low byte makes all bytes of a record add up to 0 modulo 256.
  // The outer mask turns 0x100 into 00 when that low byte is 0.
  std::fprintf(file, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

void loc_hex_begin() {
  LocSettings &s = loc_settings();
  // A record never holds more data than its count byte can tell.
  if (s.record_bytes > kMostDataBytes) {
    loc_message(LOC_W100_MAXIMUM_BUFFER_SIZE, kFormatName, kMostDataBytes);
    s.record_bytes = kMostDataBytes;
  }
  loc_image_begin(loc_reader_state().bits_per_mau, s.record_bytes, loc_format_settings().chip_level,
                  s.output, "w", loc_hex_emit);
}

void loc_hex_data(uint16_t length, const uint8_t *data, uint16_t section, int) {
  const SECTION_REC *record = i3e_section_at(section);
  int w = record && record->mau_bits ? record->mau_bits : object_mau();
  // Rounded up to whole MAUs: 3 bytes with 16-bit MAUs count as 2.
  uint32_t count =
      (static_cast<uint32_t>(length) * 8 + static_cast<uint32_t>(w) - 1) / static_cast<uint32_t>(w);
  ImageContext context;
  context.kind = kDataRecord;
  context.mau_width = w;
  loc_image_write(loc_image_address(), loc_image_output_space(), data, count, length, context);
}

void loc_hex_emit(uint32_t start, const std::string *data, const ImageContext &context,
                  FILE *file) {
  if (!file) return;
  bool sorted = loc_format_settings().hex_sorted;
  int w = context.mau_width > 0 ? context.mau_width : 8;
  if (data) {
    if (data->empty()) return;
    if (!sorted) {
      loc_hex_record(reinterpret_cast<const uint8_t *>(data->data()), data->size(), start,
                     kDataRecord, file);
      return;
    }
    IntelHexFile &record = file_record(file);
    if (!record.store) record.store = loc_store_new(kStoreLimit);
    // Keyed on addresses, so that only data that really follows on merges.
    uint32_t maus = static_cast<uint32_t>((data->size() * 8 + static_cast<size_t>(w) - 1) /
                                          static_cast<size_t>(w));
    loc_store_put(record.store, *data, start, start + maus);
    return;
  }
  // Stored runs must be written before the closing record.
  if (sorted) {
    IntelHexFile &record = file_record(file);
    if (record.store) {
      FlushTarget target{file, w};
      loc_store_flush(record.store, write_stored, &target);
    }
  }
  loc_hex_record(nullptr, 0, 0, context.kind, file);
}

void loc_hex_finish() {
  LocSettings &s = loc_settings();
  loc_image_flush();
  uint32_t address = 0;
  if (loc_format_settings().hex_start_record && loc_image_start_address(&address)) {
    // The start address goes out high byte first: 0x08000100 becomes 08 00 01 00.
    uint8_t bytes[4] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                        static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    loc_hex_record(bytes, 4, 0, kStartRecord, s.output);
  }
  ImageContext context;
  context.kind = kEndRecord;
  context.mau_width = object_mau();
  loc_image_end(context);
  // Without this, a later file with the same FILE pointer would inherit the old upper address
  // bits.
  loc_hex_reset();
}
