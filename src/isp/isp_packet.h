// The boot loader's ISP packets, declared once.
//
// Request (64 bytes, report bytes 1..64): bytes 0-3 command, 4-7 packet number, 8-63 payload.
// Reply: bytes 0-1 the 16-bit sum of the request as sent, 4-7 the request's number + 1,
// 8-63 payload. All fields little-endian. Every packet goes out through the same steps:
// build it in state.txReport, advance state.packetNumber, writeReport, readReport.
#pragma once

#include <cstddef>
#include <cstdint>

namespace isp {

enum Command : std::uint32_t {
  kCmdUpdateAprom = 0xA0,   // first packet of an update stream: address, length, 48 bytes
  kCmdContinue = 0x00,      // continuation packet of the stream: 56 data bytes
  kCmdResend = 0xFF,        // resend request after a short or mismatched reply
  kCmdReadConfig = 0xA2,    // reply: Config0, Config1
  kCmdSyncPackno = 0xA4,    // payload: the packet number again
  kCmdGetVersion = 0xA6,    // reply: version byte, 12-byte identification text
  kCmdFlashSize = 0xAA,     // payload: flash size (older boot loaders)
  kCmdRunAprom = 0xAB,      // leave the boot loader; no reply
  kCmdGetDeviceId = 0xB1,   // reply: part ID
  kCmdReadChecksum = 0xC8,  // payload: address, length; reply: 16-bit checksum
};

// Packet offsets (report offset = packet offset + 1).
inline constexpr std::size_t kPacketCommand = 0;
inline constexpr std::size_t kPacketNumber = 4;
inline constexpr std::size_t kPacketPayload = 8;
inline constexpr std::size_t kPacketSize = 64;
inline constexpr std::size_t kFirstPacketData = 16;  // data bytes of the 0xA0 packet
inline constexpr std::size_t kFirstPacketDataSize = 48;
inline constexpr std::size_t kContinueDataSize = 56;

// Boot loaders from this version on report the image checksum at the end of the stream;
// older ones must be told the flash size (0xAA) and asked for the checksum (0xC8).
inline constexpr std::uint8_t kFirstLoaderWithStreamChecksum = 0x23;

// Starts a new request: clears report bytes 0..64, puts the command and the current packet
// number in place and advances the packet number.
void beginRequest(std::uint32_t command);
// Starts a request over what the previous one left in the report (continuation and resend
// packets): only the report ID, command and packet number change.
void beginFollowUp(std::uint32_t command);

void putWord(std::size_t packetOffset, std::uint32_t value);
void putBytes(std::size_t packetOffset, const std::uint8_t* data, std::size_t length);
std::uint32_t replyWord(std::size_t packetOffset);
std::uint16_t replyHalfWord(std::size_t packetOffset);
std::uint8_t replyByte(std::size_t packetOffset);

// Writes the request and reads its reply; false if either failed (readStatus says why).
bool exchange();

}  // namespace isp
