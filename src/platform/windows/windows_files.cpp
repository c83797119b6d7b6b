// Device handles, events and overlapped transfers on Windows: each call is its Win32
// namesake, on the real object that the caller's 32-bit handle stands for.
//
// The caller's OVERLAPPED record is this program's own (platform.h), so it cannot be handed to
// Windows. Each one in use on a device gets a real record of its own (a win32::Transfer) that
// lives until its transfer has ended; the caller's record is told the outcome (Internal,
// InternalHigh) whenever the transfer is asked about. The caller's event is the real event
// behind its handle, so Windows itself signals it when the transfer completes.
//
// Any failure of a transfer on an open device means the device has gone, whatever code
// Windows gives (Wine says ERROR_ACCESS_DENIED for an unplugged HID device, Windows usually
// ERROR_DEVICE_NOT_CONNECTED): the caller sees ERROR_DEVICE_NOT_CONNECTED, now and for every
// later transfer on the handle.
#include <map>

#include "platform/common/call_rules.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/windows/backend_state.h"
#include "platform/windows/win32_calls.h"

namespace windows_backend {
namespace {

using platform::HandleTable;

// Status word of a transfer that has not completed yet (STATUS_PENDING).
constexpr DWORD kStatusPending = 0x103;
// The real codes CreateFile gives for a path that is not there / held by another program.
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorSharingViolation = 32;

struct Slot {
  win32::Transfer* transfer = nullptr;
  bool pending = false;
};

struct OpenDevice {
  win32::RealHandle file = nullptr;
  std::string path;
  win32::RealHandle claim = nullptr;  // the claim of the path, while this handle holds it
  bool gone = false;
  std::map<OVERLAPPED*, Slot> transfers;  // the caller's records in use on this device
};

HandleTable<OpenDevice> devices;
HandleTable<win32::RealHandle> events;

// The real event behind the handle in a caller's record; 0 means none (Windows then
// signals the file itself). False for a handle that is not an open event.
bool realEvent(HEVENT event, win32::RealHandle* real) {
  if (event == HEVENT{}) {
    *real = nullptr;
    return true;
  }
  win32::RealHandle* found = events.find(static_cast<std::uint32_t>(event));
  if (found == nullptr) return false;
  *real = *found;
  return true;
}

// Enters what Windows said about a transfer in the caller's record (and its slot); returns
// the error the caller is to see (ERROR_SUCCESS once it has completed).
DWORD note(OpenDevice& device, OVERLAPPED* record, Slot* slot, const win32::IoResult& result) {
  DWORD error = ERROR_SUCCESS;
  if (!result.done) {
    error = result.error;
    if (error == win32::kErrorIoPending || error == win32::kErrorIoIncomplete) {
      if (slot != nullptr) slot->pending = true;
      if (record != nullptr) record->Internal = kStatusPending;
      return error;
    }
    if (error != ERROR_OPERATION_ABORTED) {
      if (!device.gone)
        logDebug(lcDevice, "transfer failed with error %u: the device has gone", error);
      device.gone = true;
      error = ERROR_DEVICE_NOT_CONNECTED;
    }
  }
  if (slot != nullptr) slot->pending = false;
  if (record != nullptr) {
    record->Internal = error;
    record->InternalHigh = result.done ? result.count : 0;
  }
  return error;
}

// Waits out a transfer that was cancelled, so that Windows no longer writes into its record.
void endCancelled(OpenDevice& device, OVERLAPPED* record, Slot& slot) {
  note(device, record, &slot, win32::transferResult(device.file, slot.transfer, /*wait=*/true));
}

enum class Direction { Write, Read };

BOOL transfer(Direction direction, HANDLE file, void* buffer, DWORD length, DWORD* count,
              OVERLAPPED* record) {
  OpenDevice* device = devices.find(static_cast<std::uint32_t>(file));
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (buffer == nullptr || length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (count != nullptr) *count = 0;
  win32::RealHandle event = nullptr;
  if (record != nullptr && !realEvent(record->hEvent, &event)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (device->gone) {
    if (record != nullptr) record->Internal = ERROR_DEVICE_NOT_CONNECTED;
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return FALSE;
  }

  // A synchronous transfer runs on a record and an event of its own, and waits.
  const bool synchronous = record == nullptr;
  OVERLAPPED localRecord;
  if (synchronous) {
    event = win32::createEvent(false);
    if (event == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    record = &localRecord;
  }
  Slot& slot = device->transfers[record];
  if (slot.pending) {
    // The caller starts anew on a record whose transfer never completed: that one is given up.
    win32::cancelTransfer(device->file, slot.transfer);
    endCancelled(*device, record, slot);
  }
  win32::deleteTransfer(slot.transfer);
  slot.transfer = win32::newTransfer(event);
  record->InternalHigh = 0;

  win32::IoResult result = direction == Direction::Write
                               ? win32::startWrite(device->file, buffer, length, slot.transfer)
                               : win32::startRead(device->file, buffer, length, slot.transfer);
  DWORD error = note(*device, record, &slot, result);
  if (synchronous) {
    if (error == win32::kErrorIoPending)
      error = note(*device, record, &slot,
                   win32::transferResult(device->file, slot.transfer, /*wait=*/true));
    win32::deleteTransfer(slot.transfer);
    device->transfers.erase(record);
    win32::closeHandle(event);
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  if (count != nullptr) *count = record->InternalHigh;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

int liveDeviceHandles() {
  return devices.size();
}
int liveEvents() {
  return events.size();
}

}  // namespace windows_backend

using namespace windows_backend;

DWORD GetTickCount() {
  return win32::tickCount();
}
void Sleep(DWORD milliseconds) {
  win32::sleep(milliseconds);
}

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   void* /*securityAttributes*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  if (!platform::createFileArgumentsAccepted(fileName, desiredAccess, creationDisposition)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Always overlapped and shared: that is how the updater uses every device it opens.
  win32::RealHandle file = win32::openDevice(fileName, /*readWrite=*/true);
  if (file == nullptr) {
    const DWORD error = win32::lastError();
    if (error == ERROR_FILE_NOT_FOUND || error == kErrorPathNotFound)
      SetLastError(ERROR_FILE_NOT_FOUND);
    else if (error == ERROR_ACCESS_DENIED || error == kErrorSharingViolation)
      SetLastError(ERROR_ACCESS_DENIED);
    else
      SetLastError(ERROR_GEN_FAILURE);
    logDebug(lcDevice, "CreateFileA(%s): error %u (Windows said %u)", fileName, GetLastError(),
             error);
    return INVALID_HANDLE_VALUE;
  }
  OpenDevice device;
  device.file = file;
  device.path = fileName;
  SetLastError(ERROR_SUCCESS);
  return HANDLE{devices.add(std::move(device))};
}

BOOL CloseHandle(HANDLE object) {
  OpenDevice* device = devices.find(static_cast<std::uint32_t>(object));
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CancelIo(object);
  for (auto& [record, slot] : device->transfers) win32::deleteTransfer(slot.transfer);
  if (device->claim != nullptr) win32::releaseClaim(device->claim);
  win32::closeHandle(device->file);
  devices.erase(static_cast<std::uint32_t>(object));
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped) {
  return transfer(Direction::Write, file, const_cast<void*>(buffer), bytesToWrite, bytesWritten,
                  overlapped);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
              OVERLAPPED* overlapped) {
  if (bytesToRead < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return transfer(Direction::Read, file, buffer, bytesToRead, bytesRead, overlapped);
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) {
  OpenDevice* device = devices.find(static_cast<std::uint32_t>(file));
  if (device == nullptr || overlapped == nullptr) {
    SetLastError(device == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto it = device->transfers.find(overlapped);
  if (it == device->transfers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);  // no transfer was started on it here
    return FALSE;
  }
  Slot& slot = it->second;
  if (slot.pending)
    note(*device, overlapped, &slot, win32::transferResult(device->file, slot.transfer, wait));
  if (slot.pending) {
    SetLastError(ERROR_IO_INCOMPLETE);
    return FALSE;
  }
  if (bytesTransferred != nullptr) *bytesTransferred = overlapped->InternalHigh;
  if (overlapped->Internal != ERROR_SUCCESS) {
    SetLastError(overlapped->Internal);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CancelIo(HANDLE file) {
  OpenDevice* device = devices.find(static_cast<std::uint32_t>(file));
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::cancelIo(device->file);
  // Windows ends the cancelled transfers on its own time: wait for each, so that their
  // buffers and records may be reused as soon as this returns.
  for (auto& [record, slot] : device->transfers)
    if (slot.pending) endCancelled(*device, record, slot);
  return TRUE;
}

HEVENT CreateEventA(void* /*securityAttributes*/, BOOL manualReset, BOOL initialState,
                    const char* name) {
  if (manualReset == FALSE || name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HEVENT{};
  }
  win32::RealHandle event = win32::createEvent(initialState != FALSE);
  if (event == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return HEVENT{};
  }
  return HEVENT{events.add(event)};
}

BOOL ResetEvent(HEVENT event) {
  win32::RealHandle* real = events.find(static_cast<std::uint32_t>(event));
  if (real == nullptr || !win32::resetEvent(*real)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL SetEvent(HEVENT event) {
  win32::RealHandle* real = events.find(static_cast<std::uint32_t>(event));
  if (real == nullptr || !win32::setEvent(*real)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL CloseEventHandle(HEVENT event) {
  win32::RealHandle* real = events.find(static_cast<std::uint32_t>(event));
  if (real == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::closeHandle(*real);
  events.erase(static_cast<std::uint32_t>(event));
  return TRUE;
}

DWORD WaitForSingleObject(HEVENT event, DWORD milliseconds) {
  win32::RealHandle* real = events.find(static_cast<std::uint32_t>(event));
  if (real == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  switch (win32::waitFor(*real, milliseconds)) {
    case win32::WaitResult::Signalled:
      return WAIT_OBJECT_0;
    case win32::WaitResult::TimedOut:
      return WAIT_TIMEOUT;
    default:
      SetLastError(win32::lastError());
      return WAIT_FAILED;
  }
}

BOOL HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes) {
  OpenDevice* open = devices.find(static_cast<std::uint32_t>(device));
  if (open == nullptr || attributes == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::uint16_t vendor = 0, product = 0, version = 0;
  if (!win32::hidAttributes(open->file, &vendor, &product, &version)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  attributes->Size = sizeof(HIDD_ATTRIBUTES);
  attributes->VendorID = vendor;
  attributes->ProductID = product;
  attributes->VersionNumber = version;
  return TRUE;
}

BOOL platform::LockDevice(HANDLE device) {
  OpenDevice* open = devices.find(static_cast<std::uint32_t>(device));
  if (open == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (open->claim != nullptr) return TRUE;
  // A mutex is its owner thread's again and again: another handle of this program on the same
  // path is asked here, before Windows would let it take the claim a second time.
  for (auto& [value, other] : devices.all()) {
    if (&other != open && other.claim != nullptr && other.path == open->path) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    }
  }
  bool heldElsewhere = false;
  open->claim = win32::claimPath(open->path, &heldElsewhere);
  if (open->claim != nullptr) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  SetLastError(heldElsewhere ? ERROR_LOCK_VIOLATION : ERROR_GEN_FAILURE);
  return FALSE;
}
