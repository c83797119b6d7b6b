/*
 * Turns packet offsets into positions in two shared report buffers: requests are built in
 * state.txReport and replies decoded from state.rxReport, one byte further on than the packet
 * offset. A caller begins a request, adds its payload, calls exchange, and only then reads reply
 * fields. Values are assembled byte by byte, so the host's byte order does not matter.
 */
#include "isp/isp_packet.h"

#include <algorithm>
#include <cstring>

#include "core/updater_state.h"
#include "hid/report_exchange.h"

namespace isp {
namespace {

constexpr std::size_t kReportOffset = 1;  // the report ID comes first

}  // namespace

void beginFollowUp(std::uint32_t command) {
  state.txReport[0] = 0;
  putWord(kPacketCommand, command);
  putWord(kPacketNumber, state.packetNumber);
  ++state.packetNumber;  // from here on, the number the reply must carry
}

void beginRequest(std::uint32_t command) {
  std::fill_n(state.txReport.begin(), kReportSize, std::uint8_t{0});
  beginFollowUp(command);
}

void putWord(std::size_t packetOffset, std::uint32_t value) {
  std::uint8_t* p = &state.txReport[kReportOffset + packetOffset];
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putBytes(std::size_t packetOffset, const std::uint8_t* data, std::size_t length) {
  // Never past the packet, whatever the caller asks.
  if (packetOffset >= kPacketSize) return;
  // The check above keeps this subtraction from wrapping. At offset 16, a length of 60 is cut to
  // 48.
  length = std::min(length, kPacketSize - packetOffset);
  std::memcpy(&state.txReport[kReportOffset + packetOffset], data, length);
}

std::uint32_t replyWord(std::size_t packetOffset) {
  const std::uint8_t* p = &state.rxReport[kReportOffset + packetOffset];
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::uint16_t replyHalfWord(std::size_t packetOffset) {
  const std::uint8_t* p = &state.rxReport[kReportOffset + packetOffset];
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint8_t replyByte(std::size_t packetOffset) {
  return state.rxReport[kReportOffset + packetOffset];
}

bool exchange() {
  // A failed write skips the read, so state.rxReport may still hold an earlier reply.
  return writeReport() && readReport();
}

}  // namespace isp
