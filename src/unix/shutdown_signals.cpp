#include "unix/shutdown_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QVector>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The write end of the self-pipe of the object that has the signals now; -1 when none has.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

extern "C" void noteSignal(int signalNumber) {
  const int savedErrno = errno;  // the interrupted code may be about to read errno
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Non-blocking: with the pipe full, a pending note is already there to wake the loop.
    [[maybe_unused]] const ssize_t written = write(fd, &number, 1);
  } else {
    // The object is going away and has already given up its pipe: the signal must not be
    // lost, so it does what it would have done before the object existed.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
  }
  errno = savedErrno;
}

}  // namespace

struct ShutdownSignals::SavedActions {
  struct sigaction actions[kSignalCount];
  bool taken[kSignalCount] = {};
};

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning("shutdown signals: pipe2: %s; SIGTERM, SIGINT and SIGHUP keep their default action",
             std::strerror(errno));
    return;
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
  notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::drainPipe);

  // The pipe first, then the handlers: a signal that comes in between finds somewhere to go.
  previousWriteFd_ = signalPipe.exchange(writeFd_);
  saved_ = new SavedActions;
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the interrupted system call goes on; the loop sees the note
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction& old = saved_->actions[i];
    if (sigaction(kSignals[i], nullptr, &old) != 0) continue;
    // A signal the starter chose to ignore (nohup ignores SIGHUP) stays ignored.
    if (old.sa_handler == SIG_IGN && (old.sa_flags & SA_SIGINFO) == 0) continue;
    saved_->taken[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

ShutdownSignals::~ShutdownSignals() {
  if (writeFd_ < 0) return;
  // The pipe back first: a signal from now on goes to the previous owner, or, with none, takes
  // its default action at once.
  signalPipe.store(previousWriteFd_);
  for (int i = 0; i < kSignalCount; ++i)
    if (saved_->taken[i]) sigaction(kSignals[i], &saved_->actions[i], nullptr);
  delete saved_;
  // The notifier goes before its descriptor is closed: it must never watch a reused number.
  delete notifier_;
  notifier_ = nullptr;
  close(writeFd_);
  close(readFd_);
}

void ShutdownSignals::drainPipe() {
  QVector<int> numbers;
  unsigned char buffer[16];
  for (;;) {
    const ssize_t count = read(readFd_, buffer, sizeof buffer);
    if (count > 0) {
      for (ssize_t i = 0; i < count; ++i) numbers.push_back(buffer[i]);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    break;  // EAGAIN: drained
  }
  // A receiver may delete this object; the notes after that have no one to go to.
  const QPointer<ShutdownSignals> alive(this);
  for (int number : numbers) {
    if (!alive) return;
    Q_EMIT received(number);
  }
}
