// An open hidraw file descriptor, shared by the GUI thread (reads) and the device's writer
// thread (writes). Whoever lets go of it last closes it, so a write still running in the
// kernel never sees its descriptor closed (or reused) under it.
#pragma once

#include <unistd.h>

#include <atomic>

namespace platform::hidraw {

class DeviceFile {
 public:
  explicit DeviceFile(int fd) : fd_(fd) {}
  ~DeviceFile() { ::close(fd_); }
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  int fd() const { return fd_; }

  // Once a transfer has found the device unplugged, every later one fails at once.
  bool gone() const { return gone_.load(std::memory_order_acquire); }
  void markGone() { gone_.store(true, std::memory_order_release); }

 private:
  const int fd_;
  std::atomic<bool> gone_{false};
};

// The errors with which hidraw and the USB stack tell that the device has been unplugged:
// hidraw answers ENODEV (write, ioctl) and EIO (read) once its device is gone, and a
// transfer cut off by the unplug ends with ESHUTDOWN.
bool isDisconnectError(int error);

}  // namespace platform::hidraw
