// TEMPORARY STAND-IN: see shutdown_signals.h.
#include "core/shutdown_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace {
int pipeWriteFd = -1;
// Runs in signal context, where little may be called: write() is allowed there, so emitting the Qt
// signal waits for the event loop.
extern "C" void note(int number) {
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] ssize_t written = write(pipeWriteFd, &byte, 1);
}
}  // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
  // Non-blocking on both ends: the drain loop stops once the pipe is empty, and a full pipe cannot
  // stall the handler.
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  pipeWriteFd = fds_[1];
  notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte;
    while (read(fds_[0], &byte, 1) == 1) Q_EMIT received(byte);
  });
  struct sigaction action {};
  action.sa_handler = note;
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

ShutdownSignals::~ShutdownSignals() {
  // Default handling returns before the descriptors close, so a late signal cannot write to a
  // closed one.
  for (int number : {SIGTERM, SIGINT, SIGHUP}) std::signal(number, SIG_DFL);
  close(fds_[0]);
  close(fds_[1]);
}
