// Files, events and overlapped transfers on the real Win32 calls (see win32_calls.h).
#include <windows.h>
#include <sddl.h>

#include <cstdio>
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

std::string claimName(const std::string& path) {
  // A mutex name may not hold a backslash, and a device path is full of them: the name carries
  // the path's 64-bit FNV-1a digest instead. "Global\" makes it one claim for every session,
  // as a device is one for every user.
  std::uint64_t digest = 0xcbf29ce484222325ull;
  for (const unsigned char c : path) digest = (digest ^ c) * 0x100000001b3ull;
  char name[64];
  snprintf(name, sizeof name, "Global\\quellpad-device-%016llx",
           static_cast<unsigned long long>(digest));
  return name;
}

ClaimAnswer claimAnswer(bool opened, std::uint32_t openError, std::uint32_t waitCode) {
  // A mutex that exists but may not be opened was made by a program that this user may not
  // join: a claim held elsewhere all the same, never a reason to go on unclaimed.
  if (!opened)
    return openError == ERROR_ACCESS_DENIED ? ClaimAnswer::HeldElsewhere : ClaimAnswer::Failed;
  // An abandoned mutex is one whose holder ended without letting go: it is ours now.
  if (waitCode == WAIT_OBJECT_0 || waitCode == WAIT_ABANDONED) return ClaimAnswer::Taken;
  return waitCode == WAIT_TIMEOUT ? ClaimAnswer::HeldElsewhere : ClaimAnswer::Failed;
}

RealHandle claimPath(const std::string& path, bool* heldElsewhere) {
  *heldElsewhere = false;
  // The mutex is made open to every user (the World SID, "Everyone") for waiting on it and
  // letting it go, and for nothing else: a mutex made with the default descriptor is its
  // maker's alone, so another account that logged on beside it (fast user switching, a
  // second session) could not open it, and would otherwise go on with the boot loader
  // unclaimed. Authenticated Users would do for two logged-on accounts too, but not for a
  // program run as a guest or as a service's account, which share the device all the same.
  // The claim guards nothing secret: the rights granted only let one wait for it.
  constexpr DWORD kClaimRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;WD)",
                                                            SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const std::wstring name = wideFromUtf8(claimName(path));
  // Asks for the rights granted, not full access (which CreateMutexW asks for), so that an
  // existing mutex of another user's opens.
  HANDLE mutex = CreateMutexExW(&attributes, name.c_str(), 0, kClaimRights);
  const DWORD openError = mutex == nullptr ? GetLastError() : ERROR_SUCCESS;
  LocalFree(descriptor);
  const DWORD waitCode = mutex == nullptr ? WAIT_FAILED : WaitForSingleObject(mutex, 0);
  const ClaimAnswer answer = claimAnswer(mutex != nullptr, openError, waitCode);
  if (answer == ClaimAnswer::Taken) return mutex;
  if (mutex != nullptr) CloseHandle(mutex);
  *heldElsewhere = answer == ClaimAnswer::HeldElsewhere;
  if (mutex == nullptr) SetLastError(openError);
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
