#include "platform/emulated/notice_timer.h"

namespace emulated {

// No descriptor: the bus keeps its notices until they are taken, and its scheduled actions
// run whenever it is used, which is all that a program without a descriptor loop needs.
NoticeTimer::NoticeTimer() = default;
NoticeTimer::~NoticeTimer() = default;
void NoticeTimer::set(std::uint64_t) {}
bool NoticeTimer::takeFiring() {
  return false;
}

void NoticeTimer::renew() {}

void tightenTimerSlack() {}

}  // namespace emulated
