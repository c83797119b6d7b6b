// quellpad-flash itself, through the Linux backend, against the virtual controller behind
// hidraw nodes faked by umockdev.
//
//   umockdev-wrapper flash_binary_test QUELLPAD_FLASH
//
// This program owns the test bed; each test starts the real quellpad-flash as a child, which
// inherits the preload and finds the faked nodes through its ordinary backend, and follows
// the faked bus while the child runs (the controller's return after "run APROM").
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include "child_process.h"
#include "core/updater_state.h"
#include "image/intel_hex.h"
#include "isp/isp_packet.h"
#include "model_behind_hidraw.h"
#include "update/firmware_guard.h"
#include "update/firmware_variants.h"

namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::Clock;
using emulated::VirtualController;
using Fault = VirtualController::Fault;
using FaultKind = VirtualController::FaultKind;

std::string flashProgram;  // the quellpad-flash under test
std::string workFolder;    // the test bed's private folder; the children's output goes there

std::uint32_t commandOf(const VirtualController::Request& request) {
  const auto& p = request.packet;
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

struct Finished {
  int status = -1;                  // waitpid's
  std::string output;               // standard output and standard error, as they came
  std::vector<QJsonObject> events;  // the lines that are JSON objects
  std::vector<QJsonObject> named(const QString& name) const {
    std::vector<QJsonObject> found;
    for (const QJsonObject& event : events)
      if (event["event"].toString() == name) found.push_back(event);
    return found;
  }
};

int exitCode(const Finished& finished) {
  return WIFEXITED(finished.status) ? WEXITSTATUS(finished.status) : -1;
}

class FlashBinary : public testing::Test {
 protected:
  // Called while the child runs, after each look at its output and the faked bus.
  using WhileRunning =
      std::function<void(const std::vector<QJsonObject>& newEvents, ChildProcess&)>;

  // Starts quellpad-flash with `arguments` and waits for its end. `unprivileged`: as a user
  // other than root (only when this test runs as root), for whom file modes count.
  // `launcher`: a program that starts quellpad-flash, given its path and the arguments after
  // its own (a shell that pipes its output, say).
  Finished runFlash(const std::vector<std::string>& arguments,
                    const WhileRunning& whileRunning = {}, bool unprivileged = false,
                    bool allowTestFirmware = true, const std::vector<std::string>& launcher = {}) {
    static int runs = 0;
    const std::string log = workFolder + "/flash-" + std::to_string(++runs) + ".log";
    e2e::Environment environment = e2e::currentEnvironment();
    if (allowTestFirmware)
      e2e::setVariable(environment, "QUELLPAD_ALLOW_TEST_FIRMWARE", "1");
    else
      e2e::removeVariable(environment, "QUELLPAD_ALLOW_TEST_FIRMWARE");
    std::vector<std::string> argv{flashProgram};
    if (unprivileged && geteuid() == 0)
      argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", flashProgram};
    if (!launcher.empty()) argv.insert(argv.begin(), launcher.begin(), launcher.end());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess child(e2e::Launch{argv, environment, log, false});

    Finished finished;
    std::size_t taken = 0;  // bytes of the log already split into lines
    const auto deadline = Clock::now() + 90s;
    for (bool ended = false; !ended;) {
      ended = child.waitForExit(Clock::now(), &finished.status);
      model.followBus();
      std::ifstream file(log, std::ios::binary);
      finished.output.assign(std::istreambuf_iterator<char>(file), {});
      std::vector<QJsonObject> fresh;
      for (std::size_t end; (end = finished.output.find('\n', taken)) != std::string::npos;
           taken = end + 1) {
        const std::string line = finished.output.substr(taken, end - taken);
        if (line.empty() || line[0] != '{') continue;
        fresh.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        EXPECT_FALSE(fresh.back().isEmpty()) << "not a JSON object: " << line;
      }
      finished.events.insert(finished.events.end(), fresh.begin(), fresh.end());
      if (!ended && whileRunning) whileRunning(fresh, child);
      if (!ended && Clock::now() > deadline) {
        ADD_FAILURE() << "quellpad-flash did not end within 90 s; its output:\n" << finished.output;
        break;
      }
      if (!ended) std::this_thread::sleep_for(20ms);
    }
    return finished;
  }

  void plugInBootLoader(char variant) {
    model.withController([variant](VirtualController& controller) {
      controller.settings().identification = VirtualController::identificationForVariant(variant);
    });
    model.plugInBootLoader();
    ASSERT_FALSE(model.loaderNode().empty());
  }

  std::size_t requestsSeen() {
    return model.withController([](VirtualController& c) { return c.requests().size(); });
  }

  // How many "run APROM" the chip received, and whether any request came after the first.
  std::pair<std::uint32_t, bool> runCommandsAndAnythingAfter() {
    return model.withController([](VirtualController& controller) {
      const auto& requests = controller.requests();
      std::size_t first = requests.size();
      for (std::size_t i = 0; i < requests.size() && first == requests.size(); ++i)
        if (commandOf(requests[i]) == isp::kCmdRunAprom) first = i;
      return std::make_pair(controller.runCommands(), first + 1 < requests.size());
    });
  }

  linux_backend_test::ModelBehindHidraw model;  // no udev monitor here: no notices to take
};

TEST_F(FlashBinary, UpdatesTheControllerAndExitsWithZero) {
  plugInBootLoader('3');
  const Finished finished = runFlash({"update", "--wait", "30", "--json"});
  ASSERT_EQ(exitCode(finished), 0) << finished.output;
  const auto results = finished.named("result");
  ASSERT_EQ(results.size(), 1u) << finished.output;
  EXPECT_EQ(results[0]["result"], "success");
  EXPECT_EQ(results[0]["variant"].toInt(), 17);
  EXPECT_EQ(finished.named("progress").size(), 10u);

  // The chip's APROM holds variant 17's image, and it was told to start it once.
  const std::vector<std::string_view> lines = splitLines(*firmwareText(17));
  std::vector<std::uint8_t> image(kApromImageCapacity);
  ImageInfo info;
  ASSERT_TRUE(readIntelHexLines(lines, kApromImageCapacity, image, info));
  model.withController([&](VirtualController& controller) {
    const std::vector<std::uint8_t>& aprom = controller.aprom();
    ASSERT_LT(info.startAddress + info.size, aprom.size());
    EXPECT_TRUE(
        std::equal(image.begin(), image.begin() + info.size, aprom.begin() + info.startAddress));
    EXPECT_EQ(aprom[info.startAddress + info.size], 0xFF);
    EXPECT_EQ(controller.runCommands(), 1u);
  });
}

// --parallel with a real worker: quellpad-flash runs itself again for the boot loader, and
// passes on the worker's events (the parent itself says neither "found" nor "result").
TEST_F(FlashBinary, ParallelUpdatesTheBootLoaderThroughAWorkerProcess) {
  plugInBootLoader('3');
  const std::string node = model.loaderNode();
  const Finished finished = runFlash({"update", "--parallel", "--wait", "30", "--json"});
  ASSERT_EQ(exitCode(finished), 0) << finished.output;
  ASSERT_EQ(finished.named("found").size(), 1u) << finished.output;
  const auto results = finished.named("result");
  ASSERT_EQ(results.size(), 1u) << finished.output;
  EXPECT_EQ(results[0]["result"], "success");
  EXPECT_EQ(results[0]["device"]["path"].toString().toStdString(), node);
  EXPECT_FALSE(results[0]["device"]["port"].toString().isEmpty());
  const auto summary = finished.named("summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["updated"].toInt(), 1);
  EXPECT_EQ(summary[0]["failed"].toInt(), 0);
  EXPECT_EQ(runCommandsAndAnythingAfter(), std::make_pair(1u, false));
}

// A reader of the output that goes away (`| head`, a terminal closed) must not end the
// program in the middle of the stream: the update goes on to its end unseen.
TEST_F(FlashBinary, AReaderThatGoesAwayDoesNotEndTheUpdate) {
  plugInBootLoader('3');
  // The shell's status is quellpad-flash's: 141 if a broken pipe killed it. The test bed
  // ignores SIGPIPE, and an ignored signal stays ignored across exec: env sets it back to its
  // default, as in a user's shell.
  const Finished finished =
      runFlash({"update", "--wait", "30", "--json"}, {}, false, true,
               {"/bin/bash", "-c",
                "/usr/bin/env --default-signal=PIPE \"$0\" \"$@\" | head -c 1 >/dev/null; "
                "exit ${PIPESTATUS[0]}"});
  EXPECT_EQ(exitCode(finished), 0) << finished.output;
  EXPECT_EQ(runCommandsAndAnythingAfter(), std::make_pair(1u, false));
  model.withController([](VirtualController& controller) {
    EXPECT_EQ(controller.mode(), VirtualController::Mode::Normal);
  });
}

TEST_F(FlashBinary, AFailedUpdateNamesItsStepAndExitsWithOne) {
  // The boot loader leaves in the middle of the stream, as on an unplug.
  Fault vanish{};
  vanish.kind = FaultKind::Vanish;
  vanish.ordinal = 507;  // 5 exchanges to connect, a sync, the first packet, 500 more
  model.withController(
      [&vanish](VirtualController& controller) { controller.injectFault(vanish); });
  plugInBootLoader('1');
  const Finished finished = runFlash({"update", "--wait", "30"});
  EXPECT_EQ(exitCode(finished), 1) << finished.output;
  EXPECT_NE(finished.output.find("Boot loader 0x23, QLW38471A101: variant 15"), std::string::npos)
      << finished.output;
  // Plain lines at each 10 % (the output is no terminal), up to where it broke off.
  EXPECT_NE(finished.output.find("\n10 %\n20 %\n30 %\n"), std::string::npos) << finished.output;
  EXPECT_EQ(finished.output.find("40 %"), std::string::npos) << finished.output;
  // What happened in plain words, then the step.
  EXPECT_NE(finished.output.find("quellpad-flash: the controller stopped answering during "
                                 "programming (programming failed: continuation"),
            std::string::npos)
      << finished.output;
}

// The device and ISP log: nowhere by default, on standard error with -v, in a file with a
// header for support with --log. Standard error otherwise carries sentences for people only.
TEST_F(FlashBinary, TheLogGoesOnlyWhereAsked) {
  plugInBootLoader('3');
  const std::string logFile = workFolder + "/support.log";
  struct Case {
    std::vector<std::string> arguments;
    bool onStandardError, inFile;
  } cases[] = {{{"update", "--wait", "30"}, false, false},
               {{"-v", "update", "--wait", "30"}, true, false},
               {{"--log", logFile, "update", "--wait", "30"}, false, true}};
  bool first = true;
  for (const Case& c : cases) {
    std::remove(logFile.c_str());
    if (!std::exchange(first, false)) {  // the controller updated by the case before, again
      model.withController([](VirtualController& controller) { controller.unplug(); });
      model.followBus();
      model.plugInBootLoader();
    }
    const Finished finished = runFlash(c.arguments);
    EXPECT_EQ(exitCode(finished), 0) << finished.output;
    EXPECT_EQ(finished.output.find("quellpad.isp: ") != std::string::npos, c.onStandardError)
        << finished.output;
    EXPECT_EQ(finished.output.find("quellpad.device") != std::string::npos, c.onStandardError)
        << finished.output;
    // The test firmware is a sentence for a person either way.
    if (carriesTestFirmware()) {
      EXPECT_NE(finished.output.find("quellpad-flash: this build carries test firmware"),
                std::string::npos)
          << finished.output;
    }
    std::ifstream file(logFile);
    const std::string logged((std::istreambuf_iterator<char>(file)), {});
    if (!c.inFile) {
      EXPECT_EQ(logged, "");
      continue;
    }
    EXPECT_EQ(logged.rfind("Log started 20", 0), 0u) << logged;
    EXPECT_NE(logged.find("\nquellpad-flash "), std::string::npos) << logged;
    EXPECT_NE(logged.find("variant 15  Memo6.hex"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" quellpad.isp info: boot loader version 0x23, variant 17"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(" quellpad.device "), std::string::npos) << logged;
  }
}

TEST_F(FlashBinary, ABuildWithTestFirmwareSendsNothingWithoutTheVariable) {
  if (!carriesTestFirmware()) GTEST_SKIP() << "this build carries the vendor's firmware texts";
  plugInBootLoader('3');
  const Finished finished = runFlash({"update", "--wait", "30"}, {}, false, false);
  EXPECT_EQ(exitCode(finished), 1) << finished.output;
  // In the window's words, to the letter.
  EXPECT_NE(finished.output.find("quellpad-flash: " + std::string(kTestFirmwareMessage)),
            std::string::npos)
      << finished.output;
  EXPECT_EQ(requestsSeen(), 0u);
  EXPECT_FALSE(model.loaderNode().empty());
}

TEST_F(FlashBinary, StatusWithoutAccessNamesTheNodeAndTheRulesCommand) {
  plugInBootLoader('0');
  const std::string node = model.loaderNode();
  ASSERT_EQ(chmod(umockdev_hid::Testbed::instance().nodeFile(node).c_str(), 0), 0);
  const Finished finished = runFlash({"status"}, {}, true);
  EXPECT_EQ(exitCode(finished), 4) << finished.output;
  EXPECT_NE(finished.output.find("boot loader   " + node + "  no permission"), std::string::npos)
      << finished.output;
  EXPECT_NE(finished.output.find("udevadm"), std::string::npos) << finished.output;
}

TEST_F(FlashBinary, BatchOfThreeControllersThenCtrlC) {
  plugInBootLoader('3');
  const char next[] = {'0', '2'};
  int done = 0;
  const Finished finished =
      runFlash({"update", "--batch", "--json", "--wait", "30"},
               [&](const std::vector<QJsonObject>& events, ChildProcess& child) {
                 for (const QJsonObject& event : events) {
                   if (event["event"] != "controller") continue;
                   if (++done == 3) {
                     child.sendSignal(SIGINT);
                   } else {
                     // Off the bench, and the next one on, in its boot loader.
                     model.withController([&](VirtualController& controller) {
                       controller.unplug();
                       controller.settings().identification =
                           VirtualController::identificationForVariant(next[done - 1]);
                     });
                     model.followBus();
                     model.plugInBootLoader();
                   }
                 }
               });
  EXPECT_EQ(exitCode(finished), 130) << finished.output;
  const auto lines = finished.named("controller");
  ASSERT_EQ(lines.size(), 3u) << finished.output;
  const int variants[] = {17, 8, 16};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]["result"], "success") << i;
    EXPECT_EQ(lines[i]["variant"].toInt(), variants[i]) << i;
  }
  const auto summary = finished.named("summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["updated"].toInt(), 3);
  EXPECT_EQ(summary[0]["failed"].toInt(), 0);
  EXPECT_EQ(model.withController([](VirtualController& c) { return c.runCommands(); }), 3u);
}

TEST_F(FlashBinary, InterruptMidRunEndsTheConnectionWithOneRunApromAndExits130) {
  // A reply that comes late in mid-stream holds the run at a known place: the signals are
  // sent while it waits, so the run is surely still in progress when they come.
  constexpr std::uint32_t kHeldRequest = 307;
  Fault late{};
  late.kind = FaultKind::DelayedReply;
  late.ordinal = kHeldRequest;
  late.delayMs = 10000;
  model.withController([&late](VirtualController& controller) { controller.injectFault(late); });
  plugInBootLoader('2');
  bool asked = false, sent = false;
  Clock::time_point signalled;
  const Finished finished =
      runFlash({"update", "--wait", "30", "--json"},
               [&](const std::vector<QJsonObject>& events, ChildProcess& child) {
                 if (!asked && requestsSeen() >= kHeldRequest) {
                   // The first Ctrl-C during programming only asks what stopping would mean.
                   asked = true;
                   child.sendSignal(SIGINT);
                 }
                 for (const QJsonObject& event : events) {
                   if (event["event"] != "question" || sent) continue;
                   sent = true;
                   signalled = Clock::now();
                   child.sendSignal(SIGINT);
                   std::this_thread::sleep_for(50ms);
                   child.sendSignal(SIGINT);  // a third Ctrl-C must not cut the ending short
                 }
               });
  ASSERT_TRUE(sent) << finished.output;
  EXPECT_NE(finished.output.find("Press Ctrl-C again to stop."), std::string::npos)
      << finished.output;
  EXPECT_EQ(exitCode(finished), 130) << finished.output;
  // Seen during the wait for the late reply, not after it (10 s), on however loaded a machine.
  EXPECT_LT(Clock::now() - signalled, 5s);
  const auto [runCommands, anythingAfter] = runCommandsAndAnythingAfter();
  EXPECT_EQ(runCommands, 1u);
  EXPECT_FALSE(anythingAfter);
  EXPECT_NE(finished.output.find("interrupted: the boot-loader connection was ended during "
                                 "programming"),
            std::string::npos)
      << finished.output;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: umockdev-wrapper %s QUELLPAD_FLASH\n", argv[0]);
    return 2;
  }
  flashProgram = argv[1];
  // The test bed first: every process started later finds its /sys and /dev. It lives in a
  // private folder that TMPDIR names from now on; the children's output goes there too.
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  workFolder = std::getenv("TMPDIR");
  // Another user (see runFlash) must reach the test bed's /sys and /dev.
  chmod(workFolder.c_str(), 0755);
  if (const char* bed = std::getenv("UMOCKDEV_DIR")) chmod(bed, 0755);
  return RUN_ALL_TESTS();
}
