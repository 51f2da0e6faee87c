// The packet protocol: packets of a length byte, a command, a payload and a
// checksum; the exchange of one packet with up to three attempts and the
// judging of the watch's positive and negative answers; and the direct
// commands that bypass the internal packet list.
#pragma once

#include <cstdint>

struct LinkConfig;
struct UsbLinkDevice;

// Commands, host to watch.
enum WatchCommand : uint8_t {
  kCommandDeviceInfo = 1,
  kCommandEndSession = 2,
  kCommandThree = 3,
  kCommandSix = 6,
  kCommandTimeOfDay = 7,
  kCommandBuiltInApp = 8,
  kCommandUserApp = 9,
  kCommandTen = 10,
  kCommandWrite = 11,
  kCommandRead = 12,
};

constexpr uint8_t kAnswerPositive = 13;
constexpr uint8_t kAnswerNegative = 255;
constexpr int kAnswerMaxLength = 70;
constexpr int kExchangeAttempts = 3;
constexpr int kWriteMaxCount = 249;
// The parameter of command 6 that asks the watch for a reset.
constexpr uint16_t kResetParameter = 0x5AA5;

// Sets the checksum byte of a packet whose length byte is set.
void SealPacket(uint8_t *packet);
// True when the first length bytes sum to 0 modulo 256.
bool ChecksumValid(const uint8_t *packet, int length);

// Exchanges one packet (none: 0 at once). answer, when given, is a 256-byte
// buffer that receives the positive answer of a read. Answers 0, 11 to 16,
// or the transport's error number; any other status than 0 closes the device.
int ExchangePacket(LinkConfig &config, UsbLinkDevice &device, const uint8_t *packet,
                   uint8_t *answer);

// Direct commands, each one exchange.
int ReadMemory(LinkConfig &config, UsbLinkDevice &device, uint8_t bank, uint16_t address,
               uint8_t count, uint8_t *destination);
int WriteMemory(LinkConfig &config, UsbLinkDevice &device, uint8_t bank, uint16_t address,
                uint8_t count, const uint8_t *data);
int EndSession(LinkConfig &config, UsbLinkDevice &device);
int SendReset(LinkConfig &config, UsbLinkDevice &device);
