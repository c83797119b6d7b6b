/*
 * Turns what udev and sysfs report about hidraw devices into plain values that hold their own
 * copies of every string. A scan looks up each device by its sysfs path, gathers its facts from
 * the device and its hid and USB parents, then sorts the results by device node. Text parsing and
 * ordering are pure functions that need no udev object. The class listing goes past libudev and
 * reads the sysfs directory itself; it shares no state with the scan.
 */
#include "platform/linux/udev_hidraw.h"

#include <dirent.h>
#include <errno.h>

#include <algorithm>

#include "platform/log.h"

namespace platform::hidraw {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<std::uint32_t> parseHexField(std::string_view field) {
  // The kernel prints each field with a fixed width of at most 8 digits.
  if (field.empty() || field.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : field) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // Cannot overflow: eight hex digits fill exactly 32 bits. "0416" goes 0, 4, 0x41, 0x416.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Compares two runs of digits by value without converting them, so that any length works.
int compareNumbers(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
  };
  // Without leading zeros the longer run is the larger number, and runs of equal length compare
  // correctly as text. "010" against "9" becomes "10" against "9", two digits against one, so it
  // is greater. A run of zeros becomes empty and sorts below every other value.
  a = significant(a);
  b = significant(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

std::string_view digitRun(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && isDigit(text[end])) ++end;
  return text.substr(from, end - from);
}

}  // namespace

std::optional<HidIds> parseHidId(std::string_view text) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // The bus is parsed only to check the form; its value is not returned. A third colon would end
  // up in the product field, where it is rejected as a non-digit.
  const auto bus = parseHexField(text.substr(0, first));
  const auto vendor = parseHexField(text.substr(first + 1, second - first - 1));
  const auto product = parseHexField(text.substr(second + 1));
  if (!bus || !vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
  return HidIds{static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product)};
}

bool naturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const std::string_view numberA = digitRun(a, i);
      const std::string_view numberB = digitRun(b, j);
      if (int order = compareNumbers(numberA, numberB); order != 0) return order < 0;
      // Both runs hold at least one digit, so each pass moves forward. Equal values may differ in
      // length, as "01" and "1" do, hence the separate indexes.
      i += numberA.size();
      j += numberB.size();
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // One string has run out. If the other has text left, the exhausted one comes first: "hidraw"
  // before "hidraw1".
  if (i < a.size() || j < b.size()) return j < b.size() && i >= a.size();
  // Equal as a person reads them ("hidraw01", "hidraw1"): the plain order decides.
  return a < b;
}

std::optional<HidrawNode> describeHidraw(udev_device* device) {
  const char* devnode = udev_device_get_devnode(device);
  const char* syspath = udev_device_get_syspath(device);
  if (devnode == nullptr || syspath == nullptr) return std::nullopt;
  HidrawNode node;
  node.devnode = devnode;
  node.syspath = syspath;
  // Parents belong to `device` and are released with it.
  if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr)) {
    if (const char* hidId = udev_device_get_property_value(hid, "HID_ID")) {
      // Text that does not parse leaves `ids` empty, but the node is still reported.
      node.ids = parseHidId(hidId);
    }
  }
  if (udev_device* usb =
          udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
    if (const char* usbPath = udev_device_get_syspath(usb)) node.usbDevice = usbPath;
    // The kernel names a USB device by where it is plugged in: bus, then the hub ports down
    // to it. A chip that restarts is a new device with the same name.
    if (const char* name = udev_device_get_sysname(usb)) node.usbPort = name;
  }
  return node;
}

std::vector<HidrawNode> enumerateHidraw(udev* context) {
  std::vector<HidrawNode> nodes;
  UdevEnumerate enumeration(udev_enumerate_new(context));
  if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "hidraw") < 0 ||
      udev_enumerate_scan_devices(enumeration.get()) < 0) {
    logWarning(lcDevice, "udev: cannot list the hidraw devices");
    return nodes;
  }
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
    // Released at the end of each pass; the node keeps only copied strings.
    UdevDevice device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (!device) continue;  // gone since the scan
    if (std::optional<HidrawNode> node = describeHidraw(device.get())) {
      nodes.push_back(std::move(*node));
    }
  }
  std::sort(nodes.begin(), nodes.end(), [](const HidrawNode& a, const HidrawNode& b) {
    return naturalLess(a.devnode, b.devnode);
  });
  return nodes;
}

std::optional<ClassListing> listHidrawClass() {
  ClassListing listing;
  DIR* directory = opendir("/sys/class/hidraw");
  if (directory == nullptr) {
    // A missing directory is a valid, empty listing, unlike other errors, which give no listing.
    if (errno == ENOENT) return listing;
    return std::nullopt;
  }
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    listing.emplace_back(entry->d_name, static_cast<std::uint64_t>(entry->d_ino));
  }
  closedir(directory);
  // readdir() promises no order, so two listings of the same entries could differ without this.
  std::sort(listing.begin(), listing.end());
  return listing;
}

}  // namespace platform::hidraw
