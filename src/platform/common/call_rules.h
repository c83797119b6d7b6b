// The rules of the Win32-shaped calls that are the same whichever backend reaches the devices:
// the checks of the caller's SetupAPI records, CreateFileA's arguments, the handle values and
// the table behind each kind of handle. The common part (handles.cpp, setupapi.cpp, over a
// device backend) and the windows backend (over Win32 itself) both keep them through here, so
// that a caller sees the same answers on every system.
//
// Free of <windows.h>: the records are platform.h's, those of 32-bit Windows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace platform {

// SetupAPI's ERROR_INVALID_USER_BUFFER: a detail record whose size field is not the header's.
inline constexpr DWORD kErrorInvalidUserBuffer = 1784;

// Whether the caller's interface record is one SetupDiEnumDeviceInterfaces and
// SetupDiGetDeviceInterfaceDetailA take: present, with the size field 28. Anything else
// (the 64-bit record's 32 among them) is ERROR_INVALID_PARAMETER.
bool interfaceRecordAccepted(const SP_DEVICE_INTERFACE_DATA* record);

// The size SetupDiGetDeviceInterfaceDetailA asks for to describe `path`: the 4-byte size
// field, then the path and its NUL.
DWORD detailRequiredSize(const std::string& path);

// SetupDiGetDeviceInterfaceDetailA's part once the member is known: tells the required size
// (when asked), then copies `path` into the caller's record. ERROR_INSUFFICIENT_BUFFER for no
// record or one smaller than the required size, kErrorInvalidUserBuffer for a record whose size
// field is not 5 (the 64-bit header's 8 among them), in that order, as Windows does; nothing
// is written to the record then. ERROR_SUCCESS once the path is in it.
DWORD fillDetailRecord(const std::string& path, SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                       DWORD detailSize, DWORD* requiredSize);

// CreateFileA's argument check: a path, OPEN_EXISTING, and both read and write access (the
// updater reads and writes every device it opens). Else ERROR_INVALID_PARAMETER.
bool createFileArgumentsAccepted(const char* fileName, DWORD desiredAccess,
                                 DWORD creationDisposition);

// RegisterDeviceNotificationA's filter check: a window handle's notices, and a filter that asks
// for the interface notices of `hidClass` in a record at least as large as the interface
// broadcast. Else ERROR_INVALID_PARAMETER.
bool notificationFilterAccepted(const void* notificationFilter, DWORD flags, const GUID& hidClass);

// Handle values: one counter for every kind of handle, whose values are never reused, so a
// closed handle stays invalid and a device handle never names an event. 0 and all-ones (the
// "none" and invalid values) never come up: after 0xFFFFFFFE the counter starts again at
// 0x100.
std::uint32_t handleValueAfter(std::uint32_t value);
std::uint32_t newHandleValue();

// The objects behind one kind of handle, each under a value of newHandleValue().
template <typename Object>
class HandleTable {
 public:
  std::uint32_t add(Object object) {
    const std::uint32_t value = newHandleValue();
    objects_.emplace(value, std::move(object));
    return value;
  }
  Object* find(std::uint32_t value) {
    auto it = objects_.find(value);
    return it == objects_.end() ? nullptr : &it->second;
  }
  bool erase(std::uint32_t value) { return objects_.erase(value) != 0; }
  int size() const { return static_cast<int>(objects_.size()); }
  std::map<std::uint32_t, Object>& all() { return objects_; }

 private:
  std::map<std::uint32_t, Object> objects_;
};

}  // namespace platform
