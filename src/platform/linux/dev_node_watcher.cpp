/*
 * Turns inotify events on one directory into DeviceNotice entries, queued in order. take() hands
 * out one per call and reads the descriptor only when the queue is empty, but that read drains the
 * descriptor completely. A caller woken by fd() must therefore repeat take() until it returns
 * false, as notices still queued don't make the descriptor readable.
 */
#include "platform/linux/dev_node_watcher.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include "platform/log.h"

namespace platform::hidraw {

// "hidraw12" passes; "hidraw" alone fails the length test and "hidraw1a" fails at the letter.
bool isHidrawName(const std::string& name) {
  constexpr std::size_t kPrefix = sizeof "hidraw" - 1;
  if (name.size() <= kPrefix || name.compare(0, kPrefix, "hidraw") != 0) return false;
  for (std::size_t i = kPrefix; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

DevNodeWatcher::DevNodeWatcher(const char* directory) : directory_(directory) {
  // Without IN_NONBLOCK the read loop, which ends on EAGAIN, would block take().
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    logWarning(lcDevice, "inotify_init1: %s", strerror(errno));
    return;
  }
  if (inotify_add_watch(
          fd_, directory,
          IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    logWarning(lcDevice, "inotify_add_watch (%s): %s", directory, strerror(errno));
    ::close(fd_);
    // Keeps the destructor from closing the descriptor a second time.
    fd_ = -1;
  }
}

DevNodeWatcher::~DevNodeWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

bool DevNodeWatcher::take(DeviceNotice* notice) {
  if (pending_.empty()) readEvents();
  if (pending_.empty()) return false;
  *notice = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

void DevNodeWatcher::readEvents() {
  if (fd_ < 0) return;
  // Room for many events at once; an event is a header and a name of up to NAME_MAX bytes.
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return;  // EAGAIN: nothing more waiting
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Moves on before the filters below, so each `continue` reaches the next event.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Changes were lost: an arrival makes the window look at everything again.
        logWarning(lcDevice, "inotify: the event queue overflowed");
        // An overflow event carries no name, so it is handled before the empty-name test and its
        // path stays empty.
        pending_.push_back({DeviceNotice::Kind::InterfaceArrival, {}});
        continue;
      }
      if (event->len == 0 || (event->mask & IN_ISDIR) != 0) continue;
      // `len` includes zero padding, which strnlen cuts off.
      const std::string name(event->name, strnlen(event->name, event->len));
      if (!isHidrawName(name)) continue;
      // Creation followed by a permission change queues two arrivals for one node.
      const bool gone = (event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      pending_.push_back(
          {gone ? DeviceNotice::Kind::InterfaceRemoval : DeviceNotice::Kind::InterfaceArrival,
           directory_ + "/" + name});
    }
  }
}

}  // namespace platform::hidraw
