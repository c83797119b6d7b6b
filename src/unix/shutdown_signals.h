// The signals that ask the process to end (SIGTERM, SIGINT, SIGHUP) as ordinary Qt signals.
//
// A logout sends SIGHUP or SIGTERM, Ctrl-C in the terminal that started the program sends
// SIGINT. Left to their default action they kill the process at once, which in the middle of
// an update leaves the boot-loader connection half-open. While an object of this class lives,
// the three signals no longer end the process: each one is noted in a self-pipe by a handler
// that does nothing else (the only safe thing inside a signal handler), and `received` is
// emitted from the event loop of the thread that made the object, where the program can end
// its work in order.
//
// Qt Core only, so that both the window and a terminal front end can use it. One object at a
// time is meant; a second one takes over the signals until it is destroyed, and the first one
// gets them back then.
#pragma once

#include <QObject>

class QSocketNotifier;

class ShutdownSignals : public QObject {
  Q_OBJECT

 public:
  explicit ShutdownSignals(QObject* parent = nullptr);  // SIGTERM, SIGINT, SIGHUP
  ~ShutdownSignals() override;                          // restores the old handlers

 Q_SIGNALS:
  void received(int signalNumber);  // on the thread that made the object, via a self-pipe

 private:
  void drainPipe();

  int readFd_ = -1;
  int writeFd_ = -1;
  int previousWriteFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  struct SavedActions;
  SavedActions* saved_ = nullptr;
};
