// The device backend for real devices on Linux: hidraw nodes found and watched with libudev.
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/common/device_backend.h"
#include "platform/linux/hidraw_device.h"
#include "platform/linux/hotplug_watcher.h"
#include "platform/linux/udev_hidraw.h"
#include "platform/log.h"

namespace platform::hidraw {
namespace {

// The devices that the udev rule 70-quellpad.rules opens to the user at the seat: the boot
// loader and the controller in normal use. hidraw nodes are root's alone without it.
constexpr HidIds kDevicesOfTheRule[] = {{0x0416, 0xA316}, {0x054C, 0x05C4}};

bool coveredByTheRule(const std::optional<HidIds>& ids) {
  return ids && std::any_of(std::begin(kDevicesOfTheRule), std::end(kDevicesOfTheRule),
                            [&](const HidIds& rule) {
                              return rule.vendorId == ids->vendorId &&
                                     rule.productId == ids->productId;
                            });
}

// Whether this user may open the node for reading and writing, asked without opening it (an
// open would disturb a device that another program is using). Nothing when it is gone.
std::optional<Access> nodeAccess(const std::string& devnode) {
  if (::access(devnode.c_str(), R_OK | W_OK) == 0) return Access::Granted;
  switch (errno) {
    case ENOENT:
    case ENODEV:
      return std::nullopt;
    case EACCES:
    case EPERM:
    case EROFS:
      return Access::Denied;
    default:
      return Access::Unknown;
  }
}

class LinuxBackend final : public DeviceBackend {
 public:
  std::vector<HidInterfaceInfo> enumerate() override {
    std::vector<HidInterfaceInfo> interfaces;
    for (const HidrawNode& node : currentNodes()) {
      // A node whose IDs udev does not know is still listed: the updater asks the device.
      const HidIds ids = node.ids.value_or(HidIds{});
      interfaces.push_back({node.devnode, ids.vendorId, ids.productId, node.usbPort});
    }
    return interfaces;
  }

  std::unique_ptr<BackendDevice> open(const std::string& path, OpenError* error) override {
    int openError = 0;
    std::unique_ptr<BackendDevice> device = openHidrawDevice(path, &openError);
    if (device) {
      *error = OpenError::None;
      return device;
    }
    switch (openError) {
      case ENOENT:
        *error = OpenError::NotFound;
        break;
      case EACCES:
      case EPERM:
        *error = OpenError::AccessDenied;
        reportNoAccess(path);
        break;
      default:
        *error = OpenError::Failed;
        logDebug(lcDevice, "open (%s): %s", path.c_str(), strerror(openError));
        break;
    }
    return nullptr;
  }

  std::vector<InterfaceAccess> interfaceAccess() override {
    std::vector<InterfaceAccess> result;
    for (const HidrawNode& node : currentNodes()) {
      const std::optional<Access> access = nodeAccess(node.devnode);
      if (!access) continue;  // went away since the enumeration
      const HidIds ids = node.ids.value_or(HidIds{});
      result.push_back({node.devnode, ids.vendorId, ids.productId, *access, node.usbPort});
    }
    return result;
  }

  int noticeFd() override { return watcher().fd(); }

  bool takeNotice(DeviceNotice* notice) override {
    if (!watcher().take(notice)) return false;
    // A node that comes back under the same name may again be one we cannot open.
    if (notice->kind == DeviceNotice::Kind::InterfaceRemoval) warnedNoAccess_.erase(notice->path);
    return true;
  }

  std::uint32_t tickCount() override { return monotonicMilliseconds(); }

  void sleep(std::uint32_t milliseconds) override {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

 private:
  udev* udevContext() {
    if (!udev_ && !udevFailed_) {
      udev_.reset(udev_new());
      if (!udev_) {
        udevFailed_ = true;
        logWarning(lcDevice, "udev: no context (udev_new failed): no device can be found");
      }
    }
    return udev_.get();
  }

  // The hidraw nodes present now. The updater's scan asks for them once per index, up to 255
  // times in a row, and a libudev enumeration reads several sysfs files per device (about
  // half a millisecond each): so the nodes are enumerated again only when the hidraw class
  // directory has changed, which one readdir() tells.
  const std::vector<HidrawNode>& currentNodes() {
    std::optional<ClassListing> listing = listHidrawClass();
    if (listing && nodesListing_ && *listing == *nodesListing_) return nodes_;
    udev* context = udevContext();
    nodes_ = context != nullptr ? enumerateHidraw(context) : std::vector<HidrawNode>{};
    // Taken before the enumeration: a node that came or went in between changes the next
    // listing, and the nodes are enumerated again then.
    nodesListing_ = std::move(listing);
    for (const HidrawNode& node : nodes_) watcher().remember(node);
    return nodes_;
  }

  HotplugWatcher& watcher() {
    if (!watcher_) watcher_ = std::make_unique<HotplugWatcher>(udevContext());
    return *watcher_;
  }

  // The updater opens every HID interface to compare its IDs, and most of them (keyboards,
  // mice) are root's alone: only a refused boot loader or controller means our udev rule is
  // missing, and that is said once per node, not on every scan.
  void reportNoAccess(const std::string& path) {
    std::optional<HidIds> ids;
    for (const HidrawNode& node : currentNodes()) {
      if (node.devnode == path) ids = node.ids;
    }
    if (!coveredByTheRule(ids) || !warnedNoAccess_.insert(path).second) {
      logDebug(lcDevice, "open (%s): no permission", path.c_str());
      return;
    }
    logWarning(lcDevice, "No permission to open %s (%04x:%04x). %s", path.c_str(), ids->vendorId,
               ids->productId, accessHint().c_str());
  }

  UdevContext udev_;
  bool udevFailed_ = false;
  std::vector<HidrawNode> nodes_;             // the last enumeration
  std::optional<ClassListing> nodesListing_;  // the class directory as it was then
  std::unique_ptr<HotplugWatcher> watcher_;
  std::set<std::string> warnedNoAccess_;
};

}  // namespace
}  // namespace platform::hidraw

platform::DeviceBackend& platform::platformBackend() {
  static hidraw::LinuxBackend backend;
  return backend;
}

bool ReachesRealDevices() {
  return true;  // whatever sits behind a hidraw node is a real device to us
}
