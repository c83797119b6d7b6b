// TEMPORARY STAND-IN: see platform_access.h.
#include "flash/stand_in/platform_access.h"

#include <memory>

#include "platform/platform.h"

namespace platform {

// Lists the HID interfaces present and learns the access to each by opening it and closing it
// again. An empty result can also mean that the device set could not be had.
std::vector<InterfaceAccess> interfaceAccess() {
  std::vector<InterfaceAccess> result;
  GUID guid{};
  HidD_GetHidGuid(&guid);
  const HDEVINFO set =
      SetupDiGetClassDevsA(&guid, nullptr, HWND{}, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_DEVINFO_VALUE) return result;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = kDeviceInterfaceDataSize;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) break;
    DWORD required = 0;
    // Asked with no buffer, the call only reports the size needed; the second call fills the
    // zeroed storage.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    std::unique_ptr<std::uint8_t[]> storage(new std::uint8_t[required + 8]());
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
    // cbSize takes the size of the structure's fixed header, not of the allocation; the call
    // refuses a wrong value.
    detail->cbSize = kDeviceInterfaceDetailHeaderSize;
    // An interface whose path cannot be read is left out of the result, and the enumeration goes
    // on with the next index.
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required + 8, nullptr, nullptr))
      continue;
    InterfaceAccess entry;
    entry.path = detail->DevicePath;
    const HANDLE handle = CreateFileA(entry.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, HANDLE{});
    if (handle == INVALID_HANDLE_VALUE) {
      // Only a refusal for lack of rights counts as Denied. Other failures, such as a node that
      // has just vanished, stay Unknown, and both IDs stay 0.
      entry.access = GetLastError() == ERROR_ACCESS_DENIED ? Access::Denied : Access::Unknown;
    } else {
      HIDD_ATTRIBUTES attributes{};
      attributes.Size = sizeof attributes;
      if (HidD_GetAttributes(handle, &attributes)) {
        entry.vendorId = attributes.VendorID;
        entry.productId = attributes.ProductID;
      }
      // The open alone decides this: an interface that opens but does not give its attributes is
      // still Granted, with both IDs 0.
      entry.access = Access::Granted;
      CloseHandle(handle);
    }
    result.push_back(entry);
  }
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

std::vector<std::string> interfacesWithoutAccess(std::uint16_t vendorId, std::uint16_t productId) {
  std::vector<std::string> paths;
  for (const InterfaceAccess& entry : interfaceAccess())
    if (entry.access == Access::Denied && entry.vendorId == vendorId &&
        entry.productId == productId)
      paths.push_back(entry.path);
  return paths;
}

std::string accessHint() {
  return "Install the udev rule 70-quellpad.rules in /etc/udev/rules.d/.";
}

}  // namespace platform
