// The end-of-process signals as Qt signals: delivered through the event loop, on the thread
// that made the object, and the process's old handlers back once the object has gone.
#include "unix/shutdown_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <csignal>
#include <memory>

namespace {

// A handler of our own, to see that the object puts it back.
volatile std::sig_atomic_t ownHandlerCalls = 0;
extern "C" void ownHandler(int) {
  ownHandlerCalls = ownHandlerCalls + 1;
}

void (*currentHandler(int signalNumber))(int) {
  struct sigaction action {};
  sigaction(signalNumber, nullptr, &action);
  return action.sa_handler;
}

// Sets a handler for the test and restores the one before afterwards.
class HandlerScope {
 public:
  HandlerScope(int signalNumber, void (*handler)(int)) : signalNumber_(signalNumber) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, &old_);
  }
  ~HandlerScope() { sigaction(signalNumber_, &old_, nullptr); }

 private:
  int signalNumber_;
  struct sigaction old_ {};
};

// Waits for the spy's next emission; the signal has been raised already, so the note is in
// the pipe and the first pass of the event loop finds it. The time-out only bounds a failure.
bool nextEmission(QSignalSpy& spy) {
  return spy.count() > 0 || spy.wait(5000);
}

class ShutdownSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(ShutdownSignalsTest, ASignalBecomesOneEmissionFromTheEventLoop) {
  const int signalNumber = GetParam();
  HandlerScope scope(signalNumber, ownHandler);
  ownHandlerCalls = 0;
  {
    ShutdownSignals signals;
    QSignalSpy spy(&signals, &ShutdownSignals::received);
    std::raise(signalNumber);  // would end the test program without the object
    // Nothing is emitted inside the signal handler: only the event loop emits.
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(nextEmission(spy));
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), signalNumber);
    EXPECT_EQ(ownHandlerCalls, 0);  // the object had the signal, not the handler before it
  }
  // The handler from before the object is back (else the signal below would end the test).
  ASSERT_EQ(currentHandler(signalNumber), &ownHandler);
  std::raise(signalNumber);
  EXPECT_EQ(ownHandlerCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(EndOfProcessSignals, ShutdownSignalsTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST(ShutdownSignals, SignalsRaisedBeforeTheLoopRunsComeOutInOrder) {
  HandlerScope term(SIGTERM, ownHandler), hup(SIGHUP, ownHandler);
  ShutdownSignals signals;
  QSignalSpy spy(&signals, &ShutdownSignals::received);
  std::raise(SIGHUP);
  std::raise(SIGTERM);
  std::raise(SIGHUP);
  ASSERT_TRUE(nextEmission(spy));
  QCoreApplication::processEvents();
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy.at(0).at(0).toInt(), SIGHUP);
  EXPECT_EQ(spy.at(1).at(0).toInt(), SIGTERM);
  EXPECT_EQ(spy.at(2).at(0).toInt(), SIGHUP);
}

TEST(ShutdownSignals, AnIgnoredSignalStaysIgnored) {
  // nohup starts a program with SIGHUP ignored: it must outlive the terminal.
  HandlerScope ignored(SIGHUP, SIG_IGN);
  ShutdownSignals signals;
  EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN);
  EXPECT_NE(currentHandler(SIGTERM), SIG_IGN);
  EXPECT_NE(currentHandler(SIGTERM), SIG_DFL);
}

TEST(ShutdownSignals, TheNewerObjectHasTheSignalsUntilItGoes) {
  HandlerScope term(SIGTERM, ownHandler);
  ShutdownSignals outer;
  QSignalSpy outerSpy(&outer, &ShutdownSignals::received);
  {
    ShutdownSignals inner;
    QSignalSpy innerSpy(&inner, &ShutdownSignals::received);
    std::raise(SIGTERM);
    ASSERT_TRUE(nextEmission(innerSpy));
    QCoreApplication::processEvents();
    EXPECT_EQ(outerSpy.count(), 0);
  }
  std::raise(SIGTERM);
  ASSERT_TRUE(nextEmission(outerSpy));
  EXPECT_EQ(outerSpy.at(0).at(0).toInt(), SIGTERM);
}

TEST(ShutdownSignals, EmittedOnTheThreadThatMadeTheObject) {
  HandlerScope term(SIGTERM, ownHandler);
  QThread worker;
  QObject onWorker;
  onWorker.moveToThread(&worker);
  worker.start();
  std::unique_ptr<ShutdownSignals> signals;
  QThread* emittedOn = nullptr;
  QSemaphore emitted;
  // Made on the worker thread, so its pipe is watched by the worker's event loop.
  QMetaObject::invokeMethod(
      &onWorker,
      [&] {
        signals = std::make_unique<ShutdownSignals>();
        QObject::connect(
            signals.get(), &ShutdownSignals::received, signals.get(),
            [&](int) {
              emittedOn = QThread::currentThread();
              emitted.release();
            },
            Qt::DirectConnection);
      },
      Qt::BlockingQueuedConnection);
  std::raise(SIGTERM);  // taken by this (the main) thread
  // No early return: the object must go on the worker thread whatever happened.
  EXPECT_TRUE(emitted.tryAcquire(1, 5000));
  EXPECT_EQ(emittedOn, &worker);
  QMetaObject::invokeMethod(
      &onWorker, [&] { signals.reset(); }, Qt::BlockingQueuedConnection);
  worker.quit();
  worker.wait();
}

TEST(ShutdownSignals, AReceiverMayDeleteTheObject) {
  HandlerScope term(SIGTERM, ownHandler);
  auto* signals = new ShutdownSignals;
  int calls = 0;
  QObject::connect(signals, &ShutdownSignals::received, [&](int) {
    ++calls;
    delete signals;
  });
  std::raise(SIGTERM);
  std::raise(SIGTERM);  // its note is still in the pipe when the object goes
  for (int i = 0; i < 5 && calls == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  EXPECT_EQ(calls, 1);
}

}  // namespace
