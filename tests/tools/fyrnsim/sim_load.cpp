// The load hook of the simulated build of the link library (libfyrn.so in
// build/tests/simlib, a test seam): the library talks to a simulated watch
// whose memory lives in a file, so that several host processes see one
// watch. The test names the files in the environment:
//   FYRN_SIM_WATCH     the watch's memory (created on first use)
//   FYRN_SIM_SCENARIO  lines "absent", "release HEX", "session TEXT" (a fresh
//                      watch's session identifier) and "fault COMMAND KIND [VALUE]"
//                      with KIND negative, silence, checksum, command, kind,
//                      long, short, disconnect or length
//   FYRN_SIM_TRACE     every packet received and sent, appended
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fyrn_config.h"
#include "fyrn_file.h"
#include "fyrn_simulator.h"
#include "host.h"

namespace {

constexpr size_t kMemoryFileSize = 2 * 65536 + 2 + 4;

struct FileWatch : SimulatedWatch {
  std::string memory_path, trace_path;
  size_t traced = 0;

  void load() {
    std::FILE *f = memory_path.empty() ? nullptr : std::fopen(memory_path.c_str(), "rb");
    if (!f) return;
    std::vector<uint8_t> all(kMemoryFileSize);
    size_t n = std::fread(all.data(), 1, all.size(), f);
    std::fclose(f);
    if (n != all.size()) return;
    std::memcpy(bank0.data(), all.data(), 65536);
    std::memcpy(bank1.data(), all.data() + 65536, 65536);
    table_entries = all[2 * 65536] | all[2 * 65536 + 1] << 8;
    next_database =
        uint32_t(all[2 * 65536 + 2] | all[2 * 65536 + 3] << 8 | all[2 * 65536 + 4] << 16);
  }

  void save() {
    if (!memory_path.empty()) {
      std::vector<uint8_t> all(kMemoryFileSize, 0);
      std::memcpy(all.data(), bank0.data(), 65536);
      std::memcpy(all.data() + 65536, bank1.data(), 65536);
      all[2 * 65536] = uint8_t(table_entries);
      all[2 * 65536 + 1] = uint8_t(table_entries >> 8);
      all[2 * 65536 + 2] = uint8_t(next_database);
      all[2 * 65536 + 3] = uint8_t(next_database >> 8);
      all[2 * 65536 + 4] = uint8_t(next_database >> 16);
      WriteWholeFile(memory_path.c_str(), all.data(), all.size());
    }
    for (; traced < trace.size(); ++traced)
      if (!trace_path.empty()) AppendLogText(trace_path.c_str(), (trace[traced] + "\n").c_str());
  }

  int Write(const uint8_t report[kReportSize]) override {
    int r = SimulatedWatch::Write(report);
    save();
    return r;
  }
};

SimFault fault_kind(const std::string &word) {
  struct Row {
    const char *name;
    SimFault fault;
  };
  static constexpr Row kRows[] = {
      {"negative", SimFault::kNegative},    {"silence", SimFault::kSilence},
      {"checksum", SimFault::kBadChecksum}, {"command", SimFault::kWrongCommand},
      {"kind", SimFault::kWrongKind},       {"long", SimFault::kOverLong},
      {"short", SimFault::kShort},          {"disconnect", SimFault::kDisconnect},
      {"length", SimFault::kAnswerLength},
  };
  for (const Row &row : kRows)
    if (word == row.name) return row.fault;
  return SimFault::kSilence;
}

void read_scenario(FileWatch &watch, const char *path, bool fresh) {
  HostFile f(path ? host_open_read(path) : nullptr);
  if (!f) return;
  std::string line;
  while (host_read_line(f.get(), line)) {
    char word[32] = {}, kind[32] = {};
    unsigned a = 0, b = 0;
    if (std::sscanf(line.c_str(), "%31s", word) != 1) continue;
    std::string w = word;
    if (w == "absent") {
      watch.present = false;
    } else if (w == "release" && std::sscanf(line.c_str(), "%*s %x", &a) == 1) {
      watch.release = uint16_t(a);
    } else if (w == "session" && fresh && std::sscanf(line.c_str(), "%*s %31s", kind) == 1) {
      std::memcpy(&watch.bank1[0x30], kind, std::min<size_t>(std::strlen(kind), 16));
    } else if (w == "fault" && std::sscanf(line.c_str(), "%*s %u %31s %u", &a, kind, &b) >= 2) {
      watch.faults.push_back({fault_kind(kind), int(b), uint8_t(a)});
    }
  }
}

struct LibraryLifetime {
  FileWatch watch;
  LinkConfig config;
  LibraryLifetime() {
    const char *memory = host_getenv("FYRN_SIM_WATCH");
    const char *trace = host_getenv("FYRN_SIM_TRACE");
    watch.memory_path = memory ? memory : "";
    watch.trace_path = trace ? trace : "";
    bool fresh = !memory || !host_exists(memory);
    watch.load();
    read_scenario(watch, host_getenv("FYRN_SIM_SCENARIO"), fresh);
    LoadConfig(config, host_program_dir(nullptr));
    config.transport.backend = &watch;
    // The session's pauses stay short in tests.
    config.session_pause_ms = 0;
    config.step_interval_ms = 1;
    SetCurrentConfig(&config);
  }
  ~LibraryLifetime() {
    SaveConfig(config);
    SetCurrentConfig(nullptr);
    watch.save();
  }
};

LibraryLifetime g_library;

}  // namespace
