// update_window_e2e: the real updater, driven through its window as a person would, updates
// the virtual controller behind a faked hidraw node.
//
//   umockdev-wrapper update_window_e2e UPDATER SCREENS_TOOL OUTPUT_DIR SCREENSHOTS_DIR
//
// The harness owns the umockdev test bed and, before anything else, puts the boot loader of
// the virtual controller behind a hidraw node. It starts an X server (Xvfb) and the updater
// on it; the updater inherits the preload and finds the node through its ordinary Linux
// backend. Then, as a person: wait for the Ready screen, click Update, watch the Updating
// screen, see the Success screen once the controller is back in normal use, close the window.
// Screenshots of the three screens are kept in OUTPUT_DIR (ready.png, updating.png,
// success.png) and compared with the screens as SCREENS_TOOL draws them; the chip's APROM must
// hold the variant's image, and the updater must end with exit status 0.
//
// Then the updater is started once in each language of language_screens.h (--language), on
// a session bus of the harness's own with the accessibility layer: its Ready screen over the
// boot loader must be that language's, as SCREENS_TOOL --language draws it (the button, whose
// caption the tool leaves in English, left out), and its button must be named in that
// language. Those screenshots are kept as SCREENSHOTS_DIR/qt/ready-CODE.png.
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <QDir>
#include <QImage>
#include <QRect>

#include "child_process.h"
#include "updater_under_xvfb.h"
#include "core/updater_state.h"
#include "image/intel_hex.h"
#include "language_screens.h"
#include "model_behind_hidraw.h"
#include "screen_match.h"
#include "update/connect_sequence.h"
#include "update/firmware_variants.h"
#include "x11_capture.h"
#include "x11_close.h"
#include "x11_identity.h"

namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::Clock;
using e2e::Environment;
using e2e::fail;
using e2e::hex;
using e2e::ScreenMatch;
using emulated::VirtualController;

constexpr char kVariant = '3';
constexpr std::uint8_t kVariantIndex = 17;    // the image the updater chooses for variant '3'
constexpr std::uint32_t kReplyLatencyMs = 2;  // a real boot loader's pace: a USB frame or two
// Requests the boot loader must have seen before the Updating screen is taken: the stream is
// well under way, and about a thousand packets are still to come.
constexpr std::size_t kRequestsBeforeUpdatingShot = 300;
// The window shows the result 5 s after the run and the next screen 4 s later.
constexpr auto kResultAfterRun = 5s;

class Harness : public e2e::UpdaterUnderXvfb {
 public:
  Harness(std::string updater, std::string screensTool, std::string outputDir,
          std::string screenshotsDir)
      : UpdaterUnderXvfb("update_window_e2e", std::move(updater), std::move(outputDir), ""),
        screensTool_(std::move(screensTool)),
        screenshotsDir_(std::move(screenshotsDir) + "/qt") {}

  void run() override;

 private:
  void plugInBootLoader();
  void drawReferenceScreens();
  void findWindowAndItsFrame();
  void checkWindowIdentity();
  void startASecondInstance();
  void clickUpdate();
  void waitForRunToEnd();
  void checkChip();
  void closeWindow();
  void startSessionBus();
  void startInEachLanguage();
  // In the updater started in `code`: from whichever presence screen it shows to the Ready
  // screen, unplugging the controller and plugging in its boot loader as needed.
  void reachTheReadyScreenIn(const std::string& code);
  void checkButtonCaption(const e2e::ScreenLanguage& language);

  // A screenshot of the whole screen into OUTPUT_DIR/<name>.png, and the screen it shows.
  ScreenMatch look(const std::string& name);
  // Looks until the window shows `screen`; fails on one of `wrong` or at the deadline.
  void waitForScreen(const std::string& screen, const std::vector<std::string>& wrong,
                     Clock::time_point deadline);
  // The same among the presence screens in every language, the button left out: the first of
  // `wanted` seen (kept in lastLook_).
  std::string waitForLanguageScreen(const std::vector<std::string>& wanted,
                                    const std::vector<std::string>& wrong,
                                    Clock::time_point deadline);

  const std::string screensTool_, screenshotsDir_;
  Environment updaterEnvironment_;
  std::optional<e2e::ScreenMatcher> screens_, languageScreens_;
  std::vector<std::unique_ptr<ChildProcess>> languageDrawers_;
  std::optional<ChildProcess> sessionBus_;
  std::string sessionBusAddress_;
  QImage lastLook_;
  e2e::WindowFrame frame_;
  Clock::time_point clicked_;
};

void Harness::run() {
  plugInBootLoader();
  // The screens in the other languages are drawn while the English run goes on.
  for (const e2e::ScreenLanguage& language : e2e::kScreenLanguages)
    languageDrawers_.push_back(std::make_unique<ChildProcess>(
        e2e::drawScreensIn(screensTool_, language.code, outputDir_, toolEnvironment_,
                           outputDir_ + "/reference-" + language.code + ".log")));
  drawReferenceScreens();
  startDisplay();
  updaterEnvironment_ = startUpdater();
  findWindowAndItsFrame();
  waitForScreen("ready", {"plug-in", "reset-key"}, Clock::now() + 30s);
  say("the Ready screen is up: ready.png");
  checkWindowIdentity();
  startASecondInstance();
  clickUpdate();
  waitForRunToEnd();
  checkChip();
  closeWindow();
  startInEachLanguage();
  sessionBus_->stop(2s);
  xserver_->stop(5s);
}

void Harness::plugInBootLoader() {
  model_.withController([](VirtualController& controller) {
    controller.settings().identification = VirtualController::identificationForVariant(kVariant);
    controller.settings().version = 0x23;
    controller.settings().latencyMs = kReplyLatencyMs;
  });
  model_.plugInBootLoader();
  if (model_.loaderNode().empty()) fail("the boot loader's node did not appear");
  say("boot loader at " + model_.loaderNode());
}

void Harness::drawReferenceScreens() {
  Environment offscreen = toolEnvironment_;
  e2e::setVariable(offscreen, "QT_QPA_PLATFORM", "offscreen");
  const std::string directory = outputDir_ + "/reference";
  e2e::runTool({screensTool_, directory}, offscreen, 90s);
  screens_.emplace(directory,
                   std::vector<std::string>{"ready", "plug-in", "reset-key", "success", "failure",
                                            "updating-frame7", "updating-frame8", "updating-frame9",
                                            "updating-frame10"});
}

void Harness::findWindowAndItsFrame() {
  findWindow();
  frame_ = windowFrame();
}

// The window carries the desktop icon and the class that the desktop entry names, so that a
// dock shows it under the entry's icon.
void Harness::checkWindowIdentity() {
  std::ifstream entry(QUELLPAD_DESKTOP_FILE);
  std::string wmClass;
  for (std::string line; std::getline(entry, line);)
    if (line.rfind("StartupWMClass=", 0) == 0) wmClass = line.substr(15);
  if (wmClass.empty()) fail(std::string("no StartupWMClass in ") + QUELLPAD_DESKTOP_FILE);

  // The icon comes just after the window's first frame: wait for it, not for luck.
  e2e::WindowIdentity identity;
  waitFor(Clock::now() + 10s, [&] {
    identity = e2e::readWindowIdentity(display_, std::stoul(window_));
    return !identity.icons.empty();
  });
  if (identity.className != wmClass)
    fail("the window's WM_CLASS is '" + identity.className + "', the desktop entry's " + wmClass);
  if (identity.icons.empty()) fail("the window has no _NET_WM_ICON");
  // The title is the caption and nothing else (no application name after it).
  if (identity.title != kDefaultCaption)
    fail("the window's title is '" + identity.title + "', not '" + std::string(kDefaultCaption) +
         "'");
  const e2e::WindowIcon* largest = &identity.icons.front();
  for (const e2e::WindowIcon& icon : identity.icons)
    if (icon.width > largest->width) largest = &icon;
  if (largest->width < 64 || largest->height != largest->width)
    fail("the window's largest icon is " + std::to_string(largest->width) + "x" +
         std::to_string(largest->height));
  // The desktop icon's drawing: a transparent corner around its rounded navy ground.
  const std::uint32_t corner = largest->pixel(0, 0);
  const std::uint32_t ground = largest->pixel(largest->width / 2, largest->height / 10);
  if ((corner >> 24) != 0 || ground != 0xFF16306Bu)
    fail("the window's icon is not the desktop icon: corner " + hex(corner) + ", ground " +
         hex(ground));
  say("window class " + identity.className + ", " + std::to_string(identity.icons.size()) +
      " icon sizes up to " + std::to_string(largest->width));
}

// A second start on the same devices brings the first window forward and ends with 0; there
// is still one window, and the first keeps the boot loader.
void Harness::startASecondInstance() {
  const std::string log = outputDir_ + "/second-updater.log";
  std::remove(log.c_str());
  ChildProcess second(e2e::Launch{{updater_}, updaterEnvironment_, log, false});
  int status = 0;
  if (!waitFor(Clock::now() + 30s, [&] { return second.waitForExit(Clock::now(), &status); }))
    fail("a second start of the updater did not end within 30 s");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("a second start of the updater ended with " + e2e::describeStatus(status));
  std::istringstream windows(
      tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", e2e::kWindowTitle}, 10s));
  std::size_t count = 0;
  for (std::string id; windows >> id;) ++count;
  if (count != 1) fail(std::to_string(count) + " updater windows after a second start");
  say("a second start ended with exit status 0; one window");
}

void Harness::clickUpdate() {
  clickTheUpdateButton();
  clicked_ = Clock::now();
  if (!waitFor(clicked_ + 30s, [this] { return requestsSeen() >= kRequestsBeforeUpdatingShot; }))
    fail("the click started no run: the boot loader saw " + std::to_string(requestsSeen()) +
         " requests");
  const ScreenMatch shot = look("updating");
  // The picture must have been taken while packets were still going to the chip.
  if (runCommandsSeen() != 0) fail("the run ended before the Updating screenshot was taken");
  if (shot.name.rfind("updating-frame", 0) != 0)
    fail("mid-run the window does not show the Updating screen (nearest: " + shot.nearest + ")");
  say("mid-run, after " + std::to_string(requestsSeen()) +
      " requests, the Updating screen: updating.png");
}

void Harness::waitForRunToEnd() {
  if (!waitFor(clicked_ + 90s, [this] { return runCommandsSeen() > 0; }))
    fail("the run did not end with \"run APROM\" (0xAB) within 90 s; requests seen: " +
         std::to_string(requestsSeen()));
  const auto ran = Clock::now();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s",
                std::chrono::duration<double>(ran - clicked_).count());
  say("\"run APROM\" after " + std::to_string(requestsSeen()) + " requests, " + seconds +
      " after the click");

  // The chip restarts: the boot loader's node goes at once, the pad's comes on the bus's
  // clock, well within the five seconds before the window looks for it.
  if (!waitFor(ran + 5s,
               [this] { return model_.loaderNode().empty() && !model_.padNode().empty(); }))
    fail("the faked bus did not follow the chip's restart within 5 s");
  say("the boot loader left; the game pad is back at " + model_.padNode());

  waitFor(ran + kResultAfterRun - 500ms, [] { return false; });
  waitForScreen("success", {"failure", "reset-key", "plug-in", "ready"}, ran + 15s);
  say("the Success screen: success.png");
}

void Harness::checkChip() {
  const std::uint32_t size = checkChipHoldsImage(kVariantIndex, 1);
  say("the chip's APROM holds the image of variant " + std::string(1, kVariant) + " (" +
      std::to_string(size) + " bytes)");
}

void Harness::closeWindow() {
  // As a click on the window's close button: the window manager's WM_DELETE_WINDOW.
  if (!e2e::requestWindowClose(display_, std::stoul(window_)))
    fail("could not ask window " + window_ + " to close");
  int status = 0;
  if (!updaterProcess_->waitForExit(Clock::now() + 20s, &status))
    fail("the updater did not end within 20 s of its window being closed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("the updater ended with " + e2e::describeStatus(status));
  say("window closed; the updater ended with exit status 0");
}

// dbus-daemon's session bus, on which the updater finds the accessibility layer (at-spi2-core's
// bus launcher, started by the bus when asked for).
void Harness::startSessionBus() {
  sessionBus_.emplace(e2e::Launch{
      {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
      toolEnvironment_,
      outputDir_ + "/session-bus.log",
      true});
  sessionBusAddress_ = sessionBus_->readOutput(Clock::now() + 10s, true);
  if (sessionBusAddress_.rfind("unix:", 0) != 0)
    fail("dbus-daemon gave no address: '" + sessionBusAddress_ + "'");
}

void Harness::startInEachLanguage() {
  for (const std::unique_ptr<ChildProcess>& drawer : languageDrawers_) {
    int status = 0;
    if (!drawer->waitForExit(Clock::now() + 90s, &status) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      fail("quellpad-screens did not draw the screens in another language (" + drawer->name() +
           ")\n" + drawer->stacks());
  }
  languageScreens_.emplace(e2e::presenceScreensByLanguage(outputDir_));
  startSessionBus();
  if (!QDir().mkpath(QString::fromStdString(screenshotsDir_)))
    fail("cannot make " + screenshotsDir_);
  for (const e2e::ScreenLanguage& language : e2e::kScreenLanguages) {
    startUpdater({"--language", language.code},
                 {"DBUS_SESSION_BUS_ADDRESS=" + sessionBusAddress_, "QT_ACCESSIBILITY=1",
                  "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    findWindowAndItsFrame();
    reachTheReadyScreenIn(language.code);
    const std::string shot = screenshotsDir_ + "/ready-" + language.code + ".png";
    if (!lastLook_.save(QString::fromStdString(shot))) fail("cannot write " + shot);
    checkButtonCaption(language);
    say(std::string("in ") + language.code + ": the Ready screen, the button named '" +
        language.updateCaption + "' (" + shot + ")");
    closeWindow();
  }
}

void Harness::reachTheReadyScreenIn(const std::string& code) {
  std::vector<std::string> wrong;
  for (const std::string& screen : e2e::kPresenceScreenNames)
    for (const std::string& other : e2e::sameScreenInOtherLanguages(screen, code))
      wrong.push_back(other);
  const std::string ready = "ready-" + code, plugIn = "plug-in-" + code;
  std::string seen =
      waitForLanguageScreen({ready, "reset-key-" + code, plugIn}, wrong, Clock::now() + 30s);
  if (seen == "reset-key-" + code) {
    // The controller in normal use, as the English run left it: its reset key, as a person.
    model_.withController([](VirtualController& controller) { controller.unplug(); });
    model_.followBus();
    seen = waitForLanguageScreen({plugIn}, wrong, Clock::now() + 20s);
  }
  if (seen == plugIn) {
    model_.plugInBootLoader();
    waitForLanguageScreen({ready}, wrong, Clock::now() + 20s);
  }
}

// The caption as a screen reader reads it: the window's push buttons over AT-SPI.
void Harness::checkButtonCaption(const e2e::ScreenLanguage& language) {
  Environment environment = toolEnvironment_;
  e2e::setVariable(environment, "DBUS_SESSION_BUS_ADDRESS", sessionBusAddress_);
  std::istringstream names(e2e::runTool(
      {"/usr/bin/python3", QUELLPAD_BUTTON_NAMES, "quellpad-updater", "20"}, environment, 40s));
  std::string all;
  for (std::string name; std::getline(names, name);) {
    if (name == language.updateCaption) return;
    all += " '" + name + "'";
  }
  fail(std::string("in ") + language.code + " the window's buttons are named" + all + ", none '" +
       language.updateCaption + "'");
}

std::string Harness::waitForLanguageScreen(const std::vector<std::string>& wanted,
                                           const std::vector<std::string>& wrong,
                                           Clock::time_point deadline) {
  // The Update button's caption: the drawing tool's stays English.
  const std::vector<QRect> button{{8, 424, 75, 25}};
  for (;;) {
    const std::vector<std::uint32_t> pixels =
        e2e::captureScreenArea(display_, frame_.x, frame_.y, frame_.width, frame_.height);
    if (pixels.empty()) fail("the window could not be captured");
    lastLook_ = QImage(reinterpret_cast<const uchar*>(pixels.data()), frame_.width, frame_.height,
                       frame_.width * 4, QImage::Format_RGB32)
                    .copy();
    const ScreenMatch match = languageScreens_->match(lastLook_, button);
    char distances[96];
    std::snprintf(distances, sizeof distances, "%.2f (next %.2f)", match.distance, match.runnerUp);
    if (std::find(wanted.begin(), wanted.end(), match.name) != wanted.end()) {
      say(match.name + " at " + distances);
      return match.name;
    }
    const bool wrongOne = std::find(wrong.begin(), wrong.end(), match.name) != wrong.end();
    if (wrongOne || Clock::now() >= deadline) {
      const std::string kept = outputDir_ + "/not-" + wanted.front() + ".png";
      lastLook_.save(QString::fromStdString(kept));
      fail((wrongOne ? "the window shows " + match.name : "no " + wanted.front() + " in time") +
           "; nearest " + match.nearest + " at " + distances + " (" + kept + ")");
    }
    waitFor(std::min(deadline, Clock::now() + 100ms), [] { return false; });
  }
}

ScreenMatch Harness::look(const std::string& name) {
  const std::string file = outputDir_ + "/" + name + ".png";
  tool({"/usr/bin/import", "-window", "root", file}, 20s);
  model_.followBus();
  ScreenMatch match = screens_->match(file, frame_);
  char distances[96];
  std::snprintf(distances, sizeof distances, "%.2f (next %.2f)", match.distance, match.runnerUp);
  say(name + ".png: nearest screen " + match.nearest + " at " + distances);
  return match;
}

void Harness::waitForScreen(const std::string& screen, const std::vector<std::string>& wrong,
                            Clock::time_point deadline) {
  std::string lastSeen;
  for (;;) {
    const ScreenMatch match = look(screen);
    if (match.name == screen) return;
    if (std::find(wrong.begin(), wrong.end(), match.name) != wrong.end())
      fail("the window shows the " + match.name + " screen instead of the " + screen + " screen");
    lastSeen = match.nearest;
    if (!waitFor(std::min(deadline, Clock::now() + 250ms), [] { return false; }) &&
        Clock::now() >= deadline)
      fail("no " + screen + " screen before the deadline (last nearest: " + lastSeen + ")");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: umockdev-wrapper %s UPDATER SCREENS_TOOL OUTPUT_DIR SCREENSHOTS_DIR\n",
                 argv[0]);
    return 2;
  }
  return e2e::runHarness(
      argv[0], [&] { return std::make_unique<Harness>(argv[1], argv[2], argv[3], argv[4]); });
}
