// Device handles, events and overlapped transfers over the linked device backend.
//
// Nothing here runs in the background: an overlapped transfer makes progress when its owner
// asks about it (GetOverlappedResult, WaitForSingleObject on its event). That is all the
// updater needs, and it keeps every transfer on the GUI thread.
#include <cstring>
#include <vector>

#include "platform/common/call_rules.h"
#include "platform/common/device_backend.h"
#include "platform/common/platform_state.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/platform_diagnostics.h"

namespace platform {
namespace {

// Status word of a transfer that has not completed yet.
constexpr DWORD kStatusPending = 0x103;

// A read waiting for its report. Both pointers are the caller's, so the record and the buffer must
// stay alive until the read completes or is cancelled.
struct PendingRead {
  OVERLAPPED* overlapped = nullptr;
  std::uint8_t* buffer = nullptr;
  // Counts the report ID byte too, so the backend is offered one byte less.
  DWORD capacity = 0;
};

struct OpenDevice {
  std::unique_ptr<BackendDevice> device;
  PendingRead read;                       // overlapped == nullptr: no read outstanding
  OVERLAPPED* writeOverlapped = nullptr;  // non-null: a write outstanding
  // The caller's buffer of the outstanding write, and its bytes when the write began.
  const std::uint8_t* writeBuffer = nullptr;
  std::vector<std::uint8_t> writeBytes;
};

// Manual-reset only: once signalled it stays so until ResetEvent or the start of a new transfer
// clears it, and a successful wait does not consume it.
struct EventObject {
  bool signalled = false;
};

int writeBuffersChanged = 0;
HandleTable<OpenDevice> devices;
HandleTable<EventObject> events;

OpenDevice* findDevice(HANDLE handle) {
  return devices.find(static_cast<std::uint32_t>(handle));
}

void signal(HEVENT event) {
  if (EventObject* found = events.find(static_cast<std::uint32_t>(event))) found->signalled = true;
}

// The single way a transfer ends. Internal leaves kStatusPending here, which is what the polling
// code tests, and the event is signalled only after the status and count are in place.
void complete(OVERLAPPED* overlapped, DWORD status, DWORD count) {
  overlapped->Internal = status;
  overlapped->InternalHigh = count;
  signal(overlapped->hEvent);
}

// Ends the outstanding write of `device` with `status`. Windows reads a write's buffer until
// the write has completed, and the caller may not touch it before: the backend here has taken
// the bytes already, so a caller that does would go unnoticed. So the buffer is compared with
// its bytes at the start, and a change is counted (writeBuffersChangedWhilePending).
void endWrite(OpenDevice& device, DWORD status, DWORD count) {
  if (std::memcmp(device.writeBuffer, device.writeBytes.data(), device.writeBytes.size()) != 0) {
    ++writeBuffersChanged;
    logWarning(lcDevice, "the buffer of a write was changed while the write was outstanding");
  }
  OVERLAPPED* overlapped = device.writeOverlapped;
  device.writeOverlapped = nullptr;
  device.writeBuffer = nullptr;
  device.writeBytes.clear();
  complete(overlapped, status, count);
}

// Meant for Gone and Failed only; callers deal with Done and WouldBlock first, as both would come
// out as a general failure.
DWORD errorFor(IoStatus status) {
  return status == IoStatus::Gone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE;
}

// Tries to complete the outstanding read of `device` without waiting. True once it has
// completed (successfully or not).
bool progressRead(OpenDevice& device) {
  PendingRead& read = device.read;
  if (read.overlapped == nullptr) return true;
  std::size_t length = 0;
  // Byte 0 of the buffer is the report ID, already zeroed by ReadFile. With a 65-byte buffer the
  // backend may fill 64 bytes from index 1, and a full report is then counted as 65.
  IoStatus status = device.device->readReport(read.buffer + 1, read.capacity - 1, &length);
  if (status == IoStatus::WouldBlock) return false;
  OVERLAPPED* overlapped = read.overlapped;
  // The slot is freed before the record is completed, so the device no longer refers to the
  // caller's memory once the event is signalled. The record pointer has to be copied out first.
  read = PendingRead{};
  if (status == IoStatus::Done) {
    // The backend filled the bytes after the report ID.
    complete(overlapped, ERROR_SUCCESS, static_cast<DWORD>(length + 1));
  } else {
    complete(overlapped, errorFor(status), 0);
  }
  return true;
}

bool progressWrite(OpenDevice& device, std::uint32_t deadline) {
  if (device.writeOverlapped == nullptr) return true;
  IoStatus status = device.device->waitWrite(deadline);
  if (status == IoStatus::WouldBlock) return false;
  if (status == IoStatus::Done) {
    endWrite(device, ERROR_SUCCESS, 65);
  } else {
    endWrite(device, errorFor(status), 0);
  }
  return true;
}

// Drives the transfer that `overlapped` belongs to until it completes or the deadline passes.
// Returns true when it has completed.
bool driveUntil(OpenDevice& device, OVERLAPPED* overlapped, std::uint32_t deadline, bool forever) {
  DeviceBackend& backend = platformBackend();
  if (device.writeOverlapped == overlapped) {
    while (!progressWrite(device, deadline)) {
      if (!forever) return false;
      // An endless wait is made of one-second slices, since the backend only knows deadlines. The
      // first slice uses the caller's deadline, which may already have passed.
      deadline = backend.tickCount() + 1000;
    }
    return true;
  }
  if (device.read.overlapped == overlapped) {
    for (;;) {
      // Reading comes before waiting, so a report that is already queued completes the transfer
      // even when the deadline has passed. A removed device also ends the wait, and the next
      // attempt then completes the read with an error.
      if (progressRead(device)) return true;
      if (!device.device->waitReadable(deadline)) {
        // One last try, in case a report came in just as the deadline passed.
        if (!forever) return progressRead(device);
        deadline = backend.tickCount() + 1000;
      }
    }
  }
  // The record is not outstanding on this device, so there is nothing to drive: it counts as
  // completed unless its status still says pending.
  return overlapped->Internal != kStatusPending;
}

}  // namespace

int writeBuffersChangedWhilePending() {
  return writeBuffersChanged;
}

int liveDeviceHandles() {
  return devices.size();
}
int liveEvents() {
  return events.size();
}

}  // namespace platform

using namespace platform;

// Callers' deadlines must come from the same clock the backend waits on, so both time calls go
// straight to it.
DWORD GetTickCount() {
  return platformBackend().tickCount();
}
void Sleep(DWORD milliseconds) {
  platformBackend().sleep(milliseconds);
}

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   void* /*securityAttributes*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  if (!createFileArgumentsAccepted(fileName, desiredAccess, creationDisposition)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  OpenError error = OpenError::None;
  std::unique_ptr<BackendDevice> device = platformBackend().open(fileName, &error);
  if (!device) {
    switch (error) {
      case OpenError::NotFound:
        SetLastError(ERROR_FILE_NOT_FOUND);
        break;
      case OpenError::AccessDenied:
        SetLastError(ERROR_ACCESS_DENIED);
        break;
      default:
        SetLastError(ERROR_GEN_FAILURE);
        break;
    }
    logDebug(lcDevice, "CreateFileA(%s): error %u", fileName, GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  OpenDevice open;
  open.device = std::move(device);
  SetLastError(ERROR_SUCCESS);
  return HANDLE{devices.add(std::move(open))};
}

BOOL CloseHandle(HANDLE object) {
  if (findDevice(object) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CancelIo(object);
  devices.erase(static_cast<std::uint32_t>(object));
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped) {
  OpenDevice* device = findDevice(file);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (buffer == nullptr || bytesToWrite == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (device->writeOverlapped != nullptr) {
    // A write that never completed is given up: its record is told so, and the device
    // backend decides whether it can take another report.
    endWrite(*device, ERROR_OPERATION_ABORTED, 0);
  }
  if (overlapped != nullptr) {
    ResetEvent(overlapped->hEvent);
    overlapped->Internal = kStatusPending;
    overlapped->InternalHigh = 0;
  }
  IoStatus status =
      device->device->startWrite(static_cast<const std::uint8_t*>(buffer), bytesToWrite);
  if (status == IoStatus::WouldBlock && overlapped == nullptr) {
    // A synchronous write waits for the device as long as it takes.
    while (status == IoStatus::WouldBlock)
      status = device->device->waitWrite(platformBackend().tickCount() + 1000);
  }
  switch (status) {
    case IoStatus::Done:
      if (bytesWritten != nullptr) *bytesWritten = bytesToWrite;
      if (overlapped != nullptr) complete(overlapped, ERROR_SUCCESS, bytesToWrite);
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    case IoStatus::WouldBlock:
      device->writeOverlapped = overlapped;
      device->writeBuffer = static_cast<const std::uint8_t*>(buffer);
      device->writeBytes.assign(device->writeBuffer, device->writeBuffer + bytesToWrite);
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    default:
      if (overlapped != nullptr) complete(overlapped, errorFor(status), 0);
      SetLastError(errorFor(status));
      return FALSE;
  }
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
              OVERLAPPED* overlapped) {
  OpenDevice* device = findDevice(file);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The smallest useful buffer holds the report ID and one data byte; anything less would leave
  // the backend no room.
  if (buffer == nullptr || bytesToRead < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (bytesRead != nullptr) *bytesRead = 0;
  if (device->read.overlapped != nullptr) {
    // One read at a time: a new read ends the one still outstanding, as CancelIo would.
    complete(device->read.overlapped, ERROR_OPERATION_ABORTED, 0);
    device->read = PendingRead{};
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  bytes[0] = 0;  // unnumbered reports: the report ID is always 0
  OVERLAPPED local;
  // A synchronous read borrows a record on the stack and takes the same path as an overlapped one.
  // The device must not keep it after the return, so driveUntil runs until the read has completed.
  OVERLAPPED* record = overlapped != nullptr ? overlapped : &local;
  ResetEvent(record->hEvent);
  record->Internal = kStatusPending;
  record->InternalHigh = 0;
  device->read = PendingRead{record, bytes, bytesToRead};
  if (overlapped == nullptr) {
    driveUntil(*device, record, 0, /*forever=*/true);
  } else {
    // One attempt without waiting: a report that is already queued completes the read at once and
    // the call returns TRUE instead of ERROR_IO_PENDING.
    progressRead(*device);
  }
  if (record->Internal == kStatusPending) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (record->Internal != ERROR_SUCCESS) {
    SetLastError(record->Internal);
    return FALSE;
  }
  if (bytesRead != nullptr) *bytesRead = record->InternalHigh;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) {
  OpenDevice* device = findDevice(file);
  if (device == nullptr || overlapped == nullptr) {
    SetLastError(device == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (overlapped->Internal == kStatusPending) {
    // With wait FALSE the deadline is the present moment, so this is a single poll. Such polling
    // is also what moves the transfer forward, since nothing else does.
    std::uint32_t now = platformBackend().tickCount();
    driveUntil(*device, overlapped, now, wait != FALSE);
  }
  if (overlapped->Internal == kStatusPending) {
    SetLastError(ERROR_IO_INCOMPLETE);
    return FALSE;
  }
  // Filled in for failed transfers too, where the count is 0.
  if (bytesTransferred != nullptr) *bytesTransferred = overlapped->InternalHigh;
  if (overlapped->Internal != ERROR_SUCCESS) {
    SetLastError(overlapped->Internal);
    return FALSE;
  }
  return TRUE;
}

BOOL CancelIo(HANDLE file) {
  OpenDevice* device = findDevice(file);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (device->read.overlapped != nullptr) {
    complete(device->read.overlapped, ERROR_OPERATION_ABORTED, 0);
    device->read = PendingRead{};
  }
  if (device->writeOverlapped != nullptr) endWrite(*device, ERROR_OPERATION_ABORTED, 0);
  return TRUE;
}

BOOL platform::LockDevice(HANDLE device) {
  OpenDevice* open = findDevice(device);
  if (open == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  switch (open->device->lockExclusive()) {
    case LockStatus::Held:
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    case LockStatus::HeldElsewhere:
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    case LockStatus::Failed:
      break;
  }
  SetLastError(ERROR_GEN_FAILURE);
  return FALSE;
}

HEVENT CreateEventA(void* /*securityAttributes*/, BOOL manualReset, BOOL initialState,
                    const char* name) {
  if (manualReset == FALSE || name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HEVENT{};
  }
  return HEVENT{events.add(EventObject{initialState != FALSE})};
}

static BOOL setSignalled(HEVENT event, bool signalled) {
  EventObject* found = events.find(static_cast<std::uint32_t>(event));
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  found->signalled = signalled;
  return TRUE;
}

BOOL ResetEvent(HEVENT event) {
  return setSignalled(event, false);
}

BOOL SetEvent(HEVENT event) {
  return setSignalled(event, true);
}

BOOL CloseEventHandle(HEVENT event) {
  if (!events.erase(static_cast<std::uint32_t>(event))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HEVENT event, DWORD milliseconds) {
  EventObject* found = events.find(static_cast<std::uint32_t>(event));
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (found->signalled) return WAIT_OBJECT_0;
  DeviceBackend& backend = platformBackend();
  const bool forever = milliseconds == INFINITE;
  const std::uint32_t deadline = backend.tickCount() + (forever ? 0 : milliseconds);
  // The event belongs to at most one outstanding transfer; drive that one.
  for (auto& [value, device] : devices.all()) {
    OVERLAPPED* owner = nullptr;
    if (device.writeOverlapped != nullptr && device.writeOverlapped->hEvent == event)
      owner = device.writeOverlapped;
    else if (device.read.overlapped != nullptr && device.read.overlapped->hEvent == event)
      owner = device.read.overlapped;
    if (owner != nullptr) {
      driveUntil(device, owner, deadline, forever);
      return found->signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
  }
  // Nothing can signal it while we wait: this is a plain pause.
  if (forever) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  backend.sleep(milliseconds);
  return WAIT_TIMEOUT;
}

BOOL HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes) {
  OpenDevice* open = findDevice(device);
  if (open == nullptr || attributes == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::uint16_t vendor = 0, product = 0, version = 0;
  // The values go to locals first, so the caller's structure is left untouched when the backend
  // fails.
  if (!open->device->attributes(&vendor, &product, &version)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  attributes->Size = sizeof(HIDD_ATTRIBUTES);
  attributes->VendorID = vendor;
  attributes->ProductID = product;
  attributes->VersionNumber = version;
  return TRUE;
}
