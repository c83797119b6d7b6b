// The device tree above a HID interface, read with the configuration manager, for
// usbPortOf() (see win32_calls.h); usb_port_walk.cpp decides what it means.
#include <windows.h>
#include <cfgmgr32.h>
// mingw-w64 declares DEVPKEY_Device_InstanceId and DEVPKEY_Device_LocationPaths in devpkey.h;
// with initguid.h before it, this file also defines the two (as selectany constants), so no
// library of keys is needed.
#include <initguid.h>
#include <devpkey.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/usb_port_walk.h"
#include "platform/windows/win32_calls.h"
#include "platform/windows/win32_text.h"

namespace win32 {
namespace {

// CM_Get_Device_Interface_PropertyW, which mingw-w64 10's cfgmgr32.h does not declare and
// Wine 8's cfgmgr32.dll does not have (a program importing it would stop at the call there):
// so it is looked up when first needed, and null where it is missing. Without it no port is
// told. Under Wine that is the answer anyway: its HID devices hang on its own bus (WINEBUS),
// with no USB device above them (and its SetupDiOpenDeviceInterfaceW, the other way from a
// path to a device, fails for every HID interface: tried).
using InterfacePropertyCall = CONFIGRET(WINAPI*)(LPCWSTR interfacePath, const DEVPROPKEY* key,
                                                 DEVPROPTYPE* type, PBYTE buffer, PULONG bufferSize,
                                                 ULONG flags);

InterfacePropertyCall interfacePropertyCall() {
  static const InterfacePropertyCall call = [] {
    HMODULE module = GetModuleHandleW(L"cfgmgr32.dll");  // linked, so loaded
    if (module == nullptr) return InterfacePropertyCall{};
    // Through void (*)(), the one function type the compiler lets any other be cast from.
    return reinterpret_cast<InterfacePropertyCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "CM_Get_Device_Interface_PropertyW")));
  }();
  return call;
}

// The device node of the interface: its instance ID from the interface's properties, then the
// node of that ID.
bool deviceNodeOf(const std::wstring& interfacePath, DEVINST* node) {
  InterfacePropertyCall call = interfacePropertyCall();
  if (call == nullptr) return false;
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  DEVPROPTYPE type = 0;
  ULONG size = sizeof id - sizeof id[0];  // the last one stays the terminator
  if (call(interfacePath.c_str(), &DEVPKEY_Device_InstanceId, &type, reinterpret_cast<PBYTE>(id),
           &size, 0) != CR_SUCCESS ||
      type != DEVPROP_TYPE_STRING)
    return false;
  return CM_Locate_DevNodeW(node, id, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS;
}

class ConfigurationManagerTree : public usb_port_walk::DeviceTree {
 public:
  bool parent(usb_port_walk::Node node, usb_port_walk::Node* parentNode) override {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return false;
    *parentNode = parent;
    return true;
  }

  bool instanceId(usb_port_walk::Node node, std::string* id) override {
    wchar_t buffer[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(node, buffer, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return false;
    *id = utf8FromWide(buffer);
    return true;
  }

  // DEVPKEY_Device_LocationPaths: a string list (REG_MULTI_SZ), each string ended by a NUL
  // and the list by another. The list is cut at the size the call reports, so that one without
  // its terminators ends there too.
  bool locationPaths(usb_port_walk::Node node, std::vector<std::string>* paths) override {
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_LocationPaths, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        type != DEVPROP_TYPE_STRING_LIST || size == 0)
      return false;
    std::vector<wchar_t> list(size / sizeof(wchar_t), L'\0');
    size = static_cast<ULONG>(list.size() * sizeof(wchar_t));
    if (CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_LocationPaths, &type,
                                 reinterpret_cast<PBYTE>(list.data()), &size, 0) != CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING_LIST)
      return false;
    list.resize(std::min<std::size_t>(list.size(), size / sizeof(wchar_t)));
    paths->clear();
    std::wstring path;
    for (wchar_t c : list) {
      if (c != L'\0') {
        path += c;
        continue;
      }
      if (path.empty()) break;  // the list's own terminator
      paths->push_back(utf8FromWide(path.c_str()));
      path.clear();
    }
    if (!path.empty()) paths->push_back(utf8FromWide(path.c_str()));
    return true;
  }
};

}  // namespace

std::string usbPortOf(const std::string& interfacePath) {
  DEVINST hidDevice = 0;
  if (interfacePath.empty() || !deviceNodeOf(wideFromUtf8(interfacePath), &hidDevice)) return {};
  ConfigurationManagerTree tree;
  return usb_port_walk::usbPortAbove(tree, hidDevice);
}

}  // namespace win32
