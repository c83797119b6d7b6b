// The window's screens: start-up, every row of the transition table, the animation, the
// probes that must never leave a handle open, and the result of a whole update beside other
// devices.
#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "support/form_fixture.h"
#include "update/run_verdict.h"

namespace {

using emulated::VirtualController;
using testing_support::FormTest;
using Pictures = std::set<int>;

// Drives the updater window against an emulated device bus and checks which pictures, controls and
// handles it ends up with. A test attaches devices before start() to set what the window finds as
// it opens, or changes the bus afterwards and calls settle() so that the window handles the device
// messages. The window's record of the device is read from the shared state object, above all
// deviceHandle, and compared with the bus's own count of open devices. expectScreen() then gathers
// the signs of one screen into a single check. The picture of a screen without a boot loader
// appears only at a timer tick, so tests either fire Timer1Timer() by hand or wait for it.
enum class Screen { Ready, ResetKey, PlugIn };

// expectScreen() is not a pure check: with the timer running it advances the animation by one
// tick. Call it after settle(), or the window may still show the state before the last device
// event.
class MainFormTest : public FormTest {
 protected:
  // The screen as the user sees it after the animation's next tick.
  void expectScreen(Screen screen) {
    if (form->Timer1->isActive()) form->Timer1Timer();  // a still picture shows at the tick
    switch (screen) {
      case Screen::Ready:
        EXPECT_EQ(visiblePictures(), (Pictures{1, 6, 14}));
        EXPECT_TRUE(updateOffered());
        // Ready needs no tick: its picture and banner are there at once and the timer is off. The
        // other two screens keep the timer running and must hold an empty handle, not
        // INVALID_HANDLE_VALUE.
        EXPECT_FALSE(form->Timer1->isActive());
        EXPECT_TRUE(handleOpen());
        break;
      case Screen::ResetKey:
        EXPECT_EQ(visiblePictures(), (Pictures{1, 18}));
        EXPECT_FALSE(updateOffered());
        EXPECT_TRUE(form->Timer1->isActive());
        EXPECT_EQ(state.deviceHandle, HANDLE{});
        break;
      case Screen::PlugIn:
        EXPECT_EQ(visiblePictures(), (Pictures{1, 2}));
        EXPECT_FALSE(updateOffered());
        EXPECT_TRUE(form->Timer1->isActive());
        EXPECT_EQ(state.deviceHandle, HANDLE{});
        break;
    }
    // Nothing but the boot loader's own handle is ever left open.
    EXPECT_EQ(bus().openDevices(), handleOpen() ? 1 : 0);
  }
};

struct StartCase {
  const char* name;
  bool loader, pad;
  Screen screen;
};
// GoogleTest finds this overload by argument type and prints the row's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

class StartUp : public MainFormTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, ShowsTheScreenThatFitsWhatIsAttached) {
  // Devices go on the bus before start(), so the window has to find them by its own first look; no
  // arrival message is involved.
  if (GetParam().pad) plugPad();
  if (GetParam().loader) plugLoader();
  start();
  EXPECT_EQ(form->windowTitle(), "Quellpad V3.0 20180309");
  EXPECT_EQ(form->size(), QSize(639, 479));
  EXPECT_TRUE(form->ProgressBar1->isHidden());
  EXPECT_NE(state.notifyHandle, HDEVNOTIFY{});
  expectScreen(GetParam().screen);
}

// The rows are the four combinations of the two flags. Both shows that the boot loader wins: with
// a controller attached as well, the screen is still Ready.
INSTANTIATE_TEST_SUITE_P(Attached, StartUp,
                         ::testing::Values(StartCase{"BootLoader", true, false, Screen::Ready},
                                           StartCase{"Both", true, true, Screen::Ready},
                                           StartCase{"ControllerOnly", false, true,
                                                     Screen::ResetKey},
                                           StartCase{"Nothing", false, false, Screen::PlugIn}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, WithNothingAttachedOnlyTheBackgroundShowsUntilTheFirstTick) {
  start();
  EXPECT_EQ(visiblePictures(), (Pictures{1}));
  EXPECT_EQ(form->Timer1->interval(), 200);
  QElapsedTimer clock;
  clock.start();
  // The 2000 ms limit keeps a dead timer from hanging the test; the picture check after the loop
  // then fails instead.
  while (visiblePictures() == Pictures{1} && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  // The clock starts a little after the 200 ms timer, so it may read less than 200 when the tick
  // comes. 150 allows for that and still catches a picture shown at once.
  EXPECT_GE(clock.elapsed(), 150);
  EXPECT_EQ(visiblePictures(), (Pictures{1, 2}));
}

// The hidden memos are built just after the first frame, once, and then stay for anyone who
// looks them up by name: hidden and empty as they always were.
TEST_F(MainFormTest, TheMemosComeOnceJustAfterTheFirstFrame) {
  start();
  // The counter is connected before show(), so the first painted frame cannot be missed.
  int firstFrames = 0;
  QObject::connect(form.get(), &TForm1::firstFramePainted, [&] { ++firstFrames; });
  settle();
  EXPECT_EQ(firstFrames, 0);  // never shown, never painted
  for (int number = 1; number <= 7; ++number) EXPECT_EQ(form->memo(number), nullptr) << number;

  form->show();
  QElapsedTimer clock;
  clock.start();
  while (firstFrames == 0 && clock.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  ASSERT_EQ(firstFrames, 1);
  QList<QPlainTextEdit*> memos;
  for (int number = 1; number <= 7; ++number) {
    const QString name = QStringLiteral("Memo%1").arg(number);
    auto* memo = form->findChild<QPlainTextEdit*>(name);
    ASSERT_NE(memo, nullptr) << name.toStdString();
    EXPECT_EQ(form->memo(number), memo) << name.toStdString();
    EXPECT_TRUE(memo->isHidden()) << name.toStdString();
    EXPECT_TRUE(memo->toPlainText().isEmpty()) << name.toStdString();
    memos.append(memo);
  }
  // Valid numbers run from 1 to 7; the neighbours on both sides must give null.
  EXPECT_EQ(form->memo(0), nullptr);
  EXPECT_EQ(form->memo(8), nullptr);

  // Later frames neither announce a first frame again nor build the memos anew, and a window
  // shown again (restored from the task bar) does not show them.
  form->hide();
  form->show();
  form->repaint();
  settle();
  EXPECT_EQ(firstFrames, 1);
  // The lists hold pointers, so a memo that was rebuilt, added or dropped makes them differ.
  EXPECT_EQ(form->findChildren<QPlainTextEdit*>(), memos);
  for (QPlainTextEdit* memo : memos)
    EXPECT_TRUE(memo->isHidden()) << memo->objectName().toStdString();
}

TEST_F(MainFormTest, TheWorkingDirectoryIsTheApplicationDirectory) {
  // Started from a shortcut whose working directory is not the program's own.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
  start();
  // Restored before the checks, so that a failing one does not leave later tests in a directory
  // that is about to be deleted.
  QDir::setCurrent(before);
  // The window takes its directory from the working directory at start and adds a slash.
  // canonicalPath() resolves symbolic links, which the path of a temporary directory may contain.
  EXPECT_EQ(state.appDirectorySlash, QDir(elsewhere.path()).canonicalPath().toStdString() + "/");
  // Guards the test itself: if both directories were the same, the check above could not tell
  // which one the window used.
  EXPECT_NE(QDir(QCoreApplication::applicationDirPath()).canonicalPath(),
            QDir(elsewhere.path()).canonicalPath());
}

// One row per line of the transition table: a situation, an event, the screen after it.
struct TransitionCase {
  const char* name;
  bool loader, pad;  // attached at start
  std::function<void(emulated::Bus&, int loader, int pad)> event;
  Screen after;
  bool handleReopened;  // the boot-loader handle was closed and opened again
};
void PrintTo(const TransitionCase& c, std::ostream* os) {
  *os << c.name;
}

class Transitions : public MainFormTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(Transitions, FollowWhatIsAttached) {
  const TransitionCase& c = GetParam();
  if (c.pad) plugPad();
  if (c.loader) plugLoader();
  start();
  // Kept to tell a reopened handle from an untouched one. This works only as long as a reopened
  // device gets a different handle value.
  const HANDLE before = state.deviceHandle;
  c.event(bus(), loader, pad);
  settle();
  expectScreen(c.after);
  if (c.handleReopened) {
    EXPECT_NE(state.deviceHandle, before);
  } else if (c.after == Screen::Ready && before != HANDLE{}) {
    // Reached only if the window was Ready before and after, as in ReadyIgnoresArrivals. A row
    // that starts without a handle, such as PlugInThenBootLoaderArrives, has nothing to compare.
    EXPECT_EQ(state.deviceHandle, before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Transitions,
    ::testing::Values(
        TransitionCase{"PlugInThenControllerArrives", false, false,
                       [](emulated::Bus& bus, int, int) {
                         // The lambda is no member of the fixture and cannot call plugPad(), so it
                         // attaches the controller's ID pair directly.
                         bus.attach(
                             std::make_shared<testing_support::ScriptedDevice>(0x054C, 0x05C4));
                       },
                       Screen::ResetKey, false},
        TransitionCase{"PlugInThenBootLoaderArrives", false, false,
                       [](emulated::Bus& bus, int, int) {
                         bus.attach(
                             std::make_shared<testing_support::ScriptedDevice>(0x0416, 0xA316));
                       },
                       Screen::Ready, false},
        TransitionCase{"ReadyIgnoresArrivals", true, false,
                       [](emulated::Bus& bus, int, int) {
                         bus.attach(
                             std::make_shared<testing_support::ScriptedDevice>(0x054C, 0x05C4));
                       },
                       Screen::Ready, false},
        TransitionCase{"ReadyReopensOnAnUnrelatedRemoval", true, false,
                       [](emulated::Bus& bus, int, int) { bus.announceOtherRemoval(); },
                       Screen::Ready, true},
        TransitionCase{"ReadyThenBootLoaderUnplugged", true, false,
                       [](emulated::Bus& bus, int loader, int) { bus.detach(loader); },
                       Screen::PlugIn, false},
        TransitionCase{"ReadyThenBootLoaderUnpluggedWithControllerAttached", true, true,
                       [](emulated::Bus& bus, int loader, int) { bus.detach(loader); },
                       Screen::ResetKey, false},
        TransitionCase{"ResetKeyThenControllerUnplugged", false, true,
                       [](emulated::Bus& bus, int, int pad) { bus.detach(pad); }, Screen::PlugIn,
                       false},
        TransitionCase{"ResetKeyKeepsItsScreenOnAnUnrelatedRemoval", false, true,
                       [](emulated::Bus& bus, int, int) { bus.announceOtherRemoval(); },
                       Screen::ResetKey, false},
        TransitionCase{"ResetKeyThenTheChipEntersItsBootLoader", false, true,
                       [](emulated::Bus& bus, int, int pad) {
                         // The chip leaves as a controller and comes back under the boot loader's
                         // IDs. Both changes happen before settle(), so the window handles the
                         // removal when the new device is already there.
                         bus.detach(pad);
                         bus.attach(
                             std::make_shared<testing_support::ScriptedDevice>(0x0416, 0xA316));
                       },
                       Screen::Ready, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, LeavingReadyForPlugInKeepsThePictureUntilTheNextTick) {
  plugLoader();
  start();
  bus().detach(loader);
  settle();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 6}));  // the banner goes at once, Image6 stays
  EXPECT_FALSE(updateOffered());
  form->Timer1Timer();
  EXPECT_EQ(visiblePictures(), (Pictures{1, 2}));
}

TEST_F(MainFormTest, RemovalsWhileARunResultIsPendingChangeNothing) {
  plugLoader();
  start();
  state.runFinished = true;
  // Closed before the value is overwritten, since afterwards nothing could close it and the bus
  // would count an open device.
  CloseHandle(state.deviceHandle);
  state.deviceHandle = INVALID_HANDLE_VALUE;  // what disconnect leaves behind
  const Pictures before = visiblePictures();
  // Without a pending result, losing the boot loader with a controller attached leads to ResetKey.
  // Here the handle must stay INVALID_HANDLE_VALUE, which shows that it was neither reset to empty
  // nor reopened.
  bus().detach(loader);
  plugPad();
  settle();
  EXPECT_EQ(visiblePictures(), before);
  EXPECT_EQ(state.deviceHandle, INVALID_HANDLE_VALUE);
}

TEST_F(MainFormTest, TheTransferAnimationCyclesThroughFourFrames) {
  start();
  state.frameIndex = 0;
  state.frameCount = 4;
  // A tick shows picture frameBase + frameIndex and then advances the index, which wraps at
  // frameCount. Six ticks from index 0 give 7, 8, 9, 10 and then 7, 8 again.
  state.frameBase = 7;
  std::vector<int> shown;
  for (int tick = 0; tick < 6; ++tick) {
    form->Timer1Timer();
    Pictures visible = visiblePictures();
    visible.erase(1);
    // Must stop the test on failure, because the next line dereferences begin(), which is invalid
    // for an empty set.
    ASSERT_EQ(visible.size(), 1u);
    shown.push_back(*visible.begin());
  }
  EXPECT_EQ(shown, (std::vector<int>{7, 8, 9, 10, 7, 8}));
}

TEST_F(MainFormTest, AStillPictureStaysAtFrameZeroAndBannersAreNotTouched) {
  plugPad();
  start();
  form->image(15)->show();  // a banner shown by someone else
  form->image(6)->show();   // a picture shown between two ticks
  for (int tick = 0; tick < 3; ++tick) form->Timer1Timer();
  EXPECT_EQ(state.frameIndex, 0);
  // The tick hides the stray picture 6 and shows 18, the controller's still picture, but leaves
  // banner 15 alone.
  EXPECT_EQ(visiblePictures(), (Pictures{1, 15, 18}));
}

TEST_F(MainFormTest, EnablingARunningTimerDoesNotRestartIt) {
  plugPad();
  start();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 120) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // After 120 ms of a 200 ms interval about 80 ms remain. A restart would put it back near 200 and
  // break both limits below.
  const int before = form->Timer1->remainingTime();
  form->startStillFrame(2);  // as a device change would
  EXPECT_LE(form->Timer1->remainingTime(), before);
  EXPECT_LT(form->Timer1->remainingTime(), 150);
}

TEST_F(MainFormTest, ProbesNeverLeaveAHandleOpen) {
  start();
  // Twenty rounds are four passes through the five steps. Each pass unplugs what it plugged in, so
  // the next one starts from an empty bus.
  for (int round = 0; round < 20; ++round) {
    switch (round % 5) {
      case 0:
        plugPad();
        break;
      case 1:
        plugLoader();
        break;
      case 2:
        bus().announceOtherRemoval();
        break;
      case 3:
        bus().detach(pad);
        break;
      case 4:
        bus().detach(loader);
        break;
    }
    settle();
    ASSERT_EQ(bus().openDevices(), handleOpen() ? 1 : 0) << "round " << round;
    // Looking for devices allocates an information set, which has to be freed whether or not a
    // device was found.
    ASSERT_EQ(platform::liveObjects().deviceInfoSets, 0);
  }
}

TEST_F(MainFormTest, ClosingOnTheReadyScreenSendsNothingAndClosesTheHandle) {
  // Created here rather than by plugLoader(), to keep a pointer through which the received data
  // can be read after the window has closed.
  auto device = std::make_shared<testing_support::ScriptedDevice>(0x0416, 0xA316);
  bus().attach(device);
  start();
  ASSERT_TRUE(handleOpen());
  form->close();
  EXPECT_TRUE(device->received.empty());
  EXPECT_EQ(state.deviceHandle, HANDLE{});
  EXPECT_EQ(bus().openDevices(), 0);
  EXPECT_EQ(platform::liveObjects().registrations, 0);
}

TEST_F(MainFormTest, ClosingOnThePlugInScreenLeavesNothingOpen) {
  start();
  form->close();
  EXPECT_EQ(state.deviceHandle, HANDLE{});
  EXPECT_EQ(bus().openDevices(), 0);
}

TEST_F(MainFormTest, PicturesAreFoundByNameAndStackedByNumber) {
  start();
  const QObjectList& children = form->children();
  int lastIndex = -1;
  // Qt draws later siblings over earlier ones, so the position in children() is the stacking
  // order. Starting at -1 also fails a label that is not a direct child, for which indexOf()
  // returns -1.
  for (int n = 1; n <= TForm1::kPictureCount; ++n) {
    auto* label = form->findChild<QLabel*>(QStringLiteral("Image%1").arg(n));
    ASSERT_EQ(label, form->image(n));
    const int index = children.indexOf(label);
    EXPECT_GT(index, lastIndex);  // drawn over every lower number
    lastIndex = index;
  }
  // lastIndex now belongs to the topmost picture, so the button and the progress bar are drawn
  // over all of them.
  EXPECT_GT(children.indexOf(form->Button3), lastIndex);
  EXPECT_GT(children.indexOf(form->ProgressBar1), lastIndex);
  EXPECT_EQ(form->Button3->geometry(), QRect(8, 424, 75, 25));
  EXPECT_EQ(form->ProgressBar1->maximum(), 550);
}

// ---- the result of a whole update, beside other devices ---------------------------------

// The result screen is about the controller that was updated, the one whose boot loader the run
// opened: another pad, or another boot loader, on another port changes nothing, and a chip that
// comes back on another port is not known to be the one updated.
struct ResultCase {
  const char* name;
  VirtualController::AfterRun afterRun;
  void (*plugOther)(VirtualController& other);  // nothing: no other controller
  int resultPicture;                            // Image11: success, Image12: failure
};
void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << c.name;
}

class RunResult : public testing_support::ControllerFormTest,
                  public ::testing::WithParamInterface<ResultCase> {
 protected:
  void TearDown() override {
    ControllerFormTest::TearDown();
    other.reset();
  }
  std::unique_ptr<VirtualController> other;
};

TEST_P(RunResult, ShowsTheScreenForTheControllerThatWasUpdated) {
  const ResultCase& c = GetParam();
  controller->settings().afterRun = c.afterRun;
  controller->plugInBootLoader();  // first: the run opens the first boot loader listed
  if (c.plugOther != nullptr) {
    other = std::make_unique<VirtualController>(bus());
    c.plugOther(*other);
    ASSERT_NE(other->port(), controller->port());
  }
  start();
  ASSERT_TRUE(updateOffered());

  form->Button3->click();  // the whole run
  ASSERT_TRUE(state.updateOk);
  EXPECT_EQ(controller->runCommands(), 1u);
  if (other) {
    EXPECT_TRUE(other->requests().empty());
  }
  ASSERT_TRUE(form->Timer3->isActive());

  bus().advance(kResultAfterRunMs);  // the chip restarts, or does not
  settle();
  form->Timer3Timer();  // what the timer's end runs
  EXPECT_EQ(visiblePictures(), (Pictures{1, c.resultPicture}));
}

INSTANTIATE_TEST_SUITE_P(
    BesideOthers, RunResult,
    ::testing::Values(ResultCase{"NeverBackBesideAnotherPad",
                                 VirtualController::AfterRun::NeverReturns,
                                 [](VirtualController& pad) { pad.plugIn(); }, 12},
                      ResultCase{"BackBesideASecondBootLoader",
                                 VirtualController::AfterRun::ComesBack,
                                 [](VirtualController& loader) { loader.plugInBootLoader(); }, 11},
                      ResultCase{"BackOnAnotherPort",
                                 VirtualController::AfterRun::ComesBackElsewhere, nullptr, 12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
