// Memory blocks, read requests and responses, raw packets and the periodic
// task that the device keeps for the next session.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kBank1Size = 32512;  // usable bytes of memory bank 1
constexpr uint32_t kBank0BlockLimit = 2048;
constexpr int kBlockTooLong = 48;

// One block of a bank: its data area holds up to 32512 bytes, zero-filled
// past the data.
struct MemoryBlock {
  uint8_t bank = 0;
  uint32_t address = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;
};

using BlockList = std::vector<MemoryBlock>;  // sorted by bank, then address
using PacketList = std::vector<std::vector<uint8_t>>;

struct BlockStore {
  BlockList host_blocks;        // AddBinaryData
  BlockList internal_blocks;    // AddBinaryIntData
  BlockList read_requests;      // RequestBinaryData
  BlockList read_responses;     // AddBinaryResponse
  PacketList host_packets;      // AddPacket
  PacketList internal_packets;  // AddIntPacket
  uint16_t internal_packet_count = 0;
  std::vector<uint8_t> periodic_task;  // empty: none
  uint32_t bank1_free = kBank1Size;
};

int AddBinaryData(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                  const uint8_t *data);
int AddBinaryIntData(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                     const uint8_t *data);
int RequestBinaryData(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length);
int AddBinaryResponse(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                      const uint8_t *data);
// Copies data into the first read request of exactly that bank, address and length: 0, or 9.
int FillReadRequest(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                    const uint8_t *data);
// Assembles the read responses, in order, into the read requests; 0.
int JoinReadResponses(BlockStore &store);
// Copies the data of the first request of that bank and address whose length
// is at most length into buffer: 0, or 9 when there is none.
int GetBinaryData(BlockStore &store, uint8_t bank, uint32_t address, uint32_t length,
                  uint8_t *buffer);
int AddPacket(BlockStore &store, const uint8_t *packet);
int AddIntPacket(BlockStore &store, const uint8_t *packet);
int AddPeriodicTask(BlockStore &store, uint16_t size, const uint8_t *data);
int RemovePeriodicTask(BlockStore &store);
int RemoveAllBinaryData(BlockStore &store);
int RemoveAllBinaryIntData(BlockStore &store);
int RemoveAllRequestBinaryData(BlockStore &store);
int RemoveAllBinaryResponses(BlockStore &store);
int RemoveAllPackets(BlockStore &store);
int RemoveAllIntPackets(BlockStore &store);
