#include "platform/linux/dev_node_watcher.h"

#include <dirent.h>
#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include "platform/log.h"

namespace platform::hidraw {
namespace {

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO |
                                        IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string parentOf(const std::string& directory) {
  const std::size_t slash = directory.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : directory.substr(0, slash);
}

}  // namespace

bool isHidrawName(const std::string& name) {
  constexpr std::size_t kPrefix = sizeof "hidraw" - 1;
  if (name.size() <= kPrefix || name.compare(0, kPrefix, "hidraw") != 0) return false;
  for (std::size_t i = kPrefix; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

DevNodeWatcher::DevNodeWatcher(const char* directory) : directory_(directory) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    logWarning(lcDevice, "inotify_init1: %s", strerror(errno));
    return;
  }
  if (!watchFolder()) {
    logWarning(lcDevice, "inotify_add_watch (%s): %s", directory, strerror(errno));
    ::close(fd_);
    fd_ = -1;
    return;
  }
  known_ = listNodes();
}

DevNodeWatcher::~DevNodeWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

bool DevNodeWatcher::watchFolder() {
  folderWatch_ = inotify_add_watch(fd_, directory_.c_str(), kFolderEvents);
  return folderWatch_ >= 0;
}

std::set<std::string> DevNodeWatcher::listNodes() const {
  std::set<std::string> names;
  DIR* folder = ::opendir(directory_.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = ::readdir(folder)) {
    if (isHidrawName(entry->d_name)) names.insert(entry->d_name);
  }
  ::closedir(folder);
  return names;
}

void DevNodeWatcher::recheck() {
  const std::set<std::string> now = listNodes();
  for (const std::string& name : known_)
    if (now.count(name) == 0)
      pending_.push_back({DeviceNotice::Kind::InterfaceRemoval, directory_ + "/" + name});
  for (const std::string& name : now)
    if (known_.count(name) == 0)
      pending_.push_back({DeviceNotice::Kind::InterfaceArrival, directory_ + "/" + name});
  known_ = now;
}

void DevNodeWatcher::folderWatchEnded() {
  folderWatch_ = -1;
  if (watchFolder()) {
    logWarning(lcDevice, "inotify: the watch on %s ended (removed or unmounted): watching it again",
               directory_.c_str());
  } else {
    // Until it is back, its parent tells when it is made again.
    logWarning(lcDevice, "inotify: %s went away (%s): waiting for it to come back",
               directory_.c_str(), strerror(errno));
    if (parentWatch_ < 0)
      parentWatch_ = inotify_add_watch(fd_, parentOf(directory_).c_str(),
                                       IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    if (parentWatch_ < 0)
      logWarning(lcDevice, "inotify: cannot watch %s either: no more hot-plug news from here",
                 parentOf(directory_).c_str());
  }
  // What the nodes did meanwhile is unknown: the ones that went are removals.
  recheck();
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
  const std::string folderName = directory_.substr(directory_.find_last_of('/') + 1);
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return;  // EAGAIN: nothing more waiting
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Changes were lost, arrivals and removals alike: compare with the folder as it is,
        // and an arrival makes the window look at everything again.
        logWarning(lcDevice, "inotify: the event queue overflowed");
        recheck();
        pending_.push_back({DeviceNotice::Kind::InterfaceArrival, {}});
        continue;
      }
      const std::string name(event->name, strnlen(event->name, event->len));
      if (event->wd == parentWatch_ && parentWatch_ >= 0) {
        if (name == folderName && (event->mask & IN_ISDIR) != 0 && watchFolder()) {
          logWarning(lcDevice, "inotify: %s is back: watching it again", directory_.c_str());
          inotify_rm_watch(fd_, parentWatch_);
          parentWatch_ = -1;
          recheck();
        }
        continue;
      }
      if (event->wd != folderWatch_) continue;  // a watch ended earlier; its last words
      if ((event->mask & IN_MOVE_SELF) != 0) {
        // The watch would follow the folder to its new name: watch the name instead.
        inotify_rm_watch(fd_, folderWatch_);
        folderWatchEnded();
        continue;
      }
      if ((event->mask & (IN_IGNORED | IN_UNMOUNT)) != 0) {
        folderWatchEnded();
        continue;
      }
      if (event->len == 0 || (event->mask & IN_ISDIR) != 0) continue;
      if (!isHidrawName(name)) continue;
      const bool gone = (event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      if (gone) {
        known_.erase(name);
      } else {
        known_.insert(name);
      }
      pending_.push_back(
          {gone ? DeviceNotice::Kind::InterfaceRemoval : DeviceNotice::Kind::InterfaceArrival,
           directory_ + "/" + name});
    }
  }
}

}  // namespace platform::hidraw
