// Memory blocks, read requests, packets and the periodic task.
#include "fyrn_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fyrn_items.h"

namespace {

// Inserts a block after every block of a lower or equal bank and address.
int insert_block(BlockList &list, uint8_t bank, uint32_t address, uint32_t length,
                 const uint8_t *data) {
  // The block is complete before the list is touched, so running out of memory for its data leaves
  // the list as it was.
  try {
    MemoryBlock block;
    block.bank = bank;
    block.address = address;
    block.length = length;
    // Every block gets the full 32512 bytes whatever its length, so later copies into it can be
    // bounded by kBank1Size alone.
    block.data.assign(kBank1Size, 0);
    // Read requests pass null here and start as zeros. The copy is capped at the data area, while
    // block.length keeps the length given.
    if (data) std::memcpy(block.data.data(), data, std::min(length, kBank1Size));
    // The strict comparison places a duplicate behind its equals, so blocks of one address keep
    // the order in which they were added. With (0,100), (0,200), (1,0) in the list, a second
    // (0,200) goes just before (1,0).
    auto at = std::find_if(list.begin(), list.end(), [&](const MemoryBlock &b) {
      return b.bank > bank || (b.bank == bank && b.address > address);
    });
    list.insert(at, std::move(block));
  } catch (const std::bad_alloc &) {
    return kItemNoMemory;
  }
  return kItemOk;
}

// The first byte of a packet is its total size, itself included: a packet starting with 5 has
// bytes 0 to 4 copied. The caller's buffer must hold that many. A size of 0 answers 8 and adds
// nothing.
int add_packet(PacketList &list, const uint8_t *packet) {
  if (!packet) return kItemInvalid;
  if (packet[0] == 0) return 8;
  try {
    list.emplace_back(packet, packet + packet[0]);
  } catch (const std::bad_alloc &) {
    return kItemNoMemory;
  }
  return kItemOk;
}

template <class List>
int clear(List &list) {
  // Swapping with an empty temporary also gives back the list's own storage, which clear() would
  // keep.
  List().swap(list);
  return kItemOk;
}

}  // namespace

int AddBinaryData(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                  const uint8_t *data) {
  if (bank > 1 || !data) return kItemInvalid;
  if (bank == 1 && address > kBank1Size) return kItemInvalid;
  // This test runs before the bank 0 limit, so kBlockTooLong comes out for bank 0 lengths from
  // 2049 to 32512, and anything longer is kItemInvalid.
  if (length == 0 || length > kBank1Size) return kItemInvalid;
  if (bank == 0 && length > kBank0BlockLimit) return kBlockTooLong;
  return insert_block(store.host_blocks, bank, address, length, data);
}

int AddBinaryIntData(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                     const uint8_t *data) {
  if (bank > 1 || length == 0 || !data) return kItemInvalid;
  // Unlike AddBinaryData, a length over the limit answers kBlockTooLong for either bank.
  if ((bank == 0 && length > kBank0BlockLimit) || (bank == 1 && length > kBank1Size))
    return kBlockTooLong;
  // The sum is taken in 64 bits because address 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and
  // pass. A block at 32000 of 512 bytes ends exactly at 32512 and is accepted.
  if (bank == 1 && uint64_t(address) + length > kBank1Size) return kItemInvalid;
  return insert_block(store.internal_blocks, bank, address, length, data);
}

int RequestBinaryData(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length) {
  if (bank > 1 || address >= 65536 || length == 0 || length > kBank1Size) return kItemInvalid;
  // The request is a zeroed block that FillReadRequest or JoinReadResponses fills later;
  // GetBinaryData reads it from the same list.
  return insert_block(store.read_requests, bank, address, length, nullptr);
}

int AddBinaryResponse(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                      const uint8_t *data) {
  // Capping the stored length keeps it within the data area, which JoinReadResponses relies on
  // when it copies from a piece.
  return insert_block(store.read_responses, bank, address, std::min(length, kBank1Size), data);
}

int FillReadRequest(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                    const uint8_t *data) {
  for (MemoryBlock &b : store.read_requests) {
    if (b.bank == bank && b.address == address && b.length == length) {
      // Null data leaves the request's bytes alone and still counts as success.
      if (data) std::memcpy(b.data.data(), data, std::min(length, kBank1Size));
      return kItemOk;
    }
  }
  return kItemInvalid;
}

int JoinReadResponses(BlockStore &store) {
  // Both lists are sorted by bank and address, so a single cursor moves through the responses
  // while the requests are walked once.
  size_t next = 0;
  for (MemoryBlock &request : store.read_requests) {
    if (next >= store.read_responses.size()) break;
    const MemoryBlock &head = store.read_responses[next];
    if (head.bank != request.bank || head.address != request.address) continue;
    uint32_t offset = 0;
    // Pieces are taken in list order until the request is covered. For a request of 100 bytes and
    // two pieces of 64, the counts are 64 and then 36; the offset reaches 128 and the loop ends.
    // As the offset stays below request.length inside the loop, neither subtraction can go below
    // zero.
    while (offset < request.length && next < store.read_responses.size()) {
      const MemoryBlock &piece = store.read_responses[next++];
      uint32_t count = std::min({piece.length, request.length - offset, kBank1Size - offset});
      std::memcpy(request.data.data() + offset, piece.data.data(), count);
      offset += piece.length;
    }
  }
  return kItemOk;
}

int GetBinaryData(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                  uint8_t *buffer) {
  for (const MemoryBlock &b : store.read_requests) {
    if (b.bank == bank && b.address == address && b.length <= length) {
      if (!buffer) return kItemInvalid;
      // The request's own length is copied, so bytes of a larger buffer past it are not written.
      std::memcpy(buffer, b.data.data(), b.length);
      return kItemOk;
    }
  }
  return kItemInvalid;
}

int AddPacket(BlockStore &store, const uint8_t *packet) {
  return add_packet(store.host_packets, packet);
}

int AddIntPacket(BlockStore &store, const uint8_t *packet) {
  int answer = add_packet(store.internal_packets, packet);
  // Only an added packet is counted; RemoveAllIntPackets resets the count together with the list.
  if (answer == kItemOk) ++store.internal_packet_count;
  return answer;
}

int AddPeriodicTask(BlockStore &store, uint16_t size, const uint8_t *data) {
  // An empty task succeeds before the pointer is looked at and leaves a task already stored in
  // place.
  if (size == 0) return kItemOk;
  // A task larger than bank 1 would leave a negative free space.
  if (!data || size > kBank1Size) return kItemInvalid;
  try {
    store.periodic_task.assign(data, data + size);
  } catch (const std::bad_alloc &) {
    return kItemNoMemory;
  }
  // The free space changes only after the copy has succeeded. A task of 512 bytes leaves 32000.
  store.bank1_free = kBank1Size - size;
  return kItemOk;
}

int RemovePeriodicTask(BlockStore &store) { return clear(store.periodic_task); }
int RemoveAllBinaryData(BlockStore &store) { return clear(store.host_blocks); }
int RemoveAllBinaryIntData(BlockStore &store) { return clear(store.internal_blocks); }
int RemoveAllRequestBinaryData(BlockStore &store) { return clear(store.read_requests); }
int RemoveAllBinaryResponses(BlockStore &store) { return clear(store.read_responses); }
int RemoveAllPackets(BlockStore &store) { return clear(store.host_packets); }

int RemoveAllIntPackets(BlockStore &store) {
  store.internal_packet_count = 0;
  return clear(store.internal_packets);
}
