// What the tests of the Linux backend share: faked devices plugged for one test and
// unplugged after it, and the platform services used the way the updater uses them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "umockdev_hid.h"

namespace linux_backend_test {

constexpr std::uint16_t kLoaderVendor = 0x0416, kLoaderProduct = 0xA316;
constexpr std::uint16_t kPadVendor = 0x054C, kPadProduct = 0x05C4;

GUID hidGuid();
// The device paths of the HID class, walked with SetupAPI as the updater walks them.
std::vector<std::string> hidPaths();
// CreateFileA with the updater's arguments (read and write, overlapped).
HANDLE openPath(const std::string& path);
// 65 bytes: report ID 0, then 64 bytes that differ with `seed`.
std::vector<std::uint8_t> outputReport(std::uint8_t seed);

// A faked device that keeps every report it receives and answers each with the 64 bytes
// after the report ID, inverted: a reply shows which report it belongs to.
class InvertingDevice {
 public:
  static std::vector<std::uint8_t> replyTo(const std::vector<std::uint8_t>& report);
  umockdev_hid::Responder responder();
  std::vector<std::vector<std::uint8_t>> reports();

 private:
  std::mutex mutex_;  // the responder runs on umockdev's thread
  std::vector<std::vector<std::uint8_t>> received_;
};

class LinuxBackend : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Plugs in a faked device that is unplugged again after the test; returns its node.
  std::string plug(std::uint16_t vendorId, std::uint16_t productId,
                   umockdev_hid::Responder responder = nullptr, int number = -1,
                   std::string port = {});
  // The same for a HID device that no USB device carries (Bluetooth, uhid).
  std::string plugWithoutUsb(std::uint16_t vendorId, std::uint16_t productId);
  void unplug(const std::string& node);

  // The GUI takes device-change messages as they come, and so must a test that does not look
  // at them: umockdev's event sockets hold ten events, and it ends the process when one is
  // full. Tests of the messages themselves take them instead.
  virtual void afterDeviceChange() { takeNotices(); }
  static void takeNotices();

  // Opened handles are closed after the test.
  HANDLE open(const std::string& path);
  void close(HANDLE handle);

  // Writes one report as the updater does: at once, or pending and then waited for (1000 ms).
  BOOL write(HANDLE handle, const std::vector<std::uint8_t>& report);
  // Reads one report: true and the byte count once it has completed within `timeoutMs`.
  bool read(HANDLE handle, std::uint8_t* buffer, DWORD timeoutMs, DWORD* count);

  umockdev_hid::Testbed& bed = umockdev_hid::Testbed::instance();
  OVERLAPPED writeOverlapped{};
  OVERLAPPED readOverlapped{};

 private:
  std::vector<std::string> nodes_;
  std::vector<HANDLE> handles_;
};

}  // namespace linux_backend_test
