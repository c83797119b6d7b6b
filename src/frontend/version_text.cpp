#include "frontend/version_text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/updater_state.h"
#include "image/intel_hex.h"
#include "platform/platform.h"
#include "update/firmware_guard.h"
#include "update/firmware_variants.h"
#include "update/hardware_variants.h"
#include "words/words.h"

namespace {

struct FirmwareSummary {
  bool loaded = false;
  std::uint32_t size = 0;
  // The variant table's: what the boot loader reports after programming the vendor's image,
  // given with the texts (not computed from them).
  std::uint16_t expectedChecksum = 0;
};

// Parses into a scratch buffer that is dropped on return; only the size and the table's checksum
// are kept. An unknown variant index, a failed parse, an empty image or one larger than the buffer
// returns the summary with loaded still false, which versionText() prints as "does not read".
FirmwareSummary summarise(const FirmwareVariant& firmware) {
  FirmwareSummary summary;
  const HardwareVariant* variant = variantByIndex(firmware.variantIndex);
  const std::vector<std::string_view> lines = splitLines(firmware.text);
  std::vector<std::uint8_t> image(kApromImageCapacity);
  ImageInfo info;
  if (variant == nullptr || !readIntelHexLines(lines, kApromImageCapacity, image, info) ||
      info.size == 0 || info.size > image.size())
    return summary;
  summary.loaded = true;
  summary.size = info.size;
  summary.expectedChecksum = variant->expectedChecksum;
  return summary;
}

}  // namespace

std::string_view programVersion() {
  return QUELLPAD_VERSION;
}

std::string versionText(std::string_view program) {
  std::string text = std::string(program) + " " + QUELLPAD_VERSION;
  if (carriesTestFirmware()) text += " (test firmware)";
  text += "\nFirmware carried inside:\n";
  for (const FirmwareVariant& firmware : firmwareVariants()) {
    const FirmwareSummary summary = summarise(firmware);
    char line[160];
    if (summary.loaded) {
      // The temporary std::string gives %s a terminated name and lives until the call ends. The
      // checksum is padded to four digits: 0xA5 prints as 0x00A5. snprintf cuts a line at 159
      // characters, so a very long name would cost the line its newline.
      std::snprintf(line, sizeof line,
                    "  variant %-2u  %s.hex  %6u bytes  expected checksum 0x%04X  %s\n",
                    firmware.variantIndex, std::string(firmware.memoName).c_str(), summary.size,
                    summary.expectedChecksum, firmware.testFirmware ? "test firmware" : "firmware");
    } else {
      std::snprintf(line, sizeof line, "  variant %-2u  %s.hex  does not read\n",
                    firmware.variantIndex, std::string(firmware.memoName).c_str());
    }
    text += line;
  }
  return text;
}

std::string testFirmwareSentence() {
  if (testFirmwareBlocked())
    return words::tr(
        "this build carries test firmware, which no controller can run, so it refuses to "
        "update a controller.");
  if (!ReachesRealDevices())
    return words::tr(
        "this build carries test firmware, which no controller can run; it updates virtual "
        "controllers only.");
  return words::format(words::tr("this build carries test firmware, which no controller can "
                                 "run; updating is allowed because {variable}=1."),
                       {words::Value("variable", kAllowTestFirmwareVariable)});
}
