// The exchange's waits: cut into slices with the front end's hook between them, the same
// time-outs as an uncut wait, and a clean failure when the hook ends the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "core/pending_messages.h"
#include "hid/hid_device.h"
#include "isp/isp_commands.h"
#include "hid/report_exchange.h"
#include "support/exchange_fixture.h"
#include "support/scripted_device.h"

namespace {

using testing_support::goodReply;
using testing_support::ScriptedAnswer;
using testing_support::ScriptedDevice;

// A moment of the wait: on the bus clock, which skips the waits, and in real time, which
// passes as well (the machine may be slow).
struct Moment {
  std::uint64_t busMicroseconds;
  std::chrono::steady_clock::time_point real;
  static Moment now() {
    return {emulated::Bus::instance().nowMicroseconds(), std::chrono::steady_clock::now()};
  }
};

// What the hook saw: when it ran.
struct HookLog {
  std::vector<Moment> calls;
  int depth = 0;
  int deepest = 0;
  std::function<void()> action;  // what the front end does in it
};
HookLog* hookLog = nullptr;

void recordingHook() {
  hookLog->calls.push_back(Moment::now());
  hookLog->deepest = std::max(hookLog->deepest, ++hookLog->depth);
  if (hookLog->action) hookLog->action();
  --hookLog->depth;
}

class ExchangeWaitTest : public testing_support::ScriptedLoaderTest {
 protected:
  void SetUp() override {
    ScriptedLoaderTest::SetUp();
    hookLog = &log_;
    setPendingMessagesHook(&recordingHook);
  }
  void TearDown() override {
    setPendingMessagesHook(nullptr);
    hookLog = nullptr;
    ScriptedLoaderTest::TearDown();
  }
  // The longest single wait between `start`, the hook's calls and `end`: the bus time that
  // passed without the hook, less the real time that passed meanwhile (in milliseconds).
  double longestWaitWithoutHook(Moment start, Moment end) const {
    auto waited = [](const Moment& from, const Moment& to) {
      const double bus = double(to.busMicroseconds - from.busMicroseconds) / 1000.0;
      return bus - std::chrono::duration<double, std::milli>(to.real - from.real).count();
    };
    double longest = 0;
    Moment previous = start;
    for (const Moment& call : log_.calls) {
      longest = std::max(longest, waited(previous, call));
      previous = call;
    }
    return std::max(longest, waited(previous, end));
  }

  HookLog log_;
};

ScriptedAnswer silent(const std::uint8_t*) {
  return {};
}
ScriptedAnswer answerAfter(const std::uint8_t* packet, std::uint32_t delayMs) {
  return {false, {{goodReply(packet), delayMs}}};
}

// ---- the hook runs between slices, and only while there is something to wait for ----

struct WaitCase {
  const char* name;
  ScriptedDevice::Script script;
  std::uint32_t command;
  std::function<bool()> wait;  // the exchange step that waits
  bool result;
  DWORD minMs, maxMs;  // how long it took, on the bus clock, as without the hook
  bool hookRuns;
};
void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.name;
}

bool writeThenRead() {
  return writeReport() && readReport();
}

class WaitCases : public ExchangeWaitTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitCases, TheHookRunsBetweenSlicesAndTheTimingStaysTheSame) {
  const WaitCase& c = GetParam();
  plugLoader(c.script);
  buildRequest(c.command, 5);
  const DWORD start = GetTickCount();
  const Moment startMoment = Moment::now();
  EXPECT_EQ(c.wait(), c.result);
  const Moment endMoment = Moment::now();
  const DWORD end = GetTickCount();
  EXPECT_GE(end - start, c.minMs);
  EXPECT_LE(end - start, c.maxMs);
  if (c.hookRuns) {
    ASSERT_FALSE(log_.calls.empty());
    EXPECT_LE(longestWaitWithoutHook(startMoment, endMoment), kWaitSliceMs + 0.5);
  } else {
    EXPECT_TRUE(log_.calls.empty()) << log_.calls.size() << " calls";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitCases,
    ::testing::Values(
        WaitCase{"ReplyAtOnce", [](const std::uint8_t* p) { return answerAfter(p, 0); }, 0xA0,
                 writeThenRead, true, 0, 50, false},
        WaitCase{"ReplyWithinOneSlice",
                 [](const std::uint8_t* p) { return answerAfter(p, kWaitSliceMs - 2); }, 0xA0,
                 writeThenRead, true, kWaitSliceMs - 2, 50, false},
        WaitCase{"LateReplyTakenWhenItComes",
                 [](const std::uint8_t* p) { return answerAfter(p, 4990); }, 0xA6, writeThenRead,
                 true, 4990, 5000, true},
        WaitCase{"SilentLoaderTimesOutAfter5s", silent, 0xA6, writeThenRead, false, 5000, 5100,
                 true},
        WaitCase{"SilentLoaderTimesOutAfter20sForUpdate", silent, 0xA0, writeThenRead, false, 20000,
                 20100, true},
        WaitCase{"WriteNotTakenFailsAfter1s",
                 [](const std::uint8_t*) {
                   return ScriptedAnswer{true, {}};
                 },
                 0xA6, writeReport, false, 1000, 1100, true},
        WaitCase{"Pause", silent, 0xA6,
                 [] {
                   pauseExchange(100);
                   return true;
                 },
                 true, 100, 150, true}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST_F(ExchangeWaitTest, WithoutAHookTheWaitsAreUnchanged) {
  setPendingMessagesHook(nullptr);
  plugLoader(silent);
  buildRequest(0xA6, 5);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(writeThenRead());
  EXPECT_EQ(state.readStatus, kReadTimeout);
  EXPECT_GE(GetTickCount() - start, 5000u);
  EXPECT_TRUE(log_.calls.empty());
}

// ---- the hook ends the connection (the window is closed mid-run) ----

struct EndCase {
  const char* name;
  bool writeHangs;  // the wait is for the write, else for the reply
  bool reopen;      // a new handle is opened in place of the old one
  bool request;     // a run is going on: the hook asks for the end instead of closing
};
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ConnectionEndsInTheHook : public ExchangeWaitTest,
                                public ::testing::WithParamInterface<EndCase> {};

TEST_P(ConnectionEndsInTheHook, TheWaitFailsAtOnceAndTheNewHandleIsClean) {
  const EndCase& c = GetParam();
  bool first = true;
  plugLoader([&](const std::uint8_t* p) {
    // The first request goes unanswered (or is never taken); later ones are answered.
    if (!first) return answerAfter(p, 0);
    first = false;
    return c.writeHangs ? ScriptedAnswer{true, {}} : silent(p);
  });
  state.runInProgress = c.request;
  log_.action = [&] {
    if (c.request) {
      endConnectionFromHandler();
      return;
    }
    CloseHandle(state.deviceHandle);
    state.deviceHandle =
        c.reopen ? openHidDevice(kLoaderVendorId, kLoaderProductId) : INVALID_HANDLE_VALUE;
  };
  buildRequest(0xA0, 5);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(writeThenRead());
  EXPECT_LT(GetTickCount() - start, 1000u);  // after the first slice, not at the time-out
  EXPECT_EQ(log_.calls.size(), 1u);
  EXPECT_EQ(state.readStatus, kReadOk);  // a failure of the I/O services, not a time-out
  EXPECT_EQ(state.packetNumber, 6u);
  log_.action = nullptr;
  if (c.request) {
    // Asked to end, the connection sends nothing more until the run's exit has ended it,
    // and the handle is left for that exit to close.
    EXPECT_TRUE(state.endRequested);
    EXPECT_NE(state.deviceHandle, INVALID_HANDLE_VALUE);
    const std::size_t sent = device_->received.size();
    buildRequest(0xA6, 7);
    EXPECT_FALSE(writeThenRead());
    pauseExchange(1000);
    EXPECT_EQ(device_->received.size(), sent);
    EXPECT_LT(GetTickCount() - start, 1000u);
    disconnect();
    EXPECT_FALSE(state.endRequested);
    EXPECT_EQ(state.deviceHandle, INVALID_HANDLE_VALUE);
    state.runInProgress = false;
    return;
  }
  if (!c.reopen) return;
  // Nothing of the abandoned exchange is left on the new handle: the next one is answered.
  buildRequest(0xA6, 7);
  EXPECT_TRUE(writeThenRead());
  EXPECT_EQ(state.packetNumber, 9u);
}

INSTANTIATE_TEST_SUITE_P(Ends, ConnectionEndsInTheHook,
                         ::testing::Values(EndCase{"ClosedDuringReply", false, false, false},
                                           EndCase{"ReopenedDuringReply", false, true, false},
                                           EndCase{"ClosedDuringWrite", true, false, false},
                                           EndCase{"ReopenedDuringWrite", true, true, false},
                                           EndCase{"RequestedDuringReply", false, false, true},
                                           EndCase{"RequestedDuringWrite", true, false, true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ExchangeWaitTest, APauseEndsAtOnceWhenTheHookEndsTheConnection) {
  plugLoader(silent);
  log_.action = [] {
    CloseHandle(state.deviceHandle);
    state.deviceHandle = INVALID_HANDLE_VALUE;
  };
  const DWORD start = GetTickCount();
  pauseExchange(1000);
  EXPECT_LT(GetTickCount() - start, 500u);  // after the first slice, not the whole pause
  EXPECT_EQ(log_.calls.size(), 1u);
}

TEST_F(ExchangeWaitTest, TheHookIsNotEnteredAgainFromAWaitInsideIt) {
  plugLoader(silent);
  DWORD nestedPause = 0;
  log_.action = [&] {
    if (nestedPause != 0 || log_.depth > 1) return;  // a hook entered again stops there
    const DWORD start = GetTickCount();
    pauseExchange(100);  // waits in slices of its own, without the hook
    nestedPause = GetTickCount() - start;
  };
  pauseExchange(200);
  EXPECT_EQ(log_.deepest, 1);
  EXPECT_GE(nestedPause, 100u);
  EXPECT_GE(log_.calls.size(), 2u);  // the outer pause went on calling it
}

}  // namespace
