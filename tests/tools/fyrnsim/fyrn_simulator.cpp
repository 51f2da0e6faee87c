// The simulated watch.
#include "fyrn_simulator.h"

#include <cstdio>
#include <cstring>

namespace {

// Plays the device end of the link entirely inside the caller's own calls. Write collects report
// payloads until the length byte is satisfied, then runs answer at once, and send cuts the reply
// into reports that later Read calls take in order. The table count, the next database address and
// the two banks carry state from command to command, so command 10 has to come before commands 8
// and 9. Open must succeed before Write accepts reports.
constexpr uint32_t kBank1End = 0x7F00;

// Lengths each command must have (0: any of the listed variants is checked below).
int expected_length(uint8_t command, int length, int count) {
  // The caller compares this with the real size, so a variant that matches returns itself, and a
  // bad count gives -1, which no size equals. An unknown command passes here and is refused later
  // with reason 3. The limit of 249 keeps 6 + count within the one-byte length, 255.
  switch (command) {
    case 1:
    case 2:
    case 3:
    case 10:
      return 3;
    case 6:
      return 5;
    case 7:
      return 42;
    case 8:
      return (length == 8 || length == 35) ? length : 8;
    case 9:
      return (length == 31 || length == 58) ? length : 31;
    case 11:
      return (count >= 1 && count <= 249) ? 6 + count : -1;
    case 12:
      return 7;
    default:
      return length;
  }
}

}  // namespace

std::string SimHex(const uint8_t *bytes, size_t count) {
  std::string s;
  // Room for a space, two digits and the terminator.
  char buf[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", bytes[i]);
    s += buf;
  }
  return s;
}

SimulatedWatch::SimulatedWatch() : bank0(65536, 0), bank1(65536, 0) {
  // The first version text "470018" in watch characters.
  const uint8_t version[] = {0x04, 0x07, 0x00, 0x00, 0x01, 0x08};
  std::memcpy(device_info, version, sizeof version);
  const uint16_t map[12] = {0,
                            0,
                            0,
                            0,
                            0,
                            uint16_t(kFlagsAddress - 2),
                            uint16_t(kTableAddress - 28),
                            kOptionAddress,
                            0,
                            kSoundTable,
                            kSoundParameter,
                            kSoundPointer};
  // Words are stored low byte first from 0x28 to 0x3F. Entry 5, 0x1000, lands at 0x32 as 00 10.
  for (int i = 0; i < 12; ++i) {
    bank0[0x28 + 2 * i] = uint8_t(map[i]);
    bank0[0x29 + 2 * i] = uint8_t(map[i] >> 8);
  }
}

namespace {

// The table type of a built-in application type.
uint8_t table_type(uint8_t type) {
  // Types without a case are doubled, so type 3 becomes 6.
  switch (type) {
    case 2:
      return 0x20;
    case 7:
      return 0x60;
    case 5:
      return 0xE0;
    case 6:
      return 0xE1;
    default:
      return uint8_t(type * 2);
  }
}

}  // namespace

void SimulatedWatch::add_table_entry(uint8_t type, uint8_t index, uint16_t allocation,
                                     uint8_t flags) {
  // The table and its flags have room for 14 entries; a further one leaves the state as it was.
  if (table_entries >= 14) return;
  uint8_t *entry = bank0.data() + kTableAddress + 14 * table_entries;
  std::memset(entry, 0, 14);
  entry[0] = type;
  entry[1] = index;
  entry[4] = uint8_t(next_database);
  entry[5] = uint8_t(next_database >> 8);
  bank0[kFlagsAddress + table_entries] = flags;
  // Databases lie end to end: with the first at 0x440 and an allocation of 0x40, the second starts
  // at 0x480.
  next_database += allocation;
  ++table_entries;
}

bool SimulatedWatch::FindWatch(HidDeviceInfo &info) {
  if (!present) return false;
  info.path = "simulated";
  info.release = release;
  return true;
}

bool SimulatedWatch::Open(const std::string &) {
  opened = present && !disconnected;
  // A new handle sees no report sent before it was opened (as hidraw keeps
  // a report list per open file).
  incoming_.clear();
  outgoing_.clear();
  return opened;
}

void SimulatedWatch::Close() { opened = false; }

int SimulatedWatch::Write(const uint8_t report[kReportSize]) {
  ++writes;
  if (disconnected || !opened) return kTransportDeviceGone;
  // Byte 0 of a report is not packet data, so it is skipped.
  incoming_.insert(incoming_.end(), report + 1, report + kReportSize);
  size_t length = incoming_[0];
  // A 42-byte packet takes 6 reports. A zero length still uses up one report and becomes an empty
  // packet, which answer refuses with reason 0.
  size_t reports = length == 0 ? 1 : (length + 7) / 8;
  if (incoming_.size() < reports * 8) return 0;
  std::vector<uint8_t> packet(incoming_.begin(), incoming_.begin() + long(length));
  // This also drops the padding, so the next packet starts with its length byte.
  incoming_.clear();
  received.push_back(packet);
  trace.push_back("recv: " + SimHex(packet.data(), packet.size()));
  answer(packet);
  return 0;
}

int SimulatedWatch::Read(uint8_t report[kReportSize], int) {
  // Counted even when nothing is delivered; the soak places its faults by this number.
  ++reads;
  if (disconnected) return kTransportDeviceGone;
  // Returns at once instead of waiting out the timeout.
  if (outgoing_.empty()) return kBackendReadTimeout;
  std::memcpy(report, outgoing_.front().data(), kReportSize);
  outgoing_.pop_front();
  return kBackendReadOk;
}

void SimulatedWatch::send(std::vector<uint8_t> packet, bool seal) {
  if (seal) {
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < packet.size(); ++i) sum += packet[i];
    // Makes the bytes add up to 0 modulo 256: for 4, 13, 3 the sum is 20, so the last byte is
    // 0xEC.
    packet.back() = uint8_t(-sum);
  }
  trace.push_back("send: " + SimHex(packet.data(), packet.size()));
  size_t length = packet[0] ? packet[0] : packet.size();
  // Zero-fills the last report: 68 bytes grow to 72, nine reports.
  packet.resize(((length + 7) / 8) * 8, 0);
  for (size_t at = 0; at < packet.size(); at += 8) {
    std::vector<uint8_t> report(kReportSize, 0);
    std::memcpy(report.data() + 1, packet.data() + at, 8);
    outgoing_.push_back(report);
  }
}

void SimulatedWatch::answer(const std::vector<uint8_t> &p) {
  uint8_t command = p.size() > 1 ? p[1] : 0;
  auto negative = [&](int reason) { send({4, 0xFF, uint8_t(reason), 0}); };
  std::vector<uint8_t> positive = {4, 13, command, 0};

  // A scripted fault for this packet comes first.
  if (!faults.empty() && (faults.front().command == 0 || faults.front().command == command)) {
    SimFaultStep step = faults.front();
    faults.pop_front();
    switch (step.fault) {
      case SimFault::kNegative:
        negative(step.value);
        return;
      case SimFault::kSilence:
        trace.push_back("silence");
        return;
      case SimFault::kBadChecksum:
        // Unsealed, so 0x55 stays: for command 3 the sum is 105, not 0.
        send({4, 13, command, 0x55}, false);
        return;
      case SimFault::kWrongCommand:
        send({4, 13, uint8_t(command + 1), 0});
        return;
      case SimFault::kWrongKind:
        send({4, 7, command, 0});
        return;
      case SimFault::kOverLong: {
        // One byte more than the longest memory answer, 4 + 66.
        std::vector<uint8_t> big(71, 0);
        big[0] = 71;
        big[1] = 13;
        big[2] = command;
        send(big);
        return;
      }
      case SimFault::kShort:
        send({2, 0}, false);
        return;
      case SimFault::kDisconnect:
        // The Write that brought this packet still returns 0; the calls after it report the device
        // gone.
        disconnected = true;
        return;
      case SimFault::kAnswerLength: {
        std::vector<uint8_t> a(size_t(step.value), 0);
        a[0] = uint8_t(step.value);
        a[1] = 13;
        a[2] = command;
        send(a);
        return;
      }
    }
  }

  unsigned sum = 0;
  for (uint8_t b : p) sum += b;
  // Reasons follow the order of the checks: 0 for a short packet or bad sum, 1 for a wrong length,
  // 3 for an unknown command or a refused range.
  if (p.size() < 3 || (sum & 0xFF) != 0) return negative(0);
  // Six bytes frame the data: length, command, two of address, bank and checksum.
  int count = command == 11 ? int(p.size()) - 6 : 0;
  if (int(p.size()) != expected_length(command, int(p.size()), count)) return negative(1);
  switch (command) {
    case 1: {
      std::vector<uint8_t> a(68, 0);
      a[0] = 68;
      a[1] = 13;
      a[2] = 1;
      std::memcpy(a.data() + 3, device_info, 64);
      return send(a);
    }
    case 2:
      ++sessions_ended;
      return send(positive);
    case 10:
      table_entries = 0;
      // Bank 1 keeps its old contents; only the place for new databases goes back to the start.
      next_database = 0x440;
      std::memset(bank0.data() + kTableAddress, 0, 14 * 14);
      std::memset(bank0.data() + kFlagsAddress, 0, 14);
      return send(positive);
    case 8:
      // Halving p[6] gives the application type: 14 becomes 7, stored as 0x60, the type the soak
      // looks for to find the notes.
      add_table_entry(table_type(uint8_t(p[6] / 2)), p[5], uint16_t(p[2] | p[3] << 8), 0x10);
      return send(positive);
    case 9: {
      uint16_t allocation = uint16_t(p[2 + 13] | p[2 + 14] << 8);
      add_table_entry(0x22, p[2 + 17], allocation, allocation ? 0x14 : 0x10);
      return send(positive);
    }
    case 3:
    case 7:
      return send(positive);
    case 6:
      command6_parameters.push_back(uint16_t(p[2] | p[3] << 8));
      return send(positive);
    case 11:
    case 12: {
      uint32_t address = uint32_t(p[2] | p[3] << 8);
      uint8_t bank = p[4];
      uint32_t n = command == 11 ? uint32_t(count) : p[5];
      // The sum is 32 bits wide and cannot wrap. In bank 1, 16 bytes at 0x7EF0 just fit and 17 are
      // refused. Reads stop at 66 bytes.
      if (bank > 1 || (bank == 1 && address + n > kBank1End) || address + n > 65536 ||
          (command == 12 && n > 66))
        return negative(3);
      std::vector<uint8_t> &memory = bank ? bank1 : bank0;
      if (command == 11) {
        std::memcpy(memory.data() + address, p.data() + 5, n);
        // Lets the soak compare just the ranges a reference download wrote.
        if (bank == 1) bank1_writes.emplace_back(address, n);
        return send(positive);
      }
      std::vector<uint8_t> a(4 + n, 0);
      a[0] = uint8_t(4 + n);
      a[1] = 13;
      a[2] = 12;
      std::memcpy(a.data() + 3, memory.data() + address, n);
      return send(a);
    }
    default:
      return negative(3);
  }
}
