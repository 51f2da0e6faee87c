// Entry points of the fuzz targets of the build utilities, the builders and
// the link library, shared by the libFuzzer targets and the replay program of
// the tests. The make utility and the batch interpreter end the process on a
// fatal error and keep their state in statics, so each of their inputs runs in
// a forked child (fuzz_entry.h) behind the guard of fuzz_guard.h; the
// builders' and the library's modules run in-process, each input starting
// from fresh records and a scratch folder emptied of the last input's files.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/unit/linklib/fake_ui.h"
#include "bld_analysis.h"
#include "bld_image.h"
#include "bld_script.h"
#include "bld_settings.h"
#include "bld_window.h"
#include "drev_main.h"
#include "fuzz_entry.h"
#include "fyrn.h"
#include "fyrn_config.h"
#include "fyrn_device.h"
#include "fyrn_images.h"
#include "fyrn_ini.h"
#include "fyrn_simulator.h"
#include "fyrn_upload.h"

// The batch interpreter's entry (kcmd.cpp built with main renamed).
int kcmd_main(int argc, char **argv);

namespace fuzz_kit {

// A folder of the scratch folder, emptied and made again.
inline std::string fresh_dir(const char *name) {
  std::string dir = fuzz_entry::scratch_dir() + "/" + name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// Any bytes as a makefile, read and expanded by a dry run (-n): its commands
// are printed, none runs.
inline int makefile(const uint8_t *data, size_t size) {
  fuzz_entry::put_file("f.mk", data, size);
  return fuzz_entry::isolated([&] {
    std::freopen("/dev/null", "r", stdin);
    return fuzz_entry::in_scratch([&] {
      const char *argv[] = {"drev", "-n", "-f", "f.mk", nullptr};
      return drev_main(4, const_cast<char **>(argv));
    });
  });
}

// Bound of one batch run in seconds: "goto" makes endless loops that a batch
// file may well mean, so a run that lasts ends as finished.
constexpr unsigned kBatchSeconds = 2;

// Any bytes as a batch file run by the interpreter with program starts switched off.
inline int batch(const uint8_t *data, size_t size) {
  fuzz_entry::put_file("f.bat", data, size);
  return fuzz_entry::isolated([&] {
    std::freopen("/dev/null", "r", stdin);
    std::signal(SIGALRM, [](int) { _exit(0); });
    alarm(kBatchSeconds);
    return fuzz_entry::in_scratch([&] {
      const char *argv[] = {"kcmd", "/C", "f.bat", "one", "two", nullptr};
      return kcmd_main(5, const_cast<char **>(argv));
    });
  });
}

// Any bytes as builder.ini and as a project script (its first byte picks the
// builder), the script read into a window and written back as text.
inline int builder(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  BuilderSettings parsed = bld_settings_parse(text);
  BuilderWindow w;
  w.kind = (size && (data[0] & 1)) ? BuilderKind::PeriodicTask : BuilderKind::Dovel;
  w.program_dir = fresh_dir("builder") + "/";
  w.settings = parsed;
  std::string script = fuzz_entry::put_file("builder/p.scr", data, size);
  std::string message;
  if (FileCreate_RestoreSystemSettings(w, script, message)) {
    TextLines again = bld_script_text(w);
    return int(again.text.size() & 1);
  }
  return 0;
}

// Any bytes as an S-record file packed into a code image of either builder,
// sections cut from its data, then the image analysed; the bytes themselves
// are analysed as a code image too.
inline int srecord(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<uint8_t> bytes;
  bld_read_s2(text, bytes, kPackingBufferSize);
  const BuilderKind kind = (size && (data[0] & 1)) ? BuilderKind::PeriodicTask : BuilderKind::Dovel;
  std::vector<std::vector<uint8_t>> sections;
  size_t at = 0;
  const size_t parts = kind == BuilderKind::PeriodicTask ? 4 : 1 + (size ? data[size - 1] % 5 : 0);
  for (size_t i = 0; i < parts; ++i) {
    size_t n =
        i + 1 == parts ? bytes.size() - at : std::min(bytes.size() - at, size_t(97 * (i + 1)));
    sections.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + n));
    at += n;
  }
  std::vector<uint8_t> image;
  AnalysisReport report;
  if (bld_pack_code_image(kind, size ? data[0] : 0, sections, image))
    bld_analyze_image(kind, image, report);
  AnalysisReport raw;
  bld_analyze_image(kind, std::vector<uint8_t>(data, data + size), raw);
  return int(report.rows.size() + raw.rows.size()) & 1;
}

// Any bytes as fyrn.ini beside a host program: the configuration and the
// record of the last download read from it (the image folder holding one
// image of the bytes' tail), the incremental check, a key written back.
inline int fyrnini(const uint8_t *data, size_t size) {
  std::string dir = fresh_dir("fyrnini") + "/";
  fuzz_entry::put_file("fyrnini/fyrn.ini", data, size);
  LinkConfig config;
  LoadConfig(config, dir);
  const size_t tail = std::min<size_t>(size, 96);
  fuzz_entry::put_file("fyrnini/DB/timer0.bin", data + size - tail, tail);
  int sum = IniGetInt(config.ini_path.c_str(), "System", "Device", 7);
  sum += int(IniGetString(config.ini_path.c_str(), "Corvane Skyloom USB", "APP0", "", 259).size());
  if (config.device) {
    LoadLastDownload(*config.device);
    CheckIncremental(*config.device);
  }
  IniWriteString(config.ini_path.c_str(), "Corvane Skyloom USB", "TotalApps", "3");
  SaveConfig(config);
  return sum & 1;
}

// Any bytes as a database image uploaded from the watch, through each parser
// (the first byte picks the slot).
inline int upload(const uint8_t *data, size_t size) {
  LinkConfig config;
  NewDevice(config);
  if (!config.device) return 0;
  const unsigned slot = size ? data[0] % kSlotCount : 0;
  UsbLinkDevice &device = *config.device;
  ParseChronoUpload(device, data, uint32_t(size), slot);
  ParseNoteUpload(device, data, uint32_t(size), slot);
  ParseApptUpload(device, data, uint32_t(size), slot);
  ParseAlarmUpload(device, data, uint32_t(size), slot);
  config.device->Cleanup();
  return 0;
}

// The simulated watch with its answers taken from the fuzzer's bytes: before
// each report read, one byte chooses between a report of the next eight
// bytes, no answer, a lost device, or the watch's own answer.
struct FedWatch : SimulatedWatch {
  std::deque<uint8_t> feed;
  int Read(uint8_t report[kReportSize], int timeout_ms) override {
    if (feed.empty()) return SimulatedWatch::Read(report, timeout_ms);
    const uint8_t choice = feed.front();
    feed.pop_front();
    switch (choice % 8) {
      case 0:
      case 1:
        report[0] = 0;
        for (int i = 1; i < kReportSize; ++i) {
          report[i] = feed.empty() ? 0 : feed.front();
          if (!feed.empty()) feed.pop_front();
        }
        return kBackendReadOk;
      case 2:
        return kBackendReadTimeout;
      case 3:
        if (choice == 3) return kTransportDeviceGone;
        [[fallthrough]];
      default:
        return SimulatedWatch::Read(report, timeout_ms);
    }
  }
};

// Any bytes as the watch's answers in a session: a download of a timer and a
// notes application, then an upload, both in the hidden mode (the first byte
// picks which sessions run).
inline int watch(const uint8_t *data, size_t size) {
  static FakeUi ui;
  ui.shown.clear();
  ui.progress.clear();
  SetLinkUi(&ui);
  std::string dir = fresh_dir("watch") + "/";
  LinkConfig config;
  LoadConfig(config, dir);
  FedWatch fed;
  fed.feed.assign(data + (size ? 1 : 0), data + size);
  config.transport.backend = &fed;
  config.transport.sleep = [](int) {};
  SetCurrentConfig(&config);
  const uint8_t mode = size ? data[0] : 0;
  SKYLShowDialog(0);
  SKYLAddApp(3, 0, 0, "Timer");
  SKYLAddTimerItem(0, 1, "Hi", 0, 0, 5, 30, 0, 0, 0);
  SKYLAddApp(7, 1, 0, "Notes");
  SKYLAddNoteItem(1, 1, "one", 0, 1);
  if (!(mode & 1)) SKYLSendData(nullptr);
  if (mode & 3) SKYLGetData(nullptr);
  uint32_t status = 0;
  SKYLGetOption(38, &status, 0);
  SaveConfig(config);
  SetCurrentConfig(nullptr);
  SetLinkUi(nullptr);
  return int(status & 1);
}

}  // namespace fuzz_kit
