// Finding hidraw nodes with libudev, and the few facts about each that the backend needs.
#pragma once

#include <libudev.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::hidraw {

struct UdevRelease {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
  void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
  void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
};
using UdevContext = std::unique_ptr<udev, UdevRelease>;
using UdevDevice = std::unique_ptr<udev_device, UdevRelease>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevRelease>;
using UdevMonitor = std::unique_ptr<udev_monitor, UdevRelease>;

struct HidIds {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// Reads the HID_ID property of a hid device: bus, vendor and product in hexadecimal,
// separated by colons ("0003:00000416:0000A316"). Nothing for text of any other form, or
// for IDs that do not fit 16 bits.
std::optional<HidIds> parseHidId(std::string_view text);

// Orders device paths as a person would: runs of digits compare by their value, so
// "/dev/hidraw2" comes before "/dev/hidraw10". A strict weak order over all strings.
bool naturalLess(std::string_view a, std::string_view b);

struct HidrawNode {
  std::string devnode;        // "/dev/hidraw3"
  std::string syspath;        // the hidraw device in sysfs
  std::string usbDevice;      // sysfs path of the USB device it belongs to; empty if none
  std::string usbPort;        // that USB device's kernel name, its port ("1-2.3"); or empty
  std::optional<HidIds> ids;  // from the parent hid device's HID_ID
};

// Describes a hidraw device (from an enumeration or an "add" event). Nothing if it has no
// device node.
std::optional<HidrawNode> describeHidraw(udev_device* device);

// The hidraw nodes present now, in natural order of their device nodes.
std::vector<HidrawNode> enumerateHidraw(udev* context);

// What /sys/class/hidraw holds now: each entry's name and inode number, sorted by name. A
// node that goes and comes back under the same name is a new sysfs entry with a new inode
// number, so two equal listings stand for the same nodes. Empty if there is no such
// directory (no hidraw node yet); nothing if it cannot be read.
using ClassListing = std::vector<std::pair<std::string, std::uint64_t>>;
std::optional<ClassListing> listHidrawClass();

}  // namespace platform::hidraw
