#include "platform/emulated/emulated_bus.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace emulated {

Bus& Bus::instance() {
  static Bus bus;
  return bus;
}

Bus::Bus() = default;

void Bus::reset() {
  interfaces_.clear();
  scheduled_.clear();
  notices_.clear();
  opens_.clear();
  lockHolders_.clear();
  waitingClaims_.clear();
  clockMode_ = ClockMode::SkipWaits;
  noticeTimer_.takeFiring();  // whether it had fired or not
  armedFor_ = kExpired;
  rearmNoticeTimer();
}

void Bus::afterFork() {
  noticeTimer_.renew();
  armedFor_ = kDisarmed;
  rearmNoticeTimer();
}

void Bus::setLockedElsewhere(const std::string& path, bool locked) {
  if (locked) {
    lockHolders_[path] = nullptr;
  } else if (auto it = lockHolders_.find(path); it != lockHolders_.end() && it->second == nullptr) {
    lockHolders_.erase(it);
  }
}

bool Bus::lock(const std::string& path, const void* holder) {
  const auto [it, inserted] = lockHolders_.emplace(path, holder);
  return inserted || it->second == holder;
}

void Bus::claimElsewhereWhenReleased(const std::string& path) {
  waitingClaims_.insert(path);
}

void Bus::unlock(const std::string& path, const void* holder) {
  auto it = lockHolders_.find(path);
  if (it == lockHolders_.end() || it->second != holder) return;
  lockHolders_.erase(it);
  if (waitingClaims_.erase(path) != 0) lockHolders_[path] = nullptr;
}

void Bus::setClockMode(ClockMode mode) {
  clockMode_ = mode;
  if (mode == ClockMode::RealTime) tightenTimerSlack();
}

// The clock keeps microseconds, so that a 2 ms reply latency is 2 ms and not "the second
// millisecond tick from now"; the platform's tick count is its milliseconds.
std::uint64_t Bus::realMicroseconds() const {
  using std::chrono::microseconds;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::uint64_t Bus::nowMicroseconds() {
  return realMicroseconds() + skipped_;
}

std::uint32_t Bus::now() {
  return static_cast<std::uint32_t>(nowMicroseconds() / 1000u);
}

bool Bus::inputReady(const Interface& iface) {
  return !iface.input.empty() && iface.input.front().readyAt <= nowMicroseconds();
}

void Bus::runDue() {
  // Actions may schedule further actions; take them strictly in (due, order) order.
  for (;;) {
    const std::uint64_t t = nowMicroseconds();
    auto due = std::min_element(scheduled_.begin(), scheduled_.end(),
                                [](const Scheduled& a, const Scheduled& b) {
                                  return a.due != b.due ? a.due < b.due : a.order < b.order;
                                });
    if (due == scheduled_.end() || due->due > t) break;
    std::function<void()> action = std::move(due->action);
    scheduled_.erase(due);
    action();
  }
  rearmNoticeTimer();
}

void Bus::schedule(std::uint32_t delay, std::function<void()> action) {
  scheduled_.push_back(
      Scheduled{nowMicroseconds() + delay * 1000ull, scheduleOrder_++, std::move(action)});
  rearmNoticeTimer();
}

bool Bus::waitUntil(std::uint32_t deadline, const std::function<bool()>& ready) {
  // The deadline is a tick count: as far ahead of now as the wrapping difference says.
  const std::int32_t ahead = static_cast<std::int32_t>(deadline - now());
  const std::uint64_t start = nowMicroseconds();
  const std::uint64_t until = ahead <= 0 ? start : start + std::uint64_t(ahead) * 1000u;
  return waitUntilMicroseconds(until, ready);
}

bool Bus::waitUntilMicroseconds(std::uint64_t deadline, const std::function<bool()>& ready) {
  for (;;) {
    runDue();
    if (ready()) return true;
    const std::uint64_t t = nowMicroseconds();
    if (t >= deadline) return false;
    // Sleep (or skip) to whichever comes first: the deadline, the next scheduled action, or
    // the arrival of the next queued input report.
    std::uint64_t until = deadline;
    for (const Scheduled& s : scheduled_) until = std::min(until, s.due);
    for (const auto& [id, iface] : interfaces_)
      if (!iface.input.empty()) until = std::min(until, iface.input.front().readyAt);
    const std::uint64_t step = until > t ? until - t : 1;
    if (clockMode_ == ClockMode::SkipWaits) {
      skipped_ += step;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(step));
    }
  }
}

void Bus::advance(std::uint32_t milliseconds) {
  // Steps through the scheduled actions in time order, then lands on the deadline.
  waitUntil(now() + milliseconds, [] { return false; });
}

void Bus::setOpenable(int interfaceId, bool openable) {
  auto it = interfaces_.find(interfaceId);
  if (it == interfaces_.end()) return;
  it->second.openable = openable;
  notices_.push_back(Notice{Notice::Kind::Arrival, it->second.path});
  rearmNoticeTimer();
}

int Bus::attach(std::shared_ptr<VirtualHidDevice> device, AttachOptions options) {
  int id = nextId_++;
  Interface& iface = interfaces_[id];
  iface.id = id;
  iface.path =
      options.path.empty() ? "/dev/emulated/hid" + std::to_string(nextPathNumber_++) : options.path;
  iface.openable = options.openable;
  // A device plugged in without a port stands for one on a port of its own (a mouse, a pad
  // on another socket), on a bus of its own so that it never meets a controller's port.
  iface.port = options.port.empty() ? "9-" + std::to_string(id) : std::move(options.port);
  iface.device = std::move(device);
  notices_.push_back(Notice{Notice::Kind::Arrival, iface.path});
  rearmNoticeTimer();
  return id;
}

std::string Bus::newPort() {
  return "2-" + std::to_string(nextPortNumber_++);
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
  iface->input.push_back(Interface::Queued{nowMicroseconds() + delay * 1000ull, std::move(report)});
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
  return noticeTimer_.fd();
}

bool Bus::takeNotice(Notice* notice) {
  runDue();
  if (noticeTimer_.takeFiring()) armedFor_ = kExpired;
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
  // falls due, so that a window watching it runs the bus's timetable. The timer is set in
  // real time (the clock's skipped time taken off), and only when its target changes: this
  // runs on every step of every exchange.
  std::uint64_t target = kDisarmed;
  if (!notices_.empty()) {
    target = kAtOnce;
  } else if (!scheduled_.empty()) {
    std::uint64_t until = scheduled_.front().due;
    for (const Scheduled& s : scheduled_) until = std::min(until, s.due);
    target = std::max<std::uint64_t>(until - std::min(until, skipped_), kAtOnce);
  }
  if (target == armedFor_) return;
  armedFor_ = target;
  noticeTimer_.set(target);
}

}  // namespace emulated
