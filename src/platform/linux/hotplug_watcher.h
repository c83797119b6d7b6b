// Arrivals and removals from the udev monitor, told as the updater's device notices.
//
// It listens to udev's "udev" netlink group for two subsystems: hidraw (our interfaces come
// and go) and usb (any other USB device that goes away). A removal event carries no parent
// any more, so everything a removal must be matched with is recorded when the node is first
// seen, by an enumeration or by its arrival.
//
// Where no udev monitor can be had (a container, a sandbox), or QUELLPAD_HOTPLUG=inotify asks
// for it, it watches /dev for hidraw nodes instead (DevNodeWatcher). It logs once which of the
// two it uses.
#pragma once

#include <map>
#include <set>
#include <string>

#include <memory>

#include "platform/common/device_backend.h"
#include "platform/linux/dev_node_watcher.h"
#include "platform/linux/udev_hidraw.h"

namespace platform::hidraw {

class HotplugWatcher {
 public:
  // `context` must outlive the watcher.
  explicit HotplugWatcher(udev* context) : context_(context) {}

  // Notes a node found by an enumeration.
  void remember(const HidrawNode& node);

  // The descriptor to wait on, readable when events may be waiting; -1 if neither the monitor
  // nor the /dev watch could be set up. Both are created on first use: a test's umockdev test
  // bed must exist before them.
  int fd();
  // The next notice, without blocking; false when no event that means one is waiting.
  bool take(DeviceNotice* notice);

 private:
  bool ensureMonitor();
  bool startUdevMonitor();
  // The notice an event means, if any.
  bool interpret(udev_device* event, DeviceNotice* notice);

  udev* context_;
  UdevMonitor monitor_;
  std::unique_ptr<DevNodeWatcher> devWatcher_;           // only without a monitor
  bool monitorFailed_ = false;                           // neither could be set up
  std::map<std::string, std::string> devnodeBySyspath_;  // hidraw nodes we know of
  // USB devices that carry a hidraw node we know of: their removal follows the node's
  // removal, which has already been told.
  std::set<std::string> hidUsbDevices_;
};

}  // namespace platform::hidraw
