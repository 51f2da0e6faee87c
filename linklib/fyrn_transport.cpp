// The HID transport: reports, packets and their log lines.
#include "fyrn_transport.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "fyrn_file.h"

namespace {

// Carries length-prefixed packets over HID by cutting them into 8-byte payloads, each behind a
// zero report number. WritePacket and ReadPacket split and join, leaving single reports to
// WriteReport and ReadReport, which answer kTransportDeviceGone unless OpenDevice has succeeded.
// ReadPacket does not pass a time-out up as an error: it delivers the four bytes below, themselves
// shaped like a packet of length 4.
constexpr uint8_t kTimeoutAnswer[] = {0x04, 0xFF, 0x04, 0xF9};

void log_report(const HidTransport &t, const char *label, const uint8_t *report) {
  if (!t.log_path || t.log_path->empty()) return;
  char line[64];
  std::snprintf(line, sizeof line, "%s %02X %02X %02X %02X %02X %02X %02X %02X %02X\n", label,
                report[0], report[1], report[2], report[3], report[4], report[5], report[6],
                report[7], report[8]);
  AppendLogText(t.log_path->c_str(), line);
}

void pause(const HidTransport &t, int ms) {
  if (ms <= 0) return;
  if (t.sleep)
    t.sleep(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int OpenDevice(HidTransport &t) {
  // Handles of an earlier open are released before the device is opened again.
  CloseDevice(t);
  if (!t.backend) return 0;
  HidDeviceInfo info;
  if (!t.backend->FindWatch(info) || !t.backend->Open(info.path)) return 0;
  char version[16];
  // The hex digits are printed as they stand, so release 0x0123 becomes "1.23".
  std::snprintf(version, sizeof version, "%X.%02X", info.release >> 8, info.release & 0xFF);
  t.version = version;
  t.open = true;
  return 1;
}

void CloseDevice(HidTransport &t) {
  if (!t.open) return;
  t.backend->Close();
  t.open = false;
}

int WriteReport(HidTransport &t, const uint8_t *data, int count) {
  if (!t.open) return kTransportDeviceGone;
  uint8_t report[kReportSize] = {};
  // count may be at most 8, the room after the report number; a smaller one leaves zeros behind
  // the data.
  std::memcpy(report + 1, data, size_t(count));
  int error = 0;
  // The same report is tried again at once, and failed attempts are logged too; only the last
  // attempt's error reaches the caller.
  for (int attempt = 0; attempt < kReportWriteAttempts; ++attempt) {
    error = t.backend->Write(report);
    log_report(t, "Send:", report);
    if (error == 0) return 0;
  }
  return error;
}

int ReadReport(HidTransport &t, uint8_t report[kReportSize]) {
  if (!t.open) return kTransportDeviceGone;
  int r = t.backend->Read(report, t.read_timeout_ms);
  if (r == kBackendReadTimeout) {
    report[0] = 0;
    std::memcpy(report + 1, kTimeoutAnswer, sizeof kTimeoutAnswer);
    return kReadTimedOut;
  }
  if (r != kBackendReadOk) return r;
  log_report(t, "Read:", report);
  return 0;
}

int WritePacket(HidTransport &t, const uint8_t *packet) {
  // Packets live in zero-filled 256-byte buffers, so the last report's padding is defined.
  uint8_t buffer[kPacketBufferSize + kReportPayload] = {};
  std::memcpy(buffer, packet, packet[0]);
  int result = 0;
  for (int offset = 0; offset < packet[0]; offset += kReportPayload) {
    result = WriteReport(t, buffer + offset, kReportPayload);
    if (result != 0) break;
    pause(t, t.interreport_delay);
  }
  return result;
}

int ReadPacket(HidTransport &t, uint8_t destination[kPacketBufferSize]) {
  uint8_t report[kReportSize] = {};
  int r = ReadReport(t, report);
  if (r == kReadTimedOut) {
    std::memcpy(destination, kTimeoutAnswer, sizeof kTimeoutAnswer);
    return 0;
  }
  if (r != 0) return r;
  std::memcpy(destination, report + 1, kReportPayload);
  // The length byte counts itself and the first report already brought 8 bytes: length 8 needs no
  // further report, 9 needs one, and 255 needs 31, which exactly fills the 256-byte destination.
  int further = destination[0] == 0 ? 0 : (destination[0] - 1) / kReportPayload;
  for (int k = 1; k <= further && r == 0; ++k) {
    std::memset(report, 0, sizeof report);
    r = ReadReport(t, report);
    if (r == kReadTimedOut) {
      // A time-out midway overwrites the start of the partial packet, so the caller sees the
      // time-out answer; bytes from offset 4 on keep what was there.
      std::memcpy(destination, kTimeoutAnswer, sizeof kTimeoutAnswer);
      return 0;
    }
    if (r == 0) std::memcpy(destination + kReportPayload * k, report + 1, kReportPayload);
  }
  return r;
}
