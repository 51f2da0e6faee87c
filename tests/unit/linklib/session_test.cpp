// Whole sessions against the simulated watch in-process, with the recording
// user interface: downloads full and incremental, uploads, host reads, fault
// scripts with their statuses and dialogs, the hidden mode and the tidying
// of the record of the last download.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_ui.h"
#include "fyrn.h"
#include "fyrn_config.h"
#include "fyrn_device.h"
#include "fyrn_ini.h"
#include "fyrn_session.h"
#include "fyrn_simulator.h"

namespace {

constexpr const char *kSection = "Corvane Skyloom USB";

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fyrnsessXXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    SetLinkUi(&ui);
    LoadConfig(config, dir);
    config.transport.backend = &watch;
    config.transport.sleep = [this](int ms) { sleeps.push_back(ms); };
    SetCurrentConfig(&config);
  }
  void TearDown() override {
    SetCurrentConfig(nullptr);
    SetLinkUi(nullptr);
    config.device.reset();
    std::system(("rm -rf " + dir).c_str());
  }
  std::string ini(const char *key) const {
    return IniGetString(config.ini_path.c_str(), kSection, key, "(missing)", 259);
  }
  bool exists(const std::string &name) const {
    struct stat st;
    return stat((dir + name).c_str(), &st) == 0;
  }
  bool received_command(uint8_t command) const {
    for (const std::vector<uint8_t> &p : watch.received)
      if (p.size() > 1 && p[1] == command) return true;
    return false;
  }
  bool wrote_bank1(uint32_t address) const {
    for (auto [at, count] : watch.bank1_writes)
      if (at == address) return true;
    return false;
  }
  void add_timer_app() {
    ASSERT_EQ(SKYLAddApp(3, 0, 0, "Timer"), 0);
    ASSERT_EQ(SKYLAddTimerItem(0, 1, "Hi", 0, 0, 5, 30, 0, 0, 0), 0);
  }
  std::string dir;
  FakeUi ui;
  LinkConfig config;
  SimulatedWatch watch;
  std::vector<int> sleeps;
};

TEST_F(Session, FirstDownloadIsFullThenUnchangedIsIncremental) {
  add_timer_app();
  EXPECT_EQ(SKYLSendData(nullptr), 0);
  EXPECT_EQ(sleeps.front(), 2600) << "every session begins with its pause";
  EXPECT_TRUE(received_command(8));
  EXPECT_TRUE(wrote_bank1(0x440));
  EXPECT_EQ(ini("TotalApps"), "1");
  EXPECT_EQ(ini("APP0"), "3,0,31360,21,0,0,1088,timer0,") << "64 bytes and the spare room";
  EXPECT_TRUE(exists("DB/timer0.bin"));
  EXPECT_EQ(watch.bank1[0x440 + 2], 21) << "the timer image in the watch";
  EXPECT_EQ(watch.bank0[SimulatedWatch::kTableAddress], 3 * 2);
  std::string first_id = ini("SessionID");
  EXPECT_EQ(first_id.size(), 14u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&watch.bank1[0x30]), 14), first_id);
  EXPECT_EQ(ui.shown.front(), "progress Corvane Skyloom USB: Sending data ...");
  EXPECT_EQ(ui.progress.back(), 100);
  char v1[32], v2[32];
  EXPECT_EQ(SKYLGetDeviceVersion(v1, 32, v2, 32), 0);
  EXPECT_STREQ(v1, "470018");
  EXPECT_STREQ(v2, "1.00");

  watch.received.clear();
  watch.bank1_writes.clear();
  EXPECT_EQ(SKYLSendData(nullptr), 0);
  EXPECT_TRUE(received_command(8)) << "every application still gets its command 8";
  EXPECT_FALSE(wrote_bank1(0x440)) << "no database is written";
  EXPECT_TRUE(wrote_bank1(0x30)) << "the session identifier is written anew";

  // A changed timer list is written in place at its recorded address.
  ASSERT_EQ(SKYLAddTimerItem(0, 2, "Ho", 0, 0, 1, 0, 0, 0, 0), 0);
  watch.bank1_writes.clear();
  EXPECT_EQ(SKYLSendData(nullptr), 0);
  EXPECT_TRUE(wrote_bank1(0x440));
  EXPECT_EQ(watch.bank1[0x440 + 2], 34);
}

TEST_F(Session, ForceFullAndAnotherWatch) {
  add_timer_app();
  ASSERT_EQ(SKYLSendData(nullptr), 0);
  std::FILE *f = std::fopen((dir + "DB/stale.bin").c_str(), "wb");
  std::fclose(f);
  SKYLForceFullDownload();
  watch.bank1_writes.clear();
  ASSERT_EQ(SKYLSendData(nullptr), 0);
  EXPECT_FALSE(exists("DB/stale.bin"));
  EXPECT_TRUE(wrote_bank1(0x440));

  // Another watch: message 102; No ends the session with -11 and clears the images.
  SimulatedWatch other;
  std::memcpy(&other.bank1[0x30], "19990101000000", 14);
  config.transport.backend = &other;
  ui.yes_no_answer = kUiAnswerNo;
  ui.shown.clear();
  EXPECT_EQ(SKYLSendData(nullptr), -11);
  EXPECT_EQ(ui.shown[1],
            "Corvane Skyloom USB: This is not the device used in the last download. All data "
            "in\nthis device will be "
            "overwritten. Continue?");
  EXPECT_FALSE(exists("DB/timer0.bin"));
  for (const std::vector<uint8_t> &p : other.received) EXPECT_NE(p[1], 8) << "nothing is sent";
  ui.yes_no_answer = kUiAnswerYes;
  EXPECT_EQ(SKYLSendData(nullptr), 0);
  bool placed = false;
  for (auto [at, count] : other.bank1_writes) placed = placed || at == 0x440;
  EXPECT_TRUE(placed);
}

TEST_F(Session, FailuresShowTheErrorDialogAndBlankTheRecord) {
  add_timer_app();
  ASSERT_EQ(SKYLSendData(nullptr), 0);
  for (int i = 0; i < 3; ++i) watch.faults.push_back({SimFault::kNegative, 1, 8});
  ui.shown.clear();
  EXPECT_EQ(SKYLSendData(nullptr), 13);
  EXPECT_EQ(ui.shown.back(),
            "error Corvane Skyloom USB: Cannot communicate with the device. Please "
            "reconnect.\n\nIf the problem "
            "persists, please contact Customer Service. | Packet length error occurred within the "
            "device.");
  EXPECT_EQ(ini("TotalApps"), "0");
  for (int i = 0; i <= 14; ++i) EXPECT_EQ(ini(("APP" + std::to_string(i)).c_str()), "") << i;
  EXPECT_FALSE(exists("DB/timer0.bin")) << "the session had decided on an incremental download";

  // The same failure in the hidden mode: no dialog, 0 answered, option 38 gives the status.
  for (int i = 0; i < 3; ++i) watch.faults.push_back({SimFault::kNegative, 1, 8});
  SKYLShowDialog(0);
  IniWriteString(config.ini_path.c_str(), kSection, "TotalApps", "1");
  ui.shown.clear();
  EXPECT_EQ(SKYLSendData(nullptr), 0);
  EXPECT_TRUE(ui.shown.empty());
  uint32_t status = 0;
  EXPECT_EQ(SKYLGetOption(38, &status, 0), 0);
  EXPECT_EQ(status, 13u);
  EXPECT_EQ(ini("TotalApps"), "0");
}

TEST_F(Session, DisconnectHalfwayThenTheNextDownloadIsFull) {
  add_timer_app();
  ASSERT_EQ(SKYLAddApp(7, 1, 0, "Notes"), 0);
  ASSERT_EQ(SKYLAddNoteItem(1, 1, "one", 0, 1), 0);
  SimulatedWatch clean;
  config.transport.backend = &clean;
  ASSERT_EQ(SKYLSendData(nullptr), 0);

  // A second watch that first had this download, then loses the link in the middle of the next.
  config.transport.backend = &watch;
  ASSERT_EQ(SKYLSendData(nullptr), 0);
  ASSERT_EQ(SKYLAddNoteItem(1, 2, "two", 0, 1), 0);
  ASSERT_EQ(SKYLAddNoteItem(1, 2, "two", 0, 1), 0);
  watch.faults.push_back({SimFault::kDisconnect, 0, 11});
  EXPECT_EQ(SKYLSendData(nullptr), 11);
  watch.disconnected = false;
  ASSERT_EQ(SKYLSendData(nullptr), 0);
  config.transport.backend = &clean;
  ASSERT_EQ(SKYLSendData(nullptr), 0);
  // Both watches hold the same table and databases.
  EXPECT_EQ(std::vector<uint8_t>(watch.bank0.begin() + SimulatedWatch::kTableAddress,
                                 watch.bank0.begin() + SimulatedWatch::kTableAddress + 28),
            std::vector<uint8_t>(clean.bank0.begin() + SimulatedWatch::kTableAddress,
                                 clean.bank0.begin() + SimulatedWatch::kTableAddress + 28));
  EXPECT_EQ(std::vector<uint8_t>(watch.bank1.begin() + 0x440, watch.bank1.begin() + 0x600),
            std::vector<uint8_t>(clean.bank1.begin() + 0x440, clean.bank1.begin() + 0x600));
}

TEST_F(Session, UploadsAndHostReads) {
  ASSERT_EQ(SKYLAddApp(7, 0, 0, "Notes"), 0);
  ASSERT_EQ(SKYLAddNoteItem(0, 4, "milk", 0, 1), 0);
  ASSERT_EQ(SKYLSendData(nullptr), 0);
  // The watch still holds the last download: nothing is read, the lists are empty.
  ui.shown.clear();
  EXPECT_EQ(SKYLGetData(nullptr), 0);
  EXPECT_EQ(ui.shown.front(), "progress Corvane Skyloom USB: Reading the device ...");
  uint32_t count = 9;
  SKYLGetOption(51, &count, 0);
  EXPECT_EQ(count, 0u);
  // The user changed the watch since: the notes come back.
  std::memcpy(&watch.bank1[0x30], "20000101000000", 14);
  EXPECT_EQ(SKYLGetData(nullptr), 0);
  char text[101] = {};
  char *dest = text;
  uint32_t key = 0, flag = 0, marked = 0;
  EXPECT_EQ(SKYLGetNoteItem(0, &key, &dest, &flag, &marked, 0), 0);
  EXPECT_EQ(key, 4u);
  EXPECT_STREQ(text, "milk    ");
  EXPECT_TRUE(exists("DB/upnote0.bin"));

  // An upload whose database length is beyond what the watch holds reads nothing.
  watch.bank1[0x440 + 2] = 0x00;
  watch.bank1[0x440 + 3] = 0x80;
  EXPECT_EQ(SKYLGetData(nullptr), 11);

  // A host read request of 200 bytes.
  for (int i = 0; i < 200; ++i) watch.bank1[0x1000 + i] = uint8_t(i);
  ASSERT_EQ(SKYLRequestBinaryData(1, 0x1000, 200), 0);
  EXPECT_EQ(SKYLGetData(nullptr), 0);
  std::vector<uint8_t> data(200);
  EXPECT_EQ(SKYLGetBinaryData(1, 0x1000, 200, data.data()), 0);
  EXPECT_EQ(data[199], 199);
  EXPECT_EQ(data[64], 64);
}

// A watch that is unplugged when it receives its n-th read packet (command 12).
struct UnpluggedAtRead : SimulatedWatch {
  int unplug_at = -1, read_packets = 0;
  int Write(const uint8_t report[kReportSize]) override {
    size_t before = received.size();
    int status = SimulatedWatch::Write(report);
    if (received.size() > before && received.back()[1] == 12 && ++read_packets == unplug_at)
      disconnected = true;
    return status;
  }
};

// An upload that fails while the library reads leaves none of its own read
// requests behind: the next download would take them for a host's request,
// only read them and answer 0 with the watch keeping its old notes.
TEST_F(Session, DownloadAfterAFailedUploadSendsTheSelection) {
  const struct {
    int unplug_at;   // the read packet that fails
    bool user_edit;  // the watch changed since the last download, so the upload reads it
    const char *where;
  } cases[] = {
      {5, false, "reading the application table"},
      {10, true, "reading the notes database"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.where);
    UnpluggedAtRead unplugged;
    config.transport.backend = &unplugged;
    SKYLRemoveAllApps();
    ASSERT_EQ(SKYLAddApp(7, 0, 0, "Notes"), 0);
    SKYLRemoveAllItems(7, 0);
    ASSERT_EQ(SKYLAddNoteItem(0, 1, "one", 0, 1), 0);
    ASSERT_EQ(SKYLSendData(nullptr), 0);
    const uint32_t notes = uint32_t(unplugged.bank0[SimulatedWatch::kTableAddress + 4] |
                                    unplugged.bank0[SimulatedWatch::kTableAddress + 5] << 8);
    ASSERT_EQ(unplugged.bank1[notes + 5], 1) << "one note on the watch";
    if (c.user_edit) std::memcpy(&unplugged.bank1[0x30], "20000101000000", 14);

    unplugged.read_packets = 0;
    unplugged.unplug_at = c.unplug_at;
    EXPECT_EQ(SKYLGetData(nullptr), 11);
    ASSERT_TRUE(unplugged.disconnected) << "the upload failed where the case says";
    unplugged.disconnected = false;

    // The host selects two notes and downloads them.
    SKYLRemoveAllItems(7, 0);
    ASSERT_EQ(SKYLAddNoteItem(0, 1, "one", 0, 1), 0);
    ASSERT_EQ(SKYLAddNoteItem(0, 2, "two", 0, 1), 0);
    unplugged.received.clear();
    EXPECT_EQ(SKYLSendData(nullptr), 0);
    bool entry_sent = false;
    for (const std::vector<uint8_t> &p : unplugged.received) entry_sent = entry_sent || p[1] == 8;
    EXPECT_TRUE(entry_sent) << "the download sends the application table";
    const uint32_t now = uint32_t(unplugged.bank0[SimulatedWatch::kTableAddress + 4] |
                                  unplugged.bank0[SimulatedWatch::kTableAddress + 5] << 8);
    EXPECT_EQ(unplugged.bank1[now + 5], 2) << "two notes on the watch";

    // A host's own read request still survives its upload for SKYLGetBinaryData.
    ASSERT_EQ(SKYLRequestBinaryData(1, 0x30, 14), 0);
    EXPECT_EQ(SKYLGetData(nullptr), 0);
    uint8_t id[14] = {};
    EXPECT_EQ(SKYLGetBinaryData(1, 0x30, 14, id), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(id), 14), ini("SessionID"));
    SKYLRemoveAllRequestBinaryData();
  }
}

TEST_F(Session, RawPacketsPausesAndPowerEvents) {
  uint8_t packet[] = {3, 3, 0xFA};
  ASSERT_EQ(SKYLAddPacket(packet), 0);
  EXPECT_EQ(SKYLSendData(nullptr), 0);
  EXPECT_EQ(watch.received.front(), std::vector<uint8_t>(packet, packet + 3));
  EXPECT_EQ(watch.sessions_ended, 1);
  EXPECT_FALSE(wrote_bank1(0x30)) << "a session without a download does not re-stamp the watch";
  SKYLRemoveAllPackets();

  config.packet_pause = 1;
  ui.pause_answer = false;
  EXPECT_EQ(SKYLSendData(nullptr), kStatusUserStopped);
  config.packet_pause = 0;

  ui.power_event_at_tick = ui.ticks + 3;
  EXPECT_EQ(SKYLSendData(nullptr), 49);
}

TEST(SessionDetails, ErrorMessagesAndLogNames) {
  struct {
    int status, main_message, details;
  } rows[] = {{11, 107, 106}, {12, 110, 113}, {13, 110, 114}, {14, 110, 111},
              {15, 112, 109}, {16, 108, 106}, {1167, 107, 0}, {4, 107, 0}};
  for (auto &r : rows) {
    int m = 0, d = 0;
    ErrorMessages(r.status, &m, &d);
    EXPECT_EQ(m, r.main_message) << r.status;
    EXPECT_EQ(d, r.details) << r.status;
  }
  EXPECT_EQ(SessionLogName(""), "");
  std::string name = SessionLogName("/logs");
  ASSERT_EQ(name.size(), std::string("/logs/2004-03-05 140709.hex").size());
  EXPECT_EQ(name.substr(name.size() - 4), ".hex");
  EXPECT_EQ(name[10], '-');
  EXPECT_EQ(name[16], ' ');
}

}  // namespace
