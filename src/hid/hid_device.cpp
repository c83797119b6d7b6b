#include "hid/hid_device.h"

#include <memory>
#include <new>

#include "platform/log.h"

namespace {

constexpr DWORD kInterfaceCount = 255;  // indices 0..254; past the last one each index fails

// The device-information set of one index, destroyed on every way out.
struct DeviceInfoSet {
  HDEVINFO set;
  ~DeviceInfoSet() {
    if (set != INVALID_DEVINFO_VALUE) SetupDiDestroyDeviceInfoList(set);
  }
};

// Opens the interface at `index` of the HID class; INVALID_HANDLE_VALUE when there is none
// or it cannot be opened (or, with `onlyPath` given, when it has another path). `*path` is
// the interface's path.
HANDLE openInterface(const GUID& hidGuid, DWORD index, const std::string* onlyPath,
                     std::string* path) {
  DeviceInfoSet info{
      SetupDiGetClassDevsA(&hidGuid, nullptr, HWND{}, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)};
  if (info.set == INVALID_DEVINFO_VALUE) return INVALID_HANDLE_VALUE;

  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = kDeviceInterfaceDataSize;
  if (!SetupDiEnumDeviceInterfaces(info.set, nullptr, &hidGuid, index, &interfaceData))
    return INVALID_HANDLE_VALUE;

  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailA(info.set, &interfaceData, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
    required = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[required]());
  if (!storage) return INVALID_HANDLE_VALUE;
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
  detail->cbSize = kDeviceInterfaceDetailHeaderSize;
  if (!SetupDiGetDeviceInterfaceDetailA(info.set, &interfaceData, detail, required, nullptr,
                                        nullptr))
    return INVALID_HANDLE_VALUE;
  // The record's last byte stays 0 (value-initialised), so the path ends within it.
  storage[required - 1] = 0;
  *path = detail->DevicePath;
  if (onlyPath != nullptr && *path != *onlyPath) return INVALID_HANDLE_VALUE;

  return CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, HANDLE{});
}

HANDLE openMatching(std::int32_t vendorId, std::int32_t productId, bool claim,
                    bool* claimedElsewhere, const std::string* onlyPath, std::string* openedPath) {
  GUID hidGuid{};
  HidD_GetHidGuid(&hidGuid);
  for (DWORD index = 0; index < kInterfaceCount; ++index) {
    std::string path;
    HANDLE handle = openInterface(hidGuid, index, onlyPath, &path);
    if (handle == INVALID_HANDLE_VALUE) continue;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (HidD_GetAttributes(handle, &attributes) &&
        static_cast<std::int32_t>(attributes.VendorID) == vendorId &&
        static_cast<std::int32_t>(attributes.ProductID) == productId) {
      if (claim && !platform::LockDevice(handle)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION) {
          logDebug(lcDevice, "%04x:%04x at interface %u is claimed by another program",
                   unsigned(vendorId), unsigned(productId), index);
          if (claimedElsewhere != nullptr) *claimedElsewhere = true;
          CloseHandle(handle);
          continue;
        }
        // A system that cannot lock would otherwise keep every updater from every device.
        logWarning(lcDevice,
                   "%04x:%04x at interface %u cannot be claimed (error %u): used unclaimed",
                   unsigned(vendorId), unsigned(productId), index, GetLastError());
      }
      logDebug(lcDevice, "opened %04x:%04x at interface %u", unsigned(vendorId),
               unsigned(productId), index);
      if (openedPath != nullptr) *openedPath = std::move(path);
      return handle;
    }
    CloseHandle(handle);
  }
  return HANDLE{};
}

}  // namespace

HANDLE openHidDevice(std::int32_t vendorId, std::int32_t productId) {
  return openMatching(vendorId, productId, false, nullptr, nullptr, nullptr);
}

HANDLE openClaimedHidDevice(std::int32_t vendorId, std::int32_t productId, bool* claimedElsewhere,
                            std::string* openedPath) {
  if (claimedElsewhere != nullptr) *claimedElsewhere = false;
  return openMatching(vendorId, productId, true, claimedElsewhere, nullptr, openedPath);
}

HANDLE openClaimedHidPath(const std::string& path, std::int32_t vendorId, std::int32_t productId,
                          bool* claimedElsewhere) {
  if (claimedElsewhere != nullptr) *claimedElsewhere = false;
  return openMatching(vendorId, productId, true, claimedElsewhere, &path, nullptr);
}
