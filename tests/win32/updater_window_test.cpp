// The Win32 window itself, made for real under Wine (on an X display), with the form in it
// and the virtual controller on the emulated bus: what the window adds to the form, namely its
// size, the timers' ticks through WM_TIMER, Enter through the dialog keyboard, the close
// question that leaves a run going, and what a screen reader takes from its controls.
#include "win32/updater_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/updater_state.h"
#include "isp/isp_packet.h"
#include "platform/emulated/emulated_bus.h"
#include "platform/emulated/virtual_controller.h"
#include "platform/platform.h"
#include "pictures/drawn_pictures.h"
#include "update/connect_sequence.h"
#include "update/firmware_guard.h"
#include "window_probe.h"
#include "words/words.h"

namespace {

constexpr std::uint32_t kPatienceMs =
    10000;  // for what the system delivers; reached only on failure

class UpdaterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus().reset();
    resetUpdaterState();
    controller = std::make_unique<emulated::VirtualController>(bus());
  }
  void TearDown() override {
    window.reset();
    controller.reset();
    bus().reset();
  }
  static emulated::Bus& bus() { return emulated::Bus::instance(); }

  void open() {
    window = std::make_unique<win32ui::UpdaterWindow>();
    ASSERT_TRUE(window->open()) << "no window: is there an X display?";
  }
  // Lets the window's messages through until `done` holds; false if it never does.
  bool letThroughUntil(const std::function<bool()>& done) {
    const std::uint32_t start = probe::milliseconds();
    while (!done()) {
      if (probe::milliseconds() - start > kPatienceMs) return false;
      window->letMessagesThrough();
      probe::pause(1);  // the system's clock, for the window's timers; not the bus's
    }
    return true;
  }
  bool shown(int picture) const { return window->controls().pictureVisible(picture); }
  // Lets the window's messages through for `milliseconds` of the system's clock.
  void letThroughFor(std::uint32_t milliseconds) {
    const std::uint32_t start = probe::milliseconds();
    letThroughUntil([&] { return probe::milliseconds() - start >= milliseconds; });
  }
  // The words the window's announcement line (its one static text) said, in order: by its
  // live region's changes, or by the name changes of its client object.
  std::vector<std::string> said(const probe::EventListener& listener, bool liveRegion) const {
    const std::uintptr_t line = probe::childOfClass(window->handle(), "Static");
    std::vector<std::string> words;
    for (const probe::HeardEvent& event : listener.heard())
      if (line != 0 && event.window == line && event.liveRegion == liveRegion && event.clientObject)
        words.push_back(event.name);
    return words;
  }

  std::unique_ptr<emulated::VirtualController> controller;
  std::unique_ptr<win32ui::UpdaterWindow> window;
};

TEST_F(UpdaterWindowTest, HasTheFormsClientSizeAndCaptionAt96Dpi) {
  open();
  const probe::Size size = probe::clientSize(window->handle());
  EXPECT_EQ(size.width, 639);
  EXPECT_EQ(size.height, 479);
  EXPECT_EQ(probe::caption(window->handle()), kDefaultCaption);
}

TEST_F(UpdaterWindowTest, TheAnimationTimerTicksThroughTheWindowIntoTheForm) {
  open();  // nothing attached: the background alone until Timer1's first tick
  EXPECT_TRUE(shown(1));
  EXPECT_FALSE(shown(2));
  EXPECT_TRUE(letThroughUntil([&] { return shown(2); })) << "the Plug-in picture never came";
}

// A picture is decoded when it is first painted: opening the window decodes the files of what
// its first screen shows, each a megabyte and milliseconds for a full-window picture, and no
// other.
TEST_F(UpdaterWindowTest, OpeningDecodesThePicturesOfTheFirstScreenAndNoOthers) {
  struct Case {
    const char* screen;
    void (emulated::VirtualController::*attach)();  // null: nothing attached
    std::vector<int> pictures;
  };
  const Case cases[] = {
      {"Plug-in", nullptr, {1}},  // the background until Timer1's first tick
      {"Reset-key", &emulated::VirtualController::plugIn, {1, 18}},
      {"Ready", &emulated::VirtualController::plugInBootLoader, {1, 6, 14}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.attach != nullptr) (controller.get()->*c.attach)();
    open();
    std::set<std::uint32_t> files;  // pictures drawn alike share one
    for (int number = 1; number <= 21; ++number) {
      const bool wanted = std::count(c.pictures.begin(), c.pictures.end(), number) != 0;
      EXPECT_EQ(shown(number), wanted) << c.screen << " screen, Image" << number;
      if (wanted) files.insert(findDrawnPicture(number, 100)->offset);
    }
    EXPECT_EQ(window->controls().picturesDecoded(), static_cast<int>(files.size())) << c.screen;
  }
}

// The first frame is on the screen before the devices are looked at: the background alone,
// without the Update button; the screen that fits what is attached (here the Ready screen)
// is painted before open() returns.
TEST_F(UpdaterWindowTest, ItsFirstFrameIsTheBackgroundPaintedBeforeTheDevicesAreLookedAt) {
  controller->plugInBootLoader();
  struct Paint {
    bool registered;  // for device notices
    bool bootLoaderOpen;
    std::vector<int> shown;
    bool button;
  };
  std::vector<Paint> paints;
  {
    const probe::PaintWatch watch([&](std::uintptr_t painted) {
      if (window == nullptr || painted != window->handle()) return;
      std::vector<int> shownNow;
      for (int number = 1; number <= 21; ++number)
        if (shown(number)) shownNow.push_back(number);
      paints.push_back({state.notifyHandle != HDEVNOTIFY{}, state.deviceHandle != HANDLE{},
                        shownNow, probe::buttonVisible(painted)});
    });
    open();
  }
  ASSERT_GE(paints.size(), 2u) << "the window was not painted twice while it opened";
  EXPECT_FALSE(paints.front().registered);
  EXPECT_FALSE(paints.front().bootLoaderOpen);
  EXPECT_EQ(paints.front().shown, std::vector<int>{1});
  EXPECT_FALSE(paints.front().button);
  EXPECT_TRUE(paints.back().registered);
  EXPECT_TRUE(paints.back().bootLoaderOpen);
  EXPECT_EQ(paints.back().shown, (std::vector<int>{1, 6, 14}));
  EXPECT_TRUE(paints.back().button);
}

TEST_F(UpdaterWindowTest, EnterOnTheReadyScreenStartsTheUpdate) {
  controller->plugInBootLoader();
  open();
  ASSERT_TRUE(shown(6) && shown(14)) << "not the Ready screen";
  ASSERT_TRUE(letThroughUntil([] { return probe::text(probe::focus()) == "Update"; }))
      << "Update never had the focus";
  probe::pressKeyOnFocus(probe::kEnterKey);
  ASSERT_TRUE(letThroughUntil([&] { return controller->runCommands() > 0; }));
  EXPECT_TRUE(state.updateOk);
  EXPECT_GE(window->controls().progressPosition(), 539);
}

TEST_F(UpdaterWindowTest, ACloseDuringARunAsksWithKeepUpdatingAsDefaultAndTheRunGoesOn) {
  controller->plugInBootLoader();
  open();
  ASSERT_TRUE(letThroughUntil([] { return probe::text(probe::focus()) == "Update"; }));
  // Update, then the close box while the run goes: the run takes the close from its waits.
  probe::pressKeyOnFocus(probe::kEnterKey);
  probe::askToClose(window->handle());
  std::vector<probe::BoxButton> asked;
  bool answered = false;
  bool askedInSight = false;
  // In the run (in the bus's time, which its waits move on): once the question is open, look
  // at it and press Enter in it.
  int looks = 0;
  std::function<void()> look = [&] {
    const std::uintptr_t box = probe::openBox();
    if (box == 0) {
      if (++looks < 2000 && state.runInProgress) bus().schedule(5, look);
      return;
    }
    asked = probe::boxButtons(box);
    askedInSight = probe::visible(box);
    probe::pressKeyOnFocus(probe::kEnterKey);
    answered = true;
  };
  bus().schedule(5, look);
  ASSERT_TRUE(letThroughUntil([&] { return controller->runCommands() > 0; }));
  ASSERT_TRUE(answered) << "no question was open during the run";
  EXPECT_TRUE(askedInSight);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].label, "Keep updating");
  EXPECT_TRUE(asked[0].isDefault);
  EXPECT_EQ(asked[1].label, "Close anyway");
  EXPECT_FALSE(asked[1].isDefault);
  // Enter kept the update going: it ended well, and the window is still there.
  EXPECT_TRUE(state.updateOk);
  EXPECT_TRUE(probe::exists(window->handle()));
  EXPECT_TRUE(probe::visible(window->handle()));
  EXPECT_FALSE(window->logic().closed());
  EXPECT_EQ(probe::openBox(), 0u);
}

// A logout while the firmware is being written, with the run inside the wait for a write the
// boot loader does not take: the window asks the session to wait (and says why, where the
// system keeps reasons), and when the session ends all the same, "run APROM" reaches the chip
// before the window has answered, and the run that resumes sends nothing more.
TEST_F(UpdaterWindowTest, ALogoutDuringTheWriteIsAskedToWaitAndThenEndsTheConnectionAtOnce) {
  constexpr std::uint32_t kUntakenRequest = 40;  // a continuation packet
  constexpr DWORD kStillPending = 0x103;         // STATUS_PENDING in an overlapped record
  emulated::VirtualController::Fault hangs{};
  hangs.kind = emulated::VirtualController::FaultKind::WriteHangs;
  hangs.ordinal = kUntakenRequest;
  controller->plugInBootLoader();
  controller->injectFault(hangs);
  open();
  ASSERT_TRUE(letThroughUntil([] { return probe::text(probe::focus()) == "Update"; }));
  std::string reason = "unread";
  const bool reasonsKept = probe::shutdownBlockReason(window->handle(), &reason);
  EXPECT_TRUE(probe::queryEndSession(window->handle())) << "nothing is being written yet";
  if (reasonsKept) {
    EXPECT_EQ(reason, "");
  }

  struct Seen {
    bool handled = false;
    bool writeOutstanding = false;
    bool sessionMayEnd = true;
    bool reasonsKept = false;
    std::string reason;
    std::uint32_t runCommands = 0;
    std::size_t requests = 0;
  } seen;
  const std::uintptr_t handle = window->handle();
  // In the run (in the bus's time): once the untaken write is outstanding, the logout's
  // messages come where the run lets the window's messages through.
  int looks = 0;
  std::function<void()> look = [&] {
    if (state.writeOverlapped.Internal != kStillPending ||
        controller->requests().size() != kUntakenRequest - 1) {
      if (++looks < 20000 && state.runInProgress) bus().schedule(5, look);
      return;
    }
    probe::runWhenMessagesAreLetThrough([&] {
      seen.writeOutstanding = state.writeOverlapped.Internal == kStillPending;
      seen.sessionMayEnd = probe::queryEndSession(handle);
      seen.reasonsKept = probe::shutdownBlockReason(handle, &seen.reason);
      probe::endSession(handle);
      seen.runCommands = controller->runCommands();
      seen.requests = controller->requests().size();
      seen.handled = true;
    });
  };
  bus().schedule(5, look);
  probe::pressKeyOnFocus(probe::kEnterKey);
  ASSERT_TRUE(letThroughUntil([&] { return seen.handled && !state.runInProgress; }));

  EXPECT_TRUE(seen.writeOutstanding);
  EXPECT_FALSE(seen.sessionMayEnd) << "the window let a logout break the firmware write";
  if (seen.reasonsKept) {
    EXPECT_NE(seen.reason.find("firmware is being written"), std::string::npos);
  }
  EXPECT_EQ(seen.runCommands, 1u);  // before the window answered WM_ENDSESSION
  EXPECT_EQ(controller->runCommands(), 1u);
  ASSERT_FALSE(controller->requests().empty());
  EXPECT_EQ(controller->requests().back().packet[0], isp::kCmdRunAprom);
  EXPECT_EQ(controller->requests().size(), seen.requests);  // nothing after it
  EXPECT_EQ(bus().openDevices(), 0);
  EXPECT_FALSE(state.updateOk);
  EXPECT_TRUE(window->logic().closed());
  EXPECT_FALSE(probe::visible(handle));
  // Writing has ended: nothing holds up a logout any more.
  EXPECT_TRUE(probe::queryEndSession(handle));
  std::cout << "ShutdownBlockReasonQuery: "
            << (seen.reasonsKept ? "\"" + seen.reason + "\"" : "not offered by this system")
            << std::endl;
}

TEST_F(UpdaterWindowTest, TheTestFirmwareRefusalIsOneBoxThatDoesNotHoldUpTheWindow) {
  open();
  // It returns at once (a box with a loop of its own would not): the window goes on.
  window->showTestFirmwareRefusal();
  const std::uintptr_t box = probe::openBox();
  ASSERT_NE(box, 0u);
  EXPECT_EQ(probe::caption(box), std::string(kTestFirmwareTitle));
  const std::vector<probe::BoxButton> buttons = probe::boxButtons(box);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].label, "OK");
  EXPECT_TRUE(buttons[0].isDefault);
  // A second refusal brings the same box forward rather than a second one.
  window->showTestFirmwareRefusal();
  EXPECT_EQ(probe::openBox(), box);
  EXPECT_EQ(probe::boxCount(), 1);
  // The window's timers go on while it is open: the Plug-in picture comes.
  EXPECT_TRUE(letThroughUntil([&] { return shown(2); }));
  // Enter answers it.
  probe::pressKeyOnFocus(probe::kEnterKey);
  EXPECT_TRUE(letThroughUntil([] { return probe::openBox() == 0; }));
}

// In a language whose OK is a word of its own, the box's caption and its one button come from
// the catalogue.
TEST_F(UpdaterWindowTest, TheTestFirmwareRefusalSpeaksTheWindowsLanguage) {
  struct EnglishAfterwards {
    ~EnglishAfterwards() { words::useLanguage("en"); }
  } englishAfterwards;
  words::useLanguage("ko");
  ASSERT_EQ(words::language(), "ko");
  const std::string answer = words::translate("ko", std::string(kTestFirmwareAnswer).c_str());
  ASSERT_NE(answer, kTestFirmwareAnswer);  // the same as the English would prove nothing
  open();
  window->showTestFirmwareRefusal();
  const std::uintptr_t box = probe::openBox();
  ASSERT_NE(box, 0u);
  EXPECT_EQ(probe::caption(box), words::translate("ko", std::string(kTestFirmwareTitle).c_str()));
  const std::vector<probe::BoxButton> buttons = probe::boxButtons(box);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].label, answer);
  probe::pressKeyOnFocus(probe::kEnterKey);
  EXPECT_TRUE(letThroughUntil([] { return probe::openBox() == 0; }));
}

// What a screen reader takes from the window through Win32's own accessibility: the window
// and the progress bar by their names, and each screen as it comes, said by the announcement
// line's name change and live-region change with the screen's words, once per screen.
TEST_F(UpdaterWindowTest, AScreenReaderHearsEachScreenAndReadsTheProgressBarsName) {
  probe::EventListener listener;
  ASSERT_TRUE(listener.listening());
  controller->plugInBootLoader();
  open();
  EXPECT_EQ(probe::accessibleName(window->handle()), kDefaultCaption);
  const std::uintptr_t bar = probe::childOfClass(window->handle(), "msctls_progress32");
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(probe::accessibleName(bar), "Update progress");

  using Words = std::vector<std::string>;
  const Words ready{"Ready to update firmware"};
  ASSERT_TRUE(letThroughUntil([&] { return said(listener, true) == ready; }))
      << "the Ready screen was not said as a live region's change";
  EXPECT_EQ(said(listener, false), ready) << "nor by a name change";
  ASSERT_TRUE(letThroughUntil([] { return probe::text(probe::focus()) == "Update"; }));
  probe::pressKeyOnFocus(probe::kEnterKey);
  ASSERT_TRUE(letThroughUntil([&] { return controller->runCommands() > 0; }));
  // The run's animation ticked all through it; its frames mark no screen of their own.
  const Words updating{"Ready to update firmware", "Updating... Do not remove the controller !"};
  EXPECT_EQ(said(listener, true), updating);
  EXPECT_EQ(said(listener, false), updating);
}

TEST_F(UpdaterWindowTest, TheAnimationsTicksSayTheirScreenOnce) {
  probe::EventListener listener;
  ASSERT_TRUE(listener.listening());
  open();  // nothing attached: the Plug-in screen, its picture shown again at every tick
  const std::vector<std::string> plugIn{
      "Plug in the controller: hold D-pad Right and L3 while you connect it with its USB cable."};
  ASSERT_TRUE(letThroughUntil([&] { return said(listener, true) == plugIn; }));
  letThroughFor(1000);  // five ticks more
  EXPECT_EQ(said(listener, true), plugIn);
  EXPECT_EQ(said(listener, false), plugIn);
}

}  // namespace
