// The update code over the real Linux backend: the ISP exchange and a whole image written
// through a faked hidraw node to the virtual controller, the same device model the emulated
// backend's tests use, without the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "hid/report_exchange.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "model_behind_hidraw.h"
#include "platform/platform_diagnostics.h"
#include "update/connect_sequence.h"
#include "update/programming_run.h"
#include "update/update_run.h"

namespace linux_backend_test {
namespace {

using emulated::VirtualController;
using Fault = VirtualController::Fault;
using FaultKind = VirtualController::FaultKind;

// What the window would show; the run decides, this only records.
class RecordingView : public UpdateView {
 public:
  void setProgress(int position) override {
    positions.push_back(position);
    if (onPosition) onPosition(position);
  }
  int progress() const override { return positions.empty() ? 0 : positions.back(); }
  void setCaption(const std::string& text) override { caption = text; }
  void processPendingMessages() override {}

  std::vector<int> positions;
  std::string caption;
  std::function<void(int)> onPosition;
};

std::size_t countRequests(const VirtualController& controller, std::uint8_t command) {
  return std::count_if(controller.requests().begin(), controller.requests().end(),
                       [command](const auto& request) { return request.packet[0] == command; });
}

class UpdateThroughHidraw : public testing::Test {
 protected:
  void SetUp() override {
    resetUpdaterState();
    initExchange();
  }
  void TearDown() override {
    disconnect();
    CloseEventHandle(state.writeEvent);
    CloseEventHandle(state.readEvent);
    EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
  }

  // The boot loader on the faked bus, opened as the Update click opens it.
  void openLoader() {
    model.plugInBootLoader();
    ASSERT_FALSE(model.loaderNode().empty());
    state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
    ASSERT_NE(state.deviceHandle, HANDLE{});
  }

  // The backend's udev monitor hears every node added or removed; its socket holds ten
  // events, so take them as they come.
  static void takeNotices() {
    DeviceChangeMessage message{};
    while (PeekDeviceChangeMessage(&message)) {
    }
  }

  ModelBehindHidraw model{takeNotices};
};

TEST_F(UpdateThroughHidraw, VersionRequestAndReplyNumberingAsOnTheEmulatedBus) {
  openLoader();
  ASSERT_EQ(state.packetNumber, 1u);  // what the freshly started loader's counter expects
  ASSERT_TRUE(sendCommand(isp::kCmdGetVersion)) << "read status " << state.readStatus;

  EXPECT_EQ(state.packetNumber, 3u);
  EXPECT_EQ(isp::replyWord(isp::kPacketNumber), 2u);
  EXPECT_EQ(state.rxReport[1] | state.rxReport[2] << 8, state.txChecksum);
  EXPECT_EQ(isp::replyByte(isp::kPacketPayload), 0x23);
  std::string identification;
  for (std::size_t i = 1; i <= 12; ++i)
    identification += static_cast<char>(isp::replyByte(isp::kPacketPayload + i));
  EXPECT_EQ(identification, "QLW38470A100");

  model.withController([](const VirtualController& controller) {
    ASSERT_EQ(controller.requests().size(), 1u);
    const auto& request = controller.requests()[0].packet;  // exactly what went out
    EXPECT_TRUE(std::equal(request.begin(), request.end(), state.txReport.begin() + 1));
    EXPECT_EQ(request[0], 0xA6);
    EXPECT_EQ(request[4], 1);
  });
}

TEST_F(UpdateThroughHidraw, StaleRepliesQueuedByTheModelAreReadFirst) {
  model.withController([](VirtualController& controller) {
    Fault stale{};
    stale.kind = FaultKind::StaleReplies;
    stale.command = isp::kCmdGetVersion;
    stale.count = 3;
    controller.injectFault(stale);
  });
  openLoader();
  ASSERT_TRUE(sendCommand(isp::kCmdGetVersion)) << "read status " << state.readStatus;
  EXPECT_EQ(isp::replyByte(isp::kPacketPayload), 0x23);

  // Had the answer overtaken the stale replies, they would still be waiting now.
  std::uint8_t buffer[65] = {};
  ResetEvent(state.readEvent);
  EXPECT_EQ(ReadFile(state.deviceHandle, buffer, 65, nullptr, &state.readOverlapped), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  CancelIo(state.deviceHandle);
}

TEST_F(UpdateThroughHidraw, ALateReplyArrivesWhenTheModelSaysAndIsWaitedFor) {
  model.withController([](VirtualController& controller) {
    Fault late{};
    late.kind = FaultKind::DelayedReply;
    late.command = isp::kCmdGetVersion;
    late.delayMs = 300;
    controller.injectFault(late);
  });
  openLoader();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sendCommand(isp::kCmdGetVersion)) << "read status " << state.readStatus;
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  EXPECT_EQ(isp::replyByte(isp::kPacketPayload), 0x23);
}

// The device holds the write 200 ms after it has reached it (its endpoint is busy): the write
// completes late but within its second, and the exchange goes on.
TEST_F(UpdateThroughHidraw, AWriteTakenLateWithinASecondLetsTheExchangeGoOn) {
  openLoader();
  umockdev_hid::Testbed& bed = umockdev_hid::Testbed::instance();
  const std::string node = model.loaderNode();
  bed.stallWrites(node, true);
  std::thread device([&bed, node] {
    // Late because the device holds the report, however slowly this machine reaches it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bed.reportsWritten(node) == 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bed.stallWrites(node, false);
  });
  isp::beginRequest(isp::kCmdGetVersion);
  state.currentCommand = isp::kCmdGetVersion;
  const auto start = std::chrono::steady_clock::now();
  const bool written = writeReport();
  const auto waited = std::chrono::steady_clock::now() - start;
  device.join();
  EXPECT_TRUE(written);
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_EQ(state.readStatus, kReadOk);
  ASSERT_TRUE(readReport()) << "read status " << state.readStatus;
  EXPECT_EQ(isp::replyByte(isp::kPacketPayload), 0x23);
}

// ---- the whole job: the connect sequence, the stream, "run APROM" -----------------------

struct RunCase {
  char variant;
  std::uint8_t loaderVersion;  // 0x22: the old loader, the checksum is read with 0xC8
  std::uint32_t imageSize;
  const char* caption;
};
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << "variant " << c.variant << " loader 0x" << std::hex << int(c.loaderVersion);
}

class WholeImage : public UpdateThroughHidraw, public testing::WithParamInterface<RunCase> {};

TEST_P(WholeImage, LandsInTheChipAndTheChipRestartsIntoTheGamePad) {
  const RunCase& c = GetParam();
  model.withController([&c](VirtualController& controller) {
    controller.settings().identification = VirtualController::identificationForVariant(c.variant);
    controller.settings().version = c.loaderVersion;
  });
  openLoader();
  RecordingView view;
  // The stream: from position 15 (just before its sync) to the end of the run.
  std::size_t beforeStream = 0;
  std::chrono::steady_clock::time_point start;
  view.onPosition = [&](int position) {
    if (position != 15) return;
    beforeStream =
        model.withController([](const VirtualController& v) { return v.requests().size(); });
    start = std::chrono::steady_clock::now();
  };

  // As the Update click runs it.
  const UpdateResult result = runUpdate(view);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_TRUE(result.updateOk) << describeFailure(result) << "; read status " << state.readStatus;
  EXPECT_EQ(result.reportedChecksum, result.expectedChecksum);
  EXPECT_EQ(view.caption, c.caption);
  // The stream's cap, then one step more as the run ends.
  EXPECT_EQ(*std::max_element(view.positions.begin(), view.positions.end()), 540);
  ASSERT_EQ(state.imageInfo.size, c.imageSize);
  const std::uint32_t begin = state.imageInfo.startAddress, end = begin + c.imageSize;
  model.withController([&](const VirtualController& controller) {
    ASSERT_LT(end, controller.aprom().size());
    EXPECT_TRUE(std::equal(state.apromImage.begin(), state.apromImage.begin() + c.imageSize,
                           controller.aprom().begin() + begin))
        << "the chip's APROM differs from the image";
    EXPECT_EQ(controller.aprom()[end], 0xFF);  // nothing programmed past the image
    EXPECT_EQ(controller.runCommands(), 1u);
    EXPECT_EQ(countRequests(controller, isp::kCmdReadChecksum), c.loaderVersion < 0x23 ? 1u : 0u);
    EXPECT_EQ(countRequests(controller, isp::kCmdResend), 0u);
    // The stream: from the sync before 0xA0 to the last reply (0xAB has none).
    const std::size_t exchanges = controller.requests().size() - 1 - beforeStream;
    std::printf("[ stream   ] variant %c, loader 0x%02x: %zu exchanges in %.3f s (%.3f ms each)\n",
                c.variant, c.loaderVersion, exchanges, seconds, 1000.0 * seconds / exchanges);
    RecordProperty("exchanges", static_cast<int>(exchanges));
    RecordProperty("stream_ms", static_cast<int>(seconds * 1000));
  });

  // "run APROM" took the boot loader off the bus; the game pad comes back a moment later.
  model.followBus();
  EXPECT_TRUE(model.loaderNode().empty());
  EXPECT_EQ(openHidDevice(kLoaderVendorId, kLoaderProductId), HANDLE{});
  const std::uint32_t returnDelay = model.withController(
      [](VirtualController& controller) { return controller.settings().returnDelayMs; });
  model.advanceClock(returnDelay);
  ASSERT_FALSE(model.padNode().empty());
  const HANDLE pad = openHidDevice(kPadVendorId, kPadProductId);
  EXPECT_NE(pad, HANDLE{});
  CloseHandle(pad);
}

INSTANTIATE_TEST_SUITE_P(Loaders, WholeImage,
                         testing::Values(RunCase{'1', 0x23, 82180, "Quellpad V3.0 20180309 31V25"},
                                         RunCase{'2', 0x22, 82316, "Quellpad V3.0 20180309 32V25"}),
                         [](const testing::TestParamInfo<RunCase>& info) {
                           // Appended rather than added: GCC 12 at -O2 wrongly finds a copy
                           // out of bounds in an inlined std::string("...") + "...".
                           std::string name = "Variant";
                           name += info.param.variant;
                           name += info.param.loaderVersion < 0x23 ? "OldLoader" : "NewLoader";
                           return name;
                         });

}  // namespace
}  // namespace linux_backend_test
