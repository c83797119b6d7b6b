// Output reports of one open device, written on a thread of their own.
//
// A write() to the hidraw node of a USB device returns only once the device has taken the
// report, whatever O_NONBLOCK says: the kernel sends it synchronously and waits up to the
// USB stack's time-out of several seconds for a device that does not take it. The updater
// gives a write 1000 ms, so the blocking call runs on a worker thread and the GUI thread
// only waits for its result, with a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/common/device_backend.h"
#include "platform/linux/device_file.h"

namespace platform::hidraw {

class ReportWriter {
 public:
  // Starts the worker thread; throws std::system_error if the system cannot start one.
  explicit ReportWriter(std::shared_ptr<DeviceFile> file);
  // Returns at once even if a write is stuck in the kernel (see report_writer.cpp).
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Hands one report to the worker. Done (or the error) if the write finished within a short
  // grace period, else WouldBlock. A report handed over while an earlier one is still being
  // written goes out after it; one that was waiting for its turn is replaced.
  IoStatus start(const std::uint8_t* report, std::size_t length);
  // Waits until the last report handed over has been written, or until the deadline:
  // its result, or WouldBlock. Without any write in flight: the result of the last one.
  IoStatus wait(std::chrono::steady_clock::time_point deadline);

  // The largest report hidraw takes (HID_MAX_BUFFER_SIZE); longer ones fail at once.
  static constexpr std::size_t kMaxReportSize = 16384;

 private:
  struct Shared;
  static void runWorker(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace platform::hidraw
