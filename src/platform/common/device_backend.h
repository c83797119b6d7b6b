// The small interface between the common part of the platform layer (handles, events,
// overlapped transfers, SetupAPI, notifications) and a backend that reaches devices.
//
// A backend knows nothing of handles or events: it lists HID interfaces, opens one, moves
// single reports without blocking, waits with a deadline, and tells of arrivals and removals.
// Exactly one backend is linked into a program; it provides platformBackend().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct HidInterfaceInfo {
  std::string path;  // what CreateFileA opens, e.g. "/dev/hidraw3"
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string port;  // the USB port (see platform::devicePort); empty when unknown
};

enum class IoStatus {
  Done,        // the transfer completed
  WouldBlock,  // nothing to read yet / the write is still in progress
  Gone,        // the device has gone away (unplugged); every later transfer fails too
  Failed,      // any other error
};

enum class OpenError { None, NotFound, AccessDenied, Failed };

enum class LockStatus {
  Held,           // this device now holds the claim on its path (or held it already)
  HeldElsewhere,  // another open of the same path, in any program, holds it
  Failed,         // the system would not say
};

// One open HID interface.
class BackendDevice {
 public:
  virtual ~BackendDevice() = default;

  virtual bool attributes(std::uint16_t* vendorId, std::uint16_t* productId,
                          std::uint16_t* version) = 0;

  // Starts sending one output report (64 bytes after the report ID, which is passed too: 65
  // bytes). Done when the device has taken it, WouldBlock while it is still in progress (then
  // waitWrite ends it), Gone/Failed on error. Only one write is in progress at a time.
  virtual IoStatus startWrite(const std::uint8_t* report, std::size_t length) = 0;
  // Waits for the write in progress until the deadline (in the backend's clock, as
  // tickCount). WouldBlock if it is still in progress then.
  virtual IoStatus waitWrite(std::uint32_t deadline) = 0;

  // Takes one input report without blocking, without the report ID (the boot loader's reports
  // are unnumbered): up to `capacity` bytes into `out`, the count in `*length`.
  virtual IoStatus readReport(std::uint8_t* out, std::size_t capacity, std::size_t* length) = 0;
  // Waits until a report can be read, or the device is gone, or the deadline passes. Returns
  // true unless the deadline passed first.
  virtual bool waitReadable(std::uint32_t deadline) = 0;

  // Claims the device's path for this open alone, without waiting; the claim ends with this
  // object. It must hold across programs and users and end by itself when a program dies: a
  // lock on the open node (Linux: flock), or a named mutex derived from the path (Windows),
  // never an open without sharing.
  virtual LockStatus lockExclusive() = 0;
};

struct DeviceNotice {
  enum class Kind { InterfaceArrival, InterfaceRemoval, OtherRemoval } kind;
  std::string path;  // the interface's path, for interface notices
};

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;

  // The HID interfaces present now, in a stable order (by path).
  virtual std::vector<HidInterfaceInfo> enumerate() = 0;
  virtual std::unique_ptr<BackendDevice> open(const std::string& path, OpenError* error) = 0;
  // The interfaces present now with whether this user may open each, without opening any.
  virtual std::vector<InterfaceAccess> interfaceAccess() = 0;

  // Readable when notices may be waiting; takeNotice returns them one at a time.
  virtual int noticeFd() = 0;
  virtual bool takeNotice(DeviceNotice* notice) = 0;

  // The backend's clock, in milliseconds (wrapping), and a pause on it.
  virtual std::uint32_t tickCount() = 0;
  virtual void sleep(std::uint32_t milliseconds) = 0;
};

// The one backend of this program.
DeviceBackend& platformBackend();

// Deadlines are tick counts; this compares them as the wrapping counter requires.
inline bool deadlinePassed(std::uint32_t now, std::uint32_t deadline) {
  return static_cast<std::int32_t>(now - deadline) >= 0;
}
inline std::uint32_t timeLeft(std::uint32_t now, std::uint32_t deadline) {
  return deadlinePassed(now, deadline) ? 0 : deadline - now;
}

}  // namespace platform
