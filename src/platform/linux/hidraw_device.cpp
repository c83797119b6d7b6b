#include "platform/linux/hidraw_device.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/log.h"

namespace platform::hidraw {

bool isDisconnectError(int error) {
  return error == ENODEV || error == EIO || error == ESHUTDOWN;
}

std::uint32_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

HidrawDevice::HidrawDevice(std::shared_ptr<DeviceFile> file)
    : file_(std::move(file)), writer_(file_) {}

bool HidrawDevice::attributes(std::uint16_t* vendorId, std::uint16_t* productId,
                              std::uint16_t* version) {
  hidraw_devinfo info{};
  if (::ioctl(file_->fd(), HIDIOCGRAWINFO, &info) < 0) {
    const int error = errno;
    if (isDisconnectError(error)) file_->markGone();
    logDebug(lcDevice, "ioctl (HIDIOCGRAWINFO): %s", strerror(error));
    return false;
  }
  *vendorId = static_cast<std::uint16_t>(info.vendor);
  *productId = static_cast<std::uint16_t>(info.product);
  *version = 0;  // hidraw does not tell the device's release number
  return true;
}

IoStatus HidrawDevice::startWrite(const std::uint8_t* report, std::size_t length) {
  // hidraw takes the report ID as the first byte, so the 65 bytes go out as they are.
  return writer_.start(report, length);
}

IoStatus HidrawDevice::waitWrite(std::uint32_t deadline) {
  const std::uint32_t left = timeLeft(monotonicMilliseconds(), deadline);
  return writer_.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(left));
}

IoStatus HidrawDevice::readReport(std::uint8_t* out, std::size_t capacity, std::size_t* length) {
  *length = 0;
  if (file_->gone()) return IoStatus::Gone;
  if (out == nullptr || capacity == 0) return IoStatus::Failed;
  for (;;) {
    // One read() is one input report; hidraw drops what does not fit into `capacity`.
    const ssize_t count = ::read(file_->fd(), out, capacity);
    if (count > 0) {
      *length = static_cast<std::size_t>(count);
      return IoStatus::Done;
    }
    if (count == 0) {
      // hidraw never ends a read with nothing for a device that is still there.
      file_->markGone();
      return IoStatus::Gone;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::WouldBlock;
    if (isDisconnectError(errno)) {
      file_->markGone();
      return IoStatus::Gone;
    }
    logDebug(lcDevice, "read: %s", strerror(errno));
    return IoStatus::Failed;
  }
}

bool HidrawDevice::waitReadable(std::uint32_t deadline) {
  for (;;) {
    if (file_->gone()) return true;
    const std::uint32_t now = monotonicMilliseconds();
    const std::uint32_t left = timeLeft(now, deadline);
    pollfd entry{file_->fd(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;  // the read that follows reports what is wrong
    }
    if (ready == 0) {
      // poll() counts in whole milliseconds from a point between two ticks: go round until
      // the deadline has passed on the backend's own clock.
      if (deadlinePassed(monotonicMilliseconds(), deadline)) return false;
      continue;
    }
    if ((entry.revents & POLLIN) != 0) return true;
    // hidraw's poll answers POLLERR | POLLHUP once the device has gone (hidapi's
    // linux/hid.c takes it as the disconnect too); reports already queued still come with
    // POLLIN and are read first, and then the reads fail with EIO.
    if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) file_->markGone();
    return true;
  }
}

std::unique_ptr<BackendDevice> openHidrawDevice(const std::string& path, int* error) {
  *error = 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  std::shared_ptr<DeviceFile> file;
  try {
    file = std::make_shared<DeviceFile>(fd);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    *error = ENOMEM;
    return nullptr;
  }
  try {
    return std::make_unique<HidrawDevice>(std::move(file));
  } catch (const std::system_error& failure) {
    // No thread for the writes (the descriptor is closed with `file`).
    *error = failure.code().value() != 0 ? failure.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
  }
  logWarning(lcDevice, "cannot set up %s: %s", path.c_str(), strerror(*error));
  return nullptr;
}

}  // namespace platform::hidraw
