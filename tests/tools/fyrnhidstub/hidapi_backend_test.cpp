// The hidapi backend of the transport against the stubbed hidapi functions.
#include <gtest/gtest.h>

#include <cerrno>

#include "fyrn_transport.h"
#include "hidapi_stub.h"

namespace {

TEST(HidapiBackend, FindsOpensWritesReadsAndMapsErrors) {
  HidapiStub &stub = Stub();
  HidTransport t;
  t.backend = &HidapiBackend();
  EXPECT_EQ(OpenDevice(t), 0) << "no device";
  EXPECT_EQ(stub.enumerated_vendor, 0x0CC2);
  EXPECT_EQ(stub.enumerated_product, 0xD700);

  stub.devices = {{"/dev/hidraw0", 0x046D, 0xC52B, 0x1200},
                  {"/dev/hidraw3", 0x0CC2, 0xD700, 0x0100},
                  {"/dev/hidraw4", 0x0CC2, 0xD700, 0x0200}};
  stub.open_fails = true;
  EXPECT_EQ(OpenDevice(t), 0) << "a watch without access";
  stub.open_fails = false;
  ASSERT_EQ(OpenDevice(t), 1);
  EXPECT_EQ(t.version, "1.00") << "the first matching device wins";

  // A packet of 3 bytes is one 9-byte report with report number 0.
  const uint8_t end_session[] = {0x03, 0x02, 0xFB};
  EXPECT_EQ(WritePacket(t, end_session), 0);
  ASSERT_EQ(stub.written.size(), 1u);
  EXPECT_EQ(stub.written[0], (std::vector<uint8_t>{0, 3, 2, 0xFB, 0, 0, 0, 0, 0}));

  // An answer of 20 bytes in three reads of 8.
  stub.reads = {{0x14, 0x0D, 0x0C, 1, 2, 3, 4, 5},
                {6, 7, 8, 9, 10, 11, 12, 13},
                {14, 15, 16, 0x55, 0, 0, 0, 0}};
  uint8_t got[kPacketBufferSize] = {};
  EXPECT_EQ(ReadPacket(t, got), 0);
  EXPECT_EQ(got[0], 0x14);
  EXPECT_EQ(got[19], 0x55);
  EXPECT_EQ(stub.timeouts, (std::vector<int>{3000, 3000, 3000}));

  // Silence: the time-out answer.
  EXPECT_EQ(ReadPacket(t, got), 0);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0x04, 0xFF, 0x04, 0xF9}));

  // Write failures: 11 attempts, then a fixed error number, never errno.
  stub.written.clear();
  stub.write_results.assign(11, -1);
  stub.write_errno = ENODEV;
  EXPECT_EQ(WritePacket(t, end_session), kTransportDeviceGone);
  EXPECT_EQ(stub.written.size(), 11u);
  stub.write_results.assign(11, -1);
  stub.write_errno = EBUSY;
  EXPECT_EQ(WritePacket(t, end_session), kTransportFailure);
  stub.write_results = {-1, -1, 9};
  EXPECT_EQ(WritePacket(t, end_session), 0) << "a later attempt succeeds";

  stub.read_error_errno = EIO;
  EXPECT_EQ(ReadPacket(t, got), kTransportDeviceGone);
  stub.read_error_errno = 0;

  int closes = stub.closes;
  CloseDevice(t);
  EXPECT_EQ(stub.closes, closes + 1);
  CloseDevice(t);
  EXPECT_EQ(stub.closes, closes + 1) << "closing twice closes once";
}

}  // namespace
