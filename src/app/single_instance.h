// One updater per user: two windows would both open the boot loader, and two Update runs
// would interleave their packets in one chip.
//
// The first instance holds a lock file in the user's runtime folder and listens on a local
// socket beside it; a later start finds the lock held, asks the first instance through the
// socket to bring its window to the front, and ends. A lock whose process has died (a crash)
// is free.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `folder`: where the lock and the socket live (the user's runtime folder in the program).
  SingleInstance(const QString& folder, const QString& name, QObject* parent = nullptr);

  enum class Claim {
    First,        // this process holds the lock and listens: it shows the window
    AnotherRuns,  // another instance holds it and has been asked to come to the front
    Unguarded,    // no lock could be made (no usable runtime folder): run without one
  };
  Claim claim();

  // The process that holds the lock, when another does (0 if unknown).
  qint64 holder() const { return holder_; }

  // The user's runtime folder as Qt finds it ($XDG_RUNTIME_DIR, checked to be private).
  static QString runtimeFolder();

 Q_SIGNALS:
  // A later start asked for the window.
  void raiseRequested();

 private:
  bool askTheFirstToRaise();
  void listen();

  QString socketPath_;
  QLockFile lock_;
  QLocalServer server_;
  qint64 holder_ = 0;
};
