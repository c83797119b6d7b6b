// quellpad-flash update --parallel over the emulated backend, with workers forked over copies
// of the bus (flash/fork_worker_launcher.h): each child updates its own copy of the controller
// it was handed, and notes what that copy saw (its requests and its 0xABs) in memory shared
// with this process before the fork.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/updater_state.h"
#include "flash/error_codes.h"
#include "flash/exit_codes.h"
#include "flash/fork_worker_launcher.h"
#include "flash/parallel_session.h"
#include "platform/emulated/virtual_controller.h"
#include "platform/platform.h"
#include "unix/shutdown_signals.h"
#include "update/update_run.h"
#include "words/words.h"

namespace {

using emulated::VirtualController;
using Fault = VirtualController::Fault;
using FaultKind = VirtualController::FaultKind;

constexpr int kMostControllers = 8;

// What a worker's child saw of the controllers, one slot per controller of the test.
struct ChildRecord {
  int exitCode;       // -1: no worker ran for it
  int requests;       // requests its copy of this controller received
  int runCommands;    // 0xABs among them
  int othersTouched;  // requests the child's copies of the other controllers received
};

class ParallelSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    bus().reset();
    resetUpdaterState();
    void* shared = mmap(nullptr, sizeof(ChildRecord) * kMostControllers, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    records = static_cast<ChildRecord*>(shared);
    for (int i = 0; i < kMostControllers; ++i) records[i] = {-1, 0, 0, 0};
  }
  void TearDown() override {
    controllers.clear();
    bus().reset();
    munmap(records, sizeof(ChildRecord) * kMostControllers);
  }
  static emulated::Bus& bus() { return emulated::Bus::instance(); }

  VirtualController& addController() {
    controllers.push_back(std::make_unique<VirtualController>(bus()));
    controllers.back()->settings().identification =
        VirtualController::identificationForVariant('3');
    return *controllers.back();
  }
  void plugAllIn() {
    for (auto& controller : controllers) controller->plugInBootLoader();
  }
  std::string loaderPath(int index) const {
    for (const platform::InterfaceAccess& entry : platform::interfaceAccess())
      if (entry.port == controllers[index]->port() &&
          entry.productId == VirtualController::kLoaderProductId)
        return entry.path;
    return {};
  }
  int indexOfPort(const std::string& port) const {
    for (std::size_t i = 0; i < controllers.size(); ++i)
      if (controllers[i]->port() == port) return static_cast<int>(i);
    return -1;
  }

  int run(bool batch, std::optional<std::uint32_t> waitSeconds = std::nullopt) {
    flash::Options options;
    options.command = flash::Options::Command::Update;
    options.json = true;
    options.parallel = true;
    options.batch = batch;
    options.waitSeconds = waitSeconds;
    events.clear();
    std::string pending;
    flash::Output output(
        true, {[this, &pending](const std::string& text) {
                 pending += text;
                 for (auto end = pending.find('\n'); end != std::string::npos;
                      end = pending.find('\n')) {
                   const QJsonObject event =
                       QJsonDocument::fromJson(QByteArray::fromStdString(pending.substr(0, end)))
                           .object();
                   pending.erase(0, end + 1);
                   ASSERT_FALSE(event.isEmpty());
                   events.push_back(event);
                   if (onEvent) onEvent(event);
                 }
               },
               [](const std::string&) {}, false});
    // In the child: what its copy of each controller saw.
    flash::ForkWorkerLauncher launcher([this](const flash::WorkerTask& task, int exitCode) {
      const int mine = indexOfPort(task.port);
      if (mine < 0) return;
      ChildRecord& record = records[mine];
      record.exitCode = exitCode;
      record.requests = static_cast<int>(controllers[mine]->requests().size());
      record.runCommands = static_cast<int>(controllers[mine]->runCommands());
      for (std::size_t i = 0; i < controllers.size(); ++i)
        if (static_cast<int>(i) != mine)
          record.othersTouched += static_cast<int>(controllers[i]->requests().size());
    });
    ShutdownSignals signals;
    flash::ParallelSession session(options, output, launcher);
    QObject::connect(&signals, &ShutdownSignals::received, &session,
                     &flash::ParallelSession::signalReceived);
    return session.run();
  }

  std::vector<QJsonObject> eventsNamed(const QString& name) const {
    std::vector<QJsonObject> found;
    for (const QJsonObject& event : events)
      if (event["event"].toString() == name) found.push_back(event);
    return found;
  }
  // The "result" of each controller's run, by the port its event names.
  std::map<std::string, std::vector<std::string>> resultsByPort() const {
    std::map<std::string, std::vector<std::string>> results;
    for (const QJsonObject& event : eventsNamed("result"))
      results[event["device"]["port"].toString().toStdString()].push_back(
          event["result"].toString().toStdString());
    return results;
  }

  std::vector<std::unique_ptr<VirtualController>> controllers;
  ChildRecord* records = nullptr;
  std::vector<QJsonObject> events;
  std::function<void(const QJsonObject&)> onEvent;
};

Fault faultOn(FaultKind kind, std::uint32_t command) {
  Fault fault{};
  fault.kind = kind;
  fault.command = command;
  return fault;
}

// ---- all at once: each controller once, with its own verdict -------------------------------

struct AllAtOnceCase {
  const char* name;
  int controllers;
  std::function<void(int index, VirtualController&)> prepare;  // before plugging in
  int exitCode;
  int updated, failed;
  // Per controller: its result ("" for none: no worker), and the 0xABs its copy received.
  std::function<const char*(int index)> result;
  std::function<int(int index)> runCommands;
  int heldByWindow = -1;  // a controller whose boot loader another program has claimed
};
void PrintTo(const AllAtOnceCase& c, std::ostream* os) {
  *os << c.name;
}

class AllAtOnce : public ParallelSessionTest, public testing::WithParamInterface<AllAtOnceCase> {};

TEST_P(AllAtOnce, EachControllerIsUpdatedByItsOwnWorkerAndNamedOnce) {
  const AllAtOnceCase& c = GetParam();
  for (int i = 0; i < c.controllers; ++i) c.prepare(i, addController());
  plugAllIn();
  if (c.heldByWindow >= 0) bus().setLockedElsewhere(loaderPath(c.heldByWindow), true);
  EXPECT_EQ(run(false), c.exitCode);
  if (c.heldByWindow >= 0) {
    const auto errors = eventsNamed("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["code"], "in-use");
    EXPECT_EQ(errors[0]["device"]["port"].toString().toStdString(),
              controllers[c.heldByWindow]->port());
  }

  const auto results = resultsByPort();
  std::set<std::string> workedOn;
  for (int i = 0; i < c.controllers; ++i) {
    SCOPED_TRACE("controller " + std::to_string(i));
    const std::string port = controllers[i]->port();
    const std::string expected = c.result(i);
    if (expected.empty()) {
      EXPECT_EQ(results.count(port), 0u);
      EXPECT_EQ(records[i].exitCode, -1);
    } else {
      ASSERT_EQ(results.count(port), 1u);
      EXPECT_EQ(results.at(port), std::vector<std::string>{expected});
      EXPECT_EQ(records[i].exitCode, expected == "success" ? 0 : 1);
      workedOn.insert(port);
    }
    EXPECT_EQ(records[i].runCommands, c.runCommands(i));
    // The worker opened the boot loader it was handed, and no other.
    EXPECT_EQ(records[i].othersTouched, 0);
    // The parent's own copy was never spoken to: only claimed, and let go.
    EXPECT_EQ(controllers[i]->requests().size(), 0u);
  }
  EXPECT_EQ(results.size(), workedOn.size());  // no result for a port that is not a controller's
  for (const QJsonObject& event : events)
    if (event["event"] != "summary") {
      EXPECT_TRUE(event["device"].isObject()) << QJsonDocument(event).toJson().toStdString();
    }
  const auto summary = eventsNamed("summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["updated"].toInt(), c.updated);
  EXPECT_EQ(summary[0]["failed"].toInt(), c.failed);
  EXPECT_FALSE(summary[0]["interrupted"].toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Flash, AllAtOnce,
    testing::Values(
        AllAtOnceCase{"EightOneFails", 8,
                      [](int i, VirtualController& c) {
                        if (i == 5) c.injectFault(faultOn(FaultKind::ShortReply, 0xB1));
                      },
                      flash::kExitUpdateFailed, 7, 1,
                      [](int i) { return i == 5 ? "failure" : "success"; },
                      [](int i) { return i == 5 ? 0 : 1; }},
        AllAtOnceCase{"OneStaysInItsBootLoaderBesideOthersThatComeBack", 3,
                      [](int i, VirtualController& c) {
                        if (i == 0)
                          c.settings().afterRun = VirtualController::AfterRun::StaysInLoader;
                      },
                      flash::kExitUpdateFailed, 2, 1,
                      [](int i) { return i == 0 ? "failure" : "success"; }, [](int) { return 1; }},
        AllAtOnceCase{"AWindowHoldsOneItIsLeftAlone", 3, [](int, VirtualController&) {},
                      flash::kExitLoaderInUse, 2, 0, [](int i) { return i == 1 ? "" : "success"; },
                      [](int i) { return i == 1 ? 0 : 1; }, 1}),
    [](const testing::TestParamInfo<AllAtOnceCase>& info) { return std::string(info.param.name); });

// ---- the person's language ----------------------------------------------------------------

// A worker's failure, whose JSON stays English, is told to a person in the person's language:
// the parent rebuilds its words from the result's codes.
TEST_F(ParallelSessionTest, AWorkersFailureIsToldInThePersonsLanguageAndItsJsonStaysEnglish) {
  addController().injectFault(faultOn(FaultKind::ShortReply, 0xB1));
  addController();
  plugAllIn();
  words::useLanguage("de");
  struct English {
    ~English() { words::useLanguage("en"); }
  } backToEnglish;

  // For scripts: the result's message is the English one.
  EXPECT_EQ(run(false), flash::kExitUpdateFailed);
  const auto results = eventsNamed("result");
  ASSERT_EQ(results.size(), 2u);
  QJsonObject failed;
  for (const QJsonObject& result : results)
    if (result["result"] == "failure") failed = result;
  ASSERT_FALSE(failed.isEmpty());
  const std::string step = failed["stepCode"].toString().toStdString();
  const flash::ErrorWords error = flash::describeFailedStep(UpdateStep::GetPartId);
  EXPECT_EQ(failed["code"].toString().toStdString(), error.code);
  const std::string englishDetail = describeFailure(UpdateStep::GetPartId, 0);
  EXPECT_EQ(failed["message"].toString().toStdString(),
            flash::wordsThenDetail(error, englishDetail));

  // For a person: the same failure in German, as a single run would say it.
  for (auto& controller : controllers) controller->plugInBootLoader();
  flash::Options options;
  options.command = flash::Options::Command::Update;
  options.parallel = true;
  std::string said;
  flash::Output output(false, {[&said](const std::string& text) { said += text; },
                               [&said](const std::string& text) { said += text; }, false});
  flash::ForkWorkerLauncher launcher([](const flash::WorkerTask&, int) {});
  flash::ParallelSession session(options, output, launcher);
  EXPECT_EQ(session.run(), flash::kExitUpdateFailed);
  const std::string german = words::format(
      words::translate("de", "failed: {error}"),
      {{"error",
        flash::personWordsThenDetail(error, describeFailure(UpdateStep::GetPartId, 0, "de"))}});
  // German words that are the English ones would prove nothing.
  ASSERT_STRNE(words::translate("de", std::string(error.words).c_str()),
               std::string(error.words).c_str());
  EXPECT_NE(said.find(german), std::string::npos) << said;
  EXPECT_EQ(said.find(std::string(error.words)), std::string::npos) << said;
  EXPECT_EQ(step, updateStepCode(UpdateStep::GetPartId));
}

// ---- Ctrl-C ---------------------------------------------------------------------------------

// Progress events by port: how far each worker has said its run is.
std::map<std::string, int> progressSoFar(const std::vector<QJsonObject>& events) {
  std::map<std::string, int> percent;
  for (const QJsonObject& event : events)
    if (event["event"] == "progress")
      percent[event["device"]["port"].toString().toStdString()] = event["percent"].toInt();
  return percent;
}

// A second Ctrl-C ends every connection: the chip of each controller whose connect sequence
// had completed is told to start its application, once; the others hear nothing more.
TEST_F(ParallelSessionTest, ASecondCtrlCEndsEveryConnectionWithOneRunApromForEachConnected) {
  bus().setClockMode(emulated::Bus::ClockMode::RealTime);
  constexpr int kStreaming = 4, kHeld = 2;
  for (int i = 0; i < kStreaming + kHeld; ++i) {
    VirtualController& controller = addController();
    controller.settings().latencyMs = 1;  // a stream of seconds: long past the signals
    // Held in its connect sequence: the part number's reply comes a minute late.
    if (i >= kStreaming) {
      Fault late = faultOn(FaultKind::DelayedReply, 0xB1);
      late.delayMs = 60000;
      controller.injectFault(late);
    }
  }
  plugAllIn();
  bool signalled = false;
  onEvent = [&](const QJsonObject&) {
    if (signalled) return;
    // Each streaming worker has said it is a tenth in: past its connect sequence.
    const auto percent = progressSoFar(events);
    for (int i = 0; i < kStreaming; ++i) {
      const auto found = percent.find(controllers[i]->port());
      if (found == percent.end() || found->second < 10) return;
    }
    signalled = true;
    std::raise(SIGINT);
    std::raise(SIGINT);
  };
  EXPECT_EQ(run(false), flash::kExitInterrupted);
  ASSERT_TRUE(signalled);
  const auto results = resultsByPort();
  for (int i = 0; i < kStreaming + kHeld; ++i) {
    SCOPED_TRACE("controller " + std::to_string(i));
    EXPECT_EQ(records[i].runCommands, i < kStreaming ? 1 : 0);
    ASSERT_EQ(results.count(controllers[i]->port()), 1u);
    EXPECT_EQ(results.at(controllers[i]->port()), std::vector<std::string>{"interrupted"});
  }
  const auto summary = eventsNamed("summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["failed"].toInt(), kStreaming + kHeld);
  EXPECT_TRUE(summary[0]["interrupted"].toBool());
}

// With --batch, a boot loader that arrives while others run is taken too; after a first
// Ctrl-C it is not, and the running ones finish.
struct ArrivalCase {
  const char* name;
  bool ctrlC;
  int exitCode;
  int updated;
  bool arrivalTaken;
};
void PrintTo(const ArrivalCase& c, std::ostream* os) {
  *os << c.name;
}
class ArrivalDuringARun : public ParallelSessionTest,
                          public testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalDuringARun, IsTakenUnlessAFirstCtrlCCameBefore) {
  const ArrivalCase& c = GetParam();
  bus().setClockMode(emulated::Bus::ClockMode::RealTime);
  for (int i = 0; i < 3; ++i) addController().settings().latencyMs = 1;
  controllers[0]->plugInBootLoader();
  controllers[1]->plugInBootLoader();
  bool arrived = false;
  onEvent = [&](const QJsonObject&) {
    if (arrived) return;
    const auto percent = progressSoFar(events);
    for (int i = 0; i < 2; ++i) {
      const auto found = percent.find(controllers[i]->port());
      if (found == percent.end() || found->second < 10) return;
    }
    arrived = true;
    if (c.ctrlC) std::raise(SIGINT);
    controllers[2]->plugInBootLoader();
  };
  EXPECT_EQ(run(true, 1), c.exitCode);
  ASSERT_TRUE(arrived);
  const auto results = resultsByPort();
  EXPECT_EQ(results.at(controllers[0]->port()), std::vector<std::string>{"success"});
  EXPECT_EQ(results.at(controllers[1]->port()), std::vector<std::string>{"success"});
  EXPECT_EQ(results.count(controllers[2]->port()), c.arrivalTaken ? 1u : 0u);
  EXPECT_EQ(records[2].exitCode, c.arrivalTaken ? 0 : -1);
  const auto summary = eventsNamed("summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["updated"].toInt(), c.updated);
  EXPECT_EQ(summary[0]["failed"].toInt(), 0);
  EXPECT_EQ(summary[0]["interrupted"].toBool(), c.ctrlC);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, ArrivalDuringARun,
    testing::Values(ArrivalCase{"WithoutCtrlC", false, flash::kExitSuccess, 3, true},
                    ArrivalCase{"AfterAFirstCtrlC", true, flash::kExitInterrupted, 2, false}),
    [](const testing::TestParamInfo<ArrivalCase>& info) { return std::string(info.param.name); });

}  // namespace
