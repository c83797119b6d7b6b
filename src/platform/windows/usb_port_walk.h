// The USB port a HID interface hangs on, decided from the device tree above it: the half of
// devicePort() on Windows that reads nothing itself. win32_device_tree.cpp reads the tree
// with the configuration manager; this file decides, so that the decision is tested on
// recorded trees on any system (it sees neither <windows.h> nor platform.h).
//
// Windows puts each HID interface's device node (HID\VID_054C&PID_05C4&MI_03\8&...) under the
// node of the transport that carries it. For a USB device with one interface that is the USB
// device's own node (USB\VID_054C&PID_05C4\5&...); for a composite device it is the node of
// one of its interfaces (USB\VID_054C&PID_05C4&MI_03\7&...), whose parent is the USB device.
// The USB device's first location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)") names
// the hub port it is plugged into: the place, the same for the boot loader and for the
// controller that the chip restarts as. An interface node's own paths end in "#USBMI(3)" and
// name no port of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace usb_port_walk {

using Node = std::uint32_t;  // a DEVINST

// The device tree as the configuration manager shows it; each call says false when it fails.
class DeviceTree {
 public:
  virtual ~DeviceTree() = default;
  virtual bool parent(Node node, Node* parentNode) = 0;     // CM_Get_Parent
  virtual bool instanceId(Node node, std::string* id) = 0;  // CM_Get_Device_IDW
  virtual bool locationPaths(Node node, std::vector<std::string>* paths) = 0;
};

// The enumerator of an instance ID, in capitals: "USB" for "usb\vid_...\...", "BTHENUM",
// "WINEBUS", "HID"; empty for an ID without one.
std::string enumeratorOf(const std::string& instanceId);

// Whether the instance ID is that of one interface of a composite USB device: enumerator USB,
// and "MI_" in the device part (not in the instance part after it, which may carry the
// device's serial number).
bool isUsbInterfaceNode(const std::string& instanceId);

// The port of the USB device that the HID device node `hidDevice` belongs to: its first
// location path. Empty when a parent is not USB (Bluetooth: BTHENUM, BTHLEDEVICE; Wine's own
// bus: WINEBUS; the root), when the USB device tells no location path, and when any lookup
// fails.
std::string usbPortAbove(DeviceTree& tree, Node hidDevice);

}  // namespace usb_port_walk
