// The window during a run: alive while the boot loader is slow or silent, a close that asks
// first, and Enter on Update.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "isp/isp_packet.h"
#include "platform/emulated/virtual_controller.h"
#include "support/form_fixture.h"

namespace {

using emulated::VirtualController;
using FaultKind = VirtualController::FaultKind;

// The request whose reply the boot loader loses: a continuation packet well into the stream
// (five requests connect, then sync, the first packet, and continuations).
constexpr std::uint32_t kLostReplyRequest = 120;

class RunAliveTest : public testing_support::ControllerFormTest {
 protected:
  void startOnReady() {
    controller->plugInBootLoader();
    start();
    form->show();
    ASSERT_TRUE(updateOffered());
  }
  void loseReply(std::uint32_t request) {
    VirtualController::Fault lost{};
    lost.kind = FaultKind::NoReply;
    lost.ordinal = request;
    controller->injectFault(lost);
  }
  // The run has sent the request whose reply is lost and waits for that reply. Nothing else
  // lets messages through at this point of the run: between packets it is one request short.
  bool waitingForLostReply() const {
    return state.runInProgress && controller->requests().size() == kLostReplyRequest;
  }
  // Runs `action` from the event loop once the run is waiting for the lost reply (posted
  // again on every pass until then).
  void whenWaitingForLostReply(std::function<void()> action) {
    QMetaObject::invokeMethod(
        form.get(),
        [this, action] {
          if (waitingForLostReply())
            action();
          else
            whenWaitingForLostReply(action);
        },
        Qt::QueuedConnection);
  }
  // Runs `action` from the event loop between two packets, once the stream is under way.
  void midStream(std::function<void()> action) {
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(),
                     [this, action, done = false](int position) mutable {
                       if (done || position != 100) return;
                       done = true;
                       QMetaObject::invokeMethod(form.get(), action, Qt::QueuedConnection);
                     });
  }
  bool imageProgrammed() const {
    const std::uint32_t size = state.imageInfo.size;
    return size > 0 && std::equal(state.apromImage.begin(), state.apromImage.begin() + size,
                                  controller->aprom().begin());
  }
};

// ---- alive while the boot loader is silent ----

TEST_F(RunAliveTest, WhileAReplyIsLostTheAnimationRunsAndPostedEventsAreHandled) {
  // The animation timer runs on real time, so the devices do too.
  bus().setClockMode(emulated::Bus::ClockMode::RealTime);
  loseReply(kLostReplyRequest);
  startOnReady();
  QSignalSpy clicks(form->Button3, &QPushButton::clicked);

  std::set<std::set<int>> framesDuringWait;
  bool postedRanDuringWait = false;
  QObject::connect(form->Timer1, &QTimer::timeout, form.get(), [&] {
    if (!waitingForLostReply()) return;
    framesDuringWait.insert(visiblePictures());  // after Timer1Timer, connected first
    if (framesDuringWait.size() != 2) return;
    // Two frames seen: a posted event must get through as well. It also tries the keyboard
    // and the mouse on the window, and then unplugs the controller, which ends the wait.
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
          postedRanDuringWait = waitingForLostReply();
          QTest::keyClick(form->windowHandle(), Qt::Key_Return);
          QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, QPoint(45, 436));
          controller->unplug();
        },
        Qt::QueuedConnection);
  });

  QElapsedTimer clock;
  clock.start();
  form->Button3Click();
  EXPECT_LT(clock.elapsed(), 15000);  // ended by the unplug, not by the 20 s time-out

  EXPECT_EQ(framesDuringWait.size(), 2u);
  for (const std::set<int>& frame : framesDuringWait) {
    ASSERT_EQ(frame.size(), 3u);  // the background, one frame, the banner
    const int picture = *std::next(frame.begin());
    EXPECT_TRUE(picture >= 7 && picture <= 10) << picture;
  }
  EXPECT_TRUE(postedRanDuringWait);
  // The run ended as a failed exchange does; the input reached nothing.
  EXPECT_FALSE(state.updateOk);
  EXPECT_TRUE(form->Timer3->isActive());
  EXPECT_EQ(controller->requests().size(), kLostReplyRequest);
  settle();
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(countRequests(isp::kCmdGetVersion), 1u);  // no second run, then or now
}

// ---- a close during a run ----

enum class When { BetweenPackets, WhileAReplyIsLost };
enum class Answer { KeepUpdating, EscapeKey, CloseAnyway, NoneBeforeTheRunEnds, NotAsked };

struct CloseCase {
  const char* name;
  When when;
  Answer answer;
  bool runSucceeds;
  bool windowOpenAfter;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class CloseDuringRun : public RunAliveTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringRun, AsksFirstAndEndsTheConnectionOnce) {
  const CloseCase& c = GetParam();
  if (c.when == When::WhileAReplyIsLost) loseReply(kLostReplyRequest);
  startOnReady();

  bool askedWhileRunning = false;
  std::size_t requestsAtAnswer = 0;
  auto closeAndAnswer = [&] {
    if (c.answer == Answer::NotAsked) {
      requestsAtAnswer = controller->requests().size();
      form->closeWithoutAsking();  // as on SIGTERM
      return;
    }
    form->close();  // as the close box does
    QMessageBox* question = form->closeQuestion();
    askedWhileRunning = question != nullptr && question->isVisible();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), kCloseDuringRunQuestion);
    EXPECT_EQ(question->defaultButton(), question->findChild<QPushButton*>("KeepUpdating"));
    EXPECT_TRUE(form->isVisible());
    // The answer comes from the event loop later on, while the run goes on.
    QMetaObject::invokeMethod(
        form.get(),
        [&, question = QPointer<QMessageBox>(question)] {
          ASSERT_TRUE(question);
          requestsAtAnswer = controller->requests().size();
          switch (c.answer) {
            case Answer::KeepUpdating:
              question->findChild<QPushButton*>("KeepUpdating")->click();
              break;
            case Answer::EscapeKey:
              QTest::keyClick(question, Qt::Key_Escape);
              break;
            case Answer::CloseAnyway:
              question->findChild<QPushButton*>("CloseAnyway")->click();
              break;
            default:
              break;
          }
        },
        Qt::QueuedConnection);
  };
  if (c.when == When::BetweenPackets)
    midStream(closeAndAnswer);
  else
    whenWaitingForLostReply(closeAndAnswer);

  form->Button3Click();
  EXPECT_NE(requestsAtAnswer, 0u) << "the close came after the run";
  EXPECT_EQ(askedWhileRunning, c.answer != Answer::NotAsked);
  EXPECT_EQ(state.updateOk, c.runSucceeds);
  EXPECT_EQ(imageProgrammed(), c.runSucceeds);
  EXPECT_EQ(controller->runCommands(), 1u);   // "run APROM" once, however the run ended
  EXPECT_EQ(form->closeQuestion(), nullptr);  // answered, or gone with the run
  EXPECT_EQ(form->isVisible(), c.windowOpenAfter);
  if (!c.windowOpenAfter) {
    // Closed at once: nothing after the answer but "run APROM".
    EXPECT_EQ(controller->requests().size(), requestsAtAnswer + 1);
    EXPECT_EQ(controller->requests().back().packet[0], isp::kCmdRunAprom);
    EXPECT_EQ(bus().openDevices(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Closes, CloseDuringRun,
    ::testing::Values(
        CloseCase{"KeepUpdating", When::BetweenPackets, Answer::KeepUpdating, true, true},
        CloseCase{"EscapeKeepsUpdating", When::BetweenPackets, Answer::EscapeKey, true, true},
        CloseCase{"RunEndsBeforeTheAnswer", When::BetweenPackets, Answer::NoneBeforeTheRunEnds,
                  true, true},
        CloseCase{"CloseAnyway", When::BetweenPackets, Answer::CloseAnyway, false, false},
        CloseCase{"CloseAnywayWhileAReplyIsLost", When::WhileAReplyIsLost, Answer::CloseAnyway,
                  false, false},
        CloseCase{"EndRequestedBetweenPackets", When::BetweenPackets, Answer::NotAsked, false,
                  false},
        CloseCase{"EndRequestedWhileAReplyIsLost", When::WhileAReplyIsLost, Answer::NotAsked, false,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunAliveTest, ACloseOutsideARunDoesNotAsk) {
  startOnReady();
  form->close();
  EXPECT_EQ(form->closeQuestion(), nullptr);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(controller->runCommands(), 0u);  // not connected: nothing is sent
  EXPECT_EQ(bus().openDevices(), 0);
}

// ---- the keyboard on the Ready screen ----

struct KeyCase {
  const char* name;
  Qt::Key key;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyOnReady : public RunAliveTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyOnReady, StartsTheRun) {
  startOnReady();
  // To the window, as the keyboard does: the window hands it to its focus widget.
  QTest::keyClick(form->windowHandle(), GetParam().key);
  EXPECT_TRUE(state.runFinished);
  EXPECT_TRUE(state.updateOk);
  EXPECT_TRUE(imageProgrammed());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyOnReady,
                         ::testing::Values(KeyCase{"Return", Qt::Key_Return},
                                           KeyCase{"Enter", Qt::Key_Enter},
                                           KeyCase{"Space", Qt::Key_Space}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunAliveTest, UpdateHasAVisibleFocusOnEveryReadyScreen) {
  startOnReady();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto focusShows = [this] {
    if (QApplication::focusWidget() != form->Button3) return false;
    const QImage focused = form->Button3->grab().toImage();
    form->Button3->clearFocus();
    const QImage plain = form->Button3->grab().toImage();
    form->Button3->setFocus();
    return focused != plain;
  };
  EXPECT_TRUE(focusShows());

  // After a run, the Ready screen that Timer2 brings back has it too.
  controller->settings().afterRun = VirtualController::AfterRun::StaysInLoader;
  form->Button3Click();
  bus().advance(5000);
  form->Timer3Timer();
  form->Timer2Timer();
  ASSERT_TRUE(updateOffered());
  EXPECT_TRUE(focusShows());
}

}  // namespace
