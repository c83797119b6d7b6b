#include "platform/emulated/emulated_bus.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace emulated {

Bus& Bus::instance() {
  static Bus bus;
  return bus;
}

Bus::Bus() {
  noticeFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

void Bus::reset() {
  std::vector<int> ids;
  for (auto& [id, iface] : interfaces_) ids.push_back(id);
  for (int id : ids) interfaces_.erase(id);
  scheduled_.clear();
  notices_.clear();
  opens_.clear();
  clockMode_ = ClockMode::SkipWaits;
  rearmNoticeTimer();
}

std::uint32_t Bus::realNow() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

std::uint32_t Bus::now() {
  return realNow() + skipped_;
}

static bool reached(std::uint32_t now, std::uint32_t when) {
  return static_cast<std::int32_t>(now - when) >= 0;
}

void Bus::runDue() {
  // Actions may schedule further actions; take them strictly in (due, order) order.
  for (;;) {
    std::uint32_t t = now();
    auto due = std::min_element(scheduled_.begin(), scheduled_.end(),
                                [](const Scheduled& a, const Scheduled& b) {
                                  std::int32_t d = static_cast<std::int32_t>(a.due - b.due);
                                  return d != 0 ? d < 0 : a.order < b.order;
                                });
    if (due == scheduled_.end() || !reached(t, due->due)) break;
    std::function<void()> action = std::move(due->action);
    scheduled_.erase(due);
    action();
  }
  rearmNoticeTimer();
}

void Bus::schedule(std::uint32_t delay, std::function<void()> action) {
  scheduled_.push_back(Scheduled{now() + delay, scheduleOrder_++, std::move(action)});
  rearmNoticeTimer();
}

bool Bus::waitUntil(std::uint32_t deadline, const std::function<bool()>& ready) {
  for (;;) {
    runDue();
    if (ready()) return true;
    std::uint32_t t = now();
    if (reached(t, deadline)) return false;
    // Sleep (or skip) to whichever comes first: the deadline, the next scheduled action, or
    // the next queued input report.
    std::uint32_t until = deadline;
    auto consider = [&](std::uint32_t when) {
      if (static_cast<std::int32_t>(when - until) < 0) until = when;
    };
    for (const Scheduled& s : scheduled_) consider(s.due);
    for (const auto& [id, iface] : interfaces_)
      if (!iface.input.empty()) consider(iface.input.front().readyAt);
    if (reached(t, until)) until = t + 1;
    std::uint32_t step = until - t;
    if (clockMode_ == ClockMode::SkipWaits) {
      skipped_ += step;
    } else {
      timespec ts{static_cast<time_t>(step / 1000), static_cast<long>(step % 1000) * 1000000L};
      nanosleep(&ts, nullptr);
    }
  }
}

void Bus::advance(std::uint32_t milliseconds) {
  // Steps through the scheduled actions in time order, then lands on the deadline.
  waitUntil(now() + milliseconds, [] { return false; });
}

int Bus::attach(std::shared_ptr<VirtualHidDevice> device, AttachOptions options) {
  int id = nextId_++;
  Interface& iface = interfaces_[id];
  iface.id = id;
  iface.path =
      options.path.empty() ? "/dev/emulated/hid" + std::to_string(nextPathNumber_++) : options.path;
  iface.openable = options.openable;
  iface.device = std::move(device);
  notices_.push_back(Notice{Notice::Kind::Arrival, iface.path});
  rearmNoticeTimer();
  return id;
}

void Bus::detach(int interfaceId) {
  auto it = interfaces_.find(interfaceId);
  if (it == interfaces_.end()) return;
  notices_.push_back(Notice{Notice::Kind::Removal, it->second.path});
  interfaces_.erase(it);
  rearmNoticeTimer();
}

void Bus::announceOtherRemoval() {
  notices_.push_back(Notice{Notice::Kind::OtherRemoval, "usb"});
  rearmNoticeTimer();
}

void Bus::sendInput(int interfaceId, std::vector<std::uint8_t> report, std::uint32_t delay) {
  Interface* iface = find(interfaceId);
  if (iface == nullptr) return;
  iface->input.push_back(Interface::Queued{now() + delay, std::move(report)});
}

int Bus::openCount(const std::string& path) const {
  auto it = opens_.find(path);
  return it == opens_.end() ? 0 : it->second;
}

std::vector<std::string> Bus::paths() const {
  std::vector<std::string> result;
  for (const auto& [id, iface] : interfaces_) result.push_back(iface.path);
  std::sort(result.begin(), result.end());
  return result;
}

Bus::Interface* Bus::find(int interfaceId) {
  auto it = interfaces_.find(interfaceId);
  return it == interfaces_.end() ? nullptr : &it->second;
}

Bus::Interface* Bus::findByPath(const std::string& path) {
  for (auto& [id, iface] : interfaces_)
    if (iface.path == path) return &iface;
  return nullptr;
}

int Bus::noticeFd() {
  runDue();
  return noticeFd_;
}

bool Bus::takeNotice(Notice* notice) {
  runDue();
  std::uint64_t expirations = 0;
  [[maybe_unused]] ssize_t n = read(noticeFd_, &expirations, sizeof expirations);
  if (notices_.empty()) {
    rearmNoticeTimer();
    return false;
  }
  *notice = notices_.front();
  notices_.pop_front();
  rearmNoticeTimer();
  return true;
}

void Bus::rearmNoticeTimer() {
  // The fd is readable while notices wait, and fires again when the next scheduled action
  // falls due, so that a window watching it runs the bus's timetable.
  itimerspec spec{};
  if (!notices_.empty()) {
    spec.it_value.tv_nsec = 1;
  } else if (!scheduled_.empty()) {
    std::uint32_t t = now();
    std::uint32_t until = scheduled_.front().due;
    for (const Scheduled& s : scheduled_)
      if (static_cast<std::int32_t>(s.due - until) < 0) until = s.due;
    std::int32_t left = static_cast<std::int32_t>(until - t);
    if (left <= 0) {
      spec.it_value.tv_nsec = 1;
    } else {
      spec.it_value.tv_sec = left / 1000;
      spec.it_value.tv_nsec = (left % 1000) * 1000000L;
    }
  }
  timerfd_settime(noticeFd_, 0, &spec, nullptr);
}

}  // namespace emulated
