#include "platform/windows/usb_port_walk.h"

#include <cctype>

namespace usb_port_walk {
namespace {

std::string capitals(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The device part of an instance ID: between the enumerator and the instance.
std::string devicePartOf(const std::string& instanceId) {
  const std::size_t start = instanceId.find('\\');
  if (start == std::string::npos) return {};
  const std::size_t end = instanceId.find('\\', start + 1);
  return instanceId.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

std::string firstLocationPath(DeviceTree& tree, Node usbDevice) {
  std::vector<std::string> paths;
  if (!tree.locationPaths(usbDevice, &paths) || paths.empty()) return {};
  return paths.front();
}

}  // namespace

std::string enumeratorOf(const std::string& instanceId) {
  const std::size_t end = instanceId.find('\\');
  return end == std::string::npos ? std::string() : capitals(instanceId.substr(0, end));
}

bool isUsbInterfaceNode(const std::string& instanceId) {
  if (enumeratorOf(instanceId) != "USB") return false;
  const std::string device = capitals(devicePartOf(instanceId));
  // "MI_" starts the device part or follows an '&': VID_054C&PID_05C4&MI_03.
  return device.rfind("MI_", 0) == 0 || device.find("&MI_") != std::string::npos;
}

std::string usbPortAbove(DeviceTree& tree, Node hidDevice) {
  // At most two steps: the HID device's parent is the USB device, or an interface node of a
  // composite device whose parent is the USB device. An interface node above an interface
  // node is no tree that USB makes.
  Node node = hidDevice;
  for (int step = 0; step < 2; ++step) {
    Node parent = 0;
    std::string id;
    if (!tree.parent(node, &parent) || !tree.instanceId(parent, &id)) return {};
    if (enumeratorOf(id) != "USB") return {};
    if (!isUsbInterfaceNode(id)) return firstLocationPath(tree, parent);
    node = parent;
  }
  return {};
}

}  // namespace usb_port_walk
