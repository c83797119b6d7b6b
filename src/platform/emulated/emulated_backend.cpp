// The device backend over the in-process bus of virtual devices.
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/common/device_backend.h"
#include "platform/emulated/emulated_bus.h"

namespace emulated {
namespace {

using platform::IoStatus;

// Carries the platform's device calls onto the one in-process bus. The backend lists and opens
// interfaces by path; an open device then finds its interface again by id whenever it needs it, so
// an unplug shows as a null lookup and not as a dangling pointer. A write goes straight into the
// virtual device, which may queue a reply on the bus for waitReadable and readReport to pick up.
// Waits and sleeps run on the bus clock, which carries out scheduled actions meanwhile.
class EmulatedDevice final : public platform::BackendDevice {
 public:
  EmulatedDevice(Bus& bus, int interfaceId, std::string path)
      : bus_(bus), interfaceId_(interfaceId), path_(std::move(path)) {}
  // The claim ends only if this handle holds it, so closing a handle that was refused leaves the
  // holder's claim alone. The close balances noteOpened in open().
  ~EmulatedDevice() override {
    bus_.unlock(path_, this);
    bus_.noteClosed();
  }

  bool attributes(std::uint16_t* vendorId, std::uint16_t* productId,
                  std::uint16_t* version) override {
    Bus::Interface* iface = bus_.find(interfaceId_);
    if (iface == nullptr) return false;
    *vendorId = iface->device->vendorId();
    *productId = iface->device->productId();
    *version = iface->device->versionNumber();
    return true;
  }

  IoStatus startWrite(const std::uint8_t* report, std::size_t length) override {
    bus_.runDue();
    // Looked up after runDue, because an action run there may detach the interface.
    Bus::Interface* iface = bus_.find(interfaceId_);
    if (iface == nullptr) return IoStatus::Gone;
    // Keep the device alive while it handles the report: it may unplug itself.
    std::shared_ptr<VirtualHidDevice> device = iface->device;
    const VirtualHidDevice::WriteOutcome outcome =
        device->receive(bus_, interfaceId_, report, length);
    // Each write gets a fresh flag, so a late action from an earlier write cannot complete this
    // one. takenAfter(5) starts false and turns true 5 ms on; neverCompletes() stays false.
    writeTaken_ = std::make_shared<bool>(outcome.completes && outcome.delayMs == 0);
    if (*writeTaken_) return IoStatus::Done;
    // The action shares the flag, not this device, so it may run after the handle is closed.
    if (outcome.completes) {
      // Taken later, on the bus clock: a wait for it ends then, not at its deadline.
      bus_.schedule(outcome.delayMs, [taken = writeTaken_] { *taken = true; });
    }
    return IoStatus::WouldBlock;
  }

  IoStatus waitWrite(std::uint32_t deadline) override {
    auto gone = [this] { return bus_.find(interfaceId_) == nullptr; };
    bus_.waitUntil(deadline, [&] { return *writeTaken_ || gone(); });
    // Tested before gone(): a report taken just before an unplug still counts as written.
    if (*writeTaken_) return IoStatus::Done;
    return gone() ? IoStatus::Gone : IoStatus::WouldBlock;
  }

  IoStatus readReport(std::uint8_t* out, std::size_t capacity, std::size_t* length) override {
    bus_.runDue();
    Bus::Interface* iface = bus_.find(interfaceId_);
    if (iface == nullptr) return IoStatus::Gone;
    // Only the front report counts: one due at 5 ms waits behind one due at 10 ms.
    if (!reportReady(*iface)) return IoStatus::WouldBlock;
    std::vector<std::uint8_t> bytes = std::move(iface->input.front().bytes);
    iface->input.pop_front();
    *length = std::min(capacity, bytes.size());
    // The report has left the queue, so a 64-byte one read into 32 bytes loses its second half.
    std::memcpy(out, bytes.data(), *length);
    return IoStatus::Done;
  }

  bool waitReadable(std::uint32_t deadline) override {
    return bus_.waitUntil(deadline, [this] {
      Bus::Interface* iface = bus_.find(interfaceId_);
      // An unplug also ends the wait with true; the next readReport then returns Gone.
      return iface == nullptr || reportReady(*iface);
    });
  }

  platform::LockStatus lockExclusive() override {
    // A table in this process, keyed by path like the real claims; another program's claim
    // is the test's to set (Bus::setLockedElsewhere).
    return bus_.lock(path_, this) ? platform::LockStatus::Held
                                  : platform::LockStatus::HeldElsewhere;
  }

 private:
  bool reportReady(const Bus::Interface& iface) { return bus_.inputReady(iface); }

  Bus& bus_;
  // The bus keeps counting ids up, even across reset(), so an old handle cannot reach a device
  // attached later at the same path.
  int interfaceId_;
  // Kept here because the claim must still be released after the interface has gone.
  std::string path_;
  // Whether the device has taken the last report written; shared with the bus's scheduled
  // action that sets it for a write taken late.
  std::shared_ptr<bool> writeTaken_ = std::make_shared<bool>(true);
};

class EmulatedBackend final : public platform::DeviceBackend {
 public:
  std::vector<platform::HidInterfaceInfo> enumerate() override {
    Bus& bus = Bus::instance();
    bus.runDue();
    std::vector<platform::HidInterfaceInfo> result;
    for (const std::string& path : bus.paths()) {
      Bus::Interface* iface = bus.findByPath(path);
      result.push_back({path, iface->device->vendorId(), iface->device->productId(), iface->port});
    }
    return result;
  }

  std::unique_ptr<platform::BackendDevice> open(const std::string& path,
                                                platform::OpenError* error) override {
    Bus& bus = Bus::instance();
    bus.runDue();
    Bus::Interface* iface = bus.findByPath(path);
    if (iface == nullptr) {
      *error = platform::OpenError::NotFound;
      return nullptr;
    }
    // Checked only here, so withdrawing access later leaves open handles working.
    if (!iface->openable) {
      *error = platform::OpenError::AccessDenied;
      return nullptr;
    }
    bus.noteOpened(path);
    return std::make_unique<EmulatedDevice>(bus, iface->id, path);
  }

  std::vector<platform::InterfaceAccess> interfaceAccess() override {
    Bus& bus = Bus::instance();
    bus.runDue();
    std::vector<platform::InterfaceAccess> result;
    for (const std::string& path : bus.paths()) {
      const Bus::Interface* iface = bus.findByPath(path);
      result.push_back({path, iface->device->vendorId(), iface->device->productId(),
                        iface->openable ? platform::Access::Granted : platform::Access::Denied,
                        iface->port});
    }
    return result;
  }

  int noticeFd() override { return Bus::instance().noticeFd(); }

  // Hands over one notice per call, oldest first; on false, `notice` is left untouched.
  bool takeNotice(platform::DeviceNotice* notice) override {
    Bus::Notice n;
    if (!Bus::instance().takeNotice(&n)) return false;
    using Kind = platform::DeviceNotice::Kind;
    notice->kind = n.kind == Bus::Notice::Kind::Arrival   ? Kind::InterfaceArrival
                   : n.kind == Bus::Notice::Kind::Removal ? Kind::InterfaceRemoval
                                                          : Kind::OtherRemoval;
    notice->path = n.path;
    return true;
  }

  // Wraps at 32 bits, so compare ticks by their difference.
  std::uint32_t tickCount() override { return Bus::instance().now(); }

  void sleep(std::uint32_t milliseconds) override { Bus::instance().advance(milliseconds); }
};

}  // namespace
}  // namespace emulated

platform::DeviceBackend& platform::platformBackend() {
  static emulated::EmulatedBackend backend;
  return backend;
}

bool ReachesRealDevices() {
  return false;  // the virtual controller on the emulated bus
}
