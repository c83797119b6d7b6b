// Test helpers for the virtual controller: build request packets, talk to the boot loader
// through the emulated backend as the platform layer does, and name the bus's notices.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/device_backend.h"
#include "platform/emulated/emulated_bus.h"
#include "platform/emulated/virtual_controller.h"

namespace emulated_test {

using emulated::Bus;
using emulated::VirtualController;
using Packet = std::array<std::uint8_t, 64>;
using Bytes = std::vector<std::uint8_t>;

inline void putLe32(Packet& packet, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) packet[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at)) |
         static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
         static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 |
         static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

inline std::uint16_t le16(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// The 16-bit wrapping sum, written out independently of the model's.
inline std::uint16_t sum16(const std::uint8_t* data, std::size_t length) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint16_t>(sum + data[i]);
  return sum;
}
inline std::uint16_t sum16(const Packet& packet) {
  return sum16(packet.data(), packet.size());
}

// A request: command, packet number, then 32-bit words at the given packet offsets.
inline Packet makeRequest(std::uint32_t command, std::uint32_t number,
                          std::vector<std::pair<std::size_t, std::uint32_t>> words = {}) {
  Packet packet{};
  putLe32(packet, 0, command);
  putLe32(packet, 4, number);
  for (auto [at, value] : words) putLe32(packet, at, value);
  return packet;
}

// An open connection to one interface of the emulated bus, through the backend's own device
// object (the layer that CreateFileA/WriteFile/ReadFile sit on).
class LoaderLink {
 public:
  explicit LoaderLink(std::uint16_t vendorId = VirtualController::kLoaderVendorId) {
    platform::DeviceBackend& backend = platform::platformBackend();
    for (const platform::HidInterfaceInfo& info : backend.enumerate()) {
      if (info.vendorId != vendorId) continue;
      platform::OpenError error = platform::OpenError::None;
      device_ = backend.open(info.path, &error);
    }
  }
  bool isOpen() const { return device_ != nullptr; }

  // Writes one 65-byte output report (report ID 0, then the packet).
  platform::IoStatus send(const Packet& packet) {
    std::array<std::uint8_t, 65> report{};
    std::copy(packet.begin(), packet.end(), report.begin() + 1);
    return sendRaw(report.data(), report.size());
  }
  platform::IoStatus sendRaw(const std::uint8_t* report, std::size_t length) {
    if (!device_) return platform::IoStatus::Failed;
    return device_->startWrite(report, length);
  }

  // The next input report arriving within `withinMs` on the bus clock; nothing if none comes
  // (readStatus() then says whether the device has gone).
  std::optional<Bytes> receive(std::uint32_t withinMs = 1000) {
    if (!device_) return std::nullopt;
    device_->waitReadable(Bus::instance().now() + withinMs);
    Bytes report(256);
    std::size_t length = 0;
    status_ = device_->readReport(report.data(), report.size(), &length);
    if (status_ != platform::IoStatus::Done) return std::nullopt;
    report.resize(length);
    return report;
  }
  platform::IoStatus readStatus() const { return status_; }

  // One request and its reply, which must come.
  Bytes exchange(const Packet& packet) {
    EXPECT_EQ(send(packet), platform::IoStatus::Done);
    std::optional<Bytes> reply = receive();
    EXPECT_TRUE(reply.has_value())
        << "no reply to command " << le32(Bytes(packet.begin(), packet.end()), 0);
    return reply.value_or(Bytes{});
  }

 private:
  std::unique_ptr<platform::BackendDevice> device_;
  platform::IoStatus status_ = platform::IoStatus::Done;
};

// A clean bus with one controller on it. Mixed into the fixtures.
class ControllerBench {
 protected:
  ControllerBench() { bus.reset(); }
  ~ControllerBench() { bus.reset(); }

  // Plugs the controller in as its boot loader and opens it; the notices so far are taken.
  LoaderLink startLoader() {
    controller.plugInBootLoader();
    takeNotices();
    return LoaderLink{};
  }

  // The notices waiting on the bus, as "+pad", "-loader", ...: an arrival is named by what is
  // attached at its path now ("+gone" if it has already left again), a removal by its arrival.
  std::vector<std::string> takeNotices() {
    std::vector<std::string> names;
    Bus::Notice notice;
    while (bus.takeNotice(&notice)) {
      if (notice.kind == Bus::Notice::Kind::Arrival) {
        Bus::Interface* iface = bus.findByPath(notice.path);
        std::string role = iface == nullptr ? "gone"
                           : iface->device->vendorId() == VirtualController::kPadVendorId
                               ? "pad"
                               : "loader";
        roles_[notice.path] = role;
        names.push_back("+" + role);
      } else if (notice.kind == Bus::Notice::Kind::Removal) {
        names.push_back("-" + roles_[notice.path]);
      }
    }
    return names;
  }

  Bus& bus = Bus::instance();
  VirtualController controller;

 private:
  std::map<std::string, std::string> roles_;
};

}  // namespace emulated_test
