// The packet exchange and the direct commands.
#include "fyrn_protocol.h"

#include <cstring>

#include "fyrn_config.h"
#include "fyrn_device.h"
#include "fyrn_file.h"
#include "fyrn_transport.h"

namespace {

// Reasons of a negative answer.
enum NegativeReason : uint8_t {
  kReasonChecksum = 0,
  kReasonLength = 1,
  kReasonNoDeviceInfo = 2,
  kReasonCannotAccept = 3,
  kReasonTimeout = 4,
};

// An empty session_log_path turns logging off, here and in log_hex.
void log_text(const LinkConfig &config, const char *text) {
  if (!config.session_log_path.empty()) AppendLogText(config.session_log_path.c_str(), text);
}

void log_hex(const LinkConfig &config, const uint8_t *bytes, int count) {
  if (!config.session_log_path.empty())
    AppendHexLine(config.session_log_path.c_str(), bytes, size_t(count));
}

// The status of one attempt's answer; retry set when the reason allows another attempt.
int judge(UsbLinkDevice &device, const uint8_t *packet, const uint8_t *got, int read,
          uint8_t *answer, bool *retry) {
  *retry = false;
  int length = got[0];
  // A positive answer must also repeat the command just sent, so an answer to another command is
  // not accepted.
  if (read == 0 && length >= 3 && length <= kAnswerMaxLength && ChecksumValid(got, length) &&
      got[1] == kAnswerPositive && got[2] == packet[1]) {
    if (packet[1] == kCommandDeviceInfo) {
      std::memcpy(device.device_info, got + 3, sizeof device.device_info);
    } else if (packet[1] == kCommandRead && answer) {
      // A direct read gets the whole packet, framing included; ReadMemory checks the length and
      // takes the data out.
      std::memcpy(answer, got, size_t(length));
    } else if (packet[1] == kCommandRead) {
      uint8_t bank = packet[4];
      uint32_t address = uint32_t(packet[2] | packet[3] << 8);
      // Length byte, answer code, command and checksum surround the data, so a 64-byte read is
      // answered with length 68.
      uint32_t count = uint32_t(length - 4);
      device.AddBinaryResponse(bank, address, count, got + 3);
      // A queued read has no buffer of its own: its bytes are recorded as a response and also
      // filled into the matching request, with bank and address taken from the packet sent.
      FillReadRequest(device.blocks, bank, address, count, got + 3);
    }
    return kStatusOk;
  }
  if (read != 0 || length < 3 || !ChecksumValid(got, length) || got[1] != kAnswerNegative)
    return kStatusBadResponse;
  // Checksum, length and timeout reasons allow the same packet to be sent again; the other reasons
  // end the exchange at once.
  switch (got[2]) {
    case kReasonNoDeviceInfo:
      return kStatusNoDeviceInfo;
    case kReasonCannotAccept:
      return kStatusRefusedPacket;
    case kReasonChecksum:
      *retry = true;
      return kStatusChecksumErrors;
    case kReasonLength:
      *retry = true;
      return kStatusLengthErrors;
    case kReasonTimeout:
      *retry = true;
      return kStatusTimeouts;
    default:
      return kStatusBadResponse;
  }
}

int exchange_built(LinkConfig &config, UsbLinkDevice &device, uint8_t *packet, uint8_t *answer) {
  SealPacket(packet);
  return ExchangePacket(config, device, packet, answer);
}

}  // namespace

// The last byte is chosen to bring the sum to a multiple of 256. For length 3 and command 2 the
// sum is 5, so the checksum is 251. The old value of that byte does not matter, as it is left out
// of the sum.
void SealPacket(uint8_t *packet) {
  int length = packet[0];
  unsigned sum = 0;
  for (int i = 0; i < length - 1; ++i) sum += packet[i];
  packet[length - 1] = uint8_t(-sum);
}

bool ChecksumValid(const uint8_t *packet, int length) {
  unsigned sum = 0;
  for (int i = 0; i < length; ++i) sum += packet[i];
  return (sum & 0xFF) == 0;
}

// The packet must be sealed already. An attempt is repeated only when judge sets retry; after the
// third, the status of that last answer stands.
int ExchangePacket(LinkConfig &config, UsbLinkDevice &device, const uint8_t *packet,
                   uint8_t *answer) {
  if (!packet) return kStatusOk;
  HidTransport &transport = config.transport;
  int status = kStatusOk;
  for (int attempt = 0; attempt < kExchangeAttempts; ++attempt) {
    if (attempt > 0) log_text(config, "Retry\n");
    log_hex(config, packet, packet[0]);
    status = WritePacket(transport, packet);
    // A transport error is not retried, and its number becomes the result.
    if (status != 0) break;
    // The receive buffer holds any answer whole (the length byte may be 255).
    uint8_t got[kPacketBufferSize] = {};
    int read = ReadPacket(transport, got);
    // An answer too short to be a packet has no usable length, so a fixed 20 bytes are logged; the
    // zeroed buffer makes them defined.
    log_hex(config, got, got[0] < 3 ? 20 : got[0]);
    bool retry = false;
    status = judge(device, packet, got, read, answer, &retry);
    if (!retry) break;
  }
  log_text(config, "\n");
  if (status != kStatusOk) CloseDevice(transport);
  return status;
}

// Passing a buffer makes judge hand over the answer there and leave the device's responses and
// read requests alone. The destination must have room for count bytes and is written only on
// success.
int ReadMemory(LinkConfig &config, UsbLinkDevice &device, uint8_t bank, uint16_t address,
               uint8_t count, uint8_t *destination) {
  uint8_t packet[kPacketBufferSize] = {7,    kCommandRead, uint8_t(address), uint8_t(address >> 8),
                                       bank, count};
  uint8_t answer[kPacketBufferSize] = {};
  int status = exchange_built(config, device, packet, answer);
  if (status != kStatusOk) return status;
  // Only an answer of exactly the count asked is copied: a longer one would overrun the
  // destination.
  if (answer[0] != count + 4) {
    // The exchange itself succeeded and left the device open; closing it here makes this failure
    // end like those of ExchangePacket.
    CloseDevice(config.transport);
    return kStatusBadResponse;
  }
  std::memcpy(destination, answer + 3, count);
  return kStatusOk;
}

int WriteMemory(LinkConfig &config, UsbLinkDevice &device, uint8_t bank, uint16_t address,
                uint8_t count, const uint8_t *data) {
  // With 6 bytes of framing, 249 is the most the length byte can describe: 249 + 6 = 255. A larger
  // count is refused before anything is sent, and the device stays open.
  if (count > kWriteMaxCount) return kStatusInvalid;
  uint8_t packet[kPacketBufferSize] = {uint8_t(6 + count), kCommandWrite, uint8_t(address),
                                       uint8_t(address >> 8), bank};
  std::memcpy(packet + 5, data, count);
  return exchange_built(config, device, packet, nullptr);
}

int EndSession(LinkConfig &config, UsbLinkDevice &device) {
  uint8_t packet[kPacketBufferSize] = {3, kCommandEndSession};
  return exchange_built(config, device, packet, nullptr);
}

// Uses the same command 6 as BuildSoundPackets; the parameter alone makes it a reset. It goes low
// byte first, as A5 5A.
int SendReset(LinkConfig &config, UsbLinkDevice &device) {
  uint8_t packet[kPacketBufferSize] = {5, kCommandSix, uint8_t(kResetParameter),
                                       uint8_t(kResetParameter >> 8)};
  return exchange_built(config, device, packet, nullptr);
}
