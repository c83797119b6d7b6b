// The virtual controller on the bus: what a person does with it, what "run APROM" does, the
// injected faults, and the boot loader reached through the platform's own file services.
#include <functional>

#include "platform/emulated/loader_link.h"
#include "platform/platform.h"

namespace emulated_test {
namespace {

using Mode = VirtualController::Mode;
using Fault = VirtualController::Fault;
using FaultKind = VirtualController::FaultKind;
using Names = std::vector<std::string>;

// The bus clock also runs with real time, so what is due may happen a few ms late; never early.
constexpr std::uint32_t kClockSlackMs = 100;

// ---- what a person does ----------------------------------------------------------------------

struct Step {
  const char* action;
  std::function<void(VirtualController&)> perform;
  Names notices;  // what the bus announces
  Mode mode;      // and where the controller is afterwards
};

// A walk through several actions on one controller. Each step starts from the state the previous
// one left, so the order of the steps matters.
struct TransitionCase {
  const char* name;
  std::vector<Step> steps;
};

// These actions are wrapped as free functions because DuringRestartCase holds a plain function
// pointer, which a member function cannot convert to. The same wrappers also fit Step's
// std::function.
void plugIn(VirtualController& c) {
  c.plugIn();
}
void holdKeysAndPlugIn(VirtualController& c) {
  c.plugInHoldingUpdateKeys();
}
void pressReset(VirtualController& c) {
  c.pressResetKey();
}
void plugInBootLoader(VirtualController& c) {
  c.plugInBootLoader();
}
void unplug(VirtualController& c) {
  c.unplug();
}

// Each row lists what one action adds, since takeNotices() empties the queue after every step.
// "+gone", "-gone" in front of "+loader" comes from an interface that arrived and left within the
// one plugInBootLoader() call: by the time the notices are read, nothing is attached at its path.
const TransitionCase kTransitions[] = {
    {"PlugInAndOut",
     {{"plug in", plugIn, {"+pad"}, Mode::Normal}, {"unplug", unplug, {"-pad"}, Mode::Absent}}},
    {"KeysHeldThenReset",
     {{"hold keys, plug in", holdKeysAndPlugIn, {"+pad"}, Mode::Normal},
      {"reset", pressReset, {"-pad", "+loader"}, Mode::BootLoader},
      {"unplug", unplug, {"-loader"}, Mode::Absent}}},
    {"ResetWithoutKeysRestartsThePad",
     {{"plug in", plugIn, {"+pad"}, Mode::Normal},
      {"reset", pressReset, {"-pad", "+pad"}, Mode::Normal}}},
    {"KeysAreLetGoAfterTheReset",
     {{"boot loader", plugInBootLoader, {"+gone", "-gone", "+loader"}, Mode::BootLoader},
      {"reset", pressReset, {"-loader", "+pad"}, Mode::Normal}}},
    {"ResetWhileUnplugged",
     {{"plug in", plugIn, {"+pad"}, Mode::Normal},
      {"unplug", unplug, {"-pad"}, Mode::Absent},
      {"reset", pressReset, {}, Mode::Absent}}},
    {"PlugInAgainReplugs",
     {{"boot loader", plugInBootLoader, {"+gone", "-gone", "+loader"}, Mode::BootLoader},
      {"plug in", plugIn, {"-loader", "+pad"}, Mode::Normal}}},
};

// GoogleTest builds a new fixture for each row, and the ControllerBench constructor resets the
// shared bus, so no row sees interfaces or notices from the one before.
class Transitions : public ::testing::TestWithParam<TransitionCase>, protected ControllerBench {};

// The notices are compared in order, so a reset has to announce the removal before the new
// arrival. Step.action is printed on failure to tell which step of the row went wrong.
TEST_P(Transitions, AnnounceArrivalsAndRemovals) {
  EXPECT_EQ(controller.mode(), Mode::Absent);
  for (const Step& step : GetParam().steps) {
    step.perform(controller);
    EXPECT_EQ(takeNotices(), step.notices) << step.action;
    EXPECT_EQ(controller.mode(), step.mode) << step.action;
  }
}

// The row's name becomes part of the test name. GoogleTest therefore needs it to be unique within
// the table and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Person, Transitions, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

class ControllerOnBus : public ::testing::Test, protected ControllerBench {};

// The packet is a 0xA4 request that a boot loader would answer. As a pad, the controller accepts
// the write but neither replies nor records it as a request. LoaderLink looks for the loader's
// vendor ID by default, so the pad's has to be passed in.
TEST_F(ControllerOnBus, PadTakesOutputReportsAndSendsNothing) {
  controller.plugIn();
  LoaderLink pad(VirtualController::kPadVendorId);
  ASSERT_TRUE(pad.isOpen());
  EXPECT_EQ(pad.send(makeRequest(0xA4, 1, {{8, 1}})), platform::IoStatus::Done);
  EXPECT_FALSE(pad.receive(5000).has_value());
  EXPECT_TRUE(controller.requests().empty());
}

// ---- run APROM -------------------------------------------------------------------------------

struct AfterRunCase {
  // The expectations come in two halves, one right after the command and one after the delay, so
  // that a restart coming too early and one not coming at all fail in different places.
  const char* name;
  VirtualController::AfterRun afterRun;
  Names atOnce;  // notices right after 0xAB
  Mode modeAtOnce;
  Names later;  // notices once the return delay has passed
  Mode modeLater;
};

// StaysInLoader expects no notices in either half, because the interface never leaves the bus.
// NeverReturns starts like ComesBack and differs only in the second half.
const AfterRunCase kAfterRun[] = {
    {"ComesBack",
     VirtualController::AfterRun::ComesBack,
     {"-loader"},
     Mode::Absent,
     {"+pad"},
     Mode::Normal},
    {"StaysInLoader",
     VirtualController::AfterRun::StaysInLoader,
     {},
     Mode::BootLoader,
     {},
     Mode::BootLoader},
    {"NeverReturns",
     VirtualController::AfterRun::NeverReturns,
     {"-loader"},
     Mode::Absent,
     {},
     Mode::Absent},
};

class RunAprom : public ::testing::TestWithParam<AfterRunCase>, protected ControllerBench {};

TEST_P(RunAprom, GetsNoReplyAndRestartsAsSet) {
  const AfterRunCase& c = GetParam();
  controller.settings().afterRun = c.afterRun;
  // The delay must be well above kClockSlackMs, or there would be no room to check that the
  // controller is still away.
  controller.settings().returnDelayMs = 1500;
  // startLoader() discards the notices of plugging in, so the next takeNotices() shows just what
  // 0xAB caused.
  LoaderLink link = startLoader();

  ASSERT_EQ(link.send(makeRequest(0xAB, 9)), platform::IoStatus::Done);
  EXPECT_EQ(takeNotices(), c.atOnce);
  EXPECT_EQ(controller.mode(), c.modeAtOnce);
  EXPECT_EQ(controller.runCommands(), 1u);

  // This stops at 1400 ms of 1500. Real time moves the bus clock too, so a check at 1499 could
  // already find the pad back on a slow run.
  bus.advance(1500 - kClockSlackMs);
  EXPECT_EQ(controller.mode(), c.modeAtOnce) << "back before the return delay";
  // The two advances add up to 1500 ms counted from after the write, so the return is due by now
  // however little real time has passed.
  bus.advance(kClockSlackMs);
  EXPECT_EQ(takeNotices(), c.later);
  EXPECT_EQ(controller.mode(), c.modeLater);

  // No reply came for 0xAB; a loader that stayed still answers.
  if (c.modeLater == Mode::BootLoader) {
    // The sync loads the loader's counter with 11, so its reply carries 12. receive() takes the
    // oldest waiting report, and a reply to 0xAB would have carried a different number.
    Bytes reply = link.exchange(makeRequest(0xA4, 11, {{8, 11}}));
    EXPECT_EQ(le32(reply, 4), 12u) << "a reply to 0xAB would have come first";
  } else {
    // The link still refers to the loader's interface, which has left the bus. A pad that has come
    // back is a different interface and is not read here.
    EXPECT_FALSE(link.receive().has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(AfterRun, RunAprom, ::testing::ValuesIn(kAfterRun),
                         [](const auto& info) { return std::string(info.param.name); });

// What a person does while the chip restarts after 0xAB wins over the scheduled return.
struct DuringRestartCase {
  const char* name;
  VirtualController::AfterRun afterRun;
  void (*perform)(VirtualController&);
  Names notices;  // from 0xAB on, until well after the return delay
  Mode mode;
};

// Each list ends with the person's action. A scheduled return that survived it would show up as
// further notices: in the ResetKey row, for instance, the pad must not restart again when the 1500
// ms are over.
const DuringRestartCase kDuringRestart[] = {
    {"Unplug", VirtualController::AfterRun::ComesBack, unplug, {"-loader"}, Mode::Absent},
    {"PlugInBootLoaderAgain",
     VirtualController::AfterRun::ComesBack,
     plugInBootLoader,
     {"-loader", "+gone", "-gone", "+loader"},
     Mode::BootLoader},
    {"ResetKey",
     VirtualController::AfterRun::ComesBack,
     pressReset,
     {"-loader", "+pad"},
     Mode::Normal},
    {"ResetKeyRevivesAChipThatNeverReturned",
     VirtualController::AfterRun::NeverReturns,
     pressReset,
     {"-loader", "+pad"},
     Mode::Normal},
};

class DuringRestart : public ::testing::TestWithParam<DuringRestartCase>,
                      protected ControllerBench {};

// The action falls at about 500 ms, inside the 1500 ms delay, and the clock then runs on for 10 s,
// so a leftover return would have happened before the notices are read.
TEST_P(DuringRestart, ThePersonWins) {
  const DuringRestartCase& c = GetParam();
  controller.settings().afterRun = c.afterRun;
  controller.settings().returnDelayMs = 1500;
  LoaderLink link = startLoader();
  link.send(makeRequest(0xAB, 1));
  bus.advance(500);
  c.perform(controller);
  bus.advance(10000);
  // The notices are read once, at the end, so arrivals are named by what is attached then. That is
  // why the interface that came and went appears as "+gone" here as well.
  EXPECT_EQ(takeNotices(), c.notices);
  EXPECT_EQ(controller.mode(), c.mode);
}

INSTANTIATE_TEST_SUITE_P(AfterRun, DuringRestart, ::testing::ValuesIn(kDuringRestart),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- faults: what the host sees of one faulted exchange ---------------------------------------

struct Seen {
  std::size_t length;
  // 0 is the right number and a negative value is an older one; -999 marks a reply too short to
  // hold a number.
  std::int32_t numberOffset;  // against the number the reply should carry
  bool checksumRight;
  std::uint32_t atMs;  // after the write, on the bus clock
};

// Everything must match exactly except the time, which may be up to kClockSlackMs late but not
// early: an expected 252 accepts 252 to 352.
bool sameReplies(const std::vector<Seen>& seen, const std::vector<Seen>& expected) {
  if (seen.size() != expected.size()) return false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const Seen& a = seen[i];
    const Seen& e = expected[i];
    if (a.length != e.length || a.numberOffset != e.numberOffset ||
        a.checksumRight != e.checksumRight || a.atMs < e.atMs || a.atMs > e.atMs + kClockSlackMs)
      return false;
  }
  return true;
}

// GoogleTest finds this by its name and argument type, and uses it when PrintToString() prints the
// vector of replies in a failure message.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.length << " bytes, number " << s.numberOffset << ", checksum "
      << (s.checksumRight ? "right" : "wrong") << ", at " << s.atMs << " ms}";
}

// What became of the faulted request.
struct Outcome {
  // The write status alone does not tell what happened to the request: it is Done both for an
  // answered request and for one after which the loader is gone.
  platform::IoStatus write;
  bool actedOn;   // the flash size was taken
  bool recorded;  // the request is in requests()
  Mode modeAfter;
};
// This also applies to faults that lose or damage the reply: the loader has still carried out the
// request.
const Outcome kAnswered{platform::IoStatus::Done, true, true, Mode::BootLoader};
// The write does not complete, so the request never reaches the loader, which stays on the bus in
// its former state.
const Outcome kNeverTaken{platform::IoStatus::WouldBlock, false, false, Mode::BootLoader};
// The request arrives and is recorded, but the loader leaves the bus without taking the flash
// size.
const Outcome kGone{platform::IoStatus::Done, false, true, Mode::Absent};

struct FaultCase {
  const char* name;
  Fault fault;
  std::uint32_t latencyMs;
  std::vector<Seen> replies;
  Outcome outcome;
};

// The first request after the loader starts carries the number its counter expects.
constexpr std::uint32_t kFaultedNumber = 1;

// An empty count leaves the amount to the fault kind: a ShortReply without one is cut to 32 bytes.
Fault onFlashSize(FaultKind kind, std::optional<std::uint32_t> count = {},
                  std::uint32_t delayMs = 0) {
  return Fault{.kind = kind, .command = 0xAA, .count = count, .delayMs = delayMs};
}
// Armed for a command that is never sent: the exchange runs as without faults.
const Fault kNeverFires{.kind = FaultKind::NoReply, .command = 0x12345};

using enum VirtualController::FaultKind;
// The added delay comes on top of the latency, so DelayedReply is due at 2 + 250 = 252 ms. A short
// reply stays below the full 64 bytes, so a count of 200 gives 63. Stale replies carry the right
// checksum and precede the real one, which leaves the packet number as the only way to tell them
// apart.
const FaultCase kFaults[] = {
    {"NoFault", kNeverFires, 0, {{64, 0, true, 0}}, kAnswered},
    {"LatencyOnly", kNeverFires, 2, {{64, 0, true, 2}}, kAnswered},
    {"NoReply", onFlashSize(NoReply), 0, {}, kAnswered},
    {"ShortReplyDefault", onFlashSize(ShortReply), 0, {{32, 0, true, 0}}, kAnswered},
    {"ShortReplyOf10", onFlashSize(ShortReply, 10), 0, {{10, 0, true, 0}}, kAnswered},
    {"ShortReplyCapped", onFlashSize(ShortReply, 200), 0, {{63, 0, true, 0}}, kAnswered},
    {"WrongChecksum", onFlashSize(WrongChecksum), 0, {{64, 0, false, 0}}, kAnswered},
    {"StaleReplies",
     onFlashSize(StaleReplies, 3),
     0,
     {{64, -3, true, 0}, {64, -2, true, 0}, {64, -1, true, 0}, {64, 0, true, 0}},
     kAnswered},
    {"DelayedReply", onFlashSize(DelayedReply, {}, 250), 2, {{64, 0, true, 252}}, kAnswered},
    {"WriteHangs", onFlashSize(WriteHangs), 0, {}, kNeverTaken},
    {"Vanish", onFlashSize(Vanish), 0, {}, kGone},
};

class Faults : public ::testing::TestWithParam<FaultCase>, protected ControllerBench {};

TEST_P(Faults, ShapeTheExchangeAndFireOnce) {
  const FaultCase& c = GetParam();
  controller.settings().latencyMs = c.latencyMs;
  // The fault is armed before the boot loader starts and must survive plugging in; the flash-size
  // request is the first one it can match.
  controller.injectFault(c.fault);
  LoaderLink link = startLoader();
  Packet request = makeRequest(0xAA, kFaultedNumber, {{8, 0x11000}});

  // Taken before the write, so that atMs covers the whole exchange.
  std::uint32_t start = bus.now();
  EXPECT_EQ(link.send(request), c.outcome.write);
  std::vector<Seen> replies;
  // The loop reads until a receive yields nothing, either after 5 s of silence, far beyond the
  // longest delay in the table, or because the device has gone. The last attempt leaves its reason
  // in readStatus(), which the Absent branch checks.
  while (std::optional<Bytes> reply = link.receive(5000)) {
    std::size_t n = reply->size();
    // The right number is 2. The unsigned difference is read as signed, so a stale 0xFFFFFFFF
    // gives 0xFFFFFFFD, which is -3. The length is checked first because le32() and le16() throw
    // when they read past the end of a short reply.
    replies.push_back(
        Seen{n, n >= 8 ? static_cast<std::int32_t>(le32(*reply, 4) - (kFaultedNumber + 1)) : -999,
             n >= 2 && le16(*reply, 0) == sum16(request), bus.now() - start});
  }
  EXPECT_TRUE(sameReplies(replies, c.replies)) << ::testing::PrintToString(replies);
  EXPECT_EQ(controller.announcedFlashSize(), c.outcome.actedOn ? 0x11000u : 0u);
  EXPECT_EQ(controller.requests().size(), c.outcome.recorded ? 1u : 0u);
  EXPECT_EQ(controller.mode(), c.outcome.modeAfter);

  // With the loader off the bus there is nobody to send a second request to, so the test ends
  // here.
  if (c.outcome.modeAfter == Mode::Absent) {
    EXPECT_EQ(link.readStatus(), platform::IoStatus::Gone);
    EXPECT_EQ(takeNotices(), Names({"-loader"}));
    return;
  }
  // The fault has fired: the next flash-size request is answered in full. The loader's
  // counter has moved on only if it took the faulted request.
  Packet next = makeRequest(0xAA, kFaultedNumber + 2, {{8, 0x11000}});
  Bytes reply = link.exchange(next);
  EXPECT_EQ(reply.size(), 64u);
  EXPECT_EQ(le16(reply, 0), sum16(next));
  // A faulted request that was taken moved the counter from 1 to 3, so this reply carries 4. After
  // WriteHangs the counter is still 1 and the reply carries 2, although the request itself is
  // numbered 3.
  EXPECT_EQ(le32(reply, 4), c.outcome.recorded ? kFaultedNumber + 3 : kFaultedNumber + 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Faults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- faults: which exchange they hit ---------------------------------------------------------

struct TriggerCase {
  const char* name;
  Fault fault;
  std::vector<std::uint32_t> commands;  // sent in this order
  std::vector<bool> hit;                // whether each reply came with the fault
};

// Command 0x00 is a real filter and does not mean "no filter": the leading 0xA4 goes unharmed. In
// the last row the second request is an 0xA4 and the 0xA6 comes third, so no request meets both
// conditions.
const TriggerCase kTriggers[] = {
    {"NextRequest", {.kind = FaultKind::WrongChecksum}, {0xA4, 0xA4}, {true, false}},
    {"CommandOnce",
     {.kind = FaultKind::WrongChecksum, .command = 0xB1},
     {0xA4, 0xB1, 0xB1},
     {false, true, false}},
    {"CommandRepeat",
     {.kind = FaultKind::WrongChecksum, .command = 0xB1, .repeat = true},
     {0xB1, 0xA4, 0xB1},
     {true, false, true}},
    {"ContinuationPackets",
     {.kind = FaultKind::WrongChecksum, .command = 0x00},
     {0xA4, 0x00, 0x00},
     {false, true, false}},
    {"Ordinal",
     {.kind = FaultKind::WrongChecksum, .ordinal = 2},
     {0xA4, 0xA4, 0xA4},
     {false, true, false}},
    {"OrdinalAndCommandMustBothMatch",
     {.kind = FaultKind::WrongChecksum, .ordinal = 2, .command = 0xA6},
     {0xA4, 0xA4, 0xA6},
     {false, false, false}},
};

class FaultTriggers : public ::testing::TestWithParam<TriggerCase>, protected ControllerBench {};

// WrongChecksum suits this test because the reply still arrives: exchange() works in every round,
// and comparing the echoed sum with the request's own shows whether the fault fired.
TEST_P(FaultTriggers, PickTheExchange) {
  const TriggerCase& c = GetParam();
  controller.injectFault(c.fault);
  LoaderLink link = startLoader();
  std::vector<bool> hit;
  std::uint32_t number = 1;
  for (std::uint32_t command : c.commands) {
    Packet request = makeRequest(command, number);
    hit.push_back(le16(link.exchange(request), 0) != sum16(request));
    number += 2;
  }
  EXPECT_EQ(hit, c.hit);
}

INSTANTIATE_TEST_SUITE_P(Triggers, FaultTriggers, ::testing::ValuesIn(kTriggers),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the clear, request 3 would be the second and lose its reply. With it, request 5 is the
// second, and it is sent without exchange() because no reply may come.
TEST_F(ControllerOnBus, ClearRequestsRestartsTheOrdinalCount) {
  controller.injectFault({.kind = FaultKind::NoReply, .ordinal = 2});
  LoaderLink link = startLoader();
  link.exchange(makeRequest(0xA4, 1));
  controller.clearRequests();
  link.exchange(makeRequest(0xA4, 3));  // the first again
  ASSERT_EQ(link.send(makeRequest(0xA4, 5)), platform::IoStatus::Done);
  EXPECT_FALSE(link.receive().has_value());
  // Requests 3 and 5: the one whose reply was lost is recorded too.
  EXPECT_EQ(controller.requests().size(), 2u);
}

// A repeating fault without a command or ordinal would hit each request, so a single full reply is
// enough to show that it has gone.
TEST_F(ControllerOnBus, ClearedFaultsNoLongerFire) {
  controller.injectFault({.kind = FaultKind::NoReply, .repeat = true});
  controller.clearFaults();
  LoaderLink link = startLoader();
  EXPECT_EQ(link.exchange(makeRequest(0xA4, 1)).size(), 64u);
}

// ---- through the platform's file services ----------------------------------------------------

TEST_F(ControllerOnBus, AnswersThroughOverlappedFileServices) {
  controller.settings().latencyMs = 2;
  controller.plugInBootLoader();
  // Just the boot loader is attached, so the first path is the one to open.
  ASSERT_EQ(bus.paths().size(), 1u);
  HANDLE device = CreateFileA(bus.paths()[0].c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, HANDLE{});
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  HIDD_ATTRIBUTES attributes{};
  ASSERT_TRUE(HidD_GetAttributes(device, &attributes));
  EXPECT_EQ(attributes.VendorID, VirtualController::kLoaderVendorId);
  EXPECT_EQ(attributes.ProductID, VirtualController::kLoaderProductId);

  OVERLAPPED overlapped{};
  // A manual-reset event, initially unsignalled. One OVERLAPPED serves both directions in turn,
  // which works because the write below is expected to complete at once.
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Byte 0 stays 0 as the report ID; the packet follows from byte 1.
  std::array<std::uint8_t, 65> tx{};
  Packet request = makeRequest(0xA6, 1);  // the number a freshly started loader expects
  std::copy(request.begin(), request.end(), tx.begin() + 1);
  EXPECT_TRUE(WriteFile(device, tx.data(), 65, nullptr, &overlapped));

  std::array<std::uint8_t, 256> rx{};
  // A filler other than 0 makes the check of rx[0] meaningful: the 0 there must have been written
  // by the read.
  rx.fill(0xEE);
  // With 2 ms of latency the reply may or may not be there already. Both outcomes are fine, and
  // both continue with the wait on the event.
  if (!ReadFile(device, rx.data(), 65, nullptr, &overlapped)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, 100), WAIT_OBJECT_0);
  DWORD count = 0;
  ASSERT_TRUE(GetOverlappedResult(device, &overlapped, &count, FALSE));
  // The file services put the report ID in front, so a 64-byte reply is read as 65 bytes, and
  // packet offsets in rx are shifted by one.
  EXPECT_EQ(count, 65u);
  Bytes reply(rx.begin() + 1, rx.begin() + 65);
  EXPECT_EQ(rx[0], 0);
  EXPECT_EQ(le16(reply, 0), 0xA7);  // 0xA6 + 1
  EXPECT_EQ(le32(reply, 4), 2u);
  EXPECT_EQ(reply[8], controller.settings().version);

  // The boot loader vanishes: the next read fails as on an unplug.
  controller.injectFault({.kind = FaultKind::Vanish});
  // Byte 5 of the report is packet byte 4, the low byte of the packet number, so this turns the
  // old request into number 3.
  tx[5] = 3;
  WriteFile(device, tx.data(), 65, nullptr, &overlapped);
  // The failure may surface in the read itself or in fetching its result. If ReadFile fails, the
  // && skips GetOverlappedResult, so the error checked next is the one the read left.
  EXPECT_FALSE(ReadFile(device, rx.data(), 65, nullptr, &overlapped) &&
               GetOverlappedResult(device, &overlapped, &count, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

  CloseHandle(device);
  CloseEventHandle(overlapped.hEvent);
}

}  // namespace
}  // namespace emulated_test
