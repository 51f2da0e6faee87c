// The HID transport: finds the watch among the USB HID devices and moves
// packets to and from it in 9-byte reports (report number 0 and 8 payload
// bytes), logging every report. The device itself is reached through a
// small backend: hidapi in the library, a simulated watch in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

constexpr uint16_t kWatchVendor = 0x0CC2;
constexpr uint16_t kWatchProduct = 0xD700;
constexpr int kReportSize = 9;
constexpr int kReportPayload = 8;
constexpr int kPacketBufferSize = 256;
constexpr int kReadTimeoutMs = 3000;
constexpr int kReportWriteAttempts = 11;
constexpr int kReadTimedOut = 19;

// Platform error numbers of a report that could not be written or read:
// fixed numbers outside 0 to 255, so they never collide with the statuses.
constexpr int kTransportDeviceGone = 1167;  // the device was disconnected
constexpr int kTransportFailure = 1031;     // any other failure

// The watch as a backend finds it.
struct HidDeviceInfo {
  std::string path;
  uint16_t release = 0;  // release number, BCD-like: 0x0100 is "1.00"
};

// Answers of HidBackend::Read besides an error number.
constexpr int kBackendReadOk = 0;
constexpr int kBackendReadTimeout = -1;

struct HidBackend {
  virtual ~HidBackend() = default;
  // The first present HID device 0x0CC2:0xD700; false when there is none.
  virtual bool FindWatch(HidDeviceInfo &info) = 0;
  virtual bool Open(const std::string &path) = 0;
  // Writes one 9-byte report: 0, or a platform error number.
  virtual int Write(const uint8_t report[kReportSize]) = 0;
  // Reads one report (byte 0 the report number 0) within timeout_ms:
  // kBackendReadOk, kBackendReadTimeout, or a platform error number.
  virtual int Read(uint8_t report[kReportSize], int timeout_ms) = 0;
  virtual void Close() = 0;
};

struct HidTransport {
  HidBackend *backend = nullptr;
  bool open = false;
  std::string version;                    // "%X.%02X" of the release number
  int interreport_delay = 0;              // milliseconds after every report written
  const std::string *log_path = nullptr;  // the session log; empty: no log
  int read_timeout_ms = kReadTimeoutMs;
  std::function<void(int)> sleep;  // sleeps milliseconds (tests record it)
};

// 1 when the watch was found and opened, else 0.
int OpenDevice(HidTransport &transport);
void CloseDevice(HidTransport &transport);
// Writes a packet (its first byte is its length) in reports: 0, or the error
// number of the last failed report write.
int WritePacket(HidTransport &transport, const uint8_t *packet);
// Reads a packet into a 256-byte destination: 0 (a packet, or the time-out
// answer 04 FF 04 F9), or a platform error number.
int ReadPacket(HidTransport &transport, uint8_t destination[kPacketBufferSize]);
int WriteReport(HidTransport &transport, const uint8_t *data, int count);
int ReadReport(HidTransport &transport, uint8_t report[kReportSize]);
// The library's backend: hidapi.
HidBackend &HidapiBackend();
