// Download rate of the link library (a benchmark's program, not a kit
// program): a full download of a 31,424-byte user application (code image
// and database; FYRN_RATE_BYTES sets another size) against the simulated watch answering at most
// one report per millisecond, the session driven by a 20 ms timer as the library's hidden loop is.
// Prints the data bytes, the wall time and the rate beside the bound of one packet exchange (64
// data bytes) per tick.
//   fyrn_rate
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fake_ui.h"
#include "fyrn.h"
#include "fyrn_config.h"
#include "fyrn_device.h"
#include "fyrn_simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// The simulated watch sending one report a millisecond at most.
struct PacedWatch : SimulatedWatch {
  Clock::time_point next = Clock::now();
  int Read(uint8_t report[kReportSize], int timeout_ms) override {
    std::this_thread::sleep_until(next);
    next = std::max(next, Clock::now()) + std::chrono::milliseconds(1);
    return SimulatedWatch::Read(report, timeout_ms);
  }
};

// The recording interface with the hidden loop on a real timer.
struct TimedUi : FakeUi {
  void RunHiddenLoop(int interval_ms, const std::function<bool()> &tick) override {
    Clock::time_point at = Clock::now();
    for (;;) {
      at += std::chrono::milliseconds(interval_ms);
      std::this_thread::sleep_until(at);
      if (!tick()) break;
    }
  }
};

// An image of length bytes whose header gives its allocation and length.
std::vector<uint8_t> image(uint16_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
  bytes[0] = bytes[2] = uint8_t(length);
  bytes[1] = bytes[3] = uint8_t(length >> 8);
  return bytes;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/fyrnrateXXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string dir = std::string(tmpl) + "/";
  TimedUi ui;
  SetLinkUi(&ui);
  LinkConfig config;
  LoadConfig(config, dir);
  PacedWatch watch;
  config.transport.backend = &watch;
  // The fixed pause that opens every session is the watch's, not the
  // library's: it is left out of the measure.
  config.session_pause_ms = 0;
  config.transport.sleep = [](int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  SetCurrentConfig(&config);
  SKYLShowDialog(0);
  const std::vector<uint8_t> header(kAppHeaderLength, 0);
  // 31,424 bytes in all: the code image and a 64-byte database.
  const uint16_t size = uint16_t(
      std::atoi(std::getenv("FYRN_RATE_BYTES") ? std::getenv("FYRN_RATE_BYTES") : "31424"));
  const std::vector<uint8_t> code = image(uint16_t(size - 64)), database = image(64);
  if (SKYLAddAppExt(17, 0, 0, "Bench", header.data(), uint8_t(header.size()), code.data(),
                    uint16_t(code.size()), database.data(), uint16_t(database.size())) != 0) {
    std::fprintf(stderr, "fyrn_rate: the application was refused\n");
    return 1;
  }
  const Clock::time_point start = Clock::now();
  const int answer = SKYLSendData(nullptr);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  uint32_t status = 0;
  SKYLGetOption(38, &status, 0);
  if (answer != 0) status = uint32_t(answer);
  size_t bytes = 0;
  for (const std::vector<uint8_t> &p : watch.received)
    if (p.size() > 6 && p[1] == 11) bytes += p.size() - 6;
  const double rate = bytes / seconds, bound = 64 / 0.020;
  std::printf(
      "full download: status %u, %zu data bytes written in %zu packets, %.2f s, %.0f bytes/s "
      "(bound %.0f bytes/s: %.0f%%)\n",
      status, bytes, watch.received.size(), seconds, rate, bound, 100 * rate / bound);
  SaveConfig(config);
  SetCurrentConfig(nullptr);
  SetLinkUi(nullptr);
  std::system(("rm -rf " + dir).c_str());
  return status == 0 ? 0 : 1;
}
