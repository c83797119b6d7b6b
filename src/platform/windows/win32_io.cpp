// Files, events and overlapped transfers on the real Win32 calls (see win32_calls.h).
#include <windows.h>
// mingw-w64's HID header declares C functions without saying so to C++.
extern "C" {
#include <hidsdi.h>
}

#include "platform/windows/win32_calls.h"
#include "platform/windows/win32_text.h"

namespace win32 {

struct Transfer {
  OVERLAPPED record{};
};

namespace {

RealHandle fromReal(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// The count of a completed transfer is the one its record holds: an overlapped ReadFile or
// WriteFile that completes at once need not report it through its count argument (Wine leaves
// that at 0).
IoResult resultOf(BOOL completed, const OVERLAPPED& record) {
  IoResult result;
  result.done = completed != FALSE;
  result.error = completed ? ERROR_SUCCESS : GetLastError();
  result.count = completed ? static_cast<std::uint32_t>(record.InternalHigh) : 0;
  return result;
}

}  // namespace

std::uint32_t lastError() {
  return GetLastError();
}

RealHandle openDevice(const std::string& path, bool readWrite) {
  const std::wstring widePath = wideFromUtf8(path);
  return fromReal(CreateFileW(widePath.c_str(), readWrite ? GENERIC_READ | GENERIC_WRITE : 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr));
}

bool closeHandle(RealHandle handle) {
  return CloseHandle(handle) != FALSE;
}

RealHandle claimPath(const std::string& path, bool* heldElsewhere) {
  *heldElsewhere = false;
  // A mutex name may not hold a backslash, and a device path is full of them: the name carries
  // the path's 64-bit FNV-1a digest instead. "Global\" makes it one claim for every session,
  // as a device is one for every user.
  std::uint64_t digest = 0xcbf29ce484222325ull;
  for (const unsigned char c : path) digest = (digest ^ c) * 0x100000001b3ull;
  wchar_t name[64];
  swprintf(name, 64, L"Global\\quellpad-device-%016llx", static_cast<unsigned long long>(digest));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) return nullptr;
  const DWORD taken = WaitForSingleObject(mutex, 0);
  // An abandoned mutex is one whose holder ended without letting go: it is ours now.
  if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) return mutex;
  CloseHandle(mutex);
  if (taken == WAIT_TIMEOUT) *heldElsewhere = true;
  return nullptr;
}

void releaseClaim(RealHandle claim) {
  ReleaseMutex(claim);
  CloseHandle(claim);
}

RealHandle createEvent(bool initiallySet) {
  return CreateEventW(nullptr, TRUE, initiallySet ? TRUE : FALSE, nullptr);
}

bool setEvent(RealHandle event) {
  return SetEvent(event) != FALSE;
}

bool resetEvent(RealHandle event) {
  return ResetEvent(event) != FALSE;
}

WaitResult waitFor(RealHandle object, std::uint32_t milliseconds) {
  switch (WaitForSingleObject(object, milliseconds)) {
    case WAIT_OBJECT_0:
      return WaitResult::Signalled;
    case WAIT_TIMEOUT:
      return WaitResult::TimedOut;
    default:
      return WaitResult::Failed;
  }
}

std::uint32_t tickCount() {
  return GetTickCount();
}

void sleep(std::uint32_t milliseconds) {
  Sleep(milliseconds);
}

Transfer* newTransfer(RealHandle event) {
  auto* transfer = new Transfer;
  transfer->record.hEvent = event;
  return transfer;
}

void deleteTransfer(Transfer* transfer) {
  delete transfer;
}

IoResult startWrite(RealHandle file, const void* data, std::uint32_t length, Transfer* transfer) {
  return resultOf(WriteFile(file, data, length, nullptr, &transfer->record), transfer->record);
}

IoResult startRead(RealHandle file, void* buffer, std::uint32_t length, Transfer* transfer) {
  return resultOf(ReadFile(file, buffer, length, nullptr, &transfer->record), transfer->record);
}

IoResult transferResult(RealHandle file, Transfer* transfer, bool wait) {
  DWORD count = 0;
  return resultOf(GetOverlappedResult(file, &transfer->record, &count, wait ? TRUE : FALSE),
                  transfer->record);
}

bool cancelIo(RealHandle file) {
  return CancelIo(file) != FALSE;
}

bool cancelTransfer(RealHandle file, Transfer* transfer) {
  return CancelIoEx(file, &transfer->record) != FALSE;
}

Guid hidGuid() {
  GUID real{};
  HidD_GetHidGuid(&real);
  Guid guid{real.Data1, real.Data2, real.Data3, {}};
  for (int i = 0; i < 8; ++i) guid.data4[i] = real.Data4[i];
  return guid;
}

bool hidAttributes(RealHandle device, std::uint16_t* vendorId, std::uint16_t* productId,
                   std::uint16_t* version) {
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!HidD_GetAttributes(device, &attributes)) return false;
  *vendorId = attributes.VendorID;
  *productId = attributes.ProductID;
  *version = attributes.VersionNumber;
  return true;
}

}  // namespace win32
