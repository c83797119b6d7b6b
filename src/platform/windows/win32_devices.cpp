// SetupAPI and device-change notifications on the real Win32 calls (see win32_calls.h).
//
// Device notifications go to a window. The backend keeps one of its own: a message-only
// window (it needs no display) on a thread of its own that does nothing but take them. The
// system sends WM_DEVICECHANGE and gives up on a window that does not take it within a time
// (two seconds under Wine): the message is then lost. The GUI thread cannot promise that, as
// a device-change handler's presence probes may take that long while a device is being set
// up; this thread always can. Its window procedure copies each arrival and removal out of the
// broadcast record, which is valid only during the call, into a queue that takeDeviceChange()
// empties on the GUI thread, and posts that thread an empty message to wake it.
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>

#include <deque>
#include <mutex>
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

std::mutex changesMutex;
std::deque<DeviceChange> changes;  // guarded by changesMutex
DWORD wakeThread = 0;              // the thread that registered: the GUI thread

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
  DWORD wake = 0;
  {
    std::lock_guard<std::mutex> lock(changesMutex);
    changes.push_back(std::move(change));
    wake = wakeThread;
  }
  if (wake != 0) PostThreadMessageW(wake, WM_NULL, 0, 0);
  return TRUE;
}

// The notice window's thread: makes the window, says so, then takes messages for good.
DWORD WINAPI noticeThread(void* ready) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = noticeWindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QuellpadDeviceNotices";
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, windowClass.hInstance, nullptr);
  auto* made = static_cast<std::pair<HWND, HANDLE>*>(ready);
  made->first = window;
  SetEvent(made->second);
  if (window == nullptr) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

HWND noticeWindow() {
  static HWND window = [] {
    std::pair<HWND, HANDLE> made{nullptr, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (made.second == nullptr) return HWND{};
    HANDLE thread = CreateThread(nullptr, 0, noticeThread, &made, 0, nullptr);
    if (thread != nullptr) {
      WaitForSingleObject(made.second, INFINITE);
      CloseHandle(thread);  // it runs as long as the process
    }
    CloseHandle(made.second);
    return made.first;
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
  {
    std::lock_guard<std::mutex> lock(changesMutex);
    wakeThread = GetCurrentThreadId();
  }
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
  std::lock_guard<std::mutex> lock(changesMutex);
  if (changes.empty()) return false;
  *change = std::move(changes.front());
  changes.pop_front();
  return true;
}

}  // namespace win32
