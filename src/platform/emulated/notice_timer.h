// The one system-specific part of the emulated bus: what a window watches to learn that the
// bus has notices waiting or an action falling due.
//
// On Linux that is a timerfd on the monotonic clock, which the Qt window watches like the
// Linux backend's udev monitor (notice_timer_linux.cpp). Elsewhere there is no descriptor
// (notice_timer_none.cpp): programs there poll the bus through the platform services.
#pragma once

#include <cstdint>

namespace emulated {

class NoticeTimer {
 public:
  NoticeTimer();
  ~NoticeTimer();
  NoticeTimer(const NoticeTimer&) = delete;
  NoticeTimer& operator=(const NoticeTimer&) = delete;

  // The descriptor that becomes readable when the timer fires; -1 where there is none.
  int fd() const { return fd_; }
  // Fires at `microseconds` on the steady clock (std::chrono::steady_clock); 0 disarms it.
  void set(std::uint64_t microseconds);
  // Takes a firing that has happened: true if it had fired since the last call.
  bool takeFiring();
  // In a child after fork(): a timer of its own behind the same descriptor number (a
  // forked descriptor is the parent's timer, which the child must not set), disarmed.
  void renew();

 private:
  int fd_ = -1;
};

// Lets sleeps end on time to the microsecond where the system rounds them up (Linux: the
// thread's timer slack); nothing elsewhere.
void tightenTimerSlack();

}  // namespace emulated
