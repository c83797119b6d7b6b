// The webhid backend in Debian's Chromium, headless, against the virtual controller behind
// hidraw nodes faked by umockdev: the browser runs inside this program's test bed (it inherits
// the preload) and loads the web build's pages, which this program serves and drives over
// the DevTools protocol (devtools_driver.mjs). A policy grants the pages every HID device.
//
// Usage (ctest runs it): umockdev-wrapper chromium_tests WEB_BUILD CHROMIUM DRIVER
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "browser_session.h"
#include "model_behind_hidraw.h"
#include "umockdev_hid.h"

namespace {

using namespace std::chrono_literals;
using linux_backend_test::ModelBehindHidraw;
using web_test::BrowserSession;
using web_test::jsonField;

std::string webRoot, chromiumPath, driverPath;
BrowserSession* browser = nullptr;

// The probe's result, parsed by the page.
constexpr const char* kProbeResult = "globalThis.probeResult && JSON.parse(globalThis.probeResult)";

umockdev_hid::Testbed& bed() {
  return umockdev_hid::Testbed::instance();
}

std::vector<std::uint8_t> noAnswer(const std::uint8_t*, std::size_t) {
  return {};
}

class Chromium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { browser = new BrowserSession(webRoot, chromiumPath, driverPath); }
  static void TearDownTestSuite() {
    delete browser;
    browser = nullptr;
    std::fprintf(stderr, "[chromium] hangs struck: %d\n", BrowserSession::hangsStruck());
  }

  void SetUp() override {
    browser->whileWaiting = [this] { model.followBus(); };
  }
  void TearDown() override { browser->whileWaiting = nullptr; }

  std::string probe(const std::string& tab, const std::string& command,
                    std::chrono::milliseconds timeout = 60s) {
    browser->open(tab, "/tests/web/probe.html?do=" + command);
    return browser->waitFor(tab, kProbeResult, timeout);
  }

  ModelBehindHidraw model;
};

TEST_F(Chromium, WalkFindsTheBootLoaderAmongOtherDevices) {
  // Other HID devices, one with the boot loader's vendor, and a USB device without HID.
  const std::string mouse = bed().addHidraw(0x046D, 0xC077, noAnswer);
  const std::string sibling = bed().addHidraw(0x0416, 0x5020, noAnswer);
  const std::string serial = bed().addUsbDevice(0x0403, 0x6001);
  model.plugInBootLoader();
  const std::string result = probe("walk", "walk");
  browser->close("walk");
  bed().removeHidraw(mouse);
  bed().removeHidraw(sibling);
  bed().removeUsbDevice(serial);

  const std::string interfaces = jsonField(result, "interfaces");
  ASSERT_FALSE(interfaces.empty()) << result;
  // Exactly one interface: the boot loader, opened as the updater opens it.
  EXPECT_EQ(interfaces.find("},{"), std::string::npos) << interfaces;
  EXPECT_EQ(jsonField(interfaces, "vendor"), std::to_string(0x0416)) << interfaces;
  EXPECT_EQ(jsonField(interfaces, "product"), std::to_string(0xA316)) << interfaces;
  EXPECT_EQ(jsonField(interfaces, "opened"), "true") << interfaces;
}

TEST_F(Chromium, WholeUpdateProgramsTheChip) {
  model.plugInBootLoader();
  const std::string result = probe("update", "update");
  const std::string progress = browser->waitFor(
      "update", "globalThis.probeProgress + ' ' + globalThis.probeModule.webhid.list()", 1s);
  browser->close("update");
  ASSERT_EQ(jsonField(result, "ok"), "true") << result << ", progress " << progress;
  // The flash holds the image the run sent: the stream's bytes, acknowledged, and the image
  // the module loaded (its sum over the bytes it sent) is what the chip has.
  const std::string bytes = jsonField(result, "bytes");
  const std::string start = jsonField(result, "imageStart");
  const std::string digest = jsonField(result, "imageDigest");
  ASSERT_FALSE(bytes.empty());
  const std::uint32_t size = std::stoul(jsonField(result, "imageSize"));
  const std::uint32_t begin = std::stoul(start);
  model.withController([&](const emulated::VirtualController& chip) {
    ASSERT_LT(begin + size, chip.aprom().size());
    std::uint32_t hash = 2166136261u;  // FNV-1a, as the probe sums its image
    for (std::uint32_t i = begin; i < begin + size; ++i)
      hash = (hash ^ chip.aprom()[i]) * 16777619u;
    EXPECT_EQ(std::to_string(hash), digest) << "the chip's APROM differs from the image";
    EXPECT_EQ(chip.aprom()[begin + size], 0xFF);  // nothing past the image
    EXPECT_EQ(chip.runCommands(), 1u);
  });
}

TEST_F(Chromium, ReadWithoutReplyTimesOutAndTheNextExchangeIsClean) {
  model.plugInBootLoader();
  const std::string result = probe("timeout", "timeout");
  browser->close("timeout");
  EXPECT_EQ(jsonField(result, "readPending"), "true") << result;
  EXPECT_EQ(jsonField(result, "timedOut"), "true") << result;
  // Its time-out (300 ms), not a slice more or less: a wait that overruns by far fails too.
  const double waited = std::stod(jsonField(result, "waitedMs"));
  EXPECT_GE(waited, 290.0) << result;
  EXPECT_LT(waited, 1500.0) << result;
  EXPECT_EQ(jsonField(result, "nextExchangeOk"), "true") << result;
}

TEST_F(Chromium, UnplugMidUpdateFailsTheRunAtOnce) {
  model.plugInBootLoader();
  // The answers stop once the stream has begun: the run waits for one at a known place.
  model.holdAnswersFrom(60);
  browser->open("unplug", "/tests/web/probe.html?do=update");
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (model.answersHeld() == 0 && std::chrono::steady_clock::now() < end) {
    model.followBus();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(model.answersHeld(), 0u) << "the run never reached the held answer";
  bed().removeHidraw(model.loaderNode());
  const std::string result = browser->waitFor("unplug", kProbeResult, 60s);
  browser->close("unplug");
  EXPECT_EQ(jsonField(result, "ok"), "false") << result;
  // Failed by the removal, long before the reply's time-out (20 s in the stream).
  const double sinceRemoval = std::stod(jsonField(result, "endedAfterRemovalMs"));
  EXPECT_GE(sinceRemoval, 0.0) << result;
  EXPECT_LT(sinceRemoval, 2000.0) << result;
}

TEST_F(Chromium, ArrivalsAndRemovalsReachTheFormsHandler) {
  browser->open("form", "/tests/web/form.html");
  const std::string view = "globalThis.quellpad.quellpadView";
  const std::string updateShown = "globalThis.quellpad && !!" + view + ".updateShown";
  // Nothing attached: the plug-in screen, no Update button.
  EXPECT_EQ(
      browser->waitFor(
          "form", "globalThis.quellpad && " + view + ".changes > 0 && !!" + view + ".updateShown",
          30s),
      "false");
  model.plugInBootLoader();
  EXPECT_EQ(browser->waitFor("form", updateShown + " === true || null", 30s), "true");
  bed().removeHidraw(model.loaderNode());
  EXPECT_EQ(browser->waitFor("form", updateShown + " === false || null", 30s), "true");
  browser->close("form");
}

// A whole update through the form's Update click (Button3Click, taken from the module's event
// queue), then the result screen that Timer3's verdict gives. WebHID tells no port and the
// policy grants every device, so the verdict is the fallback: a pad that arrived after the run.
class ChromiumForm : public Chromium {
 protected:
  // "success" or "failure" (JSON), the screen the form ends on after a click on Update, or
  // "waiting for a pick" when the module waits for the controller to be picked again.
  std::string screenAfterClick(emulated::VirtualController::AfterRun afterRun) {
    model.withController([&](emulated::VirtualController& controller) {
      controller.settings().afterRun = afterRun;
    });
    model.plugInBootLoader();
    const std::string view = "globalThis.quellpad.quellpadView";
    browser->open("click", "/tests/web/form.html?allow=1");
    const std::string ready =
        browser->waitFor("click", "globalThis.quellpad && " + view + ".updateEnabled || null", 30s);
    EXPECT_EQ(ready, "1") << "the Update button never came";
    browser->waitFor("click", "globalThis.quellpad.clickUpdate(), true", 5s);
    const std::string screen =
        browser->waitFor("click",
                         "(" + view + ".pictures.has(11) ? 'success' : " + view +
                             ".pictures.has(12) ? 'failure' : " + view +
                             ".waitingForPick ? 'waiting for a pick' : null)",
                         120s);
    const std::string runOk = browser->waitFor("click", view + ".lastRunOk", 1s);
    const std::string refusal = browser->waitFor("click", "String(" + view + ".refusal)", 1s);
    browser->close("click");
    EXPECT_EQ(runOk, "1") << "the stream itself failed; refusal: " << refusal;
    model.withController([](const emulated::VirtualController& controller) {
      EXPECT_EQ(controller.runCommands(), 1u);
      const auto& flash = controller.aprom();
      EXPECT_NE(std::count(flash.begin(), flash.end(), 0xFF), std::ptrdiff_t(flash.size()))
          << "nothing was programmed";
    });
    return screen;
  }
};

TEST_F(ChromiumForm, ControllerThatComesBackEndsOnSuccess) {
  EXPECT_EQ(screenAfterClick(emulated::VirtualController::AfterRun::ComesBack), "\"success\"");
}

// In a page a controller that does not come back may only be unseen (no grant for it): the
// module claims neither Success nor Failure and waits for the user's pick (web/return_wait.h).
TEST_F(ChromiumForm, ControllerThatNeverReturnsLeavesTheModuleWaitingForAPick) {
  EXPECT_EQ(screenAfterClick(emulated::VirtualController::AfterRun::NeverReturns),
            "\"waiting for a pick\"");
}

TEST_F(Chromium, SecondTabFindsTheBootLoaderClaimed) {
  model.plugInBootLoader();
  const std::string node = model.loaderNode();
  const std::string first = probe("first", "hold");
  ASSERT_EQ(jsonField(first, "opened"), "true") << first;
  const std::string second = probe("second", "claim");
  EXPECT_EQ(jsonField(second, "opened"), "false") << second;
  EXPECT_EQ(jsonField(second, "claimedElsewhere"), "true") << second;
  EXPECT_EQ(bed().reportsWritten(node), 0u) << "a tab sent the claimed boot loader something";
  browser->close("second");
  // The claim ends with the tab that held it.
  browser->close("first");
  const std::string third = probe("third", "claim");
  browser->close("third");
  EXPECT_EQ(jsonField(third, "opened"), "true") << third;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WEB_BUILD CHROMIUM DRIVER\n", argv[0]);
    return 2;
  }
  webRoot = argv[1];
  chromiumPath = argv[2];
  driverPath = argv[3];
  // The namespace needs a process with one thread: before the test bed.
  if (!web_test::enterPolicyNamespace()) return 1;
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  return RUN_ALL_TESTS();
}
