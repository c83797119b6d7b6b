#include "platform/linux/hotplug_watcher.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace platform::hidraw {
namespace {

bool equals(const char* text, const char* expected) {
  return text != nullptr && std::strcmp(text, expected) == 0;
}

}  // namespace

void HotplugWatcher::remember(const HidrawNode& node) {
  devnodeBySyspath_[node.syspath] = node.devnode;
  if (!node.usbDevice.empty()) hidUsbDevices_.insert(node.usbDevice);
}

int HotplugWatcher::fd() {
  if (!ensureMonitor()) return -1;
  return monitor_ ? udev_monitor_get_fd(monitor_.get()) : devWatcher_->fd();
}

bool HotplugWatcher::ensureMonitor() {
  if (monitor_ || devWatcher_) return true;
  if (monitorFailed_) return false;
  const char* asked = std::getenv("QUELLPAD_HOTPLUG");
  const bool inotifyAsked = asked != nullptr && std::strcmp(asked, "inotify") == 0;
  if (!inotifyAsked && startUdevMonitor()) {
    logInfo(lcDevice, "hot-plug: following the udev monitor");
    return true;
  }
  auto watcher = std::make_unique<DevNodeWatcher>("/dev");
  if (watcher->watching()) {
    devWatcher_ = std::move(watcher);
    logWarning(lcDevice, "hot-plug: watching /dev with inotify (%s)",
               inotifyAsked ? "QUELLPAD_HOTPLUG=inotify" : "no udev monitor");
    return true;
  }
  logWarning(lcDevice,
             "hot-plug: no udev monitor and no inotify watch on /dev: devices that "
             "come and go will not be seen");
  monitorFailed_ = true;
  return false;
}

bool HotplugWatcher::startUdevMonitor() {
  if (context_ == nullptr) return false;
  UdevMonitor monitor(udev_monitor_new_from_netlink(context_, "udev"));
  // Filtered by subsystem only: the devtype is checked here, which also works for events
  // whose sender left the devtype out of its filter hash.
  if (!monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0) {
    logWarning(lcDevice, "udev: cannot watch for devices coming and going (no udev monitor)");
    return false;
  }
  monitor_ = std::move(monitor);
  return true;
}

bool HotplugWatcher::take(DeviceNotice* notice) {
  if (!ensureMonitor()) return false;
  if (devWatcher_) return devWatcher_->take(notice);
  const int descriptor = udev_monitor_get_fd(monitor_.get());
  // Bounded, so that a socket that keeps failing cannot hold up the GUI thread; what is left
  // keeps the descriptor readable and is taken next time.
  for (int received = 0; received < 256; ++received) {
    // poll() first: receiving must never block the GUI thread, whatever the socket's flags.
    pollfd entry{descriptor, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0 || (entry.revents & POLLIN) == 0) return false;
    UdevDevice event(udev_monitor_receive_device(monitor_.get()));
    if (!event) continue;  // an event the filter let through but libudev dropped
    if (interpret(event.get(), notice)) return true;
  }
  return false;
}

bool HotplugWatcher::interpret(udev_device* event, DeviceNotice* notice) {
  const char* action = udev_device_get_action(event);
  const char* subsystem = udev_device_get_subsystem(event);
  const char* syspath = udev_device_get_syspath(event);
  if (syspath == nullptr) return false;

  // "change" follows a udev trigger, which is how a newly installed rule reaches a node that
  // is present already: told as an arrival, it makes the window look again at a device that
  // it may now open.
  if (equals(subsystem, "hidraw") && (equals(action, "add") || equals(action, "change"))) {
    std::optional<HidrawNode> node = describeHidraw(event);
    if (!node) return false;
    remember(*node);
    *notice = DeviceNotice{DeviceNotice::Kind::InterfaceArrival, node->devnode};
    return true;
  }

  if (equals(subsystem, "hidraw") && equals(action, "remove")) {
    std::string devnode;
    if (auto known = devnodeBySyspath_.find(syspath); known != devnodeBySyspath_.end()) {
      devnode = known->second;
      devnodeBySyspath_.erase(known);
    } else if (const char* eventNode = udev_device_get_devnode(event)) {
      devnode = eventNode;  // a node that came and went before we looked
    }
    *notice = DeviceNotice{DeviceNotice::Kind::InterfaceRemoval, devnode};
    return true;
  }

  if (equals(subsystem, "usb") && equals(action, "remove") &&
      equals(udev_device_get_devtype(event), "usb_device")) {
    if (hidUsbDevices_.erase(syspath) != 0) return false;  // its interface's removal was told
    *notice = DeviceNotice{DeviceNotice::Kind::OtherRemoval, syspath};
    return true;
  }
  return false;
}

}  // namespace platform::hidraw
