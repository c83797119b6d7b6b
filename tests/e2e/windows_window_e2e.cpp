// windows_window_e2e: the Windows window (quellpad-updater.exe, with its windows backend) under
// Wine, driven through its window as a person would, against the virtual controller behind
// hidraw nodes faked by umockdev, which Wine's own HID stack reads.
//
//   umockdev-wrapper windows_window_e2e UPDATER.exe SCREENS_TOOL OUTPUT_DIR WINDOW_TEXT.exe
//                    SCREENSHOTS_DIR
//
// One X server, one Wine prefix with one wineserver and one window for the whole run:
//   - nothing attached: the Plug-in screen; a second start brings the first window forward
//     and ends, leaving one window;
//   - the controller attached holding the update keys: the Reset-key screen; its reset key:
//     the controller leaves (the Plug-in screen), the boot loader arrives: the Ready screen;
//   - a click on Update: the Updating screen, whose animation moves while the run waits for
//     the boot loader (two looks, two frames); the chip gets the image; 5 s after the run the
//     Success screen, 4 s later the Reset-key screen (the controller is back in normal use);
//   - a run that the boot loader's wrong replies fail: the Failure screen 5 s after it, then
//     the Ready screen (the chip stayed in its boot loader);
//   - a close during a run: the question; "Keep updating" (its default, Enter) keeps the run
//     going; closing again and answering "Close anyway" ends the run and the program;
//   - one start in each language of language_screens.h (--language), in the same session: the
//     Ready screen in that language, and the button's caption in it as WINDOW_TEXT.exe reads
//     it; kept as SCREENSHOTS_DIR/windows/ready-CODE.png.
// Every screen is compared with the Qt window's as SCREENS_TOOL draws them at 100 %, with the
// native controls (button, progress bar, notice line) left out of the comparison (in another
// language, with the tool's screens in that language). The looks
// that decided a step are kept as OUTPUT_DIR/windows-*.png.
#include <sys/wait.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "language_screens.h"
#include "umockdev_hid.h"
#include "screen_match.h"
#include "updater_under_xvfb.h"
#include "wine_session.h"
#include "x11_capture.h"
#include "x11_close.h"

namespace {

using namespace std::chrono_literals;
using e2e::Clock;
using e2e::Environment;
using e2e::fail;
using e2e::ScreenMatch;
using emulated::VirtualController;

constexpr char kVariant = '3';
constexpr std::uint8_t kVariantIndex = 17;    // the image the updater chooses for variant '3'
constexpr std::uint32_t kReplyLatencyMs = 0;  // Wine's HID stack takes its own time
constexpr int kClientWidth = 639, kClientHeight = 479;
// The window's own controls, whose look is the system's: the Update button, the progress bar
// and the notice line at the top (a test build shows its notice there on every screen).
const std::vector<QRect> kNativeControls{{8, 424, 75, 25}, {89, 361, 481, 17}, {8, 8, 623, 40}};
// The pictures are the Qt window's, pixel for pixel; what a nearest screen may differ by is
// the blending of the transparent pictures (a unit here and there).
constexpr double kMaxDistance = 1.0;
// Timer3 shows the result 5 s after the run, Timer2 the presence screen 4 s later; a screen
// seen this much before its time is a fault, not a slow look.
constexpr std::chrono::milliseconds kResultAfterRun = 5s, kPresenceAfterResult = 4s,
                                    kEarlyBy = 200ms;
const std::vector<std::string> kPresenceScreens{"ready", "reset-key", "plug-in"};

bool isUpdatingFrame(const ScreenMatch& match) {
  return match.name.rfind("updating-frame", 0) == 0;
}

// Whether two captures of the window differ outside its native controls: its pictures changed.
bool picturesDiffer(const QImage& a, const QImage& b) {
  for (int y = 0; y < a.height(); ++y) {
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      if (rowA[x] != rowB[x] &&
          std::none_of(kNativeControls.begin(), kNativeControls.end(),
                       [&](const QRect& control) { return control.contains(x, y); }))
        return true;
  }
  return false;
}

double seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

class Harness : public e2e::UpdaterUnderXvfb {
 public:
  Harness(std::string updater, std::string screensTool, std::string outputDir,
          std::string textReader, std::string screenshotsDir)
      : UpdaterUnderXvfb("windows_window_e2e", std::move(updater), std::move(outputDir),
                         "windows-"),
        screensTool_(std::move(screensTool)),
        textReader_(std::move(textReader)),
        screenshotsDir_(std::move(screenshotsDir) + "/windows") {
    // Wine's HID class driver can lose the completion of a read (see umockdev_hid.h): the
    // repeat of a reply left unanswered for a second ends that read, as in the backend's tests.
    umockdev_hid::Testbed::instance().repeatReadInputAfter(std::chrono::seconds(1));
  }

  void run() override;

 protected:
  std::vector<std::string> updaterCommand() const override {
    return {windows_hid_test::kWine, updater_, "--verbose"};
  }

 private:
  void startWine();
  void startDrawingReferenceScreens();
  void loadReferenceScreens();
  void findWindowAndItsFrame();
  void startASecondInstance();
  void attachTheControllerAndEnterTheBootLoader();
  // From the controller in normal use to the Ready screen; `suffix` names the screens in
  // another language ("-ja").
  void enterTheBootLoader(const std::string& suffix = "");
  void wholeUpdate();
  void failedUpdate();
  void closeDuringARun();
  void startInEachLanguage();
  void checkButtonCaption(const e2e::ScreenLanguage& language);

  // Clicks Update and waits until the boot loader holds its answers back, some way into the
  // stream, so that the run is known to be waiting when the test looks.
  void clickAndHoldTheRun(std::size_t requestsBeforeHold);
  Clock::time_point waitForRunCommand(std::uint32_t count, Clock::time_point deadline);
  // The window's client area as it is now, in a few milliseconds.
  QImage capture();
  // The screen a capture shows ("" if none is near enough), in a few hundred milliseconds.
  ScreenMatch screenShown(const QImage& window) const;
  // Both: the window as it is now, and the screen it shows; kept as windows-<keepAs>.png if
  // given, and as lastLook_.
  ScreenMatch look(const std::string& keepAs = "");
  // Looks until the window shows `screen`; fails on one of `wrong` or at the deadline.
  // Answers when it was first seen.
  Clock::time_point waitForScreen(const std::string& screen, const std::vector<std::string>& wrong,
                                  Clock::time_point deadline);
  std::vector<std::string> visibleWindows(const std::string& name);
  std::vector<std::string> updaterWindows();
  void pressKeysIn(const std::string& window, const std::vector<std::string>& keys);

  const std::string screensTool_, textReader_, screenshotsDir_;
  std::optional<windows_hid_test::WineSession> wine_;
  std::optional<e2e::ChildProcess> referenceDrawer_;
  std::vector<std::unique_ptr<e2e::ChildProcess>> languageDrawers_;
  std::optional<e2e::ScreenMatcher> screens_;
  e2e::WindowFrame frame_;
  Environment updaterEnvironment_;
  QImage lastLook_;
};

void Harness::run() {
  const Clock::time_point begin = Clock::now();
  model_.withController([](VirtualController& controller) {
    controller.settings().identification = VirtualController::identificationForVariant(kVariant);
    controller.settings().latencyMs = kReplyLatencyMs;
  });
  startDrawingReferenceScreens();
  startDisplay();
  startWine();
  loadReferenceScreens();
  updaterEnvironment_ = startUpdater();
  findWindowAndItsFrame();
  waitForScreen("plug-in", {"ready", "reset-key"}, Clock::now() + 30s);
  say("nothing attached: the Plug-in screen (windows-plug-in.png)");
  startASecondInstance();
  attachTheControllerAndEnterTheBootLoader();
  wholeUpdate();
  failedUpdate();
  closeDuringARun();
  startInEachLanguage();
  say("all steps in " + std::to_string(static_cast<int>(seconds(Clock::now() - begin))) + " s");
  wine_.reset();
  xserver_->stop(5s);
}

void Harness::startWine() {
  // The test bed's private folder (enterTestbed made it TMPDIR): short, and gone afterwards.
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr) fail("no TMPDIR from the test bed");
  wine_.emplace(folder, display_);
  char made[64];
  std::snprintf(made, sizeof made, "Wine prefix made in %.1f s", wine_->prefixSeconds());
  say(made);
}

// The Qt window's screens are drawn while Wine makes its prefix.
void Harness::startDrawingReferenceScreens() {
  Environment offscreen = toolEnvironment_;
  e2e::setVariable(offscreen, "QT_QPA_PLATFORM", "offscreen");
  referenceDrawer_.emplace(e2e::Launch{{screensTool_, outputDir_ + "/reference"},
                                       offscreen,
                                       outputDir_ + "/windows-reference.log",
                                       false});
  for (const e2e::ScreenLanguage& language : e2e::kScreenLanguages)
    languageDrawers_.push_back(std::make_unique<e2e::ChildProcess>(
        e2e::drawScreensIn(screensTool_, language.code, outputDir_, toolEnvironment_,
                           outputDir_ + "/windows-reference-" + language.code + ".log")));
}

void Harness::loadReferenceScreens() {
  int status = 0;
  if (!referenceDrawer_->waitForExit(Clock::now() + 90s, &status))
    fail("the reference screens were not drawn within 90 s\n" + referenceDrawer_->stacks());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("drawing the reference screens ended with " + e2e::describeStatus(status));
  referenceDrawer_.reset();
  screens_.emplace(outputDir_ + "/reference",
                   std::vector<std::string>{"ready", "plug-in", "reset-key", "success", "failure",
                                            "updating-frame7", "updating-frame8", "updating-frame9",
                                            "updating-frame10"});
}

void Harness::findWindowAndItsFrame() {
  findWindow();
  frame_ = windowFrame();
  // Without a window manager Wine's X window is the client area alone.
  if (frame_.width != kClientWidth || frame_.height != kClientHeight)
    fail("the client area is " + std::to_string(frame_.width) + "x" +
         std::to_string(frame_.height) + ", not 639x479 at 96 dpi");
}

std::vector<std::string> Harness::visibleWindows(const std::string& name) {
  std::string ids;
  try {
    ids = tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", name}, 10s);
  } catch (const std::runtime_error&) {
    return {};  // xdotool search ends with status 1 when it finds none
  }
  std::istringstream list(ids);
  std::vector<std::string> windows;
  for (std::string id; list >> id;) windows.push_back(id);
  return windows;
}

std::vector<std::string> Harness::updaterWindows() {
  return visibleWindows(e2e::kWindowTitle);
}

// A Wine program of its own (Wine's notepad) is put over the window first; a second start of
// the updater must then end with 0 and bring the first window above it, leaving one window.
void Harness::startASecondInstance() {
  const std::string coverLog = outputDir_ + "/windows-cover.log";
  std::remove(coverLog.c_str());
  e2e::ChildProcess cover(
      e2e::Launch{{windows_hid_test::kWine, "notepad"}, updaterEnvironment_, coverLog, false});
  const unsigned long updaterWindow = std::stoul(window_);
  const auto above = [&](unsigned long window) {
    const std::vector<unsigned long> order = e2e::mappedTopLevelWindows(display_);
    const auto updater = std::find(order.begin(), order.end(), updaterWindow);
    return updater != order.end() && std::find(updater + 1, order.end(), window) != order.end();
  };
  std::string coverWindow;
  waitFor(Clock::now() + 30s, [&] {
    const std::vector<std::string> notepads = visibleWindows("Notepad");
    if (!notepads.empty()) coverWindow = notepads.front();
    return !coverWindow.empty() && above(std::stoul(coverWindow));
  });
  if (coverWindow.empty() || !above(std::stoul(coverWindow)))
    fail("Wine's notepad did not come up over the updater's window");

  const std::string log = outputDir_ + "/windows-second-updater.log";
  std::remove(log.c_str());
  e2e::ChildProcess second(e2e::Launch{updaterCommand(), updaterEnvironment_, log, false});
  int status = 0;
  if (!waitFor(Clock::now() + 30s, [&] { return second.waitForExit(Clock::now(), &status); }))
    fail("a second start of the updater did not end within 30 s");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("a second start of the updater ended with " + e2e::describeStatus(status));
  if (updaterWindows().size() != 1)
    fail(std::to_string(updaterWindows().size()) + " updater windows after a second start");
  if (!waitFor(Clock::now() + 5s, [&] { return !above(std::stoul(coverWindow)); }))
    fail("after a second start the first window is still below Wine's notepad");
  say("a second start ended with exit status 0; the one window came above notepad");
  cover.stop(2s);
  waitFor(Clock::now() + 10s, [&] { return e2e::mappedTopLevelWindows(display_).size() == 1; });
}

void Harness::attachTheControllerAndEnterTheBootLoader() {
  model_.withController(
      [](VirtualController& controller) { controller.plugInHoldingUpdateKeys(); });
  model_.followBus();
  waitForScreen("reset-key", {"ready"}, Clock::now() + 20s);
  say("the controller holding the update keys: the Reset-key screen (windows-reset-key.png)");
  enterTheBootLoader();
  say("its reset key: the boot loader, the Ready screen (windows-ready.png)");
}

// The reset key: the controller leaves the bus and its boot loader arrives. Wine's plug and
// play manager can handle a removal and a plug that reach it together in one pass and never
// report the plug; a real chip takes a moment to come back as its boot loader. So the boot
// loader arrives only once the window has followed the removal (the Plug-in screen).
void Harness::enterTheBootLoader(const std::string& suffix) {
  model_.withController([](VirtualController& controller) { controller.unplug(); });
  model_.followBus();
  waitForScreen("plug-in" + suffix, {"ready" + suffix}, Clock::now() + 20s);
  model_.plugInBootLoader();
  waitForScreen("ready" + suffix, {}, Clock::now() + 20s);
}

void Harness::clickAndHoldTheRun(std::size_t requestsBeforeHold) {
  const std::size_t before = requestsSeen();
  model_.holdAnswersFrom(before + requestsBeforeHold);
  clickTheUpdateButton();
  // Generous: on a busy machine Wine's HID stack is slow.
  if (!waitFor(Clock::now() + 60s, [this] { return model_.answersHeld() > 0; }))
    fail(requestsSeen() == before
             ? std::string("the click started no run")
             : "the run made " + std::to_string(requestsSeen() - before) +
                   " requests in 60 s, not " + std::to_string(requestsBeforeHold));
}

Clock::time_point Harness::waitForRunCommand(std::uint32_t count, Clock::time_point deadline) {
  if (!waitFor(deadline, [&] { return runCommandsSeen() >= count; }))
    fail("no \"run APROM\" (0xAB) number " + std::to_string(count) +
         " in time; requests seen: " + std::to_string(requestsSeen()));
  return Clock::now();
}

void Harness::wholeUpdate() {
  const Clock::time_point clicked = Clock::now();
  clickAndHoldTheRun(60);
  // The run waits for the boot loader: the window must go on animating meanwhile. Timer1 moves
  // the picture every 200 ms, round its four pictures in 800 ms, whereas a look (a screenshot
  // compared with every screen) takes a few hundred ms, on a busy machine near 800: looks that
  // far apart can see the same picture every time while it moves. So after the first look the
  // window is only captured (a few ms each) until its pictures change, and that one is looked at.
  const ScreenMatch first = look("updating-1");
  if (!isUpdatingFrame(first))
    fail("mid-run the window does not show the Updating screen (nearest: " + first.nearest + ")");
  const QImage firstPictures = lastLook_;
  const Clock::time_point deadline = Clock::now() + 5s;
  do {
    if (Clock::now() > deadline)
      fail("the Updating screen's picture did not move within 5 s while the run waited");
    std::this_thread::sleep_for(10ms);
    lastLook_ = capture();
  } while (!picturesDiffer(firstPictures, lastLook_));
  lastLook_.save(QString::fromStdString(outputDir_ + "/windows-updating-2.png"));
  const ScreenMatch second = screenShown(lastLook_);
  if (!isUpdatingFrame(second) || second.name == first.name)
    fail("mid-run the Updating screen's " + first.name + " changed, but not to another of its " +
         "pictures (nearest: " + second.nearest + ", windows-updating-2.png)");
  if (runCommandsSeen() != 0) fail("the run ended before the Updating screen was seen");
  say("mid-run, while the boot loader held its answers: " + first.name + " then " + second.name +
      " (windows-updating-1.png, windows-updating-2.png)");
  model_.releaseHeldAnswers();

  const Clock::time_point ran = waitForRunCommand(1, clicked + 180s);
  char took[64];
  std::snprintf(took, sizeof took, "%.1f s", seconds(ran - clicked));
  say("\"run APROM\" after " + std::to_string(requestsSeen()) + " requests, " + took +
      " after the click");
  const std::uint32_t size = checkChipHoldsImage(kVariantIndex, 1);
  say("the chip's APROM holds the image (" + std::to_string(size) + " bytes)");

  const Clock::time_point success =
      waitForScreen("success", {"failure", "ready", "reset-key", "plug-in"}, ran + 15s);
  if (success < ran + kResultAfterRun - kEarlyBy)
    fail("the Success screen came " + std::to_string(seconds(success - ran)) +
         " s after the run, before its 5 s");
  const Clock::time_point presence =
      waitForScreen("reset-key", {"failure", "ready", "plug-in"}, success + 10s);
  if (presence < ran + kResultAfterRun + kPresenceAfterResult - kEarlyBy)
    fail("the presence screen came " + std::to_string(seconds(presence - ran)) +
         " s after the run, before its 9 s");
  char when[128];
  std::snprintf(when, sizeof when,
                "the Success screen %.1f s after the run, the Reset-key screen %.1f s after it",
                seconds(success - ran), seconds(presence - ran));
  say(std::string(when) + " (windows-success.png, windows-reset-key.png)");
}

// The boot loader's answers to the version command carry a wrong checksum, every time: the
// connect sequence fails and the run ends at once, leaving the chip in its boot loader. The
// Failure screen follows 5 s later, then the Ready screen again, the boot loader being there.
void Harness::failedUpdate() {
  model_.withController([](VirtualController& controller) {
    controller.injectFault({VirtualController::FaultKind::WrongChecksum, {}, 0xA6u, {}, 0, true});
  });
  enterTheBootLoader();
  const std::size_t requestsBefore = requestsSeen();
  clickTheUpdateButton();
  const Clock::time_point clicked = Clock::now();
  const Clock::time_point failure =
      waitForScreen("failure", {"success", "reset-key", "plug-in"}, clicked + 20s);
  if (requestsSeen() == requestsBefore) fail("the click started no run");
  if (failure < clicked + kResultAfterRun - kEarlyBy)
    fail("the Failure screen came " + std::to_string(seconds(failure - clicked)) +
         " s after the click, before the 5 s after the run");
  const Clock::time_point presence =
      waitForScreen("ready", {"success", "reset-key", "plug-in"}, failure + 10s);
  model_.withController([](VirtualController& controller) { controller.clearFaults(); });
  char when[128];
  std::snprintf(when, sizeof when,
                "a failed run: the Failure screen %.1f s after the click, the Ready screen "
                "%.1f s after that",
                seconds(failure - clicked), seconds(presence - failure));
  say(std::string(when) + " (windows-failure.png)");
}

void Harness::pressKeysIn(const std::string& window, const std::vector<std::string>& keys) {
  std::vector<std::string> command{"/usr/bin/xdotool", "windowfocus", "--sync", window, "key",
                                   "--clearmodifiers", "--delay",     "100"};
  command.insert(command.end(), keys.begin(), keys.end());
  tool(command, 10s);
}

// On the Ready screen the failed run left behind.
void Harness::closeDuringARun() {
  clickAndHoldTheRun(100);
  const std::uint32_t runsBefore = runCommandsSeen();

  const auto askToClose = [&]() -> std::string {
    if (!e2e::requestWindowClose(display_, std::stoul(window_)))
      fail("could not ask window " + window_ + " to close");
    std::string question;
    waitFor(Clock::now() + 10s, [&] {
      for (const std::string& id : updaterWindows())
        if (id != window_) question = id;
      return !question.empty();
    });
    if (question.empty()) fail("a close during the run asked no question");
    return question;
  };
  const std::string question = askToClose();
  tool({"/usr/bin/import", "-window", "root", outputDir_ + "/windows-close-question.png"}, 20s);
  int status = 0;
  if (updaterProcess_->waitForExit(Clock::now(), &status))
    fail("the updater ended on a close during the run, without asking");
  // Enter answers with the default: keep updating.
  pressKeysIn(question, {"Return"});
  if (!waitFor(Clock::now() + 10s, [&] { return updaterWindows().size() == 1; }))
    fail("the question stayed after Enter");
  const std::size_t requestsThen = requestsSeen();
  model_.releaseHeldAnswers();
  if (!waitFor(Clock::now() + 60s, [&] { return requestsSeen() > requestsThen + 100; }))
    fail("after \"Keep updating\" the run did not go on");
  if (runCommandsSeen() != runsBefore) fail("\"Keep updating\" ended the run");
  say("a close during the run asked (windows-close-question.png); Enter kept it updating");

  // Asked again, "Close anyway" (the next button) ends the connection and the program.
  const std::string again = askToClose();
  pressKeysIn(again, {"Tab", "space"});
  if (!updaterProcess_->waitForExit(Clock::now() + 20s, &status))
    fail("the updater did not end after \"Close anyway\"");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("after \"Close anyway\" the updater ended with " + e2e::describeStatus(status));
  updaterProcess_.reset();
  if (runCommandsSeen() != runsBefore + 1)
    fail("\"Close anyway\" did not end the boot loader's connection with \"run APROM\"");
  say("asked again, \"Close anyway\" ended the connection and the updater (exit status 0)");
}

// "Close anyway" left the controller in normal use. In each language the window comes up on
// its Reset-key screen, and the reset key brings it to the Ready screen (or on the Ready
// screen, when the close before left the boot loader there), each screen compared with the
// tool's in that language; a screen in English or in the other language fails.
void Harness::startInEachLanguage() {
  for (const std::unique_ptr<e2e::ChildProcess>& drawer : languageDrawers_) {
    int status = 0;
    if (!drawer->waitForExit(Clock::now() + 90s, &status) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      fail("quellpad-screens did not draw the screens in another language\n" + drawer->stacks());
  }
  screens_.emplace(e2e::presenceScreensByLanguage(outputDir_));
  std::filesystem::create_directories(screenshotsDir_);
  if (!waitFor(Clock::now() + 10s, [this] { return !model_.padNode().empty(); }))
    fail("the controller did not come back after \"Close anyway\"");
  for (const e2e::ScreenLanguage& language : e2e::kScreenLanguages) {
    const std::string suffix = std::string("-") + language.code;
    // Wine takes an ended program's window off the display a moment after the process has
    // gone: the window found next must be the new start's, not the last one's.
    if (!waitFor(Clock::now() + 10s, [this] { return updaterWindows().empty(); }))
      fail("an ended updater's window stayed on the display for 10 s");
    updaterEnvironment_ = startUpdater({"--language", language.code});
    findWindowAndItsFrame();
    std::vector<std::string> wrong;
    for (const std::string& screen : e2e::kPresenceScreenNames)
      for (const std::string& other : e2e::sameScreenInOtherLanguages(screen, language.code))
        wrong.push_back(other);
    if (!model_.padNode().empty()) {
      waitForScreen("reset-key" + suffix, wrong, Clock::now() + 30s);
      enterTheBootLoader(suffix);
    } else {
      waitForScreen("ready" + suffix, wrong, Clock::now() + 30s);
    }
    const std::string shot = screenshotsDir_ + "/ready-" + language.code + ".png";
    if (!lastLook_.save(QString::fromStdString(shot))) fail("cannot write " + shot);
    checkButtonCaption(language);
    say(std::string("in ") + language.code + ": the Ready screen, the button says '" +
        language.updateCaption + "' (" + shot + ")");

    const std::uint32_t runsBefore = runCommandsSeen();
    if (!e2e::requestWindowClose(display_, std::stoul(window_)))
      fail("could not ask window " + window_ + " to close");
    int status = 0;
    if (!updaterProcess_->waitForExit(Clock::now() + 20s, &status))
      fail("the updater did not end within 20 s of its window being closed");
    updaterProcess_.reset();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      fail("closed on the Ready screen, the updater ended with " + e2e::describeStatus(status));
    // A close that ended the boot loader's connection with "run APROM" brings the controller
    // back in normal use, on the bus's clock: the next start waits for it to be there.
    if (runCommandsSeen() != runsBefore &&
        !waitFor(Clock::now() + 10s, [this] { return !model_.padNode().empty(); }))
      fail("the controller did not come back after \"run APROM\"");
  }
}

// The button's caption as Windows hands it to any program (the window text of its BUTTON).
void Harness::checkButtonCaption(const e2e::ScreenLanguage& language) {
  std::istringstream lines(e2e::runTool({windows_hid_test::kWine, textReader_, e2e::kWindowTitle},
                                        updaterEnvironment_, 30s));
  std::string buttons;
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string className = line.substr(0, tab);
    std::transform(className.begin(), className.end(), className.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (className != "button") continue;
    if (line.substr(tab + 1) == language.updateCaption) return;
    buttons += " '" + line.substr(tab + 1) + "'";
  }
  fail(std::string("in ") + language.code + " the window's buttons say" + buttons + ", none '" +
       language.updateCaption + "'");
}

QImage Harness::capture() {
  const std::vector<std::uint32_t> pixels =
      e2e::captureScreenArea(display_, frame_.x, frame_.y, frame_.width, frame_.height);
  if (pixels.empty()) fail("the window could not be captured");
  return QImage(reinterpret_cast<const uchar*>(pixels.data()), frame_.width, frame_.height,
                frame_.width * 4, QImage::Format_RGB32)
      .copy();
}

ScreenMatch Harness::screenShown(const QImage& window) const {
  ScreenMatch match = screens_->match(window, kNativeControls);
  if (match.distance >= kMaxDistance) match.name.clear();
  return match;
}

ScreenMatch Harness::look(const std::string& keepAs) {
  lastLook_ = capture();
  if (!keepAs.empty())
    lastLook_.save(QString::fromStdString(outputDir_ + "/windows-" + keepAs + ".png"));
  return screenShown(lastLook_);
}

Clock::time_point Harness::waitForScreen(const std::string& screen,
                                         const std::vector<std::string>& wrong,
                                         Clock::time_point deadline) {
  for (;;) {
    const ScreenMatch match = look();
    const Clock::time_point seen = Clock::now();
    char distances[96];
    std::snprintf(distances, sizeof distances, "%.3f (next %.2f)", match.distance, match.runnerUp);
    if (match.name == screen) {
      lastLook_.save(QString::fromStdString(outputDir_ + "/windows-" + screen + ".png"));
      say(screen + ": distance " + distances);
      return seen;
    }
    if (std::find(wrong.begin(), wrong.end(), match.name) != wrong.end()) {
      lastLook_.save(QString::fromStdString(outputDir_ + "/windows-not-" + screen + ".png"));
      fail("the window shows the " + match.name + " screen instead of the " + screen +
           " screen (windows-not-" + screen + ".png)");
    }
    if (seen >= deadline) {
      lastLook_.save(QString::fromStdString(outputDir_ + "/windows-not-" + screen + ".png"));
      fail("no " + screen + " screen before the deadline; nearest " + match.nearest + " at " +
           distances + " (windows-not-" + screen + ".png)");
    }
    waitFor(std::min(deadline, Clock::now() + 50ms), [] { return false; });
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: umockdev-wrapper %s UPDATER.exe SCREENS_TOOL OUTPUT_DIR WINDOW_TEXT.exe "
                 "SCREENSHOTS_DIR\n",
                 argv[0]);
    return 2;
  }
  return e2e::runHarness(argv[0], [&] {
    return std::make_unique<Harness>(argv[1], argv[2], argv[3], argv[4], argv[5]);
  });
}
