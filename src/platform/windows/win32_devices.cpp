// SetupAPI and device-change notifications on the real Win32 calls (see win32_calls.h).
//
// Device notifications go to a window. The backend keeps one of its own: a message-only
// window (it needs no display) made on the GUI thread. Windows delivers WM_DEVICECHANGE to
// it while that thread looks at its messages; its window procedure copies each arrival and
// removal out of the broadcast record, which is valid only during the call, into a queue that
// takeDeviceChange() empties.
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>

#include <deque>
#include <vector>

#include "platform/windows/win32_calls.h"
#include "platform/windows/win32_text.h"

namespace win32 {
namespace {

GUID realGuid(const Guid& guid) {
  GUID real{guid.data1, guid.data2, guid.data3, {}};
  for (int i = 0; i < 8; ++i) real.Data4[i] = guid.data4[i];
  return real;
}

Guid ourGuid(const GUID& real) {
  Guid guid{real.Data1, real.Data2, real.Data3, {}};
  for (int i = 0; i < 8; ++i) guid.data4[i] = real.Data4[i];
  return guid;
}

std::deque<DeviceChange> changes;

LRESULT CALLBACK noticeWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_DEVICECHANGE) return DefWindowProcW(window, message, wParam, lParam);
  if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) return TRUE;
  DeviceChange change;
  change.arrival = wParam == DBT_DEVICEARRIVAL;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  if (header != nullptr && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
      header->dbch_size >= sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
    // The W form: Wine hands out UTF-16 names even to windows registered with the A form.
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
    change.interfaceEvent = true;
    change.interfaceClass = ourGuid(record->dbcc_classguid);
    // The name ends within the record's size; a record without its terminator gives none.
    const std::size_t nameBytes =
        header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::wstring name(record->dbcc_name, nameBytes / sizeof(wchar_t));
    const std::size_t end = name.find(L'\0');
    if (end != std::wstring::npos) change.path = utf8FromWide(name.substr(0, end).c_str());
  } else if (!change.arrival) {
    change.interfaceEvent = false;  // some other kind of device went away
  } else {
    return TRUE;  // other arrivals mean nothing to the updater
  }
  changes.push_back(std::move(change));
  return TRUE;
}

HWND noticeWindow() {
  static HWND window = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = noticeWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuellpadDeviceNotices";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
  }();
  return window;
}

}  // namespace

RealHandle openInterfaceSet(const Guid& interfaceClass) {
  const GUID real = realGuid(interfaceClass);
  HDEVINFO set =
      SetupDiGetClassDevsW(&real, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  return set == INVALID_HANDLE_VALUE ? nullptr : set;
}

bool interfacePath(RealHandle set, const Guid& interfaceClass, std::uint32_t index,
                   std::string* path) {
  const GUID real = realGuid(interfaceClass);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;  // the real size of this build's record
  if (!SetupDiEnumDeviceInterfaces(set, nullptr, &real, index, &data)) return false;
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;
  // A buffer of the required size, aligned for the record.
  std::vector<std::uint64_t> storage((required + sizeof(std::uint64_t) - 1) /
                                     sizeof(std::uint64_t));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr))
    return false;
  *path = utf8FromWide(detail->DevicePath);
  return true;
}

bool destroyInterfaceSet(RealHandle set) {
  return SetupDiDestroyDeviceInfoList(set) != FALSE;
}

RealHandle registerInterfaceNotifications(const Guid& interfaceClass) {
  HWND window = noticeWindow();
  if (window == nullptr) return nullptr;
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = realGuid(interfaceClass);
  return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

bool unregisterNotifications(RealHandle registration) {
  return UnregisterDeviceNotification(registration) != FALSE;
}

bool takeDeviceChange(DeviceChange* change) {
  HWND window = noticeWindow();
  MSG message;
  // Messages sent to the window from other threads are delivered inside PeekMessage.
  while (window != nullptr && PeekMessageW(&message, window, 0, 0, PM_REMOVE))
    DispatchMessageW(&message);
  if (changes.empty()) return false;
  *change = std::move(changes.front());
  changes.pop_front();
  return true;
}

}  // namespace win32
