// One updater per user: two windows would both open the boot loader, and two Update runs
// would interleave their packets in one chip.
//
// The first instance holds a lock file in the user's runtime folder and listens on a Unix
// socket beside it; a later start finds the lock held, asks the first instance through the
// socket to bring its window to the front, and ends. A lock whose process has died (a crash)
// is free.
//
// The socket is a plain POSIX one watched by a QSocketNotifier: QLocalServer would pull
// Qt's network library (and Kerberos, libproxy, ...) into every start of the window.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QSocketNotifier;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `folder`: where the lock and the socket live (the user's runtime folder in the program).
  SingleInstance(const QString& folder, const QString& name, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Claim {
    First,        // this process holds the lock and listens: it shows the window
    AnotherRuns,  // another instance holds it and has been asked to come to the front
    Unguarded,    // no lock could be made (no usable runtime folder): run without one
  };
  Claim claim();

  // The process that holds the lock, when another does (0 if unknown).
  qint64 holder() const { return holder_; }
  // After Claim::AnotherRuns: whether that instance took the request to come to the front
  // (false when it does not listen, e.g. its socket could not be made).
  bool raiseDelivered() const { return raiseDelivered_; }

  // How often taking a waiting connection has failed (descriptors exhausted, say). Each
  // failure pauses the listening for a moment instead of trying again at once.
  int failedAccepts() const { return failedAccepts_; }

  // A connection that has not asked for the window within this time is dropped: a later
  // start sends its request at once.
  static constexpr int kPeerPatienceMs = 2000;
  // The pause after a failed accept.
  static constexpr int kAcceptPauseMs = 250;

  // The user's runtime folder as Qt finds it ($XDG_RUNTIME_DIR, checked to be private).
  static QString runtimeFolder();

 Q_SIGNALS:
  // A later start asked for the window.
  void raiseRequested();

 private:
  struct Peer;

  bool askTheFirstToRaise();
  void listen();
  void acceptPeers();
  void readPeer(Peer* peer);
  void dropPeer(Peer* peer);

  QString socketPath_;
  QLockFile lock_;
  int listener_ = -1;
  std::unique_ptr<QSocketNotifier> listenerNotifier_;
  std::vector<std::unique_ptr<Peer>> peers_;
  qint64 holder_ = 0;
  bool raiseDelivered_ = false;
  int failedAccepts_ = 0;
};
