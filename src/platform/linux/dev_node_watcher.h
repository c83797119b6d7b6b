// Arrivals and removals of hidraw nodes seen in /dev with inotify, for where the udev monitor
// cannot be had (a container, a Flatpak sandbox, a system without udev events): the fallback
// that other programs which follow game controllers use too.
//
// A node that appears is an arrival, and so is a change of its attributes: udev (or whoever
// manages /dev) often opens a node to the user only after it has appeared, and the window
// must look again then. A node that goes is a removal. Other USB devices are not seen here.
//
// The folder itself may go (removed, or its file system unmounted): the watch is made again,
// or, while the folder is not there, its parent is watched for its return; either way the
// nodes are compared with the ones known before, so a node that went meanwhile is a removal.
// A queue overflow is answered the same way.
#pragma once

#include <deque>
#include <set>
#include <string>

#include "platform/common/device_backend.h"

namespace platform::hidraw {

class DevNodeWatcher {
 public:
  // Watches `directory` ("/dev"); watching() tells whether that worked.
  explicit DevNodeWatcher(const char* directory = "/dev");
  ~DevNodeWatcher();
  DevNodeWatcher(const DevNodeWatcher&) = delete;
  DevNodeWatcher& operator=(const DevNodeWatcher&) = delete;

  bool watching() const { return fd_ >= 0; }
  // Readable when changes may be waiting; -1 if not watching.
  int fd() const { return fd_; }
  // The next notice, without blocking; false when none is waiting.
  bool take(DeviceNotice* notice);

 private:
  void readEvents();
  bool watchFolder();
  void folderWatchEnded();
  // Queues a removal for every known node that is gone and an arrival for every new one.
  void recheck();
  std::set<std::string> listNodes() const;

  std::string directory_;
  int fd_ = -1;
  int folderWatch_ = -1;
  int parentWatch_ = -1;         // only while the folder is away
  std::set<std::string> known_;  // the hidraw names in the folder, as last seen
  std::deque<DeviceNotice> pending_;
};

// Whether a name in /dev is a hidraw node ("hidraw" followed by digits only).
bool isHidrawName(const std::string& name);

}  // namespace platform::hidraw
