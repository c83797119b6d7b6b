// A HID interface on the emulated bus whose answers a test scripts request by request: the
// smallest boot loader there is, for tests of the exchange itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/emulated/emulated_bus.h"

namespace testing_support {

struct ScriptedReply {
  std::vector<std::uint8_t> bytes;  // the input report (without report ID)
  std::uint32_t delayMs = 0;
};

struct ScriptedAnswer {
  bool writeHangs = false;              // the write is never taken
  std::vector<ScriptedReply> replies;   // in order
  std::uint32_t writeTakenAfterMs = 0;  // the device holds the write this long first
};

class ScriptedDevice : public emulated::VirtualHidDevice {
 public:
  using Script = std::function<ScriptedAnswer(const std::uint8_t* packet)>;

  ScriptedDevice(std::uint16_t vendor, std::uint16_t product, Script script = {})
      : vendor_(vendor), product_(product), script_(std::move(script)) {}

  std::uint16_t vendorId() const override { return vendor_; }
  std::uint16_t productId() const override { return product_; }

  WriteOutcome receive(emulated::Bus& bus, int interfaceId, const std::uint8_t* report,
                       std::size_t length) override {
    std::vector<std::uint8_t> packet(report + 1, report + length);
    packet.resize(64);
    received.push_back(packet);
    if (!script_) return WriteOutcome::taken();
    ScriptedAnswer answer = script_(packet.data());
    if (answer.writeHangs) return WriteOutcome::neverCompletes();
    // Reply delays count from the moment the device takes the report.
    for (ScriptedReply& reply : answer.replies)
      bus.sendInput(interfaceId, std::move(reply.bytes), answer.writeTakenAfterMs + reply.delayMs);
    return WriteOutcome::takenAfter(answer.writeTakenAfterMs);
  }

  void setScript(Script script) { script_ = std::move(script); }

  std::vector<std::vector<std::uint8_t>> received;  // packets as received (64 bytes)

 private:
  std::uint16_t vendor_, product_;
  Script script_;
};

// The reply a well-behaved boot loader gives: checksum of the request, its number + 1.
inline std::vector<std::uint8_t> goodReply(const std::uint8_t* packet,
                                           std::vector<std::uint8_t> payload = {}) {
  std::vector<std::uint8_t> reply(64, 0);
  std::uint16_t sum = 0;
  for (int i = 0; i < 64; ++i) sum = static_cast<std::uint16_t>(sum + packet[i]);
  reply[0] = static_cast<std::uint8_t>(sum);
  reply[1] = static_cast<std::uint8_t>(sum >> 8);
  std::uint32_t number =
      (packet[4] | packet[5] << 8 | packet[6] << 16 | std::uint32_t(packet[7]) << 24) + 1;
  for (int i = 0; i < 4; ++i) reply[4 + i] = static_cast<std::uint8_t>(number >> (8 * i));
  for (std::size_t i = 0; i < payload.size() && 8 + i < 64; ++i) reply[8 + i] = payload[i];
  return reply;
}

// A boot loader that lets a whole run succeed for variant 8 (identification "QLW38470A100",
// version 0x23): every request answered at once, the stream's replies carrying
// `streamChecksum`. `holdWriteMs(command)` says how long the device holds the write of a
// request before it takes it (0: not at all); `onRequest` sees each request as it comes.
inline ScriptedDevice::Script wholeRunLoader(
    std::uint16_t streamChecksum, std::function<std::uint32_t(std::uint8_t command)> holdWriteMs,
    std::function<void(std::uint8_t command)> onRequest = {}) {
  return [=](const std::uint8_t* packet) {
    const std::uint8_t command = packet[0];
    if (onRequest) onRequest(command);
    ScriptedAnswer answer;
    answer.writeTakenAfterMs = holdWriteMs ? holdWriteMs(command) : 0;
    std::vector<std::uint8_t> payload;
    if (command == 0xA6) {
      const char text[] = "QLW38470A100";
      payload.push_back(0x23);
      payload.insert(payload.end(), text, text + 12);
    } else if (command == 0xB1) {
      payload = {0x00, 0x51, 0x23, 0x00};
    } else if (command == 0xA0 || command == 0x00) {
      payload = {static_cast<std::uint8_t>(streamChecksum),
                 static_cast<std::uint8_t>(streamChecksum >> 8)};
    }
    if (command != 0xAB) answer.replies.push_back({goodReply(packet, payload)});
    return answer;
  };
}

}  // namespace testing_support
