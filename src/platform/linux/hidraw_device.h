// One open hidraw node: the platform::BackendDevice of the Linux backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/common/device_backend.h"
#include "platform/linux/device_file.h"
#include "platform/linux/report_writer.h"

namespace platform::hidraw {

// CLOCK_MONOTONIC in milliseconds, wrapping at 2^32: the backend's clock, in which the
// deadlines of waitWrite and waitReadable are given.
std::uint32_t monotonicMilliseconds();

class HidrawDevice final : public BackendDevice {
 public:
  // `file` is an open hidraw node (or anything that reads and polls like one).
  // Throws std::system_error if the writer thread cannot be started.
  explicit HidrawDevice(std::shared_ptr<DeviceFile> file);

  bool attributes(std::uint16_t* vendorId, std::uint16_t* productId,
                  std::uint16_t* version) override;
  IoStatus startWrite(const std::uint8_t* report, std::size_t length) override;
  IoStatus waitWrite(std::uint32_t deadline) override;
  IoStatus readReport(std::uint8_t* out, std::size_t capacity, std::size_t* length) override;
  bool waitReadable(std::uint32_t deadline) override;
  // flock() on the node's descriptor. The lock lives on the device node itself, so it holds
  // between any two programs and users that open it (a lock file in a runtime folder is per
  // user, and outlives a crash as a stale file); the kernel drops it when the descriptor is
  // closed (after a write still in the kernel), however the program ends; and a node made anew for
  // another device starts free.
  LockStatus lockExclusive() override;

 private:
  std::shared_ptr<DeviceFile> file_;
  bool locked_ = false;
  ReportWriter writer_;  // declared last: its thread stops before anything else goes
};

// Opens a hidraw node for reading and writing without blocking. On failure: nullptr, and
// `*error` the errno of the open (or of starting the writer thread).
std::unique_ptr<BackendDevice> openHidrawDevice(const std::string& path, int* error);

}  // namespace platform::hidraw
