// The updater's page (build/web/site) in Debian's Chromium, headless, against the virtual
// controller behind hidraw nodes faked by umockdev, driven with real input events over the
// DevTools protocol (page_driver.mjs). Two browsers: one whose policy grants every device, so
// that the controller's return is seen, and one that grants the boot loader alone, so that it
// is not, as for a controller without a serial number. The chooser cannot be driven here: its
// answer is faked at the page's one call to it.
//
// The Success and Failure screens are compared with the Qt window's (quellpad-screens), the
// Ready screen in Japanese and in Russian (?lang=) with the tool's in that language; those two
// screenshots are kept as SCREENSHOTS_DIR/page/ready-CODE.png.
//
// Usage (ctest runs it): umockdev-wrapper chromium_page_tests WEB_BUILD CHROMIUM DRIVER
//                       SCREENS_TOOL SCREENSHOTS_DIR
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <QImage>
#include <QRect>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "browser_session.h"
#include "page_fixture.h"
#include "e2e/child_process.h"
#include "e2e/language_screens.h"
#include "e2e/screen_match.h"
#include "form/screen_words.h"
#include "form/updater_form.h"
#include "model_behind_hidraw.h"
#include "umockdev_hid.h"
#include "update/firmware_guard.h"
#include "update/test_firmware_mark.h"
#include "web/fetched_firmware.h"

namespace {

using namespace page_test;

std::string webRoot, chromiumPath, driverPath, screensTool, screenshotsDir;

// The Qt window's screens as quellpad-screens composes them (scale 1), drawn once; and its
// presence screens in English and the languages of language_screens.h.
std::optional<e2e::ScreenMatcher> qtScreens, qtScreensByLanguage;

// What the comparison leaves out, in the window's pixels: the controls whose look is the
// browser's or the toolkit's (the notice line, the Update button, the progress bar).
const std::vector<QRect> kMaskedControls = {{8, 8, 623, 42}, {8, 424, 75, 25}, {89, 361, 481, 17}};

// A controller in normal use as the chooser hands it over, where the browser may not list it.
constexpr const char* kPickedPad =
    "[{vendorId: 0x054C, productId: 0x05C4, productName: 'controller', opened: false, "
    "collections: [], addEventListener() {}, open() { return Promise.resolve(); }, "
    "close() { return Promise.resolve(); }}]";

class PageTest : public PageFixture {
 protected:
  // Which of the Qt window's screens the page's window shows now (at a zoom of 1).
  e2e::ScreenMatch matchWithTheQtWindow() {
    const QImage window = windowShown();
    if (window.isNull()) return {};
    const e2e::ScreenMatch match = qtScreens->match(window, kMaskedControls);
    std::printf("[ screen   ] %s at %.3f, the next at %.3f\n", match.nearest.c_str(),
                match.distance, match.runnerUp);
    // The title's words, which the screen's comparison leaves out under the notice's place:
    // compared alone, once the notice is hidden, they must be the Qt window's too.
    if (browser_->waitFor("page", "document.getElementById('notice').hidden || null", 1s) ==
        "true") {
      const QRect title(16, 12, 300, 42);
      const std::vector<QRect> allButTheTitle = {{0, 0, 639, title.top()},
                                                 {0, title.bottom() + 1, 639, 479},
                                                 {0, 0, title.left(), 479},
                                                 {title.right() + 1, 0, 639, 479}};
      const e2e::ScreenMatch words = qtScreens->match(window, allButTheTitle);
      std::printf("[ title    ] %s at %.3f\n", words.nearest.c_str(), words.distance);
      EXPECT_LT(words.distance, e2e::ScreenMatcher::kMaxDistance) << "the title's words";
    }
    return match;
  }
  // The page's window as it shows now, at a zoom of 1, once every picture shown is there with
  // its words painted over it (the page fetches the pictures and the words, and paints the
  // words when both have come).
  QImage windowShown() {
    browser_->waitFor("page",
                      "[...document.querySelectorAll('#pictures img')].every((i) => i.hidden || "
                      "(i.complete && i.dataset.words !== undefined)) || null",
                      10s);
    const std::string box = browser_->waitFor(
        "page",
        "(() => { const r = document.getElementById('window').getBoundingClientRect();"
        " return devicePixelRatio === 1 ? [r.left, r.top, r.width, r.height].join(' ') : null; "
        "})()",
        1s);
    int left = 0, top = 0, width = 0, height = 0;
    if (std::sscanf(box.c_str(), "\"%d %d %d %d\"", &left, &top, &width, &height) != 4) {
      ADD_FAILURE() << "the page's window: " << box;
      return {};
    }
    return QImage(QString::fromStdString(screenshot())).copy(left, top, width, height);
  }
  // The window's pixels now, the controls whose look is the browser's painted over (the notice,
  // the button, the bar): what the pictures show.
  QImage picturesShown() {
    const std::string box = browser_->waitFor(
        "page",
        "(() => { const r = document.getElementById('window').getBoundingClientRect();"
        " return [r.left, r.top, r.width, r.height].join(' '); })()",
        1s);
    int left = 0, top = 0, width = 0, height = 0;
    if (std::sscanf(box.c_str(), "\"%d %d %d %d\"", &left, &top, &width, &height) != 4) return {};
    QImage shot = QImage(QString::fromStdString(screenshot())).copy(left, top, width, height);
    for (const QRect& control : kMaskedControls)
      for (int y = control.top(); y <= control.bottom() && y < shot.height(); ++y)
        for (int x = control.left(); x <= control.right() && x < shot.width(); ++x)
          shot.setPixel(x, y, 0);
    return shot;
  }
};

// The site's firmware file (the texts one after the other, gzip), as the server has it.
constexpr const char* kFirmwarePath = "/site/firmware.hex.gz";

// `command` fed `input` on its standard input: its standard output ("" when it failed).
std::string piped(const std::string& command, const std::string& input) {
  char folder[] = "/tmp/quellpad-page-firmware-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return {};
  const std::string in = std::string(folder) + "/in", out = std::string(folder) + "/out";
  {
    std::ofstream file(in, std::ios::binary);
    file << input;
  }
  std::string result;
  if (std::system((command + " <'" + in + "' >'" + out + "'").c_str()) == 0) {
    std::ifstream file(out, std::ios::binary);
    result.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(folder);
  return result;
}

BrowserSession* everyDevice = nullptr;
BrowserSession* loaderOnly = nullptr;

class PageSeeingEveryDevice : public PageTest {
 protected:
  static void SetUpTestSuite() {
    everyDevice = new BrowserSession(webRoot, chromiumPath, driverPath);
  }
  static void TearDownTestSuite() {
    delete everyDevice;
    everyDevice = nullptr;
  }
};

class PageSeeingTheBootLoaderAlone : public PageTest {
 protected:
  static void SetUpTestSuite() {
    loaderOnly = new BrowserSession(webRoot, chromiumPath, driverPath,
                                    "[{\"vendor_id\":1046,\"product_id\":41750}]");
  }
  static void TearDownTestSuite() {
    delete loaderOnly;
    loaderOnly = nullptr;
  }
};

TEST_F(PageSeeingEveryDevice, ScreensFollowTheControllerAsItComesAndGoes) {
  openPage(*everyDevice, beforePage("[]"));
  EXPECT_EQ(says(form::kPlugInWords), quoted(form::kPlugInWords));
  model.withController([](emulated::VirtualController& chip) { chip.plugInHoldingUpdateKeys(); });
  model.followBus();
  EXPECT_EQ(says(form::kResetKeyWords), quoted(form::kResetKeyWords));
  model.withController([](emulated::VirtualController& chip) { chip.pressResetKey(); });
  model.followBus();
  EXPECT_EQ(says(form::kReadyWords), quoted(form::kReadyWords));
  EXPECT_EQ(everyDevice->waitFor("page", "!document.getElementById('update').hidden || null", 10s),
            "true");
  model.withController([](emulated::VirtualController& chip) { chip.unplug(); });
  model.followBus();
  EXPECT_EQ(says(form::kPlugInWords), quoted(form::kPlugInWords));
  EXPECT_EQ(everyDevice->waitFor("page", "document.getElementById('update').hidden || null", 10s),
            "true");
}

TEST_F(PageSeeingEveryDevice, ClickOnUpdateProgramsTheChipAndEndsOnSuccess) {
  model.plugInBootLoader();
  openPage(*everyDevice, beforePage("[]"));
  // The Ready screen's line about the chooser lies clear of its banner.
  EXPECT_EQ(says(form::kReadyWords), quoted(form::kReadyWords));
  EXPECT_EQ(
      everyDevice->waitFor(
          "page", "document.getElementById('choose').hidden ? null : " + pickLineClearsTheBanners(),
          10s),
      "true")
      << screenshot();
  clickUpdate();
  // The bar is named as in the other windows and moves.
  EXPECT_EQ(
      everyDevice->waitFor("page",
                           "document.getElementById('progress').value > 100 ? "
                           "document.getElementById('progress').getAttribute('aria-label') : null",
                           60s),
      quoted(form::kProgressName));
  EXPECT_EQ(says(form::kSuccessWords, 90s), quoted(form::kSuccessWords));
  const e2e::ScreenMatch success = matchWithTheQtWindow();
  EXPECT_EQ(success.name, "success")
      << success.nearest << " at " << success.distance << ", the next at " << success.runnerUp;
  model.withController([](const emulated::VirtualController& chip) {
    EXPECT_EQ(chip.runCommands(), 1u);
    // The image at the APROM start: the test texts begin with their mark.
    const std::string start(chip.aprom().begin(), chip.aprom().begin() + kTestFirmwareMark.size());
    EXPECT_EQ(start, kTestFirmwareMark);
  });
}

// The first frame comes from the first stage, before the updater's module has loaded: the
// Ready screen with its banner's words painted and Update there but off. The updater's module
// then takes over the same elements, and a real click on Update programs the chip.
TEST_F(PageSeeingEveryDevice, TheFirstStageDrawsReadyAndTheUpdaterTakesOver) {
  model.plugInBootLoader();
  openPage(*everyDevice, beforePage("[]"));
  const std::string first = everyDevice->waitFor("page", firstFrameMark(), 20s);
  EXPECT_EQ(jsonField(first, "stage"), "\"first\"") << first;
  EXPECT_EQ(jsonField(first, "pictures"), "[1,6,14]") << first;
  EXPECT_EQ(jsonField(first, "painted"), "[1,14]") << first;  // the ground's and the banner's words
  EXPECT_EQ(jsonField(first, "undrawn"), "0") << first;
  EXPECT_EQ(jsonField(first, "words"), quoted(form::kReadyWords)) << first;
  EXPECT_EQ(jsonField(first, "update"), "\"disabled\"") << first;
  EXPECT_EQ(jsonField(first, "updaterLoaded"), "false") << first;
  EXPECT_EQ(everyDevice->waitFor(
                "page", "document.documentElement.dataset.stage === 'updater' || null", 20s),
            "true");
  clickUpdate();
  EXPECT_EQ(says(form::kSuccessWords, 90s), quoted(form::kSuccessWords));
  model.withController(
      [](const emulated::VirtualController& chip) { EXPECT_EQ(chip.runCommands(), 1u); });
}

// A first stage that cannot load (its files damaged): the updater's module draws the first
// screen itself, as a page without the stage would, and the page works.
TEST_F(PageSeeingEveryDevice, ADamagedFirstStageLeavesTheFirstScreenToTheUpdater) {
  const struct {
    const char* path;
    const char* body;
  } kDamaged[] = {
      {"/site/quellpad_first.wasm", "not a WebAssembly module"},
      {"/site/quellpad_first.mjs", "export default ("},
  };
  for (const auto& damaged : kDamaged) {
    SCOPED_TRACE(damaged.path);
    everyDevice->serveInstead(damaged.path, damaged.body);
    model.plugInBootLoader();
    openPage(*everyDevice, beforePage("[]"));
    const std::string first = everyDevice->waitFor("page", firstFrameMark(), 20s);
    EXPECT_EQ(jsonField(first, "stage"), "\"updater\"") << first;
    EXPECT_EQ(jsonField(first, "pictures"), "[1,6,14]") << first;
    EXPECT_EQ(says(form::kReadyWords), quoted(form::kReadyWords));
    EXPECT_EQ(
        everyDevice->waitFor("page", "!document.getElementById('update').disabled || null", 20s),
        "true");
    everyDevice->serveTheFiles();
    everyDevice->close("page");
    model.withController([](emulated::VirtualController& chip) { chip.unplug(); });
    model.followBus();
  }
}

// An updater's module that cannot load (a damaged file): the first stage's screen stays with
// nothing offered, nothing reaches the chip, and the notice says so in the page's language (the
// shell words: the module that would say it is what is missing).
TEST_F(PageSeeingEveryDevice, AnUpdaterThatCannotLoadSaysSoAndOffersNothing) {
  everyDevice->serveInstead("/site/quellpad.mjs", "export default (");
  model.plugInBootLoader();
  const struct {
    const char* query;
    const char* begins;
  } kLanguages[] = {
      {"", "Quellpad Updater could not be loaded in this page."},
      {"?lang=de", "Quellpad Updater konnte in dieser Seite nicht geladen werden."},
  };
  for (const auto& language : kLanguages) {
    SCOPED_TRACE(language.query);
    openPage(*everyDevice, beforePage("[]"), language.query);
    EXPECT_EQ(everyDevice->waitFor(
                  "page", "document.documentElement.dataset.stage === 'failed' || null", 20s),
              "true");
    const std::string notice =
        everyDevice->waitFor("page",
                             "(() => { const n = document.getElementById('notice'); "
                             "return n.hidden ? null : n.textContent; })()",
                             5s);
    EXPECT_EQ(notice.rfind(std::string("\"") + language.begins, 0), 0u) << notice;
    EXPECT_EQ(everyDevice->waitFor("page", "document.getElementById('update').disabled", 5s),
              "true");
    everyDevice->close("page");
  }
  everyDevice->serveTheFiles();
  EXPECT_EQ(model.withController(
                [](emulated::VirtualController& chip) { return chip.requests().size(); }),
            0u);
  model.withController([](emulated::VirtualController& chip) { chip.unplug(); });
  model.followBus();
}

// ?lang=: the Ready screen's pictures carry that language's words, the title's too, and the
// button says Update in it. One page per language in the same browser.
TEST_F(PageSeeingEveryDevice, TheReadyScreenInJapaneseAndInRussian) {
  std::filesystem::create_directories(screenshotsDir + "/page");
  model.plugInBootLoader();
  bool first = true;
  for (const e2e::ScreenLanguage& language : e2e::kScreenLanguages) {
    SCOPED_TRACE(language.code);
    if (!first) everyDevice->close("page");
    first = false;
    openPage(*everyDevice, beforePage("[]"), std::string("?lang=") + language.code);
    ASSERT_EQ(everyDevice->waitFor("page",
                                   "(() => { const b = document.getElementById('update'); return "
                                   "!b.hidden && !b.disabled || null; })()",
                                   30s),
              "true")
        << screenshot();
    const QImage window = windowShown();
    ASSERT_FALSE(window.isNull());
    const std::string kept = screenshotsDir + "/page/ready-" + language.code + ".png";
    EXPECT_TRUE(window.save(QString::fromStdString(kept))) << kept;
    // The page's own line about the chooser, which the window has not, is left out too.
    std::vector<QRect> masked = kMaskedControls;
    const std::string line = everyDevice->waitFor(
        "page",
        "(() => { const c = document.getElementById('choose'), w = "
        "document.getElementById('window').getBoundingClientRect(); if (c.hidden) return '0 0 0 "
        "0'; const r = c.getBoundingClientRect(); return [r.left - w.left, r.top - w.top, "
        "r.width, r.height].map(Math.round).join(' '); })()",
        1s);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "\"%d %d %d %d\"", &x, &y, &width, &height), 4) << line;
    masked.emplace_back(x, y, width, height);
    const e2e::ScreenMatch ready = qtScreensByLanguage->match(window, masked);
    std::printf("[ screen   ] %s at %.3f, the next at %.3f (%s)\n", ready.nearest.c_str(),
                ready.distance, ready.runnerUp, kept.c_str());
    EXPECT_EQ(ready.name, std::string("ready-") + language.code)
        << ready.nearest << " at " << ready.distance << ", the next at " << ready.runnerUp;
    // The title, which the notice's place leaves out above: alone, once the notice is hidden.
    ASSERT_EQ(everyDevice->waitFor("page", "document.getElementById('notice').hidden || null", 5s),
              "true");
    const QRect title(16, 12, 360, 42);
    const std::vector<QRect> allButTheTitle = {{0, 0, 639, title.top()},
                                               {0, title.bottom() + 1, 639, 479},
                                               {0, 0, title.left(), 479},
                                               {title.right() + 1, 0, 639, 479}};
    const e2e::ScreenMatch words = qtScreensByLanguage->match(window, allButTheTitle);
    const std::string suffix = std::string("-") + language.code;
    EXPECT_TRUE(words.name.size() > suffix.size() &&
                words.name.compare(words.name.size() - suffix.size(), suffix.size(), suffix) == 0)
        << "the title's words: nearest " << words.nearest << " at " << words.distance;
    EXPECT_EQ(everyDevice->waitFor("page", textOf("update"), 1s), quoted(language.updateCaption));
  }
}

TEST_F(PageSeeingEveryDevice, ATestBuildRefusesWithoutTheOptIn) {
  model.plugInBootLoader();
  openPage(*everyDevice, "");
  // Its notice shows, in sight over the pictures, before any click.
  EXPECT_EQ(
      everyDevice->waitFor("page", onTop("notice") + " ? " + textOf("notice") + " : null", 10s),
      quoted(std::string(kTestFirmwareNotice)));
  clickUpdate();
  EXPECT_EQ(everyDevice->waitFor("page", "document.getElementById('refusal').open || null", 10s),
            "true");
  EXPECT_EQ(everyDevice->waitFor("page", textOf("refusal-title"), 1s),
            quoted(std::string(kTestFirmwareTitle)));
  EXPECT_EQ(umockdev_hid::Testbed::instance().reportsWritten(model.loaderNode()), 0u);
}

// The firmware comes after the first frame; a click on Update before it waits for it, the
// button busy, and the run starts when it has come. The server holds the file's request until
// the click has been seen waiting, so the order does not depend on how fast anything is.
TEST_F(PageSeeingEveryDevice, AClickBeforeTheFirmwareWaitsForItThenUpdates) {
  model.plugInBootLoader();
  everyDevice->hold(kFirmwarePath);
  openPage(*everyDevice, beforePage("[]"));
  clickUpdate();
  EXPECT_EQ(
      everyDevice->waitFor("page",
                           "(() => { const u = document.getElementById('update');"
                           " return u.disabled && u.getAttribute('aria-busy') === 'true' &&"
                           " quellpad.quellpadView.updateWaiting ? u.textContent : null; })()",
                           10s),
      "\"Loading\u2026\"");
  // The first frame was drawn before the page asked for the firmware.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (everyDevice->requestsHeld(kFirmwarePath) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(everyDevice->requestsHeld(kFirmwarePath), 1u);
  EXPECT_EQ(everyDevice->waitFor(
                "page", "performance.getEntriesByName('quellpad-first-frame').length || null", 1s),
            "1");
  EXPECT_EQ(everyDevice->waitFor("page", "quellpad.quellpadView.firmware", 1s), "\"waiting\"");
  EXPECT_EQ(everyDevice->waitFor("page", "quellpad.quellpadView.lastClick", 1s), "\"waits\"");
  model.followBus();
  EXPECT_EQ(umockdev_hid::Testbed::instance().reportsWritten(model.loaderNode()), 0u)
      << "sent before the firmware was there";
  everyDevice->release(kFirmwarePath);
  EXPECT_EQ(says(form::kSuccessWords, 90s), quoted(form::kSuccessWords));
  EXPECT_EQ(everyDevice->waitFor("page", "quellpad.quellpadView.firmware", 1s), "\"ready\"");
  model.withController([](const emulated::VirtualController& chip) {
    EXPECT_EQ(chip.runCommands(), 1u);
    const std::string start(chip.aprom().begin(), chip.aprom().begin() + kTestFirmwareMark.size());
    EXPECT_EQ(start, kTestFirmwareMark);
  });
}

// A firmware file that is not the build's: the notice says so, Update stays disabled, and even
// a click handed to the module sends nothing.
TEST_F(PageSeeingEveryDevice, ABadFirmwareFileGivesTheNoticeAndSendsNothing) {
  const std::string packed = piped("cat '" + webRoot + kFirmwarePath + "'", "");
  const std::string texts = piped("gzip -dc", packed);
  ASSERT_GT(texts.size(), 100000u);
  std::string changed = texts;
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
  const struct {
    const char* name;
    std::string body;
  } kBadFiles[] = {
      {"one character changed", piped("gzip -n -c", changed)},
      {"cut short", piped("gzip -n -c", texts.substr(0, texts.size() - 1))},
      {"a proxy's page", "<html><body>Please sign in to use this network.</body></html>"},
  };
  for (const auto& bad : kBadFiles) {
    SCOPED_TRACE(bad.name);
    ASSERT_FALSE(bad.body.empty());
    everyDevice->serveInstead(kFirmwarePath, bad.body);
    model.plugInBootLoader();
    openPage(*everyDevice, beforePage("[]"));
    EXPECT_EQ(says(form::kReadyWords), quoted(form::kReadyWords));
    EXPECT_EQ(
        everyDevice->waitFor("page", onTop("notice") + " ? " + textOf("notice") + " : null", 20s),
        quoted(web_firmware::kFirmwareNotLoadedNotice));
    EXPECT_EQ(everyDevice->waitFor("page", "quellpad.quellpadView.firmware", 1s), "\"refused\"");
    EXPECT_EQ(everyDevice->waitFor("page", "document.getElementById('update').disabled", 1s),
              "true");
    // A click that reaches the module all the same: once the module has taken it, nothing
    // has gone out.
    everyDevice->waitFor("page", "(quellpad.clickUpdate(), true)", 1s);
    EXPECT_EQ(everyDevice->waitFor("page", "quellpad.quellpadView.lastClick", 10s), "\"refused\"");
    EXPECT_EQ(everyDevice->waitFor("page", "quellpad.quellpadView.updateWaiting", 1s), "false");
    model.followBus();
    EXPECT_EQ(umockdev_hid::Testbed::instance().reportsWritten(model.loaderNode()), 0u);
    everyDevice->serveTheFiles();
    everyDevice->close("page");
    model.withController([](emulated::VirtualController& chip) { chip.unplug(); });
    model.followBus();
  }
}

TEST_F(PageSeeingEveryDevice, LeavingDuringARunAsksFirst) {
  model.plugInBootLoader();
  model.holdAnswersFrom(60);
  openPage(*everyDevice, beforePage("[]"));
  clickUpdate();
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (model.answersHeld() == 0 && std::chrono::steady_clock::now() < end) {
    model.followBus();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(model.answersHeld(), 0u);
  const std::string left = everyDevice->request("{\"op\":\"leave\",\"name\":\"page\"}");
  EXPECT_EQ(jsonField(left, "asked"), "true") << left;
  EXPECT_EQ(jsonField(left, "stayed"), "true") << left;
  // Unplugged mid-run: the Failure screen.
  umockdev_hid::Testbed::instance().removeHidraw(model.loaderNode());
  EXPECT_EQ(says(form::kFailureWords, 60s), quoted(form::kFailureWords));
  const e2e::ScreenMatch failure = matchWithTheQtWindow();
  EXPECT_EQ(failure.name, "failure")
      << failure.nearest << " at " << failure.distance << ", the next at " << failure.runnerUp;
}

// Leaving anyway ends the connection as a window closed anyway does: "run APROM", started as
// the page goes, reaches the chip, which leaves its boot loader (the question warned that the
// controller will not work until it is updated again).
TEST_F(PageSeeingEveryDevice, LeavingAnywayMidRunEndsTheConnectionWithRunAprom) {
  model.plugInBootLoader();
  model.holdAnswersFrom(60);
  openPage(*everyDevice, beforePage("[]"));
  clickUpdate();
  auto end = std::chrono::steady_clock::now() + 60s;
  while (model.answersHeld() == 0 && std::chrono::steady_clock::now() < end) {
    model.followBus();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(model.answersHeld(), 0u);
  const std::string left = everyDevice->request("{\"op\":\"leave\",\"name\":\"page\",\"go\":true}");
  EXPECT_EQ(jsonField(left, "asked"), "true") << left;
  ASSERT_EQ(jsonField(left, "stayed"), "false") << left;
  std::uint32_t runCommands = 0;
  end = std::chrono::steady_clock::now() + 20s;
  while (runCommands == 0 && std::chrono::steady_clock::now() < end) {
    model.followBus();
    model.withController(
        [&](const emulated::VirtualController& chip) { runCommands = chip.runCommands(); });
    if (runCommands == 0) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(runCommands, 1u);
}

TEST_F(PageSeeingEveryDevice, WithoutWebHidThePageSaysSo) {
  openPage(*everyDevice, "delete Navigator.prototype.hid;");
  const std::string why = everyDevice->waitFor(
      "page",
      "!document.getElementById('unsupported').hidden && document.getElementById('window').hidden"
      " ? document.getElementById('unsupported-why').textContent : null",
      10s);
  EXPECT_NE(why.find("no WebHID"), std::string::npos) << why;
}

// While a reply is held back the run waits, and the Updating screen must still move: its
// banner in sight, over nothing of the chooser's, its words said, and the transfer animation
// stepping through its frames (screenshots taken until they differ, with a deadline).
TEST_F(PageSeeingEveryDevice, TheUpdatingScreenMovesWhileTheRunWaits) {
  model.plugInBootLoader();
  model.holdAnswersFrom(60);
  openPage(*everyDevice, beforePage("[]"));
  clickUpdate();
  EXPECT_EQ(says(form::kUpdatingWords), quoted(form::kUpdatingWords));
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (model.answersHeld() == 0 && std::chrono::steady_clock::now() < end) {
    model.followBus();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(model.answersHeld(), 0u);
  // The banner (picture 15, its words' layer over it) is what a click at its middle would
  // reach, and no chooser line shows on this screen.
  EXPECT_EQ(
      everyDevice->waitFor(
          "page",
          "(() => { const b = document.querySelector('#pictures img[data-number=\"15\"]');"
          " if (b.hidden || !b.complete) return null; const r = b.getBoundingClientRect();"
          " const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
          " return (hit === b || hit === b.nextElementSibling) &&"
          " document.getElementById('choose').hidden ? true :"
          " (hit === null ? 'nothing' : hit.id || hit.tagName); })()",
          10s),
      "true")
      << screenshot();
  const QImage first = picturesShown();
  ASSERT_FALSE(first.isNull());
  QImage other;
  int shots = 0;
  const auto moved = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < moved) {
    other = picturesShown();
    ++shots;
    if (!other.isNull() && other != first) break;
  }
  EXPECT_NE(other, first) << "the Updating screen stood still over " << shots << " screenshots";
  if (other != first) std::printf("[ animation] a new frame after %d screenshots\n", shots);
  model.releaseHeldAnswers();
  EXPECT_EQ(says(form::kSuccessWords, 90s), quoted(form::kSuccessWords));
}

// Served over plain http from a name that is not this machine's own, the page is not in a
// secure context (the browser then has no WebHID for it either): it says why, in a sentence.
TEST_F(PageSeeingEveryDevice, OutsideASecureContextThePageSaysSo) {
  browser_ = everyDevice;
  everyDevice->request("{\"op\":\"open\",\"name\":\"page\",\"url\":" +
                       quoted(everyDevice->insecureOrigin() + "/site/index.html") + "}");
  const std::string why = everyDevice->waitFor(
      "page",
      "!document.getElementById('unsupported').hidden && document.getElementById('window').hidden"
      " ? [window.isSecureContext, document.getElementById('unsupported-why').textContent]"
      ".join(' ') : null",
      10s);
  EXPECT_EQ(why.rfind("\"false ", 0), 0u) << why;
  EXPECT_NE(why.find("secure connection (https)"), std::string::npos) << why;
}

// A boot loader that another tab of the page is updating (it holds the device's Web Lock) is
// busy: the form's notice says so and Update is not offered until the lock is free.
TEST_F(PageSeeingEveryDevice, ABootLoaderAnotherTabHoldsIsBusy) {
  model.plugInBootLoader();
  everyDevice->request("{\"op\":\"open\",\"name\":\"other\",\"url\":" +
                       quoted(everyDevice->origin() + "/site/page.css") + "}");
  ASSERT_EQ(everyDevice->waitFor(
                "other",
                "document.readyState === 'complete' ? (globalThis.lockAsked || (navigator.locks"
                ".request('quellpad-device-0416:a316', () => new Promise((release) => {"
                " globalThis.releaseLock = release; })), globalThis.lockAsked = true),"
                " globalThis.releaseLock !== undefined || null) : null",
                10s),
            "true");
  openPage(*everyDevice, beforePage("[]"));
  // The first stage sees a granted boot loader alone: its first frame is Ready, Update off.
  const std::string first = everyDevice->waitFor("page", firstFrameMark(), 20s);
  EXPECT_EQ(jsonField(first, "stage"), "\"first\"") << first;
  EXPECT_EQ(jsonField(first, "update"), "\"disabled\"") << first;
  // The updater's module finds the boot loader held: the Plug-in screen, its notice, no Update.
  EXPECT_EQ(
      everyDevice->waitFor("page",
                           onTop("notice") + " && document.getElementById('update').hidden ? " +
                               textOf("notice") + " : null",
                           10s),
      quoted(form::kClaimedElsewhereNotice));
  EXPECT_EQ(says(form::kPlugInWords), quoted(form::kPlugInWords));
  everyDevice->waitFor("other", "(globalThis.releaseLock(), true)", 1s);
  EXPECT_EQ(says(form::kReadyWords), quoted(form::kReadyWords));
  EXPECT_EQ(everyDevice->waitFor("page", "document.getElementById('notice').hidden || null", 10s),
            "true");
  everyDevice->close("other");
}

TEST_F(PageSeeingTheBootLoaderAlone, AControllerPickedBeforeTheUpdateIsUsedAtOnce) {
  // Nothing granted is attached: the Plug-in screen offers the chooser, and says why.
  openPage(*loaderOnly, beforePage(kPickedPad));
  EXPECT_EQ(says(form::kPlugInWords), quoted(form::kPlugInWords));
  EXPECT_NE(loaderOnly
                ->waitFor("page",
                          onTop("choose-button") + " ? " + textOf("choose-words") + " : null", 10s)
                .find("choose it"),
            std::string::npos);
  ASSERT_TRUE(click("#choose-button"));
  // The controller picked arrives as if plugged in: the screen that fits it.
  EXPECT_EQ(says(form::kResetKeyWords), quoted(form::kResetKeyWords));
  // Filtered to the boot loader and the controller in normal use.
  EXPECT_EQ(
      loaderOnly->waitFor("page", "globalThis.chooserFilters", 1s),
      R"("[{\"vendorId\":1046,\"productId\":41750},{\"vendorId\":1356,\"productId\":1476}]")");
  EXPECT_EQ(loaderOnly->waitFor("page", "globalThis.chooserCalls", 1s), "1");
}

TEST_F(PageSeeingTheBootLoaderAlone, UnseenReturnWaitsForThePickAndACancelIsNoError) {
  model.plugInBootLoader();
  // The first pick is cancelled; the second hands over a controller in normal use.
  openPage(*loaderOnly,
           "globalThis.quellpadTestAllowFirmware = true; globalThis.chooserCalls = 0;"
           "globalThis.quellpadTestChooser = () => Promise.resolve(++globalThis.chooserCalls === 1 "
           "? [] : " +
               std::string(kPickedPad) + ");");
  clickUpdate();
  const std::string waiting =
      "globalThis.quellpad && globalThis.quellpad.quellpadView.waitingForPick && "
      "!document.getElementById('choose-button').hidden ? "
      "document.getElementById('choose-words').textContent : null";
  const std::string words = loaderOnly->waitFor("page", waiting, 90s);
  EXPECT_NE(words.find("checksum matched"), std::string::npos) << words;
  // The Updating banner stays in sight beside the line that asks for the pick.
  EXPECT_EQ(loaderOnly->waitFor("page", pickLineClearsTheBanners(), 1s), "true") << screenshot();
  // No verdict while nothing is chosen, past Timer3's time.
  std::this_thread::sleep_for(6s);
  const std::string said =
      loaderOnly->waitFor("page", "document.getElementById('screen-words').textContent", 1s);
  EXPECT_NE(said, quoted(form::kSuccessWords));
  EXPECT_NE(said, quoted(form::kFailureWords));
  ASSERT_TRUE(click("#choose-button"));
  EXPECT_NE(loaderOnly->waitFor(
                "page",
                "document.getElementById('choose-words').textContent.startsWith('Nothing was "
                "chosen') ? document.getElementById('choose-words').textContent : null",
                10s),
            "");
  ASSERT_TRUE(click("#choose-button"));
  EXPECT_EQ(says(form::kSuccessWords), quoted(form::kSuccessWords));
  EXPECT_EQ(loaderOnly->waitFor("page", "globalThis.chooserCalls", 1s), "2");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s WEB_BUILD CHROMIUM DRIVER SCREENS_TOOL SCREENSHOTS_DIR\n",
                 argv[0]);
    return 2;
  }
  webRoot = argv[1];
  chromiumPath = argv[2];
  driverPath = argv[3];
  screensTool = argv[4];
  screenshotsDir = argv[5];
  {
    char folder[] = "/tmp/quellpad-page-screens-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    // The languages' screens are drawn beside the English ones.
    std::vector<std::unique_ptr<e2e::ChildProcess>> drawers;
    for (const e2e::ScreenLanguage& language : e2e::kScreenLanguages)
      drawers.push_back(std::make_unique<e2e::ChildProcess>(e2e::drawScreensIn(
          screensTool, language.code, folder, e2e::currentEnvironment(), "/dev/null")));
    const std::string command = "QT_QPA_PLATFORM=offscreen '" + screensTool + "' '" +
                                e2e::languageReferenceDirectory(folder, "en") + "' >/dev/null";
    bool drawn = std::system(command.c_str()) == 0;
    for (const std::unique_ptr<e2e::ChildProcess>& drawer : drawers) {
      int status = 0;
      drawn = drawer->waitForExit(e2e::Clock::now() + 90s, &status) && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0 && drawn;
    }
    if (!drawn) {
      std::fprintf(stderr, "%s drew no screens\n", screensTool.c_str());
      return 1;
    }
    qtScreens.emplace(
        e2e::languageReferenceDirectory(folder, "en"),
        std::vector<std::string>{"ready", "plug-in", "reset-key", "success", "failure"});
    qtScreensByLanguage.emplace(e2e::presenceScreensByLanguage(folder));
    std::filesystem::remove_all(folder);
  }
  if (!web_test::enterPolicyNamespace()) return 1;
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  return RUN_ALL_TESTS();
}
