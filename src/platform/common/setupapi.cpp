// Device-information sets over the HID interface class, the HID class identifier, and
// device-change notifications.
#include <cstring>
#include <memory>
#include <vector>

#include "platform/common/call_rules.h"
#include "platform/common/device_backend.h"
#include "platform/common/platform_state.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/platform_diagnostics.h"

namespace platform {
namespace {

// The HID interface class: {4D1E55B2-F16F-11CF-88CB-001111000030}.
constexpr GUID kHidClassGuid = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// One walk over the class sees one list. The updater builds a new set for every index of
// its walk (0, 1, 2, ...), and what is attached can change between two of them: a node that
// goes away mid-walk would move every later interface down one index, and the walk would step
// over the one right after it. So a set is filled when its first member is asked for: for
// index 0 with the interfaces present now, which then stand as the walk's list, and for any
// later index with that list. An interface that arrives mid-walk is found by the next walk
// (its arrival message starts one); one that has gone fails to open, as it should.
using InterfaceList = std::shared_ptr<const std::vector<HidInterfaceInfo>>;

HandleTable<InterfaceList> deviceInfoSets;  // null until a member is asked for
InterfaceList walkList;                     // null until the first walk

const std::vector<HidInterfaceInfo>& members(InterfaceList& set, DWORD firstIndexAsked) {
  if (!set) {
    if (firstIndexAsked == 0 || !walkList)
      walkList =
          std::make_shared<const std::vector<HidInterfaceInfo>>(platformBackend().enumerate());
    set = walkList;
  }
  return *set;
}

struct Registration {
  HWND recipient;
};
HandleTable<Registration> registrations;

}  // namespace

int liveDeviceInfoSets() {
  return deviceInfoSets.size();
}
int liveRegistrations() {
  return registrations.size();
}

LiveObjects liveObjects() {
  return LiveObjects{liveDeviceHandles(), liveEvents(), liveDeviceInfoSets(), liveRegistrations()};
}

}  // namespace platform

using namespace platform;

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

void HidD_GetHidGuid(GUID* hidGuid) {
  if (hidGuid != nullptr) *hidGuid = kHidClassGuid;
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* /*enumerator*/, HWND /*parent*/,
                              DWORD flags) {
  if (classGuid == nullptr || !(*classGuid == kHidClassGuid) ||
      flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_DEVINFO_VALUE;
  }
  return HDEVINFO{deviceInfoSets.add(nullptr)};
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void* /*deviceInfoData*/, const GUID* classGuid,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData) {
  InterfaceList* found = deviceInfoSets.find(static_cast<std::uint32_t>(set));
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!interfaceRecordAccepted(interfaceData) || classGuid == nullptr ||
      !(*classGuid == kHidClassGuid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (memberIndex >= members(*found, memberIndex).size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  interfaceData->InterfaceClassGuid = kHidClassGuid;
  interfaceData->Flags = 1;               // active
  interfaceData->Reserved = memberIndex;  // which member the detail call describes
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      DWORD* requiredSize, void* /*deviceInfoData*/) {
  InterfaceList* found = deviceInfoSets.find(static_cast<std::uint32_t>(set));
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!interfaceRecordAccepted(interfaceData) ||
      interfaceData->Reserved >= members(*found, interfaceData->Reserved).size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string& path = (**found)[interfaceData->Reserved].path;
  const DWORD error = fillDetailRecord(path, detail, detailSize, requiredSize);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  if (!deviceInfoSets.erase(static_cast<std::uint32_t>(set))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HDEVNOTIFY RegisterDeviceNotificationA(HWND recipient, void* notificationFilter, DWORD flags) {
  if (!notificationFilterAccepted(notificationFilter, flags, kHidClassGuid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HDEVNOTIFY{};
  }
  return HDEVNOTIFY{registrations.add(Registration{recipient})};
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  if (!registrations.erase(static_cast<std::uint32_t>(handle))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

int DeviceChangeFd() {
  return platformBackend().noticeFd();
}

bool PeekDeviceChangeMessage(DeviceChangeMessage* message) {
  DeviceBackend& backend = platformBackend();
  DeviceNotice notice;
  while (backend.takeNotice(&notice)) {
    DeviceChangeMessage m{};
    m.message = WM_DEVICECHANGE;
    m.broadcast.dbcc_size = kDeviceInterfaceBroadcastSize;
    if (notice.kind == DeviceNotice::Kind::OtherRemoval) {
      // Removals of any kind of device reach every top-level window, registered or not.
      m.event = DBT_DEVICEREMOVECOMPLETE;
      m.broadcast.dbcc_size = sizeof(DEV_BROADCAST_HDR);
      m.broadcast.dbcc_devicetype = DBT_DEVTYP_OEM;
      m.recipient =
          registrations.size() == 0 ? HWND{} : registrations.all().begin()->second.recipient;
    } else {
      if (registrations.size() == 0) continue;  // nobody asked for interface notices
      m.event = notice.kind == DeviceNotice::Kind::InterfaceArrival ? DBT_DEVICEARRIVAL
                                                                    : DBT_DEVICEREMOVECOMPLETE;
      m.broadcast.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      m.broadcast.dbcc_classguid = kHidClassGuid;
      m.recipient = registrations.all().begin()->second.recipient;
    }
    logDebug(lcDevice, "device change: event 0x%04x type %u %s", unsigned(m.event),
             m.broadcast.dbcc_devicetype, notice.path.c_str());
    if (message != nullptr) *message = m;
    return true;
  }
  return false;
}
