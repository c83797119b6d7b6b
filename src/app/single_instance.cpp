#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

constexpr char kRaise[] = "raise\n";
// The first instance listens a moment after it takes the lock; a start in that moment waits
// for it this long.
constexpr int kConnectPatienceMs = 5000;

}  // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent),
      socketPath_(folder + "/" + name + ".socket"),
      lock_(folder + "/" + name + ".lock") {
  // The lock is held for the program's whole life: only a dead holder makes it stale, never
  // its age (QLockFile's default would hand a 30-second-old lock to the next start).
  lock_.setStaleLockTime(0);
}

QString SingleInstance::runtimeFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Claim SingleInstance::claim() {
  // tryLock removes a lock whose process no longer runs (a crashed instance) and takes it.
  if (lock_.tryLock(0)) {
    listen();
    return Claim::First;
  }
  if (lock_.error() != QLockFile::LockFailedError) return Claim::Unguarded;
  QString host, application;
  lock_.getLockInfo(&holder_, &host, &application);
  askTheFirstToRaise();
  return Claim::AnotherRuns;
}

void SingleInstance::listen() {
  // We hold the lock: a socket file left here belongs to an instance that has ended.
  QLocalServer::removeServer(socketPath_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(socketPath_)) return;  // still the only instance; it cannot be raised
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (peer->readAll().contains("raise")) Q_EMIT raiseRequested();
      });
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    }
  });
}

bool SingleInstance::askTheFirstToRaise() {
  QDeadlineTimer deadline(kConnectPatienceMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(500)) {
      socket.write(kRaise);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      return sent;
    }
    QThread::msleep(50);
  }
  return false;
}
