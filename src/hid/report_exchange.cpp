#include "hid/report_exchange.h"

#include <algorithm>

#include "core/pending_messages.h"
#include "core/updater_state.h"
#include "platform/log.h"
#include "platform/platform.h"

namespace {

// Offsets in the 65-byte report (report byte n + 1 is packet byte n).
constexpr std::size_t kReplyChecksumOffset = 1;      // packet bytes 0-1
constexpr std::size_t kReplyPacketNumberOffset = 5;  // packet bytes 4-7

std::uint32_t readLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void clearOffsets(OVERLAPPED& overlapped) {
  overlapped.Offset = 0;
  overlapped.OffsetHigh = 0;
}

// True when a handler has asked for the connection to end: no wait goes on, no packet goes
// out, until the run's exit has ended it.
bool endAsked() {
  return state.endRequested && !state.endingConnection;
}

// Lets the front end run between two slices of a wait on `handle`. False when the wait must
// end at once: a handler asked for the end of the connection, or the handle was closed or
// replaced meanwhile (its buffers then belong to nobody any more).
bool runWaitHook(HANDLE handle) {
  letPendingMessagesThrough();
  if (state.deviceHandle == handle && !endAsked()) return true;
  logDebug(lcIsp, "the connection ended while the boot loader was awaited");
  return false;
}

// Ends what is outstanding on `handle` before its buffers are used again: Windows reads
// state.txReport (and fills state.rxReport) until a transfer has completed, and a cancelled
// transfer completes on its own time, so the cancel is followed by a wait for each completion.
// CancelIo ends every transfer on the handle; a handle that is no longer open has nothing
// outstanding (its close ended it), and is not waited on.
void cancelAndAwait(HANDLE handle, bool read) {
  if (!CancelIo(handle)) return;
  DWORD count = 0;
  GetOverlappedResult(handle, &state.writeOverlapped, &count, TRUE);
  ResetEvent(state.writeEvent);
  if (read) {
    GetOverlappedResult(handle, &state.readOverlapped, &count, TRUE);
    ResetEvent(state.readEvent);
  }
}

}  // namespace

void endTransfersInProgress() {
  cancelAndAwait(state.deviceHandle, /*read=*/true);
}

void initExchange() {
  clearOffsets(state.writeOverlapped);
  state.writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  state.writeOverlapped.hEvent = state.writeEvent;
  clearOffsets(state.readOverlapped);
  state.readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  state.readOverlapped.hEvent = state.readEvent;
}

void pauseExchange(std::uint32_t milliseconds) {
  const HANDLE handle = state.deviceHandle;
  const DWORD start = GetTickCount();
  if (endAsked()) return;
  for (;;) {
    const std::uint32_t paused = GetTickCount() - start;
    if (paused >= milliseconds) return;
    Sleep(std::min(milliseconds - paused, kWaitSliceMs));
    // A connection that the hook ended has nothing left to pause for.
    if (GetTickCount() - start < milliseconds && !runWaitHook(handle)) return;
  }
}

std::uint16_t byteSum(const std::uint8_t* data, std::int32_t length) {
  std::uint16_t sum = 0;
  for (std::int32_t i = 0; i < length; ++i) sum = static_cast<std::uint16_t>(sum + data[i]);
  return sum;
}

bool writeReport() {
  ResetEvent(state.writeEvent);
  clearOffsets(state.writeOverlapped);
  state.readStatus = kReadOk;
  state.txChecksum = byteSum(&state.txReport[1], 64);
  if (endAsked()) return false;  // nothing more goes out before the connection ends
  logDebug(lcIsp, "send command 0x%02x packet %u", unsigned(readLe32(&state.txReport[1])),
           unsigned(readLe32(&state.txReport[5])));

  const HANDLE handle = state.deviceHandle;
  if (WriteFile(handle, state.txReport.data(), kReportSize, nullptr, &state.writeOverlapped))
    return true;
  switch (DWORD error = GetLastError()) {
    case ERROR_IO_PENDING: {
      const DWORD start = GetTickCount();
      for (;;) {
        const std::uint32_t waited = GetTickCount() - start;
        // Past the time-out (the hook ran long), one look whether the device took it meanwhile.
        const std::uint32_t slice =
            waited >= kWriteTimeoutMs ? 0 : std::min(kWriteTimeoutMs - waited, kWaitSliceMs);
        if (WaitForSingleObject(state.writeEvent, slice) != WAIT_TIMEOUT) break;
        if (GetTickCount() - start >= kWriteTimeoutMs) {
          logDebug(lcIsp, "write not taken within %u ms", kWriteTimeoutMs);
          cancelAndAwait(handle, /*read=*/false);  // the next packet is built in the same buffer
          return false;
        }
        if (!runWaitHook(handle)) {
          cancelAndAwait(handle, /*read=*/false);  // "run APROM" is built in the same buffer next
          return false;
        }
      }
      ResetEvent(state.writeEvent);
      SetLastError(ERROR_SUCCESS);
      return true;
    }
    case ERROR_SUCCESS:
      return true;
    default:
      logDebug(lcIsp, "write refused: error %u", error);
      return false;
  }
}

bool readReport() {
  state.readStatus = kReadOk;
  state.rxReport.fill(0);
  if (endAsked()) return false;
  ResetEvent(state.readEvent);
  clearOffsets(state.readOverlapped);

  const std::uint32_t timeout =
      state.currentCommand == 0xA0 ? kUpdateReplyTimeoutMs : kReplyTimeoutMs;
  // The handle the read is issued on: if the wait hook ends the connection, this one is gone.
  const HANDLE handle = state.deviceHandle;
  const DWORD start = GetTickCount();
  auto elapsed = [start] { return static_cast<std::uint32_t>(GetTickCount() - start); };
  auto timedOut = [&] { return elapsed() > timeout; };
  auto giveUp = [&] {
    // End the read still outstanding, so the next exchange may reuse the buffer and record.
    CancelIo(handle);
    state.readStatus = kReadTimeout;
    logDebug(lcIsp, "reply status -3: none for packet %u within %u ms", state.packetNumber,
             timeout);
    return false;
  };

  for (;;) {
    if (!ReadFile(handle, state.rxReport.data(), kReportSize, nullptr, &state.readOverlapped)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        ResetEvent(state.readEvent);
        // Sleep on the read's event until the reply arrives or the time-out passes: the
        // reply is taken as soon as it is there, without keeping a core busy meanwhile. The
        // sleep is cut into slices, with the wait hook between them.
        DWORD transferred = 0;
        while (!GetOverlappedResult(handle, &state.readOverlapped, &transferred, FALSE)) {
          // Any other error: the completion check below reports the failure.
          if (GetLastError() != ERROR_IO_INCOMPLETE) break;
          const std::uint32_t waited = elapsed();
          if (waited > timeout) return giveUp();
          const std::uint32_t slice = std::min(timeout - waited + 1, kWaitSliceMs);
          if (WaitForSingleObject(state.readEvent, slice) == WAIT_TIMEOUT && !timedOut() &&
              !runWaitHook(handle))
            return false;
        }
      } else if (error != ERROR_SUCCESS) {
        logDebug(lcIsp, "read refused: error %u", error);
        return false;
      }
    }

    ResetEvent(state.readEvent);
    DWORD received = 0;
    if (!GetOverlappedResult(handle, &state.readOverlapped, &received, FALSE)) {
      logDebug(lcIsp, "read failed: error %u", GetLastError());
      return false;
    }
    if (received == 0) {  // an empty completion is no reply: read again
      if (timedOut()) return giveUp();
      continue;
    }
    if (received < kReportSize) {
      state.readStatus = kReadShort;
      ++state.packetNumber;
      logDebug(lcIsp, "reply status -1: %u bytes", received);
      return false;
    }
    const std::uint32_t replyNumber = readLe32(&state.rxReport[kReplyPacketNumberOffset]);
    if (replyNumber != state.packetNumber) {  // a stale reply: drop it and read the next
      logDebug(lcIsp, "dropped reply %u, waiting for %u", replyNumber, state.packetNumber);
      if (timedOut()) return giveUp();
      continue;
    }
    const std::uint16_t replyChecksum = std::uint16_t(
        state.rxReport[kReplyChecksumOffset] | state.rxReport[kReplyChecksumOffset + 1] << 8);
    if (replyChecksum != state.txChecksum) {
      state.readStatus = kReadChecksumMismatch;
      ++state.packetNumber;
      logDebug(lcIsp, "reply status -2: checksum 0x%04x, sent 0x%04x", replyChecksum,
               state.txChecksum);
      return false;
    }
    ++state.packetNumber;
    logDebug(lcIsp, "reply status 0: packet %u", replyNumber);
    return true;
  }
}
