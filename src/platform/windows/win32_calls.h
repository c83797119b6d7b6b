// The Win32 calls the Windows backend makes, under names of our own.
//
// platform.h declares this program's own HANDLE, BOOL, GUID, OVERLAPPED and the rest, with
// the Windows names; <windows.h> declares the real ones, and no file can see both. So the
// backend has two halves: windows_files.cpp and windows_devices.cpp implement platform.h on
// the functions below, and win32_io.cpp and win32_devices.cpp implement these on
// <windows.h>. Nothing here names a type of either side: a real handle is an opaque pointer
// and the records are plain structs of this file.
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

// A real HANDLE, HDEVINFO or HDEVNOTIFY. A failed creation gives nullptr here, whatever
// value Windows uses for it.
using RealHandle = void*;

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

// The thread's last-error code, as the last call below left it.
std::uint32_t lastError();

// Win32 error codes this half needs by number.
inline constexpr std::uint32_t kErrorIoPending = 997;
inline constexpr std::uint32_t kErrorIoIncomplete = 996;
inline constexpr std::uint32_t kErrorOperationAborted = 995;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;

// ---- Files, events, time --------------------------------------------------------------------

// CreateFileW on the UTF-8 path: OPEN_EXISTING, FILE_FLAG_OVERLAPPED, shared for reading and
// writing; for reading and writing, or with no access at all (enough to ask the HID library
// about the device). nullptr on failure (lastError says why).
RealHandle openDevice(const std::string& path, bool readWrite);
bool closeHandle(RealHandle handle);

// The claim of one device path for this program: a named mutex per path (its name derived from
// the path), taken without waiting. nullptr when another program holds it (*heldElsewhere) or
// the system would not make it (lastError says why). releaseClaim gives it back and closes it.
RealHandle claimPath(const std::string& path, bool* heldElsewhere);
void releaseClaim(RealHandle claim);
// The mutex's name for a path, in UTF-8.
std::string claimName(const std::string& path);
// What an attempt at the claim came to, from what Windows said: whether CreateMutexExW gave a
// handle (else its error), and then WaitForSingleObject's code on it.
enum class ClaimAnswer { Taken, HeldElsewhere, Failed };
ClaimAnswer claimAnswer(bool opened, std::uint32_t openError, std::uint32_t waitCode);

// An unnamed event, manual-reset.
RealHandle createEvent(bool initiallySet);
bool setEvent(RealHandle event);
bool resetEvent(RealHandle event);

enum class WaitResult { Signalled, TimedOut, Failed };
WaitResult waitFor(RealHandle object, std::uint32_t milliseconds);  // 0xFFFFFFFF: no end

std::uint32_t tickCount();
void sleep(std::uint32_t milliseconds);

// ---- Overlapped transfers -----------------------------------------------------------------

// A real OVERLAPPED record. Windows writes into it until its transfer has ended, so it may be
// deleted only when no transfer on it is pending.
struct Transfer;
Transfer* newTransfer(RealHandle event);
void deleteTransfer(Transfer* transfer);

// What a transfer call said: done (count valid), pending (error kErrorIoPending or
// kErrorIoIncomplete) or failed (error).
struct IoResult {
  bool done = false;
  std::uint32_t error = 0;
  std::uint32_t count = 0;
};
IoResult startWrite(RealHandle file, const void* data, std::uint32_t length, Transfer* transfer);
IoResult startRead(RealHandle file, void* buffer, std::uint32_t length, Transfer* transfer);
// GetOverlappedResult.
IoResult transferResult(RealHandle file, Transfer* transfer, bool wait);
// CancelIo: every transfer this thread started on the file; CancelIoEx: this one only.
bool cancelIo(RealHandle file);
bool cancelTransfer(RealHandle file, Transfer* transfer);

// ---- The HID library ------------------------------------------------------------------------

Guid hidGuid();
bool hidAttributes(RealHandle device, std::uint16_t* vendorId, std::uint16_t* productId,
                   std::uint16_t* version);

// ---- SetupAPI ---------------------------------------------------------------------------------

// SetupDiGetClassDevsW(class, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE).
RealHandle openInterfaceSet(const Guid& interfaceClass);
// SetupDiEnumDeviceInterfaces and SetupDiGetDeviceInterfaceDetailW for the member at
// `index`: its path in UTF-8. False at the end (lastError kErrorNoMoreItems) or on failure.
bool interfacePath(RealHandle set, const Guid& interfaceClass, std::uint32_t index,
                   std::string* path);
bool destroyInterfaceSet(RealHandle set);

// ---- The configuration manager ------------------------------------------------------------

// The USB port of the device behind the HID interface at `interfacePath` (UTF-8): the first
// location path of its USB device, found by walking up the device tree from the interface's
// device node (usb_port_walk.h). Empty when it hangs on no USB device or a lookup fails.
std::string usbPortOf(const std::string& interfacePath);

// ---- Device-change notifications ------------------------------------------------------------

// RegisterDeviceNotificationW for the arrivals and removals of the interfaces of the class,
// addressed to the backend's own message-only window, made on the calling thread the first
// time (the GUI thread: all of platform.h is for that thread).
RealHandle registerInterfaceNotifications(const Guid& interfaceClass);
bool unregisterNotifications(RealHandle registration);

struct DeviceChange {
  bool arrival = false;         // else a removal
  bool interfaceEvent = false;  // a device-interface record came with it
  Guid interfaceClass{};        // for interface events
  std::string path;             // for interface events, in UTF-8
};
// Takes the next arrival or removal the backend's window was sent (the thread that registered
// is woken by an empty posted message for each). False when none is waiting.
bool takeDeviceChange(DeviceChange* change);

}  // namespace win32
