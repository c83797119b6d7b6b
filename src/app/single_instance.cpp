#include "app/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kRaise[] = "raise\n";
// The first instance listens a moment after it takes the lock; a start in that moment waits
// for it this long.
constexpr int kConnectPatienceMs = 5000;
// A peer that sends more than this without "raise" is not a later start: it is dropped.
constexpr qsizetype kLongestRequest = 64;

// The socket's address, or false when the path does not fit (sun_path holds 108 bytes with
// its terminating zero).
bool socketAddress(const QString& path, sockaddr_un& address) {
  const QByteArray encoded = QFile::encodeName(path);
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (encoded.isEmpty() || static_cast<size_t>(encoded.size()) >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
  return true;
}

// Once, even on EINTR: Linux has released the number by then, and a second close could take
// a descriptor another thread has just been given.
void closeDescriptor(int descriptor) {
  ::close(descriptor);
}

}  // namespace

struct SingleInstance::Peer {
  int descriptor = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> patience;  // drops a peer that stays silent
  QByteArray received;
};

SingleInstance::SingleInstance(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent),
      socketPath_(folder + "/" + name + ".socket"),
      lock_(folder + "/" + name + ".lock") {
  // The lock is held for the program's whole life: only a dead holder makes it stale, never
  // its age (QLockFile's default would hand a 30-second-old lock to the next start).
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  while (!peers_.empty()) dropPeer(peers_.back().get());
  if (listener_ != -1) {
    listenerNotifier_.reset();
    closeDescriptor(listener_);
    ::unlink(QFile::encodeName(socketPath_).constData());
  }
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
  raiseDelivered_ = askTheFirstToRaise();
  return Claim::AnotherRuns;
}

void SingleInstance::listen() {
  // Without a socket this is still the only instance; it just cannot be raised.
  sockaddr_un address;
  if (!socketAddress(socketPath_, address)) return;
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor == -1) return;
  // We hold the lock: a socket file left here belongs to an instance that has ended.
  ::unlink(address.sun_path);
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(descriptor, 4) != 0) {
    closeDescriptor(descriptor);
    return;
  }
  listener_ = descriptor;
  listenerNotifier_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
  connect(listenerNotifier_.get(), &QSocketNotifier::activated, this, [this] { acceptPeers(); });
}

void SingleInstance::acceptPeers() {
  for (;;) {
    const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor == -1) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // none left
      // The connection stays waiting, so the listener stays readable: trying again at once
      // would spin (EMFILE, ENFILE, ENOBUFS). Listen again after a pause.
      ++failedAccepts_;
      listenerNotifier_->setEnabled(false);
      QTimer::singleShot(kAcceptPauseMs, this, [this] {
        if (listenerNotifier_) listenerNotifier_->setEnabled(true);
      });
      return;
    }
    auto peer = std::make_unique<Peer>();
    peer->descriptor = descriptor;
    peer->notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    peer->patience = std::make_unique<QTimer>();
    peer->patience->setSingleShot(true);
    Peer* raw = peer.get();
    peers_.push_back(std::move(peer));
    connect(raw->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { readPeer(raw); });
    connect(raw->patience.get(), &QTimer::timeout, this, [this, raw] { dropPeer(raw); });
    raw->patience->start(kPeerPatienceMs);
  }
}

void SingleInstance::readPeer(Peer* peer) {
  char buffer[64];
  for (;;) {
    const ssize_t count = ::read(peer->descriptor, buffer, sizeof buffer);
    if (count > 0) {
      peer->received.append(buffer, count);
      if (peer->received.contains("raise")) {
        dropPeer(peer);
        Q_EMIT raiseRequested();
        return;
      }
      if (peer->received.size() > kLongestRequest) break;
      continue;
    }
    if (count == -1 && errno == EINTR) continue;
    if (count == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // wait for more
    break;  // closed by the peer, or an error
  }
  dropPeer(peer);
}

void SingleInstance::dropPeer(Peer* peer) {
  const auto found = std::find_if(peers_.begin(), peers_.end(),
                                  [peer](const auto& held) { return held.get() == peer; });
  if (found == peers_.end()) return;
  // The notifier goes before its descriptor is closed: it must never watch a reused number.
  std::unique_ptr<Peer> owned = std::move(*found);
  peers_.erase(found);
  owned->notifier.reset();
  owned->patience.reset();
  closeDescriptor(owned->descriptor);
}

bool SingleInstance::askTheFirstToRaise() {
  sockaddr_un address;
  if (!socketAddress(socketPath_, address)) return false;
  QDeadlineTimer deadline(kConnectPatienceMs);
  while (!deadline.hasExpired()) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor == -1) return false;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // A local stream socket takes six bytes at once; MSG_NOSIGNAL: a first instance that
      // ends meanwhile must not end this one with SIGPIPE.
      const ssize_t sent = ::send(descriptor, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL);
      closeDescriptor(descriptor);
      return sent == static_cast<ssize_t>(sizeof kRaise - 1);
    }
    closeDescriptor(descriptor);
    QThread::msleep(50);
  }
  return false;
}
