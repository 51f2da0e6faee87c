// A simulated K470 watch behind the link library's HID backend interface:
// it reassembles packets from reports, answers them as the watch does
// (device information, memory reads and writes, the other commands), keeps
// its memory, follows a script of faults and traces every packet.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fyrn_transport.h"

// A fault the watch shows for one packet, instead of its normal answer.
enum class SimFault {
  kNegative,      // a negative answer with the given reason
  kSilence,       // no answer at all
  kBadChecksum,   // the normal answer with a wrong checksum
  kWrongCommand,  // a positive answer echoing another command
  kWrongKind,     // an answer kind other than 13 and 255
  kOverLong,      // a positive answer longer than 70 bytes
  kShort,         // an answer of length 2
  kDisconnect,    // the watch is gone: every later write fails
  kAnswerLength,  // a positive read answer of the given length
};

struct SimFaultStep {
  SimFault fault;
  int value = 0;        // the reason, or the answer length
  uint8_t command = 0;  // applies to this command only (0: any)
};

struct SimulatedWatch : HidBackend {
  SimulatedWatch();

  bool present = true;
  uint16_t release = 0x0100;
  uint8_t device_info[64] = {};
  std::vector<uint8_t> bank0, bank1;
  std::deque<SimFaultStep> faults;
  std::vector<std::string> trace;              // "recv: ..." and "send: ..." hex lines
  std::vector<std::vector<uint8_t>> received;  // every packet received whole
  std::vector<uint16_t> command6_parameters;
  int sessions_ended = 0;
  bool disconnected = false;
  bool opened = false;
  int writes = 0, reads = 0;
  // The memory map the watch reports at 0x28 of bank 0.
  static constexpr uint16_t kFlagsAddress = 0x1002, kTableAddress = 0x111C, kOptionAddress = 0x1200;
  static constexpr uint16_t kSoundTable = 0x1300, kSoundParameter = 0x0777, kSoundPointer = 0x0888;
  int table_entries = 0;       // entries of the application table since command 10
  uint32_t next_database = 0;  // where the next entry's database lies
  // Bank-1 writes (address, count) in order.
  std::vector<std::pair<uint32_t, uint32_t>> bank1_writes;

  bool FindWatch(HidDeviceInfo &info) override;
  bool Open(const std::string &path) override;
  int Write(const uint8_t report[kReportSize]) override;
  int Read(uint8_t report[kReportSize], int timeout_ms) override;
  void Close() override;

 private:
  std::vector<uint8_t> incoming_;
  std::deque<std::vector<uint8_t>> outgoing_;  // reports to read
  void answer(const std::vector<uint8_t> &packet);
  void send(std::vector<uint8_t> packet, bool seal = true);
  void add_table_entry(uint8_t type, uint8_t index, uint16_t allocation, uint8_t flags);
};

// Hex text of bytes, "03 02 FB".
std::string SimHex(const uint8_t *bytes, size_t count);
