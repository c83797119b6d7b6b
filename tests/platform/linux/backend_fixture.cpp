/*
 * Gives tests faked hidraw devices and the SetupAPI, overlapped I/O and device-change calls to
 * exercise them. The fixture records the nodes it plugs in and the handles it opens, so teardown
 * can close the handles first and then remove the nodes. Writes share one OVERLAPPED and reads
 * another, so a test can have one of each in flight at a time.
 */
#include "backend_fixture.h"

#include <algorithm>

#include "platform/platform_diagnostics.h"

namespace linux_backend_test {

GUID hidGuid() {
  GUID guid{};
  HidD_GetHidGuid(&guid);
  return guid;
}

std::vector<std::string> hidPaths() {
  const GUID guid = hidGuid();
  std::vector<std::string> paths;
  HDEVINFO set =
      SetupDiGetClassDevsA(&guid, nullptr, HWND{}, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_DEVINFO_VALUE) return paths;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = kDeviceInterfaceDataSize;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) break;
    DWORD required = 0;
    // With no buffer this call only fetches the size; it is expected to fail, so its result is
    // ignored.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    // The division rounds down and the extra element covers the remainder: 30 bytes give 8 DWORDs,
    // or 32 bytes. Even a size of 0 leaves room for cbSize.
    std::vector<DWORD> storage(required / sizeof(DWORD) + 1);  // aligned for the record
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = kDeviceInterfaceDetailHeaderSize;
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
      paths.emplace_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

HANDLE openPath(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL,
                     HANDLE{});
}

std::vector<std::uint8_t> outputReport(std::uint8_t seed) {
  std::vector<std::uint8_t> report(65);
  report[0] = 0;  // report ID
  // The sum wraps at 256: with seed 250, byte 6 is 0.
  for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(seed + i);
  return report;
}

std::vector<std::uint8_t> InvertingDevice::replyTo(const std::vector<std::uint8_t>& report) {
  std::vector<std::uint8_t> reply;
  for (std::size_t i = 1; i < report.size(); ++i)
    reply.push_back(static_cast<std::uint8_t>(~report[i]));
  return reply;
}

umockdev_hid::Responder InvertingDevice::responder() {
  // The lambda keeps `this`, so the device must outlive its responder.
  return [this](const std::uint8_t* report, std::size_t length) {
    std::vector<std::uint8_t> bytes(report, report + length);
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(bytes);
    return replyTo(bytes);
  };
}

std::vector<std::vector<std::uint8_t>> InvertingDevice::reports() {
  // Returns a copy made under the lock, so a test can inspect it while more reports arrive.
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void LinuxBackend::SetUp() {
  // Manual-reset events stay signaled after a wait, which is why write() and read() reset them
  // before each transfer.
  writeOverlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  readOverlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void LinuxBackend::TearDown() {
  for (HANDLE handle : handles_) CloseHandle(handle);
  for (const std::string& node : nodes_) {
    bed.stallWrites(node, false);
    bed.removeHidraw(node);
    // Called directly, so notices are drained even where a test class overrides
    // afterDeviceChange().
    takeNotices();
  }
  CloseEventHandle(writeOverlapped.hEvent);
  CloseEventHandle(readOverlapped.hEvent);
  // Also counts handles from openPath(), which the fixture does not record: the test must close
  // those itself.
  EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
}

std::string LinuxBackend::plug(std::uint16_t vendorId, std::uint16_t productId,
                               umockdev_hid::Responder responder, int number, std::string port) {
  nodes_.push_back(
      bed.addHidraw(vendorId, productId, std::move(responder), number, std::move(port)));
  afterDeviceChange();
  return nodes_.back();
}

std::string LinuxBackend::plugWithoutUsb(std::uint16_t vendorId, std::uint16_t productId) {
  nodes_.push_back(bed.addUhidHidraw(vendorId, productId));
  afterDeviceChange();
  return nodes_.back();
}

void LinuxBackend::unplug(const std::string& node) {
  bed.removeHidraw(node);
  afterDeviceChange();
}

void LinuxBackend::takeNotices() {
  DeviceChangeMessage message{};
  while (PeekDeviceChangeMessage(&message)) {
  }
}

HANDLE LinuxBackend::open(const std::string& path) {
  HANDLE handle = openPath(path);
  if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
  return handle;
}

void LinuxBackend::close(HANDLE handle) {
  // Forgotten first, or TearDown would close the handle a second time.
  handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
  EXPECT_EQ(CloseHandle(handle), TRUE);
}

BOOL LinuxBackend::write(HANDLE handle, const std::vector<std::uint8_t>& report) {
  ResetEvent(writeOverlapped.hEvent);
  if (WriteFile(handle, report.data(), static_cast<DWORD>(report.size()), nullptr,
                &writeOverlapped))
    return TRUE;
  if (GetLastError() != ERROR_IO_PENDING) return FALSE;
  if (WaitForSingleObject(writeOverlapped.hEvent, 1000) != WAIT_OBJECT_0) return FALSE;
  DWORD count = 0;
  return GetOverlappedResult(handle, &writeOverlapped, &count, FALSE);
}

// A timeout returns false without cancelling the read, so `buffer` must stay valid until the read
// completes or the handle is closed.
bool LinuxBackend::read(HANDLE handle, std::uint8_t* buffer, DWORD timeoutMs, DWORD* count) {
  ResetEvent(readOverlapped.hEvent);
  *count = 0;
  if (ReadFile(handle, buffer, 65, count, &readOverlapped)) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(readOverlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) return false;
  return GetOverlappedResult(handle, &readOverlapped, count, FALSE) == TRUE;
}

}  // namespace linux_backend_test
