#include "update/programming_run.h"

#include <algorithm>

#include "core/pending_messages.h"
#include "core/updater_state.h"
#include "hid/report_exchange.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "platform/log.h"
#include "update/hardware_variants.h"

namespace {

UpdateStep fail(UpdateStep step, std::uint32_t sent, const UpdateResult& result) {
  logInfo(lcIsp, "%s (after %u bytes, read status %d)",
          describeFailure(step, result.bytesAcknowledged).c_str(), sent, state.readStatus);
  return step;
}

// Some variants announce one byte less than they send; their boot loaders expect it.
std::uint32_t lengthField(std::uint32_t size) {
  const HardwareVariant* variant = variantByIndex(state.variantIndex);
  return variant != nullptr ? lengthField(*variant, size) : size;
}

}  // namespace

UpdateStep programAprom(UpdateView& view, UpdateResult& result) {
  using namespace isp;
  const std::uint32_t start = state.imageInfo.startAddress;
  const std::uint32_t size = state.imageInfo.size;
  const std::uint8_t* image = state.apromImage.data();

  const bool synced = syncPacketNumber();
  view.setProgress(16);
  if (!synced) return fail(UpdateStep::StreamSync, 0, result);

  // The first packet erases APROM and carries the start, the length and 48 bytes.
  beginRequest(state.currentCommand);
  putWord(kPacketPayload, start);
  putWord(kPacketPayload + 4, lengthField(size));
  std::uint32_t sent = std::min<std::uint32_t>(kFirstPacketDataSize, size);
  putBytes(kFirstPacketData, image, sent);
  result.apromMayBeErased = true;  // from the moment the write is handed to the system
  view.erasingBegins();
  const bool written = writeReport();
  view.setProgress(17);
  if (!written) return fail(UpdateStep::FirstPacketWrite, 0, result);
  const bool answered = readReport();
  view.setProgress(18);
  if (!answered) return fail(UpdateStep::FirstPacketReply, 0, result);
  result.bytesAcknowledged = sent;

  int resendsInARow = 0;  // of the chunk now in the report; a verified reply ends the row
  while (sent < size) {
    view.setProgress(std::min(view.progress() + 1, kProgressStreamCap));
    beginFollowUp(kCmdContinue);
    const std::uint32_t chunk = std::min<std::uint32_t>(kContinueDataSize, size - sent);
    putBytes(kPacketPayload, image + sent, chunk);
    sent += chunk;
    if (!writeReport()) return fail(UpdateStep::ContinuationWrite, sent, result);
    // While the boot loader works on this packet, the front end repaints and takes its
    // messages: the time goes by anyway, and the reply is taken as soon as they are done.
    letPendingMessagesThrough();
    if (readReport()) {
      resendsInARow = 0;
      result.bytesAcknowledged = sent;
      continue;
    }
    if (state.readStatus != kReadShort && state.readStatus != kReadChecksumMismatch)
      return fail(UpdateStep::ContinuationReply, sent, result);
    if (resendsInARow == kMaxResendsInARow) return fail(UpdateStep::ResendLimit, sent, result);
    // The boot loader undoes the chunk on a resend request; the same bytes then go out
    // again as an ordinary continuation packet under a new number.
    beginFollowUp(kCmdResend);
    if (!writeReport() || !readReport()) return fail(UpdateStep::ResendRequest, sent, result);
    ++resendsInARow;
    sent -= chunk;
    view.setProgress(view.progress() - 1);
  }

  std::uint16_t checksum = 0;
  if (state.loaderVersion < kFirstLoaderWithStreamChecksum) {
    if (!readChecksum(start, size, &checksum)) return fail(UpdateStep::ReadChecksum, sent, result);
  } else {
    checksum = replyHalfWord(kPacketPayload);
  }
  result.reportedChecksum = checksum;
  if (checksum != state.expectedChecksum) {
    logInfo(lcIsp, "checksum 0x%04x, expected 0x%04x", checksum, state.expectedChecksum);
    return fail(UpdateStep::ChecksumMismatch, sent, result);
  }
  return UpdateStep::None;
}
