// The rules of the Win32-shaped calls shared by every backend (see call_rules.h), and the
// last-error value, which is this program's own on every system: the windows backend keeps
// Windows' own codes to itself and says what it means in these.
#include "platform/common/call_rules.h"

#include <cstddef>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint32_t kFirstHandleValue = 0x100;

// One value for the whole process, not one per thread as in Win32.
DWORD lastError = ERROR_SUCCESS;
std::uint32_t nextHandleValue = kFirstHandleValue;

}  // namespace

bool interfaceRecordAccepted(const SP_DEVICE_INTERFACE_DATA* record) {
  return record != nullptr && record->cbSize == kDeviceInterfaceDataSize;
}

// For "/dev/hidraw3" this gives 4 + 12 + 1 = 17. The offset of DevicePath is used because the
// record's sizeof may also count path bytes and padding.
DWORD detailRequiredSize(const std::string& path) {
  return static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() +
                            1);
}

DWORD fillDetailRecord(const std::string& path, SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                       DWORD detailSize, DWORD* requiredSize) {
  const DWORD needed = detailRequiredSize(path);
  // Set before any check, so a caller can pass no record first, learn the size, and call again
  // with a large enough one.
  if (requiredSize != nullptr) *requiredSize = needed;
  if (detail == nullptr || detailSize < needed) return ERROR_INSUFFICIENT_BUFFER;
  if (detail->cbSize != kDeviceInterfaceDetailHeaderSize) return kErrorInvalidUserBuffer;
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  return ERROR_SUCCESS;
}

bool createFileArgumentsAccepted(const char* fileName, DWORD desiredAccess,
                                 DWORD creationDisposition) {
  constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
  // Both access bits must be present; further bits in desiredAccess do not matter.
  return fileName != nullptr && creationDisposition == OPEN_EXISTING &&
         (desiredAccess & kReadWrite) == kReadWrite;
}

bool notificationFilterAccepted(const void* notificationFilter, DWORD flags, const GUID& hidClass) {
  const auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(notificationFilter);
  return filter != nullptr && flags == DEVICE_NOTIFY_WINDOW_HANDLE &&
         filter->dbcc_size >= kDeviceInterfaceBroadcastSize &&
         filter->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
         filter->dbcc_classguid == hidClass;
}

// Relies on unsigned wrap-around: 0x100 gives 0x101, 0xFFFFFFFE gives 0x100 because its successor
// is all-ones, and 0xFFFFFFFF wraps to 0, which is below the first value and also gives 0x100.
std::uint32_t handleValueAfter(std::uint32_t value) {
  return value + 1 == 0xFFFFFFFFu || value + 1 < kFirstHandleValue ? kFirstHandleValue : value + 1;
}

std::uint32_t newHandleValue() {
  const std::uint32_t value = nextHandleValue;
  nextHandleValue = handleValueAfter(value);
  return value;
}

}  // namespace platform

// Reading does not clear the value, and some successful calls, such as CloseHandle, leave an older
// error in place, so it is meaningful only right after a failure.
DWORD GetLastError() {
  return platform::lastError;
}
void SetLastError(DWORD error) {
  platform::lastError = error;
}
