// Arrivals and removals of hidraw nodes seen in /dev with inotify, for where the udev monitor
// cannot be had (a container, a Flatpak sandbox, a system without udev events): the fallback
// that other programs which follow game controllers use too.
//
// A node that appears is an arrival, and so is a change of its attributes: udev (or whoever
// manages /dev) often opens a node to the user only after it has appeared, and the window
// must look again then. A node that goes is a removal. Other USB devices are not seen here.
#pragma once

#include <deque>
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

  std::string directory_;
  int fd_ = -1;
  std::deque<DeviceNotice> pending_;
};

// Whether a name in /dev is a hidraw node ("hidraw" followed by digits only).
bool isHidrawName(const std::string& name);

}  // namespace platform::hidraw
