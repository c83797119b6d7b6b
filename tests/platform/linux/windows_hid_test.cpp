// The windows backend through Wine's own HID stack: the Windows driver program
// (tests/windows/backend_driver.cpp) runs under Wine inside this program's umockdev test bed,
// where Wine's winebus.sys finds the faked hidraw nodes as it would find real ones, and the
// updater's code in the driver reaches them through SetupAPI, the HID library, overlapped
// ReadFile/WriteFile and RegisterDeviceNotification, all Wine's.
//
// Usage: windows_hid_tests DRIVER.exe [gtest options]; it must run under umockdev-wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "model_behind_hidraw.h"
#include "umockdev_hid.h"
#include "wine_session.h"

namespace windows_hid_test {
namespace {

using emulated::VirtualController;
using linux_backend_test::ModelBehindHidraw;
using namespace std::chrono_literals;

std::string driverExe;
std::unique_ptr<WineSession> session;

constexpr const char* kLoader = "0416:a316";
constexpr const char* kPad = "054c:05c4";
constexpr const char* kMouse = "046d:c077";     // another HID device
constexpr const char* kUsbStick = "0781:5567";  // a USB device without HID

// The driver program, one per test.
class Driver {
 public:
  Driver() : program_(driverExe) {}
  // A driver that has died already (its test has failed for it) takes no "quit": a throw out
  // of a destructor would end the whole program before the Wine session is ended.
  ~Driver() {
    try {
      program_.send("quit");
    } catch (const std::exception&) {
    }
  }

  // Sends a command and collects its answer lines up to and including the first that starts
  // with one of `last`; if none comes in time, the test fails and the last line is
  // "(no answer)".
  std::vector<std::string> ask(const std::string& command, const std::vector<std::string>& last,
                               std::chrono::milliseconds timeout = 30s) {
    program_.send(command);
    return collect(last, timeout);
  }
  void send(const std::string& command) { program_.send(command); }
  std::vector<std::string> collect(const std::vector<std::string>& last,
                                   std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
      bool timedOut = false;
      std::string line = program_.readLine(deadline, &timedOut);
      if (timedOut) {
        ADD_FAILURE() << "no answer ending in " << last.front() << " within " << timeout.count()
                      << " ms; got: " << join(lines);
        lines.push_back("(no answer)");  // the callers look at the last line
        return lines;
      }
      lines.push_back(line);
      for (const std::string& end : last)
        if (line.rfind(end, 0) == 0) return lines;
    }
  }
  // The IDs of the HID interfaces the updater's walk finds and opens.
  std::multiset<std::string> walk() {
    std::multiset<std::string> ids;
    for (const std::string& line : ask("walk", {"walked", "walk error"}))
      if (line.rfind("interface ", 0) == 0) ids.insert(line.substr(10));
    return ids;
  }
  // Walks until the faked IDs seen are `wanted` (Wine's own devices aside), or 60 s pass:
  // Wine's HID stack takes a moment to follow a plug or an unplug, mostly well under a second.
  // The first plug after a fresh prefix waits for Wine's services to start and for the first
  // device to be installed, which on a busy machine has taken more than 10 s. The deadline
  // only ends a walk that would go on for ever.
  std::multiset<std::string> walkUntil(const std::multiset<std::string>& wanted) {
    std::multiset<std::string> seen;
    const Clock::time_point deadline = Clock::now() + 60s;
    do {
      seen = fakedIds(walk());
    } while (seen != wanted && Clock::now() < deadline);
    return seen;
  }
  static std::multiset<std::string> fakedIds(const std::multiset<std::string>& ids) {
    std::multiset<std::string> faked;
    for (const std::string& id : ids)
      if (id.rfind("845e:", 0) != 0) faked.insert(id);  // Wine's own mouse and keyboard
    return faked;
  }
  static std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "[" + line + "] ";
    return text;
  }

 private:
  WineProgram program_;
};

// Each test starts with nothing faked and ends so: it unplugs what it plugged and waits until
// Wine's HID stack has followed, so that the next test's plug is not mixed up with this one's
// unplugs.
class WindowsBackendThroughWine : public testing::Test {
 protected:
  void TearDown() override {
    model.withController([](VirtualController& controller) { controller.unplug(); });
    model.followBus();
    EXPECT_EQ(driver.walkUntil({}), std::multiset<std::string>{}) << "Wine kept a faked device";
    EXPECT_EQ(driver.ask("live", {"live"}).back(), "live 0 0 0 0");
  }

  umockdev_hid::Testbed& bed = umockdev_hid::Testbed::instance();
  ModelBehindHidraw model;  // the virtual controller behind faked hidraw nodes
  Driver driver;
};

TEST_F(WindowsBackendThroughWine, NoDeviceMeansAnEmptyWalkAndNoBootLoader) {
  // Wine always has a virtual mouse and keyboard of its own (vendor 845e); nothing else.
  EXPECT_EQ(Driver::fakedIds(driver.walk()), std::multiset<std::string>{});
  const std::vector<std::string> answer = driver.ask("version", {"version", "failed"});
  EXPECT_EQ(answer.back(), "failed no boot loader");
  EXPECT_EQ(driver.ask("live", {"live"}).back(), "live 0 0 0 0");
}

TEST_F(WindowsBackendThroughWine, TheWalkFindsTheBootLoaderAndThePadAmongOtherHidDevicesOnly) {
  model.plugInBootLoader();
  const std::string pad = bed.addHidraw(0x054C, 0x05C4, nullptr);
  const std::string mouse = bed.addHidraw(0x046D, 0xC077, nullptr);
  const std::string stick = bed.addUsbDevice(0x0781, 0x5567);
  const std::multiset<std::string> all = {kLoader, kPad, kMouse};
  EXPECT_EQ(driver.walkUntil(all), all) << "the USB stick " << kUsbStick << " has no HID";
  EXPECT_EQ(driver.ask("live", {"live"}).back(), "live 0 0 0 0");

  // One at a time, each followed by Wine before the next: Wine 8's plug-and-play manager can
  // handle two removals in one pass, and a device plugged after that may never reach SetupAPI
  // (winebus creates it, but its bus never reports it). A person unplugging by hand is slower.
  bed.removeUsbDevice(stick);
  bed.removeHidraw(mouse);
  EXPECT_EQ(driver.walkUntil({kLoader, kPad}), (std::multiset<std::string>{kLoader, kPad}));
  bed.removeHidraw(pad);
  EXPECT_EQ(driver.walkUntil({kLoader}), std::multiset<std::string>{kLoader});
}

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

TEST_F(WindowsBackendThroughWine, AWholeUpdateLandsInTheChip) {
  model.withController([](VirtualController& controller) {
    controller.settings().identification = VirtualController::identificationForVariant('1');
  });
  model.plugInBootLoader();
  ASSERT_EQ(driver.walkUntil({kLoader}), std::multiset<std::string>{kLoader});

  const auto identification = VirtualController::identificationForVariant('1');
  EXPECT_EQ(driver.ask("version", {"version", "failed"}).back(),
            "version 23 " + std::string(identification.begin(), identification.end()));
  const Clock::time_point start = Clock::now();
  const std::string answer = driver.ask("update", {"update", "failed"}, 120s).back();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  unsigned begin = 0, size = 0;
  unsigned long long hash = 0;
  char caption[64] = {};
  ASSERT_EQ(
      std::sscanf(answer.c_str(), "update ok %u %u %llx %63[^\n]", &begin, &size, &hash, caption),
      4)
      << answer;
  EXPECT_STREQ(caption, "Quellpad V3.0 20180309 31V25");
  const std::size_t requests = model.withController([&](const VirtualController& controller) {
    // The image the driver sent is byte for byte what the chip holds now.
    EXPECT_LT(begin + size, controller.aprom().size());
    EXPECT_EQ(fnv1a(controller.aprom().data() + begin, size), hash) << "APROM differs";
    EXPECT_EQ(controller.aprom()[begin + size], 0xFF);
    EXPECT_EQ(controller.runCommands(), 1u);
    return controller.requests().size();
  });
  std::printf("[ stream   ] %zu requests through Wine's HID stack in %.2f s (%.2f ms each)\n",
              requests, seconds, 1000.0 * seconds / static_cast<double>(requests));
  // "run APROM" took the boot loader off the bus; the pad comes back after its delay.
  model.followBus();
  EXPECT_EQ(driver.walkUntil({}), std::multiset<std::string>{});
  model.advanceClock(
      model.withController([](VirtualController& c) { return c.settings().returnDelayMs; }));
  EXPECT_EQ(driver.walkUntil({kPad}), std::multiset<std::string>{kPad});
}

TEST_F(WindowsBackendThroughWine, AReadWithNoReplyTimesOutAndCancelIoEndsIt) {
  model.plugInBootLoader();
  ASSERT_EQ(driver.walkUntil({kLoader}), std::multiset<std::string>{kLoader});
  const std::vector<std::string> answer = driver.ask("cancel", {"version", "failed"});
  ASSERT_EQ(answer.size(), 2u) << Driver::join(answer);
  // Pending (997), still so after 300 ms, then aborted (995) by CancelIo, with nothing read.
  EXPECT_EQ(answer[0], "cancel read=997 wait=timeout result=995 count=0");
  // The record and buffer serve the next exchange at once.
  EXPECT_EQ(answer[1], "version 23 QLW38470A100");
}

// Wine's RegisterDeviceNotification returns before the registration is in place: sechost.dll
// starts a thread that registers with the plug-and-play service, and a change that comes
// before it has is told to nobody (Windows registers before the call returns). So this waits
// until the driver's changes are told: a mouse is plugged in and, once its arrival has been
// told or has had 30 s, taken out again, and its removal is then told for certain.
void waitUntilChangesAreTold(Driver& driver, umockdev_hid::Testbed& bed) {
  const std::string mouse = bed.addHidraw(0x046D, 0xC077, nullptr);
  driver.ask("watch 1 30000", {"watched"}, 35s);
  bed.removeHidraw(mouse);
  for (int change = 0; change < 2; ++change) {  // a late arrival comes first
    const std::vector<std::string> told = driver.ask("watch 1 30000", {"watched"}, 35s);
    if (std::find(told.begin(), told.end(), "removal interface") != told.end()) return;
  }
  ADD_FAILURE() << "the mouse's removal was not told";
}

TEST_F(WindowsBackendThroughWine, ArrivalAndRemovalReachTheRegisteredWindow) {
  driver.ask("watch 0 0", {"watched"});  // registered, nothing plugged yet
  waitUntilChangesAreTold(driver, bed);
  driver.ask("watch 1 30000", {"watching"});
  model.plugInBootLoader();
  EXPECT_EQ(driver.collect({"watched"}, 35s),
            (std::vector<std::string>{"arrival interface", "watched 1"}));
  driver.ask("watch 1 30000", {"watching"});
  model.withController([](VirtualController& controller) { controller.unplug(); });
  model.followBus();
  EXPECT_EQ(driver.collect({"watched"}, 35s),
            (std::vector<std::string>{"removal interface", "watched 1"}));
  EXPECT_EQ(driver.ask("unwatch", {"unwatched"}).back(), "unwatched 1");
}

TEST_F(WindowsBackendThroughWine, AnUnplugMidUpdateFailsItAtOnce) {
  model.plugInBootLoader();
  ASSERT_EQ(driver.walkUntil({kLoader}), std::multiset<std::string>{kLoader});
  driver.ask("version", {"version", "failed"});
  const std::size_t before =
      model.withController([](const VirtualController& c) { return c.requests().size(); });
  // The stream (command 0xA0, whose replies may take 20 s) is under way: the loader leaves.
  driver.send("update");
  const Clock::time_point deadline = Clock::now() + 30s;
  while (model.withController([](const VirtualController& c) { return c.requests().size(); }) <
             before + 40 &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  model.withController([](VirtualController& controller) { controller.unplug(); });
  const Clock::time_point unplugged = Clock::now();
  model.followBus();
  const std::string answer = driver.collect({"update"}, 30s).back();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - unplugged);
  EXPECT_EQ(answer.rfind("update failed", 0), 0u) << answer;
  EXPECT_LT(took, 2000ms) << "the update noticed the unplug only after " << took.count() << " ms";
}

std::size_t requestsSeen(ModelBehindHidraw& model) {
  return model.withController([](const VirtualController& c) { return c.requests().size(); });
}

// Under Wine no port can be told: its HID devices hang on a bus of its own (WINEBUS), with no
// USB device above them. The verdict then goes by the controllers in normal use that were not
// attached at the click: a second pad charging beside the one being updated must not pass for
// the one coming back.
struct SecondPadCase {
  const char* name;
  VirtualController::AfterRun afterRun;
  std::multiset<std::string> padsAfter;  // what the walk finds once the chip has had its time
  const char* verdict;
};

void PrintTo(const SecondPadCase& c, std::ostream* out) {
  *out << c.name;
}

class VerdictThroughWine : public WindowsBackendThroughWine,
                           public testing::WithParamInterface<SecondPadCase> {};

TEST_P(VerdictThroughWine, ASecondPadAttachedAtTheClickIsNotTheOneThatCameBack) {
  const SecondPadCase& c = GetParam();
  model.withController(
      [&](VirtualController& controller) { controller.settings().afterRun = c.afterRun; });
  const std::string secondPad = bed.addHidraw(0x054C, 0x05C4, nullptr);
  model.plugInBootLoader();
  const std::multiset<std::string> both = {kLoader, kPad};
  EXPECT_EQ(driver.walkUntil(both), both);

  // Neither the interface list nor devicePort() tells a port here.
  const std::vector<std::string> ports = driver.ask("ports", {"ported"});
  int told = 0;
  for (const std::string& line : ports) {
    if (line.rfind("port ", 0) != 0) continue;
    ++told;
    EXPECT_EQ(line.substr(line.size() - 4), " - -") << line;
  }
  EXPECT_GE(told, 2) << Driver::join(ports);

  const std::string answer = driver.ask("update", {"update"}, 120s).back();
  EXPECT_EQ(answer.rfind("update ok", 0), 0u) << answer;
  // "run APROM" took the boot loader off the bus; the second pad stays.
  model.followBus();
  EXPECT_EQ(driver.walkUntil({kPad}), std::multiset<std::string>{kPad});
  model.advanceClock(
      model.withController([](VirtualController& chip) { return chip.settings().returnDelayMs; }));
  EXPECT_EQ(driver.walkUntil(c.padsAfter), c.padsAfter);
  EXPECT_EQ(driver.ask("judge", {"verdict"}).back(), std::string("verdict ") + c.verdict + " -");

  // Followed by Wine before the controller's own unplug (see the walk's test above).
  bed.removeHidraw(secondPad);
  std::multiset<std::string> left = c.padsAfter;
  left.erase(left.find(kPad));
  EXPECT_EQ(driver.walkUntil(left), left);
}

INSTANTIATE_TEST_SUITE_P(AfterTheRun, VerdictThroughWine,
                         testing::Values(SecondPadCase{"ChipComesBack",
                                                       VirtualController::AfterRun::ComesBack,
                                                       {kPad, kPad},
                                                       "success"},
                                         SecondPadCase{"ChipNeverComesBack",
                                                       VirtualController::AfterRun::NeverReturns,
                                                       {kPad},
                                                       "controllerNotBack"}),
                         [](const testing::TestParamInfo<SecondPadCase>& info) {
                           return std::string(info.param.name);
                         });

// One program per boot loader: the claim is a named mutex per device path, which every
// program of the session (here: two driver processes) sees. A claim is held from "claim" to
// "release", as long as the test likes; a connection that finds it held elsewhere gives up
// before it sends anything.
TEST_F(WindowsBackendThroughWine, ABootLoaderClaimedByOneProgramIsLeftAloneByAnother) {
  model.plugInBootLoader();
  ASSERT_EQ(driver.walkUntil({kLoader}), std::multiset<std::string>{kLoader});
  Driver other;
  const std::string inUse = "step=bootLoaderInUse";
  const auto refusedUpdate = [&](Driver& program, const char* who) {
    const std::size_t before = requestsSeen(model);
    const std::string answer = program.ask("update", {"update", "failed"}).back();
    EXPECT_EQ(answer.rfind("update failed", 0), 0u) << who << ": " << answer;
    EXPECT_NE(answer.find(inUse), std::string::npos) << who << ": " << answer;
    EXPECT_EQ(requestsSeen(model), before) << who << " sent the claimed boot loader requests";
  };

  ASSERT_EQ(driver.ask("claim", {"claimed", "failed"}).back(), "claimed");
  EXPECT_EQ(requestsSeen(model), 0u) << "a claim sends nothing";
  refusedUpdate(other, "another program");
  EXPECT_EQ(other.ask("claim", {"claimed", "failed"}).back(), "failed claimed elsewhere");
  // A mutex would let its owner thread take it again: another handle of the holder is refused
  // as well.
  refusedUpdate(driver, "the holder's own second connection");

  // Given back and taken again within the one program, it holds as before.
  EXPECT_EQ(driver.ask("release", {"released"}).back(), "released 1");
  ASSERT_EQ(driver.ask("claim", {"claimed", "failed"}).back(), "claimed");
  refusedUpdate(other, "another program, after the claim was taken again");

  // Given back for good: the other program's update runs.
  EXPECT_EQ(driver.ask("release", {"released"}).back(), "released 1");
  const std::string answer = other.ask("update", {"update", "failed"}, 120s).back();
  EXPECT_EQ(answer.rfind("update ok", 0), 0u) << answer;
  EXPECT_EQ(model.withController([](const VirtualController& c) { return c.runCommands(); }), 1u);
  EXPECT_EQ(other.ask("live", {"live"}).back(), "live 0 0 0 0");
  model.followBus();  // "run APROM" took the boot loader off the bus
  EXPECT_EQ(driver.walkUntil({}), std::multiset<std::string>{});
}

// The records are those of 32-bit Windows, whatever this program's own are (it is 64-bit):
// the interface record must say 28 bytes, the detail header 5, and this program's own sizes are
// refused as on the other systems: ERROR_INVALID_PARAMETER for the interface record,
// ERROR_INVALID_USER_BUFFER for the detail header. The answer to every other size comes from
// the rules all backends share, checked once in tests/platform/common/call_rules_test.cpp.
TEST_F(WindowsBackendThroughWine, InterfaceRecordsMustCarryTheirWindowsSizes) {
  model.plugInBootLoader();
  ASSERT_EQ(driver.walkUntil({kLoader}), std::multiset<std::string>{kLoader});
  std::vector<std::string> answer = driver.ask("records", {"records"});
  ASSERT_FALSE(answer.empty());
  const std::string last = answer.back();
  answer.pop_back();
  EXPECT_EQ(answer, (std::vector<std::string>{"interface 32 87",  // the 64-bit record
                                              "interface 28 0",
                                              "detail short 122",  // ERROR_INSUFFICIENT_BUFFER
                                              "detail 8 1784",     // the 64-bit header
                                              "detail 5 0", "detail of interface 32 87"}));
  unsigned required = 0;
  char path[256] = {};
  ASSERT_EQ(std::sscanf(last.c_str(), "records %u %255s", &required, path), 2) << last;
  // The 32-bit size field, then the path and its NUL.
  EXPECT_EQ(required, 4 + std::strlen(path) + 1) << path;
  EXPECT_EQ(std::string(path).rfind("\\\\?\\", 0), 0u) << path;
}

}  // namespace
}  // namespace windows_hid_test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DRIVER.exe [gtest options]\n", argv[0]);
    return 2;
  }
  windows_hid_test::driverExe = argv[1];
  struct stat driver {};
  if (stat(argv[1], &driver) != 0) {
    std::fprintf(stderr, "%s: %s is missing; build the Windows programs first (make windows)\n",
                 argv[0], argv[1]);
    return 1;
  }
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  // Wine's HID class driver can lose the completion of a read (see umockdev_hid.h); the
  // repeat of an unanswered reply ends that read long before the updater's reply time-outs.
  umockdev_hid::Testbed::instance().repeatReadInputAfter(std::chrono::seconds(1));
  const char* folder = std::getenv("TMPDIR");  // the test bed's private folder now
  try {
    windows_hid_test::session = std::make_unique<windows_hid_test::WineSession>(folder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: cannot set up Wine: %s\n", argv[0], error.what());
    return 1;
  }
  std::printf("[ wine     ] prefix made in %.1f s\n", windows_hid_test::session->prefixSeconds());
  const int result = RUN_ALL_TESTS();
  windows_hid_test::session.reset();
  return result;
}
