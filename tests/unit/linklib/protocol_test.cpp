// The HID transport's reports and logs, the packet exchange with its
// attempts and statuses, the direct commands and the packet builders,
// against the simulated watch in-process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_ui.h"
#include "fyrn_config.h"
#include "fyrn_device.h"
#include "fyrn_packets.h"
#include "fyrn_protocol.h"
#include "fyrn_session.h"
#include "fyrn_simulator.h"
#include "fyrn_transport.h"
#include "fyrn_ui.h"

namespace {

std::string hex(const std::vector<uint8_t> &b) { return SimHex(b.data(), b.size()); }

// Each test gets its own device, simulated watch and recording UI. The transport writes to the
// watch in memory, and its pauses are collected in sleeps, so timing can be checked without
// waiting.
class Protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLinkUi(&ui);
    NewDevice(config);
    dev = config.device.get();
    config.transport.backend = &watch;
    config.transport.sleep = [this](int ms) { sleeps.push_back(ms); };
    ASSERT_EQ(OpenDevice(config.transport), 1);
  }
  // The link UI is a global pointer to a member of this fixture, so it must be cleared before the
  // member is destroyed.
  void TearDown() override { SetLinkUi(nullptr); }
  std::vector<std::string> queued() const {
    std::vector<std::string> out;
    for (const std::vector<uint8_t> &p : dev->blocks.internal_packets) out.push_back(hex(p));
    return out;
  }
  FakeUi ui;
  LinkConfig config;
  // Borrowed from config.device, which owns the object.
  UsbLinkDevice *dev = nullptr;
  SimulatedWatch watch;
  std::vector<int> sleeps;
};

TEST_F(Protocol, OpenAndVersion) {
  EXPECT_EQ(config.transport.version, "1.00");
  // The release word is shown as hex digits: high byte 0x0A gives "A", low byte 0x05 keeps its
  // leading zero and gives "05".
  watch.release = 0x0A05;
  EXPECT_EQ(OpenDevice(config.transport), 1);
  EXPECT_EQ(config.transport.version, "A.05");
  watch.present = false;
  EXPECT_EQ(OpenDevice(config.transport), 0);
  EXPECT_FALSE(config.transport.open);
  ui.shown.clear();
  EXPECT_EQ(RunSession(config, nullptr, SessionKind::kSend), 10);
  EXPECT_EQ(RunSession(config, nullptr, SessionKind::kGet), 10);
  ASSERT_EQ(ui.shown.size(), 2u);
  // The first 74 characters are exactly this sentence, so any text after it is not compared.
  // Sending and getting end with the same status 10 but show different messages.
  EXPECT_EQ(ui.shown[0].substr(0, 74),
            "Corvane Skyloom USB: Cannot communicate with the device. Please reconnect.");
  EXPECT_EQ(ui.shown[1],
            "Corvane Skyloom USB: Cannot communicate with the device.\n\nPlease check the "
            "connection. (!)");
}

TEST_F(Protocol, ReportsPaddingDelayAndLog) {
  char tmpl[] = "/tmp/fyrnlogXXXXXX";
  std::string dir = mkdtemp(tmpl);
  config.session_log_path = dir + "/session.log";
  config.transport.interreport_delay = 50;
  EXPECT_EQ(ReadMemory(config, *dev, 1, 0x30, 16, std::vector<uint8_t>(16).data()), 0);
  // The 7-byte request fits one 8-byte report, padded with a zero. The answer takes three reports,
  // and reading them adds no pause.
  EXPECT_EQ(sleeps, (std::vector<int>{50})) << "one report, one pause";
  std::ifstream in(config.session_log_path);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_EQ(log.str(),
            "07 0C 30 00 01 10 AC \n"
            "Send: 00 07 0C 30 00 01 10 AC 00\n"
            "Read: 00 14 0D 0C 00 00 00 00 00\n"
            "Read: 00 00 00 00 00 00 00 00 00\n"
            "Read: 00 00 00 00 D3 00 00 00 00\n"
            "14 0D 0C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 D3 \n"
            "\n");
  struct stat st;
  ASSERT_EQ(stat(config.session_log_path.c_str(), &st), 0);
  // The log holds raw device data, so its permission bits must give access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  sleeps.clear();
  // Length and command are filled in first; SealPacket then completes the packet. 42 bytes at 8
  // per report need 6 reports, the last one partly padding.
  uint8_t tod[kPacketBufferSize] = {42, kCommandTimeOfDay};
  SealPacket(tod);
  EXPECT_EQ(ExchangePacket(config, *dev, tod, nullptr), 0);
  EXPECT_EQ(sleeps.size(), 6u) << "a 42-byte packet is 6 reports";
  std::system(("rm -rf " + dir).c_str());
}

TEST_F(Protocol, ReadMemoryChecksTheAnswer) {
  for (int i = 0; i < 16; ++i) watch.bank1[0x30 + i] = uint8_t(i + 1);
  std::vector<uint8_t> out(16, 0xEE);
  EXPECT_EQ(ReadMemory(config, *dev, 1, 0x30, 16, out.data()), 0);
  // Layout: length 7, command 0x0C, address 0x0030 low byte first, bank 1, count 16, checksum. The
  // first six bytes add up to 0x54, and 0xAC brings the sum to 0x100, so a whole packet sums to
  // zero in a byte.
  EXPECT_EQ(watch.received.back(),
            (std::vector<uint8_t>{0x07, 0x0C, 0x30, 0x00, 0x01, 0x10, 0xAC}));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[15], 16);

  std::fill(out.begin(), out.end(), 0xEE);
  // A 16-byte read is answered in 20 bytes: length, kind, echoed command, data and checksum. A
  // length of 30 does not match the request, so the read must fail before touching the caller's
  // buffer, which is refilled with 0xEE to show this.
  watch.faults.push_back({SimFault::kAnswerLength, 30, 12});
  EXPECT_EQ(ReadMemory(config, *dev, 1, 0x30, 16, out.data()), 11);
  EXPECT_EQ(out[0], 0xEE) << "nothing copied";
  EXPECT_FALSE(config.transport.open);
}

TEST_F(Protocol, ExchangeStatuses) {
  // One script step is used up per packet received, and a packet beyond the script gets a good
  // answer. Reasons 0 to 4 map to status 12 plus the reason. Reasons 0 and 1 are retried up to
  // three attempts, with the last answer deciding: 0, 1, 4 ends in 16. Reasons 2 and 3 end the
  // exchange at once, as do malformed answers, which give 11.
  struct Case {
    const char *name;
    std::vector<SimFaultStep> script;
    int status;
    size_t attempts;
    bool open_after;
  } cases[] = {
      {"positive", {}, 0, 1, true},
      {"reason 2", {{SimFault::kNegative, 2}}, 14, 1, false},
      {"reason 3", {{SimFault::kNegative, 3}}, 15, 1, false},
      {"reason 0 thrice",
       {{SimFault::kNegative, 0}, {SimFault::kNegative, 0}, {SimFault::kNegative, 0}},
       12,
       3,
       false},
      {"reason 1 thrice",
       {{SimFault::kNegative, 1}, {SimFault::kNegative, 1}, {SimFault::kNegative, 1}},
       13,
       3,
       false},
      {"mixed, last 4",
       {{SimFault::kNegative, 0}, {SimFault::kNegative, 1}, {SimFault::kNegative, 4}},
       16,
       3,
       false},
      {"silence", {{SimFault::kSilence}, {SimFault::kSilence}, {SimFault::kSilence}}, 16, 3, false},
      {"retry then good", {{SimFault::kNegative, 0}}, 0, 2, true},
      {"reason 5", {{SimFault::kNegative, 5}}, 11, 1, false},
      {"bad checksum", {{SimFault::kBadChecksum}}, 11, 1, false},
      {"other command", {{SimFault::kWrongCommand}}, 11, 1, false},
      {"answer kind", {{SimFault::kWrongKind}}, 11, 1, false},
      {"over long", {{SimFault::kOverLong}}, 11, 1, false},
      {"short", {{SimFault::kShort}}, 11, 1, false},
      {"gone after the packet", {{SimFault::kDisconnect}}, 11, 1, false},
  };
  for (const Case &c : cases) {
    // A new watch per case starts with no received packets and no leftover faults. The transport
    // is opened again because a failed case leaves it closed.
    SimulatedWatch fresh;
    config.transport.backend = &fresh;
    ASSERT_EQ(OpenDevice(config.transport), 1);
    for (const SimFaultStep &s : c.script) fresh.faults.push_back(s);
    uint8_t packet[kPacketBufferSize] = {3, kCommandThree};
    SealPacket(packet);
    int status = ExchangePacket(config, *dev, packet, nullptr);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(fresh.received.size(), c.attempts) << c.name;
    EXPECT_EQ(config.transport.open, c.open_after) << c.name;
  }
  // A watch gone before the packet: every report write fails 11 times; no retry.
  SimulatedWatch gone;
  config.transport.backend = &gone;
  ASSERT_EQ(OpenDevice(config.transport), 1);
  // Set after opening, so that the open succeeds and the failure falls on the first report write.
  gone.disconnected = true;
  uint8_t packet[kPacketBufferSize] = {3, kCommandThree};
  SealPacket(packet);
  EXPECT_EQ(ExchangePacket(config, *dev, packet, nullptr), kTransportDeviceGone);
  // The 3-byte packet is one report, tried 11 times. Three attempts at the packet would have made
  // 33 writes.
  EXPECT_EQ(gone.writes, 11);
  EXPECT_FALSE(config.transport.open);
  config.transport.backend = &watch;
  // With no packet there is nothing to exchange: the result is 0 even though the transport is
  // still closed.
  EXPECT_EQ(ExchangePacket(config, *dev, nullptr, nullptr), 0);
}

TEST_F(Protocol, DirectCommands) {
  EXPECT_EQ(EndSession(config, *dev), 0);
  EXPECT_EQ(hex(watch.received.back()), "03 02 FB");
  EXPECT_EQ(watch.sessions_ended, 1);
  EXPECT_EQ(SendReset(config, *dev), 0);
  EXPECT_EQ(watch.command6_parameters.back(), kResetParameter);
  uint8_t data[3] = {7, 8, 9};
  EXPECT_EQ(WriteMemory(config, *dev, 0, 0xF222, 3, data), 0);
  EXPECT_EQ(watch.bank0[0xF224], 9);
  // Bank 1 ends at 0x7F00 (32512), so the first byte would fit and the second would not. The watch
  // refuses the write with status 15, which closes the transport and makes the next open
  // necessary.
  EXPECT_EQ(WriteMemory(config, *dev, 1, 0x7EFF, 2, data), 15) << "past the end of bank 1";
  ASSERT_EQ(OpenDevice(config.transport), 1);
  // This merely queues the request; the exchange below sends it and stores the answer in
  // device_info.
  SendDeviceInfoRequest(*dev);
  EXPECT_EQ(ExchangePacket(config, *dev, dev->blocks.internal_packets[0].data(), nullptr), 0);
  EXPECT_EQ(dev->device_info[0], 0x04);
  EXPECT_EQ(dev->device_info[5], 0x08);
}

TEST_F(Protocol, Builders) {
  SendDeviceInfoRequest(*dev);
  SendCommand3(*dev);
  SendCommand10(*dev);
  BuildTODPackets(*dev);
  std::vector<std::string> q = queued();
  EXPECT_EQ(q[0], "03 01 FC");
  EXPECT_EQ(q[1], "03 03 FA");
  EXPECT_EQ(q[2], "03 0A F3");
  // With no time item added, the packet is 2 leading bytes, 39 zeros and a checksum, 42 (0x2A) in
  // total. The spaces are a placeholder that the replace call swaps for 39 times " 00".
  EXPECT_EQ(q[3], "2A 07" + std::string(39 * 3, ' ').replace(0, 39 * 3, [] {
    std::string s;
    for (int i = 0; i < 39; ++i) s += " 00";
    return s;
  }()) + " CF");
  EXPECT_EQ(dev->blocks.internal_packet_count, 4);
  // Emptying the queue makes the indices of the next group start at 0 again.
  dev->RemoveAllIntPackets();

  std::vector<uint8_t> block(130);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i);
  ASSERT_EQ(dev->AddBinaryData(1, 0x100, 130, block.data()), 0);
  ASSERT_EQ(dev->RequestBinaryData(0, 0xFFF0, 196), 0);
  BuildDataPackets(*dev);
  BuildReadPackets(*dev);
  q = queued();
  ASSERT_EQ(q.size(), 7u);
  // Data is cut into pieces of 64 bytes, so 130 bytes give 64, 64 and 2. A write packet adds 6
  // bytes around its data, hence 0x46 (70), and carries no count: the final 40 in the second
  // packet is data byte 64.
  EXPECT_EQ(q[0].substr(0, 14), "46 0B 00 01 01");
  EXPECT_EQ(q[1].substr(0, 17), "46 0B 40 01 01 40");
  EXPECT_EQ(q[2], "08 0B 80 01 01 80 81 6A");
  EXPECT_EQ(q[3], "07 0C F0 FF 00 40 BE");
  // 196 bytes are read as 64, 64, 64 and 4. The second address is 0xFFF0 + 0x40 = 0x10030, cut to
  // 16 bits as 0x0030.
  EXPECT_EQ(q[4], "07 0C 30 00 00 40 7D") << "addresses wrap at 65536";
  EXPECT_EQ(q[6], "07 0C B0 00 00 04 39");
  // Building packets does not use up the host's block.
  EXPECT_EQ(dev->blocks.host_blocks.size(), 1u);
  dev->RemoveAllIntPackets();

  // Applications: a named timer with a parameter, a user application.
  ASSERT_EQ(dev->AddApp(3, 2, 7, "T"), 0);
  // The 0x11 filler makes the bytes that the header builder replaces stand out: 40 01, then the
  // address 0x0080 as 80 00, then 05. The other header bytes pass through unchanged.
  std::vector<uint8_t> header(28, 0x11), code = {0x40, 0x01, 0x99};
  ASSERT_EQ(dev->AddAppExt(17, 5, 0, "", header.data(), 28, code.data(), 3, nullptr, 0), 0);
  BuildAppPackets(*dev, 0, 0x0140);
  BuildAppHeaderPackets(*dev, 1, 0x0080);
  q = queued();
  EXPECT_EQ(q[0].substr(0, 26), "23 08 40 01 C0 02 06 82 1E");
  EXPECT_EQ(dev->blocks.internal_packets[0].size(), 35u);
  EXPECT_EQ(q[1],
            "1F 09 11 11 11 11 11 11 11 11 11 40 01 11 11 80 00 11 11 05 11 11 11 11 11 11 11 11 "
            "11 11 8B");
  dev->RemoveAllIntPackets();

  OptionItem o{};
  o.setting1 = 1;
  o.setting6 = 1;
  o.numbers[0] = 12;
  o.number24 = 34;
  o.number25 = 56;
  o.setting3 = 3;
  o.setting7 = 7;
  o.letters = "en";
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_OPTION, 0, &o), 0);
  BuildOptionPackets(*dev, 0x1234);
  dev->SetTimeLine(1, 1);
  BuildTimeLinePacket(*dev, 0x1234);
  q = queued();
  // The numbers 12, 34 and 56 are packed as decimal digits, so they read the same in hex.
  EXPECT_EQ(q[0], "15 0B 34 12 00 81 12 00 00 00 00 34 00 56 03 07 0F 18 00 08 44");
  // The time line is a single byte at 0x1241, which is offset 13 of the option block at 0x1234.
  // The option packet writes 00 there, so the time line has to follow it.
  EXPECT_EQ(q[1], "07 0B 41 12 00 C0 DB");
  dev->RemoveAllIntPackets();

  std::vector<uint8_t> tune(5, 1);
  SoundItem s{3, 5, tune.data()};
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_SOUND, 0, &s), 0);
  BuildSoundPackets(*dev, 0x2000, 0x0102, 0xBEEF);
  q = queued();
  ASSERT_EQ(q.size(), 3u);
  // Command 6 with parameter 0x0102 comes first, then the image in bank 1, and last the value
  // 0xBEEF at 0x2006, six bytes past the given address in bank 0.
  EXPECT_EQ(q[0], "05 06 02 01 F2");
  // The image is 62 bytes, and the 6 bytes around it make 68, or 0x44.
  EXPECT_EQ(q[1].substr(0, 14), "44 0B C0 02 01") << "an image of 8 + 9 x 6 bytes";
  EXPECT_EQ(q[2], "08 0B 06 20 00 EF BE 1A");
  // Unlike the host's blocks above, the internal blocks are used up once their packets are built.
  EXPECT_TRUE(dev->blocks.internal_blocks.empty());
}

TEST_F(Protocol, MemoryMapAndTimeOfDay) {
  std::vector<uint8_t> task(100, 0);
  task[7] = 0x5C;
  ASSERT_EQ(dev->AddPeriodicTask(100, task.data()), 0);
  EXPECT_EQ(PrepareMemoryMap(*dev), 0);
  // A reference, so the checks after ResetMemoryMap see the newly built blocks and not the earlier
  // ones.
  const BlockList &blocks = dev->blocks.internal_blocks;
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].address, 0xF222u);
  EXPECT_EQ(blocks[0].data[0], 0x5C);
  // The task is placed at the top of bank 1: 32512 - 100 = 32412 (0x7E9C), low byte 0x9C. The next
  // block holds the address just below it, low byte 0x9B.
  EXPECT_EQ(blocks[1].data[0], uint8_t((32512 - 100) & 0xFF));
  EXPECT_EQ(blocks[2].data[0], uint8_t((32512 - 101) & 0xFF));
  EXPECT_EQ(blocks[3].bank, 1);
  EXPECT_EQ(blocks[3].address, 32412u);
  dev->RemoveAllBinaryIntData();
  EXPECT_EQ(ResetMemoryMap(*dev), 0);
  EXPECT_EQ(dev->blocks.bank1_free, 32512u);
  EXPECT_TRUE(dev->blocks.periodic_task.empty());
  // Without a task the top is back at 32512 (0x7F00), whose high byte is 0x7F, and the address
  // below is 0x7EFF.
  EXPECT_EQ(blocks[1].data[1], 0x7F);
  EXPECT_EQ(blocks[2].data[0], 0xFF);

  // 31 December 2023 23:59:30 UTC; a zone 3600 s ahead is already in 2024.
  SetPacketClock([] { return std::time_t(1704067170); });
  TODItem t{};
  t.zone = 1;
  t.name = "CET";
  t.offset = 3600;
  t.zone_byte = 9;
  t.flag_base = 1;
  t.flag2 = 1;
  t.flag6 = 1;
  ASSERT_EQ(dev->AddItem(SKYL_ITEM_TOD, 0, &t), 0);
  BuildTODPackets(*dev);
  // The packet clock is global, so the fixed time is removed before it can reach other tests.
  SetPacketClock(nullptr);
  // Local time is 00:59:30 on 1 January 2024. From 31 on, the fields are decimal digits: seconds,
  // one more than the clock's 30, then minute 59, hour 00, day 01, month 01 and the year as 24 20.
  // The rest of the packet is not compared.
  EXPECT_EQ(hex(dev->blocks.internal_packets[0]).substr(0, 6 + 13 * 3),
            "2A 07 3F C5 0D 0F 1E 09 31 59 00 01 01 24 20 ");
}

}  // namespace
