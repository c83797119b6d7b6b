// The operating-system services the updater is written against.
//
// The updater was designed around a handful of Windows services: file handles opened for
// overlapped I/O on a HID device, manual-reset events, the SetupAPI walk over the HID
// interface class, two HID library services and device-change notifications. This header
// declares our own versions of exactly those services, with the semantics the updater relies
// on, so that the device code reads the same on every system. The declarations are ours: they
// keep the Windows names, not the Windows headers.
//
// Two backends implement them and the build picks one by linking:
//   linux     real devices through hidraw and libudev;
//   emulated  virtual devices living in the same process (tests, demo, benchmarks).
// Backend-specific controls live in each backend's own side header, never here.
//
// All functions are for the GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Handles are distinct types so that a device handle can never be passed where an event is
// expected (or a pointer to either). Each is a 32-bit value; 0 means "none".
enum class HANDLE : std::uint32_t {};      // an open device (file) handle
enum class HEVENT : std::uint32_t {};      // an event object
enum class HDEVINFO : std::uint32_t {};    // a device-information set
enum class HDEVNOTIFY : std::uint32_t {};  // a device-notification registration
enum class HWND : std::uintptr_t {};       // a window that receives device-change messages

// The all-ones value: what a failed open or set creation returns, and what the updater leaves
// in its handle after it has ended a boot-loader connection.
inline constexpr HANDLE INVALID_HANDLE_VALUE = HANDLE{0xFFFFFFFFu};
inline constexpr HDEVINFO INVALID_DEVINFO_VALUE = HDEVINFO{0xFFFFFFFFu};

// Last-error codes the updater looks at.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

// CreateFileA arguments.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD FILE_SHARE_WRITE = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

// WaitForSingleObject results.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// The record of one overlapped transfer. Internal and InternalHigh are the status and the
// byte count of the completed transfer; hEvent is signalled when it completes.
struct OVERLAPPED {
  DWORD Internal = 0;
  DWORD InternalHigh = 0;
  DWORD Offset = 0;
  DWORD OffsetHigh = 0;
  HEVENT hEvent{};
};

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
bool operator==(const GUID& a, const GUID& b);

// ---- Files and synchronisation ----------------------------------------------------------

// Opens a device path. Returns INVALID_HANDLE_VALUE on failure (GetLastError says why:
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...). Only OPEN_EXISTING is supported.
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                   void* securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile);

// Closes a handle: cancels its outstanding transfers. FALSE with ERROR_INVALID_HANDLE for 0,
// the invalid value, or a handle that is not open.
BOOL CloseHandle(HANDLE object);

// Writes one output report: 65 bytes, byte 0 the report ID. With an OVERLAPPED record the
// call either completes at once (TRUE) or returns FALSE with ERROR_IO_PENDING, and the
// record's event is signalled when the device has taken the report. A transfer on a handle
// that is not open is refused at once (FALSE, ERROR_INVALID_HANDLE).
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped);

// Reads one input report: on completion the buffer holds byte 0 = report ID 0 and bytes
// 1..64 the device's input report, and the count is 65 (less for a short report). Completes
// at once (TRUE) when a report is waiting, else FALSE with ERROR_IO_PENDING. The buffer must
// stay valid until the read completes or is cancelled.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
              OVERLAPPED* overlapped);

// Asks for the result of an overlapped transfer. Without wait: FALSE with ERROR_IO_INCOMPLETE
// while it is still running. With wait: blocks until it completes.
BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait);

// Ends every outstanding transfer on the handle, so that its buffers may be reused.
BOOL CancelIo(HANDLE file);

// Events are always unnamed here; only manual-reset events are supported.
HEVENT CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState,
                    const char* name);
BOOL ResetEvent(HEVENT event);
BOOL SetEvent(HEVENT event);
BOOL CloseEventHandle(HEVENT event);

// Waits until the event is signalled or the time-out passes (WAIT_OBJECT_0 / WAIT_TIMEOUT).
// While it waits, the transfer the event belongs to makes progress.
DWORD WaitForSingleObject(HEVENT event, DWORD milliseconds);

DWORD GetLastError();
void SetLastError(DWORD error);

// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// ---- Device enumeration (SetupAPI) --------------------------------------------------------

inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// The interface record as 32-bit Windows lays it out: its size field must be 28.
struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  DWORD Reserved;
};
inline constexpr DWORD kDeviceInterfaceDataSize = 28;

// The detail record: a size field that must be 5 (the 8-bit-character header size), then
// the device path as a NUL-terminated string, allocated by the caller to the required size.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  char DevicePath[1];
};
inline constexpr DWORD kDeviceInterfaceDetailHeaderSize = 5;

// A snapshot of the present device interfaces of a class, in a stable order, taken when the
// set is asked for index 0; a set first asked for a later index shares the snapshot of the
// last such walk, so a walk that builds one set per index sees one list. Returns
// INVALID_DEVINFO_VALUE for flags other than PRESENT|DEVICEINTERFACE or another class.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, HWND parent,
                              DWORD flags);
// The interface at memberIndex. FALSE with ERROR_NO_MORE_ITEMS past the end, and
// ERROR_INVALID_PARAMETER for a record whose size field is not 28.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void* deviceInfoData, const GUID* classGuid,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData);
// With no record: FALSE, ERROR_INSUFFICIENT_BUFFER, and the required size. With a record of
// that size whose size field is 5: TRUE and the path in it.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      DWORD* requiredSize, void* deviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// ---- The HID library's services -----------------------------------------------------------

struct HIDD_ATTRIBUTES {
  DWORD Size;
  WORD VendorID;
  WORD ProductID;
  WORD VersionNumber;
};

// Ordinal 6: the HID interface class identifier.
void HidD_GetHidGuid(GUID* hidGuid);
// Ordinal 3: the attributes of an open HID device.
BOOL HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes);

// ---- Device-change notifications ---------------------------------------------------------

inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr DWORD DBT_DEVTYP_OEM = 0;
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};

// The 8-bit-character form of the device-interface broadcast record (size 32).
struct DEV_BROADCAST_DEVICEINTERFACE_A {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  char dbcc_name[1];
};
inline constexpr DWORD kDeviceInterfaceBroadcastSize = 32;

// The window message as a window's message map hands it to a handler.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

// Registers a window for arrivals and removals of the device interfaces of the class that the
// filter (a DEV_BROADCAST_DEVICEINTERFACE_A) names. Returns 0 on failure.
HDEVNOTIFY RegisterDeviceNotificationA(HWND recipient, void* notificationFilter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

// A device-change message waiting for a window: the message number, the event code and the
// broadcast record that LParam points to while the message is handled.
struct DeviceChangeMessage {
  HWND recipient;
  UINT message;  // WM_DEVICECHANGE
  WPARAM event;  // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
  DEV_BROADCAST_DEVICEINTERFACE_A broadcast;
};

// Where this system's message queue meets the GUI toolkit: a file descriptor that becomes
// readable when device-change messages may be waiting. Removals of any kind of device go to
// every window; interface arrivals and removals only to registered windows.
int DeviceChangeFd();
// Takes the next waiting device-change message; false when there is none.
bool PeekDeviceChangeMessage(DeviceChangeMessage* message);

// ---- Access to the devices that are present (no Windows counterpart) ---------------------
//
// Windows lets every user open a game controller's HID interfaces; Linux gives a hidraw node
// to root alone unless a udev rule opens it to the user at the seat. Without these services
// an interface that this user may not open looks exactly like one that is not there, and the
// user keeps replugging a controller that was found all along. Nothing here opens a device.

namespace platform {

enum class Access {
  Granted,  // this user may open it for reading and writing
  Denied,   // present, but this user may not open it
  Unknown,  // the system would not say (the open itself will tell)
};

struct InterfaceAccess {
  std::string path;             // what CreateFileA opens, e.g. "/dev/hidraw3"
  std::uint16_t vendorId = 0;   // from the system's device database, 0 when it has none:
  std::uint16_t productId = 0;  // known without opening the device
  Access access = Access::Unknown;
  std::string port;  // the USB port, as devicePort() tells it; empty when it cannot be told
};

// Every HID interface present now, in the order of the SetupAPI walk.
std::vector<InterfaceAccess> interfaceAccess();

// The paths of the present interfaces with these IDs that this user may not open; empty when
// every such interface may be opened or none is present.
std::vector<std::string> interfacesWithoutAccess(std::uint16_t vendorId, std::uint16_t productId);

// The USB port that the device behind an interface hangs on, for a path of the walk (what
// CreateFileA opens): the place on the bus, not the device. A chip that restarts comes back on
// the port its boot loader was on, with other IDs and often another path (Linux hands the
// returning device the lowest free hidraw number, which may be the boot loader's own), so it
// is the port that tells the controller an update was for from any other one attached.
// Empty when the system cannot tell: no USB parent (Bluetooth, Wine's own bus), or the
// interface has gone. Linux: the kernel name of the USB device ("1-2.3"); Windows: the USB
// device's first location path; emulated: the port the virtual device was plugged into.
// Nothing here opens a device.
std::string devicePort(const std::string& devicePath);

// One or two sentences for a person, telling how this user gains access, in the form that
// fits where the program runs from: installed, the rule is in place and a replug (or a udev
// trigger) applies it; run from the source tree, the command that installs the tree's rule.
// In `language` (a catalogue code, see words/language.h) for a person; English, as the log
// and the JSON events have it, by default. Commands and paths are the same in every language.
std::string accessHint(std::string_view language = "en");

// ---- One program per device (no Windows counterpart of its own) --------------------------
//
// Opens of a HID interface are shared, on Windows as on Linux, and must stay so: the system
// and other programs open a controller's interfaces too. But two programs that both talk to
// one boot loader break each other's run (every connect sequence resets the packet counter),
// so each connection claims its boot loader first and gives up if another program has it.

// Claims the device that `device` has open for this handle alone, until the handle is closed
// (CloseHandle, or the end of the program however it ends). TRUE when the claim is held, also
// when this handle held it already. FALSE with ERROR_LOCK_VIOLATION when another handle, in
// this program or another, holds it; ERROR_INVALID_HANDLE for a handle that is not open;
// ERROR_GEN_FAILURE when the system would not say. Nothing is sent to the device.
//
// The claim belongs to the device path, not to the open: on Linux an flock() on the hidraw
// descriptor, on Windows a named mutex per device path, taken without waiting.
BOOL LockDevice(HANDLE device);

}  // namespace platform
// ---- The backend itself --------------------------------------------------------------------

// True when this build's backend reaches real devices (linux), false when its devices are
// virtual ones in the same process (emulated). A real device is what a bad image can harm.
bool ReachesRealDevices();
