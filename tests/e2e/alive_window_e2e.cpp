// alive_window_e2e: the real updater stays alive while the boot loader is silent, and a
// SIGTERM in the middle of a run ends the connection before the process ends.
//
//   umockdev-wrapper alive_window_e2e UPDATER OUTPUT_DIR
//
// The virtual controller sits behind a faked hidraw node, as in update_window_e2e, and loses
// the reply to one continuation packet well into the stream: the updater then waits up to
// 20 s for it. During that wait the harness plays the window manager and pings the window
// (_NET_WM_PING): the answer must come within 1 s. Then, still during the wait, it sends
// SIGTERM, as a logout does: the updater must send "run APROM" (0xAB) once, send nothing
// else, and end with exit status 0. The updater's log is kept in OUTPUT_DIR/alive-updater.log.
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "updater_under_xvfb.h"
#include "isp/isp_packet.h"
#include "model_behind_hidraw.h"
#include "x11_ping.h"

namespace {

using namespace std::chrono_literals;
using e2e::Clock;
using e2e::fail;
using emulated::VirtualController;

constexpr std::uint32_t kReplyLatencyMs = 2;
// The request whose reply is lost: a continuation packet, some 300 packets into the stream.
constexpr std::size_t kLostReplyRequest = 300;
// A window manager offers to kill a window that leaves its ping unanswered for ~5 s.
constexpr auto kPingAnswerWithin = 1000ms;

class Harness : public e2e::UpdaterUnderXvfb {
 public:
  Harness(std::string updater, std::string outputDir)
      : UpdaterUnderXvfb("alive_window_e2e", std::move(updater), std::move(outputDir), "alive-") {}

  void run() override;

 private:
  void clickUpdateUntilTheRunStarts();
  void pingWithin(const std::string& when);
  void terminateDuringTheWait();
};

void Harness::run() {
  model_.withController([](VirtualController& controller) {
    controller.settings().identification = VirtualController::identificationForVariant('3');
    controller.settings().latencyMs = kReplyLatencyMs;
    VirtualController::Fault lost{};
    lost.kind = VirtualController::FaultKind::NoReply;
    lost.ordinal = kLostReplyRequest;
    controller.injectFault(lost);
  });
  model_.plugInBootLoader();
  if (model_.loaderNode().empty()) fail("the boot loader's node did not appear");

  startDisplay();
  startUpdater();
  findWindow();
  say("window " + window_ + " on display " + display_);
  pingWithin("on the Ready screen");
  clickUpdateUntilTheRunStarts();
  if (!waitFor(Clock::now() + 30s, [this] { return requestsSeen() >= kLostReplyRequest; }))
    fail("the run did not reach request " + std::to_string(kLostReplyRequest) + " (saw " +
         std::to_string(requestsSeen()) + ")");
  say("request " + std::to_string(kLostReplyRequest) + " is unanswered: the updater waits");
  pingWithin("while the reply is awaited");
  terminateDuringTheWait();
  xserver_->stop(5s);
}

void Harness::clickUpdateUntilTheRunStarts() {
  // The window may be mapped a moment before it takes clicks; a click that comes once the run
  // is under way reaches nothing (Update is hidden then).
  for (int attempt = 1; attempt <= 5; ++attempt) {
    clickTheUpdateButton();
    if (waitFor(Clock::now() + 5s, [this] { return requestsSeen() > 0; })) return;
  }
  fail("five clicks on Update started no run");
}

void Harness::pingWithin(const std::string& when) {
  const auto answer = e2e::pingWindow(display_, std::stoul(window_), 5s);
  if (!answer) fail("_NET_WM_PING " + when + ": no answer within 5 s");
  say("_NET_WM_PING " + when + ": answered after " + std::to_string(answer->count()) + " ms");
  if (*answer > kPingAnswerWithin)
    fail("_NET_WM_PING " + when + ": answered after " + std::to_string(answer->count()) +
         " ms, more than " + std::to_string(kPingAnswerWithin.count()) + " ms");
}

void Harness::terminateDuringTheWait() {
  if (requestsSeen() != kLostReplyRequest)
    fail("the updater moved on from the lost reply before SIGTERM (" +
         std::to_string(requestsSeen()) + " requests)");
  updaterProcess_->sendSignal(SIGTERM);
  int status = 0;
  const bool ended = updaterProcess_->waitForExit(Clock::now() + 15s, &status);
  model_.followBus();
  if (!ended) fail("the updater did not end within 15 s of SIGTERM");
  updaterProcess_.reset();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("after SIGTERM the updater ended with " + e2e::describeStatus(status));
  const auto [requests, runCommands, last] = model_.withController([](const auto& controller) {
    return std::tuple(controller.requests().size(), controller.runCommands(),
                      controller.requests().back().packet[0]);
  });
  if (runCommands != 1 || requests != kLostReplyRequest + 1 || last != isp::kCmdRunAprom)
    fail("after SIGTERM: " + std::to_string(runCommands) + " \"run APROM\", " +
         std::to_string(requests - kLostReplyRequest) +
         " requests after the lost reply; expected one, the 0xAB");
  say("SIGTERM: one \"run APROM\", nothing else, exit status 0");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: umockdev-wrapper %s UPDATER OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  return e2e::runHarness(argv[0], [&] { return std::make_unique<Harness>(argv[1], argv[2]); });
}
