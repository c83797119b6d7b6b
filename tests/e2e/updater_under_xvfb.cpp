/*
 * Common steps for an end-to-end test that drives the real updater in an X server of its own. A
 * derived harness supplies run(), which calls these steps in order: the display first, then the
 * updater on it, then its window, whose id the clicks and geometry queries use. Two environments
 * are kept apart: the X server and X tools get a copy stripped of the test bed's preload, while
 * the updater gets the full one. A failed step throws through fail(), and runHarness turns that
 * into a message and an exit status.
 */
#include "updater_under_xvfb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/updater_state.h"
#include "image/intel_hex.h"
#include "platform/emulated/virtual_controller.h"
#include "umockdev_hid.h"
#include "update/firmware_variants.h"

namespace e2e {

using namespace std::chrono_literals;

// A session-bus address that connects to nothing, at once.
constexpr const char* kNoSessionBus = "unix:path=/nonexistent/quellpad-tests-have-no-session-bus";

void fail(const std::string& what) {
  throw std::runtime_error(what);
}

UpdaterUnderXvfb::UpdaterUnderXvfb(std::string name, std::string updater, std::string outputDir,
                                   std::string logPrefix)
    : name_(std::move(name)),
      updater_(std::move(updater)),
      outputDir_(std::move(outputDir)),
      logPrefix_(std::move(logPrefix)),
      toolEnvironment_(currentEnvironment()) {
  // Taken out once, here: the X server and every call of tool() use this copy, and startDisplay
  // later adds DISPLAY to it.
  removeVariable(toolEnvironment_, "LD_PRELOAD");
  removeVariable(toolEnvironment_, "UMOCKDEV_DIR");
}

void UpdaterUnderXvfb::say(const std::string& line) const {
  std::printf("%s: %s\n", name_.c_str(), line.c_str());
  // Output to a pipe or file is buffered in full, so without the flush the lines could show up
  // late or, after a crash, not at all.
  std::fflush(stdout);
}

void UpdaterUnderXvfb::startDisplay() {
  xserver_.emplace(Launch{
      {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
      toolEnvironment_,
      outputDir_ + "/" + logPrefix_ + "xvfb.log",
      true});
  // With "-displayfd 1" the server writes the display's number to its standard output, which is
  // read here for up to 20 s. "99" becomes ":99"; an empty answer or one with anything but digits
  // fails.
  const std::string number = xserver_->readOutput(Clock::now() + 20s, true);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    fail("Xvfb named no display: '" + number + "'");
  display_ = ":" + number;
  setVariable(toolEnvironment_, "DISPLAY", display_);
  say("X server on display " + display_);
}

Environment UpdaterUnderXvfb::startUpdater(const std::vector<std::string>& arguments,
                                           const Environment& variables) {
  // The updater keeps the preload and UMOCKDEV_DIR: it sees the test bed's /sys and /dev.
  Environment environment = currentEnvironment();
  setVariable(environment, "DISPLAY", display_);
  setVariable(environment, "QT_QPA_PLATFORM", "xcb");
  setVariable(environment, "QUELLPAD_ALLOW_TEST_FIRMWARE", "1");
  setVariable(environment, "QT_LOGGING_RULES", "quellpad.*.debug=true;quellpad.*.info=true");
  // Without a session bus libdbus forks from Qt's D-Bus thread to autolaunch one, and a fork
  // from a threaded process can hang in the child (seen under ASan, in its allocator): the
  // updater then never ends. A test that needs a bus starts its own (dbus-run-session) and
  // keeps it; any other gets an address that connects to nothing at once.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
    setVariable(environment, "DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
  // Applied last, so a caller's value wins over the defaults above. The split is at the first '=',
  // which each entry must have: "A=b=c" sets A to "b=c".
  for (const std::string& variable : variables) {
    const auto equals = variable.find('=');
    setVariable(environment, variable.substr(0, equals), variable.substr(equals + 1));
  }
  std::vector<std::string> command = updaterCommand();
  command.insert(command.end(), arguments.begin(), arguments.end());
  // Each start writes to the same path; removing the old log keeps an earlier start's lines out of
  // a failure report.
  std::remove(updaterLog().c_str());
  updaterProcess_.emplace(Launch{command, environment, updaterLog(), false});
  return environment;
}

void UpdaterUnderXvfb::findWindow() {
  // --sync makes xdotool itself wait for a match, so the 30 s is the limit for the window to
  // appear. If several match, the first id printed is taken.
  std::istringstream ids(
      tool({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", kWindowTitle}, 30s));
  if (!(ids >> window_)) fail("no window named \"" + std::string(kWindowTitle) + "\"");
}

WindowFrame UpdaterUnderXvfb::windowFrame() {
  WindowFrame frame;
  std::istringstream geometry(tool({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window_},
                                   std::chrono::seconds(10)));
  // --shell prints lines such as "WIDTH=639". Other keys are ignored, and one that is missing
  // leaves its field at 0.
  for (std::string line; std::getline(geometry, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (key == "X") frame.x = value;
    if (key == "Y") frame.y = value;
    if (key == "WIDTH") frame.width = value;
    if (key == "HEIGHT") frame.height = value;
  }
  say("window " + window_ + " at " + std::to_string(frame.x) + "," + std::to_string(frame.y) +
      ", " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
  return frame;
}

void UpdaterUnderXvfb::clickTheUpdateButton() {
  // Relative to the window, near the button's middle: 8 + 75/2 = 45 and 424 + 25/2 = 436 in whole
  // numbers.
  tool({"/usr/bin/xdotool", "mousemove", "--window", window_, "45", "436", "click", "1"}, 10s);
}

bool UpdaterUnderXvfb::waitFor(Clock::time_point deadline, const std::function<bool()>& done) {
  for (;;) {
    // The order matters: the bus is followed first so that `done` sees its latest state, and
    // `done` is asked before the deadline, so even a deadline already past gets one check.
    model_.followBus();
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    int status = 0;
    // A deadline of now makes this a poll. With no updater held, before a start or after a reset,
    // the wait goes on without this check.
    if (updaterProcess_ && updaterProcess_->waitForExit(Clock::now(), &status)) {
      updaterProcess_.reset();
      fail("the updater ended early, with " + describeStatus(status));
    }
    std::this_thread::sleep_for(20ms);
  }
}

std::size_t UpdaterUnderXvfb::requestsSeen() {
  return model_.withController(
      [](const emulated::VirtualController& controller) { return controller.requests().size(); });
}

std::uint32_t UpdaterUnderXvfb::runCommandsSeen() {
  return model_.withController(
      [](const emulated::VirtualController& controller) { return controller.runCommands(); });
}

std::uint32_t UpdaterUnderXvfb::checkChipHoldsImage(std::uint8_t variantIndex,
                                                    std::uint32_t runCommands) {
  const std::optional<std::string_view> text = firmwareText(variantIndex);
  if (!text) fail("no embedded image for variant index " + std::to_string(variantIndex));
  const std::vector<std::string_view> lines = splitLines(*text);
  std::vector<std::uint8_t> image(kApromImageCapacity);
  ImageInfo info;
  if (!readIntelHexLines(lines, static_cast<std::uint32_t>(image.size()), image, info))
    fail("the embedded image does not read");
  const std::uint32_t begin = info.startAddress, end = info.startAddress + info.size;
  model_.withController([&](const emulated::VirtualController& controller) {
    const std::vector<std::uint8_t>& aprom = controller.aprom();
    // One byte must remain beyond the image, since aprom[end] is read below.
    if (end >= aprom.size()) fail("the image does not fit the chip's APROM");
    // The image buffer is filled from index 0 but lies in the chip from startAddress: with a start
    // of 0x100, a difference at index 0x10 is reported as 0x110.
    const auto differs =
        std::mismatch(image.begin(), image.begin() + info.size, aprom.begin() + begin);
    if (differs.first != image.begin() + info.size)
      fail("the chip's APROM differs from the image at " +
           hex(begin + static_cast<std::uint32_t>(differs.first - image.begin())));
    // Erased flash reads 0xFF, so another value just after the image means a write ran on.
    if (aprom[end] != 0xFF) fail("the chip was programmed past the image");
    if (controller.runCommands() != runCommands)
      fail(std::to_string(controller.runCommands()) + " \"run APROM\" commands, not " +
           std::to_string(runCommands));
  });
  return info.size;
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string UpdaterUnderXvfb::tool(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout) {
  return runTool(argv, toolEnvironment_, timeout);
}

int runHarness(const char* program,
               const std::function<std::unique_ptr<UpdaterUnderXvfb>()>& make) {
  if (!umockdev_hid::enterTestbed(program)) return 1;
  // Made only after the test bed is entered, because the constructor copies the environment, and
  // before the try, because the handler needs the harness's name and log path.
  const std::unique_ptr<UpdaterUnderXvfb> harness = make();
  try {
    harness->run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: FAILED: %s\n--- end of %s ---\n%s", harness->name().c_str(),
                 error.what(), harness->updaterLog().c_str(),
                 logTail(harness->updaterLog(), 40).c_str());
    return 1;
  }
  harness->say("passed");
  return 0;
}

}  // namespace e2e
