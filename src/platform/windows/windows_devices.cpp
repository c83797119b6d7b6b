// Device-information sets, the HID class identifier, device-change notifications and access
// on Windows: each on its Win32 namesake, behind the updater's 32-bit handles and records.
//
// The caller's records are those of 32-bit Windows (interface record 28 bytes, detail header
// 5): they are checked by the rules every backend keeps (platform/common/call_rules.h), and
// the real records, of this program's own sizes, are filled in win32_devices.cpp.
//
// Device changes: Windows sends WM_DEVICECHANGE to a window. Registrations are made for the
// backend's own message-only window on the GUI thread (the caller's window is recorded as the
// recipient of each message), and PeekDeviceChangeMessage hands out what that window was sent,
// in the caller's record. There is no descriptor to watch on Windows (DeviceChangeFd() is -1):
// the notifications arrive through the GUI thread's message queue, so a Win32 message loop
// wakes up for them by itself and then calls PeekDeviceChangeMessage.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/call_rules.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/platform_diagnostics.h"
#include "platform/windows/backend_state.h"
#include "platform/windows/win32_calls.h"
#include "words/words.h"

namespace windows_backend {
namespace {

using platform::HandleTable;

GUID toGuid(const win32::Guid& guid) {
  GUID result{guid.data1, guid.data2, guid.data3, {}};
  std::memcpy(result.Data4, guid.data4, sizeof result.Data4);
  return result;
}

win32::Guid toWin32(const GUID& guid) {
  win32::Guid result{guid.Data1, guid.Data2, guid.Data3, {}};
  std::memcpy(result.data4, guid.Data4, sizeof result.data4);
  return result;
}

const GUID& hidClass() {
  static const GUID guid = toGuid(win32::hidGuid());
  return guid;
}

// One walk over the class sees one list, as on the other systems. The updater builds a new set
// for every index of its walk (0, 1, 2, ...), and a device that leaves between two of them
// would move every later interface down one index, so the walk would step over one. So a set's
// members are read when its first member is asked for: for index 0 from a real set, and the
// list then stands as the walk's; a set first asked for a later index takes that list. The
// real set is made only then: a walk that finds nothing asks for all 255 indices, and under
// Wine each real set costs some 20 ms, five seconds for the walk, on the GUI thread.
using InterfaceList = std::shared_ptr<const std::vector<std::string>>;

struct DeviceInfoSet {
  InterfaceList members;  // null until a member is asked for
};
HandleTable<DeviceInfoSet> sets;
InterfaceList walkList;

// The class's present interfaces now; none if the system gives no list.
std::vector<std::string> readMembers() {
  std::vector<std::string> paths;
  win32::RealHandle set = win32::openInterfaceSet(toWin32(hidClass()));
  if (set == nullptr) {
    logWarning(lcDevice, "the HID interfaces cannot be listed (error %u)", win32::lastError());
    return paths;
  }
  std::string path;
  for (std::uint32_t index = 0; win32::interfacePath(set, toWin32(hidClass()), index, &path);
       ++index)
    paths.push_back(path);
  win32::destroyInterfaceSet(set);
  return paths;
}

const std::vector<std::string>& members(DeviceInfoSet& set, DWORD firstIndexAsked) {
  if (!set.members) {
    if (firstIndexAsked == 0 || !walkList)
      walkList = std::make_shared<const std::vector<std::string>>(readMembers());
    set.members = walkList;
  }
  return *set.members;
}

struct Registration {
  win32::RealHandle real = nullptr;
  HWND recipient{};
};
HandleTable<Registration> registrations;

}  // namespace
}  // namespace windows_backend

using namespace windows_backend;

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

void HidD_GetHidGuid(GUID* hidGuid) {
  if (hidGuid != nullptr) *hidGuid = hidClass();
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* /*enumerator*/, HWND /*parent*/,
                              DWORD flags) {
  if (classGuid == nullptr || !(*classGuid == hidClass()) ||
      flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_DEVINFO_VALUE;
  }
  return HDEVINFO{sets.add(DeviceInfoSet{})};
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void* /*deviceInfoData*/, const GUID* classGuid,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData) {
  DeviceInfoSet* found = sets.find(static_cast<std::uint32_t>(set));
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!platform::interfaceRecordAccepted(interfaceData) || classGuid == nullptr ||
      !(*classGuid == hidClass())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (memberIndex >= members(*found, memberIndex).size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  interfaceData->InterfaceClassGuid = hidClass();
  interfaceData->Flags = 1;               // SPINT_ACTIVE
  interfaceData->Reserved = memberIndex;  // which member the detail call describes
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      DWORD* requiredSize, void* /*deviceInfoData*/) {
  DeviceInfoSet* found = sets.find(static_cast<std::uint32_t>(set));
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!platform::interfaceRecordAccepted(interfaceData) ||
      interfaceData->Reserved >= members(*found, interfaceData->Reserved).size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string& path = (*found->members)[interfaceData->Reserved];
  const DWORD error = platform::fillDetailRecord(path, detail, detailSize, requiredSize);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  if (!sets.erase(static_cast<std::uint32_t>(set))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HDEVNOTIFY RegisterDeviceNotificationA(HWND recipient, void* notificationFilter, DWORD flags) {
  if (!platform::notificationFilterAccepted(notificationFilter, flags, hidClass())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HDEVNOTIFY{};
  }
  win32::RealHandle real = win32::registerInterfaceNotifications(toWin32(hidClass()));
  if (real == nullptr) {
    SetLastError(win32::lastError());
    return HDEVNOTIFY{};
  }
  return HDEVNOTIFY{registrations.add(Registration{real, recipient})};
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  Registration* found = registrations.find(static_cast<std::uint32_t>(handle));
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::unregisterNotifications(found->real);
  registrations.erase(static_cast<std::uint32_t>(handle));
  return TRUE;
}

int DeviceChangeFd() {
  return -1;  // the GUI thread's message queue carries them (see the top of this file)
}

bool PeekDeviceChangeMessage(DeviceChangeMessage* message) {
  win32::DeviceChange change;
  while (win32::takeDeviceChange(&change)) {
    // Messages sent while nobody was registered any more are not for anybody.
    if (registrations.size() == 0) continue;
    DeviceChangeMessage m{};
    m.recipient = registrations.all().begin()->second.recipient;
    m.message = WM_DEVICECHANGE;
    m.event = change.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    if (change.interfaceEvent) {
      m.broadcast.dbcc_size = kDeviceInterfaceBroadcastSize;
      m.broadcast.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      m.broadcast.dbcc_classguid = toGuid(change.interfaceClass);
    } else {
      m.broadcast.dbcc_size = sizeof(DEV_BROADCAST_HDR);
      m.broadcast.dbcc_devicetype = DBT_DEVTYP_OEM;
    }
    logDebug(lcDevice, "device change: event 0x%04x type %u %s", unsigned(m.event),
             m.broadcast.dbcc_devicetype, change.path.c_str());
    if (message != nullptr) *message = m;
    return true;
  }
  return false;
}

namespace platform {

// Windows lets every user open a game controller's HID interfaces for reading and writing;
// what it keeps to itself (keyboards and mice) or what another program holds shows only when
// the open is tried. So nothing is known to be denied: the IDs come from a query-only open.
std::vector<InterfaceAccess> interfaceAccess() {
  std::vector<InterfaceAccess> result;
  for (const std::string& path : readMembers()) {
    InterfaceAccess entry;
    entry.path = path;
    if (win32::RealHandle device = win32::openDevice(path, /*readWrite=*/false)) {
      std::uint16_t version = 0;
      if (!win32::hidAttributes(device, &entry.vendorId, &entry.productId, &version))
        entry.vendorId = entry.productId = 0;
      win32::closeHandle(device);
    }
    entry.access = Access::Unknown;
    entry.port = win32::usbPortOf(path);
    result.push_back(std::move(entry));
  }
  return result;
}

// The USB device above the interface's node in the device tree (see usb_port_walk.h).
std::string devicePort(const std::string& devicePath) {
  return win32::usbPortOf(devicePath);
}

std::vector<std::string> interfacesWithoutAccess(std::uint16_t /*vendorId*/,
                                                 std::uint16_t /*productId*/) {
  return {};  // see interfaceAccess(): none is known to be denied
}

std::string accessHint(std::string_view language) {
  return words::translate(
      language,
      WORDS_MARK("Close any other program that uses the controller, then plug it in again."));
}

LiveObjects liveObjects() {
  return LiveObjects{liveDeviceHandles(), liveEvents(), sets.size(), registrations.size()};
}

}  // namespace platform

bool ReachesRealDevices() {
  return true;
}
