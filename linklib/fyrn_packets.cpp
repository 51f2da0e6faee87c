// Packet builders.
#include "fyrn_packets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fyrn_device.h"
#include "fyrn_images.h"
#include "fyrn_protocol.h"
#include "fyrn_text.h"
#include "fyrn_transport.h"

namespace {

// A full piece makes a write packet of 70 bytes: 64 of data and 6 around them.
constexpr uint32_t kPieceSize = 64;
constexpr uint16_t kSoundImageAddress = 0x2C0;
constexpr uint16_t kTaskFreeSpace = 0xF223;
constexpr uint16_t kTaskFreeSpaceLess1 = 0xF23B;
constexpr uint16_t kTaskByte = 0xF222;
constexpr int kZoneBlocks = 3;
// Three blocks of 13 bytes after the two leading bytes, plus the checksum, give the packet length
// 42 in BuildTODPackets.
constexpr int kZoneBlockSize = 13;
constexpr int kAppNameBytes = 27;

std::time_t (*g_clock)() = nullptr;

// Byte 0 must already hold the final length, checksum included, because SealPacket finds the
// checksum's place from it. Changes to the packet after this point would break the sum.
int queue(UsbLinkDevice &device, uint8_t *packet) {
  SealPacket(packet);
  return device.AddIntPacket(packet);
}

int simple(UsbLinkDevice &device, uint8_t command) {
  uint8_t packet[kPacketBufferSize] = {3, command};
  return queue(device, packet);
}

// The 6 extra bytes are length, command, two address bytes (low first), bank and checksum. The
// count is not checked here: above 249 the length byte would wrap, so callers pass small pieces.
int queue_write(UsbLinkDevice &device, uint8_t bank, uint32_t address, const uint8_t *data,
                uint32_t count) {
  uint8_t packet[kPacketBufferSize] = {uint8_t(6 + count), kCommandWrite, uint8_t(address),
                                       uint8_t(address >> 8), bank};
  std::memcpy(packet + 5, data, count);
  return queue(device, packet);
}

// Pieces of 64 bytes of each block, as writes or reads.
void queue_pieces(UsbLinkDevice &device, const BlockList &blocks, bool read) {
  // A block of 150 bytes becomes pieces of 64, 64 and 22. For writes, a block's data must hold at
  // least as many bytes as its length says.
  for (const MemoryBlock &b : blocks) {
    uint32_t length = std::min(b.length, kBank1Size);
    for (uint32_t offset = 0; offset < length; offset += kPieceSize) {
      uint32_t count = std::min(kPieceSize, length - offset);
      // The address wraps within 16 bits, as the packet has two bytes for it: a block at 0xFFF0
      // has its second piece at 0x0030.
      uint32_t address = (b.address + offset) % 65536;
      if (read) {
        uint8_t packet[kPacketBufferSize] = {
            7, kCommandRead, uint8_t(address), uint8_t(address >> 8), b.bank, uint8_t(count)};
        queue(device, packet);
      } else {
        queue_write(device, b.bank, address, b.data.data() + offset, count);
      }
    }
  }
}

// Flags of commands 8 and 9: a parameter, a name.
uint8_t app_flags(const AppSlot &slot) {
  // A name counts as present when its first character is not kWatchNoCharacter; the packet
  // builders test the 0x80 bit to decide whether to append the name.
  return uint8_t((slot.parameter != 0 ? 0x40 : 0) | (slot.name[0] != kWatchNoCharacter ? 0x80 : 0));
}

// Packs the two lowest decimal digits, tens in the high nibble: 59 becomes 0x59. Hundreds are
// dropped, so 123 becomes 0x23.
uint8_t bcd(int v) { return uint8_t((v / 10 % 10) * 16 + v % 10); }

}  // namespace

void SetPacketClock(std::time_t (*now)()) { g_clock = now; }

int SendDeviceInfoRequest(UsbLinkDevice &device) { return simple(device, kCommandDeviceInfo); }
int SendCommand3(UsbLinkDevice &device) { return simple(device, kCommandThree); }
int SendCommand10(UsbLinkDevice &device) { return simple(device, kCommandTen); }

int BuildTODPackets(UsbLinkDevice &device) {
  // The length stays 42 even with fewer than three items; the blocks left over go out as zeros.
  uint8_t packet[kPacketBufferSize] = {42, kCommandTimeOfDay};
  // The clock is read once, so all zones show the same instant.
  std::time_t now = g_clock ? g_clock() : std::time(nullptr);
  for (int i = 0; i < kZoneBlocks && size_t(i) < device.items.tod.size(); ++i) {
    const TodEntry &e = device.items.tod[size_t(i)];
    uint8_t *block = packet + 2 + kZoneBlockSize * i;
    block[0] = i == 0 ? 0x3F : 0x3E;
    // Bit 0x80 is set in every filled block. flag2 counts only when it is exactly 1, the other
    // flags when they are not zero.
    block[1] = uint8_t(e.flag_base | (e.flag2 == 1 ? 0x04 : 0) | (e.flag3 ? 0x08 : 0) |
                       (e.flag4 ? 0x10 : 0) | (e.flag5 ? 0x20 : 0) | (e.flag6 ? 0x40 : 0) | 0x80);
    std::memcpy(block + 2, e.name, 3);
    block[5] = e.zone_byte;
    // The zone's own time: universal time plus its offset and one second, date included.
    std::time_t zone_time = now + e.offset + 1;
    std::tm t{};
    // The offset is already added, so the time is split as universal time; local time would shift
    // it again by the computer's own zone.
    gmtime_r(&zone_time, &t);
    int year = t.tm_year + 1900;
    block[6] = bcd(t.tm_sec);
    block[7] = bcd(t.tm_min);
    block[8] = bcd(t.tm_hour);
    block[9] = bcd(t.tm_mday);
    block[10] = bcd(t.tm_mon + 1);
    // The year takes two bytes, the lower digits first: 2024 gives 0x24, then 0x20.
    block[11] = bcd(year % 100);
    block[12] = bcd(year / 100);
  }
  return queue(device, packet);
}

// Without a name the packet is seven bytes and a checksum. With one, the 27 name bytes start at 7,
// where the checksum would have been, and the length becomes 7 + 27 + 1 = 35. The checksum is set
// last, in queue.
int BuildAppPackets(UsbLinkDevice &device, int slot, uint16_t database_allocation) {
  if (slot < 0 || slot >= kSlotCount) return kStatusInvalid;
  const AppSlot &s = device.slots[slot];
  uint8_t flags = app_flags(s);
  uint8_t packet[kPacketBufferSize] = {8,
                                       kCommandBuiltInApp,
                                       uint8_t(database_allocation),
                                       uint8_t(database_allocation >> 8),
                                       flags,
                                       s.index,
                                       uint8_t(s.type * 2)};
  if (flags & 0x80) {
    packet[0] = 35;
    std::memcpy(packet + 7, s.name, kAppNameBytes);
  }
  return queue(device, packet);
}

// Sends the slot's stored header with some fields replaced, so the copy must come before the
// assignments. Length 31 is two leading bytes, 28 of header and the checksum; a name follows at 30
// and makes it 30 + 27 + 1 = 58.
int BuildAppHeaderPackets(UsbLinkDevice &device, int slot, uint16_t database_allocation) {
  if (slot < 0 || slot >= kSlotCount) return kStatusInvalid;
  const AppSlot &s = device.slots[slot];
  uint8_t flags = app_flags(s);
  uint8_t packet[kPacketBufferSize] = {31, kCommandUserApp};
  uint8_t *header = packet + 2;
  std::memcpy(header, s.header, kAppHeaderLength);
  header[9] = s.code[0];
  header[10] = s.code[1];
  header[13] = uint8_t(database_allocation);
  header[14] = uint8_t(database_allocation >> 8);
  // The flags are added to the stored byte, so bits already set in the header stay set.
  header[15] = uint8_t(s.header[15] | flags);
  header[17] = s.index;
  if (flags & 0x80) {
    packet[0] = 58;
    std::memcpy(packet + 30, s.name, kAppNameBytes);
  }
  return queue(device, packet);
}

int BuildIntDataPackets(UsbLinkDevice &device) {
  queue_pieces(device, device.blocks.internal_blocks, false);
  // The bytes are in the packets by now; blocks left here would be queued again by the next call.
  device.RemoveAllBinaryIntData();
  return 0;
}

int BuildDataPackets(UsbLinkDevice &device) {
  queue_pieces(device, device.blocks.host_blocks, false);
  return 0;
}

// The requests are kept because the answers are filled into them later, when ExchangePacket
// handles each read packet.
int BuildReadPackets(UsbLinkDevice &device) {
  queue_pieces(device, device.blocks.read_requests, true);
  return 0;
}

int BuildOptionPackets(UsbLinkDevice &device, uint16_t address) {
  if (!device.items.option) return kStatusInvalid;
  const OptionItem &o = device.items.option->record;
  // Bytes not assigned below go out as 0, among them byte 13, which BuildTimeLinePacket writes.
  uint8_t block[15] = {};
  block[0] = uint8_t((o.setting1 ? 0x01 : 0) | (o.setting2 ? 0x02 : 0) | (o.setting4 ? 0x10 : 0) |
                     (o.setting5 ? 0x20 : 0) | (o.setting6 ? 0x80 : 0));
  for (int i = 0; i < 4; ++i) block[1 + i] = bcd(o.numbers[i]);
  block[6] = bcd(o.number24);
  block[8] = bcd(o.number25);
  block[9] = o.setting3;
  block[10] = o.setting7;
  block[11] = device.items.option->letters[0];
  block[12] = device.items.option->letters[1];
  block[14] = 8;
  return queue_write(device, 0, address, block, sizeof block);
}

int BuildTimeLinePacket(UsbLinkDevice &device, uint16_t option_address) {
  uint8_t line = uint8_t((device.time_line_a ? 0x40 : 0) | (device.time_line_b ? 0x80 : 0));
  // Byte 13 lies inside the 15-byte option block, so this packet has to follow the one of
  // BuildOptionPackets, whose 0 would otherwise clear these bits.
  return queue_write(device, 0, uint16_t(option_address + 13), &line, 1);
}

// Command 6 is queued even when there is no sound or no entry is in use; the call then ends with
// that packet's answer. Otherwise the image follows and after it the pointers.
int BuildSoundPackets(UsbLinkDevice &device, uint16_t pointer_table, uint16_t sound_parameter,
                      uint16_t pointer_value) {
  uint8_t command[kPacketBufferSize] = {5, kCommandSix, uint8_t(sound_parameter),
                                        uint8_t(sound_parameter >> 8)};
  int answer = queue(device, command);
  if (!device.items.sound) return answer;
  // A fifth byte of 0xFF marks an entry as unused.
  auto in_use = [&](int i) { return device.items.sound->entries[i][4] != 0xFF; };
  bool any = false;
  for (int i = 0; i < kSoundEntries; ++i) any = any || in_use(i);
  if (!any) return answer;
  uint8_t image[kSoundImageBufferSize];
  BuildSoundImage(device, image);
  device.AddBinaryIntData(1, kSoundImageAddress, ImageLength(image), image);
  // This queues and empties the whole internal block list, so blocks added earlier by other calls
  // go out here together with the image.
  BuildIntDataPackets(device);
  uint8_t pointer[2] = {uint8_t(pointer_value), uint8_t(pointer_value >> 8)};
  // Every entry in use gets the same pointer value. With the table at 0x100 and entries 0 and 2 in
  // use, the writes go to 0x100 and 0x104.
  for (int i = 0; i < kSoundEntries; ++i)
    if (in_use(i)) answer = queue_write(device, 0, uint16_t(pointer_table + 2 * i), pointer, 2);
  return answer;
}

// Only adds blocks; BuildIntDataPackets must run afterwards to make packets of them. The task is
// placed at bank1_free, and that address and the one below it are stored low byte first: 0x7E00
// gives 00 7E and FF 7D.
int PrepareMemoryMap(UsbLinkDevice &device) {
  const std::vector<uint8_t> &task = device.blocks.periodic_task;
  uint32_t f = device.blocks.bank1_free;
  uint8_t free_space[2] = {uint8_t(f), uint8_t(f >> 8)};
  uint8_t free_less1[2] = {uint8_t(f - 1), uint8_t((f - 1) >> 8)};
  uint8_t task_byte = task.size() > 7 ? task[7] : 0;
  device.AddBinaryIntData(0, kTaskFreeSpace, 2, free_space);
  device.AddBinaryIntData(0, kTaskFreeSpaceLess1, 2, free_less1);
  device.AddBinaryIntData(0, kTaskByte, 1, &task_byte);
  if (task.empty()) return kStatusInvalid;
  return device.AddBinaryIntData(1, f, uint32_t(task.size()), task.data());
}

// Writes to the same three bank 0 addresses as PrepareMemoryMap, now with the fixed values 0x7F00,
// 0x7EFF and 0, and needs BuildIntDataPackets after it in the same way.
int ResetMemoryMap(UsbLinkDevice &device) {
  device.blocks.bank1_free = kBank1Size;
  uint8_t free_space[2] = {0x00, 0x7F}, free_less1[2] = {0xFF, 0x7E}, task_byte = 0;
  device.AddBinaryIntData(0, kTaskFreeSpace, 2, free_space);
  device.AddBinaryIntData(0, kTaskFreeSpaceLess1, 2, free_less1);
  int answer = device.AddBinaryIntData(0, kTaskByte, 1, &task_byte);
  device.RemovePeriodicTask();
  return answer;
}
