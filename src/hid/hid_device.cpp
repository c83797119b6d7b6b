/*
 * Finds a HID device by vendor and product id and returns it opened for reading and writing. The
 * search goes through the interface indices in turn, opens each one, asks it for its ids and
 * closes it again unless both match. The first match wins, and its handle then belongs to the
 * caller, who must close it. Inside the search a failure is INVALID_HANDLE_VALUE, but callers get
 * HANDLE{} when nothing matched.
 */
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
// or it cannot be opened.
HANDLE openInterface(const GUID& hidGuid, DWORD index) {
  DeviceInfoSet info{
      SetupDiGetClassDevsA(&hidGuid, nullptr, HWND{}, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)};
  if (info.set == INVALID_DEVINFO_VALUE) return INVALID_HANDLE_VALUE;

  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = kDeviceInterfaceDataSize;
  if (!SetupDiEnumDeviceInterfaces(info.set, nullptr, &hidGuid, index, &interfaceData))
    return INVALID_HANDLE_VALUE;

  DWORD required = 0;
  // This first call has no buffer and is expected to fail; it is made for the size it writes to
  // required. If it leaves 0, the minimum below still gives room for the structure.
  SetupDiGetDeviceInterfaceDetailA(info.set, &interfaceData, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
    required = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[required]());
  if (!storage) return INVALID_HANDLE_VALUE;
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
  // cbSize takes the size of the fixed structure, not of the allocated buffer; the API rejects
  // other values.
  detail->cbSize = kDeviceInterfaceDetailHeaderSize;
  if (!SetupDiGetDeviceInterfaceDetailA(info.set, &interfaceData, detail, required, nullptr,
                                        nullptr))
    return INVALID_HANDLE_VALUE;

  // DevicePath lies inside storage, so the open must happen before this function returns. Because
  // of FILE_FLAG_OVERLAPPED, reads and writes on the handle need an OVERLAPPED structure.
  return CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, HANDLE{});
}

}  // namespace

HANDLE openHidDevice(std::int32_t vendorId, std::int32_t productId) {
  GUID hidGuid{};
  HidD_GetHidGuid(&hidGuid);
  for (DWORD index = 0; index < kInterfaceCount; ++index) {
    HANDLE handle = openInterface(hidGuid, index);
    // Goes on instead of stopping: an interface that is present but refuses to open fails just
    // like an index past the end, and the wanted device may come after it.
    if (handle == INVALID_HANDLE_VALUE) continue;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    // The 16-bit ids are widened to compare, so an argument outside 0..65535 matches nothing.
    if (HidD_GetAttributes(handle, &attributes) &&
        static_cast<std::int32_t>(attributes.VendorID) == vendorId &&
        static_cast<std::int32_t>(attributes.ProductID) == productId) {
      logDebug(lcDevice, "opened %04x:%04x at interface %u", unsigned(vendorId),
               unsigned(productId), index);
      return handle;
    }
    CloseHandle(handle);
  }
  return HANDLE{};
}
