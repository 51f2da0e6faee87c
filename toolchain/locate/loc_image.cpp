// The output image of the located data.
#include "loc_image.h"
#include "i3e_cnv.h"
#include "i3e_exut.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "eel_load_module.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "loc_actions.h"
#include "loc_files.h"
#include "loc_format.h"
#include "loc_memory.h"
#include "loc_msg.h"
#include "loc_place.h"
#include "loc_reader.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_var.h"
#include "ptrvec.h"

namespace {

// A chip's own output file (chip level).
struct ChipFile {
  EelChip *chip;
  RecordBuffer buffer;
  // A chip wider than the space's MAU: the bytes that do not yet fill a MAU
  // of the chip, and the chip byte they start at.
  std::string carry;
  uint64_t carry_at = 0;
  ImageContext carry_context{};
  // A lane's chip MAUs of which only some bits were written so far (a space
  // narrower than a lane): the bits, and a mask of those written, by chip
  // address.
  struct Partial {
    std::string bits;
    std::string mask;
    ImageContext context;
  };
  std::map<uint64_t, Partial> partial;
};

struct ImageState {
  EXPR_N address{};  // absolute address of the piece being written
  int space = 0;     // space index the piece goes to
  int record_length = 32;
  bool chip_level = false;
  ImageEmitter emitter = nullptr;
  std::string chip_mode = "w";
  std::string chip_extension = ".abs";
  RecordBuffer flat;
  std::map<std::pair<int, uint32_t>, ChipRegion> regions;  // on (space, start)
  std::map<int, ChipFile> chip_files;                      // on the chip's place in the description
  uint32_t next_section = 0, next_output = 0;              // running addresses of MAU narrowing
  bool missing_region_reported = false;
  // The last section found.
  const LocInput *cached_input = nullptr;
  uint32_t cached_index = 0;
  LocSection *cached_section = nullptr;
  uint32_t current_section = 0;
  // The pieces of one section packed into wider MAUs of its space, gathered
  // while they follow one another and handed over as one.
  struct Pack {
    bool active = false;
    uint32_t section = 0;
    uint32_t handed = 0;
    int raw = 0;
    int space = 0;
    int width = 8;      // the space's MAU width
    EXPR_N start{};     // address of the first piece
    uint32_t next = 0;  // the location the next piece of the run has
    size_t lead = 0;    // bytes of the first MAU before the section starts
    std::string bytes;
  } pack;
  // A MAU of a space that two packed sections share (one ends inside it,
  // the other starts there): its bytes wait until both have given theirs.
  struct SharedMau {
    std::string bytes;
    std::string given;  // 1 for every byte given so far
    uint32_t section = 0;
    uint32_t handed = 0;
    int raw = 0;
    int width = 8;
  };
  std::set<std::pair<int, uint32_t>> shared;  // (space, MAU address)
  bool shared_known = false;
  std::map<std::pair<int, uint32_t>, SharedMau> waiting;
};

ImageState &image() {
  static ImageState state;
  return state;
}

int bytes_per_mau(int width) { return width > 0 ? (width + 7) / 8 : 1; }

EelSpace *space_at(int index) {
  return index >= 0 ? eel_space_by_index(static_cast<uint32_t>(index)) : nullptr;
}

LocSection *find_section(uint32_t index) {
  ImageState &im = image();
  const LocInput *input = loc_settings().current;
  if (im.cached_section && im.cached_input == input && im.cached_index == index)
    return im.cached_section;
  im.cached_input = input;
  im.cached_index = index;
  im.cached_section = loc_module_section(index);
  return im.cached_section;
}

// Reverses the order of the groups of `unit` bytes in bytes [from, from + size).
void reverse_units(std::string &bytes, size_t from, size_t size, size_t unit) {
  if (unit == 0) return;
  size_t count = size / unit;
  for (size_t i = 0, j = count; i + 1 < j; ++i, --j)
    for (size_t b = 0; b < unit; ++b)
      std::swap(bytes[from + i * unit + b], bytes[from + (j - 1) * unit + b]);
}

uint32_t number_u32(const EXPR_N *node) {
  return node && i3e_kind_is_value(node->kind) ? i3e_num_to_u32(node) : 0;
}

// The ordinal of a chip in the description (chip files are kept in that order).
int chip_ordinal(const EelChip *chip) {
  int n = 0;
  for (EelChip *c = eel_first_chip(); c; c = eel_chip_next(c), ++n)
    if (c == chip) return n;
  return n;
}

ChipFile &chip_file(EelChip *chip) {
  ImageState &im = image();
  int ordinal = chip_ordinal(chip);
  auto it = im.chip_files.find(ordinal);
  if (it != im.chip_files.end()) return it->second;
  ChipFile file{chip, RecordBuffer{}, std::string(), 0, ImageContext{}, {}};
  const char *name = eel_chip_name(chip);
  std::string path = std::string(name ? name : "") + im.chip_extension;
  file.buffer.file = loc_open_file(path.c_str(), im.chip_mode.c_str());
  file.buffer.mau_width = eel_chip_mau(chip) > 0 ? eel_chip_mau(chip) : 8;
  return im.chip_files.emplace(ordinal, std::move(file)).first->second;
}

const ChipRegion *region_at(int space, uint32_t address) {
  ImageState &im = image();
  auto it = im.regions.upper_bound({space, address});
  if (it == im.regions.begin()) return nullptr;
  --it;
  const ChipRegion &r = it->second;
  return r.space == space && address >= r.start && address < r.end ? &r : nullptr;
}

void add_region(int space, const EelMapping *mapping, uint32_t start, uint32_t end, uint32_t offset,
                EelChip *chip) {
  if (end <= start) return;
  image().regions[{space, start}] =
      ChipRegion{space, mapping, start, end, offset, chip, ~uint32_t{0}};
}

// The regions of every mapping of every space: one per stretch that one chip holds.
void build_regions() {
  for (EelSpace *space = eel_first_space(); space; space = eel_space_next(space)) {
    int index = eel_space_index(space);
    for (EelMapping *m = eel_space_mappings(space); m; m = eel_map_next(m)) {
      uint64_t start = number_u32(eel_map_start(m));
      uint64_t size = number_u32(eel_map_size(m));
      if (size == 0) continue;
      uint64_t end = start + size;
      uint32_t lanes = loc_lane_area_of(m);
      if (lanes < loc_area_table().size() && !loc_area_table()[lanes].chips.empty()) {
        // Lanes side by side: one MAU of the space is one address of every
        // lane's chip, from the lanes' own offsets on.
        const ChipReference &first = loc_area_table()[lanes].chips[0];
        EelChip *chip =
            first.chip < loc_chip_table().size() ? loc_chip_table()[first.chip].chip : nullptr;
        if (!chip) continue;
        add_region(index, m, static_cast<uint32_t>(start), static_cast<uint32_t>(end), first.offset,
                   chip);
        image().regions[{index, static_cast<uint32_t>(start)}].lanes = lanes;
        continue;
      }
      while (start < end) {
        EXPR_N at = eel_number(start), last = eel_number(end - 1);
        EelChip *chip = eel_chip_at(&at, m);
        EelChip *last_chip = eel_chip_at(&last, m);
        if (!chip) break;
        uint32_t offset = number_u32(&at);
        uint64_t stop = end;
        if (chip != last_chip && eel_chip_size(chip) > offset)
          stop = std::min<uint64_t>(end, start + (eel_chip_size(chip) - offset));
        add_region(index, m, static_cast<uint32_t>(start), static_cast<uint32_t>(stop), offset,
                   chip);
        start = stop;
      }
    }
  }
}

void emit(RecordBuffer &buffer) {
  ImageState &im = image();
  if (im.emitter) im.emitter(buffer.start, &buffer.data, buffer.context, buffer.file);
  buffer.start = buffer.next;
  buffer.data.clear();
}

// Writes count MAUs of the space to the region's chip (or its byte lanes).
// Hands a wide chip's carried bytes to its buffer: the whole MAUs, and with
// `all` the last part MAU too, filled with zero bytes.
void put_carry(ChipFile &file, bool all) {
  size_t unit = static_cast<size_t>(bytes_per_mau(file.buffer.mau_width));
  size_t whole = file.carry.size() / unit * unit;
  if (all && whole < file.carry.size()) {
    file.carry.append(unit - (file.carry.size() - whole), '\0');
    whole = file.carry.size();
  }
  if (whole == 0) return;
  loc_buffer_put(file.buffer, static_cast<uint32_t>(file.carry_at / unit),
                 reinterpret_cast<const uint8_t *>(file.carry.data()),
                 static_cast<uint32_t>(whole / unit), static_cast<uint32_t>(whole),
                 file.carry_context);
  file.carry.erase(0, whole);
  file.carry_at += whole;
}

// A chip whose MAU is wider than the space's: several space MAUs make one
// chip MAU, so the bytes are gathered at their byte place in the chip and
// handed over in whole chip MAUs.
void write_wide_chip(const ChipRegion &region, uint32_t address, const uint8_t *data,
                     uint32_t length, int w, int p, const ImageContext &context) {
  ChipFile &file = chip_file(region.chip);
  uint64_t unit_w = static_cast<uint64_t>(bytes_per_mau(w));
  uint64_t unit_p = static_cast<uint64_t>(bytes_per_mau(p));
  uint64_t ratio = static_cast<uint64_t>(p / w);
  uint64_t distance = address - region.start;
  uint64_t at = (distance / ratio + region.chip_offset) * unit_p + distance % ratio * unit_w;
  if (file.carry.empty() || file.carry_at + file.carry.size() != at) {
    put_carry(file, true);
    file.carry.clear();
    file.carry_at = at;
  }
  file.carry_context = context;
  file.carry.append(reinterpret_cast<const char *>(data), length);
  put_carry(file, false);
}

// Lanes side by side: the MAUs of the space follow one another in the bits
// of the lanes' MAUs, which the lanes take in the order of their lane group
// (from bit 0 of a MAU's first byte on, each as many as its chip's MAU
// width); the lanes' MAUs follow one another at the addresses of every
// lane's chip, from the lane's own offset on. A space as wide as the lanes
// together puts one MAU at one address of every lane; a narrower one puts
// two or more MAUs there, a wider one spreads a MAU over two or more.
void write_lanes(const ChipRegion &region, uint32_t address, const uint8_t *data, uint32_t count,
                 uint32_t length, int w, const ImageContext &context) {
  const MemoryArea &area = loc_area_table()[region.lanes];
  uint64_t width = static_cast<uint64_t>(loc_lane_width(area));
  size_t unit = static_cast<size_t>(bytes_per_mau(w));
  uint64_t maus = std::min<uint64_t>(count, length / unit);
  if (maus == 0) return;
  uint64_t first_bit = uint64_t{address - region.start} * static_cast<uint64_t>(w);
  uint64_t end_bit = first_bit + maus * static_cast<uint64_t>(w);
  uint64_t lane_start = 0;
  for (const ChipReference &ref : area.chips) {
    EelChip *chip = ref.chip < loc_chip_table().size() ? loc_chip_table()[ref.chip].chip : nullptr;
    uint64_t lane_width = static_cast<uint64_t>(eel_chip_mau(chip) > 0 ? eel_chip_mau(chip) : 8);
    size_t lane_unit = static_cast<size_t>(bytes_per_mau(static_cast<int>(lane_width)));
    uint64_t low = lane_start, high = lane_start + lane_width;
    lane_start = high;
    if (!chip) continue;
    // The lane's MAUs that the piece reaches, with the bits it gives each.
    uint64_t first_unit = first_bit / width, last_unit = (end_bit - 1) / width;
    std::string bits((last_unit - first_unit + 1) * lane_unit, '\0');
    std::string mask(bits.size(), '\0');
    for (uint64_t u = first_unit; u <= last_unit; ++u) {
      size_t at = static_cast<size_t>(u - first_unit) * lane_unit;
      for (uint64_t k = 0; k < lane_width; ++k) {
        uint64_t g = u * width + low + k;
        if (g < first_bit || g >= end_bit) continue;
        uint64_t bit = g - first_bit;
        uint8_t byte =
            data[bit / static_cast<uint64_t>(w) * unit + bit % static_cast<uint64_t>(w) / 8];
        size_t b = at + static_cast<size_t>(k / 8);
        if ((byte >> (bit % static_cast<uint64_t>(w) % 8)) & 1)
          bits[b] = static_cast<char>(bits[b] | (1 << (k % 8)));
        mask[b] = static_cast<char>(mask[b] | (1 << (k % 8)));
      }
    }
    ChipFile &file = chip_file(chip);
    auto whole = [&](size_t at) {
      for (uint64_t k = 0; k < lane_width; ++k)
        if (!((mask[at + k / 8] >> (k % 8)) & 1)) return false;
      return true;
    };
    // Runs of whole MAUs go to the chip's file at once; the bits of a MAU
    // that another piece completes wait for it.
    uint64_t run = first_unit;
    auto flush_run = [&](uint64_t to) {
      if (to <= run) return;
      size_t from = static_cast<size_t>(run - first_unit) * lane_unit;
      loc_buffer_put(file.buffer, static_cast<uint32_t>(run + ref.offset),
                     reinterpret_cast<const uint8_t *>(bits.data() + from),
                     static_cast<uint32_t>(to - run), static_cast<uint32_t>((to - run) * lane_unit),
                     context);
    };
    for (uint64_t u = first_unit; u <= last_unit; ++u) {
      size_t at = static_cast<size_t>(u - first_unit) * lane_unit;
      if (whole(at)) continue;
      flush_run(u);
      run = u + 1;
      if (mask.find_first_not_of('\0', at) >= at + lane_unit) continue;  // not reached
      uint64_t chip_address = u + ref.offset;
      ChipFile::Partial &held = file.partial[chip_address];
      if (held.bits.empty()) held.bits = held.mask = std::string(lane_unit, '\0');
      for (size_t b = 0; b < lane_unit; ++b) {
        held.bits[b] = static_cast<char>(held.bits[b] | bits[at + b]);
        held.mask[b] = static_cast<char>(held.mask[b] | mask[at + b]);
      }
      held.context = context;
      bool full = true;
      for (uint64_t k = 0; k < lane_width; ++k)
        if (!((held.mask[k / 8] >> (k % 8)) & 1)) full = false;
      if (full) {
        loc_buffer_put(file.buffer, static_cast<uint32_t>(chip_address),
                       reinterpret_cast<const uint8_t *>(held.bits.data()), 1,
                       static_cast<uint32_t>(lane_unit), context);
        file.partial.erase(chip_address);
      }
    }
    flush_run(last_unit + 1);
  }
}

// The lanes' MAUs that no piece completed are written with zero bits for
// the bits that none gave.
void put_partial(ChipFile &file) {
  for (auto &entry : file.partial)
    loc_buffer_put(file.buffer, static_cast<uint32_t>(entry.first),
                   reinterpret_cast<const uint8_t *>(entry.second.bits.data()), 1,
                   static_cast<uint32_t>(entry.second.bits.size()), entry.second.context);
  file.partial.clear();
}

void write_region(const ChipRegion &region, int space, uint32_t address, const uint8_t *data,
                  uint32_t count, uint32_t length, const ImageContext &context) {
  EelSpace *s = space_at(space);
  int w = s && eel_space_mau(s) > 0 ? eel_space_mau(s) : 8;
  int p = eel_chip_parallel_width(region.chip);
  if (region.lanes < loc_area_table().size()) {
    write_lanes(region, address, data, count, length, w, context);
    return;
  }
  if (p > w && w > 0 && !eel_chip_next_parallel(region.chip)) {
    write_wide_chip(region, address, data, length, w, p, context);
    return;
  }
  int k = p > 0 && w / p > 0 ? w / p : 1;
  uint32_t chip_address = static_cast<uint32_t>(k) * (address - region.start) + region.chip_offset;
  if (!eel_chip_next_parallel(region.chip)) {
    ChipFile &file = chip_file(region.chip);
    loc_buffer_put(file.buffer, chip_address, data, static_cast<uint32_t>(k) * count, length,
                   context);
    return;
  }
  // Side by side: each chip takes the bytes of every space MAU whose first bit
  // lies in its own bit range.
  size_t unit = static_cast<size_t>(bytes_per_mau(w));
  int first_bit = 0;
  for (EelChip *chip = region.chip; chip; chip = eel_chip_next_parallel(chip)) {
    int width = eel_chip_mau(chip) > 0 ? eel_chip_mau(chip) : 8;
    std::string lane;
    for (size_t mau = 0; mau < count && (mau + 1) * unit <= length; ++mau)
      for (size_t b = 0; b < unit; ++b) {
        int bit = static_cast<int>(b) * 8;
        if (bit >= first_bit && bit < first_bit + width)
          lane += static_cast<char>(data[mau * unit + b]);
      }
    first_bit += width;
    if (lane.empty()) continue;
    ChipFile &file = chip_file(chip);
    uint32_t lane_count = static_cast<uint32_t>(lane.size() / bytes_per_mau(width));
    loc_buffer_put(file.buffer, chip_address, reinterpret_cast<const uint8_t *>(lane.data()),
                   lane_count, static_cast<uint32_t>(lane.size()), context);
  }
}

}  // namespace

EXPR_N *loc_image_address_node() { return &image().address; }

uint32_t loc_image_address() { return number_u32(&image().address); }

int loc_image_output_space() { return image().space; }

int loc_image_record_length() { return image().record_length; }

void loc_image_reset() {
  ImageState &im = image();
  for (auto &entry : im.chip_files)
    if (entry.second.buffer.file) loc_close_file(entry.second.buffer.file);
  im = ImageState{};
}

namespace {

// Hands a piece to the format's data operation at the image's address, in
// parts of at most 16 bits of length.
void hand_over(const std::string &piece, int t, uint32_t handed, int raw) {
  ImageState &im = image();
  const OutputFormat *format = loc_output_format(loc_settings().format);
  if (!format || !format->data) return;
  constexpr size_t kPart = 0x8000;
  for (size_t done = 0; done < piece.size(); done += kPart) {
    size_t part = std::min(kPart, piece.size() - done);
    if (done) {
      EXPR_N step{}, next{};
      i3e_num_from_u32(static_cast<uint32_t>(kPart * 8 / static_cast<size_t>(t)), &step);
      i3e_num_add(&next, &im.address, &step);
      im.address = next;
    }
    format->data(static_cast<uint16_t>(part),
                 reinterpret_cast<const uint8_t *>(piece.data() + done),
                 static_cast<uint16_t>(handed), raw);
  }
}

// Whether a placed section's amode is packed into wider MAUs of its space.
bool packed_section(const LocSection *s) {
  if (!s->rule || !(s->flags & LOC_SF_PLACED)) return false;
  int m = std::max<int>(s->mau, 8);
  EelSpace *space = eel_rule_space(s->rule);
  int t = space && eel_space_mau(space) > 0 ? eel_space_mau(space) : m;
  int a = eel_rule_amode_mau(s->rule);
  return m < t && a > 0 && a <= m;
}

// The MAUs in which one packed section ends and another starts.
void find_shared_maus() {
  ImageState &im = image();
  if (im.shared_known) return;
  im.shared_known = true;
  std::set<std::pair<int, uint32_t>> starts, ends;
  for (EelCluster *c = eel_first_cluster(); c; c = eel_block_cluster_next(c)) {
    LocCluster *record = loc_cluster_record(c);
    PtrVec *list = record ? record->sections : nullptr;
    for (int i = 0; i < ptrvec_count(list); ++i) {
      auto *s = static_cast<LocSection *>(ptrvec_get(list, i));
      if (!packed_section(s)) continue;
      int space = static_cast<int>(eel_rule_space_index(s->rule));
      MauPosition size = loc_section_size(s);
      for (uint32_t p = 0; p < s->processes; ++p) {
        uint32_t address = number_u32(&s->addresses[p]);
        MauPosition at = s->placements[p], end = loc_pos_add(at, size);
        if (at.fraction) starts.insert({space, address});
        if (end.fraction) ends.insert({space, address + (end.whole - at.whole)});
      }
    }
  }
  for (const auto &key : starts)
    if (ends.count(key)) im.shared.insert(key);
}

// Hands a MAU over at its own address.
void hand_over_at(int space, const EXPR_N &address, const std::string &bytes, int width,
                  uint32_t section, uint32_t handed, int raw) {
  ImageState &im = image();
  EXPR_N saved = im.address;
  int saved_space = im.space;
  uint32_t saved_section = im.current_section;
  im.address = address;
  im.space = space;
  im.current_section = section;
  hand_over(bytes, width, handed, raw);
  im.address = saved;
  im.space = saved_space;
  im.current_section = saved_section;
}

void hand_over_mau(int space, uint32_t address, const std::string &bytes, int width,
                   uint32_t section, uint32_t handed, int raw) {
  EXPR_N at{};
  i3e_num_from_u32(address, &at);
  hand_over_at(space, at, bytes, width, section, handed, raw);
}

// Adds the bytes [from, to) of a MAU that two sections share; the MAU goes
// out once every byte was given.
void give_shared(int space, uint32_t address, const std::string &mau, size_t from, size_t to,
                 const ImageState::Pack &pack) {
  ImageState &im = image();
  ImageState::SharedMau &shared = im.waiting[{space, address}];
  if (shared.bytes.empty()) {
    shared.bytes.assign(mau.size(), '\0');
    shared.given.assign(mau.size(), '\0');
  }
  for (size_t b = from; b < to && b < mau.size(); ++b) {
    shared.bytes[b] = mau[b];
    shared.given[b] = 1;
  }
  shared.section = pack.section;
  shared.handed = pack.handed;
  shared.raw = pack.raw;
  shared.width = pack.width;
  if (shared.given.find('\0') != std::string::npos) return;
  ImageState::SharedMau done = shared;
  im.waiting.erase({space, address});
  hand_over_mau(space, address, done.bytes, done.width, done.section, done.handed, done.raw);
}

}  // namespace

void loc_image_pack_flush() {
  ImageState &im = image();
  ImageState::Pack &pack = im.pack;
  if (!pack.active) return;
  pack.active = false;
  // The last MAU of the run is filled with zero bytes, and so are the bytes
  // of the first MAU before the section starts; a MAU that another section
  // shares waits for that section's bytes instead.
  size_t unit = static_cast<size_t>(bytes_per_mau(pack.width));
  size_t used = pack.bytes.size();
  if (pack.bytes.size() % unit) pack.bytes.append(unit - pack.bytes.size() % unit, '\0');
  std::string bytes;
  bytes.swap(pack.bytes);
  uint32_t first = number_u32(&pack.start);
  uint32_t count = static_cast<uint32_t>(bytes.size() / unit);
  size_t lead = std::min(pack.lead, bytes.size());
  find_shared_maus();
  bool share_first = lead > 0 && im.shared.count({pack.space, first});
  bool share_last = used % unit && im.shared.count({pack.space, first + count - 1});
  if (count == 1 && (share_first || share_last)) {
    give_shared(pack.space, first, bytes, lead, used, pack);
    return;
  }
  size_t from = 0, to = bytes.size();
  if (share_first) {
    give_shared(pack.space, first, bytes.substr(0, unit), lead, unit, pack);
    from = unit;
  }
  if (share_last) {
    to -= unit;
    give_shared(pack.space, first + count - 1, bytes.substr(to), 0, used - to, pack);
  }
  if (to <= from) return;
  if (from == 0)
    hand_over_at(pack.space, pack.start, bytes.substr(0, to), pack.width, pack.section, pack.handed,
                 pack.raw);
  else
    hand_over_mau(pack.space, first + 1, bytes.substr(from, to - from), pack.width, pack.section,
                  pack.handed, pack.raw);
}

void loc_image_shared_flush() {
  ImageState &im = image();
  loc_image_pack_flush();
  // A shared MAU whose other section gave no data keeps zero bytes there.
  auto waiting = std::move(im.waiting);
  im.waiting.clear();
  for (auto &entry : waiting)
    hand_over_mau(entry.first.first, entry.first.second, entry.second.bytes, entry.second.width,
                  entry.second.section, entry.second.handed, entry.second.raw);
}

void loc_image_add(uint32_t length, const uint8_t *data, uint32_t section, uint32_t address_section,
                   int raw) {
  ImageState &im = image();
  const ReaderState &reader = loc_reader_state();
  LocSettings &s = loc_settings();
  const OutputFormat *format = loc_output_format(s.format);
  int object_mau = reader.bits_per_mau > 0 ? reader.bits_per_mau : 8;
  int m = object_mau, t = object_mau;
  int space = static_cast<int>(address_section);
  uint32_t handed = address_section;
  LocSection *record = find_section(section);
  const EelSectionRule *rule = record ? record->rule : nullptr;
  bool from_copy = false;
  if (record && record->copy && record->mau != 1 && record->copy->rule) {
    rule = record->copy->rule;
    from_copy = true;
  }
  bool packed = false;
  if (record && rule) {
    int w0 = record->mau;
    m = std::max(w0, 8);
    space = eel_rule_space_index(rule);
    EelSpace *target = eel_rule_space(rule);
    t = w0 == 1 ? m : (target && eel_space_mau(target) > 0 ? eel_space_mau(target) : m);
    // An amode as narrow as the section maps it into the wider MAUs of its
    // space two or more to a MAU: placement sized the section so and the
    // location advances so, hence the data is packed, not widened.
    int a = eel_rule_amode_mau(rule);
    packed = m < t && a > 0 && a <= m;
  }
  std::string piece(reinterpret_cast<const char *>(data), length);
  bool reversed = reader.byte_order == 'L' && s.format != 0;
  size_t unit_m = static_cast<size_t>(bytes_per_mau(m));
  if (reversed) {
    size_t maus =
        (static_cast<size_t>(length) * 8 + static_cast<size_t>(m) - 1) / static_cast<size_t>(m);
    reverse_units(piece, 0, std::min(piece.size(), maus * unit_m), unit_m);
  }
  // The address: the address section's P plus the distance to a ROM copy.
  MUFOM *p = i3e_var_find('P', address_section);
  EXPR_N *value = p ? loc_var(p)->value : nullptr;
  if (value && i3e_kind_is_value(value->kind)) {
    EXPR_N offset{};
    i3e_num_from_u32(static_cast<uint32_t>(reader.copy_offset), &offset);
    i3e_num_add(&im.address, value, &offset);
  } else {
    std::memset(&im.address, 0, sizeof im.address);
    i3e_num_from_u32(0, &im.address);
  }
  size_t unit_t = static_cast<size_t>(bytes_per_mau(t));
  if (from_copy && record->copy->index > 0) {
    uint16_t mapped = loc_section_map_get(static_cast<uint32_t>(record->copy->index));
    handed = mapped ? mapped : address_section;
  }
  ImageState::Pack &pack = im.pack;
  uint32_t location = loc_image_address();
  if (!packed || !pack.active || pack.section != section || pack.handed != handed ||
      pack.next != location)
    loc_image_pack_flush();
  if (packed) {
    // The bytes follow one another in the space's MAUs; the location moves
    // past every MAU a piece reaches, so the run goes on where the next piece
    // of the section is.
    if (!pack.active) {
      pack.active = true;
      pack.section = section;
      pack.handed = handed;
      pack.raw = raw;
      pack.space = space;
      pack.width = t;
      pack.start = im.address;
      // A section that starts inside a MAU of the space: its bytes begin
      // there, after those of the section before it.
      pack.lead = 0;
      uint32_t process = loc_process_count();
      if (process >= record->processes) process = 0;
      if (!from_copy && number_u32(&record->addresses[process]) == location)
        pack.lead = std::min<size_t>(record->subunits[process] / 8, unit_t - 1);
      pack.bytes.assign(pack.lead, '\0');
    }
    pack.bytes += piece;
    pack.next =
        location + static_cast<uint32_t>((uint64_t{length} * 8 + static_cast<uint64_t>(t) - 1) /
                                         static_cast<uint64_t>(t));
    im.space = space;
    im.current_section = section;
    return;
  }
  if (m < t) {
    std::string wide;
    for (size_t i = 0; i < piece.size(); i += unit_m) {
      wide.append(piece, i, unit_m);
      wide.append(unit_t - std::min(unit_t, std::min(unit_m, piece.size() - i)), '\0');
    }
    piece.swap(wide);
  } else if (m > t) {
    if (reversed)
      for (size_t i = 0; i + unit_m <= piece.size(); i += unit_m)
        reverse_units(piece, i, unit_m, unit_t);
    uint32_t address = loc_image_address();
    if (address != im.next_section)
      im.next_section = im.next_output = address;
    else
      i3e_num_from_u32(im.next_output, &im.address);
    im.next_section += static_cast<uint32_t>(piece.size() * 8 / static_cast<size_t>(m));
    im.next_output += static_cast<uint32_t>(piece.size() * 8 / static_cast<size_t>(t));
  }
  im.space = space;
  im.current_section = section;
  if (!format || !format->data) return;
  hand_over(piece, t, handed, raw);
}

void loc_image_begin(int mau_width, int record_bytes, bool chip_level, FILE *output,
                     const char *chip_mode, ImageEmitter emitter) {
  ImageState &im = image();
  int u = bytes_per_mau(mau_width);
  im.record_length = std::max(record_bytes / u * u, u);
  im.chip_level = chip_level;
  im.emitter = emitter;
  im.chip_mode = chip_mode ? chip_mode : "w";
  const char *name =
      loc_settings().output_name ? loc_settings().output_name : loc_settings().default_output;
  im.chip_extension = ".abs";
  if (name) {
    const char *file_part = name;
    for (const char *c = name; *c; ++c)
      if (*c == '/' || *c == '\\' || *c == ':') file_part = c + 1;
    if (const char *dot = std::strchr(file_part, '.')) im.chip_extension = dot;
  }
  im.regions.clear();
  if (!chip_level) {
    im.flat = RecordBuffer{};
    im.flat.mau_width = mau_width > 0 ? mau_width : 8;
    im.flat.file = output;
  } else {
    build_regions();
  }
}

void loc_buffer_put(RecordBuffer &buffer, uint32_t address, const uint8_t *data, uint32_t count,
                    uint32_t length, const ImageContext &context) {
  ImageState &im = image();
  buffer.context = context;
  if (address != buffer.next) {
    if (!buffer.data.empty()) emit(buffer);
    buffer.start = buffer.next = address;
  }
  size_t unit = static_cast<size_t>(bytes_per_mau(buffer.mau_width));
  size_t total = std::min<size_t>(static_cast<size_t>(count) * unit, length);
  size_t record = static_cast<size_t>(std::max(im.record_length, 1));
  for (size_t done = 0; done < total;) {
    size_t room = record > buffer.data.size() ? record - buffer.data.size() : 0;
    size_t part = std::min(room, total - done);
    if (part == 0) {
      emit(buffer);
      continue;
    }
    buffer.data.append(reinterpret_cast<const char *>(data + done), part);
    buffer.next += static_cast<uint32_t>(part / unit);
    done += part;
    if (buffer.data.size() >= record) emit(buffer);
  }
}

void loc_image_write(uint32_t address, int space, const uint8_t *data, uint32_t count,
                     uint32_t length, const ImageContext &context) {
  ImageState &im = image();
  if (!im.chip_level) {
    EelSpace *s = space_at(space);
    if (s && eel_space_mau(s) > 0) im.flat.mau_width = eel_space_mau(s);
    loc_buffer_put(im.flat, address, data, count, length, context);
    return;
  }
  EelSpace *s = space_at(space);
  size_t unit =
      static_cast<size_t>(bytes_per_mau(s && eel_space_mau(s) > 0 ? eel_space_mau(s) : 8));
  while (count > 0) {
    const ChipRegion *region = region_at(space, address);
    if (!region) {
      // Data that no chip holds is never written anywhere.
      if (!im.missing_region_reported) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "No chip holds address 0x%lx of space %d: chip-level data skipped",
                      static_cast<unsigned long>(address), space);
        loc_message(LOC_E242_TEXT, text);
        im.missing_region_reported = true;
      }
      return;
    }
    uint64_t room = static_cast<uint64_t>(region->end) - address;
    uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(count, room));
    uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(length, part * unit));
    write_region(*region, space, address, data, part, bytes, context);
    address += part;
    data += bytes;
    length -= bytes;
    count -= part;
  }
}

void loc_image_flush() {
  loc_image_pack_flush();
  ImageState &im = image();
  if (!im.chip_level) emit(im.flat);
  for (auto &entry : im.chip_files) {
    put_carry(entry.second, true);
    put_partial(entry.second);
    if (!entry.second.buffer.data.empty()) emit(entry.second.buffer);
  }
  im.regions.clear();
}

void loc_image_end(const ImageContext &context) {
  ImageState &im = image();
  if (!im.chip_level) {
    if (im.emitter) im.emitter(0, nullptr, context, im.flat.file);
    return;
  }
  for (auto &entry : im.chip_files)
    if (im.emitter) im.emitter(0, nullptr, context, entry.second.buffer.file);
  for (auto &entry : im.chip_files)
    if (entry.second.buffer.file) loc_close_file(entry.second.buffer.file);
  im.chip_files.clear();
}

bool loc_image_start_address(uint32_t *address) {
  MUFOM *start = loc_settings().start_variable;
  EXPR_N *value = start ? loc_var(start)->value : nullptr;
  if (!value) return false;
  EXPR_N *copy = i3e_expr_copy(value);
  i3e_evaluate(copy, loc_value_of, nullptr);
  bool number = i3e_kind_is_value(copy->kind);
  if (number) *address = i3e_num_to_u32(copy);
  i3e_expr_free(copy);
  return number;
}
