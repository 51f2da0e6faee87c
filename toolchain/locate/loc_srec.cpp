// Motorola S records.
#include "loc_srec.h"
#include "i3e_cnv.h"
#include "i3e_exut.h"

#include <algorithm>
#include <map>

#include "eel_memory.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "loc_actions.h"
#include "loc_format.h"
#include "loc_image.h"
#include "loc_msg.h"
#include "loc_state.h"
#include "loc_store.h"

namespace {

// Turns located data into S record text. loc_srec_begin fixes the record size and the record kinds
// and starts the image with loc_srec_emit as its emitter; loc_srec_data then feeds it pieces, and
// loc_srec_finish flushes and ends it. Records come back through loc_srec_emit to loc_srec_line,
// which writes them to the file or, when sorting is on, keeps data records in that file's store
// until its end record is due.
constexpr char kHeaderText[] = "E0R88 locator";
constexpr const char *kFormatName = "Motorola S records";

// Per output file: its sorted store, made at first use.
struct SRecordFile {
  FILE *file;
  SortedStore *store;
};

struct SRecordState {
  std::map<FILE *, SRecordFile> files;
  int data_kind = 2, end_kind = 8;
  int last_mau = 8;  // MAU width of the last data piece
  bool w146_reported = false;
};

SRecordState &state() {
  static SRecordState s;
  return s;
}

// The store is made here, on the first sorted data record; loc_srec_emit looks a file up without
// creating one.
SRecordFile &file_record(FILE *file) {
  auto &files = state().files;
  auto it = files.find(file);
  if (it == files.end()) it = files.emplace(file, SRecordFile{file, nullptr}).first;
  if (!it->second.store) it->second.store = loc_store_new(kStoreLimit);
  return it->second;
}

// Address bytes of a record kind.
int address_bytes(int kind) {
  switch (kind) {
    case 2:
    case 8:
      return 3;
    case 3:
    case 7:
      return 4;
    // Kinds 0, 1 and 9 come here.
    default:
      return 2;
  }
}

// The data bytes a count byte can carry with a kind's address field.
int max_data_bytes(int kind) { return 255 - address_bytes(kind) - 1; }

void append_byte(std::string &line, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  line += kDigits[(value >> 4) & 0xF];
  line += kDigits[value & 0xF];
}

// A spilled chunk arrives in several calls, in order, so plain appending restores it.
void write_stored(uint32_t, uint32_t, const uint8_t *bytes, long length, long, void *context) {
  std::fwrite(bytes, 1, static_cast<size_t>(length), static_cast<FILE *>(context));
}

int object_mau() {
  int w = loc_reader_state().bits_per_mau;
  return w > 0 ? w : 8;
}

// Bytes needed to hold a value (none for 0).
int bytes_for(uint64_t value) {
  int n = 0;
  for (; value; value >>= 8) ++n;
  return n;
}

}  // namespace

int loc_srec_data_kind() { return state().data_kind; }
int loc_srec_end_kind() { return state().end_kind; }

void loc_srec_reset() {
  for (auto &entry : state().files) loc_store_free(entry.second.store);
  state() = SRecordState{};
}

void loc_srec_line(const uint8_t *data, size_t length, uint32_t address, int kind, FILE *file) {
  SRecordState &st = state();
  int width = address_bytes(kind);
  // With two address bytes, 0x12345 leaves 1 after the shift and is reported, once per run; the
  // record is still written, with the low bytes only.
  if (width < 4 && (static_cast<uint64_t>(address) >> (width * 8)) != 0 && !st.w146_reported) {
    st.w146_reported = true;
    loc_message(LOC_W146_ADDRESS_WIDTH_OUTPUT, static_cast<long>(width),
                static_cast<unsigned long>(address));
    // Data written at a wrong address is never a success.
    loc_raise_state(LOC_STATE_ERRORS);
  }
  // The count covers address, data and checksum: the 13 header characters give 13 + 2 + 1 = 16,
  // written as 10.
  unsigned count = static_cast<unsigned>(length + static_cast<size_t>(width) + 1) & 0xFF;
  unsigned sum = count;
  std::string line = "S";
  line += static_cast<char>('0' + kind);
  append_byte(line, count);
  for (int i = width - 1; i >= 0; --i) {
    unsigned byte = (address >> (i * 8)) & 0xFF;
    append_byte(line, byte);
    sum += byte;
  }
  for (size_t i = 0; i < length; ++i) {
    append_byte(line, data[i]);
    sum += data[i];
  }
  // The checksum is the complement of the sum's low byte: a kind 9 record at address 0 sums to 3
  // and ends in FC.
  append_byte(line, ~sum & 0xFF);
  line += '\n';
  if (loc_format_settings().srec_sorted && kind >= 1 && kind <= 3) {
    // The store's keys are addresses, not bytes: 32 bytes of 16-bit MAUs end 16 above the start.
    // Chunks merge only where one's end equals the next one's start.
    uint32_t end = address + static_cast<uint32_t>(length * 8 / static_cast<size_t>(st.last_mau));
    loc_store_put(file_record(file).store, line, address, end);
  } else {
    std::fputs(line.c_str(), file);
  }
}

void loc_srec_begin() {
  LocSettings &s = loc_settings();
  const FormatSettings &f = loc_format_settings();
  const ReaderState &reader = loc_reader_state();
  SRecordState &st = state();
  int u = reader.bits_per_mau > 0 ? (reader.bits_per_mau + 7) / 8 : 1;
  // Rounded down to whole MAUs, but at least one: with u = 2, 33 becomes 32 and 0 becomes 2.
  s.record_bytes = std::max(s.record_bytes / u * u, u);
  loc_srec_line(reinterpret_cast<const uint8_t *>(kHeaderText), sizeof kHeaderText - 1, 0, 0,
                s.output);
  int n;
  if (f.srec_address_bytes != 0) {
    n = f.srec_address_bytes;
  } else if (reader.maus_per_address == 1) {
    int highest = -1;
    for (int i = 31; i >= 0 && highest < 0; --i)
      if (s.space_selection & (1u << i)) highest = i;
    EelSpace *space = highest >= 0 ? eel_space_by_index(static_cast<uint32_t>(highest)) : nullptr;
    if (space) {
      EXPR_N end{};
      eel_space_end(&end, space);
      uint64_t last = i3e_kind_is_value(end.kind) ? i3e_num_get(&end) : 0;
      // The highest address counts, not the end: 0x10000 gives 0xFFFF, two bytes and so kind 1.
      n = bytes_for(last ? last - 1 : 0);
    } else {
      n = u;
    }
  } else {
    n = reader.maus_per_address * u;
  }
  if (n == 1 || n == 2) {
    st.data_kind = 1, st.end_kind = 9;
  } else if (n == 3) {
    st.data_kind = 2, st.end_kind = 8;
  } else {
    // An n of 0, from a space whose end is no value, also gets the widest address.
    st.data_kind = 3, st.end_kind = 7;
  }
  // A record never holds more data than its count byte can tell.
  int most = max_data_bytes(st.data_kind) / u * u;
  // Needs the kind chosen above, and must precede loc_image_begin, which is given the size.
  if (s.record_bytes > most) {
    loc_message(LOC_W100_MAXIMUM_BUFFER_SIZE, kFormatName, most);
    s.record_bytes = most;
  }
  loc_image_begin(reader.bits_per_mau, s.record_bytes, f.chip_level, s.output, "w", loc_srec_emit);
}

void loc_srec_data(uint16_t length, const uint8_t *data, uint16_t section, int) {
  SRecordState &st = state();
  const SECTION_REC *record = i3e_section_at(section);
  int w = record && record->mau_bits ? record->mau_bits : object_mau();
  st.last_mau = w;
  // Rounded up, so a partly filled MAU counts: 3 bytes of 16-bit MAUs make 2.
  uint32_t count =
      (static_cast<uint32_t>(length) * 8 + static_cast<uint32_t>(w) - 1) / static_cast<uint32_t>(w);
  ImageContext context;
  context.kind = st.data_kind;
  context.mau_width = w;
  loc_image_write(loc_image_address(), loc_image_output_space(), data, count, length, context);
}

void loc_srec_emit(uint32_t start, const std::string *data, const ImageContext &context,
                   FILE *file) {
  if (!file) return;
  // A null pointer asks for the end record, while an empty string writes nothing.
  if (data) {
    if (!data->empty())
      loc_srec_line(reinterpret_cast<const uint8_t *>(data->data()), data->size(), start,
                    context.kind, file);
    return;
  }
  // Stored records must reach the file before the end record, which is written directly.
  if (loc_format_settings().srec_sorted) {
    auto it = state().files.find(file);
    if (it != state().files.end() && it->second.store)
      loc_store_flush(it->second.store, write_stored, file);
  }
  uint32_t address = 0;
  if (loc_format_settings().chip_level || !loc_image_start_address(&address)) address = 0;
  loc_srec_line(nullptr, 0, address, context.kind, file);
}

void loc_srec_finish() {
  loc_image_flush();
  ImageContext context;
  context.kind = state().end_kind;
  loc_image_end(context);
  // Freed only after loc_image_end, since loc_srec_emit still flushes these stores for the end
  // records.
  for (auto &entry : state().files) loc_store_free(entry.second.store);
  state().files.clear();
}
