// Whole Update runs through the window, against the virtual controller: the chip's flash, the
// caption, the progress bar, the result screens, and what happens when things go wrong.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "image/intel_hex.h"
#include "isp/isp_packet.h"
#include "platform/emulated/virtual_controller.h"
#include "support/form_fixture.h"
#include "hid/report_exchange.h"
#include "update/connect_sequence.h"
#include "update/hardware_variants.h"
#include "update/programming_run.h"

namespace {

using emulated::VirtualController;
using Fault = VirtualController::Fault;
using FaultKind = VirtualController::FaultKind;
using Pictures = std::set<int>;

// Bytes the program holds on the heap now: the allocator's own count, which (unlike the
// resident size) AddressSanitizer's quarantine of freed blocks does not inflate.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

constexpr std::uint32_t kSizeOf[] = {82316, 82180, 82316, 82180};  // by variant marker 0..3
constexpr const char* kCaptionOf[] = {
    "Quellpad V3.0 20180309 30V31", "Quellpad V3.0 20180309 31V25", "Quellpad V3.0 20180309 32V25",
    "Quellpad V3.0 20180309 33V18"};

std::uint32_t wordAt(const std::array<std::uint8_t, 64>& packet, std::size_t at) {
  return packet[at] | packet[at + 1] << 8 | packet[at + 2] << 16 |
         std::uint32_t(packet[at + 3]) << 24;
}

Fault fault(FaultKind kind, std::optional<std::uint32_t> ordinal,
            std::optional<std::uint32_t> command = {}) {
  Fault f{};
  f.kind = kind;
  f.ordinal = ordinal;
  f.command = command;
  return f;
}

QStringList capturedLog;
void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
  capturedLog << QString("%1: %2").arg(context.category, message);
}

class UpdateRunTest : public testing_support::ControllerFormTest {
 protected:
  // The boot loader attached and the window on its Ready screen.
  void startOnReady() {
    controller->plugInBootLoader();
    start();
    ASSERT_TRUE(updateOffered());
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [this](int value) {
      positions.push_back(value);
      if (duringRun) duringRun(value);
    });
  }

  // Clicks Update; returns when the run has armed Timer3.
  void clickUpdate() {
    form->Button3Click();
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_EQ(form->Timer3->interval(), 5000);
    EXPECT_TRUE(state.runFinished);
    EXPECT_FALSE(state.runInProgress);
  }

  // Five seconds pass (on the devices' clock), then Timer3 fires.
  void fireTimer3() {
    bus().advance(5000);
    settle();
    form->Timer3Timer();
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_TRUE(form->ProgressBar1->isHidden());
    EXPECT_TRUE(form->Timer2->isActive());
    EXPECT_EQ(form->Timer2->interval(), 4000);
    // The result picture stays until Timer2: the animation does not tick over it.
    const Pictures result = visiblePictures();
    if (form->Timer1->isActive()) form->Timer1Timer();
    EXPECT_EQ(visiblePictures(), result) << "the animation replaced the result picture";
  }

  void fireTimer2() {
    bus().advance(4000);
    settle();
    form->Timer2Timer();
    EXPECT_FALSE(form->Timer2->isActive());
  }

  std::vector<int> positions;
  std::function<void(int)> duringRun;
};

// ---- successful runs: every variant, both generations of boot loader ----

struct SuccessCase {
  char variant;
  std::uint8_t version;
};
void PrintTo(const SuccessCase& c, std::ostream* os) {
  *os << "variant " << c.variant << " loader 0x" << std::hex << int(c.version);
}

class SuccessfulRun : public UpdateRunTest, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(SuccessfulRun, FlashesTheImageAndShowsSuccessThenTheResetKeyScreen) {
  const SuccessCase& c = GetParam();
  const int marker = c.variant - '0';
  controller->settings().identification = VirtualController::identificationForVariant(c.variant);
  controller->settings().version = c.version;
  startOnReady();
  clickUpdate();

  EXPECT_TRUE(state.updateOk);
  EXPECT_EQ(form->windowTitle().toStdString(), kCaptionOf[marker]);
  // The chip holds exactly the image.
  const std::uint32_t size = kSizeOf[marker];
  ASSERT_EQ(state.imageInfo.size, size);
  ASSERT_GE(controller->aprom().size(), size);
  EXPECT_TRUE(std::equal(state.apromImage.begin(), state.apromImage.begin() + size,
                         controller->aprom().begin()));
  EXPECT_EQ(controller->aprom()[size], 0xFF);  // nothing programmed past the image
  EXPECT_EQ(controller->runCommands(), 1u);
  EXPECT_EQ(controller->announcedFlashSize(), c.version < 0x23 ? 0x11000u : 0u);
  EXPECT_EQ(countRequests(isp::kCmdReadChecksum), c.version < 0x23 ? 1u : 0u);

  // The progress bar: the fixed steps, one step per packet capped at 539, one after the run.
  std::vector<int> fixed = {1, 2, 3, 4, 5, 6, 7, 8};
  if (c.version < 0x23) fixed.insert(fixed.end(), {9, 10});
  fixed.insert(fixed.end(), {11, 13, 14, 15, 16, 17, 18, 19});
  ASSERT_GE(positions.size(), fixed.size());
  EXPECT_EQ(std::vector<int>(positions.begin(), positions.begin() + fixed.size()), fixed);
  EXPECT_EQ(*std::max_element(positions.begin(), positions.end() - 1), 539);
  EXPECT_EQ(positions.back(), 540);
  // The first packet's length field: N, or N - 1 for variants 15 and 17.
  const auto& first = *std::find_if(controller->requests().begin(), controller->requests().end(),
                                    [](const auto& r) { return r.packet[0] == 0xA0; });
  const std::uint32_t lengthField =
      first.packet[12] | first.packet[13] << 8 | first.packet[14] << 16;
  EXPECT_EQ(lengthField, (marker == 1 || marker == 3) ? size - 1 : size);
  EXPECT_EQ(wordAt(first.packet, 8), state.imageInfo.startAddress);
  if (c.version < 0x23) {
    // The checksum read covers all N bytes, whatever the first packet's length field said.
    const auto& read = *std::find_if(controller->requests().begin(), controller->requests().end(),
                                     [](const auto& r) { return r.packet[0] == 0xC8; });
    EXPECT_EQ(wordAt(read.packet, 8), state.imageInfo.startAddress);
    EXPECT_EQ(wordAt(read.packet, 12), size);
  }
  EXPECT_EQ(countRequests(0x00), (size - 48 + 55) / 56);

  // The animation runs on until the result.
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(state.frameBase, 7);

  fireTimer3();  // the controller came back in normal use within the five seconds
  EXPECT_EQ(visiblePictures(), (Pictures{1, 11}));
  fireTimer2();
  form->Timer1Timer();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 18}));  // the Reset-key screen
  EXPECT_EQ(form->windowTitle(), "Quellpad V3.0 20180309");
  EXPECT_EQ(bus().openDevices(), 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, SuccessfulRun,
                         ::testing::Values(SuccessCase{'0', 0x23}, SuccessCase{'1', 0x23},
                                           SuccessCase{'2', 0x26}, SuccessCase{'3', 0x23},
                                           SuccessCase{'0', 0x22}, SuccessCase{'1', 0x22},
                                           SuccessCase{'2', 0x22}, SuccessCase{'3', 0x22}));

// ---- failures ----

struct FailureCase {
  const char* name;
  std::function<void(VirtualController&)> setUp;  // before the boot loader is plugged in
  int lastPositionBeforeEnd;                      // the bar when the run gave up (-1: any)
  bool captionChanged;
  bool sendsRunCommand;
  bool runReportsSuccess = false;  // the flashing went well; what came after did not
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class FailedRun : public UpdateRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedRun, EndsOnTheFailureScreen) {
  const FailureCase& c = GetParam();
  c.setUp(*controller);
  startOnReady();
  clickUpdate();
  EXPECT_EQ(state.updateOk, c.runReportsSuccess);
  if (c.lastPositionBeforeEnd >= 0) {
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions[positions.size() - 2], c.lastPositionBeforeEnd);
    EXPECT_EQ(positions.back(), c.lastPositionBeforeEnd + 1);
  }
  EXPECT_EQ(form->windowTitle() != "Quellpad V3.0 20180309", c.captionChanged);
  EXPECT_EQ(controller->runCommands(), c.sendsRunCommand ? 1u : 0u);
  EXPECT_EQ(countRequests(isp::kCmdResend), 0u);  // only a short or mismatched reply is resent
  if (!c.sendsRunCommand) {
    EXPECT_EQ(countRequests(0xA0), 0u);  // the flash was never touched
    EXPECT_EQ(controller->aprom()[0], 0xFF);
  }
  fireTimer3();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 12}));
  fireTimer2();
  // Whatever went wrong, the window ends on the screen that fits what is attached.
  if (controller->mode() == VirtualController::Mode::BootLoader) {
    EXPECT_EQ(visiblePictures(), (Pictures{1, 6, 14}));
    EXPECT_TRUE(updateOffered());
    // The run's result is no longer pending: unplugging the boot loader shows it.
    controller->unplug();
    settle();
    form->Timer1Timer();
    EXPECT_EQ(visiblePictures(), (Pictures{1, 2}));
  }
  EXPECT_EQ(bus().openDevices(), handleOpen() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedRun,
    ::testing::Values(
        FailureCase{"BothFirstSyncsFail",
                    [](VirtualController& v) {
                      v.injectFault(fault(FaultKind::NoReply, 1));
                      v.injectFault(fault(FaultKind::NoReply, 2));
                    },
                    2, false, false},
        FailureCase{"UnknownIdentificationText",
                    [](VirtualController& v) {
                      v.settings().identification =
                          VirtualController::identificationForVariant('4');
                    },
                    4, false, false},
        FailureCase{"OtherChipFamily",
                    [](VirtualController& v) {
                      v.settings().identification = {'Q', 'L', 'W', '3', '8', '4',
                                                     '8', '0', 'A', '1', '0', '0'};
                    },
                    4, false, false},
        FailureCase{"LoaderVersionTooNew",
                    [](VirtualController& v) { v.settings().version = 0x27; }, 4, true, false},
        FailureCase{"LoaderVersionZero", [](VirtualController& v) { v.settings().version = 0; }, 4,
                    true, false},
        FailureCase{"PartIdZero", [](VirtualController& v) { v.settings().partId = 0; }, 5, true,
                    false},
        FailureCase{"ConfigurationReplyLost",
                    [](VirtualController& v) {
                      v.injectFault(fault(FaultKind::NoReply, {}, isp::kCmdReadConfig));
                    },
                    6, true, false},
        FailureCase{"FlashSizeReplyCorrupt",
                    [](VirtualController& v) {
                      v.settings().version = 0x22;
                      v.injectFault(fault(FaultKind::WrongChecksum, {}, isp::kCmdFlashSize));
                    },
                    10, true, false},
        FailureCase{"ContinuationTimesOut",
                    [](VirtualController& v) { v.injectFault(fault(FaultKind::NoReply, 40)); }, -1,
                    true, true},
        FailureCase{"FirstPacketReplyLost",
                    [](VirtualController& v) {
                      v.injectFault(fault(FaultKind::NoReply, {}, isp::kCmdUpdateAprom));
                    },
                    18, true, true},
        FailureCase{"ChecksumReadFails",
                    [](VirtualController& v) {
                      v.settings().version = 0x22;
                      v.injectFault(fault(FaultKind::ShortReply, {}, isp::kCmdReadChecksum));
                    },
                    539, true, true},
        FailureCase{"ChipStaysInItsBootLoader",
                    [](VirtualController& v) {
                      v.settings().afterRun = VirtualController::AfterRun::StaysInLoader;
                    },
                    539, true, true, true},
        FailureCase{"ControllerComesBackTooLate",
                    [](VirtualController& v) { v.settings().returnDelayMs = 6000; }, 539, true,
                    true, true},
        FailureCase{"ControllerNeverComesBack",
                    [](VirtualController& v) {
                      v.settings().afterRun = VirtualController::AfterRun::NeverReturns;
                    },
                    539, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A second run, after one that left the stream's 20-second time-out behind: the click goes
// back to the connect sequence's 5 seconds, so a first sync that gets no reply costs 5 s.
TEST_F(UpdateRunTest, AFirstSyncThatFailsIsRetriedOnce) {
  startOnReady();
  clickUpdate();
  ASSERT_TRUE(state.updateOk);
  fireTimer3();
  fireTimer2();
  controller->plugInBootLoader();
  settle();
  ASSERT_TRUE(updateOffered());
  controller->clearRequests();
  controller->injectFault(fault(FaultKind::NoReply, 1));
  std::map<int, std::uint32_t> reachedAt;  // progress position -> bus clock
  duringRun = [&reachedAt](int position) { reachedAt.emplace(position, bus().now()); };
  clickUpdate();
  EXPECT_TRUE(state.updateOk);
  ASSERT_TRUE(reachedAt.count(1) && reachedAt.count(2));
  const std::uint32_t firstSyncMs = reachedAt[2] - reachedAt[1];  // with the 100 ms settle
  EXPECT_GE(firstSyncMs, 5100u);
  EXPECT_LT(firstSyncMs, 6000u);

  // Two syncs before the version (the first unanswered), one before the stream.
  std::vector<std::array<std::uint8_t, 64>> syncs;
  for (const auto& request : controller->requests())
    if (request.packet[0] == isp::kCmdSyncPackno) syncs.push_back(request.packet);
  ASSERT_EQ(syncs.size(), 4u);
  // The stream starts its numbering again at 1, in the header and in the sync's payload.
  EXPECT_EQ(wordAt(syncs[3], 4), 1u);
  EXPECT_EQ(wordAt(syncs[3], 8), 1u);
}

// 60 bytes at address 0x100, as Intel HEX: a small image away from the start of the APROM.
constexpr const char* kImageAt0x100 =
    ":10010000030A11181F262D343B424950575E656C77\n"
    ":10011000737A81888F969DA4ABB2B9C0C7CED5DC67\n"
    ":10012000E3EAF1F8FF060D141B222930373E454C57\n"
    ":0C013000535A61686F767D848B9299A011\n"
    ":00000001FF\n";
constexpr std::uint16_t kSumOfImageAt0x100 = 0x1A1A;

class ImageAtAnAddress : public UpdateRunTest, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(ImageAtAnAddress, ReachesTheFirstPacketAndTheChecksumRead) {
  const SuccessCase& c = GetParam();
  controller->settings().identification = VirtualController::identificationForVariant(c.variant);
  controller->settings().version = c.version;
  startOnReady();
  duringRun = [](int position) {
    if (position != 14) return;  // the variant's image has just been loaded: replace it
    const std::vector<std::string_view> lines = splitLines(kImageAt0x100);
    ASSERT_TRUE(readIntelHexLines(lines, kApromImageCapacity, state.apromImage, state.imageInfo));
    state.expectedChecksum = kSumOfImageAt0x100;
  };
  clickUpdate();
  EXPECT_TRUE(state.updateOk);
  ASSERT_EQ(state.imageInfo.startAddress, 0x100u);
  ASSERT_EQ(state.imageInfo.size, 60u);

  const auto& first = *std::find_if(controller->requests().begin(), controller->requests().end(),
                                    [](const auto& r) { return r.packet[0] == 0xA0; });
  EXPECT_EQ(wordAt(first.packet, 8), 0x100u);
  const bool shortLength = c.variant == '1' || c.variant == '3';
  EXPECT_EQ(wordAt(first.packet, 12), shortLength ? 59u : 60u);
  EXPECT_EQ(countRequests(isp::kCmdReadChecksum), c.version < 0x23 ? 1u : 0u);
  for (const auto& request : controller->requests()) {
    if (request.packet[0] != isp::kCmdReadChecksum) continue;
    EXPECT_EQ(wordAt(request.packet, 8), 0x100u);
    EXPECT_EQ(wordAt(request.packet, 12), 60u);
  }
  const auto& flash = controller->aprom();
  EXPECT_TRUE(
      std::equal(state.apromImage.begin(), state.apromImage.begin() + 60, flash.begin() + 0x100));
  EXPECT_EQ(flash[0xFF], 0xFF);
  EXPECT_EQ(flash[0x100 + 60], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Loaders, ImageAtAnAddress,
                         ::testing::Values(SuccessCase{'0', 0x23}, SuccessCase{'1', 0x22}));

TEST_F(UpdateRunTest, NoBootLoaderAtTheClick) {
  startOnReady();
  controller->unplug();  // gone, and the window has not heard of it yet
  clickUpdate();
  EXPECT_FALSE(state.updateOk);
  EXPECT_TRUE(controller->requests().empty());
  EXPECT_TRUE(form->ProgressBar1->isHidden());
  EXPECT_FALSE(form->image(15)->isHidden());  // the banner over what was there
  fireTimer3();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 12}));
}

// ---- continuations whose reply comes back bad: resend, send the same bytes again ----

// With the default boot loader (0x23) the requests go: five of the connect sequence, the
// stream's sync, the first packet, then the continuations from request 8 on.
constexpr std::uint32_t kThirtiethRequest = 30;  // a continuation well inside the stream

struct BadReplies {
  std::uint32_t firstOrdinal;  // the continuation whose reply comes back bad first
  std::uint32_t times;         // replies in a row to the same bytes; 0: every one, for ever
};

struct ResendCase {
  const char* name;
  FaultKind kind;  // ShortReply (status -1) or WrongChecksum (-2)
  std::vector<BadReplies> bursts;
  std::uint32_t resends;  // 0xFF requests the run sends in all
  bool succeeds;
};
void PrintTo(const ResendCase& c, std::ostream* os) {
  *os << c.name;
}

class ResentContinuation : public UpdateRunTest,
                           public ::testing::WithParamInterface<ResendCase> {};

TEST_P(ResentContinuation, SendsTheSameBytesAgainUpToTenTimesInARow) {
  const ResendCase& c = GetParam();
  for (const BadReplies& burst : c.bursts) {
    if (burst.times == 0) {
      Fault always = fault(c.kind, {}, isp::kCmdContinue);
      always.repeat = true;
      controller->injectFault(always);
    }
    // Each bad reply is followed by a resend request, then by the same bytes again.
    for (std::uint32_t i = 0; i < burst.times; ++i)
      controller->injectFault(fault(c.kind, burst.firstOrdinal + 2 * i));
  }
  startOnReady();
  // A run that never gave up would loop for ever: end it by unplugging, so the test fails.
  duringRun = [this](int) {
    if (countRequests(isp::kCmdResend) > 2 * 10) controller->unplug();
  };
  capturedLog.clear();
  QLoggingCategory::setFilterRules("quellpad.isp.info=true");
  QtMessageHandler previous = qInstallMessageHandler(captureMessage);
  clickUpdate();
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());

  EXPECT_EQ(state.updateOk, c.succeeds);
  EXPECT_EQ(countRequests(isp::kCmdResend), c.resends);
  // Every resend request sits between two continuation packets with the same data bytes,
  // which it repeats itself; the packet numbers go on as for any other exchange.
  const auto& requests = controller->requests();
  auto number = [](const auto& p) { return p[4] | p[5] << 8 | p[6] << 16; };
  for (std::size_t i = 1; i + 1 < requests.size(); ++i) {
    const auto& resend = requests[i].packet;
    if (resend[0] != isp::kCmdResend) continue;
    SCOPED_TRACE(i);
    const auto& failed = requests[i - 1].packet;
    const auto& again = requests[i + 1].packet;
    EXPECT_EQ(failed[0], isp::kCmdContinue);
    EXPECT_TRUE(std::equal(failed.begin() + 8, failed.end(), resend.begin() + 8));
    EXPECT_EQ(number(resend), number(failed) + 2);
    EXPECT_EQ(again[0], isp::kCmdContinue);
    EXPECT_TRUE(std::equal(failed.begin() + 8, failed.end(), again.begin() + 8));
    EXPECT_EQ(number(again), number(resend) + 2);
  }
  // The bar stepped back once for every resend.
  std::size_t stepsBack = 0;
  for (std::size_t i = 1; i < positions.size(); ++i)
    stepsBack += positions[i] == positions[i - 1] - 1 ? 1 : 0;
  EXPECT_EQ(stepsBack, c.resends);
  EXPECT_EQ(controller->runCommands(), 1u);  // the connection ends once, either way

  const QString log = capturedLog.join('\n');
  if (c.succeeds) {
    EXPECT_TRUE(std::equal(state.apromImage.begin(), state.apromImage.begin() + kSizeOf[0],
                           controller->aprom().begin()));
  } else {
    // The first continuation (image bytes 48 to 103) never got a verified reply.
    EXPECT_TRUE(log.contains("continuation resent 10 times at byte 48")) << log.toStdString();
  }
  fireTimer3();
  EXPECT_EQ(visiblePictures(), (Pictures{1, c.succeeds ? 11 : 12}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ResentContinuation,
    ::testing::Values(
        ResendCase{"ShortReplyOnce", FaultKind::ShortReply, {{kThirtiethRequest, 1}}, 1, true},
        ResendCase{
            "WrongChecksumOnce", FaultKind::WrongChecksum, {{kThirtiethRequest, 1}}, 1, true},
        ResendCase{"NineInARow", FaultKind::WrongChecksum, {{kThirtiethRequest, 9}}, 9, true},
        ResendCase{"TenInARow", FaultKind::ShortReply, {{kThirtiethRequest, 10}}, 10, true},
        // The count starts again after a verified reply: twenty resends in one run.
        ResendCase{"TenEachForTwoPackets",
                   FaultKind::WrongChecksum,
                   {{kThirtiethRequest, 10}, {kThirtiethRequest + 40, 10}},
                   20,
                   true},
        ResendCase{"NeverVerified", FaultKind::WrongChecksum, {{0, 0}}, 10, false},
        ResendCase{"NeverVerifiedShort", FaultKind::ShortReply, {{0, 0}}, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The window lives through the stream: the transfer animation goes on frame after frame under
// the "Updating..." banner, and what is posted to it meanwhile runs before the stream ends.
TEST_F(UpdateRunTest, DuringTheStreamTheWindowAnimatesAndHandlesItsMessages) {
  startOnReady();
  std::vector<Pictures> ticks;
  int postedRanAt = -1;
  duringRun = [this, &ticks, &postedRanAt](int position) {
    if (position != 20) return;
    QTimer::singleShot(0, form.get(), [this, &postedRanAt] { postedRanAt = positions.back(); });
    EXPECT_TRUE(form->Timer1->isActive());
    for (int tick = 0; tick < 5; ++tick) {
      form->Timer1Timer();
      ticks.push_back(visiblePictures());
    }
  };
  clickUpdate();
  EXPECT_TRUE(state.updateOk);
  EXPECT_GE(postedRanAt, 20);
  EXPECT_LT(postedRanAt, kProgressStreamCap);
  // Image7 to Image10 in turn, with the background and the banner Image15 (Image14 gone).
  ASSERT_EQ(ticks.size(), 5u);
  int previous = 0;
  for (const Pictures& shown : ticks) {
    SCOPED_TRACE(::testing::PrintToString(shown));
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_TRUE(shown.count(1) && shown.count(15));
    const int frame = *std::next(shown.begin());
    ASSERT_TRUE(frame >= 7 && frame <= 10);
    if (previous != 0) {
      EXPECT_EQ(frame, previous == 10 ? 7 : previous + 1);
    }
    previous = frame;
  }
}

TEST_F(UpdateRunTest, ACorruptedImageEndsInAChecksumMismatch) {
  startOnReady();
  duringRun = [](int position) {
    if (position == 100) state.apromImage[70000] ^= 0x5A;  // not sent yet at this point
  };
  clickUpdate();
  EXPECT_FALSE(state.updateOk);
  EXPECT_EQ(controller->runCommands(), 1u);  // the loader is still told to run its APROM
  fireTimer3();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 12}));
}

TEST_F(UpdateRunTest, TheBootLoaderUnpluggedMidRunEndsTheRun) {
  startOnReady();
  duringRun = [this](int position) {
    if (position == 200) controller->unplug();
  };
  clickUpdate();
  EXPECT_FALSE(state.updateOk);
  EXPECT_LT(positions.back(), 540);
  fireTimer3();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 12}));
  fireTimer2();
  form->Timer1Timer();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 2}));  // nothing attached: the Plug-in screen
}

TEST_F(UpdateRunTest, AnUnrelatedDeviceUnpluggedMidRunLeavesTheRunAlone) {
  startOnReady();
  duringRun = [](int position) {
    if (position == 200) bus().announceOtherRemoval();
  };
  clickUpdate();
  EXPECT_TRUE(state.updateOk);
  EXPECT_TRUE(form->Button3->isHidden());  // no second run offered in the middle of this one
  fireTimer3();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 11}));
}

TEST_F(UpdateRunTest, ClosingTheWindowMidRunStartsTheChipAndEndsTheRun) {
  startOnReady();
  duringRun = [this](int position) {
    if (position == 200) form->closeWithoutAsking();  // a close confirmed (or SIGTERM)
  };
  clickUpdate();
  EXPECT_FALSE(state.updateOk);
  EXPECT_EQ(controller->runCommands(), 1u);  // sent once, by the close handler
  EXPECT_EQ(state.notifyHandle, HDEVNOTIFY{});
  EXPECT_EQ(bus().openDevices(), 0);
  EXPECT_LT(positions.back(), 540);
}

TEST_F(UpdateRunTest, AFailedImageLoadNeverReachesTheChip) {
  startOnReady();
  // Position 13 comes right before the load: make the image selection fail there.
  duringRun = [](int position) {
    if (position == 13) state.variantIndex = 0;
  };
  clickUpdate();
  EXPECT_FALSE(state.updateOk);
  EXPECT_EQ(positions[positions.size() - 2], 14);
  EXPECT_EQ(countRequests(isp::kCmdUpdateAprom), 0u);
  EXPECT_EQ(controller->runCommands(), 0u);
  EXPECT_EQ(controller->aprom()[0], 0xFF);
}

TEST_F(UpdateRunTest, ADeviceArrivingOnTheResultScreenReplacesItAtOnce) {
  startOnReady();
  clickUpdate();
  fireTimer3();
  ASSERT_EQ(visiblePictures(), (Pictures{1, 11}));
  ASSERT_EQ(state.deviceHandle, HANDLE{});
  // Another controller's boot loader arrives while the Success screen shows.
  bus().attach(std::make_shared<testing_support::ScriptedDevice>(0x0416, 0xA316));
  settle();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 6, 14}));
  EXPECT_TRUE(updateOffered());
  EXPECT_TRUE(form->Timer2->isActive());  // it still fires and shows the presence screen again
  fireTimer2();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 6, 14}));
}

// The result timers of one run never tick inside the next: they would reopen the boot
// loader under it and change the screen mid-stream.
TEST_F(UpdateRunTest, ARunStartedOnTheResultScreenStopsThePreviousResultTimers) {
  startOnReady();
  clickUpdate();
  fireTimer3();  // Success; Timer2 now counts its 4 s
  controller->plugInBootLoader();
  settle();
  ASSERT_TRUE(updateOffered());  // an arrival replaces the result screen at once
  bool resultTimerRanDuringRun = false;
  duringRun = [this, &resultTimerRanDuringRun](int position) {
    if (position == 200)
      resultTimerRanDuringRun = form->Timer2->isActive() || form->Timer3->isActive();
  };
  clickUpdate();
  EXPECT_FALSE(resultTimerRanDuringRun);
  EXPECT_TRUE(state.updateOk);
  EXPECT_FALSE(form->Timer2->isActive());
}

TEST_F(UpdateRunTest, AClickAfterAClickThatFoundNoBootLoaderRunsAlone) {
  startOnReady();
  controller->unplug();  // gone, and the window has not heard of it yet
  clickUpdate();         // no boot loader: Timer3 armed, Update still offered
  ASSERT_TRUE(form->Timer3->isActive());
  controller->plugInBootLoader();
  bool staleTimer3 = true;
  duringRun = [this, &staleTimer3](int position) {
    if (position == 200) staleTimer3 = form->Timer3->isActive();
  };
  clickUpdate();
  EXPECT_FALSE(staleTimer3);
  EXPECT_TRUE(state.updateOk);
  EXPECT_FALSE(form->ProgressBar1->isHidden());  // the bar stays until this run's result
  fireTimer3();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 11}));
}

// What a user sends for support: with the categories on, the log tells each command, each
// reply's status and the step at which the run failed.
TEST_F(UpdateRunTest, TheDiagnosticsLogShowsTheFailingStep) {
  controller->settings().partId = 0;
  startOnReady();
  capturedLog.clear();
  QLoggingCategory::setFilterRules("quellpad.*.debug=true\nquellpad.*.info=true");
  QtMessageHandler previous = qInstallMessageHandler(captureMessage);
  clickUpdate();
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
  const QString log = capturedLog.join('\n');
  EXPECT_TRUE(log.contains("quellpad.isp: send command 0xa6 packet 5")) << log.toStdString();
  EXPECT_TRUE(log.contains("quellpad.isp: reply status 0: packet 6")) << log.toStdString();
  EXPECT_TRUE(log.contains("quellpad.isp: connect failed: chip reports no part ID"));
  EXPECT_FALSE(log.contains("send command 0xa0"));  // it stopped there
}

TEST_F(UpdateRunTest, TheLogIsQuietByDefault) {
  controller->settings().partId = 0;
  startOnReady();
  capturedLog.clear();
  QtMessageHandler previous = qInstallMessageHandler(captureMessage);
  clickUpdate();
  qInstallMessageHandler(previous);
  EXPECT_TRUE(capturedLog.isEmpty()) << capturedLog.join('\n').toStdString();
}

TEST_F(UpdateRunTest, HundredRunsInARowLeaveNothingBehind) {
  startOnReady();
  std::size_t heapAfterWarmUp = 0;
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE(run);
    if (run > 0) {
      controller->plugInBootLoader();
      settle();
      ASSERT_TRUE(updateOffered());
    }
    positions.clear();
    clickUpdate();
    ASSERT_TRUE(state.updateOk);
    fireTimer3();
    ASSERT_EQ(visiblePictures(), (Pictures{1, 11}));
    fireTimer2();
    ASSERT_EQ(bus().openDevices(), 0);
    ASSERT_EQ(platform::liveObjects().deviceHandles, 0);
    ASSERT_EQ(platform::liveObjects().deviceInfoSets, 0);
    controller->clearRequests();
    if (run == 9) heapAfterWarmUp = heapInUse();
  }
  const std::size_t heapAtEnd = heapInUse();
  EXPECT_LT(heapAtEnd, heapAfterWarmUp + 256 * 1024)
      << "the heap grew from " << heapAfterWarmUp << " to " << heapAtEnd << " bytes over 90 runs";
}

// ---- the window closed during a run: the run ends the connection, once ----

// When the close comes: during the connect sequence's settling pause, while the device holds
// the stream's first packet (which erases APROM), or while it holds "run APROM" itself.
struct CloseCase {
  const char* name;
  std::uint8_t heldCommand;  // the write the device holds; 0: none (the close is in the pause)
  std::uint32_t runCommands;
  bool updateOk;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class ClosedDuringAWait : public testing_support::FormTest,
                          public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosedDuringAWait, SendsRunApromOnceAndEndsTheConnectionAtOnce) {
  const CloseCase& c = GetParam();
  constexpr std::uint32_t kHoldMs = 400;    // well below the write's 1 s time-out
  constexpr std::uint32_t kCloseAtMs = 30;  // after the hold began (or the click)
  std::uint32_t closedAt = 0;
  // As a confirmed close reaches the window: an event, taken where the run lets them through.
  auto closeSoon = [this, &closedAt] {
    bus().schedule(kCloseAtMs, [this, &closedAt] {
      closedAt = bus().now();
      QMetaObject::invokeMethod(form.get(), &TForm1::closeWithoutAsking, Qt::QueuedConnection);
    });
  };
  std::map<std::uint8_t, std::uint32_t> seenAt;  // command -> bus time of its last request
  auto device = std::make_shared<testing_support::ScriptedDevice>(
      0x0416, 0xA316,
      testing_support::wholeRunLoader(
          variantByIndex(8)->expectedChecksum,
          [&c](std::uint8_t command) { return command == c.heldCommand ? kHoldMs : 0u; },
          [&](std::uint8_t command) {
            seenAt[command] = bus().now();
            if (command == c.heldCommand) closeSoon();
          }));
  bus().attach(device);
  start();
  ASSERT_TRUE(updateOffered());
  if (c.heldCommand == 0) closeSoon();  // the click opens at once, then pauses 100 ms
  form->Button3Click();

  std::size_t runCommands = 0;
  for (const auto& packet : device->received) runCommands += packet[0] == isp::kCmdRunAprom;
  EXPECT_EQ(runCommands, c.runCommands);
  EXPECT_EQ(state.updateOk, c.updateOk);
  EXPECT_FALSE(state.runInProgress);
  EXPECT_FALSE(state.endRequested);
  EXPECT_EQ(bus().openDevices(), 0);
  EXPECT_EQ(state.notifyHandle, HDEVNOTIFY{});
  ASSERT_NE(closedAt, 0u);
  if (c.heldCommand == 0) {
    EXPECT_TRUE(device->received.empty());  // not even the first sync went out
  } else if (c.heldCommand == isp::kCmdUpdateAprom) {
    // Nothing after the first packet but "run APROM", and that within a slice or so of the
    // close, not when the device would have taken the held packet.
    ASSERT_EQ(device->received.back()[0], isp::kCmdRunAprom);
    EXPECT_EQ(device->received[device->received.size() - 2][0], isp::kCmdUpdateAprom);
    EXPECT_LE(seenAt[isp::kCmdRunAprom] - closedAt, 2 * kWaitSliceMs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ClosedDuringAWait,
    ::testing::Values(CloseCase{"InTheConnectPause", 0, 0, false},
                      CloseCase{"WhileTheFirstPacketIsHeld", isp::kCmdUpdateAprom, 1, false},
                      CloseCase{"WhileRunApromIsHeld", isp::kCmdRunAprom, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
