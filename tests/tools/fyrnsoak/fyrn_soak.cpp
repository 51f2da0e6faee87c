// Soak of the link library: sessions in a row against the simulated watch in
// the hidden mode, each download or upload with faults injected at a random
// packet (lost, corrupted, truncated and delayed answers, a disconnect, a
// negative answer). It checks that
//   - a session the faults broke answers a non-zero status through option 38,
//     and a session that answers 0 left the watch holding the selection;
//   - the clean download after a failed one leaves the watch holding exactly
//     what the host selected (the same table and databases as a fresh watch
//     given a full download of the same selection);
//   - an upload that fails changes nothing on the watch, and an upload that
//     answers 0 after the user changed the watch brings back its notes.
// The reference download runs on a library configuration of its own, so the
// record of the last download and the image folder stay as the sessions left
// them and the downloads after a clean one go incremental.
//   fyrn_soak SESSIONS [SEED [downloads]]   (downloads: no upload sessions)
// A broken check prints its session; the last line gives the counts, and the
// status is 1 when any check broke. FYRN_SOAK_TRACE set prints every session.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fake_ui.h"
#include "fyrn.h"
#include "fyrn_config.h"
#include "fyrn_ini.h"
#include "fyrn_simulator.h"

namespace {

// The simulated watch with one fault placed at a chosen report read: a
// scripted fault for the packets from there on, or answers held back.
struct SoakWatch : SimulatedWatch {
  int fault_at = -1;  // the read that sets the fault off (-1: none)
  SimFault fault = SimFault::kSilence;
  int repeat = 1;   // packets the fault hits
  int delayed = 0;  // reads answered "nothing yet" (delayed reports)
  int Read(uint8_t report[kReportSize], int timeout_ms) override {
    if (fault_at >= 0 && reads == fault_at) {
      fault_at = -1;
      for (int i = 0; i < repeat; ++i) faults.push_back({fault, 1, 0});
    }
    if (delayed > 0 && reads >= 2) {
      --delayed;
      ++reads;
      return kBackendReadTimeout;
    }
    return SimulatedWatch::Read(report, timeout_ms);
  }
};

struct Counts {
  int sessions = 0, failed = 0, downloads = 0, uploads = 0, recovered = 0;
};

// Start of the databases in bank 1; below it lies the time stamp that every
// session writes anew.
constexpr uint32_t kDatabaseArea = 0x440;

std::string hex_range(const std::vector<uint8_t> &bank, size_t at, size_t count) {
  return SimHex(bank.data() + at, count);
}

// True when the watch holds the table and every database the reference watch
// received in its full download.
bool holds_same(const SimulatedWatch &watch, const SimulatedWatch &reference) {
  const size_t table = SimulatedWatch::kTableAddress;
  if (hex_range(watch.bank0, table, 28) != hex_range(reference.bank0, table, 28)) {
    std::printf("table %s\nwanted %s\n", hex_range(watch.bank0, table, 28).c_str(),
                hex_range(reference.bank0, table, 28).c_str());
    return false;
  }
  for (auto [at, count] : reference.bank1_writes)
    if (at >= kDatabaseArea &&
        (at + count > reference.bank1.size() ||
         hex_range(watch.bank1, at, count) != hex_range(reference.bank1, at, count))) {
      std::printf("bank 1 at %X: %s\nwanted %s\n", unsigned(at),
                  hex_range(watch.bank1, at, count).c_str(),
                  hex_range(reference.bank1, at, count).c_str());
      return false;
    }
  return true;
}

// The number of notes in the watch's notes database (0 when it holds none).
uint32_t notes_on(const SimulatedWatch &watch) {
  for (int e = 0; e < 14; ++e) {
    const uint8_t *entry = watch.bank0.data() + SimulatedWatch::kTableAddress + 14 * e;
    if (entry[0] != 0x60 || !(watch.bank0[SimulatedWatch::kFlagsAddress + e] & 0x10)) continue;
    const size_t at = size_t(entry[4] | entry[5] << 8);
    return uint32_t(watch.bank1[at + 5] | watch.bank1[at + 6] << 8);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fyrn_soak SESSIONS [SEED]\n");
    return 2;
  }
  const int sessions = std::atoi(argv[1]);
  std::mt19937 random(argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 470u);
  const bool with_uploads = !(argc > 3 && std::string(argv[3]) == "downloads");
  int broken = 0;
  char tmpl[] = "/tmp/fyrnsoakXXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string dir = std::string(tmpl) + "/";
  const std::string reference_dir = dir + "reference";
  FakeUi ui;
  SetLinkUi(&ui);
  LinkConfig config;
  LoadConfig(config, dir);
  config.transport.sleep = [](int) {};
  SetCurrentConfig(&config);
  SKYLShowDialog(0);
  SoakWatch watch;
  config.transport.backend = &watch;

  const SimFault kinds[] = {SimFault::kSilence,    SimFault::kBadChecksum, SimFault::kShort,
                            SimFault::kDisconnect, SimFault::kNegative,    SimFault::kWrongCommand};
  Counts n;
  int notes = 1;
  auto select = [&] {
    // The selection: a timer application and a notes application whose notes change.
    SKYLRemoveAllApps();
    SKYLAddApp(3, 0, 0, "Timer");
    SKYLAddTimerItem(0, 1, "Hi", 0, 0, 5, 30, 0, 0, 0);
    SKYLAddApp(7, 1, 0, "Notes");
    SKYLRemoveAllItems(7, 1);
    for (int i = 1; i <= notes; ++i) {
      int r = SKYLAddNoteItem(1, uint16_t(i), ("note " + std::to_string(i)).c_str(), 0, 1);
      if (r && std::getenv("FYRN_SOAK_TRACE")) std::printf("add note %d: %d\n", i, r);
    }
  };
  auto status = [] {
    uint32_t value = 0;
    SKYLGetOption(38, &value, 0);
    return value;
  };
  auto check_holds = [&](const char *what, int session) {
    if (std::getenv("FYRN_SOAK_TRACE"))
      std::printf(
          "record before: %s | %s\n",
          IniGetString(config.ini_path.c_str(), "Corvane Skyloom USB", "APP0", "", 259).c_str(),
          IniGetString(config.ini_path.c_str(), "Corvane Skyloom USB", "APP1", "", 259).c_str());
    // A fresh watch given the same selection by a library of its own.
    std::system(("rm -rf " + reference_dir + " && mkdir " + reference_dir).c_str());
    SoakWatch reference;
    LinkConfig fresh;
    LoadConfig(fresh, reference_dir + "/");
    fresh.transport.sleep = [](int) {};
    fresh.transport.backend = &reference;
    SetCurrentConfig(&fresh);
    SKYLShowDialog(0);
    select();
    SKYLSendData(nullptr);
    const uint32_t s = status();
    SaveConfig(fresh);
    SetCurrentConfig(&config);
    if (s != 0 || !holds_same(watch, reference)) {
      std::printf("session %d: %s: the watch does not hold the selection (reference status %u)\n",
                  session, what, s);
      ++broken;
    }
  };

  bool edited = false;  // the watch changed since the last download
  for (int i = 0; i < sessions; ++i) {
    ++n.sessions;
    notes = 1 + int(random() % 6);
    watch.disconnected = false;
    watch.faults.clear();
    watch.fault_at = int(watch.reads) + int(random() % 60);
    const int fault_at = watch.fault_at;
    watch.fault = kinds[random() % std::size(kinds)];
    watch.repeat = 1 + int(random() % 4);
    watch.delayed = (random() % 4 == 0) ? 1 + int(random() % 3) : 0;
    const bool upload = random() % 4 == 0 && with_uploads;
    select();
    if (upload) {
      ++n.uploads;
      // Half the uploads follow a change the user made on the watch, which
      // gives it a session identifier of its own: the uploads read it then.
      if (random() % 2 == 0) {
        edited = true;
        const std::string id = "2000" + std::to_string(1000000000 + i);
        std::copy(id.begin(), id.end(), watch.bank1.begin() + 0x30);
      }
      const uint32_t watch_notes = notes_on(watch);
      const std::vector<uint8_t> bank0 = watch.bank0, bank1 = watch.bank1;
      SKYLGetData(nullptr);
      const uint32_t s = status();
      if (std::getenv("FYRN_SOAK_TRACE"))
        std::printf("session %d: upload%s, fault %d x%d at %d: status %u\n", i,
                    edited ? " (edited)" : "", int(watch.fault), watch.repeat, fault_at, s);
      if (s != 0) {
        ++n.failed;
        if (watch.bank0 != bank0 || watch.bank1 != bank1) {
          std::printf("session %d: a failed upload changed the watch\n", i);
          ++broken;
        }
      } else {
        uint32_t uploaded = 0;
        SKYLGetOption(51, &uploaded, 1);
        if (uploaded != (edited ? watch_notes : 0)) {
          std::printf("session %d: the upload answered 0 with %u notes; the watch holds %u\n", i,
                      uploaded, edited ? watch_notes : 0);
          ++broken;
        }
      }
    } else {
      ++n.downloads;
      SKYLSendData(nullptr);
      const uint32_t s = status();
      if (s != 0) ++n.failed;
      edited = false;
      if (std::getenv("FYRN_SOAK_TRACE"))
        std::printf("session %d: fault %d x%d at %d, delayed %d: status %u\n", i, int(watch.fault),
                    watch.repeat, fault_at, watch.delayed, s);
      watch.fault_at = -1;
      watch.faults.clear();
      watch.delayed = 0;
      watch.disconnected = false;
      if (s != 0) {
        // The clean download after the failure.
        SKYLSendData(nullptr);
        if (status() != 0) {
          std::printf("session %d: the clean download after a failure answered %u\n", i, status());
          ++broken;
        }
        ++n.recovered;
      }
      check_holds(s != 0 ? "after the clean download" : "after a session that answered 0", i);
    }
  }
  std::printf("%d sessions: %d downloads, %d uploads, %d failed, %d recovered; %d checks broken\n",
              n.sessions, n.downloads, n.uploads, n.failed, n.recovered, broken);
  SaveConfig(config);
  SetCurrentConfig(nullptr);
  SetLinkUi(nullptr);
  std::system(("rm -rf " + dir).c_str());
  return broken ? 1 : 0;
}
