#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "platform/emulated/notice_timer.h"

namespace emulated {

// std::chrono::steady_clock is CLOCK_MONOTONIC with libstdc++, so the bus's times set it as
// they are.
NoticeTimer::NoticeTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

NoticeTimer::~NoticeTimer() {
  if (fd_ >= 0) close(fd_);
}

void NoticeTimer::set(std::uint64_t microseconds) {
  itimerspec timer{};
  timer.it_value.tv_sec = static_cast<time_t>(microseconds / 1000000u);
  timer.it_value.tv_nsec = static_cast<long>(microseconds % 1000000u) * 1000L;
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &timer, nullptr);
}

bool NoticeTimer::takeFiring() {
  std::uint64_t expirations = 0;
  return read(fd_, &expirations, sizeof expirations) > 0;
}

void NoticeTimer::renew() {
  const int fresh = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fresh < 0) return;
  // The same number, so that whatever watches it (a socket notifier) watches the new one.
  dup3(fresh, fd_, O_CLOEXEC);
  close(fresh);
}

void tightenTimerSlack() {
  // A device's reply arrives when it arrives; the default 50 µs of timer slack would make
  // every emulated reply late by that much.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace emulated
