// The USB port of a HID interface on Windows, decided from device trees recorded as the
// configuration manager shows them (system-independent, so it runs on both builds).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/windows/usb_port_walk.h"

namespace {

using usb_port_walk::Node;

// One device node as recorded: its parent (0: the parent lookup fails), its instance ID
// (nullptr: that lookup fails) and its location paths (absent: that lookup fails).
struct RecordedNode {
  Node node;
  Node parent;
  const char* instanceId;
  std::vector<std::string> locationPaths;
  bool pathsReadable = true;
};

class RecordedTree : public usb_port_walk::DeviceTree {
 public:
  explicit RecordedTree(const std::vector<RecordedNode>& nodes) {
    for (const RecordedNode& node : nodes) nodes_.emplace(node.node, node);
  }
  bool parent(Node node, Node* parentNode) override {
    const RecordedNode* found = find(node);
    if (found == nullptr || found->parent == 0) return false;
    *parentNode = found->parent;
    return true;
  }
  bool instanceId(Node node, std::string* id) override {
    const RecordedNode* found = find(node);
    if (found == nullptr || found->instanceId == nullptr) return false;
    *id = found->instanceId;
    return true;
  }
  bool locationPaths(Node node, std::vector<std::string>* paths) override {
    const RecordedNode* found = find(node);
    if (found == nullptr || !found->pathsReadable) return false;
    *paths = found->locationPaths;
    return true;
  }

 private:
  const RecordedNode* find(Node node) const {
    auto it = nodes_.find(node);
    return it == nodes_.end() ? nullptr : &it->second;
  }
  std::map<Node, RecordedNode> nodes_;
};

// The port both recorded USB devices hang on: hub port 3 of the root hub of controller 2.
const std::string kPort = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)";
const std::string kAcpiPath = "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS03)";
const char* const kRootHub = "USB\\ROOT_HUB30\\4&2B8F1E0&0&0";

struct TreeCase {
  const char* name;
  std::vector<RecordedNode> nodes;  // the first is the HID interface's device node
  std::string port;
};

void PrintTo(const TreeCase& c, std::ostream* out) {
  *out << c.name;
}

class UsbPortWalk : public testing::TestWithParam<TreeCase> {};

TEST_P(UsbPortWalk, FindsThePortOfTheUsbDeviceAboveTheHidDevice) {
  const TreeCase& c = GetParam();
  RecordedTree tree(c.nodes);
  EXPECT_EQ(usb_port_walk::usbPortAbove(tree, c.nodes.front().node), c.port);
}

INSTANTIATE_TEST_SUITE_P(
    RecordedTrees, UsbPortWalk,
    testing::Values(
        // A pad with several interfaces: HID device, the composite's interface node (whose own
        // path names the interface, not a port), the USB device.
        TreeCase{"CompositeDevice",
                 {{11, 12, "HID\\VID_054C&PID_05C4&MI_03\\8&1A2B3C4D&0&0000", {}},
                  {12,
                   13,
                   "USB\\VID_054C&PID_05C4&MI_03\\7&3C4D5E6F&0&0003",
                   {kPort + "#USBMI(3)", kAcpiPath + "#USBMI(3)"}},
                  {13, 14, "USB\\VID_054C&PID_05C4\\5&1F2E3D4C&0&3", {kPort, kAcpiPath}},
                  {14, 15, kRootHub, {"PCIROOT(0)#PCI(1400)#USBROOT(0)"}}},
                 kPort},
        // Instance IDs are not case-sensitive.
        TreeCase{
            "CompositeDeviceInSmallLetters",
            {{11, 12, "hid\\vid_054c&pid_05c4&mi_03\\8&1a2b3c4d&0&0000", {}},
             {12, 13, "usb\\vid_054c&pid_05c4&mi_03\\7&3c4d5e6f&0&0003", {kPort + "#USBMI(3)"}},
             {13, 14, "usb\\vid_054c&pid_05c4\\5&1f2e3d4c&0&3", {kPort}}},
            kPort},
        // The boot loader: one interface, so the HID device hangs on the USB device itself.
        TreeCase{"SingleInterfaceDevice",
                 {{21, 22, "HID\\VID_0416&PID_A316\\7&2A1B0C9D&0&0000", {}},
                  {22, 23, "USB\\VID_0416&PID_A316\\5&1F2E3D4C&0&3", {kPort, kAcpiPath}},
                  {23, 0, kRootHub, {}}},
                 kPort},
        // "MI_" in the serial number part marks no interface node.
        TreeCase{"SerialNumberThatLooksLikeAnInterface",
                 {{21, 22, "HID\\VID_0416&PID_A316\\7&2A1B0C9D&0&0000", {}},
                  {22, 23, "USB\\VID_0416&PID_A316\\QP0001&MI_01", {kPort}},
                  {23, 0, kRootHub, {}}},
                 kPort},
        TreeCase{
            "BluetoothClassic",
            {{31,
              32,
              "HID\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002054C_PID&05C4\\9&2E3F&0&0000",
              {}},
             {32,
              33,
              "BTHENUM\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002054C_PID&05C4\\8&"
              "1C2D&0&A4AE12345678_C00000000",
              {"BTHENUM(A4AE12345678)"}},
             {33, 34, "BTH\\MS_BTHBRB\\7&3A4B&0&1", {}}},
            ""},
        TreeCase{
            "BluetoothLowEnergy",
            {{41,
              42,
              "HID\\{00001812-0000-1000-8000-00805F9B34FB}_DEV_VID&02054C_PID&05C4\\9&0",
              {}},
             {42,
              43,
              "BTHLEDEVICE\\{00001812-0000-1000-8000-00805F9B34FB}_DEV_VID&02054C_PID&05C4\\8&0",
              {"BTHLE(A4AE12345678)"}},
             {43, 0, "BTHLE\\DEV_A4AE12345678\\7&1&0", {}}},
            ""},
        // Wine hangs its HID devices on a bus of its own.
        TreeCase{"WineBus",
                 {{51, 52, "HID\\VID_054C&PID_05C4\\1&2D595CA7&0&0000", {}},
                  {52, 53, "WINEBUS\\VID_054C&PID_05C4\\0&0000&0", {kPort}},
                  {53, 0, "HTREE\\ROOT\\0", {}}},
                 ""},
        TreeCase{"HangsOnTheRoot",
                 {{61, 62, "HID\\VID_054C&PID_05C4\\1&0", {}}, {62, 0, "HTREE\\ROOT\\0", {kPort}}},
                 ""},
        TreeCase{"NoParentAtAll", {{71, 0, "HID\\VID_054C&PID_05C4\\1&0", {}}}, ""},
        // A lookup fails on the way up.
        TreeCase{"InterfaceNodeWithoutParent",
                 {{81, 82, "HID\\VID_054C&PID_05C4&MI_03\\8&0", {}},
                  {82, 0, "USB\\VID_054C&PID_05C4&MI_03\\7&0", {kPort + "#USBMI(3)"}}},
                 ""},
        TreeCase{"ParentThatIsGone",
                 {{91, 92, "HID\\VID_054C&PID_05C4&MI_03\\8&0", {}},
                  {92, 93, "USB\\VID_054C&PID_05C4&MI_03\\7&0", {kPort + "#USBMI(3)"}}},
                 ""},
        TreeCase{"ParentWithoutInstanceId",
                 {{101, 102, "HID\\VID_054C&PID_05C4\\8&0", {}}, {102, 0, nullptr, {kPort}}},
                 ""},
        TreeCase{"UsbDeviceWithoutLocationPaths",
                 {{111, 112, "HID\\VID_0416&PID_A316\\7&0", {}},
                  {112, 0, "USB\\VID_0416&PID_A316\\5&0&3", {kPort}, false}},
                 ""},
        TreeCase{"UsbDeviceWithAnEmptyList",
                 {{121, 122, "HID\\VID_0416&PID_A316\\7&0", {}},
                  {122, 0, "USB\\VID_0416&PID_A316\\5&0&3", {}}},
                 ""},
        // An interface node above an interface node is not a tree USB makes.
        TreeCase{"InterfaceNodeAboveAnInterfaceNode",
                 {{131, 132, "HID\\VID_054C&PID_05C4&MI_03\\8&0", {}},
                  {132, 133, "USB\\VID_054C&PID_05C4&MI_03\\7&0", {kPort + "#USBMI(3)"}},
                  {133, 134, "USB\\VID_054C&PID_05C4&MI_00\\6&0", {kPort + "#USBMI(0)"}},
                  {134, 0, "USB\\VID_054C&PID_05C4\\5&0&3", {kPort}}},
                 ""}),
    [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

struct IdCase {
  const char* instanceId;
  const char* enumerator;
  bool usbInterface;
};

void PrintTo(const IdCase& c, std::ostream* out) {
  *out << c.instanceId;
}

class InstanceIds : public testing::TestWithParam<IdCase> {};

TEST_P(InstanceIds, TellTheirEnumeratorAndWhetherTheyAreACompositesInterface) {
  const IdCase& c = GetParam();
  EXPECT_EQ(usb_port_walk::enumeratorOf(c.instanceId), c.enumerator) << c.instanceId;
  EXPECT_EQ(usb_port_walk::isUsbInterfaceNode(c.instanceId), c.usbInterface) << c.instanceId;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceIds,
    testing::Values(IdCase{"USB\\VID_054C&PID_05C4&MI_03\\7&0", "USB", true},
                    IdCase{"USB\\VID_054C&PID_05C4\\5&0&3", "USB", false},
                    IdCase{"USB\\VID_054C&PID_05C4\\QP0001&MI_03", "USB", false},  // the serial
                    IdCase{"USB\\VID_054C&PID_05C4&MI_03", "USB", true},  // no instance part
                    IdCase{"USBSTOR\\DISK&VEN_&PROD_&MI_00\\0", "USBSTOR", false},
                    IdCase{"WINEBUS\\VID_054C&PID_05C4&MI_00\\0", "WINEBUS", false},
                    IdCase{"USB", "", false}, IdCase{"", "", false},
                    IdCase{"\\VID_054C&MI_00\\0", "", false}));

}  // namespace
