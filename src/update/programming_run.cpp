#include "update/programming_run.h"

#include <algorithm>
#include <string>

#include "core/updater_state.h"
#include "hid/report_exchange.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "platform/log.h"
#include "update/hardware_variants.h"

namespace {

bool fail(const std::string& step, std::uint32_t sent) {
  logInfo(lcIsp, "programming failed: %s (after %u bytes, read status %d)", step.c_str(), sent,
          state.readStatus);
  return false;
}

// A chip that cannot take a packet at all (an image larger than the flash it will program, a
// page that no longer takes writes) answers every try with a bad reply. One resend nearly
// always gets the stream going again; after this many in a row the run gives up rather than
// loop for ever with the bar stepping back and forth. The chip maker's own tool stops there too.
constexpr int kMaxResendsInARow = 10;

// Some variants announce one byte less than they send; their boot loaders expect it.
std::uint32_t lengthField(std::uint32_t size) {
  const HardwareVariant* variant = variantByIndex(state.variantIndex);
  return variant != nullptr ? lengthField(*variant, size) : size;
}

}  // namespace

bool programAprom(UpdateView& view) {
  using namespace isp;
  const std::uint32_t start = state.imageInfo.startAddress;
  const std::uint32_t size = state.imageInfo.size;
  const std::uint8_t* image = state.apromImage.data();

  const bool synced = syncPacketNumber();
  view.setProgress(16);
  if (!synced) return fail("sync", 0);

  // The first packet erases APROM and carries the start, the length and 48 bytes.
  beginRequest(state.currentCommand);
  putWord(kPacketPayload, start);
  putWord(kPacketPayload + 4, lengthField(size));
  std::uint32_t sent = std::min<std::uint32_t>(kFirstPacketDataSize, size);
  putBytes(kFirstPacketData, image, sent);
  const bool written = writeReport();
  view.setProgress(17);
  if (!written) return fail("first packet write", 0);
  const bool answered = readReport();
  view.setProgress(18);
  if (!answered) return fail("first packet reply", 0);

  int resendsInARow = 0;  // of the chunk now in the report; a verified reply ends the row
  while (sent < size) {
    view.setProgress(std::min(view.progress() + 1, kProgressStreamCap));
    beginFollowUp(kCmdContinue);
    const std::uint32_t chunk = std::min<std::uint32_t>(kContinueDataSize, size - sent);
    putBytes(kPacketPayload, image + sent, chunk);
    sent += chunk;
    if (!writeReport()) return fail("continuation write", sent);
    if (readReport()) {
      resendsInARow = 0;
      view.processPendingMessages();
      continue;
    }
    if (state.readStatus != kReadShort && state.readStatus != kReadChecksumMismatch)
      return fail("continuation reply", sent);
    if (resendsInARow == kMaxResendsInARow)
      return fail("continuation resent " + std::to_string(kMaxResendsInARow) + " times at byte " +
                      std::to_string(sent - chunk),
                  sent);
    // The boot loader undoes the chunk on a resend request; the same bytes then go out
    // again as an ordinary continuation packet under a new number.
    beginFollowUp(kCmdResend);
    if (!writeReport() || !readReport()) return fail("resend request", sent);
    ++resendsInARow;
    sent -= chunk;
    view.setProgress(view.progress() - 1);
  }

  std::uint16_t checksum = 0;
  if (state.loaderVersion < kFirstLoaderWithStreamChecksum) {
    if (!readChecksum(start, size, &checksum)) return fail("read checksum", sent);
  } else {
    checksum = replyHalfWord(kPacketPayload);
  }
  if (checksum != state.expectedChecksum) {
    logInfo(lcIsp, "checksum 0x%04x, expected 0x%04x", checksum, state.expectedChecksum);
    return fail("checksum mismatch", sent);
  }
  return true;
}
