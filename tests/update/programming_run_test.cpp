// The programming run and the front end: during the stream, the front end's messages go
// through while the boot loader works on a packet, that is after the packet has gone out and
// before its reply is read, not between a reply and the next request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/updater_state.h"
#include "isp/isp_packet.h"
#include "platform/emulated/virtual_controller.h"
#include "platform/platform_diagnostics.h"
#include "support/exchange_fixture.h"
#include "support/quiet_view.h"
#include "update/update_run.h"

namespace {

using emulated::VirtualController;

std::uint32_t wordAt(const std::uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
}

// Notes, each time the run lets its messages through during the stream, whether the request
// whose reply the run awaits is already with the boot loader.
class StreamWatchingView : public UpdateView {
 public:
  explicit StreamWatchingView(const VirtualController& controller) : controller_(controller) {}

  void setProgress(int position) override { position_ = position; }
  int progress() const override { return position_; }
  void setCaption(const std::string&) override {}
  void streamBegins(std::uint32_t) override { streaming_ = true; }
  void processPendingMessages() override {
    if (!streaming_) return;
    // The request last built (the report ID comes first), and the number its reply carries.
    const std::uint8_t* request = &state.txReport[1];
    const bool replyAwaited = state.packetNumber == wordAt(request + isp::kPacketNumber) + 1;
    const auto& received = controller_.requests();
    const bool withTheLoader =
        !received.empty() &&
        std::equal(received.back().packet.begin(), received.back().packet.end(), request);
    ++(replyAwaited && withTheLoader ? whileTheLoaderWorks : otherwise);
  }

  int whileTheLoaderWorks = 0;
  int otherwise = 0;  // between a reply and the next request, or before a request went out

 private:
  const VirtualController& controller_;
  int position_ = 0;
  bool streaming_ = false;
};

class ProgrammingRun : public testing_support::EmulatedBusTest {};

TEST_F(ProgrammingRun, LetsMessagesThroughWhileTheBootLoaderWorksOnAPacket) {
  VirtualController controller(bus());
  controller.plugInBootLoader();
  StreamWatchingView view(controller);
  const UpdateResult result = runUpdate(view);

  ASSERT_TRUE(result.updateOk) << updateStepCode(result.failedStep);
  const auto& requests = controller.requests();
  const auto continuations = std::count_if(requests.begin(), requests.end(), [](const auto& r) {
    return wordAt(r.packet.data() + isp::kPacketCommand) == isp::kCmdContinue;
  });
  ASSERT_GT(continuations, 1000);
  // At least once for every continuation packet, and never at another moment.
  EXPECT_GE(view.whileTheLoaderWorks, continuations);
  EXPECT_EQ(view.otherwise, 0);
}

// A write the boot loader never takes: the run gives it up after its time-out and builds the
// next packet in the same buffer, which Windows forbids while the write is outstanding. The
// write is cancelled and awaited first (the emulated layer counts a buffer changed before).
struct UntakenWriteCase {
  const char* name;
  std::uint32_t ordinal;  // the request not taken
  bool updateOk;
  std::uint32_t runCommands;
};
void PrintTo(const UntakenWriteCase& c, std::ostream* os) {
  *os << c.name;
}

class UntakenWrite : public testing_support::EmulatedBusTest,
                     public ::testing::WithParamInterface<UntakenWriteCase> {};

using PlainView = testing_support::QuietView;

TEST_P(UntakenWrite, IsEndedBeforeTheNextPacketIsBuilt) {
  const UntakenWriteCase& c = GetParam();
  VirtualController controller(bus());
  controller.plugInBootLoader();
  VirtualController::Fault hangs{};
  hangs.kind = VirtualController::FaultKind::WriteHangs;
  hangs.ordinal = c.ordinal;
  controller.injectFault(hangs);
  const int changedBefore = platform::writeBuffersChangedWhilePending();
  PlainView view;
  const UpdateResult result = runUpdate(view);

  EXPECT_EQ(result.updateOk, c.updateOk) << updateStepCode(result.failedStep);
  EXPECT_EQ(controller.runCommands(), c.runCommands);
  EXPECT_EQ(platform::writeBuffersChangedWhilePending(), changedBefore);
}

INSTANTIATE_TEST_SUITE_P(Moments, UntakenWrite,
                         ::testing::Values(
                             // The second sync follows in the buffer of the first.
                             UntakenWriteCase{"TheFirstSync", 1, true, 1},
                             // "Run APROM" follows in the buffer of a continuation packet.
                             UntakenWriteCase{"AContinuationPacket", 40, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
