/*
 * Brings an opened boot loader into packet sync, identifies its hardware, checks the chip and
 * loads the matching firmware text. Answers are picked out of the latest reply and kept in the
 * shared `state`, so each must be read before the next command goes out. The variant index found
 * on the way selects the text at the end. The first step that fails ends the connection.
 */
#include "update/connect_sequence.h"

#include "core/updater_state.h"
#include "hid/report_exchange.h"
#include "image/intel_hex.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "update/firmware_variants.h"

namespace {

constexpr std::uint8_t kNewestKnownLoader = 0x26;

// Returns false so that a failing step can log, disconnect and leave connectToLoader in a single
// statement.
bool fail(const char* step) {
  logInfo(lcIsp, "connect failed: %s", step);
  state.connected = false;
  disconnect();
  return false;
}

}  // namespace

bool connectToLoader(UpdateView& view) {
  using namespace isp;
  pauseExchange(100);  // let the freshly opened boot loader settle

  // A loader that missed the first sync gets one more; the last one must succeed.
  const bool firstSync = syncPacketNumber();
  // Progress moves before the result is tested, so the bar advances even for a step that failed.
  view.setProgress(2);
  // The retry runs only after a miss: two syncs are sent when the first succeeds, three when it
  // doesn't.
  if (!firstSync && !syncPacketNumber()) return fail("sync (twice)");
  const bool secondSync = syncPacketNumber();
  view.setProgress(3);
  if (!secondSync) return fail("sync");

  const bool version = sendCommand(kCmdGetVersion);
  view.setProgress(4);
  if (!version) return fail("get version");
  state.loaderVersion = replyByte(kPacketPayload);
  // The text follows the version byte, so its eighth character, the variant marker, comes from
  // kPacketPayload + 8. findVariant reads that far, so versionBytes must hold at least eight
  // bytes.
  for (std::size_t i = 0; i < state.versionBytes.size(); ++i)
    state.versionBytes[i] = replyByte(kPacketPayload + 1 + i);

  const HardwareVariant* variant = findVariant(state.versionBytes.data());
  if (variant == nullptr) return fail("unknown identification text");
  state.variantIndex = variant->variantIndex;
  state.expectedChecksum = variant->expectedChecksum;
  view.setCaption(variant->caption);
  state.captionChanged = true;
  logInfo(lcIsp, "boot loader version 0x%02x, variant %u", state.loaderVersion, state.variantIndex);

  // 0x26 passes, while 0 and 0x27 fail; the caption has already changed by then.
  if (state.loaderVersion == 0 || state.loaderVersion > kNewestKnownLoader)
    return fail("unsupported boot loader version");

  const bool partId = sendCommand(kCmdGetDeviceId);
  view.setProgress(5);
  if (!partId) return fail("get part ID");
  state.deviceId = replyWord(kPacketPayload);
  if (state.deviceId == 0) return fail("chip reports no part ID");

  const bool config = sendCommand(kCmdReadConfig);
  view.setProgress(6);
  if (!config) return fail("read configuration");
  view.setProgress(7);
  view.setProgress(8);

  if (state.loaderVersion < kFirstLoaderWithStreamChecksum) {
    state.currentCommand = kCmdFlashSize;
    beginRequest(kCmdFlashSize);
    putWord(kPacketPayload, state.flashSize);
    const bool written = writeReport();
    view.setProgress(9);
    if (!written) return fail("send flash size");
    const bool answered = readReport();
    view.setProgress(10);
    if (!answered) return fail("flash size reply");
  }

  state.connected = true;
  view.setProgress(11);
  state.apromPath = state.appDirectorySlash + kDefaultHexFileName;
  view.setProgress(13);
  state.imageInfo.size = 0;
  const std::optional<std::string_view> text = firmwareText(state.variantIndex);
  // Without a text for the variant, loadImage isn't called and the size stays at the zero set
  // above.
  const bool loaded = text && loadImage(state.apromPath, *text);
  view.setProgress(14);
  // A failed load must never reach the chip: programming whatever the buffer holds would
  // leave the controller with broken firmware.
  if (!loaded) return fail("firmware image did not load");
  return true;
}
