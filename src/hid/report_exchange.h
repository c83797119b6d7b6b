// Moving one 65-byte report to the boot loader and its reply back.
//
// A caller builds the packet in state.txReport, places state.packetNumber in it and adds 1,
// then calls writeReport() and, only if that succeeded, readReport(). The reply is accepted
// only when it is a full report carrying state.packetNumber and the checksum of the packet
// sent; state.readStatus then tells why a read failed.
//
// No wait of the exchange blocks for long. A wait for a reply, for a write the device has not
// taken yet, or a pause is cut into slices of at most kWaitSliceMs; between two slices the
// exchange lets the front end's pending messages through (core/pending_messages.h), so that a
// window keeps repainting and answering its window manager while the boot loader is slow or
// silent. That does not happen while a reply is at hand, so an exchange at a device's normal
// pace never lets messages through, and time-outs count from the start of the wait as before.
//
// A handler run there may ask for the end of the connection (state.endRequested: a window
// closed mid-run, a signal). The wait then ends at the next slice, and every later write,
// read or pause fails at once without touching the device, until disconnect() has ended the
// connection; such a failure has readStatus 0 and packetNumber unchanged. A wait whose device
// handle was closed or replaced meanwhile ends the same way.
#pragma once

#include <cstddef>
#include <cstdint>

// readStatus values.
inline constexpr std::int32_t kReadOk = 0;  // also: a failure of the I/O services
inline constexpr std::int32_t kReadShort = -1;
inline constexpr std::int32_t kReadChecksumMismatch = -2;
inline constexpr std::int32_t kReadTimeout = -3;

inline constexpr std::uint32_t kWriteTimeoutMs = 1000;
inline constexpr std::uint32_t kUpdateReplyTimeoutMs = 20000;  // command 0xA0 (erase, stream)
inline constexpr std::uint32_t kReplyTimeoutMs = 5000;         // every other command
// The longest the exchange waits without calling the wait hook: short enough for smooth
// repainting, long enough that a silent boot loader costs no noticeable CPU.
inline constexpr std::uint32_t kWaitSliceMs = 20;

// Creates the two events and prepares the two overlapped records (once, at start-up).
void initExchange();

// The 16-bit wrapping sum of `length` bytes; 0 for a length of 0 or less.
std::uint16_t byteSum(const std::uint8_t* data, std::int32_t length);

// Sends report bytes 0..64 of state.txReport. False if the device refused it or did not take
// it within 1000 ms; a write not taken is cancelled and awaited before this returns, so the
// caller may build the next packet in state.txReport at once.
bool writeReport();

// Waits for the reply to the packet last written (20 s for 0xA0, else 5 s).
bool readReport();

// Cancels the transfers outstanding on state.deviceHandle and waits until each has completed,
// so that state.txReport and state.rxReport may be used again (a handler that must end the
// connection at once, from inside a wait of the exchange).
void endTransfersInProgress();

// Pauses for `milliseconds` on the device clock, letting messages through between slices.
void pauseExchange(std::uint32_t milliseconds);
