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
#include "isp/isp_packet.h"
#include "model_behind_hidraw.h"
#include "x11_ping.h"

namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::Clock;
using e2e::Environment;
using emulated::VirtualController;

constexpr std::uint32_t kReplyLatencyMs = 2;
// The request whose reply is lost: a continuation packet, some 300 packets into the stream.
constexpr std::size_t kLostReplyRequest = 300;
constexpr const char* kWindowTitle = "Quellpad V3.0";
constexpr const char* kUpdateButtonX = "45";  // inside the Update button (8,424, 75x25)
constexpr const char* kUpdateButtonY = "436";
// A window manager offers to kill a window that leaves its ping unanswered for ~5 s.
constexpr auto kPingAnswerWithin = 1000ms;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

void say(const std::string& line) {
  std::printf("alive_window_e2e: %s\n", line.c_str());
  std::fflush(stdout);
}

class Harness {
 public:
  Harness(std::string updater, std::string outputDir)
      : updater_(std::move(updater)), outputDir_(std::move(outputDir)) {}

  void run();
  std::string updaterLogTail(std::size_t lines) const;

 private:
  void startDisplay();
  void startUpdater();
  void findWindow();
  void clickUpdateUntilTheRunStarts();
  void pingWithin(const std::string& when);
  void terminateDuringTheWait();

  bool waitFor(Clock::time_point deadline, const std::function<bool()>& done);
  std::size_t requestsSeen();
  std::string tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);
  std::string logFile() const { return outputDir_ + "/alive-updater.log"; }

  const std::string updater_, outputDir_;
  linux_backend_test::ModelBehindHidraw model_;
  Environment toolEnvironment_;
  std::optional<ChildProcess> xserver_;
  std::optional<ChildProcess> updaterProcess_;
  std::string display_;
  std::string window_;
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

void Harness::startDisplay() {
  toolEnvironment_ = e2e::currentEnvironment();
  e2e::removeVariable(toolEnvironment_, "LD_PRELOAD");
  e2e::removeVariable(toolEnvironment_, "UMOCKDEV_DIR");
  xserver_.emplace(e2e::Launch{
      {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
      toolEnvironment_,
      outputDir_ + "/alive-xvfb.log",
      true});
  const std::string number = xserver_->readOutput(Clock::now() + 20s, true);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    fail("Xvfb named no display: '" + number + "'");
  display_ = ":" + number;
  e2e::setVariable(toolEnvironment_, "DISPLAY", display_);
}

void Harness::startUpdater() {
  Environment environment = e2e::currentEnvironment();
  e2e::setVariable(environment, "DISPLAY", display_);
  e2e::setVariable(environment, "QT_QPA_PLATFORM", "xcb");
  // The build carries the test firmware; the controller here is the virtual one.
  e2e::setVariable(environment, "QUELLPAD_ALLOW_TEST_FIRMWARE", "1");
  e2e::setVariable(environment, "QT_LOGGING_RULES", "quellpad.*.debug=true;quellpad.*.info=true");
  std::remove(logFile().c_str());
  updaterProcess_.emplace(e2e::Launch{{updater_}, environment, logFile(), false});
}

void Harness::findWindow() {
  std::istringstream ids(
      tool({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", kWindowTitle}, 30s));
  if (!(ids >> window_)) fail("no window named \"" + std::string(kWindowTitle) + "\"");
  say("window " + window_ + " on display " + display_);
}

void Harness::clickUpdateUntilTheRunStarts() {
  // The window may be mapped a moment before it takes clicks; a click that comes once the run
  // is under way reaches nothing (Update is hidden then).
  for (int attempt = 1; attempt <= 5; ++attempt) {
    tool({"/usr/bin/xdotool", "mousemove", "--window", window_, kUpdateButtonX, kUpdateButtonY,
          "click", "1"},
         10s);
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

bool Harness::waitFor(Clock::time_point deadline, const std::function<bool()>& done) {
  for (;;) {
    model_.followBus();
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    int status = 0;
    if (updaterProcess_ && updaterProcess_->waitForExit(Clock::now(), &status)) {
      updaterProcess_.reset();
      fail("the updater ended early, with " + e2e::describeStatus(status));
    }
    std::this_thread::sleep_for(20ms);
  }
}

std::size_t Harness::requestsSeen() {
  return model_.withController(
      [](const VirtualController& controller) { return controller.requests().size(); });
}

std::string Harness::tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  return e2e::runTool(argv, toolEnvironment_, timeout);
}

std::string Harness::updaterLogTail(std::size_t count) const {
  return e2e::logTail(logFile(), count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: umockdev-wrapper %s UPDATER OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  // The test bed first: every process started later finds its /sys and /dev.
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  Harness harness(argv[1], argv[2]);
  try {
    harness.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "alive_window_e2e: FAILED: %s\n--- end of the updater's log ---\n%s",
                 error.what(), harness.updaterLogTail(40).c_str());
    return 1;
  }
  say("passed");
  return 0;
}
