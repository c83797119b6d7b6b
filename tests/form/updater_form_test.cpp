// The window's logic with no toolkit at all: the form over plain parts that only record what
// they are told, against the virtual controller on the emulated bus. What a toolkit adds
// (painting, focus, real timers) is the front ends' to test; what is decided here is the
// same for every window.
#include "form/updater_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/updater_state.h"
#include "isp/isp_packet.h"
#include "platform/emulated/emulated_bus.h"
#include "platform/emulated/virtual_controller.h"
#include "platform/platform_diagnostics.h"
#include "update/connect_sequence.h"

namespace {

using Pictures = std::set<int>;

struct PlainPicture : form::Picture {
  bool shown = true;  // a window's parts start out visible
  void setVisible(bool visible) override { shown = visible; }
  bool visible() const override { return shown; }
};

struct PlainButton : form::Button {
  bool shown = true, enabled = true, focused = false;
  void setVisible(bool visible) override { shown = visible; }
  void setEnabled(bool on) override { enabled = on; }
  void takeFocus() override { focused = true; }
};

struct PlainProgressBar : form::ProgressBar {
  bool shown = true;
  int value = 0;
  std::function<void(int)> onChange;
  void setVisible(bool visible) override { shown = visible; }
  void setPosition(int position) override {
    value = position;
    if (onChange) onChange(position);
  }
  int position() const override { return value; }
};

struct PlainTimer : form::Timer {
  int period = 0;
  bool on = false;
  int restarts = 0;  // times an enabled timer's period started again
  void setInterval(int milliseconds) override {
    if (on) ++restarts;
    period = milliseconds;
  }
  int interval() const override { return period; }
  void setEnabled(bool enabled) override { on = enabled; }
  bool enabled() const override { return on; }
};

struct PlainNotice : form::NoticeLine {
  bool shown = false;
  std::string text;
  void show(const std::string& line) override {
    shown = true;
    text = line;
  }
  void hide() override { shown = false; }
};

struct PlainWindow : form::Window {
  std::string caption;
  int pumps = 0, questions = 0, dismissals = 0, refusals = 0;
  std::vector<bool> writingTold;  // each firmwareWriting() in turn
  std::function<void()> duringPump;
  void setCaption(const std::string& text) override { caption = text; }
  void letMessagesThrough() override {
    ++pumps;
    if (duringPump) duringPump();
  }
  void askBeforeClosing() override { ++questions; }
  void dismissCloseQuestion() override { ++dismissals; }
  void showTestFirmwareRefusal() override { ++refusals; }
  HWND notificationTarget() override { return HWND{1}; }
  void firmwareWriting(bool writing) override { writingTold.push_back(writing); }
};

class UpdaterFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus().reset();
    resetUpdaterState();
    controller = std::make_unique<emulated::VirtualController>(bus());
    form::Components parts;
    for (int n = 1; n <= form::kPictureCount; ++n) parts.images[n] = &pictures[n];
    parts.update = &button;
    parts.progressBar = &bar;
    parts.timer1 = &timer1;
    parts.timer2 = &timer2;
    parts.timer3 = &timer3;
    parts.lookAgain = &lookAgain;
    parts.noticeSettle = &noticeSettle;
    parts.notice = &notice;
    parts.window = &window;
    form = std::make_unique<form::UpdaterForm>(parts);
  }
  void TearDown() override {
    form->FormClose();
    form.reset();
    controller.reset();
    bus().reset();
  }
  static emulated::Bus& bus() { return emulated::Bus::instance(); }

  // Hands the waiting device-change messages to the form, as a window's message loop does.
  void deliverDeviceMessages() {
    DeviceChangeMessage pending;
    while (PeekDeviceChangeMessage(&pending)) {
      TMessage message{pending.message, pending.event, reinterpret_cast<LPARAM>(&pending.broadcast),
                       0};
      form->DeviceChange(message);
    }
  }
  // The screen as the user sees it: a still picture shows at the animation's next tick.
  Pictures screen() {
    if (timer1.on) form->Timer1Timer();
    Pictures shown;
    for (int n = 1; n <= form::kPictureCount; ++n)
      if (pictures[n].shown) shown.insert(n);
    return shown;
  }
  bool updateOffered() const { return button.shown && button.enabled; }

  std::array<PlainPicture, form::kPictureCount + 1> pictures;
  PlainButton button;
  PlainProgressBar bar;
  PlainTimer timer1, timer2, timer3, lookAgain, noticeSettle;
  PlainNotice notice;
  PlainWindow window;
  std::unique_ptr<emulated::VirtualController> controller;
  std::unique_ptr<form::UpdaterForm> form;
};

TEST_F(UpdaterFormTest, StartsWithEverythingAtRestAndTheDefaultCaption) {
  EXPECT_EQ(window.caption, kDefaultCaption);
  EXPECT_FALSE(bar.shown);
  EXPECT_FALSE(notice.shown);
  EXPECT_EQ(timer1.period, 200);
  EXPECT_EQ(timer2.period, 4000);
  EXPECT_EQ(timer3.period, 5000);
  EXPECT_FALSE(timer1.on || timer2.on || timer3.on);
}

struct PresenceCase {
  const char* name;
  std::function<void(emulated::VirtualController&)> attach;
  Pictures screen;
  bool offered;
};
void PrintTo(const PresenceCase& c, std::ostream* os) {
  *os << c.name;
}

class Presence : public UpdaterFormTest, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(Presence, TheFirstScreenFitsWhatIsAttachedAndFollowsItsComingAndGoing) {
  GetParam().attach(*controller);
  form->start();
  EXPECT_EQ(screen(), GetParam().screen);
  EXPECT_EQ(updateOffered(), GetParam().offered);
  EXPECT_EQ(button.focused, GetParam().offered);  // Enter starts the update at once
  // Whatever was there goes: the Plug-in screen.
  controller->unplug();
  deliverDeviceMessages();
  EXPECT_EQ(screen(), (Pictures{1, 2}));
  EXPECT_FALSE(updateOffered());
  // The boot loader comes: Ready.
  controller->plugInBootLoader();
  deliverDeviceMessages();
  EXPECT_EQ(screen(), (Pictures{1, 6, 14}));
  EXPECT_TRUE(updateOffered());
}

INSTANTIATE_TEST_SUITE_P(
    Attached, Presence,
    ::testing::Values(
        PresenceCase{"Nothing", [](emulated::VirtualController&) {}, {1, 2}, false},
        PresenceCase{"Pad", [](emulated::VirtualController& c) { c.plugIn(); }, {1, 18}, false},
        PresenceCase{"BootLoader",
                     [](emulated::VirtualController& c) { c.plugInBootLoader(); },
                     {1, 6, 14},
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterFormTest, AWholeUpdateAnimatesShowsSuccessAndComesBackToTheController) {
  controller->plugInBootLoader();
  form->start();
  bool animatedDuringRun = false;
  bar.onChange = [&](int position) {
    if (position == 100) animatedDuringRun = timer1.on && state.frameBase == 7;
  };
  form->Button3Click();

  EXPECT_TRUE(state.updateOk);
  EXPECT_TRUE(animatedDuringRun);
  EXPECT_GT(window.pumps, 0);  // the window was let through while the run waited
  EXPECT_EQ(controller->runCommands(), 1u);
  EXPECT_FALSE(updateOffered());
  EXPECT_TRUE(pictures[15].shown);  // "Updating" until the result
  EXPECT_TRUE(timer3.on);

  bus().advance(5000);  // the chip restarts and comes back as the pad
  deliverDeviceMessages();
  form->Timer3Timer();
  EXPECT_FALSE(timer3.on);
  EXPECT_FALSE(bar.shown);
  EXPECT_EQ(screen(), (Pictures{1, 11}));  // success, and the animation leaves it alone
  EXPECT_TRUE(timer2.on);

  bus().advance(4000);
  form->Timer2Timer();
  EXPECT_EQ(screen(), (Pictures{1, 18}));  // the controller in normal use
  EXPECT_EQ(window.caption, kDefaultCaption);
}

TEST_F(UpdaterFormTest, ACloseDuringARunAsksFirstAndEndsTheConnectionOnceConfirmed) {
  controller->plugInBootLoader();
  form->start();
  bool asked = false, closedInRun = false;
  window.duringPump = [&] {
    // Asked once the stream is under way: the chip is connected then.
    if (!state.runInProgress || closedInRun || bar.value < 100) return;
    if (!asked) {
      asked = true;
      EXPECT_FALSE(form->closeRequested());  // the run goes on; the question is open
      EXPECT_EQ(window.questions, 1);
      EXPECT_FALSE(form->closed());
      return;
    }
    form->closeConfirmed();
    closedInRun = form->closeRequested();
  };
  form->Button3Click();

  EXPECT_TRUE(closedInRun);
  EXPECT_TRUE(form->closed());
  EXPECT_FALSE(state.updateOk);
  EXPECT_EQ(controller->runCommands(), 1u);  // the chip is told to run what it has, once
  EXPECT_EQ(state.notifyHandle, HDEVNOTIFY{});
  // Closed, the form takes no more device messages.
  controller->unplug();
  deliverDeviceMessages();
  EXPECT_TRUE(pictures[15].shown);
}

TEST_F(UpdaterFormTest, ACloseWithNoRunClosesAtOnce) {
  controller->plugInBootLoader();
  form->start();
  EXPECT_TRUE(form->closeRequested());
  EXPECT_EQ(window.questions, 0);
  EXPECT_TRUE(form->closed());
  EXPECT_EQ(controller->runCommands(), 0u);  // nothing was connected: nothing to end
}

// The run is inside the wait for a write the boot loader does not take (a continuation packet)
// when the window is told to go: the end of the session, after which the system may end the
// program at once, or a confirmed close, after which the run ends the connection itself. Either
// way "run APROM" reaches the chip once, nothing follows it, and the write outstanding was
// ended before its buffer carried "run APROM".
struct EndDuringAWriteCase {
  const char* name;
  bool sessionEnds;           // else a confirmed close
  std::size_t requestsAfter;  // requests the chip received after the handler had returned
};
void PrintTo(const EndDuringAWriteCase& c, std::ostream* os) {
  *os << c.name;
}

class EndDuringAWrite : public UpdaterFormTest,
                        public ::testing::WithParamInterface<EndDuringAWriteCase> {};

TEST_P(EndDuringAWrite, RunApromGoesOutOnceAndNothingAfterIt) {
  const EndDuringAWriteCase& c = GetParam();
  constexpr std::uint32_t kUntakenRequest = 40;
  // Windows' STATUS_PENDING in an overlapped record whose transfer has not completed.
  constexpr DWORD kStillPending = 0x103;
  emulated::VirtualController::Fault hangs{};
  hangs.kind = emulated::VirtualController::FaultKind::WriteHangs;
  hangs.ordinal = kUntakenRequest;
  controller->plugInBootLoader();
  controller->injectFault(hangs);
  form->start();
  const int changedBefore = platform::writeBuffersChangedWhilePending();
  bool told = false;
  std::size_t requestsWhenToldHandled = 0;
  window.duringPump = [&] {
    if (told || state.writeOverlapped.Internal != kStillPending) return;
    if (controller->requests().size() != kUntakenRequest - 1) return;  // that write, not another
    told = true;
    if (c.sessionEnds) {
      form->sessionEnding();
      // Before the handler returns: "run APROM" has gone out, the handle is closed.
      ASSERT_EQ(controller->runCommands(), 1u);
      EXPECT_EQ(bus().openDevices(), 0);
    } else {
      form->closeConfirmed();
      EXPECT_TRUE(form->closeRequested());
      EXPECT_EQ(controller->runCommands(), 0u);  // the run's exit sends it
    }
    requestsWhenToldHandled = controller->requests().size();
  };
  form->Button3Click();

  ASSERT_TRUE(told);
  EXPECT_TRUE(form->closed());
  EXPECT_FALSE(state.updateOk);
  EXPECT_FALSE(state.runInProgress);
  EXPECT_EQ(controller->runCommands(), 1u);
  const auto& requests = controller->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().packet[0], isp::kCmdRunAprom);
  EXPECT_EQ(requests.size() - requestsWhenToldHandled, c.requestsAfter);
  EXPECT_EQ(platform::writeBuffersChangedWhilePending(), changedBefore);
  EXPECT_EQ(bus().openDevices(), 0);
  // The system was told that the firmware was being written, and then that it no longer was.
  EXPECT_EQ(window.writingTold, (std::vector<bool>{true, false}));
}

INSTANTIATE_TEST_SUITE_P(Ends, EndDuringAWrite,
                         ::testing::Values(EndDuringAWriteCase{"TheSessionEnds", true, 0},
                                           EndDuringAWriteCase{"ACloseIsConfirmed", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
