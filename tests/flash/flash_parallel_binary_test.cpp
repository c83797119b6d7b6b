// quellpad-flash update --parallel itself, through the Linux backend, with real worker
// processes, against eight virtual controllers behind hidraw nodes faked by umockdev.
//
//   umockdev-wrapper flash_parallel_binary_test QUELLPAD_FLASH
//
// This program owns the test bed and the controllers; quellpad-flash runs as its child and
// starts a worker (itself again) per boot loader. Each controller sits on a USB port of its
// own and restarts there, so the restarts of a run come close together: eight boot loaders
// leave and seven pads arrive within moments.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "child_process.h"
#include "core/updater_state.h"
#include "image/intel_hex.h"
#include "isp/isp_packet.h"
#include "model_behind_hidraw.h"
#include "update/firmware_variants.h"

namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::Clock;
using emulated::VirtualController;

std::string flashProgram;  // the quellpad-flash under test
std::string workFolder;    // the test bed's private folder; the children's output goes there

constexpr std::size_t kControllers = 8;
// Each controller's hardware variant, by index: the four known ones, twice over.
constexpr char kVariantChar[kControllers] = {'0', '1', '2', '3', '3', '2', '1', '0'};
int variantOf(char variant) {
  switch (variant) {
    case '0':
      return 8;
    case '1':
      return 15;
    case '2':
      return 16;
    default:
      return 17;
  }
}

std::uint32_t commandOf(const VirtualController::Request& request) {
  const auto& p = request.packet;
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// The processes whose parent is `parent`, from /proc.
std::set<pid_t> childrenOf(pid_t parent) {
  std::set<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = line.rfind(')');  // the name may hold spaces and parentheses
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      children.insert(pid);
  }
  closedir(proc);
  return children;
}

class FlashParallelBinary : public testing::Test {
 protected:
  struct Run {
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
  // Called while the child runs, after each look at its output and the faked bus; true ends
  // the wait for the child (which the caller then ends itself).
  using WhileRunning = std::function<bool(ChildProcess&)>;

  // Starts quellpad-flash with `arguments` and follows the faked bus until it ends.
  Run runFlash(const std::vector<std::string>& arguments, const WhileRunning& whileRunning = {}) {
    static int runs = 0;
    const std::string log = workFolder + "/parallel-" + std::to_string(++runs) + ".log";
    e2e::Environment environment = e2e::currentEnvironment();
    e2e::setVariable(environment, "QUELLPAD_ALLOW_TEST_FIRMWARE", "1");
    std::vector<std::string> argv{flashProgram};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess child(e2e::Launch{argv, environment, log, false});
    Run run;
    const auto deadline = Clock::now() + 120s;
    for (bool ended = false; !ended;) {
      ended = child.waitForExit(Clock::now(), &run.status);
      model.followBus();
      if (!ended && whileRunning && whileRunning(child)) {
        ended = child.waitForExit(Clock::now() + 10s, &run.status);
        EXPECT_TRUE(ended) << "quellpad-flash did not end";
      }
      if (!ended && Clock::now() > deadline) {
        ADD_FAILURE() << "quellpad-flash did not end within 120 s";
        break;
      }
      if (!ended) std::this_thread::sleep_for(10ms);
    }
    std::ifstream file(log, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(file), {});
    std::size_t start = 0;
    for (std::size_t end; (end = run.output.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = run.output.substr(start, end - start);
      if (line.empty() || line[0] != '{') continue;
      run.events.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
      EXPECT_FALSE(run.events.back().isEmpty()) << "not a JSON object: " << line;
    }
    return run;
  }

  void plugInBootLoaders() {
    // Eight restarts come close together: each node change waits for the monitors of the
    // parent and its workers to take the events of the one before (as the model always does
    // when the monitors are other processes').
    for (std::size_t i = 0; i < kControllers; ++i) {
      model.withController(i, [i](VirtualController& controller) {
        controller.settings().identification =
            VirtualController::identificationForVariant(kVariantChar[i]);
      });
      model.plugInBootLoader(i);
      ASSERT_FALSE(model.loaderNode(i).empty()) << i;
    }
  }

  std::string portOf(std::size_t index) {
    return model.withController(index, [](VirtualController& c) { return c.port(); });
  }

  // The chip's APROM holds the variant's image, and nothing after it.
  void expectFlashHolds(std::size_t index, int variant) {
    const std::vector<std::string_view> lines = splitLines(*firmwareText(variant));
    std::vector<std::uint8_t> image(kApromImageCapacity);
    ImageInfo info;
    ASSERT_TRUE(readIntelHexLines(lines, kApromImageCapacity, image, info));
    model.withController(index, [&](VirtualController& controller) {
      const std::vector<std::uint8_t>& aprom = controller.aprom();
      ASSERT_LT(info.startAddress + info.size, aprom.size());
      EXPECT_TRUE(
          std::equal(image.begin(), image.begin() + info.size, aprom.begin() + info.startAddress))
          << "controller " << index;
      EXPECT_EQ(aprom[info.startAddress + info.size], 0xFF) << "controller " << index;
    });
  }

  linux_backend_test::ModelBehindHidraw model{{}, kControllers};  // no udev monitor here
};

TEST_F(FlashParallelBinary, EightBootLoadersAtOnceOneOfWhichNeverComesBack) {
  constexpr std::size_t kLost = 5;  // its chip leaves after "run APROM" and never returns
  model.withController(kLost, [](VirtualController& controller) {
    controller.settings().afterRun = VirtualController::AfterRun::NeverReturns;
  });
  plugInBootLoaders();
  const Run run = runFlash({"update", "--parallel", "--json"});
  EXPECT_EQ(WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1, 1)
      << e2e::describeStatus(run.status) << "\n"
      << run.output;

  // Each controller is named once, by its port, with its own outcome.
  std::map<std::string, QJsonObject> resultByPort;
  for (const QJsonObject& result : run.named("result")) {
    const std::string port = result["device"]["port"].toString().toStdString();
    EXPECT_TRUE(resultByPort.emplace(port, result).second) << "named twice: " << port;
  }
  ASSERT_EQ(resultByPort.size(), kControllers) << run.output;
  for (std::size_t i = 0; i < kControllers; ++i) {
    const auto found = resultByPort.find(portOf(i));
    ASSERT_NE(found, resultByPort.end()) << "controller " << i << " on " << portOf(i);
    const QJsonObject& result = found->second;
    EXPECT_FALSE(result["device"]["path"].toString().isEmpty()) << i;
    EXPECT_EQ(result["variant"].toInt(), variantOf(kVariantChar[i])) << i;
    EXPECT_EQ(result["result"].toString().toStdString(), i == kLost ? "failure" : "success")
        << i << ": " << QJsonDocument(result).toJson().toStdString();
    // Every chip was told to start its application once, and heard nothing after that.
    model.withController(i, [i](VirtualController& controller) {
      EXPECT_EQ(controller.runCommands(), 1u) << i;
      ASSERT_FALSE(controller.requests().empty()) << i;
      EXPECT_EQ(commandOf(controller.requests().back()), isp::kCmdRunAprom) << i;
    });
    if (i != kLost) expectFlashHolds(i, variantOf(kVariantChar[i]));
  }
  const auto summary = run.named("summary");
  ASSERT_EQ(summary.size(), 1u) << run.output;
  EXPECT_EQ(summary[0]["updated"].toInt(), 7);
  EXPECT_EQ(summary[0]["failed"].toInt(), 1);
  EXPECT_EQ(summary[0]["interrupted"].toBool(), false);
}

// The parent dies while every worker waits for a reply: each worker ends its connection and
// its process at once, the chip told to start its application only where the connect
// sequence had completed.
TEST_F(FlashParallelBinary, WorkersEndTheirConnectionsWhenTheParentIsKilled) {
  // Where each worker is held: the answer to the request after this many is held back. The
  // first worker is in the middle of its connect sequence (five exchanges), the next in the
  // erase that starts the stream (request 7), the others at places along the stream.
  constexpr std::size_t kHeldAfter[kControllers] = {2, 6, 100, 300, 500, 700, 900, 1200};
  constexpr std::size_t kConnectExchanges = 5;
  for (std::size_t i = 0; i < kControllers; ++i) model.holdAnswersFrom(i, kHeldAfter[i]);
  plugInBootLoaders();
  std::set<pid_t> workers;
  Clock::time_point killed;
  const Run run = runFlash({"update", "--parallel", "--json"}, [&](ChildProcess& parent) {
    for (std::size_t i = 0; i < kControllers; ++i)
      if (model.answersHeld(i) == 0) return false;
    // Every worker waits for its held answer now: the parent dies, its workers stay alone.
    workers = childrenOf(parent.pid());
    parent.sendSignal(SIGKILL);
    killed = Clock::now();
    return true;
  });
  ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL)
      << e2e::describeStatus(run.status) << "\n"
      << run.output;
  EXPECT_EQ(workers.size(), kControllers) << run.output;

  // The workers come to this process (a subreaper), which sees each end. A worker that waited
  // out its reply's time-out (5 s, 20 s for the erase) instead would end too late, and with
  // the exit code of a failed update.
  std::map<pid_t, int> endings;
  while (endings.size() < workers.size() && Clock::now() < killed + 4s) {
    model.followBus();
    for (const pid_t worker : workers) {
      int status = 0;
      if (endings.count(worker) == 0 && waitpid(worker, &status, WNOHANG) == worker)
        endings[worker] = status;
    }
    std::this_thread::sleep_for(10ms);
  }
  for (const pid_t worker : workers) {
    const auto ending = endings.find(worker);
    if (ending == endings.end()) {
      ADD_FAILURE() << "worker " << worker << " still runs 4 s after its parent was killed";
      kill(worker, SIGKILL);
      waitpid(worker, nullptr, 0);
      continue;
    }
    // Ended by its own exit on SIGTERM, not by the signal's default action.
    EXPECT_EQ(ending->second, W_EXITCODE(143, 0))
        << "worker " << worker << ": " << e2e::describeStatus(ending->second);
    EXPECT_NE(access(("/proc/" + std::to_string(worker)).c_str(), F_OK), 0) << worker;
  }
  model.releaseHeldAnswers();
  model.followBus();

  for (std::size_t i = 0; i < kControllers; ++i) {
    const bool connected = kHeldAfter[i] + 1 > kConnectExchanges;
    model.withController(i, [&](VirtualController& controller) {
      const auto& requests = controller.requests();
      EXPECT_EQ(controller.runCommands(), connected ? 1u : 0u) << "controller " << i;
      // Nothing after the held request but, where connected, the one "run APROM".
      ASSERT_EQ(requests.size(), kHeldAfter[i] + (connected ? 2 : 1)) << "controller " << i;
      if (connected) {
        EXPECT_EQ(commandOf(requests.back()), isp::kCmdRunAprom) << i;
      }
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: umockdev-wrapper %s QUELLPAD_FLASH\n", argv[0]);
    return 2;
  }
  flashProgram = argv[1];
  // The test bed first: every process started later finds its /sys and /dev.
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  workFolder = std::getenv("TMPDIR");
  // Workers whose parent is killed come to this process, which waits for them (and so can
  // tell when each has ended).
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  return RUN_ALL_TESTS();
}
