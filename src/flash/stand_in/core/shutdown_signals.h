// TEMPORARY STAND-IN for src/core/shutdown_signals.h, to be deleted when it lands on main:
// the same interface (SIGTERM, SIGINT and SIGHUP as a Qt signal through a self-pipe).
#pragma once

#include <QObject>

class QSocketNotifier;

class ShutdownSignals : public QObject {
  Q_OBJECT

 public:
  explicit ShutdownSignals(QObject* parent = nullptr);
  ~ShutdownSignals() override;

 Q_SIGNALS:
  void received(int signalNumber);

 private:
  int fds_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};
