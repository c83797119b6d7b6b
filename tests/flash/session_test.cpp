// The terminal front end over the emulated backend: exit codes, the batch loop and what a
// signal does to a run, with the virtual controller as the device.
#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "unix/shutdown_signals.h"
#include "core/updater_state.h"
#include "flash/exit_codes.h"
#include "flash/session.h"
#include "isp/isp_packet.h"
#include "platform/emulated/virtual_controller.h"
#include "platform/platform_diagnostics.h"
#include "support/scripted_device.h"
#include "update/hardware_variants.h"

namespace {

using emulated::VirtualController;
using flash::Options;
using Fault = VirtualController::Fault;
using FaultKind = VirtualController::FaultKind;

std::uint32_t commandOf(const VirtualController::Request& request) {
  const auto& p = request.packet;
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

Options updateOptions(std::optional<std::uint32_t> waitSeconds = std::nullopt, bool batch = false) {
  Options options;
  options.command = Options::Command::Update;
  options.json = true;
  options.batch = batch;
  options.waitSeconds = waitSeconds;
  return options;
}

class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    bus().reset();
    resetUpdaterState();
    controller = std::make_unique<VirtualController>(bus());
    controller->settings().identification = VirtualController::identificationForVariant('3');
  }
  void TearDown() override {
    controller.reset();
    next.clear();
    bus().reset();
  }
  static emulated::Bus& bus() { return emulated::Bus::instance(); }

  // Runs the command as main() does, with the signals of this process going to the session.
  // `onEvent` sees each event as it is printed, in the middle of the run.
  int run(const Options& options) {
    events.clear();
    errors.clear();
    std::string pending;
    flash::Output output(options.json,
                         {[this, &pending](const std::string& text) {
                            pending += text;
                            for (auto end = pending.find('\n'); end != std::string::npos;
                                 end = pending.find('\n')) {
                              const std::string line = pending.substr(0, end);
                              pending.erase(0, end + 1);
                              const QJsonObject event =
                                  QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
                              ASSERT_FALSE(event.isEmpty()) << "not a JSON object: " << line;
                              events.push_back(event);
                              if (onEvent) onEvent(event);
                            }
                          },
                          [this](const std::string& text) { errors += text; }, false});
    ShutdownSignals signals;
    flash::Session session(options, output);
    QObject::connect(&signals, &ShutdownSignals::received, &session,
                     &flash::Session::signalReceived);
    const int code = session.run();
    EXPECT_EQ(pending, "") << "output not ended by a line break";
    return code;
  }

  std::vector<QJsonObject> eventsNamed(const QString& name) const {
    std::vector<QJsonObject> found;
    for (const QJsonObject& event : events)
      if (event["event"].toString() == name) found.push_back(event);
    return found;
  }

  // Requests the boot loader saw after its "run APROM", and how many of those there were.
  static std::size_t requestsAfterRun(const VirtualController& device) {
    const auto& requests = device.requests();
    for (std::size_t i = 0; i < requests.size(); ++i)
      if (commandOf(requests[i]) == isp::kCmdRunAprom) return requests.size() - i - 1;
    return 0;
  }

  std::unique_ptr<VirtualController> controller;
  std::vector<std::unique_ptr<VirtualController>> next;
  std::vector<QJsonObject> events;
  std::string errors;
  std::function<void(const QJsonObject&)> onEvent;
};

// ---- one update: each way it can end, with its exit code --------------------------------

struct EndCase {
  const char* name;
  std::function<void(VirtualController&)> prepare;  // null: nothing attached
  int exitCode;
  const char* result;     // the result event's "result", or "" for none
  const char* mentioned;  // in the message (JSON) and on standard error; "" for nothing
  const char* code;       // the error's stable code; "" for none
  std::uint32_t runCommands;
  bool seenBack;  // a "controllerBack" event, while the controller is back in normal use
  bool otherPadAttached = false;  // a second controller, in normal use, on the same bus
};
// Test names show the case, not its bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class UpdateEnds : public SessionTest, public testing::WithParamInterface<EndCase> {};

TEST_P(UpdateEnds, WithItsExitCodeAndStep) {
  const EndCase& c = GetParam();
  if (c.prepare) {
    c.prepare(*controller);
    controller->plugInBootLoader();
  }
  if (c.otherPadAttached) {
    next.push_back(std::make_unique<VirtualController>(bus()));
    next.back()->plugIn();
  }
  // What the controller was doing when the terminal said it was back.
  std::optional<VirtualController::Mode> modeWhenSaidBack;
  onEvent = [this, &modeWhenSaidBack](const QJsonObject& event) {
    if (event["event"] == "controllerBack") modeWhenSaidBack = controller->mode();
  };
  EXPECT_EQ(run(updateOptions(2)), c.exitCode) << errors;
  const auto results = eventsNamed("result");
  if (*c.result == '\0') {
    EXPECT_TRUE(results.empty());
  } else {
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["result"].toString().toStdString(), c.result);
    EXPECT_EQ(results[0]["variant"].toInt(), 17);
  }
  if (*c.mentioned != '\0') {
    EXPECT_NE(errors.find(c.mentioned), std::string::npos) << errors;
    const auto errorEvents = eventsNamed("error");
    ASSERT_EQ(errorEvents.size(), 1u);
    EXPECT_EQ(errorEvents[0]["code"].toString().toStdString(), c.code);
    EXPECT_NE(errorEvents[0]["message"].toString().toStdString().find(c.mentioned),
              std::string::npos);
    if (!results.empty()) {
      EXPECT_EQ(results[0]["code"].toString().toStdString(), c.code);
      EXPECT_EQ(results[0]["message"], errorEvents[0]["message"]);
    }
  } else {
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(eventsNamed("error").empty());
  }
  EXPECT_EQ(eventsNamed("controllerBack").size(), c.seenBack ? 1u : 0u);
  if (c.seenBack) {
    EXPECT_EQ(modeWhenSaidBack, VirtualController::Mode::Normal);
  }
  EXPECT_EQ(controller->runCommands(), c.runCommands);
  EXPECT_EQ(requestsAfterRun(*controller), 0u);
  EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
}

Fault faultOn(FaultKind kind, std::uint32_t command) {
  Fault fault{};
  fault.kind = kind;
  fault.command = command;
  return fault;
}

INSTANTIATE_TEST_SUITE_P(
    Flash, UpdateEnds,
    testing::Values(
        EndCase{"Success", [](VirtualController&) {}, flash::kExitSuccess, "success", "", "", 1,
                true},
        EndCase{"PartIdReplyShort",
                [](VirtualController& c) { c.injectFault(faultOn(FaultKind::ShortReply, 0xB1)); },
                flash::kExitUpdateFailed, "failure",
                "the chip did not say its part number (connect failed: get part ID)", "no-part-id",
                0, false},
        EndCase{"FirstPacketReplyWrong",
                [](VirtualController& c) {
                  c.injectFault(faultOn(FaultKind::WrongChecksum, isp::kCmdUpdateAprom));
                },
                flash::kExitUpdateFailed, "failure",
                "stopped answering during programming (programming failed: first packet reply",
                "no-reply", 1, false},
        EndCase{"AContinuationTheChipNeverTakes",
                [](VirtualController& c) {
                  Fault fault = faultOn(FaultKind::WrongChecksum, isp::kCmdContinue);
                  fault.repeat = true;
                  c.injectFault(fault);
                },
                flash::kExitUpdateFailed, "failure",
                "programming failed: continuation resent 10 times at byte 48", "resent-too-often",
                1, false},
        EndCase{"StaysInBootLoader",
                [](VirtualController& c) {
                  c.settings().afterRun = VirtualController::AfterRun::StaysInLoader;
                },
                flash::kExitUpdateFailed, "failure", "stayed in its boot loader",
                "stayed-in-boot-loader", 1, false},
        EndCase{"StaysInBootLoaderBesideAnotherController",
                [](VirtualController& c) {
                  c.settings().afterRun = VirtualController::AfterRun::StaysInLoader;
                },
                flash::kExitUpdateFailed, "failure", "stayed in its boot loader",
                "stayed-in-boot-loader", 1, false, true},
        EndCase{"NeverComesBack",
                [](VirtualController& c) {
                  c.settings().afterRun = VirtualController::AfterRun::NeverReturns;
                },
                flash::kExitUpdateFailed, "failure", "did not come back in normal use within 5 s",
                "not-back", 1, false},
        // Back after 1.5 s, and said to be, then gone again before the verdict at 5 s: the
        // window's rule says failure, and so does the terminal.
        EndCase{"ComesBackAndDropsOutAgain",
                [](VirtualController& c) {
                  emulated::Bus::instance().schedule(3500, [&c] { c.unplug(); });
                },
                flash::kExitUpdateFailed, "failure", "did not come back in normal use within 5 s",
                "not-back", 1, true},
        EndCase{"ComesBackTooLate", [](VirtualController& c) { c.settings().returnDelayMs = 5600; },
                flash::kExitUpdateFailed, "failure", "did not come back in normal use within 5 s",
                "not-back", 1, false},
        EndCase{"NoBootLoaderWithinTheWait", nullptr, flash::kExitNoBootLoader, "",
                "no boot loader came within the wait (2 s)", "no-boot-loader", 0, false}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(SessionTest, ABootLoaderThatArrivesDuringTheWaitIsUpdated) {
  bus().schedule(1500, [this] { controller->plugInBootLoader(); });
  EXPECT_EQ(run(updateOptions(2)), flash::kExitSuccess) << errors;
  ASSERT_EQ(eventsNamed("waiting").size(), 1u);
  EXPECT_EQ(controller->runCommands(), 1u);
}

// What this user may not open is named with the command that grants access, at once.
TEST_F(SessionTest, ABootLoaderThisUserMayNotOpenEndsTheWaitWithFour) {
  controller->plugInBootLoader();
  for (const std::string& path : bus().paths())
    bus().setOpenable(bus().findByPath(path)->id, false);
  for (const bool status : {false, true}) {
    Options options = updateOptions(2);  // a missed refusal ends in 3, not in a wait for ever
    if (status) {
      options.command = Options::Command::Status;
      options.waitSeconds.reset();
    }
    EXPECT_EQ(run(options), flash::kExitNoPermission) << status;
    const auto error = eventsNamed("error");
    ASSERT_EQ(error.size(), 1u) << status;
    EXPECT_EQ(error[0]["nodes"].toArray().size(), 1) << status;
    EXPECT_EQ(error[0]["hint"].toString().toStdString(), platform::accessHint()) << status;
    EXPECT_NE(errors.find(platform::accessHint()), std::string::npos) << status;
  }
  EXPECT_TRUE(controller->requests().empty());
}

// ---- the batch ----------------------------------------------------------------------------

TEST_F(SessionTest, BatchUpdatesOneControllerAfterTheOtherUntilCtrlC) {
  controller->plugInBootLoader();
  const char markers[] = {'0', '2', '1'};  // three kinds of hardware on the bench
  // After each result: off the bench, and the next one in its boot loader; after the third,
  // Ctrl-C while the batch waits.
  onEvent = [this, &markers](const QJsonObject& event) {
    if (event["event"] != "controller") return;
    (next.empty() ? *controller : *next.back()).unplug();
    if (next.size() == 2) {
      std::raise(SIGINT);
      return;
    }
    next.push_back(std::make_unique<VirtualController>(bus()));
    next.back()->settings().identification =
        VirtualController::identificationForVariant(markers[next.size()]);
    next.back()->plugInBootLoader();
  };
  EXPECT_EQ(run(updateOptions(std::nullopt, true)), flash::kExitInterrupted) << errors;

  const auto lines = eventsNamed("controller");
  ASSERT_EQ(lines.size(), 3u);
  const int variants[] = {17, 16, 15};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["result"], "success") << i;
    EXPECT_EQ(lines[i]["variant"].toInt(), variants[i]) << i;
    EXPECT_EQ(lines[i]["identification"].toString().left(8),
              QString("QLW3847") + QChar(i == 0 ? '3' : markers[i]))
        << i;
    EXPECT_GT(lines[i]["seconds"].toDouble(), 0.0) << i;
  }
  EXPECT_EQ(controller->runCommands(), 1u);
  for (const auto& device : next) EXPECT_EQ(device->runCommands(), 1u);
  const auto summary = eventsNamed("summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["updated"].toInt(), 3);
  EXPECT_EQ(summary[0]["failed"].toInt(), 0);
  EXPECT_TRUE(summary[0]["interrupted"].toBool());
}

TEST_F(SessionTest, BatchWaitsForAFailedBootLoaderToLeaveAndEndsWithFailureWhenTheWaitRunsOut) {
  // The first connects to no known hardware and stays in its boot loader: it is not updated
  // again and again, but only once it has been unplugged and plugged in again.
  controller->settings().identification = VirtualController::identificationForVariant('4');
  controller->plugInBootLoader();
  int results = 0;
  onEvent = [this, &results](const QJsonObject& event) {
    if (event["event"] != "controller") return;
    if (++results == 1) {
      bus().schedule(3000, [this] { controller->unplug(); });
      bus().schedule(4000, [this] {  // a person's pace: plugged in again a second later
        controller->settings().identification = VirtualController::identificationForVariant('3');
        controller->plugInBootLoader();
      });
    }
  };
  EXPECT_EQ(run(updateOptions(5, true)), flash::kExitUpdateFailed) << errors;
  const auto lines = eventsNamed("controller");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["result"], "failure");
  EXPECT_EQ(lines[0]["identification"], "QLW38474A104");  // shown, although no variant has it
  EXPECT_FALSE(lines[0].contains("variant"));
  EXPECT_NE(lines[0]["step"].toString().indexOf("unknown identification text"), -1);
  EXPECT_EQ(lines[1]["result"], "success");
  const auto summary = eventsNamed("summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["updated"].toInt(), 1);
  EXPECT_EQ(summary[0]["failed"].toInt(), 1);
  EXPECT_FALSE(summary[0]["interrupted"].toBool());
}

// ---- many controllers on one machine --------------------------------------------------------

// The verdict is about the controller that was updated, on its own port; other pads and boot
// loaders attached beside it change nothing.
struct NeighbourCase {
  const char* name;
  VirtualController::AfterRun afterRun;
  std::function<void(VirtualController&)> neighbour;  // the other controller, as it is attached
  int exitCode;
  const char* result;
  const char* code;  // of a failure
};
void PrintTo(const NeighbourCase& c, std::ostream* os) {
  *os << c.name;
}

class Neighbours : public SessionTest, public testing::WithParamInterface<NeighbourCase> {};

TEST_P(Neighbours, TheVerdictIsAboutTheUpdatedControllerAlone) {
  const NeighbourCase& c = GetParam();
  VirtualController other(bus());
  other.settings().identification = VirtualController::identificationForVariant('3');
  c.neighbour(other);
  controller->settings().afterRun = c.afterRun;
  controller->plugInBootLoader();
  // The neighbour, if it is a boot loader, comes first in the walk: another updater has it.
  std::string otherLoader;
  for (const platform::InterfaceAccess& entry : platform::interfaceAccess())
    if (entry.port == other.port() && entry.vendorId == 0x0416) otherLoader = entry.path;
  if (!otherLoader.empty()) bus().setLockedElsewhere(otherLoader, true);
  const std::string port = controller->port();

  EXPECT_EQ(run(updateOptions(5)), c.exitCode) << errors;
  const auto results = eventsNamed("result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["result"], c.result);
  if (*c.code != '\0') {
    EXPECT_EQ(results[0]["code"], c.code);
  }
  EXPECT_EQ(controller->runCommands(), 1u);
  EXPECT_TRUE(other.requests().empty());
  // Every event from the find on names the boot loader that was programmed, and its port.
  bool found = false;
  for (const QJsonObject& event : events) {
    found = found || event["event"] == "found";
    if (!found) continue;
    SCOPED_TRACE(QJsonDocument(event).toJson().toStdString());
    EXPECT_EQ(event["device"]["port"].toString().toStdString(), port);
    EXPECT_NE(event["device"]["path"].toString().toStdString(), otherLoader);
  }
  EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(
    ManyControllers, Neighbours,
    testing::Values(
        NeighbourCase{"NeverBackBesideAnotherPad", VirtualController::AfterRun::NeverReturns,
                      [](VirtualController& pad) { pad.plugIn(); }, flash::kExitUpdateFailed,
                      "failure", "not-back"},
        NeighbourCase{"BackBesideAnotherPad", VirtualController::AfterRun::ComesBack,
                      [](VirtualController& pad) { pad.plugIn(); }, flash::kExitSuccess, "success",
                      ""},
        NeighbourCase{"BackBesideAClaimedBootLoader", VirtualController::AfterRun::ComesBack,
                      [](VirtualController& loader) { loader.plugInBootLoader(); },
                      flash::kExitSuccess, "success", ""},
        NeighbourCase{"BackOnAnotherPort", VirtualController::AfterRun::ComesBackElsewhere,
                      [](VirtualController&) {}, flash::kExitUpdateFailed, "failure", "not-back"},
        NeighbourCase{"StayedBesideAnotherPad", VirtualController::AfterRun::StaysInLoader,
                      [](VirtualController& pad) { pad.plugIn(); }, flash::kExitUpdateFailed,
                      "failure", "stayed-in-boot-loader"}),
    [](const auto& info) { return std::string(info.param.name); });

// In a batch, a failed controller is not taken again until it has left its own port: another
// device unplugged meanwhile (a mouse, another pad) changes nothing, and the summary counts it
// once.
TEST_F(SessionTest, BatchTakesAFailedControllerAgainOnlyOnceItHasLeftItsOwnPort) {
  controller->settings().identification = VirtualController::identificationForVariant('4');
  controller->plugInBootLoader();
  VirtualController pad(bus());
  pad.plugIn();
  const int mouse = bus().attach(std::make_shared<testing_support::ScriptedDevice>(0x046D, 0xC077));
  onEvent = [&](const QJsonObject& event) {
    if (event["event"] != "controller") return;
    bus().schedule(1000, [&, mouse] { bus().detach(mouse); });
    bus().schedule(1500, [&] { pad.unplug(); });
  };
  EXPECT_EQ(run(updateOptions(4, true)), flash::kExitUpdateFailed) << errors;
  EXPECT_EQ(eventsNamed("controller").size(), 1u);
  const auto summary = eventsNamed("summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["failed"].toInt(), 1);
  EXPECT_EQ(summary[0]["updated"].toInt(), 0);
  std::size_t versionRequests = 0;
  for (const VirtualController::Request& request : controller->requests())
    versionRequests += commandOf(request) == isp::kCmdGetVersion;
  EXPECT_EQ(versionRequests, 1u);
}

// ---- signals during a run -----------------------------------------------------------------

struct SignalCase {
  const char* name;
  bool batch;
  std::vector<int> signalsAt30Percent;
  const char* result;       // of the run in progress
  std::uint32_t bytesLeft;  // a run cut short leaves data unsent; a finished one none
  int exitCode = flash::kExitInterrupted;  // 128 + the signal that ended the program
  bool asked = false;                      // a question said what stopping would mean
};
// Test names show the case, not its bytes.
void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class SignalsDuringARun : public SessionTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(SignalsDuringARun, EndTheConnectionOnceOrLetTheBatchFinishTheController) {
  const SignalCase& c = GetParam();
  controller->plugInBootLoader();
  onEvent = [&c](const QJsonObject& event) {
    if (event["event"] == "progress" && event["percent"].toInt() == 30)
      for (int number : c.signalsAt30Percent) std::raise(number);
  };
  EXPECT_EQ(run(updateOptions(std::nullopt, c.batch)), c.exitCode) << errors;
  EXPECT_EQ(eventsNamed("question").size(), c.asked ? 1u : 0u);
  EXPECT_EQ(errors.find("Press Ctrl-C again to stop") != std::string::npos, c.asked) << errors;

  const auto results = eventsNamed(c.batch ? "controller" : "result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["result"].toString().toStdString(), c.result);
  // The chip was told "run APROM" exactly once, and nothing came after it.
  EXPECT_EQ(controller->runCommands(), 1u);
  EXPECT_EQ(requestsAfterRun(*controller), 0u);
  const auto& requests = controller->requests();
  std::size_t continuations = 0;
  for (const auto& request : requests) continuations += commandOf(request) == isp::kCmdContinue;
  const std::size_t allContinuations = (82180 - 48 + 55) / 56;
  if (c.bytesLeft == 0) {
    EXPECT_EQ(continuations, allContinuations);
  } else {
    EXPECT_LT(continuations, allContinuations * 4 / 10);
  }
  EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, SignalsDuringARun,
    testing::Values(
        SignalCase{
            "CtrlCAsksAndTheRunGoesOn", false, {SIGINT}, "success", 0, flash::kExitSuccess, true},
        SignalCase{"CtrlCTwiceStops",
                   false,
                   {SIGINT, SIGINT},
                   "interrupted",
                   1,
                   flash::kExitInterrupted,
                   true},
        SignalCase{"Term", false, {SIGTERM}, "interrupted", 1, flash::kExitTerminated},
        SignalCase{"Hangup", false, {SIGHUP}, "interrupted", 1, flash::kExitHangUp},
        SignalCase{
            "TermThenCtrlC", false, {SIGTERM, SIGINT}, "interrupted", 1, flash::kExitTerminated},
        SignalCase{"BatchCtrlCFinishesTheController", true, {SIGINT}, "success", 0},
        SignalCase{"BatchCtrlCTwiceEndsNow", true, {SIGINT, SIGINT}, "interrupted", 1},
        SignalCase{"BatchTermEndsNow", true, {SIGTERM}, "interrupted", 1, flash::kExitTerminated}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

TEST_F(SessionTest, CtrlCBeforeTheStreamEndsTheConnectionBeforeAnythingIsErased) {
  controller->plugInBootLoader();
  onEvent = [](const QJsonObject& event) {
    if (event["event"] == "variant") std::raise(SIGINT);
  };
  EXPECT_EQ(run(updateOptions()), flash::kExitInterrupted);
  EXPECT_NE(errors.find("ended before anything was written"), std::string::npos) << errors;
  EXPECT_LE(controller->runCommands(), 1u);
  for (const auto& request : controller->requests())
    EXPECT_NE(commandOf(request), isp::kCmdUpdateAprom);
  EXPECT_EQ(requestsAfterRun(*controller), 0u);
}

// ---- SIGTERM while the exchange waits: the run ends the connection, once ------------------

// When SIGTERM comes: during the connect sequence's settling pause, while the device holds the
// stream's first packet (which erases APROM), or while it holds "run APROM" itself.
struct TermCase {
  const char* name;
  std::uint8_t heldCommand;  // the write the device holds; 0: none (SIGTERM in the pause)
  std::uint32_t runCommands;
  const char* said;  // on standard error
};
void PrintTo(const TermCase& c, std::ostream* os) {
  *os << c.name;
}

class TermDuringAWait : public SessionTest, public testing::WithParamInterface<TermCase> {};

TEST_P(TermDuringAWait, SendsRunApromOnceAndSaysWhatItLeft) {
  const TermCase& c = GetParam();
  constexpr std::uint32_t kHoldMs = 400;
  auto termSoon = [] { bus().schedule(30, [] { std::raise(SIGTERM); }); };
  auto device = std::make_shared<testing_support::ScriptedDevice>(
      0x0416, 0xA316,
      testing_support::wholeRunLoader(
          variantByIndex(8)->expectedChecksum,
          [&c](std::uint8_t command) { return command == c.heldCommand ? kHoldMs : 0u; },
          [&c, &termSoon](std::uint8_t command) {
            if (command == c.heldCommand) termSoon();
          }));
  bus().attach(device);
  onEvent = [&c, &termSoon](const QJsonObject& event) {
    if (c.heldCommand == 0 && event["event"] == "found") termSoon();  // the pause comes next
  };
  EXPECT_EQ(run(updateOptions()), flash::kExitTerminated) << errors;

  std::size_t runCommands = 0;
  for (const auto& packet : device->received) runCommands += packet[0] == isp::kCmdRunAprom;
  EXPECT_EQ(runCommands, c.runCommands);
  if (c.heldCommand == 0) {
    EXPECT_TRUE(device->received.empty());
  }
  EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
  const auto results = eventsNamed("result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["result"], "interrupted");
  EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, TermDuringAWait,
    testing::Values(
        TermCase{"InTheConnectPause", 0, 0, "ended before anything was written"},
        TermCase{"WhileTheFirstPacketIsHeld", isp::kCmdUpdateAprom, 1, "ended during programming"},
        TermCase{"WhileRunApromIsHeld", isp::kCmdRunAprom, 1, "interrupted after the update"}),
    [](const testing::TestParamInfo<TermCase>& info) { return info.param.name; });

// Every event of a run, of a failure and of a refusal names its device once one is found, and
// then its boot loader's version and variant once the boot loader has said them.
struct DeviceCase {
  const char* name;
  std::function<void(VirtualController&)> prepare;
  int exitCode;
  const char* code;  // of the error event; "" for none
  bool variantKnown;
};
void PrintTo(const DeviceCase& c, std::ostream* os) {
  *os << c.name;
}

class EventsNameTheDevice : public SessionTest, public testing::WithParamInterface<DeviceCase> {};

TEST_P(EventsNameTheDevice, FromFoundToTheEnd) {
  const DeviceCase& c = GetParam();
  c.prepare(*controller);
  controller->plugInBootLoader();
  EXPECT_EQ(run(updateOptions(2)), c.exitCode) << errors;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"], "found");
  bool found = false, variantSeen = false;
  for (const QJsonObject& event : events) {
    found = found || event["event"] == "found";
    if (!found) continue;
    const QJsonObject device = event["device"].toObject();
    EXPECT_TRUE(device["path"].toString().startsWith("/dev/"))
        << event["event"].toString().toStdString();
    EXPECT_EQ(device["vendorId"], "0416");
    EXPECT_EQ(device["productId"], "a316");
    variantSeen = variantSeen || event["event"] == "variant";
    if (variantSeen) {
      EXPECT_EQ(device["loaderVersion"], "0x23");
      EXPECT_EQ(device["variant"], 17);
    } else {
      EXPECT_FALSE(device.contains("variant"));
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(variantSeen, c.variantKnown);
  const auto errorEvents = eventsNamed("error");
  if (*c.code == '\0') {
    EXPECT_TRUE(errorEvents.empty());
  } else {
    ASSERT_EQ(errorEvents.size(), 1u);
    EXPECT_EQ(errorEvents[0]["code"].toString().toStdString(), c.code);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flash, EventsNameTheDevice,
    testing::Values(DeviceCase{"Success", [](VirtualController&) {}, flash::kExitSuccess, "", true},
                    DeviceCase{"Failure",
                               [](VirtualController& c) {
                                 c.injectFault(
                                     faultOn(FaultKind::WrongChecksum, isp::kCmdUpdateAprom));
                               },
                               flash::kExitUpdateFailed, "no-reply", true},
                    DeviceCase{"RefusedHardware",
                               [](VirtualController& c) {
                                 c.settings().identification = {'X', 'Y', 'Z', '0', '0', '0',
                                                                '0', '0', '0', '0', '0', '0'};
                               },
                               flash::kExitUpdateFailed, "unknown-hardware", false}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

// ---- status ------------------------------------------------------------------------------

TEST_F(SessionTest, StatusListsTheBootLoaderAndTheControllerAndProbeWritesNothing) {
  controller->plugInBootLoader();
  VirtualController pad(bus());
  pad.plugIn();
  Options options;
  options.command = Options::Command::Status;
  options.json = true;
  options.probe = true;
  EXPECT_EQ(run(options), flash::kExitSuccess) << errors;

  const auto devices = eventsNamed("device");
  ASSERT_EQ(devices.size(), 2u);
  QStringList kinds;
  for (const auto& device : devices) {
    kinds << device["kind"].toString();
    EXPECT_EQ(device["access"], "granted");
    EXPECT_TRUE(device["node"].toString().startsWith("/dev/"));
  }
  kinds.sort();
  EXPECT_EQ(kinds, QStringList({"bootLoader", "controller"}));
  const auto probes = eventsNamed("probe");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0]["variant"].toInt(), 17);
  EXPECT_EQ(probes[0]["caption"], "Quellpad V3.0 20180309 33V18");
  EXPECT_EQ(probes[0]["loaderVersion"], "0x23");
  EXPECT_EQ(probes[0]["identification"], "QLW38473A103");
  EXPECT_EQ(probes[0]["device"].toObject()["variant"], 17);
  EXPECT_EQ(probes[0]["device"].toObject()["path"], probes[0]["node"]);
  // The syncs and the version request, nothing else: the boot loader stays as it was.
  std::vector<std::uint32_t> commands;
  for (const auto& request : controller->requests()) commands.push_back(commandOf(request));
  EXPECT_EQ(commands, (std::vector<std::uint32_t>{isp::kCmdSyncPackno, isp::kCmdSyncPackno,
                                                  isp::kCmdGetVersion}));
  EXPECT_EQ(controller->mode(), VirtualController::Mode::BootLoader);
  EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
}

// ---- one program per boot loader -----------------------------------------------------------

struct ClaimedCase {
  const char* name;
  bool status;  // status --probe, else update
};
void PrintTo(const ClaimedCase& c, std::ostream* os) {
  *os << c.name;
}

class ABootLoaderAnotherProgramHas : public SessionTest,
                                     public testing::WithParamInterface<ClaimedCase> {};

TEST_P(ABootLoaderAnotherProgramHas, IsSentNothingAndTheExitCodeSaysSo) {
  controller->plugInBootLoader();
  for (const std::string& path : bus().paths()) bus().setLockedElsewhere(path, true);
  Options options = updateOptions(5);
  if (GetParam().status) {
    options.command = Options::Command::Status;
    options.probe = true;
  }
  EXPECT_EQ(run(options), flash::kExitLoaderInUse) << errors;
  EXPECT_NE(errors.find("another updater is using the controller"), std::string::npos) << errors;
  EXPECT_TRUE(controller->requests().empty());
  EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
}

// Another updater waits for the boot loader and takes it in the moment between this one's look
// that found it and the start of the update: the run is refused, sends nothing, and the exit
// code is the same as for a boot loader claimed from the start.
TEST_F(SessionTest, ABootLoaderTakenBetweenItsFindingAndTheUpdateIsSentNothing) {
  controller->plugInBootLoader();
  for (const std::string& path : bus().paths()) bus().claimElsewhereWhenReleased(path);
  EXPECT_EQ(run(updateOptions(5)), flash::kExitLoaderInUse) << errors;
  EXPECT_NE(errors.find("another updater took the boot loader"), std::string::npos) << errors;
  EXPECT_TRUE(controller->requests().empty());
  EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
}

INSTANTIATE_TEST_SUITE_P(Flash, ABootLoaderAnotherProgramHas,
                         testing::Values(ClaimedCase{"Update", false},
                                         ClaimedCase{"StatusProbe", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
