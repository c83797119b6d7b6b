// The ISP command routines: exact request bytes, reply fields, packet numbers, disconnect.
#include "isp/isp_commands.h"

#include <gtest/gtest.h>

#include "hid/hid_device.h"
#include "isp/isp_packet.h"
#include "platform/emulated/virtual_controller.h"
#include "support/exchange_fixture.h"
#include "support/scripted_device.h"

namespace {

using testing_support::goodReply;
using testing_support::ScriptedAnswer;

class IspCommandsTest : public testing_support::ScriptedLoaderTest {
 protected:
  // A boot loader that answers every request except "run APROM" with `payload`.
  void plugLoader(std::vector<std::uint8_t> payload = {}) {
    ScriptedLoaderTest::plugLoader([payload](const std::uint8_t* p) {
      if (p[0] == isp::kCmdRunAprom) return ScriptedAnswer{};
      return ScriptedAnswer{false, {{goodReply(p, payload), 0}}};
    });
  }
};

TEST_F(IspCommandsTest, GetVersionRequestBytesAndReplyNumbering) {
  plugLoader({0x23, 'Q', 'L', 'W'});
  state.packetNumber = 5;
  ASSERT_TRUE(sendCommand(isp::kCmdGetVersion));
  std::vector<std::uint8_t> expected(64, 0);
  expected[0] = 0xA6;
  expected[4] = 0x05;
  ASSERT_EQ(device_->received.size(), 1u);
  EXPECT_EQ(device_->received[0], expected);
  EXPECT_EQ(state.txReport[0], 0);  // report ID
  EXPECT_EQ(state.txChecksum, 0xAB);
  EXPECT_EQ(state.rxReport[1] | state.rxReport[2] << 8, 0xAB);
  EXPECT_EQ(isp::replyWord(4), 6u);
  EXPECT_EQ(isp::replyByte(8), 0x23);
  EXPECT_EQ(state.packetNumber, 7u);
  EXPECT_EQ(state.currentCommand, 0xA6u);
}

TEST_F(IspCommandsTest, SyncRepeatsItsNumberAndLeavesTheCommandAlone) {
  plugLoader();
  state.currentCommand = 0xA0;
  ASSERT_TRUE(syncPacketNumber());
  const auto& sent = device_->received.at(0);
  EXPECT_EQ(sent[0], 0xA4);
  EXPECT_EQ(sent[4], 1);
  EXPECT_EQ(sent[8], 1);
  EXPECT_EQ(state.packetNumber, 3u);
  EXPECT_EQ(state.currentCommand, 0xA0u);  // replies still awaited with the stream's time-out
}

// Against the virtual controller, whose boot loader numbers its replies with its own counter
// as the chip does: a host that skips a number gets only replies it must drop, until a sync
// brings the two into step again.
TEST_F(IspCommandsTest, ASkippedPacketNumberTimesOutUntilTheNextSync) {
  emulated::VirtualController controller(bus());
  controller.plugInBootLoader();
  state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  ASSERT_NE(state.deviceHandle, HANDLE{});
  ASSERT_TRUE(syncPacketNumber());
  ASSERT_TRUE(sendCommand(isp::kCmdGetVersion));

  state.packetNumber += 2;  // a request the loader never saw
  const DWORD start = GetTickCount();
  EXPECT_FALSE(sendCommand(isp::kCmdGetDeviceId));
  EXPECT_EQ(state.readStatus, kReadTimeout);
  EXPECT_GE(GetTickCount() - start, 5000u);

  ASSERT_TRUE(syncPacketNumber());
  EXPECT_TRUE(sendCommand(isp::kCmdGetDeviceId));
  EXPECT_EQ(isp::replyWord(isp::kPacketPayload), controller.settings().partId);
}

TEST_F(IspCommandsTest, ReadChecksumTakesALittleEndianHalfWord) {
  plugLoader({0x34, 0x12, 0x99, 0x99});  // bytes 10.. are not part of the checksum
  std::uint16_t checksum = 0;
  ASSERT_TRUE(readChecksum(0x0, 0x1418C, &checksum));
  EXPECT_EQ(checksum, 0x1234);
  const auto& sent = device_->received.at(0);
  EXPECT_EQ(sent[0], 0xC8);
  EXPECT_EQ(sent[12] | sent[13] << 8 | sent[14] << 16, 0x1418C);
}

TEST_F(IspCommandsTest, ReadChecksumLeavesItsOutputOnFailure) {
  ScriptedLoaderTest::plugLoader([](const std::uint8_t* p) {
    auto reply = goodReply(p, {0x34, 0x12});
    reply[0] ^= 0xFF;  // the checksum of another request
    return ScriptedAnswer{false, {{reply, 0}}};
  });
  std::uint16_t checksum = 0xBEEF;
  EXPECT_FALSE(readChecksum(0, 16, &checksum));
  EXPECT_EQ(checksum, 0xBEEF);
  EXPECT_EQ(state.readStatus, -2);
  EXPECT_EQ(state.packetNumber, 3u);  // a mismatch advances the number like a reply
}

TEST_F(IspCommandsTest, RunApromWritesOnceAndReadsNothing) {
  plugLoader();
  state.packetNumber = 9;
  const DWORD start = GetTickCount();
  runAprom();
  EXPECT_LT(GetTickCount() - start, 50u);  // no wait for a reply
  ASSERT_EQ(device_->received.size(), 1u);
  EXPECT_EQ(device_->received[0][0], 0xAB);
  EXPECT_EQ(device_->received[0][4], 9);
  EXPECT_EQ(state.packetNumber, 10u);
}

TEST_F(IspCommandsTest, FollowUpPacketsKeepWhatThePreviousPacketLeft) {
  plugLoader();
  std::vector<std::uint8_t> full(56), part(20);
  for (int i = 0; i < 56; ++i) full[i] = static_cast<std::uint8_t>(0x80 + i);
  for (int i = 0; i < 20; ++i) part[i] = static_cast<std::uint8_t>(i + 1);
  isp::beginFollowUp(isp::kCmdContinue);
  isp::putBytes(isp::kPacketPayload, full.data(), full.size());
  ASSERT_TRUE(isp::exchange());
  isp::beginFollowUp(isp::kCmdContinue);
  isp::putBytes(isp::kPacketPayload, part.data(), part.size());
  ASSERT_TRUE(isp::exchange());
  const auto& second = device_->received.at(1);
  std::uint16_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    if (i >= 28) {
      EXPECT_EQ(second[i], full[i - 8]) << "packet byte " << i;
    }
    sum = static_cast<std::uint16_t>(sum + second[i]);
  }
  EXPECT_EQ(state.txChecksum, sum);
}

TEST_F(IspCommandsTest, PutBytesNeverWritesPastThePacket) {
  std::vector<std::uint8_t> data(100, 0x77);
  state.txReport.fill(0);
  isp::putBytes(isp::kPacketPayload, data.data(), data.size());
  EXPECT_EQ(state.txReport[64], 0x77);
  EXPECT_EQ(state.txReport[65], 0);
  isp::putBytes(70, data.data(), data.size());
  EXPECT_EQ(state.txReport[71], 0);
}

// disconnect() in every state the updater can be in.
struct DisconnectCase {
  const char* name;
  bool open;  // an open boot-loader handle (else: the handle value below)
  HANDLE value;
  bool connected;
  bool sendsRun;
};
void PrintTo(const DisconnectCase& c, std::ostream* os) {
  *os << c.name;
}

class Disconnect : public IspCommandsTest, public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(Disconnect, EndsTheConnectionSafely) {
  const DisconnectCase& c = GetParam();
  plugLoader();
  if (!c.open) {
    CloseHandle(state.deviceHandle);
    state.deviceHandle = c.value;
  }
  state.connected = c.connected;
  state.packetNumber = 41;
  disconnect();
  EXPECT_EQ(state.deviceHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(state.packetNumber, 1u);
  EXPECT_FALSE(state.connected);
  EXPECT_EQ(device_->received.size(), c.sendsRun ? 1u : 0u);
  EXPECT_EQ(bus().openDevices(), 0);
  disconnect();  // and again: nothing more happens
  EXPECT_EQ(device_->received.size(), c.sendsRun ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    States, Disconnect,
    ::testing::Values(DisconnectCase{"OpenAndConnected", true, {}, true, true},
                      DisconnectCase{"OpenNotConnected", true, {}, false, false},
                      DisconnectCase{"NoHandle", false, HANDLE{}, false, false},
                      DisconnectCase{"NoHandleButConnected", false, HANDLE{}, true, false},
                      DisconnectCase{"AlreadyDisconnected", false, INVALID_HANDLE_VALUE, true,
                                     false}),
    [](const ::testing::TestParamInfo<DisconnectCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
